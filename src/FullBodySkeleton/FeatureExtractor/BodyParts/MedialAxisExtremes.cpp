// The ends of the medial axis' line pieces: extreme points, feet, and the
// frame's merged list of extreme points.

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxisPixels.h"
#include "NACommon/NAConverterTables.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/SymmetricMatrix3X3.h"

namespace {

// Centroid and unit principal axis (largest eigenvalue) of points.
void PrincipalAxis(const medial_axis::Level& level, const Vector2D<int>* const* pixels, int count,
                   Vector3D<float>& centroid, Vector3D<float>& axis) {
    // Two passes: the centroid first, then the deviations from it, so the covariance is built from
    // centred values. count must be at least 1, and both callers pass at least that (n + 1 with n
    // >= 0, and n - j + 1 with n - j >= 3).
    Vector3D<float> sum;
    for (int i = 0; i < count; ++i) {
        sum += level.World(pixels[i]->x, pixels[i]->y);
    }
    centroid = sum * (1.0f / static_cast<float>(count));
    SymmetricMatrix3X3<float> covariance;
    for (int i = 0; i < count; ++i) {
        const Vector3D<float> d = level.World(pixels[i]->x, pixels[i]->y) - centroid;
        covariance.xx += d.x * d.x;
        covariance.xy += d.x * d.y;
        covariance.xz += d.x * d.z;
        covariance.yy += d.y * d.y;
        covariance.yz += d.y * d.z;
        covariance.zz += d.z * d.z;
    }
    const float scale = 1.0f / static_cast<float>(count);
    covariance.Set(covariance.xx * scale, covariance.xy * scale, covariance.xz * scale, covariance.yy * scale,
                   covariance.yz * scale, covariance.zz * scale);
    Vector3D<float> values;
    covariance.SolveSingleEigenproblem(0, values, axis, 1e-8f);
}

}  // namespace

void MedialAxis::CheckMedialAxisForExtremes(const DepthMapContainer& container, const UserInfo& user,
                                            const Box2D<int>& box, Orientation o, const Array2D<int>& mapA,
                                            const Array2D<int>& mapB, const Vector2D<int>& first,
                                            const Vector2D<int>& last, int count, LineInfo& line) {
    // When a map is missing or differs in size, nothing is recorded, not even the line.
    const medial_axis::Level level(container, distanceFromEdges);
    if (!level.usable || count < 1) {
        return;
    }
    line.orientation = o;
    line.pixelCount = count;
    line.imageStart = Vector2D<float>(static_cast<float>(first.x), static_cast<float>(first.y));
    line.imageEnd = Vector2D<float>(static_cast<float>(last.x), static_cast<float>(last.y));
    line.segment.Set(level.World(first.x, first.y), level.World(last.x, last.y));
    // Every piece that gets this far is pushed to lines. A valid line needs at least two pixels
    // (more if extremesMinPixelCount asks) and a nonzero depth at both ends.
    line.valid = count >= std::max(extremesMinPixelCount, 2) && level.Depth(first.x, first.y) != 0 &&
                 level.Depth(last.x, last.y) != 0;
    line.midpointComputed = false;
    lines.Push(line);

    // Shorter pieces give neither extreme points nor foot checks.
    if (count < extremesMinPixelCount) {
        return;
    }
    Array<ExtremePointInfo2>& found = extremes[o];
    int added = 0;
    const Box2D<int>& image = container.imageBox;
    for (int e = 0; e < 2; ++e) {
        const Vector2D<int>& end = e == 0 ? first : last;
        const int outward = e == 0 ? -1 : 1;
        // The probe lies extremesDepthJumpPixelSkip pixels outward past the end, along x for
        // column pieces and along y for row pieces. It is summed in 64 bits so it cannot overflow
        // before the range test; e.g. a last end at x = 40 with a skip of 3 probes x = 43.
        const int64_t skip = static_cast<int64_t>(extremesDepthJumpPixelSkip) * outward;
        const int64_t bx = o == ORIENTATION_COLUMNS ? end.x + skip : end.x;
        const int64_t by = o == ORIENTATION_ROWS ? end.y + skip : end.y;
        if (bx < image.min.x || bx > image.max.x || by < image.min.y || by > image.max.y ||
            !level.Contains(static_cast<int>(bx), static_cast<int>(by))) {
            continue;
        }
        const int beyondX = static_cast<int>(bx);
        const int beyondY = static_cast<int>(by);
        const int endDepth = level.Depth(end.x, end.y);
        const int beyondDepth = level.Depth(beyondX, beyondY);
        // A jump is a probe with no depth, or one lying more than extremesDepthJumpThreshold
        // farther than the end.
        const bool jump = beyondDepth == 0 || beyondDepth - endDepth > extremesDepthJumpThreshold;
        // With no jump and the probe still on this user, the body goes on past the end, so this
        // end gets no extreme point and no foot check. A probe on something else still reaches the
        // foot check.
        if (!jump && level.IsUser(beyondX, beyondY, user.userId)) {
            continue;
        }
        // The width is read this many pixels inside the end; a piece too
        // short for that has no such pixel and gives no extreme point here.
        const int64_t inside = e == 0 ? extremesPixelsFromEdge : int64_t(count) - 1 - extremesPixelsFromEdge;
        // E.g. count = 10 and extremesPixelsFromEdge = 2 read the width at linePoints[2] for the
        // first end and linePoints[7] for the last.
        if (jump && inside >= 0 && inside < count) {
            const Vector2D<int>& s = linePoints[static_cast<int>(inside)];
            const int64_t width = static_cast<int64_t>(mapA(s.y, s.x)) + mapB(s.y, s.x);
            // The width is the two edge distances summed, in pixels. extremesMaxWidthRW is turned
            // into pixels at the end's depth, and the point is kept only where the piece is
            // narrower than that.
            const float limit = extremesMaxWidthRW * InvPixelSizeAt(*container.converter, endDepth);
            if (static_cast<double>(limit) > static_cast<double>(width)) {
                found.Push(ExtremePointInfo2(level.World(s.x, s.y)));
                ++added;
            }
        }
        if (runFootDetection) {
            RunFootDetection(container, user, box, mapA, mapB, o, e, count, line);
        }
    }
    // When both ends of this piece gave points closer than the minimum separation (compared
    // squared), they count as one: the earlier entry becomes their midpoint and the list is pushed
    // back from its first n - 1 entries.
    if (added == 2) {
        const int n = found.Size();
        const Vector3D<float> a = found[n - 2].point;
        const Vector3D<float> b = found[n - 1].point;
        if ((a - b).MagnitudeSquared() < extremesMinSeparationRWSquared) {
            found[n - 2].point = (a + b) * 0.5f;
            found.Clear();
            for (int i = 0; i < n - 1; ++i) {
                found.push_back_fast(found[i]);
            }
        }
    }
}

