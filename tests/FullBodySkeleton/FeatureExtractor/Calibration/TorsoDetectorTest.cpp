#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "../BodyParts/Silhouette.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/ArrayAssign.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoDetector.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"

namespace {

using body_parts_test::Silhouette;

constexpr int kDepth = 1500;

bool IsEmpty(const Box2D<int>& box) { return box.min.x > box.max.x || box.min.y > box.max.y; }

// A silhouette at 160 x 120 (10.52 mm per pixel at 1.5 m) with a hand filter
// whose narrow-line map the test paints.
struct TorsoScene {
    TorsoScene() : filter(s.edges), detector(s.body, filter) {
        filter.narrowLinesMap.SetSize(s.level.Height(), s.level.Width(), false);
        ClearNarrowLines();
    }
    void ClearNarrowLines() {
        for (int y = 0; y < s.level.Height(); ++y) {
            for (int x = 0; x < s.level.Width(); ++x) {
                filter.narrowLinesMap(y, x) = false;
            }
        }
    }
    void NarrowLines(int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                filter.narrowLinesMap(y, x) = true;
            }
        }
    }

    Silhouette s;
    HandFilter filter;
    TorsoDetector detector;
};

// A torso 40 columns wide with an arm hanging on each side, six empty columns
// between arm and torso, and two legs: the scan takes the arms as torso
// pixels, and the box then closes in on the gaps.
TEST(TorsoDetectorTest, RunThinsTheBoxToTheGapsBesideHangingArms) {
    TorsoScene t;
    t.s.Rect(60, 30, 99, 80, kDepth);   // torso
    t.s.Rect(48, 32, 53, 75, kDepth);   // arms
    t.s.Rect(106, 32, 111, 75, kDepth);
    t.s.Rect(62, 81, 75, 115, kDepth);  // legs
    t.s.Rect(84, 81, 97, 115, kDepth);
    t.s.Finish();

    t.detector.Run(t.s.Container(), t.s.user, true);

    // At 10.52 mm per pixel runs of 5 empty columns count, within 17 columns
    // of either side: each side moves to the innermost empty column.
    EXPECT_EQ(t.detector.detectedTorsoBox.min.x, 59);
    EXPECT_EQ(t.detector.detectedTorsoBox.max.x, 100);
    EXPECT_EQ(t.detector.detectedTorsoBox.min.y, 30);
    EXPECT_TRUE(t.detector.detectedTorsoMask(40, 50));
    EXPECT_TRUE(t.detector.detectedTorsoMask(40, 108));
    EXPECT_EQ(t.detector.columnHistogram[50], 44);
    EXPECT_EQ(t.detector.columnHistogram[55], 0);
    EXPECT_GE(t.detector.torsoAxesFrame.m_orientation(2, 2), 0.0f);
    // The first axis runs along the body.
    EXPECT_GT(std::abs(t.detector.torsoAxesFrame.m_orientation(1, 0)), 0.99f);
    EXPECT_EQ(t.detector.torsoCenter, t.detector.torsoAxesFrame.m_origin);

    Array<TorsoCandidate> candidates;
    t.detector.GetTorsoCandidates(candidates);
    ASSERT_EQ(candidates.Size(), 1);
    EXPECT_EQ(candidates[0].source, CANDIDATE_SOURCE_TORSO_DETECTOR);
    EXPECT_EQ(candidates[0].score, 1.0f);
    EXPECT_EQ(candidates[0].frame.m_origin, t.detector.torsoAxesFrame.m_origin);
    EXPECT_EQ(candidates[0].frame.m_orientation, t.detector.torsoAxesFrame.m_orientation);
}

// The thinning scans the margins while the rest is at least the narrowest
// torso (2 * trunc(150 / a) columns, a the pixel size at the centre's depth),
// and needs a run of gap empty columns (trunc(60 / a), 3 when that is 2 or
// less, at most 5). Every histogram column here is empty.
TEST(TorsoDetectorTest, ThinningNeedsAWideEnoughBox) {
    struct Case {
        int depth;  // a = 10.52 mm at 1500 (gap 5, narrowest 28), 21.04 mm at 3000 (gap 3, narrowest 14)
        int width;  // x1 - x0
        int moved;  // columns each side moves in
    };
    const Case cases[] = {
        {1500, 27, 0}, {1500, 35, 0}, {1500, 36, 4}, {1500, 40, 6},
        {3000, 13, 0}, {3000, 17, 0}, {3000, 18, 2}, {3000, 30, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + ", width " + std::to_string(c.width));
        TorsoScene t;
        vela_body_model::AssignFilled(t.detector.columnHistogram, 160, 0);
        t.detector.detectedTorsoBox = Box2D<int>(20, 10, 20 + c.width, 50);
        t.detector.MakeTorsoMaskThinner(Vector3D<float>(0.0f, 0.0f, static_cast<float>(c.depth)), t.s.converter);
        EXPECT_EQ(t.detector.detectedTorsoBox.min.x, 20 + c.moved);
        EXPECT_EQ(t.detector.detectedTorsoBox.max.x, 20 + c.width - c.moved);
        EXPECT_EQ(t.detector.detectedTorsoBox.min.y, 10);
        EXPECT_EQ(t.detector.detectedTorsoBox.max.y, 50);
    }
}

