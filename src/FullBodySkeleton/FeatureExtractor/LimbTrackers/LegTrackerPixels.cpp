// The leg pixels of both legs at the body segmentation's main level: a
// quarter of them, or more passes while the legs are small, by leg and
// section, with their statistics and their box at the tracker's level.

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"

namespace {

// Further passes run while the legs have fewer pixels than this.
constexpr int kEnoughLegPixels = 300;
// (column, row) offsets of the four passes from the box's corner.
const int kPassOffsets[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};

}  // namespace

Box2D<int> LegTracker::ConvertBox(const Box2D<int>& box, Resolution from, Resolution to) {
    const auto isLevel = [](Resolution r) { return r >= 0 && r < MultiResDepthMapContainer::kLevels; };
    if (box.min.x > box.max.x || box.min.y > box.max.y || from == to || !isLevel(from) || !isLevel(to)) {
        return box;
    }
    const int fromWidth = g_nXRes[from];
    const int toWidth = g_nXRes[to];
    if (toWidth > fromWidth) {
        const int f = toWidth / fromWidth;
        return Box2D<int>((box.min.x - 1) * f + 1, (box.min.y - 1) * f + 1, (box.max.x + 1) * f - 1,
                          (box.max.y + 1) * f - 1);
    }
    const int f = fromWidth / toWidth;
    return Box2D<int>(box.min.x / f, box.min.y / f, box.max.x / f, box.max.y / f);
}

void LegTracker::ComputeSegmentation(const MultiResDepthMapContainer& containers, const UserInfo& user,
                                     const BodySegmentation& segmentation) {
    for (LegInfo& leg : m_legs) {
        leg.sectionPixels[LIMB_SECTION_UPPER].Clear();
        leg.sectionPixels[LIMB_SECTION_LOWER].Clear();
        leg.legPixels.Clear();
        leg.sectionStatistics[LIMB_SECTION_UPPER].Clear();
        leg.sectionStatistics[LIMB_SECTION_LOWER].Clear();
    }
    m_legPixelBox = Box2D<int>();
    const Resolution main = segmentation.GetMainResolution();
    if (main < 0 || main >= MultiResDepthMapContainer::kLevels) {
        return;
    }
    const DepthMapContainer& level = containers[main];
    const Array2D<short>* labels = segmentation.GetSegmentation(main);
    if (labels == nullptr || level.depthMap == nullptr || level.labelMap == nullptr || level.converter == nullptr) {
        return;
    }
    const int width = level.depthMap->XRes();
    const int height = level.depthMap->YRes();
    const Box2D<int> bounds = segmentation.GetBounds(main);
    // Within the image and the labels.
    const int x0 = std::max(bounds.min.x, 0);
    const int y0 = std::max(bounds.min.y, 0);
    const int x1 = std::min(std::min(bounds.max.x, width - 1), labels->Columns() - 1);
    const int y1 = std::min(std::min(bounds.max.y, height - 1), labels->Rows() - 1);
    // An empty box's corner is INT_MAX: the passes' offsets would overflow
    // past it into the image's negative rows.
    if (x0 > x1 || y0 > y1) {
        return;
    }
    const uint16_t* depths = level.depthMap->Data();
    const XnLabel* users = level.labelMap->Data();
    int found = 0;
    for (int pass = 0; pass < 4 && found < kEnoughLegPixels; ++pass) {
        for (int y = y0 + kPassOffsets[pass][1]; y <= y1; y += 2) {
            for (int x = x0 + kPassOffsets[pass][0]; x <= x1; x += 2) {
                const short part = (*labels)(y, x);
                if (users[y * width + x] != user.userId || part < LULeg || part > RLLeg) {
                    continue;
                }
                const Side side = part == LULeg || part == LLLeg ? L : R;
                const LimbSection section = part <= RULeg ? LIMB_SECTION_UPPER : LIMB_SECTION_LOWER;
                const uint16_t depth = depths[y * width + x];
                const Vector3D<int> p = WorldPtIntFPHelper(*level.converter, x, y, depth, 4);
                LegInfo& leg = m_legs[side];
                leg.sectionPixels[section].Push(p);
                leg.legPixels.Push(p);
                leg.sectionStatistics[section].AddPoint(Vector3D<int>((p.x + 8) >> 4, (p.y + 8) >> 4, depth));
                m_legPixelBox.Extend(x, y);
                ++found;
            }
        }
    }
    m_legPixelBox = ConvertBox(m_legPixelBox, main, m_resolution);
}
