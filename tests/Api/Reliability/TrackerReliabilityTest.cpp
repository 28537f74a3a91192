// Both trackers through the exported functions when what they are given
// fails them: a stream that stops delivering, a device whose calibration no
// conversion can use, an input that is not a point, a factor out of range.
// Every call returns, with an error and a log line where it cannot do its
// work; nothing ends the process or blocks it for good.

#include <OpenNI.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SceneRenderer/ImageWriter.h"
#include "SyntheticCamera/DeviceUri.h"
#include "../TrackerTestSupport.h"
#include "../ExportedTrackers.h"
#include "Vela.h"

namespace {

using vela_test::CountingFrameCalls;
using vela_test::HandApi;
using vela_test::kWalkIn;
using vela_test::UserApi;

// OpenNI2's frame calls that hold one read's frame, once, until another read
// call of the test has returned or a second has passed: reads of one
// tracker that could overlap then do.
class HoldingFrameCalls {
public:
    explicit HoldingFrameCalls(int holdAt) : m_holdAt(holdAt) {
        s_pInstance = this;
        m_previous = xn::GetOniCalls();
        xn::SetOniCalls(xn::OniCalls{m_previous.streamGetProperty, m_previous.waitForAnyStream, &Read,
                                     m_previous.frameAddRef, m_previous.frameRelease});
    }
    ~HoldingFrameCalls() {
        xn::SetOniCalls(m_previous);
        s_pInstance = nullptr;
    }
    HoldingFrameCalls(const HoldingFrameCalls&) = delete;
    HoldingFrameCalls& operator=(const HoldingFrameCalls&) = delete;

    // After each read call of the test has returned. Only a call whose
    // frame came after the held one proves an overlap: the call before it
    // may return just after the held read began, and be told a moment later.
    void Returned() {
        std::lock_guard<std::mutex> lock(m_lock);
        if (t_lastRead > m_holdAt) {
            ++m_returnedAfterHeld;
            m_changed.notify_all();
        }
    }
    // Whether a read call returned while another one held its frame.
    bool Overlapped() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_overlapped;
    }

private:
    static OniStatus Read(OniStreamHandle stream, OniFrame** frame) {
        const OniStatus rc = s_pInstance->m_previous.streamReadFrame(stream, frame);
        s_pInstance->Hold();
        return rc;
    }
    void Hold() {
        std::unique_lock<std::mutex> lock(m_lock);
        t_lastRead = ++m_reads;
        if (t_lastRead != m_holdAt) {
            return;
        }
        m_overlapped = m_changed.wait_for(lock, std::chrono::seconds(1), [&] { return m_returnedAfterHeld > 0; });
    }

    static inline HoldingFrameCalls* s_pInstance = nullptr;
    xn::OniCalls m_previous;
    const int m_holdAt;
    std::mutex m_lock;
    std::condition_variable m_changed;
    static inline thread_local int t_lastRead = 0;
    int m_reads = 0;
    int m_returnedAfterHeld = 0;
    bool m_overlapped = false;
};

