/*
 * Writes an edge pixel as text on four lines: the image position and rounded smoothed position,
 * then the rounded world and smoothed world points, then the far-side direction, then the
 * curvature and its reciprocal.
 */
#include "NACommon/Edges/EdgePixel.h"

#include <cmath>

namespace {

// Halves round up: 2.5 gives 3 and -2.5 gives -2.
void WriteRounded(std::ostream& out, const Vector3D<float>& v) {
    out << static_cast<int>(std::floor(v.x + 0.5f)) << ' ' << static_cast<int>(std::floor(v.y + 0.5f)) << ' '
        << static_cast<int>(std::floor(v.z + 0.5f));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const EdgePixel& pixel) {
    out << "Pixel:" << pixel.position << "   ";
    WriteRounded(out, pixel.smoothedPosition);
    out << '\n';
    WriteRounded(out, pixel.world);
    out << "   ";
    WriteRounded(out, pixel.smoothedWorld);
    out << '\n' << pixel.farSideX << ' ' << pixel.farSideY << '\n';
    // A straight piece (curvature 0) has an unbounded radius, written as such.
    out << " Curvature:" << pixel.curvature << " Curvature radius:" << 1.0f / pixel.curvature;
    return out;
}
