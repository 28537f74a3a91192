/*
 * Writes an implicit surface to a stream and reads it back, all or nothing. Write emits the
 * version, the two grid corners, the cell counts, multipliers and shifts, the signed-distance
 * dimensions, and then the raw int samples. ParseBlock reads the same fields in that order into a
 * StreamBlock and checks them without touching the object. ReadBlock calls ApplyBlock only when
 * ParseBlock succeeds; ApplyBlock rebuilds the grid and copies the distances.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/ImplicitSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "QuorLibrary/Math/SaturatingCast.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/StreamBlockReader.h"
#include "QuorLibrary/Utilities/Serialization.h"

using vela_serialization::ReadRaw;
using vela_serialization::WriteRaw;

void ImplicitSurface::Write(std::ostream& out) const {
    // The version comes first so that ParseBlock can refuse another layout before it reads any
    // other field.
    WriteRaw(out, static_cast<int32_t>(kStreamVersion));
    for (const Vector3D<float>* corner : {&grid.m_box.min, &grid.m_box.max}) {
        WriteBinary(out, corner->x, corner->y, corner->z);
    }
    for (const Vector3D<int>* triple : {&grid.m_cellCount, &grid.m_multiplier, &grid.m_shift}) {
        WriteBinary(out, triple->x, triple->y, triple->z);
    }
    // The dimensions are written apart from the cell counts, and ParseBlock requires the two to be
    // equal.
    WriteBinary(out, static_cast<int32_t>(signedDistance.Dim0()), static_cast<int32_t>(signedDistance.Dim1()),
                static_cast<int32_t>(signedDistance.Dim2()));
    if (signedDistance.Size() > 0) {
        // The samples go out as Size() raw ints in host byte order, which ReadElements expects
        // back.
        out.write(reinterpret_cast<const char*>(signedDistance.Data()),
                  static_cast<std::streamsize>(signedDistance.Size()) * static_cast<std::streamsize>(sizeof(int)));
    }
}

bool ImplicitSurface::ParseBlock(std::istream& in, StreamBlock& block, std::string& reason) {
    // Every read that runs short reports this one reason.
    const std::string early = "the stream ends inside the implicit surface";
    int32_t version = 0;
    if (!ReadRaw(in, version)) {
        reason = early;
        return false;
    }
    if (version != kStreamVersion) {
        reason = "implicit-surface version " + std::to_string(version);
        return false;
    }
    Vector3D<float> corners[2];
    Vector3D<int> triples[4];  // counts, multipliers, shifts, dimensions
    for (Vector3D<float>& c : corners) {
        if (!ReadRaw(in, c.x) || !ReadRaw(in, c.y) || !ReadRaw(in, c.z)) {
            reason = early;
            return false;
        }
    }
    for (Vector3D<int>& t : triples) {
        if (!ReadRaw(in, t.x) || !ReadRaw(in, t.y) || !ReadRaw(in, t.z)) {
            reason = early;
            return false;
        }
    }
    const Vector3D<int>& counts = triples[0];
    // The product is 64-bit and is checked against kMaxCells only after each axis has passed its
    // own bound.
    int64_t cells = 1;
    for (int axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(corners[0][axis]) || !std::isfinite(corners[1][axis])) {
            reason = "a grid corner is not finite";
            return false;
        }
        if (counts[axis] < 1 || counts[axis] > kMaxCellsPerAxis) {
            reason = "grid cell count " + std::to_string(counts[axis]);
            return false;
        }
        cells *= counts[axis];
    }
    if (cells > kMaxCells) {
        reason = "a grid of " + std::to_string(cells) + " cells";
        return false;
    }
    for (int axis = 0; axis < 3; ++axis) {
        // The subtraction is done in double: two extreme finite float corners can differ by more
        // than float's range.
        const double extent = static_cast<double>(corners[1][axis]) - static_cast<double>(corners[0][axis]);
        if (extent > kMaxExtentMm) {
            // Finite corners may lie 2^129 mm apart: printed, not converted.
            char text[96];
            std::snprintf(text, sizeof(text), "a grid %.0f mm long on an axis (at most %d)", extent, kMaxExtentMm);
            reason = text;
            return false;
        }
    }
    // The grid derives its cell sizes and lookups from the checked corners and counts.
    Grid3D<float> g(counts.x, counts.y, counts.z, Box3D<float>(corners[0], corners[1]));
    for (int axis = 0; axis < 3; ++axis) {
        // Cells below 1 mm leave the integer lookups without a cell size.
        if (!std::isfinite(g.m_cellSize[axis]) || vela_math::SaturatingTruncate(g.m_cellSize[axis]) < 1) {
            reason = "a grid cell size below 1 mm";
            return false;
        }
    }
    // The lookups index without clamping from below: they must be the ones
    // the grid derives.
    g.SetMAndM(kLookupShift);
    // Stored lookups that differ from the derived ones in any component are refused.
    if (triples[1] != g.m_multiplier || triples[2] != g.m_shift) {
        reason = "grid lookups that do not fit the grid";
        return false;
    }
    if (triples[3] != counts) {
        reason = "signed distances whose dimensions differ from the grid";
        return false;
    }
    // Exactly `cells` samples are read; a short stream refuses the whole block.
    if (!vela_serialization::ReadElements(in, block.signedDistance, static_cast<size_t>(cells))) {
        reason = early;
        return false;
    }
    // The grid goes into the block only after every check has passed.
    block.grid = g;
    return true;
}

void ImplicitSurface::ApplyBlock(const StreamBlock& block) {
    // Initialize sizes signedDistance from the grid. The copy is bounded by both sizes, so neither
    // array is overrun.
    Initialize(block.grid);
    const int n = signedDistance.Size();
    for (int i = 0; i < n && i < static_cast<int>(block.signedDistance.size()); ++i) {
        signedDistance[i] = block.signedDistance[i];
    }
    // The derived quantities need the new distances, so this runs after the copy.
    PrecomputeAdditionalQuantities();
}

bool ImplicitSurface::Read(std::istream& in) { return vela_body_model::ReadBlock(in, *this, "Implicit surface"); }
