#pragma once

// The body segmentation every user's feature extractor runs once per frame:
// each pixel of the user at the skeleton's main resolution gets the body
// part of the previous pose's hypothesis that offers it the smallest
// two-phase distance (torso surface, head sphere, limb bones and the recent
// motion of hands and feet), in integer arithmetic on the depth map.

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentationBase.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Box2D.h"

class DepthMapContainer;
class PointMotionModel;
class Pose;
class TorsoSurfaceModel;
class UserInfo;

class BodySegmentation : public BodySegmentationBase {
public:
    // Part flags: one per BodyPart Torso .. RLLeg, true where the previous
    // pose's part may be used.
    static constexpr int kFlagCount = 10;
    // mm: the fixed head sphere of the initial segmentation.
    static constexpr float kHeadRadius = 150.0f;
    // mm: the torso distance of points outside the model's grid.
    static constexpr int32_t kOutsideTorsoGrid = 724;
    // mm: the largest surface distance whose e² x 1024 fits 32 bits.
    static constexpr int32_t kMaxTorsoExcess = 1448;

    explicit BodySegmentation(const std::string& outputPath);

    // All hypotheses in order torso, head, left arm, left leg, right arm,
    // right leg over the user's bounds (set before) of the container's level.
    void ComputeInitialBodySegmentation(const DepthMapContainer& container, const Pose& pose,
                                        const UserInfo& userInfo, const bool flags[kFlagCount]);
    // The torso model placed at the frame: pixels whose surface distance
    // minus the thickness is below 200 mm, down to 150 mm below the lowest
    // slice (measured there as on it).
    void ComputeInitialTorsoSegmentation(const Frame3D<float>& torso, const TorsoSurfaceModel& model,
                                         const xn::DepthMetaData& depth, float thickness, int width, int height);
    // The side's lower then upper bone, each where its flag is set; box
    // radius R widens the search boxes by sqrt(R² + 200²).
    void ComputeInitialArmSegmentation(const bool flags[kFlagCount], Side side, float boxRadius, const Pose& pose,
                                       const UserInfo& userInfo, const DepthMapContainer& container);
    void ComputeInitialLegSegmentation(const bool flags[kFlagCount], Side side, float boxRadius, const Pose& pose,
                                       const UserInfo& userInfo, const DepthMapContainer& container);

private:
    // The side's lower bone (its end's motion box and the middle joint's)
    // then its upper bone (the middle and root joints' boxes).
    void ComputeInitialLimbSegmentation(bool leg, const bool flags[kFlagCount], Side side, float boxRadius,
                                        const Segment3DAccel<float> bones[2], const PointMotionModel& end,
                                        const PointMotionModel& middle, const PointMotionModel& root,
                                        const xn::DepthMetaData& depth);
    // One bone over the union of its own projected box and the two given
    // boxes, cut to the bounds; the lower bone with its end's motion
    // segment, the upper one protecting the same side's lower bone.
    void ComputeInitialLimbSegmentSegmentation(bool leg, Side side, bool lower, const Segment3DAccel<float>& bone,
                                               float margin, const xn::DepthMetaData& depth, const Box2D<float>& a,
                                               const Box2D<float>& b, const Segment3DAccel<float>& motion,
                                               int32_t k);
};
