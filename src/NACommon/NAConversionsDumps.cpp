// Development dumps of the conversion tables, written only when asked for.

#include <cmath>
#include <cstdio>
#include <fstream>

#include "NACommon/NAConversions.h"
#include "QuorLibrary/SensorUtilities/SensorDeviceUtilities.h"
#include "QuorLibrary/Utilities/FileUtilities.h"
#include "XnAdapter/XnOniCalls.h"

namespace {

// Formats one dump row of index, table entry and closed-form value into a 96-byte buffer; a longer
// row is cut short by snprintf, never overrun. The float goes in as double, as printf's %f reads
// it.
void WriteLine(std::ostream& out, const char* format, int index, int table, float formula) {
    char line[96];
    std::snprintf(line, sizeof(line), format, index, table, static_cast<double>(formula));
    out << line;
}

// The two-column row, for the derivative dumps, which have no device table to compare with.
void WriteLine(std::ostream& out, const char* format, int index, float formula) {
    char line[96];
    std::snprintf(line, sizeof(line), format, index, static_cast<double>(formula));
    out << line;
}

// A file created or truncated; whether it opened is not reported (a path
// that is not a regular file is refused with a logged error).
class DumpFile {
public:
    // The header line is written only when the file opened, so a refused path leaves nothing to
    // write into.
    DumpFile(const char* path, const char* header) {
        if (OpenOutputFile(m_out, path, std::ios::out | std::ios::trunc) && header != nullptr) {
            m_out << header << '\n';
        }
    }

    // Integer pairs for the hybrid dumps; Triple adds the closed form, to two decimals, beside the
    // device's value.
    void Pair(int a, int b) {
        char line[96];
        std::snprintf(line, sizeof(line), "%d, %d\n", a, b);
        m_out << line;
    }
    void Triple(int a, int b, float c) {
        char line[96];
        std::snprintf(line, sizeof(line), "%d, %d, %.2f\n", a, b, static_cast<double>(c));
        m_out << line;
    }

private:

    // Closed when the DumpFile goes out of scope, so each block in WriteLUTFiles finishes its file
    // before the next one opens.
    std::ofstream m_out;
};

}  // namespace

void NAConversions::WriteShiftDepthVectors(std::ostream& shiftToDepth, std::ostream& depthToShift,
                                           std::ostream& shiftDerivative, std::ostream& depthDerivative) const {
    // Without the device's shift-to-depth table no stream gets anything.
    if (m_pShiftToDepth == nullptr) {
        return;
    }
    shiftToDepth << "s , sensor , new , old\n" << '\n';
    // The counter is 64-bit to match m_nShiftTableSize; each value fits %d only after the cast.
    for (uint64_t s = 0; s < m_nShiftTableSize; ++s) {
        WriteLine(shiftToDepth, "%04d , %04d , %04.4f \n", static_cast<int>(s), m_pShiftToDepth[s],
                  ShiftToDepth(static_cast<float>(s)));
    }
    depthToShift << "d , sensor , new , old\n" << '\n';
    // Only the device's own m_nDepthTableSize entries are dumped, not the zero padding up to the
    // table's capacity.
    for (int d = 0; d < m_nDepthTableSize; ++d) {
        WriteLine(depthToShift, "%04d , %04d , %04.4f \n", d, m_pDepthToShift[d], DepthToShift(static_cast<float>(d)));
    }
    shiftDerivative << "d , new , old\n" << '\n';
    // The shift derivative is indexed by depth and the depth derivative by shift, as DShiftDDepth
    // and DDepthDShift take their arguments.
    for (int d = 0; d < m_nDepthTableSize; ++d) {
        WriteLine(shiftDerivative, "%04d , %04.4f \n", d, DShiftDDepth(static_cast<float>(d)));
    }
    depthDerivative << "s , new , old\n" << '\n';
    for (uint64_t s = 0; s < m_nShiftTableSize; ++s) {
        WriteLine(depthDerivative, "%04d , %04.4f \n", static_cast<int>(s), DDepthDShift(static_cast<float>(s)));
    }
}

