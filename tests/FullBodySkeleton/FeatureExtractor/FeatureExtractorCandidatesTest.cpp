// The feature extractor's head, hand and foot candidates on scripted inputs:
// the duplicate rules, the medial axis' feet too near the sensor, the head
// choice that guides the torso fit, and the detection rate.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "FeatureExtractorProbe.h"
#include "PaintedLevel.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"

namespace {

// The extractor with the candidate steps in reach and the head scores
// scriptable.
class CandidatesProbe : public FeatureExtractor {
public:
    using FeatureExtractor::FeatureExtractor;
    using FeatureExtractor::AppendDetectedHead;
    using FeatureExtractor::EdgesUpdate;
    using FeatureExtractor::GetPreviousQuality;
    using FeatureExtractor::GetTorsoQuality;
    using FeatureExtractor::m_edgeLabels;
    using FeatureExtractor::ChooseBestHead;
    using FeatureExtractor::GetDetectedFeet;
    using FeatureExtractor::GetDetectedHeadScore;
    using FeatureExtractor::IsDuplicate;
    using FeatureExtractor::RunDetectors;
    using FeatureExtractor::TorsoHeadPoint;
    using FeatureExtractor::allowSimilarCandidates;
    using FeatureExtractor::allowSimilarCandidatesToTrackedOnes;
    using FeatureExtractor::bodyPartDetectionRate;
    using FeatureExtractor::m_bestPose;
    using FeatureExtractor::m_bodySegmentationComputed;
    using FeatureExtractor::m_candidates;
    using FeatureExtractor::m_medialAxis;

    // When false, both score overrides defer to the base class; when true they write a fixed
    // centre and return a fixed score, so ChooseBestHead's choice can be steered case by case.
    bool scripted = false;
    float trackedScore = 0;
    float detectedScore = 0;
    // The two centres differ, so a test can tell from ChooseBestHead's output which centre it
    // took.
    Vector3D<float> trackedCentre = Vector3D<float>(10, 20, 2000);
    Vector3D<float> detectedCentre = Vector3D<float>(-10, 30, 2100);

    // Scripted, only the centre is written; surface and image are left as the caller passed them.
    float GetTrackedHeadScore(Vector3D<float>& centre, Vector3D<float>& surface, Vector2D<float>& image) override {
        if (!scripted) {
            return FeatureExtractor::GetTrackedHeadScore(centre, surface, image);
        }
        centre = trackedCentre;
        return trackedScore;
    }
    // Scripted, the frame is ignored, and only the centre is written.
    float GetDetectedHeadScore(const Frame3D<float>& frame, Vector3D<float>& centre, Vector3D<float>& surface,
                               Vector2D<float>& image) override {
        if (!scripted) {
            return FeatureExtractor::GetDetectedHeadScore(frame, centre, surface, image);
        }
        centre = detectedCentre;
        return detectedScore;
    }
};

class FeatureExtractorCandidatesTest : public ::testing::Test {
protected:
    // The static parameters are read before each test, ahead of any extractor that Make builds.
    void SetUp() override { FeatureExtractor::ReadStaticParameters("", false, QQVGA); }

    // Each call gives a fresh extractor on the fixture's own containers and shared data, with user
    // label 1. The body lengths set here are what the tests' numbers come from: the 250 mm lower
    // arm places implied elbows, the 400 mm lower leg places implied knees, the head, neck and
    // torso heights give the torso's head point, and the 80 mm surface offset gives a detected
    // head's centre.
    std::unique_ptr<CandidatesProbe> Make() {
        std::unique_ptr<CandidatesProbe> fe(
            new CandidatesProbe(nullptr, m_containers, nullptr, m_shared, 1, nullptr, "data", ""));
        fe->ReadParameters("", false);
        BodyParameters& body = fe->GetBodyParameters();
        body.lowerArmLength = 250;
        body.lowerLegLength = 400;
        body.headHeight = 220;
        body.neckHeight = 100;
        body.torsoHeight = 500;
        body.headSurfaceOffset = 80;
        return fe;
    }

