#include "TrueTorsoModel.h"

#include <algorithm>
#include <cmath>

#include "SkeletonTruth.h"

namespace skeleton_test_kit {

namespace {

vela::scene::Vec3 ToScene(const Vector3D<float>& v) { return vela::scene::Vec3(v.x, v.y, v.z); }

// The reach of the torso around its axis: the largest |x|, -z and z of the
// torso frame's cross-section at height y, sampled on a step grid out to
// `reach` mm. False when no sample lies inside.
bool CrossSection(const Solids& solids, const Frame3D<float>& frame, float y, float step,
                  float reach, float& halfWidth, float& front, float& back) {
    bool any = false;
    halfWidth = front = back = 0.0f;
    const int n = static_cast<int>(std::ceil(reach / step));
    for (int i = -n; i <= n; ++i) {
        for (int k = -n; k <= n; ++k) {
            const Vector3D<float> local(i * step, y, k * step);
            if (!solids.Contains(frame.FrameToWorld(local))) {
                continue;
            }
            any = true;
            halfWidth = std::max(halfWidth, std::fabs(local.x));
            front = std::max(front, -local.z);
            back = std::max(back, local.z);
        }
    }
    return any;
}

}  // namespace

Solids::Solids(const std::vector<vela::scene::Shape>& solids, uint8_t part) {
    for (const vela::scene::Shape& s : solids) {
        if (s.part == part) {
            m_shapes.push_back(s);
            m_inverse.push_back(s.axes.Inverse());
        }
    }
}

bool Solids::Contains(const Vector3D<float>& world) const {
    const vela::scene::Vec3 p = ToScene(world);
    for (size_t i = 0; i < m_shapes.size(); ++i) {
        if (vela::scene::ShapeContainsLocal(m_shapes[i], m_inverse[i] * (p - m_shapes[i].origin))) {
            return true;
        }
    }
    return false;
}

bool FillTrueTorsoModel(const Solids& torsoSolids, const Frame3D<float>& torsoFrame,
                        float neckY, const TorsoFittingSettings& fitting, TorsoSurfaceModel& model, float step) {
    // The lowest point of the solids on the torso's axis, then down to
    // where no cross-section is left.
    const float kReach = 400.0f;
    const float coarse = 2.0f * step;
    float w = 0, f = 0, b = 0;
    const auto present = [&](float y) { return CrossSection(torsoSolids, torsoFrame, y, coarse, kReach, w, f, b); };
    if (!present(0.0f)) {
        return false;
    }
    // Down in 20 mm steps to the first height without torso, then halving.
    float inside = 0.0f;
    float outside = -20.0f;
    while (present(outside) && outside > -1500.0f) {
        inside = outside;
        outside -= 20.0f;
    }
    while (inside - outside > 0.5f) {
        const float mid = 0.5f * (inside + outside);
        (present(mid) ? inside : outside) = mid;
    }
    const float bottom = inside;
    model.InitializeSlices(kTrueTorsoSlices, Box1D<float>(bottom, neckY));
    for (int k = 0; k < kTrueTorsoSlices; ++k) {
        const float y = bottom + (static_cast<float>(k) + 0.5f) * model.sliceHeight;
        CrossSection(torsoSolids, torsoFrame, y, step, kReach, model.halfWidth[k], model.frontRadius[k],
                     model.backRadius[k]);
    }
    model.ComputeBoundingBox();
    model.ComputeBoundingSphere();
    model.ComputePointSamples(fitting.torsoModelPointSamplesNumVerticalDivisions,
                              fitting.torsoModelPointSamplesNumAngleDivisions);
    model.ResetStagedComputation();
    model.ComputeImplicitSurface(fitting.outlierOutsideDistanceThreshold);
    model.valid = true;
    return true;
}

}  // namespace skeleton_test_kit
