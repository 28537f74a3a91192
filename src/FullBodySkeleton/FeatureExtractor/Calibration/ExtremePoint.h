#pragma once

// The tip of a limb: the edge pixel that ends it, projected onto the limb's
// medial axis.

#include "QuorLibrary/Math/Vector3D.h"

class EdgePixel;
class Limb;

class ExtremePoint {
public:
    int m_pixel[2];                 // column, row
    Vector3D<float> m_location;     // on the limb's medial axis
    float m_axisParameter;          // mm from the axis point
    Vector3D<float> m_worldPoint;
    int m_strength;                 // the limb's strength, +3 for a strong tip
    Limb* m_limb;

    ExtremePoint() : m_pixel{0, 0}, m_axisParameter(0.0f), m_strength(0), m_limb(nullptr) {}

    void Set(const EdgePixel& pixel, bool strong, Limb* limb);
    void ComputeLocationOnMedialAxis();
};