class TrackerReliabilityTest : public vela_test::TrackerTest {
protected:
    std::string SceneFile() {
        const std::string path = m_dir.File("walk_in.scene");
        vela_test::WriteWholeFile(path, kWalkIn);
        return path;
    }
    std::string SceneUri(const std::string& options) {
        return "synthetic://scene?file=" + vela::synthetic::EncodeUriValue(SceneFile()) + options;
    }
    bool LoggedStart(const std::string& prefix) const {
        for (const vela_test::CapturedEntry& entry : m_writer.m_entries) {
            if (entry.strMessage.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
        return false;
    }

    // Reads `good` frames, then finds the stream delivering none: each
    // later read returns an error and no frame within the wait's bound.
    // On a recording (onPlayer), OpenNI2's file player, looping the short
    // recording in real time while the tracker is set up, now and then
    // answers a stream property with an error as it starts over, and its
    // thread now and then crashes once the stream is destroyed while it
    // waits at the end with repeat off: the set-up is tried again after
    // such an answer, and the tracker is left to the process's end.
    template <class Api>
    void ExpectReadsEndInAnError(openni::Device& device, int good, const std::function<void()>& afterCreation,
                                 bool onPlayer = false) {
        typename Api::Handle handle = nullptr;
        VelaStatus created = Api::Create(&device, &handle);
        const auto lostTheRace = [&] { return LogText().find("Couldn't get") != std::string::npos; };
        for (int retry = 0; onPlayer && created != VELA_STATUS_OK && retry < 3 && lostTheRace(); ++retry) {
            m_writer.Clear();
            created = Api::Create(&device, &handle);
        }
        ASSERT_EQ(VELA_STATUS_OK, created) << LogText();
        afterCreation();
        for (int i = 0; i < good; ++i) {
            typename Api::Frame* frame = nullptr;
            ASSERT_EQ(VELA_STATUS_OK, Api::Read(handle, &frame)) << "frame " << i << "\n" << LogText();
            Api::Release(handle, frame);
        }
        m_writer.Clear();
        typename Api::Frame* frame = reinterpret_cast<typename Api::Frame*>(&device);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(VELA_STATUS_ERROR, Api::Read(handle, &frame));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(nullptr, frame);
        EXPECT_LT(seconds, 10.0);
        EXPECT_TRUE(Logged(std::string(Api::kName) + ": Couldn't read a depth frame: none came within 2000 ms"))
            << LogText();
        if (!onPlayer) {
            EXPECT_EQ(VELA_STATUS_OK, Api::Shutdown(handle));
        }
    }

    // recording: the recording read past its end, else the folder and the
    // camera.
    template <class Api>
    void ExpectEveryStreamThatStopsEndsInAnError(bool recording) {
        const int kWidth = 320;
        const int kHeight = 240;
        const std::vector<uint16_t> wall(kWidth * kHeight, 2500);
        std::string error;
        for (const char* name : {"a.pgm", "b.pgm", "c.pgm", "d.pgm"}) {
            ASSERT_TRUE(vela::scene::WritePgm16(m_dir.File(name), kWidth, kHeight, wall.data(), error)) << error;
        }
        const std::string recordingFile = m_dir.File(std::string(Api::kName) + ".oni");
        if (recording) {
            vela_test::RecordOni(SceneFile(), recordingFile, 5);
        }

        struct Case {
            const char* what;
            std::string uri;
            int good;
        };
        const Case cases[] = {
            // Its third file goes bad once the device is open.
            {"an image folder that goes bad", "synthetic://images?dir=" + m_dir.Path(), 2},
            {"a recording read past its end with repeat off", recordingFile, 5},
            {"a camera that stops", "synthetic://default?stop-after=3", 3},
        };
        for (const Case& c : cases) {
            if ((c.uri == recordingFile) != recording) {
                continue;
            }
            SCOPED_TRACE(std::string(Api::kName) + " on " + c.what);
            const auto run = [&] {
                openni::Device device;
                ASSERT_EQ(openni::STATUS_OK, device.open(c.uri.c_str())) << c.uri;
                ExpectReadsEndInAnError<Api>(device, c.good, [&] {
                    if (device.getPlaybackControl() != nullptr) {
                        ASSERT_EQ(openni::STATUS_OK, device.getPlaybackControl()->setSpeed(-1.0f));
                        ASSERT_EQ(openni::STATUS_OK, device.getPlaybackControl()->setRepeatEnabled(false));
                    } else if (c.good == 2) {
                        vela_test::WriteWholeFile(m_dir.File("c.pgm"), "P5\n320 240\n65535\n");
                    }
                });
                device.close();
            };
            if (!recording) {
                run();
                continue;
            }
            // OpenNI2's file player, closed once it waits at the end with
            // repeat off, now and then crashes in its own thread (about one
            // run in 40): the recording case runs in a process of its own
            // that ends without closing it.
            EXPECT_EXIT(
                {
                    openni::Device device;
                    if (device.open(c.uri.c_str()) != openni::STATUS_OK) {
                        std::_Exit(2);
                    }
                    ExpectReadsEndInAnError<Api>(
                        device, c.good,
                        [&] {
                            device.getPlaybackControl()->setSpeed(-1.0f);
                            device.getPlaybackControl()->setRepeatEnabled(false);
                        },
                        true);
                    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
                },
                ::testing::ExitedWithCode(0), "");
        }
    }

    // A stream whose frames stop for a while gives errors meanwhile and
    // frames again once they come.
    template <class Api>
    void ExpectAReadAfterTheStreamRecoversWorks() {
        CountingFrameCalls calls;
        openni::Device device;
        ASSERT_EQ(openni::STATUS_OK, device.open("synthetic://default"));
        typename Api::Handle handle = nullptr;
        ASSERT_EQ(VELA_STATUS_OK, Api::Create(&device, &handle));
        typename Api::Frame* frame = nullptr;
        ASSERT_EQ(VELA_STATUS_OK, Api::Read(handle, &frame));
        Api::Release(handle, frame);
        calls.TimeOutWaits(true);
        EXPECT_EQ(VELA_STATUS_ERROR, Api::Read(handle, &frame));
        EXPECT_EQ(nullptr, frame);
        calls.TimeOutWaits(false);
        ASSERT_EQ(VELA_STATUS_OK, Api::Read(handle, &frame));
        ASSERT_NE(nullptr, frame);
        EXPECT_EQ(2, frame->frameIndex);
        Api::Release(handle, frame);
        EXPECT_EQ(VELA_STATUS_OK, Api::Shutdown(handle));
        EXPECT_EQ(0, calls.FramesHeld());
    }

    // Two threads read one tracker while a person walks in, and one read
    // holds its frame for a while: the other waits for it, so frames are
    // tracked in the order they were read, and the person is never dropped
    // as if the stream had started over. Returns the users reported lost.
    template <class Api>
    int ReadOnTwoThreads(int frames, int holdAt) {
        openni::Device device;
        EXPECT_EQ(openni::STATUS_OK, device.open(SceneUri("").c_str()));
        typename Api::Handle handle = nullptr;
        EXPECT_EQ(VELA_STATUS_OK, Api::Create(&device, &handle)) << LogText();
        if (handle == nullptr) {
            return -1;
        }
        HoldingFrameCalls calls(holdAt);
        std::atomic<int> read{0};
        std::atomic<int> lost{0};
        std::atomic<int> failed{0};
        const auto reader = [&] {
            while (read.fetch_add(1) < frames) {
                typename Api::Frame* frame = nullptr;
                const VelaStatus status = Api::Read(handle, &frame);
                calls.Returned();
                if (status != VELA_STATUS_OK) {
                    ++failed;
                    continue;
                }
                lost += LostUsers(*frame);
                Api::Release(handle, frame);
            }
        };
        vela_test::LastingThread other(reader);
        reader();
        other.join();
        EXPECT_FALSE(calls.Overlapped()) << "a read returned while another held its frame";
        EXPECT_EQ(0, failed.load());
        EXPECT_EQ(VELA_STATUS_OK, Api::Shutdown(handle));
        device.close();
        return lost.load();
    }
    static int LostUsers(const VelaUserTrackerFrame& frame) {
        int lost = 0;
        for (int u = 0; u < frame.userCount; ++u) {
            lost += (frame.users[u].state & VELA_USER_STATE_LOST) != 0 ? 1 : 0;
        }
        return lost;
    }
    static int LostUsers(const VelaHandTrackerFrame&) { return 0; }
};

// The person is in view from about frame 25 on; the held read is the 40th.
TEST_F(TrackerReliabilityTest, ReadsOfOneTrackerOnTwoThreadsTakeTheirTurns) {
    EXPECT_EQ(0, ReadOnTwoThreads<UserApi>(50, 40));
    ReadOnTwoThreads<HandApi>(12, 6);
}

TEST_F(TrackerReliabilityTest, AStreamThatStopsDeliveringEndsEachReadInAnError) {
    ExpectEveryStreamThatStopsEndsInAnError<UserApi>(false);
    ExpectEveryStreamThatStopsEndsInAnError<HandApi>(false);
}

TEST_F(TrackerReliabilityTest, ARecordingReadPastItsEndWithRepeatOffEndsEachReadInAnError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ExpectEveryStreamThatStopsEndsInAnError<UserApi>(true);
    ExpectEveryStreamThatStopsEndsInAnError<HandApi>(true);
}

TEST_F(TrackerReliabilityTest, AReadAfterTheStreamRecoversWorks) {
    ExpectAReadAfterTheStreamRecoversWorks<UserApi>();
    ExpectAReadAfterTheStreamRecoversWorks<HandApi>();
}

// One calibration value of the device changed at a time, as a damaged
// camera or a hand-edited recording serves it: each either fails both trackers'
// creation with the reason logged, or gives trackers that run through a
// person walking in (under the sanitizers, without an overflow). Tables
// without values, or parameters far off any sensor's, would give shifts and
// areas no sensor measures, and sums over them that overflow.
TEST_F(TrackerReliabilityTest, EachDamagedCalibrationFailsCreationWithAReasonOrWorks) {
    const std::string noDepth = "Invalid sensor calibration: the shift-to-depth table gives no depth";
    const std::string noShift = "Invalid sensor calibration: the depth-to-shift table gives no shift";
    const std::string offShifts = "Invalid sensor parameters: they put depths of 1000 and 4000 mm at shifts ";
    const std::string fov = "Invalid field of view of the depth stream: ";
    struct Case {
        const char* patch;
        std::string reason;  // the start of the logged error; empty: works
    };
    const Case cases[] = {
        {"MaxDepth:10000", ""},  // the sensor's own value: the baseline
        {"MaxShift:0", "Invalid sensor parameter MaxShift (0)"},
        {"MaxShift:1", "Couldn't get shift2Depth table."},  // a camera serves its whole table or none
        {"MaxShift:65535", ""},
        {"ZPD:0", "Invalid sensor parameter ZPD (0)"},
        {"ZPD:65535", offShifts},
        {"ZPPS:0", "Invalid sensor parameter ZPPS (0)"},
        {"ZPPS:-1", "Invalid sensor parameter ZPPS (-1)"},
        {"ZPPS:nan", "Invalid sensor parameter ZPPS (nan)"},
        {"ZPPS:1e9", offShifts},
        {"LDDIS:0", "Invalid sensor parameters: LDDIS 0"},
        {"LDDIS:nan", "Invalid sensor parameter LDDIS (nan)"},
        {"LDDIS:-7.5", offShifts},
        {"ParamCoeff:0", "Invalid sensor parameter ParamCoeff (0)"},
        {"ParamCoeff:65535", offShifts},
        {"ShiftScale:0", "Invalid sensor parameter ShiftScale (0)"},
        {"ShiftScale:65535", offShifts},
        {"ConstShift:65535", offShifts},
        {"MaxDepth:0", "Couldn't get depth2Depth table."},
        {"MaxDepth:20000", ""},
        {"MaxDepth:65535", "Invalid maximum depth (65535)"},
        {"S2D:0", noDepth},
        {"S2D:65535", "Hybrid values of this device exceed 16 bits"},
        {"D2S:0", noShift},
        {"D2S:65535", noShift},
        {"HFOV:-1", fov + "-1 rad horizontal"},
        {"HFOV:nan", fov + "nan rad horizontal"},
        {"HFOV:3.3", fov + "3.3 rad horizontal"},
        {"VFOV:0", fov + "1.0226 rad horizontal, 0 rad vertical"},
        {"HFOV:0.01", ""},
        {"HFOV:3.1", ""},
    };
    // On the camera itself: a recording of it carries the same values (the
    // recorder stores what the camera raises), but OpenNI2's recorder now and
    // then leaves a property out under load, and its player may crash when
    // closed at its end, neither of which a unit test can afford.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        const std::string uri = SceneUri(std::string("&patch=") + c.patch);
        for (int kind = 0; kind < 2; ++kind) {
            SCOPED_TRACE(kind == 0 ? "user tracker" : "hand tracker");
            openni::Device device;
            ASSERT_EQ(openni::STATUS_OK, device.open(uri.c_str()));
            m_writer.Clear();
            VelaUserTrackerHandle user = nullptr;
            VelaHandTrackerHandle hand = nullptr;
            const VelaStatus created = kind == 0 ? velaInitializeUserTrackerByDevice(&device, &user)
                                                 : velaInitializeHandTrackerByDevice(&device, &hand);
            if (!c.reason.empty()) {
                EXPECT_EQ(VELA_STATUS_ERROR, created);
                EXPECT_TRUE(LoggedStart(c.reason)) << LogText();
            } else {
                ASSERT_EQ(VELA_STATUS_OK, created) << LogText();
                int frames = 0;
                int framesWithUsers = 0;
                for (bool more = true; more && frames < 40;) {
                    if (kind == 0) {
                        VelaUserTrackerFrame* frame = nullptr;
                        more = velaReadUserTrackerFrame(user, &frame) == VELA_STATUS_OK;
                        framesWithUsers += more && frame->userCount > 0 ? 1 : 0;
                        velaUserTrackerFrameRelease(user, frame);
                    } else {
                        VelaHandTrackerFrame* frame = nullptr;
                        more = velaReadHandTrackerFrame(hand, &frame) == VELA_STATUS_OK;
                        velaHandTrackerFrameRelease(hand, frame);
                    }
                    frames += more ? 1 : 0;
                }
                EXPECT_EQ(40, frames);
                if (kind == 0 && std::string(c.patch) == "MaxDepth:10000") {
                    EXPECT_LT(0, framesWithUsers) << "the person walking in is never found";
                }
            }
            velaShutdownUserTracker(user);
            velaShutdownHandTracker(hand);
            device.close();
        }
    }
}

// The four conversions refuse what they cannot convert instead of
// reporting success with NaN.
TEST_F(TrackerReliabilityTest, ConversionsRefusePointsTheyCannotConvert) {
    openni::Device device;
    ASSERT_EQ(openni::STATUS_OK, device.open("synthetic://default"));
    VelaUserTrackerHandle user = nullptr;
    VelaHandTrackerHandle hand = nullptr;
    ASSERT_EQ(VELA_STATUS_OK, velaInitializeUserTrackerByDevice(&device, &user));
    ASSERT_EQ(VELA_STATUS_OK, velaInitializeHandTrackerByDevice(&device, &hand));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float worlds[][3] = {{0, 0, 0},   {0, 0, -1000}, {100, 0, -0.0f}, {nan, 0, 1000}, {0, nan, 1000},
                               {0, 0, nan}, {inf, 0, 1000}, {0, -inf, 1000}, {0, 0, inf}};
    for (const auto& w : worlds) {
        SCOPED_TRACE(testing::Message() << w[0] << ", " << w[1] << ", " << w[2]);
        float x = 0;
        float y = 0;
        EXPECT_EQ(VELA_STATUS_ERROR, velaConvertJointCoordinatesToDepth(user, w[0], w[1], w[2], &x, &y));
        EXPECT_EQ(VELA_STATUS_ERROR, velaConvertHandCoordinatesToDepth(hand, w[0], w[1], w[2], &x, &y));
    }
    float x = 0;
    float y = 0;
    EXPECT_EQ(VELA_STATUS_ERROR, velaConvertDepthCoordinatesToJoint(user, 160, 120, 0, &x, &y));
    EXPECT_EQ(VELA_STATUS_ERROR, velaConvertDepthCoordinatesToHand(hand, 160, 120, 0, &x, &y));
    EXPECT_TRUE(LoggedStart("Vela: ")) << LogText();
    // Points in front of the camera still convert, even far off the image.
    EXPECT_EQ(VELA_STATUS_OK, velaConvertJointCoordinatesToDepth(user, -5000, 4000, 1, &x, &y));
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    EXPECT_EQ(VELA_STATUS_OK, velaConvertDepthCoordinatesToHand(hand, -100000, 100000, 1, &x, &y));
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    velaShutdownUserTracker(user);
    velaShutdownHandTracker(hand);
}

// A factor outside [0, 1] would push the reported hand away from it (at
// -20 about 1.9 m off): refused, the stored factor kept.
TEST_F(TrackerReliabilityTest, HandSmoothingFactorsOutsideZeroToOneAreRefused) {
    VelaHandTrackerHandle hand = nullptr;
    ASSERT_EQ(VELA_STATUS_OK, velaInitializeHandTracker(&hand));
    ASSERT_EQ(VELA_STATUS_OK, velaSetHandSmoothingFactor(hand, 0.3f));
    for (const float factor : {-20.0f, -0.001f, 1.001f, 7.0f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(factor);
        m_writer.Clear();
        EXPECT_EQ(VELA_STATUS_ERROR, velaSetHandSmoothingFactor(hand, factor));
        EXPECT_TRUE(LoggedStart("HandTracker: the smoothing factor")) << LogText();
        float stored = -1;
        EXPECT_EQ(VELA_STATUS_OK, velaGetHandSmoothingFactor(hand, &stored));
        EXPECT_EQ(0.3f, stored);
    }
    for (const float factor : {0.0f, 1.0f}) {
        EXPECT_EQ(VELA_STATUS_OK, velaSetHandSmoothingFactor(hand, factor));
    }
    velaShutdownHandTracker(hand);
}

// A log that nothing set before shows a failed creation's reason whatever
// "Verbosity" holds, unless it asks for no log at all: a missing or unusable
// value falls back to warnings and errors, and the unusable value is
// reported.
TEST_F(TrackerReliabilityTest, AFailedCreationIsLoggedWithEveryUnusableVerbosity) {
    struct Case {
        const char* log;  // section [Log] of Vela.ini
        bool reported;    // the value is warned about
        bool shown;       // the creation's reason reaches the log
    };
    const Case cases[] = {
        {"Verbosity=abc\n", true, true},
        {"Verbosity=nan\n", true, true},
        {"Verbosity=1000\n", true, true},
        {"Verbosity=-5\n", true, true},
        {"Verbosity=99999999999999999999\n", true, true},
        {"LogToConsole=0\n", false, true},
        {"Verbosity=3\n", false, true},
        {"Verbosity=10\n", false, false},
    };
    const std::string uri = SceneUri("&patch=ZPD:0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        vela_test::WriteWholeFile(m_dir.File("Vela.ini"), std::string("[Log]\n") + c.log);
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
        m_writer.Clear();
        ASSERT_EQ(VELA_STATUS_OK, velaInitialize());
        EXPECT_EQ(c.reported, LoggedStart("Vela: ignoring Verbosity=")) << LogText();
        openni::Device device;
        ASSERT_EQ(openni::STATUS_OK, device.open(uri.c_str()));
        VelaUserTrackerHandle user = nullptr;
        EXPECT_EQ(VELA_STATUS_ERROR, velaInitializeUserTrackerByDevice(&device, &user));
        EXPECT_EQ(c.shown, LoggedStart("Invalid sensor parameter ZPD (0)")) << LogText();
        device.close();
    }
}

}  // namespace
