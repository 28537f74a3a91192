// The per-hand tracker on fixture frames at 160x120: its combined map (box
// filter, partition, head boxes, the lost tracker's strong regions, the
// area check), the backwards tracking's decision and when it runs, the
// start checks, the touching test, and the ghost tracker.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "DepthFixtureFrame.h"
#include "DepthPainting.h"
#include "HandAnalysis/DUZHandFilter.h"
#include "HandAnalysis/DUZHandImageHelpers.h"
#include "HandAnalysis/DUZHandPartition.h"
#include "HandAnalysis/DUZHandTracker.h"
#include "HandAnalysis/DUZHandTrackerBackgroundModel.h"
#include "HandAnalysis/DUZSatelliteTracker.h"
#include "NACommon/NAMotionPredictor.h"
#include "XnAdapter/XnImageMetaData.h"

namespace {

using hand_test_kit::FixtureFrame;
using State = DUZHandTrackerBase::State;

// Maximum depth in mm given to the filter and to each tracker; the frame id and time match Paint's
// default, at 33333 us a frame.
constexpr unsigned short kTrackerMaxDepth = 4500;
constexpr int kTrackerFrameId = 7;
const SensorTime kTrackerFrameTime(7 * 33333);

// A hand 1.5 m from the sensor before a wall at 2.5 m, its forearm hanging
// below it, on a 160x120 frame; one tracker and a ghost on the manager's
// evidence objects.
class HandTrackerFixture : public ::testing::Test {
protected:
    // The background model, filter and partition are initialized on the 160x120 depth map, and the
    // trackers built by Make take their addresses; the foreground map of 1000 everywhere is what
    // ProductAt multiplies by.
    HandTrackerFixture() : m_frame(160, 120) {
        m_background.Initialize(m_frame.Depth(), "", 0);
        m_filter.Initialize("", kTrackerMaxDepth, 0);
        m_partition.Initialize(m_frame.Depth(), "", 0);
        m_tracker = Make<DUZHandTracker>(false);
        m_ghost = Make<DUZSatelliteTracker>();
        Paint(true);
        m_foreground.SetSize(120, 160, false);
        std::fill(m_foreground.Data(), m_foreground.Data() + 120 * 160, short{1000});
    }

    // Builds any tracker type on the fixture's shared objects; Flag carries extra constructor
    // arguments placed between the shared data and the maximum depth, such as DUZHandTracker's
    // bool. Initialize must return 1, and the tracker's id is set to 1.
    template <typename T, typename... Flag>
    std::unique_ptr<T> Make(Flag... flag) {
        std::unique_ptr<T> tracker(
            new T(&m_partition, &m_background, &m_filter, &m_shared, flag..., kTrackerMaxDepth, m_frame.MaxShift()));
        EXPECT_EQ(1, tracker->Initialize(m_frame.Node(), m_frame.Depth(), "", 0));
        tracker->m_id = 1;
        return tracker;
    }

    // Repaints the wall at 2500 mm and, if asked, the hand at kTrackedHand with its forearm along
    // (0, 0.8, -0.6); then it recomputes the shift and stamps frame id and frameId * 33333 us.
    // Tests pass a new id before a second Prepare, because a second preparation in the same frame
    // does nothing.
    void Paint(bool hand, uint32_t frameId = kTrackerFrameId) {
        hand_test_kit::PaintPlane(m_frame.Depth(), 2500);
        if (hand) {
            hand_test_kit::HandFixture fixture;
            fixture.center = kTrackedHand;
            fixture.forearm = Vector3D<float>(0.0f, 0.8f, -0.6f);
            hand_test_kit::PaintHand(m_frame.Depth(), m_frame.Converter(), fixture);
        }
        m_frame.UpdateShift();
        m_frame.SetFrame(frameId, SensorTime(static_cast<int64_t>(frameId) * 33333));
    }

