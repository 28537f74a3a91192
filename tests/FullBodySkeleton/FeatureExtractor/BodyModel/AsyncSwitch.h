#pragma once

// Sets the process-wide staged-calibration switch for a test's scope.

#include "FullBodySkeleton/FeatureExtractor/Globals.h"

namespace body_model_test {

class AsyncSwitch {
public:
    explicit AsyncSwitch(bool on) : m_previous(g_asyncCalibrationEnabled) { g_asyncCalibrationEnabled = on; }
    ~AsyncSwitch() { g_asyncCalibrationEnabled = m_previous; }
    AsyncSwitch(const AsyncSwitch&) = delete;
    AsyncSwitch& operator=(const AsyncSwitch&) = delete;

private:
    bool m_previous;
};

}  // namespace body_model_test
