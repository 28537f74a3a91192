// The feature extractor's detected head and hand candidates on a rendered
// person (320x240, the renderer's labels), against the true head front and
// the true hands, over several sensor seeds.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "FeatureExtractorProbe.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "SanitizerBuild.h"
#include "SkeletonFrameSession.h"
#include "SkeletonTruth.h"

namespace {

using skeleton_test_kit::FrameSession;

// The extractor's first three stages driven by hand on the session's frame.
class StageRunner : public FeatureExtractor {
public:
    using FeatureExtractor::FeatureExtractor;
    using FeatureExtractor::m_candidates;
    using FeatureExtractor::m_trackedHead;
    using FeatureExtractor::m_trackedHeadValid;

    // The pose "selected in the previous frame".
    void SetPreviousPose(PoseCandidateInfo* previous) { m_bestPose = previous; }

    void RunCandidateStages(const skeleton_test_kit::PersonFrame& person, int frameId, SensorTime time) {
        GetBodyParameters() = person.body;
        UserInfo& info = GetUserInfo();
        info.com = person.info.com;
        std::copy(person.info.boundsPix, person.info.boundsPix + 7, info.boundsPix);
        info.depthBounds = person.info.depthBounds;
        info.boundsRW = person.info.boundsRW;
        ResetFlags();
        RunPoseIndependentComputations(0);
        RunPoseDependentComputations(time, 0);
        RunDetectors(frameId, 0);
    }
};

struct Measure {
    int frames = 0;
    int headFrames = 0;
    float worstHead = 0;
    // Frames with a hand candidate within 100 mm of the true hand, and the
    // nearest candidate's distance over those frames.
    int handsNear[2] = {0, 0};
    float worstHand[2] = {0, 0};
};

Measure RunScene(const std::string& person, int frames, int seed) {
    Measure m;
    FrameSession session;
    skeleton_test_kit::SessionOptions options;
    const std::string scene = "camera resolution=320x240 elevation=1000\nsensor seed=" + std::to_string(seed) +
                              "\nframes count=" + std::to_string(frames) + "\nwall z=4500\n" + person;
    EXPECT_TRUE(session.Open(scene, options)) << session.Error();
    // The extractor only reads the driver's containers.
    MultiResDepthMapContainer& containers = const_cast<MultiResDepthMapContainer&>(session.Containers());
    std::unique_ptr<StageRunner> extractor;
    for (int frame = 0; frame < frames && session.Next(); ++frame) {
        const skeleton_test_kit::PersonFrame& person0 = session.Person(0);
        if (person0.user == nullptr) {
            continue;
        }
        if (extractor == nullptr) {
            extractor.reset(new StageRunner(&session.Hub(), containers, nullptr, session.Driver().GetSharedData(),
                                            person0.label, nullptr, session.DataDir(), session.IniPath()));
            extractor->ReadParameters(session.IniPath(), false);
        }
        extractor->RunCandidateStages(person0, session.CameraFrame(), session.Time());
        const skeleton_test_kit::PoseJoints truth = session.TrueJoints(0);
        Vector3D<float> front = truth.head;
        front.z -= person0.body.headSurfaceOffset;
        ++m.frames;
        float head = FLT_MAX;
        for (int i = 0; i < extractor->m_candidates.heads.Size(); ++i) {
            const HeadCandidate& c = extractor->m_candidates.heads[i];
            if (c.source == CANDIDATE_SOURCE_BODY_PART_DETECTOR) {
                head = std::min(head, (c.position - front).Magnitude());
            }
        }
        if (head < FLT_MAX) {
            ++m.headFrames;
            m.worstHead = std::max(m.worstHead, head);
        }
        for (Side side : {L, R}) {
            const Vector3D<float>& trueHand = truth.At(skeleton_test_kit::kHandRow, side);
            float hand = FLT_MAX;
            for (int i = 0; i < extractor->m_candidates.hands.Size(); ++i) {
                hand = std::min(hand, (extractor->m_candidates.hands[i].end - trueHand).Magnitude());
            }
            if (hand <= 100.0f) {
                ++m.handsNear[side];
                m.worstHand[side] = std::max(m.worstHand[side], hand);
            }
        }
    }
    return m;
}

class FeatureExtractorCandidatesOnSceneTest : public ::testing::TestWithParam<int> {
protected:
    skeleton_test::FeatureExtractorStatics m_statics;
};

TEST_P(FeatureExtractorCandidatesOnSceneTest, DetectedHeadAndHandsLieOnTheTruth) {
    FeatureExtractor::ReadStaticParameters("", false, QQVGA);
    // The head's bound on the standing person is wider: the detector's head
    // point wanders more on a head whose outline meets the shoulders.
    const struct {
        const char* name;
        const char* person;
        float headMm;
        bool handsOut;
    } scenes[] = {
        {"standing", "person height=1750\n  at 0 pos=0,2800 yaw=0\n  pose 0 stand\n", 100.0f, false},
        {"arms held out", "person height=1800\n  at 0 pos=0,2700 yaw=0\n  pose 0 psi\n", 60.0f, true},
    };
    for (const auto& s : scenes) {
        SCOPED_TRACE(s.name);
        const Measure m = RunScene(s.person, 6, GetParam());
        std::printf("[ candidates ] %s seed %d: detected head in %d/%d frames, worst %.1f mm from the head front; "
                    "hand within 100 mm: left %d/%d frames (worst %.1f mm), right %d/%d (worst %.1f mm)\n",
                    s.name, GetParam(), m.headFrames, m.frames, m.worstHead, m.handsNear[L], m.frames,
                    m.worstHand[L], m.handsNear[R], m.frames, m.worstHand[R]);
        ASSERT_GT(m.frames, 0);
        EXPECT_GT(m.headFrames, 0);
        EXPECT_LE(m.worstHead, s.headMm);
        if (s.handsOut) {
            // The detector misses a held-out hand in an odd frame.
            for (Side side : {L, R}) {
                EXPECT_GE(m.handsNear[side], m.frames - 1) << side;
            }
        }
    }
}

// With the true pose as the previous frame's choice, the tracked head (the
// head tracker's, or its fallback) stays on the head. (The arms become
// tracked only through the final state that pose selection gives them.)
TEST_P(FeatureExtractorCandidatesOnSceneTest, TrackersFollowThePreviousPose) {
    FeatureExtractor::ReadStaticParameters("", false, QQVGA);
    const int frames = 6;
    FrameSession session;
    skeleton_test_kit::SessionOptions options;
    const std::string scene = "camera resolution=320x240 elevation=1000\nsensor seed=" + std::to_string(GetParam()) +
                              "\nframes count=" + std::to_string(frames) +
                              "\nwall z=4500\nperson height=1800\n  at 0 pos=0,2700 yaw=0\n  pose 0 psi\n";
    ASSERT_TRUE(session.Open(scene, options)) << session.Error();
    MultiResDepthMapContainer& containers = const_cast<MultiResDepthMapContainer&>(session.Containers());
    std::unique_ptr<StageRunner> extractor;
    PoseCandidateInfo previous;
    int headFrames = 0, trackerFrames = 0, counted = 0;
    float worstHead = 0;
    for (int frame = 0; frame < frames && session.Next(); ++frame) {
        skeleton_test_kit::PersonFrame& person = session.Person(0);
        if (person.user == nullptr || !session.MakeTrueTorsoModel(0, skeleton_test_kit::TorsoBottom::kHips)) {
            continue;
        }
        if (extractor == nullptr) {
            extractor.reset(new StageRunner(&session.Hub(), containers, nullptr, session.Driver().GetSharedData(),
                                            person.label, nullptr, session.DataDir(), session.IniPath()));
            extractor->ReadParameters(session.IniPath(), false);
        }
        const skeleton_test_kit::PoseJoints truth = session.TrueJoints(0);
        Vector3D<float> front = truth.head;
        front.z -= person.body.headSurfaceOffset;
        previous.pose = session.TruePose(0);
        previous.head = HeadCandidate();
        previous.head.position = front;
        previous.head.source = CANDIDATE_SOURCE_TRACKER;
        // The head's radius in pixels at the head tracker's level.
        const DepthMapContainer& qvga = session.Level(QVGA);
        previous.head.radius = 95.0f / (qvga.converter->m_fPixelSizeFactor * front.z);
        extractor->SetPreviousPose(&previous);
        extractor->RunCandidateStages(person, session.CameraFrame(), session.Time());
        ++counted;
        if (extractor->m_trackedHeadValid) {
            ++headFrames;
            worstHead = std::max(worstHead, (extractor->m_trackedHead.position - front).Magnitude());
            EXPECT_EQ(CANDIDATE_SOURCE_TRACKER, extractor->m_candidates.heads[0].source);
        }
        trackerFrames += extractor->m_trackedHead.state == 2 ? 1 : 0;
    }
    std::printf("[ tracked ] seed %d: tracked head in %d/%d frames (%d by the head tracker), worst %.1f mm "
                "from the head front\n",
                GetParam(), headFrames, counted, trackerFrames, worstHead);
    ASSERT_GT(counted, 0);
    EXPECT_EQ(counted, headFrames);
    EXPECT_LE(worstHead, 60.0f);
}

// Each seed stands on its own: under a sanitizer the first alone.
INSTANTIATE_TEST_SUITE_P(SensorSeeds, FeatureExtractorCandidatesOnSceneTest,
                         ::testing::ValuesIn(vela_test::SensorSeeds({1, 2, 3})));

}  // namespace

#endif  // VELA_SKELETON_ON_CAMERA
