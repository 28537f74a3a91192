/*
 * Writes per-frame traces of the leg joints and reads them back strictly, then compares the traces
 * of two builds. LegTraceLine writes one line per seed, frame and person: the reported and true
 * hips, knees and feet, and the reported floor. ReadLegTrace checks each line against that exact
 * form. CompareLegShapes measures how far the second trace's thighs and shins stray from the first
 * trace's standing lengths, and how low its resting feet sit where the first trace's sank through
 * the floor. CompareKneelingKnees counts how often the second trace's kneeling knee lies far from
 * the first's. The two table functions render these figures, split by phase, as Markdown.
 */
#include "Evaluate/LegShape.h"

#include <Vela.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>
#include <system_error>
#include <tuple>

namespace vela::evaluate {

namespace {

// Hip, knee and foot of each leg, left leg first: the order of the trace's points and of
// LegFrame's joint arrays.
constexpr int kLegJoints[2][3] = {{VELA_JOINT_LEFT_HIP, VELA_JOINT_LEFT_KNEE, VELA_JOINT_LEFT_FOOT},
                                  {VELA_JOINT_RIGHT_HIP, VELA_JOINT_RIGHT_KNEE, VELA_JOINT_RIGHT_FOOT}};

// The copy is partly sorted with nth_element. For an even count, the upper middle is averaged with
// the largest of the lower half: {4, 1, 3, 2} gives middle 2, upper value 3, lower maximum 2, and
// a median of 2.5.
double Median(std::vector<double> values) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) return upper;
    return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle)) + upper) / 2.0;
}

// Thigh (0) or shin (1) of a leg.
double BoneLength(const std::array<scene::Vec3, 3>& leg, int bone) {
    // Bone 0 runs from hip to knee and bone 1 from knee to foot; a joint that is not finite makes
    // the length not finite, which callers skip.
    return scene::Length(leg[static_cast<size_t>(bone) + 1] - leg[static_cast<size_t>(bone)]);
}

using FrameKey = std::tuple<uint64_t, int, int>;  // seed, frame, person
using LegKey = std::tuple<uint64_t, int, int, int>;  // seed, person, side, phase

// A coordinate of a trace, in mm to the micrometre; room for the largest
// double's 309 digits. One that is not finite is "nan", "inf" or "-inf": a
// tracker may report such a joint, and the trace keeps what it reported.
// printf writes a NaN with its sign bit, which no comparison reads.
std::string Written(double c) {
    // NaN is handled before printf, so it is written without a sign; infinities come out of %.3f
    // as "inf" and "-inf".
    if (std::isnan(c)) return "nan";
    char number[320];
    std::snprintf(number, sizeof number, "%.3f", c);
    return number;
}

// Whether every coordinate of a point is finite: a joint with a position.
bool Finite(const scene::Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Two joints of the same leg-frame are the same where they lie within
// kSameJointMm of each other, or where neither has a position.
bool SameJoint(const scene::Vec3& a, const scene::Vec3& b) {
    // A distance involving NaN compares false, so two joints without positions need their own
    // test; a finite joint and one without a position are never the same.
    return scene::Length(a - b) <= kSameJointMm || (!Finite(a) && !Finite(b));
}

}  // namespace

std::string LegTraceLine(uint64_t seed, int frame, int person, bool model, const std::string& segment,
                         const ReportedSkeleton& skeleton, const scene::UserTruth& truth,
                         const ReportedFloor& floor) {
    // Fields: seed, frame, person, the phase flag (1 for the model) and the segment, then 18
    // reported coordinates, 18 true coordinates, the floor flag and the floor's point and normal;
    // 48 in all.
    std::string line = std::to_string(seed) + " " + std::to_string(frame) + " " + std::to_string(person) +
                       (model ? " 1 " : " 0 ") + segment;
    const auto add = [&](const scene::Vec3& p) {
        for (double c : {p.x, p.y, p.z}) line += " " + Written(c);
    };
    for (const auto& side : kLegJoints) {
        for (int joint : side) add(skeleton.joints[static_cast<size_t>(joint)].position);
    }
    for (const auto& side : kLegJoints) {
        // The true joints are read through TruthJoint, so both halves of the line list hip, knee
        // and foot in the same order.
        for (int joint : side) add(truth.joints[static_cast<size_t>(TruthJoint(joint))].position);
    }
    line += floor.known ? " 1" : " 0";
    // An unknown floor is written as zeros, which ReadLegFrame requires of such a floor.
    add(floor.known ? floor.point : scene::Vec3());
    add(floor.known ? floor.normal : scene::Vec3());
    return line + "\n";
}

