// The torso fit's ICP steps and loops on the model's own visible surface:
// the freedom of each step type, recovery from known offsets, the loops'
// sample steps, refinement and failures, and the centre-of-mass correction.

#include <gtest/gtest.h>

#include <functional>

#include "TorsoFittingScene.h"

namespace torso_fitting_icp_test {

using torso_fitting_test::AngleBetween;
using torso_fitting_test::Column;
using torso_fitting_test::Rotation;
using torso_fitting_test::Scene;
using Pairs = Array<TorsoFitting::PointCorrespondenceFP>;
using Samples = Array<TorsoFitting::DepthMapSampleFP>;

// A scene whose samples are the torso's camera-facing surface at the scene's
// frame, densely sampled, with only sample pairs.
class SurfaceScene : public Scene {
public:
    SurfaceScene() {
        SamplePairsOnly();
        body.torsoModel.ComputePointSamples(40, 48);
        samples = VisibleSurface(frame);
        body.torsoModel.ComputePointSamples(10, 12);
        fitting->headPosition = frame.FrameToWorld(Vector3D<float>(0, fitting->HeadPointHeight(), 0));
    }

    bool Step(const Frame3D<float>& from, ICPType type, Frame3D<float>& to, int step = 1) {
        return fitting->ICPStep(levels, user, user.com, from, samples, step, type, 0, to, pairs, nullptr, state, mask,
                                maskBox, -1, false);
    }
    bool Fit(const Frame3D<float>& from, ICPType type, Frame3D<float>& to) {
        return fitting->ComputeFitByICP(levels, user, Vector3D<float>(), user.com, from, samples, type, to, pairs,
                                        nullptr, state, mask, maskBox);
    }
    bool Staggered(const Frame3D<float>& from, ICPType type1, ICPType type2, Frame3D<float>& to) {
        return fitting->ComputeFitByStaggeredICP(levels, user, Vector3D<float>(), user.com, from, samples, type1,
                                                 samples, type2, Samples(), to, pairs, nullptr, 1.0f, state, mask,
                                                 maskBox, 0, -1);
    }

