// The torso fit's pairs: sample weights and limits, inside samples without a
// head, model points against the depth map and the silhouette, constraints
// and the weight normalisation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

#include "TorsoFittingScene.h"

namespace torso_fitting_pairs_test {

using torso_fitting_test::Scene;
using Pairs = Array<TorsoFitting::PointCorrespondenceFP>;
using Samples = Array<TorsoFitting::DepthMapSampleFP>;

int CountSource(const Pairs& pairs, int source) {
    int n = 0;
    for (int i = 0; i < pairs.Size(); ++i) {
        n += pairs[i].source == source ? 1 : 0;
    }
    return n;
}

// Sets the signed distance of the cell holding a torso-frame point of the
// scene's identity frame.
void SetDistance(Scene& scene, const Vector3D<float>& local, int d) {
    ImplicitSurface& surface = scene.body.torsoModel.implicitSurface;
    const Vector3D<int> cell = surface.GetCellIfIntersectsInt(torso_fitting_test::Rounded(local));
    ASSERT_NE(Grid3D<float>::BadCell(), cell);
    surface.SetSignedDistance(cell.x, cell.y, cell.z, d);
}

// How many pairs one full-weight sample at a pixel gives.
int PairsOfOneSample(const Scene& scene, const Vector3D<float>& local, int column, int row) {
    Samples samples;
    samples.Push(Scene::SampleAt(scene.frame, local));
    samples[0].column = column;
    samples[0].row = row;
    Pairs pairs;
    scene.Pair(samples, pairs);
    return pairs.Size();
}

TEST(TorsoFittingPairs, SampleWeightsAndLimitsBySignedDistance) {
    struct Case {
        float outside;
        float inside;
        int distance;
        int sampleWeight;
        // -1: no pair.
        int weight;
    };
    // The reference sample (distance 0, full weight) keeps the strongest
    // pair at 32, so the other pair's weight shows unchanged: 30 (w0)
    // becomes 32, 15 becomes 16, 1 stays 1.
    const Case cases[] = {
        {100, 50, 90, 32, 32},   {100, 50, 91, 32, 1},    {100, 50, 120, 32, 32}, {100, 50, 121, 32, -1},
        {100, 50, -45, 32, 32},  {100, 50, -46, 32, 1},   {100, 50, -60, 32, 16}, {100, 50, -61, 32, -1},
        {100, 0, -400, 32, 32},  {0, 0, 500, 32, 32},     {0, 0, 500, 16, 16},
        // Below 4 mm the base weight is 0: every pair weighs its sample.
        {3, 0, 3, 16, 16},       {3, 0, 4, 32, -1},       {3, 0, 1, 8, 8},
    };
    const Vector3D<float> reference(0, 100, -150);
    const Vector3D<float> tested(0, -100, -150);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "To " << c.outside << " Ti " << c.inside << " d " << c.distance);
        Scene scene;
        scene.SamplePairsOnly();
        scene.fitting->settings.outlierOutsideDistanceThreshold = c.outside;
        scene.fitting->settings.outlierInsideDistanceThreshold = c.inside;
        SetDistance(scene, reference, 0);
        SetDistance(scene, tested, c.distance);
        Samples samples;
        samples.Push(Scene::SampleAt(scene.frame, reference));
        samples.Push(Scene::SampleAt(scene.frame, tested, c.sampleWeight));
        Pairs pairs;
        scene.Pair(samples, pairs);
        ASSERT_EQ(c.weight < 0 ? 1 : 2, pairs.Size());
        EXPECT_EQ(32, pairs[0].weight);
        if (c.weight >= 0) {
            EXPECT_EQ(c.weight, pairs[1].weight);
            EXPECT_EQ(c.distance < 0, pairs[1].inside);
            EXPECT_EQ(TorsoFitting::PointCorrespondenceFP::kDepthSample, pairs[1].source);
            EXPECT_EQ(Vector3D<int>(0, -100, -150), pairs[1].dataPoint);
        }
    }
}

TEST(TorsoFittingPairs, PairsKeepTheirCapacityAndFollowTheStep) {
    Scene scene;
    scene.SamplePairsOnly();
    Samples samples;
    for (int i = 0; i < 10; ++i) {
        samples.Push(Scene::SampleAt(scene.frame, Vector3D<float>(0, -100 + 20 * i, -100)));
    }
    Pairs pairs;
    scene.Pair(samples, pairs, 3);
    EXPECT_EQ(4, pairs.Size());
    EXPECT_GE(pairs.Capacity(), TorsoFitting::kSampleCapacity);
    const auto* storage = pairs.Data();
    scene.Pair(samples, pairs, 1);
    EXPECT_EQ(10, pairs.Size());
    EXPECT_EQ(storage, pairs.Data());
}

