/*
 * Tests how Calibration turns per-frame heights and shoulder widths into body parameters.
 * ScriptedHistory drives a real Calibration bound to an EdgesOld holding two hand-placed edge
 * pixels: each Step pushes a history entry, moves the head pixel to the wanted height, points
 * m_headTop at it or clears it, then calls Calibrate. The tests check when an estimate is first
 * accepted, which windows may replace it, when the user counts as calibrated, that Reset returns a
 * used calibration to a new one's state, and how SetBodyParametersFromHeight derives widths and
 * lengths. Calibration::s_historyLength and s_overrideHeight are static, so each test puts them
 * back.
 */
#include <vector>

#include <gtest/gtest.h>

#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "NACommon/Edges/EdgesOld.h"

namespace {

using V = Vector3D<float>;

// Frames scripted as arm detection would open them, each with a height
// measured from a head top above the lowest edge pixel (no floor, the box
// clear of the image sides), or none for a height of 0.
class ScriptedHistory {
public:
    // Saves the static history length before changing it, so the destructor can restore it for
    // later tests that share the same process.
    explicit ScriptedHistory(int length = 6) : edges(QQVGA), calibration(QQVGA), m_savedLength(Calibration::s_historyLength) {
        Calibration::s_historyLength = length;
        Bind();
        // Starts the current pixel slot empty, so the two pushes below are the only edge pixels
        // the height measurement sees. The bottom pixel, at y 0, stands as the lowest point.
        edges.m_pixelSlots.GetCurrent().Clear();
        EdgePixel* bottom = edges.m_pixelSlots.GetCurrent().Push();
        bottom->smoothedWorld = V(0.0f, 0.0f, 3000.0f);
        // Kept so Step can move this pixel's y to each scripted height while the bottom pixel
        // stays at 0; the measured height is then the scripted value.
        m_head = edges.m_pixelSlots.GetCurrent().Push();
    }
    // The calibration reset and bound again, as a new one is.
    void Restart() {
        // Reset puts back the constructor's state, user centre and threshold included. Bind is
        // called again so the restarted calibration starts out like the one the constructor built.
        calibration.Reset();
        Bind();
        m_frame = 0;
    }
    // Both statics outlive any one Calibration; without this, a length like 101 or an override
    // height would carry into the next test.
    ~ScriptedHistory() {
        Calibration::s_historyLength = m_savedLength;
        Calibration::s_overrideHeight = 0.0f;
    }

    // One frame: its height (0 for none) and shoulder width.
    void Step(float height, float shoulderWidth = 0.0f) {
        ++m_frame;
        calibration.m_frame = m_frame;
        // Each frame gets a fresh history entry tagged with its frame number before anything is
        // measured, as arm detection would open it.
        calibration.m_history.Push().Reset(m_frame);
        calibration.m_history.GetCurrent().m_shoulderWidth = shoulderWidth;
        m_head->smoothedWorld = V(0.0f, height, 3000.0f);
        // A null head top leaves this frame without a measured height, which is how the scripts
        // encode a 0.
        calibration.m_headTop = height != 0.0f ? m_head : nullptr;
        calibration.Calibrate();
    }
    void Steps(const std::vector<float>& heights) {
        for (float h : heights) {
            Step(h);
        }
    }
    const BodyParameters& Body() const { return calibration.m_bodyParameters; }
    int Frame() const { return m_frame; }

    EdgesOld edges;
    Calibration calibration;

private:
    void Bind() {
        // A null hub is enough here, since these tests only reach the height, width and parameter
        // paths. User 1 matches the ground-truth tables elsewhere.
        calibration.Initialize(nullptr, 1, edges);
        calibration.m_userCentre = Vector3D<int>(0, 900, 3000);
        // Every test sees the same threshold of 30 mm, so "calibrated" means a height spread below
        // 30 unless a test sets it otherwise.
        calibration.m_threshold = 30.0f;
    }

