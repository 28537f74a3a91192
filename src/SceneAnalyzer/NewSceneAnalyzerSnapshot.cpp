/*
 * Saves a NewSceneAnalyzer's state as a binary snapshot, restores it, and compares two analyzers
 * member by member. WriteBinary writes the configuration, the first-motion flag, the hybrid
 * threshold, the free object id stack, the planes, and then the ring of connected-component
 * frames. ReadBinary reads back in the same order. It keeps the configuration, flag, threshold and
 * ids in locals and assigns them only after the resolution checks and the regions have passed. The
 * planes and the ring, however, are read directly into the analyzer, so a failure can leave those
 * two changed. The CheckSimilarity overloads stop at the first member that differs and build a
 * message naming it.
 */
#include <cstdio>

#include "QuorLibrary/Utilities/Serialization.h"
#include "SceneAnalyzer/NewSceneAnalyzer.h"
#include "SceneAnalyzer/SAConfigurationBinary.h"
#include "SceneAnalyzer/SAStateSimilarity.h"

namespace {

using Ring = CyclicBuffer<Array<NewConnectedComponent>, NewSceneAnalyzer::kHistory>;

}  // namespace

void WriteBinary(std::ostream& out, const NewSceneAnalyzer& analyzer) {
    WriteBinary(out, analyzer.m_configuration);
    vela_serialization::WriteRaw(out, analyzer.m_firstMotionDetection);
    vela_serialization::WriteRaw(out, analyzer.m_hybridThreshold);
    // The free ids, bottom first, so that reading pushes them back in order.
    vela_serialization::WriteRaw(out, static_cast<int32_t>(analyzer.m_freeObjectIds.size()));
    for (uint16_t id : analyzer.m_freeObjectIds) {
        vela_serialization::WriteRaw(out, id);
    }
    analyzer.m_planes.WriteBinary(out);
    const Ring& ring = analyzer.m_ccs;
    // The capacity goes into the snapshot so that ReadRegions can consume it. The frame count that
    // follows bounds the loop on both sides.
    vela_serialization::WriteRaw(out, static_cast<int32_t>(ring.Capacity()));
    vela_serialization::WriteRaw(out, static_cast<int32_t>(ring.Count()));
    // k runs from Count()-1 down to 0, so GetPrevious(Count()-1) is written first and
    // GetPrevious(0) last. ReadRegions pushes the frames in file order. With three frames the
    // order is k = 2, 1, 0.
    for (int k = ring.Count() - 1; k >= 0; --k) {
        const Array<NewConnectedComponent>& ccs = ring.GetPrevious(k);
        vela_serialization::WriteRaw(out, static_cast<int32_t>(ccs.Size()));
        for (int i = 0; i < ccs.Size(); ++i) {
            WriteBinary(out, ccs[i]);
        }
    }
}

// Reads an int32 count, then that many uint16 ids, into stack. The stack is cleared first, and
// cleared again if an id fails to read, so any false return leaves it empty. A count below 0 or
// above maxCount fails before any id is read; with maxCount 4, a count of 5 fails this way. In
// that case the failbit is set so the caller's stream shows the failure.
bool ReadBinary(std::istream& in, std::vector<uint16_t>& stack, int maxCount) {
    stack.clear();
    int32_t count = 0;
    if (!vela_serialization::ReadRaw(in, count)) {
        return false;
    }
    if (count < 0 || count > maxCount) {
        in.setstate(std::ios::failbit);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint16_t id = 0;
        if (!vela_serialization::ReadRaw(in, id)) {
            stack.clear();
            return false;
        }
        stack.push_back(id);
    }
    return true;
}

