/*
 * Paints one QQVGA level by back-projecting each pixel onto the plane at kDepth and asking PartAt
 * which arm segment covers that point, so the depth map, the user labels and the nested
 * segmentation agree pixel for pixel. The level container keeps pointers to this object's own
 * depth, labels and converter, so the object must stay alive while a tracker reads the level. Run
 * drives a tracker over this scene and aborts the process on any result out of range.
 */
#pragma once

// A left arm straight out to the side for the arm tracker's harnesses: user
// 1 at 160 x 120 and 2000 mm, the upper arm from the shoulder at x = -200
// to the elbow at -480 and the lower arm on to the hand at -730 (y 400,
// 70 mm thick), labelled as such, the background without depth. Run starts
// the left arm from its pose, follows both arms for two frames (the right
// one in whatever state it was given), hands out the left arm's candidates
// and takes the pose back; what it gives must be defined.

#include <cmath>
#include <cstdlib>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnNodes.h"

namespace vela_fuzz {

class FuzzPaintedArm {
public:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    static constexpr float kDepth = 2000.0f;

    // Declaration order matters here: converter needs node, Labels reads converter's centre and
    // pixel factor, and user takes body and motion, and each of these is declared before the
    // member that uses it.
    FuzzPaintedArm() : converter(node, kWidth, kHeight), segmentation(*this), user(body, motion, 1) {
        depth.AllocateData(kWidth, kHeight);
        labels.AllocateData(kWidth, kHeight);
        DepthMapContainer& level = levels.levels[QQVGA];
        level.resolution = QQVGA;
        level.depthMap = &depth;
        level.labelMap = &labels;
        level.converter = &converter;
        level.imageBox = Box2D<int>(0, 1, kWidth - 1, kHeight - 1);
        const float k = converter.m_fPixelSizeFactor;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Inverse pinhole projection at the fixed depth: pixel offsets from the
                // converter's centre become millimetres, with Y flipped so that rows going down
                // give smaller Y.
                const float X = (x - converter.m_fCenterX) * k * kDepth;
                const float Y = (converter.m_fCenterY - y) * k * kDepth;
                const BodyPart part = PartAt(X, Y);
                // Pixels outside the arm get depth 0 and label 0, so only the arm belongs to user
                // 1.
                depth.WritableData()[y * kWidth + x] = part != Invalid ? static_cast<uint16_t>(kDepth) : 0;
                labels.WritableData()[y * kWidth + x] = part != Invalid ? 1 : 0;
            }
        }
        body.upperArmLength = 280.0f;
        body.lowerArmLength = 250.0f;
        // The torso sits 100 mm behind the arm's plane.
        pose.SetTorso(Frame3D<float>(Vector3D<float>(0, 300, kDepth + 100), Matrix3X3<float>::Identity()), 1.0f);
        pose.armValid[L] = true;
        pose.shoulder[L] = Vector3D<float>(-200, 400, kDepth);
        pose.elbow[L] = Vector3D<float>(-480, 400, kDepth);
        // Shoulder to elbow is 280 mm and elbow to hand is 250 mm, matching upperArmLength and
        // lowerArmLength set above.
        pose.hand[L] = Vector3D<float>(-730, 400, kDepth);
        pose.ComputeAccelerationStructures();
        pose.SetFPFromDouble();
    }

    static BodyPart PartAt(float X, float Y) {
        // The band keeps |Y - 400| <= 35, giving 70 mm of thickness, and X from -730 to -200
        // inclusive.
        if (std::fabs(Y - 400.0f) > 35.0f || X > -200.0f || X < -730.0f) {
            return Invalid;
        }
        // The split is at the elbow: X = -400 gives LUArm, while X = -480 itself falls to LLArm.
        return X > -480.0f ? LUArm : LLArm;
    }

    void Run(ArmTracker& tracker) {
        const DepthMapContainer& level = levels[QQVGA];
        tracker.ResetState(level, user, L, pose);
        for (int frame = 0; frame < 2; ++frame) {
            tracker.Update(levels, QQVGA, user, segmentation, pose, SensorTime());
            const ArmTracker::ArmInfo& arm = tracker.arms[L];
            const int32_t state = arm.state.trackingState;
            const int32_t other = tracker.arms[R].state.trackingState;
            // Both arms must report a tracking state from 1 to 3 after every update, including the
            // right arm, which was never reset here.
            if (state < 1 || state > 3 || other < 1 || other > 3) {
                std::abort();
            }
            // A valid left arm needs a finite hand x, a finite elbow z and a hand in front of the
            // sensor.
            if (arm.armValid && !(std::isfinite(arm.hand.x) && std::isfinite(arm.elbow.z) && arm.hand.z > 0.0f)) {
                std::abort();
            }
            if (state == 1 || state == 2) {
                const HandCandidate candidate = tracker.GetHandCandidate(L);
                // Written as a negated range test so that a NaN score also aborts.
                if (!(candidate.score >= 0.0f && candidate.score <= 1.0f)) {
                    std::abort();
                }
                // The result is discarded; the call is made only to exercise it.
                tracker.GetHandCandidate(L, pose.torsoFP);
                tracker.UpdateFinalState(level, user, L, pose, SensorTime());
            } else {
                // In state 3 the arm is restarted from the pose before the second frame.
                tracker.ResetState(level, user, L, pose);
            }
        }
    }

private:
    class Labels : public BodySegmentation {
    public:
        explicit Labels(const FuzzPaintedArm& arm) : BodySegmentation("unused\\Algo") {
            m_mainResolution = QQVGA;
            m_upscaledResolution = INVALID;
            // SetSize takes rows first, then columns.
            m_segmentation.SetSize(kHeight, kWidth, false);
            const float k = arm.converter.m_fPixelSizeFactor;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const float X = (x - arm.converter.m_fCenterX) * k * kDepth;
                    const float Y = (arm.converter.m_fCenterY - y) * k * kDepth;
                    // Uses the same back-projection and PartAt as the painted maps, so these
                    // labels line up with the depth map.
                    m_segmentation(y, x) = static_cast<short>(PartAt(X, Y));
                }
            }
            m_bounds = Box2D<int>(0, 0, kWidth - 1, kHeight - 1);
        }
    };

public:
    xn::DepthGenerator node;
    WorldPointConverter<float> converter;
    xn::DepthMetaData depth;
    xn::SceneMetaData labels;
    MultiResDepthMapContainer levels;
    Labels segmentation;
    BodyParameters body;
    MotionModel motion;
    UserInfo user;
    Pose pose;
};

}  // namespace vela_fuzz
