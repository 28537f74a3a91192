/*
 * Proposes leg candidates for one user from the bottom of the silhouette at the coarsest level.
 * Run clears the reused m_bin, limits each row to the user's run below the hip centre, and gathers
 * the user's foot-region pixels as Q8 points with whole-millimetre sums and moments. It then fits
 * a line to those moments, lets FindLongestGap bin the points' line parameters into 32 mm cells to
 * decide between one foot and two, and turns each foot estimate into a hip-knee-foot leg through
 * ComputeLeg, ValidateLeg and Append. The member arrays keep their capacity from run to run, and
 * forwardFacing skips the duplicate and depth checks on the moved foot.
 */
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegDetector2.h"

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/FixedPoint.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/SymmetricMatrix3X3.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

using vela_math::SaturateToInt;
using vela_math::SaturatingTruncate;

const char* const kSection = "LegDetector2";
// The level the detector works on: 80 x 60.
constexpr Resolution kLevel = QQQVGA;
// One 32 mm cell in Q4 parameter units: 1 << 9 = 512, so a right shift by 9 turns a Q4 length into
// whole cells.
constexpr int kCellQ4 = 1 << (LegDetector2::CELL_SIZE + LegDetector2::CELL_SIZE_FP_FACTOR);

// Every later lookup reads both maps with one row width, so the label map must match the depth
// map's size and every pointer must be set.
bool HasLevel(const DepthMapContainer& level) {
    return level.converter != nullptr && level.depthMap != nullptr && level.depthMap->Data() != nullptr &&
           level.labelMap != nullptr && level.labelMap->Data() != nullptr &&
           level.labelMap->XRes() == level.depthMap->XRes() && level.labelMap->YRes() == level.depthMap->YRes();
}

int Width(const DepthMapContainer& level) { return static_cast<int>(level.depthMap->XRes()); }
int Height(const DepthMapContainer& level) { return static_cast<int>(level.depthMap->YRes()); }

// The float projection, truncated; (0, 0) at depth 0 or less.
void Pixel(const DepthMapContainer& level, const Vector3D<float>& p, int& x, int& y) {
    // The negated test also sends a NaN depth to (0, 0).
    if (!(p.z > 0.0f)) {
        x = 0;
        y = 0;
        return;
    }
    const WorldPointConverter<float>& c = *level.converter;
    const float kz = c.m_fPixelSizeFactor * p.z;
    // Image y grows downward while world y grows upward, hence the minus. For example, with a
    // pixel size factor of 0.005 and a point at z = 2000 mm, kz is 10 mm per pixel, so x = 100 mm
    // lands 10 pixels right of the centre.
    x = SaturatingTruncate(c.m_fCenterX + p.x / kz);
    y = SaturatingTruncate(c.m_fCenterY - p.y / kz);
}

bool OnImage(const DepthMapContainer& level, int x, int y) {
    return x >= 0 && y >= 0 && x < Width(level) && y < Height(level);
}

// Row-major lookups with no bounds check; every caller tests OnImage first.
int DepthAt(const DepthMapContainer& level, int x, int y) { return level.depthMap->Data()[y * Width(level) + x]; }
int LabelAt(const DepthMapContainer& level, int x, int y) { return level.labelMap->Data()[y * Width(level) + x]; }

// floor(v x 256 + 0.5) per coordinate.
Vector3D<int> ToQ8(const Vector3D<float>& v) {
    const float scale = static_cast<float>(1 << LegDetector2::POINT_FP_FACTOR);
    return Vector3D<int>(vela_math::FloatToFixed(v.x, scale), vela_math::FloatToFixed(v.y, scale),
                         vela_math::FloatToFixed(v.z, scale));
}

Vector3D<float> FromQ8(const Vector3D<int>& v) { return Vector3D<float>(v) / 256.0f; }

// Whole millimetres of a Q8 point (arithmetic shift).
Vector3D<float> WholeMillimetres(const Vector3D<int>& v) {
    // The arithmetic shift floors, so 640 (2.5 mm) gives 2 and -1 gives -1, not 0.
    return Vector3D<float>(Vector3D<int>(v.x >> 8, v.y >> 8, v.z >> 8));
}

}  // namespace

