/*
 * Lets a test run the user tracker on canned answers: the test fills a Script, and
 * ScriptedUserAlgorithms hands the tracker a ScriptedScene and a ScriptedSkeletonDriver that read
 * their replies from it and write back counters and the arguments they were given. The driver
 * keeps one ScriptedSkeletonUser per id, and each user answers skeleton queries from three
 * ScriptedSkeleton tables unless the test points it at real skeletons. Events reach listeners only
 * when the test's onUpdate hook calls Raise during the driver's Update. Every scripted object
 * holds a reference to the Script, so the Script must outlive the tracker and all of them.
 */
#pragma once

// Scripted stand-ins for the user tracker's algorithms, handed to the
// tracker through UserTrackerAlgorithms: a scene whose users, label maps and
// floor the test sets, and a skeleton driver whose per-user pipelines and
// events the test sets. Everything they are asked is recorded in the Script
// the test owns.

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "UserTracker/UserTrackerAlgorithms.h"
#include "XnAdapter/XnSceneMetaData.h"

namespace vela_test {

// A skeleton whose every query answers from the tables below.
class ScriptedSkeleton : public SkeletonInterface {
public:
    // PARTS is not a part but the count of those before it, so it sizes the first dimension of
    // every table.
    enum Part { HEAD, NECK, TORSO, SHOULDER, ELBOW, HAND, HIP, KNEE, FOOT, PARTS };

    // By part and side (single parts use side L).
    Vector3D<float> position[PARTS][2];
    // Confidences start at zero, so a part the test never writes reports zero confidence.
    float positionConfidence[PARTS][2] = {};
    Matrix3X3<float> orientation[PARTS][2];
    float orientationConfidence[PARTS][2] = {};

    ScriptedSkeleton() {
        for (auto& sides : orientation) {
            for (Matrix3X3<float>& m : sides) {
                // Every orientation starts as the identity matrix, so an unscripted part reports
                // no rotation.
                m = Matrix3X3<float>(1, 0, 0, 0, 1, 0, 0, 0, 1);
            }
        }
    }

    Vector3D<float> GetHeadPosition(float& c) const override { return Position(HEAD, L, c); }
    Vector3D<float> GetNeckPosition(float& c) const override { return Position(NECK, L, c); }
    Vector3D<float> GetTorsoCenter(float& c) const override { return Position(TORSO, L, c); }
    Vector3D<float> GetShoulderPosition(Side s, float& c) const override { return Position(SHOULDER, s, c); }
    Vector3D<float> GetElbowPosition(Side s, float& c) const override { return Position(ELBOW, s, c); }
    Vector3D<float> GetHandPosition(Side s, float& c) const override { return Position(HAND, s, c); }
    Vector3D<float> GetHipPosition(Side s, float& c) const override { return Position(HIP, s, c); }
    Vector3D<float> GetKneePosition(Side s, float& c) const override { return Position(KNEE, s, c); }
    Vector3D<float> GetFootPosition(Side s, float& c) const override { return Position(FOOT, s, c); }
    Matrix3X3<float> GetHeadOrientation(float& c) const override { return Orientation(HEAD, L, c); }
    Matrix3X3<float> GetNeckOrientation(float& c) const override { return Orientation(NECK, L, c); }
    Matrix3X3<float> GetTorsoOrientation(float& c) const override { return Orientation(TORSO, L, c); }
    // Segment orientations are stored under the joint that starts them: upper arm under SHOULDER,
    // lower arm under ELBOW, upper leg under HIP and lower leg under KNEE.
    Matrix3X3<float> GetUpperArmOrientation(Side s, float& c) const override { return Orientation(SHOULDER, s, c); }
    Matrix3X3<float> GetLowerArmOrientation(Side s, float& c) const override { return Orientation(ELBOW, s, c); }
    Matrix3X3<float> GetUpperLegOrientation(Side s, float& c) const override { return Orientation(HIP, s, c); }
    Matrix3X3<float> GetLowerLegOrientation(Side s, float& c) const override { return Orientation(KNEE, s, c); }

private:
    // Value and confidence share one index, e.g. GetHandPosition(R, c) sets c to
    // positionConfidence[HAND][R] and returns position[HAND][R].
    Vector3D<float> Position(Part part, Side side, float& c) const {
        c = positionConfidence[part][side];
        return position[part][side];
    }
    Matrix3X3<float> Orientation(Part part, Side side, float& c) const {
        c = orientationConfidence[part][side];
        return orientation[part][side];
    }
};

// One user's pipeline: its state is whatever the test writes here.
class ScriptedSkeletonUser : public SkeletonUser {
public:
    // body and motion are declared before info, so they are already constructed when info receives
    // them; keep that member order.
    explicit ScriptedSkeletonUser(int id) : info(body, motion, id) {}

