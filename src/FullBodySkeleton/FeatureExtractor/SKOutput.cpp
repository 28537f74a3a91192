#include "FullBodySkeleton/FeatureExtractor/SKOutput.h"

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "NACommon/Edges/EdgesOld.h"
#include "QuorLibrary/Utilities/Serialization.h"

namespace {

using vela_serialization::ReadRaw;
using vela_serialization::WriteRaw;

}  // namespace

SKOutput::SKOutput(Mode mode) : AlgoOutput(mode, kDataVersion, kExtension), m_pMFE(nullptr), m_nFrameEnd(0) {}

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

bool SKOutput::ReadData() {
    ClearData();
    // The container leaves the file just after the frame's length: the
    // frame ends there plus that length, and never past the file's end.
    const std::streamoff start = m_file.tellg();
    int32_t frameLength = -1;
    if (start < static_cast<std::streamoff>(sizeof(int32_t)) || !m_file.seekg(start - 4) ||
        !ReadRaw(m_file, frameLength) || frameLength < 0 || !m_file.seekg(0, std::ios::end)) {
        m_file.clear();
        m_file.seekg(start);
        return false;
    }
    const std::streamoff fileEnd = m_file.tellg();
    m_file.seekg(start);
    if (fileEnd < 0 || start + frameLength > fileEnd) {
        return false;
    }
    m_nFrameEnd = start + frameLength;

    int32_t count = 0;
    if (!ReadRaw(m_file, count) || count < 0 || count > (m_nFrameEnd - m_file.tellg()) / kUserRecordBytes) {
        return false;
    }
    m_users.resize(static_cast<size_t>(count));
    for (UserOutput& user : m_users) {
        if (!ReadUser(user)) {
            ClearData();
            return false;
        }
    }
    // Bytes left over belong to no user: the frame is not one the writer made.
    if (m_file.tellg() != m_nFrameEnd) {
        ClearData();
        return false;
    }
    return true;
}

bool SKOutput::ReadUser(UserOutput& user) {
    user.segments.clear();
    int32_t blockLength = 0;
    int32_t count = 0;
    if (!ReadRaw(m_file, user.userId) || !ReadRaw(m_file, blockLength)) {
        return false;
    }
    const std::streamoff blockStart = m_file.tellg();
    if (blockStart < 0 || blockLength < static_cast<int32_t>(sizeof(int32_t)) ||
        blockLength > m_nFrameEnd - blockStart || !ReadRaw(m_file, count) || count < 0 ||
        count > (blockLength - static_cast<int32_t>(sizeof(int32_t))) / kSegmentBytes ||
        blockLength != static_cast<int32_t>(sizeof(int32_t)) + count * kSegmentBytes) {
        return false;
    }
    user.segments.resize(static_cast<size_t>(count));
    for (Segment3D<double>& segment : user.segments) {
        float v[6];
        for (float& value : v) {
            if (!ReadRaw(m_file, value)) {
                return false;
            }
        }
        segment.Set(Vector3D<double>(v[0], v[1], v[2]), Vector3D<double>(v[3], v[4], v[5]));
    }
    return true;
}
