#include "QuorLibrary/Utilities/SimpleINI.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <locale>
#include <sstream>
#include <type_traits>

#include "OSLayer/XnLog.h"
#include "OSLayer/XnOS.h"
#include "QuorLibrary/Utilities/FatalError.h"
#include "QuorLibrary/Utilities/FileReplacement.h"
#include "QuorLibrary/Utilities/StringUtils.h"

namespace {

const char* const kBlanks = " \t\r\n";

// Values as the verbose echo prints them.
template <typename T>
const T& EchoForm(const T& value) {
    return value;
}
double EchoForm(float value) {
    return value;
}
int EchoForm(bool value) {
    return value ? 1 : 0;
}
int32_t EchoForm(Resolution value) {
    return static_cast<int32_t>(value);
}
int32_t EchoForm(ICPType value) {
    return static_cast<int32_t>(value);
}

std::string Trim(const std::string& text) {
    const std::string::size_type first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return std::string();
    }
    const std::string::size_type last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool IsHeader(const std::string& trimmed) {
    return trimmed.size() > 1 && trimmed.front() == '[' && trimmed.back() == ']';
}

// The longest leading decimal integer, 0 when there is none, saturated to
// 32 bits.
long long LeadingInteger(const std::string& text) {
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) {
        value = INT32_MAX;
    } else if (value < INT32_MIN) {
        value = INT32_MIN;
    }
    return value;
}

// strtod in the "C" locale, whatever locale the application chose.
double LeadingDouble(const std::string& text) {
    static const locale_t s_cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (s_cLocale == static_cast<locale_t>(0)) {
        return std::strtod(text.c_str(), nullptr);
    }
    return strtod_l(text.c_str(), nullptr, s_cLocale);
}

void Echo(const std::string& key, const char* label, const std::string& value) {
    std::cout << "Read '" << key << label << value << std::endl;
}

// Matches the first word of the stream against names[0..count), upper-cased;
// a word that matches none fails the stream.
template <typename Enum, typename NameOf>
void ReadEnumByName(std::istream& in, Enum& target, int32_t count, NameOf nameOf) {
    std::string word;
    if (!(in >> word)) {
        return;
    }
    const std::string upper = Uppercase(word);
    for (int32_t value = 0; value < count; ++value) {
        if (upper == Uppercase(nameOf(value))) {
            target = static_cast<Enum>(value);
            return;
        }
    }
    // Bad, not only failed: the text was there and is no name.
    in.setstate(std::ios::badbit);
}

// One number of a setting is one whole word in the classic locale: text
// after the digits ("10abc", "1e30" read as an int), a value beyond the
// type's range and a minus sign before an unsigned count would otherwise
// pass as some other number. Reals parse no NaN or infinity.
template <typename T>
bool ParseNumber(const std::string& word, T& value) {
    std::istringstream in(word);
    in.imbue(std::locale::classic());
    T parsed = value;
    in >> parsed;
    if (in.fail() || !in.eof()) {
        return false;
    }
    if (std::is_unsigned<T>::value && word[0] == '-' && parsed != 0) {
        return false;
    }
    value = parsed;
    return true;
}
// 0 is false and any other integer true: read as a wide integer, since the
// stream refuses a bool other than 0 and 1.
bool ParseNumber(const std::string& word, bool& value) {
    long long number = 0;
    if (!ParseNumber(word, number)) {
        return false;
    }
    value = number != 0;
    return true;
}

// Reads the words of the stream into the components in order. Components
// the text does not reach keep their values (a vector of two numbers keeps
// its z); a word that is no number, or a word more than there are
// components, fails the whole setting.
template <typename T, size_t N>
bool ParseComponents(std::istream& stream, T* const (&components)[N]) {
    T parsed[N];
    for (size_t i = 0; i < N; ++i) {
        parsed[i] = *components[i];
    }
    size_t count = 0;
    for (std::string word; stream >> word;) {
        if (count == N || !ParseNumber(word, parsed[count])) {
            return false;
        }
        ++count;
    }
    for (size_t i = 0; i < count; ++i) {
        *components[i] = parsed[i];
    }
    return true;
}

