// Hand trackers on recordings of rendered scenes, through the hand tracker's
// public calls: two trackers on one recording give exactly the hands and
// gestures of a tracker alone, whether they read in turns or on two threads;
// and a recording that starts over ends every hand with its lost record.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HandTrackerOnSceneTest.h"

#ifdef VELA_RECORD_ONI_EXE

namespace {

using vela_test::HandFrame;
using vela_test::ReadHandFrame;

// A person at 1.7 m before a wall raises the right hand and waves it for
// three cycles, then circles it; the hand is started during the wave.
const char* const kWaveAndCircle =
    "frames count=210 fps=30\n"
    "camera elevation=1200\n"
    "wall z=3200\n"
    "person height=1750 walk=off\n"
    "  at 0 pos=0,1700\n"
    "  pose 0 stand\n"
    "  wave 3..5.4 hand=right amplitude=150 period=0.8\n"
    "  circle 5.4..7 hand=right radius=100 period=2 blend=0.3\n";
constexpr int kWaveFrames = 210;
constexpr int kWaveStartFrame = 100;

// A person at 1.8 m before a wall with the right hand raised in front of
// the chest from half a second on, then still.
const char* const kStillRaisedHand =
    "frames count=60 fps=30\n"
    "camera elevation=1200\n"
    "wall z=3200\n"
    "person height=1750 walk=off\n"
    "  at 0 pos=0,1800\n"
    "  pose 0 stand\n"
    "  pose 0.5 stand right_arm=0,30,0,105\n";
constexpr int kStillFrames = 60;
constexpr int kStillStartFrame = 30;

std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) return "line " + std::to_string(i) + ": " + a[i] + " | " + b[i];
    }
    return a.size() == b.size() ? "" : "sizes " + std::to_string(a.size()) + " " + std::to_string(b.size());
}

void EnableGestures(HandTracker& tracker) {
    for (VelaGestureType type : {VELA_GESTURE_WAVE, VELA_GESTURE_CLICK, VELA_GESTURE_HAND_RAISE}) {
        ASSERT_EQ(VELA_STATUS_OK, tracker.startGestureDetection(type));
    }
}

// A frame's hand and gesture records, one line each, positions to the bit.
void AppendRecords(const VelaHandTrackerFrame& frame, std::vector<std::string>& records) {
    char line[200];
    for (int h = 0; h < frame.handCount; ++h) {
        const VelaHandData& hand = frame.hands[h];
        std::snprintf(line, sizeof(line), "frame %d: hand %d state %d at %.9g %.9g %.9g", frame.frameIndex, hand.id,
                      hand.state, hand.position.x, hand.position.y, hand.position.z);
        records.push_back(line);
    }
    for (int g = 0; g < frame.gestureCount; ++g) {
        const VelaGestureData& gesture = frame.gestures[g];
        std::snprintf(line, sizeof(line), "frame %d: gesture %d at %.9g %.9g %.9g", frame.frameIndex, gesture.type,
                      gesture.currentPosition.x, gesture.currentPosition.y, gesture.currentPosition.z);
        records.push_back(line);
    }
}

