#pragma once

// Small learned-estimator files that the estimator accepts: a parameter file
// and a database of random entries. Tests, fuzz seeds and benchmarks start
// from them and change what they exercise.

#include <cstdint>
#include <string>
#include <vector>

#include "LbdWriter/LbdWriter.h"

namespace vela_lbd {

// A parameter file: the joint model, the descriptor tables (binC, the masks)
// for `cells` patch cells, the depth lookup and the search settings. The
// default covers the QVGA patch of 61 x 61 cells (and so the QQVGA one).
constexpr int kQvgaPatchCells = 61 * 61;
constexpr int kQqvgaPatchCells = 31 * 31;
std::vector<Field> MinimalParameters(int cells = kQvgaPatchCells);
// A database of `entries` random 80-byte descriptors over `frames` frames of
// `files` files, each file's projection factor `projectionFactor`.
std::vector<Field> RandomDatabase(int entries, int frames, int files, float projectionFactor, uint32_t seed);

// Replaces the field of that name (searched at top level) or appends it.
void Put(std::vector<Field>& fields, Field field);
// Removes the top-level field of that name; false when there is none.
bool Remove(std::vector<Field>& fields, const std::string& name);

}  // namespace vela_lbd
