#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"

#include <cmath>
#include <cstdint>

#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

void BodyParameters::ReadAlgorithmParameters(const std::string& file, bool verbose) {
    const int fallback = TorsoSurfaceModel::kDefaultMaxCellCount;
    Vector3D<int>& cap = torsoModel.maxImplicitSurfaceGridCellCount;
    cap = Vector3D<int>(fallback, fallback, fallback);
    ReadFromINI(file, "TorsoModel", "MaxImplicitSurfaceGridCellCount", cap, verbose);
    for (int axis = 0; axis < 3; ++axis) {
        if (cap[axis] < 1 || cap[axis] > ImplicitSurface::kMaxCellsPerAxis) {
            xnLogWarning(XN_LOG_MASK_ALL, "MaxImplicitSurfaceGridCellCount: %d cells on axis %d, keeping %d",
                         cap[axis], axis, fallback);
            cap[axis] = fallback;
        }
    }
    // A field larger than a calibration stream may hold could be saved but
    // never loaded again.
    const int64_t cells = static_cast<int64_t>(cap.x) * cap.y * cap.z;
    if (cells > ImplicitSurface::kMaxCells) {
        xnLogWarning(XN_LOG_MASK_ALL, "MaxImplicitSurfaceGridCellCount: %lld cells, keeping %d per axis",
                     static_cast<long long>(cells), fallback);
        cap = Vector3D<int>(fallback, fallback, fallback);
    }
}

void BodyParameters::ReadBodyParameters(const std::string& file, const std::string& section, bool verbose) {
    struct Entry {
        float BodyParameters::*member;
        const char* key;
        float fallback;
    };
    // In reading order.
    static const Entry kEntries[] = {
        {&BodyParameters::height, "Height", 1800.0f},
        {&BodyParameters::shoulderWidth, "ShoulderWidth", 350.0f},
        {&BodyParameters::hipWidth, "HipWidth", 250.0f},
        {&BodyParameters::torsoHeight, "TorsoHeight", 500.0f},
        {&BodyParameters::upperArmLength, "UpperArmLength", 300.0f},
        {&BodyParameters::lowerArmLength, "LowerArmLength", 300.0f},
        {&BodyParameters::upperLegLength, "UpperLegLength", 420.0f},
        {&BodyParameters::lowerLegLength, "LowerLegLength", 480.0f},
        {&BodyParameters::headHeight, "HeadHeight", 250.0f},
        {&BodyParameters::minHeadRadius, "MinHeadRadius", 50.0f},
        {&BodyParameters::maxHeadRadius, "MaxHeadRadius", 200.0f},
        {&BodyParameters::neckHeight, "NeckHeight", 100.0f},
        {&BodyParameters::headSurfaceOffset, "HeadSurfaceOffset", 100.0f},
        {&BodyParameters::defaultTorsoWidth, "DefaultTorsoWidth", 400.0f},
        {&BodyParameters::defaultTorsoFrontRadius, "DefaultTorsoFrontRadius", 100.0f},
        {&BodyParameters::defaultTorsoBackRadius, "DefaultTorsoBackRadius", 100.0f},
        {&BodyParameters::upperArmRadius, "UpperArmRadius", 50.0f},
        {&BodyParameters::lowerArmRadius, "LowerArmRadius", 50.0f},
        {&BodyParameters::upperLegRadius, "UpperLegRadius", 100.0f},
        {&BodyParameters::lowerLegRadius, "LowerLegRadius", 80.0f},
        {&BodyParameters::upperLegSurfaceOffset, "UpperLegSurfaceOffset", 0.0f},
        {&BodyParameters::lowerLegSurfaceOffset, "LowerLegSurfaceOffset", 0.0f},
        {&BodyParameters::narrowLinesShoulderWidthFactor, "NarrowLinesShoulderWidthFactor", 0.7f},
    };
    for (const Entry& entry : kEntries) {
        this->*entry.member = entry.fallback;
        ReadFromINI(file, section, entry.key, this->*entry.member, verbose);
    }
    // Lengths below 1 mm would become zero divisors of the trackers'
    // integer arithmetic.
    for (const Entry& entry : kEntries) {
        bool isLength = false;
        for (float BodyParameters::*length : kLengths) {
            isLength = isLength || length == entry.member;
        }
        const float value = this->*entry.member;
        if (isLength && !(value >= 1.0f && std::isfinite(value))) {
            xnLogWarning(XN_LOG_MASK_ALL, "%s: %g is no length of 1 mm or more, keeping %g", entry.key,
                         static_cast<double>(value), static_cast<double>(entry.fallback));
            this->*entry.member = entry.fallback;
        }
    }
    UpdateSquares();
}
