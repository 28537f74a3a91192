/*
 * Builds per-depth tables of pixel width in millimetres, in double, Q15 and Q7, from the
 * horizontal field of view, and converts points between image and world in 32-bit fixed point with
 * them. LoadConverterData checks the image size, maximum depth, properties, field of view and
 * table range before constructing. The scaled conversions clamp the depth index and use a coarser
 * product where Q15 would overflow. The push functions move a point along its ray to a shifted
 * depth, and the world pushes chain world to image, push, and image back to world.
 */
#include "LearnedSkeleton/LBSWorldPointConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "NACommon/NAUtilities.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/SensorUtilities/SensorDeviceUtilities.h"
#include "XnAdapter/XnNodes.h"

namespace {

// The estimator's 32-bit arithmetic: products and left shifts wrap.
int32_t Mul32(int32_t a, int32_t b) {
    // The product is taken in 64 bits and its low 32 bits kept, giving the wrap without signed
    // overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(a) * static_cast<int64_t>(b)));
}
// Shifting the unsigned form keeps negative values defined: -1 shifted by 4 gives -16.
int32_t Shl32(int32_t v, int bits) { return static_cast<int32_t>(static_cast<uint32_t>(v) << bits); }

// Q15 (or Q7) of a non-negative value: add one half and truncate.
int32_t RoundQ(double v, double scale) { return static_cast<int32_t>(v * scale + 0.5); }

// offset / size in scaled image units: the Q15 form while offset << 15 fits
// in 32 bits, else two bits of the size are dropped. The coarse form is
// worked in 64 bits and saturated: a world offset beyond 8 m (scaled) would
// wrap offset << 15 back to its own sign and offset << 13 past 32 bits, and
// land on the wrong side of the image. No size (depth 0) puts the point on
// the centre.
int32_t ScaledOffsetToImage(int32_t offset, int32_t sizeQ15) {
    const int32_t c = Shl32(offset, 15);
    // 65535 << 15 is 2^31 - 32768, the largest offset that still fits.
    if (offset >= -65536 && offset < 65536) {
        return sizeQ15 == 0 ? 0 : c / sizeQ15;
    }
    const int32_t coarse = sizeQ15 >> 2;
    if (coarse == 0) {
        return 0;
    }
    // offset * 2^13 / (size / 4) keeps the scale of offset * 2^15 / size.
    const int64_t q = static_cast<int64_t>(offset) * 8192 / coarse;
    return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(q, 2147483647), -2147483647 - 1));
}

int32_t ScaledOffsetToWorld(int32_t offset, int32_t sizeQ15, bool fullPrecision, int32_t extent) {
    // Below the full-precision depth limit and inside the extent, the Q15 product fits 32 bits:
    // offset 1600 at size 32768 (1 mm per pixel) gives 1600, or 100 mm scaled. Elsewhere two size
    // bits go and the shift shrinks to 13.
    if (fullPrecision && std::llabs(static_cast<long long>(offset)) < extent) {
        return Mul32(offset, sizeQ15) >> 15;
    }
    return Mul32(offset, sizeQ15 >> 2) >> 13;
}

// The push about (cx, cy) of a point at depth z to depth z2.
void PushAbout(LrnPoint& out, const LrnPoint& p, int32_t z2, int32_t a, int32_t cx, int32_t cy, int32_t dx,
               int32_t dy) {
    // r is a * z / z2 in Q10: a = 1024, z = 2000 and z2 = 2500 give r = 819, and an offset of 1000
    // becomes 1000 * 819 >> 10 = 799.
    const int32_t r = z2 == 0 ? a : Mul32(a, p.z) / z2;
    out.x = (Mul32(p.x - cx, r) >> 10) + cx + dx;
    out.y = (Mul32(p.y - cy, r) >> 10) + cy + dy;
    out.z = z2;
}

}  // namespace

