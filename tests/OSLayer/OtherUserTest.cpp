// The tests' check that a child of another user can reach a folder
// (OtherUser.h), which only root makes: a relative path is taken from the
// current folder, whatever its form ("." or "..", with or without a slash),
// and the walk up to the root ends.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "BoundedWait.h"
#include "OtherUser.h"
#include "TempDir.h"

namespace {

TEST(OtherUser, APathIsWalkedUpFromTheCurrentFolderToTheRoot) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the folders are walked only as root, whom no mode keeps out; these tests run as user "
                     << geteuid();
    }
    vela_test::TempDir temp;
    // Relative where TMPDIR is.
    const std::string dir = std::filesystem::absolute(temp.Path()).string();
    ASSERT_EQ(0, chmod(dir.c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir + "/open").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir + "/shut").c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir + "/shut/inner").c_str(), 0755));
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Whatever the folders above the temporary one say (nothing, where
    // they let others pass).
    const std::string above = vela_test::WhyNoOtherUser(dir);
    const auto shut = [&](const std::string& folder) {
        return "the tests run as root and " + dir + "/" + folder + " lets no other user pass";
    };
    const struct {
        std::string path;
        std::string why;
    } cases[] = {
        {"open", above},
        {".", above},
        {"./open", above},
        {"open/../open", above},
        {"shut", shut("shut")},
        {"shut/inner", shut("shut")},
        // Reaching "open" through "shut" needs "shut" passed.
        {"shut/../open", shut("shut")},
        {"shut/inner/..", shut("shut/inner/..")},
        {dir + "/shut/inner", shut("shut")},
    };
    const vela_test::ScopedCwd cwd(dir);
    for (const auto& c : cases) {
        std::string why;
        // A walk that never ends fails here instead of holding the tests.
        EXPECT_TRUE(vela_test::ReturnsWithin(std::chrono::seconds(5), fifo,
                                             [&] { why = vela_test::WhyNoOtherUser(c.path); },
                                             std::chrono::seconds(10)))
            << c.path;
        EXPECT_EQ(c.why, why) << c.path;
    }
}

}  // namespace
