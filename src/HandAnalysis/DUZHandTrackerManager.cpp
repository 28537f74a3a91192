/*
 * Owns a fixed pool of hand trackers and ghost trackers and drives them frame by frame. Update
 * takes the sensor's frame, picks a working resolution from the closest hand, refreshes the depth
 * container and runs UpdateTrackedHands. That step clears the hands' windows in the shared
 * combined map, prepares every tracker, drops overlapping ones and computes the hand partition and
 * foreground probability. It then updates each tracker with a ghost that may rescue a lost hand,
 * and sends moved, touching and deleted events. After tracking come the input history, the
 * background model and the search for more hands. Trackers move between m_freeTrackers and
 * m_activeTrackers, and ghosts between m_freeGhosts and m_usedGhosts, and all of them share the
 * partition, background model, filter and m_sharedData.
 */
#include "HandAnalysis/DUZHandTrackerManager.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "HandAnalysis/DUZStageTimer.h"
#include "NACommon/NAUtilities.h"
#include "OSLayer/XnLog.h"
#include "OSLayer/XnOS.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

constexpr const char* kManagerSection = "HandTrackerManager";
constexpr float kPartitionMargin = 150.0f;  // mm around each hand's window

// An origin-centred box with half-sizes x, y and z: Symmetric(200, 200, 200) spans -200..200 mm on
// each axis.
Box3D<float> Symmetric(float x, float y, float z) { return Box3D<float>(Vector3D<float>(-x, -y, -z), Vector3D<float>(x, y, z)); }

float SquaredDistance(const Vector3D<float>& a, const Vector3D<float>& b) {
    const Vector3D<float> d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

}  // namespace

// The default manager owns its detectors; the other public constructor borrows a set that must
// outlive it.
DUZHandTrackerManager::DUZHandTrackerManager()
    : DUZHandTrackerManager(nullptr, std::make_unique<DUZSharedDetectors>()) {}

DUZHandTrackerManager::DUZHandTrackerManager(DUZSharedDetectors& shared) : DUZHandTrackerManager(&shared, nullptr) {}

// m_handDetector and m_extremePointsReporter point into the borrowed set when one is given,
// otherwise into the owned one, which m_ownDetectors keeps alive for the manager's lifetime.
DUZHandTrackerManager::DUZHandTrackerManager(DUZSharedDetectors* shared, std::unique_ptr<DUZSharedDetectors> own)
    : m_logger(&NALogger::GetInstance()),
      m_commonData(nullptr),
      m_depthToShiftTable(nullptr),
      m_shiftToDepthTable(nullptr),
      m_handMaskValue(0),
      m_nextId(1),
      m_lastTime(SensorTime::InvalidTime()),
      m_handDetector(&(shared != nullptr ? *shared : *own).m_handDetector),
      m_candidateCount(0),
      m_extremePointsReporter(&(shared != nullptr ? *shared : *own).m_extremePointsReporter),
      m_adaptiveDownscaleClosestVGA(0),
      m_adaptiveDownscaleClosestQVGA(0),
      m_loseTouchingHands(0),
      m_detectionResolution(NAResolution::QQVGA),
      m_allowMultipleHands(0),
      m_minAdditionalHandDistance(0),
      m_additionalHandsSearchPeriod(0),
      m_trackAdditionalHands(0),
      m_overlapDistance(0),
      m_useExtremesTracking(0),
      m_useRGBTracking(false),
      m_maxShift(0),
      m_ownDetectors(std::move(own)) {}

DUZHandTrackerManager::~DUZHandTrackerManager() {
    // A tracker may point at a ghost: unlink before either goes.
    for (auto& tracker : m_trackers) {
        tracker->m_ghostTracker = nullptr;
    }
    xnOSFreeAligned(m_depthToShiftTable);
    xnOSFreeAligned(m_shiftToDepthTable);
}

void DUZHandTrackerManager::CurrentFrame(const xn::DepthGenerator& generator, uint32_t& frameId, SensorTime& time) {
    frameId = static_cast<uint32_t>(generator.GetFrameID());
    time = static_cast<SensorTime>(generator.GetTimestamp());
}