namespace {

// Clears the ring and then pushes one array per stored frame. The frame count must lie in
// 0..kHistory and each frame's component count in 0..kMaxRegions. On a false return the ring holds
// only the frames pushed so far, so the caller must reset it.
bool ReadRegions(std::istream& in, NewSceneAnalyzer& analyzer) {
    using vela_serialization::ReadRaw;
    Ring& ring = analyzer.m_ccs;
    ring.Clear();
    int32_t capacity = 0;
    int32_t frames = 0;
    if (!ReadRaw(in, capacity) || !ReadRaw(in, frames) || frames < 0 || frames > NewSceneAnalyzer::kHistory) {
        return false;
    }
    for (int32_t k = 0; k < frames; ++k) {
        Array<NewConnectedComponent>& ccs = ring.Push();
        int32_t count = 0;
        if (!ReadRaw(in, count) || count < 0 || count > NewSceneAnalyzer::kMaxRegions) {
            return false;
        }
        // Push may hand back a slot that still holds an older frame's components. Deallocate
        // empties it so the Pushes below start at index 0, and EnsureCapacity reserves exactly
        // count entries.
        ccs.Deallocate();
        ccs.EnsureCapacity(count, false);
        for (int32_t i = 0; i < count; ++i) {
            if (!ReadBinary(in, ccs.Push())) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// Reads a snapshot into the analyzer. Every scalar part is validated in locals before anything is
// committed. A snapshot whose configuration resolution differs from the analyzer's is refused when
// a hub is attached; without a hub any resolution is accepted.
bool ReadBinary(std::istream& in, NewSceneAnalyzer& analyzer) {
    using vela_serialization::ReadRaw;
    SAConfiguration configuration;
    bool firstMotionDetection = false;
    int32_t threshold = 0;
    std::vector<uint16_t> ids;
    if (!ReadBinary(in, configuration)) {
        return false;
    }
    // The hub serves the analyzer's own resolution: a snapshot of another
    // would have the next update ask it for maps it cannot give.
    if (analyzer.m_pCommonData != nullptr && configuration.m_resolution != analyzer.m_configuration.m_resolution) {
        vela_serialization::MarkFailed(in);
        return false;
    }
    // analyzer.m_planes is read in place. If a later step fails, it already holds the snapshot's
    // planes while the configuration is still the old one.
    if (!ReadRaw(in, firstMotionDetection) || !ReadRaw(in, threshold) ||
        !ReadBinary(in, ids, NewSceneAnalyzer::kMaxObjectIds) || !analyzer.m_planes.ReadBinary(in)) {
        return false;
    }
    // The planes must have been saved at the snapshot's own resolution. Otherwise their buffers
    // would not match the configuration that is about to be committed.
    if (analyzer.m_planes.m_resolution != configuration.m_resolution) {
        vela_serialization::MarkFailed(in);
        return false;
    }
    if (!ReadRegions(in, analyzer)) {
        // ReadRegions may have left a partly filled ring, so the analyzer's components are reset
        // rather than left half-read.
        analyzer.ResetCCs();
        return false;
    }
    analyzer.m_configuration = configuration;
    analyzer.m_firstMotionDetection = firstMotionDetection;
    analyzer.m_hybridThreshold = threshold;
    analyzer.m_freeObjectIds = ids;
    analyzer.ResetCCsPointers();
    return true;
}

// Ring frames are compared after capacity and count, pairing GetPrevious(k) on both sides. On the
// first frame that differs, the inner message is prefixed with "In item k: ". For example, a
// difference in the third frame back gives "In item 2: ...".
bool CheckSimilarity(const Ring& a, const Ring& b, std::string* message) {
    if (a.Capacity() != b.Capacity()) {
        if (message != nullptr) {
            *message = "m_capacity is different\n";
        }
        return false;
    }
    if (a.Count() != b.Count()) {
        if (message != nullptr) {
            *message = "m_size is different\n";
        }
        return false;
    }
    std::string inner;
    for (int k = 0; k < a.Count(); ++k) {
        if (!CheckSimilarity(a.GetPrevious(k), b.GetPrevious(k), &inner)) {
            if (message != nullptr) {
                // The widest prefix is "In item " (8 characters), an int of up to 11 characters,
                // ": " and the terminator: 22 bytes, which fits in 32.
                char head[32];
                std::snprintf(head, sizeof(head), "In item %d: ", k);
                *message = head + inner;
            }
            return false;
        }
    }
    return true;
}

// Members are checked in snapshot order, and the || chain stops at the first Differs that reports
// true. inner is reused by each nested check that fills it.
bool CheckSimilarity(const NewSceneAnalyzer& a, const NewSceneAnalyzer& b, std::string* message) {
    using vela_sa_state::Differs;
    std::string inner;
    return !(Differs(!CheckSimilarity(a.m_configuration, b.m_configuration, &inner), "m_configuration", message,
                     inner) ||
             Differs(a.m_firstMotionDetection != b.m_firstMotionDetection, "m_firstMotionDetection", message) ||
             Differs(a.m_hybridThreshold != b.m_hybridThreshold, "m_hybridThreshold", message) ||
             Differs(!SAPlanes::CheckSimilarity(a.m_planes, b.m_planes, &inner), "m_planes", message, inner) ||
             Differs(!CheckSimilarity(a.m_ccs, b.m_ccs, &inner), "m_ccs", message, inner));
}
