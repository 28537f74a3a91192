// The tracked foot on the painted standing person: the histogram's bins,
// the approximate foot's scan from the toes with its restart at a gap, the
// weighted foot, and its validation against the silhouette and the bottom
// rows; previous feet at impossible depths.

#include <gtest/gtest.h>

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTrackerFixedPoint.h"
#include "LegTrackerFixture.h"

namespace {

using namespace leg_tracker_test;
using State = LegTracker::State;

TEST(LegTrackerHistogramTest, BinsAlongTheAxis) {
    struct Case {
        const char* name;
        float r, b;
        int bins, min, max, size;
    };
    const Case cases[] = {
        {"foot defaults: 14 bins over +-210 mm", 200.0f, 30.0f, 14, -3360, 3360, 480},
        {"foot bins of 20 mm: margin -960", 200.0f, 20.0f, 14, -2240, 2240, 320},
        {"knee defaults: 13 bins over +-208 mm", 200.0f, 32.0f, 13, -3328, 3328, 512},
        {"a zero bin size adds a bin", 200.0f, 0.0f, 14, 0, 0, 0},
        {"a negative bin size", 200.0f, -20.0f, 14, 2240, -2240, -320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LegTracker::HistogramFP h = leg_tracker_fp::MakeHistogramFP(c.r, c.b);
        EXPECT_EQ(c.bins, h.binCount);
        EXPECT_EQ(c.min, h.min);
        EXPECT_EQ(c.max, h.max);
        EXPECT_EQ(c.size, h.binSize);
    }
    // The index steps by 32 mm (512 in Q4) whatever the bin size, and
    // parameters beyond the range land in the first or last bin.
    const LegTracker::HistogramFP h = leg_tracker_fp::MakeHistogramFP(200.0f, 20.0f);
    EXPECT_EQ(0, leg_tracker_fp::BinOf(-2240 - 256, h));
    EXPECT_EQ(1, leg_tracker_fp::BinOf(-2240 + 256, h));
    EXPECT_EQ(2, leg_tracker_fp::BinOf(-2240 + 256 + 512, h));
    EXPECT_EQ(0, leg_tracker_fp::BinOf(-100000, h));
    EXPECT_EQ(13, leg_tracker_fp::BinOf(100000, h));
    EXPECT_EQ(8, leg_tracker_fp::BinOf(2240 - 256, h));
}

TEST(LegTrackerHistogramTest, AreaThresholdsOfImpossibleDepthsFail) {
    int count = -7;
    EXPECT_TRUE(leg_tracker_fp::PixelCountOfArea(5000.0f, 2500.0f, 0.01f, count));
    EXPECT_EQ(8, count);
    for (float depth : {0.0f, 1e-6f, -1e-6f}) {
        count = -7;
        EXPECT_FALSE(leg_tracker_fp::PixelCountOfArea(5000.0f, depth, 0.01f, count)) << depth;
        EXPECT_EQ(-7, count);
    }
}

class LegTrackerFootTest : public LegTrackerFixture {
protected:
    // The left leg restarted from the standing pose, its foot's motion
    // segment at the previous foot, and one frame of tracking.
    void TrackFromStanding(float bend = 0.0f) {
        const Pose pose = StandingPose(bend);
        for (Side side : {L, R}) {
            m_motion.foot[side].motionSegment = Segment3DAccel<float>(pose.foot[side], pose.foot[side]);
            m_motion.knee[side].motionSegment = Segment3DAccel<float>(pose.knee[side], pose.knee[side]);
        }
        FinalUpdate(L, pose, true);
        Update(pose);
    }
    const LegTracker::LegInfo& Left() const { return m_tracker.m_legs[L]; }
};

TEST_F(LegTrackerFootTest, TheFootOfAStandingLegIsFoundAtItsEnd) {
    TrackFromStanding();
    const LegTracker::LegInfo& leg = Left();
    ASSERT_TRUE(leg.footTracked);
    EXPECT_NEAR(-150.0f, leg.trackedFoot.x, 30.0f);
    // Pixels weigh by their distance beyond a plane 150 mm back from the
    // approximate foot: the foot lies in the last third of the shin.
    EXPECT_LT(leg.trackedFoot.y, -650.0f);
    EXPECT_GT(leg.trackedFoot.y, -800.0f);
    EXPECT_EQ(2500.0f, leg.trackedFoot.z);
    EXPECT_EQ(leg.trackedFootMM.y, static_cast<int>(leg.trackedFoot.y));
    // The approximate foot from the farthest bins that gather the area.
    EXPECT_NEAR(-780.0f, leg.approximateFoot.y, 30.0f);
    EXPECT_EQ(14, leg.footBinCounts.Size());
    // The toes point 45 degrees beyond the lower leg about the hinge.
    EXPECT_NEAR(-std::sqrt(0.5f), leg.footDirection.y, 1e-5f);
    EXPECT_NEAR(std::sqrt(0.5f), leg.footDirection.z, 1e-5f);
    // The right leg is not tracked: nothing was searched for it.
    EXPECT_FALSE(m_tracker.m_legs[R].footTracked);
}

TEST_F(LegTrackerFootTest, NoLegPixelNearTheFootsMotionFindsNoFoot) {
    const Pose pose = StandingPose(0.0f);
    m_motion.foot[L].motionSegment = Segment3DAccel<float>(V3f(-900, 500, 2500), V3f(-900, 500, 2500));
    FinalUpdate(L, pose, true);
    Update(pose);
    EXPECT_FALSE(Left().footTracked);
    for (int i = 0; i < Left().footBinCounts.Size(); ++i) {
        EXPECT_EQ(0, Left().footBinCounts[i]);
    }
}

TEST_F(LegTrackerFootTest, TheScanRestartsAfterAnEmptyBin) {
    struct Case {
        const char* name;
        float gapTop, gapBottom;
        bool fromFarPart;
    };
    const Case cases[] = {
        // 30 mm of toes beyond a 70 mm gap: too little area, the scan goes
        // on and takes the part nearer the knee.
        {"small far part", -700.0f, -770.0f, false},
        // 130 mm beyond the gap gather the area first.
        {"large far part", -600.0f, -670.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaintPerson([&](float X, float Y) {
            const bool gap = X < 0.0f && Y < c.gapTop && Y > c.gapBottom;
            return skeleton_test::StandingPerson::Whole(X, Y) && !gap;
        });
        LegTracker fresh;
        m_tracker.m_legs[L] = fresh.m_legs[L];
        TrackFromStanding();
        const float y = Left().approximateFoot.y;
        if (c.fromFarPart) {
            EXPECT_LT(y, c.gapBottom);
        } else {
            EXPECT_GT(y, c.gapTop);
        }
    }
}

TEST_F(LegTrackerFootTest, PreviousFeetAtImpossibleDepthsFindNoFoot) {
    for (float depth : {0.0f, 1e-6f}) {
        SCOPED_TRACE(depth);
        TrackFromStanding();
        LegTracker::LegInfo& leg = m_tracker.m_legs[L];
        leg.prevFoot.z = depth;
        V3f approximate(1, 2, 3);
        EXPECT_FALSE(m_tracker.ComputeApproximateFootUsingHistograms(m_level.Container(), m_user, m_segmentation, L,
                                                                     leg, approximate, SensorTime()));
        EXPECT_EQ(V3f(1, 2, 3), approximate);
        EXPECT_FALSE(m_tracker.ComputeTrackedFoot(m_level.Container(), m_user, m_segmentation, nullptr, L,
                                                  StandingPose(0.0f), SensorTime()));
        EXPECT_FALSE(leg.footTracked);
    }
}

TEST_F(LegTrackerFootTest, AFootOffTheSilhouetteFails) {
    TrackFromStanding();
    LegTracker::LegInfo& leg = m_tracker.m_legs[L];
    struct Case {
        const char* name;
        V3f foot;
        bool valid;
    };
    const Case cases[] = {
        {"on the leg", V3f(-150, -750, 2500), true},
        {"beside the leg", V3f(-400, -750, 2500), false},
        {"left of the image", V3f(-5000, -750, 2500), false},
        {"above the image", V3f(-150, 5000, 2500), false},
        {"below the image", V3f(-150, -5000, 2500), false},
    };
    for (const Case& c : cases) {
        leg.trackedFoot = c.foot;
        EXPECT_EQ(c.valid, m_tracker.ValidateTrackedFoot(m_level.Container(), m_user, m_segmentation, nullptr, L))
            << c.name;
    }
}

TEST_F(LegTrackerFootTest, TheStrictOcclusionCheckIsLeftWhileTheLowerLegIsOutOfView) {
    // Another part of the user at the foot's own depth just beyond it, along
    // the lower leg: an occluder only for the strict check, which counts
    // parts up to 80 mm behind.
    PaintPerson([](float X, float Y) {
        return skeleton_test::StandingPerson::Whole(X, Y) || (X >= -200 && X <= -100 && Y < -800 && Y >= -950);
    });
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const V3f p = World(x, y);
            if (m_level.Label(x, y) == 1 && p.y < -800.0f) {
                m_segmentation.Paint(x, y, x, y, Torso);
            }
        }
    }
    TrackFromStanding();
    LegTracker::LegInfo& leg = m_tracker.m_legs[L];
    leg.trackedFoot = V3f(-150, -760, 2500);
    struct Case {
        bool strictSetting;
        bool outOfView;
        bool valid;
    };
    for (const Case c : {Case{true, false, false}, Case{true, true, true}, Case{false, false, true}}) {
        m_tracker.useStrictOcclusionCheck = c.strictSetting;
        leg.state.lowerLegOutOfView = c.outOfView;
        EXPECT_EQ(c.valid, m_tracker.ValidateTrackedFoot(m_level.Container(), m_user, m_segmentation, nullptr, L))
            << c.strictSetting << c.outOfView;
    }
}

TEST_F(LegTrackerFootTest, AFootHiddenAtItsSidesFailsOnlyWithinEightTenthsOfTheLegFromTheHip) {
    TrackFromStanding();
    LegTracker::LegInfo& leg = m_tracker.m_legs[L];
    // The plain check along the lower leg sees nothing; the sideways one
    // meets another user 500 mm nearer, left of the foot.
    m_tracker.useStrictOcclusionCheck = false;
    const auto paintBeside = [&](bool beside) {
        PaintPerson(skeleton_test::StandingPerson::Whole);
        for (int y = 0; y < kHeight && beside; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const V3f p = World(x, y);
                if (p.x >= -300.0f && p.x <= -220.0f && p.y >= -900.0f && p.y <= -400.0f) {
                    m_level.User(x, y, 2, 2000);
                }
            }
        }
    };
    ASSERT_EQ(V3f(-150, 100, kDepth), leg.hipAnchor);
    struct Case {
        const char* name;
        bool beside;
        float footY;
        float legLength;  // the leg's own upper and lower lengths
        bool valid;
    };
    const Case cases[] = {
        {"nothing beside", false, -600.0f, 450.0f, true},
        {"700 mm from the hip, within 720", true, -600.0f, 450.0f, false},
        {"750 mm from the hip", true, -650.0f, 450.0f, true},
        {"700 mm from the hip, the leg's own reach 640", true, -600.0f, 400.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paintBeside(c.beside);
        leg.upperLegLength = c.legLength;
        leg.lowerLegLength = c.legLength;
        leg.trackedFoot = V3f(-150, c.footY, kDepth);
        EXPECT_EQ(c.valid, m_tracker.ValidateTrackedFoot(m_level.Container(), m_user, m_segmentation, nullptr, L));
    }
}

TEST_F(LegTrackerFootTest, AFootNearTheBottomOfALegLeavingTheImageFails) {
    // Legs down through the bottom of the image.
    PaintPerson([](float X, float Y) {
        return skeleton_test::StandingPerson::Torso(X, Y) || (Y <= 100 && std::fabs(X) >= 100 && std::fabs(X) <= 200);
    });
    TrackFromStanding();
    LegTracker::LegInfo& leg = m_tracker.m_legs[L];
    const int column = static_cast<int>(m_converter->ProjectivePt(V3f(-150, 0, kDepth)).x);
    const V3f lowest = m_converter->WorldPt(m_level.DepthMap(), Vector2D<int>(column, kHeight - 1));
    const float below = lowest.y;
    struct Case {
        float aboveBottom;
        bool valid;
    };
    for (const Case c : {Case{200.0f, false}, Case{290.0f, false}, Case{320.0f, true}, Case{500.0f, true}}) {
        leg.trackedFoot = V3f(lowest.x, below + c.aboveBottom, kDepth);
        EXPECT_EQ(c.valid, m_tracker.ValidateTrackedFoot(m_level.Container(), m_user, m_segmentation, nullptr, L))
            << c.aboveBottom;
    }
}

}  // namespace
