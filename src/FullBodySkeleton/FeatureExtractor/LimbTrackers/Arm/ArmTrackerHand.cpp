// The hand of each tracked arm: the far end of the arm's pixels near where
// the motion model expects it, or the far end of the lower-arm pixels along
// the previous lower arm, refined; and the candidate that carries a lost
// arm into another torso frame.

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmImage.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTrackerIntegers.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/GeometryProjector.h"
#include "QuorLibrary/Math/SaturatingCast.h"

using namespace arm_tracker;
using vela_math::SaturatingTruncate;

namespace {

// mm: the reach of the hand searches around their estimate.
constexpr float kHandSearchRadius = 100.0f;

// Clamps a window to the body segmentation's box and the image.
Box2D<int> ClampWindow(const ArmImage& image, int x0, int y0, int x1, int y1) {
    // Intersects the window with the segmentation's box and the image, so every kept pixel can be
    // read. A window wholly outside them comes back with min above max: x0 = x1 = -5 with
    // box.min.x = 10 gives min.x 10 and max.x -5.
    const Box2D<int>& box = image.Box();
    return Box2D<int>(std::max(std::max(x0, box.min.x), 0), std::max(std::max(y0, box.min.y), 0),
                      std::min(std::min(x1, box.max.x), image.Width() - 1),
                      std::min(std::min(y1, box.max.y), image.Height() - 1));
}

}  // namespace

// Tries the motion-model search only when handTrackingMethod is 1, and falls back to the endpoint
// search when that method is off or finds nothing. A found point is kept only if both occlusion
// checks pass. Otherwise the result is whatever trackedHandFound already holds, which
// UpdatePrevData clears for each tracked arm.
bool ArmTracker::ComputeTrackedHand(const DepthMapContainer& container, const UserInfo& user,
                                    const BodySegmentation& segmentation, Side side, SensorTime time) {
    ArmInfo& arm = arms[side];
    if (arm.state.trackingState == State::NOT_TRACKED) {
        return false;
    }
    Vector3D<float> c;
    const bool found = (handTrackingMethod == 1 && ComputeTrackedHand1(container, user, segmentation, side, time, c)) ||
                       ComputeAlternateHand(container, user, segmentation, side, c);
    if (found &&
        CheckNotOccluded(container, user, segmentation, Arm, side, c, 0, arm.prevArmLines[1].m_direction, 0,
                         nullptr) &&
        CheckNotOccluded2(container, user, segmentation, LIMB_SECTION_LOWER, side, c)) {
        arm.trackedHandFound = true;
        arm.trackedHand = c;
        return true;
    }
    return arm.trackedHandFound;
}

// Reads the pixels that project near the motion model's hand segment and passes FarWeightedMean
// the points within 100 mm of that segment. It also passes a start point 100 mm behind the
// previous hand along the previous lower-arm direction.
bool ArmTracker::ComputeTrackedHand1(const DepthMapContainer& container, const UserInfo& user,
                                     const BodySegmentation& segmentation, Side side, SensorTime,
                                     Vector3D<float>& hand) const {
    const ArmInfo& arm = arms[side];
    if (arm.state.trackingState == State::NOT_TRACKED) {
        return false;
    }
    const ArmImage image(container, &segmentation);
    const Segment3DAccel<float>& motion = user.motionModel.hand[side].motionSegment;
    const Vector3D<float>& d = arm.prevArmLines[1].m_direction;
    // Example: prevHand (0, 0, 2000) with d (0, 0, 1) gives back (0, 0, 1900).
    const Vector3D<float> back = arm.prevHand - d * kHandSearchRadius;
    const Box2D<float> bounds =
        GeometryProjector<float>::GetApproximateProjectedBoundsUnclamped(image.Converter(), motion, kHandSearchRadius);
    const Box2D<int> window =
        ClampWindow(image, SaturatingTruncate(bounds.min.x), SaturatingTruncate(bounds.min.y),
                    SaturatingTruncate(bounds.max.x), SaturatingTruncate(bounds.max.y));
    const auto near = [&](const Vector3D<float>& p) {
        // Squared distances are compared against 10000 mm², so no square root is taken per pixel.
        return motion.GetDistanceSquared(p) <= kHandSearchRadius * kHandSearchRadius;
    };
    return FarWeightedMean(image, window, side, back, d, near, hand);
}

// Both steps must succeed; the refinement starts from the endpoint guess and runs
// handTrackingMaxIterations passes.
bool ArmTracker::ComputeAlternateHand(const DepthMapContainer& container, const UserInfo& user,
                                      const BodySegmentation& segmentation, Side side, Vector3D<float>& hand) {
    Vector3D<float> guess;
    if (!ComputeHandInitialGuess(container, user, segmentation, side, guess)) {
        return false;
    }
    return ComputeRefinedHand(container, user, segmentation, side, guess, handTrackingMaxIterations, hand);
}

// Sets the shared endpoint searcher's bin size and minimum area before each run, because
// m_endpoint keeps them between calls. It then searches the lower-arm pixels from
// ComputeSegmentation along the line through the previous hand in the previous lower-arm
// direction.
bool ArmTracker::ComputeHandInitialGuess(const DepthMapContainer& container, const UserInfo&,
                                         const BodySegmentation&, Side side, Vector3D<float>& hand) {
    const ArmInfo& arm = arms[side];
    m_endpoint.binSize = approximateHandBinSize;
    m_endpoint.minArea = approximateHandMinAreaRW;
    const Line3D<float> line(arm.prevHand, arm.prevArmLines[1].m_direction);
    return m_endpoint.Run(container, line, arm.armPixelPoints[LIMB_SECTION_LOWER], hand);
}

