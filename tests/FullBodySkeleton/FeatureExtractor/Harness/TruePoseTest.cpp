// True poses as pose records: the true pose's snapshot round-trips, the
// joints-built pose of the learned estimator, and the decoys of a pose
// record against those of its joints.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "../PoseModel/PoseExpectations.h"
#include "PoseDecoys.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "SkeletonTruth.h"
#include "TruePose.h"

namespace {

using namespace skeleton_test_kit;
namespace scene = vela::scene;

scene::UserTruth BentPerson(BodyParameters& body) {
    scene::UserTruth user;
    std::string error;
    EXPECT_TRUE(RenderFirstPerson("frames count=1\nperson height=1700\n  at 0 pos=-200,2500 yaw=-15\n"
                                  "  pose 0 stand left_arm=60,30,0,80 right_leg=0,35,0,45 spine=10,5,0\n",
                                  user, body, error))
        << error;
    return user;
}

void ExpectSameJoints(const PoseJoints& a, const PoseJoints& b) {
    EXPECT_EQ(a.torso.m_origin, b.torso.m_origin);
    EXPECT_EQ(a.torso.m_orientation, b.torso.m_orientation);
    EXPECT_EQ(a.head, b.head);
    for (int row = 0; row < kPoseRows; ++row) {
        for (int side = L; side <= R; ++side) {
            EXPECT_EQ(a.rows[row][side], b.rows[row][side]) << row << "," << side;
        }
    }
}

// The true pose holds every part with confidence 1, its twins and segments
// made; saved and restored it comes back member by member.
TEST(TruePoseTest, TruePoseIsWholeAndItsSnapshotRoundTrips) {
    BodyParameters body;
    const scene::UserTruth user = BentPerson(body);
    const PoseJoints joints = TrueJoints(user);
    const Pose pose = TruePose(user);
    ExpectSameJoints(joints, FromPose(pose));
    EXPECT_TRUE(pose.torsoValid && pose.headValid && pose.armValid[L] && pose.armValid[R] && pose.legValid[L] &&
                pose.legValid[R]);
    for (float c : pose.confidence) {
        EXPECT_EQ(1.0f, c);
    }
    EXPECT_EQ(joints.At(kHandRow, L), pose.armSegments[L][Pose::LOWER_SEGMENT].GetEnd());
    EXPECT_EQ(Vector3D<int>(static_cast<int>(std::floor(pose.knee[R].x + 0.5f)),
                            static_cast<int>(std::floor(pose.knee[R].y + 0.5f)),
                            static_cast<int>(std::floor(pose.knee[R].z + 0.5f))),
              pose.kneeFP[R]);

    Pose copy = pose;
    std::ostringstream out;
    OStreamWrapper writer(out);
    copy.ReadOrWrite(writer);
    EXPECT_EQ(static_cast<size_t>(Pose::kSnapshotBytes), out.str().size());
    Pose restored;
    std::istringstream in(out.str());
    IStreamWrapper reader(in);
    restored.ReadOrWrite(reader);
    ASSERT_TRUE(static_cast<bool>(in));
    ExpectSameJoints(joints, FromPose(restored));
    // Everything but the fixed-point segments comes back member by member.
    // A restore makes those from the float segments, while the true pose,
    // as the pipeline before integer scoring, makes them from the integer
    // rows: the same end points, directions within rounding.
    Pose expected = restored;
    for (int side = L; side <= R; ++side) {
        for (int segment = 0; segment < 2; ++segment) {
            for (auto segments : {&Pose::armSegmentsFP, &Pose::legSegmentsFP}) {
                const Segment3DAccelFP& a = (pose.*segments)[side][segment];
                const Segment3DAccelFP& b = (restored.*segments)[side][segment];
                EXPECT_EQ(a.GetStart(), b.GetStart());
                EXPECT_EQ(a.GetEnd(), b.GetEnd());
                EXPECT_LE((a.GetAccelDirection() - b.GetAccelDirection()).MagnitudeSquared(), 3 * 4 * 4);
                (expected.*segments)[side][segment] = a;
            }
        }
    }
    pose_test::ExpectPosesEqual(pose, expected);
}

// The estimator's pose: row 3 zero on both sides, all six flags, the torso
// from the shoulders and hips with confidence 1, y up and x toward the
// person's right shoulder.
TEST(TruePoseTest, EstimatorPoseLeavesRowThreeZero) {
    BodyParameters body;
    const PoseJoints joints = TrueJoints(BentPerson(body));
    const Pose pose = EstimatorPose(joints);
    for (Side side : {L, R}) {
        EXPECT_EQ(Vector3D<float>(0, 0, 0), pose.Joint(Pose::TORSO_HIP_ROW, side));
        EXPECT_EQ(Vector3D<int>(0, 0, 0), pose.JointFP(Pose::TORSO_HIP_ROW, side));
        EXPECT_EQ(joints.At(kHipRow, side), pose.Joint(Pose::HIP_ROW, side));
    }
    EXPECT_TRUE(pose.torsoValid && pose.headValid && pose.armValid[L] && pose.armValid[R] && pose.legValid[L] &&
                pose.legValid[R]);
    EXPECT_EQ(1.0f, pose.confidence[Pose::TORSO_CONFIDENCE]);
    const Vector3D<float> mean = (joints.At(kShoulderRow, L) + joints.At(kShoulderRow, R) + joints.At(kHipRow, L) +
                                  joints.At(kHipRow, R)) * 0.25f;
    EXPECT_LT((pose.torso.m_origin - mean).Magnitude(), 1e-3f);
    EXPECT_GT(pose.torso.m_orientation.GetColumn(1).Dot(joints.torso.m_orientation.GetColumn(1)), 0.95f);
    EXPECT_GT(pose.torso.m_orientation.GetColumn(0).Dot(joints.At(kShoulderRow, R) - joints.At(kShoulderRow, L)),
              0.0f);
}

// A decoy of a pose record moves what the decoy of its joints moves, keeps
// its flags and confidences, and refreshes twins and segments.
TEST(TruePoseTest, DecoysOfAPoseRecordMatchThoseOfItsJoints) {
    BodyParameters body;
    const scene::UserTruth user = BentPerson(body);
    const Pose pose = TruePose(user);
    const PoseJoints joints = FromPose(pose);
    const struct {
        const char* name;
        Pose decoy;
        PoseJoints expected;
    } cases[] = {
        {"hand across", MoveAcrossLowerArm(pose, L, kHandRow, 50), MoveAcrossLowerArm(joints, L, kHandRow, 50)},
        {"arms swapped", SwapArms(pose), SwapArms(joints)},
        {"knee", KneeBentWrongWay(pose, R), KneeBentWrongWay(joints, R)},
        {"thigh", ThighRaisedBackwards(pose, L, 0.4f), ThighRaisedBackwards(joints, L, 0.4f)},
        {"torso shifted", TorsoShifted(pose, Vector3D<float>(0, 0, 60), body),
         TorsoShifted(joints, Vector3D<float>(0, 0, 60), body)},
        {"torso turned", TorsoTurned(pose, -0.3f, body), TorsoTurned(joints, -0.3f, body)},
        {"head", HeadSideways(pose, -70), HeadSideways(joints, -70)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameJoints(c.expected, FromPose(c.decoy));
        Pose refreshed = c.decoy;
        refreshed.SetFPFromDouble();
        refreshed.ComputeAccelerationStructures();
        refreshed.ComputeAccelerationStructures_FP();
        EXPECT_EQ(0, std::memcmp(&refreshed.torsoFP, &c.decoy.torsoFP, sizeof(refreshed.torsoFP)));
        EXPECT_EQ(refreshed.kneeFP[R], c.decoy.kneeFP[R]);
        EXPECT_EQ(refreshed.armSegments[L][1].GetEnd(), c.decoy.armSegments[L][1].GetEnd());
        EXPECT_EQ(0, std::memcmp(c.decoy.confidence, pose.confidence, sizeof(pose.confidence)));
    }
}

}  // namespace
