/*
 * Lets tests run code as another uid in a forked child, make a folder read-only for a scope, and
 * find why that uid could not reach a path.
 */
#include "OtherUser.h"

#include <grp.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vela_test {

namespace {

const uid_t kOtherUser = 65534;

}  // namespace

std::string WhyNoOtherUser(const std::string& path) {
    // Empty, meaning no obstacle, when not root, since the body then keeps this user.
    if (geteuid() != 0) return std::string();
    // Absolute, so that the walk up ends at the root: each step cuts the
    // last '/' and what follows it.
    std::string folder = path;
    if (folder.empty() || folder[0] != '/') {
        char current[PATH_MAX];
        if (getcwd(current, sizeof current) == nullptr) {
            return "the tests run as root and the current folder, which " + path + " is in, is unknown";
        }
        folder = std::string(current) + "/" + path;
    }
    // For /a/b/c this checks /a/b/c, /a/b and /a; the root itself is never checked.
    for (; folder.size() > 1; folder.erase(folder.find_last_of('/'))) {
        struct stat info;
        if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return "the tests run as root and " + folder + " lets no other user pass";
    }
    return std::string();
}

ReadOnlyFolder::ReadOnlyFolder(const std::string& folder) : m_folder(folder) {
    m_whyNoOtherUser = chmod(folder.c_str(), 0555) == 0 ? vela_test::WhyNoOtherUser(folder)
                                                         : "the folder " + folder + " can't be made read-only";
}

ReadOnlyFolder::~ReadOnlyFolder() { chmod(m_folder.c_str(), 0755); }

int RunAsOtherUser(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Groups and gid go before the uid, which can't change them once dropped; 126 reports a
        // failed drop.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0))
            _exit(126);
        _exit(body());
    }
    int status = 0;
    // -1 also when the child was killed by a signal.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace vela_test
