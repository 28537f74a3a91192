// The driver's calls on all its extractors at once and the multi-user state
// stream.

#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"

namespace {

// Hands a stream's bytes on as they are asked for, never reading ahead, and
// keeps a copy of them: a snapshot is checked on a scratch extractor and
// read into the real one afterwards, while the stream is read only up to the
// state's end.
class RecordingBuffer : public std::streambuf {
public:
    // `m_source` is not owned; it must outlive this buffer. A null source behaves as an empty
    // stream.
    explicit RecordingBuffer(std::streambuf* source) : m_source(source), m_char(0) {}

    // The bytes handed on since the last call.
    std::string Take() {
        std::string taken;
        taken.swap(m_record);
        return taken;
    }

protected:
    // Serves a byte already pending. Otherwise it pulls exactly one byte with `sbumpc`, records
    // it, and exposes it through a one-character get area on `m_char`, so the source never moves
    // past what the reader has asked for.
    int_type underflow() override {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        const int_type c = m_source != nullptr ? m_source->sbumpc() : traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return c;
        }
        m_char = traits_type::to_char_type(c);
        m_record.push_back(m_char);
        setg(&m_char, &m_char, &m_char + 1);
        return c;
    }

    // First drains the one-byte get area, which underflow recorded already, then reads the rest
    // straight from the source and records only those new bytes. At the source's end `got` is
    // short, and the returned count lets `istream::read` set its failure bits.
    std::streamsize xsgetn(char* data, std::streamsize size) override {
        std::streamsize done = 0;
        // A byte that underflow fetched (and kept) already.
        while (done < size && gptr() < egptr()) {
            data[done++] = *gptr();
            gbump(1);
        }
        if (done < size && m_source != nullptr) {
            const std::streamsize got = m_source->sgetn(data + done, size - done);
            m_record.append(data + done, static_cast<size_t>(got));
            done += got;
        }
        return done;
    }

private:
    std::streambuf* m_source;
    char m_char;
    std::string m_record;
};

// Reads `sizeof(T)` bytes in host layout; true only when all of them arrived.
template <typename T>
bool ReadRaw(std::istream& in, T& value) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof(T)));
}

template <typename T>
void WriteRaw(std::ostream& out, const T& value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Logs the reason and returns false, so callers can write `return Refuse(...)`.
bool Refuse(const char* reason) {
    xnLogError(XN_LOG_MASK_ALL, "Skeleton: state stream refused: %s", reason);
    return false;
}

}  // namespace

// Resets every extractor but keeps all of them in the map.
void MultiUserFeatureExtractor::ResetExistingUsers() {
    for (auto& entry : m_featureExtractors) {
        entry.second->Reset();
    }
}

// Returns false when no extractor exists for `id`; otherwise starts that user's calibration and
// returns true.
bool MultiUserFeatureExtractor::CalibrateUser(int id) {
    FeatureExtractor* extractor = GetFeatureExtractor(id);
    if (extractor == nullptr) {
        return false;
    }
    extractor->CalibrateUser();
    return true;
}

// Collects only the extractors whose tracking state is `TRACKING_POSE`, in map order.
std::vector<const FeatureExtractor*> MultiUserFeatureExtractor::GetAllActiveFeatureExtractors() const {
    std::vector<const FeatureExtractor*> active;
    for (const auto& entry : m_featureExtractors) {
        if (entry.second->GetTrackingState() == FeatureExtractor::TRACKING_POSE) {
            active.push_back(entry.second);
        }
    }
    return active;
}

// Writes the version, a 64-bit timestamp, a 32-bit frame id, `lowestHeight` in its own type, and a
// 32-bit count. Then, for each calibrated user, it writes a 32-bit id followed by that extractor's
// state. `ReadState` expects exactly this layout.
void MultiUserFeatureExtractor::WriteState(std::ostream& out) {
    WriteRaw(out, kStateVersion);
    WriteRaw(out, static_cast<int64_t>(m_state.timestamp));
    WriteRaw(out, static_cast<int32_t>(m_state.frameId));
    WriteRaw(out, m_state.lowestHeight);
    // The count is taken in a first pass so it can precede the entries. The second loop must
    // select users by the same `IsCalibrated` test, or the count and the entries disagree.
    int32_t count = 0;
    for (const auto& entry : m_featureExtractors) {
        count += entry.second->IsCalibrated() ? 1 : 0;
    }
    WriteRaw(out, count);
    OStreamWrapper writer(out);
    for (auto& entry : m_featureExtractors) {
        if (entry.second->IsCalibrated()) {
            WriteRaw(out, static_cast<int32_t>(entry.first));
            entry.second->ReadOrWriteState(writer);
        }
    }
}

