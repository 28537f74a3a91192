#pragma once

// The body segmentation's record file ("bs"): per frame one label map, so
// that two versions of the segmentation can be compared offline frame by
// frame.
//
// Header payload: int32 width and height of the label map. Frame payload:
// the labels row by row as runs {int32 count, int16 label}, equal
// neighbours always merged, covering exactly width x height labels; a map
// without pixels is the single run {0, 0}. Native byte order.
//
// A reader takes nothing on trust: a header whose sizes are negative or
// larger than any label map leaves no frame readable; a frame read as true
// has filled the whole map. A run reaching past the map is cut at its end
// (the writer never produces one); a negative run, a run of 0 before the
// map is full, or a frame that ends early reads as false.

#include <cstdint>
#include <istream>
#include <string>

#include "NACommon/AlgoOutput.h"
#include "QuorLibrary/Utilities/Array2D.h"

class BSOutput : public AlgoOutput {
public:
    static constexpr const char* kExtension = "bs";
    static constexpr const char* kDataVersion = "020511";

    explicit BSOutput(Mode mode);

    // Writing. Opens path + "." + label + ".bs" (or the same in folder) and
    // writes the header; false when the file cannot be opened, and then no
    // frame may be written.
    bool WriteHeader(const std::string& path, const std::string& label, int width, int height);
    bool WriteHeader(const std::string& folder, const std::string& path, const std::string& label, int width,
                     int height);
    // True once a header was written and the file is open.
    bool IsWriting() const { return m_bHeaderFinalized && m_file.is_open(); }
    // One frame of the first width x height labels, in memory order (fewer
    // when the array holds fewer). When the stream fails among the runs the
    // rest are skipped and the frame is closed.
    void Write(int frameId, const Array2D<short>& labels, int width, int height);

    // Reading: the header's sizes (a map of that size), one frame.
    void InitializeData() override;
    bool ReadData() override;
    void ClearData() override {}
    // Whether the frame at the current position holds the labels read last;
    // message names the first differing pixel.
    bool CompareData(std::string* message) const override;

    bool HeaderValid() const { return m_bHeaderValid; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    // The labels of the frame read last.
    const Array2D<short>& GetSegmentationData() const { return m_labels; }

private:
    // One frame's runs from in into labels (sized to the header's map).
    bool ReadFrame(std::istream& in, Array2D<short>& labels) const;

    int32_t m_nWidth;
    int32_t m_nHeight;
    bool m_bHeaderValid;
    Array2D<short> m_labels;
    // The frame CompareData reads from the file.
    mutable Array2D<short> m_fileLabels;
};
