// Smoothing on painted curved edges: a silhouette whose outline bends in the
// image at one depth, and one whose top edge runs straight along a row but
// bends in depth.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "EdgeFrames.h"
#include "EdgesOldChecks.h"

namespace {

using vela_test::EdgeFrame;
using vela_test::EdgeHub;
using Point = std::array<double, 3>;

// The half window by reference depth.
int HalfWindow(int referenceDepth) { return referenceDepth > 3000 ? 2 : (referenceDepth > 2000 ? 3 : 4); }

// The least-squares quadratic v(t) = c0 + c1 t + c2 t^2 through the values
// at t = -h .. h, from its normal equations solved directly.
struct Quadratic {
    double c0, c1, c2;

    double At(double t) const { return c0 + c1 * t + c2 * t * t; }
    double Slope(double t) const { return c1 + 2.0 * c2 * t; }
};

Quadratic FitQuadratic(const std::vector<double>& v, int h) {
    double m[3][4] = {};
    for (int j = -h; j <= h; ++j) {
        const double row[3] = {1.0, static_cast<double>(j), static_cast<double>(j * j)};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                m[a][b] += row[a] * row[b];
            }
            m[a][3] += row[a] * v[j + h];
        }
    }
    for (int col = 0; col < 3; ++col) {
        for (int r = col + 1; r < 3; ++r) {
            const double f = m[r][col] / m[col][col];
            for (int c = col; c < 4; ++c) {
                m[r][c] -= f * m[col][c];
            }
        }
    }
    double c[3];
    for (int r = 2; r >= 0; --r) {
        double sum = m[r][3];
        for (int k = r + 1; k < 3; ++k) {
            sum -= m[r][k] * c[k];
        }
        c[r] = sum / m[r][r];
    }
    return Quadratic{c[0], c[1], c[2]};
}

// The window of pixel i of an edge of n pixels: its centre and the pixel's
// t in it. The first and last windows also serve the pixels before and
// after their centres.
void WindowOf(int i, int n, int h, int& centre, int& t) {
    centre = std::min(std::max(i, h), n - h - 1);
    t = i - centre;
}

// A user before a far wall, columns 30 .. 90 from row 40 down to the
// image's last row (which is the valid image's border, so no edge runs
// along it): one open edge up the left side, along the top and down the
// right side. The top-left corner is square, the top-right one rounded as a
// quarter circle of `radius` pixels.
class RoundedCorner {
public:
    static constexpr int kLeft = 30;
    static constexpr int kRight = 90;
    static constexpr int kTop = 40;

    RoundedCorner(int depth, int radius) : m_depth(depth), m_radius(radius) {}

    void Paint(EdgeFrame& frame) const {
        const double cx = kRight - m_radius + 0.5;
        const double cy = kTop + m_radius - 0.5;
        for (int x = kLeft; x <= kRight; ++x) {
            int top = kTop;
            const double u = x + 0.5 - cx;
            if (u > 0.0) {
                top = static_cast<int>(std::lround(cy - std::sqrt(std::max(0.0, m_radius * m_radius - u * u))));
            }
            frame.Paint(x, top, x, EdgeFrame::kHeight - 1, static_cast<uint16_t>(m_depth), 1);
        }
    }
    // Pixels of the two bends: the square corner and the rounded one.
    bool InSquareCorner(const EdgePixel& p) const { return p.position.x == kLeft && p.position.y == kTop; }
    bool InRoundedCorner(const EdgePixel& p) const {
        return p.position.x > kRight - m_radius && p.position.y < kTop + m_radius;
    }

private:
    int m_depth;
    int m_radius;
};

const Edge* OnlyEdge(const EdgesOld& d) {
    return d.m_edgePool.Size() == 2 ? &d.m_edgePool[1] : nullptr;
}

