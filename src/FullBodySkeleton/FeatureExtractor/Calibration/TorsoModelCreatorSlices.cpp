// The torso slices from the depth map.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/ArrayAssign.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/CalibrationInfo.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"

namespace {

// Number of slices that BuildTorsoModel asks InitializeSlices for; both of its loops run up to
// this count.
constexpr int kSlices = 20;
// Fixed back radius given to every slice that gets a usable front radius, whichever method runs.
constexpr float kBackRadius = 100.0f;
// Status bit that PostProcessing ORs into the calibration status when a slice is wider than the
// shoulder-based limit.
constexpr int32_t kSuspiciousWidth = 32;

// Centre (0, 0), axes along x and z, radii 0.
Ellipse2D<float> DefaultEllipse() {
    Ellipse2D<float> ellipse;
    ellipse.m_axes.m00 = 1.0f;
    ellipse.m_axes.m11 = 1.0f;
    return ellipse;
}

void TraceRadii(const char* title, const TorsoSurfaceModel& model) {
    // Returns before any output when tracing is off.
    if (!DebugTrace::IsOn()) {
        return;
    }
    DebugTrace() << title << std::endl;
    for (int i = 0; i < model.sliceCount; ++i) {
        DebugTrace() << i << ": " << model.frontRadius[i] << " " << model.backRadius[i] << " " << model.halfWidth[i]
                     << std::endl;
    }
}

// Slice i's front radius from its parabola and the back radius, or zeros
// (half width too) when the slice has no points or the fit is singular.
bool ParabolaSlice(TorsoSurfaceModel& model, int i, const std::vector<Vector2D<float>>& points) {
    // The ellipse is reset on both outcomes, because the parabola path never fits one.
    model.sliceEllipses[i] = DefaultEllipse();
    float front = 0.0f;
    // An empty slice is rejected before the fit. The fit itself fails when the x² values give a
    // near-zero determinant.
    if (points.empty() || !TorsoModelCreator::FrontParabolaRadius(points, front)) {
        model.halfWidth[i] = 0.0f;
        model.frontRadius[i] = 0.0f;
        model.backRadius[i] = 0.0f;
        return false;
    }
    // halfWidth is left untouched on success. BuildTorsoModel sets it afterwards, while
    // CreateInitialFrontRadii keeps whatever it held.
    model.frontRadius[i] = front;
    model.backRadius[i] = kBackRadius;
    return true;
}

}  // namespace

// userId 0 reads the torso mask, indexed (row, column); any other id compares the label map,
// indexed (column, row), with that id. Only the upper bounds are checked, so callers must pass
// non-negative coordinates, as CreateSlicePoints does by clamping the box to 0.
bool TorsoModelCreator::IsSlicePixel(int col, int row, int userId) const {
    if (userId != 0) {
        return col < labelMap.XRes() && row < labelMap.YRes() && labelMap(col, row) == userId;
    }
    return row < torsoMask.Rows() && col < torsoMask.Columns() && torsoMask(row, col);
}

