// The per-call INI reader of start-up settings. Nothing is cached: each read
// loads the whole file again, unless the caller reads the file once and
// takes its keys from that text.

#include <cstdlib>
#include <cstring>

#include "OSLayer/XnOS.h"

namespace {

// Finds one key's value in an INI text. SearchText walks the text line by line, tracking whether
// it is inside the requested section, and copies out what follows the first '=' of the matching
// key. SearchFile checks the arguments, loads the whole file under the size cap with
// xnOSLoadTextFile, hands the text to a search callback and frees it. The string reader reuses the
// text reader on that loaded text, so its arguments are checked twice. The int, double and float
// readers parse the copied value.
bool IsBlank(XnChar c) {
    return c == ' ' || c == '\t';
}

bool IsLineEnd(XnChar c) {
    return c == '\r' || c == '\n' || c == '\0';
}

// Exact, case-sensitive comparison with no trimming: in the line "Key =1" the key is "Key " and
// does not match "Key".
bool SameText(const XnChar* pBegin, const XnChar* pEnd, const XnChar* text) {
    size_t n = (size_t)(pEnd - pBegin);
    return strlen(text) == n && memcmp(pBegin, text, n) == 0;
}

// Finds key in the first occurrence of section; value receives at most
// XN_INI_MAX_LEN characters and a terminator.
XnStatus SearchText(const XnChar* pText, const XnChar* cpSection, const XnChar* cpKey,
                    XnChar value[XN_INI_MAX_LEN + 1]) {
    bool bInSection = false;
    const XnChar* p = pText;
    // Every branch below leaves p at a line end or the terminator, so each line end is consumed by
    // the blank-line step on the next pass.
    while (*p != '\0') {
        while (IsBlank(*p)) {
            ++p;
        }
        const XnChar* pLineEnd = p;
        while (!IsLineEnd(*pLineEnd)) {
            ++pLineEnd;
        }
        // Steps over one '\r' or '\n' at a time, so "\r\n" takes two passes.
        if (p == pLineEnd) {
            // Blank line: step over its end.
            if (*p != '\0') {
                ++p;
            }
            continue;
        }
        // A comment marker counts only as a line's first non-blank character.
        if (*p == '#' || *p == ';') {
            p = pLineEnd;
            continue;
        }
        if (*p == '[') {
            // The search for ']' stays within the current line. A header that is unclosed or
            // longer than XN_INI_MAX_LEN is ignored and leaves bInSection as it was.
            const XnChar* pClose = (const XnChar*)memchr(p + 1, ']', (size_t)(pLineEnd - p - 1));
            if (pClose != nullptr && pClose - (p + 1) <= XN_INI_MAX_LEN) {
                // The matching section ends at the next valid header, so a later repeat of the
                // same section is never read.
                if (bInSection) {
                    return XN_STATUS_OS_INI_READ_FAILED;
                }
                bInSection = SameText(p + 1, pClose, cpSection);
            }
            p = pLineEnd;
            continue;
        }
        if (bInSection) {
            const XnChar* pEquals = (const XnChar*)memchr(p, '=', (size_t)(pLineEnd - p));
            // The value is everything after '=' up to the line end, trailing blanks included, cut
            // to XN_INI_MAX_LEN characters.
            if (pEquals != nullptr && pEquals - p <= XN_INI_MAX_LEN && SameText(p, pEquals, cpKey)) {
                size_t nLength = (size_t)(pLineEnd - (pEquals + 1));
                if (nLength > XN_INI_MAX_LEN) {
                    nLength = XN_INI_MAX_LEN;
                }
                memcpy(value, pEquals + 1, nLength);
                value[nLength] = '\0';
                return XN_STATUS_OK;
            }
        }
        p = pLineEnd;
    }
    // Reached when the section or the key is absent.
    return XN_STATUS_OS_INI_READ_FAILED;
}

// The checks every read shares: XN_STATUS_OK when they pass.
XnStatus CheckArguments(const XnChar* cpSource, const XnChar* cpSection, const XnChar* cpKey, const void* pDest) {
    // Null inputs are reported before a null destination.
    if (cpSection == nullptr || cpKey == nullptr || cpSource == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    return pDest == nullptr ? XN_STATUS_NULL_OUTPUT_PTR : XN_STATUS_OK;
}

// The file's text, once found and loaded (freed with xnOSFree), given to
// `search`.
template <typename Search>
XnStatus SearchFile(const XnChar* cpINIFile, const XnChar* cpSection, const XnChar* cpKey, const void* pDest,
                    Search search) {
    XnStatus rc = CheckArguments(cpINIFile, cpSection, cpKey, pDest);
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    XnBool bExists = FALSE;
    // If the existence check itself fails, bExists stays FALSE and the result is
    // XN_STATUS_OS_INI_FILE_NOT_FOUND.
    xnOSDoesFileExist(cpINIFile, &bExists);
    if (!bExists) {
        return XN_STATUS_OS_INI_FILE_NOT_FOUND;
    }
    XnChar* pText = nullptr;
    XnUInt64 nFileSize = 0;
    rc = xnOSLoadTextFile(cpINIFile, XN_INI_MAX_FILE_SIZE, &pText, &nFileSize);
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    // An empty file gives what a load of no bytes always gave.
    rc = nFileSize == 0 ? XN_STATUS_NULL_OUTPUT_PTR : search(pText);
    // Freed on every path after the search. The callbacks copy the value out before returning, so
    // nothing keeps pointing into pText.
    xnOSFree(pText);
    return rc;
}

XnStatus ReadValue(const XnChar* cpINIFile, const XnChar* cpSection, const XnChar* cpKey, const void* pDest,
                   XnChar value[XN_INI_MAX_LEN + 1]) {
    return SearchFile(cpINIFile, cpSection, cpKey, pDest,
                      [&](const XnChar* pText) { return SearchText(pText, cpSection, cpKey, value); });
}

}  // namespace

XnStatus xnOSReadStringFromINIText(const XnChar* cpText, const XnChar* cpSection, const XnChar* cpKey,
                                   XnChar* cpDest, const XnUInt32 nDestLength) {
    XnStatus rc = CheckArguments(cpText, cpSection, cpKey, cpDest);
    // value is read only after SearchText has filled it and returned XN_STATUS_OK.
    XnChar value[XN_INI_MAX_LEN + 1];
    if (rc == XN_STATUS_OK) {
        rc = SearchText(cpText, cpSection, cpKey, value);
    }
    // On a find, the result is xnOSStrCopy's own status for the destination capacity.
    return rc == XN_STATUS_OK ? xnOSStrCopy(cpDest, value, nDestLength) : rc;
}

XnStatus xnOSReadStringFromINI(const XnChar* cpINIFile, const XnChar* cpSection, const XnChar* cpKey,
                               XnChar* cpDest, const XnUInt32 nDestLength) {
    return SearchFile(cpINIFile, cpSection, cpKey, cpDest, [&](const XnChar* pText) {
        return xnOSReadStringFromINIText(pText, cpSection, cpKey, cpDest, nDestLength);
    });
}

XnStatus xnOSReadIntFromINI(const XnChar* cpINIFile, const XnChar* cpSection, const XnChar* cpKey,
                            XnInt32* nDest) {
    XnChar value[XN_INI_MAX_LEN + 1];
    XnStatus rc = ReadValue(cpINIFile, cpSection, cpKey, nDest, value);
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    // Base 10, leading blanks skipped and trailing text ignored: "12abc" gives 12, and text with
    // no number gives 0 with XN_STATUS_OK.
    long nValue = strtol(value, nullptr, 10);
    // Clamped into the 32-bit range: where long is 64 bits, "3000000000" gives INT32_MAX.
    if (nValue > INT32_MAX) {
        nValue = INT32_MAX;
    } else if (nValue < INT32_MIN) {
        nValue = INT32_MIN;
    }
    *nDest = (XnInt32)nValue;
    return XN_STATUS_OK;
}

XnStatus xnOSReadDoubleFromINI(const XnChar* cpINIFile, const XnChar* cpSection, const XnChar* cpKey,
                               XnDouble* fDest) {
    XnChar value[XN_INI_MAX_LEN + 1];
    XnStatus rc = ReadValue(cpINIFile, cpSection, cpKey, fDest, value);
    if (rc != XN_STATUS_OK) {
        return rc;
    }
    *fDest = strtod(value, nullptr);
    return XN_STATUS_OK;
}

XnStatus xnOSReadFloatFromINI(const XnChar* cpINIFile, const XnChar* cpSection, const XnChar* cpKey,
                              XnFloat* fDest) {
    // Checked here because the double reader only ever sees the local fValue's address, which is
    // never null.
    if (fDest == nullptr) {
        return XN_STATUS_NULL_OUTPUT_PTR;
    }
    XnDouble fValue = 0;
    XnStatus rc = xnOSReadDoubleFromINI(cpINIFile, cpSection, cpKey, &fValue);
    if (rc == XN_STATUS_OK) {
        *fDest = (XnFloat)fValue;
    }
    return rc;
}

XnStatus xnOSWriteStringToINI(const XnChar*, const XnChar*, const XnChar*, const XnChar*) {
    return XN_STATUS_OS_INI_WRITE_FAILED;
}

XnStatus xnOSWriteIntToINI(const XnChar*, const XnChar*, const XnChar*, const XnUInt32) {
    return XN_STATUS_OS_INI_WRITE_FAILED;
}

XnStatus xnOSWriteFloatToINI(const XnChar*, const XnChar*, const XnChar*, const XnFloat) {
    return XN_STATUS_OS_INI_WRITE_FAILED;
}

XnStatus xnOSWriteDoubleToINI(const XnChar*, const XnChar*, const XnChar*, const XnDouble) {
    return XN_STATUS_OS_INI_WRITE_FAILED;
}
