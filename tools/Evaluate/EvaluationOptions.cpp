/*
 * Parses the argument lists of vela-evaluate and vela-evaluate-skeleton into their option structs,
 * reporting a bad command line as false with the reason in `error`. ParseInt is the one bounded
 * integer reader behind every numeric value. ParseSharedOption handles --frames, --resolution and
 * --seed for both commands. ParseEvaluationOptions reads every argument first and checks the
 * combinations of options only after the whole list is read.
 */
#include "Evaluate/EvaluationOptions.h"

#include <cerrno>
#include <cstdlib>

namespace vela::evaluate {

namespace {

// Rejects empty text and text longer than 19 characters, any trailing characters (so "12x" fails)
// and values outside [low, high] (so "-1" fails when low is 0). errno is cleared first, so the
// range error of strtoll is the only thing tested.
bool ParseInt(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty() || text.size() > 19) return false;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

// --frames, --resolution and --seed, as both commands take them: true when
// args[i] is one of them with its value (i then at the value), with the
// reason in `error` when the value is bad.
template <typename Options>
bool ParseSharedOption(const std::vector<std::string>& args, size_t& i, Options& options, std::string& error) {
    const std::string& arg = args[i];
    // Returns false when no value follows, so the caller's later branches see the bare flag; in
    // both commands it then falls through to "unknown option".
    if (i + 1 >= args.size() || (arg != "--frames" && arg != "--resolution" && arg != "--seed")) {
        return false;
    }
    // Returning true with `error` set is how a bad value is reported; each caller checks `error`
    // straight after.
    const std::string& text = args[++i];
    long long value = 0;
    if (arg == "--frames") {
        if (!ParseInt(text, 1, 10000000, value)) error = "bad --frames " + text;
        options.frames = static_cast<int>(value);
    } else if (arg == "--resolution") {
        // Only these two sizes are accepted; leaving width and height at 0 keeps the scene's
        // camera.
        if (text == "320x240") options.width = 320, options.height = 240;
        else if (text == "640x480") options.width = 640, options.height = 480;
        else error = "--resolution takes 320x240 or 640x480";
    } else {
        if (!ParseInt(text, 0, 4294967295LL, value)) error = "bad --seed " + text;
        options.hasSeed = true;
        options.seed = static_cast<uint64_t>(value);
    }
    return true;
}

}  // namespace

// "30:1:right" gives frame 30, person 1 and side 1. The frame must be in 0..10000000 and the
// person in 1..65535; any further colon stays in the side part and makes it fail the left/right
// test.
bool ParseHandStart(const std::string& text, HandStart& start) {
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) return false;
    long long frame = 0, person = 0;
    if (!ParseInt(text.substr(0, first), 0, 10000000, frame) ||
        !ParseInt(text.substr(first + 1, second - first - 1), 1, 65535, person)) {
        return false;
    }
    const std::string side = text.substr(second + 1);
    if (side != "left" && side != "right") return false;
    start.frame = static_cast<int>(frame);
    start.person = static_cast<int>(person);
    start.side = side == "left" ? 0 : 1;
    return true;
}

