// Gestures through the hand tracker's public calls on rendered scenes of the
// synthetic camera, checked against the renderer's ground truth.
//
// What a scene must give the recognizers to see a gesture:
// - at least 90 frames before the first gesture, for the background to
//   settle and the ring of recent frames to fill; sensor noise on;
// - the hand 150 to 300 mm in front of the body, not beside the head at the
//   same depth: a candidate needs depth jumps of more than 150 mm on its
//   left and right and next to nothing in front of or just behind it in the
//   box above it, and the candidate's tracker needs hand pixels whose
//   neighbours 150 mm left, right and up lie at least 80 mm behind;
// - the hand moving when a candidate search comes (every fifth frame) and
//   never still for more than about 0.4 s while a gesture runs, at 0.3 to
//   1.5 m/s.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HandTrackerOnSceneTest.h"

namespace {

using vela_test::HandFrame;
using vela_test::ReadHandFrame;

constexpr double kFps = 30.0;

int FrameAt(double seconds) { return static_cast<int>(std::lround(seconds * kFps)) + 1; }

// A person at 1.7 m before a wall stands still for 3 s, raises the right
// hand 210 mm in front of the shoulder and waves it +-150 mm along x at a
// 0.8 s period for three cycles (the arm blends in and out over 0.3 s).
std::string WaveScene(double cycles) {
    return "frames count=" + std::to_string(FrameAt(3.0 + 0.8 * cycles + 1.0)) +
           " fps=30\n"
           "camera elevation=1200\n"
           "wall z=3200\n"
           "person height=1750 walk=off\n"
           "  at 0 pos=0,1700\n"
           "  pose 0 stand\n"
           "  wave 3.." +
           std::to_string(3.0 + 0.8 * cycles) + " hand=right amplitude=150 period=0.8\n";
}

// A person at 1.5 m raises the right hand to the chest and pushes it 250 mm
// toward the camera and back (0.4 s out, 0.4 s back).
const char* const kClickScene =
    "frames count=165 fps=30\n"
    "camera elevation=1200\n"
    "wall z=3000\n"
    "person height=1750 walk=off\n"
    "  at 0 pos=0,1500\n"
    "  pose 0 stand\n"
    "  push 3..4.4 hand=right reach=250 blend=0.3\n";

// A person at 1.7 m raises the right hand from the hip to above the
// shoulder in 1.5 s, upper arm 60 degrees forward and forearm upright at
// the top, holds it for a second and lowers it.
const char* const kRaiseScene =
    "frames count=210 fps=30\n"
    "camera elevation=1200\n"
    "wall z=3200\n"
    "person height=1750 walk=off\n"
    "  at 0 pos=0,1700\n"
    "  pose 0 stand\n"
    "  pose 3 stand\n"
    "  pose 4.5 stand right_arm=0,60,0,120\n"
    "  pose 5.5 stand right_arm=0,60,0,120\n"
    "  pose 6.5 stand\n";

// Movements that are no gestures, all after 3 s of standing still. First a
// person standing still for another 3 s, then walking 2 m across the room
// and back with the arms swinging (hands below the chest throughout).
const char* const kStillAndWalkingScene =
    "frames count=360 fps=30\n"
    "camera elevation=1200\n"
    "wall z=4000\n"
    "person height=1750 walk=on\n"
    "  at 0 pos=0,2500\n"
    "  at 6 pos=0,2500\n"
    "  at 8.8 pos=-1000,2500\n"
    "  at 11.8 pos=1000,2500\n"
    "  pose 0 stand\n";

// Then, at 1.7 m: the right hand circling (120 mm, once a second) in front
// of the chest for 3 s, lowered, and raised to wave up and down (about
// +-120 mm at a 0.8 s period) for 3 s.
const char* const kCircleAndVerticalWaveScene =
    "frames count=315 fps=30\n"
    "camera elevation=1200\n"
    "wall z=3200\n"
    "person height=1750 walk=off\n"
    "  at 0 pos=0,1700\n"
    "  pose 0 stand\n"
    "  circle 3..6 hand=right radius=120 period=1\n"
    "  pose 6.4 stand\n"
    "  pose 7.0 stand right_arm=0,40,0,100\n"
    "  pose 7.4 stand right_arm=0,25,0,100\n"
    "  pose 7.8 stand right_arm=0,55,0,100\n"
    "  pose 8.2 stand right_arm=0,25,0,100\n"
    "  pose 8.6 stand right_arm=0,55,0,100\n"
    "  pose 9.0 stand right_arm=0,25,0,100\n"
    "  pose 9.4 stand right_arm=0,55,0,100\n"
    "  pose 9.8 stand right_arm=0,40,0,100\n"
    "  pose 10.4 stand\n";

// One gesture record with the frame it came in and the true hand there.
struct GestureSeen {
    int frame;
    VelaGestureData gesture;
    vela::scene::Vec3 hand;
};

double DistanceToHand(const VelaPoint3f& a, const vela::scene::Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class GesturesOnSceneTest : public vela_test::HandTrackerOnSceneTest {
protected:
    void Enable(std::initializer_list<VelaGestureType> types) {
        for (VelaGestureType type : types) {
            ASSERT_EQ(VELA_STATUS_OK, m_tracker->startGestureDetection(type));
        }
    }
    // Reads the scene to its end; every gesture record.
    std::vector<GestureSeen> Run() {
        std::vector<GestureSeen> seen;
        for (int frameIndex = 0; frameIndex < m_camera.Frames();) {
            HandFrame frame = ReadHandFrame(*m_tracker);
            if (frame.get() == nullptr) {
                ADD_FAILURE() << "no frame after " << frameIndex;
                break;
            }
            frameIndex = frame->frameIndex;
            for (int g = 0; g < frame->gestureCount; ++g) {
                seen.push_back(
                    {frameIndex, frame->gestures[g], m_camera.Truth(frameIndex).truth.users.at(0).hands.at(1).centroid});
                std::printf("frame %d type %d at %.0f %.0f %.0f, hand %.0f %.0f %.0f\n", frameIndex,
                            frame->gestures[g].type, frame->gestures[g].currentPosition.x,
                            frame->gestures[g].currentPosition.y, frame->gestures[g].currentPosition.z,
                            seen.back().hand.x, seen.back().hand.y, seen.back().hand.z);
            }
        }
        return seen;
    }
    static int Count(const std::vector<GestureSeen>& seen, VelaGestureType type) {
        int n = 0;
        for (const GestureSeen& s : seen) {
            n += s.gesture.type == type ? 1 : 0;
        }
        return n;
    }

};

// Three cycles give one wave, after its third turn and no later than a
// second after it ends, where the hand is; all three gestures on, still one
// wave and no click.
TEST_F(GesturesOnSceneTest, ThreeCyclesOfAWaveGiveOneWave) {
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "all gestures" : "wave only");
        ASSERT_NO_FATAL_FAILURE(Open(WaveScene(3)));
        if (all) {
            Enable({VELA_GESTURE_WAVE, VELA_GESTURE_CLICK, VELA_GESTURE_HAND_RAISE});
        } else {
            Enable({VELA_GESTURE_WAVE});
        }
        const std::vector<GestureSeen> seen = Run();
        EXPECT_EQ(0, Count(seen, VELA_GESTURE_CLICK));
        ASSERT_EQ(1, Count(seen, VELA_GESTURE_WAVE));
        const GestureSeen& wave = *std::find_if(seen.begin(), seen.end(), [](const GestureSeen& s) {
            return s.gesture.type == VELA_GESTURE_WAVE;
        });
        EXPECT_EQ(VELA_GESTURE_STATE_COMPLETED, wave.gesture.state);
        EXPECT_LE(FrameAt(3.0 + 0.2 + 0.8), wave.frame);
        EXPECT_GE(FrameAt(3.0 + 2.4 + 1.0), wave.frame);
        EXPECT_GT(100.0, DistanceToHand(wave.gesture.currentPosition, wave.hand));
        Close();
    }
}

