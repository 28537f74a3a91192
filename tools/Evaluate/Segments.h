#pragma once

// A scene's motion in segments, and where a skeleton's feet are in them.
//
// A scene's script marks where its motions begin, in comment lines
// "# first-NAME-frame=N" with the names of kSegmentMarks: the frames before
// the first mark are the standing before, and each mark's segment runs to
// the next mark or to the end. A scene without these marks has no
// segments of its own (RunSegments makes the whole run one, "all"); one
// whose first mark is frame 0 has no standing before.
//
// The feet: against the floor the tracker reports in the frame (a foot
// far below it is no body's), and each on its own side: the reported left
// and right foot in the order of the true ankles along the person's hip
// axis. And how far a reported knee or foot moves from one tracked frame
// to the next (a jump shows there).

#include <array>
#include <string>
#include <vector>

#include "Evaluate/JointAccuracy.h"
#include "Evaluate/JsonWriter.h"
#include "SceneRenderer/SceneRenderer.h"

namespace vela::evaluate {

struct SceneSegment {
    std::string name;  // "standing_before", a mark's segment or "all"
    int first = 0;     // scene frames [first, end)
    int end = 0;
};

// The marks a script may hold ("first-squat-frame") and the segments they
// begin ("squat"), in no particular order: the motion ("squat", "bend",
// "kneel", "sit", "lunge", "side_steps" squatting, "squat_held", "turn" on
// the spot, "step_up" onto a step and "on_step" standing on it), the way
// into and out of a held pose ("going_down", "getting_up") and
// "standing_after".
struct SegmentMark {
    const char* mark;
    const char* segment;
};
extern const std::array<SegmentMark, 13> kSegmentMarks;

// The segments of a scene file's text run for `frames` frames; none without
// a mark. A mark at or beyond `frames`, or not after the one before it,
// begins no segment.
std::vector<SceneSegment> SceneSegments(const std::string& sceneText, int frames);

// The segments an evaluation splits a run by: the scene's, or without
// marks the whole run as one segment, "all", so that every run compares
// segment by segment.
std::vector<SceneSegment> RunSegments(const std::string& sceneText, int frames);

// The floor a frame reports: a point and a normal of any length (unit
// after Set).
struct ReportedFloor {
    bool known = false;
    scene::Vec3 point;
    scene::Vec3 normal;
    // Known when the normal has a length.
    void Set(bool reported, const scene::Vec3& at, const scene::Vec3& up);
    // Signed distance of p above the floor (mm).
    double HeightOf(const scene::Vec3& p) const;
};

// A foot lower than this under the reported floor is counted below it: the
// reported foot is a point of the shoe above the sole, and the floor's own
// noise at a few metres is some 20 mm.
constexpr double kFootBelowFloorMm = 50.0;

class FeetFigures {
public:
    FeetFigures();
    // A tracked frame. A foot counts when its confidence is above 0.
    void Add(const ReportedSkeleton& skeleton, const scene::UserTruth& truth, const ReportedFloor& floor);

    int TrackedFrames() const { return m_nTracked; }
    // Tracked frames with a reported floor and a foot.
    int FramesWithFloor() const { return m_nWithFloor; }
    // Over those, how far the lowest foot lay below the floor at most (mm;
    // negative when every foot stayed above it); NaN without such a frame.
    double LowestBelowFloor() const { return m_dLowest; }
    // Frames with a foot more than kFootBelowFloorMm below the floor.
    int BelowFloorFrames() const { return m_nBelow; }
    // Frames with both feet reported in the opposite order to the true
    // ankles' along the true hip axis: each foot on the other's side.
    int CrossedFrames() const { return m_nCrossed; }

    // "lowest_foot_below_floor_mm", "foot_below_floor_frames",
    // "feet_crossed_frames", "frames_with_floor".
    void Write(JsonWriter& json) const;

private:
    int m_nTracked = 0;
    int m_nWithFloor = 0;
    double m_dLowest;
    int m_nBelow = 0;
    int m_nCrossed = 0;
};

// The larger of two figures, NaN standing for none.
double LargerOf(double a, double b);

// The joints whose frame-to-frame steps are measured: the knees and the
// feet (public joint types), left before right.
constexpr std::array<int, 4> kStepJoints = {11, 12, 13, 14};

// One segment's tracked frames of one phase (the estimator's, the model's).
struct SegmentPhase {
    SegmentPhase();
    JointFigures joints;
    FeetFigures feet;
    // Per kStepJoints, the largest distance (mm) the reported joint moved
    // from one tracked frame to the next, both frames of this phase and
    // reporting the joint with a confidence above 0; NaN without such a
    // pair. A frame's step counts in its own segment.
    std::array<double, kStepJoints.size()> largestStep;
    void AddStep(size_t joint, double mm);
    // The larger of the two sides' (0 the knees, 1 the feet); NaN when
    // neither has a step.
    double LargestStep(size_t pair) const;
    // The share of tracked foot-frames within kJointNearMm (NaN without).
    double FeetNearShare() const;
    // The share of tracked knee-frames within kJointHitMm, and the mean
    // error of the feet with a position (mm); NaN without.
    double KneesHitShare() const;
    double FeetMeanError() const;
    // ..., "knees_within_100mm", "feet_error_mm", "largest_step_mm":
    // {"left_knee", "right_knee", "left_foot", "right_foot"}.
    void Write(JsonWriter& json) const;
};

// A person's tracked frames by segment and phase, and the feet over the
// whole scene by phase.
class SkeletonSegments {
public:
    void SetSegments(const std::vector<SceneSegment>& segments);
    // A tracked frame; `model`: from the hand-over to the model-based
    // tracker on (JointAccuracy). Frames come in order.
    void AddTracked(int frame, const ReportedSkeleton& skeleton, const scene::UserTruth& truth,
                    const ReportedFloor& floor, bool model);

    const std::vector<SceneSegment>& Segments() const { return m_segments; }
    // [segment][0 estimator, 1 model]
    const std::vector<std::array<SegmentPhase, 2>>& Phases() const { return m_phases; }
    const std::array<FeetFigures, 2>& Feet() const { return m_feet; }

    // The skeleton's "feet" ({"estimator", "model"}) and "segments" (a list,
    // empty without marks).
    void Write(JsonWriter& json) const;

private:
    std::vector<SceneSegment> m_segments;
    std::vector<std::array<SegmentPhase, 2>> m_phases;
    std::array<FeetFigures, 2> m_feet;
    // The last tracked frame (-1: none yet), its phase and its step joints.
    int m_nLastFrame = -1;
    bool m_bLastModel = false;
    std::array<ReportedJoint, kStepJoints.size()> m_lastJoints{};
};

}  // namespace vela::evaluate
