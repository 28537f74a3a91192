#pragma once

// The orientation of one limb as the output skeletons see it: the torso frame
// when the record was made, the unit directions of the upper and the lower
// segment, and the middle joint's bending axis (the hinge). A limb bent too
// little or too far has an untrustworthy hinge and is marked nearly straight;
// the smoother then repairs its hinge from an older record (FixHingeDir).
//
// The snapshot is 85 bytes: the torso frame (origin, rotation row by row),
// the two directions and the hinge as float32 triples, and one flag byte.

#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Matrix3X3.h"
#include "QuorLibrary/Math/Vector3D.h"

class IOStreamWrapper;

class LimbOrientationInfo {
public:
    static constexpr int kSnapshotBytes = 85;

    Frame3D<float> torso;
    // Root joint (shoulder, hip) to middle joint (elbow, knee).
    Vector3D<float> upperDirection;
    // Middle joint to end joint (hand, foot).
    Vector3D<float> lowerDirection;
    Vector3D<float> hinge;
    bool nearlyStraight = false;

    // Identity torso at the origin, zero directions and hinge.
    LimbOrientationInfo() = default;

    void Initialize(const Frame3D<float>& torsoFrame, const Vector3D<float>& root, const Vector3D<float>& middle,
                    const Vector3D<float>& end);

    // Column x the segment's direction, y the hinge crossed with it, z = x
    // cross y.
    Matrix3X3<float> GetUpperLimbOrientation() const { return SegmentOrientation(upperDirection); }
    Matrix3X3<float> GetLowerLimbOrientation() const { return SegmentOrientation(lowerDirection); }

    // Gives a nearly straight record a usable hinge; others are left alone.
    // With fromReference the reference's hinge is carried along by the
    // torso's turn since the reference and by the upper segment's remaining
    // turn; otherwise the hinge is the upper direction crossed with axis
    // (torso coordinates) turned into the world.
    void FixHingeDir(bool fromReference, const LimbOrientationInfo& reference, const Vector3D<float>& axis);

    // A failed restore leaves the record as it was.
    void ReadOrWrite(IOStreamWrapper& stream);

private:
    Matrix3X3<float> SegmentOrientation(const Vector3D<float>& direction) const;
    void ReadOrWriteMembers(IOStreamWrapper& stream);
};
