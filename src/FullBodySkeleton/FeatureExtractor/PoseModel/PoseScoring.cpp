/*
 * Scores pose hypotheses against depth data and holds the scoring's tunable deviations. The
 * constructor sets default deviations and derives each movement factor, -1/(2σ²). ReadParameters
 * reloads every setting from the INI section and refuses deviations whose divisor would be zero,
 * non-finite or outside the int range. It then recomputes the factors, so a deviation changed any
 * other way needs ComputeFactors called again. ImageLikelihood samples each valid limb segment
 * along a depth map through SegmentFitProbability and averages the penalty per sample.
 * GetDistanceSquared_IntFP averages the body distance of point samples, and ComputeQuickScore
 * turns the torso fitting's mean correspondence distance into a Gaussian, reusing the member
 * correspondences array on each call.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseGeometry.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

constexpr const char* kSection = "PoseScoring";

// -1 / (2 sigma^2), as the divisors are derived from it.
float Factor(float sigma) {
    // sigma² + sigma² is 2σ², so σ = 30 gives -1/1800; the sign of sigma does not matter.
    return -1.0f / (sigma * sigma + sigma * sigma);
}

// 2 sigma^2 rounded, from the stored factor; false when it leaves the int
// range.
bool DivisorOf(float factor, int64_t& divisor) {
    // 1/factor is -2σ²; adding 0.5 and flooring rounds it, and the negation makes it positive. For
    // σ = 30: floor(-1799.5) = -1800, so the divisor is 1800. For σ = 0.5 it rounds to 0.
    const float inverse = 1.0f / factor;
    const double rounded = std::floor(static_cast<double>(inverse + 0.5f));
    // The negated test also rejects NaN, which fails both comparisons.
    if (!(rounded > -2147483648.0 && rounded < 2147483648.0)) {
        return false;
    }
    divisor = -static_cast<int64_t>(rounded);
    return true;
}

// Reads one deviation; a value whose divisor would be 0 (below `minimum`
// after rounding) or beyond the int range, or that is not a number, keeps
// the value held.
void ReadDeviation(const std::string& file, const char* key, float defaultValue, int64_t minimumDivisor,
                   float& value, bool verbose) {
    // Each read starts from the default, so a key missing from the file brings back the default
    // even after an earlier read set another value.
    value = defaultValue;
    float read = value;
    if (!ReadFromINI(file, kSection, key, read, verbose)) {
        return;
    }
    int64_t divisor = 0;
    const bool finite = std::isfinite(read);
    // Only a setting with minimum 0 accepts a sigma of 0 or less, which switches the term off.
    const bool overlapOff = minimumDivisor == 0 && read <= 0.0f;
    // With minimum 8, σ = 1 gives a divisor of 2 and is refused, while σ = 2 gives exactly 8 and
    // is accepted.
    if (finite && (overlapOff || (DivisorOf(Factor(read), divisor) && divisor >= minimumDivisor))) {
        value = read;
        return;
    }
    // The shown minimum is at least 1, because even an off-capable setting needs a positive
    // divisor when it is on.
    const std::string reason = "gives no divisor 2 sigma^2 of " + std::to_string(std::max<int64_t>(minimumDivisor, 1)) +
                               " or more within the int range" + (minimumDivisor == 0 ? " (0 or less: off)" : "");
    WarnRefusedSetting(file, kSection, key, read, reason, value);
}

// Reads a deviation that a score divides by as 2 sigma^2 in float, or
// below `largest` as an int: a sigma of either sign whose size is
// `smallest` or more (at 0 the score would not be a number). Any other
// value keeps the one held.
void ReadSquaredDeviation(const std::string& file, const char* key, float defaultValue, float smallest, float largest,
                          float& value, bool verbose) {
    value = defaultValue;
    float read = value;
    if (!ReadFromINI(file, kSection, key, read, verbose)) {
        return;
    }
    // Either sign is accepted because only the square is used; NaN fails both comparisons and is
    // refused.
    if (std::fabs(read) >= smallest && std::fabs(read) <= largest) {
        value = read;
        return;
    }
    char reason[64];
    // FLT_MAX means there is no upper bound, so the message names only the lower one.
    if (largest == FLT_MAX) {
        std::snprintf(reason, sizeof(reason), "is of a size below %g", static_cast<double>(smallest));
    } else {
        std::snprintf(reason, sizeof(reason), "is not of a size within %g to %lld", static_cast<double>(smallest),
                      static_cast<long long>(largest));
    }
    WarnRefusedSetting(file, kSection, key, read, std::string(reason), value);
}

}  // namespace

// These defaults are the same ones ReadParameters falls back to.
PoseScoring::PoseScoring(const BodyParameters& bodyParameters, TorsoFitting* fitting)
    : torsoFittingDistanceStdDev(2000.0f),
      depthSampleAvgDistanceStdDev(50.0f),
      modelSampleAvgDistanceStdDev(50.0f),
      useDilatedMapForImageLikelihood(true),
      poseTransitionMinProbability(0.0f),
      poseTransitionIgnoreLegs(false),
      imageLikelihoodIgnoreLegs(false),
      torsoMovementStdDev(30.0f),
      headMovementStdDev(120.0f),
      handMovementStdDev(150.0f),
      elbowMovementStdDev(200.0f),
      footMovementStdDev(300.0f),
      kneeMovementStdDev(300.0f),
      handOverlapStdDev(100.0f),
      body(&bodyParameters),
      torsoFitting(fitting) {
    // The factors are derived here, so scoring works even when no INI file is read.
    ComputeFactors();
}

void PoseScoring::ComputeFactors() {
    torsoMovementFactor = Factor(torsoMovementStdDev);
    headMovementFactor = Factor(headMovementStdDev);
    handMovementFactor = Factor(handMovementStdDev);
    elbowMovementFactor = Factor(elbowMovementStdDev);
    footMovementFactor = Factor(footMovementStdDev);
    kneeMovementFactor = Factor(kneeMovementStdDev);
    handOverlapFactor = Factor(handOverlapStdDev);
}

void PoseScoring::ReadParameters(const std::string& iniFile, bool verbose) {
    // 1 mm: finer than any depth the sensor gives.
    ReadSquaredDeviation(iniFile, "TorsoFittingDistanceStdDev", 2000.0f, 1.0f, FLT_MAX, torsoFittingDistanceStdDev,
                         verbose);
    // Foot and knee divide by an eighth of their divisor.
    ReadDeviation(iniFile, "TorsoMovementStdDev", 30.0f, 1, torsoMovementStdDev, verbose);
    ReadDeviation(iniFile, "HeadMovementStdDev", 120.0f, 1, headMovementStdDev, verbose);
    ReadDeviation(iniFile, "HandMovementStdDev", 150.0f, 1, handMovementStdDev, verbose);
    ReadDeviation(iniFile, "ElbowMovementStdDev", 200.0f, 1, elbowMovementStdDev, verbose);
    ReadDeviation(iniFile, "FootMovementStdDev", 300.0f, 8, footMovementStdDev, verbose);
    ReadDeviation(iniFile, "KneeMovementStdDev", 300.0f, 8, kneeMovementStdDev, verbose);
    ReadDeviation(iniFile, "HandOverlapStdDev", 100.0f, 0, handOverlapStdDev, verbose);
    // Its 2 sigma^2 divides as an int.
    ReadSquaredDeviation(iniFile, "DepthSampleAvgDistanceStdDev", 50.0f, 1.0f, 32767.0f, depthSampleAvgDistanceStdDev,
                         verbose);
    // The model term squares an image term, an int up to 2^31, in float:
    // below about 8.2e-11 its quotient by 2 sigma^2 would be infinite. At
    // 1e-10 it stays within 2.3e38.
    ReadSquaredDeviation(iniFile, "ModelSampleAvgDistanceStdDev", 50.0f, 1e-10f, FLT_MAX, modelSampleAvgDistanceStdDev,
                         verbose);
    // Each flag is reset before its read, so a key missing from the file reverts it to the
    // default.
    useDilatedMapForImageLikelihood = true;
    ReadFromINI(iniFile, kSection, "UseDilatedMapForImageLikelihood", useDilatedMapForImageLikelihood, verbose);
    poseTransitionMinProbability = 0.0f;
    ReadFromINI(iniFile, kSection, "PoseTransitionMinProbability", poseTransitionMinProbability, verbose);
    poseTransitionIgnoreLegs = false;
    ReadFromINI(iniFile, kSection, "PoseTransitionIgnoreLegs", poseTransitionIgnoreLegs, verbose);
    imageLikelihoodIgnoreLegs = false;
    ReadFromINI(iniFile, kSection, "ImageLikelihoodIgnoreLegs", imageLikelihoodIgnoreLegs, verbose);
    // The factors follow the deviations just read; stale factors would keep the old weights.
    ComputeFactors();
}

int PoseScoring::SegmentFitProbability(const DepthMapContainer& container, const Pose& pose,
                                       const Segment3DFP& segment, bool countMissing, BodyPart, Info&,
                                       int& count) const {
    const xn::DepthMetaData* map = useDilatedMapForImageLikelihood ? container.dilatedDepthMap : container.depthMap;
    // A level without the map, or without a converter, has no pixel.
    const int width = map != nullptr && container.converter != nullptr ? map->XRes() : 0;
    const int height = map != nullptr && container.converter != nullptr ? map->YRes() : 0;
    const Vector3D<int>& a = segment.GetStart();
    const Vector3D<int>& b = segment.GetEnd();
    int64_t total = 0;
    for (int i = 0; i < kSegmentSamples; ++i) {
        // t is in 1024ths: the first sample falls exactly on the start (0) and the last exactly on
        // the end (1024).
        const int64_t t = (1024 * i) / (kSegmentSamples - 1);
        const auto along = [t](int from, int to) {
            // Adding 512 before the shift rounds the step: from 0 to 100 at t = 512, (51200 + 512)
            // >> 10 gives 50.
            return vela_math::SaturateToInt(from + (((int64_t(to) - from) * t + 512) >> 10));
        };
        const Vector3D<int> sample(along(a.x, b.x), along(a.y, b.y), along(a.z, b.z));
        int x = 0;
        int y = 0;
        int z = 0;
        if (sample.z > 0 && width > 0) {
            const Vector3D<int> pixel = container.converter->ProjectivePtUnboundedInt(sample);
            x = pixel.x;
            y = pixel.y;
            z = sample.z;
        }
        // A sample off the map costs the missing penalty only when countMissing is set, which the
        // arm segments pass; leg segments skip it uncounted.
        if (x < 0 || y < 0 || x >= width || y >= height) {
            if (countMissing) {
                total += kMissingSamplePenalty;
                ++count;
            }
            continue;
        }
        const int h = map->Data()[y * width + x];
        ++count;
        // A pixel of depth 0 has no measurement, so it costs the missing penalty.
        if (h == 0) {
            total += kMissingSamplePenalty;
        } else if (h >= z) {
            const int64_t d = int64_t(h) - z;
            total += d * d / 50;
        } else {
            // The seen surface lies in front of the sample. The cost is the smaller of the depth
            // gap and the seen point's distance from the posed body, so a pixel covered by another
            // body part costs little.
            const Vector3D<int> observed = container.converter->WorldPtInt(x, y, h);
            const int r = Sqrt_Int_2(static_cast<unsigned>(PoseGeometry::GetDistanceSquared_FP(pose, *body, observed)));
            total += std::min<int64_t>(int64_t(z) - h, r);
        }
    }
    return vela_math::SaturateToInt(total);
}

int PoseScoring::ImageLikelihood(const DepthMapContainer& container, const Pose& pose, Info& info) const {
    int64_t total = 0;
    int count = 0;
    for (Side side : {L, R}) {
        if (pose.armValid[side]) {
            // A segment is sampled only when the joint at its far end has positive confidence.
            if (pose.confidence[Pose::ElbowConfidence(side)] > 0) {
                total += SegmentFitProbability(container, pose, Segment3DFP(pose.shoulderFP[side], pose.elbowFP[side]),
                                               true, side == L ? LUArm : RUArm, info, count);
            }
            if (pose.confidence[Pose::HandConfidence(side)] > 0) {
                total += SegmentFitProbability(container, pose, Segment3DFP(pose.elbowFP[side], pose.handFP[side]),
                                               true, side == L ? LLArm : RLArm, info, count);
            }
        }
        if (!imageLikelihoodIgnoreLegs && pose.legValid[side]) {
            if (pose.confidence[Pose::KneeConfidence(side)] > 0) {
                total += SegmentFitProbability(container, pose, Segment3DFP(pose.hipFP[side], pose.kneeFP[side]),
                                               false, side == L ? LULeg : RULeg, info, count);
            }
            if (pose.confidence[Pose::FootConfidence(side)] > 0) {
                total += SegmentFitProbability(container, pose, Segment3DFP(pose.kneeFP[side], pose.footFP[side]),
                                               false, side == L ? LLLeg : RLLeg, info, count);
            }
        }
    }
    // The integer mean is per counted sample, and no samples gives 0.
    const int result = count == 0 ? 0 : static_cast<int>(total / count);
    info.imageLikelihood = static_cast<float>(result);
    return result;
}

int PoseScoring::GetDistanceSquared_IntFP(const Pose& pose, const Array<Vector3D<int>>& points, Info& info) const {
    // pointDistance is set to -1 on every call, whatever the points.
    info.pointDistance = -1;
    const int n = points.Size();
    if (n == 0) {
        return 0;
    }
    // Each value is at most the largest int, so the 64-bit sum cannot wrap
    // and the rounded mean fits an int again.
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += PoseGeometry::GetDistanceSquared_FP(pose, *body, points[i]);
    }
    // Adding n/2 rounds the mean to the nearest integer: a sum of 7 over 2 points gives 4.
    return static_cast<int>((sum + n / 2) / n);
}

float PoseScoring::ComputeQuickScore(const MultiResDepthMapContainer& levels, const UserInfo& user, const Pose& pose,
                                     const StateMachine& state, const Array2D<bool>& mask, const Box2D<int>& maskBox,
                                     float& meanDistance) {
    meanDistance = 0.0f;
    // Without a torso fitting, the score and the mean distance are both 0.
    if (torsoFitting == nullptr) {
        return 0.0f;
    }
    // The member array is cleared so that each call starts with no correspondences from the
    // previous one.
    correspondences.Clear();
    torsoFitting->ComputeCorrespondences(levels, user, pose.torso, torsoFitting->bendSamples, 1, correspondences,
                                         state, mask, maskBox, ICPType::INVALID, false, -1);
    const int n = correspondences.Size();
    if (n == 0) {
        return 0.0f;
    }
    const float d = torsoFitting->ComputeDistance(correspondences);
    meanDistance = d / static_cast<float>(n);
    const float sigma = torsoFittingDistanceStdDev;
    // This is a Gaussian of the mean distance: a mean of 50 with σ = 2000 gives
    // exp(-2500/8000000), about 0.9997.
    return std::exp(-(meanDistance * meanDistance) / (2.0f * sigma * sigma));
}
