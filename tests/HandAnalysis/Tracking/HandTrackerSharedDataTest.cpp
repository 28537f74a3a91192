// The shared scratch maps of the hand trackers and their one-frame history
// of the trackers' input.

#include <gtest/gtest.h>

#include <vector>

#include "DepthFixtureFrame.h"
#include "DepthPainting.h"
#include "HandAnalysis/DUZGestureRecognizerManager.h"
#include "HandAnalysis/DUZHandTrackerManager.h"
#include "HandAnalysis/DUZHandTrackerSharedData.h"
#include "HandAnalysis/DUZSharedDetectors.h"

namespace {

using hand_test_kit::FixtureFrame;

// Copies every pixel of a map, XRes times YRes values in row order, into a vector, so that two
// maps compare with one equality and the copy stays fixed when the map is later repainted.
std::vector<unsigned short> MapPixels(const xn::DepthMetaData& map) {
    return std::vector<unsigned short>(map.Data(), map.Data() + map.XRes() * map.YRes());
}

// The two managers of one hand tracker ask one detector and keep one set of
// heads; another tracker's managers have theirs, and each hand-tracker
// manager keeps its trackers' maps and history apart.
TEST(DUZHandTrackerSharedData, EachHandTrackerHasItsOwnDetectorsAndEachManagerItsOwnMaps) {
    // One DUZSharedDetectors is handed to both managers, so their detector and reporter pointers
    // must be its members; the default-constructed manager gets its own pair, and its reporter
    // points back at its own detector.
    DUZSharedDetectors detectors;
    DUZGestureRecognizerManager gestures(detectors);
    DUZHandTrackerManager hands(detectors);
    DUZHandTrackerManager alone;
    EXPECT_EQ(&detectors.m_handDetector, gestures.m_handDetector);
    EXPECT_EQ(&detectors.m_handDetector, hands.m_handDetector);
    EXPECT_EQ(&detectors.m_extremePointsReporter, gestures.m_extremePointsReporter);
    EXPECT_EQ(&detectors.m_extremePointsReporter, hands.m_extremePointsReporter);
    EXPECT_NE(hands.m_handDetector, alone.m_handDetector);
    EXPECT_NE(hands.m_extremePointsReporter, alone.m_extremePointsReporter);
    EXPECT_EQ(alone.m_handDetector, alone.m_extremePointsReporter->m_handDetector);
    EXPECT_NE(&hands.m_sharedData, &alone.m_sharedData);
}

TEST(DUZHandTrackerSharedData, TheHistoryIsADeepCopyOfTheLastFrame) {
    DUZHandTrackerSharedData shared;
    // A reference to the first history slot, taken before any update, so every check below reads
    // the same object across both updates.
    const DUZHandTrackerSharedData::TrackerInputData& history = shared.m_history[0];
    // Nothing kept before the first copy.
    EXPECT_EQ(NAResolution::NoMatch, history.m_resolution);
    EXPECT_EQ(SensorTime::InvalidTime(), history.m_container.m_time);
    EXPECT_EQ(0, shared.m_combinedProbabilityFactor);
    // Even when empty, the kept container points at the slot's own depth and shift maps; the
    // copies fill those maps, so the history never points into the frame's.
    EXPECT_EQ(&history.m_depth, history.m_container.m_depth);
    EXPECT_EQ(&history.m_shift, history.m_container.m_shift);

    FixtureFrame frame(320, 240);
    hand_test_kit::PaintPlane(frame.Depth(), 2500);
    hand_test_kit::PaintHand(frame.Depth(), frame.Converter(),
                             hand_test_kit::HandFixture{Vector3D<float>(0, 0, 1200), 45, 20, Vector3D<float>(0, 0.6f, 0.8f)});
    frame.UpdateShift();
    frame.SetFrame(17, SensorTime(17 * 33333));
    // 240 rows by 320 columns is the QVGA size; filling with i % 1001 puts 1000 at index 1000,
    // which the history must still hold after the source there becomes -5.
    shared.m_combinedProbability.SetSize(240, 320, false);
    for (int i = 0; i < shared.m_combinedProbability.Size(); ++i) shared.m_combinedProbability[i] = i % 1001;
    shared.m_combinedProbabilityFactor = 1000000;
    // Copies resolution, probability factor, combined map, container fields, and depth and shift
    // pixels from frame 17 into slot 0.
    shared.UpdateTrackerInputDataHistory(frame.Container());

    EXPECT_EQ(NAResolution::QVGA, history.m_resolution);
    EXPECT_EQ(1000000, history.m_combinedProbabilityFactor);
    ASSERT_EQ(240, history.m_combinedProbability.Rows());
    ASSERT_EQ(320, history.m_combinedProbability.Columns());
    EXPECT_EQ(1000, history.m_combinedProbability[1000]);
    EXPECT_EQ(17u, history.m_container.m_frameId);
    EXPECT_EQ(SensorTime(17 * 33333), history.m_container.m_time);
    EXPECT_EQ(frame.Container().m_converter, history.m_container.m_converter);
    EXPECT_EQ(frame.DepthToShift(), history.m_container.m_depthToShift);
    EXPECT_EQ(frame.ShiftToDepth(), history.m_container.m_shiftToDepth);
    EXPECT_EQ(NAResolution::QVGA, history.m_container.GetResolution());
    const std::vector<unsigned short> depth = MapPixels(frame.Depth());
    const std::vector<unsigned short> shift = MapPixels(frame.Shift());
    EXPECT_EQ(depth, MapPixels(history.m_depth));
    EXPECT_EQ(shift, MapPixels(history.m_shift));
    EXPECT_EQ(17u, history.m_depth.FrameID());

    // The frame changes after the copy: the history does not.
    hand_test_kit::PaintPlane(frame.Depth(), 700);
    frame.UpdateShift();
    // The frame is repainted at 700 mm and the source map is changed after the copy; the history's
    // pixels and probabilities must stay as copied.
    shared.m_combinedProbability[1000] = -5;
    EXPECT_EQ(depth, MapPixels(history.m_depth));
    EXPECT_EQ(shift, MapPixels(history.m_shift));
    EXPECT_EQ(1000, history.m_combinedProbability[1000]);

    // A combined map of no level's size.
    shared.m_combinedProbability.SetSize(10, 10, false);
    // 10 x 10 matches no resolution, so the history's resolution becomes NoMatch, yet the depth is
    // still copied: now the 700 mm plane everywhere.
    shared.UpdateTrackerInputDataHistory(frame.Container());
    EXPECT_EQ(NAResolution::NoMatch, history.m_resolution);
    EXPECT_EQ(std::vector<unsigned short>(320 * 240, 700), MapPixels(history.m_depth));
}

}  // namespace
