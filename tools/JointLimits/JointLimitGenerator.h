#pragma once

// Makes the joint-limit masks of the shoulder and the hip from the range of
// motion: every cell of the 72 x 36 x 72 angle grid is judged on a small
// lattice of angle triples inside it (the cell as the runtime lookup defines
// it: the fixed-point grid for the shoulder, the float grid for the hip),
// each triple turned into a limb by an exact inverse of the joint-angle
// code; the exact poles are added by running that code on hanging and
// raised limbs. The allowed set's three projections become signed
// distances in cells.

#include <cstdint>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointLimits.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array2D.h"

namespace joint_limit_generator {

enum class Joint { Shoulder, Hip };

constexpr int kTwistCells = 72;
constexpr int kElevationCells = 36;
constexpr int kAzimuthCells = 72;
// Triples per axis judged in each cell.
constexpr int kLattice = 3;

// Realistic segment lengths of the limbs the checks build, mm.
constexpr double kUpperArmLength = 300.0;
constexpr double kForearmLength = 270.0;
constexpr double kThighLength = 450.0;
constexpr double kShinLength = 420.0;

// A right limb in torso coordinates: unit upper and lower directions and
// the hinge (upper x lower, normalised).
struct Limb {
    Vector3D<double> upper;
    Vector3D<double> hinge;
    Vector3D<double> lower;
};

// The limb whose right-equivalent angles are (twist, elevation, azimuth):
// the upper direction from elevation and azimuth in the joint's measuring
// basis, the hinge at the twist from the first basis axis's projection,
// the lower direction the upper one bent about the hinge.
Limb LimbFromAngles(Joint joint, double twist, double elevation, double azimuth, double bend);

// The range-of-motion verdict on a limb.
bool Allowed(Joint joint, const Limb& limb);

// The joint's lookup model: the angle grid of its masks, with the
// fixed-point grid made.
void MakeLookup(JointLimits<float>& lookup);

// Cell ranges per axis, radians, as the joint's runtime lookup defines
// them: cell i of axis a holds angles in [low[a][i], high[a][i]).
struct CellRanges {
    std::vector<double> low[3];
    std::vector<double> high[3];
};
CellRanges MakeCellRanges(Joint joint, const JointLimits<float>& lookup);

// The forward code's angles (radians) of a limb whose segments have these
// lengths (the arm's joints rounded to whole millimetres), and whether it is
// straight; false when the computation fails.
bool ForwardAngles(Joint joint, const Limb& limb, double upperLength, double lowerLength, Vector3D<double>& angles,
                   bool& straight);

// The forward code's cell of a limb of realistic lengths (fixed point for
// the shoulder, float for the hip); false when the computation fails.
bool ForwardCell(Joint joint, const JointLimits<float>& lookup, const Limb& limb, Vector3D<int>& cell);

// The 3-D allowed set, index (ix x ny + iy) x nz + iz.
struct AllowedSet {
    int nx = kTwistCells;
    int ny = kElevationCells;
    int nz = kAzimuthCells;
    std::vector<uint8_t> cells;
    bool At(int ix, int iy, int iz) const { return cells[(static_cast<size_t>(ix) * ny + iy) * nz + iz] != 0; }
    void Set(int ix, int iy, int iz) { cells[(static_cast<size_t>(ix) * ny + iy) * nz + iz] = 1; }
};
AllowedSet EvaluateCells(Joint joint, const JointLimits<float>& lookup);
// Marks the cells the forward code gives hanging and raised limbs (its
// singular branch) with hinges 1 degree apart, where the model allows them.
void AddPoles(Joint joint, const JointLimits<float>& lookup, AllowedSet& allowed);
// Every cell's centre triple, built into a limb and fed back through the
// forward code, lands in that cell; otherwise the first cell that does not,
// described in message.
bool CheckCellCentres(Joint joint, const JointLimits<float>& lookup, std::string& message);

// Signed distance in cells over a rows x columns mask: outside the distance
// to the nearest allowed cell rounded up, 0 on the border of the allowed
// region, more negative inside; clamped to [-127, 127]; each axis
// optionally periodic.
Array2D<int8_t> SignedDistance(const std::vector<uint8_t>& allowed, int rows, int columns, bool rowsPeriodic,
                               bool columnsPeriodic);

struct Masks {
    Array2D<int8_t> xy;
    Array2D<int8_t> xz;
    Array2D<int8_t> yz;
};
// The projections of the allowed set as signed distances: twist and
// azimuth periodic, elevation not.
Masks MasksFromAllowedSet(const AllowedSet& allowed);

// The joint's masks, after the centre check; false with the reason when it
// fails.
bool GenerateMasks(Joint joint, Masks& masks, std::string& error);
// The file's bytes.
std::string FileBytes(const Masks& masks);
// "s.dat" or "h.dat".
const char* FileName(Joint joint);

}  // namespace joint_limit_generator
