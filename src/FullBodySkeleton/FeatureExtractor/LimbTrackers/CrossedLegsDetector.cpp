/*
 * Checks whether the tracked left and right legs may have been swapped. UpperLegsAreCrossed1 is a
 * self-contained geometric test on knee positions and thigh distance. Run3 is the image test: it
 * picks a level, ComputeJointInfo projects hips, knees and feet into it and records each pixel's
 * depth, body part and nearness to each lower leg, and ComputeSegments samples image lines along
 * each leg and across to the other leg's knee. Run3 then turns these member records into one vote
 * per leg. The records are overwritten on every call.
 */
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/CrossedLegsDetector.h"

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/Segment3D.h"
#include "QuorLibrary/Math/SegmentDistance.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"

namespace {

// The float just below 0.5: the torso's z axis within 60 degrees of the
// world's.
constexpr float kFacingCosine = 0.49999997f;
// mm^2: a joint's surface point belongs to a lower leg within 200 mm.
constexpr float kLowerLegReach = 40000.0f;
// mm: the largest depth step along a smooth line.
constexpr int kSmoothStep = 80;
// mm: the previous value after a sample without depth.
constexpr int kNoDepthStep = 10000;
// Samples per image line, both end points included: t runs 0, 1/9, ... 1.
constexpr int kSamples = 10;

// A knee-to-foot segment with a unit direction. A zero-length leg gets a zero direction, so every
// point then measures to the knee.
struct LowerLeg {
    Vector3D<float> start;
    Vector3D<float> end;
    Vector3D<float> direction;
    float length;

    LowerLeg(const Vector3D<float>& knee, const Vector3D<float>& foot) : start(knee), end(foot) {
        const Vector3D<float> d = foot - knee;
        length = std::sqrt(d.MagnitudeSquared());
        direction = length > 0.0f ? d * (1.0f / length) : Vector3D<float>();
    }

    // The projection t onto the direction picks the nearer end when it falls outside [0, length];
    // otherwise |offset × direction|² is the squared perpendicular distance. Example: knee
    // (0,0,0), foot (0,0,400), p (30,40,100): t = 100, the cross product is (40,-30,0), giving
    // 2500, i.e. 50 mm.
    float DistanceSquared(const Vector3D<float>& p) const {
        const Vector3D<float> offset = p - start;
        const float t = offset.Dot(direction);
        if (t <= 0.0f) {
            return offset.MagnitudeSquared();
        }
        if (t >= length) {
            return (p - end).MagnitudeSquared();
        }
        return offset.Cross(direction).MagnitudeSquared();
    }
};

// Pixel coordinates of joints just in front of the sensor leave the int
// range: they saturate (and miss the image) instead.
int Truncate(float value) { return vela_math::SaturatingTruncate(static_cast<double>(value)); }

// Any side other than L counts as right.
bool IsLegOfSide(BodyPart part, int side, bool upperToo) {
    const BodyPart lower = side == L ? LLLeg : RLLeg;
    const BodyPart upper = side == L ? LULeg : RULeg;
    return part == lower || (upperToo && part == upper);
}

}  // namespace

bool CrossedLegsDetector::UpperLegsAreCrossed1(const BodyParameters& body, const Frame3D<float>& /*torso*/,
                                               const Vector3D<float>* frameHips, const Vector3D<float>* hips,
                                               const Vector3D<float>* knees, const Vector3D<float>* /*feet*/,
                                               std::string& /*text*/) {
    // Example: a hip width of 300 mm gives 90 mm for both tests.
    const float threshold = 0.3f * body.hipWidth;
    const Vector3D<float> across = UnitDiff(frameHips[R], frameHips[L]);
    // Both knees are measured from the same point, the left frame hip, so only their difference
    // along the hip line matters: left 100 and right -20 give -120, which passes; right 30 gives
    // -70 and returns false.
    const float left = (knees[L] - frameHips[L]).Dot(across);
    const float right = (knees[R] - frameHips[L]).Dot(across);
    if (right - left > -threshold) {
        return false;
    }
    // The thighs use the leg hips, not the frame hips; the segment parameters and the parallel
    // flag from the distance routine are not needed.
    const Segment3D<float> thighs[2] = {Segment3D<float>(hips[L], knees[L]), Segment3D<float>(hips[R], knees[R])};
    float t1 = 0.0f;
    float t2 = 0.0f;
    bool parallel = false;
    return std::sqrt(ShortestDistanceSquare(thighs[L], thighs[R], t1, t2, parallel)) <= threshold;
}

