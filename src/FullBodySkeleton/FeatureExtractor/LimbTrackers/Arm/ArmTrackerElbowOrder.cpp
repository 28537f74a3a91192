// The order in which each arm's hand and elbow estimators run, the elbow's
// validity test, and the last-resort estimates that only keep the previous
// elbow or hand direction.

#include <cfloat>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmImage.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/SaturatingCast.h"

using namespace arm_tracker;
using vela_math::SaturatingTruncate;

namespace {

// Runs each arm's per-frame update, tries the hand and elbow estimators in a fixed order, and
// holds the elbow validity test they share. With a found tracked hand and useTrackedHand on, the
// elbow comes from the hand; otherwise the tracked elbow, the interpolated estimate and a
// shoulder-and-fit estimate are tried in turn, each only while E is still zero, and the hand is
// then derived from the elbow. The elbow estimators called here leave E untouched on failure, so a
// zero vector means not found. Results go to arm.hand, arm.elbow and armValid.
bool IsZero(const Vector3D<float>& p) { return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; }

// The pixel of p by truncation; (0, 0) at depth 0 or less.
void TruncatedPixel(const WorldPointConverter<float>& converter, const Vector3D<float>& p, int& u, int& v) {
    // The zero defaults let the caller reject the point through InImage and its other pixel
    // checks.
    u = 0;
    v = 0;
    if (p.z > 0.0f) {
        // The converter's projection inverted: world x and y over pixel size factor times z,
        // around the center, with y flipped.
        const float kz = converter.m_fPixelSizeFactor * p.z;
        u = SaturatingTruncate(p.x / kz + converter.m_fCenterX);
        v = SaturatingTruncate(converter.m_fCenterY - p.y / kz);
    }
}

}  // namespace

// NOT_TRACKED arms are not updated.
void ArmTracker::ComputeUpdatedArms(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                    const BodySegmentation& segmentation, SensorTime time) {
    for (Side side : {L, R}) {
        if (arms[side].state.trackingState != State::NOT_TRACKED) {
            ComputeUpdatedArm(multiRes, user, segmentation, side, time);
        }
    }
}

void ArmTracker::ComputeUpdatedArm(const MultiResDepthMapContainer& multiRes, const UserInfo& user,
                                   const BodySegmentation& segmentation, Side side, SensorTime time) {
    ArmInfo& arm = arms[side];
    const DepthMapContainer& container = multiRes[resolution];
    // H and E are default-constructed; the IsZero tests below treat that as not found.
    arm.ClearEstimates();
    const Vector3D<float> S = arm.shoulder;
    Vector3D<float> H;
    Vector3D<float> E;

    ComputeTrackedHand(container, user, segmentation, side, time);
    // A LOST_BUT_KEPT arm without a found tracked hand returns before the fit and without writing
    // hand, elbow or armValid.
    if (arm.state.trackingState == State::LOST_BUT_KEPT && !arm.trackedHandFound) {
        return;
    }
    ComputeFit(container, user, segmentation, side, time);

    // The hand is the tracked hand, so no hand estimate follows; the last resort keeps the
    // previous elbow if its pixel is still on this arm.
    if (arm.trackedHandFound && useTrackedHand) {
        H = arm.trackedHand;
        if (!EstimateElbowCombined(multiRes, user, segmentation, side, S, H, E) &&
            !EstimateElbowFromHandAndLowerArmFit1(multiRes, user, segmentation, side, S, H, E)) {
            EstimateElbowFromHandLastResort(multiRes, user, segmentation, side, S, H, E);
        }
    } else {
        // The tracked elbow is computed even with useTrackedElbow off, which still updates its
        // line and fields, but it is only used when the flag is on.
        if (ComputeTrackedElbow(container, user, segmentation, side, time) && useTrackedElbow) {
            E = arm.trackedElbow;
        }
        if (IsZero(E)) {
            EstimateElbowInterpolated(multiRes, user, segmentation, side, S, E);
        }
        if (IsZero(E)) {
            // The upper-arm fit is preferred over intersecting the lower-arm fit.
            if (arm.fitValid[LIMB_SECTION_UPPER]) {
                EstimateElbowFromShoulderAndUpperArmFit(multiRes, user, segmentation, side, S, E);
            } else if (arm.fitValid[LIMB_SECTION_LOWER]) {
                EstimateElbowFromShoulderAndLowerArmFit(multiRes, user, segmentation, side, S, E);
            }
        }
        // The hand follows the elbow along the lower fit, or else the previous hand's direction,
        // and in that case handSeen is cleared even if the last resort also fails; with no elbow,
        // H stays zero.
        if (!IsZero(E) && !EstimateHandFromElbowAndLowerArmFit(multiRes, user, segmentation, side, S, E, H)) {
            EstimateHandFromElbowLastResort(multiRes, user, segmentation, side, S, E, H);
            arm.handSeen = false;
        }
    }
    arm.hand = H;
    arm.elbow = E;
    // Valid only when shoulder, elbow and hand all have nonzero depth.
    arm.armValid = S.z != 0.0f && E.z != 0.0f && H.z != 0.0f;
}