bool MedialAxis::RunFootDetection(const DepthMapContainer& container, const UserInfo& user, const Box2D<int>&,
                                  const Array2D<int>& mapA, const Array2D<int>& mapB, Orientation o, int end,
                                  int count, LineInfo&) {
    // A row line's first end is its top: never a foot.
    if (o == ORIENTATION_ROWS && end == 0) {
        return false;
    }
    const medial_axis::Level level(container, distanceFromEdges);
    if (!level.usable || count < 1) {
        return false;
    }
    // P_i: the pixel i positions inward from the end.
    const auto pixel = [&](int i) -> const Vector2D<int>& {
        return end == 0 ? linePoints[i] : linePoints[count - 1 - i];
    };
    const Vector2D<int>& tip = pixel(0);
    const Vector3D<float> tipWorld = level.World(tip.x, tip.y);
    // World y grows upward, so a tip above the centre of mass is no foot.
    if (tipWorld.y > user.com.y) {
        return false;
    }
    const float legLength = user.bodyParameters.lowerLegLength;
    const float legRadius = user.bodyParameters.lowerLegRadius;
    const int tipDepth = level.Depth(tip.x, tip.y);
    // n is three quarters of the lower leg in pixels at the tip's depth; e.g. 400 mm at 0.5 pixels
    // per mm gives 150, and the piece then needs more than 150 pixels.
    const int n = vela_math::SaturatingTruncate(
        static_cast<double>(0.75f * legLength * InvPixelSizeAt(*container.converter, tipDepth)));
    if (n < 0 || count <= n) {
        return false;
    }
    const Vector2D<int>& innerPixel = pixel(n);
    const Vector3D<float> inner = level.World(innerPixel.x, innerPixel.y);

    // The principal-axis fits read the pixels through this table of
    // pointers, in the inward order of the end.
    pixelOrder.EnsureCapacity(n + 1, false);
    for (int i = 0; i <= n; ++i) {
        pixelOrder[i] = &pixel(i);
    }
    Vector3D<float> c1;
    Vector3D<float> u1;
    PrincipalAxis(level, pixelOrder.Data(), n + 1, c1, u1);
    // The eigenvector's sign is arbitrary, so it is turned to point from the inner pixel to the
    // tip.
    if ((tipWorld - inner).Dot(u1) < 0.0f) {
        u1 = u1 * -1.0f;
    }
    // j becomes the first pixel from the tip that lies 0.2 lower-leg lengths or more back along
    // the axis.
    const float cutLevel = (tipWorld - c1).Dot(u1) - 0.2f * legLength;
    int j = -1;
    for (int i = 0; i <= n; ++i) {
        const Vector2D<int>& p = pixel(i);
        if ((level.World(p.x, p.y) - c1).Dot(u1) <= cutLevel) {
            j = i;
            break;
        }
    }
    // Nothing lies beyond a cut at the end itself.
    if (j <= 0) {
        return false;
    }
    const Vector2D<int>& cutPixel = pixel(j);
    const int dx = cutPixel.x - innerPixel.x;
    const int dy = cutPixel.y - innerPixel.y;
    const int outward = end == 0 ? -1 : 1;
    // The step from the inner pixel to the cut must run mostly along the piece and outward. For
    // row pieces (last end only) that is mostly in y and down the image; for column pieces it is
    // mostly in x and toward this end.
    if (o == ORIENTATION_ROWS) {
        if (std::abs(dx) > std::abs(dy) || dy * outward <= 0) {
            return false;
        }
    } else if (std::abs(dx) <= std::abs(dy) || dx * outward <= 0) {
        return false;
    }
    if (n - j < 3) {
        return false;
    }
    const Vector3D<float> cut = level.World(cutPixel.x, cutPixel.y);
    Vector3D<float> c2;
    Vector3D<float> u2;
    // The second fit covers pixels j to n, at least four by the test above. Its axis is turned to
    // point from the inner pixel to the cut.
    PrincipalAxis(level, pixelOrder.Data() + j, n - j + 1, c2, u2);
    if ((cut - inner).Dot(u2) < 0.0f) {
        u2 = u2 * -1.0f;
    }
    int64_t widthSum = 0;
    for (int i = j; i <= n; ++i) {
        const Vector2D<int>& p = pixel(i);
        widthSum += static_cast<int64_t>(mapA(p.y, p.x)) + mapB(p.y, p.x);
    }
    const float meanWidth = static_cast<float>(widthSum) / static_cast<float>(n - j + 1);

    const WorldPointConverter<float>& converter = *container.converter;
    const auto project = [&](const Vector3D<float>& w) {
        if (w.z <= 0.0f) {
            return Vector2D<float>(0.0f, 0.0f);
        }
        const float scale = converter.m_fPixelSizeFactor * w.z;
        return Vector2D<float>(w.x / scale + converter.m_fCenterX, converter.m_fCenterY - w.y / scale);
    };
    Vector2D<float> slant = project(c2 + u2) - project(c2);
    slant.Normalize();
    // across is the share of the leg's image direction along y for rows or along x for columns;
    // dividing by it raises the width limit as the leg slants. E.g. a 50 mm radius at 2 mm per
    // pixel allows 75 pixels when straight and 150 at across = 0.5.
    const float across = o == ORIENTATION_ROWS ? std::fabs(slant.y) : std::fabs(slant.x);
    if (meanWidth > (3.0f * legRadius / (converter.m_fPixelSizeFactor * c2.z)) / across) {
        return false;
    }
    Vector3D<float> beyond;
    for (int i = 0; i < j; ++i) {
        const Vector2D<int>& p = pixel(i);
        beyond += level.World(p.x, p.y);
    }
    beyond = beyond * (1.0f / static_cast<float>(j));
    const float t = (beyond - c2).Dot(u2);
    FootDetectionInfo& foot = footDetections.Push();
    // beyond is the mean of the j pixels past the cut (j >= 1 here). The foot is beyond's
    // projection onto the second axis through c2.
    foot.foot = c2 + u2 * t;
    foot.cut = cut;
    foot.inner = inner;
    foot.direction = u2;
    foot.confidence = 1.0f;
    return true;
}

