#pragma once

// The hand detector and the extreme-points reporter that the gesture manager
// and the hand-tracker manager of one hand tracker share: both ask the
// detector about the same frames (its frame cache serves the second) and
// both read and update the same known heads. Each hand tracker has its own
// pair, so that two trackers in one process neither see each other's frames
// in the cache nor follow each other's heads; a manager built without one
// makes its own.

#include "HandAnalysis/DUZHandDetector.h"
#include "HandAnalysis/DUZHeadReporter.h"

class DUZSharedDetectors {
public:
    // The detector's run-based labelling path is on.
    DUZSharedDetectors() : m_handDetector(1), m_extremePointsReporter(m_handDetector) {}
    DUZSharedDetectors(const DUZSharedDetectors&) = delete;
    DUZSharedDetectors& operator=(const DUZSharedDetectors&) = delete;

    DUZHandDetector m_handDetector;
    DUZExtremePointsReporter m_extremePointsReporter;  // asks m_handDetector
};