namespace {

// A trace's line as LegTraceLine writes it, field by field; each reader
// takes a whole field in the writer's form and says why where it is none.
class TraceFields {
public:
    // Five leading fields, twice six points of three coordinates, and the floor's flag, point and
    // normal: 5 + 36 + 7 = 48.
    static constexpr size_t kCount = 5 + 2 * 18 + 7;

    explicit TraceFields(const std::string& line) {
        std::istringstream words(line);
        // Fields are split on any run of whitespace, so only the words and their count matter.
        for (std::string word; words >> word;) m_words.push_back(word);
    }
    size_t Count() const { return m_words.size(); }

    // As std::to_string writes the number it reads as (digits, no sign or
    // leading zero).
    bool Whole(const char* name, uint64_t max, uint64_t& value, std::string& why) {
        // Next is unchecked. It stays in range because ReadLegFrame checks the count first and the
        // readers take exactly kCount words between them.
        const std::string& word = Next();
        const auto read = std::from_chars(word.data(), word.data() + word.size(), value);
        // The round trip rejects anything to_string would not write: "+5" and "05" differ from
        // "5", and "5x" parses as 5 but differs from its text.
        if (read.ec != std::errc() || value > max || std::to_string(value) != word) {
            why = std::string("the ") + name + " \"" + word + "\" is no whole number as written (digits, no sign " +
                  "or leading zero)";
            return false;
        }
        return true;
    }
    bool Whole(const char* name, int& value, std::string& why) {
        uint64_t whole = 0;
        // Caps the value at INT_MAX, so the cast to int cannot overflow.
        if (!Whole(name, static_cast<uint64_t>(std::numeric_limits<int>::max()), whole, why)) return false;
        value = static_cast<int>(whole);
        return true;
    }
    // "0" or "1".
    bool Flag(const char* name, int& value, std::string& why) {
        const std::string& word = Next();
        if (word != "0" && word != "1") {
            why = std::string("the ") + name + " \"" + word + "\" is neither 0 nor 1";
            return false;
        }
        value = word == "1" ? 1 : 0;
        return true;
    }
    // "-" or a name of lower-case letters and underscores.
    bool Segment(std::string& value, std::string& why) {
        const std::string& word = Next();
        // A word from the stream is never empty, so an empty segment cannot pass as a name.
        const bool name = word.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos;
        if (word != "-" && !name) {
            why = "the segment \"" + word + "\" is no segment's name";
            return false;
        }
        value = word;
        return true;
    }
    // As Written writes the number it reads as: no plus sign, no leading
    // zero, no exponent, three decimals; or "nan", "inf" or "-inf".
    bool Point(const std::string& name, scene::Vec3& p, std::string& why) {
        const char* const axes[] = {"x", "y", "z"};
        double* const values[] = {&p.x, &p.y, &p.z};
        for (int axis = 0; axis < 3; ++axis) {
            const std::string& word = Next();
            // from_chars also accepts "nan" and "inf", and the comparison with Written keeps only
            // the exact form: "1.5" becomes "1.500" and "-nan" becomes "nan", so both fail.
            const auto read = std::from_chars(word.data(), word.data() + word.size(), *values[axis]);
            if (read.ec != std::errc() || Written(*values[axis]) != word) {
                why = name + "'s " + axes[axis] + " \"" + word +
                      "\" is no number as written (three decimals, or nan, inf or -inf)";
                return false;
            }
        }
        return true;
    }

private:
    const std::string& Next() { return m_words[m_next++]; }

