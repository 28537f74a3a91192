#pragma once

// A painted user silhouette on one level: rectangles of depth under a user
// label, the user's box and centre as the driver computes them, and the
// shared edge distances of the level, for the hand filter and the medial
// axis. Without a stream the converter takes a 30 degree field of view.

#include <algorithm>
#include <climits>
#include <cstdint>

#include "../PaintedLevel.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/NAConverterTables.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnNodes.h"

namespace body_parts_test {

class Silhouette {
public:
    explicit Silhouette(int width = 160, int height = 120)
        : level(width, height), converter(node, width, height), user(body, motion, 1) {
        level.Container().converter = &converter;
        level.Container().resolution = GetResolution(width, height);
        body.SetFromHeight(1750.0f);
        body.narrowLinesShoulderWidthFactor = 0.7f;
    }
    Silhouette(const Silhouette&) = delete;
    Silhouette& operator=(const Silhouette&) = delete;

    // Pixels x0..x1, y0..y1 of the user (label 0: background with depth).
    void Rect(int x0, int y0, int x1, int y1, int depth, int label = 1) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (label == 0) {
                    level.Depth(x, y) = static_cast<uint16_t>(depth);
                    level.Label(x, y) = 0;
                    level.Mask(x, y) = 0;
                } else {
                    level.User(x, y, static_cast<uint16_t>(label), static_cast<uint16_t>(depth));
                }
            }
        }
    }

    // The user's box and centre of mass from the painted pixels, then the
    // edge distances.
    void Finish() {
        Box2D<int> box;
        Vector3D<double> sum;
        int count = 0;
        for (int y = 0; y < level.Height(); ++y) {
            for (int x = 0; x < level.Width(); ++x) {
                if (level.Label(x, y) != user.userId) {
                    continue;
                }
                box.min.x = std::min(box.min.x, x);
                box.min.y = std::min(box.min.y, y);
                box.max.x = std::max(box.max.x, x);
                box.max.y = std::max(box.max.y, y);
                const Vector3D<float> p = World(x, y);
                sum += Vector3D<double>(p.x, p.y, p.z);
                ++count;
            }
        }
        user.boundsPix[level.Container().resolution] = box;
        if (count > 0) {
            user.com = Vector3D<float>(static_cast<float>(sum.x / count), static_cast<float>(sum.y / count),
                                       static_cast<float>(sum.z / count));
        }
        edges.Run(level.Container());
    }

    Vector3D<float> World(int x, int y) const {
        const int d = level.Depth(x, y);
        const float size = converter.PixelSizeAt(d);
        return Vector3D<float>((static_cast<float>(x) - converter.m_fCenterX) * size,
                               (converter.m_fCenterY - static_cast<float>(y)) * size, static_cast<float>(d));
    }
    // Millimetres that make `pixels` pixels (plus a half, against rounding)
    // at the depth.
    float MmFor(float pixels, int depth) const { return (pixels + 0.5f) / InvPixelSizeAt(converter, depth); }

    const DepthMapContainer& Container() const { return level.Container(); }
    Box2D<int>& UserBox() { return user.boundsPix[level.Container().resolution]; }

    skeleton_test::PaintedLevel level;
    xn::DepthGenerator node;
    WorldPointConverter<float> converter;
    BodyParameters body;
    MotionModel motion;
    UserInfo user;
    DistanceFromEdges edges;
};

}  // namespace body_parts_test
