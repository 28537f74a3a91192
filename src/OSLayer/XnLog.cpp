/*
 * Implements the logging core on one shared LogData: a table of masks, each with a minimum
 * severity, a default minimum, and a list of writers behind a lock. Messages come in by mask name,
 * looked up on each call, or by a logger handle that points at a mask's entry in the table. Both
 * paths filter on severity, format the text into a fixed buffer outside the lock, and then pass it
 * to each writer under the lock. Filter changes rewrite the table and announce themselves to the
 * writers, and a newly registered writer first gets a banner. Once LogData is destroyed, calls
 * that fetch it find no instance and return early.
 */
#include "OSLayer/XnLog.h"

#include <cstring>
#include <ctime>

#include "OSLayer/XnArray.h"
#include "OSLayer/XnDump.h"
#include "OSLayer/XnLogData.h"
#include "OSLayer/XnOS.h"

namespace {

// Constant-initialised, so it is valid before and after every other static.
std::atomic<bool> g_bLogDataDestroyed{false};

// Mask name on the core's own entries: the banner and the filter report.
const XnChar* const kLogMask = "Log";

// A log entry that carries its own text. strMessage points into strBuffer, so the entry must not
// be copied or moved while a writer can still read it.
struct XnBufferedLogEntry : XnLogEntry {
    XnBufferedLogEntry() : XnLogEntry() {
        strBuffer[0] = '\0';
        strMessage = strBuffer;
    }
    XnChar strBuffer[XN_LOG_MAX_ENTRY_LENGTH];
};

// Returns the table entry for strMask. When the mask is absent and bCreate is set, it adds one at
// the current default minimum. A failed insert, or an absent mask without bCreate, gives null.
XnLogger* GetLoggerForMask(LogData* pData, const XnChar* strMask, XnBool bCreate) {
    xnl::StringsHash<XnLogger>& masks = *pData->m_pMasksHash;
    xnl::StringsHash<XnLogger>::Iterator it = masks.Find(strMask);
    if (it != masks.End()) {
        return &it->value;
    }
    // The new entry starts with a null name. It is filled in only after the second lookup below.
    if (!bCreate || masks.Set(strMask, XnLogger{pData->m_nDefaultMinSeverity, nullptr}) != XN_STATUS_OK) {
        return nullptr;
    }
    it = masks.Find(strMask);
    // The logger names its mask by the table's own copy of the name.
    it->value.strMask = it->key;
    return &it->value;
}

// A null or unknown mask falls back to the default minimum and never adds a table entry.
XnInt32 MinSeverityOf(LogData* pData, const XnChar* strMask) {
    XnLogger* pLogger = strMask == nullptr ? nullptr : GetLoggerForMask(pData, strMask, FALSE);
    return pLogger != nullptr ? pLogger->nMinSeverity : pData->m_nDefaultMinSeverity;
}

// Sets the default and overwrites every existing mask. Per-mask minimums and off bits are lost.
// Masks added later start from this default.
void SetAllMasks(LogData* pData, XnInt32 nMinSeverity) {
    pData->m_nDefaultMinSeverity = nMinSeverity;
    for (auto& pair : *pData->m_pMasksHash) {
        pair.value.nMinSeverity = nMinSeverity;
    }
}

// If nSize is shorter than the formatted text, the text is cut to nSize - 1 characters plus the
// terminator. nWritten is ignored.
void FormatV(XnChar* strBuffer, XnUInt32 nSize, const XnChar* strFormat, va_list args) {
    XnUInt32 nWritten = 0;
    // A text that does not fit is kept cut.
    xnOSStrFormatV(strBuffer, nSize, &nWritten, strFormat, args);
    strBuffer[nSize - 1] = '\0';
}

// Fills every field of the entry. Only strBuffer is copied; the mask and file pointers must
// outlive the writers' use of the entry.
void FillEntryV(XnBufferedLogEntry* pEntry, const XnChar* strMask, XnLogSeverity nSeverity, const XnChar* strFile,
                XnUInt32 nLine, const XnChar* strFormat, va_list args) {
    FormatV(pEntry->strBuffer, sizeof(pEntry->strBuffer), strFormat, args);
    xnOSGetHighResTimeStamp(&pEntry->nTimestamp);
    pEntry->nSeverity = nSeverity;
    pEntry->strSeverity = xnLogGetSeverityString(nSeverity);
    pEntry->strMask = strMask;
    pEntry->strFile = strFile;
    pEntry->nLine = nLine;
}

void FillEntry(XnBufferedLogEntry* pEntry, const XnChar* strMask, XnLogSeverity nSeverity, const XnChar* strFile,
               XnUInt32 nLine, const XnChar* strFormat, ...) __attribute__((format(printf, 6, 7)));
void FillEntry(XnBufferedLogEntry* pEntry, const XnChar* strMask, XnLogSeverity nSeverity, const XnChar* strFile,
               XnUInt32 nLine, const XnChar* strFormat, ...) {
    va_list args;
    va_start(args, strFormat);
    FillEntryV(pEntry, strMask, nSeverity, strFile, nLine, strFormat, args);
    va_end(args);
}

// Callers hold the lock. The successor is taken first, so a writer may leave
// the list from its own callback.
void WriteEntryToAll(LogData* pData, const XnLogEntry* pEntry) {
    for (auto it = pData->m_writers.Begin(); it != pData->m_writers.End();) {
        XnLogWriter* pWriter = *it++;
        pWriter->WriteEntry(pEntry, pWriter->pCookie);
    }
}

// The unlocked flag check skips formatting when no writer is registered. The entry is built on the
// stack outside the lock, and only the dispatch is serialised.
void WriteEntryV(LogData* pData, const XnChar* strMask, XnLogSeverity nSeverity, const XnChar* strFile,
                 XnUInt32 nLine, const XnChar* strFormat, va_list args) {
    if (!pData->m_bAnyWriters.load(std::memory_order_acquire)) {
        return;
    }
    XnBufferedLogEntry entry;
    FillEntryV(&entry, strMask, nSeverity, strFile, nLine, strFormat, args);
    xnl::AutoCSLocker lock(pData->m_hLock);
    WriteEntryToAll(pData, &entry);
}

void WriteEntry(LogData* pData, const XnChar* strMask, XnLogSeverity nSeverity, const XnChar* strFile,
                XnUInt32 nLine, const XnChar* strFormat, ...) __attribute__((format(printf, 6, 7)));
void WriteEntry(LogData* pData, const XnChar* strMask, XnLogSeverity nSeverity, const XnChar* strFile,
                XnUInt32 nLine, const XnChar* strFormat, ...) {
    va_list args;
    va_start(args, strFormat);
    WriteEntryV(pData, strMask, nSeverity, strFile, nLine, strFormat, args);
    va_end(args);
}

// Same flow as WriteEntryV, but writers get the bare text through WriteUnformatted: no time stamp,
// severity or mask. The text is capped at XN_LOG_MAX_NO_ENTRY_LENGTH.
void WriteNoEntryV(LogData* pData, const XnChar* strFormat, va_list args) {
    if (!pData->m_bAnyWriters.load(std::memory_order_acquire)) {
        return;
    }
    XnChar strMessage[XN_LOG_MAX_NO_ENTRY_LENGTH];
    FormatV(strMessage, sizeof(strMessage), strFormat, args);
    xnl::AutoCSLocker lock(pData->m_hLock);
    for (auto it = pData->m_writers.Begin(); it != pData->m_writers.End();) {
        XnLogWriter* pWriter = *it++;
        pWriter->WriteUnformatted(strMessage, pWriter->pCookie);
    }
}

// The message as an entry, then the bytes 16 to a line, each line an entry.
void WriteBinaryDataV(LogData* pData, const XnChar* strMask, XnLogSeverity nSeverity, const XnChar* strFile,
                      XnUInt32 nLine, const XnUInt8* pBinData, XnUInt32 nDataSize, const XnChar* strFormat,
                      va_list args) {
    // The message is written even when pBinData is null. Each dump line then goes through
    // WriteEntry again, so every line is a full entry with the same mask, severity and source
    // line.
    WriteEntryV(pData, strMask, nSeverity, strFile, nLine, strFormat, args);
    if (pBinData == nullptr) {
        return;
    }
    XnChar strLine[128];
    XnUInt32 nLength = 0;
    // For 20 bytes the first line is "     0: " followed by 16 hex pairs, sent at i = 15. The
    // second is "    16: " followed by 4 pairs, sent at i = 19 because it is the last byte. A full
    // line is 8 + 48 characters, well inside 128.
    for (XnUInt32 i = 0; i < nDataSize; ++i) {
        if (i % 16 == 0) {
            nLength = 0;
            xnLogAppendFormat(strLine, sizeof(strLine), &nLength, "%6u: ", i);
        }
        xnLogAppendFormat(strLine, sizeof(strLine), &nLength, "%02x ", pBinData[i]);
        if (i % 16 == 15 || i == nDataSize - 1) {
            WriteEntry(pData, strMask, nSeverity, strFile, nLine, "%s", strLine);
        }
    }
}

// Reports the default minimum and each mask that differs from it. Example: default INFO and mask
// Foo at ERROR give "--- Filter Info --- Minimum Severity: INFO. Overriding Masks - 'Foo': ERROR".
// A minimum carrying the off bit prints as UNKNOWN.
void BuildFilterMessage(LogData* pData, XnBufferedLogEntry* pEntry) {
    XnChar strText[XN_LOG_MAX_ENTRY_LENGTH];
    XnUInt32 nLength = 0;
    strText[0] = '\0';
    // Masks are compared against the default as it stands now. A mask equal to the default is not
    // listed.
    const XnInt32 nDefault = pData->m_nDefaultMinSeverity;
    xnLogAppendFormat(strText, sizeof(strText), &nLength, "--- Filter Info --- Minimum Severity: %s",
                      xnLogGetSeverityString(static_cast<XnLogSeverity>(nDefault)));
    XnBool bFirst = TRUE;
    for (const auto& pair : *pData->m_pMasksHash) {
        if (pair.value.nMinSeverity == nDefault) {
            continue;
        }
        xnLogAppendFormat(strText, sizeof(strText), &nLength, "%s", bFirst ? ". Overriding Masks - " : ", ");
        bFirst = FALSE;
        xnLogAppendFormat(strText, sizeof(strText), &nLength, "'%s': %s", pair.key,
                          xnLogGetSeverityString(static_cast<XnLogSeverity>(pair.value.nMinSeverity)));
    }
    FillEntry(pEntry, kLogMask, XN_LOG_INFO, __FILE__, __LINE__, "%s", strText);
}

// Callers hold the lock, so no other entry can reach the writer first.
void WriteBanner(LogData* pData, XnLogWriter* pWriter) {
    // If the time does not fit or cannot be read, strTime ends up empty and the banner still goes
    // out.
    XnChar strTime[64];
    xnLogFormatLocalTime("%Y-%m-%d %H:%M:%S", strTime, sizeof(strTime));
    XnBufferedLogEntry entry;
    FillEntry(&entry, kLogMask, XN_LOG_INFO, __FILE__, __LINE__, "New log started on %s", strTime);
    // The same entry buffer is reused for the filter report. The first entry is handed over before
    // it is overwritten.
    pWriter->WriteEntry(&entry, pWriter->pCookie);
    BuildFilterMessage(pData, &entry);
    pWriter->WriteEntry(&entry, pWriter->pCookie);
}

}  // namespace

