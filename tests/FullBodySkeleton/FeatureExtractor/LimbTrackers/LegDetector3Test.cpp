// The leg-growing detector at 160 x 120 on a painted standing person with
// the shipped hip limits: the border walks that pick the strong segments,
// the legs grown from segments laid along the legs' borders, the choice of
// the best supported leg, the segment test against the depth map and the
// candidates handed on.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "PaintedPerson.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegDetector3.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/Edges/EdgePixel.h"
#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/Edges/StraightSegment.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "TempDir.h"
#include "XnAdapter/XnNodes.h"

namespace {

using skeleton_test::PaintedLevel;
using skeleton_test::StandingPerson;

// The detector holds the user's calibration component for the feature
// extractor and never reads it.
Calibration& UnreadCalibration() {
    static Calibration calibration(QQVGA);
    return calibration;
}

class OpenLegDetector3 : public LegDetector3 {
public:
    using LegDetector3::GrowLegs;
    using LegDetector3::IdentifyRelevantSegments;
    using LegDetector3::LegDetector3;
    using LegDetector3::ValidateSegment;
    using LegDetector3::m_relevantSegments;
};

// The standing person on a 160 x 120 level.
class LegDetector3Test : public ::testing::Test {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    static constexpr float kDepth = StandingPerson::kDepth;

    LegDetector3Test()
        : m_level(kWidth, kHeight),
          m_user(m_body, m_motion, 1),
          m_edges(QQVGA),
          m_detector(UnreadCalibration(), m_edges, m_hipLimits) {
        m_hipLimits.m_dataFile = std::string(VELA_DATA_DIR) + "/Vela2/h.dat";
        m_limitsLoaded = m_hipLimits.ReadJointLimitsData();
        m_converter = std::make_unique<WorldPointConverter<float>>(m_node, kWidth, kHeight);
        m_level.Container().resolution = QQVGA;
        m_level.Container().converter = m_converter.get();
        StandingPerson::Place(m_body, m_pose);
        m_detector.resolution = QQVGA;
        Paint([](float X, float Y) { return Person(X, Y); });
    }

    static bool Person(float X, float Y) { return StandingPerson::Whole(X, Y); }
    void Paint(const std::function<bool(float, float)>& inside, uint16_t background = 4000) {
        StandingPerson::Paint(m_level, *m_converter, inside, background);
        m_levels.levels[QQVGA] = m_level.Container();
    }
    // A segment of the edge pool between two world points at the person's
    // depth, strong, oriented as given.
    StraightSegment& Segment(int id, float x0, float y0, float x1, float y1, bool orientation = true) {
        m_segments.emplace_back(new StraightSegment());
        StraightSegment& s = *m_segments.back();
        s.Set(Vector3D<float>(x0, y0, kDepth), Vector3D<float>(x1, y1, kDepth));
        s.strong = true;
        s.orientation = orientation;
        s.id = id;
        return s;
    }
    void Relevant(const StraightSegment& s, bool left, bool right) {
        LegDetector3::StraightSegmentExtraInfo& info = m_detector.m_relevantSegments[s.id];
        info.segment = &s;
        info.border[L] = left;
        info.border[R] = right;
    }
    void Grow() { m_detector.GrowLegs(m_level.Container(), m_user, m_pose); }

