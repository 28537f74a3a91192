/*
 * A table of numbers stored row-major in one flat array, m_nStride values per row, with column
 * names kept beside it and a name-to-index map that ColumnNamesChanged rebuilds after every name
 * change. Every value count is checked against the 32-bit index range through CheckedValueCount,
 * which ends in FatalError when it is exceeded. Read chooses the text or binary reader from the
 * file's first four bytes. Writers emit the whole table, or work progressively: a Start call
 * writes the header and resets m_nWrittenRows, and each Update call appends only the rows added
 * since the last one.
 */
#include "QuorLibrary/Utilities/DataTable.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/FatalError.h"
#include "QuorLibrary/Utilities/FileUtilities.h"
#include "QuorLibrary/Utilities/Serialization.h"
#include "QuorLibrary/Utilities/StringUtils.h"

namespace {

// Rows reserved by Initialize: 1000 x the value width, so per-frame AddRow
// seldom allocates.
template <typename T>
constexpr int64_t kInitialReserveRows = 1000 * static_cast<int64_t>(sizeof(T));

// The reserve is a convenience only: a very wide table (a corrupt file may
// declare hundreds of thousands of columns) must not reserve gigabytes
// before a single row exists. Tables up to a few hundred columns get the
// full reserve.
constexpr int64_t kMaxReserveValues = int64_t(1) << 22;

// Rows read per chunk of a binary file, and the most bytes one chunk may take.
constexpr int64_t kBinaryChunkRows = 1000;
constexpr int64_t kBinaryChunkBytes = int64_t(1) << 22;
constexpr int64_t kFirstBinaryChunkBytes = int64_t(1) << 14;

// A layout whose value count does not fit the table's 32-bit indices cannot
// be held; stopping beats wrapping into a wrong block size.
int CheckedValueCount(int64_t rows, int64_t columns, const char* function) {
    // The product is formed in 64 bits. For example, 100000 rows of 30000 columns gives 3e9, which
    // is above INT32_MAX and therefore fatal.
    const int64_t n = rows * columns;
    if (rows < 0 || columns < 0 || n > INT32_MAX) {
        FatalError(function, __FILE__, __LINE__,
                   StringSprintf("DataTable: %lld rows of %lld columns do not fit", static_cast<long long>(rows),
                                 static_cast<long long>(columns))
                       .c_str());
    }
    return static_cast<int>(n);
}

}  // namespace

template <typename T>
DataTable<T>::DataTable(int columns) : m_nRows(0), m_nStride(0), m_nWrittenRows(0) {
    Initialize(columns);
}

template <typename T>
DataTable<T>::~DataTable() {}

template <typename T>
void DataTable<T>::Initialize(int columns) {
    Initialize(columns, true);
}

template <typename T>
void DataTable<T>::Initialize(int columns, bool reserveRows) {
    // With an unchanged column count, the rows and any custom names are kept. SetColumns with the
    // same count therefore renames the columns without dropping the data.
    if (columns == GetNumColumns()) {
        return;
    }
    if (columns < 0) {
        VELA_FATAL_ERROR("DataTable: negative column count");
    }
    // Otherwise every row is dropped and the names become COL0, COL1 and so on.
    m_columnNames.EnsureCapacity(columns, false);
    m_columnNames.SetSize(columns);
    for (int i = 0; i < columns; ++i) {
        m_columnNames[i] = StringSprintf("COL%d", i);
    }
    m_nRows = 0;
    m_nStride = columns;
    m_values.SetSize(0);
    if (reserveRows) {
        // For double with 10 columns this reserves 10 * 8000 = 80000 values. With 1000 columns the
        // 8000000 values are capped at 4194304.
        const int64_t reserve = std::min(columns * kInitialReserveRows<T>, kMaxReserveValues);
        m_values.EnsureCapacity(static_cast<int>(reserve), false);
    }
    ColumnNamesChanged();
}

template <typename T>
void DataTable<T>::Clear() {
    ClearRows();
    // If the table already has 0 columns, Initialize returns early and only ClearRows takes
    // effect.
    Initialize(0);
}

