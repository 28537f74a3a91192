// The leg tracker through the synthetic camera at 640x480 on a person who
// walks in after empty frames, calibrates and marches in place (knee bends
// to 70 degrees), sensor effects on, over two sensor seeds, at 160x120 with
// the renderer's body parts as the segmentation, driven as the pipeline
// drives it: open loop (the chosen pose is the truth, every leg restarts
// from it each frame) and closed loop (each leg of the chosen pose is the
// tracker's candidate when it offers one, the truth otherwise).

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "ErrorTable.h"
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
    std::vector<int> kneeStates;
    std::vector<float> bends;
};

// Plays the march over seeds 1 and 2, from the first marching frame.
void PlayMarch(bool closedLoop, LoopResult& result) {
    for (int seed : {1, 2}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string text = skeleton_test::ReadSceneFile("march.scene", seed);
        const int frames = skeleton_test::SceneNumber(text, "frames count=(\\d+)");
        const int first = skeleton_test::SceneNumber(text, "first-marching-frame=(\\d+)");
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
        Pose previous;
        bool havePrevious = false;
        while (session.Next() && session.SceneFrame() < frames - 1) {
            skeleton_test_kit::PersonFrame& person = session.Person(0);
            if (session.SceneFrame() < first - 5 || person.user == nullptr) {
                continue;
            }
            const UserInfo& user = *person.user;
            const Pose truth = session.TruePose(0);
            const SensorTime time = session.Time();
            const MultiResDepthMapContainer& levels = session.Containers();
            const skeleton_test::TrueSegmentation parts(session.TrueParts(QQVGA), QQVGA);
            person.motion.PrecomputeForCurrentTime(time);
            if (havePrevious) {
                tracker.Update(levels, QQVGA, user, parts, session.EdgeDistances(), nullptr, previous, time);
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
                tracker.UpdateStateUsingTrackedTorso(levels, user, parts, truth.torso, true);
            }
            for (Side side : {L, R}) {
                tracker.UpdateFinalState(levels[QQVGA], user, parts, side, chosen, time, !fromTracker[side]);
                if (closedLoop && session.SceneFrame() >= first) {
                    result.kneeStates.push_back(tracker.m_legs[side].state.kneeState);
                    result.bends.push_back(KneeBend(chosen, side));
                }
            }
            person.motion.Update(chosen, time);
            previous = chosen;
            havePrevious = true;
        }
    }
}

TEST(LegTrackerOnSceneTest, OpenLoopFeetAndKneesOfAMarch) {
    LoopResult open;
    PlayMarch(false, open);
    std::printf("open loop, renderer's body parts\n%s%s", open.foot.Text("foot").c_str(),
                open.knee.Text("knee").c_str());
    std::printf("tracked knees in frames bent beyond 45 degrees: %d of %d\n", open.bentTracked, open.bentFrames);
    ASSERT_GT(open.foot.frames, 100);
    EXPECT_GE(open.foot.Share(100), 0.75);
    EXPECT_GE(open.knee.Share(100), 0.75);
    ASSERT_GT(open.bentFrames, 10);
    EXPECT_GE(2 * open.bentTracked, open.bentFrames);
}

TEST(LegTrackerOnSceneTest, ClosedLoopKeepsBothLegsThroughTheMarch) {
    LoopResult closed;
    PlayMarch(true, closed);
    std::printf("closed loop, renderer's body parts\n%s%s", closed.foot.Text("foot").c_str(),
                closed.knee.Text("knee").c_str());
    std::printf("legs restarted from the truth: %d; tracked knees beyond 45 degrees: %d of %d\n", closed.lostLegs,
                closed.bentTracked, closed.bentFrames);
    ASSERT_GT(closed.foot.frames, 100);
    EXPECT_EQ(0, closed.lostLegs);
}

}  // namespace

#endif
