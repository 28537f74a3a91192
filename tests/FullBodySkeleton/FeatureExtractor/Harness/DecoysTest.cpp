// Each decoy moves exactly the joints it names, by its parameter, and
// leaves every other joint, the head and the torso frame as they were.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PoseDecoys.h"
#include "SkeletonTruth.h"
#include "TruePose.h"

namespace {

using namespace skeleton_test_kit;
namespace scene = vela::scene;

// A true pose with bent elbows and knees, turned a little from the camera.
PoseJoints BentPose(BodyParameters& body) {
    scene::UserTruth user;
    std::string error;
    EXPECT_TRUE(RenderFirstPerson("frames count=1\nperson height=1750\n  at 0 pos=100,2600 yaw=20\n"
                                  "  pose 0 stand left_arm=40,30,0,70 right_arm=20,50,0,40 "
                                  "left_leg=5,40,0,60 right_leg=0,20,0,30\n",
                                  user, body, error))
        << error;
    return TrueJoints(user);
}

float Distance(const Vector3D<float>& a, const Vector3D<float>& b) { return (a - b).Magnitude(); }

// The distance of p from the line through a and b.
float FromLine(const Vector3D<float>& p, const Vector3D<float>& a, const Vector3D<float>& b) {
    const Vector3D<float> u = (b - a).Normalized();
    return (p - a).Cross(u).Magnitude();
}

// A joint of the pose: a row and side, or the head (row -1).
using JointId = std::pair<int, int>;
const JointId kHeadId(-1, 0);

TEST(DecoysTest, EachMovesWhatItNamesByItsParameter) {
    BodyParameters body;
    const PoseJoints pose = BentPose(body);
    const Vector3D<float> x = pose.torso.m_orientation.GetColumn(0);
    const auto rowsOf = [](std::initializer_list<int> rows) {
        std::set<JointId> ids;
        for (int row : rows) {
            ids.insert(JointId(row, L));
            ids.insert(JointId(row, R));
        }
        return ids;
    };
    struct Case {
        const char* name;
        PoseJoints decoy;
        std::set<JointId> moved;
        bool torsoMoved;
        std::function<void(const PoseJoints&)> check;
    };
    const Vector3D<float> shift(30, -20, 70);
    const std::vector<Case> cases = {
        {"hand across by 60", MoveAcrossLowerArm(pose, L, kHandRow, 60), {JointId(kHandRow, L)}, false,
         [&](const PoseJoints& d) {
             const Vector3D<float> move = d.At(kHandRow, L) - pose.At(kHandRow, L);
             const Vector3D<float> arm = pose.At(kHandRow, L) - pose.At(kElbowRow, L);
             EXPECT_NEAR(60.0f, move.Magnitude(), 1e-3f);
             EXPECT_NEAR(0.0f, move.Dot(arm), 1e-2f);
             EXPECT_NEAR(0.0f, move.z, 1e-3f);
             EXPECT_GT(move.Dot(arm.Cross(Vector3D<float>(0, 0, 1))), 0.0f);
         }},
        {"elbow across by -40", MoveAcrossLowerArm(pose, R, kElbowRow, -40), {JointId(kElbowRow, R)}, false,
         [&](const PoseJoints& d) {
             const Vector3D<float> move = d.At(kElbowRow, R) - pose.At(kElbowRow, R);
             EXPECT_NEAR(40.0f, move.Magnitude(), 1e-3f);
             const Vector3D<float> arm = pose.At(kHandRow, R) - pose.At(kElbowRow, R);
             EXPECT_NEAR(0.0f, move.Dot(arm), 1e-2f);
             EXPECT_LT(move.Dot(arm.Cross(Vector3D<float>(0, 0, 1))), 0.0f);
         }},
        {"arms swapped", SwapArms(pose), rowsOf({kElbowRow, kHandRow}), false,
         [&](const PoseJoints& d) {
             for (PoseRow row : {kElbowRow, kHandRow}) {
                 EXPECT_EQ(pose.At(row, R), d.At(row, L));
                 EXPECT_EQ(pose.At(row, L), d.At(row, R));
             }
         }},
        {"left knee the wrong way", KneeBentWrongWay(pose, L), {JointId(kFootRow, L)}, false,
         [&](const PoseJoints& d) {
             const Vector3D<float>& hip = pose.At(kHipRow, L);
             const Vector3D<float>& knee = pose.At(kKneeRow, L);
             // The same shin length and bend, on the other side of the
             // thigh's line, in the leg's plane.
             EXPECT_NEAR(Distance(knee, pose.At(kFootRow, L)), Distance(knee, d.At(kFootRow, L)), 1e-2f);
             EXPECT_NEAR(FromLine(pose.At(kFootRow, L), hip, knee), FromLine(d.At(kFootRow, L), hip, knee), 1e-2f);
             const Vector3D<float> normal = (knee - hip).Cross(pose.At(kFootRow, L) - knee).Normalized();
             EXPECT_NEAR(0.0f, (d.At(kFootRow, L) - knee).Dot(normal), 1e-2f);
             EXPECT_GT(Distance(pose.At(kFootRow, L), d.At(kFootRow, L)), 100.0f);
         }},
        {"left knee flipped", KneeFlipped(pose, L), {JointId(kKneeRow, L)}, false,
         [&](const PoseJoints& d) {
             const Vector3D<float>& hip = pose.At(kHipRow, L);
             const Vector3D<float>& foot = pose.At(kFootRow, L);
             const Vector3D<float>& knee = pose.At(kKneeRow, L);
             // Both bones keep their lengths and the bend its angle; the
             // two knees lie on either side of the hip-foot line, in the
             // leg's plane.
             EXPECT_NEAR(Distance(hip, knee), Distance(hip, d.At(kKneeRow, L)), 1e-2f);
             EXPECT_NEAR(Distance(knee, foot), Distance(d.At(kKneeRow, L), foot), 1e-2f);
             EXPECT_NEAR(KneeBend(pose, L), KneeBend(d, L), 0.05f);
             EXPECT_GT(KneeBend(pose, L), 30.0f);
             EXPECT_NEAR(0.0f, FromLine((knee + d.At(kKneeRow, L)) * 0.5f, hip, foot), 1e-2f);
             const Vector3D<float> normal = (knee - hip).Cross(foot - knee).Normalized();
             EXPECT_NEAR(0.0f, (d.At(kKneeRow, L) - hip).Dot(normal), 1e-2f);
             EXPECT_GT(Distance(knee, d.At(kKneeRow, L)), 100.0f);
         }},
        {"right thigh 30 degrees back", ThighRaisedBackwards(pose, R, 0.5235988f),
         {JointId(kKneeRow, R), JointId(kFootRow, R)}, false,
         [&](const PoseJoints& d) {
             const Vector3D<float>& hip = pose.At(kHipRow, R);
             for (PoseRow row : {kKneeRow, kFootRow}) {
                 const Vector3D<float> before = pose.At(row, R) - hip;
                 const Vector3D<float> after = d.At(row, R) - hip;
                 EXPECT_NEAR(before.Magnitude(), after.Magnitude(), 1e-2f);
                 // Turned about the torso's x axis: no change along it.
                 EXPECT_NEAR(before.Dot(x), after.Dot(x), 1e-2f);
             }
             const Vector3D<float> thigh0 = pose.At(kKneeRow, R) - hip;
             const Vector3D<float> thigh1 = d.At(kKneeRow, R) - hip;
             const Vector3D<float> p0 = thigh0 - x * thigh0.Dot(x);
             const Vector3D<float> p1 = thigh1 - x * thigh1.Dot(x);
             EXPECT_NEAR(0.5235988f, std::acos(p0.Dot(p1) / (p0.Magnitude() * p1.Magnitude())), 1e-3f);
             // Backwards: further from the camera along the torso's z.
             const Vector3D<float> z = pose.torso.m_orientation.GetColumn(2);
             EXPECT_GT(thigh1.Dot(z), thigh0.Dot(z) + 50.0f);
         }},
        {"torso shifted", TorsoShifted(pose, shift, body), rowsOf({kShoulderRow, kTorsoHipRow, kHipRow}), true,
         [&](const PoseJoints& d) {
             EXPECT_EQ(pose.torso.m_origin + shift, d.torso.m_origin);
             EXPECT_EQ(pose.torso.m_orientation, d.torso.m_orientation);
         }},
        {"torso turned 20 degrees", TorsoTurned(pose, 0.3490659f, body),
         rowsOf({kShoulderRow, kTorsoHipRow, kHipRow}), true,
         [&](const PoseJoints& d) {
             EXPECT_EQ(pose.torso.m_origin, d.torso.m_origin);
             const Matrix3X3<float>& a = pose.torso.m_orientation;
             const Matrix3X3<float>& b = d.torso.m_orientation;
             EXPECT_NEAR(1.0f, a.GetColumn(1).Dot(b.GetColumn(1)), 1e-6f);
             EXPECT_NEAR(std::cos(0.3490659f), a.GetColumn(0).Dot(b.GetColumn(0)), 1e-6f);
             // Right-handed about y: x turns toward -z.
             EXPECT_LT(b.GetColumn(0).Dot(a.GetColumn(2)), -0.3f);
         }},
        {"body shifted", BodyShifted(pose, shift),
         [&] {
             std::set<JointId> all = rowsOf({kShoulderRow, kElbowRow, kHandRow, kTorsoHipRow, kHipRow, kKneeRow,
                                             kFootRow});
             all.insert(kHeadId);
             return all;
         }(),
         true,
         [&](const PoseJoints& d) {
             EXPECT_EQ(pose.torso.m_origin + shift, d.torso.m_origin);
             EXPECT_EQ(pose.torso.m_orientation, d.torso.m_orientation);
             EXPECT_EQ(pose.head + shift, d.head);
             for (int row = 0; row < kPoseRows; ++row) {
                 for (Side side : {L, R}) {
                     EXPECT_EQ(pose.rows[row][side] + shift, d.rows[row][side]) << row;
                 }
             }
         }},
        {"head sideways by 80", HeadSideways(pose, 80), {kHeadId}, false,
         [&](const PoseJoints& d) {
             EXPECT_NEAR(80.0f, Distance(pose.head, d.head), 1e-3f);
             EXPECT_NEAR(80.0f, (d.head - pose.head).Dot(x), 1e-3f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(c.decoy);
        const std::set<JointId>& moved = c.moved;
        EXPECT_EQ(moved.count(kHeadId) != 0, !(pose.head == c.decoy.head));
        if (!c.torsoMoved) {
            EXPECT_EQ(pose.torso.m_origin, c.decoy.torso.m_origin);
            EXPECT_EQ(pose.torso.m_orientation, c.decoy.torso.m_orientation);
        }
        for (int row = 0; row < kPoseRows; ++row) {
            for (int side = L; side <= R; ++side) {
                const bool changed = !(pose.rows[row][side] == c.decoy.rows[row][side]);
                EXPECT_EQ(moved.count(JointId(row, side)) != 0, changed) << "row " << row << " side " << side;
            }
        }
    }
}

// The true pose's shoulders and hips agree with those the pose record
// places from the true torso frame and the body's dimensions (shoulder
// width, torso height, hip width), the left ones at negative x of the
// frame: the renderer's torso frame is the chest's, midway between neck and
// hips.
TEST(DecoysTest, TrueShouldersAndHipsAgreeWithThoseTheTorsoFramePlaces) {
    BodyParameters body;
    const PoseJoints pose = BentPose(body);
    Pose record = ToPose(pose);
    record.FillShoulderAndHipPositionsUsingTorsoFrame(body);
    const PoseJoints placed = FromPose(record);
    for (Side side : {L, R}) {
        const float sign = side == L ? -1.0f : 1.0f;
        const Vector3D<float> s = placed.torso.WorldToFrame(placed.At(kShoulderRow, side));
        EXPECT_NEAR(sign * 0.5f * body.shoulderWidth, s.x, 1e-2f);
        EXPECT_NEAR(0.5f * body.torsoHeight, s.y, 1e-2f);
        EXPECT_LT(Distance(pose.At(kShoulderRow, side), placed.At(kShoulderRow, side)), 1.0f);
        // The pelvis turns apart from the chest; standing, only slightly.
        EXPECT_LT(Distance(pose.At(kHipRow, side), placed.At(kHipRow, side)), 30.0f);
    }
}

}  // namespace