    FeatureExtractor::Mode GetMode() const override { return mode; }
    void SetMode(FeatureExtractor::Mode m) override { mode = m; }
    // Starting or stopping tracking changes only mode; the calibration flags stay as the test set
    // them.
    void StartTracking() override { mode = FeatureExtractor::MODE_TRACKING; }
    void StopTracking() override { mode = FeatureExtractor::MODE_STOPPED; }
    // The pose argument is ignored: one flag stands for every pose.
    void StartPoseDetection(FeatureExtractor::DetectablePose) override { detectingPose = true; }
    void StopPoseDetection(FeatureExtractor::DetectablePose) override { detectingPose = false; }
    bool IsCalibrating() const override { return calibrating; }
    bool IsCalibrated() const override { return calibrated; }
    int32_t GetCalibrationStatus() const override { return calibrationStatus; }
    bool IsLBSEnabled() const override { return lbsEnabled; }
    bool IsLBSPass() const override { return lbsPass; }
    bool IsStartingHuman() const override { return startingHuman; }
    const UserInfo& GetUserInfo() const override { return info; }
    // The scripted skeletons, or the real ones a test hands out instead.
    const SkeletonInterface* GetFixedSkeleton() const override {
        // The real pointers are not owned here, so what a test assigns must stay alive as long as
        // this user can be queried.
        return realFixedSkeleton != nullptr ? realFixedSkeleton : &fixedSkeleton;
    }
    const SkeletonInterface* GetSmoothedPose() const override {
        return realSmoothedPose != nullptr ? realSmoothedPose : &smoothedPose;
    }
    const SkeletonInterface* GetOutputPose() const override {
        return realOutputPose != nullptr ? realOutputPose : &outputPose;
    }

    FeatureExtractor::Mode mode = FeatureExtractor::MODE_STOPPED;
    bool detectingPose = false;
    bool calibrating = false;
    bool calibrated = false;
    int32_t calibrationStatus = 0;
    bool lbsEnabled = false;
    bool lbsPass = false;
    bool startingHuman = false;
    BodyParameters body;
    MotionModel motion;
    UserInfo info;
    ScriptedSkeleton fixedSkeleton;
    ScriptedSkeleton smoothedPose;
    ScriptedSkeleton outputPose;
    const SkeletonInterface* realFixedSkeleton = nullptr;
    const SkeletonInterface* realSmoothedPose = nullptr;
    const SkeletonInterface* realOutputPose = nullptr;
};

// Declared ahead because Script's onUpdate hook takes the driver.
class ScriptedSkeletonDriver;

// What the test sets for the coming frames and reads back afterwards.
struct Script {
    // Scene.
    std::set<int> alive;
    // GetFloor copies floor out whatever this holds and returns this flag as its result.
    bool floorKnown = false;
    Plane<float> floor;
    // Every label map pixel holds this value.
    short labelFill = 0;
    bool sceneInitializes = true;
    // Counts every CreateSceneAnalysis call, including those that return the library's own scene.
    int scenesCreated = 0;
    int sceneUpdates = 0;
    SAConfiguration lastConfiguration;
    std::vector<Resolution> labelMapsAsked;

