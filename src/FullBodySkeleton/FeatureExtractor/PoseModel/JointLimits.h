#pragma once

// Whether a joint rotation is anatomically possible: a signed distance to the
// allowed region of the three right-equivalent angles of an arm or a leg
// (twist x in [-pi, pi], elevation y in [-pi/2, pi/2], azimuth z in
// [-pi, pi]), stored as three masks, one per pair of angles (XY, XZ, YZ).
// The distance of a rotation is the largest of its three mask values: a
// rotation is allowed only when all three projections are. Values are in
// cells: negative inside, 0 on the border, positive outside.
//
// File layout ("s.dat" for the shoulder, "h.dat" for the hip), raw
// little-endian, three masks one after the other, each int32 rows, int32
// columns, then rows x columns signed bytes row by row: XY (nx x ny), XZ
// (nx x nz), YZ (ny x nz).

#include <cstdint>
#include <iosfwd>
#include <string>

#include "QuorLibrary/Math/Grid3D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array2D.h"

template <typename T>
class JointLimits;

template <>
class JointLimits<float> {
public:
    // Cells per axis a file may hold.
    static constexpr int kMaxCells = 4096;
    // The answer for a rotation without a cell (outside the angle box, an
    // angle that is not a number, or no model loaded): not allowed.
    static constexpr float kNoCellDistance = 127.0f;

    // No masks; both grids one cell over the unit box.
    JointLimits();
    ~JointLimits();
    JointLimits(const JointLimits&) = delete;
    JointLimits& operator=(const JointLimits&) = delete;

    // Reads the masks from m_dataFile and lays the angle grid over them.
    // False with the model unchanged and the file and reason on standard
    // error and in the log when the file is missing, not a regular file
    // (a folder, a pipe, a device), larger than three masks of kMaxCells
    // squared, unreadable, truncated, longer than its masks, or holds sizes
    // that are not positive, exceed kMaxCells or disagree.
    bool ReadJointLimitsData();
    // The fixed-point twin of the angle grid (angles x 4096); fixed-point
    // queries use the unit-box grid until it runs.
    void CreateFPGrid();

    // max(XY, XZ, YZ) at the rotation's cell, radians.
    float GetRightJointRotationSignedDistance(const Vector3D<float>& angles) const;
    // YZ alone, for limbs whose twist is not defined.
    float GetRightJointRotationSignedDistanceYZ(const Vector3D<float>& angles) const;
    // The same for angles in Q12 radians, through the fixed-point grid.
    float GetRightJointRotationSignedDistanceFP(const Vector3D<int>& angles) const;
    float GetRightJointRotationSignedDistanceYZFP(const Vector3D<int>& angles) const;

    // Writes the three masks in the file layout; false when the stream fails.
    static bool WriteMasks(std::ostream& out, const Array2D<int8_t>& xy, const Array2D<int8_t>& xz,
                           const Array2D<int8_t>& yz);

    // "shoulder" or "hip", set by the loader.
    std::string m_name;
    // Full path of the data file.
    std::string m_dataFile;
    Array2D<int8_t> m_xyMask;
    Array2D<int8_t> m_xzMask;
    Array2D<int8_t> m_yzMask;
    // The distance a relaxed float test still accepts.
    float m_floatAllowance;
    // The distance a relaxed fixed-point test still accepts.
    int32_t m_intAllowance;
    Grid3D<float> m_grid;
    Grid3D<int> m_gridFP;

private:
    float Distance(const Vector3D<int>& cell, bool yzOnly) const;
};
