#pragma once

// For tests of shipped INI files: the entries of chosen sections, and the
// file with one entry's value changed, so that a test can check every
// shipped key is one a reader takes (a misspelt key is skipped without a
// word).

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace vela_test {

// An entry "key=value": where its value starts and ends in the text.
struct IniEntry {
    std::string key;
    size_t valueStart;
    size_t valueEnd;
};

// The entries of the named sections, in file order; comments skipped.
inline std::vector<IniEntry> IniSectionEntries(const std::string& text, const std::vector<std::string>& sections) {
    std::vector<IniEntry> entries;
    bool inSection = false;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        if (!line.empty() && line[0] == '[') {
            inSection = std::find(sections.begin(), sections.end(), line.substr(1, line.size() - 2)) != sections.end() &&
                        line.back() == ']';
        } else if (inSection && !line.empty() && line[0] != ';' && equals != std::string::npos) {
            entries.push_back({line.substr(0, equals), start + equals + 1, end});
        }
        start = end + 1;
    }
    return entries;
}

// The text with the entry's first number changed (1 becomes 0, any other
// grows by 1; the rest of the value stays); false when the value does not
// start with a number.
inline bool WithFirstNumberChanged(const std::string& text, const IniEntry& entry, std::string& changedText) {
    std::istringstream values(text.substr(entry.valueStart, entry.valueEnd - entry.valueStart));
    double first = 0.0;
    if (!(values >> first)) {
        return false;
    }
    std::string rest;
    std::getline(values, rest);
    std::ostringstream changed;
    changed << (first == 1.0 ? 0.0 : first + 1.0) << rest;
    changedText = text;
    changedText.replace(entry.valueStart, entry.valueEnd - entry.valueStart, changed.str());
    return true;
}

}  // namespace vela_test
