/*
 * Compares one user's reported skeletons with the rendered truth, frame by frame. AddFrame records
 * milestone frames (first calibrating, first tracked, handover) and counts lost frames and
 * non-finite coordinates. It feeds each tracked frame into several JointFigures accumulators: all
 * frames, before and after handover, and front or back by FacesAway, with back frames also
 * compared with sides exchanged. JointFigures keeps per-joint counts and error lists that its
 * writers turn into shares and statistics. Write emits the milestones, durations and every split.
 * CalibrationPoseFrame separately finds the first frame in which a person's script holds the
 * calibration pose.
 */
#include "Evaluate/JointAccuracy.h"

#include <Vela.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace vela::evaluate {

namespace {

using scene::Joint;

// In the order of the public joint types.
const Joint kTruthJoints[kPublicJointCount] = {
    Joint::Head,          Joint::Neck,      Joint::LeftShoulder, Joint::RightShoulder, Joint::LeftElbow,
    Joint::RightElbow,    Joint::LeftHand,  Joint::RightHand,    Joint::Torso,         Joint::LeftHip,
    Joint::RightHip,      Joint::LeftKnee,  Joint::RightKnee,    Joint::LeftFoot,      Joint::RightFoot,
};

// Ties the table to the public numbering, so a reordered public enum stops the build rather than
// pairing the wrong joints.
static_assert(VELA_JOINT_COUNT == kPublicJointCount && VELA_JOINT_RIGHT_SHOULDER == 3 && VELA_JOINT_LEFT_ELBOW == 4 &&
                  VELA_JOINT_LEFT_HAND == 6 && VELA_JOINT_TORSO == 8 && VELA_JOINT_RIGHT_HIP == 10 &&
                  VELA_JOINT_LEFT_KNEE == 11 && VELA_JOINT_RIGHT_FOOT == 14,
              "the table follows the public joint types");
// AddFrame compares the skeleton's state with the local constants, so those constants must equal
// the public values.
static_assert(VELA_SKELETON_CALIBRATING == kSkeletonCalibrating && VELA_SKELETON_TRACKED == kSkeletonTracked,
              "skeleton states");

// Only "psi" or "calibration" keys count, and only when neither arm is overridden, since an arm
// override changes the pose's arms.
bool IsCalibrationKey(const scene::PoseKey& key) {
    if (key.name != "psi" && key.name != "calibration") return false;
    for (const scene::PoseOverride& o : key.overrides) {
        if (o.target == scene::PoseOverride::LeftArm || o.target == scene::PoseOverride::RightArm) return false;
    }
    return true;
}

// A hand motion or a clip moves the arms away from the keyed pose.
bool ArmsScriptedElsewhere(const scene::PersonDef& person, double t) {
    // Windows include both ends: an action from 1 s to 2 s covers t = 2.0.
    for (const scene::HandMotion& a : person.actions) {
        if (t >= a.start && t <= a.end) return true;
    }
    for (const scene::ClipUse& c : person.clips) {
        // Entries with no clip are ignored.
        if (c.clip && t >= c.start && t <= c.end) return true;
    }
    return false;
}

// An empty total gives NaN instead of 0, so a split with no tracked frames is not reported as all
// misses.
double Share(int count, int total) {
    return total > 0 ? static_cast<double>(count) / static_cast<double>(total)
                     : std::numeric_limits<double>::quiet_NaN();
}

void FrameOrNull(JsonWriter& json, bool known, int value) {
    if (known) json.Integer(value);
    else json.Null();
}

}  // namespace

// Out-of-range types are clamped to the ends: -1 reads Head and 20 reads RightFoot.
Joint TruthJoint(int type) { return kTruthJoints[std::clamp(type, 0, kPublicJointCount - 1)]; }

const char* PublicJointName(int type) { return scene::JointName(TruthJoint(type)); }

// Counts coordinates, not joints: one joint with x NaN and z infinite adds 2.
int NonFiniteCoordinates(const ReportedSkeleton& skeleton) {
    int count = 0;
    for (const ReportedJoint& joint : skeleton.joints) {
        for (double v : {joint.position.x, joint.position.y, joint.position.z}) count += std::isfinite(v) ? 0 : 1;
    }
    return count;
}