    // Holds the value restored in the destructor, whatever length the test passes in.
    int m_savedLength;
    EdgePixel* m_head = nullptr;
    int m_frame = 0;
};

// Each case asserts the frame the estimate was first accepted (-1 for never), the final spread and
// mean, and that no case calibrates yet. Six frames are too few for the wait that follows
// acceptance.
TEST(HeightCalibration, FiveMeasuredHeightsOfSixChangeTheEstimate) {
    // The entry Initialize makes counts towards the history's length, so a
    // window of 6 first exists in frame 5.
    struct Case {
        const char* name;
        std::vector<float> heights;
        int firstFrame;
        float height;
        float spread;
    };
    const Case cases[] = {
        {"four values", {1800, 1810, 0, 1820, 0, 1830}, -1, 0.0f, 200.0f},
        {"five values", {1800, 1810, 0, 1820, 1830, 1840}, 6, 1820.0f, 40.0f},
        // The centre is the value with the least clipped distance; 1900 lies
        // beyond the spread and is left out of the mean.
        {"an outlier", {1800, 1801, 1802, 1803, 1900, 1804}, 5, 1802.0f, 4.0f},
        // 1040 lies exactly d from the centre 1000 and counts.
        {"inlier at exactly d", {1000, 1000, 1000, 1000, 1040}, 5, 1008.0f, 40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHistory script;
        script.Steps(c.heights);
        // In "five values", frame 6's window holds frames 1 to 6, five of them measured (1800 to
        // 1840). That gives the centre 1820 and the spread 40.
        EXPECT_EQ(c.firstFrame, script.calibration.m_firstHeightFrame);
        EXPECT_FLOAT_EQ(c.spread, script.Body().heightSpread);
        EXPECT_FLOAT_EQ(c.height, script.Body().height);
        EXPECT_FALSE(script.calibration.m_calibrated);
    }
}

// The estimate after five steps is 1820 with spread 40. The next windows reach 40 again around
// 1900 to 1940, and ties leave it alone. The last window's five narrowest values span 1900 to
// 1925, a spread of 25 that replaces it.
TEST(HeightCalibration, OnlyAStrictlyNarrowerClusterReplacesTheEstimate) {
    ScriptedHistory script;
    script.Steps({1800, 1810, 1820, 1830, 1840});
    ASSERT_FLOAT_EQ(40.0f, script.Body().heightSpread);
    ASSERT_FLOAT_EQ(1820.0f, script.Body().height);
    // Later windows hold equally wide clusters elsewhere.
    script.Steps({1850, 1900, 1910, 1920, 1930, 1940, 1950});
    EXPECT_FLOAT_EQ(40.0f, script.Body().heightSpread);
    EXPECT_FLOAT_EQ(1820.0f, script.Body().height);
    EXPECT_EQ(5, script.calibration.m_firstHeightFrame);
    script.Steps({1900, 1910, 1915, 1920, 1925});
    EXPECT_FLOAT_EQ(25.0f, script.Body().heightSpread);
    // The replacing window changes the values but not m_firstHeightFrame, which stays at the frame
    // of the first accepted estimate.
    EXPECT_EQ(5, script.calibration.m_firstHeightFrame);
}

// Frames 1 and 2 have no height, so frame 6's window holds only four values. Frame 7's holds five
// (1750 to 1754) with a spread of 4, below 30, and calibration follows six frames after that.
TEST(HeightCalibration, CalibratedSixFramesAfterTheFirstEstimateBelowTheThreshold) {
    ScriptedHistory script;
    script.Steps({0, 0, 1750, 1751, 1752, 1753});
    EXPECT_EQ(-1, script.calibration.m_firstHeightFrame);
    script.Step(1754);
    const int first = script.Frame();
    ASSERT_EQ(first, script.calibration.m_firstHeightFrame);
    for (int k = 1; k < 6; ++k) {
        script.Step(1752);
        EXPECT_FALSE(script.calibration.m_calibrated) << k;
    }
    script.Step(1752);
    ASSERT_TRUE(script.calibration.m_calibrated);
    EXPECT_EQ(6, script.calibration.m_firstCalibratedFrame - first);
    // The height sets the lengths; the unmeasured width comes from it.
    EXPECT_NEAR(0.17f * script.Body().height, script.Body().upperArmLength, 1e-3f);
    EXPECT_NEAR(0.1835f * script.Body().height, script.Body().shoulderWidth, 1e-3f);
    // The flag is 1 because every Step left the shoulder width at 0, so the width was derived from
    // the height.
    EXPECT_EQ(1, script.calibration.m_shoulderComputedUsingHeight);
    // Nothing changes once calibrated.
    const float height = script.Body().height;
    script.Steps({1600, 1601, 1602, 1603, 1604, 1605});
    EXPECT_EQ(height, script.Body().height);
}

// What a calibrating frame sets, and a new calibration holds.
void ExpectSameState(const Calibration& a, const Calibration& b) {
    EXPECT_EQ(a.m_frame, b.m_frame);
    EXPECT_EQ(a.m_maxFrame, b.m_maxFrame);
    EXPECT_EQ(a.m_userId, b.m_userId);
    EXPECT_EQ(a.m_userCentre.x, b.m_userCentre.x);
    EXPECT_EQ(a.m_userCentre.y, b.m_userCentre.y);
    EXPECT_EQ(a.m_userCentre.z, b.m_userCentre.z);
    EXPECT_EQ(a.m_extensionSegments.Size(), b.m_extensionSegments.Size());
    EXPECT_EQ(a.m_limbs.Size(), b.m_limbs.Size());
    EXPECT_EQ(a.m_extremePoints.Size(), b.m_extremePoints.Size());
    EXPECT_EQ(a.m_elbows.Size(), b.m_elbows.Size());
    EXPECT_EQ(a.m_headTop == nullptr, b.m_headTop == nullptr);
    EXPECT_EQ(a.m_inPose, b.m_inPose);
    EXPECT_EQ(a.m_inStrictPose, b.m_inStrictPose);
    EXPECT_EQ(a.m_calibrated, b.m_calibrated);
    EXPECT_EQ(a.m_threshold, b.m_threshold);
    EXPECT_EQ(a.m_shoulderBased, b.m_shoulderBased);
    EXPECT_EQ(a.m_firstHeightFrame, b.m_firstHeightFrame);
    EXPECT_EQ(a.m_history.Count(), b.m_history.Count());
    const BodyParameters& x = a.m_bodyParameters;
    const BodyParameters& y = b.m_bodyParameters;
    // A loop over pointers to members checks each listed BodyParameters float without writing one
    // assertion per field.
    for (auto member : {&BodyParameters::height, &BodyParameters::heightSpread, &BodyParameters::calibrationMargin,
                        &BodyParameters::shoulderWidth, &BodyParameters::shoulderWidthSpread,
                        &BodyParameters::upperArmLength, &BodyParameters::headHeight, &BodyParameters::hipWidth}) {
        EXPECT_EQ(x.*member, y.*member);
    }
    EXPECT_EQ(a.m_antiparallelCos, b.m_antiparallelCos);
    EXPECT_EQ(a.m_firstPoseFrame, b.m_firstPoseFrame);
    EXPECT_EQ(a.m_firstStrictPoseFrame, b.m_firstStrictPoseFrame);
    EXPECT_EQ(a.m_lastStrictPoseFrame, b.m_lastStrictPoseFrame);
    EXPECT_EQ(a.m_firstCalibratedFrame, b.m_firstCalibratedFrame);
    EXPECT_EQ(a.m_usingShoulderWidth, b.m_usingShoulderWidth);
    EXPECT_EQ(a.m_shoulderComputedUsingHeight, b.m_shoulderComputedUsingHeight);
    EXPECT_EQ(a.m_status, b.m_status);
    EXPECT_EQ(a.m_improveLimbs, b.m_improveLimbs);
    EXPECT_EQ(a.m_clampElbow, b.m_clampElbow);
    EXPECT_EQ(a.m_compareToGroundTruthMode, b.m_compareToGroundTruthMode);
    EXPECT_EQ(a.m_fix2, b.m_fix2);
    EXPECT_EQ(a.m_groundTruth, b.m_groundTruth);
    EXPECT_EQ(a.m_resultsTable.GetNumRows(), b.m_resultsTable.GetNumRows());
    EXPECT_EQ(a.m_resultsTable.GetNumColumns(), b.m_resultsTable.GetNumColumns());
    EXPECT_EQ(a.EvaluationRunEnded(), b.EvaluationRunEnded());
}

// A calibration that calibrated, reset, calibrates as a new one does.
TEST(HeightCalibration, AResetCalibrationCalibratesAsANewOne) {
    ScriptedHistory used;
    for (int k = 0; k < 12; ++k) {
        used.Step(1750.0f, 320.0f);
    }
    ASSERT_TRUE(used.calibration.m_calibrated);
    // What a frame of limbs and poses leaves behind.
    Calibration& c = used.calibration;
    c.m_limbs.Push();
    c.m_elbows.Push();
    c.m_inPose = c.m_inStrictPose = c.m_shoulderBased = c.m_clampElbow = c.m_fix2 = true;
    c.m_improveLimbs = false;
    c.m_firstPoseFrame = c.m_firstStrictPoseFrame = c.m_lastStrictPoseFrame = 4;
    c.m_status = Calibration::kNotInPose;
    c.m_maxFrame = 9;
    c.m_groundTruth.push_back({1.0f, 2.0f});
    c.m_resultsTable.AddRow(true);
    c.m_evaluationEnded = true;
    c.m_antiparallelCos = 0.0f;

    const Calibration fresh(QQVGA);
    c.Reset();
    ExpectSameState(c, fresh);

    // Then the same frames give the same estimates.
    used.Restart();
    ScriptedHistory fresh2;
    for (ScriptedHistory* script : {&used, &fresh2}) {
        script->Steps({1800, 1810, 0, 1820, 1830, 1840});
    }
    // Restart rebinds the used calibration the way the ScriptedHistory constructor binds fresh2.
    // The same six frames must then give the same state, which shows that no history from before
    // the reset leaks into the new window.
    ExpectSameState(used.calibration, fresh2.calibration);
    EXPECT_EQ(6, used.calibration.m_firstHeightFrame);
    EXPECT_FLOAT_EQ(1820.0f, used.Body().height);
}

// A spread equal to the threshold does not calibrate, because the comparison is strict. Ten
// heightless frames show that waiting alone never gets there.
TEST(HeightCalibration, SpreadAtTheThresholdWaits) {
    ScriptedHistory script;
    script.Steps({1750, 1760, 1770, 1780, 1790});
    ASSERT_FLOAT_EQ(40.0f, script.Body().heightSpread);
    script.calibration.m_threshold = 40.0f;
    for (int k = 0; k < 10; ++k) {
        script.Step(0);
    }
    EXPECT_FALSE(script.calibration.m_calibrated);
    // A shoulder-based estimate needs only a spread below twice the threshold.
    script.calibration.m_shoulderBased = true;
    script.Step(0);
    EXPECT_TRUE(script.calibration.m_calibrated);
    // The 1 here marks a calibration reached through the shoulder-based rule.
    EXPECT_EQ(1, script.calibration.m_usingShoulderWidth);
}

TEST(HeightCalibration, HistoryLongerThanTheRingNeverCalibrates) {
    // The test expects a length of 101 never to yield a window, however many identical heights
    // arrive.
    ScriptedHistory script(101);
    for (int k = 0; k < 300; ++k) {
        script.Step(1750.0f);
    }
    EXPECT_EQ(-1, script.calibration.m_firstHeightFrame);
    EXPECT_FALSE(script.calibration.m_calibrated);
}

// Heights 1750 to 1752 and width 320 would settle at once with a positive length; the spreads must
// stay at their starting value of 200.
TEST(HeightCalibration, HistoryLengthBelowOneNeverEstimates) {
    // A negative length would make the narrowest-range scan read before the
    // collected values.
    for (int length : {0, -1, -5, -200}) {
        SCOPED_TRACE(length);
        ScriptedHistory script(length);
        for (int k = 0; k < 20; ++k) {
            script.Step(1750.0f + static_cast<float>(k % 3), 320.0f);
        }
        EXPECT_EQ(-1, script.calibration.m_firstHeightFrame);
        EXPECT_EQ(200.0f, script.Body().heightSpread);
        EXPECT_EQ(200.0f, script.Body().shoulderWidthSpread);
        EXPECT_FALSE(script.calibration.m_calibrated);
    }
}

TEST(HeightCalibration, ZeroHeightFromTheShoulderWidthStillCountsForTheMajority) {
    // In the pose with elbows, no head top, no floor, at the image side and
    // without a width: 0, flagged.
    ScriptedHistory script;
    script.edges.m_bTouchesSide = true;
    script.calibration.m_frame = 1;
    script.calibration.m_history.Push().Reset(1);
    Calibration::BodyParams& entry = script.calibration.m_history.GetCurrent();
    Limb limb;
    StraightSegment segment;
    ArmForCalibration arm;
    arm.Set(0, limb, segment, segment, V());
    entry.m_arms.Push(arm);
    entry.m_shoulders.Push(V(-150.0f, 1400.0f, 3000.0f));
    entry.m_shoulders.Push(V(150.0f, 1400.0f, 3000.0f));
    script.calibration.m_inPose = true;
    script.calibration.m_headTop = nullptr;
    script.calibration.CalibrateHeight();
    EXPECT_EQ(0.0f, entry.m_height);
    EXPECT_TRUE(entry.m_heightFromShoulderWidth);

    // With a width the height is width / 0.1835.
    entry.m_shoulderWidth = 367.0f;
    script.calibration.CalibrateHeight();
    EXPECT_FLOAT_EQ(2000.0f, entry.m_height);
}

TEST(HeightCalibration, ShoulderWidthInliersAreStrictlyWithinTheSpread) {
    // The height comes to 1750 in every frame, so only the width window varies. After the two ends
    // at exactly 40 are dropped, the mean of 310, 320, 330 and 320 is 320.
    ScriptedHistory script;
    // Heights settle first; widths 300..340: centre 320, d = 40, the two
    // ends at exactly d are left out of the mean, then 4 inliers needed.
    const float widths[] = {300, 310, 320, 330, 340, 320};
    for (float w : widths) {
        script.Step(1750.0f, w);
    }
    EXPECT_FLOAT_EQ(30.0f, script.Body().shoulderWidthSpread);
    EXPECT_FLOAT_EQ(320.0f, script.Body().shoulderWidth);
}

TEST(BodyParametersFromHeight, WidthKeptReplacedOrReplacingTheHeight) {
    struct Case {
        const char* name;
        float width;
        float widthSpread;
        float overrideHeight;
        float height;
        float shoulderWidth;
        int usingWidth;
        int widthFromHeight;
    };
    // A width spread of 30 keeps the measured width and 30.5 replaces it with 0.1835 × height. A
    // width of 0.16 × height instead rescales the height to width / 0.1835, flag 2. Setting an
    // override height forces the derived width and keeps the passed height of 1800.
    const Case cases[] = {
        {"measured width kept", 0.19f * 1800.0f, 20.0f, 0.0f, 1800.0f, 0.19f * 1800.0f, 0, 0},
        {"spread above 30 mm", 0.19f * 1800.0f, 30.5f, 0.0f, 1800.0f, 0.1835f * 1800.0f, 0, 1},
        {"spread of 30 mm kept", 0.19f * 1800.0f, 30.0f, 0.0f, 1800.0f, 0.19f * 1800.0f, 0, 0},
        {"width 0.16 of the height", 0.16f * 1800.0f, 20.0f, 0.0f, 0.16f * 1800.0f / 0.1835f, 0.16f * 1800.0f, 2, 0},
        {"override height", 0.19f * 1800.0f, 20.0f, 1700.0f, 1800.0f, 0.1835f * 1800.0f, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calibration calibration(QQVGA);
        // Set only around the call and cleared at once, so an assertion failure below cannot leave
        // the override active for the next case.
        Calibration::s_overrideHeight = c.overrideHeight;
        calibration.m_bodyParameters.shoulderWidth = c.width;
        calibration.m_bodyParameters.shoulderWidthSpread = c.widthSpread;
        calibration.SetBodyParametersFromHeight(1800.0f);
        Calibration::s_overrideHeight = 0.0f;
        const BodyParameters& body = calibration.m_bodyParameters;
        EXPECT_FLOAT_EQ(c.height, body.height);
        EXPECT_FLOAT_EQ(c.shoulderWidth, body.shoulderWidth);
        EXPECT_EQ(c.usingWidth, calibration.m_usingShoulderWidth);
        EXPECT_EQ(c.widthFromHeight, calibration.m_shoulderComputedUsingHeight);
        EXPECT_FLOAT_EQ(0.26f * c.height, body.torsoHeight);
        EXPECT_FLOAT_EQ(0.25f * c.height, body.lowerLegLength);
    }
}

TEST(BodyParametersFromHeight, HeadHeightRatio) {
    struct Case {
        float height;
        float ratio;
    };
    // The ratio is 0.17 up to 1000 and 0.125 from 1800. At 1400, halfway between, it is (0.17 +
    // 0.125) / 2 = 0.1475, a straight-line blend.
    for (const Case c : {Case{900.0f, 0.17f}, Case{1000.0f, 0.17f}, Case{1400.0f, 0.1475f}, Case{1800.0f, 0.125f},
                         Case{2000.0f, 0.125f}}) {
        SCOPED_TRACE(c.height);
        Calibration calibration(QQVGA);
        calibration.SetBodyParametersFromHeight(c.height);
        EXPECT_NEAR(c.ratio * c.height, calibration.m_bodyParameters.headHeight, 1e-3f);
    }
}

}  // namespace
