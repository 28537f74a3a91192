#pragma once

// A segmentation under test on a flat wall at 2000 mm filling a QQVGA map,
// every pixel the user's, no hypothesis yet: the test derives from the
// segmentation class to reach its maps.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Segment3DAccel.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnNodes.h"

namespace body_parts_test {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kWallDepth = 2000;

inline Segment3DAccel<float> Segment(const Vector3D<float>& a, const Vector3D<float>& b) {
    Segment3DAccel<float> s;
    s.Set(a, b);
    s.Initialize();
    return s;
}

inline Vector3D<float> ToFloat(const Vector3D<int>& v) {
    return Vector3D<float>(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

template <typename Segmentation>
class FlatWall : public ::testing::Test, protected Segmentation {
protected:
    FlatWall() : Segmentation("unused") {
        // Without a stream the converter takes a 30 degree field of view.
        m_converter = std::make_unique<WorldPointConverter<float>>(m_node, kWidth, kHeight);
        this->SetWorldPointConverter(m_converter.get());
        m_depth.AllocateData(kWidth, kHeight);
        std::fill(m_depth.WritableData(), m_depth.WritableData() + kWidth * kHeight, kWallDepth);
        this->m_bounds = Box2D<int>(0, 0, kWidth - 1, kHeight - 1);
        this->m_initialSegmentation.SetSize(kHeight, kWidth, false);
        std::fill(this->m_initialSegmentation.Data(), this->m_initialSegmentation.Data() + kWidth * kHeight,
                  short(Unknown));
        this->BuildDistanceInt(kHeight, kWidth, 1024);
    }

    Vector3D<int> World(int x, int y) const { return m_converter->WorldPtInt(x, y, kWallDepth); }
    BodyPart Label(int x, int y) const { return static_cast<BodyPart>(this->m_initialSegmentation(y, x)); }
    int32_t Distance(int x, int y) const { return this->m_distance(y, x); }
    // The wall pixel whose world point is nearest to (x, y) mm.
    Vector2D<int> PixelAt(int x, int y) const {
        Vector2D<int> best(0, 0);
        int64_t bestError = INT64_MAX;
        for (int v = 0; v < kHeight; ++v) {
            for (int u = 0; u < kWidth; ++u) {
                const Vector3D<int> p = World(u, v);
                const int64_t e = int64_t(p.x - x) * (p.x - x) + int64_t(p.y - y) * (p.y - y);
                if (e < bestError) {
                    bestError = e;
                    best = Vector2D<int>(u, v);
                }
            }
        }
        return best;
    }

    xn::DepthGenerator m_node;
    std::unique_ptr<WorldPointConverter<float>> m_converter;
    xn::DepthMetaData m_depth;
    const Box2D<int> m_all{0, 0, kWidth - 1, kHeight - 1};
};

}  // namespace body_parts_test