template <typename T>
bool ParseSetting(std::istream& stream, T& value) {
    T* const components[1] = {&value};
    return ParseComponents(stream, components);
}
template <typename T>
bool ParseSetting(std::istream& stream, Vector3D<T>& v) {
    T* const components[3] = {&v.x, &v.y, &v.z};
    return ParseComponents(stream, components);
}
template <typename T>
bool ParseSetting(std::istream& stream, Box3D<T>& b) {
    T* const components[6] = {&b.min.x, &b.max.x, &b.min.y, &b.max.y, &b.min.z, &b.max.z};
    return ParseComponents(stream, components);
}
// A name: only the first word counts; one that names no value fails.
bool ParseSetting(std::istream& stream, Resolution& value) {
    stream >> value;
    return !stream.fail();
}
bool ParseSetting(std::istream& stream, ICPType& value) {
    stream >> value;
    return !stream.fail();
}

void WarnUnusableSetting(const std::string& file, const std::string& section, const std::string& key,
                         const std::string& text) {
    xnLogWarning(XN_LOG_MASK_ALL, "%s: [%s] %s=%s is not a usable value; the default stays", file.c_str(),
                 section.c_str(), key.c_str(), text.c_str());
}

// What reading one typed setting found.
enum class SettingRead { Missing, Unusable, Read };

// Reads the entry into target by the type's rule; an unusable value is
// reported and leaves target alone. text receives the entry's value.
template <typename T>
SettingRead ReadSetting(const std::string& file, const std::string& section, const std::string& key, T& target,
                        std::string& text) {
    ReadStringFromINIInternal(file, section, key, text);
    if (text.empty()) {
        return SettingRead::Missing;
    }
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    // Parsed into a copy: a setting that does not parse keeps its default.
    // A value of blanks alone reads nothing and is no error: the default
    // stays.
    T parsed = target;
    const bool blanksOnly = text.find_first_not_of(kBlanks) == std::string::npos;
    if (!blanksOnly && !ParseSetting(stream, parsed)) {
        WarnUnusableSetting(file, section, key, text);
        return SettingRead::Unusable;
    }
    target = parsed;
    return SettingRead::Read;
}

void WarnRefused(const std::string& file, const std::string& section, const std::string& key,
                 const std::string& value, const std::string& reason, const std::string& kept) {
    xnLogWarning(XN_LOG_MASK_ALL, "%s: [%s] %s=%s %s; %s stays", file.c_str(), section.c_str(), key.c_str(),
                 value.c_str(), reason.c_str(), kept.c_str());
}

template <typename T>
void EchoSetting(const std::string& key, const T& value) {
    std::cout << "Read '" << key << "'(obj) = " << EchoForm(value) << std::endl;
}

template <typename T>
std::string SettingText(const T& value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << EchoForm(value);
    return out.str();
}

// The whole text of a settings file, read as the other INI readers read
// it (xnOSLoadTextFile): false, with the reason logged, for a file that
// can't be opened or read whole, is no regular file, holds a zero byte or
// is too large; false with `missing` and nothing logged for one that is not
// there.
bool LoadSettingsText(const std::string& file, std::string& text, bool& missing) {
    XnChar* loaded = nullptr;
    XnUInt64 size = 0;
    const XnStatus status = xnOSLoadTextFile(file.c_str(), XN_INI_MAX_FILE_SIZE, &loaded, &size);
    missing = status == XN_STATUS_OS_FILE_NOT_FOUND;
    if (status != XN_STATUS_OK) {
        return false;
    }
    text.assign(loaded, static_cast<size_t>(size));
    xnOSFree(loaded);
    return true;
}

}  // namespace

template <typename T>
bool ReadFromINI(const std::string& file, const std::string& section, const std::string& key, T& target,
                 bool verbose) {
    std::string text;
    if (ReadSetting(file, section, key, target, text) != SettingRead::Read) {
        return false;
    }
    if (verbose) {
        EchoSetting(key, target);
    }
    return true;
}

template <typename T>
bool ReadFromINIInRange(const std::string& file, const std::string& section, const std::string& key, T& target,
                        T lowest, T highest, bool verbose) {
    std::string text;
    T value = target;
    if (ReadSetting(file, section, key, value, text) != SettingRead::Read) {
        return false;
    }
    if (!(value >= lowest && value <= highest)) {
        WarnRefused(file, section, key, text, "is not within " + SettingText(lowest) + " to " + SettingText(highest),
                    SettingText(target));
        return false;
    }
    target = value;
    if (verbose) {
        EchoSetting(key, target);
    }
    return true;
}

template <>
bool ReadFromINI<std::string>(const std::string& file, const std::string& section, const std::string& key,
                              std::string& target, bool verbose) {
    if (!ReadStringFromINIInternal(file, section, key, target) || target.empty()) {
        return false;
    }
    if (verbose) {
        std::cout << "Read '" << key << "'(obj) = " << target << std::endl;
    }
    return true;
}

