// The image tests of the arm estimators: whether a hand candidate is hemmed
// in by nearer things, and how much of an arm segment the depth image
// shows beside it.

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmImage.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTrackerIntegers.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/SaturatingCast.h"

using namespace arm_tracker;
using vela_math::SaturatingTruncate;

namespace {

// Samples per segment, at 0, 1/4, 1/2, 3/4 and all of its length; the visibility is the share of
// samples with neither side occluded.
constexpr int kSamples = 5;

// What one side of a sample shows at pixel (x, y): the sample's depth and
// the depth the segment has at the pixel's projection onto it decide
// whether a nearer pixel hides the sample; the arm's own pixels never do.
enum class SideView { CLEAR, OCCLUDED };

template <typename SegmentDepthAt>
SideView Look(const ArmImage& image, const BodySegmentation* segmentation, Side side, int x, int y, int sampleZ,
              const SegmentDepthAt& segmentDepthAt) {
    // A pixel off the image counts as occluded, and a pixel with no depth reading counts as clear.
    if (!image.InImage(x, y)) {
        return SideView::OCCLUDED;
    }
    const int d = image.Depth(x, y);
    if (d == 0) {
        return SideView::CLEAR;
    }
    const BodyPart label = (segmentation != nullptr && image.InBox(x, y)) ? image.Part(x, y) : Unknown;
    // A pixel at most 100 mm nearer than the sample cannot hide it.
    if (int64_t(sampleZ) - d <= 100) {
        return SideView::CLEAR;
    }
    // A pixel within 100 mm of the segment's own depth at that pixel cannot hide it either.
    if (int64_t(segmentDepthAt(x, y, d)) - d <= 100) {
        return SideView::CLEAR;
    }
    if (ArmImage::IsArmPart(label, side)) {
        return SideView::CLEAR;
    }
    return SideView::OCCLUDED;
}

// With 2 of 5 samples occluded the result is 3/5 = 0.6.
float Fraction(int occluded) { return static_cast<float>(kSamples - occluded) / static_cast<float>(kSamples); }

}  // namespace

// Looks in a square of 120 mm world radius around the point's projection at pixels carrying this
// side's and section's label and lying within 120 mm of the point's depth. It counts their
// 4-neighbours that lie off the image, or that belong to another user or a non-arm part and are at
// most 40 mm behind. Fewer than 3 such neighbours means not occluded.
bool ArmTracker::CheckNotOccluded2(const DepthMapContainer& container, const UserInfo& user,
                                   const BodySegmentation& segmentation, LimbSection section, Side side,
                                   const Vector3D<float>& point) const {
    // No pixel and no radius for a point at or behind the sensor.
    if (!(point.z > 0.0f)) {
        return false;
    }
    const ArmImage image(container, &segmentation);
    float u = 0.0f;
    float v = 0.0f;
    image.Project(point, u, v);
    // 120 mm at the point's depth expressed in pixels. The scan window is then clipped to the
    // image box.
    const float r = 120.0f / (image.Converter().m_fPixelSizeFactor * point.z);
    const Box2D<int>& box = image.Box();
    const int x0 = std::max(box.min.x, SaturatingTruncate(u - r));
    const int x1 = std::min(box.max.x, SaturatingTruncate(u + r));
    const int y0 = std::max(box.min.y, SaturatingTruncate(v - r));
    const int y1 = std::min(box.max.y, SaturatingTruncate(v + r));
    // The label is computed from LUArm: side adds 0 or 1 and each section step adds 2. This
    // depends on how the BodyPart enum orders the arm labels.
    const BodyPart target = static_cast<BodyPart>(LUArm + side + 2 * section);
    const int64_t zLow = SaturatingTruncate(point.z - 120.0f);
    const int64_t zHigh = SaturatingTruncate(point.z + 120.0f);
    static const int kDx[4] = {-1, 1, 0, 0};
    static const int kDy[4] = {0, 0, -1, 1};
    int n = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (image.Part(x, y) != target) {
                continue;
            }
            const int d = image.Depth(x, y);
            // Pixels of that part more than 120 mm in front of or behind the point are skipped.
            if (d < zLow || d > zHigh) {
                continue;
            }
            for (int k = 0; k < 4; ++k) {
                const int nx = x + kDx[k];
                const int ny = y + kDy[k];
                if (!image.InImage(nx, ny)) {
                    // An image edge next to an arm pixel adds to n as well.
                    ++n;
                    continue;
                }
                const BodyPart part = image.Part(nx, ny);
                const bool foreign = image.UserLabel(nx, ny) != user.userId ||
                                     (part < Unknown && !ArmImage::IsArmPart(part, side));
                const int dn = image.Depth(nx, ny);
                // A foreign neighbour counts when it is nearer, or at most 40 mm farther away. A
                // depth of 0 (no reading) never counts.
                if (foreign && dn != 0 && dn <= d + 40) {
                    ++n;
                }
            }
        }
    }
    return n < 3;
}

