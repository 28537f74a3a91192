// The learned estimator's cached nearest-neighbour index, through the
// engine's start: a small database's valid index, damaged as the input says,
// or the input itself as the index file. FLANN's loader is FLANN's; the seal
// check in front of it must hand it only the very bytes the engine sealed.
// So a start must load the index when the file is the valid one and build it
// again otherwise, and either way find a database row's own entry.
//
// The engine is built once (its edge detector's pools were most of an
// input's cost): each start loads the files again from a new engine's
// values, the index freed, so every input meets what a new engine would.
//
// Input: a first byte; even: the rest, four bytes at a time, damages the
// valid index (op, then a 24-bit offset: op % 3 = 0 flips the bytes of op
// at that offset, 1 cuts the file there, 2 inserts op there); odd: the rest
// is the index file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "LbdWriter/LbdFixtures.h"
#include "LearnedSkeleton/LBSEngine.h"

namespace {

struct Files {
    std::string base, database, index, valid;
};

const Files& Prepared() {
    static const Files files = [] {
        Files f;
        f.base = vela_fuzz::ScratchDir() + "/index";
        vela_fuzz::WriteScratchFile("index2.lbd", vela_lbd::Bytes(vela_lbd::MinimalParameters(vela_lbd::kQqvgaPatchCells)));
        f.database = vela_fuzz::WriteScratchFile("index.lbd", vela_lbd::Bytes(vela_lbd::RandomDatabase(300, 20, 2, 0.0017f, 7)));
        f.index = LBSEngine::IndexFilePath(f.database);
        std::remove(f.index.c_str());
        auto engine = LBSEngine::Create(nullptr, QQVGA);
        if (!engine->Initialize(f.base.c_str(), f.database.c_str(), true) || !engine->IndexBuiltThisRun()) std::abort();
        std::FILE* in = std::fopen(f.index.c_str(), "rb");
        if (in == nullptr) std::abort();
        for (int c; (c = std::fgetc(in)) != EOF;) f.valid.push_back(static_cast<char>(c));
        std::fclose(in);
        return f;
    }();
    return files;
}

std::string Damaged(const std::string& valid, const uint8_t* data, size_t size) {
    std::string out = valid;
    for (; size >= 4; data += 4, size -= 4) {
        const uint8_t op = data[0];
        const size_t at = (static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8 |
                           static_cast<size_t>(data[3]) << 16) % (out.size() + 1);
        if (op % 3 == 0 && at < out.size()) out[at] = static_cast<char>(out[at] ^ op);
        else if (op % 3 == 1) out.resize(at);
        else if (op % 3 == 2) out.insert(at, 1, static_cast<char>(op));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Files& f = Prepared();
    const std::string bytes = data[0] % 2 == 0 ? Damaged(f.valid, data + 1, size - 1)
                                               : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    vela_fuzz::WriteScratchFile("index.idx", bytes);
    static LBSEngine* const engine = LBSEngine::Create(nullptr, QQVGA).release();
    if (!engine->Initialize(f.base.c_str(), f.database.c_str(), true)) std::abort();
    if (engine->IndexBuiltThisRun() != (bytes != f.valid)) std::abort();
    int entry[1] = {-1};
    float distance[1] = {};
    if (!engine->SearchNeighbours(engine->desc.data() + 80 * 123, 1, 64, entry, distance) || entry[0] != 123)
        std::abort();
    return 0;
}
