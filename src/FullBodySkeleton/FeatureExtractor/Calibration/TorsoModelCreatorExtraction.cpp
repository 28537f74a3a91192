// The torso model extraction's stages and their driver.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/CalibrationInfo.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "FullBodySkeleton/FeatureExtractor/LBSOutputData.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"

namespace {

// Capacity reserved for the outline before FindBoundaryPoints fills it; that method pushes at most
// two points per box row and one per box column.
constexpr int kOutlineRoom = 512;
// Bound on the largest half width, front radius and back radius that IsWithinRange accepts.
constexpr float kRangeLimit = 10000.0f;

// The largest value, 0 for none; false when a value is not a number.
bool Largest(const Array<float>& values, int n, float& largest) {
    // With n of 0 the result stays 0 and the call returns true, so an empty slice array passes the
    // range test.
    largest = 0.0f;
    for (int i = 0; i < n; ++i) {
        // A NaN is rejected here because std::max would keep or drop it depending on where it
        // falls.
        if (std::isnan(values[i])) {
            return false;
        }
        // The first element seeds the maximum, so all-negative values give a negative maximum
        // rather than 0.
        largest = i == 0 ? values[i] : std::max(largest, values[i]);
    }
    return true;
}

}  // namespace

// Tests only the largest value of each array, over the first sliceCount entries capped by that
// array's size, against both bounds.
bool TorsoModelCreator::IsWithinRange(const TorsoSurfaceModel& model) {
    for (const Array<float>* values : {&model.halfWidth, &model.frontRadius, &model.backRadius}) {
        float largest = 0.0f;
        // The negated comparisons also reject an infinite maximum.
        if (!Largest(*values, std::min(model.sliceCount, values->Size()), largest) || !(largest > -kRangeLimit) ||
            !(largest < kRangeLimit)) {
            return false;
        }
    }
    return true;
}

// Runs the stages in a fixed order, each feeding the next. The cleaned box from
// CheckAndCleanupTorso bounds the head search and the outline scan, the head positions anchor the
// frame, and the frame and vertical extent drive the slices. The first failing stage returns false
// and leaves whatever earlier stages wrote. The stages in this document record their reasons as
// bits in calibration.status.
bool TorsoModelCreator::ComputeTorsoModelRadii(const DepthMapContainer& container, const UserInfo& user,
                                               const Array2D<bool>& mask, const Box2D<int>& maskBox,
                                               const Array<HeadCandidate>& heads, TorsoSurfaceModel& model,
                                               CalibrationInfo& calibration, const LBSOutputData* learned,
                                               Frame3D<float>& frame) {
    const BodyParameters& body = user.bodyParameters;
    Box2D<int> box;
    if (!CheckAndCleanupTorso(container, user, calibration, heads, mask, maskBox, box, learned)) {
        return false;
    }
    const WorldPointConverterBase<float>& converter = *container.converter;
    Vector3D<float> headSurface;
    Vector3D<float> headCenter;
    if (!FindBestHead(converter, user, box, heads, calibration, body, headSurface, headCenter, learned)) {
        return false;
    }
    const int width = static_cast<int>(container.depthMap->XRes());
    const int height = static_cast<int>(container.depthMap->YRes());
    Array<Vector2D<int>> outline;
    outline.EnsureCapacity(kOutlineRoom, false);
    FindBoundaryPoints(user, outline, box, width, height);
    Box1D<float> extent;
    if (!TorsoFrameFromMask(converter, outline, user, box, *container.depthMap, body, headCenter, headSurface, frame,
                            extent, learned)) {
        return false;
    }
    // With a learned pose, BuildRobustTorsoModel can reject implausible slice extents. Without
    // one, BuildTorsoModel builds the slices and cannot fail at this point.
    if (learned != nullptr) {
        if (!BuildRobustTorsoModel(container, maskBox, extent, frame, model, learned)) {
            return false;
        }
    } else {
        BuildTorsoModel(container, user, box, extent, frame, model);
    }
    return PostProcessing(model, body, calibration);
}

int TorsoModelCreator::ExtractTorsoSurfaceModelStage1(const DepthMapContainer& container, const UserInfo& user,
                                                      const TorsoFitting& fitting, const Array2D<bool>& mask,
                                                      const Box2D<int>& maskBox, const Array<HeadCandidate>& heads,
                                                      TorsoSurfaceModel& model, CalibrationInfo& calibration,
                                                      const LBSOutputData* learned) {
    // The identity frame is a placeholder: calibration.torsoFrame is written only after the radii
    // pass both the computation and the range test.
    Frame3D<float> frame(Vector3D<float>(0.0f, 0.0f, 0.0f), Matrix3X3<float>::Identity());
    if (!ComputeTorsoModelRadii(container, user, mask, maskBox, heads, model, calibration, learned, frame) ||
        !IsWithinRange(model)) {
        return FAILED;
    }
    const TorsoFittingSettings& settings = fitting.Settings();
    // The bounding volumes and point samples are derived from the finished slices, so they must
    // follow the range check.
    model.ComputeBoundingBox();
    model.ComputeBoundingSphere();
    model.ComputePointSamples(settings.torsoModelPointSamplesNumVerticalDivisions,
                              settings.torsoModelPointSamplesNumAngleDivisions);
    // Prepares the model for the staged implicit-surface computation that Stage2 drives.
    model.ResetStagedComputation();
    calibration.torsoFrame = frame;
    return DONE;
}

