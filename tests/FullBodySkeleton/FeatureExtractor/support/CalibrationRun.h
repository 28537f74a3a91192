#pragma once

// The calibration component per person on the harness's frames, run the way
// the skeleton pipeline will run it (marked below where the harness stands
// in for it): the user's edges at 160x120, Calibration::Update, and the
// frame's status bits into the user's CalibrationInfo. A person's component
// is made when the tracker first reports them (their label gets a feature
// extractor) and configured from a FeatureExtraction.ini; a new label (the
// user lost and found again) starts a new one. Beside it, the renderer's
// truth the calibration is judged on.

#include <memory>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "NACommon/Edges/EdgesOld.h"
#include "SkeletonFrameSession.h"

namespace skeleton_test_kit {

// What the component reported for one person in one frame.
struct CalibrationFrame {
    int frame = -1;          // camera frame (the component's frame id)
    bool ran = false;        // the component ran (the person had a user)
    bool edgesRan = false;   // the edge detector ran its stages
    unsigned int status = 0;
    bool inPose = false;
    bool inStrictPose = false;
    bool calibrated = false;  // the height-ready flag
    float measuredHeight = 0.0f;  // this frame's history entry
    float threshold = 0.0f;
};

// The renderer's truth of a person that the calibration is judged on.
struct CalibrationTruth {
    float height = 0.0f;         // the person's height
    float shoulderWidth = 0.0f;  // between the true shoulder joints
    float depth = 0.0f;          // the true torso joint's depth
};

class CalibrationRun {
public:
    // iniPath: the FeatureExtraction.ini every component reads (its
    // section "Calibration"); the history length is read once, here.
    explicit CalibrationRun(const std::string& iniPath);
    ~CalibrationRun();
    CalibrationRun(const CalibrationRun&) = delete;
    CalibrationRun& operator=(const CalibrationRun&) = delete;

    // One frame of the person, after session.Next(). False (nothing run)
    // when the person has no feature extractor this frame.
    bool Step(FrameSession& session, int person);
    // Every person of the session.
    void StepAll(FrameSession& session);

    // The person's component and edges (null before the tracker reported
    // them), and the frames it ran, in order.
    const Calibration* Component(int person) const;
    const EdgesOld* Edges(int person) const;
    const std::vector<CalibrationFrame>& Frames(int person) const;

    static CalibrationTruth Truth(const FrameSession& session, int person);

private:
    struct PersonRun {
        int label = 0;
        std::unique_ptr<EdgesOld> edges;
        std::unique_ptr<Calibration> calibration;
        std::vector<CalibrationFrame> frames;
    };
    PersonRun& Run(int person);

    std::string m_iniPath;
    std::vector<std::unique_ptr<PersonRun>> m_people;
};

// Pictures of the person's last frame, for a failed assertion: the 160x120
// depth (grey, near bright) with the strong (white) and weak (grey) edge
// segments, the limbs' medial axes (blue) and tips (cyan), the current
// entry's elbows (red) and shoulders (magenta), and the head top (yellow),
// scaled by 4, as a binary PPM at path. False when it cannot be written.
bool WriteCalibrationPicture(const FrameSession& session, const CalibrationRun& run, int person,
                             const std::string& path);

}  // namespace skeleton_test_kit
