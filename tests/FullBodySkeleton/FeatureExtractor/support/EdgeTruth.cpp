/*
 * Measures the per-user depth-edge detector against the renderer's truth. EdgeInputsOf gathers a
 * person's box, label map and centre depth from the driver, and UpdateEdges feeds them to the
 * detector. StrongEdgeCoverage and InternalEdgeSides walk the detector's arranged pixels against
 * the true label and part maps. TrueSurfaces collects each person's world points from the
 * delivered depth and from a clean re-render, each sorted by x, so that Distance can measure
 * segment end points in MeasureEdges. TrueSurfaces::Update must run on the current frame before
 * Distance or MeasureEdges is used.
 */
#include "EdgeTruth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skeleton_test_kit {

// Fails without touching inputs when the person has no user or has label 0; the reference depth is
// the centre's z truncated to int.
bool EdgeInputsOf(FrameSession& session, int person, Resolution level, EdgeInputs& inputs) {
    const PersonFrame& p = session.Person(person);
    if (p.user == nullptr || p.label == 0) {
        return false;
    }
    const UserLabelInfo& info = session.Driver().GetUserLabelInfo(p.label);
    inputs.box = info.boundsPix[level];
    inputs.labels = session.Level(level).labelMap;
    inputs.label = p.label;
    inputs.referenceDepth = static_cast<int>(info.com.z);
    return true;
}

// Short-circuits, so the detector is not updated when no inputs can be gathered; otherwise
// Update's own result is returned.
bool UpdateEdges(FrameSession& session, int person, EdgesOld& edges) {
    EdgeInputs in;
    return EdgeInputsOf(session, person, edges.m_resolution, in) &&
           edges.Update(in.box, *in.labels, in.label, in.referenceDepth);
}

// Neighbours outside the image are not counted, so a silhouette running off the image edge has no
// border there. Pixels come in row-major order; for example, a lone label pixel at (5,5) gives
// that one pixel.
std::vector<Vector2D<int>> SilhouetteBorder(const xn::SceneMetaData& labels, int label) {
    std::vector<Vector2D<int>> border;
    const int w = labels.XRes();
    const int h = labels.YRes();
    const auto other = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && labels(x, y) != label; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (labels(x, y) == label &&
                (other(x - 1, y) || other(x + 1, y) || other(x, y - 1) || other(x, y + 1))) {
                border.emplace_back(x, y);
            }
        }
    }
    return border;
}

// Pool entry 0 is skipped, as is any edge without a first pixel; each edge is walked by pointer
// from first to last inclusive, so its pixels are taken to be contiguous in memory.
std::vector<const EdgePixel*> ArrangedPixels(const EdgesOld& edges) {
    std::vector<const EdgePixel*> pixels;
    for (int e = 1; e < edges.m_edgePool.Size(); ++e) {
        const Edge& edge = edges.m_edgePool[e];
        if (edge.first == nullptr) {
            continue;
        }
        for (const EdgePixel* p = edge.first; p <= edge.last; ++p) {
            pixels.push_back(p);
        }
    }
    return pixels;
}

// Strong pixels are first marked in a w*h grid, dropping any off the image. Then each border pixel
// looks for a mark in its 3x3 neighbourhood, clipped to the image, and stops at the first hit. For
// example, border pixel (0,0) checks only x and y in 0..1.
EdgeCoverage StrongEdgeCoverage(const EdgesOld& edges, const xn::SceneMetaData& trueLabels, int label) {
    const int w = trueLabels.XRes();
    const int h = trueLabels.YRes();
    std::vector<char> strong(static_cast<size_t>(w) * h, 0);
    for (const EdgePixel* p : ArrangedPixels(edges)) {
        if (p->strong && p->position.x >= 0 && p->position.y >= 0 && p->position.x < w && p->position.y < h) {
            strong[static_cast<size_t>(p->position.y) * w + p->position.x] = 1;
        }
    }
    EdgeCoverage coverage;
    for (const Vector2D<int>& b : SilhouetteBorder(trueLabels, label)) {
        ++coverage.border;
        bool near = false;
        for (int y = std::max(0, b.y - 1); y <= std::min(h - 1, b.y + 1) && !near; ++y) {
            for (int x = std::max(0, b.x - 1); x <= std::min(w - 1, b.x + 1) && !near; ++x) {
                near = strong[static_cast<size_t>(y) * w + x] != 0;
            }
        }
        coverage.covered += near ? 1 : 0;
    }
    return coverage;
}

// Skips pixels that are not strong, have a zero far-side offset, lie off the image, or whose far
// side is off the label (silhouette edges). A pixel whose two parts fall in the same list counts
// on neither side.
SideCount InternalEdgeSides(const EdgesOld& edges, const xn::SceneMetaData& trueLabels, int label,
                            const xn::SceneMetaData& trueParts, const std::vector<BodyPart>& near,
                            const std::vector<BodyPart>& far) {
    const auto in = [](const std::vector<BodyPart>& parts, int part) {
        return std::find(parts.begin(), parts.end(), static_cast<BodyPart>(part)) != parts.end();
    };
    SideCount count;
    const int w = trueLabels.XRes();
    const int h = trueLabels.YRes();
    for (const EdgePixel* p : ArrangedPixels(edges)) {
        const int x = p->position.x;
        const int y = p->position.y;
        const int fx = x + p->farSideX;
        const int fy = y + p->farSideY;
        if (!p->strong || (fx == x && fy == y) || fx < 0 || fy < 0 || fx >= w || fy >= h || x < 0 || y < 0 ||
            x >= w || y >= h || trueLabels(fx, fy) != label) {
            continue;
        }
        const int own = trueParts(x, y);
        const int other = trueParts(fx, fy);
        count.onNearSide += in(near, own) && in(far, other) ? 1 : 0;
        count.onFarSide += in(far, own) && in(near, other) ? 1 : 0;
    }
    return count;
}

