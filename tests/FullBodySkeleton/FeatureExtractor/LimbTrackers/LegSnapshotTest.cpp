// The leg tracker's snapshot: the State block and the two leg lengths of
// each leg, as raw little-endian bytes at fixed offsets.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "LegRecordSupport.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"

namespace {

using namespace vela_test;

template <typename T>
void Put(std::string& bytes, size_t offset, T value) {
    ASSERT_LE(offset + sizeof(T), bytes.size());
    std::memcpy(&bytes[offset], &value, sizeof(T));
}

// The 57 bytes of a record, placed by hand at the offsets of the layout.
std::string ExpectedRecordBytes(const LegInfo& leg) {
    const LegTracker::State& s = leg.state;
    std::string bytes(57, '\xAA');
    Put<int32_t>(bytes, 0, s.trackingState);
    Put<int32_t>(bytes, 4, s.kneeState);
    Put<float>(bytes, 8, s.kneeHingeAxis.x);
    Put<float>(bytes, 12, s.kneeHingeAxis.y);
    Put<float>(bytes, 16, s.kneeHingeAxis.z);
    Put<int32_t>(bytes, 20, s.upperLegSectionState);
    Put<int32_t>(bytes, 24, s.lowerLegSectionState);
    Put<uint8_t>(bytes, 28, s.legFacingSensor ? 1 : 0);
    Put<int32_t>(bytes, 29, s.legOcclusionState);
    Put<int32_t>(bytes, 33, s.footOcclusionState);
    Put<int32_t>(bytes, 37, s.kneeOcclusionState);
    Put<uint8_t>(bytes, 41, s.upperLegOutOfView ? 1 : 0);
    Put<uint8_t>(bytes, 42, s.lowerLegOutOfView ? 1 : 0);
    Put<float>(bytes, 43, s.sideConfidence);
    Put<uint8_t>(bytes, 47, s.finalKneeIsTracked ? 1 : 0);
    Put<uint8_t>(bytes, 48, s.finalFootIsTracked ? 1 : 0);
    Put<float>(bytes, 49, leg.upperLegLength);
    Put<float>(bytes, 53, leg.lowerLegLength);
    return bytes;
}

std::string Written(LegInfo& leg) {
    std::ostringstream out;
    OStreamWrapper writer(out);
    leg.ReadOrWriteState(writer);
    return out.str();
}

std::string Written(LegTracker& tracker) {
    std::ostringstream out;
    OStreamWrapper writer(out);
    tracker.ReadOrWriteState(writer);
    return out.str();
}

TEST(LegSnapshotTest, GoldenBytesOfARecordAndOfTheTracker) {
    // Every field distinct, flags both ways.
    for (int seed : {1, 2, 6}) {
        LegInfo leg = MakeLeg(seed);
        const std::string bytes = Written(leg);
        ASSERT_EQ(57u, bytes.size());
        EXPECT_EQ(ExpectedRecordBytes(leg), bytes) << seed;
    }

    // A fresh record: the reset values, hinge (0, 0, 0), lengths 1.
    LegInfo fresh;
    const unsigned char expected[57] = {
        3, 0, 0, 0,  3, 0, 0, 0,              // tracking, knee
        0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,  // hinge axis
        3, 0, 0, 0,  3, 0, 0, 0,              // section states
        0,                                    // facing the sensor
        0, 0, 0, 0,  3, 0, 0, 0, 3, 0, 0, 0,  // leg (hidden), foot, knee occlusion
        0, 0,                                 // out of view
        0, 0, 0, 0,                           // side confidence
        0, 0,                                 // tracked knee, foot
        0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F,   // lengths 1.0f
    };
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(expected), 57), Written(fresh));

    // The tracker: left record, then right.
    LegTracker tracker;
    FillLeg(tracker.m_legs[L], 3);
    FillLeg(tracker.m_legs[R], 4);
    const std::string both = Written(tracker);
    ASSERT_EQ(114u, both.size());
    EXPECT_EQ(ExpectedRecordBytes(tracker.m_legs[L]), both.substr(0, 57));
    EXPECT_EQ(ExpectedRecordBytes(tracker.m_legs[R]), both.substr(57));
}

