/*
 * Checks that ToString names each body part value, including Unknown and Invalid, and returns
 * INVALID_ENUM for values past them or below zero.
 */
#include <gtest/gtest.h>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"

namespace {

TEST(BodyPartTest, NamesAndSidePairs) {
    const struct {
        int value;
        const char* name;
    } cases[] = {{0, "Torso"},   {1, "Head"},     {2, "LUArm"},         {3, "RUArm"},       {4, "LLArm"},
                 {5, "RLArm"},   {6, "LULeg"},    {7, "RULeg"},         {8, "LLLeg"},       {9, "RLLeg"},
                 {10, "Unknown"}, {11, "Invalid"}, {12, "INVALID_ENUM"}, {-1, "INVALID_ENUM"}, {1000, "INVALID_ENUM"}};
    for (const auto& c : cases) {
        // Streaming the integer labels any failure with the value that produced it.
        EXPECT_EQ(c.name, ToString(static_cast<BodyPart>(c.value))) << c.value;
    }
}

}  // namespace
