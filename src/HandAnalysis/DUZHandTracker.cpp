/*
 * Tracks one hand on top of DUZHandTrackerBase. StartTracking first checks that the start point
 * projects onto a pixel of the frame, then starts the base and the forearm tracker. Each frame the
 * manager calls ClearFlags, SetFilteredLocations and possibly CopyForegroundProbability before
 * Update. Update runs the base sequence, which calls back into UpdateSearchAndDepthBounds,
 * StepToConvergence, Validate and UpdateTrackerState, and then undoes the frame's search-box
 * scaling. Validate can turn the hand lost or inactive through a head check and a hand-boundary
 * check. The boundary results are kept in a small ring that SetGhostTracker consults, and the
 * shared maps in m_sharedData are sized by UpdateResolution.
 */
#include "HandAnalysis/DUZHandTracker.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "HandAnalysis/DUZHandImageHelpers.h"
#include "NACommon/NALoggerHelper.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

// Log mask that gates this tracker's verbose messages, checked before a message is built.
const char* const kTrackerMask = "HandTracker";

// Where the start point lands: its pixel and depth. False for a point that
// is not finite, not in front of the sensor (a whole millimetre at least),
// beyond the converter's maximum depth or outside the image; the checks are
// made on the floats, before any conversion to int.
bool StartPixel(const NADepthMapContainer& frame, const Vector3D<float>& position) {
    // Both the converter and the depth map are needed to project the point and to learn the image
    // size, so without either no pixel can be found.
    if (frame.m_converter == nullptr || frame.m_depth == nullptr) {
        return false;
    }
    const WorldPointConverterBase<float>& converter = *frame.m_converter;
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
        return false;
    }
    // Example: a depth table of 10001 entries accepts depths up to 9999 mm.
    const float maxDepth = static_cast<float>(converter.m_nDepthTableSize - 2);
    if (!(position.z >= 1.0f) || position.z > maxDepth) {
        return false;
    }
    // s is the size of a pixel in mm at depth z. With a factor of 0.002 and z = 1000, s = 2, so x
    // = 100 mm lands 50 columns right of the centre; rows grow downwards, hence y is subtracted.
    const float s = converter.m_fPixelSizeFactor * position.z;
    const float column = position.x / s + converter.m_fCenterX;
    const float row = converter.m_fCenterY - position.y / s;
    // Truncation toward zero: anything above -1 and below the size lands
    // on a pixel.
    const float width = static_cast<float>(frame.m_depth->XRes());
    const float height = static_cast<float>(frame.m_depth->YRes());
    return column > -1.0f && column < width && row > -1.0f && row < height;
}

}  // namespace

// The slot advances before the write, so m_position always names the newest value. With capacity
// 10 the first push writes slot 1, the tenth writes slot 0 and the eleventh overwrites slot 1, the
// oldest; m_count stops growing at the capacity.
void DUZHandTracker::BoundaryCheckHistory::Push(int value) {
    m_position = m_position + 1 >= m_capacity ? 0 : m_position + 1;
    if (m_count != m_capacity) {
        ++m_count;
    }
    m_values[m_position] = value;
}

float DUZHandTracker::BoundaryCheckHistory::FailedFraction() const {
    if (m_count == 0) {
        return 0.0f;
    }
    int failed = 0;
    // Walks backwards from the newest slot, wrapping from 0 to m_capacity - 1, over exactly the
    // m_count held values. Example: pushes 1,0,1,0,0 give 2 failures over 5, that is 0.4.
    int index = m_position;
    for (int i = 0; i < m_count; ++i) {
        failed += m_values[index] != 0 ? 1 : 0;
        index = index == 0 ? m_capacity - 1 : index - 1;
    }
    return static_cast<float>(failed) / static_cast<float>(m_count);
}

