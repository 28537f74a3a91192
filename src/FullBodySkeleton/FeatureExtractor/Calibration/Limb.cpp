/*
 * Builds and refines a limb hypothesis from two edge segments. Set links both segments back to the
 * limb and calls SetSegments, which derives the medial axis, the stretch the sides cover along it
 * and the squared thickness. SetExtremePoint stores the tip's axis location and, when asked, the
 * limb length. Improve needs a tip set first: it grows each side along its chain of linked
 * segments, evens out how far the two sides reach towards the body, refits a line to each side's
 * pixels short of the tip, and then redoes SetSegments and the tip.
 */
#include "FullBodySkeleton/FeatureExtractor/Calibration/Limb.h"

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/Calibration/ExtremePoint.h"
#include "NACommon/Edges/EdgePixel.h"
#include "NACommon/Edges/StraightSegment.h"
#include "NACommon/NACommonData.h"

template <typename T>
Vector3D<T> GetClosestPoint(const Line3D<T>& a, const Line3D<T>& b) {
    // Near-parallel lines have no single pair of closest points, so the midpoint of the origins
    // stands in; the test assumes unit directions.
    if (std::abs(a.m_direction.Dot(b.m_direction)) > T(0.999)) {
        return (a.m_origin + b.m_origin) * T(0.5);
    }
    T ta = 0;
    T tb = 0;
    GetClosestPoints(a, b, ta, tb, T(0));
    return (a.GetPoint(ta) + b.GetPoint(tb)) * T(0.5);
}

template <typename T>
Line3D<T> GetMedialAxis(const Line3D<T>& a, const Line3D<T>& b) {
    // The sum bisects the two directions only when both lines point the same way, which is why
    // SetSegments reverses b's direction before calling this.
    return Line3D<T>(GetClosestPoint(a, b), (a.m_direction + b.m_direction).Normalized());
}

// Explicit float instantiations, so other files can use the header's declarations without the
// template bodies.
template Vector3D<float> GetClosestPoint<float>(const Line3D<float>&, const Line3D<float>&);
template Line3D<float> GetMedialAxis<float>(const Line3D<float>&, const Line3D<float>&);

namespace {

// How far a side may grow from the tip.
const float maxDistanceFromExtremePointSquared = 640000.0f;
// 60 degrees between consecutive segments, and between a segment and its
// side's nominal direction.
const float kContinueCos = 0.49999997f;
// 15 degrees from horizontal.
const float kSteepSin = 0.25881907f;
// Unit vectors come from the processor's square-root estimate, whose
// rounding differs between processors: a side going on straight must tie
// with its start, not fall short of it by that rounding.
const float kDotRounding = 1e-6f;

Vector3D<float> UnitFromTo(const Vector3D<float>& from, const Vector3D<float>& to) {
    return (to - from).Normalized();
}

// One side's walk along its edge: distal towards the tip, proximal towards
// the body.
struct SideWalk {
    // Set from whether the side's starting segment runs towards the tip; it decides which links
    // and which end pixel count as distal.
    bool distalIsNext;

    StraightSegment* Distal(const StraightSegment* s) const { return distalIsNext ? s->next : s->previous; }
    StraightSegment* Proximal(const StraightSegment* s) const { return distalIsNext ? s->previous : s->next; }
    const EdgePixel* DistalPixel(const StraightSegment* s) const {
        return s->endPixels[distalIsNext ? 1 : 0];
    }
    const EdgePixel* ProximalPixel(const StraightSegment* s) const {
        return s->endPixels[distalIsNext ? 0 : 1];
    }
};

// Both directions are unit vectors, so the dot products are cosines: a step may turn about 60
// degrees at most from the previous segment and from the side's nominal direction.
bool Continues(const StraightSegment* from, const StraightSegment* to, const Vector3D<float>& nominal) {
    const Vector3D<float>& d = to->GetUnitDirection();
    return from->GetUnitDirection().Dot(d) >= kContinueCos && d.Dot(nominal) >= kContinueCos;
}

}  // namespace