// Appends to points without clearing it: column points first, each averaged with the row points
// near it, then the row points that no column point took.
void MedialAxis::GetExtremePoints(Array<ExtremePointInfo>& points) {
    const Array<ExtremePointInfo2>& rows = extremes[ORIENTATION_ROWS];
    const Array<ExtremePointInfo2>& columns = extremes[ORIENTATION_COLUMNS];
    points.EnsureCapacity(points.Size() + rows.Size() + columns.Size(), true);
    duplicate.EnsureCapacity(rows.Size(), false);
    for (int i = 0; i < rows.Size(); ++i) {
        duplicate[i] = false;
    }
    for (int c = 0; c < columns.Size(); ++c) {
        Vector3D<float> p = columns[c].point;
        for (int r = 0; r < rows.Size(); ++r) {
            // Each row point is taken at most once, and p moves to the running midpoint, which the
            // later tests use: c with near r1 and r2 gives ((c + r1) / 2 + r2) / 2.
            if (!duplicate[r] && (p - rows[r].point).MagnitudeSquared() < extremesMinSeparationRWSquared) {
                duplicate[r] = true;
                p = (p + rows[r].point) * 0.5f;
            }
        }
        points.Push(ExtremePointInfo(p));
    }
    for (int r = 0; r < rows.Size(); ++r) {
        if (!duplicate[r]) {
            points.Push(ExtremePointInfo(rows[r].point));
        }
    }
}
