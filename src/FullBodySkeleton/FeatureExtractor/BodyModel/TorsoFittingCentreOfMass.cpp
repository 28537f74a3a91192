// Keeping the user's centre of mass inside the fitted torso: the frame is
// turned about the head until the torso model holds it.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingVectors.h"
#include "QuorLibrary/Math/Quaternion.h"

namespace {

// The frame is turned at most this many times; if the model still does not hold the point by then,
// the last turned frame is returned without a final check.
constexpr int kMaxTurns = 100;
// How far past the surface (mm) the turn aims the model point.
constexpr float kInwardMargin = 10.0f;

// Whether the model's cross-section at l's height holds l.
bool ModelHolds(const TorsoSurfaceModel& model, const Vector3D<float>& l) {
    // Interpolation needs at least two slices, and a point above or below the modelled height
    // range is never held.
    if (model.sliceCount < 2 || l.y < model.verticalRange.min || l.y > model.verticalRange.max) {
        return false;
    }
    const float w = model.InterpolateAtHeight(model.halfWidth, l.y);
    // The front half (z <= 0) is tested as an ellipse with the half-width and front radius. The
    // back half is tested as a superellipse with the back radius and the model's exponent. A zero
    // radius returns false rather than dividing by it.
    if (l.z <= 0.0f) {
        const float front = model.InterpolateAtHeight(model.frontRadius, l.y);
        if (w == 0.0f || front == 0.0f) {
            return false;
        }
        const float a = l.x / w;
        const float b = l.z / front;
        return a * a + b * b <= 1.0f;
    }
    const float back = model.InterpolateAtHeight(model.backRadius, l.y);
    if (w == 0.0f || back == 0.0f) {
        return false;
    }
    const float q = model.exponent;
    return std::pow(std::fabs(l.x / w), q) + std::pow(std::fabs(l.z / back), q) <= 1.0f;
}

// Returns the zero vector when the inverse length exceeds kMaxInverseLength, that is, when v is
// too short to normalise. Callers detect this through MagnitudeSquared.
Vector3D<float> Unit(const Vector3D<float>& v) {
    const float inverse = torso_fitting::InverseLength(v);
    return inverse > torso_fitting::kMaxInverseLength ? Vector3D<float>(0.0f, 0.0f, 0.0f) : v * inverse;
}

}  // namespace

Frame3D<float> TorsoFitting::ProjectTorsoToContainApproximateCOM(const Vector3D<float>& centreOfMass,
                                                                 const Frame3D<float>& start) const {
    const TorsoSurfaceModel& model = body.torsoModel;
    const ImplicitSurface& surface = model.implicitSurface;
    const Grid3D<float>& grid = surface.Grid();
    const float h = HeadPointHeight();
    Frame3D<float> frame = start;
    for (int turn = 0; turn < kMaxTurns; ++turn) {
        const Vector3D<float> l = frame.WorldToFrame(centreOfMass);
        if (ModelHolds(model, l)) {
            return frame;
        }
        // Clamping l into the grid box gives the nearest in-grid point q, so |q - l| is how far l
        // lies outside the grid (0 when inside).
        Vector3D<float> q = l;
        for (int axis = 0; axis < 3; ++axis) {
            q[axis] = std::min(std::max(q[axis], grid.m_box.min[axis]), grid.m_box.max[axis]);
        }
        const Vector3D<int> cellQ = grid.GetCellIfIntersects(q);
        // The signed distance is read at q's cell; it counts as 0 when q still maps to no cell.
        const float d = cellQ == Grid3D<float>::BadCell()
                            ? 0.0f
                            : static_cast<float>(surface.SignedDistance()(cellQ.x, cellQ.y, cellQ.z));
        Vector3D<float> n(0.0f, 0.0f, 0.0f);
        // The stored normal is Q12, hence the division by 4096. Outside the grid n stays zero, so
        // t equals l and only the turn itself moves the frame.
        const Vector3D<int> cellL = grid.GetCellIfIntersects(l);
        if (!(cellL == Grid3D<float>::BadCell())) {
            const Vector3D<int>& fixedNormal = surface.Normal()(cellL.x, cellL.y, cellL.z);
            n = Vector3D<float>(static_cast<float>(fixedNormal.x), static_cast<float>(fixedNormal.y),
                                static_cast<float>(fixedNormal.z)) *
                (1.0f / 4096.0f);
        }
        // Moving l against the normal by the outside-grid gap, plus the surface distance, plus the
        // margin aims t about 10 mm inside the surface.
        const float step = (q - l).Magnitude() + d + kInwardMargin;
        const Vector3D<float> t = l - n * step;
        const Vector3D<float> g = frame.FrameToWorld(t);
        // The turn about the head rotates the head-to-t direction onto the head-to-centre-of-mass
        // direction, so that after turning, the centre of mass lies along the head's line to the
        // inner target t.
        const Vector3D<float> from = Unit(g - headPosition);
        const Vector3D<float> to = Unit(centreOfMass - headPosition);
        Matrix3X3<float> turnRotation = Matrix3X3<float>::Identity();
        // If either direction is degenerate the rotation stays identity; only the origin is
        // re-placed on that turn.
        if (from.MagnitudeSquared() > 0.0f && to.MagnitudeSquared() > 0.0f) {
            turnRotation = Quaternion<float>::RotationBetweenUnitVectors(from, to).ToMatrix();
        }
        // Pre-multiplying applies the turn in world coordinates, about axes through the head once
        // the origin is re-placed.
        frame.m_orientation = turnRotation * frame.m_orientation;
        // Re-placing the origin along the new frame y axis (column 1) by the head-point height
        // keeps the head point fixed at headPosition.
        frame.m_origin = headPosition - Vector3D<float>(frame.m_orientation(0, 1), frame.m_orientation(1, 1),
                                                        frame.m_orientation(2, 1)) *
                                            h;
    }
    return frame;
}
