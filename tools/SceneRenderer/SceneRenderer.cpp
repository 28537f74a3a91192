/*
 * Turns a parsed Scene into simulated depth frames with per-pixel user and body-part labels, plus
 * ground truth. Render calls Pose to place the camera, boxes and each person's shapes in the
 * camera frame for time index/fps. It then tries a FrameCache keyed on everything that affects the
 * pixels. On a miss, Rasterize ray-casts floor, walls and solids into a z-buffer widened for
 * projector shadow. Edge, fold, noise, dropout and hole effects then turn true depth into measured
 * 16-bit values. ComputeTruth derives centroids and joint frames, and FrameTruthToJson writes them
 * out. Pose must run before Rasterize, PixelKey and ComputeTruth, which read its state.
 */
#include "SceneRenderer/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "SceneRenderer/Random.h"

namespace vela::scene {

namespace {

// SetSettings refuses any width or height above this.
constexpr int kMaxSide = 4096;
// Stream ids are ORed into the frame key, whose low 8 bits are free (index << 8). This way noise
// and dropouts draw independent hashes for the same pixel.
constexpr uint64_t kNoiseStream = 1;
constexpr uint64_t kDropoutStream = 2;

// Body coordinates (x right, y up, z back) of a body facing `yaw` to room
// coordinates: the columns are the body's right, up and back directions.
Mat3 BodyToRoom(double yaw) {
    const double c = std::cos(yaw), s = std::sin(yaw);
    return Mat3::FromColumns(Vec3(-c, 0, s), Vec3(0, 1, 0), Vec3(s, 0, c));
}

// The system's limb orientation: the segment, the hinge and their cross,
// then the constant per-side change of axes of the output skeleton.
Mat3 LimbOrientation(const Vec3& direction, const Vec3& hinge, const Mat3& axesChange) {
    const Vec3 x = direction;
    const Vec3 y = Normalized(Cross(hinge, x));
    const Vec3 z = Cross(x, y);
    return Mat3::FromColumns(x, y, z) * axesChange;
}

// Builds a matrix whose rows are the three vectors.
Mat3 Rows(const Vec3& r0, const Vec3& r1, const Vec3& r2) { return Mat3::FromColumns(r0, r1, r2).Transposed(); }

}  // namespace

// Copies the camera and sensor options the frame pipeline uses. The sensor's device parameters go
// to m_sensor instead.
RenderSettings RenderSettings::FromScene(const Scene& scene) {
    RenderSettings s;
    s.nWidth = scene.camera.nWidth;
    s.nHeight = scene.camera.nHeight;
    s.fHorizontalFov = scene.camera.fHorizontalFov;
    s.bMirror = scene.camera.bMirror;
    s.bQuantise = scene.sensor.bQuantise;
    s.bShadow = scene.sensor.bShadow;
    s.bDeviceLevels = scene.sensor.bDeviceLevels;
    s.dNoise = scene.sensor.dNoise;
    s.dNoiseField = scene.sensor.dNoiseField;
    s.dNoiseBlocks = scene.sensor.dNoiseBlocks;
    s.bEdges = scene.sensor.bEdges;
    s.bFragments = scene.sensor.bFragments;
    s.bHoles = scene.sensor.bHoles;
    s.dDropouts = scene.sensor.dDropouts;
    s.nSeed = scene.sensor.nSeed;
    return s;
}

// Exact comparison of every field, including the float field of view.
bool operator==(const RenderSettings& a, const RenderSettings& b) {
    return a.nWidth == b.nWidth && a.nHeight == b.nHeight && a.fHorizontalFov == b.fHorizontalFov &&
           a.bMirror == b.bMirror && a.bQuantise == b.bQuantise && a.bShadow == b.bShadow &&
           a.bDeviceLevels == b.bDeviceLevels && a.dNoise == b.dNoise && a.dNoiseField == b.dNoiseField &&
           a.dNoiseBlocks == b.dNoiseBlocks && a.bEdges == b.bEdges && a.bFragments == b.bFragments &&
           a.bHoles == b.bHoles && a.dDropouts == b.dDropouts && a.nSeed == b.nSeed;
}

SceneRenderer::SceneRenderer(const Scene& scene)
    : m_scene(scene), m_settings(RenderSettings::FromScene(scene)),
      m_camera(m_settings.nWidth, m_settings.nHeight, m_settings.fHorizontalFov) {
    // Parameters the model refuses fall back to a default-constructed SensorModel.
    if (!m_sensor.Init(scene.sensor.params)) {
        m_sensor = SensorModel();
    }
    // One motion per person in scene order; person i is labelled user i + 1 in the buffers.
    for (const PersonDef& person : scene.people) m_people.emplace_back(person);
    // SetSettings changes nothing when it fails, so the fallback replaces both the settings and
    // the camera. The seed is kept so the noise stays reproducible.
    if (!SetSettings(m_settings)) {
        // A scene built in code with unusable settings renders at the defaults.
        RenderSettings fallback;
        fallback.nSeed = m_settings.nSeed;
        m_settings = fallback;
        m_camera = DepthCamera(fallback.nWidth, fallback.nHeight, fallback.fHorizontalFov);
    }
    // The cache may be absent. Render checks it before every use.
    m_frameCache = FrameCache::FromEnvironment();
}

bool SceneRenderer::SetSettings(const RenderSettings& s) {
    // Written as negated comparisons, so a NaN field of view, noise or dropout rate is refused
    // along with out-of-range values.
    if (s.nWidth < 1 || s.nHeight < 1 || s.nWidth > kMaxSide || s.nHeight > kMaxSide) return false;
    if (!(s.fHorizontalFov > 0.0f && s.fHorizontalFov < 3.0f)) return false;
    for (const double noise : {s.dNoise, s.dNoiseField, s.dNoiseBlocks}) {
        if (!(noise >= 0.0 && noise <= 100.0)) return false;
    }
    if (!(s.dDropouts >= 0.0 && s.dDropouts <= 1.0)) return false;
    m_settings = s;
    m_camera = DepthCamera(s.nWidth, s.nHeight, s.fHorizontalFov);
    return true;
}

bool SceneRenderer::SetResolution(int width, int height) {
    RenderSettings s = m_settings;
    s.nWidth = width;
    s.nHeight = height;
    return SetSettings(s);
}

// Mirroring needs no camera rebuild; Pose applies it as a flip of x.
void SceneRenderer::SetMirror(bool mirror) { m_settings.bMirror = mirror; }

const BodyDimensions& SceneRenderer::PersonDimensions(int person) const {
    // at() throws std::out_of_range for an index with no person.
    return m_people.at(static_cast<size_t>(person)).Dimensions();
}

const std::vector<Shape>& SceneRenderer::PersonShapes(int person) const {
    static const std::vector<Shape> kNone;
    // Empty before the first Pose and for any index out of range. A negative index turns into a
    // huge size_t and also gets the empty list.
    return static_cast<size_t>(person) < m_personFrames.size() ? m_personFrames[static_cast<size_t>(person)].shapes
                                                                : kNone;
}

void SceneRenderer::Pose(int index) {
    if (index < 0) index = 0;
    // Time in seconds, e.g. index 45 at 30 fps is 1.5 s.
    const double t = index / m_scene.dFps;

    // Room to world: the camera sits above the room origin, tilted down, and
    // a mirrored stream flips x.
    const double tilt = Radians(m_scene.camera.dTilt);
    const double pan = Radians(m_scene.CameraYaw(t));
    // Applies the pan about the room's vertical axis first, then the tilt about x.
    const Mat3 roomToCamera = Rows(Vec3(1, 0, 0), Vec3(0, std::cos(tilt), std::sin(tilt)),
                                   Vec3(0, -std::sin(tilt), std::cos(tilt))) *
                              Rows(Vec3(std::cos(pan), 0, -std::sin(pan)), Vec3(0, 1, 0),
                                   Vec3(std::sin(pan), 0, std::cos(pan)));
    const Mat3 flip = Mat3::Diagonal(m_settings.bMirror ? -1.0 : 1.0, 1.0, 1.0);
    m_roomToWorld = flip * roomToCamera;
    // World = roomToWorld × (room − (0, elevation, 0)), so the room point at height elevation
    // above the origin becomes the camera's origin.
    m_roomOffset = m_roomToWorld * Vec3(0, -m_scene.camera.dElevation, 0);

    m_primitives.clear();
    for (const BoxDef& box : m_scene.boxes) {
        // A box exists for t in [from, until).
        if (t < box.from || t >= box.until) continue;
        const double c = std::cos(Radians(box.yaw)), s = std::sin(Radians(box.yaw));
        Shape shape;
        shape.kind = Shape::Kind::Box;
        shape.origin = box.centre;
        // The columns are the box's half-extents along its yawed width, its height and its depth.
        shape.axes = Mat3::FromColumns(Vec3(c, 0, -s) * (0.5 * box.size.x), Vec3(0, 0.5 * box.size.y, 0),
                                       Vec3(s, 0, c) * (0.5 * box.size.z));
        // Boxes carry user 0, so they never count as a person.
        m_primitives.emplace_back(TransformShape(shape, m_roomToWorld, m_roomOffset), 0);
    }
    m_personFrames.resize(m_people.size());
    m_foldPhases.resize(m_people.size());
    for (size_t i = 0; i < m_people.size(); ++i) {
        const PersonMotion& motion = m_people[i];
        BodyPose pose;
        Placement placement;
        motion.Evaluate(t, pose, placement);
        PersonFrame& pf = m_personFrames[i];
        // The phases depend only on the seed and the person's index, so the cloth folds are the
        // same in every frame.
        m_foldPhases[i] = MakeFoldPhases(m_settings.nSeed, static_cast<int>(i));
        pf.skeleton = ComputeSkeleton(motion.Dimensions(), pose);
        // Lifts the body so that its lowest sole rests on the placement's ground height.
        const Vec3 bodyOrigin(placement.x, placement.ground - pf.skeleton.lowestSole, placement.z);
        pf.linear = m_roomToWorld * BodyToRoom(placement.yaw);
        pf.offset = m_roomToWorld * bodyOrigin + m_roomOffset;
        std::vector<Shape> bodyShapes;
        const PersonDef& person = m_scene.people[i];
        // board takes precedence over plain; with neither flag the dressed body is built.
        if (person.boardBody) {
            BuildBoardShapes(motion.Dimensions(), pf.skeleton, bodyShapes);
        } else if (person.plainBody) {
            BuildBodyShapes(motion.Dimensions(), pf.skeleton, bodyShapes);
        } else {
            BuildDressedBodyShapes(motion.Dimensions(), pf.skeleton, person.style, bodyShapes);
        }
        pf.shapes.clear();
        for (const Shape& shape : bodyShapes) {
            pf.shapes.push_back(TransformShape(shape, pf.linear, pf.offset));
            m_primitives.emplace_back(pf.shapes.back(), static_cast<uint16_t>(i + 1));
        }
    }
}

// Narrows [first, last] to the columns of this row that the bound can reach. It returns false when
// none can. A ray's x for column e is rayX[e], so a root x maps back to column x / k + CenterX +
// the left margin.
bool SceneRenderer::BoundRowSpan(const RenderPrimitive& p, int row, int& first, int& last) const {
    // The columns whose rays pass within a sphere a little larger than the
    // bound (by a millimetre and a thousandth), widened by a pixel: the
    // margin is many orders above the rounding of either computation, so
    // no pixel outside could hit the solid. Rays (x, y, 1) meet the sphere
    // where (K - cx^2) x^2 - 2 cx w x + K (y^2 + 1) - w^2 <= 0, with
    // K = |c|^2 - R^2 and w = cy y + cz.
    const Vec3& c = p.BoundCentre();
    const double radius = p.BoundRadius() * 1.001 + 1.0;
    const double k = m_camera.PixelFactor();
    const double y = m_rayY[row];
    const double K = Dot(c, c) - radius * radius;
    const double a = K - c.x * c.x;
    if (!(K > 0.0 && a > 0.0)) return true;  // the camera in or beside the sphere: no narrowing
    const double w = c.y * y + c.z;
    const double half = c.x * w;
    const double disc = half * half - a * (K * (y * y + 1.0) - w * w);
    // A negative discriminant means this row's rays all miss the sphere.
    if (disc < 0.0) return false;
    const double root = std::sqrt(disc);
    const double column = m_camera.CenterX() + m_nLeftMargin;
    const double left = std::floor((half - root) / a / k + column) - 1.0;
    const double right = std::ceil((half + root) / a / k + column) + 1.0;
    // first is kept at most last + 1 and last at least first − 1. A span that falls outside the
    // range therefore leaves first > last and returns false.
    if (left > first) first = static_cast<int>(std::min(left, static_cast<double>(last) + 1.0));
    if (right < last) last = static_cast<int>(std::max(right, static_cast<double>(first) - 1.0));
    return first <= last;
}

template <typename Intersect>
void SceneRenderer::DrawPrimitive(const RenderPrimitive& p, const PixelRect& rect, double nearZ, Intersect intersect) {
    const int wide = m_nWideWidth;
    const Mat3& m = p.ToLocal();
    const Vec3 colX = m.Column(0), colY = m.Column(1), colZ = m.Column(2);
    const uint16_t user = p.User();
    const uint8_t part = p.Part();
    const uint8_t material = p.Material();
    for (int r = rect.r0; r <= rect.r1; ++r) {
        int eFirst = rect.e0, eLast = rect.e1;
        if (rect.bSpans && !BoundRowSpan(p, r, eFirst, eLast)) continue;
        const Vec3 rowBase = colY * m_rayY[r] + colZ;
        const size_t rowStart = static_cast<size_t>(r) * wide;
        for (int e = eFirst; e <= eLast; ++e) {
            double& z = m_zBuffer[rowStart + e];
            // If the buffer already holds a surface no farther than the sphere's nearest depth,
            // nothing of this primitive can be in front, so the intersection is skipped.
            if (nearZ >= z) continue;
            double depth;
            if (intersect(rowBase + colX * m_rayX[e], depth) && depth < z) {
                z = depth;
                m_userBuffer[rowStart + e] = user;
                m_partBuffer[rowStart + e] = part;
                m_materialBuffer[rowStart + e] = material;
            }
        }
    }
}

void SceneRenderer::Rasterize() {
    const int width = m_settings.nWidth, height = m_settings.nHeight;
    const double k = m_camera.PixelFactor();
    const double cx = m_camera.CenterX(), cy = m_camera.CenterY();

    // Widen the image on the projector's side by the widest shadow the
    // nearest solid can cast.
    const double baseline = m_sensor.BaselineMm();
    const double projectorX = m_settings.bMirror ? -baseline : baseline;
    m_nMargin = 0;
    if (m_settings.bShadow && !m_primitives.empty()) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const RenderPrimitive& p : m_primitives) nearest = std::min(nearest, p.BoundCentre().z - p.BoundRadius());
        // The nearest depth is floored at half the sensor's minimum, so a solid at or behind the
        // camera cannot make the margin huge.
        nearest = std::max(nearest, 0.5 * m_sensor.MinDepth());
        m_nMargin = std::min(width, static_cast<int>(std::ceil(baseline / (k * nearest))) + 1);
    }
    // The extra columns go on the left when the projector is at negative x (mirrored), and on the
    // right otherwise.
    m_nLeftMargin = projectorX < 0.0 ? m_nMargin : 0;
    m_nWideWidth = width + m_nMargin;
    const int wide = m_nWideWidth;

    m_rayX.resize(wide);
    // Image column c is wide column c + m_nLeftMargin. Rays are per unit depth, so a hit at depth
    // z lies at (rayX·z, rayY·z, z). Rows count down from the top, with y positive upward.
    for (int e = 0; e < wide; ++e) m_rayX[e] = (static_cast<double>(e - m_nLeftMargin) - cx) * k;
    m_rayY.resize(height);
    for (int r = 0; r < height; ++r) m_rayY[r] = (cy - static_cast<double>(r)) * k;

    const size_t pixels = static_cast<size_t>(wide) * height;
    m_zBuffer.assign(pixels, std::numeric_limits<double>::infinity());
    m_userBuffer.assign(pixels, 0);
    m_partBuffer.assign(pixels, 0);
    m_materialBuffer.assign(pixels, kMaterialPlain);

    // Floor and walls: planes n . p = d in the world frame.
    struct PlaneEq {
        Vec3 n;
        double d;
    };
    std::vector<PlaneEq> planes;
    auto addPlane = [&](const Vec3& normal, const Vec3& point) {
        const Vec3 n = m_roomToWorld * normal;
        // d is n · p for one point p of the plane, taken in world coordinates.
        planes.push_back({n, Dot(n, m_roomToWorld * point + m_roomOffset)});
    };
    if (m_scene.bFloor) addPlane(Vec3(0, 1, 0), Vec3(0, 0, 0));
    for (const WallDef& wall : m_scene.walls) {
        if (wall.axis == 'x') addPlane(Vec3(1, 0, 0), Vec3(wall.value, 0, 0));
        else addPlane(Vec3(0, 0, 1), Vec3(0, 0, wall.value));
    }
    for (const PlaneEq& plane : planes) {
        for (int r = 0; r < height; ++r) {
            const double rowTerm = plane.n.y * m_rayY[r] + plane.n.z;
            // The denominator is monotone along the row (rayX grows, and
            // rounding keeps a product and a sum monotone), so its ends
            // tell whether any pixel sees the plane in front: a row that
            // sees only its back (the floor above the horizon) is skipped.
            const double atFirst = plane.n.x * m_rayX[0] + rowTerm;
            const double atLast = plane.n.x * m_rayX[wide - 1] + rowTerm;
            if (!(plane.d > 0.0 && std::max(atFirst, atLast) > 0.0) &&
                !(plane.d < 0.0 && std::min(atFirst, atLast) < 0.0)) {
                continue;
            }
            double* z = m_zBuffer.data() + static_cast<size_t>(r) * wide;
            for (int e = 0; e < wide; ++e) {
                const double denominator = plane.n.x * m_rayX[e] + rowTerm;
                // For a ray (x, y, 1) scaled by t, n · ray · t = d gives the depth t = d /
                // denominator. Only a positive depth lies in front of the camera.
                const double depth = plane.d / denominator;
                if (depth > 0.0 && depth < z[e]) z[e] = depth;
            }
        }
    }

    // Solids, each over the image rectangle its bounding sphere covers.
    for (const RenderPrimitive& p : m_primitives) {
        const Vec3& c = p.BoundCentre();
        const double radius = p.BoundRadius();
        // A bound entirely behind the camera is skipped.
        if (c.z + radius <= 1e-3) continue;
        int e0 = 0, e1 = wide - 1, r0 = 0, r1 = height - 1;
        const double nearZ = c.z - radius;
        // With the whole sphere at least 1 mm in front, the rectangle covers the projections of
        // its x and y extremes at its near and far depths. Closer spheres use the full image with
        // no row spans.
        if (nearZ > 1.0) {
            const double xs[4] = {(c.x - radius) / nearZ, (c.x - radius) / (c.z + radius), (c.x + radius) / nearZ,
                                  (c.x + radius) / (c.z + radius)};
            const double ys[4] = {(c.y - radius) / nearZ, (c.y - radius) / (c.z + radius), (c.y + radius) / nearZ,
                                  (c.y + radius) / (c.z + radius)};
            const double xMin = *std::min_element(xs, xs + 4), xMax = *std::max_element(xs, xs + 4);
            const double yMin = *std::min_element(ys, ys + 4), yMax = *std::max_element(ys, ys + 4);
            const double left = std::floor(xMin / k + cx) + m_nLeftMargin;
            const double right = std::ceil(xMax / k + cx) + m_nLeftMargin;
            const double top = std::floor(cy - yMax / k);
            const double bottom = std::ceil(cy - yMin / k);
            // A rectangle entirely off the image is skipped; otherwise it is clipped to the image.
            if (right < 0.0 || left > wide - 1 || bottom < 0.0 || top > height - 1) continue;
            e0 = static_cast<int>(std::max(left, 0.0));
            e1 = static_cast<int>(std::min(right, static_cast<double>(wide - 1)));
            r0 = static_cast<int>(std::max(top, 0.0));
            r1 = static_cast<int>(std::min(bottom, static_cast<double>(height - 1)));
        }
        const PixelRect rect{e0, e1, r0, r1, nearZ > 1.0};
        // WithIntersect supplies the intersection test that matches the primitive's shape.
        p.WithIntersect([&](auto intersect) { DrawPrimitive(p, rect, nearZ, intersect); });
    }

    // Projector shadow on the true geometry.
    m_shadow.assign(pixels, 0);
    if (m_settings.bShadow) {
        m_rowDepth.resize(wide);
        for (int r = 0; r < height; ++r) {
            const double* z = m_zBuffer.data() + static_cast<size_t>(r) * wide;
            // Pixels with no surface are passed as depth 0 to MarkProjectorShadow.
            for (int e = 0; e < wide; ++e) m_rowDepth[e] = std::isfinite(z[e]) ? z[e] : 0.0;
            SensorModel::MarkProjectorShadow(m_rowDepth.data(), m_rayX.data(), wide, projectorX,
                                             m_shadow.data() + static_cast<size_t>(r) * wide);
        }
    }
}

