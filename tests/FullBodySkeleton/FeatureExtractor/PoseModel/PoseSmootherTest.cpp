/*
 * Checks PoseSmoother, which takes each new Pose through Update and keeps a blended result in
 * smoothed, along with per-limb orientation records. Each test seeds the smoother with one Update,
 * then changes smoothingFactor or the input and checks the next result. Factor 0 takes the input,
 * factor 1 holds earlier valid parts and copies parts first seen, and a limb marked invalid is
 * carried with the smoothed torso. After ResetValidity the next input is copied in. Moved builds
 * inputs by one rigid motion so expected positions are known exactly, and
 * UpdateFilteredOrientation is also tested directly on matrices.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseSmoother.h"
#include "OutputPoseFixtures.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"

namespace {

using namespace output_pose_test;

// The person moved by a rigid motion: turned about the torso's origin, then
// shifted.
Pose Moved(const Pose& pose, const Matrix3X3<float>& turn, const Vector3D<float>& shift) {
    Pose moved = pose;
    const Vector3D<float> centre = pose.torso.m_origin;
    // A point at the torso origin lands on origin plus shift; any other point keeps its offset
    // from the origin, turned, so every joint keeps its coordinates in the torso's own frame.
    const auto carry = [&](const Vector3D<float>& p) { return turn * (p - centre) + centre + shift; };
    // The orientation is turned by the same matrix, which is what keeps the joints fixed in the
    // torso frame; the lost-arm test relies on that.
    moved.torso = Frame3D<float>(centre + shift, turn * pose.torso.m_orientation);
    moved.head = carry(pose.head);
    for (Side side : {L, R}) {
        for (int row = 0; row < Pose::ROW_COUNT; ++row) {
            // Covers every row up to ROW_COUNT on both sides, not only the six rows compared
            // below.
            moved.Joint(static_cast<Pose::Row>(row), side) = carry(pose.Joint(static_cast<Pose::Row>(row), side));
        }
    }
    return moved;
}

// Compares positions only; orientations are checked separately with their own tolerance, and
// validity flags and confidences are not compared.
void ExpectPointsNear(const Pose& expected, const Pose& actual, float tolerance) {
    ExpectNear(expected.torso.m_origin, actual.torso.m_origin, tolerance);
    ExpectNear(expected.head, actual.head, tolerance);
    for (Side side : {L, R}) {
        for (Pose::Row row : {Pose::SHOULDER_ROW, Pose::ELBOW_ROW, Pose::HAND_ROW, Pose::HIP_ROW, Pose::KNEE_ROW,
                              Pose::FOOT_ROW}) {
            SCOPED_TRACE(row);
            ExpectNear(expected.Joint(row, side), actual.Joint(row, side), tolerance);
        }
    }
}

TEST(PoseSmootherTest, FactorZeroTakesTheInput) {
    const Pose first = PersonPose();
    const Pose second = Moved(first, RotationAbout(Vector3D<float>(0, 1, 0), 0.8f), Vector3D<float>(150, -20, 90));
    PoseSmoother smoother;
    // Seeded before the factor is changed, so the second Update is the one that meets factor 0.
    smoother.Update(Updated(first), SensorTime());
    smoother.smoothingFactor = 0;
    smoother.Update(Updated(second), SensorTime());
    // Factor 0 means the 0.8-radian turn and the shift are taken in full, up to rounding.
    ExpectPointsNear(second, smoother.smoothed.pose, 1e-3f);
    ExpectNear(second.torso.m_orientation, smoother.smoothed.pose.torso.m_orientation, 1e-5f);
}

TEST(PoseSmootherTest, FactorOneFreezesWhatWasValidAndCopiesWhatIsNew) {
    Pose first = PersonPose();
    // Head and left leg start invalid, so they have no earlier value to hold.
    first.headValid = false;
    first.legValid[L] = false;
    const Pose second = Moved(PersonPose(), RotationAbout(Vector3D<float>(0, 1, 0), 0.5f), Vector3D<float>(80, 0, 0));
    PoseSmoother smoother;
    smoother.smoothingFactor = 1;
    smoother.Update(Updated(first), SensorTime());
    smoother.Update(Updated(second), SensorTime());
    const Pose& kept = smoother.smoothed.pose;
    // Tolerance 0: with factor 1 the origin does not move at all, although the second pose was
    // shifted by 80 along x.
    ExpectNear(first.torso.m_origin, kept.torso.m_origin, 0);
    ExpectNear(first.torso.m_orientation, kept.torso.m_orientation, 1e-6f);
    // Parts valid in both inputs keep the first values exactly.
    EXPECT_EQ(first.hand[R], kept.hand[R]);
    EXPECT_EQ(first.foot[R], kept.foot[R]);
    // First seen now: copied.
    EXPECT_TRUE(kept.headValid && kept.legValid[L]);
    EXPECT_EQ(second.head, kept.head);
    EXPECT_EQ(second.knee[L], kept.knee[L]);
    EXPECT_EQ(second.foot[L], kept.foot[L]);
}

TEST(PoseSmootherTest, HalfFactorTurnsHalfTheRelativeRotation) {
    const Matrix3X3<float> start = RotationAbout(Vector3D<float>(0.2f, 1, 0.1f), 0.4f);
    for (const Vector3D<float>& axis : {Vector3D<float>(1, 0, 0), Vector3D<float>(0, 1, 0),
                                        Vector3D<float>(0, 0, 1), Vector3D<float>(1, 1, -1)}) {
        // Labels each axis by a number, for example (0, 1, 0) gives 10 and (1, 1, -1) gives -89.
        SCOPED_TRACE(axis.x + 10 * axis.y + 100 * axis.z);
        Matrix3X3<float> kept = start;
        // The target is start turned a further 90 degrees about the axis within start's own frame;
        // half of that is 45 degrees, so the result is start turned by pi/4, not half of the
        // absolute rotation.
        PoseSmoother::UpdateFilteredOrientation(start * RotationAbout(axis, kPi / 2), kept, 0.5f);
        ExpectNear(start * RotationAbout(axis, kPi / 4), kept, 1e-5f);
    }
}

TEST(PoseSmootherTest, IdenticalInputChangesNothing) {
    // Exactly for an upright torso facing the camera; within the rounding of
    // the rotation filter for turned ones.
    for (float angle : {0.0f, 0.3f, 2.0f}) {
        SCOPED_TRACE(angle);
        const Pose pose = PersonPose(angle);
        PoseSmoother smoother;
        smoother.Update(Updated(pose), SensorTime());
        // A copy of the seeded state, taken before the same pose is fed again.
        PoseWithOrientations before = smoother.smoothed;
        smoother.Update(Updated(pose), SensorTime());
        // The filter's arc cosine near 1 magnifies the rounding of the
        // processor's square-root estimate, which differs between processors.
        const float tolerance = angle == 0 ? 0.0f : 1e-4f;
        // Angle 0 demands bit-for-bit equality; the turned poses allow for the filter's rounding.
        ExpectPointsNear(before.pose, smoother.smoothed.pose, angle == 0 ? 0.0f : 1e-3f);
        ExpectNear(before.pose.torso.m_orientation, smoother.smoothed.pose.torso.m_orientation, tolerance);
        for (Side side : {L, R}) {
            ExpectNear(before.armRecords[side].hinge, smoother.smoothed.armRecords[side].hinge, tolerance);
            ExpectNear(before.legRecords[side].hinge, smoother.smoothed.legRecords[side].hinge, tolerance);
        }
    }
}

TEST(PoseSmootherTest, LostArmFollowsTheSmoothedTorsoRigidly) {
    const Pose first = PersonPose();
    PoseSmoother smoother;
    smoother.Update(Updated(first), SensorTime());
    // State after the single seeding Update, the reference for where the right arm sat relative to
    // the torso.
    const Pose kept = smoother.smoothed.pose;
    const LimbOrientationInfo record = smoother.smoothed.armRecords[R];
    const struct {
        const char* name;
        Matrix3X3<float> turn;
        Vector3D<float> shift;
    } cases[] = {
        {"torso still", Matrix3X3<float>::Identity(), Vector3D<float>()},
        {"torso turned and moved", RotationAbout(Vector3D<float>(0, 1, 0), 0.6f), Vector3D<float>(200, 10, -50)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case works on its own copy, so both start from the same seeded state.
        PoseSmoother carried = smoother;
        Pose lost = Moved(first, test.turn, test.shift);
        lost.armValid[R] = false;
        // A far-off hand on an invalid arm; the frame checks below fail if this value reaches the
        // smoothed pose.
        lost.hand[R] = Vector3D<float>(9999, 9999, 9999);
        lost.confidence[Pose::ElbowConfidence(R)] = 0;
        lost.confidence[Pose::HandConfidence(R)] = 0;
        carried.Update(Updated(lost), SensorTime());
        const Pose& now = carried.smoothed.pose;
        // The output marks the arm valid, since it is carried rather than dropped.
        EXPECT_TRUE(now.armValid[R]);
        // Where the arm was in the smoothed torso's frame, it still is.
        for (Pose::Row row : {Pose::SHOULDER_ROW, Pose::ELBOW_ROW, Pose::HAND_ROW}) {
            // Compared in each smoothed torso's frame, so it holds whether or not the torso moved.
            ExpectNear(kept.torso.WorldToFrame(kept.Joint(row, R)), now.torso.WorldToFrame(now.Joint(row, R)),
                       0.05f);
        }
        // Only with the torso still are world positions and the hinge expected to stay put; when
        // the torso turns and moves, its smoothed frame changes and carries the arm with it.
        if (test.shift == Vector3D<float>()) {
            for (Pose::Row row : {Pose::SHOULDER_ROW, Pose::ELBOW_ROW, Pose::HAND_ROW}) {
                ExpectNear(kept.Joint(row, R), now.Joint(row, R), 1e-3f);
            }
            ExpectNear(record.hinge, carried.smoothed.armRecords[R].hinge, 1e-5f);
        }
        // The input's confidences, as they came.
        EXPECT_EQ(0, now.confidence[Pose::HandConfidence(R)]);
        // The untouched left hand keeps its input confidence of 1.
        EXPECT_EQ(1, now.confidence[Pose::HandConfidence(L)]);
    }
}

TEST(PoseSmootherTest, AStraightenedLimbKeepsItsHingeTurnedWithTheTorso) {
    // Bent first, then straight: the hinge comes from the previous record,
    // turned with the torso, not from the fallback axis.
    const Pose first = PersonPose();
    PoseSmoother smoother;
    // Factor 0, so the straightened input is taken as given and only the hinge handling is under
    // test.
    smoother.smoothingFactor = 0;
    smoother.Update(Updated(first), SensorTime());
    const Vector3D<float> hinge = smoother.smoothed.armRecords[L].hinge;
    Pose straight = first;
    // Mirrors the shoulder through the elbow, so shoulder, elbow and hand lie on one line and the
    // arm has no bend to define a hinge.
    straight.hand[L] = straight.elbow[L] + (straight.elbow[L] - straight.shoulder[L]);
    smoother.Update(Updated(straight), SensorTime());
    EXPECT_TRUE(smoother.smoothed.armRecords[L].nearlyStraight);
    // The torso did not turn, so turning the old hinge with it leaves it unchanged.
    ExpectNear(hinge, smoother.smoothed.armRecords[L].hinge, 1e-5f);
    // Never seen bent: the hinge from the torso's backward axis.
    PoseSmoother fresh;
    fresh.Update(Updated(straight), SensorTime());
    const LimbOrientationInfo& record = fresh.smoothed.armRecords[L];
    // Expected hinge: upperDirection crossed with the torso's backward axis, the orientation
    // applied to (0, 0, -1).
    ExpectNear(record.upperDirection.Cross(straight.torso.m_orientation * Vector3D<float>(0, 0, -1)), record.hinge,
               1e-6f);
}

TEST(PoseSmootherTest, ResetClearsExactlyTheSixFlags) {
    PoseSmoother smoother;
    smoother.smoothingFactor = 0.3f;
    smoother.Update(Updated(PersonPose()), SensorTime());
    // Serialises the smoothed output, flags first, so the bytes before and after the reset can be
    // compared.
    const std::string before = SaveOutput(smoother.smoothed);
    smoother.ResetValidity();
    const std::string after = SaveOutput(smoother.smoothed);
    ASSERT_EQ(before.size(), after.size());
    // The snapshot's first six bytes are the flags.
    EXPECT_EQ(std::string(6, '\0'), after.substr(0, 6));
    // Before the reset all six flags are set, one byte each.
    EXPECT_EQ(std::string(6, '\1'), before.substr(0, 6));
    // Every byte after the flags is unchanged: positions, orientations and records stay.
    EXPECT_EQ(before.substr(6), after.substr(6));
    EXPECT_EQ(0.3f, smoother.smoothingFactor);
    // The next input is copied in, not blended.
    const Pose moved = Moved(PersonPose(), Matrix3X3<float>::Identity(), Vector3D<float>(500, 0, 0));
    smoother.Update(Updated(moved), SensorTime());
    // Tolerance 0 with factor 0.3: a 500 mm shift shows up in full, so nothing was blended with
    // the old state.
    ExpectPointsNear(moved, smoother.smoothed.pose, 0);
}

}  // namespace
