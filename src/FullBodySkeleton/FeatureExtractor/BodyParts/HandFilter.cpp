/*
 * Finds tip-shaped regions of a depth map and turns them into 3D points. ComputeHandFilter marks,
 * for each pixel with depth, which of its four sides are closed by a nearby silhouette edge or a
 * jump to background, and from these forms four directional tip maps and a narrow-lines map; Run
 * ORs the tip maps into tipUnionMap before ComputeExtremePoints, which reads it.
 * ComputeExtremePoints labels connected components of the tip pixels, drops small or thin ones,
 * and for each direction looks for a near-depth strip at the component's edge made mostly of tip
 * pixels, giving one point per strip in ccInfos. GetExtremePoints collects the valid points of the
 * last full run; a partial run only rebuilds narrowLinesMap inside the user's bounds.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "NACommon/NAConverterTables.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

const char* const kSection = "HandFilter";

// The box clipped to a width x height map (empty when nothing is left).
Box2D<int> Clipped(const Box2D<int>& box, int width, int height) {
    return Box2D<int>(std::max(box.min.x, 0), std::max(box.min.y, 0), std::min(box.max.x, width - 1),
                      std::min(box.max.y, height - 1));
}

bool IsEmpty(const Box2D<int>& box) { return box.min.x > box.max.x || box.min.y > box.max.y; }

// a + b in int, held at the int range (strip lengths come from settings).
int AddClamped(int a, int b) { return vela_math::SaturateToInt(static_cast<int64_t>(a) + b); }

}  // namespace

HandFilter::HandFilter(const DistanceFromEdges& edges)
    : distanceFromEdges(edges),
      resolution(INVALID),
      ccDetector(false),
      depthEdgeStartThreshold(100),
      depthEdgeEndThreshold(100),
      distanceFromEdge(200.0f),
      sideOffsetDistance(150.0f),
      sideJumpThreshold(100),
      CCDepthThreshold(50),
      narrowLinesMethod(2) {}

// Each setting is reset to the constructor default before its read, so anything ReadFromINI leaves
// unset comes out as the default, not as a value from an earlier call.
void HandFilter::ReadParameters(const std::string& iniPath, bool verbose) {
    depthEdgeStartThreshold = 100;
    ReadFromINI(iniPath, kSection, "DepthEdgeStartThreshold", depthEdgeStartThreshold, verbose);
    depthEdgeEndThreshold = 100;
    ReadFromINI(iniPath, kSection, "DepthEdgeEndThreshold", depthEdgeEndThreshold, verbose);
    sideJumpThreshold = 100;
    ReadFromINI(iniPath, kSection, "SideJumpThreshold", sideJumpThreshold, verbose);
    CCDepthThreshold = 50;
    ReadFromINI(iniPath, kSection, "CCDepthThreshold", CCDepthThreshold, verbose);
    narrowLinesMethod = 2;
    ReadFromINI(iniPath, kSection, "NarrowLinesMethod", narrowLinesMethod, verbose);
    distanceFromEdge = 200.0f;
    ReadFromINI(iniPath, kSection, "DistanceFromEdge", distanceFromEdge, verbose);
    sideOffsetDistance = 150.0f;
    ReadFromINI(iniPath, kSection, "SideOffsetDistance", sideOffsetDistance, verbose);
}

// The explicit fill sets every cell false whatever SetSize keeps of old contents; width * height
// is formed in 64 bits.
void HandFilter::ClearMap(Array2D<bool>& map, int width, int height) {
    map.SetSize(height, width, false);
    std::fill(map.Data(), map.Data() + static_cast<int64_t>(width) * height, false);
}

// The four run-length maps are indexed with depth-map coordinates, so callers use them only when
// all four are width x height.
bool HandFilter::EdgesMatch(int width, int height) const {
    for (const Array2D<int>* map : {&distanceFromEdges.LeftMap(), &distanceFromEdges.RightMap(),
                                    &distanceFromEdges.UpMap(), &distanceFromEdges.DownMap()}) {
        if (map->Columns() != width || map->Rows() != height) {
            return false;
        }
    }
    return true;
}

void HandFilter::Run(const DepthMapContainer& container, const UserInfo& user, bool fullFilter, int) {
    resolution = container.resolution;
    // A null depth map returns after storing the resolution and leaves every map from the previous
    // run as it was.
    if (container.depthMap == nullptr) {
        return;
    }
    const int width = static_cast<int>(container.depthMap->XRes());
    const int height = static_cast<int>(container.depthMap->YRes());
    // Without fullFilter only narrowLinesMap is rebuilt, inside the user's pixel box at this
    // resolution; tip maps and ccInfos keep their earlier contents.
    if (!fullFilter) {
        const Box2D<int> box = IsValidResolution(resolution) ? user.boundsPix[resolution] : Box2D<int>();
        ComputeNarrowLines(container, box, user);
        return;
    }
    // The full filter covers the whole image; tipUnionMap must be filled here, after
    // ComputeHandFilter and before ComputeExtremePoints reads it.
    const Box2D<int> box(0, 0, width - 1, height - 1);
    ComputeHandFilter(container, box);
    tipUnionMap.SetSize(height, width, false);
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            tipUnionMap(y, x) = tipMaps[Left](y, x) || tipMaps[Right](y, x) || tipMaps[Up](y, x) || tipMaps[Down](y, x);
        }
    }
    ComputeExtremePoints(container, box);
}

// A user pixel lies on a narrow line when its horizontal or vertical edge runs are short against a
// threshold in pixels: length in world units divided by the pixel size at the centre-of-mass
// depth. Method 1 with distanceFromEdge 200 and pixel size 2 gives 100.
void HandFilter::ComputeNarrowLines(const DepthMapContainer& container, const Box2D<int>& userBox,
                                    const UserInfo& user) {
    const int width = static_cast<int>(container.depthMap->XRes());
    const int height = static_cast<int>(container.depthMap->YRes());
    // The torso detector reads the whole map: nothing of an earlier frame or
    // user may stay outside the box, nor anywhere for a method we don't know.
    ClearMap(narrowLinesMap, width, height);
    const float z = user.com.z;
    // An unknown method, a depth that is not positive (NaN included), a missing converter or label
    // map, or maps of another size all return with the map left cleared.
    if ((narrowLinesMethod != 1 && narrowLinesMethod != 2) || !(z > 0.0f) || container.converter == nullptr ||
        container.labelMap == nullptr || static_cast<int>(container.labelMap->XRes()) != width ||
        static_cast<int>(container.labelMap->YRes()) != height || !EdgesMatch(width, height)) {
        return;
    }
    const float pixelSize = z * container.converter->m_fPixelSizeFactor;
    const float length = narrowLinesMethod == 1
                             ? distanceFromEdge
                             : user.bodyParameters.shoulderWidth * user.bodyParameters.narrowLinesShoulderWidthFactor;
    const int threshold = vela_math::SaturatingTruncate(static_cast<double>(length / pixelSize));
    const Box2D<int> box = Clipped(userBox, width, height);
    const XnLabel* labels = container.labelMap->Data();
    const Array2D<int>& left = distanceFromEdges.LeftMap();
    const Array2D<int>& right = distanceFromEdges.RightMap();
    const Array2D<int>& up = distanceFromEdges.UpMap();
    const Array2D<int>& down = distanceFromEdges.DownMap();
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            // Only the user's own pixels can be marked; everything else stays false from ClearMap.
            if (labels[y * width + x] != user.userId) {
                continue;
            }
            const int64_t l = left(y, x);
            const int64_t r = right(y, x);
            const int64_t u = up(y, x);
            const int64_t d = down(y, x);
            // Method 1 needs each run of a pair below threshold, method 2 their sum: with l = r =
            // 60 and threshold 100, method 1 marks the pixel and method 2 does not.
            narrowLinesMap(y, x) = narrowLinesMethod == 1
                                       ? ((l < threshold && r < threshold) || (u < threshold && d < threshold))
                                       : (l + r < threshold || u + d < threshold);
        }
    }
}

// For each pixel with depth, a side counts as bounded when its edge run is shorter than reach
// (distanceFromEdge scaled by InvPixelSizeAt at that depth) or the probe sideOffsetDistance away
// is off-image, has no depth, or lies more than sideJumpThreshold behind. Pixels with depth 0 get
// no bounded side and so no tip.
void HandFilter::ComputeHandFilter(const DepthMapContainer& container, const Box2D<int>& wholeBox) {
    const int width = static_cast<int>(container.depthMap->XRes());
    const int height = static_cast<int>(container.depthMap->YRes());
    for (Array2D<bool>& map : tipMaps) {
        map.SetSize(height, width, false);
    }
    narrowLinesMap.SetSize(height, width, false);
    // Mismatched edge maps fall back to MAX_EDGE_DIST runs, as if no edge were near.
    const bool edges = EdgesMatch(width, height);
    const Box2D<int> box = Clipped(wholeBox, width, height);
    const XnDepthPixel* depth = container.depthMap->Data();
    const int kNoRun = DistanceFromEdges::MAX_EDGE_DIST;
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            const int d = depth[y * width + x];
            bool bounded[4] = {false, false, false, false};
            if (d != 0) {
                const float p = InvPixelSizeAt(*container.converter, d);
                const int reach = vela_math::SaturatingTruncate(static_cast<double>(p * distanceFromEdge));
                // offset is held in 64 bits so x plus or minus offset and the probe index cannot
                // overflow int.
                const int64_t offset = vela_math::SaturatingTruncate(static_cast<double>(p * sideOffsetDistance));
                const int runs[4] = {edges ? distanceFromEdges.LeftMap()(y, x) : kNoRun,
                                     edges ? distanceFromEdges.RightMap()(y, x) : kNoRun,
                                     edges ? distanceFromEdges.UpMap()(y, x) : kNoRun,
                                     edges ? distanceFromEdges.DownMap()(y, x) : kNoRun};
                const int64_t probes[4][2] = {{x - offset, y}, {x + offset, y}, {x, y - offset}, {x, y + offset}};
                for (int side = 0; side < 4; ++side) {
                    const int64_t px = probes[side][0];
                    const int64_t py = probes[side][1];
                    bool probeBounds = true;
                    if (px >= 0 && px < width && py >= 0 && py < height) {
                        const int probe = depth[py * width + px];
                        // Example: d = 2000 and a probe at 2150 with threshold 100 is a jump of
                        // 150, so the side is bounded.
                        probeBounds = probe == 0 || probe - d > sideJumpThreshold;
                    }
                    bounded[side] = runs[side] < reach || probeBounds;
                }
            }
            // Sides: 0 left, 1 right, 2 top, 3 bottom.
            tipMaps[Left](y, x) = bounded[0] && bounded[2] && bounded[3];
            tipMaps[Right](y, x) = bounded[2] && bounded[1] && bounded[3];
            tipMaps[Up](y, x) = bounded[0] && bounded[1] && bounded[2];
            tipMaps[Down](y, x) = bounded[3] && bounded[0] && bounded[1];
            narrowLinesMap(y, x) = (bounded[0] && bounded[1]) || (bounded[2] && bounded[3]);
        }
    }
}

void HandFilter::ComputeExtremePoints(const DepthMapContainer& container, const Box2D<int>& wholeBox) {
    const int width = static_cast<int>(container.depthMap->XRes());
    const int height = static_cast<int>(container.depthMap->YRes());
    const Box2D<int> box = Clipped(wholeBox, width, height);
    tipDepthImage.SetSize(height, width, false);
    const XnDepthPixel* depth = container.depthMap->Data();
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            // Non-tip pixels are zeroed so the labelling sees only tip pixels, with their depths.
            tipDepthImage(y, x) = tipUnionMap(y, x) ? depth[y * width + x] : 0;
        }
    }
    ccDetector.Run<unsigned short>(tipDepthImage.Data(), nullptr, nullptr, width, height, ccLabels, CCDepthThreshold);
    // A failed labelling (too many provisional labels) counts 0: a frame
    // without components.
    const int count = std::max(ccDetector.LabelCount(), 0);
    // ccInfos grows to the label count but never shrinks, so records are reused from frame to
    // frame.
    if (ccInfos.size() < static_cast<size_t>(count)) {
        ccInfos.resize(static_cast<size_t>(count));
    }
    for (int label = 0; label < count; ++label) {
        CCInfo& info = ccInfos[static_cast<size_t>(label)];
        info.valid = false;
        info.pixelCount = 0;
        info.depth = 0;
        info.box = Box2D<int>();
        info.subregions.clear();
    }
    // Records beyond this frame's labels must not report points.
    for (size_t label = static_cast<size_t>(count); label < ccInfos.size(); ++label) {
        ccInfos[label].valid = false;
        ccInfos[label].subregions.clear();
    }
    // With fewer than two labels only label 0 can exist, and it is skipped everywhere, so there is
    // nothing to analyze.
    if (count < 2) {
        return;
    }
    const XnLabel* labels = ccLabels.Data();
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            const int label = labels[y * width + x];
            // Label 0 and labels at or above count are ignored; info.depth collects a sum that
            // AnalyzeConnectedComponent turns into a mean.
            if (label == 0 || label >= count) {
                continue;
            }
            CCInfo& info = ccInfos[static_cast<size_t>(label)];
            ++info.pixelCount;
            info.depth += depth[y * width + x];
            info.box.Extend(x, y);
        }
    }
    for (int label = 1; label < count; ++label) {
        AnalyzeConnectedComponent(container, label);
    }
}

// Rejects components below 4000 in area or whose shorter scaled span is under 100, then looks for
// tips in each direction in turn: Left, Right, Up, Down.
void HandFilter::AnalyzeConnectedComponent(const DepthMapContainer& container, int label) {
    CCInfo& info = ccInfos[static_cast<size_t>(label)];
    info.valid = true;
    // A label with no pixels keeps depth 0, and the guard avoids dividing by zero.
    if (info.pixelCount > 0) {
        info.depth /= info.pixelCount;
    }
    info.pixelArea = PixelAreaAt(*container.converter, info.depth);
    info.area = static_cast<float>(info.pixelCount) * info.pixelArea;
    // Example: 500 pixels of area 4 give 2000, below 4000, so the component is dropped.
    if (info.area < 4000.0f) {
        info.valid = false;
        return;
    }
    // The spans in pixels are weighed by the pixel's area, not its size.
    const float spanX = static_cast<float>(info.box.max.x - info.box.min.x) * info.pixelArea;
    const float spanY = static_cast<float>(info.box.max.y - info.box.min.y) * info.pixelArea;
    if (std::min(spanX, spanY) < 100.0f) {
        info.valid = false;
        return;
    }
    // stripLength is 100 scaled by InvPixelSizeAt at the component's mean depth, saturated to int.
    const int stripLength =
        vela_math::SaturatingTruncate(100.0 * static_cast<double>(InvPixelSizeAt(*container.converter, info.depth)));
    const Box2D<int> box = info.box;
    for (Direction dir : {Left, Right, Up, Down}) {
        AnalyzeConnectedComponentDirWithSplit(container, label, stripLength, tipMaps[dir], box, dir);
    }
    std::vector<SubregionInfo>& regions = info.subregions;
    // Of two valid points closer than 50 (squared 2500) the later one is dropped, so an earlier
    // direction wins, and within a split the upper half wins.
    for (size_t i = 0; i < regions.size(); ++i) {
        for (size_t j = i + 1; j < regions.size(); ++j) {
            if (regions[i].valid && regions[j].valid &&
                (regions[i].point - regions[j].point).MagnitudeSquared() < 2500.0f) {
                regions[j].valid = false;
            }
        }
    }
    info.valid = std::any_of(regions.begin(), regions.end(), [](const SubregionInfo& r) { return r.valid; });
}

// Walks up to stripLength pixels inward from the box edge along the middle row (Left, Right) or
// middle column (Up, Down). If it meets this label, the whole box is analyzed as one tip;
// otherwise a Left or Right box is split into halves sharing the middle row, e.g. rows 10..30 give
// 10..20 and 20..30.
void HandFilter::AnalyzeConnectedComponentDirWithSplit(const DepthMapContainer& container, int label,
                                                       int stripLength, const Array2D<bool>& tipMap,
                                                       const Box2D<int>& box, Direction dir) {
    const int width = static_cast<int>(ccLabels.XRes());
    const XnLabel* labels = ccLabels.Data();
    const int midRow = (box.min.y + box.max.y) / 2;
    const int midColumn = (box.min.x + box.max.x) / 2;
    bool found = false;
    for (int i = 0; i < stripLength && !found; ++i) {
        int x = midColumn;
        int y = midRow;
        switch (dir) {
            case Left: x = box.min.x + i; break;
            case Right: x = box.max.x - i; break;
            case Up: y = box.min.y + i; break;
            case Down: y = box.max.y - i; break;
        }
        // The walk stops at the far edge when stripLength exceeds the box.
        if (x < box.min.x || x > box.max.x || y < box.min.y || y > box.max.y) {
            break;
        }
        found = labels[y * width + x] == label;
    }
    if (found) {
        AnalyzeConnectedComponentDir(container, label, stripLength, tipMap, box, dir);
        return;
    }
    Box2D<int> parts[2] = {box, box};
    int partCount = 1;
    if (dir == Left || dir == Right) {
        // Two tips side by side may share the component: one per half, the
        // middle row in both.
        parts[0].max.y = midRow;
        parts[1].min.y = midRow;
        partCount = 2;
    }
    for (int i = 0; i < partCount; ++i) {
        // USHRT_MAX admits every depth, so this only shrinks the part to its pixels of this label;
        // an empty part is skipped.
        const Box2D<int> tight = GetBoundsGivenDepthRange(container, label, parts[i], USHRT_MAX);
        if (!IsEmpty(tight)) {
            AnalyzeConnectedComponentDir(container, label, stripLength, tipMap, tight, dir);
        }
    }
}

// Appends a subregion on every call, valid or not. The first strip is the band of stripLength
// pixels at the dir edge of box, and the nearest depth of the label in it plus 1500 becomes
// depthLimit.
void HandFilter::AnalyzeConnectedComponentDir(const DepthMapContainer& container, int label, int stripLength,
                                              const Array2D<bool>& tipMap, const Box2D<int>& box, Direction dir) {
    CCInfo& info = ccInfos[static_cast<size_t>(label)];
    info.subregions.emplace_back();
    SubregionInfo& region = info.subregions.back();
    region.direction = dir;

    Box2D<int> strip = box;
    switch (dir) {
        case Left: strip.max.x = std::min(box.max.x, AddClamped(box.min.x, stripLength)); break;
        case Right: strip.min.x = std::max(box.min.x, AddClamped(box.max.x, -stripLength)); break;
        case Up: strip.max.y = std::min(box.max.y, AddClamped(box.min.y, stripLength)); break;
        case Down: strip.min.y = std::max(box.min.y, AddClamped(box.max.y, -stripLength)); break;
    }
    const int width = static_cast<int>(ccLabels.XRes());
    const XnLabel* labels = ccLabels.Data();
    const XnDepthPixel* depth = container.depthMap->Data();
    // With no label pixel in the strip, nearest stays 10000 and the limit is 11500; nearest 1800
    // gives 3300.
    int nearest = 10000;
    int limit = 11500;
    if (strip.min.y <= strip.max.y) {
        for (int y = strip.min.y; y <= strip.max.y; ++y) {
            for (int x = strip.min.x; x <= strip.max.x; ++x) {
                if (labels[y * width + x] == label) {
                    nearest = std::min(nearest, static_cast<int>(depth[y * width + x]));
                }
            }
        }
        limit = nearest + 1500;
    }
    region.depthLimit = static_cast<uint16_t>(limit);

    // The strip is then re-anchored at the near pixels' outer edge: for Left it runs from
    // box.min.x to nearBox.min.x + stripLength. With no near pixels it stays the whole box.
    const Box2D<int> nearBox = GetBoundsGivenDepthRange(container, label, strip, region.depthLimit);
    strip = box;
    if (!IsEmpty(nearBox)) {
        switch (dir) {
            case Left: strip.max.x = std::min(box.max.x, AddClamped(nearBox.min.x, stripLength)); break;
            case Right: strip.min.x = std::max(box.min.x, AddClamped(nearBox.max.x, -stripLength)); break;
            case Up: strip.max.y = std::min(box.max.y, AddClamped(nearBox.min.y, stripLength)); break;
            case Down: strip.min.y = std::max(box.min.y, AddClamped(nearBox.max.y, -stripLength)); break;
        }
    }
    region.box = strip;
    region.tipCount = 0;

    // Centroid sums and tip count cover only label pixels of the strip no deeper than depthLimit.
    int64_t n = 0;
    int64_t sumX = 0;
    int64_t sumY = 0;
    for (int y = strip.min.y; y <= strip.max.y; ++y) {
        for (int x = strip.min.x; x <= strip.max.x; ++x) {
            if (labels[y * width + x] != label || depth[y * width + x] > region.depthLimit) {
                continue;
            }
            ++n;
            sumX += x;
            sumY += y;
            if (tipMap(y, x)) {
                ++region.tipCount;
            }
        }
    }
    // Strictly more than 70% of them must be tip pixels: 200 pixels need at least 141.
    if (n == 0 || !(static_cast<float>(region.tipCount) > 0.7f * static_cast<float>(n))) {
        return;
    }
    region.center = Vector2D<int>(static_cast<int>(sumX / n), static_cast<int>(sumY / n));
    const int height = static_cast<int>(ccLabels.YRes());
    const int cx = region.center.x;
    const int cy = region.center.y;
    // The integer centroid can fall off the component, for example in a bent strip, and then no
    // point is made.
    if (cx < 0 || cy < 0 || cx >= width || cy >= height || labels[cy * width + cx] != label) {
        return;
    }
    // Area uses the component's pixelArea at its mean depth, not the depth of the strip.
    region.area = static_cast<float>(n) * info.pixelArea;
    if (region.area < 4000.0f) {
        return;
    }
    region.depth = depth[cy * width + cx];
    if (region.depth == 0) {
        return;
    }
    const float size = container.converter->PixelSizeAt(region.depth);
    // Back-projects the centroid: offsets from the image centre times the pixel size at its depth,
    // with y negated because image rows grow downward.
    region.point = Vector3D<float>((static_cast<float>(cx) - container.converter->m_fCenterX) * size,
                                   (container.converter->m_fCenterY - static_cast<float>(cy)) * size,
                                   static_cast<float>(region.depth));
    region.valid = true;
}

// Bounding box of this label's pixels inside box that are no deeper than maxDepth; a missing depth
// map, or one whose size differs from ccLabels, returns the default-constructed box untouched by
// Extend.
Box2D<int> HandFilter::GetBoundsGivenDepthRange(const DepthMapContainer& container, int label, const Box2D<int>& box,
                                                unsigned short maxDepth) const {
    Box2D<int> bounds;
    const int width = static_cast<int>(ccLabels.XRes());
    const int height = static_cast<int>(ccLabels.YRes());
    if (container.depthMap == nullptr || static_cast<int>(container.depthMap->XRes()) != width ||
        static_cast<int>(container.depthMap->YRes()) != height) {
        return bounds;
    }
    const Box2D<int> clipped = Clipped(box, width, height);
    const XnLabel* labels = ccLabels.Data();
    const XnDepthPixel* depth = container.depthMap->Data();
    for (int y = clipped.min.y; y <= clipped.max.y; ++y) {
        for (int x = clipped.min.x; x <= clipped.max.x; ++x) {
            if (labels[y * width + x] == label && depth[y * width + x] <= maxDepth) {
                bounds.Extend(x, y);
            }
        }
    }
    return bounds;
}

// Appends without clearing points. Record 0 is skipped and records past the last label count have
// no subregions, so after a partial Run the points of the last full run are reported.
void HandFilter::GetExtremePoints(Array<ExtremePointInfo>& points) const {
    for (size_t label = 1; label < ccInfos.size(); ++label) {
        for (const SubregionInfo& region : ccInfos[label].subregions) {
            if (region.valid) {
                points.Push(ExtremePointInfo(region.point));
            }
        }
    }
}