    std::vector<std::string> m_words;
    size_t m_next = 0;
};

// The reason a line is no frame of a trace, or empty.
std::string ReadLegFrame(const std::string& line, LegFrame& f) {
    TraceFields fields(line);
    // Testing the count first keeps every later Next in range.
    if (fields.Count() != TraceFields::kCount) {
        return std::to_string(fields.Count()) + " fields, not " + std::to_string(TraceFields::kCount);
    }
    std::string why;
    if (!fields.Whole("seed", std::numeric_limits<uint64_t>::max(), f.seed, why) ||
        !fields.Whole("frame", f.frame, why) || !fields.Whole("person", f.person, why) ||
        !fields.Flag("phase", f.phase, why) || !fields.Segment(f.segment, why)) {
        return why;
    }
    const char* const joints[] = {"hip", "knee", "foot"};
    for (int truth = 0; truth < 2; ++truth) {
        // The first 18 points are the reported ones and the next 18 the true ones, each half left
        // hip, knee and foot followed by the right.
        auto& points = truth == 0 ? f.joints : f.truth;
        const char* const whose = truth == 0 ? "reported" : "true";
        for (size_t side = 0; side < 2; ++side) {
            for (size_t joint = 0; joint < 3; ++joint) {
                const std::string name =
                    std::string("the ") + whose + (side == 0 ? " left " : " right ") + joints[joint];
                if (!fields.Point(name, points[side][joint], why)) return why;
            }
        }
    }
    int known = 0;
    scene::Vec3 point, normal;
    if (!fields.Flag("floor's flag", known, why) || !fields.Point("the floor's point", point, why) ||
        !fields.Point("the floor's normal", normal, why)) {
        return why;
    }
    // An unknown floor must be all zeros; it returns success and leaves f.floor as it was
    // constructed.
    if (known == 0) {
        if (point.x != 0 || point.y != 0 || point.z != 0 || normal.x != 0 || normal.y != 0 || normal.z != 0) {
            return "a floor not known has a point or normal other than zeros";
        }
        return std::string();
    }
    // A floor is known only with a finite point and normal
    // (ReportedFloor::Set); unit but for the three decimals it is written
    // with.
    if (!Finite(point) || !Finite(normal)) return "a floor known has a point or normal that is not finite";
    // 0.002 allows for the rounding of each component to three decimals.
    if (std::fabs(scene::Length(normal) - 1) > 0.002) return "the floor's normal is no unit vector";
    f.floor.Set(true, point, normal);
    return std::string();
}

}  // namespace

// Line numbers count empty lines too, so messages match the text. Frames are appended, not
// replaced, and on an error the frames of earlier lines stay in the vector.
bool ReadLegTrace(const std::string& text, std::vector<LegFrame>& frames, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // The line each seed, frame and person came on.
    std::map<FrameKey, int> lineOf;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty()) continue;
        LegFrame f;
        const std::string why = ReadLegFrame(line, f);
        if (!why.empty()) {
            error = "line " + std::to_string(number) + ": not a frame of a leg trace: " + why;
            return false;
        }
        // Only seed, frame and person make a frame unique; a second line for them fails whatever
        // its phase or segment.
        const auto [first, added] = lineOf.emplace(FrameKey{f.seed, f.frame, f.person}, number);
        if (!added) {
            error = "line " + std::to_string(number) + ": seed " + std::to_string(f.seed) + ", frame " +
                    std::to_string(f.frame) + " and person " + std::to_string(f.person) + " again, first on line " +
                    std::to_string(first->second);
            return false;
        }
        frames.push_back(f);
    }
    return true;
}

// NaN marks a figure that no leg-frame has set yet.
LegShapeFigures::LegShapeFigures()
    : worstRatio(std::numeric_limits<double>::quiet_NaN()),
      worstRatioBefore(std::numeric_limits<double>::quiet_NaN()),
      lowestToFirst{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()},
      highestToFirst{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()},
      restingLowest(std::numeric_limits<double>::quiet_NaN()) {}

