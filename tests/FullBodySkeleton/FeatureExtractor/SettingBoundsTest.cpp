// The bounds the skeleton's settings readers put on numbers: a value is
// refused (its default stays, with a warning that names file, section and
// key) only where it would crash, stall, overflow or leave a result that is
// not a number; any other value is taken with the meaning its setting gives
// it, even where that switches a stage off.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "../../OSLayer/XnLogTestWriter.h"
#include "FeatureExtractorProbe.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingSettings.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetector.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "OSLayer/XnLog.h"
#include "SkeletonDriverFixture.h"

namespace {

using skeleton_test::FeatureExtractorProbe;

// Fixture whose helpers read one INI file through the component that owns a key and hand back that
// component or a copy of it. Detector, axis, edges, arm and scoring are members that are read
// again in place. Body and fitting settings are new values on each call. The extractor is a new
// probe on each call. The LBS engine comes from a second driver, built only when the path changes.
class SettingBoundsTest : public skeleton_test::SkeletonDriverFixture {
protected:
    // The member that the key sets, as its reader leaves it after reading
    // the file at path.
    double ReadBack(const std::string& key, const std::string& path) {
        // Each key in the test's rows maps to a lambda that reads the file at path and converts
        // the member it sets to double, which holds every int and float member here. The lambdas
        // capture path by reference, so the table is rebuilt on each call and never outlives path.
        const std::map<std::string, std::function<double()>> readers = {
            {"Height", [&] { return Body(path).height; }},
            {"MinHeadRadius", [&] { return Body(path).minHeadRadius; }},
            {"DefaultTorsoWidth", [&] { return Body(path).defaultTorsoWidth; }},
            {"UpperArmRadius", [&] { return Body(path).upperArmRadius; }},
            {"HeadSurfaceOffset", [&] { return Body(path).headSurfaceOffset; }},
            {"NarrowLinesShoulderWidthFactor", [&] { return Body(path).narrowLinesShoulderWidthFactor; }},
            {"MaxICPIterations", [&] { return Fitting(path).maxICPIterations; }},
            {"OutlierOutsideDistanceThreshold", [&] { return Fitting(path).outlierOutsideDistanceThreshold; }},
            {"OutlierInsideDistanceThreshold", [&] { return Fitting(path).outlierInsideDistanceThreshold; }},
            {"ElbowConstraintWeight", [&] { return Fitting(path).elbowConstraintWeight; }},
            {"HeadConstraintWeight", [&] { return Fitting(path).headConstraintWeight; }},
            {"TorsoModelPointSamplesNumVerticalDivisions",
             [&] { return Fitting(path).torsoModelPointSamplesNumVerticalDivisions; }},
            {"DepthEdgeThreshold", [&] { return Detector(path).depthEdgeThreshold; }},
            {"MaxRayLengthRW", [&] { return Detector(path).maxRayLengthRW; }},
            {"MinValidBoundarySweepAngleDeg", [&] { return Detector(path).minValidBoundarySweepAngleDeg; }},
            {"MinHandValidBoundarySweepAngleDeg", [&] { return Detector(path).minHandValidBoundarySweepAngleDeg; }},
            {"NeckDirectionMaxAngleFromVerticalDeg",
             [&] { return Detector(path).neckDirectionMaxAngleFromVerticalDeg; }},
            {"LineGrowingMaxXYJumpRW", [&] { return Axis(path).lineGrowingMaxXYJumpRW; }},
            {"LineGrowingMaxDepthJump", [&] { return Axis(path).lineGrowingMaxDepthJump; }},
            {"LineGrowingMaxGap", [&] { return Axis(path).lineGrowingMaxGap; }},
            {"ExtremesDepthJumpThreshold", [&] { return Axis(path).extremesDepthJumpThreshold; }},
            {"ExtremesDepthJumpPixelSkip", [&] { return Axis(path).extremesDepthJumpPixelSkip; }},
            {"ExtremesMaxWidthRW", [&] { return Axis(path).extremesMaxWidthRW; }},
            {"ExtremesMinPixelCount", [&] { return Axis(path).extremesMinPixelCount; }},
            {"ExtremesPixelsFromEdge", [&] { return Axis(path).extremesPixelsFromEdge; }},
            {"ExtremesMinSeparationRW", [&] { return Axis(path).extremesMinSeparationRW; }},
            {"DepthEdgeStartThreshold", [&] { return Edges(path).depthEdgeStartThreshold; }},
            {"DepthEdgeEndThreshold", [&] { return Edges(path).depthEdgeEndThreshold; }},
            {"CalibrationPoseFrameCountThreshold",
             [&] { return Extractor(path)->calibrationPoseFrameCountThreshold; }},
            {"BodyPartDetectionRate", [&] { return Extractor(path)->bodyPartDetectionRate; }},
            {"TemporalJumpPenaltyFactor", [&] { return Extractor(path)->temporalJumpPenaltyFactor; }},
            {"LegUncrossingScoreThreshold", [&] { return Extractor(path)->legUncrossingScoreThreshold; }},
            {"OverrideHeight",
             [&] {
                 // The override height is static, so a value from an earlier row would survive
                 // into this one. Zeroing it first means a refused value reads back as 0, which is
                 // what the 2e9 row expects.
                 Calibration::s_overrideHeight = 0;
                 // The probe is built only so that reading the file sets the static. The returned
                 // unique_ptr is discarded and destroyed at the end of this statement.
                 Extractor(path);
                 return Calibration::s_overrideHeight;
             }},
            {"TorsoCalibrationFrameManualDZ",
             [&] {
                 // The creator's parameter is static and read without an instance, so the value
                 // returned is the one this read left.
                 TorsoModelCreator::ReadStaticParameters(path, false);
                 return TorsoModelCreator::torsoCalibrationFrameManualDZ;
             }},
            {"LBSPatchN", [&] { return Engine(path) != nullptr ? Engine(path)->patch_count : -1; }},
            {"LBSSearchN", [&] { return Engine(path) != nullptr ? Engine(path)->search_checks : -1; }},
            {"ApproximateHandBinSize", [&] { return Arm(path).approximateHandBinSize; }},
            {"HandTrackingMaxIterations", [&] { return Arm(path).handTrackingMaxIterations; }},
            {"TorsoFittingDistanceStdDev", [&] { return Scoring(path).torsoFittingDistanceStdDev; }},
            {"DepthSampleAvgDistanceStdDev", [&] { return Scoring(path).depthSampleAvgDistanceStdDev; }},
            {"ModelSampleAvgDistanceStdDev", [&] { return Scoring(path).modelSampleAvgDistanceStdDev; }},
        };
        // A key with no reader fails the expectation and returns 0.0 instead of throwing, so the
        // remaining rows still run.
        const auto reader = readers.find(key);
        EXPECT_NE(readers.end(), reader) << key;
        return reader == readers.end() ? 0.0 : reader->second();
    }

