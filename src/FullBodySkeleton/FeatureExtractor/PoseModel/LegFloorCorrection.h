#pragma once

// A leg of the output skeleton whose ankle has gone through the known floor,
// brought back above it.
//
// Legs of known bone lengths (the model-based tracker's) are corrected in
// one of two ways, and the frame's depth tells which:
// - the knee kept and the shin turned about it, up to the mark: a kneel or
//   a lunge, where only what went through the floor moves;
// - the whole leg placed anew as in a squat, when the depth bears that out
//   clearly better than the kept knee: a leg eased straight down from hips
//   that sank, or one tracked onto a shin.
// Both are tried toward directions round the body and the depth picks the
// direction, so that a torso tracked turned away from the person does not
// send the legs behind them.
//
// The correction grows from nothing at the mark: the turned shin or the
// placed leg is taken only as far as the ankle sank past the mark (all of
// it from kFullPlacementRW), and the rest of the way the ankle is lifted
// straight up, which moves it no more than it sank. From frame to frame a
// leg goes over from one way to the other a little at a time and each
// way's direction turns by a few degrees, so that the output does not
// flicker with the depth's say on single frames. And no corrected joint
// moves further from one frame to the next than the tracker's own did, or
// than a few centimetres: where the tracked leg sinks fast, a shin turned
// about its knee would sweep an arc longer than the sinking.
//
// Legs measured afresh in each frame (the learned estimator's) have no
// lengths to keep: their ankle, and a knee that went through the floor too,
// is lifted straight up to the mark, which never moves it away from a true
// joint above the floor.

#include "QuorLibrary/Math/Plane.h"
#include "QuorLibrary/Math/Vector3D.h"

class LimbDepthEvidence;

class LegFloorCorrection {
public:
    // The floor is found to some 20 mm and the output's ankle is a point of
    // the shoe, above the sole: an ankle lower than this (mm, along the
    // floor's normal) has gone through the floor, and is brought up to it.
    static constexpr float kLowestAnkleRW = -45.0f;
    // Directions tried, evenly round the floor's normal from the body's
    // forward; legs are placed anew only in the front half.
    static constexpr int kDirections = 12;
    // How far the ankle sinks past the mark (mm) before the turned shin or
    // the placed leg is taken whole.
    static constexpr float kFullPlacementRW = 400.0f;
    // A placed ankle stands this high over the floor (mm), and lies this
    // share of the way back from below the knee to below the hip: a
    // squat's shins lean forward.
    static constexpr float kPlacedAnkleRW = 80.0f;
    static constexpr float kAnkleBackShare = 0.5f;
    // Closer than this (mm) the axes of two legs would pass through each
    // other, below the top third of the thighs.
    static constexpr float kLegsApartRW = 80.0f;
    // A corrected knee or ankle moves this far (mm) in a frame even where
    // the tracker's own moved less: the correction catches up within a few
    // frames, and never faster than the person could move.
    static constexpr float kStepRW = 50.0f;

    struct Leg {
        Vector3D<float> hip;
        Vector3D<float> knee;
        Vector3D<float> ankle;
    };
    enum class Turn { None, Shin, Placed, Lifted };
    struct Result {
        // Shin while the leg is mostly the kept knee's, Placed while it is
        // mostly the one placed anew.
        Turn turn = Turn::None;
        Leg leg;
        // What the next frame's correction of the leg goes on from: the
        // share of the leg placed anew in the output, whether the depth
        // last called for it, and along the floor the ways the kept knee's
        // shin and the leg placed anew were turned (zero: none found).
        float placedShare = 0;
        bool placeAnew = false;
        Vector3D<float> keptToward;
        Vector3D<float> placedToward;
    };

    // A leg of known lengths, unchanged (Turn::None) while its ankle is at
    // or above the mark or nothing brings it there. `other` is the other
    // leg, which no candidate passes through while another will do;
    // `forward` the body's forward along the floor; `evidence` may be null
    // (then only the preferences decide). `previous` is the leg's result of
    // the last frame, a default Result when it was not corrected then.
    static Result Correct(const Leg& leg, const Leg& other, const Plane<float>& floor, const Vector3D<float>& forward,
                          const LimbDepthEvidence* evidence, const Result& previous);
    // A leg measured afresh: the ankle straight up to the mark, and the
    // knee too where it went through the floor.
    static Result Lift(const Leg& leg, const Plane<float>& floor);

    // The shin turned about the knee toward the horizontal direction
    // `toward` by the least angle that brings the ankle to the mark; false
    // when no turn of up to half a circle reaches the mark or when the shin
    // points along `toward`.
    static bool TurnShin(const Leg& leg, const Plane<float>& floor, const Vector3D<float>& toward, Leg& turned);
    // The leg anew toward `toward`: the ankle kPlacedAnkleRW over the floor,
    // `back` of the way from below the knee back to below the hip, the
    // bones keeping their lengths (the thigh upright at most, the shin then
    // reaching forward to the floor); false when the leg cannot reach down
    // that far.
    static bool PlaceLeg(const Leg& leg, const Plane<float>& floor, const Vector3D<float>& toward, float back,
                         Leg& placed);
    // The leg shown last frame, `shown`, taken toward this frame's `target`:
    // its knee and ankle the same share of the way (so that no bone grows
    // past its length), the largest share that moves neither further than
    // that joint of the tracked leg moved since the last frame
    // (`trackedBefore` to `tracked`) nor further than kStepRW. The hip is
    // the target's; an ankle the floor's mark moved above is lifted to it.
    static Leg LimitStep(const Leg& shown, const Leg& trackedBefore, const Leg& tracked, const Leg& target,
                         const Plane<float>& floor);
    // Whether the leg keeps clear of the other one below the top third of
    // its thigh.
    static bool Clear(const Leg& leg, const Leg& other);
};
