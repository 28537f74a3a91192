#pragma once

// The skeleton's per-frame inputs on a rendered scene, made by the user
// tracker's own code: the synthetic camera through OpenNI2 and the depth
// hub (hand_test_kit::CameraSession), the scene analyzer in live mode, and
// the multi-user skeleton driver's Update (hub, masks, containers, dilated
// depth map, label statistics into each user's UserInfo, exterior-distance
// map, floor), followed by the distance-from-edges maps at the hand-filter
// level. Each frame comes with the renderer's truth of the same frame.
//
// Two modes tell a component's faults from segmentation faults:
// - live: the labels are the scene analyzer's. A person in view from the
//   first frame is learnt as background: live scenes let people walk in
//   after some empty frames. As in the user tracker, a user's feature
//   extractor is created after the frame that found it and runs from the
//   next one; a lost user's is deleted.
// - truth: the labels are the renderer's users, sampled at the label level
//   (every factor-th pixel, as the hub samples depth), and the hook may
//   label more pixels; the coarser levels come from the containers' own
//   downscaling. Every person has a feature extractor from the start.
// Every extractor is set tracking, so that every user's label is active
// (a stopped one would leave its user's masks empty).
//
// One session at a time (it initialises OpenNI2), none beside a hand
// session or fixture frame.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingSettings.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "HandCameraSession.h"
#include "SkeletonTruth.h"
#include "TruePose.h"
#include "TrueTorsoModel.h"

class SceneAnalyzer;

namespace vela_test {
class TempDir;
}

namespace skeleton_test_kit {

enum class LabelMode { kLive, kTruth };

struct SessionOptions {
    // The camera's stream: 320x240 or 640x480.
    int width = 320;
    int height = 240;
    // The skeleton resolution (the label level).
    Resolution labelLevel = QQVGA;
    // Where the distance-from-edges maps are made; a level finer than the
    // label level is taken as the label level.
    Resolution handFilterLevel = QQVGA;
    LabelMode mode = LabelMode::kTruth;
    // The FeatureExtraction.ini text the driver, the edge distances and the
    // body parameters read; empty: the compiled defaults.
    std::string iniText;
};

// One person of the scene in the current frame. It stays at one address
// for the session's life.
struct PersonFrame {
    PersonFrame() = default;
    PersonFrame(const PersonFrame&) = delete;
    PersonFrame& operator=(const PersonFrame&) = delete;

    // Scene order from 0; the renderer labels the person index + 1.
    int index = 0;
    // The person's label in the containers: index + 1 in truth mode; in
    // live mode the user that holds most of their pixels at the label level
    // (0: none).
    int label = 0;
    // From the person's bone lengths; MakeTrueTorsoModel fills its torso
    // model.
    BodyParameters body;
    // The person's motion model, its limits read with the session's
    // settings; the harness leaves its history to the test.
    MotionModel motion;
    // The person's frame context: what the driver's label statistics put
    // into their label's UserInfo this frame (id, centre, boxes, depth
    // range), referring to `body` and `motion`.
    UserInfo info{body, motion, 0};
    // &info while the label has a feature extractor (the driver filled its
    // statistics this frame), else null.
    const UserInfo* user = nullptr;
};

class FrameSession {
public:
    // Called in truth mode with each frame's truth and the label-level map
    // just sampled from it, before the driver reads the map.
    using LabelHook = std::function<void(const vela::scene::RenderedFrame& frame, xn::SceneMetaData& labels)>;

    FrameSession();
    ~FrameSession();
    FrameSession(const FrameSession&) = delete;
    FrameSession& operator=(const FrameSession&) = delete;

    // The scene (scene-file text) on the synthetic camera; false, with the
    // reason in Error(), when it does not open or the driver refuses it.
    bool Open(const std::string& sceneText, const SessionOptions& options);
    void SetLabelHook(LabelHook hook) { m_hook = std::move(hook); }

    // The next frame through the whole preparation; false when none comes.
    bool Next();
    // n frames; false when one does not come.
    bool Skip(int n);

    const std::string& Error() const { return m_error; }
    const SessionOptions& Options() const { return m_options; }
    // The frame index of the camera (from 1) and of the scene (from 0).
    int CameraFrame() const { return static_cast<int>(m_camera.FrameId()); }
    int SceneFrame() const { return CameraFrame() - 1; }
    SensorTime Time() const { return m_camera.Time(); }

