// A trace of the reported legs as the comparison of builds reads it
// (vela-compare-suites, vela-evaluate --legs): read, each line read written
// again by the trace's writer, which must give the line back (only what the
// writer writes is read), each frame of a seed, frame and person of its own,
// then compared with itself, which changes no leg and moves no kneeling
// knee, and tabled.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Evaluate/LegShape.h"

namespace {

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string word; words >> word;) fields.push_back(word);
    return fields;
}

// The public joint type of that name.
int PublicJoint(const std::string& name) {
    int type = 0;
    while (type < vela::evaluate::kPublicJointCount && name != vela::evaluate::PublicJointName(type)) ++type;
    if (type == vela::evaluate::kPublicJointCount) std::abort();
    return type;
}

// The frame written as vela-evaluate writes it.
std::string Written(const vela::evaluate::LegFrame& f) {
    const char* const sides[] = {"left_", "right_"};
    const char* const joints[] = {"hip", "knee", "foot"};
    vela::evaluate::ReportedSkeleton skeleton;
    vela::scene::UserTruth truth;
    for (size_t side = 0; side < 2; ++side) {
        for (size_t joint = 0; joint < 3; ++joint) {
            const int type = PublicJoint(std::string(sides[side]) + joints[joint]);
            skeleton.joints[static_cast<size_t>(type)].position = f.joints[side][joint];
            truth.joints[static_cast<size_t>(vela::evaluate::TruthJoint(type))].position = f.truth[side][joint];
        }
    }
    return vela::evaluate::LegTraceLine(f.seed, f.frame, f.person, f.phase == 1, f.segment, skeleton, truth,
                                        f.floor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<vela::evaluate::LegFrame> frames;
    std::string error;
    if (!vela::evaluate::ReadLegTrace(text, frames, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    // The lines read, in order; the floor's normal, read as written to three
    // decimals, is made unit.
    std::istringstream lines(text);
    size_t next = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (next == frames.size()) std::abort();
        const std::vector<std::string> read = Fields(line);
        const std::vector<std::string> written = Fields(Written(frames[next++]));
        if (read.size() != written.size()) std::abort();
        for (size_t i = 0; i < read.size(); ++i) {
            const bool normal = i + 3 >= read.size();
            const double off =
                std::fabs(std::strtod(read[i].c_str(), nullptr) - std::strtod(written[i].c_str(), nullptr));
            if (normal ? off > 0.003 : read[i] != written[i]) std::abort();
        }
    }
    if (next != frames.size()) std::abort();
    // Each frame its own seed, frame and person.
    std::set<std::tuple<uint64_t, int, int>> keys;
    for (const vela::evaluate::LegFrame& f : frames) {
        if (!keys.insert({f.seed, f.frame, f.person}).second) std::abort();
    }
    const std::array<vela::evaluate::LegShapeFigures, 2> figures = vela::evaluate::CompareLegShapes(frames, frames);
    for (const vela::evaluate::LegShapeFigures& f : figures) {
        if (f.changedLegFrames != 0 || f.furtherLegFrames != 0 || f.restingFeet != 0) std::abort();
    }
    const std::string table = vela::evaluate::LegShapeTable("a", {{"b", figures}});
    if (table.find("| build |") == std::string::npos) std::abort();
    // Nor does it move a kneeling knee, one without a position included.
    for (const std::string segment : {"kneel", "-"}) {
        const std::array<vela::evaluate::KneeMoves, 2> knees =
            vela::evaluate::CompareKneelingKnees(frames, frames, segment);
        for (const vela::evaluate::KneeMoves& k : knees) {
            if (k.moved != 0 || k.furtherFromTruth != 0 || k.oneTraceOnly != 0) std::abort();
        }
    }
    return 0;
}
