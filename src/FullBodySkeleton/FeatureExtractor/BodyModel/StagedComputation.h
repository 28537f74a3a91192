#pragma once

// The state of a computation run in steps over several calls: the next
// step (from 1), the number of steps, the status (1 while steps remain, 2
// after the last one, 0 after a failure) and the last step's result. After
// the last step the computation starts again at step 1.

#include <algorithm>

namespace vela_body_model {

struct StagedComputation {
    int step = 1;
    int stepCount = 1;
    int status = 1;
    int lastResult = 0;

    // Sets the step count; a step outside it (the count changed) restarts.
    void Begin(int count) {
        stepCount = count;
        if (step < 1 || step > stepCount) {
            step = 1;
        }
    }
    // The current step is done.
    void Complete() {
        if (step >= stepCount) {
            step = 1;
            status = 2;
        } else {
            status = 1;
            ++step;
        }
    }
    void Restart() {
        step = 1;
        status = 1;
    }
};

// The half-open range [begin, end) of chunk `chunk` of `chunks` over n
// items: ranges of (n + chunks - 1) / chunks; all n for chunks <= 0.
inline void ChunkRange(int n, int chunk, int chunks, int& begin, int& end) {
    if (chunks <= 0) {
        begin = 0;
        end = n;
        return;
    }
    const int per = (n + chunks - 1) / chunks;
    begin = std::min(std::max(chunk, 0) * per, n);
    end = std::min(begin + per, n);
}

}  // namespace vela_body_model
