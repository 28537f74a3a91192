// The committed fixture: the generator's command makes the same bytes again
// (on three workers; the fixture was made on two), and the engine loads it at
// both resolutions, builds the index beside the database on the first start
// and loads it on the second.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "LearnedSkeleton/LBSEngine.h"
#include "NACommon/NACommonData.h"
#include "SanitizerBuild.h"
#include "TempDir.h"

namespace {

const char* const kFixtureFiles[] = {"LBSParams1.lbd", "LBSParams2.lbd", "LBSDatabase.lbd", "LBSData.manifest"};

std::string Fixture(const std::string& name) { return std::string(VELA_LEARNED_FIXTURE) + "/" + name; }

TEST(LearnedDataFixture, RegeneratedByteForByte) {
    vela_test::TempDir dir;
    const std::string command = std::string(VELA_LEARNED_DATA_EXE) + " --fixture --workers 3 --no-index --out " +
                                dir.Path() + " > " + dir.File("log") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << vela_test::ReadWholeFile(dir.File("log"));
    for (const char* name : kFixtureFiles) {
        const std::string made = vela_test::ReadWholeFile(dir.File(name));
        ASSERT_FALSE(made.empty()) << name;
        EXPECT_TRUE(made == vela_test::ReadWholeFile(Fixture(name))) << name << " differs from the fixture";
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("LBSDatabase.idx")));
}

// Descriptor values that leave a byte before truncation are counted; above
// the allowed share the run fails and writes no database. (The fixture's
// frames have 8 such values of 2.8 million; under the sanitizers, which
// repeat the run that makes the fixture in the test above, its first 50
// scenes have 3.)
TEST(LearnedDataFixture, TooManyWrappedDescriptorValuesFailTheRun) {
    vela_test::TempDir dir;
    const std::string scenes = vela_test::kUnderSanitizer ? " --scenes 50" : "";
    const std::string command = std::string(VELA_LEARNED_DATA_EXE) + " --fixture" + scenes +
                                " --max-wrapped 0 --no-index --out " + dir.Path() + " > " + dir.File("log") +
                                " 2>&1";
    EXPECT_NE(std::system(command.c_str()), 0);
    const std::string wrapped = vela_test::kUnderSanitizer ? "3" : "8";
    EXPECT_NE(vela_test::ReadWholeFile(dir.File("log")).find("descriptor values outside 0 .. 255: " + wrapped + " of"),
              std::string::npos)
        << vela_test::ReadWholeFile(dir.File("log"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("LBSDatabase.lbd")));
}

TEST(LearnedDataFixture, LoadsAndIndexesAtBothResolutions) {
    vela_test::TempDir dir;
    for (const char* name : kFixtureFiles) std::filesystem::copy_file(Fixture(name), dir.File(name));
    const std::string base = dir.File("LBSParams");
    const std::string database = dir.File("LBSDatabase.lbd");
    for (Resolution r : {QQVGA, QVGA}) {
        SCOPED_TRACE(ToString(r));
        NACommonData hub;
        auto engine = LBSEngine::Create(&hub, r);
        ASSERT_TRUE(engine->Initialize(base.c_str(), database.c_str(), true)) << engine->LastError();
        EXPECT_EQ(engine->IndexBuiltThisRun(), r == QQVGA);
        EXPECT_TRUE(std::filesystem::exists(dir.File("LBSDatabase.idx")));
        EXPECT_EQ(engine->descriptor_length, 80);
        EXPECT_GT(engine->entry_count, 1000);
        // An entry's own descriptor finds it at distance 0.
        for (int e : {0, engine->entry_count / 2, engine->entry_count - 1}) {
            int index[5];
            float distance[5];
            ASSERT_TRUE(engine->SearchNeighbours(&engine->desc[80 * static_cast<size_t>(e)], 5, 256, index, distance));
            EXPECT_EQ(distance[0], 0.0f) << e;
        }
    }
}

}  // namespace
