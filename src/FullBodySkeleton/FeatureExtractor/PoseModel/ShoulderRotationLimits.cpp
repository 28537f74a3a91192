// The arm's torsion range as a polynomial in elevation and azimuth, and the
// arm test built on it.

#include "FullBodySkeleton/FeatureExtractor/PoseModel/ShoulderRotationLimits.h"

#include <cmath>
#include <cstdio>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointAngles.h"

namespace {

// GetLimits' polynomials give degrees; this turns them into radians and reverses their sign.
constexpr float kMinusDegToRad = -0.017453292f;
// Above this elevation a strict test rejects the arm (110 degrees).
constexpr float kStrictElevationLimit = 1.9198622f;
// The band of elevations in which the azimuth is judged (25 to 179
// degrees), and the azimuths allowed there (-135 to 60 degrees).
constexpr float kJudgedElevationLow = 0.43633232f;
constexpr float kJudgedElevationHigh = 3.1241395f;
constexpr float kAzimuthLow = -2.3561945f;
constexpr float kAzimuthHigh = 1.0471976f;
// Below this bend of the elbow the torsion is not defined (20 degrees).
constexpr float kMinElbowAngle = 0.34906587f;

// Writes only when a debug record is given; text longer than 255 characters is cut.
template <typename... Args>
void Describe(ShoulderRotationLimits::DebugData* debug, const char* format, Args... values) {
    if (debug == nullptr) {
        return;
    }
    char text[256];
    std::snprintf(text, sizeof(text), format, values...);
    debug->text = text;
}

}  // namespace

// t is pi/2 minus the elevation, and pq is the shifted azimuth p scaled by sin th, so with the arm
// hanging (th 0) the azimuth drops out. Example: th = pi/2 and et = -pi/2 give t = 0 and pq = 0,
// so first = 2.459 degrees (0.043 rad) and second = 139.27 degrees (2.431 rad).
void ShoulderRotationLimits::GetLimits(float th, float et, float& first, float& second) {
    const float t = joint_angles::kHalfPi - th;
    const float p = et + joint_angles::kHalfPi;
    const double q = std::sin(static_cast<double>(th));
    const double pq = p * q;
    const double tt = static_cast<double>(t) * t;
    first = static_cast<float>(kMinusDegToRad *
                               (9.299 * (-1.69 * t + pq) - 2.459 + 3.428 * (-2.149 * tt + 8.615 * t * pq + pq * pq) -
                                2.987 * (0.514 * tt * t - 8.025 * tt * pq + 0.859 * t * pq * pq + pq * pq * pq)));
    second = static_cast<float>(kMinusDegToRad *
                                (18.652 * (-2.235 * t + pq) - 139.27 + 4.092 * (-0.654 * tt + 7.251 * t * pq + pq * pq) -
                                 2.081 * (-1.642 * tt * t - 10.035 * tt * pq + 0.069 * t * pq * pq + pq * pq * pq)));
}

