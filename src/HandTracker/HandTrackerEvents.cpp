// The hand tracker's hand and gesture records: the managers' events, the
// hand, gesture and smoothing controls, and the smoothing of hand positions.

#include <algorithm>
#include <cmath>
#include <memory>

#include "HandTracker/HandTracker.h"
#include "OSLayer/XnLog.h"

namespace {

// Public gesture types by internal one, and back.
struct GestureTypePair {
    GestureType internal;
    VelaGestureType external;
};
// The one table behind TranslateGestureType, activateGesture and stopGestureDetection; a type
// missing here can be neither reported nor switched.
const GestureTypePair kGestureTypes[] = {
    {GESTURE_CLICK, VELA_GESTURE_CLICK},
    {GESTURE_WAVE, VELA_GESTURE_WAVE},
    {GESTURE_RAISE_HAND, VELA_GESTURE_HAND_RAISE},
};

// Smoothed positions stay put while the mean of the raw ones lies within
// this many millimetres per unit of factor.
const float kSmoothingDistance = 100.0f;

}  // namespace

// Takes no lock of its own; the frame processing or control call that raised the event holds the
// tracker lock. Gesture events are queued only when completed, and a hand event becomes one record
// or marks existing ones.
void HandTracker::ProcessEvent(const NAEvent& event) {
    if (event.kind == NAEvent::GESTURE) {
        if (event.gesture.gestureStatus != GESTURE_STATUS_COMPLETED) {
            return;
        }
        // An internal gesture type missing from kGestureTypes is stored as -1 cast to
        // VelaGestureType.
        const Vector3D<float>& position = event.gesture.currentPosition;
        // Owned here until the list holds it: adding may fail to allocate.
        std::unique_ptr<VelaGestureData> owned(new VelaGestureData{
            static_cast<VelaGestureType>(TranslateGestureType(static_cast<GestureType>(event.gesture.gestureType))),
            {position.x, position.y, position.z},
            VELA_GESTURE_STATE_COMPLETED});
        m_gestures.AddLast(owned.get());
        owned.release();
        return;
    }
    if (event.kind != NAEvent::HAND) {
        return;
    }
    // Narrowed to short, as startHandTracking does with the ids it hands out.
    const short id = static_cast<short>(event.hand.handId);
    VelaHandData record = {id, {event.hand.position.x, event.hand.position.y, event.hand.position.z}, 0};
    switch (event.hand.type) {
        case NAHandEvent::ADDED:
            record.state = VELA_HAND_STATE_NEW | VELA_HAND_STATE_TRACKED;
            break;
        case NAHandEvent::DELETED:
            record.state = VELA_HAND_STATE_LOST;
            break;
        case NAHandEvent::MOVED:
            record.state = VELA_HAND_STATE_TRACKED;
            // Only moved positions pass through smoothing, so a new hand's record carries its raw
            // position and its smoothing state begins at its first move.
            if (m_smoothingEnabled) {
                denoisePoint(id, record.position);
            }
            break;
        case NAHandEvent::TOUCHING_FOV: {
            // Marks the hand's pending records; a hand without one is
            // reported tracked and touching.
            bool pending = false;
            // Every pending record of the id is marked, not only the latest.
            for (VelaHandData* hand : m_hands) {
                if (hand->id == id) {
                    hand->state |= VELA_HAND_STATE_TOUCHING_FOV;
                    pending = true;
                }
            }
            if (pending) {
                return;
            }
            record.state = VELA_HAND_STATE_TRACKED | VELA_HAND_STATE_TOUCHING_FOV;
            break;
        }
        default:
            return;
    }
    // Owned here until the list holds it: adding may fail to allocate.
    std::unique_ptr<VelaHandData> owned(new VelaHandData(record));
    m_hands.AddLast(owned.get());
    owned.release();
}

int HandTracker::startHandTracking(const VelaPoint3f& position, short* id) {
    xnl::AutoCSLocker trackerLock(m_trackerLock);
    if (id == nullptr) {
        xnLogError(XN_LOG_MASK_ALL, "HandTracker: no place for the hand id was given");
        return VELA_STATUS_ERROR;
    }
    // The hand tracking refuses with 0; a nonzero id is narrowed to short for the caller.
    const unsigned int newId = m_handTrackerManager->StartTracking(
        m_depthGenerator, m_depthMetaData, Vector3D<float>(position.x, position.y, position.z), Vector2D<float>(0, 0));
    if (newId == 0) {
        xnLogError(XN_LOG_MASK_ALL, "HandTracker: Couldn't start tracking a hand at (%g, %g, %g)",
                   static_cast<double>(position.x), static_cast<double>(position.y), static_cast<double>(position.z));
        return VELA_STATUS_ERROR;
    }
    *id = static_cast<short>(newId);
    return VELA_STATUS_OK;
}

int HandTracker::stopHandTracking(short id) {
    xnl::AutoCSLocker trackerLock(m_trackerLock);
    // The hand tracking's result is passed through unchanged.
    return m_handTrackerManager->StopTracking(static_cast<unsigned int>(id));
}

