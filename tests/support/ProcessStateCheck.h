#pragma once

// Cases of many suites share one process (cmake/VelaTestBatches.cmake), so a
// case that changes what the whole process sees changes it for every case
// after it. This listener fails a case, or a suite (in its SetUpTestSuite or
// TearDownTestSuite), that leaves such state changed, and puts it back: the
// environment, signal dispositions and the blocked set, resource limits, the
// file mode mask, the working directory, the C and the C++ global locale,
// pending interval timers (an alarm among them), the floating-point
// rounding, traps and flush-to-zero modes, the standard streams, and the
// logging core's default severity where the program links it.

#include <gtest/gtest.h>

namespace vela_test {

// Appended to GoogleTest's listeners by the test programs' main.
testing::TestEventListener* NewProcessStateCheck();

}  // namespace vela_test
