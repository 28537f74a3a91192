// Hand refinement on a rendered person 2 m away holding the left arm out
// sideways, the estimator's hand and elbow at the true ones.
//
// The renderer's hand joint lies 0.03 H past the wrist, on the palm, and the
// search box starts at the hand: the cluster of the hand's edges always lies
// beyond it, on the visible surface. Along the forearm the refined hand lands
// about where the forearm extension does (50-58 mm on, the extension 59.5 mm),
// but 33-45 mm nearer the sensor than the true joint inside the hand, so it
// is not nearer the true joint than the extension (60-71 mm against 59.5 mm
// over seeds 1-3). Both distances are printed.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "LBSOnCamera.h"
#include "LearnedSkeleton/HandFix.h"
#include "LearnedSkeleton/LBS.h"
#include "SkeletonFrameSession.h"

namespace {

using skeleton_test_kit::FrameSession;

constexpr float kHeight = 1750;

std::string ArmOutSideways(int seed, int frames) {
    return "camera resolution=320x240 elevation=1000 tilt=0\nsensor seed=" + std::to_string(seed) +
           "\nframes count=" + std::to_string(frames) +
           " fps=30\nwall z=4000\nperson height=1750\n  at 0 pos=0,2000\n"
           "  pose 0 stand left_arm=85,0,0,0\n";
}

TEST(HandFixOnScene, AnArmHeldOutSidewaysEndsOnTheRenderedHand) {
    for (int seed : {1, 2, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        skeleton_test_kit::SessionOptions options;
        options.labelLevel = QVGA;
        options.handFilterLevel = QVGA;
        lbs_test::SceneUser user;
        const int frames = 2;
        ASSERT_TRUE(user.Open(ArmOutSideways(seed, frames), options));
        ASSERT_TRUE(user.Bind(QVGA, 2000, false, {1.0f}, 800));
        FrameSession& session = user.session;
        LBS& lbs = user.Lbs();
        HandFix fix;
        for (int frame = 0; frame < frames; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            ASSERT_TRUE(user.Next());
            const skeleton_test_kit::PersonFrame& person = user.Person();
            // Runs the estimator's edge detector on the person.
            user.Update();
            ASSERT_TRUE(lbs.output_valid);

            const Pose truth = session.TruePose(0);
            Pose refined;
            fix.ImproveLBSHandPoints(&lbs, person.body, session.Level(QVGA), truth, refined);
            // The cluster path, not the fallback.
            ASSERT_TRUE(fix.HandOk(L)) << fix.EdgePoints().Size() << " edge points, " << fix.Clusters().Size()
                                       << " clusters";

            const Vector3D<float> forearm = truth.hand[L] - truth.elbow[L];
            const Vector3D<float> unit = forearm * (1.0f / forearm.Magnitude());
            const Vector3D<float> extended = truth.hand[L] + forearm * 0.2f;
            const Vector3D<float> offset = refined.hand[L] - truth.hand[L];
            const float along = offset.Dot(unit);
            const Vector3D<float> across = offset - unit * along;
            const float refinedError = offset.Magnitude();
            const float extendedError = (extended - truth.hand[L]).Magnitude();
            std::printf("seed %d frame %d: refined hand %.1f mm from the true one (%.1f along the forearm, "
                        "%.1f in depth), the extension %.1f mm\n",
                        seed, frame, refinedError, along, offset.z, extendedError);
            EXPECT_NEAR(extendedError, 0.2f * forearm.Magnitude(), 1e-2f);
            // On the hand: beyond the joint, short of the fingertips (0.078 H
            // on), on the forearm's line in the image, on the visible surface.
            EXPECT_GT(along, 20.0f);
            EXPECT_LT(along, 0.078f * kHeight);
            EXPECT_LT(Vector3D<float>(across.x, across.y, 0).Magnitude(), 20.0f);
            EXPECT_LT(offset.z, 0.0f);
            EXPECT_GT(offset.z, -60.0f);
        }
    }
}

}  // namespace
