#pragma once

// The evaluation's JSON reader for the tests of the sample and the tools.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Evaluate/JsonReader.h"

namespace vela_test {

using JsonValue = vela::evaluate::JsonValue;
using JsonParser = vela::evaluate::JsonParser;

// Each line of text as JSON; a line that is not one JSON value fails the
// test and is returned as null.
inline std::vector<JsonValue> ParseJsonLines(const std::string& text) {
    std::vector<JsonValue> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        JsonValue value;
        std::string error;
        EXPECT_TRUE(JsonParser::Parse(line, value, error)) << error << ": " << line;
        lines.push_back(value);
    }
    return lines;
}

}  // namespace vela_test