template <typename T>
LrnWorldPointConverterBase<T>::LrnWorldPointConverterBase(int width, int height, double fovX, int maxDepth)
    : m_nWidth(width),
      m_nHeight(height),
      // Computed in 32 bits: a stream whose maximum is 65535 still gets a
      // table for every depth it can deliver.
      m_nTableSize(std::max(maxDepth, 0) + 2),
      m_fInverseBaseSize(0),
      m_projectiveToWorld(),
      m_pInverseSize(nullptr),
      m_pSquaredSize(nullptr),
      m_nFullPrecisionDepthLimit(0),
      m_fBaseSize(0),
      m_pSize(nullptr),
      m_pSquaredSizeQ7(nullptr),
      m_pSizeQ15(nullptr),
      m_nSquaredSizeShift(7),
      m_nSizeShift(15),
      m_nThirdShift(12),
      m_fCenterX(static_cast<T>(width * 0.5)),
      m_fCenterY(static_cast<T>(height * 0.5)),
      m_nHalfWidth(width / 2),
      m_nHalfHeight(height / 2),
      m_flag(0),
      m_reserved(0),
      m_nScaledCenterX(16 * (width / 2)),
      m_nScaledCenterY(16 * (height / 2)),
      m_nScaledImageExtent(16 * std::max(width, height)) {
    // b is the pixel width at 1 mm depth: a 1 rad field over 640 pixels gives 2 * tan(0.5) / 640,
    // about 0.0017. The matrix maps (x, y, 1) to world offsets per mm of depth, with y flipped
    // about the centre.
    const T b = static_cast<T>(2.0 * std::tan(fovX * 0.5) / width);
    m_fBaseSize = b;
    m_fInverseBaseSize = static_cast<T>(1) / b;
    const T matrix[3][3] = {{b, 0, -m_fCenterX * b}, {0, -b, m_fCenterY * b}, {0, 0, 1}};
    std::copy(&matrix[0][0], &matrix[0][0] + 9, &m_projectiveToWorld[0][0]);

    const int n = m_nTableSize;
    m_pInverseSize = new T[n];
    m_pSquaredSize = new T[n];
    m_pSize = new T[n];
    m_pSquaredSizeQ7 = new int32_t[n];
    m_pSizeQ15 = new int32_t[n];
    // An image of one pixel has no scaled centre; the bound then stays finite.
    const int32_t bound = 2147483647 / (2 * std::max(std::max(m_nScaledCenterX, m_nScaledCenterY), 1));
    for (int d = 0; d < n; ++d) {
        const T size = b * static_cast<T>(d);
        m_pSize[d] = size;
        m_pSizeQ15[d] = RoundQ(size, 32768.0);
        if (m_pSizeQ15[d] < bound) {
            m_nFullPrecisionDepthLimit = d;
        }
        // Depth 0 gets inverse size 0 instead of a division by zero.
        m_pInverseSize[d] = d >= 1 ? static_cast<T>(1) / size : static_cast<T>(0);
        m_pSquaredSize[d] = b * b * static_cast<T>(d) * static_cast<T>(d);
        m_pSquaredSizeQ7[d] = RoundQ(m_pSquaredSize[d], 128.0);
    }
}

template <typename T>
LrnWorldPointConverterBase<T>::~LrnWorldPointConverterBase() {
    // Each table came from new[] in the constructor, and copying is deleted, so each is freed
    // once.
    delete[] m_pInverseSize;
    delete[] m_pSquaredSize;
    delete[] m_pSize;
    delete[] m_pSquaredSizeQ7;
    delete[] m_pSizeQ15;
}

// Emits the members defined here for double, the type behind LBSWorldPointConverter.
template class LrnWorldPointConverterBase<double>;