// With torso height 300 mm the scan ends 57 counted rows after the torso's
// first row (trunc(600 / 10.52)) once 180 pixels are seen; rows without
// torso pixels count only after the first 19 counted rows.
TEST(TorsoDetectorTest, RowCounterSkipsEmptyRowsAboveTheTorsoButNotInsideIt) {
    struct Case {
        const char* name;
        int gapFrom;  // first row of a band of narrow lines across the torso; 0 for none
        int gapRows;
        int lastRow;  // the box's last row
    };
    const Case cases[] = {
        // A raised arm, marked as narrow, above the torso: its 20 rows do not count.
        {"no gap inside", 0, 0, 81},
        // 20 rows counted, then 10 empty ones count as well.
        {"gap after 20 rows", 45, 10, 81},
        // 10 rows counted: the empty ones do not count.
        {"gap after 10 rows", 35, 10, 91},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TorsoScene t;
        t.s.body.torsoHeight = 300.0f;
        t.s.body.upperLegLength = 500.0f;
        t.s.body.lowerLegLength = 500.0f;
        t.s.Rect(70, 5, 73, 24, kDepth);
        t.NarrowLines(70, 5, 73, 24);
        t.s.Rect(60, 25, 99, 110, kDepth);
        if (c.gapRows > 0) {
            t.NarrowLines(60, c.gapFrom, 99, c.gapFrom + c.gapRows - 1);
        }
        t.s.Finish();
        t.detector.Run(t.s.Container(), t.s.user, false);
        EXPECT_EQ(t.detector.detectedTorsoBox.min.y, 25);
        EXPECT_EQ(t.detector.detectedTorsoBox.max.y, c.lastRow);
        EXPECT_EQ(t.detector.detectedTorsoBox.min.x, 60);
        EXPECT_EQ(t.detector.detectedTorsoBox.max.x, 99);
    }
}

// A user without depth at the centre of mass has no pixel size: no torso, even
// right after a frame that found one.
TEST(TorsoDetectorTest, CentreOfMassWithoutDepthGivesNoTorso) {
    for (float depth : {0.0f, -1.0f}) {
        SCOPED_TRACE(depth);
        TorsoScene t;
        t.s.Rect(60, 30, 99, 100, kDepth);
        t.s.Finish();
        t.detector.Run(t.s.Container(), t.s.user, true);
        ASSERT_FALSE(IsEmpty(t.detector.detectedTorsoBox));

        t.s.user.com.z = depth;
        t.detector.Run(t.s.Container(), t.s.user, true);
        EXPECT_TRUE(IsEmpty(t.detector.detectedTorsoBox));
        EXPECT_EQ(t.detector.torsoCenter.z, 0.0f);
        EXPECT_EQ(t.detector.torsoAxesFrame.m_origin, Vector3D<float>());
        Array<TorsoCandidate> candidates;
        t.detector.GetTorsoCandidates(candidates);
        EXPECT_EQ(candidates.Size(), 0);
    }
}

TEST(TorsoDetectorTest, EmptyUserBoxStopsRunAfterResettingTheFrame) {
    TorsoScene t;
    t.s.Rect(60, 30, 99, 100, kDepth);
    t.s.Finish();
    t.detector.Run(t.s.Container(), t.s.user, true);
    const Vector3D<float> center = t.detector.torsoCenter;

    t.s.UserBox() = Box2D<int>();
    t.detector.Run(t.s.Container(), t.s.user, true);
    EXPECT_TRUE(IsEmpty(t.detector.detectedTorsoBox));
    EXPECT_EQ(t.detector.torsoCenter, center);
    EXPECT_EQ(t.detector.torsoAxesFrame.m_origin, Vector3D<float>());
    EXPECT_EQ(t.detector.columnHistogram.Size(), 160);
    EXPECT_EQ(t.detector.columnHistogram[70], 0);
}

