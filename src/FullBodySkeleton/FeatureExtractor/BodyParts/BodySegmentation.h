#pragma once

// The body segmentation every user's feature extractor runs once per frame:
// each pixel of the user at the skeleton's main resolution gets the body
// part of the previous pose's hypothesis that offers it the smallest
// two-phase distance (torso surface, head sphere, limb bones and the recent
// motion of hands and feet), in integer arithmetic on the depth map.

#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentationBase.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "NACommon/SensorTime.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "XnAdapter/XnDepthMetaData.h"

class Balance;
class DepthMapContainer;
class MultiResDepthMapContainer;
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

    // One frame: the user's pixels at the main resolution labelled from the
    // previous pose, corrected by components, then brought to the upscaled
    // resolution. A user without pixels at the main resolution leaves the
    // label maps as they were. The time and the last int are not used.
    void Run(const MultiResDepthMapContainer& containers, Resolution mainResolution, Resolution upscaledResolution,
             const UserInfo& userInfo, const Pose& pose, const bool flags[kFlagCount], SensorTime time, int unused);
    // One-leg mode: exactly one lower leg may be used; its side is kept
    // until another run has the mode on.
    void CheckOneLegMode(const bool flags[kFlagCount]);
    // Some component of part p or q, other than a, occludes a and is
    // occluded by b: IsOneConnectedOccludes seen from the other side.
    bool IsOneConnectedOccluded(int a, int b, BodyPart p, BodyPart q) const;
    // In one-leg mode the leg's pixels outside its radius become Unknown.
    void ApplyOneLegMode();
    // The final labels at the upscaled resolution, guided by the user's depth
    // there.
    void UpscaleSegmentation(const MultiResDepthMapContainer& containers, const UserInfo& userInfo);

    // Chooses the vectorised labelling of the upscaled user pixels.
    static void SetSSE(bool sse) { s_bSSE = sse; }
    static bool GetSSE() { return s_bSSE; }
    void SetBalance(Balance* balance) { m_pBalance = balance; }

    Resolution GetMainResolution() const { return m_mainResolution; }
    Resolution GetUpscaledResolution() const { return m_upscaledResolution; }
    const Array2D<short>& GetSegmentation() const { return m_segmentation; }
    // The labels at that resolution, null for one that is neither.
    const Array2D<short>* GetSegmentation(Resolution resolution) const;
    Box2D<int> GetBounds(Resolution resolution) const;
    // Invalid outside the user's bounds.
    BodyPart GetBodyPartSafe(const Vector2D<int>& p) const;
    bool IsOneLegMode() const { return m_bOneLegMode; }
    int GetOneLegSide() const { return m_oneLegSide; }

    // Whether pixel (x, y) at resolution r lies on the named parts of the
    // flagged sides; false off the map.
    bool PointIsOnLowerLegs(bool left, bool right, int x, int y, Resolution r) const;
    bool PointIsOnUpperLegs(bool left, bool right, int x, int y, Resolution r) const;
    bool PointIsOnLowerHands(bool left, bool right, int x, int y, Resolution r) const;
    bool PointIsOnUpperHands(bool left, bool right, int x, int y, Resolution r) const;
    bool PointIsOnHands(bool left, bool right, int x, int y, Resolution r) const;
    bool PointIsOnLowerLimbs(bool leftLeg, bool rightLeg, bool leftArm, bool rightArm, int x, int y,
                             Resolution r) const;
    // An arm of a flagged side or the background, or an Unknown or Head
    // pixel next to such an arm; false on the map's outermost pixels.
    bool PointIsOnDilatedHandsOrBackground(bool left, bool right, int x, int y, Resolution r) const;

    // Development texts: per body part its components, and one component's
    // record with its neighbours.
    std::string GetInfo() const;
    std::string GetCCInfo(int c) const;
    // Both label maps, the pixels outside their bounds set Unknown first.
    void WriteBitExact(const std::string& path);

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

protected:
    // Pixel (x, y) at resolution r brought to the main resolution.
    void ToMain(int& x, int& y, Resolution r) const;
    // The label at pixel (x, y) at resolution r, Invalid-free checks done:
    // false when it lies off the final map.
    bool LabelAt(int x, int y, Resolution r, BodyPart& label) const;
    // Labels the upscaled bounds' pixels Unknown on the user, Invalid off
    // it, with the user's depth as guide; the plain and the vectorised form.
    void LabelUpscaledPixels(const xn::SceneMetaData& users, const xn::DepthMetaData& depth, int userId);
    void LabelUpscaledPixelsSSE(const xn::SceneMetaData& users, const xn::DepthMetaData& depth, int userId);

    // The search margin sqrt(R² + 200²) of box radius R, and with it the
    // motion boxes of a limb's end, middle and root joints: the lower bone
    // searches the end's and the middle's, the upper bone the middle's and
    // the root's.
    struct LimbBoxes {
        float margin;
        Box2D<float> end, middle, root;
    };
    LimbBoxes MotionBoxes(float boxRadius, const PointMotionModel& end, const PointMotionModel& middle,
                          const PointMotionModel& root) const;
    static bool s_bSSE;

    bool m_bOutputInitialized;
    Resolution m_mainResolution;
    Resolution m_upscaledResolution;
    xn::DepthMetaData m_upscaleDepth;
    Box2D<int> m_upscaledBounds;
    Array2D<short> m_upscaledSegmentation;
    bool m_bOneLegMode;
    int m_oneLegSide;
    Balance* m_pBalance;
};