    // A new BodyParameters on each call, with the section passed explicitly, so no earlier row's
    // file affects the member returned.
    BodyParameters Body(const std::string& path) {
        BodyParameters body;
        body.ReadBodyParameters(path, "BodyParameters", false);
        return body;
    }
    // Fitting settings are likewise a new value on each call.
    TorsoFittingSettings Fitting(const std::string& path) {
        TorsoFittingSettings settings;
        settings.Read(path, false);
        return settings;
    }
    // Returned by reference to the member, so the caller sees whatever this ReadParameters call
    // left in it.
    const BodyPartDetector& Detector(const std::string& path) {
        m_detector.ReadParameters(path, false);
        return m_detector;
    }
    const MedialAxis& Axis(const std::string& path) {
        m_axis.ReadParameters(path, false);
        return m_axis;
    }
    // Also the object that m_handFilter and m_axis were built on.
    const DistanceFromEdges& Edges(const std::string& path) {
        m_edges.ReadParameters(path, false);
        return m_edges;
    }
    // Static parameters are read first, at QQVGA, and then a probe is built over the fixture's
    // containers and shared data and reads its own parameters. The caller owns the probe, and each
    // call builds a new one.
    std::unique_ptr<FeatureExtractorProbe> Extractor(const std::string& path) {
        FeatureExtractor::ReadStaticParameters(path, false, QQVGA);
        std::unique_ptr<FeatureExtractorProbe> extractor(
            new FeatureExtractorProbe(nullptr, m_containers, nullptr, m_shared, 1, nullptr, "data", path));
        extractor->ReadParameters(path, false);
        return extractor;
    }
    const ArmTracker& Arm(const std::string& path) {
        m_arm.ReadParameters(path, false);
        return m_arm;
    }
    const PoseScoring& Scoring(const std::string& path) {
        m_scoring.ReadParameters(path, false);
        return m_scoring;
    }
    // The learned estimator the driver makes with the section "LBS" of the
    // file, on the committed fixture.
    const LBSEngine* Engine(const std::string& path) {
        // The two Engine calls in one LBS lambda share a path, so only the first builds a driver.
        // Initialize uses the session that the test opened beforehand, and InitializeLBS runs
        // after it on the same node.
        if (m_lbsPath != path) {
            m_lbsPath = path;
            m_lbsDriver.reset(new MultiUserFeatureExtractor());
            EXPECT_TRUE(m_lbsDriver->Initialize(&m_session.Hub(), m_session.Node(), m_session.Depth(), QQVGA,
                                                nullptr, path, m_dir.Path()));
            EXPECT_TRUE(m_lbsDriver->InitializeLBS(m_session.Node()));
        }
        return m_lbsDriver->GetLBSEngine();
    }

