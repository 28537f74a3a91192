#pragma once

// A second driver of the body segmentation: instead of a tracked pose it
// takes thirteen named joint positions and labels the pixels of a whole
// depth map that lie near the joints' depth range. Both label maps go to the
// development recorders on every run. Nothing in the system runs it.

#include <map>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentationBase.h"
#include "QuorLibrary/Math/Box3D.h"

class BodySegmentationByJoints : public BodySegmentationBase {
public:
    // The joint names. Joints are found by the address of their name, so a
    // caller passes these constants, not texts equal to them.
    static const char* const kHead;
    static const char* const kLShoulder;
    static const char* const kRShoulder;
    static const char* const kLElbow;
    static const char* const kRElbow;
    static const char* const kLWrist;
    static const char* const kRWrist;
    static const char* const kLHip;
    static const char* const kRHip;
    static const char* const kLKnee;
    static const char* const kRKnee;
    static const char* const kLAnkle;
    static const char* const kRAnkle;

    struct SJoint {
        Vector3D<float> position;
        char name[260] = {};
    };

    explicit BodySegmentationByJoints(const std::string& outputPath);
    ~BodySegmentationByJoints() override;

    // Stores the image size, inserts the joints at the origin and writes the
    // recorders' headers.
    void Initialize(int width, int height);
    void InitializeJoints();
    // An unknown name (or a text at another address) changes nothing.
    void SetJointPosition(const char* name, const Vector3D<double>& position);
    // The whole labelling of the depth map; always true.
    bool Run(const xn::DepthMetaData& depth, const WorldPointConverter<float>& converter, int frameId);

    void BuildSkeletonBox();
    void InitializeDataForProcess(const xn::DepthMetaData& depth);
    void BuildTorsoFrame();
    void BuildTorsoBoundingBox(Box3D<float>& box) const;
    void ComputeInitialBodySegmentation(const xn::DepthMetaData& depth);
    // Pixels within 200 mm of the two triangles of the four torso joints.
    void ComputeInitialTorsoSegmentation(const Frame3D<float>& torso, const xn::DepthMetaData& depth,
                                         float thickness);
    void ComputeInitialArmSegmentation(Side side, const xn::DepthMetaData& depth, int32_t k, float boxRadius);
    void ComputeInitialLegSegmentation(Side side, const xn::DepthMetaData& depth, int32_t k, float boxRadius);
    bool ReduceDepthMapToSkeleton(int unused);

    const Box3D<float>& GetSkeletonBox() const { return m_skeletonBox; }
    const Frame3D<float>& GetTorsoFrame() const { return m_torsoFrame; }

protected:
    const Vector3D<float>& Joint(const char* name) { return m_joints[name].position; }
    // Wrist (ankle), elbow (knee) and shoulder (hip) of one side as a lower
    // and an upper bone, with the search margin sqrt(R² + 200²) and a box
    // of half size R round each joint (empty at pixel (0, 0) for a joint
    // not in front of the camera).
    struct JointBones {
        float margin;
        Box2D<float> end, middle, root;
        Segment3DAccel<float> lower, upper;
    };
    JointBones Bones(const char* end, const char* middle, const char* root, float boxRadius);

    std::map<const char*, SJoint> m_joints;
    Box3D<float> m_skeletonBox;
    Frame3D<float> m_torsoFrame;
    int m_width;
    int m_height;
};
