/*
 * Scores the user tracker frame by frame against the rendered truth. SetScene and the setters
 * supply scene data before any frame. AddFrame then takes each frame's truth, labels, user map and
 * reported users, matches each visible person to the user holding most of its pixels through
 * LabelOverlap, and updates that person's record along with the scene-wide false users and
 * flickers. Person state such as an open hide or a pending re-track carries across calls, so
 * frames must arrive in order. Write emits everything as the members of the scene's JSON object.
 */
#include "Evaluate/UserEvaluation.h"

#include <Vela.h>

#include <algorithm>
#include <cmath>

#include "Evaluate/LegShape.h"

namespace vela::evaluate {

namespace {

// An empty list gives NaN rather than a division by zero.
double Mean(const std::vector<double>& values) {
    if (values.empty()) return std::nan("");
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

}  // namespace

// Pose frames are rebuilt in the scene's order of people, so index 0 belongs to the first person.
void UserEvaluation::SetScene(const scene::Scene& scene, int frames) {
    m_dFps = scene.dFps;
    m_nSeed = scene.sensor.nSeed;
    m_poseFrames.clear();
    for (const scene::PersonDef& person : scene.people) {
        m_poseFrames.push_back(CalibrationPoseFrame(person, scene.dFps, frames));
    }
}

int UserEvaluation::CalibrationPoseFrameOf(int id) const {
    // Id 1 maps to index 0. With three people, ids 0 and 4 both give -1.
    return id >= 1 && static_cast<size_t>(id) <= m_poseFrames.size() ? m_poseFrames[static_cast<size_t>(id - 1)] : -1;
}

// A linear search by id. A new record takes the segments set at that moment, so SetSegments has to
// come before the first frame to apply to everyone.
UserEvaluation::Person& UserEvaluation::PersonOf(int id) {
    for (Person& p : m_people) {
        if (p.id == id) return p;
    }
    m_people.emplace_back();
    m_people.back().id = id;
    m_people.back().segments.SetSegments(m_segments);
    return m_people.back();
}

void UserEvaluation::AddFrame(const scene::FrameTruth& truth, const std::vector<uint16_t>& labels,
                              const int16_t* userMap, const std::vector<ReportedUser>& users) {
    // The overlap is counted first because BestUser, BestPerson, IoU and ReportedUsers below all
    // read this frame's counts.
    m_overlap.Count(labels.data(), userMap, labels.size());
    const int frame = truth.nFrame;
    std::vector<int> matched;
    std::vector<std::pair<int, int>> covers;  // (user, person)
    std::vector<int> outOfView;
    for (const scene::UserTruth& t : truth.users) {
        Person& person = PersonOf(t.nId);
        // Hidden once first reported: out of view, or covered by no user.
        const auto hide = [&person, frame]() {
            // A hide opens only after a first report and only once until closed. Clearing
            // awaitingTrack leaves an unfinished return with trackedAgain at -1.
            if (person.firstReportFrame < 0 || person.hiddenFrom >= 0) return;
            person.hiddenFrom = frame;
            person.awaitingTrack = false;
        };
        // With no visible pixel, id 0 goes into the identity history and the person is kept for
        // the after-exit check below.
        if (t.nVisiblePixels == 0) {
            person.identity.Observe(0);
            hide();
            outOfView.push_back(t.nId);
            continue;
        }
        ++person.visibleFrames;
        if (person.entryFrame < 0) person.entryFrame = frame;
        for (const ReportedUser& u : users) {
            const std::vector<int>& ids = person.identity.Ids();
            // The check uses the ids the person was given before this frame's Observe, and it
            // counts once per lost user carrying such an id.
            if ((u.state & VELA_USER_STATE_LOST) != 0 && std::find(ids.begin(), ids.end(), u.id) != ids.end()) {
                ++person.lostInView;
            }
        }
        // A user covers the person whose pixels it holds most: a person hidden
        // behind another but for a few edge pixels of the other's user is
        // not that user's.
        int best = m_overlap.BestUser(t.nId);
        // For example, if user 5's best pixels belong to person 2, person 1 is not covered by user
        // 5 even when user 5 is person 1's best.
        if (best != 0 && m_overlap.BestPerson(best) != t.nId) best = 0;
        person.iou.push_back(best != 0 ? m_overlap.IoU(t.nId, best) : 0.0);
        person.identity.Observe(best);
        const ReportedSkeleton* skeleton = nullptr;
        for (const ReportedUser& u : users) {
            // A skeleton is taken only from the matched user, and only while that user is not
            // lost.
            if (best != 0 && u.id == best && (u.state & VELA_USER_STATE_LOST) == 0) skeleton = &u.skeleton;
        }
        // A null skeleton is passed too, so frames without a tracked skeleton still reach the
        // accuracy record.
        person.skeleton.AddFrame(frame, skeleton, t);
        if (skeleton != nullptr && skeleton->state == kSkeletonTracked) {
            // Once a hand-over frame is recorded, every later tracked frame counts as the model
            // phase.
            const bool model = person.skeleton.HandoverFrame() >= 0;
            person.segments.AddTracked(frame, *skeleton, t, m_floor, model);
            if (m_legTrace != nullptr) {
                std::string segment = "-";
                for (const SceneSegment& s : m_segments) {
                    // End frames are exclusive. Outside every segment the name stays "-", and
                    // where segments overlap the last match wins.
                    if (frame >= s.first && frame < s.end) segment = s.name;
                }
                *m_legTrace += LegTraceLine(m_nSeed, frame, t.nId, model, segment, *skeleton, t, m_floor);
            }
        }
        // An uncovered person stays out of covers and matched, so its id cannot count as a match
        // for any user.
        if (best == 0) {
            hide();
            continue;
        }
        if (person.hiddenFrom >= 0) {
            // For example, a person hidden from frame 100, back at 130 and tracked at 142 gets
            // {100, 130, 142}, which Write turns into frames_to_retrack 12.
            person.returns.push_back({person.hiddenFrom, frame, -1});
            person.hiddenFrom = -1;
            person.awaitingTrack = true;
        }
        // A return can close in the very frame it opens, when the skeleton is already tracked
        // there.
        if (person.awaitingTrack && skeleton != nullptr && skeleton->state == kSkeletonTracked) {
            person.returns.back().trackedAgain = frame;
            person.awaitingTrack = false;
        }
        person.lastUser = best;
        covers.emplace_back(best, t.nId);
        matched.push_back(best);
        person.iouReported.push_back(person.iou.back());
        if (person.firstReportFrame < 0) person.firstReportFrame = frame;
        for (const ReportedUser& u : users) {
            // A new user has no centre yet (0, 0, 0), and one not visible
            // keeps an old one.
            if (u.id == best && (u.state & VELA_USER_STATE_VISIBLE) != 0 && (u.state & (VELA_USER_STATE_NEW | VELA_USER_STATE_LOST)) == 0) {
                person.comErrors.push_back(scene::Length(u.centerOfMass - t.centroid));
            }
        }
    }
    // A skeleton reported for someone who left: the user that covered them
    // last, covering no one in view now.
    for (int id : outOfView) {
        Person& person = PersonOf(id);
        // The check is skipped when the person never had a user, or when that user covers someone
        // in view this frame.
        if (person.lastUser == 0 || std::find(matched.begin(), matched.end(), person.lastUser) != matched.end()) continue;
        for (const ReportedUser& u : users) {
            if (u.id != person.lastUser || (u.state & VELA_USER_STATE_LOST) != 0) continue;
            // A frame counts only with a tracked skeleton and some confident joint, but non-finite
            // coordinates are added either way.
            if (u.skeleton.state == kSkeletonTracked && AnyJointConfident(u.skeleton)) ++person.framesAfterExit;
            person.nonFiniteAfterExit += NonFiniteCoordinates(u.skeleton);
        }
    }
    // Tracked skeletons of users holding no pixel of the map, each counted
    // for the person its user covered last.
    for (const auto& [user, id] : covers) m_lastPersonOfUser[user] = id;
    const std::vector<int> holding = m_overlap.ReportedUsers();
    for (const ReportedUser& u : users) {
        if ((u.state & VELA_USER_STATE_LOST) != 0 || u.skeleton.state != kSkeletonTracked) continue;
        if (std::find(holding.begin(), holding.end(), u.id) != holding.end()) continue;
        const auto last = m_lastPersonOfUser.find(u.id);
        // Users that never covered anyone are not attributed to any person.
        if (last != m_lastPersonOfUser.end()) ++PersonOf(last->second).trackedWithoutPixels;
    }
    std::vector<UserFlickers::User> states;
    for (const ReportedUser& u : users) states.push_back({u.id, u.state});
    m_flickers.AddFrame(frame, states, covers);
    // Users seen in this frame: reported visible, or holding pixels of the map.
    std::vector<int> shown;
    // This builds the union of users reported visible and not lost with users holding map pixels.
    // Sorting and deduplicating make each id count at most once per frame.
    for (const ReportedUser& u : users) {
        if ((u.state & VELA_USER_STATE_VISIBLE) != 0 && (u.state & VELA_USER_STATE_LOST) == 0) shown.push_back(u.id);
    }
    for (int id : m_overlap.ReportedUsers()) shown.push_back(id);
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    for (int id : shown) {
        if (std::find(matched.begin(), matched.end(), id) != matched.end()) continue;
        // This counts per user and frame: two unmatched users in one frame add 2.
        ++m_nFalseUserFrames;
        if (std::find(m_falseIds.begin(), m_falseIds.end(), id) == m_falseIds.end()) m_falseIds.push_back(id);
    }
    ++m_nFrames;
}

void UserEvaluation::Write(JsonWriter& json) const {
    json.Key("frames").Integer(m_nFrames);
    json.Key("skeletons").Bool(m_bSkeletons);
    std::vector<double> all;
    json.Key("people").BeginArray();
    for (const Person& p : m_people) {
        // All people's per-frame IoUs are pooled, so the scene mean weighs each frame equally
        // rather than each person.
        all.insert(all.end(), p.iou.begin(), p.iou.end());
        json.BeginObject();
        json.Key("id").Integer(p.id);
        json.Key("visible_frames").Integer(p.visibleFrames);
        json.Key("entry_frame").Integer(p.entryFrame);
        json.Key("first_report_frame").Integer(p.firstReportFrame);
        json.Key("frames_to_report");
        // The value is null unless the person both entered the view and was reported.
        if (p.entryFrame >= 0 && p.firstReportFrame >= 0) json.Integer(p.firstReportFrame - p.entryFrame);
        else json.Null();
        json.Key("iou_mean").Number(Mean(p.iou));
        json.Key("iou_mean_reported").Number(Mean(p.iouReported));
        json.Key("ids").Integers(p.identity.Ids());
        json.Key("identity_switches").Integer(p.identity.Switches());
        json.Key("lost_in_view").Integer(p.lostInView);
        json.Key("com_error_mm").Stats(Summarize(p.comErrors));
        json.Key("frames_after_exit").Integer(p.framesAfterExit);
        json.Key("tracked_without_pixels").Integer(p.trackedWithoutPixels);
        json.Key("non_finite_joints").Integer(NonFiniteJoints(p));
        json.Key("retracked").BeginArray();
        for (const Person::Return& r : p.returns) {
            json.BeginObject();
            json.Key("hidden_from").Integer(r.hiddenFrom);
            json.Key("visible_again").Integer(r.visibleAgain);
            json.Key("tracked_again_frame");
            if (r.trackedAgain >= 0) json.Integer(r.trackedAgain);
            else json.Null();
            json.Key("frames_to_retrack");
            // Re-tracking time is measured from the return into view, not from the start of the
            // hide.
            if (r.trackedAgain >= 0) json.Integer(r.trackedAgain - r.visibleAgain);
            else json.Null();
            json.EndObject();
        }
        json.EndArray();
        json.Key("skeleton");
        if (m_bSkeletons) {
            json.BeginObject();
            // The calibration pose frame is -1 when the person has none, as CalibrationPoseFrameOf
            // gives it.
            p.skeleton.Write(json, p.entryFrame, CalibrationPoseFrameOf(p.id), m_dFps);
            p.segments.Write(json);
            json.EndObject();
        } else {
            json.Null();
        }
        json.EndObject();
    }
    json.EndArray();
    json.Key("iou_mean").Number(Mean(all));
    json.Key("false_users").Integers(m_falseIds);
    json.Key("false_user_frames").Integer(m_nFalseUserFrames);
    json.Key("user_flickers");
    m_flickers.Write(json);
}

}  // namespace vela::evaluate
