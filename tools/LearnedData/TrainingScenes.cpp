#include "LearnedData/TrainingScenes.h"

#include <cmath>
#include <cstdio>

#include "SceneRenderer/Random.h"

namespace vela_learned {

namespace {

class Draw {
public:
    Draw(uint64_t seed, int index) : m_random(seed, static_cast<uint64_t>(index) + 1) {}
    double Uniform(double lo, double hi) { return lo + (hi - lo) * m_random.NextUniform(); }
    int Pick(int n) { return static_cast<int>(m_random.NextBits() % static_cast<uint64_t>(n)); }
    bool Chance(double p) { return m_random.NextUniform() < p; }

private:
    vela::scene::SeededRandom m_random;
};

std::string Format(const char* format, double a, double b, double c, double d) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// Joint angles inside anatomical ranges: arms ABD,FLEX,TWIST,BEND, legs the
// same, spine and neck PITCH,ROLL,YAW.
std::string SampledAngles(Draw& d) {
    std::string s;
    for (const char* arm : {"left_arm", "right_arm"})
        s += std::string(" ") + arm + "=" +
             Format("%.0f,%.0f,%.0f,%.0f", d.Uniform(0, 150), d.Uniform(-30, 150), d.Uniform(-40, 60),
                    d.Uniform(0, 130));
    const bool bentLegs = d.Chance(0.4);
    for (const char* leg : {"left_leg", "right_leg"})
        s += std::string(" ") + leg + "=" +
             Format("%.0f,%.0f,%.0f,%.0f", d.Uniform(0, bentLegs ? 35 : 15), d.Uniform(-15, bentLegs ? 70 : 20),
                    d.Uniform(-20, 20), d.Uniform(0, bentLegs ? 80 : 15));
    s += Format(" spine=%.0f,%.0f,%.0f", d.Uniform(-10, 25), d.Uniform(-12, 12), d.Uniform(-20, 20), 0);
    s += Format(" neck=%.0f,%.0f,%.0f", d.Uniform(-15, 20), d.Uniform(-10, 10), d.Uniform(-30, 30), 0);
    return s;
}

}  // namespace

std::string TrainingScene(uint64_t seed, int index, int frames) {
    Draw d(seed, index);
    static const char* const kPoses[] = {"stand", "psi", "tpose", "arms_crossed", "crossed_legs"};
    static const char* const kHandMotions[] = {"wave", "push", "raise", "swipe", "circle"};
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
    scene += Format("  at 0 pos=%.0f,%.0f yaw=%.0f\n", lateral, distance, yaw, 0);
    const double seconds = frames / 30.0;
    switch (d.Pick(3)) {
        case 0: {  // a named pose, perhaps into another
            scene += std::string("  pose 0 ") + kPoses[d.Pick(5)] + "\n";
            if (d.Chance(0.5)) scene += Format("  pose %.2f ", seconds, 0, 0, 0) + kPoses[d.Pick(5)] + "\n";
            break;
        }
        case 1: {  // sampled joint angles blended into others
            scene += "  pose 0 stand" + SampledAngles(d) + "\n";
            scene += Format("  pose %.2f stand", seconds, 0, 0, 0) + SampledAngles(d) + "\n";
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
