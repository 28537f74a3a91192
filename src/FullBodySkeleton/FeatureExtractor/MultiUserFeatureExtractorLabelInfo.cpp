// The users' label statistics at the skeleton resolution and their copy into
// each feature extractor's UserInfo, from which the user tracker takes the
// public centre of mass and box.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "SceneAnalyzer/SceneAnalyzer.h"

namespace {

bool IsEmpty(const Box2D<int>& box) { return box.max.x < box.min.x || box.max.y < box.min.y; }

}  // namespace

// Works in three passes over the extractors' ids, each skipping ids outside 0 to 99 because
// m_labelInfo has only kMaxLabels entries. First it clears each user's sums and boxes. Then it
// scans the label map once at labelLevel and accumulates every pixel into its label's entry. Last
// it turns the sums into a centre of mass and fills the other levels' boxes.
void MultiUserFeatureExtractor::ComputeUserLabelInfo() {
    const MultiResDepthMapContainer& containers = multiResContainer;
    const Resolution top = containers.labelLevel;
    for (const auto& entry : m_featureExtractors) {
        if (entry.first < 0 || entry.first >= kMaxLabels) {
            continue;
        }
        UserLabelInfo& info = m_labelInfo[entry.first];
        info.pixelCount = 0;
        info.sumX = info.sumY = info.sumZ = 0;
        // Only the label level's box is cleared here; every other level is rewritten from it by
        // DeriveLevelBoxes after the scan.
        info.boundsPix[top] = Box2D<int>();
        info.depthBounds = Box1D<int>();
        info.boundsInt = Box3D<int>();
    }

    const DepthMapContainer& level = containers[top];
    // Label and depth maps are read at the same row and column, so their sizes must match.
    // Otherwise the scan is skipped and each user keeps the cleared statistics with a pixelCount
    // of 0.
    if (level.labelMap != nullptr && level.converter != nullptr && level.depthMap != nullptr &&
        level.depthMap->XRes() == level.labelMap->XRes() && level.depthMap->YRes() == level.labelMap->YRes()) {
        const WorldPointConverter<float>& converter = *level.converter;
        // The fixed-point projection of the converter's tables: no division.
        const int cx = static_cast<int>(std::floor(converter.m_fCenterX + 0.5f));
        const int cy = static_cast<int>(converter.m_fCenterY);
        const int shift = converter.m_nLengthShift;
        // Half of one fixed-point unit, added before the shift so the product rounds to nearest.
        // For example, with shift 10, s 2048 and c - cx 3: (6144 + 512) >> 10 gives 6.
        const int64_t half = int64_t{1} << (shift - 1);
        const int width = level.labelMap->XRes();
        const int height = level.labelMap->YRes();
        const XnLabel* labels = level.labelMap->Data();
        const XnDepthPixel* depths = level.depthMap->Data();
        const bool* existing = m_existingLabels.Data();
        for (int r = 0; r < height; ++r) {
            const XnLabel* labelRow = labels + static_cast<size_t>(r) * width;
            const XnDepthPixel* depthRow = depths + static_cast<size_t>(r) * width;
            for (int c = 0; c < width; ++c) {
                const int label = labelRow[c];
                // Only labels below 100 that own an extractor are counted; m_existingLabels is
                // read by label and must hold at least kMaxLabels entries.
                if (label >= kMaxLabels || !existing[label]) {
                    continue;
                }
                const int d = depthRow[c];
                const int64_t s = converter.LengthAt(d);
                const int x = static_cast<int>(((c - cx) * s + half) >> shift);
                // Rows grow downward, so cy - r makes world y positive above the centre row. A
                // pixel ten rows above cy gets a positive y.
                const int y = static_cast<int>(((cy - r) * s + half) >> shift);
                UserLabelInfo& info = m_labelInfo[label];
                ++info.pixelCount;
                info.sumX += x;
                info.sumY += y;
                // z is the raw depth, not a projected value, so com.z ends up as the user's mean
                // depth.
                info.sumZ += d;
                Box2D<int>& box = info.boundsPix[top];
                box.min.x = std::min(box.min.x, c);
                box.min.y = std::min(box.min.y, r);
                box.max.x = std::max(box.max.x, c);
                box.max.y = std::max(box.max.y, r);
                info.depthBounds.min = std::min(info.depthBounds.min, d);
                info.depthBounds.max = std::max(info.depthBounds.max, d);
                Box3D<int>& world = info.boundsInt;
                // The world box mixes the projected x and y with the raw depth as z, all in
                // integers.
                world.min = Vector3D<int>(std::min(world.min.x, x), std::min(world.min.y, y), std::min(world.min.z, d));
                world.max = Vector3D<int>(std::max(world.max.x, x), std::max(world.max.y, y), std::max(world.max.z, d));
            }
        }
    }

    for (const auto& entry : m_featureExtractors) {
        if (entry.first < 0 || entry.first >= kMaxLabels) {
            continue;
        }
        UserLabelInfo& info = m_labelInfo[entry.first];
        const Box3D<int>& world = info.boundsInt;
        info.boundsRW.min = Vector3D<float>(static_cast<float>(world.min.x), static_cast<float>(world.min.y),
                                            static_cast<float>(world.min.z));
        info.boundsRW.max = Vector3D<float>(static_cast<float>(world.max.x), static_cast<float>(world.max.y),
                                            static_cast<float>(world.max.z));
        info.com = Vector3D<float>(static_cast<float>(info.sumX), static_cast<float>(info.sumY),
                                   static_cast<float>(info.sumZ));
        // With no pixels the sums are 0, so com stays (0, 0, 0) rather than dividing by zero.
        if (info.pixelCount != 0) {
            const float count = static_cast<float>(info.pixelCount);
            info.com = Vector3D<float>(info.com.x / count, info.com.y / count, info.com.z / count);
        }
        DeriveLevelBoxes(info, top);
        // A label without pixels has no lowest point: its empty box's
        // minimum (2^31) would replace the start value.
        if (info.pixelCount != 0) {
            m_state.lowestHeight = std::min(m_state.lowestHeight, info.boundsRW.min.y);
        }
    }
}

