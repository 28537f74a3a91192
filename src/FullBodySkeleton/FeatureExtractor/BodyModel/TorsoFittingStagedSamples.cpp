// The staged fit's two sample sets. With a head: the bend set covers the
// torso below the head and the twist set the chest and shoulders around
// it, both chosen by the distance from the head. Without a usable head: the
// top of the torso is estimated from the silhouette, bend samples weigh
// most just below it, and the twist set is their top third.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingPixels.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"

using namespace torso_fitting;

namespace {

// Bin count of the headless height histogram; the histogram array lives on the wrapper's stack.
constexpr int kHeadlessBins = 20;

// A map's value at a pixel, or the default off the map (maps of another
// size than the level, or none).
template <typename T>
T ValueOnMap(const Array2D<T>& map, int x, int y, T defaultValue) {
    return GetValueSafe(map, Box2D<int>(0, 0, INT32_MAX, INT32_MAX), x, y, defaultValue);
}

// An empty output array first gets room for a frame's samples.
void Restart(Array<TorsoFitting::DepthMapSampleFP>& samples) {
    // Capacity only grows here; the array is then emptied, so every call starts with no samples.
    if (samples.Capacity() < TorsoFitting::kSampleCapacity) {
        samples.EnsureCapacity(TorsoFitting::kSampleCapacity, false);
    }
    samples.Clear();
}

// x mod d, 0 for d = 0 (a downscale of 0 from the settings must not end the
// process; it then aligns nothing, as 1 does).
int Remainder(int x, int d) { return d == 0 ? 0 : x % d; }

// Both steps start at 1. Only the x step is used, truncated, and it serves as the spacing on both
// axes.
int GridStep(const Frame3D<float>& frame, int downscale) {
    float stepX = 1.0f;
    float stepY = 1.0f;
    TorsoFitting::ChooseDownscaleFactor(frame.m_origin, downscale, stepX, stepY);
    return static_cast<int>(stepX);
}

// The torso frame's up axis (second rotation column) at the given scale,
// each element floor(scale * m + 0.5).
Vector3D<int> UpAxis(const Frame3D<float>& frame, float scale) {
    // Example: scale 65536 and up (0, 1, 0) give (0, 65536, 0).
    const Vector3D<float> up = frame.m_orientation.GetColumn(1);
    return Vector3D<int>(Rounded(scale * up.x), Rounded(scale * up.y), Rounded(scale * up.z));
}

// Products are formed in 64 bits, since a Q16 axis element times a coordinate in mm can exceed the
// int range.
int64_t Dot(const Vector3D<int>& a, const Vector3D<int>& b) {
    return int64_t(a.x) * b.x + int64_t(a.y) * b.y + int64_t(a.z) * b.z;
}

// Height in mm of a world point along a Q16 up axis.
int HeightQ16(const Vector3D<int>& up, const Vector3D<int>& p) {
    // Adding half of 65536 before the shift rounds: with up (0, 65536, 0) and p.y = 1200, the
    // height is (1200 * 65536 + 32768) >> 16 = 1200.
    return static_cast<int>((Dot(up, p) + 32768) >> 16);
}

// The pixels between two spheres about the head, on the torso's side of it.
struct HeadBand {
    Vector3D<int> head;
    Vector3D<int> towardTorso;
    int64_t inner2;
    int64_t outer2;

