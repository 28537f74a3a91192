#pragma once

// The output skeleton's legs kept above the known floor from frame to
// frame (LegFloorCorrection for each frame's geometry): what each update
// changed, so that the next starts from the tracking's legs; the leg as
// tracked and as shown last, so that no corrected joint jumps; how each leg
// was taken, so that it goes over from one way to the other gradually; and
// where the tracker, and each leg of late, shows a foot standing (on the
// floor or on a step), where corrected feet come to rest, and the lengths
// it shows standing legs' bones at.

#include "FullBodySkeleton/FeatureExtractor/PoseModel/LegFloorCorrection.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Matrix3X3.h"

class FixedSkeleton;
class LimbDepthEvidence;

class LegsAboveFloor {
public:
    // Of a leg whose shin is within this angle of the floor's normal and
    // whose ankle lies at most this far over the floor (mm), the ankle is
    // taken for a foot standing: on the floor, or on a step of up to some
    // 200 mm, where a squat's legs sink through the floor all the same and
    // the feet belong back on the step, not on the floor below it.
    static constexpr float kStandingShinCos = 0.94f;
    static constexpr float kStandingAnkleRW = 350.0f;
    // Standing feet are counted by height in bins of this many millimetres
    // from the mark up, each count fading over this many feet since: the
    // resting height is their median, which the few frames of legs sinking
    // past the floor straight (as hanging legs do in a squat) do not move.
    static constexpr float kRestingBinRW = 5.0f;
    static constexpr int kRestingBins =
        static_cast<int>((kStandingAnkleRW - LegFloorCorrection::kLowestAnkleRW) / kRestingBinRW);
    static constexpr float kRestingMemory = 600.0f;
    // Each leg's own standing feet are counted as well, over this many of
    // its feet (two seconds): where their median lies further than this
    // (mm) from the tracker's, the leg last stood on something else (the
    // person stepped down from a step, or one foot is up on it), and its
    // foot comes to rest there. The tracker's long memory keeps the floor
    // steady; this one follows a step within a second or two.
    static constexpr float kRecentMemory = 60.0f;
    static constexpr float kOtherSurfaceRW = 100.0f;

    // At the start of an update: the leg orientations this object turned
    // in the last one are put back unless something set them since, so
    // that tracking goes on from its own legs.
    void Undo(FixedSkeleton& skeleton);
    // The skeleton's legs (positions up to date) corrected where an ankle
    // went through `floor`, the joints moved at confidence 0.5 at most.
    // `measuredLengths`: the learned estimator's legs, measured afresh each
    // frame; a change of tracker starts afresh.
    void Apply(FixedSkeleton& skeleton, const Plane<float>& floor, const Vector3D<float>& forward,
               const LimbDepthEvidence& evidence, bool measuredLengths);
    // Someone else from now on: nothing of the last person's legs goes on.
    // The orientations of the last update are still put back by Undo.
    void Reset();

    // The height over the floor (mm) where the tracker shows feet standing,
    // for the estimator's legs or the model-based tracker's: the median of
    // the standing feet counted (where some stand on a step and some on the
    // floor, where most of them stand); the floor itself until a few were
    // seen.
    float RestingAnkle(bool measuredLengths) const;
    // Where the foot of the leg on `side` comes to rest: the tracker's
    // resting height, or where that leg's own recent standing feet lie
    // where those differ from it by more than kOtherSurfaceRW.
    float RestingAnkle(bool measuredLengths, Side side) const;
    // The mean lengths (mm) of the thighs and shins of the legs of those
    // standing feet; 0 until a few were seen.
    LegFloorCorrection::Lengths StandingLengths(bool measuredLengths) const;

private:
    struct LegState {
        // Whether Apply turned the leg, and its orientations before and
        // after.
        bool turned = false;
        Matrix3X3<float> hipBefore;
        Matrix3X3<float> kneeBefore;
        Matrix3X3<float> hipAfter;
        Matrix3X3<float> kneeAfter;
        // This update's correction and the last one's.
        LegFloorCorrection::Result result;
        LegFloorCorrection::Result previous;
        // The leg as tracked and as shown in the last update (the same
        // while uncorrected).
        LegFloorCorrection::Leg tracked;
        LegFloorCorrection::Leg shown;
    };
    void LearnStandingLeg(const LegFloorCorrection::Leg& leg, Side side, const Plane<float>& floor,
                          bool measuredLengths);
    // The standing feet counted for the tracker, faded.
    float StandingFeet(bool measuredLengths) const;
    // RestingAnkle of a leg, given the tracker's (`resting`), so that a
    // frame takes the tracker's median once for both legs.
    float LegRestingAnkle(float resting, bool measuredLengths, Side side) const;

    LegState m_legs[2];
    // Whether the last update, and the one before it, went through Apply,
    // and whether with measured lengths: only then do its shown legs carry
    // on.
    bool m_applied = false;
    bool m_appliedBefore = false;
    bool m_appliedMeasured = false;
    // Per tracker (0 the model-based one, 1 the estimator), the standing
    // feet counted by height.
    float m_standingFeet[2][kRestingBins] = {};
    // Per tracker and leg, that leg's recent standing feet by height.
    float m_recentFeet[2][2][kRestingBins] = {};
    // And the sums of their legs' bones' lengths, fading alike: over the
    // feet counted, their means.
    LegFloorCorrection::Lengths m_standingBones[2] = {};
};
