#pragma once

// The learned estimator's contribution of the current frame, one per feature
// extractor: its skeleton (after the hand refinement) and the body
// dimensions last derived from it. The torso model creator shapes the torso
// slices and the head's place with this pose, and reads the shoulder and hip
// widths, the head height and the height of these dimensions. A new record
// holds an empty pose (no part valid), the default dimensions and both flags
// clear.

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"

class LBSOutputData {
public:
    PoseWithOrientations pose;
    BodyParameters bodyParameters;
    // The model-based tracker selected a pose during the estimator pass.
    bool trackerPose = false;
    // The estimator judged its last frame with output good for calibration.
    bool goodFrameForCalibration = false;
};
