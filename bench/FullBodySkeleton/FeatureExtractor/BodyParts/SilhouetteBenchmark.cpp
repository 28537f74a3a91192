// The silhouette's filters per frame at 160x120 and 320x240 on a rendered
// frame of a person with the arms held out: the hand filter's narrow-line
// map (the default mode), the full hand filter, and the medial axis with
// its extreme points. The edge distances are made once, outside the timing,
// as the driver makes them before any user runs. The body-part detector on
// the medial axis' extreme points, as the feature extractor drives it: per
// frame (every point analysed, then the head, hand and foot passes over the
// valid records) and per point (the analysis of one point).

#include <benchmark/benchmark.h>

#include <vector>

#ifdef VELA_SYNTHETIC_CAMERA

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetector.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/NACommonData.h"
#include "../RenderedLevel.h"

namespace {

const char kArmsOut[] =
    "camera resolution=320x240\nwall z=4500\n"
    "person height=1750\n  at 0 pos=0,2600 yaw=0\n  pose 0 tpose\n";

// The level, its edge distances and the person's frame context.
struct Silhouette {
    explicit Silhouette(Resolution resolution) : level(resolution, kArmsOut), user(body, motion, 1) {
        body.SetFromHeight(1750.0f);
        body.narrowLinesShoulderWidthFactor = 0.7f;
        if (level.Ok()) {
            level.UserStatistics(1, user.boundsPix[resolution], user.com);
            edges.Run(level.Level());
        }
    }
    skeleton_bench::RenderedLevel level;
    BodyParameters body;
    MotionModel motion;
    UserInfo user;
    DistanceFromEdges edges;
};

// Argument: the Resolution (2 QQVGA, 3 QVGA); the second: the full filter.
void BM_HandFilter(benchmark::State& state) {
    const Silhouette s(static_cast<Resolution>(state.range(0)));
    if (!s.level.Ok()) {
        state.SkipWithError("the scene does not render");
        return;
    }
    const bool full = state.range(1) != 0;
    HandFilter filter(s.edges);
    for (auto _ : state) {
        filter.Run(s.level.Level(), s.user, full);
        benchmark::DoNotOptimize(filter.narrowLinesMap.Data());
    }
}
BENCHMARK(BM_HandFilter)->Args({QQVGA, 0})->Args({QVGA, 0})->Args({QQVGA, 1})->Args({QVGA, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_MedialAxis(benchmark::State& state) {
    const Silhouette s(static_cast<Resolution>(state.range(0)));
    if (!s.level.Ok()) {
        state.SkipWithError("the scene does not render");
        return;
    }
    MedialAxis axis(s.edges);
    Array<ExtremePointInfo> points;
    for (auto _ : state) {
        axis.Run(s.level.Level(), s.user);
        points.Clear();
        axis.GetExtremePoints(points);
        benchmark::DoNotOptimize(points.Data());
    }
    state.counters["points"] = points.Size();
}
BENCHMARK(BM_MedialAxis)->Arg(QQVGA)->Arg(QVGA)->Unit(benchmark::kMicrosecond);

// The medial axis' points of the frame and a detector on the level.
struct Detection : Silhouette {
    explicit Detection(Resolution resolution)
        : Silhouette(resolution), handFilter(edges), axis(edges), detector(&hub, body, handFilter, axis, 1) {
        hub.SetImageBorders();
        multiRes.levels[resolution] = level.Level();
        multiRes.labelLevel = resolution;
        detector.PrepareToRun(resolution, resolution, resolution);
        if (level.Ok()) {
            axis.Run(level.Level(), user);
            axis.GetExtremePoints(points);
        }
    }
    NACommonData hub;
    MultiResDepthMapContainer multiRes;
    HandFilter handFilter;
    MedialAxis axis;
    BodyPartDetector detector;
    Array<ExtremePointInfo> points;
};

void BM_BodyPartDetectorFrame(benchmark::State& state) {
    Detection d(static_cast<Resolution>(state.range(0)));
    if (!d.level.Ok() || d.points.Size() == 0) {
        state.SkipWithError("the scene does not render or has no extreme point");
        return;
    }
    std::vector<BodyPartDetector::DetectorInfo> records(d.points.Size());
    int heads = 0;
    int hands = 0;
    for (auto _ : state) {
        heads = 0;
        hands = 0;
        for (int i = 0; i < d.points.Size(); ++i) {
            d.detector.Run(d.multiRes, d.user, d.points[i].point, records[i]);
        }
        for (BodyPartDetector::DetectorInfo& r : records) {
            if (r.valid && r.ellipseCenterWorld.y >= d.user.com.y) {
                heads += d.detector.CheckHead(d.multiRes, d.user, r) ? 1 : 0;
            }
        }
        for (BodyPartDetector::DetectorInfo& r : records) {
            if (r.valid) {
                hands += d.detector.CheckHand(d.multiRes, r) ? 1 : 0;
            }
        }
        for (BodyPartDetector::DetectorInfo& r : records) {
            if (r.valid) {
                benchmark::DoNotOptimize(d.detector.CheckFoot(d.level.Level(), r));
            }
        }
    }
    state.counters["points"] = d.points.Size();
    state.counters["heads"] = heads;
    state.counters["hands"] = hands;
}
BENCHMARK(BM_BodyPartDetectorFrame)->Arg(QQVGA)->Arg(QVGA)->Unit(benchmark::kMicrosecond);

void BM_BodyPartDetectorPoint(benchmark::State& state) {
    Detection d(static_cast<Resolution>(state.range(0)));
    if (!d.level.Ok() || d.points.Size() == 0) {
        state.SkipWithError("the scene does not render or has no extreme point");
        return;
    }
    BodyPartDetector::DetectorInfo record;
    int i = 0;
    for (auto _ : state) {
        d.detector.Run(d.multiRes, d.user, d.points[i].point, record);
        benchmark::DoNotOptimize(record.valid);
        i = (i + 1) % d.points.Size();
    }
}
BENCHMARK(BM_BodyPartDetectorPoint)->Arg(QQVGA)->Arg(QVGA)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
