#pragma once

// One run of the generator: the parameter files for QVGA and QQVGA, the
// training scenes rendered by worker processes (each with its own engine and
// depth hub and a fixed share of the scenes), the database written, its index
// built by the engine, and a manifest of the seed, the settings, the counts
// and each file's checksum.

#include <string>
#include <vector>

#include "LearnedData/LearnedDatabase.h"
#include "LearnedData/LearnedDataSettings.h"

namespace vela_learned {

struct RunReport {
    DatabaseCounts counts;
    int64_t droppedFrames = 0;
    int64_t descriptorValues = 0;
    int64_t wrappedValues = 0;
    double renderSeconds = 0.0;
    double indexSeconds = 0.0;
    std::vector<std::string> clips;  // file names of the motion-capture clips drawn from
};

bool Generate(const Settings& settings, RunReport& report, std::string& error);

// FNV-1a, 64 bits, of a file's bytes, as 16 hex digits; empty when unreadable.
std::string FileChecksum(const std::string& path);
// The manifest's text (without the file lines' order depending on anything but the names).
std::string ManifestText(const Settings& settings, const RunReport& report);

}  // namespace vela_learned
