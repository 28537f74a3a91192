/*
 * Geometric and image tests shared by the limb trackers: the span of points along a fixed-point
 * line, whether nearer things around a point's projection hide it, and which body parts lie in
 * front of it on a ring of samples. ComputePointVisibility and IsOccludedBySpecificBodyPart each
 * sample four directions through ComputeSurroundingOcclusions and read the parts it returns.
 * CheckNotOccluded uses its own samples, chosen by mode, and can ignore floor pixels from the
 * scene's plane map, scaled between the two resolutions. When the segmentation has no labels at
 * the depth resolution, an error is logged once and every part reads as Unknown.
 */
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/BaseTracker.h"

#include <atomic>
#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/RadialDirections.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/FloatOneOverSqrt.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "SceneAnalyzer/SAPlanes.h"

namespace {

using vela_math::SaturatingTruncate;

// Each coordinate is truncated toward zero with saturation, not rounded.
Vector3D<int> Truncated(const Vector3D<float>& p) {
    return Vector3D<int>(SaturatingTruncate(p.x), SaturatingTruncate(p.y), SaturatingTruncate(p.z));
}

// The line parameter of p in whole mm.
int Parameter(const Line3DFP& line, const Vector3D<int>& p) {
    // The dot product carries the direction's fixed-point scale, which a rounding shift by the
    // line's shift removes.
    return vela_math::RoundShift((p - line.m_origin).Dot(line.m_direction), line.GetShift());
}

void Include(Box1D<int>& bounds, int t) {
    bounds.min = t < bounds.min ? t : bounds.min;
    bounds.max = t > bounds.max ? t : bounds.max;
}

// The float projection of a world point; (0, 0) at depth 0 or less.
Vector2D<float> Project(const WorldPointConverter<float>& converter, const Vector3D<float>& p) {
    if (!(p.z > 0.0f)) {
        return Vector2D<float>(0.0f, 0.0f);
    }
    const float kz = converter.m_fPixelSizeFactor * p.z;
    // The y axis is flipped, so a larger world y moves up the image.
    return Vector2D<float>(converter.m_fCenterX + p.x / kz, converter.m_fCenterY - p.y / kz);
}

// The number of halvings that bring (larger / smaller) >> 1 to zero.
int ResolutionShift(int a, int b) {
    // For widths 640 and 160 the ratio is 4, 4 >> 1 = 2, and two halvings reach zero, giving shift
    // 2. A ratio of 3 gives 1, so ratios that are not powers of two round down.
    const int larger = a > b ? a : b;
    const int smaller = a > b ? b : a;
    // A zero or negative width gives no shift.
    if (smaller <= 0) {
        return 0;
    }
    int shift = 0;
    for (int ratio = (larger / smaller) >> 1; ratio != 0; ratio >>= 1) {
        ++shift;
    }
    return shift;
}

// The floor's first plane: nothing on it hides a foot.
constexpr int kFloorPlaneId = 1;

struct PlaneLookup {
    const xn::SceneMetaData* map = nullptr;
    int shift = 0;
    bool finer = false;

    bool IsFloor(int x, int y) const {
        if (map == nullptr) {
            return false;
        }
        // finer means the plane map has more columns, so coordinates are scaled up by the shift;
        // otherwise they are scaled down.
        const int px = finer ? x << shift : x >> shift;
        const int py = finer ? y << shift : y >> shift;
        // A plane map of another size than its resolution's, or none yet,
        // marks no floor.
        if (px < 0 || py < 0 || px >= static_cast<int>(map->XRes()) || py >= static_cast<int>(map->YRes())) {
            return false;
        }
        return map->Data()[py * map->XRes() + px] == kFloorPlaneId;
    }
};

PlaneLookup MakePlaneLookup(const DepthMapContainer& depth, const SAPlanes* planes) {
    PlaneLookup lookup;
    if (planes == nullptr) {
        return lookup;
    }
    // The map is used even when a resolution is invalid; it is then read with shift 0 at the same
    // coordinates.
    lookup.map = &planes->m_planeIdMap;
    if (IsValidResolution(depth.resolution) && IsValidResolution(planes->m_resolution)) {
        const int own = g_nXRes[depth.resolution];
        const int plane = g_nXRes[planes->m_resolution];
        lookup.shift = ResolutionShift(own, plane);
        lookup.finer = plane > own;
    }
    return lookup;
}

// The body-part label of pixel (x, y); Unknown off the map or without one.
BodyPart LabelAt(const Array2D<short>* labels, int x, int y) {
    if (labels == nullptr || x < 0 || y < 0 || x >= labels->Columns() || y >= labels->Rows()) {
        return Unknown;
    }
    return static_cast<BodyPart>((*labels)(y, x));
}

const Array2D<short>* SegmentationAt(const BodySegmentation& segmentation, Resolution resolution) {
    const Array2D<short>* labels = segmentation.GetSegmentation(resolution);
    if (labels == nullptr) {
        // The atomic exchange means only the first caller on any thread logs the error.
        static std::atomic<bool> s_logged(false);
        if (!s_logged.exchange(true)) {
            xnLogError(XN_LOG_MASK_ALL,
                       "The body segmentation keeps no labels at resolution %d: every body part counts as Unknown",
                       static_cast<int>(resolution));
        }
    }
    return labels;
}

}  // namespace

