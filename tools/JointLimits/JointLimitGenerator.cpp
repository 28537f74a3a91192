/*
 * Generates the shoulder and hip joint-limit masks by sampling the range-of-motion model over the
 * lookup's angle grid. GenerateMasks fixes the order of the steps. MakeLookup builds the grid, and
 * CheckCellCentres confirms that LimbFromAngles inverts the forward joint-angle code cell by cell.
 * EvaluateCells then marks each cell in which some lattice triple gives an allowed limb, and
 * AddPoles marks the cells the forward code gives limbs lying along the first basis axis.
 * MasksFromAllowedSet projects the 3-D set onto three planes as signed distances. MakeCellRanges
 * supplies every cell boundary, so sampling, checking and pictures share the runtime lookup's idea
 * of a cell.
 */
#include "JointLimits/JointLimitGenerator.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointAngles.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbCandidates.h"
#include "JointLimits/RangeOfMotion.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Frame3DFP.h"

namespace joint_limit_generator {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Orthonormal axes in which a joint's elevation and azimuth are measured: LimbFromAngles puts
// elevation -π/2 along +a1, and elevation 0 with azimuth 0 along a3.
struct Basis {
    Vector3D<double> a1;
    Vector3D<double> a2;
    Vector3D<double> a3;
};

// The right side's measuring bases in torso coordinates.
Basis BasisOf(Joint joint) {
    // Shoulder: a1 up, a2 forward, a3 to the right, so elevation 0, azimuth 0 is the T-pose arm
    // (1, 0, 0) and elevation +π/2 hangs it down.
    if (joint == Joint::Shoulder) {
        return Basis{Vector3D<double>(0, 1, 0), Vector3D<double>(0, 0, -1), Vector3D<double>(1, 0, 0)};
    }
    // Hip: a1 to the left, a2 backwards, a3 down, so elevation 0, azimuth 0 is the standing thigh
    // (0, -1, 0).
    return Basis{Vector3D<double>(-1, 0, 0), Vector3D<double>(0, 0, 1), Vector3D<double>(0, -1, 0)};
}

Vector3D<double> Normalized(const Vector3D<double>& v) { return v / std::sqrt(v.MagnitudeSquared()); }

// Whole-millimetre arms turn a direction by up to about 1/500 rad, which at
// 2.5 degrees from the pole turns its azimuth and twist by a whole cell; the
// check takes, among realistic lengths, the one whose rounding turns the
// segment least.
const int kUpperArmLengths[2] = {250, 400};
// Inclusive bounds: length 0 in ArmCell searches 250..400 mm for the upper arm and 220..320 mm for
// the forearm, and CheckCellCentres retries arms within these bounds.
const int kForearmLengths[2] = {220, 320};

// The segment of a length between minLength and maxLength (whole mm) along
// direction whose whole-millimetre rounding turns it least.
Vector3D<int> RoundedSegment(const Vector3D<double>& direction, int minLength, int maxLength) {
    Vector3D<int> best;
    double bestError = 1e300;
    // With minLength equal to maxLength, only that one length is tried.
    for (int length = minLength; length <= maxLength; ++length) {
        Vector3D<int> rounded;
        for (int axis = 0; axis < 3; ++axis) {
            rounded[axis] = static_cast<int>(std::lround(direction[axis] * length));
        }
        // The squared sine of the turn.
        const Vector3D<double> r(rounded.x, rounded.y, rounded.z);
        // Direction is unit, so |r x direction|^2 / |r|^2 is the squared sine of the angle between
        // them; (0.6, -0.8, 0) at length 250 rounds exactly to (150, -200, 0) and scores 0.
        const double error = r.Cross(direction).MagnitudeSquared() / r.MagnitudeSquared();
        // The strict comparison keeps the shortest length among equal errors.
        if (error < bestError) {
            bestError = error;
            best = rounded;
        }
    }
    return best;
}

}  // namespace

Limb LimbFromAngles(Joint joint, double twist, double elevation, double azimuth, double bend) {
    const Basis b = BasisOf(joint);
    Limb limb;
    // Shoulder example: elevation 0 with azimuth π/2 gives a2 = (0, 0, -1), the arm straight
    // forward; elevation -π/2 gives +a1, the arm straight up, whatever the azimuth.
    limb.upper = b.a1 * -std::sin(elevation) + (b.a2 * std::sin(azimuth) + b.a3 * std::cos(azimuth)) * std::cos(elevation);
    // The twist is measured from the first basis axis's projection on the
    // plane across the upper segment.
    const Vector3D<double> e = Normalized(b.a1 - limb.upper * limb.upper.Dot(b.a1));
    const Vector3D<double> g = limb.upper.Cross(e);
    // Twist 0 puts the hinge along e and twist π/2 along g = upper x e; both are perpendicular to
    // upper.
    limb.hinge = e * std::cos(twist) + g * std::sin(twist);
    // Rotates upper about the hinge by bend; at bend π/2, lower is hinge x upper, and upper x
    // lower then gives the hinge back.
    limb.lower = limb.upper * std::cos(bend) + limb.hinge.Cross(limb.upper) * std::sin(bend);
    return limb;
}