// Each step up in level doubles the box: min becomes 2 * min and max becomes 2 * max + 1, clipped
// to that level's size. Each step down halves it: min becomes min / 2 and max becomes (max + 1) /
// 2. For example, (3,4)-(10,12) becomes (6,8)-(21,25) one level finer, and halving that gives
// (3,4)-(11,13), so a round trip can widen a box by a pixel. Empty boxes pass on as default boxes.
void MultiUserFeatureExtractor::DeriveLevelBoxes(UserLabelInfo& info, Resolution from) const {
    const MultiResDepthMapContainer& containers = multiResContainer;
    for (int j = from + 1; j <= containers.nativeLevel; ++j) {
        const Box2D<int>& coarser = info.boundsPix[j - 1];
        info.boundsPix[j] = IsEmpty(coarser)
                                ? Box2D<int>()
                                : Box2D<int>(std::max(0, 2 * coarser.min.x), std::max(0, 2 * coarser.min.y),
                                             std::min(2 * coarser.max.x + 1, g_nXRes[j] - 1),
                                             std::min(2 * coarser.max.y + 1, g_nYRes[j] - 1));
    }
    for (int j = from - 1; j >= containers.lowestLevel; --j) {
        const Box2D<int>& finer = info.boundsPix[j + 1];
        info.boundsPix[j] = IsEmpty(finer) ? Box2D<int>()
                                           : Box2D<int>(std::max(0, finer.min.x / 2), std::max(0, finer.min.y / 2),
                                                        std::min((finer.max.x + 1) / 2, g_nXRes[j] - 1),
                                                        std::min((finer.max.y + 1) / 2, g_nYRes[j] - 1));
    }
}

