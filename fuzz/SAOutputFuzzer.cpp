// The scene analyzer's "sa" record files as the offline comparison reads
// them: the header's map size, then every frame read, stepped through and
// compared with its own file. A frame that is read must fill the header's
// map; one that is refused must leave it empty. Nothing a file holds may end
// the process: a header that is not a record file's is a refused file, a
// frame whose payload length differs from what was read a refused frame.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "RecordFrames.h"
#include "SceneAnalyzer/SAOutput.h"

namespace {

bool AllZero(const xn::SceneMetaData& labels) {
    const XnLabel* data = labels.Data();
    const size_t pixels = static_cast<size_t>(labels.XRes()) * static_cast<size_t>(labels.YRes());
    return pixels == 0 || std::all_of(data, data + pixels, [](XnLabel l) { return l == 0; });
}

// The reader as the comparison tools hold it, with the first frame's id.
class Record : public SAOutput {
public:
    Record() : SAOutput(MODE_READ) {}
    int FirstFrameId() const { return m_nFirstFrameId; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vela_fuzz::WriteScratchFile("frames.sa", data, size);
    Record record;
    if (!record.InitializeReading(path)) {
        return 0;
    }
    if (!record.HeaderValid() && record.m_labels.XRes() != 0) {
        std::abort();
    }
    vela_fuzz::StepThroughFrames(record, record.FirstFrameId(), [&record](bool read) {
        if (record.m_labels.XRes() != record.Width() || record.m_labels.YRes() != record.Height() ||
            (!read && !AllZero(record.m_labels))) {
            std::abort();
        }
    });
    return 0;
}
