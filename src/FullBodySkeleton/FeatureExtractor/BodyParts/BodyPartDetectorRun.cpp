// The ellipse fit and the analysis of one extreme point.

#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetector.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetectorPixels.h"
#include "QuorLibrary/Math/FloatOneOverSqrt.h"
#include "QuorLibrary/Math/Matrix3X3.h"

namespace bpd = body_part_detector;

// Least-squares conic fit to the ends of rays with status 0, in pixels relative to the rounded
// point. Moments up to fourth order give 3×3 blocks. T eliminates the linear part, and the first
// eigenvector of the reduced system with 4ac − b² > 0 is taken as the ellipse's quadratic part.
bool BodyPartDetector::ComputeBestFitEllipse(const DepthMapContainer&, DetectorInfo& info) const {
    // Fourth powers of ray lengths at close range pass 2^31 over a fan: the
    // moments are summed in 64 bits.
    const int ox = vela_math::SaturatingTruncate(std::floor(info.pointPixel.x + 0.5f));
    const int oy = vela_math::SaturatingTruncate(std::floor(info.pointPixel.y + 0.5f));
    int64_t n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    int64_t sxxx = 0, sxxy = 0, sxyy = 0, syyy = 0;
    int64_t s4x = 0, s3x1y = 0, s2x2y = 0, s1x3y = 0, s4y = 0;
    for (int i = 0; i < info.rays.Size(); ++i) {
        const BoundaryInfo& ray = info.rays[i];
        if (ray.status != 0) {
            continue;
        }
        const int64_t x = static_cast<int64_t>(ray.endPixel.x) - ox;
        const int64_t y = static_cast<int64_t>(ray.endPixel.y) - oy;
        ++n;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
        sxxx += x * x * x;
        sxxy += x * x * y;
        sxyy += x * y * y;
        syyy += y * y * y;
        s4x += x * x * x * x;
        s3x1y += x * x * x * y;
        s2x2y += x * x * y * y;
        s1x3y += x * y * y * y;
        s4y += y * y * y * y;
    }
    // A conic needs more points; fewer than three cannot constrain it.
    if (n < 3) {
        return false;
    }
    const auto f = [](int64_t v) { return static_cast<float>(v); };
    const Matrix3X3<float> S1(f(s4x), f(s3x1y), f(s2x2y), f(s3x1y), f(s2x2y), f(s1x3y), f(s2x2y), f(s1x3y), f(s4y));
    const Matrix3X3<float> S2(f(sxxx), f(sxxy), f(sxx), f(sxxy), f(sxyy), f(sxy), f(sxyy), f(syyy), f(syy));
    const Matrix3X3<float> S3(f(sxx), f(sxy), f(sx), f(sxy), f(syy), f(sy), f(sx), f(sy), f(n));
    // S3 holds the first- and second-order moments. It is singular when all endpoints lie on one
    // line, so it cannot be inverted.
    if (!(std::fabs(S3.Determinant()) > 1e-8f)) {
        return false;
    }
    // T maps the quadratic part (a, b, c) to the linear part (d, e, f).
    const Matrix3X3<float> T = -(S3.Inverse(0.0f) * S2.Transposed());
    const Matrix3X3<float> M = S1 + S2 * T;
    // The inverse of the constraint 4ac - b^2 = 1, applied from the left.
    const Matrix3X3<float> C(M.m20 * 0.5f, M.m21 * 0.5f, M.m22 * 0.5f, -M.m10, -M.m11, -M.m12, M.m00 * 0.5f,
                             M.m01 * 0.5f, M.m02 * 0.5f);
    float values[3] = {0.0f, 0.0f, 0.0f};
    // Eigenvalues come unordered, and the first one whose eigenvector forms an ellipse is used.
    const int count = C.GetEigenvalues(values);
    Vector3D<float> quadratic;
    bool found = false;
    for (int i = 0; i < count && !found; ++i) {
        const Vector3D<float> v = C.GetEigenvector(values[i]);
        if (4.0f * v.x * v.z - v.y * v.y > 0.0f) {
            quadratic = v;
            found = true;
        }
    }
    if (!found) {
        return false;
    }
    const float a = quadratic.x;
    const float b = quadratic.y;
    const float c = quadratic.z;
    const Vector3D<float> linear = T * quadratic;
    const float d = linear.x;
    const float e = linear.y;
    const float g = linear.z;
    // The centre solves [a b/2; b/2 c]·(x, y) = −(d/2, e/2); q is that matrix's determinant.
    const float q = a * c - (b / 2) * (b / 2);
    const float xc = ((b / 2) * (e / 2) - c * (d / 2)) / q;
    const float yc = ((b / 2) * (d / 2) - a * (e / 2)) / q;
    // −1 over the conic's value at its centre rescales the form so the ellipse becomes (p − c)ᵀA(p
    // − c) = 1.
    const float s = 1.0f / (-(g + (d / 2) * xc + (e / 2) * yc));
    // A conic through its own centre has no scale: no ellipse.
    if (!std::isfinite(s) || !std::isfinite(xc) || !std::isfinite(yc)) {
        return false;
    }
    // A negative scaled trace means the scaled form has no positive radii.
    if ((a + c) * s < 0.0f) {
        return false;
    }
    Vector2D<float> lambda;
    Matrix2X2<float> vectors;
    SymmetricMatrix2X2<float>(a * s, (b / 2) * s, c * s).SolveEigenproblem(lambda, vectors);
    // Fewer than five distinct boundary points leave the conic free: its
    // scaled quadratic part may round to a form that is not positive
    // definite, which has no radius.
    const float major = FloatOneOverSqrt(lambda.y);
    // Each radius is one over the square root of an eigenvalue of the scaled form, e.g. eigenvalue
    // 0.01 gives 10 pixels.
    const float minor = FloatOneOverSqrt(lambda.x);
    if (!(std::isfinite(major) && major > 0.0f && std::isfinite(minor) && minor > 0.0f)) {
        return false;
    }
    const Vector2D<float> e1 = vectors.GetColumn(0);
    const Vector2D<float> e2 = vectors.GetColumn(1);
    info.ellipseAxes = Matrix2X2<float>(Vector2D<float>(-e1.y, e1.x), Vector2D<float>(-e2.y, e2.x));
    info.ellipseMajorRadius = major;
    info.ellipseMinorRadius = minor;
    info.ellipseCenter = Vector2D<float>(xc, yc) + info.pointPixel;
    info.ellipseValid = true;
    return true;
}