    xn::DepthGenerator m_node;
    std::unique_ptr<WorldPointConverter<float>> m_converter;
    PaintedLevel m_level;
    MultiResDepthMapContainer m_levels;
    BodyParameters m_body;
    MotionModel m_motion;
    UserInfo m_user;
    Pose m_pose;
    JointLimits<float> m_hipLimits;
    bool m_limitsLoaded = false;
    EdgesOld m_edges;
    OpenLegDetector3 m_detector;
    std::vector<std::unique_ptr<StraightSegment> > m_segments;
};

TEST_F(LegDetector3Test, ALegGrowsDownTheOuterBorderOfEachLeg) {
    ASSERT_TRUE(m_limitsLoaded);
    // The left leg's outer border runs upward, the right leg's downward.
    Relevant(Segment(1, -200, -800, -200, 100), true, false);
    Relevant(Segment(2, 200, 100, 200, -800), false, true);
    Grow();
    for (Side side : {L, R}) {
        SCOPED_TRACE(ToString(side));
        ASSERT_EQ(1u, m_detector.DetectedLegs(side).size());
        ASSERT_EQ(0, m_detector.SelectedIndex(side));
        const LegDetector3::DetectedLegInfo& leg = m_detector.DetectedLegs(side)[0];
        EXPECT_FALSE(leg.upperLegOnly);
        EXPECT_TRUE(leg.selected);
        // 50 mm inside the border: on the leg's middle line.
        EXPECT_NEAR(side == L ? -150.0f : 150.0f, leg.knee.x, 2.0f);
        EXPECT_NEAR(-350.0f, leg.knee.y, 2.0f);
        EXPECT_NEAR(-800.0f, leg.foot.y, 2.0f);
        EXPECT_NEAR(450.0f, leg.support, 2.0f);
        EXPECT_EQ(std::make_pair(static_cast<int>(side), 0), m_detector.Edges()[leg.edge].legs[0]);
    }
    Array<LegCandidateInfo> candidates[2];
    m_detector.AddLegCandidates(m_user, m_pose, candidates, nullptr);
    for (Side side : {L, R}) {
        ASSERT_EQ(1, candidates[side].Size());
        const LegCandidateInfo& c = candidates[side][0];
        EXPECT_EQ(LegDetector3::kSource, c.source);
        EXPECT_TRUE(c.valid);
        EXPECT_EQ(1.0f, c.middleConfidence);
        EXPECT_EQ(1.0f, c.endConfidence);
        EXPECT_FALSE(c.upperLegOnly);
        EXPECT_EQ(m_pose.hip[side], c.hip);
    }
    // A side that holds a tracked leg gets nothing when so set.
    Array<LegCandidateInfo> tracked[2];
    tracked[L].Push(LegCandidateInfo());
    tracked[L][0].source = CANDIDATE_SOURCE_TRACKER;
    m_detector.addDetectedLegOnlyIfNotTracked = true;
    m_detector.AddLegCandidates(m_user, m_pose, tracked, nullptr);
    EXPECT_EQ(1, tracked[L].Size());
    EXPECT_EQ(1, tracked[R].Size());
}

TEST_F(LegDetector3Test, TheKneeSitsWhereTheSegmentStartsOrWhereTheUpperLegReaches) {
    ASSERT_TRUE(m_limitsLoaded);
    struct Case {
        const char* name;
        float top, bottom;
        bool fullLeg;
        float kneeY;
    };
    const Case cases[] = {
        // 350 mm (0.78 upper legs) below the hip: the knee at the top.
        {"top 0.78 upper legs below", -250, -800, true, -250},
        {"top 0.9 upper legs below", -305, -800, true, -305},
        // The knee at the top puts the foot 90 mm below the painted feet,
        // against the background.
        {"top 1.2 upper legs below", -440, -800, false, 0},
        // Above 0.75 upper legs: the upper leg's reach on the line.
        {"top just below the hip", 50, -800, true, -350},
        {"entirely above the hip", 650, 200, false, 0},
        {"too short to reach the knee", 100, -300, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_detector.m_relevantSegments.clear();
        m_segments.clear();
        Relevant(Segment(1, -200, c.bottom, -200, c.top), true, false);
        Grow();
        const std::vector<LegDetector3::DetectedLegInfo>& legs = m_detector.DetectedLegs(L);
        int full = 0;
        for (const LegDetector3::DetectedLegInfo& leg : legs) {
            if (!leg.upperLegOnly) {
                ++full;
                EXPECT_NEAR(c.kneeY, leg.knee.y, 2.0f);
                EXPECT_NEAR(c.kneeY - 450.0f, leg.foot.y, 2.0f);
            }
        }
        EXPECT_EQ(c.fullLeg ? 1 : 0, full);
    }
}

TEST_F(LegDetector3Test, AHiddenKneeGivesTheUpperLegAlone) {
    ASSERT_TRUE(m_limitsLoaded);
    // A box 300 mm in front of the knees; the left leg's border ends on it.
    Paint([](float X, float Y) { return Person(X, Y) && !(Y <= -200 && Y >= -500); });
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float Y = (m_converter->m_fCenterY - y) * m_converter->m_fPixelSizeFactor * kDepth;
            if (Y <= -200 && Y >= -500) {
                m_level.Depth(x, y) = 2200;
                m_level.Label(x, y) = 0;
            }
        }
    }
    Relevant(Segment(1, -200, -200, -200, 100), true, false);
    Grow();
    ASSERT_EQ(0, m_detector.SelectedIndex(L));
    const LegDetector3::DetectedLegInfo& leg = m_detector.DetectedLegs(L)[0];
    EXPECT_TRUE(leg.upperLegOnly);
    EXPECT_NEAR(-350.0f, leg.knee.y, 2.0f);
    EXPECT_EQ(Vector3D<float>(), leg.foot);
    EXPECT_EQ(0.0f, leg.support);
    Array<LegCandidateInfo> candidates[2];
    m_detector.AddLegCandidates(m_user, m_pose, candidates, nullptr);
    ASSERT_EQ(1, candidates[L].Size());
    EXPECT_TRUE(candidates[L][0].upperLegOnly);
    EXPECT_EQ(1.0f, candidates[L][0].middleConfidence);
    EXPECT_EQ(0.0f, candidates[L][0].endConfidence);
    EXPECT_EQ(0, candidates[R].Size());
    // The same knee in plain view: no upper leg alone.
    Paint([](float X, float Y) { return Person(X, Y); });
    Grow();
    for (const LegDetector3::DetectedLegInfo& other : m_detector.DetectedLegs(L)) {
        EXPECT_FALSE(other.upperLegOnly);
    }
}

