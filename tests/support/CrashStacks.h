#pragma once

// A test program that dies of a crash signal shows the stacks of all its
// threads first (TestMain.cpp), and so does a death test's child, unless its
// statement asked for that signal before:
//
//   EXPECT_EXIT({ vela_test::DiesOf(SIGABRT); std::abort(); },
//               ::testing::KilledBySignal(SIGABRT), "");
//
// A child that dies of any other signal shows its stacks in the death
// test's failure.
namespace vela_test {

void DiesOf(int signal);

}  // namespace vela_test