// Takes five evenly spaced points on the segment and, at each one, looks r pixels to either side
// along the image normal. r is 30 mm at the segment's mid depth.
float ArmTracker::ComputeArmSegmentVisibility(const DepthMapContainer& container,
                                              const BodySegmentation* segmentation, Side side,
                                              const Segment3D<float>& segment) const {
    const ArmImage image(container, segmentation);
    const Vector3D<float>& a = segment.GetStart();
    const Vector3D<float>& b = segment.GetEnd();
    float ua = 0.0f;
    float va = 0.0f;
    float ub = 0.0f;
    float vb = 0.0f;
    image.Project(a, ua, va);
    image.Project(b, ub, vb);
    const float ex = ub - ua;
    const float ey = vb - va;
    const float imageLength = std::sqrt(ex * ex + ey * ey);
    // A segment that projects to a single point gets a zero normal, so both sides look at the
    // sample's own pixel.
    const float nx = imageLength > 0.0f ? ex / imageLength : 0.0f;
    const float ny = imageLength > 0.0f ? ey / imageLength : 0.0f;
    const Vector3D<float> ab = b - a;
    const float squaredLength = ab.MagnitudeSquared();
    // A zero-length segment gets an inverse of 0, so segmentDepthAt returns a's depth.
    const float inverseSquaredLength = squaredLength > 0.0f ? 1.0f / squaredLength : 0.0f;
    const float middleZ = 0.5f * (a.z + b.z);
    // A mid depth at or behind the sensor makes r zero.
    const float r = middleZ > 0.0f ? 30.0f / (image.Converter().m_fPixelSizeFactor * middleZ) : 0.0f;

    // The pixel's world point is projected onto ab and the parameter is clamped to [0, 1]. For
    // example, f = 0.25 with a.z = 2000 and b.z = 2400 gives 2100.
    const auto segmentDepthAt = [&](int x, int y, int d) {
        const Vector3D<float> Q = image.WorldPoint(x, y, d);
        float f = (Q - a).Dot(ab) * inverseSquaredLength;
        f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
        return SaturatingTruncate(a.z + f * (b.z - a.z));
    };
    int occluded = 0;
    for (int i = 0; i < kSamples; ++i) {
        const Vector3D<float> p = a + ab * (static_cast<float>(i) / 4.0f);
        float u = 0.0f;
        float v = 0.0f;
        image.Project(p, u, v);
        const int sampleZ = SaturatingTruncate(p.z);
        for (int s : {1, -1}) {
            // (-ny, nx) is the image normal; s = 1 and s = -1 look to its two sides.
            const int x = SaturatingTruncate(u - static_cast<float>(s) * r * ny);
            const int y = SaturatingTruncate(v + static_cast<float>(s) * r * nx);
            if (Look(image, segmentation, side, x, y, sampleZ, segmentDepthAt) == SideView::OCCLUDED) {
                ++occluded;
                // One occluded side is enough to count the sample, so the other side is not
                // checked.
                break;
            }
        }
    }
    return Fraction(occluded);
}

// The same test in integers. The image direction is a Q15 unit vector, so the side offsets are r
// times it shifted back by 15 with rounding. The samples are ab·i/4, rounded.
float ArmTracker::ComputeArmSegmentVisibility(const DepthMapContainer& container,
                                              const BodySegmentation* segmentation, Side side,
                                              const Segment3DFP& segment) const {
    const ArmImage image(container, segmentation);
    const WorldPointConverter<float>& converter = image.Converter();
    const Vector3D<int>& a = segment.GetStart();
    const Vector3D<int>& b = segment.GetEnd();
    const Vector3D<int> ab = b - a;
    const Vector3D<int> pa = converter.ProjectivePtUnboundedInt(a);
    const Vector3D<int> pb = converter.ProjectivePtUnboundedInt(b);
    const Vector3D<int> imageDirection = UnitVector(Vector3D<int>(pb.x - pa.x, pb.y - pa.y, 0), 32768);
    // The mid depth is rounded half up in 64 bits, so the sum of two large depths cannot overflow.
    const int64_t middleZ = (int64_t(a.z) + b.z + 1) >> 1;
    // r in pixels, taken from the inverse pixel-size factor; it is 0 at or behind the sensor.
    const int64_t r = middleZ > 0 ? int64_t(SaturatingTruncate(converter.m_fInvPixelSizeFactor)) * 30 / middleZ : 0;
    const int64_t offsetX = (imageDirection.x * r + 16384) >> 15;
    const int64_t offsetY = (imageDirection.y * r + 16384) >> 15;
    const Vector3D<int> direction = UnitVector(ab, 16384);
    const int64_t length = RoundedLength(ab);

    const auto segmentDepthAt = [&](int x, int y, int d) {
        const Vector3D<int> Q = converter.WorldPtInt(x, y, d);
        // direction is a Q14 unit vector, so shifting the dot back by 14 with rounding gives t in
        // mm along ab. t is then clamped to [0, length].
        int64_t t = (Dot64(Q - a, direction) + 8192) >> 14;
        t = t < 0 ? 0 : (t > length ? length : t);
        return length > 0 ? a.z + (int64_t(b.z) - a.z) * t / length : int64_t(a.z);
    };
    int occluded = 0;
    for (int i = 0; i < kSamples; ++i) {
        // ab·256·i >> 10 is ab·i/4 with rounding: for ab.x = 302 and i = 1, (77312 + 512) >> 10 =
        // 76.
        const Vector3D<int> step((int64_t(ab.x) * 256 * i + 512) >> 10, (int64_t(ab.y) * 256 * i + 512) >> 10,
                                 (int64_t(ab.z) * 256 * i + 512) >> 10);
        const Vector3D<int> p = a + step;
        const Vector3D<int> pixel = converter.ProjectivePtUnboundedInt(p);
        for (int s : {1, -1}) {
            // The offset is added in 64 bits and saturated to int, so a far-off result lands
            // outside the image and Look treats it as occluded.
            const int64_t x = int64_t(pixel.x) - s * offsetY;
            const int64_t y = int64_t(pixel.y) + s * offsetX;
            if (Look(image, segmentation, side, vela_math::SaturateToInt(x), vela_math::SaturateToInt(y), p.z,
                     segmentDepthAt) == SideView::OCCLUDED) {
                ++occluded;
                break;
            }
        }
    }
    return Fraction(occluded);
}
