#pragma once

// The torso fit per frame of a calibrated person, run the way the skeleton
// pipeline's best-fit torso will run it (the lines that stand in for it are
// marked in the source), and its result against the renderer's truth.
//
// A person's run starts in the first frame in which the calibration run
// (CalibrationRun with the torso extraction on) has made them calibrated;
// the fit then starts from the calibration's torso frame and each later
// frame from the previous fitted frame. The calibrated torso frame sits at
// a fixed offset O from the true torso frame (the model's origin is placed
// from the head): O is the calibrated frame in the true torso frame of the
// frame the calibration's torso frame was made on, and the expected fit of
// a frame is its true torso frame composed with O.

#include <memory>
#include <string>
#include <vector>

#include "CalibrationRun.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoDetector.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "SkeletonFrameSession.h"

namespace skeleton_test_kit {

// How the frame was fitted.
enum class TorsoFitPath {
    kStaggered,          // a head: the bend and twist samples, the staggered fit
    kStaggeredHeadless,  // a head, a head flag set: the head-less samples
    kSingle,             // no head: the plain samples, the single fit
};

// One fitted frame against the truth.
struct TorsoFitFrame {
    int frame = -1;  // camera frame
    TorsoFitPath path = TorsoFitPath::kStaggered;
    bool fitted = false;  // the fit returned true
    // The state machine's head-out-of-frame flag this frame.
    bool headOutOfFrame = false;
    Frame3D<float> result;    // the fitted frame (the start frame when the fit failed)
    Frame3D<float> truth;     // the true torso frame
    Frame3D<float> expected;  // the true torso frame composed with O
    // Against the expected fit: origin distance (mm), rotation angle (deg).
    float expectedMm = 0.0f;
    float expectedDegrees = 0.0f;
    // Against the true torso frame.
    float trueMm = 0.0f;
    float trueDegrees = 0.0f;
};

// Origin errors of a run of frames against one reference.
struct TorsoFitErrors {
    // Shares of the frames within 30, 50 and 100 mm; 0 without frames.
    float within30 = 0.0f;
    float within50 = 0.0f;
    float within100 = 0.0f;
    float medianMm = 0.0f;
    float p90Mm = 0.0f;
    float maxMm = 0.0f;
    float maxDegrees = 0.0f;
};

struct TorsoFitSummary {
    int frames = 0;
    int failed = 0;  // frames whose fit returned false
    // Share of the frames within 30 mm and 5 degrees of the expected fit.
    float expectedWithinBounds = 0.0f;
    TorsoFitErrors expected;  // against the true frame composed with O
    TorsoFitErrors truth;     // against the true torso frame
};

// The frames' errors (all of them, or those the filter keeps).
TorsoFitSummary Summarise(const std::vector<TorsoFitFrame>& frames);
TorsoFitSummary Summarise(const std::vector<TorsoFitFrame>& frames, bool (*keep)(const TorsoFitFrame&));

// Degrees of the rotation between two orientations.
float RotationDegrees(const Matrix3X3<float>& a, const Matrix3X3<float>& b);

class TorsoFitRun {
public:
    // iniPath: the FeatureExtraction.ini the fit, the hand filter and the
    // motion model read.
    explicit TorsoFitRun(const std::string& iniPath);
    ~TorsoFitRun();
    TorsoFitRun(const TorsoFitRun&) = delete;
    TorsoFitRun& operator=(const TorsoFitRun&) = delete;

    // After calibration.Step(session, person) of the same frame. False when
    // nothing was fitted: the person is not calibrated yet or has no user
    // this frame.
    bool Step(FrameSession& session, int person, const CalibrationRun& calibration);
    // From now on Step only follows the calibration's offset and fits
    // nothing: for tests that fit with a fitter of their own.
    void FollowOffsetOnly() { m_offsetOnly = true; }

    // The person's fitted frames, in order.
    const std::vector<TorsoFitFrame>& Frames(int person) const;
    // The person's calibration offset O (identity before the person's run
    // started) and the camera frame the calibration's torso frame was made
    // on (-1: none).
    Frame3D<float> Offset(int person) const;
    int OffsetFrame(int person) const;

private:
    struct PersonRun;
    PersonRun& Run(int person);
    const PersonRun* Find(int person) const;

    std::string m_iniPath;
    bool m_offsetOnly = false;
    std::vector<std::unique_ptr<PersonRun>> m_people;
};

}  // namespace skeleton_test_kit
