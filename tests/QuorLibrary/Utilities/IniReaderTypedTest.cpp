// Details of the scanner, the typed readers, the readers without the
// template and the key rule.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../OSLayer/XnLogTestWriter.h"
#include "OSLayer/XnLog.h"
#include "OSLayer/XnOS.h"
#include "QuorLibrary/Utilities/SimpleINI.h"
#include "TempDir.h"

namespace {

using vela_test::TempDir;
using vela_test::WriteWholeFile;

// FindEntry works on text in memory. On a miss it returns XN_STATUS_OS_INI_READ_FAILED and leaves
// value as it was, so the buffer is filled only on success.
TEST(IniScannerTest, StatusAndUntouchedValueWhenNotFound) {
    const char* text = "[S]\nkey=value\n";
    // INI_CACHE_MAX_LEN + 1 leaves room for the longest value and its terminator.
    char value[INI_CACHE_MAX_LEN + 1];
    std::strcpy(value, "untouched");
    EXPECT_EQ(FindEntry(text, "S", "other", value), XN_STATUS_OS_INI_READ_FAILED);
    EXPECT_STREQ(value, "untouched");
    EXPECT_EQ(FindEntry(text, "S", "key", value), XN_STATUS_OK);
    EXPECT_STREQ(value, "value");
    // Empty text has no sections, so the key is a miss, not an error.
    EXPECT_EQ(FindEntry("", "S", "key", value), XN_STATUS_OS_INI_READ_FAILED);
    // The text ends at its first NUL.
    EXPECT_EQ(FindEntry("[S]\0\nkey=1\n", "S", "key", value), XN_STATUS_OS_INI_READ_FAILED);
    // A byte-order mark makes the first header an ordinary line.
    EXPECT_EQ(FindEntry("\xEF\xBB\xBF[S]\nkey=1\n", "S", "key", value), XN_STATUS_OS_INI_READ_FAILED);
    // A null text and a null output buffer give two different statuses, both apart from a miss.
    EXPECT_EQ(FindEntry(nullptr, "S", "key", value), XN_STATUS_NULL_INPUT_PTR);
    EXPECT_EQ(FindEntry(text, "S", "key", nullptr), XN_STATUS_NULL_OUTPUT_PTR);
}

TEST(IniTrimTest, TrailingBlanksGoUnlessTheValueIsOnlyBlanks) {
    TempDir temp;
    const std::string file = temp.File("trim.ini");
    // A ends in blanks and a tab, B is only blanks, C has inner runs of blanks and D is empty.
    // Only trailing blanks of a value with other text are cut.
    WriteWholeFile(file, "[S]\nA=12 \t \nB= \t \nC=  x  y  \nD=\n");
    struct Case {
        const char* key;
        bool found;
        const char* text;
    };
    const Case cases[] = {{"A", true, "12"}, {"B", true, " \t "}, {"C", true, "  x  y"}, {"D", true, ""}};
    for (const Case& c : cases) {
        std::string value = "before";
        // The internal string reader finds even D and stores "" for it.
        EXPECT_EQ(ReadStringFromINIInternal(file, "S", c.key, value), c.found) << c.key;
        EXPECT_EQ(value, c.text) << c.key;
    }

    // Only blanks: the number readers keep their target and report success.
    int i = 5;
    float f = 1.5f;
    Vector3D<int> v(1, 2, 3);
    // B is only blanks: every number reader reports true and keeps 5, 1.5 and (1, 2, 3).
    EXPECT_TRUE(ReadFromINI(file, "S", "B", i, false));
    EXPECT_TRUE(ReadFromINI(file, "S", "B", f, false));
    EXPECT_TRUE(ReadFromINI(file, "S", "B", v, false));
    EXPECT_EQ(i, 5);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(v, Vector3D<int>(1, 2, 3));

    // Empty: every typed reader returns false; only the text reader stores it.
    EXPECT_FALSE(ReadFromINI(file, "S", "D", i, false));
    EXPECT_EQ(i, 5);
    std::string text = "default";
    // The text reader stores "" for D yet still reports false.
    EXPECT_FALSE(ReadFromINI(file, "S", "D", text, false));
    EXPECT_EQ(text, "");
}

// A missing or empty file leaves nothing cached, so each read loads it again. Once the file holds
// the key, the next read finds 3.
TEST(IniCacheTest, EmptyOrMissingFilesAreTriedAgainAtEveryRead) {
    TempDir temp;
    const std::string file = temp.File("later.ini");
    int value = 7;
    EXPECT_FALSE(ReadFromINI(file, "S", "A", value, false));
    WriteWholeFile(file, "");
    EXPECT_FALSE(ReadFromINI(file, "S", "A", value, false));
    EXPECT_EQ(value, 7);
    WriteWholeFile(file, "[S]\nA=3\n");
    EXPECT_TRUE(ReadFromINI(file, "S", "A", value, false));
    EXPECT_EQ(value, 3);
}

TEST(IniCacheTest, VerboseCacheAnnouncesEachLoadOnce) {
    TempDir temp;
    const std::string file = temp.File("loud.ini");
    WriteWholeFile(file, "[S]\nA=1\n");
    // m_verbose belongs to the shared cache, so it is set back to false below for the tests that
    // follow.
    INIFileCache::GetInstance().m_verbose = true;
    int value = 0;
    testing::internal::CaptureStdout();
    ReadFromINI(file, "S", "A", value, false);
    ReadFromINI(file, "S", "A", value, false);
    // Two reads print one "Loading" line: the second read is served from the cache.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "INIFileCache: Loading " + file + "\n");
    INIFileCache::GetInstance().m_verbose = false;
}

TEST(IniLimitsTest, CachedReaderHasLongerLimitsThanTheOsReader) {
    TempDir temp;
    const std::string file = temp.File("limits.ini");
    const std::string key300(300, 'k');
    const std::string value300(300, 'v');
    // The key and the value are 300 characters each, over the OS reader's limits and under the
    // cached reader's.
    WriteWholeFile(file, "[S]\n" + key300 + "=1\nLong=" + value300 + "\n");

    std::string value;
    EXPECT_TRUE(ReadStringFromINIInternal(file, "S", key300, value));
    EXPECT_EQ(value, "1");
    EXPECT_TRUE(ReadStringFromINIInternal(file, "S", "Long", value));
    EXPECT_EQ(value, value300);

    char osValue[INI_CACHE_MAX_LEN + 1] = {};
    // The OS reader does not find the 300-character key. It finds Long but gives back only its
    // first 256 characters, though its buffer has room for more.
    EXPECT_EQ(xnOSReadStringFromINI(file.c_str(), "S", key300.c_str(), osValue, sizeof(osValue)),
              XN_STATUS_OS_INI_READ_FAILED);
    EXPECT_EQ(xnOSReadStringFromINI(file.c_str(), "S", "Long", osValue, sizeof(osValue)), XN_STATUS_OK);
    EXPECT_EQ(std::string(osValue), value300.substr(0, 256));
}

TEST(IniEchoTest, VerboseReadsEchoTheStoredValue) {
    TempDir temp;
    const std::string file = temp.File("echo.ini");
    WriteWholeFile(file,
                   "[S]\nInt=12\nFloat=0.1\nDouble=123456789\nBool=2\nText= some text\nVector=1 2.5 3\n"
                   "Box=0 1 2 3 4 5\nRes=sxga\nIcp=free_twist\n");
    int i = 0;
    float f = 0;
    double d = 0;
    bool b = false;
    std::string text;
    Vector3D<float> v;
    Box3D<float> box;
    Resolution res = INVALID;
    ICPType icp = ICPType::INVALID;
    // With echo on, each typed read that finds its key prints "Read '<key>'(obj) = " and the value
    // stored. The double shows with six significant digits, the bool as 1 and both enumerations as
    // numbers. Missing and the read with echo off print nothing.
    testing::internal::CaptureStdout();
    ReadFromINI(file, "S", "Int", i, true);
    ReadFromINI(file, "S", "Float", f, true);
    ReadFromINI(file, "S", "Double", d, true);
    ReadFromINI(file, "S", "Bool", b, true);
    ReadFromINI(file, "S", "Text", text, true);
    ReadFromINI(file, "S", "Vector", v, true);
    ReadFromINI(file, "S", "Box", box, true);
    ReadFromINI(file, "S", "Res", res, true);
    ReadFromINI(file, "S", "Icp", icp, true);
    ReadFromINI(file, "S", "Missing", i, true);
    ReadFromINI(file, "S", "Int", i, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Read 'Int'(obj) = 12\n"
              "Read 'Float'(obj) = 0.1\n"
              "Read 'Double'(obj) = 1.23457e+08\n"
              "Read 'Bool'(obj) = 1\n"
              "Read 'Text'(obj) =  some text\n"
              "Read 'Vector'(obj) = 1 2.5 3\n"
              "Read 'Box'(obj) = 0 1 2 3 4 5\n"
              "Read 'Res'(obj) = 6\n"
              "Read 'Icp'(obj) = 4\n");
}

// A value that does not parse as one number of its type (NaN and
// infinities, text after a number, a number beyond the type's range, a
// minus sign before an unsigned count) would otherwise become some other
// number in place of the default: it keeps the default and is reported with
// its file, section and key.
TEST(IniTypedReaderTest, AValueThatDoesNotParseKeepsTheDefaultWithAWarning) {
    TempDir temp;
    const std::string file = temp.File("bad.ini");
    WriteWholeFile(file,
                   "[S]\nNan=nan\nInf=inf\nMinusInf=-inf\nJunk=junk\nBinary=\x01\x02\xff\nHuge=99999999999\n"
                   "Lead=12abc\nExponent=1e30\nBeyondFloat=1e39\nTwo=10 20\nMinusOne=-1\nShortEnd=40000\n"
                   "Twelve= 12\nVec=1 nan 3\nVecFour=1 2 3 4\nBox=0 1 2 inf 4 5\nRes=XGA\nFlag=maybe\n"
                   "FlagNumber=7\nFlagTrailing=1x\n");
    // Only warnings and above are captured from here. Clear drops whatever came before the first
    // case.
    vela_test::CapturingLogWriter writer;
    ASSERT_EQ(XN_STATUS_OK, writer.Register());
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    writer.Clear();
    // What each type makes of each value: the number read, or a refusal
    // (the default 42 stays, with a warning).
    constexpr double kRefused = 42;
    struct Case {
        const char* key;
        double asFloat, asDouble, asInt, asUnsigned, asShort;
    };
    // Huge fits a float and a double but not an int, an unsigned int or a short. 1e30 is within
    // float range, but 1e39 fits only a double. -1 is refused only as an unsigned count, 40000
    // only as a short (above 32767). A leading blank, as in Twelve, is accepted.
    const Case cases[] = {
        {"Nan", kRefused, kRefused, kRefused, kRefused, kRefused},
        {"Inf", kRefused, kRefused, kRefused, kRefused, kRefused},
        {"MinusInf", kRefused, kRefused, kRefused, kRefused, kRefused},
        {"Junk", kRefused, kRefused, kRefused, kRefused, kRefused},
        {"Binary", kRefused, kRefused, kRefused, kRefused, kRefused},
        {"Huge", 99999999999.0f, 99999999999.0, kRefused, kRefused, kRefused},
        {"Lead", kRefused, kRefused, kRefused, kRefused, kRefused},
        {"Exponent", 1e30f, 1e30, kRefused, kRefused, kRefused},
        {"BeyondFloat", kRefused, 1e39, kRefused, kRefused, kRefused},
        {"Two", kRefused, kRefused, kRefused, kRefused, kRefused},
        {"MinusOne", -1, -1, -1, kRefused, -1},
        {"ShortEnd", 40000, 40000, 40000, 40000, kRefused},
        {"Twelve", 12, 12, 12, 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        writer.Clear();
        float f = 42;
        double d = 42;
        int i = 42;
        unsigned int u = 42;
        short s = 42;
        // Each read reports true exactly when its type takes the value.
        EXPECT_EQ(c.asFloat != kRefused, ReadFromINI(file, "S", c.key, f, false));
        EXPECT_EQ(c.asDouble != kRefused, ReadFromINI(file, "S", c.key, d, false));
        EXPECT_EQ(c.asInt != kRefused, ReadFromINI(file, "S", c.key, i, false));
        EXPECT_EQ(c.asUnsigned != kRefused, ReadFromINI(file, "S", c.key, u, false));
        EXPECT_EQ(c.asShort != kRefused, ReadFromINI(file, "S", c.key, s, false));
        EXPECT_EQ(static_cast<float>(c.asFloat), f);
        EXPECT_EQ(c.asDouble, d);
        EXPECT_EQ(c.asInt, i);
        EXPECT_EQ(c.asUnsigned, u);
        EXPECT_EQ(c.asShort, s);
        const int refusals = (c.asFloat == kRefused) + (c.asDouble == kRefused) + (c.asInt == kRefused) +
                             (c.asUnsigned == kRefused) + (c.asShort == kRefused);
        ASSERT_EQ(static_cast<size_t>(refusals), writer.m_entries.size());
        for (const auto& entry : writer.m_entries) {
            EXPECT_EQ(XN_LOG_WARNING, entry.nSeverity);
            EXPECT_EQ(0u, entry.strMessage.find(file + ": [S] " + c.key + "=")) << entry.strMessage;
        }
    }
    writer.Clear();
    Vector3D<float> v(1, 2, 3);
    // A vector with NaN or with a fourth number, and a box with an infinity, are refused whole: no
    // component is taken.
    EXPECT_FALSE(ReadFromINI(file, "S", "Vec", v, false));
    EXPECT_FALSE(ReadFromINI(file, "S", "VecFour", v, false)) << "a fourth number";
    EXPECT_EQ(Vector3D<float>(1, 2, 3), v);
    Box3D<float> box(Vector3D<float>(-1, -1, -1), Vector3D<float>(1, 1, 1));
    EXPECT_FALSE(ReadFromINI(file, "S", "Box", box, false));
    EXPECT_EQ(Vector3D<float>(-1, -1, -1), box.min) << "no component of a refused box is taken";
    EXPECT_EQ(Vector3D<float>(1, 1, 1), box.max);
    // XGA matches no name, so the resolution stays QVGA.
    Resolution resolution = QVGA;
    EXPECT_FALSE(ReadFromINI(file, "S", "Res", resolution, false));
    EXPECT_EQ(QVGA, resolution);
    bool flag = true;
    // A word or text after the digit is refused. An integer such as 7 reads as true.
    EXPECT_FALSE(ReadFromINI(file, "S", "Flag", flag, false));
    EXPECT_TRUE(flag);
    flag = false;
    EXPECT_FALSE(ReadFromINI(file, "S", "FlagTrailing", flag, false));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(ReadFromINI(file, "S", "FlagNumber", flag, false)) << "any integer but 0 is true";
    EXPECT_TRUE(flag);
    // The six warnings come from Vec, VecFour, Box, Res, Flag and FlagTrailing. FlagNumber logs
    // none.
    EXPECT_EQ(6u, writer.m_entries.size());
    // Warnings stop being logged again, so later tests start with logging off.
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
}

// A value outside the range a setting can use keeps what the target held,
// with a warning naming file, section, key and range; the bounds themselves
// are accepted.
TEST(IniTypedReaderTest, ARangedValueOutsideItsRangeKeepsTheDefault) {
    TempDir temp;
    const std::string file = temp.File("range.ini");
    WriteWholeFile(file, "[S]\nLow=0\nBottom=1\nTop=100\nHigh=101\nReal=0.25\nJunk=x\n");
    vela_test::CapturingLogWriter writer;
    ASSERT_EQ(XN_STATUS_OK, writer.Register());
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_WARNING);
    struct Case {
        const char* key;
        bool read;
        int expected;
    };
    // The bounds 1 and 100 are accepted. Values outside them or text that is no number keep 5 with
    // one warning. A missing key keeps 5 with none.
    const Case cases[] = {{"Low", false, 5}, {"Bottom", true, 1}, {"Top", true, 100},
                          {"High", false, 5}, {"Junk", false, 5}, {"Missing", false, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        writer.Clear();
        int value = 5;
        EXPECT_EQ(c.read, ReadFromINIInRange(file, "S", c.key, value, 1, 100, false));
        EXPECT_EQ(c.expected, value);
        EXPECT_EQ(c.read || std::string(c.key) == "Missing" ? 0u : 1u, writer.m_entries.size());
    }
    writer.Clear();
    int value = 5;
    ReadFromINIInRange(file, "S", "High", value, 1, 100, false);
    ASSERT_EQ(1u, writer.m_entries.size());
    // The warning names the file, section, key, value, range and the value that stays.
    EXPECT_EQ(file + ": [S] High=101 is not within 1 to 100; 5 stays", writer.m_entries[0].strMessage);
    float real = 2.0f;
    // 0.25 is below 0.5 and refused, but within 0 to 10 it is stored.
    EXPECT_FALSE(ReadFromINIInRange(file, "S", "Real", real, 0.5f, 10.0f, false));
    EXPECT_EQ(2.0f, real);
    EXPECT_TRUE(ReadFromINIInRange(file, "S", "Real", real, 0.0f, 10.0f, false));
    EXPECT_EQ(0.25f, real);
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
}

TEST(IniPlainReadersTest, StringIntDoubleBool) {
    TempDir temp;
    const std::string file = temp.File("plain.ini");
    // These readers parse more loosely than the templated ones: trailing text after a number is
    // ignored.
    WriteWholeFile(file,
                   "[S]\nText=abc\nEmpty=\nInt= -17x\nNoInt=abc\nBig=99999999999\nDouble=2.5e-1z\n"
                   "True=tRuE\nFalse=false\nOne=1\nZero=0\nTwo=2\nWord=yes\n");

    std::string text = "default";
    EXPECT_TRUE(ReadStringFromINI(file, "S", "Empty", text, false));
    EXPECT_EQ(text, "");
    text = "default";
    EXPECT_FALSE(ReadStringFromINI(file, "S", "Missing", text, false));
    EXPECT_EQ(text, "default");

    struct IntCase {
        const char* key;
        bool found;
        int expected;
    };
    // "-17x" gives -17, "abc" gives 0 and still reports true, and 99999999999 gives 2147483647,
    // the int maximum. An empty or missing value reports false and keeps 55.
    const IntCase ints[] = {{"Int", true, -17},       {"NoInt", true, 0},      {"Big", true, 2147483647},
                            {"Empty", false, 55},     {"Missing", false, 55}};
    for (const IntCase& c : ints) {
        int value = 55;
        EXPECT_EQ(ReadIntFromINI(file, "S", c.key, value, false), c.found) << c.key;
        EXPECT_EQ(value, c.expected) << c.key;
    }
    double d = 0;
    // Trailing text after a number is ignored here too: "2.5e-1z" gives 0.25.
    EXPECT_TRUE(ReadDoubleFromINI(file, "S", "Double", d, false));
    EXPECT_EQ(d, 0.25);
    d = 3;
    EXPECT_FALSE(ReadDoubleFromINI(file, "S", "Empty", d, false));
    EXPECT_EQ(d, 3);

    struct BoolCase {
        const char* key;
        bool found;
        bool expected;
    };
    // The words true and false match in any case, along with 1 and 0. Any other word ("yes") gives
    // false yet reports success.
    const BoolCase bools[] = {{"True", true, true}, {"False", true, false}, {"One", true, true},
                              {"Zero", true, false}, {"Word", true, false}};
    for (const BoolCase& c : bools) {
        bool value = !c.expected;
        EXPECT_EQ(ReadBoolFromINI(file, "S", c.key, value, false), c.found) << c.key;
        EXPECT_EQ(value, c.expected) << c.key;
    }
    bool untouched = true;
    // Only 2 of these values is refused. It prints its complaint to stderr and keeps the target.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadBoolFromINI(file, "S", "Two", untouched, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "INI parameter 'Two' expected boolean type, got '2'\n");
    EXPECT_TRUE(untouched);

    // With echo on, these readers label each value with its type, (str), (int), (double) or
    // (bool), where the templated reader prints (obj).
    testing::internal::CaptureStdout();
    int i = 0;
    bool b = false;
    ReadStringFromINI(file, "S", "Text", text, true);
    ReadIntFromINI(file, "S", "Int", i, true);
    ReadDoubleFromINI(file, "S", "Double", d, true);
    ReadBoolFromINI(file, "S", "True", b, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Read 'Text'(str) = abc\nRead 'Int'(int) = -17\nRead 'Double'(double) = 0.25\n"
              "Read 'True'(bool) = 1\n");
}

TEST(IniKeyRuleTest, MemberNamesToKeys) {
    struct Case {
        const char* name;
        const char* stripped;
        const char* key;
    };
    // StrippedScope keeps what follows the last "::" or ".", then drops a leading lower-case "m_"
    // or "s_". "M_x" keeps its prefix, and "m_" leaves "". UppercaseFirstLetter raises only the
    // first character, so "x_y" becomes "X_y", and an empty name stays empty.
    const Case cases[] = {
        {"elbowStateHysteresisDeg", "elbowStateHysteresisDeg", "ElbowStateHysteresisDeg"},
        {"multiResContainer.dilatedRes", "dilatedRes", "DilatedRes"},
        {"m_SSE", "SSE", "SSE"},
        {"s_fScale", "fScale", "FScale"},
        {"TorsoFitting::m_nMax", "nMax", "NMax"},
        {"a::b.c::d.m_e", "e", "E"},
        {"M_x", "M_x", "M_x"},
        {"x_y", "x_y", "X_y"},
        {"m_", "", ""},
        {"q", "q", "Q"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrippedScope(c.name), c.stripped) << c.name;
        EXPECT_EQ(UppercaseFirstLetter(StrippedScope(c.name)), c.key) << c.name;
    }
    // A class that applies only the upper-casing keeps the prefix.
    EXPECT_EQ(UppercaseFirstLetter("m_nMaxIterations"), "M_nMaxIterations");
}

}  // namespace
