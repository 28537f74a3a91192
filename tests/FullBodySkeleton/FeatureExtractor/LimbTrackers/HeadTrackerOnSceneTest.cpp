// The head tracker on a rendered person who walks in after empty frames,
// then walks sideways at 0.5 m/s and leans, then raises a forearm across
// the face (head_walk_lean.scene), at 640x480 in truth mode, sensor effects
// on, over two sensor seeds (one under a sanitizer), over the scene's
// marked spans: driven as the
// feature extractor drives it, seeded each frame with
// the previous frame's tracked head (the true head surface point in the
// first frame and after a failure), the state machine updated before the
// frame from the true previous pose and after it with a detected head at
// the true head surface point. No motion model: the seed's offset is 0.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/HeadTracker.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "SceneFile.h"
#include "SanitizerBuild.h"
#include "SkeletonFrameSession.h"
#include "TrueSegmentation.h"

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
    int centreOnArm = 0;

    void Add(const ErrorTable& other) {
        frames += other.frames;
        tracked += other.tracked;
        sizeOk += other.sizeOk;
        centreOnArm += other.centreOnArm;
        errors.insert(errors.end(), other.errors.begin(), other.errors.end());
    }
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

// How the tracker sees the arms: with the renderer's body parts at QVGA
// as its segmentation and both arms flagged as tracked, or with an unrun
// segmentation (no arm labels).
// Seeded on the surface: every frame from the true previous head, at the
// depth the sensor shows in front of it (an arm's, where one covers it).
struct ArmView {
    bool trueParts = false;
    bool flagged = false;
    bool seedOnSurface = false;
};

// Scene frames named by the scene's marks: tracked from `first` (the frame
// before it gives the previous pose) to just before `end` (null: the last
// frame), counted in the table from `counted` (null: from `first`).
struct Span {
    const char* first;
    const char* end;
    const char* counted;
};

int Mark(const std::string& sceneText, const char* name) {
    return skeleton_test::SceneNumber(sceneText, (std::string(name) + "=(\\d+)").c_str());
}

// One tracker seeing the arms one way, with its state machine and its
// seed from frame to frame.
struct ArmViewRun {
    ArmViewRun(NACommonData* hub, const ArmView& view) : arms(view), tracker(hub) {}
    ArmView arms;
    HeadTracker tracker;
    StateMachine machine;
    HeadCandidate seed;
    bool seedTracked = false;
    ErrorTable table;
};

