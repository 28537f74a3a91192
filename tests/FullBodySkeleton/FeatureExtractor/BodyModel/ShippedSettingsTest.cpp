// The shipped "FeatureExtraction.ini" spells out the body model's built-in
// settings: each section read through its component's own reader gives the
// compiled defaults, and every key shipped there is one a reader takes.
// Later skeleton sections join the table.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/ImplicitSurface.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingSettings.h"
#include "SettingsPrintouts.h"
#include "TempDir.h"

namespace {

struct ShippedSection {
    const char* name;
    int keys;
    // What the component reads from the file ("" for none), as text.
    std::string (*read)(const std::string& path);
};

const ShippedSection kShippedSections[] = {
    {"BodyParameters", 23,
     [](const std::string& path) {
         BodyParameters b;
         b.ReadBodyParameters(path, "BodyParameters", false);
         std::ostringstream out;
         for (float v : body_model_test::BodyParameterValues(b)) {
             out << v << ' ';
         }
         return out.str();
     }},
    {"TorsoModel", 1,
     [](const std::string& path) {
         BodyParameters b;
         b.ReadAlgorithmParameters(path, false);
         std::ostringstream out;
         out << b.torsoModel.maxImplicitSurfaceGridCellCount;
         return out.str();
     }},
    {"ImplicitSurface", 1,
     [](const std::string& path) {
         ImplicitSurface::ReadStaticParameters(path, false);
         const bool read = ImplicitSurface::useFMM;
         ImplicitSurface::useFMM = false;
         return std::string(read ? "FMM" : "exact");
     }},
    {"TorsoFitting", 41,
     [](const std::string& path) {
         TorsoFittingSettings s;
         s.Read(path, false);
         return body_model_test::PrintedTorsoFitting(s);
     }},
};

std::string ShippedPath() { return std::string(VELA_DATA_DIR) + "/Vela2/FeatureExtraction.ini"; }

// An entry "key=value" of a section: where its value starts and ends.
struct ShippedEntry {
    std::string key;
    size_t valueStart;
    size_t valueEnd;
};

std::vector<ShippedEntry> EntriesOf(const std::string& text, const std::string& section) {
    std::vector<ShippedEntry> entries;
    bool inSection = false;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        if (!line.empty() && line[0] == '[') {
            inSection = line == "[" + section + "]";
        } else if (inSection && !line.empty() && line[0] != ';' && equals != std::string::npos) {
            entries.push_back({line.substr(0, equals), start + equals + 1, end});
        }
        start = end + 1;
    }
    return entries;
}

TEST(ShippedSettings, TheBodyModelSectionsAreTheDefaults) {
    for (const ShippedSection& section : kShippedSections) {
        EXPECT_EQ(section.read(""), section.read(ShippedPath())) << section.name;
    }
}

TEST(ShippedSettings, EveryShippedBodyModelKeyIsRead) {
    std::ifstream file(ShippedPath());
    const std::string shipped((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    vela_test::TempDir dir;
    int variant = 0;
    for (const ShippedSection& section : kShippedSections) {
        const std::vector<ShippedEntry> entries = EntriesOf(shipped, section.name);
        EXPECT_EQ(section.keys, static_cast<int>(entries.size())) << section.name;
        const std::string builtIn = section.read("");
        for (const ShippedEntry& entry : entries) {
            const std::string value = shipped.substr(entry.valueStart, entry.valueEnd - entry.valueStart);
            SCOPED_TRACE(std::string(section.name) + ": " + entry.key + "=" + value);
            // The first number changed: 1 becomes 0, any other grows by 1.
            std::istringstream values(value);
            double first = 0.0;
            ASSERT_TRUE(values >> first);
            std::string rest;
            std::getline(values, rest);
            std::ostringstream changed;
            changed << (first == 1.0 ? 0.0 : first + 1.0) << rest;
            std::string text = shipped;
            text.replace(entry.valueStart, entry.valueEnd - entry.valueStart, changed.str());
            // The INI cache keeps the first text of each path: a path per variant.
            const std::string path = dir.File("changed" + std::to_string(variant++) + ".ini");
            vela_test::WriteWholeFile(path, text);
            EXPECT_NE(builtIn, section.read(path));
        }
    }
}

}  // namespace
