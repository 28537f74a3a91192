/*
 * Runs the learned estimator over a rendered scene frame by frame and measures its joints against
 * the renderer's. EvaluateLearned opens the scene in the harness's FrameSession, creates and
 * initializes one engine on the session's hub and camera, and gives each chosen person an LBS of
 * their own. Each frame it steps the session and updates the engine once, then feeds every person
 * in view to their estimator and compares the fourteen listed joints with the true ones. Per-frame
 * lines are optional; after the last frame, one summary line per person is appended to lines.
 */
#include "Evaluate/LearnedEvaluation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "Evaluate/JsonWriter.h"
#include "LearnedData/TrainingFrames.h"
#include "LearnedSkeleton/LBS.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "SceneRenderer/Scene.h"
#include "SkeletonFrameSession.h"

namespace vela::evaluate {

namespace {

// slot is the index by which both lbs.get_joint and vela_learned::SlotPoint pick the joint; name
// is its key in the summary's joints object.
struct LearnedJoint {
    int slot;
    const char* name;
};
// The estimator's joints in the order the feature extractor reads them.
const LearnedJoint kJoints[] = {{10, "head"},          {11, "neck"},       {12, "left_shoulder"}, {13, "left_elbow"},
                                {14, "left_hand"},     {16, "right_shoulder"}, {17, "right_elbow"}, {18, "right_hand"},
                                {1, "left_hip"},       {2, "left_knee"},   {3, "left_foot"},      {5, "right_hip"},
                                {6, "right_knee"},     {7, "right_foot"}};
constexpr int kJointCount = sizeof kJoints / sizeof kJoints[0];

// A person's running totals; within and errorSum are indexed like kJoints.
struct PersonRun {
    std::unique_ptr<LBS> lbs;
    int framesInView = 0;
    int framesWithOutput = 0;
    int firstGoodForCalibration = -1;
    int within[kJointCount] = {};
    double errorSum[kJointCount] = {};
};

}  // namespace

bool EvaluateLearned(const SkeletonOptions& options, const LearnedOptions& learned, std::vector<std::string>& lines,
                     std::string& error) {
    vela::scene::Scene scene;
    // The scene is parsed here only for its camera size and frame count; the session is given the
    // text to open on its own.
    if (!vela::scene::ParseScene(options.sceneText, "", scene, error)) return false;
    std::string text = options.sceneText;
    // The seed reaches the session as one more sensor line appended to the scene text.
    if (options.hasSeed) text += "\nsensor seed=" + std::to_string(options.seed) + "\n";
    skeleton_test_kit::SessionOptions session;
    session.width = options.width > 0 ? options.width : scene.camera.nWidth;
    session.height = options.height > 0 ? options.height : scene.camera.nHeight;
    session.mode = options.live ? skeleton_test_kit::LabelMode::kLive : skeleton_test_kit::LabelMode::kTruth;
    // The estimator reads the user labels of its own level.
    session.labelLevel = std::max(session.labelLevel, learned.resolution);
    skeleton_test_kit::FrameSession frames;
    if (!frames.Open(text, session)) {
        error = frames.Error();
        return false;
    }
    std::unique_ptr<LBSEngine> engine = LBSEngine::Create(&frames.Hub(), learned.resolution);
    const std::string base = learned.dataDir + "/LBSParams";
    const std::string database = learned.dataDir + "/LBSDatabase.lbd";
    // Both the data files and the camera node must be accepted; if either is not, the run ends
    // with the engine's last error.
    if (!engine->Initialize(base.c_str(), database.c_str(), true) || !engine->use_oni_file(frames.Camera().Node(), 0)) {
        error = "learned estimator: " + engine->LastError();
        return false;
    }
    std::vector<int> people = options.people;
    if (people.empty())
        for (int i = 0; i < frames.PersonCount(); ++i) people.push_back(i);
    std::map<int, PersonRun> runs;
    for (int person : people) {
        // A person index out of range fails the whole run before any frame is read.
        if (person < 0 || person >= frames.PersonCount()) {
            error = "the scene has no person " + std::to_string(person);
            return false;
        }
        PersonRun& run = runs[person];
        run.lbs.reset(new LBS(engine.get()));
        run.lbs->Initialize(learned.samples, learned.checks);
        run.lbs->stabilising_on = true;
        run.lbs->smoothing_on = true;
    }
    xn::SceneMetaData planes;
    planes.AllocateData(g_nXRes[QQVGA], g_nYRes[QQVGA]);
    // count is the last frame index rather than a number of frames: without options.frames, the
    // loop runs scene.nFrames times. It stops early when the session has no next frame.
    const int count = options.frames > 0 ? options.frames : scene.nFrames - 1;
    for (int frame = 0; frame <= count; ++frame) {
        if (!frames.Next()) break;
        // The engine's frame numbers start at 1.
        engine->Update(frame + 1);
        for (int person : people) {
            PersonRun& run = runs[person];
            const skeleton_test_kit::PersonFrame& p = frames.Person(person);
            const auto& users = frames.Truth().users;
            // A person is in view only with both a label in the session's frame and visible pixels
            // in the renderer's truth.
            const bool inView = p.label > 0 && static_cast<size_t>(person) < users.size() &&
                                users[static_cast<size_t>(person)].nVisiblePixels > 0;
            if (!inView) continue;
            ++run.framesInView;
            LBS& lbs = *run.lbs;
            vela_learned::UpdateEstimator(lbs, frames, person, planes);
            JsonWriter line;
            line.BeginObject().Key("scene").String(options.name).Key("frame").Integer(frames.SceneFrame());
            line.Key("person").Integer(person).Key("output").Bool(lbs.output_valid);
            if (lbs.output_valid) {
                ++run.framesWithOutput;
                lbs.calculate_body_sizes();
                const bool good = lbs.is_good_frame_for_calibarion();
                // Records the scene frame, not the loop index, of the first frame the estimator
                // calls good.
                if (good && run.firstGoodForCalibration < 0) run.firstGoodForCalibration = frames.SceneFrame();
                double joints[3 * 15];
                vela_learned::TrueJoints(users[static_cast<size_t>(person)], joints);
                line.Key("good_for_calibration").Bool(good).Key("errors_mm").BeginArray();
                for (int k = 0; k < kJointCount; ++k) {
                    double want[3];
                    vela_learned::SlotPoint(joints, kJoints[k].slot, want);
                    float xyz[3];
                    float confidence = 0.0f;
                    lbs.get_joint(kJoints[k].slot, xyz, confidence);
                    // This is the straight-line distance between the reported and the true point;
                    // the 100 it is tested against is read as millimetres, as the JSON keys name
                    // it.
                    const double e = std::sqrt(std::pow(xyz[0] - want[0], 2) + std::pow(xyz[1] - want[1], 2) +
                                               std::pow(xyz[2] - want[2], 2));
                    run.errorSum[k] += e;
                    run.within[k] += e <= 100.0 ? 1 : 0;
                    line.Number(std::round(e));
                }
                line.EndArray();
            }
            line.EndObject();
            // The per-frame line is always built, but it is kept only with perFrame.
            if (options.perFrame) lines.push_back(line.Text());
        }
    }
    for (int person : people) {
        const PersonRun& run = runs[person];
        JsonWriter line;
        line.BeginObject().Key("scene").String(options.name).Key("mode").String("learned");
        line.Key("person").Integer(person).Key("frames_in_view").Integer(run.framesInView);
        line.Key("frames_with_output").Integer(run.framesWithOutput);
        line.Key("first_good_calibration_frame");
        if (run.firstGoodForCalibration >= 0) line.Integer(run.firstGoodForCalibration);
        else line.Null();
        line.Key("joints").BeginObject();
        for (int k = 0; k < kJointCount; ++k) {
            line.Key(kJoints[k].name).BeginObject();
            // The share divides by frames in view, so frames without output count as misses, while
            // mean_mm divides by frames with output. For example, 40 frames in view, 30 with
            // output and 24 within give 0.6, and the mean is taken over 30.
            line.Key("within_100mm").Number(run.framesInView > 0 ? static_cast<double>(run.within[k]) / run.framesInView : 0.0);
            line.Key("mean_mm");
            // With no output frame there is no mean, and null is written.
            if (run.framesWithOutput > 0) line.Number(run.errorSum[k] / run.framesWithOutput);
            else line.Null();
            line.EndObject();
        }
        line.EndObject().EndObject();
        lines.push_back(line.Text());
    }
    return true;
}

}  // namespace vela::evaluate
