#pragma once

// Measures a user's height frame by frame from a whole-body pose (the
// learned estimator's), the depth map and the floor, and keeps the last 30
// measurements for their mean. A frame is measured only when the head is
// away from the top of the image and matches the depth map and the legs and
// the spine are straight: the height is the head top's height above the
// floor, checked against the distance to the feet, or that distance alone
// without a floor. The feature extractor owns one per user.
//
// Measurements are not bounded: whatever passes the tests enters the
// history.

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "QuorLibrary/Math/Plane.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "QuorLibrary/Utilities/CyclicBuffer.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnSceneMetaData.h"

class PoseWithOrientations;
class SceneAnalyzer;
class UserInfo;

class BodyMeasurements {
public:
    static constexpr int kHistory = 30;

    BodyMeasurements();
    BodyMeasurements(const BodyMeasurements&) = delete;
    BodyMeasurements& operator=(const BodyMeasurements&) = delete;

    // One attempt on the frame: the scene analyzer gives its 160x120 label
    // map and its floor. body is not read.
    void Run(const xn::DepthMetaData& depthMap, const WorldPointConverterBase<float>& converter, const UserInfo& user,
             SceneAnalyzer& sceneAnalyzer, const PoseWithOrientations& pose, const BodyParameters& body);
    // Empties the history; the mean is unavailable.
    void Reset();

    // The attempt on the label map and the floor (null: none known).
    void ImproveHeight(const xn::DepthMetaData& depthMap, const WorldPointConverterBase<float>& converter,
                       const UserInfo& user, const xn::SceneMetaData& labels, const Plane<float>* floor,
                       const PoseWithOrientations& pose, const BodyParameters& body);
    // The head 100 mm or more below the image top and fitting the depth
    // map, and the skeleton straight.
    static bool IsPoseSuitableForheightEstimation(const xn::DepthMetaData& depthMap,
                                                  const WorldPointConverterBase<float>& converter,
                                                  const PoseWithOrientations& pose);
    // Walks up from the head's pixel over at most 300 mm of pixels to the
    // jump behind the head's top; false when something nearer covers the
    // head, another user lies above it, no jump comes, or a hand is within
    // 400 mm of the top.
    static bool GetHeadTop(const xn::DepthMetaData& depthMap, const WorldPointConverterBase<float>& converter,
                           const UserInfo& user, const xn::SceneMetaData& labels, const PoseWithOrientations& pose,
                           Vector3D<float>& headTop);
    // The bottoms of the feet that fit the depth map, lie 100 mm or more
    // above the image bottom and reach the floor: 2 (foot is their
    // midpoint), 1 (that foot's bottom) or 0.
    static int GetFootPosition(const xn::DepthMetaData& depthMap, const WorldPointConverterBase<float>& converter,
                               const UserInfo& user, const xn::SceneMetaData& labels,
                               const PoseWithOrientations& pose, Vector3D<float>& foot);
    // Walks down from the foot's pixel over less than 150 mm of pixels, and
    // not into the label map's last two rows, to the first pixel without
    // the user's label; false when the surface breaks off first.
    static bool GetFootBottom(const xn::DepthMetaData& depthMap, const WorldPointConverterBase<float>& converter,
                              const UserInfo& user, const xn::SceneMetaData& labels, const Vector3D<float>& foot,
                              Vector3D<float>& bottom);
    // The point's pixel within margin millimetres (at its depth) of the
    // asked image borders.
    static bool PointNearFOV(const WorldPointConverterBase<float>& converter, const Vector3D<float>& point,
                             float margin, bool top, bool bottom, bool sides);
    // The depth at the point's pixel lies at most 200 mm before and 60 mm
    // behind the point.
    static bool JointFitsDepth(const xn::DepthMetaData& depthMap, const WorldPointConverterBase<float>& converter,
                               const Vector3D<float>& point);
    // Every leg segment within about 25 degrees of the spine, and the left
    // knee fitting the depth map.
    static bool SkeletonIsStraight(const xn::DepthMetaData& depthMap, const WorldPointConverterBase<float>& converter,
                                   const PoseWithOrientations& pose);
    // Adds a measurement; the mean is available from the eighth on.
    void UpdateHeightArray(const BodyParameters& body, float height);

    CyclicBuffer<BodyParameters, kHistory> heightHistory;
    // Its height is the mean measured height.
    BodyParameters meanParameters;
    bool meanHeightAvailable;
};
