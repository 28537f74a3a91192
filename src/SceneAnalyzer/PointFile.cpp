/*
 * Reads, records and replays the point file kept beside a recording. Initialize builds the path
 * from the hub's recording path. If the file exists, Read loads it: each line is parsed by
 * ParseLine and its coordinates are rescaled to the analyzer's resolution code. If the file cannot
 * be opened, the object switches to recording, and Write appends each frame's points, writing the
 * code line first. Read lines and written lines both go into m_lines in order. GetPoints and
 * GetSAPlanePoints search m_lines for the hub's current frame and return m_empty when nothing
 * applies.
 */
#include "SceneAnalyzer/PointFile.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "NACommon/NACommonData.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/FileUtilities.h"

namespace {

// An optional sign, then digits up to the first other character; no digits
// read as 0. Values beyond 32 bits saturate.
int32_t ReadLenient(const std::string& text, size_t begin, size_t end) {
    // The sign is consumed first, so "-12" gives -12, "+7" gives 7, and a lone "-" gives 0.
    size_t i = begin;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < end && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        // Clamping at INT32_MAX+1 keeps long digit runs from overflowing the int64, and it still
        // lets "-2147483648" become INT32_MIN once negated. For example, "99999999999" stops at
        // 2147483648, and the final clamp turns the positive value into 2147483647.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(value, INT32_MAX), INT32_MIN));
}

}  // namespace

PointFile::Resolution PointFile::CodeOfWidth(int width) {
    switch (width) {
        case 320:
            return RES_320;
        case 160:
            return RES_160;
        case 80:
            return RES_80;
        case 40:
            return RES_40;
        default:
            return RES_640;
    }
}

void PointFile::ParseLine(const std::string& raw, LineInFile& line) {
    // A CRLF line arrives from getline with '\r' still attached. It is dropped so the last value
    // reads cleanly.
    std::string text = raw;
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    const size_t n = text.size();
    size_t position = text.find(' ');
    // With no space, the whole line is the frame number and the line has no points: "12" gives
    // frame 12 and an empty list.
    line.frame = ReadLenient(text, 0, std::min(position, n));
    line.points.clear();
    if (position == std::string::npos) {
        return;
    }
    while (position < n && text[position] == ' ') {
        ++position;
    }
    bool haveX = false;
    int x = 0;
    // Values alternate x then y. For example, "7 3 4 5 " gives frame 7, the pair (3,4), then x 5,
    // which the trailing space pairs with y 0. For "7 3 4 5" the loop breaks at the end with x 5
    // unpaired, and 5 is dropped.
    while (position < n) {
        const size_t next = std::min(text.find(' ', position), n);
        const int value = ReadLenient(text, position, next);
        if (haveX) {
            line.points.emplace_back(x, value);
        } else {
            x = value;
        }
        haveX = !haveX;
        if (next == n) {
            break;
        }
        position = next;
        while (position < n && text[position] == ' ') {
            ++position;
        }
        if (position == n && haveX) {
            // A trailing space leaves an empty last value: the unpaired x's y.
            line.points.emplace_back(x, 0);
        }
    }
}

PointFile::PointFile() : m_pCommonData(nullptr), m_fileCode(0), m_recording(false), m_code(0) {}

PointFile::~PointFile() = default;

// Each call discards earlier lines, the path and the recording state before looking at the new
// hub.
void PointFile::Initialize(NACommonData* hub, Resolution code) {
    m_pCommonData = hub;
    m_code = code;
    m_lines.clear();
    m_recording = false;
    m_path.clear();
    // A live device has no recording to name the file after.
    if (hub == nullptr || hub->m_strRecordingPath.empty()) {
        return;
    }
    m_path = hub->m_strRecordingPath + ".point";
    std::string reason;
    if (!IsRegularFileOrAbsent(m_path, reason)) {
        xnLogError(XN_LOG_MASK_ALL, "PointFile: '%s' %s; points are neither read nor recorded", m_path.c_str(),
                   reason.c_str());
        return;
    }
    RegularFileBuffer buffer;
    // Any failure to open the file, after the check above, is taken as no file. Recording then
    // begins, and the file is created by the first Write.
    if (buffer.Open(m_path, reason)) {
        std::istream in(&buffer);
        Read(in);
        // A read error partway through keeps none of the lines read before it.
        if (buffer.ReadFailed()) {
            xnLogError(XN_LOG_MASK_ALL, "PointFile: '%s' %s; no point is taken from it", m_path.c_str(),
                       buffer.ReadError().c_str());
            m_lines.clear();
        }
    } else {
        m_recording = true;
    }
}