// An edge bent in the image at one depth has one shift all along, so its
// world curve is the image curve scaled by the pixel's width there: every
// pixel's smoothed point, tangent and squared curvature are those of the
// least-squares quadratic over its window, the turning over each corner
// adds up to a right angle, and curvature peaks mark the corners only.
TEST(EdgesOldSmoothingTest, AnImageBendFollowsItsFittedQuadraticAndPeaksOnlyAtTheCorners) {
    struct Case {
        int depth;   // mm; windows of 9, 9, 7 and 5 pixels
        int radius;  // pixels: about 100 mm
    };
    const Case cases[] = {{1200, 12}, {2000, 7}, {2800, 5}, {3500, 4}};
    auto hub = std::make_unique<EdgeHub>(EdgeHub::Tables::kClosedForm);
    ASSERT_TRUE(hub->Ready());
    const EdgesOld& d = hub->Detector();
    const WorldPointConverter<float>& converter = *d.m_pConverter;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.depth << " mm");
        const RoundedCorner shape(c.depth, c.radius);
        EdgeFrame frame(8000);
        shape.Paint(frame);
        hub->Run(frame, 1, c.depth);
        ASSERT_NO_FATAL_FAILURE(vela_test::ExpectConsistent(d));
        const Edge* edge = OnlyEdge(d);
        ASSERT_NE(edge, nullptr);
        ASSERT_FALSE(edge->cyclic);
        const int n = edge->length;
        const int h = HalfWindow(c.depth);
        const EdgePixel* pixels = edge->first;

        std::vector<double> x(n), y(n);
        for (int i = 0; i < n; ++i) {
            x[i] = pixels[i].position.x;
            y[i] = pixels[i].position.y;
            ASSERT_EQ(pixels[i].position.z, pixels[0].position.z);
        }
        // Within a bend, or near enough for its window to reach one.
        std::vector<int> bend(n, 0);  // 0 straight, 1 square corner, 2 rounded corner
        for (int i = 0; i < n; ++i) {
            const int kind = shape.InSquareCorner(pixels[i]) ? 1 : (shape.InRoundedCorner(pixels[i]) ? 2 : 0);
            for (int j = std::max(0, i - h); kind != 0 && j <= std::min(n - 1, i + h); ++j) {
                bend[j] = kind;
            }
        }
        double turning[3] = {};
        int peaks[3] = {};
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(::testing::Message() << "pixel " << i << " at " << x[i] << "," << y[i]);
            const EdgePixel& p = pixels[i];
            int centre, t;
            WindowOf(i, n, h, centre, t);
            const std::vector<double> wx(x.begin() + centre - h, x.begin() + centre + h + 1);
            const std::vector<double> wy(y.begin() + centre - h, y.begin() + centre + h + 1);
            const Quadratic fx = FitQuadratic(wx, h);
            const Quadratic fy = FitQuadratic(wy, h);
            EXPECT_NEAR(p.smoothedPosition.x, fx.At(t), 1e-4);
            EXPECT_NEAR(p.smoothedPosition.y, fy.At(t), 1e-4);
            EXPECT_NEAR(p.smoothedPosition.z, p.position.z, 1e-3);

            // World point: on the sight ray of the smoothed position, at
            // the painted depth within half a shift step.
            const double z = p.smoothedWorld.z;
            EXPECT_NEAR(z, c.depth, 0.005 * c.depth);
            const double k = converter.m_fPixelSizeFactor;
            EXPECT_NEAR(p.smoothedWorld.x / z, (p.smoothedPosition.x - converter.m_fCenterX) * k, 1e-5);
            EXPECT_NEAR(p.smoothedWorld.y / z, (converter.m_fCenterY - p.smoothedPosition.y) * k, 1e-5);

            // The world curve is the image curve, y upside down, scaled by
            // k z.
            const double dx = fx.Slope(t), dy = fy.Slope(t);
            const double ddx = 2.0 * fx.c2, ddy = 2.0 * fy.c2;
            const double speed = std::sqrt(dx * dx + dy * dy);
            EXPECT_NEAR(p.tangent.x, dx / speed, 1e-4);
            EXPECT_NEAR(p.tangent.y, -dy / speed, 1e-4);
            EXPECT_NEAR(p.tangent.z, 0.0, 1e-4);
            const double planar = (dx * ddy - dy * ddx) / (speed * speed * speed * k * z);
            EXPECT_NEAR(p.curvature, planar * planar, 1e-2 * planar * planar + 1e-9);

            // The normal of the plane through the sensor and the tangent.
            const Point world{p.smoothedWorld.x, p.smoothedWorld.y, p.smoothedWorld.z};
            const Point cross{world[1] * p.tangent.z - world[2] * p.tangent.y,
                              world[2] * p.tangent.x - world[0] * p.tangent.z,
                              world[0] * p.tangent.y - world[1] * p.tangent.x};
            const double length = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
            EXPECT_NEAR(p.normal.x, cross[0] / length, 1e-4);
            EXPECT_NEAR(p.normal.y, cross[1] / length, 1e-4);
            EXPECT_NEAR(p.normal.z, cross[2] / length, 1e-4);

            // Turning per pixel: curvature times the world length of one
            // step of t.
            turning[bend[i]] += std::sqrt(static_cast<double>(p.curvature)) * speed * k * z;
            peaks[bend[i]] += p.curvaturePeak ? 1 : 0;
        }
        EXPECT_EQ(peaks[0], 0) << "peaks on a straight run";
        EXPECT_GE(peaks[1], 1);
        EXPECT_GE(peaks[2], 1);
        // Summed per pixel, the fitted turning overshoots a little, most on
        // the 5-pixel window of a 4-pixel radius.
        EXPECT_NEAR(turning[0], 0.0, 1e-3);
        EXPECT_NEAR(turning[1], M_PI / 2.0, 0.4);
        EXPECT_NEAR(turning[2], M_PI / 2.0, 0.4);
    }
}