template <typename T>
void DataTable<T>::ClearRows() {
    m_nRows = 0;
    m_nStride = GetNumColumns();
    m_values.SetSize(0);
}

template <typename T>
void DataTable<T>::SetColumns(const std::vector<std::string>& names) {
    SetColumns(names, true);
}

template <typename T>
void DataTable<T>::SetColumns(const std::vector<std::string>& names, bool reserveRows) {
    // The name count must fit in an int before it is narrowed.
    if (names.size() > static_cast<size_t>(INT32_MAX)) {
        VELA_FATAL_ERROR("DataTable: too many columns");
    }
    Initialize(static_cast<int>(names.size()), reserveRows);
    for (size_t i = 0; i < names.size(); ++i) {
        m_columnNames[static_cast<int>(i)] = names[i];
    }
    ColumnNamesChanged();
}

template <typename T>
void DataTable<T>::SetColumnName(int column, const std::string& name) {
    // The column is not range checked here.
    m_columnNames[column] = name;
    ColumnNamesChanged();
}

template <typename T>
void DataTable<T>::InsertColumns(int at, int count, bool zeroFill) {
    const int oldColumns = GetNumColumns();
    if (count < 0 || at < 0 || at > oldColumns) {
        VELA_FATAL_ERROR("DataTable::InsertColumns: position or count outside the table");
    }
    // The sum is checked through a one-row count, so a total above INT32_MAX stops the program
    // instead of wrapping.
    const int newColumns = CheckedValueCount(1, static_cast<int64_t>(oldColumns) + count, "DataTable::InsertColumns");
    const int nValues = CheckedValueCount(m_nRows, newColumns, "DataTable::InsertColumns");

    // Existing names shift right from the back. The new names always run NEWCOL0, NEWCOL1 and so
    // on, so repeated inserts repeat them.
    m_columnNames.EnsureCapacity(newColumns, true);
    m_columnNames.SetSize(newColumns);
    for (int i = newColumns - 1; i >= at + count; --i) {
        m_columnNames[i] = m_columnNames[i - count];
    }
    for (int k = 0; k < count; ++k) {
        m_columnNames[at + k] = StringSprintf("NEWCOL%d", k);
    }

    // Move in place from the back: every value moves to an index at or above
    // its own, so no value is overwritten before it has moved.
    m_values.EnsureCapacity(nValues, true);
    // The pointer is taken after EnsureCapacity, because growing may move the block.
    T* pData = m_values.Data();
    for (int64_t r = static_cast<int64_t>(m_nRows) - 1; r >= 0; --r) {
        for (int c = oldColumns - 1; c >= 0; --c) {
            // Example: 2 rows of 3 columns, one column inserted at 1. Row 1's old values at
            // indices 5, 4 and 3 move to 7, 6 and 4, and index 5 becomes the new cell.
            pData[r * newColumns + (c >= at ? c + count : c)] = pData[r * oldColumns + c];
        }
        // Without zeroFill, the new cells keep whatever the moved values left there.
        if (zeroFill) {
            for (int k = 0; k < count; ++k) {
                pData[r * newColumns + at + k] = T(0);
            }
        }
    }
    // The stride changes only after the move, since the loop needs both the old and the new
    // layout.
    m_nStride = newColumns;
    m_values.SetSize(nValues);
    ColumnNamesChanged();
}

template <typename T>
void DataTable<T>::AddColumns(int count, bool zeroFill) {
    InsertColumns(GetNumColumns(), count, zeroFill);
}

template <typename T>
void DataTable<T>::InsertColumn(int at, const std::string& name, bool zeroFill) {
    InsertColumns(at, 1, zeroFill);
    // The name is set after the insert, so the name map is rebuilt twice.
    SetColumnName(at, name);
}

template <typename T>
void DataTable<T>::AddColumn(const std::string& name, bool zeroFill) {
    InsertColumn(GetNumColumns(), name, zeroFill);
}