// Only upper and hinge reach the verdict, so the bend given to LimbFromAngles never changes it.
bool Allowed(Joint joint, const Limb& limb) {
    return joint == Joint::Shoulder ? range_of_motion::ArmAllowed(limb.upper, limb.hinge)
                                    : range_of_motion::LegAllowed(limb.upper, limb.hinge);
}

void MakeLookup(JointLimits<float>& lookup) {
    const Vector3D<float> lo(-joint_angles::kPi, -joint_angles::kHalfPi, -joint_angles::kPi);
    const Vector3D<float> hi(joint_angles::kPi, joint_angles::kHalfPi, joint_angles::kPi);
    // Each cell is 5 degrees on every axis: 360/72 for twist and azimuth, 180/36 for elevation.
    lookup.m_grid.Initialize(kTwistCells, kElevationCells, kAzimuthCells, Box3D<float>(lo, hi));
    lookup.CreateFPGrid();
}

// The shoulder's cells follow the fixed-point grid and the hip's the float grid, so each joint
// gets half-open [low, high) intervals the way its runtime lookup sees them.
CellRanges MakeCellRanges(Joint joint, const JointLimits<float>& lookup) {
    CellRanges ranges;
    for (int axis = 0; axis < 3; ++axis) {
        const int n = lookup.m_grid.m_cellCount[axis];
        ranges.low[axis].assign(n, 0.0);
        ranges.high[axis].assign(n, 0.0);
        // Hip: uniform float cells, so twist cell 0 is [-π, -π + 5 degrees).
        if (joint == Joint::Hip) {
            const double lo = lookup.m_grid.m_box.min[axis];
            const double size = lookup.m_grid.m_cellSize[axis];
            for (int i = 0; i < n; ++i) {
                ranges.low[axis][i] = lo + i * size;
                ranges.high[axis][i] = lo + (i + 1) * size;
            }
            continue;
        }
        // Every Q12 angle of the axis through the fixed-point lookup.
        std::vector<int> first(n, 1 << 30);
        std::vector<int> last(n, -(1 << 30));
        // Q12 holds 4096 units per radian, so a 5-degree cell takes 357 or 358 of the integers.
        // The other two angles stay 0 while one axis is scanned.
        for (int v = lookup.m_gridFP.m_box.min[axis]; v <= lookup.m_gridFP.m_box.max[axis]; ++v) {
            Vector3D<int> angles(0, 0, 0);
            angles[axis] = v;
            const int cell = lookup.m_gridFP.GetCellIfIntersectsInt(angles)[axis];
            first[cell] = std::min(first[cell], v);
            last[cell] = std::max(last[cell], v);
        }
        for (int i = 0; i < n; ++i) {
            // The range runs from the cell's first integer angle to just past its last: integers
            // 0..357 give [0, 358/4096) radians.
            ranges.low[axis][i] = first[i] / 4096.0;
            ranges.high[axis][i] = (last[i] + 1) / 4096.0;
        }
    }
    return ranges;
}

namespace {

// The arm in whole millimetres with the given segment lengths, or, for
// length 0, the realistic length whose rounding turns the segment least.
bool ArmCell(const JointLimits<float>& lookup, const Limb& limb, int upperLength, int forearmLength,
             Vector3D<int>& cell) {
    {
        // Shoulder joint at the origin and elbow and hand at whole-millimetre points; a length of
        // 0 picks the searched length whose rounding turns the segment least.
        const Vector3D<int> shoulder(0, 0, 0);
        const Vector3D<int> elbow =
            shoulder + (upperLength > 0 ? RoundedSegment(limb.upper, upperLength, upperLength)
                                        : RoundedSegment(limb.upper, kUpperArmLengths[0], kUpperArmLengths[1]));
        const Vector3D<int> hand =
            elbow + (forearmLength > 0 ? RoundedSegment(limb.lower, forearmLength, forearmLength)
                                       : RoundedSegment(limb.lower, kForearmLengths[0], kForearmLengths[1]));
        Vector3D<int> angles;
        Vector3D<int> singular;
        int32_t middle = 0;
        bool straight = false;
        bool nearSingular = false;
        if (!ArmCandidateInfo::ComputeRightEquivalentJointAngles_FP(Frame3DFP(), shoulder, elbow, hand, R, angles,
                                                                    middle, straight, nearSingular, singular)) {
            return false;
        }
        // Only a non-negative x index counts as a hit.
        cell = lookup.m_gridFP.GetCellIfIntersectsInt(angles);
        return cell.x >= 0;
    }
}

}  // namespace

