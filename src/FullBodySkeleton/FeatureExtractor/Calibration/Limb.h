#pragma once

// A limb hypothesis: two nearly antiparallel straight edge segments, one on
// each side of an arm or leg, with the medial axis between them, the stretch
// both sides cover, the limb's thickness and, once found, its tip. Limbs live
// in the calibration's fixed pool and are remade every frame; a copy keeps
// every field, pointers included.

#include <cfloat>

#include "QuorLibrary/Math/Line3D.h"
#include "QuorLibrary/Math/Segment3D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"

class EdgePixel;
class ExtremePoint;
class NACommonData;
class StraightSegment;

// The nearest point between two lines with unit directions: the midpoint of
// their mutually closest points, or of their origins when they are parallel
// within |d1 . d2| > 0.999.
template <typename T>
Vector3D<T> GetClosestPoint(const Line3D<T>& a, const Line3D<T>& b);
// Through GetClosestPoint along the normalised sum of the two directions.
template <typename T>
Line3D<T> GetMedialAxis(const Line3D<T>& a, const Line3D<T>& b);

class Limb {
public:
    const StraightSegment* m_edgeSegments[2];
    Segment3D<float> m_sides[2];
    Segment3D<float> m_overlapSegment;
    Segment3D<float> m_medialSegment;
    float m_overlapStart;
    float m_overlapEnd;
    float m_medialLength;
    float m_length;
    bool m_hasLength;
    float m_edgeLength;
    float m_thicknessSquared;
    int m_strength;
    ExtremePoint* m_extremePoint;
    Vector3D<float> m_extremeLocation;
    Line3D<float> m_medialAxis;
    // Per side: [0] the run's end along the previous links, [1] along the next.
    StraightSegment* m_runEnds[2][2];
    const EdgePixel* m_runFirstPixel[2];
    const EdgePixel* m_runLastPixel[2];
    float m_extentStart;
    float m_extentEnd;
    int m_id;

    explicit Limb(int id = 0);

    void Set(int id, const StraightSegment* a, const StraightSegment* b);
    void SetSegments(const Segment3D<float>& a, const Segment3D<float>& b);
    bool SegmentIsPointingTowardsExtremePoint(int i) const;
    void SetExtremePoint(ExtremePoint* p, bool withLength);
    // Lengthens both sides along their edges towards the body and refits
    // them; noise is the edge detector's per-axis noise of the frame,
    // userCentre the user's centre in world millimetres.
    void Improve(NACommonData* data, const Vector3D<float>& noise, Resolution resolution,
                 const Vector3D<int>& userCentre);
};