// The first trace gives each seed, person, side and phase its standing thigh and shin lengths and
// its standing foot height as medians. Each frame of the second trace is then compared with the
// first trace's frame of the same seed, frame and person, and its figures are added to the
// LegShapeFigures of its phase.
std::array<LegShapeFigures, 2> CompareLegShapes(const std::vector<LegFrame>& first,
                                                const std::vector<LegFrame>& second) {
    // The standing lengths from the first trace: its standing frames where
    // a leg has some of the phase, else all of them.
    std::map<LegKey, std::array<std::vector<double>, 2>> standing, all;
    // And the height of a standing foot over the reported floor.
    std::map<LegKey, std::vector<double>> standingFeet, allFeet;
    // With repeated keys the last frame wins; ReadLegTrace never yields repeats.
    std::map<FrameKey, const LegFrame*> byFrame;
    for (const LegFrame& f : first) {
        byFrame[{f.seed, f.frame, f.person}] = &f;
        for (int side = 0; side < 2; ++side) {
            const LegKey key{f.seed, f.person, side, f.phase};
            // Joints without a position stand for nothing.
            const double height = f.floor.known ? f.floor.HeightOf(f.joints[static_cast<size_t>(side)][2])
                                                : std::numeric_limits<double>::quiet_NaN();
            if (std::isfinite(height)) {
                allFeet[key].push_back(height);
                if (f.segment == "standing_before") standingFeet[key].push_back(height);
            }
            for (int bone = 0; bone < 2; ++bone) {
                const double length = BoneLength(f.joints[static_cast<size_t>(side)], bone);
                if (!std::isfinite(length)) continue;
                all[key][static_cast<size_t>(bone)].push_back(length);
                if (f.segment == "standing_before") standing[key][static_cast<size_t>(bone)].push_back(length);
            }
        }
    }
    // Once a key has any standing_before length, both of its bones use only standing frames. A
    // bone with no finite standing length then gets NaN rather than falling back to all frames.
    std::map<LegKey, std::array<double, 2>> lengths;
    for (const auto& [key, bones] : all) {
        const auto it = standing.find(key);
        for (size_t bone = 0; bone < 2; ++bone) {
            lengths[key][bone] = Median(it != standing.end() ? it->second[bone] : bones[bone]);
        }
    }

    std::map<LegKey, double> standingFoot;
    for (const auto& [key, heights] : allFeet) {
        const auto it = standingFeet.find(key);
        standingFoot[key] = Median(it != standingFeet.end() ? it->second : heights);
    }

    std::array<LegShapeFigures, 2> figures;
    // Per seed, person and side: the last frame, its foot and the frames in
    // a row the foot has stood still.
    struct Still {
        int frame = 0;
        scene::Vec3 foot;
        int frames = 0;
    };
    std::map<std::tuple<uint64_t, int, int>, Still> lastFoot;
    for (const LegFrame& f : second) {
        const auto match = byFrame.find({f.seed, f.frame, f.person});
        // Only frames found in both traces with the same phase are compared, and only those frames
        // update lastFoot.
        if (match == byFrame.end() || match->second->phase != f.phase) continue;
        const LegFrame& before = *match->second;
        // The phase is 0 or 1, since Flag allows nothing else, so it indexes figures directly: 0
        // estimator, 1 model.
        LegShapeFigures& out = figures[static_cast<size_t>(f.phase)];
        for (size_t side = 0; side < 2; ++side) {
            ++out.legFrames;
            const auto& leg = f.joints[side];
            const auto& was = before.joints[side];
            // A leg counts as moved only when its knee or foot differs from the first trace's; the
            // hip is not compared.
            if (SameJoint(leg[1], was[1]) && SameJoint(leg[2], was[2])) continue;
            ++out.changedLegFrames;
            // operator[] yields zero lengths for a key the first trace lacks, and the length > 0
            // test below then skips both bones.
            const std::array<double, 2>& standingLength =
                lengths[{f.seed, f.person, static_cast<int>(side), f.phase}];
            bool further = false;
            for (int bone = 0; bone < 2; ++bone) {
                const double now = BoneLength(leg, bone);
                const double before = BoneLength(was, bone);
                // The ratio to the first trace's bone of the same frame is NaN or infinite when
                // either length is missing or the first is zero; such ratios are left out of the
                // range.
                const double toFirst = now / before;
                if (std::isfinite(toFirst)) {
                    double& lowest = out.lowestToFirst[static_cast<size_t>(bone)];
                    double& highest = out.highestToFirst[static_cast<size_t>(bone)];
                    // Written as negations so that the NaN start value is replaced by the first
                    // finite ratio.
                    if (!(toFirst >= lowest)) lowest = toFirst;
                    if (!(toFirst <= highest)) highest = toFirst;
                }
                const double length = standingLength[static_cast<size_t>(bone)];
                if (!(length > 0)) continue;
                const double ratio = now / length;
                const double ratioBefore = before / length;
                if (!std::isfinite(ratio) || !std::isfinite(ratioBefore)) continue;
                // The bone has strayed further when its deviation from the standing length beats
                // the first trace's by more than kLegShapeSlack. For example, with a standing
                // length of 400, now 460 (1.15) and before 410 (1.025), it counts when 0.15 >
                // 0.025 + kLegShapeSlack.
                further = further || std::fabs(ratio - 1) > std::fabs(ratioBefore - 1) + kLegShapeSlack;
                // Keeps the single bone, over all compared frames of the phase, whose ratio lies
                // furthest from 1, together with the first trace's ratio for that same bone and
                // frame.
                if (std::isnan(out.worstRatio) || std::fabs(ratio - 1) > std::fabs(out.worstRatio - 1)) {
                    out.worstRatio = ratio;
                    out.worstRatioBefore = ratioBefore;
                }
            }
            if (further) ++out.furtherLegFrames;
        }
        // Feet at rest where the first trace's sank deep.
        for (size_t side = 0; side < 2; ++side) {
            const auto key = std::make_tuple(f.seed, f.person, static_cast<int>(side));
            const auto last = lastFoot.find(key);
            const scene::Vec3& foot = f.joints[side][2];
            // frames counts consecutive steps shorter than kRestingStepMm between adjacent scene
            // frames, and it restarts at 0 after a gap or a larger step. A foot seen at frames 10
            // to 13 with small steps reaches 3 at frame 13.
            const int frames = last != lastFoot.end() && last->second.frame == f.frame - 1 &&
                                       scene::Length(foot - last->second.foot) < kRestingStepMm
                                   ? last->second.frames + 1
                                   : 0;
            lastFoot[key] = {f.frame, foot, frames};
            const bool still = frames >= kRestingFrames;
            const scene::Vec3& was = before.joints[side][2];
            // A foot counts only when it is at rest, both floors are known, the second build moved
            // it, and the first trace's foot lay at least kDeepBelowFloorMm below its floor; a NaN
            // height fails the last test.
            if (!still || !f.floor.known || !before.floor.known || SameJoint(foot, was) ||
                !(before.floor.HeightOf(was) <= -kDeepBelowFloorMm)) {
                continue;
            }
            const auto standingIt = standingFoot.find({f.seed, f.person, static_cast<int>(side), f.phase});
            if (standingIt == standingFoot.end() || std::isnan(standingIt->second)) continue;
            LegShapeFigures& out = figures[static_cast<size_t>(f.phase)];
            // margin is the foot's height over this frame's floor less the first trace's standing
            // foot height for the same key, so a negative value means it sits lower than a
            // standing foot.
            const double margin = f.floor.HeightOf(foot) - standingIt->second;
            ++out.restingFeet;
            if (margin < -kRestingSlackMm) ++out.restingLow;
            if (std::isnan(out.restingLowest) || margin < out.restingLowest) out.restingLowest = margin;
        }
    }
    return figures;
}