// Shoulder limbs go through ArmCell with searched lengths; hip limbs go through ForwardAngles at
// kThighLength and kShinLength, then the float grid.
bool ForwardCell(Joint joint, const JointLimits<float>& lookup, const Limb& limb, Vector3D<int>& cell) {
    if (joint == Joint::Shoulder) {
        return ArmCell(lookup, limb, 0, 0, cell);
    }
    Vector3D<double> angles;
    bool straight = false;
    if (!ForwardAngles(joint, limb, kThighLength, kShinLength, angles, straight)) {
        return false;
    }
    cell = lookup.m_grid.GetCellIfIntersects(
        Vector3D<float>(static_cast<float>(angles.x), static_cast<float>(angles.y), static_cast<float>(angles.z)));
    return cell.x >= 0;
}

// Unlike ForwardCell, the arm here uses exactly the given lengths, each joint rounded to whole
// millimetres with no search.
bool ForwardAngles(Joint joint, const Limb& limb, double upperLength, double lowerLength, Vector3D<double>& angles,
                   bool& straight) {
    if (joint == Joint::Shoulder) {
        auto rounded = [](const Vector3D<double>& v, double length) {
            return Vector3D<int>(static_cast<int>(std::lround(v.x * length)), static_cast<int>(std::lround(v.y * length)),
                                 static_cast<int>(std::lround(v.z * length)));
        };
        const Vector3D<int> shoulder(0, 0, 0);
        const Vector3D<int> elbow = rounded(limb.upper, upperLength);
        const Vector3D<int> hand = elbow + rounded(limb.lower, lowerLength);
        Vector3D<int> q12;
        Vector3D<int> singular;
        int32_t middle = 0;
        bool nearSingular = false;
        if (!ArmCandidateInfo::ComputeRightEquivalentJointAngles_FP(Frame3DFP(), shoulder, elbow, hand, R, q12, middle,
                                                                    straight, nearSingular, singular)) {
            return false;
        }
        // Q12 to radians: 6434 becomes about 1.5708, a quarter turn.
        angles = Vector3D<double>(q12.x / 4096.0, q12.y / 4096.0, q12.z / 4096.0);
        return true;
    }
    // Hip: segments are scaled in double and narrowed to float points for the float leg code.
    auto scaled = [](const Vector3D<double>& v, double length) {
        return Vector3D<float>(static_cast<float>(v.x * length), static_cast<float>(v.y * length),
                               static_cast<float>(v.z * length));
    };
    const Vector3D<float> hip(0, 0, 0);
    const Vector3D<float> knee = scaled(limb.upper, upperLength);
    const Vector3D<float> foot = knee + scaled(limb.lower, lowerLength);
    Vector3D<float> legAngles;
    float middle = 0;
    if (!LegCandidateInfo::ComputeRightEquivalentJointAngles(Frame3D<float>(), hip, knee, foot, R, false, legAngles,
                                                             middle, straight)) {
        return false;
    }
    angles = Vector3D<double>(legAngles.x, legAngles.y, legAngles.z);
    return true;
}

