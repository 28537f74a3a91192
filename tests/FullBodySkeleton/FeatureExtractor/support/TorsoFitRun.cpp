/*
 * Drives the torso fitter frame by frame for each calibrated person and scores each fit against
 * renderer truth, then condenses the scores into summaries. Step must follow the calibration run's
 * step of the same frame: it watches the calibrated torso frame, fixes the offset O once
 * calibration holds, builds the person's filter, detector, segmentation, motion model and fitter
 * on first use, then fits from the previous result. Stages the pipeline would drive from its own
 * estimates get the true previous pose and true head instead. Per-frame errors accumulate per
 * person for Summarise.
 */
#include "TorsoFitRun.h"

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "PersonRecords.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "QuorLibrary/Math/MatrixVectorFunctions.h"

namespace skeleton_test_kit {

// For the rotation a transposed times b, the trace equals 1 + 2 cos of the angle; the clamp keeps
// rounding from pushing the cosine past -1 or 1 and giving NaN. Example: identical matrices give
// trace 3, c = 1 and 0 degrees; a half-turn about one axis gives trace -1, c = -1 and 180 degrees.
float RotationDegrees(const Matrix3X3<float>& a, const Matrix3X3<float>& b) {
    const Matrix3X3<float> r = a.Transposed() * b;
    const float c = std::min(1.0f, std::max(-1.0f, (r(0, 0) + r(1, 1) + r(2, 2) - 1.0f) / 2.0f));
    return std::acos(c) * 180.0f / 3.14159265f;
}

namespace {

// Rounds half up: 2.5 becomes 3 and -1.5 becomes -1.
Vector3D<int> Rounded(const Vector3D<float>& v) {
    return Vector3D<int>(static_cast<int>(std::floor(v.x + 0.5f)), static_cast<int>(std::floor(v.y + 0.5f)),
                         static_cast<int>(std::floor(v.z + 0.5f)));
}

// Exact comparison of all twelve numbers, so any change at all in the calibrated torso frame
// counts as a new one.
bool SameFrame(const Frame3D<float>& a, const Frame3D<float>& b) {
    if (a.m_origin.x != b.m_origin.x || a.m_origin.y != b.m_origin.y || a.m_origin.z != b.m_origin.z) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (a.m_orientation(i, j) != b.m_orientation(i, j)) {
                return false;
            }
        }
    }
    return true;
}

// Whether some of the person's true head pixels lie in the image at level.
bool HeadInView(const FrameSession& session, int person, Resolution level) {
    const xn::SceneMetaData& parts = session.TrueParts(level);
    const xn::SceneMetaData& labels = session.TrueLabels(level);
    const int count = static_cast<int>(parts.XRes() * parts.YRes());
    for (int i = 0; i < count; ++i) {
        // The user label compared is person + 1, so person 0 matches label 1; the scan stops at
        // the first matching pixel.
        if (parts.Data()[i] == Head && labels.Data()[i] == person + 1) {
            return true;
        }
    }
    return false;
}

// The value below which the share q of the sorted values lies (nearest
// rank).
float Quantile(const std::vector<float>& sorted, float q) {
    if (sorted.empty()) {
        return 0.0f;
    }
    const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<float>(sorted.size())));
    // Example: ten values with q 0.9 give rank 9 and index 8; five values with q 0.5 give rank 3
    // and index 2, the middle one. q 0 maps to index 0, and ranks past the end map to the last
    // value.
    return sorted[std::min(sorted.size() - 1, rank > 0 ? rank - 1 : 0)];
}

// mm is taken by value so it can be sorted without touching the caller's vector; degrees stays
// unsorted since only its maximum is used, and Summarise fills it with as many entries as mm.
TorsoFitErrors Errors(std::vector<float> mm, const std::vector<float>& degrees) {
    TorsoFitErrors e;
    if (mm.empty()) {
        return e;
    }
    std::sort(mm.begin(), mm.end());
    const float n = static_cast<float>(mm.size());
    const auto share = [&](float bound) {
        // upper_bound counts values equal to the bound as within it, so exactly 30 mm is inside
        // within30.
        return static_cast<float>(std::upper_bound(mm.begin(), mm.end(), bound) - mm.begin()) / n;
    };
    e.within30 = share(30.0f);
    e.within50 = share(50.0f);
    e.within100 = share(100.0f);
    e.medianMm = Quantile(mm, 0.5f);
    e.p90Mm = Quantile(mm, 0.9f);
    e.maxMm = mm.back();
    e.maxDegrees = *std::max_element(degrees.begin(), degrees.end());
    return e;
}

