// vela-record-oni: records frames of a synthetic device through OpenNI2's own
// recorder into an .oni file. It runs against the build tree's OpenNI2
// harness, so it finds the synthetic camera's driver.

#include <OniCAPI.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SceneRenderer/Scene.h"
#include "SyntheticCamera/DepthImageFile.h"
#include "SyntheticCamera/DeviceUri.h"
#include "SyntheticCamera/RecordingCache.h"

namespace {

using vela::synthetic::EncodeUriValue;
using vela::synthetic::IsSyntheticUri;

constexpr int kWaitTimeoutMs = 10000;
constexpr int kWaitStepMs = 50;
constexpr int kPlaybackWaitMs = 2000;
// OpenNI2's recorder is started on a thread of its own and drops the frames
// it is given before that thread has run: on a loaded machine the first
// frames of a recording went missing. No call tells when it has run.
constexpr int kRecorderStartMs = 200;
constexpr int kFileWaitMs = 1000;

void PrintUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vela-record-oni [options] SOURCE OUTPUT.oni\n"
                 "  SOURCE       a device URI (synthetic://...), a scene file, or 'default'\n"
                 "  --frames N   frames to record (30)\n"
                 "  --overwrite  replace OUTPUT if it exists (never one of the inputs)\n"
                 "  --resolution WxH, --seed N, --mirror on|off\n"
                 "               device options added to the URI\n");
}

// The files a device reads: a scene file and its motion clips, or the
// images of a folder. Unreadable sources give none; opening reports them.
std::vector<std::string> SourceFiles(const std::string& uri) {
    std::vector<std::string> files;
    vela::synthetic::DeviceConfig config;
    std::string error;
    if (!vela::synthetic::ParseDeviceUri(uri, config, error)) return files;
    if (config.kind == vela::synthetic::SourceKind::Images) {
        vela::synthetic::ListDepthImages(config.path, files, error);
    } else if (config.kind == vela::synthetic::SourceKind::Scene) {
        files.push_back(config.path);
        vela::scene::Scene scene;
        if (vela::scene::LoadSceneFile(config.path, scene, error)) {
            for (const vela::scene::PersonDef& person : scene.people) {
                for (const vela::scene::ClipUse& clip : person.clips) files.push_back(clip.file);
            }
        }
    }
    return files;
}

// What a recording of `uri` (parsed into `config`) is drawn from beyond the
// renderer's and this camera's sources (the cache's versions): the device
// and its options as given, and the bytes of the scene file and its motion
// clips, whatever their names. Empty for what is not kept: an image
// folder's frames are not drawn, and a source that cannot be read whole is
// recorded as it stands.
std::string RecordingInputs(const std::string& uri, const vela::synthetic::DeviceConfig& config) {
    if (config.kind == vela::synthetic::SourceKind::Images) return "";
    const std::string rest = uri.substr(std::strlen(vela::synthetic::kUriScheme));
    std::string inputs;
    for (size_t pos = 0; pos <= rest.size();) {
        size_t end = rest.find_first_of("?&", pos);
        if (end == std::string::npos) end = rest.size();
        const std::string item = rest.substr(pos, end - pos);
        if (item.rfind("file=", 0) != 0) inputs += item + "\n";
        pos = end + 1;
    }
    for (const std::string& file : SourceFiles(uri)) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        if (!in || !(bytes << in.rdbuf())) return "";
        const std::string text = bytes.str();
        inputs += std::to_string(text.size()) + "\n" + text;
    }
    return inputs;
}

// An existing output is replaced only when asked, and never when it is one
// of the files being recorded.
bool CheckOutput(const std::string& output, const std::string& uri, bool overwrite) {
    struct stat target;
    if (stat(output.c_str(), &target) != 0) return true;
    for (const std::string& input : SourceFiles(uri)) {
        struct stat info;
        if (stat(input.c_str(), &info) == 0 && info.st_dev == target.st_dev && info.st_ino == target.st_ino) {
            std::fprintf(stderr, "vela-record-oni: %s is one of the recording's inputs (%s)\n", output.c_str(),
                         input.c_str());
            return false;
        }
    }
    if (!overwrite) {
        std::fprintf(stderr, "vela-record-oni: %s exists (--overwrite replaces it)\n", output.c_str());
        return false;
    }
    return true;
}

std::atomic<bool> g_deviceFailed{false};

void OnDeviceState(const OniDeviceInfo*, OniDeviceState state, void*) {
    if (state == ONI_DEVICE_STATE_ERROR) g_deviceFailed = true;
}

