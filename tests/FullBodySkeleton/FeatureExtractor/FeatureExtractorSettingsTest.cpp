// The feature extractor's settings of sections "FeatureExtractor" and "LBS":
// defaults, clamps, names, derived values, and the keys that outlive a
// re-read.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "FeatureExtractorProbe.h"
#include "TempDir.h"

namespace {

using skeleton_test::FeatureExtractorProbe;

class FeatureExtractorSettingsTest : public ::testing::Test {
protected:
    // The INI cache keeps the first text of each path: a path per text.
    std::string Ini(const std::string& text) {
        // The counter gives each call its own name, so the first call writes settings0.ini and the
        // second settings1.ini, even when both texts are equal.
        const std::string path = m_dir.File("settings" + std::to_string(m_files++) + ".ini");
        vela_test::WriteWholeFile(path, text);
        return path;
    }
    // A new extractor after the driver's reads of path at that skeleton
    // resolution.
    std::unique_ptr<FeatureExtractorProbe> Read(const std::string& path, Resolution skeleton = QQVGA) {
        // The static read comes before the extractor is built and the per-instance read after it.
        // The skeleton resolution passed here bounds the levels that are read: with QQVGA, a
        // HandFilterRes of VGA comes back as QQVGA in ValuesAsRead.
        FeatureExtractor::ReadStaticParameters(path, false, skeleton);
        // The same path goes to the constructor and to both reads, so all three see one file.
        std::unique_ptr<FeatureExtractorProbe> fe(
            new FeatureExtractorProbe(nullptr, m_containers, nullptr, m_shared, 1, nullptr, "data", path));
        fe->ReadParameters(path, false);
        return fe;
    }