// Tracks the scene's span once for each arm view, all of them in one pass
// over the frames (the runs share nothing but the frames), each view's table
// into `tables`.
void TrackScene(const std::string& sceneText, const Span& span, const std::vector<ArmView>& views,
                std::vector<ErrorTable>& tables) {
    const int frames = skeleton_test::SceneNumber(sceneText, "frames count=(\\d+)");
    const int firstMeasured = Mark(sceneText, span.first);
    const int end = span.end != nullptr ? Mark(sceneText, span.end) : frames - 1;
    const int countFrom = span.counted != nullptr ? Mark(sceneText, span.counted) : firstMeasured;
    ASSERT_GT(firstMeasured, 0) << span.first;
    ASSERT_GT(end, firstMeasured + 1);
    ASSERT_LE(end, frames - 1);
    ASSERT_GE(countFrom, firstMeasured);
    ASSERT_LT(countFrom, end);
    skeleton_test_kit::SessionOptions options;
    options.width = 640;
    options.height = 480;
    options.labelLevel = QVGA;
    skeleton_test_kit::FrameSession session;
    ASSERT_TRUE(session.Open(sceneText, options)) << session.Error();
    std::vector<std::unique_ptr<ArmViewRun>> runs;
    for (const ArmView& view : views) {
        runs.emplace_back(new ArmViewRun(&session.Hub(), view));
    }
    BodySegmentation unrun("unused\\Algo");
    Array<HeadCandidate> noCandidates;
    bool havePrevious = false;
    Pose previous;
    // The camera starts the scene over after its last frame.
    while (session.Next() && session.SceneFrame() < end) {
        const skeleton_test_kit::PersonFrame& person = session.Person(0);
        const Pose truth = session.TruePose(0);
        // The first measured frame only gives the previous pose.
        if (session.SceneFrame() < firstMeasured - 1 || person.user == nullptr) {
            continue;
        }
        if (havePrevious) {
            const MultiResDepthMapContainer& levels = session.Containers();
            const skeleton_test::TrueSegmentation parts(session.TrueParts(QVGA), QVGA);
            const bool counted = session.SceneFrame() >= countFrom;
            for (std::unique_ptr<ArmViewRun>& run : runs) {
                const ArmView& arms = run->arms;
                HeadCandidate& seed = run->seed;
                ErrorTable& table = run->table;
                if (!run->seedTracked || arms.seedOnSurface) {
                    seed.position = TrueHeadSurfacePoint(previous, person.body);
                    const WorldPointConverter<float>& c = *levels[QVGA].converter;
                    const float kz = c.m_fPixelSizeFactor * seed.position.z;
                    seed.radius = 0.5f * (person.body.minHeadRadius + person.body.maxHeadRadius) / kz;
                    const xn::DepthMetaData& depth = *levels[QVGA].depthMap;
                    const int x = static_cast<int>(c.m_fCenterX + seed.position.x / kz);
                    const int y = static_cast<int>(c.m_fCenterY - seed.position.y / kz);
                    const int d = x >= 0 && y >= 0 && x < static_cast<int>(depth.XRes()) &&
                                          y < static_cast<int>(depth.YRes())
                                      ? depth(x, y)
                                      : 0;
                    if (arms.seedOnSurface && d > 0) {
                        seed.position = seed.position * (static_cast<float>(d) / seed.position.z);
                    }
                }
                run->machine.UpdateStatesBeforeFrame(true, previous, levels, *person.user, person.body, noCandidates);
                run->tracker.SetHeadCandidate(levels, seed, Vector3D<float>());
                const BodySegmentation& segmentation =
                    arms.trueParts ? static_cast<const BodySegmentation&>(parts) : unrun;
                run->seedTracked = run->tracker.Update(levels, *person.user, arms.flagged, arms.flagged, segmentation,
                                                       run->machine);
                table.frames += counted;
                if (run->seedTracked && counted) {
                    ++table.tracked;
                    HeadCandidate head;
                    EXPECT_TRUE(run->tracker.GetHeadCandidate(levels, head));
                    const Vector3D<float> surface = TrueHeadSurfacePoint(truth, person.body);
                    table.errors.push_back(std::sqrt((head.position - surface).MagnitudeSquared()));
                    const float kz = levels[QVGA].converter->m_fPixelSizeFactor * head.position.z;
                    table.sizeOk += head.radius >= person.body.minHeadRadius / kz * 0.999f &&
                                    head.radius <= person.body.maxHeadRadius / kz * 1.001f;
                    table.centreOnArm += parts.PointIsOnHands(true, true, static_cast<int>(head.ellipseCenter.x),
                                                              static_cast<int>(head.ellipseCenter.y), QVGA);
                }
                if (run->seedTracked) {
                    EXPECT_TRUE(run->tracker.GetHeadCandidate(levels, seed));
                }
                HeadCandidate detected;
                detected.source = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
                detected.score = 1.0f;
                detected.position = TrueHeadSurfacePoint(truth, person.body);
                run->machine.UpdateHeadAfterFrame(truth, detected, person.body);
            }
        }
        previous = truth;
        havePrevious = true;
    }
    tables.clear();
    for (const std::unique_ptr<ArmViewRun>& run : runs) {
        tables.push_back(run->table);
    }
}

// The scene over sensor seeds 1 and 2, each view's tables summed into its
// entry of `all`. Under a sanitizer seed 2 alone, the figures over both being
// the release build's: the held head behind the forearm is tracked in 27 of
// 40 frames on seed 1, 36 on seed 2, and the floor is over both.
void TrackOverSeeds(const Span& span, const std::vector<ArmView>& views, bool printSeeds,
                    std::vector<ErrorTable>& all) {
    all.assign(views.size(), ErrorTable());
    for (int seed : vela_test::SensorSeeds({1, 2}, 2)) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string text = skeleton_test::ReadSceneFile("head_walk_lean.scene", seed);
        ASSERT_FALSE(text.empty()) << "head_walk_lean.scene";
        std::vector<ErrorTable> tables;
        TrackScene(text, span, views, tables);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        for (size_t i = 0; i < views.size(); ++i) {
            if (printSeeds) {
                std::printf("seed %d: %s", seed, tables[i].Text().c_str());
            }
            all[i].Add(tables[i]);
        }
    }
}

