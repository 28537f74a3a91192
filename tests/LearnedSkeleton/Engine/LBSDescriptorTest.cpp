// The 80-value depth descriptors of sample points, against a reference
// written from their definition with dense loops (every cell and every
// record, no sparse steps and no column index), and the cases that pin the
// definition down.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>

#include "LbdFiles.h"
#include "LearnedSkeleton/LBS.h"

// Named: the test program is built as one unit.
namespace lbs_descriptor_test {

using lbs_test::LbdFiles;
using vela_lbd::Field;

// The patch side is 2 * kR + 1 = 31, so a patch has 961 cells. The Rig checks that the engine's
// patch radius equals kR, because every cell index below depends on it.
constexpr int kW = 160, kH = 120, kR = 15, kSide = 31, kCells = kSide * kSide;
// kFar is written as far_value and is expected as the depth feature of a bin with no counted
// depth. kNoDir is written as no_edge_dir and is expected as the edge feature of a direction bin
// with no edges.
constexpr int kFar = 1200, kNoDir = 255;

// binC holds four bin numbers per patch cell. A cell's edge mask of 0 drops its edge records. The
// depth mask gives per-cell steps. lut is indexed by the clamped mean depth difference plus 1000.
struct Tables {
    std::vector<uint8_t> binC, edgeMask, depthMask;
    std::vector<int16_t> lut;
};

// Bin numbers run 0..36. Bin 36 still collects counts and sums, but only bins 0..35 reach the
// descriptor. Lookup values run -500..500.
Tables RandomTables(uint32_t seed, bool skipFirstCells) {
    std::mt19937 random(seed);
    Tables t;
    t.binC.resize(4 * kCells);
    for (uint8_t& b : t.binC) b = static_cast<uint8_t>(random() % 37);
    t.edgeMask.resize(kCells);
    // About a third of the cells get an edge mask of 0 and the rest get 1..7. The second draw
    // happens only for nonzero masks.
    for (uint8_t& m : t.edgeMask) m = static_cast<uint8_t>(random() % 3 == 0 ? 0 : 1 + random() % 7);
    // Every cell, or: skip 3 cells at a column's top cell, then every second.
    t.depthMask.assign(kCells, skipFirstCells ? 2 : 1);
    // 128 + 3 at the first cell of each column is the value that the counted lambda in
    // AgreeWithTheDefinitionOnRandomFrames models as skipping three rows of an unclipped column.
    if (skipFirstCells)
        for (int c = 0; c < kSide; ++c) t.depthMask[c * kSide] = 128 + 3;
    // 2001 entries cover mean differences -1000..1000.
    t.lut.resize(2001);
    for (int16_t& v : t.lut) v = static_cast<int16_t>(static_cast<int>(random() % 1001) - 500);
    return t;
}

// Every cell names the same four bins and every edge is counted. Only each column's first cell
// gets its own depth step. lut[i] = (i - 1000) / 2, so a depth feature is half the clamped mean
// difference: a mean of 100 reads lut[1100] = 50.
Tables UniformTables(std::array<uint8_t, 4> bins, uint8_t firstDepthStep) {
    Tables t;
    t.binC.resize(4 * kCells);
    for (int c = 0; c < kCells; ++c)
        for (int k = 0; k < 4; ++k) t.binC[4 * c + k] = bins[k];
    t.edgeMask.assign(kCells, 1);
    t.depthMask.assign(kCells, 1);
    for (int c = 0; c < kSide; ++c) t.depthMask[c * kSide] = firstDepthStep;
    t.lut.resize(2001);
    for (int i = 0; i < 2001; ++i) t.lut[i] = static_cast<int16_t>((i - 1000) / 2);
    return t;
}

// A QQVGA engine with these tables (and the estimator of one user on it).
struct Rig {
    // Reference repeats the 5 and the 3, 2 and 7 set here as literals, in its final scaling and
    // its count-bin weights. The pinned cases use 1.5 for the direction factor of 150. A change
    // here must be matched there.
    explicit Rig(const Tables& t) {
        auto params = vela_lbd::MinimalParameters(kCells);
        vela_lbd::Put(params, Field::Array("binC", vela_lbd::kUInt8, t.binC));
        vela_lbd::Put(params, Field::Array("relevant_sparse_edge_mask", vela_lbd::kUInt8, t.edgeMask));
        vela_lbd::Put(params, Field::Array("relevant_sparse_depth_mask", vela_lbd::kUInt8, t.depthMask));
        vela_lbd::Put(params, Field::Array("depth_mean_LUT", vela_lbd::kInt16, t.lut));
        vela_lbd::Put(params, Field::Scalar<float>("far_value", vela_lbd::kFloat32, static_cast<float>(kFar)));
        vela_lbd::Put(params, Field::Scalar<uint8_t>("no_edge_dir", vela_lbd::kUInt8, kNoDir));
        vela_lbd::Put(params, Field::Scalar<int16_t>("edge_dir_bin_size_factor", vela_lbd::kInt16, 150));
        vela_lbd::Put(params, Field::Scalar<int16_t>("edge_count_bin_size_factor", vela_lbd::kInt16, 110));
        vela_lbd::Put(params, Field::Scalar<int16_t>("bin_feature_weight", vela_lbd::kInt16, 5));
        vela_lbd::Put(params, Field::Scalar<int16_t>("sparse_ring1_edge_processing", vela_lbd::kInt16, 3));
        vela_lbd::Put(params, Field::Scalar<int16_t>("sparse_ring2_edge_processing", vela_lbd::kInt16, 2));
        vela_lbd::Put(params, Field::Scalar<int16_t>("sparse_ring3_edge_processing", vela_lbd::kInt16, 7));
        engine = LBSEngine::Create(nullptr, QQVGA);
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_TRUE(engine->Initialize(files.ParameterBase(params, QQVGA).c_str(), nullptr, false))
            << engine->LastError();
        EXPECT_EQ(engine->patch_radius, kR);
        lbs = std::make_unique<LBS>(engine.get());
        lbs->Initialize(500, 0);
        // With a factor of 1, a count feature is just the count times edge_count_bin_size. The
        // random test sets its own factor afterwards.
        lbs->mean_push_factor = 1.0f;
    }

