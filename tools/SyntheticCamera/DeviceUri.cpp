/*
 * Parses synthetic-device URIs into a DeviceConfig and percent-encodes values for building them.
 * ParseDeviceUri checks the scheme and reads the device kind before '?'. It then splits the query
 * on '&', decodes each value and dispatches on the key to small parsers, which write straight into
 * the config and report through the shared error string. The first problem ends parsing with
 * false. EncodeUriValue produces values that Decode turns back into the same bytes.
 */
#include "SyntheticCamera/DeviceUri.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vela::synthetic {

namespace {

// Returns the digit's value, or -1 for anything that is not a hexadecimal digit in either case.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each %XY becomes the byte 0xXY, so "a%26b" decodes to "a&b"; every other character is copied
// unchanged.
bool Decode(const std::string& text, std::string& out, std::string& error) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after the '%', so a '%' in either of the last two
        // positions fails as a bad escape.
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            error = "bad percent escape in '" + text + "'";
            return false;
        }
        // An escape may produce any byte, NUL included.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

bool ParseOnOff(const std::string& key, const std::string& value, bool& out, std::string& error) {
    if (value == "on") {
        out = true;
    } else if (value == "off") {
        out = false;
    } else {
        error = key + " must be on or off, not '" + value + "'";
        return false;
    }
    return true;
}

// Only the four exact strings match, so "640X480" or " 640x480" fail.
bool ParseResolution(const std::string& value, int& width, int& height, std::string& error) {
    static const int kSizes[][2] = {{160, 120}, {320, 240}, {640, 480}, {1280, 1024}};
    for (const auto& size : kSizes) {
        if (value == std::to_string(size[0]) + "x" + std::to_string(size[1])) {
            width = size[0];
            height = size[1];
            return true;
        }
    }
    error = "resolution must be 160x120, 320x240, 640x480 or 1280x1024, not '" + value + "'";
    return false;
}

bool ParseSeed(const std::string& value, uint64_t& seed, std::string& error) {
    // strtoull would accept leading spaces, a sign and a wrapped negative number, so the first
    // character must already be a digit.
    if (value.empty() || value[0] < '0' || value[0] > '9') {
        error = "seed must be a non-negative integer, not '" + value + "'";
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(value.c_str(), &end, 10);
    // Values above the unsigned long long range (ERANGE) and any trailing text are both rejected.
    if (errno != 0 || *end != '\0') {
        error = "seed must be a non-negative integer, not '" + value + "'";
        return false;
    }
    seed = parsed;
    return true;
}

bool ParseStopAfter(const std::string& value, int& frames, std::string& error) {
    errno = 0;
    char* end = nullptr;
    // The empty case skips strtol, and the check below tests it before end, which would still be
    // null, is read.
    const long parsed = value.empty() ? 0 : std::strtol(value.c_str(), &end, 10);
    // The upper bound of 1000000000 also keeps the cast to int in range.
    if (value.empty() || errno != 0 || *end != '\0' || parsed < 1 || parsed > 1000000000L) {
        error = "stop-after must be a positive frame count, not '" + value + "'";
        return false;
    }
    frames = static_cast<int>(parsed);
    return true;
}

// NAME:VALUE, VALUE any number strtod reads ("nan" and "inf" included).
bool ParsePatch(const std::string& value, DeviceConfig& config, std::string& error) {
    // Only the first colon separates, so any further colon lands in the number, which strtod then
    // rejects.
    const size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    // Without a colon the name is the whole text, and the npos test rejects that case whatever the
    // name is.
    if (colon == std::string::npos || !IsPatchableCalibration(name)) {
        error = "patch must be NAME:VALUE with a calibration value's name, not '" + value + "'";
        return false;
    }
    const std::string number = value.substr(colon + 1);
    char* end = nullptr;
    // As for stop-after, an empty number is caught before end would be read.
    const double parsed = number.empty() ? 0 : std::strtod(number.c_str(), &end);
    if (number.empty() || *end != '\0') {
        error = "patch value must be a number, not '" + number + "'";
        return false;
    }
    // A second patch option is refused as a repeated key before it gets here, so a URI sets at
    // most one patch.
    config.patchName = name;
    config.dPatchValue = parsed;
    return true;
}

}  // namespace

// Exact, case-sensitive match against a fixed list of twelve names.
bool IsPatchableCalibration(const std::string& name) {
    static const char* const kNames[] = {"ZPD",        "ZPPS",     "LDDIS", "MaxShift", "ConstShift", "ParamCoeff",
                                         "ShiftScale", "MaxDepth", "HFOV",  "VFOV",     "S2D",        "D2S"};
    for (const char* known : kNames) {
        if (name == known) return true;
    }
    return false;
}

bool IsSyntheticUri(const char* uri) {
    // Compares only the prefix, so any text after the scheme passes here and is judged by
    // ParseDeviceUri.
    return uri != nullptr && std::strncmp(uri, kUriScheme, std::strlen(kUriScheme)) == 0;
}