// Longer waves may rightly give more: a detection resets the path, and two
// more cycles can make another. Printed for the record.
TEST_F(GesturesOnSceneTest, LongerWavesGiveAWaveEveryFewCycles) {
    for (int cycles : {4, 6}) {
        ASSERT_NO_FATAL_FAILURE(Open(WaveScene(cycles)));
        Enable({VELA_GESTURE_WAVE});
        const std::vector<GestureSeen> seen = Run();
        std::printf("%d cycles: %d waves\n", cycles, Count(seen, VELA_GESTURE_WAVE));
        EXPECT_LE(1, Count(seen, VELA_GESTURE_WAVE));
        EXPECT_GE(cycles / 2, Count(seen, VELA_GESTURE_WAVE));
        Close();
    }
}

// A person at 1.5 m lifts the right hand to the chest and pushes it 250 mm
// toward the camera and back (cosine profile, 0.4 s out, 0.4 s back): one
// click, during the pull back or within a second after it, where the hand
// is.
TEST_F(GesturesOnSceneTest, APushAndPullBackGiveOneClick) {
    ASSERT_NO_FATAL_FAILURE(Open(kClickScene));
    Enable({VELA_GESTURE_CLICK});
    const std::vector<GestureSeen> seen = Run();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(VELA_GESTURE_CLICK, seen[0].gesture.type);
    EXPECT_LE(FrameAt(3.7), seen[0].frame);
    EXPECT_GE(FrameAt(4.1 + 1.0), seen[0].frame);
    EXPECT_GT(100.0, DistanceToHand(seen[0].gesture.currentPosition, seen[0].hand));
}