// Finds a torso-frame origin o with n . (-o) = dot, the camera's position in
// the frame being -o for an identity rotation.
bool OriginForCameraDot(const Vector3D<int>& n, int dot, Vector3D<float>& origin) {
    for (int x = -20000; x <= 20000; ++x) {
        const long long rest = -static_cast<long long>(dot) - static_cast<long long>(n.x) * x;
        if (n.z != 0 && rest % n.z == 0) {
            origin = Vector3D<float>(static_cast<float>(x), 0.0f, static_cast<float>(rest / n.z));
            return true;
        }
    }
    return false;
}

TEST(TorsoFittingPairs, WithoutAHeadInsideSamplesNeedAModelNormalFacingTheCamera) {
    Scene scene;
    scene.SamplePairsOnly();
    scene.fitting->settings.useDepthMapNormalsForPointsInside = true;
    const ImplicitSurface& surface = scene.body.torsoModel.implicitSurface;
    // An inside cell whose normal has coprime x and z, so that any dot
    // product can be met.
    Vector3D<float> local;
    Vector3D<int> n;
    bool found = false;
    for (int x = 40; x <= 150 && !found; x += 5) {
        for (int z = -90; z <= -10 && !found; z += 5) {
            local = Vector3D<float>(static_cast<float>(x), 0, static_cast<float>(z));
            const Vector3D<int> cell = surface.GetCellIfIntersectsInt(torso_fitting_test::Rounded(local));
            n = surface.Normal()(cell.x, cell.y, cell.z);
            found = surface.SignedDistance()(cell.x, cell.y, cell.z) < 0 && n.y == 0 && n.x != 0 && n.z != 0 &&
                    std::gcd(std::abs(n.x), std::abs(n.z)) == 1;
        }
    }
    ASSERT_TRUE(found);
    const Vector3D<int> cell = surface.GetCellIfIntersectsInt(torso_fitting_test::Rounded(local));
    for (const bool headOut : {true, false}) {
        for (const int dot : {2895, 2896}) {
            SCOPED_TRACE(testing::Message() << "head out " << headOut << " dot " << dot);
            ASSERT_TRUE(OriginForCameraDot(n, dot, scene.frame.m_origin));
            scene.state.headOutOfFrame = headOut;
            Samples samples;
            samples.Push(Scene::SampleAt(scene.frame, local));
            Pairs pairs;
            scene.Pair(samples, pairs);
            // With the head, inside samples need a depth-map normal, and the
            // scene has none.
            const bool paired = headOut && dot == 2896;
            ASSERT_EQ(paired ? 1 : 0, pairs.Size());
            if (paired) {
                EXPECT_EQ(surface.ClosestPoint()(cell.x, cell.y, cell.z), pairs[0].modelPoint);
                EXPECT_TRUE(pairs[0].inside);
            }
        }
    }
    // The head lost counts as out of frame.
    scene.state.headOutOfFrame = false;
    scene.state.headLost = true;
    EXPECT_EQ(1, PairsOfOneSample(scene, local, 0, 0));
}

TEST(TorsoFittingPairs, InsideSamplesMoveOutAlongTheDepthMapNormal) {
    Scene scene;
    scene.SamplePairsOnly();
    TorsoFittingSettings& s = scene.fitting->settings;
    s.useDepthMapNormalsForPointsInside = true;
    s.useRayIntersectionForPointsInside = false;
    s.applyRayIntersectionThreshold = true;
    scene.fitting->depthMapNormals.SetSize(4, 4, false);
    std::fill(scene.fitting->depthMapNormals.Data(), scene.fitting->depthMapNormals.Data() + 16, Vector3D<int>());
    scene.fitting->depthMapNormals(1, 2) = Vector3D<int>(0, 0, -4096);
    const Vector3D<float> local(0, 0, -60);
    SetDistance(scene, local, -30);
    struct Case {
        int column;
        int row;
        bool paired;
    };
    // (2, 1) has the normal; (1, 1) a zero normal; (9, 1) and (2, 7) lie
    // beyond the normals map.
    for (const Case& c : {Case{2, 1, true}, Case{1, 1, false}, Case{9, 1, false}, Case{2, 7, false}}) {
        SCOPED_TRACE(testing::Message() << c.column << ", " << c.row);
        Samples samples;
        samples.Push(Scene::SampleAt(scene.frame, local));
        samples[0].column = c.column;
        samples[0].row = c.row;
        Pairs pairs;
        scene.Pair(samples, pairs);
        ASSERT_EQ(c.paired ? 1 : 0, pairs.Size());
        if (c.paired) {
            // 30 mm out toward the camera.
            EXPECT_EQ(Vector3D<int>(0, 0, -90), pairs[0].modelPoint);
        }
    }
    // Along the ray the surface lies where the normal leaves the model: the
    // front at this height, about 105 mm before the axis.
    s.useRayIntersectionForPointsInside = true;
    {
        Samples samples;
        samples.Push(Scene::SampleAt(scene.frame, local));
        samples[0].column = 2;
        samples[0].row = 1;
        Pairs pairs;
        scene.Pair(samples, pairs);
        ASSERT_EQ(1, pairs.Size());
        EXPECT_EQ(0, pairs[0].modelPoint.x);
        EXPECT_EQ(0, pairs[0].modelPoint.y);
        EXPECT_NEAR(-105, pairs[0].modelPoint.z, 15);
    }
    s.useRayIntersectionForPointsInside = false;

    // Deeper than half the model's depth: dropped.
    const float halfDepth =
        (scene.body.torsoModel.boundingBox.max.z - scene.body.torsoModel.boundingBox.min.z) / 2.0f;
    SetDistance(scene, local, -static_cast<int>(halfDepth) - 1);
    EXPECT_EQ(0, PairsOfOneSample(scene, local, 2, 1));
}