// For each cell, up to 27 triples are tried, and the cell is marked at the first allowed one; the
// bend is fixed at π/2 because Allowed ignores the lower segment.
AllowedSet EvaluateCells(Joint joint, const JointLimits<float>& lookup) {
    const CellRanges ranges = MakeCellRanges(joint, lookup);
    AllowedSet allowed;
    // All cells start forbidden: 72 x 36 x 72 = 186,624 entries at the default sizes.
    allowed.cells.assign(static_cast<size_t>(allowed.nx) * allowed.ny * allowed.nz, 0);
    double fractions[kLattice];
    for (int k = 0; k < kLattice; ++k) {
        // Fractions 1/6, 1/2 and 5/6 of each cell range, so no sample lies on a cell edge.
        fractions[k] = (k + 0.5) / kLattice;
    }
    auto at = [&](int axis, int cell, int k) {
        return ranges.low[axis][cell] + fractions[k] * (ranges.high[axis][cell] - ranges.low[axis][cell]);
    };
    for (int iy = 0; iy < allowed.ny; ++iy) {
        for (int iz = 0; iz < allowed.nz; ++iz) {
            for (int ix = 0; ix < allowed.nx; ++ix) {
                bool any = false;
                for (int ky = 0; ky < kLattice && !any; ++ky) {
                    for (int kz = 0; kz < kLattice && !any; ++kz) {
                        for (int kx = 0; kx < kLattice && !any; ++kx) {
                            const Limb limb = LimbFromAngles(joint, at(0, ix, kx), at(1, iy, ky), at(2, iz, kz), kPi / 2);
                            any = Allowed(joint, limb);
                        }
                    }
                }
                if (any) {
                    allowed.Set(ix, iy, iz);
                }
            }
        }
    }
    return allowed;
}

// Upper lies along -a1, then +a1 (the hanging and the raised arm for the shoulder). The hinge
// sweeps the a2-a3 plane, which is perpendicular to a1, in 1-degree steps.
void AddPoles(Joint joint, const JointLimits<float>& lookup, AllowedSet& allowed) {
    const Basis b = BasisOf(joint);
    for (int pole = -1; pole <= 1; pole += 2) {
        for (int degrees = 0; degrees < 360; ++degrees) {
            const double phi = degrees * kPi / 180.0;
            Limb limb;
            limb.upper = b.a1 * static_cast<double>(pole);
            limb.hinge = b.a2 * std::cos(phi) + b.a3 * std::sin(phi);
            limb.lower = limb.hinge.Cross(limb.upper);
            Vector3D<int> cell;
            // The cell comes from the forward code rather than from angles, so a pole pose lands
            // where the runtime would put it; a rejected or unplaceable limb marks nothing.
            if (Allowed(joint, limb) && ForwardCell(joint, lookup, limb, cell)) {
                allowed.Set(cell.x, cell.y, cell.z);
            }
        }
    }
}

// Each cell's centre triple becomes a limb with bend π/2 and is sent back through ForwardCell; the
// check stops at the first cell that does not come back to itself.
bool CheckCellCentres(Joint joint, const JointLimits<float>& lookup, std::string& message) {
    const CellRanges ranges = MakeCellRanges(joint, lookup);
    const Vector3D<int>& n = lookup.m_grid.m_cellCount;
    for (int ix = 0; ix < n.x; ++ix) {
        for (int iy = 0; iy < n.y; ++iy) {
            for (int iz = 0; iz < n.z; ++iz) {
                const Vector3D<int> expected(ix, iy, iz);
                double centre[3];
                for (int axis = 0; axis < 3; ++axis) {
                    centre[axis] = (ranges.low[axis][expected[axis]] + ranges.high[axis][expected[axis]]) / 2;
                }
                const Limb limb = LimbFromAngles(joint, centre[0], centre[1], centre[2], kPi / 2);
                Vector3D<int> cell(-1, -1, -1);
                // cell keeps this default attempt's result, and the message reports it even after
                // the retries below.
                bool landed = ForwardCell(joint, lookup, limb, cell) && cell == expected;
                // Within 5 degrees of the poles a whole-millimetre arm turns
                // azimuth and twist by up to a cell; some realistic arm must
                // still land there.
                for (int upper = kUpperArmLengths[0]; !landed && joint == Joint::Shoulder && upper <= kUpperArmLengths[1];
                     ++upper) {
                    // Shoulder retries use each upper length from 250 to 400 mm with forearms 220,
                    // 230, ... 320: up to 151 x 11 = 1661 arms, stopping at the first that lands.
                    // The hip gets no retries.
                    for (int forearm = kForearmLengths[0]; !landed && forearm <= kForearmLengths[1]; forearm += 10) {
                        Vector3D<int> other;
                        landed = ArmCell(lookup, limb, upper, forearm, other) && other == expected;
                    }
                }
                if (!landed) {
                    std::ostringstream text;
                    text << FileName(joint) << ": the centre (" << centre[0] << ", " << centre[1] << ", "
                         << centre[2] << ") of cell (" << ix << ", " << iy << ", " << iz
                         << ") comes back from the joint-angle code in cell (" << cell.x << ", " << cell.y << ", "
                         << cell.z << ")";
                    message = text.str();
                    return false;
                }
            }
        }
    }
    return true;
}

