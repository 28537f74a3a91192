#pragma once

// A body segmentation whose labels are a rendered scene's true body parts at
// one level, so that part lookups of the trackers answer from the truth.

#include "PaintedSegmentation.h"
#include "XnAdapter/XnSceneMetaData.h"

namespace skeleton_test {

class TrueSegmentation : public PaintedSegmentation {
public:
    TrueSegmentation(const xn::SceneMetaData& parts, Resolution level)
        : PaintedSegmentation(level, static_cast<int>(parts.XRes()), static_cast<int>(parts.YRes())) {
        const int width = static_cast<int>(parts.XRes());
        const int height = static_cast<int>(parts.YRes());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                m_segmentation(y, x) = static_cast<short>(parts(x, y));
            }
        }
    }
};

}  // namespace skeleton_test