// A motion test, the elbow within maxElbowDeviationSpeed·elapsed of the elbow motion segment, and
// an optional silhouette test. A non-positive depth fails outright when the silhouette is checked;
// missing map data or an elbow projecting outside the image leave only the motion result.
bool ArmTracker::IsValidElbow(const MultiResDepthMapContainer& multiRes, const UserInfo& user, Side side,
                              const Vector3D<float>& elbow, bool checkMotion, bool checkSilhouette,
                              std::string&) const {
    bool valid = true;
    if (checkMotion) {
        const PointMotionModel& model = user.motionModel.elbow[side];
        // elapsed of FLT_MAX means there is no motion history, so the motion test passes.
        if (model.elapsed != FLT_MAX) {
            const float allowed = user.motionModel.maxElbowDeviationSpeed * model.elapsed;
            valid = model.motionSegment.GetDistanceSquared(elbow) <= allowed * allowed;
        }
    }
    if (!checkSilhouette) {
        return valid;
    }
    // The allowance divides by the depth: an elbow at or behind the sensor
    // has none.
    if (!(elbow.z > 0.0f)) {
        return false;
    }
    // Without a usable distance-transform level or map, only the motion result counts.
    if (multiRes.distanceTransformRes < 0 || multiRes.distanceTransformRes >= MultiResDepthMapContainer::kLevels) {
        return valid;
    }
    const DepthMapContainer& container = multiRes[multiRes.distanceTransformRes];
    if (container.converter == nullptr || container.depthMap == nullptr || container.exteriorDistanceMap == nullptr) {
        return valid;
    }
    const WorldPointConverter<float>& converter = *container.converter;
    const float kz = converter.m_fPixelSizeFactor * elbow.z;
    const int u = SaturatingTruncate(converter.m_fCenterX + elbow.x / kz);
    const int v = SaturatingTruncate(converter.m_fCenterY - elbow.y / kz);
    const int width = static_cast<int>(container.depthMap->XRes());
    const int height = static_cast<int>(container.depthMap->YRes());
    const Array2D<int>& distances = *container.exteriorDistanceMap;
    if (u < 0 || u > width - 1 || v < 0 || v > height - 1 || u >= distances.Columns() || v >= distances.Rows()) {
        return valid;
    }
    const int depth = (*container.depthMap)(u, v);
    // The silhouette test applies only where the pixel has no depth or its surface lies more than
    // 80 units behind the elbow, so the elbow sits in front of the scene; then the exterior
    // distance, indexed row first unlike the depth map, must be within
    // maxElbowSilhouetteDeviationRW converted to pixels at the elbow's depth.
    if (depth == 0 || elbow.z + 80.0f < static_cast<float>(depth)) {
        valid = valid && static_cast<float>(distances(v, u)) <= maxElbowSilhouetteDeviationRW / kz;
    }
    return valid;
}

// The gate most estimators share: the silhouette is always checked, motion only on request, and
// elbow is written only on acceptance.
bool ArmTracker::AcceptElbow(const MultiResDepthMapContainer& multiRes, const UserInfo& user, Side side,
                             const Vector3D<float>& E, bool checkMotion, Vector3D<float>& elbow) const {
    std::string message;
    if (!IsValidElbow(multiRes, user, side, E, checkMotion, true, message)) {
        return false;
    }
    elbow = E;
    return true;
}

// The motion check is dropped only for a found tracked hand on an arm that is not TRACKED.
bool ArmTracker::CheckMotionOfHandEstimate(Side side) const {
    const ArmInfo& arm = arms[side];
    return arm.state.trackingState == State::TRACKED || !arm.trackedHandFound;
}

// Keeps the previous elbow if it still projects onto a nonzero-depth pixel of this arm, with no
// motion or silhouette test.
bool ArmTracker::EstimateElbowFromHandLastResort(const MultiResDepthMapContainer& multiRes, const UserInfo&,
                                                 const BodySegmentation& segmentation, Side side,
                                                 const Vector3D<float>&, const Vector3D<float>&,
                                                 Vector3D<float>& elbow) const {
    const ArmInfo& arm = arms[side];
    const ArmImage image(multiRes[resolution], &segmentation);
    int u = 0;
    int v = 0;
    TruncatedPixel(image.Converter(), arm.prevElbow, u, v);
    if (!image.InImage(u, v) || image.Depth(u, v) == 0 || !image.OnArm(u, v, side)) {
        return false;
    }
    elbow = arm.prevElbow;
    return true;
}

// The elbow plus one current lower-arm length along the lower fit direction through the elbow,
// oriented like the previous lower-arm line; the result is not validated.
bool ArmTracker::EstimateHandFromElbowAndLowerArmFit(const MultiResDepthMapContainer&, const UserInfo&,
                                                     const BodySegmentation&, Side side, const Vector3D<float>&,
                                                     const Vector3D<float>& elbow, Vector3D<float>& hand) const {
    const ArmInfo& arm = arms[side];
    if (!arm.fitValid[LIMB_SECTION_LOWER]) {
        return false;
    }
    Vector3D<float> v = arm.armPixelStats[LIMB_SECTION_LOWER].GetBestFitLineThroughPoint(elbow, nullptr).m_direction;
    if (v.Dot(arm.prevArmLines[1].m_direction) < 0.0f) {
        v = Vector3D<float>() - v;
    }
    hand = elbow + v * arm.state.currentLowerArmLength;
    return true;
}

// Keeps the previous hand's direction from the new elbow but sets its distance to the current
// lower-arm length; fails when the previous hand is at the elbow or the length is NaN.
bool ArmTracker::EstimateHandFromElbowLastResort(const MultiResDepthMapContainer&, const UserInfo&,
                                                 const BodySegmentation&, Side side, const Vector3D<float>&,
                                                 const Vector3D<float>& elbow, Vector3D<float>& hand) const {
    const ArmInfo& arm = arms[side];
    const Vector3D<float> v = arm.prevHand - elbow;
    const float length = std::sqrt(v.MagnitudeSquared());
    if (!(length > 0.0f)) {
        return false;
    }
    hand = elbow + (v * arm.state.currentLowerArmLength) / length;
    return true;
}
