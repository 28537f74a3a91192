// Follows a bent elbow: the arm's pixels near the elbow's predicted motion,
// weighted by how far they lie out of the elbow's bend.

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmImage.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/GeometryProjector.h"

using namespace arm_tracker;

// Follows a bent elbow from the arm pixels near its predicted motion. It applies only to a tracked
// arm in the ELBOW_BENT state whose previous elbow cosine is at most cosMinElbowBendForTracking.
// It builds elbowTrackingLine along u, the UnitDiff of the previous upper- and lower-arm
// directions, from 100 units behind the previous elbow, and FarWeightedMean averages pixels within
// 100 of the elbow's motion segment. The result must pass CheckNotOccluded and may be clamped
// around the previous shoulder before trackedElbow and trackedElbowFound are set;
// elbowTrackingLine is written even when tracking then fails.
bool ArmTracker::ComputeTrackedElbow(const DepthMapContainer& container, const UserInfo& user,
                                     const BodySegmentation& segmentation, Side side, SensorTime) {
    ArmInfo& arm = arms[side];
    if (arm.state.trackingState == State::NOT_TRACKED || arm.state.elbowState != State::ELBOW_BENT ||
        !(arm.prevElbowCos <= cosMinElbowBendForTracking)) {
        return false;
    }
    const Vector3D<float> u = UnitDiff(arm.prevArmLines[0].m_direction, arm.prevArmLines[1].m_direction);
    const Vector3D<float> back = arm.prevElbow - u * 100.0f;
    arm.elbowTrackingLine = Line3D<float>(back, u);

    const ArmImage image(container, &segmentation);
    const Segment3DAccel<float>& motion = user.motionModel.elbow[side].motionSegment;
    // The search window is the motion segment's projected bounds, grown by 100, intersected with
    // the arm image box.
    const Box2D<int> bounds = GeometryProjector<float>::GetApproximateProjectedBounds(image.Converter(), motion, 100.0f);
    const Box2D<int>& box = image.Box();
    const int x0 = std::max(bounds.min.x, box.min.x);
    const int x1 = std::min(bounds.max.x, box.max.x);
    const int y0 = std::max(bounds.min.y, box.min.y);
    const int y1 = std::min(bounds.max.y, box.max.y);
    const Box2D<int> window(x0, y0, x1, y1);
    // 10000 is 100 squared: pixels farther than 100 from the motion segment are ignored.
    const auto near = [&](const Vector3D<float>& p) { return motion.GetDistanceSquared(p) <= 10000.0f; };
    Vector3D<float> e;
    if (!FarWeightedMean(image, window, side, back, u, near, e)) {
        return false;
    }
    // Mode 0 when the elbow is already tracked, 1 otherwise; u is passed as the direction.
    const int mode = arm.state.elbowIsTracked ? 0 : 1;
    if (!CheckNotOccluded(container, user, segmentation, Arm, side, e, mode, u, 0, nullptr)) {
        return false;
    }
    if (elbowTrackingClampPosition) {
        const float upper = user.bodyParameters.upperArmLength;
        const float D = NormDiff(e, arm.prevShoulder);
        float r = upper;
        // The radius is the body-parameter upper-arm length, so a closer elbow is pushed out to
        // it; without fixedLengths a farther one keeps its distance up to the previous upper
        // segment length, e.g. upper 300, D 340, previous 320 gives r = 320.
        if (!fixedLengths && D >= upper) {
            r = std::min(D, arm.prevArmSegmentLengths[0]);
        }
        // The D > 0 guard avoids dividing by zero when e coincides with the previous shoulder.
        if (D > 0.0f) {
            e = arm.prevShoulder + (e - arm.prevShoulder) * r / D;
        }
    }
    arm.trackedElbow = e;
    arm.trackedElbowFound = true;
    return true;
}