struct Session {
    OniDeviceHandle device = nullptr;
    OniStreamHandle stream = nullptr;
    OniRecorderHandle recorder = nullptr;
    OniCallbackHandle callbacks = nullptr;
    bool initialized = false;

    ~Session() {
        if (recorder) oniRecorderDestroy(&recorder);
        if (callbacks) oniUnregisterDeviceCallbacks(callbacks);
        if (stream) {
            oniStreamStop(stream);
            oniStreamDestroy(stream);
        }
        if (device) oniDeviceClose(device);
        if (initialized) oniShutdown();
    }
};

int Fail(const char* what) {
    std::fprintf(stderr, "vela-record-oni: %s: %s\n", what, oniGetExtendedError());
    return 1;
}

// Waits for the stream's next frame; false when the device reports an error
// or none comes in time.
bool WaitForFrame(OniStreamHandle stream) {
    for (int waited = 0; waited < kWaitTimeoutMs && !g_deviceFailed; waited += kWaitStepMs) {
        int ready = -1;
        const OniStatus status = oniWaitForAnyStream(&stream, 1, &ready, kWaitStepMs);
        if (status == ONI_STATUS_OK) return !g_deviceFailed;
        if (status != ONI_STATUS_TIME_OUT) return false;
    }
    return false;
}

// Reads the stream's next frame and gives it back at once.
bool TakeFrame(OniStreamHandle stream) {
    OniFrame* frame = nullptr;
    if (oniStreamReadFrame(stream, &frame) != ONI_STATUS_OK) return false;
    oniFrameRelease(frame);
    return true;
}

std::atomic<bool> g_playbackEnded{false};

void OnPlaybackState(const OniDeviceInfo*, OniDeviceState state, void*) {
    if (state == ONI_DEVICE_STATE_EOF || state == ONI_DEVICE_STATE_ERROR) g_playbackEnded = true;
}

// The depth frames OpenNI2's player gives from the written file, up to
// `expected`; -1 when the file does not play at all. (The frame count in
// the file's header is written at the end from what was recorded, not from
// what reached the file, so only playing tells.) OpenNI2's file player can
// crash in its own thread while its device is closed (seen on a loaded
// machine, about one run in thirty), so the player is left open and the
// process ends without OpenNI2's teardown (EndWithoutTeardown).
int PlayedFrames(const std::string& output, int expected) {
    if (oniInitialize(ONI_API_VERSION) != ONI_STATUS_OK) return -1;
    OniCallbackHandle callbacks = nullptr;
    OniDeviceCallbacks watch{nullptr, nullptr, &OnPlaybackState};
    if (oniRegisterDeviceCallbacks(&watch, nullptr, &callbacks) != ONI_STATUS_OK) return -1;
    g_playbackEnded = false;
    int played = -1;
    OniDeviceHandle device = nullptr;
    if (oniDeviceOpen(output.c_str(), &device) == ONI_STATUS_OK) {
        const float speed = -1.0f;  // one frame per read
        const OniBool repeat = FALSE;
        OniStreamHandle stream = nullptr;
        if (oniDeviceSetProperty(device, ONI_DEVICE_PROPERTY_PLAYBACK_SPEED, &speed, sizeof speed) == ONI_STATUS_OK &&
            oniDeviceSetProperty(device, ONI_DEVICE_PROPERTY_PLAYBACK_REPEAT_ENABLED, &repeat, sizeof repeat) ==
                ONI_STATUS_OK &&
            oniDeviceCreateStream(device, ONI_SENSOR_DEPTH, &stream) == ONI_STATUS_OK) {
            if (oniStreamStart(stream) == ONI_STATUS_OK) {
                played = 0;
                while (played < expected) {
                    // The player reports its end as soon as it has handed on
                    // the last frame, which may not have been read yet: after
                    // the end only frames already waiting are read.
                    const bool ended = g_playbackEnded;
                    int ready = -1;
                    if (oniWaitForAnyStream(&stream, 1, &ready, ended ? 0 : kPlaybackWaitMs) != ONI_STATUS_OK) break;
                    if (!TakeFrame(stream)) break;
                    ++played;
                }
            }
        }
    }
    return played;
}

