#include "LearnedData/TrainingScenes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "JointLimitVerdicts.h"
#include "SceneRenderer/Random.h"
#include "SceneRenderer/SceneRenderer.h"
#include "TruePose.h"

namespace vela_learned {

// The random choices of one scene.
class SceneDraw {
public:
    SceneDraw(uint64_t seed, int index) : m_random(seed, static_cast<uint64_t>(index) + 1) {}
    double Uniform(double lo, double hi) { return lo + (hi - lo) * m_random.NextUniform(); }
    int Pick(int n) { return static_cast<int>(m_random.NextBits() % static_cast<uint64_t>(n)); }
    bool Chance(double p) { return m_random.NextUniform() < p; }

private:
    vela::scene::SeededRandom m_random;
};

namespace {

using Draw = SceneDraw;

std::string Format(const char* format, double a, double b, double c, double d) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// Joint angles over and beyond the anatomical ranges (the joint limits
// decide): arms ABD,FLEX,TWIST,BEND, legs the same, spine and neck
// PITCH,ROLL,YAW.
std::string SampledAngles(Draw& d) {
    std::string s;
    for (const char* arm : {"left_arm", "right_arm"})
        s += std::string(" ") + arm + "=" +
             Format("%.0f,%.0f,%.0f,%.0f", d.Uniform(0, 170), d.Uniform(-40, 170), d.Uniform(-60, 80),
                    d.Uniform(0, 145));
    const bool bentLegs = d.Chance(0.4);
    for (const char* leg : {"left_leg", "right_leg"})
        s += std::string(" ") + leg + "=" +
             Format("%.0f,%.0f,%.0f,%.0f", d.Uniform(0, bentLegs ? 45 : 20), d.Uniform(-20, bentLegs ? 90 : 25),
                    d.Uniform(-30, 30), d.Uniform(0, bentLegs ? 110 : 20));
    s += Format(" spine=%.0f,%.0f,%.0f", d.Uniform(-10, 25), d.Uniform(-12, 12), d.Uniform(-20, 20), 0);
    s += Format(" neck=%.0f,%.0f,%.0f", d.Uniform(-15, 20), d.Uniform(-10, 10), d.Uniform(-30, 30), 0);
    return s;
}

// Whether every learnt frame's truth of the scene's one person passes `usable`.
template <typename Usable>
bool EveryLearntFrame(const vela::scene::Scene& scene, int frames, int step, Usable usable) {
    vela::scene::SceneRenderer renderer(scene);
    if (!renderer.SetResolution(16, 12)) return false;  // only the truth is read
    vela::scene::RenderedFrame frame;
    for (int f = 0; f < frames; f += step) {
        renderer.Render(f, frame);
        if (frame.truth.users.empty() || !usable(frame.truth, frame.truth.users[0])) return false;
    }
    return true;
}

// Every learnt frame's four limbs inside the shoulder and hip limits, judged
// on the true pose as the skeleton judges a detected one.
bool InsideJointLimits(const std::string& text, int frames, int step, const skeleton_test_kit::JointLimitJudge& judge) {
    vela::scene::Scene scene;
    std::string error;
    if (!vela::scene::ParseScene(text, "", scene, error)) return false;
    return EveryLearntFrame(scene, frames, step, [&](const vela::scene::FrameTruth&, const vela::scene::UserTruth& user) {
        for (const skeleton_test_kit::LimbVerdict& limb : judge.Judge(skeleton_test_kit::TruePose(user)))
            if (!limb.passes) return false;
        return true;
    });
}

// The torso's turn from facing the camera, degrees (its z axis, away from
// the camera when facing it).
double Facing(const vela::scene::UserTruth& user) {
    const vela::scene::Mat3& r = user.joints[static_cast<size_t>(vela::scene::Joint::Torso)].orientation;
    return vela::scene::Degrees(std::atan2(r.m[0][2], r.m[2][2]));
}

// A scene without its clip line, the clip attached from memory (a scene file
// would read the clip again), taken at once from `from`.
bool WithClip(const std::string& text, const std::string& path,
              const std::shared_ptr<const vela::scene::BvhClip>& clip, double from, double speed,
              vela::scene::Scene& scene) {
    std::string error;
    if (!vela::scene::ParseScene(text, "", scene, error) || scene.people.empty()) return false;
    vela::scene::ClipUse use;
    use.path = use.file = path;
    use.clip = clip;
    use.from = from;
    use.speed = speed;
    use.blend = 0.0;
    scene.people.back().clips.push_back(use);
    return true;
}

// Every learnt frame shows the person facing the camera within 70 degrees,
// the torso 1.2 to 4.5 m away and well inside the view, no joint below the
// floor (a retargeted clip may put hands or knees through it).
bool UsableClipFrames(const vela::scene::Scene& scene, int frames, int step) {
    return EveryLearntFrame(scene, frames, step, [](const vela::scene::FrameTruth& truth, const vela::scene::UserTruth& user) {
        const vela::scene::Vec3& torso = user.joints[static_cast<size_t>(vela::scene::Joint::Torso)].position;
        if (std::fabs(Facing(user)) > 70.0 || torso.z < 1200.0 || torso.z > 4500.0 ||
            std::fabs(torso.x) > 0.4 * torso.z)
            return false;
        for (const vela::scene::JointTruth& joint : user.joints)
            if (Dot(joint.position - truth.floorPoint, truth.floorNormal) < 0.0) return false;
        return true;
    });
}

double Hundredths(double v) { return std::round(v * 100.0) / 100.0; }

}  // namespace

bool TrainingScenes::ClipLines(SceneDraw& d, const std::string& head, double x, double z, double yaw, int frames,
                               int step, std::string& lines) const {
    constexpr int kClipDraws = 40;
    // Each clip gets an equal share of the scenes; its stretch is drawn again.
    const Clip& clip = m_clips[static_cast<size_t>(d.Pick(static_cast<int>(m_clips.size())))];
    for (int draw = 0; draw < kClipDraws; ++draw) {
        // Rounded as the scene line writes them, so that the check sees the scene learnt.
        const double speed = Hundredths(d.Uniform(0.5, 2.0));
        const double span = (frames - 1) / 30.0 * speed;
        const double from = Hundredths(d.Uniform(0.0, std::max(0.0, clip.clip->Duration() - span)));
        // The clip's own facing there, seen at yaw 0, is turned to face as a
        // person placed at `yaw` does (a yaw of A turns the torso by -A).
        vela::scene::Scene probe;
        if (!WithClip(head + "  at 0 pos=0,2500 yaw=0\n", clip.path, clip.clip, from, speed, probe)) return false;
        vela::scene::SceneRenderer renderer(probe);
        vela::scene::RenderedFrame first;
        if (!renderer.SetResolution(16, 12)) return false;
        renderer.Render(0, first);
        if (first.truth.users.empty()) continue;
        double turn = std::round(yaw + Facing(first.truth.users[0]));
        if (turn > 180.0) turn -= 360.0;
        if (turn < -180.0) turn += 360.0;
        const std::string at = Format("  at 0 pos=%.0f,%.0f yaw=%.0f\n", x, z, turn, 0);
        vela::scene::Scene scene;
        if (!WithClip(head + at, clip.path, clip.clip, from, speed, scene)) return false;
        if (!UsableClipFrames(scene, frames, step)) continue;
        lines = at + "  bvh " + clip.path + Format(" from=%.2f speed=%.2f blend=0\n", from, speed, 0, 0);
        return true;
    }
    return false;
}

TrainingScenes::TrainingScenes() = default;
TrainingScenes::~TrainingScenes() = default;

bool TrainingScenes::Load(const std::string& dataDir, const std::vector<std::string>& clipPaths, std::string& error) {
    auto judge = std::make_unique<skeleton_test_kit::JointLimitJudge>();
    if (!judge->Load(dataDir, error)) return false;
    std::vector<Clip> clips;
    std::vector<std::string> skipped;
    for (const std::string& path : clipPaths) {
        // The path goes into scene lines, whose words split at blanks.
        if (path.find_first_of(" \t\n") != std::string::npos) {
            error = "the clip's path holds a blank: " + path;
            return false;
        }
        auto clip = std::make_shared<vela::scene::BvhClip>();
        std::string why;
        if (clip->Load(path, why) && clip->Duration() > 0.0)
            clips.push_back({path, std::move(clip)});
        else
            skipped.push_back(path + ": " + (why.empty() ? "a single frame" : why));
    }
    if (clips.empty()) {
        error = "no motion-capture clip loads";
        for (const std::string& why : skipped) error += "; " + why;
        return false;
    }
    m_judge = std::move(judge);
    m_clips = std::move(clips);
    m_skipped = std::move(skipped);
    return true;
}

std::vector<std::string> TrainingScenes::ClipNames() const {
    std::vector<std::string> names;
    for (const Clip& c : m_clips) names.push_back(std::filesystem::path(c.path).filename().string());
    return names;
}

bool ClipsInFolder(const std::string& dir, std::vector<std::string>& paths, std::string& error) {
    std::error_code ec;
    std::vector<std::string> found;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type;
        if (it->path().extension() == ".bvh" && it->is_regular_file(type)) found.push_back(it->path().string());
    }
    if (ec) {
        error = "can't read the clip folder " + dir + ": " + ec.message();
        return false;
    }
    if (found.empty()) {
        error = "no motion-capture clip (*.bvh) in " + dir;
        return false;
    }
    std::sort(found.begin(), found.end());
    paths.insert(paths.end(), found.begin(), found.end());
    return true;
}

