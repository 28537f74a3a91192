#pragma once

// How far a world point lies from the body a pose describes: from the torso
// surface (the user's torso model placed at the pose's torso frame), from
// the head sphere and from the limb segments, in squared millimetres. The
// scoring of pose hypotheses and the leg tracker use it.

#include "QuorLibrary/Math/Vector3D.h"

class BodyParameters;
class Pose;

class PoseGeometry {
public:
    // (|lower cell corner - point| + the cell's signed distance)^2, the
    // point taken into the torso frame and its cell clamped to the grid.
    static float GetTorsoDistanceSquared(const Pose& pose, const BodyParameters& body, const Vector3D<float>& point);
    // The same on the fixed-point frame and integer grid, measured to the
    // cell's centre; saturates at the int range for points tens of metres
    // away.
    static int GetTorsoDistanceSquared_FP(const Pose& pose, const BodyParameters& body, const Vector3D<int>& point);
    // The smallest over the valid parts of the torso distance, the head's
    // and each limb segment's squared distance less the part's squared
    // radius, raised to 0; the largest int when no part is valid.
    static int GetDistanceSquared_FP(const Pose& pose, const BodyParameters& body, const Vector3D<int>& point);
};
