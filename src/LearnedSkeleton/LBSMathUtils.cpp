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