std::unique_ptr<LBSWorldPointConverter> LoadConverterData(const xn::DepthGenerator& depth, int width, int height) {
    if (width < 1 || height < 1) {
        xnLogError(XN_LOG_MASK_ALL, "Learned estimator: no converter for an image of %dx%d", width, height);
        return nullptr;
    }
    // Tables of two entries would be indexed far past their end by the
    // first real depth.
    const int maxDepth = vela_shift_tables::StreamMaxDepth(depth);
    if (maxDepth <= 0) {
        xnLogError(XN_LOG_MASK_ALL, "Learned estimator: the depth stream does not report its maximum depth value");
        return nullptr;
    }
    double zpps = 0.0;
    XnUInt64 zpd = 0;
    if (depth.GetRealProperty("ZPPS", zpps) != XN_STATUS_OK || depth.GetIntProperty("ZPD", zpd) != XN_STATUS_OK) {
        std::fputs("GetProperty returned error\n", stderr);
        std::fflush(stderr);
        xnLogError(XN_LOG_MASK_ALL, "Learned estimator: the depth stream has no ZPPS or ZPD property");
        return nullptr;
    }
    if (!HasUsableFieldsOfView(depth)) {
        return nullptr;
    }
    // The tables keep pixel sizes in Q15 and their squares in Q7, both in
    // 32 bits: a field of view near pi makes pixels wider than that at the
    // stream's farthest depth.
    const double fovX = GetDepthFOVX(depth);
    const double largest = 2.0 * std::tan(fovX * 0.5) / width * (static_cast<double>(maxDepth) + 1.0);
    // The negated comparison refuses a NaN size too; the largest size sits at the last table
    // depth, maxDepth + 1.
    if (!(largest * largest * 128.0 + 0.5 < 2147483648.0)) {
        xnLogError(XN_LOG_MASK_ALL,
                   "Learned estimator: a horizontal field of view of %g rad makes pixels %g mm wide at %d mm at "
                   "%dx%d, more than its fixed-point tables hold",
                   fovX, largest, maxDepth + 1, width, height);
        return nullptr;
    }
    return std::make_unique<LBSWorldPointConverter>(width, height, fovX, maxDepth);
}

void ScaledWorldToProjectivePointFX(LrnPoint& out, const LrnPoint& in, const LBSWorldPointConverter& c) {
    // in.z >> 4 gives the table index in millimetres; world y upward becomes image y downward.
    const int32_t s = c.SizeQ15(in.z >> 4);
    out.x = c.m_nScaledCenterX + ScaledOffsetToImage(in.x, s);
    out.y = c.m_nScaledCenterY - ScaledOffsetToImage(in.y, s);
    out.z = in.z;
}

void ScaledProjectiveToWorldPointFX(LrnPoint& out, const LrnPoint& in, const LBSWorldPointConverter& c) {
    const int32_t k = in.z >> 4;
    const int32_t s = c.SizeQ15(k);
    const bool full = k < c.m_nFullPrecisionDepthLimit;
    out.x = ScaledOffsetToWorld(in.x - c.m_nScaledCenterX, s, full, c.m_nScaledImageExtent);
    out.y = ScaledOffsetToWorld(c.m_nScaledCenterY - in.y, s, full, c.m_nScaledImageExtent);
    out.z = in.z;
}

void OneProjectiveToScaledWorldPointFX(LrnPoint& out, const LrnPoint& in, const LBSWorldPointConverter& c) {
    const double size = c.Size(in.z);
    // Works in double on unscaled pixels and millimetres; the casts truncate toward zero.
    out.x = static_cast<int32_t>((static_cast<double>(in.x) - c.m_fCenterX) * size * 16.0);
    out.y = static_cast<int32_t>((c.m_fCenterY - static_cast<double>(in.y)) * size * 16.0);
    out.z = Shl32(in.z, 4);
}

