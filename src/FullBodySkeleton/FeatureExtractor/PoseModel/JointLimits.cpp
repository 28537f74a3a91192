// The joint-limit masks: loading, checking and the signed-distance lookups.

#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointLimits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits.h>
#include <sstream>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointAngles.h"
#include "OSLayer/XnLog.h"

namespace {

// The grid's box: twist and azimuth over [-π, π], elevation over [-π/2, π/2].
const Vector3D<float> kBoxMin(-joint_angles::kPi, -joint_angles::kHalfPi, -joint_angles::kPi);
const Vector3D<float> kBoxMax(joint_angles::kPi, joint_angles::kHalfPi, joint_angles::kPi);

// Empty when getcwd fails, for example on a path longer than the buffer.
std::string WorkingDirectory() {
    std::vector<char> buffer(PATH_MAX + 1, '\0');
    return getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data()) : std::string();
}

// Walks a file's bytes mask by mask; every fault ends the walk with its
// reason.
class MaskParser {
public:
    // Keeps a reference, so the byte vector must outlive the parser; reading starts at offset 0.
    explicit MaskParser(const std::vector<char>& bytes) : m_bytes(bytes) {}

    // Reads two int32 sizes, checks them against 1 to kMaxCells and against the bytes left, and
    // only then resizes and fills mask, so a failure leaves mask untouched.
    bool ReadMask(const char* name, Array2D<int8_t>& mask, std::string& fault) {
        int32_t rows = 0;
        int32_t columns = 0;
        if (!ReadInt(rows) || !ReadInt(columns)) {
            fault = std::string("ends inside the sizes of mask ") + name;
            return false;
        }
        if (rows < 1 || columns < 1 || rows > JointLimits<float>::kMaxCells ||
            columns > JointLimits<float>::kMaxCells) {
            std::ostringstream text;
            text << "mask " << name << " has sizes " << rows << " x " << columns << " (each must be 1 to "
                 << JointLimits<float>::kMaxCells << ")";
            fault = text.str();
            return false;
        }
        // At most kMaxCells squared, 16777216, computed in size_t so the product cannot overflow.
        const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(columns);
        // The subtraction cannot wrap: every advance of m_offset is checked against the size
        // first.
        if (m_bytes.size() - m_offset < n) {
            std::ostringstream text;
            text << "is shorter than its sizes announce: mask " << name << " needs " << n << " bytes, "
                 << m_bytes.size() - m_offset << " remain";
            fault = text.str();
            return false;
        }
        mask.SetSize(rows, columns, false);
        // One block copy, so the mask is filled row by row from element (0, 0).
        std::memcpy(&mask(0, 0), m_bytes.data() + m_offset, n);
        m_offset += n;
        return true;
    }
    size_t Remaining() const { return m_bytes.size() - m_offset; }

private:
    // Host byte order; false with the offset unchanged when fewer than four bytes remain.
    bool ReadInt(int32_t& value) {
        if (m_bytes.size() - m_offset < sizeof(value)) {
            return false;
        }
        std::memcpy(&value, m_bytes.data() + m_offset, sizeof(value));
        m_offset += sizeof(value);
        return true;
    }

    const std::vector<char>& m_bytes;
    size_t m_offset = 0;
};

// The whole of an opened file: a regular file no longer than three masks
// of the largest size, so that a device or a pipe in its place is never
// read without end.
bool ReadLimitsFile(int fd, std::vector<char>& bytes, std::string& fault) {
    constexpr int64_t kMaskBytes = int64_t{JointLimits<float>::kMaxCells} * JointLimits<float>::kMaxCells;
    // 3 × (8 + 16777216) = 50331672 bytes.
    constexpr int64_t kMaxFileBytes = 3 * (2 * int64_t{sizeof(int32_t)} + kMaskBytes);
    struct stat status;
    // fstat on the already opened descriptor, so the checks apply to the very file that is read.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        fault = "is not a regular file";
        return false;
    }
    if (status.st_size > kMaxFileBytes) {
        fault = "holds " + std::to_string(status.st_size) + " bytes, more than three masks of the largest size (" +
                std::to_string(kMaxFileBytes) + ")";
        return false;
    }
    bytes.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted read is retried; a read of 0 bytes ends the loop early.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fault = std::string("could not be read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    // A file cut short while it was read has fewer bytes than its size said.
    bytes.resize(done);
    return true;
}

}  // namespace

JointLimits<float>::JointLimits() : m_floatAllowance(1.1f), m_intAllowance(1) {}

JointLimits<float>::~JointLimits() = default;