// The world derivatives of the fitted curve (x(t), y(t), s(t)) at t, by the
// hybrid conversion's closed form as the library states it: z = K / a with
// a = PL - (s - G) Ps, and the second derivative of z taken as
// z' (2 s' Ps / a + 2 c2 / 3), c2 being the shift's quadratic coefficient.
// `exactSecond` takes z'' = z' 2 s' Ps / a + (z Ps / a) 2 c2 instead, the
// true second derivative, to show that the frames below tell the two apart.
struct WorldDerivatives {
    Point first, second;
};

WorldDerivatives HybridDerivatives(const NAConversions& hub, double k, double cx, double cy, const Quadratic& fx,
                                   const Quadratic& fy, const Quadratic& fs, double t, bool exactSecond) {
    const double s = fs.At(t);
    const double a = hub.m_fCurvePL - (s - hub.m_fCurveG) * hub.m_fCurvePs;
    const double z = hub.m_fCurveK / a;
    const double zs = z * hub.m_fCurvePs / a;
    const double xd = fx.Slope(t), yd = fy.Slope(t), sd = fs.Slope(t);
    const double xk = (fx.At(t) - cx) * k;
    const double yk = (cy - fy.At(t)) * k;
    const double zt = zs * sd;
    const double ztt = exactSecond ? zt * 2.0 * sd * hub.m_fCurvePs / a + zs * 2.0 * fs.c2
                                   : zt * (2.0 * sd * hub.m_fCurvePs / a + 2.0 * fs.c2 / 3.0);
    WorldDerivatives d;
    d.first = {k * z * xd + xk * zt, -k * z * yd + yk * zt, zt};
    d.second = {2.0 * fx.c2 * k * z + 2.0 * k * xd * zt + xk * ztt, -2.0 * fy.c2 * k * z - 2.0 * k * yd * zt + yk * ztt,
                ztt};
    return d;
}

// |v x w|^2 / |v|^6: the squared curvature.
double SquaredCurvature(const WorldDerivatives& d) {
    const Point& v = d.first;
    const Point& w = d.second;
    const Point c{v[1] * w[2] - v[2] * w[1], v[2] * w[0] - v[0] * w[2], v[0] * w[1] - v[1] * w[0]};
    const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / (vv * vv * vv);
}