// Capacities are reserved up front so that typical runs do not grow the arrays.
LegDetector2::LegDetector2() : forwardFacing(false), minSeparation(100), addDuplicatesAsInvalid(false) {
    m_cellCounts.EnsureCapacity(100, false);
    m_bin.points.EnsureCapacity(500, false);
    m_bin.parameters.EnsureCapacity(500, false);
}

void LegDetector2::ReadParameters(const std::string& iniFile, bool verbose) {
    // Each value is reset to its default before it is read.
    minSeparation = 100;
    ReadFromINI(iniFile, kSection, "MinSeparation", minSeparation, verbose);
    addDuplicatesAsInvalid = false;
    ReadFromINI(iniFile, kSection, "AddDuplicatesAsInvalid", addDuplicatesAsInvalid, verbose);
}

void LegDetector2::ComputeRowBounds(const DepthMapContainer& level, const UserInfo& user,
                                    const Vector3D<float>& hipCenter) {
    const int width = Width(level);
    const int height = Height(level);
    // Each row starts as the full image width, which is what rows above the hip, or every row when
    // the hip is off the image, keep.
    m_rowLeft.assign(height, 0);
    m_rowRight.assign(height, width - 1);
    int hx = 0;
    int hy = 0;
    Pixel(level, hipCenter, hx, hy);
    if (!OnImage(level, hx, hy)) {
        return;
    }
    int left = hx;
    int right = hx;
    // left and right carry over from row to row and only move outward, so each row's bounds
    // contain those of every row above it, down to the image bottom.
    for (int y = hy; y < height; ++y) {
        while (left > 0 && LabelAt(level, left - 1, y) == user.userId) {
            --left;
        }
        while (right < width - 1 && LabelAt(level, right + 1, y) == user.userId) {
            ++right;
        }
        m_rowLeft[y] = left;
        m_rowRight[y] = right;
    }
}

bool LegDetector2::FindLongestGap(const Line3DFP& line, const Array<Vector3D<int> >& points, Array<int>& parameters,
                                  Box1D<int>& range, int& gapCenter) {
    range = Box1D<int>();
    for (int i = 0; i < points.Size(); ++i) {
        // A Q8 offset dotted with a Q10 direction is Q18; adding 8192 and shifting by 14 rounds it
        // to Q4 millimetres.
        const int t = vela_math::Add((points[i] - line.m_origin).Dot(line.m_direction), 8192) >> 14;
        parameters.Push(t);
        range.min = std::min(range.min, t);
        range.max = std::max(range.max, t);
    }
    if (points.Size() == 0) {
        return false;
    }
    const int64_t extent = static_cast<int64_t>(range.max) - range.min;
    // The cell count is the extent divided by 512, rounded, then raised by one when that falls
    // short, which gives the ceiling: an extent of 1300 gives 3 cells, 800 gives 2. An extent of
    // 0, with every point at one parameter, gives no cells.
    int64_t n = (extent + kCellQ4 / 2) >> 9;
    if (n * kCellQ4 < extent) {
        ++n;
    }
    if (n == 0) {
        return false;
    }
    const int cells = static_cast<int>(n);
    // The unused part of the cells' span is split evenly before and after the range. With an
    // extent of 1300 and 3 cells, 236 is spare and first lies 118 below range.min.
    const int64_t first = range.min - ((n * kCellQ4 - extent + 1) >> 1);
    m_cellCounts.Clear();
    m_cellCounts.EnsureCapacity(cells, false);
    for (int i = 0; i < cells; ++i) {
        m_cellCounts.Push(0);
    }
    for (int i = 0; i < parameters.Size(); ++i) {
        // Cell i holds parameters within half a cell of first + 512 i, and anything past the ends
        // is clamped into the first or last cell.
        const int64_t shifted = parameters[i] - first + kCellQ4 / 2;
        const int64_t cell = shifted < 0 ? 0 : std::min<int64_t>(cells - 1, shifted >> 9);
        ++m_cellCounts[static_cast<int>(cell)];
    }
    int bestStart = -1;
    int bestLength = 0;
    int bestEnd = 0;
    int runStart = -1;
    // A run of empty cells is scored only when an occupied cell ends it, so a run reaching the
    // last cell never counts, and the strict comparison keeps the earliest of equal runs.
    for (int i = 0; i < cells; ++i) {
        if (m_cellCounts[i] == 0) {
            if (runStart < 0) {
                runStart = i;
            }
            continue;
        }
        if (runStart >= 0 && i - runStart > bestLength) {
            bestStart = runStart;
            bestLength = i - runStart;
            bestEnd = i;
        }
        runStart = -1;
    }
    if (bestStart < 0) {
        return false;
    }
    // This is the midpoint between the centre of the run's first cell and the centre of the
    // occupied cell that ends it. Empty cells 2 and 3 ended by cell 4 give first + 256 x 6, the
    // centre of cell 3.
    gapCenter = SaturateToInt(first + static_cast<int64_t>(kCellQ4 / 2) * (bestStart + bestEnd));
    return true;
}