template <typename T>
void DataTable<T>::ColumnNamesChanged() {
    m_columnMap.clear();
    for (int i = 0; i < GetNumColumns(); ++i) {
        m_columnMap.insert(std::make_pair(m_columnNames[i], i));
    }
}

template <typename T>
void DataTable<T>::SetNumRows(int rows) {
    const int columns = GetNumColumns();
    const int nValues = CheckedValueCount(rows, columns, "DataTable::SetNumRows");
    // Growth doubles the value count, capped at INT32_MAX, to spread the cost of per-frame row
    // additions. Shrinking keeps the capacity.
    if (m_values.Capacity() < nValues) {
        m_values.EnsureCapacity(static_cast<int>(std::min<int64_t>(2 * static_cast<int64_t>(nValues), INT32_MAX)),
                                true);
    }
    m_nRows = rows;
    m_nStride = columns;
    m_values.SetSize(nValues);
}

template <typename T>
void DataTable<T>::AddRows(int count, bool zeroFill) {
    const int first = m_nRows;
    // A negative count shrinks the table. A total below 0 or above INT32_MAX is fatal.
    SetNumRows(CheckedValueCount(1, static_cast<int64_t>(m_nRows) + count, "DataTable::AddRows"));
    // Only the rows added by this call are zeroed.
    if (zeroFill && GetNumColumns() > 0 && m_nRows > first) {
        std::fill(GetRowData(first), GetRowData(m_nRows), T(0));
    }
}

template <typename T>
int DataTable<T>::AddRow(bool zeroFill) {
    AddRows(1, zeroFill);
    return m_nRows - 1;
}

template <typename T>
void DataTable<T>::EnsureRowCapacity(int rows) {
    const int nValues = CheckedValueCount(rows, GetNumColumns(), "DataTable::EnsureRowCapacity");
    // Existing values are kept; the row count does not change.
    m_values.EnsureCapacity(nValues, true);
}

template <typename T>
void DataTable<T>::CopyRow(const DataTable& source, int sourceRow, DataTable& target, int targetRow) {
    // Copies the source's column count of values, so the target row must be at least that wide.
    std::copy(source.GetRowData(sourceRow), source.GetRowData(sourceRow) + source.GetNumColumns(),
              target.GetRowData(targetRow));
}

template <typename T>
void DataTable<T>::SetValue(int row, int column, const Vector2D<T>& value) {
    T* pRow = GetRowData(row);
    pRow[column] = value.x;
    pRow[column + 1] = value.y;
}

template <typename T>
void DataTable<T>::SetValue(int row, int column, const Vector3D<T>& value) {
    T* pRow = GetRowData(row);
    pRow[column] = value.x;
    pRow[column + 1] = value.y;
    pRow[column + 2] = value.z;
}

template <typename T>
bool DataTable<T>::GetValue(int row, int column, bool& out) const {
    // Any nonzero value reads as true, and the call always succeeds.
    out = (*this)(row, column) != T(0);
    return true;
}

template <typename T>
int DataTable<T>::GetColumn(const std::string& name) const {
    const auto found = m_columnMap.find(name);
    // Returns -1 for an unknown name.
    return found == m_columnMap.end() ? -1 : found->second;
}

template <typename T>
int DataTable<T>::GetColumnNoCheck(const std::string& name) const {
    const int column = GetColumn(name);
    if (column < 0) {
        VELA_FATAL_ERROR(StringSprintf("DataTable: no column named '%s'", name.c_str()).c_str());
    }
    return column;
}

template <typename T>
void DataTable<T>::ScaleColumn(int column, T factor) {
    for (int r = 0; r < m_nRows; ++r) {
        (*this)(r, column) *= factor;
    }
}

template <typename T>
void DataTable<T>::ScaleColumn(const std::string& name, T factor) {
    const int column = GetColumn(name);
    if (column >= 0) {
        // An unknown name is ignored silently.
        ScaleColumn(column, factor);
    }
}

// ---------------------------------------------------------------------------
// Files.

