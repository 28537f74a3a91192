// Torso and head candidates paired into partial poses: which torsos pair
// without heads, which heads a tracked head excludes, and the torso turned
// toward its head.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "PartialPosesProbe.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnNodes.h"

namespace {

using partial_poses_test::PartialPosesFixture;
using partial_poses_test::PartialPosesProbe;

// The suite adds nothing to PartialPosesFixture. It only gives its helpers (Make, Torso, Head,
// HeadSurface, Facing) and its containers this suite's name.
class PartialPosesTest : public PartialPosesFixture {};

// Compares the three axes separately against one absolute tolerance, so a failure names the axis
// that is off. A tolerance of 0 asks for exact equality on each axis.
void ExpectNear(const Vector3D<float>& expected, const Vector3D<float>& actual, float tolerance) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Each case builds a fresh probe holding one torso of score 0.5 and at most one detected head. It
// checks how many partial poses come out and, when one does, whose head it carries.
TEST_F(PartialPosesTest, WithoutHeadsOnlyTheSingleHeadTorsosPair) {
    // The point where the head surface is expected when no head is paired. The made-up head is
    // placed here.
    const Vector3D<float> madeUp = HeadSurface();
    const struct {
        int source;
        bool headNearby;
        int expectedPoses;
        CandidateSource expectedHeadSource;
    } cases[] = {
        {3, false, 1, CANDIDATE_SOURCE_KEPT_TORSO},
        {13, false, 1, CANDIDATE_SOURCE_KEPT_TORSO},
        {13, true, 1, CANDIDATE_SOURCE_BODY_PART_DETECTOR},
        {0, false, 0, CANDIDATE_SOURCE_NONE},
        {4, false, 0, CANDIDATE_SOURCE_NONE},
        {5, false, 0, CANDIDATE_SOURCE_NONE},
        {6, false, 0, CANDIDATE_SOURCE_NONE},
        {8, false, 0, CANDIDATE_SOURCE_NONE},
        {12, false, 0, CANDIDATE_SOURCE_NONE},
        {15, false, 0, CANDIDATE_SOURCE_NONE},
        {15, true, 0, CANDIDATE_SOURCE_NONE},
    };
    // The integer sources are cast to CandidateSource as they stand. Only 3 and 13 build a pose
    // here, and 15 builds none even with a head nearby.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "source " << c.source << (c.headNearby ? " with a head" : ""));
        // A new probe for every case, so no candidates or partial poses carry over from the case
        // before.
        std::unique_ptr<PartialPosesProbe> fe = Make();
        fe->m_candidates.torsos.Push(Torso(static_cast<CandidateSource>(c.source), 0.5f));
        if (c.headNearby) {
            // Within a head height of the expected centre.
            fe->m_candidates.heads.Push(
                Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 0.9f, madeUp + Vector3D<float>(0, 150, 0)));
        }
        fe->BuildPartialPoses();
        // An ASSERT inside the loop returns from the whole test, so the cases after a failing one
        // are not run.
        ASSERT_EQ(c.expectedPoses, fe->m_partialPoses.Size());
        if (c.expectedPoses == 0) {
            continue;
        }
        // Only cases that expect exactly one pose reach this point, so index 0 is that pose.
        const PartialPoseInfo& partial = fe->m_partialPoses[0];
        EXPECT_TRUE(partial.initialised);
        // A made-up head reports the kept-torso source. A paired detected head keeps its own
        // detector source.
        EXPECT_EQ(c.expectedHeadSource, partial.head.source);
        // With a head nearby, the paired head is the detected one 150 mm up in y. Otherwise it is
        // the made-up head at the expected surface.
        const Vector3D<float> surface = c.headNearby ? madeUp + Vector3D<float>(0, 150, 0) : madeUp;
        ExpectNear(surface, partial.head.position, 1e-3f);
        // Paired without turning the torso.
        ExpectNear(Facing().m_origin, partial.pose.torso.m_origin, 1e-3f);
        // Only the made-up head is checked for a zero score and a zero head confidence. The paired
        // detected head (score 0.9) is not checked.
        if (!c.headNearby) {
            EXPECT_EQ(0.0f, partial.head.score);
            EXPECT_EQ(0.0f, partial.pose.confidence[Pose::HEAD_CONFIDENCE]);
        }
    }
}