// Hashes everything that can change this frame's pixels. That covers the build version, every
// render setting, the sensor parameters, the frame index (which seeds the noise), the room planes,
// the camera transform, every primitive, and each person's transform and fold phases. It must run
// after Pose for the same index.
FrameKey SceneRenderer::PixelKey(int index) const {
    FrameKeyHasher hasher;
    const std::string& version = FrameCache::BuildVersion();
    hasher.AddBytes(version.data(), version.size());
    const RenderSettings& s = m_settings;
    for (const uint64_t value : {uint64_t(s.nWidth), uint64_t(s.nHeight), uint64_t(s.bMirror), uint64_t(s.bQuantise),
                                 uint64_t(s.bShadow), uint64_t(s.bDeviceLevels), uint64_t(s.bEdges),
                                 uint64_t(s.bFragments), uint64_t(s.bHoles), s.nSeed}) {
        hasher.Add(value);
    }
    for (const double value : {double(s.fHorizontalFov), s.dNoise, s.dNoiseField, s.dNoiseBlocks, s.dDropouts}) {
        hasher.Add(value);
    }
    const SensorParameters& sensor = m_sensor.Parameters();
    for (const uint64_t value : {uint64_t(sensor.nZeroPlaneDistance), uint64_t(sensor.nDeviceMaxShiftValue),
                                 uint64_t(sensor.nConstShift), uint64_t(sensor.nParamCoeff),
                                 uint64_t(sensor.nShiftScale), uint64_t(sensor.nDeviceMaxDepthValue)}) {
        hasher.Add(value);
    }
    hasher.Add(sensor.dZeroPlanePixelSize);
    hasher.Add(sensor.dEmitterDCmosDistance);
    hasher.Add(static_cast<uint64_t>(index));
    // The pose: the room, the solids and the cloth's folds.
    hasher.Add(static_cast<uint64_t>(m_scene.bFloor));
    hasher.Add(static_cast<uint64_t>(m_scene.walls.size()));
    for (const WallDef& wall : m_scene.walls) {
        hasher.Add(static_cast<uint64_t>(static_cast<unsigned char>(wall.axis)));
        hasher.Add(wall.value);
    }
    hasher.Add(m_roomToWorld);
    hasher.Add(m_roomOffset);
    hasher.Add(static_cast<uint64_t>(m_primitives.size()));
    for (const RenderPrimitive& p : m_primitives) p.AddTo(hasher);
    hasher.Add(static_cast<uint64_t>(m_personFrames.size()));
    for (size_t i = 0; i < m_personFrames.size(); ++i) {
        hasher.Add(m_personFrames[i].linear);
        hasher.Add(m_personFrames[i].offset);
        for (const double phase : m_foldPhases[i].values) hasher.Add(phase);
    }
    return hasher.Key();
}