// --------------------------------------------------------------- LogData ---

LogData* LogData::Instance() {
    // Built on the first call. Once the destructor has set the flag, the same static is never
    // handed out again, so late callers during static teardown get null.
    static LogData s_data;
    return g_bLogDataDestroyed.load(std::memory_order_acquire) ? nullptr : &s_data;
}

// The default minimum starts at NONE, so nothing passes the filter until a minimum is set.
LogData::LogData()
    : m_pMasksHash(new xnl::StringsHash<XnLogger>),
      m_nDefaultMinSeverity(XN_LOG_SEVERITY_NONE),
      m_bAnyWriters(FALSE),
      m_hLock(nullptr) {
    m_strLogDir[0] = '\0';
    m_strSessionTimestamp[0] = '\0';
    xnOSCreateCriticalSection(&m_hLock);
}

LogData::~LogData() {
    // The built-in writers leave the list first, while the lock still exists.
    m_fileWriter.Unregister();
    m_consoleWriter.Unregister();
    // Any logger handle still held now reads NONE and blocks every named severity.
    SetAllMasks(this, XN_LOG_SEVERITY_NONE);
    m_strLogDir[0] = '\0';
    m_strSessionTimestamp[0] = '\0';
    // The flag is raised before the lock is closed, so Instance stops handing out this object
    // before its lock is gone.
    g_bLogDataDestroyed.store(true, std::memory_order_release);
    xnOSCloseCriticalSection(&m_hLock);
    // The mask table stays: logger handles held by other statics point into
    // it and read NONE from now on.
}