using vela_math::SaturatingTruncate;

Box1D<int> BaseTracker::ComputeParamBounds(const Line3DFP& line, const Array<Vector3D<int> >& points) const {
    // Starting from (INT_MAX, INT_MIN), the first point sets both ends. With no points the box
    // stays inverted, with min > max.
    Box1D<int> bounds(2147483647, -2147483647 - 1);
    for (int i = 0; i < points.Size(); ++i) {
        Include(bounds, Parameter(line, points[i]));
    }
    return bounds;
}

Box1D<int> BaseTracker::ComputeParamBounds(const Line3DFP& line, const Array<Vector3D<float> >& points) const {
    Box1D<int> bounds(2147483647, -2147483647 - 1);
    for (int i = 0; i < points.Size(); ++i) {
        Include(bounds, Parameter(line, Truncated(points[i])));
    }
    return bounds;
}

Box1D<int> BaseTracker::ComputeExtendedParamBounds(const Line3DFP& line, const Array<Vector3D<float> >& points,
                                                   int maxDistance) const {
    Box1D<int> bounds(2147483647, -2147483647 - 1);
    const int shift = line.GetShift();
    // v is in mm and the direction in Q(shift), so the cross product shifted by 8 is Q(shift−8)
    // and its square is Q(2·shift−16). Shifting by squareShift brings the square to mm². For shift
    // 12 the components are Q4 and squareShift is 8.
    const int squareShift = 2 * shift - 16;
    const int64_t limit = static_cast<int64_t>(maxDistance) * maxDistance;
    for (int i = 0; i < points.Size(); ++i) {
        const Vector3D<int> v = Truncated(points[i]) - line.m_origin;
        // Q(shift - 8) components squared in 64 bits: points far from the
        // line must not wrap into passing.
        const Vector3D<int> c = vela_math::RoundShift(v.Cross(line.m_direction), 8);
        const int components[3] = {c.x, c.y, c.z};
        int64_t sum = 0;
        for (int component : components) {
            int64_t square = static_cast<int64_t>(component) * component;
            if (squareShift > 0) {
                square = (square + (int64_t{1} << (squareShift - 1))) >> squareShift;
            }
            sum += square;
        }
        // Only points strictly closer than maxDistance to the line widen the bounds.
        if (sum < limit) {
            Include(bounds, vela_math::RoundShift(v.Dot(line.m_direction), shift));
        }
    }
    return bounds;
}