TEST_F(LegDetector3Test, EqualSupportsKeepTheEarlierSegment) {
    ASSERT_TRUE(m_limitsLoaded);
    // Made first, ordered second: the map follows the pool's ids.
    StraightSegment& later = Segment(7, -200, -800, -200, 100);
    StraightSegment& earlier = Segment(3, -200, -800, -200, 100);
    Relevant(later, true, false);
    Relevant(earlier, true, false);
    Grow();
    ASSERT_EQ(2u, m_detector.DetectedLegs(L).size());
    EXPECT_EQ(m_detector.DetectedLegs(L)[0].support, m_detector.DetectedLegs(L)[1].support);
    const LegDetector3::DetectedLegInfo& chosen = m_detector.DetectedLegs(L)[m_detector.SelectedIndex(L)];
    EXPECT_EQ(3, m_detector.Edges()[chosen.edge].segment->id);
    // A segment oriented the other way runs downward: not the left side's.
    m_detector.m_relevantSegments.clear();
    Relevant(Segment(9, -200, -800, -200, 100, false), true, false);
    Grow();
    EXPECT_EQ(-1, m_detector.SelectedIndex(L));
}

TEST_F(LegDetector3Test, SegmentSamplesMustSitOnTheUserOrBeforeSomethingNearer) {
    struct Case {
        const char* name;
        float x, z;
        uint16_t background;
        bool passes;
    };
    // A vertical segment 100 mm long at x, from y = 0 down.
    const Case cases[] = {
        {"on the leg", -150, 2500, 4000, true},
        {"150 mm in front of the leg", -150, 2350, 4000, true},
        {"151 mm in front of the leg", -150, 2349, 4000, false},
        {"against the background", 0, 2500, 4000, false},
        {"against no depth", 0, 2500, 0, false},
        {"100 mm behind a surface", 0, 2500, 2400, true},
        {"99 mm behind a surface", 0, 2500, 2401, false},
        {"off the image", 9000, 2500, 4000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Paint([](float X, float Y) { return Person(X, Y); }, c.background);
        EXPECT_EQ(c.passes, m_detector.ValidateSegment(m_level.Container(), m_user, Vector3D<float>(c.x, 0, c.z),
                                                       Vector3D<float>(c.x, -100, c.z)));
    }
}

TEST_F(LegDetector3Test, TheBorderWalksMeetTheStrongSegmentsOfTheOutline) {
    // Every pixel of the legs' outer border rows carries a segment: the
    // left leg's outer column the strong segment 4, the right leg's outer
    // column segment 5, weak; the inner columns segment 6.
    StraightSegment& left = Segment(4, -200, -800, -200, 100);
    StraightSegment& right = Segment(5, 200, 100, 200, -800);
    StraightSegment& inner = Segment(6, -100, -800, -100, 100);
    right.strong = false;
    m_edges.m_pixelMap.SetSize(kHeight, kWidth, false);
    std::fill(m_edges.m_pixelMap.Data(), m_edges.m_pixelMap.Data() + kWidth * kHeight, nullptr);
    std::vector<std::unique_ptr<EdgePixel> > pixels;
    const auto attach = [&](int x, int y, StraightSegment& s) {
        pixels.emplace_back(new EdgePixel());
        EdgePixel* raw = pixels.back().get();
        pixels.emplace_back(new EdgePixel());
        raw->next = pixels.back().get();
        raw->next->segment = &s;
        m_edges.m_pixelMap(y, x) = raw;
    };
    for (int y = 0; y < kHeight; ++y) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < kWidth; ++x) {
            if (m_level.Label(x, y) == 1) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        if (first >= 0) {
            attach(first, y, left);
            attach(last, y, right);
            attach(first + 1, y, inner);
        }
    }
    const Vector3D<float> hipCenter(0, 100, kDepth);
    const Vector3D<float> p = m_converter->ProjectivePt(hipCenter);
    m_detector.IdentifyRelevantSegments(m_level.Container(), m_user,
                                        Vector2D<int>(static_cast<int>(p.x), static_cast<int>(p.y)));
    const std::map<int, LegDetector3::StraightSegmentExtraInfo>& met = m_detector.RelevantSegments();
    ASSERT_EQ(1u, met.count(4));
    EXPECT_TRUE(met.at(4).border[L]);
    EXPECT_FALSE(met.at(4).border[R]);
    EXPECT_EQ(0u, met.count(5));
    EXPECT_EQ(0u, met.count(6));
    // Starts off the image find nothing.
    for (const Vector2D<int>& start : {Vector2D<int>(-1, 10), Vector2D<int>(kWidth, 10), Vector2D<int>(5, kHeight)}) {
        m_detector.IdentifyRelevantSegments(m_level.Container(), m_user, start);
        EXPECT_TRUE(m_detector.RelevantSegments().empty());
    }
    // From above the image the walks start at its top row, where no user
    // pixel is: the walks end there.
    m_detector.IdentifyRelevantSegments(m_level.Container(), m_user, Vector2D<int>(static_cast<int>(p.x), -40));
    EXPECT_TRUE(m_detector.RelevantSegments().empty());
}