bool KeepAll(const TorsoFitFrame&) { return true; }

}  // namespace

// Keeps every frame.
TorsoFitSummary Summarise(const std::vector<TorsoFitFrame>& frames) { return Summarise(frames, KeepAll); }

TorsoFitSummary Summarise(const std::vector<TorsoFitFrame>& frames, bool (*keep)(const TorsoFitFrame&)) {
    TorsoFitSummary s;
    std::vector<float> expectedMm, expectedDegrees, trueMm, trueDegrees;
    int within = 0;
    for (const TorsoFitFrame& f : frames) {
        if (!keep(f)) {
            continue;
        }
        ++s.frames;
        s.failed += f.fitted ? 0 : 1;
        // Both bounds must hold, and only against the expected fit, not the truth.
        within += f.expectedMm <= 30.0f && f.expectedDegrees <= 5.0f ? 1 : 0;
        expectedMm.push_back(f.expectedMm);
        expectedDegrees.push_back(f.expectedDegrees);
        trueMm.push_back(f.trueMm);
        trueDegrees.push_back(f.trueDegrees);
    }
    // With no kept frames the share stays 0 and both error sets keep their zero defaults.
    if (s.frames > 0) {
        s.expectedWithinBounds = static_cast<float>(within) / static_cast<float>(s.frames);
    }
    s.expected = Errors(expectedMm, expectedDegrees);
    s.truth = Errors(trueMm, trueDegrees);
    return s;
}

// Per-person state carried from one Step to the next; the unique_ptr members stay null until the
// run starts and are built once in Step, and not at all in offset-only mode.
struct TorsoFitRun::PersonRun {
    // The calibration's torso frame last seen, and the true torso frame of
    // the frame that made it.
    Frame3D<float> calibrationFrame;
    Frame3D<float> calibrationTruth;
    // Camera frame of the last change to the calibrated torso frame; -1 until one is seen, which
    // keeps the run from starting.
    int offsetFrame = -1;
    bool started = false;
    // O, fixed when started is set; start is where the next fit begins and moves to each
    // successful fit.
    Frame3D<float> offset;
    Frame3D<float> start;
    // The true pose of the last stepped frame; havePrevious gates the segmentation, the state
    // machine update and the limb flags.
    Pose previous;
    bool havePrevious = false;
    std::unique_ptr<BodyParameters> body;
    std::unique_ptr<MotionModel> motion;
    std::unique_ptr<UserInfo> user;
    std::unique_ptr<HandFilter> filter;
    std::unique_ptr<TorsoDetector> detector;
    std::unique_ptr<BodySegmentation> segmentation;
    std::unique_ptr<TorsoFitting> fitting;
    StateMachine state;
    Array<TorsoFitting::PointCorrespondenceFP> pairs;
    Array<HeadCandidate> noHeads;
    std::vector<TorsoFitFrame> frames;
};

TorsoFitRun::TorsoFitRun(const std::string& iniPath) : m_iniPath(iniPath) {}

TorsoFitRun::~TorsoFitRun() = default;

TorsoFitRun::PersonRun& TorsoFitRun::Run(int person) { return PersonRecord(m_people, person); }

// May return null, which every accessor below treats as no run.
const TorsoFitRun::PersonRun* TorsoFitRun::Find(int person) const { return FindPersonRecord(m_people, person); }

const std::vector<TorsoFitFrame>& TorsoFitRun::Frames(int person) const {
    // A shared empty vector, so an unknown person still gets a valid reference.
    static const std::vector<TorsoFitFrame> kNone;
    const PersonRun* run = Find(person);
    return run != nullptr ? run->frames : kNone;
}

Frame3D<float> TorsoFitRun::Offset(int person) const {
    const PersonRun* run = Find(person);
    return run != nullptr && run->started ? run->offset : Frame3D<float>();
}

int TorsoFitRun::OffsetFrame(int person) const {
    const PersonRun* run = Find(person);
    return run != nullptr && run->started ? run->offsetFrame : -1;
}

