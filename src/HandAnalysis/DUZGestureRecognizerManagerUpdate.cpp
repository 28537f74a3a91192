// The gesture manager's frame: the ring, the background model, the
// candidate search and the tracked objects.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "HandAnalysis/DUZGestureRecognizerManager.h"
#include "HandAnalysis/DUZStageTimer.h"
#include "NACommon/NACommonData.h"
#include "NACommon/NALoggerHelper.h"
#include "OSLayer/XnLog.h"

namespace {

constexpr const char* kMask = "GestureRecognizerManager";

// True only when the NALogger is enabled and xnLog has this mask at the given severity, so callers
// skip building a log line otherwise.
bool Logging(NALogger& logger, XnLogSeverity severity) {
    return logger.GetEnabled() != 0 && xnLogIsEnabled(kMask, severity);
}

// An exact test for the origin; loops below treat a candidate whose center of mass is exactly
// (0,0,0) as absent, which is what an empty label gets from the detector.
bool IsZero(const Vector3D<float>& p) { return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; }

}  // namespace

// Runs one depth frame through these stages in order: check the frame, store it in the ring,
// convert it to shift, update the background model, search for new hands every fifth frame, then
// update trackers and detect gestures. Returns early when the manager is stopped or uninitialized,
// or when no recognizer is active.
void DUZGestureRecognizerManager::Update(const xn::DepthGenerator& generator, const xn::DepthMetaData& depthMD) {
    if (m_running == 0 || !m_initialized) {
        return;
    }
    bool anyActive = false;
    for (const auto& recognizer : m_recognizers) {
        anyActive = anyActive || recognizer->m_active != 0;
    }
    if (!anyActive) {
        return;
    }
    // A frame that does not shrink by a whole factor to the focus size
    // cannot fill a slot.
    const int inputWidth = static_cast<int>(depthMD.XRes());
    const int inputHeight = static_cast<int>(depthMD.YRes());
    // Example: a 640x480 input with a 160x120 focus size gives factor 4, and 640 == 4*160 and 480
    // == 4*120, so the frame is used. A 320x200 input gives factor 2, but 200 != 240, so the frame
    // is dropped; an input narrower than m_width gives factor 0 and is dropped too.
    const int factor = inputWidth / m_width;
    if (depthMD.Data() == nullptr || factor < 1 || inputWidth != factor * m_width ||
        inputHeight != factor * m_height) {
        return;
    }

    // total writes one line at the end of the frame, while timer writes one line after each stage
    // below.
    DUZStageTimer total(*m_logger, "", kMask);
    DUZStageTimer timer(*m_logger, "", kMask);
    // The frame id is cut to 32 bits; the ring slot, the first-frame test and the
    // every-fifth-frame test all use this value.
    const uint32_t f = static_cast<uint32_t>(generator.GetFrameID());
    const SensorTime t = static_cast<SensorTime>(generator.GetTimestamp());
    // A recording that starts over: its frames go back in time and their
    // ids start again, so the candidates' paths, the ring and the background
    // of the frames that came before belong to another stretch of time.
    if (m_lastTime != SensorTime::InvalidTime() && t < m_lastTime) {
        Reset(1);
        m_extremePointsReporter->Reset();
    }
    // Stored after the check, so the next frame is compared with this one.
    m_lastTime = t;
    // Only the first frame seen sets this; the test below measures the warm-up from it.
    if (m_firstFrameId == kNoFrame) {
        m_firstFrameId = f;
    }
    if (Logging(*m_logger, XN_LOG_VERBOSE)) {
        NALoggerHelper(*m_logger, kMask, XN_LOG_VERBOSE) << "Frame " << f;
    }

    // The ring has eight slots, chosen by the low three bits of the frame id rather than by
    // arrival order. Example: frame 13 goes to slot 5, and frame 21 later overwrites it.
    const size_t slotIndex = f & 7u;
    m_currentFrame = &m_depthRing[slotIndex];
    // The search box keeps only the x and y of the active bounds, truncated to int; z is dropped.
    const Box3D<float> active = GetActiveBounds();
    Box2D<int> searchBox(static_cast<int>(active.min.x), static_cast<int>(active.min.y),
                         static_cast<int>(active.max.x), static_cast<int>(active.max.y));

    xn::DepthMetaData& slotDepth = m_depthMaps[slotIndex];
    // When factor is 1, the check above guarantees the input is exactly m_width x m_height, so a
    // plain copy of that many pixels is enough.
    if (factor > 1) {
        m_commonData->Downscale(depthMD, slotDepth, factor);
    } else {
        std::memcpy(slotDepth.WritableData(), depthMD.Data(),
                    static_cast<size_t>(inputWidth) * static_cast<size_t>(inputHeight) * sizeof(XnDepthPixel));
    }
    timer.Line(XN_LOG_INFO, [&](std::ostream& out) { out << "Frame " << f << (factor > 1 ? " - Downscale" : " - Copy"); });

    m_currentFrame->m_frameId = f;
    m_currentFrame->m_time = t;
    const XnDepthPixel* depth = slotDepth.Data();
    XnDepthPixel* shift = m_sharedShift.WritableData();
    // Raw depth values index m_depthToShift directly, so the table must have an entry for every
    // depth value that can occur.
    for (int i = 0, n = m_width * m_height; i < n; ++i) {
        shift[i] = m_depthToShift[depth[i]];
    }
    timer.Line(XN_LOG_INFO, [](std::ostream& out) { out << " - Depth2Shift"; });

    // The first three frames (offsets 0, 1 and 2 from the first id) only fill the ring. The first
    // full frame therefore has two earlier slots to pass to the background model.
    if (f - m_firstFrameId <= 2u) {
        return;
    }

    // Adding 7 or 6 before the mask gives (f-1) and (f-2) modulo 8 without going negative.
    // Example: f = 8 gives slots 7 and 6; f = 9 gives 0 and 7.
    const size_t previous = (f + 7u) & 7u;
    const size_t beforePrevious = (f + 6u) & 7u;
    const xn::DepthMetaData* depths[3] = {m_depthRing[slotIndex].m_depth, m_depthRing[previous].m_depth,
                                          m_depthRing[beforePrevious].m_depth};
    const Array2D<unsigned short>* views[3] = {m_shiftViews[slotIndex].get(), m_shiftViews[previous].get(),
                                               m_shiftViews[beforePrevious].get()};
    // The focus mask and tracked boxes passed here were built by UpdateTrackers on the previous
    // frame, so the model sees the previous frame's tracker windows.
    m_focusBackgroundModel.Update(depths, views, f, t, m_focusMask.Data(), m_trackedBoxes.data(),
                                  m_numTrackedBoxes);
    timer.Line(XN_LOG_INFO, [](std::ostream& out) { out << " - BG Model update"; });

    // The search for new hands runs only on frame ids divisible by 5; existing trackers are
    // updated on every frame.
    if (f % 5u == 0) {
        m_handDetector->FindHandCandidates(m_currentFrame, searchBox, &m_focusBackgroundModel.m_motionImage, 1, 0,
                                           nullptr, m_handCandidates, m_numHandCandidates);
        timer.Line(XN_LOG_INFO, [](std::ostream& out) { out << " - FindHandCandidates (no forearms)"; });
        if (m_forearmRequired != 0) {
            // Same frame and same box as the call above, so the detector reuses its cached
            // labelling and its background verdicts and only adds the forearm filter. Both results
            // are copies of one candidate set, so index i names the same component in each.
            m_handDetector->FindHandCandidates(m_currentFrame, searchBox, &m_focusBackgroundModel.m_motionImage, 1,
                                               1, nullptr, m_forearmCandidates, m_numForearmCandidates);
            timer.Line(XN_LOG_INFO, [](std::ostream& out) { out << " - FindHandCandidates (with forearms)"; });
        }
        // Heads are found before assignment so that IsCloseToTrackedHead checks against this
        // frame's head boxes.
        m_extremePointsReporter->FindNewCandidates(*m_currentFrame, DUZExtremePointsReporter::Heads, 0, nullptr,
                                                   &searchBox);
        int assigned = 0;
        // Starts at 1 because label 0 is the unlabelled background.
        for (int i = 1; i < m_numHandCandidates; ++i) {
            const Vector3D<float> c = m_handCandidates.m_centerOfMass[static_cast<size_t>(i)];
            if (IsZero(c)) {
                continue;
            }
            const int hasForearm =
                m_forearmRequired != 0 && !IsZero(m_forearmCandidates.m_centerOfMass[static_cast<size_t>(i)]) ? 1
                                                                                                                : 0;
            DUZTrackedObject* found = nullptr;
            // A candidate already covered by a tracker only refreshes that tracker's forearm flag.
            // Otherwise a tracker is started, unless the candidate lies inside a head box. Passing
            // -1 excludes no tracker.
            if (IsTracked(m_handCandidates.m_imageBounds[static_cast<size_t>(i)], c.z, -1, &found) != 0) {
                if (m_forearmRequired != 0) {
                    found->m_hasForearm = hasForearm;
                }
            } else if (IsCloseToTrackedHead(c) == 0) {
                // Copied because AssignTracker takes a non-const reference.
                Vector3D<float> position = c;
                assigned += AssignTracker(*m_currentFrame, position, hasForearm);
            }
        }
        timer.Line(XN_LOG_INFO, [](std::ostream& out) { out << " - Assign trackers"; });
        if (Logging(*m_logger, XN_LOG_INFO)) {
            NALoggerHelper(*m_logger, kMask, XN_LOG_INFO) << "Assigned " << assigned << " new trackers";
        }
    }

    m_extremePointsReporter->Update(*m_currentFrame);
    const int updated = UpdateTrackers(*m_currentFrame, 0);
    timer.Line(
        XN_LOG_INFO, [](std::ostream& out) { out << " - Update trackers"; },
        [updated](std::ostream& out) { out << " (num updated trackers = " << updated << ")"; });
    // The frame id stored in the slot is narrowed to int for gesture detection.
    DetectGestures(static_cast<int>(m_currentFrame->m_frameId));
    timer.Line(XN_LOG_INFO, [](std::ostream& out) { out << " - Detect gestures"; });
    total.Line(XN_LOG_WARNING, [](std::ostream& out) { out << " - Update total"; });
}

