/*
 * Tests BodyParameters, a set of ten body lengths in millimetres plus radii, head offsets and
 * rounded squares derived from them. SetFromHeight sets the lengths as fixed shares of the height.
 * SetFromCalibration, the weighted-average operators and ReadBodyParameters each set the lengths
 * in their own way, and the derived values are then computed from the new lengths rather than
 * carried over. Other tests cover the geometry helpers, both print formats, the bounds applied
 * when reading INI files, the torso grid cell cap, and the defaults and deep copies of a fresh
 * instance. TorsoModels.h supplies the torso models, and SettingsPrintouts.h supplies the key list
 * with its defaults and the matching value reader.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "SettingsPrintouts.h"
#include "TempDir.h"
#include "TorsoModels.h"

namespace {

// The ten lengths grouped so that a case can state or compare them in one go; SetFromCalibration
// copies them and the blends mix them.
struct Lengths {
    float height, shoulderWidth, hipWidth, torsoHeight, upperArm, lowerArm, headHeight, neck, upperLeg, lowerLeg;
};

Lengths LengthsOf(const BodyParameters& b) {
    return {b.height,         b.shoulderWidth,  b.hipWidth,   b.torsoHeight, b.upperArmLength,
            b.lowerArmLength, b.headHeight,     b.neckHeight, b.upperLegLength, b.lowerLegLength};
}

// EXPECT_FLOAT_EQ allows a few ULPs of difference, so products such as 0.1835f * h need not match
// bit for bit.
void ExpectLengths(const Lengths& e, const BodyParameters& b) {
    const Lengths a = LengthsOf(b);
    EXPECT_FLOAT_EQ(e.height, a.height);
    EXPECT_FLOAT_EQ(e.shoulderWidth, a.shoulderWidth);
    EXPECT_FLOAT_EQ(e.hipWidth, a.hipWidth);
    EXPECT_FLOAT_EQ(e.torsoHeight, a.torsoHeight);
    EXPECT_FLOAT_EQ(e.upperArm, a.upperArm);
    EXPECT_FLOAT_EQ(e.lowerArm, a.lowerArm);
    EXPECT_FLOAT_EQ(e.headHeight, a.headHeight);
    EXPECT_FLOAT_EQ(e.neck, a.neck);
    EXPECT_FLOAT_EQ(e.upperLeg, a.upperLeg);
    EXPECT_FLOAT_EQ(e.lowerLeg, a.lowerLeg);
}

TEST(BodyParameters, SetFromHeight) {
    struct Case {
        float h;
        float headHeight;
        float upperLegRadius, lowerLegRadius;
        int halfHeadHeightSquaredFP;
    };
    // The head ratio: 0.17 up to 1000 mm, 0.125 from 1800, linear between.
    const Case cases[] = {
        {900, 153, 50, 50, 5852},        // 76.5^2 = 5852.25; legs 234 and 225
        {1000, 170, 50, 50, 7225},       // legs 260 and 250
        {1400, 206.5f, 66, 57.5f, 10661},  // ratio 0.1475; 103.25^2 = 10660.56; legs 364 and 350
        {1800, 225, 92, 72.5f, 12656},   // 112.5^2 = 12656.25; legs 468 and 450
        {2000, 250, 100, 80, 15625},     // legs 520 (beyond 500) and exactly 500
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        BodyParameters b;
        // Set before the call to show that SetFromHeight leaves them as they were.
        b.defaultTorsoWidth = 401;
        b.narrowLinesShoulderWidthFactor = 0.6f;
        b.SetFromHeight(c.h);
        ExpectLengths({c.h, 0.1835f * c.h, 0.12f * c.h, 0.26f * c.h, 0.17f * c.h, 0.17f * c.h, c.headHeight,
                       0.06f * c.h, 0.26f * c.h, 0.25f * c.h},
                      b);
        // The head radii and surface offset are 0.2, 0.8 and 0.4 of the head height.
        EXPECT_FLOAT_EQ(0.2f * c.headHeight, b.minHeadRadius);
        EXPECT_FLOAT_EQ(0.8f * c.headHeight, b.maxHeadRadius);
        EXPECT_FLOAT_EQ(0.4f * c.headHeight, b.headSurfaceOffset);
        EXPECT_EQ(50.0f, b.upperArmRadius);
        EXPECT_EQ(50.0f, b.lowerArmRadius);
        EXPECT_FLOAT_EQ(c.upperLegRadius, b.upperLegRadius);
        EXPECT_FLOAT_EQ(c.lowerLegRadius, b.lowerLegRadius);
        EXPECT_EQ(c.halfHeadHeightSquaredFP, b.halfHeadHeightSquaredFP);
        EXPECT_FLOAT_EQ(c.headHeight * c.headHeight / 4, b.halfHeadHeightSquared);
        // The FP fields are squares rounded half up to int: 76.5^2 = 5852.25 becomes 5852.
        EXPECT_EQ(static_cast<int>(std::floor(b.lowerLegLength * b.lowerLegLength + 0.5f)), b.lowerLegLengthSquaredFP);
        // The arm radii stay at 50 at every height tested, so both arm slots hold 2500.
        EXPECT_EQ(2500, b.limbRadiusSquaredFP[0]);
        EXPECT_EQ(2500, b.limbRadiusSquaredFP[1]);
        EXPECT_FLOAT_EQ(c.upperLegRadius * c.upperLegRadius, b.limbRadiusSquared[2]);
        EXPECT_FLOAT_EQ(c.lowerLegRadius * c.lowerLegRadius, b.limbRadiusSquared[3]);
        // Never derived.
        EXPECT_EQ(401.0f, b.defaultTorsoWidth);
        EXPECT_EQ(0.6f, b.narrowLinesShoulderWidthFactor);
    }
    // A plain instance at 1800: 0.1835 * 1800 = 330.3, and the head radii 45 and 180 are 0.2 and
    // 0.8 of 225.
    BodyParameters b;
    b.SetFromHeight(1800);
    EXPECT_FLOAT_EQ(330.3f, b.shoulderWidth);
    EXPECT_FLOAT_EQ(45, b.minHeadRadius);
    EXPECT_FLOAT_EQ(180, b.maxHeadRadius);
    EXPECT_FLOAT_EQ(90, b.headSurfaceOffset);
    EXPECT_FLOAT_EQ(468, b.upperLegLength);
    EXPECT_FLOAT_EQ(450, b.lowerLegLength);
}

// Leg lengths of exactly 300 and 500 interpolate.
TEST(BodyParameters, LegRadii) {
    struct Case {
        float upper, lower;
        float upperRadius, lowerRadius;
    };
    const Case cases[] = {{299, 299, 50, 50}, {300, 300, 50, 50}, {400, 400, 75, 65},
                          {500, 500, 100, 80}, {501, 501, 100, 80}};
    for (const Case& c : cases) {
        BodyParameters source;
        source.SetFromHeight(1700);
        source.upperLegLength = c.upper;
        source.lowerLegLength = c.lower;
        // A fresh target, so the radii come only from SetFromCalibration, derived from the copied
        // leg lengths: 400 gives 50 + 50 * 100 / 200 = 75 and 50 + 30 * 100 / 200 = 65, while 299
        // and 501 land on the clamp ends.
        BodyParameters b;
        b.SetFromCalibration(source);
        EXPECT_EQ(c.upperRadius, b.upperLegRadius) << c.upper;
        EXPECT_EQ(c.lowerRadius, b.lowerLegRadius) << c.lower;
    }
}

TEST(BodyParameters, SetFromCalibration) {
    BodyParameters target;
    target.SetFromHeight(1500);
    target.heightSpread = 7;
    target.shoulderWidthSpread = 8;
    target.calibrationMargin = 9;
    target.upperLegSurfaceOffset = 11;
    target.defaultTorsoBackRadius = 12;
    target.narrowLinesShoulderWidthFactor = 0.5f;
    // The tapered model has 20 slices; the checks below show it survives both calls.
    target.torsoModel = body_model_test::TaperedModel();
    target.calibrationInfo.calibrationFrame = 44;

    // A source without a height changes nothing, torso model included.
    BodyParameters none;
    none.SetFromHeight(1900);
    none.height = 0;
    // The snapshot lets lengths and a derived radius be compared after the call.
    const BodyParameters before = target;
    target.SetFromCalibration(none);
    ExpectLengths(LengthsOf(before), target);
    EXPECT_EQ(before.minHeadRadius, target.minHeadRadius);
    EXPECT_EQ(20, target.torsoModel.sliceCount);
    EXPECT_EQ(before.torsoModel.halfWidth[19], target.torsoModel.halfWidth[19]);

    BodyParameters source;
    source.SetFromHeight(1900);
    // The overrides show what is copied: headHeight 240 arrives, minHeadRadius 1 and
    // upperArmRadius 77 are replaced by derived values, and the two 99s are ignored.
    source.headHeight = 240;
    source.minHeadRadius = 1;
    source.upperArmRadius = 77;
    source.heightSpread = 99;
    source.defaultTorsoBackRadius = 99;
    target.SetFromCalibration(source);
    ExpectLengths(LengthsOf(source), target);
    // Derived again from the lengths, not copied.
    EXPECT_FLOAT_EQ(48, target.minHeadRadius);
    EXPECT_EQ(50.0f, target.upperArmRadius);
    // (240 / 2)^2 = 14400, just as minHeadRadius 48 is 0.2 * 240.
    EXPECT_EQ(14400, target.halfHeadHeightSquaredFP);
    // The rest stays.
    EXPECT_EQ(7.0f, target.heightSpread);
    EXPECT_EQ(8.0f, target.shoulderWidthSpread);
    EXPECT_EQ(9.0f, target.calibrationMargin);
    EXPECT_EQ(11.0f, target.upperLegSurfaceOffset);
    EXPECT_EQ(12.0f, target.defaultTorsoBackRadius);
    EXPECT_EQ(0.5f, target.narrowLinesShoulderWidthFactor);
    EXPECT_EQ(20, target.torsoModel.sliceCount);
    EXPECT_EQ(44, target.calibrationInfo.calibrationFrame);
}

TEST(BodyParameters, WeightedAverages) {
    BodyParameters a;
    a.SetFromHeight(1600);
    a.defaultTorsoWidth = 400;
    a.heightSpread = 5;
    BodyParameters b;
    b.SetFromHeight(2000);
    // Only the lengths are mixed, and derived fields are computed again from the mix. The mean
    // upper leg is 0.25 * 416 + 0.75 * 520 = 494, inside [300, 500], so the unclamped radius
    // formula below holds.
    const BodyParameters mean = a * 0.25f + b * 0.75f;
    const Lengths la = LengthsOf(a);
    const Lengths lb = LengthsOf(b);
    ExpectLengths({0.25f * la.height + 0.75f * lb.height, 0.25f * la.shoulderWidth + 0.75f * lb.shoulderWidth,
                   0.25f * la.hipWidth + 0.75f * lb.hipWidth, 0.25f * la.torsoHeight + 0.75f * lb.torsoHeight,
                   0.25f * la.upperArm + 0.75f * lb.upperArm, 0.25f * la.lowerArm + 0.75f * lb.lowerArm,
                   0.25f * la.headHeight + 0.75f * lb.headHeight, 0.25f * la.neck + 0.75f * lb.neck,
                   0.25f * la.upperLeg + 0.75f * lb.upperLeg, 0.25f * la.lowerLeg + 0.75f * lb.lowerLeg},
                  mean);
    EXPECT_FLOAT_EQ(0.4f * mean.headHeight, mean.headSurfaceOffset);
    EXPECT_FLOAT_EQ(50 + 50 * (mean.upperLegLength - 300) / 200, mean.upperLegRadius);
    EXPECT_EQ(static_cast<int>(std::floor(mean.halfHeadHeightSquared + 0.5f)), mean.halfHeadHeightSquaredFP);
    // Only the lengths and what they derive carry over.
    EXPECT_EQ(0.0f, mean.defaultTorsoWidth);
    EXPECT_EQ(0.0f, mean.heightSpread);
    EXPECT_FALSE(mean.torsoModel.valid);
    // Scaling by itself multiplies each length by the factor.
    const BodyParameters doubled = a * 2.0f;
    EXPECT_FLOAT_EQ(3200, doubled.height);
    EXPECT_FLOAT_EQ(2 * a.neckHeight, doubled.neckHeight);
}

TEST(BodyParameters, Geometry) {
    BodyParameters b;
    b.SetFromHeight(1800);
    // Hip width 999 shows that the hip offset ignores it: the offset is half the torso height, 500
    // / 2, straight down the y axis.
    b.hipWidth = 999;
    b.torsoHeight = 500;
    EXPECT_EQ(Vector3D<float>(0, -250, 0), b.GetTorsoFrameHipCenterOffset());
    // sqrt((225 / 2 + 108)^2 + (330.3 / 2)^2)
    EXPECT_FLOAT_EQ(std::sqrt(220.5f * 220.5f + 165.15f * 165.15f), b.GetHeadToShoulderDistance());
}

TEST(BodyParameters, PrintedLines) {
    BodyParameters b;
    b.SetFromHeight(1800);
    // A fractional arm length shows that both formats print the fraction, while whole values print
    // with no decimals.
    b.upperArmLength = 312.25f;
    std::ostringstream full;
    b.Print(full);
    EXPECT_EQ(
        "Body Parameters:\n"
        "height = 1800\n"
        "torso: shoulderWidth = 330.3, hipWidth = 216, torsoHeight = 468\n"
        "head: height = 225, min rad = 45, max rad = 180, surface offset = 90\n"
        "neck: height = 108\n"
        "arm lengths: upper = 312.25, lower = 306\n"
        "arm radii: upper = 50, lower = 50\n"
        "leg lengths: upper = 468, lower = 450\n"
        "leg radii: upper = 92, lower = 72.5\n",
        full.str());
    std::ostringstream simple;
    b.PrintSimple(simple);
    // PrintSimple names the lower arm ForeArm and leaves out the neck, head radii and limb radii.
    EXPECT_EQ(
        "Height: 1800\nShoulderWidth: 330.3\nHipWidth: 216\nTorsoHeight: 468\nHeadHeight: 225\n"
        "UpperArm: 312.25\nForeArm: 306\nUpperLeg: 468\nLowerLeg: 450\n",
        simple.str());
}

TEST(BodyParameters, ReadBodyParameters) {
    vela_test::TempDir dir;
    // kBodyKeys pairs each key name with its default, in the order BodyParameterValues returns the
    // values.
    std::vector<float> defaults;
    for (const auto& key : body_model_test::kBodyKeys) {
        defaults.push_back(key.second);
    }
    // Without the section: the defaults, and squares from them.
    const std::string other = dir.File("other.ini");
    vela_test::WriteWholeFile(other, "[Other]\nHeight=1234\n");
    BodyParameters b;
    // Set first to show that reading body parameters leaves the spreads and the margin untouched.
    b.heightSpread = 3;
    b.calibrationMargin = 4;
    b.shoulderWidthSpread = 5;
    b.ReadBodyParameters(other, "BodyParameters", false);
    EXPECT_EQ(defaults, body_model_test::BodyParameterValues(b));
    // Squares follow from the defaults: 15625 is 125^2 and 230400 is 480^2.
    EXPECT_EQ(15625, b.halfHeadHeightSquaredFP);
    EXPECT_EQ(230400, b.lowerLegLengthSquaredFP);
    // The limb radii 50, 50, 100 and 80, squared.
    const int radiiSquared[4] = {2500, 2500, 10000, 6400};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(radiiSquared[i], b.limbRadiusSquaredFP[i]);
    }
    EXPECT_EQ(3.0f, b.heightSpread);
    EXPECT_EQ(4.0f, b.calibrationMargin);
    EXPECT_EQ(5.0f, b.shoulderWidthSpread);

    // Every key changed, in a section the caller names; nothing derived.
    std::string text = "[Mine]\n";
    std::vector<float> changed;
    for (const auto& key : body_model_test::kBodyKeys) {
        // The narrow-line factor is a share of the shoulder width, at most 2.
        const float change = std::string(key.first) == "NarrowLinesShoulderWidthFactor" ? 0.25f : 11.5f;
        changed.push_back(key.second + change);
        text += std::string(key.first) + "=" + std::to_string(key.second + change) + "\n";
    }
    const std::string full = dir.File("full.ini");
    vela_test::WriteWholeFile(full, text);
    b.ReadBodyParameters(full, "Mine", false);
    EXPECT_EQ(changed, body_model_test::BodyParameterValues(b));
    // The squares follow the read values: a head height 11.5 above its default halves to 130.75,
    // and an upper leg radius 11.5 above its default is 111.5.
    EXPECT_EQ(static_cast<int>(std::floor(130.75f * 130.75f + 0.5f)), b.halfHeadHeightSquaredFP);
    EXPECT_EQ(static_cast<int>(std::floor(111.5f * 111.5f + 0.5f)), b.limbRadiusSquaredFP[2]);
    // A second read of another section starts from the defaults again.
    b.ReadBodyParameters(other, "BodyParameters", false);
    EXPECT_EQ(defaults, body_model_test::BodyParameterValues(b));
}

// The lengths SetFromCalibration copies become divisors further on: below
// 1 mm, or not a number, each keeps its default. 1 mm is taken, and so is
// any value of the other keys.
TEST(BodyParameters, LengthsBelowOneMillimetreKeepTheirDefaults) {
    // 10 keys times 6 values makes 60 files, each holding one key; each rejected value affects
    // only its own key.
    const char* lengths[] = {"Height",         "ShoulderWidth",  "HipWidth",   "TorsoHeight", "UpperArmLength",
                             "LowerArmLength", "HeadHeight",     "NeckHeight", "UpperLegLength", "LowerLegLength"};
    vela_test::TempDir dir;
    int file = 0;
    for (const char* key : lengths) {
        for (const char* value : {"0", "0.4", "0.9", "-5", "nan", "1"}) {
            SCOPED_TRACE(std::string(key) + "=" + value);
            const std::string path = dir.File("l" + std::to_string(file++) + ".ini");
            vela_test::WriteWholeFile(path, std::string("[BodyParameters]\n") + key + "=" + value + "\n");
            BodyParameters b;
            b.ReadBodyParameters(path, "BodyParameters", false);
            std::vector<float> expected;
            for (const auto& entry : body_model_test::kBodyKeys) {
                // Only the value 1 replaces a default; every other key in that file keeps its
                // default.
                const bool taken = std::string(entry.first) == key && std::string(value) == "1";
                expected.push_back(taken ? 1.0f : entry.second);
            }
            EXPECT_EQ(expected, body_model_test::BodyParameterValues(b));
        }
    }
    const std::string path = dir.File("radii.ini");
    // Radii and offsets have no lower bound: 0, 0.2 and -3 are taken as written.
    vela_test::WriteWholeFile(path, "[BodyParameters]\nMinHeadRadius=0\nUpperArmRadius=0.2\nUpperLegSurfaceOffset=-3\n");
    BodyParameters b;
    b.ReadBodyParameters(path, "BodyParameters", false);
    EXPECT_EQ(0.0f, b.minHeadRadius);
    EXPECT_EQ(0.2f, b.upperArmRadius);
    EXPECT_EQ(-3.0f, b.upperLegSurfaceOffset);
}

TEST(BodyParameters, TheFieldCellCap) {
    struct Case {
        const char* text;  // nullptr: no key
        Vector3D<int> cap;
    };
    // Each axis defaults to 150 and takes values from 1 to 1000. The cell count is checked as a
    // whole: 200 x 100 x 50 = 1,000,000 passes, while 1000 x 1000 x 5 = 5,000,000 resets all three
    // axes.
    const Case cases[] = {
        {nullptr, {150, 150, 150}},
        {"200 100 50", {200, 100, 50}},
        {"1 1000 1", {1, 1000, 1}},
        {"0 100 50", {150, 100, 50}},        // below 1: the default on that axis
        {"-7 100 -1", {150, 100, 150}},      //
        {"1001 2 3", {150, 2, 3}},           // beyond the largest streamable axis
        {"1000 1000 5", {150, 150, 150}},    // more cells than a stream may hold
        {"10 20", {10, 20, 150}},            // a missing component keeps its default
        {"abc", {150, 150, 150}},            // no number reads 0
    };
    vela_test::TempDir dir;
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "none");
        const std::string path = dir.File("cap" + std::to_string(file++) + ".ini");
        vela_test::WriteWholeFile(path, c.text != nullptr
                                            ? std::string("[TorsoModel]\nMaxImplicitSurfaceGridCellCount=") + c.text + "\n"
                                            : std::string("[Other]\n"));
        BodyParameters b;
        // The cap is read by ReadAlgorithmParameters from the [TorsoModel] section, not by
        // ReadBodyParameters.
        b.ReadAlgorithmParameters(path, false);
        EXPECT_EQ(c.cap, b.torsoModel.maxImplicitSurfaceGridCellCount);
    }
}

TEST(BodyParameters, ConstructionAndCopies) {
    BodyParameters b;
    // A default instance has zero lengths, spreads and squares, no valid torso model, and
    // calibration info with no calibration and frame -1.
    EXPECT_EQ(0.0f, b.height);
    EXPECT_EQ(0.0f, b.heightSpread);
    EXPECT_EQ(0, b.halfHeadHeightSquaredFP);
    EXPECT_FALSE(b.torsoModel.valid);
    const CalibrationInfo& info = b.calibrationInfo;
    EXPECT_FALSE(info.calibrated);
    EXPECT_EQ(-1, info.calibrationFrame);
    EXPECT_EQ(0, static_cast<int64_t>(info.calibrationTime));
    EXPECT_EQ(INVALID, info.calibrationContext.resolution);
    EXPECT_EQ(1.0f, info.calibrationContext.quadruples[0][3]);
    EXPECT_EQ(1.0f, info.calibrationContext.quadruples[2][1]);
    EXPECT_EQ(0.0f, info.calibrationContext.quadruples[1][3]);
    EXPECT_EQ(Box2D<int>().min, info.calibrationContext.box.min);
    EXPECT_EQ(0, info.status);

    b.SetFromHeight(1700);
    b.torsoModel = body_model_test::UniformModel();
    b.calibrationInfo.calibrationContext.points.emplace_back(3, 4);
    // The copy is deep: changing its points and torso half widths leaves the original's (3, 4) and
    // 160 in place.
    BodyParameters copy(b);
    copy.calibrationInfo.calibrationContext.points[0] = Vector2D<int>(9, 9);
    copy.torsoModel.halfWidth[0] = 1;
    EXPECT_EQ(Vector2D<int>(3, 4), b.calibrationInfo.calibrationContext.points[0]);
    EXPECT_EQ(160.0f, b.torsoModel.halfWidth[0]);
    EXPECT_EQ(b.height, copy.height);
    b.calibrationInfo.status = 96;
    // Reset clears the status and the context points.
    b.calibrationInfo.Reset();
    EXPECT_EQ(0, b.calibrationInfo.status);
    EXPECT_TRUE(b.calibrationInfo.calibrationContext.points.empty());
}

}  // namespace