void BodyPartDetector::Run(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                           const Vector3D<float>& point, DetectorInfo& info) const {
    // Cleared first so that any early return leaves every result flag false.
    info.valid = false;
    info.isHead = false;
    info.isHand = false;
    info.ellipseValid = false;
    info.handDirectionKnown = false;
    info.secondFanComputed = false;
    info.handOriginSet = false;
    info.headChecked = false;
    info.handChecked = false;
    info.ClearFoot();
    if (resolution < 0 || resolution >= INVALID) {
        return;
    }
    const DepthMapContainer& level = multiRes[resolution];
    const DepthMapContainer& labelLevel = multiRes[multiRes.labelLevel];
    if (level.depthMap == nullptr || level.depthMap->Data() == nullptr || level.converter == nullptr) {
        return;
    }
    const int width = bpd::Width(level);
    const int height = bpd::Height(level);

    info.point = point;
    info.pointPixel = bpd::Project(level, point);
    info.pointDepth = 0;
    const Vector2D<float>& pp = info.pointPixel;
    // A point at or behind the camera projects to (0, 0) and passes unless the map has no width. A
    // point in front must project within the columns and not above the first row. For example, x =
    // −0.5 is rejected even though it would truncate to 0.
    if ((point.z > 0.0f && (pp.x < 0.0f || pp.x >= static_cast<float>(width) || pp.y < 0.0f)) ||
        (point.z <= 0.0f && width == 0)) {
        return;
    }
    if (pp.y >= static_cast<float>(height)) {
        return;
    }
    info.pointDepth = bpd::DepthAt(level, pp);
    // Zero depth means no measurement, and the fan needs a depth at its origin.
    if (info.pointDepth == 0) {
        return;
    }

    ComputeBoundary(level, labelLevel, pp, info.pointDepth, 10000, false, info.rays);
    if (!ComputeBestFitEllipse(level, info)) {
        return;
    }
    // The fitted centre must still lie on this user before its depth and world point are used.
    if (bpd::LabelAt(level, labelLevel, info.ellipseCenter) != user.userId) {
        return;
    }
    const int D = bpd::DepthAt(level, info.ellipseCenter);
    // Without depth the centre has no size in pixels and no world point.
    if (D == 0) {
        return;
    }
    info.secondOrigin = info.ellipseCenter;
    info.secondOriginDepth = static_cast<uint16_t>(D);
    // CheckHead takes this point as the head centre.
    info.ellipseCenterWorld = bpd::World(level, static_cast<int>(info.ellipseCenter.x),
                                         static_cast<int>(info.ellipseCenter.y), D);

    const Vector2D<float> a = info.ellipseAxes.GetColumn(0);
    // Splits the first fan by the side of the first ellipse axis its ray ends fall on, counting
    // the open rays (status 1) on each side.
    int front = 0, frontOpen = 0, back = 0, backOpen = 0;
    for (int i = 0; i < info.rays.Size(); ++i) {
        const BoundaryInfo& ray = info.rays[i];
        const bool open = ray.status == 1;
        if ((ray.end - info.ellipseCenter).Dot(a) > 0.0f) {
            ++front;
            frontOpen += open ? 1 : 0;
        } else {
            ++back;
            backOpen += open ? 1 : 0;
        }
    }
    const float k = level.converter->m_fPixelSizeFactor;
    // 50 in pixels at depth D, e.g. 50 / (0.0017 * 2000) ≈ 14.7.
    const float r50 = 50.0f / (static_cast<float>(D) * k);
    if (info.ellipseMajorRadius > r50) {
        // Compares open fractions without dividing. With 4 of 10 front rays open and 1 of 10 back
        // rays open, 40 > 10 gives Q = −1, toward the back. With no open rays, the end on the
        // point's side is chosen.
        float Q = frontOpen * back > front * backOpen ? -1.0f : 1.0f;
        if (frontOpen == 0 && backOpen == 0) {
            Q = (pp - info.ellipseCenter).Dot(a) > 0.0f ? 1.0f : -1.0f;
        }
        // Only an ellipse longer than r50 moves the origin, to r50 short of the chosen end of the
        // major axis.
        info.secondOrigin = info.ellipseCenter + a * (Q * (info.ellipseMajorRadius - r50));
        if (bpd::LabelAt(level, labelLevel, info.secondOrigin) != user.userId) {
            return;
        }
        info.secondOriginDepth = bpd::DepthAt(level, info.secondOrigin);
        if (info.secondOriginDepth == 0) {
            return;
        }
    }
    info.secondOriginWorld = bpd::World(level, static_cast<int>(info.secondOrigin.x),
                                        static_cast<int>(info.secondOrigin.y), info.secondOriginDepth);

    ComputeBoundary(level, labelLevel, info.secondOrigin, info.secondOriginDepth, 10000, true, info.secondRays);
    // Set even when the sweep checks below fail, since the second fan already exists.
    info.secondFanComputed = true;

    ComputeFilteredValid(info.rays, false);
    FindLongestValidRange(info.rays, &BoundaryInfo::filteredValid, info.rayRunStart, info.rayRunLength);
    // Sweep angle of the longest filtered run, e.g. 12 rays at 11.25° each cover 135°.
    if (static_cast<float>(info.rayRunLength) * degreesPerRay < minValidBoundarySweepAngleDeg) {
        return;
    }
    ComputeFilteredValid(info.secondRays, true);
    FindLongestValidRange(info.secondRays, &BoundaryInfo::filteredValid, info.secondRunStart, info.secondRunLength);
    if (static_cast<float>(info.secondRunLength) * degreesPerRay < minValidBoundarySweepAngleDeg) {
        return;
    }
    // The run of unfiltered valid rays, whose complement CheckHead averages into the neck point.
    FindLongestValidRange(info.secondRays, &BoundaryInfo::valid, info.secondRawRunStart, info.secondRawRunLength);
    info.valid = true;
}