    Samples samples;
    Pairs pairs;
};

Frame3D<float> Perturbed(const Frame3D<float>& f, const Vector3D<float>& shift, const Vector3D<float>& axis,
                         float degrees) {
    return Frame3D<float>(f.m_origin + shift, f.m_orientation * Rotation(axis, degrees));
}

// The rotation from a to b in a's axes, as an angle (degrees) and unit axis.
void Relative(const Frame3D<float>& a, const Frame3D<float>& b, float& degrees, Vector3D<float>& axis) {
    const Quaternion<float> q = Quaternion<float>::FromMatrix(a.m_orientation.Transposed() * b.m_orientation);
    float angle = 0.0f;
    q.GetAngleAndAxis(angle, axis);
    degrees = angle * 180.0f / 3.14159265f;
    if (degrees > 180.0f) {
        degrees = 360.0f - degrees;
        axis = axis * -1.0f;
    }
}

TEST(TorsoFittingICP, EachStepTypeMovesOnlyAsItMay) {
    SurfaceScene scene;
    ASSERT_GT(scene.samples.Size(), 500);
    const float h = scene.fitting->HeadPointHeight();
    const Frame3D<float> start =
        Perturbed(scene.frame, Vector3D<float>(25, -15, 30), Vector3D<float>(1, 0.5f, 0.3f), 6.0f);
    const ICPType types[] = {ICPType::FULL_TRANSFORMATION, ICPType::FULL_ROTATION, ICPType::BEND_ONLY,
                             ICPType::TWIST_ONLY,          ICPType::FREE_TWIST,    ICPType::FREE_BEND};
    for (const ICPType type : types) {
        SCOPED_TRACE(ToString(type));
        Frame3D<float> next;
        ASSERT_TRUE(scene.Step(start, type, next));
        float degrees = 0.0f;
        Vector3D<float> axis;
        Relative(start, next, degrees, axis);
        ASSERT_GT(degrees, 0.05f);
        const Vector3D<float> moved = start.m_orientation.TransposeTimes(next.m_origin - start.m_origin);
        const bool twist = type == ICPType::TWIST_ONLY || type == ICPType::FREE_TWIST;
        const bool bend = type == ICPType::BEND_ONLY || type == ICPType::FREE_BEND;
        if (twist) {
            // About the torso's y axis only.
            EXPECT_NEAR(1.0f, std::fabs(axis.y), 1e-4f);
        }
        if (bend) {
            EXPECT_NEAR(0.0f, axis.y, 1e-4f);
        }
        if (type == ICPType::FREE_TWIST) {
            EXPECT_NEAR(0.0f, moved.y, 1e-3f);
        }
        if (type == ICPType::FREE_BEND) {
            EXPECT_NEAR(0.0f, moved.Dot(axis), 1e-3f);
        }
        if (type == ICPType::FULL_ROTATION || type == ICPType::BEND_ONLY || type == ICPType::TWIST_ONLY) {
            const Vector3D<float> head = next.FrameToWorld(Vector3D<float>(0, h, 0));
            EXPECT_NEAR(0.0f, (head - scene.fitting->headPosition).Magnitude(), 1e-3f);
        }
        if (type == ICPType::FULL_TRANSFORMATION) {
            EXPECT_LT((next.m_origin - scene.frame.m_origin).Magnitude(),
                      (start.m_origin - scene.frame.m_origin).Magnitude());
            EXPECT_LT(AngleBetween(next.m_orientation, scene.frame.m_orientation),
                      AngleBetween(start.m_orientation, scene.frame.m_orientation));
        }
    }
}

TEST(TorsoFittingICP, FullTransformationComesBackFromKnownOffsets) {
    // Depth comes back fully. Along the torso and across it the surface
    // slides: the steps shrink below the convergence thresholds before the
    // offset is gone (a sideways shift trades against a twist on the way),
    // and the fit only comes closer.
    SurfaceScene scene;
    Frame3D<float> reference;
    ASSERT_TRUE(scene.Fit(scene.frame, ICPType::FULL_TRANSFORMATION, reference));
    EXPECT_LT((reference.m_origin - scene.frame.m_origin).Magnitude(), 10.0f);
    EXPECT_LT(AngleBetween(reference.m_orientation, scene.frame.m_orientation), 2.0f);
    struct Case {
        Vector3D<float> shift;
        Vector3D<float> axis;
        float degrees;
        bool full;
    };
    const Vector3D<float> bendAxis(1, 0, 0);
    const Vector3D<float> twistAxis(0, 1, 0);
    const Case cases[] = {
        {Vector3D<float>(0, 0, 60), bendAxis, 0, true},     {Vector3D<float>(0, 0, -60), bendAxis, 0, true},
        {Vector3D<float>(0, 0, 0), bendAxis, 12, false},    {Vector3D<float>(0, 0, 0), bendAxis, -12, false},
        {Vector3D<float>(0, 0, 40), bendAxis, 12, false},   {Vector3D<float>(60, 0, 0), bendAxis, 0, false},
        {Vector3D<float>(-60, 0, 0), bendAxis, 0, false},   {Vector3D<float>(0, 60, 0), bendAxis, 0, false},
        {Vector3D<float>(0, -60, 0), bendAxis, 0, false},   {Vector3D<float>(0, 0, 0), twistAxis, 12, false},
        {Vector3D<float>(0, 0, 0), twistAxis, -12, false},  {Vector3D<float>(-40, 0, 40), twistAxis, -12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.shift << " axis " << c.axis << " " << c.degrees);
        const Frame3D<float> start = Perturbed(scene.frame, c.shift, c.axis, c.degrees);
        Frame3D<float> fitted;
        ASSERT_TRUE(scene.Fit(start, ICPType::FULL_TRANSFORMATION, fitted));
        const float offset = (fitted.m_origin - reference.m_origin).Magnitude();
        const float angle = AngleBetween(fitted.m_orientation, reference.m_orientation);
        if (c.full) {
            EXPECT_LT(offset, 10.0f);
            EXPECT_LT(angle, 2.0f);
        } else {
            // What the start got wrong is reduced.
            if (c.shift.Magnitude() > 0.0f) {
                EXPECT_LT(offset, c.shift.Magnitude());
            }
            if (c.degrees != 0.0f) {
                EXPECT_LT(angle, std::fabs(c.degrees));
            }
        }
    }
}

TEST(TorsoFittingICP, TwistAndBendStepsReduceAKnownTurn) {
    // Closest-point pairs see a twist only weakly: each step takes a part of
    // it away, never adds to it. The head types turn about the head, so
    // their start is the truth turned about the head.
    SurfaceScene scene;
    const Vector3D<float> head(0, scene.fitting->HeadPointHeight(), 0);
    struct Case {
        ICPType type;
        Vector3D<float> axis;
        bool aboutHead;
    };
    for (const Case& c : {Case{ICPType::FREE_TWIST, Vector3D<float>(0, 1, 0), false},
                          Case{ICPType::TWIST_ONLY, Vector3D<float>(0, 1, 0), true},
                          Case{ICPType::FREE_BEND, Vector3D<float>(1, 0, 0), false},
                          Case{ICPType::BEND_ONLY, Vector3D<float>(1, 0, 0), true}}) {
        for (const float degrees : {10.0f, -10.0f}) {
            SCOPED_TRACE(testing::Message() << ToString(c.type) << " " << degrees);
            const Matrix3X3<float> turn = Rotation(c.axis, degrees);
            const Vector3D<float> shift =
                c.aboutHead ? scene.frame.m_orientation * (head - turn * head) : Vector3D<float>(0, 0, 0);
            Frame3D<float> frame = Perturbed(scene.frame, shift, c.axis, degrees);
            const float start = AngleBetween(frame.m_orientation, scene.frame.m_orientation);
            float previous = start;
            for (int i = 0; i < 5; ++i) {
                Frame3D<float> next;
                ASSERT_TRUE(scene.Step(frame, c.type, next));
                const float now = AngleBetween(next.m_orientation, scene.frame.m_orientation);
                // Within a degree the field's cells leave some play.
                EXPECT_LT(now, std::max(previous, 1.0f) + 0.05f) << "step " << i;
                previous = now;
                frame = next;
            }
            EXPECT_LT(previous, 0.8f * start);
        }
    }
}

TEST(TorsoFittingICP, FewerThanThirtySamplesPerStepShrinkTheStep) {
    SurfaceScene scene;
    struct Case {
        int samples;
        int step;
        int pairs;
    };
    // n / step below 30: step max(1, n / 30).
    for (const Case& c : {Case{20, 3, 20}, Case{60, 3, 30}, Case{89, 3, 45}, Case{90, 3, 30}, Case{300, 3, 100},
                          Case{29, 1, 29}, Case{40, 0, 40}}) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, step " << c.step);
        Samples subset;
        for (int i = 0; i < c.samples; ++i) {
            subset.Push(scene.samples[i]);
        }
        Frame3D<float> next;
        scene.fitting->ICPStep(scene.levels, scene.user, scene.user.com, scene.frame, subset, c.step,
                               ICPType::FULL_TRANSFORMATION, 0, next, scene.pairs, nullptr, scene.state, scene.mask,
                               scene.maskBox, -1, false);
        EXPECT_EQ(c.pairs, scene.pairs.Size());
    }
}

