// The pairs of one ICP step of the torso fit: depth samples paired with the
// model's surface, model points the depth map contradicts, and constraints,
// all in the coordinates of the torso frame the step starts from.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/DistanceFromEdges.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/Ray3D.h"
#include "QuorLibrary/Math/SaturatingCast.h"

namespace {

// Model points farther than this (mm) behind or in front of the observed
// surface contradict it.
constexpr int kSurfaceTolerance = 100;
// A Q12 camera-facing test: the model normal's dot product with the camera
// position must pass this.
constexpr int64_t kFacingDot = 2895;

// Checks bounds against the level's depth map, which HasMaps requires to match the label map in
// size.
bool OnImage(const DepthMapContainer& level, int x, int y) {
    return x >= 0 && y >= 0 && x < static_cast<int>(level.depthMap->XRes()) &&
           y < static_cast<int>(level.depthMap->YRes());
}

int PixelIndex(const DepthMapContainer& level, int x, int y) {
    return y * static_cast<int>(level.depthMap->XRes()) + x;
}

// Equal sizes let one pixel index address both the depth map and the label map.
bool HasMaps(const DepthMapContainer& level) {
    return level.depthMap != nullptr && level.converter != nullptr && level.labelMap != nullptr &&
           level.labelMap->XRes() == level.depthMap->XRes() && level.labelMap->YRes() == level.depthMap->YRes();
}

// The level whose image has the mask's size, null when none has.
const DepthMapContainer* LevelOfMaskSize(const MultiResDepthMapContainer& levels, const Array2D<bool>& mask) {
    // The first qualifying level in level order wins.
    for (int r = 0; r < MultiResDepthMapContainer::kLevels; ++r) {
        const DepthMapContainer& level = levels.levels[r];
        if (HasMaps(level) && static_cast<int>(level.depthMap->XRes()) == mask.Columns() &&
            static_cast<int>(level.depthMap->YRes()) == mask.Rows()) {
            return &level;
        }
    }
    return nullptr;
}

// (w * sampleWeight * scale + 1/2) >> 16: the pair weight in Q5.
int ScaledWeight(int w, int sampleWeight, int scale) {
    // The scale is about 65536 / w0, so the result is about w * sampleWeight / w0. For example, w
    // = w0 = 30 with scale 2185 and sampleWeight 32 gives (30*32*2185 + 32768) >> 16 = 32.
    return vela_math::SaturateToInt((int64_t(w) * sampleWeight * scale + 32768) >> 16);
}

}  // namespace

