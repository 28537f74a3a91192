/*
 * Renders frame 0 of a parsed scene at one resolution and keeps its depth, its user labels and a
 * 0/255 mask of every labelled pixel in buffers the object owns. It then points a
 * DepthMapContainer at those buffers, so code that expects one of the driver's levels can run on
 * the rendered frame. Ok() is true only when the scene parses and the renderer accepts the size;
 * Level() and UserStatistics are meaningful only then. UserStatistics rescans the kept labels and
 * depth on each call.
 */
#pragma once

// One resolution level made from a scene's first frame rendered at its
// size: depth, the renderer's user labels, every user's mask set, a
// world-point converter of the level's size (30 degrees without a stream),
// as the driver's containers describe a level.

#include <algorithm>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "SceneRenderer/SceneRenderer.h"
#include "XnAdapter/XnNodes.h"

namespace skeleton_bench {

class RenderedLevel {
public:
    RenderedLevel(Resolution resolution, const std::string& sceneText)
        : m_ok(false), m_converter(m_node, g_nXRes[resolution], g_nYRes[resolution]) {
        vela::scene::Scene scene;
        std::string error;
        if (!vela::scene::ParseScene(sceneText, "", scene, error)) {
            return;
        }
        vela::scene::SceneRenderer renderer(scene);
        const int width = g_nXRes[resolution];
        const int height = g_nYRes[resolution];
        if (!renderer.SetResolution(width, height)) {
            return;
        }
        vela::scene::RenderedFrame frame;
        renderer.Render(0, frame);
        m_depth.AllocateData(width, height);
        m_labels.AllocateData(width, height);
        // SetSize takes rows first, so height comes before width here.
        m_mask.SetSize(height, width, false);
        for (int i = 0; i < width * height; ++i) {
            m_depth.WritableData()[i] = frame.depth[static_cast<size_t>(i)];
            m_labels.WritableData()[i] = frame.users[static_cast<size_t>(i)];
            // Every nonzero label maps to 255, so all users share one mask; telling users apart
            // takes m_labels.
            m_mask.Data()[i] = frame.users[static_cast<size_t>(i)] != 0 ? 255 : 0;
        }
        m_level.resolution = resolution;
        m_level.depthMap = &m_depth;
        m_level.labelMap = &m_labels;
        m_level.userMask = &m_mask;
        m_level.converter = &m_converter;
        // The box spans every column and every row except row 0.
        m_level.imageBox = Box2D<int>(0, 1, width - 1, height - 1);
        m_ok = true;
    }

    bool Ok() const { return m_ok; }
    const DepthMapContainer& Level() const { return m_level; }

    // The pixel box of a user's label, and the mean world point of its
    // pixels.
    void UserStatistics(int label, Box2D<int>& box, Vector3D<float>& centre) const {
        // When no pixel carries the label, the box keeps its default value and centre becomes the
        // zero vector.
        box = Box2D<int>();
        Vector3D<double> sum;
        int count = 0;
        for (int y = 0; y < static_cast<int>(m_depth.YRes()); ++y) {
            for (int x = 0; x < static_cast<int>(m_depth.XRes()); ++x) {
                if (m_labels(x, y) != label) {
                    continue;
                }
                box.min = Vector2D<int>(std::min(box.min.x, x), std::min(box.min.y, y));
                box.max = Vector2D<int>(std::max(box.max.x, x), std::max(box.max.y, y));
                const Vector3D<float> p = m_converter.WorldPt(m_depth, Vector2D<int>(x, y));
                // Summing in double keeps rounding small over the thousands of pixels a user
                // covers.
                sum += Vector3D<double>(p.x, p.y, p.z);
                ++count;
            }
        }
        // A zero count gives the zero vector instead of a division by zero.
        centre = count > 0 ? Vector3D<float>(static_cast<float>(sum.x / count), static_cast<float>(sum.y / count),
                                             static_cast<float>(sum.z / count))
                           : Vector3D<float>();
    }

private:
    bool m_ok;
    xn::DepthGenerator m_node;
    WorldPointConverter<float> m_converter;
    xn::DepthMetaData m_depth;
    xn::SceneMetaData m_labels;
    Array2D<uint8_t> m_mask;
    DepthMapContainer m_level;
};

}  // namespace skeleton_bench