bool LegDetector2::ValidateSegment(const DepthMapContainer& level, const Vector3D<int>& start,
                                   const Vector3D<int>& end) const {
    int unsupported = 0;
    // The differences are taken in 64 bits so that far-apart endpoints cannot overflow.
    const int64_t delta[3] = {static_cast<int64_t>(end.x) - start.x, static_cast<int64_t>(end.y) - start.y,
                              static_cast<int64_t>(end.z) - start.z};
    for (int k = 0; k <= 4; ++k) {
        // (2 + k x delta) >> 2 is k quarters of the difference, rounded, so k = 0 gives start
        // exactly and k = 4 gives end exactly.
        const Vector3D<int> sample(SaturateToInt(start.x + ((2 + k * delta[0]) >> 2)),
                                   SaturateToInt(start.y + ((2 + k * delta[1]) >> 2)),
                                   SaturateToInt(start.z + ((2 + k * delta[2]) >> 2)));
        const Vector3D<float> p = FromQ8(sample);
        int x = 0;
        int y = 0;
        Pixel(level, p, x, y);
        if (!OnImage(level, x, y)) {
            continue;
        }
        const int measured = DepthAt(level, x, y);
        // A sample that projects to a pixel without depth counts against the segment just as one
        // floating in front of the measured surface does.
        if (measured == 0 || SaturatingTruncate(p.z) < measured - 50) {
            ++unsupported;
        }
    }
    // At most one of the five samples may be unsupported.
    return unsupported < 2;
}

bool LegDetector2::ValidateLeg(const DepthMapContainer& level, const Vector3D<float>& hip,
                               const Vector3D<float>& knee, const Vector3D<float>& foot) const {
    // The negated form also rejects a NaN depth.
    if (!(hip.z >= 300.0f && knee.z >= 300.0f && foot.z >= 300.0f)) {
        return false;
    }
    return ValidateSegment(level, ToQ8(hip), ToQ8(knee)) && ValidateSegment(level, ToQ8(knee), ToQ8(foot));
}

bool LegDetector2::IsDuplicateFoot(const Vector3D<float>& foot, const Array<LegCandidateInfo>& candidates) {
    // Squared lengths are compared, so no square root is taken.
    const float limit = static_cast<float>(FootCandidate::sameCandidateDistanceThresholdRWSquared);
    for (int i = 0; i < candidates.Size(); ++i) {
        if ((candidates[i].foot - foot).MagnitudeSquared() < limit) {
            return true;
        }
    }
    return false;
}

bool LegDetector2::Append(Array<LegCandidateInfo>& candidates, const Pose& pose, Side side, CandidateSource source,
                          const Vector3D<float>& hip, const Vector3D<float>& knee, const Vector3D<float>& foot,
                          float weight, bool valid) {
    // A candidate that would be removed again at once is never appended.
    if (!valid) {
        return false;
    }
    LegCandidateInfo candidate;
    candidate.Initialize(pose, false, side, source);
    candidate.hip = hip;
    candidate.knee = knee;
    candidate.foot = foot;
    candidate.middleConfidence = weight;
    candidate.endConfidence = weight;
    candidate.valid = true;
    // A leg whose angles are undefined (a segment under 1 mm) cannot be
    // judged against the joint limits: removed again.
    if (!candidate.ComputeRightEquivalentJointAngles()) {
        return false;
    }
    candidates.Push(candidate);
    return true;
}