void TorsoFitting::ComputeCorrespondences(const MultiResDepthMapContainer& levels, const UserInfo& user,
                                          const Frame3D<float>& frame, const Array<DepthMapSampleFP>& samples,
                                          int step, Array<PointCorrespondenceFP>& pairs, const StateMachine& state,
                                          const Array2D<bool>& mask, const Box2D<int>& maskBox, ICPType, bool,
                                          int constraintMask) const {
    // The pairs array is reused across steps: capacity is reserved, then the array is emptied.
    pairs.EnsureCapacity(kSampleCapacity, false);
    pairs.Clear();

    bool useNormals = settings.useDepthMapNormalsForPointsInside;
    bool validate = settings.approximateNormalValidationForPointsInside;
    if (state.headOutOfFrame || state.headLost) {
        // Without a head the depth-map normals around the neck mislead.
        useNormals = false;
        validate = true;
    }

    const TorsoSurfaceModel& model = body.torsoModel;
    const ImplicitSurface& surface = model.implicitSurface;
    // Half the model box depth bounds how deep below the surface a ray-intersected point may lie.
    const float halfDepth = (model.boundingBox.max.z - model.boundingBox.min.z) / 2.0f;
    const int outside = static_cast<int>(settings.outlierOutsideDistanceThreshold);
    const int inside = static_cast<int>(settings.outlierInsideDistanceThreshold);
    // With outside = 100: w0 = 30, outsideNear = 90 and outsideFar = 120. A sample at d = 100 gets
    // w = 10, a sample beyond 120 is dropped, and a sample at 90 or less keeps w = 30. The inside
    // bands work the same way on -d.
    const int w0 = (3 * outside) / 10;
    // Below 4 mm the base weight is 0 and has no reciprocal: every sample
    // pair then weighs its sample's weight in full.
    const bool fullWeights = w0 == 0;
    const int scale = fullWeights ? 0 : static_cast<int>(std::floor(65536.0f / static_cast<float>(w0) + 0.5f));
    const int outsideFar = 12 * outside / 10;
    const int outsideNear = 9 * outside / 10;
    const int insideFar = 12 * inside / 10;
    const int insideNear = 9 * inside / 10;

    const Frame3DFP fixedFrame(frame);
    // The world origin is the camera, so this is the camera position in torso-frame coordinates.
    const Vector3D<int> camera = fixedFrame.WorldToFrame(Vector3D<int>(0, 0, 0));

    const int normalsWidth = depthMapNormals.Columns();
    const int normalsHeight = depthMapNormals.Rows();
    const int stride = std::max(1, step);

    int weightSum = 0;
    int largest = 0;
    // Only every stride-th sample is paired; ICPStep shrinks the step so enough pairs remain.
    for (int k = 0; k < samples.Size(); k += stride) {
        const DepthMapSampleFP& s = samples[k];
        const Vector3D<int> p = fixedFrame.WorldToFrame(s.point);
        // Samples falling outside the model grid get no pair.
        const Vector3D<int> cell = surface.GetCellIfIntersectsInt(p);
        if (cell == Grid3D<float>::BadCell()) {
            continue;
        }
        int d = surface.SignedDistance()(cell.x, cell.y, cell.z);
        int w = w0;
        Vector3D<int> modelPoint;
        bool isInside = false;
        if (d < 0) {
            // A zero inside threshold disables the inside outlier test.
            if (inside != 0) {
                if (d < -insideFar) {
                    continue;
                }
                if (d < -insideNear) {
                    w = -d - insideNear;
                }
            }
            if (useNormals) {
                // Normals belong to the level the normals were computed on;
                // a pixel beyond it has none.
                if (s.column < 0 || s.row < 0 || s.column >= normalsWidth || s.row >= normalsHeight) {
                    continue;
                }
                // Depth-map normals are stored row-major, indexed by the sample's column and row;
                // an all-zero normal marks a pixel without one.
                const Vector3D<int>& n = depthMapNormals.Data()[s.row * normalsWidth + s.column];
                if (n.x == 0 && n.y == 0 && n.z == 0) {
                    continue;
                }
                const Vector3D<int> nl = fixedFrame.WorldToFrameVector(n);
                if (settings.useRayIntersectionForPointsInside) {
                    int t = 0;
                    // On a hit, d becomes -t, so the model point is the sample moved t along its
                    // depth-map normal instead of the grid distance.
                    if (surface.IntersectFP(Ray3D<int>(p, nl), d, t, 12)) {
                        d = -t;
                    }
                }
                if (settings.applyRayIntersectionThreshold && static_cast<float>(d) < -halfDepth) {
                    continue;
                }
                // Normals are Q12; the product is rounded back by 12 bits to millimetres.
                modelPoint = p - vela_math::RoundShift(nl * d, 12);
            } else {
                const Vector3D<int>& normal = surface.Normal()(cell.x, cell.y, cell.z);
                // The check keeps only cells whose model normal points toward the camera strongly
                // enough; others are skipped.
                if (validate && int64_t(normal.x) * camera.x + int64_t(normal.y) * camera.y +
                                        int64_t(normal.z) * camera.z <=
                                    kFacingDot) {
                    continue;
                }
                // Both the outside branch and this inside branch take the model point as the
                // grid's precomputed closest surface point.
                modelPoint = surface.ClosestPoint()(cell.x, cell.y, cell.z);
            }
            isInside = true;
        } else {
            if (outside != 0) {
                if (d > outsideFar) {
                    continue;
                }
                if (d > outsideNear) {
                    w = d - outsideNear;
                }
            }
            modelPoint = surface.ClosestPoint()(cell.x, cell.y, cell.z);
        }
        const int weight = fullWeights ? s.weight : ScaledWeight(w, s.weight, scale);
        // weightSum counts only sample pairs here; model-point pairs add 32 each below, and
        // constraints are not counted.
        weightSum += weight;
        largest = std::max(largest, weight);

        PointCorrespondenceFP pair;
        pair.dataPoint = p;
        pair.modelPoint = modelPoint;
        pair.weight = weight;
        pair.kind = 3;
        pair.source = PointCorrespondenceFP::kDepthSample;
        pair.inside = isInside;
        pairs.Push(pair);
    }

    if (settings.addPointCorrespondenceFromCloserModelPoints ||
        settings.addPointCorrespondenceFromModelPointsOutsideSilhouette) {
        ComputeCorrespondencesFromModelPoints(levels, user, fixedFrame, frame, mask, maskBox, pairs, weightSum);
    }

    // Every pair so far, including the weight-32 model-point pairs, becomes weight * 32 / largest.
    // For example, with largest 64: scale2 = 1024, and a weightSum of 640 becomes 320.
    if (largest > 0) {
        // The strongest sample pair weighs 32; the sum follows, halved first
        // as far as its product needs to stay in 32 bits.
        const int scale2 = static_cast<int>(std::floor(65536.0f / static_cast<float>(largest) + 0.5f));
        for (int i = 0; i < pairs.Size(); ++i) {
            pairs[i].weight = ScaledWeight(pairs[i].weight, 32, scale2);
        }
        // weightSum times (32 * scale2 + 32768) must stay below INT_MAX. Each halving is undone by
        // shifting one bit less, so the result stays about weightSum * 32 / largest.
        const int limit = INT_MAX / (32 * scale2 + 32768);
        int halvings = 0;
        while (weightSum >= limit && halvings < 15) {
            weightSum /= 2;
            ++halvings;
        }
        weightSum = vela_math::SaturateToInt((int64_t(weightSum) * 32 * scale2 + (int64_t(1) << (15 - halvings))) >>
                                             (16 - halvings));
    }

    // Constraints get the rescaled sum, which sets the head and elbow pair weights.
    AddConstraintsToCorrespondences(levels, constraints, fixedFrame, pairs, constraintMask, weightSum);
}

