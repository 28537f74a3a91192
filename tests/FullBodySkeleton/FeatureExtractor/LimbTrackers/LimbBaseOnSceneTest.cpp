// The limb trackers' shared occlusion and visibility tests on a rendered
// person who walks in after empty frames and holds the right forearm across
// the front of the torso, the hand in front of the left upper arm
// (arm_cross.scene): 320x240 in truth mode, sensor effects on, sensor seeds
// 1 and 2, every frame from the marked first crossed frame, with the
// renderer's body parts at 320x240 as the segmentation. Each case must give
// its answer in at least 90 % of the frames: the sensor's noise and holes
// may move a single sample.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/BaseTracker.h"
#include "SceneAnalyzer/SAPlanes.h"
#include "SceneFile.h"
#include "SkeletonFrameSession.h"
#include "TrueSegmentation.h"

namespace {

// mm: how far above the forearm's axis the torso point lies.
constexpr float kAboveForearm = 100.0f;

// One crossed frame with the points the cases read, all in world mm.
struct CrossedFrame {
    const DepthMapContainer* level = nullptr;
    const UserInfo* user = nullptr;
    const skeleton_test::TrueSegmentation* parts = nullptr;
    // The floor as a plane set: the pixels of the true floor carry its id.
    const SAPlanes* floor = nullptr;
    // The middle of the right forearm's axis, its unit direction from the
    // elbow toward the hand, and the unit direction across it in the image
    // plane that points up.
    Vector3D<float> forearmMiddle;
    Vector3D<float> along;
    Vector3D<float> across;
    // The torso's surface kAboveForearm above the forearm's middle.
    Vector3D<float> aboveForearm;
    // The left foot's lowest surface point the sensor shows.
    Vector3D<float> footBottom;
    // The left upper arm's axis at the right hand's height, moved to the
    // arm's front surface.
    Vector3D<float> behindHand;
};

int DepthAt(const DepthMapContainer& level, const Vector3D<float>& p) {
    const Vector3D<float> pixel = level.converter->ProjectivePt(p);
    const int x = static_cast<int>(pixel.x);
    const int y = static_cast<int>(pixel.y);
    const xn::DepthMetaData& depth = *level.depthMap;
    if (x < 0 || y < 0 || x >= static_cast<int>(depth.XRes()) || y >= static_cast<int>(depth.YRes())) {
        return 0;
    }
    return depth(x, y);
}

// The world point of the lowest left lower leg pixel with depth in the
// column of the foot joint: the shoe's front where it meets the floor.
bool LowestFootPoint(const DepthMapContainer& level, const skeleton_test::TrueSegmentation& parts,
                     const Vector3D<float>& foot, Vector3D<float>& lowest) {
    const Vector3D<float> pixel = level.converter->ProjectivePt(foot);
    const int x = static_cast<int>(pixel.x);
    const int height = static_cast<int>(level.depthMap->YRes());
    const Array2D<short>* labels = parts.GetSegmentation(level.resolution);
    if (x < 0 || x >= static_cast<int>(level.depthMap->XRes()) || labels == nullptr) {
        return false;
    }
    for (int y = height - 1; y >= std::max(0, static_cast<int>(pixel.y)); --y) {
        const int z = (*level.depthMap)(x, y);
        if (z > 0 && (*labels)(y, x) == LLLeg) {
            const WorldPointConverter<float>& c = *level.converter;
            const float kz = c.m_fPixelSizeFactor * static_cast<float>(z);
            lowest = Vector3D<float>((static_cast<float>(x) - c.m_fCenterX) * kz,
                                     (c.m_fCenterY - static_cast<float>(y)) * kz, static_cast<float>(z));
            return true;
        }
    }
    return false;
}

// Marks with the floor's plane id (1) every pixel whose world point lies
// within 40 mm of the floor's height and is not the user's.
void PaintFloor(const DepthMapContainer& level, int userId, float floorHeight, SAPlanes& planes) {
    const int width = static_cast<int>(level.depthMap->XRes());
    const int height = static_cast<int>(level.depthMap->YRes());
    planes.m_resolution = level.resolution;
    planes.m_planeIdMap.AllocateData(width, height);
    const WorldPointConverter<float>& c = *level.converter;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int z = (*level.depthMap)(x, y);
            const float worldY = (c.m_fCenterY - static_cast<float>(y)) * c.m_fPixelSizeFactor * static_cast<float>(z);
            const bool floor = z > 0 && (*level.labelMap)(x, y) != userId && std::fabs(worldY - floorHeight) < 40.0f;
            planes.m_planeIdMap.WritableData()[y * width + x] = floor ? 1 : 0;
        }
    }
}