    // Started on the hand, its windows set for the frame; no backwards
    // tracking unless a test asks for it.
    void Start(DUZHandTracker& tracker) {
        // Starts at kTrackedHand with an 80 x 100 hand size. Zeroing m_multipleTracking turns
        // backwards tracking off. ComputePredictionAndBounds sets the probability and depth
        // windows that Prepare and ForWindow read.
        ASSERT_EQ(1, tracker.StartTracking(m_frame.Container(), kTrackedHand, Vector2D<float>(80, 100)));
        tracker.m_multipleTracking = 0;
        tracker.ComputePredictionAndBounds(m_frame.Container());
    }

    // The preparation with certain foreground everywhere.
    void Prepare(DUZHandTracker& tracker) {
        // Clears the flags, copies the foreground with an empty box, then builds the combined map
        // in the shared data.
        tracker.ClearFlags();
        tracker.CopyForegroundProbability(m_foreground, Box2D<int>());
        tracker.PrepareForSteps(m_frame.Container());
    }

    // The combined map lives in the shared data, so every tracker on m_shared writes the same map;
    // CombinedAt indexes it in row-major order as column c, row r.
    const Array2D<int>& Combined() const { return m_tracker->m_sharedData->m_combinedProbability; }
    int CombinedAt(int c, int r) const { return Combined().Data()[r * Combined().Columns() + c]; }
    // Hand filter times foreground at a pixel.
    int ProductAt(int c, int r) const {
        const Array2D<unsigned short>& filter = m_tracker->m_sharedData->m_filterProbability;
        // Filter probability times 1000, the fixture's foreground value: the combined value a
        // pixel gets with box size 1 and nothing removed.
        return filter.Data()[r * filter.Columns() + c] * 1000;
    }
    int DepthAt(int c, int r) const { return m_frame.Depth()(c, r); }

    template <typename F>
    void ForWindow(F f) const {
        // Visits every pixel of the probability window, both bounds inclusive, row by row.
        const Box2D<int>& w = m_tracker->m_probabilityBounds;
        for (int r = w.min.y; r <= w.max.y; ++r) {
            for (int c = w.min.x; c <= w.max.x; ++c) {
                f(c, r);
            }
        }
    }

