#pragma once

// A scene's skeleton figures over its seeds as a Markdown table, for the
// scene suite's summary (tools/Evaluate/run-suite).

#include <string>

#include "Evaluate/SeedSummary.h"

namespace vela::evaluate {

// A heading with the scene's name, resolution and seeds; per person a row
// per joint (the shares within 100 mm, all tracked frames and front-facing
// ones, as the mean and min..max over the seeds; the mean error and the
// confident share) and a row of its course (entry to the first tracked
// skeleton, calibration, lost frames, identity switches, frames after exit,
// flickers).
std::string SuiteTable(const std::string& scene, const UserSeedSummary& summary);

// A figure over the seeds as a table cell: "mean (min..max)" over the seeds
// that have it, the one value when they agree, "-" when none has it. Counts
// give their mean a decimal (meanFormat), so that one seed's miss shows.
std::string SeedSpread(const PerSeed& figure, const char* format, const char* meanFormat = nullptr);
// The same of a share, in percent.
std::string SeedPercent(const PerSeed& share);

// Appends the text to the file; false when it cannot be written.
bool AppendToFile(const std::string& path, const std::string& text);

}  // namespace vela::evaluate