// Brute force: each cell scans all cells for the nearest one of the other kind, so the cost grows
// with the square of rows x columns.
Array2D<int8_t> SignedDistance(const std::vector<uint8_t>& allowed, int rows, int columns, bool rowsPeriodic,
                               bool columnsPeriodic) {
    auto squaredDistance = [&](int r0, int c0, int r1, int c1) {
        int dr = std::abs(r0 - r1);
        int dc = std::abs(c0 - c1);
        // On a periodic axis the distance wraps: on 72 rows, rows 1 and 71 are 2 apart, not 70.
        if (rowsPeriodic) {
            dr = std::min(dr, rows - dr);
        }
        if (columnsPeriodic) {
            dc = std::min(dc, columns - dc);
        }
        return dr * dr + dc * dc;
    };
    Array2D<int8_t> mask;
    mask.SetSize(rows, columns, false);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const bool inside = allowed[static_cast<size_t>(r) * columns + c] != 0;
            // The nearest cell of the other kind.
            int nearest = -1;
            for (int r1 = 0; r1 < rows; ++r1) {
                for (int c1 = 0; c1 < columns; ++c1) {
                    if ((allowed[static_cast<size_t>(r1) * columns + c1] != 0) != inside) {
                        const int d = squaredDistance(r, c, r1, c1);
                        if (nearest < 0 || d < nearest) {
                            nearest = d;
                        }
                    }
                }
            }
            int value = 0;
            if (nearest < 0) {
                // With no cell of the other kind, an all-allowed mask is -127 everywhere and an
                // all-forbidden one is 127.
                value = inside ? -127 : 127;
            } else {
                // Rounds the distance up, and the 1e-9 keeps an exact root such as sqrt(4) = 2
                // from being pushed to 3. A forbidden cell beside an allowed one gets 1, a
                // diagonal one gets 2, and an allowed cell beside a forbidden one gets 1 - 1 = 0.
                const int cells = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(nearest)) - 1e-9));
                value = inside ? -(cells - 1) : cells;
            }
            mask(r, c) = static_cast<int8_t>(std::max(-127, std::min(127, value)));
        }
    }
    return mask;
}

// A 2-D cell is allowed when any cell along the dropped axis is: xy drops azimuth, xz drops
// elevation and yz drops twist.
Masks MasksFromAllowedSet(const AllowedSet& allowed) {
    std::vector<uint8_t> xy(static_cast<size_t>(allowed.nx) * allowed.ny, 0);
    std::vector<uint8_t> xz(static_cast<size_t>(allowed.nx) * allowed.nz, 0);
    std::vector<uint8_t> yz(static_cast<size_t>(allowed.ny) * allowed.nz, 0);
    for (int ix = 0; ix < allowed.nx; ++ix) {
        for (int iy = 0; iy < allowed.ny; ++iy) {
            for (int iz = 0; iz < allowed.nz; ++iz) {
                if (allowed.At(ix, iy, iz)) {
                    xy[static_cast<size_t>(ix) * allowed.ny + iy] = 1;
                    xz[static_cast<size_t>(ix) * allowed.nz + iz] = 1;
                    yz[static_cast<size_t>(iy) * allowed.nz + iz] = 1;
                }
            }
        }
    }
    Masks masks;
    // The periodic flags follow each projection's row and column axes: twist and azimuth wrap,
    // elevation does not.
    masks.xy = SignedDistance(xy, allowed.nx, allowed.ny, true, false);
    masks.xz = SignedDistance(xz, allowed.nx, allowed.nz, true, true);
    masks.yz = SignedDistance(yz, allowed.ny, allowed.nz, false, true);
    return masks;
}

// The centre check runs first, so masks are only produced from a grid that LimbFromAngles inverts.
// On failure, masks is left untouched and error describes the first bad cell.
bool GenerateMasks(Joint joint, Masks& masks, std::string& error) {
    JointLimits<float> lookup;
    MakeLookup(lookup);
    if (!CheckCellCentres(joint, lookup, error)) {
        return false;
    }
    AllowedSet allowed = EvaluateCells(joint, lookup);
    // Runs after the lattice pass and only ever sets cells.
    AddPoles(joint, lookup, allowed);
    masks = MasksFromAllowedSet(allowed);
    return true;
}

std::string FileBytes(const Masks& masks) {
    std::ostringstream out;
    JointLimits<float>::WriteMasks(out, masks.xy, masks.xz, masks.yz);
    return out.str();
}

const char* FileName(Joint joint) { return joint == Joint::Shoulder ? "s.dat" : "h.dat"; }

}  // namespace joint_limit_generator
