// The skeleton's settings in "FeatureExtraction.ini": section
// "FeatureExtractor" read through the skeleton driver's ReadParameters and
// section "DistanceFromEdges" through the edge distances' reader, then used
// as the driver uses them, without a camera or data files: the levels of the
// dilated and the exterior-distance maps must lie between QQQVGA and the
// skeleton resolution (QQVGA for a driver that was not initialised), and
// the exterior-distance map and the four edge distances of a painted level
// of that size are computed and checked. The body model's sections
// ("BodyParameters", "TorsoModel", "ImplicitSurface", "TorsoFitting") read
// through their components' readers, then used as their callers use them: a
// body built from them, its default torso model with samples and a small
// distance field over the configured margin, queried; a fitter configured.
// The pose model's settings: the same-candidate distances of section
// "FeatureExtractor" (read by the driver) and the limits of section
// "MotionModel", then a tracked arm compared with a hand candidate at its
// place, and a motion model's prediction and tests one frame on; section
// "PoseScoring", its divisors checked and a transition scored; section
// "WindowedPoseOptimizer", its sizes checked and two window passes made.
// The silhouette's filters: sections "HandFilter" and "MedialAxis" read
// through their readers, then the narrow-line map, the full hand filter and
// the medial axis run on a small painted user with what was read. Section
// "BodyPartDetector" read, then the detector run on the painted arm's tip
// and the head and hand checks on what it accepted. Section
// "BodySegmentation" read, then a segmentation run with it on a painted
// person with the body above, its labels checked. Section "HeadTracker"
// read, then the head tracker run once on a painted head with it; section
// "ArmTracker" read, its hand bin size checked, then the arm tracker run on
// a painted arm; section "LegDetector2" read, then the foot-gap detector run on painted legs;
// section "LegDetector3" read, then the leg-growing detector run there;
// section "LegTracker" read, then the leg tracker's legs restarted there
// and tracked one frame.
// Section "Calibration" read through the calibration's readers (in the
// scratch folder, where ground-truth mode looks for its files and writes
// its comparison), then a calibration step on a scripted history of heights
// with what was read, by a calibration built once and reset after each
// input. Section "TorsoModelCreator" read, then the torso model
// extraction's mask and frame steps with it on the painted user's torso, as
// the torso detector finds it: a frame that is made is a rotation; then the
// extraction's first stage as a whole: a model it builds passes the range
// test.
// Sections "FeatureExtractor" and "LBS" read through the feature
// extractor's static and own readers, then a new user's extractor made and
// run one tracking frame on painted levels with what was read. Section
// "LBS" read through the driver's InitializeLBS, with the data directory
// the scratch folder, which holds no learned data: the estimator is asked
// for exactly when it is on and names both files, every name lies under the
// data directory, and none is ever made.
// Input: the file's bytes. The cache is emptied before each input, and the
// process-wide keys without a default are put back.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetector.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "NACommon/NACommonData.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/CalibrationInfo.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoDetector.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/WindowedPoseOptimizer.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "FuzzInput.h"
#include "FuzzPaintedArm.h"
#include "FuzzPaintedHead.h"
#include "FuzzPaintedLegs.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "QuorLibrary/Utilities/INIFileCache.h"
#include "QuorLibrary/Utilities/SimpleINI.h"
#include "NACommon/Edges/EdgesOld.h"
#include "XnAdapter/XnNodes.h"

#include <unistd.h>

namespace {

// A level of its Resolution's size: two users side by side at 2000 and
// 2150 mm, the first with an active pipeline.
struct PaintedLevel {
    explicit PaintedLevel(Resolution resolution) {
        const int width = g_nXRes[resolution];
        const int height = g_nYRes[resolution];
        depth.AllocateData(width, height);
        labels.AllocateData(width, height);
        mask.SetSize(height, width, false);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int user = y > height / 4 && x > width / 4 && x < 3 * width / 4 ? (x < width / 2 ? 1 : 2) : 0;
                depth.WritableData()[y * width + x] = static_cast<uint16_t>(user == 0 ? 4000 : 1850 + 150 * user);
                labels.WritableData()[y * width + x] = static_cast<uint16_t>(user);
                mask(y, x) = user == 1 ? 255 : 0;
            }
        }
        container.resolution = resolution;
        container.depthMap = &depth;
        container.labelMap = &labels;
        container.userMask = &mask;
        container.imageBox = Box2D<int>(0, 1, width - 1, height - 1);
    }

    xn::DepthMetaData depth;
    xn::SceneMetaData labels;
    Array2D<uint8_t> mask;
    DepthMapContainer container;
};

