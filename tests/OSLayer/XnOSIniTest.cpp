/*
 * Checks the INI readers of the OS layer against files written into a temporary directory. It
 * covers line endings, case-sensitive sections, exact keys and values, length limits, number
 * parsing, status codes for bad input, and refusal of a file that holds a zero byte. The fixture's
 * Write gives each file a fresh name from a counter, so files written in one test never overwrite
 * each other. ReadString wraps the string reader with a buffer of a chosen size and returns the
 * text as a std::string. The four writers are checked only for the failure status they return.
 */
#include <gtest/gtest.h>

#include <string>

#include "OSLayer/XnOS.h"
#include "TempDir.h"

namespace {

using vela_test::TempDir;

class XnOSIni : public testing::Test {
protected:
    // Names files t0.ini, t1.ini and so on from m_nFiles, so a loop that writes once per pass gets
    // a new file each time; the path it returns is what the read calls take.
    std::string Write(const std::string& content) {
        const std::string path = m_dir.File("t" + std::to_string(m_nFiles++) + ".ini");
        vela_test::WriteWholeFile(path, content);
        return path;
    }
    XnStatus ReadString(const std::string& path, const char* section, const char* key, std::string* value,
                        XnUInt32 size = 512) {
        // The zero fill means the copy below stops at the first zero the reader leaves, so a
        // reader that writes nothing gives an empty string.
        std::string buf(size, '\0');
        // The reader is told the buffer holds size bytes; the text is copied into value whatever
        // rc is, so a failing call still overwrites value.
        XnStatus rc = xnOSReadStringFromINI(path.c_str(), section, key, buf.data(), size);
        *value = buf.c_str();
        return rc;
    }

    TempDir m_dir;
    int m_nFiles = 0;
};

TEST_F(XnOSIni, LineEndsAndCaseSensitiveSections) {
    // LF, CRLF and a lone CR are each tried as the line end; streaming eol into the failure
    // message shows which one broke.
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        const std::string path = Write(std::string("[Log]") + eol + "Verbosity=0" + eol + "Other=5" + eol);
        XnInt32 value = -1;
        ASSERT_EQ(XN_STATUS_OK, xnOSReadIntFromINI(path.c_str(), "Log", "Verbosity", &value)) << eol;
        EXPECT_EQ(0, value);
        ASSERT_EQ(XN_STATUS_OK, xnOSReadIntFromINI(path.c_str(), "Log", "Other", &value));
        EXPECT_EQ(5, value);
        // Section names are matched case-sensitively: "log" does not find "[Log]".
        EXPECT_EQ(XN_STATUS_OS_INI_READ_FAILED, xnOSReadIntFromINI(path.c_str(), "log", "Verbosity", &value));
    }
}

TEST_F(XnOSIni, KeysAndValuesAreKeptExactly) {
    const std::string path = Write(
        "Before=1\n"
        "[Log]\n"
        "Spaced = 0\n"
        "   Indented=2 ; comment\n"
        "Empty=\n"
        "# Hidden=1\n"
        "; Hidden2=1\n"
        "[Broken\n"
        "After=3\n"
        "Dup=first\n"
        "Dup=second\n"
        "[Next] trailing text\n"
        "Key=4\n"
        "[Log]\n"
        "Later=5\n");
    XnInt32 value = -1;
    std::string text;
    // The key is stored with the space before '=', so "Spaced" finds nothing; "Spaced " with the
    // trailing space finds " 0", its leading space kept.
    EXPECT_EQ(XN_STATUS_OS_INI_READ_FAILED, xnOSReadIntFromINI(path.c_str(), "Log", "Spaced", &value));
    EXPECT_EQ(XN_STATUS_OK, ReadString(path, "Log", "Spaced ", &text));
    EXPECT_EQ(" 0", text);
    // Spaces before a key are skipped, while the value keeps everything after '=', including the
    // ';' text; the int read still gets 2 from the leading digits.
    ASSERT_EQ(XN_STATUS_OK, xnOSReadIntFromINI(path.c_str(), "Log", "Indented", &value));
    EXPECT_EQ(2, value);
    EXPECT_EQ(XN_STATUS_OK, ReadString(path, "Log", "Indented", &text));
    EXPECT_EQ("2 ; comment", text);
    EXPECT_EQ(XN_STATUS_OK, ReadString(path, "Log", "Empty", &text));
    EXPECT_EQ("", text);
    EXPECT_EQ(XN_STATUS_OK, xnOSReadIntFromINI(path.c_str(), "Log", "Empty", &value));
    EXPECT_EQ(0, value);  // no digits reads as 0
    // Lines opening with '#' or ';' are not keys, and Before sits above every header, so no
    // section holds it.
    EXPECT_EQ(XN_STATUS_OS_INI_READ_FAILED, ReadString(path, "Log", "Hidden", &text));
    EXPECT_EQ(XN_STATUS_OS_INI_READ_FAILED, ReadString(path, "Log", "Before", &text));
    // A "[" line without "]" is no header: the section goes on.
    EXPECT_EQ(XN_STATUS_OK, ReadString(path, "Log", "After", &text));
    EXPECT_EQ("3", text);
    // With a key given twice in a section, the first line wins.
    EXPECT_EQ(XN_STATUS_OK, ReadString(path, "Log", "Dup", &text));
    EXPECT_EQ("first", text);
    // Text after ']' does not stop a header line from opening its section.
    EXPECT_EQ(XN_STATUS_OK, ReadString(path, "Next", "Key", &text));
    EXPECT_EQ("4", text);
    // Only the first occurrence of a section is searched.
    EXPECT_EQ(XN_STATUS_OS_INI_READ_FAILED, ReadString(path, "Log", "Later", &text));
}

