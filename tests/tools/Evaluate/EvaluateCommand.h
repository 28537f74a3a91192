#pragma once

// vela-evaluate run as a child process in a temporary folder that holds a
// copy of the shipped data directory and a "Vela.ini" naming it (the
// library's console log on, so that it is seen not to reach the JSON lines).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "TempDir.h"

namespace vela_test {

class EvaluateCommand : public ::testing::Test {
protected:
    void SetUp() override {
        vela_test::CopyDataDir(std::string(VELA_DATA_DIR) + "/Vela2", m_dir.File("Vela2"));
        WriteWholeFile(m_dir.File("Vela.ini"),
                       "[General]\nDataDir=./Vela2\n[Log]\nVerbosity=0\nLogToConsole=1\nLogToFile=0\n");
    }

    // The command's exit status; its standard output and error in m_out and
    // m_err.
    int Run(const std::string& arguments) { return RunProgram(VELA_EVALUATE_EXE, arguments); }
    // The same for another of the evaluation commands.
    int RunProgram(const std::string& program, const std::string& arguments) {
        const std::string command = "cd '" + m_dir.Path() + "' && " + program + " " + arguments + " >'" +
                                    m_dir.File("out") + "' 2>'" + m_dir.File("err") + "'";
        const int status = std::system(command.c_str());
        m_out = ReadWholeFile(m_dir.File("out"));
        m_err = ReadWholeFile(m_dir.File("err"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<JsonValue> Lines() const { return ParseJsonLines(m_out); }

#ifdef VELA_LEARNED_FIXTURE
    // The learned estimator's files of the data copy replaced by the small
    // test fixture's, its index made on the first start: a tracker loads
    // and searches it through the same code in a fraction of the time.
    void UseLearnedFixture() {
        namespace fs = std::filesystem;
        const fs::path dir = m_dir.File("Vela2");
        fs::remove(dir / "LBSDatabase.idx");
        for (const char* name : {"LBSParams1.lbd", "LBSParams2.lbd", "LBSDatabase.lbd"}) {
            fs::remove(dir / name);
            fs::copy_file(fs::path(VELA_LEARNED_FIXTURE) / name, dir / name);
        }
    }
#endif

    TempDir m_dir;
    std::string m_out, m_err;
};

}  // namespace vela_test