// An upright pose at 1.5 m: shoulders 400 mm apart, hips 200 mm, arms hanging
// straight down from x = -250 and 250, legs straight down from the hips.
PoseWithOrientations UprightPose() {
    PoseWithOrientations p;
    Pose& pose = p.pose;
    pose.torsoValid = true;
    pose.armValid[L] = pose.armValid[R] = true;
    pose.legValid[L] = pose.legValid[R] = true;
    pose.torso.m_origin = Vector3D<float>(0.0f, 150.0f, kDepth);
    for (Side side : {L, R}) {
        const float sign = side == L ? -1.0f : 1.0f;
        pose.shoulder[side] = Vector3D<float>(sign * 200.0f, 400.0f, kDepth);
        pose.elbow[side] = Vector3D<float>(sign * 250.0f, 100.0f, kDepth);
        pose.hand[side] = Vector3D<float>(sign * 250.0f, -150.0f, kDepth);
        pose.hip[side] = Vector3D<float>(sign * 100.0f, -100.0f, kDepth);
        pose.knee[side] = Vector3D<float>(sign * 100.0f, -550.0f, kDepth);
        pose.foot[side] = Vector3D<float>(sign * 100.0f, -1000.0f, kDepth);
    }
    return p;
}

// Radii give squared limits of 75² (upper arm), 52² (lower arm), 120² (upper
// leg) and 78² (lower leg), four times those on narrow lines.
TEST(TorsoDetectorTest, PointsOnLimbs) {
    BodyParameters body;
    body.upperArmRadius = 50.0f;
    body.lowerArmRadius = 40.0f;
    body.upperLegRadius = 80.0f;
    body.lowerLegRadius = 60.0f;
    const PoseWithOrientations pose = UprightPose();
    struct Case {
        const char* name;
        float x, y;
        bool narrow, above, onLimb;
    };
    const Case cases[] = {
        {"on the upper arm within 100 mm of the shoulder", -210, 340, false, false, false},
        {"within 100 mm of the shoulder, flagged above", -200, 350, false, true, false},
        {"within 100 mm of the shoulder on a narrow line, above", -200, 350, true, true, true},
        {"head region, above", 0, 600, false, true, false},
        {"head region on a narrow line, above", 0, 600, true, true, true},
        {"beyond the left shoulder, above", -350, 500, false, true, true},
        {"beyond the right shoulder, above", 350, 500, false, true, true},
        {"beside the shoulder, not above", -350, 500, false, false, false},
        {"70 mm from the forearm", -180, 0, false, false, false},
        {"70 mm from the forearm on a narrow line", -180, 0, true, false, true},
        {"within 100 mm of the hip on the thigh", -100, -150, false, false, false},
        {"on the thigh", -100, -300, false, false, true},
        {"110 mm above the hip", -100, 10, false, false, false},
        {"110 mm above the hip on a narrow line", -100, 10, true, false, true},
        {"150 mm beyond the hand", -250, -300, false, false, true},
        {"270 mm beyond the hand", -250, -420, false, false, false},
        {"below the right knee", 100, -700, false, false, true},
        {"torso middle", 0, 150, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TorsoDetector::IsPointOnLimbs(pose, body, Vector3D<float>(c.x, c.y, kDepth), c.narrow, c.above),
                  c.onLimb);
    }
}