// The body model's sections: the body, the default torso model built from
// its default sizes (every slice half the width and the two radii), its
// samples on the fitter's grid and, while it stays small, its field over
// the fitter's margin, which the torso fit then queries.
void UseTheCalibration(const std::string& path) {
    char previous[4096];
    if (getcwd(previous, sizeof(previous)) == nullptr || chdir(vela_fuzz::ScratchDir().c_str()) != 0) {
        return;
    }
    Calibration::ReadStaticParameters(path, false);
    static EdgesOld* s_edges = new EdgesOld(QQVGA);
    s_edges->m_pixelSlots.GetCurrent().Clear();
    EdgePixel* bottom = s_edges->m_pixelSlots.GetCurrent().Push();
    EdgePixel* head = s_edges->m_pixelSlots.GetCurrent().Push();
    bottom->smoothedWorld = Vector3D<float>(0.0f, 0.0f, 3000.0f);
    // Built once (its pools are much of an input's cost) and reset where a
    // new one would have been destroyed, in the scratch folder.
    static Calibration* s_calibration = new Calibration(QQVGA);
    {
        Calibration& calibration = *s_calibration;
        calibration.Initialize(nullptr, 1, *s_edges);
        calibration.ReadParameters(path, false);
        calibration.m_userCentre = Vector3D<int>(0, 900, 3000);
        calibration.m_threshold = 30.0f;
        // Heights from a head top above the lowest pixel, a few apart, with
        // a frame without one now and then.
        for (int frame = 1; frame <= 120 && !calibration.m_calibrated; ++frame) {
            calibration.m_frame = frame;
            calibration.m_history.Push().Reset(frame);
            calibration.m_history.GetCurrent().m_shoulderWidth = frame % 5 == 0 ? 0.0f : 320.0f + frame % 3;
            head->smoothedWorld = Vector3D<float>(0.0f, 1750.0f + static_cast<float>(frame % 4), 3000.0f);
            calibration.m_headTop = frame % 7 == 0 ? nullptr : head;
            calibration.Calibrate();
        }
        const BodyParameters& body = calibration.m_bodyParameters;
        if (calibration.m_calibrated &&
            (!(body.height > 0.0f) || !(body.shoulderWidth > 0.0f) || calibration.m_firstHeightFrame < 0)) {
            std::abort();
        }
        if (Calibration::s_historyLength < 1 && calibration.m_firstHeightFrame != -1) {
            std::abort();
        }
        calibration.Reset();
    }
    if (chdir(previous) != 0) {
        std::abort();
    }
}

void UseTheBodyModel(const std::string& path, BodyParameters& body) {
    body.ReadAlgorithmParameters(path, false);
    body.ReadBodyParameters(path, "BodyParameters", false);
    ImplicitSurface::ReadStaticParameters(path, false);
    TorsoFitting fitting(body);
    fitting.ReadParameters(path, false);
    const TorsoFittingSettings& settings = fitting.Settings();

    const Vector3D<int>& cap = body.torsoModel.maxImplicitSurfaceGridCellCount;
    if (cap.x < 1 || cap.y < 1 || cap.z < 1 ||
        static_cast<long long>(cap.x) * cap.y * cap.z > ImplicitSurface::kMaxCells) {
        std::abort();
    }
    const float lengths[] = {body.height,         body.shoulderWidth,  body.hipWidth,   body.torsoHeight,
                             body.upperArmLength, body.lowerArmLength, body.headHeight, body.neckHeight,
                             body.upperLegLength, body.lowerLegLength};
    for (float length : lengths) {
        if (!(length >= 1.0f)) {
            std::abort();
        }
    }
    if (settings.torsoModelPointSamplesNumVerticalDivisions < 2 || settings.torsoModelPointSamplesNumAngleDivisions < 1) {
        std::abort();
    }
    body.SetFromCalibration(body * 0.5f + body * 0.5f);

    TorsoSurfaceModel& model = body.torsoModel;
    const float half = body.torsoHeight / 2.0f;
    model.InitializeSlices(20, Box1D<float>(-half, half));
    for (int k = 0; k < 20; ++k) {
        model.halfWidth[k] = body.defaultTorsoWidth * 0.5f;
        model.frontRadius[k] = body.defaultTorsoFrontRadius;
        model.backRadius[k] = body.defaultTorsoBackRadius;
    }
    model.ComputeBoundingBox();
    model.ComputeBoundingSphere();
    model.ComputePointSamples(settings.torsoModelPointSamplesNumVerticalDivisions,
                              settings.torsoModelPointSamplesNumAngleDivisions);
    // The configured cap, kept small so that a run stays quick.
    const float margin = settings.outlierOutsideDistanceThreshold;
    for (int axis = 0; axis < 3; ++axis) {
        model.maxImplicitSurfaceGridCellCount[axis] = std::min(cap[axis], 40);
    }
    model.ComputeImplicitSurface(margin);
    const ImplicitSurface& field = model.implicitSurface;
    const Vector3D<int>& counts = field.Grid().m_cellCount;
    for (int axis = 0; axis < 3; ++axis) {
        if (counts[axis] > model.maxImplicitSurfaceGridCellCount[axis]) {
            std::abort();
        }
    }
    int t = 0;
    for (int i = 0; i < model.pointSamplesFP.Size() && i < 32; ++i) {
        const Vector3D<int>& p = model.pointSamplesFP[i];
        field.GetSignedDistance(model.pointSamples[i]);
        const Vector3D<int> n = field.GetNormalFP(p);
        field.IntersectFP(Ray3D<int>(p, Vector3D<int>(-n.x, -n.y, -n.z)), -1, t, 12);
    }
    field.IntersectFP(Ray3D<int>(Vector3D<int>(), Vector3D<int>(0, 0, 4096)), -1, t, 12);
    float stepA = 0;
    float stepB = 0;
    TorsoFitting::ChooseDownscaleFactor(Vector3D<float>(0, 0, 2500), settings.depthMapSampleDownscale, stepA, stepB);
    if ((stepA != 1.0f && stepA != 2.0f) || stepA != stepB) {
        std::abort();
    }
    ImplicitSurface::useFMM = false;
}

