/*
 * Sets up the per-solid data that the camera-ray tests in the header read. The constructor inverts
 * the shape's axes into a camera-to-local map, places the camera centre in local coordinates, and
 * computes the constant parts of each kind's ray quadratics once. It also fits a camera-space
 * bounding sphere, whose radius uses the map's largest stretch. AddTo folds every one of those
 * values into a frame key.
 */
#include "SceneRenderer/Primitives.h"

#include <algorithm>

namespace vela::scene {

// Only the origin and the axes change; the kind, the sizes, the part and the material are copied
// unchanged.
Shape TransformShape(const Shape& shape, const Mat3& linear, const Vec3& offset) {
    Shape out = shape;
    out.origin = linear * shape.origin + offset;
    out.axes = linear * shape.axes;
    return out;
}

namespace {

// Largest stretch of the map: the longest column when the columns are
// orthogonal (all the body's and scenery's maps), else a safe upper bound.
double Stretch(const Mat3& m) {
    // The Frobenius norm is never smaller than the largest stretch, so it serves as the bound when
    // the columns are not orthogonal.
    const Vec3 c[3] = {m.Column(0), m.Column(1), m.Column(2)};
    double longest = 0.0, frobenius = 0.0;
    for (const Vec3& v : c) {
        longest = std::max(longest, Length(v));
        frobenius += Dot(v, v);
    }
    // The tolerance scales with the squared column lengths, so the orthogonality test works the
    // same in millimetres as in unit scales.
    const double tolerance = 1e-9 * frobenius;
    if (std::fabs(Dot(c[0], c[1])) > tolerance || std::fabs(Dot(c[0], c[2])) > tolerance ||
        std::fabs(Dot(c[1], c[2])) > tolerance) {
        return std::sqrt(frobenius);
    }
    return longest;
}

}  // namespace

RenderPrimitive::RenderPrimitive(const Shape& shape, uint16_t user)
    : m_kind(shape.kind), m_nUser(user), m_nPart(shape.part), m_nMaterial(shape.material) {
    m_toLocal = shape.axes.Inverse();
    // The camera centre is the camera-space origin, so its local position is the inverse map
    // applied to -origin.
    m_eye = m_toLocal * (-shape.origin);
    Vec3 localCentre;
    double localRadius = 1.0;
    switch (shape.kind) {
        case Shape::Kind::Ellipsoid:
            // Constant term of the unit-sphere quadratic, which is fixed for every ray from the
            // camera.
            m_dSphereA = Dot(m_eye, m_eye) - 1.0;
            break;
        case Shape::Kind::Box:
            // The box is the cube from -1 to 1 on each axis, so its corners lie at a distance of
            // sqrt(3).
            localRadius = std::sqrt(3.0);
            break;
        case Shape::Kind::RoundCone: {
            const double l = shape.length, ra = shape.ra, rb = shape.rb;
            m_dLength = l;
            m_dSphereA = Dot(m_eye, m_eye) - ra * ra;
            const Vec3 eyeB = m_eye - Vec3(0, l, 0);
            m_dSphereB = Dot(eyeB, eyeB) - rb * rb;
            // The tangent cone exists when neither sphere holds the other.
            if (l > std::fabs(ra - rb) + 1e-9) {
                // For ra = rb, sinA is 0, m is 0 and c0 = ra, so the cone becomes a cylinder from
                // y = 0 to y = l.
                const double sinA = (ra - rb) / l;
                const double cosA = std::sqrt(1.0 - sinA * sinA);
                m_bHasCone = true;
                m_dConeM = sinA / cosA;
                const double c0 = ra / cosA;
                m_dConeYLo = ra * sinA;
                m_dConeYHi = l + rb * sinA;
                m_dConeQ = c0 - m_dConeM * m_eye.y;
                m_dConeC = m_eye.x * m_eye.x + m_eye.z * m_eye.z - m_dConeQ * m_dConeQ;
            }
            localCentre = Vec3(0, 0.5 * l, 0);
            localRadius = 0.5 * l + std::max(ra, rb);
            // Without a cone, the larger sphere holds the whole shape, so its sphere is the bound.
            if (!m_bHasCone) {
                // One sphere holds the other: bound the larger one.
                localCentre = ra >= rb ? Vec3(0, 0, 0) : Vec3(0, l, 0);
                localRadius = std::max(ra, rb);
            }
            m_dBoundMidY = localCentre.y;
            const Vec3 eyeMid = m_eye - localCentre;
            m_dBoundC = Dot(eyeMid, eyeMid) - localRadius * localRadius;
            break;
        }
    }
    m_boundCentre = shape.origin + shape.axes * localCentre;
    // A local radius becomes a camera-space radius once it is scaled by the largest stretch of the
    // axes.
    m_dBoundRadius = localRadius * Stretch(shape.axes);
}

// The values are added in a fixed order, so reordering them changes every frame key.
void RenderPrimitive::AddTo(FrameKeyHasher& hasher) const {
    hasher.Add(static_cast<uint64_t>(m_kind));
    hasher.Add(static_cast<uint64_t>(m_nUser));
    hasher.Add(static_cast<uint64_t>(m_nPart));
    hasher.Add(static_cast<uint64_t>(m_nMaterial));
    hasher.Add(m_toLocal);
    hasher.Add(m_eye);
    hasher.Add(m_boundCentre);
    hasher.Add(static_cast<uint64_t>(m_bHasCone));
    for (const double value : {m_dBoundRadius, m_dLength, m_dSphereA, m_dSphereB, m_dConeM, m_dConeYLo, m_dConeYHi,
                               m_dConeQ, m_dConeC, m_dBoundMidY, m_dBoundC}) {
        hasher.Add(value);
    }
}

}  // namespace vela::scene
