// Section "LegTracker": defaults, reads, the derived knee-state cosines, and
// the histogram settings that would divide by zero or leave 32 bits.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "TempDir.h"

namespace {

// Every key with its member, its default and a value other than it.
struct FloatKey {
    const char* key;
    // A pointer to member lets one loop both set and check each field, so adding a key needs only
    // a new table row.
    float LegTracker::*member;
    float byDefault;
    float other;
};
// Each "other" differs from its default, so a value that reads back as "other" proves the key was
// parsed rather than defaulted.
const FloatKey kFloatKeys[] = {
    {"MaxHipOffsetRW", &LegTracker::maxHipOffsetRW, 50.0f, 70.0f},
    {"TrackingDistanceRW", &LegTracker::trackingDistanceRW, 200.0f, 150.0f},
    {"MinKneeAngleForKneeTrackingDeg", &LegTracker::minKneeAngleForKneeTrackingDeg, 45.0f, 60.0f},
    {"KneeValidationRadiusRW", &LegTracker::kneeValidationRadiusRW, 200.0f, 180.0f},
    {"KneeValidationLineOffset", &LegTracker::kneeValidationLineOffset, -30.0f, -20.0f},
    {"KneeFullyExtendedAngleThresholdDeg", &LegTracker::kneeFullyExtendedAngleThresholdDeg, 30.0f, 20.0f},
    {"KneeFullyFlexedAngleThresholdDeg", &LegTracker::kneeFullyFlexedAngleThresholdDeg, 150.0f, 140.0f},
    {"KneeStateHysteresisDeg", &LegTracker::kneeStateHysteresisDeg, 5.0f, 10.0f},
    {"FootTrackingBinSize", &LegTracker::footTrackingBinSize, 30.0f, 20.0f},
    {"FootTrackingHistogramMinAreaRW", &LegTracker::footTrackingHistogramMinAreaRW, 5000.0f, 4000.0f},
    {"FootTrackingOffsetFromApproximateFoot", &LegTracker::footTrackingOffsetFromApproximateFoot, 150.0f, 100.0f},
    {"KneeTrackingBinSize", &LegTracker::kneeTrackingBinSize, 32.0f, 16.0f},
    {"KneeTrackingHistogramMinAreaRW", &LegTracker::kneeTrackingHistogramMinAreaRW, 2000.0f, 1000.0f},
    {"KneeTrackingOffsetFromApproximateKnee", &LegTracker::kneeTrackingOffsetFromApproximateKnee, 50.0f, 40.0f},
    {"MinReliableFitSegmentLengthFraction", &LegTracker::minReliableFitSegmentLengthFraction, 0.4f, 0.5f},
    {"MaxKneeSilhouetteDeviationRW", &LegTracker::maxKneeSilhouetteDeviationRW, 100.0f, 90.0f},
};
struct BoolKey {
    const char* key;
    bool LegTracker::*member;
};
// All true by default.
const BoolKey kBoolKeys[] = {
    {"AllowLostLegs", &LegTracker::allowLostLegs},
    {"UseTrackedFoot", &LegTracker::useTrackedFoot},
    {"UseTrackedKnee", &LegTracker::useTrackedKnee},
    {"UseStrictOcclusionCheck", &LegTracker::useStrictOcclusionCheck},
    {"UseSideConfidence", &LegTracker::useSideConfidence},
};

// The knee-state cosines of the thresholds and hysteresis (degrees).
void ExpectCosines(const LegTracker& tracker, float minKnee, float extended, float flexed, float hysteresis) {
    // Degrees to radians in float; EXPECT_EQ below needs a bit-exact match, so the tracker's
    // cosines must equal these float computations exactly.
    const float rad = 0.017453292f;
    EXPECT_EQ(std::cos(minKnee * rad), tracker.cosMinKneeTracking);
    // With the defaults, the extended band is 30 - 5 = 25 degrees low and 30 + 5 = 35 high.
    EXPECT_EQ(std::cos((extended - hysteresis) * rad), tracker.cosExtendedLow);
    EXPECT_EQ(std::cos((extended + hysteresis) * rad), tracker.cosExtendedHigh);
    // The flexed band swaps the signs: high is 150 + 5 = 155 and low is 150 - 5 = 145 by default.
    EXPECT_EQ(std::cos((flexed + hysteresis) * rad), tracker.cosFlexedHigh);
    EXPECT_EQ(std::cos((flexed - hysteresis) * rad), tracker.cosFlexedLow);
}

TEST(LegTrackerSettingsTest, DefaultsEveryKeyAndTheDerivedCosines) {
    // Sixteen float keys plus five bool keys make twenty-one; adding a table entry without
    // updating this count fails the build.
    static_assert(sizeof(kFloatKeys) / sizeof(kFloatKeys[0]) + sizeof(kBoolKeys) / sizeof(kBoolKeys[0]) == 21,
                  "the section has 21 keys");
    vela_test::TempDir dir;
    std::string text = "[LegTracker]\n";
    for (const FloatKey& k : kFloatKeys) {
        // std::to_string prints six decimals, for example "70.000000", which parse back to the
        // exact float.
        text += std::string(k.key) + "=" + std::to_string(k.other) + "\n";
    }
    for (const BoolKey& k : kBoolKeys) {
        // Zero is the opposite of every bool's default, so each read value is told apart from the
        // default.
        text += std::string(k.key) + "=0\n";
    }
    const std::string path = dir.File("FeatureExtraction.ini");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path) << text;