// A level for the segmentation: a person-shaped rectangle (user 1) at 2000
// mm in the middle of a wall at 3000 mm, with a converter.
struct SegmentationLevel {
    explicit SegmentationLevel(Resolution r) {
        const int w = g_nXRes[r];
        const int h = g_nYRes[r];
        converter = std::make_unique<WorldPointConverter<float>>(node, w, h);
        depth.AllocateData(w, h);
        labels.AllocateData(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool user = x >= 3 * w / 8 && x < 5 * w / 8 && y >= h / 8;
                depth.WritableData()[y * w + x] = static_cast<uint16_t>(user ? 2000 : 3000);
                labels.WritableData()[y * w + x] = static_cast<uint16_t>(user ? 1 : 0);
            }
        }
        bounds = Box2D<int>(3 * w / 8, h / 8, 5 * w / 8 - 1, h - 1);
        container.resolution = r;
        container.depthMap = &depth;
        container.labelMap = &labels;
        container.converter = converter.get();
        container.imageBox = Box2D<int>(0, 0, w - 1, h - 1);
    }

    xn::DepthGenerator node;
    std::unique_ptr<WorldPointConverter<float>> converter;
    xn::DepthMetaData depth;
    xn::SceneMetaData labels;
    Box2D<int> bounds;
    DepthMapContainer container;
};

// The segmentation settings, then one run at 160x120 upscaled to 320x240
// on the painted person, with the body (and torso model) read above and a
// standing pose: every label a part, Unknown or Invalid, Invalid exactly
// off the person.
void UseTheBodySegmentation(const std::string& path, BodyParameters& body) {
    BodySegmentation::ReadParameters(path, false);
    static SegmentationLevel qqvga(QQVGA);
    static SegmentationLevel qvga(QVGA);
    MultiResDepthMapContainer containers;
    containers[QQVGA] = qqvga.container;
    containers[QVGA] = qvga.container;
    MotionModel motion;
    UserInfo user(body, motion, 1);
    user.boundsPix[QQVGA] = qqvga.bounds;
    user.boundsPix[QVGA] = qvga.bounds;
    user.depthBounds = Box1D<int>(2000, 2000);

    Pose pose;
    pose.SetTorso(Frame3D<float>(Vector3D<float>(0, 0, 2000), Matrix3X3<float>::Identity()), 1);
    pose.head = Vector3D<float>(0, 450, 2000);
    for (Side side : {L, R}) {
        const float x = side == L ? -1.0f : 1.0f;
        pose.armValid[side] = pose.legValid[side] = true;
        pose.shoulder[side] = Vector3D<float>(x * 200, 250, 2000);
        pose.elbow[side] = Vector3D<float>(x * 250, 0, 2000);
        pose.hand[side] = Vector3D<float>(x * 260, -250, 1900);
        pose.hip[side] = Vector3D<float>(x * 100, -250, 2000);
        pose.knee[side] = Vector3D<float>(x * 110, -700, 2000);
        pose.foot[side] = Vector3D<float>(x * 120, -1100, 2000);
    }
    pose.SetFPFromDouble();
    pose.ComputeAccelerationStructures();
    motion.Update(pose, 1000000);
    motion.PrecomputeForCurrentTime(1033000);

    bool flags[BodySegmentation::kFlagCount];
    std::fill(flags, flags + BodySegmentation::kFlagCount, true);
    BodySegmentation segmentation("unused\\Algo");
    segmentation.Run(containers, QQVGA, QVGA, user, pose, flags, 1033000, 0);
    const struct {
        const Array2D<short>* map;
        const SegmentationLevel* level;
    } levels[] = {{&segmentation.GetSegmentation(), &qqvga}, {segmentation.GetSegmentation(QVGA), &qvga}};
    for (const auto& l : levels) {
        const int w = l.level->depth.XRes();
        if (l.map == nullptr || l.map->Columns() != w || l.map->Rows() != l.level->depth.YRes()) {
            std::abort();
        }
        for (int y = 0; y < l.map->Rows(); ++y) {
            for (int x = 0; x < w; ++x) {
                const short label = (*l.map)(y, x);
                const bool onUser = l.level->labels.Data()[y * w + x] == 1;
                if (label < Torso || label > Invalid || (label == Invalid) == onUser) {
                    std::abort();
                }
            }
        }
    }
}