// One row per build and phase with at least one leg-frame; NaN figures print as "-".
std::string LegShapeTable(const std::string& base,
                          const std::vector<std::pair<std::string, std::array<LegShapeFigures, 2>>>& builds) {
    std::string text = "Legs' shape against " + base +
                       ": the leg-frames whose knee or foot a build moved, those of them with a thigh or shin "
                       "a tenth of its standing length further from it than " +
                       base + "'s, and the moved bone furthest from its standing length (its length over it; " +
                       base + "'s in brackets); and the feet at rest where " + base +
                       "'s sank more than 100 mm through the floor (moving less than 5 mm a frame for 3 frames), "
                       "those lower than a standing foot less 20 mm, "
                       "and the lowest of them against a standing foot (mm); and the moved legs' thighs and "
                       "shins over " +
                       base + "'s of the same frame (lowest..highest).\n\n| build | phase | leg-frames | "
                       "moved | a tenth further | furthest | feet at rest | lower | lowest | thighs over " +
                       base + "'s | shins over " + base +
                       "'s |\n"
                       "|---|---|---|---|---|---|---|---|---|---|---|\n";
    char ratio[64];
    // lowest and highest are always set together, so testing lowest alone tells whether the range
    // exists.
    const auto range = [](double lowest, double highest) {
        char text[64] = "-";
        if (!std::isnan(lowest)) std::snprintf(text, sizeof text, "%.2f..%.2f", lowest, highest);
        return std::string(text);
    };
    for (const auto& [label, figures] : builds) {
        for (size_t phase = 0; phase < 2; ++phase) {
            const LegShapeFigures& f = figures[phase];
            if (f.legFrames == 0) continue;
            if (std::isnan(f.worstRatio)) {
                std::snprintf(ratio, sizeof ratio, "-");
            } else {
                std::snprintf(ratio, sizeof ratio, "%.2f (%.2f)", f.worstRatio, f.worstRatioBefore);
            }
            char lowest[32] = "-";
            // The explicit sign shows whether the lowest foot lies above or below a standing foot.
            if (!std::isnan(f.restingLowest)) std::snprintf(lowest, sizeof lowest, "%+.0f", f.restingLowest);
            text += "| " + label + " | " + (phase == 0 ? "estimator" : "model") + " | " +
                    std::to_string(f.legFrames) + " | " + std::to_string(f.changedLegFrames) + " | " +
                    std::to_string(f.furtherLegFrames) + " | " + ratio + " | " + std::to_string(f.restingFeet) +
                    " | " + std::to_string(f.restingLow) + " | " + lowest + " | " +
                    range(f.lowestToFirst[0], f.highestToFirst[0]) + " | " +
                    range(f.lowestToFirst[1], f.highestToFirst[1]) + " |\n";
        }
    }
    return text + "\n";
}

