#pragma once

// The geometric tests the arm and the leg tracker share on the current
// frame of one user: the extent of points along a limb line, whether a limb
// point is hidden behind something in front of it, and which body parts lie
// in front of the surroundings of a point. No state: every operation reads
// only its arguments and the radial-direction cache.
//
// A point at depth 0 or less is no point: it counts as occluded and as
// invisible in every direction.

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LimbType.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Box1D.h"
#include "QuorLibrary/Math/Line3DFP.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array.h"

class BodySegmentation;
class DepthMapContainer;
class SAPlanes;
class UserInfo;

class BaseTracker {
public:
    // A point sampled along a limb section and how much of it the depth
    // image shows (0 hidden to 1 fully visible); the occlusion states are
    // summed from such samples.
    struct OcclusionSample {
        Vector3D<float> point;
        float visibility = 0.0f;
    };

    // mm: a sample of another user or the background hides a point only
    // when it lies this much in front of it.
    static constexpr int kForeignOccluderMargin = 150;
    // mm: the sampling radius of the occlusion check, and of the surrounding
    // occlusions.
    static constexpr int kOcclusionRadius = 100;
    static constexpr int kSurroundingRadius = 50;
    // mm: how far in front of a point a surrounding sample must lie to hide it.
    static constexpr int kSurroundingOccluderMargin = 100;

    // The interval of the points' parameters along the line, in whole mm;
    // empty (INT_MAX, INT_MIN) without points. Float coordinates are
    // truncated toward zero first.
    Box1D<int> ComputeParamBounds(const Line3DFP& line, const Array<Vector3D<int> >& points) const;
    Box1D<int> ComputeParamBounds(const Line3DFP& line, const Array<Vector3D<float> >& points) const;
    // The same over the points closer than maxDistance mm to the line.
    Box1D<int> ComputeExtendedParamBounds(const Line3DFP& line, const Array<Vector3D<float> >& points,
                                          int maxDistance) const;

    // True when no image sample 100 mm around the limb point shows an
    // occluder: a pixel off the image box, another body part of the user
    // more than depthMargin mm in front, or another user or the background
    // more than 150 mm in front (never the floor, when planes are given).
    // Modes: 0 samples along the limb's image direction, 1 the forward half
    // of 8 directions, 3 the two perpendiculars, any other all 8 (mode 2
    // ignores the direction).
    bool CheckNotOccluded(const DepthMapContainer& depth, const UserInfo& user, const BodySegmentation& segmentation,
                          LimbType limb, Side side, const Vector3D<float>& point, int mode,
                          const Vector3D<float>& direction, int depthMargin, const SAPlanes* planes) const;

    // Appends to out (count entries at least) the body part of each of count
    // samples 50 mm around the point that lies more than 100 mm in front of
    // it (Unknown without a segmentation label, or off the image); returns
    // how many. Float points are rounded to whole mm first.
    int ComputeSurroundingOcclusions(const DepthMapContainer& depth, const BodySegmentation* segmentation,
                                     const Vector3D<int>& point, int count, BodyPart* out) const;
    int ComputeSurroundingOcclusions(const DepthMapContainer& depth, const BodySegmentation* segmentation,
                                     const Vector3D<float>& point, int count, BodyPart* out) const;

    // The share (0, 0.25, ... 1) of the four surrounding samples not hidden
    // by something other than the limb itself.
    float ComputePointVisibility(const DepthMapContainer& depth, const BodySegmentation* segmentation,
                                 LimbType limb, Side side, const Vector3D<float>& point) const;
    float ComputePointVisibility(const DepthMapContainer& depth, const BodySegmentation* segmentation,
                                 LimbType limb, Side side, const Vector3D<int>& point) const;

    // Whether one of the four surrounding samples is hidden by that part.
    bool IsOccludedBySpecificBodyPart(const DepthMapContainer& depth, const BodySegmentation* segmentation,
                                      const Vector3D<float>& point, BodyPart part) const;
};