TEST_F(XnOSIni, LengthLimits) {
    const std::string path = Write("[S]\nLong=" + std::string(300, 'v') + "\n" + std::string(257, 'k') + "=1\n" +
                                   std::string(256, 'K') + "=2\n");
    std::string text;
    // The 300 v's come back as 256 with a 257-byte buffer: the value is cut to 256 characters plus
    // the terminator.
    ASSERT_EQ(XN_STATUS_OK, ReadString(path, "S", "Long", &text, 257));
    EXPECT_EQ(std::string(256, 'v'), text);
    // One byte less cannot hold those 256 characters and the terminator, so the read reports the
    // buffer as too small.
    EXPECT_EQ(XN_STATUS_INTERNAL_BUFFER_TOO_SMALL, ReadString(path, "S", "Long", &text, 256));
    // A key of 257 characters is not found, while one of 256 is.
    EXPECT_EQ(XN_STATUS_OS_INI_READ_FAILED, ReadString(path, "S", std::string(257, 'k').c_str(), &text));
    EXPECT_EQ(XN_STATUS_OK, ReadString(path, "S", std::string(256, 'K').c_str(), &text));
    EXPECT_EQ("2", text);
}

TEST_F(XnOSIni, NumbersAndFailures) {
    // Int reads take the signed leading digits (-12abc gives -12) and clamp 99999999999 to
    // 2147483647; the float and double reads take 2.5e1 and stop at the x.
    const std::string path = Write("[N]\nNeg=-12abc\nReal=2.5e1x\nBig=99999999999\n");
    XnInt32 value = 0;
    ASSERT_EQ(XN_STATUS_OK, xnOSReadIntFromINI(path.c_str(), "N", "Neg", &value));
    EXPECT_EQ(-12, value);
    ASSERT_EQ(XN_STATUS_OK, xnOSReadIntFromINI(path.c_str(), "N", "Big", &value));
    EXPECT_EQ(2147483647, value);
    XnDouble d = 0;
    ASSERT_EQ(XN_STATUS_OK, xnOSReadDoubleFromINI(path.c_str(), "N", "Real", &d));
    EXPECT_EQ(25.0, d);
    XnFloat f = 0;
    ASSERT_EQ(XN_STATUS_OK, xnOSReadFloatFromINI(path.c_str(), "N", "Real", &f));
    EXPECT_EQ(25.0f, f);
    // A null output pointer and a null section give distinct null-pointer statuses.
    EXPECT_EQ(XN_STATUS_NULL_OUTPUT_PTR, xnOSReadFloatFromINI(path.c_str(), "N", "Real", nullptr));
    EXPECT_EQ(XN_STATUS_NULL_INPUT_PTR, xnOSReadIntFromINI(path.c_str(), nullptr, "Neg", &value));

    const std::string empty = Write("");
    // An empty file gives XN_STATUS_NULL_OUTPUT_PTR, unlike the missing file below, which has its
    // own not-found status.
    EXPECT_EQ(XN_STATUS_NULL_OUTPUT_PTR, xnOSReadIntFromINI(empty.c_str(), "N", "Neg", &value));
    EXPECT_EQ(XN_STATUS_OS_INI_FILE_NOT_FOUND,
              xnOSReadIntFromINI(m_dir.File("missing.ini").c_str(), "N", "Neg", &value));
    // Each writer returns the write-failed status, even on this existing, readable file.
    EXPECT_EQ(XN_STATUS_OS_INI_WRITE_FAILED, xnOSWriteIntToINI(path.c_str(), "N", "Neg", 1));
    EXPECT_EQ(XN_STATUS_OS_INI_WRITE_FAILED, xnOSWriteStringToINI(path.c_str(), "N", "Neg", "1"));
    EXPECT_EQ(XN_STATUS_OS_INI_WRITE_FAILED, xnOSWriteFloatToINI(path.c_str(), "N", "Neg", 1.0f));
    EXPECT_EQ(XN_STATUS_OS_INI_WRITE_FAILED, xnOSWriteDoubleToINI(path.c_str(), "N", "Neg", 1.0));
}

// A file holding a zero byte is no text: none of it is read, not even what
// comes before the zero, which would pass for the whole file.
TEST_F(XnOSIni, AZeroByteMakesTheFileNoText) {
    // The length 13 is passed so the string keeps the embedded zero and the B=2 line after it.
    const std::string path = Write(std::string("[S]\nA=1\n\0B=2\n", 13));
    XnInt32 value = 0;
    EXPECT_EQ(XN_STATUS_OS_FILE_READ_FAILED, xnOSReadIntFromINI(path.c_str(), "S", "A", &value));
    EXPECT_EQ(XN_STATUS_OS_FILE_READ_FAILED, xnOSReadIntFromINI(path.c_str(), "S", "B", &value));
    // Both failed reads leave value at 0.
    EXPECT_EQ(0, value);
}

}  // namespace