void NAConversions::WriteLUTFiles(const xn::DepthGenerator& depth) const {
    if (m_pShiftToDepth == nullptr) {
        return;
    }
    {
        // Fixed absolute paths; every run truncates the previous dump.
        DumpFile out("E:/Shift2Depth.csv", "shift, depth, NAConversions, old algo");
        for (uint64_t s = 0; s < m_nShiftTableSize; ++s) {
            out.Triple(static_cast<int>(s), m_pShiftToDepth[s], ShiftToDepth(static_cast<float>(s)));
        }
    }
    {
        DumpFile out("E:/Depth2Shift.csv", "depth, shift, NAConversions, old algo");
        for (int d = 0; d < m_nDepthTableSize; ++d) {
            out.Triple(d, m_pDepthToShift[d], DepthToShift(static_cast<float>(d)));
        }
    }
    // Index 9999 always lies in the depth table, which has at least kMinDepthTableEntries entries.
    // Its shift bounds the shift-to-hybrid dump, so only shifts nearer than the 10 m depth are
    // written.
    const int sMax = m_pDepthToShift[kDepthToHybridSize - 1];
    {
        DumpFile out("E:/Shift2Hybrid.csv", "shift, hybrid");
        for (int s = 0; s < sMax; ++s) {
            // Row 0 shows m_nMaxHybridValue, which entry 0 holds, not a hybrid code.
            out.Pair(s, m_pShiftToHybrid[s]);
        }
    }
    {
        DumpFile out("E:/Hybrid2Shift.csv", "hybrid, shift");
        for (int h = 0; h < m_nHybridLUTSize; ++h) {
            out.Pair(h, m_pHybridToShift[h]);
        }
    }
    {
        DumpFile out("E:/Depth2Hybrid.csv", "depth, hybrid");
        for (int d = 0; d < kDepthToHybridSize - 1; ++d) {
            out.Pair(d, m_depthToHybrid[d]);
        }
    }
    {
        DumpFile out("E:/Hybrid2Depth.csv", "hybrid, depth");
        for (int h = 0; h < m_nHybridLUTSize; ++h) {
            out.Pair(h, m_pHybridToDepth[h]);
        }
    }
    // A plain stream rather than a DumpFile, because the parameter block has no single row format.
    std::ofstream out;
    OpenOutputFile(out, "E:/Parameters.csv", std::ios::out | std::ios::trunc);
    const SensorParameters& p = m_sensorParams;
    out << "m_sensorParams.nZeroPlaneDistance," << p.nZeroPlaneDistance << '\n'
        << "m_sensorParams.dZeroPlanePixelSize," << p.dZeroPlanePixelSize << '\n'
        << "m_sensorParams.dEmitterDCmosDistance," << p.dEmitterDCmosDistance << '\n'
        << "m_sensorParams.nDeviceMaxShiftValue," << p.nDeviceMaxShiftValue << '\n'
        << "m_sensorParams.nConstShift," << p.nConstShift << '\n'
        << "m_sensorParams.nPixelSizeFactor," << p.nPixelSizeFactor << '\n'
        << "m_sensorParams.nParamCoeff," << p.nParamCoeff << '\n'
        << "m_sensorParams.nShiftScale," << p.nShiftScale << '\n'
        << "m_sensorParams.nDeviceMaxDepthValue," << p.nDeviceMaxDepthValue << '\n'
        << "m_sensorParams.nReferenceImageWidth," << p.nReferenceImageWidth << '\n'
        << "m_sensorParams.dZPOutputPS," << p.dZPOutputPS << '\n';
    const double fovX = GetDepthFOVX(depth);
    const double fovY = GetDepthFOVY(depth);
    const int width = xn::ReadVideoMode(depth.GetStreamHandle()).resolutionX;
    out << "fov_x," << fovX << '\n' << "fov_y," << fovY << '\n'
        << "projectionFactor," << 2.0 * std::tan(fovX / 2.0) / width << '\n';
}