bool AnyJointConfident(const ReportedSkeleton& skeleton) {
    for (const ReportedJoint& joint : skeleton.joints) {
        if (joint.confidence > 0.0f) return true;
    }
    return false;
}

// Relies on the public numbering, where each right type directly follows its left one: LeftElbow 4
// gives 5 and RightHip 10 gives 9. Every type that is neither a centre nor a left type, including
// out-of-range ones, takes the default branch.
int OtherSide(int type) {
    switch (type) {
        case VELA_JOINT_HEAD: case VELA_JOINT_NECK: case VELA_JOINT_TORSO: return type;
        // Each left type is followed by its right one.
        case VELA_JOINT_LEFT_SHOULDER: case VELA_JOINT_LEFT_ELBOW: case VELA_JOINT_LEFT_HAND: case VELA_JOINT_LEFT_HIP:
        case VELA_JOINT_LEFT_KNEE: case VELA_JOINT_LEFT_FOOT: return type + 1;
        default: return type - 1;
    }
}

// True when the torso orientation's third column points against the torso's position seen from the
// camera; a dot of exactly 0 gives false.
bool FacesAway(const scene::UserTruth& truth) {
    const scene::JointTruth& torso = truth.joints[static_cast<size_t>(Joint::Torso)];
    const scene::Mat3& r = torso.orientation;
    const scene::Vec3 forward(r.m[0][2], r.m[1][2], r.m[2][2]);
    // The line of sight from the camera to the torso.
    return scene::Dot(forward, torso.position) < 0.0;
}

int CalibrationPoseFrame(const scene::PersonDef& person, double fps, int frames) {
    // The negated test also rejects a NaN fps.
    if (!(fps > 0.0)) return -1;
    // Ordered as the renderer orders them: a later key at the same time
    // replaces an earlier one.
    std::vector<scene::PoseKey> keys = person.poses;
    // stable_sort keeps the script order among keys with equal times, so the loop below keeps the
    // last one written.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const scene::PoseKey& a, const scene::PoseKey& b) { return a.time < b.time; });
    std::vector<scene::PoseKey> distinct;
    for (const scene::PoseKey& k : keys) {
        if (!distinct.empty() && distinct.back().time == k.time) distinct.back() = k;
        else distinct.push_back(k);
    }
    if (distinct.empty()) return -1;
    for (int n = 0; n < frames; ++n) {
        const double t = n / fps;  // the renderer's time of frame n
        // Frames whose arms are driven by an action or a clip cannot hold the keyed pose.
        if (ArmsScriptedElsewhere(person, t)) continue;
        // next is the first key strictly later than t. With keys at 0 s and 2 s, t = 1 gives 1,
        // which lies between them, and t = 2 gives 2, the list's size, which means after the last
        // key.
        const size_t next = static_cast<size_t>(
            std::upper_bound(distinct.begin(), distinct.end(), t,
                             [](double time, const scene::PoseKey& k) { return time < k.time; }) -
            distinct.begin());
        bool held = false;
        // Before the first key the first key's pose holds, and after the last key the last one
        // holds.
        if (next == 0) {
            held = IsCalibrationKey(distinct.front());
        } else if (next == distinct.size()) {
            held = IsCalibrationKey(distinct.back());
        } else {
            // Between two keys the pose blends from one to the other.
            const scene::PoseKey& before = distinct[next - 1];
            // With keys stand at 0 s, psi at 1 s and wave at 3 s at 30 fps, frame 30 (t exactly
            // 1.0) counts and frames 31 to 89 do not, since they blend toward the wave.
            held = IsCalibrationKey(before) && (IsCalibrationKey(distinct[next]) || t == before.time);
        }
        if (held) return n;
    }
    return -1;
}

