// One body segmentation run per person at 320x240 with 640x480 upscaling,
// on captured inputs (SkeletonInputs.h, labels at 640x480) of one and of
// three standing people: each from their true pose, with their true torso
// model from the hips up and a motion model that has seen the pose twice.

#include <benchmark/benchmark.h>

#ifdef VELA_SKELETON_INPUTS

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingSettings.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "SkeletonInputs.h"
#include "TruePose.h"
#include "TrueTorsoModel.h"

namespace {

// What one person's segmentation reads besides the frame.
struct Person {
    Person(const vela::scene::BodyDimensions& dims, int id)
        : body(skeleton_test_kit::TrueBodyParameters(dims, std::string(VELA_DATA_DIR) + "/FeatureExtraction.ini")),
          info(body, motion, id),
          segmentation("unused\\Algo") {}
    BodyParameters body;
    MotionModel motion;
    UserInfo info;
    Pose pose;
    BodySegmentation segmentation;
};

// Argument: the number of people.
void BM_BodySegmentationRun(benchmark::State& state) {
    const int people = static_cast<int>(state.range(0));
    vela_bench::SkeletonInputs inputs(640, 480, people, VGA);
    if (!inputs.Ready()) {
        state.SkipWithError(inputs.Error().c_str());
        return;
    }
    BodySegmentation::ReadParameters(std::string(VELA_DATA_DIR) + "/FeatureExtraction.ini", false);
    std::vector<std::unique_ptr<Person>> persons;
    for (int i = 0; i < people; ++i) {
        const vela::scene::UserTruth& truth = inputs.FirstTruth().users.at(static_cast<size_t>(i));
        persons.emplace_back(new Person(inputs.PersonDimensions(i), i + 1));
        Person& p = *persons.back();
        if (!skeleton_test_kit::MakeTrueTorsoModel(inputs.PersonShapes(i), truth,
                                                   skeleton_test_kit::TorsoBottom::kHips, TorsoFittingSettings(),
                                                   p.body.torsoModel)) {
            state.SkipWithError("no torso model");
            return;
        }
        p.pose = skeleton_test_kit::TruePose(truth);
        p.motion.Update(p.pose, SensorTime(0));
        p.motion.Update(p.pose, SensorTime(33333));
        p.motion.PrecomputeForCurrentTime(SensorTime(66666));
    }
    bool flags[BodySegmentation::kFlagCount];
    std::fill(flags, flags + BodySegmentation::kFlagCount, true);
    for (auto _ : state) {
        state.PauseTiming();
        inputs.Next();
        // The driver's label statistics of the frame.
        for (auto& p : persons) {
            inputs.CopyUserStatistics(p->info.userId, p->info);
        }
        state.ResumeTiming();
        for (auto& p : persons) {
            p->segmentation.Run(inputs.Driver().GetContainers(), QVGA, VGA, p->info, p->pose, flags,
                                SensorTime(66666), 0);
            benchmark::DoNotOptimize(p->segmentation.GetSegmentation().Data());
        }
    }
    state.counters["user_pixels"] = inputs.UserPixels();
    // The last frame's main-level pixels that got a part, so that a run
    // labelling nothing shows.
    int parted = 0;
    for (const auto& p : persons) {
        const Array2D<short>& map = p->segmentation.GetSegmentation();
        parted += static_cast<int>(std::count_if(map.Data(), map.Data() + map.Rows() * map.Columns(),
                                                 [](short label) { return label >= Torso && label <= RLLeg; }));
    }
    state.counters["part_pixels"] = parted;
}
BENCHMARK(BM_BodySegmentationRun)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
