/*
 * Tests the projector's image-space results against a pinhole model on a 640 by 480 depth
 * converter built over a fake stream. The fixture's Pixel helper maps a world point in front of
 * the camera to x / (kz) + cx and cy - y / (kz). Most tests sample points on a shape, keep only
 * those whose pixel falls inside the image, and require Contains to find each one in the returned
 * bounds within one pixel of slack. Exact cases use numbers traced by hand from k, and the random
 * trials use fixed seeds so that any failure reproduces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "../../XnAdapter/XnNodesTestSupport.h"
#include "QuorLibrary/Math/GeometryProjector.h"
#include "QuorLibrary/Math/Quaternion.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"

namespace {

using Projector = GeometryProjector<float>;

// A VGA converter on a fake stream: field of view 1.0226 rad, k = 0.0017533336.
class ImageProjectionTest : public ::testing::Test {
protected:
    // The stream's field-of-view and range properties are set first, then the stream is attached
    // to the depth generator, and only then is the converter built from that generator, so the
    // converter is constructed over a fully configured stream.
    ImageProjectionTest() {
        m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_HORIZONTAL_FOV, 1.0226f);
        m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_VERTICAL_FOV, 0.7966f);
        m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_MAX_VALUE, 10000);
        m_depth.SetStream(m_stream);
        // The tests rely on the converter's centre being (320, 240) for this 640 by 480 size, as
        // the optical-axis tests show.
        m_converter.reset(new WorldPointConverterBase<float>(m_depth, 640, 480));
    }

    // Pixel of a world point with Z > 0, as the corner projection computes it.
    Vector2D<float> Pixel(const Vector3D<float>& p) const {
        // Example with the fixture's k: at z = 1000, kz is about 1.7533, so x = 100 maps to about
        // 57.03 + 320 = 377.03. Image y grows downward, so world y is subtracted from the centre.
        const float kz = m_converter->m_fPixelSizeFactor * p.z;
        return Vector2D<float>(p.x / kz + m_converter->m_fCenterX, m_converter->m_fCenterY - p.y / kz);
    }

    // The pixel lies in the box, allowing slack pixels for rounding.
    static ::testing::AssertionResult Contains(const Box2D<int>& box, const Vector2D<float>& pixel, int slack) {
        // Floor rather than truncation, so a pixel at -0.5 becomes -1 and not 0; InImage already
        // excludes such pixels before Contains is called.
        const int x = static_cast<int>(std::floor(pixel.x));
        const int y = static_cast<int>(std::floor(pixel.y));
        // The slack widens all four sides of the box by the same amount.
        if (x >= box.min.x - slack && x <= box.max.x + slack && y >= box.min.y - slack && y <= box.max.y + slack) {
            return ::testing::AssertionSuccess();
        }
        // The failure message prints both the pixel and the box, so a failing random trial shows
        // how far outside the point fell.
        return ::testing::AssertionFailure() << "pixel " << pixel << " outside " << box;
    }

    // The range is half-open, which matches valid indices 0 to 639 and 0 to 479. Bounds are
    // clamped to the image, so the tests check only pixels that pass this test.
    bool InImage(const Vector2D<float>& pixel) const {
        return pixel.x >= 0 && pixel.y >= 0 && pixel.x < 640 && pixel.y < 480;
    }

    // m_oni must be declared before m_stream, because m_stream's initializer calls
    // m_oni.NewStream() and members are initialized in declaration order.
    vela_test::FakeOniStreams m_oni;
    OniStreamHandle m_stream = m_oni.NewStream();
    xn::DepthGenerator m_depth;
    // The converter is held by a pointer so that it can be built in the constructor body, after
    // the stream properties have been set.
    std::unique_ptr<WorldPointConverterBase<float>> m_converter;
};

// With k about 0.0017533, the radius at depth 1000 is about 28.52 pixels. The unclamped box is
// then about (291.48, 211.48, 348.52, 268.52) and the int box is (291, 211, 348, 268).
TEST_F(ImageProjectionTest, SegmentBoundsOnTheOpticalAxis) {
    const WorldPointConverterBase<float>& c = *m_converter;
    const Segment3D<float> segment(Vector3D<float>(0, 0, 1000), Vector3D<float>(0, 0, 2000));
    const Box2D<float> unclamped = Projector::GetApproximateProjectedBoundsUnclamped(c, segment, 50.0f);
    // The nearer end point's radius is the larger: 50 / (k 1000).
    const float r = 50.0f * (1.0f / (c.m_fPixelSizeFactor * 1000.0f));
    // This is an exact comparison, so r is written with the same reciprocal-then-multiply form of
    // the float expression. Rewriting it as 50 / (k 1000) might differ in the last bit.
    EXPECT_EQ(Box2D<float>(320 - r, 240 - r, 320 + r, 240 + r), unclamped);
    const Box2D<int> bounds = Projector::GetApproximateProjectedBounds(c, segment, 50.0f);
    // The int bounds truncate each side toward zero; here every side is positive, so truncation
    // and floor agree.
    EXPECT_EQ(Box2D<int>(static_cast<int>(320 - r), static_cast<int>(240 - r), static_cast<int>(320 + r),
                         static_cast<int>(240 + r)),
              bounds);
}

TEST_F(ImageProjectionTest, SegmentBoundsWithAnEndBehindTheCamera) {
    const WorldPointConverterBase<float>& c = *m_converter;
    // An end point at or behind the camera counts as the pixel (0, 0).
    const Segment3D<float> segment(Vector3D<float>(0, 0, 1000), Vector3D<float>(100, 100, -10));
    // With radius 0, the box runs from the behind end's (0, 0) to the front end's pixel, which is
    // the image centre (320, 240).
    EXPECT_EQ(Box2D<float>(0, 0, 320, 240), Projector::GetApproximateProjectedBoundsUnclamped(c, segment, 0.0f));
    EXPECT_EQ(Box2D<int>(0, 0, 320, 240), Projector::GetApproximateProjectedBounds(c, segment, 0.0f));

    // An end point just in front of the camera projects far beyond any
    // int: the bounds saturate and are clamped to the image.
    const Segment3D<float> near(Vector3D<float>(-1000, -1000, 1e-30f), Vector3D<float>(0, 0, 1000));
    // The front end (0, 0, 1000) with radius 10 spans about 5.70 pixels, giving min y 234 and max
    // x 325. The near end's x of -1000 / (k 1e-30) pushes min x below the image, so it clamps to
    // 0. Its y of 240 + 1000 / (k 1e-30) pushes max y above the image, so it clamps to 479.
    const float r = 10.0f * (1.0f / (c.m_fPixelSizeFactor * 1000.0f));
    EXPECT_EQ(Box2D<int>(0, static_cast<int>(240 - r), static_cast<int>(320 + r), 479),
              Projector::GetApproximateProjectedBounds(c, near, 10.0f));
}

TEST_F(ImageProjectionTest, SegmentBoundsHoldTheThickSegment) {
    // A fixed seed keeps the 300 random segments the same on every run.
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> x(-1500.0f, 1500.0f);
    std::uniform_real_distribution<float> z(400.0f, 5000.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> side(-1.0f, 1.0f);
    for (int trial = 0; trial < 300; ++trial) {
        const Segment3D<float> segment(Vector3D<float>(x(rng), x(rng), z(rng)),
                                       Vector3D<float>(x(rng), x(rng), z(rng)));
        const float radius = 200.0f * unit(rng);
        const Box2D<int> bounds = Projector::GetApproximateProjectedBounds(*m_converter, segment, radius);
        const Box2D<float> unclamped =
            Projector::GetApproximateProjectedBoundsUnclamped(*m_converter, segment, radius);
        // Only min x and max y are checked against the unclamped form: the clamped bounds must
        // equal the truncated unclamped side, limited to 0 and 479.
        EXPECT_EQ(std::max(0, static_cast<int>(unclamped.min.x)), bounds.min.x);
        EXPECT_EQ(std::min(479, static_cast<int>(unclamped.max.y)), bounds.max.y);
        for (int i = 0; i < 50; ++i) {
            // A point of the segment moved by up to the radius across the
            // viewing direction.
            const Vector3D<float> p = segment.GetStart() + (segment.GetEnd() - segment.GetStart()) * unit(rng) +
                                      Vector3D<float>(side(rng), side(rng), 0) * radius;
            const Vector2D<float> pixel = Pixel(p);
            if (InImage(pixel)) {
                // The trial number is streamed so that the failing segment can be found again from
                // the seed.
                ASSERT_TRUE(Contains(bounds, pixel, 1)) << trial;
            }
        }
    }
}

TEST_F(ImageProjectionTest, ProjectedLinePassesThroughProjectedPoints) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> x(-1500.0f, 1500.0f);
    std::uniform_real_distribution<float> z(500.0f, 5000.0f);
    std::uniform_real_distribution<float> t(-300.0f, 300.0f);
    for (int trial = 0; trial < 300; ++trial) {
        const Line3D<float> line(Vector3D<float>(x(rng), x(rng), z(rng)),
                                 Vector3D<float>(x(rng), x(rng), x(rng)), true);
        const Line2D<float> image = Projector::Project(*m_converter, line);
        // The image direction must come back normalized.
        EXPECT_NEAR(1.0f, image.m_direction.MagnitudeSquared(), 1e-5f);
        const Vector3D<float> origin = m_converter->ProjectivePt(line.m_origin);
        // The image origin must be exactly the projected 3D origin, so the test compares with
        // EXPECT_EQ.
        EXPECT_EQ(Vector2D<float>(origin.x, origin.y), image.m_origin);
        for (int i = 0; i < 20; ++i) {
            const Vector3D<float> p = line.GetPoint(t(rng));
            // Points within 100 of the camera plane, or behind it, are skipped. Their projections
            // grow without bound or are undefined, so no fixed tolerance would hold for them.
            if (p.z <= 100.0f) {
                continue;
            }
            const Vector3D<float> q = m_converter->ProjectivePt(p);
            const Vector2D<float> d = Vector2D<float>(q.x, q.y) - image.m_origin;
            // Distance of the projected point from the image line.
            ASSERT_NEAR(0.0f, d.Cross(image.m_direction), 1e-3f * (1.0f + std::sqrt(d.MagnitudeSquared())))
                << trial;
        }
    }
}

TEST_F(ImageProjectionTest, ProjectedLineSpecialCases) {
    struct Case {
        Vector3D<float> origin;
        Vector3D<float> direction;
    };
    // Directions along the viewing ray through the origin project to one
    // pixel: the image direction falls back to (1, 0).
    const Case alongRay[] = {{{0, 0, 1000}, {0, 0, 1}}, {{200, 100, 1000}, {200, 100, 1000}}};
    for (const Case& c : alongRay) {
        const Line2D<float> image = Projector::Project(*m_converter, Line3D<float>(c.origin, c.direction));
        // The fallback is compared exactly, so it must be the literal (1, 0) and not a normalized
        // near-zero vector.
        EXPECT_EQ(Vector2D<float>(1, 0), image.m_direction) << c.origin;
    }
    // An origin behind the camera projects to (0, 0).
    const Line2D<float> behind =
        Projector::Project(*m_converter, Line3D<float>(Vector3D<float>(0, 0, -50), Vector3D<float>(0, 0, 1050)));
    EXPECT_EQ(Vector2D<float>(0, 0), behind.m_origin);
    // The line's points in front of the camera are (0, 0, z), which all project to the centre
    // (320, 240). From (0, 0), the unit direction toward the centre has x = 320 / 400 = 0.8.
    const float s = 320.0f / std::sqrt(320.0f * 320.0f + 240.0f * 240.0f);
    EXPECT_NEAR(s, behind.m_direction.x, 1e-5f);
    // A horizontal world line stays horizontal in the image.
    const Line2D<float> horizontal =
        Projector::Project(*m_converter, Line3D<float>(Vector3D<float>(10, 20, 2000), Vector3D<float>(1, 0, 0)));
    // The line varies only in x at a fixed y and depth, so every point has the same image y; y
    // must come out exactly 0.
    EXPECT_NEAR(1.0f, horizontal.m_direction.x, 1e-5f);
    EXPECT_EQ(0.0f, horizontal.m_direction.y);
}

TEST_F(ImageProjectionTest, FrameBoxBoundsHoldTheBox) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> x(-1000.0f, 1000.0f);
    std::uniform_real_distribution<float> z(1500.0f, 4000.0f);
    std::uniform_real_distribution<float> size(10.0f, 400.0f);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 300; ++trial) {
        // A random rotation with a random axis and an angle up to about plus or minus pi places
        // each box at an arbitrary orientation.
        const Quaternion<float> q(angle(rng), Vector3D<float>(x(rng), x(rng), x(rng)));
        const Frame3D<float> frame(Vector3D<float>(x(rng), x(rng), z(rng)), q.ToMatrix());
        // The box is in frame coordinates with lo negative, but its far corner is lo plus an
        // independent size, so the box need not contain the frame origin.
        const Vector3D<float> lo(-size(rng), -size(rng), -size(rng));
        const Box3D<float> box(lo, lo + Vector3D<float>(size(rng), size(rng), size(rng)));
        const Box2D<int> bounds = Projector::GetProjectedBounds(*m_converter, frame, box);
        for (int i = 0; i < 50; ++i) {
            const Vector3D<float> local(box.min.x + (box.max.x - box.min.x) * unit(rng),
                                        box.min.y + (box.max.y - box.min.y) * unit(rng),
                                        box.min.z + (box.max.z - box.min.z) * unit(rng));
            // Samples are mapped to world space through the frame before projection, so the bounds
            // are tested in the same world coordinates that the frame-aware overload uses.
            const Vector2D<float> pixel = Pixel(frame.FrameToWorld(local));
            if (InImage(pixel)) {
                ASSERT_TRUE(Contains(bounds, pixel, 1)) << trial;
            }
        }
        // With the identity frame the box is axis-aligned: both forms agree
        // up to their rounding (truncation of corners, floor of sides).
        const Box3D<float> world(frame.m_origin + box.min, frame.m_origin + box.max);
        const Box2D<int> aligned = Projector::GetProjectedBounds(*m_converter, Frame3D<float>(), world);
        const Box2D<int> direct = Projector::GetProjectedBounds(*m_converter, world);
        // Any side past the image on its far edge means the box lies wholly off the image, and
        // such trials are skipped.
        if (aligned.min.x > 639 || aligned.min.y > 479 || aligned.max.x < 0 || aligned.max.y < 0) {
            continue;  // off the image, where the two forms clamp differently
        }
        // One pixel allows for the two rounding modes named above.
        EXPECT_NEAR(aligned.min.x, direct.min.x, 1) << trial;
        EXPECT_NEAR(aligned.min.y, direct.min.y, 1) << trial;
        EXPECT_NEAR(aligned.max.x, direct.max.x, 1) << trial;
        EXPECT_NEAR(aligned.max.y, direct.max.y, 1) << trial;
    }
}

TEST_F(ImageProjectionTest, FrameBoxCornersBehindTheCameraCountAsOrigin) {
    // A box straddling the camera plane: its corners behind count as (0, 0).
    const Box3D<float> box(Vector3D<float>(100, -200, -100), Vector3D<float>(200, -100, 1000));
    const Box2D<int> bounds = Projector::GetProjectedBounds(*m_converter, Frame3D<float>(), box);
    EXPECT_EQ(0, bounds.min.x);
    EXPECT_EQ(0, bounds.min.y);
    // The far corners: x from 200 at depth 1000, y from -200 at 1000.
    const float k = m_converter->m_fPixelSizeFactor;
    // 200 / (k 1000) is about 114.07, so max x is 320 + 114.07, which truncates to 434. Likewise
    // max y is 240 + 114.07, which truncates to 354.
    EXPECT_EQ(static_cast<int>(200.0f / (k * 1000.0f) + 320.0f), bounds.max.x);
    EXPECT_EQ(static_cast<int>(240.0f - -200.0f / (k * 1000.0f)), bounds.max.y);
}

TEST_F(ImageProjectionTest, AxisAlignedBoxBounds) {
    const float k = m_converter->m_fPixelSizeFactor;
    struct Case {
        Box3D<float> box;
        float nearZ;
        float farZ;
    };
    const Case cases[] = {
        // In front, straddling the optical axis.
        {Box3D<float>(Vector3D<float>(-100, -50, 1000), Vector3D<float>(150, 80, 1500)), 1000, 1500},
        // Behind the camera: depth 1 for both sides.
        {Box3D<float>(Vector3D<float>(-0.1f, -0.05f, -100), Vector3D<float>(0.08f, 0.1f, -50)), 1, 1},
        // Straddling the camera plane: the near side at depth 1.
        {Box3D<float>(Vector3D<float>(0.2f, 0.1f, -10), Vector3D<float>(0.3f, 0.2f, 2000)), 1, 2000},
    };
    for (const Case& c : cases) {
        // These are the reciprocal pixel scales at the near and far depths. A side takes the near
        // one when it points away from the centre, because that maximizes its reach.
        const float inear = 1.0f / (k * c.nearZ);
        const float ifar = 1.0f / (k * c.farZ);
        const Box3D<float>& b = c.box;
        // Each side at the depth that puts it farthest from the centre.
        const Box2D<int> expected(
            static_cast<int>(std::floor(b.min.x * (b.min.x < 0 ? inear : ifar) + 320.0f)),
            static_cast<int>(std::floor(240.0f - b.max.y * (b.max.y < 0 ? ifar : inear))),
            static_cast<int>(std::floor(b.max.x * (b.max.x < 0 ? ifar : inear) + 320.0f)),
            static_cast<int>(std::floor(240.0f - b.min.y * (b.min.y < 0 ? inear : ifar))));
        EXPECT_EQ(expected, Projector::GetProjectedBounds(*m_converter, b)) << b;
    }
    // Sides beyond the image are clamped, each on the side it can leave.
    const Box3D<float> wide(Vector3D<float>(-5000, -5000, 500), Vector3D<float>(5000, 5000, 600));
    EXPECT_EQ(Box2D<int>(0, 0, 639, 479), Projector::GetProjectedBounds(*m_converter, wide));
    // Sides so near the camera that their pixels leave int saturate first.
    const Box3D<float> huge(Vector3D<float>(-3e38f, -3e38f, 0), Vector3D<float>(3e38f, 3e38f, 1));
    // The expected result is the full image, with no overflow or wrap to a negative int.
    EXPECT_EQ(Box2D<int>(0, 0, 639, 479), Projector::GetProjectedBounds(*m_converter, huge));
}

TEST_F(ImageProjectionTest, AxisAlignedBoundsHoldSampledPoints) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> x(-2500.0f, 2500.0f);
    // Every box has z at least 300, so all samples lie in front of the camera and Pixel is defined
    // for them.
    std::uniform_real_distribution<float> z(300.0f, 5000.0f);
    std::uniform_real_distribution<float> size(1.0f, 800.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 300; ++trial) {
        const Vector3D<float> lo(x(rng), x(rng), z(rng));
        const Box3D<float> box(lo, lo + Vector3D<float>(size(rng), size(rng), size(rng)));
        const Box2D<int> bounds = Projector::GetProjectedBounds(*m_converter, box);
        for (int i = 0; i < 50; ++i) {
            const Vector3D<float> p(box.min.x + (box.max.x - box.min.x) * unit(rng),
                                    box.min.y + (box.max.y - box.min.y) * unit(rng),
                                    box.min.z + (box.max.z - box.min.z) * unit(rng));
            const Vector2D<float> pixel = Pixel(p);
            if (InImage(pixel)) {
                ASSERT_TRUE(Contains(bounds, pixel, 1)) << trial;
            }
        }
    }
}

}  // namespace

namespace {

// The ellipse of a pixel: (a / r1)^2 + (b / r2)^2 with (a, b) the pixel's
// offset along the ellipse's axes; at most 1 inside.
float EllipseValue(const Ellipse2D<float>& e, const Vector2D<float>& pixel) {
    // The offset is projected onto (m00, m10) for the first axis and onto (m01, m11) for the
    // second, and each projection is divided by that axis's length. Example: a circle of radius 10
    // and a pixel 5 along the first axis give a = 0.5 and a value of 0.25.
    const Vector2D<float> d = pixel - e.m_center;
    const float a = (e.m_axes.m00 * d.x + e.m_axes.m10 * d.y) / e.m_axisLengths.x;
    const float b = (e.m_axes.m01 * d.x + e.m_axes.m11 * d.y) / e.m_axisLengths.y;
    return a * a + b * b;
}

// How far the ellipse reaches along the unit direction n.
float Support(const Ellipse2D<float>& e, const Vector2D<float>& n) {
    // These are the components of n along the two axes. The square root is the ellipse's
    // half-width in direction n, so a circle of radius 10 centred at (320, 240) reaches 330 along
    // (1, 0).
    const float c0 = e.m_axes.m00 * n.x + e.m_axes.m10 * n.y;
    const float c1 = e.m_axes.m01 * n.x + e.m_axes.m11 * n.y;
    return e.m_center.Dot(n) + std::sqrt(c0 * c0 * e.m_axisLengths.x * e.m_axisLengths.x +
                                         c1 * c1 * e.m_axisLengths.y * e.m_axisLengths.y);
}

Vector3D<float> RandomUnit(std::mt19937& rng) {
    // Normalizing three independent standard normals gives a direction uniform over the sphere,
    // with no bias toward the cube's corners.
    std::normal_distribution<float> normal(0.0f, 1.0f);
    Vector3D<float> v(normal(rng), normal(rng), normal(rng));
    return v * (1.0f / v.Magnitude());
}

bool IsEmpty(const Ellipse2D<float>& e) {
    // This is the result that the tests expect from Project when the outline is no ellipse: zero
    // centre, zero lengths and identity axes, all compared exactly.
    return e.m_center == Vector2D<float>(0, 0) && e.m_axisLengths == Vector2D<float>(0, 0) &&
           e.m_axes.m00 == 1 && e.m_axes.m01 == 0 && e.m_axes.m10 == 0 && e.m_axes.m11 == 1;
}

TEST_F(ImageProjectionTest, EllipsoidOutlineHoldsItsProjectedSurface) {
    std::mt19937 rng(58);
    std::uniform_real_distribution<float> lateral(-800.0f, 800.0f);
    std::uniform_real_distribution<float> depth(900.0f, 4000.0f);
    std::uniform_real_distribution<float> semi(30.0f, 300.0f);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
    constexpr int kDirections = 90;
    // Depth is at least 900 and no semi-axis exceeds 300, so every surface point has z of at least
    // 600. Each ellipsoid is fully in front of the camera with the camera outside, and a non-empty
    // result is required.
    for (int trial = 0; trial < 100; ++trial) {
        const Quaternion<float> q(angle(rng), RandomUnit(rng));
        const Ellipsoid3D<float> ellipsoid(Vector3D<float>(lateral(rng), lateral(rng), depth(rng)), q.ToMatrix(),
                                           Vector3D<float>(semi(rng), semi(rng), semi(rng)));
        const Ellipse2D<float> e = Projector::Project(*m_converter, ellipsoid);
        ASSERT_FALSE(IsEmpty(e)) << trial;
        // The reach of the projected surface points along each direction.
        float reach[kDirections];
        // Starting at the most negative float means the first sample always replaces it.
        std::fill(reach, reach + kDirections, -std::numeric_limits<float>::max());
        // Surface points come from scaling a random unit vector by the semi-axes. This covers the
        // whole surface, though not uniformly.
        for (int i = 0; i < 4000; ++i) {
            const Vector3D<float> s = RandomUnit(rng);
            const Vector3D<float> p =
                ellipsoid.m_center + ellipsoid.m_axes * Vector3D<float>(s.x * ellipsoid.m_semiAxes.x,
                                                                        s.y * ellipsoid.m_semiAxes.y,
                                                                        s.z * ellipsoid.m_semiAxes.z);
            const Vector2D<float> pixel = Pixel(p);
            // Inside or on the outline, to a twentieth of a pixel.
            ASSERT_LE(std::sqrt(EllipseValue(e, pixel)),
                      1.0f + 0.05f / std::min(e.m_axisLengths.x, e.m_axisLengths.y))
                << trial;
            // Ninety directions spaced 4 degrees apart record the farthest sampled pixel in each
            // direction.
            for (int k = 0; k < kDirections; ++k) {
                const float a = 2.0f * 3.14159265f * k / kDirections;
                reach[k] = std::max(reach[k], pixel.Dot(Vector2D<float>(std::cos(a), std::sin(a))));
            }
        }
        // The outline hugs the hull of those points: within a pixel in every
        // direction.
        for (int k = 0; k < kDirections; ++k) {
            const float a = 2.0f * 3.14159265f * k / kDirections;
            // Outline and samples must agree within one pixel both ways. This catches an ellipse
            // that is too large, which the containment check above cannot.
            ASSERT_NEAR(Support(e, Vector2D<float>(std::cos(a), std::sin(a))), reach[k], 1.0f) << trial << " " << k;
        }
    }
}

TEST_F(ImageProjectionTest, SphereOnTheOpticalAxisAndConicsThatAreNoEllipse) {
    // A sphere on the axis: a circle about the image centre whose radius is
    // that of the tangent cone, r / sqrt(z^2 - r^2) over the pixel size.
    const float k = m_converter->m_fPixelSizeFactor;
    const Ellipse2D<float> circle = Projector::Project(
        *m_converter, Ellipsoid3D<float>(Vector3D<float>(0, 0, 2000), Matrix3X3<float>::Identity(),
                                         Vector3D<float>(100, 100, 100)));
    // 100 / sqrt(2000^2 - 100^2) is about 0.050063, which over k gives about 28.55 pixels. That is
    // slightly more than the 28.52 of 100 / (k 2000).
    const float radius = 100.0f / std::sqrt(2000.0f * 2000.0f - 100.0f * 100.0f) / k;
    EXPECT_NEAR(320.0f, circle.m_center.x, 1e-3f);
    EXPECT_NEAR(240.0f, circle.m_center.y, 1e-3f);
    EXPECT_NEAR(radius, circle.m_axisLengths.x, 1e-3f * radius);
    EXPECT_NEAR(radius, circle.m_axisLengths.y, 1e-3f * radius);

    struct Case {
        const char* what;
        Vector3D<float> center;
        Vector3D<float> semiAxes;
    };
    const Case cases[] = {
        {"sensor inside", Vector3D<float>(50, 0, 100), Vector3D<float>(300, 200, 400)},
        {"sensor on the surface side, cone past the camera plane", Vector3D<float>(1000, 0, 100),
         Vector3D<float>(200, 200, 200)},
        {"beside the camera", Vector3D<float>(-500, 800, 0), Vector3D<float>(100, 100, 100)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(IsEmpty(Projector::Project(
            *m_converter, Ellipsoid3D<float>(c.center, Matrix3X3<float>::Identity(), c.semiAxes))))
            << c.what;
    }
}

TEST_F(ImageProjectionTest, SphereBoundsAreClampedAtTheImageBorder) {
    const float k = m_converter->m_fPixelSizeFactor;
    // This is the same tangent-cone radius as above, about 28.55 pixels.
    const float r = 100.0f / std::sqrt(2000.0f * 2000.0f - 100.0f * 100.0f) / k;
    // Centred: the circle's box, truncated.
    const Box2D<int> centred = Projector::GetProjectedBounds(*m_converter, Sphere<float>(Vector3D<float>(0, 0, 2000), 100));
    EXPECT_NEAR(320.0f - r, centred.min.x, 1.0f);
    EXPECT_NEAR(240.0f - r, centred.min.y, 1.0f);
    EXPECT_NEAR(320.0f + r, centred.max.x, 1.0f);
    EXPECT_NEAR(240.0f + r, centred.max.y, 1.0f);

    struct Case {
        const char* what;
        Vector3D<float> center;
        float radius;
        Box2D<int> expectedClamped;  // -1 where the side is inside the image
    };
    // The left image edge at 2000 mm lies at x = -320 k 2000 = -1122 mm.
    const Case cases[] = {
        {"left and top", Vector3D<float>(-1122, 841, 2000), 150, Box2D<int>(0, 0, -1, -1)},
        {"right and bottom", Vector3D<float>(1122, -841, 2000), 150, Box2D<int>(-1, -1, 639, 479)},
        {"all sides", Vector3D<float>(0, 0, 600), 550, Box2D<int>(0, 0, 639, 479)},
    };
    for (const Case& c : cases) {
        const Box2D<int> b = Projector::GetProjectedBounds(*m_converter, Sphere<float>(c.center, c.radius));
        // The order is min x, min y, max x, max y, so even indices are x sides limited by 639 and
        // odd ones are y sides limited by 479.
        const int got[4] = {b.min.x, b.min.y, b.max.x, b.max.y};
        const int expected[4] = {c.expectedClamped.min.x, c.expectedClamped.min.y, c.expectedClamped.max.x,
                                 c.expectedClamped.max.y};
        for (int i = 0; i < 4; ++i) {
            if (expected[i] >= 0) {
                EXPECT_EQ(expected[i], got[i]) << c.what << " side " << i;
            } else {
                // A side marked -1 must lie strictly inside the image, which shows it was not
                // clamped.
                EXPECT_GT(got[i], 0) << c.what << " side " << i;
                EXPECT_LT(got[i], i % 2 == 0 ? 639 : 479) << c.what << " side " << i;
            }
        }
    }

    // Random spheres: every surface pixel in the image lies in the box.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> lateral(-1500.0f, 1500.0f);
    std::uniform_real_distribution<float> depth(800.0f, 4000.0f);
    std::uniform_real_distribution<float> radius(20.0f, 400.0f);
    for (int trial = 0; trial < 200; ++trial) {
        // Depth is at least 800 and the radius at most 400, so each sphere lies wholly in front of
        // the camera.
        const Sphere<float> sphere(Vector3D<float>(lateral(rng), lateral(rng), depth(rng)), radius(rng));
        const Box2D<int> bounds = Projector::GetProjectedBounds(*m_converter, sphere);
        for (int i = 0; i < 200; ++i) {
            const Vector2D<float> pixel = Pixel(sphere.m_center + RandomUnit(rng) * sphere.m_radius);
            if (InImage(pixel)) {
                ASSERT_TRUE(Contains(bounds, pixel, 1)) << trial;
            }
        }
    }
}

TEST_F(ImageProjectionTest, SilhouetteEdgesOfALimb) {
    const WorldPointConverterBase<float>& c = *m_converter;
    Segment2D<float> first;
    Segment2D<float> second;
    // Ends on one ray project to one pixel; a start circle holding the end
    // circle has no outer tangents.
    struct Refused {
        const char* what;
        Segment3D<float> limb;
        float r0;
        float r1;
    };
    const Refused refused[] = {
        {"coincident ends", Segment3D<float>(Vector3D<float>(0, 0, 1000), Vector3D<float>(0, 0, 2000)), 50, 50},
        {"coincident ends off axis", Segment3D<float>(Vector3D<float>(100, 50, 1000), Vector3D<float>(200, 100, 2000)),
         40, 40},
        {"|l| > L", Segment3D<float>(Vector3D<float>(0, 0, 1000), Vector3D<float>(10, 0, 1000)), 200, 10},
        {"|l| > L, end larger", Segment3D<float>(Vector3D<float>(0, 0, 1000), Vector3D<float>(10, 0, 1000)), 10, 200},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(Projector::GetApproximateProjectedSilhouetteEdges(c, r.limb, r.r0, r.r1, first, second)) << r.what;
    }

    // Equal pixel radii (the same radius at the same depth, or twice the
    // radius twice as far): both edges parallel to the axis at distance h.
    const Segment3D<float> equal[] = {
        Segment3D<float>(Vector3D<float>(-200, 0, 2000), Vector3D<float>(200, 100, 2000)),
        Segment3D<float>(Vector3D<float>(-100, -50, 1000), Vector3D<float>(300, 400, 2000)),
    };
    // The second pair has radius 50 at depth 1000 and 100 at depth 2000, giving 28.52 pixels at
    // both ends. The first pair gives 50 / (k 2000), about 14.26 pixels at both ends.
    const float radii[][2] = {{50, 50}, {50, 100}};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Projector::GetApproximateProjectedSilhouetteEdges(c, equal[i], radii[i][0], radii[i][1], first,
                                                                      second));
        const Vector2D<float> p0 = Pixel(equal[i].GetStart());
        const Vector2D<float> p1 = Pixel(equal[i].GetEnd());
        const Vector2D<float> e = (p1 - p0) * (1.0f / (p1 - p0).Magnitude());
        // n is e turned a quarter turn, so first must lie at plus h and second at minus h along
        // it.
        const Vector2D<float> n(-e.y, e.x);
        // h is taken from the start only, because both ends have the same pixel radius here.
        const float h = radii[i][0] / (equal[i].GetStart().z * c.m_fPixelSizeFactor);
        EXPECT_NEAR(h, (first.GetStart() - p0).Dot(n), 1e-3f) << i;
        EXPECT_NEAR(h, (first.GetEnd() - p1).Dot(n), 1e-3f) << i;
        EXPECT_NEAR(-h, (second.GetStart() - p0).Dot(n), 1e-3f) << i;
        EXPECT_NEAR(-h, (second.GetEnd() - p1).Dot(n), 1e-3f) << i;
        // The tangent points lie straight beside the end centres, because with equal radii the
        // edges are parallel to the axis.
        EXPECT_NEAR(0.0f, (first.GetStart() - p0).Dot(e), 1e-3f) << i;
        EXPECT_NEAR(0.0f, (second.GetEnd() - p1).Dot(e), 1e-3f) << i;
    }

    // Any limb: each edge touches both circles at its ends, with both
    // circles on one side of it; the edges come back with stale caches.
    std::mt19937 rng(58);
    std::uniform_real_distribution<float> lateral(-700.0f, 700.0f);
    std::uniform_real_distribution<float> depth(900.0f, 3500.0f);
    std::uniform_real_distribution<float> radius(20.0f, 90.0f);
    int accepted = 0;
    for (int trial = 0; trial < 500; ++trial) {
        const Segment3D<float> limb(Vector3D<float>(lateral(rng), lateral(rng), depth(rng)),
                                    Vector3D<float>(lateral(rng), lateral(rng), depth(rng)));
        const float r0 = radius(rng);
        const float r1 = radius(rng);
        // Both outputs are reused across trials, and GetLength is called on them before each
        // projection. The flag checks below require the projection to leave flags at 0 after these
        // calls.
        first.GetLength();
        second.GetLength();
        if (!Projector::GetApproximateProjectedSilhouetteEdges(c, limb, r0, r1, first, second)) {
            continue;
        }
        ++accepted;
        EXPECT_EQ(0, first.GetFlags());
        EXPECT_EQ(0, second.GetFlags());
        const Vector2D<float> p0 = Pixel(limb.GetStart());
        const Vector2D<float> p1 = Pixel(limb.GetEnd());
        // These are the pixel radii of the two end circles. With radii up to 90 and depths of at
        // least 900 they stay below about 57 pixels.
        const float h0 = r0 / (limb.GetStart().z * c.m_fPixelSizeFactor);
        const float h1 = r1 / (limb.GetEnd().z * c.m_fPixelSizeFactor);
        // The tolerance scales with the projected axis length, with a floor of 1 pixel for short
        // axes.
        const float tolerance = 2e-3f * std::max(1.0f, (p1 - p0).Magnitude());
        for (const Segment2D<float>* edge : {&first, &second}) {
            const Vector2D<float> d = edge->GetEnd() - edge->GetStart();
            const Vector2D<float> normal = Vector2D<float>(-d.y, d.x) * (1.0f / d.Magnitude());
            // Each edge end must lie on its circle, at the pixel radius from that circle's centre.
            ASSERT_NEAR(h0, (edge->GetStart() - p0).Magnitude(), tolerance) << trial;
            ASSERT_NEAR(h1, (edge->GetEnd() - p1).Magnitude(), tolerance) << trial;
            const float s0 = (p0 - edge->GetStart()).Dot(normal);
            const float s1 = (p1 - edge->GetStart()).Dot(normal);
            // Each circle's centre must lie at the radius from the edge's line, which makes the
            // line tangent to both circles.
            ASSERT_NEAR(h0, std::abs(s0), tolerance) << trial;
            ASSERT_NEAR(h1, std::abs(s1), tolerance) << trial;
            // The same sign puts both circles on one side of the edge, which makes it an outer
            // tangent rather than a crossing one.
            ASSERT_GT(s0 * s1, 0.0f) << trial;
        }
        // The two edges lie on opposite sides of the axis.
        const Vector2D<float> axis = p1 - p0;
        const float side0 = axis.x * (first.GetStart().y - p0.y) - axis.y * (first.GetStart().x - p0.x);
        const float side1 = axis.x * (second.GetStart().y - p0.y) - axis.y * (second.GetStart().x - p0.x);
        // The cross products give each edge's side of the axis; their product is negative only if
        // the edges lie on opposite sides.
        ASSERT_LT(side0 * side1, 0.0f) << trial;
    }
    // At least 400 of the 500 random limbs must be accepted, so refusals stay rare for these
    // ranges and the checks above run on most trials.
    EXPECT_GT(accepted, 400);
}

}  // namespace
