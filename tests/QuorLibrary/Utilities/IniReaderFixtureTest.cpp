// The cached reader on one settings file, written with each kind of line end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorLibrary/Utilities/SimpleINI.h"
#include "TempDir.h"

namespace {

using vela_test::TempDir;
using vela_test::WriteWholeFile;

// The Texts test reads the key of 2048 characters and not the one of 2049, so this pair sits at
// and one past the longest key the cached reader takes.
const std::string kKey2048(2048, 'K');
const std::string kKey2049(2049, 'L');
// Likewise for headers: the 2048-character section opens and holds Inside, while the
// 2049-character header is ignored, so After still belongs to Limits.
const std::string kSection2048(2048, 'S');
const std::string kSection2049(2049, 'T');
// The first 2048 characters are all 'v' and the rest 'w', so a read cut at 2048 equals
// kValue3000.substr(0, 2048) and holds no 'w'.
const std::string kValue3000 = std::string(2048, 'v') + std::string(952, 'w');

// Every line, the last included, is followed by eol. The tests run once for each line end ("\n",
// "\r\n" or a lone "\r") and expect the same answers each time.
std::string FixtureText(const std::string& eol) {
    // Line order carries the cases. Orphan comes before any header. General opens on an indented
    // header. "[Unclosed" has no "]", so General goes on and AfterUnclosed reads 3. "[Other]
    // AfterHeader=4" opens Other, but the text after "]" is no entry, so Other's AfterHeader is 5.
    // The second General block (IntValue=99, OnlyInSecond) is never searched.
    const std::vector<std::string> lines = {
        "Orphan=1",
        "; a comment",
        "   # an indented comment",
        "  [General]",
        "IntValue=42",
        "",
        "",
        "IntTrailing=17 apples",
        "IntNone=apples",
        "Unsigned=-1",
        "ShortBig=70000",
        "\tFloatValue=2.5e1",
        "DoubleValue=  -0.125",
        "BoolOne=1",
        "BoolZero=0",
        "BoolTwo=2",
        "BoolWord=true",
        "Text=  hello ; not a comment  \t",
        "Hash=#5",
        "Vector=1 2 3",
        "VectorFloat=1.5 -2.5 3.25",
        "VectorTwo=7 8",
        "Box=-1 1 -2 2 -3 3",
        "ResLower=vga",
        "ResUpper=WXGA720C",
        "ResMixed=qQqQvGa",
        "ResNumber=4",
        "ResInvalid=INVALID",
        "IcpLower=free_bend",
        "IcpUpper=TWIST_ONLY",
        "IcpInvalid=INVALID",
        "IcpTwoWords=bend_only full_rotation",
        "SSE=1",
        "DilatedRes=QQVGA",
        "Spaced =5",
        "Blanks=   ",
        "Empty=",
        kKey2048 + "=at limit",
        kKey2049 + "=past limit",
        "LongValue=" + kValue3000,
        "[Unclosed",
        "AfterUnclosed=3",
        "[Other] AfterHeader=4",
        "AfterHeader=5",
        "[General]",
        "OnlyInSecond=6",
        "IntValue=99",
        "[" + kSection2048 + "]",
        "Inside=7",
        "[Limits]",
        "Before=8",
        "[" + kSection2049 + "]",
        "After=9",
    };
    std::string text;
    for (const std::string& line : lines) {
        text += line + eol;
    }
    return text;
}

// The parameter is the line end. Each test writes its own file in a fresh TempDir, under a name
// holding a space.
class IniFixtureTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        m_file = m_temp.File("Feature Extraction.ini");
        WriteWholeFile(m_file, FixtureText(GetParam()));
    }

    // Forwards to the templated ReadFromINI with echo off and section General unless another is
    // given. It returns that reader's result, and target changes only as that reader sets it.
    template <typename T>
    bool Read(const std::string& key, T& target, const std::string& section = "General") {
        return ReadFromINI(m_file, section, key, target, false);
    }

    TempDir m_temp;
    std::string m_file;
};

