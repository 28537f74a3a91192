/*
 * Keeps a two-observation history for each tracked body part and checks new pose hypotheses
 * against configured speed limits. ReadParameters fills the float limits and then their integer
 * copies. Update records each valid part of a pose at its time. PrecomputeForCurrentTime then
 * fixes, for one query time, every part's elapsed time, frame rate and predicted motion segment,
 * and the IsLower…Smooth tests read those values, so it must run before them. The float test
 * bounds distance by speed times elapsed seconds; the fixed-point tests bound it by the limit
 * divided by the whole frame rate.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"

#include <cfloat>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Utilities/Serialization.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

const char* const kSection = "MotionModel";

// True when the point lies within maxSpeed × elapsed of the motion segment, compared squared so no
// square root is needed. Example: 6000 mm/s over 0.033 s gives a step of 198 mm, so a point up to
// 198 mm from the segment passes. A part never observed (elapsed FLT_MAX) always passes.
bool IsWithinSpeed(const PointMotionModel& model, const Vector3D<float>& point, float maxSpeed) {
    if (model.elapsed == FLT_MAX) {
        return true;
    }
    const float step = maxSpeed * model.elapsed;
    return model.motionSegment.GetDistanceSquared(point) <= step * step;
}

bool IsWithinStep(const PointMotionModel& model, const Vector3D<int>& point, int32_t maxSpeed) {
    // A frame rate below 1 means either no observation or more than about 2 s since it (1 / 2.5 +
    // 0.5 floors to 0), and the point fails. Example: limit 6000 at frame rate 30 gives an integer
    // step of 200 mm, so the squared distance may be at most 40000.
    if (model.frameRate < 1) {
        return false;
    }
    // The limit per frame; squared in 64 bits so that no limit overflows.
    const int64_t step = maxSpeed / model.frameRate;
    return step * step >= model.motionSegmentFP.GetDistanceSquared(point);
}

}  // namespace

MotionModel::MotionModel()
    : lastUpdateTime(SensorTime::InvalidTime()),
      queryTime(SensorTime::InvalidTime()),
      elapsedSinceUpdate(FLT_MAX),
      maxHandDeviationSpeed(0),
      maxElbowDeviationSpeed(0),
      maxLowerArmAngularDeviationSpeedRad(0),
      maxFootDeviationSpeed(0),
      maxKneeDeviationSpeed(0),
      maxHandDeviationSpeedFP(0),
      maxElbowDeviationSpeedFP(0),
      maxLowerArmAngularDeviationSpeedRadFP(0),
      maxFootDeviationSpeedFP(0),
      maxKneeDeviationSpeedFP(0) {}

void MotionModel::ReadParameters(const std::string& iniFile, bool verbose) {
    // Each limit gets its default first, which an INI entry of the same name may then replace.
    // Until this runs every limit is 0, so a fixed-point test passes only a joint that has not
    // moved.
    maxHandDeviationSpeed = 6000.0f;
    VELA_READ_FROM_INI(iniFile, kSection, maxHandDeviationSpeed, verbose);
    maxElbowDeviationSpeed = 6000.0f;
    VELA_READ_FROM_INI(iniFile, kSection, maxElbowDeviationSpeed, verbose);
    maxLowerArmAngularDeviationSpeedRad = 15.707964f;
    VELA_READ_FROM_INI(iniFile, kSection, maxLowerArmAngularDeviationSpeedRad, verbose);
    maxFootDeviationSpeed = 6000.0f;
    VELA_READ_FROM_INI(iniFile, kSection, maxFootDeviationSpeed, verbose);
    maxKneeDeviationSpeed = 6000.0f;
    VELA_READ_FROM_INI(iniFile, kSection, maxKneeDeviationSpeed, verbose);
    // The integer copies are converted only after every read, so they follow the values from the
    // INI rather than the defaults.
    maxHandDeviationSpeedFP = vela_math::FloatToFixed(maxHandDeviationSpeed, 1.0f);
    maxElbowDeviationSpeedFP = vela_math::FloatToFixed(maxElbowDeviationSpeed, 1.0f);
    maxLowerArmAngularDeviationSpeedRadFP = vela_math::FloatToFixed(maxLowerArmAngularDeviationSpeedRad, 1.0f);
    maxFootDeviationSpeedFP = vela_math::FloatToFixed(maxFootDeviationSpeed, 1.0f);
    maxKneeDeviationSpeedFP = vela_math::FloatToFixed(maxKneeDeviationSpeed, 1.0f);
    // The torso limit lives in the frame model and is read under an explicit key instead of the
    // member's name.
    torso.maxAngularSpeed = 26.17994f;
    ReadFromINI(iniFile, kSection, "MaxTorsoAngularSpeedRad", torso.maxAngularSpeed, verbose);
}

void MotionModel::Reset() {
    torso.Reset();
    head.Reset();
    for (Side side : {L, R}) {
        ResetArm(side);
        ResetLeg(side);
    }
    lastUpdateTime = SensorTime::InvalidTime();
}

void MotionModel::ResetArm(Side side) {
    hand[side].Reset();
    elbow[side].Reset();
    shoulder[side].Reset();
}

void MotionModel::ResetLeg(Side side) {
    foot[side].Reset();
    knee[side].Reset();
    hip[side].Reset();
}

// Parts of an invalid arm or leg keep their old observations, so at the next query their elapsed
// time counts from when they were last seen.
void MotionModel::Update(const Pose& pose, SensorTime t) {
    if (pose.torsoValid) {
        torso.Update(pose.torso, t);
    }
    if (pose.headValid) {
        head.Update(pose.head, t);
    }
    for (Side side : {L, R}) {
        if (pose.armValid[side]) {
            hand[side].Update(pose.hand[side], t);
            elbow[side].Update(pose.elbow[side], t);
            shoulder[side].Update(pose.shoulder[side], t);
        }
        if (pose.legValid[side]) {
            foot[side].Update(pose.foot[side], t);
            knee[side].Update(pose.knee[side], t);
            hip[side].Update(pose.hip[side], t);
        }
    }
    lastUpdateTime = t;
}

void MotionModel::PrecomputeForCurrentTime(SensorTime t) {
    queryTime = t;
    // Uses the same invalid-time sentinel as the parts, so a model that has never been updated
    // reports FLT_MAX rather than a time difference.
    elapsedSinceUpdate = lastUpdateTime == SensorTime::InvalidTime() ? FLT_MAX : t.SecondsSince(lastUpdateTime);
    torso.PrecomputeForCurrentTime(t);
    head.PrecomputeForCurrentTime(t);
    for (Side side : {L, R}) {
        for (PointMotionModel* model : {&hand[side], &elbow[side], &shoulder[side], &foot[side], &knee[side], &hip[side]}) {
            model->PrecomputeForCurrentTime(t);
        }
    }
}

bool MotionModel::IsLowerArmMotionSmooth(const Pose& pose, Side side) const {
    if (!pose.armValid[side]) {
        return false;
    }
    return IsWithinSpeed(hand[side], pose.hand[side], maxHandDeviationSpeed) &&
           IsWithinSpeed(elbow[side], pose.elbow[side], maxElbowDeviationSpeed);
}

bool MotionModel::IsLowerArmMotionSmooth_FP(const Pose& pose, Side side) const {
    if (!pose.armValid[side]) {
        return false;
    }
    return IsWithinStep(hand[side], pose.handFP[side], maxHandDeviationSpeedFP) &&
           IsWithinStep(elbow[side], pose.elbowFP[side], maxElbowDeviationSpeedFP);
}

bool MotionModel::IsLowerLegMotionSmooth_FP(const Pose& pose, Side side) const {
    if (!pose.legValid[side]) {
        return false;
    }
    return IsWithinStep(foot[side], pose.footFP[side], maxFootDeviationSpeedFP) &&
           IsWithinStep(knee[side], pose.kneeFP[side], maxKneeDeviationSpeedFP);
}

void MotionModel::ReadOrWriteHistory(IOStreamWrapper& stream) {
    torso.ReadOrWrite(stream);
    head.ReadOrWrite(stream);
    for (Side side : {L, R}) {
        for (PointMotionModel* model : {&hand[side], &elbow[side], &shoulder[side], &foot[side], &knee[side], &hip[side]}) {
            model->ReadOrWrite(stream);
        }
    }
    ReadOrWriteBinary(stream, lastUpdateTime);
}

void MotionModel::ReadOrWrite(IOStreamWrapper& stream) {
    if (!stream.IsReading()) {
        ReadOrWriteHistory(stream);
        return;
    }
    // A restore reads into a copy and commits it only if the internal input stream still tests
    // true afterwards, so a short or corrupt stream cannot leave half a history behind.
    MotionModel restored(*this);
    restored.ReadOrWriteHistory(stream);
    if (stream.GetInternalIStream()) {
        *this = restored;
    }
}
