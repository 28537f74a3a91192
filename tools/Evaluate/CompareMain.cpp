// vela-compare-suites: suite runs made with several builds, side by side
// (README.md, "Comparing builds").

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Evaluate/LegShape.h"
#include "Evaluate/SuiteComparison.h"
#include "SceneRenderer/RegularFile.h"

namespace {

using vela::evaluate::BuildRun;

// A line of vela-evaluate over five seeds is some hundred kilobytes.
constexpr size_t kMaxRunBytes = 64u << 20;

// Prints the help and returns 2, the exit status main uses for every bad command line.
int Usage() {
    std::fprintf(stderr,
                 "usage: vela-compare-suites [--out FILE] [--names NAME,...] [--knee-segment NAME]\n"
                 "                           [--knee-limit MM] LABEL=DIR...\n"
                 "  LABEL=DIR     a build's name in the tables and the folder of its suite run\n"
                 "                (run-suite's --out: one SCENE_RESOLUTION.json per run)\n"
                 "  --names       the runs to compare, in this order (default: every .json\n"
                 "                file of the folders, in name order)\n"
                 "  --out FILE    write the tables there (default: standard output)\n"
                 "  --knee-segment NAME  the segment of the kneeling knee's moves (default kneel)\n"
                 "  --knee-limit MM      a knee further than this from the first build's has\n"
                 "                       moved (default 100)\n"
                 "Where the first build's folder holds NAME.legs (vela-evaluate --legs), the\n"
                 "legs' shape and the kneeling knee of each other build that has one are\n"
                 "compared with it.\n");
    return 2;
}

// Splits on commas and drops empty items, e.g. "a,,b," gives {"a","b"}. The loop condition start
// <= size still reads the empty item after a trailing comma, which is then dropped. An input of
// only commas gives an empty list.
std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) items.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

// The .json files of a folder, without the extension; false when it cannot
// be read.
bool RunsIn(const std::string& folder, std::vector<std::string>& names) {
    // Appends to `names` rather than replacing it, so the runs of several folders accumulate; main
    // removes the duplicates afterwards. The entries come in readdir order, not sorted.
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The name must be longer than ".json", so a file called exactly ".json" is skipped.
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
            names.push_back(name.substr(0, name.size() - 5));
        }
    }
    closedir(dir);
    return true;
}

