/*
 * Sets the leg tracker's tuning values to their defaults, overwrites them from the "LegTracker"
 * section of an INI file, and then derives the knee-angle cosines from the angles just read.
 * ReadParameters always begins with SetDefaults, so a key missing from the file gets its default
 * rather than a value left over from an earlier read. It always ends with DeriveCosines, so the
 * cosines match the angles in force. Three histogram settings go through ReadChecked, which keeps
 * the prior (default) value and warns when the read value fails its range test; the other keys go
 * straight to ReadFromINI.
 */
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

const char* const kSection = "LegTracker";
// Pi over 180 in float: the 30 degree default becomes about 0.5236 radians.
const float kDegreesToRadians = 0.017453292f;

// Reads key into value when the read value passes accept; otherwise the
// value keeps what it holds, with a warning.
template <typename Accept>
void ReadChecked(const std::string& iniFile, const char* key, float& value, bool verbose, Accept accept) {
    // read starts as the current value; when ReadFromINI reports no value the function returns at
    // once and value is left untouched.
    float read = value;
    if (!ReadFromINI(iniFile, kSection, key, read, verbose)) {
        return;
    }
    if (accept(read)) {
        value = read;
    } else {
        // The warning names both the refused value and the value that is kept.
        WarnRefusedSetting(iniFile, kSection, key, read, "is refused", value);
    }
}

}  // namespace

// ReadParameters calls this first, so every read starts from these same values.
void LegTracker::SetDefaults() {
    maxHipOffsetRW = 50.0f;
    trackingDistanceRW = 200.0f;
    minKneeAngleForKneeTrackingDeg = 45.0f;
    kneeValidationRadiusRW = 200.0f;
    kneeValidationLineOffset = -30.0f;
    kneeFullyExtendedAngleThresholdDeg = 30.0f;
    kneeFullyFlexedAngleThresholdDeg = 150.0f;
    // Widens each knee-state threshold by this many degrees on both sides; DeriveCosines turns
    // each threshold plus or minus it into a cosine.
    kneeStateHysteresisDeg = 5.0f;
    footTrackingBinSize = 30.0f;
    footTrackingHistogramMinAreaRW = 5000.0f;
    footTrackingOffsetFromApproximateFoot = 150.0f;
    kneeTrackingBinSize = 32.0f;
    kneeTrackingHistogramMinAreaRW = 2000.0f;
    kneeTrackingOffsetFromApproximateKnee = 50.0f;
    minReliableFitSegmentLengthFraction = 0.4f;
    allowLostLegs = true;
    maxKneeSilhouetteDeviationRW = 100.0f;
    useTrackedFoot = true;
    useTrackedKnee = true;
    useStrictOcclusionCheck = true;
    useSideConfidence = true;
}

// A larger angle gives a smaller cosine, so each "Low" angle has the higher cosine. With the
// defaults: cosMinKneeTracking = cos 45 ≈ 0.707, cosExtendedLow = cos 25 ≈ 0.906, cosExtendedHigh
// = cos 35 ≈ 0.819, cosFlexedLow = cos 145 ≈ -0.819, cosFlexedHigh = cos 155 ≈ -0.906.
void LegTracker::DeriveCosines() {
    cosMinKneeTracking = std::cos(minKneeAngleForKneeTrackingDeg * kDegreesToRadians);
    cosExtendedLow = std::cos((kneeFullyExtendedAngleThresholdDeg - kneeStateHysteresisDeg) * kDegreesToRadians);
    cosExtendedHigh = std::cos((kneeFullyExtendedAngleThresholdDeg + kneeStateHysteresisDeg) * kDegreesToRadians);
    cosFlexedHigh = std::cos((kneeFullyFlexedAngleThresholdDeg + kneeStateHysteresisDeg) * kDegreesToRadians);
    cosFlexedLow = std::cos((kneeFullyFlexedAngleThresholdDeg - kneeStateHysteresisDeg) * kDegreesToRadians);
}

void LegTracker::ReadParameters(const std::string& iniFile, bool verbose) {
    SetDefaults();
    // One upper bound shared by the three checked settings.
    const float cap = kMaxHistogramSettingRW;
    ReadFromINI(iniFile, kSection, "MaxHipOffsetRW", maxHipOffsetRW, verbose);
    // Sizes both histograms: no bins at all for r <= 0.
    ReadChecked(iniFile, "TrackingDistanceRW", trackingDistanceRW, verbose,
                [cap](float v) { return std::isfinite(v) && v > 0.0f && v <= cap; });
    ReadFromINI(iniFile, kSection, "MinKneeAngleForKneeTrackingDeg", minKneeAngleForKneeTrackingDeg, verbose);
    ReadFromINI(iniFile, kSection, "KneeValidationRadiusRW", kneeValidationRadiusRW, verbose);
    ReadFromINI(iniFile, kSection, "KneeValidationLineOffset", kneeValidationLineOffset, verbose);
    // The knee thresholds and the hysteresis read here feed DeriveCosines at the end; it must not
    // run before them.
    ReadFromINI(iniFile, kSection, "KneeFullyExtendedAngleThresholdDeg", kneeFullyExtendedAngleThresholdDeg, verbose);
    ReadFromINI(iniFile, kSection, "KneeFullyFlexedAngleThresholdDeg", kneeFullyFlexedAngleThresholdDeg, verbose);
    ReadFromINI(iniFile, kSection, "KneeStateHysteresisDeg", kneeStateHysteresisDeg, verbose);
    // Divides nothing (the foot bins step 32 mm whatever it says), so zero
    // and negative sizes stay; only sizes whose Q4 products leave 32 bits
    // are refused, on either side of zero.
    ReadChecked(iniFile, "FootTrackingBinSize", footTrackingBinSize, verbose,
                [cap](float v) { return std::isfinite(v) && std::fabs(v) <= cap; });
    ReadFromINI(iniFile, kSection, "FootTrackingHistogramMinAreaRW", footTrackingHistogramMinAreaRW, verbose);
    ReadFromINI(iniFile, kSection, "FootTrackingOffsetFromApproximateFoot", footTrackingOffsetFromApproximateFoot,
                verbose);
    // Divides: the knee bins number ceil(2r / b).
    ReadChecked(iniFile, "KneeTrackingBinSize", kneeTrackingBinSize, verbose,
                [cap](float v) { return std::isfinite(v) && v >= 1.0f && v <= cap; });
    ReadFromINI(iniFile, kSection, "KneeTrackingHistogramMinAreaRW", kneeTrackingHistogramMinAreaRW, verbose);
    ReadFromINI(iniFile, kSection, "KneeTrackingOffsetFromApproximateKnee", kneeTrackingOffsetFromApproximateKnee,
                verbose);
    ReadFromINI(iniFile, kSection, "MinReliableFitSegmentLengthFraction", minReliableFitSegmentLengthFraction,
                verbose);
    ReadFromINI(iniFile, kSection, "AllowLostLegs", allowLostLegs, verbose);
    ReadFromINI(iniFile, kSection, "MaxKneeSilhouetteDeviationRW", maxKneeSilhouetteDeviationRW, verbose);
    ReadFromINI(iniFile, kSection, "UseTrackedFoot", useTrackedFoot, verbose);
    ReadFromINI(iniFile, kSection, "UseTrackedKnee", useTrackedKnee, verbose);
    ReadFromINI(iniFile, kSection, "UseStrictOcclusionCheck", useStrictOcclusionCheck, verbose);
    ReadFromINI(iniFile, kSection, "UseSideConfidence", useSideConfidence, verbose);
    // Last, so the cosines reflect any angle the file changed.
    DeriveCosines();
}