// Each step depends on the ones before it, and the first failure returns 0, leaving the later
// parts unset.
int DUZHandTrackerManager::Initialize(NACommonData* commonData, const xn::DepthGenerator& generator,
                                      const xn::DepthMetaData& depth, const std::string& iniFile, int maxDepth,
                                      int verbose) {
    m_commonData = commonData;
    XnUInt64 maxShift = 0;
    // Without the sensor's maximum shift nothing is built.
    if (generator.GetIntProperty("MaxShift", maxShift) != XN_STATUS_OK) {
        std::fprintf(stderr, "Couldn't get XN_STREAM_PROPERTY_MAX_SHIFT\n");
        return 0;
    }
    m_maxShift = static_cast<int>(maxShift);
    if (!CopyShiftLookupTables(generator, m_depthToShiftTable, m_shiftToDepthTable)) {
        return 0;
    }
    // The level tables hold the five hand resolutions only.
    const NAResolution input = NAResolutionOfSize(static_cast<int>(depth.XRes()), static_cast<int>(depth.YRes()));
    if (!IsSizedNAResolution(input)) {
        return 0;
    }
    if (!m_bgModel.Initialize(depth, iniFile, verbose)) {
        return 0;
    }
    // -1 selects a maximum depth of 4500 mm.
    if (maxDepth == -1) {
        maxDepth = 4500;
    }
    if (!m_filter.Initialize(iniFile, maxDepth, verbose)) {
        return 0;
    }
    if (!m_partition.Initialize(depth, iniFile, verbose)) {
        return 0;
    }
    // Hand detection always runs at QQVGA, whatever the input's resolution.
    if (!m_handDetector->Initialize(iniFile, verbose, NAResolution::QQVGA, static_cast<unsigned short>(maxDepth))) {
        return 0;
    }
    m_detectionResolution = NAResolution::QQVGA;
    // With the flag set the background model and the trackers are not resized here; each tracker
    // sizes the shared maps in its own Initialize.
    UpdateResolution(input, 1);
    ClearHandMask(1);
    if (!m_container.Initialize(generator, depth)) {
        return 0;
    }
    // The detection container gets no shift tables, while the main container uses the copied ones.
    m_detectionContainer.m_shift = nullptr;
    m_detectionContainer.m_depthToShift = nullptr;
    m_detectionContainer.m_shiftToDepth = nullptr;
    m_container.m_depthToShift = m_depthToShiftTable;
    m_container.m_shiftToDepth = m_shiftToDepthTable;

    // Defaults are set before ReadParameters, so a key missing from the INI file keeps its default
    // and a present key overrides it.
    m_useExtremesTracking = 1;
    m_handMaskBox = Symmetric(200, 200, 200);
    m_adaptiveDownscaleClosestVGA = 4000;
    m_adaptiveDownscaleClosestQVGA = 2500;
    m_loseTouchingHands = 1;
    m_detectionResolution = NAResolution::QQVGA;
    m_allowMultipleHands = 1;
    m_additionalHandsSearchBounds = Symmetric(400, 100, 200);
    m_minAdditionalHandDistance = 100;
    m_additionalHandsSearchPeriod = 5;
    m_trackAdditionalHands = 0;
    m_overlapDistance = 25;
    if (!ReadParameters(iniFile, verbose, 1)) {
        return 0;
    }

    const unsigned short depthLimit = static_cast<unsigned short>(maxDepth);
    m_trackers.clear();
    // The pool holds kTrackers trackers and as many ghosts. m_freeTrackers hands out the tracker
    // pushed last first.
    for (int i = 0; i < kTrackers; ++i) {
        m_trackers.emplace_back(
            new DUZHandTracker(&m_partition, &m_bgModel, &m_filter, &m_sharedData, m_useRGBTracking, depthLimit, m_maxShift));
        m_trackers.back()->Initialize(generator, depth, iniFile, verbose);
        m_freeTrackers.push(m_trackers.back().get());
    }
    for (int i = 0; i < kTrackers; ++i) {
        m_freeGhosts.emplace_back(
            new DUZSatelliteTracker(&m_partition, &m_bgModel, &m_filter, &m_sharedData, depthLimit, m_maxShift));
        m_freeGhosts.back()->Initialize(generator, depth, iniFile, verbose);
    }
    m_extremePointsReporter->Initialize(0, iniFile, depthLimit, verbose);
    return 1;
}