bool ParseDeviceUri(const std::string& uri, DeviceConfig& config, std::string& error) {
    // Resetting first means no field from an earlier configuration survives, even though a later
    // failure leaves the config partly filled.
    config = DeviceConfig();
    if (!IsSyntheticUri(uri.c_str())) {
        error = "'" + uri + "' does not start with " + kUriScheme;
        return false;
    }
    const std::string rest = uri.substr(std::strlen(kUriScheme));
    const size_t question = rest.find('?');
    // Without '?', npos makes the kind the whole remainder.
    const std::string kind = rest.substr(0, question);
    if (kind == "default") {
        config.kind = SourceKind::Default;
    } else if (kind == "scene") {
        config.kind = SourceKind::Scene;
    } else if (kind == "images") {
        config.kind = SourceKind::Images;
    } else {
        error = "unknown device '" + kind + "' (default, scene or images)";
        return false;
    }

    std::vector<std::string> seen;
    // With no '?', pos starts at the end and the option loop is skipped.
    size_t pos = question == std::string::npos ? rest.size() : question + 1;
    while (pos < rest.size()) {
        size_t end = rest.find('&', pos);
        if (end == std::string::npos) end = rest.size();
        const std::string item = rest.substr(pos, end - pos);
        // Stepping past the '&' at the end of the text makes pos exceed the size, which ends the
        // loop.
        pos = end + 1;
        // Empty items, as from "&&" or a trailing '&', are skipped.
        if (item.empty()) continue;
        const size_t equals = item.find('=');
        if (equals == std::string::npos) {
            error = "option '" + item + "' has no value";
            return false;
        }
        // Only the value is decoded; keys are compared exactly as written.
        const std::string key = item.substr(0, equals);
        std::string value;
        // The value is decoded after the split on '&', which is why %26 can carry an '&'.
        if (!Decode(item.substr(equals + 1), value, error)) return false;
        // The repeat check comes after decoding, so a repeated key whose value has a bad escape
        // reports the escape.
        for (const std::string& earlier : seen) {
            if (earlier == key) {
                error = "option '" + key + "' given twice";
                return false;
            }
        }
        seen.push_back(key);

        bool on = false;
        // file, dir and seed count only for their device kinds; for the others they fall through
        // to the unknown-option error.
        if (key == "file" && config.kind == SourceKind::Scene) {
            config.path = value;
        } else if (key == "dir" && config.kind == SourceKind::Images) {
            config.path = value;
        } else if (key == "resolution") {
            if (!ParseResolution(value, config.nWidth, config.nHeight, error)) return false;
        } else if (key == "format") {
            if (value == "1mm") {
                config.nPixelFormat = 100;
            } else if (value == "100um") {
                config.nPixelFormat = 101;
            } else {
                error = "format must be 1mm or 100um, not '" + value + "'";
                return false;
            }
        } else if (key == "crop") {
            if (!ParseOnOff(key, value, config.bCropping, error)) return false;
        } else if (key == "mirror") {
            if (!ParseOnOff(key, value, on, error)) return false;
            // Either value replaces the -1 that leaves mirroring to the source.
            config.nMirror = on ? 1 : 0;
        } else if (key == "seed" && config.kind != SourceKind::Images) {
            if (!ParseSeed(value, config.nSeed, error)) return false;
            // bHasSeed separates an explicit seed of 0 from no seed at all.
            config.bHasSeed = true;
        } else if (key == "pacing") {
            if (value == "demand") {
                config.pacing = Pacing::OnDemand;
            } else if (value == "realtime") {
                config.pacing = Pacing::RealTime;
            } else if (value == "free") {
                config.pacing = Pacing::FreeRunning;
            } else {
                error = "pacing must be demand, realtime or free, not '" + value + "'";
                return false;
            }
        } else if (key == "start") {
            if (value == "ok") {
                config.bRefuseStart = false;
            } else if (value == "refuse") {
                config.bRefuseStart = true;
            } else {
                error = "start must be ok or refuse, not '" + value + "'";
                return false;
            }
        } else if (key == "stop-after") {
            if (!ParseStopAfter(value, config.nStopAfter, error)) return false;
        } else if (key == "patch") {
            if (!ParsePatch(value, config, error)) return false;
        } else {
            error = "unknown option '" + key + "' for " + kUriScheme + kind;
            return false;
        }
    }
    // Required paths are checked only after all options, so the order of options in the query does
    // not matter.
    if (config.kind == SourceKind::Scene && config.path.empty()) {
        error = "a scene device needs file=PATH";
        return false;
    }
    if (config.kind == SourceKind::Images && config.path.empty()) {
        error = "an image device needs dir=PATH";
        return false;
    }
    return true;
}

std::string EncodeUriValue(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Control characters, space, DEL and every byte of 0x80 and above are escaped one byte at
        // a time, as are the four characters that would split or end a query; "a b&c" becomes
        // "a%20b%26c".
        if (u <= ' ' || u >= 0x7F || c == '%' || c == '&' || c == '?' || c == '#') {
            out += '%';
            // High nibble first, in uppercase digits, which HexValue reads back.
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace vela::synthetic
