/*
 * Fits straight 3D segments to runs of edge pixels or of points and keeps the pixels that produced
 * them. ScaledFit takes a run's centroid and per-axis-scaled covariance and uses one eigenvector,
 * mapped back through the scale, as the direction. Create fits a line, then SetEndPoints converts
 * it with NAConversions and projects the converted first and last points onto it to set the
 * segment ends. For pixel runs SetEdgesInfo then records the end pixels, edge, middle pixel, the
 * strong majority and the orientation. A file-wide counter and a stream printer come with it.
 */
#include "NACommon/Edges/StraightSegment.h"

#include "NACommon/NAConversions.h"
#include "QuorLibrary/Math/SymmetricMatrix3X3.h"

namespace {

// One counter shared by every segment through GetPerf, ZeroPerf and AddPerf.
int iPerfSum = 0;

// Let ScaledFit take ranges of points or of edge pixels, reading a pixel's position as a float
// vector.
const Vector3D<float>& PointOf(const Vector3D<float>* p) { return *p; }
Vector3D<float> PointOf(const EdgePixel* p) { return Vector3D<float>(p->position); }

// The principal axis of the run first..last, whitened by scale so that each
// axis counts in its own noise units, with sums taken relative to the first
// point for precision. An empty run gives (0, 0, 0) and (1, 0, 0).
template <typename It>
Line3D<float> ScaledFit(It first, It last, const Vector3D<float>& scale) {
    float n = 0.0f;
    Vector3D<float> sum;
    float xx = 0.0f, xy = 0.0f, xz = 0.0f, yy = 0.0f, yz = 0.0f, zz = 0.0f;
    Vector3D<float> origin;
    // The range is inclusive: last is the final element, so first == last is one point.
    if (first <= last) {
        origin = PointOf(first);
        for (It p = first; p <= last; ++p) {
            const Vector3D<float> d = PointOf(p) - origin;
            n += 1.0f;
            sum = sum + d;
            xx += d.x * d.x;
            xy += d.x * d.y;
            xz += d.x * d.z;
            yy += d.y * d.y;
            yz += d.y * d.z;
            zz += d.z * d.z;
        }
    }
    Line3D<float> line;
    if (n == 0.0f) {
        line.m_origin = Vector3D<float>();
        line.m_direction = Vector3D<float>(1.0f, 0.0f, 0.0f);
        return line;
    }
    const Vector3D<float> m = sum * (1.0f / n);
    // Each entry is cov(i, j) / (scale i * scale j). With a scale of (1, 1, 10), a z variance of
    // 100 counts as 1.
    const SymmetricMatrix3X3<float> whitened(
        (xx / n - m.x * m.x) / (scale.x * scale.x), (xy / n - m.x * m.y) / (scale.x * scale.y),
        (xz / n - m.x * m.z) / (scale.x * scale.z), (yy / n - m.y * m.y) / (scale.y * scale.y),
        (yz / n - m.y * m.z) / (scale.y * scale.z), (zz / n - m.z * m.z) / (scale.z * scale.z));
    Vector3D<float> values;
    Vector3D<float> v;
    whitened.SolveSingleEigenproblem(0, values, v, 1e-8f);
    line.m_origin = origin + m;
    // Multiplying by the scale undoes the whitening before the direction is made unit length.
    line.m_direction = Vector3D<float>(scale.x * v.x, scale.y * v.y, scale.z * v.z);
    line.m_direction.Normalize();
    return line;
}

void CountStrong(const EdgePixel* first, const EdgePixel* last, int& strongCount, int& weakCount) {
    strongCount = 0;
    weakCount = 0;
    for (const EdgePixel* p = first; p <= last; ++p) {
        // Both ends are inclusive.
        ++(p->strong ? strongCount : weakCount);
    }
}

}  // namespace

StraightSegment::StraightSegment()
    : endPixelCapacity(2), endPixelCount(0), endPixels(new EdgePixel*[2]()), edge(nullptr), previous(nullptr),
      next(nullptr), limb(nullptr), strong(false), orientation(true), middlePixel(nullptr), id(-1) {}