TEST(HeadTrackerOnSceneTest, TheHeadIsFollowedThroughASidewaysWalkAndALean) {
    std::vector<ErrorTable> tables;
    TrackOverSeeds(Span{"first-measured-frame", "end-of-walk-frame", nullptr}, {ArmView()}, true, tables);
    ASSERT_FALSE(HasFatalFailure());
    const ErrorTable& all = tables[0];
    std::printf("all: %s", all.Text().c_str());
    ASSERT_GT(all.frames, 0);
    // Measured 0.77 tracked (92 of 120 frames), every tracked head within
    // 100 mm. The lost frames are single ones: more than half of them fit a
    // head of the right size but meet a pixel without depth (the sensor's
    // hole clusters on hair and skin, 15 % of the head's middle) on the walk
    // from the old centre to the new one, which ends the surface there; the
    // rest fit a head outside the body's head radii (rays ending early on
    // the ragged outline) or find fewer than five rays, a hole at the centre.
    EXPECT_GE(static_cast<double>(all.tracked) / all.frames, 0.75);
    EXPECT_GE(all.Share(100), 0.9);
    EXPECT_EQ(all.tracked, all.sizeOk);
}

TEST(HeadTrackerOnSceneTest, TheHeadIsFollowedBehindAForearmAcrossTheFace) {
    // After the walk and the lean the person raises the right forearm across
    // the face: tracked from the end of the walk, counted from the frame the
    // forearm covers the face on (the tracked centre lies on it). Held from
    // before the arm rose, the head's depth stays behind the arm, so the push
    // never fires and the arm labels change nothing; seeded each frame at the
    // forearm's depth, only the arm labels push the depth behind the arm onto
    // the head (without them the tracker keeps the forearm, ~110 mm off).
    // Floors at the measured values (0.79 tracked held, 0.58 seeded with
    // labels; 1.0 and 0.18 within 100 mm), the misses sensor holes as above.
    struct Case {
        const char* what;
        ArmView arms;
        double minTracked;
        double minWithin100;
        double maxWithin100;
    };
    const Case cases[] = {
        {"held, arms labelled and flagged", {true, true, false}, 0.75, 0.9, 1.0},
        {"held, no arm labels", {false, false, false}, 0.75, 0.9, 1.0},
        {"seeded on the forearm, arms labelled and flagged", {true, true, true}, 0.5, 0.9, 1.0},
        {"seeded on the forearm, arms labelled, not flagged", {true, false, true}, 0.0, 0.0, 0.3},
        {"seeded on the forearm, no arm labels", {false, false, true}, 0.0, 0.0, 0.3},
    };
    std::vector<ArmView> views;
    for (const Case& c : cases) {
        views.push_back(c.arms);
    }
    std::vector<ErrorTable> tables;
    TrackOverSeeds(Span{"end-of-walk-frame", nullptr, "first-covered-frame"}, views, false, tables);
    ASSERT_FALSE(HasFatalFailure());
    for (size_t i = 0; i < views.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const ErrorTable& all = tables[i];
        std::printf("forearm across the face, %s: centre on the arm %d; %s", c.what, all.centreOnArm,
                    all.Text().c_str());
        ASSERT_GT(all.frames, 0);
        EXPECT_GE(static_cast<double>(all.tracked) / all.frames, c.minTracked);
        EXPECT_GE(all.Share(100), c.minWithin100);
        EXPECT_LE(all.Share(100), c.maxWithin100);
        EXPECT_EQ(all.tracked, all.sizeOk);
        if (!c.arms.seedOnSurface) {
            EXPECT_GE(all.centreOnArm, all.tracked * 9 / 10);
        }
    }
}

}  // namespace

#endif
