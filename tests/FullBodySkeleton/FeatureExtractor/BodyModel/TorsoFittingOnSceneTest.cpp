// The torso fit on one rendered frame (truth mode, sensor effects on) of a
// person in the calibration pose with the true torso model: from start
// frames off by known offsets, how close FULL_TRANSFORMATION comes back to
// the fit from the true frame.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "QuorLibrary/Math/Quaternion.h"
#include "SkeletonFrameSession.h"

namespace torso_fitting_on_scene_test {

using Samples = Array<TorsoFitting::DepthMapSampleFP>;

float Degrees(const Matrix3X3<float>& a, const Matrix3X3<float>& b) {
    const Matrix3X3<float> r = a.Transposed() * b;
    const float c = std::min(1.0f, std::max(-1.0f, (r(0, 0) + r(1, 1) + r(2, 2) - 1.0f) / 2.0f));
    return std::acos(c) * 180.0f / 3.14159265f;
}

// The person's true torso pixels at the level within the model's height
// range (the renderer's torso reaches below the hips, where the model
// starts), as samples, and as mask.
void TorsoSamples(const skeleton_test_kit::FrameSession& session, Resolution res, const Frame3D<float>& torso,
                  const TorsoSurfaceModel& model, Samples& samples, Array2D<bool>& mask, Box2D<int>& box) {
    const DepthMapContainer& level = session.Level(res);
    const xn::SceneMetaData& parts = session.TrueParts(res);
    const int width = static_cast<int>(level.depthMap->XRes());
    const int height = static_cast<int>(level.depthMap->YRes());
    mask.SetSize(height, width, false);
    box = Box2D<int>(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int depth = level.depthMap->Data()[y * width + x];
            const Vector3D<int> point = level.converter->WorldPtIntFP(x, y, depth);
            const float height =
                torso.WorldToFrame(Vector3D<float>(static_cast<float>(point.x), static_cast<float>(point.y),
                                                   static_cast<float>(point.z)))
                    .y;
            const bool inside = parts.Data()[y * width + x] == Torso && depth > 0 &&
                                height >= model.verticalRange.min && height <= model.verticalRange.max;
            mask(y, x) = inside;
            if (!inside) {
                continue;
            }
            box.min.x = std::min(box.min.x, x);
            box.min.y = std::min(box.min.y, y);
            box.max.x = std::max(box.max.x, x);
            box.max.y = std::max(box.max.y, y);
            TorsoFitting::DepthMapSampleFP s;
            s.column = x;
            s.row = y;
            s.point = point;
            samples.Push(s);
        }
    }
}