// Both downscale distances are read into shorts and accepted or rejected together.
int DUZHandTrackerManager::ReadParameters(const std::string& iniFile, int verbose, int) {
    const bool echo = verbose != 0;
    ReadFromINI(iniFile, kManagerSection, "AllowMultipleHands", m_allowMultipleHands, echo);
    ReadFromINI(iniFile, kManagerSection, "TrackAdditionalHands", m_trackAdditionalHands, echo);
    // Distances of the closest hand below which a coarser resolution serves:
    // negative or inverted ones would choose the finest resolution for the
    // nearest hands.
    short closestVGA = m_adaptiveDownscaleClosestVGA;
    short closestQVGA = m_adaptiveDownscaleClosestQVGA;
    ReadFromINI(iniFile, kManagerSection, "AdaptiveDownscaleClosestVGA", closestVGA, echo);
    ReadFromINI(iniFile, kManagerSection, "AdaptiveDownscaleClosestQVGA", closestQVGA, echo);
    // Example: VGA 4000 with QVGA 2500 is accepted, but QVGA 5000 with VGA 4000 is rejected, and
    // both previous values stay.
    if (closestVGA < 0 || closestQVGA < 0 || closestQVGA > closestVGA) {
        xnLogWarning(XN_LOG_MASK_ALL, "%s: [%s] ignoring AdaptiveDownscaleClosestVGA = %d and "
                     "AdaptiveDownscaleClosestQVGA = %d: neither may be negative, nor QVGA's above VGA's",
                     iniFile.c_str(), kManagerSection, closestVGA, closestQVGA);
    } else {
        m_adaptiveDownscaleClosestVGA = closestVGA;
        m_adaptiveDownscaleClosestQVGA = closestQVGA;
    }
    ReadFromINI(iniFile, kManagerSection, "UseExtremesTracking", m_useExtremesTracking, echo);
    ReadFromINI(iniFile, kManagerSection, "UseRGBTracking", m_useRGBTracking, echo);
    int enableLogging = 0;
    ReadFromINI(iniFile, kManagerSection, "EnableLogging", enableLogging, echo);
    m_logger->ApplyEnableLogging(enableLogging);
    // Half-sizes of the box searched around a hand; a negative one would
    // invert the box.
    struct Axis {
        const char* key;
        float Vector3D<float>::*member;
    };
    // Each axis is handled on its own: a missing key or a negative value leaves that axis's
    // half-size as it was.
    for (const Axis& axis : {Axis{"AdditionalHandsSearchBoundsX", &Vector3D<float>::x},
                             Axis{"AdditionalHandsSearchBoundsY", &Vector3D<float>::y},
                             Axis{"AdditionalHandsSearchBoundsZ", &Vector3D<float>::z}}) {
        float bound = 0;
        if (!ReadFromINI(iniFile, kManagerSection, axis.key, bound, echo)) {
            continue;
        }
        if (bound < 0) {
            xnLogWarning(XN_LOG_MASK_ALL, "%s: [%s] ignoring %s = %g: a half-size is not negative", iniFile.c_str(),
                         kManagerSection, axis.key, static_cast<double>(bound));
            continue;
        }
        m_additionalHandsSearchBounds.min.*axis.member = -bound;
        m_additionalHandsSearchBounds.max.*axis.member = bound;
    }
    return 1;
}

NAResolution DUZHandTrackerManager::GetDesiredResolution(const xn::DepthMetaData& depth) const {
    const float closest = GetClosestHandDistance();
    NAResolution desired = NAResolution::VGA;
    // Example with thresholds 4000 and 2500: a closest hand at 2000 mm gives QQVGA, at 3000 mm
    // QVGA and at 5000 mm VGA. Without hands the closest distance is the float maximum, which
    // gives VGA.
    if (static_cast<float>(m_adaptiveDownscaleClosestQVGA) > closest) {
        desired = NAResolution::QQVGA;
    } else if (static_cast<float>(m_adaptiveDownscaleClosestVGA) > closest) {
        desired = NAResolution::QVGA;
    }
    const NAResolution input = NAResolutionOfSize(static_cast<int>(depth.XRes()), static_cast<int>(depth.YRes()));
    // Of the input's resolution and the desired one, the one with the lower index is returned.
    return NAResolutionIndex(input) < NAResolutionIndex(desired) ? input : desired;
}

void DUZHandTrackerManager::UpdateResolution(NAResolution resolution, int initializing) {
    const int width = NAResolutionWidth(resolution);
    const int height = NAResolutionHeight(resolution);
    // The hand mask, foreground maps and partition follow the working resolution, but the detector
    // mask stays at the detection resolution.
    m_handMask.SetSize(height, width, false);
    m_foregroundProbability.SetSize(height, width, false);
    m_foregroundMask.SetSize(height, width, false);
    m_partition.UpdateResolution(resolution);
    m_detectorMask.SetSize(NAResolutionHeight(m_detectionResolution), NAResolutionWidth(m_detectionResolution), false);
    // During Initialize the model and trackers are skipped, since the trackers may not exist yet.
    if (!initializing) {
        m_bgModel.UpdateResolution(resolution);
        for (auto& tracker : m_trackers) {
            tracker->UpdateResolution(resolution, 0);
        }
    }
}

