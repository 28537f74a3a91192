#pragma once

// The command line of vela-evaluate.

#include <cstdint>
#include <string>
#include <vector>

namespace vela::evaluate {

struct HandStart {
    int frame = 0;   // after this frame of the scene is read (from 0)
    int person = 1;  // the person's id in the truth (scene order, from 1)
    int side = 1;    // scene::kLeft (0) or kRight (1)
};

struct EvaluationOptions {
    bool hands = false;
    int frames = 0;  // 0: the scene's count
    int width = 0, height = 0;  // 0: the scene's camera
    bool hasSeed = false;
    uint64_t seed = 0;
    // --seeds: each scene once per sensor seed, with a summary over them;
    // empty: once, at the scene's seed (or --seed).
    std::vector<uint64_t> seeds;
    std::string recording;  // an .oni made of the (single) scene
    std::vector<HandStart> starts;
    bool startAtGestures = false;
    bool floorSweep = false;  // the floor sweep's rooms instead of scenes
    bool heldOut = false;     // with floorSweep: the rooms no test was tuned on
    int tilt = -1;            // with floorSweep: the tilted rooms at this tilt (degrees down); -1: none
    // User mode: skeleton tracking and pose detection started for each new
    // user (--no-skeleton: neither).
    bool skeletons = true;
    // User mode: a Markdown table of each scene's skeleton figures is
    // appended to this file; empty: none.
    std::string table;
    // User mode with skeletons: every tracked frame's legs are written to
    // this file (LegShape.h); empty: none.
    std::string legs;
    std::vector<std::string> scenes;  // files, or "default"
};

// False with the reason in `error` for a bad command line.
bool ParseEvaluationOptions(const std::vector<std::string>& args, EvaluationOptions& options, std::string& error);

// "FRAME:PERSON:left|right", e.g. "30:1:right".
bool ParseHandStart(const std::string& text, HandStart& start);

// "N" for the seeds 1 to N (N at most kMaxSeeds), or a list "A,B,C" of
// distinct seeds.
constexpr int kMaxSeeds = 1000;
bool ParseSeeds(const std::string& text, std::vector<uint64_t>& seeds);

// The command line of vela-evaluate-skeleton.
struct SkeletonCommandOptions {
    bool live = false;
    int frames = 0;             // 0: the scene's count
    int width = 0, height = 0;  // 0: the scene's camera
    int labelLevel = 2;         // Resolution: 2 is 160x120, 3 is 320x240, 4 is 640x480
    bool hasSeed = false;
    uint64_t seed = 0;
    std::vector<int> people;    // scene order from 0; empty: everyone
    bool perFrame = true;
    std::string calibrationDump;      // empty: no results dump
    // The learned estimator alone with the data files of this folder; empty: off.
    std::string learnedData;
    int learnedSamples = 70;  // "LBSPatchN"
    int learnedChecks = 8;    // "LBSSearchN"
    int learnedLevel = 2;     // its working resolution ("Resolution"): 2 is 160x120, 3 is 320x240
    std::vector<std::string> scenes;  // files, or "default"
};

// False with the reason in `error` for a bad command line.
bool ParseSkeletonOptions(const std::vector<std::string>& args, SkeletonCommandOptions& options, std::string& error);

}  // namespace vela::evaluate
