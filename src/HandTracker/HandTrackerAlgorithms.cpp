/*
 * Makes the library's gesture recognition and hand tracking for one tracker and hands both the
 * same DUZSharedDetectors. SharedDetectors creates that pair on the first request, and this object
 * keeps holding it afterwards.
 */
#include "HandTracker/HandTrackerAlgorithms.h"

#include "HandTracker/LibraryGestureRecognition.h"
#include "HandTracker/LibraryHandTracking.h"

std::shared_ptr<DUZSharedDetectors> HandTrackerAlgorithms::SharedDetectors() {
    if (m_sharedDetectors == nullptr) {
        m_sharedDetectors = std::make_shared<DUZSharedDetectors>();
    }
    return m_sharedDetectors;
}

std::unique_ptr<GestureRecognition> HandTrackerAlgorithms::CreateGestureRecognition() {
    return std::make_unique<LibraryGestureRecognition>(SharedDetectors());
}

std::unique_ptr<HandTracking> HandTrackerAlgorithms::CreateHandTracking() {
    return std::make_unique<LibraryHandTracking>(SharedDetectors());
}
