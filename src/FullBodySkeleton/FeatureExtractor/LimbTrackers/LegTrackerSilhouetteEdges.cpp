// The previous pose's leg outlines in the image, and which leg and section
// a depth-edge pixel belongs to by them.

#include <algorithm>
#include <climits>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTrackerFixedPoint.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/GeometryProjector.h"
#include "QuorLibrary/Math/SaturatingCast.h"

using namespace leg_tracker_fp;

namespace {

// Q4 fixed point, 16 units per pixel: 12.5 becomes 200.
Vector2D<int> ToQ4(const Vector2D<float>& v) {
    return Vector2D<int>(vela_math::FloatToFixed(v.x, 16.0f), vela_math::FloatToFixed(v.y, 16.0f));
}

// A Q4 pixel taken back to the world at a Q4 depth (at least 1).
Vector3D<int> PixelToWorldQ4(const WorldPointConverter<float>& converter, const Vector2D<int>& pixel, int depth) {
    // A depth of 0 or less is treated as 1.
    const int z = std::max(depth, 1);
    // Rounds the Q4 depth to whole units before LengthAt: 1600 and 1607 both give 100.
    const int64_t factor = converter.LengthAt((z + 8) >> 4);
    const int64_t scale = int64_t{1} << converter.m_nLengthShift;
    // The offset from the image centre is in Q4 (the centre times 16), multiplied in 64 bits and
    // then divided by 2^m_nLengthShift. y takes the centre minus the pixel, so rows further down
    // give smaller y.
    const int64_t x = (factor * (static_cast<int64_t>(pixel.x) - 16 * static_cast<int64_t>(converter.m_nCenterX))) / scale;
    const int64_t y = ((16 * static_cast<int64_t>(converter.m_nCenterY) - pixel.y) * factor) / scale;
    // Saturates a result that would not fit in an int instead of letting it wrap.
    return Vector3D<int>(vela_math::SaturateToInt(x), vela_math::SaturateToInt(y), z);
}

}  // namespace

// Projects the side's previous upper and lower section into the image as two outline edges each.
// For every edge it stores the Q4 endpoints, a fixed-point 3D segment and a Q14 line normal
// anchored at the start point. GetClosestLegToEdge reads these, so this must run on the same
// frame's pose before that lookup.
void LegTracker::ComputeSilhouetteEdges(const DepthMapContainer& depth, const UserInfo& user, Side side) {
    LegInfo& leg = m_legs[side];
    const BodyParameters& body = user.bodyParameters;
    const float r1 = body.upperLegRadius;
    // r1 is the upper-leg radius and r2 is the mean of the upper and lower radii; both go to the
    // projector for every section.
    const float r2 = 0.5f * (body.upperLegRadius + body.lowerLegRadius);
    const Segment3DAccel<float>* sections[2] = {&leg.prevUpperLeg, &leg.prevLowerLeg};
    const Segment3DAccelFP* sectionsFP[2] = {&leg.prevUpperLegFP, &leg.prevLowerLegFP};
    for (int section = LIMB_SECTION_UPPER; section <= LIMB_SECTION_LOWER; ++section) {
        SilhouetteEdge* edges = leg.silhouetteEdges[section];
        Segment2D<float> edge0;
        Segment2D<float> edge1;
        // A section seen end-on has no outline: it is left out of the edge
        // assignment this frame rather than judged by an older outline.
        leg.outlineProjected[section] = GeometryProjector<float>::GetApproximateProjectedSilhouetteEdges(
            *depth.converter, *sections[section], r1, r2, edge0, edge1);
        if (!leg.outlineProjected[section]) {
            continue;
        }
        edges[0].segment = edge0;
        edges[1].segment = edge1;
        for (int e = 0; e < 2; ++e) {
            SilhouetteEdge& edge = edges[e];
            edge.startQ4 = ToQ4(edge.segment.GetStart());
            edge.endQ4 = ToQ4(edge.segment.GetEnd());
            // Each endpoint is taken back to the world at the depth of the matching end of the
            // fixed-point section, so the edge lies at the section's own depth.
            edge.segment3D =
                Segment3DAccelFP(PixelToWorldQ4(*depth.converter, edge.startQ4, sectionsFP[section]->GetStart().z),
                                 PixelToWorldQ4(*depth.converter, edge.endQ4, sectionsFP[section]->GetEnd().z),
                                 kPointShift);
            const Vector2D<float> d = edge.segment.GetUnitDirection();
            // The two edges get opposite rotations of their direction: for d = (1, 0), edge 0 gets
            // normal (0, 1) and edge 1 gets (0, -1).
            const Vector2D<float> normal = e == 0 ? Vector2D<float>(-d.y, d.x) : Vector2D<float>(d.y, -d.x);
            edge.lineOrigin = edge.startQ4;
            // Q14: 16384 stands for 1.0, so a unit normal (0, 1) is stored as (0, 16384).
            edge.lineNormal = Vector2D<int>(vela_math::FloatToFixed(normal.x, 16384.0f),
                                            vela_math::FloatToFixed(normal.y, 16384.0f));
        }
    }
}