// Default search box: half-size 45 mm, growing to at most 120 mm. NewEngine reads these boxes, so
// they are assigned in the body before the engines are built.
DUZHandTracker::DUZHandTracker(const DUZHandPartition* partition,
                               const DUZHandTrackerBackgroundModel* backgroundModel, const DUZHandFilter* handFilter,
                               DUZHandTrackerSharedData* sharedData, bool useRGBTracking, unsigned short maxDepth,
                               int maxShift)
    : DUZHandTrackerBase(maxShift),
      m_activeIndex(-1),
      m_partition(partition),
      m_backgroundModel(backgroundModel),
      m_handFilter(handFilter),
      m_ghostTracker(nullptr),
      m_headDetectorRan(0),
      m_headDetected(0),
      m_headDetectionCounter(0),
      m_regionDetector(false),
      m_filteredLocationCount(0),
      m_foregroundProbabilityCopied(0),
      m_probabilityBoundsMargin(100.0f),
      m_boxFilterSize(5),
      m_computeCenter(1),
      m_minProbabilityArea(1000.0f),
      m_minRegionArea(2000.0f),
      m_regionDepthStep(50),
      m_checkHandBoundary(1),
      m_checkHeadDetector(1),
      m_headDetectorRefine(1),
      m_maxHeadDetections(5),
      m_adjustDepthBoundsByHistogram(0),
      m_lastFrameId(UINT32_MAX),
      m_searchScale(1.0f),
      m_handSize(0.0f, 0.0f),
      m_extremePointTracker(50, 200),
      m_resolution(NAResolution::NoMatch),
      m_useRGBTracking(useRGBTracking),
      m_multipleTracking(1),
      m_sharedData(sharedData) {
    m_searchBoundsSizeRW = Box3D<float>(Vector3D<float>(-45, -45, -45), Vector3D<float>(45, 45, 45));
    m_maxSearchBoundsSizeRW = Box3D<float>(Vector3D<float>(-120, -120, -120), Vector3D<float>(120, 120, 120));
    // The head detector is set up for the sensor's maximum depth.
    m_headDetector.Initialize(maxDepth);
    m_meanShift = NewEngine();
    m_backwardsEngine = NewEngine();
}

DUZHandTracker::~DUZHandTracker() = default;

// Each engine receives the tracker's settings as they stand at the call, which is why Initialize
// builds fresh engines after the INI settings are read.
std::unique_ptr<DUZDepthProbMeanShift> DUZHandTracker::NewEngine() const {
    return std::unique_ptr<DUZDepthProbMeanShift>(new DUZDepthProbMeanShift(
        m_predictor, m_searchBoundsSizeRW, m_maxSearchBoundsSizeRW, m_maxShift, m_maxIterations,
        m_convergenceDistanceThreshold, m_probabilityBoundsMargin, m_computeCenter, m_adjustDepthBoundsByHistogram,
        nullptr, nullptr));
}

int DUZHandTracker::Initialize(const xn::DepthGenerator& /*generator*/, const xn::DepthMetaData& depth,
                               const std::string& iniFile, int verbose) {
    // Short-circuits: the first part that fails stops initialization, and the later parts are left
    // untouched.
    if (DUZHandTrackerBase::Initialize(iniFile, verbose) == 0 || m_forearmTracker.Initialize(iniFile, verbose) == 0 ||
        m_boundaryDetector.Initialize(iniFile, verbose) == 0) {
        return 0;
    }
    // The depth map's size picks the resolution, for which the shared maps are then sized.
    UpdateResolution(NAResolutionOfSize(static_cast<int>(depth.XRes()), static_cast<int>(depth.YRes())), 1);
    m_foregroundProbabilityCopied = 0;
    m_headDetectorRan = 0;
    m_headDetected = 0;
    // Rebuilt so that settings read from the INI file reach both engines.
    m_meanShift = NewEngine();
    m_backwardsEngine = NewEngine();
    return 1;
}

int DUZHandTracker::ReadParameters(const std::string& iniFile, int verbose, int flag) {
    // With a nonzero flag only the base's and this tracker's own keys are read. Once past this
    // check the result is 1 whatever the base returns.
    if (flag == 0 && (m_forearmTracker.ReadParameters(iniFile, verbose, 0) == 0 ||
                      m_boundaryDetector.ReadParameters(iniFile, verbose, 0) == 0)) {
        return 0;
    }
    DUZHandTrackerBase::ReadParameters(iniFile, verbose, flag);
    const std::string section = GetINISectionName();
    const bool echo = verbose != 0;
    ReadFromINI(iniFile, section, "CheckHandBoundary", m_checkHandBoundary, echo);
    ReadFromINI(iniFile, section, "CheckHeadDetector", m_checkHeadDetector, echo);
    ReadFromINI(iniFile, section, "AdjustDepthBoundsByHistogram", m_adjustDepthBoundsByHistogram, echo);
    ReadFromINI(iniFile, section, "MuitipleTracking", m_multipleTracking, echo);
    m_extremePointTracker.ReadParameters(iniFile, verbose);
    return 1;
}

void DUZHandTracker::UpdateResolution(NAResolution resolution, int /*flag*/) {
    m_resolution = resolution;
    // An unsized resolution gives 0 x 0 maps.
    const int width = IsSizedNAResolution(resolution) ? NAResolutionWidth(resolution) : 0;
    const int height = IsSizedNAResolution(resolution) ? NAResolutionHeight(resolution) : 0;
    DUZHandTrackerSharedData& shared = *m_sharedData;
    shared.m_filterProbability.SetSize(height, width, false);
    shared.m_foregroundProbability.SetSize(height, width, false);
    shared.m_combinedProbability.SetSize(height, width, false);
    shared.m_combinedProbabilitySwap.SetSize(height, width, false);
    shared.m_combinedProbabilityScratch.SetSize(height, width, false);
    shared.m_maskedDepth.SetSize(height, width, false);
}