bool LegDetector2::ComputeLeg(const DepthMapContainer& level, const UserInfo& user, const Pose& pose,
                              const Array<LegCandidateInfo>& candidates, const Vector3D<float>& footIn, Side side,
                              Vector3D<float>& hip, Vector3D<float>& knee, Vector3D<float>& foot,
                              bool& duplicate) const {
    const BodyParameters& body = user.bodyParameters;
    duplicate = false;
    hip = pose.hip[side];
    foot = footIn;
    // When the duplicate flag is set and addDuplicatesAsInvalid lets the leg continue, Append
    // later refuses it because it is passed valid = !duplicate.
    if (!forwardFacing && IsDuplicateFoot(foot, candidates)) {
        duplicate = true;
        if (!addDuplicatesAsInvalid) {
            return false;
        }
    }
    const Vector3D<float> toFoot = foot - hip;
    float length = std::sqrt(toFoot.MagnitudeSquared());
    // When hip and foot coincide, the x axis stands in for the leg's direction so that the
    // division by zero is avoided.
    const Vector3D<float> u = length >= 1e-8f ? toFoot / length : Vector3D<float>(1.0f, 0.0f, 0.0f);
    const float full = body.upperLegLength + body.lowerLegLength;
    if (length < full) {
        // Out along the leg to its full length, while nothing stands 150 mm
        // in front of the user's missing pixels.
        const Vector3D<int> a = ToQ8(foot);
        const Vector3D<int> b = ToQ8(hip + u * full);
        Vector3D<float> previous = foot;
        for (int k = 0; k <= 9; ++k) {
            // 455 / 4096 is just under 1/9, so the ten samples run from the foot at k = 0 to
            // nearly the full-length point at k = 9. With a 9000-unit difference, k = 9 reaches
            // 8998.
            const auto step = [&](int from, int to) {
                return SaturateToInt(from + ((2048 + 455LL * k * (static_cast<int64_t>(to) - from)) >> 12));
            };
            const Vector3D<float> p =
                WholeMillimetres(Vector3D<int>(step(a.x, b.x), step(a.y, b.y), step(a.z, b.z)));
            int x = 0;
            int y = 0;
            Pixel(level, p, x, y);
            if (!OnImage(level, x, y)) {
                // Leaving the image ends the walk with the foot at the full-length point.
                foot = WholeMillimetres(b);
                break;
            }
            // The walk stops at a pixel of another label whose depth lies less than 150 mm in
            // front of the sample, and the foot returns to the last sample before it. A sample on
            // the user's own pixels, or one hidden by something at least 150 mm closer, lets the
            // walk go on.
            if (LabelAt(level, x, y) != user.userId &&
                DepthAt(level, x, y) > SaturatingTruncate(std::floor(p.z + 0.5f)) - 150) {
                foot = previous;
                break;
            }
            previous = p;
            foot = p;
        }
        length = std::sqrt((foot - hip).MagnitudeSquared());
    }
    // A leg must reach 80 % of its full length. With thigh and shin of 450 mm each, full is 900
    // and a leg shorter than 720 mm is dropped.
    if (!(length >= 0.8f * full)) {
        return false;
    }
    // The knee divides the found length in the body's thigh-to-leg ratio along the original
    // direction: 450 / 900 of an 800 mm leg puts it 400 mm from the hip.
    knee = hip + u * (body.upperLegLength / full * length);
    if (forwardFacing) {
        return true;
    }
    // The moved foot is checked against the candidates again, because it may now lie close to one
    // of them.
    if (IsDuplicateFoot(foot, candidates)) {
        duplicate = true;
        if (!addDuplicatesAsInvalid) {
            return false;
        }
    }
    return ValidateLeg(level, hip, knee, foot);
}