    HeadBand(const Vector3D<float>& h, const Frame3D<float>& frame, float headHeight, int outer) {
        head = Vector3D<int>(Truncated(h.x), Truncated(h.y), Truncated(h.z));
        const Vector3D<float>& o = frame.m_origin;
        towardTorso = Vector3D<int>(Truncated(o.x - h.x), Truncated(o.y - h.y), Truncated(o.z - h.z));
        // The inner radius is 75% of the head height: 240 mm gives 180, so inner2 = 32400.
        const int64_t inner = (int64_t(Truncated(headHeight)) * 75) / 100;
        inner2 = inner * inner;
        outer2 = int64_t(outer) * outer;
    }
    bool Holds(const Vector3D<int>& p) const {
        const Vector3D<int> d(p.x - head.x, p.y - head.y, p.z - head.z);
        // Points behind the plane through the head, across the head-to-torso direction, are
        // rejected; points on that plane (dot 0) pass.
        if (Dot(d, towardTorso) < 0) {
            return false;
        }
        const int64_t d2 = Dot(d, d);
        // Both radii are inclusive.
        return d2 >= inner2 && d2 <= outer2;
    }
};

struct LimbFlags {
    bool leftArm;
    bool rightArm;
    bool leftLeg;
    bool rightLeg;
    bool OnLowerLimb(const BodySegmentation& segmentation, int x, int y, Resolution r) const {
        return segmentation.PointIsOnLowerLimbs(leftLeg, rightLeg, leftArm, rightArm, x, y, r);
    }
};

// Samples of the grid over region (every step-th pixel from its minimum)
// that accept() admits and the head band holds.
template <typename Accept>
void SampleHeadBand(const DepthMapContainer& level, const Box2D<int>& region, int step, const HeadBand& band,
                    const BodySegmentation& segmentation, const LimbFlags& limbs, Accept accept,
                    Array<TorsoFitting::DepthMapSampleFP>& samples) {
    // The counters are 64-bit, so stepping past a bound near INT32_MAX cannot overflow.
    for (int64_t y = region.min.y; y <= region.max.y; y += step) {
        for (int64_t x = region.min.x; x <= region.max.x; x += step) {
            const int c = static_cast<int>(x);
            const int r = static_cast<int>(y);
            // accept() is only asked about pixels inside the level.
            if (!InLevel(level, c, r) || !accept(c, r)) {
                continue;
            }
            const Vector3D<int> p = WorldPoint(level, c, r);
            if (!band.Holds(p) || limbs.OnLowerLimb(segmentation, c, r, level.resolution)) {
                continue;
            }
            TorsoFitting::DepthMapSampleFP sample;
            sample.column = c;
            sample.row = r;
            sample.point = p;
            // 32 is the full Q5 pair weight, which the solve counts as 4.
            sample.weight = 32;
            sample.flag = false;
            samples.Push(sample);
        }
    }
}

}  // namespace

// The fitting mask's box is the search region. A pixel must be the user's, lie inside the mask and
// within the head band, and be off the lower limbs.
void TorsoFitting::PrecomputeDepthMapSamplesForBendWithOutliers(
    const MultiResDepthMapContainer& levels, const UserInfo& user, const Array2D<bool>& mask,
    const Box2D<int>& maskBox, const Vector3D<float>& head, const Frame3D<float>& frame, int downscale,
    Array<DepthMapSampleFP>& samples, const BodySegmentation& segmentation, const FrameMotionModel&, bool leftArm,
    bool rightArm, bool leftLeg, bool rightLeg, const SensorTime&) {
    Restart(samples);
    const DepthMapContainer& level = levels[workingResolution];
    Box2D<int> region = maskBox;
    if (region.min.x <= region.max.x && region.min.y <= region.max.y) {
        // Only a non-empty box is shifted: min 7 with downscale 2 becomes 8. The grid then steps
        // by GridStep, which need not equal downscale.
        region.min.x += Remainder(region.min.x, downscale);
        region.min.y += Remainder(region.min.y, downscale);
    }
    // Outer radius of the band. Example: head 240, neck 100 and torso 500 give 120 + 100 + 250 +
    // 250 = 720 mm, so bend samples lie 180 to 720 mm from the head.
    const int outer = Truncated(0.5f * body.headHeight + body.neckHeight + 0.5f * body.torsoHeight) +
                      Truncated(body.torsoHeight) / 2;
    const HeadBand band(head, frame, body.headHeight, outer);
    const auto accept = [&](int x, int y) {
        return IsUsers(level, user, x, y) && ValueOnMap(mask, x, y, false);
    };
    SampleHeadBand(level, region, GridStep(frame, downscale), band, segmentation,
                   LimbFlags{leftArm, rightArm, leftLeg, rightLeg}, accept, samples);
}

