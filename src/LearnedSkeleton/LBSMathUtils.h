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

// For each of `rows` rows of `matrix` (row-major, `columns` wide): the dot
// products of (row - mean) with each of the `outputs` rows of `projection`
// (`columns` wide), divided by 256, into out[row x outputs + k].
void mat_sub_and_mult(const float* matrix, int rows, int columns, const float* mean, const float* projection,
                      int outputs, float* out);

// (byte - mean of its column) / 256 for each element of a row-major byte
// matrix.
void mat_sub_and_scale(const uint8_t* matrix, int rows, int columns, const float* mean, float* out);
