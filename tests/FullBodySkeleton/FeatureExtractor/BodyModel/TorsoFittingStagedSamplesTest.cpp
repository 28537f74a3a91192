// The staged fit's samples on painted users: the head band's limits and
// side test, the twist set without the torso mask, the limb exclusions, the
// grids' start, and the head-less variant (its extremes, weights and the
// cutoff bin of the twist set).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "TorsoFittingDepthScene.h"

namespace {

using torso_fitting_depth_test::FittingScene;
using torso_fitting_depth_test::kUser;
using Samples = Array<TorsoFitting::DepthMapSampleFP>;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

class StagedSamplesTest : public ::testing::Test {
protected:
    StagedSamplesTest() : scene(QQVGA, kWidth, kHeight) {
        mask.SetSize(kHeight, kWidth, false);
        SetMask(false);
        narrow.SetSize(kHeight, kWidth, false);
        std::fill(narrow.Data(), narrow.Data() + kWidth * kHeight, false);
    }

    void SetMask(bool value) { std::fill(mask.Data(), mask.Data() + kWidth * kHeight, value); }
    // The user painted over `painted` at 2600 mm with the given box, the
    // torso mask set everywhere.
    void PaintUser(const Box2D<int>& painted, const Box2D<int>& userBox) {
        scene.PaintUser(painted, 2600);
        scene.SetUserBox(userBox);
        scene.Refresh();
        SetMask(true);
    }
    // Boxes from column and row 5, user pixels from 4; a head 250 mm in front
    // of the user near the top left, so that a step of 2 covers every
    // boundary of the grid.
    void PaintGridScene(Vector3D<float>& head, Frame3D<float>& frame) {
        PaintUser(Box2D<int>(4, 4, 60, 40), Box2D<int>(5, 5, 60, 40));
        head = scene.WorldFloat(20, 4) + Vector3D<float>(0, 0, -250);
        frame = Frame3D<float>(head + Vector3D<float>(0, -100, 300), Matrix3X3<float>::Identity());
    }
    void Bend(const Vector3D<float>& head, const Frame3D<float>& frame, int downscale, const Box2D<int>& torsoBox,
              Samples& out, bool leftArm = false, bool rightArm = false, bool leftLeg = false, bool rightLeg = false) {
        scene.fit.PrecomputeDepthMapSamplesForBendWithOutliers(scene.levels, scene.user, mask, torsoBox, head, frame,
                                                               downscale, out, scene.segmentation, scene.frameMotion,
                                                               leftArm, rightArm, leftLeg, rightLeg, scene.time);
    }
    void Twist(const Vector3D<float>& head, const Frame3D<float>& frame, int downscale, Samples& out,
               bool leftArm = false, bool rightArm = false, bool leftLeg = false, bool rightLeg = false) {
        scene.fit.PrecomputeDepthMapSamplesForTwistWithOutliers(scene.levels, scene.user, mask, Box2D<int>(), head,
                                                                frame, downscale, out, scene.segmentation,
                                                                scene.frameMotion, leftArm, rightArm, leftLeg,
                                                                rightLeg, scene.time);
    }
    void Headless(const Frame3D<float>& frame, int downscale, const Box2D<int>& torsoBox, Samples& twist,
                  Samples& bend) {
        scene.fit.PrecomputeDepthMapSamplesWithoutHeadWithOutliers(
            scene.levels, scene.user, mask, torsoBox, Vector3D<float>(), frame, scene.edges, downscale, twist, bend,
            scene.segmentation, scene.frameMotion, narrow, scene.state, false, false, false, false, scene.time);
    }

