// Whether the depth map confirms each joint, whether it left the view, and
// whether it is trusted.

#include <gtest/gtest.h>

#include "LBSVoteRig.h"

namespace lbs_visibility_test {

class LBSVisibility : public lbs_test::OneEntryRigTest {
protected:
    static constexpr int kW = lbs_test::VoteRig::kW, kH = lbs_test::VoteRig::kH;
    void SetUp() override {
        OneEntryRigTest::SetUp();
        rig->NeutralPush();
        lbs().first_row = lbs().last_row = -1;
        std::fill(lbs().row_first_x.begin(), lbs().row_first_x.end(), static_cast<int16_t>(-1));
        std::fill(lbs().row_last_x.begin(), lbs().row_last_x.end(), static_cast<int16_t>(-1));
    }
    // User pixels (label 1) at that depth over columns x0 .. x1 of a row,
    // with the row tables the push keeps.
    void UserRow(int y, int x0, int x1, uint16_t depth) {
        for (int x = x0; x <= x1; ++x) {
            rig->labelImage[y * kW + x] = 1;
            rig->depthImage[y * kW + x] = depth;
        }
        lbs().row_first_x[y] = static_cast<int16_t>(x0);
        lbs().row_last_x[y] = static_cast<int16_t>(x1);
        if (lbs().first_row < 0 || y < lbs().first_row) lbs().first_row = static_cast<int16_t>(y);
        lbs().last_row = std::max<int16_t>(lbs().last_row, static_cast<int16_t>(y));
    }
    // Places slot 1 at world mm (x, y, z).
    void Joint(float x, float y, float z) {
        lbs().raw_position[0][1] = x;
        lbs().raw_position[1][1] = y;
        lbs().raw_position[2][1] = z;
    }
    void AtPixel(int px, int py, int z) {
        const LrnPoint w = rig->Scaled(px, py, z);
        Joint(w.x / 16.0f, w.y / 16.0f, static_cast<float>(z));
    }
};

// Visible: a user pixel within 50 mm around the joint lies less than
// 100 mm from it in depth. Trusted: visible with a frame score above 384.
TEST_F(LBSVisibility, VisibleAndTrusted) {
    const struct {
        const char* name;
        uint16_t userDepth;
        int score;
        bool visible, trusted;
    } cases[] = {{"99 mm behind", 2599, 512, true, true},    {"100 mm behind", 2600, 512, false, false},
                 {"99 mm in front", 2401, 512, true, true},  {"score 385", 2500, 385, true, true},
                 {"score 384", 2500, 384, true, false},      {"no depth", 0, 512, false, false}};
    for (const auto& c : cases) {
        SetUp();
        for (int y = 40; y <= 80; ++y) UserRow(y, 60, 100, c.userDepth);
        AtPixel(80, 60, 2500);
        lbs().frame_score[1] = c.score;
        lbs().trusted[1] = true;
        lbs().update_joint_visibility_and_trust();
        EXPECT_EQ(lbs().visible[1], c.visible) << c.name;
        EXPECT_EQ(lbs().trusted[1], c.trusted) << c.name;
        EXPECT_TRUE(lbs().trusted_before[1]) << c.name;
        EXPECT_FALSE(lbs().out_of_view[1]) << c.name;
    }
}

// Only pixels of this user within 50 mm (2 pixels at 2.5 m here) count;
// rows without user pixels are passed over, not read at column -1 (which
// is the previous row's last pixel).
TEST_F(LBSVisibility, OnlyTheUsersPixelsNearTheJointCount) {
    const struct {
        const char* name;
        int jointX;
        bool otherUser;
        bool visible;
    } cases[] = {{"user pixels 2 columns away", 58, false, true},
                 {"user pixels 4 columns away", 56, false, false},
                 {"another user's pixels", 80, true, false}};
    for (const auto& c : cases) {
        SetUp();
        for (int y = 40; y <= 80; ++y) UserRow(y, 60, 100, 2500);
        if (c.otherUser) lbs().current_user = 2;
        AtPixel(c.jointX, 60, 2500);
        lbs().update_joint_visibility_and_trust();
        EXPECT_EQ(lbs().visible[1], c.visible) << c.name;
    }
    SetUp();
    UserRow(57, 0, kW - 1, 2500);
    UserRow(63, 100, 120, 2500);
    AtPixel(0, 60, 2500);
    int x, y, z;
    lbs().get_joint_projective(1, x, y, z);
    const int r = static_cast<int>((int64_t{50} << 15) / rig->engine->converter->SizeQ15(z));
    ASSERT_EQ(y, 60);
    ASSERT_GE(x, 0);
    ASSERT_LT(x - r, 0) << "the joint's window must start left of the image";
    lbs().update_joint_visibility_and_trust();
    EXPECT_FALSE(lbs().visible[1]);
}

// In view up to 200 mm beyond the image's edges; out of view beyond, or
// at a depth outside the sensor's range.
TEST_F(LBSVisibility, OutOfView) {
    const LBSWorldPointConverter& c = *rig->engine->converter;
    const int32_t s = c.SizeQ15(2500);
    const float rightEdge = static_cast<float>((kW - c.m_nHalfWidth) * static_cast<int64_t>(s) / 32768);
    const float topEdge = static_cast<float>(c.m_nHalfHeight * static_cast<int64_t>(s) / 32768);
    const struct {
        const char* name;
        float x, y, z;
        bool out;
    } cases[] = {{"150 mm beyond the right edge", rightEdge + 150, 0, 2500, false},
                 {"250 mm beyond the right edge", rightEdge + 250, 0, 2500, true},
                 {"150 mm beyond the left edge", -rightEdge - 150, 0, 2500, false},
                 {"250 mm above the top", 0, topEdge + 250, 2500, true},
                 {"in the middle", 0, 0, 2500, false},
                 {"depth 0", 0, 0, 0, true},
                 {"depth at the range", 0, 0, 10001, true},
                 {"depth just inside the range", 0, 0, 10000, false}};
    for (const auto& k : cases) {
        Joint(k.x, k.y, k.z);
        lbs().update_joint_visibility_and_trust();
        EXPECT_EQ(lbs().out_of_view[1], k.out) << k.name;
        EXPECT_FALSE(lbs().visible[1]) << k.name;
    }
}

}  // namespace lbs_visibility_test
