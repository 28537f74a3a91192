#pragma once

// A body segmentation whose labels a test paints: the label map at one
// resolution, every pixel Invalid at first, the bounds the whole map.

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"

namespace skeleton_test {

class PaintedSegmentation : public BodySegmentation {
public:
    PaintedSegmentation(Resolution resolution, int width, int height) : BodySegmentation("unused\\Algo") {
        m_mainResolution = resolution;
        m_upscaledResolution = INVALID;
        m_segmentation.SetSize(height, width, false);
        std::fill(m_segmentation.Data(), m_segmentation.Data() + width * height, static_cast<short>(Invalid));
        m_bounds = Box2D<int>(0, 0, width - 1, height - 1);
    }

    void Paint(int x0, int y0, int x1, int y1, BodyPart part) {
        for (int y = std::max(y0, 0); y <= std::min(y1, m_segmentation.Rows() - 1); ++y) {
            for (int x = std::max(x0, 0); x <= std::min(x1, m_segmentation.Columns() - 1); ++x) {
                m_segmentation(y, x) = static_cast<short>(part);
            }
        }
    }
    void Bound(const Box2D<int>& bounds) { m_bounds = bounds; }
    // Keeps the labels but files them under another resolution.
    void MoveTo(Resolution resolution) { m_mainResolution = resolution; }
};

}  // namespace skeleton_test