// The same-candidate distances as the driver read them, and the motion
// limits, used as the feature extractor uses them.
void UseThePoseModel(const std::string& path) {
    BodyParameters body;
    body.SetFromHeight(1800);
    ArmCandidateInfo arm;
    arm.hand = Vector3D<float>(300, 900, 2400);
    arm.elbow = Vector3D<float>(250, 1150, 2500);
    HandCandidate hand;
    hand.end = arm.hand;
    hand.hasMiddle = true;
    hand.middle = arm.elbow;
    // A candidate at the arm's own place is the same exactly when the
    // threshold is above 0.
    const bool positive = HandCandidate::sameCandidateDistanceThresholdRWSquared > 0;
    if (arm.IsSame(hand, body) != positive || arm.IsSame_FP(hand, body) != positive) {
        std::abort();
    }
    FootCandidate::LowerLegsAreOverlapping(Vector3D<float>(0, 80, 2500), Vector3D<float>(0, 500, 2500),
                                           Vector3D<float>(100, 80, 2500), Vector3D<float>(-50, 500, 2400));

    MotionModel model;
    model.ReadParameters(path, false);
    const float limits[] = {model.maxHandDeviationSpeed, model.maxElbowDeviationSpeed,
                            model.maxLowerArmAngularDeviationSpeedRad, model.maxFootDeviationSpeed,
                            model.maxKneeDeviationSpeed};
    const int32_t rounded[] = {model.maxHandDeviationSpeedFP, model.maxElbowDeviationSpeedFP,
                               model.maxLowerArmAngularDeviationSpeedRadFP, model.maxFootDeviationSpeedFP,
                               model.maxKneeDeviationSpeedFP};
    for (int i = 0; i < 5; ++i) {
        if (rounded[i] != vela_math::FloatToFixed(limits[i], 1.0f)) {
            std::abort();
        }
    }
    Pose pose;
    pose.SetTorso(Frame3D<float>(Vector3D<float>(0, 1200, 2500), Matrix3X3<float>::Identity()), 1);
    for (Side side : {L, R}) {
        pose.armValid[side] = pose.legValid[side] = true;
        pose.hand[side] = arm.hand;
        pose.elbow[side] = arm.elbow;
        pose.knee[side] = Vector3D<float>(150, 500, 2500);
        pose.foot[side] = Vector3D<float>(150, 80, 2500);
    }
    pose.SetFPFromDouble();
    model.Update(pose, 1000000);
    for (int64_t later : {1000000, 1033000, 1100000}) {
        model.PrecomputeForCurrentTime(later);
        model.IsLowerArmMotionSmooth(pose, L);
        model.IsLowerArmMotionSmooth_FP(pose, R);
        model.IsLowerLegMotionSmooth_FP(pose, L);
        model.torso.IsCloseToCurrentPrediction(pose.torso);
        model.torso.IsCloseToCurrentPrediction_FP(pose.torsoFP);
    }
}

