#pragma once

// A user's smoothed output skeleton. Each frame the new skeleton is blended
// into the kept one with one factor f (the weight of the kept value):
// points exponentially, the torso rotation a fraction 1 - f of the way along
// the turn between them. A limb the new skeleton lacks is carried rigidly
// with the smoothed torso, so every part once seen stays valid; only
// ResetValidity (a tracking reset) forgets them.

#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"
#include "NACommon/SensorTime.h"
#include "QuorLibrary/Math/Matrix3X3.h"

class PoseSmoother {
public:
    PoseWithOrientations smoothed;
    // 0 takes the new skeleton, 1 keeps the old one.
    float smoothingFactor = 0.5f;

    void Update(const PoseWithOrientations& input, SensorTime time);

    // Turns filtered towards rotation by 1 - f of the angle between them.
    static void UpdateFilteredOrientation(const Matrix3X3<float>& rotation, Matrix3X3<float>& filtered, float f);

    // Clears the six validity flags (torso, head, arms, legs) and nothing
    // else: the next input is copied in rather than blended.
    void ResetValidity();

    const SkeletonInterface* Skeleton() const { return &smoothed; }

private:
    // One limb: root, middle and end rows with their validity and record.
    void UpdateLimb(const Pose& input, const LimbOrientationInfo& inputRecord, bool inputValid, Pose::Row root,
                    Side side, bool& keptValid, LimbOrientationInfo& keptRecord, const Matrix3X3<float>& motion,
                    const Vector3D<float>& shift, const Vector3D<float>& axis);
};