TEST(TorsoFittingICP, StaggeredFitRefinesOnlyAConvergedPass) {
    SurfaceScene scene;
    const int n = scene.samples.Size();
    Frame3D<float> result;
    // From the truth the first pass converges at once: the refinement pairs
    // every sample.
    ASSERT_TRUE(scene.Staggered(scene.frame, ICPType::FREE_BEND, ICPType::FREE_TWIST, result));
    EXPECT_EQ(n, scene.pairs.Size());
    // Without convergence the first pass runs out and is kept: every third
    // sample.
    scene.fitting->settings.icpStopAngleThresholdDeg = 0.0f;
    scene.fitting->settings.maxICPIterations = 3;
    ASSERT_TRUE(scene.Staggered(scene.frame, ICPType::FREE_BEND, ICPType::FREE_TWIST, result));
    EXPECT_EQ((n + 2) / 3, scene.pairs.Size());
    // No iterations (0 or fewer): the staggered fit fails, the single one
    // keeps its start.
    for (int none : {0, -5}) {
        SCOPED_TRACE(none);
        scene.fitting->settings.maxICPIterations = none;
        EXPECT_FALSE(scene.Staggered(scene.frame, ICPType::FREE_BEND, ICPType::FREE_TWIST, result));
        const Frame3D<float> start = Perturbed(scene.frame, Vector3D<float>(5, 5, 5), Vector3D<float>(0, 1, 0), 3);
        ASSERT_TRUE(scene.Fit(start, ICPType::FULL_TRANSFORMATION, result));
        EXPECT_EQ(start.m_origin, result.m_origin);
        EXPECT_EQ(start.m_orientation, result.m_orientation);
    }
}

TEST(TorsoFittingICP, EmptySampleSetsFailAndLeaveTheResult) {
    SurfaceScene scene;
    const Frame3D<float> untouched(Vector3D<float>(1, 2, 3), Matrix3X3<float>::Identity());
    Frame3D<float> result = untouched;
    scene.pairs.Push(TorsoFitting::PointCorrespondenceFP());
    scene.samples.Clear();
    EXPECT_FALSE(scene.Fit(scene.frame, ICPType::FREE_BEND, result));
    EXPECT_EQ(0, scene.pairs.Size());
    EXPECT_FALSE(scene.Staggered(scene.frame, ICPType::FREE_BEND, ICPType::FREE_TWIST, result));
    EXPECT_EQ(untouched.m_origin, result.m_origin);
}

