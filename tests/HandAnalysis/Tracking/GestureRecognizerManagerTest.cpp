// The gesture manager on painted 320x240 frames: when a frame fills the
// ring, updates the background and the candidates and searches; which
// candidates are taken; which of two candidates on one hand goes; which
// recognizer results become events; the gesture switches; the settings.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <utility>
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "DepthFixtureFrame.h"
#include "HandCameraSession.h"
#include "HandAnalysis/DUZClickGestureRecognizer.h"
#include "HandAnalysis/DUZGestureRecognizerManager.h"
#include "HandAnalysis/DUZMovingHandCandidateGestureRecognizer.h"
#include "HandAnalysis/DUZSwipeGestureRecognizer.h"
#include "HandAnalysis/DUZWaveGestureRecognizer.h"
#include "NACommon/NACommonData.h"
#include "NACommon/NALogger.h"
#include "QuorLibrary/Utilities/INIFileCache.h"
#include "ShippedIni.h"
#include "TempDir.h"

namespace {

// Every gesture event.
class GestureEventLog : public NAEventListener {
public:
    // Every event that reaches the listener is copied, whatever its kind. The tests clear the
    // vector before each count.
    void ProcessEvent(const NAEvent& event) override { events.push_back(event); }
    std::vector<NAEvent> events;
};

// Answers each run with status and position; with storeStatus it keeps the
// status in the trajectory as the recognizers that report once do.
class ScriptedRecognizer : public DUZGestureRecognizerBase {
public:
    // With storeStatus off, the trajectory's stored status is left as it was. The manager then
    // sees a changed status on every frame, not just the first.
    ScriptedRecognizer(GestureType type, GestureStatus status, bool storeStatus)
        : type(type), status(status), storeStatus(storeStatus) {}
    // The frame id and the last two arguments are ignored. The cast assumes the manager only
    // passes focus trajectories.
    GestureStatus Run(NATrajectory& trajectory, int, Vector3D<float>& out, int, int) override {
        ++runs;
        out = position;
        if (storeStatus) {
            static_cast<DUZFocusGestureTrajectory&>(trajectory).m_gestureStatus[type] = status;
        }
        return status;
    }
    GestureType GetType() const override { return type; }

    GestureType type;
    GestureStatus status;
    bool storeStatus;
    // At 1000 mm on the optical axis, inside the default active bounds, so a reported status
    // becomes an event unless a test moves it.
    Vector3D<float> position{0, 0, 1000};
    // Counts calls, so a test can tell a recognizer that ran but sent nothing from one that never
    // ran.
    int runs = 0;
};

// A person at 1.7 m waving the right hand in front of the shoulder from
// the first frame, read through the synthetic camera at 320x240 by a
// manager initialised and running on it.
const char* const kWavingPerson =
    "frames count=60 fps=30\n"
    "camera elevation=1200\n"
    "wall z=3200\n"
    "person height=1750 walk=off\n"
    "  at 0 pos=0,1700\n"
    "  pose 0 stand\n"
    "  wave 0..2 hand=right amplitude=150 period=0.8 blend=0\n";

// A manager fed by a synthetic camera session, with an event log attached. It is destroyed with
// Reset(1), so each case starts from a fresh manager.
class ManagerOnScene {
public:
    static constexpr float kHandDepth = 1000.0f;

    // Initialize must succeed on the first frame. m_running is set by hand because an update with
    // it at 0 changes nothing.
    explicit ManagerOnScene(const std::string& ini = "") {
        EXPECT_TRUE(session.OpenScene(kWavingPerson, 320, 240)) << session.Error();
        EXPECT_TRUE(session.Next());
        EXPECT_EQ(1, manager.Initialize(&session.Hub(), session.Node(), session.Depth(), ini, -1, 0));
        manager.m_running = 1;
        manager.AddEventListener(&log);
    }
    ~ManagerOnScene() { manager.Reset(1); }

