/*
 * Writes and reads the frames of the scene analyzer's record file, on top of AlgoOutput's header
 * and frame framing. WriteHeader adds the label map size, and Write adds each frame's floor, label
 * runs and users box. For reading, InitializeData reads the sizes and sizes m_labels. ReadData
 * reads the next frame into the public members through ReadFrame and clears the labels on failure.
 * CompareData reads the next frame into separate buffers and compares it with the members.
 * m_bHeaderValid gates every frame read.
 */
#include "SceneAnalyzer/SAOutput.h"

#include <algorithm>
#include <cstring>

#include "QuorLibrary/Utilities/Serialization.h"
#include "QuorLibrary/Utilities/StringUtils.h"
#include "SceneAnalyzer/SAStateSimilarity.h"

namespace {

using vela_serialization::ReadRaw;
using vela_serialization::WriteRaw;

void WriteCorner(std::ostream& out, const Vector3D<int>& corner) {
    WriteRaw(out, static_cast<int32_t>(corner.x));
    WriteRaw(out, static_cast<int32_t>(corner.y));
    WriteRaw(out, static_cast<int32_t>(corner.z));
}

bool ReadCorner(std::istream& in, Vector3D<int>& corner) {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    if (!ReadRaw(in, x) || !ReadRaw(in, y) || !ReadRaw(in, z)) {
        return false;
    }
    corner = Vector3D<int>(x, y, z);
    return true;
}

// Boxes match only when both corners match exactly.
bool SameBox(const Box3D<int>& a, const Box3D<int>& b) { return a.min == b.min && a.max == b.max; }

// Coefficients compare as the bytes the file holds: a frame equals itself
// even when a coefficient is not a number.
bool SameFloor(const Vector3D<double>& a, const Vector3D<double>& b) {
    // Comparing bytes makes NaN equal to the same NaN, but it also makes 0.0 and -0.0 differ.
    const double as[3] = {a.x, a.y, a.z};
    const double bs[3] = {b.x, b.y, b.z};
    return std::memcmp(as, bs, sizeof(as)) == 0;
}

}  // namespace

SAOutput::SAOutput(Mode mode)
    : AlgoOutput(mode, kDataVersion, kExtension),
      m_floor(0.0, 0.0, 0.0),
      m_nWidth(0),
      m_nHeight(0),
      m_bHeaderValid(false) {}

bool SAOutput::WriteHeader(const std::string& recording, const std::string& versionName, int width, int height) {
    if (!InitializeWriting(recording, versionName, false)) {
        return false;
    }
    WriteRaw(m_file, static_cast<int32_t>(width));
    WriteRaw(m_file, static_cast<int32_t>(height));
    FinalizeHeader();
    return true;
}

void SAOutput::Write(int frameId, const xn::SceneMetaData& labels, const Vector3D<double>& floor,
                     const Box3D<int>& usersBox) {
    StartFrame(frameId);
    WriteRaw(m_file, floor.x);
    WriteRaw(m_file, floor.y);
    WriteRaw(m_file, floor.z);
    // Negative resolutions count as 0 pixels. The product is taken in int64 so a large map cannot
    // overflow it.
    const int64_t pixels = static_cast<int64_t>(std::max(labels.XRes(), 0)) * std::max(labels.YRes(), 0);
    WriteLabelRuns(labels.Data(), pixels);
    WriteCorner(m_file, usersBox.min);
    WriteCorner(m_file, usersBox.max);
    FinalizeFrame();
}

void SAOutput::InitializeData() {
    // The header is valid only if the sizes were read and a map of those sizes could be allocated.
    m_bHeaderValid = ReadLabelMapSize(m_nWidth, m_nHeight);
    m_bHeaderValid = m_bHeaderValid && ResetLabels(m_labels);
}

// Each call reallocates the map at the header's width and height and zeroes every byte. ReadFrame
// therefore starts from an all-0 map.
bool SAOutput::ResetLabels(xn::SceneMetaData& labels) const {
    if (labels.AllocateData(static_cast<XnUInt32>(m_nWidth), static_cast<XnUInt32>(m_nHeight)) != XN_STATUS_OK) {
        return false;
    }
    if (labels.DataSize() > 0) {
        std::memset(labels.WritableData(), 0, labels.DataSize());
    }
    return true;
}