void SceneRenderer::Render(int index, RenderedFrame& frame) {
    if (index < 0) index = 0;
    Pose(index);
    FrameKey key;
    if (m_frameCache) {
        key = PixelKey(index);
        // A cached frame holds only pixels, so the truth is always recomputed from the current
        // pose.
        if (m_frameCache->Load(key, frame)) {
            ComputeTruth(index, frame);
            return;
        }
    }
    Rasterize();
    const int width = m_settings.nWidth, height = m_settings.nHeight;
    const int wide = m_nWideWidth;
    EffectSwitches switches;
    switches.dField = m_settings.dNoiseField;
    switches.dBlocks = m_settings.dNoiseBlocks;
    switches.bEdges = m_settings.bEdges;
    switches.bFragments = m_settings.bFragments;
    switches.bHoles = m_settings.bHoles;
    // Effects work on the image size; the margin is handled through nColumnOffset below.
    m_effects.BeginFrame(m_settings.nSeed, index, width, height, switches);
    m_dropped.assign(m_zBuffer.size(), 0);
    SurfaceImage surface;
    surface.nWidth = wide;
    surface.nHeight = height;
    surface.nColumnOffset = m_nLeftMargin;
    surface.pDepth = &m_zBuffer;
    surface.pUser = &m_userBuffer;
    surface.pPart = &m_partBuffer;
    surface.pMaterial = &m_materialBuffer;
    surface.pDropped = &m_dropped;
    surface.pShadow = &m_shadow;
    // Runs on the wide buffers and may change the depths and labels and set dropped pixels before
    // the image is cropped.
    m_effects.ReshapeEdges(surface);

    frame.nWidth = width;
    frame.nHeight = height;
    const size_t pixels = static_cast<size_t>(width) * height;
    // Every pixel is written below.
    frame.depth.resize(pixels);
    frame.users.resize(pixels);
    frame.parts.resize(pixels);
    // The surface the sensor sees: the true depth with the cloth's folds,
    // NaN where it delivers nothing whatever the noise.
    const double none = std::numeric_limits<double>::quiet_NaN();
    m_surfaceDepth.resize(pixels);
    m_surfaceMaterial.resize(pixels);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // Crops the margin: image column c reads wide column c + m_nLeftMargin.
            const size_t in = static_cast<size_t>(r) * wide + c + m_nLeftMargin;
            const size_t out = static_cast<size_t>(r) * width + c;
            double z = m_zBuffer[in];
            // No surface, projector shadow or an edge dropout leaves a NaN. MeasureRow then
            // delivers 0 there whatever the noise.
            if (!std::isfinite(z) || m_shadow[in] || m_dropped[in]) {
                m_surfaceDepth[out] = none;
                m_surfaceMaterial[out] = kMaterialPlain;
                continue;
            }
            const uint16_t user = m_userBuffer[in];
            if (user != 0 && IsFolded(m_materialBuffer[in], m_partBuffer[in])) {
                // Fold depth is subtracted from true depth only on a person's fabric-covered torso
                // or upper legs. It is passed the wide column, as FoldDepth indexes m_rayX.
                z -= FoldDepth(user - 1, c + m_nLeftMargin, r, z);
            }
            m_surfaceDepth[out] = z;
            m_surfaceMaterial[out] = m_materialBuffer[in];
        }
    }
    m_effects.MarkHoles(m_surfaceMaterial, m_surfaceDepth, m_holes);
    const uint64_t frameKey = static_cast<uint64_t>(index) << 8;
    const bool shiftNoise = m_effects.HasShiftNoise();
    if (shiftNoise) m_effects.PrepareShiftNoise(m_surfaceDepth, m_sensor);
    const bool whiteNoise = m_settings.dNoise > 0.0;
    m_rowNoise.resize(static_cast<size_t>(width));
    m_rowMeasured.resize(static_cast<size_t>(width));
    for (int r = 0; r < height; ++r) {
        if (whiteNoise) WhiteNoiseRow(frameKey, r);
        MeasureRow(frameKey, r, shiftNoise, whiteNoise);
        const uint16_t* measured = m_rowMeasured.data();
        const size_t in = static_cast<size_t>(r) * wide + m_nLeftMargin;
        const uint16_t* users = m_userBuffer.data() + in;
        const uint8_t* parts = m_partBuffer.data() + in;
        const size_t out = static_cast<size_t>(r) * width;
        uint16_t* depthOut = frame.depth.data() + out;
        uint16_t* usersOut = frame.users.data() + out;
        uint8_t* partsOut = frame.parts.data() + out;
        for (int c = 0; c < width; ++c) {
            depthOut[c] = measured[c];
            // Labels are cleared wherever no depth is delivered, so a user or part never appears
            // without a measurement.
            usersOut[c] = measured[c] != 0 ? users[c] : 0;
            partsOut[c] = measured[c] != 0 ? parts[c] : 0;
        }
    }
    ComputeTruth(index, frame);
    // Stored under the key computed before rasterising, which is the same key a later Load will
    // look up.
    if (m_frameCache) m_frameCache->Store(key, frame);
}

