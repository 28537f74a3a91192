/*
 * Holds one gesture candidate's trajectory with per-gesture-type recognizer state, per-slot and
 * historical hand sizes, and an optional fitted model of the same points. The constructor and
 * Reset both clear the per-type state and draw a fresh id from the shared atomic counter. Hand
 * sizes go both into the slot of their frame and into a ring of the newest 90, and
 * EstimateHandSize reads that ring back from its newest entry.
 */
#include "HandAnalysis/DUZFocusGestureTrajectory.h"

#include <algorithm>

std::atomic<int> DUZFocusGestureTrajectory::m_siNextId(0);

DUZFocusGestureTrajectory::DUZFocusGestureTrajectory(bool useFittedTrajectory)
    : m_useFittedTrajectory(useFittedTrajectory ? 1 : 0),
      m_justLost(0),
      m_handSizes(new Vector2D<float>[kHandSizesCapacity]),
      m_numHandSizes(0),
      m_handSizesCapacity(kHandSizesCapacity),
      m_handSizesIndex(0),
      m_trajectoryId(m_siNextId++) {
    // The history ring starts at zero, so unwritten entries are never garbage; only m_numHandSizes
    // of them are ever read.
    std::fill(m_handSizes.get(), m_handSizes.get() + kHandSizesCapacity, Vector2D<float>(0, 0));
    ClearGestureState();
}

DUZFocusGestureTrajectory::~DUZFocusGestureTrajectory() = default;

void DUZFocusGestureTrajectory::ClearGestureState() {
    std::fill(m_gestureStatus, m_gestureStatus + kGestureTypes, static_cast<int>(GESTURE_STATUS_NONE));
    std::fill(m_gestureTime, m_gestureTime + kGestureTypes, SensorTime(0));
    std::fill(m_gestureValue, m_gestureValue + kGestureTypes, 0);
    std::fill(m_gestureFlag, m_gestureFlag + kGestureTypes, 0);
    std::fill(m_handSizeAtSlot, m_handSizeAtSlot + kLength, Vector2D<float>(0, 0));
}

void DUZFocusGestureTrajectory::Reset() {
    NATrajectory::Reset();
    ClearGestureState();
    m_fittedTrajectory.Reset();
    m_justLost = 0;
    // A post-increment of the atomic, so trajectories reset on different threads still get
    // distinct ids.
    m_trajectoryId = m_siNextId++;
}

void DUZFocusGestureTrajectory::UpdateNewPosition(const Vector3D<float>& position, unsigned int frameId,
                                                  SensorTime time) {
    NATrajectory::UpdateNewPosition(position, frameId, time);
    if (m_useFittedTrajectory != 0) {
        m_fittedTrajectory.AddPointUpdate(time, position);
    }
}

void DUZFocusGestureTrajectory::SetHandXYSize(unsigned int frameId, const Vector2D<float>& size) {
    m_handSizeAtSlot[Slot(frameId)] = size;
    // The index advances before the write, so m_handSizesIndex always points at the newest entry,
    // which is where EstimateHandSize starts reading.
    if (++m_handSizesIndex == m_handSizesCapacity) {
        m_handSizesIndex = 0;
    }
    if (m_numHandSizes != m_handSizesCapacity) {
        ++m_numHandSizes;
    }
    m_handSizes[m_handSizesIndex] = size;
}

Vector2D<float> DUZFocusGestureTrajectory::EstimateHandSize() const {
    const int n = m_numHandSizes;
    if (n <= 0) {
        return Vector2D<float>(0, 0);
    }
    float larger[kHandSizesCapacity];
    for (int k = 0; k < n; ++k) {
        // Walks backwards from the newest entry, wrapping past 0 to the end of the ring.
        int index = m_handSizesIndex - k;
        if (index < 0) {
            index += m_handSizesCapacity;
        }
        larger[k] = std::max(m_handSizes[index].x, m_handSizes[index].y);
    }
    std::sort(larger, larger + n);
    // The index is floor(0.7 n) and is always below n: with 10 sizes it is 7, the eighth smallest,
    // and v = 100 gives (80, 100); with 1 size it is 0.
    const float v = larger[static_cast<int>(static_cast<float>(n) * kHandSizeQuantile)];
    return Vector2D<float>(kHandWidthToHeight * v, v);
}
