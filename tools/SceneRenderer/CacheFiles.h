#pragma once

// What the frame cache and the recording cache share on disk besides their
// files, which each writes through the library's FileReplacement (written
// aside and renamed into place): folders of versions of which only the most
// recently used are kept.

#include <string>

namespace vela::scene {

// Marks `own` as used now (the time of its file `marker`); false when the
// marker can't be written.
bool MarkVersionUsed(const std::string& own, const char* marker);
// Removes the folders of `root` marked by `marker` but `own` and the most
// recently used others, `kept` in all with `own`; unmarked folders stay, and
// a folder another process removes meanwhile is no error.
void RemoveOldVersions(const std::string& root, const std::string& own, const char* marker, int kept);

}  // namespace vela::scene
