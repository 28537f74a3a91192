#include "Evaluate/FloorSweep.h"

namespace vela::evaluate {

std::string FloorSweepCase::Name() const {
    return "h" + std::to_string(elevation) + " t" + std::to_string(tilt) + " " + std::to_string(width) + "x" +
           std::to_string(Height()) + " wall" + std::to_string(wall) + (person ? " person" : "");
}

std::vector<FloorSweepCase> FloorSweepCases() {
    std::vector<FloorSweepCase> cases;
    for (int elevation : {600, 1000, 1500, 2200}) {
        for (int tilt : {0, 5, 10, 20, 30}) {
            for (int width : {320, 640}) {
                for (int wall : {3500, 6000}) {
                    for (bool person : {false, true}) {
                        cases.push_back({elevation, tilt, width, wall, person});
                    }
                }
            }
        }
    }
    return cases;
}

std::string FloorSweepScene(const FloorSweepCase& c, int frames, int seed) {
    std::string text = "camera resolution=" + std::to_string(c.width) + "x" + std::to_string(c.Height()) +
                       " elevation=" + std::to_string(c.elevation) + " tilt=" + std::to_string(c.tilt) + "\n" +
                       "frames count=" + std::to_string(frames) + " fps=30\n" +
                       "wall z=" + std::to_string(c.wall) + "\n";
    if (seed != 0) {
        text += "sensor seed=" + std::to_string(seed) + "\n";
    }
    if (c.person) {
        // Off the centre and well in front of the near wall, so that it
        // hides floor in every pose that shows the floor near it.
        text += "person height=1750\n  at 0 pos=-400,2300\n";
    }
    return text;
}

}  // namespace vela::evaluate
