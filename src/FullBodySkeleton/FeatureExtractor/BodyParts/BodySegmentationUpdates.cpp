// The per-pixel updates of the initial segmentation that every segmentation
// shares: bone segments in Q12 and the head sphere.

#include <algorithm>
#include <climits>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentationBase.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/FixedPointVector.h"
#include "QuorLibrary/Math/GeometryProjector.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"

namespace {

// Rounds halves toward positive infinity: 2.5 gives 3 and -2.5 gives -2, whereas std::round would
// give -3 for the latter.
int RoundHalfUp(float v) { return static_cast<int>(std::floor(v + 0.5f)); }

Vector3D<int> RoundHalfUp(const Vector3D<float>& v) {
    return Vector3D<int>(RoundHalfUp(v.x), RoundHalfUp(v.y), RoundHalfUp(v.z));
}

// Sums in 64 bits and clamps at INT_MAX, so a far point yields INT_MAX rather than a wrapped
// negative value, which UpdatePixels would read as a rejected pixel.
int32_t SquaredLength(const Vector3D<int>& v) {
    const int64_t s = static_cast<int64_t>(v.x) * v.x + static_cast<int64_t>(v.y) * v.y +
                      static_cast<int64_t>(v.z) * v.z;
    return static_cast<int32_t>(std::min<int64_t>(s, INT_MAX));
}

int Truncate(float v) { return vela_math::SaturatingTruncate(static_cast<double>(v)); }

Box2D<float> Union(const Box2D<float>& a, const Box2D<float>& b) {
    return Box2D<float>(std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::max(a.max.x, b.max.x),
                        std::max(a.max.y, b.max.y));
}

// Squared radius rounded to the nearest integer: radius 70.5 gives 4970.25, plus 0.5 is 4970.75,
// floored to 4970.
int32_t RoundedSquare(float radius) { return static_cast<int32_t>(std::floor(radius * radius + 0.5f)); }

}  // namespace

// Endpoints are rounded to integer coordinates while the unit direction and the length are both
// scaled by 4096, so both sides of the projection test in SquaredDistance carry the same factor: a
// bone of length 300 stores 1228800, and a point 150 along it projects to about 614400.
SegmentQ12 SegmentQ12::From(const Segment3DAccel<float>& segment) {
    SegmentQ12 q;
    q.p0 = RoundHalfUp(segment.GetStart());
    q.p1 = RoundHalfUp(segment.GetEnd());
    q.u = RoundHalfUp(segment.GetAccelUnitDirection() * 4096.0f);
    q.length = RoundHalfUp(segment.GetAccelLength() * 4096.0f);
    return q;
}

// Classifies p by its scaled projection v onto the axis: at or before p0 the result is the squared
// distance to p0, at or past the stored length it is the squared distance to p1, and in between it
// is CrossProductMagnitudeSquared_Int(d, u), with INT_MAX mapped to kMaxSquaredDistance_Int.
int32_t SegmentQ12::SquaredDistance(const Vector3D<int>& p) const {
    const Vector3D<int> d = p - p0;
    const int64_t v = static_cast<int64_t>(d.x) * u.x + static_cast<int64_t>(d.y) * u.y +
                      static_cast<int64_t>(d.z) * u.z;
    if (v <= 0) {
        return SquaredLength(d);
    }
    if (v < length) {
        const int cross = CrossProductMagnitudeSquared_Int(d, u);
        return cross == INT_MAX ? BodySegmentationBase::kMaxSquaredDistance_Int : cross;
    }
    return SquaredLength(p - p1);
}

// Intersects box with m_bounds and with the image; the result can be empty (min above max), in
// which case the loops of UpdatePixels run zero times.
Box2D<int> BodySegmentationBase::ClipToBounds(const Box2D<int>& box, int width, int height) const {
    return Box2D<int>(std::max({box.min.x, m_bounds.min.x, 0}), std::max({box.min.y, m_bounds.min.y, 0}),
                      std::min({box.max.x, m_bounds.max.x, width - 1}),
                      std::min({box.max.y, m_bounds.max.y, height - 1}));
}