// The mask and its box are not used. The region is the user's bounds clipped to a square around
// the head's pixel, and any user pixel in the band and off the lower limbs is kept.
void TorsoFitting::PrecomputeDepthMapSamplesForTwistWithOutliers(
    const MultiResDepthMapContainer& levels, const UserInfo& user, const Array2D<bool>&, const Box2D<int>&,
    const Vector3D<float>& head, const Frame3D<float>& frame, int downscale, Array<DepthMapSampleFP>& samples,
    const BodySegmentation& segmentation, const FrameMotionModel&, bool leftArm, bool rightArm, bool leftLeg,
    bool rightLeg, const SensorTime&) {
    Restart(samples);
    const DepthMapContainer& level = levels[workingResolution];
    Box2D<int> region = user.boundsPix[workingResolution];
    // Here the minimum moves down, not up: 7 with downscale 2 becomes 6.
    region.min.x -= Remainder(region.min.x, downscale);
    region.min.y -= Remainder(region.min.y, downscale);
    // The band reaches 100 mm past the body's head-to-shoulder distance.
    const int outer = Truncated(body.GetHeadToShoulderDistance()) + 100;
    float u = 0.0f;
    float v = 0.0f;
    float rho = 0.0f;
    // Projects the head into the level's pixels, and the outer radius into pixels at the head's
    // depth. If head.z is not positive, u, v and rho stay 0 and the square shrinks to pixel (0,
    // 0).
    if (head.z > 0.0f) {
        const WorldPointConverterBase<float>& converter = *level.converter;
        const float q = 1.0f / (converter.m_fPixelSizeFactor * head.z);
        u = head.x * q + converter.m_fCenterX;
        v = converter.m_fCenterY - head.y * q;
        rho = static_cast<float>(outer) * q;
    }
    // Example: u = 160 and rho = 40.7 give a left bound of max(119, region.min.x).
    region.min.x = std::max(Truncated(u - rho), region.min.x);
    region.max.x = std::min(region.max.x, Truncated(u + rho));
    region.min.y = std::max(Truncated(v - rho), region.min.y);
    region.max.y = std::min(region.max.y, Truncated(v + rho));
    const HeadBand band(head, frame, body.headHeight, outer);
    const auto accept = [&](int x, int y) { return IsUsers(level, user, x, y); };
    SampleHeadBand(level, region, GridStep(frame, downscale), band, segmentation,
                   LimbFlags{leftArm, rightArm, leftLeg, rightLeg}, accept, samples);
}

// Heights are dot products with the frame's up axis in Q8, taken over every row and every step-th
// column of the user's bounds. Non-narrow pixels give the highest height, and those inside the
// mask also give the mask's highest and lowest heights. Narrow pixels feed a separate maximum. The
// top is the higher of the two maxima, capped at the mask top plus a head height; when the head is
// out of frame it is that cap. The bottom is the lowest mask height.
void TorsoFitting::GetApproximateHeadPoints(const MultiResDepthMapContainer& levels, const UserInfo& user,
                                            const BodySegmentation& segmentation, const Array2D<bool>& narrowLines,
                                            const Frame3D<float>& frame, const DistanceFromEdges& edges,
                                            const Array2D<bool>& mask, const Box2D<int>& maskBox,
                                            const StateMachine& state, bool leftArm, bool rightArm, int step,
                                            int& top, int& bottom) {
    // Heights in 1/256 mm.
    int64_t highest = -10000000;
    int64_t lowest = 10000000;
    int64_t maskMax = -10000000;
    int64_t narrowMax = -10000000;
    const DepthMapContainer& level = levels[workingResolution];
    Box2D<int> region = user.boundsPix[workingResolution];
    // The minimum is rounded down to even: 7 becomes 6.
    region.min.x -= region.min.x & 1;
    region.min.y -= region.min.y & 1;
    // A step below 1 from the settings would never leave the row.
    const int columnStep = std::max(step, 1);
    const Vector3D<int> up = UpAxis(frame, 256.0f);
    const Vector3D<float> shoulder =
        frame.m_origin + frame.m_orientation * Vector3D<float>(0.0f, 0.5f * body.torsoHeight, 0.0f);
    const int64_t shoulderHeight =
        Dot(up, Vector3D<int>(Truncated(shoulder.x), Truncated(shoulder.y), Truncated(shoulder.z)));
    const auto edgeRun = [](const Array2D<int>& map, int x, int y) { return ValueOnMap(map, x, y, 0); };
    for (int64_t y = region.min.y; y <= region.max.y; ++y) {
        for (int64_t x = region.min.x; x <= region.max.x; x += columnStep) {
            const int c = static_cast<int>(x);
            const int r = static_cast<int>(y);
            if (!InLevel(level, c, r) || !IsUsers(level, user, c, r)) {
                continue;
            }
            const bool inTorso = GetValueSafe(mask, maskBox, c, r, false);
            // Pixels inside the mask are kept even when they lie on dilated hands or background.
            if (!inTorso && segmentation.PointIsOnDilatedHandsOrBackground(leftArm, rightArm, c, r, level.resolution)) {
                continue;
            }
            const int64_t height = Dot(up, WorldPoint(level, c, r));
            if (!ValueOnMap(narrowLines, c, r, false)) {
                highest = std::max(highest, height);
                if (inTorso) {
                    maskMax = std::max(maskMax, height);
                    lowest = std::min(lowest, height);
                }
            } else if (height - shoulderHeight >= -20480 && edgeRun(edges.LeftMap(), c, r) > 0 &&
                       edgeRun(edges.RightMap(), c, r) > 0 && edgeRun(edges.DownMap(), c, r) > 2) {
                // A narrow pixel counts only if it is no more than 80 mm (-20480 in Q8) below the
                // shoulder point, which sits half a torso height up the frame. It also needs
                // positive LeftMap and RightMap values and a DownMap value above 2.
                narrowMax = std::max(narrowMax, height);
            }
        }
    }
    // Back to mm, rounded: 307300 gives (307300 + 128) >> 8 = 1200. With no mask pixel, lowest
    // keeps its sentinel and bottom becomes 39063.
    const auto toMillimetres = [](int64_t v) { return static_cast<int>((v + 128) >> 8); };
    const int maskTop = toMillimetres(maskMax) + Truncated(body.headHeight);
    top = std::min(std::max(toMillimetres(highest), toMillimetres(narrowMax)), maskTop);
    if (state.headOutOfFrame) {
        top = maskTop;
    }
    bottom = toMillimetres(lowest);
}

