/*
 * Builds the medial-axis lines of one user for one frame and passes every piece to
 * CheckMedialAxisForExtremes. Run clears the frame's outputs and sizes the shared point buffer
 * linePoints. ComputeOffsets then stores, for each run midpoint, the signed step to the next row's
 * (column's) midpoint, and records the pixels where a chain begins. ProcessMedialAxesUsingOffsets
 * follows those steps from each start, so it must run after ComputeOffsets. ComputeLines with
 * GrowLine is a second tracer: it labels pixels per line and searches for the next midpoint
 * itself, skipping short gaps.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"

#include <algorithm>
#include <cstdlib>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxisPixels.h"
#include "NACommon/NAConverterTables.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "FullBodySkeleton/FeatureExtractor/SettingLimits.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

using medial_axis::Clipped;
using medial_axis::FloorHalf;
using medial_axis::kNoRun;

namespace {

const char* const kSection = "MedialAxis";

}  // namespace

// The defaults are the same values ReadParameters restores before each read; the squared
// separation is 100 squared, agreeing with the 100 mm default.
MedialAxis::MedialAxis(const DistanceFromEdges& edges)
    : distanceFromEdges(edges),
      maxWidthRW(0.0f),
      lineGrowingMaxWidthRW(0.0f),
      lineGrowingMaxXYJumpRW(100.0f),
      lineGrowingMaxDepthJump(100.0f),
      lineGrowingMaxGap(2),
      segmentSplitDistanceThresholdRW(50.0f),
      segmentSplitMaxAngleDeg(180.0f),
      segmentMinLengthRW(100.0f),
      segmentMaxAvgWidthRW(300.0f),
      segmentMaxWidthSlope(1.5f),
      extremesDepthJumpPixelSkip(2),
      extremesDepthJumpThreshold(80),
      extremesMinPixelCount(4),
      extremesPixelsFromEdge(2),
      extremesMaxWidthRW(200.0f),
      extremesMinSeparationRW(100.0f),
      runFootDetection(true),
      extremesMinSeparationRWSquared(10000.0f) {
    // Index 0 holds the row orientation and index 1 the column orientation; room for 100 points
    // each and 100 foot detections is reserved before the first frame.
    for (int o = 0; o < 2; ++o) {
        extremes[o].EnsureCapacity(100, false);
    }
    footDetections.EnsureCapacity(100, false);
}

void MedialAxis::ReadParameters(const std::string& iniPath, bool verbose) {
    // Each setting is reset to its default just before its read, so a key missing from the file
    // yields the default rather than the value left by an earlier call.
    maxWidthRW = 0.0f;
    ReadFromINI(iniPath, kSection, "MaxWidthRW", maxWidthRW, verbose);
    lineGrowingMaxWidthRW = 0.0f;
    ReadFromINI(iniPath, kSection, "LineGrowingMaxWidthRW", lineGrowingMaxWidthRW, verbose);
    lineGrowingMaxXYJumpRW = 100.0f;
    ReadFromINI(iniPath, kSection, "LineGrowingMaxXYJumpRW", lineGrowingMaxXYJumpRW, verbose);
    lineGrowingMaxDepthJump = 100.0f;
    ReadFromINI(iniPath, kSection, "LineGrowingMaxDepthJump", lineGrowingMaxDepthJump, verbose);
    lineGrowingMaxGap = 2;
    ReadFromINI(iniPath, kSection, "LineGrowingMaxGap", lineGrowingMaxGap, verbose);
    segmentSplitDistanceThresholdRW = 50.0f;
    ReadFromINI(iniPath, kSection, "SegmentSplitDistanceThresholdRW", segmentSplitDistanceThresholdRW, verbose);
    segmentSplitMaxAngleDeg = 180.0f;
    ReadFromINI(iniPath, kSection, "SegmentSplitMaxAngleDeg", segmentSplitMaxAngleDeg, verbose);
    segmentMinLengthRW = 100.0f;
    ReadFromINI(iniPath, kSection, "SegmentMinLengthRW", segmentMinLengthRW, verbose);
    segmentMaxAvgWidthRW = 300.0f;
    ReadFromINI(iniPath, kSection, "SegmentMaxAvgWidthRW", segmentMaxAvgWidthRW, verbose);
    segmentMaxWidthSlope = 1.5f;
    ReadFromINI(iniPath, kSection, "SegmentMaxWidthSlope", segmentMaxWidthSlope, verbose);
    extremesDepthJumpThreshold = 80;
    ReadFromINI(iniPath, kSection, "ExtremesDepthJumpThreshold", extremesDepthJumpThreshold, verbose);
    extremesDepthJumpPixelSkip = 2;
    ReadFromINI(iniPath, kSection, "ExtremesDepthJumpPixelSkip", extremesDepthJumpPixelSkip, verbose);
    extremesMaxWidthRW = 200.0f;
    ReadFromINI(iniPath, kSection, "ExtremesMaxWidthRW", extremesMaxWidthRW, verbose);
    extremesMinPixelCount = 4;
    ReadFromINI(iniPath, kSection, "ExtremesMinPixelCount", extremesMinPixelCount, verbose);
    extremesPixelsFromEdge = 2;
    ReadFromINI(iniPath, kSection, "ExtremesPixelsFromEdge", extremesPixelsFromEdge, verbose);
    // Kept squared, which must stay finite.
    extremesMinSeparationRW = 100.0f;
    // The range bounds the square below; a negative value squares to the same threshold as its
    // magnitude, e.g. -100 and 100 both give 10000.
    ReadFromINIInRange(iniPath, kSection, "ExtremesMinSeparationRW", extremesMinSeparationRW,
                       -setting_limits::kMillimetres, setting_limits::kMillimetres, verbose);
    runFootDetection = true;
    ReadFromINI(iniPath, kSection, "RunFootDetection", runFootDetection, verbose);
    // Derived last, after the separation has been read and limited; the default 100 mm gives
    // 10000.
    extremesMinSeparationRWSquared = extremesMinSeparationRW * extremesMinSeparationRW;
}

void MedialAxis::Run(const DepthMapContainer& container, const UserInfo& user) {
    // An invalid resolution cannot index boundsPix, so the box falls back to a default-constructed
    // one.
    userBox = IsValidResolution(container.resolution) ? user.boundsPix[container.resolution] : Box2D<int>();
    // Outputs are cleared before the depth-map test, so a frame without a depth map reports
    // nothing left from the previous frame.
    for (int o = 0; o < 2; ++o) {
        extremes[o].Clear();
    }
    footDetections.Clear();
    lines.Clear();
    if (container.depthMap == nullptr) {
        return;
    }
    // A row chain gains one row per step and a column chain one column, so no piece holds more
    // pixels than the depth map's larger side; a 320 by 240 map reserves 320.
    const int size = static_cast<int>(std::max(container.depthMap->XRes(), container.depthMap->YRes()));
    linePoints.EnsureCapacity(size, false);
    ComputeOffsets(container, user, userBox);
    ProcessMedialAxesUsingOffsets(container, user, userBox);
}

void MedialAxis::ComputeOffsets(const DepthMapContainer& container, const UserInfo& user, const Box2D<int>& userBoxIn) {
    // Offsets are filled with INVALID_OFFSET and the starts emptied before the usability test, so
    // an unusable level leaves nothing for the walk to follow.
    const medial_axis::Level level(container, distanceFromEdges);
    for (int o = 0; o < 2; ++o) {
        lineStarts[o].Clear();
        lineStarts[o].EnsureCapacity(64, false);
        offsets[o].SetSize(level.height, level.width, false);
        std::fill(offsets[o].Data(), offsets[o].Data() + static_cast<int64_t>(level.width) * level.height,
                  INVALID_OFFSET);
    }
    if (!level.usable) {
        return;
    }
    // The reach is scaled once by InvPixelSizeAt at the user's centre depth and capped at 100, so
    // every stored offset fits a signed char and never equals INVALID_OFFSET (127); e.g. 100 mm at
    // a factor of 0.4 gives 40.
    const float p =
        InvPixelSizeAt(*container.converter, vela_math::SaturatingTruncate(static_cast<double>(user.com.z)));
    const int jump =
        std::min(vela_math::SaturatingTruncate(std::floor(static_cast<double>(lineGrowingMaxXYJumpRW * p))), 100);
    const Box2D<int> box = Clipped(userBoxIn, level.width, level.height);
    const Array2D<int>& left = distanceFromEdges.LeftMap();
    const Array2D<int>& right = distanceFromEdges.RightMap();
    const Array2D<int>& up = distanceFromEdges.UpMap();
    const Array2D<int>& down = distanceFromEdges.DownMap();
    const auto inBox = [&](int x, int y) {
        return x >= box.min.x && x <= box.max.x && y >= box.min.y && y <= box.max.y;
    };
    // The offset towards the midpoint of the neighbour's run, when the
    // neighbour offers one within reach and inside the current run.
    const auto offer = [&](int x, int y, const Array2D<int>& a, const Array2D<int>& b, int ownA, int ownB,
                           int& offset) {
        if (!inBox(x, y) || !level.IsUser(x, y, user.userId) || a(y, x) == kNoRun || b(y, x) == kNoRun) {
            return false;
        }
        // With a = 5 and b = 1 the neighbour's midpoint lies at v = -2. The current run must reach
        // that far on the same side (ownA to the left, ownB to the right), so a chain never steps
        // outside the run it comes from; ownA = 3 accepts v = -2.
        const int v = FloorHalf(b(y, x) - a(y, x));
        if (std::abs(v) > jump || (v < 0 && ownA < -v) || (v > 0 && ownB < v)) {
            return false;
        }
        offset = v;
        return true;
    };
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            if (!level.IsUser(x, y, user.userId)) {
                continue;
            }
            int offset = 0;
            const int l = left(y, x);
            const int r = right(y, x);
            // A pixel is a midpoint when its two run distances differ by 0 or 1, as with l = 3 and
            // r = 4; only midpoints receive an offset.
            if (l != kNoRun && r != kNoRun && (r - l == 0 || r - l == 1)) {
                // The offer from the row below becomes the stored step. A midpoint with no offer
                // from the row above begins a chain; that second call only tests, and the offset
                // it writes is never stored.
                if (offer(x, y + 1, left, right, l, r, offset)) {
                    offsets[ORIENTATION_ROWS](y, x) = static_cast<signed char>(offset);
                    if (!offer(x, y - 1, left, right, l, r, offset)) {
                        lineStarts[ORIENTATION_ROWS].Push(Vector2D<int>(x, y));
                    }
                }
            }
            const int u = up(y, x);
            const int d = down(y, x);
            // The column case mirrors the row case with the up and down distances, stepping one
            // column right.
            if (u != kNoRun && d != kNoRun && (d - u == 0 || d - u == 1)) {
                if (offer(x + 1, y, up, down, u, d, offset)) {
                    offsets[ORIENTATION_COLUMNS](y, x) = static_cast<signed char>(offset);
                    if (!offer(x - 1, y, up, down, u, d, offset)) {
                        lineStarts[ORIENTATION_COLUMNS].Push(Vector2D<int>(x, y));
                    }
                }
            }
        }
    }
}

void MedialAxis::ProcessMedialAxesUsingOffsets(const DepthMapContainer& container, const UserInfo& user,
                                               const Box2D<int>& box) {
    const medial_axis::Level level(container, distanceFromEdges);
    if (!level.usable) {
        return;
    }
    // A piece is cut at the buffer's capacity, which Run sized to the depth map's larger side.
    const int capacity = linePoints.Capacity();
    for (int o = 0; o < 2; ++o) {
        const Orientation orientation = static_cast<Orientation>(o);
        const Array2D<int>& mapA = o == 0 ? distanceFromEdges.LeftMap() : distanceFromEdges.UpMap();
        const Array2D<int>& mapB = o == 0 ? distanceFromEdges.RightMap() : distanceFromEdges.DownMap();
        const Array2D<signed char>& steps = offsets[o];
        for (int s = 0; s < lineStarts[o].Size(); ++s) {
            Vector2D<int> c = lineStarts[o][s];
            // previous holds the depth of the last accepted pixel, against which each step's depth
            // jump is measured.
            int previous = level.Depth(c.x, c.y);
            int j = 0;
            LineInfo line;
            for (;;) {
                linePoints[j] = c;
                const signed char step = steps(c.y, c.x);
                Vector2D<int> next = c;
                if (o == 0) {
                    next.x += step;
                    next.y += 1;
                } else {
                    next.x += 1;
                    next.y += step;
                }
                // Offsets lead only to pixels of the box; the bounds test
                // keeps a damaged map from walking off the buffers.
                if (step == INVALID_OFFSET || !level.Contains(next.x, next.y) || j + 1 >= capacity) {
                    // The piece ends at its current pixel, and j + 1 pixels from linePoints[0] are
                    // examined; line is reset so each examination fills a fresh record.
                    line.Reset();
                    CheckMedialAxisForExtremes(container, user, box, orientation, mapA, mapB, linePoints[0],
                                               linePoints[j], j + 1, line);
                    break;
                }
                c = next;
                const int depth = level.Depth(c.x, c.y);
                // A depth jump closes the piece before the new pixel, which then starts the next
                // piece of the same chain at j = 0; with a limit of 100, depths 1500 then 1620
                // split. The chain still advances one row (column) per step, so the walk ends at
                // the map's border at the latest.
                if (lineGrowingMaxDepthJump != 0.0f &&
                    static_cast<float>(std::abs(depth - previous)) > lineGrowingMaxDepthJump) {
                    line.Reset();
                    CheckMedialAxisForExtremes(container, user, box, orientation, mapA, mapB, linePoints[0],
                                               linePoints[j], j + 1, line);
                    previous = depth;
                    j = 0;
                    continue;
                }
                previous = depth;
                ++j;
            }
        }
    }
}

void MedialAxis::ComputeLines(const DepthMapContainer& container, const UserInfo& user, const Box2D<int>& boxIn,
                              Orientation o) {
    const medial_axis::Level level(container, distanceFromEdges);
    Array2D<int>& labels = lineLabels[o];
    // The label map is resized before the usability test but zeroed only inside the clipped box
    // below; 0 marks a pixel no line has taken.
    labels.SetSize(level.height, level.width, false);
    if (!level.usable) {
        return;
    }
    const int size = std::max(level.width, level.height);
    linePoints.EnsureCapacity(size, false);
    const Box2D<int> box = Clipped(boxIn, level.width, level.height);
    for (int y = box.min.y; y <= box.max.y; ++y) {
        std::fill(&labels(y, 0) + box.min.x, &labels(y, 0) + box.max.x + 1, 0);
    }
    const Array2D<int>& mapA = o == 0 ? distanceFromEdges.LeftMap() : distanceFromEdges.UpMap();
    const Array2D<int>& mapB = o == 0 ? distanceFromEdges.RightMap() : distanceFromEdges.DownMap();
    const bool rows = o == ORIENTATION_ROWS;
    const int outerFirst = rows ? box.min.y : box.min.x;
    const int outerLast = rows ? box.max.y : box.max.x;
    const int innerFirst = rows ? box.min.x : box.min.y;
    const int innerLast = rows ? box.max.x : box.max.y;
    int lineId = 0;
    LineInfo line;
    // Rows are scanned top to bottom (columns left to right), so each line is seeded at its first
    // unlabelled midpoint and grows towards increasing rows (columns); line ids start at 1.
    for (int outer = outerFirst; outer <= outerLast; ++outer) {
        for (int inner = innerFirst; inner <= innerLast; ++inner) {
            const int x = rows ? inner : outer;
            const int y = rows ? outer : inner;
            const int a = mapA(y, x);
            const int b = mapB(y, x);
            if (!level.IsUser(x, y, user.userId) || a == kNoRun || b == kNoRun || (b - a != 0 && b - a != 1) ||
                labels(y, x) != 0) {
                continue;
            }
            GrowLine(container, user, box, o, x, y, ++lineId, mapA, mapB, labels, line);
        }
    }
}

void MedialAxis::GrowLine(const DepthMapContainer& container, const UserInfo& user, const Box2D<int>& box,
                          Orientation o, int column, int row, int lineId, const Array2D<int>& mapA,
                          const Array2D<int>& mapB, Array2D<int>& labels, LineInfo& line) {
    // line is reset first, so every early return leaves it empty.
    line.Reset();
    const medial_axis::Level level(container, distanceFromEdges);
    // A label map of another size would be indexed out of range, so the call ends without growing
    // anything.
    if (!level.usable || !level.Contains(column, row) || labels.Columns() != level.width ||
        labels.Rows() != level.height) {
        return;
    }
    const bool rows = o == ORIENTATION_ROWS;
    const int seedDepth = level.Depth(column, row);
    // Unlike in ComputeOffsets, the reach is taken at the seed's depth and is not capped; a reach
    // of 0 turns the sideways test off.
    const int reach = vela_math::SaturatingTruncate(
        std::floor(static_cast<double>(lineGrowingMaxXYJumpRW * InvPixelSizeAt(*container.converter, seedDepth))));
    const int acrossLast = rows ? std::min(box.max.y, level.height - 1) : std::min(box.max.x, level.width - 1);
    const int alongLimit = rows ? level.width : level.height;
    const int capacity = linePoints.Capacity();
    Vector2D<int> c(column, row);
    Vector2D<int> last = c;
    int previous = seedDepth;
    int n = 0;
    for (;;) {
        // A labelled pixel belongs to an earlier line, so growth ends where two lines meet and no
        // pixel is taken twice.
        if (labels(c.y, c.x) != 0 || n >= capacity) {
            break;
        }
        labels(c.y, c.x) = lineId;
        linePoints[n] = c;
        last = c;
        ++n;
        // A negative gap limit keeps the line at its seed pixel.
        if (lineGrowingMaxGap < 0) {
            break;
        }
        // Step across, over at most lineGrowingMaxGap rows (columns) without
        // a run, to the next run's midpoint.
        Vector2D<int> probe = c;
        int gaps = 0;
        bool found = false;
        int candidate = 0;
        for (;;) {
            if ((rows ? probe.y : probe.x) >= acrossLast) {
                break;
            }
            if (rows) {
                ++probe.y;
            } else {
                ++probe.x;
            }
            // candidate is the midpoint of the run through the probe's along position. A row whose
            // run is missing, or whose midpoint falls off the map, counts as a gap: with
            // lineGrowingMaxGap 2, two such rows are skipped and a third ends growth. A probe
            // pixel without depth ends growth at once.
            const int a = mapA(probe.y, probe.x);
            const int b = mapB(probe.y, probe.x);
            if (a != kNoRun && b != kNoRun) {
                candidate = (rows ? probe.x : probe.y) + FloorHalf(b - a);
                if (candidate >= 0 && candidate < alongLimit) {
                    found = true;
                    break;
                }
            }
            ++gaps;
            if (level.Depth(probe.x, probe.y) == 0 || gaps > lineGrowingMaxGap) {
                break;
            }
        }
        if (!found) {
            break;
        }
        const int along = rows ? probe.x : probe.y;
        // The sideways move is measured from the current along position to the new midpoint; a
        // reach of 10 rejects a move from x = 50 to x = 62.
        if (reach != 0 && std::abs(candidate - along) > reach) {
            break;
        }
        if (rows) {
            probe.x = candidate;
        } else {
            probe.y = candidate;
        }
        c = probe;
        const int depth = level.Depth(c.x, c.y);
        // A pixel rejected here is neither labelled nor recorded, so last stays at the previously
        // accepted pixel.
        if (lineGrowingMaxDepthJump != 0.0f && static_cast<float>(std::abs(depth - previous)) > lineGrowingMaxDepthJump) {
            break;
        }
        previous = depth;
    }
    // The whole grown line is examined, from its seed to its last accepted pixel, n pixels in all.
    CheckMedialAxisForExtremes(container, user, box, o, mapA, mapB, Vector2D<int>(column, row), last, n, line);
}