void TorsoFitting::ComputeCorrespondencesFromModelPoints(const MultiResDepthMapContainer& levels,
                                                         const UserInfo& user, const Frame3DFP& frame,
                                                         const Frame3D<float>&, const Array2D<bool>& mask,
                                                         const Box2D<int>& maskBox,
                                                         Array<PointCorrespondenceFP>& pairs, int& weightSum) const {
    // All model-point pairs are projected onto the distance-transform level; without complete maps
    // there, none are added.
    const Resolution levelA = levels.distanceTransformRes;
    if (levelA < 0 || levelA >= MultiResDepthMapContainer::kLevels || !HasMaps(levels[levelA])) {
        return;
    }
    const DepthMapContainer& a = levels[levelA];
    const int shift = 13;
    // In Q13, e * pixelSizeFactor * z >> 13 converts an exterior distance in pixels to millimetres
    // at depth z.
    const int pixelSizeFactor = a.converter->m_nPixelSizeFactorQ13;
    // The outside-silhouette pairs need the exterior distances on level A
    // and a level of the mask's size to check the way back.
    const Array2D<int>* exterior = a.exteriorDistanceMap;
    const DepthMapContainer* b = LevelOfMaskSize(levels, mask);
    // The exterior map must match level A's image size, since it is indexed by level A's pixel
    // coordinates.
    const bool silhouettePairs = settings.addPointCorrespondenceFromModelPointsOutsideSilhouette && exterior != nullptr &&
                                 b != nullptr && exterior->Columns() == static_cast<int>(a.depthMap->XRes()) &&
                                 exterior->Rows() == static_cast<int>(a.depthMap->YRes());
    const bool closerPairs = settings.addPointCorrespondenceFromCloserModelPoints;

    // A pixel counts as good when it lies in the mask box, on level b, labelled with this user and
    // set in the mask. This is only called when silhouettePairs holds, so b is non-null.
    const auto good = [&](int x, int y) {
        return x >= maskBox.min.x && x <= maskBox.max.x && y >= maskBox.min.y && y <= maskBox.max.y &&
               OnImage(*b, x, y) && b->labelMap->Data()[PixelIndex(*b, x, y)] == user.userId && mask(y, x);
    };

    const Array<Vector3D<int>>& points = body.torsoModel.pointSamplesFP;
    for (int i = 0; i < points.Size(); ++i) {
        const Vector3D<int>& m = points[i];
        const Vector3D<int> g = frame.FrameToWorld(m);
        const Vector2D<int> uv = a.converter->ProjectivePtUnbounded2DInt(g);
        if (!OnImage(a, uv.x, uv.y)) {
            continue;
        }
        const int index = PixelIndex(a, uv.x, uv.y);
        const int depth = a.depthMap->Data()[index];
        PointCorrespondenceFP pair;
        pair.modelPoint = m;
        pair.weight = 32;
        pair.kind = 3;
        pair.inside = true;
        // On a user pixel, the pair is kept only when the observed depth is less than the model
        // point's depth plus the tolerance. Its data point is the observed pixel's world point.
        if (a.labelMap->Data()[index] == user.userId) {
            if (!closerPairs || depth >= g.z + kSurfaceTolerance) {
                continue;
            }
            pair.dataPoint = frame.WorldToFrame(a.converter->WorldPtIntFP(uv.x, uv.y, depth));
            pair.source = PointCorrespondenceFP::kModelPointInFront;
        } else {
            // Off the user, the pair is kept when the pixel has no depth or the observed surface
            // lies more than the tolerance behind the model point.
            if (!silhouettePairs || (depth != 0 && depth <= g.z + kSurfaceTolerance)) {
                continue;
            }
            int e = 0;
            Vector2D<int> gradient;
            if (!DistanceFromEdges::GetExteriorDistanceData(*exterior, uv, e, gradient)) {
                continue;
            }
            const int gradientSquared = gradient.x * gradient.x + gradient.y * gradient.y;
            if (gradientSquared == 0) {
                continue;
            }
            const int length = vela_math::SaturateToInt((int64_t(e) * pixelSizeFactor * g.z) >> shift);
            Vector3D<int> move;
            // The image gradient becomes a direction in the frame-free world plane with y negated
            // and no depth part. The model point is moved against it by the converted distance.
            GetMovementVector(Vector3D<int>(gradient.x, -gradient.y, 0), gradientSquared, length, move);
            const Vector3D<int> t = g - move;
            const Vector2D<int> ab = b->converter->ProjectivePtUnbounded2DInt(t);
            if (!good(ab.x, ab.y)) {
                // About 1.5 pixels further in.
                const int r = static_cast<int>(std::sqrt(4096.0 * gradientSquared) + 0.5);
                if (!good(ab.x - (96 * gradient.x) / r, ab.y - (96 * gradient.y) / r)) {
                    continue;
                }
            }
            pair.dataPoint = frame.WorldToFrame(t);
            pair.source = PointCorrespondenceFP::kModelPointOutsideSilhouette;
        }
        pairs.Push(pair);
        // Model-point pairs add their weight to the sum so the later rescale and the constraint
        // weights account for them.
        weightSum += 32;
    }
}
