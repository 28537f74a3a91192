#pragma once

// A standing user for the leg detectors' harnesses: user 1 at 80 x 60 and
// 2500 mm, a torso from 700 mm down to the hips at 100 mm and two legs
// 200 mm apart down to -800 mm, the background at 4000 mm; the partial
// pose's torso and hips placed on it. RunFootGap runs the foot-gap detector
// once each way (facing the sensor or not) and checks the candidates;
// RunLegGrowing runs the leg-growing detector at this level (the edge
// detector has not run: no segment) and hands its legs to a side that holds
// a tracked leg. RunLegTracker restarts the leg tracker's legs from the
// standing pose (knees bent back 60 degrees) and tracks one frame at this
// level, the legs labelled as thighs and shins.

#include <cmath>
#include <cstdlib>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegDetector2.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegDetector3.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/Edges/EdgesOld.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnNodes.h"

namespace vela_fuzz {

// Body-part labels painted by the harness at one level.
class FuzzLegSegmentation : public BodySegmentation {
public:
    FuzzLegSegmentation(Resolution resolution, int width, int height) : BodySegmentation("unused\\Algo") {
        m_mainResolution = resolution;
        m_upscaledResolution = INVALID;
        m_segmentation.SetSize(height, width, false);
        m_bounds = Box2D<int>(0, 0, width - 1, height - 1);
    }
    void Set(int x, int y, BodyPart part) { m_segmentation(y, x) = static_cast<short>(part); }
};

class FuzzPaintedLegs {
public:
    static constexpr int kWidth = 80;
    static constexpr int kHeight = 60;
    static constexpr float kDepth = 2500.0f;

