// The plain depth samples of the single-stage fit: one full-weight sample
// per admitted pixel of the user's box, and the per-frame preparation that
// empties the sample sets.

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingPixels.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"

using namespace torso_fitting;

// Must run before the sampling: PrecomputeDepthMapSamples reads the level at workingResolution and
// edits the mask about headPosition, both stored here. All three sample sets are emptied, so a set
// not sampled again holds no earlier samples.
bool TorsoFitting::Preprocess(const MultiResDepthMapContainer&, Resolution resolution, const UserInfo&,
                              Vector3D<float>, const Vector3D<float>& head, const Frame3D<float>&,
                              const DistanceFromEdges&) {
    workingResolution = resolution;
    headPosition = head;
    bendSamples.Clear();
    twistSamples.Clear();
    thirdSamples.Clear();
    return true;
}

bool TorsoFitting::PrecomputeDepthMapSamples(const MultiResDepthMapContainer& levels, const UserInfo& user,
                                             const Array2D<bool>& mask, const Box2D<int>& maskBox,
                                             const Vector3D<float>&, const Frame3D<float>& frame, bool firstSet,
                                             Array<DepthMapSampleFP>& samples) {
    if (samples.Capacity() < kSampleCapacity) {
        samples.EnsureCapacity(kSampleCapacity, false);
    }
    samples.Clear();
    // workingResolution comes from Preprocess, which must have set it to a level that exists.
    const DepthMapContainer& level = levels[workingResolution];
    const TorsoFittingSettings& s = settings;
    // firstSet chooses between the two groups of mask settings; the keys of the second group end
    // in 2. The mask is rebuilt in torsoMaskForFitting on every call.
    if (firstSet) {
        ComputeTorsoMaskForFitting(level, user, mask, maskBox, frame, headPosition, s.removeNarrowPixelsFromMask,
                                   s.removeHeadFromMask, s.addHeadToMask, s.removeStomachFromMask,
                                   s.removeShouldersFromMask, s.removeLegsFromMask);
    } else {
        ComputeTorsoMaskForFitting(level, user, mask, maskBox, frame, headPosition, s.removeNarrowPixelsFromMask2,
                                   s.removeHeadFromMask2, s.addHeadToMask2, s.removeStomachFromMask2,
                                   s.removeShouldersFromMask2, s.removeLegsFromMask2);
    }
    // The mask is passed on only when useTorsoMaskForFitting is set. Without it, each pixel of the
    // clipped user box becomes a sample, whatever its label.
    PrecomputeDepthMapSamples(level, user, s.useTorsoMaskForFitting ? &torsoMaskForFitting : nullptr,
                              firstSet ? s.depthMapSampleDownscale : s.depthMapSampleDownscale2, samples);
    return true;
}

// Pushes one sample per admitted pixel, row by row. Each sample's column and row are pixels at
// this level.
bool TorsoFitting::PrecomputeDepthMapSamples(const DepthMapContainer& level, const UserInfo& user,
                                             const Array2D<bool>* mask, int, Array<DepthMapSampleFP>& samples) {
    samples.Clear();
    Box2D<int> box = UserBox(user, level);
    // The mask is indexed by the box's pixels, so the box is cut to the mask's size.
    if (mask != nullptr) {
        box.max.x = std::min(box.max.x, mask->Columns() - 1);
        box.max.y = std::min(box.max.y, mask->Rows() - 1);
    }
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            if (mask != nullptr && !(*mask)(y, x)) {
                continue;
            }
            DepthMapSampleFP sample;
            sample.column = x;
            sample.row = y;
            sample.point = WorldPoint(level, x, y);
            // 32 is full weight in Q5.
            sample.weight = 32;
            sample.flag = false;
            samples.Push(sample);
        }
    }
    return true;
}
