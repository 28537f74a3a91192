/*
 * Reads one JSON line of a run over seeds into a BuildRun, with one row per person, segment and
 * phase holding one value per seed for each figure. ComparisonTable then sets several builds' rows
 * side by side as a Markdown table, one column per figure and build. Each build has to be read
 * with ReadSuiteRun before the table is made. Rows are matched across builds by person, segment
 * and phase. Builds that were not read, that have other seeds or that have no segments get a note
 * under the table.
 */
#include "Evaluate/SuiteComparison.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>

#include "Evaluate/JsonReader.h"
#include "Evaluate/Segments.h"
#include "Evaluate/SuiteTable.h"

namespace vela::evaluate {

namespace {

// NaN marks a value a seed lacks, and every per-seed series carries it that way.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A non-number or an infinite number both give NaN, so a null or a string counts as missing rather
// than as zero.
double NumberOf(const JsonValue& value) {
    return value.type == JsonValue::NUMBER && std::isfinite(value.number) ? value.number : kNone;
}

// A figure's "per_seed" list, one value per seed: NaN where the list has
// none, or the figure is missing (a run of an older command).
PerSeed SeriesOf(const JsonValue& figure, size_t seeds) {
    // Anything but an array gives NaN for every seed, and a shorter list is padded with NaN, so
    // the series always has exactly `seeds` values.
    const JsonValue& perSeed = figure["per_seed"];
    PerSeed series;
    for (size_t i = 0; i < seeds; ++i) {
        series.Add(perSeed.type == JsonValue::ARRAY && i < perSeed.items.size() ? NumberOf(perSeed.items[i]) : kNone);
    }
    return series;
}

// Seed by seed the larger of two sides' steps.
PerSeed LargerSide(const JsonValue& steps, const char* left, const char* right, size_t seeds) {
    const PerSeed a = SeriesOf(steps[left], seeds), b = SeriesOf(steps[right], seeds);
    PerSeed larger;
    // Both series have exactly `seeds` values, so index i is in range on each side.
    for (size_t i = 0; i < seeds; ++i) larger.Add(LargerOf(a.values[i], b.values[i]));
    return larger;
}

bool IsInteger(const JsonValue& value, double lo, double hi) {
    return value.type == JsonValue::NUMBER && value.number >= lo && value.number <= hi &&
           value.number == std::floor(value.number);
}

// Joins the seeds with commas: {1, 2, 3} gives "1,2,3", and no seeds give an empty string.
std::string SeedList(const std::vector<uint64_t>& seeds) {
    std::string text;
    for (uint64_t s : seeds) text += (text.empty() ? "" : ",") + std::to_string(s);
    return text;
}

// Gives the first row matching all three keys, or nullptr when the build lacks it.
const BuildRun::Row* FindRow(const BuildRun& run, int person, const std::string& segment, int phase) {
    for (const BuildRun::Row& row : run.rows) {
        if (row.person == person && row.segment == segment && row.phase == phase) return &row;
    }
    return nullptr;
}

}  // namespace

// The top-level checks come before `run` is cleared, so a failure there leaves its earlier content
// in place, while a failure in a person or segment leaves it partly filled.
bool ReadSuiteRun(const std::string& text, BuildRun& run, std::string& error) {
    JsonValue line;
    if (!JsonParser::Parse(text, line, error)) {
        error = "not one JSON value (" + error + ")";
        return false;
    }
    const JsonValue& over = line["over_seeds"];
    if (line.type != JsonValue::OBJECT || over.type != JsonValue::OBJECT) {
        error = "no figures over seeds (a run of vela-evaluate --seeds)";
        return false;
    }
    const JsonValue& seeds = line["seeds"];
    const JsonValue& people = over["people"];
    if (seeds.type != JsonValue::ARRAY || seeds.items.empty() || people.type != JsonValue::ARRAY) {
        error = "no seeds or people (a run in user mode over seeds)";
        return false;
    }
    run.seeds.clear();
    run.rows.clear();
    for (const JsonValue& seed : seeds.items) {
        if (!IsInteger(seed, 0.0, 1e15)) {
            error = "a seed that is no whole number";
            return false;
        }
        run.seeds.push_back(static_cast<uint64_t>(seed.number));
    }
    const size_t count = run.seeds.size();
    // Each segment yields two rows, phase 0 for the estimator and phase 1 for the model, and the
    // table prints the phase by these names.
    static const char* const kPhases[2] = {"estimator", "model"};
    for (const JsonValue& person : people.items) {
        if (!IsInteger(person["id"], 0.0, 65535.0)) {
            error = "a person without an id";
            return false;
        }
        const JsonValue& segments = person["skeleton"]["segments"];
        // A null list adds no rows for this person and is not an error.
        if (segments.type == JsonValue::NUL) continue;  // no skeletons, or a command without segments
        if (segments.type != JsonValue::ARRAY) {
            error = "segments that are no list";
            return false;
        }
        for (const JsonValue& segment : segments.items) {
            if (segment["segment"].type != JsonValue::STRING) {
                error = "a segment without a name";
                return false;
            }
            for (int phase = 0; phase < 2; ++phase) {
                const JsonValue& figures = segment[kPhases[phase]];
                if (figures.type != JsonValue::OBJECT) {
                    error = std::string("a segment without its ") + kPhases[phase] + " phase";
                    return false;
                }
                BuildRun::Row row;
                // The id passed IsInteger above, so this cast is exact.
                row.person = static_cast<int>(person["id"].number);
                row.segment = segment["segment"].text;
                row.phase = phase;
                row.tracked = SeriesOf(figures["tracked_frames"], count);
                row.within = SeriesOf(figures["within_100mm"], count);
                row.kneesWithin = SeriesOf(figures["knees_within_100mm"], count);
                row.feetNear = SeriesOf(figures["feet_within_200mm"], count);
                row.feetError = SeriesOf(figures["feet_error_mm"], count);
                row.crossedFrames = SeriesOf(figures["feet_crossed_frames"], count);
                row.lowestBelowFloor = SeriesOf(figures["lowest_foot_below_floor_mm"], count);
                row.belowFloorFrames = SeriesOf(figures["foot_below_floor_frames"], count);
                // Each step figure is kept per side, and each of knee and foot keeps the larger
                // side seed by seed.
                const JsonValue& steps = figures["largest_step_mm"];
                row.kneeStep = LargerSide(steps, "left_knee", "right_knee", count);
                row.footStep = LargerSide(steps, "left_foot", "right_foot", count);
                run.rows.push_back(row);
            }
        }
    }
    return true;
}

std::string ComparisonTable(const std::string& scene, const std::string& resolution,
                            const std::vector<BuildRun>& builds) {
    // The first build that was read gives the seeds in the heading; builds with other seeds are
    // noted under the table.
    const BuildRun* first = nullptr;
    for (const BuildRun& b : builds) {
        if (b.read && first == nullptr) first = &b;
    }
    std::string text = "### " + scene + " (" + resolution;
    if (first != nullptr) text += ", seeds " + SeedList(first->seeds);
    text += ")\n\n";

    // Every person, segment and phase some build tracked, in the order of
    // the first build that has it.
    std::vector<std::tuple<int, std::string, int>> keys;
    // A key goes in only once and only when some build's row for it has tracked.Max() above 0, so
    // the columns follow the first build that lists it and rows tracked by no build are left out.
    for (const BuildRun& b : builds) {
        for (const BuildRun::Row& row : b.rows) {
            const auto key = std::make_tuple(row.person, row.segment, row.phase);
            bool known = false;
            for (const auto& k : keys) known = known || k == key;
            bool tracked = false;
            for (const BuildRun& other : builds) {
                const BuildRun::Row* r = FindRow(other, row.person, row.segment, row.phase);
                tracked = tracked || (r != nullptr && r->tracked.Max() > 0);
            }
            if (!known && tracked) keys.push_back(key);
        }
    }
    if (!keys.empty()) {
        struct Figure {
            const char* name;
            // A pointer to the row's member, so one loop reads every figure from each row.
            PerSeed BuildRun::Row::*series;
            // Shares are shown in percent, to a tenth: a point is what a
            // change to the legs is judged by.
            double scale;
            const char* format;
            const char* meanFormat;
        };
        // The two frame counts alone pass a second format to SeedSpread.
        static const Figure kFigures[] = {
            {"within 100 mm", &BuildRun::Row::within, 100, "%.1f%%", nullptr},
            {"knees within 100 mm", &BuildRun::Row::kneesWithin, 100, "%.1f%%", nullptr},
            {"feet within 200 mm", &BuildRun::Row::feetNear, 100, "%.1f%%", nullptr},
            {"mean foot error mm", &BuildRun::Row::feetError, 1, "%.0f", nullptr},
            {"lowest foot below floor mm", &BuildRun::Row::lowestBelowFloor, 1, "%.0f", nullptr},
            {"frames a foot below floor", &BuildRun::Row::belowFloorFrames, 1, "%.0f", "%.1f"},
            {"frames feet crossed", &BuildRun::Row::crossedFrames, 1, "%.0f", "%.1f"},
            {"largest knee step mm", &BuildRun::Row::kneeStep, 1, "%.0f", nullptr},
            {"largest foot step mm", &BuildRun::Row::footStep, 1, "%.0f", nullptr}};
        // The columns go figure by figure, each with one column per build: 9 figures and 2 builds
        // give 18 columns after the three key columns.
        std::string header = "| person | segment | phase |", rule = "|---|---|---|";
        for (const Figure& figure : kFigures) {
            for (const BuildRun& b : builds) {
                header += " " + std::string(figure.name) + ", " + b.label + " |";
                rule += "---|";
            }
        }
        text += header + "\n" + rule + "\n";
        for (const auto& [person, segment, phase] : keys) {
            std::string line = "| " + std::to_string(person) + " | " + segment + " | " +
                               (phase == 0 ? "estimator" : "model") + " |";
            for (const Figure& figure : kFigures) {
                for (const BuildRun& b : builds) {
                    const BuildRun::Row* row = FindRow(b, person, segment, phase);
                    std::string cell = "-";
                    // A build that lacks the row, or has no tracked frames in it, shows "-".
                    // Otherwise the values are scaled: a share of 0.873 becomes 87.3 and prints as
                    // "87.3%".
                    if (row != nullptr && row->tracked.Max() > 0) {
                        PerSeed scaled;
                        for (double v : (row->*figure.series).values) scaled.Add(figure.scale * v);
                        cell = SeedSpread(scaled, figure.format, figure.meanFormat);
                    }
                    line += " " + cell + " |";
                }
            }
            text += line + "\n";
        }
        text += "\n";
    }
    // Each build gets at most one note, tested in this order: not read, with its note; then seeds
    // unlike the first build's; then no rows.
    for (const BuildRun& b : builds) {
        if (!b.read) {
            text += "**" + b.label + "**: not read (" + b.note + ")\n\n";
        } else if (first != nullptr && b.seeds != first->seeds) {
            text += "**" + b.label + "**: seeds " + SeedList(b.seeds) + "\n\n";
        } else if (b.rows.empty()) {
            text += "**" + b.label + "**: no segments\n\n";
        }
    }
    return text;
}

}  // namespace vela::evaluate
