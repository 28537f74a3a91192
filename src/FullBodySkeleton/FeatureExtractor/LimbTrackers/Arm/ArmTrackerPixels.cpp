// The arms' pixels from the body segmentation and the straight-line fit of
// each arm section.

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmImage.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTrackerIntegers.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/SaturatingCast.h"

using namespace arm_tracker;
using vela_math::SaturatingTruncate;

namespace {

// The statistics keep their sums about the section's first point of the
// frame: whole-millimetre squares at arm depths would overflow the 32-bit
// moments after a few hundred pixels.
void AddToStatistics(Statistics3DFP& stats, const Vector3D<int>& p) {
    // A count of zero marks a cleared statistic, so the first point after a clear becomes the
    // reference and adds a zero offset; later points are stored relative to it.
    if (stats.m_nCount == 0) {
        stats.m_floatStatistics.m_referencePoint = ToFloat(p);
    }
    stats.AddPoint(p - Rounded(stats.m_floatStatistics.m_referencePoint));
}

}  // namespace

// Rebuilds both arms' pixel sets from scratch each frame. Each pixel of this user labelled as an
// upper or lower arm becomes a millimetre point in its side and section, and these sets feed
// ComputeFit and the hand's endpoint search.
void ArmTracker::ComputeSegmentation(const DepthMapContainer& container, const UserInfo& user,
                                     const BodySegmentation& segmentation) {
    for (ArmInfo& arm : arms) {
        arm.allArmPoints.Clear();
        for (int s = 0; s < 2; ++s) {
            arm.armPixelStats[s].Clear();
            arm.armPixelPoints[s].Clear();
        }
    }
    const ArmImage image(container, &segmentation);
    const Box2D<int>& box = image.Box();
    const WorldPointConverter<float>& converter = image.Converter();
    const int h = converter.m_nLengthShift;
    // half rounds the >> h shift to nearest, so h must be at least 1.
    const int64_t half = int64_t{1} << (h - 1);
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            if (image.UserLabel(x, y) != user.userId) {
                continue;
            }
            const BodyPart part = image.Part(x, y);
            if (part != LUArm && part != RUArm && part != LLArm && part != RLArm) {
                continue;
            }
            const Side side = (part == LUArm || part == LLArm) ? L : R;
            const int section = (part == LUArm || part == RUArm) ? LIMB_SECTION_UPPER : LIMB_SECTION_LOWER;
            const int d = image.Depth(x, y);
            const int64_t length = converter.LengthAt(d);
            // Fixed-point back-projection, with y flipped because image rows grow downward.
            // Example: h = 10, length = 2048 and x − cx = 3 give (6144 + 512) >> 10 = 6.
            const Vector3D<int> p(static_cast<int>(((int64_t(x) - converter.m_nCenterX) * length + half) >> h),
                                  static_cast<int>(((int64_t(converter.m_nCenterY) - y) * length + half) >> h), d);
            ArmInfo& arm = arms[side];
            AddToStatistics(arm.armPixelStats[section], p);
            arm.armPixelPoints[section].Push(ToFloat(p));
            arm.allArmPoints.Push(ToFloat(p));
        }
    }
    for (ArmInfo& arm : arms) {
        arm.allArmPointsInt.Clear();
        arm.allArmPointsInt.EnsureCapacity(arm.allArmPoints.Size());
        for (int i = 0; i < arm.allArmPoints.Size(); ++i) {
            // allArmPointsInt mirrors allArmPoints index for index.
            arm.allArmPointsInt.Push(Rounded(arm.allArmPoints[i]));
        }
    }
}

