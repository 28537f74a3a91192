#pragma once

// What one run of the learned-data generator makes: how many training scenes
// and frames, how they are split over workers, the entry budget of the
// database and the seed every random choice derives from.

#include <cstdint>
#include <string>

namespace vela_learned {

struct Settings {
    uint64_t seed = 1;
    // Training scenes; each is rendered for framesPerScene frames of which
    // every frameStep-th (from frame 0) is learnt.
    int scenes = 100;
    int framesPerScene = 9;
    int frameStep = 4;
    // The database keeps at most this many entries after removing repeats.
    int maxEntries = 4000;
    // Edge records per sample of the training mode ("skip_edge_points_on_learning").
    int skipEdgePoints = 2;
    // Processes rendering a fixed share of the scenes each (scene i goes to
    // worker i mod workers); the output does not depend on it.
    int workers = 1;
    // Largest share of descriptor values outside 0 .. 255 before truncation.
    double maxWrappedShare = 0.001;
    std::string outputDir;
    std::string parameterBase = "LBSParams";  // "<base>1.lbd", "<base>2.lbd"
    std::string databaseName = "LBSDatabase.lbd";
    std::string manifestName = "LBSData.manifest";
    // Build the nearest-neighbour index beside the database when done.
    bool buildIndex = true;
};

}  // namespace vela_learned

namespace vela_learned {

// The committed test fixture (tests/tools/LearnedData/fixture) and the
// shipped data (data/Vela2): seed and sizes; the output folder and the
// workers are kept from `s`.
inline Settings Preset(Settings s, uint64_t seed, int scenes, int maxEntries) {
    s.seed = seed;
    s.scenes = scenes;
    s.maxEntries = maxEntries;
    s.framesPerScene = 9;
    s.frameStep = 4;
    s.skipEdgePoints = 2;
    return s;
}
inline Settings FixtureSettings(Settings s) { return Preset(s, 64, 100, 4000); }
inline Settings ShippedSettings(Settings s) { return Preset(s, 2026, 1400, 420000); }

}  // namespace vela_learned
