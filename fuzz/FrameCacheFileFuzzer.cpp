// The scene renderer's frame cache files: decoded under the key their header
// names (a file of another key is refused before its pixels are read), and a
// frame that decodes is coded again and must read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "SceneRenderer/FrameCache.h"
#include "SceneRenderer/SceneRenderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vela::scene::FrameKey key;
    for (size_t i = 0; i < 8 && 24 <= size; ++i) {
        key.hi |= static_cast<uint64_t>(data[8 + i]) << (8 * i);
        key.lo |= static_cast<uint64_t>(data[16 + i]) << (8 * i);
    }
    vela::scene::RenderedFrame frame;
    if (!vela::scene::DecodeFramePixels(key, data, size, frame)) return 0;
    std::vector<uint8_t> bytes;
    vela::scene::EncodeFramePixels(key, frame, bytes);
    vela::scene::RenderedFrame again;
    if (!vela::scene::DecodeFramePixels(key, bytes.data(), bytes.size(), again) || again.depth != frame.depth ||
        again.users != frame.users || again.parts != frame.parts || again.nWidth != frame.nWidth ||
        again.nHeight != frame.nHeight) {
        std::abort();
    }
    return 0;
}
