#pragma once

// One user's frame context, handed to the user's detectors, trackers,
// scoring and validation: the user's id, the centre of the user's pixels in
// world millimetres, the pixel box at every resolution, the depth range and
// the world box, and the user's body dimensions and motion model. The
// multi-user driver refreshes the centre and bounds before the user's
// feature extractor runs; a new one is empty (centre 0, every box empty),
// and stays so until the driver's first update after the user's creation.
// A stage may move com for the stages after it (the learned estimator puts
// it between shoulders and hips); labelCom keeps the driver's centre, the
// one the user tracker reports.
// A copy refers to the same body dimensions and motion model.

#include "QuorLibrary/Math/Box1D.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Box3D.h"
#include "QuorLibrary/Math/Vector3D.h"

class BodyParameters;
class MotionModel;

class UserInfo {
public:
    // Neither object is owned; both must outlive the context.
    UserInfo(BodyParameters& body, MotionModel& motion, int id) : bodyParameters(body), motionModel(motion), userId(id) {}
    UserInfo(const UserInfo&) = default;

    BodyParameters& bodyParameters;
    MotionModel& motionModel;
    int userId;
    Vector3D<float> com;
    Vector3D<float> labelCom;
    // By Resolution 0 to 6.
    Box2D<int> boundsPix[7];
    Box1D<int> depthBounds;
    Box3D<float> boundsRW;
};
