/*
 * Records each frame's per-user edge segments through the AlgoOutput container and reads them back
 * for comparison. Write takes the active feature extractors from the driver given to SetMFE and
 * emits one user record for each. ReadData parses the frame at the current position into m_users
 * through ReadFrame and ReadUser, which bound every count and length by the frame before sizing
 * anything. CompareData parses the next frame into m_fileUsers and compares it with m_users,
 * coordinates bit for bit.
 */
#include "FullBodySkeleton/FeatureExtractor/SKOutput.h"

#include <cstring>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "NACommon/Edges/EdgesOld.h"
#include "QuorLibrary/Utilities/Serialization.h"
#include "QuorLibrary/Utilities/StringUtils.h"

namespace {

using vela_serialization::ReadRaw;
using vela_serialization::WriteRaw;

// Bit for bit: a value that is not a number compares equal to itself, as
// the same bytes of two files do.
bool SameBits(const Vector3D<double>& a, const Vector3D<double>& b) {
    const double mine[3] = {a.x, a.y, a.z};
    const double theirs[3] = {b.x, b.y, b.z};
    return std::memcmp(mine, theirs, sizeof(mine)) == 0;
}

}  // namespace

// m_pMFE starts null, so frames written before SetMFE hold zero users.
SKOutput::SKOutput(Mode mode) : AlgoOutput(mode, kDataVersion, kExtension), m_pMFE(nullptr) {}

void SKOutput::Write(int frameId) {
    StartFrame(frameId);
    const std::vector<const FeatureExtractor*> active =
        m_pMFE != nullptr ? m_pMFE->GetAllActiveFeatureExtractors() : std::vector<const FeatureExtractor*>();
    WriteRaw(m_file, static_cast<int32_t>(active.size()));
    for (const FeatureExtractor* extractor : active) {
        WriteUser(extractor);
    }
    FinalizeFrame();
}

void SKOutput::WriteUser(const FeatureExtractor* extractor) {
    WriteRaw(m_file, static_cast<int32_t>(extractor->GetUserId()));
    // The count and coordinates sit inside the nested block, whose length ReadUser requires to be
    // exactly 4 + 24 bytes per segment.
    StartBlock();
    const EdgesOld& edges = extractor->GetEdges();
    const int count = edges.SegmentCount();
    WriteRaw(m_file, static_cast<int32_t>(count));
    for (int i = 0; i < count; ++i) {
        const StraightSegment& segment = edges.m_segmentPool[i];
        const float values[6] = {segment.GetStart().x, segment.GetStart().y, segment.GetStart().z,
                                 segment.GetEnd().x,   segment.GetEnd().y,   segment.GetEnd().z};
        for (float value : values) {
            WriteRaw(m_file, value);
        }
    }
    FinalizeBlock();
}

bool SKOutput::ReadData() { return ReadFrame(m_file, m_users); }

bool SKOutput::ReadFrame(std::istream& in, std::vector<UserOutput>& users) {
    users.clear();
    // The container leaves the file just after the frame's length: the
    // frame ends there plus that length, and never past the file's end.
    const std::streamoff start = in.tellg();
    int32_t frameLength = -1;
    // Seeking 4 bytes back rereads the frame's length, and seeking to the end finds the file's
    // size; on any failure the stream is cleared and put back at start.
    if (start < static_cast<std::streamoff>(sizeof(int32_t)) || !in.seekg(start - 4) ||
        !ReadRaw(in, frameLength) || frameLength < 0 || !in.seekg(0, std::ios::end)) {
        in.clear();
        in.seekg(start);
        return false;
    }
    const std::streamoff fileEnd = in.tellg();
    in.seekg(start);
    // Example: start 100, frameLength 40 and a 130-byte file give 140 > 130, so the frame is
    // refused with users already cleared.
    if (fileEnd < 0 || start + frameLength > fileEnd) {
        return false;
    }
    const std::streamoff frameEnd = start + frameLength;

    int32_t count = 0;
    // Each user takes at least kUserRecordBytes (id, block length, segment count: 12). With
    // frameLength 40, 36 bytes remain after the count, so at most 3 users pass.
    if (!ReadRaw(in, count) || count < 0 || count > (frameEnd - in.tellg()) / kUserRecordBytes) {
        return false;
    }
    users.resize(static_cast<size_t>(count));
    for (UserOutput& user : users) {
        if (!ReadUser(in, frameEnd, user)) {
            users.clear();
            return false;
        }
    }
    // Bytes left over belong to no user: the frame is not one the writer made.
    if (in.tellg() != frameEnd) {
        users.clear();
        return false;
    }
    return true;
}

bool SKOutput::ReadUser(std::istream& in, std::streamoff frameEnd, UserOutput& user) {
    user.segments.clear();
    int32_t blockLength = 0;
    int32_t count = 0;
    if (!ReadRaw(in, user.userId) || !ReadRaw(in, blockLength)) {
        return false;
    }
    const std::streamoff blockStart = in.tellg();
    // count is bounded by (blockLength - 4) / 24 before count * kSegmentBytes is formed, so the
    // product stays within int32. Example: blockLength 52 admits only count 2, as 4 + 2 * 24 = 52.
    if (blockStart < 0 || blockLength < static_cast<int32_t>(sizeof(int32_t)) ||
        blockLength > frameEnd - blockStart || !ReadRaw(in, count) || count < 0 ||
        count > (blockLength - static_cast<int32_t>(sizeof(int32_t))) / kSegmentBytes ||
        blockLength != static_cast<int32_t>(sizeof(int32_t)) + count * kSegmentBytes) {
        return false;
    }
    user.segments.resize(static_cast<size_t>(count));
    for (Segment3D<double>& segment : user.segments) {
        float v[6];
        for (float& value : v) {
            if (!ReadRaw(in, value)) {
                return false;
            }
        }
        segment.Set(Vector3D<double>(v[0], v[1], v[2]), Vector3D<double>(v[3], v[4], v[5]));
    }
    return true;
}

bool SKOutput::CompareData(std::string* message) const {
    // The file's own buffer, read through a stream of its own: the users
    // read last stay as they are.
    std::istream in(m_file.rdbuf());
    if (!ReadFrame(in, m_fileUsers)) {
        return Differs(message, "frame not readable");
    }
    if (m_fileUsers.size() != m_users.size()) {
        return Differs(message, "users: count");
    }
    for (size_t u = 0; u < m_users.size(); ++u) {
        const UserOutput& theirs = m_fileUsers[u];
        const UserOutput& mine = m_users[u];
        if (theirs.userId != mine.userId) {
            return Differs(message, StringSprintf("user %zu: id", u));
        }
        if (theirs.segments.size() != mine.segments.size()) {
            return Differs(message, StringSprintf("user %d: segment count", mine.userId));
        }
        for (size_t s = 0; s < mine.segments.size(); ++s) {
            // Bytes are compared, so NaN matches NaN while 0.0 and -0.0 differ.
            if (!SameBits(theirs.segments[s].GetStart(), mine.segments[s].GetStart()) ||
                !SameBits(theirs.segments[s].GetEnd(), mine.segments[s].GetEnd())) {
                return Differs(message, StringSprintf("user %d: segment %zu", mine.userId, s));
            }
        }
    }
    return true;
}
