// One frame of leg tracking: the previous pose into each leg's record, the
// stages that place the legs, and each leg's tentative state.

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Math/FixedPoint.h"

namespace {

// Q4 origin and a Q14 direction kept with shift 0, as the previous-pose
// lines are read.
Line3DFP PreviousLineFP(const Line3D<float>& line) {
    Line3DFP fp;
    Vector3DDoubleToVector3DFP(line.m_origin, fp.m_origin, 4);
    Vector3DDoubleToVector3DFP(line.m_direction, fp.m_direction, 14);
    fp.SetShift(0);
    return fp;
}

}  // namespace

// Runs once per frame before any placing stage. Every tracked leg first loses its per-frame flags
// and medial-axis points. Only legs that are still tracked and valid in the previous pose then
// take that pose's joints, in float and in Q4 form. From those joints come the segments, the
// lines, the knee cosine, the hip anchor and the silhouette edges that the later stages read.
void LegTracker::UpdatePrevData(const DepthMapContainer& depth, const UserInfo& user, const Pose& previousPose) {
    const BodyParameters& body = user.bodyParameters;
    for (int s = L; s <= R; ++s) {
        const Side side = static_cast<Side>(s);
        LegInfo& leg = m_legs[side];
        // Cleared here, before the skip below, so that a leg passed over this frame never keeps an
        // earlier frame's updated flag.
        leg.updated = false;
        // Found this frame or not at all: a leg out of tracking is not
        // searched, and the final update must not take an earlier find.
        leg.footTracked = false;
        leg.trackedKneeFound = false;
        // Cleared even for legs that are skipped, so that ComputeMedialAxisPoints adds to an empty
        // list and the fit sees only this frame's points.
        leg.medialAxisPoints.Clear();
        leg.medialAxisPointInfos.Clear();
        // A skipped leg keeps whatever prev* values it last had; only the flags and point lists
        // above are reset.
        if (leg.state.trackingState == State::NOT_TRACKED || !previousPose.legValid[side]) {
            continue;
        }
        leg.prevTorsoFrame = previousPose.torso;
        leg.prevTorsoFrameHip = previousPose.torsoHip[side];
        leg.prevHip = previousPose.hip[side];
        leg.prevKnee = previousPose.knee[side];
        leg.prevFoot = previousPose.foot[side];
        // Shift 4 gives the Q4 scale used by the per-pixel stages, where a value of 16 is 1 mm.
        Vector3DDoubleToVector3DFP(leg.prevHip, leg.prevHipFP, 4);
        Vector3DDoubleToVector3DFP(leg.prevKnee, leg.prevKneeFP, 4);
        Vector3DDoubleToVector3DFP(leg.prevFoot, leg.prevFootFP, 4);
        leg.prevUpperLeg = previousPose.legSegments[side][Pose::UPPER_SEGMENT];
        leg.prevLowerLeg = previousPose.legSegments[side][Pose::LOWER_SEGMENT];
        leg.prevUpperLegFP = Segment3DAccelFP(leg.prevHipFP, leg.prevKneeFP, 4);
        leg.prevLowerLegFP = Segment3DAccelFP(leg.prevKneeFP, leg.prevFootFP, 4);
        // The unit directions serve twice: they set the lines' directions and they give the knee
        // cosine below.
        const Vector3D<float> upper = leg.prevUpperLeg.GetUnitDirection();
        const Vector3D<float> lower = leg.prevLowerLeg.GetUnitDirection();
        leg.prevUpperLegLine.m_origin = leg.prevHip;
        leg.prevUpperLegLine.m_direction = upper;
        leg.prevLowerLegLine.m_origin = leg.prevKnee;
        leg.prevLowerLegLine.m_direction = lower;
        leg.prevUpperLegLineFP = PreviousLineFP(leg.prevUpperLegLine);
        leg.prevLowerLegLineFP = PreviousLineFP(leg.prevLowerLegLine);
        // The dot product of two float unit vectors can land just outside [-1, 1], for example
        // 1.0000001 for a straight leg, so it is clamped. ComputeTrackedKnee tracks only when this
        // value is below cosMinKneeTracking, so a straight leg with a cosine near 1 is not
        // tracked.
        leg.prevKneeCos = std::min(1.0f, std::max(-1.0f, upper.Dot(lower)));
        leg.hipAnchor = TorsoHip(body, leg.prevTorsoFrame, side);
        // Silhouette edges need world-to-pixel conversion, so they are skipped when the level has
        // no converter.
        if (depth.converter != nullptr) {
            ComputeSilhouetteEdges(depth, user, side);
        }
    }
}

