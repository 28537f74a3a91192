/*
 * Compares two poses member by member with exact equality: the float joints and their fixed-point
 * twins, the cached segments of both kinds and the confidences. ExpectPosesEqual calls the
 * matching ExpectSegmentsEqual overload for each limb segment. Because the checks are exact, any
 * difference in rounding fails, including one brought in by a save and restore.
 */
#pragma once

// Member-by-member comparison of poses, twins and segments included.

#include <gtest/gtest.h>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"

namespace pose_test {

// Float segments are compared by their ends plus the cached unit direction, length, squared length
// and inverse length.
inline void ExpectSegmentsEqual(const Segment3DAccel<float>& a, const Segment3DAccel<float>& b) {
    EXPECT_EQ(a.GetStart(), b.GetStart());
    EXPECT_EQ(a.GetEnd(), b.GetEnd());
    EXPECT_EQ(a.GetAccelUnitDirection(), b.GetAccelUnitDirection());
    EXPECT_EQ(a.GetAccelLength(), b.GetAccelLength());
    EXPECT_EQ(a.GetAccelSquaredLength(), b.GetAccelSquaredLength());
    EXPECT_EQ(a.GetAccelInverseLength(), b.GetAccelInverseLength());
}

// Fixed-point segments keep a different cache: direction, unit direction, integer and scaled
// lengths, and unit shift.
inline void ExpectSegmentsEqual(const Segment3DAccelFP& a, const Segment3DAccelFP& b) {
    EXPECT_EQ(a.GetStart(), b.GetStart());
    EXPECT_EQ(a.GetEnd(), b.GetEnd());
    EXPECT_EQ(a.GetAccelDirection(), b.GetAccelDirection());
    EXPECT_EQ(a.GetAccelUnitDirection(), b.GetAccelUnitDirection());
    EXPECT_EQ(a.GetIntLength(), b.GetIntLength());
    EXPECT_EQ(a.GetScaledLength(), b.GetScaledLength());
    EXPECT_EQ(a.GetUnitShift(), b.GetUnitShift());
}

inline void ExpectPosesEqual(const Pose& a, const Pose& b) {
    EXPECT_EQ(a.torsoValid, b.torsoValid);
    EXPECT_EQ(a.headValid, b.headValid);
    EXPECT_EQ(a.torso.m_origin, b.torso.m_origin);
    EXPECT_EQ(a.torsoFP.m_origin, b.torsoFP.m_origin);
    // The orientations are compared element by element, and each failure names its index.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(a.torso.m_orientation[i], b.torso.m_orientation[i]) << i;
        EXPECT_EQ(a.torsoFP.m_orientation[i], b.torsoFP.m_orientation[i]) << i;
    }
    EXPECT_EQ(a.head, b.head);
    EXPECT_EQ(a.headFP, b.headFP);
    for (Side side : {L, R}) {
        // Failures inside the loop report the side.
        SCOPED_TRACE(ToString(side));
        EXPECT_EQ(a.armValid[side], b.armValid[side]);
        EXPECT_EQ(a.legValid[side], b.legValid[side]);
        // Every row is compared through Joint and JointFP, so each joint is checked in both float
        // and fixed-point form.
        for (int row = 0; row < Pose::ROW_COUNT; ++row) {
            EXPECT_EQ(a.Joint(Pose::Row(row), side), b.Joint(Pose::Row(row), side)) << "row " << row;
            EXPECT_EQ(a.JointFP(Pose::Row(row), side), b.JointFP(Pose::Row(row), side)) << "row " << row;
        }
        // Both segments of each arm and leg are compared, in float and in fixed-point form.
        for (int segment = 0; segment < 2; ++segment) {
            ExpectSegmentsEqual(a.armSegments[side][segment], b.armSegments[side][segment]);
            ExpectSegmentsEqual(a.legSegments[side][segment], b.legSegments[side][segment]);
            ExpectSegmentsEqual(a.armSegmentsFP[side][segment], b.armSegmentsFP[side][segment]);
            ExpectSegmentsEqual(a.legSegmentsFP[side][segment], b.legSegmentsFP[side][segment]);
        }
    }
    for (int i = 0; i < Pose::CONFIDENCE_COUNT; ++i) {
        EXPECT_EQ(a.confidence[i], b.confidence[i]) << i;
    }
}

}  // namespace pose_test