// The previous pose's torso: the pixels in its box and depth range that lie
// on no limb, on a silhouette painted around the upright pose.
TEST(TorsoDetectorTest, MaskFromThePreviousPose) {
    TorsoScene t;
    t.s.body.upperArmRadius = 50.0f;
    t.s.body.lowerArmRadius = 40.0f;
    t.s.body.upperLegRadius = 80.0f;
    t.s.body.lowerLegRadius = 60.0f;
    t.s.body.neckHeight = 100.0f;
    const PoseWithOrientations pose = UprightPose();
    const auto pixel = [&](float x, float y) {
        const float f = t.s.converter.InvPixelSizeAt(kDepth);
        return Vector2D<int>(static_cast<int>(t.s.converter.m_fCenterX + x * f + 0.5f),
                             static_cast<int>(t.s.converter.m_fCenterY - y * f + 0.5f));
    };
    const Vector2D<int> topLeft = pixel(-200, 400);
    const Vector2D<int> bottomRight = pixel(200, -100);
    t.s.Rect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y, kDepth);
    const Vector2D<int> arm = pixel(-250, -100);
    t.s.Rect(arm.x - 1, arm.y - 3, arm.x + 1, arm.y + 3, kDepth);
    // A column of the torso 400 mm nearer and one 401 mm nearer.
    const Vector2D<int> mid = pixel(0, 150);
    t.s.Rect(mid.x, mid.y, mid.x, mid.y + 2, kDepth - 400);
    t.s.Rect(mid.x + 1, mid.y, mid.x + 1, mid.y + 2, kDepth - 401);
    // A narrow line above the shoulders (the neck) and one inside the torso.
    // Rows 15 to 17, more than half the neck height above the shoulders.
    const Vector2D<int> neck = pixel(0, 470);
    t.s.Rect(neck.x, neck.y, neck.x, neck.y + 2, kDepth);
    t.NarrowLines(neck.x, neck.y, neck.x, neck.y + 2);
    t.NarrowLines(mid.x - 3, mid.y, mid.x - 3, mid.y);
    t.s.Finish();

    t.detector.FindTorsoMaskFromPrevPose(pose, t.s.Container(), t.s.user, t.s.body, true);

    const Array2D<bool>& mask = t.detector.detectedTorsoMask;
    EXPECT_TRUE(mask(mid.y + 1, mid.x));
    EXPECT_FALSE(mask(mid.y + 1, mid.x + 1));
    EXPECT_FALSE(mask(arm.y, arm.x));
    EXPECT_FALSE(mask(neck.y, neck.x));
    EXPECT_TRUE(mask(mid.y, mid.x - 3));
    EXPECT_TRUE(mask(topLeft.y, topLeft.x));
    // The far corner may fall on the thigh, just beyond 100 mm from the hip.
    EXPECT_EQ(t.detector.detectedTorsoBox.min, topLeft);
    EXPECT_LE(t.detector.detectedTorsoBox.max.x, bottomRight.x);
    EXPECT_GE(t.detector.detectedTorsoBox.max.x, bottomRight.x - 2);
    EXPECT_LE(t.detector.detectedTorsoBox.max.y, bottomRight.y);
    EXPECT_GE(t.detector.detectedTorsoBox.max.y, bottomRight.y - 2);
    EXPECT_NEAR(t.detector.torsoCenter.x, 0.0f, 30.0f);
    EXPECT_NEAR(t.detector.torsoCenter.y, 150.0f, 30.0f);
    EXPECT_GE(t.detector.torsoAxesFrame.m_orientation(2, 2), 0.0f);
    // No thinning and no histogram on this way.
    EXPECT_EQ(t.detector.columnHistogram.Size(), 0);
}

TEST(TorsoDetectorTest, PreviousPoseWithNothingToScanChangesNothing) {
    const PoseWithOrientations pose = UprightPose();
    for (bool userBoxEmpty : {true, false}) {
        SCOPED_TRACE(userBoxEmpty ? "empty user box" : "pose beside the user");
        TorsoScene t;
        t.s.Rect(60, 30, 99, 100, kDepth);
        t.s.Finish();
        t.detector.Run(t.s.Container(), t.s.user, true);
        const Frame3D<float> frame = t.detector.torsoAxesFrame;
        const Vector3D<float> center = t.detector.torsoCenter;
        const Box2D<int> box = t.detector.detectedTorsoBox;
        if (userBoxEmpty) {
            t.s.UserBox() = Box2D<int>();
        } else {
            t.s.UserBox() = Box2D<int>(0, 0, 5, 5);
        }
        t.detector.FindTorsoMaskFromPrevPose(pose, t.s.Container(), t.s.user, t.s.body, true);
        EXPECT_EQ(t.detector.torsoCenter, center);
        EXPECT_EQ(t.detector.torsoAxesFrame.m_origin, frame.m_origin);
        EXPECT_EQ(t.detector.torsoAxesFrame.m_orientation, frame.m_orientation);
        if (userBoxEmpty) {
            EXPECT_EQ(t.detector.detectedTorsoBox, box);
        } else {
            EXPECT_TRUE(IsEmpty(t.detector.detectedTorsoBox));
        }
    }
}