    hand_test_kit::CameraSession& Camera() { return m_camera; }
    NACommonData& Hub() { return m_camera.Hub(); }
    MultiUserFeatureExtractor& Driver() { return *m_driver; }
    const MultiResDepthMapContainer& Containers() const { return m_driver->GetContainers(); }
    const DepthMapContainer& Level(Resolution level) const { return Containers()[level]; }
    Resolution HandFilterLevel() const { return m_handFilterLevel; }
    // The distance-from-edges maps of the frame, at HandFilterLevel().
    const DistanceFromEdges& EdgeDistances() const { return m_edges; }
    const Array2D<int>& ExteriorDistance() const { return m_driver->GetExteriorDistanceMap(); }
    // Null in truth mode.
    const SceneAnalyzer* Analyzer() const { return m_analyzer.get(); }
    const std::string& IniPath() const { return m_iniPath; }
    // The session's data directory: the ini and the shipped joint-limit
    // files the driver loaded.
    std::string DataDir() const;

    // The renderer's frame and truth.
    const vela::scene::RenderedFrame& Rendered() const { return m_camera.Rendered(); }
    const vela::scene::FrameTruth& Truth() const { return m_camera.Truth(); }
    const vela::scene::SceneRenderer& Renderer() const { return m_camera.Renderer(); }
    // The renderer's user labels and BodyPart labels (Invalid off every
    // person) at a level from the label level down: sampled at the label
    // level (before the hook), downscaled below it as the containers
    // downscale their labels.
    const xn::SceneMetaData& TrueLabels(Resolution level) const { return m_trueLabels[level]; }
    const xn::SceneMetaData& TrueParts(Resolution level) const { return m_trueParts[level]; }

    int PersonCount() const { return static_cast<int>(m_people.size()); }
    PersonFrame& Person(int index) { return *m_people.at(static_cast<size_t>(index)); }
    const PersonFrame& Person(int index) const { return *m_people.at(static_cast<size_t>(index)); }
    // The person's true joints in the pose record's rows, and their true
    // pose.
    PoseJoints TrueJoints(int index) const;
    Pose TruePose(int index) const;
    // The person's torso model from the renderer's solids of this frame in
    // the true torso frame (PoseJoints::torso), kept in the person's body
    // parameters; made once per frame on request. False when the person has
    // no torso solids. The slices start at the solids' lowest point, or with
    // kHips at the true hips' height, where the calibration starts them.
    using TorsoBottom = skeleton_test_kit::TorsoBottom;
    bool MakeTrueTorsoModel(int index, TorsoBottom bottom = TorsoBottom::kSolids);
    const TorsoFittingSettings& Fitting() const { return m_fitting; }

private:
    bool Fail(const std::string& error);
    void PrepareTruth();
    void UpdateLiveUsers();
    void AssignLabels();

    // Declared first: the driver and analyzer that use the camera's hub go
    // before it.
    hand_test_kit::CameraSession m_camera;
    std::unique_ptr<vela_test::TempDir> m_dir;
    std::string m_iniPath;
    SessionOptions m_options;
    Resolution m_handFilterLevel;
    std::unique_ptr<SceneAnalyzer> m_analyzer;
    std::unique_ptr<MultiUserFeatureExtractor> m_driver;
    DistanceFromEdges m_edges;
    TorsoFittingSettings m_fitting;
    xn::SceneMetaData m_labels;
    xn::SceneMetaData m_trueLabels[MultiResDepthMapContainer::kLevels];
    xn::SceneMetaData m_trueParts[MultiResDepthMapContainer::kLevels];
    std::vector<std::unique_ptr<PersonFrame>> m_people;
    std::vector<int> m_torsoModelFrame;
    std::vector<TorsoBottom> m_torsoModelBottom;
    LabelHook m_hook;
    std::string m_error;
};

// A shipped scene file with its sensor seed replaced (the files use seed
// 1), opened at 640x480 with live labels; frames gets the scene's frame
// count (0 when it names none). False when the file is missing or empty,
// or (with the reason in the session's Error()) when it does not open.
bool OpenSceneFile(FrameSession& session, const std::string& path, int seed, int& frames);

}  // namespace skeleton_test_kit
