// The torso fit's ICP loops: one step of pairing and a constrained rigid
// solve, the single-type loop and the staggered loop of two step types.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingVectors.h"

namespace {

// The staggered fit pairs every third sample until converged, then refines
// on every sample for at most this many iterations.
constexpr int kCoarseStep = 3;
constexpr int kRefinementIterations = 2;
// Fewer pairs than this per step make the sample step shrink.
constexpr int kMinSamplesPerStep = 30;
// The second step type takes its own samples only when it has more.
constexpr int kMinSecondSamples = 12;

// For these types the pivot is the head, and the new origin is re-derived from the head instead of
// from a solved translation.
bool TurnsAboutHead(ICPType type) {
    return type == ICPType::FULL_ROTATION || type == ICPType::BEND_ONLY || type == ICPType::TWIST_ONLY;
}

// Column 1 of the orientation is the frame's y axis in world coordinates.
Vector3D<float> SecondColumn(const Matrix3X3<float>& R) { return Vector3D<float>(R(0, 1), R(1, 1), R(2, 1)); }

// What every step of a loop passes alike.
struct LoopInputs {
    const MultiResDepthMapContainer& levels;
    const UserInfo& user;
    const Vector3D<float>& centreOfMass;
    Array<TorsoFitting::PointCorrespondenceFP>& pairs;
    TorsoFitting::ICPDebugInfo* debug;
    const StateMachine& state;
    const Array2D<bool>& mask;
    const Box2D<int>& maskBox;
    int constraintMask;
};

// One step from `frame`, which moves on success.
bool Advance(TorsoFitting& fitting, const LoopInputs& in, const Array<TorsoFitting::DepthMapSampleFP>& samples,
             int step, ICPType type, int iteration, Frame3D<float>& frame) {
    // next is copied into frame only on success; a failed step leaves frame unchanged.
    Frame3D<float> next;
    if (!fitting.ICPStep(in.levels, in.user, in.centreOfMass, frame, samples, step, type, iteration, next, in.pairs,
                         in.debug, in.state, in.mask, in.maskBox, in.constraintMask, false)) {
        return false;
    }
    frame = next;
    return true;
}

// Iterations until one fails (iterate returns false), the frame converges
// or `limit` is reached; how many succeeded.
template <typename Iterate>
int RunPass(const TorsoFitting& fitting, int limit, Frame3D<float>& frame, TorsoFitting::ICPDebugInfo* debug,
            Iterate iterate) {
    // The count includes the iteration that converged, so a result below the limit means the pass
    // stopped on failure or convergence.
    int i = 0;
    while (i < limit) {
        const Frame3D<float> before = frame;
        if (!iterate(i)) {
            break;
        }
        ++i;
        if (fitting.IsConverged(before, frame, debug)) {
            break;
        }
    }
    return i;
}

}  // namespace

bool TorsoFitting::ICPStep(const MultiResDepthMapContainer& levels, const UserInfo& user,
                           const Vector3D<float>& centreOfMass, const Frame3D<float>& frame,
                           const Array<DepthMapSampleFP>& samples, int step, ICPType type, int,
                           Frame3D<float>& newFrame, Array<PointCorrespondenceFP>& pairs, ICPDebugInfo*,
                           const StateMachine& state, const Array2D<bool>& mask, const Box2D<int>& maskBox,
                           int constraintMask, bool keepPairs) {
    // The step shrinks until about 30 samples are used. For example, 60 samples with step 3 give
    // 20, so the step becomes 2; fewer than 30 samples force step 1.
    const int n = samples.Size();
    step = std::max(1, step);
    if (n / step < kMinSamplesPerStep) {
        step = std::max(1, n / kMinSamplesPerStep);
    }
    // With keepPairs the pairs left by the previous call are solved again unchanged.
    if (!keepPairs) {
        ComputeCorrespondences(levels, user, frame, samples, step, pairs, state, mask, maskBox, type, false,
                               constraintMask);
    }
    solver.Reset();
    solver2D.Reset();

    // For non-head types the pivot is the frame origin.
    Vector3D<float> pivot(0.0f, 0.0f, 0.0f);
    if (TurnsAboutHead(type)) {
        pivot = frame.WorldToFrame(headPosition);
    }
    // The pivot is rounded to integers because the fixed-point sums are taken about it.
    const Vector3D<int> fixedPivot(static_cast<int>(std::floor(pivot.x + 0.5f)),
                                   static_cast<int>(std::floor(pivot.y + 0.5f)),
                                   static_cast<int>(std::floor(pivot.z + 0.5f)));

    Matrix3X3<float> rotation;
    rotation.SetZero();
    Vector3D<float> translation(0.0f, 0.0f, 0.0f);
    // Accumulates the pairs as fixed-point sums about the pivot and converts them into the
    // floating-point solver. The twist types skip this and pass no solver.
    const auto accumulate = [&] {
        fixedPointSums.Reset();
        AddPointCorrespondences3D(fixedPointSums, pairs, fixedPivot);
        FixedPointToFloatingPoint(fixedPointSums, solver);
    };
    switch (type) {
        case ICPType::FULL_TRANSFORMATION:
            accumulate();
            // Any failed solve returns false without writing newFrame.
            if (!solver.Solve(rotation, translation)) {
                return false;
            }
            break;
        case ICPType::FULL_ROTATION:
            accumulate();
            if (!solver.SolveRotationOnly(rotation)) {
                return false;
            }
            break;
        case ICPType::BEND_ONLY:
        case ICPType::FREE_BEND: {
            accumulate();
            Matrix3X3<float> trial;
            if (!solver.SolveRotationOnly(trial)) {
                return false;
            }
            // The bend axis: e_y x (Q e_y), across the torso's y axis.
            Vector3D<float> axis(trial(2, 1), 0.0f, -trial(0, 1));
            const float inverse = torso_fitting::InverseLength(axis);
            // If the trial rotation leaves the y axis in place there is no bend axis; the step
            // then succeeds without moving.
            if (inverse > torso_fitting::kMaxInverseLength) {
                newFrame = frame;
                return true;
            }
            axis *= inverse;
            if (!SolveTransformation2D(pairs, &solver, pivot, axis, type == ICPType::BEND_ONLY, rotation, translation,
                                       1, false)) {
                return false;
            }
            break;
        }
        case ICPType::TWIST_ONLY:
        case ICPType::FREE_TWIST:
            // Twists turn about the frame's own y axis.
            if (!SolveTransformation2D(pairs, nullptr, pivot, Vector3D<float>(0.0f, 1.0f, 0.0f),
                                       type == ICPType::TWIST_ONLY, rotation, translation, 2, false)) {
                return false;
            }
            break;
        default:
            return false;
    }

    // The solved rotation is in frame coordinates, hence post-multiplied.
    newFrame.m_orientation = frame.m_orientation * rotation;
    if (TurnsAboutHead(type)) {
        // Head-turning types discard the solved translation and keep the head point at
        // headPosition.
        newFrame.m_origin = headPosition - SecondColumn(newFrame.m_orientation) * HeadPointHeight();
    } else {
        // The translation is in frame coordinates and is rotated into world by the old
        // orientation.
        newFrame.m_origin = frame.m_origin + frame.m_orientation * translation;
    }
    if (settings.constrainTorsoToContainApproximateCOM) {
        newFrame = ProjectTorsoToContainApproximateCOM(centreOfMass, newFrame);
    }
    return true;
}