// NaN marks a distance that no frame has set yet.
KneeMoves::KneeMoves()
    : largest(std::numeric_limits<double>::quiet_NaN()), mostFurther(std::numeric_limits<double>::quiet_NaN()) {}

// The longest run is taken as a maximum rather than summed, because runs from separate figures do
// not join.
void KneeMoves::Add(const KneeMoves& other) {
    frames += other.frames;
    moved += other.moved;
    longestRun = std::max(longestRun, other.longestRun);
    largest = LargerOf(largest, other.largest);
    furtherFromTruth += other.furtherFromTruth;
    mostFurther = LargerOf(mostFurther, other.mostFurther);
    for (const auto& [seed, count] : other.movedPerSeed) movedPerSeed[seed] += count;
    oneTraceOnly += other.oneTraceOnly;
}

// Frames of one segment are paired across the two traces by seed, person and frame. Each pair is
// added to the KneeMoves of the first trace's phase; the phase of the second trace's frame is not
// compared.
std::array<KneeMoves, 2> CompareKneelingKnees(const std::vector<LegFrame>& first, const std::vector<LegFrame>& second,
                                              const std::string& segment, double limitMm) {
    // The segment's frames of each trace, in order of seed, person and frame,
    // so that a person's runs come frame after frame.
    std::map<std::tuple<uint64_t, int, int>, std::array<const LegFrame*, 2>> paired;
    // The key order of seed, person and frame makes the map yield each person's frames in
    // increasing frame order, which the run counting below depends on.
    for (size_t trace = 0; trace < 2; ++trace) {
        for (const LegFrame& f : trace == 0 ? first : second) {
            if (f.segment == segment) paired[{f.seed, f.person, f.frame}][trace] = &f;
        }
    }
    std::array<KneeMoves, 2> figures;
    // Per seed, person and phase: the last moved frame and the run it ended.
    std::map<std::tuple<uint64_t, int, int>, std::pair<int, int>> lastMoved;
    for (const auto& [key, frames] : paired) {
        if (frames[0] == nullptr || frames[1] == nullptr) {
            // A frame present in only one trace is counted under its own phase and nothing more.
            ++figures[static_cast<size_t>((frames[0] != nullptr ? frames[0] : frames[1])->phase)].oneTraceOnly;
            continue;
        }
        const auto [seed, person, frame] = key;
        const LegFrame& a = *frames[0];
        const LegFrame& b = *frames[1];
        KneeMoves& out = figures[static_cast<size_t>(a.phase)];
        ++out.frames;
        // Every seed with a paired frame gets an entry, which stays at zero when none of its
        // frames moved.
        int& movedOfSeed = out.movedPerSeed[seed];
        // Without a floor the image's up is used; the normal is flipped to point up along y, so a
        // lower height along it means closer to the floor.
        scene::Vec3 up = a.floor.known ? a.floor.normal : scene::Vec3(0, 1, 0);
        if (up.y < 0) up = -up;
        // The left knee where both lie alike.
        const size_t side = scene::Dot(a.truth[0][1], up) <= scene::Dot(a.truth[1][1], up) ? 0 : 1;
        // A knee with a position in one trace only has moved; one without in
        // either has not.
        const scene::Vec3& kneeA = a.joints[side][1];
        const scene::Vec3& kneeB = b.joints[side][1];
        if (!Finite(kneeA) && !Finite(kneeB)) continue;
        const bool both = Finite(kneeA) && Finite(kneeB);
        if (both) {
            const double distance = scene::Length(kneeB - kneeA);
            out.largest = LargerOf(out.largest, distance);
            // Written as a negation so a NaN distance also counts as not moved.
            if (!(distance > limitMm)) continue;
            const scene::Vec3& truth = a.truth[side][1];
            // Positive when the second trace's knee lies further from the true knee than the first
            // trace's.
            const double further = scene::Length(kneeB - truth) - scene::Length(kneeA - truth);
            if (further > 0) {
                ++out.furtherFromTruth;
                out.mostFurther = LargerOf(out.mostFurther, further);
            }
        }
        ++out.moved;
        ++movedOfSeed;
        // Runs are kept per seed, person and phase: a moved frame right after the last one extends
        // the run, and any other starts a new run of 1. Moves at frames 5, 6, 7 and 9 give runs 1,
        // 2, 3 and 1, so the longest is 3.
        const auto [last, added] = lastMoved.try_emplace({seed, person, a.phase}, frame, 1);
        if (!added) last->second = {frame, last->second.first == frame - 1 ? last->second.second + 1 : 1};
        out.longestRun = std::max(out.longestRun, last->second.second);
    }
    return figures;
}

