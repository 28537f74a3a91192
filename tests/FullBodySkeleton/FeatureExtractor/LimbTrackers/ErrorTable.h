#pragma once

// Distances (mm) of found joints from the truth over the frames in which a
// joint should have been found: the shares within three limits, the median
// and the 90th percentile, as one line of a table.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace skeleton_test {

struct ErrorTable {
    std::vector<float> values;
    int frames = 0;

    double Share(float limit) const {
        return frames == 0 ? 0.0
                           : static_cast<double>(std::count_if(values.begin(), values.end(),
                                                               [limit](float v) { return v <= limit; })) /
                                 frames;
    }
    float Quantile(double q) const {
        if (values.empty()) {
            return 0.0f;
        }
        std::vector<float> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<size_t>(q * (sorted.size() - 1))];
    }
    std::string Text(const char* name, int a, int b, int c) const {
        char text[256];
        std::snprintf(text, sizeof(text), "%s: frames %d found %zu within %d/%d/%d mm %.3f/%.3f/%.3f median %.1f p90 %.1f\n",
                      name, frames, values.size(), a, b, c, Share(static_cast<float>(a)), Share(static_cast<float>(b)),
                      Share(static_cast<float>(c)), Quantile(0.5), Quantile(0.9));
        return text;
    }
};

}  // namespace skeleton_test