// One tracker reading a device of its own, one frame per read, all gestures
// on; after frame kWaveStartFrame it starts the right hand where it was
// then. The device is a synthetic camera on the scene, which renders every
// frame once, in order, or a copy of the recording. OpenNI2 gives an open
// device again to an open with the same URI, whose reads then take each
// other's frames: each camera gets an option of its own (with its default
// value) and each player a file of its own.
class RecordedTracker {
public:
    void OpenCamera(const std::string& sceneFile, const std::string& option, const VelaPoint3f& start) {
        const std::string uri = "synthetic://scene?file=" + vela::synthetic::EncodeUriValue(sceneFile) + "&" + option;
        ASSERT_EQ(openni::STATUS_OK, m_device.open(uri.c_str())) << uri;
        m_tracker.reset(new HandTracker);
        ASSERT_EQ(VELA_STATUS_OK, m_tracker->initialize(&m_device));
        ASSERT_NO_FATAL_FAILURE(EnableGestures(*m_tracker));
        ASSERT_TRUE(Step(start));
    }
    // A player set to one frame per read only once the tracker is set up
    // may already have played some: the tracker is then set up again on a
    // new copy.
    void OpenRecording(const std::string& recording, const VelaPoint3f& start) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            Close();
            records.clear();
            const std::string copy = m_dir.File("copy" + std::to_string(attempt) + ".oni");
            std::filesystem::copy_file(recording, copy);
            ASSERT_EQ(openni::STATUS_OK, m_device.open(copy.c_str())) << copy;
            m_tracker.reset(new HandTracker);
            ASSERT_EQ(VELA_STATUS_OK, m_tracker->initialize(&m_device));
            ASSERT_EQ(openni::STATUS_OK, m_device.getPlaybackControl()->setSpeed(-1.0f));
            ASSERT_NO_FATAL_FAILURE(EnableGestures(*m_tracker));
            int first = 0;
            ASSERT_TRUE(Read(*m_tracker, start, records, &first));
            if (first == 1) {
                return;
            }
        }
        FAIL() << "the recording never played from its first frame";
    }
    // False when no frame came.
    bool Step(const VelaPoint3f& start) { return Read(*m_tracker, start, records, nullptr); }
    void Close() {
        m_tracker.reset();
        m_device.close();
    }

    static bool Read(HandTracker& tracker, const VelaPoint3f& start, std::vector<std::string>& records,
                     int* frameIndex) {
        HandFrame frame = ReadHandFrame(tracker);
        if (frame.get() == nullptr) {
            return false;
        }
        if (frameIndex != nullptr) {
            *frameIndex = frame->frameIndex;
        }
        AppendRecords(*frame, records);
        if (frame->frameIndex == kWaveStartFrame) {
            short id = 0;
            tracker.startHandTracking(start, &id);
        }
        return true;
    }

    std::vector<std::string> records;

private:
    vela_test::TempDir m_dir;
    openni::Device m_device;
    std::unique_ptr<HandTracker> m_tracker;
};

class HandTrackersOnRecordingsTest : public vela_test::HandTrackerOnSceneTest {
protected:
    VelaPoint3f RightHandAt(int frameIndex) {
        const vela::scene::Vec3 c = m_camera.Truth(frameIndex).truth.users.at(0).hands.at(1).centroid;
        return VelaPoint3f{static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z)};
    }
};

// A tracker alone on a recording of the scene follows the hand and sees the
// wave; two more trackers on the same frames, each with a synthetic camera
// of its own (two players of one recording at once leave OpenNI2's file
// driver broken for the rest of the process), give exactly its records,
// frame by frame, when they read in turns on one thread and when each reads
// on a thread of its own.
TEST_F(HandTrackersOnRecordingsTest, TwoTrackersOnOneRecordingGiveWhatATrackerAloneGives) {
    ASSERT_NO_FATAL_FAILURE(OpenRecording(kWaveAndCircle, kWaveFrames));
    // The tracker alone reads a copy of it through a device of its own.
    Close();
    const VelaPoint3f start = RightHandAt(kWaveStartFrame);
    RecordedTracker lone;
    ASSERT_NO_FATAL_FAILURE(lone.OpenRecording(m_camera.RecordingFile(), start));
    for (int i = 1; i < kWaveFrames; ++i) {
        ASSERT_TRUE(lone.Step(start)) << "frame " << i;
    }
    const std::vector<std::string> alone = lone.records;
    lone.Close();
    int tracked = 0, waves = 0;
    for (const std::string& line : alone) {
        tracked += line.find("state 2 ") != std::string::npos ? 1 : 0;
        waves += line.find("gesture 0 ") != std::string::npos ? 1 : 0;
    }
    ASSERT_LT(80, tracked) << "the hand is followed";
    ASSERT_LE(1, waves) << "the wave is seen";

    {
        SCOPED_TRACE("in turns");
        RecordedTracker pair[2];
        ASSERT_NO_FATAL_FAILURE(pair[0].OpenCamera(m_camera.SceneFile(), "pacing=demand", start));
        ASSERT_NO_FATAL_FAILURE(pair[1].OpenCamera(m_camera.SceneFile(), "format=1mm", start));
        for (int i = 1; i < kWaveFrames; ++i) {
            ASSERT_TRUE(pair[0].Step(start));
            ASSERT_TRUE(pair[1].Step(start));
        }
        EXPECT_EQ(alone, pair[0].records) << FirstDifference(alone, pair[0].records);
        EXPECT_EQ(alone, pair[1].records) << FirstDifference(alone, pair[1].records);
    }
    {
        SCOPED_TRACE("on two threads");
        RecordedTracker pair[2];
        ASSERT_NO_FATAL_FAILURE(pair[0].OpenCamera(m_camera.SceneFile(), "pacing=demand", start));
        ASSERT_NO_FATAL_FAILURE(pair[1].OpenCamera(m_camera.SceneFile(), "format=1mm", start));
        const auto run = [&start](RecordedTracker* t) {
            for (int i = 1; i < kWaveFrames && t->Step(start); ++i) {
            }
        };
        vela_test::LastingThread other([&] { run(&pair[1]); });
        run(&pair[0]);
        other.join();
        EXPECT_EQ(alone, pair[0].records) << FirstDifference(alone, pair[0].records);
        EXPECT_EQ(alone, pair[1].records) << FirstDifference(alone, pair[1].records);
    }
}

