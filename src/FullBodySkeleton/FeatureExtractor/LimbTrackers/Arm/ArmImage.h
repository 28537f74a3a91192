#pragma once

// What the arm tracker's pixel loops read of one frame level: depth, user
// labels and body-part labels by pixel, the scan box (the body
// segmentation's box clipped to the image), and world points of pixels.

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LimbType.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Vector3D.h"

namespace arm_tracker {

class ArmImage {
public:
    ArmImage(const DepthMapContainer& container, const BodySegmentation* segmentation)
        : m_container(container),
          m_converter(*container.converter),
          m_width(static_cast<int>(container.depthMap->XRes())),
          m_height(static_cast<int>(container.depthMap->YRes())),
          m_labels(segmentation != nullptr ? segmentation->GetSegmentation(container.resolution) : nullptr) {
        if (segmentation != nullptr) {
            const Box2D<int> b = segmentation->GetBounds(container.resolution);
            m_box = Box2D<int>(std::max(b.min.x, 0), std::max(b.min.y, 0), std::min(b.max.x, m_width - 1),
                               std::min(b.max.y, m_height - 1));
        } else {
            m_box = Box2D<int>(0, 0, -1, -1);
        }
    }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The body segmentation's box inside the image; empty without one.
    const Box2D<int>& Box() const { return m_box; }
    const WorldPointConverter<float>& Converter() const { return m_converter; }
    bool InImage(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    bool InBox(int x, int y) const { return x >= m_box.min.x && x <= m_box.max.x && y >= m_box.min.y && y <= m_box.max.y; }
    int Depth(int x, int y) const { return (*m_container.depthMap)(x, y); }
    int UserLabel(int x, int y) const {
        const xn::SceneMetaData* map = m_container.labelMap;
        return map != nullptr ? map->Data()[y * map->XRes() + x] : 0;
    }
    // Unknown where the segmentation has no label.
    BodyPart Part(int x, int y) const {
        if (m_labels == nullptr || x < 0 || y < 0 || x >= m_labels->Columns() || y >= m_labels->Rows()) {
            return Unknown;
        }
        return static_cast<BodyPart>((*m_labels)(y, x));
    }
    static bool IsArmPart(BodyPart part, Side side) {
        return part == GetUpperLimbPart(Arm, side) || part == GetLowerLimbPart(Arm, side);
    }
    bool OnArm(int x, int y, Side side) const { return IsArmPart(Part(x, y), side); }

    // The float world point of a pixel at depth d, by the per-depth factor.
    Vector3D<float> WorldPoint(int x, int y, int d) const {
        const float f = m_converter.PixelSizeAt(d);
        return Vector3D<float>((static_cast<float>(x) - m_converter.m_fCenterX) * f,
                               (m_converter.m_fCenterY - static_cast<float>(y)) * f, static_cast<float>(d));
    }
    // The float projection; (0, 0) at depth 0 or less.
    void Project(const Vector3D<float>& p, float& u, float& v) const {
        if (p.z > 0.0f) {
            const float kz = m_converter.m_fPixelSizeFactor * p.z;
            u = m_converter.m_fCenterX + p.x / kz;
            v = m_converter.m_fCenterY - p.y / kz;
        } else {
            u = 0.0f;
            v = 0.0f;
        }
    }

private:
    const DepthMapContainer& m_container;
    const WorldPointConverter<float>& m_converter;
    int m_width;
    int m_height;
    const Array2D<short>* m_labels;
    Box2D<int> m_box;
};

// The mean of the arm's window pixels that pass near(p), weighted by the
// square of their distance beyond the plane through back along the
// direction; false without weight.
template <typename Near>
inline bool FarWeightedMean(const ArmImage& image, const Box2D<int>& window, Side side, const Vector3D<float>& back,
                     const Vector3D<float>& direction, const Near& near, Vector3D<float>& mean) {
    Vector3D<float> sum;
    float weight = 0.0f;
    for (int y = window.min.y; y <= window.max.y; ++y) {
        for (int x = window.min.x; x <= window.max.x; ++x) {
            const int d = image.Depth(x, y);
            if (d == 0 || !image.OnArm(x, y, side)) {
                continue;
            }
            const Vector3D<float> p = image.WorldPoint(x, y, d);
            if (!near(p)) {
                continue;
            }
            const float w = (p - back).Dot(direction);
            if (w < 0.0f) {
                continue;
            }
            sum += p * (w * w);
            weight += w * w;
        }
    }
    if (!(weight > 0.0f)) {
        return false;
    }
    mean = sum / weight;
    return true;
}

}  // namespace arm_tracker