Limb::Limb(int id)
    : m_edgeSegments{nullptr, nullptr}, m_overlapStart(0.0f), m_overlapEnd(0.0f), m_medialLength(0.0f),
      m_length(0.0f), m_hasLength(false), m_edgeLength(0.0f), m_thicknessSquared(0.0f), m_strength(0),
      m_extremePoint(nullptr), m_runEnds{{nullptr, nullptr}, {nullptr, nullptr}},
      m_runFirstPixel{nullptr, nullptr}, m_runLastPixel{nullptr, nullptr}, m_extentStart(FLT_MAX),
      m_extentEnd(-FLT_MAX), m_id(id) {}

void Limb::Set(int id, const StraightSegment* a, const StraightSegment* b) {
    m_id = id;
    const_cast<StraightSegment*>(a)->limb = this;
    const_cast<StraightSegment*>(b)->limb = this;
    m_edgeSegments[0] = a;
    m_edgeSegments[1] = b;
    SetSegments(*a, *b);
    m_length = 0.0f;
    // Counts strong sides, 0 to 2; an ExtremePoint adds 3 for a strong tip.
    m_strength = (a->strong ? 1 : 0) + (b->strong ? 1 : 0);
}

void Limb::SetSegments(const Segment3D<float>& a, const Segment3D<float>& b) {
    m_sides[0] = a;
    m_sides[1] = b;
    m_edgeLength = a.GetLength() > b.GetLength() ? a.GetLength() : b.GetLength();
    // The two sides run in opposite directions, so b's direction is reversed to point both lines
    // the same way before the axis is averaged between them.
    const Line3D<float> line1(a.GetStart(), a.GetUnitDirection());
    const Line3D<float> line2(b.GetStart(), -b.GetUnitDirection());
    m_medialAxis = GetMedialAxis(line1, line2);
    m_medialAxis.m_direction.Normalize();

    // With b reversed, its end pairs with a's start at the low end and its start with a's end at
    // the high end. Example: a from 0 to 100, b's end at 20 and start at 90 give low 0, innerLow
    // 20, innerHigh 90, high 100: overlap 20 to 90, medial length 100.
    const float pbEnd = m_medialAxis.ClosestPointParameter(b.GetEnd());
    const float paStart = m_medialAxis.ClosestPointParameter(a.GetStart());
    const float pbStart = m_medialAxis.ClosestPointParameter(b.GetStart());
    const float paEnd = m_medialAxis.ClosestPointParameter(a.GetEnd());
    const float low = std::fmin(pbEnd, paStart);
    const float innerLow = std::fmax(pbEnd, paStart);
    const float innerHigh = std::fmin(pbStart, paEnd);
    const float high = std::fmax(pbStart, paEnd);

    const Vector3D<float> pInnerLow = m_medialAxis.GetPoint(innerLow);
    const Vector3D<float> pInnerHigh = m_medialAxis.GetPoint(innerHigh);
    m_overlapSegment.Set(pInnerLow, pInnerHigh);
    m_medialSegment.Set(m_medialAxis.GetPoint(low), m_medialAxis.GetPoint(high));
    m_overlapStart = innerLow - low;
    m_overlapEnd = innerHigh - low;
    m_medialLength = high - low;
    // Later axis parameters, in ExtremePoint and in Improve, count from the medial segment's
    // start.
    m_medialAxis.m_origin = m_medialAxis.GetPoint(low);

    // Width at each overlap end is the distance between the two side lines' points nearest that
    // end; widths 60 and 80 give 0.5 × (3600 + 6400) = 5000.
    const float wLow = (line1.ClosestPoint(pInnerLow) - line2.ClosestPoint(pInnerLow)).Magnitude();
    const float wHigh = (line1.ClosestPoint(pInnerHigh) - line2.ClosestPoint(pInnerHigh)).Magnitude();
    m_thicknessSquared = 0.5f * (wLow * wLow + wHigh * wHigh);
}

// True when the segment's end is nearer the tip than its start, i.e. it runs towards the tip;
// needs m_extremeLocation set.
bool Limb::SegmentIsPointingTowardsExtremePoint(int i) const {
    const StraightSegment* s = m_edgeSegments[i];
    const float toStart = (s->GetStart() - m_extremeLocation).MagnitudeSquared();
    const float toEnd = (s->GetEnd() - m_extremeLocation).MagnitudeSquared();
    return toStart > toEnd;
}