template bool ReadFromINI<int>(const std::string&, const std::string&, const std::string&, int&, bool);
template bool ReadFromINI<unsigned int>(const std::string&, const std::string&, const std::string&, unsigned int&,
                                        bool);
template bool ReadFromINI<short>(const std::string&, const std::string&, const std::string&, short&, bool);
template bool ReadFromINI<float>(const std::string&, const std::string&, const std::string&, float&, bool);
template bool ReadFromINI<double>(const std::string&, const std::string&, const std::string&, double&, bool);
template bool ReadFromINI<bool>(const std::string&, const std::string&, const std::string&, bool&, bool);
template bool ReadFromINI<Vector3D<int>>(const std::string&, const std::string&, const std::string&,
                                         Vector3D<int>&, bool);
template bool ReadFromINI<Vector3D<float>>(const std::string&, const std::string&, const std::string&,
                                           Vector3D<float>&, bool);
template bool ReadFromINI<Vector3D<double>>(const std::string&, const std::string&, const std::string&,
                                            Vector3D<double>&, bool);
template bool ReadFromINI<Box3D<float>>(const std::string&, const std::string&, const std::string&,
                                        Box3D<float>&, bool);
template bool ReadFromINI<Resolution>(const std::string&, const std::string&, const std::string&, Resolution&,
                                      bool);
template bool ReadFromINI<ICPType>(const std::string&, const std::string&, const std::string&, ICPType&, bool);
template <typename T>
void WarnRefusedSetting(const std::string& file, const std::string& section, const std::string& key, const T& value,
                        const std::string& reason, const T& kept) {
    WarnRefused(file, section, key, SettingText(value), reason, SettingText(kept));
}

template void WarnRefusedSetting<int>(const std::string&, const std::string&, const std::string&, const int&,
                                      const std::string&, const int&);
template void WarnRefusedSetting<float>(const std::string&, const std::string&, const std::string&, const float&,
                                        const std::string&, const float&);
template void WarnRefusedSetting<Vector3D<int>>(const std::string&, const std::string&, const std::string&,
                                                const Vector3D<int>&, const std::string&, const Vector3D<int>&);
template bool ReadFromINIInRange<int>(const std::string&, const std::string&, const std::string&, int&, int, int,
                                      bool);
template bool ReadFromINIInRange<unsigned int>(const std::string&, const std::string&, const std::string&,
                                               unsigned int&, unsigned int, unsigned int, bool);
template bool ReadFromINIInRange<short>(const std::string&, const std::string&, const std::string&, short&, short,
                                        short, bool);
template bool ReadFromINIInRange<float>(const std::string&, const std::string&, const std::string&, float&, float,
                                        float, bool);
template bool ReadFromINIInRange<double>(const std::string&, const std::string&, const std::string&, double&,
                                         double, double, bool);

std::istream& operator>>(std::istream& in, Resolution& resolution) {
    ReadEnumByName(in, resolution, static_cast<int32_t>(INVALID),
                   [](int32_t value) { return ToString(static_cast<Resolution>(value)); });
    return in;
}

std::istream& operator>>(std::istream& in, ICPType& type) {
    ReadEnumByName(in, type, static_cast<int32_t>(ICPType::INVALID),
                   [](int32_t value) { return std::string(strICPType[value]); });
    return in;
}

std::string StrippedScope(const std::string& name) {
    std::string result = name;
    const std::string::size_type scope = result.rfind("::");
    if (scope != std::string::npos) {
        result.erase(0, scope + 2);
    }
    const std::string::size_type dot = result.rfind('.');
    if (dot != std::string::npos) {
        result.erase(0, dot + 1);
    }
    if (result.size() >= 2 && (result[0] == 'm' || result[0] == 's') && result[1] == '_') {
        result.erase(0, 2);
    }
    return result;
}

std::string UppercaseFirstLetter(const std::string& name) {
    std::string result = name;
    if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') {
        result[0] = static_cast<char>(result[0] - 'a' + 'A');
    }
    return result;
}

bool ReadStringFromINI(const std::string& file, const std::string& section, const std::string& key,
                       std::string& value, bool verbose) {
    if (!ReadStringFromINIInternal(file, section, key, value)) {
        return false;
    }
    if (verbose) {
        Echo(key, "'(str) = ", value);
    }
    return true;
}

