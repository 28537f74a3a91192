// Medial-axis points of both legs: midway between a leg's start and end
// depth edges along rows and columns of the leg-pixel box, or one thigh
// radius inside a lone edge, each edge assigned to a leg by the previous
// pose's outlines.

#include <algorithm>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/SaturatingCast.h"

namespace {

// mm: a neighbour this much farther away (or without depth) is an edge.
constexpr int kEdgeDepthStep = 80;
// The records' orientation: found in a row scan, in a column scan.
const Orientation kRowScan = static_cast<Orientation>(1);
const Orientation kColumnScan = static_cast<Orientation>(0);

// -1 start (edge before only), 1 end (edge after only), 0 otherwise.
int EdgeType(int before, int depth, int after) {
    // For example, with a depth of 1000, before = 1100 (100 > 80) and after = 1050 (50, not > 80)
    // give a start edge, -1. An edge on both sides, as on a one-pixel sliver, or on neither side
    // gives 0.
    const bool startEdge = before == 0 || before - depth > kEdgeDepthStep;
    const bool endEdge = after == 0 || after - depth > kEdgeDepthStep;
    if (startEdge == endEdge) {
        return 0;
    }
    return startEdge ? -1 : 1;
}

// The scan's previous edge.
struct PreviousEdge {
    // A column of -1 and a type of 0 mean no edge has yet been seen on this row.
    int column = -1;
    int depth = 0;
    Side side = X;
    int type = 0;
};

}  // namespace

