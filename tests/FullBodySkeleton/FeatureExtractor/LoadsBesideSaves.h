#pragma once

// Calibrations loaded while another process saves calibrations in place, to
// the same file, in a folder the processes may not write: what each load
// took. Shared by the feature extractor's tests (a few seconds) and the
// long run (minutes). The loads go on until the saves asked for were made,
// however slowly a loaded machine makes them.

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "BoundedWait.h"
#include "OtherUser.h"
#include "TempDir.h"

namespace skeleton_test {

// A calibrated user: dimensions from a height and the default torso model.
inline void Calibrate(FeatureExtractor& fe, float height = 1750) {
    BodyParameters& body = fe.GetBodyParameters();
    body.SetFromHeight(height);
    body.defaultTorsoWidth = 350;
    body.defaultTorsoFrontRadius = 150;
    body.defaultTorsoBackRadius = 100;
    TorsoFitting fitting(body);
    TorsoModelCreator::InitializeDefaultTorsoModel(fe.GetUserInfo(), fitting, body.torsoModel);
    body.calibrationInfo.calibrated = true;
}

// What the loads took, or why the run could not be made.
struct LoadsBesideSavesFigures {
    long loads = 0;
    // One save's calibration.
    long whole = 0;
    // Refused (a file left unfinished, or a read that failed).
    long refused = 0;
    // A calibration that no save wrote: a mix of two saves' bytes.
    long mixed = 0;
    long saves = 0;
    std::string skipped;
    std::string failed;

    std::string Describe() const {
        return std::to_string(mixed) + " of " + std::to_string(loads) + " loads took a mix, " +
               std::to_string(refused) + " were refused, " + std::to_string(whole) + " took one save whole, beside " +
               std::to_string(saves) + " saves";
    }
};

// `saver` saves the calibrations in turn to `path` (each call saving the
// one given), in a process of its own, while `loader` loads `path` again and
// again, giving what it took (the bytes its extractor saves again), or false
// where it refused the file: for `seconds`, and on until `saves` saves were
// made, or the saver ended, or vela_test::kBusyBound more passed (a hang;
// the figures then show too few saves). Both run as another user (where
// this process is root) in a folder they may not write, so that each save
// is written in place.
inline LoadsBesideSavesFigures LoadsBesideSaves(const std::vector<std::string>& calibrations,
                                                const std::function<bool(const std::string& path, int which)>& saver,
                                                const std::function<bool(const std::string& path, std::string& taken)>& loader,
                                                double seconds, long saves) {
    LoadsBesideSavesFigures figures;
    vela_test::TempDir dir;
    const std::string path = dir.File("user.bin");
    vela_test::WriteWholeFile(path, calibrations.front());
    if (chmod(path.c_str(), 0666) != 0) {
        figures.failed = "the file can't be made writable for all";
        return figures;
    }
    const vela_test::ReadOnlyFolder readOnly(dir.Path());
    if (!readOnly.WhyNoOtherUser().empty()) {
        figures.skipped = readOnly.WhyNoOtherUser();
        return figures;
    }
    // Counted in memory the processes share.
    struct Shared {
        long loads, whole, refused, mixed;
        std::atomic<long> saves;
    };
    void* mapped = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        figures.failed = "no shared memory";
        return figures;
    }
    Shared* shared = new (mapped) Shared{0, 0, 0, 0, {0}};
    const int status = vela_test::RunAsOtherUser([&] {
        const pid_t saving = fork();
        if (saving < 0) return 2;
        if (saving == 0) {
            for (long save = 0;; ++save) {
                const auto began = std::chrono::steady_clock::now();
                if (!saver(path, static_cast<int>(save % static_cast<long>(calibrations.size())))) _exit(1);
                ++shared->saves;
                // A load waits for the save under way, and is refused after
                // 10 s: saves back to back kept the loads of a loaded
                // machine waiting (2 loads beside 170 saves on a busy core).
                // Resting as long as the save took leaves them a turn
                // however slowly the machine runs, and each load still
                // meets saves under way.
                std::this_thread::sleep_for(std::chrono::steady_clock::now() - began);
            }
        }
        const auto least = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds));
        const auto hang = least + vela_test::kBusyBound;
        int saverStatus = 0;
        bool saverEnded = false;
        std::string taken;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if ((now >= least && shared->saves >= saves) || now >= hang) break;
            // A saver that failed a save ends: no more saves to wait for.
            if (waitpid(saving, &saverStatus, WNOHANG) == saving) {
                saverEnded = true;
                break;
            }
            ++shared->loads;
            if (!loader(path, taken)) {
                ++shared->refused;
                continue;
            }
            bool whole = false;
            for (const std::string& calibration : calibrations) whole = whole || taken == calibration;
            ++(whole ? shared->whole : shared->mixed);
        }
        if (saverEnded) return 3;
        kill(saving, SIGKILL);
        return waitpid(saving, &saverStatus, 0) == saving && WIFSIGNALED(saverStatus) ? 0 : 3;
    });
    figures.loads = shared->loads;
    figures.whole = shared->whole;
    figures.refused = shared->refused;
    figures.mixed = shared->mixed;
    figures.saves = shared->saves.load();
    munmap(mapped, sizeof(Shared));
    if (status != 0) figures.failed = "the loads' process ended with status " + std::to_string(status);
    return figures;
}

// LoadsBesideSaves of two users' calibrations (1750 mm and 1650 mm tall),
// each saved by its own extractor and loaded by a third, all made by `make`.
inline LoadsBesideSavesFigures CalibrationLoadsBesideSaves(const std::function<std::unique_ptr<FeatureExtractor>()>& make,
                                                           double seconds, long saves) {
    std::vector<std::unique_ptr<FeatureExtractor>> users;
    std::vector<std::string> calibrations;
    for (const float height : {1750.0f, 1650.0f}) {
        users.push_back(make());
        Calibrate(*users.back(), height);
        calibrations.emplace_back();
        if (!users.back()->SaveCalibration(calibrations.back())) {
            LoadsBesideSavesFigures figures;
            figures.failed = "a calibration can't be saved";
            return figures;
        }
    }
    std::unique_ptr<FeatureExtractor> loader = make();
    return LoadsBesideSaves(
        calibrations, [&](const std::string& path, int which) { return users[which]->SaveCalibrationToFile(path); },
        [&](const std::string& path, std::string& taken) {
            return loader->LoadCalibrationFromFile(path) && loader->SaveCalibration(taken);
        },
        seconds, saves);
}

}  // namespace skeleton_test
