// Joint table dumps as the calibration reads ground truth: a text or binary
// table file, then the per-user frame index over its rows; then the
// calibration's own use of it: user 1's ground truth (shoulder width and
// forearm length per frame, from the joint columns found by name) and the
// comparison's medians at the last frame. The calibration is built once
// (its pools are most of an input's cost) and its evaluation run opened
// again for each input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "FuzzInput.h"
#include "NACommon/BaseOutputDump.h"
#include "NACommon/Edges/EdgesOld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vela_fuzz::WriteScratchFile("joints", data, size);
    BaseOutputDump dump;
    bool wasBinary = false;
    if (dump.ReadFromFile(path, &wasBinary)) {
        for (const auto& user : dump.GetUsers()) {
            user.second->GetRow(0);
            user.second->GetRow(user.second->GetLastFrame());
        }
    }

    // Without a recording the ground truth's name is ".truth.out".
    vela_fuzz::WriteScratchFile(".truth.out", data, size);
    static EdgesOld* s_edges = new EdgesOld(QQVGA);
    static Calibration* s_calibration = [] {
        Calibration* calibration = new Calibration(QQVGA);
        calibration->Initialize(nullptr, 1, *s_edges);
        return calibration;
    }();
    Calibration& calibration = *s_calibration;
    calibration.m_evaluationEnded = false;
    calibration.ReadGroundTruth(vela_fuzz::ScratchDir());
    const int frames = calibration.m_maxFrame;
    if (frames < 1 || static_cast<int>(calibration.m_groundTruth.size()) != frames) {
        std::abort();
    }
    for (const std::vector<float>& entry : calibration.m_groundTruth) {
        if (!entry.empty() && entry.size() != 3 && !(frames == 1 && entry.size() == 2)) {
            std::abort();
        }
    }
    // The comparison output is not open: the line is dropped.
    calibration.m_frame = frames - 1;
    calibration.PrintGroundTruthComparison();
    if (!calibration.EvaluationRunEnded()) {
        std::abort();
    }
    return 0;
}
