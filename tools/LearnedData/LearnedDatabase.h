#pragma once

// The database of the learned estimator from collected training frames:
// repeated descriptors removed, entries drawn down to a budget, the fields of
// the data file, and the nearest-neighbour index built by the engine itself.

#include <cstdint>
#include <string>
#include <vector>

#include "LbdWriter/LbdWriter.h"
#include "LearnedData/TrainingFrames.h"

namespace vela_learned {

struct DatabaseCounts {
    int64_t collected = 0;   // entries before removing repeats
    int64_t repeats = 0;     // entries whose descriptor an earlier one has
    int64_t entries = 0;     // entries written
    int64_t frames = 0;      // frames written (those with an entry)
};

// Keeps the first entry of each descriptor, then at most maxEntries of them
// (drawn from the seed, in their order), and the frames they belong to.
Collected Reduce(const Collected& all, int maxEntries, uint64_t seed, DatabaseCounts& counts);
// The database file's fields for the collected frames.
std::vector<vela_lbd::Field> DatabaseFields(const Collected& frames);
// Reads a database file back into frames and entries (with the engine's
// reader); false with the reason in `error`.
bool ReadDatabase(const std::string& path, Collected& out, std::string& error);
// Deletes the index beside the database and has an engine build it there
// (with the run time's FLANN parameters); false with the reason in `error`.
bool BuildIndex(const std::string& parameterBase, const std::string& databasePath, double& seconds,
                std::string& error);

}  // namespace vela_learned
