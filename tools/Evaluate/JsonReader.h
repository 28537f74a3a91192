/*
 * Parses one JSON text into a tree of JsonValue by recursive descent. Parse builds a JsonParser
 * over the text. ParseValue looks at the first character and hands off to the object, array,
 * string, literal or number reader, and each of them advances the shared offset m_at. Parse then
 * requires that only whitespace remains. A failure stores a message in m_error through Fail and
 * unwinds through false returns; Parse appends the offset where reading stopped. Object members
 * sit in a std::map, so they come back in key order rather than text order, while array items keep
 * their order.
 */
#pragma once

// A strict reader of one JSON text (RFC 8259): Parse fails on anything that
// is not exactly one value, on duplicate keys and past 64 levels of
// nesting. Strings keep their escapes as written. The suite comparison
// reads vela-evaluate's lines with it, and the tests read the commands'.

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace vela::evaluate {

// One value of any JSON type: type tells which of the other fields holds it, and the other fields
// keep their defaults.
struct JsonValue {
    enum Type { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } type = NUL;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // An absent key yields one shared default value of type NUL, so lookups can chain without
    // checks, as in value["a"]["b"]. Has tells a missing key apart from an explicit null.
    const JsonValue& operator[](const std::string& key) const {
        static const JsonValue missing;
        auto found = members.find(key);
        return found == members.end() ? missing : found->second;
    }
    // Unlike a key lookup, an index past the end throws std::out_of_range through vector::at.
    const JsonValue& operator[](size_t i) const { return items.at(i); }
    bool Has(const std::string& key) const { return members.count(key) != 0; }
};

class JsonParser {
public:
    // False, leaving error set, unless text is one JSON value.
    static bool Parse(const std::string& text, JsonValue& value, std::string& error) {
        // The parser holds only a reference to text, so it must not outlive the call; here it is a
        // local.
        JsonParser parser(text);
        if (!parser.ParseValue(value, 0)) {
            error = parser.m_error + " at " + std::to_string(parser.m_at);
            return false;
        }
        // Whitespace after the value is allowed; anything else, such as the second value in "1 2",
        // fails with the offset of its first character.
        parser.SkipSpace();
        if (parser.m_at != text.size()) {
            error = "trailing text at " + std::to_string(parser.m_at);
            return false;
        }
        return true;
    }

private:
    explicit JsonParser(const std::string& text) : m_text(text) {}

    void SkipSpace() {
        // Only the four JSON whitespace characters are skipped, so a form feed or vertical tab
        // reaches ParseNumber and fails as a bad number.
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' ||
                                        m_text[m_at] == '\r')) {
            ++m_at;
        }
    }
    bool Fail(const char* error) {
        m_error = error;
        return false;
    }
    // Steps past `c` when it comes next.
    bool Take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool Literal(const char* word) {
        const std::string w(word);
        // compare stops at the end of the text, so a truncated word such as "tru" at the very end
        // compares unequal and fails instead of reading past the end.
        if (m_text.compare(m_at, w.size(), w) != 0) {
            return Fail("bad literal");
        }
        m_at += w.size();
        return true;
    }
    bool ParseString(std::string& out) {
        // Called only with m_at on a double quote, as both callers check.
        ++m_at;  // the opening quote
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            const char c = m_text[m_at++];
            // Raw characters below 0x20 are rejected; JSON allows them only in escaped form.
            if (static_cast<unsigned char>(c) < 0x20) {
                return Fail("control character in a string");
            }
            if (c == '\\') {
                // A backslash must be followed by one of JSON's nine escape letters. That letter
                // is stepped over here, so an escaped quote does not end the loop.
                if (m_at >= m_text.size() || std::string("\"\\/bfnrtu").find(m_text[m_at]) == std::string::npos) {
                    return Fail("bad escape");
                }
                ++m_at;
            }
            out += c;
        }
        if (m_at >= m_text.size()) {
            return Fail("unterminated string");
        }
        ++m_at;
        return true;
    }
    bool ParseNumber(double& out) {
        const size_t start = m_at;
        // ParseValue has already checked that m_at is inside the text, so this first index needs
        // no bound check.
        if (m_text[m_at] == '-') {
            ++m_at;
        }
        if (m_at >= m_text.size() || !std::isdigit(static_cast<unsigned char>(m_text[m_at]))) {
            return Fail("bad number");
        }
        // "0", "0.5" and "-0" pass, but "01" and "-01" fail: a zero may not be followed by another
        // digit.
        if (m_text[m_at] == '0' && m_at + 1 < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at + 1]))) {
            return Fail("leading zero");
        }
        while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
        if (Take('.')) {
            if (m_at >= m_text.size() || !std::isdigit(static_cast<unsigned char>(m_text[m_at]))) {
                return Fail("bad fraction");
            }
            while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) ++m_at;
            if (m_at >= m_text.size() || !std::isdigit(static_cast<unsigned char>(m_text[m_at]))) {
                return Fail("bad exponent");
            }
            while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
        }
        // The grammar is checked first, so strtod sees exactly the number's characters; an
        // exponent too large for a double, as in "1e999", gives HUGE_VAL.
        out = std::strtod(m_text.substr(start, m_at - start).c_str(), nullptr);
        return true;
    }
    bool ParseValue(JsonValue& value, int depth) {
        SkipSpace();
        if (m_at >= m_text.size()) {
            return Fail("missing value");
        }
        // The top value has depth 0 and each enclosing object or array adds one, so a value nested
        // 65 levels deep fails. An empty tail is reported as a missing value before depth is
        // checked.
        if (depth > 64) {
            return Fail("too deep");
        }
        const char c = m_text[m_at];
        if (c == '{') {
            value.type = JsonValue::OBJECT;
            ++m_at;
            SkipSpace();
            if (Take('}')) {
                return true;
            }
            for (;;) {
                SkipSpace();
                std::string key;
                // A key must start with a quote; any failure inside ParseString is reported as
                // "bad key", replacing its own message.
                if (m_at >= m_text.size() || m_text[m_at] != '"' || !ParseString(key)) {
                    return Fail("bad key");
                }
                SkipSpace();
                if (!Take(':')) {
                    return Fail("missing colon");
                }
                // The duplicate test comes before members[key] would create the entry.
                if (value.members.count(key) != 0) {
                    return Fail("duplicate key");
                }
                if (!ParseValue(value.members[key], depth + 1)) {
                    return false;
                }
                SkipSpace();
                if (Take(',')) {
                    continue;
                }
                if (Take('}')) {
                    return true;
                }
                return Fail("bad object");
            }
        }
        if (c == '[') {
            value.type = JsonValue::ARRAY;
            ++m_at;
            SkipSpace();
            if (Take(']')) {
                return true;
            }
            for (;;) {
                // The item is appended before it is parsed, so on failure the value holds a
                // partial last item; Parse returns false in that case anyway.
                value.items.emplace_back();
                if (!ParseValue(value.items.back(), depth + 1)) {
                    return false;
                }
                SkipSpace();
                if (Take(',')) {
                    continue;
                }
                if (Take(']')) {
                    return true;
                }
                return Fail("bad array");
            }
        }
        if (c == '"') {
            value.type = JsonValue::STRING;
            return ParseString(value.text);
        }
        if (c == 't' || c == 'f') {
            value.type = JsonValue::BOOL;
            value.boolean = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            value.type = JsonValue::NUL;
            return Literal("null");
        }
        // Any other character is tried as a number, so an unexpected character fails as "bad
        // number".
        value.type = JsonValue::NUMBER;
        return ParseNumber(value.number);
    }

    // A reference to the caller's text; the parser copies nothing.
    const std::string& m_text;
    size_t m_at = 0;
    std::string m_error;
};

}  // namespace vela::evaluate
