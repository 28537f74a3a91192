#pragma once

// The training scenes: one person per scene, drawn from the seed and the
// scene's number alone (body height and girth, clothing, a named pose, joint
// angles sampled inside the shoulder and hip limits ("s.dat", "h.dat") and
// blended into others, a hand motion, or a stretch of a motion-capture clip,
// facing up to 60 degrees, 1.5 to 4 m away, camera height and tilt, back
// wall, sensor seed), every sensor effect on.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace skeleton_test_kit {
class JointLimitJudge;
}
namespace vela::scene {
class BvhClip;
}

namespace vela_learned {

class SceneDraw;

class TrainingScenes {
public:
    TrainingScenes();
    ~TrainingScenes();
    // Loads the joint limits ("s.dat", "h.dat") from dataDir and the clips
    // ("*.bvh", full paths) in their order. A clip the renderer can't read is
    // left out and named in Skipped(); false with the reason in `error` when
    // the limits don't load, a path holds a blank or no clip loads.
    bool Load(const std::string& dataDir, const std::vector<std::string>& clipPaths, std::string& error);
    // The clips' file names in the order they are drawn from, and the left
    // out ones, each with its reason.
    std::vector<std::string> ClipNames() const;
    const std::vector<std::string>& Skipped() const { return m_skipped; }

    // After a successful Load: scene `index` of `frames` frames of which
    // frames 0, step, 2 step, ... are learnt. Sampled joint angles are drawn
    // again until every learnt frame's four limbs lie inside the joint
    // limits, a clip's stretch until every learnt frame keeps the person in
    // view, facing the camera and above the floor (after 40 draws the person
    // stands).
    std::string Scene(uint64_t seed, int index, int frames, int step) const;

private:
    struct Clip {
        std::string path;
        std::shared_ptr<const vela::scene::BvhClip> clip;
    };
    bool ClipLines(SceneDraw& d, const std::string& head, double x, double z, double yaw, int frames, int step,
                   std::string& lines) const;

    std::unique_ptr<skeleton_test_kit::JointLimitJudge> m_judge;
    std::vector<Clip> m_clips;
    std::vector<std::string> m_skipped;
};

// The default folder of the joint limits (data/Vela2 of the source tree).
std::string DefaultJointLimitsDir();
// The default clips: every "*.bvh" of Debian's assimp-testmodels
// (/usr/share/assimp/models/BVH, CMU recordings), by name, then the
// renderer's own example clip. False with the reason when that folder can't
// be read or holds no clip.
bool DefaultClipPaths(std::vector<std::string>& paths, std::string& error);
// Every regular "*.bvh" file of `dir`, sorted by name; false with the reason
// when the folder can't be read or holds none.
bool ClipsInFolder(const std::string& dir, std::vector<std::string>& paths, std::string& error);

}  // namespace vela_learned
