#pragma once

// Fits the user's calibrated torso model to each depth frame by iterative
// closest points in integer fixed point: depth samples of the torso paired
// with the model's surface, head and elbow constraints as extra pairs, and
// a weighted rigid solve of the torso frame constrained by an ICPType.
//
// One per user, bound to the user's body parameters and living as long as
// the feature extractor; ReadParameters before the first fit. Here: its
// data, records, configuration and the choice of sample spacing.

#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingRecords.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingSettings.h"
#include "FullBodySkeleton/FeatureExtractor/ICPType.h"
#include "QuorLibrary/Math/RigidTransformationSolver.h"
#include "QuorLibrary/Math/RigidTransformationSolver2D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Utilities/Array2D.h"

class MultiResDepthMapContainer;
class StateMachine;
class UserInfo;

class TorsoFitting {
public:
    using DepthMapSampleFP = torso_fitting::DepthMapSampleFP;
    using PointCorrespondenceFP = torso_fitting::PointCorrespondenceFP;
    using ConstraintFP = torso_fitting::ConstraintFP;

    // Sample and pair arrays are grown to this before they are filled.
    static constexpr int kSampleCapacity = 10000;

    explicit TorsoFitting(const BodyParameters& body);
    virtual ~TorsoFitting() = default;
    TorsoFitting(const TorsoFitting&) = delete;
    TorsoFitting& operator=(const TorsoFitting&) = delete;

    void ReadParameters(const std::string& fileName, bool verbose);
    const TorsoFittingSettings& Settings() const { return settings; }

    // The spacing of sampled pixels (1 or 2) for a point's depth and a base
    // spacing: closer points are sampled more sparsely, farther ones more
    // densely. Both outputs get the same value.
    static void ChooseDownscaleFactor(const Vector3D<float>& point, int base, float& stepA, float& stepB);

    // Replaces `pairs` with the pairs of depth samples and model points for
    // the torso at `frame`. For now it yields no pair: the sample pairing
    // comes with the fit's ICP steps, which override this; until then a
    // quick torso score is 0. Virtual so that scoring can be tested on
    // given pairs.
    virtual void ComputeCorrespondences(const MultiResDepthMapContainer& levels, const UserInfo& user,
                                        const Frame3D<float>& frame, const Array<DepthMapSampleFP>& samples, int step,
                                        Array<PointCorrespondenceFP>& pairs, const StateMachine& state,
                                        const Array2D<bool>& mask, const Box2D<int>& maskBox, ICPType type,
                                        bool offsetAlongNormals, int constraintMask) const;
    // The sum over the pairs of weight x |model point - data point|^2, each
    // term in 32 bits, added in float; 0 for none.
    float ComputeDistance(const Array<PointCorrespondenceFP>& pairs) const;

    // The user's body parameters, not owned.
    const BodyParameters& body;
    // Cleared and refilled in every ICP step.
    RigidTransformationSolver<float> solver;
    RigidTransformationSolver2D<float> solver2D;
    // One Q12 unit normal per pixel of the depth level, in world axes;
    // (0, 0, 0) for none.
    Array2D<Vector3D<int>> depthMapNormals;
    // The level samples are taken on; set by each fit's preprocessing.
    Resolution workingResolution;
    // The bend, twist and third sample sets.
    Array<DepthMapSampleFP> bendSamples;
    Array<DepthMapSampleFP> twistSamples;
    Array<DepthMapSampleFP> thirdSamples;
    // In insertion order.
    std::vector<ConstraintFP> constraints;
    TorsoFittingSettings settings;
    // The height range of the head-less bend region, mm.
    float noHeadMinHeight;
    float noHeadMaxHeight;
    Array2D<bool> torsoMaskForFitting;
    // World millimetres.
    Vector3D<float> headPosition;
};