std::string DefaultJointLimitsDir() { return std::string(VELA_LEARNED_SOURCE_DIR) + "/data/Vela2"; }

bool DefaultClipPaths(std::vector<std::string>& paths, std::string& error) {
    const std::string cmu = "/usr/share/assimp/models/BVH";
    if (!ClipsInFolder(cmu, paths, error)) {
        error += " (Debian's assimp-testmodels, which scripts/setup installs)";
        return false;
    }
    paths.push_back(std::string(VELA_LEARNED_SOURCE_DIR) + "/tools/SceneRenderer/scenes/arm_raise.bvh");
    return true;
}

std::string TrainingScenes::Scene(uint64_t seed, int index, int frames, int step) const {
    SceneDraw d(seed, index);
    static const char* const kPoses[] = {"stand", "psi", "tpose", "arms_crossed", "crossed_legs"};
    static const char* const kHandMotions[] = {"wave", "push", "raise", "swipe", "circle"};
    constexpr int kAngleDraws = 40;
    const double distance = d.Uniform(1500, 4000);
    const double lateral = d.Uniform(-0.2, 0.2) * distance;
    const double yaw = d.Uniform(-60, 60);
    const double height = d.Uniform(1550, 1950);
    const double girth = d.Uniform(0.85, 1.5);
    const double elevation = d.Uniform(800, 1500);
    const double tilt = d.Uniform(0, 10);
    const int sensorSeed = 1 + d.Pick(1000000);
    std::string scene;
    scene += Format("camera resolution=320x240 elevation=%.0f tilt=%.1f\n", elevation, tilt, 0, 0);
    scene += "sensor seed=" + std::to_string(sensorSeed) + "\n";
    scene += "frames count=" + std::to_string(frames) + " fps=30\n";
    if (d.Chance(0.8)) scene += Format("wall z=%.0f\n", distance + d.Uniform(600, 2000), 0, 0, 0);
    scene += Format("person height=%.0f girth=%.2f", height, girth, 0, 0);
    scene += std::string(" clothing=") + (d.Chance(0.7) ? "on" : "off");
    scene += std::string(" hair=") + (d.Chance(0.7) ? "on" : "off");
    scene += std::string(" fabric=") + (d.Chance(0.5) ? "dark" : "light") + "\n";
    const std::string person = scene;
    scene += Format("  at 0 pos=%.0f,%.0f yaw=%.0f\n", lateral, distance, yaw, 0);
    const double seconds = frames / 30.0;
    switch (d.Pick(4)) {
        case 0: {  // a named pose, perhaps into another
            scene += std::string("  pose 0 ") + kPoses[d.Pick(5)] + "\n";
            if (d.Chance(0.5)) scene += Format("  pose %.2f ", seconds, 0, 0, 0) + kPoses[d.Pick(5)] + "\n";
            break;
        }
        case 1: {  // joint angles inside the limits, blended into others
            for (int draw = 0; draw < kAngleDraws; ++draw) {
                const std::string poses = "  pose 0 stand" + SampledAngles(d) + "\n" +
                                          Format("  pose %.2f stand", seconds, 0, 0, 0) + SampledAngles(d) + "\n";
                if (InsideJointLimits(scene + poses, frames, step, *m_judge)) return scene + poses;
            }
            scene += "  pose 0 stand\n";
            break;
        }
        case 2: {  // a stretch of a motion-capture clip, turned to face `yaw`
            std::string lines;
            if (ClipLines(d, person, lateral, distance, yaw, frames, step, lines)) return person + lines;
            scene += "  pose 0 stand\n";
            break;
        }
        default: {  // a hand motion from a standing pose
            scene += "  pose 0 stand\n";
            const char* motion = kHandMotions[d.Pick(5)];
            scene += std::string("  ") + motion + Format(" 0..%.2f", seconds + 1.0, 0, 0, 0) +
                     " hand=" + (d.Chance(0.5) ? "right" : "left") + " blend=0.1\n";
            break;
        }
    }
    return scene;
}

}  // namespace vela_learned
