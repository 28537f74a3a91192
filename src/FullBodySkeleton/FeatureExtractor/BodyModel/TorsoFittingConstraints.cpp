// The head and elbow constraints of the torso fit and the pairs they add to
// each ICP step.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "QuorLibrary/Math/SaturatingCast.h"

namespace {

// A pushed elbow pair is dropped when the observed surface lies this far (mm)
// behind its data point, and weakened from the second distance on.
constexpr int kFreeSpaceLimit = 60;
// Between kFreeSpaceRamp and kFreeSpaceLimit the weight is half divided by the excess over 40; for
// example, room 50 gives half / 10, and room 41 keeps half.
constexpr int kFreeSpaceRamp = 40;

// The depth of the level's pixel under a world point; false off the image
// or without a depth map.
bool DepthUnder(const DepthMapContainer& level, const Vector3D<int>& world, int& pixelDepth, int& pointDepth) {
    if (level.depthMap == nullptr || level.converter == nullptr) {
        return false;
    }
    // The projection yields pixel coordinates in x and y and the point's depth in z; being
    // unbounded, off-image points are rejected by the check below.
    const Vector3D<int> q = level.converter->ProjectivePtUnboundedInt(world);
    const int width = static_cast<int>(level.depthMap->XRes());
    const int height = static_cast<int>(level.depthMap->YRes());
    if (q.x < 0 || q.y < 0 || q.x >= width || q.y >= height) {
        return false;
    }
    // The depth map is indexed row-major with the depth map's own width.
    pixelDepth = level.depthMap->Data()[q.y * width + q.x];
    pointDepth = q.z;
    return true;
}

}  // namespace

void TorsoFitting::ResetConstraints() { constraints.clear(); }

// The head point sits above the torso centre by half the head, the neck and half the torso; for
// example, 240, 100 and 500 give 120 + 100 + 250 = 470.
float TorsoFitting::HeadPointHeight() const {
    return body.headHeight / 2.0f + body.neckHeight + body.torsoHeight / 2.0f;
}

void TorsoFitting::AddHeadConstraint(const Vector3D<int>& head) {
    if (!settings.useHeadConstraint) {
        return;
    }
    ConstraintFP c;
    c.target = head;
    // With both distances 0, any offset between the head target and this model point is pulled to
    // zero.
    c.modelPoint = Vector3D<int>(0, static_cast<int>(HeadPointHeight()), 0);
    c.minDistance = 0;
    c.maxDistance = 0;
    c.weight = static_cast<int>(settings.headConstraintWeight);
    c.type = ConstraintFP::kHead;
    constraints.push_back(c);
}

void TorsoFitting::AddElbowConstraint(Side side, const Vector3D<int>& elbow, int minDistance, int maxDistance) {
    if (!settings.useElbowConstraints) {
        return;
    }
    // The left side lies on the frame's negative x, the right side on positive x.
    const float halfShoulder = side == L ? -body.shoulderWidth / 2.0f : body.shoulderWidth / 2.0f;
    ConstraintFP c;
    c.target = elbow;
    c.modelPoint = Vector3D<int>(static_cast<int>(halfShoulder), static_cast<int>(body.torsoHeight / 2.0f), 0);
    c.minDistance = minDistance;
    c.maxDistance = maxDistance;
    // A fixed length overrides the caller's bounds, so the elbow is held exactly one upper-arm
    // length from the shoulder point.
    if (settings.elbowConstraintFixedLength) {
        c.minDistance = static_cast<int>(body.upperArmLength);
        c.maxDistance = c.minDistance;
    }
    // This stored weight is replaced for head and elbow types when the pairs are built.
    c.weight = static_cast<int>(settings.elbowConstraintWeight);
    c.type = ConstraintFP::kElbow;
    constraints.push_back(c);
}