bool BaseTracker::CheckNotOccluded(const DepthMapContainer& depth, const UserInfo& user,
                                   const BodySegmentation& segmentation, LimbType limb, Side side,
                                   const Vector3D<float>& point, int mode, const Vector3D<float>& direction,
                                   int depthMargin, const SAPlanes* planes) const {
    if (!(point.z > 0.0f)) {
        return false;
    }
    const WorldPointConverter<float>& converter = *depth.converter;
    const BodyPart upper = GetUpperLimbPart(limb, side);
    const BodyPart lower = GetLowerLimbPart(limb, side);

    Vector2D<float> u(1.0f, 0.0f);
    // u is the image step from point to point + direction, normalized. If its length is unusable,
    // u stays (1, 0). Mode 2 never needs u.
    if (mode != 2) {
        const Vector2D<float> d = Project(converter, point + direction) - Project(converter, point);
        const float inverse = FloatOneOverSqrt(d.x * d.x + d.y * d.y);
        if (IsUsableReciprocalLength(inverse)) {
            u = d * inverse;
        }
    }

    const Array2D<short>* labels = SegmentationAt(segmentation, depth.resolution);
    const Vector2D<float> centre = Project(converter, point);
    // kOcclusionRadius mm at the point's depth expressed in pixels.
    const float radius = static_cast<float>(kOcclusionRadius) / (converter.m_fPixelSizeFactor * point.z);
    const PlaneLookup floor = MakePlaneLookup(depth, planes);

    Vector2D<float> samples[8];
    int sampleCount = 0;
    const RadialDirections& around = *RadialDirectionsCache::GetRadialDirections(8);
    // Mode 0 samples only along u, mode 1 the ring directions within 90° of u, mode 3 the two
    // perpendiculars, and any other mode all eight ring directions.
    switch (mode) {
        case 0:
            samples[sampleCount++] = u;
            break;
        case 1:
            for (const Vector2D<float>& e : around.directions) {
                if (e.Dot(u) >= 0.0f) {
                    samples[sampleCount++] = e;
                }
            }
            break;
        case 3:
            samples[sampleCount++] = Vector2D<float>(-u.y, u.x);
            samples[sampleCount++] = Vector2D<float>(u.y, -u.x);
            break;
        default:
            for (const Vector2D<float>& e : around.directions) {
                samples[sampleCount++] = e;
            }
            break;
    }

    // Thresholds compared as unsigned 16-bit depths.
    const uint16_t ownThreshold =
        static_cast<uint16_t>(SaturatingTruncate(point.z - static_cast<float>(depthMargin) + 0.5f));
    const uint16_t foreignThreshold =
        static_cast<uint16_t>(SaturatingTruncate(point.z - static_cast<float>(kForeignOccluderMargin) + 0.5f));
    const Box2D<int>& box = depth.imageBox;
    const int width = static_cast<int>(depth.depthMap->XRes());
    const int height = static_cast<int>(depth.depthMap->YRes());
    bool occluded = false;
    for (int i = 0; i < sampleCount; ++i) {
        const int x = SaturatingTruncate(centre.x + radius * samples[i].x);
        const int y = SaturatingTruncate(centre.y + radius * samples[i].y);
        // A sample outside the depth box or the map marks the point occluded, but the loop still
        // goes on.
        if (x < box.min.x || x > box.max.x || y < box.min.y || y > box.max.y || x < 0 || y < 0 || x >= width ||
            y >= height) {
            occluded = true;
            continue;
        }
        const uint16_t z = depth.depthMap->Data()[y * width + x];
        // Without a label map every pixel reads as label 0.
        const int label = depth.labelMap != nullptr ? depth.labelMap->Data()[y * depth.labelMap->XRes() + x] : 0;
        if (label == user.userId) {
            const BodyPart part = LabelAt(labels, x, y);
            // A pixel of the same user occludes only if it has a known part other than this limb's
            // two parts and is nearer than ownThreshold.
            if (part != Unknown && part != upper && part != lower && z < ownThreshold) {
                occluded = true;
            }
        } else if (z != 0 && z < foreignThreshold && !floor.IsFloor(x, y)) {
            occluded = true;
        }
    }
    return !occluded;
}

