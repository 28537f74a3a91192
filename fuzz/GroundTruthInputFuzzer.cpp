// The ground truth's files as a feature extractor's configuration read
// meets them: a ground-truth configuration (section "MotionCaptureData",
// key "MocapFilename" of section "GroundTruth") and the capture text export
// it designates, read, read again (a loaded file is not read twice), then
// every frame stepped through as a comparison would. The marker list must
// fit a frame and a frame must hold finite values for its markers and zeros
// after them; nothing may block on or run past the files.
// Input: on the first line "beside" or anything else; then the
// configuration's bytes up to a line "%%"; the rest is the capture file.
// The capture is written as "take.txt" and "capture.txt", the configuration
// as "take.TRUTH.ini" and "take.ini", all in one scratch folder; "beside"
// reads the first configuration, which finds "take.txt" beside it, anything
// else the second, which finds a capture only through "MocapFilename". The
// cache is emptied before each input.
// One reader serves every input, as one feature extractor reads its
// configuration again and again: a new one would reserve its frames afresh
// each time, which the sanitizer makes the most of the run. Inputs take
// turns between two folders, so that a file an input designates is never
// the one loaded before; an input that loads nothing leaves the previous
// input's data, which passed the checks then and must still pass them.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/GroundTruth/GroundTruthData.h"
#include "FuzzInput.h"
#include "QuorLibrary/Utilities/INIFileCache.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool Finite(const Vector3D<double>& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    INIFileCache::GetInstance().ClearCache();
    static GroundTruthData truth;
    static bool s_second = false;
    s_second = !s_second;
    const std::string folder = s_second ? "b/" : "a/";
    std::filesystem::create_directories(vela_fuzz::ScratchDir() + "/" + folder);

    const bool beside = vela_fuzz::TakeLine(data, size) == "beside";
    std::string ini;
    while (size > 0) {
        const std::string line = vela_fuzz::TakeLine(data, size);
        if (line == "%%") {
            break;
        }
        ini += line + "\n";
    }
    vela_fuzz::WriteScratchFile(folder + "take.txt", data, size);
    vela_fuzz::WriteScratchFile(folder + "capture.txt", data, size);
    const std::string truthIni = vela_fuzz::WriteScratchFile(folder + "take.TRUTH.ini", ini);
    const std::string plainIni = vela_fuzz::WriteScratchFile(folder + "take.ini", ini);
    const std::string& config = beside ? truthIni : plainIni;

    truth.ReadParameters(config, false);
    const std::string loaded = truth.GetLoadedPath();
    const size_t frames = truth.GetFrameCount();
    truth.ReadParameters(config, false);
    Check(truth.GetLoadedPath() == loaded && truth.GetFrameCount() == frames);

    const MotionCaptureData& capture = truth.GetMotionCaptureData();
    const size_t markers = capture.GetMarkerCount();
    Check(markers <= static_cast<size_t>(MotionCaptureFrameData::kMaxMarkers));
    Check(capture.GetMarkerTypes().size() == markers);
    for (const MotionCaptureData::DataType type : capture.GetMarkerTypes()) {
        Check(type == MotionCaptureData::POSITION || type == MotionCaptureData::ROTATION);
    }
    for (size_t i = 0; i < frames; ++i) {
        const MotionCaptureFrameData* frame = truth.GetFrame(i);
        Check(frame != nullptr && std::isfinite(frame->timeStamp));
        for (size_t m = 0; m < static_cast<size_t>(MotionCaptureFrameData::kMaxMarkers); ++m) {
            Check(m < markers ? Finite(frame->markers[m]) : frame->markers[m] == Vector3D<double>());
        }
    }
    Check(truth.GetFrame(frames) == nullptr);
    // Nothing without a file.
    Check(!loaded.empty() || (frames == 0 && markers == 0));
    return 0;
}
