/*
 * Overrides the per-hand tracker so that it prepares nothing but the backwards tracking and never
 * rejects itself in its own update. IsValidated runs the base validation on request and then
 * restores m_newState. StartTracking seeds a fresh linear predictor from another predictor's last
 * sample and takes that predictor's estimate for the frame's time.
 */
#include "HandAnalysis/DUZSatelliteTracker.h"

#include "NACommon/NALinearMotionPredictor.h"

DUZSatelliteTracker::DUZSatelliteTracker(const DUZHandPartition* partition,
                                         const DUZHandTrackerBackgroundModel* backgroundModel,
                                         const DUZHandFilter* handFilter, DUZHandTrackerSharedData* sharedData,
                                         unsigned short maxDepth, int maxShift)
    : DUZHandTracker(partition, backgroundModel, handFilter, sharedData, false, maxDepth, maxShift) {}

DUZSatelliteTracker::~DUZSatelliteTracker() = default;

int DUZSatelliteTracker::StartTracking(const NADepthMapContainer& frame, const Vector3D<float>& position,
                                       const NAMotionPredictor<float>& predictor, const Vector2D<float>& handSize) {
    const int result = DUZHandTracker::StartTracking(frame, position, handSize);
    // The previous position is the one set by the base start, captured before the prediction below
    // overwrites m_position.
    m_prevPosition = m_position;
    // The previous sample stays unset (InvalidTime), so the prediction is
    // the given last sample itself.
    std::unique_ptr<NALinearMotionPredictor<float>> linear(new NALinearMotionPredictor<float>);
    linear->m_position = predictor.m_position;
    linear->m_time = predictor.m_time;
    m_predictor = std::move(linear);
    // Position and uncertainty come from the fresh predictor at the frame's time and replace the
    // values the base start set.
    m_predictor->GetPrediction(frame.m_time, m_position, m_uncertainty);
    return result;
}

void DUZSatelliteTracker::PrepareForSteps(const NADepthMapContainer& frame) {
    // Backwards tracking runs only when multiple tracking is on and the new state is tracking.
    if (m_multipleTracking != 0 && m_newState == eTracking) {
        RescaleUsingBackwardsTracking(frame);
    }
}

void DUZSatelliteTracker::Validate(const NADepthMapContainer& /*frame*/) {}

int DUZSatelliteTracker::IsValidated(const NADepthMapContainer& frame) {
    // The state is saved so that asking does not change the state the next update acts on.
    const State remembered = m_newState;
    DUZHandTracker::Validate(frame);
    const int validated = m_newState == eTracking ? 1 : 0;
    m_newState = remembered;
    return validated;
}
