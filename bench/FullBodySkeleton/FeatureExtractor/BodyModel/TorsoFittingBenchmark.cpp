// The torso fit per frame at 160x120 on captured inputs of one standing
// person (SkeletonInputs.h, labels at 160x120): the single fit (FREE_BEND)
// and the staggered fit (FREE_BEND, then FREE_TWIST), from the true torso
// frame, with the true torso model from the hips up, a head constraint at
// the true head and the person's true torso pixels as samples (taken with
// timing paused). Inside samples pair with the closest model point.
// BM_TorsoFitStaggeredWithSampling measures what the skeleton does per
// frame for a person with a head: Preprocess, the constraints, the staged
// bend and twist samples from the torso detector's mask, the depth-map
// normals and the staggered fit (the hand filter and the torso detector run
// with timing paused).

#include <benchmark/benchmark.h>

#ifdef VELA_SKELETON_INPUTS

#include <algorithm>
#include <memory>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoDetector.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/FrameMotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "../SkeletonInputs.h"
#include "SkeletonTruth.h"
#include "TrueTorsoModel.h"

namespace {

// Everything one torso fit takes, built on the captured inputs: the person's true body parameters,
// the fitter, and for each frame the torso samples and their mask. Start calls Prepare once, and
// the benchmarks then call Sample for each frame before fitting.
struct FitInputs {
    // Members are built in declaration order, so body and motion exist before info and fitting are
    // built from them; reordering the declarations would hand those constructors unbuilt objects.
    explicit FitInputs(vela_bench::SkeletonInputs& in)
        : inputs(in),
          body(skeleton_test_kit::TrueBodyParameters(in.PersonDimensions(0),
                                                     std::string(VELA_DATA_DIR) + "/FeatureExtraction.ini")),
          info(body, motion, 1),
          fitting(body) {}

    // Puts the true torso model, from the hips up, into body.torsoModel from the first user of the
    // first truth. It then reads the fitter's settings and sets the start frame and the head
    // constraint from that user's true joints. It returns false, with the reason in error, when
    // the model cannot be made.
    bool Prepare(std::string& error) {
        // at(0) throws std::out_of_range when the first truth holds no user.
        const vela::scene::UserTruth& truth = inputs.FirstTruth().users.at(0);
        if (!skeleton_test_kit::MakeTrueTorsoModel(inputs.PersonShapes(0), truth,
                                                   skeleton_test_kit::TorsoBottom::kHips, TorsoFittingSettings(),
                                                   body.torsoModel)) {
            error = "no torso model";
            return false;
        }
        fitting.ReadParameters(std::string(VELA_DATA_DIR) + "/FeatureExtraction.ini", false);
        // Off here, so that the plain fits pair inside samples with the closest model point;
        // BM_TorsoFitStaggeredWithSampling turns it back on.
        fitting.settings.useDepthMapNormalsForPointsInside = false;
        // Matches the level that Sample reads its samples and mask from.
        fitting.workingResolution = QQVGA;
        const skeleton_test_kit::PoseJoints joints = skeleton_test_kit::TrueJoints(truth);
        start = joints.torso;
        fitting.headPosition = joints.head;
        // The head constraint takes integer coordinates, and each coordinate is truncated toward
        // zero, so a head at x = -12.7 gives -12 and one at 12.7 gives 12.
        const Vector3D<int> head(static_cast<int>(joints.head.x), static_cast<int>(joints.head.y),
                                 static_cast<int>(joints.head.z));
        fitting.ResetConstraints();
        fitting.AddHeadConstraint(head);
        return true;
    }

