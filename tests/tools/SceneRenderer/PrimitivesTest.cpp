/*
 * Checks each primitive's ray hit against an independent answer. Tilted walls and a floor are
 * rendered through SceneRenderer and compared pixel by pixel with closed-form plane depths, while
 * the sphere, round cone and box are tested directly through RenderPrimitive::Intersect. In every
 * direct test the world ray is mapped into the primitive's local frame with ToLocal or the inverse
 * axes before the call, and the returned depth is compared as the hit point's camera z. The last
 * test ties Intersect to ShapeContains so that the two views of each solid agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "SceneRenderer/Primitives.h"
#include "SceneRenderer/Random.h"
#include "SceneRenderer/SceneRenderer.h"
#include "RendererTestSupport.h"

namespace {

using namespace vela::scene;

// Exact depths: no noise, no quantisation, no shadow.
RenderSettings ExactSettings(int width, int height) {
    // Exact settings let the expected depths below be compared to within rounding alone.
    RenderSettings s;
    s.nWidth = width;
    s.nHeight = height;
    s.bQuantise = false;
    s.bShadow = false;
    s.dNoise = 0.0;
    scene_test::SwitchEffectsOff(s);
    return s;
}

TEST(Primitives, PlanesAtKnownDistanceAndTilt) {
    struct Case {
        double tilt;
        bool floor;
    };
    // Three camera tilts look at a wall 3 m ahead, and one tilted camera looks at the floor alone.
    for (const Case c : {Case{0.0, false}, Case{20.0, false}, Case{-10.0, false}, Case{15.0, true}}) {
        Scene scene;
        scene.camera.dTilt = c.tilt;
        scene.camera.dElevation = 1200.0;
        scene.bFloor = c.floor;
        if (!c.floor) scene.walls.push_back(WallDef{'z', 3000.0});
        SceneRenderer renderer(scene);
        ASSERT_TRUE(renderer.SetSettings(ExactSettings(160, 120)));
        RenderedFrame frame;
        renderer.Render(0, frame);
        const double tilt = Radians(c.tilt);
        int checked = 0;
        for (int r = 0; r < 120; ++r) {
            for (int col = 0; col < 160; ++col) {
                const Vec3 ray = renderer.Camera().RayDirection(col, r);
                // Room: camera at height e, axis (0, -sin, cos), up (0, cos, sin).
                double expected;
                if (c.floor) {
                    // down is the ray's vertical component in the room; only a negative value
                    // reaches the floor 1200 mm below. With a 15 degree tilt the centre ray has
                    // down = -sin 15 = -0.259, giving 1200 / 0.259, about 4636 mm.
                    const double down = ray.y * std::cos(tilt) - std::sin(tilt);
                    expected = down < 0.0 ? -1200.0 / down : 0.0;
                } else {
                    // With tilt 0 this is 3000 on every pixel. A positive tilt makes rows with
                    // positive ray.y reach the wall sooner.
                    expected = 3000.0 / (ray.y * std::sin(tilt) + std::cos(tilt));
                }
                const double rounded = std::floor(expected + 0.5);
                // The frame stores whole millimetres, so a depth that rounds past 10000 or below
                // the sensor's MinDepth must come out as 0 rather than as a clipped value.
                if (rounded > 10000.0 || rounded < renderer.Sensor().MinDepth()) expected = 0.0;
                const uint16_t got = frame.depth[r * 160 + col];
                if (expected == 0.0) {
                    EXPECT_EQ(0, got) << r << "," << col;
                } else {
                    // The half-millimetre tolerance allows for rounding to uint16.
                    EXPECT_NEAR(expected, got, 0.5 + 1e-6) << r << "," << col;
                    ++checked;
                }
            }
        }
        // At least 5000 of the 19200 pixels must carry depth, so a frame with no depth cannot
        // pass.
        EXPECT_GT(checked, 5000);
    }
}

TEST(Primitives, SphereDepthIsTheAnalyticFirstHit) {
    const Vec3 centre(120.0, -80.0, 2000.0);
    const double radius = 250.0;
    Shape sphere;
    sphere.kind = Shape::Kind::Ellipsoid;
    sphere.origin = centre;
    sphere.axes = Mat3::Diagonal(radius, radius, radius);
    const RenderPrimitive p(sphere, 1);
    const DepthCamera camera(320, 240);
    int hits = 0;
    for (int r = 0; r < 240; r += 2) {
        for (int c = 0; c < 320; c += 2) {
            const Vec3 d = camera.RayDirection(c, r);
            // Distance of the ray (through the origin) from the centre.
            const Vec3 unit = d / Length(d);
            // along is where the ray passes closest to the centre, and miss is the ray's distance
            // from the centre at that point.
            const double along = Dot(centre, unit);
            const double miss = Length(centre - unit * along);
            double depth = 0.0;
            const bool hit = p.Intersect(p.ToLocal() * d, depth);
            if (miss > radius + 1e-6) {
                EXPECT_FALSE(hit);
                continue;
            }
            // Rays within 1e-6 of tangent may fall either way and are skipped.
            if (miss > radius - 1e-6) continue;  // grazing
            ASSERT_TRUE(hit) << r << "," << c;
            // The near root lies sqrt(r^2 - miss^2) before the closest point along the unit ray,
            // and scaling by unit.z turns that length into depth. The ray through the centre has
            // miss 0 and depth 2000 - 250 = 1750.
            const double expected = (along - std::sqrt(radius * radius - miss * miss)) * unit.z;
            EXPECT_NEAR(expected, depth, 1e-6);
            ++hits;
        }
    }
    // Only every other row and column is sampled, so 120 x 160 rays are cast.
    EXPECT_GT(hits, 200);
}

// Inside test of a round cone in its local frame: the distance to the axis
// segment against the radius there is convex, so a ternary search finds it.
bool InsideRoundCone(const Vec3& q, double length, double ra, double rb) {
    auto excess = [&](double h) {
        // The radius grows linearly from ra at h = 0 to rb at h = length along the local y axis.
        const double r = ra + (rb - ra) * h / length;
        return Length(q - Vec3(0, h, 0)) - r;
    };
    double lo = 0.0, hi = length;
    // Sixty thirds-steps shrink the bracket to (2/3)^60, about 3e-11, of the length.
    for (int i = 0; i < 60; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (excess(m1) < excess(m2)) hi = m2;
        else lo = m1;
    }
    // The ends are tested as well in case the minimum sits at a cap.
    return std::min({excess(0.0), excess(length), excess(0.5 * (lo + hi))}) <= 0.0;
}

TEST(Primitives, RoundConeAgreesWithBruteForceMarching) {
    // A fixed seed makes the 20 random cones the same on every run.
    SeededRandom random(7);
    int hits = 0;
    for (int trial = 0; trial < 20; ++trial) {
        const Vec3 a(random.NextUniform() * 400 - 200, random.NextUniform() * 400 - 200, 1500 + random.NextUniform() * 500);
        const Vec3 b = a + Vec3(random.NextUniform() * 600 - 300, random.NextUniform() * 600 - 300,
                                random.NextUniform() * 600 - 300);
        const double ra = 30 + random.NextUniform() * 80, rb = 20 + random.NextUniform() * 80;
        const double ratio = 0.4 + random.NextUniform();
        const Shape shape = MakeRoundCone(a, b, ra, rb, Vec3(random.NextUniform(), 1, 0.3), ratio, kPartTorso);
        const RenderPrimitive p(shape, 1);
        const Mat3 toLocal = shape.axes.Inverse();
        for (int ray = 0; ray < 40; ++ray) {
            // Rays aimed near the solid's bounding sphere.
            const Vec3 target = p.BoundCentre() + Vec3(random.NextUniform() - 0.5, random.NextUniform() - 0.5,
                                                       random.NextUniform() - 0.5) * (2.0 * p.BoundRadius());
            // Dividing by z gives the ray a z of 1, so the march parameter t is also the depth.
            const Vec3 d = target / target.z;
            double depth = 0.0;
            const bool hit = p.Intersect(toLocal * d, depth);
            // March from the camera in 1 mm steps, then bisect.
            double found = -1.0;
            const double step = 1.0;
            // The march runs only across the bounding sphere's depth range and never starts before
            // 1 mm.
            for (double t = std::max(1.0, p.BoundCentre().z - p.BoundRadius() - 1); t < p.BoundCentre().z + p.BoundRadius() + 1; t += step) {
                if (InsideRoundCone(toLocal * (d * t - a), shape.length, ra, rb)) {
                    double lo = t - step, hi = t;
                    // Fifty halvings of the 1 mm bracket leave hi as the first inside depth to far
                    // below the 1e-3 tolerance.
                    for (int i = 0; i < 50; ++i) {
                        const double m = 0.5 * (lo + hi);
                        if (InsideRoundCone(toLocal * (d * m - a), shape.length, ra, rb)) hi = m;
                        else lo = m;
                    }
                    found = hi;
                    break;
                }
            }
            if (found < 0.0) {
                // Marching can step over a sliver a grazing ray clips.
                if (hit) {
                    // With no marched hit, a reported hit still has to lead inside within 0.3 mm
                    // past its depth.
                    EXPECT_TRUE(InsideRoundCone(toLocal * (d * (depth + 0.01) - a), shape.length, ra, rb) ||
                                InsideRoundCone(toLocal * (d * (depth + 0.3) - a), shape.length, ra, rb));
                }
                continue;
            }
            ASSERT_TRUE(hit) << "trial " << trial << " ray " << ray;
            EXPECT_NEAR(found, depth, 1e-3) << "trial " << trial << " ray " << ray;
            ++hits;
        }
    }
    EXPECT_GT(hits, 100);
}

TEST(Primitives, BoxFrontFaceAndMisses) {
    Shape box;
    box.kind = Shape::Kind::Box;
    box.origin = Vec3(0, 0, 2000);
    // The face at z = 2000 - 50 = 1950 is the front face. The ray (0.01, -0.02, 1) meets it at x =
    // 19.5, y = -39, within the 100 by 200 face.
    box.axes = Mat3::Diagonal(100, 200, 50);
    const RenderPrimitive p(box, 0);
    double depth = 0;
    ASSERT_TRUE(p.Intersect(p.ToLocal() * Vec3(0.01, -0.02, 1), depth));
    EXPECT_NEAR(1950.0, depth, 1e-9);
    // This ray reaches x = 390 already at z = 1950, which is beyond the 100 half-width through the
    // box's whole depth.
    EXPECT_FALSE(p.Intersect(p.ToLocal() * Vec3(0.2, 0, 1), depth));
    // A ray pointing away from the box never meets it.
    EXPECT_FALSE(p.Intersect(p.ToLocal() * Vec3(0, 0, -1), depth));
}

}  // namespace

namespace {

// Where a camera ray first meets a solid, the solid's inside test turns
// from outside to inside: the two views of a shape agree. Round cones with
// the thicker end either way and stretched across, one sphere swallowing
// the other, an ellipsoid and a turned box.
TEST(Primitives, ContainmentAgreesWithTheRayHits) {
    using namespace vela::scene;
    Shape ellipsoid;
    ellipsoid.kind = Shape::Kind::Ellipsoid;
    ellipsoid.origin = Vec3(30, -20, 2000);
    ellipsoid.axes = Mat3::FromColumns(Vec3(120, 0, 0), Vec3(0, 80, 30), Vec3(0, -20, 60));
    Shape box;
    box.kind = Shape::Kind::Box;
    box.origin = Vec3(-40, 10, 1800);
    box.axes = RotY(0.4) * Mat3::Diagonal(100, 150, 60);
    const Shape shapes[] = {
        MakeRoundCone(Vec3(0, -200, 2000), Vec3(20, 200, 2100), 120, 80, Vec3(1, 0, 0), 1.4, kPartTorso),
        MakeRoundCone(Vec3(0, -200, 2000), Vec3(-30, 150, 1900), 60, 140, Vec3(1, 0, 0.3), 1.0, kPartTorso),
        MakeRoundCone(Vec3(0, 0, 2000), Vec3(0, 30, 2000), 150, 60, Vec3(0, 0, 1), 1.2, kPartHead),
        ellipsoid,
        box,
    };
    for (size_t s = 0; s < sizeof(shapes) / sizeof(shapes[0]); ++s) {
        SCOPED_TRACE(s);
        const RenderPrimitive primitive(shapes[s], 1);
        int hits = 0;
        // An 81 by 81 fan of rays with slopes up to 0.16 either way covers the shapes, all of
        // which lie near z = 2000.
        for (int i = -40; i <= 40; ++i) {
            for (int j = -40; j <= 40; ++j) {
                const Vec3 ray(i * 0.004, j * 0.004, 1.0);
                double depth = 0.0;
                if (!primitive.Intersect(primitive.ToLocal() * ray, depth)) {
                    // A missed ray must not pass inside the shape at z = 2000, near the middle of
                    // every shape's depth.
                    EXPECT_FALSE(ShapeContains(shapes[s], ray * 2000.0)) << i << "," << j;
                    continue;
                }
                ++hits;
                // Because the ray's z is 1, ray * depth is the world hit point, and 0.01 mm on
                // either side of it must lie outside and then inside.
                EXPECT_FALSE(ShapeContains(shapes[s], ray * (depth - 0.01))) << i << "," << j;
                EXPECT_TRUE(ShapeContains(shapes[s], ray * (depth + 0.01))) << i << "," << j;
            }
        }
        EXPECT_GT(hits, 200);
    }
}

}  // namespace
