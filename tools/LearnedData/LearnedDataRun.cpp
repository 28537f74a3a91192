/*
 * Produces the learned estimator's data files. Generate checks the settings and writes the
 * parameter files for scales 1 and 2. It then forks workers that render training scenes, each into
 * its own binary file, and merges those files by scene index. After checking the share of
 * out-of-range descriptor values, it reduces the entries, writes the database, optionally builds
 * the index, and finally writes a manifest with file sizes and FNV-1a checksums. Worker files are
 * written by RunWorker and read by ReadWorker in the same field order.
 */
#include "LearnedData/LearnedDataRun.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LbdWriter/LbdWriter.h"
#include "LearnedData/ParameterDesign.h"
#include "LearnedData/TrainingScenes.h"

namespace vela_learned {

namespace {

template <typename T>
void Put(std::ostream& out, const T& v) {
    // Put writes the raw in-memory bytes of the value in host layout, so Put and Get must handle
    // the same types in the same order.
    out.write(reinterpret_cast<const char*>(&v), sizeof v);
}
template <typename T>
bool Get(std::istream& in, T& v) {
    // Get is false at the end of the stream or on a short read.
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&v), sizeof v));
}

std::string WorkerPath(const Settings& s, int worker) {
    // Each worker has its own file in the output directory, which is removed once read.
    return s.outputDir + "/.learned-data-worker-" + std::to_string(worker) + ".bin";
}

// A worker's share: scenes w, w + W, ...; each scene's frames into its file.
int RunWorker(const Settings& s, const TrainingScenes& maker, int worker, const std::string& parameterBase) {
    std::ofstream out(WorkerPath(s, worker), std::ios::binary | std::ios::trunc);
    // With 3 workers and 7 scenes, worker 1 takes scenes 1 and 4.
    for (int scene = worker; scene < s.scenes; scene += s.workers) {
        Collected c;
        std::string error;
        if (!CollectScene(maker.Scene(s.seed, scene, s.framesPerScene, s.frameStep), s.framesPerScene, s.frameStep,
                          parameterBase, c, error)) {
            std::fprintf(stderr, "vela-learned-data: scene %d: %s\n", scene, error.c_str());
            // A failed scene ends the worker with 1, which the parent treats as failure.
            return 1;
        }
        // Record layout: the scene index, projection factor, three counters and frame count, then
        // per frame gt_wp, an entry count and the raw entries.
        Put(out, static_cast<int32_t>(scene));
        Put(out, c.projectionFactor);
        Put(out, c.descriptorValues);
        Put(out, c.wrappedValues);
        Put(out, c.droppedFrames);
        Put(out, static_cast<int32_t>(c.frames.size()));
        for (const TrainingFrame& f : c.frames) {
            Put(out, f.gt_wp);
            Put(out, static_cast<int32_t>(f.entries.size()));
            out.write(reinterpret_cast<const char*>(f.entries.data()),
                      static_cast<std::streamsize>(f.entries.size() * sizeof(Entry)));
        }
    }
    // The stream state is checked only once, after all scenes.
    return out.good() ? 0 : 1;
}

bool ReadWorker(const std::string& path, std::map<int, Collected>& scenes) {
    std::ifstream in(path, std::ios::binary);
    int32_t scene;
    // The loop ends cleanly when no further scene index can be read; a record cut after its index
    // returns false.
    while (Get(in, scene)) {
        Collected& c = scenes[scene];
        int32_t frames = 0;
        if (!Get(in, c.projectionFactor) || !Get(in, c.descriptorValues) || !Get(in, c.wrappedValues) ||
            !Get(in, c.droppedFrames) || !Get(in, frames))
            return false;
        c.frames.resize(static_cast<size_t>(frames));
        for (TrainingFrame& f : c.frames) {
            int32_t n = 0;
            if (!Get(in, f.gt_wp) || !Get(in, n)) return false;
            f.entries.resize(static_cast<size_t>(n));
            if (!in.read(reinterpret_cast<char*>(f.entries.data()), static_cast<std::streamsize>(n * sizeof(Entry))))
                return false;
        }
    }
    return true;
}

bool RenderAll(const Settings& s, const std::string& parameterBase, Collected& all,
               std::vector<std::string>& clipNames, std::string& error) {
    TrainingScenes maker;
    std::vector<std::string> clips;
    // Clips are loaded before forking, so each child inherits the loaded scene maker.
    if (!DefaultClipPaths(clips, error) || !maker.Load(DefaultJointLimitsDir(), clips, error)) return false;
    for (const std::string& why : maker.Skipped()) std::fprintf(stderr, "vela-learned-data: clip left out: %s\n", why.c_str());
    clipNames = maker.ClipNames();
    // Worker processes: each opens its own camera session, engine and hub.
    std::vector<pid_t> pids;
    for (int w = 0; w < s.workers; ++w) {
        // Flushing first stops buffered output from being written by both parent and child.
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            error = "can't start a worker";
            return false;
        }
        // _exit skips the exit handlers and stdio flushing copied from the parent.
        if (pid == 0) _exit(RunWorker(s, maker, w, parameterBase));
        pids.push_back(pid);
    }
    bool ok = true;
    // Every child is waited for, even after a failure. A child that did not exit normally with 0
    // counts as a failure.
    for (pid_t pid : pids) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
    }
    std::map<int, Collected> scenes;
    for (int w = 0; w < s.workers; ++w) {
        if (ok && !ReadWorker(WorkerPath(s, w), scenes)) ok = false;
        // Each worker file is removed even when its reading is skipped or fails.
        std::remove(WorkerPath(s, w).c_str());
    }
    // A scene count other than the requested one also counts as failure.
    if (!ok || static_cast<int>(scenes.size()) != s.scenes) {
        error = "a worker failed";
        return false;
    }
    // The map iterates in ascending scene index, so the frames are merged in scene order whichever
    // worker rendered them. The projection factor ends as the last scene's value.
    for (auto& [index, c] : scenes) {
        all.projectionFactor = c.projectionFactor;
        all.descriptorValues += c.descriptorValues;
        all.wrappedValues += c.wrappedValues;
        all.droppedFrames += c.droppedFrames;
        for (TrainingFrame& f : c.frames) all.frames.push_back(std::move(f));
    }
    return true;
}

}  // namespace