// A distance above 0 (mm), the whole word.
bool ReadLimit(const std::string& word, double& value) {
    // The whole word must parse as a finite number above 0: "100mm", "0" and "inf" are all
    // rejected.
    const auto read = std::from_chars(word.data(), word.data() + word.size(), value);
    return read.ec == std::errc() && read.ptr == word.data() + word.size() && std::isfinite(value) && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    std::vector<std::string> names;
    bool named = false;
    std::string kneeSegment = vela::evaluate::kKneelSegment;
    bool kneeSegmentNamed = false;
    double kneeLimit = vela::evaluate::kKneeMovedMm;
    std::vector<std::pair<std::string, std::string>> builds;  // label, folder
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A flag with a value takes the next argument. The same flag as the last argument falls
        // through to the LABEL=DIR check and is rejected there, because it starts with "--".
        if ((arg == "--out" || arg == "--names" || arg == "--knee-segment" || arg == "--knee-limit") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--out") {
                out = value;
            } else if (arg == "--knee-segment") {
                if (value.empty()) return Usage();
                kneeSegment = value;
                kneeSegmentNamed = true;
            } else if (arg == "--knee-limit") {
                if (!ReadLimit(value, kneeLimit)) return Usage();
            } else {
                names = Split(value);
                named = true;
            }
            continue;
        }
        const size_t eq = arg.find('=');
        // Splits at the first '=', so the folder may itself contain '='; the label and the folder
        // must both be non-empty.
        if (arg.compare(0, 2, "--") == 0 || eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) return Usage();
        builds.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    }
    // --names with nothing but commas is treated as a bad command line.
    if (builds.empty() || (named && names.empty())) return Usage();

    int status = 0;
    if (!named) {
        for (const auto& build : builds) {
            // An unreadable folder is reported and makes the exit status 1, but the runs of the
            // other folders are still compared.
            if (!RunsIn(build.second, names)) {
                std::fprintf(stderr, "vela-compare-suites: %s: cannot read the folder\n", build.second.c_str());
                status = 1;
            }
        }
        // Sorting and removing duplicates means a run found in several folders gets one table,
        // e.g. {a_320, a_320, b_640} becomes {a_320, b_640}.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
    }

    // The kneeling knee over every run, per build.
    std::vector<std::array<vela::evaluate::KneeMoves, 2>> kneeTotals(builds.size());
    bool kneeFrames = false;
    std::string text = "# Suite runs compared\n\n";
    for (const auto& build : builds) text += "- " + build.first + ": " + build.second + "\n";
    text += "\n";
    for (const std::string& name : names) {
        std::vector<BuildRun> runs;
        for (const auto& build : builds) {
            BuildRun run;
            run.label = build.first;
            const std::string path = build.second + "/" + name + ".json";
            std::string data, error;
            // A build whose run cannot be read stays in the table with its note, so the columns
            // keep the order of the builds.
            if (!vela::scene::ReadRegularFile(path, kMaxRunBytes, data, error)) {
                run.note = error;
            } else if (!ReadSuiteRun(data.substr(0, data.find('\n')), run, error)) {
                run.note = path + ": " + error;
            } else {
                run.read = true;
            }
            if (!run.read) {
                std::fprintf(stderr, "vela-compare-suites: %s\n", run.note.c_str());
                status = 1;
            }
            runs.push_back(run);
        }
        // run-suite names its runs SCENE_RESOLUTION.
        const size_t cut = name.rfind('_');
        const std::string scene = cut == std::string::npos ? name : name.substr(0, cut) + ".scene";
        const std::string resolution = cut == std::string::npos ? "-" : name.substr(cut + 1);
        text += vela::evaluate::ComparisonTable(scene, resolution, runs);

        // The legs' shape, where the first build and others traced them.
        std::vector<std::vector<vela::evaluate::LegFrame>> traces(builds.size());
        std::vector<bool> traced(builds.size(), false);
        for (size_t b = 0; b < builds.size(); ++b) {
            const std::string path = builds[b].second + "/" + name + ".legs";
            std::string data, error;
            // A missing .legs file is skipped quietly; one that exists but cannot be read or
            // parsed is an error.
            if (access(path.c_str(), F_OK) != 0) continue;
            if (!vela::scene::ReadRegularFile(path, kMaxRunBytes, data, error) ||
                !vela::evaluate::ReadLegTrace(data, traces[b], error)) {
                std::fprintf(stderr, "vela-compare-suites: %s: %s\n", path.c_str(), error.c_str());
                status = 1;
                continue;
            }
            traced[b] = true;
        }
        std::vector<std::pair<std::string, std::array<vela::evaluate::LegShapeFigures, 2>>> shapes;
        std::vector<std::pair<std::string, std::array<vela::evaluate::KneeMoves, 2>>> knees;
        // Leg comparisons happen only when the first build has a trace, and each other build with
        // a trace is compared against it. The totals are indexed by build, so slot 0 stays unused.
        for (size_t b = 1; traced[0] && b < builds.size(); ++b) {
            if (!traced[b]) continue;
            shapes.emplace_back(builds[b].first, vela::evaluate::CompareLegShapes(traces[0], traces[b]));
            knees.emplace_back(builds[b].first,
                               vela::evaluate::CompareKneelingKnees(traces[0], traces[b], kneeSegment, kneeLimit));
            for (size_t phase = 0; phase < 2; ++phase) kneeTotals[b][phase].Add(knees.back().second[phase]);
        }
        if (!shapes.empty()) text += vela::evaluate::LegShapeTable(builds[0].first, shapes);
        const std::string kneeTable = vela::evaluate::KneeMovesTable(builds[0].first, kneeSegment, kneeLimit, knees);
        // Records whether any run produced a knee table; only then is the table over every run
        // added.
        kneeFrames = kneeFrames || !kneeTable.empty();
        text += kneeTable;
    }
    if (kneeFrames) {
        std::vector<std::pair<std::string, std::array<vela::evaluate::KneeMoves, 2>>> totals;
        for (size_t b = 1; b < builds.size(); ++b) totals.emplace_back(builds[b].first, kneeTotals[b]);
        // The same knee comparison, summed over every run for each build after the first.
        text += "### Every run\n\n" + vela::evaluate::KneeMovesTable(builds[0].first, kneeSegment, kneeLimit, totals);
    } else if (kneeSegmentNamed) {
        // A misspelt segment would otherwise pass as one without a move.
        std::fprintf(stderr, "vela-compare-suites: no run's leg traces have a frame of the segment %s\n",
                     kneeSegment.c_str());
        status = 1;
    }

    if (out.empty()) {
        std::fputs(text.c_str(), stdout);
        // A failed flush of standard output makes the exit status 1, whatever the runs gave.
        return std::fflush(stdout) == 0 ? status : 1;
    }
    std::ofstream file(out, std::ios::trunc);
    // A file that cannot be opened or written leaves the stream failed, so both cases are reported
    // here and give status 1.
    if (!(file << text << std::flush)) {
        std::fprintf(stderr, "vela-compare-suites: %s: cannot write\n", out.c_str());
        return 1;
    }
    return status;
}