// Sets a weight profile over t, the distance below the top. A ramp falls from the high to the low
// weight over at most a torso height, then a tail falls to 0 at the span's end. Example: torso
// 500, span 800: rampScale = 4096 / 2500 = 1, giving 2500 at t = 0 and 1000 at t = 500; tailScale
// = 8192 / 1500 = 5, giving 1500 at t = 500 and 0 at t = 800.
void TorsoFitting::InitHeadWeightData(HeadWeightData& weights, float top, float bottom) const {
    weights.weightSpan = vela_math::SaturatingTruncate(std::floor(static_cast<double>(top - bottom) + 0.5));
    weights.lowWeight = 2;
    weights.highWeight = 5;
    const int torso = Truncated(body.torsoHeight);
    // A span shorter than the torso is all ramp with no tail; a span of 0 or less gives rampScale
    // 0, so every weight is 0.
    if (weights.weightSpan < torso) {
        weights.rampLength = weights.weightSpan;
        weights.rampScale = weights.weightSpan > 0 ? 4096 / (5 * weights.weightSpan) : 0;
        weights.tailScale = 0;
        return;
    }
    weights.rampLength = torso;
    // A torso height under 1 mm (no calibration) must not divide by zero.
    weights.rampScale = torso != 0 ? 4096 / (5 * torso) : 0;
    // A span equal to the torso height has no tail.
    weights.tailScale = weights.weightSpan != torso ? 8192 / (5 * (weights.weightSpan - torso)) : 0;
}

// Must run before ChooseTwistPointsFromBend. It sets noHeadMinHeight and noHeadMaxHeight and fills
// the histogram, and that call reads all three. It appends to samples without clearing them.
void TorsoFitting::PrecomputeBendSamplesForNoHeadWithOutliers(
    const MultiResDepthMapContainer& levels, const Array2D<bool>& mask, const Frame3D<float>& frame,
    const Box2D<int>& maskBox, int downscale, const UserInfo& user, const FrameMotionModel&,
    Array<DepthMapSampleFP>& samples, const DistanceFromEdges& edges, const SensorTime&,
    const BodySegmentation& segmentation, const Array2D<bool>& narrowLines, const StateMachine& state, bool leftArm,
    bool rightArm, bool leftLeg, bool rightLeg, int* histogram, int n) {
    int top = 0;
    int bottom = 0;
    // The downscale doubles as the column step of the head-point scan.
    GetApproximateHeadPoints(levels, user, segmentation, narrowLines, frame, edges, mask, maskBox, state, leftArm,
                             rightArm, downscale, top, bottom);
    const int neck = top - Truncated(body.headHeight);
    noHeadMinHeight = static_cast<float>(bottom);
    // Taking the larger of neck and bottom keeps the range from turning negative, so its span
    // below is at least 1 mm.
    noHeadMaxHeight = static_cast<float>(std::max(neck, bottom));
    int64_t binScale = 0;
    if (n >= 1) {
        // binScale spreads n bins over the range in Q16. Example: n = 20 and a 1000 mm span give
        // 20 * 65536 / 1000 = 1310, so t = 500 falls in bin (500 * 1310 + 32768) >> 16 = 10.
        binScale = (int64_t(n) * 65536) / Truncated(noHeadMaxHeight - noHeadMinHeight + 1.0f);
        std::fill(histogram, histogram + n, 0);
    }
    HeadWeightData weights;
    InitHeadWeightData(weights, static_cast<float>(neck), static_cast<float>(bottom));

    const DepthMapContainer& level = levels[workingResolution];
    const int step = GridStep(frame, downscale);
    const Vector3D<int> up = UpAxis(frame, 65536.0f);
    const LimbFlags limbs{leftArm, rightArm, leftLeg, rightLeg};
    for (int64_t y = maskBox.min.y; y <= maskBox.max.y; y += step) {
        for (int64_t x = maskBox.min.x; x <= maskBox.max.x; x += step) {
            const int c = static_cast<int>(x);
            const int r = static_cast<int>(y);
            if (!InLevel(level, c, r) || !IsUsers(level, user, c, r) ||
                !ValueOnMap(mask, c, r, false) ||
                limbs.OnLowerLimb(segmentation, c, r, level.resolution)) {
                continue;
            }
            const Vector3D<int> p = WorldPoint(level, c, r);
            const int height = HeightQ16(up, p);
            // Only heights from the bottom up to the neck are kept, so t runs from 0 to neck minus
            // bottom.
            if (height < bottom || height > neck) {
                continue;
            }
            const int t = neck - height;
            int weight = 0;
            // A t at or past the span gets weight 0, but the sample is still kept and counted in
            // the histogram.
            if (t < 0 || t >= weights.weightSpan) {
                weight = 0;
            } else if (t < weights.rampLength) {
                weight = (weights.highWeight * weights.rampLength - t * (weights.highWeight - weights.lowWeight)) *
                         weights.rampScale;
            } else {
                weight = weights.tailScale * (weights.weightSpan - t);
            }
            DepthMapSampleFP sample;
            sample.column = c;
            sample.row = r;
            sample.point = p;
            sample.weight = weight;
            sample.flag = false;
            samples.Push(sample);
            if (n >= 1) {
                const int64_t bin = (int64_t(t) * binScale + 32768) >> 16;
                // The bin is clamped to [0, n - 1] against rounding at the range's ends.
                ++histogram[std::min<int64_t>(std::max<int64_t>(bin, 0), n - 1)];
            }
        }
    }
}

