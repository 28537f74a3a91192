// The leg tracker through the synthetic camera at 640x480 on a person who
// walks in after empty frames, calibrates and marches in place (knee bends
// to 70 degrees), sensor effects on, over two sensor seeds (one under the
// sanitizers), at 160x120 with the renderer's body parts as the
// segmentation, driven as the pipeline drives it: open loop (the chosen
// pose is the truth, every leg restarts from it each frame) and closed loop
// (each leg of the chosen pose is the tracker's candidate when it offers
// one, the truth otherwise). Then the person steps forward until the shins
// leave the bottom of the image.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/CrossedLegsDetector.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "ErrorTable.h"
#include "BodyPartsMeasure.h"
#include "SanitizerBuild.h"
#include "SceneFile.h"
#include "SkeletonFrameSession.h"
#include "TrueSegmentation.h"

namespace {

// Errors (mm), in lines with the shares within 60, 80 and 100 mm.
struct Errors : skeleton_test::ErrorTable {
    std::string Text(const char* name) const { return ErrorTable::Text(name, 60, 80, 100); }
};

float Distance(const Vector3D<float>& a, const Vector3D<float>& b) { return std::sqrt((a - b).MagnitudeSquared()); }

// Degrees between the thigh and the shin.
float KneeBend(const Pose& pose, Side side) {
    const Vector3D<float> upper = (pose.knee[side] - pose.hip[side]).Normalized();
    const Vector3D<float> lower = (pose.foot[side] - pose.knee[side]).Normalized();
    return std::acos(std::max(-1.0f, std::min(1.0f, upper.Dot(lower)))) * 57.29578f;
}

// The joint at a depth and inside the image: visible to the camera's frame.
bool InView(const DepthMapContainer& level, const Vector3D<float>& p) {
    if (!(p.z > 0.0f)) {
        return false;
    }
    const Vector3D<float> q = level.converter->ProjectivePt(p);
    return q.x >= 0 && q.y >= 0 && q.x < level.depthMap->XRes() && q.y < level.depthMap->YRes();
}

struct LoopResult {
    Errors foot;
    Errors knee;
    // Frames with a true bend beyond 45 degrees, and those with a tracked knee.
    int bentFrames = 0;
    int bentTracked = 0;
    // Legs restarted from the truth because the tracker offered none.
    int lostLegs = 0;
    // Per leg and measured frame: the chosen pose's knee bend and the knee
    // state the final update gave it.
    std::vector<int> kneeStates;
    std::vector<int> previousKneeStates;
    std::vector<float> bends;
    // The shin swung back from the thigh: (hinge x upper) . z > 0.
    std::vector<bool> swingsBack;
    // Side confidence updates with both legs tracked and uncrossed: those
    // that moved as the crossed-legs detector's verdicts say, the others,
    // and the rises among them.
    int sideUpdates = 0;
    int sideMismatches = 0;
    int sideRises = 0;
    // Measured frames with both legs tracked and their thighs crossed, and
    // those among them with a side confidence other than 0.
    int crossedFrames = 0;
    int crossedConfident = 0;
    // Tracked legs whose true foot lies below the image: placed with the
    // foot straight below the knee, unobserved, the lower leg out of view;
    // and the others.
    int hangingFeet = 0;
    int otherOutOfViewLegs = 0;
};

// The side confidences as the crossed-legs detector's verdicts move them:
// an independent detector on the same inputs gives the verdicts.
void CheckSideConfidence(LegTracker& tracker, const MultiResDepthMapContainer& levels, const UserInfo& user,
                         const BodySegmentation& parts, const Frame3D<float>& torso, LoopResult& result) {
    const bool bothTracked = tracker.m_legs[L].state.trackingState == LegTracker::State::TRACKED &&
                             tracker.m_legs[R].state.trackingState == LegTracker::State::TRACKED;
    Vector3D<float> hips[2], knees[2], feet[2], torsoHips[2];
    for (Side side : {L, R}) {
        const FootCandidate c = tracker.GetFootCandidate(side);
        hips[side] = c.root;
        knees[side] = c.middle;
        feet[side] = c.end;
        const float x = (side == L ? -0.5f : 0.5f) * user.bodyParameters.hipWidth;
        torsoHips[side] = torso.FrameToWorld(Vector3D<float>(x, -0.5f * user.bodyParameters.torsoHeight, 0.0f));
    }
    std::string text;
    const bool crossed =
        CrossedLegsDetector::UpperLegsAreCrossed1(user.bodyParameters, torso, torsoHips, hips, knees, feet, text);
    int verdicts[2] = {2, 2};
    CrossedLegsDetector detector;
    if (bothTracked && !crossed) {
        detector.Run3(levels, user, parts, torso, hips, knees, feet, true, verdicts);
    }
    const float before[2] = {tracker.m_legs[L].state.sideConfidence, tracker.m_legs[R].state.sideConfidence};
    tracker.UpdateStateUsingTrackedTorso(levels, user, parts, torso, true);
    if (bothTracked && crossed) {
        ++result.crossedFrames;
        result.crossedConfident +=
            tracker.m_legs[L].state.sideConfidence != 0.0f || tracker.m_legs[R].state.sideConfidence != 0.0f;
    }
    if (!bothTracked || crossed) {
        return;
    }
    for (Side side : {L, R}) {
        const double step = verdicts[side] == 0 ? 0.3 : (verdicts[side] == 1 ? -0.3 : 0.0);
        const float expected = static_cast<float>(std::min(1.0, std::max(0.0, before[side] + step)));
        ++result.sideUpdates;
        result.sideMismatches += tracker.m_legs[side].state.sideConfidence == expected ? 0 : 1;
        result.sideRises += tracker.m_legs[side].state.sideConfidence > before[side] ? 1 : 0;
    }
}

// Where the body-part labels come from.
enum class Labels { kRenderer, kSegmentation };

// The sensor seeds: 1 and 2, the first alone under the sanitizers, which
// repeat what release proves; the frame counts asked for are per seed.
const std::vector<int> kSeeds = vela_test::SensorSeeds({1, 2});
int PerSeed(int count) { return count * static_cast<int>(kSeeds.size()); }

// Plays a scene over the seeds, measured from its marked frame.
void Play(const char* file, const char* marker, bool closedLoop, LoopResult& result,
          Labels labels = Labels::kRenderer) {
    for (int seed : kSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string text = skeleton_test::ReadSceneFile(file, seed);
        const int frames = skeleton_test::SceneNumber(text, "frames count=(\\d+)");
        const int first = skeleton_test::SceneNumber(text, marker);
        ASSERT_GT(first, 0);
        skeleton_test_kit::SessionOptions options;
        options.width = 640;
        options.height = 480;
        options.labelLevel = QQVGA;
        options.handFilterLevel = QQVGA;
        skeleton_test_kit::FrameSession session;
        ASSERT_TRUE(session.Open(text, options)) << session.Error();
        LegTracker tracker;
        tracker.ReadParameters(session.IniPath(), false);
        // The real segmentation at 80x60 upscaled to 160x120, driven by the
        // previous true pose.
        skeleton_test_kit::BodyPartsMeasure segmentation(QQQVGA, QQVGA);
        // The tracker's own motion model: the segmentation feeds the person's.
        skeleton_test_kit::PersonFrame& person = session.Person(0);
        MotionModel motion;
        motion.ReadParameters(session.IniPath(), false);
        UserInfo user(person.body, motion, 1);
        Pose previous;
        bool havePrevious = false;
        while (session.Next() && session.SceneFrame() < frames - 1) {
            if (person.user == nullptr) {
                continue;
            }
            if (labels == Labels::kSegmentation) {
                ASSERT_TRUE(segmentation.Step(session, 0));
            }
            if (session.SceneFrame() < first - 5) {
                continue;
            }
            user.userId = person.user->userId;
            user.com = person.user->com;
            std::copy(person.user->boundsPix, person.user->boundsPix + 7, user.boundsPix);
            user.depthBounds = person.user->depthBounds;
            user.boundsRW = person.user->boundsRW;
            const Pose truth = session.TruePose(0);
            const SensorTime time = session.Time();
            const MultiResDepthMapContainer& levels = session.Containers();
            const skeleton_test::TrueSegmentation rendered(session.TrueParts(QQVGA), QQVGA);
            const BodySegmentation& parts =
                labels == Labels::kRenderer ? static_cast<const BodySegmentation&>(rendered)
                                            : segmentation.Segmentation();
            motion.PrecomputeForCurrentTime(time);
            if (havePrevious) {
                tracker.Update(levels, QQVGA, user, parts, session.EdgeDistances(), nullptr, previous, time);
                for (Side side : {L, R}) {
                    const LegTracker::LegInfo& leg = tracker.m_legs[side];
                    if (session.SceneFrame() < first || leg.state.trackingState != LegTracker::State::TRACKED ||
                        InView(levels[QQVGA], truth.foot[side])) {
                        continue;
                    }
                    const Vector3D<float> below =
                        leg.knee - Vector3D<float>(0.0f, user.bodyParameters.lowerLegLength, 0.0f);
                    const bool hanging = !leg.footObserved && leg.state.lowerLegOutOfView && leg.foot == below;
                    result.hangingFeet += hanging ? 1 : 0;
                    result.otherOutOfViewLegs += hanging ? 0 : 1;
                }
            }
            Pose chosen = truth;
            bool fromTracker[2] = {false, false};
            for (Side side : {L, R}) {
                const LegTracker::LegInfo& leg = tracker.m_legs[side];
                const int32_t state = leg.state.trackingState;
                const bool measured = havePrevious && session.SceneFrame() >= first;
                if (measured && InView(levels[QQVGA], truth.foot[side])) {
                    ++result.foot.frames;
                    ++result.knee.frames;
                    if (state == LegTracker::State::TRACKED) {
                        result.foot.values.push_back(Distance(leg.foot, truth.foot[side]));
                        result.knee.values.push_back(Distance(leg.knee, truth.knee[side]));
                    }
                    if (KneeBend(truth, side) > 45.0f) {
                        ++result.bentFrames;
                        result.bentTracked += leg.trackedKneeFound ? 1 : 0;
                    }
                }
                if (closedLoop && (state == LegTracker::State::TRACKED || state == LegTracker::State::LOST_BUT_KEPT)) {
                    const FootCandidate candidate = tracker.GetFootCandidate(side, truth.torso);
                    chosen.hip[side] = candidate.root;
                    chosen.knee[side] = candidate.middle;
                    chosen.foot[side] = candidate.end;
                    fromTracker[side] = true;
                } else if (closedLoop && measured) {
                    ++result.lostLegs;
                }
            }
            chosen.ComputeAccelerationStructures();
            if (havePrevious) {
                CheckSideConfidence(tracker, levels, user, parts, truth.torso, result);
            }
            for (Side side : {L, R}) {
                const int before = tracker.m_legs[side].state.kneeState;
                tracker.UpdateFinalState(levels[QQVGA], user, parts, side, chosen, time, !fromTracker[side]);
                if (closedLoop && fromTracker[side] && session.SceneFrame() >= first) {
                    result.kneeStates.push_back(tracker.m_legs[side].state.kneeState);
                    result.previousKneeStates.push_back(before);
                    result.bends.push_back(KneeBend(chosen, side));
                    const Vector3D<float> upper = (chosen.knee[side] - chosen.hip[side]).Normalized();
                    const Vector3D<float> lower = (chosen.foot[side] - chosen.knee[side]).Normalized();
                    const Matrix3X3<float>& r = chosen.torso.m_orientation;
                    const Vector3D<float> z(r.m02, r.m12, r.m22);
                    result.swingsBack.push_back(upper.Cross(lower).Normalized().Cross(upper).Dot(z) > 0.0f);
                }
            }
            motion.Update(chosen, time);
            previous = chosen;
            havePrevious = true;
        }
    }
}

TEST(LegTrackerOnSceneTest, OpenLoopFeetAndKneesOfAMarch) {
    LoopResult open;
    Play("march.scene", "first-marching-frame=(\\d+)", false, open);
    std::printf("open loop, renderer's body parts\n%s%s", open.foot.Text("foot").c_str(),
                open.knee.Text("knee").c_str());
    std::printf("tracked knees in frames bent beyond 45 degrees: %d of %d\n", open.bentTracked, open.bentFrames);
    ASSERT_GT(open.foot.frames, PerSeed(50));
    EXPECT_GE(open.foot.Share(100), 0.75);
    EXPECT_GE(open.knee.Share(100), 0.75);
    ASSERT_GT(open.bentFrames, PerSeed(5));
    EXPECT_GE(2 * open.bentTracked, open.bentFrames);
}

TEST(LegTrackerOnSceneTest, OpenAndClosedLoopOfAMarchOnTheRealSegmentation) {
    for (bool closedLoop : {false, true}) {
        LoopResult result;
        Play("march.scene", "first-marching-frame=(\\d+)", closedLoop, result, Labels::kSegmentation);
        std::printf("%s, real body segmentation\n%s%s", closedLoop ? "closed loop" : "open loop",
                    result.foot.Text("foot").c_str(), result.knee.Text("knee").c_str());
        std::printf("tracked knees in frames bent beyond 45 degrees: %d of %d; legs restarted: %d\n",
                    result.bentTracked, result.bentFrames, result.lostLegs);
        ASSERT_GT(result.foot.frames, PerSeed(50));
        if (!closedLoop) {
            EXPECT_GE(result.foot.Share(100), 0.75);
            EXPECT_GE(result.knee.Share(100), 0.75);
        } else {
            EXPECT_EQ(0, result.lostLegs);
        }
    }
}

TEST(LegTrackerOnSceneTest, ClosedLoopKeepsBothLegsThroughTheMarch) {
    LoopResult closed;
    Play("march.scene", "first-marching-frame=(\\d+)", true, closed);
    std::printf("closed loop, renderer's body parts\n%s%s", closed.foot.Text("foot").c_str(),
                closed.knee.Text("knee").c_str());
    std::printf("legs restarted from the truth: %d; tracked knees beyond 45 degrees: %d of %d\n", closed.lostLegs,
                closed.bentTracked, closed.bentFrames);
    ASSERT_GT(closed.foot.frames, PerSeed(50));
    EXPECT_EQ(0, closed.lostLegs);
    // The knee states follow the hysteresis: extended below 25 degrees; from
    // 35 degrees bent once the shin swings back (toward the torso's third
    // axis), as a knee bends, and bent until below 25 again.
    int wrongStates = 0;
    int bentStates = 0;
    for (size_t i = 0; i < closed.bends.size(); ++i) {
        const int state = closed.kneeStates[i];
        const int before = closed.previousKneeStates[i];
        bentStates += state == LegTracker::State::KNEE_BENT ? 1 : 0;
        if (closed.bends[i] < 25.0f) {
            wrongStates += state == LegTracker::State::KNEE_EXTENDED ? 0 : 1;
        } else if (closed.bends[i] > 35.0f && closed.bends[i] < 145.0f) {
            const bool bends = before != LegTracker::State::KNEE_EXTENDED || closed.swingsBack[i];
            wrongStates += state == (bends ? LegTracker::State::KNEE_BENT : LegTracker::State::KNEE_EXTENDED) ? 0 : 1;
        } else if (closed.bends[i] >= 25.0f && closed.bends[i] <= 35.0f) {
            // Inside the band the state stays.
            wrongStates += state == before ? 0 : 1;
        }
    }
    EXPECT_EQ(0, wrongStates);
    EXPECT_GT(bentStates, PerSeed(10));
    // The side confidence moves with the verdicts, and rises.
    std::printf("side confidence: %d updates, %d rises, %d not as the verdicts say\n", closed.sideUpdates,
                closed.sideRises, closed.sideMismatches);
    EXPECT_GT(closed.sideUpdates, PerSeed(50));
    EXPECT_GT(closed.sideRises, 0);
    EXPECT_EQ(0, closed.sideMismatches);
}

TEST(LegTrackerOnSceneTest, ShinsBelowTheImageHangStraightDownFromTheKnee) {
    for (bool closedLoop : {false, true}) {
        SCOPED_TRACE(closedLoop ? "closed loop" : "open loop");
        LoopResult result;
        Play("step_out.scene", "first-close-frame=(\\d+)", closedLoop, result);
        std::printf("%s: tracked legs with the foot below the image: %d hanging from the knee, %d otherwise\n",
                    closedLoop ? "closed loop" : "open loop", result.hangingFeet, result.otherOutOfViewLegs);
        EXPECT_GT(result.hangingFeet, PerSeed(10));
        EXPECT_EQ(0, result.otherOutOfViewLegs);
    }
}

TEST(LegTrackerOnSceneTest, OpenLoopFeetAndKneesOfARaisedKneeAndSideSteps) {
    struct Scene {
        const char* file;
        const char* marker;
    };
    for (const Scene scene : {Scene{"knee_raise.scene", "first-raised-frame=(\\d+)"},
                              Scene{"side_steps.scene", "first-stepping-frame=(\\d+)"}}) {
        SCOPED_TRACE(scene.file);
        LoopResult open;
        Play(scene.file, scene.marker, false, open);
        std::printf("open loop, %s\n%s%s", scene.file, open.foot.Text("foot").c_str(), open.knee.Text("knee").c_str());
        std::printf("tracked knees in frames bent beyond 45 degrees: %d of %d\n", open.bentTracked, open.bentFrames);
        ASSERT_GT(open.foot.frames, PerSeed(20));
        EXPECT_GE(open.foot.Share(100), 0.75);
        EXPECT_GE(open.knee.Share(100), 0.75);
    }
}

TEST(LegTrackerOnSceneTest, CrossedLegsHaveNoSideConfidence) {
    LoopResult closed;
    Play("legs_crossed.scene", "first-crossed-frame=(\\d+)", true, closed);
    std::printf("closed loop, crossed legs: %d frames with the thighs crossed, %d with a side confidence\n",
                closed.crossedFrames, closed.crossedConfident);
    EXPECT_GT(closed.crossedFrames, PerSeed(10));
    EXPECT_EQ(0, closed.crossedConfident);
    EXPECT_EQ(0, closed.sideMismatches);
}

}  // namespace

#endif