// Finds depth edges along rows, then along columns, of the leg-pixel box widened by 3 columns.
// Each edge on the user is assigned to a leg. A start edge followed by an end edge of the same leg
// adds their midpoint; a lone edge adds a point one thigh radius inside it.
void LegTracker::ComputeMedialAxisPoints(const DepthMapContainer& depth, const UserInfo& user,
                                         const Pose& previousPose, const BodySegmentation& segmentation,
                                         const DistanceFromEdges& edgeDistances, const Frame3D<float>& torsoFrame,
                                         SensorTime time) {
    (void)previousPose;
    (void)torsoFrame;
    (void)time;
    const WorldPointConverter<float>& converter = *depth.converter;
    const int w = depth.depthMap->XRes();
    const int h = depth.depthMap->YRes();
    const Array2D<int>& leftMap = edgeDistances.LeftMap();
    const Array2D<int>& rightMap = edgeDistances.RightMap();
    const Array2D<int>& upMap = edgeDistances.UpMap();
    const Array2D<int>& downMap = edgeDistances.DownMap();
    // The edge distances must describe this level.
    for (const Array2D<int>* map : {&leftMap, &rightMap, &upMap, &downMap}) {
        if (map->Columns() != w || map->Rows() != h) {
            return;
        }
    }
    m_edgePixels.Clear();
    // One record per column holds the column scan's previous edge; all of them are rebuilt on each
    // call.
    m_edgePixels.EnsureCapacity(w, false);
    for (int x = 0; x < w; ++x) {
        EdgePixelInfo record;
        record.reserved = 0;
        record.column = x;
        m_edgePixels.Push(record);
    }
    const Box2D<int>& box = m_legPixelBox;
    if (box.min.x > box.max.x || box.min.y > box.max.y) {
        return;
    }
    const float r = user.bodyParameters.upperLegRadius;
    const int rMM = vela_math::FloatToFixed(r, 1.0f);
    // A start and end pair counts only when its gap is under three thigh radii, measured in pixels
    // at that depth.
    const int wMM = vela_math::FloatToFixed(3.0f * r, 1.0f);
    // Distances from edges must exceed this margin for a point to be placed.
    const int thr = depth.resolution == QQQVGA ? 1 : 2;
    const uint16_t* depths = depth.depthMap->Data();
    const XnLabel* users = depth.labelMap->Data();
    const auto D = [&](int x, int y) { return static_cast<int>(depths[y * w + x]); };
    const auto isUser = [&](int x, int y) { return users[y * w + x] == user.userId; };
    const auto pixels = [&](int z, int length) { return converter.PixelsAtDepthInt(z, length); };
    const auto add = [&](Side side, int x, int y, int z, Orientation orientation, MedialAxisPointInfo::Type type) {
        const Vector3D<int> p = converter.WorldPtIntFP(x, y, z);
        // Scaled by 16 into Q4 before it is stored.
        m_legs[side].AddMedialAxisPoint(Vector3D<int>(16 * p.x, 16 * p.y, 16 * p.z), orientation, type);
    };
    // The leg and section of an edge pixel of kind K along g; X when none.
    const auto classify = [&](int x, int y, int c, const Vector2D<int>& g, LimbSection& section) {
        Side side = X;
        section = LIMB_SECTION_NONE;
        const Vector3D<int> p = WorldPtIntFPHelper(converter, x, y, static_cast<uint16_t>(c), 4);
        if (!GetClosestLegToEdge(depth, segmentation, x, y, p, g, side, section)) {
            side = X;
        }
        return side;
    };
    // The scans start at column 1 and row 1 and stop one short of the last column and row, so
    // every D(x ± 1, y) and D(x, y ± 1) stays inside the image.
    const int columnStart = std::max(box.min.x - 3, 0) + 1;
    const int columnEnd = std::min(box.max.x + 3, w - 1);
    const int rowStart = std::max(box.min.y, 1);
    const int rowEnd = std::min(box.max.y + 1, h - 1);

    for (int row = rowStart; row < rowEnd; ++row) {
        const int below = h - 1 - row - (depth.resolution == QQQVGA ? 1 : 0);
        const auto rowTest = [&](int x) {
            // A pixel close to the lower edge still passes when its down distance reaches the rows
            // left below it (one fewer at QQQVGA).
            return isUser(x, row) && thr < upMap(row, x) && (thr < downMap(row, x) || downMap(row, x) >= below);
        };
        PreviousEdge previous;
        for (int column = columnStart; column < columnEnd; ++column) {
            const int c = D(column, row);
            if (c == 0) {
                continue;
            }
            const int K = EdgeType(D(column - 1, row), c, D(column + 1, row));
            if (K == 0) {
                continue;
            }
            LimbSection section = LIMB_SECTION_NONE;
            // Edge pixels that are not the user's get no leg.
            const Side side = isUser(column, row) ? classify(column, row, c, Vector2D<int>(K, 0), section) : X;
            const auto record = [&]() {
                previous.column = column;
                previous.depth = c;
                previous.side = side;
                previous.type = K;
            };
            bool endEdgeRule = true;
            if (previous.type == -1) {
                const int gap = column - previous.column;
                if (K == 1 && side != X && side == previous.side) {
                    // For example, a start edge at column 40 and an end edge at column 61 give m =
                    // 50 and gap = 21. A point is added only if three radii span more than 21
                    // pixels at depth dm.
                    const int m = (column + previous.column) >> 1;
                    if (rowTest(m)) {
                        const int dm = std::max(D(m, row), (c + previous.depth) >> 1);
                        if (1 < gap && gap < pixels(dm, wMM)) {
                            add(side, m, row, dm, kRowScan, MedialAxisPointInfo::MIDPOINT);
                        }
                    }
                    record();
                    endEdgeRule = false;
                } else if (gap < 4) {
                    record();
                    endEdgeRule = false;
                } else if (previous.side != X) {
                    // A start edge without its end within reach.
                    const int64_t p = static_cast<int64_t>(previous.column) + pixels(previous.depth, rMM);
                    if (p < w && rowTest(static_cast<int>(p))) {
                        const int x = static_cast<int>(p);
                        add(previous.side, x, row, std::max(D(x, row), previous.depth), kRowScan,
                            MedialAxisPointInfo::OFFSET_FROM_START_EDGE);
                    }
                }
            } else if (previous.type != 0 && column - previous.column <= 3) {
                record();
                endEdgeRule = false;
            }
            if (endEdgeRule) {
                // For a lone end edge, a point is placed one thigh radius before it.
                if (K == 1 && side != X) {
                    const int p = column - pixels(c, rMM);
                    if (p >= 0 && rowTest(p)) {
                        add(side, p, row, std::max(D(p, row), c), kRowScan, MedialAxisPointInfo::OFFSET_FROM_END_EDGE);
                    }
                }
                record();
            }
        }
    }

    // Column scan. Unlike the row scan, it places no point before a lone end edge, and every edge
    // replaces the column's previous one.
    for (int column = columnStart; column < columnEnd; ++column) {
        EdgePixelInfo& previous = m_edgePixels[column];
        const auto columnTest = [&](int y) {
            return isUser(column, y) && thr < leftMap(y, column) && thr < rightMap(y, column);
        };
        for (int row = rowStart; row < rowEnd; ++row) {
            const int c = D(column, row);
            if (c == 0) {
                continue;
            }
            const int K = EdgeType(D(column, row - 1), c, D(column, row + 1));
            if (K == 0) {
                continue;
            }
            LimbSection section = LIMB_SECTION_NONE;
            const Side side = isUser(column, row) ? classify(column, row, c, Vector2D<int>(0, K), section) : X;
            if (previous.edgeType == -1) {
                const int gap = row - previous.row;
                if (K == 1 && side != X && side == previous.side) {
                    const int m = (row + previous.row) / 2;
                    if (columnTest(m) && gap > 1) {
                        const int dm = std::max(D(column, m), (c + previous.depth) >> 1);
                        if (gap < pixels(dm, wMM)) {
                            add(side, column, m, dm, kColumnScan, MedialAxisPointInfo::MIDPOINT);
                        }
                    }
                } else if (gap >= 4 && previous.side != X) {
                    const int64_t p = static_cast<int64_t>(previous.row) + pixels(previous.depth, rMM);
                    if (p < h && columnTest(static_cast<int>(p))) {
                        const int y = static_cast<int>(p);
                        add(previous.side, column, y, std::max(D(column, y), static_cast<int>(previous.depth)),
                            kColumnScan, MedialAxisPointInfo::OFFSET_FROM_START_EDGE);
                    }
                }
            }
            previous.edgeType = K;
            previous.row = row;
            previous.depth = static_cast<uint16_t>(c);
            previous.point = WorldPtIntFPHelper(converter, column, row, static_cast<uint16_t>(c), 4);
            previous.side = side;
            previous.section = section;
        }
    }
}