// The torso names head index 0 while the head list is empty, so it must fall back to a made-up
// head. Once a head is pushed, the same index pairs with it.
TEST_F(PartialPosesTest, AHeadIndexPastTheHeadListDoesNotPairWithAStaleSlot) {
    std::unique_ptr<PartialPosesProbe> fe = Make();
    // A head of an earlier frame stays in the list's storage.
    fe->m_candidates.heads.Push(Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1.0f, Vector3D<float>(900, 900, 900)));
    // Clear sets the size to 0, so index 0 now lies past the end of the list.
    fe->m_candidates.heads.Clear();
    TorsoCandidate torso = Torso(CANDIDATE_SOURCE_TORSO_TURNED_Z, 0.75f);
    // The torso's head index is set to 0. The second half of the test reuses this torso unchanged.
    torso.producerValues[1] = 0;
    fe->m_candidates.torsos.Push(torso);
    fe->BuildPartialPoses();
    ASSERT_EQ(1, fe->m_partialPoses.Size());
    EXPECT_EQ(CANDIDATE_SOURCE_KEPT_TORSO, fe->m_partialPoses[0].head.source);
    // The made-up head sits at the expected surface, not at the stale (900, 900, 900).
    ExpectNear(HeadSurface(), fe->m_partialPoses[0].head.position, 1e-3f);

    // An index inside the list is taken as it stands, near or not.
    fe->m_candidates.heads.Push(Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1.0f, Vector3D<float>(900, 900, 900)));
    // The same torso is built again, and index 0 is now inside the list. The far head is paired
    // even though it is 900 mm off on every axis.
    fe->BuildPartialPoses();
    ASSERT_EQ(1, fe->m_partialPoses.Size());
    EXPECT_EQ(CANDIDATE_SOURCE_BODY_PART_DETECTOR, fe->m_partialPoses[0].head.source);
}

// The made-up head's radius is expected to be 110 times the inverse pixel size at the torso's
// depth. At a depth of zero or below, the radius is expected to be 0.
TEST_F(PartialPosesTest, AMadeUpHeadIsHalfAHeadHeightWideInPixelsAtItsDepth) {
    xn::DepthGenerator node;
    // The head tracker's level must be valid before it indexes g_nXRes, g_nYRes and m_containers.
    const Resolution level = Make()->GetHeadTrackerResolution();
    ASSERT_TRUE(IsValidResolution(level));
    const WorldPointConverter<float> converter(node, g_nXRes[level], g_nYRes[level]);
    m_containers[level].converter = &converter;
    // The expected head centre 2500, 1000 and 0 mm from the sensor; one
    // behind it.
    for (float depth : {2500.0f, 1000.0f, 0.0f, -300.0f}) {
        SCOPED_TRACE(depth);
        std::unique_ptr<PartialPosesProbe> fe = Make();
        // An unrotated torso whose origin is at the case's depth on z. The expected head centre
        // follows from it.
        fe->m_candidates.torsos.Push(Torso(CANDIDATE_SOURCE_TORSO_TURNED_Z, 0.75f,
                                           Frame3D<float>(Vector3D<float>(0, 0, depth), Matrix3X3<float>::Identity())));
        fe->BuildPartialPoses();
        ASSERT_EQ(1, fe->m_partialPoses.Size());
        const HeadCandidate& head = fe->m_partialPoses[0].head;
        if (depth > 0) {
            // The expected value truncates the depth to int before asking for the pixel size, for
            // example 2500.0f becomes 2500.
            EXPECT_NEAR(110 * converter.InvPixelSizeAt(static_cast<int>(depth)), head.radius, 1e-3f);
        } else {
            // No size there rather than an infinite or negative one.
            EXPECT_EQ(0.0f, head.radius);
        }
    }
    m_containers[level].converter = nullptr;
}