// Lines held before the call are always dropped, even when the code line is refused.
bool PointFile::Read(std::istream& in) {
    m_lines.clear();
    std::string text;
    std::getline(in, text);
    m_fileCode = ReadLenient(text, 0, text.size());
    if (m_fileCode < RES_640 || m_fileCode > RES_40) {
        xnLogError(XN_LOG_MASK_ALL, "PointFile: '%s' holds points of resolution code %d; only 0 to 4 are known",
                   m_path.c_str(), m_fileCode);
        return false;
    }
    // Points of a finer image are divided down to the analyzer's, points of
    // a coarser one multiplied up (saturating): either way they land where
    // they were given.
    const int shift = m_code - m_fileCode;
    const auto scale = [shift](int v) {
        if (shift >= 0) {
            // The division truncates toward zero, so -3 with shift 1 gives -1.
            return v / (1 << shift);
        }
        const int64_t scaled = static_cast<int64_t>(v) * (int64_t{1} << -shift);
        return static_cast<int>(std::min<int64_t>(std::max<int64_t>(scaled, INT32_MIN), INT32_MAX));
    };
    // The analyzer's image size follows from its code clamped to 0..4. Code 2 gives 160 by 120.
    const int width = 640 >> std::min(std::max(m_code, 0), 4);
    const int height = 480 >> std::min(std::max(m_code, 0), 4);
    LineInFile line;
    while (std::getline(in, text)) {
        ParseLine(text, line);
        // A line with only a frame number, or only an unpaired x such as "7 3", has no point and
        // is skipped.
        if (line.points.empty()) {
            continue;
        }
        for (Vector2D<int>& p : line.points) {
            p.x = scale(p.x);
            p.y = scale(p.y);
        }
        // A seed off the image seeds nothing; an outline may reach beyond
        // the image, whose mask is clipped to it.
        const Vector2D<int>& p = line.points.front();
        if (line.points.size() == 1 && !(p.x >= 0 && p.x < width && p.y >= 0 && p.y < height)) {
            continue;
        }
        m_lines.push_back(line);
    }
    return true;
}

void PointFile::Update(const std::vector<Vector2D<int> >* points) {
    if (m_recording) {
        Write(points);
    }
}

void PointFile::Write(const std::vector<Vector2D<int> >* points) {
    if (points == nullptr || points->empty() || !m_recording) {
        return;
    }
    if (!m_output.is_open()) {
        if (!OpenOutputFile(m_output, m_path, std::ios::out | std::ios::app)) {
            xnLogError(XN_LOG_MASK_ALL, "PointFile: cannot append to '%s'; points are no longer recorded",
                       m_path.c_str());
            m_recording = false;
            return;
        }
        // The file is opened only when recording is on, and recording is on only after the file
        // could not be opened at initialisation. The code line therefore starts the file.
        m_output << m_code << '\n';
    }
    LineInFile line;
    line.frame = CurrentFrame();
    line.points = *points;
    m_output << line.frame << ' ';
    for (const Vector2D<int>& p : line.points) {
        m_output << p.x << ' ' << p.y << ' ';
    }
    m_output << '\n';
    // Flushing after each frame keeps the file complete up to the last frame written if the
    // process stops.
    m_output.flush();
    // Recorded lines also join m_lines, so GetPoints and GetSAPlanePoints see this run's points
    // right away.
    m_lines.push_back(std::move(line));
}

int32_t PointFile::CurrentFrame() const { return m_pCommonData != nullptr ? m_pCommonData->m_nFrameID : 0; }

// This is a linear scan in file order. A frame with several single-point lines yields the first
// one.
const std::vector<Vector2D<int> >& PointFile::GetPoints() const {
    const int32_t frame = CurrentFrame();
    for (const LineInFile& line : m_lines) {
        if (line.frame == frame && line.points.size() == 1) {
            return line.points;
        }
    }
    return m_empty;
}

// Returns an empty list when there is no outline, or when the current frame is before the first
// line's frame. Otherwise it returns the outline of the current frame, or the points of the line
// just before the first outline that passes it, or the last outline.
const std::vector<Vector2D<int> >& PointFile::GetSAPlanePoints() const {
    const int32_t frame = CurrentFrame();
    const auto isOutline = [](const LineInFile& line) { return line.points.size() >= 2; };
    if (m_lines.empty() || std::none_of(m_lines.begin(), m_lines.end(), isOutline) || frame < m_lines.front().frame) {
        return m_empty;
    }
    // Example: outlines at frames 10 and 30 only. Frame 20 reaches the line at 30 with frame 10
    // before it and returns frame 10's points. Frame 40 finds no match and falls through to frame
    // 30's outline.
    const LineInFile* lastOutline = nullptr;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const LineInFile& line = m_lines[i];
        if (!isOutline(line)) {
            continue;
        }
        lastOutline = &line;
        if (line.frame == frame) {
            return line.points;
        }
        if (line.frame > frame && i > 0 && m_lines[i - 1].frame < frame) {
            return m_lines[i - 1].points;
        }
    }
    // lastOutline cannot be null here: the none_of test above guarantees that at least one line is
    // an outline.
    return lastOutline->points;
}