    // Skeleton driver.
    bool driverInitializes = true;
    bool lbsEnabled = false;
    bool lbsInitializes = false;
    // Stays INVALID until the driver's Initialize records the resolution it was given.
    Resolution driverResolution = INVALID;
    std::string iniPath;
    std::string configurationDir;
    int driverResets = 0;
    // Called inside every driver update, where the pipelines raise events.
    std::function<void(ScriptedSkeletonDriver&)> onUpdate;
    // Written whenever a pipeline is created.
    std::function<void(ScriptedSkeletonUser&)> onCreate;
    // Each create and delete call is appended, repeats included; a delete is recorded even when
    // the id had no pipeline.
    std::vector<int> created;
    std::vector<int> deleted;
    bool smoothingEnabled = true;
    float smoothingFactor = 0.5f;
};

class ScriptedScene : public SceneAnalysis {
public:
    explicit ScriptedScene(Script& script) : m_script(script) {}

    bool Initialize(NACommonData*, const xn::DepthGenerator&, const SAConfiguration& configuration) override {
        m_script.lastConfiguration = configuration;
        return m_script.sceneInitializes;
    }
    void Update() override { ++m_script.sceneUpdates; }
    bool IsUserAlive(int id) const override { return m_script.alive.count(id) != 0; }
    // Each call appends its resolution to labelMapsAsked and refills the map: pixel i holds
    // labelFill + i % 3, so with labelFill 5 the pixels read 5, 6, 7, 5, 6, 7 and so on.
    const xn::SceneMetaData& GetLabelMap(Resolution resolution) override {
        m_script.labelMapsAsked.push_back(resolution);
        // One map is kept per resolution, which indexes m_maps and so must be below 7; the
        // returned reference stays valid until the next request at that resolution or until the
        // scene is destroyed.
        xn::SceneMetaData& map = m_maps[resolution];
        map.AllocateData(g_nXRes[resolution], g_nYRes[resolution]);
        XnLabel* pixels = map.WritableData();
        for (int i = 0; i < g_nXRes[resolution] * g_nYRes[resolution]; ++i) {
            pixels[i] = static_cast<XnLabel>(m_script.labelFill + i % 3);
        }
        return map;
    }
    bool GetFloor(Plane<float>& floor) const override {
        floor = m_script.floor;
        return m_script.floorKnown;
    }
    // No analyzer is ever offered, so whatever asks for one receives null.
    const SceneAnalyzer* GetSceneAnalyzer() const override { return nullptr; }

private:
    Script& m_script;
    // One map slot for each resolution index from 0 to 6.
    xn::SceneMetaData m_maps[7];
};

class ScriptedSkeletonDriver : public SkeletonDriver, public NAEventGenerator {
public:
    explicit ScriptedSkeletonDriver(Script& script) : m_script(script) {}

