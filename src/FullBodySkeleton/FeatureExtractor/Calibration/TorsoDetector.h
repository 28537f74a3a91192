#pragma once

// One user's torso in the current frame, found without the torso model: a
// torso mask with its pixel box, the torso centre in world millimetres and a
// frame whose axes are the principal axes of the torso pixels (long axis
// first, then the width, then the thickness with a non-negative z).
//
// Two ways each frame: Run scans the user's pixels that the hand filter does
// not mark as narrow lines, down from an estimated top of the torso, and then
// narrows the box to gaps beside the torso (hanging arms); or
// FindTorsoMaskFromPrevPose keeps the user's pixels inside the previous
// pose's projected torso box and depth range that lie on none of its limbs.
//
// Only the mask pixels inside the box are meaningful; outside it they may
// hold earlier frames. A user without pixels, or whose centre has no depth,
// yields an empty box, a centre of depth 0 and no torso candidate.

#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Box3D.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/Array2D.h"

class BodyParameters;
class HandFilter;
class PoseWithOrientations;
class TorsoCandidate;

class TorsoDetector {
public:
    // Both must outlive the detector.
    TorsoDetector(const BodyParameters& body, const HandFilter& handFilter);
    TorsoDetector(const TorsoDetector&) = delete;
    TorsoDetector& operator=(const TorsoDetector&) = delete;

    void Run(const DepthMapContainer& level, const UserInfo& user, bool computeAxes);
    // Moves the box's sides inward to the innermost column of a run of empty
    // histogram columns within the margin beyond the narrowest torso; only
    // the point's depth is read.
    void MakeTorsoMaskThinner(const Vector3D<float>& point, const WorldPointConverterBase<float>& converter);
    // With the given body dimensions instead of the bound ones.
    void FindTorsoMaskFromPrevPose(const PoseWithOrientations& pose, const DepthMapContainer& level,
                                   const UserInfo& user, const BodyParameters& body, bool computeAxes);
    // The pose's shoulders and hips, widened by 50 mm across, 20 mm
    // vertically and 400 mm in depth.
    static void TorsoBoundingBox(const PoseWithOrientations& pose, Box3D<float>& box);
    // The shoulders' and hips' pixels, grown by 100 mm at the torso centre's
    // depth. Joint depths below 0 count as 0 and beyond 65535 as 65535.
    static void TorsoProjBoundingBox(const PoseWithOrientations& pose, const DepthMapContainer& level,
                                     Box2D<int>& box);
    // Whether the world point belongs to one of the pose's limbs or to the
    // region above and beside the shoulders.
    static bool IsPointOnLimbs(const PoseWithOrientations& pose, const BodyParameters& body,
                               const Vector3D<float>& point, bool onNarrowLine, bool aboveShoulders);
    // A half turn about the first axis when the third axis points along the
    // hint.
    void AdjustTorsoOrientationUsingHint(const Vector3D<float>& hint);
    // Appends one candidate unless the frame's origin is exactly the origin.
    void GetTorsoCandidates(Array<TorsoCandidate>& candidates) const;

    Array<int> columnHistogram;
    Vector3D<float> torsoCenter;
    Frame3D<float> torsoAxesFrame;
    Array2D<bool> detectedTorsoMask;
    Box2D<int> detectedTorsoBox;
    // mm²: the area of torso pixels after which Run may end its scan.
    float minTorsoArea;

private:
    // Running sums over the torso pixels just found.
    struct PixelSums {
        int count = 0;
        float column = 0;
        float row = 0;
        float depth = 0;
        Box2D<int> box;
        void Add(int x, int y, int z);
    };

    // Whether the hand filter marks the pixel; a map not sized for the level
    // marks nothing outside itself.
    bool OnNarrowLine(int x, int y) const;
    void ShapeMask(const DepthMapContainer& level);
    void CenterAndAxes(const DepthMapContainer& level, const PixelSums& sums, bool computeAxes);

    const BodyParameters& m_body;
    const HandFilter& m_handFilter;
};
