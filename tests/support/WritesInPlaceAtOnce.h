#pragma once

// Two processes that write one settings file in place at the same moment,
// round after round, as another user (where the tests run as root) in a
// folder that user may not write: what the file held after each round.
// Shared by the whole-file replacement's tests (a few rounds, the writes
// split in small pieces) and the long run (300 rounds as they come).
// Header-only: the program links the whole-file replacement.

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "OtherUser.h"
#include "QuorLibrary/Utilities/FileReplacement.h"
#include "TempDir.h"

namespace vela_test {

// Settings texts of `keys` keys, each key's value its index and `mark`.
inline std::string SettingsText(int keys, const std::string& mark) {
    std::string text = "[Settings]\n";
    for (int i = 0; i < keys; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + mark + "\n";
    return text;
}

struct WritesAtOnceFigures {
    int rounds = 0;
    // Rounds after which the file held neither writer's text whole.
    int neither = 0;
    // Of those, rounds that left the file unfinished (its first byte zero).
    int unfinished = 0;
    // Writers that were not told that the file holds their bytes.
    int notTold = 0;
    std::string skipped;
    std::string failed;

    std::string Describe() const {
        return std::to_string(neither) + " of " + std::to_string(rounds) + " rounds left neither text whole (" +
               std::to_string(unfinished) + " unfinished); " + std::to_string(notTold) +
               " writers not told that the file holds their bytes";
    }
};

// `rounds` rounds of two writers in place at once (a text of 8,000 keys and
// one of 300, over one of 100); `inWriter` runs in each writer's process
// before it writes.
inline WritesAtOnceFigures TwoWritesInPlaceAtOnce(int rounds, const std::function<void()>& inWriter) {
    WritesAtOnceFigures figures;
    TempDir dir;
    const std::string file = dir.File("settings.ini");
    const std::string earlier = SettingsText(100, "e"), longer = SettingsText(8000, "l"),
                      shorter = SettingsText(300, "s");
    WriteWholeFile(file, earlier);
    if (chmod(file.c_str(), 0666) != 0) {
        figures.failed = "the file can't be made writable for all";
        return figures;
    }
    const ReadOnlyFolder readOnly(dir.Path());
    if (!readOnly.WhyNoOtherUser().empty()) {
        figures.skipped = readOnly.WhyNoOtherUser();
        return figures;
    }
    // Counted in memory the processes share.
    void* mapped = mmap(nullptr, sizeof(WritesAtOnceFigures), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                        -1, 0);
    if (mapped == MAP_FAILED) {
        figures.failed = "no shared memory";
        return figures;
    }
    int* counts = static_cast<int*>(mapped);
    counts[0] = counts[1] = counts[2] = counts[3] = 0;
    const int status = RunAsOtherUser([&] {
        for (int round = 0; round < rounds; ++round) {
            WriteWholeFile(file, earlier);
            int go[2];
            if (pipe(go) != 0) return 2;
            pid_t writers[2];
            for (int w = 0; w < 2; ++w) {
                writers[w] = fork();
                if (writers[w] == 0) {
                    close(go[1]);
                    inWriter();
                    // Both start when the pipe is closed.
                    char byte;
                    while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
                    }
                    const FileReplacementResult result = ReplaceFile(file, w == 0 ? longer : shorter);
                    _exit(result.replaced && result.holds == FileReplacementResult::Holds::kNew ? 0 : 1);
                }
            }
            close(go[0]);
            close(go[1]);
            for (const pid_t writer : writers) {
                int exit = 0;
                if (writer < 0 || waitpid(writer, &exit, 0) != writer || !WIFEXITED(exit) || WEXITSTATUS(exit) != 0)
                    ++counts[3];
            }
            const std::string holds = ReadWholeFile(file);
            ++counts[0];
            if (holds != longer && holds != shorter) ++counts[1];
            if (!holds.empty() && holds[0] == '\0') ++counts[2];
        }
        return 0;
    });
    figures.rounds = counts[0];
    figures.neither = counts[1];
    figures.unfinished = counts[2];
    figures.notTold = counts[3];
    munmap(mapped, sizeof(WritesAtOnceFigures));
    if (status != 0) figures.failed = "the writers' process ended with status " + std::to_string(status);
    return figures;
}

}  // namespace vela_test