// Each pass re-centres a 100 mm search on the current estimate and replaces it with
// FarWeightedMean's result. Zero iterations return the guess unchanged, and a pass with an empty
// window or no result fails the whole refinement.
bool ArmTracker::ComputeRefinedHand(const DepthMapContainer& container, const UserInfo&,
                                    const BodySegmentation& segmentation, Side side, const Vector3D<float>& guess,
                                    int iterations, Vector3D<float>& hand) const {
    const ArmImage image(container, &segmentation);
    const Vector3D<float>& d = arms[side].prevArmLines[1].m_direction;
    const WorldPointConverter<float>& converter = image.Converter();
    Vector3D<float> c = guess;
    for (int i = 0; i < iterations; ++i) {
        const Vector3D<float> back = c - d * kHandSearchRadius;
        Box2D<int> window(0, 0, 0, 0);
        // A point at or behind the sensor cannot be projected; its zero window clamps to at most
        // pixel (0, 0).
        if (c.z > 0.0f) {
            // s is pixels per millimetre at depth c.z, so r is the search radius in pixels, and y
            // is negated because image rows grow downward. Example: m_fPixelSizeFactor · c.z = 2
            // gives s = 0.5 and r = 50.
            const float s = 1.0f / (converter.m_fPixelSizeFactor * c.z);
            const float r = kHandSearchRadius * s;
            const float u = converter.m_fCenterX + s * c.x;
            const float v = converter.m_fCenterY - s * c.y;
            window = Box2D<int>(SaturatingTruncate(u - r), SaturatingTruncate(v - r), SaturatingTruncate(u + r),
                                SaturatingTruncate(v + r));
        }
        window = ClampWindow(image, window.min.x, window.min.y, window.max.x, window.max.y);
        if (window.min.y > window.max.y) {
            return false;
        }
        // The pass's centre is copied because FarWeightedMean writes its result into c while the
        // test still needs the old centre.
        const Vector3D<float> centre = c;
        const auto near = [&](const Vector3D<float>& p) {
            return (centre - p).MagnitudeSquared() <= kHandSearchRadius * kHandSearchRadius;
        };
        if (!FarWeightedMean(image, window, side, back, d, near, c)) {
            return false;
        }
    }
    hand = c;
    return true;
}

// Moves the previous hand and elbow rigidly with the torso. A point p becomes M·p + (oF − M·oP)
// with M = RF·RPᵀ, so the arm keeps its pose relative to the torso, with orientations read as Q12
// (4096 for 1).
HandCandidate ArmTracker::ArmInfo::GetLostHandCandidate(const Frame3DFP& torsoFrame) const {
    const Matrix3X3<int>& RF = torsoFrame.m_orientation;
    const Matrix3X3<int>& RP = prevTorsoFrameFP.m_orientation;
    int64_t M[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            int64_t sum = 0;
            for (int k = 0; k < 3; ++k) {
                sum += int64_t(RF(i, k)) * RP(j, k);
            }
            // Q24 products are rounded back to Q12: identity rows give 4096 · 4096 = 16777216, and
            // (16777216 + 2048) >> 12 = 4096.
            M[i][j] = (sum + 2048) >> 12;
        }
    }
    const auto rotate = [&](const Vector3D<int>& x) {
        Vector3D<int64_t> out;
        for (int i = 0; i < 3; ++i) {
            out[i] = (M[i][0] * x.x + M[i][1] * x.y + M[i][2] * x.z + 2048) >> 12;
        }
        return out;
    };
    const Vector3D<int64_t> rotatedOrigin = rotate(prevTorsoFrameFP.m_origin);
    const Vector3D<int64_t> origin(torsoFrame.m_origin.x - rotatedOrigin.x, torsoFrame.m_origin.y - rotatedOrigin.y,
                                   torsoFrame.m_origin.z - rotatedOrigin.z);
    const auto carry = [&](const Vector3D<float>& p) {
        // Coordinates are truncated to whole millimetres before rotating, and sums beyond int
        // range saturate.
        const Vector3D<int64_t> q = rotate(Truncated(p));
        return Vector3D<int>(vela_math::SaturateToInt(q.x + origin.x), vela_math::SaturateToInt(q.y + origin.y),
                             vela_math::SaturateToInt(q.z + origin.z));
    };
    const Vector3D<int> newHand = carry(prevHand);
    const Vector3D<int> newElbow = carry(prevElbow);

    HandCandidate candidate;
    candidate.source = CANDIDATE_SOURCE_TRACKER;
    candidate.score = 0.0f;
    candidate.lost = false;
    candidate.end = ToFloat(newHand);
    candidate.endCounts = handSeen;
    candidate.hasMiddle = true;
    candidate.middle = ToFloat(newElbow);
    candidate.hasRoot = false;
    candidate.hasDirection = true;
    // Only the Q12 direction is filled; it is the zero vector when hand and elbow land on the same
    // point.
    candidate.direction = Vector3D<float>();
    candidate.directionFP = UnitVector(newHand - newElbow, 4096);
    candidate.tag = -1;
    return candidate;
}
