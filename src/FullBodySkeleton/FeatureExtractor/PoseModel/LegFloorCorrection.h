#pragma once

// A leg of the output skeleton whose ankle has gone through the known floor,
// brought back above it. The model-based tracker's legs are only turned,
// never stretched or shrunk: a client drawing the skeleton sees legs of the
// lengths the tracker gave them. The learned estimator's are not kept at
// the lengths it measured (Lift): each bone gives a twentieth of its length
// before it turns, and one measured longer than its standing bones gives
// down to their length, so that a corrected shin may come out far shorter
// than the one measured in that frame.
//
// Legs of the model-based tracker are corrected in one of two ways, and
// the frame's depth tells which:
// - the knee kept and the shin turned about it: a kneel or a lunge, where
//   only what went through the floor moves;
// - the whole leg placed anew as in a squat, only where the depth bears
//   that out clearly better and shows enough of the leg: a leg eased
//   straight down from hips that sank, or one tracked onto a shin. A knee
//   that went through the floor is no knee to keep, and its leg is placed
//   anew; but one only a little past the mark (a kneeling knee the tracker
//   placed low) is kept, lifted to it, where the depth bears that out
//   clearly better and shows enough of it.
// Where the depth shows little of either (the lower legs out of the
// picture or hidden behind something), the least correction stands: the
// knee kept. Both ways are tried toward directions round the body and the
// depth picks the direction, so that a torso tracked turned away from the
// person does not send the legs behind them; without the depth's say, a
// foot is kept on its own side of the other one and, where the camera sees
// the tracked feet well apart in depth, in their order: a foot swung across
// the other crosses the legs.
//
// The correction grows from nothing at the mark: the ankle comes up to
// the mark by the least turn first, and as it sinks further past it, over
// kFullCorrectionRW, the ankle rises to where the tracker shows a foot
// standing (on the floor, or on the step the person stands on) and a leg
// placed anew is taken in whole. From frame to frame a leg goes over from
// one way to the other a little at a time, its ankle sliding straight
// between the two, and no corrected joint moves further than the
// tracker's own did, or than a few centimetres, but where the floor comes
// first.
//
// The learned estimator's legs are measured afresh each frame, and step as
// far as its measurements do: they are never placed anew, only brought up
// frame by frame (the knee to the mark where it went through the floor,
// the ankle above it; each straight up as far as its bone gives a little
// of its length, or comes nearer the length of the person's standing
// bones, then by the least turn).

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
    // How far the ankle sinks past the mark (mm) before the correction is
    // whole: the ankle where a standing foot is shown, a leg placed anew
    // taken in whole. The tracker's legs sink from 80 mm past it.
    static constexpr float kFullCorrectionRW = 50.0f;
    // A placed ankle lies this share of the way back from below the knee to
    // below the hip: a squat's shins lean forward.
    static constexpr float kAnkleBackShare = 0.5f;
    // Closer than this (mm) the axes of two legs would pass through each
    // other, below the top third of the thighs; and a corrected foot keeps
    // this clear of the other one across the body.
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
    struct Lengths {
        float thigh;
        float shin;
    };
    enum class Turn { None, Shin, Placed, Lifted };
    struct Result {
        // Shin while the leg is mostly the kept knee's, Placed while it is
        // mostly the one placed anew, Lifted for a measured leg.
        Turn turn = Turn::None;
        Leg leg;
        // What the next frame's correction of the leg goes on from: the
        // share of the leg placed anew in the output, and whether the depth
        // last called for it.
        float placedShare = 0;
        bool placeAnew = false;
    };

    // A leg of known lengths, unchanged (Turn::None) while its ankle is at
    // or above the mark. `other` is the other leg as this frame shows it,
    // which no candidate passes through or crosses while another will do,
    // and `otherTracked` the same as tracked (null: `other`); `forward` the
    // body's forward along the floor; `evidence` may be null (then only the
    // preferences decide).
    // `previous` is the leg's result of the last frame, a default Result
    // when it was not corrected then. `restingAnkle` is the height over the
    // floor (mm) where the tracker shows a foot standing; the
    // corrected ankle comes to rest there, or at the mark if it is lower.
    static Result Correct(const Leg& leg, const Leg& other, const Plane<float>& floor, const Vector3D<float>& forward,
                          const LimbDepthEvidence* evidence, const Result& previous, float restingAnkle,
                          const Leg* otherTracked = nullptr);
    // A leg measured afresh, whose bones vary from frame to frame: the knee
    // brought up to the mark where it went through the floor, then the
    // ankle to where `Correct` brings it. Each bone comes straight up as far
    // as it gives (a twentieth of its length, less than the estimator's own
    // bones vary; one measured longer than the same tracker's `standing`
    // bones, down to their length, 0 for not known), and the
    // rest by the least turn: the thigh the way it leans (forward where it
    // leans no way), the shin forward or back as it leans, or where it
    // leans neither way toward where the ankle was shown last frame
    // (`lastAnkle`, null for none) where that keeps the foot on its own side
    // of the body and of the other leg as `Correct` keeps a corrected one
    // (`other` and `otherTracked` as there; null `other`: no such check),
    // else back. A shin that must turn brings its ankle to where a standing
    // foot is only over four times the sinking: a dip of a frame or two
    // would swing it far.
    static Result Lift(const Leg& leg, const Plane<float>& floor, const Vector3D<float>& forward, float restingAnkle,
                       const Vector3D<float>* lastAnkle = nullptr, const Lengths& standing = {0, 0},
                       const Leg* other = nullptr, const Leg* otherTracked = nullptr);

    // The shin turned about the knee toward the horizontal direction
    // `toward` by the least angle that brings the ankle to `ankleHeight`
    // over the floor; false when no turn of up to half a circle reaches it
    // or when the shin points along `toward`.
    static bool TurnShin(const Leg& leg, const Plane<float>& floor, const Vector3D<float>& toward, float ankleHeight,
                         Leg& turned);
    // The leg anew toward `toward`: the ankle `ankleHeight` over the floor,
    // `back` of the way from below the knee back to below the hip, the
    // bones keeping their lengths (the thigh upright at most, the shin then
    // reaching forward to the floor); false when the leg cannot reach down
    // that far.
    static bool PlaceLeg(const Leg& leg, const Plane<float>& floor, const Vector3D<float>& toward, float back,
                         float ankleHeight, Leg& placed);
    // The leg at `hip`, with the lengths of `lengths`'s bones, `share` of
    // the way from `from` to `to`: its ankle that share of the straight way
    // from one's to the other's (so that it never passes below both; where
    // that is out of the leg's reach, the leg straight toward it), the knee
    // bent toward where the thigh turned by that share of the angle between
    // them points.
    static Leg Mix(const Leg& from, const Leg& to, float share, const Vector3D<float>& hip, const Leg& lengths);
    // The least turn of the shin about the knee, toward `shinToward` (or
    // toward the floor's normal where no turn that way reaches), that keeps
    // the ankle at or above `ankleHeight`. False, the leg as it was, where
    // no turn reaches.
    static bool KeepAbove(Leg& leg, const Plane<float>& floor, const Vector3D<float>& shinToward, float ankleHeight);
    // The leg shown last frame, `shown` (carried along with the hip, or its
    // feet kept, or its bones' directions kept at the new lengths, whichever
    // gets nearest), taken toward this frame's `target` (whose hip and
    // lengths it takes) as Mix does, by the largest share that moves
    // neither the knee nor the ankle further than that joint of the tracked
    // leg moved since the last frame (`trackedBefore` to `tracked`), or
    // than kStepRW where that is more; where even none of it keeps within
    // that (hips that jump carry the knee too far), the share that steps
    // least, and on from there as far as neither joint steps further than
    // there or than allowed. Where the target keeps the tracked
    // knee, each bone turned on its own toward the target's (the thigh,
    // then the shin, each as far as its end may step) where that gets
    // nearer than the mixed way, whose knee bends off the tracked one to
    // ease the ankle's way: elsewhere the shown knee leaves the tracked
    // one on its way to the kept knee (where the depth hides a kneeling
    // knee, further from the person's knee than the tracked one lies). The
    // floor comes first: an ankle that share leaves below the mark comes up
    // to it, by the least turn of the shin or by going on toward the
    // target, whichever steps less.
    static Leg LimitStep(const Leg& shown, const Leg& trackedBefore, const Leg& tracked, const Leg& target,
                         const Plane<float>& floor, const Vector3D<float>& forward);
    // Whether the leg keeps clear of the other one below the top third of
    // its thigh.
    static bool Clear(const Leg& leg, const Leg& other);
};