StraightSegment::~StraightSegment() {
    delete[] endPixels;
    endPixels = nullptr;
    endPixelCapacity = 0;
    endPixelCount = 0;
}

StraightSegment& StraightSegment::operator=(const StraightSegment& other) {
    Segment3D<float>::operator=(other);
    if (this != &other) {
        // Only the end pixels that fit this object's capacity are copied. The previous, next and
        // limb links and id keep their own values.
        const int count = other.endPixelCount < endPixelCapacity ? other.endPixelCount : endPixelCapacity;
        for (int i = 0; i < count; ++i) {
            endPixels[i] = other.endPixels[i];
        }
        endPixelCount = count;
    }
    edge = other.edge;
    strong = other.strong;
    orientation = other.orientation;
    middlePixel = other.middlePixel;
    return *this;
}

void StraightSegment::ComputeBestFitLine(const EdgePixel* first, const EdgePixel* last, const Vector3D<float>& scale,
                                         Line3D<float>& line, int& strongCount, int& weakCount) {
    line = ScaledFit(first, last, scale);
    CountStrong(first, last, strongCount, weakCount);
}

void StraightSegment::ComputeBestFitLine(const Vector3D<float>* first, const Vector3D<float>* last,
                                         const Vector3D<float>& scale, Line3D<float>& line) {
    line = ScaledFit(first, last, scale);
}

// Unlike the overloads above, this one takes a half-open range and applies no scaling. An empty
// range gives a zero origin and a zero direction.
void StraightSegment::ComputeBestFitLine(const Vector3D<float>* first, const Vector3D<float>* last,
                                         Line3D<float>& line) const {
    const int n = static_cast<int>(last - first);
    if (n <= 0) {
        line.m_origin = Vector3D<float>();
        line.m_direction = Vector3D<float>();
        return;
    }
    Vector3D<float> sum;
    float xx = 0.0f, xy = 0.0f, xz = 0.0f, yy = 0.0f, yz = 0.0f, zz = 0.0f;
    for (const Vector3D<float>* p = first; p < last; ++p) {
        sum = sum + *p;
        xx += p->x * p->x;
        xy += p->x * p->y;
        xz += p->x * p->z;
        yy += p->y * p->y;
        yz += p->y * p->z;
        zz += p->z * p->z;
    }
    const float inverse = 1.0f / static_cast<float>(n);
    const Vector3D<float> m = sum * inverse;
    const SymmetricMatrix3X3<float> covariance(xx * inverse - m.x * m.x, xy * inverse - m.x * m.y,
                                               xz * inverse - m.x * m.z, yy * inverse - m.y * m.y,
                                               yz * inverse - m.y * m.z, zz * inverse - m.z * m.z);
    Vector3D<float> values;
    covariance.SolveSingleEigenproblem(0, values, line.m_direction, 1e-8f);
    line.m_origin = m;
}

void StraightSegment::SetEndPoints(const NAConversions* conversions, const Line3D<float>& line,
                                   const Vector3D<float>& first, const Vector3D<float>& last, Resolution resolution) {
    // c and d are the line's origin and direction after conversion.
    const Vector3D<float> c = conversions->ShiftToDepth(resolution, line.m_origin);
    const Vector3D<float> d = conversions->ConvertVectorS2D(line.m_direction, line.m_origin, resolution);
    const Vector3D<float> worldFirst = conversions->ShiftToDepth(resolution, first);
    const Vector3D<float> worldLast = conversions->ShiftToDepth(resolution, last);
    // Each end is the foot of a converted point on the line c + t d. For example c = (0, 0, 1000),
    // d = (1, 0, 0) and a first point (-50, 3, 1000) give a start of (-50, 0, 1000).
    Set(c + d * (worldFirst - c).Dot(d), c + d * (worldLast - c).Dot(d));
    endPixelCount = 0;
}

