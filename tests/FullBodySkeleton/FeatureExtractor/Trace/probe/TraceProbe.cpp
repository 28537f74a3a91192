// Loads the skeleton's trace as a host does and writes trace lines:
//   vela-trace-probe                   nothing
//   vela-trace-probe lines N           N lines "line <i> 0.1234567891234"
//   vela-trace-probe threads N         N lines from each of two threads at
//                                      once, "<thread>: <i> " and 40 more
//                                      characters of the thread's letter
//   vela-trace-probe extractor N       a feature extractor made, started
//                                      and updated at frames 1 to N
// It prints nothing itself: all on standard output is the trace's.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"

int main(int argc, char** argv) {
    const int n = argc >= 3 ? std::atoi(argv[2]) : 0;
    if (argc >= 3 && std::strcmp(argv[1], "lines") == 0) {
        for (int i = 0; i < n; ++i) {
            DebugTrace() << "line " << i << ' ' << 0.1234567891234 << std::endl;
        }
    } else if (argc >= 3 && std::strcmp(argv[1], "threads") == 0) {
        // Both start together, so that their lines meet.
        std::atomic<int> ready(0);
        const auto write = [n, &ready](char letter) {
            const std::string tail(40, letter);
            ++ready;
            while (ready < 2) {
            }
            for (int i = 0; i < n; ++i) {
                DebugTrace() << letter << ": " << i << ' ' << tail << '\n';
            }
        };
        std::thread a(write, 'a');
        std::thread b(write, 'b');
        a.join();
        b.join();
    } else if (argc >= 3 && std::strcmp(argv[1], "extractor") == 0) {
        MultiResDepthMapContainer containers;
        FeatureExtractorSharedData shared;
        FeatureExtractor extractor(nullptr, containers, nullptr, shared, 1, nullptr, "data", "");
        extractor.ReadParameters("", false);
        extractor.StartTracking();
        for (int frame = 1; frame <= n; ++frame) {
            extractor.Update(frame, SensorTime(frame * 1000), 0);
        }
    }
    return 0;
}