// A person at 1.7 m raises the right hand from beside the hip to above the
// shoulder, in front of the body with the forearm upright, in 1.5 s, holds
// it and lowers it: the first hand raise comes during the raise or within a
// second after it, where the hand is, and none before. The reports that
// follow while the candidate stays tracked with its forearm are expected.
TEST_F(GesturesOnSceneTest, RaisingTheHandGivesAHandRaise) {
    ASSERT_NO_FATAL_FAILURE(Open(kRaiseScene));
    Enable({VELA_GESTURE_HAND_RAISE});
    const std::vector<GestureSeen> seen = Run();
    ASSERT_LE(1u, seen.size());
    EXPECT_EQ(static_cast<int>(seen.size()), Count(seen, VELA_GESTURE_HAND_RAISE));
    EXPECT_LE(FrameAt(3.0), seen[0].frame);
    EXPECT_GE(FrameAt(4.5 + 1.0), seen[0].frame);
    EXPECT_GT(100.0, DistanceToHand(seen[0].gesture.currentPosition, seen[0].hand));
}

// With every gesture on, standing, walking, circling and an up-and-down
// wave give no wave and no click, and hands below the chest no hand raise.
TEST_F(GesturesOnSceneTest, MovementsThatAreNoGesturesGiveNone) {
    struct Control {
        const char* scene;
        bool handsLow;
    };
    for (const Control& c : {Control{kStillAndWalkingScene, true}, Control{kCircleAndVerticalWaveScene, false}}) {
        ASSERT_NO_FATAL_FAILURE(Open(c.scene));
        Enable({VELA_GESTURE_WAVE, VELA_GESTURE_CLICK, VELA_GESTURE_HAND_RAISE});
        const std::vector<GestureSeen> seen = Run();
        EXPECT_EQ(0, Count(seen, VELA_GESTURE_WAVE));
        EXPECT_EQ(0, Count(seen, VELA_GESTURE_CLICK));
        if (c.handsLow) {
            EXPECT_EQ(0, Count(seen, VELA_GESTURE_HAND_RAISE));
        }
        Close();
    }
}

#ifdef VELA_RECORD_ONI_EXE
// The wave scene recorded and played back one frame per read gives the
// same gesture records as the live scene.
TEST_F(GesturesOnSceneTest, ARecordingOfTheWaveGivesTheSameGestures) {
    ASSERT_NO_FATAL_FAILURE(Open(WaveScene(3)));
    Enable({VELA_GESTURE_WAVE});
    const std::vector<GestureSeen> live = Run();
    Close();
    // One frame more than is read, so that OpenNI2's player is never left
    // waiting at the end of the recording when the stream is destroyed (its
    // thread now and then crashes there).
    ASSERT_NO_FATAL_FAILURE(OpenRecording(WaveScene(3), m_camera.Frames() + 1));
    m_camera.Device().getPlaybackControl()->setRepeatEnabled(false);
    Enable({VELA_GESTURE_WAVE});
    const std::vector<GestureSeen> played = Run();
    ASSERT_EQ(1u, live.size());
    ASSERT_EQ(live.size(), played.size());
    for (size_t i = 0; i < live.size(); ++i) {
        EXPECT_EQ(live[i].frame, played[i].frame);
        EXPECT_EQ(live[i].gesture.type, played[i].gesture.type);
        EXPECT_EQ(live[i].gesture.state, played[i].gesture.state);
        EXPECT_FLOAT_EQ(live[i].gesture.currentPosition.x, played[i].gesture.currentPosition.x);
        EXPECT_FLOAT_EQ(live[i].gesture.currentPosition.y, played[i].gesture.currentPosition.y);
        EXPECT_FLOAT_EQ(live[i].gesture.currentPosition.z, played[i].gesture.currentPosition.z);
    }
}
#endif  // VELA_RECORD_ONI_EXE

}  // namespace