// Starts the first inactive tracked object, in index order, at the given position and hands it the
// whole depth ring. Returns 1 on success, or 0 when all kTrackedObjects are busy. The position may
// move during start-up, which the second log line shows.
int DUZGestureRecognizerManager::AssignTracker(NADepthMapContainer& frame, Vector3D<float>& position,
                                               int hasForearm) {
    for (int index = 0; index < kTrackedObjects; ++index) {
        DUZTrackedObject& object = *m_trackedObjects[static_cast<size_t>(index)];
        if (object.m_tracker.m_state != DUZHandTrackerBase::eInactive) {
            continue;
        }
        if (Logging(*m_logger, XN_LOG_INFO)) {
            NALoggerHelper(*m_logger, kMask, XN_LOG_INFO)
                << "Assigning tracker index " << index << " at pos " << position << "\n";
        }
        object.StartTracking(frame, m_depthRing.data(), kRingSize, position, index, hasForearm);
        object.m_trajectory.LogTrajectory(*m_logger, kMask);
        if (Logging(*m_logger, XN_LOG_INFO)) {
            NALoggerHelper(*m_logger, kMask, XN_LOG_INFO) << "Assigned tracker index " << index
                                                          << " at pos (after backwards tracking) "
                                                          << object.m_tracker.m_position << std::endl;
        }
        return 1;
    }
    if (Logging(*m_logger, XN_LOG_WARNING)) {
        NALoggerHelper(*m_logger, kMask, XN_LOG_WARNING) << "Failed to assign tracker at pos " << position << "\n";
    }
    return 0;
}

