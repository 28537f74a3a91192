// The skeleton's "sk" record files as the offline comparison reads them:
// every frame read and stepped through. A frame that is read holds no more
// users and segments than its bytes can; one that is refused leaves no
// users. The recorder has no comparison of its own (the container's ends the
// process), so frames are not compared. A container header that is not a
// record file's ends the process on purpose; here that stop returns to the
// harness and counts as a rejected input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/SKOutput.h"
#include "FuzzInput.h"
#include "RecordFrames.h"
#include "ReturningStops.h"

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
    try {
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
            },
            false);
    } catch (const vela_fuzz::Stopped&) {
    }
    return 0;
}