// Turns one row of surface depth into delivered values, each starting at 0. The sensor's
// measurement comes first, and a 0 result stays 0. Then come a per-pixel dropout draw, the hole
// mask and, when quantising to device levels, a 1 mm step down. With shift noise the correlated
// noise and the white noise act on the surface's disparity shift rather than on its depth.
void SceneRenderer::MeasureRow(uint64_t frameKey, int row, bool shiftNoise, bool whiteNoiseRow) {
    const int width = m_settings.nWidth;
    const size_t first = static_cast<size_t>(row) * width;
    const double* surface = m_surfaceDepth.data() + first;
    const uint8_t* holes = m_holes.data() + first;
    const double* whiteNoise = whiteNoiseRow ? m_rowNoise.data() : nullptr;
    const bool quantise = m_settings.bQuantise;
    const bool deviceLevels = m_settings.bDeviceLevels && quantise;
    const double dropouts = m_settings.dDropouts;
    uint16_t* measured = m_rowMeasured.data();
    for (int c = 0; c < width; ++c) {
        measured[c] = 0;
        const double z = surface[c];
        if (std::isnan(z)) continue;
        const double noise = whiteNoise ? whiteNoise[c] : 0.0;
        // Correlated noise acts on the exact shift of the surface, so
        // that pixels sharing a block's shift share it exactly.
        uint16_t depth = shiftNoise ? m_sensor.MeasureShift(m_effects.SurfaceShift(first + c) + noise +
                                                                m_effects.ShiftNoise(c, row),
                                                            quantise)
                                    : m_sensor.Measure(z, noise, quantise);
        if (depth == 0) continue;
        if (dropouts > 0.0 &&
            UniformFromBits(HashKey(m_settings.nSeed, frameKey | kDropoutStream, first + c)) < dropouts) {
            continue;
        }
        if (holes[c]) continue;
        // Devices deliver each level 1 mm below the entry of the table
        // they serve.
        if (deviceLevels) --depth;
        measured[c] = depth;
    }
}