void StraightSegment::Create(const NAConversions* conversions, const EdgePixel* first, const EdgePixel* last,
                             const EdgePixel* middle, const Vector3D<float>& scale, Resolution resolution) {
    int strongCount = 0;
    int weakCount = 0;
    Line3D<float> line;
    // The counts from this call are not used, because SetEdgesInfo counts again.
    ComputeBestFitLine(first, last, scale, line, strongCount, weakCount);
    SetEndPoints(conversions, line, PointOf(first), PointOf(last), resolution);
    // Must follow SetEndPoints, which empties the end pixels that this call then fills.
    SetEdgesInfo(first, last, middle);
}

void StraightSegment::Create(const NAConversions* conversions, const Vector3D<float>* first,
                             const Vector3D<float>* last, const Vector3D<float>& scale, Resolution resolution) {
    Line3D<float> line;
    ComputeBestFitLine(first, last, scale, line);
    // first and last are dereferenced, so the range must not be empty.
    SetEndPoints(conversions, line, *first, *last, resolution);
}

void StraightSegment::SetEdgesInfo(const EdgePixel* first, const EdgePixel* last, const EdgePixel* middle) {
    endPixelCount = 0;
    if (endPixelCapacity >= 1) {
        endPixels[endPixelCount++] = const_cast<EdgePixel*>(first);
    }
    if (endPixelCapacity >= 2) {
        endPixels[endPixelCount++] = const_cast<EdgePixel*>(last);
    }
    // first must not be null, since its edge is read.
    edge = first->edge;
    middlePixel = const_cast<EdgePixel*>(middle);
    previous = nullptr;
    next = nullptr;
    limb = nullptr;
    int strongCount = 0;
    int weakCount = 0;
    CountStrong(first, last, strongCount, weakCount);
    // A tie of strong and weak pixels counts as weak.
    strong = strongCount > weakCount;
    // Needs the end pixels stored above, and reads the pixels between them as one contiguous
    // array.
    ComputeOrientation();
}

void StraightSegment::ComputeOrientation() {
    int positive = 0;
    int negative = 0;
    if (endPixelCount >= 2) {
        const EdgePixel* f = endPixels[0];
        const EdgePixel* l = endPixels[1];
        // For each inner pixel this is the cross product of the chord from its neighbour before to
        // its neighbour after with its far-side vector. Example: before (0, 0), after (2, 0), far
        // side (0, 1) gives 2, a positive vote.
        for (const EdgePixel* c = f + 1; c < l; ++c) {
            const EdgePixel* b = c - 1;
            const EdgePixel* a = c + 1;
            const int value = (a->position.x - b->position.x) * c->farSideY -
                              (a->position.y - b->position.y) * c->farSideX;
            if (value > 0) {
                ++positive;
            } else if (value < 0) {
                ++negative;
            }
        }
    }
    // Ties, including runs with no inner pixel, give true.
    orientation = positive <= negative;
}

int StraightSegment::GetPerf() { return iPerfSum; }
void StraightSegment::ZeroPerf() { iPerfSum = 0; }
void StraightSegment::AddPerf(int n) { iPerfSum += n; }

std::ostream& operator<<(std::ostream& out, const StraightSegment& segment) {
    // Brings the cached length and direction up to date before they are read.
    segment.UpdateLengthAndDirectionIfNeeded();
    const Vector3D<float>& p1 = segment.GetStart();
    const Vector3D<float>& p2 = segment.GetEnd();
    const Vector3D<float>& direction = segment.GetUnitDirection();
    out << "Seg Id:" << segment.id << '\n'
        << " Wrld:" << static_cast<int>(p1.x) << ' ' << static_cast<int>(p1.y) << ' ' << static_cast<int>(p1.z) << ' '
        << static_cast<int>(p2.x) << ' ' << static_cast<int>(p2.y) << ' ' << static_cast<int>(p2.z)
        << ",Nrm:" << static_cast<double>(segment.GetLength()) / 10.0 << "cm"
        << ",dir:" << direction.x << ' ' << direction.y << ' ' << direction.z << '\n'
        << " Strong:" << (segment.strong ? 1 : 0) << ",RtOrient:" << (segment.orientation ? 1 : 0) << ",Friend";
    return out;
}
