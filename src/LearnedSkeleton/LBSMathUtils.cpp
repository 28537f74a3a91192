#include "LearnedSkeleton/LBSMathUtils.h"

#include <cstring>

LBSRandom::LBSRandom() {
    // initstate_r reads the record it fills: it must start zeroed.
    std::memset(&m_data, 0, sizeof(m_data));
    std::memset(m_state, 0, sizeof(m_state));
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