    // Reads frames up to frameId; the manager updates on the last.
    void Frame(uint32_t frameId) {
        // Frames before frameId are read and dropped, so the manager sees only the frames a case
        // names. A gap counts as skipped frames.
        while (session.FrameId() < frameId && session.Next()) {
        }
        ASSERT_EQ(frameId, session.FrameId());
        manager.Update(session.Node(), session.Depth());
    }
    Vector3D<float> TrueHand() const {
        return hand_test_kit::ToVector(session.Hand(0, vela::scene::kRight).centroid);
    }
    DUZTrackedObject& Object(int index) { return *manager.m_trackedObjects[static_cast<size_t>(index)]; }
    // Busy means the object's tracker is in any state other than inactive.
    bool Busy(int index) { return Object(index).m_tracker.m_state != DUZHandTrackerBase::eInactive; }
    // Puts a scripted recognizer in the slot of its type, switched on over
    // the whole image; every other recognizer off.
    ScriptedRecognizer& Script(GestureType type, GestureStatus status, bool storeStatus) {
        // Every slot is switched off first, so only the scripted type produces events. The
        // manager's slot takes ownership of the new recognizer and frees the one it held. The
        // returned reference is valid until that slot is replaced again.
        for (int j = 0; j < DUZGestureRecognizerManager::kRecognizers; ++j) {
            manager.ActivateGesture(static_cast<GestureType>(j), 0, nullptr);
        }
        auto* scripted = new ScriptedRecognizer(type, status, storeStatus);
        manager.m_recognizers[type].reset(scripted);
        manager.ActivateGesture(type, 1, nullptr);
        return *scripted;
    }
    // Object 0 marked as tracking the hand (no real tracking).
    DUZTrackedObject& MarkTracking() {
        // Only the tracker's state and position are set; no frame is tracked. The trajectory keeps
        // whatever it already holds.
        DUZTrackedObject& object = Object(0);
        object.m_tracker.m_state = DUZHandTrackerBase::eTracking;
        object.m_tracker.m_position = Vector3D<float>(0, 0, kHandDepth);
        return object;
    }
    // Frames 100..109. The trajectory's latest frame is set to each frame before detection, so the
    // object looks freshly updated every time. The result is the number of events over the ten
    // calls.
    int DetectTenTimes() {
        log.events.clear();
        for (int f = 100; f < 110; ++f) {
            Object(0).m_trajectory.m_latestFrameId = f;
            manager.DetectGestures(f);
        }
        return static_cast<int>(log.events.size());
    }
    // The world x at depth z that projects to column c.
    float WorldXOfColumn(float column, float z) const {
        const WorldPointConverterBase<float>& c = *manager.m_converter;
        return (column - c.m_fCenterX) / c.m_pInvPixelSizeAtDepth[static_cast<int>(z)];
    }