TEST_P(IniFixtureTest, Numbers) {
    struct Case {
        const char* key;
        bool found;
        int expected;
    };
    // -3 is the starting value, so a row with -3 shows the target untouched. Blanks is found yet
    // keeps -3: a value of only blanks stores nothing.
    const Case cases[] = {
        {"IntValue", true, 42},      // the first block's value, not the repeat's 99
        {"IntTrailing", false, -3},  // text after the number: unchanged, with a warning
        {"IntNone", false, -3},      // no number: unchanged, with a warning
        {"Blanks", true, -3},        // only blanks: unchanged
        {"Empty", false, -3},        // empty: unchanged
        {"Missing", false, -3},      // compiled default survives
        {"Spaced", false, -3},       // the key is "Spaced "
        {"intvalue", false, -3},     // keys match in case
        {"Orphan", false, -3},       // before the first section
        {"OnlyInSecond", false, -3}, // second block never searched
        {"AfterUnclosed", true, 3},  // "[" without "]" does not end the section
        {"AfterHeader", false, -3},  // text after "]" is not an entry
    };
    for (const Case& c : cases) {
        int value = -3;
        EXPECT_EQ(Read(c.key, value), c.found) << c.key;
        EXPECT_EQ(value, c.expected) << c.key;
    }
    int value = -3;
    // Section names match in case, as keys do.
    EXPECT_FALSE(Read("IntValue", value, "general"));
    EXPECT_TRUE(Read("AfterHeader", value, "Other"));
    EXPECT_EQ(value, 5);

    // Out of the type's range: unchanged, with a warning.
    unsigned int unsignedValue = 5;
    // -1 is refused for an unsigned target and 70000 for a short (above 32767); both keep 5.
    EXPECT_FALSE(Read("Unsigned", unsignedValue));
    EXPECT_EQ(unsignedValue, 5u);
    short shortValue = 5;
    EXPECT_FALSE(Read("ShortBig", shortValue));
    EXPECT_EQ(shortValue, 5);
    float f = 0;
    EXPECT_TRUE(Read("FloatValue", f));
    EXPECT_EQ(f, 25.0f);
    double d = 0;
    EXPECT_TRUE(Read("DoubleValue", d));  // leading blanks belong to the value
    EXPECT_EQ(d, -0.125);
    // A value of only blanks leaves a double untouched and still reports success.
    double blanks = 1.5;
    EXPECT_TRUE(Read("Blanks", blanks));
    EXPECT_EQ(blanks, 1.5);
    int hash = -3;
    EXPECT_FALSE(Read("Hash", hash));  // "#" after "=" is the value, not a comment: not a number
    EXPECT_EQ(hash, -3);
}

// Each target starts at the opposite of its expected value, so a read that stores nothing shows.
// BoolTwo=2 reads as true.
TEST_P(IniFixtureTest, Bools) {
    struct Case {
        const char* key;
        bool expected;
    };
    const Case cases[] = {{"BoolOne", true}, {"BoolZero", false}, {"BoolTwo", true}};
    for (const Case& c : cases) {
        bool value = !c.expected;
        EXPECT_TRUE(Read(c.key, value)) << c.key;
        EXPECT_EQ(value, c.expected) << c.key;
    }
    // Not an integer: unchanged, with a warning.
    bool word = true;
    EXPECT_FALSE(Read("BoolWord", word));
    EXPECT_TRUE(word);
}

TEST_P(IniFixtureTest, Texts) {
    std::string text = "default";
    // Leading blanks and the ";" stay part of the value, while trailing blanks and the tab are
    // cut.
    EXPECT_TRUE(Read("Text", text));
    EXPECT_EQ(text, "  hello ; not a comment");
    EXPECT_TRUE(Read("Blanks", text));
    EXPECT_EQ(text, "   ");
    // An empty value reports false, yet the text target is set to "".
    EXPECT_FALSE(Read("Empty", text));
    EXPECT_EQ(text, "");
    text = "default";
    EXPECT_FALSE(Read("Missing", text));
    EXPECT_EQ(text, "default");

    // Keys up to 2048 characters are found and longer ones are not. A longer value is cut to its
    // first 2048 characters rather than refused.
    EXPECT_TRUE(Read(kKey2048, text));
    EXPECT_EQ(text, "at limit");
    EXPECT_FALSE(Read(kKey2049, text));
    EXPECT_TRUE(Read("LongValue", text));
    EXPECT_EQ(text, kValue3000.substr(0, 2048));

    int inside = 0;
    EXPECT_TRUE(Read("Inside", inside, kSection2048));
    EXPECT_EQ(inside, 7);
    // The over-long header is ignored: it neither opens nor ends a section.
    EXPECT_FALSE(Read("After", inside, kSection2049));
    EXPECT_TRUE(Read("After", inside, "Limits"));
    EXPECT_EQ(inside, 9);
}