void DUZHandTrackerManager::Update(const xn::DepthGenerator& generator, const xn::DepthMetaData& depth,
                                   const xn::ImageMetaData& image) {
    uint32_t frameId = 0;
    SensorTime time = 0;
    CurrentFrame(generator, frameId, time);
    // A timestamp earlier than the last frame's drops every hand before this frame is tracked.
    if (m_lastTime != SensorTime::InvalidTime() && time < m_lastTime) {
        StartOver(time);
    }
    DUZStageTimer total(*m_logger, " - ");
    DUZStageTimer step(*m_logger, " - ");

    const NAResolution desired = GetDesiredResolution(depth);
    // The level changes only when the desired resolution is sized, differs from the current one
    // and the container accepts it; only then are the maps resized.
    if (desired != m_container.GetResolution() && IsSizedNAResolution(desired) && m_container.SetLevel(desired)) {
        UpdateResolution(desired, 0);
    }
    step.Line(XN_LOG_INFO, [frameId](std::ostream& out) { out << "Frame " << frameId << ", UpdateResolution"; });
    // A failed container update ends the frame early, and m_lastTime keeps the previous frame's
    // time.
    if (!m_container.Update(m_commonData, generator, depth, frameId, time)) {
        return;
    }
    step.Line(XN_LOG_INFO, [](std::ostream& out) { out << "container update"; });
    if (m_useExtremesTracking) {
        m_extremePointsReporter->Update(m_container);
    }
    step.Line(XN_LOG_INFO, [](std::ostream& out) { out << "Tracking extreme points"; });
    UpdateTrackedHands(m_container, image);
    // Recorded after tracking, so the next frame's backwards tracking can compare against this
    // frame.
    m_sharedData.UpdateTrackerInputDataHistory(m_container);
    step.Line(XN_LOG_INFO, [this, frameId](std::ostream& out) {
        out << "frameID " << frameId << ", UpdateTrackedHands (" << m_activeTrackers.size() << " hands)";
    });
    UpdateBackgroundModel(m_container);
    step.Line(XN_LOG_INFO, [](std::ostream& out) { out << "UpdateBackgroundModel"; });
    FindAdditionalHands(m_container);
    step.Line(XN_LOG_INFO, [](std::ostream& out) { out << "FindAdditionalHands"; });
    total.Line(XN_LOG_WARNING, [](std::ostream& out) { out << "Update"; });
    m_lastTime = time;
}