bool ParseSeeds(const std::string& text, std::vector<uint64_t>& seeds) {
    std::vector<uint64_t> parsed;
    long long value = 0;
    // Without a comma the text is a count: "3" gives the seeds {1, 2, 3}, and the count must be in
    // 1..kMaxSeeds.
    if (text.find(',') == std::string::npos) {
        if (!ParseInt(text, 1, kMaxSeeds, value)) return false;
        for (long long s = 1; s <= value; ++s) parsed.push_back(static_cast<uint64_t>(s));
    } else {
        size_t from = 0;
        for (;;) {
            const size_t comma = text.find(',', from);
            // With commas, every item must be a seed: "5," fails on its empty last item.
            const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            if (!ParseInt(item, 0, 4294967295LL, value)) return false;
            // A seed twice would count its run twice.
            for (uint64_t s : parsed) {
                if (s == static_cast<uint64_t>(value)) return false;
            }
            parsed.push_back(static_cast<uint64_t>(value));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        // The list may name at most kMaxSeeds seeds, the same cap as the count form.
        if (parsed.size() > static_cast<size_t>(kMaxSeeds)) return false;
    }
    // `seeds` is changed only on success, so a failed parse leaves it as it was.
    seeds = parsed;
    return true;
}

bool ParseEvaluationOptions(const std::vector<std::string>& args, EvaluationOptions& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--hands") {
            options.hands = true;
        } else if (arg == "--floor-sweep") {
            options.floorSweep = true;
        } else if (arg == "--held-out") {
            options.heldOut = true;
        } else if (arg == "--start-at-gestures") {
            options.startAtGestures = true;
        } else if (arg == "--no-skeleton") {
            options.skeletons = false;
        } else if (ParseSharedOption(args, i, options, error)) {
            if (!error.empty()) return false;
        } else if (arg == "--seeds" && hasValue) {
            // The comma expression sets the reason and then returns false.
            if (!ParseSeeds(args[++i], options.seeds)) return error = "bad --seeds " + args[i], false;
        } else if (arg == "--tilt" && hasValue) {
            long long tilt = 0;
            if (!ParseInt(args[++i], 0, 89, tilt)) return error = "bad --tilt " + args[i], false;
            options.tilt = static_cast<int>(tilt);
        } else if (arg == "--recording" && hasValue) {
            options.recording = args[++i];
        } else if (arg == "--table" && hasValue) {
            options.table = args[++i];
        } else if (arg == "--legs" && hasValue) {
            options.legs = args[++i];
        } else if (arg == "--start-hand" && hasValue) {
            HandStart start;
            if (!ParseHandStart(args[++i], start)) return error = "bad --start-hand " + args[i], false;
            options.starts.push_back(start);
        } else if (!arg.empty() && arg[0] == '-') {
            return error = "unknown option " + arg, false;
        } else {
            options.scenes.push_back(arg);
        }
    }
    // A floor sweep runs its own rooms, so scenes, a recording and --hands are refused with it.
    if (options.floorSweep) {
        if (!options.scenes.empty() || !options.recording.empty() || options.hands) {
            return error = "--floor-sweep takes no scene, recording or --hands", false;
        }
        // tilt stays -1 unless --tilt was given, so tilt >= 0 means the option was used.
        if (options.heldOut && options.tilt >= 0) return error = "--held-out or --tilt, not both", false;
        // A width of 0 (the default camera) passes here; only an explicit 640x480 is refused.
        if ((options.heldOut || options.tilt >= 0) && options.width != 0 && options.width != 320) {
            return error = "the held-out and the tilted rooms are 320x240", false;
        }
        return true;
    }
    // Outside a floor sweep, --held-out and --tilt have no meaning.
    if (options.heldOut || options.tilt >= 0) return error = "--held-out and --tilt go with --floor-sweep", false;
    if (options.scenes.empty()) return error = "no scene", false;
    if (!options.recording.empty() && options.scenes.size() != 1) {
        return error = "a recording needs exactly the one scene it was made of", false;
    }
    // --seeds renders each scene again per seed, which a fixed --seed or a recorded file cannot
    // do.
    if (!options.seeds.empty() && (options.hasSeed || !options.recording.empty())) {
        return error = "--seeds draws each scene anew: not with --seed or --recording", false;
    }
    if (!options.hands && (!options.starts.empty() || options.startAtGestures)) {
        return error = "--start-hand and --start-at-gestures need --hands", false;
    }
    // The last three checks keep the skeleton-only outputs away from hands mode and from runs
    // without skeletons.
    if (options.hands && !options.skeletons) return error = "--no-skeleton is for the user mode", false;
    if (options.hands && !options.table.empty()) return error = "--table is for the user mode", false;
    if ((options.hands || !options.skeletons) && !options.legs.empty()) {
        return error = "--legs is for the user mode with skeletons", false;
    }
    return true;
}

bool ParseSkeletonOptions(const std::vector<std::string>& args, SkeletonCommandOptions& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        long long value = 0;
        if (arg == "--live") {
            options.live = true;
        } else if (arg == "--summary-only") {
            options.perFrame = false;
        } else if (ParseSharedOption(args, i, options, error)) {
            if (!error.empty()) return false;
        } else if (arg == "--label-level" && hasValue) {
            const std::string& text = args[++i];
            // The numbers are the Resolution values given in the header: 2 is 160x120, 3 is
            // 320x240, 4 is 640x480.
            if (text == "160x120") options.labelLevel = 2;
            else if (text == "320x240") options.labelLevel = 3;
            else if (text == "640x480") options.labelLevel = 4;
            else return error = "--label-level takes 160x120, 320x240 or 640x480", false;
        } else if (arg == "--calibration-dump" && hasValue) {
            options.calibrationDump = args[++i];
            if (options.calibrationDump.empty()) return error = "--calibration-dump takes a folder", false;
        } else if (arg == "--learned" && hasValue) {
            options.learnedData = args[++i];
            if (options.learnedData.empty()) return error = "--learned takes a folder", false;
        } else if (arg == "--learned-samples" && hasValue) {
            if (!ParseInt(args[++i], 1, 500, value)) return error = "bad --learned-samples " + args[i], false;
            options.learnedSamples = static_cast<int>(value);
        } else if (arg == "--learned-checks" && hasValue) {
            if (!ParseInt(args[++i], 1, 100000, value)) return error = "bad --learned-checks " + args[i], false;
            options.learnedChecks = static_cast<int>(value);
        } else if (arg == "--learned-level" && hasValue) {
            const std::string& text = args[++i];
            if (text == "160x120") options.learnedLevel = 2;
            else if (text == "320x240") options.learnedLevel = 3;
            else return error = "--learned-level takes 160x120 or 320x240", false;
        } else if (arg == "--person" && hasValue) {
            // --person may be repeated; each index in 0..9 is appended, and a duplicate is kept.
            if (!ParseInt(args[++i], 0, 9, value)) return error = "bad --person " + args[i], false;
            options.people.push_back(static_cast<int>(value));
        } else if (!arg.empty() && arg[0] == '-') {
            return error = "unknown option " + arg, false;
        } else {
            options.scenes.push_back(arg);
        }
    }
    // The options are otherwise free to combine; only a scene is required.
    if (options.scenes.empty()) return error = "no scene", false;
    return true;
}

}  // namespace vela::evaluate