// A tracked head and a detected head are paired with three torsos. Each case lists which heads
// each general torso gets, in order. The tracked and detected heads are 110 mm apart or closer in
// all but the 111 mm cases. There, a sure tracker (0.8) drops a detection of score 1.0 only within
// 110 mm or when its state is 2. An unsure tracker (0.0) is dropped for a sure detection, and with
// no valid tracked head both heads pair.
TEST_F(PartialPosesTest, ADetectedHeadOnTheTrackedHeadIsPairedAsTheTrackerTrustsIt) {
    const Vector3D<float> tracked = HeadSurface();
    const struct {
        const char* name;
        bool trackedValid;
        float trackedScore;
        float detectedScore;
        float distance;
        int detectedState;
        std::vector<CandidateSource> expected;
    } cases[] = {
        {"sure tracker, 100 mm", true, 0.8f, 1.0f, 100, 0, {CANDIDATE_SOURCE_TRACKER}},
        {"sure tracker, 110 mm", true, 0.8f, 1.0f, 110, 0, {CANDIDATE_SOURCE_TRACKER}},
        {"sure tracker, 111 mm", true, 0.8f, 1.0f, 111,
         0, {CANDIDATE_SOURCE_TRACKER, CANDIDATE_SOURCE_BODY_PART_DETECTOR}},
        {"unsure tracker, sure detection", true, 0.0f, 1.0f, 100, 0, {CANDIDATE_SOURCE_BODY_PART_DETECTOR}},
        {"unsure tracker, unsure detection", true, 0.0f, 0.0f, 100, 0, {CANDIDATE_SOURCE_TRACKER}},
        {"unsure tracker, sure detection far", true, 0.0f, 1.0f, 111,
         0, {CANDIDATE_SOURCE_TRACKER, CANDIDATE_SOURCE_BODY_PART_DETECTOR}},
        {"no tracked head", false, 0.8f, 1.0f, 100, 0, {CANDIDATE_SOURCE_TRACKER, CANDIDATE_SOURCE_BODY_PART_DETECTOR}},
        {"detection of another tracking kind", true, 0.8f, 1.0f, 111, 2, {CANDIDATE_SOURCE_TRACKER}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PartialPosesProbe> fe = Make();
        fe->m_trackedHeadValid = c.trackedValid;
        fe->m_trackedHead = Head(CANDIDATE_SOURCE_TRACKER, c.trackedScore, tracked);
        // The tracked head is pushed first, so head order, and so each expected list, starts with
        // the tracker.
        fe->m_candidates.heads.Push(fe->m_trackedHead);
        HeadCandidate detected =
            Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, c.detectedScore, tracked + Vector3D<float>(0, c.distance, 0));
        detected.state = c.detectedState;
        fe->m_candidates.heads.Push(detected);
        // Two torsos of the general sources, and one that pairs with one head
        // whatever the tracked head says.
        fe->m_candidates.torsos.Push(Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 0.5f));
        fe->m_candidates.torsos.Push(Torso(CANDIDATE_SOURCE_TORSO_FITTING, 1.0f));
        fe->m_candidates.torsos.Push(Torso(CANDIDATE_SOURCE_TORSO_TURNED_Z, 0.75f));
        fe->BuildPartialPoses();

        // Each general torso pairs with every expected head, and the turned-Z torso makes exactly
        // one pose. With two heads that is 2 × 2 + 1 = 5 poses.
        ASSERT_EQ(static_cast<int>(2 * c.expected.size() + 1), fe->m_partialPoses.Size());
        // Torso order first, head order within a torso.
        for (int t = 0; t < 2; ++t) {
            for (size_t h = 0; h < c.expected.size(); ++h) {
                // Poses are laid out as torso index × head count + head index. For example, the
                // second torso's first head is at n + 0.
                const PartialPoseInfo& partial = fe->m_partialPoses[t * static_cast<int>(c.expected.size()) + h];
                EXPECT_EQ(t == 0 ? CANDIDATE_SOURCE_TORSO_DETECTOR : CANDIDATE_SOURCE_TORSO_FITTING,
                          partial.torso.source);
                EXPECT_EQ(c.expected[h], partial.head.source);
                EXPECT_EQ(c.expected[h] == CANDIDATE_SOURCE_TRACKER, partial.headTracked);
                // Only the fitting-source torso (t == 1) is expected to be marked tracked.
                EXPECT_EQ(t == 1, partial.torsoTracked);
            }
        }
        // The turned-Z torso's single pose comes after those of both general torsos.
        EXPECT_EQ(CANDIDATE_SOURCE_TORSO_TURNED_Z, fe->m_partialPoses[fe->m_partialPoses.Size() - 1].torso.source);
    }
}

