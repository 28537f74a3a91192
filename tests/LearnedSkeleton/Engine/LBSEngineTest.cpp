// The engine's constants, generator, random table, file names and the values
// it sets after loading.

#include <gtest/gtest.h>

#include "LbdFiles.h"

namespace {

using lbs_test::LbdFiles;
using vela_lbd::Field;

// The expected values follow fixed rules. `patch_side` is 2·radius+1 (2·30+1 = 61), `patch_area`
// is side² (61² = 3721, 31² = 961), `three_over_scale` is 3/scale, and the QQVGA ratios are the
// QVGA ones times 1.3 (0.1 → 0.13, 0.15 → 0.195).
TEST(LBSEngine, ConstantsOfTheWorkingResolution) {
    struct Case {
        Resolution resolution;
        int scale;
        float threeOverScale;
        int patchRadius, patchSide, patchArea, isQvga, width, height;
        float ratioLow, ratioHigh;
    };
    const Case cases[] = {
        {QVGA, 1, 3.0f, 30, 61, 3721, 1, 320, 240, 0.1f, 0.15f},
        {QQVGA, 2, 1.5f, 15, 31, 961, 0, 160, 120, 0.13f, 0.195f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToString(c.resolution));
        const auto e = LBSEngine::Create(nullptr, c.resolution);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->scale, c.scale);
        EXPECT_EQ(e->three_over_scale, c.threeOverScale);
        EXPECT_EQ(e->patch_radius, c.patchRadius);
        EXPECT_EQ(e->patch_side, c.patchSide);
        EXPECT_EQ(e->patch_area, c.patchArea);
        EXPECT_EQ(e->is_qvga, c.isQvga);
        EXPECT_EQ(e->image_width, c.width);
        EXPECT_EQ(e->image_height, c.height);
        EXPECT_EQ(e->pixel_count, c.width * c.height);
        EXPECT_EQ(e->confidence_threshold, 150);
        EXPECT_EQ(e->body_stat_min_count, 50);
        EXPECT_EQ(e->body_stat_ratio_low, c.ratioLow);
        EXPECT_EQ(e->body_stat_ratio_high, c.ratioHigh);
        EXPECT_EQ(e->depth_range, 1);
        // `sqrt_table` holds floor square roots. For example, 32768 maps to 181 because 181² =
        // 32761 ≤ 32768 < 182² = 33124.
        EXPECT_EQ(e->sqrt_table[0], 0);
        EXPECT_EQ(e->sqrt_table[1], 1);
        EXPECT_EQ(e->sqrt_table[3], 1);
        EXPECT_EQ(e->sqrt_table[4], 2);
        EXPECT_EQ(e->sqrt_table[32768], 181);
        // Every 97th index is checked against the floor rule r² ≤ i < (r+1)², rather than every
        // entry.
        for (int i = 0; i < LBSEngine::kSqrtTableSize; i += 97) {
            const int r = e->sqrt_table[i];
            ASSERT_TRUE(r * r <= i && (r + 1) * (r + 1) > i) << i;
        }
    }
}

TEST(LBSEngine, OnlyQvgaAndQqvgaEnginesAreMade) {
    // Every other resolution, including `INVALID`, gets a null engine; the stderr it writes is
    // captured and dropped.
    for (Resolution r : {QQQQVGA, QQQVGA, VGA, WXGA720c, SXGA, INVALID}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(LBSEngine::Create(nullptr, r), nullptr) << ToString(r);
        ::testing::internal::GetCapturedStderr();
    }
}

TEST(LBSEngine, ParameterAndIndexFileNames) {
    // The QVGA, QQVGA and QQQVGA names append 1, 2 and 3 plus ".lbd" to the base, while VGA
    // returns the base unchanged.
    EXPECT_EQ(LBSEngine::ParameterFilePath("data/p", QVGA), "data/p1.lbd");
    EXPECT_EQ(LBSEngine::ParameterFilePath("data/p", QQVGA), "data/p2.lbd");
    EXPECT_EQ(LBSEngine::ParameterFilePath("data/p", QQQVGA), "data/p3.lbd");
    EXPECT_EQ(LBSEngine::ParameterFilePath("data/p", VGA), "data/p");
    // Only a database named ".lbd" has a cached index (any other name could
    // be the index's own).
    const struct {
        const char* database;
        const char* index;
    } indexes[] = {{"db/base.lbd", "db/base.idx"}, {"x.lbd", "x.idx"}, {"db/base.idx", ""}, {"db/base.LBD", ""},
                   {".lbd", ""}, {"abc", ""}, {"ab", ""}, {"", ""}};
    // Only a lowercase ".lbd" suffix after a non-empty stem maps to ".idx". ".lbd" alone, ".LBD"
    // and names shorter than the suffix all give an empty index path.
    for (const auto& c : indexes) EXPECT_EQ(LBSEngine::IndexFilePath(c.database), c.index) << c.database;
}

// The generator written out: z and w each a 16-bit multiply-with-carry, the
// output z's low half shifted up plus w's low half.
TEST(LBSEngine, MultiplyWithCarryGenerator) {
    const auto e = LBSEngine::Create(nullptr, QQVGA);
    // These are the same seeds as in `RandomTableFromTheSeeds`, so a new engine's `NextRandom`
    // starts from them.
    uint64_t z = 362436069u, w = 521288629u;
    for (int i = 0; i < 1000; ++i) {
        z = (36969u * (z & 0xFFFFu) + (z >> 16)) & 0xFFFFFFFFu;
        w = (18000u * (w & 0xFFFFu) + (w >> 16)) & 0xFFFFFFFFu;
        const uint32_t expected = static_cast<uint32_t>(((z << 16) + (w & 0xFFFFu)) & 0xFFFFFFFFu);
        // The first 1000 outputs must match exactly; the loop stops at the first mismatch and
        // reports its step.
        ASSERT_EQ(e->NextRandom(), expected) << i;
    }
}

