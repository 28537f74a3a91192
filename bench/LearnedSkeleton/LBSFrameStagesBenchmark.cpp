// One user's estimator stages at QQVGA with 70 samples, against a database
// of 300,000 random entries, on the skeleton benchmarks' captured inputs
// (one person standing, 320x240 stream). Each stage is timed alone (the
// stages before it run untimed), and the whole frame (5 neighbours, 8
// checks, stabilising and smoothing on) is timed as one.

#include <benchmark/benchmark.h>

#if defined(VELA_SKELETON_INPUTS) && defined(VELA_LBD_WRITER)

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../FullBodySkeleton/FeatureExtractor/SkeletonInputs.h"
#include "LbdWriter/LbdFixtures.h"
#include "LearnedSkeleton/LBS.h"

namespace {

constexpr Resolution kLevel = QQVGA;

struct StageFiles {
    std::string dir, parameters, database;
    bool ok = false;
    StageFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vela-lbs-stages-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr) return;
        dir = pattern;
        parameters = dir + "/params";
        database = dir + "/base.lbd";
        ok = vela_lbd::Save(parameters + "2.lbd", vela_lbd::Bytes(vela_lbd::MinimalParameters())) &&
             vela_lbd::Save(database, vela_lbd::Bytes(vela_lbd::RandomDatabase(300000, 4000, 8, 0.0017f, 2)));
    }
    ~StageFiles() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

// Written once for every benchmark of the file.
const StageFiles& Files() {
    static StageFiles files;
    return files;
}

// The engine bound to the captured inputs, one user's estimator, the frame
// fed to it and what its frames sampled.
struct FrameRig {
    vela_bench::SkeletonInputs inputs{320, 240, 1, kLevel};
    std::unique_ptr<LBSEngine> engine;
    std::unique_ptr<LBS> lbs;
    xn::SceneMetaData planes;
    std::string error;
    // The user's box and torso depth in the current frame.
    Box3D<int> box;
    int depth = 0;
    long samples = 0, frames = 0;

    explicit FrameRig(int checks) {
        const StageFiles& files = Files();
        if (!files.ok || !inputs.Ready()) {
            error = files.ok ? inputs.Error() : "the files can't be written";
            return;
        }
        NACommonData& hub = inputs.Hub();
        engine = LBSEngine::Create(&hub, kLevel);
        if (hub.m_pDepthGenerator == nullptr ||
            !engine->Initialize(files.parameters.c_str(), files.database.c_str(), true) ||
            !engine->use_oni_file(*hub.m_pDepthGenerator, 0)) {
            error = engine->LastError().empty() ? "no depth stream" : engine->LastError();
            return;
        }
        lbs = std::make_unique<LBS>(engine.get());
        lbs->Initialize(70, checks);
        planes.AllocateData(160, 120);
        std::fill(planes.WritableData(), planes.WritableData() + 160 * 120, 0);
    }
    // False, with the benchmark skipped, when the rig could not be made.
    bool Usable(benchmark::State& state) const {
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
        }
        return error.empty();
    }
    // The next frame's user labels; box and depth follow them.
    const xn::SceneMetaData& Next() {
        inputs.Next();
        engine->Update(static_cast<int>(frames));
        const UserLabelInfo& info = inputs.Driver().GetUserLabelInfo(1);
        const Box2D<int>& b = info.boundsPix[QQVGA];
        box = Box3D<int>({b.min.x, b.min.y, 0}, {b.max.x, b.max.y, 0});
        depth = static_cast<int>(info.com.z);
        return *inputs.Driver().GetContainers()[kLevel].labelMap;
    }
    // A frame the estimator ran.
    void Count() {
        samples += lbs->sample_count;
        ++frames;
    }
    void Report(benchmark::State& state) const {
        state.counters["samples"] = frames > 0 ? static_cast<double>(samples) / frames : 0.0;
    }
};

enum Stage { kPush, kDescriptors, kSearch, kVotes, kModes, kAfterModes };

// Argument: the stage timed.
void BM_LBSFrameStage(benchmark::State& state) {
    const Stage stage = static_cast<Stage>(state.range(0));
    FrameRig rig(0);
    if (!rig.Usable(state)) {
        return;
    }
    LBS& lbs = *rig.lbs;
    for (auto _ : state) {
        state.PauseTiming();
        const xn::SceneMetaData& labels = rig.Next();
        lbs.plane_map = &rig.planes;
        lbs.label_map = &labels;
        lbs.labels = labels.Data();
        lbs.current_user = 1;
        const bool ready = lbs.ConvertBox(rig.box, rig.depth) && lbs.calculate_depthmap_and_edges();
        if (ready && stage != kPush) {
            lbs.reset_frame();
            lbs.push_obj();
            if (stage >= kSearch) lbs.calc_descriptors();
            if (stage >= kVotes) lbs.search_descriptors();
            if (stage >= kModes) lbs.collect_suggested_joint_locations();
            if (stage >= kAfterModes) lbs.calc_weights_and_estimate_modes();
        }
        state.ResumeTiming();
        if (!ready) continue;
        switch (stage) {
            case kPush:
                lbs.push_obj();
                break;
            case kDescriptors:
                lbs.calc_descriptors();
                break;
            case kSearch:
                lbs.search_descriptors();
                break;
            case kVotes:
                lbs.collect_suggested_joint_locations();
                break;
            case kModes:
                lbs.calc_weights_and_estimate_modes();
                break;
            case kAfterModes:
                lbs.update_joint_visibility_and_trust();
                if (!lbs.body_measures_final) lbs.update_user_body_params();
                lbs.stabilize_joints();
                lbs.smooth_joints();
                break;
        }
        rig.Count();
    }
    rig.Report(state);
}
BENCHMARK(BM_LBSFrameStage)
    ->Arg(kPush)
    ->Arg(kDescriptors)
    ->Arg(kSearch)
    ->Arg(kVotes)
    ->Arg(kModes)
    ->Arg(kAfterModes)
    ->Unit(benchmark::kMicrosecond);

// The whole frame of one user as the feature extractor runs it: 5
// neighbours, 8 checks, stabilising and smoothing on.
void BM_LBSWholeFrame(benchmark::State& state) {
    FrameRig rig(8);
    if (!rig.Usable(state)) {
        return;
    }
    LBS& lbs = *rig.lbs;
    lbs.stabilising_on = lbs.smoothing_on = true;
    for (auto _ : state) {
        state.PauseTiming();
        const xn::SceneMetaData& labels = rig.Next();
        state.ResumeTiming();
        lbs.Update(labels, 1, Vector3D<int>(0, 0, rig.depth), rig.box, rig.planes);
        rig.Count();
    }
    rig.Report(state);
    state.counters["ANN_K"] = rig.engine->ANN_K;
}
BENCHMARK(BM_LBSWholeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