// Scores each pixel of the clipped box with the callback and lets label claim it when
// TwoPhaseDistance_Int of that score is strictly below the stored distance; equal values keep the
// earlier label, so the order of calls decides ties. The callback returns a squared distance, or a
// negative value to leave the pixel alone.
template <typename Distance>
void BodySegmentationBase::UpdatePixels(const xn::DepthMetaData& depth, const Box2D<int>& box, bool skipNoDepth,
                                        float radius, BodyPart label, int32_t k, Distance squaredDistance) {
    const int width = depth.XRes();
    // Clipping to the smaller of the depth map and the segmentation keeps both arrays in range;
    // rows are still addressed with the depth map's width as stride.
    const Box2D<int> b = ClipToBounds(box, std::min(width, m_initialSegmentation.Columns()),
                                      std::min(depth.YRes(), m_initialSegmentation.Rows()));
    const int32_t r2 = RoundedSquare(radius);
    const uint16_t* depthData = depth.Data();
    for (int y = b.min.y; y <= b.max.y; ++y) {
        for (int x = b.min.x; x <= b.max.x; ++x) {
            short& pixelLabel = m_initialSegmentation(y, x);
            int32_t& distance = m_distance(y, x);
            const int z = depthData[y * width + x];
            // A pixel whose distance reached 0 keeps its label for good: skipping it stops a later
            // negative value, which would also store 0, from taking it over. With skipNoDepth,
            // pixels without a depth reading are skipped too.
            if (pixelLabel == Invalid || distance == 0 || (skipNoDepth && z == 0)) {
                continue;
            }
            const int32_t a = squaredDistance(x, y, z, pixelLabel, distance);
            if (a < 0) {
                continue;
            }
            const int32_t value = TwoPhaseDistance_Int(a, r2, k);
            if (value < distance) {
                // Negative values are stored as 0, which then locks the pixel through the check
                // above.
                distance = std::max(value, 0);
                pixelLabel = static_cast<short>(label);
            }
        }
    }
}

// Scores pixels by squared distance to one bone. With halfSpace, points whose projection on the
// bone is negative, that is behind the plane through p0 normal to the bone, are rejected.
void BodySegmentationBase::UpdateInitialSegmentation(const xn::DepthMetaData& depth, const Box2D<int>& box,
                                                     const Segment3DAccel<float>& segment, float radius,
                                                     BodyPart label, int32_t k, bool halfSpace,
                                                     BodyPart protectedPart) {
    const SegmentQ12 s = SegmentQ12::From(segment);
    const WorldPointConverter<float>& converter = *m_pWorldPointConverter;
    UpdatePixels(depth, box, true, radius, label, k,
                 [&](int x, int y, int z, short pixelLabel, int32_t distance) -> int32_t {
                     // Already inside the radius of the lower bone of this side.
                     if (distance < s_twoPhaseDistanceConstant_Int && pixelLabel == protectedPart) {
                         return -1;
                     }
                     const Vector3D<int> p = converter.WorldPtInt(x, y, z);
                     // A projection of exactly 0 lies on the plane and still counts.
                     if (halfSpace) {
                         const Vector3D<int> d = p - s.p0;
                         const int64_t v = static_cast<int64_t>(d.x) * s.u.x + static_cast<int64_t>(d.y) * s.u.y +
                                           static_cast<int64_t>(d.z) * s.u.z;
                         if (v < 0) {
                             return -1;
                         }
                     }
                     return s.SquaredDistance(p);
                 });
}

// Takes the smaller of the distances to the bone and to the motion segment, capped at
// kMaxSquaredDistance_Int; the current label and distance are ignored, so no part is protected
// here.
void BodySegmentationBase::UpdateInitialSegmentation(const xn::DepthMetaData& depth, const Box2D<int>& box,
                                                     const Segment3DAccel<float>& bone,
                                                     const Segment3DAccel<float>& motion, float radius,
                                                     BodyPart label, int32_t k) {
    const SegmentQ12 b = SegmentQ12::From(bone);
    const SegmentQ12 m = SegmentQ12::From(motion);
    const WorldPointConverter<float>& converter = *m_pWorldPointConverter;
    UpdatePixels(depth, box, true, radius, label, k, [&](int x, int y, int z, short, int32_t) -> int32_t {
        const Vector3D<int> p = converter.WorldPtInt(x, y, z);
        return std::min({m.SquaredDistance(p), kMaxSquaredDistance_Int, b.SquaredDistance(p)});
    });
}

// Same minimum over three segments, but with skipNoDepth false, so pixels with depth 0 are scored
// as well, at whatever point WorldPtInt gives for z = 0.
void BodySegmentationBase::UpdateInitialSegmentation(const xn::DepthMetaData& depth, const Box2D<int>& box,
                                                     const Segment3DAccel<float>& a, const Segment3DAccel<float>& b,
                                                     const Segment3DAccel<float>& c, float radius, BodyPart label,
                                                     int32_t k) {
    const SegmentQ12 qa = SegmentQ12::From(a);
    const SegmentQ12 qb = SegmentQ12::From(b);
    const SegmentQ12 qc = SegmentQ12::From(c);
    const WorldPointConverter<float>& converter = *m_pWorldPointConverter;
    UpdatePixels(depth, box, false, radius, label, k, [&](int x, int y, int z, short, int32_t) -> int32_t {
        const Vector3D<int> p = converter.WorldPtInt(x, y, z);
        return std::min({qa.SquaredDistance(p), kMaxSquaredDistance_Int, qb.SquaredDistance(p),
                         qc.SquaredDistance(p)});
    });
}

