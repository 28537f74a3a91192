#pragma once

// A painted QVGA level for the arm tracker's tests: user 1 over a
// background without depth, a body segmentation painted to match, the
// user's body with arm lengths and a small torso field, a motion model
// without history, and poses built from joints.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../../PaintedLevel.h"
#include "../PaintedSegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnNodes.h"

namespace arm_test {

using V3f = Vector3D<float>;
using V3i = Vector3D<int>;

class ArmFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    ArmFixture() : m_level(kWidth, kHeight), m_segmentation(QVGA, kWidth, kHeight), m_user(m_body, m_motion, 1) {
        m_converter = std::make_unique<WorldPointConverter<float>>(m_node, kWidth, kHeight);
        m_level.Container().resolution = QVGA;
        m_level.Container().converter = m_converter.get();
        m_multiRes.levels[QVGA] = m_level.Container();
        m_body.upperArmLength = 280.0f;
        m_body.lowerArmLength = 250.0f;
        SetTorsoField();
    }

    // One 200 mm cell about the torso frame's origin, 100 mm inside its
    // surface: a point straight in front at local z = -h lies h - 200 mm
    // from the surface.
    void SetTorsoField() {
        ImplicitSurface::StreamBlock block;
        block.grid.Initialize(1, 1, 1, Box3D<float>(V3f(-100, -100, -100), V3f(100, 100, 100)));
        block.signedDistance.assign(1, -100);
        m_body.torsoModel.implicitSurface.ApplyBlock(block);
    }

    // A pose with the torso frame at origin (identity rotation) and one
    // arm; twins and segments computed.
    static Pose MakePose(Side side, const V3f& shoulder, const V3f& elbow, const V3f& hand,
                         const V3f& origin = V3f(0, 0, 2000)) {
        Pose pose;
        pose.SetTorso(Frame3D<float>(origin, Matrix3X3<float>::Identity()), 1.0f);
        pose.armValid[side] = true;
        pose.shoulder[side] = shoulder;
        pose.elbow[side] = elbow;
        pose.hand[side] = hand;
        pose.ComputeAccelerationStructures();
        pose.SetFPFromDouble();
        return pose;
    }

    // Paints user 1 at depth z, where the world point at that depth lies
    // within radius of the segment a-b (both at depth z), with the part.
    void PaintLimb(const V3f& a, const V3f& b, float radius, BodyPart part) {
        const float k = m_converter->m_fPixelSizeFactor;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const float z = a.z;
                const V3f p((x - m_converter->m_fCenterX) * k * z, (m_converter->m_fCenterY - y) * k * z, z);
                const V3f ab = b - a;
                float t = (p - a).Dot(ab) / ab.MagnitudeSquared();
                t = t < 0 ? 0 : (t > 1 ? 1 : t);
                const V3f q = a + ab * t;
                if ((p - q).MagnitudeSquared() <= radius * radius) {
                    m_level.User(x, y, 1, static_cast<uint16_t>(z));
                    m_segmentation.Paint(x, y, x, y, part);
                }
            }
        }
    }

    // The pixel of a world point, truncated.
    Vector2D<int> Pixel(const V3f& p) const {
        const V3f q = m_converter->ProjectivePt(p);
        return Vector2D<int>(static_cast<int>(q.x), static_cast<int>(q.y));
    }

    const DepthMapContainer& Level() const { return m_level.Container(); }

    xn::DepthGenerator m_node;
    std::unique_ptr<WorldPointConverter<float>> m_converter;
    skeleton_test::PaintedLevel m_level;
    skeleton_test::PaintedSegmentation m_segmentation;
    BodyParameters m_body;
    MotionModel m_motion;
    UserInfo m_user;
    MultiResDepthMapContainer m_multiRes;
    ArmTracker m_tracker;
};

// The left arm straight out sideways at 2000 mm in front of a torso at
// 2300 mm, painted and labelled.
class ArmOutFixture : public ArmFixture {
protected:
    const V3f kShoulder{-200, 400, 2000};
    const V3f kElbow{-480, 400, 2000};
    const V3f kHand{-730, 400, 2000};

    ArmOutFixture() {
        PaintLimb(V3f(0, 300, 2300), V3f(0, 0, 2300), 200, Torso);
        PaintLimb(kShoulder, kElbow, 40, LUArm);
        PaintLimb(kElbow, kHand, 35, LLArm);
    }
};

// The arm out sideways, restarted from its pose and followed for a frame.
class ArmFollowedFixture : public ArmOutFixture {
protected:
    ArmFollowedFixture() {
        m_tracker.ResetState(Level(), m_user, L, MakePose(L, kShoulder, kElbow, kHand));
        m_tracker.Update(m_multiRes, QVGA, m_user, m_segmentation, MakePose(L, kShoulder, kElbow, kHand),
                         SensorTime());
    }

    ArmTracker::ArmInfo& Arm() { return m_tracker.arms[L]; }
};

}  // namespace arm_test
