#pragma once

// One arm hypothesis of the calibration: a deep copy of its forearm limb
// and, for an arm with an elbow, of the forearm side and the upper-arm
// segment, so that it stays meaningful in the calibration history after the
// frame's pools are reused. Directions point from the tip towards the body
// and from the elbow towards the shoulder; elevation angles are positive
// when the distal end lies below.

#include "FullBodySkeleton/FeatureExtractor/Calibration/Limb.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/LimbJoint.h"
#include "NACommon/Edges/StraightSegment.h"

// A fixed-capacity list of copies, emptied by count.
template <typename T, int N>
class FixedCopies {
public:
    void Clear() { m_nSize = 0; }
    void Push(const T& value) {
        if (m_nSize < N) {
            m_elements[m_nSize++] = value;
        }
    }
    int Size() const { return m_nSize; }
    static int Capacity() { return N; }
    T& operator[](int i) { return m_elements[i]; }
    const T& operator[](int i) const { return m_elements[i]; }
    FixedCopies& operator=(const FixedCopies& other) {
        for (int i = 0; i < other.m_nSize; ++i) {
            m_elements[i] = other.m_elements[i];
        }
        m_nSize = other.m_nSize;
        return *this;
    }
    FixedCopies() = default;
    FixedCopies(const FixedCopies& other) { *this = other; }

private:
    T m_elements[N];
    int m_nSize = 0;
};

class ArmForCalibration {
public:
    int m_side = 0;                 // 0 for the tip with the smaller world x
    FixedCopies<Limb, 2> m_limbs;
    FixedCopies<StraightSegment, 2> m_segments;    // [0] forearm side, [1] upper arm
    LimbJoint m_joint;
    FixedCopies<Vector3D<float>, 2> m_directions;  // [0] forearm, [1] upper arm
    FixedCopies<float, 2> m_angles;                // radians
    bool m_hasElbow = false;

    void Set(int side, const Limb& limb, const Vector3D<float>& joint);
    void Set(int side, const Limb& limb, const StraightSegment& upper, const StraightSegment& forearmSide,
             const Vector3D<float>& joint);
};