bool ReadIntFromINI(const std::string& file, const std::string& section, const std::string& key, int& value,
                    bool verbose) {
    std::string text;
    if (!ReadStringFromINIInternal(file, section, key, text) || text.empty()) {
        return false;
    }
    value = static_cast<int>(LeadingInteger(text));
    if (verbose) {
        Echo(key, "'(int) = ", std::to_string(value));
    }
    return true;
}

bool ReadDoubleFromINI(const std::string& file, const std::string& section, const std::string& key,
                       double& value, bool verbose) {
    std::string text;
    if (!ReadStringFromINIInternal(file, section, key, text) || text.empty()) {
        return false;
    }
    value = LeadingDouble(text);
    if (verbose) {
        std::ostringstream echo;
        echo.imbue(std::locale::classic());
        echo << value;
        Echo(key, "'(double) = ", echo.str());
    }
    return true;
}

bool ReadBoolFromINI(const std::string& file, const std::string& section, const std::string& key, bool& value,
                     bool verbose) {
    std::string text;
    if (!ReadStringFromINIInternal(file, section, key, text) || text.empty()) {
        return false;
    }
    const std::string upper = Uppercase(text);
    bool result = false;
    if (upper == "FALSE") {
        result = false;
    } else if (upper == "TRUE") {
        result = true;
    } else {
        const long long number = LeadingInteger(text);
        if (number != 0 && number != 1) {
            std::cerr << "INI parameter '" << key << "' expected boolean type, got '" << text << "'" << std::endl;
            return false;
        }
        result = number == 1;
    }
    value = result;
    if (verbose) {
        Echo(key, "'(bool) = ", result ? "1" : "0");
    }
    return true;
}

bool ReadFromINIRepeatedKeys(const std::string& file, const std::string& section, const std::string& key,
                             std::vector<std::string>& values) {
    values.clear();
    std::string text;
    bool missing = false;
    if (!LoadSettingsText(file, text, missing)) {
        return missing;
    }
    std::istringstream in(text);
    const std::string header = "[" + section + "]";
    bool inSection = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string trimmed = Trim(line);
        if (IsHeader(trimmed)) {
            inSection = trimmed == header;
            continue;
        }
        if (inSection && trimmed.size() > key.size() && trimmed.compare(0, key.size(), key) == 0) {
            const std::string::size_type equals = trimmed.find('=');
            if (equals != std::string::npos) {
                values.push_back(Trim(trimmed.substr(equals + 1)));
            }
        }
    }
    return true;
}

bool RemoveSectionFromINI(const std::string& file, const std::string& section) {
    // Rewriting a file that was not read whole would cut or empty it.
    std::string read;
    bool missing = false;
    if (!LoadSettingsText(file, read, missing)) {
        if (missing) {
            xnLogError(XN_LOG_MASK_ALL, "%s cannot be opened: %s", file.c_str(), std::strerror(ENOENT));
        }
        return false;
    }
    std::istringstream in(read);
    const std::string header = "[" + section + "]";
    std::vector<std::string> kept;
    bool removing = false;
    bool met = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string trimmed = Trim(line);
        if (IsHeader(trimmed)) {
            removing = trimmed == header;
            met = met || removing;
        }
        if (!removing) {
            kept.push_back(line);
        }
    }
    if (!met) {
        return false;
    }
    // Written beside the file and renamed over it: a write that fails
    // leaves the settings as they were (where the folder takes a temporary).
    std::string text;
    for (const std::string& keptLine : kept) {
        text += keptLine;
        text += '\n';
    }
    const FileReplacementResult rewritten = ReplaceFile(file, text);
    if (!rewritten.replaced) {
        xnLogError(XN_LOG_MASK_ALL, "%s %s: %s", file.c_str(), rewritten.error.c_str(),
                   DescribeFile(rewritten.holds));
        return false;
    }
    return true;
}

// The files and lines named below (22, 33) are part of the messages' text
// (see FatalError.h).
void WriteStringToINI(const std::string& /*file*/, const std::string& /*section*/, const std::string& /*key*/,
                      const std::string& /*value*/) {
    NotImplemented("WriteStringToINI", "QuorLibrary/Utilities/SimpleINI", 22);
}

void WriteIntToINI(const std::string& /*file*/, const std::string& /*section*/, const std::string& /*key*/,
                   int /*value*/) {
    NotImplemented("WriteIntToINI", "QuorLibrary/Utilities/SimpleINI", 33);
}
