#pragma once

// The leg tracker on a painted QQVGA level: the standing person of the leg
// detectors' tests (2500 mm, legs 100 mm wide at |x| 100..200 mm from the
// hips at y 100 mm down to -800 mm), labelled by body part (thighs above
// -350 mm), and poses of that person with a chosen knee bend.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "../../../XnAdapter/XnNodesTestSupport.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "PaintedPerson.h"
#include "PaintedSegmentation.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"

namespace leg_tracker_test {

using V3f = Vector3D<float>;
using V3i = Vector3D<int>;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr float kDepth = skeleton_test::StandingPerson::kDepth;
constexpr float kThighEnd = -350.0f;

class LegTrackerFixture : public ::testing::Test {
protected:
    LegTrackerFixture() : m_level(kWidth, kHeight), m_segmentation(QQVGA, kWidth, kHeight) {
        m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_HORIZONTAL_FOV, 1.0226f);
        m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_VERTICAL_FOV, 0.7966f);
        m_oni.SetProperty(m_stream, ONI_STREAM_PROPERTY_MAX_VALUE, 10000);
        m_depthNode.SetStream(m_stream);
        m_converter.reset(new WorldPointConverter<float>(m_depthNode, kWidth, kHeight));
        m_level.Container().resolution = QQVGA;
        m_level.Container().converter = m_converter.get();
        m_containers.labelLevel = QQVGA;
        m_body.hipWidth = 300.0f;
        m_body.torsoHeight = 600.0f;
        m_body.upperLegLength = 450.0f;
        m_body.lowerLegLength = 450.0f;
        m_body.upperLegRadius = 60.0f;
        m_body.lowerLegRadius = 50.0f;
        m_body.lowerLegLengthSquared = 450.0f * 450.0f;
        PaintPerson(skeleton_test::StandingPerson::Whole);
    }

    // The person where inside(X, Y) holds, labelled by body part.
    void PaintPerson(const std::function<bool(float, float)>& inside) {
        skeleton_test::StandingPerson::Paint(m_level, *m_converter, inside);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                m_segmentation.Paint(x, y, x, y, PartAt(x, y));
            }
        }
        m_containers.levels[QQVGA] = m_level.Container();
    }

    BodyPart PartAt(int x, int y) const {
        if (m_level.Label(x, y) != 1) {
            return Invalid;
        }
        const V3f p = World(x, y);
        if (p.y > 100.0f) {
            return Torso;
        }
        const Side side = p.x < 0.0f ? L : R;
        return p.y > kThighEnd ? GetUpperLimbPart(Leg, side) : GetLowerLimbPart(Leg, side);
    }

    // World point of a pixel at the person's depth.
    V3f World(int x, int y) const {
        return m_converter->WorldPt(V3f(static_cast<float>(x), static_cast<float>(y), kDepth));
    }

    // Hips where the torso frame puts them, thighs straight down, the lower
    // legs bent back (away from the sensor) by the given angle.
    Pose StandingPose(float bendDegrees, float depth = kDepth) const {
        Pose pose;
        pose.SetTorso(Frame3D<float>(V3f(0, 400, depth), Matrix3X3<float>::Identity()), 1.0f);
        const float a = bendDegrees * 3.14159265f / 180.0f;
        for (Side side : {L, R}) {
            const float x = side == L ? -150.0f : 150.0f;
            pose.torsoHip[side] = V3f(x, 100, depth);
            pose.hip[side] = pose.torsoHip[side];
            pose.knee[side] = pose.hip[side] + V3f(0, -450, 0);
            pose.foot[side] = pose.knee[side] + V3f(0, -450.0f * std::cos(a), 450.0f * std::sin(a));
            pose.legValid[side] = true;
        }
        pose.ComputeAccelerationStructures();
        return pose;
    }

    void Update(const Pose& previous) {
        m_tracker.Update(m_containers, QQVGA, m_user, m_segmentation, m_edges, nullptr, previous, SensorTime());
    }
    void FinalUpdate(Side side, const Pose& pose, bool reset) {
        m_tracker.UpdateFinalState(m_level.Container(), m_user, m_segmentation, side, pose, SensorTime(), reset);
    }

    vela_test::FakeOniStreams m_oni;
    OniStreamHandle m_stream = m_oni.NewStream();
    xn::DepthGenerator m_depthNode;
    std::unique_ptr<WorldPointConverter<float>> m_converter;
    skeleton_test::PaintedLevel m_level;
    skeleton_test::PaintedSegmentation m_segmentation;
    MultiResDepthMapContainer m_containers;
    DistanceFromEdges m_edges;
    BodyParameters m_body;
    MotionModel m_motion;
    UserInfo m_user{m_body, m_motion, 1};
    LegTracker m_tracker;
};

}  // namespace leg_tracker_test