// Passes on the surface computation's result. The async driver treats FAILED as failure, DONE as
// finished, and any other value as still running.
int TorsoModelCreator::ExtractTorsoSurfaceModelStage2(const TorsoFitting& fitting, TorsoSurfaceModel& model) {
    return model.ComputeImplicitSurfaceAsync(fitting.Settings().outlierOutsideDistanceThreshold);
}

// Cannot fail: it marks the model valid and stamps the calibration with the frame id and time.
int TorsoModelCreator::ExtractTorsoSurfaceModelStage3(int32_t frameId, SensorTime time, TorsoSurfaceModel& model,
                                                      CalibrationInfo& calibration) {
    model.valid = true;
    calibration.calibrated = true;
    calibration.calibrationFrame = frameId;
    calibration.calibrationTime = time;
    return DONE;
}

// State machine over asyncStep, called once per frame. The step checks are plain ifs, not
// else-ifs, so once CompleteStep moves the step on, the next stage runs in the same call. The two
// exceptions are stopping after Stage1 when async calibration is enabled, and returning while
// Stage2 is still pending. Any failure resets asyncStep to 1, so the next call restarts from
// Stage1. For example, with async enabled, call 1 runs Stage1, calls 2 to k repeat Stage2 until it
// reports DONE, and that last call also runs Stage3.
int TorsoModelCreator::ExtractTorsoSurfaceModelAsync(const DepthMapContainer& container, const UserInfo& user,
                                                     const TorsoFitting& fitting, const Array2D<bool>& mask,
                                                     const Box2D<int>& maskBox, const Array<HeadCandidate>& heads,
                                                     int32_t frameId, SensorTime time, TorsoSurfaceModel& model,
                                                     CalibrationInfo& calibration, const LBSOutputData* learned) {
    // Updated on every call, including failing and pending ones.
    lastFrameId = frameId;
    const auto fail = [&]() {
        asyncStep = 1;
        asyncStatus = FAILED;
        return FAILED;
    };
    if (asyncStep == 1) {
        asyncLastResult =
            ExtractTorsoSurfaceModelStage1(container, user, fitting, mask, maskBox, heads, model, calibration, learned);
        if (asyncLastResult != DONE) {
            return fail();
        }
        vela_body_model::CompleteStep(asyncStep, asyncStepCount, asyncStatus);
        if (g_asyncCalibrationEnabled) {
            // The fitter may already track with the new slices while the
            // field is computed over the next frames.
            if (learned != nullptr) {
                model.valid = true;
            }
            return asyncStatus;
        }
    }
    if (asyncStep == 2) {
        asyncLastResult = ExtractTorsoSurfaceModelStage2(fitting, model);
        if (asyncLastResult == FAILED) {
            return fail();
        }
        // Neither failed nor done: the step is kept, so the next call resumes Stage2.
        if (asyncLastResult != DONE) {
            return asyncStatus;
        }
        vela_body_model::CompleteStep(asyncStep, asyncStepCount, asyncStatus);
    }
    if (asyncStep == 3) {
        asyncLastResult = ExtractTorsoSurfaceModelStage3(frameId, time, model, calibration);
        vela_body_model::CompleteStep(asyncStep, asyncStepCount, asyncStatus);
        return asyncStatus;
    }
    // Reached when asyncStep is not 1, 2 or 3 on entry.
    return asyncStatus;
}

// Runs all three stages in one call and computes the implicit surface in full rather than staged.
// It never touches asyncStep, and it sets lastFrameId only on success.
int TorsoModelCreator::ExtractTorsoSurfaceModel(const DepthMapContainer& container, const UserInfo& user,
                                                const TorsoFitting& fitting, const Array2D<bool>& mask,
                                                const Box2D<int>& maskBox, const Array<HeadCandidate>& heads,
                                                int32_t frameId, SensorTime time, TorsoSurfaceModel& model,
                                                CalibrationInfo& calibration, const LBSOutputData* learned) {
    if (ExtractTorsoSurfaceModelStage1(container, user, fitting, mask, maskBox, heads, model, calibration, learned) !=
        DONE) {
        return FAILED;
    }
    model.valid = true;
    model.ComputeImplicitSurface(fitting.Settings().outlierOutsideDistanceThreshold);
    ExtractTorsoSurfaceModelStage3(frameId, time, model, calibration);
    lastFrameId = frameId;
    return DONE;
}
