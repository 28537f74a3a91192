/*
 * Measures how far a world point lies from the body a pose describes, as squared distances. For
 * the torso, the point is moved into the torso frame and located in a cell of the torso model's
 * grid. The distance to that cell is added to the cell's stored signed distance and squared; the
 * float version measures to the cell's lower corner, the fixed-point one to its centre.
 * GetDistanceSquared_FP takes the smallest of the torso, head and limb distances over the pose's
 * valid parts. Squared differences are taken in 64 bits, because the square of an int difference
 * can exceed the int range.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "QuorLibrary/Math/SaturatingCast.h"

namespace {

// Each difference of two ints can need 33 bits, and its square far more, so both are computed in
// 64 bits.
int64_t SquaredDistance64(const Vector3D<int>& a, const Vector3D<int>& b) {
    const int64_t dx = int64_t(a.x) - b.x;
    const int64_t dy = int64_t(a.y) - b.y;
    const int64_t dz = int64_t(a.z) - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The signed distance of a cell, 0 for a grid whose storage does not cover
// it (a model without a field).
int CellDistance(const Array3D<int>& field, const Vector3D<int>& cell) {
    // An out-of-range cell adds nothing, so the result is then the distance to the cell alone.
    if (cell.x < 0 || cell.y < 0 || cell.z < 0 || cell.x >= field.Dim0() || cell.y >= field.Dim1() ||
        cell.z >= field.Dim2()) {
        return 0;
    }
    return field(cell.x, cell.y, cell.z);
}

// The smaller of the two segments' squared distances, each less its radius.
int64_t LimbDistance(const Segment3DAccelFP* segments, const int* squaredRadii, const Vector3D<int>& point) {
    // squaredRadii[0] belongs to the upper segment and [1] to the lower one. Inside a segment's
    // radius the value is negative, and the caller clamps it.
    const int64_t upper = int64_t(segments[Pose::UPPER_SEGMENT].GetDistanceSquared(point)) - squaredRadii[0];
    const int64_t lower = int64_t(segments[Pose::LOWER_SEGMENT].GetDistanceSquared(point)) - squaredRadii[1];
    return std::min(upper, lower);
}

}  // namespace

float PoseGeometry::GetTorsoDistanceSquared(const Pose& pose, const BodyParameters& body,
                                            const Vector3D<float>& point) {
    const ImplicitSurface& surface = body.torsoModel.implicitSurface;
    const Grid3D<float>& grid = surface.Grid();
    const Grid3D<int>& integerGrid = surface.IntegerGrid();
    const Vector3D<float> local = pose.torso.WorldToFrame(point);
    Vector3D<int> cell;
    Vector3D<float> corner;
    for (int axis = 0; axis < 3; ++axis) {
        const int last = grid.m_cellCount[axis] - 1;
        // The index counts cells from the box minimum and is clamped afterwards, so outside points
        // use an edge cell. For example, a minimum of -500, an inverse cell size of 0.1 and a
        // local -480 give (20 × 0.1) = cell 2.
        const int index = vela_math::SaturatingTruncate((local[axis] - grid.m_box.min[axis]) * grid.m_invCellSize[axis]);
        cell[axis] = std::max(0, std::min(index, last));
        // The corner is taken from the integer grid's box and cell size, not from the float
        // grid's.
        corner[axis] = static_cast<float>(integerGrid.m_box.min[axis] + cell[axis] * integerGrid.m_cellSize[axis]);
    }
    // For a point clamped to an edge cell, the full distance to that cell's corner is added to the
    // cell's signed distance.
    const float d = std::sqrt((corner - local).MagnitudeSquared()) +
                    static_cast<float>(CellDistance(surface.SignedDistance(), cell));
    return d * d;
}

int PoseGeometry::GetTorsoDistanceSquared_FP(const Pose& pose, const BodyParameters& body,
                                             const Vector3D<int>& point) {
    const ImplicitSurface& surface = body.torsoModel.implicitSurface;
    const Grid3D<int>& grid = surface.IntegerGrid();
    const Vector3D<int> local = pose.torsoFP.WorldToFrame(point);
    const Vector3D<int> cell = grid.GetCellInt(local);
    Vector3D<int> centre;
    for (int axis = 0; axis < 3; ++axis) {
        // The centre is the minimum, plus cell × size, plus half a cell: a minimum of 0, a size of
        // 16 and cell 3 give 56.
        centre[axis] = grid.m_box.min[axis] + cell[axis] * grid.m_cellSize[axis] + (grid.m_cellSize[axis] >> 1);
    }
    const int64_t e = SquaredDistance64(centre, local);
    const int64_t d = int64_t(CellDistance(surface.SignedDistance(), cell)) +
                      static_cast<int64_t>(std::sqrt(static_cast<double>(static_cast<float>(e))) + 0.5);
    return vela_math::SaturateToInt(std::min<int64_t>(d * d, INT_MAX));
}

int PoseGeometry::GetDistanceSquared_FP(const Pose& pose, const BodyParameters& body, const Vector3D<int>& point) {
    // Starting from the largest int, each valid part can only lower the result.
    int64_t best = INT_MAX;
    if (pose.torsoValid) {
        best = GetTorsoDistanceSquared_FP(pose, body, point);
    }
    if (pose.headValid) {
        // The head counts as a sphere: its squared distance from the head point, less half the
        // head height squared.
        best = std::min(best, SquaredDistance64(pose.headFP, point) - body.halfHeadHeightSquaredFP);
    }
    const int* radii = body.limbRadiusSquaredFP;
    for (Side side : {L, R}) {
        if (pose.armValid[side]) {
            best = std::min(best, LimbDistance(pose.armSegmentsFP[side], radii, point));
        }
        if (pose.legValid[side]) {
            // Legs use entries 2 and 3 of the squared radius array, while arms use 0 and 1.
            best = std::min(best, LimbDistance(pose.legSegmentsFP[side], radii + 2, point));
        }
    }
    // A negative value means the point lies inside some part, so it counts as 0.
    return best < 0 ? 0 : static_cast<int>(best);
}
