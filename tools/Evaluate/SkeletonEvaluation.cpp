#include "Evaluate/SkeletonEvaluation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <memory>
#include <utility>

#include "Evaluate/ArmEvaluation.h"
#include "Evaluate/JsonWriter.h"
#include "Evaluate/LabelOverlap.h"
#include "Evaluate/Summary.h"
#include "EdgeTruth.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetector.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Validator.h"
#include "XnAdapter/XnSceneMetaData.h"
#include "SceneRenderer/Scene.h"
#include "BodyPartDetectorMeasures.h"
#include "BodyPartsMeasure.h"
#include "CalibrationRun.h"
#include "TorsoFitRun.h"
#include "ShippedData.h"
#include "JointLimitVerdicts.h"
#include "SilhouetteMeasures.h"
#include "ScoringDecoys.h"
#include "SkeletonFrameSession.h"
#include "TrueTorsoModel.h"

namespace vela::evaluate {

namespace {

using skeleton_test_kit::FrameSession;

// The figures of one person over the scene.
struct PersonFigures {
    int labelledFrames = 0;
    std::vector<double> labelIoU;
    std::vector<double> centreError;
    // The motion model fed with the true poses, and its errors.
    MotionModel motion;
    std::vector<double> jointPredictionError;
    std::vector<double> torsoPredictionError;
    // The joint limits' verdicts on the true poses' limbs.
    int limbSamples = 0;
    int limbsPassing = 0;
    // The failing limbs and their frames.
    std::vector<std::pair<int, skeleton_test_kit::LimbVerdict>> failingLimbs;
    // The person's depth-edge detector and its figures.
    std::unique_ptr<EdgesOld> edges;
    std::vector<double> edgeCoverage;
    std::vector<double> segments;
    int endPoints = 0;
    int endPointsBeyond[2] = {0, 0};
    double largestEndPoint[2] = {0.0, 0.0};
    // The silhouette's filters on the person (made on the first frame that
    // has the person's user) and what they found against the truth.
    std::unique_ptr<HandFilter> narrowLines;
    std::unique_ptr<HandFilter> fullFilter;
    std::unique_ptr<MedialAxis> medialAxis;
    skeleton_test_kit::SilhouetteCounts silhouette;
    skeleton_test_kit::SilhouetteCounts tips;
    // The body-part detector on the medial axis' extreme points.
    skeleton_test_kit::BodyPartDetectorCounts detector;
    std::vector<BodyPartDetector::DetectorInfo> detectorRecords;
    // The body segmentation from the previous true pose; null once the
    // person's first frame gave no torso model.
    std::unique_ptr<skeleton_test_kit::BodyPartsMeasure> bodyParts;
    // The arm tracker in the closed loop on the body segmentation.
    std::unique_ptr<ArmEvaluation> arms;
    // Pose scoring of the true pose against its decoys: the true pose's
    // rank (1 = best) by each term, and per decoy kind the frames it was
    // made and those in which the true pose scored lower.
    std::vector<double> pointRanks;
    std::vector<double> imageRanks;
    int decoyFrames[skeleton_test_kit::kScoringDecoyKinds] = {};
    int truePointLower[skeleton_test_kit::kScoringDecoyKinds] = {};
    int trueImageLower[skeleton_test_kit::kScoringDecoyKinds] = {};
    // The validator run on the true poses (made on the person's first
    // validated frame) and its seven scores per frame.
    std::unique_ptr<Validator> validator;
    std::vector<double> validatorScores[7];
    // The leg tracker on the body segmentation's upscaled level, in open
    // loop (each frame's chosen pose is the truth), with its own motion
    // model; its foot and knee errors over the frames.
    std::unique_ptr<LegTracker> legTracker;
    MotionModel legMotion;
    Pose legPrevious;
    bool legHavePrevious = false;
    std::vector<double> legFootError;
    std::vector<double> legKneeError;
};

// One frame of the leg tracker driven as the pipeline drives it, the truth
// as the chosen pose: per side the tracking state after the update, the
// foot's and the knee's distance from the truth (tracked legs), and the
// knee state and side confidence after the final update. Null without the
// body segmentation of the frame.
void TrackLegs(PersonFigures& f, FrameSession& frames, int person, JsonWriter& json) {
    const skeleton_test_kit::PersonFrame& p = frames.Person(person);
    if (f.bodyParts == nullptr || p.user == nullptr) {
        json.Key("leg_tracker").Null();
        return;
    }
    if (f.legTracker == nullptr) {
        f.legTracker = std::make_unique<LegTracker>();
        f.legTracker->ReadParameters(frames.IniPath(), false);
        f.legMotion.ReadParameters(frames.IniPath(), false);
    }
    LegTracker& tracker = *f.legTracker;
    const BodySegmentation& segmentation = f.bodyParts->Segmentation();
    const Resolution level = f.bodyParts->UpscaledLevel();
    BodyParameters& body = frames.Person(person).body;
    UserInfo user(body, f.legMotion, p.user->userId);
    user.com = p.user->com;
    std::copy(p.user->boundsPix, p.user->boundsPix + 7, user.boundsPix);
    user.depthBounds = p.user->depthBounds;
    user.boundsRW = p.user->boundsRW;
    const Pose truth = frames.TruePose(person);
    const SensorTime time = frames.Time();
    const MultiResDepthMapContainer& levels = frames.Containers();
    f.legMotion.PrecomputeForCurrentTime(time);
    if (f.legHavePrevious) {
        tracker.Update(levels, level, user, segmentation, frames.EdgeDistances(), nullptr, f.legPrevious, time);
    }
    int32_t states[2];
    double errors[2][2];
    for (Side side : {L, R}) {
        const LegTracker::LegInfo& leg = tracker.m_legs[side];
        states[side] = leg.state.trackingState;
        errors[side][0] = std::sqrt((leg.foot - truth.foot[side]).MagnitudeSquared());
        errors[side][1] = std::sqrt((leg.knee - truth.knee[side]).MagnitudeSquared());
        if (f.legHavePrevious && states[side] == LegTracker::State::TRACKED) {
            f.legFootError.push_back(errors[side][0]);
            f.legKneeError.push_back(errors[side][1]);
        }
    }
    if (f.legHavePrevious) {
        tracker.UpdateStateUsingTrackedTorso(levels, user, segmentation, truth.torso, true);
    }
    for (Side side : {L, R}) {
        tracker.UpdateFinalState(levels[level], user, segmentation, side, truth, time, true);
    }
    f.legMotion.Update(truth, time);
    const bool measured = f.legHavePrevious;
    f.legPrevious = truth;
    f.legHavePrevious = true;
    json.Key("leg_tracker").BeginArray();
    for (Side side : {L, R}) {
        const LegTracker::State& state = tracker.m_legs[side].state;
        json.BeginObject().Key("side").String(side == L ? "left" : "right");
        json.Key("tracking_state").Integer(states[side]);
        const bool tracked = measured && states[side] == LegTracker::State::TRACKED;
        json.Key("foot_error_mm");
        tracked ? json.Number(errors[side][0]) : json.Null();
        json.Key("knee_error_mm");
        tracked ? json.Number(errors[side][1]) : json.Null();
        json.Key("knee_state").Integer(state.kneeState).Key("side_confidence").Number(state.sideConfidence);
        json.EndObject();
    }
    json.EndArray();
}

const char* const kValidatorKeys[7] = {"pose",     "joints_depth", "renderer",    "depth",
                                       "movement", "sitting",      "leg_coverage"};

// Both hands, the top of the head and both feet are asked for: which hands
// are extremities depends on the pose, so hand recall reads low in poses
// that hold them against the body.
const skeleton_test_kit::SilhouetteTargets kAllTargets = {{true, true}, true, true};

// The body-part detector run on the medial axis' extreme points as the
// feature extractor drives it, with the shipped settings and the person's
// body, its heads and hands counted against the truth. Writes
// "body_part_detector" (this frame's counts).
void MeasureBodyPartDetector(PersonFigures& f, FrameSession& frames, int person, const UserInfo& user,
                             const Array<ExtremePointInfo>& points, JsonWriter& json) {
    BodyPartDetector detector(&frames.Hub(), frames.Person(person).body, *f.narrowLines, *f.medialAxis,
                              user.userId);
    detector.ReadParameters(frames.IniPath(), false);
    skeleton_test_kit::RunBodyPartDetector(frames, detector, user, frames.HandFilterLevel(), points,
                                           f.detectorRecords);
    skeleton_test_kit::BodyPartDetectorCounts c;
    skeleton_test_kit::CountBodyParts(frames, person, points, f.detectorRecords, nullptr,
                                      skeleton_test_kit::BodyPartDetectorTolerances(), c);
    f.detector.Add(c);
    json.Key("body_part_detector").BeginObject();
    json.Key("heads").Integer(c.heads).Key("heads_near_truth").Integer(c.headsNearTruth);
    json.Key("head_offered").Bool(c.headOffered > 0).Key("head_found").Bool(c.headFrames > 0);
    json.Key("hands").Integer(c.hands).Key("hands_near_truth").Integer(c.handsNearTruth);
    json.Key("hands_offered").Integer(c.handsOffered).Key("hands_offered_found").Integer(c.handsOfferedFound);
    json.Key("hands_offered_aimed").Integer(c.handsOfferedAimed);
    json.EndObject();
}

// The hand filter's narrow-line map, the medial axis' extreme points and
// feet and the full hand filter's tip points of the person, counted against
// the truth. Writes "silhouette" (this frame's counts).
void MeasureSilhouette(PersonFigures& f, FrameSession& frames, int person, const UserInfo& user, JsonWriter& json) {
    const Resolution level = frames.HandFilterLevel();
    if (!f.medialAxis) {
        f.narrowLines.reset(new HandFilter(frames.EdgeDistances()));
        f.fullFilter.reset(new HandFilter(frames.EdgeDistances()));
        f.medialAxis.reset(new MedialAxis(frames.EdgeDistances()));
        f.narrowLines->ReadParameters(frames.IniPath(), false);
        f.fullFilter->ReadParameters(frames.IniPath(), false);
        f.medialAxis->ReadParameters(frames.IniPath(), false);
    }
    const DepthMapContainer& container = frames.Level(level);
    const skeleton_test_kit::SilhouetteTolerances tolerances;
    skeleton_test_kit::SilhouetteCounts counts;
    f.narrowLines->Run(container, user, false);
    skeleton_test_kit::CountNarrowLines(frames, person, level, f.narrowLines->narrowLinesMap, counts);
    f.medialAxis->Run(container, user);
    Array<ExtremePointInfo> points;
    f.medialAxis->GetExtremePoints(points);
    skeleton_test_kit::CountExtremes(frames, person, level, points, kAllTargets, tolerances, counts);
    skeleton_test_kit::CountFeet(frames, person, f.medialAxis->footDetections, kAllTargets, tolerances, counts);
    f.fullFilter->Run(container, user, true);
    Array<ExtremePointInfo> tipPoints;
    f.fullFilter->GetExtremePoints(tipPoints);
    skeleton_test_kit::SilhouetteCounts tipCounts;
    skeleton_test_kit::CountExtremes(frames, person, level, tipPoints, kAllTargets, tolerances, tipCounts);
    f.silhouette.Add(counts);
    f.tips.Add(tipCounts);
    json.Key("silhouette").BeginObject();
    json.Key("extreme_points").Integer(counts.extremes).Key("near_truth").Integer(counts.extremesNearTruth);
    json.Key("targets").Integer(counts.targets).Key("targets_found").Integer(counts.targetsFound);
    json.Key("feet").Integer(counts.feet).Key("feet_near_truth").Integer(counts.feetNearTruth);
    json.Key("true_feet_found").Integer(counts.trueFeetFound);
    json.Key("tip_points").Integer(tipCounts.extremes).Key("tip_targets_found").Integer(tipCounts.targetsFound);
    json.EndObject();
    MeasureBodyPartDetector(f, frames, person, user, points, json);
}

// A share, null when nothing was counted.
void WriteShare(JsonWriter& json, const char* key, int part, int whole) {
    json.Key(key);
    if (whole > 0) {
        json.Number(static_cast<double>(part) / whole);
    } else {
        json.Null();
    }
}

// The scene's silhouette figures of a person: narrow-line recall of arms
// held away and of legs apart, the trunk's marked share, precision and
// recall of the extreme points, of the feet and of the full filter's tip
// points.
void WriteSilhouette(JsonWriter& json, const PersonFigures& f) {
    const skeleton_test_kit::SilhouetteCounts& c = f.silhouette;
    json.Key("silhouette").BeginObject();
    json.Key("narrow_lines").BeginObject();
    WriteShare(json, "arm_recall", c.armMarked, c.armPixels);
    WriteShare(json, "leg_recall", c.legMarked, c.legPixels);
    WriteShare(json, "trunk_marked", c.torsoMarked, c.torsoPixels);
    json.Key("arm_pixels").Integer(c.armPixels).Key("leg_pixels").Integer(c.legPixels);
    json.Key("trunk_pixels").Integer(c.torsoPixels).EndObject();
    json.Key("extreme_points").BeginObject();
    WriteShare(json, "precision", c.extremesNearTruth, c.extremes);
    WriteShare(json, "recall", c.targetsFound, c.targets);
    json.Key("points").Integer(c.extremes).Key("targets").Integer(c.targets).EndObject();
    json.Key("feet").BeginObject();
    WriteShare(json, "precision", c.feetNearTruth, c.feet);
    WriteShare(json, "recall", c.trueFeetFound, c.trueFeet);
    json.Key("detections").Integer(c.feet).Key("true_feet").Integer(c.trueFeet).EndObject();
    json.Key("tip_points").BeginObject();
    WriteShare(json, "precision", f.tips.extremesNearTruth, f.tips.extremes);
    WriteShare(json, "recall", f.tips.targetsFound, f.tips.targets);
    json.Key("points").Integer(f.tips.extremes).EndObject();
    json.EndObject();
}

// The scene's detector figures of a person: per kind the precision of the
// accepted ones (near the truth), the recall over the frames or hands
// offered by an extreme point, the counts, and for hands the share of the
// found ones aimed along the forearm.
void WriteBodyPartDetector(JsonWriter& json, const skeleton_test_kit::BodyPartDetectorCounts& c) {
    json.Key("body_part_detector").BeginObject();
    json.Key("heads").BeginObject();
    WriteShare(json, "precision", c.headsNearTruth, c.heads);
    WriteShare(json, "recall", c.headOfferedFound, c.headOffered);
    WriteShare(json, "frames_found", c.headFrames, c.frames);
    json.Key("accepted").Integer(c.heads).Key("offered_frames").Integer(c.headOffered).EndObject();
    json.Key("hands").BeginObject();
    WriteShare(json, "precision", c.handsNearTruth, c.hands);
    WriteShare(json, "recall", c.handsOfferedFound, c.handsOffered);
    WriteShare(json, "aimed", c.handsOfferedAimed, c.handsOfferedFound);
    json.Key("accepted").Integer(c.hands).Key("offered").Integer(c.handsOffered).EndObject();
    json.EndObject();
}

bool HasTwoObservations(SensorTime previous, SensorTime current) {
    return previous != SensorTime::InvalidTime() && current != SensorTime::InvalidTime();
}

// The motion model's constant-velocity predictions for the frame's time
// against the true pose: per joint with two observations (head, and per
// side hand, elbow, shoulder, foot, knee and hip) the distance from its
// predicted position, and the torso origin's; then the true pose goes in.
// Writes "prediction_error_mm" (mean and largest over the joints, null
// before two observations) and "torso_prediction_error_mm".
void PredictTruePose(PersonFigures& f, const Pose& truth, SensorTime time, JsonWriter& json) {
    MotionModel& m = f.motion;
    m.PrecomputeForCurrentTime(time);
    std::vector<double> errors;
    const auto add = [&](const PointMotionModel& model, const Vector3D<float>& actual) {
        if (HasTwoObservations(model.previousTime, model.currentTime)) {
            errors.push_back((model.motionSegment.GetEnd() - actual).Magnitude());
        }
    };
    add(m.head, truth.head);
    for (int side = L; side <= R; ++side) {
        add(m.hand[side], truth.hand[side]);
        add(m.elbow[side], truth.elbow[side]);
        add(m.shoulder[side], truth.shoulder[side]);
        add(m.foot[side], truth.foot[side]);
        add(m.knee[side], truth.knee[side]);
        add(m.hip[side], truth.hip[side]);
    }
    json.Key("prediction_error_mm");
    if (errors.empty()) {
        json.Null();
    } else {
        double sum = 0.0, largest = 0.0;
        for (double e : errors) {
            sum += e;
            largest = std::max(largest, e);
        }
        json.BeginObject().Key("mean").Number(sum / errors.size()).Key("max").Number(largest).EndObject();
        f.jointPredictionError.insert(f.jointPredictionError.end(), errors.begin(), errors.end());
    }
    json.Key("torso_prediction_error_mm");
    if (HasTwoObservations(m.torso.previousTime, m.torso.currentTime)) {
        const double e = (m.torso.predictedFrame.m_origin - truth.torso.m_origin).Magnitude();
        f.torsoPredictionError.push_back(e);
        json.Number(e);
    } else {
        json.Null();
    }
    m.Update(truth, time);
}

// One limb that fails the joint limits: the limb, whether it is straight
// (judged by its swing alone), the model's distance in cells and its
// angles in degrees (null without angles); with the frame in the scene's
// line.
void WriteFailingLimb(JsonWriter& json, const skeleton_test_kit::LimbVerdict& limb, const int* frame) {
    json.BeginObject();
    if (frame != nullptr) {
        json.Key("frame").Integer(*frame);
    }
    json.Key("limb").String(limb.Name()).Key("straight").Bool(limb.straight);
    if (limb.computed) {
        json.Key("distance").Number(limb.distance);
        json.Key("twist_deg").Number(limb.twistDeg);
        json.Key("elevation_deg").Number(limb.elevationDeg);
        json.Key("azimuth_deg").Number(limb.azimuthDeg);
    } else {
        json.Key("distance").Null().Key("twist_deg").Null().Key("elevation_deg").Null().Key("azimuth_deg").Null();
    }
    json.EndObject();
}

// The joint limits' verdicts on the four limbs of the true pose, with the
// allowance of a detected candidate. Writes "joint_limits": the limbs
// passing and the failing ones.
void JudgeTruePose(PersonFigures& f, const skeleton_test_kit::JointLimitJudge& judge, const Pose& truth, int frame,
                   JsonWriter& json) {
    const std::array<skeleton_test_kit::LimbVerdict, 4> limbs = judge.Judge(truth);
    int passing = 0;
    for (const skeleton_test_kit::LimbVerdict& limb : limbs) {
        passing += limb.passes ? 1 : 0;
    }
    f.limbSamples += static_cast<int>(limbs.size());
    f.limbsPassing += passing;
    json.Key("joint_limits").BeginObject().Key("passing").Integer(passing).Key("failing").BeginArray();
    for (const skeleton_test_kit::LimbVerdict& limb : limbs) {
        if (!limb.passes) {
            WriteFailingLimb(json, limb, nullptr);
            f.failingLimbs.emplace_back(frame, limb);
        }
    }
    json.EndArray().EndObject();
}

const char* const kSurfaceKeys[2] = {"delivered", "clean"};

// The person's depth-edge detector on the frame against the truth. Writes
// "edges": the share of the true silhouette border that strong edges cover
// within a pixel, the border's pixels, the segments (all, strong) and, per
// true surface, the segments' end points farther than 50 mm and the largest
// distance; null while the person's label has no feature extractor.
void JudgeEdges(PersonFigures& f, FrameSession& frames, int person, const skeleton_test_kit::TrueSurfaces& surfaces,
                  JsonWriter& json) {
    json.Key("edges");
    if (!skeleton_test_kit::UpdateEdges(frames, person, *f.edges)) {
        json.Null();
        return;
    }
    const skeleton_test_kit::EdgeFigures e = skeleton_test_kit::MeasureEdges(*f.edges, frames, person, surfaces);
    f.edgeCoverage.push_back(e.coverage.Rate());
    f.segments.push_back(e.segments);
    f.endPoints += 2 * e.segments;
    json.BeginObject().Key("coverage").Number(e.coverage.Rate()).Key("border_pixels").Integer(e.coverage.border);
    json.Key("segments").Integer(e.segments).Key("strong_segments").Integer(e.strongSegments);
    json.Key("end_points_beyond_50mm").BeginObject();
    for (int k = 0; k < 2; ++k) {
        f.endPointsBeyond[k] += e.endPointsBeyond50mm[k];
        json.Key(kSurfaceKeys[k]).Integer(e.endPointsBeyond50mm[k]);
    }
    json.EndObject().Key("largest_end_point_mm").BeginObject();
    for (int k = 0; k < 2; ++k) {
        f.largestEndPoint[k] = std::max(f.largestEndPoint[k], e.largestEndPointDistance[k]);
        json.Key(kSurfaceKeys[k]).Number(e.largestEndPointDistance[k]);
    }
    json.EndObject().EndObject();
}

// The true pose and its decoys scored by the point-sample distance and the
// image likelihood (on the dilated map's level), the person's true torso
// model in the body. Writes "pose_scoring": the true pose's ranks (1 + the
// decoys scoring strictly lower) and each candidate's two terms; null when
// the person has no label or no torso.
void ScoreTruePose(PersonFigures& f, FrameSession& frames, int person, JsonWriter& json) {
    json.Key("pose_scoring");
    if (frames.Person(person).label == 0 || !frames.MakeTrueTorsoModel(person)) {
        json.Null();
        return;
    }
    const BodyParameters& body = frames.Person(person).body;
    PoseScoring scoring(body, nullptr);
    scoring.ReadParameters(frames.IniPath(), false);
    const DepthMapContainer& level = frames.Level(frames.Containers().dilatedRes);
    const Array<Vector3D<int>> points = skeleton_test_kit::PersonPointSamples(frames, person);
    PoseScoring::Info info;
    const Pose truth = frames.TruePose(person);
    const int truthPoint = scoring.GetDistanceSquared_IntFP(truth, points, info);
    const int truthImage = scoring.ImageLikelihood(level, truth, info);
    int pointRank = 1;
    int imageRank = 1;
    json.BeginObject().Key("point_distance").Integer(truthPoint).Key("image_likelihood").Integer(truthImage);
    json.Key("decoys").BeginArray();
    for (const skeleton_test_kit::ScoringDecoy& decoy : skeleton_test_kit::ScoringDecoys(truth, body)) {
        const int point = scoring.GetDistanceSquared_IntFP(decoy.pose, points, info);
        const int image = scoring.ImageLikelihood(level, decoy.pose, info);
        pointRank += point < truthPoint ? 1 : 0;
        imageRank += image < truthImage ? 1 : 0;
        ++f.decoyFrames[decoy.kind];
        f.truePointLower[decoy.kind] += truthPoint < point ? 1 : 0;
        f.trueImageLower[decoy.kind] += truthImage < image ? 1 : 0;
        json.BeginObject().Key("decoy").String(skeleton_test_kit::ScoringDecoyName(decoy.kind));
        json.Key("point_distance").Integer(point).Key("image_likelihood").Integer(image).EndObject();
    }
    json.EndArray().Key("point_rank").Integer(pointRank).Key("image_rank").Integer(imageRank).EndObject();
    f.pointRanks.push_back(pointRank);
    f.imageRanks.push_back(imageRank);
}

// The true pose validated on the label level, the person's true torso model
// in the body, no floor. Writes "validator": the frame's seven scores; null
// without a user or a torso model.
void ValidateTruePose(PersonFigures& f, FrameSession& frames, int person, Resolution level, JsonWriter& json) {
    json.Key("validator");
    skeleton_test_kit::PersonFrame& p = frames.Person(person);
    const DepthMapContainer& container = frames.Level(level);
    if (p.user == nullptr || container.labelMap == nullptr || !frames.MakeTrueTorsoModel(person)) {
        json.Null();
        return;
    }
    if (!f.validator) {
        f.validator.reset(new Validator());
    }
    PoseWithOrientations pose;
    pose.Update(frames.TruePose(person), PoseCandidateInfo());
    f.validator->Run(*container.depthMap, container, *p.user, container.labelMap->Data(), pose, nullptr, p.body,
                     frames.SceneFrame());
    const Validator::ValidatorScores& s = f.validator->ScoreRecord(0);
    const double values[7] = {s.poseScore,     s.jointsDepthScore, s.rendererScore,   s.depthScore,
                              s.movementScore, s.sittingScore,     s.legCoverageScore};
    json.BeginObject();
    for (int k = 0; k < 7; ++k) {
        f.validatorScores[k].push_back(values[k]);
        json.Key(kValidatorKeys[k]).Number(values[k]);
    }
    json.EndObject();
}

// The scene's "validator": the frames validated, each score's statistics
// and the verdicts after the last frame (null when none was validated).
void WriteValidatorSummary(const PersonFigures& f, JsonWriter& json) {
    json.Key("validator").BeginObject().Key("frames").Integer(static_cast<int>(f.validatorScores[0].size()));
    for (int k = 0; k < 7; ++k) {
        json.Key(kValidatorKeys[k]).Stats(Summarize(f.validatorScores[k]));
    }
    json.Key("normal_human");
    f.validator ? json.Bool(f.validator->IsNormalHuman()) : json.Null();
    json.Key("starting_human");
    f.validator ? json.Bool(f.validator->IsStartingHuman()) : json.Null();
    json.EndObject();
}

// The scene's "pose_scoring": rank statistics and per decoy kind the frames
// and the rates at which the true pose scored lower.
void WritePoseScoringSummary(const PersonFigures& f, JsonWriter& json) {
    json.Key("pose_scoring").BeginObject().Key("frames").Integer(static_cast<int>(f.pointRanks.size()));
    json.Key("point_rank").Stats(Summarize(f.pointRanks));
    json.Key("image_rank").Stats(Summarize(f.imageRanks));
    json.Key("decoys").BeginArray();
    for (int kind = 0; kind < skeleton_test_kit::kScoringDecoyKinds; ++kind) {
        const int n = f.decoyFrames[kind];
        json.BeginObject().Key("decoy").String(skeleton_test_kit::ScoringDecoyName(kind)).Key("frames").Integer(n);
        json.Key("true_lower_point_distance");
        n > 0 ? json.Number(static_cast<double>(f.truePointLower[kind]) / n) : json.Null();
        json.Key("true_lower_image_likelihood");
        n > 0 ? json.Number(static_cast<double>(f.trueImageLower[kind]) / n) : json.Null();
        json.EndObject();
    }
    json.EndArray().EndObject();
}

const char* LevelName(Resolution level) {
    switch (level) {
        case QQQVGA: return "80x60";
        case QQVGA: return "160x120";
        case QVGA: return "320x240";
        case VGA: return "640x480";
        default: return "other";
    }
}

// Per part Torso .. RLLeg its IoU, null where neither the segmentation nor
// the truth has the part.
void WritePartIoU(JsonWriter& json, const skeleton_test_kit::PartTable& table) {
    json.BeginObject();
    for (int p = Torso; p <= RLLeg; ++p) {
        const BodyPart part = static_cast<BodyPart>(p);
        json.Key(ToString(part));
        if (table.Union(part) == 0) {
            json.Null();
        } else {
            json.Number(table.IoU(part));
        }
    }
    json.EndObject();
}

// Writes "body_parts": the levels, the per-part IoU at each and the thigh
// band's pixels by label at the main level; null without a measure.
void WriteBodyParts(JsonWriter& json, const skeleton_test_kit::BodyPartsMeasure* measure) {
    json.Key("body_parts");
    if (measure == nullptr) {
        json.Null();
        return;
    }
    json.BeginObject().Key("main").String(LevelName(measure->MainLevel()));
    json.Key("upscaled").String(LevelName(measure->UpscaledLevel()));
    json.Key("iou").BeginObject().Key("main");
    WritePartIoU(json, measure->Main());
    json.Key("upscaled");
    WritePartIoU(json, measure->Upscaled());
    json.EndObject().Key("thigh_band").BeginObject();
    for (int p = Torso; p <= Invalid; ++p) {
        const BodyPart part = static_cast<BodyPart>(p);
        if (measure->Main().Band(part) != 0) {
            json.Key(ToString(part)).Integer(measure->Main().Band(part));
        }
    }
    json.EndObject().EndObject();
}


// The person's calibration component this frame: "calibration" with the
// status bits, the pose flags, the frame's measured height (null for none)
// and the height-ready flag; null when the component did not run.
void StepCalibration(skeleton_test_kit::CalibrationRun& run, FrameSession& frames, int person, JsonWriter& json) {
    json.Key("calibration");
    if (!run.Step(frames, person)) {
        json.Null();
        return;
    }
    const skeleton_test_kit::CalibrationFrame& f = run.Frames(person).back();
    json.BeginObject().Key("status").Integer(f.status).Key("pose").Bool(f.inPose);
    json.Key("strict_pose").Bool(f.inStrictPose).Key("measured_height");
    if (f.measuredHeight != 0.0f) {
        json.Number(f.measuredHeight);
    } else {
        json.Null();
    }
    json.Key("ready").Bool(f.calibrated).EndObject();
}

// A component frame (the camera's) as the scene's frame, null for none.
void WriteSceneFrame(JsonWriter& json, const char* key, int cameraFrame, int offset) {
    json.Key(key);
    if (cameraFrame >= 0) {
        json.Integer(cameraFrame - 1 - offset);
    } else {
        json.Null();
    }
}

// The truth of the frame whose extraction stage 1 made the person's torso
// model: the joints, the torso solids and the true torso frame.
struct TorsoModelTruth {
    bool captured = false;
    skeleton_test_kit::PoseJoints joints;
    skeleton_test_kit::Solids solids;
    Frame3D<float> frame;
};

// After the person's calibration step: a first extraction call in progress
// after none or a failed one is a stage 1; its frame's truth is kept.
void CaptureTorsoModelTruth(const skeleton_test_kit::CalibrationRun& run, FrameSession& frames, int person,
                            TorsoModelTruth& truth) {
    const std::vector<skeleton_test_kit::CalibrationFrame>& done = run.Frames(person);
    if (done.empty() || done.back().frame != frames.CameraFrame() ||
        done.back().extraction != TorsoModelCreator::IN_PROGRESS ||
        (done.size() >= 2 && done[done.size() - 2].extraction == TorsoModelCreator::IN_PROGRESS)) {
        return;
    }
    truth.captured = true;
    truth.joints = frames.TrueJoints(person);
    truth.solids = skeleton_test_kit::Solids(frames.Renderer().PersonShapes(person), vela::scene::kPartTorso);
    truth.frame = skeleton_test_kit::TrueTorsoFrame(frames.Truth().users.at(static_cast<size_t>(person)));
}

// "torso_model": the extraction's calls, the scene frame the user became
// calibrated (and less the first held frame), the torso frame and the
// slices against the truth of stage 1's frame; null when not calibrated.
void WriteTorsoModel(JsonWriter& json, const skeleton_test_kit::CalibrationRun& run, int person, int firstHeld,
                     const TorsoModelTruth& truth) {
    json.Key("torso_model");
    const BodyParameters* extracted = run.ExtractionBody(person);
    if (extracted == nullptr || !extracted->calibrationInfo.calibrated || !truth.captured) {
        json.Null();
        return;
    }
    const BodyParameters& body = *extracted;
    const CalibrationInfo& info = body.calibrationInfo;
    int calls = 0;
    for (const skeleton_test_kit::CalibrationFrame& f : run.Frames(person)) {
        calls += f.extraction >= 0 ? 1 : 0;
    }
    json.BeginObject().Key("extraction_calls").Integer(calls);
    WriteSceneFrame(json, "calibrated_frame", info.calibrationFrame, 0);
    if (firstHeld >= 0) {
        WriteSceneFrame(json, "calibrated_after_first_held", info.calibrationFrame, firstHeld);
    } else {
        json.Key("calibrated_after_first_held").Null();
    }
    const skeleton_test_kit::TorsoFrameAgainstTruth frame =
        skeleton_test_kit::CompareTorsoFrameWithTheTruth(info.torsoFrame, truth.joints);
    json.Key("torso_frame").BeginObject().Key("origin_error_mm").Number(frame.originOffset.Magnitude());
    json.Key("origin_offset_mm").BeginArray();
    for (int k = 0; k < 3; ++k) {
        json.Number(frame.originOffset[k]);
    }
    json.EndArray().Key("axis_error_deg").Number(frame.worstAxisDegrees).EndObject();
    const std::vector<skeleton_test_kit::SliceAgainstTruth> slices = skeleton_test_kit::CompareSlicesWithTheTruth(
        body.torsoModel, info.torsoFrame, body.torsoHeight, truth.solids, truth.frame);
    std::vector<double> widths;
    std::vector<double> fronts;
    double bias = 0.0;
    for (const skeleton_test_kit::SliceAgainstTruth& c : slices) {
        widths.push_back(std::fabs(c.halfWidth - c.trueHalfWidth));
        bias += c.halfWidth - c.trueHalfWidth;
        fronts.push_back(c.frontOffset.Magnitude());
    }
    json.Key("slices").BeginObject().Key("compared").Integer(static_cast<int>(slices.size()));
    json.Key("half_width_error_mm").Stats(Summarize(widths)).Key("half_width_bias_mm");
    if (slices.empty()) {
        json.Null();
    } else {
        json.Number(bias / static_cast<double>(slices.size()));
    }
    json.Key("front_error_mm").Stats(Summarize(fronts)).EndObject();
    json.EndObject();
}

// The person's torso fit this frame: "torso_fit" with how it was fitted,
// whether the fit succeeded, the head-out-of-frame flag, and the fitted
// frame's origin and rotation errors against the expected fit (the true
// torso frame composed with the calibration offset) and the true torso
// frame; null before the person is calibrated.
void StepTorsoFit(skeleton_test_kit::TorsoFitRun& run, FrameSession& frames, int person,
                  const skeleton_test_kit::CalibrationRun& calibration, JsonWriter& json) {
    json.Key("torso_fit");
    if (!run.Step(frames, person, calibration)) {
        json.Null();
        return;
    }
    static const char* const kPaths[] = {"staggered", "staggered_headless", "single"};
    const skeleton_test_kit::TorsoFitFrame& f = run.Frames(person).back();
    json.BeginObject().Key("path").String(kPaths[static_cast<int>(f.path)]).Key("fitted").Bool(f.fitted);
    json.Key("head_out_of_frame").Bool(f.headOutOfFrame);
    json.Key("expected").BeginObject().Key("origin_error_mm").Number(f.expectedMm);
    json.Key("angle_error_deg").Number(f.expectedDegrees).EndObject();
    json.Key("truth").BeginObject().Key("origin_error_mm").Number(f.trueMm);
    json.Key("angle_error_deg").Number(f.trueDegrees).EndObject().EndObject();
}

void WriteTorsoFitErrors(JsonWriter& json, const char* key, const skeleton_test_kit::TorsoFitErrors& e) {
    json.Key(key).BeginObject().Key("within_30mm").Number(e.within30).Key("within_50mm").Number(e.within50);
    json.Key("within_100mm").Number(e.within100).Key("median_mm").Number(e.medianMm);
    json.Key("p90_mm").Number(e.p90Mm).Key("max_angle_deg").Number(e.maxDegrees).EndObject();
}

// "torso_fit" over the scene: the fitted frames, the failed fits, the share
// within 30 mm and 5 degrees of the expected fit, and per reference the
// shares within 30, 50 and 100 mm, the median and the 90th percentile of
// the origin error and the largest angle; null when nothing was fitted.
void WriteTorsoFitSummary(JsonWriter& json, const skeleton_test_kit::TorsoFitRun& run, int person) {
    json.Key("torso_fit");
    const std::vector<skeleton_test_kit::TorsoFitFrame>& frames = run.Frames(person);
    if (frames.empty()) {
        json.Null();
        return;
    }
    const skeleton_test_kit::TorsoFitSummary s = skeleton_test_kit::Summarise(frames);
    json.BeginObject().Key("frames").Integer(s.frames).Key("failed").Integer(s.failed);
    WriteSceneFrame(json, "calibration_frame", run.OffsetFrame(person), 0);
    json.Key("within_30mm_5deg").Number(s.expectedWithinBounds);
    WriteTorsoFitErrors(json, "expected", s.expected);
    WriteTorsoFitErrors(json, "truth", s.truth);
    json.EndObject();
}

void WriteCalibration(JsonWriter& json, const skeleton_test_kit::CalibrationRun& run, int person, int firstHeld,
                      const skeleton_test_kit::CalibrationTruth& truth) {
    json.Key("calibration");
    const Calibration* c = run.Component(person);
    if (c == nullptr) {
        json.Null();
        return;
    }
    json.BeginObject().Key("first_held_frame");
    if (firstHeld >= 0) {
        json.Integer(firstHeld);
    } else {
        json.Null();
    }
    const int frames[4] = {c->m_firstPoseFrame, c->m_firstStrictPoseFrame, c->m_firstHeightFrame,
                           c->m_firstCalibratedFrame};
    const char* const keys[4] = {"first_pose", "first_strict_pose", "first_height", "ready"};
    json.Key("frames").BeginObject();
    for (int k = 0; k < 4; ++k) {
        WriteSceneFrame(json, keys[k], frames[k], 0);
    }
    json.EndObject().Key("after_first_held");
    if (firstHeld >= 0) {
        json.BeginObject();
        for (int k = 0; k < 4; ++k) {
            WriteSceneFrame(json, keys[k], frames[k], firstHeld);
        }
        json.EndObject();
    } else {
        json.Null();
    }
    const BodyParameters& body = c->m_bodyParameters;
    const bool measured = c->m_firstHeightFrame >= 0;
    const auto value = [&json, measured](const char* key, double v) {
        json.Key(key);
        if (measured) {
            json.Number(v);
        } else {
            json.Null();
        }
    };
    value("height", body.height);
    value("height_spread", body.heightSpread);
    value("shoulder_width", body.shoulderWidth);
    value("shoulder_width_spread", body.shoulderWidthSpread);
    json.Key("true_height").Number(truth.height).Key("true_shoulder_width").Number(truth.shoulderWidth);
    value("height_error_mm", body.height - truth.height);
    value("shoulder_width_error_mm", body.shoulderWidth - truth.shoulderWidth);
    json.Key("using_shoulder_width").Integer(c->m_usingShoulderWidth);
    json.Key("shoulder_computed_using_height").Integer(c->m_shoulderComputedUsingHeight);
    std::map<unsigned int, int> statuses;
    for (const skeleton_test_kit::CalibrationFrame& f : run.Frames(person)) {
        ++statuses[f.status];
    }
    json.Key("status_frames").BeginObject();
    for (const auto& s : statuses) {
        json.Key(std::to_string(s.first)).Integer(s.second);
    }
    json.EndObject().Key("run_ended").Bool(c->EvaluationRunEnded()).Key("exit_status");
    if (c->EvaluationRunEnded()) {
        json.Integer(c->EvaluationExitStatus());
    } else {
        json.Null();
    }
    json.EndObject();
}

// The scene's first held frame of the calibration pose, from its line
// "# first-held-frame=N"; -1 without one.
int FirstHeldFrame(const std::string& sceneText) {
    std::smatch m;
    static const std::regex kMark("#[ \\t]*first-held-frame=([0-9]{1,6})");
    return std::regex_search(sceneText, m, kMark) ? std::stoi(m[1].str()) : -1;
}

}  // namespace

bool EvaluateSkeleton(const SkeletonOptions& options, std::vector<std::string>& lines, std::string& error) {
    vela::scene::Scene scene;
    if (!vela::scene::ParseScene(options.sceneText, "", scene, error)) {
        return false;
    }
    std::string text = options.sceneText;
    if (options.hasSeed) {
        text += "\nsensor seed=" + std::to_string(options.seed) + "\n";
    }
    skeleton_test_kit::SessionOptions session;
    session.width = options.width > 0 ? options.width : scene.camera.nWidth;
    session.height = options.height > 0 ? options.height : scene.camera.nHeight;
    session.labelLevel = options.labelLevel;
    session.handFilterLevel = options.labelLevel;
    session.mode = options.live ? skeleton_test_kit::LabelMode::kLive : skeleton_test_kit::LabelMode::kTruth;
    if (g_nXRes[options.labelLevel] > session.width || g_nYRes[options.labelLevel] > session.height) {
        error = std::string("the label level ") + LevelName(options.labelLevel) + " is finer than the camera";
        return false;
    }
    FrameSession frames;
    if (!frames.Open(text, session)) {
        error = frames.Error();
        return false;
    }
    std::vector<int> people = options.people;
    if (people.empty()) {
        for (int i = 0; i < frames.PersonCount(); ++i) people.push_back(i);
    }
    for (int person : people) {
        if (person < 0 || person >= frames.PersonCount()) {
            error = "the scene has no person " + std::to_string(person);
            return false;
        }
    }
    const int count = options.frames > 0 ? options.frames : scene.nFrames - 1;
    const Resolution level = options.labelLevel;
    const size_t pixels = static_cast<size_t>(g_nXRes[level]) * g_nYRes[level];
    std::map<int, PersonFigures> figures;
    // The body segmentation at the level below the skeleton resolution,
    // upscaled to it: the users' labels reach no finer level.
    const Resolution partsLevel = static_cast<Resolution>(level - 1);
    for (int person : people) {
        PersonFigures& f = figures[person];
        f.motion.ReadParameters(frames.IniPath(), false);
        // At the skeleton's edge resolution, whatever the label level.
        f.edges.reset(new EdgesOld(QQVGA));
        if (!f.edges->Initialize(&frames.Hub())) {
            error = "the edge detector does not initialise";
            return false;
        }
        f.bodyParts = std::make_unique<skeleton_test_kit::BodyPartsMeasure>(partsLevel, level);
        f.arms = std::make_unique<ArmEvaluation>(level);
    }
    skeleton_test_kit::TrueSurfaces surfaces(frames);
    skeleton_test_kit::JointLimitJudge judge;
    if (!judge.Load(frames.DataDir(), error)) {
        return false;
    }
    if (!options.calibrationDump.empty()) {
        // Made here, so that the component finds it and prints nothing into
        // the JSON lines.
        std::error_code failed;
        std::filesystem::create_directories(options.calibrationDump, failed);
        if (!std::filesystem::is_directory(options.calibrationDump, failed)) {
            error = "the calibration dump folder " + options.calibrationDump + " cannot be made";
            return false;
        }
        Calibration::s_dumpResults = true;
        Calibration::s_resultsDumpPath = options.calibrationDump;
        // The synthetic camera has no recording name: the files are named
        // after the scene.
        Calibration::s_resultsDumpSuffix = std::filesystem::path(options.name).stem().string();
    }
    skeleton_test_kit::CalibrationRun calibration(vela_test::ShippedDataDir() + "/FeatureExtraction.ini");
    calibration.EnableTorsoExtraction();
    skeleton_test_kit::TorsoFitRun torsoFit(vela_test::ShippedDataDir() + "/FeatureExtraction.ini");
    std::map<int, skeleton_test_kit::CalibrationTruth> calibrationTruth;
    std::map<int, TorsoModelTruth> torsoModelTruth;
    bool runEnded = false;
    int read = 0;
    for (; read < count && !runEnded; ++read) {
        if (!frames.Next()) {
            break;
        }
        surfaces.Update(frames);
        LabelOverlap overlap;
        overlap.Count(frames.TrueLabels(level).Data(),
                      reinterpret_cast<const int16_t*>(frames.Level(level).labelMap->Data()), pixels);
        JsonWriter json;
        json.BeginObject().Key("frame").Integer(frames.SceneFrame()).Key("people").BeginArray();
        for (int person : people) {
            const skeleton_test_kit::PersonFrame& p = frames.Person(person);
            const vela::scene::UserTruth& truth = frames.Truth().users[static_cast<size_t>(person)];
            PersonFigures& f = figures[person];
            json.BeginObject().Key("person").Integer(person).Key("label").Integer(p.label);
            if (p.label != 0) {
                ++f.labelledFrames;
                const double iou = overlap.IoU(person + 1, p.label);
                f.labelIoU.push_back(iou);
                json.Key("label_iou").Number(iou);
            } else {
                json.Key("label_iou").Null();
            }
            if (p.user != nullptr && truth.nVisiblePixels > 0) {
                const Vector3D<float>& c = p.user->com;
                const double e = std::sqrt((c.x - truth.centroid.x) * (c.x - truth.centroid.x) +
                                           (c.y - truth.centroid.y) * (c.y - truth.centroid.y) +
                                           (c.z - truth.centroid.z) * (c.z - truth.centroid.z));
                f.centreError.push_back(e);
                json.Key("centre_error_mm").Number(e);
            } else {
                json.Key("centre_error_mm").Null();
            }
            if (p.user != nullptr) {
                MeasureSilhouette(f, frames, person, *p.user, json);
            } else {
                json.Key("silhouette").Null();
                json.Key("body_part_detector").Null();
            }
            PredictTruePose(f, frames.TruePose(person), frames.Time(), json);
            JudgeTruePose(f, judge, frames.TruePose(person), frames.SceneFrame(), json);
            JudgeEdges(f, frames, person, surfaces, json);
            if (f.bodyParts != nullptr && !f.bodyParts->Step(frames, person)) {
                f.bodyParts.reset();
            }
            TrackLegs(f, frames, person, json);
            f.arms->Step(frames, person, json);
            ScoreTruePose(f, frames, person, json);
            ValidateTruePose(f, frames, person, level, json);
            StepCalibration(calibration, frames, person, json);
            CaptureTorsoModelTruth(calibration, frames, person, torsoModelTruth[person]);
            StepTorsoFit(torsoFit, frames, person, calibration, json);
            const Calibration* c = calibration.Component(person);
            // The truth of the frame the height became ready, else the last.
            if (c == nullptr || !c->m_calibrated || calibrationTruth.count(person) == 0 ||
                c->m_firstCalibratedFrame == frames.CameraFrame()) {
                calibrationTruth[person] = skeleton_test_kit::CalibrationRun::Truth(frames, person);
            }
            // A development output's run has ended: nothing more comes.
            runEnded = runEnded || (c != nullptr && c->EvaluationRunEnded());
            json.EndObject();
        }
        json.EndArray().EndObject();
        if (options.perFrame) {
            lines.push_back(json.Text());
        }
    }
    JsonWriter json;
    json.BeginObject().Key("scene").String(options.name).Key("mode").String(options.live ? "live" : "truth");
    json.Key("resolution").String(std::to_string(session.width) + "x" + std::to_string(session.height));
    json.Key("label_level").String(LevelName(level)).Key("frames").Integer(read);
    json.Key("people").BeginArray();
    for (int person : people) {
        const PersonFigures& f = figures[person];
        json.BeginObject().Key("person").Integer(person).Key("labelled_frames").Integer(f.labelledFrames);
        json.Key("label_iou").Stats(Summarize(f.labelIoU));
        json.Key("centre_error_mm").Stats(Summarize(f.centreError));
        json.Key("prediction_error_mm").Stats(Summarize(f.jointPredictionError));
        json.Key("torso_prediction_error_mm").Stats(Summarize(f.torsoPredictionError));
        json.Key("joint_limits").BeginObject().Key("samples").Integer(f.limbSamples);
        json.Key("passing").Integer(f.limbsPassing).Key("rate");
        if (f.limbSamples > 0) {
            json.Number(static_cast<double>(f.limbsPassing) / f.limbSamples);
        } else {
            json.Null();
        }
        json.Key("failing").BeginArray();
        for (const auto& failing : f.failingLimbs) {
            WriteFailingLimb(json, failing.second, &failing.first);
        }
        json.EndArray().EndObject();
        json.Key("edges").BeginObject().Key("coverage").Stats(Summarize(f.edgeCoverage));
        json.Key("segments").Stats(Summarize(f.segments)).Key("end_points").Integer(f.endPoints);
        json.Key("end_points_beyond_50mm").BeginObject();
        for (int k = 0; k < 2; ++k) {
            json.Key(kSurfaceKeys[k]).Integer(f.endPointsBeyond[k]);
        }
        json.EndObject().Key("largest_end_point_mm").BeginObject();
        for (int k = 0; k < 2; ++k) {
            json.Key(kSurfaceKeys[k]).Number(f.largestEndPoint[k]);
        }
        json.EndObject().EndObject();
        WriteSilhouette(json, f);
        WriteBodyPartDetector(json, f.detector);
        WriteBodyParts(json, f.bodyParts.get());
        json.Key("leg_tracker").BeginObject().Key("foot_error_mm").Stats(Summarize(f.legFootError));
        json.Key("knee_error_mm").Stats(Summarize(f.legKneeError)).EndObject();
        f.arms->WriteSummary(json);
        WritePoseScoringSummary(f, json);
        WriteValidatorSummary(f, json);
        WriteCalibration(json, calibration, person, FirstHeldFrame(options.sceneText), calibrationTruth[person]);
        WriteTorsoModel(json, calibration, person, FirstHeldFrame(options.sceneText), torsoModelTruth[person]);
        WriteTorsoFitSummary(json, torsoFit, person);
        json.EndObject();
    }
    json.EndArray();
    json.Key("calibration_run_ended").Bool(runEnded).Key("exit_status");
    if (runEnded) {
        json.Integer(Calibration::kEvaluationEndStatus);
    } else {
        json.Null();
    }
    json.EndObject();
    lines.push_back(json.Text());
    if (read < count && !runEnded) {
        error = "the camera ended after " + std::to_string(read) + " frames";
        return false;
    }
    return true;
}

}  // namespace vela::evaluate
