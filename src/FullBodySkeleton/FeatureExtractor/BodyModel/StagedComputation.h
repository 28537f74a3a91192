#pragma once

// A computation run in steps over several calls keeps four ints: the next
// step (from 1), the number of steps, the status (1 while steps remain, 2
// after the last one, 0 after a failure) and the last step's result. These
// move the step along; after the last step the computation starts again at
// step 1.

#include <algorithm>

namespace vela_body_model {

// Sets the step count; a step outside it (the count changed) restarts.
inline void BeginSteps(int count, int& step, int& stepCount) {
    stepCount = count;
    if (step < 1 || step > stepCount) {
        step = 1;
    }
}

// The current step is done.
inline void CompleteStep(int& step, int stepCount, int& status) {
    if (step >= stepCount) {
        step = 1;
        status = 2;
    } else {
        status = 1;
        ++step;
    }
}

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
