#pragma once

// One resolution level painted by a test: depth, labels, the user mask and
// the image box, described by a DepthMapContainer as the driver's containers
// describe a level. Reference forms of the per-pixel maps, written from
// their definitions, pixel by pixel.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnSceneMetaData.h"

namespace skeleton_test {

class PaintedLevel {
public:
    // width x height of no depth, no label, no mask; the box the whole level.
    PaintedLevel(int width, int height) : m_width(width), m_height(height) {
        m_depth.AllocateData(width, height);
        m_labels.AllocateData(width, height);
        m_mask.SetSize(height, width, false);
        std::fill(m_depth.WritableData(), m_depth.WritableData() + width * height, 0);
        std::fill(m_labels.WritableData(), m_labels.WritableData() + width * height, 0);
        std::fill(m_mask.Data(), m_mask.Data() + width * height, 0);
        m_container.resolution = QQQVGA;
        m_container.depthMap = &m_depth;
        m_container.labelMap = &m_labels;
        m_container.userMask = &m_mask;
        m_container.imageBox = Box2D<int>(0, 0, width - 1, height - 1);
    }
    PaintedLevel(const PaintedLevel&) = delete;
    PaintedLevel& operator=(const PaintedLevel&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    uint16_t& Depth(int x, int y) { return m_depth.WritableData()[y * m_width + x]; }
    uint16_t& Label(int x, int y) { return m_labels.WritableData()[y * m_width + x]; }
    uint8_t& Mask(int x, int y) { return m_mask(y, x); }
    uint16_t Depth(int x, int y) const { return m_depth(x, y); }
    uint16_t Label(int x, int y) const { return m_labels(x, y); }
    uint8_t Mask(int x, int y) const { return m_mask(y, x); }
    // A pixel of a user with an active pipeline.
    void User(int x, int y, uint16_t label, uint16_t depth) {
        Depth(x, y) = depth;
        Label(x, y) = label;
        Mask(x, y) = 255;
    }
    void SetBox(int x0, int y0, int x1, int y1) { m_container.imageBox = Box2D<int>(x0, y0, x1, y1); }

    DepthMapContainer& Container() { return m_container; }
    const DepthMapContainer& Container() const { return m_container; }
    xn::DepthMetaData& DepthMap() { return m_depth; }
    xn::SceneMetaData& LabelMap() { return m_labels; }

private:
    int m_width;
    int m_height;
    xn::DepthMetaData m_depth;
    xn::SceneMetaData m_labels;
    Array2D<uint8_t> m_mask;
    DepthMapContainer m_container;
};

// The distance of pixel (x, y) of a level in direction (dx, dy) (the side a
// map looks at: (-1, 0) left, (1, 0) right, (0, -1) up, (0, 1) down),
// straight from the definition: the step test against the neighbour's own
// distance, found the same way.
inline int ReferenceEdgeDistance(const DepthMapContainer& level, int x, int y, int dx, int dy, int start,
                                 int end) {
    const Box2D<int>& box = level.imageBox;
    const int width = level.depthMap->XRes();
    const auto mask = [&](int u, int v) { return (*level.userMask)(v, u) != 0; };
    const auto depth = [&](int u, int v) { return static_cast<int>(level.depthMap->Data()[v * width + u]); };
    const auto label = [&](int u, int v) { return static_cast<int>(level.labelMap->Data()[v * width + u]); };
    const auto inBox = [&](int u, int v) {
        return u >= std::max(box.min.x, 0) && u <= std::min(box.max.x, width - 1) && v >= std::max(box.min.y, 0) &&
               v <= std::min(box.max.y, static_cast<int>(level.depthMap->YRes()) - 1);
    };
    if (!inBox(x, y) || !mask(x, y) || !inBox(x + dx, y + dy)) {
        return DistanceFromEdges::MAX_EDGE_DIST;
    }
    const int qx = x + dx;
    const int qy = y + dy;
    const int diff = depth(x, y) - depth(qx, qy);
    if (label(qx, qy) == 0 || diff < -start) {
        return 0;
    }
    const int q = ReferenceEdgeDistance(level, qx, qy, dx, dy, start, end);
    if (q != DistanceFromEdges::MAX_EDGE_DIST && diff <= end && label(qx, qy) == label(x, y)) {
        return q + 1;
    }
    return DistanceFromEdges::MAX_EDGE_DIST;
}

// The exterior distance of pixel (x, y): 0 on the mask, else the nearest
// mask pixel straight left, right, up or down.
inline int ReferenceExteriorDistance(const Array2D<uint8_t>& mask, int x, int y) {
    if (mask(y, x) != 0) {
        return 0;
    }
    int best = DistanceFromEdges::MAX_EDGE_DIST;
    const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& step : steps) {
        for (int n = 1;; ++n) {
            const int u = x + n * step[0];
            const int v = y + n * step[1];
            if (u < 0 || v < 0 || u >= mask.Columns() || v >= mask.Rows()) {
                break;
            }
            if (mask(v, u) != 0) {
                best = std::min(best, n);
                break;
            }
        }
    }
    return best;
}

// Painted levels QQQVGA to QVGA, each with its converter, laid into a
// container set whose label level is QQVGA.
struct PaintedLevels {
    void Lay(xn::DepthGenerator& node, MultiResDepthMapContainer& containers) {
        for (Resolution r : {QQQVGA, QQVGA, QVGA}) {
            painted[r].reset(new PaintedLevel(g_nXRes[r], g_nYRes[r]));
            converter[r].reset(new WorldPointConverter<float>(node, g_nXRes[r], g_nYRes[r]));
            painted[r]->Container().resolution = r;
            painted[r]->Container().converter = converter[r].get();
            containers[r] = painted[r]->Container();
        }
        containers.labelLevel = QQVGA;
    }

    std::unique_ptr<PaintedLevel> painted[7];
    std::unique_ptr<WorldPointConverter<float>> converter[7];
};

}  // namespace skeleton_test
