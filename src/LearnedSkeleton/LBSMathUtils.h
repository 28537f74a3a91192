#pragma once

// Small arithmetic shared by the learned estimator's stages.

#include <cstdint>
#include <cstdlib>

// The integer square root by the bitwise method, its first bit `startBit`
// (a power of 4): floor(sqrt(v)) for v below 4 x startBit.
uint32_t BitwiseSquareRoot(uint32_t v, uint32_t startBit);

// The mean shift's generator: the sequence the C library's rand() gives
// after srand(seed), drawn from a state of its own so that the host
// application's rand() sequence is never restarted and no other thread's
// draws interleave with ours.
class LBSRandom {
public:
    LBSRandom();
    LBSRandom(const LBSRandom&) = delete;
    LBSRandom& operator=(const LBSRandom&) = delete;

    void Seed(unsigned seed);
    // 0 .. RAND_MAX, as rand() after srand(seed).
    int32_t Next();

private:
    // glibc's rand() runs on a 128-byte additive-feedback state.
    char m_state[128];
    random_data m_data;
};