// VectorTwo has two numbers: they fill x and y, and z keeps its 9.
TEST_P(IniFixtureTest, VectorsAndBoxes) {
    Vector3D<int> vi;
    EXPECT_TRUE(Read("Vector", vi));
    EXPECT_EQ(vi, Vector3D<int>(1, 2, 3));
    Vector3D<double> vd;
    EXPECT_TRUE(Read("Vector", vd));
    EXPECT_EQ(vd, Vector3D<double>(1, 2, 3));
    Vector3D<float> vf(0, 0, 9);
    EXPECT_TRUE(Read("VectorFloat", vf));
    EXPECT_EQ(vf, Vector3D<float>(1.5f, -2.5f, 3.25f));
    vf = Vector3D<float>(0, 0, 9);
    EXPECT_TRUE(Read("VectorTwo", vf));
    EXPECT_EQ(vf, Vector3D<float>(7, 8, 9));

    Box3D<float> box;
    // The six numbers pair as min and max per axis: "-1 1 -2 2 -3 3" gives min (-1, -2, -3) and
    // max (1, 2, 3).
    EXPECT_TRUE(Read("Box", box));
    EXPECT_EQ(box.min, Vector3D<float>(-1, -2, -3));
    EXPECT_EQ(box.max, Vector3D<float>(1, 2, 3));
}

TEST_P(IniFixtureTest, NamedEnumerations) {
    struct ResolutionCase {
        const char* key;
        Resolution expected;
    };
    // Names match without regard to case. ResNumber ("4") is refused as ResInvalid is, and each
    // keeps its starting QVGA.
    const ResolutionCase resolutions[] = {
        {"ResLower", VGA}, {"ResUpper", WXGA720c}, {"ResMixed", QQQQVGA},
        {"ResNumber", QVGA}, {"ResInvalid", QVGA},  // no match: unchanged, with a warning
    };
    for (const ResolutionCase& c : resolutions) {
        Resolution value = QVGA;
        const std::string key = c.key;
        // Only the two refused keys report false.
        EXPECT_EQ(key != "ResNumber" && key != "ResInvalid", Read(c.key, value)) << c.key;
        EXPECT_EQ(value, c.expected) << c.key;
    }
    struct IcpCase {
        const char* key;
        ICPType expected;
    };
    const IcpCase types[] = {
        {"IcpLower", ICPType::FREE_BEND},
        {"IcpUpper", ICPType::TWIST_ONLY},
        {"IcpInvalid", ICPType::FULL_TRANSFORMATION},
        {"IcpTwoWords", ICPType::BEND_ONLY},  // only the first word counts
    };
    for (const IcpCase& c : types) {
        ICPType value = ICPType::FULL_TRANSFORMATION;
        EXPECT_EQ(std::string(c.key) != "IcpInvalid", Read(c.key, value)) << c.key;
        EXPECT_EQ(value, c.expected) << c.key;
    }
}

// VELA_READ_FROM_INI makes the key from the member expression: m_SSE gives "SSE" and
// multiResContainer.dilatedRes gives "DilatedRes", by the key rule shown in MemberNamesToKeys.
TEST_P(IniFixtureTest, MemberNamesGiveKeys) {
    struct Container {
        Resolution dilatedRes = VGA;
    } multiResContainer;
    bool m_SSE = false;
    EXPECT_TRUE(VELA_READ_FROM_INI(m_file, "General", m_SSE, false));
    EXPECT_TRUE(m_SSE);
    EXPECT_TRUE(VELA_READ_FROM_INI(m_file, "General", multiResContainer.dilatedRes, false));
    EXPECT_EQ(multiResContainer.dilatedRes, QQVGA);
}

// The first read loads the file into the cache. Later reads see that text, 42 and no NewKey, until
// ClearCache empties the shared cache and the next read loads the new file.
TEST_P(IniFixtureTest, CachedTextOutlivesFileChanges) {
    int value = 0;
    ASSERT_TRUE(Read("IntValue", value));
    WriteWholeFile(m_file, "[General]\nIntValue=1\nNewKey=2\n");
    EXPECT_TRUE(Read("IntValue", value));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(Read("NewKey", value));

    INIFileCache::GetInstance().ClearCache();
    EXPECT_TRUE(Read("IntValue", value));
    EXPECT_EQ(value, 1);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, IniFixtureTest, ::testing::Values("\n", "\r\n", "\r"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so each
                             // line end is named LF, CR or CRLF.
                             return std::string(info.param) == "\n" ? "LF"
                                    : std::string(info.param) == "\r" ? "CR"
                                                                       : "CRLF";
                         });

}  // namespace