    LegTracker read;
    read.ReadParameters(path, false);
    // Defaults: set before every read, so a missing file gives them all.
    LegTracker missing;
    for (const FloatKey& k : kFloatKeys) {
        // Poisoning with -1 shows that ReadParameters itself writes the defaults; a constructor
        // default left untouched would not pass.
        missing.*k.member = -1.0f;
    }
    // Nothing is ever written to this path, so every key is absent.
    missing.ReadParameters(dir.File("missing.ini"), false);
    for (const FloatKey& k : kFloatKeys) {
        EXPECT_EQ(k.byDefault, missing.*k.member) << k.key;
        EXPECT_EQ(k.other, read.*k.member) << k.key;
    }
    for (const BoolKey& k : kBoolKeys) {
        EXPECT_TRUE(missing.*k.member) << k.key;
        EXPECT_FALSE(read.*k.member) << k.key;
    }
    // 45; 25 and 35; 155 and 145 by default.
    ExpectCosines(missing, 45.0f, 30.0f, 150.0f, 5.0f);
    // The read values give 60 degrees, an extended band of 10 and 30 (20 ± 10), and a flexed band
    // of 130 and 150 (140 ± 10).
    ExpectCosines(read, 60.0f, 20.0f, 140.0f, 10.0f);
    // A new tracker has the defaults too.
    ExpectCosines(LegTracker(), 45.0f, 30.0f, 150.0f, 5.0f);
}

TEST(LegTrackerSettingsTest, HistogramSettingsThatCannotBeUsedKeepTheirDefaults) {
    vela_test::TempDir dir;
    struct Case {
        const char* key;
        const char* value;
        float expected;
    };
    // KneeTrackingBinSize accepts 1 to 10000 inclusive and rejects fractions below 1, NaN and
    // infinity. TrackingDistanceRW must be positive and finite, and 1e9 is refused.
    // FootTrackingBinSize keeps zero and negatives but refuses NaN and magnitudes of 1e9.
    const Case cases[] = {
        {"KneeTrackingBinSize", "0", 32.0f},
        {"KneeTrackingBinSize", "-5", 32.0f},
        {"KneeTrackingBinSize", "0.5", 32.0f},
        {"KneeTrackingBinSize", "nan", 32.0f},
        {"KneeTrackingBinSize", "inf", 32.0f},
        {"KneeTrackingBinSize", "10001", 32.0f},
        {"KneeTrackingBinSize", "1", 1.0f},
        {"KneeTrackingBinSize", "10000", 10000.0f},
        {"TrackingDistanceRW", "0", 200.0f},
        {"TrackingDistanceRW", "-1", 200.0f},
        {"TrackingDistanceRW", "nan", 200.0f},
        {"TrackingDistanceRW", "1e9", 200.0f},
        {"TrackingDistanceRW", "0.25", 0.25f},
        // Divides nothing: zero and negative sizes are kept.
        {"FootTrackingBinSize", "0", 0.0f},
        {"FootTrackingBinSize", "-20", -20.0f},
        {"FootTrackingBinSize", "nan", 30.0f},
        {"FootTrackingBinSize", "1e9", 30.0f},
        {"FootTrackingBinSize", "-1e9", 30.0f},
        {"FootTrackingBinSize", "10000", 10000.0f},
    };
    // The counter gives each case its own file name.
    int n = 0;
    for (const Case& c : cases) {
        // SCOPED_TRACE tags each failure with the key and the raw text that caused it.
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        // INI texts are cached by path: one file per case.
        const std::string path = dir.File("Settings" + std::to_string(n++) + ".ini");
        std::ofstream(path) << "[LegTracker]\n" << c.key << "=" << c.value << "\n";
        // A fresh tracker per case means a rejected value must fall back to the built-in default,
        // not to a value left by an earlier case.
        LegTracker tracker;
        tracker.ReadParameters(path, false);
        const std::string key = c.key;
        // Any key other than the first two is read from footTrackingBinSize, so new keys in the
        // table also need a branch here.
        const float value = key == "KneeTrackingBinSize"  ? tracker.kneeTrackingBinSize
                            : key == "TrackingDistanceRW" ? tracker.trackingDistanceRW
                                                          : tracker.footTrackingBinSize;
        // An exact comparison is sound because 0.25 and the other expected values are exactly
        // representable in float.
        EXPECT_EQ(c.expected, value);
    }
}

}  // namespace