TEST(LegDetector3SettingsTest, TheSectionIsReadOverTheDefaults) {
    vela_test::TempDir dir;
    const std::string path = dir.File("FeatureExtraction.ini");
    std::ofstream(path) << "[LegDetector3]\nUpperLegMaxAngleFromVerticalDeg=10\nLowerLegMaxAngleFromVerticalDeg=20\n"
                           "MaxSegmentAngleFromVerticalDeg=30\nAddDuplicatesAsInvalid=1\n"
                           "AddDetectedLegOnlyIfNotTracked=1\n";
    EdgesOld edges(QQVGA);
    JointLimits<float> limits;
    LegDetector3 detector(UnreadCalibration(), edges, limits);
    EXPECT_EQ(INVALID, detector.resolution);
    EXPECT_EQ(60.0f, detector.upperLegMaxAngleFromVerticalDeg);
    EXPECT_EQ(45.0f, detector.lowerLegMaxAngleFromVerticalDeg);
    EXPECT_EQ(45.0f, detector.maxSegmentAngleFromVerticalDeg);
    EXPECT_FALSE(detector.addDuplicatesAsInvalid);
    EXPECT_FALSE(detector.addDetectedLegOnlyIfNotTracked);
    detector.ReadParameters(path, false);
    EXPECT_EQ(10.0f, detector.upperLegMaxAngleFromVerticalDeg);
    EXPECT_EQ(20.0f, detector.lowerLegMaxAngleFromVerticalDeg);
    EXPECT_EQ(30.0f, detector.maxSegmentAngleFromVerticalDeg);
    EXPECT_TRUE(detector.addDuplicatesAsInvalid);
    EXPECT_TRUE(detector.addDetectedLegOnlyIfNotTracked);
}

}  // namespace
