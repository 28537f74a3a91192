/*
 * Builds the shift/depth model from sensor parameters. Init checks the parameters, derives the
 * constants and fills both tables from the closed forms, and only a fully valid result replaces
 * the stored state. Measure and MeasureShift read those tables and constants to turn a true depth,
 * optionally with shift-space noise, into a reported value, so Init must have succeeded before
 * either is used; the constructor runs it on the defaults. MarkProjectorShadow uses none of the
 * stored state.
 */
#include "SceneRenderer/SensorModel.h"

#include <cmath>
#include <limits>

namespace vela::scene {

namespace {

// K and B give depth from shift as K / (B - ps s); E and D give shift from depth as D - E / z,
// with E = K / ps and D equal to B / ps.
struct Constants {
    double K, B, ps, E, D;
};

// The closed-form constants, in the arithmetic the system uses for them.
Constants DeriveConstants(const SensorParameters& p) {
    Constants c;
    const float pf = static_cast<float>(p.nParamCoeff);
    // g is computed in float; with the defaults ParamCoeff 4 and ConstShift 200 it is (200 + 0.5 -
    // 0.125) x 4 = 801.5.
    const float g = (static_cast<float>(p.nConstShift) + 0.5f - 1.0f / (2.0f * pf)) * pf;
    const uint32_t product = p.nShiftScale * p.nParamCoeff * static_cast<uint32_t>(p.nZeroPlaneDistance);
    // With the defaults, 10 x 4 x 120 = 4800, and 4800 times 7.5 gives K = 36000.
    c.K = static_cast<double>(product) * p.dEmitterDCmosDistance;
    c.ps = p.dZeroPlanePixelSize;
    const double pl = static_cast<double>(p.nParamCoeff) * p.dEmitterDCmosDistance;
    // The defaults give B = 0.1042 x 801.5 + 30, about 113.52, so the pole B / ps lies near shift
    // 1089.4.
    c.B = c.ps * static_cast<double>(g) + pl;
    c.E = c.K / c.ps;
    c.D = pl / c.ps + static_cast<double>(g);
    return c;
}

}  // namespace

SensorModel::SensorModel() {
    Init(SensorParameters());
}

bool SensorModel::Init(const SensorParameters& params, std::string* error) {
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    // The negated comparisons also reject NaN sizes and distances.
    if (params.nZeroPlaneDistance == 0 || !(params.dZeroPlanePixelSize > 0.0) ||
        !(params.dEmitterDCmosDistance > 0.0) || params.nParamCoeff == 0 || params.nShiftScale == 0) {
        return fail("ZPD, ZPPS, LDDIS, ParamCoeff and ShiftScale must be positive");
    }
    if (!std::isfinite(params.dZeroPlanePixelSize) || !std::isfinite(params.dEmitterDCmosDistance)) {
        return fail("ZPPS and LDDIS must be finite");
    }
    // The cap keeps every shift representable in the uint16_t entries of the depth-to-shift table.
    if (params.nDeviceMaxShiftValue < 1 || params.nDeviceMaxShiftValue > 65535) {
        return fail("MaxShift must lie between 1 and 65535");
    }
    if (params.nDeviceMaxDepthValue < 1) {
        return fail("the maximum depth must be positive");
    }
    const Constants c = DeriveConstants(params);
    // NaN and infinite derived values fail here, as well as non-positive ones.
    if (!(c.K > 0.0) || !(c.B > 0.0) || !std::isfinite(c.K) || !std::isfinite(c.E)) {
        return fail("the parameters give no positive depth for any shift");
    }

    // Entry 0 stays 0, and so does every entry from the first break onwards, so the filled entries
    // form one run from shift 1. With the defaults that run ends at shift 1054 (about 9757 mm),
    // because shift 1055 already gives about 10041 mm.
    std::vector<uint16_t> s2d(params.nDeviceMaxShiftValue + 1u, 0);
    for (uint32_t s = 1; s < s2d.size(); ++s) {
        const double denominator = c.B - c.ps * static_cast<double>(s);
        if (!(denominator > 0.0)) {
            break;  // past the pole every depth is negative
        }
        const double depth = c.K / denominator;
        if (depth > static_cast<double>(params.nDeviceMaxDepthValue)) {
            break;  // depth grows with the shift
        }
        // Rounds half up to the nearest millimetre.
        s2d[s] = static_cast<uint16_t>(std::floor(depth + 0.5));
    }

    std::vector<uint16_t> d2s(static_cast<size_t>(params.nDeviceMaxDepthValue) + 1u, 0);
    uint16_t minDepth = 0;
    for (size_t z = 1; z < d2s.size(); ++z) {
        // With the defaults, z = 1000 gives 1089.41 - 345.49, about 743.9, so entry 1000 holds
        // shift 743.
        const double shift = c.D - c.E / static_cast<double>(z);
        // Depths whose shift is below 1 or beyond MaxShift keep entry 0. With the defaults the
        // shift first reaches 1 near z = 317.4, so every depth up to 317 is skipped and z = 318
        // gets shift 2.
        if (!(shift >= 1.0) || shift >= static_cast<double>(params.nDeviceMaxShiftValue) + 1.0) {
            continue;
        }
        const uint16_t s = static_cast<uint16_t>(std::floor(shift));
        // Rounding down keeps depth(s) <= z, so the entry is never past the
        // maximum; a shift whose depth rounds to 0 still counts as too near.
        if (s2d[s] == 0) {
            continue;
        }
        d2s[z] = s;
        // Depths are visited in increasing order, so the first entry written is the smallest
        // measurable depth (318 with the defaults).
        if (minDepth == 0) {
            minDepth = static_cast<uint16_t>(z);
        }
    }
    if (minDepth == 0) {
        return fail("the parameters give no measurable depth below the maximum");
    }

    // Members change only here, after every check has passed, which is what leaves the model
    // untouched on failure.
    m_params = params;
    m_dK = c.K;
    m_dB = c.B;
    m_dPs = c.ps;
    m_dE = c.E;
    m_dD = c.D;
    // 10 x 7.5 with the defaults gives the 75 mm baseline.
    m_dBaseline = static_cast<double>(params.nShiftScale) * params.dEmitterDCmosDistance;
    m_nMinDepth = minDepth;
    // Swapping hands over the freshly built buffers and discards the old tables with the locals.
    m_shiftToDepth.swap(s2d);
    m_depthToShift.swap(d2s);
    return true;
}

double SensorModel::DepthOfShift(double shift) const {
    // At and past the pole the denominator is zero or negative, and 0 stands for no depth.
    const double denominator = m_dB - m_dPs * shift;
    return denominator > 0.0 ? m_dK / denominator : 0.0;
}

uint16_t SensorModel::Measure(double depth, double noise, bool quantise) const {
    if (!(depth > 0.0)) {
        return 0;
    }
    // Range checks use the depth rounded to whole millimetres, so 0.4 mm reports nothing and
    // 10000.4 mm still counts as 10000.
    const double rounded = std::floor(depth + 0.5);
    if (rounded > static_cast<double>(m_params.nDeviceMaxDepthValue) || rounded < 1.0) {
        return 0;
    }
    const size_t z = static_cast<size_t>(rounded);
    // Without noise the answer comes straight from the tables, so it agrees exactly with what the
    // device serves.
    if (noise == 0.0) {
        const uint16_t shift = m_depthToShift[z];
        if (shift == 0) {
            return 0;
        }
        // Unquantised, the reported value is the rounded depth itself, but only where the table
        // marks that depth measurable.
        return quantise ? m_shiftToDepth[shift] : static_cast<uint16_t>(z);
    }
    // With noise, the closed-form shift of the rounded depth is perturbed and then measured like a
    // known shift.
    return MeasureShift(ShiftOfDepth(rounded) + noise, quantise);
}

void SensorModel::MarkProjectorShadow(const double* depth, const double* rayX, int count,
                                      double projectorX, uint8_t* shadow) {
    // Rows are epipolar lines of a projector displaced along x. Seen from the
    // projector, a lit surface keeps the camera's left-to-right order of
    // u = (X - px) / Z; a pixel whose u is passed by a pixel nearer the
    // projector's side is hidden from the projector by that pixel's surface.
    const double tolerance = 1e-12;
    // For a non-negative projectorX the row is scanned from its last pixel to its first, tracking
    // the smallest u seen. Any pixel whose u lies above that minimum by more than the tolerance is
    // marked.
    if (projectorX >= 0.0) {
        double lowest = std::numeric_limits<double>::infinity();
        for (int i = count - 1; i >= 0; --i) {
            // Pixels without a surface are neither marked nor allowed to move the running bound.
            if (!(depth[i] > 0.0)) continue;
            // Because rayX is x per unit depth, rayX - px / Z equals (X - px) / Z; with px = 75, a
            // pixel on the axis at 1000 mm gives u = -0.075.
            const double u = rayX[i] - projectorX / depth[i];
            // The tolerance stops pixels whose u only ties the bound, within rounding, from being
            // marked.
            if (u > lowest + tolerance) {
                shadow[i] = 1;
            } else if (u < lowest) {
                lowest = u;
            }
        }
    } else {
        // The same scan mirrored: from the first pixel to the last, with the largest u as the
        // bound.
        double highest = -std::numeric_limits<double>::infinity();
        for (int i = 0; i < count; ++i) {
            if (!(depth[i] > 0.0)) continue;
            const double u = rayX[i] - projectorX / depth[i];
            if (u < highest - tolerance) {
                shadow[i] = 1;
            } else if (u > highest) {
                highest = u;
            }
        }
    }
}

}  // namespace vela::scene
