// The depth normalisation of one user: painted users pushed to the target
// depth and size, the edge records it accepts, the sample points it picks
// and whether a frame is usable.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

#include "../LBSEdgeFrames.h"
#include "LbdFiles.h"
#include "LearnedSkeleton/LBS.h"

namespace {

using lbs_test::LbdFiles;
using lbs_test::LbsFrame;

constexpr int kW = 160, kH = 120;
constexpr int kTarget = 2500;
constexpr XnLabel kUser = 1;

// An engine at QQVGA without a database, its target depth set as binding to
// a stream would, and one user's estimator on a painted frame. The frame's
// depth and labels are read in place; the shared edge detector runs on a
// hub fed with the same frame when asked.
class PushRig {
public:
    explicit PushRig(int skip = 2, bool database = false, int samples = 70, uint16_t background = 0)
        : frame(kW, kH, background), m_hub(QQVGA) {
        auto params = vela_lbd::MinimalParameters();
        vela_lbd::Put(params, vela_lbd::Field::Scalar<int32_t>("skip_edge_points_on_learning", vela_lbd::kInt32, skip));
        engine = LBSEngine::Create(nullptr, QQVGA);
        EXPECT_TRUE(engine->Initialize(m_files.ParameterBase(params, QQVGA).c_str(), nullptr, false))
            << engine->LastError();
        engine->converter = std::make_unique<LBSWorldPointConverter>(kW, kH, 1.0225, 10000);
        engine->target_depth = kTarget;
        engine->push_radius_mm = 150;
        // The push needs only the mode of the engine, not its entries.
        engine->use_database = database;
        EXPECT_TRUE(m_hub.Ready());
        EXPECT_TRUE(engine->edges.Initialize(&m_hub.Hub()));
        lbs = std::make_unique<LBS>(engine.get());
        lbs->Initialize(samples, 0);
        planes.AllocateData(kW, kH);
        std::fill(planes.WritableData(), planes.WritableData() + kW * kH, 0);
    }

    // The frame set up as LBS::Update does before the push, without the
    // edges (none accepted) or with them.
    void Prepare(int torsoDepth, float pushScale, bool withEdges) {
        const Box2D<int> b = frame.LabelBounds(kUser, Box2D<int>(kW, kH, -1, -1));
        ASSERT_TRUE(lbs->ConvertBox(Box3D<int>({b.min.x, b.min.y, 0}, {b.max.x, b.max.y, 0}), torsoDepth));
        lbs->label_map = &frame.Labels();
        lbs->labels = frame.Labels().Data();
        lbs->depth_map = frame.Depths().data();
        lbs->plane_map = &planes;
        lbs->current_user = kUser;
        lbs->robust_depth = torsoDepth;
        lbs->push_scale = pushScale;
        if (withEdges) {
            m_hub.Feed(frame);
            int32_t x0, y0, x1, y1;
            lbs->EdgeBox(x0, y0, x1, y1);
            engine->edges.Update(Box2D<int>(x0, y0, x1, y1), frame.Labels(), kUser, torsoDepth);
        }
    }
    bool Push(int torsoDepth, float pushScale, bool withEdges = false) {
        Prepare(torsoDepth, pushScale, withEdges);
        return lbs->push_obj();
    }

    int16_t Pushed(int x, int y) const { return lbs->pushed_depth[y + x * kH]; }
    // The bounds of the written pushed image, and its value range.
    void PushedBounds(int& x0, int& y0, int& x1, int& y1, int& lo, int& hi) const {
        x0 = y0 = lo = INT_MAX;
        x1 = y1 = hi = INT_MIN;
        for (int x = 0; x < kW; ++x)
            for (int y = 0; y < kH; ++y) {
                const int v = Pushed(x, y);
                if (v == 0) continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                lo = std::min(lo, v), hi = std::max(hi, v);
            }
    }