void TorsoModelCreator::CreateSlicePoints(const DepthMapContainer& container, const Box2D<int>& box,
                                          const Frame3D<float>& frame, TorsoSurfaceModel& model,
                                          std::vector<std::vector<Vector2D<float>>>& slicePoints,
                                          Array<Box1D<float>>& xExtents, Array<Box1D<float>>& zExtents,
                                          int userId) const {
    // The outputs are reset to n empty slots before anything else, so the early return for n <= 0
    // still leaves them consistent.
    const int n = model.sliceCount;
    slicePoints.assign(static_cast<size_t>(std::max(n, 0)), std::vector<Vector2D<float>>());
    vela_body_model::AssignFilled(xExtents, n, Box1D<float>());
    vela_body_model::AssignFilled(zExtents, n, Box1D<float>());
    if (n <= 0) {
        return;
    }
    const WorldPointConverterBase<float>& converter = *container.converter;
    const int width = static_cast<int>(container.depthMap->XRes());
    const int height = static_cast<int>(container.depthMap->YRes());
    const uint16_t* depth = container.depthMap->Data();
    const Vector3D<float> axisX = frame.m_orientation.GetColumn(0);
    const Vector3D<float> axisY = frame.m_orientation.GetColumn(1);
    const Vector3D<float> axisZ = frame.m_orientation.GetColumn(2);
    const float yMin = model.verticalRange.min;
    const float yMax = model.verticalRange.max;
    // p.y carries the frame's z coordinate, so zExtents grows from it.
    const auto add = [&](int slice, const Vector2D<float>& p) {
        slicePoints[static_cast<size_t>(slice)].push_back(p);
        xExtents[slice].Extend(p.x);
        zExtents[slice].Extend(p.y);
    };
    // The scan is clipped to both the box and the depth map.
    for (int row = std::max(box.min.y, 0); row <= box.max.y && row < height; ++row) {
        for (int col = std::max(box.min.x, 0); col <= box.max.x && col < width; ++col) {
            if (!IsSlicePixel(col, row, userId)) {
                continue;
            }
            const int d = depth[row * width + col];
            // The pixel is back-projected with the converter's centre and its per-depth pixel
            // size, then made relative to the frame origin.
            const float s = converter.PixelSizeAt(d);
            const Vector3D<float> relative = Vector3D<float>((static_cast<float>(col) - converter.m_fCenterX) * s,
                                                             (converter.m_fCenterY - static_cast<float>(row)) * s,
                                                             static_cast<float>(d)) -
                                             frame.m_origin;
            const float y = relative.Dot(axisY);
            // Height is measured along the frame's y axis. Points outside the model's vertical
            // range are dropped.
            if (y < yMin || y > yMax) {
                continue;
            }
            const Vector2D<float> point(relative.Dot(axisX), relative.Dot(axisZ));
            // Each point goes to its own slice and to the nearer adjacent one, so slices overlap
            // by half a height. Example: yMin 0, sliceHeight 50 (inverse 0.02), y 120 gives t 2.
            // Slice 2's midpoint is 125, so the point also goes to slice 1. A y of yMax is clamped
            // to slice n-1.
            const int t = std::min(std::max(static_cast<int>((y - yMin) * model.inverseSliceHeight), 0), n - 1);
            add(t, point);
            const int neighbour = y >= (static_cast<float>(t) + 0.5f) * model.sliceHeight + yMin ? t + 1 : t - 1;
            if (neighbour >= 0 && neighbour < n) {
                add(neighbour, point);
            }
        }
    }
}

// Fits z = c0 + c1·x² by least squares over u = x². With det = N·Σu² − (Σu)², the intercept is c0
// = (Σu²·Σz − Σu·Σuz) / det, and the radius is −c0 clamped at 0. Example: points (−10,−90),
// (0,−100), (10,−90) give det 20000 and c0 −100, so the radius is 100.
bool TorsoModelCreator::FrontParabolaRadius(const std::vector<Vector2D<float>>& points, float& radius) {
    double su = 0.0;
    double suu = 0.0;
    double sz = 0.0;
    double suz = 0.0;
    for (const Vector2D<float>& p : points) {
        const double u = static_cast<double>(p.x) * p.x;
        su += u;
        suu += u * u;
        sz += p.y;
        suz += u * p.y;
    }
    const double det = static_cast<double>(points.size()) * suu - su * su;
    // The determinant is near zero when fewer than two distinct x² values exist, for example every
    // point at the same |x|.
    if (std::fabs(det) <= 1e-8) {
        return false;
    }
    const double a = (suu * sz - su * suz) / det;
    radius = static_cast<float>(std::max(-a, 0.0));
    return true;
}