    // Sorted records from (x, y, direction) triples.
    void SetRecords(std::vector<std::array<int, 3>> records) {
        // Records are ordered by y + x * kH, the same column-major pixel index that pushed_depth
        // and sample_index use.
        std::sort(records.begin(), records.end(), [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
            return a[1] + a[0] * kH < b[1] + b[0] * kH;
        });
        lbs->edge_count = static_cast<int>(records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            lbs->edge_x[i] = static_cast<int16_t>(records[i][0]);
            lbs->edge_y[i] = static_cast<int16_t>(records[i][1]);
            lbs->edge_dir[i] = static_cast<uint8_t>(records[i][2]);
        }
    }

    // One descriptor through the per-frame path (a single sample).
    std::array<int16_t, 80> Describe(int x, int y, int depth) {
        // Both calls run for the one sample. The bin_ arrays that the pinned cases read afterwards
        // hold what they left for this point.
        lbs->sample_count = 1;
        // Column-major: x selects a column of kH rows.
        lbs->sample_index[0] = y + x * kH;
        lbs->sample_depth[0] = static_cast<int16_t>(depth);
        lbs->calc_descriptors();
        // Values 77..79 are never written here or by Reference, so both stay 0.
        std::array<int16_t, 80> out{};
        lbs->calc_depth_descriptor(out.data(), x, y, static_cast<int16_t>(depth));
        return out;
    }