// Scales v to the given length: r = round(sqrt(1024 * lengthSquared)) = 32 |v|, so 32 * length * v
// / r = length * v / |v|. For example, v = (3,4,0), lengthSquared 25 and length 10 give r = 160
// and out = (6, 8, 0). A zero vector yields a zero move.
void TorsoFitting::GetMovementVector(const Vector3D<int>& v, int lengthSquared, int length, Vector3D<int>& out) {
    // The products leave 32 bits for metre lengths along metre vectors.
    const int64_t px = int64_t(length) * v.x;
    const int64_t py = int64_t(length) * v.y;
    const int64_t pz = int64_t(length) * v.z;
    const float scaled = static_cast<float>(int64_t(1024) * lengthSquared);
    const int r = static_cast<int>(std::sqrt(static_cast<double>(scaled)) + 0.5);
    if (r <= 0) {
        out = Vector3D<int>(0, 0, 0);
        return;
    }
    out = Vector3D<int>(vela_math::SaturateToInt(32 * px / r), vela_math::SaturateToInt(32 * py / r), vela_math::SaturateToInt(32 * pz / r));
}

void TorsoFitting::AddConstraintsToCorrespondences(const MultiResDepthMapContainer& levels,
                                                   const std::vector<ConstraintFP>& constraintList,
                                                   const Frame3DFP& frame, Array<PointCorrespondenceFP>& pairs,
                                                   int constraintMask, int weightSum) const {
    // Head pairs weigh the sample weight sum capped at 4096, and elbow pairs weigh half of that.
    const int full = std::min(weightSum, 4096);
    const int half = full >> 1;
    // Without a valid working resolution, pushing elbow pairs cannot be checked against depth and
    // are dropped.
    const bool haveLevel = workingResolution >= 0 && workingResolution < MultiResDepthMapContainer::kLevels;
    for (const ConstraintFP& c : constraintList) {
        if (c.type == ConstraintFP::kDisabled) {
            continue;
        }
        // Types 0 to 3 are filtered by their mask bit, so a mask of -1 passes all of them; other
        // types are never masked.
        if (c.type >= 0 && c.type <= 3 && (constraintMask & (1 << c.type)) == 0) {
            continue;
        }
        const Vector3D<int> local = frame.WorldToFrame(c.target);
        const Vector3D<int> delta = local - c.modelPoint;
        const int squared = vela_math::SaturateToInt(int64_t(delta.x) * delta.x + int64_t(delta.y) * delta.y +
                                         int64_t(delta.z) * delta.z);
        const int distance = static_cast<int>(std::sqrt(static_cast<double>(squared)) + 0.5);
        Vector3D<int> dataPoint = c.modelPoint;
        bool pushesAway = false;
        Vector3D<int> move;
        // Beyond maxDistance the data point lies toward the target by the excess, pulling the
        // model point in. Inside minDistance it lies on the opposite side by the shortfall,
        // pushing it away. In between the data point equals the model point, leaving no residual.
        // When min equals max, as for the head, the first branch always applies.
        if (distance >= c.maxDistance) {
            GetMovementVector(delta, squared, distance - c.maxDistance, move);
            dataPoint = c.modelPoint + move;
        } else if (distance <= c.minDistance) {
            GetMovementVector(delta, squared, c.minDistance - distance, move);
            dataPoint = c.modelPoint - move;
            pushesAway = true;
        }
        int weight = c.weight;
        if (c.type == ConstraintFP::kHead) {
            weight = full;
        } else if (c.type == ConstraintFP::kElbow) {
            weight = half;
            if (pushesAway) {
                // Pushing the shoulder out is only believed where the depth
                // map leaves room for it.
                int pixelDepth = 0;
                int pointDepth = 0;
                if (!haveLevel || !DepthUnder(levels[workingResolution], frame.FrameToWorld(dataPoint), pixelDepth,
                                              pointDepth)) {
                    continue;
                }
                // Room is the observed surface depth minus the pushed point's depth; positive
                // means the surface lies behind the point.
                const int room = pixelDepth - pointDepth;
                if (room > kFreeSpaceLimit) {
                    continue;
                }
                if (room > kFreeSpaceRamp) {
                    weight = half / (room - kFreeSpaceRamp);
                }
            }
        }
        PointCorrespondenceFP pair;
        pair.dataPoint = dataPoint;
        pair.modelPoint = c.modelPoint;
        pair.weight = weight;
        // Constraint pairs are appended after ComputeCorrespondences rescales weights, so these
        // weights are not rescaled.
        pair.kind = 3;
        pair.source = PointCorrespondenceFP::kConstraint;
        pair.inside = false;
        pairs.Push(pair);
    }
}
