#pragma once

// A person's torso as a calibrated torso model, made from the renderer's
// solids instead of a calibration: the union of the solids labelled torso,
// expressed in the true torso frame, cut into 20 horizontal slices from the
// solids' lowest point up to the neck, each slice's half width and front
// and back radius measured at its centre; then bounds, samples and field as
// the torso model creator makes them.

#include <cstdint>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingSettings.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "SceneRenderer/BodyModel.h"
#include "SceneRenderer/SceneRenderer.h"
#include "SkeletonTruth.h"

namespace skeleton_test_kit {

constexpr int kTrueTorsoSlices = 20;

// Solids in world coordinates with their inverse maps, for many inside
// tests.
class Solids {
public:
    Solids() = default;
    // Those of `solids` whose part label is `part`.
    Solids(const std::vector<vela::scene::Shape>& solids, uint8_t part);

    bool Empty() const { return m_shapes.empty(); }
    // Whether a world point lies inside any of them (or on a surface).
    bool Contains(const Vector3D<float>& world) const;

private:
    friend class SolidsSection;
    bool ShapeContains(size_t shape, const vela::scene::Vec3& world) const;

    std::vector<vela::scene::Shape> m_shapes;
    std::vector<vela::scene::Mat3> m_inverse;
    // A sphere around each shape, loose enough for rounding: a point outside
    // it is outside the shape, and most points asked for are.
    std::vector<vela::scene::Vec3> m_boundCentre;
    std::vector<double> m_boundRadius2;
    // Half the sides of each shape's box in its unit coordinates, about the
    // centre of its sphere.
    std::vector<vela::scene::Vec3> m_localHalf;
};

// The solids on the plane at height y of a frame, for the many inside tests
// of a cross-section: a point outside the frame-aligned box of every solid
// (widened for rounding) is answered without testing a solid, which leaves
// a few percent of a cross-section's grid to test.
class SolidsSection {
public:
    // `solids` and `frame` must outlive the section.
    SolidsSection(const Solids& solids, const Frame3D<float>& frame, float y);
    // The answer of solids.Contains(frame.FrameToWorld((x, y, z))).
    bool Contains(float x, float z) const;

    // A box on the plane outside which no point is inside (empty, with min
    // above max, when no solid reaches the plane).
    struct Box {
        double xMin, xMax, zMin, zMax;
    };
    const Box& Bounds() const { return m_bounds; }

private:
    struct Candidate {
        size_t shape;
        Box box;
    };
    const Solids& m_solids;
    const Frame3D<float>& m_frame;
    float m_y;
    std::vector<Candidate> m_candidates;
    Box m_bounds;
};

// The true torso at height y of `torsoFrame` (the body's torso frame): the
// half width of the torso solids' cross-section, and the world point where
// the solids' front surface crosses the frame's mid-line (x = 0, the first
// point inside coming from the camera's side along -z). The solids are the
// dressed body's, clothing layer included, without the cloth folds added
// only to the depth image. False when the cross-section or its mid-line is
// empty.
bool TrueTorsoSectionAt(const Solids& torsoSolids, const Frame3D<float>& torsoFrame, float y, float& halfWidth,
                        Vector3D<float>& frontOnMidLine, float step = 4.0f);

// A calibrated torso model's slice against the true torso: the slice's
// share of the torso height above the model's bottom (the hip line), its
// half width less the true one at the same world height, and its front
// surface on the model frame's mid-line (the frame's point at the slice's
// height moved by the front radius along -z, in world) less the true front
// surface on the true frame's mid-line at that point's height.
struct SliceAgainstTruth {
    int slice = 0;
    float share = 0.0f;
    float halfWidth = 0.0f;
    float trueHalfWidth = 0.0f;
    Vector3D<float> frontOffset;
};

// The slices whose centres lie between `lowShare` and `highShare` of
// `torsoHeight` above the model's bottom, the model placed by `modelFrame`;
// slices without a true section are left out.
std::vector<SliceAgainstTruth> CompareSlicesWithTheTruth(const TorsoSurfaceModel& model,
                                                         const Frame3D<float>& modelFrame, float torsoHeight,
                                                         const Solids& torsoSolids, const Frame3D<float>& trueFrame,
                                                         float lowShare = 0.1f, float highShare = 0.8f);

// A torso frame against the truth: its origin less the true mid-torso point
// (halfway between the hip centre and the shoulder centre), and the largest
// angle between its axes and the true torso axes (degrees).
struct TorsoFrameAgainstTruth {
    Vector3D<float> originOffset;
    float worstAxisDegrees = 0.0f;
};
TorsoFrameAgainstTruth CompareTorsoFrameWithTheTruth(const Frame3D<float>& frame, const PoseJoints& truth);

// model := the slices of the torso solids in torsoFrame (world to torso
// frame) up to neckY (torso-frame height of the neck), measured on a grid of
// `step` mm and refined to 0.1 mm; bounding box and sphere, point samples with the fit's
// divisions, the field (cells of the model's cell size, the fit's outside
// threshold as margin) in one call, and marked valid. False, with the model
// as it was, when the solids hold no point of the torso axis.
bool FillTrueTorsoModel(const Solids& torsoSolids, const Frame3D<float>& torsoFrame,
                        float neckY, const TorsoFittingSettings& fitting, TorsoSurfaceModel& model,
                        float step = 4.0f);

// The same with the slices from bottomY up instead of from the solids'
// lowest point: the calibration's vertical extent starts at the hips, where
// the renderer's rounded torso still reaches some way down the thighs.
bool FillTrueTorsoModelFrom(float bottomY, const Solids& torsoSolids, const Frame3D<float>& torsoFrame,
                            float neckY, const TorsoFittingSettings& fitting, TorsoSurfaceModel& model,
                            float step = 4.0f);

// Where a person's true torso model starts: the solids' lowest point, or
// the true hips' height, where the calibration starts its slices.
enum class TorsoBottom { kSolids, kHips };

// A person's true torso model from their solids and truth (the torso joint's
// frame, up to the neck), marked invalid first. False when the person has no
// torso solids.
bool MakeTrueTorsoModel(const std::vector<vela::scene::Shape>& personShapes, const vela::scene::UserTruth& user,
                        TorsoBottom bottom, const TorsoFittingSettings& fitting, TorsoSurfaceModel& model);

}  // namespace skeleton_test_kit