void CrossedLegsDetector::Run3(const MultiResDepthMapContainer& containers, const UserInfo& user,
                               const BodySegmentation& segmentation, const Frame3D<float>& torso,
                               const Vector3D<float>* hips, const Vector3D<float>* knees, const Vector3D<float>* feet,
                               bool hipCheck, int* verdicts) {
    // Preset so that every early return leaves both legs undecided.
    verdicts[L] = 2;
    verdicts[R] = 2;
    const Resolution levelIndex = containers.labelLevel > QQVGA ? QQVGA : containers.labelLevel;
    if (!IsValidResolution(levelIndex)) {
        return;
    }
    const DepthMapContainer& level = containers[levelIndex];
    // A frame without labels at that level has nothing to decide on.
    if (level.depthMap == nullptr || level.labelMap == nullptr || level.converter == nullptr) {
        return;
    }
    // Both fill the member records that the checks and votes below read.
    ComputeJointInfo(level, user, segmentation, torso, hips, knees, feet, hipCheck);
    ComputeSegments(level, user, segmentation, hips, knees, feet);

    // -1 means no vote yet; it becomes 2 at the end.
    int verdict[2] = {-1, -1};
    // Well placed: hip and knee pixels lie on fitting parts, neither is nearer the other leg's
    // lower leg, and the hip-to-knee line is smooth. Hip placement also needs the hip-check flag
    // and a facing torso.
    const auto wellPlaced = [this](int i) {
        return hipInfo[i].onOwnPart && !hipInfo[i].nearerOtherLeg && kneeInfo[i].onOwnPart &&
               !kneeInfo[i].nearerOtherLeg && directSegments[i][0].smooth;
    };
    const Vector3D<float> x = torso.m_orientation.GetColumn(0);
    // Confirms both legs at once: the right knee lies further along the torso's x axis, the torso
    // faces the sensor, the left knee's column lies left of the right knee's, and both legs are
    // well placed. A later vote of 1 still turns a leg to 2.
    if ((kneeInfo[R].position - kneeInfo[L].position).Dot(x) > 0.0f && torso.m_orientation.m22 > kFacingCosine &&
        kneeInfo[L].column < kneeInfo[R].column && wellPlaced(L) && wellPlaced(R)) {
        verdict[L] = 0;
        verdict[R] = 0;
    }
    // The first vote sets the verdict; a different vote makes it 2, and 2 then stays 2 because no
    // vote equals it.
    const auto vote = [&verdict](int i, int v) {
        if (verdict[i] == -1) {
            verdict[i] = v;
        } else if (verdict[i] != v) {
            verdict[i] = 2;
        }
    };
    for (int i = 0; i < 2; ++i) {
        const int other = 1 - i;
        // Direct: this leg's hip-to-knee and knee-to-foot lines lie wholly on the user. Crossed:
        // the other hip's line to this knee, followed by this knee to this foot, lies wholly on
        // the user.
        const bool direct = directSegments[i][0].IsAllOnUser() && directSegments[i][1].IsAllOnUser();
        const bool crossed = swappedSegments[other][0].IsAllOnUser() && swappedSegments[other][1].IsAllOnUser();
        // Only the crossed path fits, so the legs look swapped; when both or neither fit, no vote
        // is cast.
        if (crossed && !direct) {
            vote(i, 1);
        }
        if (direct && !crossed) {
            vote(i, 0);
        }
        // A further confirmation: this leg is well placed, the other knee's surface lies nearer
        // this leg's lower leg, and the line from this hip to the other knee is smooth.
        if (wellPlaced(i) && kneeInfo[other].nearerOtherLeg && swappedSegments[i][0].smooth) {
            vote(i, 0);
        }
    }
    for (int i = 0; i < 2; ++i) {
        // Legs without any vote stay undecided.
        verdicts[i] = verdict[i] == -1 ? 2 : verdict[i];
    }
}