std::string FileChecksum(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    // This is 64-bit FNV-1a: start from the offset basis, then for each byte xor it in and
    // multiply by the prime. An empty file yields the basis itself.
    uint64_t h = 1469598103934665603ull;
    char buffer[65536];
    // The last partial chunk fails the read but still has gcount bytes, and those are hashed.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            h ^= static_cast<uint8_t>(buffer[i]);
            h *= 1099511628211ull;
        }
    }
    char text[17];
    // The result is 16 lowercase hex digits, zero padded. An unopenable file gives an empty string
    // instead.
    std::snprintf(text, sizeof text, "%016" PRIx64, h);
    return text;
}

std::string ManifestText(const Settings& s, const RunReport& r) {
    std::ostringstream m;
    m << "# Learned estimator data, made by vela-learned-data (tools/LearnedData/README.md)\n";
    m << "seed=" << s.seed << "\nscenes=" << s.scenes << "\nframes_per_scene=" << s.framesPerScene
      << "\nframe_step=" << s.frameStep << "\nmax_entries=" << s.maxEntries
      << "\nskip_edge_points_on_learning=" << s.skipEdgePoints << "\n";
    m << "clips=";
    for (size_t i = 0; i < r.clips.size(); ++i) m << (i ? "," : "") << r.clips[i];
    m << "\n";
    m << "frames=" << r.counts.frames << "\nentries=" << r.counts.entries << "\n";
    for (const std::string& name :
         {s.parameterBase + "1.lbd", s.parameterBase + "2.lbd", s.databaseName}) {
        const std::string path = s.outputDir + "/" + name;
        struct stat st {};
        // A file that cannot be stat'ed is listed with size -1.
        const long long size = stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
        m << "file " << name << " " << size << " fnv1a64:" << FileChecksum(path) << "\n";
    }
    return m.str();
}

bool Generate(const Settings& s, RunReport& report, std::string& error) {
    // Every count must be at least 1. Nothing is written when a setting is bad.
    if (s.outputDir.empty() || s.scenes < 1 || s.framesPerScene < 1 || s.frameStep < 1 || s.workers < 1 ||
        s.maxEntries < 1 || s.skipEdgePoints < 1) {
        error = "bad settings";
        return false;
    }
    const std::string base = s.outputDir + "/" + s.parameterBase;
    // The parameter files are written first, because the workers get their base path.
    for (int scale : {1, 2})
        if (!vela_lbd::Save(base + std::to_string(scale) + ".lbd",
                            vela_lbd::Bytes(ParameterFields(scale, s.skipEdgePoints)))) {
            error = "can't write " + base + std::to_string(scale) + ".lbd";
            return false;
        }
    const auto start = std::chrono::steady_clock::now();
    Collected all;
    if (!RenderAll(s, base, all, report.clips, error)) return false;
    // The render time covers only RenderAll.
    report.renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report.droppedFrames = all.droppedFrames;
    report.descriptorValues = all.descriptorValues;
    report.wrappedValues = all.wrappedValues;
    // With a share of 0.001 and 1,000,000 values, up to 1000 may be wrapped. The check is skipped
    // when there are no values.
    if (all.descriptorValues > 0 &&
        static_cast<double>(all.wrappedValues) > s.maxWrappedShare * static_cast<double>(all.descriptorValues)) {
        error = "descriptor values outside 0 .. 255: " + std::to_string(all.wrappedValues) + " of " +
                std::to_string(all.descriptorValues);
        return false;
    }
    // Reduce caps the entries at maxEntries using the seed and fills in the report's counts.
    const Collected kept = Reduce(all, s.maxEntries, s.seed, report.counts);
    if (kept.frames.empty()) {
        error = "no training frame gave an entry";
        return false;
    }
    const std::string database = s.outputDir + "/" + s.databaseName;
    if (!vela_lbd::Save(database, vela_lbd::Bytes(DatabaseFields(kept)))) {
        error = "can't write " + database;
        return false;
    }
    if (s.buildIndex && !BuildIndex(base, database, report.indexSeconds, error)) return false;
    // The manifest comes last, so its sizes and checksums describe the finished files, including a
    // freshly built index's database.
    std::ofstream manifest(s.outputDir + "/" + s.manifestName, std::ios::trunc);
    manifest << ManifestText(s, report);
    if (!manifest.good()) {
        error = "can't write the manifest";
        return false;
    }
    return true;
}

}  // namespace vela_learned