void DUZHandTrackerManager::UpdateTrackedHands(const NADepthMapContainer& container, const xn::ImageMetaData& image) {
    DUZStageTimer step(*m_logger, " - ");
    int boxes = 0;
    if (m_useExtremesTracking) {
        DUZExtremePointData* candidates = nullptr;
        short count = 0;
        m_extremePointsReporter->GetCandidates(&candidates, count);
        // At most kExtremeBoxes candidate boxes are passed on to the trackers as head boxes to
        // exclude.
        boxes = std::min<int>(count, kExtremeBoxes);
        for (int i = 0; i < boxes; ++i) {
            m_extremeBoxes[i] = candidates[i].m_box;
        }
    }
    // Zeroes each active hand's last probability window in the shared combined map before any
    // tracker prepares this frame.
    Array2D<int>& combined = m_sharedData.m_combinedProbability;
    for (DUZHandTracker* tracker : m_activeTrackers) {
        const Box2D<int>& window = tracker->m_probabilityBounds;
        for (int r = std::max(0, window.min.y); r <= std::min(window.max.y, combined.Rows() - 1); ++r) {
            for (int c = std::max(0, window.min.x); c <= std::min(window.max.x, combined.Columns() - 1); ++c) {
                combined.Data()[r * combined.Columns() + c] = 0;
            }
        }
    }
    // Every tracker is prepared before FixOverlappingTrackers and the partition, because both read
    // the fresh predictions and windows.
    for (DUZHandTracker* tracker : m_activeTrackers) {
        tracker->ClearFlags();
        tracker->ComputePredictionAndBounds(container);
        tracker->SetFilteredLocations(m_extremeBoxes, boxes);
    }
    step.Line("UpdateTrackedHands::ComputePredictionAndBounds");
    FixOverlappingTrackers(container);
    step.Line("UpdateTrackedHands::FixOverlappingTrackers");
    UpdateHandPartition(container);
    step.Line("UpdateTrackedHands::UpdateHandPartition");
    // When two hands touch, both of them lose tracking for this frame.
    if (m_loseTouchingHands) {
        for (const auto& pair : m_touchingPairs) {
            for (unsigned int id : {pair.first, pair.second}) {
                DUZHandTracker* tracker = GetHandTrackerByID(id);
                if (tracker != nullptr && tracker->m_newState == DUZHandTrackerBase::eTracking) {
                    tracker->m_newState = DUZHandTrackerBase::eLost;
                }
            }
        }
    }
    step.Line("UpdateTrackedHands - update trackers state");
    for (DUZHandTracker* tracker : m_activeTrackers) {
        // The state, position and predictor are taken before Update, so a ghost can restart from
        // where the hand was.
        const int wasTracking = tracker->m_state == DUZHandTrackerBase::eTracking;
        const Vector3D<float> previous = tracker->m_position;
        NAMotionPredictor<float> previousPredictor;
        if (tracker->m_predictor) {
            previousPredictor.m_position = tracker->m_predictor->m_position;
            previousPredictor.m_time = tracker->m_predictor->m_time;
        }
        tracker->Update(container, image);
        UpdateGhostTracker(container, image, *tracker, previous, previousPredictor, wasTracking);
    }
    step.Line("UpdateTrackedHands::Update");
    // The whole image serves as the box for the field-of-view test.
    Box2D<int> all(0, 0, static_cast<int>(container.m_depth->XRes()) - 1,
                   static_cast<int>(container.m_depth->YRes()) - 1);
    for (auto it = m_activeTrackers.begin(); it != m_activeTrackers.end();) {
        // The next iterator is saved first because StopTracking erases the current one.
        const auto next = std::next(it);
        DUZHandTracker& tracker = **it;
        if (tracker.m_state == DUZHandTrackerBase::eInactive) {
            StopTracking(it, container.m_time);
            it = next;
            continue;
        }
        if (tracker.m_state == DUZHandTrackerBase::eTracking) {
            SendHandMovedEvent(tracker, container.m_frameId, container.m_time);
        }
        int side = -1;
        if (tracker.IsTouchingFoV(all, side)) {
            SendHandTouchingFoVEvent(tracker, container.m_frameId, container.m_time, side);
        }
        it = next;
    }
    step.Line("UpdateTrackedHands - send event & stop tracking");
}

void DUZHandTrackerManager::FixOverlappingTrackers(const NADepthMapContainer&) {
    // Distances are compared squared: with m_overlapDistance 25 the limit is 625, so hands 20 mm
    // apart (400) overlap.
    const float limit = m_overlapDistance * m_overlapDistance;
    for (auto a = m_activeTrackers.begin(); a != m_activeTrackers.end(); ++a) {
        if ((*a)->m_newState == DUZHandTrackerBase::eInactive) {
            continue;
        }
        for (auto b = std::next(a); b != m_activeTrackers.end(); ++b) {
            DUZHandTracker& later = **b;
            if (later.m_newState == DUZHandTrackerBase::eInactive) {
                continue;
            }
            // Only pairs whose predicted and current positions are both close count. The tracker
            // later in the list is made inactive and the earlier one kept.
            if (SquaredDistance((*a)->m_predictor->m_position, later.m_predictor->m_position) < limit &&
                SquaredDistance((*a)->m_position, later.m_position) < limit) {
                later.m_state = DUZHandTrackerBase::eInactive;
                later.m_newState = DUZHandTrackerBase::eInactive;
            }
        }
    }
}

int DUZHandTrackerManager::EnumerateTentativelyActiveTrackers() {
    int index = 0;
    for (DUZHandTracker* tracker : m_activeTrackers) {
        // Non-inactive trackers get dense indices 0, 1, 2 in list order, and inactive ones get -1;
        // the count returned sizes m_handInfos.
        tracker->m_activeIndex = tracker->m_newState == DUZHandTrackerBase::eInactive ? -1 : index++;
    }
    return index;
}