void CrossedLegsDetector::ComputeJointInfo(const DepthMapContainer& level, const UserInfo& /*user*/,
                                           const BodySegmentation& segmentation, const Frame3D<float>& torso,
                                           const Vector3D<float>* hips, const Vector3D<float>* knees,
                                           const Vector3D<float>* feet, bool hipCheck) {
    const WorldPointConverter<float>& converter = *level.converter;
    const xn::DepthMetaData& depth = *level.depthMap;
    // Level pixels are looked up in the coarser segmentation by shifting.
    int shift = 0;
    const Resolution main = segmentation.GetMainResolution();
    if (IsValidResolution(level.resolution) && IsValidResolution(main)) {
        // The shift is the floor of log2 of the width ratio: a 320-wide level over an 80-wide
        // segmentation gives ratio 4 and shift 2, a ratio of 3 gives 1, and a level no finer than
        // the segmentation gives 0.
        for (int ratio = g_nXRes[level.resolution] / g_nXRes[main]; ratio >= 2; ratio /= 2) {
            ++shift;
        }
    }
    const LowerLeg lowerLegs[2] = {LowerLeg(knees[L], feet[L]), LowerLeg(knees[R], feet[R])};
    // The same facing test as in Run3.
    const bool facing = torso.m_orientation.m22 > kFacingCosine;

    // Projects a joint to a truncated pixel and reads its depth only when the pixel lies on the
    // map. It then rebuilds the world point of that pixel at that depth and returns the
    // segmentation's body part at the shifted pixel.
    const auto see = [&](const Vector3D<float>& p, JointInfo& info) {
        info = JointInfo();
        info.position = p;
        if (p.z > 0.0f) {
            const float k = 1.0f / (p.z * converter.m_fPixelSizeFactor);
            info.column = Truncate(p.x * k + converter.m_fCenterX);
            info.row = Truncate(converter.m_fCenterY - p.y * k);
        }
        if (info.column >= 0 && info.column < static_cast<int>(depth.XRes()) && info.row >= 0 &&
            info.row < static_cast<int>(depth.YRes())) {
            info.depth = depth(info.column, info.row);
        }
        const float size = converter.PixelSizeAt(info.depth);
        info.surfacePoint = Vector3D<float>((static_cast<float>(info.column) - converter.m_fCenterX) * size,
                                            (converter.m_fCenterY - static_cast<float>(info.row)) * size,
                                            static_cast<float>(info.depth));
        return segmentation.GetBodyPartSafe(Vector2D<int>(info.column >> shift, info.row >> shift));
    };
    for (int i = 0; i < 2; ++i) {
        const int other = 1 - i;
        const BodyPart hipPart = see(hips[i], hipInfo[i]);
        // The hip may lie on the torso or on either upper leg.
        hipInfo[i].onOwnPart = hipCheck && facing && (hipPart == Torso || hipPart == LULeg || hipPart == RULeg);

        const BodyPart kneePart = see(knees[i], kneeInfo[i]);
        // Both distances are taken from the pixel's surface point, not from the joint itself.
        float own = lowerLegs[i].DistanceSquared(kneeInfo[i].surfacePoint);
        float others = lowerLegs[other].DistanceSquared(kneeInfo[i].surfacePoint);
        // The knee may show on its own lower or upper leg, but its surface point must lie within
        // 200 mm of its own lower leg.
        kneeInfo[i].onOwnPart = IsLegOfSide(kneePart, i, true) && own < kLowerLegReach;
        // Being nearer the other leg also needs that leg within 200 mm; a tie counts as not
        // nearer.
        kneeInfo[i].nearerOtherLeg = others < own && others < kLowerLegReach;

        const BodyPart footPart = see(feet[i], footInfo[i]);
        own = lowerLegs[i].DistanceSquared(footInfo[i].surfacePoint);
        others = lowerLegs[other].DistanceSquared(footInfo[i].surfacePoint);
        // A foot counts only on its own lower leg.
        footInfo[i].onOwnPart = IsLegOfSide(footPart, i, false) && own < kLowerLegReach;
        footInfo[i].nearerOtherLeg = others < own && others < kLowerLegReach;
    }
}

