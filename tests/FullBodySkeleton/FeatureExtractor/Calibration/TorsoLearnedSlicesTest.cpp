#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/LBSOutputData.h"
#include "TorsoSliceScene.h"

namespace torso_learned_slices_test {

using torso_test::SliceScene;

TorsoSurfaceModel TwentySlices() {
    TorsoSurfaceModel model;
    model.InitializeSlices(20, Box1D<float>(-300.0f, 300.0f));
    return model;
}

void SetRadii(TorsoSurfaceModel& model, const std::vector<float>& radii) {
    for (int i = 0; i < 20; ++i) {
        model.frontRadius[i] = radii[i];
    }
}

// 150 mm at the centre slice, rising toward both ends.
std::vector<float> BowlRadii() {
    std::vector<float> radii;
    for (int i = 0; i < 20; ++i) {
        radii.push_back(0.5f * static_cast<float>((i - 10) * (i - 10)) + 150.0f);
    }
    return radii;
}

// Slices 2 to 18 are good unless 1 to 3 peaks in a half mark them; slice 10
// is looked at in both halves. Spikes stand apart (two slices between, or
// spike and dip in turn) so that no slice between them is a peak. The end threshold (60) decides whether a jump
// at slice 0 counts toward a half's peaks.
TEST(TorsoLearnedSlicesTest, GoodRadiusMarking) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> changes;  // slice, added millimetres
        std::vector<int> notGood;                    // among slices 2 to 18
    };
    const Case cases[] = {
        {"smooth", {}, {}},
        {"spike of 40 at slice 7", {{7, 40.0f}}, {7}},
        {"dip of 40 at slice 12", {{12, -40.0f}}, {12}},
        {"spike of 25 is none", {{7, 25.0f}}, {}},
        {"spike at slice 10 counts in both halves", {{10, 40.0f}}, {10}},
        {"three spikes in the lower half", {{3, 40.0f}, {6, 40.0f}, {9, 40.0f}}, {3, 6, 9}},
        {"four in the lower half mark none", {{2, 40.0f}, {4, -40.0f}, {6, 40.0f}, {8, -40.0f}}, {}},
        {"three spikes and a jump of 50 at slice 0", {{0, 50.0f}, {3, 40.0f}, {6, 40.0f}, {9, 40.0f}}, {3, 6, 9}},
        {"three spikes and a jump of 61 at slice 0 make four", {{0, 61.0f}, {3, 40.0f}, {6, 40.0f}, {9, 40.0f}}, {}},
        {"spikes in either half", {{4, 40.0f}, {16, -40.0f}}, {4, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> radii(20, 200.0f);
        for (const auto& change : c.changes) {
            radii[change.first] += change.second;
        }
        TorsoSurfaceModel model = TwentySlices();
        SetRadii(model, radii);
        TorsoModelCreator creator(nullptr);
        creator.MarkGoodPointsInRadii(model);
        ASSERT_EQ(creator.goodRadius.Size(), 20);
        for (int i = 0; i < 20; ++i) {
            bool good = i >= 2 && i <= 18;
            for (int n : c.notGood) {
                good = good && n != i;
            }
            EXPECT_EQ(creator.goodRadius[i], good) << i;
        }
    }
}

// A spike left out of the fits: the lower, upper and middle parabolas all
// recover the bowl, and slice 7 gets the bowl's value back.
TEST(TorsoLearnedSlicesTest, SpikeLeftOutOfTheRadiusParabolas) {
    TorsoSurfaceModel model = TwentySlices();
    std::vector<float> radii = BowlRadii();
    radii[7] += 40.0f;
    SetRadii(model, radii);
    TorsoModelCreator creator(nullptr);
    creator.MarkGoodPointsInRadii(model);
    creator.ComputeParabolicApproximationToRadii(model);
    for (const Vector3D<float>* p :
         {&creator.lowerRadiusParabola, &creator.upperRadiusParabola, &creator.middleRadiusParabola}) {
        EXPECT_NEAR(p->x, 0.5f, 1e-4f);
        EXPECT_NEAR(p->y, 0.0f, 1e-3f);
        EXPECT_NEAR(p->z, 150.0f, 1e-2f);
    }
    creator.BuildNewTorsoFromParabolicApproximation(model);
    const std::vector<float> bowl = BowlRadii();
    for (int s = 2; s <= 17; ++s) {
        EXPECT_NEAR(model.frontRadius[s], bowl[s], 1e-2f) << s;
    }
    // Fewer than three good abscissas in a range: that parabola is zero.
    // (Slices 18 and 19 hold their end blends by now.)
    for (int i = 0; i < 20; ++i) {
        creator.goodRadius[i] = i == 3 || i == 4 || (i >= 10 && i <= 17);
    }
    creator.ComputeParabolicApproximationToRadii(model);
    EXPECT_EQ(creator.lowerRadiusParabola, Vector3D<float>(0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(creator.upperRadiusParabola.z, 150.0f, 1e-2f);
}

// Lower L = 2x + 100, upper U = x² + 200, middle M = 400 (x = slice - 10);
// previous radii 10 × slice + 1. Each case lists the expected new radius of
// some slices and of the four end slices.
TEST(TorsoLearnedSlicesTest, RadiusBlendsOfTheThreeParabolas) {
    const Vector3D<float> lower(0.0f, 2.0f, 100.0f);
    const Vector3D<float> upper(1.0f, 0.0f, 200.0f);
    const Vector3D<float> middle(0.0f, 0.0f, 400.0f);
    const Vector3D<float> none(0.0f, 0.0f, 0.0f);
    struct Case {
        const char* name;
        Vector3D<float> lower, upper, middle;
        std::vector<std::pair<int, float>> expected;
    };
    const Case cases[] = {
        {"all valid",
         lower,
         upper,
         middle,
         {{2, 84.0f},
          {3, 86.0f},
          {4, 88.0f},
          {5, 90.0f},
          {6, (92.0f * 4.0f + 400.0f) / 5.0f},
          {9, (98.0f + 4.0f * 400.0f) / 5.0f},
          {10, 400.0f},
          {14, 216.0f},
          {15, (225.0f * 5.0f + 400.0f) / 6.0f},
          {16, 236.0f},
          {17, 249.0f},
          {1, 0.9f * 84.0f + 0.1f * 11.0f},
          {0, 0.8f * 84.0f + 0.2f * 1.0f},
          {18, 0.9f * 249.0f + 0.1f * 181.0f},
          {19, 0.8f * 249.0f + 0.2f * 191.0f}}},
        {"middle singular", lower, upper, none, {{2, 84.0f}, {9, 98.0f}, {10, 200.0f}, {14, 216.0f}, {17, 249.0f}}},
        {"lower singular: the middle below the centre", none, upper, middle, {{2, 400.0f}, {9, 400.0f}, {10, 400.0f}}},
        {"all singular: slices 2 to 17 keep theirs",
         none,
         none,
         none,
         {{2, 21.0f},
          {9, 91.0f},
          {17, 171.0f},
          {1, 0.9f * 21.0f + 0.1f * 11.0f},
          {0, 0.8f * 21.0f + 0.2f * 1.0f},
          {18, 0.9f * 171.0f + 0.1f * 181.0f},
          {19, 0.8f * 171.0f + 0.2f * 191.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TorsoSurfaceModel model = TwentySlices();
        for (int i = 0; i < 20; ++i) {
            model.frontRadius[i] = 10.0f * static_cast<float>(i) + 1.0f;
        }
        TorsoModelCreator creator(nullptr);
        creator.lowerRadiusParabola = c.lower;
        creator.upperRadiusParabola = c.upper;
        creator.middleRadiusParabola = c.middle;
        creator.BuildNewTorsoFromParabolicApproximation(model);
        for (const auto& e : c.expected) {
            EXPECT_NEAR(model.frontRadius[e.first], e.second, 1e-3f) << e.first;
        }
    }
}

// The whole radius step on a constant profile keeps it; smoothing and the
// end blends of a constant change nothing.
TEST(TorsoLearnedSlicesTest, ImprovedRadiiOfAConstantProfile) {
    TorsoSurfaceModel model = TwentySlices();
    SetRadii(model, std::vector<float>(20, 120.0f));
    TorsoModelCreator creator(nullptr);
    creator.ImproveInitialRadii(model);
    for (int i = 0; i < 20; ++i) {
        EXPECT_NEAR(model.frontRadius[i], 120.0f, 1e-3f) << i;
    }
}

// Shoulders 250 mm and hips 250 mm below and above the origin of a frame at
// (0, 0, 2000): slices 18 and 1 of 20 over [-300, 300].
TEST(TorsoLearnedSlicesTest, ShoulderAndHipSlices) {
    struct Case {
        const char* name;
        bool learned;
        bool torsoValid;
        float shoulderY, hipY;
        int shoulderSlice, hipSlice;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"inside", true, true, 250.0f, -250.0f, 18, 1},
        {"range ends: 300 is slice 19, -300 slice 0", true, true, 300.0f, -300.0f, 19, 0},
        {"outside the range", true, true, 300.5f, -300.5f, 0, 0},
        {"not a number", true, true, nan, nan, 0, 0},
        {"torso invalid: the origin's slice", true, false, 250.0f, -250.0f, 10, 10},
        {"no learned output", false, true, 250.0f, -250.0f, 19, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LBSOutputData learned;
        learned.pose.pose.torsoValid = c.torsoValid;
        // The midpoint counts: the sides lie 20 mm either way of it.
        learned.pose.pose.shoulder[L] = Vector3D<float>(-180.0f, c.shoulderY + 20.0f, 2000.0f);
        learned.pose.pose.shoulder[R] = Vector3D<float>(180.0f, c.shoulderY - 20.0f, 2000.0f);
        learned.pose.pose.hip[L] = Vector3D<float>(-120.0f, c.hipY - 20.0f, 2000.0f);
        learned.pose.pose.hip[R] = Vector3D<float>(120.0f, c.hipY + 20.0f, 2000.0f);
        const Frame3D<float> frame(Vector3D<float>(0.0f, 0.0f, 2000.0f), Matrix3X3<float>::Identity());
        const TorsoSurfaceModel model = TwentySlices();
        const LBSOutputData* given = c.learned ? &learned : nullptr;
        EXPECT_EQ(TorsoModelCreator::FindShouldersSlice(frame, given, model), c.shoulderSlice);
        EXPECT_EQ(TorsoModelCreator::FindHipSlice(frame, given, model), c.hipSlice);
    }
}

TEST(TorsoLearnedSlicesTest, SliceDataLimits) {
    struct Case {
        const char* name;
        Box1D<float> x, z;
        bool correct;
    };
    const Case cases[] = {
        {"ordinary", {-150.0f, 160.0f}, {-120.0f, 40.0f}, true},
        {"at 10 m", {-10000.0f, 10000.0f}, {-20000.0f, 10000.0f}, true},
        {"x beyond -10 m", {-10000.5f, 0.0f}, {-1.0f, 1.0f}, false},
        {"x beyond 10 m", {0.0f, 10000.5f}, {-1.0f, 1.0f}, false},
        {"far z beyond 10 m", {-1.0f, 1.0f}, {-1.0f, 10000.5f}, false},
        {"far z before -10 m", {-1.0f, 1.0f}, {-20000.0f, -10000.5f}, false},
        {"empty slice", Box1D<float>(), Box1D<float>(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<Box1D<float>> x;
        Array<Box1D<float>> z;
        for (int i = 0; i < 20; ++i) {
            x.Push(i == 13 ? c.x : Box1D<float>(-150.0f, 150.0f));
            z.Push(i == 13 ? c.z : Box1D<float>(-100.0f, 0.0f));
        }
        EXPECT_EQ(TorsoModelCreator::IsSliceDataCorrect(x, z), c.correct);
    }
    EXPECT_TRUE(TorsoModelCreator::IsSliceDataCorrect(Array<Box1D<float>>(), Array<Box1D<float>>()));
}

// Half shoulder width 200 in slice 17 (margin 100), half hip width 150 in
// slice 3 (margin 150); other slices and slices off the array are untouched.
TEST(TorsoLearnedSlicesTest, ShoulderAndHipConstraints) {
    struct Case {
        const char* name;
        int slice;
        Box1D<float> before, after;
    };
    const Case cases[] = {
        {"shoulder too wide", 17, {-350.0f, 350.0f}, {-300.0f, 300.0f}},
        {"shoulder too narrow", 17, {-50.0f, 50.0f}, {-100.0f, 100.0f}},
        {"shoulder within", 17, {-150.0f, 280.0f}, {-150.0f, 280.0f}},
        {"hip too wide", 3, {-400.0f, 350.0f}, {-300.0f, 300.0f}},
        {"hip off centre", 3, {10.0f, 20.0f}, {0.0f, 20.0f}},
        {"another slice", 9, {-400.0f, 10.0f}, {-400.0f, 10.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<Box1D<float>> x;
        for (int i = 0; i < 20; ++i) {
            x.Push(i == c.slice ? c.before : Box1D<float>(-180.0f, 180.0f));
        }
        TorsoModelCreator::AddShoulderHipConstraints(x, 17, 200.0f, 3, 150.0f);
        EXPECT_EQ(x[c.slice], c.after);
        TorsoModelCreator::AddShoulderHipConstraints(x, -1, 200.0f, 20, 150.0f);
        EXPECT_EQ(x[c.slice], c.after);
    }
}

// The quality is the asymmetry about the axis; a side that stands out from
// its neighbours by more than 25 (60 for slice 0's jump) makes it 10000.
TEST(TorsoLearnedSlicesTest, WidthPointQuality) {
    Array<Box1D<float>> x;
    for (int i = 0; i < 20; ++i) {
        x.Push(Box1D<float>(-150.0f, 150.0f));
    }
    x[0].min = -200.0f;  // jump of 50 at slice 0: no peak
    x[5].min = -160.0f;  // a dip of 10: no peak
    x[10].max = 180.0f;  // a spike of 30 on the right
    x[14].min = -120.0f; // a step of 30 over two slices: no peak
    x[15].min = -120.0f;
    x[19].max = 180.0f;  // a jump of 30 at the last slice
    TorsoModelCreator creator(nullptr);
    creator.ComputeWidthPointQuality(x);
    ASSERT_EQ(creator.widthQuality.Size(), 20);
    const std::vector<std::pair<int, float>> expected = {{0, 50.0f},     {1, 0.0f},  {5, 10.0f},      {10, 10000.0f},
                                                         {14, 30.0f},    {15, 30.0f}, {19, 10000.0f}};
    for (const auto& e : expected) {
        EXPECT_EQ(creator.widthQuality[e.first], e.second) << e.first;
    }
}

// The weighted parabola of the half widths: quality below 100 weighs 1, 100
// to 120 falls linearly to 0, 120 and above is left out; a total weight
// below 4 gives no parabola. Whatever the weights, an exact profile is
// recovered exactly: partly weighted rows enter both sides of the normal
// equations with the same weight (with g² on the left and g on the right,
// "three and two halves" gave c = 215 instead of 170).
TEST(TorsoLearnedSlicesTest, WidthParabolaWeights) {
    enum Fit { EXACT, NONE };
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> qualities;  // the others 10000
        Fit fit;
    };
    const Case cases[] = {
        {"every slice", {}, EXACT},
        {"quality 99.9 weighs 1", {{4, 0.0f}, {10, 99.9f}, {15, 0.0f}, {6, 0.0f}}, EXACT},
        {"three slices", {{4, 0.0f}, {10, 0.0f}, {15, 0.0f}}, NONE},
        {"three and two halves", {{4, 0.0f}, {10, 0.0f}, {15, 0.0f}, {6, 110.0f}, {12, 110.0f}}, EXACT},
        {"three and two just under halves", {{4, 0.0f}, {10, 0.0f}, {15, 0.0f}, {6, 110.01f}, {12, 110.01f}}, NONE},
        {"three and 120s", {{4, 0.0f}, {10, 0.0f}, {15, 0.0f}, {6, 120.0f}, {12, 120.0f}, {13, 120.0f}}, NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TorsoSurfaceModel model = TwentySlices();
        TorsoModelCreator creator(nullptr);
        for (int i = 0; i < 20; ++i) {
            const float x = static_cast<float>(i - 10);
            // The true profile; slices left out hold wild values.
            model.halfWidth[i] = -0.5f * x * x + 2.0f * x + 170.0f;
            creator.widthQuality.Push(c.qualities.empty() ? 0.0f : 10000.0f);
        }
        for (const auto& q : c.qualities) {
            creator.widthQuality[q.first] = q.second;
        }
        for (int i = 0; i < 20; ++i) {
            if (creator.widthQuality[i] >= 120.0f) {
                model.halfWidth[i] = 900.0f;
            }
        }
        creator.ComputePolynomialApproximationToWidth(model);
        const Vector3D<float>& p = creator.widthParabola;
        if (c.fit == EXACT) {
            EXPECT_NEAR(p.x, -0.5f, 1e-3f);
            EXPECT_NEAR(p.y, 2.0f, 1e-2f);
            EXPECT_NEAR(p.z, 170.0f, 0.1f);
        } else {
            EXPECT_EQ(p, Vector3D<float>(0.0f, 0.0f, 0.0f));
        }
    }
}

// The line gives 200 at every slice; the new half widths blend it with the
// parabola by the line weights unless the parabola is zero or strays more
// than 140 from the line at some slice. Previous half widths are 10.
TEST(TorsoLearnedSlicesTest, WidthBlendOfLineAndParabola) {
    struct Case {
        const char* name;
        Vector3D<float> parabola;
        std::vector<std::pair<int, float>> expected;
    };
    const Case cases[] = {
        {"constant parabola 150",
         {0.0f, 0.0f, 150.0f},
         {{2, 0.33f * 200.0f + 0.67f * 150.0f},
          {6, 0.25f * 200.0f + 0.75f * 150.0f},
          {14, 0.27f * 200.0f + 0.73f * 150.0f},
          {17, 0.33f * 200.0f + 0.67f * 150.0f}}},
        {"140 from the line at slice 2 still blends",
         {140.0f / 64.0f, 0.0f, 200.0f},
         {{2, 0.33f * 200.0f + 0.67f * 340.0f}, {10, 200.0f}}},
        {"141 from the line at slice 2 alone: the line", {141.0f / 64.0f, 0.0f, 200.0f}, {{2, 200.0f}, {9, 200.0f}}},
        {"no parabola: the line", {0.0f, 0.0f, 0.0f}, {{2, 200.0f}, {10, 200.0f}, {17, 200.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TorsoSurfaceModel model = TwentySlices();
        for (int i = 0; i < 20; ++i) {
            model.halfWidth[i] = 10.0f;
        }
        TorsoModelCreator creator(nullptr);
        creator.widthLine = Vector3D<float>(0.0f, 1.0f, -200.0f);
        creator.widthParabola = c.parabola;
        creator.BuildNewTorsoWidthFromParabolicApproximation(model);
        for (const auto& e : c.expected) {
            EXPECT_NEAR(model.halfWidth[e.first], e.second, 1e-3f) << e.first;
        }
        EXPECT_NEAR(model.halfWidth[1], 0.9f * model.halfWidth[2] + 1.0f, 1e-3f);
        EXPECT_NEAR(model.halfWidth[0], 0.8f * model.halfWidth[2] + 2.0f, 1e-3f);
        EXPECT_NEAR(model.halfWidth[18], 0.9f * model.halfWidth[17] + 1.0f, 1e-3f);
        EXPECT_NEAR(model.halfWidth[19], 0.8f * model.halfWidth[17] + 2.0f, 1e-3f);
    }
}

// The line runs through (shoulder slice, 1.1 × half shoulder width) and (hip
// slice, 1.4 × half hip width); equal slices leave it, and every half width,
// not a number.
TEST(TorsoLearnedSlicesTest, ShoulderHipLine) {
    TorsoSurfaceModel model = TwentySlices();
    Array<Box1D<float>> x;
    for (int i = 0; i < 20; ++i) {
        x.Push(Box1D<float>(-180.0f, 180.0f));
        model.halfWidth[i] = 180.0f;
    }
    TorsoModelCreator creator(nullptr);
    creator.ImproveInitialWidth(x, model, 17, 200.0f, 3, 150.0f);
    const auto line = [&](float s) { return -creator.widthLine.x * s - creator.widthLine.z; };
    EXPECT_EQ(creator.widthLine.y, 1.0f);
    EXPECT_NEAR(line(17.0f), 220.0f, 1e-3f);
    EXPECT_NEAR(line(3.0f), 210.0f, 1e-3f);
    ASSERT_EQ(creator.goodWidth.Size(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(std::isfinite(model.halfWidth[i])) << i;
    }

    for (int i = 0; i < 20; ++i) {
        model.halfWidth[i] = 180.0f;
    }
    creator.ImproveInitialWidth(x, model, 9, 200.0f, 9, 150.0f);
    EXPECT_TRUE(std::isnan(creator.widthLine.y));
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(std::isnan(model.halfWidth[i])) << i;
    }

    // The line on its own, with the shoulders' slice below the hips'.
    creator.BuildStraightLineWidth(2, 100.0f, 12, 200.0f);
    EXPECT_EQ(creator.widthLine.y, 1.0f);
    EXPECT_NEAR(line(2.0f), 110.0f, 1e-3f);
    EXPECT_NEAR(line(12.0f), 280.0f, 1e-3f);
}

// The whole learned way on a flat patch 21 columns wide, symmetric about the
// frame's axis and 100 mm before its origin: learned widths whose line is the
// patch's own half width leave every half width at it, and the constant
// front radius 100 stays. An invalid learned torso or none puts shoulders
// and hips in one slice: the model is built with half widths that are not
// numbers. A slice without pixels fails.
TEST(TorsoLearnedSlicesTest, RobustModelOfAFlatPatch) {
    struct Case {
        const char* name;
        int top;
        bool learned;
        bool torsoValid;
        bool built;
        bool finiteWidths;
    };
    const Case cases[] = {
        {"learned torso", 36, true, true, true, true},
        {"learned torso invalid", 36, true, false, true, false},
        {"no learned output", 36, false, false, true, false},
        {"upper slices without pixels", 50, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliceScene scene;
        scene.Patch(70, c.top, 90, 84, 2000);
        const float halfWidth = 10.0f * scene.s.converter.PixelSizeAt(2000);
        LBSOutputData learned;
        learned.pose.pose.torsoValid = c.torsoValid;
        learned.pose.pose.shoulder[L] = learned.pose.pose.shoulder[R] = Vector3D<float>(0.0f, 200.0f, 2100.0f);
        learned.pose.pose.hip[L] = learned.pose.pose.hip[R] = Vector3D<float>(0.0f, -200.0f, 2100.0f);
        learned.bodyParameters.shoulderWidth = 2.0f * halfWidth / 1.1f;
        learned.bodyParameters.hipWidth = 2.0f * halfWidth / 1.4f;
        TorsoSurfaceModel model;
        const Frame3D<float> frame(Vector3D<float>(0.0f, 0.0f, 2100.0f), Matrix3X3<float>::Identity());
        EXPECT_EQ(scene.creator.BuildRobustTorsoModel(scene.s.Container(), Box2D<int>(60, 30, 100, 90),
                                                      Box1D<float>(-300.0f, 300.0f), frame, model,
                                                      c.learned ? &learned : nullptr),
                  c.built);
        if (!c.built) {
            continue;
        }
        ASSERT_EQ(model.sliceCount, 20);
        for (int i = 0; i < 20; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(model.frontRadius[i], 100.0f, 1e-2f);
            EXPECT_EQ(model.backRadius[i], 100.0f);
            if (c.finiteWidths) {
                EXPECT_NEAR(model.halfWidth[i], halfWidth, 1e-2f);
            } else {
                EXPECT_TRUE(std::isnan(model.halfWidth[i]));
            }
        }
    }
}

// Per slice the parabola's front radius and back radius 100, the half width
// left for the widths' step; zeros without points or with a singular fit.
TEST(TorsoLearnedSlicesTest, InitialFrontRadii) {
    TorsoSurfaceModel model = TwentySlices();
    std::vector<std::vector<Vector2D<float>>> points(20);
    points[1] = {{0.0f, -150.0f}, {0.0f, -150.0f}, {0.0f, -150.0f}};
    for (float x : {-120.0f, -60.0f, 0.0f, 40.0f, 110.0f}) {
        points[2].push_back(Vector2D<float>(x, -150.0f + 0.002f * x * x));
    }
    for (int i = 0; i < 20; ++i) {
        model.halfWidth[i] = 77.0f;
        model.frontRadius[i] = 5.0f;
        model.backRadius[i] = 5.0f;
    }
    TorsoModelCreator::CreateInitialFrontRadii(model, points);
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(model.frontRadius[i], 0.0f) << i;
        EXPECT_EQ(model.backRadius[i], 0.0f) << i;
        EXPECT_EQ(model.halfWidth[i], 0.0f) << i;
    }
    EXPECT_NEAR(model.frontRadius[2], 150.0f, 1e-3f);
    EXPECT_EQ(model.backRadius[2], 100.0f);
    EXPECT_EQ(model.halfWidth[2], 77.0f);
    EXPECT_EQ(model.sliceEllipses[2].m_axes.m00, 1.0f);
    EXPECT_EQ(model.sliceEllipses[2].m_axes.m11, 1.0f);
}

}  // namespace torso_learned_slices_test