void HandTracker::stopHandTracking() {
    xnl::AutoCSLocker trackerLock(m_trackerLock);
    m_handTrackerManager->StopTrackingAllHands();
}

// Comparisons with NaN are false, so a NaN factor also fails the range test.
int HandTracker::setSmoothingFactor(float factor) {
    xnl::AutoCSLocker trackerLock(m_trackerLock);
    // Outside [0, 1] the smoothed position overshoots or swings away from
    // the hand.
    if (!(factor >= 0.0f && factor <= 1.0f)) {
        xnLogError(XN_LOG_MASK_ALL, "HandTracker: the smoothing factor %f is not a number from 0 to 1", factor);
        return VELA_STATUS_ERROR;
    }
    // A nonzero factor keeps any smoothing state already held, so hands go on from their current
    // smoothed points.
    if (factor != 0) {
        m_smoothingFactor = factor;
        m_smoothingEnabled = true;
    } else {
        // m_smoothingFactor keeps its value, so getSmoothingFactor still reports the previous
        // factor.
        m_smoothingEnabled = false;
        clearSmoothingData();
    }
    return VELA_STATUS_OK;
}

int HandTracker::getSmoothingFactor(float& factor) {
    xnl::AutoCSLocker trackerLock(m_trackerLock);
    factor = m_smoothingFactor;
    return VELA_STATUS_OK;
}

void HandTracker::clearSmoothingData() {
    // The hash holds raw pointers, so each entry's data is deleted before the entry is removed.
    while (!m_smoothingData.IsEmpty()) {
        auto entry = m_smoothingData.Begin();
        delete entry->Value();
        m_smoothingData.Remove(entry);
    }
}

// Averages the hand's last three raw positions, or fewer at first. The smoothed point then moves
// toward that mean only as far as it must to stay kSmoothingDistance × factor behind it. With
// factor 0.5 the allowance is 50: a mean 80 away moves the point 30 along the difference, and a
// mean 40 away leaves it in place.
void HandTracker::denoisePoint(short id, VelaPoint3f& position) {
    auto entry = m_smoothingData.Find(id);
    SmoothingData* data = nullptr;
    // The first position seeds the smoothed point, so a hand's first call gives d = 0 and returns
    // that position unchanged.
    if (entry == m_smoothingData.End()) {
        data = new SmoothingData();
        data->smoothed = position;
        m_smoothingData.Set(id, data);
    } else {
        data = entry->Value();
    }
    data->ring[data->ringIndex] = position;
    data->count += 1;
    data->ringIndex = (data->ringIndex + 1) % 3;
    // Until three positions arrive, only ring slots 0 to count-1 are filled, and those are exactly
    // the slots averaged.
    const int n = std::min(data->count, 3);
    VelaPoint3f mean = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        mean.x += data->ring[i].x;
        mean.y += data->ring[i].y;
        mean.z += data->ring[i].z;
    }
    mean.x /= static_cast<float>(n);
    mean.y /= static_cast<float>(n);
    mean.z /= static_cast<float>(n);
    const VelaPoint3f d = {mean.x - data->smoothed.x, mean.y - data->smoothed.y, mean.z - data->smoothed.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    float t = 0;
    if (length > 0) {
        t = std::max(length - kSmoothingDistance * m_smoothingFactor, 0.0f);
    }
    // Follows the mean, trailing it by the smoothing distance.
    if (t != 0) {
        data->smoothed.x += d.x * t / length;
        data->smoothed.y += d.y * t / length;
        data->smoothed.z += d.z * t / length;
    }
    position = data->smoothed;
}

int HandTracker::TranslateGestureType(GestureType type) {
    for (const GestureTypePair& pair : kGestureTypes) {
        if (pair.internal == type) {
            return pair.external;
        }
    }
    return -1;
}

// Takes the tracker lock itself, so startGestureDetection and stopGestureDetection need not take
// it.
bool HandTracker::activateGesture(VelaGestureType type, int active) {
    xnl::AutoCSLocker trackerLock(m_trackerLock);
    for (const GestureTypePair& pair : kGestureTypes) {
        if (pair.external == type) {
            m_gestureManager->ActivateGesture(pair.internal, active, nullptr);
            return true;
        }
    }
    xnLogError(XN_LOG_MASK_ALL, "Can't find gesture type %d", static_cast<int>(type));
    return false;
}

int HandTracker::startGestureDetection(VelaGestureType type) {
    return activateGesture(type, 1) ? VELA_STATUS_OK : VELA_STATUS_ERROR;
}

void HandTracker::stopGestureDetection(VelaGestureType type) { activateGesture(type, 0); }

// Switches off every type in the table, including hand raise.
void HandTracker::stopGestureDetection() {
    xnl::AutoCSLocker trackerLock(m_trackerLock);
    for (const GestureTypePair& pair : kGestureTypes) {
        m_gestureManager->ActivateGesture(pair.internal, 0, nullptr);
    }
}
