#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"

#include <algorithm>
#include <cstring>

#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

constexpr int kNoDistance = DistanceFromEdges::MAX_EDGE_DIST;

// One level's pixels as the passes read them.
struct LevelPixels {
    int width;
    const uint16_t* depth;
    const uint16_t* labels;
    const uint8_t* mask;
};

// The distance of pixel p from the value of its neighbour q on the side the
// map looks at. Thresholds from a configuration may be anything, so the
// comparisons are made in 64 bits.
struct StepTest {
    int64_t start;
    int64_t end;

    int operator()(const LevelPixels& level, int p, int q, int valueQ) const {
        const uint16_t labelQ = level.labels[q];
        const int64_t diff = static_cast<int64_t>(level.depth[p]) - level.depth[q];
        if (labelQ == 0 || diff < -start) {
            return 0;
        }
        if (valueQ != kNoDistance && diff <= end && labelQ == level.labels[p]) {
            return valueQ + 1;
        }
        return kNoDistance;
    }
};

inline bool NoneOfFour(const uint8_t* mask) {
    uint32_t word;
    std::memcpy(&word, mask, sizeof(word));
    return word == 0;
}

// The visits of one row's mask pixels from first to last (both inclusive)
// in the direction of step (+1 or -1); blocks of four pixels without a mask
// byte are passed over at once, and the last up to three one by one.
template <typename Visit>
void VisitRow(const uint8_t* mask, int first, int last, int step, Visit visit) {
    int x = first;
    if (step > 0) {
        for (; x + 3 <= last; x += 4) {
            if (!NoneOfFour(mask + x)) {
                for (int k = 0; k < 4; ++k) {
                    if (mask[x + k] != 0) {
                        visit(x + k);
                    }
                }
            }
        }
        for (; x <= last; ++x) {
            if (mask[x] != 0) {
                visit(x);
            }
        }
    } else {
        for (; x - 3 >= last; x -= 4) {
            if (!NoneOfFour(mask + x - 3)) {
                for (int k = 0; k < 4; ++k) {
                    if (mask[x - k] != 0) {
                        visit(x - k);
                    }
                }
            }
        }
        for (; x >= last; --x) {
            if (mask[x] != 0) {
                visit(x);
            }
        }
    }
}

// One pass of the exterior distance along a row of n pixels, `step` apart:
// mask pixels become 0, the others keep the smaller of their value and
// their distance from the last mask pixel before them.
void ExteriorRowPass(const uint8_t* mask, int* values, int n, int step) {
    int distance = -1;
    for (int i = 0, offset = 0; i < n; ++i, offset += step) {
        if (mask[offset] != 0) {
            distance = 0;
            values[offset] = 0;
        } else if (distance >= 0) {
            ++distance;
            if (distance < values[offset]) {
                values[offset] = distance;
            }
        }
    }
}

// The same rule down (or up) every column at once, one row after the other
// so that memory is read in order: runs holds each column's distance from
// its last mask pixel (-1 before the first).
void ExteriorColumnStep(const uint8_t* mask, int* values, int* runs, int width) {
    for (int x = 0; x < width; ++x) {
        if (mask[x] != 0) {
            runs[x] = 0;
            values[x] = 0;
        } else if (runs[x] >= 0) {
            ++runs[x];
            if (runs[x] < values[x]) {
                values[x] = runs[x];
            }
        }
    }
}

bool HasMaskAndLabels(const DepthMapContainer& level, int width, int height) {
    return level.depthMap->Data() != nullptr && level.labelMap != nullptr && level.labelMap->Data() != nullptr &&
           static_cast<int>(level.labelMap->XRes()) == width && static_cast<int>(level.labelMap->YRes()) == height &&
           level.userMask != nullptr && level.userMask->Columns() == width && level.userMask->Rows() == height;
}

}  // namespace

DistanceFromEdges::DistanceFromEdges() : depthEdgeStartThreshold(100), depthEdgeEndThreshold(100) {}

void DistanceFromEdges::ReadParameters(const std::string& iniPath, bool verbose) {
    static const char* const kSection = "DistanceFromEdges";
    depthEdgeStartThreshold = 100;
    VELA_READ_FROM_INI(iniPath, kSection, depthEdgeStartThreshold, verbose);
    depthEdgeEndThreshold = 100;
    VELA_READ_FROM_INI(iniPath, kSection, depthEdgeEndThreshold, verbose);
}

void DistanceFromEdges::ResetMaps(int width, int height) {
    for (Array2D<int>* map : {&m_left, &m_right, &m_up, &m_down}) {
        map->SetSize(height, width, false);
        if (map->Size() > 0) {
            std::memset(map->Data(), 1, static_cast<size_t>(map->Size()) * sizeof(int));
        }
    }
}

