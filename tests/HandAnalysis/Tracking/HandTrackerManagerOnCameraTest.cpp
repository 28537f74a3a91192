// The hand-tracker manager on a rendered scene: its working level changes
// while a hand is tracked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HandAnalysis/DUZHandTrackerManager.h"
#include "HandCameraSession.h"
#include "HandScenes.h"
#include "TempDir.h"
#include "XnAdapter/XnImageMetaData.h"

namespace {

class HandMoves : public NAEventListener {
public:
    void ProcessEvent(const NAEvent& event) override {
        if (event.kind == NAEvent::HAND && event.hand.type == NAHandEvent::MOVED) {
            frames.push_back(event.frameId);
            positions.push_back(event.hand.position);
        }
    }
    std::vector<uint32_t> frames;
    std::vector<Vector3D<float>> positions;
};

// A person at 2.2 m with the right hand raised (about 1.8 m away) pushes it
// 350 mm toward the camera and back; the working level of a 320x240 stream
// is to drop to 160x120 for hands nearer than 1.6 m ("AdaptiveDownscale-
// ClosestQVGA"), so it goes down and up again with the push. The hand stays
// tracked in every frame, near its true place, through both changes; the
// trackers' maps follow the level. (At the shipped 2.5 m a hand just nearer
// is about 13 pixels at 160x120, and its probability area falls below the
// tracker's 1000 mm^2.)
TEST(HandTrackerManagerOnCamera, AHandIsFollowedAcrossAChangeOfTheWorkingLevel) {
    hand_test_kit::CameraSession session;
    const std::string scene = hand_scenes::Room(
        hand_scenes::Person(hand_scenes::kRaisedRightArm,
                            "  at 0 pos=0,2200\n  push 1.5..3.3 hand=right reach=350 blend=0.2\n", " walk=off"),
        "frames count=120 fps=30\n");
    ASSERT_TRUE(session.OpenScene(scene, 320, 240)) << session.Error();
    vela_test::TempDir dir;
    const std::string ini = dir.File("HandAlgorithms.ini");
    vela_test::WriteWholeFile(ini, "[HandTrackerManager]\nAdaptiveDownscaleClosestQVGA=1600\n");
    DUZHandTrackerManager manager;
    HandMoves moves;
    manager.AddEventListener(&moves);
    const xn::ImageMetaData image;
    constexpr int kStart = 30;
    std::vector<NAResolution> levels;
    std::vector<double> errors;
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(session.Next());
        if (i == 0) {
            ASSERT_EQ(1, manager.Initialize(&session.Hub(), session.Node(), session.Depth(), ini, -1, 0));
        }
        manager.Update(session.Node(), session.Depth(), image);
        if (i > kStart) {
            levels.push_back(manager.m_container.GetResolution());
            ASSERT_EQ(1u, manager.m_activeTrackers.size()) << "frame " << i;
            const DUZHandTracker& tracker = *manager.m_activeTrackers.front();
            EXPECT_EQ(manager.m_container.GetResolution(), tracker.m_resolution) << "frame " << i;
            EXPECT_EQ(NAResolutionWidth(tracker.m_resolution), tracker.m_sharedData->m_combinedProbability.Columns());
            const Vector3D<float> truth = hand_test_kit::ToVector(session.Hand(0, vela::scene::kRight).centroid);
            if (!moves.positions.empty() && moves.frames.back() == session.FrameId()) {
                errors.push_back((moves.positions.back() - truth).Magnitude());
            }
        } else if (i == kStart) {
            ASSERT_EQ(1u, manager.StartTracking(session.Node(), session.Depth(),
                                                hand_test_kit::ToVector(session.Hand(0, vela::scene::kRight).centroid),
                                                Vector2D<float>(0, 0)));
        }
    }
    std::vector<NAResolution> visited = {levels.front()};
    for (NAResolution level : levels) {
        if (level != visited.back()) visited.push_back(level);
    }
    EXPECT_EQ((std::vector<NAResolution>{NAResolution::QVGA, NAResolution::QQVGA, NAResolution::QVGA}), visited);
    EXPECT_EQ(levels.size(), errors.size()) << "a moved event in every frame";
    for (size_t k = 0; k < errors.size(); ++k) {
        EXPECT_GT(100.0, errors[k]) << "update " << k;
    }
}

}  // namespace
