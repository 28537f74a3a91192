#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/SettingLimits.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

const char* const kTorsoModel = "TorsoModel";
const char* const kCellCountKey = "MaxImplicitSurfaceGridCellCount";

}  // namespace

void BodyParameters::ReadAlgorithmParameters(const std::string& file, bool verbose) {
    const int fallback = TorsoSurfaceModel::kDefaultMaxCellCount;
    Vector3D<int>& cap = torsoModel.maxImplicitSurfaceGridCellCount;
    cap = Vector3D<int>(fallback, fallback, fallback);
    ReadFromINI(file, kTorsoModel, kCellCountKey, cap, verbose);
    for (int axis = 0; axis < 3; ++axis) {
        if (cap[axis] < 1 || cap[axis] > ImplicitSurface::kMaxCellsPerAxis) {
            xnLogWarning(XN_LOG_MASK_ALL, "%s: [%s] %s has %d cells on axis %d, not 1 to %d; %d stays on it",
                         file.c_str(), kTorsoModel, kCellCountKey, cap[axis], axis, ImplicitSurface::kMaxCellsPerAxis,
                         fallback);
            cap[axis] = fallback;
        }
    }
    // A field larger than a calibration stream may hold could be saved but
    // never loaded again.
    const int64_t cells = static_cast<int64_t>(cap.x) * cap.y * cap.z;
    if (cells > ImplicitSurface::kMaxCells) {
        xnLogWarning(XN_LOG_MASK_ALL, "%s: [%s] %s gives %lld cells, more than %d; %d stays on every axis",
                     file.c_str(), kTorsoModel, kCellCountKey, static_cast<long long>(cells), ImplicitSurface::kMaxCells,
                     fallback);
        cap = Vector3D<int>(fallback, fallback, fallback);
    }
}

void BodyParameters::ReadBodyParameters(const std::string& file, const std::string& section, bool verbose) {
    // Lengths below 1 mm would become zero divisors of the trackers'
    // integer arithmetic; radii and widths are not negative; offsets go
    // either way.
    constexpr float kLength = 1.0f;
    constexpr float kRadius = 0.0f;
    constexpr float kOffset = -setting_limits::kMillimetres;
    struct Entry {
        float BodyParameters::*member;
        const char* key;
        float fallback;
        float lowest;
    };
    // In reading order.
    static const Entry kEntries[] = {
        {&BodyParameters::height, "Height", 1800.0f, kLength},
        {&BodyParameters::shoulderWidth, "ShoulderWidth", 350.0f, kLength},
        {&BodyParameters::hipWidth, "HipWidth", 250.0f, kLength},
        {&BodyParameters::torsoHeight, "TorsoHeight", 500.0f, kLength},
        {&BodyParameters::upperArmLength, "UpperArmLength", 300.0f, kLength},
        {&BodyParameters::lowerArmLength, "LowerArmLength", 300.0f, kLength},
        {&BodyParameters::upperLegLength, "UpperLegLength", 420.0f, kLength},
        {&BodyParameters::lowerLegLength, "LowerLegLength", 480.0f, kLength},
        {&BodyParameters::headHeight, "HeadHeight", 250.0f, kLength},
        {&BodyParameters::minHeadRadius, "MinHeadRadius", 50.0f, kRadius},
        {&BodyParameters::maxHeadRadius, "MaxHeadRadius", 200.0f, kRadius},
        {&BodyParameters::neckHeight, "NeckHeight", 100.0f, kLength},
        {&BodyParameters::headSurfaceOffset, "HeadSurfaceOffset", 100.0f, kOffset},
        {&BodyParameters::defaultTorsoWidth, "DefaultTorsoWidth", 400.0f, kRadius},
        {&BodyParameters::defaultTorsoFrontRadius, "DefaultTorsoFrontRadius", 100.0f, kRadius},
        {&BodyParameters::defaultTorsoBackRadius, "DefaultTorsoBackRadius", 100.0f, kRadius},
        {&BodyParameters::upperArmRadius, "UpperArmRadius", 50.0f, kRadius},
        {&BodyParameters::lowerArmRadius, "LowerArmRadius", 50.0f, kRadius},
        {&BodyParameters::upperLegRadius, "UpperLegRadius", 100.0f, kRadius},
        {&BodyParameters::lowerLegRadius, "LowerLegRadius", 80.0f, kRadius},
        {&BodyParameters::upperLegSurfaceOffset, "UpperLegSurfaceOffset", 0.0f, kOffset},
        {&BodyParameters::lowerLegSurfaceOffset, "LowerLegSurfaceOffset", 0.0f, kOffset},
    };
    for (const Entry& entry : kEntries) {
        this->*entry.member = entry.fallback;
        ReadFromINIInRange(file, section, entry.key, this->*entry.member, entry.lowest, setting_limits::kMillimetres,
                           verbose);
    }
    // Shoulder widths times this bound the hand filter's narrow runs: beyond
    // two no arm or leg is that wide, and every run of the body would be
    // narrow.
    narrowLinesShoulderWidthFactor = 0.7f;
    ReadFromINIInRange(file, section, "NarrowLinesShoulderWidthFactor", narrowLinesShoulderWidthFactor, 0.0f, 2.0f,
                       verbose);
    UpdateSquares();
}
