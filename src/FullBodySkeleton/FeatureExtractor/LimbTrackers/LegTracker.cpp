/*
 * Keeps the leg tracker's per-leg bookkeeping: resetting and serializing the State block, keeping
 * the medial-axis point arrays paired, clearing a leg's placement, and turning each leg's tracking
 * state into foot candidates. The constructor sets defaults, derives the knee-state cosines from
 * them, reserves point storage and resets both legs. UpdateTentativeState decides after a frame's
 * stages whether a leg becomes tracked, is kept as lost or is dropped, and the GetFootCandidate
 * overloads read that state to choose between the frame's leg and the previous pose moved with the
 * torso.
 */
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/Sphere.h"

#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "QuorLibrary/Utilities/Serialization.h"

void LegTracker::State::Reset() {
    trackingState = NOT_TRACKED;
    kneeState = KNEE_UNDETERMINED;
    kneeHingeAxis = Vector3D<float>();
    upperLegSectionState = SECTION_UNDETERMINED;
    lowerLegSectionState = SECTION_UNDETERMINED;
    legFacingSensor = false;
    footOcclusionState = OCCLUSION_UNDETERMINED;
    kneeOcclusionState = OCCLUSION_UNDETERMINED;
    sideConfidence = 0.0f;
    finalKneeIsTracked = false;
    finalFootIsTracked = false;
}

void LegTracker::State::ReadOrWrite(IOStreamWrapper& stream) {
    // The field order is the snapshot layout; reordering, adding or removing a field changes what
    // saved snapshots read back as.
    ReadOrWriteBinary(stream, trackingState, kneeState, kneeHingeAxis, upperLegSectionState, lowerLegSectionState,
                      legFacingSensor, legOcclusionState, footOcclusionState, kneeOcclusionState, upperLegOutOfView,
                      lowerLegOutOfView, sideConfidence, finalKneeIsTracked, finalFootIsTracked);
}

// The point and its record go in at the same index, keeping medialAxisPoints and
// medialAxisPointInfos parallel.
void LegTracker::LegInfo::AddMedialAxisPoint(const Vector3D<int>& point, Orientation orientation,
                                             MedialAxisPointInfo::Type type) {
    medialAxisPoints.Push(point);
    MedialAxisPointInfo info;
    info.orientation = orientation;
    info.type = type;
    info.valid = false;
    info.inFootRegion = 0;
    info.section = LIMB_SECTION_UPPER;
    info.parameter = 0;
    medialAxisPointInfos.Push(info);
}

void LegTracker::LegInfo::ReadOrWriteState(IOStreamWrapper& stream) {
    state.ReadOrWrite(stream);
    ReadOrWriteBinary(stream, upperLegLength, lowerLegLength);
}

// The hip is copied from hipAnchor, so the anchor must already hold this frame's value; knee and
// foot at depth 0 mark them unplaced, and footObserved starts true.
void LegTracker::LegInfo::ClearPlacement() {
    updated = false;
    footObserved = true;
    hip = hipAnchor;
    knee = Vector3D<float>();
    foot = Vector3D<float>();
}

// Left is always read or written before right, matching the snapshot's order.
void LegTracker::ReadOrWriteState(IOStreamWrapper& stream) {
    m_legs[L].ReadOrWriteState(stream);
    m_legs[R].ReadOrWriteState(stream);
}

LegTracker::LegTracker() : m_resolution(INVALID) {
    SetDefaults();
    // Runs after SetDefaults so the cosines match the default angles until ReadParameters derives
    // them again.
    DeriveCosines();
    for (LegInfo& leg : m_legs) {
        leg.medialAxisPoints.EnsureCapacity(kInitialPointCapacity);
        leg.medialAxisPointInfos.EnsureCapacity(kInitialPointCapacity);
        leg.sectionPixels[LIMB_SECTION_UPPER].EnsureCapacity(kInitialPointCapacity);
        leg.sectionPixels[LIMB_SECTION_LOWER].EnsureCapacity(kInitialPointCapacity);
        leg.legPixels.EnsureCapacity(kInitialPointCapacity);
    }
    Reset();
}

