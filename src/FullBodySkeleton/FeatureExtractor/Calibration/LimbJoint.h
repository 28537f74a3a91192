#pragma once

// A joint between two limbs; the calibration fills only the position, as
// the elbow of an arm hypothesis.

#include "QuorLibrary/Math/Vector3D.h"

class Limb;

struct LimbJoint {
    Limb* m_limb1 = nullptr;
    Limb* m_limb2 = nullptr;
    Vector3D<float> m_position;
};