// A recording of a still raised hand that plays on repeat: the hand started
// in the first pass is tracked to the pass's end and reported lost in the
// first frame of the next pass, once, and never again; a hand started in
// the second pass fares the same at the next start over.
TEST_F(HandTrackersOnRecordingsTest, ARecordingThatStartsOverEndsEveryHandWithItsLostRecord) {
    ASSERT_NO_FATAL_FAILURE(OpenRecording(kStillRaisedHand, kStillFrames));
    const VelaPoint3f start = RightHandAt(kStillStartFrame);
    struct Pass {
        short id = 0;
        int tracked = 0;       // frames it was reported tracked
        int lostReports = 0;
        int lostAt = -1;       // read at which it was reported lost
        int reportedAfter = 0; // records after its lost one
    };
    std::vector<Pass> passes;
    int previousIndex = 0;
    std::vector<int> startOvers;  // reads at which the recording started over
    for (int read = 0; read < 3 * kStillFrames - 10; ++read) {
        HandFrame frame = ReadHandFrame(*m_tracker);
        ASSERT_NE(nullptr, frame.get()) << "read " << read;
        if (frame->frameIndex < previousIndex) {
            startOvers.push_back(read);
        }
        previousIndex = frame->frameIndex;
        for (int h = 0; h < frame->handCount; ++h) {
            const VelaHandData& hand = frame->hands[h];
            for (Pass& pass : passes) {
                if (pass.id != hand.id) continue;
                if (pass.lostReports > 0) ++pass.reportedAfter;
                if (hand.state == VELA_HAND_STATE_LOST) {
                    ++pass.lostReports;
                    pass.lostAt = read;
                    EXPECT_EQ(1, frame->frameIndex) << "hand " << hand.id << " is lost where its recording starts over";
                }
                pass.tracked += (hand.state & VELA_HAND_STATE_TRACKED) != 0 ? 1 : 0;
            }
        }
        if (frame->frameIndex == kStillStartFrame && startOvers.size() < 2) {
            Pass pass;
            ASSERT_EQ(VELA_STATUS_OK, m_tracker->startHandTracking(start, &pass.id));
            passes.push_back(pass);
        }
    }
    ASSERT_EQ(2u, startOvers.size());
    ASSERT_EQ(2u, passes.size());
    for (size_t p = 0; p < passes.size(); ++p) {
        SCOPED_TRACE("pass " + std::to_string(p + 1));
        EXPECT_LE(kStillFrames - kStillStartFrame - 2, passes[p].tracked);
        EXPECT_EQ(1, passes[p].lostReports);
        EXPECT_EQ(startOvers[p], passes[p].lostAt);
        EXPECT_EQ(0, passes[p].reportedAfter);
    }
}

}  // namespace

#endif  // VELA_RECORD_ONI_EXE