    // Declared before the other members, so it is constructed before them and destroyed after
    // them.
    skeleton_test::FeatureExtractorStatics m_statics;
    vela_test::TempDir m_dir;
    int m_files = 0;
    MultiResDepthMapContainer m_containers;
    FeatureExtractorSharedData m_shared;
};

// Each case writes its text to a fresh file and reads it at the case's skeleton resolution. It
// then checks static settings through F:: and per-instance ones through the returned probe.
TEST_F(FeatureExtractorSettingsTest, ValuesAsRead) {
    typedef FeatureExtractor F;
    struct Case {
        const char* text;
        Resolution skeleton;
        std::function<void(const FeatureExtractorProbe&)> check;
    };
    const Case cases[] = {
        // Defaults.
        {"", QQVGA,
         [](const FeatureExtractorProbe& fe) {
             EXPECT_EQ(QQVGA, F::handFilterRes);
             EXPECT_EQ(QQQVGA, F::bodySegmentationRes);
             EXPECT_EQ(QQVGA, F::bodySegmentationUpscaledRes);
             EXPECT_EQ(QVGA, F::bodyPartDetectorRes);
             EXPECT_EQ(QQVGA, F::legTrackerRes);
             EXPECT_EQ(QQVGA, F::torsoSegmentationRes);
             EXPECT_TRUE(F::autoCalibrate);
             EXPECT_EQ(1, F::calibrationPoseFrameCountThreshold);
             EXPECT_EQ(5, F::psiPoseDetectorNoDetectionThreshold);
             EXPECT_EQ(10, F::calibrationEventNoDetectionThreshold);
             EXPECT_EQ(2, F::crossedLegsMethod);
             // The configured distance is kept squared: the default of 100 becomes 10000.
             EXPECT_EQ(100 * 100, HeadCandidate::sameCandidateDistanceThresholdRWSquared);
             EXPECT_EQ(1, fe.bodyPartDetectionRate);
             // The default hand-head distance of 160 is stored as its square, 25600.
             EXPECT_EQ(160.0f * 160.0f, fe.minLegalHandHeadDistanceRWSquared);
             EXPECT_EQ(ICPType::FREE_BEND, fe.icpTypeStep1);
             EXPECT_EQ(ICPType::FREE_TWIST, fe.icpTypeStep2);
             EXPECT_FLOAT_EQ(std::log(2.0f), fe.temporalJumpPenaltyFactorLog);
             EXPECT_FLOAT_EQ(std::log(2.0f), fe.legUncrossingScoreThresholdLog);
             EXPECT_TRUE(fe.useValidation);
             EXPECT_EQ(150, fe.framesToDecideIfHuman);
             EXPECT_EQ(0.0f, Calibration::s_overrideHeight);
         }},
        // Levels at most the skeleton's, the body-part detector's one finer.
        {"[FeatureExtractor]\nHandFilterRes=VGA\nBodyPartDetectorRes=QVGA\nLegTrackerRes=SXGA\n", QQVGA,
         [](const FeatureExtractorProbe&) {
             // With a QQVGA skeleton, VGA and SXGA are both finer than the skeleton and fall back
             // to QQVGA. QVGA for the body-part detector is one level finer, which is still
             // allowed.
             EXPECT_EQ(QQVGA, F::handFilterRes);
             EXPECT_EQ(QVGA, F::bodyPartDetectorRes);
             EXPECT_EQ(QQVGA, F::legTrackerRes);
         }},
        {"[FeatureExtractor]\nBodyPartDetectorRes=VGA\n", QQVGA,
         [](const FeatureExtractorProbe&) { EXPECT_EQ(QVGA, F::bodyPartDetectorRes); }},
        {"[FeatureExtractor]\nBodyPartDetectorRes=VGA\nHandFilterRes=QVGA\n", QVGA,
         [](const FeatureExtractorProbe&) {
             // With a QVGA skeleton, VGA is one level finer and stays. A QVGA hand filter equals
             // the skeleton's level and also stays.
             EXPECT_EQ(VGA, F::bodyPartDetectorRes);
             EXPECT_EQ(QVGA, F::handFilterRes);
         }},
        // Names in any case; a number is no name.
        {"[FeatureExtractor]\nHandFilterRes=qqqvga\nTorsoSegmentationRes=2\nIcpTypeStep1=twist_only\n"
         "IcpTypeStep2=3\n",
         QQVGA,
         [](const FeatureExtractorProbe& fe) {
             // Lower-case qqqvga and twist_only are accepted. The numbers 2 and 3 are not names,
             // so both keys keep their defaults, QQVGA and FREE_TWIST.
             EXPECT_EQ(QQQVGA, F::handFilterRes);
             EXPECT_EQ(QQVGA, F::torsoSegmentationRes);
             EXPECT_EQ(ICPType::TWIST_ONLY, fe.icpTypeStep1);
             EXPECT_EQ(ICPType::FREE_TWIST, fe.icpTypeStep2);
         }},
        // The logarithms of the factors; a factor of 0 or less has none that
        // scores can be compared with (minus infinity, NaN): the default 2
        // stays.
        {"[FeatureExtractor]\nTemporalJumpPenaltyFactor=0\nLegUncrossingScoreThreshold=1\n", QQVGA,
         [](const FeatureExtractorProbe& fe) {
             // The rejected factor leaves the raw value at 2 as well, not only its logarithm. A
             // threshold of 1 has logarithm 0.
             EXPECT_EQ(2.0f, fe.temporalJumpPenaltyFactor);
             EXPECT_EQ(std::log(2.0f), fe.temporalJumpPenaltyFactorLog);
             EXPECT_EQ(0.0f, fe.legUncrossingScoreThresholdLog);
         }},
        {"[FeatureExtractor]\nTemporalJumpPenaltyFactor=-1\nLegUncrossingScoreThreshold=1e-30\n", QQVGA,
         [](const FeatureExtractorProbe& fe) {
             // A factor of -1 is rejected like 0. 1e-30 is positive, so it is kept, and its
             // logarithm, about -69, is finite.
             EXPECT_EQ(std::log(2.0f), fe.temporalJumpPenaltyFactorLog);
             EXPECT_EQ(std::log(1e-30f), fe.legUncrossingScoreThresholdLog);
             EXPECT_TRUE(std::isfinite(fe.legUncrossingScoreThresholdLog));
         }},
        // A rate below 1 acts as 1.
        {"[FeatureExtractor]\nBodyPartDetectionRate=0\n", QQVGA,
         [](const FeatureExtractorProbe& fe) { EXPECT_EQ(1, fe.bodyPartDetectionRate); }},
        {"[FeatureExtractor]\nBodyPartDetectionRate=-4\n", QQVGA,
         [](const FeatureExtractorProbe& fe) { EXPECT_EQ(1, fe.bodyPartDetectionRate); }},
        {"[FeatureExtractor]\nBodyPartDetectionRate=3\nMinLegalHandHeadDistanceRW=100\n", QQVGA,
         [](const FeatureExtractorProbe& fe) {
             EXPECT_EQ(3, fe.bodyPartDetectionRate);
             // A rate of 3 is kept as read, and the distance 100 is stored squared as 10000.
             EXPECT_EQ(10000.0f, fe.minLegalHandHeadDistanceRWSquared);
         }},
        // Section "LBS".
        {"[LBS]\nUseValidation=0\nRunLBSEveryFrame=1\n", QQVGA,
         [](const FeatureExtractorProbe& fe) {
             // Keys of the LBS section reach both the instance fields and the statics.
             // PreferLBSOutput is absent, so it stays false.
             EXPECT_FALSE(fe.useValidation);
             EXPECT_TRUE(fe.IsStartingHuman());
             EXPECT_TRUE(F::m_runLBSEveryFrame);
             EXPECT_FALSE(F::m_preferLBSOutput);
         }},
    };
    // Each case declares its own FeatureExtractorStatics before the read. The extractor returned
    // by Read is a temporary, so it is destroyed at the end of the check statement, before these
    // statics go.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        skeleton_test::FeatureExtractorStatics statics;
        c.check(*Read(Ini(c.text), c.skeleton));
    }
}

