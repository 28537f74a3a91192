#pragma once

// Small crafted inputs for the scoring tests: a 160x120 level whose depth
// and dilated maps are flat walls, a full pose at 2 m with every part valid,
// and a capture of the warnings configuration readers log.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../../../OSLayer/XnLogTestWriter.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnNodes.h"

namespace scoring_test {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

class FlatLevel {
public:
    FlatLevel(int depth, int dilatedDepth) {
        converter = std::make_unique<WorldPointConverter<float>>(node, kWidth, kHeight);
        for (xn::DepthMetaData* map : {&depthMap, &dilatedMap}) {
            map->AllocateData(kWidth, kHeight);
        }
        Fill(depthMap, depth);
        Fill(dilatedMap, dilatedDepth);
        container.resolution = QQVGA;
        container.converter = converter.get();
        container.depthMap = &depthMap;
        container.dilatedDepthMap = &dilatedMap;
        container.imageBox = Box2D<int>(0, 1, kWidth - 1, kHeight - 1);
    }

    static void Fill(xn::DepthMetaData& map, int depth) {
        std::fill(map.WritableData(), map.WritableData() + kWidth * kHeight, static_cast<uint16_t>(depth));
    }

    xn::DepthGenerator node;
    std::unique_ptr<WorldPointConverter<float>> converter;
    xn::DepthMetaData depthMap;
    xn::DepthMetaData dilatedMap;
    DepthMapContainer container;
};

// A person facing the sensor at 2 m: torso at the origin of its frame,
// arms hanging beside it, legs straight; every part valid, every
// confidence 1; twins and segments made.
inline Pose FullPose() {
    Pose pose;
    pose.SetTorso(Frame3D<float>(Vector3D<float>(0, 0, 2000), Matrix3X3<float>::Identity()), 1.0f);
    pose.headValid = true;
    pose.head = Vector3D<float>(0, 450, 2000);
    for (Side side : {L, R}) {
        const float x = side == L ? -1.0f : 1.0f;
        pose.armValid[side] = pose.legValid[side] = true;
        pose.shoulder[side] = Vector3D<float>(200 * x, 250, 2000);
        pose.elbow[side] = Vector3D<float>(230 * x, -50, 2000);
        pose.hand[side] = Vector3D<float>(250 * x, -300, 1950);
        pose.torsoHip[side] = pose.hip[side] = Vector3D<float>(100 * x, -250, 2000);
        pose.knee[side] = Vector3D<float>(110 * x, -700, 2000);
        pose.foot[side] = Vector3D<float>(110 * x, -1150, 2000);
    }
    std::fill(pose.confidence, pose.confidence + Pose::CONFIDENCE_COUNT, 1.0f);
    pose.ComputeAccelerationStructures();
    pose.SetFPFromDouble();
    return pose;
}

// Twins and segments again after a test moved the floats.
inline void Refresh(Pose& pose) {
    pose.SetTorso(pose.torso, pose.confidence[Pose::TORSO_CONFIDENCE]);
    pose.ComputeAccelerationStructures();
    pose.SetFPFromDouble();
}

// The warnings logged while it lives.
class WarningCapture {
public:
    WarningCapture() {
        registered = writer.Register() == XN_STATUS_OK;
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    }
    ~WarningCapture() {
        writer.Unregister();
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
    }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    size_t Count() const {
        size_t n = 0;
        for (const vela_test::CapturedEntry& entry : writer.m_entries) {
            n += entry.nSeverity == XN_LOG_WARNING;
        }
        return n;
    }
    std::string Last() const { return writer.m_entries.empty() ? std::string() : writer.m_entries.back().strMessage; }

    bool registered = false;

private:
    vela_test::CapturingLogWriter writer;
};

}  // namespace scoring_test