// ---------------------------------------------------------------- helpers ---

XnStatus xnLogAppendFormat(XnChar* strBuffer, XnUInt32 nSize, XnUInt32* pnLength, const XnChar* strFormat, ...) {
    // A buffer that is already full is left untouched.
    if (*pnLength >= nSize) {
        return XN_STATUS_INTERNAL_BUFFER_TOO_SMALL;
    }
    XnUInt32 nWritten = 0;
    va_list args;
    va_start(args, strFormat);
    // Formats at the current end of the text. Example: length 8 and "%02x " with byte 0x1f writes
    // three characters, giving length 11.
    XnStatus nRetVal = xnOSStrFormatV(strBuffer + *pnLength, nSize - *pnLength, &nWritten, strFormat, args);
    va_end(args);
    if (nRetVal != XN_STATUS_OK) {
        // Drop the cut piece.
        strBuffer[*pnLength] = '\0';
        return nRetVal;
    }
    *pnLength += nWritten;
    return XN_STATUS_OK;
}

XnStatus xnLogFormatLocalTime(const XnChar* strFormat, XnChar* strBuffer, XnUInt32 nSize) {
    time_t now = time(nullptr);
    struct tm local;
    // Checked first because the failure path below writes strBuffer[0].
    if (nSize == 0) {
        return XN_STATUS_INTERNAL_BUFFER_TOO_SMALL;
    }
    // strftime returns 0 when the result does not fit. The buffer is then emptied rather than left
    // partly written.
    if (localtime_r(&now, &local) == nullptr || strftime(strBuffer, nSize, strFormat, &local) == 0) {
        strBuffer[0] = '\0';
        return XN_STATUS_INTERNAL_BUFFER_TOO_SMALL;
    }
    return XN_STATUS_OK;
}

