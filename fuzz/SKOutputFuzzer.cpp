// The skeleton's "sk" record files as the offline comparison reads them:
// every frame read, stepped through and compared with its own file. A frame
// that is read holds no more users and segments than its bytes can; one
// that is refused leaves no users. Nothing a file holds may end the process:
// a header that is not a record file's is a refused file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/SKOutput.h"
#include "FuzzInput.h"
#include "RecordFrames.h"

namespace {

// The reader as the comparison tools hold it, with the first frame's id.
class Record : public SKOutput {
public:
    Record() : SKOutput(MODE_READ) {}
    int FirstFrameId() const { return m_nFirstFrameId; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vela_fuzz::WriteScratchFile("frames.sk", data, size);
    Record record;
    if (!record.InitializeReading(path)) {
        return 0;
    }
    vela_fuzz::StepThroughFrames(
        record, record.FirstFrameId(),
        [&record, size](bool read) {
            if (!read && !record.GetUsers().empty()) {
                std::abort();
            }
            size_t bytes = sizeof(int32_t);
            for (const SKOutput::UserOutput& user : record.GetUsers()) {
                bytes += SKOutput::kUserRecordBytes + SKOutput::kSegmentBytes * user.segments.size();
                for (const Segment3D<double>& segment : user.segments) {
                    if (segment.GetFlags() != 0) {
                        std::abort();
                    }
                }
            }
            if (read && bytes > size) {
                std::abort();
            }
        });
    return 0;
}
