/*
 * Splits a scene's run into segments from the "# first-NAME-frame=N" marks in its script text, and
 * gathers a person's skeleton figures by segment and by phase: the estimator's frames, then the
 * model's. SkeletonSegments is given the segments once through SetSegments, then fed each tracked
 * frame in order through AddTracked, and Write emits the result as JSON. Each frame updates the
 * whole-scene feet figures of its phase, the joint and feet figures of each segment holding it,
 * and the knee and foot steps from the frame before. FeetFigures measures the feet against the
 * reported floor and checks their left-right order along the true hip axis. NaN marks a figure
 * with no data.
 */
#include "Evaluate/Segments.h"

#include <Vela.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>

namespace vela::evaluate {

namespace {

// A position counts only when all three coordinates are finite, so a NaN or infinite joint or
// floor point is treated as not reported.
bool Usable(const scene::Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

// NaN means "none": LargerOf(NaN, 3) is 3 and LargerOf(NaN, NaN) is NaN, whereas std::max alone
// would keep a NaN passed first.
double LargerOf(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// LargestStep pairs indices 2*pair and 2*pair+1, and Write names the entries by kStepJoints, so
// both rely on this order.
static_assert(kStepJoints[0] == VELA_JOINT_LEFT_KNEE && kStepJoints[1] == VELA_JOINT_RIGHT_KNEE &&
                  kStepJoints[2] == VELA_JOINT_LEFT_FOOT && kStepJoints[3] == VELA_JOINT_RIGHT_FOOT,
              "the step joints are the knees and the feet, left before right");

// The table order matters only for ties: SceneSegments sorts by frame, and of two marks on one
// frame the one listed first here is kept.
const std::array<SegmentMark, 13> kSegmentMarks = {{{"first-squat-frame", "squat"},
                                                    {"first-bend-frame", "bend"},
                                                    {"first-standing-after-frame", "standing_after"},
                                                    {"first-going-down-frame", "going_down"},
                                                    {"first-getting-up-frame", "getting_up"},
                                                    {"first-kneel-frame", "kneel"},
                                                    {"first-sit-frame", "sit"},
                                                    {"first-lunge-frame", "lunge"},
                                                    {"first-side-steps-frame", "side_steps"},
                                                    {"first-squat-held-frame", "squat_held"},
                                                    {"first-turn-side-on-frame", "turn"},
                                                    {"first-step-up-frame", "step_up"},
                                                    {"first-on-step-frame", "on_step"}}};

std::vector<SceneSegment> SceneSegments(const std::string& sceneText, int frames) {
    std::vector<SceneSegment> starts;
    for (const SegmentMark& mark : kSegmentMarks) {
        std::smatch m;
        // Matches "#", optional spaces or tabs, the mark and up to six digits anywhere in the
        // text; only the first match counts, and six digits keep std::stoi in range.
        const std::regex line(std::string("#[ \\t]*") + mark.mark + "=([0-9]{1,6})");
        // Each segment starts out running to the run's end; the loop below shortens it to the next
        // kept mark.
        if (std::regex_search(sceneText, m, line)) starts.push_back({mark.segment, std::stoi(m[1].str()), frames});
    }
    // stable_sort keeps table order among equal frames, so the tie test on the next line drops the
    // later-listed mark.
    std::stable_sort(starts.begin(), starts.end(),
                     [](const SceneSegment& a, const SceneSegment& b) { return a.first < b.first; });
    std::vector<SceneSegment> segments;
    for (const SceneSegment& s : starts) {
        // Example with frames = 100 and marks squat=40, bend=40, getting_up=120: bend is dropped
        // as not after squat, and getting_up is dropped as past the end, giving standing_before
        // [0,40) and squat [40,100).
        if (s.first >= frames || (!segments.empty() && s.first <= segments.back().first)) continue;
        // Added only before the first kept mark, and only when that mark is after frame 0.
        if (segments.empty() && s.first > 0) segments.push_back({"standing_before", 0, frames});
        // Ending the previous segment where this one starts makes the segments tile [0, frames)
        // with no gap or overlap.
        if (!segments.empty()) segments.back().end = s.first;
        segments.push_back(s);
    }
    return segments;
}

std::vector<SceneSegment> RunSegments(const std::string& sceneText, int frames) {
    std::vector<SceneSegment> segments = SceneSegments(sceneText, frames);
    // With frames 0 or fewer, the result stays empty.
    if (segments.empty() && frames > 0) segments.push_back({"all", 0, frames});
    return segments;
}

// The normal is scaled to unit length so HeightOf gives millimetres; a zero, infinite or NaN
// length, or a non-finite point, leaves the floor unknown with a zero normal.
void ReportedFloor::Set(bool reported, const scene::Vec3& at, const scene::Vec3& up) {
    const double length = scene::Length(up);
    known = reported && length > 0.0 && std::isfinite(length) && Usable(at);
    point = at;
    normal = known ? up / length : scene::Vec3();
}

// Positive above the floor, negative below; meaningful only while known is set.
double ReportedFloor::HeightOf(const scene::Vec3& p) const { return scene::Dot(p - point, normal); }

FeetFigures::FeetFigures() : m_dLowest(std::numeric_limits<double>::quiet_NaN()) {}

void FeetFigures::Add(const ReportedSkeleton& skeleton, const scene::UserTruth& truth, const ReportedFloor& floor) {
    ++m_nTracked;
    const ReportedJoint& left = skeleton.joints[VELA_JOINT_LEFT_FOOT];
    const ReportedJoint& right = skeleton.joints[VELA_JOINT_RIGHT_FOOT];
    const bool hasLeft = left.confidence > 0.0f && Usable(left.position);
    const bool hasRight = right.confidence > 0.0f && Usable(right.position);
    if (floor.known && (hasLeft || hasRight)) {
        // The depth kept is that of the lower reported foot. For example, left 30 mm above (-30)
        // and right 60 mm below (60) give 60, which exceeds kFootBelowFloorMm.
        double below = -std::numeric_limits<double>::infinity();
        if (hasLeft) below = std::max(below, -floor.HeightOf(left.position));
        if (hasRight) below = std::max(below, -floor.HeightOf(right.position));
        ++m_nWithFloor;
        // The first such frame replaces the NaN start value.
        m_dLowest = std::isnan(m_dLowest) ? below : std::max(m_dLowest, below);
        if (below > kFootBelowFloorMm) ++m_nBelow;
    }
    if (hasLeft && hasRight) {
        const auto at = [&truth](scene::Joint j) { return truth.joints[static_cast<size_t>(j)].position; };
        // The hip axis is not normalised because only the sign of each projection matters:
        // opposite signs mean the reported feet are swapped relative to the true feet. A zero
        // product does not count.
        const scene::Vec3 axis = at(scene::Joint::RightHip) - at(scene::Joint::LeftHip);
        const double reported = scene::Dot(right.position - left.position, axis);
        const double actual = scene::Dot(at(scene::Joint::RightFoot) - at(scene::Joint::LeftFoot), axis);
        if (reported * actual < 0.0) ++m_nCrossed;
    }
}

void FeetFigures::Write(JsonWriter& json) const {
    json.Key("frames_with_floor").Integer(m_nWithFloor);
    json.Key("lowest_foot_below_floor_mm").Number(m_dLowest);
    json.Key("foot_below_floor_frames").Integer(m_nBelow);
    json.Key("feet_crossed_frames").Integer(m_nCrossed);
}

// NaN marks "no step yet", and AddStep's first call replaces it.
SegmentPhase::SegmentPhase() { largestStep.fill(std::numeric_limits<double>::quiet_NaN()); }

void SegmentPhase::AddStep(size_t joint, double mm) {
    double& largest = largestStep.at(joint);
    largest = LargerOf(largest, mm);
}

double SegmentPhase::LargestStep(size_t pair) const {
    return LargerOf(largestStep.at(2 * pair), largestStep.at(2 * pair + 1));
}

// Two feet per tracked frame: 10 tracked frames with 8 left and 6 right near give 14 / 20 = 0.7.
double SegmentPhase::FeetNearShare() const {
    const int tracked = joints.TrackedFrames();
    if (tracked == 0) return std::numeric_limits<double>::quiet_NaN();
    const auto& j = joints.Joints();
    return static_cast<double>(j[VELA_JOINT_LEFT_FOOT].near + j[VELA_JOINT_RIGHT_FOOT].near) / (2.0 * tracked);
}

double SegmentPhase::KneesHitShare() const {
    const int tracked = joints.TrackedFrames();
    if (tracked == 0) return std::numeric_limits<double>::quiet_NaN();
    const auto& j = joints.Joints();
    return static_cast<double>(j[VELA_JOINT_LEFT_KNEE].hits + j[VELA_JOINT_RIGHT_KNEE].hits) / (2.0 * tracked);
}

// Pools both feet's errors into one mean, so a foot with more error entries weighs more.
double SegmentPhase::FeetMeanError() const {
    const auto& j = joints.Joints();
    double sum = 0.0;
    size_t count = 0;
    for (int foot : {VELA_JOINT_LEFT_FOOT, VELA_JOINT_RIGHT_FOOT}) {
        for (double e : j[static_cast<size_t>(foot)].errors) sum += e;
        count += j[static_cast<size_t>(foot)].errors.size();
    }
    return count > 0 ? sum / static_cast<double>(count) : std::numeric_limits<double>::quiet_NaN();
}

void SegmentPhase::Write(JsonWriter& json) const {
    json.Key("tracked_frames").Integer(joints.TrackedFrames());
    json.Key("within_100mm").Number(joints.HitShare());
    json.Key("feet_within_200mm").Number(FeetNearShare());
    json.Key("knees_within_100mm").Number(KneesHitShare());
    json.Key("feet_error_mm").Number(FeetMeanError());
    feet.Write(json);
    json.Key("largest_step_mm").BeginObject();
    for (size_t i = 0; i < kStepJoints.size(); ++i) json.Key(PublicJointName(kStepJoints[i])).Number(largestStep[i]);
    json.EndObject();
}

// Resets the per-segment figures and the step history, so the next frame starts no step.
void SkeletonSegments::SetSegments(const std::vector<SceneSegment>& segments) {
    m_segments = segments;
    m_phases.assign(segments.size(), {});
    m_nLastFrame = -1;
}

void SkeletonSegments::AddTracked(int frame, const ReportedSkeleton& skeleton, const scene::UserTruth& truth,
                                  const ReportedFloor& floor, bool model) {
    // Index 0 is the estimator and 1 the model, matching kPhases in Write.
    const size_t phase = model ? 1 : 0;
    m_feet[phase].Add(skeleton, truth, floor);
    // Only steps within a phase: the hand-over changes every joint at once.
    const bool follows = m_nLastFrame >= 0 && frame == m_nLastFrame + 1 && model == m_bLastModel;
    const auto reported = [](const ReportedJoint& j) { return j.confidence > 0.0f && Usable(j.position); };
    // The frame adds to each segment whose [first, end) holds it; with RunSegments' segments that
    // is exactly one.
    for (size_t i = 0; i < m_segments.size(); ++i) {
        if (frame < m_segments[i].first || frame >= m_segments[i].end) continue;
        SegmentPhase& figures = m_phases[i][phase];
        figures.joints.AddTracked(skeleton, truth);
        figures.feet.Add(skeleton, truth, floor);
        // A step needs the previous frame to be the one just before and in the same phase: frames
        // 10 and 11 give a step, 10 and 12 do not. It counts in the current frame's segment, even
        // if the frame before lay in the previous segment.
        for (size_t j = 0; follows && j < kStepJoints.size(); ++j) {
            const ReportedJoint& now = skeleton.joints[static_cast<size_t>(kStepJoints[j])];
            if (reported(now) && reported(m_lastJoints[j])) {
                figures.AddStep(j, scene::Length(now.position - m_lastJoints[j].position));
            }
        }
    }
    // Updated for every tracked frame, even one outside all segments. The joints are stored
    // whatever their confidence; the reported check on the next frame filters them.
    m_nLastFrame = frame;
    m_bLastModel = model;
    for (size_t j = 0; j < kStepJoints.size(); ++j) {
        m_lastJoints[j] = skeleton.joints[static_cast<size_t>(kStepJoints[j])];
    }
}

// Writes "feet" with both phases, then "segments", each with its name, first and end frame and
// both phases' figures.
void SkeletonSegments::Write(JsonWriter& json) const {
    static const char* const kPhases[2] = {"estimator", "model"};
    json.Key("feet").BeginObject();
    for (size_t p = 0; p < 2; ++p) {
        json.Key(kPhases[p]).BeginObject();
        json.Key("tracked_frames").Integer(m_feet[p].TrackedFrames());
        m_feet[p].Write(json);
        json.EndObject();
    }
    json.EndObject();
    json.Key("segments").BeginArray();
    for (size_t i = 0; i < m_segments.size(); ++i) {
        json.BeginObject();
        json.Key("segment").String(m_segments[i].name);
        json.Key("first_frame").Integer(m_segments[i].first);
        json.Key("end_frame").Integer(m_segments[i].end);
        for (size_t p = 0; p < 2; ++p) {
            json.Key(kPhases[p]).BeginObject();
            m_phases[i][p].Write(json);
            json.EndObject();
        }
        json.EndObject();
    }
    json.EndArray();
}

}  // namespace vela::evaluate