void TorsoModelCreator::BuildTorsoModel(const DepthMapContainer& container, const UserInfo& user,
                                        const Box2D<int>& box, const Box1D<float>& extent, const Frame3D<float>& frame,
                                        TorsoSurfaceModel& model) {
    model.InitializeSlices(kSlices, extent);
    std::vector<std::vector<Vector2D<float>>> points;
    Array<Box1D<float>> xExtents;
    Array<Box1D<float>> zExtents;
    // The ellipse method takes the user's whole label, arms included where
    // they overlap the torso's rows.
    CreateSlicePoints(container, box, frame, model, points, xExtents, zExtents,
                      oldExtractionMethod ? 0 : user.userId);
    // Zeroes the three radii. The ellipse is reset separately where needed.
    const auto clear = [&](int i) {
        model.halfWidth[i] = 0.0f;
        model.frontRadius[i] = 0.0f;
        model.backRadius[i] = 0.0f;
    };
    for (int i = 0; i < kSlices; ++i) {
        const std::vector<Vector2D<float>>& slice = points[static_cast<size_t>(i)];
        // The old method skips ellipse fitting entirely and takes the parabola path in the second
        // loop.
        if (oldExtractionMethod) {
            continue;
        }
        // On failure the slice is given the default ellipse rather than whatever the fit left.
        if (!FitEllipse(slice, model.sliceEllipses[i])) {
            DebugTrace() << i << " ellipse bad" << std::endl;
            model.sliceEllipses[i] = DefaultEllipse();
            clear(i);
            continue;
        }
        DebugTrace() << i << " ellipse okay" << std::endl;
        // Half width is the mean of |min x| and |max x|: min −150 and max 170 give 160. It is set
        // before FrontCrossing, so a later failure clears it again.
        model.halfWidth[i] = (std::fabs(xExtents[i].min) + std::fabs(xExtents[i].max)) / 2.0f;
        float zf = 0.0f;
        if (!FrontCrossing(model.sliceEllipses[i], zf)) {
            DebugTrace() << i << " ellipse int count 0" << std::endl;
            clear(i);
            continue;
        }
        // FrontCrossing returns the ellipse's crossing with the smallest z, so the front radius is
        // positive when that crossing lies on the negative z side.
        const float front = -frontRadiusScale * zf;
        model.frontRadius[i] = front > 0.0f ? front : 0.0f;
        model.backRadius[i] = kBackRadius;
        DebugTrace() << i << " ellipse check " << model.frontRadius[i] << " " << zExtents[i].min << std::endl;
        // The radius may not exceed twice the depth of the slice's points
        // before the axis.
        if (2.0f * -zExtents[i].min < model.frontRadius[i]) {
            // Example: a zExtents min of −60 allows at most 120, so a front radius of 130 clears
            // the slice.
            clear(i);
        }
    }
    // The flag in the condition makes this loop run only for the old method.
    for (int i = 0; i < kSlices && oldExtractionMethod; ++i) {
        if (ParabolaSlice(model, i, points[static_cast<size_t>(i)])) {
            // Half width is set only when the parabola succeeds. On failure ParabolaSlice has
            // already zeroed it.
            model.halfWidth[i] = (std::fabs(xExtents[i].min) + std::fabs(xExtents[i].max)) / 2.0f;
        }
    }
}

void TorsoModelCreator::CreateInitialFrontRadii(TorsoSurfaceModel& model,
                                                const std::vector<std::vector<Vector2D<float>>>& slicePoints) {
    // The count is bounded by the slice count, the radius array and the point lists, so mismatched
    // inputs are not overrun.
    const int n = std::min({model.sliceCount, model.frontRadius.Size(), static_cast<int>(slicePoints.size())});
    for (int i = 0; i < n; ++i) {
        // The result is ignored. Failed slices are left zeroed with the default ellipse.
        ParabolaSlice(model, i, slicePoints[static_cast<size_t>(i)]);
    }
}