// A user at 2000 mm on a 160 x 120 level: a torso with an arm held out
// and two legs apart, with the edge distances of the level.
struct PaintedUser {
    PaintedUser() : converter(node, kWidth, kHeight), user(body, motion, 1) {
        depth.AllocateData(kWidth, kHeight);
        labels.AllocateData(kWidth, kHeight);
        mask.SetSize(kHeight, kWidth, false);
        Box2D<int> box;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool torso = x >= 60 && x < 90 && y >= 20 && y < 70;
                const bool arm = x >= 90 && x < 130 && y >= 30 && y < 34;
                const bool legs = y >= 70 && y < 110 && ((x >= 62 && x < 70) || (x >= 80 && x < 88));
                const bool on = torso || arm || legs;
                depth.WritableData()[y * kWidth + x] = static_cast<uint16_t>(on ? 2000 : 0);
                labels.WritableData()[y * kWidth + x] = static_cast<uint16_t>(on ? 1 : 0);
                mask(y, x) = on ? 255 : 0;
                if (on) {
                    box.min = Vector2D<int>(std::min(box.min.x, x), std::min(box.min.y, y));
                    box.max = Vector2D<int>(std::max(box.max.x, x), std::max(box.max.y, y));
                }
            }
        }
        container.resolution = QQVGA;
        container.depthMap = &depth;
        container.labelMap = &labels;
        container.userMask = &mask;
        container.converter = &converter;
        container.imageBox = Box2D<int>(0, 1, kWidth - 1, kHeight - 1);
        body.SetFromHeight(1750.0f);
        body.narrowLinesShoulderWidthFactor = 0.7f;
        user.boundsPix[QQVGA] = box;
        user.com = Vector3D<float>(0.0f, 100.0f, 2000.0f);
        edges.Run(container);
    }

    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    xn::DepthGenerator node;
    WorldPointConverter<float> converter;
    xn::DepthMetaData depth;
    xn::SceneMetaData labels;
    Array2D<uint8_t> mask;
    DepthMapContainer container;
    BodyParameters body;
    MotionModel motion;
    UserInfo user;
    DistanceFromEdges edges;
};

// The silhouette's filters with the settings read: every map of the level's
// size, nothing marked off the user's box, every point with the depth of a
// user pixel.
void UseTheSilhouetteFilters(const std::string& path) {
    static PaintedUser painted;
    const int width = PaintedUser::kWidth;
    const int height = PaintedUser::kHeight;
    HandFilter filter(painted.edges);
    filter.ReadParameters(path, false);
    filter.Run(painted.container, painted.user, false);
    const Box2D<int>& box = painted.user.boundsPix[QQVGA];
    if (filter.narrowLinesMap.Columns() != width || filter.narrowLinesMap.Rows() != height) {
        std::abort();
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (filter.narrowLinesMap(y, x) && painted.labels(x, y) != 1) {
                std::abort();
            }
        }
    }
    filter.Run(painted.container, painted.user, true);
    Array<ExtremePointInfo> points;
    filter.GetExtremePoints(points);

    MedialAxis axis(painted.edges);
    axis.ReadParameters(path, false);
    axis.Run(painted.container, painted.user);
    axis.ComputeLines(painted.container, painted.user, box, ORIENTATION_ROWS);
    axis.ComputeLines(painted.container, painted.user, box, ORIENTATION_COLUMNS);
    axis.GetExtremePoints(points);
    for (int i = 0; i < points.Size(); ++i) {
        if (points[i].point.z != points[i].point.z || points[i].point.z < 0.0f || points[i].point.z > 2000.0f) {
            std::abort();
        }
    }
    for (int i = 0; i < axis.footDetections.Size(); ++i) {
        if (axis.footDetections[i].confidence != 1.0f) {
            std::abort();
        }
    }
}

