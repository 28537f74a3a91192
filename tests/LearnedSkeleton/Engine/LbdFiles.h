#pragma once

// Engines loaded from files written into a temporary directory.

#include <memory>
#include <string>
#include <vector>

#include "LbdWriter/LbdFixtures.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "TempDir.h"

namespace lbs_test {

using vela_lbd::Field;

class LbdFiles {
public:
    // Writes the fields as a file of that name; returns its path.
    std::string Write(const std::string& name, const std::vector<Field>& fields) const {
        return WriteBytes(name, vela_lbd::Bytes(fields));
    }
    std::string WriteBytes(const std::string& name, const std::string& bytes) const {
        const std::string path = m_dir.File(name);
        vela_test::WriteWholeFile(path, bytes);
        return path;
    }
    // The parameter path that gives this name at QVGA.
    std::string ParameterBase(const std::vector<Field>& fields, Resolution resolution = QVGA) const {
        const std::string base = m_dir.File("params");
        const std::string path = LBSEngine::ParameterFilePath(base, resolution);
        vela_test::WriteWholeFile(path, vela_lbd::Bytes(fields));
        return base;
    }
    const vela_test::TempDir& Dir() const { return m_dir; }

private:
    vela_test::TempDir m_dir;
};

inline std::unique_ptr<LBSEngine> LoadedEngine(const std::vector<Field>& fields, std::string* error = nullptr) {
    LbdFiles files;
    auto engine = LBSEngine::Create(nullptr, QVGA);
    const bool ok = engine->LoadLBSDatabase(files.Write("a.lbd", fields).c_str());
    if (error != nullptr) *error = engine->LastError();
    return ok ? std::move(engine) : nullptr;
}

}  // namespace lbs_test