bool SAOutput::ReadFrame(std::istream& in, Vector3D<double>& floor, xn::SceneMetaData& labels,
                         Box3D<int>& box) const {
    if (!m_bHeaderValid || !ResetLabels(labels)) {
        return false;
    }
    floor = Vector3D<double>(0.0, 0.0, 0.0);
    // When m_nLegacyMarker equals LEGACY_MARKER, the frame carries no coefficients and the floor
    // stays (0, 0, 0).
    if (m_nLegacyMarker != LEGACY_MARKER && !(ReadRaw(in, floor.x) && ReadRaw(in, floor.y) && ReadRaw(in, floor.z))) {
        return false;
    }
    // Runs fill the map in order; a run of length 0 ends them. One past the
    // map, or below 0, is not a map of this size.
    const int32_t pixels = m_nWidth * m_nHeight;
    XnLabel* data = labels.WritableData();
    int32_t filled = 0;
    do {
        int32_t length = 0;
        XnLabel label = 0;
        // Checking length against pixels - filled rejects an overrun without computing filled +
        // length.
        if (!ReadRaw(in, length) || !ReadRaw(in, label) || length < 0 || length > pixels - filled) {
            return false;
        }
        // A 4 by 2 map read as {5,1},{3,2} fills all 8 pixels and leaves the loop without reading
        // a terminating run. Read as {5,1},{0,0}, it stops at 5 filled and returns false. A
        // 0-pixel map reads exactly one run, which must be {0, label}.
        if (length == 0) {
            break;
        }
        std::fill(data + filled, data + filled + length, label);
        filled += length;
    } while (filled < pixels);
    return filled == pixels && ReadCorner(in, box.min) && ReadCorner(in, box.max);
}

bool SAOutput::ReadData() {
    if (!ReadFrame(m_file, m_floor, m_labels, m_usersBox)) {
        // A frame that fails to read leaves a zeroed map rather than a partial one.
        ClearData();
        return false;
    }
    return true;
}

void SAOutput::ClearData() {
    // A map laid over another's pixels gets its own before they are cleared.
    if (m_labels.Data() != m_labels.OwnedBuffer() || m_labels.Data() == nullptr) {
        m_labels.AllocateData(static_cast<XnUInt32>(std::max(m_labels.XRes(), 0)),
                              static_cast<XnUInt32>(std::max(m_labels.YRes(), 0)));
    }
    // Zeroing is skipped when the map still has no buffer or no bytes.
    if (m_labels.WritableData() != nullptr && m_labels.DataSize() > 0) {
        std::memset(m_labels.WritableData(), 0, m_labels.DataSize());
    }
}

bool SAOutput::CompareData(std::string* message) const {
    using vela_sa_state::Differs;
    // The file's own buffer, read through a stream of its own: the data
    // stays as it is.
    std::istream in(m_file.rdbuf());
    Vector3D<double> floor;
    Box3D<int> box;
    if (!ReadFrame(in, floor, m_fileLabels, box)) {
        Differs(true, "frame", message, "not readable");
        return false;
    }
    if (Differs(!SameFloor(floor, m_floor), "m_floor", message)) {
        return false;
    }
    const bool sameSize = m_labels.XRes() == m_fileLabels.XRes() && m_labels.YRes() == m_fileLabels.YRes();
    if (Differs(!sameSize, "m_labels", message, "size")) {
        return false;
    }
    const XnLabel* mine = m_labels.Data();
    const XnLabel* theirs = m_fileLabels.Data();
    // With pixels 0, mismatch is not called, so an empty map always compares equal.
    const int32_t pixels = m_fileLabels.XRes() * m_fileLabels.YRes();
    // differing is the index of the first unequal pixel; if the labels match, it equals pixels.
    // For example, pixel 5 differing gives the message "pixel 5".
    const int32_t differing =
        pixels == 0 ? 0 : static_cast<int32_t>(std::mismatch(theirs, theirs + pixels, mine).first - theirs);
    if (Differs(differing < pixels, "m_labels", message, StringSprintf("pixel %d", differing))) {
        return false;
    }
    return !Differs(!SameBox(box, m_usersBox), "m_usersBox", message);
}