TEST(LegSnapshotTest, ReadingRestoresTheStateAndLengthsAndNothingElse) {
    LegTracker saved;
    FillLeg(saved.m_legs[L], 1);
    FillLeg(saved.m_legs[R], 2);
    const std::string bytes = Written(saved);

    LegTracker restored;
    FillLeg(restored.m_legs[L], 7);
    FillLeg(restored.m_legs[R], 8);
    std::istringstream in(bytes);
    IStreamWrapper reader(in);
    restored.ReadOrWriteState(reader);
    EXPECT_TRUE(in.good());
    for (Side side : {L, R}) {
        const LegInfo& leg = restored.m_legs[side];
        EXPECT_TRUE(SameState(saved.m_legs[side].state, leg.state)) << side;
        EXPECT_EQ(saved.m_legs[side].upperLegLength, leg.upperLegLength);
        EXPECT_EQ(saved.m_legs[side].lowerLegLength, leg.lowerLegLength);
        // The rest is the record's own.
        ExpectSameLeg(MakeLeg(side == L ? 7 : 8), leg, false);
    }
    EXPECT_EQ(bytes, Written(restored));
}

TEST(LegSnapshotTest, ShortAndOddBytes) {
    LegInfo saved = MakeLeg(3);
    const std::string bytes = Written(saved);

    // Cut inside the side confidence: what came is taken, the stream fails,
    // later fields keep their values.
    LegInfo cut = MakeLeg(5);
    const LegInfo before = MakeLeg(5);
    std::istringstream in(bytes.substr(0, 45));
    IStreamWrapper reader(in);
    cut.ReadOrWriteState(reader);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(saved.state.trackingState, cut.state.trackingState);
    EXPECT_EQ(saved.state.lowerLegOutOfView, cut.state.lowerLegOutOfView);
    EXPECT_EQ(before.state.sideConfidence, cut.state.sideConfidence);
    EXPECT_EQ(before.state.finalFootIsTracked, cut.state.finalFootIsTracked);
    EXPECT_EQ(before.upperLegLength, cut.upperLegLength);
    EXPECT_EQ(before.lowerLegLength, cut.lowerLegLength);

    // Values outside the enumerations and flag bytes other than 0 and 1 are
    // taken as they come; a flag reads as set, and writes back as 1.
    std::string odd = bytes;
    Put<int32_t>(odd, 4, 77);
    Put<int32_t>(odd, 33, -5);
    Put<uint8_t>(odd, 28, 0xFE);
    LegInfo read;
    std::istringstream oddIn(odd);
    IStreamWrapper oddReader(oddIn);
    read.ReadOrWriteState(oddReader);
    EXPECT_TRUE(oddIn.good());
    EXPECT_EQ(77, read.state.kneeState);
    EXPECT_EQ(-5, read.state.footOcclusionState);
    EXPECT_TRUE(read.state.legFacingSensor);
    Put<uint8_t>(odd, 28, 1);
    EXPECT_EQ(odd, Written(read));
}

TEST(LegSnapshotTest, ResetKeepsTheOcclusionHysteresis) {
    LegTracker::State state;
    // Seed 0 puts the three kept fields away from their initial values.
    FillState(state, 0);
    const LegTracker::State filled = state;
    state.Reset();
    LegTracker::State expected;
    expected.legOcclusionState = filled.legOcclusionState;
    expected.upperLegOutOfView = filled.upperLegOutOfView;
    expected.lowerLegOutOfView = filled.lowerLegOutOfView;
    EXPECT_TRUE(SameState(expected, state));
    EXPECT_EQ(LegTracker::State::NOT_TRACKED, state.trackingState);
    EXPECT_EQ(V3f(0, 0, 0), state.kneeHingeAxis);
    EXPECT_EQ(0.0f, state.sideConfidence);
}

}  // namespace