// One torso frame and one head are shared by all cases. Each case checks whether a torso of that
// source and score is turned toward the head, and checks the pose filled from it.
TEST_F(PartialPosesTest, AGeneralTorsoIsTurnedAboutItsFacingAxisTowardItsHead) {
    // A torso leaning 30 degrees about its facing axis and 20 degrees about
    // its up axis, its head straight above the torso's origin and 60 mm in
    // front of its plane.
    const float lean = 0.5235988f;
    const float yaw = 0.3490659f;
    // The product of a turn by yaw about y and a turn by lean about z. Each factor is built from
    // three vectors.
    const Matrix3X3<float> turned =
        Matrix3X3<float>(Vector3D<float>(std::cos(yaw), 0, -std::sin(yaw)), Vector3D<float>(0, 1, 0),
                         Vector3D<float>(std::sin(yaw), 0, std::cos(yaw))) *
        Matrix3X3<float>(Vector3D<float>(std::cos(lean), std::sin(lean), 0),
                         Vector3D<float>(-std::sin(lean), std::cos(lean), 0), Vector3D<float>(0, 0, 1));
    const Frame3D<float> frame(Vector3D<float>(100, 50, kDepth), turned);
    // The frame's third column serves as the facing axis n, which the tests expect to survive any
    // turning.
    const Vector3D<float> n = turned.GetColumn(2);
    // The head centre is 500 mm above the torso origin in y and 60 mm along -n. The surface is 80
    // mm nearer the sensor in z.
    const Vector3D<float> centre = frame.m_origin + Vector3D<float>(0, 500, 0) - n * 60.0f;
    const Vector3D<float> surface = centre - Vector3D<float>(0, 0, 80);

    const struct {
        int source;
        float score;
        bool turnsToHead;
    } cases[] = {
        {4, 0.5f, true}, {12, 0.5f, true}, {0, 1.0f, true}, {8, 0.5f, true},
        {8, 0.0f, false}, {6, 1.0f, false}, {7, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "source " << c.source << " score " << c.score);
        std::unique_ptr<PartialPosesProbe> fe = Make();
        fe->m_candidates.torsos.Push(Torso(static_cast<CandidateSource>(c.source), c.score, frame));
        fe->m_candidates.heads.Push(Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 0.9f, surface));
        fe->BuildPartialPoses();
        ASSERT_EQ(1, fe->m_partialPoses.Size());
        const PartialPoseInfo& partial = fe->m_partialPoses[0];
        const Pose& pose = partial.pose;
        const Frame3D<float>& torso = pose.torso;
        // The facing axis is kept either way.
        ExpectNear(n, torso.m_orientation.GetColumn(2), 1e-5f);
        if (c.turnsToHead) {
            // Up points at the head's projection into the torso's plane, and
            // the torso centre lies 460 mm below that point along it.
            const Vector3D<float> inPlane = centre + n * 60.0f;
            const Vector3D<float> up = (inPlane - torso.m_origin).Normalized();
            ExpectNear(up, torso.m_orientation.GetColumn(1), 1e-5f);
            EXPECT_NEAR(460.0f, (inPlane - torso.m_origin).Magnitude(), 1e-2f);
            // The x axis must equal up × n, which keeps the turned frame right-handed with the
            // facing axis unchanged.
            ExpectNear(torso.m_orientation.GetColumn(1).Cross(n), torso.m_orientation.GetColumn(0), 1e-5f);
        } else {
            ExpectNear(frame.m_origin, torso.m_origin, 1e-4f);
            ExpectNear(turned.GetColumn(1), torso.m_orientation.GetColumn(1), 1e-6f);
        }
        // The record keeps the candidate as it came.
        ExpectNear(frame.m_origin, partial.torso.frame.m_origin, 0);
        // Only sources 0 and 6 count as tracked, and only source 12 is marked flipped.
        EXPECT_EQ(c.source == 0 || c.source == 6, partial.torsoTracked);
        EXPECT_EQ(c.source == 12, partial.torsoFlipped);
        EXPECT_TRUE(partial.absentArmAllowed[L] && partial.absentArmAllowed[R]);
        // Head, confidences, shoulders, hips and their integer twins.
        EXPECT_TRUE(pose.torsoValid && pose.headValid);
        EXPECT_FALSE(pose.armValid[L] || pose.armValid[R] || pose.legValid[L] || pose.legValid[R]);
        ExpectNear(centre, pose.head, 1e-3f);
        EXPECT_EQ(c.score, pose.confidence[Pose::TORSO_CONFIDENCE]);
        EXPECT_EQ(0.9f, pose.confidence[Pose::HEAD_CONFIDENCE]);
        // The shoulders and hips are placed from the pose's torso, after any turn. The left
        // shoulder is at (-200, 250, 0) in frame terms, and the right hip at (150, -250, 0).
        ExpectNear(torso.FrameToWorld(Vector3D<float>(-200, 250, 0)), pose.shoulder[L], 1e-3f);
        ExpectNear(torso.FrameToWorld(Vector3D<float>(150, -250, 0)), pose.torsoHip[R], 1e-3f);
        ExpectNear(pose.torsoHip[R], pose.hip[R], 0);
        // Each integer copy is the float joint passed through Round.
        EXPECT_EQ(pose.head.Round(), pose.headFP);
        EXPECT_EQ(pose.shoulder[R].Round(), pose.shoulderFP[R]);
        EXPECT_EQ(pose.hip[L].Round(), pose.hipFP[L]);
    }
}

// 40 torsos with one head give 40 poses. A later build with one torso gives 1 pose, so each build
// replaces the list rather than appending to it.
TEST_F(PartialPosesTest, TheListIsRefilledEachFrameAndGrowsPastItsReserve) {
    std::unique_ptr<PartialPosesProbe> fe = Make();
    for (int i = 0; i < 40; ++i) {
        fe->m_candidates.torsos.Push(Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 0.5f));
    }
    fe->m_candidates.heads.Push(Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1.0f, HeadSurface()));
    fe->BuildPartialPoses();
    EXPECT_EQ(40, fe->m_partialPoses.Size());
    fe->m_candidates.torsos.Clear();
    fe->m_candidates.torsos.Push(Torso(CANDIDATE_SOURCE_TORSO_DETECTOR, 0.5f));
    fe->BuildPartialPoses();
    EXPECT_EQ(1, fe->m_partialPoses.Size());
}

}  // namespace
