/*
 * Each test builds its own Scene, which owns every input that TorsoFitting::ComputeCorrespondences
 * reads, so a test can change a setting, an image or the frame and call Pair again. The
 * constructor first sets the body's model, point samples and field, and only then makes the
 * fitting from body. It then allocates the images, clears them and wires the single QQVGA level to
 * them. Tests shape the images with FillDepth and FillLabels, narrow the pair sources with
 * SamplePairsOnly, build samples with SampleAt or VisibleSurface, and call Pair, which hands all
 * members over along with the caller's samples.
 */
#pragma once

// A torso fit on a hand-made scene: a tapered 20-slice torso model with its
// field, one 160x120 level (depth, labels, converter with a 30 degree field
// of view, an exterior-distance map) serving as working, distance-transform
// and mask level, the torso frame at 2500 mm facing the camera, and samples
// made from torso-frame points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/Quaternion.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "TorsoModels.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnNodes.h"
#include "XnAdapter/XnSceneMetaData.h"

namespace torso_fitting_test {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kUser = 1;
constexpr float kTorsoDepth = 2500.0f;

inline Vector3D<float> ToFloat(const Vector3D<int>& v) {
    return Vector3D<float>(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

inline Vector3D<int> Rounded(const Vector3D<float>& v) {
    // Adding 0.5 and then flooring rounds halves upward: 2.5 gives 3 and -2.5 gives -2, where a
    // plain cast would truncate toward zero.
    return Vector3D<int>(static_cast<int>(std::floor(v.x + 0.5f)), static_cast<int>(std::floor(v.y + 0.5f)),
                         static_cast<int>(std::floor(v.z + 0.5f)));
}

inline Matrix3X3<float> Rotation(const Vector3D<float>& axis, float degrees) {
    // Degrees become radians before the quaternion of that angle about the axis is turned into a
    // matrix.
    return Quaternion<float>(degrees * 3.14159265f / 180.0f, axis).ToMatrix();
}

// Degrees between two rotations.
inline float AngleBetween(const Matrix3X3<float>& a, const Matrix3X3<float>& b) {
    const Matrix3X3<float> r = a.Transposed() * b;
    // The transpose of a times b is the rotation from a to b, and its trace is 1 + 2 cos of the
    // angle: identical rotations give (3 - 1) / 2 = 1 and 0 degrees. The clamp stops rounding from
    // handing acos a value outside [-1, 1].
    const float c = std::min(1.0f, std::max(-1.0f, (r(0, 0) + r(1, 1) + r(2, 2) - 1.0f) / 2.0f));
    return std::acos(c) * 180.0f / 3.14159265f;
}

inline Vector3D<float> Column(const Matrix3X3<float>& m, int c) { return Vector3D<float>(m(0, c), m(1, c), m(2, c)); }

class Scene {
public:
    // Members are built in declaration order, so body and motion exist before user is given them;
    // the body's height and model are set afterwards.
    Scene() : motion(), user(body, motion, kUser) {
        body.SetFromHeight(1760);
        body.torsoModel = body_model_test::TaperedModel();
        body.torsoModel.ComputePointSamples(10, 12);
        body.torsoModel.ComputeImplicitSurface(100);
        body.torsoModel.valid = true;
        fitting = std::make_unique<TorsoFitting>(body);
        fitting->workingResolution = QQVGA;

        converter = std::make_unique<WorldPointConverter<float>>(node, kWidth, kHeight);
        depth.AllocateData(kWidth, kHeight);
        labels.AllocateData(kWidth, kHeight);
        // Array2D maps take rows first, so the sizes are height then width and cells are read as
        // (y, x).
        exterior.SetSize(kHeight, kWidth, false);
        mask.SetSize(kHeight, kWidth, false);
        // Start with depth 0, no user pixels and a zero exterior map; tests fill in what they
        // need.
        FillDepth(0);
        FillLabels([](int, int) { return false; });
        std::fill(exterior.Data(), exterior.Data() + kWidth * kHeight, 0);

        DepthMapContainer& level = levels[QQVGA];
        level.resolution = QQVGA;
        level.depthMap = &depth;
        level.imageBox = Box2D<int>(0, 0, kWidth - 1, kHeight - 1);
        level.converter = converter.get();
        level.labelMap = &labels;
        level.exteriorDistanceMap = &exterior;
        // The one QQVGA level is the working level set on the fitting above and also the
        // distance-transform level, so silhouette pairs read this level's exterior map.
        levels.distanceTransformRes = QQVGA;
        maskBox = Box2D<int>(0, 0, kWidth - 1, kHeight - 1);

        // The torso frame sits 2500 mm along the camera axis with no rotation, so a frame point
        // reaches world by adding 2500 to z: (0, 100, -150) becomes (0, 100, 2350).
        frame = Frame3D<float>(Vector3D<float>(0.0f, 0.0f, kTorsoDepth), Matrix3X3<float>::Identity());
    }

    void FillDepth(int value) { std::fill(depth.WritableData(), depth.WritableData() + kWidth * kHeight, value); }
    // Labels the user's pixels (and sets the mask there).
    template <typename F>
    void FillLabels(F isUser) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool on = isUser(x, y);
                // Labels are row-major, y * kWidth + x, while the mask is indexed (y, x); both
                // mark the same pixels.
                labels.WritableData()[y * kWidth + x] = on ? kUser : 0;
                mask(y, x) = on;
            }
        }
    }

