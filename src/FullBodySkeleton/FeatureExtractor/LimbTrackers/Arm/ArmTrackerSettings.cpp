/*
 * Holds the arm tracker's tunable settings. SetDefaults fills them in, ReadParameters overrides
 * each from the ArmTracker section of an INI file, and ComputeDerivedValues turns the angle
 * thresholds into cached cosines. The constructor and ReadParameters both end with
 * ComputeDerivedValues, so after either one the cosines match the angles. Two settings are read
 * with range limits: the hand bin size and the hand refinement iteration count.
 */
#include <cfloat>
#include <climits>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

const char* const kSection = "ArmTracker";
constexpr float kDefaultHandBinSize = 10.0f;
// mm: a finer bin would let one frame size its bins by the millions.
constexpr float kSmallestHandBinSize = 1.0f;
constexpr int kMaxHandTrackingIterations = 100;

// Converts degrees to radians before the cosine; CosDeg(60) is about 0.5.
float CosDeg(float degrees) { return std::cos(degrees * 0.017453292f); }

// Scales a cosine to Q15 and rounds half up: about 0.5 gives 16384 and 1.0 gives 32768. A result
// beyond the int range saturates.
int32_t Q15(float cosine) { return vela_math::SaturatingTruncate(std::floor(32768.0f * cosine + 0.5f)); }

template <typename T>
void Read(const std::string& iniFile, const char* key, T& member, T value, bool verbose) {
    // The member is set to its default first, so ReadFromINI starts from the default and not from
    // a value left by an earlier read.
    member = value;
    ReadFromINI(iniFile, kSection, key, member, verbose);
}

}  // namespace

// These match the defaults ReadParameters passes, so both paths start from the same values.
void ArmTracker::SetDefaults() {
    elbowFullyExtendedAngleThresholdDeg = 30.0f;
    elbowFullyFlexedAngleThresholdDeg = 150.0f;
    elbowStateHysteresisDeg = 5.0f;
    minElbowAngleForElbowTrackingDeg = 45.0f;
    elbowTrackingClampPosition = false;
    torsoTouchingDistanceThreshold = 175.0f;
    torsoTouchingDistanceHysteresis = 25.0f;
    fixedLengths = false;
    allowLostArms = true;
    elbowConstraintTorsoDistanceThreshold = 125.0f;
    elbowConstraintTorsoDistanceHysteresis = 25.0f;
    maxElbowSilhouetteDeviationRW = 100.0f;
    lowerArmFacingSensorAngleThresholdDeg = 50.0f;
    lowerArmFacingSensorAngleHysteresisDeg = 10.0f;
    wristLocationOffset = 50.0f;
    wristLocationParamRadius = 50.0f;
    approximateHandMinAreaRW = 5000.0f;
    approximateHandBinSize = kDefaultHandBinSize;
    useTrackedHand = true;
    useTrackedElbow = false;
    handTrackingMethod = 1;
    handTrackingMaxIterations = 1;
}