    hand_test_kit::CameraSession session;
    DUZGestureRecognizerManager manager;
    GestureEventLog log;
};

std::vector<uint32_t> RingIds(const DUZGestureRecognizerManager& m) {
    std::vector<uint32_t> ids;
    for (const NADepthMapContainer& slot : m.m_depthRing) {
        ids.push_back(slot.m_frameId);
    }
    return ids;
}

using Case = std::pair<const char*, std::function<void(ManagerOnScene&)>>;

// Each case runs on its own ManagerOnScene (see the test below), so no state passes from one case
// to the next.
const Case kManagerCases[] = {
    {"every gesture off or the switch at 0: nothing changes",
     [](ManagerOnScene& x) {
         for (uint32_t f = 1; f <= 4; ++f) {
             x.Frame(f);
         }
         Vector3D<float> hand = x.TrueHand();
         ASSERT_EQ(1, x.manager.AssignTracker(*x.manager.m_currentFrame, hand, 0));
         const std::vector<uint32_t> ring = RingIds(x.manager);
         const int32_t latest = x.Object(0).m_trajectory.m_latestFrameId;
         // With every gesture off, frames 5 and 6 leave the ring, the first frame id and the
         // trajectory unchanged. Frame 7 has the wave on but m_running at 0, and changes nothing
         // either. Only frame 8, with both on, enters the ring.
         for (int j = 0; j < DUZGestureRecognizerManager::kRecognizers; ++j) {
             x.manager.ActivateGesture(static_cast<GestureType>(j), 0, nullptr);
         }
         x.Frame(5);
         x.Frame(6);
         x.manager.ActivateGesture(GESTURE_WAVE, 1, nullptr);
         x.manager.m_running = 0;
         x.Frame(7);
         EXPECT_EQ(ring, RingIds(x.manager));
         EXPECT_EQ(1u, x.manager.m_firstFrameId);
         EXPECT_EQ(latest, x.Object(0).m_trajectory.m_latestFrameId);
         EXPECT_TRUE(x.Busy(0));
         x.manager.m_running = 1;
         x.Frame(8);
         EXPECT_EQ(8u, x.manager.m_depthRing[0].m_frameId);
     }},
    {"after a reset three frames fill the ring, the fourth updates, the first multiple of 5 searches",
     [](ManagerOnScene& x) {
         // Reset(1) clears the current frame and the first frame id. Frames 10..12 then only fill
         // the ring; the background model keeps its old frame.
         for (uint32_t f = 1; f <= 5; ++f) {
             x.Frame(f);
         }
         x.manager.Reset(1);
         EXPECT_EQ(nullptr, x.manager.m_currentFrame);
         EXPECT_EQ(DUZGestureRecognizerManager::kNoFrame, x.manager.m_firstFrameId);
         const int32_t modelFrame = x.manager.m_focusBackgroundModel.m_nFrameId;
         for (uint32_t f = 10; f <= 12; ++f) {
             x.Frame(f);
             EXPECT_EQ(f, x.manager.m_currentFrame->m_frameId);
         }
         EXPECT_EQ(10u, x.manager.m_firstFrameId);
         EXPECT_EQ(modelFrame, x.manager.m_focusBackgroundModel.m_nFrameId);
         Vector3D<float> hand = x.TrueHand();
         ASSERT_EQ(1, x.manager.AssignTracker(*x.manager.m_currentFrame, hand, 0));
         // Sentinels: m_numTrackedBoxes shows whether the tracker update ran on frame 13. The -7
         // shows whether a candidate search rewrote the count on frames 14 and 15.
         x.manager.m_numTrackedBoxes = 0;
         x.manager.m_numHandCandidates = -7;
         x.Frame(13);
         EXPECT_EQ(13, x.manager.m_focusBackgroundModel.m_nFrameId);
         EXPECT_EQ(1, x.manager.m_numTrackedBoxes);
         x.Frame(14);
         EXPECT_EQ(-7, x.manager.m_numHandCandidates);
         x.Frame(15);
         EXPECT_NE(-7, x.manager.m_numHandCandidates);
     }},
    {"a frame earlier than the last starts over: objects freed, the ring refilled, heads forgotten",
     [](ManagerOnScene& x) {
         // The second session starts again at frame 1, below the 8 already seen. The update treats
         // that as a new stream: it frees the hand object, stops the head tracker and records 1 as
         // the first frame.
         for (uint32_t f = 1; f <= 8; ++f) {
             x.Frame(f);
         }
         Vector3D<float> hand = x.TrueHand();
         ASSERT_EQ(1, x.manager.AssignTracker(*x.manager.m_currentFrame, hand, 0));
         Vector3D<float> head(0, 650, 1700);
         ASSERT_EQ(1, x.manager.m_extremePointsReporter->AssignTracker(head, *x.manager.m_currentFrame, 1));
         // The same scene from its start again, as a recording on repeat.
         hand_test_kit::CameraSession again;
         ASSERT_TRUE(again.OpenScene(kWavingPerson, 320, 240)) << again.Error();
         ASSERT_TRUE(again.Next());
         x.manager.Update(again.Node(), again.Depth());
         EXPECT_FALSE(x.Busy(0));
         EXPECT_EQ(1u, x.manager.m_firstFrameId);
         EXPECT_EQ(0, x.manager.m_extremePointsReporter->m_trackers[0]->m_tracking);
         ASSERT_TRUE(again.Next());
         x.manager.Update(again.Node(), again.Depth());
         EXPECT_EQ(1u, x.manager.m_firstFrameId) << "a later frame goes on";
     }},
    {"a candidate is taken unless a busy window less than 100 mm away in depth or a head holds it",
     [](ManagerOnScene& x) {
         // The busy window spans columns 50..70 and rows 40..60. meeting shares its corner pixel
         // (70, 60); apart starts one column to the right. A depth counts only if it is strictly
         // less than 100 mm from 1000: 1099 and 901 do, 1100 and 900 do not.
         DUZTrackedObject& object = x.MarkTracking();
         object.m_tracker.m_searchBounds = Box2D<int>(50, 40, 70, 60);
         const Box2D<int> meeting(70, 60, 90, 80);
         const Box2D<int> apart(71, 40, 90, 60);
         DUZTrackedObject* found = nullptr;
         EXPECT_EQ(1, x.manager.IsTracked(meeting, 1099.0f, -1, &found));
         EXPECT_EQ(&object, found);
         EXPECT_EQ(1, x.manager.IsTracked(meeting, 901.0f, -1, nullptr));
         EXPECT_EQ(0, x.manager.IsTracked(meeting, 1100.0f, -1, &found));
         EXPECT_EQ(nullptr, found);
         EXPECT_EQ(0, x.manager.IsTracked(meeting, 900.0f, -1, nullptr));
         EXPECT_EQ(0, x.manager.IsTracked(apart, 1000.0f, -1, nullptr));
         // With 0 in place of -1, the same query finds no busy object.
         EXPECT_EQ(0, x.manager.IsTracked(meeting, 1000.0f, 0, nullptr));

         DUZExtremePointsReporter& reporter = *x.manager.m_extremePointsReporter;
         const Vector3D<float> candidate(0, 0, 1100);
         // A candidate counts as close only inside the head box, faces included, and only in Heads
         // mode. z 1100 is on the far face; 1101 is past it.
         reporter.m_candidates[0].m_box = Box3D<float>(Vector3D<float>(-100, -100, 1000), Vector3D<float>(100, 100, 1100));
         reporter.m_candidateCount = 1;
         reporter.m_candidates[0].m_mode = DUZExtremePointsReporter::Heads;
         EXPECT_EQ(1, x.manager.IsCloseToTrackedHead(candidate));
         EXPECT_EQ(0, x.manager.IsCloseToTrackedHead(Vector3D<float>(0, 0, 1101)));
         reporter.m_candidates[0].m_mode = DUZExtremePointsReporter::BasicExtremes;
         EXPECT_EQ(0, x.manager.IsCloseToTrackedHead(candidate));
     }},
    {"of two objects on one hand the later-started goes, on a tie the one visited second",
     [](ManagerOnScene& x) {
         // Three orderings of start frames. 40/45 must drop object 1, 45/40 object 0, and the
         // 42/42 tie object 1, the one visited second.
         for (uint32_t f = 1; f <= 6; ++f) {
             x.Frame(f);
         }
         struct Starts {
             int first, second, reset;
         };
         for (const Starts& s : {Starts{40, 45, 1}, Starts{45, 40, 0}, Starts{42, 42, 1}}) {
             SCOPED_TRACE(testing::Message() << s.first << ", " << s.second);
             x.manager.Reset(0);
             Vector3D<float> hand = x.TrueHand();
             // Points the current frame at a filled slot of the ring, so AssignTracker has a frame
             // to start on.
             x.manager.m_currentFrame = &x.manager.m_depthRing[6];
             ASSERT_EQ(1, x.manager.AssignTracker(*x.manager.m_currentFrame, hand, 0));
             Vector3D<float> again = hand;
             ASSERT_EQ(1, x.manager.AssignTracker(*x.manager.m_currentFrame, again, 0));
             ASSERT_TRUE(x.Busy(0) && x.Busy(1));
             x.Object(0).m_trajectory.m_startFrameId = s.first;
             x.Object(1).m_trajectory.m_startFrameId = s.second;
             // An object reset before its turn is not updated.
             const int updated = s.reset == 1 ? 1 : 2;
             // When object 1 goes, it is reset while object 0 is being updated, so only one update
             // is counted. When object 0 goes, both have already had their turn.
             EXPECT_EQ(updated, x.manager.UpdateTrackers(*x.manager.m_currentFrame, 0));
             EXPECT_EQ(s.reset == 0, !x.Busy(0));
             EXPECT_EQ(s.reset == 1, !x.Busy(1));
             EXPECT_EQ(updated, x.manager.m_numTrackedBoxes);
         }
     }},
    {"in progress is sent every frame, a stored completion once, raise hand every frame",
     [](ManagerOnScene& x) {
         // A status stored in the trajectory is sent once and then matches on every later frame.
         // An in-progress status is sent each time.
         x.MarkTracking();
         x.Script(GESTURE_CLICK, GESTURE_STATUS_IN_PROGRESS, true);
         EXPECT_EQ(10, x.DetectTenTimes());
         x.Script(GESTURE_WAVE, GESTURE_STATUS_COMPLETED, true);
         EXPECT_EQ(1, x.DetectTenTimes());
         ASSERT_EQ(1u, x.log.events.size());
         const NAEvent& event = x.log.events[0];
         EXPECT_EQ(NAEvent::GESTURE, event.kind);
         EXPECT_EQ(GESTURE_WAVE, event.gesture.gestureType);
         EXPECT_EQ(GESTURE_STATUS_COMPLETED, event.gesture.gestureStatus);
         EXPECT_EQ(static_cast<uint32_t>(x.Object(0).m_trajectory.m_trajectoryId), event.gesture.objectId);

         x.manager.ActivateGesture(GESTURE_WAVE, 0, nullptr);
         x.manager.ActivateGesture(GESTURE_RAISE_HAND, 1, nullptr);
         DUZTrackedObject& object = x.Object(0);
         object.m_hasForearm = 1;
         // All history at one point, with a forearm present, produces a raise-hand event every
         // frame. The same history without a forearm produces none.
         for (Vector3D<float>& p : object.m_trajectory.m_positions) {
             p = Vector3D<float>(0, 0, 1000);
         }
         EXPECT_EQ(10, x.DetectTenTimes());
         object.m_hasForearm = 0;
         EXPECT_EQ(0, x.DetectTenTimes());
     }},
    {"a just-lost object gets one last run, its completion sent, and is then freed",
     [](ManagerOnScene& x) {
         // The object is inactive but flagged as just lost, so it still gets one run. Its event
         // carries the old trajectory id. Afterwards the object is freed: the flag is cleared, it
         // gets a new id and its stored wave status is reset.
         DUZTrackedObject& object = x.MarkTracking();
         object.m_tracker.m_state = DUZHandTrackerBase::eInactive;
         object.m_trajectory.m_justLost = 1;
         const int id = object.m_trajectory.m_trajectoryId;
         ScriptedRecognizer& wave = x.Script(GESTURE_WAVE, GESTURE_STATUS_COMPLETED, true);
         x.log.events.clear();
         x.manager.DetectGestures(100);
         EXPECT_EQ(1, wave.runs);
         ASSERT_EQ(1u, x.log.events.size());
         EXPECT_EQ(static_cast<uint32_t>(id), x.log.events[0].gesture.objectId);
         EXPECT_EQ(0, object.m_trajectory.m_justLost);
         EXPECT_NE(id, object.m_trajectory.m_trajectoryId);
         EXPECT_EQ(GESTURE_STATUS_NONE, object.m_trajectory.m_gestureStatus[GESTURE_WAVE]);
         x.manager.DetectGestures(101);
         EXPECT_EQ(1, wave.runs) << "free objects are not run";
     }},
    {"a completed gesture stops the extreme point followed on the hand, not a head",
     [](ManagerOnScene& x) {
         // Tracker 3 follows a box around the hand. A completed click stops it only when the
         // candidate at that box is a head.
         DUZTrackedObject& object = x.MarkTracking();
         DUZExtremePointsReporter& reporter = *x.manager.m_extremePointsReporter;
         const Vector3D<float> hand = object.m_tracker.m_position;
         for (int mode : {DUZExtremePointsReporter::Heads, DUZExtremePointsReporter::BasicExtremes}) {
             SCOPED_TRACE(mode == DUZExtremePointsReporter::Heads ? "head" : "basic extreme");
             NAExtremePointTracker& tracker = *reporter.m_trackers[3];
             tracker.m_tracking = 1;
             tracker.m_headBox = Box3D<float>(hand - Vector3D<float>(60, 60, 60), hand + Vector3D<float>(60, 60, 60));
             reporter.m_candidateCount = 1;
             reporter.m_candidates[0].m_position = hand;
             reporter.m_candidates[0].m_box = tracker.m_headBox;
             reporter.m_candidates[0].m_mode = mode;
             // Clears the completion stored by the previous pass, which would otherwise make this
             // one a repeat that is not sent.
             object.m_trajectory.m_gestureStatus[GESTURE_CLICK] = GESTURE_STATUS_NONE;
             x.Script(GESTURE_CLICK, GESTURE_STATUS_COMPLETED, true);
             x.manager.DetectGestures(100);
             EXPECT_EQ(mode == DUZExtremePointsReporter::Heads ? 1 : 0, tracker.m_tracking);
             // In progress stops nothing.
             tracker.m_tracking = 1;
             x.Script(GESTURE_CLICK, GESTURE_STATUS_IN_PROGRESS, true);
             x.manager.DetectGestures(101);
             EXPECT_EQ(1, tracker.m_tracking);
         }
     }},
    {"a position one column outside the bounds sends nothing",
     [](ManagerOnScene& x) {
         // The recognizer runs on all ten frames. Column 160.5 lies outside the 0..159 bounds and
         // sends nothing; 158.5 lies inside and sends ten events. A NaN depth sends nothing.
         x.MarkTracking();
         ScriptedRecognizer& r = x.Script(GESTURE_CLICK, GESTURE_STATUS_IN_PROGRESS, false);
         r.position = Vector3D<float>(x.WorldXOfColumn(160.5f, 1000), 0, 1000);
         EXPECT_EQ(0, x.DetectTenTimes());
         EXPECT_EQ(10, r.runs);
         r.position = Vector3D<float>(x.WorldXOfColumn(158.5f, 1000), 0, 1000);
         EXPECT_EQ(10, x.DetectTenTimes());
         r.position = Vector3D<float>(0, 0, std::numeric_limits<float>::quiet_NaN());
         EXPECT_EQ(0, x.DetectTenTimes());
     }},
    {"hand sizes are held to 50..150 by 80..250 mm",
     [](ManagerOnScene& x) {
         DUZTrackedObject& object = x.MarkTracking();
         x.Script(GESTURE_CLICK, GESTURE_STATUS_IN_PROGRESS, false);
         object.m_trajectory.SetHandXYSize(100, Vector2D<float>(100, 300));
         ASSERT_EQ(10, x.DetectTenTimes());
         EXPECT_EQ(Vector2D<float>(150, 250), x.log.events[0].gesture.handSize);
         const float nan = std::numeric_limits<float>::quiet_NaN();
         struct Size {
             Vector2D<float> in, out;
         };
         // Each axis is clamped to its own range: x to 50..150 and y to 80..250. Zeros rise to the
         // minima (50, 80), and NaN gives the maxima (150, 250).
         for (const Size& s : {Size{{30, 300}, {50, 250}}, Size{{120, 100}, {120, 100}}, Size{{0, 0}, {50, 80}},
                               Size{{nan, nan}, {150, 250}}}) {
             EXPECT_EQ(s.out, DUZGestureRecognizerManager::ClampedHandSize(s.in)) << s.in.x << ' ' << s.in.y;
         }
     }},
    {"a frame that does not shrink to 160x120 by a whole factor is skipped",
     [](ManagerOnScene& x) {
         // 200x150 and 320x200 are not whole multiples of 160x120, and 80x60 is smaller than it.
         // None of the three touches the ring; the next real frame still lands in its slot.
         x.Frame(2);
         const std::vector<uint32_t> ring = RingIds(x.manager);
         for (const auto& size : {std::make_pair(200, 150), std::make_pair(320, 200), std::make_pair(80, 60)}) {
             xn::DepthMetaData odd;
             odd.AllocateData(size.first, size.second);
             std::fill(odd.WritableData(), odd.WritableData() + size.first * size.second, 1500);
             x.manager.Update(x.session.Node(), odd);
         }
         EXPECT_EQ(ring, RingIds(x.manager));
         x.Frame(3);
         EXPECT_EQ(3u, x.manager.m_depthRing[3].m_frameId);
     }},
    {"the forearm search follows the active recognizers",
     [](ManagerOnScene& x) {
         // The forearm search is needed when raise hand is on. Switching raise hand off afterwards
         // leaves it to what the moving-hand-candidate recognizer requires.
         EXPECT_EQ(0, x.manager.m_forearmRequired);
         x.manager.ActivateGesture(GESTURE_RAISE_HAND, 1, nullptr);
         EXPECT_EQ(1, x.manager.m_forearmRequired);
         x.manager.ActivateGesture(GESTURE_RAISE_HAND, 0, nullptr);
         EXPECT_EQ(0, x.manager.m_forearmRequired);
         x.manager.ActivateGesture(GESTURE_MOVING_HAND_CANDIDATE, 1, nullptr);
         x.manager.ActivateGesture(GESTURE_RAISE_HAND, 1, nullptr);
         x.manager.ActivateGesture(GESTURE_RAISE_HAND, 0, nullptr);
         EXPECT_EQ(x.manager.m_recognizers[GESTURE_MOVING_HAND_CANDIDATE]->RequiresForearm(),
                   x.manager.m_forearmRequired);
     }},
};

// A new ManagerOnScene for each case, so every case starts from one initialised frame.
TEST(GestureRecognizerManager, FrameStepsCandidatesAndEvents) {
    for (const Case& c : kManagerCases) {
        SCOPED_TRACE(c.first);
        ManagerOnScene x;
        c.second(x);
    }
}

// Initialize switches on every type up to GESTURE_WAVE, leaves the rest off, and keeps each
// recognizer in the slot of its own type. The default active bounds are the whole 160x120 focus
// image over 0..9999 mm.
TEST(GestureRecognizerManager, InitializeSwitchesClickAndWaveOnOverTheImage) {
    ManagerOnScene x;
    for (int j = 0; j < DUZGestureRecognizerManager::kRecognizers; ++j) {
        EXPECT_EQ(j <= GESTURE_WAVE ? 1 : 0, x.manager.m_recognizers[static_cast<size_t>(j)]->m_active) << j;
        EXPECT_EQ(static_cast<GestureType>(j), x.manager.m_recognizers[static_cast<size_t>(j)]->GetType());
    }
    const Box3D<float> all(Vector3D<float>(0, 0, 0), Vector3D<float>(159, 119, 9999));
    EXPECT_EQ(all.min, x.manager.GetActiveBounds().min);
    EXPECT_EQ(all.max, x.manager.GetActiveBounds().max);
    // A world box projects through the tables at its near and far depths;
    // the union of the active bounds always holds the origin.
    Box3D<float> world(Vector3D<float>(-100, -100, 1000), Vector3D<float>(100, 100, 2000));
    for (int j = 0; j < DUZGestureRecognizerManager::kRecognizers; ++j) {
        x.manager.ActivateGesture(static_cast<GestureType>(j), 0, nullptr);
    }
    x.manager.ActivateGesture(GESTURE_SWIPE_PLUS_X, 1, &world);
    const Box3D<float>& b = x.manager.m_recognizers[GESTURE_SWIPE_PLUS_X]->m_bounds;
    const WorldPointConverterBase<float>& c = *x.manager.m_converter;
    // For the world box, min x and max y use the inverse pixel size at 1000 mm, while max x and
    // min y use the one at 2000 mm.
    EXPECT_FLOAT_EQ(c.m_fCenterX - 100 * c.m_pInvPixelSizeAtDepth[1000], b.min.x);
    EXPECT_FLOAT_EQ(c.m_fCenterX + 100 * c.m_pInvPixelSizeAtDepth[2000], b.max.x);
    EXPECT_FLOAT_EQ(c.m_fCenterY - 100 * c.m_pInvPixelSizeAtDepth[2000], b.min.y);
    EXPECT_FLOAT_EQ(c.m_fCenterY + 100 * c.m_pInvPixelSizeAtDepth[1000], b.max.y);
    // A box whose depths cannot be looked up leaves the bounds as they were.
    const Box3D<float> before = b;
    // A NaN near depth and a far depth far beyond the tables: the activation keeps the old bounds
    // but still switches the swipe on.
    Box3D<float> broken(Vector3D<float>(-100, -100, std::nanf("")), Vector3D<float>(100, 100, 1e30f));
    x.manager.ActivateGesture(GESTURE_SWIPE_PLUS_X, 1, &broken);
    EXPECT_EQ(before.min, b.min);
    EXPECT_EQ(before.max, b.max);
    EXPECT_EQ(0.0f, x.manager.GetActiveBounds().min.x);
    EXPECT_EQ(2000.0f, x.manager.GetActiveBounds().max.z);
    // After initialisation, the hand-tracker event holds value 1 and reports module 0.
    EXPECT_EQ(1, x.manager.GetHandTrackerEvent()->m_value);
    EXPECT_EQ(0, x.manager.GetHandTrackerEvent()->GetReportingModule());
}

// Every resolution in the file leaves the focus work at 160x120. UseRobust defaults to true when
// the file does not set it.
TEST(GestureRecognizerManager, TheFocusResolutionStaysQQVGA) {
    vela_test::TempDir dir;
    struct Setting {
        const char* text;
        bool useRobust;
    };
    for (const Setting& s : {Setting{"Resolution=qqvga\nUseRobust=0\n", false},
                             Setting{"Resolution=QVGA\n", true}, Setting{"Resolution=VGA\nUseRobust=1\n", true},
                             Setting{"Resolution=SXGA\n", true}}) {
        SCOPED_TRACE(s.text);
        // The character after "Resolution=" differs between the settings and gives each one its
        // own file, because the INI cache keeps the first text read for each path.
        const std::string ini = dir.File(std::string("focus") + std::to_string(s.text[11]) + ".ini");
        std::ofstream(ini) << "[FocusRecognizer]\n" << s.text;
        ManagerOnScene x(ini);
        EXPECT_EQ(NAResolution::QQVGA, x.manager.m_resolution);
        EXPECT_EQ(s.useRobust, x.manager.m_useRobust);
        EXPECT_EQ(160, x.manager.m_depthRing[0].m_depth->XRes());
        EXPECT_EQ(120, x.manager.m_focusMask.Rows());
    }
}

// Every setting the gesture side reads from "FocusRecognizer", "FocusTracker"
// and "HandDetector", one line per reader: the manager, the recognizers in
// slot order, each tracked object's focus tracker, and the hand detector.
// The manager's detector keeps the first file it was initialised with, so
// a detector of its own stands for it.
std::string GestureSideSettings(const DUZGestureRecognizerManager& m, const DUZHandDetector& detector) {
    std::ostringstream out;
    out << "manager " << static_cast<int>(m.m_resolution) << ' ' << m.m_useRobust << '\n';
    const auto lines = [&out](const DUZStraightLinesGestureRecognizer& r) {
        out << r.m_maxAllowedAngleCos << ' ' << r.m_maxAllowedSTDForLine << ' ' << r.m_maxAllowedDeviationFromLine
            << ' ' << r.m_minDistForBackwardsMovement << ' ' << r.m_minThresholdOnVelocity << ' '
            << r.m_lookBackFrames;
    };
    // A reference dynamic_cast throws if a slot holds a recognizer of another class, so a wrong
    // slot fails the test.
    const auto& click = dynamic_cast<const DUZClickGestureRecognizer&>(*m.m_recognizers[GESTURE_CLICK]);
    out << "click ";
    lines(click);
    out << " | " << click.m_gesturePointingLocation << ' ' << click.m_movementLength << '\n';
    const auto& wave = dynamic_cast<const DUZWaveGestureRecognizer&>(*m.m_recognizers[GESTURE_WAVE]);
    out << "wave " << wave.m_waveMinNumberOfFlips << ' ' << wave.m_waveMinLength << ' '
        << wave.m_waveMaxDeviationFromMeanCycleLength << '\n';
    for (GestureType type : {GESTURE_SWIPE_PLUS_X, GESTURE_SWIPE_MINUS_X}) {
        const auto& swipe = dynamic_cast<const DUZSwipeGestureRecognizer&>(*m.m_recognizers[type]);
        out << "swipe ";
        lines(swipe);
        out << " | " << swipe.m_movementLength << ' ' << swipe.m_swipeDirection << '\n';
    }
    const auto& moving =
        dynamic_cast<const DUZMovingHandCandidateGestureRecognizer&>(*m.m_recognizers[GESTURE_MOVING_HAND_CANDIDATE]);
    out << "moving " << moving.m_minFrameForMotionGesture << ' ' << moving.m_maxFrameForMotionGesture << ' '
        << moving.m_stdThresholdMotionGesture << '\n';
    // Runs of objects with the same settings, each as a count and the line.
    std::vector<std::pair<int, std::string>> trackers;
    // Neighbouring objects with identical tracker settings collapse into one line with a count.
    // With the built-in settings that gives the single "50 focus trackers" line.
    for (const std::unique_ptr<DUZTrackedObject>& object : m.m_trackedObjects) {
        const DUZFocusHandTracker& t = object->m_tracker;
        std::ostringstream line;
        line << t.m_maxIterations << ' ' << t.m_lostTrackingRecoveryTimeLimit << ' '
             << t.m_convergenceDistanceThreshold << ' ' << t.m_searchBoundsSizeRW << ' ' << t.m_minHandArea << ' '
             << t.m_useHistogramBasedHandCenter << ' ' << t.m_factorY << ' ' << t.m_factorZ;
        if (trackers.empty() || trackers.back().second != line.str()) {
            trackers.emplace_back(0, line.str());
        }
        ++trackers.back().first;
    }
    for (const auto& run : trackers) {
        out << run.first << " focus trackers " << run.second << '\n';
    }
    out << "detector " << detector.m_maxDistanceForCC << ' ' << detector.m_useDepthIsolationFilter << '\n';
    return out.str();
}

// The gesture side's settings with ini ("" for none).
std::string GestureSideSettingsOf(const std::string& ini) {
    // The detector is initialised with the same file as the manager and at its QQVGA resolution.
    ManagerOnScene x(ini);
    DUZHandDetector detector(0);
    EXPECT_EQ(1, detector.Initialize(ini, 0, NAResolution::QQVGA, DUZGestureRecognizerManager::kDefaultMaxDepth));
    return GestureSideSettings(x.manager, detector);
}

// The shipped "HandAlgorithms.ini" spells out the built-in gesture settings:
// read or not, every setting of the manager, its recognizers, its focus
// trackers and the hand detector is the same. And every key it ships there
// is one a reader takes: a changed value changes a setting (a misspelt key
// would be skipped without a word).
TEST(GestureRecognizerManager, TheShippedSettingsAreTheDefaults) {
    const std::string shipped = std::string(VELA_DATA_DIR) + "/Vela2/HandAlgorithms.ini";
    std::string text;
    ASSERT_TRUE(ReadStringFromINIInternal(shipped, "FocusRecognizer", "Resolution", text));
    EXPECT_EQ("QQVGA", text);
    // Reading the shipped file, which holds EnableLogging, must leave the logger's state as it
    // was.
    const int enabled = NALogger::GetInstance().GetEnabled();

    const std::string builtIn = GestureSideSettingsOf("");
    EXPECT_EQ("manager 1 1\n"
              "click 0.85 17 50 0 0.5 25 | 0 0 0 160\n"
              "wave 4 50 50\n"
              "swipe 0.85 17 50 0 0.5 60 | 200 1 0 0\n"
              "swipe 0.85 17 50 0 0.5 60 | 200 -1 0 0\n"
              "moving 15 60 80\n"
              "50 focus trackers 5 0.1 10 -75 75 -75 75 -75 75 1500 1 1 0.5\n"
              "detector 50 0\n",
              builtIn);
    EXPECT_EQ(builtIn, GestureSideSettingsOf(shipped));
    EXPECT_EQ(enabled, NALogger::GetInstance().GetEnabled());

    std::ifstream file(shipped);
    const std::string shippedText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto entries =
        vela_test::IniSectionEntries(shippedText, {"FocusRecognizer", "FocusTracker", "HandDetector"});
    // A floor on the entries found, so a broken parse or a renamed section cannot pass with
    // nothing to check.
    EXPECT_LE(20u, entries.size());
    vela_test::TempDir dir;
    int variant = 0;
    for (const vela_test::IniEntry& entry : entries) {
        // "Resolution" takes one value only (read above), and "EnableLogging"
        // sets the process-wide logger.
        if (entry.key == "Resolution" || entry.key == "EnableLogging") {
            continue;
        }
        const std::string value = shippedText.substr(entry.valueStart, entry.valueEnd - entry.valueStart);
        SCOPED_TRACE(entry.key + "=" + value);
        // The first number changed: 1 becomes 0, any other grows by 1.
        std::string changedText;
        // Only the first number of the entry changes, so the new value stays within the key's
        // syntax.
        ASSERT_TRUE(vela_test::WithFirstNumberChanged(shippedText, entry, changedText));
        // The INI cache keeps the first text of each path: a path per variant.
        const std::string ini = dir.File("changed" + std::to_string(variant++) + ".ini");
        std::ofstream(ini) << changedText;
        // Every shipped key must change at least one setting in the dump; a key that no reader
        // takes would leave it equal.
        EXPECT_NE(builtIn, GestureSideSettingsOf(ini));
    }
}

// Without MaxShift, or with a hub that cannot serve the background model
// (here a stream without the zero-plane properties), gestures cannot work:
// Initialize fails, and an update does nothing.
TEST(GestureRecognizerManager, InitializeFailsWithoutMaxShiftOrABackgroundModel) {
    // A hub with nothing attached cannot serve a background model. Initialize returns 0, and even
    // with m_running set the update records no first frame.
    hand_test_kit::FixtureFrame frame(320, 240);
    std::vector<uint16_t> pixels(320 * 240, 2000);
    xn::DepthMetaData metaData;
    frame.Deliver(pixels, 1, 33333, metaData);
    NACommonData hub;
    {
        DUZGestureRecognizerManager manager;
        EXPECT_EQ(0, manager.Initialize(&hub, frame.Node(), metaData, "", -1, 0));
        manager.m_running = 1;
        manager.Update(frame.Node(), metaData);
        EXPECT_EQ(DUZGestureRecognizerManager::kNoFrame, manager.m_firstFrameId);
    }
    DUZGestureRecognizerManager manager;
    xn::DepthGenerator unbound;
    // The generator bound to no stream has no max-shift property. The failure message written to
    // stderr is captured and checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, manager.Initialize(&hub, unbound, metaData, "", -1, 0));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find("Couldn't get XN_STREAM_PROPERTY_MAX_SHIFT"));
}

}  // namespace
