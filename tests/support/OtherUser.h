#pragma once

// Tests of what a process without root may do (write a file in a folder it
// may not write, read what it may not read): a child process that drops to
// user and group 65534 when this one runs as root. Its folders must let
// others pass.

#include <functional>
#include <string>

namespace vela_test {

// Why no child of another user can work on `path` (a relative one from the
// current folder): empty when one can (this process is no root, or `path`
// and every folder above it let others pass).
std::string WhyNoOtherUser(const std::string& path);

// A folder that no user may write (mode 0555, root aside) while the object
// lives, and that may be written and removed again (0755) after it.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // WhyNoOtherUser of the folder: a test that needs a process that may
    // not write it skips, saying this, when it is not empty.
    const std::string& WhyNoOtherUser() const { return m_whyNoOtherUser; }

private:
    std::string m_folder;
    std::string m_whyNoOtherUser;
};

// The exit status of a child process that, as user and group 65534 when
// this process is root, returns `body`'s result; 126 when the child could
// not drop root, -1 when it could not be made or did not exit.
int RunAsOtherUser(const std::function<int()>& body);

}  // namespace vela_test