void DUZHandTrackerManager::UpdateHandPartition(const NADepthMapContainer& container) {
    const int width = static_cast<int>(container.m_depth->XRes());
    const int height = static_cast<int>(container.m_depth->YRes());
    const float k = container.m_converter->m_fPixelSizeFactor;
    m_handInfos.resize(static_cast<size_t>(EnumerateTentativelyActiveTrackers()));
    for (DUZHandTracker* tracker : m_activeTrackers) {
        if (tracker->m_activeIndex < 0) {
            continue;
        }
        DUZHandPartition::HandInfo& info = m_handInfos[static_cast<size_t>(tracker->m_activeIndex)];
        info.m_id = static_cast<int>(tracker->GetID());
        // The 150 mm margin in pixels at the hand's depth: with 2 mm per pixel it adds 75 pixels
        // on each side, clipped to the image.
        const int margin = static_cast<int>(kPartitionMargin / (tracker->m_position.z * k));
        const Box2D<int>& window = tracker->m_probabilityBounds;
        info.m_box = Box2D<int>(std::max(0, window.min.x - margin), std::max(0, window.min.y - margin),
                                std::min(width - 1, window.max.x + margin), std::min(height - 1, window.max.y + margin));
        info.m_position = tracker->m_position;
        info.m_forearmDirection = tracker->m_forearmTracker.GetForearmDirection();
    }
    m_partition.ComputeGroupsToPartition(container, m_handInfos, m_handGroups);
    // The foreground probability is computed only inside the union of all groups' boxes.
    if (!m_handGroups.empty()) {
        Box2D<int> all = m_handGroups.front().m_box;
        for (const auto& group : m_handGroups) {
            all.min.x = std::min(all.min.x, group.m_box.min.x);
            all.min.y = std::min(all.min.y, group.m_box.min.y);
            all.max.x = std::max(all.max.x, group.m_box.max.x);
            all.max.y = std::max(all.max.y, group.m_box.max.y);
        }
        if (all.min.x <= all.max.x && all.min.y <= all.max.y) {
            m_bgModel.ComputeForegroundProbabilityMap(container, all, m_foregroundProbability);
            const int columns = m_foregroundMask.Columns();
            for (int r = all.min.y; r <= all.max.y; ++r) {
                for (int c = all.min.x; c <= all.max.x; ++c) {
                    m_foregroundMask.Data()[r * columns + c] =
                        m_foregroundProbability.Data()[r * m_foregroundProbability.Columns() + c] > 0 ? 1 : 0;
                }
            }
            for (DUZHandTracker* tracker : m_activeTrackers) {
                const Box2D<int>& window = tracker->m_probabilityBounds;
                // Only tracking hands whose probability window lies wholly inside the union
                // receive the map, as the map is only valid there.
                if (tracker->m_newState == DUZHandTrackerBase::eTracking && window.min.x >= all.min.x &&
                    window.min.y >= all.min.y && window.max.x <= all.max.x && window.max.y <= all.max.y) {
                    tracker->CopyForegroundProbability(m_foregroundProbability, all);
                }
            }
        }
    }
    m_touchingPairs.clear();
    // Recomputed each frame, so the next pass over m_touchingPairs sees only this frame's touching
    // hands.
    m_partition.ComputePartition(container, m_handGroups, m_foregroundMask, m_touchingPairs);
}

void DUZHandTrackerManager::ReleaseGhost(DUZHandTracker& tracker) {
    // Unlinks the tracker and moves its ghost from the used list back to the free list with
    // splice, so the owning pointer moves without a copy.
    DUZSatelliteTracker* ghost = tracker.m_ghostTracker;
    tracker.SetGhostTracker(nullptr);
    tracker.m_ghostTracker = nullptr;
    for (auto it = m_usedGhosts.begin(); it != m_usedGhosts.end(); ++it) {
        if (it->get() == ghost) {
            m_freeGhosts.splice(m_freeGhosts.end(), m_usedGhosts, it);
            return;
        }
    }
}