// Plays arm_cross.scene over sensor seeds 1 and 2 and hands every crossed
// frame to onFrame.
template <typename OnFrame>
void PlayCrossedArm(OnFrame onFrame) {
    for (int seed : {1, 2}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string text = skeleton_test::ReadSceneFile("arm_cross.scene", seed);
        ASSERT_FALSE(text.empty()) << "arm_cross.scene";
        const int frames = skeleton_test::SceneNumber(text, "frames count=(\\d+)");
        const int firstCrossed = skeleton_test::SceneNumber(text, "first-crossed-frame=(\\d+)");
        ASSERT_GT(firstCrossed, 0);
        ASSERT_GT(frames, firstCrossed + 1);
        skeleton_test_kit::SessionOptions options;
        options.labelLevel = QVGA;
        skeleton_test_kit::FrameSession session;
        ASSERT_TRUE(session.Open(text, options)) << session.Error();
        // The camera starts the scene over after its last frame.
        while (session.Next() && session.SceneFrame() < frames - 1) {
            const skeleton_test_kit::PersonFrame& person = session.Person(0);
            if (session.SceneFrame() < firstCrossed || person.user == nullptr) {
                continue;
            }
            const vela::scene::FrameTruth& truth = session.Truth();
            ASSERT_GT(truth.floorNormal.y, 0.999) << "the floor lies level";
            const Pose pose = session.TruePose(0);
            const DepthMapContainer& level = session.Level(QVGA);
            const skeleton_test::TrueSegmentation parts(session.TrueParts(QVGA), QVGA);
            SAPlanes floor;
            const float floorHeight = static_cast<float>(truth.floorPoint.y);
            PaintFloor(level, person.user->userId, floorHeight, floor);

            CrossedFrame frame;
            frame.level = &level;
            frame.user = person.user;
            frame.parts = &parts;
            frame.floor = &floor;
            frame.forearmMiddle = (pose.elbow[R] + pose.hand[R]) * 0.5f;
            frame.along = (pose.hand[R] - pose.elbow[R]).Normalized();
            frame.across = Vector3D<float>(-frame.along.y, frame.along.x, 0.0f).Normalized();
            if (frame.across.y < 0.0f) {
                frame.across = frame.across * -1.0f;
            }
            const Vector3D<float> above = frame.forearmMiddle + frame.across * kAboveForearm;
            const int aboveDepth = DepthAt(level, above);
            ASSERT_GT(aboveDepth, 0) << "frame " << session.SceneFrame();
            frame.aboveForearm = above * (static_cast<float>(aboveDepth) / above.z);
            ASSERT_TRUE(LowestFootPoint(level, parts, pose.foot[L], frame.footBottom))
                << "frame " << session.SceneFrame();
            const Vector3D<float> shoulder = pose.shoulder[L];
            const Vector3D<float> elbow = pose.elbow[L];
            const float t = (pose.hand[R].y - shoulder.y) / (elbow.y - shoulder.y);
            frame.behindHand = shoulder + (elbow - shoulder) * t;
            frame.behindHand.z -= person.body.upperArmRadius;
            onFrame(frame);
        }
    }
}

// The share of frames in which a case gave its answer, per case.
struct CaseTally {
    std::vector<int> agreed;
    int frames = 0;

    // Prints the occlusion cases' counts; each answer in 90 % of the frames.
    template <typename Case, size_t N>
    void ExpectOcclusions(const char* point, const Case (&cases)[N]) const {
        ASSERT_GT(frames, 0);
        for (size_t i = 0; i < N; ++i) {
            std::printf("%s, %s: %s in %d of %d frames\n", point, cases[i].what,
                        cases[i].notOccluded ? "not occluded" : "occluded", agreed[i], frames);
            EXPECT_GE(static_cast<double>(agreed[i]) / frames, 0.9) << cases[i].what;
        }
    }
};

