/*
 * Writes and reads the body segmentation's record file: a header holding the label map's width and
 * height, then one frame of run-coded labels per call. Writing opens the file through the base
 * class's InitializeWriting, writes the two sizes as int32 and seals the header with
 * FinalizeHeader, then wraps each frame between StartFrame and FinalizeFrame. Reading takes the
 * sizes once in InitializeData, and both ReadData and CompareData decode frames through ReadFrame.
 * CompareData decodes into m_fileLabels, so the labels read last stay untouched for the
 * comparison.
 */
#include "FullBodySkeleton/FeatureExtractor/BSOutput.h"

#include <algorithm>

#include "QuorLibrary/Utilities/Serialization.h"
#include "QuorLibrary/Utilities/StringUtils.h"

namespace {

using vela_serialization::ReadRaw;
using vela_serialization::WriteRaw;

}  // namespace

BSOutput::BSOutput(Mode mode)
    : AlgoOutput(mode, kDataVersion, kExtension), m_nWidth(0), m_nHeight(0), m_bHeaderValid(false) {}

bool BSOutput::WriteHeader(const std::string& path, const std::string& label, int width, int height) {
    if (!InitializeWriting(path, label, false)) {
        return false;
    }
    WriteRaw(m_file, static_cast<int32_t>(width));
    WriteRaw(m_file, static_cast<int32_t>(height));
    FinalizeHeader();
    return true;
}

bool BSOutput::WriteHeader(const std::string& folder, const std::string& path, const std::string& label, int width,
                           int height) {
    if (!InitializeWriting(folder, path, label)) {
        return false;
    }
    WriteRaw(m_file, static_cast<int32_t>(width));
    WriteRaw(m_file, static_cast<int32_t>(height));
    FinalizeHeader();
    return true;
}

void BSOutput::Write(int frameId, const Array2D<short>& labels, int width, int height) {
    StartFrame(frameId);
    // A non-positive width or height asks for no labels at all. The product is taken in 64 bits so
    // large sizes cannot wrap. It is then capped by the array's size: width 4, height 3 over an
    // array of 10 labels encodes 10.
    const int64_t wanted = width > 0 && height > 0 ? static_cast<int64_t>(width) * height : 0;
    WriteLabelRuns(labels.Data(), std::min<int64_t>(wanted, labels.Size()));
    FinalizeFrame();
}

void BSOutput::InitializeData() {
    m_bHeaderValid = ReadLabelMapSize(m_nWidth, m_nHeight);
    m_labels.SetSize(m_nHeight, m_nWidth, false);
}

bool BSOutput::ReadFrame(std::istream& in, Array2D<short>& labels) const {
    // The array is sized before the validity check, so even a refused frame leaves labels at the
    // header's dimensions.
    labels.SetSize(m_nHeight, m_nWidth, false);
    if (!m_bHeaderValid) {
        return false;
    }
    const int32_t pixels = m_nWidth * m_nHeight;
    short* data = labels.Data();
    int32_t filled = 0;
    // At least one run: a map without pixels is written as the run {0, 0}.
    do {
        int32_t count = 0;
        int16_t label = 0;
        // A negative count is refused outright instead of being treated as a short run.
        if (!ReadRaw(in, count) || !ReadRaw(in, label) || count < 0) {
            return false;
        }
        // A zero count ends the frame. Before the map is full, the final check then returns false;
        // for a map without pixels it is the expected terminator.
        if (count == 0) {
            break;
        }
        // An overlong run is cut at the map's end: with 12 pixels, 10 filled and a count of 5,
        // only 2 are filled and the loop stops.
        const int32_t taken = std::min(count, pixels - filled);
        std::fill(data + filled, data + filled + taken, label);
        filled += taken;
    } while (filled < pixels);
    return filled == pixels;
}

bool BSOutput::ReadData() { return ReadFrame(m_file, m_labels); }

bool BSOutput::CompareData(std::string* message) const {
    // The file's own buffer, read through a stream of its own: the labels
    // read last stay as they are.
    std::istream in(m_file.rdbuf());
    if (!ReadFrame(in, m_fileLabels)) {
        return Differs(message, "frame not readable");
    }
    // The sizes must match before comparing, because mismatch walks mine for as many elements as
    // theirs holds.
    if (m_labels.Rows() != m_fileLabels.Rows() || m_labels.Columns() != m_fileLabels.Columns()) {
        return Differs(message, "labels: size");
    }
    const int32_t pixels = m_fileLabels.Rows() * m_fileLabels.Columns();
    const short* theirs = m_fileLabels.Data();
    const short* mine = m_labels.Data();
    // mismatch gives the index of the first differing label, or pixels when all agree. For
    // example, labels equal except at index 7 give "labels: pixel 7". An empty map skips the call.
    const int32_t differing =
        pixels == 0 ? 0 : static_cast<int32_t>(std::mismatch(theirs, theirs + pixels, mine).first - theirs);
    if (differing < pixels) {
        return Differs(message, StringSprintf("labels: pixel %d", differing));
    }
    return true;
}
