#pragma once

#include <string>

namespace vela_test {

// A fresh directory under $TMPDIR (the build tree's test-tmp when run by
// ctest), removed with everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path of a name inside the directory.
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Changes the working directory for the object's lifetime.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::string m_previous;
};

// A working copy of a data directory: the learned estimator's ".lbd" files,
// tens of megabytes and only read, are linked instead of copied, and its
// index files, a cache the engine rebuilds beside the database, are left out;
// the shipped database gets the index the build made for it, when there is
// one.
void CopyDataDir(const std::string& from, const std::string& to);
// The shipped learned data (data/Vela2's ".lbd" files) linked into dir, with
// the index the build made for it when there is one.
void LinkShippedLearnedData(const std::string& dir);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& content);

}  // namespace vela_test
