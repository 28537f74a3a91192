// vela-evaluate: runs Vela's user tracker (or hand tracker) through the
// public interface on scenes of the synthetic camera, or on a recording of
// one, and measures what it reports against the scene renderer's truth
// (users with their skeletons, or hands and gestures).
// Prints one JSON line per scene on standard output and a short summary on
// standard error (README.md).

#include <OpenNI.h>
#include <Vela.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Evaluate/EvaluationOptions.h"
#include "Evaluate/FloorEvaluation.h"
#include "Evaluate/FloorSweep.h"
#include "Evaluate/HandEvaluation.h"
#include "Evaluate/JsonWriter.h"
#include "Evaluate/SeedSummary.h"
#include "Evaluate/SuiteTable.h"
#include "Evaluate/UserEvaluation.h"
#include "SceneRenderer/RegularFile.h"
#include "SceneRenderer/SceneRenderer.h"
#include "SyntheticCamera/DeviceUri.h"
#include "SyntheticCamera/RecentFrames.h"

using namespace vela;
using namespace vela::evaluate;

namespace {

// Printed after any option error, before main returns 2.
const char kUsage[] =
    "usage: vela-evaluate [options] SCENE|default...\n"
    "Runs the user tracker (or the hand tracker) on each scene of the synthetic\n"
    "camera and prints what it reports against the scene's truth, one JSON line\n"
    "per scene. Run it where \"Vela.ini\" names the data directory (data/).\n"
    "  --hands                the hand tracker, with wave, click and hand raise on\n"
    "  --start-hand F:P:SIDE  start tracking person P's left or right hand at its\n"
    "                         visible centroid after frame F (from 0); repeatable;\n"
    "                         a scene's \"track T hand=SIDE\" lines do the same\n"
    "  --start-at-gestures    start a hand where a wave or click completes\n"
    "  --no-skeleton          start neither skeleton tracking nor pose detection\n"
    "                         for new users (user mode)\n"
    "  --frames N             frames to read (default: the scene's)\n"
    "  --resolution WxH       320x240 or 640x480 (default: the scene's camera)\n"
    "  --seed N               replace the scene's sensor seed\n"
    "  --seeds N|A,B,...      run each scene with the sensor seeds 1 to N (or\n"
    "                         those listed) and summarise over them\n"
    "  --recording FILE.oni   play this recording of the one scene instead\n"
    "  --table FILE           append a Markdown table of each scene's skeleton\n"
    "                         figures to FILE (user mode)\n"
    "  --legs FILE            append each tracked frame's hips, knees and feet to\n"
    "                         FILE (user mode; vela-compare-suites reads them)\n"
    "  --floor-sweep          the floor sweep's rooms, the furnished ones (320x240)\n"
    "                         last, instead of scenes (60 frames each unless\n"
    "                         --frames; only one size with --resolution)\n"
    "  --held-out             with --floor-sweep: rooms no test was tuned on\n"
    "                         instead (320x240, each at its own sensor seed)\n"
    "  --tilt N               with --floor-sweep: the 320x240 rooms without a\n"
    "                         person, the camera tilted N degrees down (0 to 89)\n"
    "                         instead (sensor seeds 1 to 3 in turn)\n";

scene::Vec3 ToVec3(const VelaPoint3f& p) { return scene::Vec3(p.x, p.y, p.z); }

// Narrows each double coordinate to float for the tracker's point type.
VelaPoint3f ToPoint(const scene::Vec3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// One scene: its truth renderer and the device the tracker reads.
class Source {
public:
    // Loads the scene, or the built-in default, and reads its text for RunSegments. It applies
    // --seed, builds the truth renderer and picks the frame count. Unless a recording is given, it
    // builds the synthetic camera URI. It then opens the device and, for a recording, caps the
    // frames at its length. On failure it returns false with the reason in error.
    bool Open(const std::string& name, const EvaluationOptions& options, std::string& error) {
        if (name == "default") {
            m_scene = scene::DefaultScene();
        } else if (!scene::LoadSceneFile(name, m_scene, error)) {
            return false;
        }
        // The scene is read a second time, bounded by kMaxSceneBytes, to keep its text. The
        // default scene leaves m_text empty.
        if (name != "default" && !scene::ReadRegularFile(name, kMaxSceneBytes, m_text, error)) return false;
        if (options.hasSeed) m_scene.sensor.nSeed = options.seed;
        m_renderer = std::make_unique<scene::SceneRenderer>(m_scene);
        // A frame count of zero or less from the options means the scene's own count.
        m_nFrames = options.frames > 0 ? options.frames : m_scene.nFrames;
        std::string uri = options.recording;
        if (uri.empty()) {
            char absolute[PATH_MAX];
            // The camera is given the file's absolute path, and a name that cannot be resolved,
            // such as a missing file, fails here.
            if (name != "default" && realpath(name.c_str(), absolute) == nullptr) {
                error = name + ": cannot be resolved";
                return false;
            }
            std::vector<std::string> query;
            if (name != "default") query.push_back("file=" + synthetic::EncodeUriValue(absolute));
            if (options.width > 0) {
                query.push_back("resolution=" + std::to_string(options.width) + "x" + std::to_string(options.height));
            }
            if (options.hasSeed) query.push_back("seed=" + std::to_string(options.seed));
            uri = name == "default" ? "synthetic://default" : "synthetic://scene";
            for (size_t i = 0; i < query.size(); ++i) uri += (i == 0 ? "?" : "&") + query[i];
        }
        // OpenNI2's file player would wait for ever on a FIFO.
        struct stat info;
        // Only a recording path is checked. If stat fails, the error is left to the device open
        // below.
        if (!options.recording.empty() && stat(uri.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            error = uri + ": not a regular file";
            return false;
        }
        if (m_device.open(uri.c_str()) != openni::STATUS_OK) {
            error = "cannot open " + uri + ": " + openni::OpenNI::getExtendedError();
            return false;
        }
        if (!options.recording.empty()) {
            // Never read past the end: a recording starts over with new time stamps.
            openni::VideoStream depth;
            if (depth.create(m_device, openni::SENSOR_DEPTH) == openni::STATUS_OK) {
                // A failed depth stream or a count of 0 leaves m_nRecorded at 0 and m_nFrames
                // unchanged.
                m_nRecorded = m_device.getPlaybackControl()->getNumberOfFrames(depth);
                // For example, a 100-frame recording with --frames 300 reads 100 frames, while
                // --frames 50 still reads 50.
                if (m_nRecorded > 0 && m_nRecorded < m_nFrames) m_nFrames = m_nRecorded;
                depth.destroy();
            }
        }
        return true;
    }
    // After the tracker is made: one recorded frame per read.
    void PlayFramePerRead() {
        // Only a file device is changed; a live synthetic camera is left as it is.
        if (m_device.isFile()) m_device.getPlaybackControl()->setSpeed(-1.0f);
    }
    openni::Device* Device() { return &m_device; }
    int Frames() const { return m_nFrames; }
    // The hand starts the scene file names ("track" lines).
    std::vector<HandStart> SceneStarts() const {
        std::vector<HandStart> starts;
        for (size_t i = 0; i < m_scene.people.size(); ++i) {
            for (const scene::TrackStart& t : m_scene.people[i].trackStarts) {
                // Times in seconds become frame numbers at the scene's rate, and people are
                // numbered from 1. For example, a start at 2.0 s at 30 fps becomes frame 60 for
                // the first person.
                starts.push_back({static_cast<int>(std::lround(t.time * m_scene.dFps)), static_cast<int>(i + 1), t.side});
            }
        }
        return starts;
    }
    // Whether the frame is a recording's last: playback may skip frames
    // before the speed is set, and a further read would start over.
    bool AtEnd(const OniFrame* depth) const {
        // Frame indices count from 1, so an index equal to the recorded count is the last frame. A
        // live source (m_nRecorded 0) is never at its end.
        return m_nRecorded > 0 && depth != nullptr && depth->frameIndex >= m_nRecorded;
    }
    double Fps() const { return m_scene.dFps; }
    const scene::Scene& SceneDef() const { return m_scene; }
    // The scene file's text (empty for the default scene).
    const std::string& Text() const { return m_text; }
    // The truth behind a depth frame (its index from 1 is the scene's frame
    // from 0, live and recorded alike).
    const scene::RenderedFrame& Truth(const OniFrame* depth, int fallbackIndex) {
        // Without a depth frame, the caller's loop counter stands for the scene frame.
        const int index = depth != nullptr ? depth->frameIndex - 1 : fallbackIndex;
        if (depth != nullptr) {
            const scene::RenderSettings& s = m_renderer->Settings();
            // The renderer follows the device's actual size, for example after --resolution
            // 640x480, so that truth and reports share pixel coordinates.
            if (s.nWidth != depth->width || s.nHeight != depth->height) {
                m_renderer->SetResolution(depth->width, depth->height);
            }
        }
        // The frame lands in m_frame, so the returned reference is overwritten by the next call to
        // Truth.
        synthetic::RenderOrTakeRecent(
            [this](int id, void* data, int* size) { return m_device.getProperty(id, data, size) == openni::STATUS_OK; },
            *m_renderer, index, m_frame);
        return m_frame;
    }
    // A scene given as text, written to a temporary file for the camera.
    bool OpenText(const std::string& text, const EvaluationOptions& options, std::string& error) {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkstemp replaces the trailing XXXXXX in
        // place.
        std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vela-evaluate-XXXXXX";
        const int fd = mkstemp(&path[0]);
        if (fd < 0) {
            error = "cannot create a temporary scene file in " + path;
            return false;
        }
        // Kept before writing, so the destructor removes the file even if the write or the open
        // fails.
        m_tempFile = path;
        // A single write call is made, and anything short of the full text counts as a failure.
        const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (close(fd) != 0 || !written) {
            error = "cannot write " + path;
            return false;
        }
        // From here on, the temporary file is handled like any scene file, including the second
        // read of its text.
        return Open(path, options, error);
    }

    const scene::DepthCamera& Camera() const { return m_renderer->Camera(); }
    // The device is closed before its scene file is removed.
    ~Source() {
        m_device.close();
        if (!m_tempFile.empty()) unlink(m_tempFile.c_str());
    }

private:
    // As the scene reader bounds it.
    static constexpr size_t kMaxSceneBytes = 4u << 20;
    scene::Scene m_scene;
    std::string m_text;
    std::unique_ptr<scene::SceneRenderer> m_renderer;
    scene::RenderedFrame m_frame;
    openni::Device m_device;
    int m_nFrames = 0;
    int m_nRecorded = 0;  // frames of a recording; 0 live
    std::string m_tempFile;
};

// Copies the state and each of the VELA_JOINT_COUNT joints' position and confidence.
ReportedSkeleton ToReported(const VelaSkeleton& skeleton) {
    ReportedSkeleton reported;
    reported.state = skeleton.state;
    for (int i = 0; i < VELA_JOINT_COUNT; ++i) {
        reported.joints[static_cast<size_t>(i)] = {ToVec3(skeleton.joints[i].position),
                                                   skeleton.joints[i].positionConfidence};
    }
    return reported;
}

// Starts the user tracker on the source's device, then reads up to Frames() frames. Each frame is
// paired with its truth and fed to the user and floor evaluations. The loop ends early at a
// recording's last frame or on a read failure. The tracker is shut down on every path after a
// successful start, and the result is false only when a read failed.
bool RunUsers(Source& source, UserEvaluation& evaluation, FloorEvaluation& floor, std::string& error) {
    VelaUserTrackerHandle tracker = nullptr;
    if (velaInitializeUserTrackerByDevice(source.Device(), &tracker) != VELA_STATUS_OK) {
        error = "the user tracker could not start (see the log)";
        return false;
    }
    source.PlayFramePerRead();
    bool ok = true;
    std::vector<ReportedUser> users;
    for (int n = 0; n < source.Frames(); ++n) {
        VelaUserTrackerFrame* frame = nullptr;
        if (velaReadUserTrackerFrame(tracker, &frame) != VELA_STATUS_OK) {
            error = "no frame could be read";
            ok = false;
            break;
        }
        // Uses the loop counter only when the frame carries no depth frame.
        const scene::RenderedFrame& truth = source.Truth(frame->depthFrame, n);
        // Set on every frame, because the truth's size follows the device's frames.
        evaluation.SetResolution(truth.nWidth, truth.nHeight);
        users.clear();
        for (int i = 0; i < frame->userCount; ++i) {
            const VelaUserData& u = frame->users[i];
            users.push_back({u.id, u.state, ToVec3(u.centerOfMass), ToReported(u.skeleton)});
            // As vela-track does: the calibration pose starts the skeleton.
            if ((u.state & VELA_USER_STATE_NEW) != 0 && evaluation.Skeletons()) {
                velaStartSkeletonTracking(tracker, u.id);
                velaStartPoseDetection(tracker, u.id, VELA_POSE_PSI);
                velaStartPoseDetection(tracker, u.id, VELA_POSE_CROSSED_HANDS);
            }
        }
        // The user map is compared with the truth only when its size matches; otherwise the
        // evaluation gets nullptr.
        const bool sameSize = frame->userMap.pixels != nullptr && frame->userMap.width == truth.nWidth &&
                              frame->userMap.height == truth.nHeight;
        ReportedFloor reportedFloor;
        // The floor counts as reported only when its confidence is positive; the same test goes to
        // the floor evaluation.
        reportedFloor.Set(frame->floorConfidence > 0.0f, ToVec3(frame->floor.point), ToVec3(frame->floor.normal));
        evaluation.SetReportedFloor(reportedFloor);
        evaluation.AddFrame(truth.truth, truth.users, sameSize ? frame->userMap.pixels : nullptr, users);
        floor.AddFrame(truth, source.Camera(), frame->floorConfidence > 0.0f, ToVec3(frame->floor.point),
                       ToVec3(frame->floor.normal));
        // Checked before the release, because the depth frame belongs to the tracker frame.
        const bool end = source.AtEnd(frame->depthFrame);
        velaUserTrackerFrameRelease(tracker, frame);
        if (end) break;
    }
    velaShutdownUserTracker(tracker);
    return ok;
}

// Like RunUsers, but for the hand tracker with wave, click and hand raise detection on. After each
// frame is evaluated, it starts hands from the --start-hand options, the scene's track lines and,
// with --start-at-gestures, each wave or click reported in that frame.
bool RunHands(Source& source, const EvaluationOptions& options, HandEvaluation& evaluation, std::string& error) {
    VelaHandTrackerHandle tracker = nullptr;
    if (velaInitializeHandTrackerByDevice(source.Device(), &tracker) != VELA_STATUS_OK) {
        error = "the hand tracker could not start (see the log)";
        return false;
    }
    source.PlayFramePerRead();
    for (VelaGestureType type : {VELA_GESTURE_WAVE, VELA_GESTURE_CLICK, VELA_GESTURE_HAND_RAISE}) {
        velaStartGestureDetection(tracker, type);
    }
    std::vector<HandStart> starts = options.starts;
    // Command-line starts come first, then the scene's own.
    for (const HandStart& start : source.SceneStarts()) starts.push_back(start);
    bool ok = true;
    std::vector<ReportedHand> hands;
    std::vector<ReportedGesture> gestures;
    for (int n = 0; n < source.Frames(); ++n) {
        VelaHandTrackerFrame* frame = nullptr;
        if (velaReadHandTrackerFrame(tracker, &frame) != VELA_STATUS_OK) {
            error = "no frame could be read";
            ok = false;
            break;
        }
        const scene::RenderedFrame& truth = source.Truth(frame->depthFrame, n);
        hands.clear();
        gestures.clear();
        for (int i = 0; i < frame->handCount; ++i) {
            hands.push_back({frame->hands[i].id, frame->hands[i].state, ToVec3(frame->hands[i].position)});
        }
        for (int i = 0; i < frame->gestureCount; ++i) {
            gestures.push_back({frame->gestures[i].type, ToVec3(frame->gestures[i].currentPosition)});
        }
        evaluation.AddFrame(truth.truth, truth.users, truth.parts, truth.nWidth, truth.nHeight, hands, gestures);
        for (const HandStart& start : starts) {
            // A start fires on the truth frame number it names. A person number beyond the truth's
            // users is skipped.
            if (start.frame != truth.truth.nFrame || static_cast<size_t>(start.person) > truth.truth.users.size()) {
                continue;
            }
            // Persons count from 1, and side 0 is the left hand, as the message below prints it.
            const scene::HandTruth& hand = truth.truth.users[static_cast<size_t>(start.person - 1)].hands[start.side];
            if (hand.nVisiblePixels == 0) {
                std::fprintf(stderr, "vela-evaluate: frame %d: person %d's %s hand is not seen, not started\n",
                             start.frame, start.person, start.side == 0 ? "left" : "right");
                continue;
            }
            const VelaPoint3f at = ToPoint(hand.centroid);
            int16_t id = 0;
            // Only a positive id is taken as a started hand and noted for the evaluation.
            if (velaStartHandTracking(tracker, &at, &id) == VELA_STATUS_OK && id > 0) {
                evaluation.NoteStart(start.person, start.side, id);
            }
        }
        // Hand raise gestures never start a hand here.
        if (options.startAtGestures) {
            for (const ReportedGesture& g : gestures) {
                if (g.type != VELA_GESTURE_WAVE && g.type != VELA_GESTURE_CLICK) continue;
                const VelaPoint3f at = ToPoint(g.position);
                int16_t id = 0;
                if (velaStartHandTracking(tracker, &at, &id) == VELA_STATUS_OK && id > 0) {
                    evaluation.NoteStartAt(g.position, id);
                }
            }
        }
        const bool end = source.AtEnd(frame->depthFrame);
        velaHandTrackerFrameRelease(tracker, frame);
        if (end) break;
    }
    velaShutdownHandTracker(tracker);
    return ok;
}

// "N frames (S s)", or "-" when either end is missing.
std::string FramesBetween(int from, int to, double fps) {
    // For example, from 30 to 90 at 30 fps gives "60 frames (2.00 s)". A rate of zero or less
    // prints 0.00 s.
    if (from < 0 || to < 0) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%d frames (%.2f s)", to - from, fps > 0.0 ? (to - from) / fps : 0.0);
    return text;
}

// Prints one line: each public joint's hits as a percentage of the tracked frames.
void PrintJointShares(const char* indent, const std::array<JointFigures::Joint, kPublicJointCount>& joints,
                      int trackedFrames) {
    std::string line = indent;
    for (int i = 0; i < kPublicJointCount; ++i) {
        char item[64];
        std::snprintf(item, sizeof item, " %s %.0f%%", PublicJointName(i),
                      100.0 * joints[static_cast<size_t>(i)].hits / static_cast<double>(trackedFrames));
        line += item;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

void PrintSkeletonSummary(const UserEvaluation& evaluation, const UserEvaluation::Person& p) {
    const JointAccuracy& s = p.skeleton;
    const int pose = evaluation.CalibrationPoseFrameOf(p.id);
    // A skeleton that was never tracked gets only its calibration and pose start frames.
    if (s.FirstTrackedFrame() < 0) {
        std::fprintf(stderr, "    skeleton: never tracked; calibrating from frame %d, calibration pose from frame %d\n",
                     s.FirstCalibratingFrame(), pose);
        return;
    }
    const Summary errors = Summarize(s.AllErrors());
    // Used when there are no joint errors to summarise.
    char error[64] = "no joint positions";
    if (errors.count > 0) {
        std::snprintf(error, sizeof error, "error mean %.0f mm, median %.0f mm", errors.mean, errors.median);
    }
    std::fprintf(stderr,
                 "    skeleton: tracked %d frames from frame %d (%d after entry), calibration %s from calibrating, "
                 "%s from the pose, %d frames lost after; joints within 100 mm %.1f %%, %s, confident %.1f %%\n",
                 s.TrackedFrames(), s.FirstTrackedFrame(), s.FirstTrackedFrame() - p.entryFrame,
                 FramesBetween(s.FirstCalibratingFrame(), s.FirstTrackedFrame(), evaluation.Fps()).c_str(),
                 FramesBetween(pose, s.FirstTrackedFrame(), evaluation.Fps()).c_str(), s.LostFrames(),
                 100.0 * s.HitShare(), error, 100.0 * s.ConfidentShare());
    PrintJointShares("     ", s.Joints(), s.TrackedFrames());
    // A user validated by the learned estimator is tracked on its skeleton
    // first: both phases apart.
    if (s.BeforeHandover().TrackedFrames() > 0 && s.FromHandover().TrackedFrames() > 0) {
        std::fprintf(stderr, "    hand-over to the model-based tracker at frame %d, %d frames after the first tracked\n",
                     s.HandoverFrame(), s.HandoverFrame() - s.FirstTrackedFrame());
    }
    // The per-phase breakdown is printed only when the estimator phase covers some, but not all,
    // of the tracked frames.
    if (s.BeforeHandover().TrackedFrames() > 0 && s.BeforeHandover().TrackedFrames() < s.TrackedFrames()) {
        for (const auto& [name, figures] : {std::pair<const char*, const JointFigures*>("estimator", &s.BeforeHandover()),
                                            std::pair<const char*, const JointFigures*>("model", &s.FromHandover())}) {
            std::fprintf(stderr, "    %s phase: %d frames, joints within 100 mm %.1f %%\n", name,
                         figures->TrackedFrames(), 100.0 * figures->HitShare());
            PrintJointShares("     ", figures->Joints(), figures->TrackedFrames());
        }
    }
}

void PrintUserSummary(const std::string& name, const UserEvaluation& evaluation) {
    std::fprintf(stderr, "%s: %d frames, false users %zu (%d frames)\n", name.c_str(), evaluation.Frames(),
                 evaluation.FalseUserIds().size(), evaluation.FalseUserFrames());
    for (const UserEvaluation::Person& p : evaluation.People()) {
        const Summary com = Summarize(p.comErrors);
        double iou = 0.0;
        for (double v : p.iou) iou += v;
        // The delay counts from the person's entry frame. For example, entry at 10 and a first
        // report at 14 prints "reported after 4 frames".
        const std::string report = p.firstReportFrame >= 0
                                       ? "reported after " + std::to_string(p.firstReportFrame - p.entryFrame) + " frames"
                                       : std::string("never reported");
        std::fprintf(stderr,
                     "  person %d: visible %d frames, IoU %.3f, %s, %zu ids, %d switches, %d lost in view, centre "
                     "error mean %.0f mm\n",
                     p.id, p.visibleFrames, p.iou.empty() ? 0.0 : iou / static_cast<double>(p.iou.size()),
                     report.c_str(), p.identity.Ids().size(), p.identity.Switches(), p.lostInView, com.mean);
        if (evaluation.Skeletons()) PrintSkeletonSummary(evaluation, p);
    }
}

void PrintHandSummary(const std::string& name, const HandEvaluation& evaluation) {
    std::fprintf(stderr, "%s: %d reports far from every hand\n", name.c_str(), evaluation.FarReports());
    for (const HandEvaluation::Hand& h : evaluation.Hands()) {
        // Hands that were never followed are left out of the summary.
        if (h.followedFrom < 0) continue;
        const Summary e = Summarize(h.centroidErrors);
        std::fprintf(stderr, "  person %d %s hand: tracked %d of %d visible frames, error median %.0f mm, p95 %.0f mm\n",
                     h.person, h.side == 0 ? "left" : "right", h.trackedFrames, h.visibleFrames, e.median, e.p95);
    }
    for (const HandEvaluation::GestureResult& g : evaluation.Gestures()) {
        std::fprintf(stderr, "  %s %.2f-%.2f s: %d detections\n", GestureName(g.window.type), g.window.start,
                     g.window.end, g.count);
    }
    const auto& f = evaluation.FalseGestures();
    // The three counts are indexed as wave, click and hand raise, in that order.
    std::fprintf(stderr, "  false gestures: wave %d, click %d, hand raise %d\n", f[0], f[1], f[2]);
}

void PrintFloorSummary(const FloorEvaluation& floor) {
    const std::vector<FloorEvaluation::Frame>& frames = floor.Frames();
    const FloorEvaluation::Frame* last = nullptr;
    // After the scan, last is the final frame whose floor was known.
    for (const FloorEvaluation::Frame& f : frames) last = f.known ? &f : last;
    if (last == nullptr) {
        // When the floor was never known, the shown fraction comes from the first frame, and 0
        // with no frames.
        std::fprintf(stderr, "  floor: never reported (%.1f %% of the image shows it)\n",
                     frames.empty() ? 0.0 : 100.0 * frames.front().view.fraction);
        return;
    }
    std::fprintf(stderr,
                 "  floor: from frame %d, last %.2f degrees, %+.0f mm below the camera, %+.0f mm in view (%.1f %% of "
                 "the image shows it)\n",
                 floor.FirstKnownFrame(), last->error.angleDeg, last->error.distanceMm, last->error.viewDistanceMm,
                 100.0 * last->view.fraction);
}

// One run of a scene: the members of its JSON object and its summary on
// standard error (one line per scene, or per seed with --seeds); false with
// the reason in `error`.
template <class Evaluation>
bool RunOnce(const std::string& name, const std::string& text, const EvaluationOptions& options,
             Evaluation& evaluation, JsonWriter& json, std::string& error) {
    Source source;
    // An empty text opens the scene by name; otherwise the text goes through a temporary file.
    if (!(text.empty() ? source.Open(name, options, error) : source.OpenText(text, options, error))) return false;
    FloorEvaluation floor;
    bool ok = false;
    if constexpr (std::is_same_v<Evaluation, HandEvaluation>) {
        // Replaces the caller's evaluation with one built for the source's frame rate.
        evaluation = HandEvaluation(source.Fps());
        ok = RunHands(source, options, evaluation, error);
    } else {
        // The larger of the frames read and the scene's frames, so the evaluation covers both a
        // shortened and a lengthened run.
        evaluation.SetScene(source.SceneDef(), std::max(source.Frames(), source.SceneDef().nFrames));
        evaluation.SetSkeletons(options.skeletons);
        evaluation.SetSegments(RunSegments(source.Text(), std::max(source.Frames(), source.SceneDef().nFrames)));
        std::string legs;
        // The leg trace collects into a local string during the run, is detached afterwards, and
        // is appended to the file only when the run succeeded.
        if (!options.legs.empty()) evaluation.SetLegTrace(&legs);
        ok = RunUsers(source, evaluation, floor, error);
        evaluation.SetLegTrace(nullptr);
        if (ok && !options.legs.empty() && !AppendToFile(options.legs, legs)) {
            error = options.legs + ": cannot be written";
            return false;
        }
    }
    if (!ok) return false;
    // The evaluation's members go into the caller's open JSON object. User mode then adds a
    // "floor" member.
    evaluation.Write(json);
    if constexpr (!std::is_same_v<Evaluation, HandEvaluation>) {
        json.Key("floor");
        floor.Write(json);
    }
    // With --seeds, per-run summaries are left out; RunOverSeeds prints a table instead.
    if (options.seeds.empty()) {
        if constexpr (std::is_same_v<Evaluation, HandEvaluation>) {
            PrintHandSummary(name, evaluation);
        } else {
            PrintUserSummary(name, evaluation);
            PrintFloorSummary(floor);
        }
    }
    return true;
}

// The scene once per seed of --seeds: each run as an entry of "runs", the
// summary over them as "over_seeds" and as a table on standard error.
template <class Evaluation, class SeedSummary>
bool RunOverSeeds(const std::string& name, const std::string& text, const EvaluationOptions& options, JsonWriter& json,
                  std::string& error) {
    SeedSummary summary;
    // The seed list goes first, then one object per run, then the summary.
    json.Key("seeds").BeginArray();
    for (uint64_t seed : options.seeds) json.Integer(static_cast<long long>(seed));
    json.EndArray();
    json.Key("runs").BeginArray();
    for (uint64_t seed : options.seeds) {
        // Each run gets a copy of the options, with the seed forced to this one.
        EvaluationOptions run = options;
        run.hasSeed = true;
        run.seed = seed;
        Evaluation evaluation;
        json.BeginObject();
        json.Key("seed").Integer(static_cast<long long>(seed));
        // On a failure the JSON is left unfinished, but Evaluate discards it along with the line.
        if (!RunOnce(name, text, run, evaluation, json, error)) {
            error = "seed " + std::to_string(seed) + ": " + error;
            return false;
        }
        json.EndObject();
        // The summary gets a run only after that run succeeded and its JSON object is closed.
        summary.Add(seed, evaluation);
        std::fprintf(stderr, "%s: seed %llu done\n", name.c_str(), static_cast<unsigned long long>(seed));
    }
    json.EndArray();
    json.Key("over_seeds").BeginObject();
    summary.Write(json);
    json.EndObject();
    std::fprintf(stderr, "%s\n%s", name.c_str(), summary.Table().c_str());
    // The Markdown table exists only in user mode.
    if constexpr (std::is_same_v<SeedSummary, UserSeedSummary>) {
        if (!options.table.empty() && !AppendToFile(options.table, SuiteTable(name, summary))) {
            error = options.table + ": cannot be written";
            return false;
        }
    }
    return true;
}

// One scene, from a file or "default" (`text` empty) or given as text;
// false with the reason in `error`.
bool Evaluate(const std::string& name, const std::string& text, const EvaluationOptions& options, std::string& line,
              std::string& error) {
    // One JSON object per scene. Its text is handed to line only when every run succeeded.
    JsonWriter json;
    json.BeginObject();
    json.Key("scene").String(name);
    json.Key("source").String(options.recording.empty() ? "camera" : options.recording);
    json.Key("mode").String(options.hands ? "hands" : "users");
    bool ok = false;
    if (!options.seeds.empty()) {
        ok = options.hands ? RunOverSeeds<HandEvaluation, HandSeedSummary>(name, text, options, json, error)
                           : RunOverSeeds<UserEvaluation, UserSeedSummary>(name, text, options, json, error);
    } else if (options.hands) {
        HandEvaluation evaluation;
        ok = RunOnce(name, text, options, evaluation, json, error);
    } else {
        UserEvaluation evaluation;
        ok = RunOnce(name, text, options, evaluation, json, error);
        // A single run with --table still makes a table, from a one-entry summary under the
        // scene's seed.
        if (ok && !options.table.empty()) {
            UserSeedSummary once;
            once.Add(evaluation.Seed(), evaluation);
            if (!AppendToFile(options.table, SuiteTable(name, once))) {
                error = options.table + ": cannot be written";
                ok = false;
            }
        }
    }
    if (!ok) return false;
    json.EndObject();
    line = json.Text();
    return true;
}

}  // namespace

// The scenes to evaluate: names and, for the floor sweep, their text.
std::vector<std::pair<std::string, std::string>> ScenesOf(const EvaluationOptions& options) {
    // Without the floor sweep, each scene name is paired with empty text, so it is read from its
    // file.
    std::vector<std::pair<std::string, std::string>> scenes;
    if (!options.floorSweep) {
        for (const std::string& name : options.scenes) scenes.emplace_back(name, std::string());
        return scenes;
    }
    // Sweep rooms default to 60 frames.
    const int frames = options.frames > 0 ? options.frames : 60;
    // --held-out takes precedence over --tilt, and a tilt of 0 or more over the plain sweep.
    const std::vector<FloorSweepRoom> rooms = options.heldOut     ? HeldOutFloorRooms(frames)
                                              : options.tilt >= 0 ? TiltedFloorRooms(options.tilt, frames)
                                                                  : FloorSweepRooms(options.width, frames);
    for (const FloorSweepRoom& room : rooms) scenes.emplace_back(room.name, room.text);
    return scenes;
}

int main(int argc, char** argv) {
    EvaluationOptions options;
    std::string error;
    // argv[0] is left out of the options.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!ParseEvaluationOptions(args, options, error)) {
        std::fprintf(stderr, "vela-evaluate: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    // Standard output carries the JSON lines alone: the library's console
    // log goes there too, so it is moved to standard error.
    std::fflush(stdout);
    // The real standard output is kept in jsonFd. Then descriptor 1 is pointed at standard error,
    // and the JSON stream writes to the kept descriptor.
    const int jsonFd = dup(STDOUT_FILENO);
    FILE* json = jsonFd >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) >= 0 ? fdopen(jsonFd, "w") : nullptr;
    if (json == nullptr) {
        std::perror("vela-evaluate: standard output");
        return 1;
    }
    // Vela starts before OpenNI2 and is shut down after it.
    if (velaInitialize() != VELA_STATUS_OK) {
        std::fputs("vela-evaluate: Vela could not start (see the log)\n", stderr);
        return 1;
    }
    if (openni::OpenNI::initialize() != openni::STATUS_OK) {
        std::fprintf(stderr, "vela-evaluate: OpenNI2 does not start: %s\n", openni::OpenNI::getExtendedError());
        velaShutdown();
        return 1;
    }
    int rc = 0;
    for (const auto& scene : ScenesOf(options)) {
        const std::string& name = scene.first;
        std::string line;
        // A failed scene is reported and sets the exit code to 1, but the remaining scenes still
        // run.
        if (!Evaluate(name, scene.second, options, line, error)) {
            std::fprintf(stderr, "vela-evaluate: %s: %s\n", name.c_str(), error.c_str());
            rc = 1;
            continue;
        }
        // Each line is flushed as soon as it is written.
        if (std::fprintf(json, "%s\n", line.c_str()) < 0 || std::fflush(json) != 0) {
            std::perror("vela-evaluate: cannot write the JSON lines");
            rc = 1;
        }
    }
    openni::OpenNI::shutdown();
    velaShutdown();
    // A failure to close the JSON stream also makes the exit code 1.
    return std::fclose(json) == 0 ? rc : 1;
}