std::string KneeMovesTable(const std::string& base, const std::string& segment, double limitMm,
                           const std::vector<std::pair<std::string, std::array<KneeMoves, 2>>>& builds) {
    std::string rows;
    for (const auto& [label, figures] : builds) {
        for (size_t phase = 0; phase < 2; ++phase) {
            const KneeMoves& f = figures[phase];
            // A phase with neither paired frames nor frames from one trace only gets no row, and
            // the table is left out entirely when no row remains.
            if (f.frames == 0 && f.oneTraceOnly == 0) continue;
            char share[32] = "-", largest[32] = "-", further[32] = "-";
            if (f.frames > 0) std::snprintf(share, sizeof share, "%.1f%%", 100.0 * f.moved / f.frames);
            if (!std::isnan(f.largest)) std::snprintf(largest, sizeof largest, "%.0f", f.largest);
            if (!std::isnan(f.mostFurther)) std::snprintf(further, sizeof further, "%.0f", f.mostFurther);
            std::string perSeed;
            for (const auto& [seed, count] : f.movedPerSeed) {
                perSeed += (perSeed.empty() ? "" : ", ") + std::to_string(seed) + ": " + std::to_string(count);
            }
            rows += "| " + label + " | " + (phase == 0 ? "estimator" : "model") + " | " + std::to_string(f.frames) +
                    " | " + std::to_string(f.moved) + " | " + share + " | " + std::to_string(f.longestRun) + " | " +
                    largest + " | " + std::to_string(f.furtherFromTruth) + " | " + further + " | " +
                    (perSeed.empty() ? "-" : perSeed) + " | " + std::to_string(f.oneTraceOnly) + " |\n";
        }
    }
    if (rows.empty()) return rows;
    char limit[64];
    // %g writes a whole limit without decimals, such as 50 for 50.0.
    std::snprintf(limit, sizeof limit, "%g", limitMm);
    return "Kneeling knee against " + base + " over the segment `" + segment +
           "` (the knee the renderer has lower along " + base +
           "'s reported floor normal, or the image's up without a floor): the frames of the segment both builds "
           "traced, those where a build's knee lies more than " +
           limit + " mm from " + base +
           "'s, their share, the most of them in consecutive scene frames, the largest distance (mm), the moved "
           "frames whose knee lies further from the renderer's than " +
           base + "'s and by how much at most (mm), the moved frames per seed, and the segment's frames only one "
           "of the two traced.\n\n| build | phase | frames | moved | share | longest run | largest mm | further "
           "from the truth | by up to mm | moved per seed | in one build only |\n"
           "|---|---|---|---|---|---|---|---|---|---|---|\n" +
           rows + "\n";
}

}  // namespace vela::evaluate
