// The limb trackers' per-frame work on captured inputs (SkeletonInputs.h)
// of one standing person at 320x240, from the person's true pose: the head
// tracker's update as the feature extractor drives it, with the renderer's
// body parts as the segmentation, and each leg detector once per partial
// pose (the true torso and hips).

#include <benchmark/benchmark.h>

#ifdef VELA_SKELETON_INPUTS

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/HeadTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegDetector2.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegDetector3.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/CandidateSource.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "NACommon/Edges/EdgesOld.h"
#include "../SkeletonInputs.h"
#include "../../../../tests/FullBodySkeleton/FeatureExtractor/LimbTrackers/TrueSegmentation.h"
#include "TruePose.h"

namespace {

const std::string kSettings = std::string(VELA_DATA_DIR) + "/FeatureExtraction.ini";
constexpr int64_t kFrameMicroseconds = 33333;

// The first person of the inputs: body, true pose, the driver's label
// statistics of the frame.
struct Person {
    explicit Person(vela_bench::SkeletonInputs& inputs)
        : body(skeleton_test_kit::TrueBodyParameters(inputs.PersonDimensions(0), kSettings)), info(body, motion, 1) {
        pose = skeleton_test_kit::TruePose(inputs.FirstTruth().users.at(0));
    }
    void Refresh(vela_bench::SkeletonInputs& inputs) {
        inputs.CopyUserStatistics(1, info);
    }
    BodyParameters body;
    MotionModel motion;
    UserInfo info;
    Pose pose;
};

// The inputs of every benchmark here; false, the benchmark skipped, when
// they cannot be made.
bool Ready(benchmark::State& state, const vela_bench::SkeletonInputs& inputs) {
    if (!inputs.Ready()) {
        state.SkipWithError(inputs.Error().c_str());
    }
    return inputs.Ready();
}

// The next frame, outside the timing.
void NextFrame(benchmark::State& state, vela_bench::SkeletonInputs& inputs, Person& person) {
    state.PauseTiming();
    inputs.Next();
    person.Refresh(inputs);
}

// Counts one run's candidates, both sides.
struct CandidateCount {
    long candidates = 0;
    long runs = 0;
    void Add(const Array<LegCandidateInfo>* legs) {
        candidates += legs[L].Size() + legs[R].Size();
        ++runs;
    }
    double PerRun() const { return runs > 0 ? static_cast<double>(candidates) / runs : 0.0; }
};

// The head tracker driven as the feature extractor drives it, every
// "drive:" line outside the timing: the previous pose is the renderer's
// joints, which feed the motion model and the state machine; the seed is
// the previous frame's tracked head (the true head surface point in the
// first frame and after a failure) moved by the motion model's predicted
// displacement; a detected head at the true head surface point follows the
// frame, so that a lost head can return.
void BM_HeadTrackerUpdate(benchmark::State& state) {
    vela_bench::SkeletonInputs inputs(320, 240, 1, QVGA);
    if (!Ready(state, inputs)) {
        return;
    }
    Person person(inputs);
    person.motion.ReadParameters(kSettings, false);
    HeadTracker tracker(&inputs.Hub());
    tracker.ReadParameters(kSettings, false);
    StateMachine machine;
    const Array<HeadCandidate> noCandidates;
    const Vector3D<float> trueHead = StateMachine::ExpectedHeadSurfacePoint(person.pose, person.body);
    HeadCandidate previousHead;
    bool previousTracked = false;
    long tracked = 0;
    long updates = 0;
    for (auto _ : state) {
        NextFrame(state, inputs, person);
        const MultiResDepthMapContainer& levels = inputs.Driver().GetContainers();
        const SensorTime time(static_cast<int64_t>(updates) * kFrameMicroseconds);
        // drive: the head's predicted displacement for this frame (zero without history).
        person.motion.PrecomputeForCurrentTime(time);
        const Segment3DAccel<float>& predicted = person.motion.head.motionSegment;
        const Vector3D<float> motion = predicted.GetEnd() - predicted.GetStart();
        // drive: the state machine before the frame, from the true previous pose.
        machine.UpdateStatesBeforeFrame(true, person.pose, levels, person.info, person.body, noCandidates);
        // drive: the seed.
        if (!previousTracked) {
            previousHead = HeadCandidate();
            previousHead.position = trueHead;
            const float k = levels[QVGA].converter->m_fPixelSizeFactor;
            previousHead.radius =
                0.5f * (person.body.minHeadRadius + person.body.maxHeadRadius) / (k * trueHead.z);
        }
        // drive: the body parts from the renderer's labels (test-only facility).
        const skeleton_test::TrueSegmentation parts(inputs.Parts(), QVGA);
        state.ResumeTiming();
        tracker.SetHeadCandidate(levels, previousHead, motion);
        const bool ok = tracker.Update(levels, person.info, true, true, parts, machine);
        state.PauseTiming();
        // drive: after the frame, the tracked head kept, a detected head at the true head
        // surface point, the motion model fed with the true pose.
        previousTracked = ok && tracker.GetHeadCandidate(levels, previousHead);
        HeadCandidate detected;
        detected.source = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
        detected.score = 1.0f;
        detected.position = trueHead;
        machine.UpdateHeadAfterFrame(person.pose, detected, person.body);
        person.motion.Update(person.pose, time);
        tracked += ok ? 1 : 0;
        ++updates;
        state.ResumeTiming();
    }
    state.counters["tracked_share"] = updates > 0 ? static_cast<double>(tracked) / updates : 0.0;
}
BENCHMARK(BM_HeadTrackerUpdate)->Unit(benchmark::kMicrosecond);

void BM_LegDetector2Run(benchmark::State& state) {
    vela_bench::SkeletonInputs inputs(320, 240, 1, QVGA);
    if (!Ready(state, inputs)) {
        return;
    }
    Person person(inputs);
    LegDetector2 detector;
    detector.ReadParameters(kSettings, false);
    EdgesOld unread(QQVGA);
    CandidateCount count;
    for (auto _ : state) {
        NextFrame(state, inputs, person);
        Array<LegCandidateInfo> legs[2];
        state.ResumeTiming();
        detector.Run(inputs.Driver().GetContainers(), unread, person.info, person.pose, legs, nullptr, nullptr);
        count.Add(legs);
    }
    state.counters["candidates_per_run"] = count.PerRun();
}
BENCHMARK(BM_LegDetector2Run)->Unit(benchmark::kMicrosecond);

void BM_LegDetector3Run(benchmark::State& state) {
    vela_bench::SkeletonInputs inputs(320, 240, 1, QVGA);
    if (!Ready(state, inputs)) {
        return;
    }
    Person person(inputs);
    EdgesOld edges(QQVGA);
    if (!edges.Initialize(&inputs.Hub())) {
        state.SkipWithError("the edge detector does not initialise");
        return;
    }
    JointLimits<float> hipLimits;
    hipLimits.m_dataFile = std::string(VELA_DATA_DIR) + "/h.dat";
    if (!hipLimits.ReadJointLimitsData()) {
        state.SkipWithError("no hip limits");
        return;
    }
    // The detector holds the calibration component and never reads it.
    Calibration unread(QQVGA);
    LegDetector3 detector(unread, edges, hipLimits);
    detector.ReadParameters(kSettings, false);
    detector.resolution = QQVGA;
    CandidateCount count;
    for (auto _ : state) {
        NextFrame(state, inputs, person);
        const MultiResDepthMapContainer& levels = inputs.Driver().GetContainers();
        const UserLabelInfo& label = inputs.Driver().GetUserLabelInfo(1);
        edges.Update(label.boundsPix[QQVGA], *levels[QQVGA].labelMap, 1, static_cast<int>(label.com.z));
        Array<LegCandidateInfo> legs[2];
        state.ResumeTiming();
        detector.RunLegGrowing(levels, person.info, person.pose);
        detector.AddLegCandidates(person.info, person.pose, legs, nullptr);
        count.Add(legs);
    }
    state.counters["candidates_per_run"] = count.PerRun();
}
BENCHMARK(BM_LegDetector3Run)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