// Returns without change when there is no scene analyzer, the containers are not initialised, or
// the analyzer's resolution lies outside the containers' levels. Users the analyzer does not
// report alive keep whatever statistics they had before.
void MultiUserFeatureExtractor::GetUserLabelInfoFromSceneAnalyzer() {
    const MultiResDepthMapContainer& containers = multiResContainer;
    if (m_sceneAnalyzer == nullptr || !containers.IsInitialized()) {
        return;
    }
    const Resolution level = m_sceneAnalyzer->GetConfiguration().m_resolution;
    if (level < containers.lowestLevel || level > containers.nativeLevel) {
        return;
    }
    const Segmentation& segmentation = m_sceneAnalyzer->GetSegmentation();
    // Ids stop at the smaller of the analyzer's user count and 99, so every index stays inside
    // m_labelInfo.
    for (int id = 1; id <= std::min(Segmentation::kMaxUsers, kMaxLabels - 1); ++id) {
        const User& user = segmentation.GetUser(id);
        if (!user.alive()) {
            continue;
        }
        UserLabelInfo& info = m_labelInfo[id];
        const Vector3D<int>& centre = user.CenterOfMass();
        info.com = Vector3D<float>(static_cast<float>(centre.x), static_cast<float>(centre.y),
                                   static_cast<float>(centre.z));
        const Box3D<int>& box = user.box();
        // The analyzer's 3D box supplies the pixel box at its own level from x and y, and the
        // depth range from z.
        info.boundsPix[level] = Box2D<int>(box.min.x, box.min.y, box.max.x, box.max.y);
        DeriveLevelBoxes(info, level);
        info.depthBounds = Box1D<int>(box.min.z, box.max.z);
        // Replaces com and boundsRW only when the user has pixels at QQQVGA. Otherwise com stays
        // the analyzer's integer centre and boundsRW keeps its earlier value.
        ComputeUserBoundsRW(id);
    }
}

// Each call scans the whole QQQVGA label map for one label, so a frame with n users costs n scans.
// Each matching pixel is converted to world coordinates and summed in double precision.
void MultiUserFeatureExtractor::ComputeUserBoundsRW(int label) {
    const DepthMapContainer& level = multiResContainer[QQQVGA];
    if (level.labelMap == nullptr || level.depthMap == nullptr || level.converter == nullptr ||
        level.depthMap->XRes() != level.labelMap->XRes() || level.depthMap->YRes() != level.labelMap->YRes()) {
        return;
    }
    UserLabelInfo& info = m_labelInfo[label];
    Box3D<float> bounds;
    Vector3D<double> sum(0, 0, 0);
    int count = 0;
    const int width = level.labelMap->XRes();
    const int height = level.labelMap->YRes();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (level.labelMap->Data()[y * width + x] != label) {
                continue;
            }
            const Vector3D<float> p = level.converter->WorldPt(*level.depthMap, Vector2D<int>(x, y));
            bounds.min = Vector3D<float>(std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y),
                                         std::min(bounds.min.z, p.z));
            bounds.max = Vector3D<float>(std::max(bounds.max.x, p.x), std::max(bounds.max.y, p.y),
                                         std::max(bounds.max.z, p.z));
            sum = Vector3D<double>(sum.x + p.x, sum.y + p.y, sum.z + p.z);
            ++count;
        }
    }
    // A user without pixels at that level keeps the scene analyzer's values.
    if (count != 0) {
        info.boundsRW = bounds;
        info.com = Vector3D<float>(static_cast<float>(sum.x / count), static_cast<float>(sum.y / count),
                                   static_cast<float>(sum.z / count));
    }
}

// Gives each extractor its user's centre twice, as com and labelCom, along with the depth range,
// world box and seven per-level pixel boxes. Both boundsPix arrays must hold at least seven
// entries. Extractors with ids outside 0 to 99 keep their UserInfo unchanged.
void MultiUserFeatureExtractor::CopyUserLabelInfo() {
    for (auto& entry : m_featureExtractors) {
        if (entry.first < 0 || entry.first >= kMaxLabels) {
            continue;
        }
        const UserLabelInfo& label = m_labelInfo[entry.first];
        UserInfo& info = entry.second->GetUserInfo();
        info.com = label.com;
        info.labelCom = label.com;
        std::copy(label.boundsPix, label.boundsPix + 7, info.boundsPix);
        info.depthBounds = label.depthBounds;
        info.boundsRW = label.boundsRW;
    }
}
