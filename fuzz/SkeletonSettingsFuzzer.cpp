// The skeleton's settings in "FeatureExtraction.ini": section
// "FeatureExtractor" read through the skeleton driver's ReadParameters and
// section "DistanceFromEdges" through the edge distances' reader, then used
// as the driver uses them, without a camera or data files: the levels of the
// dilated and the exterior-distance maps must lie between QQQVGA and the
// skeleton resolution (QQVGA for a driver that was not initialised), and
// the exterior-distance map and the four edge distances of a painted level
// of that size are computed and checked.
// Input: the file's bytes. The cache is emptied before each input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "FuzzInput.h"
#include "QuorLibrary/Utilities/INIFileCache.h"

namespace {

// A level of its Resolution's size: two users side by side at 2000 and
// 2150 mm, the first with an active pipeline.
struct PaintedLevel {
    explicit PaintedLevel(Resolution resolution) {
        const int width = g_nXRes[resolution];
        const int height = g_nYRes[resolution];
        depth.AllocateData(width, height);
        labels.AllocateData(width, height);
        mask.SetSize(height, width, false);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int user = y > height / 4 && x > width / 4 && x < 3 * width / 4 ? (x < width / 2 ? 1 : 2) : 0;
                depth.WritableData()[y * width + x] = static_cast<uint16_t>(user == 0 ? 4000 : 1850 + 150 * user);
                labels.WritableData()[y * width + x] = static_cast<uint16_t>(user);
                mask(y, x) = user == 1 ? 255 : 0;
            }
        }
        container.resolution = resolution;
        container.depthMap = &depth;
        container.labelMap = &labels;
        container.userMask = &mask;
        container.imageBox = Box2D<int>(0, 1, width - 1, height - 1);
    }

    xn::DepthMetaData depth;
    xn::SceneMetaData labels;
    Array2D<uint8_t> mask;
    DepthMapContainer container;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<PaintedLevel> levels[QQVGA + 1];
    INIFileCache::GetInstance().ClearCache();
    const std::string path = vela_fuzz::WriteScratchFile("FeatureExtraction.ini", data, size);

    MultiUserFeatureExtractor driver;
    driver.ReadParameters(path, false);
    const MultiResDepthMapContainer& containers = driver.GetContainers();
    for (Resolution level : {containers.dilatedRes, containers.distanceTransformRes}) {
        if (level < QQQVGA || level > QQVGA) {
            std::abort();
        }
    }
    const Resolution level = containers.distanceTransformRes;
    if (!levels[level]) {
        levels[level].reset(new PaintedLevel(level));
    }
    const PaintedLevel& painted = *levels[level];
    const int width = g_nXRes[level];
    const int height = g_nYRes[level];

    DistanceFromEdges distances;
    distances.ReadParameters(path, false);
    Array2D<int> exterior;
    distances.ExteriorDistance(painted.container, exterior);
    if (exterior.Columns() != width || exterior.Rows() != height || exterior(height / 2, width / 3) != 0 ||
        exterior(height / 2, 2 * width / 3) <= 0) {
        std::abort();
    }
    distances.Run(painted.container);
    for (const Array2D<int>* map :
         {&distances.LeftMap(), &distances.RightMap(), &distances.UpMap(), &distances.DownMap()}) {
        if (map->Columns() != width || map->Rows() != height) {
            std::abort();
        }
        for (int i = 0; i < map->Size(); ++i) {
            const int value = map->Data()[i];
            if (value < 0 || (value > width && value != DistanceFromEdges::MAX_EDGE_DIST)) {
                std::abort();
            }
        }
    }
    return 0;
}
