// Centring rows by a mean, then projecting or scaling them by 1/256.

#include <gtest/gtest.h>

#include <vector>

#include "LearnedSkeleton/LBSMathUtils.h"

namespace lbs_matrix_test {

// Each row less the column means, projected on each projection row; no
// rows or no outputs write nothing.
TEST(LBSMatrix, RowsLessTheMeanProjectedOverTwoHundredFiftySix) {
    const std::vector<float> matrix = {256, 512, 0, 1, 2, 3};
    const std::vector<float> mean = {0, 256, -256};
    const std::vector<float> projection = {1, 0, 0, 1, 1, 1, -0.5f, 2, 0};
    const struct {
        const char* name;
        int rows, outputs;
        std::vector<float> expected;
    } cases[] = {
        // (256, 256, 256) and (1, -254, 259)
        {"two rows, three outputs", 2, 3, {1, 3, 1.5f, 1 / 256.0f, 6 / 256.0f, -508.5f / 256.0f}},
        {"one row, one output", 1, 1, {1}},
        {"no rows", 0, 3, {}},
        {"no outputs", 2, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<float> out(8, -7.0f);
        mat_sub_and_mult(matrix.data(), c.rows, 3, mean.data(), projection.data(), c.outputs, out.data());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], i < c.expected.size() ? c.expected[i] : -7.0f) << c.name << ", value " << i;
    }
}

// Each byte less its column's mean, over 256, the extremes of a byte
// included.
TEST(LBSMatrix, BytesLessTheMeanOverTwoHundredFiftySix) {
    const std::vector<uint8_t> bytes = {0, 255, 128, 64, 255, 0};
    const struct {
        const char* name;
        int rows, columns;
        std::vector<float> mean, expected;
    } cases[] = {
        {"three rows of two", 3, 2, {0, 255}, {0, 0, 0.5f, -191 / 256.0f, 255 / 256.0f, -255 / 256.0f}},
        {"two rows of three", 2, 3, {128, 0, 0.5f}, {-0.5f, 255 / 256.0f, 127.5f / 256.0f, -0.25f, 255 / 256.0f, -0.5f / 256.0f}},
        {"no rows", 0, 3, {1, 1, 1}, {}},
    };
    for (const auto& c : cases) {
        std::vector<float> out(7, -7.0f);
        mat_sub_and_scale(bytes.data(), c.rows, c.columns, c.mean.data(), out.data());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], i < c.expected.size() ? c.expected[i] : -7.0f) << c.name << ", value " << i;
    }
}

}  // namespace lbs_matrix_test
