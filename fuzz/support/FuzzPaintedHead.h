#pragma once

// A user's head for the head tracker's harnesses: user 1 at QVGA, an
// upright ellipse 10 x 12 pixels around (160, 80) at 2000 mm over a torso
// at 2100 mm, the background at 4000 mm, labels at QVGA and a segmentation
// labelling the head's middle rows as the left lower arm (an arm in front
// of the face). Run once tracks a head seeded near it with the settings
// given and checks what comes back.

#include <cstdlib>
#include <memory>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/HeadTracker.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/NACommonData.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnNodes.h"

namespace vela_fuzz {

class FuzzPaintedHead {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    FuzzPaintedHead() : converter(node, kWidth, kHeight), segmentation(*this), user(body, motion, 1) {
        hub.SetImageBorders();
        depth.AllocateData(kWidth, kHeight);
        labels.AllocateData(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const float u = (x + 0.5f - 160.0f) / 10.0f;
                const float v = (y + 0.5f - 80.0f) / 12.0f;
                const bool head = u * u + v * v <= 1.0f;
                const bool torso = y >= 95 && x >= 120 && x <= 200;
                depth.WritableData()[y * kWidth + x] = head ? 2000 : (torso ? 2100 : 4000);
                labels.WritableData()[y * kWidth + x] = head || torso ? 1 : 0;
            }
        }
        DepthMapContainer& level = levels.levels[QVGA];
        level.resolution = QVGA;
        level.depthMap = &depth;
        level.labelMap = &labels;
        level.converter = &converter;
        level.imageBox = Box2D<int>(0, 1, kWidth - 1, kHeight - 1);
        levels.labelLevel = QVGA;
        body.minHeadRadius = 50.0f;
        body.maxHeadRadius = 150.0f;
    }

    // Seeds at (163, 83) and runs one update, then checks the head read
    // back: the seed itself without steps, else a head on the painted
    // surface.
    void Run(HeadTracker& tracker, bool arms) {
        HeadCandidate seed;
        seed.position = converter.WorldPt(Vector3D<float>(163.0f, 83.0f, 2000.0f));
        seed.radius = 12.0f;
        StateMachine state;
        tracker.SetHeadCandidate(levels, seed, Vector3D<float>(0.0f, 0.0f, 10.0f));
        const bool tracked = tracker.Update(levels, user, arms, arms, segmentation.Get(), state);
        HeadCandidate head;
        if (tracked != state.headTracked || tracked != tracker.GetHeadCandidate(levels, head)) {
            std::abort();
        }
        if (tracked && tracker.GetMaxIterations() > 0 && !(head.position.z >= 1990.0f && head.position.z <= 2100.0f)) {
            std::abort();
        }
    }

    NACommonData hub;
    xn::DepthGenerator node;
    WorldPointConverter<float> converter;
    xn::DepthMetaData depth;
    xn::SceneMetaData labels;
    MultiResDepthMapContainer levels;

private:
    // The segmentation's labels: the head's middle rows an arm.
    class Labels : public BodySegmentation {
    public:
        explicit Labels(const FuzzPaintedHead&) : BodySegmentation("unused\\Algo") {
            m_mainResolution = QVGA;
            m_upscaledResolution = INVALID;
            m_segmentation.SetSize(kHeight, kWidth, false);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    m_segmentation(y, x) = static_cast<short>(y >= 77 && y <= 83 ? LLArm : Head);
                }
            }
            m_bounds = Box2D<int>(0, 0, kWidth - 1, kHeight - 1);
        }
        const BodySegmentation& Get() const { return *this; }
    };

    Labels segmentation;
    BodyParameters body;
    MotionModel motion;
    UserInfo user;
};

}  // namespace vela_fuzz
