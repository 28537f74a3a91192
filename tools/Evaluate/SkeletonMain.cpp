// vela-evaluate-skeleton: runs the skeleton's components on scenes of the
// synthetic camera, on the inputs the user tracker's own preparation makes
// (live: the scene analyzer's labels; truth: the renderer's), and measures
// them against the scene renderer's truth. Prints JSON lines on standard
// output: one per frame, then one per scene (README.md). It links the
// skeleton's static libraries, not libVela2.so, so that the process holds
// one copy of the skeleton's process-wide settings.

#include <cstdio>
#include <string>
#include <vector>

#include "Evaluate/EvaluationOptions.h"
#include "Evaluate/LearnedEvaluation.h"
#include "Evaluate/SkeletonEvaluation.h"
#include "SceneRenderer/RegularFile.h"
#include "SceneRenderer/Scene.h"

using namespace vela::evaluate;

namespace {

const char kUsage[] =
    "usage: vela-evaluate-skeleton [options] SCENE|default...\n"
    "  --live                 the scene analyzer's labels (default: the truth's)\n"
    "  --frames N             frames to read after the first (default: the\n"
    "                         scene's count less one)\n"
    "  --resolution WxH       320x240 or 640x480 (default: the scene's camera)\n"
    "  --label-level WxH      the skeleton resolution, 160x120 (default),\n"
    "                         320x240 or 640x480 (with --resolution 640x480)\n"
    "  --seed N               replace the scene's sensor seed\n"
    "  --person P             report person P (scene order from 0); repeatable;\n"
    "                         default: everyone\n"
    "  --summary-only         the scene's line only\n"
    "  --calibration-dump DIR the calibration's per-frame results dump under\n"
    "                         DIR; the run stops when the dump ends it\n"
    "  --learned DIR          the learned estimator alone, with the data files\n"
    "                         of DIR (LBSParams1/2.lbd, LBSDatabase.lbd)\n"
    "  --learned-samples N    its samples per frame (default 70)\n"
    "  --learned-checks N     its search checks (default 8)\n"
    "  --learned-level WxH    its working resolution, 160x120 (default) or\n"
    "                         320x240\n";

bool ReadScene(const std::string& name, std::string& text, std::string& error) {
    if (name == "default") {
        text = vela::scene::DefaultSceneText();
        return true;
    }
    // As large as the renderer takes a scene file.
    if (vela::scene::ReadRegularFile(name, size_t{4} << 20, text, error)) {
        return true;
    }
    // The reason without the name, which the caller prints.
    const std::string named = name + ": ";
    error = "cannot be read, " + (error.compare(0, named.size(), named) == 0 ? error.substr(named.size()) : error);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    SkeletonCommandOptions options;
    std::string error;
    if (!ParseSkeletonOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "vela-evaluate-skeleton: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    int status = 0;
    for (const std::string& name : options.scenes) {
        SkeletonOptions run;
        run.name = name;
        run.frames = options.frames;
        run.live = options.live;
        run.people = options.people;
        run.width = options.width;
        run.height = options.height;
        run.labelLevel = static_cast<Resolution>(options.labelLevel);
        run.hasSeed = options.hasSeed;
        run.seed = options.seed;
        run.perFrame = options.perFrame;
        run.calibrationDump = options.calibrationDump;
        std::vector<std::string> lines;
        LearnedOptions learned;
        learned.dataDir = options.learnedData;
        learned.samples = options.learnedSamples;
        learned.checks = options.learnedChecks;
        learned.resolution = static_cast<Resolution>(options.learnedLevel);
        const bool read = ReadScene(name, run.sceneText, error);
        if (!read || !(learned.dataDir.empty() ? EvaluateSkeleton(run, lines, error)
                                               : EvaluateLearned(run, learned, lines, error))) {
            std::fprintf(stderr, "vela-evaluate-skeleton: %s: %s\n", name.c_str(), error.c_str());
            status = 1;
        }
        for (const std::string& line : lines) {
            std::printf("%s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    return status;
}
