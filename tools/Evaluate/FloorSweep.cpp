/*
 * Builds the scene-file texts and names of the floor sweep's rooms. The case lists come from
 * nested loops over fixed values. Each case becomes text through RoomLines, followed by a person
 * line or by furniture boxes. FloorSweepRooms, TiltedFloorRooms and HeldOutFloorRooms each collect
 * these into a fresh list of named rooms. The latter two also give each room a sensor seed, chosen
 * from its position in that list, so the order in which rooms are appended decides the seeds.
 */
#include "Evaluate/FloorSweep.h"

namespace vela::evaluate {

// Fields in a fixed order, with the person suffix only when present: {1000, 5, 640, 3500, true}
// gives "h1000 t5 640x480 wall3500 person".
std::string FloorSweepCase::Name() const {
    return "h" + std::to_string(elevation) + " t" + std::to_string(tilt) + " " + std::to_string(width) + "x" +
           std::to_string(Height()) + " wall" + std::to_string(wall) + (person ? " person" : "");
}

// 5 heights × 5 tilts × 2 widths × 2 walls × 2 person states gives 200 cases; the innermost loop
// varies fastest, so neighbouring cases differ only in the person.
std::vector<FloorSweepCase> FloorSweepCases() {
    std::vector<FloorSweepCase> cases;
    for (int elevation : {600, 1000, 1500, 1800, 2200}) {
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

namespace {

// The camera, the frames, the wall facing the camera and, for a seed other
// than 0, the sensor's seed: the lines every room of the sweep starts with.
std::string RoomLines(int width, int height, int elevation, int tilt, int frames, int wall, int seed) {
    // For width 320, elevation 1000, tilt 0, 60 frames and wall 3500 this gives "camera
    // resolution=320x240 elevation=1000 tilt=0", "frames count=60 fps=30" and "wall z=3500", each
    // ending in a newline.
    std::string text = "camera resolution=" + std::to_string(width) + "x" + std::to_string(height) +
                       " elevation=" + std::to_string(elevation) + " tilt=" + std::to_string(tilt) + "\n" +
                       "frames count=" + std::to_string(frames) + " fps=30\n" + "wall z=" + std::to_string(wall) +
                       "\n";
    // With seed 0 no sensor line is written at all.
    if (seed != 0) {
        text += "sensor seed=" + std::to_string(seed) + "\n";
    }
    return text;
}

}  // namespace

std::string FloorSweepScene(const FloorSweepCase& c, int frames, int seed) {
    std::string text = RoomLines(c.width, c.Height(), c.elevation, c.tilt, frames, c.wall, seed);
    if (c.person) {
        // Off the centre and well in front of the near wall, so that it
        // hides floor in every pose that shows the floor near it.
        text += "person height=1750\n  at 0 pos=-400,2300\n";
    }
    return text;
}

namespace {

struct Furniture {
    const char* name;
    int width;   // across the view
    int depth;   // away from the camera
    int top;     // height of the top surface
    bool legs;
};

// Indexes the table by the enum's value, so the rows must stay in the enum's order, COFFEE_TABLE
// to COUNTER.
const Furniture& FurnitureOf(FurnitureSweepCase::Kind kind) {
    static const Furniture kinds[] = {
        {"coffee-table", 1200, 600, 450, true}, {"bed", 2000, 1600, 450, false},
        {"desk", 1400, 700, 750, true},         {"dining-table", 2000, 1000, 750, true},
        {"counter", 2000, 1000, 900, false},
    };
    return kinds[kind];
}

// Every furniture box in FurnitureSweepScene is centred at half its height, which puts its bottom
// at y 0.
std::string BoxLine(int x, int y, int z, int w, int h, int d) {
    return "box center=" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) +
           " size=" + std::to_string(w) + "," + std::to_string(h) + "," + std::to_string(d) + "\n";
}

}  // namespace

// Offset and wall appear only when they differ from 0 and 6000, so every case of
// FurnitureSweepCases gets a short name such as "desk near1000 h800 t0".
std::string FurnitureSweepCase::Name() const {
    return std::string(FurnitureOf(kind).name) + " near" + std::to_string(near) + " h" + std::to_string(elevation) +
           " t" + std::to_string(tilt) + (offset != 0 ? " x" + std::to_string(offset) : "") +
           (wall != 6000 ? " wall" + std::to_string(wall) : "");
}

// 5 kinds × 3 near edges × 3 heights × 4 tilts gives 180 cases, all centred and before a wall at
// 6000 mm.
std::vector<FurnitureSweepCase> FurnitureSweepCases() {
    std::vector<FurnitureSweepCase> cases;
    for (FurnitureSweepCase::Kind kind : {FurnitureSweepCase::COFFEE_TABLE, FurnitureSweepCase::BED,
                                          FurnitureSweepCase::DESK, FurnitureSweepCase::DINING_TABLE,
                                          FurnitureSweepCase::COUNTER}) {
        for (int near : {1000, 2000, 3000}) {
            for (int elevation : {800, 1300, 1800}) {
                for (int tilt : {0, 10, 20, 30}) {
                    cases.push_back({kind, near, elevation, tilt, 0, 6000});
                }
            }
        }
    }
    return cases;
}

std::string FurnitureSweepScene(const FurnitureSweepCase& c, int frames, int seed) {
    const Furniture& f = FurnitureOf(c.kind);
    std::string text = RoomLines(320, 240, c.elevation, c.tilt, frames, c.wall, seed);
    const int x = c.offset;
    // The depth of the piece's centre: a desk (700 deep) at near 1000 gives z 1350, so it spans
    // 1000 to 1700 mm.
    const int z = c.near + f.depth / 2;
    // Bed and counter are one box from the floor to the top: a counter's top at 900 gives centre y
    // 450 and height 900.
    if (!f.legs) {
        return text + BoxLine(x, f.top / 2, z, f.width, f.top, f.depth);
    }
    constexpr int kTop = 40;
    constexpr int kLeg = 50;
    // The top slab ends at the piece's top height: a desk (top 750) gets a slab centred at 730,
    // spanning 710 to 750.
    text += BoxLine(x, f.top - kTop / 2, z, f.width, kTop, f.depth);
    const int legHeight = f.top - kTop;
    // Leg centres are set in by half a leg, so their outer faces are flush with the top's edges: a
    // desk 1400 wide gives dx 675, so the legs reach ±700.
    const int dx = (f.width - kLeg) / 2;
    const int dz = (f.depth - kLeg) / 2;
    // One leg at each of the four corners, with sx and sz choosing the side.
    for (int sx : {-1, 1}) {
        for (int sz : {-1, 1}) {
            text += BoxLine(x + sx * dx, legHeight / 2, z + sz * dz, kLeg, legHeight, kLeg);
        }
    }
    return text;
}

std::vector<FloorSweepRoom> FloorSweepRooms(int width, int frames) {
    std::vector<FloorSweepRoom> rooms;
    for (const FloorSweepCase& c : FloorSweepCases()) {
        // Width 0 keeps both widths; otherwise only the cases of that width are kept.
        if (width == 0 || width == c.width) rooms.push_back({"floor-sweep " + c.Name(), FloorSweepScene(c, frames)});
    }
    // Furnished rooms are all 320x240, so a request for 640 only leaves them out.
    if (width == 0 || width == 320) {
        for (const FurnitureSweepCase& c : FurnitureSweepCases()) {
            rooms.push_back({"floor-sweep " + c.Name(), FurnitureSweepScene(c, frames)});
        }
    }
    return rooms;
}

namespace {

// Appends a room at its own sensor seed, 1 to `seeds` in turn over the
// list; `scene(seed)` is its text.
template <class Scene>
void AddSeeded(std::vector<FloorSweepRoom>& rooms, const std::string& name, int seeds, const Scene& scene) {
    // The seed cycles with the list's length, including rooms appended earlier by other loops: in
    // TiltedFloorRooms the 10 empty rooms take seeds 1,2,3,1,…,1, so the first furnished room gets
    // 1 + 10 % 3 = 2.
    const int seed = 1 + static_cast<int>(rooms.size() % seeds);
    rooms.push_back({name + " seed" + std::to_string(seed), scene(seed)});
}

}  // namespace

std::vector<FloorSweepRoom> TiltedFloorRooms(int tilt, int frames) {
    std::vector<FloorSweepRoom> rooms;
    for (FloorSweepCase c : FloorSweepCases()) {
        // Keeping tilt 0 only picks one case per height and wall (5 × 2 = 10) before the tilt is
        // replaced.
        if (c.width != 320 || c.person || c.tilt != 0) continue;
        c.tilt = tilt;
        // The lambda captures c by reference, which holds because AddSeeded calls it before the
        // loop moves on.
        AddSeeded(rooms, "floor-sweep " + c.Name(), 3, [&](int seed) { return FloorSweepScene(c, frames, seed); });
    }
    for (FurnitureSweepCase c : FurnitureSweepCases()) {
        // 5 kinds × 3 near edges × 3 heights = 45 cases.
        if (c.tilt != 0) continue;
        c.tilt = tilt;
        AddSeeded(rooms, "floor-sweep " + c.Name(), 3,
                  [&](int seed) { return FurnitureSweepScene(c, frames, seed); });
    }
    return rooms;
}

std::vector<FloorSweepRoom> HeldOutFloorRooms(int frames) {
    std::vector<FloorSweepRoom> rooms;
    const auto add = [&rooms](const std::string& name, const auto& scene) {
        AddSeeded(rooms, "floor-sweep held-out " + name, 4, scene);
    };
    for (FurnitureSweepCase::Kind kind : {FurnitureSweepCase::COFFEE_TABLE, FurnitureSweepCase::BED,
                                          FurnitureSweepCase::DESK, FurnitureSweepCase::DINING_TABLE,
                                          FurnitureSweepCase::COUNTER}) {
        for (int near : {1200, 1600, 2400}) {
            for (int elevation : {900, 1100, 1500}) {
                for (int tilt : {5, 15, 25}) {
                    // Offset and wall follow rooms.size(), just as the seed does: rooms 0 to 3 get
                    // (+300, 5500, seed 1), (−300, 5500, seed 2), (+300, 7000, seed 3) and (−300,
                    // 7000, seed 4), and the pattern repeats; 5 × 3 × 3 × 3 = 135 rooms.
                    const bool even = rooms.size() % 2 == 0;
                    const FurnitureSweepCase c{kind, near, elevation, tilt, even ? 300 : -300,
                                               rooms.size() % 4 < 2 ? 5500 : 7000};
                    add(c.Name(), [&](int seed) { return FurnitureSweepScene(c, frames, seed); });
                }
            }
        }
    }
    // The 135 furnished rooms come first, so the first empty room gets seed 1 + 135 % 4 = 4; 4 × 5
    // × 3 = 60 rooms.
    for (int elevation : {700, 1200, 1700, 1900}) {
        for (int tilt : {0, 3, 8, 15, 25}) {
            for (int wall : {4000, 5000, 7000}) {
                const FloorSweepCase c{elevation, tilt, 320, wall, false};
                add(c.Name(), [&](int seed) { return FloorSweepScene(c, frames, seed); });
            }
        }
    }
    return rooms;
}

}  // namespace vela::evaluate