    FittingScene scene;
    Array2D<bool> mask;
    Array2D<bool> narrow;
};

// One user pixel; the head placed at a given offset from its world point,
// the torso 600 mm below the head, so that an offset along z lies in the
// plane of the side test.
TEST_F(StagedSamplesTest, TheBandsLimitsAndASideTestOfZeroPass) {
    scene.level.User(40, 40, kUser, 2600);
    scene.SetUserBox(Box2D<int>(40, 40, 40, 40));
    scene.Refresh();
    SetMask(true);
    const Vector3D<int> p = scene.World(40, 40);
    const int a = 180;  // 75% of the 240 mm head
    const int bendB = 720;   // half head + neck + half torso, + half torso
    const int twistB = 397;  // head to shoulder + 100
    struct Case {
        Vector3D<int> offset;
        bool bend;
        bool twist;
    };
    const Case cases[] = {
        {{0, 0, a}, true, true},           {{0, 0, a - 1}, false, false},  {{0, -1, a}, true, true},
        {{0, 1, a}, false, false},         {{0, 0, twistB}, true, true},   {{0, 0, twistB + 1}, true, false},
        {{0, 0, bendB}, true, false},      {{0, 0, bendB + 1}, false, false}, {{3, 0, a}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset.x << " " << c.offset.y << " " << c.offset.z);
        const Vector3D<int> h = p - c.offset;
        const Vector3D<float> head(static_cast<float>(h.x), static_cast<float>(h.y), static_cast<float>(h.z));
        const Frame3D<float> frame(head + Vector3D<float>(0, -600, 0), Matrix3X3<float>::Identity());
        Samples bend;
        Samples twist;
        Bend(head, frame, 1, Box2D<int>(40, 40, 40, 40), bend);
        Twist(head, frame, 1, twist);
        EXPECT_EQ(c.bend ? 1 : 0, bend.Size());
        EXPECT_EQ(c.twist ? 1 : 0, twist.Size());
        if (twist.Size() == 1) {
            EXPECT_EQ(40, twist[0].column);
            EXPECT_EQ(40, twist[0].row);
            EXPECT_EQ(p, twist[0].point);
            EXPECT_EQ(32, twist[0].weight);
            EXPECT_FALSE(twist[0].flag);
        }
    }
}

// A head at depth 0 or less narrows the twist region to pixel (0, 0). The
// user's pixels have no depth, so that all of them lie at the world origin,
// in the band of a head 200 mm in front of it.
TEST_F(StagedSamplesTest, ATwistHeadAtDepthZeroOrLessLeavesOnlyPixelZero) {
    const Box2D<int> box(0, 0, 60, 40);
    scene.PaintUser(box, 0);
    scene.SetUserBox(box);
    scene.Refresh();
    for (const float z : {0.0f, -200.0f}) {
        SCOPED_TRACE(z);
        const Vector3D<float> head(0, 0, z);
        const Frame3D<float> frame(head + Vector3D<float>(0, -600, 0), Matrix3X3<float>::Identity());
        Samples twist;
        Twist(head, frame, 1, twist);
        ASSERT_EQ(z < 0.0f ? 1 : 0, twist.Size());
        if (z < 0.0f) {
            EXPECT_EQ(0, twist[0].column);
            EXPECT_EQ(0, twist[0].row);
        }
    }
}

// Below a head 150 mm in front of a user plane; a painted lower arm and
// lower leg on its right.
TEST_F(StagedSamplesTest, TwistSamplesIgnoreTheMaskButNotTheFlaggedLowerLimbs) {
    const Box2D<int> box(20, 20, 60, 60);
    PaintUser(box, box);
    SetMask(false);
    scene.segmentation.Paint(46, 24, 52, 30, LLArm);
    scene.segmentation.Paint(46, 31, 52, 36, RLLeg);
    const Vector3D<float> head = scene.WorldFloat(40, 20) + Vector3D<float>(0, 0, -150);
    const Frame3D<float> frame(head + Vector3D<float>(0, -600, 0), Matrix3X3<float>::Identity());
    const auto countIn = [](const Samples& s, int y0, int y1) {
        int n = 0;
        for (int i = 0; i < s.Size(); ++i) {
            n += s[i].column >= 46 && s[i].column <= 52 && s[i].row >= y0 && s[i].row <= y1 ? 1 : 0;
        }
        return n;
    };
    Samples bend;
    Bend(head, frame, 1, box, bend);
    EXPECT_EQ(0, bend.Size());  // no torso mask

    struct Case {
        bool leftArm, rightArm, leftLeg, rightLeg;
        bool armKept, legKept;
    };
    const Case cases[] = {{false, false, false, false, true, true}, {true, false, false, false, false, true},
                          {false, true, false, false, true, true},  {false, false, false, true, true, false},
                          {false, false, true, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.leftArm << c.rightArm << c.leftLeg << c.rightLeg);
        Samples twist;
        Twist(head, frame, 1, twist, c.leftArm, c.rightArm, c.leftLeg, c.rightLeg);
        EXPECT_GT(twist.Size(), 100);
        EXPECT_EQ(c.armKept, countIn(twist, 24, 30) > 0);
        EXPECT_EQ(c.legKept, countIn(twist, 31, 36) > 0);
        // The bend set excludes the same pixels once the mask is set.
        SetMask(true);
        Bend(head, frame, 1, box, bend, c.leftArm, c.rightArm, c.leftLeg, c.rightLeg);
        SetMask(false);
        EXPECT_EQ(c.armKept, countIn(bend, 24, 30) > 0);
        EXPECT_EQ(c.legKept, countIn(bend, 31, 36) > 0);
    }
}

TEST_F(StagedSamplesTest, TheBendGridStartsAfterAnOddMinimumAndTheTwistGridBeforeIt) {
    Vector3D<float> head;
    Frame3D<float> frame;
    PaintGridScene(head, frame);
    float step = 0;
    float unused = 0;
    TorsoFitting::ChooseDownscaleFactor(frame.m_origin, 2, step, unused);
    ASSERT_EQ(2.0f, step);
    Samples bend;
    Samples twist;
    Bend(head, frame, 2, Box2D<int>(5, 5, 60, 40), bend);
    Twist(head, frame, 2, twist);
    const auto first = [](const Samples& s, bool column) {
        int m = 1000;
        for (int i = 0; i < s.Size(); ++i) {
            m = std::min(m, column ? s[i].column : s[i].row);
            EXPECT_EQ(0, (column ? s[i].column : s[i].row) % 2);
        }
        return m;
    };
    ASSERT_GT(bend.Size(), 10);
    ASSERT_GT(twist.Size(), 10);
    EXPECT_EQ(6, first(bend, true));
    EXPECT_EQ(6, first(bend, false));
    EXPECT_EQ(4, first(twist, true));
    EXPECT_EQ(4, first(twist, false));
}

// A downscale of 0 from the settings aligns nothing and gives the grid of
// 1; a zero divisor once ended the process here.
TEST_F(StagedSamplesTest, ADownscaleOfZeroSamplesLikeOne) {
    Vector3D<float> head;
    Frame3D<float> frame;
    PaintGridScene(head, frame);
    for (const bool twist : {false, true}) {
        Samples zero;
        Samples one;
        if (twist) {
            Twist(head, frame, 0, zero);
            Twist(head, frame, 1, one);
        } else {
            Bend(head, frame, 0, Box2D<int>(5, 5, 60, 40), zero);
            Bend(head, frame, 1, Box2D<int>(5, 5, 60, 40), one);
        }
        ASSERT_GT(one.Size(), 10);
        ASSERT_EQ(one.Size(), zero.Size());
        for (int i = 0; i < one.Size(); ++i) {
            EXPECT_EQ(one[i].column, zero[i].column);
            EXPECT_EQ(one[i].row, zero[i].row);
        }
    }
}

TEST_F(StagedSamplesTest, WithoutAnyPixelTheHeadEstimateKeepsItsExtremes) {
    scene.SetUserBox(Box2D<int>(10, 10, 9, 9));
    int top = 0;
    int bottom = 0;
    scene.fit.GetApproximateHeadPoints(scene.levels, scene.user, scene.segmentation, narrow, Frame3D<float>(),
                                       scene.edges, mask, Box2D<int>(), scene.state, false, false, 2, top, bottom);
    EXPECT_EQ(-39062, top);
    EXPECT_EQ(39063, bottom);
    scene.state.headOutOfFrame = true;
    scene.fit.GetApproximateHeadPoints(scene.levels, scene.user, scene.segmentation, narrow, Frame3D<float>(),
                                       scene.edges, mask, Box2D<int>(), scene.state, false, false, 2, top, bottom);
    EXPECT_EQ(-39062 + 240, top);  // the mask's top plus the head

    Samples twist;
    Samples bend;
    Headless(Frame3D<float>(), 2, Box2D<int>(10, 10, 9, 9), twist, bend);
    EXPECT_EQ(0, bend.Size());
    EXPECT_EQ(0, twist.Size());
    EXPECT_EQ(39063.0f, scene.fit.noHeadMinHeight);
    EXPECT_EQ(39063.0f, scene.fit.noHeadMaxHeight);
    EXPECT_GE(bend.Capacity(), 10000);
    EXPECT_GE(twist.Capacity(), 10000);
}

TEST(TorsoFittingHeadWeights, RampAndTailFromTheSpanAndTheTorso) {
    struct Case {
        float torso;
        float top;
        float bottom;
        int rampLength;
        int rampScale;
        int tailScale;
        int span;
    };
    const Case cases[] = {
        {500, 700.4f, 0, 500, 1, 8, 700},    // a 500 mm torso: ramp from 2500 to 1000
        {500, 300, 0, 300, 2, 0, 300},       // shorter than the torso: ramp only
        {500, 500, 0, 500, 1, 0, 500},       // exactly the torso: no tail
        {500, -10, 0, -10, 0, 0, -10},       // top below bottom
        {500, 0.5f, 0, 1, 819, 0, 1},        // rounded half up
        {0, 100, 0, 0, 0, 16, 100},          // no torso height: no ramp, and no division by zero
        {0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.torso << " " << c.top << " " << c.bottom);
        BodyParameters body;
        body.torsoHeight = c.torso;
        const TorsoFitting fit(body);
        TorsoFitting::HeadWeightData w;
        fit.InitHeadWeightData(w, c.top, c.bottom);
        EXPECT_EQ(c.rampLength, w.rampLength);
        EXPECT_EQ(2, w.lowWeight);
        EXPECT_EQ(5, w.highWeight);
        EXPECT_EQ(c.rampScale, w.rampScale);
        EXPECT_EQ(c.tailScale, w.tailScale);
        EXPECT_EQ(c.span, w.weightSpan);
    }
}

// A flat user facing the camera with an upright torso: a pixel's height
// is its world y. The head and torso sizes are chosen so that row 30 is
// the estimated neck and row 70 lies exactly one ramp length below it.
TEST_F(StagedSamplesTest, HeadlessBendWeightsAtTheNeckAndOneRampBelow) {
    const Box2D<int> box(70, 10, 90, 110);
    PaintUser(box, box);
    const int top = scene.World(70, 10).y;
    const int neck = scene.World(70, 30).y;
    const int rampEnd = scene.World(70, 70).y;
    const int bottom = scene.World(70, 110).y;
    scene.body.headHeight = static_cast<float>(top - neck);
    scene.body.torsoHeight = static_cast<float>(neck - rampEnd);
    const int ramp = neck - rampEnd;
    const int span = neck - bottom;
    ASSERT_GT(span, ramp);
    const Frame3D<float> frame(Vector3D<float>(0, 0, 2600), Matrix3X3<float>::Identity());
    Samples twist;
    Samples bend;
    Headless(frame, 2, box, twist, bend);
    EXPECT_EQ(static_cast<float>(bottom), scene.fit.noHeadMinHeight);
    EXPECT_EQ(static_cast<float>(neck), scene.fit.noHeadMaxHeight);

    const int rampScale = 4096 / (5 * ramp);
    const int tailScale = 8192 / (5 * (span - ramp));
    int atNeck = 0;
    int atRampEnd = 0;
    for (int i = 0; i < bend.Size(); ++i) {
        const TorsoFitting::DepthMapSampleFP& s = bend[i];
        ASSERT_GE(s.row, 30);  // above the neck: none
        if (s.row == 30) {
            EXPECT_EQ(5 * ramp * rampScale, s.weight);
            ++atNeck;
        } else if (s.row == 70) {
            // The second segment: not where the ramp ends.
            EXPECT_EQ(tailScale * (span - ramp), s.weight);
            EXPECT_NE((5 * ramp - 3 * ramp) * rampScale, s.weight);
            ++atRampEnd;
        } else if (s.row == 110) {
            EXPECT_EQ(0, s.weight);  // the full span below the neck
        }
    }
    EXPECT_EQ(11, atNeck);  // columns 70, 72, ..., 90
    EXPECT_EQ(11, atRampEnd);

    // The twist set: the highest bend samples, at least a third of them.
    ASSERT_GT(twist.Size(), 0);
    EXPECT_GT(3 * twist.Size(), bend.Size());
    int lowestTwist = 1 << 30;
    for (int i = 0; i < twist.Size(); ++i) {
        lowestTwist = std::min(lowestTwist, twist[i].point.y);
    }
    int below = 0;
    for (int i = 0; i < bend.Size(); ++i) {
        below += bend[i].point.y < lowestTwist ? 1 : 0;
    }
    EXPECT_EQ(bend.Size() - twist.Size(), below);
}

// Heights 0 to 399 in 4 bins of about 100 mm.
TEST(TorsoFittingTwistFromBend, TheCutoffBinIsTheFirstWhereTheRunningCountExceedsAThird) {
    BodyParameters body;
    TorsoFitting fit(body);
    fit.noHeadMinHeight = 0;
    fit.noHeadMaxHeight = 399;
    const int heights[] = {399, 300, 200, 100, -100, 399, 300, 200, 100};  // bins 0 1 2 3 5 0 1 2 3
    Samples bend;
    for (const int h : heights) {
        TorsoFitting::DepthMapSampleFP s;
        s.point = Vector3D<int>(0, h, 2000);
        s.column = h;
        bend.Push(s);
    }
    struct Case {
        std::vector<int> histogram;
        int cutoff;
    };
    const Case cases[] = {
        {{1, 0, 5, 3}, 2},  // 3 x 6 > 9 at bin 2
        {{3, 0, 0, 0}, 3},  // 3 x 3 only equals 9: no bin exceeds, the last bin
        {{3, 1, 0, 0}, 1},
        {{4, 0, 0, 0}, 0},
    };
    const int bins[] = {0, 1, 2, 3, 5, 0, 1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutoff);
        Samples twist;
        fit.ChooseTwistPointsFromBend(twist, bend, Frame3D<float>(), skeleton_test::PaintedSegmentation(QQVGA, 4, 4),
                                      false, false, Box2D<int>(), c.histogram.data(), 4);
        std::vector<int> expected;
        for (int i = 0; i < 9; ++i) {
            if (bins[i] <= c.cutoff) {
                expected.push_back(heights[i]);
            }
        }
        std::vector<int> got;
        for (int i = 0; i < twist.Size(); ++i) {
            got.push_back(twist[i].column);
        }
        EXPECT_EQ(expected, got);
    }
}