    bool Initialize(NACommonData*, const xn::DepthGenerator&, const xn::DepthMetaData&, Resolution resolution,
                    const SceneAnalyzer*, const std::string& iniPath, const std::string& configurationDir) override {
        m_script.driverResolution = resolution;
        m_script.iniPath = iniPath;
        m_script.configurationDir = configurationDir;
        return m_script.driverInitializes;
    }
    void ReadParameters() override {}
    // The driver is its own event generator, so listeners added here receive every event Raise
    // produces.
    NAEventGenerator& GetEventGenerator() override { return *this; }
    bool InitializeLBS(const xn::DepthGenerator&) override { return m_script.lbsInitializes; }
    bool IsLBSEnabled() const override { return m_script.lbsEnabled; }
    // The frames are ignored; the only work done in an update is whatever the test's onUpdate hook
    // does.
    void Update(const xn::DepthGenerator&, const xn::DepthMetaData&, const xn::SceneMetaData&) override {
        if (m_script.onUpdate) {
            m_script.onUpdate(*this);
        }
    }
    SkeletonUser* GetFeatureExtractor(int id) override { return User(id); }
    SkeletonUser* CreateFeatureExtractor(int id) override {
        // A second create for the same id destroys the earlier user, so pointers handed out for it
        // must not be used afterwards.
        m_users[id] = std::make_unique<ScriptedSkeletonUser>(id);
        m_script.created.push_back(id);
        if (m_script.onCreate) {
            // The hook runs before the pointer is returned, so the test can script the new user's
            // state before the tracker first sees it.
            m_script.onCreate(*m_users[id]);
        }
        return m_users[id].get();
    }
    bool DeleteFeatureExtractor(int id) override {
        m_script.deleted.push_back(id);
        // Returns false for an unknown id, after recording it all the same.
        return m_users.erase(id) != 0;
    }
    // Reset drops every user without adding their ids to deleted; only driverResets counts it.
    void Reset() override {
        ++m_script.driverResets;
        m_users.clear();
    }
    void SetSceneAnalyzer(const SceneAnalyzer*) override {}
    void SetSmoothingEnabled(bool enabled) override { m_script.smoothingEnabled = enabled; }
    bool GetSmoothingEnabled() const override { return m_script.smoothingEnabled; }
    void SetSmoothingFactor(float factor) override { m_script.smoothingFactor = factor; }
    float GetSmoothingFactor() const override { return m_script.smoothingFactor; }

    // Null when the id has none.
    ScriptedSkeletonUser* User(int id) {
        auto found = m_users.find(id);
        return found == m_users.end() ? nullptr : found->second.get();
    }
    // A user or skeleton event of the pipeline, as it raises them.
    void Raise(int id, FeatureExtractorEvent::SpecificEventType type, int64_t timestamp) {
        // Only the user id, event type and timestamp are set here; the event is dispatched at
        // once.
        NAEvent event(NAEvent::USER);
        event.user.userId = id;
        event.user.eventType = type;
        event.user.timestamp = timestamp;
        GenerateEvent(event);
    }

private:
    Script& m_script;
    std::map<int, std::unique_ptr<ScriptedSkeletonUser>> m_users;
};

// Scripted scene and driver; either can be the library's own instead.
class ScriptedUserAlgorithms : public UserTrackerAlgorithms {
public:
    explicit ScriptedUserAlgorithms(Script& script, bool scriptedScene = true, bool scriptedDriver = true)
        : m_script(script), m_scriptedScene(scriptedScene), m_scriptedDriver(scriptedDriver) {}

    std::unique_ptr<SceneAnalysis> CreateSceneAnalysis() override {
        // Counted before the branch, so library scenes are counted too.
        ++m_script.scenesCreated;
        if (!m_scriptedScene) {
            return UserTrackerAlgorithms::CreateSceneAnalysis();
        }
        return std::make_unique<ScriptedScene>(m_script);
    }
    std::unique_ptr<SkeletonDriver> CreateSkeletonDriver() override {
        if (!m_scriptedDriver) {
            // The library's driver is returned without setting m_driver, which then stays null or
            // keeps the last scripted driver.
            return UserTrackerAlgorithms::CreateSkeletonDriver();
        }
        auto driver = std::make_unique<ScriptedSkeletonDriver>(m_script);
        // A raw pointer to the driver the tracker now owns; it dangles once the tracker destroys
        // that driver, and a later creation replaces it.
        m_driver = driver.get();
        return driver;
    }

    // The scripted driver the tracker owns; null for the library's.
    ScriptedSkeletonDriver* Driver() const { return m_driver; }

private:
    Script& m_script;
    bool m_scriptedScene;
    bool m_scriptedDriver;
    ScriptedSkeletonDriver* m_driver = nullptr;
};

}  // namespace vela_test