bool TorsoFitRun::Step(FrameSession& session, int person, const CalibrationRun& calibration) {
    PersonFrame& p = session.Person(person);
    const BodyParameters* calibrated = calibration.ExtractionBody(person);
    if (p.user == nullptr || p.label == 0 || calibrated == nullptr) {
        return false;
    }
    PersonRun& run = Run(person);
    const PoseJoints joints = session.TrueJoints(person);
    // Tracked on every call, before the started check, so calibrationTruth always belongs to the
    // frame that produced the current calibrated frame.
    if (!SameFrame(calibrated->calibrationInfo.torsoFrame, run.calibrationFrame)) {
        run.calibrationFrame = calibrated->calibrationInfo.torsoFrame;
        run.calibrationTruth = joints.torso;
        run.offsetFrame = session.CameraFrame();
    }
    // Once started in offset-only mode nothing more happens; the calibration frame above is still
    // tracked, but O never changes after the start.
    if (run.started && m_offsetOnly) {
        return false;
    }
    if (!run.started) {
        // Waits until calibration holds and a calibration frame with its truth has been recorded.
        if (!calibrated->calibrationInfo.calibrated || run.offsetFrame < 0) {
            return false;
        }
        run.started = true;
        // O: the calibrated frame in the true frame it was made on.
        const Matrix3X3<float> inverse = run.calibrationTruth.m_orientation.Transposed();
        // O is the true frame's inverse composed with the calibrated frame: origin is the
        // transposed true rotation applied to the origin difference, orientation the transposed
        // true rotation times the calibrated one, the transpose serving as a rotation's inverse.
        run.offset = Frame3D<float>(inverse * (run.calibrationFrame.m_origin - run.calibrationTruth.m_origin),
                                    inverse * run.calibrationFrame.m_orientation);
        run.start = run.calibrationFrame;
        if (m_offsetOnly) {
            return false;
        }
        // Each object is built before those holding references to it: body and motion before user,
        // filter before detector, body before fitting. The body is a copy, so later calibration
        // changes do not reach the fit.
        run.body.reset(new BodyParameters(*calibrated));
        run.motion.reset(new MotionModel());
        run.motion->ReadParameters(m_iniPath, false);
        run.user.reset(new UserInfo{*run.body, *run.motion, 0});
        run.filter.reset(new HandFilter(session.EdgeDistances()));
        run.filter->ReadParameters(m_iniPath, false);
        run.detector.reset(new TorsoDetector(*run.body, *run.filter));
        run.segmentation.reset(new BodySegmentation("unused"));
        run.fitting.reset(new TorsoFitting(*run.body));
        run.fitting->ReadParameters(m_iniPath, false);
    }
    // The user's record of this frame: the driver's statistics with the
    // calibrated body.
    UserInfo& user = *run.user;
    // Refreshes this frame's statistics into the persistent user record before any stage reads it.
    CopyLabelStatistics(p.info, user);
    const BodyParameters& body = *run.body;
    const MultiResDepthMapContainer& containers = session.Containers();
    const Resolution level = session.HandFilterLevel();
    const DepthMapContainer& container = session.Level(level);
    const DistanceFromEdges& edges = session.EdgeDistances();
    const SensorTime time = session.Time();

    // Stands in for the pipeline's pose-independent and pose-dependent
    // stages: the hand filter and the torso detector at the hand-filter
    // level, the motion model and the body segmentation (one level below,
    // brought up to it) from the true previous pose, and the head flags.
    run.filter->Run(container, user, false);
    // Runs after the filter it was built on and provides the torso centre, mask and box used
    // below.
    run.detector->Run(container, user, true);
    run.motion->PrecomputeForCurrentTime(time);
    // False on the first fitted frame, so the fitter is told no limb is known until a previous
    // pose exists.
    const bool limbs = run.havePrevious;
    if (run.havePrevious) {
        bool flags[BodySegmentation::kFlagCount];
        // Every segmentation flag is set.
        std::fill(flags, flags + BodySegmentation::kFlagCount, true);
        // Segments one level below the hand-filter level and brings the result up to it; the state
        // machine then updates its head flags from the same previous pose.
        run.segmentation->Run(containers, static_cast<Resolution>(level - 1), level, user, run.previous, flags, time,
                              0);
        run.state.UpdateStatesBeforeFrame(true, run.previous, containers, user, body, run.noHeads);
    }

    // Stands in for the best-fit torso: the head is the renderer's true head
    // centre while some of the head is in view, else none.
    TorsoFitting& fitting = *run.fitting;
    // The fitter's own sample sets: Preprocess2 makes the depth-map normals
    // over their pixels.
    Array<TorsoFitting::DepthMapSampleFP>& step1 = fitting.bendSamples;
    Array<TorsoFitting::DepthMapSampleFP>& step2 = fitting.twistSamples;
    const bool hasHead = HeadInView(session, person, level);
    // A zero vector when no head pixel is in view; only the single-fit path runs then.
    const Vector3D<float> head = hasHead ? joints.head : Vector3D<float>();
    const Vector3D<float>& centre = run.detector->torsoCenter;
    const Array2D<bool>& mask = run.detector->detectedTorsoMask;
    const Box2D<int>& box = run.detector->detectedTorsoBox;
    TorsoFitFrame f;
    f.frame = session.CameraFrame();
    f.headOutOfFrame = run.state.headOutOfFrame;
    Frame3D<float> result = run.start;
    // When preprocessing fails no fit is tried, fitted stays false and the start frame becomes the
    // result.
    if (fitting.Preprocess(containers, level, user, centre, head, run.start, edges)) {
        fitting.ResetConstraints();
        if (hasHead) {
            fitting.AddHeadConstraint(Rounded(head));
        }
        for (const Side side : {L, R}) {
            const Vector3D<float>& elbow = joints.At(kElbowRow, side);
            const float d = (elbow - joints.At(kShoulderRow, side)).Magnitude();
            const float length = body.upperArmLength;
            // Example: an upper arm of 300 and a true shoulder-elbow distance of 287.6 give the
            // range 288 to 300; min and max keep the range ordered whichever is longer.
            fitting.AddElbowConstraint(side, Rounded(elbow), static_cast<int>(std::floor(std::min(length, d) + 0.5f)),
                                       static_cast<int>(std::floor(std::max(length, d) + 0.5f)));
        }
        const TorsoFittingSettings& settings = fitting.Settings();
        if (hasHead) {
            // Any of the three head flags sends a frame with a visible head down the head-less
            // sampling, still followed by the staggered fit.
            if (run.state.headOutOfFrame || run.state.headLostOutOfFrame || run.state.headLost) {
                f.path = TorsoFitPath::kStaggeredHeadless;
                fitting.PrecomputeDepthMapSamplesWithoutHeadWithOutliers(
                    containers, user, mask, box, head, run.start, edges, settings.depthMapSampleDownscale, step2,
                    step1, *run.segmentation, run.motion->torso, run.filter->narrowLinesMap, run.state, limbs,
                    limbs, limbs, limbs, time);
            } else {
                f.path = TorsoFitPath::kStaggered;
                fitting.PrecomputeDepthMapSamplesForBendWithOutliers(
                    containers, user, mask, box, head, run.start, settings.depthMapSampleDownscale, step1,
                    *run.segmentation, run.motion->torso, limbs, limbs, limbs, limbs, time);
                // The limb flags go in as left leg, right leg, left arm,
                // right arm.
                fitting.PrecomputeDepthMapSamplesForTwistWithOutliers(
                    containers, user, mask, box, head, run.start, settings.depthMapSampleDownscale2, step2,
                    *run.segmentation, run.motion->torso, limbs, limbs, limbs, limbs, time);
            }
            // Runs only after both sample sets are filled, since it computes normals over their
            // pixels.
            fitting.Preprocess2(containers, user, edges);
            f.fitted = fitting.ComputeFitByStaggeredICP(
                containers, user, user.com, centre, run.start, step1, ICPType::FREE_BEND, step2,
                ICPType::FREE_TWIST, fitting.thirdSamples, result, run.pairs, nullptr, 1.0f, run.state, mask, box,
                session.CameraFrame(), -1);
        } else {
            f.path = TorsoFitPath::kSingle;
            fitting.PrecomputeDepthMapSamples(containers, user, mask, box, head, run.start, true, step1);
            f.fitted = fitting.ComputeFitByICP(containers, user, user.com, centre, run.start, step1,
                                               ICPType::FREE_BEND, result, run.pairs, nullptr, run.state, mask, box);
        }
    }
    if (f.fitted) {
        // Re-orthonormalises the fitted rotation before it seeds the next frame, so numerical
        // drift does not build up across frames.
        ApplyGramSchmidt(result.m_orientation);
        run.start = result;
    } else {
        result = run.start;
    }
    f.result = result;
    f.truth = joints.torso;
    f.expected = joints.torso;
    // The expected fit: the true torso frame composed with O.
    f.expected *= run.offset;
    f.expectedMm = (result.m_origin - f.expected.m_origin).Magnitude();
    f.expectedDegrees = RotationDegrees(result.m_orientation, f.expected.m_orientation);
    f.trueMm = (result.m_origin - f.truth.m_origin).Magnitude();
    f.trueDegrees = RotationDegrees(result.m_orientation, f.truth.m_orientation);
    run.frames.push_back(f);

    // Stands in for pose selection: the true pose is the frame's pose.
    run.previous = session.TruePose(person);
    run.motion->Update(run.previous, time);
    run.havePrevious = true;
    return true;
}

}  // namespace skeleton_test_kit
