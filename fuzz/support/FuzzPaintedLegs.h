#pragma once

// A standing user for the leg detectors' harnesses: user 1 at 80 x 60 and
// 2500 mm, a torso from 700 mm down to the hips at 100 mm and two legs
// 200 mm apart down to -800 mm, the background at 4000 mm; the partial
// pose's torso and hips placed on it. RunFootGap runs the foot-gap detector
// once each way (facing the sensor or not) and checks the candidates;
// RunLegGrowing runs the leg-growing detector at this level (the edge
// detector has not run: no segment) and hands its legs to a side that holds
// a tracked leg.

#include <cmath>
#include <cstdlib>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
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

class FuzzPaintedLegs {
public:
    static constexpr int kWidth = 80;
    static constexpr int kHeight = 60;
    static constexpr float kDepth = 2500.0f;

    FuzzPaintedLegs() : converter(node, kWidth, kHeight), edges(QQQVGA), user(body, motion, 1) {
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
};

}  // namespace vela_fuzz
