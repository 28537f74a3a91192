// The driver's joint-table rows, "sk" record frames and debug writers on a
// rendered person who walks in, stands, and is given a calibration from the
// renderer's body (true dimensions and torso model), so that the driver's own
// pipeline tracks them. Over three sensor seeds, every frame with a pose is
// dumped with each skeleton type and compared with the skeleton the extractor
// reports; a second user without pixels never gets a row.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../../OSLayer/XnLogTestWriter.h"
#include "FeatureExtractorProbe.h"
#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "SkRecordFile.h"
#include "SkeletonFrameSession.h"
#include "SanitizerBuild.h"
#include "NACommon/Edges/EdgesOld.h"

namespace driver_dump_test {

using namespace skeleton_test_kit;

// Walks in from the left after empty frames and stands from 1.6 s on.
std::string Scene(int seed) {
    // Only the seed changes between runs. At 30 fps, the 80 frames cover about 2.67 s, so frame 50
    // (about 1.67 s) comes after the walk ends at 1.6 s.
    return "camera resolution=320x240 elevation=1200\nsensor seed=" + std::to_string(seed) +
           "\nframes count=80 fps=30\nwall z=4500\nperson height=1750 walk=on\n"
           "  at 0 pos=-2700,2600 yaw=0\n  at 0.4 pos=-2700,2600\n  at 1.6 pos=100,2600\n"
           "  pose 0 stand left_arm=30,20,0,40 right_arm=20,40,0,60\n";
}
// The scene frame whose true body calibrates the person.
const int kCalibrationFrame = 50;
// This agrees with the scene's frame count; the loop also stops early if the session has no next
// frame.
const int kFrames = 80;
const int kPerson = 1;
// This second user is created but never painted, so it must never get a dump row or a record
// entry. Its debug block reads zero poses.
const int kIdle = 7;

// The messages of one severity that the writer caught, one a line.
std::string Logged(const vela_test::CapturingLogWriter& writer, XnLogSeverity severity) {
    // Messages are joined in the order they were caught; the result is empty when none has the
    // severity.
    std::string text;
    for (const vela_test::CapturedEntry& entry : writer.m_entries) {
        if (entry.nSeverity == severity) {
            text += entry.strMessage + "\n";
        }
    }
    return text;
}

// The occlusion test's inputs: the QQVGA depth map and converter, and the
// renderer's body parts at QQVGA.
struct OcclusionInputs {
    // These point into the session's QQVGA level, so they are taken again for each frame that is
    // checked.
    const xn::DepthMetaData* depth = nullptr;
    const WorldPointConverter<float>* converter = nullptr;
    Array2D<short> parts;
};

void TakeOcclusionInputs(const FrameSession& session, OcclusionInputs& out) {
    const DepthMapContainer& level = session.Level(QQVGA);
    out.depth = level.depthMap;
    out.converter = level.converter;
    const xn::SceneMetaData& parts = session.TrueParts(QQVGA);
    // Rows come from YRes and columns from XRes, and each label is then narrowed to short one at a
    // time.
    out.parts.SetSize(static_cast<int>(parts.YRes()), static_cast<int>(parts.XRes()), false);
    for (int i = 0; i < out.parts.Size(); ++i) {
        out.parts.Data()[i] = static_cast<short>(parts.Data()[i]);
    }
}

// The three columns from the first of the name's.
Vector3D<double> Vector(const SkeletonOutputDump& dump, int row, const std::string& name) {
    // Only the first column is looked up; the y and z values are taken from the next two columns,
    // so "Torso.Pos" at column c reads c, c+1 and c+2.
    const int c = dump.GetColumnNoCheck(name);
    return Vector3D<double>(dump(row, c), dump(row, c + 1), dump(row, c + 2));
}
Vector3D<double> Position(const SkeletonOutputDump& dump, int row, const std::string& joint) {
    return Vector(dump, row, joint + ".Pos");
}

// Every joint of the row against the skeleton's own answers.
void ExpectJoints(const SkeletonOutputDump& dump, int row, const SkeletonInterface& skeleton) {
    // With a pointer to member, one loop covers all six side joints. The dump's Wrist and Ankle
    // columns are checked against the hand and foot queries.
    typedef Vector3D<float> (SkeletonInterface::*SideQuery)(Side, float&) const;
    struct Joint {
        const char* name;
        SideQuery query;
    };
    const Joint joints[] = {{"Shoulder", &SkeletonInterface::GetShoulderPosition},
                            {"Elbow", &SkeletonInterface::GetElbowPosition},
                            {"Wrist", &SkeletonInterface::GetHandPosition},
                            {"Hip", &SkeletonInterface::GetHipPosition},
                            {"Knee", &SkeletonInterface::GetKneePosition},
                            {"Ankle", &SkeletonInterface::GetFootPosition}};
    // Each query overwrites this value before the comparison that uses it.
    float confidence = 0;
    const Vector3D<float> torso = skeleton.GetTorsoCenter(confidence);
    EXPECT_EQ(Vector3D<double>(torso.x, torso.y, torso.z), Position(dump, row, "Torso"));
    EXPECT_EQ(confidence, dump(row, "Torso.Confidence"));
    const Vector3D<float> head = skeleton.GetHeadPosition(confidence);
    EXPECT_EQ(Vector3D<double>(head.x, head.y, head.z), Position(dump, row, "Head"));
    EXPECT_EQ(confidence, dump(row, "Head.Confidence"));
    for (const Joint& joint : joints) {
        for (Side side : {L, R}) {
            // The column prefix is the side's string with the joint name appended, and ".Pos" or
            // ".Confidence" follows.
            const std::string name = ToString(side) + joint.name;
            const Vector3D<float> p = (skeleton.*joint.query)(side, confidence);
            EXPECT_EQ(Vector3D<double>(p.x, p.y, p.z), Position(dump, row, name)) << name;
            EXPECT_EQ(confidence, dump(row, name + ".Confidence")) << name;
        }
    }
}

// These are summed per seed and checked only after the frame loop.
struct Counts {
    int framesWithPose = 0;
    int recordedSegments = 0;
    int rawDiffersFromFixed = 0;
    int headVisible = 0;
};

// The driver's "sk" frame: the tracked person alone, with its edge
// detector's segments read back as written.
void CheckRecord(MultiUserFeatureExtractor& driver, Counts& counts) {
    // Each call writes into its own temporary directory. The inner scope ends the writer before
    // the reader opens the same path.
    vela_test::TempDir dir;
    {
        skeleton_test::SkRecord record(AlgoOutput::MODE_WRITE);
        record.SetMFE(&driver);
        ASSERT_TRUE(record.Open(dir.Path()));
        record.Write(driver.GetLastFrameId());
    }
    skeleton_test::SkRecord reader(AlgoOutput::MODE_READ);
    ASSERT_TRUE(reader.InitializeReading(skeleton_test::SkPath(dir)));
    ASSERT_TRUE(reader.Read(driver.GetLastFrameId()));
    // The idle user has no pixels, so only the tracked person may appear in the record.
    ASSERT_EQ(1u, reader.GetUsers().size());
    EXPECT_EQ(kPerson, reader.GetUsers()[0].userId);
    const EdgesOld& edges = driver.GetFeatureExtractor(kPerson)->GetEdges();
    const std::vector<Segment3D<double>>& read = reader.GetUsers()[0].segments;
    // The segment counts must match first; each endpoint is then compared after being widened to
    // double.
    ASSERT_EQ(static_cast<size_t>(edges.SegmentCount()), read.size());
    for (size_t k = 0; k < read.size(); ++k) {
        EXPECT_EQ(Vector3D<double>(edges.m_segmentPool[k].GetStart()), read[k].GetStart()) << k;
        EXPECT_EQ(Vector3D<double>(edges.m_segmentPool[k].GetEnd()), read[k].GetEnd()) << k;
    }
    counts.recordedSegments += static_cast<int>(read.size());
}

// One frame with a pose: the rows of every type, the refusals and the
// debug writers.
void CheckFrame(MultiUserFeatureExtractor& driver, const FrameSession& session, Counts& counts) {
    // The caller only gets here when the current pose is not null and the extractor is calibrated.
    const FeatureExtractor& fe = *driver.GetFeatureExtractor(kPerson);
    const PoseCandidateInfo& pose = *fe.GetCurrentPose();
    OcclusionInputs inputs;
    TakeOcclusionInputs(session, inputs);
    ++counts.framesWithPose;

    struct Type {
        FeatureExtractor::SkeletonType type;
        const SkeletonInterface* expected;
        bool postProcessing;
    };
    // The reported skeleton follows the process-wide switches.
    const Type types[] = {{FeatureExtractor::SKELETON_RAW_POSE, fe.GetOutputPose(), true},
                          {FeatureExtractor::SKELETON_FIXED_LENGTH, fe.GetFixedSkeleton(), true},
                          {FeatureExtractor::SKELETON_REPORTED, fe.GetFixedSkeleton(), true},
                          {FeatureExtractor::SKELETON_REPORTED, fe.GetSmoothedPose(), false}};
    for (const Type& type : types) {
        SCOPED_TRACE("type " + std::to_string(type.type) + (type.postProcessing ? "" : " without post-processing"));
        // The switch is set only for this dump and is put back to true right after the call, so
        // later rows see the default.
        FeatureExtractor::useSkeletonPostProcessing = type.postProcessing;
        SkeletonOutputDump dump;
        dump.Initialize();
        // The 100 is a frame offset: the row's Frame must be the last frame id plus 100.
        ASSERT_TRUE(driver.UpdateOutputDump(dump, inputs.depth, inputs.converter, &inputs.parts, type.type, 100));
        FeatureExtractor::useSkeletonPostProcessing = true;
        ASSERT_EQ(1, dump.GetNumRows());
        EXPECT_EQ(kPerson, dump(0, "UserID"));
        EXPECT_EQ(driver.GetLastFrameId() + 100, dump(0, "Frame"));
        // The timestamp is truncated to int64 and scaled by 1e-6, so 1666667 becomes 1.666667.
        EXPECT_DOUBLE_EQ(static_cast<double>(static_cast<int64_t>(driver.GetLastTimestamp())) * 1e-6, dump(0, "Time"));
        EXPECT_GT(dump(0, "Time"), 0.0);
        ExpectJoints(dump, 0, *type.expected);
        const Box3D<float>& box = fe.GetUserInfo().boundsRW;
        EXPECT_EQ(Vector3D<double>(box.min.x, box.min.y, box.min.z), Vector(dump, 0, "Bounds.Min"));
        EXPECT_EQ(Vector3D<double>(box.max.x, box.max.y, box.max.z), Vector(dump, 0, "Bounds.Max"));
        // The +1 column is the y component; a min below the max means the box has height.
        EXPECT_LT(dump(0, dump.GetColumn("Bounds.Min") + 1), dump(0, dump.GetColumn("Bounds.Max") + 1));
        EXPECT_EQ(pose.modelLog, dump(0, "Score.ImageLikelihood"));
        EXPECT_EQ(pose.depthLog, dump(0, "Score.DepthCoverage"));
        EXPECT_EQ(pose.transitionLog, dump(0, "Score.TransitionScore"));
        EXPECT_EQ(pose.score, dump(0, "Score.Combined"));
        // The torso is never tested; every other state is one of the four.
        EXPECT_EQ(0, dump(0, "Torso.Occluded"));
        // Every column whose name contains ".Occluded" must hold one of the states 0 to 3.
        for (int c = 0; c < dump.GetNumColumns(); ++c) {
            if (dump.GetColumnName(c).find(".Occluded") != std::string::npos) {
                EXPECT_TRUE(dump(0, c) >= 0 && dump(0, c) <= 3) << dump.GetColumnName(c);
            }
        }
        if (type.type == FeatureExtractor::SKELETON_RAW_POSE) {
            // This counts once per frame, on the raw-pose row only; the bool adds 1 or 0.
            counts.headVisible += dump(0, "Head.Occluded") == 0;
        }
        // Without a label map nothing is tested.
        SkeletonOutputDump plain;
        plain.Initialize();
        // With no parts and an offset of 0, the same type must still give one row.
        ASSERT_TRUE(driver.UpdateOutputDump(plain, inputs.depth, inputs.converter, nullptr, type.type, 0));
        ASSERT_EQ(1, plain.GetNumRows());
        for (int c = 0; c < plain.GetNumColumns(); ++c) {
            if (plain.GetColumnName(c).find(".Occluded") != std::string::npos) {
                EXPECT_EQ(0, plain(0, c)) << plain.GetColumnName(c);
            }
        }
    }
    float unused = 0;
    // This compares the left hand of the raw pose with the left hand of the fixed skeleton; a
    // difference adds 1.
    counts.rawDiffersFromFixed += fe.GetOutputPose()->GetHandPosition(L, unused) !=
                                  fe.GetFixedSkeleton()->GetHandPosition(L, unused);

    {
        // A dump without the bounds and score columns, and a type that names
        // no skeleton, are refused whole.
        vela_test::CapturingLogWriter log;
        log.Register();
        // Warnings and errors reach the capturing writer while the two refused dumps are tried.
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
        SkeletonOutputDump narrow(SkeletonOutputDump::COLUMNS_PLAIN);
        narrow.Initialize();
        EXPECT_FALSE(driver.UpdateOutputDump(narrow, inputs.depth, inputs.converter, &inputs.parts,
                                             FeatureExtractor::SKELETON_RAW_POSE, 0));
        SkeletonOutputDump wide;
        wide.Initialize();
        EXPECT_FALSE(driver.UpdateOutputDump(wide, inputs.depth, inputs.converter, &inputs.parts,
                                             static_cast<FeatureExtractor::SkeletonType>(1), 0));
        log.Unregister();
        // The mask goes back to XN_LOG_SEVERITY_NONE for the frames that follow.
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
        EXPECT_EQ(0, narrow.GetNumRows());
        EXPECT_EQ(0, wide.GetNumRows());
        const std::string errors = Logged(log, XN_LOG_ERROR);
        const std::string warnings = Logged(log, XN_LOG_WARNING);
        EXPECT_NE(std::string::npos, errors.find("bounds and score columns (73 columns)")) << errors;
        EXPECT_NE(std::string::npos, warnings.find("skeleton type 1")) << warnings;
        // The bad type may be logged only as a warning; the narrow dump alone gives an error.
        EXPECT_EQ(std::string::npos, errors.find("skeleton type")) << errors;
    }

    std::ostringstream debug;
    driver.WriteDebugInfo(debug);
    std::ostringstream head;
    // The expected text has "hp: " followed by the head, a newline and the torso, and the idle
    // user's block follows directly.
    head << pose.pose.head << '\n' << pose.pose.torso;
    const std::string text = debug.str();
    // The tracked person's block must come first, at offset 0.
    EXPECT_EQ(0u, text.find("UserID 1\n#Poses = ")) << text;
    EXPECT_NE(std::string::npos, text.find("\nhp: " + head.str() + "UserID 7\n#Poses = 0\nNo pose\n")) << text;

    // Floats in full: the writer keeps the stream's formatting.
    std::ostringstream shoulders;
    std::ostringstream hips;
    // Nine significant digits are enough for a float to read back exactly, so the values can be
    // compared with EXPECT_EQ.
    shoulders.precision(9);
    hips.precision(9);
    driver.WriteJointAngles(shoulders, hips);
    std::istringstream arms(shoulders.str());
    std::istringstream legs(hips.str());
    for (Side side : {L, R}) {
        float a[3] = {};
        float l[3] = {};
        ASSERT_TRUE(arms >> a[0] >> a[1] >> a[2]);
        ASSERT_TRUE(legs >> l[0] >> l[1] >> l[2]);
        // A straight limb writes 0 for its first angle. The arms' second value is y and the legs'
        // third is z; the legs' second value is read but not checked.
        EXPECT_EQ(pose.arms.straight[side] ? 0.0f : pose.arms.angles[side].x, a[0]) << a[0];
        EXPECT_EQ(pose.arms.angles[side].y, a[1]);
        EXPECT_EQ(pose.legs.straight[side] ? 0.0f : pose.legs.angles[side].x, l[0]) << l[0];
        EXPECT_EQ(pose.legs.angles[side].z, l[2]);
    }
    float extra = 0;
    // The arms stream holds exactly three values per side, so a seventh read must fail.
    EXPECT_FALSE(arms >> extra);

    std::ostringstream torsos;
    driver.UpdateTorsoDump(torsos, 321);
    std::ostringstream model;
    ASSERT_TRUE(fe.GetBodyParameters().torsoModel.WriteModel(model));
    const std::string bytes = torsos.str();
    // The output is a 4-byte frame id followed by the torso model's bytes. The memcpy reads the id
    // in host byte order.
    ASSERT_EQ(4 + model.str().size(), bytes.size());
    int32_t frameId = 0;
    std::memcpy(&frameId, bytes.data(), 4);
    EXPECT_EQ(321, frameId);
    EXPECT_EQ(model.str(), bytes.substr(4));
}

TEST(DriverOutputDumpTest, RowsHoldTheChosenSkeletonOfTrackedUsersOnly) {
    skeleton_test::FeatureExtractorStatics statics;
    const bool smoother = FeatureExtractor::usePoseSmoother;
    // The earlier value is kept here and put back after every seed has run.
    FeatureExtractor::usePoseSmoother = true;
    // Under a sanitizer on the first seed alone: the figures over every seed
    // are the release build's.
    for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        FrameSession session;
        ASSERT_TRUE(session.Open(Scene(seed), SessionOptions())) << session.Error();
        MultiUserFeatureExtractor& driver = session.Driver();
        // This user is created without pixels, to check that it never gets a row.
        driver.CreateFeatureExtractor(kIdle);
        FeatureExtractor& fe = *driver.GetFeatureExtractor(kPerson);
        Counts counts;
        // The camera repeats the scene's last frame after it.
        for (int n = 0; n < kFrames && session.Next(); ++n) {
            // At this frame, the extractor's body is replaced by the renderer's true body and
            // marked calibrated. It is then saved and loaded back, so tracking runs on the loaded
            // calibration.
            if (session.SceneFrame() == kCalibrationFrame) {
                ASSERT_TRUE(session.MakeTrueTorsoModel(0));
                fe.GetBodyParameters() = session.Person(0).body;
                fe.GetBodyParameters().calibrationInfo.calibrated = true;
                std::string calibration;
                ASSERT_TRUE(fe.SaveCalibration(calibration));
                ASSERT_TRUE(fe.LoadCalibration(calibration));
            }
            SkeletonOutputDump dump;
            dump.Initialize();
            // This dump uses no depth, converter or parts. It is only checked for its row count:
            // no row before there is a pose and a calibration.
            ASSERT_TRUE(driver.UpdateOutputDump(dump, nullptr, nullptr, nullptr,
                                                FeatureExtractor::SKELETON_REPORTED, 0));
            if (fe.GetCurrentPose() == nullptr || !fe.IsCalibrated()) {
                EXPECT_EQ(0, dump.GetNumRows()) << session.SceneFrame();
                continue;
            }
            ASSERT_NO_FATAL_FAILURE(CheckFrame(driver, session, counts));
            // The record is checked after the frame checks, on the same last frame id.
            ASSERT_NO_FATAL_FAILURE(CheckRecord(driver, counts));
        }
        std::printf("seed %d: %d frames with a pose, raw hand apart from the fixed one in %d, head visible in %d\n",
                    seed, counts.framesWithPose, counts.rawDiffersFromFixed, counts.headVisible);
        // A seed passes with at least 20 posed frames and at least one where the raw and fixed
        // hands differ. It also needs more recorded segments than posed frames, and a visible head
        // in at least half of the posed frames.
        EXPECT_GE(counts.framesWithPose, 20);
        EXPECT_GT(counts.rawDiffersFromFixed, 0);
        EXPECT_GT(counts.recordedSegments, counts.framesWithPose);
        EXPECT_GE(counts.headVisible, counts.framesWithPose / 2);
    }
    FeatureExtractor::usePoseSmoother = smoother;
}

}  // namespace driver_dump_test

#endif  // VELA_SKELETON_ON_CAMERA
