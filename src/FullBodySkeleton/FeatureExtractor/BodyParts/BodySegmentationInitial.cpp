// The initial segmentation's passes of the segmentation the feature
// extractor runs: torso, arms and legs.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/GeometryProjector.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"

namespace {

// Saturated: a loaded torso model may reach beyond the int range.
int RoundHalfUp(float v) { return vela_math::SaturatingTruncate(std::floor(v + 0.5f)); }

// (a . b + 512) >> 10 of a millimetre vector and a Q10 column.
int DotQ10(const Vector3D<int>& a, int bx, int by, int bz) {
    // The sum is taken in 64 bits so the products of millimetre values and Q10 factors cannot
    // overflow. Adding 512 before the shift rounds to the nearest unit: a sum of 1535 gives 1, and
    // 1536 gives 2.
    const int64_t sum = static_cast<int64_t>(a.x) * bx + static_cast<int64_t>(a.y) * by +
                        static_cast<int64_t>(a.z) * bz;
    return static_cast<int>((sum + 512) >> 10);
}

}  // namespace

// s_bSSE selects the SSE path in UpscaleSegmentation, which is used by default.
bool BodySegmentation::s_bSSE = true;

// Both resolutions stay INVALID until Run sets them. Until then, GetSegmentation and GetBounds
// match only a query for INVALID.
BodySegmentation::BodySegmentation(const std::string& outputPath)
    : BodySegmentationBase(outputPath),
      m_bOutputInitialized(false),
      m_mainResolution(INVALID),
      m_upscaledResolution(INVALID),
      m_bOneLegMode(false),
      m_oneLegSide(0),
      m_pBalance(nullptr) {}

void BodySegmentation::ComputeInitialBodySegmentation(const DepthMapContainer& container, const Pose& pose,
                                                      const UserInfo& userInfo, const bool flags[kFlagCount]) {
    const xn::DepthMetaData& depth = *container.depthMap;
    const xn::SceneMetaData& users = *container.labelMap;
    const int width = depth.XRes();
    const int height = depth.YRes();
    // The clip uses the smallest size among the depth map, the user label map and the segmentation
    // array, so one index stays valid in all three.
    const Box2D<int> b = ClipToBounds(Box2D<int>(0, 0, width - 1, height - 1),
                                      std::min({width, users.XRes(), m_initialSegmentation.Columns()}),
                                      std::min({height, users.YRes(), m_initialSegmentation.Rows()}));
    for (int y = b.min.y; y <= b.max.y; ++y) {
        for (int x = b.min.x; x <= b.max.x; ++x) {
            const bool mine = users.Data()[y * users.XRes() + x] == userInfo.userId;
            m_initialSegmentation(y, x) = static_cast<short>(mine ? Unknown : Invalid);
        }
    }
    BuildDistanceInt(height, width, s_twoPhaseDistanceConstant_Int);
    // The torso pass runs before the head and limb passes. A torso pixel is kept only where its
    // cost is below the value already in m_distance.
    if (flags[Torso]) {
        ComputeInitialTorsoSegmentation(pose.torso, userInfo.bodyParameters.torsoModel, depth, s_torsoThickness,
                                        width, height);
    }
    if (flags[Head]) {
        ComputeInitialHeadSegmentation(kHeadRadius, pose.head, depth, width, height, 1024);
    }
    // The left side runs before the right. For each side, the arm pass runs before the leg pass,
    // and both use twice the upper radius as the box radius.
    for (Side side : {L, R}) {
        ComputeInitialArmSegmentation(flags, side, 2.0f * userInfo.bodyParameters.upperArmRadius, pose, userInfo,
                                      container);
        ComputeInitialLegSegmentation(flags, side, 2.0f * userInfo.bodyParameters.upperLegRadius, pose, userInfo,
                                      container);
    }
}