TEST(TorsoFittingPairs, ModelPointsBehindTheObservedSurfacePairWithIt) {
    Scene scene;
    scene.SamplePairsOnly();
    scene.fitting->settings.addPointCorrespondenceFromCloserModelPoints = true;
    scene.FillLabels([](int, int) { return true; });
    const Array<Vector3D<int>>& points = scene.body.torsoModel.pointSamplesFP;
    for (const int depth : {1000, 2550, 2600, 5000}) {
        SCOPED_TRACE(depth);
        scene.FillDepth(depth);
        int expected = 0;
        for (int i = 0; i < points.Size(); ++i) {
            // The model point lies less than 100 mm in front of the surface.
            expected += depth < points[i].z + 2500 + 100 ? 1 : 0;
        }
        Pairs pairs;
        scene.Pair(Samples(), pairs);
        EXPECT_EQ(expected, pairs.Size());
        EXPECT_EQ(expected, CountSource(pairs, TorsoFitting::PointCorrespondenceFP::kModelPointInFront));
        for (int i = 0; i < pairs.Size(); ++i) {
            EXPECT_EQ(depth - 2500, pairs[i].dataPoint.z);
            EXPECT_EQ(32, pairs[i].weight);
            EXPECT_TRUE(pairs[i].inside);
        }
    }
    EXPECT_GT(points.Size(), 0);
}

// The user's pixels are the columns up to `edge`; the exterior distances
// count from column 79 whatever the edge.
int SilhouettePairs(Scene& scene, int edge) {
    scene.fitting->settings.addPointCorrespondenceFromModelPointsOutsideSilhouette = true;
    scene.FillLabels([edge](int x, int) { return x <= edge; });
    for (int y = 0; y < torso_fitting_test::kHeight; ++y) {
        for (int x = 0; x < torso_fitting_test::kWidth; ++x) {
            scene.exterior(y, x) = x >= 80 ? x - 79 : 0;
        }
    }
    Pairs pairs;
    scene.Pair(Samples(), pairs);
    const int n = CountSource(pairs, TorsoFitting::PointCorrespondenceFP::kModelPointOutsideSilhouette);
    EXPECT_EQ(n, pairs.Size());
    return n;
}

