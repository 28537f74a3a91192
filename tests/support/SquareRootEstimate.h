#pragma once

// The processor's reciprocal-square-root estimate, whose exact bits differ
// between processors, and every normalisation's last bits with them: tests
// whose figures follow those bits keep them per estimate, each under a
// checksum of the estimate itself.

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

namespace vela_test {

// FNV-1a over bytes, fed field by field so that padding never enters.
class Checksum {
public:
    void Bytes(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            m_value = (m_value ^ bytes[i]) * 0x100000001b3ull;
        }
    }
    template <class T>
    void Add(const T& value) {
        Bytes(&value, sizeof(value));
    }
    uint64_t Value() const { return m_value; }

private:
    uint64_t m_value = 0xcbf29ce484222325ull;
};

// The estimate over two octaves, whose table it takes from (the estimate's
// relative error depends on the exponent's parity).
inline uint64_t EstimateChecksum() {
    Checksum sum;
    for (int i = 0; i < 8192; ++i) {
        const float x = 1.0f + static_cast<float>(i) / 2048.0f;
        sum.Add(_mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))));
    }
    return sum.Value();
}

}  // namespace vela_test