// A fitter whose pairs are given per call: none for the steps named.
class ScriptedPairs : public TorsoFitting {
public:
    explicit ScriptedPairs(const BodyParameters& body) : TorsoFitting(body) {}

    void ComputeCorrespondences(const MultiResDepthMapContainer&, const UserInfo&, const Frame3D<float>&,
                                const Array<DepthMapSampleFP>& samples, int step,
                                Array<PointCorrespondenceFP>& pairs, const StateMachine&, const Array2D<bool>&,
                                const Box2D<int>&, ICPType, bool, int) const override {
        ++calls;
        pairs.Clear();
        if (failWhen && failWhen(calls, step)) {
            return;
        }
        // Every sample pairs with itself: the frame stays where it is.
        for (int k = 0; k < samples.Size(); k += step) {
            PointCorrespondenceFP p;
            p.dataPoint = samples[k].point;
            p.modelPoint = samples[k].point;
            p.weight = 32;
            pairs.Push(p);
        }
    }

    mutable int calls = 0;
    std::function<bool(int call, int step)> failWhen;
};

TEST(TorsoFittingICP, FailedStepsEndTheLoops) {
    Scene scene;
    ScriptedPairs fitting(scene.body);
    Samples samples;
    for (int i = 0; i < 90; ++i) {
        TorsoFitting::DepthMapSampleFP s;
        s.point = Vector3D<int>((i * 37) % 300 - 150, (i * 53) % 600 - 300, (i * 71) % 160 - 80);
        samples.Push(s);
    }
    const Frame3D<float> start(Vector3D<float>(10, 20, 2500), Rotation(Vector3D<float>(0, 1, 0), 5));
    Pairs pairs;
    Frame3D<float> result;
    const auto staggered = [&] {
        fitting.calls = 0;
        return fitting.ComputeFitByStaggeredICP(scene.levels, scene.user, Vector3D<float>(), scene.user.com, start,
                                                samples, ICPType::FULL_TRANSFORMATION, samples,
                                                ICPType::FULL_TRANSFORMATION, Samples(), result, pairs, nullptr, 1.0f,
                                                scene.state, scene.mask, scene.maskBox, 0, -1);
    };
    // Unmoved pairs converge at once; the refinement's two steps follow.
    ASSERT_TRUE(staggered());
    EXPECT_EQ(4, fitting.calls);
    // A refinement whose first step fails fails the fit, though the first
    // pass succeeded.
    fitting.failWhen = [](int, int step) { return step == 1; };
    EXPECT_FALSE(staggered());
    EXPECT_EQ(3, fitting.calls);
    // So does a first pass whose first step fails.
    fitting.failWhen = [](int call, int) { return call == 1; };
    EXPECT_FALSE(staggered());
    // A failure after the first iteration keeps the frame so far and still
    // refines.
    fitting.failWhen = [](int call, int step) { return call == 3 && step == 3; };
    fitting.settings.icpStopAngleThresholdDeg = 0.0f;
    EXPECT_TRUE(staggered());
    EXPECT_EQ(3 + 4, fitting.calls);

    // The single fit succeeds with its start frame when its first step fails.
    fitting.failWhen = [](int, int) { return true; };
    ASSERT_TRUE(fitting.ComputeFitByICP(scene.levels, scene.user, Vector3D<float>(), scene.user.com, start, samples,
                                        ICPType::FREE_BEND, result, pairs, nullptr, scene.state, scene.mask,
                                        scene.maskBox));
    EXPECT_EQ(start.m_origin, result.m_origin);
    EXPECT_EQ(start.m_orientation, result.m_orientation);
    EXPECT_EQ(0, pairs.Size());
}

