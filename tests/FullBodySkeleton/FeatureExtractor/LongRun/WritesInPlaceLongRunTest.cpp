// Writes in place beside each other (300 rounds of two writers at once) and
// beside loads (two minutes of calibration loads beside saves): every round
// leaves one writer's text whole, every load takes one save whole. Runs only
// with VELA_LONG_RUN=1 (see README.md).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../FeatureExtractorProbe.h"
#include "../LoadsBesideSaves.h"
#include "../PaintedLevel.h"
#include "WritesInPlaceAtOnce.h"
#include "XnAdapter/XnNodes.h"

namespace {

// Runs two soak tests only when VELA_LONG_RUN is exactly "1"; any other value, such as "true",
// skips them. Each test hands its work to a helper that returns figures: a non-empty skip text
// skips the test, a non-empty failure text stops it, and otherwise the figures are printed and
// their counts checked. The second test builds a depth node, painted levels, containers and shared
// data, lays the levels once, and gives the helper a factory that makes extractors over those same
// locals.
bool LongRunEnabled() {
    const char* enabled = std::getenv("VELA_LONG_RUN");
    return enabled != nullptr && std::string(enabled) == "1";
}

TEST(WritesInPlaceLongRun, ThreeHundredRoundsOfTwoWritesAtOnce) {
    if (!LongRunEnabled()) {
        GTEST_SKIP() << "set VELA_LONG_RUN=1 to run";
    }
    // The 300 asked for here must agree with the rounds check below, which confirms that every
    // round ran.
    const vela_test::WritesAtOnceFigures figures = vela_test::TwoWritesInPlaceAtOnce(300, [] {});
    if (!figures.skipped.empty()) {
        GTEST_SKIP() << figures.skipped;
    }
    // Checked before printing, so a failed setup stops the test before figures that were never
    // filled in are read.
    ASSERT_EQ("", figures.failed);
    std::printf("%s\n", figures.Describe().c_str());
    EXPECT_EQ(300, figures.rounds);
    EXPECT_EQ(0, figures.neither) << figures.Describe();
    EXPECT_EQ(0, figures.notTold) << figures.Describe();
}

TEST(WritesInPlaceLongRun, TwoMinutesOfCalibrationLoadsBesideSaves) {
    if (!LongRunEnabled()) {
        GTEST_SKIP() << "set VELA_LONG_RUN=1 to run";
    }
    skeleton_test::FeatureExtractorStatics statics;
    xn::DepthGenerator node;
    skeleton_test::PaintedLevels levels;
    MultiResDepthMapContainer containers;
    FeatureExtractorSharedData shared;
    levels.Lay(node, containers);
    // Static parameters are read once, before the factory makes any extractor; each extractor then
    // reads its own parameters.
    FeatureExtractor::ReadStaticParameters("", false, QQVGA);
    // The factory captures the locals by reference, so every extractor it makes shares these
    // containers and this shared data.
    const auto make = [&] {
        std::unique_ptr<FeatureExtractor> fe(
            new FeatureExtractor(nullptr, containers, nullptr, shared, 3, nullptr, "data", ""));
        fe->ReadParameters("", false);
        return fe;
    };
    // The 120.0 is the two minutes, and the 200 agrees with the least number of saves expected
    // below.
    const skeleton_test::LoadsBesideSavesFigures figures = skeleton_test::CalibrationLoadsBesideSaves(make, 120.0, 200);
    if (!figures.skipped.empty()) {
        GTEST_SKIP() << figures.skipped;
    }
    ASSERT_EQ("", figures.failed);
    std::printf("%s\n", figures.Describe().c_str());
    EXPECT_GE(figures.saves, 200) << figures.Describe();
    EXPECT_EQ(0, figures.mixed) << figures.Describe();
    EXPECT_EQ(0, figures.refused) << figures.Describe();
}

}  // namespace
