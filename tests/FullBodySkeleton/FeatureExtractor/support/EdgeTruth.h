#pragma once

// The per-user depth-edge detector (EdgesOld) on the harness's frames,
// measured against the renderer's truth: how much of a person's true
// silhouette border its strong edges cover, how far its segments' world end
// points lie from the person's true surface, and on which side of an
// internal jump its pixels lie.

#include <memory>
#include <vector>

#include "NACommon/Edges/EdgesOld.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "SceneRenderer/SceneRenderer.h"
#include "SkeletonFrameSession.h"
#include "XnAdapter/XnSceneMetaData.h"

namespace skeleton_test_kit {

// What the person's detector is given in the session's current frame at a
// level (the label level or a coarser one): the labels from the driver's
// containers, the box and the reference depth (the centre's depth) from the
// driver's label statistics of the person's label. False when the person
// has no feature extractor this frame.
struct EdgeInputs {
    Box2D<int> box;
    const xn::SceneMetaData* labels = nullptr;
    int label = 0;
    int referenceDepth = 0;
};
bool EdgeInputsOf(FrameSession& session, int person, Resolution level, EdgeInputs& inputs);

// One update of the person's detector on the session's current frame at the
// detector's resolution (the label level or a coarser one; the hub supplies
// no finer level than its own): the labels from the driver's containers, the
// box and the reference depth (the centre's depth) from the driver's label
// statistics of the person's label. False when the person has no feature
// extractor this frame (the detector untouched) or the detector did not run
// (no pixels of the person at its level: its last result stays).
bool UpdateEdges(FrameSession& session, int person, EdgesOld& edges);

// The label's pixels with a 4-neighbour inside the image that is not the
// label's: the silhouette border at the map's size.
std::vector<Vector2D<int>> SilhouetteBorder(const xn::SceneMetaData& labels, int label);

// Every pixel of the detector's arranged edges (those of the frame that
// ran the stages), in pool order.
std::vector<const EdgePixel*> ArrangedPixels(const EdgesOld& edges);

struct EdgeCoverage {
    int border = 0;   // true silhouette border pixels
    int covered = 0;  // of them, those with a strong edge pixel within one pixel (rows and columns)
    double Rate() const { return border > 0 ? static_cast<double>(covered) / border : 0.0; }
};
EdgeCoverage StrongEdgeCoverage(const EdgesOld& edges, const xn::SceneMetaData& trueLabels, int label);

// Internal edge pixels: strong arranged pixels whose neighbour towards the
// far side of their jump is the label's own. Counted when the pixel's true
// part and that neighbour's are, one each, in `near` and `far`.
struct SideCount {
    int onNearSide = 0;  // the pixel on a part of `near`, its far side on `far`
    int onFarSide = 0;   // the other way round
};
SideCount InternalEdgeSides(const EdgesOld& edges, const xn::SceneMetaData& trueLabels, int label,
                            const xn::SceneMetaData& trueParts,
                            const std::vector<BodyPart>& near, const std::vector<BodyPart>& far);

// A person's true world points, two ways: the world points of the pixels
// the truth labels as the person, from the delivered depth (the system's
// conversion, as the truth's centroid is made); and the visible surface
// without sensor effects (the session's scene rendered again with noise,
// quantisation, shadows, broken edges, fragments, holes and dropouts off).
// A silhouette pixel whose delivered depth is mixed with the background's
// lies on the first but not on the second.
enum class Surface { kDelivered, kClean };

class TrueSurfaces {
public:
    explicit TrueSurfaces(const FrameSession& session);
    ~TrueSurfaces();
    // The points of every person in the session's current frame.
    void Update(const FrameSession& session);
    // The distance (mm) from point to the nearest point of the person;
    // infinity when none is visible.
    double Distance(int person, const Vector3D<float>& point, Surface surface) const;
    // The person's points, in x order.
    const std::vector<Vector3D<float>>& Points(int person, Surface surface) const {
        return (surface == Surface::kClean ? m_clean : m_delivered).at(static_cast<size_t>(person));
    }

private:
    void Collect(const vela::scene::RenderedFrame& frame, std::vector<std::vector<Vector3D<float>>>& points) const;

    std::unique_ptr<vela::scene::SceneRenderer> m_renderer;
    vela::scene::RenderedFrame m_frame;
    std::vector<std::vector<Vector3D<float>>> m_delivered;
    std::vector<std::vector<Vector3D<float>>> m_clean;
};

// The figures of one update of a person's detector.
struct EdgeFigures {
    EdgeCoverage coverage;
    int segments = 0;
    int strongSegments = 0;
    // Over both end points of every segment, per Surface: the largest
    // distance to the person's true points (0 without segments), and how
    // many exceed 50 mm.
    double largestEndPointDistance[2] = {0.0, 0.0};
    int endPointsBeyond50mm[2] = {0, 0};
};
// surfaces: updated for the session's current frame.
EdgeFigures MeasureEdges(const EdgesOld& edges, const FrameSession& session, int person,
                         const TrueSurfaces& surfaces);

}  // namespace skeleton_test_kit
