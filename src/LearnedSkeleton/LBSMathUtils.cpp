/*
 * Wraps glibc's reentrant random_r in a generator that owns its state, computes integer square
 * roots bit by bit, and centres row-major matrices on per-column means before scaling them by
 * 1/256. The functions share no state, and each LBSRandom draws only from its own record.
 */
#include "LearnedSkeleton/LBSMathUtils.h"

#include <cstddef>
#include <cstring>

LBSRandom::LBSRandom() {
    // initstate_r reads the record it fills: it must start zeroed.
    std::memset(&m_data, 0, sizeof(m_data));
    std::memset(m_state, 0, sizeof(m_state));
    // Seed 1 over a 128-byte state is the setup rand() has before any srand, so Next already works
    // before Seed is called.
    initstate_r(1, m_state, sizeof(m_state), &m_data);
}

void LBSRandom::Seed(unsigned seed) { srandom_r(seed, &m_data); }

int32_t LBSRandom::Next() {
    int32_t out = 0;
    random_r(&m_data, &out);
    return out;
}

uint32_t BitwiseSquareRoot(uint32_t v, uint32_t startBit) {
    uint32_t bit = startBit;
    while (bit > v) bit >>= 2;
    uint32_t root = 0;
    uint32_t remainder = v;
    // Each pass tries the next lower pair of bits. For v = 10 and startBit 16, bit drops to 4,
    // root goes 8 then 4, then 6 then 3, giving 3.
    while (bit != 0) {
        if (root + bit <= remainder) {
            remainder -= root + bit;
            root += 2 * bit;
        }
        bit >>= 2;
        root >>= 1;
    }
    return root;
}

void mat_sub_and_mult(const float* matrix, int rows, int columns, const float* mean, const float* projection,
                      int outputs, float* out) {
    for (int r = 0; r < rows; ++r) {
        const float* row = matrix + static_cast<size_t>(r) * columns;
        for (int k = 0; k < outputs; ++k) {
            const float* axis = projection + static_cast<size_t>(k) * columns;
            float sum = 0.0f;
            for (int c = 0; c < columns; ++c) sum += (row[c] - mean[c]) * axis[c];
            out[static_cast<size_t>(r) * outputs + k] = sum / 256.0f;
        }
    }
}

void mat_sub_and_scale(const uint8_t* matrix, int rows, int columns, const float* mean, float* out) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const size_t i = static_cast<size_t>(r) * columns + c;
            out[i] = (static_cast<float>(matrix[i]) - mean[c]) / 256.0f;
        }
}