template <typename T>
bool DataTable<T>::IsBinaryFile(const std::string& path) {
    // A binary file starts with its column count, a text file with the
    // characters of a name. A short file fills only the low bytes; a file
    // that cannot be opened, or is not a regular file, reads as 0 and so as
    // binary.
    unsigned char bytes[4] = {0, 0, 0, 0};
    RegularFileBuffer buffer;
    std::string reason;
    if (buffer.Open(path, reason)) {
        buffer.sgetn(reinterpret_cast<char*>(bytes), sizeof(bytes));
    }
    int32_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    // The bytes are read in native order. A value that is negative or below 65535 counts as
    // binary, so the test assumes a text header's first characters form a larger value.
    return value < 65535;
}

template <typename T>
void DataTable<T>::Write(const std::string& path, bool binary) const {
    std::ofstream out;
    // If the file cannot be opened, nothing is written.
    if (!OpenOutputFile(out, path, binary ? std::ios::out | std::ios::binary | std::ios::trunc
                                          : std::ios::out | std::ios::trunc)) {
        return;
    }
    if (binary) {
        // INT32_MAX as the column limit writes every column.
        WriteBinary(out, INT32_MAX);
    } else {
        WriteText(out, "\t", INT32_MAX);
    }
}

template <typename T>
bool DataTable<T>::Read(const std::string& path, bool* wasBinary) {
    // IsBinaryFile opens the file separately, so it is opened twice.
    const bool binary = IsBinaryFile(path);
    if (wasBinary != nullptr) {
        *wasBinary = binary;
    }
    RegularFileBuffer buffer;
    std::string reason;
    if (!buffer.Open(path, reason)) {
        xnLogError(XN_LOG_MASK_ALL, "Data table %s %s", path.c_str(), reason.c_str());
        return false;
    }
    std::istream in(&buffer);
    const bool read = binary ? ReadBinary(in) : ReadText(in);
    // A read error overrides the parser's result and leaves the table empty.
    if (buffer.ReadFailed()) {
        xnLogError(XN_LOG_MASK_ALL, "Data table %s %s", path.c_str(), buffer.ReadError().c_str());
        Clear();
        return false;
    }
    return read;
}

template <typename T>
bool DataTable<T>::ReadText(std::istream& in) {
    Clear();
    std::string header;
    if (!std::getline(in, header)) {
        Clear();
        return false;
    }
    std::vector<std::string> names;
    std::istringstream words(header);
    std::string word;
    while (words >> word) {
        names.push_back(word);
    }
    // An empty or whitespace-only header returns false, with the table already cleared.
    if (names.empty()) {
        return false;
    }
    // The readers take storage as rows arrive, not the writers' reserve.
    SetColumns(names, false);
    // A row may span lines; the first token that is not a number (nan
    // included) or the end of the file ends the table before its row.
    const int columns = GetNumColumns();
    for (;;) {
        // The row is added before its values are read. Example: 3 columns and "1 2 3 4 5" fill row
        // 0, then row 1 gets only 2 values, so SetNumRows(1) drops it and the call returns true.
        const int row = AddRow(false);
        T* pRow = GetRowData(row);
        int c = 0;
        while (c < columns && (in >> pRow[c])) {
            ++c;
        }
        if (c < columns) {
            SetNumRows(row);
            return true;
        }
    }
}