TEST(TorsoFittingPairs, ModelPointsOutsideTheSilhouetteArePulledBackIn) {
    Scene scene;
    scene.SamplePairsOnly();
    // Model points beyond the silhouette's edge land about on it; one
    // retry 1.5 pixels further in finds the user when the edge is a pixel
    // further in, not two.
    const int onEdge = SilhouettePairs(scene, 79);
    const int onePixelIn = SilhouettePairs(scene, 78);
    const int twoPixelsIn = SilhouettePairs(scene, 77);
    EXPECT_GT(onEdge, 10);
    EXPECT_GT(onePixelIn, 0);
    EXPECT_LE(onePixelIn, onEdge);
    EXPECT_EQ(0, twoPixelsIn);

    // The pair's data point lies on the silhouette side, at the model point's
    // height and depth.
    SilhouettePairs(scene, 79);
    Pairs pairs;
    scene.Pair(Samples(), pairs);
    ASSERT_GT(pairs.Size(), 0);
    for (int i = 0; i < pairs.Size(); ++i) {
        const Vector3D<float> world = scene.frame.FrameToWorld(torso_fitting_test::ToFloat(pairs[i].dataPoint));
        const Vector3D<float> pixel = scene.converter->ProjectivePt(world);
        EXPECT_LT(pixel.x, 81.0f);
        EXPECT_EQ(pairs[i].modelPoint.y, pairs[i].dataPoint.y);
        EXPECT_EQ(pairs[i].modelPoint.z, pairs[i].dataPoint.z);
        EXPECT_LT(pairs[i].dataPoint.x, pairs[i].modelPoint.x);
    }

    // Without the exterior distances on the distance-transform level, or
    // without a level of the mask's size, none.
    scene.levels[QQVGA].exteriorDistanceMap = nullptr;
    EXPECT_EQ(0, SilhouettePairs(scene, 79));
    scene.levels[QQVGA].exteriorDistanceMap = &scene.exterior;
    scene.mask.SetSize(10, 10, false);
    scene.fitting->settings.addPointCorrespondenceFromModelPointsOutsideSilhouette = true;
    Pairs none;
    scene.Pair(Samples(), none);
    EXPECT_EQ(0, none.Size());
}

TEST(TorsoFittingPairs, ConstraintPairs) {
    Scene scene;
    scene.SamplePairsOnly();
    TorsoFitting& fitting = *scene.fitting;
    const int h = static_cast<int>(fitting.HeadPointHeight());
    const Vector3D<int> shoulder(static_cast<int>(-scene.body.shoulderWidth / 2),
                                 static_cast<int>(scene.body.torsoHeight / 2), 0);
    fitting.ResetConstraints();
    fitting.AddHeadConstraint(Vector3D<int>(30, h + 40, 2500 - 20));
    // Left elbow 200 mm below the shoulder, allowed 150 to 300 mm.
    fitting.AddElbowConstraint(L, Vector3D<int>(shoulder.x, shoulder.y - 200, 2500), 150, 300);
    ASSERT_EQ(2u, fitting.constraints.size());
    EXPECT_EQ(Vector3D<int>(0, h, 0), fitting.constraints[0].modelPoint);
    EXPECT_EQ(shoulder, fitting.constraints[1].modelPoint);
    EXPECT_EQ(100, fitting.constraints[1].weight);

    // Ten samples of Q5 weight 20 pair at w0: weight 20, sum 200; the
    // normalisation makes each 32 and the sum 320.
    const Vector3D<float> local(0, 0, -150);
    SetDistance(scene, local, 0);
    Samples samples;
    for (int i = 0; i < 10; ++i) {
        samples.Push(Scene::SampleAt(scene.frame, local, 20));
    }
    Pairs pairs;
    scene.Pair(samples, pairs);
    ASSERT_EQ(12, pairs.Size());
    EXPECT_EQ(32, pairs[0].weight);
    const TorsoFitting::PointCorrespondenceFP& head = pairs[10];
    EXPECT_EQ(TorsoFitting::PointCorrespondenceFP::kConstraint, head.source);
    EXPECT_EQ(320, head.weight);
    EXPECT_FALSE(head.inside);
    EXPECT_NEAR(30, head.dataPoint.x, 1);
    EXPECT_NEAR(h + 40, head.dataPoint.y, 1);
    EXPECT_NEAR(-20, head.dataPoint.z, 1);
    // Within its range the elbow gives a pair of equal points.
    EXPECT_EQ(160, pairs[11].weight);
    EXPECT_EQ(shoulder, pairs[11].dataPoint);
    EXPECT_EQ(shoulder, pairs[11].modelPoint);

    // A thousand of them: the sum 20000 is halved once before its rescale
    // (32002, not 32000), and the head pair's weight stops at 4096.
    for (int i = 10; i < 1000; ++i) {
        samples.Push(Scene::SampleAt(scene.frame, local, 20));
    }
    scene.Pair(samples, pairs);
    ASSERT_EQ(1002, pairs.Size());
    EXPECT_EQ(4096, pairs[1000].weight);
    EXPECT_EQ(2048, pairs[1001].weight);

    // The mask's bits choose the constraint types; the pipeline's -1 takes
    // all.
    fitting.ComputeCorrespondences(scene.levels, scene.user, scene.frame, samples, 1, pairs, scene.state, scene.mask,
                                   scene.maskBox, ICPType::FULL_TRANSFORMATION, false, 2);
    EXPECT_EQ(1001, pairs.Size());
    EXPECT_EQ(TorsoFitting::PointCorrespondenceFP::kConstraint, pairs[1000].source);
    EXPECT_EQ(shoulder, pairs[1000].modelPoint);
    // Beyond its range the elbow pulls the shoulder toward it up to the
    // range's end: 400 mm below with at most 300 gives 100 mm down.
    fitting.constraints[1].target = Vector3D<int>(shoulder.x, shoulder.y - 400, 2500);
    scene.Pair(samples, pairs);
    ASSERT_EQ(1002, pairs.Size());
    EXPECT_EQ(shoulder + Vector3D<int>(0, -100, 0), pairs[1001].dataPoint);
    EXPECT_EQ(2048, pairs[1001].weight);

    // The stored weight counts only for the further head kinds; a disabled
    // constraint gives no pair.
    fitting.constraints[0].type = TorsoFitting::ConstraintFP::kHead2;
    fitting.constraints[1].type = TorsoFitting::ConstraintFP::kDisabled;
    scene.Pair(samples, pairs);
    ASSERT_EQ(1001, pairs.Size());
    EXPECT_EQ(100, pairs[1000].weight);
    EXPECT_EQ(Vector3D<int>(0, h, 0), pairs[1000].modelPoint);
    fitting.ResetConstraints();
    EXPECT_TRUE(fitting.constraints.empty());

    // Switched off, nothing is added; a fixed length replaces the range.
    fitting.settings.useHeadConstraint = false;
    fitting.AddHeadConstraint(Vector3D<int>(0, 0, 2500));
    EXPECT_TRUE(fitting.constraints.empty());
    fitting.settings.elbowConstraintFixedLength = true;
    fitting.AddElbowConstraint(R, Vector3D<int>(0, 0, 2500), 1, 2);
    ASSERT_EQ(1u, fitting.constraints.size());
    EXPECT_EQ(static_cast<int>(scene.body.upperArmLength), fitting.constraints[0].minDistance);
    EXPECT_EQ(static_cast<int>(scene.body.upperArmLength), fitting.constraints[0].maxDistance);
    EXPECT_EQ(-shoulder.x, fitting.constraints[0].modelPoint.x);
    fitting.settings.useElbowConstraints = false;
    fitting.AddElbowConstraint(R, Vector3D<int>(0, 0, 2500), 1, 2);
    EXPECT_EQ(1u, fitting.constraints.size());
}

