/*
 * Turns collected training frames into the learned estimator's database, and reads such a database
 * back. Reduce drops entries whose descriptor bytes repeat an earlier one and draws the rest down
 * to the budget with a seeded random. It then rebuilds only the frames that still own an entry.
 * DatabaseFields flattens those frames into the file's tables, each entry pointing at its frame by
 * a 1-based index. ReadDatabase undoes DatabaseFields through the engine's own loader, and
 * BuildIndex has a fresh engine write the nearest-neighbour index beside a written database.
 */
#include "LearnedData/LearnedDatabase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "LearnedSkeleton/LBSEngine.h"
#include "NACommon/NACommonData.h"
#include "SceneRenderer/Random.h"

namespace vela_learned {

namespace {

// Hashes a descriptor's bytes copied into a string, so that only byte-identical descriptors count
// as the same key in the set below.
struct DescriptorHash {
    size_t operator()(const std::string& s) const { return std::hash<std::string>()(s); }
};

}  // namespace

Collected Reduce(const Collected& all, int maxEntries, uint64_t seed, DatabaseCounts& counts) {
    // Counts restart from zero on each call, so a DatabaseCounts passed in twice does not add up
    // across calls.
    counts = DatabaseCounts();
    // Unique entries in order: (frame, entry).
    std::vector<std::pair<size_t, size_t>> unique;
    std::unordered_set<std::string, DescriptorHash> seen;
    for (size_t f = 0; f < all.frames.size(); ++f)
        for (size_t e = 0; e < all.frames[f].entries.size(); ++e) {
            ++counts.collected;
            const Entry& entry = all.frames[f].entries[e];
            // The key is the raw kDescriptorLength bytes, so only the first entry in frame order
            // with a given descriptor is kept. Later ones go to repeats, whatever their joints or
            // image position.
            if (!seen.insert(std::string(reinterpret_cast<const char*>(entry.desc), kDescriptorLength)).second) {
                ++counts.repeats;
                continue;
            }
            unique.emplace_back(f, e);
        }
    // Keep maxEntries of them: a partial Fisher-Yates draw, then back in order.
    std::vector<size_t> order(unique.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A negative budget keeps nothing, and the budget is capped by the unique count: 3 unique
    // entries with maxEntries 4000 keep 3.
    const size_t keep = std::min(order.size(), static_cast<size_t>(std::max(0, maxEntries)));
    vela::scene::SeededRandom random(seed, 0x5eed);
    // The draw runs only when there are more unique entries than are kept, so with room for all of
    // them the random is never consumed. Example: with 10 unique and keep 4, order[i] for i = 0 ..
    // 3 swaps with a position drawn in i .. 9, leaving four distinct picks in order[0 .. 3]. The
    // same seed and input give the same picks.
    for (size_t i = 0; i < keep && order.size() > keep; ++i) {
        const size_t j = i + static_cast<size_t>(random.NextBits() % (order.size() - i));
        std::swap(order[i], order[j]);
    }
    order.resize(keep);
    // Sorting the picks restores frame order, which the grouping below needs. Entries of one frame
    // are then adjacent, so a new frame is opened only when f changes.
    std::sort(order.begin(), order.end());
    Collected out;
    out.descriptorValues = all.descriptorValues;
    out.wrappedValues = all.wrappedValues;
    out.droppedFrames = all.droppedFrames;
    out.projectionFactor = all.projectionFactor;
    // SIZE_MAX matches no frame, so the first kept entry always opens one; frames whose entries
    // were all dropped are never made.
    size_t lastFrame = SIZE_MAX;
    for (size_t i : order) {
        const auto [f, e] = unique[i];
        if (f != lastFrame) {
            TrainingFrame frame;
            std::memcpy(frame.gt_wp, all.frames[f].gt_wp, sizeof frame.gt_wp);
            out.frames.push_back(std::move(frame));
            lastFrame = f;
        }
        out.frames.back().entries.push_back(all.frames[f].entries[e]);
    }
    counts.frames = static_cast<int64_t>(out.frames.size());
    counts.entries = static_cast<int64_t>(keep);
    return out;
}

std::vector<vela_lbd::Field> DatabaseFields(const Collected& frames) {
    using namespace vela_lbd;
    std::vector<uint8_t> desc, fileOfFrame, occluded;
    std::vector<int16_t> projp, gtWp;
    std::vector<int32_t> gtIdx;
    std::vector<uint8_t> displace;
    int32_t n = 0;
    for (size_t f = 0; f < frames.frames.size(); ++f) {
        const TrainingFrame& frame = frames.frames[f];
        // Each frame adds its 3 * kSlots truth values, a file index fixed at 1 and an occlusion
        // flag fixed at 0.
        gtWp.insert(gtWp.end(), frame.gt_wp, frame.gt_wp + 3 * kSlots);
        fileOfFrame.push_back(1);
        occluded.push_back(0);
        for (const Entry& e : frame.entries) {
            desc.insert(desc.end(), e.desc, e.desc + kDescriptorLength);
            projp.insert(projp.end(), e.projp, e.projp + 3);
            // gt_idx is 1-based: entries of frames[0] get 1, and ReadDatabase subtracts 1 again.
            gtIdx.push_back(static_cast<int32_t>(f + 1));
            // Two entries share 19 bytes: the even one in the high nibbles.
            if (n % 2 == 0) displace.resize(displace.size() + kSlots, 0);
            uint8_t* pair = &displace[displace.size() - kSlots];
            for (int j = 0; j < kSlots; ++j)
                pair[j] = static_cast<uint8_t>(pair[j] | (n % 2 == 0 ? e.classes[j] << 4 : e.classes[j]));
            ++n;
        }
    }
    // pca_matrix is all zeros, and projp and gt_wp are raw int16 tables with n and frame-count
    // columns.
    return {
        Field::Matrix("desc", kUInt8, kDescriptorLength, n, desc),
        Field::Matrix("pca_matrix", kFloat32, 1, kDescriptorLength, std::vector<float>(kDescriptorLength, 0.0f)),
        Field::Scalar<float>("pca_vecN", kFloat32, static_cast<float>(kDescriptorLength)),
        Field::Raw("projp", kInt16, {3, n}, Field::ToBytes(projp)),
        Field::Array("gt_idx", kInt32, gtIdx),
        Field::Array("nfile_idx", kUInt8, fileOfFrame),
        Field::Array("projectionFactor", kFloat32, std::vector<float>{frames.projectionFactor}),
        Field::Raw("gt_wp", kInt16, {3 * kSlots, static_cast<int32_t>(frames.frames.size())}, Field::ToBytes(gtWp)),
        Field::Array("gt_occluded_joints", kUInt8, occluded),
        Field::Array("displace_dist", kUInt8, displace),
    };
}

bool ReadDatabase(const std::string& path, Collected& out, std::string& error) {
    NACommonData hub;
    std::unique_ptr<LBSEngine> engine = LBSEngine::Create(&hub, QQVGA);
    // Loading goes through the engine's reader, so a file it cannot parse fails here with the
    // engine's message.
    if (!engine->LoadLBSDatabase(path.c_str())) {
        error = engine->LastError();
        return false;
    }
    const LBSEngine& e = *engine;
    // The frame count comes from gt_wp's length and the entry count from gt_idx. The other tables
    // must match: kDescriptorLength descriptor bytes and 3 projp values per entry, and kSlots
    // displace bytes per pair rounded up (5 entries need 3 blocks).
    const size_t frames = e.gt_wp.size() / (3 * kSlots);
    const size_t entries = e.gt_idx.size();
    if (e.desc.size() != entries * kDescriptorLength || e.projp.size() != 3 * entries ||
        e.displace_dist.size() != (entries + 1) / 2 * kSlots || e.projectionFactor.empty()) {
        error = path + ": the tables' sizes disagree";
        return false;
    }
    // out is reset only once the sizes agree. descriptorValues, wrappedValues and droppedFrames
    // stay zero, since the file does not hold them, and a later failure leaves the entries read so
    // far in out.
    out = Collected();
    out.projectionFactor = e.projectionFactor[0];
    out.frames.resize(frames);
    for (size_t f = 0; f < frames; ++f) std::memcpy(out.frames[f].gt_wp, &e.gt_wp[3 * kSlots * f], sizeof out.frames[f].gt_wp);
    for (size_t n = 0; n < entries; ++n) {
        // Entries are appended to their frame in file order, so a file from DatabaseFields reads
        // back into the same frames and entry order.
        const int32_t f = e.gt_idx[n] - 1;
        if (f < 0 || static_cast<size_t>(f) >= frames) {
            error = path + ": an entry names frame " + std::to_string(f + 1);
            return false;
        }
        Entry entry{};
        std::memcpy(entry.desc, &e.desc[kDescriptorLength * n], kDescriptorLength);
        std::memcpy(entry.projp, &e.projp[3 * n], sizeof entry.projp);
        for (int j = 0; j < kSlots; ++j) {
            // n >> 1 picks the pair's block; an even n reads the high nibble.
            const uint8_t pair = e.displace_dist[(n >> 1) * kSlots + static_cast<size_t>(j)];
            entry.classes[j] = static_cast<uint8_t>(n % 2 == 0 ? pair >> 4 : pair & 0x0F);
        }
        out.frames[static_cast<size_t>(f)].entries.push_back(entry);
    }
    return true;
}

bool BuildIndex(const std::string& parameterBase, const std::string& databasePath, double& seconds,
                std::string& error) {
    const std::string index = LBSEngine::IndexFilePath(databasePath);
    // Removing an old index first gives the check below its meaning, since an engine that only
    // loaded an existing index would not report building it. A failed remove, such as when no
    // index exists yet, is ignored.
    std::remove(index.c_str());
    NACommonData hub;
    std::unique_ptr<LBSEngine> engine = LBSEngine::Create(&hub, QQVGA);
    // The time covers the whole Initialize, including loading the parameters and database as well
    // as building the index.
    const auto start = std::chrono::steady_clock::now();
    const bool ok = engine->Initialize(parameterBase.c_str(), databasePath.c_str(), true);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        error = "index: " + engine->LastError();
        return false;
    }
    // Initialize can succeed without building an index, so success alone does not prove the file
    // was written.
    if (!engine->IndexBuiltThisRun()) {
        error = "index: the engine did not build " + index;
        return false;
    }
    return true;
}

}  // namespace vela_learned
