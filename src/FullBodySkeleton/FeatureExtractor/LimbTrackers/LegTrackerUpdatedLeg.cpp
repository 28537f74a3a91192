// The leg of the frame: hip, knee and foot from the fits, the tracked foot
// and knee and the knee estimates; a lower leg out of view hangs straight
// down from the knee.

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/Sphere.h"

namespace {

// A joint with depth 0 counts as not placed.
bool Placed(const Vector3D<float>& p) { return p.z != 0.0f; }

}  // namespace

// For every leg that is not NOT_TRACKED, chooses hip, knee and foot. A tracked knee wins over the
// sphere-intersection knee, and a tracked foot is taken as it is. A missing knee or foot is
// derived from the other one along the lower fit direction at lowerLength: a knee at y 500 with
// uLow (0, -1, 0) and length 400 puts the foot at y 100. updated is set only when all three joints
// are deep enough.
void LegTracker::ComputeUpdatedLegs(const MultiResDepthMapContainer& containers, const UserInfo& user,
                                    const BodySegmentation& segmentation, SensorTime time) {
    (void)segmentation;
    (void)time;
    const DepthMapContainer& tracking = containers[m_resolution];
    const BodyParameters& body = user.bodyParameters;
    const float upperLength = body.upperLegLength;
    const float lowerLength = body.lowerLegLength;
    for (int s = L; s <= R; ++s) {
        const Side side = static_cast<Side>(s);
        LegInfo& leg = m_legs[side];
        if (leg.state.trackingState == State::NOT_TRACKED) {
            continue;
        }
        const State& state = leg.state;
        const Vector3D<float>& uUp = leg.upperFitLine.m_direction;
        const Vector3D<float>& uLow = leg.lowerFitLine.m_direction;
        leg.ClearPlacement();
        // Needs more than one leg pixel, and both sections in view, for any fit-based placement.
        if (leg.legPixels.Size() > 1 && !state.upperLegOutOfView && !state.lowerLegOutOfView) {
            Vector3D<float> sphereKnee;
            const bool sphere = EstimateKneeFromSphereIntersection(tracking, user, side, leg.hipAnchor,
                                                                   leg.footTracked, leg.trackedFoot, sphereKnee);
            if (leg.upperFitValid && leg.lowerFitValid) {
                // Projects the hip anchor onto the upper fit line, then keeps the result within
                // maxHipOffsetRW of the anchor (50 by default). Only this branch sets leg.hip.
                leg.hipOnUpperFit = leg.upperFitLine.m_origin +
                                    uUp * (leg.hipAnchor - leg.upperFitLine.m_origin).Dot(uUp);
                leg.fittedHip = Sphere<float>(leg.hipAnchor, maxHipOffsetRW).Clamp(leg.hipOnUpperFit);
                leg.hip = leg.fittedHip;
                if (leg.trackedKneeFound) {
                    leg.knee = leg.trackedKnee;
                } else if (sphere) {
                    leg.knee = sphereKnee;
                }
                if (leg.footTracked) {
                    leg.foot = leg.trackedFoot;
                }
                if (Placed(leg.knee) && !Placed(leg.foot)) {
                    leg.foot = leg.knee + uLow * lowerLength;
                } else if (!Placed(leg.knee) && Placed(leg.foot)) {
                    leg.knee = leg.foot - uLow * lowerLength;
                } else if (!Placed(leg.knee) && !Placed(leg.foot)) {
                    // With neither knee nor foot known, both are set half a lower-leg length
                    // either side of the lower fit's origin.
                    leg.knee = leg.lowerFitLine.m_origin - uLow * (0.5f * lowerLength);
                    leg.foot = leg.lowerFitLine.m_origin + uLow * (0.5f * lowerLength);
                }
            } else if (leg.upperFitValid) {
                // With only the upper fit, the knee lies one upper-leg length from the hip anchor
                // along the upper direction.
                leg.knee = leg.trackedKneeFound ? leg.trackedKnee : leg.hipAnchor + uUp * upperLength;
                if (leg.footTracked) {
                    leg.foot = leg.trackedFoot;
                }
            } else if (leg.lowerFitValid) {
                if (leg.trackedKneeFound || sphere) {
                    leg.knee = leg.trackedKneeFound ? leg.trackedKnee : sphereKnee;
                    leg.foot = leg.footTracked ? leg.trackedFoot : leg.knee + uLow * lowerLength;
                } else if (leg.footTracked) {
                    leg.knee = leg.trackedFoot - uLow * lowerLength;
                    leg.foot = leg.trackedFoot;
                } else {
                    // The foot hangs off the unplaced knee, near the sensor;
                    // the knee keeps the leg from counting as updated.
                    leg.foot = leg.knee + uLow * lowerLength;
                }
            } else if (leg.footTracked) {
                leg.foot = leg.trackedFoot;
                if (leg.trackedKneeFound) {
                    leg.knee = leg.trackedKnee;
                } else if (state.legFacingSensor ||
                           UnitDiff(leg.foot, leg.hip).Dot(leg.foot.Normalized()) < -kCosFacing) {
                    leg.knee = ComputeKneePositionUsingHingeDirection(leg.hip, leg.foot, leg.upperLegLength,
                                                                      leg.lowerLegLength, state.kneeHingeAxis);
                }
            } else if (leg.trackedKneeFound) {
                leg.knee = leg.trackedKnee;
            }
        }
        const bool allPlaced = Placed(leg.hip) && Placed(leg.knee) && Placed(leg.foot);
        // Upper leg in view and lower leg out of view: when some joint is still missing, the lower
        // leg hangs straight down in -y from a knee one upper length along the fit, and the foot
        // is marked as not observed.
        if (!allPlaced && !state.upperLegOutOfView && state.lowerLegOutOfView && leg.upperFitValid) {
            leg.footObserved = false;
            leg.knee = leg.hipAnchor + uUp * upperLength;
            leg.foot = leg.knee - Vector3D<float>(0.0f, lowerLength, 0.0f);
        }
        // Every joint must be at least kMinJointDepth deep, checked on z alone.
        leg.updated = leg.hip.z >= kMinJointDepth && leg.knee.z >= kMinJointDepth && leg.foot.z >= kMinJointDepth;
    }
}
