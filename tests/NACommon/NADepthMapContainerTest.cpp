#include "NACommon/NADepthMapContainer.h"

#include <gtest/gtest.h>

#include "VirtualSlot.h"

namespace {

// The level query holds the first slot of the virtual table.
TEST(NADepthMapContainer, TheLevelQueryHoldsTheFirstSlot) {
    EXPECT_EQ(0, vela_test::VirtualSlot(&NADepthMapContainer::GetResolution));
}

}  // namespace