    // A sample at a torso-frame point of `at`.
    static TorsoFitting::DepthMapSampleFP SampleAt(const Frame3D<float>& at, const Vector3D<float>& local,
                                                   int weight = 32) {
        TorsoFitting::DepthMapSampleFP s;
        // The point goes to world through the frame and is rounded to whole millimetres; column
        // and row keep the default-constructed values unless a test sets them.
        s.point = Rounded(at.FrameToWorld(local));
        s.weight = weight;
        return s;
    }

    // Only sample pairs: no model-point pairs, inside samples paired with
    // the closest model point.
    void SamplePairsOnly() {
        TorsoFittingSettings& s = fitting->settings;
        s.addPointCorrespondenceFromCloserModelPoints = false;
        s.addPointCorrespondenceFromModelPointsOutsideSilhouette = false;
        s.useDepthMapNormalsForPointsInside = false;
    }

    void Pair(const Array<TorsoFitting::DepthMapSampleFP>& samples, Array<TorsoFitting::PointCorrespondenceFP>& pairs,
              int step = 1) const {
        // The last argument, -1, selects all constraint types; the ConstraintPairs test passes 2
        // directly to pick fewer.
        fitting->ComputeCorrespondences(levels, user, frame, samples, step, pairs, state, mask, maskBox,
                                        ICPType::FULL_TRANSFORMATION, false, -1);
    }

    // The model's surface points that face the camera at `at` (what a depth
    // camera sees of the torso), as samples.
    Array<TorsoFitting::DepthMapSampleFP> VisibleSurface(const Frame3D<float>& at) const {
        Array<TorsoFitting::DepthMapSampleFP> samples;
        const TorsoSurfaceModel& m = body.torsoModel;
        const Vector3D<float> camera = at.WorldToFrame(Vector3D<float>(0, 0, 0));
        for (int i = 0; i < m.pointSamples.Size(); ++i) {
            const Vector3D<float>& p = m.pointSamples[i];
            const Vector3D<int> n = m.implicitSurface.GetNormalFP(Rounded(p));
            // A point is kept only when its field normal points toward the camera, with a dot
            // product above zero; points seen edge-on, where the dot product is exactly zero, are
            // left out.
            if (ToFloat(n).Dot(camera - p) > 0.0f) {
                samples.Push(SampleAt(at, p));
            }
        }
        return samples;
    }

    BodyParameters body;
    MotionModel motion;
    UserInfo user;
    std::unique_ptr<TorsoFitting> fitting;
    xn::DepthGenerator node;
    std::unique_ptr<WorldPointConverter<float>> converter;
    xn::DepthMetaData depth;
    xn::SceneMetaData labels;
    Array2D<int> exterior;
    MultiResDepthMapContainer levels;
    StateMachine state;
    Array2D<bool> mask;
    Box2D<int> maskBox;
    Frame3D<float> frame;
};

}  // namespace torso_fitting_test