// Returns 1 for the first active object, in index order and other than excludedIndex, whose search
// window overlaps the box and whose depth is within kSameHandDepth of z. Edges that touch count as
// overlapping: window x 10..20 and box x 20..30 overlap. found may be null.
int DUZGestureRecognizerManager::IsTracked(const Box2D<int>& box, float z, int excludedIndex,
                                           DUZTrackedObject** found) {
    DUZTrackedObject* result = nullptr;
    for (int index = 0; index < kTrackedObjects && result == nullptr; ++index) {
        DUZTrackedObject& object = *m_trackedObjects[static_cast<size_t>(index)];
        if (index == excludedIndex || object.m_tracker.m_state == DUZHandTrackerBase::eInactive) {
            continue;
        }
        const Box2D<int>& window = object.m_tracker.m_searchBounds;
        const bool overlaps = window.min.x <= box.max.x && window.max.x >= box.min.x && window.min.y <= box.max.y &&
                              window.max.y >= box.min.y;
        if (overlaps && std::fabs(object.m_tracker.m_position.z - z) < kSameHandDepth) {
            result = &object;
        }
    }
    if (found != nullptr) {
        *found = result;
    }
    return result != nullptr ? 1 : 0;
}

// Only head-mode candidates of the extreme points reporter are checked, against this frame's
// candidate list.
int DUZGestureRecognizerManager::IsCloseToTrackedHead(const Vector3D<float>& position) {
    DUZExtremePointData* candidates = nullptr;
    short count = 0;
    m_extremePointsReporter->GetCandidates(&candidates, count);
    for (int i = 0; i < count; ++i) {
        if (candidates[i].m_mode == DUZExtremePointsReporter::Heads && candidates[i].m_box.Intersects(position)) {
            return 1;
        }
    }
    return 0;
}

