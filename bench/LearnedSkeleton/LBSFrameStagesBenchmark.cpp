// One user's depth normalisation, descriptors and database search at QQVGA
// with 70 samples, against a database of 300,000 random entries, on the
// skeleton benchmarks' captured inputs (one person standing, 320x240
// stream). Each stage is timed alone; the stages before it run untimed.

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

enum Stage { kPush, kDescriptors, kSearch };

// Argument: the stage timed.
void BM_LBSFrameStage(benchmark::State& state) {
    static StageFiles files;
    const Stage stage = static_cast<Stage>(state.range(0));
    vela_bench::SkeletonInputs inputs(320, 240, 1, kLevel);
    if (!files.ok || !inputs.Ready()) {
        state.SkipWithError(files.ok ? inputs.Error().c_str() : "the files can't be written");
        return;
    }
    NACommonData& hub = inputs.Hub();
    auto engine = LBSEngine::Create(&hub, kLevel);
    if (hub.m_pDepthGenerator == nullptr ||
        !engine->Initialize(files.parameters.c_str(), files.database.c_str(), true) ||
        !engine->use_oni_file(*hub.m_pDepthGenerator, 0)) {
        state.SkipWithError(engine->LastError().c_str());
        return;
    }
    LBS lbs(engine.get());
    lbs.Initialize(70, 0);
    xn::SceneMetaData planes;
    planes.AllocateData(160, 120);
    std::fill(planes.WritableData(), planes.WritableData() + 160 * 120, 0);
    long samples = 0, frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        inputs.Next();
        engine->Update(static_cast<int>(frames));
        const UserLabelInfo& info = inputs.Driver().GetUserLabelInfo(1);
        const Box2D<int>& b = info.boundsPix[QQVGA];
        const xn::SceneMetaData& labels = *inputs.Driver().GetContainers()[kLevel].labelMap;
        lbs.plane_map = &planes;
        lbs.label_map = &labels;
        lbs.labels = labels.Data();
        lbs.current_user = 1;
        const bool ready = lbs.ConvertBox(Box3D<int>({b.min.x, b.min.y, 0}, {b.max.x, b.max.y, 0}),
                                          static_cast<int>(info.com.z)) &&
                           lbs.calculate_depthmap_and_edges();
        if (ready && stage != kPush) {
            lbs.push_obj();
            if (stage == kSearch) lbs.calc_descriptors();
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
        }
        samples += lbs.sample_count;
        ++frames;
    }
    state.counters["samples"] = frames > 0 ? static_cast<double>(samples) / frames : 0.0;
}
BENCHMARK(BM_LBSFrameStage)->Arg(kPush)->Arg(kDescriptors)->Arg(kSearch)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
