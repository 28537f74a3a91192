// The torso mask for fitting: which of the user's pixels may give depth
// samples, from the torso detector's mask or the user's labels, edited with
// spheres about the head and the shoulders and cut below the torso.

#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingPixels.h"
#include "QuorLibrary/Math/Frame3DFP.h"
#include "QuorLibrary/Math/GeometryProjector.h"
#include "QuorLibrary/Math/Sphere.h"

using namespace torso_fitting;

namespace {

// 64 bits: a far sphere centre must not wrap into a small distance.
int64_t SquaredDistance(const Vector3D<int>& p, int ix, int iy, int iz) {
    const int64_t dx = int64_t(p.x) - ix;
    const int64_t dy = int64_t(p.y) - iy;
    const int64_t dz = int64_t(p.z) - iz;
    return dz * dz + dy * dy + dx * dx;
}

// Both edges are inclusive, like the boxes' max corners elsewhere: a box from 3 to 5 holds x = 3,
// 4 and 5.
bool Inside(const Box2D<int>& box, int x, int y) {
    return x >= box.min.x && x <= box.max.x && y >= box.min.y && y <= box.max.y;
}

}  // namespace

// Sets the user's mask pixels to !remove. With inside, these are the pixels strictly within the
// sphere; without it, the pixels strictly beyond it. Pixels with other labels are never written,
// and a pixel outside the user's box keeps its value.
void TorsoFitting::IntersectSphereWithMask(const DepthMapContainer& level, const UserInfo& user, Array2D<bool>& mask,
                                           const Box2D<int>&, const Sphere<float>& sphere, bool remove,
                                           bool inside) {
    const bool value = !remove;
    // The centre is rounded to whole millimetres so it can be compared with WorldPoint's integer
    // points: x = 12.5 gives 13, and x = -12.5 gives -12.
    const int ix = Rounded(sphere.m_center.x);
    const int iy = Rounded(sphere.m_center.y);
    const int iz = Rounded(sphere.m_center.z);
    // The squared radius is truncated: a radius of 150.5 gives 22650.25, so r2 = 22650. A pixel at
    // exactly r2 fails both the < test of the inside pass and the > test of the outside pass, so
    // it keeps its value in either mode.
    const int64_t r2 = Truncated(sphere.m_radius * sphere.m_radius);
    // The mask may be smaller than the level when a caller hands its own.
    Box2D<int> userBox = UserBox(user, level);
    userBox.max.x = std::min(userBox.max.x, mask.Columns() - 1);
    userBox.max.y = std::min(userBox.max.y, mask.Rows() - 1);
    // Distances are measured only within the sphere's projected bounds, cut to the user's box. The
    // outside pass treats every pixel beyond those bounds as outside the sphere without computing
    // its distance.
    const Box2D<int> projected = GeometryProjector<float>::GetApproximateProjectedBounds(*level.converter, sphere);
    const Box2D<int> region(std::max(projected.min.x, userBox.min.x), std::max(projected.min.y, userBox.min.y),
                            std::min(projected.max.x, userBox.max.x), std::min(projected.max.y, userBox.max.y));
    if (inside) {
        for (int y = region.min.y; y <= region.max.y; ++y) {
            for (int x = region.min.x; x <= region.max.x; ++x) {
                // Pixels already holding the value are skipped before their world point is
                // converted. This changes nothing in the result.
                if (!IsUsers(level, user, x, y) || mask(y, x) == value) {
                    continue;
                }
                if (SquaredDistance(WorldPoint(level, x, y), ix, iy, iz) < r2) {
                    mask(y, x) = value;
                }
            }
        }
        return;
    }
    // Outside mode scans the whole user box, because pixels beyond the projected region are
    // changed too.
    for (int y = userBox.min.y; y <= userBox.max.y; ++y) {
        for (int x = userBox.min.x; x <= userBox.max.x; ++x) {
            if (!IsUsers(level, user, x, y) || mask(y, x) == value) {
                continue;
            }
            if (!Inside(region, x, y) || SquaredDistance(WorldPoint(level, x, y), ix, iy, iz) > r2) {
                mask(y, x) = value;
            }
        }
    }
}

// Builds torsoMaskForFitting at the level's size in a fixed order: a base mask, then removals, and
// the head added back last. As a result, addHead sets every user pixel within the head sphere,
// even one the base mask never held. Always returns true.
bool TorsoFitting::ComputeTorsoMaskForFitting(const DepthMapContainer& level, const UserInfo& user,
                                              const Array2D<bool>& mask, const Box2D<int>& maskBox,
                                              const Frame3D<float>& frame, const Vector3D<float>& head,
                                              bool fromMask, bool removeHead, bool addHead, bool keepChest,
                                              bool removeShoulders, bool removeBelowTorso) {
    Array2D<bool>& out = torsoMaskForFitting;
    out.SetSize(Height(level), Width(level), false);
    const Box2D<int> userBox = UserBox(user, level);

    // With fromMask, the caller's mask is copied over the box it covers, clipped to both the level
    // and the mask's own size. User pixels outside that box stay false.
    if (fromMask) {
        for (int y = userBox.min.y; y <= userBox.max.y; ++y) {
            for (int x = userBox.min.x; x <= userBox.max.x; ++x) {
                out(y, x) = false;
            }
        }
        Box2D<int> copied = ClippedToLevel(maskBox, level);
        copied.max.x = std::min(copied.max.x, mask.Columns() - 1);
        copied.max.y = std::min(copied.max.y, mask.Rows() - 1);
        for (int y = copied.min.y; y <= copied.max.y; ++y) {
            for (int x = copied.min.x; x <= copied.max.x; ++x) {
                out(y, x) = mask(y, x);
            }
        }
    } else {
        // Otherwise, every pixel carrying the user's label within the box is admitted.
        for (int y = userBox.min.y; y <= userBox.max.y; ++y) {
            for (int x = userBox.min.x; x <= userBox.max.x; ++x) {
                out(y, x) = IsUsers(level, user, x, y);
            }
        }
    }

    // The same sphere, 0.75 head heights about the head point, is used for both removing and
    // re-adding, so both act on the same pixels.
    const Sphere<float> headSphere(head, 0.75f * body.headHeight);
    if (removeHead) {
        IntersectSphereWithMask(level, user, out, userBox, headSphere, true, true);
    }
    // Clears every user pixel farther from the head than the head-to-shoulder distance plus 100
    // mm: 250 + 100 gives 350 mm. Pixels within that sphere keep their values.
    if (keepChest) {
        IntersectSphereWithMask(level, user, out, userBox,
                                Sphere<float>(head, body.GetHeadToShoulderDistance() + 100.0f), true, false);
    }
    if (removeShoulders) {
        // One sphere per shoulder, centred half a shoulder width to each side and half the torso
        // height up in the torso frame, with a radius of half a shoulder width.
        for (const float side : {-0.5f, 0.5f}) {
            const Vector3D<float> shoulder(side * body.shoulderWidth, 0.5f * body.torsoHeight, 0.0f);
            const Vector3D<float> centre = frame.m_origin + frame.m_orientation * shoulder;
            IntersectSphereWithMask(level, user, out, userBox, Sphere<float>(centre, 0.5f * body.shoulderWidth), true,
                                    true);
        }
    }
    if (removeBelowTorso) {
        // The sums below add 2048 and then shift right by 12 bits, a rounding shift, so the
        // fixed-point orientation entries are treated as Q12.
        const Frame3DFP fixed(frame);
        const Vector3D<int>& o = fixed.m_origin;
        const Matrix3X3<int>& r = fixed.m_orientation;
        const int limit = -(Truncated(body.torsoHeight) >> 1);
        for (int y = userBox.min.y; y <= userBox.max.y; ++y) {
            for (int x = userBox.min.x; x <= userBox.max.x; ++x) {
                // Pixels already cleared cannot change, so their world point is not computed.
                if (!out(y, x)) {
                    continue;
                }
                const Vector3D<int> p = WorldPoint(level, x, y);
                // This is the point's height along the frame's second axis, the axis the shoulder
                // centres are raised along. For example, torsoHeight 600 gives a limit of -300,
                // and a point 350 mm below the origin gives up = -350 and is cleared.
                const int64_t up = ((int64_t(p.x) - o.x) * r.m01 + (int64_t(p.y) - o.y) * r.m11 +
                                    (int64_t(p.z) - o.z) * r.m21 + 2048) >>
                                   12;
                if (up < limit) {
                    out(y, x) = false;
                }
            }
        }
    }
    if (addHead) {
        IntersectSphereWithMask(level, user, out, userBox, headSphere, false, true);
    }
    return true;
}