void DUZHandTrackerManager::UpdateGhostTracker(const NADepthMapContainer& container, const xn::ImageMetaData& image,
                                               DUZHandTracker& tracker, const Vector3D<float>& previousPosition,
                                               const NAMotionPredictor<float>& previousPredictor, int wasTracking) {
    // Nothing to do for a hand that is neither lost nor carrying a ghost.
    if (tracker.m_state != DUZHandTrackerBase::eLost && tracker.m_ghostTracker == nullptr) {
        return;
    }
    // A linked ghost runs one more frame. If it tracks and validates, the tracker takes its state,
    // and the ghost is released either way.
    if (tracker.m_ghostTracker != nullptr) {
        DUZSatelliteTracker& ghost = *tracker.m_ghostTracker;
        ghost.ClearFlags();
        ghost.ComputePredictionAndBounds(container);
        ghost.Update(container, image);
        if (ghost.m_state == DUZHandTrackerBase::eTracking && ghost.IsValidated(container)) {
            tracker.CopyState(ghost);
        }
        ReleaseGhost(tracker);
        return;
    }
    // A new ghost starts only for a hand that was tracking before this frame's update and is lost
    // now, and only if a free ghost remains.
    if (!wasTracking || m_freeGhosts.empty()) {
        return;
    }
    m_usedGhosts.splice(m_usedGhosts.end(), m_freeGhosts, m_freeGhosts.begin());
    DUZSatelliteTracker& ghost = *m_usedGhosts.back();
    // The ghost searches for its tracker's hand: the partition's pixels of
    // that hand are its own, not another hand's.
    ghost.m_id = tracker.GetID();
    ghost.StartTracking(container, previousPosition, previousPredictor, tracker.m_handSize);
    if (!tracker.SetGhostTracker(&ghost)) {
        // std::prev(end) is the ghost just moved, which goes back to the free list when the
        // tracker refuses it.
        m_freeGhosts.splice(m_freeGhosts.end(), m_usedGhosts, std::prev(m_usedGhosts.end()));
        return;
    }
    ghost.ClearFlags();
    ghost.ComputePredictionAndBounds(container);
    ghost.Update(container, image);
    // A ghost that fails on its first frame is released at once.
    if (ghost.m_state != DUZHandTrackerBase::eTracking) {
        ReleaseGhost(tracker);
    }
}

DUZHandTracker* DUZHandTrackerManager::NewHandTracker() {
    if (m_freeTrackers.empty()) {
        return nullptr;
    }
    DUZHandTracker* tracker = m_freeTrackers.top();
    m_freeTrackers.pop();
    // The application holds ids as 16-bit values: wrap before they turn
    // negative, never to an id a hand still holds.
    while (GetHandTrackerByID(m_nextId) != nullptr) {
        // Skips ids that active hands hold, wrapping from kLastId to 1; the id after the one
        // handed out becomes the next candidate.
        m_nextId = m_nextId >= kLastId ? 1 : m_nextId + 1;
    }
    tracker->m_id = m_nextId;
    m_nextId = m_nextId >= kLastId ? 1 : m_nextId + 1;
    return tracker;
}

// The tracker returns to the free pool; it keeps its id until it is handed out again.
void DUZHandTrackerManager::DeleteHandTracker(DUZHandTracker* tracker) { m_freeTrackers.push(tracker); }

DUZHandTracker* DUZHandTrackerManager::GetHandTrackerByID(unsigned int id) {
    for (DUZHandTracker* tracker : m_activeTrackers) {
        if (tracker->GetID() == id) {
            return tracker;
        }
    }
    return nullptr;
}

const DUZHandTracker* DUZHandTrackerManager::GetHandTrackerByID(unsigned int id) const {
    // Shares the non-const lookup; the returned tracker is only exposed as const.
    return const_cast<DUZHandTrackerManager*>(this)->GetHandTrackerByID(id);
}

int DUZHandTrackerManager::HasActiveTracker() const { return NumActiveTrackers() > 0 ? 1 : 0; }

int DUZHandTrackerManager::NumActiveTrackers() const {
    int count = 0;
    for (const DUZHandTracker* tracker : m_activeTrackers) {
        // Lost hands count as active, and inactive ones do not.
        count += tracker->m_state != DUZHandTrackerBase::eInactive ? 1 : 0;
    }
    return count;
}

float DUZHandTrackerManager::GetClosestHandDistance() const {
    float closest = std::numeric_limits<float>::max();
    for (const DUZHandTracker* tracker : m_activeTrackers) {
        // Every tracker in the active list is considered, whatever its state.
        closest = std::min(closest, tracker->m_position.z);
    }
    return closest;
}

unsigned int DUZHandTrackerManager::StartTracking(const xn::DepthGenerator& generator, const xn::DepthMetaData& depth,
                                                  const Vector3D<float>& point, const Vector2D<float>& handSize) {
    for (const DUZHandTracker* tracker : m_activeTrackers) {
        // A point inside the search box of a tracking hand is refused with id 0.
        if (tracker->m_state == DUZHandTrackerBase::eTracking && tracker->m_searchBoundsRW.Intersects(point)) {
            return 0;
        }
    }
    uint32_t frameId = 0;
    SensorTime time = 0;
    CurrentFrame(generator, frameId, time);
    // The container is refreshed for the current frame, so the start projects onto this frame's
    // depth.
    if (!m_container.Update(m_commonData, generator, depth, frameId, time)) {
        return 0;
    }
    return StartTracking(point, handSize);
}