    FuzzPaintedLegs()
        : converter(node, kWidth, kHeight), edges(QQQVGA), user(body, motion, 1), segmentation(QQQVGA, kWidth, kHeight) {
        depth.AllocateData(kWidth, kHeight);
        labels.AllocateData(kWidth, kHeight);
        Box2D<int> box(kWidth, kHeight, -1, -1);
        const float k = converter.m_fPixelSizeFactor;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const float X = (x - converter.m_fCenterX) * k * kDepth;
                const float Y = (converter.m_fCenterY - y) * k * kDepth;
                const bool torso = Y <= 700 && Y >= 100 && std::fabs(X) <= 200;
                const bool legs = Y <= 100 && Y >= -800 && std::fabs(X) >= 100 && std::fabs(X) <= 200;
                depth.WritableData()[y * kWidth + x] = torso || legs ? 2500 : 4000;
                labels.WritableData()[y * kWidth + x] = torso || legs ? 1 : 0;
                const Side side = X < 0 ? L : R;
                segmentation.Set(x, y,
                                 torso ? Torso
                                       : (legs ? (Y > -350 ? GetUpperLimbPart(Leg, side) : GetLowerLimbPart(Leg, side))
                                               : Invalid));
                if (torso || legs) {
                    box = Box2D<int>(std::min(box.min.x, x), std::min(box.min.y, y), std::max(box.max.x, x),
                                     std::max(box.max.y, y));
                }
            }
        }
        DepthMapContainer& level = levels.levels[QQQVGA];
        level.resolution = QQQVGA;
        level.depthMap = &depth;
        level.labelMap = &labels;
        level.converter = &converter;
        level.imageBox = Box2D<int>(0, 1, kWidth - 1, kHeight - 1);
        user.boundsPix[QQQVGA] = box;
        user.com = Vector3D<float>(0, 0, kDepth);
        body.torsoHeight = 600.0f;
        body.upperLegLength = 450.0f;
        body.lowerLegLength = 450.0f;
        body.lowerLegRadius = 60.0f;
        body.upperLegRadius = 70.0f;
        body.hipWidth = 300.0f;
        body.UpdateSquares();
        pose.torso = Frame3D<float>(Vector3D<float>(0, 400, kDepth), Matrix3X3<float>::Identity());
        pose.hip[L] = Vector3D<float>(-150, 100, kDepth);
        pose.hip[R] = Vector3D<float>(150, 100, kDepth);
    }

    // Each side's candidates: at most one to each foot per run, every one
    // valid, of the detector's sources, with the pose's hip and a foot on
    // the level.
    void RunFootGap(LegDetector2& detector) {
        for (bool facing : {false, true}) {
            Array<LegCandidateInfo> candidates[2];
            detector.forwardFacing = facing;
            detector.Run(levels, edges, user, pose, candidates, nullptr, nullptr);
            for (Side side : {L, R}) {
                if (candidates[side].Size() > 2) {
                    std::abort();
                }
                for (int i = 0; i < candidates[side].Size(); ++i) {
                    const LegCandidateInfo& c = candidates[side][i];
                    if (!c.valid || c.side != side || c.hip != pose.hip[side] || !(c.foot.z > 2000.0f) ||
                        !(c.foot.z < 3000.0f) ||
                        (c.source != LegDetector2::kOwnFootSource && c.source != LegDetector2::kOtherFootSource)) {
                        std::abort();
                    }
                }
            }
        }
    }

    void RunLegGrowing(LegDetector3& detector) {
        detector.resolution = QQQVGA;
        detector.RunLegGrowing(levels, user, pose);
        Array<LegCandidateInfo> candidates[2];
        candidates[L].Push(LegCandidateInfo());
        candidates[L][0].source = CANDIDATE_SOURCE_TRACKER;
        detector.AddLegCandidates(user, pose, candidates, nullptr);
        if (candidates[L].Size() > 2 || candidates[R].Size() > 1 ||
            (detector.addDetectedLegOnlyIfNotTracked && candidates[L].Size() != 1)) {
            std::abort();
        }
    }

    // Every state and every found joint within its range; the candidates of
    // tracked legs at the legs' depth.
    void RunLegTracker(LegTracker& tracker) {
        Pose standing = pose;
        const float a = 60.0f * 3.14159265f / 180.0f;
        for (Side side : {L, R}) {
            standing.torsoHip[side] = pose.hip[side];
            standing.knee[side] = pose.hip[side] + Vector3D<float>(0, -450, 0);
            standing.foot[side] = standing.knee[side] + Vector3D<float>(0, -450 * std::cos(a), 450 * std::sin(a));
            standing.legValid[side] = true;
            motion.foot[side].motionSegment = Segment3DAccel<float>(standing.foot[side], standing.foot[side]);
            motion.knee[side].motionSegment = Segment3DAccel<float>(standing.knee[side], standing.knee[side]);
        }
        standing.ComputeAccelerationStructures();
        const DepthMapContainer& level = levels.levels[QQQVGA];
        for (Side side : {L, R}) {
            tracker.UpdateFinalState(level, user, segmentation, side, standing, SensorTime(), true);
        }
        tracker.Update(levels, QQQVGA, user, segmentation, distances, nullptr, standing, SensorTime());
        for (Side side : {L, R}) {
            const LegTracker::LegInfo& leg = tracker.m_legs[side];
            const int state = leg.state.trackingState;
            if (state < LegTracker::State::TRACKED || state > LegTracker::State::NOT_TRACKED ||
                (leg.footTracked && !(leg.trackedFoot.z >= 2000.0f && leg.trackedFoot.z <= 3000.0f)) ||
                (leg.trackedKneeFound && !(leg.trackedKnee.z >= 1000.0f && leg.trackedKnee.z <= 4000.0f))) {
                std::abort();
            }
            tracker.GetFootCandidate(side, standing.torso);
            tracker.UpdateFinalState(level, user, segmentation, side, standing, SensorTime(), false);
            if (leg.state.kneeState > LegTracker::State::KNEE_UNDETERMINED ||
                leg.state.legOcclusionState > LegTracker::State::OCCLUSION_FULLY_VISIBLE) {
                std::abort();
            }
        }
    }

    xn::DepthGenerator node;
    WorldPointConverter<float> converter;
    xn::DepthMetaData depth;
    xn::SceneMetaData labels;
    MultiResDepthMapContainer levels;
    EdgesOld edges;
    BodyParameters body;
    MotionModel motion;
    UserInfo user;
    Pose pose;
    FuzzLegSegmentation segmentation;
    DistanceFromEdges distances;
};

}  // namespace vela_fuzz
