/*
 * Checks that PoseWithOrientations answers each position and orientation query together with the
 * confidence of the part group it reads. It also checks that Update turns confidences into 0 or 1,
 * and covers the cases with no pose, no head, nothing valid and a lost limb. Further tests cover
 * how LimbOrientationInfo derives directions, hinges and the near-straight flag, how FixHingeDir
 * settles the hinge of a straight limb, how the head turns from the torso onto the neck, and the
 * byte layout of the snapshot and its reading. Outputs come from the fixture Updated(pose) and are
 * compared with the ExpectNear and ExpectRotation helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"
#include "OutputPoseFixtures.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "SceneRenderer/SceneRenderer.h"
#include "TruePose.h"
#include "VirtualSlot.h"

namespace {

using namespace output_pose_test;

// Every query of the object: position or orientation and its confidence.
struct Answers {
    // Five central points plus shoulder, elbow, hand and hip on each side make 13. Knee and foot
    // are not asked here.
    Vector3D<float> positions[13];
    // Head, neck and torso, then four limb segments per side, make 11. Left is at indices 3 to 6
    // and right at 7 to 10.
    Matrix3X3<float> orientations[11];
    // One slot per query in Ask: 13 positions plus 11 orientations gives 24.
    float confidences[24];
};

// Fills Answers in a fixed order that the indices in EdgeCases rely on. Positions 0 to 4 are
// central, 5 to 8 are the left shoulder, elbow, hand and hip, and 9 to 12 are the right ones.
Answers Ask(const PoseWithOrientations& o) {
    Answers a;
    // Advances once per query across positions and orientations alike, so a confidence's index
    // does not match the index of its position or matrix.
    float* c = a.confidences;
    int p = 0;
    a.positions[p++] = o.GetHeadPosition(*c++);
    a.positions[p++] = o.GetNeckPosition(*c++);
    a.positions[p++] = o.GetTorsoCenter(*c++);
    a.positions[p++] = o.GetHipCenter(*c++);
    a.positions[p++] = o.GetShoulderCenter(*c++);
    int m = 0;
    a.orientations[m++] = o.GetHeadOrientation(*c++);
    a.orientations[m++] = o.GetNeckOrientation(*c++);
    a.orientations[m++] = o.GetTorsoOrientation(*c++);
    for (Side side : {L, R}) {
        a.positions[p++] = o.GetShoulderPosition(side, *c++);
        a.positions[p++] = o.GetElbowPosition(side, *c++);
        a.positions[p++] = o.GetHandPosition(side, *c++);
        a.positions[p++] = o.GetHipPosition(side, *c++);
        a.orientations[m++] = o.GetUpperArmOrientation(side, *c++);
        a.orientations[m++] = o.GetLowerArmOrientation(side, *c++);
        a.orientations[m++] = o.GetUpperLegOrientation(side, *c++);
        a.orientations[m++] = o.GetLowerLegOrientation(side, *c++);
    }
    return a;
}

TEST(PoseWithOrientationsTest, QueriesAnswerTheirRowsWithTheirGroupsConfidence) {
    const Pose pose = PersonPose();
    // The confidences are overwritten after Updated, so the queries below read these values
    // directly rather than the 0-or-1 values that Update produces.
    PoseWithOrientations output = Updated(pose);
    // Distinct confidences show which group each query reads.
    for (int i = 0; i < Pose::CONFIDENCE_COUNT; ++i) {
        // Gives 0.05, 0.10, 0.15 and so on. Under this scheme conf[0] is the torso group, conf[1]
        // the head, 2+side the elbow, 4+side the hand, 6+side the knee and 8+side the foot.
        output.pose.confidence[i] = 0.05f * static_cast<float>(i + 1);
    }
    const float* conf = output.pose.confidence;
    // The neck and the shoulder centre are both expected at the midpoint of the two shoulders.
    const Vector3D<float> neck = (pose.shoulder[L] + pose.shoulder[R]) / 2.0f;
    struct Case {
        const char* name;
        std::function<Vector3D<float>(float&)> query;
        Vector3D<float> expected;
        float confidence;
    };
    std::vector<Case> cases = {
        {"head", [&](float& c) { return output.GetHeadPosition(c); }, pose.head, conf[1]},
        {"neck", [&](float& c) { return output.GetNeckPosition(c); }, neck, conf[0]},
        {"torso", [&](float& c) { return output.GetTorsoCenter(c); }, pose.torso.m_origin, conf[0]},
        {"shoulder centre", [&](float& c) { return output.GetShoulderCenter(c); }, neck, conf[0]},
        {"hip centre", [&](float& c) { return output.GetHipCenter(c); }, (pose.hip[L] + pose.hip[R]) / 2.0f,
         conf[0]},
    };
    for (Side side : {L, R}) {
        cases.push_back({"shoulder", [&, side](float& c) { return output.GetShoulderPosition(side, c); },
                         pose.shoulder[side], conf[0]});
        cases.push_back({"elbow", [&, side](float& c) { return output.GetElbowPosition(side, c); },
                         pose.elbow[side], conf[2 + side]});
        cases.push_back({"hand", [&, side](float& c) { return output.GetHandPosition(side, c); },
                         pose.hand[side], conf[4 + side]});
        cases.push_back({"hip", [&, side](float& c) { return output.GetHipPosition(side, c); }, pose.hip[side],
                         conf[0]});
        cases.push_back({"knee", [&, side](float& c) { return output.GetKneePosition(side, c); },
                         pose.knee[side], conf[6 + side]});
        cases.push_back({"foot", [&, side](float& c) { return output.GetFootPosition(side, c); },
                         pose.foot[side], conf[8 + side]});
    }
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Set to -1 first so that a query that never writes its confidence fails the check.
        float confidence = -1;
        EXPECT_EQ(test.expected, test.query(confidence));
        EXPECT_EQ(test.confidence, confidence);
    }
    struct OrientationCase {
        const char* name;
        std::function<Matrix3X3<float>(float&)> query;
        float confidence;
    };
    std::vector<OrientationCase> orientations = {
        // The head's confidence is capped by the neck's (the torso's).
        {"head", [&](float& c) { return output.GetHeadOrientation(c); }, std::min(conf[1], conf[0])},
        {"neck", [&](float& c) { return output.GetNeckOrientation(c); }, std::min(conf[1], conf[0])},
        {"torso", [&](float& c) { return output.GetTorsoOrientation(c); }, conf[0]},
    };
    for (Side side : {L, R}) {
        orientations.push_back({"upper arm", [&, side](float& c) { return output.GetUpperArmOrientation(side, c); },
                                conf[2 + side]});
        orientations.push_back({"lower arm", [&, side](float& c) { return output.GetLowerArmOrientation(side, c); },
                                conf[4 + side]});
        orientations.push_back({"upper leg", [&, side](float& c) { return output.GetUpperLegOrientation(side, c); },
                                conf[6 + side]});
        orientations.push_back({"lower leg", [&, side](float& c) { return output.GetLowerLegOrientation(side, c); },
                                conf[8 + side]});
    }
    for (const OrientationCase& test : orientations) {
        SCOPED_TRACE(test.name);
        float confidence = -1;
        // Only the torso orientation is compared exactly, after the loop. The others are only
        // required to be rotations.
        ExpectRotation(test.query(confidence));
        EXPECT_EQ(test.confidence, confidence);
    }
    float confidence = 0;
    // Uses tolerance 0: the torso's matrix is passed through unchanged.
    ExpectNear(pose.torso.m_orientation, output.GetTorsoOrientation(confidence), 0);
}

TEST(PoseWithOrientationsTest, UpdateReducesConfidencesToZeroOrOne) {
    const struct {
        float input;
        float expected;
    } cases[] = {{0.01f, 1}, {1, 1}, {0.75f, 1}, {0, 0}, {-0.5f, 0}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.input);
        Pose pose = PersonPose();
        for (float& confidence : pose.confidence) {
            confidence = test.input;
        }
        const PoseWithOrientations output = Updated(pose);
        for (float confidence : output.pose.confidence) {
            EXPECT_EQ(test.expected, confidence);
        }
    }
}

TEST(PoseWithOrientationsTest, EdgeCases) {
    const Pose pose = PersonPose();
    const PoseWithOrientations before = Updated(pose);
    const Answers old = Ask(before);

    // Without a pose: every answer as before, every confidence 0.
    {
        SCOPED_TRACE("no pose");
        // Each block starts from a copy of the same updated state, so the blocks do not affect one
        // another.
        PoseWithOrientations output = before;
        output.UpdateNoPose();
        const Answers now = Ask(output);
        // 13 and 11 are the sizes of the Answers arrays.
        for (int i = 0; i < 13; ++i) {
            EXPECT_EQ(old.positions[i], now.positions[i]) << i;
        }
        for (int i = 0; i < 11; ++i) {
            ExpectNear(old.orientations[i], now.orientations[i], 0);
        }
        for (float confidence : now.confidences) {
            EXPECT_EQ(0, confidence);
        }
        // UpdateNoPose leaves the validity flags as they were.
        EXPECT_EQ(pose.armValid[L], output.pose.armValid[L]);
    }
    // Torso without head: no neck, but both shoulders; the head orientation
    // is the identity.
    {
        SCOPED_TRACE("no head");
        Pose headless = pose;
        headless.headValid = false;
        // Update turns the fixture's positive confidences into 1, which is why the shoulders
        // expect 1 below.
        const PoseWithOrientations output = Updated(headless);
        float confidence = -1;
        // Without a head there is no neck point, so a zero vector with confidence 0 comes back.
        EXPECT_EQ(Vector3D<float>(), output.GetNeckPosition(confidence));
        EXPECT_EQ(0, confidence);
        ExpectNear(Matrix3X3<float>::Identity(), output.GetHeadOrientation(confidence), 0);
        EXPECT_EQ(0, confidence);
        for (Side side : {L, R}) {
            EXPECT_EQ(pose.shoulder[side], output.GetShoulderPosition(side, confidence));
            EXPECT_EQ(1, confidence);
        }
    }
    // Nothing valid: zero points, identity torso and head, all-zero limbs.
    {
        SCOPED_TRACE("empty");
        // A default Pose has no valid part.
        const Answers empty = Ask(Updated(Pose()));
        for (const Vector3D<float>& p : empty.positions) {
            EXPECT_EQ(Vector3D<float>(), p);
        }
        for (int i = 0; i < 11; ++i) {
            // Indices 0 to 2 are head, neck and torso, which default to the identity. The eight
            // limb segments give the all-zero matrix.
            ExpectNear(i < 3 ? Matrix3X3<float>::Identity() : Matrix3X3<float>(), empty.orientations[i], 0);
        }
        for (float confidence : empty.confidences) {
            EXPECT_EQ(0, confidence);
        }
    }
    // A limb that drops out keeps its record and answers the all-zero
    // matrix until it is valid again.
    {
        SCOPED_TRACE("arm lost");
        PoseWithOrientations output = before;
        Pose lost = pose;
        lost.armValid[R] = false;
        // The hand is also moved by 300 in x, so a record recomputed from it would have a
        // different lower direction.
        lost.hand[R] = lost.hand[R] + Vector3D<float>(300, 0, 0);
        output.Update(lost, PoseCandidateInfo());
        // The direction and hinge are kept from the earlier update, not taken from the moved,
        // invalid arm.
        EXPECT_EQ(before.armRecords[R].lowerDirection, output.armRecords[R].lowerDirection);
        EXPECT_EQ(before.armRecords[R].hinge, output.armRecords[R].hinge);
        float confidence = -1;
        ExpectNear(Matrix3X3<float>(), output.GetLowerArmOrientation(R, confidence), 0);
        EXPECT_EQ(0, confidence);
        ExpectNear(Matrix3X3<float>(), output.GetUpperArmOrientation(R, confidence), 0);
        EXPECT_EQ(0, confidence);
        // Passing the original pose again restores the right lower arm. Index 3+4+1 is that
        // segment in Ask's order.
        output.Update(pose, PoseCandidateInfo());
        ExpectNear(old.orientations[3 + 4 + 1], output.GetLowerArmOrientation(R, confidence), 0);
        EXPECT_EQ(1, confidence);
    }
}

TEST(PoseWithOrientationsTest, HingeAndNearlyStraightFollowTheBend) {
    // Bends in degrees in a plane not aligned with the axes.
    const struct {
        float bendDegrees;
        bool nearlyStraight;
    } cases[] = {{0, true}, {20, true}, {40, false}, {90, false}, {140, false}, {160, true}, {180, true}};
    // The tilt rotates the test plane off the axes, so a hinge that happened to match a fixed axis
    // would not pass.
    const Matrix3X3<float> tilt = RotationAbout(Vector3D<float>(1, 2, 3), 0.7f);
    const Vector3D<float> root(10, 20, 2000);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.bendDegrees);
        const float bend = test.bendDegrees * kPi / 180;
        // The upper segment is 300 long and the lower 250, with the bend turning the lower
        // direction about the tilted z.
        const Vector3D<float> upper = tilt * Vector3D<float>(0, -1, 0);
        // At a 90 degree bend, the untilted upper (0,-1,0) and lower (1,0,0) give (0,-1,0)×(1,0,0)
        // = (0,0,1), which is the hinge expected below.
        const Vector3D<float> lower = tilt * Vector3D<float>(std::sin(bend), -std::cos(bend), 0);
        const Vector3D<float> middle = root + upper * 300.0f;
        LimbOrientationInfo record;
        record.Initialize(Frame3D<float>(), root, middle, middle + lower * 250.0f);
        // Bends within 20 degrees of 0 or of 180 count as nearly straight, while 40 to 140 do not.
        EXPECT_EQ(test.nearlyStraight, record.nearlyStraight);
        ExpectNear(upper, record.upperDirection, 1e-4f);
        ExpectNear(lower, record.lowerDirection, 1e-4f);
        // The hinge and the limb orientations are checked only for bent limbs. For straight ones
        // the hinge is left to FixHingeDir.
        if (!test.nearlyStraight) {
            ExpectNear(tilt * Vector3D<float>(0, 0, 1), record.hinge, 1e-4f);
            ExpectRotation(record.GetUpperLimbOrientation());
            ExpectRotation(record.GetLowerLimbOrientation());
            // The first column of the upper limb's orientation runs along the upper segment.
            ExpectNear(upper, record.GetUpperLimbOrientation().GetColumn(0), 1e-4f);
        }
    }
    // Joints exactly on one line, either way round, and coincident joints:
    // the hinge (1, 0, 0).
    for (float end : {-550.0f, -100.0f}) {
        LimbOrientationInfo line;
        line.Initialize(Frame3D<float>(), Vector3D<float>(0, 0, 2000), Vector3D<float>(0, -300, 2000),
                        Vector3D<float>(0, end, 2000));
        EXPECT_EQ(Vector3D<float>(1, 0, 0), line.hinge);
        EXPECT_TRUE(line.nearlyStraight);
    }
    LimbOrientationInfo folded;
    const Vector3D<float> p(5, 5, 5);
    // All three joints coincide, so there is no direction to take. The upper direction also falls
    // back to (1,0,0).
    folded.Initialize(Frame3D<float>(), p, p, p);
    EXPECT_EQ(Vector3D<float>(1, 0, 0), folded.upperDirection);
    EXPECT_EQ(Vector3D<float>(1, 0, 0), folded.hinge);
    EXPECT_TRUE(folded.nearlyStraight);
}

TEST(PoseWithOrientationsTest, FixHingeDirInBothModes) {
    const Vector3D<float> root(0, 0, 2000);
    // Builds a record whose torso frame sits at the root with the given rotation. The upper
    // segment is 300 long and the lower 250.
    const auto limb = [&root](const Matrix3X3<float>& torso, const Vector3D<float>& upper,
                              const Vector3D<float>& lower) {
        LimbOrientationInfo record;
        const Vector3D<float> middle = root + upper * 300.0f;
        record.Initialize(Frame3D<float>(root, torso), root, middle, middle + lower * 250.0f);
        return record;
    };
    const Matrix3X3<float> identity = Matrix3X3<float>::Identity();
    // The reference: bent at the elbow about z.
    const LimbOrientationInfo reference = limb(identity, Vector3D<float>(0, -1, 0), Vector3D<float>(1, 0, 0));
    ASSERT_FALSE(reference.nearlyStraight);

    // A bent record is never changed.
    LimbOrientationInfo bent = limb(identity, Vector3D<float>(1, 0, 0), Vector3D<float>(0, 1, 0));
    const Vector3D<float> bentHinge = bent.hinge;
    bent.FixHingeDir(true, reference, Vector3D<float>(0, 0, -1));
    bent.FixHingeDir(false, reference, Vector3D<float>(0, 0, -1));
    EXPECT_EQ(bentHinge, bent.hinge);

    // From the axis: upper direction cross the torso's turn of the axis.
    const Matrix3X3<float> turn = RotationAbout(Vector3D<float>(0, 1, 0), kPi / 2);
    LimbOrientationInfo straight = limb(turn, Vector3D<float>(0, -1, 0), Vector3D<float>(0, -1, 0));
    ASSERT_TRUE(straight.nearlyStraight);
    // In mode false the reference is ignored: the hinge is the upper direction crossed with the
    // given axis turned by the torso.
    straight.FixHingeDir(false, reference, Vector3D<float>(0, 0, -1));
    ExpectNear(Vector3D<float>(0, -1, 0).Cross(turn * Vector3D<float>(0, 0, -1)), straight.hinge, 1e-6f);

    // From the reference, torso turned a quarter about y and the upper arm
    // along with it: the hinge turns with the torso only.
    LimbOrientationInfo carried = limb(turn, Vector3D<float>(0, -1, 0), Vector3D<float>(0, -1, 0));
    // In mode true the upper arm keeps the same place relative to the torso as in the reference.
    // The reference hinge is therefore carried by the torso's turn alone.
    carried.FixHingeDir(true, reference, Vector3D<float>(0, 0, -1));
    ExpectNear(turn * reference.hinge, carried.hinge, 1e-5f);

    // Same torso, the upper arm raised forward a quarter turn (about x): the
    // hinge follows the upper arm's own turn.
    const Matrix3X3<float> raise = RotationAbout(Vector3D<float>(1, 0, 0), kPi / 2);
    // The torso is unturned and only the upper arm is rotated, so the hinge comes from the arm's
    // turn relative to the reference.
    LimbOrientationInfo raised = limb(identity, raise * Vector3D<float>(0, -1, 0), raise * Vector3D<float>(0, -1, 0));
    ASSERT_TRUE(raised.nearlyStraight);
    raised.FixHingeDir(true, reference, Vector3D<float>(0, 0, -1));
    ExpectNear(raise * reference.hinge, raised.hinge, 1e-5f);
}

TEST(PoseWithOrientationsTest, HeadTurnsFromTheTorsoOntoTheNeck) {
    Pose pose = PersonPose();
    const Vector3D<float> neck = (pose.shoulder[L] + pose.shoulder[R]) / 2.0f;
    const Vector3D<float> up = pose.torso.m_orientation.GetColumn(1);
    float confidence = 0;
    // Straight above the neck: the torso's rotation.
    pose.head = neck + up * 230.0f;
    ExpectNear(pose.torso.m_orientation, Updated(pose).GetHeadOrientation(confidence), 1e-5f);
    // Tilted sideways: y runs from the neck to the head, the turn is about z.
    const Vector3D<float> side = pose.torso.m_orientation.GetColumn(0);
    // The offset lies in the torso's x-y plane, so the torso's z stays perpendicular to the
    // neck-to-head line and can be kept as the head's z.
    pose.head = neck + up * 200.0f + side * 80.0f;
    const Matrix3X3<float> head = Updated(pose).GetHeadOrientation(confidence);
    ExpectRotation(head);
    ExpectNear((pose.head - neck).Normalized(), head.GetColumn(1), 1e-5f);
    ExpectNear(pose.torso.m_orientation.GetColumn(2), head.GetColumn(2), 1e-5f);
}

TEST(PoseWithOrientationsTest, SnapshotHoldsThePoseAndFourRecords) {
    PoseWithOrientations output = Updated(PersonPose());
    // Forces a flag to 1 so that its byte can be found in the snapshot. The right arm's flag is
    // expected to stay 0.
    output.legRecords[R].nearlyStraight = true;
    const std::string bytes = SaveOutput(output);
    ASSERT_EQ(static_cast<size_t>(Pose::kSnapshotBytes + 4 * LimbOrientationInfo::kSnapshotBytes), bytes.size());
    // Left arm, left leg, right arm, right leg; each record's flag last.
    const size_t rightLeg = Pose::kSnapshotBytes + 3 * LimbOrientationInfo::kSnapshotBytes;
    EXPECT_EQ(1, bytes[rightLeg + 84]);
    EXPECT_EQ(0, bytes[rightLeg - 1]);
    float x = 0;
    // One record past the pose is the left leg. Its upperDirection.x sits 48 bytes into the
    // record.
    std::memcpy(&x, bytes.data() + Pose::kSnapshotBytes + LimbOrientationInfo::kSnapshotBytes + 48, sizeof(x));
    EXPECT_EQ(output.legRecords[L].upperDirection.x, x);
    // Two records past the pose is the right arm. Its hinge.x sits 72 bytes into the record.
    std::memcpy(&x, bytes.data() + Pose::kSnapshotBytes + 2 * LimbOrientationInfo::kSnapshotBytes + 72, sizeof(x));
    EXPECT_EQ(output.armRecords[R].hinge.x, x);

    PoseWithOrientations restored;
    std::istringstream in(bytes);
    IStreamWrapper reader(in);
    restored.ReadOrWrite(reader);
    ASSERT_TRUE(in);
    // Saving the restored object reproduces the same bytes.
    EXPECT_EQ(bytes, SaveOutput(restored));
    EXPECT_EQ(output.pose.elbow[L], restored.pose.elbow[L]);

    // A stream that ends early leaves the object as it was, wherever it
    // ends.
    for (size_t cut : {size_t(10), size_t(Pose::kSnapshotBytes + 40), bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        PoseWithOrientations untouched;
        // The snapshot of a default object, which must still match after the failed read.
        const std::string fresh = SaveOutput(untouched);
        std::istringstream shortIn(bytes.substr(0, cut));
        IStreamWrapper shortReader(shortIn);
        untouched.ReadOrWrite(shortReader);
        EXPECT_FALSE(shortIn);
        EXPECT_EQ(fresh, SaveOutput(untouched));
    }
}

// The public axes on the renderer's exact pose of a person in the
// calibration pose (both arms bent, legs straight).
TEST(PoseWithOrientationsTest, PublicAxesOnTheCalibrationPose) {
    vela::scene::Scene scene;
    std::string error;
    // A 160x120 camera and one person 1800 tall at depth 2600, whose poses are named per frame in
    // the scene text.
    ASSERT_TRUE(vela::scene::ParseScene("camera resolution=160x120 elevation=1000 tilt=0\n"
                                        "frames count=120 fps=30\nwall z=4500\nperson height=1800\n"
                                        "  at 0 pos=0,2600\n  pose 0 stand\n  pose 1 psi\n  pose 6 psi\n",
                                        "", scene, error))
        << error;
    vela::scene::SceneRenderer renderer(scene);
    vela::scene::RenderedFrame frame;
    // Frame 90 is rendered, and its ground truth is turned into a Pose through TruePose.
    renderer.Render(90, frame);
    ASSERT_EQ(1u, frame.truth.users.size());
    Pose pose = skeleton_test_kit::TruePose(frame.truth.users[0]);
    const PoseWithOrientations output = Updated(pose);
    float confidence = 0;
    for (Side side : {L, R}) {
        SCOPED_TRACE(ToString(side));
        // The first column of an arm's orientation points along the segment on the right side and
        // against it on the left.
        const float along = side == R ? 1.0f : -1.0f;
        const Matrix3X3<float> upperArm = output.GetUpperArmOrientation(side, confidence);
        ExpectRotation(upperArm);
        ExpectNear((pose.elbow[side] - pose.shoulder[side]).Normalized() * along, upperArm.GetColumn(0), 1e-4f);
        const Matrix3X3<float> lowerArm = output.GetLowerArmOrientation(side, confidence);
        ExpectNear((pose.hand[side] - pose.elbow[side]).Normalized() * along, lowerArm.GetColumn(0), 1e-4f);
        // The calibration pose's forearms point up.
        EXPECT_GT(lowerArm.GetColumn(0).y * along, 0.8f);
        const Matrix3X3<float> upperLeg = output.GetUpperLegOrientation(side, confidence);
        ExpectRotation(upperLeg);
        // The leg matrices use column 1, pointing up the segment, from knee to hip and from foot
        // to knee.
        ExpectNear((pose.hip[side] - pose.knee[side]).Normalized(), upperLeg.GetColumn(1), 1e-4f);
        const Matrix3X3<float> lowerLeg = output.GetLowerLegOrientation(side, confidence);
        ExpectRotation(lowerLeg);
        ExpectNear((pose.knee[side] - pose.foot[side]).Normalized(), lowerLeg.GetColumn(1), 1e-4f);
    }
    // The head straight above the neck along the spine keeps the torso's
    // rotation.
    const Vector3D<float> neck = (pose.shoulder[L] + pose.shoulder[R]) / 2.0f;
    // Places the head 250 along the torso's y from the shoulder midpoint.
    pose.head = neck + pose.torso.m_orientation.GetColumn(1) * 250.0f;
    ExpectNear(pose.torso.m_orientation, Updated(pose).GetHeadOrientation(confidence), 1e-5f);
}

// The sixteen queries of the interface hold slots 0 to 15 of the virtual
// table and the two centres slots 16 and 17; the interface has no virtual
// destructor, so no destructor comes before them.
TEST(PoseWithOrientationsTest, QueriesHoldTheFirstEighteenSlots) {
    using S = SkeletonInterface;
    // The list holds the sixteen queries in table order, knee and foot included, which Ask does
    // not ask.
    EXPECT_EQ(vela_test::ConsecutiveSlots(0, 16),
              vela_test::VirtualSlots(&S::GetHeadPosition, &S::GetNeckPosition, &S::GetTorsoCenter,
                                      &S::GetShoulderPosition, &S::GetElbowPosition, &S::GetHandPosition,
                                      &S::GetHipPosition, &S::GetKneePosition, &S::GetFootPosition,
                                      &S::GetHeadOrientation, &S::GetNeckOrientation, &S::GetTorsoOrientation,
                                      &S::GetUpperArmOrientation, &S::GetLowerArmOrientation,
                                      &S::GetUpperLegOrientation, &S::GetLowerLegOrientation));
    EXPECT_FALSE(std::has_virtual_destructor<S>::value);
    // The two centres are members of PoseWithOrientations, not of SkeletonInterface, and follow
    // directly after the sixteen queries.
    EXPECT_EQ(vela_test::ConsecutiveSlots(16, 2), vela_test::VirtualSlots(&PoseWithOrientations::GetHipCenter,
                                                                          &PoseWithOrientations::GetShoulderCenter));
}

}  // namespace
