/*
 * Gathers the hand and user evaluations of many seeds and renders them as JSON or as an indented
 * text table. HandSeedSummary::Add and UserSeedSummary::Add are called once per seed and append to
 * per-seed vectors kept aligned with m_seeds; Write and Table then read those vectors. Gestures
 * and segments are matched across seeds by their position in each evaluation, while hands and
 * people are matched by person, side or id. PerSeed series hold one value per seed, NaN where a
 * seed has none, and their mean, min and max pass over the NaN entries.
 */
#include "Evaluate/SeedSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace vela::evaluate {

namespace {

// Formats into a 512-byte buffer: vsnprintf cuts longer output to 511 characters plus the
// terminator, so an overlong line is appended cut short.
void Append(std::string& text, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    text += line;
}

// Joins the seeds with commas and no spaces, e.g. {3, 7} gives "3,7"; an empty list gives "-".
std::string SeedList(const std::vector<uint64_t>& seeds) {
    std::string text;
    for (uint64_t s : seeds) text += (text.empty() ? "" : ",") + std::to_string(s);
    return text.empty() ? "-" : text;
}

void WriteSeeds(JsonWriter& json, const std::vector<uint64_t>& seeds) {
    json.BeginArray();
    for (uint64_t s : seeds) json.Integer(static_cast<long long>(s));
    json.EndArray();
}

// Returns 0 for an empty list rather than NaN, unlike PerSeed::Mean; callers that need "no value"
// check for emptiness first.
double Mean(const std::vector<double>& values) {
    if (values.empty()) return 0.0;
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

// Any side other than scene::kLeft is named "right".
const char* SideName(int side) { return side == scene::kLeft ? "left" : "right"; }

}  // namespace

// Gesture result i of every seed is filed under m_gestures[i], so the evaluations must list their
// gestures in the same order each seed. A seed that lists fewer gestures leaves the later ones
// neither detected nor missed for that seed.
void HandSeedSummary::Add(uint64_t seed, const HandEvaluation& evaluation) {
    m_seeds.push_back(seed);
    const std::vector<HandEvaluation::GestureResult> results = evaluation.Gestures();
    for (size_t i = 0; i < results.size(); ++i) {
        const HandEvaluation::GestureResult& r = results[i];
        // The entry is created the first time index i is reached, and its window is taken from
        // that seed's result.
        if (i == m_gestures.size()) m_gestures.push_back(Gesture{r.window, {}, {}, {}, {}});
        Gesture& g = m_gestures[i];
        // An undetected gesture adds no distance and no timing, only the seed to missedIn.
        if (r.count == 0) {
            g.missedIn.push_back(seed);
            continue;
        }
        g.detectedIn.push_back(seed);
        // A negative distance is kept out of the distance figures, while the detection still
        // counts.
        if (r.distance >= 0.0) g.distances.push_back(r.distance);
        // Frames from the window's end to the first detection. For example, an end of 2.5 s at 30
        // fps rounds to frame 75, and a first detection at frame 80 gives 5; a negative value
        // means the gesture was detected before the window closed.
        g.framesFromEnd.push_back(static_cast<double>(r.firstFrame - std::lround(r.window.end * evaluation.Fps())));
    }
    for (const HandEvaluation::Hand& h : evaluation.Hands()) {
        // Hands with a negative followedFrom add nothing for this seed, so a hand's per-seed lists
        // can be shorter than m_seeds.
        if (h.followedFrom < 0) continue;
        Hand* hand = nullptr;
        for (Hand& known : m_hands) {
            if (known.person == h.person && known.side == h.side) hand = &known;
        }
        if (hand == nullptr) {
            m_hands.push_back(Hand());
            hand = &m_hands.back();
            hand->person = h.person;
            hand->side = h.side;
        }
        // seeds, visible and tracked grow together, one entry per seed in which the hand was
        // followed; Write and Table index them in step.
        hand->seeds.push_back(seed);
        hand->visible.push_back(h.visibleFrames);
        hand->tracked.push_back(h.trackedFrames);
        hand->centroidErrors.insert(hand->centroidErrors.end(), h.centroidErrors.begin(), h.centroidErrors.end());
        hand->jointErrors.insert(hand->jointErrors.end(), h.jointErrors.begin(), h.jointErrors.end());
        // Counts only the ids after the first, e.g. three ids add 2.
        if (h.identity.Ids().size() > 1) hand->idsBeyondOne += static_cast<int>(h.identity.Ids().size()) - 1;
    }
    // One entry per seed in both lists, aligned with m_seeds; Write relies on this to look up
    // m_seeds[s] for seeds with false gestures.
    m_false.push_back(evaluation.FalseGestures());
    m_farReports.push_back(evaluation.FarReports());
}

// The rate divides by every summarized seed, including seeds whose evaluation did not list this
// gesture.
void HandSeedSummary::Write(JsonWriter& json) const {
    const double n = static_cast<double>(m_seeds.size());
    json.Key("seeds").Integer(static_cast<long long>(m_seeds.size()));
    json.Key("gestures").BeginArray();
    for (const Gesture& g : m_gestures) {
        json.BeginObject();
        json.Key("type").String(GestureName(g.window.type));
        json.Key("person").Integer(g.window.person);
        json.Key("hand").String(SideName(g.window.side));
        json.Key("start").Number(g.window.start);
        json.Key("end").Number(g.window.end);
        json.Key("detected_seeds").Integer(static_cast<long long>(g.detectedIn.size()));
        json.Key("rate").Number(n > 0 ? static_cast<double>(g.detectedIn.size()) / n : 0.0);
        json.Key("missed_seeds");
        WriteSeeds(json, g.missedIn);
        json.Key("distance_mm").Stats(Summarize(g.distances));
        json.Key("frames_from_end").Stats(Summarize(g.framesFromEnd));
        json.EndObject();
    }
    json.EndArray();
    json.Key("false_gestures").BeginObject();
    for (int type = 0; type < kGestureTypes; ++type) {
        std::vector<int> perSeed;
        int total = 0;
        std::vector<uint64_t> with;
        // m_false[s] is indexed by gesture type, so each seed's array must hold at least
        // kGestureTypes counts.
        for (size_t s = 0; s < m_false.size(); ++s) {
            const int count = m_false[s][static_cast<size_t>(type)];
            perSeed.push_back(count);
            total += count;
            if (count > 0) with.push_back(m_seeds[s]);
        }
        json.Key(GestureName(type)).BeginObject();
        json.Key("total").Integer(total);
        json.Key("seeds_with_any");
        WriteSeeds(json, with);
        json.Key("per_seed").Integers(perSeed);
        json.EndObject();
    }
    json.EndObject();
    json.Key("hands").BeginArray();
    for (const Hand& h : m_hands) {
        int visible = 0, tracked = 0;
        std::vector<double> shares;
        for (size_t s = 0; s < h.visible.size(); ++s) {
            visible += h.visible[s];
            tracked += h.tracked[s];
            // A seed with no visible frames gets a share of 0 in the per-seed list.
            shares.push_back(h.visible[s] > 0 ? static_cast<double>(h.tracked[s]) / h.visible[s] : 0.0);
        }
        json.BeginObject();
        json.Key("person").Integer(h.person);
        json.Key("hand").String(SideName(h.side));
        json.Key("followed_in_seeds");
        WriteSeeds(json, h.seeds);
        json.Key("visible_frames").Integer(visible);
        json.Key("tracked_frames").Integer(tracked);
        // The share is pooled over seeds, not the mean of the per-seed shares. For example, 10 of
        // 10 and 0 of 90 give 0.1 here but 0.5 as a mean.
        json.Key("tracked_share").Number(visible > 0 ? static_cast<double>(tracked) / visible : 0.0);
        json.Key("tracked_share_per_seed").BeginArray();
        for (double share : shares) json.Number(share);
        json.EndArray();
        json.Key("error_centroid_mm").Stats(Summarize(h.centroidErrors));
        json.Key("error_joint_mm").Stats(Summarize(h.jointErrors));
        json.Key("new_ids").Integer(h.idsBeyondOne);
        json.EndObject();
    }
    json.EndArray();
    json.Key("far_reports_per_seed").Integers(m_farReports);
}

// A text counterpart of Write. It shows the median and maximum distance, the false-gesture totals
// and each hand's centroid error; joint errors and far reports appear only in the JSON.
std::string HandSeedSummary::Table() const {
    std::string text;
    const size_t n = m_seeds.size();
    Append(text, "  over %zu seeds (%s):\n", n, SeedList(m_seeds).c_str());
    Append(text, "  %-11s %-13s %9s  %-24s %s\n", "gesture", "window s", "detected", "missed in seeds",
           "distance mm median / max");
    for (const Gesture& g : m_gestures) {
        const Summary d = Summarize(g.distances);
        char window[32];
        std::snprintf(window, sizeof(window), "%.2f-%.2f", g.window.start, g.window.end);
        // "detected/seeds" is printed as a count over every summarized seed, e.g. "8/10".
        Append(text, "  %-11s %-13s %5zu/%-3zu  %-24s %.0f / %.0f\n", GestureName(g.window.type), window,
               g.detectedIn.size(), n, SeedList(g.missedIn).c_str(), d.median, d.max);
    }
    for (int type = 0; type < kGestureTypes; ++type) {
        std::string perSeed;
        int total = 0;
        for (size_t s = 0; s < m_false.size(); ++s) {
            const int count = m_false[s][static_cast<size_t>(type)];
            total += count;
            perSeed += (s == 0 ? "" : " ") + std::to_string(count);
        }
        Append(text, "  outside every window, %-10s %4d (per seed: %s)\n", GestureName(type), total, perSeed.c_str());
    }
    for (const Hand& h : m_hands) {
        int visible = 0, tracked = 0;
        // Starts at 1.0, so the lowest seed reads 1.000 when no seed had visible frames.
        double lowest = 1.0;
        for (size_t s = 0; s < h.visible.size(); ++s) {
            visible += h.visible[s];
            tracked += h.tracked[s];
            if (h.visible[s] > 0) lowest = std::min(lowest, static_cast<double>(h.tracked[s]) / h.visible[s]);
        }
        const Summary e = Summarize(h.centroidErrors);
        Append(text,
               "  person %d %s hand, followed in %zu seeds: tracked %d of %d visible frames (%.3f, lowest seed %.3f), "
               "error median %.0f / p95 %.0f / max %.0f mm, %d new ids\n",
               h.person, SideName(h.side), h.seeds.size(), tracked, visible,
               visible > 0 ? static_cast<double>(tracked) / visible : 0.0, lowest, e.median, e.p95, e.max,
               h.idsBeyondOne);
    }
    return text;
}

// NaN entries are skipped, so a seed without a value does not pull the mean toward 0; the result
// is NaN when no entry is a number.
double PerSeed::Mean() const {
    double sum = 0.0;
    int n = 0;
    for (double v : values) {
        if (std::isnan(v)) continue;
        sum += v;
        ++n;
    }
    return n > 0 ? sum / n : std::nan("");
}

// A NaN entry never replaces a number because the comparison with NaN is false, and a NaN start is
// replaced by the next entry. The result is NaN only for an empty list or one with no numbers.
double PerSeed::Min() const {
    double least = std::nan("");
    for (double v : values) least = std::isnan(least) || v < least ? v : least;
    return least;
}

double PerSeed::Max() const {
    double most = std::nan("");
    for (double v : values) most = std::isnan(most) || v > most ? v : most;
    return most;
}

void PerSeed::Write(JsonWriter& json) const {
    json.BeginObject();
    json.Key("mean").Number(Mean());
    json.Key("min").Number(Min());
    json.Key("max").Number(Max());
    json.Key("per_seed").BeginArray();
    for (double v : values) json.Number(v);
    json.EndArray();
    json.EndObject();
}

// Adds one entry per seed to every series. Per-joint shares divide by the frames tracked overall,
// e.g. 40 hits over 50 tracked frames gives 0.8. With no tracked frames the entry is NaN, so
// PerSeed::Mean leaves that seed out instead of counting 0.
void UserSeedSummary::Figures::Add(const JointFigures& figures) {
    trackedFrames.Add(figures.TrackedFrames());
    within.Add(figures.HitShare());
    confident.Add(figures.ConfidentShare());
    for (int i = 0; i < kPublicJointCount; ++i) {
        const JointFigures::Joint& j = figures.Joints()[static_cast<size_t>(i)];
        const int tracked = figures.TrackedFrames();
        jointWithin[static_cast<size_t>(i)].Add(tracked > 0 ? static_cast<double>(j.hits) / tracked : std::nan(""));
        jointConfident[static_cast<size_t>(i)].Add(tracked > 0 ? static_cast<double>(j.confident) / tracked
                                                               : std::nan(""));
        // NaN for a joint without errors, since Mean would give 0.
        jointError[static_cast<size_t>(i)].Add(j.errors.empty() ? std::nan("") : Mean(j.errors));
    }
}

// withConfidence decides only whether the overall confident share is written; the back-facing
// figures pass false.
void UserSeedSummary::Figures::Write(JsonWriter& json, bool withConfidence) const {
    json.Key("tracked_frames");
    trackedFrames.Write(json);
    json.Key("within_100mm");
    within.Write(json);
    if (withConfidence) {
        json.Key("confident_share");
        confident.Write(json);
    }
    json.Key("joints").BeginArray();
    for (int i = 0; i < kPublicJointCount; ++i) {
        json.BeginObject();
        json.Key("joint").String(PublicJointName(i));
        json.Key("within_100mm");
        jointWithin[static_cast<size_t>(i)].Write(json);
        json.Key("error_mm");
        jointError[static_cast<size_t>(i)].Write(json);
        json.EndObject();
    }
    json.EndArray();
}

// A phase with no tracked frames adds NaN for the hit share and the below-floor and crossed-frame
// counts, so such seeds drop out of the means. The remaining figures take whatever the phase
// reports.
void UserSeedSummary::SegmentSeries::Add(const SegmentPhase& phase) {
    const int tracked = phase.joints.TrackedFrames();
    const double none = std::nan("");
    trackedFrames.Add(tracked);
    within.Add(tracked > 0 ? phase.joints.HitShare() : none);
    feetNear.Add(phase.FeetNearShare());
    kneesWithin.Add(phase.KneesHitShare());
    feetError.Add(phase.FeetMeanError());
    lowestBelowFloor.Add(phase.feet.LowestBelowFloor());
    belowFloorFrames.Add(tracked > 0 ? phase.feet.BelowFloorFrames() : none);
    crossedFrames.Add(tracked > 0 ? phase.feet.CrossedFrames() : none);
    for (size_t i = 0; i < largestStep.size(); ++i) largestStep[i].Add(phase.largestStep[i]);
    kneeStep.Add(phase.LargestStep(0));
    footStep.Add(phase.LargestStep(1));
}

void UserSeedSummary::SegmentSeries::Write(JsonWriter& json) const {
    for (const auto& [key, figure] : {std::pair<const char*, const PerSeed*>("tracked_frames", &trackedFrames),
                                      {"within_100mm", &within},
                                      {"feet_within_200mm", &feetNear},
                                      {"knees_within_100mm", &kneesWithin},
                                      {"feet_error_mm", &feetError},
                                      {"lowest_foot_below_floor_mm", &lowestBelowFloor},
                                      {"foot_below_floor_frames", &belowFloorFrames},
                                      {"feet_crossed_frames", &crossedFrames}}) {
        json.Key(key);
        figure->Write(json);
    }
    // largestStep[i] is keyed by the public joint kStepJoints[i], so both arrays must have the
    // same length.
    json.Key("largest_step_mm").BeginObject();
    for (size_t i = 0; i < largestStep.size(); ++i) {
        json.Key(PublicJointName(kStepJoints[i]));
        largestStep[i].Write(json);
    }
    json.EndObject();
}

// m_bSkeletons, width and height are overwritten on every call, so Write and Table use the last
// seed's values.
void UserSeedSummary::Add(uint64_t seed, const UserEvaluation& evaluation) {
    m_seeds.push_back(seed);
    m_bSkeletons = evaluation.Skeletons();
    m_nWidth = evaluation.Width();
    m_nHeight = evaluation.Height();
    std::vector<int> flickers(evaluation.People().size() + 1, 0);
    // Counts each person's flickers by matching the flicker's person with the people's ids; index
    // below walks People in the same order to read these counts back.
    for (const UserFlickers::Flicker& f : evaluation.Flickers().Flickers()) {
        for (size_t i = 0; i < evaluation.People().size(); ++i) {
            if (evaluation.People()[i].id == f.person) ++flickers[i];
        }
    }
    size_t index = 0;
    for (const UserEvaluation::Person& p : evaluation.People()) {
        Person* person = nullptr;
        // People are matched across seeds by id, and a new id gets a fresh entry with empty
        // series.
        for (Person& known : m_people) {
            if (known.id == p.id) person = &known;
        }
        if (person == nullptr) {
            m_people.push_back(Person());
            person = &m_people.back();
            person->id = p.id;
        }
        person->iou.push_back(Mean(p.iou));
        person->switches.push_back(p.identity.Switches());
        person->idCount.push_back(static_cast<int>(p.identity.Ids().size()));
        // -1 when either the entry or the first report is unknown. For example, entry at frame 10
        // and first report at 14 gives 4.
        person->framesToReport.push_back(p.entryFrame >= 0 && p.firstReportFrame >= 0 ? p.firstReportFrame - p.entryFrame
                                                                                        : -1);
        const JointAccuracy& s = p.skeleton;
        const double none = std::nan("");
        const bool tracked = s.FirstTrackedFrame() >= 0;
        const bool calibrated = tracked && s.FirstCalibratingFrame() >= 0;
        // Frames from the first calibrating frame to the first tracked one, e.g. 20 to 50 gives 30
        // frames, or 1.0 s at 30 fps. It is used only when both frames are known.
        const int calibration = s.FirstTrackedFrame() - s.FirstCalibratingFrame();
        person->all.Add(s.All());
        person->front.Add(s.FrontFacing());
        person->backReported.Add(s.BackAsReported());
        person->backExchanged.Add(s.BackSidesExchanged());
        person->framesToTracked.Add(tracked && p.entryFrame >= 0 ? s.FirstTrackedFrame() - p.entryFrame : none);
        person->calibrationFrames.Add(calibrated ? calibration : none);
        person->calibrationSeconds.Add(calibrated && evaluation.Fps() > 0.0 ? calibration / evaluation.Fps() : none);
        person->framesToHandover.Add(tracked && s.HandoverFrame() >= 0 ? s.HandoverFrame() - s.FirstTrackedFrame()
                                                                      : none);
        person->estimator.Add(s.BeforeHandover());
        person->model.Add(s.FromHandover());
        person->lostFrames.Add(s.LostFrames());
        person->identitySwitches.Add(p.identity.Switches());
        person->framesAfterExit.Add(p.framesAfterExit);
        person->trackedWithoutPixels.Add(p.trackedWithoutPixels);
        person->nonFiniteJoints.Add(UserEvaluation::NonFiniteJoints(p));
        person->flickers.Add(flickers[index++]);
        person->sidesExchangedFrames.Add(s.SidesExchangedFrames());
        const SkeletonSegments& segments = p.segments;
        for (size_t i = 0; i < segments.Segments().size(); ++i) {
            // Segments are matched by position, and each one keeps the name from the first seed
            // that listed it; phase 0 is the estimator and phase 1 the model.
            if (i == person->segments.size()) person->segments.push_back({segments.Segments()[i].name, {}});
            for (size_t phase = 0; phase < 2; ++phase) {
                person->segments[i].phases[phase].Add(segments.Phases()[i][phase]);
            }
        }
    }
    // The number of false user ids in this seed, one entry per seed.
    m_falseUsers.push_back(static_cast<int>(evaluation.FalseUserIds().size()));
}

void UserSeedSummary::Write(JsonWriter& json) const {
    json.Key("seeds").Integer(static_cast<long long>(m_seeds.size()));
    json.Key("people").BeginArray();
    for (const Person& p : m_people) {
        json.BeginObject();
        json.Key("id").Integer(p.id);
        json.Key("iou_mean").Stats(Summarize(p.iou));
        json.Key("iou_mean_per_seed").BeginArray();
        for (double v : p.iou) json.Number(v);
        json.EndArray();
        int switches = 0;
        for (int s : p.switches) switches += s;
        json.Key("identity_switches").Integer(switches);
        json.Key("identity_switches_per_seed").Integers(p.switches);
        json.Key("ids_per_seed").Integers(p.idCount);
        json.Key("frames_to_report_per_seed").BeginArray();
        // Seeds in which the person was never reported, stored as -1, are written as null.
        for (int f : p.framesToReport) {
            if (f >= 0) json.Integer(f);
            else json.Null();
        }
        json.EndArray();
        json.Key("skeleton");
        // The skeleton block is null when the last added seed had no skeletons, whatever earlier
        // seeds had.
        if (!m_bSkeletons) {
            json.Null();
        } else {
            json.BeginObject();
            p.all.Write(json, true);
            for (const auto& [key, figure] :
                 {std::pair<const char*, const PerSeed*>("frames_to_tracked", &p.framesToTracked),
                  {"calibration_frames", &p.calibrationFrames},
                  {"calibration_seconds", &p.calibrationSeconds},
                  {"frames_to_handover", &p.framesToHandover},
                  {"lost_frames", &p.lostFrames},
                  {"identity_switches", &p.identitySwitches},
                  {"frames_after_exit", &p.framesAfterExit},
                  {"tracked_without_pixels", &p.trackedWithoutPixels},
                  {"non_finite_joints", &p.nonFiniteJoints},
                  {"user_flickers", &p.flickers},
                  {"sides_exchanged_frames", &p.sidesExchangedFrames}}) {
                json.Key(key);
                figure->Write(json);
            }
            json.Key("front_facing").BeginObject();
            p.front.Write(json, true);
            json.EndObject();
            json.Key("phases").BeginObject();
            json.Key("estimator").BeginObject();
            p.estimator.Write(json, true);
            json.EndObject();
            json.Key("model").BeginObject();
            p.model.Write(json, true);
            json.EndObject();
            json.EndObject();
            json.Key("segments").BeginArray();
            for (const Segment& segment : p.segments) {
                json.BeginObject();
                json.Key("segment").String(segment.name);
                json.Key("estimator").BeginObject();
                segment.phases[0].Write(json);
                json.EndObject();
                json.Key("model").BeginObject();
                segment.phases[1].Write(json);
                json.EndObject();
                json.EndObject();
            }
            json.EndArray();
            json.Key("back_facing").BeginObject();
            // The back-facing tracked frames come from the as-reported figures only.
            json.Key("tracked_frames");
            p.backReported.trackedFrames.Write(json);
            json.Key("as_reported").BeginObject();
            p.backReported.Write(json, false);
            json.EndObject();
            json.Key("sides_exchanged").BeginObject();
            p.backExchanged.Write(json, false);
            json.EndObject();
            json.EndObject();
            json.EndObject();
        }
        json.EndObject();
    }
    json.EndArray();
    json.Key("false_users_per_seed").Integers(m_falseUsers);
}

std::string UserSeedSummary::Table() const {
    std::string text;
    Append(text, "  over %zu seeds (%s):\n", m_seeds.size(), SeedList(m_seeds).c_str());
    for (const Person& p : m_people) {
        const Summary iou = Summarize(p.iou);
        int switches = 0, never = 0;
        std::vector<double> report;
        for (int s : p.switches) switches += s;
        // Seeds with -1 are counted as never reported, and the median is taken over the remaining
        // seeds.
        for (int f : p.framesToReport) {
            if (f < 0) ++never;
            else report.push_back(f);
        }
        Append(text,
               "  person %d: IoU mean %.3f (lowest seed %.3f), %d identity switches, reported after %.0f frames "
               "(median; never in %d seeds)\n",
               p.id, iou.mean, p.iou.empty() ? 0.0 : *std::min_element(p.iou.begin(), p.iou.end()), switches,
               Summarize(report).median, never);
    }
    int falseUsers = 0;
    for (int f : m_falseUsers) falseUsers += f;
    Append(text, "  false users: %d over all seeds\n", falseUsers);
    return text;
}

}  // namespace vela::evaluate
