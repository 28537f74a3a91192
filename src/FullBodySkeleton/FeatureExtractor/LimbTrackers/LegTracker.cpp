#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"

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
    ReadOrWriteBinary(stream, trackingState, kneeState, kneeHingeAxis, upperLegSectionState, lowerLegSectionState,
                      legFacingSensor, legOcclusionState, footOcclusionState, kneeOcclusionState, upperLegOutOfView,
                      lowerLegOutOfView, sideConfidence, finalKneeIsTracked, finalFootIsTracked);
}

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

void LegTracker::ReadOrWriteState(IOStreamWrapper& stream) {
    m_legs[L].ReadOrWriteState(stream);
    m_legs[R].ReadOrWriteState(stream);
}
