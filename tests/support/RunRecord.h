#pragma once

// What a test program's run had done when it ended, for cmake/vela-test-batch,
// which runs each batch of cases: GoogleTest makes the file that
// TEST_PREMATURE_EXIT_FILE names as it starts and removes it at its own end,
// so a file left behind means the process ended before then, even with status
// 0 (an exit() in the code under test). The record adds to that file the
// cases the run is to run ("to run: <name>") and each case as it starts
// ("started: <name>"), so that the batch's failure names the case that ended
// the process and those that never ran. A child that a case forks and that
// returns into the case instead of ending is ended at the case's end, and
// the case fails: it would run the later cases a second time, and remove
// the file at its own end.

#include <gtest/gtest.h>

namespace vela_test {

// Appended to GoogleTest's listeners by the test programs' main.
testing::TestEventListener* NewRunRecord();

}  // namespace vela_test
