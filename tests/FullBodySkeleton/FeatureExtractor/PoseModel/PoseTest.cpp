/*
 * Checks Pose, which holds joint positions as floats with integer twins (the FP members), per-limb
 * validity flags, confidences and segment structures built from the joints. The snapshot tests run
 * ReadOrWrite through the stream wrappers in both directions. They check the byte layout, that
 * reading rebuilds twins and segments, and that short input leaves the pose as it was. The rest
 * covers building the torso frame from four joints, placing shoulders and hips from a torso frame
 * and body sizes, and building segments only for valid limbs. In each, the float members are set
 * first, then SetFPFromDouble or the segment builders derive the rest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "PoseExpectations.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"

namespace {

using pose_test::ExpectPosesEqual;

// ReadOrWrite both reads and writes depending on the wrapper, so the pose is taken by non-const
// reference even when only saving.
std::string Save(Pose& pose) {
    std::ostringstream out;
    OStreamWrapper writer(out);
    pose.ReadOrWrite(writer);
    return out.str();
}

// Returns the stream's state after reading, which turns false when the bytes ran out before the
// pose was complete.
bool Restore(const std::string& bytes, Pose& pose) {
    std::istringstream in(bytes);
    IStreamWrapper reader(in);
    pose.ReadOrWrite(reader);
    return static_cast<bool>(in);
}

// Copies four bytes out rather than casting the pointer, since offsets such as 6 are not aligned
// for a float.
float FloatAt(const std::string& bytes, size_t offset) {
    float value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

Matrix3X3<float> RotationAboutY(float angle) {
    return Matrix3X3<float>::AxialRotation(Vector3D<float>(0, 1, 0), angle);
}

// A pose whose every stored float differs from every other: value k of the
// snapshot's float order is 100.25 + k.
Pose DistinctPose() {
    // By the test's offsets the floats run: origin 0 to 2, orientation 3 to 11, head 12 to 14,
    // left rows from 15, right rows from 36, confidences 57 to 67; 68 floats after the 6 flag
    // bytes make 278 bytes.
    Pose pose;
    float next = 100.25f;
    // Hands out the current value, then steps it: 100.25, then 101.25, and so on.
    const auto take = [&next]() { return next++; };
    const auto point = [&take]() {
        const float x = take();
        const float y = take();
        // x and y are taken in separate statements so their order is fixed, since the order in
        // which constructor arguments are evaluated is not; only z is taken inside the call.
        return Vector3D<float>(x, y, take());
    };
    pose.torso.m_origin = point();
    for (int i = 0; i < 9; ++i) {
        // All nine entries in index order, floats 3 to 11.
        pose.torso.m_orientation[i] = take();
    }
    pose.head = point();
    for (Side side : {L, R}) {
        for (int row = 0; row < Pose::ROW_COUNT; ++row) {
            pose.Joint(Pose::Row(row), side) = point();
        }
    }
    // Confidences come last, matching their place at the end of the snapshot.
    for (float& c : pose.confidence) {
        c = take();
    }
    // Unlike the member order (arms, then legs), the snapshot interleaves
    // the sides.
    pose.torsoValid = true;
    // Torso and both arms valid, head and legs not; written as torso, head, left arm, left leg,
    // right arm, right leg, that gives the bytes 1, 0, 1, 0, 1, 0.
    pose.armValid[L] = pose.armValid[R] = true;
    return pose;
}

TEST(PoseTest, EmptyPose) {
    const Pose pose;
    EXPECT_FALSE(pose.torsoValid || pose.headValid || pose.armValid[L] || pose.armValid[R] || pose.legValid[L] ||
                 pose.legValid[R]);
    for (int i = 0; i < 9; ++i) {
        // Indices 0, 4 and 8 are the diagonal, so the default orientation is the identity, and its
        // integer twin holds 4096 in the same places.
        EXPECT_EQ(i % 4 == 0 ? 1.0f : 0.0f, pose.torso.m_orientation[i]);
        EXPECT_EQ(i % 4 == 0 ? 4096 : 0, pose.torsoFP.m_orientation[i]);
    }
    EXPECT_EQ(Vector3D<int>(), pose.torsoFP.m_origin);
    EXPECT_EQ(Vector3D<float>(), pose.elbow[R]);
    EXPECT_EQ(Vector3D<int>(), pose.footFP[L]);
    for (float c : pose.confidence) {
        EXPECT_EQ(0.0f, c);
    }
    // Integer segments start with a unit multiplier of 16384, the scale later seen on their unit
    // directions.
    EXPECT_EQ(16384, pose.legSegmentsFP[R][Pose::LOWER_SEGMENT].GetUnitMultiplier());
}

TEST(PoseTest, SnapshotHoldsEveryValueAtItsOffset) {
    Pose pose = DistinctPose();
    const std::string bytes = Save(pose);
    ASSERT_EQ(static_cast<size_t>(Pose::kSnapshotBytes), bytes.size());
    EXPECT_EQ(std::string("\x01\x00\x01\x00\x01\x00", 6), bytes.substr(0, 6));
    // From offset 6 on, the floats in the order DistinctPose gave them.
    for (size_t k = 0; k < (278 - 6) / 4; ++k) {
        EXPECT_EQ(100.25f + k, FloatAt(bytes, 6 + 4 * k)) << "float " << k;
    }
    // Spot checks of the table: the torso rotation, the right side's rows,
    // the last confidence.
    EXPECT_EQ(pose.torso.m_orientation[0], FloatAt(bytes, 18));
    EXPECT_EQ(pose.head.x, FloatAt(bytes, 54));
    EXPECT_EQ(pose.shoulder[L].x, FloatAt(bytes, 66));
    // Three rows of 12 bytes past the left shoulder, then 4 bytes for y: the left torso hip.
    EXPECT_EQ(pose.torsoHip[L].y, FloatAt(bytes, 66 + 3 * 12 + 4));
    // 150 - 66 = 84 bytes, seven rows of three floats for the left side.
    EXPECT_EQ(pose.shoulder[R].x, FloatAt(bytes, 150));
    EXPECT_EQ(pose.foot[R].z, FloatAt(bytes, 150 + 6 * 12 + 8));
    EXPECT_EQ(pose.confidence[0], FloatAt(bytes, 234));
    // Confidence 10 ends at 274 + 4 = 278, the snapshot's last byte.
    EXPECT_EQ(pose.confidence[10], FloatAt(bytes, 274));
}

TEST(PoseTest, RestoreRecomputesTwinsAndSegments) {
    Pose saved = DistinctPose();
    // Right leg valid, left leg not, so only one leg's segments should be rebuilt.
    saved.legValid[R] = true;
    // A proper rotation, so that the twins are those of a real frame.
    saved.torso.m_orientation = RotationAboutY(0.3f);
    // The saved pose gets its segments and twins here so that it can be compared with one rebuilt
    // by reading.
    saved.ComputeAccelerationStructures();
    saved.SetFPFromDouble();
    Pose restored;
    ASSERT_TRUE(Restore(Save(saved), restored));
    ExpectPosesEqual(saved, restored);
    // Twins and segments were not in the bytes, yet they are filled after reading.
    EXPECT_NE(Vector3D<int>(), restored.handFP[R]);
    EXPECT_NE(0, restored.armSegmentsFP[L][Pose::UPPER_SEGMENT].GetIntLength());
    // The left leg is invalid, so its segment stays at zero length.
    EXPECT_EQ(0, restored.legSegmentsFP[L][Pose::UPPER_SEGMENT].GetIntLength());

    Pose empty;
    // Starts from distinct values, so any field that reading left untouched would differ from a
    // default Pose.
    Pose emptyRestored = DistinctPose();
    ASSERT_TRUE(Restore(Save(empty), emptyRestored));
    ExpectPosesEqual(Pose(), emptyRestored);
}

TEST(PoseTest, ATruncatedSnapshotLeavesThePoseAsItWas) {
    Pose saved = DistinctPose();
    const std::string bytes = Save(saved);
    // Cuts inside the flags, inside the floats and one byte short of the end.
    for (size_t length : {size_t(0), size_t(5), size_t(100), bytes.size() - 1}) {
        Pose pose;
        pose.head = Vector3D<float>(1, 2, 3);
        EXPECT_FALSE(Restore(bytes.substr(0, length), pose)) << length;
        Pose expected;
        expected.head = Vector3D<float>(1, 2, 3);
        // The failed read changes nothing, not even the fields whose bytes were present.
        ExpectPosesEqual(expected, pose);
    }
}

struct TorsoCase {
    const char* name;
    Vector3D<float> leftShoulder, rightShoulder, leftHip, rightHip;
};

TEST(PoseTest, TorsoFromJoints) {
    const TorsoCase cases[] = {
        {"upright", {-200, 1500, 2000}, {200, 1500, 2000}, {-150, 1000, 2000}, {150, 1000, 2000}},
        {"bent forward", {-200, 1400, 1750}, {200, 1400, 1750}, {-150, 1000, 2000}, {150, 1000, 2000}},
        {"shoulders twisted", {-180, 1500, 2080}, {180, 1500, 1920}, {-150, 1000, 2000}, {150, 1000, 2000}},
        {"leaning sideways", {-120, 1480, 2000}, {260, 1420, 2000}, {-150, 1000, 2000}, {150, 1000, 2000}},
    };
    for (const TorsoCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pose pose;
        pose.shoulder[L] = c.leftShoulder;
        pose.shoulder[R] = c.rightShoulder;
        pose.hip[L] = c.leftHip;
        pose.hip[R] = c.rightHip;
        pose.SetTorsoFromJoints(0.625f);
        EXPECT_TRUE(pose.torsoValid);
        EXPECT_EQ(0.625f, pose.confidence[Pose::TORSO_CONFIDENCE]);
        const Matrix3X3<float>& r = pose.torso.m_orientation;
        const Vector3D<float> x = r.GetColumn(0);
        const Vector3D<float> y = r.GetColumn(1);
        const Vector3D<float> z = r.GetColumn(2);
        for (const Vector3D<float>& axis : {x, y, z}) {
            EXPECT_NEAR(1.0f, axis.Magnitude(), 1e-3f);
        }
        EXPECT_NEAR(0.0f, x.Dot(y), 1e-3f);
        EXPECT_NEAR(0.0f, y.Dot(z), 1e-3f);
        EXPECT_NEAR(0.0f, z.Dot(x), 1e-3f);
        // A right-handed frame.
        EXPECT_NEAR(1.0f, x.Cross(y).Dot(z), 2e-3f);
        // x points from the left shoulder towards the right one.
        EXPECT_GT(x.Dot(c.rightShoulder - c.leftShoulder), 0.0f);
        const Vector3D<float> up = (c.leftShoulder + c.rightShoulder - c.leftHip - c.rightHip) / 2.0f;
        // y lies along the mid-hip to mid-shoulder direction within 1e-5, so the other axes are
        // fitted around it, even when the torso leans or twists.
        EXPECT_NEAR(1.0f, y.Dot(up) / up.Magnitude(), 1e-5f);
        const Vector3D<float> mean = (c.leftShoulder + c.rightShoulder + c.leftHip + c.rightHip) / 4.0f;
        // The origin is the plain mean of the four joints, checked exactly.
        EXPECT_EQ(mean, pose.torso.m_origin);
        EXPECT_EQ(mean.Round(), pose.torsoFP.m_origin);
        // The integer orientation holds each entry times 4096, rounded half up.
        EXPECT_EQ(static_cast<int>(std::floor(4096 * y.y + 0.5f)), pose.torsoFP.m_orientation(1, 1));
    }

    // Four equal points: every normalisation falls back to (1, 0, 0).
    Pose pose;
    pose.shoulder[L] = pose.shoulder[R] = pose.hip[L] = pose.hip[R] = Vector3D<float>(10, 20, 2000);
    pose.SetTorsoFromJoints(1);
    EXPECT_EQ(Vector3D<float>(10, 20, 2000), pose.torso.m_origin);
    for (int column = 0; column < 3; ++column) {
        // Each column is (1, 0, 0), so in this case the orientation is not a rotation.
        EXPECT_EQ(Vector3D<float>(1, 0, 0), pose.torso.m_orientation.GetColumn(column)) << column;
    }
}

TEST(PoseTest, ShouldersAndHipsFromARotatedTorso) {
    BodyParameters body;
    body.shoulderWidth = 400;
    body.hipWidth = 300;
    body.torsoHeight = 500;
    Pose pose;
    const Matrix3X3<float> rotation =
        Matrix3X3<float>::AxialRotation(Vector3D<float>(0, 0, 1), 0.5f) * RotationAboutY(-0.8f);
    pose.SetTorso(Frame3D<float>(Vector3D<float>(100, 1200, 2500), rotation), 1);
    // A dummy left hip, to show that it gets overwritten.
    pose.hip[L] = Vector3D<float>(9, 9, 9);
    pose.FillShoulderAndHipPositionsUsingTorsoFrame(body);
    // Limb flags stay false; only positions are set.
    EXPECT_FALSE(pose.armValid[L] || pose.legValid[R]);
    for (Side side : {L, R}) {
        SCOPED_TRACE(ToString(side));
        // hip is set equal to torsoHip on both sides.
        EXPECT_EQ(pose.torsoHip[side], pose.hip[side]);
        const float sign = side == L ? -1.0f : 1.0f;
        const Vector3D<float> shoulder = pose.torso.WorldToFrame(pose.shoulder[side]);
        const Vector3D<float> hip = pose.torso.WorldToFrame(pose.torsoHip[side]);
        // Half the shoulder width, 400 / 2, to each side, and half the torso height, 500 / 2,
        // above the origin.
        EXPECT_NEAR(sign * 200, shoulder.x, 1e-3f);
        EXPECT_NEAR(250, shoulder.y, 1e-3f);
        EXPECT_NEAR(0, shoulder.z, 1e-3f);
        // Hips at half of 300 to each side and 250 below the origin.
        EXPECT_NEAR(sign * 150, hip.x, 1e-3f);
        EXPECT_NEAR(-250, hip.y, 1e-3f);
        EXPECT_NEAR(0, hip.z, 1e-3f);
        // Only the float members are written.
        EXPECT_EQ(Vector3D<int>(), pose.shoulderFP[side]);
    }
    // The partial conversion rounds the shoulders and hips into their integer twins.
    pose.SetFPFromDouble_PartialPose();
    EXPECT_EQ(pose.torsoHip[R].Round(), pose.torsoHipFP[R]);
    EXPECT_EQ(pose.hip[L].Round(), pose.hipFP[L]);
    EXPECT_EQ(pose.shoulder[L].Round(), pose.shoulderFP[L]);
}

TEST(PoseTest, SegmentsOfTheValidLimbsOnly) {
    Pose pose;
    pose.armValid[L] = true;
    pose.shoulder[L] = Vector3D<float>(-200, 1400, 2000);
    // The 0.4 mm offset makes the upper length about 300.0003, within 1e-3 of 300, and rounds away
    // in the integer rows.
    pose.elbow[L] = Vector3D<float>(-200, 1100, 2000.4f);
    pose.hand[L] = Vector3D<float>(-200, 1100, 1750);
    pose.shoulder[R] = Vector3D<float>(200, 1400, 2000);
    pose.elbow[R] = Vector3D<float>(200, 1100, 2000);
    pose.hand[R] = Vector3D<float>(300, 1100, 2000);
    pose.ComputeAccelerationStructures();
    pose.SetFPFromDouble();
    const Segment3DAccel<float>& upper = pose.armSegments[L][Pose::UPPER_SEGMENT];
    const Segment3DAccel<float>& lower = pose.armSegments[L][Pose::LOWER_SEGMENT];
    EXPECT_EQ(pose.shoulder[L], upper.GetStart());
    EXPECT_EQ(pose.elbow[L], upper.GetEnd());
    EXPECT_NEAR(300.0f, upper.GetAccelLength(), 1e-3f);
    EXPECT_EQ(pose.elbow[L], lower.GetStart());
    EXPECT_EQ(pose.hand[L], lower.GetEnd());
    // From z 2000.4 down to 1750 with x and y equal: the lower arm points straight along -z.
    EXPECT_NEAR(-1.0f, lower.GetAccelUnitDirection().z, 1e-6f);
    const Segment3DAccelFP& lowerFP = pose.armSegmentsFP[L][Pose::LOWER_SEGMENT];
    // Start rounded from (-200, 1100, 2000.4).
    EXPECT_EQ(Vector3D<int>(-200, 1100, 2000), lowerFP.GetStart());
    EXPECT_EQ(Vector3D<int>(0, 0, -16384), lowerFP.GetAccelUnitDirection());
    // 2000 - 1750 after rounding.
    EXPECT_EQ(250, lowerFP.GetIntLength());
    for (int segment = 0; segment < 2; ++segment) {
        // The right arm has points but is invalid, and the legs are invalid, so all these stay
        // zero.
        for (const Segment3DAccel<float>* s : {&pose.armSegments[R][segment], &pose.legSegments[L][segment]}) {
            EXPECT_EQ(Vector3D<float>(), s->GetStart());
            EXPECT_EQ(Vector3D<float>(), s->GetEnd());
            EXPECT_EQ(0.0f, s->GetAccelLength());
        }
        EXPECT_EQ(Vector3D<int>(), pose.armSegmentsFP[R][segment].GetEnd());
    }

    // The integer form builds from the integer rows.
    pose.elbowFP[L] = Vector3D<int>(-200, 1000, 2000);
    pose.ComputeAccelerationStructures_FP();
    // 1400 - 1000 = 400 from the integer rows, where the float elbow would give 300.
    EXPECT_EQ(400, pose.armSegmentsFP[L][Pose::UPPER_SEGMENT].GetIntLength());
    EXPECT_EQ(Vector3D<int>(), pose.armSegmentsFP[R][Pose::UPPER_SEGMENT].GetEnd());
    // Invalid limbs stay empty on the integer path too.
    EXPECT_EQ(Vector3D<int>(), pose.legSegmentsFP[R][Pose::LOWER_SEGMENT].GetStart());
}

}  // namespace