void ShoulderRotationLimits::IsHandInTorsionLimits(const Vector3D<float>& shoulder, const Vector3D<float>& elbow,
                                                   const Vector3D<float>* hand, bool leftArm,
                                                   const Matrix3X3<float>& torso, float rangeFactor,
                                                   bool strictElevation, bool& armPoseAllowed, bool& torsionAllowed,
                                                   DebugData* debug) {
    // Both outputs start false, so every early return reports either a refused arm or an allowed
    // arm whose torsion is not allowed.
    armPoseAllowed = false;
    torsionAllowed = false;
    const float s = leftArm ? -1.0f : 1.0f;
    const Vector3D<float> xt = torso.GetColumn(0);
    const Vector3D<float> yt = torso.GetColumn(1);
    const Vector3D<float> zt = torso.GetColumn(2);
    // The local arm frame: a outwards, b up, c forwards.
    auto local = [&](const Vector3D<float>& d) { return Vector3D<float>(s * xt.Dot(d), yt.Dot(d), -zt.Dot(d)); };

    const Vector3D<float> u = local(elbow - shoulder);
    const float upperLength = u.Magnitude();
    // The cosine of the angle between the upper arm and the torso's down direction: th is 0 with
    // the arm hanging, pi/2 level and pi straight up. Values that rounding pushes past plus or
    // minus 1 are pinned, and fromAcos stays false so the azimuth test below skips them.
    const float r = -u.y / upperLength;
    float th = 0.0f;
    bool fromAcos = false;
    if (r < -1.0f) {
        th = joint_angles::kPi;
        if (strictElevation) {
            Describe(debug, "th=%.2f", th);
            return;
        }
    } else if (r > 1.0f) {
        th = 0.0f;
    } else {
        th = std::acos(r);
        fromAcos = true;
        // Under a strict test an elevation of 120 degrees is refused here, while 100 degrees
        // passes.
        if (strictElevation && th > kStrictElevationLimit) {
            Describe(debug, "th=%.2f", th);
            return;
        }
    }
    // Azimuth about the torso's up axis: 0 straight forward, -pi/2 straight outwards, positive
    // towards the body's midline; an arm held level and straight out (-90 degrees) lies inside the
    // allowed band.
    const float et = std::atan2(-u.x, u.z);
    if (fromAcos && kJudgedElevationLow < th && th < kJudgedElevationHigh && (et < kAzimuthLow || et > kAzimuthHigh)) {
        Describe(debug, "th=%.2f et=%.2f", th, et);
        return;
    }
    armPoseAllowed = true;
    if (hand == nullptr) {
        return;
    }

    const Vector3D<float> h = local(*hand - shoulder);
    const float forearmLength = (h - u).Magnitude();
    const float shoulderToHand = h.Magnitude();
    // The elbow's bend (0 straight): the cosine of the inner angle at the
    // elbow with its sign turned, so that a nearly straight arm, whose
    // torsion is not defined, ends the test.
    const float cosine = (shoulderToHand * shoulderToHand - upperLength * upperLength - forearmLength * forearmLength) /
                         (2.0f * upperLength * forearmLength);
    // A cosine below -1 is taken as a full bend and judged; above 1 means straight and ends the
    // test. Example: shoulderToHand equal to upperLength + forearmLength gives a cosine of exactly
    // 1 and ph 0, which the 20 degree floor refuses.
    float ph = 0.0f;
    if (cosine < -1.0f) {
        ph = joint_angles::kPi;
    } else if (cosine > 1.0f) {
        Describe(debug, "th=%.2f et=%.2f ph=%.2f", th, et, ph);
        return;
    } else {
        ph = std::acos(cosine);
        if (ph < kMinElbowAngle) {
            Describe(debug, "th=%.2f et=%.2f ph=%.2f", th, et, ph);
            return;
        }
    }

    // The hand's turn about the upper arm, as an angle from atan2, compared below with the range
    // from GetLimits.
    const float zet = std::atan2((h.z * u.x - h.x * u.z) * upperLength,
                                 (u.z * h.y - u.y * h.z) * u.z - (u.y * h.x - h.y * u.x) * u.x);
    float first = 0.0f;
    float second = 0.0f;
    GetLimits(th, et, first, second);
    const float middle = (first + second) / 2.0f;
    // The range is scaled about its middle by rangeFactor: with first 0.043 and second 2.431
    // (middle 1.237), factor 0.5 gives 0.640 to 1.834, and factor 1 gives the full range.
    const float low = middle + (first - middle) * rangeFactor;
    const float high = middle + (second - middle) * rangeFactor;
    torsionAllowed = low <= zet && zet <= high;
    Describe(debug, "th=%.2f et=%.2f ph=%.2f zet=%.2g (range=%.2f,%.2f) wristValid=%d", th, et, ph, zet, low, high,
             torsionAllowed ? 1 : 0);
}

bool ShoulderRotationLimits::IsHandInTorsionLimits(const Vector3D<float>& shoulder, const Vector3D<float>& elbow,
                                                   const Vector3D<float>& hand, bool leftArm,
                                                   const Matrix3X3<float>& torso, float rangeFactor,
                                                   bool strictElevation) {
    bool armPoseAllowed = false;
    bool torsionAllowed = false;
    IsHandInTorsionLimits(shoulder, elbow, &hand, leftArm, torso, rangeFactor, strictElevation, armPoseAllowed,
                          torsionAllowed, nullptr);
    // Both the arm pose and its torsion must be allowed.
    return armPoseAllowed && torsionAllowed;
}

bool ShoulderRotationLimits::IsHandInTorsionLimits(const Vector3D<float>& shoulder, const Vector3D<float>& elbow,
                                                   bool leftArm, const Matrix3X3<float>& torso, float rangeFactor,
                                                   bool strictElevation) {
    bool armPoseAllowed = false;
    bool torsionAllowed = false;
    IsHandInTorsionLimits(shoulder, elbow, nullptr, leftArm, torso, rangeFactor, strictElevation, armPoseAllowed,
                          torsionAllowed, nullptr);
    // Without a hand only the pose of the upper arm counts.
    return armPoseAllowed;
}
