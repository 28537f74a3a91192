/*
 * Exercises FixedSkeleton, a tree of joints rooted at the torso, where each joint's position
 * follows from its parent's frame and its own offset. Tests build a skeleton from BodyParameters
 * and place it with Reinitialize in style 0 (arms out sideways) or style 1 (arms hanging), or
 * measure offsets from a pose with ReinitializeJointOffsets. They then set orientations and call
 * UpdateJointPositions to push positions down the tree. Other checks cover the segment and
 * position queries, the T and relaxed reference skeletons, spherical interpolation of rotations
 * and frames, rotation fusion, axis alignment, and the joint angle getters and setters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/FixedSkeleton.h"
#include "OutputPoseFixtures.h"

namespace {

using namespace output_pose_test;

// Distinct lengths, so that a length taken for another shows.
BodyParameters SkeletonBody() {
    // After Reinitialize the torso sits at the calibration torso origin set below, (120, 900,
    // 2600).
    BodyParameters body;
    body.shoulderWidth = 380;
    body.hipWidth = 260;
    body.torsoHeight = 520;
    body.neckHeight = 90;
    body.headHeight = 230;
    body.upperArmLength = 300;
    body.lowerArmLength = 270;
    body.upperLegLength = 440;
    body.lowerLegLength = 410;
    body.calibrationInfo.torsoFrame.m_origin = Vector3D<float>(120, 900, 2600);
    return body;
}

// Listed in enum order. FreshSkeletonIsDegenerateWithItsTree indexes its name and kind tables by
// the joint's value, so this list and those tables must keep the same order.
const JOINTS kAllJoints[] = {JOINT_TORSO,   JOINT_NECK,       JOINT_HEAD,       JOINT_L_SHOULDER, JOINT_L_ELBOW,
                             JOINT_L_HAND,  JOINT_L_HIP,      JOINT_L_KNEE,     JOINT_L_ANKLE,    JOINT_R_SHOULDER,
                             JOINT_R_ELBOW, JOINT_R_HAND,     JOINT_R_HIP,      JOINT_R_KNEE,     JOINT_R_ANKLE};

// Draws an axis with coordinates in [-1, 1) and an angle below 3.1 radians either way; the fixed
// seeds the tests pass make each sequence repeatable.
Matrix3X3<float> RandomRotation(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-1, 1);
    const Vector3D<float> axis(unit(random), unit(random), unit(random) + 0.01f);
    return RotationAbout(axis, 3.1f * unit(random));
}

// This is the rule UpdateJointPositions keeps: each joint's origin is its parent's origin plus the
// parent's orientation applied to the joint's offset. The torso has no parent and is skipped.
void ExpectPositionsPropagated(const FixedSkeleton& skeleton, float tolerance) {
    for (JOINTS j : kAllJoints) {
        const Joint& joint = skeleton.GetJoint(j);
        if (joint.parent == nullptr) {
            continue;
        }
        SCOPED_TRACE(joint.name);
        ExpectNear(joint.parent->frame.m_origin + joint.parent->frame.m_orientation * joint.offset, joint.frame.m_origin,
                   tolerance);
    }
}

TEST(FixedSkeletonTest, FreshSkeletonIsDegenerateWithItsTree) {
    const BodyParameters body = SkeletonBody();
    const FixedSkeleton skeleton(body);
    const char* const names[] = {"Torso",   "Neck",    "Head",       "L_Shoulder", "L_Elbow",
                                 "L_Hand",  "L_Hip",   "L_Knee",     "L_Ankle",    "R_Shoulder",
                                 "R_Elbow", "R_Hand",  "R_Hip",      "R_Knee",     "R_Ankle"};
    // Kind 0 marks only the torso and kind 2 only the head and both hands; every other joint has
    // kind 1.
    const int kinds[] = {0, 1, 2, 1, 1, 2, 1, 1, 1, 1, 1, 2, 1, 1, 1};
    for (JOINTS j : kAllJoints) {
        const Joint& joint = skeleton.GetJoint(j);
        EXPECT_EQ(names[j], joint.name);
        EXPECT_EQ(kinds[j], joint.kind);
        EXPECT_EQ(Vector3D<float>(), joint.frame.m_origin);
        EXPECT_EQ(Vector3D<float>(), joint.offset);
        ExpectNear(Matrix3X3<float>::Identity(), joint.frame.m_orientation, 0);
        EXPECT_EQ(0, joint.confidence);
        EXPECT_FALSE(joint.blending);
        EXPECT_EQ(0, joint.blendFrames);
    }
    // The torso's children in their order; each limb a chain.
    const Joint& torso = skeleton.GetJoint(JOINT_TORSO);
    ASSERT_EQ(5, torso.children.Size());
    const JOINTS torsoChildren[] = {JOINT_NECK, JOINT_L_SHOULDER, JOINT_R_SHOULDER, JOINT_L_HIP, JOINT_R_HIP};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(&skeleton.GetJoint(torsoChildren[i]), torso.children[i]);
        EXPECT_EQ(&torso, torso.children[i]->parent);
    }
    EXPECT_EQ(nullptr, torso.parent);
    // Each end joint is a leaf and the only child of its parent, so every limb is a single chain
    // off the torso.
    for (JOINTS end : {JOINT_HEAD, JOINT_L_HAND, JOINT_R_HAND, JOINT_L_ANKLE, JOINT_R_ANKLE}) {
        EXPECT_EQ(0, skeleton.GetJoint(end).children.Size());
        const Joint& parent = *skeleton.GetJoint(end).parent;
        ASSERT_EQ(1, parent.children.Size());
        EXPECT_EQ(&skeleton.GetJoint(end), parent.children[0]);
    }
    // Starts at -1 so the query is seen writing 0, the fresh hand's confidence.
    float confidence = -1;
    EXPECT_EQ(Vector3D<float>(), skeleton.GetHandPosition(L, confidence));
    EXPECT_EQ(0, confidence);
}

TEST(FixedSkeletonTest, ReinitializePlacesTheStylesReferencePose) {
    const BodyParameters body = SkeletonBody();
    const Vector3D<float> o = body.calibrationInfo.torsoFrame.m_origin;
    // With SkeletonBody, arm = 300 + 270 = 570, half = 190 and top = 260. In style 0 the left hand
    // is o + (-760, 260, 0) = (-640, 1160, 2600); in style 1 it is o + (-190, -310, 0).
    const float arm = body.upperArmLength + body.lowerArmLength;
    const float half = body.shoulderWidth / 2;
    const float top = body.torsoHeight / 2;
    const struct {
        const char* name;
        std::vector<int> styles;  // applied in order to a fresh skeleton
        Vector3D<float> leftHand;
        Vector3D<float> rightHand;
    } cases[] = {
        {"sideways", {0}, o + Vector3D<float>(-half - arm, top, 0), o + Vector3D<float>(half + arm, top, 0)},
        {"hanging", {1}, o + Vector3D<float>(-half, top - arm, 0), o + Vector3D<float>(half, top - arm, 0)},
        // Every calibration event reinitialises the relaxed skeleton: the
        // arms must keep hanging, not turn a further quarter each time.
        {"hanging twice", {1, 1}, o + Vector3D<float>(-half, top - arm, 0), o + Vector3D<float>(half, top - arm, 0)},
        {"hanging three times", {1, 1, 1}, o + Vector3D<float>(-half, top - arm, 0),
         o + Vector3D<float>(half, top - arm, 0)},
        {"hanging then sideways", {1, 0}, o + Vector3D<float>(-half - arm, top, 0),
         o + Vector3D<float>(half + arm, top, 0)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FixedSkeleton skeleton(body);
        // Confidence is set before Reinitialize, and the 0.4 check below shows that Reinitialize
        // keeps it.
        skeleton.SetConfidence(0.4f);
        for (int style : test.styles) {
            skeleton.Reinitialize(style);
        }
        float confidence = 0;
        ExpectNear(test.leftHand, skeleton.GetHandPosition(L, confidence), 1e-3f);
        ExpectNear(test.rightHand, skeleton.GetHandPosition(R, confidence), 1e-3f);
        EXPECT_EQ(0.4f, confidence);
        ExpectNear(o, skeleton.GetTorsoCenter(confidence), 0);
        // In both styles the head sits 260 + 115 + 90 = 465 mm above the torso origin, and the
        // right foot sits 130 mm out and 260 + 440 + 410 = 1110 mm below it.
        ExpectNear(o + Vector3D<float>(0, top + body.headHeight / 2 + body.neckHeight, 0),
                   skeleton.GetHeadPosition(confidence), 1e-3f);
        ExpectNear(o + Vector3D<float>(body.hipWidth / 2, -top - body.upperLegLength - body.lowerLegLength, 0),
                   skeleton.GetFootPosition(R, confidence), 1e-3f);
        ExpectPositionsPropagated(skeleton, 1e-3f);
    }
    // Any other style sets the offsets only.
    FixedSkeleton other(body);
    // Style 7 still writes offsets (the left hand's is the lower arm along -x) but leaves the left
    // hand's frame at the origin.
    other.setOffsetsStyle(7);
    EXPECT_EQ(Vector3D<float>(-body.lowerArmLength, 0, 0), other.GetJoint(JOINT_L_HAND).offset);
    EXPECT_EQ(Vector3D<float>(), other.GetJoint(JOINT_L_HAND).frame.m_origin);
}

TEST(FixedSkeletonTest, OffsetsMeasuredFromAPoseFallBackPerLimb) {
    const BodyParameters body = SkeletonBody();
    Pose pose = PersonPose();
    const struct {
        const char* name;
        int confidenceIndex;  // set to 0; -1 none
        bool leftArmFromBody;
        bool leftLegFromBody;
    } cases[] = {
        {"all measured", -1, false, false},
        {"left elbow unsure", Pose::ElbowConfidence(L), true, false},
        {"left hand unsure", Pose::HandConfidence(L), true, false},
        {"left foot unsure", Pose::FootConfidence(L), false, true},
    };
    const auto distance = [](const Vector3D<float>& a, const Vector3D<float>& b) {
        return std::sqrt((a - b).MagnitudeSquared());
    };
    // The spine runs from the midpoint of the shoulders to the torso origin and gives the height
    // of both the shoulder and the hip offsets.
    const Vector3D<float> neck = (pose.shoulder[L] + pose.shoulder[R]) / 2.0f;
    const float spine = distance(neck, pose.torso.m_origin);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PoseWithOrientations output = Updated(pose);
        // Zeroing one confidence makes that limb fall back to the body lengths. An unsure elbow or
        // hand switches both left arm offsets; an unsure foot switches the left lower leg.
        if (test.confidenceIndex >= 0) {
            output.pose.confidence[test.confidenceIndex] = 0;
        }
        FixedSkeleton skeleton(body);
        skeleton.Reinitialize(0);
        const Vector3D<float> handBefore = skeleton.GetJoint(JOINT_L_HAND).frame.m_origin;
        skeleton.ReinitializeJointOffsets(output);
        // Nothing moves until the positions are propagated.
        EXPECT_EQ(handBefore, skeleton.GetJoint(JOINT_L_HAND).frame.m_origin);
        const float upperArm = test.leftArmFromBody ? body.upperArmLength : distance(pose.elbow[L], pose.shoulder[L]);
        const float lowerArm = test.leftArmFromBody ? body.lowerArmLength : distance(pose.hand[L], pose.elbow[L]);
        const float lowerLeg = test.leftLegFromBody ? body.lowerLegLength : distance(pose.foot[L], pose.knee[L]);
        // Offsets are in the parent's frame: arm bones lie along x (negative on the left) and leg
        // bones along -y.
        ExpectNear(Vector3D<float>(-upperArm, 0, 0), skeleton.GetJoint(JOINT_L_ELBOW).offset, 1e-3f);
        ExpectNear(Vector3D<float>(-lowerArm, 0, 0), skeleton.GetJoint(JOINT_L_HAND).offset, 1e-3f);
        ExpectNear(Vector3D<float>(0, -lowerLeg, 0), skeleton.GetJoint(JOINT_L_ANKLE).offset, 1e-3f);
        // The other side and the spans are measured whatever the one side's
        // confidences.
        ExpectNear(Vector3D<float>(distance(pose.elbow[R], pose.shoulder[R]), 0, 0),
                   skeleton.GetJoint(JOINT_R_ELBOW).offset, 1e-3f);
        ExpectNear(Vector3D<float>(0, -distance(pose.foot[R], pose.knee[R]), 0), skeleton.GetJoint(JOINT_R_ANKLE).offset,
                   1e-3f);
        ExpectNear(Vector3D<float>(-distance(pose.shoulder[L], pose.shoulder[R]) / 2, spine, 0),
                   skeleton.GetJoint(JOINT_L_SHOULDER).offset, 1e-3f);
        ExpectNear(Vector3D<float>(distance(pose.hip[L], pose.hip[R]) / 2, -spine, 0),
                   skeleton.GetJoint(JOINT_R_HIP).offset, 1e-3f);
        ExpectNear(Vector3D<float>(0, spine, 0), skeleton.GetJoint(JOINT_NECK).offset, 1e-3f);
        ExpectNear(Vector3D<float>(0, distance(pose.head, neck), 0), skeleton.GetJoint(JOINT_HEAD).offset, 1e-3f);
    }
}

TEST(FixedSkeletonTest, QueriesAnswerProximalOrientationWithDistalConfidence) {
    const BodyParameters body = SkeletonBody();
    FixedSkeleton skeleton(body);
    skeleton.Reinitialize(0);
    std::mt19937 random(7);
    for (JOINTS j : kAllJoints) {
        // A confidence of 0.01 × (j + 1) differs for each joint, so a query that returns another
        // joint's confidence fails.
        skeleton.SetJointOrientation(j, RandomRotation(random), 0.01f * static_cast<float>(j + 1));
    }
    skeleton.UpdateJointPositions();
    struct Case {
        const char* name;
        Matrix3X3<float> answer;
        float confidence;
        JOINTS proximal;
        JOINTS distal;
    };
    std::vector<Case> cases;
    float c = 0;
    // Braced lists evaluate left to right, so each row's c is read after the call earlier in the
    // same row has written it.
    cases.push_back({"head", skeleton.GetHeadOrientation(c), c, JOINT_HEAD, JOINT_HEAD});
    cases.push_back({"neck", skeleton.GetNeckOrientation(c), c, JOINT_NECK, JOINT_NECK});
    cases.push_back({"torso", skeleton.GetTorsoOrientation(c), c, JOINT_TORSO, JOINT_TORSO});
    for (Side side : {L, R}) {
        cases.push_back({"upper arm", skeleton.GetUpperArmOrientation(side, c), c, SideJoint(JOINT_L_SHOULDER, side),
                         SideJoint(JOINT_L_ELBOW, side)});
        cases.push_back({"lower arm", skeleton.GetLowerArmOrientation(side, c), c, SideJoint(JOINT_L_ELBOW, side),
                         SideJoint(JOINT_L_HAND, side)});
        cases.push_back({"upper leg", skeleton.GetUpperLegOrientation(side, c), c, SideJoint(JOINT_L_HIP, side),
                         SideJoint(JOINT_L_KNEE, side)});
        cases.push_back({"lower leg", skeleton.GetLowerLegOrientation(side, c), c, SideJoint(JOINT_L_KNEE, side),
                         SideJoint(JOINT_L_ANKLE, side)});
    }
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " " + skeleton.GetJoint(test.proximal).name);
        // A segment's orientation is its proximal joint's frame, matched with tolerance 0, and its
        // confidence is the distal joint's. Head, neck and torso are both ends of their own
        // segment.
        ExpectNear(skeleton.GetJoint(test.proximal).frame.m_orientation, test.answer, 0);
        EXPECT_EQ(skeleton.GetJoint(test.distal).confidence, test.confidence);
    }
    const struct {
        Vector3D<float> answer;
        float confidence;
        JOINTS joint;
    } positions[] = {
        {skeleton.GetHeadPosition(c), c, JOINT_HEAD},         {skeleton.GetNeckPosition(c), c, JOINT_NECK},
        {skeleton.GetTorsoCenter(c), c, JOINT_TORSO},         {skeleton.GetShoulderPosition(R, c), c, JOINT_R_SHOULDER},
        {skeleton.GetElbowPosition(L, c), c, JOINT_L_ELBOW},  {skeleton.GetHandPosition(R, c), c, JOINT_R_HAND},
        {skeleton.GetHipPosition(L, c), c, JOINT_L_HIP},      {skeleton.GetKneePosition(R, c), c, JOINT_R_KNEE},
        {skeleton.GetFootPosition(L, c), c, JOINT_L_ANKLE},
    };
    // Position queries return the named joint's own origin and confidence; GetFootPosition answers
    // with the ankle.
    for (const auto& test : positions) {
        SCOPED_TRACE(skeleton.GetJoint(test.joint).name);
        EXPECT_EQ(skeleton.GetJoint(test.joint).frame.m_origin, test.answer);
        EXPECT_EQ(skeleton.GetJoint(test.joint).confidence, test.confidence);
    }
    // The quaternion form does nothing.
    const Matrix3X3<float> before = skeleton.GetJoint(JOINT_R_ELBOW).frame.m_orientation;
    // Both the random orientation and the confidence set earlier for this joint stay as they were.
    skeleton.SetJointOrientation(JOINT_R_ELBOW, 0.5f, 0.5f, 0.5f, 0.5f);
    ExpectNear(before, skeleton.GetJoint(JOINT_R_ELBOW).frame.m_orientation, 0);
    EXPECT_EQ(0.01f * (JOINT_R_ELBOW + 1), skeleton.GetJoint(JOINT_R_ELBOW).confidence);
}

TEST(FixedSkeletonTest, PropagationKeepsEveryJointOnItsParent) {
    const BodyParameters body = SkeletonBody();
    FixedSkeleton skeleton(body);
    skeleton.Reinitialize(1);
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // The root moves 100 mm along x each round and every joint gets a new random rotation, so
        // the check covers many placements, not only the reference pose.
        skeleton.SetRootPosition(Vector3D<float>(100.0f * round, 900, 2500));
        for (JOINTS j : kAllJoints) {
            skeleton.SetJointOrientation(j, RandomRotation(random), 1);
        }
        skeleton.UpdateJointPositions();
        ExpectPositionsPropagated(skeleton, 2e-3f);
        // Bone lengths never change.
        float c = 0;
        // While rotations change each round, the hand stays within 0.01 mm of 270 mm from the
        // elbow, the left lower-arm length.
        EXPECT_NEAR(body.lowerArmLength,
                    std::sqrt((skeleton.GetHandPosition(L, c) - skeleton.GetElbowPosition(L, c)).MagnitudeSquared()),
                    1e-2f);
    }
}

// GetTSkeleton and GetRelaxedSkeleton return new skeletons in styles 0 and 1. Their torso takes
// the given frame, while every other joint keeps the position of a fresh skeleton reinitialised in
// that style.
TEST(FixedSkeletonTest, NewReferenceSkeletonsMoveOnlyTheirTorso) {
    const BodyParameters body = SkeletonBody();
    const FixedSkeleton owner(body);
    const Frame3D<float> frame(Vector3D<float>(-300, 1000, 3000), RotationAbout(Vector3D<float>(0, 1, 0), 0.7f));
    const struct {
        const char* name;
        std::unique_ptr<FixedSkeleton> made;
        int style;
    } cases[] = {
        {"T frame", owner.GetTSkeleton(frame), 0},
        {"relaxed frame", owner.GetRelaxedSkeleton(frame), 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FixedSkeleton reference(body);
        reference.Reinitialize(test.style);
        const FixedSkeleton& made = *test.made;
        ExpectNear(frame.m_origin, made.GetJoint(JOINT_TORSO).frame.m_origin, 0);
        ExpectNear(frame.m_orientation, made.GetJoint(JOINT_TORSO).frame.m_orientation, 0);
        for (JOINTS j : kAllJoints) {
            if (j != JOINT_TORSO) {
                EXPECT_EQ(reference.GetJoint(j).frame.m_origin, made.GetJoint(j).frame.m_origin) << j;
            }
        }
    }
    // The position-only overload sets just the torso origin; GetTSkeleton with no argument places
    // the torso at the calibration torso origin.
    const std::unique_ptr<FixedSkeleton> placed = owner.GetRelaxedSkeleton(Vector3D<float>(1, 2, 3));
    EXPECT_EQ(Vector3D<float>(1, 2, 3), placed->GetJoint(JOINT_TORSO).frame.m_origin);
    EXPECT_EQ(body.calibrationInfo.torsoFrame.m_origin, owner.GetTSkeleton()->GetJoint(JOINT_TORSO).frame.m_origin);
}

TEST(FixedSkeletonTest, SphericalInterpolation) {
    const Matrix3X3<float> a = RotationAbout(Vector3D<float>(1, 2, -1), 0.9f);
    const Vector3D<float> axis(0.3f, -1, 0.5f);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        SCOPED_TRACE(t);
        // Interpolating a rotation with itself returns it for any t.
        ExpectNear(a, SphericalLinearInterpolation(a, a, t), 1e-6f);
    }
    const struct {
        float turnDegrees;
        float t;
        float expectedDegrees;
    } cases[] = {
        {90, 0, 0}, {90, 1, 90}, {90, 0.5f, 45}, {60, 0.25f, 15}, {240, 0.5f, -60}, {300, 0.5f, -30},
    };
    // Each case turns b from a about one axis and expects a turned by the listed angle. A 240°
    // turn halves to -60° and a 300° turn to -30°, so interpolation goes the shorter way round
    // (-120° and -60°).
    for (const auto& test : cases) {
        SCOPED_TRACE(test.turnDegrees * 1000 + test.t);
        const Matrix3X3<float> b = a * RotationAbout(axis, test.turnDegrees * kPi / 180);
        ExpectNear(a * RotationAbout(axis, test.expectedDegrees * kPi / 180), SphericalLinearInterpolation(a, b, test.t),
                   1e-5f);
    }
    const Frame3D<float> from(Vector3D<float>(0, 0, 1000), a);
    const Frame3D<float> to(Vector3D<float>(100, -40, 1200), a * RotationAbout(axis, kPi / 2));
    // Interpolate moves the origin linearly, so (0, 0, 1000) to (100, -40, 1200) gives (50, -20,
    // 1100) at 0.5. It interpolates the orientation spherically, so halfway through a 90° turn is
    // 45°.
    const Frame3D<float> half = Interpolate(from, to, 0.5f);
    ExpectNear(Vector3D<float>(50, -20, 1100), half.m_origin, 1e-4f);
    ExpectNear(a * RotationAbout(axis, kPi / 4), half.m_orientation, 1e-5f);
}

TEST(FixedSkeletonTest, FusionAndAxisAlignment) {
    const BodyParameters body = SkeletonBody();
    FixedSkeleton skeleton(body);
    skeleton.Reinitialize(0);
    const Matrix3X3<float> target = RotationAbout(Vector3D<float>(1, 1, 0), 1.2f);
    // Weight 0 leaves the reference pose's identity orientation; weight 1 takes the target whole.
    skeleton.FuseJointRotations(JOINT_L_ELBOW, target, 0);
    ExpectNear(Matrix3X3<float>::Identity(), skeleton.GetJoint(JOINT_L_ELBOW).frame.m_orientation, 1e-6f);
    skeleton.FuseJointRotations(JOINT_L_ELBOW, target, 1);
    ExpectNear(target, skeleton.GetJoint(JOINT_L_ELBOW).frame.m_orientation, 1e-6f);
    // The overload taking a joint uses that joint's orientation, here the target the elbow now
    // holds.
    skeleton.FuseJointRotations(JOINT_R_KNEE, skeleton.GetJoint(JOINT_L_ELBOW), 1);
    ExpectNear(target, skeleton.GetJoint(JOINT_R_KNEE).frame.m_orientation, 1e-6f);

    // Coincident axes: the identity (the fast inverse square root leaves
    // unit axes within 1e-7 of length 1, which the arc cosine near 1 turns
    // into a turn below 1e-3); otherwise a's axis turned onto b's.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ExpectNear(Matrix3X3<float>::Identity(),
                   FixedSkeleton::GetJointsAxesAlignMatrix(skeleton.GetJoint(JOINT_TORSO), skeleton.GetJoint(JOINT_NECK), k),
                   1e-3f);
        // The torso is the identity and the elbow holds target, so column k of the aligning
        // rotation (the image of the torso's axis k) must equal column k of target.
        const Matrix3X3<float> align = FixedSkeleton::GetJointsAxesAlignMatrix(skeleton.GetJoint(JOINT_TORSO),
                                                                               skeleton.GetJoint(JOINT_L_ELBOW), k);
        ExpectRotation(align);
        ExpectNear(target.GetColumn(k), align.GetColumn(k), 1e-5f);
    }
}

TEST(FixedSkeletonTest, AnglesOfTheReferencePoseAndTheElbowSetter) {
    const BodyParameters body = SkeletonBody();
    FixedSkeleton skeleton(body);
    skeleton.Reinitialize(0);
    for (Side side : {L, R}) {
        SCOPED_TRACE(ToString(side));
        // In the style 0 reference pose every listed angle is zero on both sides.
        const float angles[] = {skeleton.GetElbowFlexionAngle(side),      skeleton.GetKneeFlexionAngle(side),
                                skeleton.GetKneeProSupAngle(side),        skeleton.GetHipProSupAngle(side),
                                skeleton.GetHipElevationAngle(side),      skeleton.GetShoulderElevationAngle(side),
                                skeleton.GetHipAnductionAngle(side),      skeleton.GetShoulderAbductionAngle(side),
                                skeleton.GetShoulderAzimuthAngle(side)};
        for (float angle : angles) {
            // The fast inverse square root leaves unit axes within 1e-7 of
            // length 1, which the arc cosine near 1 turns into below 1e-3.
            EXPECT_NEAR(0, angle, 1e-3f);
        }
        for (float a : {0.3f, 1.2f, -0.8f, 3.0f}) {
            SCOPED_TRACE(a);
            FixedSkeleton bent(body);
            bent.Reinitialize(0);
            // The getter returns the size of the angle, so -0.8 reads back as 0.8; 3.0 is below π
            // and reads back as 3.0.
            bent.SetElbowFlexionAngle(side, a);
            EXPECT_NEAR(std::fabs(a), bent.GetElbowFlexionAngle(side), 2e-3f);
        }
    }
    // The knee setter reads its result back.
    FixedSkeleton knee(body);
    knee.Reinitialize(0);
    // SetKneeFlexionAngle and SetHipProSupAngle return the angle read back after setting it,
    // compared here by size.
    EXPECT_NEAR(0.7f, std::fabs(knee.SetKneeFlexionAngle(R, 0.7f)), 2e-3f);
    EXPECT_NEAR(0.5f, std::fabs(knee.SetHipProSupAngle(L, 0.5f)), 2e-3f);
}

}  // namespace