void DistanceFromEdges::Run(const DepthMapContainer& level) {
    if (level.depthMap == nullptr) {
        ResetMaps(0, 0);
        return;
    }
    const int width = level.depthMap->XRes();
    const int height = level.depthMap->YRes();
    ResetMaps(width, height);
    if (!HasMaskAndLabels(level, width, height)) {
        return;
    }
    const int x0 = std::max(level.imageBox.min.x, 0);
    const int y0 = std::max(level.imageBox.min.y, 0);
    const int x1 = std::min(level.imageBox.max.x, width - 1);
    const int y1 = std::min(level.imageBox.max.y, height - 1);
    if (x0 > x1 || y0 > y1) {
        return;
    }
    const LevelPixels pixels = {width, level.depthMap->Data(), level.labelMap->Data(), level.userMask->Data()};
    const StepTest step = {depthEdgeStartThreshold, depthEdgeEndThreshold};
    int* left = m_left.Data();
    int* up = m_up.Data();
    int* right = m_right.Data();
    int* down = m_down.Data();

    // Each pass meets a pixel's neighbour before the pixel, so every value
    // it reads is final. The box's first column and row in the pass's
    // direction keep MAX_EDGE_DIST from the fill.
    for (int y = y0; y <= y1; ++y) {
        const int row = y * width;
        VisitRow(pixels.mask + row, x0, x1, 1, [&](int x) {
            const int p = row + x;
            if (x > x0) {
                left[p] = step(pixels, p, p - 1, left[p - 1]);
            }
            if (y > y0) {
                up[p] = step(pixels, p, p - width, up[p - width]);
            }
        });
    }
    for (int y = y1; y >= y0; --y) {
        const int row = y * width;
        VisitRow(pixels.mask + row, x1, x0, -1, [&](int x) {
            const int p = row + x;
            if (x < x1) {
                right[p] = step(pixels, p, p + 1, right[p + 1]);
            }
            if (y < y1) {
                down[p] = step(pixels, p, p + width, down[p + width]);
            }
        });
    }
}

void DistanceFromEdges::ExteriorDistance(const DepthMapContainer& level, Array2D<int>& out) {
    const int width = level.depthMap != nullptr ? level.depthMap->XRes() : 0;
    const int height = level.depthMap != nullptr ? level.depthMap->YRes() : 0;
    Array2D<int>& scratch = m_left;
    scratch.SetSize(height, width, false);
    out.SetSize(height, width, false);
    if (scratch.Size() == 0) {
        return;
    }
    std::memset(scratch.Data(), 1, static_cast<size_t>(scratch.Size()) * sizeof(int));
    const Array2D<uint8_t>* mask = level.userMask;
    if (mask != nullptr && mask->Columns() == width && mask->Rows() == height && mask->Data() != nullptr) {
        int* values = scratch.Data();
        const uint8_t* bytes = mask->Data();
        for (int y = 0; y < height; ++y) {
            ExteriorRowPass(bytes + y * width, values + y * width, width, 1);
            ExteriorRowPass(bytes + y * width + width - 1, values + y * width + width - 1, width, -1);
        }
        m_columnRuns.EnsureCapacity(width, false);
        int* runs = m_columnRuns.Data();
        std::fill(runs, runs + width, -1);
        for (int y = 0; y < height; ++y) {
            ExteriorColumnStep(bytes + y * width, values + y * width, runs, width);
        }
        std::fill(runs, runs + width, -1);
        for (int y = height - 1; y >= 0; --y) {
            ExteriorColumnStep(bytes + y * width, values + y * width, runs, width);
        }
    }
    std::memcpy(out.Data(), scratch.Data(), static_cast<size_t>(scratch.Size()) * sizeof(int));
}

bool DistanceFromEdges::GetExteriorDistanceData(const Array2D<int>& map, const Vector2D<int>& pixel, int& value,
                                                Vector2D<int>& gradient) {
    const int width = map.Columns();
    const int height = map.Rows();
    if (pixel.x <= 0 || pixel.x >= width - 1 || pixel.y <= 0 || pixel.y >= height - 1) {
        return false;
    }
    value = map(pixel.y, pixel.x);
    if (value == MAX_EDGE_DIST || value <= 0) {
        return false;
    }
    const int l = map(pixel.y, pixel.x - 1);
    const int r = map(pixel.y, pixel.x + 1);
    const int u = map(pixel.y - 1, pixel.x);
    const int d = map(pixel.y + 1, pixel.x);
    // Any neighbour without a distance makes the sum exceed this.
    if (static_cast<int64_t>(l) + r + u + d > 0x01010100) {
        return false;
    }
    gradient = Vector2D<int>(static_cast<int>(static_cast<int64_t>(r) - l), static_cast<int>(static_cast<int64_t>(d) - u));
    return true;
}
