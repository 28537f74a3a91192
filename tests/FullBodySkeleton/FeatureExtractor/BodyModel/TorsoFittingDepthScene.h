#pragma once

// A painted level for the torso fit's depth side: one user (label 1) on a
// level of the given size, its converter (the default field of view without
// a stream), a container set holding the level, and the fit bound to known
// body dimensions.

#include <algorithm>
#include <memory>

#include "../LimbTrackers/PaintedSegmentation.h"
#include "../PaintedLevel.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/FrameMotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/SensorTime.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnNodes.h"

namespace torso_fitting_depth_test {

constexpr uint16_t kUser = 1;

class FittingScene {
public:
    FittingScene(Resolution resolution, int width, int height)
        : level(width, height), segmentation(resolution, width, height), user(body, motion, kUser), fit(body) {
        converter = std::make_unique<WorldPointConverter<float>>(node, width, height);
        level.Container().resolution = resolution;
        level.Container().converter = converter.get();
        Refresh();
        levels.nativeLevel = resolution;
        body.headHeight = 240.0f;
        body.neckHeight = 100.0f;
        body.torsoHeight = 500.0f;
        body.shoulderWidth = 400.0f;
        segmentation.Paint(0, 0, width - 1, height - 1, Torso);
        SetUserBox(Box2D<int>(0, 0, width - 1, height - 1));
        fit.workingResolution = resolution;
    }

    // The containers hold a copy of the level's container.
    void Refresh() { levels.levels[level.Container().resolution] = level.Container(); }
    void SetUserBox(const Box2D<int>& box) { user.boundsPix[level.Container().resolution] = box; }
    const DepthMapContainer& Level() const { return level.Container(); }
    int Width() const { return level.Width(); }
    int Height() const { return level.Height(); }
    Vector3D<int> World(int x, int y) const { return converter->WorldPtIntFP(x, y, level.Depth(x, y)); }
    Vector3D<float> WorldFloat(int x, int y) const {
        const Vector3D<int> p = World(x, y);
        return Vector3D<float>(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
    }
    // The user on every pixel of the box at one depth.
    void PaintUser(const Box2D<int>& box, uint16_t depth) {
        for (int y = box.min.y; y <= box.max.y; ++y) {
            for (int x = box.min.x; x <= box.max.x; ++x) {
                level.User(x, y, kUser, depth);
            }
        }
    }

    xn::DepthGenerator node;
    std::unique_ptr<WorldPointConverter<float>> converter;
    skeleton_test::PaintedLevel level;
    skeleton_test::PaintedSegmentation segmentation;
    MultiResDepthMapContainer levels;
    BodyParameters body;
    MotionModel motion;
    UserInfo user;
    TorsoFitting fit;
    DistanceFromEdges edges;
    FrameMotionModel frameMotion;
    StateMachine state;
    SensorTime time;
};

}  // namespace torso_fitting_depth_test