// Section "TorsoModelCreator": the frame's test, the mask's clean-up, the
// head, the outline and the torso frame on the painted user's torso mask,
// then stage 1 of the extraction on it.
void UseTheTorsoModelCreator(const std::string& path) {
    static PaintedUser painted;
    TorsoModelCreator::ReadStaticParameters(path, false);
    HandFilter filter(painted.edges);
    filter.Run(painted.container, painted.user, false);
    TorsoDetector detector(painted.body, filter);
    detector.Run(painted.container, painted.user, true);
    TorsoModelCreator creator(nullptr);
    Array<HeadCandidate> heads;
    HeadCandidate& head = heads.Push();
    head.position = painted.converter.WorldPt(painted.depth, Vector2D<int>(75, 21));
    CalibrationInfo record;
    Box2D<int> box;
    Vector3D<float> surface;
    Vector3D<float> center;
    Array<Vector2D<int>> outline;
    Frame3D<float> frame;
    Box1D<float> extent;
    const int width = PaintedUser::kWidth;
    const int height = PaintedUser::kHeight;
    if (creator.CheckAndCleanupTorso(painted.container, painted.user, record, heads, detector.detectedTorsoMask,
                                     detector.detectedTorsoBox, box, nullptr) &&
        creator.FindBestHead(painted.converter, painted.user, box, heads, record, painted.body, surface, center,
                             nullptr)) {
        creator.FindBoundaryPoints(painted.user, outline, box, width, height);
        if (creator.TorsoFrameFromMask(painted.converter, outline, painted.user, box, painted.depth, painted.body,
                                       center, surface, frame, extent, nullptr)) {
            for (int i = 0; i < 3; ++i) {
                const float length = frame.m_orientation.GetColumn(i).MagnitudeSquared();
                if (!(std::abs(length - 1.0f) < 1e-3f)) {
                    std::abort();
                }
            }
            if (box.min.y < 0 || box.min.y > box.max.y) {
                std::abort();
            }
        }
    }
    // Stage 1 of the extraction as a whole: what it builds passes the
    // range test and its torso frame is a rotation.
    TorsoModelCreator extractor(nullptr);
    TorsoFitting fitting(painted.body);
    TorsoSurfaceModel model;
    CalibrationInfo stageRecord;
    const int result = extractor.ExtractTorsoSurfaceModelStage1(painted.container, painted.user, fitting,
                                                                detector.detectedTorsoMask, detector.detectedTorsoBox,
                                                                heads, model, stageRecord, nullptr);
    if (result != TorsoModelCreator::FAILED && result != TorsoModelCreator::DONE) {
        std::abort();
    }
    if (result == TorsoModelCreator::DONE) {
        if (!TorsoModelCreator::IsWithinRange(model)) {
            std::abort();
        }
        for (int i = 0; i < 3; ++i) {
            const float length = stageRecord.torsoFrame.m_orientation.GetColumn(i).MagnitudeSquared();
            if (!(std::abs(length - 1.0f) < 1e-3f)) {
                std::abort();
            }
        }
    }
    TorsoModelCreator::ReadStaticParameters("", false);
}

// Section "BodyPartDetector": the analysis of the arm's tip (a little inside
// it, as the medial axis gives it) and of a point off the image, the checks
// on a valid record; every run and hand confidence within its range.
void UseTheBodyPartDetector(const std::string& path) {
    static PaintedUser painted;
    static MultiResDepthMapContainer multiRes;
    static NACommonData hub;
    multiRes.levels[QQVGA] = painted.container;
    multiRes.labelLevel = QQVGA;
    hub.SetImageBorders();
    HandFilter handFilter(painted.edges);
    MedialAxis medialAxis(painted.edges);
    BodyPartDetector detector(&hub, painted.body, handFilter, medialAxis, 1);
    detector.ReadParameters(path, false);
    detector.PrepareToRun(QQVGA, QQVGA, QQVGA);
    const WorldPointConverter<float>& c = painted.converter;
    const float size = c.m_fPixelSizeFactor * 2000.0f;
    const Vector3D<float> points[] = {
        Vector3D<float>((127.0f - c.m_fCenterX) * size, (c.m_fCenterY - 32.0f) * size, 2000.0f),
        Vector3D<float>((75.0f - c.m_fCenterX) * size, (c.m_fCenterY - 22.0f) * size, 2000.0f),
        Vector3D<float>(1e6f, 0.0f, 2000.0f),
    };
    for (const Vector3D<float>& point : points) {
        BodyPartDetector::DetectorInfo info;
        detector.Run(multiRes, painted.user, point, info);
        if (info.rayRunLength < 0 || info.rayRunLength > 16 || info.secondRawRunLength > 16) {
            std::abort();
        }
        if (!info.valid) {
            continue;
        }
        detector.CheckHead(multiRes, painted.user, info);
        detector.CheckHand(multiRes, info);
        if (!(info.handConfidence == 0.0f || info.handConfidence == 1.0f) || info.handRunLength > 16) {
            std::abort();
        }
    }
}