int DUZHandTracker::StartTracking(const NADepthMapContainer& frame, const Vector3D<float>& position,
                                  const Vector2D<float>& handSize) {
    // Checked before the base starts, so a refused point leaves every member as it was.
    if (!StartPixel(frame, position)) {
        return 0;
    }
    if (DUZHandTrackerBase::StartTracking(frame, position) == 0) {
        return 0;
    }
    if (m_forearmTracker.StartTracking(frame, nullptr, m_position, m_id) == 0) {
        return 0;
    }
    m_foregroundProbabilityCopied = 0;
    m_headDetectorRan = 0;
    m_headDetected = 0;
    m_headDetectionCounter = 0;
    // No map of this hand has been prepared yet.
    m_lastFrameId = UINT32_MAX;
    // (0, 0) asks for a measurement. Prediction and bounds are computed first because
    // CalculateHandSize reads m_searchBounds.
    if (handSize.x == 0.0f && handSize.y == 0.0f) {
        ComputePredictionAndBounds(frame);
        m_handSize = CalculateHandSize(frame, m_position, m_searchBounds);
    } else {
        m_handSize = handSize;
    }
    return 1;
}

void DUZHandTracker::Update(const NADepthMapContainer& frame, const xn::ImageMetaData& /*image*/) {
    DUZHandTrackerBase::Update(frame);
    // Undoes the frame's scaling: a search scale of 0.8 gives a factor of 1.25, restoring the box
    // for the next frame.
    RescaleSearchBounds(1.0f / m_searchScale);
}

void DUZHandTracker::UpdateSearchAndDepthBounds(const NADepthMapContainer& frame, int flag) {
    // The engine works on the shared combined map and writes the depth, search and probability
    // bounds back into this tracker.
    m_meanShift->UpdateSearchAndDepthBounds(frame, m_sharedData->m_combinedProbability, m_depthBounds, m_searchBounds,
                                            m_probabilityBounds, m_searchBox, m_newState, flag, m_uncertainty,
                                            m_position);
}

int DUZHandTracker::StepToConvergence(const NADepthMapContainer& frame) {
    // The forearm's direction is passed to the engine for the steps' bias along the forearm.
    const Vector3D<float> direction = m_forearmTracker.GetForearmDirection();
    return m_meanShift->StepToConvergence(frame, m_sharedData->m_combinedProbability, m_newState, m_position,
                                          m_searchBoundsRW, m_depthBounds, m_searchBounds, m_probabilityBounds,
                                          m_searchBox, m_uncertainty, direction);
}

void DUZHandTracker::Validate(const NADepthMapContainer& frame) {
    // The counter grows only while the hand is tracking and the head is large, where large means
    // above 0.65 of the hand's height: a hand 180 mm high needs a head above 117 mm. Because
    // UpdateTrackerState zeroes the counter on frames without a head, only consecutive detections
    // reach m_maxHeadDetections, which then ends the hand and skips the boundary check.
    if (m_checkHeadDetector != 0) {
        m_headDetectorRan = 1;
        m_headDetected = m_headDetector.Detect(m_position, m_headDetectorRefine, frame.m_depth, frame.m_converter,
                                               nullptr);
        if (m_headDetected != 0) {
            m_extremePointTracker.SetHeadCandidate(m_position, 150.0f, frame);
            m_extremePointTracker.Update(frame);
            const float headSize = m_extremePointTracker.GetHeadSizeRW();
            const bool large = headSize > 0.5f * m_handSize.y * 1.3f;
            if (large && m_state == eTracking) {
                ++m_headDetectionCounter;
                if (m_logger->GetEnabled() != 0 && xnLogIsEnabled(kTrackerMask, XN_LOG_VERBOSE)) {
                    NALoggerHelper(*m_logger, kTrackerMask, XN_LOG_VERBOSE)
                        << "Tracker ID " << m_id << " head detected: counter=" << m_headDetectionCounter << "/"
                        << m_maxHeadDetections << std::endl;
                }
                if (m_headDetectionCounter >= m_maxHeadDetections) {
                    m_state = eInactive;
                    m_newState = eInactive;
                    return;
                }
            }
            // A lost hand on a head stays lost, and the boundary check is skipped.
            if (m_state == eLost) {
                LogTrackerMessage(" head detected in lost state");
                m_newState = eLost;
                return;
            }
        }
    }
    // Each run records 0 for a pass and 1 for a failure; a failure also marks the hand lost for
    // this frame.
    if (m_checkHandBoundary != 0 && m_partition != nullptr) {
        m_boundaryDetector.Run(frame, *m_partition, m_position, m_id);
        if (m_boundaryDetector.LooksLikeHand() != 0) {
            m_boundaryCheckHistory.Push(0);
        } else {
            LogTrackerMessage(" failed boundary check");
            m_boundaryCheckHistory.Push(1);
            m_newState = eLost;
        }
    }
}