// The first file sets keys in both sections. A re-read of an empty file then returns most of them
// to their defaults (true, QQVGA, 1, 150, FREE_TWIST) while five keep the values the first file
// gave.
TEST_F(FeatureExtractorSettingsTest, AReReadRestoresTheDefaultsOfRemovedKeysButNotOfTheFiveWithout) {
    const std::string set = Ini(
        "[FeatureExtractor]\nAutoCalibrate=0\nHandFilterRes=QQQVGA\nUseFixedLengthSkeleton=1\n"
        "UseSkeletonPostProcessing=0\nUseLinearPrediction=1\nUseTrackedCandidates=0\nBodyPartDetectionRate=5\n"
        "IcpTypeStep2=BEND_ONLY\n[LBS]\nRunLBSEveryFrame=1\nPreferLBSOutput=1\nFramesToDecideIfHuman=9\n");
    std::unique_ptr<FeatureExtractorProbe> fe = Read(set);
    // The printed settings after the first read must differ from those after the re-read, so the
    // re-read is seen to change something.
    const std::string changed = fe->PrintedSettings();
    const std::string empty = Ini("");
    // The same two reads as in Read, in the same order, applied to the existing extractor instead
    // of a new one.
    FeatureExtractor::ReadStaticParameters(empty, false, QQVGA);
    fe->ReadParameters(empty, false);
    EXPECT_NE(changed, fe->PrintedSettings());
    EXPECT_TRUE(FeatureExtractor::autoCalibrate);
    EXPECT_EQ(QQVGA, FeatureExtractor::handFilterRes);
    EXPECT_EQ(1, fe->bodyPartDetectionRate);
    EXPECT_EQ(150, fe->framesToDecideIfHuman);
    EXPECT_EQ(ICPType::FREE_TWIST, fe->icpTypeStep2);
    // Kept: the three output switches and the estimator's two.
    EXPECT_TRUE(FeatureExtractor::useFixedLengthSkeleton);
    EXPECT_FALSE(FeatureExtractor::useSkeletonPostProcessing);
    EXPECT_TRUE(FeatureExtractor::useLinearPrediction);
    EXPECT_TRUE(FeatureExtractor::m_runLBSEveryFrame);
    EXPECT_TRUE(FeatureExtractor::m_preferLBSOutput);
}

// The first extractor's read sets the static override to 1700. A later file with 1500 and one
// without the key both leave 1700, because no statics object is reset between the three reads.
TEST_F(FeatureExtractorSettingsTest, AnOverrideHeightOnceReadStaysForEveryLaterExtractor) {
    std::unique_ptr<FeatureExtractorProbe> first = Read(Ini("[FeatureExtractor]\nOverrideHeight=1700\n"));
    EXPECT_EQ(1700.0f, Calibration::s_overrideHeight);
    std::unique_ptr<FeatureExtractorProbe> second = Read(Ini("[FeatureExtractor]\nOverrideHeight=1500\n"));
    std::unique_ptr<FeatureExtractorProbe> third = Read(Ini(""));
    EXPECT_EQ(1700.0f, Calibration::s_overrideHeight);
}

// The body section is applied at the first read, after which m_firstParameterRead is false. A
// height written into the body afterwards (1234) survives a re-read of the same file. Once
// AutoBodyParameters=0 is read, the file's 1600 is applied again.
TEST_F(FeatureExtractorSettingsTest, TheBodyIsReadAtTheFirstReadOnlyUnlessItComesFromTheFile) {
    const std::string body = Ini("[BodyParameters]\nHeight=1500\n");
    std::unique_ptr<FeatureExtractorProbe> fe = Read(body);
    EXPECT_FALSE(fe->m_firstParameterRead);
    EXPECT_EQ(1500.0f, fe->GetBodyParameters().height);
    // A measured body survives a re-read.
    fe->GetBodyParameters().height = 1234.0f;
    fe->ReadParameters(body, false);
    EXPECT_EQ(1234.0f, fe->GetBodyParameters().height);
    // Unless the body comes from the file.
    const std::string fromFile = Ini("[FeatureExtractor]\nAutoBodyParameters=0\n[BodyParameters]\nHeight=1600\n");
    // ReadStaticParameters runs before ReadParameters, in the same order as in Read.
    FeatureExtractor::ReadStaticParameters(fromFile, false, QQVGA);
    fe->ReadParameters(fromFile, false);
    EXPECT_EQ(1600.0f, fe->GetBodyParameters().height);
}

}  // namespace
