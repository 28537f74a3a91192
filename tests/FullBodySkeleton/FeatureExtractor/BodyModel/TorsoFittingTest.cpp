/*
 * Exercises the torso fitting's settings reader and its starting state. Each settings test writes
 * an INI file into a temporary directory, reads it through `ReadParameters` or
 * `TorsoFittingSettings::Read`, and compares either the printed settings string or single fields.
 * Refused values are detected through a capturing log writer, which must be registered and given a
 * warning threshold before reading. The remaining tests check the default records, a freshly
 * constructed fitting, and the choice of sample spacing by depth.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <sstream>
#include <string>

#include "../../../OSLayer/XnLogTestWriter.h"
#include "OSLayer/XnLog.h"
#include "SettingsPrintouts.h"
#include "TempDir.h"

namespace {

// Printed default settings: 16 iterations, an angle threshold of 0.5 and a displacement threshold
// of 1. After the bar come the derived values, 1 squared = 1 and cos(0.5°) ≈ 0.999962.
const char kDefaults[] =
    "200 1 2 110001 1 010011 0 16 0.5 1 100 0 0.3 00110 100 1 100 1011 10 10 0101 | 1 0.999962";

// Reading a missing file, then one that changes every key, then the missing file again, shows that
// each read starts from the defaults rather than keeping the previous file's values.
TEST(TorsoFitting, SettingsFromAFixtureChangingEveryKey) {
    const BodyParameters body;
    TorsoFitting fitting(body);
    vela_test::TempDir dir;
    fitting.ReadParameters(dir.File("missing.ini"), false);
    EXPECT_EQ(kDefaults, body_model_test::PrintedTorsoFitting(fitting.Settings()));

    const std::string path = dir.File("TorsoFitting.ini");
    vela_test::WriteWholeFile(path,
                              "[TorsoFitting]\n"
                              "NumRandomSamples=17\nUseTorsoMaskForFitting=0\nDepthMapSampleDownscale=3\n"
                              "RemoveNarrowPixelsFromMask=0\nRemoveHeadFromMask=0\nAddHeadToMask=1\n"
                              "RemoveShouldersFromMask=1\nRemoveStomachFromMask=1\nRemoveLegsFromMask=0\n"
                              "DepthMapSampleDownscale2=4\nRemoveNarrowPixelsFromMask2=1\nRemoveHeadFromMask2=0\n"
                              "AddHeadToMask2=1\nRemoveShouldersFromMask2=1\nRemoveStomachFromMask2=0\n"
                              "RemoveLegsFromMask2=0\nUseRandomSampling=1\nMaxICPIterations=9\n"
                              "ICPStopAngleThresholdDeg=2\nICPStopDisplacementThreshold=2.5\n"
                              "OutlierOutsideDistanceThreshold=120\nOutlierInsideDistanceThreshold=40\n"
                              "PointCorrespondenceMinWeight=0.6\nUsePointCorrespondenceWeights=1\n"
                              "AddPointCorrespondenceFromCloserModelPoints=1\n"
                              "AddPointCorrespondenceFromModelPointsOutsideSilhouette=0\nUseElbowConstraints=0\n"
                              "ElbowConstraintFixedLength=1\nElbowConstraintWeight=55.5\nUseHeadConstraint=0\n"
                              "HeadConstraintWeight=66.5\nUseDepthMapNormalsForPointsInside=0\n"
                              "ApproximateNormalValidationForPointsInside=1\nUseRayIntersectionForPointsInside=0\n"
                              "ApplyRayIntersectionThreshold=0\nTorsoModelPointSamplesNumVerticalDivisions=12\n"
                              "TorsoModelPointSamplesNumAngleDivisions=14\nConstrainTorsoToContainApproximateCOM=1\n"
                              "ConstrainRotationToYAxis1=0\nConstrainRotationToYAxis2=1\nConstrainRotationToBend=0\n");
    fitting.ReadParameters(path, false);
    std::ostringstream cosine;
    // The cosine is computed the same way here and streamed at default precision, so its text
    // matches the printed form exactly.
    cosine << std::cos(2.0f * 3.14159265f / 180.0f);
    // After the bar, 6.25 is the displacement threshold 2.5 squared, and the cosine is that of the
    // 2° angle threshold.
    EXPECT_EQ("17 0 3 001110 4 101100 1 9 2 2.5 120 40 0.6 11001 55.5 0 66.5 0100 12 14 1010 | 6.25 " + cosine.str(),
              body_model_test::PrintedTorsoFitting(fitting.Settings()));
    // Read again from a file without the section: the defaults again.
    fitting.ReadParameters(dir.File("missing.ini"), false);
    EXPECT_EQ(kDefaults, body_model_test::PrintedTorsoFitting(fitting.Settings()));
}

TEST(TorsoFitting, DerivedConvergenceValues) {
    struct Case {
        const char* angle;
        const char* displacement;
        float cosine;
        float squared;
    };
    // An angle of 0 gives cos 0 = 1 and a displacement of 0 gives 0. The 90° case compares against
    // the single-precision cosine, which is not exactly 0.
    const Case cases[] = {
        {"0.5", "1", std::cos(0.5f * 3.14159265f / 180.0f), 1.0f},
        {"0", "0", 1.0f, 0.0f},  // both switch convergence off
        {"90", "3", std::cos(90.0f * 3.14159265f / 180.0f), 9.0f},
    };
    vela_test::TempDir dir;
    int file = 0;
    for (const Case& c : cases) {
        const std::string path = dir.File("c" + std::to_string(file++) + ".ini");
        vela_test::WriteWholeFile(path, std::string("[TorsoFitting]\nICPStopAngleThresholdDeg=") + c.angle +
                                            "\nICPStopDisplacementThreshold=" + c.displacement + "\n");
        TorsoFittingSettings s;
        s.Read(path, false);
        // In single precision, bit for bit.
        EXPECT_EQ(c.cosine, s.icpStopCosineThreshold) << c.angle;
        EXPECT_EQ(c.squared, s.icpStopDisplacementThresholdSquared) << c.displacement;
    }
}

// The model's sample grid needs two levels and an angle, and holds no more
// samples than a torso model takes (a larger grid would leave the model
// without any).
TEST(TorsoFitting, PointSampleGridOutsideItsLimitsKeepsTheDefault) {
    struct Case {
        int levels, angles;
        int readLevels, readAngles;
    };
    // Each key is judged on its own. Levels below 2, angles below 1, counts above 1000 and INT_MAX
    // keep the default of 10. For example, {0, 30} reads as levels 10 and angles 30.
    const Case cases[] = {{1, 0, 10, 10},        {2, 1, 2, 1},           {-5, -5, 10, 10},
                          {0, 30, 10, 30},       {40, 0, 40, 10},        {1000, 1000, 1000, 1000},
                          {1001, 20, 10, 20},    {20, INT_MAX, 20, 10}};
    vela_test::TempDir dir;
    int file = 0;
    for (const Case& c : cases) {
        const std::string path = dir.File("g" + std::to_string(file++) + ".ini");
        vela_test::WriteWholeFile(path, "[TorsoFitting]\nTorsoModelPointSamplesNumVerticalDivisions=" +
                                            std::to_string(c.levels) + "\nTorsoModelPointSamplesNumAngleDivisions=" +
                                            std::to_string(c.angles) + "\n");
        TorsoFittingSettings s;
        s.Read(path, false);
        EXPECT_EQ(c.readLevels, s.torsoModelPointSamplesNumVerticalDivisions) << c.levels;
        EXPECT_EQ(c.readAngles, s.torsoModelPointSamplesNumAngleDivisions) << c.angles;
    }
}

// Values the fit cannot use keep the default, with a warning that names
// file, section and key: more passes than a frame affords, pairing limits
// and weights that the int conversions of the fit would overflow, a margin
// below 0 for the torso's field. Fewer than one pass (none), an inside
// limit below 0 (every inside sample dropped) and weights below 0 are
// taken.
TEST(TorsoFitting, ValuesTheFitCannotUseKeepTheDefault) {
    struct Case {
        const char* key;
        const char* value;
        float read;  // the value as read, or the default when refused
        bool refused;
    };
    // 50001 iterations is the first refused count (default 16). 2147483647 becomes 2147483648 as a
    // float, past int range, so it is refused. 2e9 stays within range and is taken. The default
    // outside limit is 100, the inside limit 0 and the elbow weight 100.
    const Case cases[] = {
        {"MaxICPIterations", "50000", 50000, false},
        {"MaxICPIterations", "0", 0, false},
        {"MaxICPIterations", "50001", 16, true},
        {"MaxICPIterations", "2147483647", 16, true},
        {"MaxICPIterations", "-1", -1, false},
        {"OutlierOutsideDistanceThreshold", "10000", 10000, false},
        {"OutlierOutsideDistanceThreshold", "2147483647", 100, true},
        {"OutlierOutsideDistanceThreshold", "1e30", 100, true},
        {"OutlierOutsideDistanceThreshold", "-1", 100, true},
        {"OutlierInsideDistanceThreshold", "1e30", 0, true},
        {"ElbowConstraintWeight", "1e30", 100, true},
        {"ElbowConstraintWeight", "250", 250, false},
        {"ElbowConstraintWeight", "-2147483904", 100, true},
        {"HeadConstraintWeight", "2147483647", 100, true},
        {"HeadConstraintWeight", "-5", -5, false},
        {"HeadConstraintWeight", "2e9", 2e9, false},
    };
    // The writer collects log entries so each case can count its warnings; warnings must be
    // enabled for refusals to reach it.
    vela_test::CapturingLogWriter writer;
    ASSERT_EQ(XN_STATUS_OK, writer.Register());
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    vela_test::TempDir dir;
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        const std::string path = dir.File("v" + std::to_string(file++) + ".ini");
        vela_test::WriteWholeFile(path, std::string("[TorsoFitting]\n") + c.key + "=" + c.value + "\n");
        // Cleared per case so the count reflects only this read.
        writer.Clear();
        TorsoFittingSettings s;
        s.Read(path, false);
        const std::string key = c.key;
        // Picks the field read from this case's key. The iteration count is an int, cast so every
        // case compares as a float.
        const float read = key == "MaxICPIterations"                  ? static_cast<float>(s.maxICPIterations)
                           : key == "OutlierOutsideDistanceThreshold" ? s.outlierOutsideDistanceThreshold
                           : key == "OutlierInsideDistanceThreshold"  ? s.outlierInsideDistanceThreshold
                           : key == "ElbowConstraintWeight"           ? s.elbowConstraintWeight
                                                                      : s.headConstraintWeight;
        EXPECT_EQ(c.read, read);
        // Exactly one warning for a refused value and none for an accepted one; asserted so the
        // index below is valid.
        ASSERT_EQ(c.refused ? 1u : 0u, writer.m_entries.size());
        if (c.refused) {
            // The message must begin with the path, section and key=value exactly as written in
            // the file.
            EXPECT_EQ(0u, writer.m_entries[0].strMessage.find(path + ": [TorsoFitting] " + key + "=" + c.value))
                << writer.m_entries[0].strMessage;
        }
    }
    // Log output is switched back off so the raised severity does not carry into later tests.
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
}

TEST(TorsoFitting, RecordsAndConstruction) {
    // Default records: a sample weight of 32 with a zero position and no flag, a correspondence
    // kind of 3, and a constraint with a zero target and zero distance.
    const TorsoFitting::DepthMapSampleFP sample;
    EXPECT_EQ(32, sample.weight);
    EXPECT_EQ(0, sample.column);
    EXPECT_EQ(0, sample.row);
    EXPECT_EQ(Vector3D<int>(), sample.point);
    EXPECT_FALSE(sample.flag);
    const TorsoFitting::PointCorrespondenceFP pair;
    EXPECT_EQ(Vector3D<int>(), pair.dataPoint);
    EXPECT_EQ(Vector3D<int>(), pair.modelPoint);
    EXPECT_EQ(3, pair.kind);
    const TorsoFitting::ConstraintFP constraint;
    EXPECT_EQ(Vector3D<int>(), constraint.target);
    EXPECT_EQ(0, constraint.maxDistance);

    BodyParameters body;
    body.SetFromHeight(1750);
    // The fitting refers to the caller's body object rather than a copy, as the address check
    // shows. It starts with an invalid resolution, empty sample sets and default settings without
    // reading any file.
    const TorsoFitting fitting(body);
    EXPECT_EQ(&body, &fitting.body);
    EXPECT_EQ(INVALID, fitting.workingResolution);
    EXPECT_EQ(0, fitting.bendSamples.Size());
    EXPECT_EQ(0, fitting.twistSamples.Size());
    EXPECT_EQ(0, fitting.thirdSamples.Size());
    EXPECT_TRUE(fitting.constraints.empty());
    EXPECT_EQ(Vector3D<float>(), fitting.headPosition);
    EXPECT_EQ(0, fitting.torsoMaskForFitting.Size());
    EXPECT_EQ(0.0f, fitting.solver.m_totalWeight);
    EXPECT_EQ(kDefaults, body_model_test::PrintedTorsoFitting(fitting.Settings()));
}

// The spacing of sampled pixels by depth: with base 2 it is 2 up to 3200 mm
// and 1 beyond; with base 1 it is 2 up to 1500 mm and 1 beyond.
TEST(TorsoFitting, ChooseDownscaleFactor) {
    struct Case {
        float depth;
        float base2, base1;
    };
    // Both boundaries are inclusive. With base 2, 3200 gives 2 and 3201 gives 1. With base 1, 1500
    // gives 2 and 1501 gives 1.
    const Case cases[] = {
        {1000, 2, 2}, {1500, 2, 2}, {1501, 2, 1}, {2199, 2, 1}, {2200, 2, 1},
        {3200, 2, 1}, {3201, 1, 1}, {4000, 1, 1},
    };
    for (const Case& c : cases) {
        for (int base : {2, 1}) {
            float a = 0;
            float b = 0;
            // The x and y of the position do not matter here; only depth is varied.
            TorsoFitting::ChooseDownscaleFactor(Vector3D<float>(100, -50, c.depth), base, a, b);
            const float expected = base == 2 ? c.base2 : c.base1;
            EXPECT_EQ(expected, a) << c.depth << " base " << base;
            // Both outputs are expected to receive the same factor.
            EXPECT_EQ(expected, b) << c.depth << " base " << base;
        }
    }
    // A base of 3 or more still gives at most 2.
    float a = 0;
    float b = 0;
    // At 1000 mm a base of 5 would allow more, but the factor is capped at 2.
    TorsoFitting::ChooseDownscaleFactor(Vector3D<float>(0, 0, 1000), 5, a, b);
    EXPECT_EQ(2.0f, a);
}

}  // namespace
