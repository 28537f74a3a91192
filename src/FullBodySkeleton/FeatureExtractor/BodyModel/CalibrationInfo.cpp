/*
 * Returns the calibration record and its context to the state their constructors start from: not
 * calibrated, frame -1, time zero, no status bits, a default torso frame, and the context's fixed
 * quadruples, an empty box and no points.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/CalibrationInfo.h"

void CalibrationContext::Reset() {
    const float initial[3][4] = {{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 1, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            quadruples[i][j] = initial[i][j];
        }
    }
    box = Box2D<int>();
    resolution = INVALID;
    points.clear();
}

void CalibrationInfo::Reset() {
    calibrated = false;
    calibrationFrame = -1;
    calibrationTime = SensorTime(0);
    calibrationContext.Reset();
    status = 0;
    torsoFrame = Frame3D<float>();
}
