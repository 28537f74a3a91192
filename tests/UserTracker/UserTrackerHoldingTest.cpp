// Users whose people cannot be seen: held as occluded for 300 frames, then
// reported lost and their ids handed out again; and a short recording
// played over and over, each pass starting the analysis anew, reports the
// person of every pass.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "UserTrackerOnSceneTest.h"

#ifdef VELA_RECORD_ONI_EXE

namespace {

// What one frame reported: state and user-map pixels per id.
struct Seen {
    int index = 0;
    std::map<int, int> states;
    std::map<int, int> pixels;
};

class UserTrackerHoldingTest : public vela_test::UserTrackerOnSceneTest {
protected:
    Seen Read() {
        Seen seen;
        VelaUserTrackerFrame* frame = nullptr;
        EXPECT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(m_handle, &frame));
        if (frame == nullptr) {
            return seen;
        }
        seen.index = frame->frameIndex;
        for (int u = 0; u < frame->userCount; ++u) {
            seen.states[frame->users[u].id] = frame->users[u].state;
        }
        for (int i = 0; i < frame->userMap.width * frame->userMap.height; ++i) {
            if (frame->userMap.pixels[i] != 0) {
                ++seen.pixels[frame->userMap.pixels[i]];
            }
        }
        EXPECT_EQ(VELA_STATUS_OK, velaUserTrackerFrameRelease(m_handle, frame));
        return seen;
    }
};

// A person steps behind a partition and stays hidden: the user is held with
// no pixel for 300 frames, reported lost in the next one, once, and the
// person walking in afterwards gets its id back as a new user.
TEST_F(UserTrackerHoldingTest, AHiddenPersonsUserIsLostAfterTheHoldingTime) {
    ASSERT_NO_FATAL_FAILURE(m_camera.OpenFile(std::string(VELA_SCENE_EXAMPLES) + "/hidden_leave.scene"));
    ASSERT_NO_FATAL_FAILURE(CreateTracker(m_camera));
    std::vector<Seen> frames;
    for (int n = 0; n < m_camera.Frames(); ++n) {
        frames.push_back(Read());
        ASSERT_EQ(n + 1, frames.back().index);
    }
    int created = -1;
    int lastPixels = -1;
    int lost = -1;
    int lostReports = 0;
    for (int n = 0; n < static_cast<int>(frames.size()); ++n) {
        const Seen& f = frames[static_cast<size_t>(n)];
        auto state = f.states.find(1);
        if (state == f.states.end()) {
            continue;
        }
        if (created < 0) {
            created = n;
            EXPECT_EQ(VELA_USER_STATE_NEW | VELA_USER_STATE_VISIBLE, state->second);
        }
        if (lost < 0 && state->second == VELA_USER_STATE_LOST) {
            lost = n;
        }
        lostReports += state->second == VELA_USER_STATE_LOST ? 1 : 0;
        if (lost < 0 && f.pixels.count(1) != 0) {
            lastPixels = n;
        }
    }
    ASSERT_GE(created, 0) << "the first person was never reported";
    ASSERT_GT(lost, lastPixels) << "never lost";
    // 300 frames held without pixels; the 301st kills the user and reports
    // it lost.
    EXPECT_EQ(lastPixels + 301, lost);
    // Held, it stays listed, seen by nobody.
    for (int n = lastPixels + 1; n < lost; ++n) {
        ASSERT_EQ(0, frames[static_cast<size_t>(n)].states.at(1)) << n;
    }
    // The person who walks in later gets id 1, new.
    int again = -1;
    for (int n = lost + 1; n < static_cast<int>(frames.size()) && again < 0; ++n) {
        const Seen& f = frames[static_cast<size_t>(n)];
        for (const auto& s : f.states) {
            EXPECT_EQ(1, s.first) << n;
            again = n;
        }
    }
    ASSERT_GT(again, lost) << "the second person was never reported";
    EXPECT_EQ(VELA_USER_STATE_NEW | VELA_USER_STATE_VISIBLE, frames[static_cast<size_t>(again)].states.at(1));
    EXPECT_EQ(1, lostReports);
}

// An empty room, then a person walks in and stands: a recording of it
// played twelve times. Each start over analyses the scene anew, so in every
// pass the person is reported, new once, and the user of the pass before is
// reported lost.
TEST_F(UserTrackerHoldingTest, EveryPassOfARecordingPlayedOverAndOverReportsThePerson) {
    const int recorded = 75;
    const int passes = 12;
    ASSERT_NO_FATAL_FAILURE(m_camera.OpenRecording(
        "camera resolution=320x240 elevation=1100 tilt=5\nframes count=75 fps=30\nwall z=4500\n"
        "person height=1750 face=motion\n  at 0 pos=-2600,2500\n  at 1.2 pos=-2600,2500\n"
        "  at 2.3 pos=-300,2500\n  at 2.4 pos=-250,2500 yaw=0\n",
        recorded));
    ASSERT_NO_FATAL_FAILURE(CreateTracker(m_camera));
    ASSERT_NO_FATAL_FAILURE(m_camera.PlayOneFramePerRead());
    std::vector<int> newReports(passes, 0);
    std::vector<int> lostReports(passes, 0);
    int pass = 0;
    int previous = 0;
    for (int n = 0; n < passes * recorded; ++n) {
        const Seen f = Read();
        ASSERT_GT(f.index, 0);
        if (f.index < previous) {
            ++pass;
        }
        previous = f.index;
        ASSERT_LT(pass, passes);
        for (const auto& s : f.states) {
            newReports[static_cast<size_t>(pass)] += (s.second & VELA_USER_STATE_NEW) != 0 ? 1 : 0;
            lostReports[static_cast<size_t>(pass)] += s.second == VELA_USER_STATE_LOST ? 1 : 0;
        }
    }
    EXPECT_EQ(passes - 1, pass);
    for (int p = 0; p < passes; ++p) {
        SCOPED_TRACE("pass " + std::to_string(p));
        EXPECT_EQ(1, newReports[static_cast<size_t>(p)]);
        EXPECT_EQ(p == 0 ? 0 : 1, lostReports[static_cast<size_t>(p)]);
    }
}

}  // namespace

#endif  // VELA_RECORD_ONI_EXE
