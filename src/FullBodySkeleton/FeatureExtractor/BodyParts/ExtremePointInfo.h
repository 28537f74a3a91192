#pragma once

// A point of a user's silhouette where the body ends in a tip (a hand, a
// foot, the top of the head), in world millimetres: x to the right, y up, z
// the depth. The hand filter fills it from its tip regions, the medial axis
// from its line ends; the body-part detector examines each one.

#include "QuorLibrary/Math/Vector3D.h"

struct ExtremePointInfo {
    ExtremePointInfo() = default;
    explicit ExtremePointInfo(const Vector3D<float>& p) : point(p) {}

    Vector3D<float> point;
};

// The medial axis' own record of a line end: the same content.
struct ExtremePointInfo2 {
    ExtremePointInfo2() = default;
    explicit ExtremePointInfo2(const Vector3D<float>& p) : point(p) {}

    Vector3D<float> point;
};
