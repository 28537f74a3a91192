// Ground truth of the harness: the renderer's parts as BodyPart, the true
// joints against the true part labels, and the body dimensions against the
// true joints.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "SkeletonFrameSession.h"

namespace {

using namespace skeleton_test_kit;
namespace scene = vela::scene;

TEST(TruthTest, RendererPartsAsBodyParts) {
    const struct {
        uint8_t part;
        BodyPart expected;
    } cases[] = {
        {scene::kPartNone, Invalid},           {scene::kPartHead, Head},
        {scene::kPartNeck, Torso},             {scene::kPartTorso, Torso},
        {scene::kPartLeftUpperArm, LUArm},     {scene::kPartRightUpperArm, RUArm},
        {scene::kPartLeftLowerArm, LLArm},     {scene::kPartRightLowerArm, RLArm},
        {scene::kPartLeftHand, LLArm},         {scene::kPartRightHand, RLArm},
        {scene::kPartLeftUpperLeg, LULeg},     {scene::kPartRightUpperLeg, RULeg},
        {scene::kPartLeftLowerLeg, LLLeg},     {scene::kPartRightLowerLeg, RLLeg},
        {scene::kPartLeftFoot, LLLeg},         {scene::kPartRightFoot, RLLeg},
        {scene::kPartLabelCount, Invalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, ToBodyPart(c.part)) << scene::PartName(c.part);
    }
}

// Whether one of the 3 x 3 pixels around a joint's projection at the level
// holds one of the parts.
bool ProjectsInto(const FrameSession& session, Resolution level, const Vector3D<float>& joint,
                  std::initializer_list<BodyPart> parts) {
    const Vector3D<float> p = session.Level(level).converter->ProjectivePt(joint);
    const xn::SceneMetaData& map = session.TrueParts(level);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = static_cast<int>(p.x + 0.5f) + dx;
            const int y = static_cast<int>(p.y + 0.5f) + dy;
            if (x < 0 || y < 0 || x >= static_cast<int>(map.XRes()) || y >= static_cast<int>(map.YRes())) {
                continue;
            }
            for (BodyPart part : parts) {
                if (map(x, y) == part) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Every true joint of two people, one with the arms out and bent, projects
// into its own part of the true part map at the label level, on its own
// side: the head into the head, the torso centre into the torso, a hand
// into its lower arm, a knee into its upper or lower leg.
TEST(TruthTest, TrueJointsProjectIntoTheirOwnParts) {
    FrameSession session;
    SessionOptions options;
    options.labelLevel = QVGA;
    options.handFilterLevel = QVGA;
    ASSERT_TRUE(session.Open("camera resolution=320x240 elevation=1000\nframes count=3\nwall z=4500\n"
                             "person height=1750\n  at 0 pos=-600,2600 yaw=0\n"
                             "  pose 0 stand left_arm=70,20,0,60 right_arm=80,0,0,30 right_leg=10,30,0,40\n"
                             "person height=1600 body=plain\n  at 0 pos=800,3000 yaw=0\n  pose 0 tpose\n",
                             options))
        << session.Error();
    ASSERT_TRUE(session.Next());
    for (int person = 0; person < 2; ++person) {
        SCOPED_TRACE(person);
        const PoseJoints j = session.TrueJoints(person);
        EXPECT_TRUE(ProjectsInto(session, QVGA, j.head, {Head}));
        EXPECT_TRUE(ProjectsInto(session, QVGA, j.torso.m_origin, {Torso}));
        for (Side side : {L, R}) {
            SCOPED_TRACE(ToString(side));
            const BodyPart upperArm = static_cast<BodyPart>(LUArm + side);
            const BodyPart lowerArm = static_cast<BodyPart>(LLArm + side);
            const BodyPart upperLeg = static_cast<BodyPart>(LULeg + side);
            const BodyPart lowerLeg = static_cast<BodyPart>(LLLeg + side);
            EXPECT_TRUE(ProjectsInto(session, QVGA, j.At(kShoulderRow, side), {Torso, upperArm}));
            EXPECT_TRUE(ProjectsInto(session, QVGA, j.At(kElbowRow, side), {upperArm, lowerArm}));
            EXPECT_TRUE(ProjectsInto(session, QVGA, j.At(kHandRow, side), {lowerArm}));
            EXPECT_TRUE(ProjectsInto(session, QVGA, j.At(kHipRow, side), {Torso, upperLeg}));
            EXPECT_TRUE(ProjectsInto(session, QVGA, j.At(kKneeRow, side), {upperLeg, lowerLeg}));
            EXPECT_TRUE(ProjectsInto(session, QVGA, j.At(kFootRow, side), {lowerLeg}));
            EXPECT_EQ(j.At(kHipRow, side), j.At(kTorsoHipRow, side));
        }
    }
}

// The body parameters from the bone lengths are the distances between the
// true joints (the lower arm reaches the hand joint, not the wrist), and
// the keyed values the body parameters derive are set.
TEST(TruthTest, BodyParametersMeasureTheTrueSkeleton) {
    scene::UserTruth user;
    BodyParameters body;
    std::string error;
    ASSERT_TRUE(RenderFirstPerson("frames count=1\nperson height=1620 girth=1.1\n  at 0 pos=0,2500 yaw=30\n"
                                  "  pose 0 stand left_arm=40,30,0,50 right_leg=10,20,0,30\n",
                                  user, body, error))
        << error;
    const PoseJoints j = TrueJoints(user);
    const auto distance = [](const Vector3D<float>& a, const Vector3D<float>& b) { return (a - b).Magnitude(); };
    const struct {
        const char* name;
        float measured;
        float parameter;
    } cases[] = {
        {"shoulders", distance(j.At(kShoulderRow, L), j.At(kShoulderRow, R)), body.shoulderWidth},
        {"hips", distance(j.At(kHipRow, L), j.At(kHipRow, R)), body.hipWidth},
        {"upper arm", distance(j.At(kShoulderRow, L), j.At(kElbowRow, L)), body.upperArmLength},
        {"lower arm", distance(j.At(kElbowRow, L), j.At(kHandRow, L)), body.lowerArmLength},
        {"upper leg", distance(j.At(kHipRow, R), j.At(kKneeRow, R)), body.upperLegLength},
        {"lower leg", distance(j.At(kKneeRow, R), j.At(kFootRow, R)), body.lowerLegLength},
        {"torso", distance((j.At(kShoulderRow, L) + j.At(kShoulderRow, R)) * 0.5f,
                           (j.At(kHipRow, L) + j.At(kHipRow, R)) * 0.5f),
         body.torsoHeight},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.measured, c.parameter, 0.01f) << c.name;
    }
    EXPECT_FLOAT_EQ(1620.0f, body.height);
    EXPECT_GT(body.neckHeight, 50.0f);
    EXPECT_LT(body.neckHeight, 150.0f);
    EXPECT_FLOAT_EQ(0.2f * body.headHeight, body.minHeadRadius);
    EXPECT_FLOAT_EQ(body.upperArmRadius * body.upperArmRadius, body.limbRadiusSquared[0]);
    EXPECT_EQ(150, body.torsoModel.maxImplicitSurfaceGridCellCount.x);
}

}  // namespace
