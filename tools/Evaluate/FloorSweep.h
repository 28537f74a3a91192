#pragma once

// The floor sweep: a room with a floor and a wall facing the camera, seen
// from common camera poses (heights, downward tilts, both input sizes, a
// near and a far wall), empty or with a person standing in it from the
// first frame, every sensor effect on.

#include <string>
#include <vector>

namespace vela::evaluate {

struct FloorSweepCase {
    int elevation = 1000;  // mm
    int tilt = 0;          // degrees down
    int width = 320;       // 320x240 or 640x480
    int wall = 3500;       // mm from the camera
    bool person = false;

    int Height() const { return width * 3 / 4; }
    // "h1000 t5 640x480 wall3500 person"
    std::string Name() const;
};

// Heights 600, 1000, 1500, 2200 mm; tilts 0, 5, 10, 20, 30 degrees; 320x240
// and 640x480; walls at 3500 and 6000 mm; without and with a person:
// 160 cases, in that nesting (the person varies fastest).
std::vector<FloorSweepCase> FloorSweepCases();

// The scene file's text of one case, `frames` frames long; a seed other
// than 0 replaces the sensor's.
std::string FloorSweepScene(const FloorSweepCase& c, int frames, int seed = 0);

}  // namespace vela::evaluate