TEST(TorsoDetectorTest, BoundingBoxesOfTheTorsoJoints) {
    Silhouette s;
    const PoseWithOrientations pose = UprightPose();
    Box3D<float> box;
    TorsoDetector::TorsoBoundingBox(pose, box);
    EXPECT_EQ(box.min, Vector3D<float>(-250.0f, -120.0f, kDepth - 400.0f));
    EXPECT_EQ(box.max, Vector3D<float>(250.0f, 420.0f, kDepth + 400.0f));

    // 0.0951 pixels per mm at 1.5 m: 100 mm is 9 pixels.
    Box2D<int> pixels;
    TorsoDetector::TorsoProjBoundingBox(pose, s.Container(), pixels);
    const double f = s.converter.InvPixelSizeAt(kDepth);
    const int m = static_cast<int>(100.0 * f);
    EXPECT_EQ(m, 9);
    EXPECT_EQ(pixels.min.x, static_cast<int>(80.0 - 200.0 * f + 0.5) - m);
    EXPECT_EQ(pixels.max.x, static_cast<int>(80.0 + 200.0 * f + 0.5) + m);
    EXPECT_EQ(pixels.min.y, static_cast<int>(60.0 - 400.0 * f + 0.5) - m);
    EXPECT_EQ(pixels.max.y, static_cast<int>(60.0 + 100.0 * f + 0.5) + m);
}

// Joints predicted behind the camera or beyond any depth a frame holds read
// the nearest entry; the test's converter, without a stream maximum, has
// 2-entry tables, so depths in the range still get their own pixel size.
TEST(TorsoDetectorTest, ProjectedBoxClampsJointDepths) {
    Silhouette s;
    ASSERT_EQ(s.converter.m_nDepthTableSize, 2);
    struct Case {
        float depth;
        float clampedTo;
    };
    const Case cases[] = {{-50.0f, 0.0f}, {-1e9f, 0.0f}, {70000.0f, 65535.0f}, {1e12f, 65535.0f},
                          {std::nanf(""), 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        PoseWithOrientations pose = UprightPose();
        PoseWithOrientations clamped = UprightPose();
        for (Side side : {L, R}) {
            pose.pose.shoulder[side].z = pose.pose.hip[side].z = c.depth;
            clamped.pose.shoulder[side].z = clamped.pose.hip[side].z = c.clampedTo;
        }
        pose.pose.torso.m_origin.z = c.depth;
        clamped.pose.torso.m_origin.z = c.clampedTo;
        Box2D<int> box;
        Box2D<int> expected;
        TorsoDetector::TorsoProjBoundingBox(pose, s.Container(), box);
        TorsoDetector::TorsoProjBoundingBox(clamped, s.Container(), expected);
        EXPECT_EQ(box, expected);
    }
}

TEST(TorsoDetectorTest, HintTurnsTheFrameAboutItsFirstAxis) {
    struct Case {
        float thirdZ;  // the third axis' z before the hint (0, 0, -1)
        bool turned;
    };
    for (const Case& c : {Case{1.0f, false}, Case{-1.0f, true}}) {
        SCOPED_TRACE(c.thirdZ);
        TorsoScene t;
        Matrix3X3<float> rotation = Matrix3X3<float>::Identity();
        rotation(1, 1) = c.thirdZ;
        rotation(2, 2) = c.thirdZ;
        t.detector.torsoAxesFrame = Frame3D<float>(Vector3D<float>(1, 2, 3), rotation);
        t.detector.AdjustTorsoOrientationUsingHint(Vector3D<float>(0, 0, -1));
        EXPECT_EQ(t.detector.torsoAxesFrame.m_orientation.GetColumn(0), Vector3D<float>(1, 0, 0));
        EXPECT_EQ(t.detector.torsoAxesFrame.m_orientation.GetColumn(2).z, c.turned ? -c.thirdZ : c.thirdZ);
        EXPECT_EQ(t.detector.torsoAxesFrame.m_orientation.GetColumn(1).y, c.turned ? -c.thirdZ : c.thirdZ);
    }
}

TEST(TorsoDetectorTest, CandidateOnlyForAFrameAwayFromTheOrigin) {
    struct Case {
        Vector3D<float> origin;
        int candidates;
    };
    const Case cases[] = {{Vector3D<float>(0, 0, 0), 0}, {Vector3D<float>(-0.0f, 0, 0), 0},
                          {Vector3D<float>(0, 0, 1e-3f), 1}, {Vector3D<float>(5, -3, 2000), 1}};
    for (const Case& c : cases) {
        TorsoScene t;
        t.detector.torsoAxesFrame = Frame3D<float>(c.origin, Matrix3X3<float>::Identity());
        Array<TorsoCandidate> candidates;
        candidates.Push(TorsoCandidate());
        t.detector.GetTorsoCandidates(candidates);
        ASSERT_EQ(candidates.Size(), 1 + c.candidates);
        if (c.candidates == 1) {
            EXPECT_EQ(candidates[1].source, CANDIDATE_SOURCE_TORSO_DETECTOR);
            EXPECT_EQ(candidates[1].score, 1.0f);
            EXPECT_EQ(candidates[1].frame.m_origin, c.origin);
        }
    }
}

}  // namespace