unsigned int DUZHandTrackerManager::StartTracking(const Vector3D<float>& point, const Vector2D<float>& handSize) {
    DUZStageTimer total(*m_logger, " - DUZHandTrackerManager::");
    DUZStageTimer step(*m_logger, " - DUZHandTrackerManager::");
    DUZHandTracker* tracker = NewHandTracker();
    if (tracker == nullptr) {
        return 0;
    }
    // Extra preparation is done only when no hand is active yet.
    if (m_activeTrackers.empty()) {
        PrepareToTrackFirstHand(m_container);
    }
    step.Line("PrepareToTrackFirstHand");
    m_partition.ClearPartition();
    if (!tracker->StartTracking(m_container, point, handSize)) {
        // A refused start returns the tracker to the pool; the id it drew is not handed out again
        // right away.
        DeleteHandTracker(tracker);
        return 0;
    }
    step.Line("newTracker->StartTracking");
    // A pooled tracker keeps its previous hand's search box until its first
    // update; a start elsewhere must not be refused for a hand that is gone.
    tracker->m_searchBoundsRW = Box3D<float>::EmptyBox();
    ClearHandMask(0);
    Box2D<int> box;
    // The background model restarts with a mask around the new hand, so the hand is not learned as
    // background.
    AddToHandMask(m_container, point, tracker->m_forearmTracker.GetForearmDirection(), box);
    m_bgModel.Reset(m_handMask, m_handMaskValue, box);
    step.Line("ClearHandMask, AddToHandMask, m_bgModel.Reset (1)");
    m_activeTrackers.push_back(tracker);
    SendHandAddedEvent(*tracker, m_container.m_frameId, m_container.m_time);
    step.Line("SendHandAddedEvent");
    total.Line(XN_LOG_INFO, [](std::ostream& out) { out << "StartTracking total"; });
    return tracker->GetID();
}

void DUZHandTrackerManager::StartOver(SensorTime time) {
    // Every hand goes with its deleted event: its predictor would extrapolate
    // backwards in time, and its time since the last good sample, now
    // negative, would never reach the limit that ends a lost hand.
    while (!m_activeTrackers.empty()) {
        DUZHandTracker& tracker = *m_activeTrackers.front();
        // The ghost goes back to the free list before its tracker leaves the active list.
        if (tracker.m_ghostTracker != nullptr) {
            ReleaseGhost(tracker);
        }
        StopTracking(m_activeTrackers.begin(), time);
    }
    m_sharedData.ForgetHistory();
    m_extremePointsReporter->Reset();
}

void DUZHandTrackerManager::StopTracking(std::list<DUZHandTracker*>::iterator it, SensorTime time) {
    DUZHandTracker* tracker = *it;
    // Only when the last hand goes, and only with common data.
    if (m_activeTrackers.size() == 1 && m_commonData != nullptr) {
        // Without hands the working level goes back to the input's: a level
        // a listener reads is refreshed from this frame once more. The input
        // level and the working level are current already.
        for (const NAEventListener* listener : m_listeners) {
            const NAResolution* level = listener->m_depthRequest;
            if (level != nullptr && *level != m_container.GetResolution()) {
                m_container.RefreshLevelDepth(*m_commonData, *level);
            }
        }
    }
    SendHandDeletedEvent(tracker->GetID(), m_container.m_frameId, time);
    // The tracker is returned to the pool before its list entry is erased; the iterator must not
    // be used afterwards.
    DeleteHandTracker(tracker);
    m_activeTrackers.erase(it);
}

int DUZHandTrackerManager::StopTracking(unsigned int id) {
    for (auto it = m_activeTrackers.begin(); it != m_activeTrackers.end(); ++it) {
        if ((*it)->GetID() == id) {
            // A ghost left linked would hand its old state to the tracker's
            // next hand.
            if ((*it)->m_ghostTracker != nullptr) {
                ReleaseGhost(**it);
            }
            // The stop is stamped with the last processed frame's time.
            StopTracking(it, m_lastTime);
            return 1;
        }
    }
    return 0;
}

void DUZHandTrackerManager::StopTrackingAllHands() {
    // Each call removes the front tracker, so the loop ends once the list is empty.
    while (!m_activeTrackers.empty()) {
        StopTracking(m_activeTrackers.front()->GetID());
    }
}
