// Pose scoring per candidate on one rendered frame of a standing person
// (truth mode of the skeleton test harness, the true torso model in the
// body): the image likelihood, the point-sample distance over the person's
// pixels and the transition score, for the true pose and its decoys; and
// one pass of the windowed optimizer over 5 frames of 5 poses.

#include <benchmark/benchmark.h>

#ifdef VELA_SKELETON_INPUTS

#include <memory>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/WindowedPoseOptimizer.h"
#include "ScoringDecoys.h"
#include "SkeletonFrameSession.h"

namespace {

using namespace skeleton_test_kit;

// One frame, the candidates and the person's point samples. A session is
// open only while one benchmark runs.
class ScoredFrame {
public:
    ScoredFrame() {
        SessionOptions options;
        options.mode = LabelMode::kTruth;
        if (!session.Open("camera resolution=320x240 elevation=1200\nframes count=2\nwall z=4500\n"
                          "person height=1750\n  at 0 pos=100,2600 yaw=10\n"
                          "  pose 0 stand left_arm=30,20,0,40 right_arm=20,40,0,60\n",
                          options) ||
            !session.Next() || !session.MakeTrueTorsoModel(0)) {
            return;
        }
        const Pose truth = session.TruePose(0);
        candidates.push_back(truth);
        for (const ScoringDecoy& decoy : ScoringDecoys(truth, session.Person(0).body)) {
            candidates.push_back(decoy.pose);
        }
        points = PersonPointSamples(session, 0);
        scoring = std::make_unique<PoseScoring>(session.Person(0).body, nullptr);
        ok = points.Size() > 0;
    }

    const DepthMapContainer& Dilated() const { return session.Level(session.Containers().dilatedRes); }

    FrameSession session;
    std::vector<Pose> candidates;
    Array<Vector3D<int>> points;
    std::unique_ptr<PoseScoring> scoring;
    bool ok = false;
};

// Scores every candidate of the frame once per iteration; one item is one
// candidate scored.
template <typename Score>
void ScoreEachCandidate(benchmark::State& state, Score score, bool countPoints = false) {
    ScoredFrame frame;
    if (!frame.ok) {
        state.SkipWithError("the scene does not render");
        return;
    }
    PoseScoring::Info info;
    for (auto _ : state) {
        for (const Pose& pose : frame.candidates) {
            benchmark::DoNotOptimize(score(frame, pose, info));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frame.candidates.size()));
    if (countPoints) {
        state.counters["points"] = frame.points.Size();
    }
}

void BM_PoseImageLikelihood(benchmark::State& state) {
    ScoreEachCandidate(state, [](ScoredFrame& frame, const Pose& pose, PoseScoring::Info& info) {
        return frame.scoring->ImageLikelihood(frame.Dilated(), pose, info);
    });
}
BENCHMARK(BM_PoseImageLikelihood)->Unit(benchmark::kMicrosecond);

void BM_PosePointSampleDistance(benchmark::State& state) {
    ScoreEachCandidate(
        state,
        [](ScoredFrame& frame, const Pose& pose, PoseScoring::Info& info) {
            return frame.scoring->GetDistanceSquared_IntFP(pose, frame.points, info);
        },
        true);
}
BENCHMARK(BM_PosePointSampleDistance)->Unit(benchmark::kMicrosecond);

void BM_PoseTransitionScore(benchmark::State& state) {
    ScoreEachCandidate(state, [](ScoredFrame& frame, const Pose& pose, PoseScoring::Info& info) {
        return frame.scoring->ComputePoseTransitionScore(frame.candidates[0], pose, false, info);
    });
}
BENCHMARK(BM_PoseTransitionScore)->Unit(benchmark::kNanosecond);

// A full window: each pass scores the 25 edges of the newest frame and runs
// the best path over all five.
void BM_WindowedPoseOptimizerPass(benchmark::State& state) {
    ScoredFrame frame;
    if (!frame.ok) {
        state.SkipWithError("the scene does not render");
        return;
    }
    WindowedPoseOptimizer optimizer(*frame.scoring);
    optimizer.Initialize(5, 5);
    const auto fill = [&](int round) {
        optimizer.AdvanceFrame();
        for (size_t i = 0; i < frame.candidates.size(); ++i) {
            optimizer.AddPose(frame.candidates[i], -static_cast<float>((i + static_cast<size_t>(round)) % 5));
        }
    };
    for (int round = 0; round < 5; ++round) {
        fill(round);
        float best = 0;
        optimizer.ComputeOptimalTrajectory(best);
    }
    int round = 0;
    for (auto _ : state) {
        fill(round++);
        float best = 0;
        benchmark::DoNotOptimize(optimizer.ComputeOptimalTrajectory(best));
    }
}
BENCHMARK(BM_WindowedPoseOptimizerPass)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // VELA_SKELETON_INPUTS
