/*
 * Judges a pose's four limbs against shoulder and hip joint-limit models. Load reads both data
 * files and builds each fixed-point grid, and it must succeed before Judge is used. Judge then
 * computes right-equivalent angles for each limb and the model's signed distance, and passes or
 * fails it.
 */
#include "JointLimitVerdicts.h"

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbCandidates.h"

namespace skeleton_test_kit {

namespace {

constexpr double kDegPerRad = 180.0 / 3.14159265358979323846;

// Truncates toward zero, for example 12.7 to 12 and -12.7 to -12, for the fixed-point arm query.
Vector3D<int> Truncate(const Vector3D<float>& p) {
    return Vector3D<int>(static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.z));
}

void SetAngles(LimbVerdict& v, double x, double y, double z) {
    v.twistDeg = x * kDegPerRad;
    v.elevationDeg = y * kDegPerRad;
    v.azimuthDeg = z * kDegPerRad;
}

}  // namespace

std::string LimbVerdict::Name() const { return std::string(side == L ? "left " : "right ") + (arm ? "arm" : "leg"); }

// Stops at the first file that fails, so the shoulder may be loaded while the hip is not; the
// error names the failing path.
bool JointLimitJudge::Load(const std::string& dataDir, std::string& error) {
    const char* files[] = {"s.dat", "h.dat"};
    JointLimits<float>* models[] = {&m_shoulder, &m_hip};
    for (int i = 0; i < 2; ++i) {
        models[i]->m_dataFile = dataDir + "/" + files[i];
        if (!models[i]->ReadJointLimitsData()) {
            error = "the joint limits " + models[i]->m_dataFile + " do not load";
            return false;
        }
        models[i]->CreateFPGrid();
    }
    return true;
}

std::array<LimbVerdict, 4> JointLimitJudge::Judge(const Pose& pose) const {
    // Slots 0 and 1 hold the left and right arm, and slots 2 and 3 the left and right leg.
    std::array<LimbVerdict, 4> verdicts;
    for (const Side side : {L, R}) {
        LimbVerdict& arm = verdicts[side == L ? 0 : 1];
        arm.arm = true;
        arm.side = side;
        Vector3D<int> armAngles;
        Vector3D<int> singular;
        int32_t middleValue = 0;
        bool nearSingular = false;
        arm.computed = ArmCandidateInfo::ComputeRightEquivalentJointAngles_FP(
            pose.torsoFP, Truncate(pose.shoulder[side]), Truncate(pose.elbow[side]), Truncate(pose.hand[side]),
            side, armAngles, middleValue, arm.straight, nearSingular, singular);
        // A straight arm is judged on the YZ distance alone.
        arm.distance = arm.straight ? m_shoulder.GetRightJointRotationSignedDistanceYZFP(armAngles)
                                    : m_shoulder.GetRightJointRotationSignedDistanceFP(armAngles);
        // Fixed-point angles are Q12 radians.
        SetAngles(arm, armAngles.x / 4096.0, armAngles.y / 4096.0, armAngles.z / 4096.0);
        // Because of the int truncation, a distance of 0.9 still passes.
        arm.passes = arm.computed && static_cast<int>(arm.distance) <= 0;

        LimbVerdict& leg = verdicts[side == L ? 2 : 3];
        leg.arm = false;
        leg.side = side;
        Vector3D<float> legAngles;
        float middleAngle = 0;
        leg.computed = LegCandidateInfo::ComputeRightEquivalentJointAngles(
            pose.torso, pose.hip[side], pose.knee[side], pose.foot[side], side, false, legAngles,
            middleAngle, leg.straight);
        leg.distance = leg.straight ? m_hip.GetRightJointRotationSignedDistanceYZ(legAngles)
                                    : m_hip.GetRightJointRotationSignedDistance(legAngles);
        SetAngles(leg, legAngles.x, legAngles.y, legAngles.z);
        // Leg angles are already in radians; a leg passes with a tolerance of 1e-5 cells above
        // zero.
        leg.passes = leg.computed && leg.distance <= 1e-5f;
    }
    return verdicts;
}

}  // namespace skeleton_test_kit
