// The per-user estimator's frame checks, resets and joint read-out, without
// a depth stream.

#include <gtest/gtest.h>

#include <climits>

#include "LbdFiles.h"
#include "LearnedSkeleton/LBS.h"

namespace {

using lbs_test::LbdFiles;

// Builds a fresh engine at resolution r from minimal parameter files, with no context and no
// database. A failed Initialize is only an expectation, so the test goes on and the engine's
// LastError text shows up in the failure.
std::unique_ptr<LBSEngine> Engine(Resolution r) {
    LbdFiles files;
    auto e = LBSEngine::Create(nullptr, r);
    EXPECT_TRUE(e->Initialize(files.ParameterBase(vela_lbd::MinimalParameters(), r).c_str(), nullptr, false))
        << e->LastError();
    return e;
}

// A box given in QQVGA pixels whose depth spans 0 to 4000, so only x and y matter to the
// conversion.
Box3D<int> QqvgaBox(int x0, int y0, int x1, int y1) { return Box3D<int>({x0, y0, 0}, {x1, y1, 4000}); }

TEST(LBS, TheBoxAtTheWorkingResolution) {
    struct Case {
        const char* name;
        Resolution resolution;
        Box3D<int> box;
        int depth;
        bool usable;
        int x0, y0, x1, y1;
        int64_t area;
    };
    // Min corner at INT_MAX and max corner at INT_MIN: the box no point has been added to, with
    // min above max on every axis.
    const Box3D<int> empty({INT_MAX, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MIN});
    // Worked numbers: at QVGA the QQVGA corners double, (10,20)-(100,110) becomes
    // (20,40)-(200,220), and the area is (200-20)*(220-40) = 180*180. The area is max less min
    // with no +1, so one pixel has area 0. Column 159 becomes 318, not 319. A max x of 160 fails
    // at both resolutions. Failing cases expect a zeroed box but still the given depth.
    const Case cases[] = {
        {"QVGA doubles", QVGA, QqvgaBox(10, 20, 100, 110), 2000, true, 20, 40, 200, 220, 180 * 180},
        {"QQVGA keeps", QQVGA, QqvgaBox(10, 20, 100, 110), 2000, true, 10, 20, 100, 110, 90 * 90},
        {"QVGA, last column and row", QVGA, QqvgaBox(0, 0, 159, 119), 0, true, 0, 0, 318, 238, 318 * 238},
        {"QVGA, max x reaches the width", QVGA, QqvgaBox(10, 20, 160, 110), 2000, false, 0, 0, 0, 0, 0},
        {"QQVGA, max x reaches the width", QQVGA, QqvgaBox(10, 20, 160, 110), 2000, false, 0, 0, 0, 0, 0},
        {"QQVGA, max y reaches the height", QQVGA, QqvgaBox(10, 20, 100, 120), 2000, false, 0, 0, 0, 0, 0},
        {"negative min x", QQVGA, QqvgaBox(-1, 20, 100, 110), 2000, false, 0, 0, 0, 0, 0},
        {"negative torso depth", QQVGA, QqvgaBox(10, 20, 100, 110), -1, false, 0, 0, 0, 0, 0},
        {"empty box at QVGA", QVGA, empty, 2000, false, 0, 0, 0, 0, 0},
        {"empty box at QQVGA", QQVGA, empty, 2000, false, 0, 0, 0, 0, 0},
        {"one pixel", QQVGA, QqvgaBox(5, 5, 5, 5), 2000, true, 5, 5, 5, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine and estimator for each case, so no box or depth carries over from the case
        // before.
        auto e = Engine(c.resolution);
        LBS lbs(e.get());
        EXPECT_EQ(lbs.ConvertBox(c.box, c.depth), c.usable);
        EXPECT_EQ(lbs.reference_depth, c.depth);
        EXPECT_EQ(lbs.box_min_x, c.x0);
        EXPECT_EQ(lbs.box_min_y, c.y0);
        EXPECT_EQ(lbs.box_max_x, c.x1);
        EXPECT_EQ(lbs.box_max_y, c.y1);
        EXPECT_EQ(lbs.box_area, c.area);
    }
}

// The detector's box: one pixel around the user, never the image's first
// or last column and row.
TEST(LBS, TheEdgeBoxStaysInsideTheImage) {
    // Expected edges are the converted box grown by one pixel: (20,40)-(200,220) gives
    // 19,39,201,221. At the image's left and top, the min becomes 1 rather than -1 or 0, as
    // (0,0)-(318,238) giving 1,1,319,239 shows.
    auto e = Engine(QVGA);
    LBS lbs(e.get());
    struct Case {
        Box3D<int> box;
        int x0, y0, x1, y1;
    };
    const Case cases[] = {
        {QqvgaBox(10, 20, 100, 110), 19, 39, 201, 221},
        {QqvgaBox(0, 0, 159, 119), 1, 1, 319, 239},
        {QqvgaBox(1, 1, 158, 118), 1, 1, 317, 237},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(lbs.ConvertBox(c.box, 1000));
        int32_t x0, y0, x1, y1;
        lbs.EdgeBox(x0, y0, x1, y1);
        EXPECT_EQ(x0, c.x0);
        EXPECT_EQ(y0, c.y0);
        EXPECT_EQ(x1, c.x1);
        EXPECT_EQ(y1, c.y1);
    }
}

// Cases, traced: 800 samples come down to 500. A non-positive checks argument takes the engine's
// flann_checks (32 or 9), or 1 when that is 0 or negative. A positive argument (7) is kept
// whatever the engine holds.
TEST(LBS, InitializeLimitsSamplesAndTakesTheChecks) {
    auto e = Engine(QVGA);
    struct Case {
        int samples, checks, engineChecks, expectedSamples, expectedChecks;
    };
    const Case cases[] = {{800, 0, 32, 500, 32}, {800, 0, 0, 500, 1}, {800, 0, -3, 500, 1},
                          {120, 7, 32, 120, 7}, {500, -1, 9, 500, 9}};
    for (const Case& c : cases) {
        // Set before the estimator is built and initialized, so that each case sees its own engine
        // value.
        e->flann_checks = c.engineChecks;
        LBS lbs(e.get());
        lbs.Initialize(c.samples, c.checks);
        EXPECT_EQ(lbs.samples_per_frame, c.expectedSamples);
        EXPECT_EQ(lbs.search_checks, c.expectedChecks);
        EXPECT_EQ(lbs.bone_lengths[0].Capacity(), 60);
        EXPECT_EQ(lbs.arm_height_trend_signs.Capacity(), 40);
        EXPECT_FALSE(lbs.output_valid);
    }
}

// The first three cases fail on the box or depth checks. The last has a usable box and depth and
// fails only because the engine was created without a depth hub.
TEST(LBS, AFrameThatCannotRunResetsTheSkeleton) {
    auto e = Engine(QQVGA);
    LBS lbs(e.get());
    lbs.Initialize(500, 0);
    xn::SceneMetaData labels, planes;
    // Images at QQVGA size (160 x 120), matching the engine's resolution.
    labels.AllocateData(160, 120);
    planes.AllocateData(160, 120);
    const Box3D<int> empty({INT_MAX, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MIN});
    const struct {
        const char* name;
        Box3D<int> box;
        int depth;
    } cases[] = {{"empty box", empty, 2000},
                 {"box out of the image", QqvgaBox(10, 10, 170, 100), 2000},
                 {"negative torso depth", QqvgaBox(10, 10, 100, 100), -5},
                 {"engine without a depth hub", QqvgaBox(10, 10, 100, 100), 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dirties the state before each Update, so the reset to push scale 1.15, score 0, empty
        // bone history and user -1 can be seen.
        lbs.push_scale = 2.0f;
        lbs.joint_score[10] = 400;
        lbs.bone_lengths[3].Add(250.0f);
        lbs.output_valid = true;
        lbs.Update(labels, 1, Vector3D<int>(0, 0, c.depth), c.box, planes);
        EXPECT_FALSE(lbs.output_valid);
        EXPECT_EQ(lbs.user_id, -1);
        EXPECT_EQ(lbs.push_scale, 1.15f);
        EXPECT_EQ(lbs.joint_score[10], 0);
        EXPECT_EQ(lbs.bone_lengths[3].Count(), 0u);
    }
}

// Threshold 150: confidence is 1 only for a score strictly above it with the joint in view. So 150
// gives 0, 151 gives 1, 151 out of view gives 0, and 0 gives 0.
TEST(LBS, JointConfidenceAgainstTheThreshold) {
    auto e = Engine(QVGA);
    e->confidence_threshold = 150;
    LBS lbs(e.get());
    lbs.Initialize(500, 0);
    for (int k = 0; k < 3; ++k) {
        // Raw (100,101,102) and output (200,201,202) positions differ, so each read-out shows
        // which of the two get_joint returned.
        lbs.raw_position[k][12] = 100.0f + k;
        lbs.output_position[k][12] = 200.0f + k;
    }
    struct Case {
        int score;
        bool outOfView;
        float confidence;
    };
    const Case cases[] = {{150, false, 0.0f}, {151, false, 1.0f}, {151, true, 0.0f}, {0, false, 0.0f}};
    for (const Case& c : cases) {
        lbs.joint_score[12] = c.score;
        lbs.out_of_view[12] = c.outOfView;
        float xyz[3];
        float confidence = -1.0f;
        lbs.get_joint(12, xyz, confidence);
        EXPECT_EQ(confidence, c.confidence) << c.score << " " << c.outOfView;
    }
    float xyz[3];
    float confidence;
    // Smoothing off returns the raw position and smoothing on the output position. Passing true as
    // the third argument returns the raw one again, here y = 101.
    lbs.smoothing_on = false;
    lbs.get_joint(12, xyz, confidence);
    EXPECT_EQ(xyz[0], 100.0f);
    lbs.smoothing_on = true;
    lbs.get_joint(12, xyz, confidence);
    EXPECT_EQ(xyz[2], 202.0f);
    lbs.get_joint(12, xyz, true);
    EXPECT_EQ(xyz[1], 101.0f);
}

// QQVGA: 160 * 120 = 19200 pixels, and center x 80 is half the width. Slot 10's parent bone is
// 230. Slot 11's must equal the engine's table. The -1 values mark no user, depth or frame yet.
TEST(LBS, ConstructionCopiesTheEngine) {
    auto e = Engine(QQVGA);
    LBS lbs(e.get());
    EXPECT_EQ(lbs.image_width, 160);
    EXPECT_EQ(lbs.image_height, 120);
    EXPECT_EQ(lbs.pixel_count, 19200);
    EXPECT_EQ(lbs.patch_radius, 15);
    EXPECT_EQ(lbs.center_x, 80);
    EXPECT_EQ(lbs.center_y_f, 60.5f);
    EXPECT_EQ(lbs.bone_length_to_parent[10], 230);
    EXPECT_EQ(lbs.bone_length_to_parent[11], e->bone_length_to_parent_c[11]);
    EXPECT_EQ(lbs.user_id, -1);
    EXPECT_EQ(lbs.robust_depth, -1);
    EXPECT_EQ(lbs.last_frame, -1);
    EXPECT_EQ(lbs.push_scale, 1.15f);
    EXPECT_FALSE(lbs.smoothing_on);
    EXPECT_FALSE(lbs.stabilising_on);
}

// A joint's pushed mode read back in pixels and millimetres of the pushed
// image: a mode in the middle of a pixel gives that pixel back; a slot
// without a mode, outside the slots or on an engine without a stream gives
// nothing.
TEST(LBS, PushedJointsInTheImage) {
    auto e = Engine(QQVGA);
    LBS lbs(e.get());
    int xyz[3] = {-1, -1, -1};
    // Joint 10 holds a mode, with z in 1/16 mm (16 * 2500), but the engine has no converter yet.
    // The read fails and zeroes xyz.
    lbs.pushed_joint[10][0] = 100, lbs.pushed_joint[10][1] = 100, lbs.pushed_joint[10][2] = 16 * 2500;
    EXPECT_FALSE(lbs.get_pushed_joint(10, xyz)) << "no converter";
    EXPECT_EQ(xyz[0], 0);
    // The same converter the vote rig installs, for the 160 x 120 image.
    e->converter = std::make_unique<LBSWorldPointConverter>(160, 120, 1.0225, 10000);
    const struct {
        int x, y, depth;
    } pixels[] = {{80, 60, 2500}, {3, 4, 1200}, {150, 110, 4000}, {20, 100, 800}};
    for (const auto& p : pixels) {
        // Halfway between the pixel's point and the next pixel's: half a
        // pixel from every border, so that rounding cannot move it.
        LrnPoint corner, next;
        OneProjectiveToScaledWorldPointFX(corner, LrnPoint{p.x, p.y, p.depth}, *e->converter);
        OneProjectiveToScaledWorldPointFX(next, LrnPoint{p.x + 1, p.y + 1, p.depth}, *e->converter);
        lbs.pushed_joint[14][0] = (corner.x + next.x) / 2;
        lbs.pushed_joint[14][1] = (corner.y + next.y) / 2;
        // z is stored as the corner's z, so the depth read back must be the pixel's own depth.
        lbs.pushed_joint[14][2] = corner.z;
        ASSERT_TRUE(lbs.get_pushed_joint(14, xyz));
        EXPECT_EQ(xyz[0], p.x) << p.x << "," << p.y;
        EXPECT_EQ(xyz[1], p.y) << p.x << "," << p.y;
        EXPECT_EQ(xyz[2], p.depth);
    }
    // After the reset every slot is set to kNoPosition. Slot 14 then has no mode, while -1 and
    // kSlots lie outside the slots. xyz is preset to 7 so the zeroing on failure is visible.
    lbs.reset_skeleton();
    for (auto& joint : lbs.pushed_joint) joint[0] = joint[1] = joint[2] = LBS::kNoPosition;
    for (int slot : {14, -1, LBS::kSlots}) {
        xyz[0] = xyz[1] = xyz[2] = 7;
        EXPECT_FALSE(lbs.get_pushed_joint(slot, xyz)) << slot;
        EXPECT_EQ(xyz[0], 0);
        EXPECT_EQ(xyz[2], 0);
    }
}

// The operations kept for their callers' sake change nothing: the engine's
// settings come from its files, and the estimator has no dump to export.
TEST(LBS, OperationsWithNothingToDoLeaveEverythingAsItWas) {
    auto e = Engine(QQVGA);
    // Values changed after loading, with binC copied, must survive the load call unchanged.
    e->ANN_K = 3;
    e->flann_checks = 77;
    const std::vector<uint8_t> binC = e->binC;
    e->load_runtime_and_database_parameters_from_file();
    EXPECT_EQ(e->ANN_K, 3);
    EXPECT_EQ(e->flann_checks, 77);
    EXPECT_EQ(e->binC, binC);
    LBS lbs(e.get());
    lbs.raw_position[0][12] = 123.0f;
    lbs.joint_score[12] = 400;
    // The export must leave the joint as it was. The raw x (123) comes back because smoothing is
    // off by default. Confidence 1 shows that score 400 clears the engine's threshold.
    lbs.export_variables_to_matlab();
    float xyz[3], confidence = 0.0f;
    lbs.get_joint(12, xyz, confidence);
    EXPECT_EQ(xyz[0], 123.0f);
    EXPECT_EQ(confidence, 1.0f);
}

}  // namespace
