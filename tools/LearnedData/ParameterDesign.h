#pragma once

// The design of the learned estimator's parameter files (README.md): the
// descriptor's patch layout (three rings of twelve bins, binC, the sparse
// masks), the depth look-up table, the bin factors and the joint model.

#include <cstdint>
#include <vector>

#include "LbdWriter/LbdWriter.h"

namespace vela_learned {

// Pushed training depth; the training bodies' mean stature; 1.15 (the push
// scale every user starts with) times their height as the estimator measures
// it (about 1.115 x 1750 mm with the feet at the ankles, README.md).
constexpr uint16_t kTargetDepth = 2800;
constexpr double kTrainingHeight = 1750.0;
constexpr float kDefaultUserHeight = 2260.0f;
// Distance classes of the joints from a sample, in mm per class.
constexpr int kDistanceClassMm = 50;
// The mean shift's spacing of modes: a climb stops within 50 mm of a mode
// found, and a start within 100 mm of one is not climbed.
constexpr double kModeSpacingIterMm = 50.0;
constexpr double kModeSpacingStartMm = 100.0;

// The air-parent table, used as location parents and, but for the feet, as
// bone parents.
extern const int32_t kParentSlot[19];
extern const int32_t kBoneParentSlot[19];

// binC of a patch of radius r (cells (2r + 1)^2, column-major), b0 .. b3 per cell.
std::vector<uint8_t> BinLayout(int radius);
std::vector<uint8_t> SparseEdgeMask(int radius);
std::vector<uint8_t> SparseDepthMask(int radius, int step);
std::vector<int16_t> DepthMeanLut();
// Pushed bone lengths to each slot's bone parent (mm), for the training body.
std::vector<int32_t> BoneLengthsToParent();
// The file's value of a mode spacing in mm: the engine keeps it times 64, and
// the mean shift compares squared distances in 1/8 mm with 64 times that.
float ModeSpacingField(double mm);

// Every field of the parameter file of an engine of this scale (1 QVGA, 2
// QQVGA) with the training mode's edge-record skip.
std::vector<vela_lbd::Field> ParameterFields(int scale, int skipEdgePoints);

}  // namespace vela_learned