void JointAccuracy::AddFrame(int frame, const ReportedSkeleton* skeleton, const scene::UserTruth& truth) {
    // Non-finite coordinates are counted on every reported skeleton, tracked or not.
    if (skeleton != nullptr) m_nNonFinite += NonFiniteCoordinates(*skeleton);
    if (skeleton != nullptr && skeleton->state == kSkeletonCalibrating && m_nFirstCalibrating < 0) {
        m_nFirstCalibrating = frame;
    }
    // A frame without a tracked skeleton counts as lost only after the first tracked frame;
    // earlier ones count as nothing.
    if (skeleton == nullptr || skeleton->state != kSkeletonTracked) {
        if (m_nFirstTracked >= 0) ++m_nLost;
        return;
    }
    if (m_nFirstTracked < 0) m_nFirstTracked = frame;
    // Handover is the first tracked frame in which any joint's confidence exceeds
    // kEstimatorConfidence. From that frame on, every tracked frame goes to m_after.
    if (m_nHandover < 0) {
        for (const ReportedJoint& joint : skeleton->joints) {
            if (joint.confidence > kEstimatorConfidence) m_nHandover = frame;
        }
    }
    m_all.AddTracked(*skeleton, truth);
    (m_nHandover < 0 ? m_before : m_after).AddTracked(*skeleton, truth);
    // Each back-facing frame feeds two accumulators, so their tracked counts match.
    if (!FacesAway(truth)) {
        m_front.AddTracked(*skeleton, truth);
    } else {
        m_backReported.AddTracked(*skeleton, truth);
        m_backExchanged.AddTracked(*skeleton, truth, true);
    }
}

void JointFigures::AddTracked(const ReportedSkeleton& skeleton, const scene::UserTruth& truth, bool sidesExchanged) {
    ++m_nTracked;
    for (int i = 0; i < kPublicJointCount; ++i) {
        const ReportedJoint& reported = skeleton.joints[static_cast<size_t>(i)];
        Joint& joint = m_joints[static_cast<size_t>(i)];
        // Confidence is counted before the position checks, so a confident joint at the origin or
        // with a non-finite coordinate still adds to confident_share.
        const bool confident = reported.confidence > kConfidentJoint;
        if (confident) ++joint.confident;
        // The tracker gives a joint it has no position for at the origin,
        // where no body can be.
        const scene::Vec3& p = reported.position;
        if (p.x == 0.0 && p.y == 0.0 && p.z == 0.0) continue;
        // A coordinate that is not finite lies nowhere: a miss, and no
        // error that would spoil the statistics.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        const int compared = sidesExchanged ? OtherSide(i) : i;
        const double error = scene::Length(p - truth.joints[static_cast<size_t>(TruthJoint(compared))].position);
        joint.errors.push_back(error);
        if (confident) joint.confidentErrors.push_back(error);
        // Hits and near hits need a confidence above 0; joints skipped above add nothing, yet they
        // still count in the denominators.
        if (reported.confidence > 0.0f && error <= kJointHitMm) ++joint.hits;
        if (reported.confidence > 0.0f && error <= kJointNearMm) ++joint.near;
    }
}

double JointFigures::HitShare() const {
    int hits = 0;
    for (const Joint& j : m_joints) hits += j.hits;
    // The denominator is every joint of every tracked frame: 10 frames × 15 joints = 150, and 120
    // hits give 0.8.
    return Share(hits, m_nTracked * kPublicJointCount);
}

double JointFigures::ConfidentShare() const {
    int confident = 0;
    for (const Joint& j : m_joints) confident += j.confident;
    return Share(confident, m_nTracked * kPublicJointCount);
}

std::vector<double> JointFigures::AllErrors() const {
    std::vector<double> all;
    for (const Joint& j : m_joints) all.insert(all.end(), j.errors.begin(), j.errors.end());
    return all;
}

// Errors are pooled over all joints before being summarised, once for every positioned joint and
// once for the confident ones.
void JointFigures::Write(JsonWriter& json) const {
    json.Key("within_100mm").Number(HitShare());
    json.Key("confident_share").Number(ConfidentShare());
    json.Key("error_mm").Stats(Summarize(AllErrors()));
    std::vector<double> confidentErrors;
    for (const Joint& j : m_joints) {
        confidentErrors.insert(confidentErrors.end(), j.confidentErrors.begin(), j.confidentErrors.end());
    }
    json.Key("error_confident_mm").Stats(Summarize(confidentErrors));
    WriteJoints(json, true);
}