void SceneRenderer::WhiteNoiseRow(uint64_t frameKey, int row) {
    // A loop of its own, free of the branches on each pixel's surface, runs
    // the hashes of neighbouring pixels side by side.
    const int width = m_settings.nWidth;
    const uint64_t first = static_cast<uint64_t>(row) * width;
    for (int c = 0; c < width; ++c) {
        // Each pixel gets a normal draw scaled by dNoise, from its own hash of seed, frame and
        // pixel index.
        m_rowNoise[c] = m_settings.dNoise * NormalFromBits(HashKey(m_settings.nSeed, frameKey | kNoiseStream, first + c));
    }
}

bool SceneRenderer::IsFolded(uint8_t material, uint8_t part) {
    // Only dark or light fabric on the torso or an upper leg gets folds.
    return (material == kMaterialDarkFabric || material == kMaterialLightFabric) &&
           (part == kPartTorso || part == kPartLeftUpperLeg || part == kPartRightUpperLeg);
}

double SceneRenderer::FoldDepth(int person, int column, int row, double depth) const {
    const PersonFrame& pf = m_personFrames[person];
    // Rebuilds the world point from the pixel's ray and its depth.
    const Vec3 world(m_rayX[column] * depth, m_rayY[row] * depth, depth);
    // The body's frame is a rotation, mirrored or not: its inverse is its
    // transpose.
    const Vec3 body = pf.linear.Transposed() * (world - pf.offset);
    return ClothFoldDepth(body, m_foldPhases[person]);
}

