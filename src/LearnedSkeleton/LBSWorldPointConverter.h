#pragma once

// The learned estimator's conversion between image positions and world
// millimetres, in integer fixed point: it pushes every pixel and joint of a
// user to a canonical depth, many thousand times per frame.
//
// Its own conventions, not those of WorldPointConverter:
//   - scaled points carry 4 fraction bits (times 16), image and world alike;
//   - the pixel size per depth (the width in mm one pixel covers) is Q15;
//   - push factors are Q10 (1024 = 1.0);
//   - divisions truncate toward zero, right shifts are arithmetic, and the
//     32-bit products wrap as the estimator's own arithmetic does.
// Points are LrnPoint triples, so that they do not mix with the rest of the
// system's Vector3D<int>.

#include <cstdint>
#include <memory>

namespace xn {
class DepthGenerator;
}

struct LrnPoint {
    int32_t x;
    int32_t y;
    int32_t z;
};

inline bool operator==(const LrnPoint& a, const LrnPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

template <typename T>
class LrnWorldPointConverterBase {
public:
    // The converter of a width x height image whose horizontal field of view
    // is fovX radians, with tables for depths 0 .. maxDepth + 1.
    LrnWorldPointConverterBase(int width, int height, double fovX, int maxDepth);
    virtual ~LrnWorldPointConverterBase();
    LrnWorldPointConverterBase(const LrnWorldPointConverterBase&) = delete;
    LrnWorldPointConverterBase& operator=(const LrnWorldPointConverterBase&) = delete;

    // Q15 size at a depth, its index clamped to the tables.
    int32_t SizeQ15(int32_t depth) const { return m_pSizeQ15[ClampIndex(depth)]; }
    T Size(int32_t depth) const { return m_pSize[ClampIndex(depth)]; }
    int32_t ClampIndex(int32_t depth) const {
        return depth < 0 ? 0 : (depth >= m_nTableSize ? m_nTableSize - 1 : depth);
    }

    int32_t m_nWidth;
    int32_t m_nHeight;
    int32_t m_nTableSize;
    T m_fInverseBaseSize;
    T m_projectiveToWorld[3][3];
    T* m_pInverseSize;
    T* m_pSquaredSize;
    // Below this depth (and inside the image extent) the Q15 products fit
    // in 32 bits.
    int32_t m_nFullPrecisionDepthLimit;
    T m_fBaseSize;  // mm of pixel width per mm of depth
    T* m_pSize;
    int32_t* m_pSquaredSizeQ7;
    int32_t* m_pSizeQ15;
    int32_t m_nSquaredSizeShift;
    int32_t m_nSizeShift;
    int32_t m_nThirdShift;
    T m_fCenterX;
    T m_fCenterY;
    int32_t m_nHalfWidth;
    int32_t m_nHalfHeight;
    uint8_t m_flag;
    uint64_t m_reserved;
    int32_t m_nScaledCenterX;
    int32_t m_nScaledCenterY;
    int32_t m_nScaledImageExtent;
};

using LBSWorldPointConverter = LrnWorldPointConverterBase<double>;

// The converter of the depth stream at width x height. Null, with a logged
// error, when the stream does not report its maximum depth value, its field
// of view is unusable, or it lacks "ZPPS" or "ZPD" (which a depth source of
// the supported families always has).
std::unique_ptr<LBSWorldPointConverter> LoadConverterData(const xn::DepthGenerator& depth, int width, int height);

// Scaled world point to scaled projective point.
void ScaledWorldToProjectivePointFX(LrnPoint& out, const LrnPoint& in, const LBSWorldPointConverter& c);
// Scaled projective point to scaled world point.
void ScaledProjectiveToWorldPointFX(LrnPoint& out, const LrnPoint& in, const LBSWorldPointConverter& c);
// Projective point (pixels, mm) to scaled world point, in double.
void OneProjectiveToScaledWorldPointFX(LrnPoint& out, const LrnPoint& in, const LBSWorldPointConverter& c);
// Unscaled, without the overflow guard, n points each.
void WorldToProjectivePointFX(LrnPoint* out, const LrnPoint* in, int n, const LBSWorldPointConverter& c);
void ProjectiveToWorldPointFX(LrnPoint* out, const LrnPoint* in, int n, const LBSWorldPointConverter& c);
void ScaledWorldToProjectivePointVecFX(LrnPoint* out, const LrnPoint* in, int n, const LBSWorldPointConverter& c);
void ScaledProjectiveToWorldPointVecFX(LrnPoint* out, const LrnPoint* in, int n, const LBSWorldPointConverter& c);
void OneProjectiveToWorldPoint(double out[3], const LrnPoint& in, const LBSWorldPointConverter& c);

// Pushes: the point moves along its ray from depth z to z + shift.z (or
// z - shift.z back), its offsets from (cx, cy) scaled by a * z / z' in Q10,
// and is moved by the shift's x and y (forward) or has them taken off first
// (back). A push to depth 0 leaves the offsets as they are.
void PushPPtoDepthFX(LrnPoint& out, const LrnPoint& in, const LrnPoint& shift, int32_t a, int32_t cx, int32_t cy);
void ScaledPushPPtoDepthFX(LrnPoint& out, const LrnPoint& in, const LrnPoint& shift, int32_t a, int32_t cx,
                           int32_t cy);
// Changes in: the shift's x and y are taken off it.
void ScaledPushBackPPtoDepthFX(LrnPoint& out, LrnPoint& in, const LrnPoint& shift, int32_t a, int32_t cx, int32_t cy);
void ScaledPushWPtoDepthFX(LrnPoint& out, const LrnPoint& in, const LrnPoint& shift, int32_t a,
                           const LBSWorldPointConverter& c);
// The pushed-back scaled world point, and its scaled projective point.
void ScaledPuseBackWPtoDepthFX(LrnPoint& outWorld, LrnPoint& outProjective, const LrnPoint& in, const LrnPoint& shift,
                               int32_t a, const LBSWorldPointConverter& c);
