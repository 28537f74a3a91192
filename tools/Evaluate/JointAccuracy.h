#pragma once

// The skeleton a user tracker reports for one true person against the
// renderer's joints, frame by frame: per public joint and over all of them
// the share of tracked frames within 100 mm of the true joint (a joint of
// confidence 0 is a miss), the errors, and the share of confident frames;
// and the skeleton's course: the first frame it calibrates, the first frame
// it is tracked, and the frames in view it is not tracked after that.
//
// Public joint type i (VelaJointType) is compared with the renderer's
// TruthJoint(i), the joint of the same name; left and right are the
// person's own in both (README.md).

#include <array>
#include <vector>

#include "Evaluate/JsonWriter.h"
#include "SceneRenderer/Scene.h"
#include "SceneRenderer/SceneRenderer.h"

namespace vela::evaluate {

constexpr int kPublicJointCount = 15;
// A joint within this distance of the truth (inclusive) is a hit.
constexpr double kJointHitMm = 100.0;
// The reported foot is a point of the shoe, about 125 mm from the renderer's
// ankle (README.md): feet are also counted within this distance.
constexpr double kJointNearMm = 200.0;
// Confidences strictly above this are confident.
constexpr float kConfidentJoint = 0.5f;
// VelaSkeletonState values.
constexpr int kSkeletonCalibrating = 1;
constexpr int kSkeletonTracked = 2;

// The renderer's joint of public joint type `type` (0 to 14).
scene::Joint TruthJoint(int type);
// Its name in the JSON ("head", "left_shoulder", ...).
const char* PublicJointName(int type);

struct ReportedJoint {
    scene::Vec3 position;  // world mm; (0, 0, 0) when the tracker has none
    float confidence = 0.0f;
};

struct ReportedSkeleton {
    int state = 0;  // VelaSkeletonState
    std::array<ReportedJoint, kPublicJointCount> joints{};  // by public joint type
};

// The joint coordinates of a skeleton that are not finite.
int NonFiniteCoordinates(const ReportedSkeleton& skeleton);

// Whether some joint has a confidence above 0: a skeleton without one
// claims nothing.
bool AnyJointConfident(const ReportedSkeleton& skeleton);

// The public joint type of the other side (left and right exchanged; head,
// neck and torso are their own).
int OtherSide(int type);

// Whether the true torso is turned more than 90 degrees from facing the
// camera: its forward axis (the torso frame's z, away from the camera for
// a person facing it) points back toward the camera.
bool FacesAway(const scene::UserTruth& truth);

// The first frame (from 0, below `frames`) in which the person holds the
// calibration pose as its pose keys script it: at or after a key named
// "psi" or "calibration" without arm angles, until the next key of another
// pose begins to blend away from it (a pose before the first key is the
// first key's), and no hand motion or clip runs; -1 for none.
int CalibrationPoseFrame(const scene::PersonDef& person, double fps, int frames);

// The joint figures of a set of tracked frames.
class JointFigures {
public:
    // `sidesExchanged`: each left joint against the renderer's right and
    // the other way round.
    void AddTracked(const ReportedSkeleton& skeleton, const scene::UserTruth& truth, bool sidesExchanged = false);

    struct Joint {
        int hits = 0;       // tracked frames within kJointHitMm, confidence above 0
        int near = 0;       // the same within kJointNearMm
        int confident = 0;  // tracked frames with confidence above kConfidentJoint
        std::vector<double> errors;           // mm, tracked frames with a finite position
        std::vector<double> confidentErrors;  // mm, of those the confident ones
    };
    const std::array<Joint, kPublicJointCount>& Joints() const { return m_joints; }
    int TrackedFrames() const { return m_nTracked; }
    // Over every joint: hits and confident frames over joint-frames (NaN
    // without a tracked frame), and the errors.
    double HitShare() const;
    double ConfidentShare() const;
    std::vector<double> AllErrors() const;
    // "tracked_frames" is written by the caller; these are the rest.
    void Write(JsonWriter& json) const;
    // The shares within 100 mm and the errors alone, overall and per joint.
    void WriteHits(JsonWriter& json) const;

private:
    // "joints": per joint its shares and errors, with the confident figures
    // or without them.
    void WriteJoints(JsonWriter& json, bool withConfidence) const;

    std::array<Joint, kPublicJointCount> m_joints;
    int m_nTracked = 0;
};

// With the learned estimator on, a user validated without the pose is
// first tracked on the estimator's skeleton, whose confidences the tracker
// scales to at most kEstimatorConfidence, until the model-based tracker
// takes over: the hand-over is the first tracked frame with a confidence
// above it, and the frames before and after are reported apart.
constexpr float kEstimatorConfidence = 0.7f;

class JointAccuracy {
public:
    // A frame in which the person is in view, with the skeleton of the user
    // that covers it most (null: no user covers it).
    void AddFrame(int frame, const ReportedSkeleton* skeleton, const scene::UserTruth& truth);

    using Joint = JointFigures::Joint;
    const std::array<Joint, kPublicJointCount>& Joints() const { return m_all.Joints(); }
    int TrackedFrames() const { return m_all.TrackedFrames(); }
    int FirstCalibratingFrame() const { return m_nFirstCalibrating; }
    int FirstTrackedFrame() const { return m_nFirstTracked; }
    // The first tracked frame with a confidence above kEstimatorConfidence,
    // -1 before it.
    int HandoverFrame() const { return m_nHandover; }
    // Frames in view after the first tracked frame without a tracked skeleton.
    int LostFrames() const { return m_nLost; }
    double HitShare() const { return m_all.HitShare(); }
    double ConfidentShare() const { return m_all.ConfidentShare(); }
    std::vector<double> AllErrors() const { return m_all.AllErrors(); }
    const JointFigures& All() const { return m_all; }
    // The tracked frames before the hand-over, and from it on.
    const JointFigures& BeforeHandover() const { return m_before; }
    const JointFigures& FromHandover() const { return m_after; }
    // The tracked frames in which the true torso faces the camera; those
    // in which it faces away, against the renderer's joints as reported and
    // with the sides exchanged (the tracker's sides of a back are its own).
    const JointFigures& FrontFacing() const { return m_front; }
    const JointFigures& BackAsReported() const { return m_backReported; }
    const JointFigures& BackSidesExchanged() const { return m_backExchanged; }
    // Joint coordinates that are not finite, in every frame given (any state).
    int NonFiniteJoints() const { return m_nNonFinite; }

    // The members of the person's "skeleton" object; `entryFrame` the
    // person's first frame in view, `poseFrame` its first frame in the
    // calibration pose (-1: none), `fps` the scene's.
    void Write(JsonWriter& json, int entryFrame, int poseFrame, double fps) const;

private:
    JointFigures m_all, m_before, m_after, m_front, m_backReported, m_backExchanged;
    int m_nNonFinite = 0;
    int m_nFirstCalibrating = -1;
    int m_nFirstTracked = -1;
    int m_nHandover = -1;
    int m_nLost = 0;
};

}  // namespace vela::evaluate
