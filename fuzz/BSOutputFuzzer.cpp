// The body segmentation's "bs" record files as the offline comparison reads
// them: the header's map size, then every frame read, stepped through and
// compared with its own file. A refused header leaves no map; a frame that
// is read fills the header's map. Nothing a file holds may end the process:
// a header that is not a record file's is a refused file, a frame whose
// payload length differs from what was read a refused frame.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BSOutput.h"
#include "FuzzInput.h"
#include "RecordFrames.h"

namespace {

// The reader as the comparison tools hold it, with the first frame's id.
class Record : public BSOutput {
public:
    Record() : BSOutput(MODE_READ) {}
    int FirstFrameId() const { return m_nFirstFrameId; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vela_fuzz::WriteScratchFile("frames.bs", data, size);
    Record record;
    if (!record.InitializeReading(path)) {
        return 0;
    }
    if (!record.HeaderValid() && (record.Width() != 0 || record.Height() != 0)) {
        std::abort();
    }
    vela_fuzz::StepThroughFrames(record, record.FirstFrameId(), [&record](bool read) {
        const Array2D<short>& labels = record.GetSegmentationData();
        if (labels.Columns() != record.Width() || labels.Rows() != record.Height() ||
            (read && !record.HeaderValid())) {
            std::abort();
        }
    });
    return 0;
}