void ArmTracker::ReadParameters(const std::string& iniFile, bool verbose) {
    Read(iniFile, "ElbowFullyExtendedAngleThresholdDeg", elbowFullyExtendedAngleThresholdDeg, 30.0f, verbose);
    Read(iniFile, "ElbowFullyFlexedAngleThresholdDeg", elbowFullyFlexedAngleThresholdDeg, 150.0f, verbose);
    Read(iniFile, "ElbowStateHysteresisDeg", elbowStateHysteresisDeg, 5.0f, verbose);
    Read(iniFile, "MinElbowAngleForElbowTrackingDeg", minElbowAngleForElbowTrackingDeg, 45.0f, verbose);
    Read(iniFile, "ElbowTrackingClampPosition", elbowTrackingClampPosition, false, verbose);
    Read(iniFile, "TorsoTouchingDistanceThreshold", torsoTouchingDistanceThreshold, 175.0f, verbose);
    Read(iniFile, "TorsoTouchingDistanceHysteresis", torsoTouchingDistanceHysteresis, 25.0f, verbose);
    Read(iniFile, "FixedLengths", fixedLengths, false, verbose);
    Read(iniFile, "AllowLostArms", allowLostArms, true, verbose);
    Read(iniFile, "ElbowConstraintTorsoDistanceThreshold", elbowConstraintTorsoDistanceThreshold, 125.0f, verbose);
    Read(iniFile, "ElbowConstraintTorsoDistanceHysteresis", elbowConstraintTorsoDistanceHysteresis, 25.0f, verbose);
    Read(iniFile, "MaxElbowSilhouetteDeviationRW", maxElbowSilhouetteDeviationRW, 100.0f, verbose);
    Read(iniFile, "LowerArmFacingSensorAngleThresholdDeg", lowerArmFacingSensorAngleThresholdDeg, 50.0f, verbose);
    Read(iniFile, "LowerArmFacingSensorAngleHysteresisDeg", lowerArmFacingSensorAngleHysteresisDeg, 10.0f, verbose);
    Read(iniFile, "WristLocationOffset", wristLocationOffset, 50.0f, verbose);
    Read(iniFile, "WristLocationParamRadius", wristLocationParamRadius, 50.0f, verbose);
    Read(iniFile, "ApproximateHandMinAreaRW", approximateHandMinAreaRW, 5000.0f, verbose);
    // Reset before the ranged read so the default holds when the key is absent. The 1 mm floor
    // keeps RobustEndpoint's bin size positive.
    approximateHandBinSize = kDefaultHandBinSize;
    ReadFromINIInRange(iniFile, kSection, "ApproximateHandBinSize", approximateHandBinSize, kSmallestHandBinSize,
                       FLT_MAX, verbose);
    Read(iniFile, "UseTrackedHand", useTrackedHand, true, verbose);
    Read(iniFile, "UseTrackedElbow", useTrackedElbow, false, verbose);
    Read(iniFile, "HandTrackingMethod", handTrackingMethod, 1, verbose);
    // Each refinement pass scans the hand's window once; like the head
    // tracker's, more than 100 passes would stall a frame for nothing (the
    // hand settles within a few). 0 or fewer keeps the first guess.
    handTrackingMaxIterations = 1;
    // INT_MIN as the lower bound admits any non-positive count, so only the upper bound of 100
    // limits the value.
    ReadFromINIInRange(iniFile, kSection, "HandTrackingMaxIterations", handTrackingMaxIterations, INT_MIN,
                       kMaxHandTrackingIterations, verbose);
    ComputeDerivedValues();
}

void ArmTracker::ComputeDerivedValues() {
    // Entering uses the threshold minus the hysteresis and leaving uses it plus. With the defaults
    // 50 and 10 these are cos 40° ≈ 0.766 and cos 60° ≈ 0.5, so cosFacingEnterQ15 is the larger of
    // the two.
    cosFacingEnterQ15 = Q15(CosDeg(lowerArmFacingSensorAngleThresholdDeg - lowerArmFacingSensorAngleHysteresisDeg));
    cosFacingLeaveQ15 = Q15(CosDeg(lowerArmFacingSensorAngleThresholdDeg + lowerArmFacingSensorAngleHysteresisDeg));
    // The extended and flexed limits are widened in opposite directions by the same hysteresis.
    // The defaults give 25° and 155°, and cos 155° makes cosFlexedQ15 negative.
    cosExtendedQ15 = Q15(CosDeg(elbowFullyExtendedAngleThresholdDeg - elbowStateHysteresisDeg));
    cosFlexedQ15 = Q15(CosDeg(elbowFullyFlexedAngleThresholdDeg + elbowStateHysteresisDeg));
    // This one stays a float and has no hysteresis, unlike the four Q15 values.
    cosMinElbowBendForTracking = CosDeg(minElbowAngleForElbowTrackingDeg);
}
