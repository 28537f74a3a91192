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
#include <vector>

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
    // The frames count to the last one with a row; the entries are the one
    // entry [0, 1] of a truth without rows, or one [frame, width, forearm]
    // per frame with a row, frame 0 left out, in frame order.
    const int frames = calibration.m_maxFrame;
    const std::vector<std::vector<float>>& truth = calibration.m_groundTruth;
    if (frames < 1) {
        std::abort();
    }
    const bool none = truth.size() == 1 && truth[0] == std::vector<float>{0.0f, 1.0f};
    if (none && frames != 1) {
        std::abort();
    }
    float previous = 1.0f;
    for (size_t k = 0; k < truth.size() && !none; ++k) {
        if (truth[k].size() != 3 || truth[k][0] < previous || truth[k][0] > static_cast<float>(frames - 1)) {
            std::abort();
        }
        previous = truth[k][0];
    }
    // The comparison output is not open: the line is dropped.
    calibration.m_frame = frames - 1;
    calibration.PrintGroundTruthComparison();
    if (!calibration.EvaluationRunEnded()) {
        std::abort();
    }
    return 0;
}