// A user whose top edge runs straight along one row while its depth bends
// as a parabola along it: the curve lies in depth, so the shift's fit and
// the hybrid conversion's second derivative decide the curvature. Every
// pixel's tangent and squared curvature follow the closed form above, and
// the frame is bent enough for the true second derivative to give another
// curvature.
TEST(EdgesOldSmoothingTest, ADepthBendFollowsTheHybridCurveForm) {
    struct Case {
        int depth;       // mm at the vertex, column 60
        double bend;     // mm per squared column
    };
    const Case cases[] = {{1200, 0.3}, {1800, 0.3}, {2600, 0.25}, {3400, 0.2}};
    auto hub = std::make_unique<EdgeHub>(EdgeHub::Tables::kClosedForm);
    ASSERT_TRUE(hub->Ready());
    const EdgesOld& d = hub->Detector();
    const WorldPointConverter<float>& converter = *d.m_pConverter;
    const NAConversions& conversions = hub->Hub();
    const double k = converter.m_fPixelSizeFactor;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.depth << " mm");
        EdgeFrame frame(8000);
        for (int x = RoundedCorner::kLeft; x <= RoundedCorner::kRight; ++x) {
            const int u = x - 60;
            const auto z = static_cast<uint16_t>(std::lround(c.depth + c.bend * u * u));
            frame.Paint(x, RoundedCorner::kTop, x, EdgeFrame::kHeight - 1, z, 1);
        }
        hub->Run(frame, 1, c.depth);
        ASSERT_NO_FATAL_FAILURE(vela_test::ExpectConsistent(d));
        const Edge* edge = OnlyEdge(d);
        ASSERT_NE(edge, nullptr);
        const int n = edge->length;
        const int h = HalfWindow(c.depth);
        const EdgePixel* pixels = edge->first;
        std::vector<double> x(n), y(n), shift(n);
        for (int i = 0; i < n; ++i) {
            x[i] = pixels[i].position.x;
            y[i] = pixels[i].position.y;
            shift[i] = pixels[i].position.z;
        }
        int telling = 0;  // top-row pixels where the two second derivatives part
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(::testing::Message() << "pixel " << i << " at " << x[i] << "," << y[i]);
            const EdgePixel& p = pixels[i];
            int centre, t;
            WindowOf(i, n, h, centre, t);
            const auto window = [&](const std::vector<double>& v) {
                return FitQuadratic(std::vector<double>(v.begin() + centre - h, v.begin() + centre + h + 1), h);
            };
            const Quadratic fx = window(x), fy = window(y), fs = window(shift);
            EXPECT_NEAR(p.smoothedPosition.z, fs.At(t), 1e-3);
            const WorldDerivatives stated =
                HybridDerivatives(conversions, k, converter.m_fCenterX, converter.m_fCenterY, fx, fy, fs, t, false);
            const Point& v = stated.first;
            const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            EXPECT_NEAR(p.tangent.x, v[0] / speed, 1e-3);
            EXPECT_NEAR(p.tangent.y, v[1] / speed, 1e-3);
            EXPECT_NEAR(p.tangent.z, v[2] / speed, 1e-3);
            const double expected = SquaredCurvature(stated);
            EXPECT_NEAR(p.curvature, expected, 1e-2 * expected + 1e-10);
            const double exact = SquaredCurvature(
                HybridDerivatives(conversions, k, converter.m_fCenterX, converter.m_fCenterY, fx, fy, fs, t, true));
            const bool topRow = y[i] == RoundedCorner::kTop && x[i] > RoundedCorner::kLeft + h &&
                                x[i] < RoundedCorner::kRight - h;
            telling += topRow && std::fabs(exact - expected) > 0.1 * exact ? 1 : 0;
        }
        EXPECT_GT(telling, 10);
    }
}

}  // namespace