    // The frame's torso pixels as samples, and their mask.
    void Sample() {
        // A pixel becomes a sample only when its part label is Torso and its depth is positive, so
        // a torso pixel with no depth reading is left out. Each sample keeps its column, its row
        // and its world point in fixed point.
        const DepthMapContainer& level = inputs.Driver().GetContainers()[QQVGA];
        const xn::SceneMetaData& parts = inputs.Parts();
        // The part labels are indexed with the depth map's row width, so they must have the
        // level's size; at 160x120, pixel (x, y) is entry y*160 + x in both.
        const int width = static_cast<int>(level.depthMap->XRes());
        const int height = static_cast<int>(level.depthMap->YRes());
        // The mask has height rows and width columns and is addressed as mask(row, column).
        mask.SetSize(height, width, false);
        // The corners are inclusive, so at 160x120 the box spans columns 0 to 159 and rows 0 to
        // 119.
        maskBox = Box2D<int>(0, 0, width - 1, height - 1);
        // Cleared each frame, so that the samples of earlier frames do not pile up.
        samples.Clear();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int depth = level.depthMap->Data()[y * width + x];
                const bool torso = parts.Data()[y * width + x] == Torso && depth > 0;
                mask(y, x) = torso;
                if (torso) {
                    TorsoFitting::DepthMapSampleFP s;
                    s.column = x;
                    s.row = y;
                    s.point = level.converter->WorldPtIntFP(x, y, depth);
                    samples.Push(s);
                }
            }
        }
        // The fit's centre of mass is taken each frame from feature extractor 1 of the driver.
        const UserInfo& from = inputs.Driver().GetFeatureExtractor(1)->GetUserInfo();
        info.com = from.com;
    }

    // This is a reference, so the SkeletonInputs must outlive this object; both benchmarks declare
    // it before the unique_ptr, so it is destroyed after it.
    vela_bench::SkeletonInputs& inputs;
    BodyParameters body;
    MotionModel motion;
    UserInfo info;
    TorsoFitting fitting;
    StateMachine state;
    // The true torso frame, set by Prepare, that every fit call starts from.
    Frame3D<float> start;
    Array<TorsoFitting::DepthMapSampleFP> samples;
    // The fit's point pairs; their count after the last iteration is reported.
    Array<TorsoFitting::PointCorrespondenceFP> pairs;
    Array2D<bool> mask;
    Box2D<int> maskBox;
};