// Renders into an internal frame and copies the depth rows into the caller's buffer. A stride of
// zero or less means rows are packed width apart. The buffer must hold nHeight rows of stride
// values.
void SceneRenderer::RenderDepth(int index, uint16_t* depth, int stride) {
    Render(index, m_scratch);
    const int width = m_settings.nWidth;
    if (stride <= 0) stride = width;
    for (int r = 0; r < m_settings.nHeight; ++r) {
        std::memcpy(depth + static_cast<size_t>(r) * stride, m_scratch.depth.data() + static_cast<size_t>(r) * width,
                    sizeof(uint16_t) * width);
    }
}

void SceneRenderer::ComputeTruth(int index, RenderedFrame& frame) const {
    frame.truth.nFrame = index;
    frame.truth.dTime = index / m_scene.dFps;
    ComputeTruth(frame, frame.truth);
}

void SceneRenderer::ComputeTruth(const RenderedFrame& frame, FrameTruth& truth) const {
    // The floor point is the room origin in world coordinates and the normal is the room's up
    // vector.
    truth.floorPoint = m_roomOffset;
    truth.floorNormal = m_roomToWorld * Vec3(0, 1, 0);
    truth.users.assign(m_people.size(), UserTruth());

    // Visible surface: the system's world points of the delivered pixels,
    // weighted by the area a pixel covers at its depth.
    // Per person the whole body and each hand (its own part label).
    std::vector<double> weight(m_people.size(), 0.0);
    std::vector<Vec3> sum(m_people.size());
    std::vector<std::array<double, 2>> handWeight(m_people.size(), {0.0, 0.0});
    std::vector<std::array<Vec3, 2>> handSum(m_people.size());
    // Each delivered pixel is weighted by the area it covers, (k·z)². So a pixel at 2000 mm counts
    // four times as much as one at 1000 mm. Only pixels present in the frame count, so dropped or
    // shadowed parts of the body add nothing.
    const float k = m_camera.PixelFactor();
    for (int r = 0; r < frame.nHeight; ++r) {
        for (int c = 0; c < frame.nWidth; ++c) {
            const size_t i = static_cast<size_t>(r) * frame.nWidth + c;
            const uint16_t user = frame.users[i];
            // Labels with no matching person are ignored.
            if (user == 0 || user > m_people.size()) continue;
            const float z = frame.depth[i];
            const Point3f p = m_camera.PixelToWorld(static_cast<float>(c), static_cast<float>(r), z);
            const double side = static_cast<double>(k * z);
            const double w = side * side;
            sum[user - 1] += Vec3(p.x, p.y, p.z) * w;
            weight[user - 1] += w;
            ++truth.users[user - 1].nVisiblePixels;
            const uint8_t part = frame.parts[i];
            if (part == kPartLeftHand || part == kPartRightHand) {
                // The hand index is the part's offset from kPartLeftHand.
                const int hand = part - kPartLeftHand;
                handSum[user - 1][hand] += Vec3(p.x, p.y, p.z) * w;
                handWeight[user - 1][hand] += w;
                ++truth.users[user - 1].hands[hand].nVisiblePixels;
            }
        }
    }

    static const Mat3 kArmAxes[2] = {Rows(Vec3(-1, 0, 0), Vec3(0, 0, -1), Vec3(0, -1, 0)),
                                     Rows(Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0))};
    static const Mat3 kLegAxes = Rows(Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(-1, 0, 0));
    static const Joint kArm[2][3] = {{Joint::LeftShoulder, Joint::LeftElbow, Joint::LeftHand},
                                     {Joint::RightShoulder, Joint::RightElbow, Joint::RightHand}};
    static const Joint kLeg[2][3] = {{Joint::LeftHip, Joint::LeftKnee, Joint::LeftFoot},
                                     {Joint::RightHip, Joint::RightKnee, Joint::RightFoot}};
    for (size_t i = 0; i < m_people.size(); ++i) {
        const PersonFrame& pf = m_personFrames[i];
        UserTruth& user = truth.users[i];
        user.nId = static_cast<int>(i + 1);
        m_people[i].RunningMotions(truth.dTime, user.motions);
        // A person with no delivered pixels keeps the default centroid; the JSON writes null for
        // it.
        if (weight[i] > 0.0) user.centroid = sum[i] / weight[i];
        for (int hand = 0; hand < 2; ++hand) {
            if (handWeight[i][hand] > 0.0) user.hands[hand].centroid = handSum[i][hand] / handWeight[i][hand];
        }

        double volume = 0.0;
        Vec3 moment;
        // The centre is the volume-weighted mean of the shape centroids, so it covers the whole
        // body, seen or not.
        for (const Shape& shape : pf.shapes) {
            Vec3 centroid;
            const double v = ShapeVolume(shape, centroid);
            volume += v;
            moment += centroid * v;
        }
        user.centre = volume > 0.0 ? moment / volume : Vec3();

        // Joints are moved from the body frame into the world by the person's linear map and
        // offset.
        auto world = [&pf](Joint j) { return pf.linear * pf.skeleton[j] + pf.offset; };
        for (int j = 0; j < kJointCount; ++j) user.joints[j].position = world(static_cast<Joint>(j));

        // With mirroring off the body's frame is reflected; det keeps the
        // axes a rotation (z = x cross y) and the hinge what cross(upper,
        // lower) gives.
        const Mat3& a = pf.linear;
        const double det = a.Determinant() < 0.0 ? -1.0 : 1.0;
        const Mat3& chest = pf.skeleton.chestFrame;
        const Vec3 torsoX = a * chest.Column(0), torsoY = a * chest.Column(1);
        const Mat3 torso = Mat3::FromColumns(torsoX, torsoY, Cross(torsoX, torsoY));
        const Vec3 neck = user.joints[static_cast<int>(Joint::Neck)].position;
        // The head frame is the torso frame turned by the shortest rotation taking the torso's up
        // axis to the neck-to-head direction. The neck shares it.
        const Vec3 headDir = Normalized(user.joints[static_cast<int>(Joint::Head)].position - neck, torsoY);
        const Mat3 head = Quat::FromTo(torsoY, headDir).ToMatrix() * torso;
        user.joints[static_cast<int>(Joint::Head)].orientation = head;
        user.joints[static_cast<int>(Joint::Neck)].orientation = head;
        user.joints[static_cast<int>(Joint::Torso)].orientation = torso;
        for (int side = 0; side < 2; ++side) {
            const Vec3 armHinge = a * pf.skeleton.armHinges[side] * det;
            const Vec3 s = user.joints[static_cast<int>(kArm[side][0])].position;
            const Vec3 e = user.joints[static_cast<int>(kArm[side][1])].position;
            const Vec3 h = user.joints[static_cast<int>(kArm[side][2])].position;
            const Mat3 upperArm = LimbOrientation(Normalized(e - s), armHinge, kArmAxes[side]);
            const Mat3 lowerArm = LimbOrientation(Normalized(h - e), armHinge, kArmAxes[side]);
            user.joints[static_cast<int>(kArm[side][0])].orientation = upperArm;
            user.joints[static_cast<int>(kArm[side][1])].orientation = lowerArm;
            // Hands and feet take the orientation of the segment that ends at them.
            user.joints[static_cast<int>(kArm[side][2])].orientation = lowerArm;

            const Vec3 legHinge = a * pf.skeleton.legHinges[side] * det;
            const Vec3 hip = user.joints[static_cast<int>(kLeg[side][0])].position;
            const Vec3 knee = user.joints[static_cast<int>(kLeg[side][1])].position;
            const Vec3 foot = user.joints[static_cast<int>(kLeg[side][2])].position;
            const Mat3 upperLeg = LimbOrientation(Normalized(knee - hip), legHinge, kLegAxes);
            const Mat3 lowerLeg = LimbOrientation(Normalized(foot - knee), legHinge, kLegAxes);
            user.joints[static_cast<int>(kLeg[side][0])].orientation = upperLeg;
            user.joints[static_cast<int>(kLeg[side][1])].orientation = lowerLeg;
            user.joints[static_cast<int>(kLeg[side][2])].orientation = lowerLeg;
        }
    }
}