// Clears the focus mask and the tracked-box list, then updates every non-inactive object and
// rebuilds both from their search windows. The result feeds the next frame's background model
// update. Returns how many objects were updated.
int DUZGestureRecognizerManager::UpdateTrackers(NADepthMapContainer& frame, int flag) {
    std::fill(m_focusMask.Data(), m_focusMask.Data() + m_focusMask.Size(), 0);
    m_numTrackedBoxes = 0;

    Box3D<float> headBoxes[DUZExtremePointsReporter::kMaxCandidates];
    int numHeadBoxes = 0;
    DUZExtremePointData* candidates = nullptr;
    short count = 0;
    m_extremePointsReporter->GetCandidates(&candidates, count);
    // At most kMaxCandidates head boxes are kept; later heads beyond that are ignored.
    for (int i = 0; i < count && numHeadBoxes < DUZExtremePointsReporter::kMaxCandidates; ++i) {
        if (candidates[i].m_mode == DUZExtremePointsReporter::Heads) {
            headBoxes[numHeadBoxes++] = candidates[i].m_box;
        }
    }

    int updated = 0;
    for (int i = 0; i < kTrackedObjects; ++i) {
        DUZTrackedObject& object = *m_trackedObjects[static_cast<size_t>(i)];
        if (object.m_tracker.m_state == DUZHandTrackerBase::eInactive) {
            continue;
        }
        ++updated;
        object.Update(frame, flag, headBoxes, numHeadBoxes);
        if (object.m_tracker.m_state == DUZHandTrackerBase::eTracking) {
            DUZTrackedObject* other = nullptr;
            if (IsTracked(object.m_tracker.m_searchBounds, object.m_tracker.m_position.z, i, &other) != 0) {
                // The later-started one goes; on a tie the other one.
                const bool resetThis = object.m_trajectory.m_startFrameId > other->m_trajectory.m_startFrameId;
                // Example: start frames 40 and 55 reset the one started at 55; two start frames of
                // 40 reset other.
                DUZTrackedObject& reset = resetThis ? object : *other;
                DUZTrackedObject& kept = resetThis ? *other : object;
                if (Logging(*m_logger, XN_LOG_WARNING)) {
                    NALoggerHelper(*m_logger, kMask, XN_LOG_WARNING)
                        << "Identified two trackers on same object. Resetting tracker at pos "
                        << reset.m_tracker.m_position << " Start frame " << reset.m_trajectory.m_startFrameId
                        << " Leaving tracker at pos " << kept.m_tracker.m_position << " Start frame "
                        << kept.m_trajectory.m_startFrameId << std::endl;
                }
                reset.Reset();
            }
            if (Logging(*m_logger, XN_LOG_INFO)) {
                NALoggerHelper(*m_logger, kMask, XN_LOG_INFO)
                    << "Tracker index " << i << " Updated to pos " << object.m_tracker.m_position;
            }
        }
        const Box2D<int> box = object.m_tracker.m_searchBounds;
        // One entry for each non-inactive object, in index order.
        m_trackedBoxes[static_cast<size_t>(m_numTrackedBoxes++)] = box;
        // The box is clamped to the mask. Example: x -5..10 on a mask 160 columns wide marks
        // columns 0..10. A box lying wholly outside the mask gives an empty range and marks
        // nothing.
        const int top = std::max(box.min.y, 0);
        const int bottom = std::min(box.max.y, m_focusMask.Rows() - 1);
        const int left = std::max(box.min.x, 0);
        const int right = std::min(box.max.x, m_focusMask.Columns() - 1);
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                m_focusMask(y, x) = 1;
            }
        }
    }
    return updated;
}
