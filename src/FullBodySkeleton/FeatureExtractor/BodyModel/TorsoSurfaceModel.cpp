/*
 * Describes a torso as horizontal slices over a vertical range, each with a half width and a front
 * and back radius, and derives shapes from them. InitializeSlices sizes and zeroes the per-slice
 * arrays; once they are filled, the bounding box and sphere come from their maxima, and
 * ComputePointSamples walks a height-by-angle grid that reads the slices through linear
 * interpolation. The surface's front half is an ellipse and its back half a superellipse shaped by
 * the exponent, with z negative in front. Each point-sample computation ends by rebuilding the
 * integer copy of the samples. Separately, two oriented boxes are set from four joint positions.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/ArrayAssign.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "QuorLibrary/Math/FixedPoint.h"

using vela_body_model::AssignFilled;

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// The largest element, 0 for none.
float Largest(const Array<float>& values) {
    if (values.Size() == 0) {
        return 0.0f;
    }
    float largest = values[0];
    for (int i = 1; i < values.Size(); ++i) {
        largest = std::max(largest, values[i]);
    }
    return largest;
}

// Toward zero to a multiple of the single-precision thousandth.
float TruncateToThousandths(float v) {
    const double step = static_cast<double>(0.001f);
    return static_cast<float>(std::trunc(static_cast<double>(v) / step) * step);
}

}  // namespace

TorsoSurfaceModel::TorsoSurfaceModel()
    : valid(false),
      verticalRange(0.0f, 1.0f),
      sliceCount(1),
      sliceHeight(1.0f),
      inverseSliceHeight(1.0f),
      exponent(3.0f),
      boundingSphereRadius(0.0f),
      boundingSphereRadiusSquared(0.0f),
      asyncStep(1),
      asyncStepCount(ImplicitSurface::INITIALIZE_INSIDE_OUTSIDE_SPLIT + 3),
      asyncStatus(1),
      asyncLastResult(0),
      maxImplicitSurfaceGridCellCount(0, 0, 0),
      implicitSurfaceCellSize(30.0f, 30.0f, 25.0f) {}

void TorsoSurfaceModel::InitializeSlices(int count, const Box1D<float>& range) {
    sliceCount = count;
    verticalRange = range;
    // A count of 0 gives a slice height and inverse of 0. Example: range [-300, 300] in 10 slices
    // gives 60 mm slices.
    sliceHeight = count > 0 ? (range.max - range.min) / static_cast<float>(count) : 0.0f;
    inverseSliceHeight = sliceHeight > 0.0f ? 1.0f / sliceHeight : 0.0f;
    AssignFilled(halfWidth, count, 0.0f);
    AssignFilled(frontRadius, count, 0.0f);
    AssignFilled(backRadius, count, 0.0f);
    AssignFilled(sliceEllipses, count, Ellipse2D<float>());
    AssignFilled(sliceVectors, count, Vector3D<float>());
}

float TorsoSurfaceModel::InterpolateAtHeight(const Array<float>& values, float y) const {
    const int n = std::min(sliceCount, values.Size());
    if (n <= 0) {
        return 0.0f;
    }
    if (n == 1) {
        return values[0];
    }
    // Values sit at slice centres, hence the half-slice offset. Example: min -300, 60 mm slices
    // and y = -210 give s = 1.5 - 0.5 = 1, exactly slice 1.
    float s = (y - verticalRange.min) * inverseSliceHeight - 0.5f;
    // Written as !(s >= 0) so that a NaN also clamps to 0.
    if (!(s >= 0.0f)) {
        s = 0.0f;
    }
    if (s > static_cast<float>(n - 1)) {
        s = static_cast<float>(n - 1);
    }
    // k stops at n - 2 so that k + 1 stays in range; at the top u becomes 1 and slice n - 1 is
    // returned.
    const int k = std::min(static_cast<int>(s), n - 2);
    const float u = s - static_cast<float>(k);
    return values[k] + (values[k + 1] - values[k]) * u;
}

void TorsoSurfaceModel::ComputeBoundingBox() {
    const float w = Largest(halfWidth);
    const float f = Largest(frontRadius);
    const float b = Largest(backRadius);
    // x spans the widest half width, z runs from the largest front radius in front to the largest
    // back radius behind, and y covers the whole range.
    boundingBox = Box3D<float>(Vector3D<float>(-w, verticalRange.min, -f), Vector3D<float>(w, verticalRange.max, b));
}

void TorsoSurfaceModel::ComputeBoundingSphere() {
    float largest = 0.0f;
    const int n = std::min({sliceCount, halfWidth.Size(), frontRadius.Size(), backRadius.Size()});
    for (int k = 0; k < n; ++k) {
        // Each slice contributes the distance from the origin to a point at its centre height and
        // its largest radius.
        const float m = std::max({backRadius[k], frontRadius[k], halfWidth[k]});
        const float c = verticalRange.min + (static_cast<float>(k) + 0.5f) * sliceHeight;
        largest = std::max(largest, std::sqrt(m * m + c * c));
    }
    boundingSphereRadius = largest;
    boundingSphereRadiusSquared = largest * largest;
}

void TorsoSurfaceModel::ComputePointSamples(int verticalCount, int angleCount) {
    pointSamples.Clear();
    DebugTrace() << "ComputePointSamples" << std::endl;
    // An unusable grid, or more than kMaxPointSamples points, leaves the samples empty; the
    // integer copy is still rebuilt, so it empties too.
    if (verticalCount < 2 || angleCount < 1 ||
        static_cast<long long>(verticalCount) * angleCount > kMaxPointSamples) {
        CopyDataToFixedPoint();
        return;
    }
    pointSamples.EnsureCapacity(verticalCount * angleCount, false);
    const float p = exponent;
    for (int i = 0; i < verticalCount; ++i) {
        // Levels run from min to max inclusive: 10 levels over [-300, 300] are 66.7 mm apart.
        const float y = static_cast<float>(i) / static_cast<float>(verticalCount - 1) *
                            (verticalRange.max - verticalRange.min) +
                        verticalRange.min;
        const float f = InterpolateAtHeight(frontRadius, y);
        const float b = InterpolateAtHeight(backRadius, y);
        const float w = InterpolateAtHeight(halfWidth, y);
        // Heights where all three radii are 0 give no samples, so the result can hold fewer than
        // verticalCount * angleCount points.
        if (std::max({f, b, w}) == 0.0f) {
            continue;
        }
        for (int j = 0; j < angleCount; ++j) {
            const float theta = static_cast<float>(j) / static_cast<float>(angleCount) * kTwoPi;
            const float c = std::cos(theta);
            const float s = std::sin(theta);
            float x = 0.0f;
            float z = 0.0f;
            // Behind (s > 0) the curve is a superellipse: with exponent 3, |c| = 0.5 maps to
            // 0.5^(2/3), about 0.63 of the half width. In front it is the plain ellipse.
            if (s > 0.0f) {
                const float sign = c > 0.0f ? 1.0f : (c < 0.0f ? -1.0f : 0.0f);
                x = sign * std::pow(std::fabs(c), 2.0f / p) * w;
                z = std::pow(std::fabs(s), 2.0f / p) * b;
            } else {
                x = w * c;
                z = f * s;
            }
            // Each coordinate is cut toward zero to a multiple of 0.001.
            pointSamples.Push(
                Vector3D<float>(TruncateToThousandths(x), TruncateToThousandths(y), TruncateToThousandths(z)));
        }
    }
    CopyDataToFixedPoint();
}

void TorsoSurfaceModel::CopyDataToFixedPoint() {
    pointSamplesFP.Clear();
    pointSamplesFP.EnsureCapacity(pointSamples.Size(), false);
    // One integer vector per float sample, in the same order.
    for (int i = 0; i < pointSamples.Size(); ++i) {
        Vector3D<int> rounded;
        Vector3DDoubleToVector3DFP(pointSamples[i], rounded, 0);
        pointSamplesFP.push_back_fast(rounded);
    }
}

// Each box's origin is the mean of its edge's two ends and the centre of all four points. x runs
// along the edge, z is normal to the plane through the edge and the centre, and y completes the
// frame. The half extents are 0.6 of the edge length in x and z, and 1.2 of the origin-to-centre
// distance in y.
void TorsoSurfaceModel::CreateBoxRepresentationFromJoints(const Vector3D<float>& a0, const Vector3D<float>& a1,
                                                          const Vector3D<float>& b0, const Vector3D<float>& b1) {
    const Vector3D<float> c = (a0 + a1 + b0 + b1) / 4.0f;
    // The second box's edge runs from b1 to b0.
    const Vector3D<float> ends[2][2] = {{a0, a1}, {b1, b0}};
    for (int box = 0; box < 2; ++box) {
        const Vector3D<float>& v = ends[box][0];
        const Vector3D<float>& e = ends[box][1];
        const Vector3D<float> origin = (v + e + c) / 3.0f;
        const Vector3D<float> d = e - v;
        // A zero vector normalises to (1, 0, 0).
        const Vector3D<float> x = d.Normalized();
        // When the edge is parallel to c - e, the cross product is zero and z becomes (1, 0, 0).
        const Vector3D<float> z = d.Cross(c - e).Normalized();
        const Vector3D<float> y = z.Cross(x).Normalized();
        Frame3D<float>& frame = boxFrames[box];
        frame.m_origin = origin;
        frame.m_orientation.SetColumn(0, x);
        frame.m_orientation.SetColumn(1, y);
        frame.m_orientation.SetColumn(2, z);
        const float across = 0.6f * d.Magnitude();
        const float along = 1.2f * (origin - c).Magnitude();
        // Example: a 300 mm edge gives half extents of 180 mm in x and z.
        boxes[box] = Box3D<float>(Vector3D<float>(-across, -along, -across), Vector3D<float>(across, along, across));
    }
}
