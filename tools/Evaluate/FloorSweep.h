#pragma once

// The floor sweep: a room with a floor and a wall facing the camera, seen
// from common camera poses (heights, downward tilts, both input sizes, a
// near and a far wall), empty or with a person standing in it from the
// first frame, every sensor effect on; and rooms with one piece of
// furniture in front of the camera, whose top is a larger upward surface
// than the floor it hides.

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

// Heights 600, 1000, 1500, 1800, 2200 mm; tilts 0, 5, 10, 20, 30 degrees;
// 320x240 and 640x480; walls at 3500 and 6000 mm; without and with a
// person: 200 cases, in that nesting (the person varies fastest).
std::vector<FloorSweepCase> FloorSweepCases();

// The scene file's text of one case, `frames` frames long; a seed other
// than 0 replaces the sensor's.
std::string FloorSweepScene(const FloorSweepCase& c, int frames, int seed = 0);

// Furniture centred in front of the camera, its near edge `near` mm away,
// at 320x240, before a wall at 6000 mm. Tables are a top 40 mm thick on
// four legs (the floor shows below them); a bed and a counter are solid.
struct FurnitureSweepCase {
    enum Kind { COFFEE_TABLE, BED, DESK, DINING_TABLE, COUNTER };
    Kind kind = COFFEE_TABLE;
    int near = 1000;       // mm
    int elevation = 1300;  // mm
    int tilt = 0;          // degrees down

    // "bed near1000 h1300 t10"
    std::string Name() const;
};

// The five kinds (a coffee table 1200 x 600 mm with its top at 450 mm, a
// bed 2000 x 1600 at 450, a desk 1400 x 700 and a dining table 2000 x 1000
// at 750, a counter 2000 x 1000 at 900, width across the view); near edges
// 1000, 2000, 3000 mm; heights 800, 1300, 1800 mm; tilts 0, 10, 20, 30
// degrees: 180 cases, in that nesting.
std::vector<FurnitureSweepCase> FurnitureSweepCases();
std::string FurnitureSweepScene(const FurnitureSweepCase& c, int frames, int seed = 0);

}  // namespace vela::evaluate