TEST(TorsoFittingPairs, AnElbowTooCloseIsPushedOnlyIntoFreeSpace) {
    struct Case {
        int depth;
        // -1: dropped.
        int weight;
    };
    // The pushed data point lies at 2530 mm; the half weight is 48 (three
    // full sample pairs).
    const Case cases[] = {{2500, 48}, {2570, 48}, {2571, 48}, {2575, 9}, {2580, 4}, {2590, 2}, {2591, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        Scene scene;
        scene.SamplePairsOnly();
        scene.FillDepth(c.depth);
        TorsoFitting& fitting = *scene.fitting;
        const Vector3D<int> shoulder(static_cast<int>(-scene.body.shoulderWidth / 2),
                                     static_cast<int>(scene.body.torsoHeight / 2), 0);
        // 20 mm in front of the shoulder, at least 50 mm away: pushed 30 mm
        // back.
        fitting.AddElbowConstraint(L, shoulder + Vector3D<int>(0, 0, 2500 - 20), 50, 300);
        Samples samples;
        for (const float y : {-100.0f, 0.0f, 100.0f}) {
            const Vector3D<float> local(0, y, -150);
            SetDistance(scene, local, 0);
            samples.Push(Scene::SampleAt(scene.frame, local));
        }
        Pairs pairs;
        scene.Pair(samples, pairs);
        ASSERT_EQ(c.weight < 0 ? 3 : 4, pairs.Size());
        if (c.weight >= 0) {
            EXPECT_EQ(c.weight, pairs[3].weight);
            EXPECT_EQ(shoulder + Vector3D<int>(0, 0, 30), pairs[3].dataPoint);
        }
    }
}

TEST(TorsoFittingPairs, ComputeDistanceWeighsSquaredResiduals) {
    const BodyParameters body;
    const TorsoFitting fitting(body);
    Pairs pairs;
    EXPECT_EQ(0.0f, fitting.ComputeDistance(pairs));
    TorsoFitting::PointCorrespondenceFP p;
    p.dataPoint = Vector3D<int>(1, 2, 3);
    p.modelPoint = Vector3D<int>(4, 6, 3);
    p.weight = 32;
    pairs.Push(p);
    p.weight = 2;
    p.modelPoint = Vector3D<int>(1, 2, 13);
    pairs.Push(p);
    EXPECT_EQ(32.0f * 25.0f + 2.0f * 100.0f, fitting.ComputeDistance(pairs));
}

}  // namespace torso_fitting_pairs_test