void JointFigures::WriteJoints(JsonWriter& json, bool withConfidence) const {
    json.Key("joints").BeginArray();
    for (int i = 0; i < kPublicJointCount; ++i) {
        const Joint& j = m_joints[static_cast<size_t>(i)];
        json.BeginObject();
        json.Key("joint").String(PublicJointName(i));
        // Per-joint shares are over tracked frames: a joint hit in 8 of 10 frames gives 0.8,
        // whether or not it had a position in the other 2.
        json.Key("within_100mm").Number(Share(j.hits, m_nTracked));
        json.Key("within_200mm").Number(Share(j.near, m_nTracked));
        if (withConfidence) json.Key("confident_share").Number(Share(j.confident, m_nTracked));
        json.Key("error_mm").Stats(Summarize(j.errors));
        if (withConfidence) json.Key("error_confident_mm").Stats(Summarize(j.confidentErrors));
        json.EndObject();
    }
    json.EndArray();
}

// The same figures without the confidence fields.
void JointFigures::WriteHits(JsonWriter& json) const {
    json.Key("within_100mm").Number(HitShare());
    json.Key("error_mm").Stats(Summarize(AllErrors()));
    WriteJoints(json, false);
}

void JointAccuracy::Write(JsonWriter& json, int entryFrame, int poseFrame, double fps) const {
    const bool tracked = m_nFirstTracked >= 0;
    // A non-positive fps gives NaN seconds rather than a division by zero.
    const auto seconds = [fps](int frames) {
        return fps > 0.0 ? frames / fps : std::numeric_limits<double>::quiet_NaN();
    };
    json.Key("tracked_frames").Integer(m_all.TrackedFrames());
    json.Key("first_calibrating_frame");
    FrameOrNull(json, m_nFirstCalibrating >= 0, m_nFirstCalibrating);
    json.Key("first_tracked_frame");
    FrameOrNull(json, tracked, m_nFirstTracked);
    json.Key("frames_to_tracked");
    FrameOrNull(json, tracked && entryFrame >= 0, m_nFirstTracked - entryFrame);
    json.Key("calibration_pose_frame");
    FrameOrNull(json, poseFrame >= 0, poseFrame);
    // "<name>_frames" and "<name>_seconds" from frame `from` to the first tracked one.
    const auto duration = [&](const std::string& name, int from) {
        const bool known = tracked && from >= 0;
        json.Key(name + "_frames");
        FrameOrNull(json, known, m_nFirstTracked - from);
        json.Key(name + "_seconds").Number(known ? seconds(m_nFirstTracked - from)
                                                 : std::numeric_limits<double>::quiet_NaN());
    };
    duration("calibration", m_nFirstCalibrating);
    duration("calibration_from_pose", poseFrame);
    json.Key("lost_frames").Integer(m_nLost);
    json.Key("handover_frame");
    FrameOrNull(json, m_nHandover >= 0, m_nHandover);
    json.Key("frames_to_handover");
    // Handover is only set on tracked frames, which come at or after m_nFirstTracked, so this
    // difference is not negative.
    FrameOrNull(json, m_nHandover >= 0, m_nHandover - m_nFirstTracked);
    m_all.Write(json);
    // Each phase as the whole: its tracked frames and joint figures.
    json.Key("phases").BeginObject();
    // "estimator" covers the frames before handover and "model" those from it on.
    for (const auto& [name, figures] : {std::pair<const char*, const JointFigures*>("estimator", &m_before),
                                        std::pair<const char*, const JointFigures*>("model", &m_after)}) {
        json.Key(name).BeginObject();
        json.Key("tracked_frames").Integer(figures->TrackedFrames());
        figures->Write(json);
        json.EndObject();
    }
    json.EndObject();
    json.Key("front_facing").BeginObject();
    json.Key("tracked_frames").Integer(m_front.TrackedFrames());
    m_front.Write(json);
    json.EndObject();
    json.Key("back_facing").BeginObject();
    // m_backExchanged receives the same frames, so one count serves both.
    json.Key("tracked_frames").Integer(m_backReported.TrackedFrames());
    for (const auto& [name, figures] :
         {std::pair<const char*, const JointFigures*>("as_reported", &m_backReported),
          std::pair<const char*, const JointFigures*>("sides_exchanged", &m_backExchanged)}) {
        json.Key(name).BeginObject();
        figures->WriteHits(json);
        json.EndObject();
    }
    json.EndObject();
    json.Key("non_finite_joints").Integer(m_nNonFinite);
}

}  // namespace vela::evaluate
