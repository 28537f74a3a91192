#include <gtest/gtest.h>

#include <climits>

#include "InlineProbe.h"

namespace {

// The test program emits the inline functions itself, as the tests do with
// the math headers, so the library's calls below run this program's copy.
TEST(InlineChecksTest, TheLibrarysCallsOfInlineCodeTheTestsEmitToo) {
    EXPECT_EQ(ProbeTruncate(2.5f), 2);
    EXPECT_EQ(ProbeDouble(21), 42);
    EXPECT_EQ(LibraryTruncate(-2.5f), -2);
    EXPECT_EQ(LibraryDouble(-21), -42);
}

#ifdef VELA_UNDEFINED_CHECKS
TEST(InlineChecksDeathTest, AreCheckedForUndefinedBehaviour) {
    EXPECT_DEATH(LibraryTruncate(1e20f), "outside the range of representable values");
    EXPECT_DEATH(LibraryDouble(INT_MAX), "signed integer overflow");
}
#endif

}  // namespace