// Parses into local masks and swaps them in only when every check passes, so a failed read keeps
// the previous model. The float grid is laid over the new masks here; the fixed-point grid stays
// as it was until CreateFPGrid runs again.
bool JointLimits<float>::ReadJointLimitsData() {
    // Opened without waiting: a pipe in the file's place must not hold the
    // tracker's creation until someone writes to it.
    const int fd = open(m_dataFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved before the output calls, which may change it.
        const int error = errno;
        std::cerr << "Could not find data file " << m_dataFile << "\n"
                  << "current working directory = " << WorkingDirectory() << "\n";
        xnLogError(XN_LOG_MASK_ALL, "Joint limits file %s cannot be opened: %s", m_dataFile.c_str(),
                   std::strerror(error));
        return false;
    }
    std::vector<char> bytes;
    std::string fault;
    bool good = ReadLimitsFile(fd, bytes, fault);
    // Closed right after reading, before any check can return.
    close(fd);
    Array2D<int8_t> xy;
    Array2D<int8_t> xz;
    Array2D<int8_t> yz;
    MaskParser parser(bytes);
    // && stops at the first failure, so fault keeps the first reason and later masks are not read.
    good = good && parser.ReadMask("XY", xy, fault) && parser.ReadMask("XZ", xz, fault) &&
           parser.ReadMask("YZ", yz, fault);
    // XY fixes nx × ny; XZ must have nx rows, YZ ny rows and as many columns as XZ. Example: XY 30
    // × 15, XZ 30 × 60, YZ 15 × 60.
    if (good && (xz.Rows() != xy.Rows() || yz.Rows() != xy.Columns() || yz.Columns() != xz.Columns())) {
        std::ostringstream text;
        text << "has masks of disagreeing sizes: XY " << xy.Rows() << " x " << xy.Columns() << ", XZ " << xz.Rows()
             << " x " << xz.Columns() << ", YZ " << yz.Rows() << " x " << yz.Columns();
        fault = text.str();
        good = false;
    }
    if (good && parser.Remaining() != 0) {
        std::ostringstream text;
        text << "has " << parser.Remaining() << " bytes after its third mask";
        fault = text.str();
        good = false;
    }
    if (!good) {
        std::cerr << "Joint limits file " << m_dataFile << " " << fault << "\n";
        xnLogError(XN_LOG_MASK_ALL, "Joint limits file %s %s", m_dataFile.c_str(), fault.c_str());
        return false;
    }
    m_xyMask.Swap(xy);
    m_xzMask.Swap(xz);
    m_yzMask.Swap(yz);
    // Cell counts nx, ny, nz come from XY rows, XY columns and XZ columns.
    m_grid.Initialize(m_xyMask.Rows(), m_xyMask.Columns(), m_xzMask.Columns(), Box3D<float>(kBoxMin, kBoxMax));
    return true;
}

// Bounds round to the nearest Q12 value: π gives floor(12867.96 + 0.5) = 12868 and π/2 gives 6434,
// equal to kPiFP and kHalfPiFP. Uses the float grid's cell counts, so it must run after each
// successful ReadJointLimitsData.
void JointLimits<float>::CreateFPGrid() {
    Vector3D<int> lo;
    Vector3D<int> hi;
    for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = static_cast<int>(std::floor(4096.0f * m_grid.m_box.min[axis] + 0.5f));
        hi[axis] = static_cast<int>(std::floor(4096.0f * m_grid.m_box.max[axis] + 0.5f));
    }
    m_gridFP.Initialize(m_grid.m_cellCount.x, m_grid.m_cellCount.y, m_grid.m_cellCount.z, Box3D<int>(lo, hi));
    m_gridFP.SetMAndM(15);
}

float JointLimits<float>::Distance(const Vector3D<int>& cell, bool yzOnly) const {
    // A cell outside the masks comes from a rotation outside the box, or
    // from a fixed-point grid made for masks of other sizes.
    if (cell.x < 0 || cell.y < 0 || cell.z < 0 || cell.x >= m_xyMask.Rows() || cell.y >= m_yzMask.Rows() ||
        cell.z >= m_yzMask.Columns()) {
        return kNoCellDistance;
    }
    // Each mask is indexed by its own pair of cell coordinates: YZ by (y, z), XY by (x, y), XZ by
    // (x, z).
    const int yzValue = m_yzMask(cell.y, cell.z);
    if (yzOnly) {
        return static_cast<float>(yzValue);
    }
    const int xyValue = m_xyMask(cell.x, cell.y);
    const int xzValue = m_xzMask(cell.x, cell.z);
    // Example: XY −3, XZ −1, YZ 2 gives 2, outside, because one projection is outside.
    return static_cast<float>(std::max(xyValue, std::max(xzValue, yzValue)));
}

float JointLimits<float>::GetRightJointRotationSignedDistance(const Vector3D<float>& angles) const {
    return Distance(m_grid.GetCellIfIntersects(angles), false);
}

float JointLimits<float>::GetRightJointRotationSignedDistanceYZ(const Vector3D<float>& angles) const {
    return Distance(m_grid.GetCellIfIntersects(angles), true);
}

// Through m_gridFP, which matches the masks only after CreateFPGrid.
float JointLimits<float>::GetRightJointRotationSignedDistanceFP(const Vector3D<int>& angles) const {
    return Distance(m_gridFP.GetCellIfIntersectsInt(angles), false);
}

float JointLimits<float>::GetRightJointRotationSignedDistanceYZFP(const Vector3D<int>& angles) const {
    return Distance(m_gridFP.GetCellIfIntersectsInt(angles), true);
}

// Per mask, two int32 sizes in host byte order, then rows × columns bytes; an empty mask writes
// only its sizes, which ReadMask would reject.
bool JointLimits<float>::WriteMasks(std::ostream& out, const Array2D<int8_t>& xy, const Array2D<int8_t>& xz,
                                    const Array2D<int8_t>& yz) {
    for (const Array2D<int8_t>* mask : {&xy, &xz, &yz}) {
        const int32_t sizes[2] = {mask->Rows(), mask->Columns()};
        out.write(reinterpret_cast<const char*>(sizes), sizeof(sizes));
        if (mask->Rows() > 0 && mask->Columns() > 0) {
            out.write(reinterpret_cast<const char*>(&(*mask)(0, 0)),
                      static_cast<std::streamsize>(mask->Rows()) * mask->Columns());
        }
    }
    // The stream is checked once after all writes, so a failure in any mask gives false.
    return static_cast<bool>(out);
}