// Section "PoseScoring": every divisor of the transition score stays above
// 0, and a transition and the terms' text are computed.
void UsePoseScoring(const std::string& path) {
    BodyParameters body;
    PoseScoring scoring(body, nullptr);
    scoring.ReadParameters(path, false);
    const PoseScoring::Divisors d = scoring.ComputeDivisors();
    if (std::min({d.torso, d.head, d.hand, d.elbow, d.foot / 8, d.knee / 8}) <= 0) {
        std::abort();
    }
    Pose a;
    a.SetTorso(Frame3D<float>(Vector3D<float>(0, 0, 2000), Matrix3X3<float>::Identity()), 1);
    a.headValid = true;
    a.head = Vector3D<float>(0, 450, 2000);
    for (Side side : {L, R}) {
        a.armValid[side] = a.legValid[side] = true;
        a.hand[side] = Vector3D<float>(side == L ? -250.0f : 250.0f, -300, 2000);
        a.elbow[side] = Vector3D<float>(side == L ? -230.0f : 230.0f, -50, 2000);
        a.foot[side] = Vector3D<float>(0, -1000, 2000);
    }
    for (float& c : a.confidence) {
        c = 1;
    }
    Pose b = a;
    b.torso.m_origin.x += 5000;
    b.hand[L] = b.hand[R];
    b.elbow[L] = b.elbow[R];
    b.armValid[R] = false;
    PoseScoring::Info info;
    for (const Pose* later : {&a, &b}) {
        if (scoring.ComputePoseTransitionScore(a, *later, false, info) < 0) {
            std::abort();
        }
        info.GetInfo();
    }

    // Section "WindowedPoseOptimizer": sizes within their limits, and a
    // window pass over full frames.
    WindowedPoseOptimizer optimizer(scoring);
    optimizer.ReadParameters(path, false);
    const int poses = optimizer.MaxPosesPerFrame();
    const int frames = optimizer.NumFrames();
    if (poses < 1 || poses > WindowedPoseOptimizer::kMaxPosesPerFrameLimit || frames < 1 ||
        frames > WindowedPoseOptimizer::kMaxFramesLimit || static_cast<int>(optimizer.Frames().size()) != frames) {
        std::abort();
    }
    for (int f = 0; f < 2; ++f) {
        optimizer.AdvanceFrame();
        for (int i = 0; i < std::min(poses, 3); ++i) {
            optimizer.AddPose(i == 0 ? a : b, -float(i));
        }
        float best = 0;
        const int chosen = optimizer.ComputeOptimalTrajectory(best);
        if (chosen < 0 || chosen >= poses) {
            std::abort();
        }
        optimizer.StoreSelection(chosen, 0);
    }
}

// Section "HeadTracker": the step count within its limit, and one update
// on the painted head.
void UseTheHeadTracker(const std::string& path) {
    static vela_fuzz::FuzzPaintedHead painted;
    HeadTracker tracker(&painted.hub);
    tracker.ReadParameters(path, false);
    if (tracker.GetMaxIterations() > HeadTracker::kMaxIterationsLimit) {
        std::abort();
    }
    painted.Run(tracker, false);
}

// Section "ArmTracker": the hand's bin size at least 1 mm and finite, and
// the tracker run on a painted arm with what was read.
void UseTheArmTracker(const std::string& path) {
    static vela_fuzz::FuzzPaintedArm painted;
    ArmTracker tracker;
    tracker.ReadParameters(path, false);
    if (!(tracker.approximateHandBinSize >= 1.0f) || !std::isfinite(tracker.approximateHandBinSize)) {
        std::abort();
    }
    painted.Run(tracker);
}

// Sections "LegDetector2", "LegDetector3" and "LegTracker": each detector
// and the tracker on painted legs.
void UseTheLegDetectors(const std::string& path) {
    static vela_fuzz::FuzzPaintedLegs painted;
    LegDetector2 footGap;
    footGap.ReadParameters(path, false);
    painted.RunFootGap(footGap);
    // The calibration component is held, never read.
    static Calibration unread(QQVGA);
    static JointLimits<float> hipLimits;
    LegDetector3 growing(unread, painted.edges, hipLimits);
    growing.ReadParameters(path, false);
    painted.RunLegGrowing(growing);
    LegTracker legs;
    legs.ReadParameters(path, false);
    painted.RunLegTracker(legs);
}

// Sections "FeatureExtractor" and "LBS" as the driver read them (the
// process-wide levels, at most the skeleton's QQVGA, the body-part
// detector's one finer), then a new user's extractor reads its own keys (in
// the scratch folder, like the calibration it reads) and runs a tracking
// frame on painted levels with them.
void UseTheFeatureExtractor(const std::string& path) {
    for (Resolution level : {FeatureExtractor::handFilterRes, FeatureExtractor::bodySegmentationRes,
                             FeatureExtractor::bodySegmentationUpscaledRes, FeatureExtractor::legTrackerRes,
                             FeatureExtractor::torsoSegmentationRes}) {
        if (level < QQQQVGA || level > QQVGA) {
            std::abort();
        }
    }
    if (FeatureExtractor::bodyPartDetectorRes < QQQQVGA || FeatureExtractor::bodyPartDetectorRes > QVGA) {
        std::abort();
    }
    char previous[4096];
    if (getcwd(previous, sizeof(previous)) == nullptr || chdir(vela_fuzz::ScratchDir().c_str()) != 0) {
        return;
    }
    static SegmentationLevel qqqvga(QQQVGA);
    static SegmentationLevel qqvga(QQVGA);
    static SegmentationLevel qvga(QVGA);
    static FeatureExtractorSharedData* s_shared = new FeatureExtractorSharedData;
    MultiResDepthMapContainer containers;
    containers[QQQVGA] = qqqvga.container;
    containers[QQVGA] = qqvga.container;
    containers[QVGA] = qvga.container;
    containers.labelLevel = QQVGA;
    {
        FeatureExtractor extractor(nullptr, containers, nullptr, *s_shared, 1, nullptr, vela_fuzz::ScratchDir(), path);
        extractor.ReadParameters(path, false);
        extractor.StartTracking();
        extractor.Update(1, SensorTime(33000), 0);
        if (extractor.GetMode() != FeatureExtractor::MODE_TRACKING ||
            extractor.GetTrackingState() != FeatureExtractor::TRACKING_NO_POSE || extractor.GetLastFrameId() != 1) {
            std::abort();
        }
    }
    if (chdir(previous) != 0) {
        std::abort();
    }
}

