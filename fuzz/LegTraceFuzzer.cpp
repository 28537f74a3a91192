// A trace of the reported legs as the comparison of builds reads it
// (vela-compare-suites, vela-evaluate --legs): read, then compared with
// itself, which changes no leg, and tabled.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Evaluate/LegShape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<vela::evaluate::LegFrame> frames;
    std::string error;
    if (!vela::evaluate::ReadLegTrace(text, frames, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::array<vela::evaluate::LegShapeFigures, 2> figures = vela::evaluate::CompareLegShapes(frames, frames);
    for (const vela::evaluate::LegShapeFigures& f : figures) {
        if (f.changedLegFrames != 0 || f.furtherLegFrames != 0 || f.restingFeet != 0) std::abort();
    }
    const std::string table = vela::evaluate::LegShapeTable("a", {{"b", figures}});
    if (table.find("| build |") == std::string::npos) std::abort();
    return 0;
}