bool TorsoFitting::ComputeFitByICP(const MultiResDepthMapContainer& levels, const UserInfo& user,
                                   const Vector3D<float>&, const Vector3D<float>& centreOfMass,
                                   const Frame3D<float>& startFrame, const Array<DepthMapSampleFP>& samples,
                                   ICPType type, Frame3D<float>& result, Array<PointCorrespondenceFP>& pairs,
                                   ICPDebugInfo* debug, const StateMachine& state, const Array2D<bool>& mask,
                                   const Box2D<int>& maskBox) {
    pairs.Clear();
    if (samples.Size() == 0) {
        return false;
    }
    // A mask of -1 enables every constraint type; this loop always uses sample step 1.
    const LoopInputs in{levels, user, centreOfMass, pairs, debug, state, mask, maskBox, -1};
    Frame3D<float> frame = startFrame;
    // A failing iteration just ends the pass: the result is the last frame reached, and the fit
    // still returns true.
    RunPass(*this, settings.maxICPIterations, frame, debug,
            [&](int i) { return Advance(*this, in, samples, 1, type, i, frame); });
    if (settings.constrainTorsoToContainApproximateCOM) {
        frame = ProjectTorsoToContainApproximateCOM(centreOfMass, frame);
    }
    result = frame;
    return true;
}

bool TorsoFitting::ComputeFitByStaggeredICP(const MultiResDepthMapContainer& levels, const UserInfo& user,
                                            const Vector3D<float>&, const Vector3D<float>& centreOfMass,
                                            const Frame3D<float>& startFrame, const Array<DepthMapSampleFP>& samples1,
                                            ICPType type1, const Array<DepthMapSampleFP>& samples2, ICPType type2,
                                            const Array<DepthMapSampleFP>&, Frame3D<float>& result,
                                            Array<PointCorrespondenceFP>& pairs, ICPDebugInfo* debug,
                                            float dataQuality, const StateMachine& state, const Array2D<bool>& mask,
                                            const Box2D<int>& maskBox, int, int constraintMask) {
    pairs.Clear();
    if (samples1.Size() == 0) {
        return false;
    }
    // The second step type uses its own samples only at a data quality of exactly 1.0 and with
    // more than 12 of them.
    const Array<DepthMapSampleFP>& second =
        dataQuality == 1.0f && samples2.Size() > kMinSecondSamples ? samples2 : samples1;
    const LoopInputs in{levels, user, centreOfMass, pairs, debug, state, mask, maskBox, constraintMask};
    Frame3D<float> frame = startFrame;
    int step = kCoarseStep;
    for (;;) {
        const int limit = step == 1 ? kRefinementIterations : settings.maxICPIterations;
        // If the first step fails, the second is skipped. If the second fails, the frame keeps the
        // first step's move, but the iteration is not counted. Convergence compares the frame
        // before both steps with the frame after both.
        const int i = RunPass(*this, limit, frame, debug, [&](int iteration) {
            return Advance(*this, in, samples1, step, type1, iteration, frame) &&
                   Advance(*this, in, second, step, type2, iteration, frame);
        });
        if (settings.constrainTorsoToContainApproximateCOM) {
            frame = ProjectTorsoToContainApproximateCOM(centreOfMass, frame);
        }
        // When no iteration succeeded the fit fails and result is left unwritten, even though
        // frame may have been projected.
        if (i == 0) {
            return false;
        }
        // A coarse pass that ended early moves on to a step-1 refinement of at most two
        // iterations. A coarse pass that ran to its limit returns without refinement.
        if (i < limit && step == kCoarseStep) {
            step = 1;
            continue;
        }
        result = frame;
        return true;
    }
}
