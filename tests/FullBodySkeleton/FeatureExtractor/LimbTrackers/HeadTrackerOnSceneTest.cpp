// The head tracker on a rendered person who walks in after empty frames,
// then walks sideways at 0.5 m/s and leans (head_walk_lean.scene), at
// 640x480 in truth mode, sensor effects on, over two sensor seeds, measured
// from the scene's marked frame on: driven as the feature extractor drives it, seeded each frame with
// the previous frame's tracked head (the true head surface point in the
// first frame and after a failure), the state machine updated before the
// frame from the true previous pose and after it with a detected head at
// the true head surface point. No motion model: the seed's offset is 0.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/HeadTracker.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "SceneFile.h"
#include "SkeletonFrameSession.h"

namespace {

// The head joint moved toward the sensor by the body's head surface offset.
Vector3D<float> TrueHeadSurfacePoint(const Pose& pose, const BodyParameters& body) {
    Vector3D<float> p = pose.head;
    p.z -= body.headSurfaceOffset;
    return p;
}

struct ErrorTable {
    int frames = 0;
    int tracked = 0;
    int sizeOk = 0;
    std::vector<float> errors;

    double Share(float limit) const {
        return errors.empty() ? 0.0
                              : static_cast<double>(std::count_if(errors.begin(), errors.end(),
                                                                  [limit](float e) { return e <= limit; })) /
                                    errors.size();
    }
    float Quantile(double q) const {
        if (errors.empty()) {
            return 0.0f;
        }
        std::vector<float> sorted = errors;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<size_t>(q * (sorted.size() - 1))];
    }
    std::string Text() const {
        char text[256];
        std::snprintf(text, sizeof(text),
                      "frames %d tracked %d (%.3f) within 30/50/100 mm %.3f/%.3f/%.3f median %.1f p90 %.1f mm\n",
                      frames, tracked, frames > 0 ? static_cast<double>(tracked) / frames : 0.0, Share(30), Share(50),
                      Share(100), Quantile(0.5), Quantile(0.9));
        return text;
    }
};

void TrackScene(const std::string& sceneText, ErrorTable& table) {
    const int frames = skeleton_test::SceneNumber(sceneText, "frames count=(\\d+)");
    const int firstMeasured = skeleton_test::SceneNumber(sceneText, "first-measured-frame=(\\d+)");
    ASSERT_GT(firstMeasured, 0);
    ASSERT_GT(frames, firstMeasured + 1);
    skeleton_test_kit::SessionOptions options;
    options.width = 640;
    options.height = 480;
    options.labelLevel = QVGA;
    skeleton_test_kit::FrameSession session;
    ASSERT_TRUE(session.Open(sceneText, options)) << session.Error();
    HeadTracker tracker(&session.Hub());
    StateMachine machine;
    BodySegmentation segmentation("unused\\Algo");
    Array<HeadCandidate> noCandidates;
    bool havePrevious = false;
    Pose previous;
    HeadCandidate seed;
    bool seedTracked = false;
    // The camera starts the scene over after its last frame.
    while (session.Next() && session.SceneFrame() < frames - 1) {
        const skeleton_test_kit::PersonFrame& person = session.Person(0);
        const Pose truth = session.TruePose(0);
        // The first measured frame only gives the previous pose.
        if (session.SceneFrame() < firstMeasured - 1 || person.user == nullptr) {
            continue;
        }
        if (havePrevious) {
            const MultiResDepthMapContainer& levels = session.Containers();
            if (!seedTracked) {
                seed.position = TrueHeadSurfacePoint(previous, person.body);
                const float k = levels[QVGA].converter->m_fPixelSizeFactor;
                seed.radius =
                    0.5f * (person.body.minHeadRadius + person.body.maxHeadRadius) / (k * seed.position.z);
            }
            machine.UpdateStatesBeforeFrame(true, previous, levels, *person.user, person.body, noCandidates);
            tracker.SetHeadCandidate(levels, seed, Vector3D<float>());
            seedTracked = tracker.Update(levels, *person.user, false, false, segmentation, machine);
            ++table.frames;
            if (seedTracked) {
                ++table.tracked;
                HeadCandidate head;
                EXPECT_TRUE(tracker.GetHeadCandidate(levels, head));
                const Vector3D<float> surface = TrueHeadSurfacePoint(truth, person.body);
                table.errors.push_back(std::sqrt((head.position - surface).MagnitudeSquared()));
                const float kz = levels[QVGA].converter->m_fPixelSizeFactor * head.position.z;
                table.sizeOk += head.radius >= person.body.minHeadRadius / kz * 0.999f &&
                                head.radius <= person.body.maxHeadRadius / kz * 1.001f;
                seed = head;
            }
            HeadCandidate detected;
            detected.source = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
            detected.score = 1.0f;
            detected.position = TrueHeadSurfacePoint(truth, person.body);
            machine.UpdateHeadAfterFrame(truth, detected, person.body);
        }
        previous = truth;
        havePrevious = true;
    }
}

TEST(HeadTrackerOnSceneTest, TheHeadIsFollowedThroughASidewaysWalkAndALean) {
    ErrorTable all;
    for (int seed : {1, 2}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string text = skeleton_test::ReadSceneFile("head_walk_lean.scene", seed);
        ASSERT_FALSE(text.empty()) << "head_walk_lean.scene";
        ErrorTable table;
        TrackScene(text, table);
        ASSERT_FALSE(HasFatalFailure());
        std::printf("seed %d: %s", seed, table.Text().c_str());
        all.frames += table.frames;
        all.tracked += table.tracked;
        all.sizeOk += table.sizeOk;
        all.errors.insert(all.errors.end(), table.errors.begin(), table.errors.end());
    }
    std::printf("all: %s", all.Text().c_str());
    ASSERT_GT(all.frames, 0);
    // Measured 0.77 tracked (92 of 120 frames), every tracked head within
    // 100 mm. The lost frames are single ones: half of them fit a head of
    // the right size but find no depth from the old centre to the new one,
    // a third fit a head smaller than the body's head radius (rays ending
    // early on the ragged outline), the rest find fewer than five rays.
    EXPECT_GE(static_cast<double>(all.tracked) / all.frames, 0.75);
    EXPECT_GE(all.Share(100), 0.9);
    EXPECT_EQ(all.tracked, all.sizeOk);
}

}  // namespace

#endif