namespace {

void AppendVec(std::string& out, const Vec3& v) {
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "[%.3f,%.3f,%.3f]", v.x, v.y, v.z);
    out += buffer;
}

}  // namespace

// Vectors are written with three decimals and orientations row by row with six. A centroid is null
// when no pixel of its user or hand was delivered. A motion's hand is null when its side is
// neither left nor right.
std::string FrameTruthToJson(const FrameTruth& truth) {
    std::string out;
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "{\"frame\":%d,\"time\":%.6f,\"floor\":{\"point\":", truth.nFrame, truth.dTime);
    out += buffer;
    AppendVec(out, truth.floorPoint);
    std::snprintf(buffer, sizeof(buffer), ",\"normal\":[%.6f,%.6f,%.6f]},\"users\":[", truth.floorNormal.x,
                  truth.floorNormal.y, truth.floorNormal.z);
    out += buffer;
    for (size_t u = 0; u < truth.users.size(); ++u) {
        const UserTruth& user = truth.users[u];
        std::snprintf(buffer, sizeof(buffer), "%s{\"id\":%d,\"visible_pixels\":%d,\"centroid\":", u ? "," : "",
                      user.nId, user.nVisiblePixels);
        out += buffer;
        if (user.nVisiblePixels > 0) AppendVec(out, user.centroid);
        else out += "null";
        out += ",\"centre\":";
        AppendVec(out, user.centre);
        out += ",\"joints\":{";
        for (int j = 0; j < kJointCount; ++j) {
            const JointTruth& joint = user.joints[j];
            std::snprintf(buffer, sizeof(buffer), "%s\"%s\":{\"position\":", j ? "," : "", JointName(static_cast<Joint>(j)));
            out += buffer;
            AppendVec(out, joint.position);
            const auto& m = joint.orientation.m;
            std::snprintf(buffer, sizeof(buffer),
                          ",\"orientation\":[%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f]}", m[0][0], m[0][1],
                          m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
            out += buffer;
        }
        out += "},\"hands\":{";
        for (int hand = 0; hand < 2; ++hand) {
            const HandTruth& truthOfHand = user.hands[hand];
            std::snprintf(buffer, sizeof(buffer), "%s\"%s\":{\"visible_pixels\":%d,\"centroid\":", hand ? "," : "",
                          hand == kLeft ? "left" : "right", truthOfHand.nVisiblePixels);
            out += buffer;
            if (truthOfHand.nVisiblePixels > 0) AppendVec(out, truthOfHand.centroid);
            else out += "null";
            out += "}";
        }
        out += "},\"motions\":[";
        for (size_t m = 0; m < user.motions.size(); ++m) {
            const MotionTruth& motion = user.motions[m];
            const char* hand = motion.side == kLeft ? "\"left\"" : motion.side == kRight ? "\"right\"" : "null";
            std::snprintf(buffer, sizeof(buffer),
                          "%s{\"name\":\"%s\",\"hand\":%s,\"start\":%.6f,\"end\":%.6f,\"phase\":%.6f,"
                          "\"cycles\":%.6f}",
                          m ? "," : "", MotionName(motion.kind), hand, motion.start, motion.end, motion.phase,
                          motion.cycles);
            out += buffer;
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

}  // namespace vela::scene