void LegDetector2::AddStraightDownLegs(const DepthMapContainer& level, const UserInfo& user, const Pose& pose,
                                       Array<LegCandidateInfo>* candidates) const {
    const BodyParameters& body = user.bodyParameters;
    for (Side side : {L, R}) {
        const Vector3D<float> hip = pose.hip[side];
        // Knee and foot hang below the hip along world y, each at its segment's length.
        const Vector3D<float> knee = hip - Vector3D<float>(0.0f, body.upperLegLength, 0.0f);
        const Vector3D<float> foot = knee - Vector3D<float>(0.0f, body.lowerLegLength, 0.0f);
        const bool duplicate = IsDuplicateFoot(foot, candidates[side]);
        if (duplicate && !addDuplicatesAsInvalid) {
            continue;
        }
        if (ValidateLeg(level, hip, knee, foot)) {
            // The weight of 0 sets both confidences to zero.
            Append(candidates[side], pose, side, kStraightDownSource, hip, knee, foot, 0.0f, !duplicate);
        }
    }
}

bool LegDetector2::Run(const MultiResDepthMapContainer& levels, const EdgesOld& /*edges*/, const UserInfo& user,
                       const Pose& pose, Array<LegCandidateInfo>* candidates, Array<LegCandidateInfo>* /*others*/,
                       int* /*indices*/) {
    const DepthMapContainer& level = levels[kLevel];
    // The user's centre-of-mass depth is a divisor below, so a zero depth ends the run.
    if (!HasLevel(level) || !(user.com.z != 0.0f)) {
        return false;
    }
    const BodyParameters& body = user.bodyParameters;
    const WorldPointConverter<float>& converter = *level.converter;
    // The hip centre is the body's hip offset carried from the torso frame into world space, and
    // its pixel row hy is used below.
    const Vector3D<float> hipCenter = pose.torso.FrameToWorld(body.GetTorsoFrameHipCenterOffset());
    int hx = 0;
    int hy = 0;
    Pixel(level, hipCenter, hx, hy);
    ComputeRowBounds(level, user, hipCenter);

    BinInfo& bin = m_bin;
    bin.valid = false;
    bin.points.Clear();
    bin.parameters.Clear();
    bin.count = 0;
    std::fill(bin.sum, bin.sum + 3, 0);
    std::fill(bin.moments, bin.moments + 6, 0);
    bin.legCount = 1;
    // The edges start at the int extremes so that the first parameter on each side of the gap
    // replaces them.
    bin.upperGapEdge = 2147483647;
    bin.lowerGapEdge = -2147483647 - 1;

    // The rows of the user's lowest 150 mm; a user without pixels at the
    // level has none.
    const Box2D<int>& box = user.boundsPix[kLevel];
    if (box.max.y < box.min.y || box.max.y < 0) {
        return false;
    }
    const int bottom = std::min(box.max.y, Height(level) - 1);
    // The number of rows spanning 150 mm at the user's depth. For example, 5 mm per pixel gives 30
    // rows.
    const int rows = SaturatingTruncate(static_cast<float>(kFootRegionHeight) /
                                        (converter.m_fPixelSizeFactor * user.com.z));
    const int start = SaturateToInt(std::max<int64_t>(0, static_cast<int64_t>(bottom) - rows));
    // When the foot region's top row lies above the hip's row, no legs are visible below the hips,
    // so straight-down legs are proposed and the run ends.
    if (hipCenter.z > 0.0f && start < hy) {
        AddStraightDownLegs(level, user, pose, candidates);
        return true;
    }

    for (int y = start; y <= bottom; ++y) {
        // The column range is clamped to the image because the row bounds may come from a hip
        // pixel.
        for (int x = std::max(m_rowLeft[y], 0); x <= std::min(m_rowRight[y], Width(level) - 1); ++x) {
            if (LabelAt(level, x, y) != user.userId) {
                continue;
            }
            const int d = DepthAt(level, x, y);
            // Pixel coordinates enter in Q8, and the z component is set to the measured depth in
            // Q8 directly.
            Vector3D<int> p = converter.WorldPtIntFP(x << POINT_FP_FACTOR, y << POINT_FP_FACTOR, d, POINT_FP_FACTOR,
                                                     0);
            p.z = d << POINT_FP_FACTOR;
            bin.points.Push(p);
            // The moments are kept in rounded whole millimetres so that the 64-bit sums hold many
            // pixels.
            const int64_t mm[3] = {(p.x + 128) >> 8, (p.y + 128) >> 8, d};
            ++bin.count;
            for (int i = 0; i < 3; ++i) {
                bin.sum[i] += mm[i];
            }
            // The six moments are the upper triangle of the 3 x 3 matrix in the order xx, xy, xz,
            // yy, yz, zz, the same order the covariance takes them.
            bin.moments[0] += mm[0] * mm[0];
            bin.moments[1] += mm[0] * mm[1];
            bin.moments[2] += mm[0] * mm[2];
            bin.moments[3] += mm[1] * mm[1];
            bin.moments[4] += mm[1] * mm[2];
            bin.moments[5] += mm[2] * mm[2];
        }
    }
    // More than three points are needed before a line is fitted.
    bin.valid = bin.count > 3;
    if (!bin.valid) {
        return false;
    }

    // The principal line, parameters growing from the left side to the right.
    const double n = static_cast<double>(bin.count);
    const double mean[3] = {bin.sum[0] / n, bin.sum[1] / n, bin.sum[2] / n};
    // Each entry is E[ab] - E[a]E[b], computed in double and then narrowed to float.
    const SymmetricMatrix3X3<float> covariance(
        static_cast<float>(bin.moments[0] / n - mean[0] * mean[0]),
        static_cast<float>(bin.moments[1] / n - mean[0] * mean[1]),
        static_cast<float>(bin.moments[2] / n - mean[0] * mean[2]),
        static_cast<float>(bin.moments[3] / n - mean[1] * mean[1]),
        static_cast<float>(bin.moments[4] / n - mean[1] * mean[2]),
        static_cast<float>(bin.moments[5] / n - mean[2] * mean[2]));
    Vector3D<float> values;
    Vector3D<float> direction;
    covariance.SolveSingleEigenproblem(0, values, direction);
    // Points all alike, or spread evenly in two directions: no line.
    if (!std::isfinite(direction.x) || !std::isfinite(direction.y) || !std::isfinite(direction.z) ||
        direction.MagnitudeSquared() == 0.0f) {
        return false;
    }
    // The sign of the direction is chosen so that it points along the torso's first axis, which
    // fixes which end of the line has the low parameters.
    if (direction.Dot(pose.torso.m_orientation.GetColumn(0)) < 0.0f) {
        direction = -direction;
    }
    const Vector3D<float> centroid(static_cast<float>(mean[0]), static_cast<float>(mean[1]),
                                   static_cast<float>(mean[2]));
    bin.line = Line3D<float>(centroid, direction);
    bin.lineFP.SetShift(DIR_FP_FACTOR);
    // The fixed-point copy of the line, with the origin in Q8 and the direction in Q10, matches
    // the shift that FindLongestGap removes.
    bin.lineFP.m_origin = ToQ8(centroid);
    bin.lineFP.m_direction = Vector3D<int>(vela_math::FloatToFixed(direction.x, 1024.0f),
                                           vela_math::FloatToFixed(direction.y, 1024.0f),
                                           vela_math::FloatToFixed(direction.z, 1024.0f));

    Box1D<int> range;
    int gapCenter = 0;
    if (FindLongestGap(bin.lineFP, bin.points, bin.parameters, range, gapCenter)) {
        bin.gapCenter = gapCenter;
        for (int i = 0; i < bin.parameters.Size(); ++i) {
            const int t = bin.parameters[i];
            // The gap edges are the nearest parameters on either side of the gap centre.
            if (t <= gapCenter) {
                bin.lowerGapEdge = std::max(bin.lowerGapEdge, t);
            } else {
                bin.upperGapEdge = std::min(bin.upperGapEdge, t);
            }
        }
        // Multiplying by 16 turns the Q4 gap centre into Q8 before it is applied along the line.
        const Vector3D<int> gapPoint = bin.lineFP.m_origin + bin.lineFP.DirTimes(vela_math::Mul(gapCenter, 16));
        const Vector3D<int> gapMM(gapPoint.x >> 8, gapPoint.y >> 8, gapPoint.z >> 8);
        const Vector2D<int> gapPixel = converter.ProjectivePtUnbounded2DInt(gapMM);
        // The gap width is rounded from Q4 to whole millimetres. For example, 1608 Q4 gives 101
        // mm, which exceeds the default 100.
        const int64_t width = (static_cast<int64_t>(bin.upperGapEdge) - bin.lowerGapEdge + 8) >> 4;
        if (width > minSeparation) {
            bin.legCount = 2;
        } else if (OnImage(level, gapPixel.x, gapPixel.y) && LabelAt(level, gapPixel.x, gapPixel.y) != user.userId) {
            // Two feet close together with the background between them.
            bin.legCount = 2;
        }
    }

    Vector3D<float> feet[2];
    if (bin.legCount == 2) {
        for (int leg = 0; leg < 2; ++leg) {
            bin.legPointCount[leg] = 0;
            std::fill(bin.legSum[leg], bin.legSum[leg] + 3, 0);
        }
        for (int i = 0; i < bin.points.Size(); ++i) {
            // Points are split at the gap centre: leg 1 holds the higher parameters.
            const int leg = bin.parameters[i] > gapCenter ? 1 : 0;
            ++bin.legPointCount[leg];
            bin.legSum[leg][0] += bin.points[i].x;
            bin.legSum[leg][1] += bin.points[i].y;
            bin.legSum[leg][2] += bin.points[i].z;
        }
        for (int leg = 0; leg < 2; ++leg) {
            const int64_t c = bin.legPointCount[leg];
            // The means are taken in Q8 with truncating division, and a leg without points gets
            // the zero vector.
            bin.legMean[leg] = c == 0 ? Vector3D<int>()
                                      : Vector3D<int>(static_cast<int>(bin.legSum[leg][0] / c),
                                                      static_cast<int>(bin.legSum[leg][1] / c),
                                                      static_cast<int>(bin.legSum[leg][2] / c));
            feet[leg] = FromQ8(bin.legMean[leg]);
        }
    } else {
        // With one foot region, the two foot guesses sit one shin radius in from each end of the
        // points' extent along the line. A range of -200 to 200 mm with a radius of 60 gives -140
        // and 140.
        const float lowest = static_cast<float>(range.min) / 16.0f;
        const float highest = static_cast<float>(range.max) / 16.0f;
        const float r = body.lowerLegRadius;
        // Unless the user faces forward, a region no longer than one radius yields nothing.
        if (!forwardFacing && highest - lowest <= r) {
            return false;
        }
        feet[0] = bin.line.GetPoint(lowest + r);
        feet[1] = bin.line.GetPoint(highest - r);
    }

    bool found[2] = {false, false};
    for (Side side : {L, R}) {
        Vector3D<float> hip;
        Vector3D<float> knee;
        Vector3D<float> foot;
        bool duplicate = false;
        // Each side first tries its own foot and then the other foot. The second try sees the
        // first candidate in the array, so when it lands on the same foot the duplicate check
        // drops it.
        if (ComputeLeg(level, user, pose, candidates[side], feet[side], side, hip, knee, foot, duplicate)) {
            found[side] = Append(candidates[side], pose, side, kOwnFootSource, hip, knee, foot, 1.0f, !duplicate);
        }
        if (ComputeLeg(level, user, pose, candidates[side], feet[1 - side], side, hip, knee, foot, duplicate)) {
            Append(candidates[side], pose, side, kOtherFootSource, hip, knee, foot, 1.0f, !duplicate);
        }
    }
    // The last candidate on each side is paired with the other side's last candidate, each storing
    // the other's index.
    if (forwardFacing && found[L] && found[R]) {
        LegCandidateInfo& left = candidates[L][candidates[L].Size() - 1];
        LegCandidateInfo& right = candidates[R][candidates[R].Size() - 1];
        left.partnerIndex = candidates[R].Size() - 1;
        left.paired = true;
        right.partnerIndex = candidates[L].Size() - 1;
        right.paired = true;
    }
    // Reaching this point returns true even when no candidate was appended.
    return true;
}