void DUZHandTracker::UpdateTrackerState(const NADepthMapContainer& frame) {
    DUZHandTrackerBase::UpdateTrackerState(frame);
    // Zeroed whenever this frame had no head check or no head, so the head limit counts only
    // consecutive frames.
    if (m_headDetectorRan == 0 || m_headDetected == 0) {
        m_headDetectionCounter = 0;
    }
    // The forearm correction runs only for a hand that is still tracking after the base's
    // decision.
    if (m_newState != eTracking) {
        return;
    }
    int flipped = 0;
    Vector3D<float> flippedHand;
    m_forearmTracker.Update(frame, m_partition, m_position, m_id, flipped, flippedHand);
    // When the forearm tracker flips the hand onto another spot, the predictor restarts there so
    // it does not extrapolate from the old position.
    if (flipped != 0) {
        m_position = flippedHand;
        if (m_predictor) {
            m_predictor->Reset(m_position, frame.m_time);
        }
    }
}

void DUZHandTracker::ClearFlags() {
    m_foregroundProbabilityCopied = 0;
    m_headDetectorRan = 0;
    m_headDetected = 0;
}

void DUZHandTracker::SetFilteredLocations(const Box3D<float>* boxes, int count) {
    // Clamped to [0, kMaxFilteredLocations], and a null array keeps none: a count of 60 keeps 50,
    // and -3 keeps 0.
    const int n = boxes == nullptr ? 0 : std::max(0, std::min(count, kMaxFilteredLocations));
    for (int i = 0; i < n; ++i) {
        m_filteredLocations[i].min = boxes[i].min;
        m_filteredLocations[i].max = boxes[i].max;
    }
    m_filteredLocationCount = n;
}

void DUZHandTracker::CopyForegroundProbability(const Array2D<short>& map, const Box2D<int>& /*box*/) {
    Array2D<short>& target = m_sharedData->m_foregroundProbability;
    // The probability window is clipped to both maps. Each map is indexed with its own row length,
    // so the two maps may differ in width.
    Box2D<int> window = duz_image::ClippedToImage(m_probabilityBounds, target.Columns(), target.Rows());
    window = duz_image::ClippedToImage(window, map.Columns(), map.Rows());
    for (int r = window.min.y; r <= window.max.y; ++r) {
        for (int c = window.min.x; c <= window.max.x; ++c) {
            target.Data()[r * target.Columns() + c] = map.Data()[r * map.Columns() + c];
        }
    }
    m_foregroundProbabilityCopied = 1;
}

// Scans the combined map inside the search window row by row. A nonzero pixel that lies within 2
// pixels of no side is passed over, and the first one near a side ends the scan. Example: with box
// 0..319 in x, a hand pixel at column 2 reports side 0.
int DUZHandTracker::IsTouchingFoV(Box2D<int>& box, int& side) const {
    const Array2D<int>& map = m_sharedData->m_combinedProbability;
    const Box2D<int> window = duz_image::ClippedToImage(m_searchBounds, map.Columns(), map.Rows());
    for (int r = window.min.y; r <= window.max.y; ++r) {
        for (int c = window.min.x; c <= window.max.x; ++c) {
            if (map.Data()[r * map.Columns() + c] == 0) {
                continue;
            }
            if (c <= box.min.x + 2) {
                side = 0;
            } else if (c >= box.max.x - 2) {
                side = 1;
            } else if (r <= box.min.y + 2) {
                side = 2;
            } else if (r >= box.max.y - 2) {
                side = 3;
            } else {
                continue;
            }
            return 1;
        }
    }
    return 0;
}

// Unlinking always succeeds. Example of a refusal: 5 held checks with 3 failures give 0.6; with 3
// or fewer held, the link is never refused.
int DUZHandTracker::SetGhostTracker(DUZSatelliteTracker* ghost) {
    if (ghost == nullptr) {
        m_ghostTracker = nullptr;
        return 1;
    }
    if (m_boundaryCheckHistory.m_count > 3 && m_boundaryCheckHistory.FailedFraction() > 0.4f) {
        return 0;
    }
    m_ghostTracker = ghost;
    return 1;
}