// Unlike ResetState, leaves the leg lengths unchanged.
void LegTracker::Reset() {
    m_legs[L].state.Reset();
    m_legs[R].state.Reset();
}

void LegTracker::ResetState(const UserInfo& user, Side side) {
    LegInfo& leg = m_legs[side];
    leg.state.Reset();
    leg.upperLegLength = user.bodyParameters.upperLegLength;
    leg.lowerLegLength = user.bodyParameters.lowerLegLength;
}

// Example: a hip width of 300 mm and torso height of 500 mm put the left hip at (-150, -250, 0) in
// the torso frame before it is mapped to world.
Vector3D<float> LegTracker::TorsoHip(const BodyParameters& body, const Frame3D<float>& torso, Side side) {
    const float x = (side == L ? -0.5f : 0.5f) * body.hipWidth;
    return torso.FrameToWorld(Vector3D<float>(x, -0.5f * body.torsoHeight, 0.0f));
}

void LegTracker::UpdateTentativeState(Side side) {
    LegInfo& leg = m_legs[side];
    State& state = leg.state;
    if (state.trackingState == State::NOT_TRACKED) {
        return;
    }
    // A leg placed this frame becomes tracked from any other state, including a restart or a kept
    // lost leg.
    if (leg.updated) {
        state.trackingState = State::TRACKED;
    } else if (leg.prevHip.z < kMinJointDepth || leg.prevKnee.z < kMinJointDepth || leg.prevFoot.z < kMinJointDepth) {
        state.trackingState = State::NOT_TRACKED;
    } else {
        state.trackingState = allowLostLegs ? State::LOST_BUT_KEPT : State::NOT_TRACKED;
    }
}

FootCandidate LegTracker::GetFootCandidate(Side side) const {
    const LegInfo& leg = m_legs[side];
    FootCandidate candidate;
    candidate.source = CANDIDATE_SOURCE_TRACKER;
    // Only a tracked leg scores 1; a lost but kept leg scores 0 and is flagged lost.
    candidate.score = leg.state.trackingState == State::TRACKED ? 1.0f : 0.0f;
    candidate.lost = leg.state.trackingState == State::LOST_BUT_KEPT;
    candidate.end = leg.foot;
    candidate.endCounts = leg.footObserved;
    candidate.hasMiddle = true;
    candidate.middle = leg.knee;
    candidate.hasRoot = true;
    candidate.root = leg.hip;
    candidate.hasDirection = true;
    candidate.direction = UnitDiff(leg.foot, leg.knee);
    candidate.directionFP = Vector3D<int>();
    return candidate;
}

FootCandidate LegTracker::GetFootCandidate(Side side, const Frame3D<float>& torsoFrame) const {
    const LegInfo& leg = m_legs[side];
    const Frame3D<float>& previous = leg.prevTorsoFrame;
    // Previous torso frame coordinates into the given frame.
    const auto carry = [&](const Vector3D<float>& p) { return torsoFrame.FrameToWorld(previous.WorldToFrame(p)); };
    // A tracked leg keeps this frame's joints, with the root passed through Clamp of the sphere of
    // radius maxHipOffsetRW around the previous torso hip moved into the given frame.
    if (leg.state.trackingState == State::TRACKED) {
        FootCandidate candidate = GetFootCandidate(side);
        const Sphere<float> around(carry(leg.prevTorsoFrameHip), maxHipOffsetRW);
        candidate.root = around.Clamp(leg.hip);
        return candidate;
    }
    // Every other state, lost ones included, gives score 0, lost false and no root, with foot and
    // knee moved from the previous pose with the torso; the direction still comes from this
    // frame's knee and foot.
    FootCandidate candidate;
    candidate.source = CANDIDATE_SOURCE_TRACKER;
    candidate.score = 0.0f;
    candidate.lost = false;
    candidate.end = carry(leg.prevFoot);
    candidate.endCounts = leg.footObserved;
    candidate.hasMiddle = true;
    candidate.middle = carry(leg.prevKnee);
    candidate.hasRoot = false;
    candidate.root = Vector3D<float>();
    candidate.hasDirection = true;
    candidate.direction = UnitDiff(leg.foot, leg.knee);
    candidate.directionFP = Vector3D<int>();
    return candidate;
}
