#pragma once

// The person the leg detectors' tests stand up: 2500 mm from the sensor,
// facing it, a torso from 700 mm down to the hips at 100 mm (x within
// 200 mm), legs 100 mm wide down to -800 mm at x from 100 to 200 mm on each
// side; upper and lower legs 450 mm. Painted into a level by a predicate on
// world x and y at the person's depth.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "../PaintedLevel.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"

namespace skeleton_test {

struct StandingPerson {
    static constexpr float kDepth = 2500.0f;

    static bool Torso(float X, float Y) { return Y <= 700 && Y >= 100 && std::fabs(X) <= 200; }
    static bool Legs(float X, float Y) {
        return Y <= 100 && Y >= -800 && std::fabs(X) >= 100 && std::fabs(X) <= 200;
    }
    static bool Whole(float X, float Y) { return Torso(X, Y) || Legs(X, Y); }

    // The body's torso height and leg lengths; the pose's torso frame and hips.
    static void Place(BodyParameters& body, Pose& pose) {
        body.torsoHeight = 600.0f;
        body.upperLegLength = 450.0f;
        body.lowerLegLength = 450.0f;
        pose.torso = Frame3D<float>(Vector3D<float>(0, 400, kDepth), Matrix3X3<float>::Identity());
        pose.hip[L] = Vector3D<float>(-150, 100, kDepth);
        pose.hip[R] = Vector3D<float>(150, 100, kDepth);
    }

    // User 1 at the person's depth where inside(X, Y) holds, the rest the
    // background; returns the user's pixel box.
    static Box2D<int> Paint(PaintedLevel& level, const WorldPointConverter<float>& converter,
                            const std::function<bool(float, float)>& inside, uint16_t background = 4000) {
        Box2D<int> box(level.Width(), level.Height(), -1, -1);
        const float k = converter.m_fPixelSizeFactor;
        for (int y = 0; y < level.Height(); ++y) {
            for (int x = 0; x < level.Width(); ++x) {
                const float X = (x - converter.m_fCenterX) * k * kDepth;
                const float Y = (converter.m_fCenterY - y) * k * kDepth;
                if (inside(X, Y)) {
                    level.User(x, y, 1, static_cast<uint16_t>(kDepth));
                    box = Box2D<int>(std::min(box.min.x, x), std::min(box.min.y, y), std::max(box.max.x, x),
                                     std::max(box.max.y, y));
                } else {
                    level.Depth(x, y) = background;
                    level.Label(x, y) = 0;
                }
            }
        }
        return box;
    }
};

}  // namespace skeleton_test