template <typename T>
bool DataTable<T>::ReadBinary(std::istream& in) {
    Clear();
    int32_t count = 0;
    // A table without columns would read rows forever without progress.
    if (!vela_serialization::ReadRaw(in, count) || count <= 0) {
        Clear();
        return false;
    }
    // Each name takes at least its four length bytes, so the list grows only
    // as far as the file really goes.
    std::vector<std::string> names;
    // The cap keeps a corrupt count from reserving memory before any name is read.
    names.reserve(std::min<size_t>(static_cast<size_t>(count), 1024));
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        ::ReadBinary(in, name);
        if (!in) {
            Clear();
            return false;
        }
        names.push_back(name);
    }
    SetColumns(names, false);

    const int columns = GetNumColumns();
    // rowBytes is positive because columns is at least 1.
    const int64_t rowBytes = static_cast<int64_t>(columns) * static_cast<int64_t>(sizeof(T));
    // For double with 10 columns, rowBytes is 80: 4194304 / 80 = 52428, capped to 1000 rows. The
    // first chunk is 16384 / 80 = 204 rows, then 408, 816 and 1000.
    const int64_t maxChunkRows = std::max<int64_t>(1, std::min(kBinaryChunkRows, kBinaryChunkBytes / rowBytes));
    // The first chunk is small and each whole chunk doubles the next, so
    // that a wide header over a short file takes little.
    int64_t chunkRows = std::max<int64_t>(1, std::min(maxChunkRows, kFirstBinaryChunkBytes / rowBytes));
    for (;;) {
        const int before = m_nRows;
        // This bound keeps rows times columns within INT32_MAX.
        const int64_t room = INT32_MAX / columns - before;
        if (room <= 0) {
            // The table cannot hold more rows: fine only at the end of the file.
            if (in.peek() == std::char_traits<char>::eof()) {
                return true;
            }
            Clear();
            return false;
        }
        const int rows = static_cast<int>(std::min(chunkRows, room));
        // The rows are added first so that in.read lands directly in the table's storage.
        AddRows(rows, true);
        in.read(reinterpret_cast<char*>(GetRowData(before)), static_cast<std::streamsize>(rows * rowBytes));
        const int64_t arrived = in.gcount();
        // A short read marks the end: only whole rows are kept, and even zero rows count as
        // success.
        if (arrived < rows * rowBytes) {
            // A partial trailing row is dropped.
            SetNumRows(before + static_cast<int>(arrived / rowBytes));
            return true;
        }
        chunkRows = std::min(maxChunkRows, 2 * chunkRows);
    }
}

template <typename T>
int DataTable<T>::WrittenColumns(int maxColumns) const {
    // Clamps the limit to the range 0 to the column count.
    return std::max(0, std::min(maxColumns, GetNumColumns()));
}

template <typename T>
void DataTable<T>::WriteTextRow(std::ostream& out, int row, const std::string& separator, int columns) const {
    const T* pRow = GetRowData(row);
    for (int c = 0; c < columns; ++c) {
        if (c > 0) {
            out << separator;
        }
        out << pRow[c];
    }
    // std::endl flushes the stream after every row, so a progressive file is current after each
    // update.
    out << std::endl;
}

template <typename T>
void DataTable<T>::StartProgressiveWriteText(std::ostream& out, const std::string& separator, int maxColumns) const {
    const int columns = WrittenColumns(maxColumns);
    for (int c = 0; c < columns; ++c) {
        out << m_columnNames[c];
        if (c != GetNumColumns() - 1) {
            out << separator;
        }
    }
    out << std::endl;
    // Resetting the counter makes the following update start from row 0.
    m_nWrittenRows = 0;
}

template <typename T>
void DataTable<T>::UpdateProgressiveWriteText(std::ostream& out, const std::string& separator, int maxColumns) const {
    if (m_nRows <= m_nWrittenRows) {
        return;
    }
    const int columns = WrittenColumns(maxColumns);
    for (int r = m_nWrittenRows; r < m_nRows; ++r) {
        WriteTextRow(out, r, separator, columns);
    }
    // The next update continues from here.
    m_nWrittenRows = m_nRows;
}

template <typename T>
void DataTable<T>::WriteText(std::ostream& out, const std::string& separator, int maxColumns) const {
    StartProgressiveWriteText(out, separator, maxColumns);
    UpdateProgressiveWriteText(out, separator, maxColumns);
}

template <typename T>
void DataTable<T>::StartProgressiveWriteBinary(std::ostream& out, int maxColumns) const {
    const int32_t columns = WrittenColumns(maxColumns);
    // The layout, a count followed by names, matches what ReadBinary expects.
    vela_serialization::WriteRaw(out, columns);
    for (int c = 0; c < columns; ++c) {
        ::WriteBinary(out, m_columnNames[c]);
    }
    m_nWrittenRows = 0;
}