// A section's fit is valid only if it passes these tests in turn: more than 3 pixels, enough
// spread, elongation, enough length, and, for a lower arm possibly facing the sensor, enough reach
// behind the tracked hand. Sections with 3 or fewer pixels keep their older lines and bounds with
// fitValid false.
void ArmTracker::ComputeFit(const DepthMapContainer&, const UserInfo& user, const BodySegmentation&, Side side,
                            SensorTime) {
    ArmInfo& arm = arms[side];
    if (arm.state.trackingState == State::NOT_TRACKED) {
        return;
    }
    const float L = user.bodyParameters.lowerArmLength;
    for (int s = 0; s < 2; ++s) {
        arm.fitValid[s] = false;
        const Statistics3DFP& stats = arm.armPixelStats[s];
        if (stats.m_nCount <= 3) {
            continue;
        }
        if (!stats.m_bFloatCurrent) {
            stats.UpdateFloat();
        }
        arm.fitLines[s] = stats.m_floatStatistics.GetBestFitLine(arm.fitEigenvalues[s]);
        arm.fitLinesFP[s].FromDouble(arm.fitLines[s]);
        arm.prevArmLinesFP[s].FromDouble(arm.prevArmLines[s]);
    }
    bool flipped[2] = {false, false};
    for (int s = 0; s < 2; ++s) {
        arm.fitValid[s] = false;
        if (arm.armPixelStats[s].m_nCount <= 3) {
            continue;
        }
        const Vector3D<float>& l = arm.fitEigenvalues[s];
        const float tenth = 0.1f * L;
        // The first eigenvalue must reach (0.1·L)²: L = 250 mm needs 625.
        if (SaturatingTruncate(l.x) < SaturatingTruncate(tenth * tenth)) {
            continue;
        }
        // It must also be at least 1.69 times the other two together, so l.y + l.z = 100 needs l.x
        // ≥ 169.
        if (!(static_cast<float>(SaturatingTruncate(l.x)) >= 1.69f * static_cast<float>(SaturatingTruncate(l.y + l.z)))) {
            continue;
        }
        Line3DFP& line = arm.fitLinesFP[s];
        // Points the fit along the previous direction, where only the sign matters. A rounded dot
        // of 0 keeps the direction: −2047 gives (−2047 + 2048) >> 12 = 0, so there is no flip.
        const int64_t e = (Dot64(line.m_direction, arm.prevArmLinesFP[s].m_direction) + 2048) >> 12;
        if (e < 0) {
            line.m_direction = Vector3D<int>() - line.m_direction;
            flipped[s] = true;
        }
        arm.fitParamBounds[s] = ComputeParamBounds(line, arm.armPixelPoints[s]);
        const Box1D<int>& bounds = arm.fitParamBounds[s];
        // The pixels must span at least 0.6·L along the line, which is 150 mm for L = 250.
        if (int64_t(bounds.max) - bounds.min < SaturatingTruncate(0.6f * L)) {
            continue;
        }
        if (s == LIMB_SECTION_LOWER && arm.trackedHandFound && GetPossibleLowerArmFacingSensor(user, side)) {
            const int t = line.ClosestPointParameter(Truncated(arm.trackedHand), 0);
            // The pixels must reach at least 0.7 current lower-arm lengths back from the hand's
            // parameter t. With t = 400 and length 250, a bounds.min above 225 is rejected.
            if (int64_t(bounds.min) > int64_t(t) - SaturatingTruncate(0.7f * arm.state.currentLowerArmLength)) {
                continue;
            }
        }
        arm.fitValid[s] = true;
    }
    for (int s = 0; s < 2; ++s) {
        arm.fitParamBoundsFloat[s] = Box1D<float>(static_cast<float>(arm.fitParamBounds[s].min),
                                                  static_cast<float>(arm.fitParamBounds[s].max));
        if (flipped[s]) {
            // The float line is flipped to match the fixed-point flip made above.
            arm.fitLines[s].m_direction = Vector3D<float>() - arm.fitLines[s].m_direction;
        }
    }
}

// Returns true when the state already says so. Otherwise it compares a rounded Q15 cosine against
// cosFacingEnterQ15: the cosine between the direction from the previous elbow to the motion
// model's hand end and the direction from that elbow to the sensor origin.
bool ArmTracker::GetPossibleLowerArmFacingSensor(const UserInfo& user, Side side) const {
    const ArmInfo& arm = arms[side];
    if (arm.state.lowerArmFacingSensor) {
        return true;
    }
    const Vector3D<int> P = Truncated(user.motionModel.hand[side].motionSegment.GetEnd());
    const Vector3D<int> E = Truncated(arm.prevElbow);
    const Vector3D<int> u1 = UnitVector(P - E, 32768);
    const Vector3D<int> u2 = UnitVector(Vector3D<int>() - E, 32768);
    return ((Dot64(u1, u2) + 16384) >> 15) > cosFacingEnterQ15;
}
