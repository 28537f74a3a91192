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

// Furniture in front of the camera, its near edge `near` mm away, at
// 320x240, before a wall. Tables are a top 40 mm thick on four legs (the
// floor shows below them); a bed and a counter are solid.
struct FurnitureSweepCase {
    enum Kind { COFFEE_TABLE, BED, DESK, DINING_TABLE, COUNTER };
    Kind kind = COFFEE_TABLE;
    int near = 1000;       // mm
    int elevation = 1300;  // mm
    int tilt = 0;          // degrees down
    int offset = 0;        // mm to the right of the view's centre line
    int wall = 6000;       // mm from the camera

    // "bed near1000 h1300 t10", then " x-300" and " wall5500" where they
    // differ from 0 and 6000.
    std::string Name() const;
};

// The five kinds (a coffee table 1200 x 600 mm with its top at 450 mm, a
// bed 2000 x 1600 at 450, a desk 1400 x 700 and a dining table 2000 x 1000
// at 750, a counter 2000 x 1000 at 900, width across the view); near edges
// 1000, 2000, 3000 mm; heights 800, 1300, 1800 mm; tilts 0, 10, 20, 30
// degrees: 180 cases, in that nesting.
std::vector<FurnitureSweepCase> FurnitureSweepCases();
std::string FurnitureSweepScene(const FurnitureSweepCase& c, int frames, int seed = 0);

// A room as vela-evaluate --floor-sweep lists it: its name and its text.
struct FloorSweepRoom {
    std::string name;  // "floor-sweep " and the case's name
    std::string text;
};

// The sweep's rooms of one width (0: both), the furnished ones (320x240)
// last, `frames` frames each, at the scene's own sensor seed.
std::vector<FloorSweepRoom> FloorSweepRooms(int width, int frames);

// The sweep's 320x240 rooms without a person, the camera tilted `tilt`
// degrees down instead, for the steepest tilt that finds a floor: the 10
// empty ones (the sweep's heights and walls), then the 45 furnished ones
// (its kinds, near edges and heights), each at its own sensor seed (1 to 3
// in turn, named after the case as " seedN"). Names start "floor-sweep ".
std::vector<FloorSweepRoom> TiltedFloorRooms(int tilt, int frames);

// Rooms that no test was tuned on, at 320x240, each at its own sensor seed
// (1 to 4 in turn, named after the case as " seedN"): furnished ones,
// every kind with near edges 1200, 1600, 2400 mm, heights 900, 1100, 1500
// mm and tilts 5, 15, 25 degrees, the piece 300 mm off the centre line to
// one side or the other and the wall at 5500 or 7000 mm in turn (135
// rooms); then empty ones at heights 700, 1200, 1700, 1900 mm, tilts 0, 3,
// 8, 15, 25 degrees and walls at 4000, 5000, 7000 mm (60 rooms). Names
// start "floor-sweep held-out ".
std::vector<FloorSweepRoom> HeldOutFloorRooms(int frames);

}  // namespace vela::evaluate
