/*
 * Looks up values in INI texts, which a process-wide cache keeps in memory. INIFileCache maps each
 * path, spelled as given, to its loaded text. ReadStringFromINI loads a path on its first miss,
 * scans the text with FindEntry under the same lock and trims the result once the lock is
 * released. The scanner reads one line at a time; it bounds each name by INI_CACHE_MAX_LEN and
 * stops at the first NUL.
 */
#include "QuorLibrary/Utilities/INIFileCache.h"

#include <cstdint>
#include <cstring>
#include <iostream>

#include "OSLayer/XnOS.h"

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Moves p past the rest of the line and the run of line ends after it.
const char* SkipLine(const char* p) {
    while (*p != '\0' && !IsLineEnd(*p)) {
        ++p;
    }
    // Blank lines are also consumed, so the next pass starts on a non-empty line or at the end.
    while (IsLineEnd(*p)) {
        ++p;
    }
    return p;
}

// Collects the bytes before terminator into name (INI_CACHE_MAX_LEN at most).
// Returns the position of the terminator, or null when the line ends first or
// the name is too long.
const char* Collect(const char* p, char terminator, char* name) {
    size_t length = 0;
    while (*p != terminator) {
        // A header without "]" or a line without "=" yields null and is then treated as an
        // ordinary line.
        if (*p == '\0' || IsLineEnd(*p) || length == INI_CACHE_MAX_LEN) {
            return nullptr;
        }
        name[length++] = *p++;
    }
    name[length] = '\0';
    return p;
}

}  // namespace

XnStatus FindEntry(const char* text, const char* section, const char* key, char* value) {
    if (text == nullptr || section == nullptr || key == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    if (value == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    char name[INI_CACHE_MAX_LEN + 1];
    bool inSection = false;
    const char* p = text;
    while (true) {
        // Leading blanks are skipped, but the key is compared up to "=" exactly: "key = 1" gives
        // the name "key ", not "key", and the value " 1".
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        if (*p == '\0') {
            return XN_STATUS_OS_INI_READ_FAILED;
        }
        if (*p == '#' || *p == ';') {
            // A comment line.
        } else if (*p == '[') {
            const char* end = Collect(p + 1, ']', name);
            if (end != nullptr) {
                // A second header ends the search. For "[a] x=1 [b] [a] y=2", y is not found in a.
                if (inSection) {
                    // Only the first block of the section is searched.
                    return XN_STATUS_OS_INI_READ_FAILED;
                }
                inSection = std::strcmp(name, section) == 0;
            }
        } else if (inSection) {
            const char* equals = Collect(p, '=', name);
            if (equals != nullptr && std::strcmp(name, key) == 0) {
                const char* source = equals + 1;
                size_t length = 0;
                // The value runs to the end of the line, cut at INI_CACHE_MAX_LEN bytes, so value
                // never needs more than INI_CACHE_MAX_LEN + 1 bytes.
                while (length < INI_CACHE_MAX_LEN && source[length] != '\0' && !IsLineEnd(source[length])) {
                    ++length;
                }
                std::memcpy(value, source, length);
                value[length] = '\0';
                return XN_STATUS_OK;
            }
        }
        p = SkipLine(p);
        if (*p == '\0') {
            return XN_STATUS_OS_INI_READ_FAILED;
        }
    }
}

INIFileCache& INIFileCache::GetInstance() {
    static INIFileCache instance;
    return instance;
}

INIFileCache::INIFileCache() : m_verbose(false) {}

INIFileCache::~INIFileCache() {
    ClearCache();
}

bool INIFileCache::LoadFileIntoCache(const std::string& file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return LoadFileLocked(file);
}

bool INIFileCache::LoadFileLocked(const std::string& file) {
    char* text = nullptr;
    XnUInt64 size = 0;
    if (xnOSLoadTextFile(file.c_str(), XN_INI_MAX_FILE_SIZE, &text, &size) != XN_STATUS_OK) {
        return false;
    }
    // An empty file is refused, so it is tried again at every read.
    if (size == 0) {
        xnOSFree(text);
        return false;
    }
    if (m_verbose) {
        std::cout << "INIFileCache: Loading " << file << std::endl;
    }
    // Loading again replaces the stored text and frees the old one, so the map holds one text per
    // path.
    auto found = m_files.find(file);
    if (found != m_files.end()) {
        xnOSFree(found->second);
        found->second = text;
    } else {
        m_files.emplace(file, text);
    }
    return true;
}

bool INIFileCache::ReadStringFromINI(const std::string& file, const std::string& section, const std::string& key,
                                     std::string& value) {
    char buffer[INI_CACHE_MAX_LEN + 1];
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The observer runs before the load, so lookups on files that are missing are reported
        // too.
        if (m_lookupObserver) {
            m_lookupObserver(file, section, key);
        }
        auto found = m_files.find(file);
        if (found == m_files.end()) {
            if (!LoadFileLocked(file)) {
                return false;
            }
            found = m_files.find(file);
        }
        // The value is copied into a local buffer while the lock is held; trimming happens after
        // the lock is released.
        if (FindEntry(found->second, section.c_str(), key.c_str(), buffer) != XN_STATUS_OK) {
            return false;
        }
    }
    value = buffer;
    // Carriage returns are not among the trimmed characters, but a value never contains one
    // because the scan stops at line ends.
    const std::string::size_type last = value.find_last_not_of(" \t\n");
    if (last != std::string::npos) {
        value.erase(last + 1);
    }
    return true;
}

void INIFileCache::ClearCache() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_files) {
        xnOSFree(entry.second);
    }
    m_files.clear();
}

bool ReadStringFromINIInternal(const std::string& file, const std::string& section, const std::string& key,
                               std::string& value) {
    return INIFileCache::GetInstance().ReadStringFromINI(file, section, key, value);
}
