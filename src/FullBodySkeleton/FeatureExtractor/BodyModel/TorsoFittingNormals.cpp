// The depth-map normals that push samples lying inside the model out along
// the observed surface: a Q12 normal per user pixel from the depths two
// pixels to each side.

#include <algorithm>
#include <cstdlib>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingPixels.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "QuorLibrary/Math/FixedPointVector.h"

using namespace torso_fitting;

namespace {

constexpr int kNeighbourStep = 2;
constexpr int kMaxDepthStep = 80;

void ExtendBySamples(Box2D<int>& box, const Array<TorsoFitting::DepthMapSampleFP>& samples) {
    for (int i = 0; i < samples.Size(); ++i) {
        box.Extend(samples[i].column, samples[i].row);
    }
}

}  // namespace

void TorsoFitting::Preprocess2(const MultiResDepthMapContainer& levels, const UserInfo& user,
                               const DistanceFromEdges& edges) {
    Box2D<int> box;
    ExtendBySamples(box, bendSamples);
    ExtendBySamples(box, twistSamples);
    ExtendBySamples(box, thirdSamples);
    // The pairing looks a sample's normal up by the sample's own pixel, so
    // the normals belong on the level the samples were taken at; before any
    // Preprocess, the finest level up to QQVGA.
    const bool sampled = workingResolution >= 0 && workingResolution < MultiResDepthMapContainer::kLevels &&
                         levels[workingResolution].depthMap != nullptr;
    const Resolution level = sampled ? workingResolution : std::min(levels.nativeLevel, QQVGA);
    ComputeDepthMapNormals(levels[level], user, edges, box);
}

void TorsoFitting::ComputeDepthMapNormals(const DepthMapContainer& level, const UserInfo& user,
                                          const DistanceFromEdges&, const Box2D<int>& box) {
    const int width = Width(level);
    const int height = Height(level);
    if (depthMapNormals.Rows() != height || depthMapNormals.Columns() != width) {
        depthMapNormals.SetSize(height, width, false);
        std::fill(depthMapNormals.Data(), depthMapNormals.Data() + width * height, Vector3D<int>(0, 0, 0));
    }
    const Box2D<int>& userBox = user.boundsPix[level.resolution];
    const int x0 = std::max(kNeighbourStep, std::max(userBox.min.x, box.min.x));
    const int x1 = std::min(width - 1 - kNeighbourStep, std::min(userBox.max.x, box.max.x));
    const int y0 = std::max(kNeighbourStep, std::max(userBox.min.y, box.min.y));
    const int y1 = std::min(height - 1 - kNeighbourStep, std::min(userBox.max.y, box.max.y));
    const WorldPointConverterBase<float>& converter = *level.converter;
    const auto near = [](int z, int neighbour) { return neighbour != 0 && std::abs(neighbour - z) <= kMaxDepthStep; };
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (!IsUsers(level, user, x, y)) {
                continue;
            }
            Vector3D<int>& normal = depthMapNormals(y, x);
            normal = Vector3D<int>(0, 0, 0);
            const int z = DepthAt(level, x, y);
            const int left = DepthAt(level, x - kNeighbourStep, y);
            const int right = DepthAt(level, x + kNeighbourStep, y);
            const int up = DepthAt(level, x, y - kNeighbourStep);
            const int down = DepthAt(level, x, y + kNeighbourStep);
            if (!near(z, left) || !near(z, right) || !near(z, up) || !near(z, down)) {
                continue;
            }
            Vector3D<int> across;
            Vector3D<int> downward;
            converter.WorldPtDiffXIntFP(x, y, left, right, kNeighbourStep, across);
            // Each depth with its own pixel: the pixel above at `up`, the one
            // below at `down`, so that tilted surfaces keep their tilt.
            converter.WorldPtDiffYIntFP(x, y, up, down, kNeighbourStep, downward);
            normal = NormalizedCrossProduct(across, downward, 12, 8, 128);
        }
    }
}
