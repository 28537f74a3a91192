#pragma once

// Steps a record file's reader through its frames as the offline comparison
// does: each frame read, checked by the harness, and a frame that was read
// compared with its own file, which must find no difference (unless compare
// is false, for a recorder that has no comparison of its own). At most 64
// frames, in increasing id order.

#include <cstdlib>
#include <string>

namespace vela_fuzz {

template <typename Record, typename Check>
void StepThroughFrames(Record& record, int firstFrameId, Check check, bool compare = true) {
    int frameId = firstFrameId;
    for (int i = 0; i < 64 && frameId >= 0; ++i) {
        const bool read = record.Read(frameId);
        check(read);
        if (read && compare) {
            std::string message;
            if (!record.CompareStateToFile(frameId, &message) || !message.empty()) {
                std::abort();
            }
        }
        const int next = record.GetNextFrame();
        if (next <= frameId) {
            break;
        }
        frameId = next;
    }
}

}  // namespace vela_fuzz