void WorldToProjectivePointFX(LrnPoint* out, const LrnPoint* in, int n, const LBSWorldPointConverter& c) {
    for (int i = 0; i < n; ++i) {
        const int32_t s = c.SizeQ15(in[i].z);
        // Unscaled input indexes the table by in[i].z directly and has no coarse fallback; a zero
        // size puts the point on the centre.
        const auto image = [s](int32_t offset) { return s == 0 ? 0 : Shl32(offset, 15) / s; };
        out[i] = LrnPoint{c.m_nHalfWidth + image(in[i].x), c.m_nHalfHeight - image(in[i].y), in[i].z};
    }
}

void ProjectiveToWorldPointFX(LrnPoint* out, const LrnPoint* in, int n, const LBSWorldPointConverter& c) {
    for (int i = 0; i < n; ++i) {
        const int32_t s = c.SizeQ15(in[i].z);
        out[i] = LrnPoint{Mul32(in[i].x - c.m_nHalfWidth, s) >> 15, Mul32(c.m_nHalfHeight - in[i].y, s) >> 15, in[i].z};
    }
}

void ScaledWorldToProjectivePointVecFX(LrnPoint* out, const LrnPoint* in, int n, const LBSWorldPointConverter& c) {
    for (int i = 0; i < n; ++i) {
        ScaledWorldToProjectivePointFX(out[i], in[i], c);
    }
}

void ScaledProjectiveToWorldPointVecFX(LrnPoint* out, const LrnPoint* in, int n, const LBSWorldPointConverter& c) {
    for (int i = 0; i < n; ++i) {
        ScaledProjectiveToWorldPointFX(out[i], in[i], c);
    }
}

void OneProjectiveToWorldPoint(double out[3], const LrnPoint& in, const LBSWorldPointConverter& c) {
    const double size = c.Size(in.z);
    out[0] = (static_cast<double>(in.x) - c.m_fCenterX) * size;
    out[1] = (c.m_fCenterY - static_cast<double>(in.y)) * size;
    out[2] = static_cast<double>(in.z);
}

void PushPPtoDepthFX(LrnPoint& out, const LrnPoint& in, const LrnPoint& shift, int32_t a, int32_t cx, int32_t cy) {
    // The target depth is in.z + shift.z, and the shift's x and y are added after scaling.
    PushAbout(out, in, in.z + shift.z, a, cx, cy, shift.x, shift.y);
}

void ScaledPushPPtoDepthFX(LrnPoint& out, const LrnPoint& in, const LrnPoint& shift, int32_t a, int32_t cx,
                           int32_t cy) {
    PushPPtoDepthFX(out, in, shift, a, cx, cy);
}

void ScaledPushBackPPtoDepthFX(LrnPoint& out, LrnPoint& in, const LrnPoint& shift, int32_t a, int32_t cx, int32_t cy) {
    in.x -= shift.x;
    in.y -= shift.y;
    PushAbout(out, in, in.z - shift.z, a, cx, cy, 0, 0);
}

void ScaledPushWPtoDepthFX(LrnPoint& out, const LrnPoint& in, const LrnPoint& shift, int32_t a,
                           const LBSWorldPointConverter& c) {
    LrnPoint projective;
    // The point goes to the image, is pushed there about the scaled centre, and returns to world
    // at its new depth.
    ScaledWorldToProjectivePointFX(projective, in, c);
    LrnPoint pushed;
    PushPPtoDepthFX(pushed, projective, shift, a, c.m_nScaledCenterX, c.m_nScaledCenterY);
    ScaledProjectiveToWorldPointFX(out, pushed, c);
}

void ScaledPuseBackWPtoDepthFX(LrnPoint& outWorld, LrnPoint& outProjective, const LrnPoint& in, const LrnPoint& shift,
                               int32_t a, const LBSWorldPointConverter& c) {
    LrnPoint projective;
    ScaledWorldToProjectivePointFX(projective, in, c);
    // projective is a local copy, so the push back alters it and not in.
    ScaledPushBackPPtoDepthFX(outProjective, projective, shift, a, c.m_nScaledCenterX, c.m_nScaledCenterY);
    ScaledProjectiveToWorldPointFX(outWorld, outProjective, c);
}