void CrossedLegsDetector::ComputeSegments(const DepthMapContainer& level, const UserInfo& user,
                                          const BodySegmentation& /*segmentation*/, const Vector3D<float>* hips,
                                          const Vector3D<float>* knees, const Vector3D<float>* feet) {
    const WorldPointConverter<float>& converter = *level.converter;
    const xn::DepthMetaData& depth = *level.depthMap;
    const xn::SceneMetaData& labels = *level.labelMap;
    const int width = static_cast<int>(depth.XRes());
    const int height = static_cast<int>(depth.YRes());
    // Labels are read only where the label map has the pixel too.
    const int labelWidth = static_cast<int>(labels.XRes());
    const int labelHeight = static_cast<int>(labels.YRes());

    // Keeps float pixels, unlike ComputeJointInfo; a joint at or behind the sensor, or with NaN
    // depth, maps to (0, 0).
    const auto pixel = [&converter](const Vector3D<float>& p) {
        if (!(p.z > 0.0f)) {
            return Vector2D<float>(0.0f, 0.0f);
        }
        const float k = 1.0f / (p.z * converter.m_fPixelSizeFactor);
        return Vector2D<float>(p.x * k + converter.m_fCenterX, converter.m_fCenterY - p.y * k);
    };
    // Walks kSamples points from a to b. A sample contributes its depth only when it lies in both
    // maps and carries the user's label; otherwise it contributes 0.
    const auto sample = [&](const Vector2D<float>& a, const Vector2D<float>& b, SegmentInfo& info) {
        info = SegmentInfo();
        int previous = 0;
        for (int k = 0; k < kSamples; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(kSamples - 1);
            const int column = Truncate(a.x + t * (b.x - a.x));
            const int row = Truncate(a.y + t * (b.y - a.y));
            int value = 0;
            if (column >= 0 && column <= width - 1 && row >= 0 && row <= height - 1) {
                ++info.samplesInImage;
                if (column < labelWidth && row < labelHeight && labels(column, row) == user.userId) {
                    ++info.samplesOnUser;
                    value = depth(column, row);
                }
            }
            // Steps begin with the second sample, so the initial previous value is never used.
            if (k > 0) {
                const int step = value - previous;
                info.smallestStep = std::min(info.smallestStep, step);
                info.largestStep = std::max(info.largestStep, step);
            }
            // A sample without depth sets the previous value to 10000 mm, so the steps around a
            // gap are large and the line is not smooth: 2000 after a gap is a step of -8000, and a
            // gap after 2000 is -2000. By contrast, 2000, 2050, 2100 give steps of 50 and stay
            // smooth.
            previous = value == 0 ? kNoDepthStep : value;
        }
        info.smooth = info.smallestStep >= -kSmoothStep && info.largestStep <= kSmoothStep;
    };

    Vector2D<float> hip[2];
    Vector2D<float> knee[2];
    Vector2D<float> foot[2];
    for (int i = 0; i < 2; ++i) {
        hip[i] = pixel(hips[i]);
        knee[i] = pixel(knees[i]);
        foot[i] = pixel(feet[i]);
    }
    for (int i = 0; i < 2; ++i) {
        sample(hip[i], knee[i], directSegments[i][0]);
        sample(knee[i], foot[i], directSegments[i][1]);
    }
    // Runs after the direct loop because [1] copies the other leg's direct lower-leg record.
    for (int i = 0; i < 2; ++i) {
        sample(hip[i], knee[1 - i], swappedSegments[i][0]);
        swappedSegments[i][1] = directSegments[1 - i][1];
    }
}
