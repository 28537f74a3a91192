#pragma once

// Paths into the source and build trees for tests, benchmarks and tools.
// The trees' roots are compiled into one small object only: every other
// object is then the same whichever folder the tree was cloned to, so that
// a compiler cache filled by one clone serves the next (CI clones afresh).
// Targets get their path macros from vela_path_definitions(), which turns
// each into a call below, e.g. VELA_DATA_DIR -> vela_build::SourcePath("data").

namespace vela_build {

// The absolute path of `relative` below the source tree's root; the
// returned string lives as long as the process.
const char* SourcePath(const char* relative);
// The same below the build tree's root.
const char* BinaryPath(const char* relative);

}  // namespace vela_build
