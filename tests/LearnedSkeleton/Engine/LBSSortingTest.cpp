// The learned estimator's integer sorts and medians against the standard
// library's.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "LearnedSkeleton/LBSSorting.h"

namespace lbs_sorting_test {

// Key sets of every size class and order a sort meets: empty, one, two,
// random with many ties, the extremes of int32, in order, reversed, all
// equal, rising then falling.
std::vector<std::vector<int32_t>> KeySets(std::mt19937& random) {
    std::vector<std::vector<int32_t>> sets = {{}, {7}, {3, -3}, {5, 5}};
    for (int n : {3, 17, 1000}) {
        std::vector<int32_t> v(n);
        for (auto& k : v) k = static_cast<int32_t>(random() % 5);
        sets.push_back(v);
        for (auto& k : v) k = static_cast<int32_t>(random());
        sets.push_back(v);
    }
    std::vector<int32_t> v(1000);
    for (auto& k : v) k = random() % 2 ? INT_MIN : INT_MAX;
    sets.push_back(v);
    v.resize(5000);
    std::iota(v.begin(), v.end(), -2500);
    sets.push_back(v);
    std::reverse(v.begin(), v.end());
    sets.push_back(v);
    sets.push_back(std::vector<int32_t>(3000, 42));
    for (int i = 0; i < 5000; ++i) v[i] = std::min(i, 4999 - i);
    sets.push_back(v);
    return sets;
}

// Every sort gives the standard sort's keys, and each companion value ends
// beside the key it started with.
TEST(LBSSorting, SortsAgreeWithTheStandardSort) {
    using Sort = std::function<void(int32_t*, int32_t*, int)>;
    const struct {
        const char* name;
        Sort sort;
        bool companion;
    } sorts[] = {
        {"sort_int_array", [](int32_t* k, int32_t*, int n) { sort_int_array(k, n); }, false},
        {"sort_two_int_arrays", [](int32_t* k, int32_t* c, int n) { sort_two_int_arrays(k, c, n); }, true},
        {"quickSort2", [](int32_t* k, int32_t* c, int n) { quickSort2(k, c, 0, n - 1); }, true},
    };
    std::mt19937 random(11);
    for (const auto& keys : KeySets(random)) {
        std::vector<int32_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        for (const auto& s : sorts) {
            SCOPED_TRACE(std::string(s.name) + ", " + std::to_string(keys.size()) + " keys");
            std::vector<int32_t> k = keys, c(keys.size());
            std::iota(c.begin(), c.end(), 0);
            s.sort(k.data(), c.data(), static_cast<int>(k.size()));
            ASSERT_EQ(k, expected);
            if (!s.companion) continue;
            for (size_t i = 0; i < k.size(); ++i) ASSERT_EQ(keys[c[i]], k[i]) << i;
            std::sort(c.begin(), c.end());
            for (size_t i = 0; i < c.size(); ++i) ASSERT_EQ(c[i], static_cast<int32_t>(i));
        }
    }
}

// Both medians give the element at position (n - 1) / 2 of the sorted order
// and only reorder the values: random values over ranges from 2 (nearly all
// ties) to the whole 16 bits, and values in order, reversed and all equal.
TEST(LBSSorting, MediansAgreeWithNthElement) {
    std::mt19937 random(12);
    const struct {
        const char* name;
        int n;
        std::function<uint16_t(uint16_t*, int)> median;
    } medians[] = {
        {"fast_median_25", 25, [](uint16_t* v, int) { return fast_median_25(v); }},
        {"fast_median", 1, fast_median},
        {"fast_median", 2, fast_median},
        {"fast_median", 3, fast_median},
        {"fast_median", 24, fast_median},
        {"fast_median", 25, fast_median},
        {"fast_median", 200, fast_median},
        {"fast_median", 1001, fast_median},
    };
    for (const auto& m : medians) {
        for (int range : {2, 5, 100, 65536}) {
            for (int trial = 0; trial < 400; ++trial) {
                std::vector<uint16_t> values(m.n);
                for (auto& v : values) v = static_cast<uint16_t>(random() % range);
                if (trial == 0) std::sort(values.begin(), values.end());
                if (trial == 1) std::sort(values.rbegin(), values.rend());
                if (trial == 2) std::fill(values.begin(), values.end(), static_cast<uint16_t>(range - 1));
                std::vector<uint16_t> expected = values;
                std::nth_element(expected.begin(), expected.begin() + (m.n - 1) / 2, expected.end());
                std::vector<uint16_t> work = values;
                ASSERT_EQ(m.median(work.data(), m.n), expected[(m.n - 1) / 2])
                    << m.name << ", " << m.n << " values below " << range << ", trial " << trial;
                std::sort(work.begin(), work.end());
                std::sort(values.begin(), values.end());
                ASSERT_EQ(work, values) << m.name << ", " << m.n << " values";
            }
        }
    }
}

}  // namespace lbs_sorting_test
