#pragma once

// A QQVGA estimator over a hand-made database whose entries place each
// joint at chosen offsets from their samples, with samples and neighbours
// set by the test instead of the push and the search.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LbdFiles.h"
#include "LearnedSkeleton/LBS.h"

namespace lbs_test {

// One database entry: its pixel and depth in the database image, its frame
// (1-based) and the class nibble of every joint.
struct HandEntry {
    int16_t px = 160, py = 120, pz = 2000;
    int32_t frame = 1;
    uint8_t nibble[LBSEngine::kJointSlots] = {};
};

struct HandDatabase {
    std::vector<HandEntry> entries;
    // Per frame: 19 joints, x and y in 1/16 mm, z in mm.
    std::vector<std::vector<int16_t>> frames;
    std::vector<uint8_t> fileOfFrame;
    std::vector<float> projectionFactor{0.0625f};

    int AddFrame(uint8_t file = 1) {
        frames.emplace_back(57, 0);
        fileOfFrame.push_back(file);
        return static_cast<int>(frames.size());
    }
    void SetJoint(int frame, int slot, int16_t x, int16_t y, int16_t z) {
        int16_t* g = &frames[frame - 1][3 * slot];
        g[0] = x;
        g[1] = y;
        g[2] = z;
    }
    std::vector<vela_lbd::Field> Fields() const {
        using vela_lbd::Field;
        const int n = static_cast<int>(entries.size());
        std::vector<uint8_t> desc(80 * static_cast<size_t>(n));
        for (int e = 0; e < n; ++e) desc[80 * e] = static_cast<uint8_t>(e);
        std::vector<int16_t> projp, gtWp;
        std::vector<int32_t> gtIdx;
        std::vector<uint8_t> displace((n + 1) / 2 * 19, 0);
        for (int e = 0; e < n; ++e) {
            const HandEntry& h = entries[e];
            projp.insert(projp.end(), {h.px, h.py, h.pz});
            gtIdx.push_back(h.frame);
            for (int j = 0; j < 19; ++j)
                displace[(e >> 1) * 19 + j] |= static_cast<uint8_t>((e & 1) ? h.nibble[j] : h.nibble[j] << 4);
        }
        for (const auto& f : frames) gtWp.insert(gtWp.end(), f.begin(), f.end());
        return {
            Field::Matrix("desc", vela_lbd::kUInt8, 80, n, desc),
            Field::Matrix("pca_matrix", vela_lbd::kFloat32, 1, 80, std::vector<float>(80, 0.5f)),
            Field::Array("projp", vela_lbd::kInt16, projp),
            Field::Array("gt_idx", vela_lbd::kInt32, gtIdx),
            Field::Array("gt_wp", vela_lbd::kInt16, gtWp),
            Field::Array("nfile_idx", vela_lbd::kUInt8, fileOfFrame),
            Field::Array("projectionFactor", vela_lbd::kFloat32, projectionFactor),
            Field::Array("displace_dist", vela_lbd::kUInt8, displace),
            Field::Array("gt_occluded_joints", vela_lbd::kUInt8, std::vector<uint8_t>(frames.size(), 0)),
        };
    }
};

class VoteRig {
public:
    static constexpr int kW = 160, kH = 120;

    explicit VoteRig(const HandDatabase& db, std::vector<vela_lbd::Field> parameters = vela_lbd::MinimalParameters(),
                     int samplesPerFrame = 70) {
        const std::string dbPath = m_files.Write("db.lbd", db.Fields());
        const std::string base = m_files.ParameterBase(parameters, QQVGA);
        engine = LBSEngine::Create(nullptr, QQVGA);
        loaded = engine->LoadFiles(base.c_str(), dbPath.c_str(), true);
        engine->converter = std::make_unique<LBSWorldPointConverter>(kW, kH, 1.0225, 10000);
        engine->depth_range = 10001;
        lbs = std::make_unique<LBS>(engine.get());
        lbs->Initialize(samplesPerFrame, 0);
        std::fill(lbs->nn_index.begin(), lbs->nn_index.end(), -1);
    }
    // Appends a sample at pushed pixel (x, y) with that depth and its
    // neighbours (entry, squared distance); the rest of its slots stay -1.
    void AddSample(int x, int y, int depth, const std::vector<std::pair<int, float>>& neighbours) {
        const int i = lbs->sample_count++;
        lbs->sample_index[i] = y + x * kH;
        lbs->sample_depth[i] = static_cast<int16_t>(depth);
        const int k = engine->ANN_K;
        for (size_t n = 0; n < neighbours.size(); ++n) {
            lbs->nn_index[i * k + n] = neighbours[n].first;
            lbs->nn_distance[i * k + n] = neighbours[n].second;
        }
    }
    // Appends a vote for slot j as the votes stage stores it.
    void AddVote(int j, LrnPoint position, LrnPoint sample, uint8_t c, uint8_t similarity = 255) {
        const int v = lbs->vote_count[j]++;
        int32_t* p = lbs->VotePosition(j, v);
        p[0] = position.x;
        p[1] = position.y;
        p[2] = position.z;
        int32_t* s = lbs->VoteSample(j, v);
        s[0] = sample.x;
        s[1] = sample.y;
        s[2] = sample.z;
        lbs->vote_class[lbs->VoteIndex(j, v)] = c;
        lbs->vote_similarity[lbs->VoteIndex(j, v)] = similarity;
        if (c <= engine->gt_relevant_displace_dist_c) ++lbs->near_vote_count[j];
    }
    // A frame without a push (scale 1, no shift), with uniform label and
    // depth images the air term reads.
    void NeutralPush(XnLabel label = 0, uint16_t depth = 0) {
        lbs->push_scale = 1.0f;
        for (int k = 0; k < 3; ++k) lbs->shift_fx[k] = 0;
        lbs->push_dz = 0;
        labelImage.assign(kW * kH, label);
        depthImage.assign(kW * kH, depth);
        lbs->labels = labelImage.data();
        lbs->depth_map = depthImage.data();
        lbs->current_user = 1;
    }
    LrnPoint Scaled(int x, int y, int depth) const {
        LrnPoint q;
        OneProjectiveToScaledWorldPointFX(q, LrnPoint{x, y, depth}, *engine->converter);
        return q;
    }

    std::unique_ptr<LBSEngine> engine;
    std::unique_ptr<LBS> lbs;
    bool loaded = false;
    std::vector<XnLabel> labelImage;
    std::vector<uint16_t> depthImage;

private:
    LbdFiles m_files;
};

// Tests over a rig whose database has a single entry: for the stages that
// read only the engine's settings and the votes the test places.
class OneEntryRigTest : public ::testing::Test {
protected:
    void SetUp() override {
        HandDatabase db;
        db.AddFrame();
        db.entries = {HandEntry{}};
        rig = std::make_unique<VoteRig>(db);
        ASSERT_TRUE(rig->loaded) << rig->engine->LastError();
    }
    LBS& lbs() { return *rig->lbs; }
    std::unique_ptr<VoteRig> rig;
};

}  // namespace lbs_test