// Ends the process once what it printed is out, without running OpenNI2's
// teardown (see PlayedFrames); sanitizer builds check for leaks first.
[[noreturn]] void EndWithoutTeardown(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

// Opens the device and its depth stream into `s`; what failed, or empty.
std::string OpenDepth(const std::string& uri, Session& s) {
    if (oniDeviceOpen(uri.c_str(), &s.device) != ONI_STATUS_OK) {
        s.device = nullptr;
        return "cannot open " + uri;
    }
    if (oniDeviceCreateStream(s.device, ONI_SENSOR_DEPTH, &s.stream) != ONI_STATUS_OK) {
        s.stream = nullptr;
        return "cannot create the depth stream";
    }
    return "";
}

// Reads the frames, with no recorder yet, so that the device draws them into
// the frame cache. OpenNI2's recorder polls its queues without ever waiting,
// and while the frames were drawn beside it it took as much processor time
// as the drawing; read back from the cache, they pass it in a fraction of
// that. A failure here is left to the recording to report.
void DrawIntoFrameCache(const std::string& uri, int frames) {
    Session s;
    if (!OpenDepth(uri, s).empty() || oniStreamStart(s.stream) != ONI_STATUS_OK) return;
    for (int i = 0; i < frames; ++i) {
        if (!WaitForFrame(s.stream) || !TakeFrame(s.stream)) return;
    }
}

off_t FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Waits, up to kFileWaitMs, until `path` holds more than `size` bytes; its
// size then, or -1 when it did not grow. The recorder writes each frame on
// its own thread and tells nothing of it, and it lost the last frame of
// recordings whose frames came at once: each frame is waited for on the file
// before the next is read, and stopping waits for the last. A file that
// stopped growing (a full disk) is not waited for again; playing it back
// tells what it lacks.
off_t WaitForGrowth(const std::string& path, off_t size) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFileWaitMs);
    for (off_t now = FileSize(path);; now = FileSize(path)) {
        if (now > size) return now;
        if (std::chrono::steady_clock::now() >= until) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Records into `output`, with the frames drawn into the frame cache first
// where `drawFirst`; the session's OpenNI2 is shut down on return.
int RecordFrames(const std::string& uri, int frames, const std::string& output, bool drawFirst) {
    Session s;
    if (oniInitialize(ONI_API_VERSION) != ONI_STATUS_OK) return Fail("cannot initialise OpenNI2");
    s.initialized = true;
    OniDeviceCallbacks callbacks{nullptr, nullptr, &OnDeviceState};
    if (oniRegisterDeviceCallbacks(&callbacks, nullptr, &s.callbacks) != ONI_STATUS_OK) {
        s.callbacks = nullptr;
        return Fail("cannot watch the device");
    }
    if (drawFirst) DrawIntoFrameCache(uri, frames);
    const std::string failed = OpenDepth(uri, s);
    if (!failed.empty()) return Fail(failed.c_str());
    // OpenNI2's recorder crashes on a file it cannot create, so try first.
    FILE* probe = std::fopen(output.c_str(), "wb");
    if (probe == nullptr) {
        std::fprintf(stderr, "vela-record-oni: cannot create %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    std::fclose(probe);
    if (oniCreateRecorder(output.c_str(), &s.recorder) != ONI_STATUS_OK) {
        s.recorder = nullptr;
        return Fail(("cannot create " + output).c_str());
    }
    // Lossless, so that playback gives the very depth that was rendered.
    if (oniRecorderAttachStream(s.recorder, s.stream, FALSE) != ONI_STATUS_OK ||
        oniRecorderStart(s.recorder) != ONI_STATUS_OK) {
        return Fail("cannot start recording");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRecorderStartMs));
    off_t written = FileSize(output);
    if (oniStreamStart(s.stream) != ONI_STATUS_OK) return Fail("cannot start the depth stream");
    for (int i = 0; i < frames; ++i) {
        if (!WaitForFrame(s.stream)) {
            std::fprintf(stderr, "vela-record-oni: no frame %d%s %s; %s is incomplete\n", i + 1,
                         g_deviceFailed ? ": the device reported an error:" : ":", oniGetExtendedError(),
                         output.c_str());
            return 1;
        }
        if (!TakeFrame(s.stream)) return Fail("cannot read a frame");
        if (written >= 0) written = WaitForGrowth(output, written);
    }
    // Destroying the recorder writes out what it still holds.
    oniRecorderStop(s.recorder);
    if (oniRecorderDestroy(&s.recorder) != ONI_STATUS_OK) return Fail(("cannot finish " + output).c_str());
    s.recorder = nullptr;
    return 0;
}

// The status of an attempt whose file lacks frames.
constexpr int kShortRecording = 3;
constexpr int kAttempts = 3;

// One attempt; the process ends with its status.
[[noreturn]] void RecordOnce(const std::string& uri, int frames, const std::string& output, bool drawFirst,
                             bool again) {
    if (RecordFrames(uri, frames, output, drawFirst) != 0) EndWithoutTeardown(1);
    // The recorder writes on its own thread and reports no lost frame: a
    // recording is only a success once the file plays every frame back.
    const int written = PlayedFrames(output, frames);
    if (written != frames) {
        std::fprintf(stderr, "vela-record-oni: %s holds %d of the %d frames read%s%s\n", output.c_str(),
                     written < 0 ? 0 : written, frames, written < 0 ? " (it does not play)" : "",
                     again ? "; recording again" : "");
        EndWithoutTeardown(kShortRecording);
    }
    std::printf("recorded %d frames of %s to %s\n", frames, uri.c_str(), output.c_str());
    EndWithoutTeardown(0);
}

// Now and then, on a loaded machine, OpenNI2's recorder loses a frame it
// was given; such a recording is made again. Each attempt runs in a process
// of its own, as OpenNI2 cannot be started again in a process that has
// played a file (see PlayedFrames). With a recording cache, a recording of
// the same inputs kept earlier is copied instead, and a new one is kept
// once it played back whole.
int Record(const std::string& uri, int frames, const std::string& output, bool overwrite,
           const vela::synthetic::RecordingCache* cache) {
    if (!CheckOutput(output, uri, overwrite)) return 1;
    vela::synthetic::DeviceConfig config;
    std::string error;
    const bool parsed = vela::synthetic::ParseDeviceUri(uri, config, error);
    const std::string inputs = cache != nullptr && parsed ? RecordingInputs(uri, config) : std::string();
    if (!inputs.empty() && cache->Fetch(inputs, config.nWidth, config.nHeight, frames, output)) {
        std::printf("recorded %d frames of %s to %s (kept from an earlier recording of the same inputs)\n", frames,
                    uri.c_str(), output.c_str());
        return 0;
    }
    // What a frame cache cannot store would be drawn twice.
    const bool drawFirst = !inputs.empty() && cache->Storing();
    for (int attempt = 1;; ++attempt) {
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = fork();
        if (child < 0) {
            std::fprintf(stderr, "vela-record-oni: cannot start a recording: %s\n", std::strerror(errno));
            return 1;
        }
        if (child == 0) RecordOnce(uri, frames, output, drawFirst, attempt < kAttempts);
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) return 1;
        }
        if (!WIFEXITED(status)) {
            std::fprintf(stderr, "vela-record-oni: the recording ended on signal %d\n",
                         WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            return 1;
        }
        const int code = WEXITSTATUS(status);
        if (code == 0 && !inputs.empty()) cache->Keep(inputs, config.nWidth, config.nHeight, frames, output);
        if (code != kShortRecording) return code;
        if (attempt == kAttempts) return 1;
    }
}

bool ParseCount(const char* text, int& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 1 || parsed > 1000000) return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::unique_ptr<vela::synthetic::RecordingCache> cache = vela::synthetic::RecordingCache::FromEnvironment();
    int frames = 30;
    bool overwrite = false;
    std::string options;
    std::string positional[2];
    int positionalCount = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            PrintUsage(stdout);
            return 0;
        } else if (arg == "--overwrite") {
            overwrite = true;
        } else if (arg == "--frames" && hasValue) {
            if (!ParseCount(argv[++i], frames)) {
                std::fprintf(stderr, "vela-record-oni: --frames needs a positive count\n");
                return 2;
            }
        } else if ((arg == "--resolution" || arg == "--seed" || arg == "--mirror") && hasValue) {
            options += "&" + arg.substr(2) + "=" + EncodeUriValue(argv[++i]);
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "vela-record-oni: unknown option or missing value: %s\n", arg.c_str());
            PrintUsage(stderr);
            return 2;
        } else if (positionalCount < 2) {
            positional[positionalCount++] = arg;
        } else {
            PrintUsage(stderr);
            return 2;
        }
    }
    if (positionalCount != 2) {
        PrintUsage(stderr);
        return 2;
    }

    std::string uri;
    const std::string& source = positional[0];
    if (IsSyntheticUri(source.c_str())) {
        uri = source;
    } else if (source == "default") {
        uri = vela::synthetic::kDefaultDeviceUri;
    } else {
        uri = std::string(vela::synthetic::kUriScheme) + "scene?file=" + EncodeUriValue(source);
    }
    if (!options.empty()) {
        options[0] = uri.find('?') == std::string::npos ? '?' : '&';
        uri += options;
    }
    EndWithoutTeardown(Record(uri, frames, positional[1], overwrite, cache.get()));
}
