// The torso fit's depth side per frame at 160x120, on a rendered person
// standing at 2.5 m: the plain samples with the fitting mask (the fit
// without a head), the staged bend and twist samples with the depth-map
// normals (the fit with a head), and the head-less staged samples. The
// user's own pixels stand in for the torso detector's mask; the head is the
// face below the top of the silhouette, the torso frame upright at the
// user's centre.

#include <benchmark/benchmark.h>

#ifdef VELA_SYNTHETIC_CAMERA

#include "../RenderedLevel.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/FrameMotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/SensorTime.h"

namespace {

// The person's height of 1750 matches the height given to body.SetFromHeight, so the body
// parameters fit the rendered figure.
const char kStanding[] =
    "camera resolution=160x120 elevation=1100 tilt=5\nwall z=4500\n"
    "person height=1750 girth=1.5\n  at 0 pos=0,2500 yaw=0\n  pose 0 stand\n";

// Renders the frame once and derives everything the sampling calls take from it. When the scene
// does not render, the constructor returns early and leaves the levels, the masks, the torso frame
// and the head unset, so each benchmark checks level.Ok() first.
struct StandingFrame {
    // The fitter and the user info are built on body, which is declared before them and so is
    // built first.
    StandingFrame() : level(QQVGA, kStanding), user(body, motion, 1), segmentation("unused"), fit(body) {
        body.SetFromHeight(1750.0f);
        if (!level.Ok()) {
            return;
        }
        const DepthMapContainer& l = level.Level();
        // The rendered level is the only level of the container, and it is marked as the native
        // one.
        levels.levels[QQVGA] = l;
        levels.nativeLevel = QQVGA;
        Vector3D<float> centre;
        // Fills the user's QQVGA bounds and centre for label 1.
        level.UserStatistics(1, user.boundsPix[QQVGA], centre);
        // The torso frame stands upright: it has the identity rotation at the user's centre.
        torso = Frame3D<float>(centre, Matrix3X3<float>::Identity());
        // The edge distances are made once, outside the timing, and each Preprocess reuses them.
        edges.Run(l);
        const Box2D<int>& box = user.boundsPix[QQVGA];
        mask.SetSize(g_nYRes[QQVGA], g_nXRes[QQVGA], false);
        narrow.SetSize(g_nYRes[QQVGA], g_nXRes[QQVGA], false);
        for (int y = 0; y < g_nYRes[QQVGA]; ++y) {
            for (int x = 0; x < g_nXRes[QQVGA]; ++x) {
                // The label map is indexed (column, row), while the masks are indexed (row,
                // column).
                mask(y, x) = (*l.labelMap)(x, y) == 1;
                narrow(y, x) = false;
            }
        }
        // The head is found by scanning down the middle column of the user's box for the first
        // pixel labelled 1, then taking the point three rows below it. For a box from column 70 to
        // 90 whose top user pixel is at row 20, it scans column 80 and takes row 23. If no pixel
        // in that column is labelled 1, head is left unset.
        const int column = (box.min.x + box.max.x) / 2;
        for (int row = box.min.y; row <= box.max.y; ++row) {
            if ((*l.labelMap)(column, row) == 1) {
                head = l.converter->WorldPt(*l.depthMap, Vector2D<int>(column, row + 3));
                break;
            }
        }
    }
    // Called at the top of every iteration, so each sampling step starts from a freshly
    // preprocessed fitter.
    void Preprocess() { fit.Preprocess(levels, QQVGA, user, torso.m_origin, head, torso, edges); }

    const skeleton_bench::RenderedLevel level;
    MultiResDepthMapContainer levels;
    BodyParameters body;
    MotionModel motion;
    UserInfo user;
    BodySegmentation segmentation;
    FrameMotionModel frameMotion;
    StateMachine state;
    SensorTime time;
    DistanceFromEdges edges;
    Array2D<bool> mask;
    Array2D<bool> narrow;
    Frame3D<float> torso;
    Vector3D<float> head;
    TorsoFitting fit;
};

void BM_TorsoFitPlainSamples(benchmark::State& state) {
    StandingFrame f;
    if (!f.level.Ok()) {
        state.SkipWithError("the scene does not render");
        return;
    }
    TorsoFitting& fit = f.fit;
    for (auto _ : state) {
        f.Preprocess();
        // The plain samples are taken from the user's own mask and box into the fitter's
        // bendSamples.
        fit.PrecomputeDepthMapSamples(f.levels, f.user, f.mask, f.user.boundsPix[QQVGA], f.head, f.torso, true,
                                      fit.bendSamples);
        benchmark::DoNotOptimize(fit.bendSamples.Data());
    }
    // These counters hold the number of samples left by the last iteration.
    state.counters["samples"] = fit.bendSamples.Size();
}
BENCHMARK(BM_TorsoFitPlainSamples)->Unit(benchmark::kMicrosecond);

void BM_TorsoFitStagedSamplesAndNormals(benchmark::State& state) {
    StandingFrame f;
    if (!f.level.Ok()) {
        state.SkipWithError("the scene does not render");
        return;
    }
    TorsoFitting& fit = f.fit;
    const TorsoFittingSettings& s = fit.Settings();
    const Box2D<int>& box = f.user.boundsPix[QQVGA];
    for (auto _ : state) {
        f.Preprocess();
        // The bend and twist samples are made first, with their separate downscales, and then
        // Preprocess2 makes the normals; all three steps are timed.
        fit.PrecomputeDepthMapSamplesForBendWithOutliers(f.levels, f.user, f.mask, box, f.head, f.torso,
                                                         s.depthMapSampleDownscale, fit.bendSamples, f.segmentation,
                                                         f.frameMotion, true, true, true, true, f.time);
        fit.PrecomputeDepthMapSamplesForTwistWithOutliers(f.levels, f.user, f.mask, box, f.head, f.torso,
                                                          s.depthMapSampleDownscale2, fit.twistSamples,
                                                          f.segmentation, f.frameMotion, true, true, true, true,
                                                          f.time);
        fit.Preprocess2(f.levels, f.user, f.edges);
        benchmark::DoNotOptimize(fit.depthMapNormals.Data());
    }
    state.counters["bend_samples"] = fit.bendSamples.Size();
    state.counters["twist_samples"] = fit.twistSamples.Size();
}
BENCHMARK(BM_TorsoFitStagedSamplesAndNormals)->Unit(benchmark::kMicrosecond);

void BM_TorsoFitHeadlessSamples(benchmark::State& state) {
    StandingFrame f;
    if (!f.level.Ok()) {
        state.SkipWithError("the scene does not render");
        return;
    }
    TorsoFitting& fit = f.fit;
    const Box2D<int>& box = f.user.boundsPix[QQVGA];
    for (auto _ : state) {
        f.Preprocess();
        // The head-less sampling fills both twist and bend sets, and it is given the narrow map,
        // which is cleared to false throughout.
        fit.PrecomputeDepthMapSamplesWithoutHeadWithOutliers(
            f.levels, f.user, f.mask, box, f.head, f.torso, f.edges, fit.Settings().depthMapSampleDownscale,
            fit.twistSamples, fit.bendSamples, f.segmentation, f.frameMotion, f.narrow, f.state, true, true, true,
            true, f.time);
        benchmark::DoNotOptimize(fit.twistSamples.Data());
    }
    // These counters hold the set sizes left by the last iteration.
    state.counters["bend_samples"] = fit.bendSamples.Size();
    state.counters["twist_samples"] = fit.twistSamples.Size();
}
BENCHMARK(BM_TorsoFitHeadlessSamples)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
