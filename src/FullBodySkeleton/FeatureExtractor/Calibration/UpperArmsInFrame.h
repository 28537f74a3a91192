#pragma once

// The two upper-arm lines of one frame.

#include "QuorLibrary/Math/Line3D.h"

struct UpperArmsInFrame {
    Line3D<float> m_lines[2];
};