    skeleton_test::FeatureExtractorStatics m_statics;
    // The extractor keeps this container by reference, so levels assigned here after Make, as the
    // edges test does, are still seen by it.
    MultiResDepthMapContainer m_containers;
    FeatureExtractorSharedData m_shared;
};

// Only source, score and position are set; every other field keeps its default.
HeadCandidate Head(CandidateSource source, float score, const Vector3D<float>& position) {
    HeadCandidate head;
    head.source = source;
    head.score = score;
    head.position = position;
    return head;
}

// The existing head sits at x=0 and the detected one is appended x=distance away. In these cases
// it is dropped when the near head is tracked, has a score of exactly 1, similar-to-tracked
// candidates are not allowed, and it lies within 100 mm (100 itself keeps both). A detected near
// head drops it even at score 0 with that flag on.
TEST_F(FeatureExtractorCandidatesTest, ADetectedHeadNearATrackedOneIsDroppedOnlyWhenTheTrackerIsSure) {
    const struct {
        const char* name;
        CandidateSource nearSource;
        float nearScore;
        bool allowSimilarToTracked;
        float distance;
        int expectedHeads;
    } cases[] = {
        {"tracked, score 1", CANDIDATE_SOURCE_TRACKER, 1.0f, false, 80, 1},
        {"tracked, score 0", CANDIDATE_SOURCE_TRACKER, 0.0f, false, 80, 2},
        {"tracked, score 1, similar to tracked allowed", CANDIDATE_SOURCE_TRACKER, 1.0f, true, 80, 2},
        {"tracked, score 0.99", CANDIDATE_SOURCE_TRACKER, 0.99f, false, 80, 2},
        {"detected, score 0", CANDIDATE_SOURCE_BODY_PART_DETECTOR, 0.0f, true, 80, 1},
        {"tracked, score 1, at the distance", CANDIDATE_SOURCE_TRACKER, 1.0f, false, 100, 2},
        {"tracked, score 1, far", CANDIDATE_SOURCE_TRACKER, 1.0f, false, 150, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CandidatesProbe> fe = Make();
        fe->allowSimilarCandidatesToTrackedOnes = c.allowSimilarToTracked;
        // Pushing directly puts the near head in the list with no duplicate check.
        fe->m_candidates.heads.Push(Head(c.nearSource, c.nearScore, Vector3D<float>(0, 500, 2000)));
        fe->AppendDetectedHead(
            Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1.0f, Vector3D<float>(c.distance, 500, 2000)));
        EXPECT_EQ(c.expectedHeads, fe->m_candidates.heads.Size());
    }
}

// The direction points from elbow to hand. Without an elbow, middle is still filled in but
// hasMiddle is false, so the comparison has to use the implied elbow.
HandCandidate Hand(const Vector3D<float>& hand, const Vector3D<float>& elbow, bool withElbow) {
    HandCandidate candidate;
    candidate.source = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
    candidate.end = hand;
    candidate.hasDirection = true;
    candidate.direction = (hand - elbow).Normalized();
    candidate.hasMiddle = withElbow;
    candidate.middle = elbow;
    return candidate;
}

// The reference hand is at the origin with its elbow 250 mm below. Tracing the far case: the
// direction is (-1,0,0), so the implied elbow is (100,0)+250 along x = (350,0), about 430 mm from
// (0,-250). Hands or elbows 160 apart are never duplicates, while 100 is.
TEST_F(FeatureExtractorCandidatesTest, HandsAreTheSameOnlyWhenHandsAndElbowsAreBothClose) {
    // The implied elbow lies a lower arm (250 mm) back along the direction.
    const struct {
        const char* name;
        HandCandidate other;
        bool allowSimilar;
        bool duplicate;
    } cases[] = {
        {"hands 100 apart, elbows 200 apart", Hand({100, 0, 2000}, {200, -250, 2000}, true), false, false},
        {"hands 100 apart, elbows 100 apart", Hand({100, 0, 2000}, {100, -250, 2000}, true), false, true},
        {"implied elbows 100 apart", Hand({100, 0, 2000}, {100, -250, 2000}, false), false, true},
        {"implied elbows far apart", Hand({100, 0, 2000}, {350, 0, 2000}, false), false, false},
        {"hands 160 apart", Hand({160, 0, 2000}, {160, -250, 2000}, true), false, false},
        {"similar allowed", Hand({0, 0, 2000}, {0, -250, 2000}, true), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CandidatesProbe> fe = Make();
        fe->allowSimilarCandidates = c.allowSimilar;
        // The list holds the single reference hand.
        Array<HandCandidate> list;
        list.Push(Hand({0, 0, 2000}, {0, -250, 2000}, true));
        EXPECT_EQ(c.duplicate, fe->IsDuplicate(list, c.other));
    }
}

// rising(z) is a unit direction with z component z, and the knee is foot minus 400 times the
// direction: 400-400*0.275=290, 400-400*0.225=310. A straight-down direction leaves the knee at
// the foot's depth, so the cases put the near limit above 290 mm and at most 300 mm for both the
// foot and the knee.
TEST_F(FeatureExtractorCandidatesTest, MedialAxisFeetWithTheFootOrTheKneeTooNearAreIgnored) {
    // The implied knee lies a lower leg (400 mm) back along the direction.
    const auto rising = [](float z) { return Vector3D<float>(0, -std::sqrt(1 - z * z), z); };
    const struct {
        const char* name;
        Vector3D<float> foot;
        Vector3D<float> direction;
        int expectedFeet;
    } cases[] = {
        {"foot at 280 mm", {0, -800, 280}, {0, -1, 0}, 0},
        {"foot at 400 mm, knee at 290 mm", {0, -800, 400}, rising(0.275f), 0},
        {"foot at 300 mm", {0, -800, 300}, {0, -1, 0}, 1},
        {"foot at 400 mm, knee at 310 mm", {0, -800, 400}, rising(0.225f), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CandidatesProbe> fe = Make();
        MedialAxis::FootDetectionInfo detection;
        detection.foot = c.foot;
        detection.direction = c.direction;
        detection.confidence = 0.7f;
        // The detection is pushed straight into the medial axis' output, so GetDetectedFeet runs
        // without the medial axis being computed.
        fe->m_medialAxis.footDetections.Push(detection);
        fe->GetDetectedFeet();
        ASSERT_EQ(c.expectedFeet, fe->m_candidates.feet.Size());
        if (c.expectedFeet == 1) {
            const FootCandidate& foot = fe->m_candidates.feet[0];
            EXPECT_EQ(CANDIDATE_SOURCE_MEDIAL_AXIS, foot.source);
            EXPECT_FLOAT_EQ(0.7f, foot.score);
            // A medial-axis foot carries an end and a direction, but no middle or root.
            EXPECT_TRUE(foot.endCounts && foot.hasDirection && !foot.hasMiddle && !foot.hasRoot);
        }
    }
}

// The second foot is 50 mm to the side and has default confidence; it merges into the first unless
// similar candidates are allowed.
TEST_F(FeatureExtractorCandidatesTest, TwoMedialAxisFeetAtTheSamePlaceGiveOneUnlessSimilarAreAllowed) {
    for (bool allowSimilar : {false, true}) {
        std::unique_ptr<CandidatesProbe> fe = Make();
        fe->allowSimilarCandidates = allowSimilar;
        MedialAxis::FootDetectionInfo detection;
        detection.foot = Vector3D<float>(0, -800, 2000);
        detection.direction = Vector3D<float>(0, -1, 0);
        fe->m_medialAxis.footDetections.Push(detection);
        detection.foot.x += 50;
        fe->m_medialAxis.footDetections.Push(detection);
        fe->GetDetectedFeet();
        EXPECT_EQ(allowSimilar ? 2 : 1, fe->m_candidates.feet.Size());
    }
}

// In these cases a tie gives neither centre but the torso's head point, two zero scores give -1,
// and a result of 1 comes only with a tracked score of 1.0.
TEST_F(FeatureExtractorCandidatesTest, TheBestHeadFollowsTheScores) {
    const struct {
        const char* name;
        float tracked;
        float detected;
        // 0 the tracked centre, 1 the detected one, 2 the torso's head.
        int chosen;
        int result;
    } cases[] = {
        {"tracked 0.5, detected 0.4", 0.5f, 0.4f, 0, 0},
        {"tracked 0.5, detected 0.5", 0.5f, 0.5f, 2, 0},
        {"tracked 0.3, detected 0.35", 0.3f, 0.35f, 1, 0},
        {"no heads", 0.0f, 0.0f, 2, -1},
        {"tracked 1.0, detected 0.9", 1.0f, 0.9f, 0, 1},
        {"tracked 0.6, detected 0.9", 0.6f, 0.9f, 1, 0},
    };
    // Only the origin is set. The expected torso point lies straight up y from it, so the frame's
    // default axes take y as up.
    Frame3D<float> frame;
    frame.m_origin = Vector3D<float>(50, 100, 2500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CandidatesProbe> fe = Make();
        fe->scripted = true;
        fe->trackedScore = c.tracked;
        fe->detectedScore = c.detected;
        Vector3D<float> out;
        EXPECT_EQ(c.result, fe->ChooseBestHead(frame, out));
        // TorsoHeadPoint depends only on the frame and the body lengths, so evaluating it after
        // the choice is still valid.
        const Vector3D<float> expected[3] = {fe->trackedCentre, fe->detectedCentre, fe->TorsoHeadPoint(frame)};
        EXPECT_EQ(expected[c.chosen], out);
    }
    // The torso's head: 110 + 100 + 250 mm up the torso from its centre.
    std::unique_ptr<CandidatesProbe> fe = Make();
    EXPECT_EQ(Vector3D<float>(50, 560, 2500), fe->TorsoHeadPoint(frame));
}

// Tracing the cases: a radii ratio of 30/14 (about 2.14) drops the score to 0.35, while 2.0 and
// 20/18 keep 0.9. Without segmentation the score is 0.
TEST_F(FeatureExtractorCandidatesTest, TheDetectedHeadScoreDoubtsElongatedOutlines) {
    Frame3D<float> frame;
    frame.m_origin = Vector3D<float>(0, 0, 2500);
    const struct {
        const char* name;
        float major, minor;
        bool segmented;
        float score;
    } cases[] = {
        {"elongated", 30, 14, true, 0.35f},
        {"round", 20, 18, true, 0.9f},
        {"twice as long", 20, 10, true, 0.9f},
        {"no segmentation yet", 30, 14, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CandidatesProbe> fe = Make();
        fe->m_bodySegmentationComputed = c.segmented;
        // The detected head is 10 mm below the torso's head point (0,460,2500) and 100 mm nearer
        // the sensor.
        HeadCandidate head = Head(CANDIDATE_SOURCE_BODY_PART_DETECTOR, 1.0f, Vector3D<float>(0, 450, 2400));
        head.ellipseRadii = Vector2D<float>(c.major, c.minor);
        fe->m_candidates.heads.Push(head);
        // A tracked head nearer the torso's head is not considered.
        fe->m_candidates.heads.Push(Head(CANDIDATE_SOURCE_TRACKER, 1.0f, fe->TorsoHeadPoint(frame)));
        Vector3D<float> centre, surface;
        Vector2D<float> image;
        EXPECT_FLOAT_EQ(c.score, fe->GetDetectedHeadScore(frame, centre, surface, image));
        if (c.segmented) {
            // The centre is the surface point moved back by the 80 mm surface offset:
            // 2400+80=2480.
            EXPECT_EQ(Vector3D<float>(0, 450, 2480), centre);
            EXPECT_EQ(head.position, surface);
        }
    }
}

// At rate 3, frames 3, 6 and 9 run the detectors and frames 4, 5 and 7 do not.
TEST_F(FeatureExtractorCandidatesTest, AfterCalibrationDetectionRunsAtItsRate) {
    std::unique_ptr<CandidatesProbe> fe = Make();
    fe->bodyPartDetectionRate = 3;
    fe->GetBodyParameters().calibrationInfo.calibrated = true;
    // The pose is pushed so that m_bestPose can point at a live element of the candidate list.
    fe->m_candidates.poses.Push(PoseCandidateInfo());
    // A foot detection makes a candidate whenever the detectors run.
    MedialAxis::FootDetectionInfo detection;
    detection.foot = Vector3D<float>(0, -800, 2000);
    detection.direction = Vector3D<float>(0, -1, 0);
    fe->m_medialAxis.footDetections.Push(detection);
    // Clearing first means the count reflects only this run's feet, since the detection stays in
    // the medial axis.
    const auto runs = [&fe](int frameId) {
        fe->m_candidates.feet.Clear();
        fe->RunDetectors(frameId, 0);
        return fe->m_candidates.feet.Size() == 1;
    };
    fe->m_bestPose = &fe->m_candidates.poses[0];
    for (int frame : {3, 6, 9}) {
        EXPECT_TRUE(runs(frame)) << frame;
    }
    for (int frame : {4, 5, 7}) {
        EXPECT_FALSE(runs(frame)) << frame;
    }
    // Without a pose selected in the previous frame, every frame.
    fe->m_bestPose = nullptr;
    EXPECT_TRUE(runs(4));
    // Not yet calibrated: every frame, unless the estimator's pass is on.
    fe->GetBodyParameters().calibrationInfo.calibrated = false;
    fe->m_bestPose = &fe->m_candidates.poses[0];
    EXPECT_TRUE(runs(4));
}

// Label 1 at (50,40) is the extractor's user, since Make passes 1 where the scene test passes the
// person's label; label 2 at (60,40) is another user. A point more than 100 mm in front of the map
// scores 0.2 and is moved to the map's depth, while nearer or behind points keep both their
// quality and their depth.
TEST_F(FeatureExtractorCandidatesTest, TheHeadQualityReadsTheUsersLabelAndTheDepthBehindThePoint) {
    skeleton_test::PaintedLevel level(160, 120);
    level.User(50, 40, 1, 2000);
    level.User(60, 40, 2, 2000);
    const struct {
        const char* name;
        Vector2D<float> pixel;
        float depth;
        float quality;
        float movedDepth;
    } cases[] = {
        {"on the user", {50.5f, 40.5f}, 2000, 1.0f, 2000},
        {"100 mm in front", {50.5f, 40.5f}, 1900, 1.0f, 1900},
        {"more than 100 mm in front", {50.5f, 40.5f}, 1850, 0.2f, 2000},
        {"behind the depth", {50.5f, 40.5f}, 2300, 1.0f, 2300},
        {"on another user", {60.5f, 40.5f}, 1850, 0.0f, 1850},
        {"off the map", {-5, 40}, 1850, 0.0f, 1850},
    };
    std::unique_ptr<CandidatesProbe> fe = Make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3D<float> point(0, 300, c.depth);
        // Starting at -1 shows that a quality is written in every case, off the map included.
        float quality = -1;
        fe->GetPreviousQuality(level.DepthMap(), level.LabelMap(), point, c.pixel, 2000, quality);
        EXPECT_FLOAT_EQ(c.quality, quality);
        EXPECT_FLOAT_EQ(c.movedDepth, point.z);
        float torsoQuality = -1;
        const Vector3D<float> torsoPoint(0, 300, c.depth);
        // The torso check takes a const point and is compared only on quality, which matches the
        // head's in every case.
        fe->GetTorsoQuality(level.DepthMap(), level.LabelMap(), torsoPoint, c.pixel, 2000, torsoQuality);
        EXPECT_FLOAT_EQ(c.quality, torsoQuality);
    }
}

TEST_F(FeatureExtractorCandidatesTest, EdgesWithoutTheirLabelLevelUseTheCoarsestLabelsOrWaitForAFrameWithLabels) {
    std::unique_ptr<CandidatesProbe> fe = Make();
    // No label map at all: nothing to read the user from, nothing done.
    fe->EdgesUpdate();
    // With no label map at any level, the edge labels stay empty.
    EXPECT_EQ(0, fe->m_edgeLabels.XRes());

    // Labels only at 80x60: enlarged to the edges' 160x120 with its depth.
    skeleton_test::PaintedLevel coarse(80, 60);
    skeleton_test::PaintedLevel fine(160, 120);
    for (int y = 20; y < 30; ++y) {
        for (int x = 30; x < 40; ++x) {
            coarse.User(x, y, 1, 2500);
        }
    }
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            fine.Depth(x, y) = 2500;
        }
    }
    m_containers[QQQVGA] = coarse.Container();
    m_containers[QQVGA] = fine.Container();
    m_containers[QQVGA].labelMap = nullptr;
    // These bounds are the coarse user block (30..39, 20..29) doubled to QQVGA's scale.
    fe->GetUserInfo().boundsPix[QQVGA] = Box2D<int>(60, 40, 79, 59);
    fe->EdgesUpdate();
    ASSERT_EQ(160, fe->m_edgeLabels.XRes());
    ASSERT_EQ(120, fe->m_edgeLabels.YRes());
    // (70,50) halves to (35,25), which lies inside the coarse block, while (10,10) lies outside
    // it.
    EXPECT_EQ(1, fe->m_edgeLabels(70, 50));
    EXPECT_EQ(0, fe->m_edgeLabels(10, 10));
}

}  // namespace
