/*
 * Keeps one previous frame of tracker input in m_history[0]. UpdateTrackerInputDataHistory copies
 * the combined map, its factor and the frame's container into that entry, with CopyDepthRecord
 * deep-copying the depth and shift maps. ForgetHistory marks the entry as holding no frame. The
 * entry's container keeps its depth and shift pointers on its own two records, which are set once
 * in the constructor.
 */
#include "HandAnalysis/DUZHandTrackerSharedData.h"

#include "NACommon/NACommonData.h"

namespace {

// target becomes a copy of source, header and pixels, in its own buffer,
// which only grows.
void CopyDepthRecord(const xn::DepthMetaData* source, xn::DepthMetaData& target) {
    if (source == nullptr) {
        return;
    }
    // ZRes is copied only after CopyMap succeeds; on a failed copy the target's ZRes is left as it
    // was.
    if (NACommonData::CopyMap(*source, target) == XN_STATUS_OK) {
        target.ZRes() = source->ZRes();
    }
}

}  // namespace

DUZHandTrackerSharedData::TrackerInputData::TrackerInputData()
    : m_combinedProbabilityFactor(0), m_resolution(NAResolution::NoMatch) {
    // The update copies the container's other fields but never these two pointers, so they always
    // stay on the entry's own records.
    m_container.m_depth = &m_depth;
    m_container.m_shift = &m_shift;
}

DUZHandTrackerSharedData::DUZHandTrackerSharedData() : m_combinedProbabilityFactor(0) {}

void DUZHandTrackerSharedData::ForgetHistory() {
    // Only the resolution, frame id and time are reset; the maps keep their buffers and content.
    TrackerInputData& entry = m_history[0];
    entry.m_resolution = NAResolution::NoMatch;
    entry.m_container.m_frameId = 0;
    entry.m_container.m_time = SensorTime::InvalidTime();
}

void DUZHandTrackerSharedData::UpdateTrackerInputDataHistory(const NADepthMapContainer& container) {
    TrackerInputData& entry = m_history[0];
    entry.m_combinedProbability = m_combinedProbability;
    entry.m_combinedProbabilityFactor = m_combinedProbabilityFactor;
    // The resolution is derived from the copied map's own columns and rows, so it always matches
    // the map actually kept.
    entry.m_resolution = NAResolutionOfSize(m_combinedProbability.Columns(), m_combinedProbability.Rows());
    // A null depth or shift pointer leaves the kept record unchanged, so that record may still
    // hold an older frame's map.
    CopyDepthRecord(container.m_depth, entry.m_depth);
    CopyDepthRecord(container.m_shift, entry.m_shift);
    entry.m_container.m_depthToShift = container.m_depthToShift;
    entry.m_container.m_shiftToDepth = container.m_shiftToDepth;
    entry.m_container.m_converter = container.m_converter;
    entry.m_container.m_frameId = container.m_frameId;
    entry.m_container.m_time = container.m_time;
}