// Reads the version straight from `in` and the rest through a recording buffer on `in`'s own
// buffer. Bytes consumed by `source` therefore advance `in`, and `in` stops exactly at the state's
// end.
bool MultiUserFeatureExtractor::ReadState(std::istream& in) {
    int32_t version = 0;
    if (!ReadRaw(in, version)) {
        return Refuse("it ends before its version");
    }
    if (version != kStateVersion) {
        return Refuse("not of version 4");
    }
    // Everything is read and checked before anything changes.
    RecordingBuffer recorder(in.rdbuf());
    std::istream source(&recorder);
    int64_t timestamp = 0;
    State state;
    int32_t count = 0;
    if (!ReadRaw(source, timestamp) || !ReadRaw(source, state.frameId) || !ReadRaw(source, state.lowestHeight) ||
        !ReadRaw(source, count)) {
        // The failure happened on `source`, not on `in`, so the failbit is copied to `in` for the
        // caller to see.
        in.setstate(std::ios::failbit);
        return Refuse("it ends inside its header");
    }
    state.timestamp = SensorTime(timestamp);
    // The count must lie from 0 to `kMaxLabels` inclusive.
    if (count < 0 || count > kMaxLabels) {
        return Refuse("its user count is not 0 to 100");
    }
    std::vector<std::pair<int, std::string>> snapshots;
    if (count > 0) {
        // Checked on an extractor of its own, which raises no event and
        // reaches no listener.
        FeatureExtractorSharedData scratchData;
        // The scratch extractor only validates snapshots. The real extractors are not touched
        // until every user has parsed.
        FeatureExtractor scratch(m_commonData, multiResContainer, m_sceneAnalyzer, scratchData, 1, nullptr,
                                 m_configurationDir, m_iniPath);
        IStreamWrapper reader(source);
        for (int32_t i = 0; i < count; ++i) {
            int32_t id = 0;
            if (!ReadRaw(source, id)) {
                in.setstate(std::ios::failbit);
                return Refuse("it ends before a user id");
            }
            // A user id must lie from 1 to `kMaxLabels - 1`.
            if (id < 1 || id >= kMaxLabels) {
                return Refuse("a user id is not 1 to 99");
            }
            // Discards the bytes recorded so far (the header and this id), so the next `Take`
            // returns only this user's snapshot.
            recorder.Take();
            // Checking `source` as well catches a snapshot cut short by the end of the stream.
            if (!scratch.ReadOrWriteState(reader) || !source) {
                in.setstate(std::ios::failbit);
                return Refuse("a user's snapshot does not restore");
            }
            // The stored snapshot is exactly the bytes the scratch extractor consumed.
            snapshots.emplace_back(id, recorder.Take());
        }
    }

    // The commit point: every refusal happens before this line, so a refused stream leaves
    // `m_state` and all extractors unchanged.
    m_state = state;
    for (const auto& snapshot : snapshots) {
        if (GetFeatureExtractor(snapshot.first) == nullptr) {
            CreateFeatureExtractor(snapshot.first);
        }
        // A listener of the user-created event may have deleted it again.
        FeatureExtractor* extractor = GetFeatureExtractor(snapshot.first);
        if (extractor != nullptr) {
            // The recorded bytes are replayed into the real extractor. The result is not checked
            // here; the same bytes already restored on the scratch.
            std::istringstream bytes(snapshot.second);
            IStreamWrapper reader(bytes);
            extractor->ReadOrWriteState(reader);
        }
    }
    // Any extractor whose last frame id differs from the restored frame id is deleted; with a
    // count of 0 that can be every user. Ids are collected first because deleting inside the loop
    // would invalidate the map iteration.
    std::vector<int> stale;
    for (const auto& entry : m_featureExtractors) {
        if (entry.second->GetLastFrameId() != m_state.frameId) {
            stale.push_back(entry.first);
        }
    }
    for (int id : stale) {
        DeleteFeatureExtractor(id);
    }
    return true;
}