// Fits the conic A x² + B xz + C z² + D x + E z + F under 4AC − B² = 1. Points are first centred
// on their mean. (D, E, F) are solved out as t·(A, B, C), which reduces the problem to a 3×3
// eigenproblem. The first eigenvector that is an ellipse is turned into centre, axes and radii.
bool TorsoModelCreator::FitEllipse(const std::vector<Vector2D<float>>& points, Ellipse2D<float>& ellipse) {
    // Fewer than three points cannot fix an ellipse. Collinear points also fail, because S3 is
    // then singular.
    if (points.size() < 3) {
        return false;
    }
    Vector2D<float> g;
    for (const Vector2D<float>& p : points) {
        g += p;
    }
    // Centring on the mean keeps the squared and fourth-power sums small in float.
    g = g / static_cast<float>(points.size());
    // Scatter of the quadratic terms (x², xz, z²) with themselves (S1), with
    // the linear terms (x, z, 1) (S2), and of the linear terms (S3).
    Matrix3X3<float> s1(0, 0, 0, 0, 0, 0, 0, 0, 0);
    Matrix3X3<float> s2(0, 0, 0, 0, 0, 0, 0, 0, 0);
    Matrix3X3<float> s3(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (const Vector2D<float>& p : points) {
        const float x = p.x - g.x;
        const float z = p.y - g.y;
        const float q[3] = {x * x, x * z, z * z};
        const float l[3] = {x, z, 1.0f};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                s1(r, c) += q[r] * q[c];
                s2(r, c) += q[r] * l[c];
                s3(r, c) += l[r] * l[c];
            }
        }
    }
    if (std::fabs(s3.Determinant()) <= 1e-8f) {
        return false;
    }
    // t = −S3⁻¹·S2ᵀ gives the linear coefficients (D, E, F) that minimise the error for any given
    // (A, B, C).
    Matrix3X3<float> t = s3.Inverse(0.0f) * s2.Transposed();
    t *= -1.0f;
    // Reduced scatter matrix in (A, B, C) alone once the linear part is substituted.
    const Matrix3X3<float> m = s1 + s2 * t;
    // The inverse of the constraint 4AC - B² = 1, applied from the left.
    const Vector3D<float> c0 = m.GetRow(2) * 0.5f;
    const Vector3D<float> c1 = -m.GetRow(1);
    const Vector3D<float> c2 = m.GetRow(0) * 0.5f;
    const Matrix3X3<float> constrained(c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z);
    float values[3] = {0, 0, 0};
    // Fewer than three real eigenvalues may be returned, so only count entries are used.
    const int count = constrained.GetEigenvalues(values);
    for (int k = 0; k < count; ++k) {
        const Vector3D<float> a = constrained.GetEigenvector(values[k]);
        // Only eigenvectors with 4AC − B² > 0 describe an ellipse. Hyperbolas and parabolas are
        // skipped.
        if (4.0f * a.x * a.z - a.y * a.y <= 0.0f) {
            continue;
        }
        const Vector3D<float> linear = t * a;
        // Symmetric conic matrix [[A, B/2, D/2], [B/2, C, E/2], [D/2, E/2, F]], passed as its
        // upper triangle row by row.
        const SymmetricMatrix3X3<float> conic(a.x, a.y / 2.0f, linear.x / 2.0f, a.z, linear.y / 2.0f, linear.z);
        // Only the first elliptic eigenvector is tried. A failed conversion ends the fit.
        if (!Ellipse2D<float>::FromHomogeneousRepresentation(conic, ellipse, 1e-8f)) {
            return false;
        }
        // Shifts the centre back from mean-centred coordinates.
        ellipse.m_center += g;
        return true;
    }
    return false;
}

bool TorsoModelCreator::FrontCrossing(const Ellipse2D<float>& ellipse, float& z) {
    // Rows: the axes divided by their radii.
    const Vector2D<float>& radii = ellipse.m_axisLengths;
    // These rows map a point relative to the centre into coordinates where the ellipse is the unit
    // circle.
    const Vector2D<float> r0(ellipse.m_axes.m00 / radii.x, ellipse.m_axes.m10 / radii.x);
    const Vector2D<float> r1(ellipse.m_axes.m01 / radii.y, ellipse.m_axes.m11 / radii.y);
    const auto apply = [&](const Vector2D<float>& v) {
        return Vector2D<float>(r0.x * v.x + r0.y * v.y, r1.x * v.x + r1.y * v.y);
    };
    const auto dot = [](const Vector2D<float>& u, const Vector2D<float>& v) { return u.x * v.x + u.y * v.y; };
    // The ray starts at the frame axis (0, 0) and runs along −z. After mapping, its points are
    // start + s·direction, solved against |·|² = 1.
    const Vector2D<float> direction = apply(Vector2D<float>(0.0f, -1.0f));
    const Vector2D<float> start = apply(Vector2D<float>(-ellipse.m_center.x, -ellipse.m_center.y));
    const float a = dot(direction, direction);
    const float b = 2.0f * dot(start, direction);
    const float c = dot(start, start) - 1.0f;
    float roots[2];
    int count = 0;
    if (a == 0.0f) {
        if (b != 0.0f) {
            roots[count++] = -c / b;
        } else if (c == 0.0f) {
            roots[count++] = 0.0f;
        }
    } else {
        const float discriminant = b * b - 4.0f * a * c;
        if (discriminant == 0.0f) {
            roots[count++] = -b / (2.0f * a);
        } else if (discriminant > 0.0f) {
            const float root = static_cast<float>(std::sqrt(static_cast<double>(discriminant)));
            // Picking q's sign opposite to b avoids cancellation. The two roots then come from
            // q/(2a) and 2c/q.
            const float q = b > 0.0f ? -b - root : -b + root;
            roots[count++] = q / (2.0f * a);
            roots[count++] = 2.0f * c / q;
        }
    }
    if (count == 0) {
        return false;
    }
    // The point at parameter s has z = −s, so the smallest −s is the crossing farthest along −z.
    // Example: a circle of radius 100 at (0, 0) gives roots ±100 and z = −100.
    z = -roots[0];
    for (int i = 1; i < count; ++i) {
        z = std::min(z, -roots[i]);
    }
    return true;
}