// Keeps the bend samples in the highest bins, up to and including the first bin at which the
// running count exceeds a third of all bend samples. Whole bins are taken, so more than a third
// can pass. It appends to twist. Example: 90 samples with bins 10, 15, 20 give running counts 10,
// 25 and 45, and 135 > 90 sets the cutoff to bin 2.
void TorsoFitting::ChooseTwistPointsFromBend(Array<DepthMapSampleFP>& twist, const Array<DepthMapSampleFP>& bend,
                                             const Frame3D<float>& frame, const BodySegmentation&, bool, bool,
                                             const Box2D<int>&, const int* histogram, int n) {
    const Vector3D<int> up = UpAxis(frame, 65536.0f);
    const int span = Truncated(noHeadMaxHeight - noHeadMinHeight + 1.0f);
    // Only a range not set by this frame's bend sampling can be empty.
    const int64_t binScale = span != 0 ? (int64_t(n) * 65536) / span : 0;
    // This equals the bend pass's neck whenever the neck is not below the bottom, so these bins
    // match the histogram's.
    const int top = Truncated(noHeadMaxHeight);
    int cutoff = n - 1;
    int64_t running = 0;
    for (int i = 0; i < n; ++i) {
        running += histogram[i];
        if (3 * running > bend.Size()) {
            cutoff = i;
            break;
        }
    }
    for (int k = 0; k < bend.Size(); ++k) {
        const int64_t bin = ((int64_t(top) - HeightQ16(up, bend[k].point)) * binScale + 32768) >> 16;
        if (bin <= cutoff) {
            twist.Push(bend[k]);
        }
    }
}

// Both outputs are emptied here because neither called function clears its output; the bend pass
// must come first.
void TorsoFitting::PrecomputeDepthMapSamplesWithoutHeadWithOutliers(
    const MultiResDepthMapContainer& levels, const UserInfo& user, const Array2D<bool>& mask,
    const Box2D<int>& maskBox, const Vector3D<float>&, const Frame3D<float>& frame, const DistanceFromEdges& edges,
    int downscale, Array<DepthMapSampleFP>& twistOut, Array<DepthMapSampleFP>& bendOut,
    const BodySegmentation& segmentation, const FrameMotionModel& motion, const Array2D<bool>& narrowLines,
    const StateMachine& state, bool leftArm, bool rightArm, bool leftLeg, bool rightLeg, const SensorTime& time) {
    Restart(twistOut);
    Restart(bendOut);
    int histogram[kHeadlessBins];
    PrecomputeBendSamplesForNoHeadWithOutliers(levels, mask, frame, maskBox, downscale, user, motion, bendOut, edges,
                                               time, segmentation, narrowLines, state, leftArm, rightArm, leftLeg,
                                               rightLeg, histogram, kHeadlessBins);
    ChooseTwistPointsFromBend(twistOut, bendOut, frame, segmentation, leftArm, rightArm, maskBox, histogram,
                              kHeadlessBins);
}