    // Members are constructed in declaration order. m_body and m_edges must therefore stay above
    // the handler, axis, detector and scoring members that take them as constructor arguments.
    skeleton_test::FeatureExtractorStatics m_statics;
    MultiResDepthMapContainer m_containers;
    FeatureExtractorSharedData m_shared;
    BodyParameters m_body;
    DistanceFromEdges m_edges;
    HandFilter m_handFilter{m_edges};
    MedialAxis m_axis{m_edges};
    BodyPartDetector m_detector{nullptr, m_body, m_handFilter, m_axis, 1};
    ArmTracker m_arm;
    PoseScoring m_scoring{m_body, nullptr};
    std::unique_ptr<MultiUserFeatureExtractor> m_lbsDriver;
    std::string m_lbsPath;
};

// For each row, writes a one-key INI file, reads the key back through its component, and checks
// the value taken and whether a warning naming the file, section, key and value was logged.
TEST_F(SettingBoundsTest, ValuesAreRefusedOnlyWhereTheyWouldFail) {
    struct Row {
        const char* section;
        const char* key;
        const char* value;
        // For refused rows this is the default. For example, MaxICPIterations=50001 leaves 16.
        double read;  // the value as taken, or the default that stays
        // True when the warning for this key and value is expected.
        bool refused;
        // Only printed in the trace, never checked.
        const char* effect;
    };
    // A key may appear more than once to pin both sides of a bound. MaxICPIterations 50000 is
    // taken and 50001 is refused. ExtremesMinSeparationRW -100 is taken and 1e30 is refused.
    const Row rows[] = {
        {"BodyParameters", "Height", "10001", 1800, true, "lengths' squares and Q12 products stay in 32 bits"},
        {"BodyParameters", "MinHeadRadius", "-50", -50, false, "no head is that small: none is refused for it"},
        {"BodyParameters", "DefaultTorsoWidth", "-400", -400, false, "a default torso as wide, mirrored"},
        {"BodyParameters", "UpperArmRadius", "10001", 50, true, "its square, rounded to int, stays in 32 bits"},
        {"BodyParameters", "HeadSurfaceOffset", "-10000", -10000, false, "the head centre before its surface"},
        {"BodyParameters", "NarrowLinesShoulderWidthFactor", "3", 3, false, "every run of the body narrow"},
        {"TorsoFitting", "MaxICPIterations", "-1", -1, false, "no passes: the start frame, the staggered fit fails"},
        {"TorsoFitting", "MaxICPIterations", "50000", 50000, false,
         "passes of 10 us: a fit that never converges takes half a second, half the 100,000 that stall a frame"},
        {"TorsoFitting", "MaxICPIterations", "50001", 16, true, "a frame's passes stay within half a second"},
        {"TorsoFitting", "OutlierOutsideDistanceThreshold", "-1", 100, true,
         "the field's margin: a field smaller than the torso, no stream holds one of no cells"},
        {"TorsoFitting", "OutlierInsideDistanceThreshold", "-50", -50, false, "every inside sample dropped"},
        {"TorsoFitting", "ElbowConstraintWeight", "-5", -5, false, "stored, read by no constraint made"},
        {"TorsoFitting", "ElbowConstraintWeight", "-2e9", -2e9, false, "truncated to int: 7 % inside -2^31"},
        {"TorsoFitting", "HeadConstraintWeight", "2e9", 2e9, false, "truncated to int: 7 % inside 2^31"},
        {"TorsoFitting", "HeadConstraintWeight", "2147483648", 100, true, "2^31: no int holds it"},
        {"TorsoFitting", "TorsoModelPointSamplesNumVerticalDivisions", "1001", 10, true,
         "a grid of samples no model holds"},
        {"BodyPartDetector", "DepthEdgeThreshold", "0", 0, false, "every depth step ends a ray"},
        {"BodyPartDetector", "MaxRayLengthRW", "1e30", 1e30, false, "rays end where the image does"},
        {"BodyPartDetector", "MinValidBoundarySweepAngleDeg", "400", 400, false, "no fan closes: no body part"},
        {"BodyPartDetector", "MinHandValidBoundarySweepAngleDeg", "-10", -10, false, "every hand fan closes"},
        {"BodyPartDetector", "NeckDirectionMaxAngleFromVerticalDeg", "0", 0, false, "no head leans so little"},
        {"MedialAxis", "LineGrowingMaxXYJumpRW", "-1", -1, false, "no line grows"},
        {"MedialAxis", "LineGrowingMaxDepthJump", "1e30", 1e30, false, "no depth change stops a line"},
        {"MedialAxis", "LineGrowingMaxGap", "2147483647", 2147483647, false, "gaps end at the user's box"},
        {"MedialAxis", "ExtremesDepthJumpThreshold", "-1", -1, false, "every line end a depth jump"},
        {"MedialAxis", "ExtremesDepthJumpPixelSkip", "-2147483648", -2147483648.0, false, "probes off the image"},
        {"MedialAxis", "ExtremesMaxWidthRW", "0", 0, false, "nothing narrower: no extreme point"},
        {"MedialAxis", "ExtremesMinPixelCount", "100000", 100000, false, "no line that long"},
        {"MedialAxis", "ExtremesPixelsFromEdge", "-1", -1, false, "the width read at no pixel of the line"},
        {"MedialAxis", "ExtremesMinSeparationRW", "-100", -100, false, "squared: as 100 mm"},
        {"MedialAxis", "ExtremesMinSeparationRW", "1e30", 100, true, "its square stays finite"},
        {"DistanceFromEdges", "DepthEdgeStartThreshold", "-1", -1, false, "every neighbour an edge"},
        {"DistanceFromEdges", "DepthEdgeEndThreshold", "2147483647", 2147483647, false, "no run ends nearer"},
        {"FeatureExtractor", "CalibrationPoseFrameCountThreshold", "100000", 100000, false,
         "the pose alone never calibrates"},
        {"FeatureExtractor", "BodyPartDetectionRate", "0", 1, true, "frame numbers are divided by it"},
        {"FeatureExtractor", "TemporalJumpPenaltyFactor", "0", 2, true, "its logarithm stays finite"},
        {"FeatureExtractor", "LegUncrossingScoreThreshold", "-1", 2, true, "its logarithm stays a number"},
        {"FeatureExtractor", "OverrideHeight", "5000", 5000, false, "a body 5 m tall"},
        {"FeatureExtractor", "OverrideHeight", "1e9", 1e9, false,
         "a body 1000 km tall: its head point fits an int to 8.5e9, its forearm squared 64 bits to 1.8e10"},
        {"FeatureExtractor", "OverrideHeight", "2e9", 0, true, "a margin of 8 below the first length that overflows"},
        {"TorsoModelCreator", "TorsoCalibrationFrameManualDZ", "10001", 0, true, "the frame's origin stays in int range"},
        {"LBS", "LBSPatchN", "0", 0, false, "the estimator takes no patches"},
        {"LBS", "LBSSearchN", "10000", 10000, false,
         "half a second a user's frame on the shipped database; a second, a stall, from about 25,000"},
        {"LBS", "LBSSearchN", "10001", 8, true, "each check costs every patch of every frame"},
        {"ArmTracker", "ApproximateHandBinSize", "1e30", 1e30, false, "one bin"},
        {"ArmTracker", "HandTrackingMaxIterations", "101", 1, true, "a frame's passes stay within milliseconds"},
        {"PoseScoring", "TorsoFittingDistanceStdDev", "1e30", 1e30, false, "every torso fit scores alike"},
        {"PoseScoring", "DepthSampleAvgDistanceStdDev", "-50", -50, false, "squared: as 50 mm"},
        {"PoseScoring", "ModelSampleAvgDistanceStdDev", "1e-10", 1e-10, false,
         "an image term of 2^31 squared over 2 sigma^2: 2.3e38, finite until 8.2e-11"},
        {"PoseScoring", "ModelSampleAvgDistanceStdDev", "5e-11", 50, true, "the model term stays finite"},
    };
    // The learned data is copied before any row is read, because the LBS rows below name its
    // database and parameter files.
    CopyLearnedData();
    // A flat 320 by 240 stream at depth 2000 gives Engine's driver a session to initialize
    // against.
    ASSERT_NO_FATAL_FAILURE(Open({skeleton_test::Flat(320, 240, 2000)}, 320, 240, QQVGA));
    // Appended only to LBS files, so the estimator finds its files in the same section as the key
    // under test.
    const std::string learned = "DatabaseFilename=LBSDatabase.lbd\nParameterFilename=LBSParams\n";
    // Registered before the loop, so every row's warnings are captured in writer.m_entries.
    vela_test::CapturingLogWriter writer;
    ASSERT_EQ(XN_STATUS_OK, writer.Register());
    // Warnings and above are captured. The threshold is set back to none after the loop.
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    int files = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + "=" + row.value + ": " + row.effect);
        // A file per row: the INI reader keeps what it has read.
        const std::string path = m_dir.File("bounds" + std::to_string(files++) + ".ini");
        const std::string section = std::string("[") + row.section + "]\n";
        // For example, the text "[MedialAxis]", a newline, then "ExtremesMinSeparationRW=-100".
        // For LBS rows, the two filename lines follow.
        vela_test::WriteWholeFile(path, section + row.key + "=" + row.value + "\n" +
                                            (std::string(row.section) == "LBS" ? learned : ""));
        // Cleared before the read, so only this row's warnings are seen below.
        writer.Clear();
        // Members are int or float: compared as floats, which hold either.
        EXPECT_EQ(static_cast<float>(row.read), static_cast<float>(ReadBack(row.key, path)));
        // Any captured entry counts, but only if its message begins with the path, the bracketed
        // section, the key and the value as written. For example, a message starting
        // "…/bounds30.ini: [MedialAxis] ExtremesMinSeparationRW=1e30". Other warnings are ignored.
        bool warned = false;
        for (const vela_test::CapturedEntry& entry : writer.m_entries) {
            warned = warned || entry.strMessage.find(path + ": [" + row.section + "] " + row.key + "=" + row.value) ==
                                   0;
        }
        // An unexpected warning fails the row, and so does a missing one.
        EXPECT_EQ(row.refused, warned);
    }
    // Sets logging back to no minimum severity so that later tests see no captured warnings.
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
}

}  // namespace

#endif