// ------------------------------------------------------------ severities ---

const XnChar* xnLogGetSeverityString(XnLogSeverity severity) {
    // Any value outside the five cases, including a minimum with the off bit, maps to UNKNOWN.
    switch (severity) {
        case XN_LOG_VERBOSE:
            return "VERBOSE";
        case XN_LOG_INFO:
            return "INFO";
        case XN_LOG_WARNING:
            return "WARNING";
        case XN_LOG_ERROR:
            return "ERROR";
        case XN_LOG_SEVERITY_NONE:
            return "NONE";
        default:
            return "UNKNOWN";
    }
}

// Nothing writes through it; opening it at load enters "RetValChecks" in the
// mask table with the default of that moment.
XnLogger* XN_LOGGER_RETVAL_CHECKS = xnLoggerOpen("RetValChecks");

// ------------------------------------------------------- writing by mask ---

namespace {

// The logging state when a message of this mask and severity passes the
// filter, else null.
LogData* DataIfEnabled(const XnChar* csLogMask, XnLogSeverity nSeverity) {
    LogData* pData = LogData::Instance();
    // NONE (10) is above every named severity, so a minimum of NONE blocks them all. Example:
    // minimum WARNING lets WARNING and ERROR through and drops INFO.
    return (pData != nullptr && nSeverity >= MinSeverityOf(pData, csLogMask)) ? pData : nullptr;
}

}  // namespace