// The location is copied, so after the ExtremePoint is reprojected this must be called again, as
// Improve does.
void Limb::SetExtremePoint(ExtremePoint* p, bool withLength) {
    m_extremePoint = p;
    m_extremeLocation = p->m_location;
    if (withLength) {
        // The length is the tip's distance to the farther medial segment end.
        const float toStart = (m_extremeLocation - m_medialSegment.GetStart()).Magnitude();
        const float toEnd = (m_extremeLocation - m_medialSegment.GetEnd()).Magnitude();
        m_length = toStart > toEnd ? toStart : toEnd;
        m_hasLength = true;
    }
}

void Limb::Improve(NACommonData* data, const Vector3D<float>& noise, Resolution resolution,
                   const Vector3D<int>& userCentre) {
    // Callers see these single-segment runs and null pixels after every early return that comes
    // before they are recomputed.
    for (int v = 0; v < 2; ++v) {
        m_runEnds[v][0] = m_runEnds[v][1] = const_cast<StraightSegment*>(m_edgeSegments[v]);
        m_runFirstPixel[v] = m_runLastPixel[v] = nullptr;
    }
    if (m_extremePoint == nullptr) {
        return;
    }
    // towards is the side whose segment runs towards the tip; its next links lead distally, the
    // other side's previous links do.
    const int towards = SegmentIsPointingTowardsExtremePoint(0) ? 0 : 1;
    // The side walked first depends on whether the tip lies at or to the right of the user's
    // centre in x; the second side is then held to the first one's chord.
    const int first = static_cast<float>(userCentre.x) <= m_extremeLocation.x ? towards : 1 - towards;
    // Side 0's direction matches the axis, so the axis points body to tip exactly when side 0 runs
    // towards the tip.
    const Vector3D<float> bodyToTip = towards == 0 ? m_medialAxis.m_direction : -m_medialAxis.m_direction;
    const Vector3D<float> axisPoint = m_medialAxis.m_origin;
    // Axis coordinate of a pixel's world point, growing towards the tip.
    auto position = [&](const EdgePixel* p) { return (p->world - axisPoint).Dot(bodyToTip); };

    StraightSegment* distalEnd[2];
    StraightSegment* proximalEnd[2];
    float proximalPosition[2];
    Vector3D<float> reference;
    for (int pass = 0; pass < 2; ++pass) {
        const int v = pass == 0 ? first : 1 - first;
        const SideWalk walk{v == towards};
        // Side 1 was reversed for the axis, so its nominal direction is the axis reversed.
        const Vector3D<float> nominal = v == 0 ? m_medialAxis.m_direction : -m_medialAxis.m_direction;
        StraightSegment* side = const_cast<StraightSegment*>(m_edgeSegments[v]);

        StraightSegment* s = side;
        for (StraightSegment* n = walk.Distal(s); n != nullptr && Continues(s, n, nominal); n = walk.Distal(s)) {
            s = n;
        }
        distalEnd[v] = s;
        const Vector3D<float>& tipEnd = walk.DistalPixel(distalEnd[v])->world;

        // c0 measures how well the second side's starting chord, from its own proximal pixel to
        // its tip end, lines up with the first side's chord.
        const float c0 =
            pass == 0 ? -FLT_MAX : reference.Dot(UnitFromTo(walk.ProximalPixel(side)->world, tipEnd));
        s = side;
        // Stops at a turn Continues rejects, at a segment within 15 degrees of horizontal, at a
        // body end over 800 mm from the tip, or, on the second side, at a chord lining up worse
        // than the starting one did.
        for (StraightSegment* n = walk.Proximal(s); n != nullptr; n = walk.Proximal(s)) {
            if (!Continues(s, n, nominal) || std::abs(n->GetUnitDirection().y) < kSteepSin) {
                break;
            }
            const Vector3D<float>& bodyEnd = walk.ProximalPixel(n)->world;
            if ((bodyEnd - m_extremeLocation).MagnitudeSquared() > maxDistanceFromExtremePointSquared) {
                break;
            }
            if (pass == 1 && reference.Dot(UnitFromTo(bodyEnd, tipEnd)) < c0 - kDotRounding) {
                break;
            }
            s = n;
        }
        proximalEnd[v] = s;
        proximalPosition[v] = position(walk.ProximalPixel(s));
        if (pass == 0) {
            // The first side's chord from its body end to its tip end becomes the second pass's
            // reference.
            reference = UnitFromTo(walk.ProximalPixel(s)->world, tipEnd);
        }
    }

    // Only the side that reaches farther towards the body is shortened, and
    // never to more than a fifth of the gap beyond the other side.
    const int shorter = proximalPosition[0] < proximalPosition[1] ? 0 : 1;
    // gap is recomputed after each step. Example: positions 100 (shorter) and 300: a segment at
    // 250 is taken (limit 340) and the walk goes on; with gap 50 the limit is 310, so 320 is
    // refused, while 305 would be taken and end the walk.
    const int other = 1 - shorter;
    const SideWalk shorterWalk{shorter == towards};
    for (StraightSegment* s = proximalEnd[shorter]; s != distalEnd[shorter];) {
        StraightSegment* n = shorterWalk.Distal(s);
        if (n == nullptr) {
            break;
        }
        const float t = position(shorterWalk.ProximalPixel(n));
        const float gap = proximalPosition[other] - proximalPosition[shorter];
        if (t > proximalPosition[other] + 0.2f * gap) {
            break;
        }
        proximalEnd[shorter] = n;
        proximalPosition[shorter] = t;
        if (t > proximalPosition[other]) {
            break;
        }
        s = n;
    }

    bool moved = false;
    for (int v = 0; v < 2; ++v) {
        // Run ends are stored by link direction, so on the side running towards the tip the
        // proximal end is the previous-most one.
        const bool distalIsNext = v == towards;
        m_runEnds[v][0] = distalIsNext ? proximalEnd[v] : distalEnd[v];
        m_runEnds[v][1] = distalIsNext ? distalEnd[v] : proximalEnd[v];
        // If neither side grew, no refit is done and the limb stays as it was.
        moved = moved || m_runEnds[v][0] != m_edgeSegments[v] || m_runEnds[v][1] != m_edgeSegments[v];
    }
    if (!moved) {
        return;
    }

    // The refit stops 30 mm short of the tip, where the sides bend round it.
    const float cut = (m_extremeLocation - axisPoint).Dot(bodyToTip) - 30.0f;
    Segment3D<float> refitted[2];
    for (int v = 0; v < 2; ++v) {
        // Stepping a pointer between the two end pixels relies on the run's pixels lying
        // consecutively in memory.
        const EdgePixel* runFirst = m_runEnds[v][0]->endPixels[0];
        const EdgePixel* runLast = m_runEnds[v][1]->endPixels[1];
        // The tip end is the last pixel on the side running towards the tip and the first on the
        // other; the run is cut back to the pixel nearest the tip still before cut, and stays
        // whole when none is.
        if (v == towards) {
            for (const EdgePixel* p = runLast; p >= runFirst; --p) {
                if (position(p) < cut) {
                    runLast = p;
                    break;
                }
            }
        } else {
            for (const EdgePixel* p = runFirst; p <= runLast; ++p) {
                if (position(p) < cut) {
                    runFirst = p;
                    break;
                }
            }
        }
        m_runFirstPixel[v] = runFirst;
        m_runLastPixel[v] = runLast;
        // A one-pixel run, or a fit whose ends coincide, ends Improve with run ends and pixels
        // updated but sides, axis and tip unchanged.
        if (runFirst == runLast) {
            return;
        }
        Line3D<float> line;
        int strongCount = 0;
        int weakCount = 0;
        StraightSegment::ComputeBestFitLine(runFirst, runLast, noise, line, strongCount, weakCount);
        const Vector3D<float> start = line.ClosestPoint(Vector3D<float>(runFirst->position));
        const Vector3D<float> end = line.ClosestPoint(Vector3D<float>(runLast->position));
        if (start == end) {
            return;
        }
        refitted[v].Set(data->ShiftToDepth(resolution, start), data->ShiftToDepth(resolution, end));
    }

    // SetSegments moves the axis, so the tip is reprojected and its location and length taken
    // again; the strength is kept.
    m_edgeSegments[0] = proximalEnd[0];
    m_edgeSegments[1] = proximalEnd[1];
    SetSegments(refitted[0], refitted[1]);
    m_extremePoint->ComputeLocationOnMedialAxis();
    SetExtremePoint(m_extremePoint, true);
}
