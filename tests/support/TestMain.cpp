#include <gtest/gtest.h>

#include "ProcessStateCheck.h"
#include "RunRecord.h"

// Death tests run while other threads (loggers, test threads) may exist, so
// the child re-executes the test binary instead of forking a copy of them.
int main(int argc, char** argv) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    listeners.Append(vela_test::NewRunRecord());
    listeners.Append(vela_test::NewProcessStateCheck());
    return RUN_ALL_TESTS();
}