    LbdFiles files;
    std::unique_ptr<LBSEngine> engine;
    std::unique_ptr<LBS> lbs;
};

// The definition, densely: `counted(yi, y0, y)` tells whether the depth mask
// selects row yi of a column whose patch starts at row y0.
std::array<int16_t, 80> Reference(const LBSEngine& e, const LBS& lbs, const Tables& t, int x, int y, int d,
                                  const std::function<bool(int, int, int)>& counted) {
    // The patch is clipped to the image; both ends are inclusive.
    const int x0 = std::max(x - kR, 0), x1 = std::min(x + kR, kW - 1), y0 = std::max(y - kR, 0),
              y1 = std::min(y + kR, kH - 1);
    // Maps a pixel to its patch cell, row offset plus column times kSide. The centre pixel is cell
    // kR + kR * kSide = 480, and any pixel within kR of the centre stays inside 0..960.
    const auto cell = [&](int cx, int cy) { return (cy - y + kR) + (cx - x + kR) * kSide; };
    int depthSum[37] = {}, depthCount[37] = {}, edgeCount[37] = {}, dirSum[37] = {}, ref[37];
    // Each record inside the clipped patch whose cell's edge mask is nonzero adds 1 to the counts
    // of all four of the cell's bins. Only bins b0 and b3 get its direction, so a bin that is both
    // b0 and b3 gets the direction twice.
    const auto edges = [&]() {
        for (int i = 0; i < lbs.edge_count; ++i) {
            const int ex = lbs.edge_x[i], ey = lbs.edge_y[i];
            if (ex < x0 || ex > x1 || ey < y0 || ey > y1 || t.edgeMask[cell(ex, ey)] == 0) continue;
            const uint8_t* b = &t.binC[4 * cell(ex, ey)];
            for (int k = 0; k < 4; ++k) edgeCount[b[k]] += 1;
            for (int k : {0, 3}) {
                const int dir = lbs.edge_dir[i];
                // 255 marks a bin with no reference direction yet, so the first direction added
                // sets it. Later directions more than 120 from the reference are moved by 240 so
                // that the sum stays on the reference's side of the circle. For example, 230 then
                // 10 adds 10 + 240, for a sum of 480.
                if (ref[b[k]] == 255) {
                    ref[b[k]] = dir;
                    dirSum[b[k]] += dir;
                } else if (dir - ref[b[k]] < -120) {
                    dirSum[b[k]] += dir + 240;
                } else if (dir - ref[b[k]] > 120) {
                    dirSum[b[k]] += dir - 240;
                } else {
                    dirSum[b[k]] += dir;
                }
            }
        }
    };
    // With a database, each bin's reference is its first direction. Without one, a first pass over
    // the edges gives each bin's mean direction, wrapped into 0..239, as its reference. The counts
    // and sums are then cleared so that the second pass starts from zero.
    std::fill(std::begin(ref), std::end(ref), 255);
    if (!e.use_database) {
        edges();
        for (int b = 0; b < 37; ++b) ref[b] = edgeCount[b] > 0 ? (dirSum[b] / edgeCount[b] + 240) % 240 : 255;
        std::fill(std::begin(edgeCount), std::end(edgeCount), 0);
        std::fill(std::begin(dirSum), std::end(dirSum), 0);
    }
    // Every pixel of the clipped patch is visited. A pushed depth of 0 means no user. Each
    // selected pixel adds its difference from d to bins b0 and b3 only.
    for (int xi = x0; xi <= x1; ++xi)
        for (int yi = y0; yi <= y1; ++yi) {
            const int p = lbs.pushed_depth[yi + xi * kH];
            if (p == 0 || !counted(yi, y0, y)) continue;
            for (int k : {0, 3}) {
                depthSum[t.binC[4 * cell(xi, yi) + k]] += static_cast<int16_t>(p - d);
                depthCount[t.binC[4 * cell(xi, yi) + k]] += 1;
            }
        }
    edges();
    const float countFactor = e.edge_count_bin_size * lbs.mean_push_factor;
    std::array<int16_t, 80> out{};
    for (int b = 0; b < 36; ++b) {
        int depthFeature = kFar;
        // The mean difference is clamped to -1000..1000 before indexing the table.
        if (depthCount[b] > 0) depthFeature = t.lut[1000 + std::min(std::max(depthSum[b] / depthCount[b], -1000), 1000)];
        int edgeFeature;
        // Count bins are the odd bins among 12..23 and the even bins elsewhere: bin 2 counts,
        // while bins 1 and 13 hold directions.
        const bool countBin = (b / 12 == 1) ? (b % 2 == 1) : (b % 2 == 0);
        if (countBin)
            edgeFeature = static_cast<int>(edgeCount[b] * countFactor);
        else if (edgeCount[b] == 0)
            edgeFeature = kNoDir;
        else
            edgeFeature = static_cast<int>(static_cast<float>((dirSum[b] / edgeCount[b] + 240) % 240) * e.edge_dir_bin_size);
        int weight = 1;
        // Only count bins are weighted: 6 for bins 0..11, 2 for 12..23 and 7 for 24..35.
        if (countBin) weight = b < 12 ? 2 * 3 : (b < 24 ? 2 : 7);
        edgeFeature = static_cast<int16_t>(static_cast<int16_t>(edgeFeature) * weight);
        // Scales by 5 in 16 bits, then shifts right by 7. The far value gives 5 * 1200 = 6000 and
        // 6000 >> 7 = 46.
        out[b] = static_cast<int16_t>(static_cast<int16_t>(5 * edgeFeature) >> 7);
        out[36 + b] = static_cast<int16_t>(static_cast<int16_t>(5 * depthFeature) >> 7);
    }
    const int dx = lbs.mean_pushed_x - x, dy = lbs.mean_pushed_y - y, dz = lbs.mean_pushed_depth - d;
    // Four times the planar distance to the user's mean point, rounded and capped at 255.
    out[72] = static_cast<int16_t>(std::min(std::floor(2.0 * 2 * std::sqrt(double(dx * dx + dy * dy)) + 0.5), 255.0));
    // A point at the mean point has atan2(0, 0) = 0, which gives 120.
    out[73] = static_cast<int16_t>(std::floor(std::atan2(double(dy), double(dx)) * 38.19718933105469 + 120));
    // dz is clamped to -500..250, so the value runs 0..250. dz 0 gives 166, dz 300 gives 250 and
    // dz -600 gives 0.
    out[74] = static_cast<int16_t>((std::min(std::max(dz, -500), 250) + 500) / 3);
    out[75] = static_cast<int16_t>((out[72] + out[73] + out[74]) / 3);
    // Rows below pushed_split_row use the lower x range; all other rows use the upper one.
    const bool lower = y > lbs.pushed_split_row;
    const int lo = lower ? lbs.lower_min_x : lbs.upper_min_x, hi = lower ? lbs.lower_max_x : lbs.upper_max_x;
    // The result is not clamped, and hi must differ from lo. For x 70 in 10..60, 60 * 250 / 50 =
    // 300.
    out[76] = static_cast<int16_t>(((x - lo) * 250) / (hi - lo));
    return out;
}

TEST(LBSDescriptors, AgreeWithTheDefinitionOnRandomFrames) {
    for (bool skipFirstCells : {false, true}) {
        for (bool database : {true, false}) {
            SCOPED_TRACE(std::string(skipFirstCells ? "sparse depth mask" : "dense depth mask") +
                         (database ? ", with a database" : ", without"));
            // The seed differs per mask and the frame seed per mode, so all four runs see
            // different tables and frames.
            const Tables t = RandomTables(skipFirstCells ? 11 : 12, skipFirstCells);
            Rig rig(t);
            rig.engine->use_database = database;
            LBS& lbs = *rig.lbs;
            std::mt19937 random(database ? 3 : 4);
            // The user occupies columns 31..129, with three pixels in four at depths 2000..2999.
            // Everything else is 0.
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    lbs.pushed_depth[y + x * kH] =
                        x > 30 && x < 130 && random() % 4 != 0 ? static_cast<int16_t>(2000 + random() % 1000) : 0;
            std::vector<std::array<int, 3>> records(600);
            for (auto& r : records)
                r = {static_cast<int>(random() % kW), static_cast<int>(random() % kH), static_cast<int>(random() % 240)};
            rig.SetRecords(records);
            lbs.mean_pushed_x = 80, lbs.mean_pushed_y = 62, lbs.mean_pushed_depth = 2500;
            lbs.upper_min_x = 40, lbs.upper_max_x = 120, lbs.lower_min_x = 60, lbs.lower_max_x = 101;
            lbs.pushed_split_row = 70;
            lbs.mean_push_factor = 1.13f;
            // 300 random samples; two samples may fall on the same pixel.
            lbs.sample_count = 300;
            for (int i = 0; i < lbs.sample_count; ++i) {
                lbs.sample_index[i] = static_cast<int32_t>(random() % kH + (random() % kW) * kH);
                lbs.sample_depth[i] = static_cast<int16_t>(1800 + random() % 1400);
            }
            lbs.calc_descriptors();
            // Sparse mask: an unclipped column skips its first three rows and then takes every
            // second row, so y 60 counts rows 48, 50, ..., 74. A column clipped at the top takes
            // every second row from row 0.
            const auto counted = [skipFirstCells](int yi, int y0, int y) {
                if (!skipFirstCells) return true;
                const int start = y0 == y - kR ? y0 + 3 : y0;
                return yi >= start && (yi - start) % 2 == 0;
            };
            for (int i = 0; i < lbs.sample_count; ++i) {
                const int x = lbs.sample_index[i] / kH, y = lbs.sample_index[i] % kH;
                const auto expected = Reference(*rig.engine, lbs, t, x, y, lbs.sample_depth[i], counted);
                for (int k = 0; k < 80; ++k) {
                    if (database) {
                        // The byte descriptors hold each value's low byte, so 300 is stored as 44.
                        ASSERT_EQ(lbs.descriptors[80 * i + k], static_cast<uint8_t>(expected[k] & 0xFF))
                            << "sample " << i << " at " << x << "," << y << " value " << k;
                    } else {
                        ASSERT_EQ(lbs.float_descriptors[80 * i + k], static_cast<float>(expected[k]))
                            << "sample " << i << " at " << x << "," << y << " value " << k;
                    }
                }
            }
        }
    }
}

TEST(LBSDescriptors, ThePinnedCases) {
    // No user depth in the patch: every depth feature is the far value.
    {
        // Rig sets no pushed depth, so no pixel in the patch is counted and every depth bin stays
        // at kFar.
        Rig rig(UniformTables({0, 1, 2, 3}, 1));
        rig.engine->use_database = true;
        LBS& lbs = *rig.lbs;
        lbs.upper_max_x = lbs.lower_max_x = 1;
        const auto out = rig.Describe(80, 60, 2500);
        for (int b = 0; b < 36; ++b) EXPECT_EQ(lbs.bin_depth_feature[b], kFar) << b;
        EXPECT_EQ(out[36 + 5], (5 * kFar) >> 7);
    }
    // Directions 230 then 10 in a direction bin: 230 + (10 + 240) = 480,
    // mean 240, (240 + 240) mod 240 = 0.
    {
        // b0 is bin 1 and b3 is bin 5, so bin 1, a direction bin, gets each record once. Bin 2 is
        // both b1 and b2 and counts each record twice. Sorting puts (80, 60) first, so 230 becomes
        // the reference.
        Rig rig(UniformTables({1, 2, 2, 5}, 1));
        rig.engine->use_database = true;
        LBS& lbs = *rig.lbs;
        lbs.upper_max_x = lbs.lower_max_x = 1;
        rig.SetRecords({{80, 60, 230}, {80, 61, 10}});
        rig.Describe(80, 60, 2500);
        EXPECT_EQ(lbs.bin_edge_count[1], 2);
        EXPECT_EQ(lbs.bin_dir_sum[1], 480);
        EXPECT_EQ(lbs.bin_edge_feature[1], 0);
        // The b1/b2 bin counts both records twice and is a count bin.
        EXPECT_EQ(lbs.bin_edge_count[2], 4);
    }
    // A direction mean divides by the bin's whole count, b1 and b2 cells
    // included: bin 1 as b1 of one cell and b0 of another.
    {
        // The record with direction 90 at the centre cell adds 2 to bin 1's count and 90 twice to
        // its sum. The record with direction 200 at the next column's cell adds only 1 to the
        // count.
        Tables t = UniformTables({3, 4, 4, 3}, 1);
        // The cell of (80, 60) names bin 1 first; the cell of (81, 60) only in b1.
        const int a = kR + kR * kSide, b = kR + (kR + 1) * kSide;
        t.binC[4 * a] = t.binC[4 * a + 3] = 1;
        t.binC[4 * b + 1] = 1;
        Rig rig(t);
        rig.engine->use_database = true;
        LBS& lbs = *rig.lbs;
        lbs.upper_max_x = lbs.lower_max_x = 1;
        rig.SetRecords({{80, 60, 90}, {81, 60, 200}});
        rig.Describe(80, 60, 2500);
        EXPECT_EQ(lbs.bin_edge_count[1], 3);
        EXPECT_EQ(lbs.bin_dir_sum[1], 180);
        EXPECT_EQ(lbs.bin_edge_feature[1], static_cast<int16_t>(60 * 1.5f));
    }
    // Where the point lies on the user: at the centre 0, 120, 166; 300 mm in
    // front 250, 600 mm behind 0; 300 past the width stored as the byte 44.
    {
        Rig rig(UniformTables({0, 1, 2, 3}, 1));
        LBS& lbs = *rig.lbs;
        // The sample sits on the mean point in x and y, so out[72] is 0 and out[73] is 120. Row 60
        // is not below the split row 90, so the upper range 10..60 applies.
        lbs.mean_pushed_x = 70, lbs.mean_pushed_y = 60, lbs.mean_pushed_depth = 2500;
        lbs.upper_min_x = 10, lbs.upper_max_x = 60, lbs.lower_min_x = 0, lbs.lower_max_x = 1;
        lbs.pushed_split_row = 90;
        struct Case {
            int depth;
            int at72, at73, at74;
        };
        // Depth 2500 gives dz 0; 2200 gives dz 300, clamped to 250; 3100 gives dz -600, clamped to
        // -500.
        for (const Case& c : {Case{2500, 0, 120, 166}, Case{2200, 0, 120, 250}, Case{3100, 0, 120, 0}}) {
            for (bool database : {true, false}) {
                rig.engine->use_database = database;
                const auto out = rig.Describe(70, 60, c.depth);
                EXPECT_EQ(out[72], c.at72);
                EXPECT_EQ(out[73], c.at73);
                EXPECT_EQ(out[74], c.at74) << c.depth;
                EXPECT_EQ(out[75], (c.at72 + c.at73 + c.at74) / 3);
                EXPECT_EQ(out[76], 300);
                if (database) {
                    // 300 does not fit a byte; its low byte is 300 - 256 = 44.
                    EXPECT_EQ(lbs.descriptors[76], 44);
                } else {
                    EXPECT_EQ(lbs.float_descriptors[76], 300.0f);
                }
            }
        }
    }
    // A depth-mask value above 128 at a column's first cell skips cells: 128
    // + 31 skips the whole column of an unclipped patch.
    {
        // A step of 128 + 31 at every column's first cell.
        Rig rig(UniformTables({0, 1, 2, 3}, 128 + 31));
        rig.engine->use_database = true;
        LBS& lbs = *rig.lbs;
        lbs.upper_max_x = lbs.lower_max_x = 1;
        // Every pixel has depth 2600, 100 above the sample.
        std::fill(lbs.pushed_depth.begin(), lbs.pushed_depth.end(), 2600);
        rig.Describe(80, 60, 2500);
        EXPECT_EQ(lbs.bin_depth_feature[0], kFar);
        EXPECT_EQ(lbs.bin_depth_feature[3], kFar);
        // Clipped at the top, the first visited cell is an ordinary one.
        rig.Describe(80, 5, 2500);
        // Clipped at y 5, rows run 0..20 and columns 65..95: 31 columns of 21 rows, each counted
        // once in bin 0 as b0. The mean is 100, and lut[1100] = 50.
        EXPECT_EQ(lbs.bin_depth_count[0], 31 * 21);
        EXPECT_EQ(lbs.bin_depth_feature[0], (100 + 1000 - 1000) / 2);
    }
}

}  // namespace lbs_descriptor_test
