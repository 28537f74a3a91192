// A suite run's line as the comparison of builds reads it
// (vela-compare-suites): read, then compared with itself and with a build
// not read, whose table must name both.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Evaluate/SuiteComparison.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<vela::evaluate::BuildRun> builds(3);
    std::string error;
    builds[0].label = "a";
    builds[0].read = vela::evaluate::ReadSuiteRun(text, builds[0], error);
    builds[0].note = error;
    builds[1] = builds[0];
    builds[1].label = "b";
    builds[2].label = "c";
    builds[2].note = "not read";
    const std::string table = vela::evaluate::ComparisonTable("x.scene", "320x240", builds);
    if (table.find("**c**: not read") == std::string::npos) std::abort();
    if (!builds[0].read && table.find("**a**: not read") == std::string::npos) std::abort();
    return 0;
}
