// The true surfaces' nearest-point distance against every point's, on a
// person's delivered and clean points: near the person, inside the body,
// far off, at the points themselves and at the x of one.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "EdgeTruth.h"
#include "SkeletonFrameSession.h"

namespace {

using skeleton_test_kit::Surface;
using skeleton_test_kit::TrueSurfaces;

TEST(TrueSurfacesTest, DistanceIsTheNearestOfAllThePoints) {
    skeleton_test_kit::FrameSession session;
    ASSERT_TRUE(session.Open("camera resolution=320x240 elevation=1000\nsensor seed=3\nframes count=2\nwall z=4500\n"
                             "person height=1750\n  at 0 pos=-300,2600 yaw=20\n  pose 0 tpose\n",
                             skeleton_test_kit::SessionOptions()))
        << session.Error();
    ASSERT_TRUE(session.Next());
    TrueSurfaces surfaces(session);
    surfaces.Update(session);
    // The fixed seed makes the picked points and offsets the same on every run, so a failing query
    // can be reproduced.
    std::mt19937 random(11);
    for (Surface surface : {Surface::kDelivered, Surface::kClean}) {
        const auto& points = surfaces.Points(0, surface);
        // More than 1000 points ensures a real surface was delivered and keeps points.size() - 1 a
        // valid upper bound for the picks.
        ASSERT_GT(points.size(), 1000u);
        std::uniform_int_distribution<size_t> pick(0, points.size() - 1);
        std::normal_distribution<float> near(0.0f, 40.0f);
        std::uniform_real_distribution<float> far(-3000.0f, 3000.0f);
        // The queries cycle through four kinds by i % 4: 0 is the point itself (distance 0), 1 is
        // within about 40 mm, 2 is up to 3000 mm off on each axis, and 3 is on the x axis at the
        // point's x. For example, i = 6 gives a far query.
        for (int i = 0; i < 600; ++i) {
            const Vector3D<float>& on = points[pick(random)];
            Vector3D<float> q = on;
            if (i % 4 == 1) q = on + Vector3D<float>(near(random), near(random), near(random));
            if (i % 4 == 2) q = on + Vector3D<float>(far(random), far(random), far(random));
            if (i % 4 == 3) q = Vector3D<float>(on.x, 0.0f, 0.0f);
            // Starting at infinity lets the first point always set the minimum.
            double best = std::numeric_limits<double>::infinity();
            for (const Vector3D<float>& p : points) {
                // Each difference is taken in double before squaring, so the brute-force minimum
                // carries no float rounding.
                const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
                best = std::min(best, dx * dx + dy * dy + dz * dz);
            }
            ASSERT_EQ(std::sqrt(best), surfaces.Distance(0, q, surface)) << i;
        }
    }
}

}  // namespace