template <typename T>
void DataTable<T>::UpdateProgressiveWriteBinary(std::ostream& out, int maxColumns) const {
    if (m_nRows <= m_nWrittenRows) {
        return;
    }
    const int columns = WrittenColumns(maxColumns);
    const int64_t rowBytes = static_cast<int64_t>(columns) * static_cast<int64_t>(sizeof(T));
    const int64_t runBytes = rowBytes * (m_nRows - m_nWrittenRows);
    // A single write only works when every column is written and the byte count fits an int;
    // otherwise the rows are written one at a time.
    if (columns == GetNumColumns() && runBytes <= INT32_MAX) {
        WriteBinaryArray<char>(out, reinterpret_cast<const char*>(GetRowData(m_nWrittenRows)),
                               static_cast<int>(runBytes));
    } else {
        for (int r = m_nWrittenRows; r < m_nRows; ++r) {
            WriteBinaryArray<char>(out, reinterpret_cast<const char*>(GetRowData(r)), static_cast<int>(rowBytes));
        }
    }
    m_nWrittenRows = m_nRows;
}

template <typename T>
void DataTable<T>::WriteBinary(std::ostream& out, int maxColumns) const {
    StartProgressiveWriteBinary(out, maxColumns);
    UpdateProgressiveWriteBinary(out, maxColumns);
}

template <typename T>
void DataTable<T>::StartProgressiveWriteSummaryText(std::ostream& out, const std::string& separator,
                                                    int maxColumns) const {
    const int columns = WrittenColumns(maxColumns);
    const int last = GetNumColumns() - 1;
    // The name stands over the average, blanks over maximum and minimum.
    out << "ClipName" << separator;
    // Columns 0 and 1 are skipped in the summary.
    for (int c = 2; c < columns; ++c) {
        out << m_columnNames[c] << separator << separator;
        if (c != last) {
            out << separator;
        }
    }
    out << std::endl;
    out << separator;
    for (int c = 2; c < columns; ++c) {
        out << "Average" << separator << "Max" << separator << "Min";
        if (c != last) {
            out << separator;
        }
    }
    out << std::endl;
    m_nWrittenRows = 0;
}

template <typename T>
int DataTable<T>::UpdateProgressiveWriteSummaryText(std::ostream& out, const std::string& clipName,
                                                    const std::string& separator, int maxColumns) const {
    if (m_nRows <= m_nWrittenRows) {
        return m_nRows;
    }
    const int columns = WrittenColumns(maxColumns);
    const int first = m_nWrittenRows;
    // The average, maximum and minimum cover only the rows since the last update.
    const T count = static_cast<T>(m_nRows - first);
    out << clipName << separator;
    for (int c = 2; c < columns; ++c) {
        T sum = 0;
        // Maximum and minimum are seeded from the first new row.
        T maximum = (*this)(first, c);
        T minimum = maximum;
        for (int r = first; r < m_nRows; ++r) {
            const T value = (*this)(r, c);
            sum += value;
            if (value > maximum) {
                maximum = value;
            }
            if (value < minimum) {
                minimum = value;
            }
        }
        out << sum / count << separator << maximum << separator << minimum;
        if (c != columns - 1) {
            out << separator;
        }
    }
    out << std::endl;
    m_nWrittenRows = m_nRows;
    return m_nRows;
}

template <typename T>
int DataTable<T>::WriteSummaryText(std::ostream& out, const std::string& clipName, bool writeHeader,
                                   const std::string& separator, int maxColumns) const {
    if (writeHeader) {
        StartProgressiveWriteSummaryText(out, separator, maxColumns);
    } else {
        // Without a header the counter is still reset, so the summary covers every row.
        m_nWrittenRows = 0;
    }
    // Returns the table's row count.
    return UpdateProgressiveWriteSummaryText(out, clipName, separator, maxColumns);
}

// The template is built here for double and float only.
template class DataTable<double>;
template class DataTable<float>;