    LbsFrame frame;
    xn::SceneMetaData planes;
    std::unique_ptr<LBSEngine> engine;
    std::unique_ptr<LBS> lbs;

private:
    LbdFiles m_files;
    lbs_test::LbsHub m_hub;
};

struct Rect {
    int x0, y0, x1, y1;
};

// Scripted users: at the target depth with scale 1 every pixel stays; 1.15
// grows the user about the image centre; users at the top or bottom rows
// are shifted in, the top winning. Expected pushed bounds are written out
// from trunc((x - 80) f + 80.5) and trunc(60.5 - (60 - y) f).
TEST(LBSPush, ScriptedUsersArePushedToTheTargetDepthAndSize) {
    struct Case {
        const char* name;
        Rect user;
        int depth;
        float scale;
        Rect pushed;
        int dx, dy;
    };
    const Case cases[] = {
        {"target depth, scale 1", {60, 30, 99, 89}, 2500, 1.0f, {60, 30, 99, 89}, 0, 0},
        {"target depth, scale 1.15", {60, 30, 99, 89}, 2500, 1.15f, {57, 26, 102, 93}, 0, 0},
        {"at 3500 mm, scale 1 (factor 1.4)", {60, 30, 99, 89}, 3500, 1.0f, {52, 18, 107, 101}, 0, 0},
        {"reaching row 1", {60, 1, 99, 50}, 2500, 1.0f, {60, 3, 99, 52}, 0, 2},
        {"reaching the last row", {60, 60, 99, 119}, 2500, 1.0f, {60, 59, 99, 118}, 0, -1},
        {"from row 3 to the last: the top holds", {60, 3, 99, 119}, 2500, 1.0f, {60, 3, 99, 118}, 0, 0},
        {"reaching column 0", {0, 30, 39, 89}, 2500, 1.0f, {3, 30, 42, 89}, 3, 0},
        {"reaching the last column", {120, 30, 159, 89}, 2500, 1.0f, {119, 30, 158, 89}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushRig rig;
        rig.frame.Paint(c.user.x0, c.user.y0, c.user.x1, c.user.y1, static_cast<uint16_t>(c.depth), kUser);
        EXPECT_FALSE(rig.Push(2000, c.scale));  // no edges: no samples
        LBS& lbs = *rig.lbs;
        EXPECT_EQ(lbs.robust_depth, c.depth);
        EXPECT_EQ(lbs.reference_depth, c.depth);
        EXPECT_EQ(lbs.push_dz, kTarget - c.depth);
        EXPECT_EQ(lbs.shift_x, c.dx);
        EXPECT_EQ(lbs.shift_y, c.dy);
        EXPECT_EQ(lbs.shift_fx[0], 16 * c.dx);
        EXPECT_EQ(lbs.shift_fx[2], 16 * (kTarget - c.depth));
        const int area = (c.user.x1 - c.user.x0 + 1) * (c.user.y1 - c.user.y0 + 1);
        EXPECT_EQ(lbs.pushed_pixel_count, area);
        int x0, y0, x1, y1, lo, hi;
        rig.PushedBounds(x0, y0, x1, y1, lo, hi);
        EXPECT_EQ(x0, c.pushed.x0);
        EXPECT_EQ(y0, c.pushed.y0);
        EXPECT_EQ(x1, c.pushed.x1);
        EXPECT_EQ(y1, c.pushed.y1);
        EXPECT_NEAR(lo, kTarget, 1);
        EXPECT_NEAR(hi, kTarget, 1);
        EXPECT_EQ(lbs.pushed_min_x, c.pushed.x0);
        EXPECT_EQ(lbs.pushed_min_y, c.pushed.y0);
        if (c.scale == 1.0f && c.depth == kTarget) {
            // Every pixel moved by the shift alone.
            for (int y = c.user.y0; y <= c.user.y1; ++y)
                for (int x = c.user.x0; x <= c.user.x1; ++x) {
                    const int X = x + c.dx, Y = y + c.dy;
                    if (X > 2 && X <= kW - 2 && Y > 2 && Y <= kH - 2) {
                        ASSERT_EQ(rig.Pushed(X, Y), 2500) << x << "," << y;
                    }
                }
            EXPECT_FLOAT_EQ(lbs.mean_push_factor, 1.0f);
        }
    }
}

// Depth differences from the robust depth are stretched by the push scale;
// a block 200 mm behind is left out of the robust depth (beyond 149 mm of
// the median).
TEST(LBSPush, DepthDifferencesGrowByThePushScale) {
    PushRig rig;
    rig.frame.Paint(60, 30, 99, 89, 2500, kUser);
    rig.frame.Paint(78, 58, 81, 61, 2700, kUser);
    rig.Push(2000, 1.15f);
    EXPECT_EQ(rig.lbs->robust_depth, 2500);
    // The block's centre pixel (79, 59) lands at trunc((79-80) 1.15 + 80.5)
    // = 79, trunc(60.5 - 1.15) = 59.
    EXPECT_NEAR(rig.Pushed(79, 59), 2500 + 1.15 * 200, 1);
    EXPECT_NEAR(rig.Pushed(60, 30), 2500, 1);
}

// With fewer than 20 depth samples the caller's torso depth is the push
// depth; with 20 the robust mean around the median. The samples are the user
// pixels met where the engine's random table holds a 1.
TEST(LBSPush, TwentyDepthSamplesMakeARobustDepth) {
    PushRig probe;
    const uint8_t* table = probe.engine->rand_array_for_dz;
    for (int wanted : {19, 20}) {
        SCOPED_TRACE(wanted);
        int n = 0, ones = 0;
        while (ones < wanted) ones += table[n++];
        ASSERT_LE(n, 150);
        PushRig rig;
        rig.frame.Paint(5, 40, 5 + n - 1, 40, 3000, kUser);
        rig.Push(2000, 1.0f);
        if (wanted < 20) {
            EXPECT_EQ(rig.lbs->robust_depth, 2000);
            EXPECT_EQ(rig.lbs->push_dz, kTarget - 2000);
        } else {
            EXPECT_EQ(rig.lbs->robust_depth, 3000);
            EXPECT_EQ(rig.lbs->push_dz, kTarget - 3000);
        }
    }
}

// A few user pixels so near that their pushed depth is 0 or less (v = 1.15 d
// - 375 at robust depth 2500): counted, but nothing of 0 mm or less reaches
// the pushed image, which without the guard would take them mirrored about
// the centre.
TEST(LBSPush, PixelsPushedToNoDepthAreCountedButNotWritten) {
    PushRig rig;
    rig.frame.Paint(60, 30, 99, 89, 2500, kUser);
    for (int x = 78; x <= 82; ++x) rig.frame.SetDepth(x, 60, 300);
    rig.frame.SetDepth(83, 60, 326);  // v = -0.1
    rig.Push(2000, 1.15f);
    EXPECT_EQ(rig.lbs->robust_depth, 2500);
    EXPECT_EQ(rig.lbs->pushed_pixel_count, 40 * 60);
    int x0, y0, x1, y1, lo, hi;
    rig.PushedBounds(x0, y0, x1, y1, lo, hi);
    EXPECT_GT(lo, 0);
    for (int i = 0; i < rig.lbs->pushed_pixel_written; ++i) ASSERT_GT(rig.lbs->pushed_pixels[i].depth, 0) << i;
    EXPECT_LT(rig.lbs->mean_push_factor, 1.15f);
}

// A user of one row ends at its split row: the lower body has no pushed
// pixel and takes the upper body's columns, shifted with them, instead of
// bounds that overflow when moved.
TEST(LBSPush, ABodyHalfWithoutPixelsTakesTheOtherHalfsColumns) {
    PushRig rig;
    rig.frame.Paint(0, 40, 99, 40, 2500, kUser);
    rig.Push(2500, 1.0f);
    const LBS& lbs = *rig.lbs;
    EXPECT_EQ(lbs.split_row, 40);
    EXPECT_EQ(lbs.shift_x, 3);
    EXPECT_EQ(lbs.upper_min_x, 3);
    EXPECT_EQ(lbs.upper_max_x, 102);
    EXPECT_EQ(lbs.lower_min_x, 3);
    EXPECT_EQ(lbs.lower_max_x, 102);
}

// The earlier form of the pixel push writes the same pixels with the same
// factors and rows, and takes the body halves the other way round: the rows
// up to the split row widen the lower body's columns.
TEST(LBSPush, TheEarlierPushTakesTheHalvesTheOtherWayRound) {
    PushRig rig;
    // Wide shoulders over narrow legs.
    rig.frame.Paint(50, 20, 109, 59, 2500, kUser);
    rig.frame.Paint(70, 60, 89, 100, 2500, kUser);
    rig.Prepare(2500, 1.15f, false);
    LBS& lbs = *rig.lbs;
    int samples = 0;
    lbs.push_dz = lbs.calculate_push_dz(samples);
    ASSERT_GT(samples, 20);
    ASSERT_GT(lbs.split_row, 60);
    struct Run {
        std::vector<new_pxl> pixels;
        float factors = 0.0f;
        int minRow = INT_MAX, maxRow = INT_MIN, count = 0;
        int upper[2], lower[2];
    };
    const auto run = [&](bool earlier) {
        Run r;
        lbs.pushed_pixel_count = 0;
        lbs.upper_min_x = lbs.lower_min_x = INT_MAX;
        lbs.upper_max_x = lbs.lower_max_x = INT_MIN;
        r.pixels.resize(kW * kH);
        const float offset = kTarget * (1.0f - lbs.push_scale) + lbs.push_dz * lbs.push_scale;
        new_pxl* end = earlier ? lbs.CalcPushedDepthOrig(0, r.factors, r.minRow, r.maxRow, r.pixels.data(), offset)
                               : lbs.CalcPushedDepth(0, r.factors, r.minRow, r.maxRow, r.pixels.data(), offset);
        r.pixels.resize(static_cast<size_t>(end - r.pixels.data()));
        r.count = lbs.pushed_pixel_count;
        r.upper[0] = lbs.upper_min_x, r.upper[1] = lbs.upper_max_x;
        r.lower[0] = lbs.lower_min_x, r.lower[1] = lbs.lower_max_x;
        return r;
    };
    const Run now = run(false), before = run(true);
    ASSERT_GT(now.pixels.size(), 100u);
    ASSERT_EQ(now.pixels.size(), before.pixels.size());
    for (size_t i = 0; i < now.pixels.size(); ++i) {
        ASSERT_EQ(now.pixels[i].x, before.pixels[i].x) << i;
        ASSERT_EQ(now.pixels[i].y, before.pixels[i].y) << i;
        ASSERT_EQ(now.pixels[i].depth, before.pixels[i].depth) << i;
    }
    EXPECT_EQ(now.factors, before.factors);
    EXPECT_EQ(now.count, before.count);
    EXPECT_EQ(now.minRow, before.minRow);
    EXPECT_EQ(now.maxRow, before.maxRow);
    // The shoulders are wider than the legs: the halves tell apart.
    EXPECT_LT(now.upper[0], now.lower[0]);
    EXPECT_EQ(before.lower[0], now.upper[0]);
    EXPECT_EQ(before.lower[1], now.upper[1]);
    EXPECT_EQ(before.upper[0], now.lower[0]);
    EXPECT_EQ(before.upper[1], now.lower[1]);
}

TEST(LBSPush, DirectionBins) {
    struct Case {
        float nx, ny;
        int bin;
    };
    const Case cases[] = {
        {-0.5f, 0.8f, 119}, {0.6f, 0.8f, 155}, {0.6f, -0.8f, 0}, {0.0f, 1.0f, 119},
        {1.0f, 0.0f, 0},    {0.7071f, 0.7071f, 150}, {0.0001f, 1.0f, 179}, {-0.6f, -0.8f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(LBS::DirectionBin(c.nx, c.ny), c.bin) << c.nx << "," << c.ny;
}

// One strong edge pixel on the user's left silhouette at (60, 50), pushed
// by scale 1 at the target depth. The look-across pixel is 4 / scale = 2
// pixels to the inner side of the normal.
TEST(LBSPush, EdgePixelsAreAcceptedOnTheUsersOwnSilhouette) {
    struct Case {
        const char* name;
        float px, py, normalX, normalY;  // the detector's normal; the record's nx is its negation
        int checkDepth;                   // painted non-user at the look-across pixel, -1 for the user
        int dy;
        bool accepted;
    };
    // The detector's normal (1, 0) gives nx = -1: the look-across pixel is
    // (62, 50).
    const Case cases[] = {
        {"across is the user", 60.0f, 50.0f, 1.0f, 0.0f, -1, 0, true},
        {"across is farther", 60.0f, 50.0f, 1.0f, 0.0f, 2600, 0, true},
        {"across is 69 mm nearer", 60.0f, 50.0f, 1.0f, 0.0f, 2431, 0, true},
        {"across is 70 mm nearer", 60.0f, 50.0f, 1.0f, 0.0f, 2430, 0, false},
        {"across has no depth", 60.0f, 50.0f, 1.0f, 0.0f, 0, 0, true},
        {"across is outside the image", 158.0f, 50.0f, 1.0f, 0.0f, -1, 0, false},
        {"column 0 of the image", 0.9f, 50.0f, 1.0f, 0.0f, -1, 0, false},
        {"last row of the image", 60.0f, 118.5f, 1.0f, 0.0f, -1, 0, false},
        {"pushed below the image", 60.0f, 50.0f, 1.0f, 0.0f, -1, 70, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushRig rig;
        rig.frame.Paint(60, 30, 99, 89, 2500, kUser);
        if (c.checkDepth >= 0) {
            rig.frame.SetDepth(62, 50, static_cast<uint16_t>(c.checkDepth));
            rig.frame.SetLabel(62, 50, 0);
        }
        rig.Push(2500, 1.0f);
        EdgePixel p;
        p.smoothedPosition = Vector3D<float>(c.px, c.py, 0.0f);
        p.world = Vector3D<float>(0.0f, 0.0f, 2500.7f);
        p.normal = Vector3D<float>(c.normalX, c.normalY, 0.0f);
        p.strong = true;
        pxl r{};
        EXPECT_EQ(rig.lbs->AcceptEdgePixel(p, 0, c.dy, r), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(r.x, static_cast<int>(c.px));
            EXPECT_EQ(r.y, static_cast<int>(c.py) + c.dy);
            EXPECT_EQ(r.depth, 2500);
            EXPECT_EQ(r.udepth, 2500);
            EXPECT_EQ(r.nx, -c.normalX);
            EXPECT_EQ(r.dir, LBS::DirectionBin(-c.normalX, c.normalY));
        }
    }
}

// Picks at a record on the user's right silhouette (99, 50), normal outward
// (+x): its occlusion tests at +-D pixels (150 mm at 2500 mm) and its
// sample 3 / scale pixels along the normal.
TEST(LBSPush, SamplePicksAndTheirOcclusionTests) {
    enum Scene { kClear, kNearerFloorRight, kNearerNonFloorRight, kNearerLeft, kTouchingLeft, kLeftClearRecordAtBorder };
    struct Case {
        const char* name;
        Scene scene;
        int recordX, recordY;
        float nx, ny;
        bool kept;
    };
    const Case cases[] = {
        {"nothing nearer", kClear, 99, 50, 1.0f, 0.0f, true},
        {"a nearer floor pixel (plane 1) at the right test point", kNearerFloorRight, 99, 50, 1.0f, 0.0f, true},
        {"a nearer pixel of no plane at the right test point", kNearerNonFloorRight, 99, 50, 1.0f, 0.0f, false},
        {"a nearer object at the left test point", kNearerLeft, 60, 50, -1.0f, 0.0f, false},
        {"a user touching the left border, test point beyond it", kTouchingLeft, 3, 50, -1.0f, 0.0f, false},
        {"a user clear of the left border, test point beyond it", kLeftClearRecordAtBorder, 3, 50, -1.0f, 0.0f, true},
        {"a sample stepping off the top of the image", kClear, 70, 0, 0.0f, -1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushRig rig;
        const int x0 = c.scene == kTouchingLeft ? 0 : 60;
        rig.frame.Paint(x0, 30, 99, 89, 2500, kUser);
        rig.Push(2500, 1.0f);
        LBS& lbs = *rig.lbs;
        const int D = static_cast<int>((150LL << 15) / rig.engine->converter->SizeQ15(2500));
        ASSERT_GT(D, 3);
        if (c.scene == kNearerFloorRight || c.scene == kNearerNonFloorRight) {
            rig.frame.SetDepth(99 + D, 50, 2000);
            rig.planes.WritableData()[50 * kW + 99 + D] = c.scene == kNearerFloorRight ? 1 : 0;
        }
        if (c.scene == kNearerLeft) rig.frame.SetDepth(60 - D, 50, 2000);
        // Where the test point is clamped onto the border, that pixel is far.
        rig.frame.SetDepth(0, 50, c.scene == kTouchingLeft ? 2500 : 3000);
        lbs.pushed_min_x = lbs.pushed_min_y = 5;
        lbs.pushed_max_x = kW - 5;
        lbs.pushed_max_y = kH - 5;
        lbs.sample_count = 0;
        const pxl r{c.ny, c.nx, 0, static_cast<int16_t>(c.recordX), static_cast<int16_t>(c.recordY), 2480,
                    static_cast<int16_t>(c.recordX), static_cast<int16_t>(c.recordY), 2500};
        lbs.PickSample(r);
        ASSERT_EQ(lbs.sample_count, c.kept ? 1 : 0);
        if (c.kept) {
            const float J = rig.engine->three_over_scale;
            ASSERT_EQ(J, 1.5f);
            const int x = static_cast<int>(c.recordX + 0.5f + c.nx * J);
            const int y = static_cast<int>(c.recordY + 0.5f + c.ny * J);
            EXPECT_EQ(lbs.sample_index[0], y + x * kH);
            EXPECT_EQ(lbs.sample_depth[0], 2480);
            // The same point again is not appended twice.
            lbs.PickSample(r);
            EXPECT_EQ(lbs.sample_count, 1);
        }
    }
}

// At QVGA the plane map (QQVGA) is read at half the coordinates: a nearer
// floor pixel beside the edge spares the pick when its plane cell is the
// one under it, not when it is another.
TEST(LBSPush, AtQvgaThePlaneMapIsReadAtHalfTheCoordinates) {
    LbdFiles files;
    auto engine = LBSEngine::Create(nullptr, QVGA);
    ASSERT_TRUE(engine->Initialize(files.ParameterBase(vela_lbd::MinimalParameters(), QVGA).c_str(), nullptr, false));
    engine->converter = std::make_unique<LBSWorldPointConverter>(320, 240, 1.0225, 10000);
    engine->target_depth = kTarget;
    engine->push_radius_mm = 150;
    const int D = static_cast<int>((150LL << 15) / engine->converter->SizeQ15(2500));
    ASSERT_GT(D, 3);
    for (bool underIt : {true, false}) {
        SCOPED_TRACE(underIt ? "plane cell under the pixel" : "plane cell beside it");
        LbsFrame frame(320, 240, 0);
        frame.Paint(120, 60, 199, 179, 2500, kUser);
        frame.SetDepth(199 + D, 100, 2000);
        xn::SceneMetaData planes;
        planes.AllocateData(160, 120);
        std::fill(planes.WritableData(), planes.WritableData() + 160 * 120, 0);
        planes.WritableData()[50 * 160 + ((199 + D) >> 1) + (underIt ? 0 : 2)] = 1;
        LBS lbs(engine.get());
        lbs.Initialize(70, 0);
        lbs.labels = frame.Labels().Data();
        lbs.depth_map = frame.Depths().data();
        lbs.plane_map = &planes;
        lbs.current_user = kUser;
        lbs.reference_depth = 2500;
        lbs.left_clear = lbs.right_clear = lbs.top_clear = lbs.bottom_clear = true;
        lbs.pushed_min_x = lbs.pushed_min_y = 5;
        lbs.pushed_max_x = 315;
        lbs.pushed_max_y = 235;
        lbs.PickSample(pxl{0.0f, 1.0f, 0, 199, 100, 2500, 199, 100, 2500});
        EXPECT_EQ(lbs.sample_count, underIt ? 1 : 0);
    }
}

// Near a border the pushed user touches, a sample needs the patch radius
// plus one pixel of room.
TEST(LBSPush, SamplesKeepThePatchAwayFromBordersTheUserTouches) {
    PushRig rig;
    rig.frame.Paint(10, 30, 99, 89, 2500, kUser);
    rig.Push(2500, 1.0f);
    LBS& lbs = *rig.lbs;
    const int margin = lbs.patch_radius + 1;
    struct Case {
        int minX, sampleX;
        bool kept;
    };
    const Case cases[] = {{1, margin, false}, {1, margin + 1, true}, {2, margin, true}};
    for (const Case& c : cases) {
        lbs.pushed_min_x = c.minX;
        lbs.pushed_min_y = 5;
        lbs.pushed_max_x = kW - 5;
        lbs.pushed_max_y = kH - 5;
        lbs.sample_count = 0;
        // A record whose normal is 0: the sample is its own pushed position.
        const pxl r{0.0f, 0.0f, 0, static_cast<int16_t>(c.sampleX), 50, 2500, 50, 50, 2500};
        lbs.PickSample(r);
        EXPECT_EQ(lbs.sample_count, c.kept ? 1 : 0) << c.minX << " " << c.sampleX;
    }
}

TEST(LBSPush, RecordsSortByTheirKeys) {
    std::mt19937 random(5);
    std::vector<std::vector<int32_t>> keySets;
    keySets.push_back({});
    keySets.push_back({7});
    std::vector<int32_t> v(LBS::kMaxEdgeRecords);
    for (int& k : v) k = static_cast<int32_t>(random() % 19200);
    keySets.push_back(v);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int32_t>(i);
    keySets.push_back(v);  // already in order: one level per record without a bound
    std::reverse(v.begin(), v.end());
    keySets.push_back(v);
    keySets.push_back(std::vector<int32_t>(3000, 42));
    for (int& k : v) k = static_cast<int32_t>(random() % 5);
    keySets.push_back(v);
    for (const auto& keys : keySets) {
        SCOPED_TRACE(keys.size());
        std::vector<int32_t> k = keys;
        std::vector<pxl> records(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) records[i].depth = static_cast<int16_t>(keys[i] % 30000), records[i].ux = static_cast<int16_t>(i % 30000);
        LBS::sort_pixels_array_by_int_array(k.data(), records.data(), static_cast<int>(k.size()));
        std::vector<int32_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(k, expected);
        for (size_t i = 0; i < k.size(); ++i) ASSERT_EQ(records[i].depth, k[i] % 30000) << i;
    }
}

// With the shared edge detector: a user on a far wall is usable; one too
// small, one too large, or one with at most 5 samples is not. The records
// come out sorted by pushed position and the same frame and generator state
// give the same samples.
TEST(LBSPush, UsableFramesWithEdges) {
    struct Case {
        const char* name;
        Rect user;
        bool database;
        int samples;
        bool usable;
    };
    const Case cases[] = {
        {"a user of 40 x 60", {60, 30, 99, 89}, true, 70, true},
        {"the same user, 5 samples", {60, 30, 99, 89}, true, 5, false},
        {"200 pixels: too small", {70, 50, 89, 59}, true, 70, false},
        {"201 pixels", {70, 50, 89, 59}, true, 70, true},
        {"14430 pixels: too large", {5, 5, 134, 115}, true, 70, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushRig rig(2, c.database, c.samples, 4000);
        rig.frame.Paint(c.user.x0, c.user.y0, c.user.x1, c.user.y1, 2500, kUser);
        if (std::string(c.name) == "201 pixels") rig.frame.Paint(69, 55, 69, 55, 2500, kUser);
        const uint32_t w = rig.engine->mwc_w, z = rig.engine->mwc_z;
        const bool usable = rig.Push(2500, 1.0f, true);
        LBS& lbs = *rig.lbs;
        if (std::string(c.name).find("too") == std::string::npos) {
            EXPECT_GT(lbs.edge_count, 20);
        }
        EXPECT_EQ(usable, c.usable) << "pushed " << lbs.pushed_pixel_count << ", samples " << lbs.sample_count;
        for (int i = 1; i < lbs.edge_count; ++i) {
            ASSERT_LE(lbs.edge_record_index[i - 1], lbs.edge_record_index[i]);
            ASSERT_EQ(lbs.edge_record_index[i], lbs.edge_y[i] + lbs.edge_x[i] * kH);
        }
        // Again from the same generator state: the same samples and descriptors.
        std::vector<int32_t> index(lbs.sample_index, lbs.sample_index + lbs.sample_count);
        std::vector<int16_t> depth(lbs.sample_depth, lbs.sample_depth + lbs.sample_count);
        lbs.calc_descriptors();
        const std::vector<uint8_t> described = lbs.descriptors;
        rig.engine->mwc_w = w;
        rig.engine->mwc_z = z;
        EXPECT_EQ(rig.Push(2500, 1.0f, true), usable);
        EXPECT_EQ(std::vector<int32_t>(lbs.sample_index, lbs.sample_index + lbs.sample_count), index);
        EXPECT_EQ(std::vector<int16_t>(lbs.sample_depth, lbs.sample_depth + lbs.sample_count), depth);
        std::fill(lbs.descriptors.begin(), lbs.descriptors.end(), 0);
        lbs.calc_descriptors();
        EXPECT_EQ(lbs.descriptors, described);
        for (int i = 0; i < lbs.sample_count; ++i) {
            EXPECT_GE(lbs.sample_index[i], 0);
            EXPECT_LT(lbs.sample_index[i], kW * kH);
        }
    }
}

// Without a database every learning-skip-th record is a sample, at most 500
// of them: a user of many internal depth steps gives far more records.
TEST(LBSPush, TrainingModeTakesAtMost500Samples) {
    PushRig rig(1, false, 70, 4000);
    rig.frame.Paint(20, 10, 139, 109, 2500, kUser);
    for (int x = 22; x < 139; x += 6) rig.frame.Paint(x, 10, x + 2, 109, 2580, kUser);
    rig.Push(2500, 1.0f, true);
    LBS& lbs = *rig.lbs;
    ASSERT_GT(lbs.edge_count, 500);
    EXPECT_EQ(lbs.samples_per_frame, 500);
    EXPECT_GT(lbs.sample_count, 5);
    EXPECT_LE(lbs.sample_count, 500);
}

}  // namespace
