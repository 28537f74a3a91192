#pragma once

// A straight 3-D piece of a user's depth edge in world millimetres, fitted to
// a run of edge pixels (or projective points) by a principal-axis line fit in
// projective shift space. Its end points are the run's first and last point
// projected onto the fitted line. Segments live in pools, are built once and
// refilled by Create every frame.

#include <ostream>

#include "NACommon/Edges/Edge.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/Math/Line3D.h"
#include "QuorLibrary/Math/Segment3D.h"

class Limb;
class NAConversions;

class StraightSegment : public Segment3D<float> {
public:
    int endPixelCapacity;
    int endPixelCount;
    EdgePixel** endPixels;          // slot 0 the run's first pixel, slot 1 its last
    Edge* edge;
    StraightSegment* previous;      // along the same edge
    StraightSegment* next;
    Limb* limb;                     // written only by the calibration
    bool strong;
    bool orientation;               // far side to the left of the walk at least as often as to the right
    EdgePixel* middlePixel;
    int id;

    StraightSegment();
    ~StraightSegment();
    StraightSegment(const StraightSegment&) = delete;
    // Copies the geometry, the end pixels, edge, strong, orientation and the
    // middle pixel; capacity, links, limb and id stay.
    StraightSegment& operator=(const StraightSegment& other);

    // The run first..last, both included, contiguous in one pixel array.
    void Create(const NAConversions* conversions, const EdgePixel* first, const EdgePixel* last,
                const EdgePixel* middle, const Vector3D<float>& scale, Resolution resolution);
    // Only the end points: the other fields stay, the end-pixel count is 0.
    void Create(const NAConversions* conversions, const Vector3D<float>* first, const Vector3D<float>* last,
                const Vector3D<float>& scale, Resolution resolution);

    static void ComputeBestFitLine(const EdgePixel* first, const EdgePixel* last, const Vector3D<float>& scale,
                                   Line3D<float>& line, int& strongCount, int& weakCount);
    static void ComputeBestFitLine(const Vector3D<float>* first, const Vector3D<float>* last,
                                   const Vector3D<float>& scale, Line3D<float>& line);
    // Unscaled over the half-open range [first, last); the direction as the
    // solver gives it.
    void ComputeBestFitLine(const Vector3D<float>* first, const Vector3D<float>* last, Line3D<float>& line) const;

    void SetEdgesInfo(const EdgePixel* first, const EdgePixel* last, const EdgePixel* middle);
    void ComputeOrientation();
    void ConnectTo(StraightSegment& other) {
        previous = &other;
        other.next = this;
    }

    static int GetPerf();
    static void ZeroPerf();
    static void AddPerf(int n);

private:
    void SetEndPoints(const NAConversions* conversions, const Line3D<float>& line, const Vector3D<float>& first,
                      const Vector3D<float>& last, Resolution resolution);
};

std::ostream& operator<<(std::ostream& out, const StraightSegment& segment);
