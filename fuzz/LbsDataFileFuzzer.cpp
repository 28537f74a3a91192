// The learned estimator's ".lbd" files, written to a scratch file and loaded
// as a parameter file alone and as a parameter file and database at once
// (one vocabulary of fields), with every check of initialisation but the
// index (never built from fuzzed data). What loads is then read the way the
// per-user estimator reads it: the constants as divisors, the tables at the
// indices their own values and counts give. The engine is built once (its
// edge detector's pools are most of an input's cost): each load starts from
// a new engine's values, so every input meets what a new engine would.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzInput.h"
#include "LearnedSkeleton/LBSEngine.h"

namespace {

volatile int64_t g_sink;

void Use(LBSEngine& e) {
    int64_t sum = e.parent_location_max_dist_inv + 65536 / e.bone_length_max_error_c + 65536 / e.tracking_max_dist_c;
    for (int i = -LBSEngine::kDepthLutHalf; i <= LBSEngine::kDepthLutHalf; ++i) sum += e.depth_mean_LUT[i];
    int votes[LBSEngine::kJointSlots * LBSEngine::kMaxNeighbours] = {};
    for (int j = 0; j < LBSEngine::kJointSlots; ++j) {
        votes[j * e.ANN_K + e.ANN_K - 1] += 1;
        for (int32_t slot : {e.parent_location_weight_c[j], e.parent_bone_length_c[j]})
            if (slot >= 0) sum += e.bone_length_to_parent_c[slot];
    }
    int bins[LBSEngine::kFeatureBins + 1] = {};
    for (uint8_t b : e.binC) bins[b] += 1;
    // Walk the depth mask as the descriptor does: every step moves on.
    for (size_t at = 0; at < e.relevant_sparse_depth_mask.size();) {
        const uint8_t step = e.relevant_sparse_depth_mask[at];
        at += step > 128 ? step - 128 : step;
        sum += 1;
    }
    sum += e.sqrt_table[static_cast<size_t>(e.ms_max_dist_to_other_modes_iter) & 0x7FFF] + votes[0] + bins[36];
    if (e.use_database) {
        const int frames = static_cast<int>(e.gt_wp.size() / (3 * LBSEngine::kJointSlots));
        for (int entry = 0; entry < e.entry_count; ++entry) {
            const int f = e.gt_idx[entry] - 1;
            if (f < 0 || f >= frames) std::abort();
            sum += e.desc[static_cast<size_t>(e.descriptor_length) * entry + e.descriptor_length - 1];
            sum += e.projp[3 * entry + 2] + static_cast<int64_t>(e.projectionFactor[(e.nfile_idx[f] - 1) % 256]);
            for (int j = 0; j < LBSEngine::kJointSlots; ++j)
                sum += e.displace_dist[(entry >> 1) * 19 + j] + e.gt_wp[57 * f + 3 * j + 2];
        }
    }
    g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string base = vela_fuzz::ScratchDir() + "/lbs";
    const std::string path = vela_fuzz::WriteScratchFile("lbs2.lbd", data, size);
    // QQVGA: the smaller patch keeps the seeds' descriptor tables small.
    static LBSEngine* engine = LBSEngine::Create(nullptr, QQVGA).release();
    for (bool withDatabase : {false, true})
        if (engine->LoadFiles(base.c_str(), withDatabase ? path.c_str() : nullptr, withDatabase)) Use(*engine);
    return 0;
}
