/*
 * Holds the torso model creator's settings, its staged-state reset, the framing tests of the
 * calibration pose and the default torso model. Each framing test reads the user's pixel box at
 * the container's level through UserBox and compares it with the container's image box. The
 * default model fills every slice from the body dimensions alone, then derives bounds, field and
 * samples in that order.
 */
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/SettingLimits.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

const char* const kSection = "TorsoModelCreator";
constexpr int kSlices = 20;
constexpr int kStages = 3;

// The user's box at the container's level; empty for a level without one.
Box2D<int> UserBox(const DepthMapContainer& container, const UserInfo& user) {
    // resolution indexes boundsPix, so a level outside [0, INVALID) returns a default box instead
    // of reading off the array.
    if (container.resolution < 0 || container.resolution >= INVALID) {
        return Box2D<int>();
    }
    return user.boundsPix[container.resolution];
}

}  // namespace

// These initial values are the same ones that ReadStaticParameters restores before each key.
bool TorsoModelCreator::oldExtractionMethod = true;
bool TorsoModelCreator::includeHead = false;
float TorsoModelCreator::torsoCalibrationFrameManualDZ = 0.0f;
float TorsoModelCreator::frontRadiusScale = 1.0f;
float TorsoModelCreator::suspiciousRadiusFactor = 2.5f;
bool TorsoModelCreator::fixIDSharing = true;

// asyncStep and asyncStatus keep their in-class starts of 1 and IN_PROGRESS; only the stage count
// comes from kStages.
TorsoModelCreator::TorsoModelCreator(NACommonData* hub) : commonData(hub), lastFrameId(0), asyncStepCount(kStages) {}

void TorsoModelCreator::ReadStaticParameters(const std::string& iniFile, bool verbose) {
    // Each setting is reset before its read, so a key missing from a later file brings back the
    // built-in value rather than keeping an earlier file's.
    oldExtractionMethod = true;
    VELA_READ_FROM_INI(iniFile, kSection, oldExtractionMethod, verbose);
    includeHead = false;
    VELA_READ_FROM_INI(iniFile, kSection, includeHead, verbose);
    torsoCalibrationFrameManualDZ = 0.0f;
    ReadFromINIInRange(iniFile, kSection, "TorsoCalibrationFrameManualDZ", torsoCalibrationFrameManualDZ,
                       -setting_limits::kMillimetres, setting_limits::kMillimetres, verbose);
    frontRadiusScale = 1.0f;
    VELA_READ_FROM_INI(iniFile, kSection, frontRadiusScale, verbose);
    suspiciousRadiusFactor = 2.5f;
    VELA_READ_FROM_INI(iniFile, kSection, suspiciousRadiusFactor, verbose);
    fixIDSharing = true;
    VELA_READ_FROM_INI(iniFile, kSection, fixIDSharing, verbose);
}

void TorsoModelCreator::ResetAsync() {
    // asyncLastResult is left as it is.
    asyncStep = 1;
    asyncStatus = IN_PROGRESS;
}

bool TorsoModelCreator::IsTouchingTopFOV(const DepthMapContainer& container, const UserInfo& user) const {
    return UserBox(container, user).min.y <= container.imageBox.min.y;
}

bool TorsoModelCreator::IsTouchingSideFOV(const DepthMapContainer& container, const UserInfo& user) const {
    const Box2D<int> box = UserBox(container, user);
    // The right side keeps a margin of 2: with an image max.x of 319, a user max.x of 318 already
    // touches (318 > 317).
    return box.min.x <= container.imageBox.min.x || box.max.x > container.imageBox.max.x - 2;
}

bool TorsoModelCreator::CheckTouchingFOV(const DepthMapContainer& container, const UserInfo& user,
                                         int32_t& status) const {
    // Both tests run before any bit is set, so a user touching the top and a side gets both bits.
    const bool top = IsTouchingTopFOV(container, user);
    const bool side = IsTouchingSideFOV(container, user);
    if (top) {
        status |= kTouchingTop;
    }
    if (side) {
        status |= kTouchingSide;
    }
    return top || side;
}

bool TorsoModelCreator::IsValidCalibrationPose(const DepthMapContainer& container, const UserInfo& user) const {
    const Box2D<int> box = UserBox(container, user);
    const Box2D<int>& image = container.imageBox;
    // Each strict comparison is the negation of a touching test's, so this holds exactly when
    // neither touching test does.
    return image.min.x < box.min.x && box.max.x <= image.max.x - 2 && image.min.y < box.min.y;
}

void TorsoModelCreator::InitializeDefaultTorsoModel(const UserInfo& user, const TorsoFitting& fitting,
                                                    TorsoSurfaceModel& model) {
    const BodyParameters& body = user.bodyParameters;
    // With a torsoHeight of 500 and a neckHeight of 100 the slices cover [-250, 350], centred on
    // the torso with the neck above it.
    model.InitializeSlices(kSlices, Box1D<float>(-0.5f * body.torsoHeight, 0.5f * body.torsoHeight + body.neckHeight));
    Ellipse2D<float> unitCircle;
    unitCircle.m_axes.m00 = 1.0f;
    unitCircle.m_axes.m11 = 1.0f;
    for (int i = 0; i < kSlices; ++i) {
        model.sliceEllipses[i] = unitCircle;
        model.halfWidth[i] = body.defaultTorsoWidth * 0.5f;
        model.frontRadius[i] = body.defaultTorsoFrontRadius;
        model.backRadius[i] = body.defaultTorsoBackRadius;
    }
    // The bounds come from the slice values just set, before the field and the point samples are
    // built.
    model.ComputeBoundingBox();
    model.ComputeBoundingSphere();
    const TorsoFittingSettings& settings = fitting.Settings();
    model.ComputeVerticallyUniformImplicitSurface(settings.outlierOutsideDistanceThreshold);
    model.ComputePointSamples(settings.torsoModelPointSamplesNumVerticalDivisions,
                              settings.torsoModelPointSamplesNumAngleDivisions);
    model.valid = true;
}
