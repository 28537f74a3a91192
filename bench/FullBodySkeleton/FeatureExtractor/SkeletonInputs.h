#pragma once

// Captured per-user inputs of the skeleton for its benchmarks: a scene of
// standing people recorded once per process through OpenNI2's recorder
// (320x240 or 640x480, one or three people), its frames held and replayed
// as a live camera delivers them, each with the renderer's user labels and
// body parts at the skeleton resolution (truth mode of the skeleton test
// harness). Next() runs the preparation the skeleton driver makes before its
// users run (the driver's Update and the distance-from-edges maps at the
// hand-filter level); a component's benchmark then measures itself on the
// frame, every person's label active. Other scenes (InputScene) are
// captured the same way; with the users' runs deferred, Next() prepares the
// frame without running the feature extractors, and UpdateUser runs one
// user's update of that frame as the driver would.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../Api/SceneRecording.h"
#include "../../SceneAnalyzer/ReplayCamera.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "NACommon/NACommonData.h"
#include "SceneRenderer/SceneRenderer.h"
#include "SkeletonTruth.h"

namespace vela_bench {

constexpr int kInputFrames = 20;

// People standing about the room, facing the camera, the first two with
// their arms away from the body.
inline std::string SkeletonScene(int people) {
    std::string scene = "frames count=" + std::to_string(kInputFrames + 1) + "\nwall z=4500\n";
    const char* const kPeople[] = {
        "person height=1750\n  at 0 pos=0,2600 yaw=0\n  pose 0 stand left_arm=40,20,0,50 right_arm=30,40,0,60\n",
        "person height=1650 girth=1.1\n  at 0 pos=-1100,3100 yaw=20\n  pose 0 tpose\n",
        "person height=1800\n  at 0 pos=1100,3300 yaw=-15\n  pose 0 stand\n",
    };
    for (int i = 0; i < people && i < 3; ++i) {
        scene += kPeople[i];
    }
    return scene;
}

// A scene to capture: a name of its own (the recording's file), its text,
// the frames held and the people in it.
struct InputScene {
    std::string name;
    std::string text;
    int frames;
    int people;
};

inline InputScene StandingPeople(int people) {
    return InputScene{"people" + std::to_string(people), SkeletonScene(people), kInputFrames, people};
}

// The recording of a scene at width x height, made on first use; empty
// when it cannot be made.
inline const std::string& SkeletonRecording(const InputScene& input, int width, int height) {
    static BenchDir dir("vela-skeleton-bench");
    static std::map<std::string, std::string> recordings;
    const std::string key = input.name + "-" + std::to_string(width) + "x" + std::to_string(height);
    auto found = recordings.find(key);
    if (found == recordings.end()) {
        const std::string base = dir.Dir().empty() ? "" : dir.Dir() + "/" + key;
        const std::string path = base.empty() ? "" : RecordScene(base, input.text, width, height, input.frames + 1);
        found = recordings.emplace(key, path).first;
    }
    return found->second;
}

// The skeleton driver whose users' runs can be held back and made one by
// one.
class DeferringDriver : public MultiUserFeatureExtractor {
public:
    bool deferUsers = false;

    // Runs a user's update held back from the last frame; false when there
    // is none.
    bool RunUser(int id) {
        FeatureExtractor* extractor = GetFeatureExtractor(id);
        for (const Deferred& run : m_deferred) {
            if (run.extractor == extractor) {
                MultiUserFeatureExtractor::RunFeatureExtractor(*extractor, run.frameId, run.timestamp, run.index);
                return true;
            }
        }
        return false;
    }
    void ClearDeferred() { m_deferred.clear(); }

protected:
    void RunFeatureExtractor(FeatureExtractor& extractor, int frameId, SensorTime timestamp, int index) override {
        if (deferUsers) {
            m_deferred.push_back(Deferred{&extractor, frameId, timestamp, index});
        } else {
            MultiUserFeatureExtractor::RunFeatureExtractor(extractor, frameId, timestamp, index);
        }
    }

private:
    struct Deferred {
        FeatureExtractor* extractor;
        int frameId;
        SensorTime timestamp;
        int index;
    };
    std::vector<Deferred> m_deferred;
};

class SkeletonInputs {
public:
    // The inputs of the standing people at width x height with labels at
    // labelLevel.
    SkeletonInputs(int width, int height, int people, Resolution labelLevel)
        : SkeletonInputs(StandingPeople(people), width, height, labelLevel) {}
    // Those of another scene.
    SkeletonInputs(const InputScene& input, int width, int height, Resolution labelLevel)
        : m_labelLevel(labelLevel), m_people(input.people) {
        const int people = input.people;
        const std::string& recording = SkeletonRecording(input, width, height);
        if (recording.empty()) {
            m_error = "no recording";
            return;
        }
        m_camera.reset(new Camera(recording, 0, input.frames));
        if (!m_camera->Ready()) {
            m_error = "the recording does not play";
            return;
        }
        vela::scene::Scene scene;
        std::string error;
        if (!vela::scene::ParseScene(input.text, "", scene, error)) {
            m_error = error;
            return;
        }
        vela::scene::SceneRenderer renderer(scene);
        renderer.SetResolution(width, height);
        vela::scene::RenderedFrame frame;
        for (int i = 0; i < input.frames; ++i) {
            renderer.Render(m_camera->SceneFrame(i), frame);
            if (i == 0) {
                m_firstTruth = frame.truth;
                for (int person = 0; person < people; ++person) {
                    m_shapes.push_back(renderer.PersonShapes(person));
                    m_dimensions.push_back(renderer.PersonDimensions(person));
                }
            }
            m_labels.emplace_back(new xn::SceneMetaData);
            m_labels.back()->AllocateData(g_nXRes[labelLevel], g_nYRes[labelLevel]);
            skeleton_test_kit::SampleUserLabels(frame, *m_labels.back());
            m_parts.emplace_back(new xn::SceneMetaData);
            m_parts.back()->AllocateData(g_nXRes[labelLevel], g_nYRes[labelLevel]);
            skeleton_test_kit::SamplePartLabels(frame, *m_parts.back());
        }
        m_camera->Next();
        m_camera->Node().GetMetaData(m_depth);
        m_driver.reset(new DeferringDriver);
        if (!m_driver->Initialize(&m_hub, m_camera->Node(), m_depth, labelLevel, nullptr, "", VELA_DATA_DIR)) {
            m_error = "the driver does not initialise";
            m_driver.reset();
            return;
        }
        m_driver->ReadParameters();
        for (int id = 1; id <= people; ++id) {
            m_driver->CreateFeatureExtractor(id)->SetMode(FeatureExtractor::MODE_TRACKING);
        }
    }
    ~SkeletonInputs() {
        m_driver.reset();
        m_hub.SetDepthGenerator(nullptr);
    }