void UseTheLearnedEstimatorSection(const std::string& path) {
    static NACommonData hub;
    static const xn::DepthGenerator node;
    static const xn::DepthMetaData depth;
    const std::string& dir = vela_fuzz::ScratchDir();
    MultiUserFeatureExtractor driver;
    // Without a stream or joint limits it keeps the paths and stops there.
    driver.Initialize(&hub, node, depth, QQVGA, nullptr, path, dir);
    const bool ready = driver.InitializeLBS(node);
    bool on = true;
    ReadFromINI(path, "LBS", "UseAutoCalibration", on, false);
    std::string database;
    std::string parameters;
    const bool named =
        MultiUserFeatureExtractor::ReadFilenameFromIni(path, "LBS", "DatabaseFilename", dir, database, false) &&
        MultiUserFeatureExtractor::ReadFilenameFromIni(path, "LBS", "ParameterFilename", dir, parameters, false);
    if (ready || driver.GetLBSEngine() != nullptr || driver.IsLBSEnabled() != (on && named) ||
        (named && (database.compare(0, dir.size() + 1, dir + "/") != 0 ||
                   parameters.compare(0, dir.size() + 1, dir + "/") != 0))) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<PaintedLevel> levels[QQVGA + 1];
    INIFileCache::GetInstance().ClearCache();
    const std::string path = vela_fuzz::WriteScratchFile("FeatureExtraction.ini", data, size);
    // The process-wide keys that a re-read does not put back: each input
    // starts from their built-in values.
    FeatureExtractor::useFixedLengthSkeleton = false;
    FeatureExtractor::useSkeletonPostProcessing = true;
    FeatureExtractor::useLinearPrediction = false;
    FeatureExtractor::m_runLBSEveryFrame = false;
    FeatureExtractor::m_preferLBSOutput = false;
    Calibration::s_overrideHeight = 0.0f;

    MultiUserFeatureExtractor driver;
    driver.ReadParameters(path, false);
    const MultiResDepthMapContainer& containers = driver.GetContainers();
    for (Resolution level : {containers.dilatedRes, containers.distanceTransformRes}) {
        if (level < QQQVGA || level > QQVGA) {
            std::abort();
        }
    }
    const Resolution level = containers.distanceTransformRes;
    if (!levels[level]) {
        levels[level].reset(new PaintedLevel(level));
    }
    const PaintedLevel& painted = *levels[level];
    const int width = g_nXRes[level];
    const int height = g_nYRes[level];

    DistanceFromEdges distances;
    distances.ReadParameters(path, false);
    Array2D<int> exterior;
    distances.ExteriorDistance(painted.container, exterior);
    if (exterior.Columns() != width || exterior.Rows() != height || exterior(height / 2, width / 3) != 0 ||
        exterior(height / 2, 2 * width / 3) <= 0) {
        std::abort();
    }
    distances.Run(painted.container);
    for (const Array2D<int>* map :
         {&distances.LeftMap(), &distances.RightMap(), &distances.UpMap(), &distances.DownMap()}) {
        if (map->Columns() != width || map->Rows() != height) {
            std::abort();
        }
        for (int i = 0; i < map->Size(); ++i) {
            const int value = map->Data()[i];
            if (value < 0 || (value > width && value != DistanceFromEdges::MAX_EDGE_DIST)) {
                std::abort();
            }
        }
    }
    BodyParameters body;
    UseTheBodyModel(path, body);
    UseThePoseModel(path);
    UseTheSilhouetteFilters(path);
    UseTheBodyPartDetector(path);
    UseTheBodySegmentation(path, body);
    UsePoseScoring(path);
    UseTheHeadTracker(path);
    UseTheArmTracker(path);
    UseTheLegDetectors(path);
    UseTheCalibration(path);
    UseTheTorsoModelCreator(path);
    UseTheFeatureExtractor(path);
    UseTheLearnedEstimatorSection(path);
    return 0;
}