// Scores pixels by squared distance to the rounded head centre, inside a box around the head's
// image projection.
void BodySegmentationBase::ComputeInitialHeadSegmentation(float radius, const Vector3D<float>& head,
                                                          const xn::DepthMetaData& depth, int width, int height,
                                                          int32_t k) {
    const WorldPointConverter<float>& converter = *m_pWorldPointConverter;
    const int32_t r2 = RoundedSquare(radius);
    const Vector3D<int> centre = RoundHalfUp(head);
    // margin is sqrt(r2 + 200 squared): radius 150 gives r2 22500 and margin 250; dividing by kz
    // below turns it into pixels.
    const float margin = std::sqrt(static_cast<float>(r2) + 40000.0f);
    Box2D<int> box(0, 0, 0, 0);
    // A head depth that is not positive cannot be projected; the box then stays (0,0,0,0), so at
    // most pixel (0,0) is scored.
    if (head.z > 0) {
        const float kz = converter.m_fPixelSizeFactor * head.z;
        const float x = head.x / kz + converter.m_fCenterX;
        // Image rows grow downward while world y grows upward, hence the subtraction.
        const float y = converter.m_fCenterY - head.y / kz;
        const float m = margin / kz;
        // Clamps to plus or minus 2e9 before the cast so a huge or infinite value does not
        // overflow int.
        const auto truncate = [](float v) {
            return static_cast<int>(std::max(std::min(v, 2.0e9f), -2.0e9f));
        };
        box = Box2D<int>(truncate(x - m), truncate(y - m), truncate(x + m), truncate(y + m));
    }
    // Only the upper edges are limited here; the lower edges, which may be negative, are clamped
    // to 0 by ClipToBounds inside UpdatePixels.
    box = Box2D<int>(box.min.x, box.min.y, std::min(box.max.x, width - 1), std::min(box.max.y, height - 1));
    UpdatePixels(depth, box, true, radius, Head, k, [&](int x, int y, int z, short, int32_t) -> int32_t {
        return SquaredLength(converter.WorldPtInt(x, y, z) - centre);
    });
}

// Unions the bone's projected bounds, widened by margin, with the two given boxes, then truncates
// to int and intersects with m_bounds; clipping to the image is left to UpdatePixels.
Box2D<int> BodySegmentationBase::BoneSearchBox(const Segment3DAccel<float>& bone, float margin,
                                               const Box2D<float>& a, const Box2D<float>& b) const {
    const Box2D<float> own =
        GeometryProjector<float>::GetApproximateProjectedBoundsUnclamped(*m_pWorldPointConverter, bone, margin);
    const Box2D<float> all = Union(own, Union(a, b));
    return Box2D<int>(std::max(Truncate(all.min.x), m_bounds.min.x), std::max(Truncate(all.min.y), m_bounds.min.y),
                      std::min(Truncate(all.max.x), m_bounds.max.x), std::min(Truncate(all.max.y), m_bounds.max.y));
}

void BodySegmentationBase::ComputeInitialArmSegmentSegmentation(Side side, bool lower,
                                                                const Segment3DAccel<float>& bone, float margin,
                                                                const xn::DepthMetaData& depth, const Box2D<float>& a,
                                                                const Box2D<float>& b,
                                                                const Segment3DAccel<float>& motion, int32_t k) {
    const Box2D<int> box = BoneSearchBox(bone, margin, a, b);
    // The label is LUArm + side for the upper segment and LUArm + 2 + side for the lower one.
    const BodyPart label = static_cast<BodyPart>(LUArm + 2 * lower + side);
    // The lower segment also counts distance to the motion segment; the upper one stays off pixels
    // already close to LLArm + side and has no half-space test.
    if (lower) {
        UpdateInitialSegmentation(depth, box, bone, motion, s_armRadius, label, k);
    } else {
        UpdateInitialSegmentation(depth, box, bone, s_armRadius, label, k, false, static_cast<BodyPart>(LLArm + side));
    }
}

void BodySegmentationBase::ComputeInitialLegSegmentSegmentation(const Segment3DAccel<float>& bone, bool lower,
                                                                Side side, BodyPart label, const Box2D<float>& a,
                                                                const Box2D<float>& b, float margin,
                                                                const xn::DepthMetaData& depth,
                                                                const Segment3DAccel<float>& motion, int32_t k) {
    const Box2D<int> box = BoneSearchBox(bone, margin, a, b);
    // Same split as the arm: the lower bone also uses the motion segment, the upper one protects
    // LLLeg + side pixels.
    if (lower) {
        UpdateInitialSegmentation(depth, box, bone, motion, s_legRadius, label, k);
    } else {
        // The half-space test keeps the thigh from reaching above the hip.
        UpdateInitialSegmentation(depth, box, bone, s_legRadius, label, k, true, static_cast<BodyPart>(LLLeg + side));
    }
}
