/*
 * Provides the temporary directory, working-directory guard, whole-file helpers and data-directory
 * copies that tests share. TempDir makes a unique directory with mkdtemp and removes the whole
 * tree when destroyed. ScopedCwd records the current directory before entering another and returns
 * there when destroyed. LinkShippedLearnedData and CopyDataDir link the large .lbd files instead
 * of copying them, and LinkPrebuiltIndex links the prebuilt index beside a database that is the
 * shipped one.
 */
#include "TempDir.h"

#include "ShippedData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vela_test {

std::string ShippedDataDir() { return VELA_SHIPPED_DATA_DIR; }

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR falls back to /tmp, as an unset one does.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vela-XXXXXX";
    // On success mkdtemp rewrites the six X's in the buffer, so pattern then holds the new
    // directory's path.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(m_path, ignored);
}

// The previous directory is recorded first. If entering dir throws, no object exists and no
// destructor runs.
ScopedCwd::ScopedCwd(const std::string& dir) : m_previous(std::filesystem::current_path().string()) {
    std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

namespace {

// Building the shipped database's index takes about 20 s (far longer under
// the sanitizers); the build makes it once, and a copy of the shipped
// database gets that index beside it.
void LinkPrebuiltIndex(const std::filesystem::path& database, const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path shipped = fs::path(VELA_SHIPPED_DATA_DIR) / "LBSDatabase.lbd";
    const fs::path index(VELA_SHIPPED_LEARNED_INDEX);
    // equivalent compares the files themselves, so a symlink to the shipped database matches. With
    // error_code, a missing file gives false instead of throwing.
    if (fs::exists(index, error) && fs::equivalent(database, shipped, error)) {
        // For example, dir/LBSDatabase.lbd gets dir/LBSDatabase.idx. The parameter files do not
        // match the shipped database and get no index.
        fs::create_symlink(index, fs::path(target).replace_extension(".idx"));
    }
}

}  // namespace

void LinkShippedLearnedData(const std::string& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    for (const char* name : {"LBSParams1.lbd", "LBSParams2.lbd", "LBSDatabase.lbd"}) {
        const fs::path from = fs::path(VELA_SHIPPED_DATA_DIR) / name;
        const fs::path to = fs::path(dir) / name;
        // create_symlink throws when the link's name already exists.
        fs::create_symlink(from, to);
        LinkPrebuiltIndex(from, to);
    }
}

void CopyDataDir(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
        const fs::path target = fs::path(to) / fs::relative(entry.path(), from);
        const std::string extension = entry.path().extension().string();
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else if (extension == ".lbd") {
            // An absolute target keeps the link valid wherever the copy sits.
            fs::create_symlink(fs::absolute(entry.path()), target);
            LinkPrebuiltIndex(entry.path(), target);
        } else if (extension != ".idx") {
            fs::copy_file(entry.path(), target);
        }
    }
}

void WriteWholeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace vela_test