// True only if the filter passes. A message may still reach no writer.
XnBool xnLogIsEnabled(const XnChar* csLogMask, XnLogSeverity nSeverity) {
    return DataIfEnabled(csLogMask, nSeverity) != nullptr;
}

// Adds the writer flag to the filter test; the flag is set and cleared by register and unregister.
XnBool xnLogWouldWrite(const XnChar* csLogMask, XnLogSeverity nSeverity) {
    const LogData* pData = DataIfEnabled(csLogMask, nSeverity);
    return pData != nullptr && pData->m_bAnyWriters.load(std::memory_order_acquire);
}

XnStatus xnLogWrite(const XnChar* csLogMask, XnLogSeverity nSeverity, const XnChar* csFile, XnUInt32 nLine,
                    const XnChar* csFormat, ...) {
    // A null mask is rejected here, although MinSeverityOf would accept one. Filtered-out messages
    // still return OK.
    if (csLogMask == nullptr || csFormat == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    LogData* pData = DataIfEnabled(csLogMask, nSeverity);
    if (pData == nullptr) {
        return XN_STATUS_OK;
    }
    va_list args;
    va_start(args, csFormat);
    WriteEntryV(pData, csLogMask, nSeverity, csFile, nLine, csFormat, args);
    va_end(args);
    return XN_STATUS_OK;
}

// The mask and severity only filter. The bare text written carries neither.
XnStatus xnLogWriteNoEntry(const XnChar* csLogMask, XnLogSeverity nSeverity, const XnChar* csFormat, ...) {
    if (csLogMask == nullptr || csFormat == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    LogData* pData = DataIfEnabled(csLogMask, nSeverity);
    if (pData == nullptr) {
        return XN_STATUS_OK;
    }
    va_list args;
    va_start(args, csFormat);
    WriteNoEntryV(pData, csFormat, args);
    va_end(args);
    return XN_STATUS_OK;
}

// With null pBinData only the formatted message is written. A zero size writes no dump lines.
XnStatus xnLogWriteBinaryData(const XnChar* csLogMask, XnLogSeverity nSeverity, const XnChar* csFile,
                              XnUInt32 nLine, const XnUInt8* pBinData, XnUInt32 nDataSize, const XnChar* csFormat,
                              ...) {
    if (csLogMask == nullptr || csFormat == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    LogData* pData = DataIfEnabled(csLogMask, nSeverity);
    if (pData == nullptr) {
        return XN_STATUS_OK;
    }
    va_list args;
    va_start(args, csFormat);
    WriteBinaryDataV(pData, csLogMask, nSeverity, csFile, nLine, pBinData, nDataSize, csFormat, args);
    va_end(args);
    return XN_STATUS_OK;
}

// ---------------------------------------------------- writing by handle ---

XnLogger* xnLoggerOpen(const XnChar* strMask) {
    // Opening a mask that exists returns the same table entry, so all handles for one name share
    // one minimum.
    LogData* pData = LogData::Instance();
    if (strMask == nullptr || pData == nullptr) {
        return nullptr;
    }
    return GetLoggerForMask(pData, strMask, TRUE);
}

// Reads the handle's own minimum, with no table lookup and no instance check.
XnBool xnLoggerIsEnabled(XnLogger* pLogger, XnLogSeverity severity) {
    return pLogger != nullptr && severity >= pLogger->nMinSeverity;
}

// The mask name written into the entry comes from the handle, so it is the table's copy of the
// name.
void xnLoggerWrite(XnLogger* pLogger, XnLogSeverity severity, const XnChar* strFile, XnUInt32 nLine,
                   const XnChar* strFormat, ...) {
    LogData* pData = LogData::Instance();
    if (!xnLoggerIsEnabled(pLogger, severity) || strFormat == nullptr || pData == nullptr) {
        return;
    }
    va_list args;
    va_start(args, strFormat);
    WriteEntryV(pData, pLogger->strMask, severity, strFile, nLine, strFormat, args);
    va_end(args);
}

void xnLoggerWriteNoEntry(XnLogger* pLogger, XnLogSeverity severity, const XnChar* strFormat, ...) {
    LogData* pData = LogData::Instance();
    if (!xnLoggerIsEnabled(pLogger, severity) || strFormat == nullptr || pData == nullptr) {
        return;
    }
    va_list args;
    va_start(args, strFormat);
    WriteNoEntryV(pData, strFormat, args);
    va_end(args);
}

void xnLoggerWriteBinaryData(XnLogger* pLogger, XnLogSeverity severity, const XnChar* strFile, XnUInt32 nLine,
                             const XnUInt8* pBinData, XnUInt32 nDataSize, const XnChar* strFormat, ...) {
    LogData* pData = LogData::Instance();
    if (!xnLoggerIsEnabled(pLogger, severity) || strFormat == nullptr || pData == nullptr) {
        return;
    }
    va_list args;
    va_start(args, strFormat);
    WriteBinaryDataV(pData, pLogger->strMask, severity, strFile, nLine, pBinData, nDataSize, strFormat, args);
    va_end(args);
}

// Removes the mask from the table. Later lookups of that name fall back to the default until it is
// opened or set again.
void _xnLoggerClose(XnLogger* pLogger) {
    LogData* pData = LogData::Instance();
    if (pLogger == nullptr || pData == nullptr) {
        return;
    }
    xnl::StringsHash<XnLogger>::Iterator it = pData->m_pMasksHash->Find(pLogger->strMask);
    // Removes only when the table's entry for that name is this very handle.
    if (it != pData->m_pMasksHash->End() && &it->value == pLogger) {
        pData->m_pMasksHash->Remove(it);
    }
}

// ------------------------------------------------------------- filtering ---

XnStatus xnLogSetMaskMinSeverity(const XnChar* strMask, XnLogSeverity minSeverity) {
    if (strMask == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    LogData* pData = LogData::Instance();
    if (pData == nullptr) {
        return XN_STATUS_ERROR;
    }
    // "ALL" resets the default and every mask, not a mask literally named ALL.
    if (strcmp(strMask, XN_LOG_MASK_ALL) == 0) {
        SetAllMasks(pData, minSeverity);
        return XN_STATUS_OK;
    }
    XnLogger* pLogger = GetLoggerForMask(pData, strMask, TRUE);
    if (pLogger == nullptr) {
        return XN_STATUS_ERROR;
    }
    // Overwrites the whole value, so any off bit on this mask is cleared too.
    pLogger->nMinSeverity = minSeverity;
    return XN_STATUS_OK;
}

XnLogSeverity xnLogGetMaskMinSeverity(const XnChar* strMask) {
    LogData* pData = LogData::Instance();
    if (pData == nullptr) {
        return XN_LOG_SEVERITY_NONE;
    }
    // The value may carry the off bit, so it can lie outside the enum.
    return static_cast<XnLogSeverity>(MinSeverityOf(pData, strMask));
}

XnStatus xnLogBCSetMaskState(const XnChar* csMask, XnBool bEnabled) {
    if (csMask == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    LogData* pData = LogData::Instance();
    if (pData == nullptr) {
        return XN_STATUS_ERROR;
    }
    // Toggles only the off bit and keeps the minimum beneath it. Example: 2 disabled becomes
    // 0x40000002, and enabling it again gives back 2.
    auto apply = [bEnabled](XnInt32 nMinSeverity) {
        return bEnabled ? (nMinSeverity & ~XN_LOG_MASK_OFF_BIT) : (nMinSeverity | XN_LOG_MASK_OFF_BIT);
    };
    if (strcmp(csMask, XN_LOG_MASK_ALL) == 0) {
        // "ALL" derives one value from the default and writes it to every mask, replacing their
        // own minimums.
        SetAllMasks(pData, apply(pData->m_nDefaultMinSeverity));
        return XN_STATUS_OK;
    }
    XnLogger* pLogger = GetLoggerForMask(pData, csMask, TRUE);
    if (pLogger == nullptr) {
        return XN_STATUS_ERROR;
    }
    pLogger->nMinSeverity = apply(pLogger->nMinSeverity);
    return XN_STATUS_OK;
}

XnStatus xnLogSetMaskState(const XnChar* csMask, XnBool bEnabled) { return xnLogBCSetMaskState(csMask, bEnabled); }

XnStatus xnLogBCSetSeverityFilter(XnLogSeverity nMinSeverity) {
    LogData* pData = LogData::Instance();
    if (pData == nullptr) {
        return XN_STATUS_ERROR;
    }
    // Keeps the default's off state while replacing every minimum. Example: a default of
    // 0x40000003 and a new filter of 1 give 0x40000001 on every mask.
    SetAllMasks(pData, nMinSeverity | (pData->m_nDefaultMinSeverity & XN_LOG_MASK_OFF_BIT));

    // The report is built before locking. Only delivery and the change notices run under the lock.
    XnBufferedLogEntry entry;
    BuildFilterMessage(pData, &entry);
    xnl::AutoCSLocker lock(pData->m_hLock);
    WriteEntryToAll(pData, &entry);
    // The successor is taken before each callback, as in WriteEntryToAll.
    for (auto it = pData->m_writers.Begin(); it != pData->m_writers.End();) {
        XnLogWriter* pWriter = *it++;
        pWriter->OnConfigurationChanged(pWriter->pCookie);
    }
    return XN_STATUS_OK;
}

XnStatus xnLogSetSeverityFilter(XnLogSeverity nMinSeverity) { return xnLogBCSetSeverityFilter(nMinSeverity); }

// --------------------------------------------------------------- writers ---

XnStatus xnLogRegisterLogWriter(XnLogWriter* pWriter) {
    if (pWriter == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    LogData* pData = LogData::Instance();
    if (pData == nullptr) {
        return XN_STATUS_ERROR;
    }
    xnl::AutoCSLocker lock(pData->m_hLock);
    // Added under the lock, so no entry can reach the writer before its banner.
    XnStatus nRetVal = pData->m_writers.AddLast(pWriter);
    if (nRetVal != XN_STATUS_OK) {
        return nRetVal;
    }
    // Raised before the banner. The banner goes only to this writer, and the writers already
    // registered see nothing.
    pData->m_bAnyWriters.store(TRUE, std::memory_order_release);
    WriteBanner(pData, pWriter);
    return XN_STATUS_OK;
}

void xnLogUnregisterLogWriter(XnLogWriter* pWriter) {
    LogData* pData = LogData::Instance();
    if (pData == nullptr) {
        return;
    }
    xnl::AutoCSLocker lock(pData->m_hLock);
    auto it = pData->m_writers.Find(pWriter);
    if (it != pData->m_writers.End()) {
        pData->m_writers.Remove(it);
    }
    // Recomputed from the list whether or not pWriter was found, so unregistering an unknown
    // writer is harmless.
    pData->m_bAnyWriters.store(!pData->m_writers.IsEmpty(), std::memory_order_release);
}

// Writers stay registered. Only their OnClosing callbacks run, and m_bAnyWriters is left as it is.
XnStatus xnLogClose() {
    LogData* pData = LogData::Instance();
    if (pData == nullptr) {
        return XN_STATUS_OK;
    }
    xnl::AutoCSLocker lock(pData->m_hLock);
    // A writer may leave the list (or make others leave) while closing: walk
    // a copy and skip writers that are gone by their turn.
    xnl::Array<XnLogWriter*> writers(pData->m_writers.Size());
    for (XnLogWriter* pWriter : pData->m_writers) {
        writers.AddLast(pWriter);
    }
    for (XnLogWriter* pWriter : writers) {
        if (pData->m_writers.Find(pWriter) != pData->m_writers.End()) {
            pWriter->OnClosing(pWriter->pCookie);
        }
    }
    // The next log file gets a new folder choice and a new name.
    pData->m_strLogDir[0] = '\0';
    pData->m_strSessionTimestamp[0] = '\0';
    // After closing, every mask and the default block all named severities, and every dump mask is
    // off.
    SetAllMasks(pData, XN_LOG_SEVERITY_NONE);
    xnDumpSetMaskState(XN_LOG_MASK_ALL, FALSE);
    return XN_STATUS_OK;
}

// ------------------------------------------------------------ INI set-up ---

XnStatus xnLogReadMasksFromINI(const XnChar* cpINIFileName, const XnChar* cpSectionName, const XnChar* cpKey,
                               XnSetMaskFunc pSetMaskFunc) {
    if (pSetMaskFunc == nullptr) {
        return XN_STATUS_NULL_INPUT_PTR;
    }
    XnChar strMasks[XN_INI_MAX_LEN];
    // A missing key leaves every mask untouched and counts as success.
    if (xnOSReadStringFromINI(cpINIFileName, cpSectionName, cpKey, strMasks, sizeof(strMasks)) != XN_STATUS_OK) {
        return XN_STATUS_OK;
    }
    // Once the key is found, every mask is turned off first. Only the listed names are then
    // enabled.
    pSetMaskFunc(XN_LOG_MASK_ALL, FALSE);
    XnStatus nFirstError = XN_STATUS_OK;
    XnChar* pPiece = strMasks;
    for (;;) {
        // Splits in place on ';'. Example: "A;;B" enables A and then B and skips the empty piece.
        XnChar* pSeparator = strchr(pPiece, ';');
        if (pSeparator != nullptr) {
            *pSeparator = '\0';
        }
        if (*pPiece != '\0') {
            XnStatus nRetVal = pSetMaskFunc(pPiece, TRUE);
            // Keeps only the first failure but still applies the remaining names.
            if (nFirstError == XN_STATUS_OK) {
                nFirstError = nRetVal;
            }
        }
        if (pSeparator == nullptr) {
            break;
        }
        pPiece = pSeparator + 1;
    }
    return nFirstError;
}

XnStatus xnLogInitFromINIFile(const XnChar* cpINIFileName, const XnChar* cpSectionName) {
    // The results of the two mask readers are ignored.
    xnLogReadMasksFromINI(cpINIFileName, cpSectionName, "LogMasks", xnLogBCSetMaskState);
    xnLogReadMasksFromINI(cpINIFileName, cpSectionName, "DumpMasks", xnDumpSetMaskState);
    // Resets the default and every mask to NONE, overwriting whatever minimums and off bits exist
    // at this point. LogLevel below is the only key here that sets the minimums again.
    xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);

    XnInt32 nValue = 0;
    XnStatus nRetVal = XN_STATUS_OK;
    // Each key is optional. A setter that fails returns its status at once, and the keys after it
    // are not applied.
    if (xnOSReadIntFromINI(cpINIFileName, cpSectionName, "LogLevel", &nValue) == XN_STATUS_OK) {
        nRetVal = xnLogBCSetSeverityFilter(static_cast<XnLogSeverity>(nValue));
        if (nRetVal != XN_STATUS_OK) {
            return nRetVal;
        }
    }
    if (xnOSReadIntFromINI(cpINIFileName, cpSectionName, "LogWriteToConsole", &nValue) == XN_STATUS_OK) {
        nRetVal = xnLogSetConsoleOutput(nValue);
        if (nRetVal != XN_STATUS_OK) {
            return nRetVal;
        }
    }
    if (xnOSReadIntFromINI(cpINIFileName, cpSectionName, "LogWriteToFile", &nValue) == XN_STATUS_OK) {
        nRetVal = xnLogSetFileOutput(nValue);
        if (nRetVal != XN_STATUS_OK) {
            return nRetVal;
        }
    }
    if (xnOSReadIntFromINI(cpINIFileName, cpSectionName, "LogWriteLineInfo", &nValue) == XN_STATUS_OK) {
        // The result of the line-info setter is returned as is.
        return xnLogSetLineInfo(nValue);
    }
    return XN_STATUS_OK;
}