TEST(TorsoFittingICP, ABendStepWithoutBendReturnsItsFrame) {
    Scene scene;
    ScriptedPairs fitting(scene.body);
    fitting.settings.constrainTorsoToContainApproximateCOM = true;
    // Unmoved points along the axes: the trial rotation is the identity.
    Samples samples;
    for (const Vector3D<int>& p : {Vector3D<int>(100, 0, 0), Vector3D<int>(-100, 0, 0), Vector3D<int>(0, 200, 0),
                                   Vector3D<int>(0, -200, 0), Vector3D<int>(0, 0, 50), Vector3D<int>(0, 0, -50)}) {
        TorsoFitting::DepthMapSampleFP s;
        s.point = p;
        samples.Push(s);
    }
    const Frame3D<float> start(Vector3D<float>(10, 20, 2500), Rotation(Vector3D<float>(0, 1, 0), 5));
    // The head at the frame's origin: both types pivot there.
    fitting.headPosition = start.m_origin;
    Pairs pairs;
    for (const ICPType type : {ICPType::FREE_BEND, ICPType::BEND_ONLY}) {
        Frame3D<float> next;
        // The centre of mass lies far outside: a correction would move the
        // frame.
        ASSERT_TRUE(fitting.ICPStep(scene.levels, scene.user, Vector3D<float>(5000, 0, 0), start, samples, 1, type, 0,
                                    next, pairs, nullptr, scene.state, scene.mask, scene.maskBox, -1, false));
        EXPECT_EQ(start.m_origin, next.m_origin) << ToString(type);
        EXPECT_EQ(start.m_orientation, next.m_orientation) << ToString(type);
    }
}

TEST(TorsoFittingICP, CentreOfMassCorrectionTurnsAboutTheHead) {
    Scene scene;
    TorsoFitting& fitting = *scene.fitting;
    const float h = fitting.HeadPointHeight();
    const Frame3D<float> frame = scene.frame;
    fitting.headPosition = frame.FrameToWorld(Vector3D<float>(0, h, 0));

    // Inside: the frame as it was.
    const Frame3D<float> inside = fitting.ProjectTorsoToContainApproximateCOM(Vector3D<float>(0, 0, 2500), frame);
    EXPECT_EQ(frame.m_origin, inside.m_origin);
    EXPECT_EQ(frame.m_orientation, inside.m_orientation);

    // Beyond the field's box: no normal, no turn, 100 rounds, the frame kept.
    const Frame3D<float> far = fitting.ProjectTorsoToContainApproximateCOM(Vector3D<float>(3000, 0, 2500), frame);
    EXPECT_NEAR(0.0f, (far.m_origin - frame.m_origin).Magnitude(), 1e-3f);
    EXPECT_LT(AngleBetween(far.m_orientation, frame.m_orientation), 1e-3f);

    // Just beside the torso: turned about the head until it holds the point.
    const Vector3D<float> beside(200, -100, 2500);
    ASSERT_FALSE(body_model_test::InsideModel(scene.body.torsoModel, frame.WorldToFrame(beside)));
    const Frame3D<float> turned = fitting.ProjectTorsoToContainApproximateCOM(beside, frame);
    EXPECT_TRUE(body_model_test::InsideModel(scene.body.torsoModel, turned.WorldToFrame(beside)));
    EXPECT_NEAR(0.0f, (turned.FrameToWorld(Vector3D<float>(0, h, 0)) - fitting.headPosition).Magnitude(), 1e-3f);
    EXPECT_GT(AngleBetween(turned.m_orientation, frame.m_orientation), 1.0f);

    // Switched on, the fit's result is corrected too.
    SurfaceScene surface;
    surface.fitting->settings.constrainTorsoToContainApproximateCOM = true;
    Frame3D<float> result;
    ASSERT_TRUE(surface.fitting->ComputeFitByICP(surface.levels, surface.user, Vector3D<float>(), beside, surface.frame,
                                                 surface.samples, ICPType::FREE_BEND, result, surface.pairs, nullptr,
                                                 surface.state, surface.mask, surface.maskBox));
    EXPECT_TRUE(body_model_test::InsideModel(surface.body.torsoModel, result.WorldToFrame(beside)));
}

TEST(TorsoFittingICP, AFitAllocatesNothingOnceSizesSettle) {
    SurfaceScene scene;
    scene.fitting->AddHeadConstraint(torso_fitting_test::Rounded(scene.fitting->headPosition));
    const Frame3D<float> start = Perturbed(scene.frame, Vector3D<float>(20, 0, 0), Vector3D<float>(0, 1, 0), 5);
    Frame3D<float> result;
    ASSERT_TRUE(scene.Staggered(start, ICPType::FREE_BEND, ICPType::FREE_TWIST, result));
    const auto* pairStorage = scene.pairs.Data();
    const int capacity = scene.pairs.Capacity();
    EXPECT_GE(capacity, TorsoFitting::kSampleCapacity);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(scene.Staggered(start, ICPType::FREE_BEND, ICPType::FREE_TWIST, result));
        ASSERT_TRUE(scene.Fit(start, ICPType::FREE_BEND, result));
    }
    EXPECT_EQ(pairStorage, scene.pairs.Data());
    EXPECT_EQ(capacity, scene.pairs.Capacity());
}

}  // namespace torso_fitting_icp_test
