/*
 * Sets up, resets, swaps and streams the per-side arm records of the arm tracker. The ArmInfo
 * constructor prepares the fixed-point line fits and point buffers once. ResetState clears only
 * one side's tracking and occlusion flags and leaves its lengths and fits as they are.
 * ReadOrWriteState streams the left arm and then the right through one field list, so reading and
 * writing depend on the same order.
 */
#include <utility>

#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "QuorLibrary/Utilities/Serialization.h"

ArmTracker::ArmInfo::ArmInfo() {
    // Line fits keep their fixed-point directions in Q12.
    for (int s = 0; s < 2; ++s) {
        prevArmLinesFP[s].SetShift(12);
        fitLinesFP[s].SetShift(12);
        // 4096 is 1.0 in Q12, so both fits start with a unit direction along x instead of a zero
        // vector.
        prevArmLinesFP[s].m_direction = Vector3D<int>(4096, 0, 0);
        fitLinesFP[s].m_direction = Vector3D<int>(4096, 0, 0);
        armPixelPoints[s].EnsureCapacity(kInitialPointCapacity);
    }
    allArmPoints.EnsureCapacity(kInitialPointCapacity);
    allArmPointsInt.EnsureCapacity(kInitialPointCapacity);
}

void ArmTracker::ArmInfo::ReadOrWriteState(IOStreamWrapper& stream) {
    // One call both reads and writes, depending on the stream; changing the order or number of
    // fields breaks state stored before the change.
    ReadOrWriteBinary(stream, state.trackingState, state.elbowState, state.handTouchingTorso,
                      state.elbowTouchingTorso, state.elbowConstraintActive, state.occlusionStates[0],
                      state.occlusionStates[1], state.occlusionStates[2], state.occlusionStates[3],
                      state.elbowIsTracked, state.handIsTracked, state.lowerArmFacingSensor,
                      state.currentLowerArmLength, state.currentUpperArmLength, resetUpperArmLength,
                      resetLowerArmLength);
}

void ArmTracker::ArmInfo::ClearEstimates() {
    armValid = false;
    handSeen = true;
    hand = Vector3D<float>();
    elbow = Vector3D<float>();
    // Hand and elbow are zeroed, but the shoulder falls back to the previous frame's value.
    shoulder = prevShoulder;
}

// Defaults come first because ComputeDerivedValues derives its cosines from them.
ArmTracker::ArmTracker() : resolution(INVALID) {
    SetDefaults();
    ComputeDerivedValues();
}

void ArmTracker::ResetState(Side side) {
    State& state = arms[side].state;
    state.trackingState = State::NOT_TRACKED;
    state.elbowState = State::ELBOW_NOT_SET;
    state.elbowConstraintActive = false;
    for (State::OcclusionState& occlusion : state.occlusionStates) {
        occlusion = State::OCCLUSION_NOT_COMPUTED;
    }
    state.elbowIsTracked = false;
    state.handIsTracked = false;
}

void ArmTracker::Reset() {
    ResetState(L);
    ResetState(R);
}

void ArmTracker::SwapArms() {
    // Whole ArmInfo records move, with their state, fits and point buffers.
    std::swap(arms[L], arms[R]);
}

void ArmTracker::ReadOrWriteState(IOStreamWrapper& stream) {
    arms[L].ReadOrWriteState(stream);
    arms[R].ReadOrWriteState(stream);
}