void BodySegmentation::ComputeInitialTorsoSegmentation(const Frame3D<float>& torso, const TorsoSurfaceModel& model,
                                                       const xn::DepthMetaData& depth, float thickness, int width,
                                                       int height) {
    const WorldPointConverter<float>& converter = *m_pWorldPointConverter;
    // The thickness is rounded to whole millimetres, so that it can be compared with the integer
    // signed distances.
    const int thick = RoundHalfUp(thickness);
    const float yb = model.verticalRange.min;
    const int ybInt = RoundHalfUp(yb);
    const int ylowInt = RoundHalfUp(yb - EXTRA_HIPS_HEIGHT);
    const Grid3D<float>& grid = model.implicitSurface.Grid();
    const Grid3D<int>& integerGrid = model.implicitSurface.IntegerGrid();
    const Array3D<int>& signedDistance = model.implicitSurface.SignedDistance();

    // Lowering the search box by EXTRA_HIPS_HEIGHT makes the projected pixel bounds include the
    // hip zone under the lowest slice.
    Box3D<float> search = grid.m_box;
    search.min.y = yb - EXTRA_HIPS_HEIGHT;
    const Box2D<int> b = ClipToBounds(GeometryProjector<float>::GetProjectedBounds(converter, torso, search),
                                      std::min({width, depth.XRes(), m_initialSegmentation.Columns()}),
                                      std::min({height, depth.YRes(), m_initialSegmentation.Rows()}));
    // ConvertTorsoFrameToInt supplies the integer frame. Each local coordinate below is the dot
    // product of the offset with one orientation column: column 0 gives x, 1 gives y, 2 gives z.
    const Frame3D<int> frame = ConvertTorsoFrameToInt(torso);
    const Matrix3X3<int>& m = frame.m_orientation;
    const uint16_t* depthData = depth.Data();
    for (int y = b.min.y; y <= b.max.y; ++y) {
        for (int x = b.min.x; x <= b.max.x; ++x) {
            short& label = m_initialSegmentation(y, x);
            // Pixels not of this user are never considered.
            if (label == Invalid) {
                continue;
            }
            const Vector3D<int> d = converter.WorldPtInt(x, y, depthData[y * depth.XRes() + x]) - frame.m_origin;
            int ly = DotQ10(d, m(0, 1), m(1, 1), m(2, 1));
            const int lx = DotQ10(d, m(0, 0), m(1, 0), m(2, 0));
            const int lz = DotQ10(d, m(0, 2), m(1, 2), m(2, 2));
            // Example: with ybInt -300 and ylowInt -400, a pixel at ly -350 is measured at -300,
            // and one at -450 is skipped.
            if (ly < ybInt) {
                if (ly < ylowInt) {
                    continue;
                }
                // The hips below the lowest slice are measured as on it.
                ly = ybInt;
            }
            const Vector3D<int> cell = integerGrid.GetCellIfIntersectsInt(Vector3D<int>(lx, ly, lz));
            const bool inGrid = cell.x >= 0 && cell.x < signedDistance.Dim0() && cell.y < signedDistance.Dim1() &&
                                cell.z < signedDistance.Dim2();
            // A cell outside the grid takes kOutsideTorsoGrid as its signed distance.
            const int sd = inGrid ? signedDistance(cell.x, cell.y, cell.z) : kOutsideTorsoGrid;
            // Beyond kMaxTorsoExcess, e² x 1024 would leave 32 bits and could
            // wrap below the pixel's distance.
            const int64_t e = std::min<int64_t>(static_cast<int64_t>(sd) - thick, kMaxTorsoExcess);
            // Example: sd 250 and thick 200 give e 50, so the value is 50 × 50 × 1024 = 2,560,000.
            // Any sd at or below thick gives 0.
            const int32_t value = e < 0 ? 0 : static_cast<int32_t>(e * e * 1024);
            int32_t& distance = m_distance(y, x);
            // The comparison is strict, so on a tie the pixel keeps its earlier label and
            // distance.
            if (value < distance) {
                distance = value;
                label = static_cast<short>(Torso);
            }
        }
    }
}

void BodySegmentation::ComputeInitialArmSegmentation(const bool flags[kFlagCount], Side side, float boxRadius,
                                                     const Pose& pose, const UserInfo& userInfo,
                                                     const DepthMapContainer& container) {
    const MotionModel& motion = userInfo.motionModel;
    // The boxes come from the motion model's hand, elbow and shoulder segments. The lower bone
    // uses the end and middle boxes, and the upper bone uses the middle and root boxes.
    const LimbBoxes boxes = MotionBoxes(boxRadius, motion.hand[side], motion.elbow[side], motion.shoulder[side]);
    const Segment3DAccel<float>& hand = motion.hand[side].motionSegment;
    const Segment3DAccel<float>* bones = pose.armSegments[side];
    // Each flag index is the part index offset by side, so L and R select the left and right
    // parts.
    if (flags[LLArm + side]) {
        ComputeInitialArmSegmentSegmentation(side, true, bones[Pose::LOWER_SEGMENT], boxes.margin, *container.depthMap,
                                             boxes.end, boxes.middle, hand, 1024);
    }
    if (flags[LUArm + side]) {
        ComputeInitialArmSegmentSegmentation(side, false, bones[Pose::UPPER_SEGMENT], boxes.margin, *container.depthMap,
                                             boxes.middle, boxes.root, hand, 1024);
    }
}

void BodySegmentation::ComputeInitialLegSegmentation(const bool flags[kFlagCount], Side side, float boxRadius,
                                                     const Pose& pose, const UserInfo& userInfo,
                                                     const DepthMapContainer& container) {
    const MotionModel& motion = userInfo.motionModel;
    // The leg version uses foot, knee and hip in the same roles. Its callee takes the bone first
    // and the part explicitly.
    const LimbBoxes boxes = MotionBoxes(boxRadius, motion.foot[side], motion.knee[side], motion.hip[side]);
    const Segment3DAccel<float>& foot = motion.foot[side].motionSegment;
    const Segment3DAccel<float>* bones = pose.legSegments[side];
    if (flags[LLLeg + side]) {
        ComputeInitialLegSegmentSegmentation(bones[Pose::LOWER_SEGMENT], true, side,
                                             static_cast<BodyPart>(LLLeg + side), boxes.end, boxes.middle,
                                             boxes.margin, *container.depthMap, foot, 1024);
    }
    if (flags[LULeg + side]) {
        ComputeInitialLegSegmentSegmentation(bones[Pose::UPPER_SEGMENT], false, side,
                                             static_cast<BodyPart>(LULeg + side), boxes.middle, boxes.root,
                                             boxes.margin, *container.depthMap, foot, 1024);
    }
}

BodySegmentation::LimbBoxes BodySegmentation::MotionBoxes(float boxRadius, const PointMotionModel& end,
                                                          const PointMotionModel& middle,
                                                          const PointMotionModel& root) const {
    LimbBoxes boxes;
    // The margin is the diagonal of the box radius and MAX_DISTANCE. For example, if these were
    // 150 and 200, the margin would be 250.
    boxes.margin = std::sqrt(boxRadius * boxRadius + MAX_DISTANCE * MAX_DISTANCE);
    const auto bounds = [&](const PointMotionModel& joint) {
        // Each box is the projected bound of a joint's motion segment grown by the margin. It is
        // unclamped, so it may reach beyond the image.
        return GeometryProjector<float>::GetApproximateProjectedBoundsUnclamped(*m_pWorldPointConverter,
                                                                                joint.motionSegment, boxes.margin);
    };
    boxes.end = bounds(end);
    boxes.middle = bounds(middle);
    boxes.root = bounds(root);
    return boxes;
}