// A second renderer on the session's scene, at the session's size, with every sensor effect off;
// the per-person lists are sized once to the session's person count.
TrueSurfaces::TrueSurfaces(const FrameSession& session)
    : m_renderer(new vela::scene::SceneRenderer(session.Renderer().GetScene())),
      m_delivered(static_cast<size_t>(session.PersonCount())),
      m_clean(static_cast<size_t>(session.PersonCount())) {
    vela::scene::RenderSettings settings = m_renderer->Settings();
    settings.nWidth = session.Options().width;
    settings.nHeight = session.Options().height;
    settings.bQuantise = false;
    settings.bShadow = false;
    settings.bDeviceLevels = false;
    settings.dNoise = 0.0;
    settings.dNoiseField = 0.0;
    settings.dNoiseBlocks = 0.0;
    settings.bEdges = false;
    settings.bFragments = false;
    settings.bHoles = false;
    settings.dDropouts = 0.0;
    m_renderer->SetSettings(settings);
}

TrueSurfaces::~TrueSurfaces() = default;

// The delivered points come from the frame the session already rendered; the clean points come
// from re-rendering the same scene frame into m_frame.
void TrueSurfaces::Update(const FrameSession& session) {
    Collect(session.Rendered(), m_delivered);
    m_renderer->Render(session.SceneFrame(), m_frame);
    Collect(m_frame, m_clean);
}

// Every list is cleared first, so a person missing from this frame ends empty. User value k maps
// to person k-1; values outside 1..N and zero depth are skipped. Both frames are converted with
// this renderer's horizontal field of view.
void TrueSurfaces::Collect(const vela::scene::RenderedFrame& frame,
                           std::vector<std::vector<Vector3D<float>>>& points) const {
    for (auto& person : points) {
        person.clear();
    }
    const vela::scene::DepthCamera camera(frame.nWidth, frame.nHeight, m_renderer->Settings().fHorizontalFov);
    for (int r = 0; r < frame.nHeight; ++r) {
        for (int c = 0; c < frame.nWidth; ++c) {
            const size_t i = static_cast<size_t>(r) * frame.nWidth + c;
            const int user = frame.users[i];
            if (user < 1 || user > static_cast<int>(points.size()) || frame.depth[i] == 0) {
                continue;
            }
            const vela::scene::Point3f w =
                camera.PixelToWorld(static_cast<float>(c), static_cast<float>(r), static_cast<float>(frame.depth[i]));
            points[static_cast<size_t>(user - 1)].emplace_back(w.x, w.y, w.z);
        }
    }
    // In x order, for Distance's search.
    for (auto& person : points) {
        std::sort(person.begin(), person.end(),
                  [](const Vector3D<float>& a, const Vector3D<float>& b) { return a.x < b.x; });
    }
}

// best holds a squared distance. A walk stops once dx squared alone reaches best, since x only
// grows further out. For example, with point x=0 and points at x=3 and x=10 (same y and z): best
// becomes 9, then 100>=9 stops the walk, giving 3. An empty list returns sqrt(infinity), which is
// infinity. Points uses at(), so an out-of-range person throws.
double TrueSurfaces::Distance(int person, const Vector3D<float>& point, Surface surface) const {
    const std::vector<Vector3D<float>>& near = Points(person, surface);
    double best = std::numeric_limits<double>::infinity();
    // Out from point.x both ways until the x difference alone is no nearer.
    const auto consider = [&](const Vector3D<float>& q) {
        const double dx = q.x - point.x;
        if (dx * dx >= best) return false;
        const double dy = q.y - point.y;
        const double dz = q.z - point.z;
        best = std::min(best, dx * dx + dy * dy + dz * dz);
        return true;
    };
    // The first point with x >= point.x; the forward walk starts there and the backward walk
    // starts at the point before it.
    const auto from = std::lower_bound(near.begin(), near.end(), point.x,
                                       [](const Vector3D<float>& q, float x) { return q.x < x; });
    for (auto q = from; q != near.end() && consider(*q); ++q) {
    }
    for (auto q = from; q != near.begin() && consider(*(q - 1)); --q) {
    }
    return std::sqrt(best);
}

// The true label is person+1 at the detector's resolution. Both end points of every segment are
// measured on both surfaces; a person with no points gives infinite distances, which count as
// beyond 50 mm.
EdgeFigures MeasureEdges(const EdgesOld& edges, const FrameSession& session, int person,
                         const TrueSurfaces& surfaces) {
    EdgeFigures figures;
    figures.coverage = StrongEdgeCoverage(edges, session.TrueLabels(edges.m_resolution), person + 1);
    figures.segments = edges.SegmentCount();
    for (int s = 0; s < edges.SegmentCount(); ++s) {
        const StraightSegment& segment = edges.m_segmentPool[s];
        figures.strongSegments += segment.strong ? 1 : 0;
        for (const Vector3D<float>& end : {segment.GetStart(), segment.GetEnd()}) {
            for (Surface surface : {Surface::kDelivered, Surface::kClean}) {
                const int k = static_cast<int>(surface);
                const double d = surfaces.Distance(person, end, surface);
                figures.largestEndPointDistance[k] = std::max(figures.largestEndPointDistance[k], d);
                figures.endPointsBeyond50mm[k] += d > 50.0 ? 1 : 0;
            }
        }
    }
    return figures;
}

}  // namespace skeleton_test_kit