// The fit's inputs on the captured frames; false, the benchmark skipped
// with the reason, when they cannot be made.
bool Start(benchmark::State& state, vela_bench::SkeletonInputs& inputs, std::unique_ptr<FitInputs>& fit) {
    if (!inputs.Ready()) {
        state.SkipWithError(inputs.Error().c_str());
        return false;
    }
    // This is made only after the inputs report ready, because its constructor reads the person's
    // dimensions from them.
    fit.reset(new FitInputs(inputs));
    std::string error;
    if (!fit->Prepare(error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    return true;
}

// Argument: 0 the single fit, 1 the staggered fit.
void BM_TorsoFit(benchmark::State& state) {
    vela_bench::SkeletonInputs inputs(320, 240, 1, QQVGA);
    std::unique_ptr<FitInputs> made;
    if (!Start(state, inputs, made)) {
        return;
    }
    FitInputs& fit = *made;
    // Any argument other than 1 runs the single fit.
    const bool staggered = state.range(0) == 1;
    Frame3D<float> result;
    for (auto _ : state) {
        // Advancing to the next frame and sampling its torso pixels are left out of the timing;
        // only the fit itself is measured.
        state.PauseTiming();
        inputs.Next();
        fit.Sample();
        state.ResumeTiming();
        const MultiResDepthMapContainer& levels = inputs.Driver().GetContainers();
        // Both stages of the staggered fit and its third set use the same torso samples. Each call
        // starts from fit.start, and the result is never fed back into it.
        const bool ok =
            staggered ? fit.fitting.ComputeFitByStaggeredICP(levels, fit.info, Vector3D<float>(), fit.info.com,
                                                             fit.start, fit.samples, ICPType::FREE_BEND, fit.samples,
                                                             ICPType::FREE_TWIST, fit.samples, result, fit.pairs,
                                                             nullptr, 1.0f, fit.state, fit.mask, fit.maskBox, 0, -1)
                      : fit.fitting.ComputeFitByICP(levels, fit.info, Vector3D<float>(), fit.info.com, fit.start,
                                                    fit.samples, ICPType::FREE_BEND, result, fit.pairs, nullptr,
                                                    fit.state, fit.mask, fit.maskBox);
        // Keeping the status and one coordinate of the result live stops the compiler from
        // dropping the fit call.
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(result.m_origin.x);
    }
    // These counters hold the sizes left by the last iteration.
    state.counters["samples"] = fit.samples.Size();
    state.counters["pairs"] = fit.pairs.Size();
}
BENCHMARK(BM_TorsoFit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TorsoFitStaggeredWithSampling(benchmark::State& state) {
    vela_bench::SkeletonInputs inputs(320, 240, 1, QQVGA);
    std::unique_ptr<FitInputs> made;
    if (!Start(state, inputs, made)) {
        return;
    }
    FitInputs& fit = *made;
    // Inside samples use the depth-map normals made by Preprocess2 in this benchmark.
    fit.fitting.settings.useDepthMapNormalsForPointsInside = true;
    // The hand filter, the torso detector and Preprocess all work on this one level.
    const Resolution level = inputs.HandFilterLevel();
    HandFilter filter(inputs.Edges());
    TorsoDetector detector(fit.body, filter);
    BodySegmentation segmentation("unused");
    FrameMotionModel motion;
    SensorTime time;
    // The fitter's own sample sets, over whose pixels Preprocess2 makes the
    // depth-map normals.
    Array<TorsoFitting::DepthMapSampleFP>& bend = fit.fitting.bendSamples;
    Array<TorsoFitting::DepthMapSampleFP>& twist = fit.fitting.twistSamples;
    const Array<TorsoFitting::DepthMapSampleFP>& third = fit.fitting.thirdSamples;
    // Prepare's true head, read once and truncated to integers for the constraint that is added
    // each frame.
    const Vector3D<float> head = fit.fitting.headPosition;
    const Vector3D<int> headFP(static_cast<int>(head.x), static_cast<int>(head.y), static_cast<int>(head.z));
    const TorsoFittingSettings& settings = fit.fitting.Settings();
    Frame3D<float> result;
    for (auto _ : state) {
        state.PauseTiming();
        inputs.Next();
        fit.Sample();
        const MultiResDepthMapContainer& levels = inputs.Driver().GetContainers();
        const DepthMapContainer& container = levels[level];
        // Copies the seven boundsPix entries from feature extractor 1, so that the filter and the
        // detector see this frame's user bounds.
        std::copy(inputs.Driver().GetFeatureExtractor(1)->GetUserInfo().boundsPix,
                  inputs.Driver().GetFeatureExtractor(1)->GetUserInfo().boundsPix + 7, fit.info.boundsPix);
        // The detector was built on this filter, so the filter runs on the frame first.
        filter.Run(container, fit.info, false);
        detector.Run(container, fit.info, true);
        state.ResumeTiming();
        // The timed work starts here, from the detector's torso centre and the true start frame.
        fit.fitting.Preprocess(levels, level, fit.info, detector.torsoCenter, head, fit.start, inputs.Edges());
        fit.fitting.ResetConstraints();
        fit.fitting.AddHeadConstraint(headFP);
        // The bend and twist sets come from the detector's mask and box, with their own
        // downscales, and go into the fitter's own arrays.
        fit.fitting.PrecomputeDepthMapSamplesForBendWithOutliers(
            levels, fit.info, detector.detectedTorsoMask, detector.detectedTorsoBox, head, fit.start,
            settings.depthMapSampleDownscale, bend, segmentation, motion, true, true, true, true, time);
        fit.fitting.PrecomputeDepthMapSamplesForTwistWithOutliers(
            levels, fit.info, detector.detectedTorsoMask, detector.detectedTorsoBox, head, fit.start,
            settings.depthMapSampleDownscale2, twist, segmentation, motion, true, true, true, true, time);
        fit.fitting.Preprocess2(levels, fit.info, inputs.Edges());
        // The third set is the fitter's own thirdSamples, which this loop only reads.
        const bool ok = fit.fitting.ComputeFitByStaggeredICP(
            levels, fit.info, fit.info.com, detector.torsoCenter, fit.start, bend, ICPType::FREE_BEND, twist,
            ICPType::FREE_TWIST, third, result, fit.pairs, nullptr, 1.0f, fit.state, detector.detectedTorsoMask,
            detector.detectedTorsoBox, 0, -1);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(result.m_origin.x);
    }
    // These counters hold the sample and pair counts of the last iteration.
    state.counters["bend_samples"] = bend.Size();
    state.counters["twist_samples"] = twist.Size();
    state.counters["pairs"] = fit.pairs.Size();
}
BENCHMARK(BM_TorsoFitStaggeredWithSampling)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif
