/*
 * Builds a torso surface model from the renderer's torso solids instead of a calibration, and
 * compares fitted models and frames with that truth. Solids keeps the shapes of one part with
 * their inverse axes and a loose bounding sphere each. SolidsSection narrows them to the shapes
 * that can reach one frame height and gives each a frame-aligned box, so most inside tests on that
 * plane touch no solid. CrossSection and TrueTorsoSectionAt scan a grid over the section's bounds
 * and bisect to 0.1 mm. FillTrueTorsoModel finds the bottom height, and FillTrueTorsoModelFrom
 * measures the slices and then runs the model's derived computations.
 */
#include "TrueTorsoModel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "SkeletonTruth.h"

namespace skeleton_test_kit {

namespace {

vela::scene::Vec3 ToScene(const Vector3D<float>& v) { return vela::scene::Vec3(v.x, v.y, v.z); }

// The grid indices, within -n .. n, of the points i * step and k * step that
// may lie inside the section (a step more each way for rounding); false
// when none can.
bool GridSpan(const SolidsSection& section, float step, int n, int& firstI, int& lastI, int& firstK, int& lastK) {
    // Bounds are in frame units, and dividing by step gives grid indices; e.g. with step 4 and
    // xMin -10.5, floor(-2.625) - 1 = -4, then clamped to no less than -n.
    const SolidsSection::Box& bounds = section.Bounds();
    const auto span = [&](double lo, double hi, int& first, int& last) {
        first = static_cast<int>(std::max<double>(-n, std::floor(lo / step) - 1.0));
        last = static_cast<int>(std::min<double>(n, std::ceil(hi / step) + 1.0));
        return first <= last;
    };
    // An empty section, with min above max, fails before any span is taken; infinite bounds clamp
    // to -n .. n.
    return bounds.xMin <= bounds.xMax && bounds.zMin <= bounds.zMax && span(bounds.xMin, bounds.xMax, firstI, lastI) &&
           span(bounds.zMin, bounds.zMax, firstK, lastK);
}

// The reach of the torso around its axis: the largest |x|, -z and z of the
// torso frame's cross-section at height y, found on a step grid out to
// `reach` mm and then to a tenth of a millimetre along the axis from the
// grid's outermost points. False when no grid point lies inside.
bool CrossSection(const Solids& solids, const Frame3D<float>& frame, float y, float step, float reach,
                  float& halfWidth, float& front, float& back) {
    const SolidsSection section(solids, frame, y);
    const auto inside = [&](float x, float z) { return section.Contains(x, z); };
    // The grid's widest point (the first in x-major order of those with the
    // largest |x|), its frontmost and its backmost (the first of the least
    // and of the largest z), found from the grid's edges inwards: its inside
    // need not be visited.
    const int n = static_cast<int>(std::ceil(reach / step));
    int firstI = 0, lastI = 0, firstK = 0, lastK = 0;
    if (!GridSpan(section, step, n, firstI, lastI, firstK, lastK)) {
        return false;
    }
    const auto firstInRow = [&](int k, int& found) {
        for (int i = firstI; i <= lastI; ++i) {
            if (inside(i * step, k * step)) {
                found = i;
                return true;
            }
        }
        return false;
    };
    // Rows go from the least z upward; the first row holding an inside point is the frontmost, and
    // firstInRow stores its first inside column in frontI.
    int frontK = firstK;
    int frontI = 0;
    while (frontK <= lastK && !firstInRow(frontK, frontI)) ++frontK;
    // No grid point inside on any row in range: the cross-section is reported as absent.
    if (frontK > lastK) {
        return false;
    }
    int backK = lastK;
    int backI = 0;
    while (!firstInRow(backK, backI)) --backK;
    int wideI = 0;
    int wideK = 0;
    // Columns are searched only between the front and back rows, since every inside grid point
    // lies between them.
    const auto firstInColumn = [&](int i) {
        for (int k = frontK; k <= backK; ++k) {
            if (inside(i * step, k * step)) {
                wideI = i;
                wideK = k;
                return true;
            }
        }
        return false;
    };
    const auto columnInBounds = [&](int i) { return i >= firstI && i <= lastI && firstInColumn(i); };
    // Columns go from the outermost |i| = n inward, the negative side first, so the first hit has
    // the largest |x|; columns outside firstI .. lastI are skipped. A hit always comes, because
    // frontI's column is inside.
    for (int m = n; m >= 0; --m) {
        if (columnInBounds(-m) || (m > 0 && columnInBounds(m))) break;
    }
    const float wideX = wideI * step, wideZ = wideK * step;
    const float frontX = frontI * step, frontZ = frontK * step;
    const float backX = backI * step, backZ = backK * step;
    // From the last point inside outward to the first grid step outside.
    const auto refine = [&](float from, const std::function<bool(float)>& insideAt) {
        float in = from;
        float out = from + step;
        while (out - in > 0.1f) {
            const float mid = 0.5f * (in + out);
            (insideAt(mid) ? in : out) = mid;
        }
        return in;
    };
    // Width is measured on the side of the widest grid point; e.g. wideX = -120 gives sign -1, so
    // the bisection runs along -x from 120.
    const float sign = wideX < 0.0f ? -1.0f : 1.0f;
    halfWidth = refine(std::fabs(wideX), [&](float d) { return inside(sign * d, wideZ); });
    // Front and back are distances from the axis along -z and +z; the max with 0 reports 0 when
    // the frontmost point lies behind the axis, or the backmost lies in front of it.
    front = std::max(0.0f, refine(-frontZ, [&](float d) { return inside(frontX, -d); }));
    back = std::max(0.0f, refine(backZ, [&](float d) { return inside(backX, d); }));
    return true;
}

}  // namespace

Solids::Solids(const std::vector<vela::scene::Shape>& solids, uint8_t part) {
    for (const vela::scene::Shape& s : solids) {
        if (s.part == part) {
            m_shapes.push_back(s);
            // Maps a world point, less the shape origin, into the shape's unit coordinates for
            // ShapeContainsLocal.
            m_inverse.push_back(s.axes.Inverse());
            // In local coordinates a round cone lies within its half length
            // plus its larger radius of its axis' middle (a box of both end
            // spheres), an ellipsoid within the unit ball, a box within the
            // cube's corners; the axes stretch no length by more than their
            // Frobenius norm.
            vela::scene::Vec3 centre(0.0, 0.0, 0.0);
            vela::scene::Vec3 half(1.0, 1.0, 1.0);
            double radius = std::sqrt(3.0);
            if (s.kind == vela::scene::Shape::Kind::RoundCone) {
                const double r = std::max(std::fabs(s.ra), std::fabs(s.rb));
                // The cone's box is centred halfway along its length on local y, so the bounding
                // sphere is taken about that middle.
                centre = vela::scene::Vec3(0.0, 0.5 * s.length, 0.0);
                half = vela::scene::Vec3(r, 0.5 * std::fabs(s.length) + r, r);
                radius = half.y;
            } else if (s.kind == vela::scene::Shape::Kind::Ellipsoid) {
                radius = 1.0;
            }
            m_localHalf.push_back(half);
            double stretch2 = 0.0;
            for (int j = 0; j < 3; ++j) stretch2 += vela::scene::Dot(s.axes.Column(j), s.axes.Column(j));
            // Local radius times the Frobenius norm, widened by 0.1 % and by 1. E.g. a unit
            // ellipsoid with axes diag(100, 50, 50) has norm sqrt(15000) ≈ 122.47, giving a bound
            // of ≈ 123.6.
            const double bound = 1.001 * radius * std::sqrt(stretch2) + 1.0;
            m_boundCentre.push_back(s.origin + s.axes * centre);
            m_boundRadius2.push_back(bound * bound);
        }
    }
}

bool Solids::ShapeContains(size_t i, const vela::scene::Vec3& p) const {
    // The sphere test is cheap and runs first; only points inside the sphere pay for the inverse
    // map and the exact test.
    const vela::scene::Vec3 fromCentre = p - m_boundCentre[i];
    return vela::scene::Dot(fromCentre, fromCentre) <= m_boundRadius2[i] &&
           vela::scene::ShapeContainsLocal(m_shapes[i], m_inverse[i] * (p - m_shapes[i].origin));
}

bool Solids::Contains(const Vector3D<float>& world) const {
    const vela::scene::Vec3 p = ToScene(world);
    // One shape containing the point is enough: the solids act as their union.
    for (size_t i = 0; i < m_shapes.size(); ++i) {
        if (ShapeContains(i, p)) {
            return true;
        }
    }
    return false;
}

SolidsSection::SolidsSection(const Solids& solids, const Frame3D<float>& frame, float y)
    : m_solids(solids), m_frame(frame), m_y(y) {
    using vela::scene::Mat3;
    using vela::scene::Vec3;
    Mat3 orientation;
    for (int r = 0; r < 3; ++r) {
        // Copied entry by entry into the scene's double matrix so it can be inverted in double
        // precision.
        for (int c = 0; c < 3; ++c) orientation.m[r][c] = frame.m_orientation(r, c);
    }
    const Mat3 toFrame = orientation.Inverse();
    const Vec3 origin = ToScene(frame.m_origin);
    // Frame points are placed in world in float: allow far more than its
    // rounding, scaled by how much the frame stretches.
    double stretch = 0.0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            stretch += toFrame.m[r][c] * toFrame.m[r][c] * (1.0 + orientation.m[r][c] * orientation.m[r][c]);
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < solids.m_shapes.size(); ++i) {
        const vela::scene::Shape& s = solids.m_shapes[i];
        // Maps a shape's unit coordinates into frame coordinates. Each row's absolute entries
        // times the local half-sides bound that shape's extent along the frame axes.
        const Mat3 toSection = toFrame * s.axes;
        const Vec3 centre = toFrame * (solids.m_boundCentre[i] - origin);
        const Vec3& h = solids.m_localHalf[i];
        double half[3];
        for (int r = 0; r < 3; ++r) {
            half[r] = std::fabs(toSection.m[r][0]) * h.x + std::fabs(toSection.m[r][1]) * h.y +
                      std::fabs(toSection.m[r][2]) * h.z;
        }
        // The margin is 1 plus a 1e-4 share of the coordinate sizes, scaled by sqrt(stretch), so
        // distant origins or shapes get wider boxes.
        const double margin =
            1.0 + 1e-4 * std::sqrt(stretch) * (std::fabs(origin.x) + std::fabs(origin.y) + std::fabs(origin.z) +
                                               std::fabs(centre.x) + std::fabs(centre.y) + std::fabs(centre.z) +
                                               half[0] + half[1] + half[2]);
        Candidate c{i, Box{centre.x - half[0] - margin, centre.x + half[0] + margin, centre.z - half[2] - margin,
                           centre.z + half[2] + margin}};
        const Box& b = c.box;
        if (!(std::isfinite(margin) && std::isfinite(b.xMin) && std::isfinite(b.xMax) && std::isfinite(b.zMin) &&
              std::isfinite(b.zMax) && std::isfinite(centre.y) && std::isfinite(half[1]))) {
            // A frame or solid too odd to bound: tested everywhere.
            c.box = Box{-inf, inf, -inf, inf};
        } else if (std::fabs(y - centre.y) > half[1] + margin) {
            continue;
        }
        m_candidates.push_back(c);
    }
    // Starts empty, so with no candidates Bounds stays with min above max and GridSpan reports
    // nothing.
    m_bounds = Box{inf, -inf, inf, -inf};
    for (const Candidate& c : m_candidates) {
        m_bounds.xMin = std::min(m_bounds.xMin, c.box.xMin);
        m_bounds.xMax = std::max(m_bounds.xMax, c.box.xMax);
        m_bounds.zMin = std::min(m_bounds.zMin, c.box.zMin);
        m_bounds.zMax = std::max(m_bounds.zMax, c.box.zMax);
    }
}

bool SolidsSection::Contains(float x, float z) const {
    bool placed = false;
    vela::scene::Vec3 world;
    for (const Candidate& c : m_candidates) {
        // A point outside a candidate's box skips that candidate. The world point is computed at
        // most once, and only when some box holds the point.
        if (x < c.box.xMin || x > c.box.xMax || z < c.box.zMin || z > c.box.zMax) continue;
        if (!placed) {
            world = ToScene(m_frame.FrameToWorld(Vector3D<float>(x, m_y, z)));
            placed = true;
        }
        if (m_solids.ShapeContains(c.shape, world)) return true;
    }
    return false;
}

bool FillTrueTorsoModel(const Solids& torsoSolids, const Frame3D<float>& torsoFrame,
                        float neckY, const TorsoFittingSettings& fitting, TorsoSurfaceModel& model, float step) {
    // The lowest point of the solids on the torso's axis, then down to
    // where no cross-section is left.
    const float kReach = 400.0f;
    // The bottom search uses a grid twice as coarse as the slices.
    const float coarse = 2.0f * step;
    float w = 0, f = 0, b = 0;
    const auto present = [&](float y) { return CrossSection(torsoSolids, torsoFrame, y, coarse, kReach, w, f, b); };
    // The frame's origin height must hold some torso; otherwise the model is left untouched.
    if (!present(0.0f)) {
        return false;
    }
    // Down in 20 mm steps to the first height without torso, then halving.
    float inside = 0.0f;
    float outside = -20.0f;
    // Steps down until a height has no section, or until outside reaches -1500. Inside ends as the
    // lowest height found present.
    while (present(outside) && outside > -1500.0f) {
        inside = outside;
        outside -= 20.0f;
    }
    // Bisection to 0.5 between the last present and the first absent height; a 20 interval takes 6
    // halvings (ending at 0.3125).
    while (inside - outside > 0.5f) {
        const float mid = 0.5f * (inside + outside);
        (present(mid) ? inside : outside) = mid;
    }
    return FillTrueTorsoModelFrom(inside, torsoSolids, torsoFrame, neckY, fitting, model, step);
}

bool FillTrueTorsoModelFrom(float bottom, const Solids& torsoSolids, const Frame3D<float>& torsoFrame,
                            float neckY, const TorsoFittingSettings& fitting, TorsoSurfaceModel& model, float step) {
    const float kReach = 400.0f;
    float w = 0, f = 0, b = 0;
    // The same origin check, so callers passing their own bottom also fail before the model is
    // touched.
    if (!CrossSection(torsoSolids, torsoFrame, 0.0f, 2.0f * step, kReach, w, f, b)) {
        return false;
    }
    model.InitializeSlices(kTrueTorsoSlices, Box1D<float>(bottom, neckY));
    for (int k = 0; k < kTrueTorsoSlices; ++k) {
        // Each slice is measured at its centre; e.g. with bottom -300 and a sliceHeight of 40,
        // slice 0 is at -280 and slice 19 at 460.
        const float y = bottom + (static_cast<float>(k) + 0.5f) * model.sliceHeight;
        // The result is not checked: a slice with no section keeps the values already in the
        // model's arrays.
        CrossSection(torsoSolids, torsoFrame, y, step, kReach, model.halfWidth[k], model.frontRadius[k],
                     model.backRadius[k]);
    }
    // Derived data follow the slices in this order; the staged state is reset just before the
    // implicit surface, and valid is set last.
    model.ComputeBoundingBox();
    model.ComputeBoundingSphere();
    model.ComputePointSamples(fitting.torsoModelPointSamplesNumVerticalDivisions,
                              fitting.torsoModelPointSamplesNumAngleDivisions);
    model.ResetStagedComputation();
    model.ComputeImplicitSurface(fitting.outlierOutsideDistanceThreshold);
    model.valid = true;
    return true;
}

bool TrueTorsoSectionAt(const Solids& torsoSolids, const Frame3D<float>& torsoFrame, float y, float& halfWidth,
                        Vector3D<float>& frontOnMidLine, float step) {
    const float kReach = 400.0f;
    const SolidsSection section(torsoSolids, torsoFrame, y);
    const auto inside = [&](float x, float z) { return section.Contains(x, z); };
    // From a point inside at `in` to one outside at `out` along one
    // coordinate, to a tenth of a millimetre.
    const auto refine = [](float in, float out, const std::function<bool(float)>& insideAt) {
        while (std::fabs(out - in) > 0.1f) {
            const float mid = 0.5f * (in + out);
            (insideAt(mid) ? in : out) = mid;
        }
        return in;
    };
    const int n = static_cast<int>(std::ceil(kReach / step));
    // Every false return leaves halfWidth at 0.
    halfWidth = 0.0f;
    int firstI = 0, lastI = 0, firstK = 0, lastK = 0;
    if (!GridSpan(section, step, n, firstI, lastI, firstK, lastK)) {
        return false;
    }
    // Every row of the grid is refined at both its ends: the widest point
    // need not lie on the row whose grid point reaches furthest.
    bool any = false;
    for (int k = firstK; k <= lastK; ++k) {
        const float z = k * step;
        for (const int sign : {-1, 1}) {
            // Each side scans from its outermost column in range inward; e.g. firstI = -30 scans i
            // from min(n, 30) down to 0 on the negative side. The first inside point is bisected
            // one step outward.
            for (int i = std::min(n, sign < 0 ? -firstI : lastI); i >= 0; --i) {
                if (inside(sign * i * step, z)) {
                    const float reach = refine(i * step, (i + 1) * step, [&](float d) { return inside(sign * d, z); });
                    halfWidth = std::max(halfWidth, reach);
                    any = true;
                    break;
                }
            }
        }
    }
    if (!any) {
        return false;
    }
    // The front is the first row, from the least z, whose mid-line point is inside, bisected back
    // toward the previous row. frontOnMidLine is written only on success.
    for (int k = firstK; k <= lastK; ++k) {
        if (inside(0.0f, k * step)) {
            const float z = refine(k * step, (k - 1) * step, [&](float v) { return inside(0.0f, v); });
            frontOnMidLine = torsoFrame.FrameToWorld(Vector3D<float>(0, y, z));
            return true;
        }
    }
    return false;
}

std::vector<SliceAgainstTruth> CompareSlicesWithTheTruth(const TorsoSurfaceModel& model,
                                                         const Frame3D<float>& modelFrame, float torsoHeight,
                                                         const Solids& torsoSolids, const Frame3D<float>& trueFrame,
                                                         float lowShare, float highShare) {
    std::vector<SliceAgainstTruth> out;
    // A zero, negative or NaN height, or no solids, gives an empty list.
    if (!(torsoHeight > 0.0f) || torsoSolids.Empty()) {
        return out;
    }
    // Also bounded by both array sizes, so a sliceCount larger than the arrays reads nothing past
    // them.
    for (int k = 0; k < model.sliceCount && k < model.halfWidth.Size() && k < model.frontRadius.Size(); ++k) {
        SliceAgainstTruth s;
        s.slice = k;
        const float y = model.verticalRange.min + (static_cast<float>(k) + 0.5f) * model.sliceHeight;
        // E.g. verticalRange.min 0, sliceHeight 40, torsoHeight 600: slice 2's centre at 100 gives
        // share 0.167, inside the default 0.1 .. 0.8.
        s.share = (y - model.verticalRange.min) / torsoHeight;
        if (s.share < lowShare || s.share > highShare) {
            continue;
        }
        s.halfWidth = model.halfWidth[k];
        const Vector3D<float> modelFront = modelFrame.FrameToWorld(Vector3D<float>(0.0f, y, -model.frontRadius[k]));
        // The slice's mid-line point is carried through world into the true frame, so the true
        // width is taken at the same world point's height even when the two frames differ.
        const float trueY = trueFrame.WorldToFrame(modelFrame.FrameToWorld(Vector3D<float>(0.0f, y, 0.0f))).y;
        Vector3D<float> trueFront;
        if (!TrueTorsoSectionAt(torsoSolids, trueFrame, trueY, s.trueHalfWidth, trueFront)) {
            continue;
        }
        float unused = 0.0f;
        // A second section at the height of the model's front point supplies the true front; if it
        // is absent, the slice is dropped.
        if (!TrueTorsoSectionAt(torsoSolids, trueFrame, trueFrame.WorldToFrame(modelFront).y, unused, trueFront)) {
            continue;
        }
        s.frontOffset = modelFront - trueFront;
        out.push_back(s);
    }
    return out;
}

TorsoFrameAgainstTruth CompareTorsoFrameWithTheTruth(const Frame3D<float>& frame, const PoseJoints& truth) {
    TorsoFrameAgainstTruth out;
    // The mean of both hips and both shoulders: the point halfway between the hip centre and the
    // shoulder centre.
    const Vector3D<float> mid = (truth.At(kHipRow, L) + truth.At(kHipRow, R) +
                                 truth.At(kShoulderRow, L) + truth.At(kShoulderRow, R)) *
                                0.25f;
    out.originOffset = frame.m_origin - mid;
    for (int axis = 0; axis < 3; ++axis) {
        // Each axis is compared with the same axis of the true frame. The cosine is clamped to
        // [-1, 1] so rounding past 1 cannot make acos return NaN, and 57.29578 converts radians to
        // degrees.
        const float c = frame.m_orientation.GetColumn(axis).Dot(truth.torso.m_orientation.GetColumn(axis));
        out.worstAxisDegrees =
            std::max(out.worstAxisDegrees, std::acos(std::min(1.0f, std::max(-1.0f, c))) * 57.29578f);
    }
    return out;
}

bool MakeTrueTorsoModel(const std::vector<vela::scene::Shape>& personShapes, const vela::scene::UserTruth& user,
                        TorsoBottom bottom, const TorsoFittingSettings& fitting, TorsoSurfaceModel& model) {
    const Frame3D<float> frame = TrueTorsoFrame(user);
    const auto height = [&](vela::scene::Joint j) {
        return frame.WorldToFrame(ToVector(user.joints[static_cast<int>(j)].position)).y;
    };
    const float neckY = height(vela::scene::Joint::Neck);
    // Marked invalid before any work, so every false return leaves the model invalid.
    model.valid = false;
    const Solids solids(personShapes, vela::scene::kPartTorso);
    if (bottom == TorsoBottom::kHips) {
        // kHips starts the slices at the mean frame height of the two hips; kSolids searches the
        // bottom from the solids.
        const float hipsY = 0.5f * (height(vela::scene::Joint::LeftHip) + height(vela::scene::Joint::RightHip));
        return FillTrueTorsoModelFrom(hipsY, solids, frame, neckY, fitting, model);
    }
    return FillTrueTorsoModel(solids, frame, neckY, fitting, model);
}

}  // namespace skeleton_test_kit