// Returns the indices in [first, last] whose value stands more than threshold above or below both
// neighbours. The first element is compared only with its successor, using endThreshold; the last
// only with its predecessor, using threshold. peaks must have room for every index in the range.
// Example: values {0, 5, 0}, threshold 1, endThreshold 10 gives peaks {1, 2}.
int TorsoModelCreator::FindPeaksInArray(const float* values, int n, int first, int last, int* peaks,
                                        float endThreshold, float threshold) {
    int count = 0;
    // A single value has no neighbour to stand out from.
    if (n < 2) {
        return 0;
    }
    for (int i = std::max(first, 0); i <= std::min(last, n - 1); ++i) {
        bool peak = false;
        if (i == 0) {
            peak = values[0] > values[1] + endThreshold || values[0] < values[1] - endThreshold;
        } else if (i == n - 1) {
            peak = values[i] > values[i - 1] + threshold || values[i] < values[i - 1] - threshold;
        } else {
            peak = (values[i] > values[i - 1] + threshold && values[i] > values[i + 1] + threshold) ||
                   (values[i] < values[i - 1] - threshold && values[i] < values[i + 1] - threshold);
        }
        if (peak) {
            peaks[count++] = i;
        }
    }
    return count;
}

// Blends each inner value with the mean of its two neighbours in place, leaving both ends
// unchanged. previous keeps the unsmoothed left value, so every result uses original neighbours.
// Example: factor 0.5 turns {0, 4, 0} into {0, 2, 0}.
void TorsoModelCreator::SmoothArrayContEnds(float* values, int n, float factor) {
    if (n < 3) {
        return;
    }
    float previous = values[0];
    for (int i = 1; i <= n - 2; ++i) {
        const float current = values[i];
        values[i] = factor * current + (1.0f - factor) / 2.0f * (previous + values[i + 1]);
        previous = current;
    }
}

bool TorsoModelCreator::PostProcessing(TorsoSurfaceModel& model, const BodyParameters& body,
                                       CalibrationInfo& calibration) const {
    const int n = std::min(model.sliceCount, model.halfWidth.Size());
    if (suspiciousRadiusFactor > 0.0f) {
        // Example: shoulder width 400 and factor 1.2 give a limit of 240. Any wider slice rejects
        // the whole model before the fill-in.
        const float limit = 0.5f * body.shoulderWidth * suspiciousRadiusFactor;
        for (int i = 0; i < n; ++i) {
            if (model.halfWidth[i] > limit) {
                calibration.status |= kSuspiciousWidth;
                return false;
            }
        }
    }
    TraceRadii("BEFORE FILL-IN Radii:", model);
    if (n > 2) {
        for (int i = 1; i <= n - 2; ++i) {
            // Fills only single-slice gaps, averaging the radii of both neighbours. Two adjacent
            // zero slices stay zero, because each sees a zero neighbour.
            if (model.halfWidth[i] == 0.0f && model.halfWidth[i - 1] > 0.0f && model.halfWidth[i + 1] > 0.0f) {
                model.frontRadius[i] = 0.5f * (model.frontRadius[i - 1] + model.frontRadius[i + 1]);
                model.halfWidth[i] = 0.5f * (model.halfWidth[i - 1] + model.halfWidth[i + 1]);
                model.backRadius[i] = 0.5f * (model.backRadius[i - 1] + model.backRadius[i + 1]);
            }
        }
    }
    TraceRadii("AFTER FILL-IN Radii:", model);
    return true;
}