TEST(LimbBaseOnSceneTest, APointAboveTheCrossingForearmIsHiddenWhereTheModeSamplesTowardIt) {
    // The torso point 100 mm above the forearm's axis; the forearm lies about
    // 100 mm in front of the torso, so a sample 100 mm toward it lands on it.
    enum Direction { kAlong, kToward, kAway };
    struct Case {
        const char* what;
        Side side;  // whose arm the point is taken for
        int mode;
        Direction direction;
        int margin;
        bool notOccluded;
    };
    const Case cases[] = {
        {"mode 0 along the forearm", L, 0, kAlong, 50, true},
        {"mode 0 toward the forearm", L, 0, kToward, 50, false},
        {"mode 1 away from the forearm", L, 1, kAway, 50, true},
        {"mode 1 toward the forearm", L, 1, kToward, 50, false},
        {"mode 2 along the forearm", L, 2, kAlong, 50, false},
        {"mode 2 away from the forearm", L, 2, kAway, 50, false},
        {"mode 3 along the forearm", L, 3, kAlong, 50, false},
        {"mode 3 toward the forearm", L, 3, kToward, 50, true},
        {"mode 7 away from the forearm", L, 7, kAway, 50, false},
        {"mode 2, a margin deeper than the forearm's lead", L, 2, kAlong, 300, true},
        {"mode 2, the right arm's own forearm", R, 2, kAlong, 50, true},
    };
    const int count = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    CaseTally tally;
    tally.agreed.assign(count, 0);
    BaseTracker tracker;
    PlayCrossedArm([&](const CrossedFrame& f) {
        ++tally.frames;
        for (int i = 0; i < count; ++i) {
            const Case& c = cases[i];
            const Vector3D<float> direction = c.direction == kAlong    ? f.along
                                              : c.direction == kToward ? f.across * -1.0f
                                                                       : f.across;
            const bool clear = tracker.CheckNotOccluded(*f.level, *f.user, *f.parts, Arm, c.side, f.aboveForearm,
                                                        c.mode, direction, c.margin, nullptr);
            tally.agreed[i] += clear == c.notOccluded;
        }
    });
    ASSERT_FALSE(HasFatalFailure());
    tally.ExpectOcclusions("above the crossing forearm", cases);
}

TEST(LimbBaseOnSceneTest, TheFloorInFrontOfAFootHidesItOnlyWithoutThePlanes) {
    // Below the foot's lowest point the image shows the floor in front of
    // it, more than 150 mm nearer; with the planes it is the floor's.
    struct Case {
        const char* what;
        int mode;
        bool withPlanes;
        bool notOccluded;
    };
    const Case cases[] = {
        {"mode 2 without the planes", 2, false, false},
        {"mode 2 with the planes", 2, true, true},
        {"mode 0 down the leg without the planes", 0, false, false},
        {"mode 0 down the leg with the planes", 0, true, true},
        {"mode 3 across the leg without the planes", 3, false, true},
    };
    const int count = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    CaseTally tally;
    tally.agreed.assign(count, 0);
    BaseTracker tracker;
    const Vector3D<float> down(0.0f, -1.0f, 0.0f);
    PlayCrossedArm([&](const CrossedFrame& f) {
        ++tally.frames;
        for (int i = 0; i < count; ++i) {
            const Case& c = cases[i];
            const bool clear = tracker.CheckNotOccluded(*f.level, *f.user, *f.parts, Leg, L, f.footBottom, c.mode,
                                                        down, 50, c.withPlanes ? f.floor : nullptr);
            tally.agreed[i] += clear == c.notOccluded;
        }
    });
    ASSERT_FALSE(HasFatalFailure());
    tally.ExpectOcclusions("the left foot's lowest point", cases);
}

TEST(LimbBaseOnSceneTest, VisibilityIsWholeInTheOpenReducedBehindTheOtherArmAndNoneOffTheImage) {
    struct Case {
        const char* what;
        Side side;
        double low;
        double high;
    };
    // The forearm's middle in front of everything; the left upper arm's
    // surface behind the right hand; the forearm's middle 3 m to the side.
    const Case cases[] = {
        {"the crossing forearm, in the open", R, 1.0, 1.0},
        {"the left upper arm behind the right hand", L, 0.25, 0.75},
        {"a point off the image", R, 0.0, 0.0},
    };
    const int count = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    CaseTally tally;
    tally.agreed.assign(count, 0);
    std::vector<double> sums(count, 0.0);
    int handHides = 0;
    BaseTracker tracker;
    PlayCrossedArm([&](const CrossedFrame& f) {
        ++tally.frames;
        const Vector3D<float> points[] = {f.forearmMiddle, f.behindHand,
                                          f.forearmMiddle + Vector3D<float>(3000.0f, 0.0f, 0.0f)};
        for (int i = 0; i < count; ++i) {
            const float v = tracker.ComputePointVisibility(*f.level, f.parts, Arm, cases[i].side, points[i]);
            sums[i] += v;
            tally.agreed[i] += v >= cases[i].low && v <= cases[i].high;
        }
        // The right hand is labelled as the right lower arm.
        handHides += tracker.IsOccludedBySpecificBodyPart(*f.level, f.parts, f.behindHand, RLArm);
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(tally.frames, 0);
    for (int i = 0; i < count; ++i) {
        std::printf("visibility of %s: within %.2f..%.2f in %d of %d frames, mean %.3f\n", cases[i].what,
                    cases[i].low, cases[i].high, tally.agreed[i], tally.frames, sums[i] / tally.frames);
        EXPECT_GE(static_cast<double>(tally.agreed[i]) / tally.frames, 0.9) << cases[i].what;
    }
    std::printf("the right lower arm hides the left upper arm in %d of %d frames\n", handHides, tally.frames);
    EXPECT_GE(static_cast<double>(handHides) / tally.frames, 0.9);
}

}  // namespace

#endif
