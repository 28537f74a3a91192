#pragma once

// The user tracker's frames against the rendered truth, frame by frame:
// per true person the overlap of its pixels with the user map, the frames
// from its entry (first visible pixel) to its first report as a user, the
// ids it was given and how often they switched, and the error of the
// reported centre of mass against the centroid of its visible surface (the
// truth's `centroid`, what scene analysis measures), and the lost reports of
// its ids while it is in view; with skeletons on, the skeleton of the user
// that covers it most against its true joints (JointAccuracy.h); per scene
// the false users: users shown in the map or reported visible that are no
// person's best match; users that flicker (UserFlickers.h); and per person
// a skeleton still tracked for someone who left, and each return from
// hiding with the frames until the skeleton is tracked again.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Evaluate/IdentityHistory.h"
#include "Evaluate/JointAccuracy.h"
#include "Evaluate/JsonWriter.h"
#include "Evaluate/LabelOverlap.h"
#include "Evaluate/Segments.h"
#include "Evaluate/UserFlickers.h"
#include "SceneRenderer/SceneRenderer.h"

namespace vela::evaluate {

struct ReportedUser {
    ReportedUser() = default;
    ReportedUser(int id, int state, const scene::Vec3& centerOfMass, const ReportedSkeleton& skeleton = {})
        : id(id), state(state), centerOfMass(centerOfMass), skeleton(skeleton) {}

    int id = 0;
    int state = 0;  // the public state bits: 1 visible, 2 new, 4 lost
    scene::Vec3 centerOfMass;
    ReportedSkeleton skeleton;
};

class UserEvaluation {
public:
    // The scene run (its frame rate, each person's calibration-pose frame
    // within `frames`) and whether skeleton tracking was started for its
    // users; without a scene the skeleton figures lack those two.
    void SetScene(const scene::Scene& scene, int frames);
    void SetSkeletons(bool on) { m_bSkeletons = on; }
    // The run's segments (RunSegments), for each person's skeleton.
    void SetSegments(const std::vector<SceneSegment>& segments) { m_segments = segments; }
    // Each tracked frame's legs are appended to `trace` (LegTraceLine;
    // null: none).
    void SetLegTrace(std::string* trace) { m_legTrace = trace; }
    // The floor the tracker reports in the next frame.
    void SetReportedFloor(const ReportedFloor& floor) { m_floor = floor; }
    bool Skeletons() const { return m_bSkeletons; }
    double Fps() const { return m_dFps; }
    // The scene's sensor seed.
    uint64_t Seed() const { return m_nSeed; }
    // Person `id`'s first frame in the calibration pose; -1 for none.
    int CalibrationPoseFrameOf(int id) const;

    // One frame: its truth, the rendered user labels, the tracker's user
    // map (null when it had none) at the same size, and its users.
    void AddFrame(const scene::FrameTruth& truth, const std::vector<uint16_t>& labels, const int16_t* userMap,
                  const std::vector<ReportedUser>& users);

    struct Person {
        int id = 0;
        int visibleFrames = 0;
        int entryFrame = -1;        // first frame with a visible pixel
        int firstReportFrame = -1;  // first frame it was some user's
        std::vector<double> iou;    // per visible frame (0 when no user covers it)
        std::vector<double> iouReported;  // per frame it was some user's
        std::vector<double> comErrors;    // mm, per frame it was a reported user's
        IdentityHistory identity;
        // Lost reports, while it is in view, of an id it had been given.
        int lostInView = 0;
        JointAccuracy skeleton;
        // Its tracked frames by segment and phase, and its feet.
        SkeletonSegments segments;
        // The user that covered it last.
        int lastUser = 0;
        // Frames out of view in which that user, covering no person in view,
        // still reports a tracked skeleton with some joint of confidence
        // above 0.
        int framesAfterExit = 0;
        // Frames in which a user that covered it last holds no pixel of the
        // user map and reports a tracked skeleton, confident or not.
        int trackedWithoutPixels = 0;
        // Non-finite joint coordinates of that user while it is out of view
        // (those in view are the skeleton's).
        int nonFiniteAfterExit = 0;
        // Each time it was hidden (out of view or covered by no user, after
        // its first report) and came back into view under a user.
        struct Return {
            int hiddenFrom = 0;
            int visibleAgain = 0;
            int trackedAgain = -1;  // -1: not tracked again before the next hide or the end
        };
        std::vector<Return> returns;
        int hiddenFrom = -1;  // the open hide's first frame
        bool awaitingTrack = false;
    };
    const std::vector<Person>& People() const { return m_people; }
    int Frames() const { return m_nFrames; }
    const std::vector<int>& FalseUserIds() const { return m_falseIds; }
    int FalseUserFrames() const { return m_nFalseUserFrames; }
    const UserFlickers& Flickers() const { return m_flickers; }
    // The truth's image size, as the frames gave it (0 before a frame).
    void SetResolution(int width, int height) { m_nWidth = width, m_nHeight = height; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    // A person's non-finite joint coordinates: in view and out of it.
    static int NonFiniteJoints(const Person& p) { return p.skeleton.NonFiniteJoints() + p.nonFiniteAfterExit; }

    // The members of the scene's JSON object: "frames", "skeletons", "people", "false_users", ...
    void Write(JsonWriter& json) const;

private:
    Person& PersonOf(int id);

    std::vector<Person> m_people;
    std::map<int, int> m_lastPersonOfUser;  // user id: the person it covered last
    LabelOverlap m_overlap;
    int m_nFrames = 0;
    std::vector<int> m_falseIds;
    int m_nFalseUserFrames = 0;
    UserFlickers m_flickers;
    int m_nWidth = 0, m_nHeight = 0;
    bool m_bSkeletons = true;
    double m_dFps = 0.0;
    uint64_t m_nSeed = 0;
    std::vector<int> m_poseFrames;  // by person id - 1
    std::vector<SceneSegment> m_segments;
    ReportedFloor m_floor;
    std::string* m_legTrace = nullptr;
};

}  // namespace vela::evaluate