    const Vector3D<float> kTrackedHand = Vector3D<float>(0, 0, 1500);
    FixtureFrame m_frame;
    DUZHandTrackerBackgroundModel m_background;
    DUZHandFilter m_filter;
    DUZHandPartition m_partition;
    DUZHandTrackerSharedData m_shared;
    std::unique_ptr<DUZHandTracker> m_tracker;
    std::unique_ptr<DUZSatelliteTracker> m_ghost;
    Array2D<short> m_foreground;
    xn::ImageMetaData m_image;
};

TEST_F(HandTrackerFixture, TheCombinedMapIsTheProductBoxFilteredInsideTheWindow) {
    DUZHandTracker& tracker = *m_tracker;
    Start(tracker);
    tracker.m_boxFilterSize = 1;
    Prepare(tracker);
    // With box size 1, the factor 1000000 is the largest value a pixel can reach; with size 5
    // below, it becomes 25 times that, one full 5 x 5 box of such pixels.
    EXPECT_EQ(1000000, tracker.GetCombinedProbabilityFactor());
    int handPixels = 0;
    ForWindow([&](int c, int r) {
        EXPECT_EQ(ProductAt(c, r), CombinedAt(c, r)) << c << "," << r;
        handPixels += CombinedAt(c, r) > 0 ? 1 : 0;
    });
    ASSERT_GT(handPixels, 10);

    // A new frame id, so that the second Prepare runs instead of being skipped.
    Paint(true, kTrackerFrameId + 1);
    tracker.m_boxFilterSize = 5;
    Prepare(tracker);
    EXPECT_EQ(25000000, tracker.GetCombinedProbabilityFactor());
    const Box2D<int>& w = tracker.m_probabilityBounds;
    ForWindow([&](int c, int r) {
        int sum = 0;
        // The expected sum is clipped to the window: a pixel on the window's edge sums only its
        // neighbours inside, e.g. 3 x 3 at a corner instead of 5 x 5.
        for (int y = std::max(w.min.y, r - 2); y <= std::min(w.max.y, r + 2); ++y) {
            for (int x = std::max(w.min.x, c - 2); x <= std::min(w.max.x, c + 2); ++x) {
                sum += ProductAt(x, y);
            }
        }
        EXPECT_EQ(sum, CombinedAt(c, r)) << c << "," << r;
    });
}

TEST(HandTrackerBoxSums, StayExactWhenTheRunningSumsWrap) {
    // 100 x 100 pixels of 1,000,000 sum to 10^10, far beyond 32 bits.
    Array2D<int> source;
    Array2D<int> scratch;
    Array2D<int> target;
    for (Array2D<int>* map : {&source, &scratch, &target}) {
        map->SetSize(100, 100, false);
        std::fill(map->Data(), map->Data() + 10000, 0);
    }
    std::fill(source.Data(), source.Data() + 10000, 1000000);
    const Box2D<int> window(0, 0, 99, 99);
    // Size 5 spans offsets -2..+2, and target takes (row, column). The centre sums 25 pixels,
    // giving 25000000. (0, 0) sees rows and columns 0..2, giving 9000000. Row 0 sees 3 rows by 5
    // columns, giving 15000000. Row 98 sees rows 96..99 by 5 columns, giving 20000000.
    DUZHandTracker::BoxSums(source, scratch, target, window, 5);
    EXPECT_EQ(25000000, target(50, 50));
    EXPECT_EQ(25000000, target(97, 97));
    EXPECT_EQ(9000000, target(0, 0));
    EXPECT_EQ(9000000, target(99, 99));
    EXPECT_EQ(15000000, target(0, 50));
    EXPECT_EQ(20000000, target(98, 50));
    // An even size takes one more pixel after than before.
    DUZHandTracker::BoxSums(source, scratch, target, window, 4);
    // Size 4 spans offsets -1..+2: 16 pixels at the centre; 3 x 3 at (0, 0); only rows and columns
    // 98..99 at (99, 99), giving 4000000.
    EXPECT_EQ(16000000, target(50, 50));
    EXPECT_EQ(9000000, target(0, 0));
    EXPECT_EQ(4000000, target(99, 99));
}

TEST_F(HandTrackerFixture, ThePartitionRemovesOtherHandsAndNobodyInsideItsBoxOnly) {
    DUZHandTracker& tracker = *m_tracker;
    Start(tracker);
    tracker.m_boxFilterSize = 1;
    const Box2D<int>& w = tracker.m_probabilityBounds;
    // The partition box covers the window's left half; inside it the
    // owners cycle through no group (-1), nobody (0), this hand (1) and
    // another hand (2); outside it every pixel is another hand's.
    m_partition.m_valid = 1;
    m_partition.m_partitionBox = Box2D<int>(w.min.x, w.min.y, (w.min.x + w.max.x) / 2, w.max.y);
    Array2D<int>& owners = m_partition.m_partitionMap;
    for (int r = 0; r < owners.Rows(); ++r) {
        for (int c = 0; c < owners.Columns(); ++c) {
            // c % 4 - 1 cycles -1, 0, 1, 2 along each row inside the box; outside it every owner
            // is 2, yet those pixels must be kept, since only the box is applied.
            owners(r, c) = duz_image::Contains(m_partition.m_partitionBox, c, r) ? c % 4 - 1 : 2;
        }
    }
    Prepare(tracker);
    int removed = 0;
    ForWindow([&](int c, int r) {
        const int owner = owners(r, c);
        // Only nobody (0) and another hand (2) inside the box are removed; no group (-1) and this
        // hand (1) keep their product.
        const bool excluded = duz_image::Contains(m_partition.m_partitionBox, c, r) && (owner == 0 || owner == 2);
        EXPECT_EQ(excluded ? 0 : ProductAt(c, r), CombinedAt(c, r)) << c << "," << r;
        removed += excluded && ProductAt(c, r) > 0 ? 1 : 0;
    });
    EXPECT_GT(removed, 0);

    // The filtered map is cut again: smoothing spreads nothing into them.
    Paint(true, kTrackerFrameId + 1);
    tracker.m_boxFilterSize = 5;
    Prepare(tracker);
    // With a 5 x 5 box the removed pixels must still read 0, so the cut is applied after smoothing
    // too.
    ForWindow([&](int c, int r) {
        const int owner = owners(r, c);
        if (duz_image::Contains(m_partition.m_partitionBox, c, r) && (owner == 0 || owner == 2)) {
            EXPECT_EQ(0, CombinedAt(c, r)) << c << "," << r;
        }
    });
}

TEST_F(HandTrackerFixture, AHeadBoxRemovesOnlyWhatLiesAtOrBehindItsNearFace) {
    DUZHandTracker& tracker = *m_tracker;
    Start(tracker);
    tracker.m_boxFilterSize = 1;
    const Box1D<int> depths = tracker.m_depthBounds;
    // The hand must reach nearer than 1480 mm, so some of it lies in front of the 1495 mm face and
    // must survive.
    ASSERT_LT(depths.min, 1480);
    const Vector3D<float> wide(-1000, -1000, 0);
    // Wholly behind the window: nothing removed.
    const Box3D<float> behind(Vector3D<float>(-1000, -1000, depths.max + 1.0f),
                              Vector3D<float>(1000, 1000, depths.max + 300.0f));
    // One box behind the window's farthest depth: the map must equal the plain product.
    tracker.SetFilteredLocations(&behind, 1);
    Prepare(tracker);
    ForWindow([&](int c, int r) { EXPECT_EQ(ProductAt(c, r), CombinedAt(c, r)) << c << "," << r; });

    // Its near face at 1495 mm, inside the window's depths: the hand's
    // bulge in front of it stays.
    const float nearFace = 1495.0f;
    const Box3D<float> overlapping(Vector3D<float>(-1000, -1000, nearFace), Vector3D<float>(1000, 1000, 3000));
    tracker.SetFilteredLocations(&overlapping, 1);
    Paint(true, kTrackerFrameId + 1);
    Prepare(tracker);
    const Box2D<int>& w = tracker.m_probabilityBounds;
    int removed = 0;
    int kept = 0;
    ForWindow([&](int c, int r) {
        if (DepthAt(c, r) < nearFace) {
            EXPECT_EQ(ProductAt(c, r), CombinedAt(c, r)) << c << "," << r;
            kept += ProductAt(c, r) > 0 ? 1 : 0;
        } else if (c > w.min.x && c < w.max.x && r > w.min.y && r < w.max.y) {
            EXPECT_EQ(0, CombinedAt(c, r)) << c << "," << r;
            removed += ProductAt(c, r) > 0 ? 1 : 0;
        }
    });
    EXPECT_GT(kept, 0);
    EXPECT_GT(removed, 0);
}

TEST_F(HandTrackerFixture, ALostTrackerKeepsOnlyStrongPixelsInLargeRegions) {
    DUZHandTracker& tracker = *m_tracker;
    Start(tracker);
    tracker.m_state = DUZHandTrackerBase::eLost;
    // Without the area limit: exactly the pixels of at least 0.49 of the
    // factor.
    tracker.m_minRegionArea = 0.0f;
    Prepare(tracker);
    // For a lost tracker every pixel is either 0 or at least 0.49 of the factor; count is the
    // number of strong pixels with no area limit.
    const int threshold = static_cast<int>(tracker.GetCombinedProbabilityFactor() * 0.49);
    std::vector<int> strong;
    ForWindow([&](int c, int r) {
        const int v = CombinedAt(c, r);
        EXPECT_TRUE(v == 0 || v >= threshold) << c << "," << r << ": " << v;
        strong.push_back(v);
    });
    const long count = std::count_if(strong.begin(), strong.end(), [](int v) { return v > 0; });
    ASSERT_GT(count, 5);

    // The default 2000 mm^2 keeps the hand; a limit above the hand's area
    // removes it.
    tracker.m_minRegionArea = 2000.0f;
    Paint(true, kTrackerFrameId + 1);
    Prepare(tracker);
    int kept = 0;
    ForWindow([&](int c, int r) { kept += CombinedAt(c, r) > 0 ? 1 : 0; });
    EXPECT_GT(kept, 0);
    // An area limit can only drop regions, so the kept pixels never exceed the unlimited count.
    EXPECT_LE(kept, count);
    // 1e7 mm^2 is larger than any region here, so every pixel is removed and the new state becomes
    // lost.
    tracker.m_minRegionArea = 1e7f;
    Paint(true, kTrackerFrameId + 2);
    Prepare(tracker);
    ForWindow([&](int c, int r) { EXPECT_EQ(0, CombinedAt(c, r)) << c << "," << r; });
    EXPECT_EQ(DUZHandTrackerBase::eLost, tracker.m_newState);
}

TEST_F(HandTrackerFixture, TooLittleProbabilityLosesTheHandUnlessTheCheckIsOff) {
    DUZHandTracker& tracker = *m_tracker;
    Start(tracker);
    Paint(false, kTrackerFrameId + 1);
    Prepare(tracker);
    // On the bare wall the probability area falls under the default limit, so the tracker is lost.
    EXPECT_EQ(DUZHandTrackerBase::eLost, tracker.m_newState);

    // The state is set back by hand, so that the next case shows whether the zero limit turned the
    // check off.
    tracker.m_newState = DUZHandTrackerBase::eTracking;
    tracker.m_minProbabilityArea = 0.0f;
    Paint(false, kTrackerFrameId + 2);
    Prepare(tracker);
    EXPECT_EQ(DUZHandTrackerBase::eTracking, tracker.m_newState);

    // With the hand the default limit passes.
    tracker.m_minProbabilityArea = 1000.0f;
    Paint(true, kTrackerFrameId + 3);
    Prepare(tracker);
    EXPECT_EQ(DUZHandTrackerBase::eTracking, tracker.m_newState);
}

TEST_F(HandTrackerFixture, ASecondPreparationInOneFrameDoesNothing) {
    DUZHandTracker& tracker = *m_tracker;
    Start(tracker);
    Prepare(tracker);
    Array2D<int>& combined = tracker.m_sharedData->m_combinedProbability;
    std::fill(combined.Data(), combined.Data() + combined.Rows() * combined.Columns(), 0);
    tracker.m_multipleTracking = 1;
    // The map is zeroed, backwards tracking is turned on and the history is updated with the same
    // frame; the second PrepareForSteps must leave the map zero, the state tracking and the search
    // scale at 1.
    tracker.m_sharedData->UpdateTrackerInputDataHistory(m_frame.Container());
    tracker.PrepareForSteps(m_frame.Container());
    ForWindow([&](int c, int r) { EXPECT_EQ(0, CombinedAt(c, r)); });
    EXPECT_EQ(DUZHandTrackerBase::eTracking, tracker.m_newState);
    EXPECT_EQ(1.0f, tracker.m_searchScale);
}

TEST(HandTrackerBackwardsDecision, ChoosesTheScaleByTheRoundTrips) {
    const float inf = std::numeric_limits<float>::infinity();
    // 0.8 x 0.8 in single precision.
    const float smallest = DUZHandTracker::BackwardsTrackingScales()[2];
    const struct {
        const char* name;
        // back is each scale's round-trip error in mm; move is the distance the hand moved at that
        // scale; inf marks a failed run.
        float back[3];
        float move[3];
        float scale;
        State state;
    } cases[] = {
        {"two exact round trips take the smaller scale", {3, 4, 60}, {10, 10, 10}, 0.8f, DUZHandTrackerBase::eTracking},
        {"three exact take the smallest", {1, 2, 3}, {10, 10, 10}, smallest, DUZHandTrackerBase::eTracking},
        {"one exact is the best within 50 mm", {20, 4, 70}, {10, 10, 10}, 0.8f, DUZHandTrackerBase::eTracking},
        {"the best within 50 mm", {20, 60, 70}, {10, 10, 10}, 1.0f, DUZHandTrackerBase::eTracking},
        {"ties take the first", {30, 30, 70}, {10, 10, 10}, 1.0f, DUZHandTrackerBase::eTracking},
        {"every run failed", {inf, inf, inf}, {inf, inf, inf}, 1.0f, DUZHandTrackerBase::eLost},
        {"best 80 mm after a short move", {90, 80, inf}, {300, 100, inf}, 0.8f, DUZHandTrackerBase::eTracking},
        {"best 80 mm after a long move", {90, 80, inf}, {10, 101, inf}, 0.8f, DUZHandTrackerBase::eLost},
    };
    // In the cases, two or three small errors pick the second or the smallest scale. Otherwise the
    // lowest error within 50 mm wins, ties going to the first. An 80 mm best passes only after a
    // move of at most 100 mm (101 loses). All failed: lost at scale 1.
    for (const auto& c : cases) {
        float scale = 0.0f;
        State state = DUZHandTrackerBase::eInactive;
        DUZHandTracker::ChooseBackwardsTrackingScale(c.back, c.move, scale, state);
        EXPECT_EQ(c.scale, scale) << c.name;
        EXPECT_EQ(c.state, state) << c.name;
    }
}

TEST_F(HandTrackerFixture, BackwardsTrackingNeedsARecentHistoryOfTheSameResolution) {
    DUZHandTracker& tracker = *m_tracker;
    const struct {
        const char* name;
        NAResolution resolution;
        int64_t age;  // us
        bool emptyMap;
        State state;
    } cases[] = {
        {"another resolution", NAResolution::QVGA, 33000, true, DUZHandTrackerBase::eTracking},
        {"older than 34 ms", NAResolution::QQVGA, 40000, true, DUZHandTrackerBase::eTracking},
        {"recent, nothing found on the previous map", NAResolution::QQVGA, 33000, true, DUZHandTrackerBase::eLost},
        {"recent, the round trip returns", NAResolution::QQVGA, 33000, false, DUZHandTrackerBase::eTracking},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Paint(true);
        Start(tracker);
        Prepare(tracker);
        tracker.m_prevPosition = tracker.m_position;
        DUZHandTrackerSharedData::TrackerInputData& history = tracker.m_sharedData->m_history[0];
        // The history is filled from this very frame, then its resolution and time are overwritten
        // to build each case; an empty map gives the round trip nothing to find.
        tracker.m_sharedData->UpdateTrackerInputDataHistory(m_frame.Container());
        history.m_resolution = c.resolution;
        history.m_container.m_time = SensorTime(m_frame.Container().m_time - c.age);
        if (c.emptyMap) {
            std::fill(history.m_combinedProbability.Data(),
                      history.m_combinedProbability.Data() + 120 * 160, 0);
        }
        tracker.RescaleUsingBackwardsTracking(m_frame.Container());
        EXPECT_EQ(c.state, tracker.m_state);
        EXPECT_EQ(c.state, tracker.m_newState);
        EXPECT_EQ(1.0f, tracker.m_meanShift->m_scale);
    }
}

TEST_F(HandTrackerFixture, StartPointsOffTheImageOrOutOfDepthAreRefusedUntouched) {
    DUZHandTracker& tracker = *m_tracker;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Refused: NaN or infinite coordinates, points off the image, and depths of 0.5 mm or less or
    // above 10000 mm. Each refusal must leave the state inactive and the position zero.
    const Vector3D<float> refused[] = {
        {nan, 0, 1500},  {0, inf, 1500}, {1e30f, 0, 1500}, {0, 0, nan},  {0, 0, 0},
        {0, 0, -5},      {0, 0, 0.5f},   {0, 0, 1e6f},     {0, 0, 10001}, {5000, 0, 1500},
        {0, -5000, 1500}, {0, 0, inf},
    };
    for (const Vector3D<float>& p : refused) {
        EXPECT_EQ(0, tracker.StartTracking(m_frame.Container(), p, Vector2D<float>(80, 100)))
            << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(DUZHandTrackerBase::eInactive, tracker.m_state);
        EXPECT_EQ(Vector3D<float>(0, 0, 0), tracker.m_position);
    }
    // 10000 mm is still accepted, so the depth limit is inclusive.
    EXPECT_EQ(1, tracker.StartTracking(m_frame.Container(), Vector3D<float>(0, 0, 10000), Vector2D<float>(80, 100)));
    EXPECT_EQ(1, tracker.StartTracking(m_frame.Container(), kTrackedHand, Vector2D<float>(80, 100)));
    EXPECT_EQ(DUZHandTrackerBase::eTracking, tracker.m_state);
    EXPECT_EQ(Vector2D<float>(80, 100), tracker.m_handSize);
    // Size (0, 0) measures the hand in its search window.
    EXPECT_EQ(1, tracker.StartTracking(m_frame.Container(), kTrackedHand, Vector2D<float>(0, 0)));
    // The measured size must equal CalculateHandSize over the search bounds the start just set.
    const Vector2D<float> measured = CalculateHandSize(m_frame.Container(), kTrackedHand, tracker.m_searchBounds);
    EXPECT_EQ(measured, tracker.m_handSize);
    EXPECT_GT(measured.x, 50.0f);
}

TEST_F(HandTrackerFixture, TouchingReportsTheSideOfTheFirstHandPixelInRowOrder) {
    DUZHandTracker& tracker = *m_tracker;
    Array2D<int>& combined = tracker.m_sharedData->m_combinedProbability;
    // Search bounds cover the whole image, so only the pixels' distance from the image edge
    // decides.
    tracker.m_searchBounds = Box2D<int>(0, 0, 159, 119);
    Box2D<int> image(0, 0, 159, 119);
    const struct {
        std::vector<Vector2D<int>> pixels;
        int touching;
        int side;
    } cases[] = {
        {{{2, 50}}, 1, 0},           {{{157, 50}}, 1, 1},
        {{{50, 2}}, 1, 2},           {{{50, 117}}, 1, 3},
        {{{1, 1}}, 1, 0},            {{{158, 118}}, 1, 1},
        {{{50, 50}}, 0, -1},         {{{50, 50}, {157, 60}}, 1, 1},
        {{{100, 1}, {1, 5}}, 1, 2},  {{}, 0, -1},
    };
    for (const auto& c : cases) {
        std::fill(combined.Data(), combined.Data() + combined.Rows() * combined.Columns(), 0);
        for (const Vector2D<int>& p : c.pixels) {
            combined(p.y, p.x) = 5;
        }
        int side = -1;
        EXPECT_EQ(c.touching, tracker.IsTouchingFoV(image, side));
        EXPECT_EQ(c.side, side);
    }
}

TEST_F(HandTrackerFixture, AGhostIsLinkedUnlessMoreThanFourTenthsOfManyChecksFailed) {
    DUZHandTracker& tracker = *m_tracker;
    const struct {
        std::vector<int> checks;  // 1 = failed
        int linked;
    } cases[] = {
        {{}, 1}, {{1, 1, 1}, 1}, {{1, 1, 0, 0}, 0}, {{1, 1, 0, 0, 0}, 1}, {{0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1}, 1},
    };
    for (const auto& c : cases) {
        // The history and the link are reset each case, so a refused link shows as nullptr.
        tracker.m_boundaryCheckHistory = DUZHandTracker::BoundaryCheckHistory();
        for (int check : c.checks) {
            tracker.m_boundaryCheckHistory.Push(check);
        }
        tracker.m_ghostTracker = nullptr;
        EXPECT_EQ(c.linked, tracker.SetGhostTracker(m_ghost.get()));
        EXPECT_EQ(c.linked != 0 ? m_ghost.get() : nullptr, tracker.m_ghostTracker);
    }
    // Passing nullptr always succeeds and removes the link.
    EXPECT_EQ(1, tracker.SetGhostTracker(nullptr));
    EXPECT_EQ(nullptr, tracker.m_ghostTracker);
}

TEST_F(HandTrackerFixture, AGhostStartsAtThePredictorsLastSampleWithItsAgeAsUncertainty) {
    NAMotionPredictor<float> lostHand;
    lostHand.m_position = Vector3D<float>(10, 20, 1490);
    for (int64_t age : {50000, 10000}) {
        lostHand.m_time = SensorTime(m_frame.Container().m_time - age);
        // The ghost takes the predictor's position as its own and the start point as its previous
        // one; its uncertainty on every axis is 50 for a 50 ms old sample and 33.333 for a 10 ms
        // old one.
        EXPECT_EQ(1, m_ghost->StartTracking(m_frame.Container(), kTrackedHand, lostHand, Vector2D<float>(80, 100)));
        EXPECT_EQ(lostHand.m_position, m_ghost->m_position);
        EXPECT_EQ(kTrackedHand, m_ghost->m_prevPosition);
        const float expected = age == 50000 ? 50.0f : 33.333336f;
        EXPECT_NEAR(expected, m_ghost->m_uncertainty.x, 1e-3f);
        EXPECT_NEAR(expected, m_ghost->m_uncertainty.y, 1e-3f);
        EXPECT_NEAR(expected, m_ghost->m_uncertainty.z, 1e-3f);
    }
}

TEST_F(HandTrackerFixture, AGhostWhoseStepsFailIsLost) {
    NAMotionPredictor<float> lostHand;
    lostHand.m_position = kTrackedHand;
    lostHand.m_time = m_frame.Container().m_time;
    // With no hand painted and the combined map zeroed, the ghost's update finds nothing and it
    // becomes lost.
    Paint(false, kTrackerFrameId + 1);
    ASSERT_EQ(1, m_ghost->StartTracking(m_frame.Container(), kTrackedHand, lostHand, Vector2D<float>(80, 100)));
    m_ghost->ClearFlags();
    m_ghost->ComputePredictionAndBounds(m_frame.Container());
    Array2D<int>& combined = m_ghost->m_sharedData->m_combinedProbability;
    std::fill(combined.Data(), combined.Data() + combined.Rows() * combined.Columns(), 0);
    m_ghost->Update(m_frame.Container(), m_image);
    EXPECT_EQ(DUZHandTrackerBase::eLost, m_ghost->m_state);
}

TEST_F(HandTrackerFixture, AGhostOnSomethingThatIsNoHandFailsValidationButKeepsItsState) {
    // On the bare wall: no head, and no hand boundary.
    Paint(false);
    NAMotionPredictor<float> lostHand;
    lostHand.m_position = Vector3D<float>(0, 0, 2500);
    lostHand.m_time = m_frame.Container().m_time;
    ASSERT_EQ(1, m_ghost->StartTracking(m_frame.Container(), lostHand.m_position, lostHand,
                                        Vector2D<float>(80, 100)));
    ASSERT_EQ(DUZHandTrackerBase::eTracking, m_ghost->m_newState);
    m_ghost->Validate(m_frame.Container());
    // Validate pushes no boundary check; IsValidated then runs the head detector, fails and pushes
    // one failed check (1), leaving the new state unchanged.
    EXPECT_EQ(0, m_ghost->m_boundaryCheckHistory.m_count);
    EXPECT_EQ(0, m_ghost->IsValidated(m_frame.Container()));
    EXPECT_EQ(DUZHandTrackerBase::eTracking, m_ghost->m_newState);
    EXPECT_EQ(1, m_ghost->m_boundaryCheckHistory.m_count);
    EXPECT_EQ(1, m_ghost->m_boundaryCheckHistory.m_values[m_ghost->m_boundaryCheckHistory.m_position]);
    EXPECT_EQ(1, m_ghost->m_headDetectorRan);

    // On the hand it passes.
    Paint(true, kTrackerFrameId + 1);
    ASSERT_EQ(1, m_ghost->StartTracking(m_frame.Container(), kTrackedHand, lostHand, Vector2D<float>(80, 100)));
    // The position is set onto the hand before validating, so the check looks at the painted hand.
    m_ghost->m_position = kTrackedHand;
    EXPECT_EQ(1, m_ghost->IsValidated(m_frame.Container()));
}

}  // namespace