// Chooses the depth level and refreshes the previous-pose data. Then, only when body-part labels
// match the level's depth size, it runs the foot, knee, medial-axis, fit and update stages in that
// order. The tentative state of both legs is updated on every path.
void LegTracker::Update(const MultiResDepthMapContainer& containers, Resolution resolution, const UserInfo& user,
                        const BodySegmentation& segmentation, const DistanceFromEdges& edgeDistances,
                        const SAPlanes* planes, const Pose& previousPose, SensorTime time) {
    // An out-of-range resolution falls to a static empty container, so containers is never indexed
    // outside its levels.
    const bool isLevel = resolution >= 0 && resolution < MultiResDepthMapContainer::kLevels;
    static const DepthMapContainer s_noLevel;
    const DepthMapContainer& tracking = isLevel ? containers[resolution] : s_noLevel;
    // The container's own resolution is kept, which may differ from the one asked for; usable
    // below rejects that case.
    m_resolution = tracking.resolution;
    // Runs before the usability check, so the per-frame flags are reset even on frames where no
    // leg is placed.
    UpdatePrevData(tracking, user, previousPose);
    // Labels exist only at the segmentation's main and upscaled levels: at
    // any other level no leg can be placed.
    const Array2D<short>* labels = isLevel ? segmentation.GetSegmentation(resolution) : nullptr;
    // The labels must have exactly the depth map's columns and rows, because LegLevelPixels reads
    // both maps with the same (x, y).
    const bool usable = labels != nullptr && tracking.resolution == resolution && tracking.converter != nullptr &&
                        tracking.depthMap != nullptr && tracking.labelMap != nullptr &&
                        labels->Columns() == static_cast<int>(tracking.depthMap->XRes()) &&
                        labels->Rows() == static_cast<int>(tracking.depthMap->YRes());
    // The flag is set here, so the error is written only for the first unusable frame seen by this
    // tracker.
    if (!usable && !m_loggedUnusableLevel) {
        xnLogError(XN_LOG_MASK_ALL,
                   "LegTracker: no body-part labels of the depth's size at resolution %d: no leg is placed",
                   static_cast<int>(resolution));
        m_loggedUnusableLevel = true;
    }
    if (usable) {
        ComputeSegmentation(containers, user, segmentation);
        for (int s = L; s <= R; ++s) {
            const Side side = static_cast<Side>(s);
            // Legs out of tracking get no foot or knee search; ComputeTrackedKnee itself returns
            // early unless the knee is bent.
            if (m_legs[side].state.trackingState == State::NOT_TRACKED) {
                continue;
            }
            ComputeTrackedFoot(tracking, user, segmentation, planes, side, previousPose, time);
            ComputeTrackedKnee(tracking, user, segmentation, side, previousPose, time);
        }
        const Frame3D<float>& torso = previousPose.torso;
        // Both legs' medial-axis points are gathered in one pass, before FitToMedialAxisPoints
        // consumes them.
        ComputeMedialAxisPoints(tracking, user, previousPose, segmentation, edgeDistances, torso, time);
        MyTest(containers, user, previousPose, segmentation, edgeDistances, torso, time);
        FitToMedialAxisPoints(tracking, user, segmentation, time);
        ComputeUpdatedLegs(containers, user, segmentation, time);
    } else {
        // A lost leg offers no joints of an earlier frame as this one's.
        for (LegInfo& leg : m_legs) {
            if (leg.state.trackingState != State::NOT_TRACKED) {
                leg.ClearPlacement();
            }
        }
    }
    // Runs whether or not the level was usable.
    UpdateTentativeState(L);
    UpdateTentativeState(R);
}
