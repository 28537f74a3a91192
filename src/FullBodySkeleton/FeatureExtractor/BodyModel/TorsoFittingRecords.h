#pragma once

// The records the torso fit passes between its sampling, its pairing and
// its solver, all in integer fixed point: points and distances in whole
// millimetres, weights Q5 (32 is full weight) unless stated otherwise.

#include <cstdint>

#include "QuorLibrary/Math/Vector3D.h"

namespace torso_fitting {

// One depth sample of the user's torso.
struct DepthMapSampleFP {
    // The pixel at the working resolution.
    int32_t column = 0;
    int32_t row = 0;
    // Its world point; z is the depth.
    Vector3D<int> point;
    int32_t weight = 32;
    // Set false by the sampling; no fitting operation reads it.
    bool flag = false;
};

// One pair for the solver; its residual is modelPoint - dataPoint.
struct PointCorrespondenceFP {
    // What produced the pair.
    enum Source : int32_t { kDepthSample = 0, kModelPointInFront = 2, kModelPointOutsideSilhouette = 3, kConstraint = 4 };

    // Torso-frame millimetres of the frame the pairs were computed in.
    Vector3D<int> dataPoint;
    Vector3D<int> modelPoint;
    // Q5 for sample and model-point pairs; constraints weigh up to 4096.
    int32_t weight = 0;
    uint8_t kind = 3;
    int32_t source = kDepthSample;
    // On the inside of the model surface; false for constraints.
    bool inside = false;
};

// A head or elbow constraint: a model point that should reach a target.
struct ConstraintFP {
    // Types 0, 2 and 3 count as head constraints, 1 as an elbow one.
    enum Type : int32_t { kHead = 0, kElbow = 1, kHead2 = 2, kHead3 = 3, kDisabled = 4 };

    // World millimetres.
    Vector3D<int> target;
    // Torso-frame millimetres.
    Vector3D<int> modelPoint;
    // The allowed range of distances between the two, millimetres.
    int32_t minDistance = 0;
    int32_t maxDistance = 0;
    int32_t weight = 0;
    int32_t type = kHead;
};

// The weights of the head-less bend samples along their depth t below the
// estimated neck, mm.
struct HeadWeightData {
    // Over this depth the weight falls from highWeight to lowWeight parts.
    int32_t rampLength = 0;
    int32_t lowWeight = 2;
    int32_t highWeight = 5;
    // Scales of the ramp and of the segment after it.
    int32_t rampScale = 0;
    int32_t tailScale = 0;
    // Top to bottom, rounded: weight 0 from there on.
    int32_t weightSpan = 0;
};

}  // namespace torso_fitting