    bool Ready() const { return m_driver != nullptr; }
    const std::string& Error() const { return m_error; }

    // The next captured frame through the driver's preparation and the
    // edge distances.
    void Next() {
        m_driver->ClearDeferred();
        m_camera->Next();
        m_hub.Update();
        m_hub.SetImageBorders(QQVGA);
        m_driver->Update(m_camera->Node(), m_depth, *m_labels[m_next]);
        m_current = m_next;
        m_next = (m_next + 1) % m_labels.size();
        m_edges.Run(m_driver->GetContainers()[HandFilterLevel()]);
    }

    MultiUserFeatureExtractor& Driver() { return *m_driver; }
    // With deferred users, Next() leaves the feature extractors to
    // UpdateUser.
    void DeferUsers(bool defer) { m_driver->deferUsers = defer; }
    bool UpdateUser(int id) { return m_driver->RunUser(id); }
    // The driver's label statistics of a user this frame (centre of mass,
    // pixel and depth bounds, world box) into a record the benchmark owns.
    void CopyUserStatistics(int user, UserInfo& into) {
        const UserInfo& from = m_driver->GetFeatureExtractor(user)->GetUserInfo();
        into.com = from.com;
        std::copy(from.boundsPix, from.boundsPix + 7, into.boundsPix);
        into.depthBounds = from.depthBounds;
        into.boundsRW = from.boundsRW;
    }
    NACommonData& Hub() { return m_hub; }
    DistanceFromEdges& Edges() { return m_edges; }
    Resolution HandFilterLevel() const { return m_labelLevel < QQVGA ? m_labelLevel : QQVGA; }
    int People() const { return m_people; }
    // The first captured frame's truth, and each person's solids and
    // dimensions in it (the people stand still).
    const vela::scene::FrameTruth& FirstTruth() const { return m_firstTruth; }
    const std::vector<vela::scene::Shape>& PersonShapes(int person) const { return m_shapes.at(person); }
    const vela::scene::BodyDimensions& PersonDimensions(int person) const { return m_dimensions.at(person); }
    // The renderer's body parts (BodyPart values) at the label level in the
    // current frame.
    const xn::SceneMetaData& Parts() const { return *m_parts[m_current]; }
    // The people's pixels at the label level in the current frame.
    int UserPixels() const {
        int pixels = 0;
        for (int id = 1; id <= m_people; ++id) pixels += m_driver->GetUserLabelInfo(id).pixelCount;
        return pixels;
    }

private:
    Resolution m_labelLevel;
    int m_people;
    std::unique_ptr<Camera> m_camera;
    NACommonData m_hub;
    xn::DepthMetaData m_depth;
    std::vector<std::unique_ptr<xn::SceneMetaData>> m_labels;
    std::vector<std::unique_ptr<xn::SceneMetaData>> m_parts;
    std::unique_ptr<DeferringDriver> m_driver;
    DistanceFromEdges m_edges;
    vela::scene::FrameTruth m_firstTruth;
    std::vector<std::vector<vela::scene::Shape>> m_shapes;
    std::vector<vela::scene::BodyDimensions> m_dimensions;
    size_t m_next = 0;
    size_t m_current = 0;
    std::string m_error;
};

}  // namespace vela_bench