TEST(TorsoFittingOnScene, FullTransformationComesBackFromKnownOffsets) {
    for (const int seed : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::string text = "camera resolution=320x240 elevation=1000\nframes count=2 fps=30\nsensor seed=" +
                                 std::to_string(seed) +
                                 "\nwall z=4500\nperson height=1800\n  at 0 pos=0,2600\n  pose 0 psi\n";
        skeleton_test_kit::FrameSession session;
        ASSERT_TRUE(session.Open(text, skeleton_test_kit::SessionOptions())) << session.Error();
        ASSERT_TRUE(session.Next());
        ASSERT_TRUE(session.MakeTrueTorsoModel(0, skeleton_test_kit::TorsoBottom::kHips));
        skeleton_test_kit::PersonFrame& person = session.Person(0);
        ASSERT_NE(nullptr, person.user);
        const Frame3D<float> truth = session.TrueJoints(0).torso;

        TorsoFitting fitting(person.body);
        // The depth-map normals are not made here: inside samples take the
        // closest model point.
        fitting.settings.useDepthMapNormalsForPointsInside = false;
        fitting.workingResolution = QQVGA;
        Samples samples;
        Array2D<bool> mask;
        Box2D<int> box;
        TorsoSamples(session, QQVGA, truth, person.body.torsoModel, samples, mask, box);
        ASSERT_GT(samples.Size(), 200);
        StateMachine state;
        Array<TorsoFitting::PointCorrespondenceFP> pairs;
        const auto fit = [&](const Frame3D<float>& start, Frame3D<float>& result) {
            return fitting.ComputeFitByICP(session.Containers(), *person.user, Vector3D<float>(), person.user->com,
                                           start, samples, ICPType::FULL_TRANSFORMATION, result, pairs, nullptr,
                                           state, mask, box);
        };
        // Depth comes back in full. Without a head, height and bend come
        // most of the way: the loop stops once a step moves less than 1 mm
        // and 0.5 degrees. With the head constraint at the true head they
        // come back in full. Closest-point pairs on the visible front see a
        // twist only weakly: a sideways shift comes back partly as a twist,
        // and a twist is only reduced (200 steps leave 6 to 10 degrees; the
        // elbow constraints do not hold it either).
        struct Case {
            const char* name;
            Vector3D<float> shift;
            Vector3D<float> axis;
            float degrees;
            // Bounds without and with the head: millimetres, degrees.
            float bounds[2][2];
        };
        const Vector3D<float> x(1, 0, 0);
        const Vector3D<float> y(0, 1, 0);
        const Case cases[] = {
            {"x +60 mm", Vector3D<float>(60, 0, 0), x, 0, {{30, 180}, {30, 180}}},
            {"x -60 mm", Vector3D<float>(-60, 0, 0), x, 0, {{30, 180}, {30, 180}}},
            {"y +60 mm", Vector3D<float>(0, 60, 0), x, 0, {{30, 3}, {10, 2}}},
            {"y -60 mm", Vector3D<float>(0, -60, 0), x, 0, {{30, 3}, {10, 2}}},
            {"z +60 mm", Vector3D<float>(0, 0, 60), x, 0, {{10, 2}, {10, 2}}},
            {"z -60 mm", Vector3D<float>(0, 0, -60), x, 0, {{10, 2}, {10, 2}}},
            {"bend +12", Vector3D<float>(0, 0, 0), x, 12, {{30, 3}, {10, 2}}},
            {"bend -12", Vector3D<float>(0, 0, 0), x, -12, {{30, 3}, {10, 2}}},
            {"twist +12", Vector3D<float>(0, 0, 0), y, 12, {{30, 10}, {30, 10}}},
            {"twist -12", Vector3D<float>(0, 0, 0), y, -12, {{30, 10}, {30, 10}}},
        };
        const Vector3D<float> head = session.TrueJoints(0).head;
        for (const int withHead : {0, 1}) {
            SCOPED_TRACE(withHead ? "head constraint" : "no constraint");
            fitting.ResetConstraints();
            if (withHead) {
                fitting.AddHeadConstraint(Vector3D<int>(static_cast<int>(head.x), static_cast<int>(head.y),
                                                        static_cast<int>(head.z)));
            }
            Frame3D<float> reference;
            ASSERT_TRUE(fit(truth, reference));
            std::printf("seed %d, %s: fit from the true frame %.1f mm, %.2f deg off it\n", seed,
                        withHead ? "head constraint" : "no constraint",
                        (reference.m_origin - truth.m_origin).Magnitude(),
                        Degrees(reference.m_orientation, truth.m_orientation));
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                const Frame3D<float> start(
                    truth.m_origin + truth.m_orientation * c.shift,
                    truth.m_orientation * Quaternion<float>(c.degrees * 3.14159265f / 180.0f, c.axis).ToMatrix());
                Frame3D<float> fitted;
                ASSERT_TRUE(fit(start, fitted));
                const float offset = (fitted.m_origin - reference.m_origin).Magnitude();
                const float angle = Degrees(fitted.m_orientation, reference.m_orientation);
                std::printf("  %-10s -> %5.1f mm %5.2f deg\n", c.name, offset, angle);
                EXPECT_LT(offset, c.bounds[withHead][0]);
                EXPECT_LT(angle, c.bounds[withHead][1]);
            }
        }
    }
}

}  // namespace torso_fitting_on_scene_test

#endif
