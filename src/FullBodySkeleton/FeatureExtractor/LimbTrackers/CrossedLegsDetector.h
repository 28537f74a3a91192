#pragma once

// Whether the leg tracker's left/right assignment of its two legs agrees
// with the depth image: a geometric test of crossed upper legs, and an image
// test that gives each leg a verdict, 0 (confirmed), 1 (the image speaks for
// swapped legs) or 2 (no decision). Leg arrays have two entries, left first;
// positions are world millimetres.
//
// The detector keeps the working records of its last image test; none of
// them changes the next frame's result.

#include <climits>
#include <cstdint>
#include <string>

#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Vector3D.h"

class BodyParameters;
class BodySegmentation;
class DepthMapContainer;
class MultiResDepthMapContainer;
class UserInfo;

class CrossedLegsDetector {
public:
    // One joint seen in the depth map.
    struct JointInfo {
        Vector3D<float> position;
        // Truncated pixel at the level; (0, 0) for a joint at or behind the
        // sensor.
        int column = 0;
        int row = 0;
        // The map's depth there (mm), 0 off the map.
        uint16_t depth = 0;
        // The world point of that pixel at that depth.
        Vector3D<float> surfacePoint;
        // The pixel's body part fits the joint.
        bool onOwnPart = false;
        // The surface point lies nearer the other leg's lower leg than its own.
        bool nearerOtherLeg = false;
    };

    // Ten samples along an image line.
    struct SegmentInfo {
        int samplesInImage = 0;
        int samplesOnUser = 0;
        // Every depth step between consecutive samples within [-80, 80] mm.
        bool smooth = false;
        int smallestStep = INT_MAX;
        int largestStep = INT_MIN;

        bool IsAllOnUser() const { return samplesInImage > 0 && samplesOnUser == samplesInImage; }
    };

    // Crossed upper legs: the right knee lies at least 0.3 hip widths beyond
    // the left knee toward the left (along the line between the frame hips),
    // and the two thighs (leg hip to knee) come within 0.3 hip widths of each
    // other. The torso frame, the feet and the text are not used.
    static bool UpperLegsAreCrossed1(const BodyParameters& body, const Frame3D<float>& torso,
                                     const Vector3D<float>* frameHips, const Vector3D<float>* hips,
                                     const Vector3D<float>* knees, const Vector3D<float>* feet, std::string& text);

    // The image test at the label level, at most QQVGA; writes both
    // verdicts. A level without depth, labels or converter decides nothing
    // (both 2). Without the hip-check flag no hip counts as well placed.
    void Run3(const MultiResDepthMapContainer& containers, const UserInfo& user,
              const BodySegmentation& segmentation, const Frame3D<float>& torso, const Vector3D<float>* hips,
              const Vector3D<float>* knees, const Vector3D<float>* feet, bool hipCheck, int* verdicts);

    // The two steps of Run3, in this order, on one level with depth,
    // labels and converter. The user is not used by the first, the
    // segmentation not by the second.
    void ComputeJointInfo(const DepthMapContainer& level, const UserInfo& user, const BodySegmentation& segmentation,
                          const Frame3D<float>& torso, const Vector3D<float>* hips, const Vector3D<float>* knees,
                          const Vector3D<float>* feet, bool hipCheck);
    void ComputeSegments(const DepthMapContainer& level, const UserInfo& user, const BodySegmentation& segmentation,
                         const Vector3D<float>* hips, const Vector3D<float>* knees, const Vector3D<float>* feet);

    JointInfo hipInfo[2];
    JointInfo kneeInfo[2];
    JointInfo footInfo[2];
    // Per leg: [0] hip to own knee, [1] own knee to own foot.
    SegmentInfo directSegments[2][2];
    // Per leg i: [0] hip i to the other leg's knee, [1] the other leg's
    // direct lower-leg record.
    SegmentInfo swappedSegments[2][2];
};