// A torso block with a three-pixel narrow strip (a raised arm) on top of it:
// narrow pixels raise the top when their edge runs are long enough and they
// lie no more than 80 mm below the shoulders, never beyond the mask's top
// plus a head.
TEST_F(StagedSamplesTest, NarrowLinesRaiseTheTopOnlyNearAndAboveTheShoulders) {
    const Box2D<int> torso(60, 40, 100, 110);
    PaintUser(torso, Box2D<int>(60, 30, 100, 110));
    scene.PaintUser(Box2D<int>(79, 30, 81, 39), 2600);
    scene.Refresh();
    for (int y = 30; y <= 39; ++y) {
        for (int x = 79; x <= 81; ++x) {
            narrow(y, x) = true;
            mask(y, x) = false;
        }
    }
    const int torsoTop = scene.World(80, 40).y;
    const int armTop = scene.World(80, 30).y;
    ASSERT_LT(armTop, torsoTop + 240);
    const Frame3D<float> low(scene.WorldFloat(80, 75), Matrix3X3<float>::Identity());
    const Frame3D<float> high(scene.WorldFloat(80, 75) + Vector3D<float>(0, 800, 0), Matrix3X3<float>::Identity());
    // Shoulders exactly 80 mm and 81 mm above the arm's top.
    const auto shouldersAbove = [&](int mm) {
        Vector3D<float> o = scene.WorldFloat(80, 75);
        o.y = static_cast<float>(armTop + mm - 250);
        return Frame3D<float>(o, Matrix3X3<float>::Identity());
    };
    const Frame3D<float> at80 = shouldersAbove(80);
    const Frame3D<float> at81 = shouldersAbove(81);
    struct Case {
        const char* name;
        bool edges;
        const Frame3D<float>* frame;
        bool outOfFrame;
        int top;
    };
    const Case cases[] = {
        {"arm counted", true, &low, false, armTop},
        {"no edge runs", false, &low, false, torsoTop},
        {"shoulders far above the arm", true, &high, false, torsoTop},
        {"shoulders 80 mm above the arm", true, &at80, false, armTop},
        {"shoulders 81 mm above the arm", true, &at81, false, torsoTop},
        {"head out of frame", true, &low, true, torsoTop + 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DistanceFromEdges edges;
        if (c.edges) {
            edges.Run(scene.Level());
        }
        scene.state.headOutOfFrame = c.outOfFrame;
        int top = 0;
        int bottom = 0;
        scene.fit.GetApproximateHeadPoints(scene.levels, scene.user, scene.segmentation, narrow, *c.frame, edges,
                                           mask, torso, scene.state, false, false, 2, top, bottom);
        EXPECT_EQ(c.top, top);
        EXPECT_EQ(scene.World(80, 110).y, bottom);
    }
}

// The head estimate's column step comes from the settings; a step below 1
// once never left the first row.
TEST_F(StagedSamplesTest, AHeadEstimateStepBelowOneVisitsEveryColumn) {
    const Box2D<int> box(70, 10, 90, 110);
    PaintUser(box, box);
    int top0 = 0;
    int bottom0 = 0;
    int top1 = 0;
    int bottom1 = 0;
    scene.fit.GetApproximateHeadPoints(scene.levels, scene.user, scene.segmentation, narrow, Frame3D<float>(),
                                       scene.edges, mask, box, scene.state, false, false, 0, top0, bottom0);
    scene.fit.GetApproximateHeadPoints(scene.levels, scene.user, scene.segmentation, narrow, Frame3D<float>(),
                                       scene.edges, mask, box, scene.state, false, false, 1, top1, bottom1);
    EXPECT_EQ(top1, top0);
    EXPECT_EQ(bottom1, bottom0);
    EXPECT_EQ(scene.World(70, 10).y, top1);
    EXPECT_EQ(scene.World(70, 110).y, bottom1);
}

TEST_F(StagedSamplesTest, SteadyFramesAllocateNothing) {
    const Box2D<int> box(20, 20, 60, 60);
    PaintUser(box, box);
    const Vector3D<float> head = scene.WorldFloat(40, 20) + Vector3D<float>(0, 0, -150);
    const Frame3D<float> frame(head + Vector3D<float>(0, -600, 0), Matrix3X3<float>::Identity());
    Samples bend;
    Samples twist;
    Samples headlessTwist;
    Samples headlessBend;
    std::vector<const void*> first;
    for (int f = 0; f < 3; ++f) {
        Bend(head, frame, 2, box, bend);
        Twist(head, frame, 1, twist);
        Headless(frame, 2, box, headlessTwist, headlessBend);
        ASSERT_GT(bend.Size(), 0);
        ASSERT_GT(twist.Size(), 0);
        ASSERT_GT(headlessBend.Size(), 0);
        const std::vector<const void*> blocks = {bend.Data(), twist.Data(), headlessTwist.Data(), headlessBend.Data()};
        if (f == 0) {
            first = blocks;
        }
        EXPECT_EQ(first, blocks);
    }
}

}  // namespace
