#pragma once

// The shape of the reported legs, run against run: a trace of every tracked
// frame's hips, knees and feet (vela-evaluate --legs), and of two traces of
// one scene made by builds that track alike and differ only in what they
// show of the legs (the same tree with and without a correction of the
// output), how far each bone the second build changed lies from that leg's
// standing length, against the bone the first build showed, and how far it
// moved the kneeling knee.
//
// A leg's standing length is, per seed, person, side, phase and bone
// (thigh: hip to knee; shin: knee to foot), the median of the first
// build's lengths over that phase's frames of the segment before the
// scene's first motion (standing_before), or over all the phase's frames
// when that segment has none of them (a scene without marks).

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Evaluate/JointAccuracy.h"
#include "Evaluate/Segments.h"

namespace vela::evaluate {

// A changed bone lying further than this share of its standing length from
// it than the first build's bone did is counted.
constexpr double kLegShapeSlack = 0.1;
// Joints that moved less than this (mm) are the same: the leg is unchanged.
constexpr double kSameJointMm = 0.5;

// One line per tracked frame and person:
// "SEED FRAME PERSON PHASE SEGMENT", the reported left hip, knee and foot and
// right hip, knee and foot, then the renderer's, x y z each (mm), then the
// reported floor: 1 and its point and unit normal, or 0 and six zeros;
// PHASE 0 the estimator's, 1 the model-based tracker's. A coordinate is
// written to three decimals, or as "nan", "inf" or "-inf" where it is not
// finite (a reported joint without a position).
std::string LegTraceLine(uint64_t seed, int frame, int person, bool model, const std::string& segment,
                         const ReportedSkeleton& skeleton, const scene::UserTruth& truth,
                         const ReportedFloor& floor);

struct LegFrame {
    uint64_t seed = 0;
    int frame = 0;
    int person = 0;
    int phase = 0;
    std::string segment;
    // [side 0 left, 1 right][0 hip, 1 knee, 2 foot]: reported, and the
    // renderer's (the foot its ankle).
    std::array<std::array<scene::Vec3, 3>, 2> joints{};
    std::array<std::array<scene::Vec3, 3>, 2> truth{};
    ReportedFloor floor;
};

// The frames of a trace's text; false with the line and the reason in
// `error` for a line LegTraceLine could not have written (a field not whole
// in its form, such as "00.000" for a phase) and for one whose seed, frame
// and person an earlier line had (a trace written twice). In the comparisons
// below a joint with a coordinate that is not finite has no position: two
// such are the same joint, and no length or height is taken from it.
bool ReadLegTrace(const std::string& text, std::vector<LegFrame>& frames, std::string& error);

// Per phase (0 estimator, 1 model): of the legs the second trace changed.
struct LegShapeFigures {
    // Leg-frames in both traces, and those whose knee or foot the second
    // changed.
    int legFrames = 0;
    int changedLegFrames = 0;
    // Changed leg-frames with a thigh or shin further from its standing
    // length than the first trace's by more than kLegShapeSlack of it.
    int furtherLegFrames = 0;
    // Of the changed bones, the length over the standing length lying
    // furthest from 1, and the first trace's for the same bone of the same
    // frame (NaN without a changed bone).
    double worstRatio;
    double worstRatioBefore;
    // Of the changed leg-frames' bones with a length in both traces, the
    // lowest and the highest of the second trace's length over the first's
    // of the same frame, thigh [0] and shin [1] (NaN without one).
    std::array<double, 2> lowestToFirst;
    std::array<double, 2> highestToFirst;
    // The second trace's feet at rest where the first one's went well
    // through the floor (kDeepBelowFloorMm), changed and moving less than
    // kRestingStepMm a frame for kRestingFrames frames: how many, how many
    // lie lower
    // than a standing foot less kRestingSlackMm (the leg's median height
    // over the first trace's standing frames of the phase), and the lowest
    // of them against that standing foot (mm; NaN without one).
    int restingFeet = 0;
    int restingLow = 0;
    double restingLowest;
    LegShapeFigures();
};

constexpr double kDeepBelowFloorMm = 100.0;
constexpr double kRestingStepMm = 5.0;
constexpr int kRestingFrames = 3;
constexpr double kRestingSlackMm = 20.0;

std::array<LegShapeFigures, 2> CompareLegShapes(const std::vector<LegFrame>& first,
                                                const std::vector<LegFrame>& second);

// A Markdown table of each build's figures against the first trace's
// build, `base`: a row per build and phase with leg-frames.
std::string LegShapeTable(const std::string& base,
                          const std::vector<std::pair<std::string, std::array<LegShapeFigures, 2>>>& builds);

// The kneeling knee, run against run: over a segment's frames of both traces
// (paired by seed, frame and person, filed under the first trace's phase),
// the knee the renderer has lower along the first trace's reported floor
// normal, or along the image's up (+y) where it reports no floor, as the
// second trace shows it against the first: where the depth hides that
// knee, what the correction of legs through the floor is judged by. A knee
// the tracker has no position for is at the origin and compared as it is.
constexpr const char* kKneelSegment = "kneel";
constexpr double kKneeMovedMm = 100.0;

struct KneeMoves {
    // The segment's frames in both traces, and those with the second
    // trace's knee further than the limit from the first's, or with a
    // position in one trace only.
    int frames = 0;
    int moved = 0;
    // The most moved frames in consecutive scene frames of one seed, person
    // and phase.
    int longestRun = 0;
    // The largest distance over the frames (mm; NaN without one).
    double largest;
    // The moved frames whose second knee lies further from the renderer's
    // knee than the first one does, and by how much at most (mm; NaN
    // without one): a correction that moves the knee off the truth.
    int furtherFromTruth = 0;
    double mostFurther;
    // Moved frames per seed, every seed with frames listed.
    std::map<uint64_t, int> movedPerSeed;
    // Frames of the segment in one trace only (the other did not track
    // them, or put them in another segment), filed under that trace's phase.
    int oneTraceOnly = 0;
    KneeMoves();
    // Adds another run's figures: counts summed, the longest run and the
    // largest distance the larger.
    void Add(const KneeMoves& other);
};

std::array<KneeMoves, 2> CompareKneelingKnees(const std::vector<LegFrame>& first, const std::vector<LegFrame>& second,
                                              const std::string& segment = kKneelSegment,
                                              double limitMm = kKneeMovedMm);

// A Markdown table of each build's kneeling knee against the first trace's
// build, `base`: a row per build and phase with frames of the segment in
// either; empty without such a row.
std::string KneeMovesTable(const std::string& base, const std::string& segment, double limitMm,
                           const std::vector<std::pair<std::string, std::array<KneeMoves, 2>>>& builds);

}  // namespace vela::evaluate
