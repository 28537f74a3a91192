/*
 * Blends each frame's pose and limb records into the smoother's kept copy. Update moves the torso
 * first. From the old and new smoothed torso it then derives a rigid motion and passes it to
 * UpdateLimb for each arm and leg, so a limb missing from the input rides along with the torso.
 * The head is only blended, and confidences are copied unsmoothed. Every limb record is rebuilt
 * from the smoothed joints rather than blended, and its hinge direction is held consistent with
 * the previous record.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseSmoother.h"

#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/Quaternion.h"

namespace {

// Returns f x kept + (1 - f) x input: with f = 0.5, kept 100 and input 200 give 150; f = 0 returns
// the input.
Vector3D<float> Blend(const Vector3D<float>& kept, const Vector3D<float>& input, float f) {
    return (kept - input) * f + input;
}

}  // namespace

void PoseSmoother::UpdateFilteredOrientation(const Matrix3X3<float>& rotation, Matrix3X3<float>& filtered,
                                             float f) {
    // The turn from filtered to rotation in filtered's own frame, which is why the step is applied
    // on the right; with f = 0.5 and a 60 degree difference the filter turns 30 degrees.
    Matrix3X3<float> difference = filtered.Transposed() * rotation;
    const Quaternion<float> q = Quaternion<float>::FromMatrix(difference);
    const float angle = 2 * SafeAcos(q.w);
    const Vector3D<float> axis = Vector3D<float>(q.x, q.y, q.z).Normalized();
    const Quaternion<float> step((1 - f) * angle, axis);
    filtered = filtered * step.ToMatrix();
}

void PoseSmoother::UpdateLimb(const Pose& input, const LimbOrientationInfo& inputRecord, bool inputValid,
                              Pose::Row root, Side side, bool& keptValid, LimbOrientationInfo& keptRecord,
                              const Matrix3X3<float>& motion, const Vector3D<float>& shift,
                              const Vector3D<float>& axis) {
    Pose& kept = smoothed.pose;
    const Pose::Row rows[3] = {root, static_cast<Pose::Row>(root + 1), static_cast<Pose::Row>(root + 2)};
    bool nearlyStraight;
    if (inputValid) {
        for (Pose::Row row : rows) {
            kept.Joint(row, side) =
                keptValid ? Blend(kept.Joint(row, side), input.Joint(row, side), smoothingFactor)
                          : input.Joint(row, side);
        }
        nearlyStraight = inputRecord.nearlyStraight;
    } else if (keptValid) {
        for (Pose::Row row : rows) {
            kept.Joint(row, side) = motion * kept.Joint(row, side) + shift;
        }
        nearlyStraight = keptRecord.nearlyStraight;
    } else {
        // Neither pose has the limb: only the root joint follows the input, and the limb stays
        // invalid with its record untouched.
        if (kept.torsoValid) {
            kept.Joint(root, side) = input.Joint(root, side);
        }
        return;
    }
    // The record is rebuilt from the smoothed torso and joints and only then replaces keptRecord,
    // because FixHingeDir reads the previous record and the old keptValid.
    LimbOrientationInfo rebuilt;
    rebuilt.Initialize(kept.torso, kept.Joint(rows[0], side), kept.Joint(rows[1], side), kept.Joint(rows[2], side));
    rebuilt.nearlyStraight = nearlyStraight;
    rebuilt.FixHingeDir(keptValid, keptRecord, axis);
    keptRecord = rebuilt;
    keptValid = true;
}

void PoseSmoother::Update(const PoseWithOrientations& input, SensorTime /*time*/) {
    Pose& kept = smoothed.pose;
    const Pose& in = input.pose;
    // Saved before blending: motion and shift map a point fixed to the old smoothed torso to the
    // same place on the new one, since motion x old origin + shift = new origin.
    const Frame3D<float> oldTorso = kept.torso;
    if (kept.torsoValid) {
        kept.torso.m_origin = Blend(kept.torso.m_origin, in.torso.m_origin, smoothingFactor);
        UpdateFilteredOrientation(in.torso.m_orientation, kept.torso.m_orientation, smoothingFactor);
    } else if (in.torsoValid) {
        kept.torso = in.torso;
        kept.torsoValid = true;
    }
    // The rigid motion of the smoothed torso, which carries lost limbs.
    const Matrix3X3<float> motion = kept.torso.m_orientation.MultipliedWithTranspose(oldTorso.m_orientation);
    const Vector3D<float> shift = kept.torso.m_origin - motion * oldTorso.m_origin;

    if (in.headValid) {
        kept.head = kept.headValid ? Blend(kept.head, in.head, smoothingFactor) : in.head;
        kept.headValid = true;
    }
    for (Side side : {L, R}) {
        UpdateLimb(in, input.armRecords[side], in.armValid[side], Pose::SHOULDER_ROW, side, kept.armValid[side],
                   smoothed.armRecords[side], motion, shift, Vector3D<float>(0, 0, -1));
    }
    for (Side side : {L, R}) {
        UpdateLimb(in, input.legRecords[side], in.legValid[side], Pose::HIP_ROW, side, kept.legValid[side],
                   smoothed.legRecords[side], motion, shift, Vector3D<float>(0, 0, 1));
    }
    for (int i = 0; i < Pose::CONFIDENCE_COUNT; ++i) {
        kept.confidence[i] = in.confidence[i];
    }
}

void PoseSmoother::ResetValidity() {
    Pose& kept = smoothed.pose;
    kept.torsoValid = false;
    kept.headValid = false;
    for (Side side : {L, R}) {
        kept.armValid[side] = false;
        kept.legValid[side] = false;
    }
}
