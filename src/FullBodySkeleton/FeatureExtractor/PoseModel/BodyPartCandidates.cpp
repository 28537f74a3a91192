/*
 * Keeps, for head, hand and foot candidates, a squared distance threshold in static members shared
 * by every candidate of that type, read from the ini's "FeatureExtractor" section. The built-in
 * values are the defaults squared: 100 mm gives 10000 and 150 mm gives 22500. The thresholds are
 * squared because they are compared against squared distances. The file also estimates an elbow in
 * whole millimetres from a hand candidate, and tests whether two lower legs lie together using the
 * foot threshold.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Truncation.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/ScalarOps.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

const char* const kSection = "FeatureExtractor";

// The key's distance in mm, or the default, squared.
int32_t ReadSquaredDistance(const std::string& iniFile, const char* key, int defaultDistance, bool verbose) {
    int distance = defaultDistance;
    ReadFromINI(iniFile, kSection, key, distance, verbose);
    // Squaring happens once at load time; for example 150 mm gives 22500.
    return vela_math::Mul(distance, distance);
}

}  // namespace

int32_t HeadCandidate::sameCandidateDistanceThresholdRWSquared = 10000;
int32_t HandCandidate::sameCandidateDistanceThresholdRWSquared = 22500;
int32_t FootCandidate::sameCandidateDistanceThresholdRWSquared = 22500;

void HeadCandidate::ReadStaticParameters(const std::string& iniFile, bool verbose) {
    sameCandidateDistanceThresholdRWSquared =
        ReadSquaredDistance(iniFile, "HeadCandidateSameCandidateDistanceThreshold", 100, verbose);
}

void HandCandidate::ReadStaticParameters(const std::string& iniFile, bool verbose) {
    sameCandidateDistanceThresholdRWSquared =
        ReadSquaredDistance(iniFile, "HandCandidateSameCandidateDistanceThreshold", 150, verbose);
}

void FootCandidate::ReadStaticParameters(const std::string& iniFile, bool verbose) {
    sameCandidateDistanceThresholdRWSquared =
        ReadSquaredDistance(iniFile, "FootCandidateSameCandidateDistanceThreshold", 150, verbose);
}

// Uses the candidate's middle point when there is one. Otherwise it steps back from the hand along
// the Q12 `directionFP` by the lower arm length and rounds to millimetres.
Vector3D<int> HandCandidate::GetElbowPosInt(const BodyParameters& body) const {
    if (hasMiddle) {
        return TruncatedToMillimetres(middle);
    }
    using vela_math::Add;
    using vela_math::Mul;
    using vela_math::Sub;
    const Vector3D<int> h = TruncatedToMillimetres(end);
    const int length = vela_math::SaturatingTruncate(body.lowerArmLength);
    const auto coordinate = [length](int hand, int direction) {
        // With hand 500, length 250 and direction 4096: (2048000 − 1024000 + 2048) >> 12 = 250.
        return Add(Sub(Mul(hand, 4096), Mul(length, direction)), 2048) >> 12;
    };
    return Vector3D<int>(coordinate(h.x, directionFP.x), coordinate(h.y, directionFP.y),
                         coordinate(h.z, directionFP.z));
}

// Two lower legs overlap only if the feet lie within the foot threshold. Then points at the mean
// leg length along each foot-to-knee direction must also lie within that same threshold, so legs
// with close feet but diverging shins do not count.
bool FootCandidate::LowerLegsAreOverlapping(const Vector3D<float>& footA, const Vector3D<float>& kneeA,
                                            const Vector3D<float>& footB, const Vector3D<float>& kneeB) {
    // The threshold stays squared because both tests compare squared distances.
    const float threshold = static_cast<float>(sameCandidateDistanceThresholdRWSquared);
    if ((footA - footB).MagnitudeSquared() >= threshold) {
        return false;
    }
    Vector3D<float> directionA = kneeA - footA;
    Vector3D<float> directionB = kneeB - footB;
    const float lengthA = directionA.Magnitude();
    const float lengthB = directionB.Magnitude();
    // The lengths are taken before normalising, and both legs are projected to their mean length.
    // Legs of unequal measured length are thus compared at the same distance from their feet.
    directionA.Normalize();
    directionB.Normalize();
    const float meanLength = (lengthA + lengthB) / 2;
    return ((footA + directionA * meanLength) - (footB + directionB * meanLength)).MagnitudeSquared() < threshold;
}