// Among the projected sections of legs that are not NOT_TRACKED, picks the edge nearest to point
// in 3D whose normal the pixel's edgeDirection does not oppose. A section is skipped when the
// pixel lies beyond one of its edges against that edge's normal. The pick is then checked against
// the label at (row, column). side and section are written whenever an edge is found, even when
// the label check then returns false.
bool LegTracker::GetClosestLegToEdge(const DepthMapContainer& depth, const BodySegmentation& segmentation, int column,
                                     int row, const Vector3D<int>& point, const Vector2D<int>& edgeDirection,
                                     Side& side, LimbSection& section) const {
    // Ties keep the earlier candidate: left before right, upper before lower, edge 0 before edge
    // 1.
    int best = INT_MAX;
    bool found = false;
    for (int s = L; s <= R; ++s) {
        const LegInfo& leg = m_legs[s];
        if (leg.state.trackingState == State::NOT_TRACKED) {
            continue;
        }
        for (int sec = LIMB_SECTION_UPPER; sec <= LIMB_SECTION_LOWER; ++sec) {
            if (!leg.outlineProjected[sec]) {
                continue;
            }
            const SilhouetteEdge* edges = leg.silhouetteEdges[sec];
            // The pixel's gradient opposes an outline it lies outside of.
            bool passedOver = false;
            for (int e = 0; e < 2; ++e) {
                const Vector2D<int>& n = edges[e].lineNormal;
                const Vector2D<int>& o = edges[e].lineOrigin;
                // 64-bit products, since Q14 normals times Q4 coordinates or gradients can exceed
                // 32 bits.
                const int64_t facing = static_cast<int64_t>(edgeDirection.x) * n.x +
                                       static_cast<int64_t>(edgeDirection.y) * n.y;
                // The pixel's Q4 offset from the edge's start, projected on the Q14 normal: past
                // the threshold, the pixel lies on the normal's side of that edge line.
                const int64_t outside = (16 * static_cast<int64_t>(column) - o.x) * n.x +
                                        (16 * static_cast<int64_t>(row) - o.y) * n.y + 8192;
                passedOver = passedOver || (facing < 0 && outside > 16383);
            }
            if (passedOver) {
                continue;
            }
            for (int e = 0; e < 2; ++e) {
                const Vector2D<int>& n = edges[e].lineNormal;
                // An edge whose normal the gradient opposes cannot be this pixel's edge, though
                // the section's other edge still can.
                if (static_cast<int64_t>(edgeDirection.x) * n.x + static_cast<int64_t>(edgeDirection.y) * n.y < 0) {
                    continue;
                }
                const int d = edges[e].segment3D.GetDistanceSquared(point);
                if (d < best) {
                    best = d;
                    side = static_cast<Side>(s);
                    section = static_cast<LimbSection>(sec);
                    found = true;
                }
            }
        }
    }
    if (!found) {
        return false;
    }
    const Array2D<short>* labels = segmentation.GetSegmentation(depth.resolution);
    // With no labels at this level, or a pixel beyond them, the pick is rejected.
    if (labels == nullptr || row >= labels->Rows() || column >= labels->Columns()) {
        return false;
    }
    const short part = (*labels)(row, column);
    if (part == GetUpperLimbPart(Leg, side) || part == GetLowerLimbPart(Leg, side)) {
        return true;
    }
    const Side other = side == L ? R : L;
    // An Unknown pixel is accepted only while the other leg is also tracked in some form.
    return part == Unknown && m_legs[other].state.trackingState != State::NOT_TRACKED;
}