int BaseTracker::ComputeSurroundingOcclusions(const DepthMapContainer& depth, const BodySegmentation* segmentation,
                                              const Vector3D<int>& point, int count, BodyPart* out) const {
    // Returns how many entries of out were filled, at most count. A count with no cached
    // directions fills none.
    const RadialDirections* around = RadialDirectionsCache::GetRadialDirections(count);
    if (around == nullptr) {
        return 0;
    }
    // A point at or behind the sensor marks all count samples Unknown.
    if (point.z <= 0) {
        for (int i = 0; i < count; ++i) {
            out[i] = Unknown;
        }
        return count;
    }
    const WorldPointConverter<float>& converter = *depth.converter;
    const int width = static_cast<int>(depth.depthMap->XRes());
    const int height = static_cast<int>(depth.depthMap->YRes());
    Box2D<int> bounds;
    const Array2D<short>* labels = nullptr;
    if (segmentation != nullptr) {
        bounds = segmentation->GetBounds(depth.resolution);
        labels = SegmentationAt(*segmentation, depth.resolution);
    }
    // kSurroundingRadius mm at the point's depth, in pixels, taken from the inverse pixel-size
    // factor.
    const int64_t radius =
        static_cast<int64_t>(SaturatingTruncate(converter.m_fInvPixelSizeFactor)) * kSurroundingRadius / point.z;
    const Vector2D<int> centre = converter.ProjectivePtUnbounded2DIntFP(point);
    int appended = 0;
    for (const Vector2D<int>& e : around->directionsFP) {
        // A point beside the image projects to a negative centre: scaled by a
        // product, as a shift of a negative value is undefined.
        const int64_t x = (static_cast<int64_t>(centre.x) * 4096 + radius * e.x + 2048) >> 12;
        const int64_t y = (static_cast<int64_t>(centre.y) * 4096 + radius * e.y + 2048) >> 12;
        if (x < 0 || y < 0 || x > width - 1 || y > height - 1) {
            out[appended++] = Unknown;
            continue;
        }
        const int sampleDepth = depth.depthMap->Data()[y * width + x];
        // A sample with no depth reading is skipped without an entry, so fewer than count entries
        // may come back.
        if (sampleDepth == 0) {
            continue;
        }
        BodyPart part = Unknown;
        if (segmentation != nullptr && x >= bounds.min.x && x <= bounds.max.x && y >= bounds.min.y &&
            y <= bounds.max.y) {
            part = LabelAt(labels, static_cast<int>(x), static_cast<int>(y));
        }
        // Only samples more than kSurroundingOccluderMargin nearer than the point are recorded,
        // with their part; outside the segmentation bounds the part is Unknown.
        if (point.z - sampleDepth > kSurroundingOccluderMargin) {
            out[appended++] = part;
        }
    }
    return appended;
}

int BaseTracker::ComputeSurroundingOcclusions(const DepthMapContainer& depth, const BodySegmentation* segmentation,
                                              const Vector3D<float>& point, int count, BodyPart* out) const {
    // Each coordinate is rounded half up before the integer version runs.
    const Vector3D<int> rounded(SaturatingTruncate(std::floor(point.x + 0.5f)),
                                SaturatingTruncate(std::floor(point.y + 0.5f)),
                                SaturatingTruncate(std::floor(point.z + 0.5f)));
    return ComputeSurroundingOcclusions(depth, segmentation, rounded, count, out);
}

namespace {

// Each returned entry that is not one of the limb's own parts takes off a quarter, and skipped
// samples count as visible. For example, among four samples, one off-image Unknown and one own
// part give 0.75. The quarter step assumes four samples.
float VisibilityOf(const BodyPart* parts, int count, LimbType limb, Side side) {
    const BodyPart upper = GetUpperLimbPart(limb, side);
    const BodyPart lower = GetLowerLimbPart(limb, side);
    int off = 0;
    for (int i = 0; i < count; ++i) {
        off += parts[i] != upper && parts[i] != lower ? 1 : 0;
    }
    return static_cast<float>(4 - off) * 0.25f;
}

}  // namespace

float BaseTracker::ComputePointVisibility(const DepthMapContainer& depth, const BodySegmentation* segmentation,
                                          LimbType limb, Side side, const Vector3D<float>& point) const {
    BodyPart parts[4];
    const int count = ComputeSurroundingOcclusions(depth, segmentation, point, 4, parts);
    return VisibilityOf(parts, count, limb, side);
}

float BaseTracker::ComputePointVisibility(const DepthMapContainer& depth, const BodySegmentation* segmentation,
                                          LimbType limb, Side side, const Vector3D<int>& point) const {
    BodyPart parts[4];
    const int count = ComputeSurroundingOcclusions(depth, segmentation, point, 4, parts);
    return VisibilityOf(parts, count, limb, side);
}

// True as soon as any recorded occluder is the given part. Off-image samples are recorded as
// Unknown, so asking for Unknown also matches them.
bool BaseTracker::IsOccludedBySpecificBodyPart(const DepthMapContainer& depth, const BodySegmentation* segmentation,
                                               const Vector3D<float>& point, BodyPart part) const {
    BodyPart parts[4];
    const int count = ComputeSurroundingOcclusions(depth, segmentation, point, 4, parts);
    for (int i = 0; i < count; ++i) {
        if (parts[i] == part) {
            return true;
        }
    }
    return false;
}