// Runs the generator from its seeds 2011 times, writing 1 where the 32-bit output is divisible by
// 5 and 0 otherwise.
std::vector<uint8_t> RandomTableFromTheSeeds() {
    uint64_t z = 362436069u, w = 521288629u;
    std::vector<uint8_t> table;
    for (int i = 0; i < 2011; ++i) {
        z = (36969u * (z & 0xFFFFu) + (z >> 16)) & 0xFFFFFFFFu;
        w = (18000u * (w & 0xFFFFu) + (w >> 16)) & 0xFFFFFFFFu;
        table.push_back(((z << 16) + (w & 0xFFFFu)) % (1ull << 32) % 5 == 0 ? 1 : 0);
    }
    return table;
}

TEST(LBSEngine, InitializeWithoutADatabase) {
    LbdFiles files;
    auto params = vela_lbd::MinimalParameters();
    // Every one of the 19 slots is set to parent 3 and length 99, so the checks below can tell
    // which slots `Initialize` overwrites.
    std::vector<int32_t> parents(19, 3), lengths(19, 99);
    vela_lbd::Put(params, Field::Array("parent_bone_length_c", vela_lbd::kInt32, parents));
    vela_lbd::Put(params, Field::Array("bone_length_to_parent_c", vela_lbd::kInt32, lengths));
    // `pca_vecN` is removed, so this load runs without that field.
    vela_lbd::Remove(params, "pca_vecN");
    const std::vector<uint8_t> table = RandomTableFromTheSeeds();
    for (Resolution r : {QVGA, QQVGA}) {
        SCOPED_TRACE(ToString(r));
        const std::string base = files.ParameterBase(params, r);
        // Two engines: each owns its table and fills it the same way.
        auto first = LBSEngine::Create(nullptr, r);
        auto second = LBSEngine::Create(nullptr, r);
        ASSERT_TRUE(first->Initialize(base.c_str(), nullptr, false)) << first->LastError();
        ASSERT_TRUE(second->Initialize(base.c_str(), nullptr, false)) << second->LastError();
        EXPECT_EQ(first->parameter_path, LBSEngine::ParameterFilePath(base, r));
        // Both engines get the table built from the seeds, so each fill starts again from the
        // seeds rather than continuing another engine's sequence.
        EXPECT_EQ(std::vector<uint8_t>(first->rand_array_for_dz, first->rand_array_for_dz + 2011), table);
        EXPECT_EQ(std::vector<uint8_t>(second->rand_array_for_dz, second->rand_array_for_dz + 2011), table);
        // The head's slot hangs from the neck with its own bone length.
        EXPECT_EQ(first->parent_bone_length_c[10], 11);
        // Slot 10 is overwritten to parent 11 and length 230, while neighbouring slots 9 and 11
        // keep the values written above.
        EXPECT_EQ(first->bone_length_to_parent_c[10], 230);
        EXPECT_EQ(first->parent_bone_length_c[9], 3);
        EXPECT_EQ(first->bone_length_to_parent_c[11], 99);
        // Derived values.
        EXPECT_EQ(first->parent_location_max_dist_inv, 65536 / 300);
        EXPECT_FLOAT_EQ(first->edge_dir_bin_size, 15.0f);
        // With `scale` this is 2.5 for QVGA and 5.0 for QQVGA.
        EXPECT_FLOAT_EQ(first->edge_count_bin_size, 2.5f * first->scale);
        EXPECT_TRUE(first->database_path.empty());
    }
}

TEST(LBSEngine, PathsThatDoNotFitAreRefused) {
    LbdFiles files;
    const std::string base = files.ParameterBase(vela_lbd::MinimalParameters());
    const std::string longPath(1019, 'p');  // 1019 + "1.lbd" leaves no room for the zero
    struct Case {
        const char* name;
        const char* parameters;
        const char* database;
        bool useDatabase;
    };
    const std::string longDatabase(1024, 'd');
    // Every case must make `Initialize` return false and leave a non-empty `LastError()`. This
    // includes a 2-byte database path and `use_database` set without a path.
    const Case cases[] = {
        {"parameter path too long", longPath.c_str(), nullptr, false},
        {"no parameter path", nullptr, nullptr, false},
        {"database path of 2 bytes", base.c_str(), "db", true},
        {"database path too long", base.c_str(), longDatabase.c_str(), true},
        {"database asked for without its path", base.c_str(), nullptr, true},
    };
    for (const Case& c : cases) {
        auto e = LBSEngine::Create(nullptr, QVGA);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(e->Initialize(c.parameters, c.database, c.useDatabase)) << c.name;
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(e->LastError().empty()) << c.name;
    }
    // The same base with no database loads, so each refusal above comes from the path given in
    // that case.
    auto fits = LBSEngine::Create(nullptr, QVGA);
    EXPECT_TRUE(fits->Initialize(base.c_str(), nullptr, false)) << fits->LastError();
}

}  // namespace
