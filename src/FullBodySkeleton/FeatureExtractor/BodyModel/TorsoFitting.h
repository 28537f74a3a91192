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
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Frame3DFP.h"
#include "QuorLibrary/Math/Matrix3X3.h"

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

    // Replaces `pairs` with the pairs for the torso at `frame`, in its
    // coordinates: every step-th sample near the model surface, model points
    // the depth map contradicts, and the constraints enabled by the bits of
    // constraintMask (-1: all). `type` is not read, and the flag (pairs
    // offset along the normals) is never set. Virtual so that scoring can be
    // tested on given pairs.
    virtual void ComputeCorrespondences(const MultiResDepthMapContainer& levels, const UserInfo& user,
                                        const Frame3D<float>& frame, const Array<DepthMapSampleFP>& samples, int step,
                                        Array<PointCorrespondenceFP>& pairs, const StateMachine& state,
                                        const Array2D<bool>& mask, const Box2D<int>& maskBox, ICPType type,
                                        bool offsetAlongNormals, int constraintMask) const;
    // The sum over the pairs of weight x |model point - data point|^2, each
    // term in 32 bits, added in float; 0 for none.
    float ComputeDistance(const Array<PointCorrespondenceFP>& pairs) const;

    // ---- Pairs, constraints and the ICP loops ------------------------------

    // What a fit records for inspection; the loops pass it through untouched.
    struct ICPDebugInfo {};

    void ResetConstraints();
    // Pulls the model's head point onto the head (world mm).
    void AddHeadConstraint(const Vector3D<int>& head);
    // Keeps the side's model shoulder between minDistance and maxDistance mm
    // from the elbow (world mm).
    void AddElbowConstraint(Side side, const Vector3D<int>& elbow, int minDistance, int maxDistance);
    // Appends pairs of model points that the depth map contradicts: behind
    // the observed surface (source 2) or outside the silhouette (source 3);
    // each adds 32 to weightSum.
    void ComputeCorrespondencesFromModelPoints(const MultiResDepthMapContainer& levels, const UserInfo& user,
                                               const Frame3DFP& frame, const Frame3D<float>& floatFrame,
                                               const Array2D<bool>& mask, const Box2D<int>& maskBox,
                                               Array<PointCorrespondenceFP>& pairs, int& weightSum) const;
    // Appends one pair per enabled constraint; a head pair weighs
    // min(weightSum, 4096), an elbow pair half of that.
    void AddConstraintsToCorrespondences(const MultiResDepthMapContainer& levels,
                                         const std::vector<ConstraintFP>& constraintList, const Frame3DFP& frame,
                                         Array<PointCorrespondenceFP>& pairs, int constraintMask,
                                         int weightSum) const;
    // out := v scaled to `length`, lengthSquared being |v|^2; zero for a
    // null v.
    static void GetMovementVector(const Vector3D<int>& v, int lengthSquared, int length, Vector3D<int>& out);

    // The single-type fit from startFrame; true with the start frame when
    // the first step fails, false only without samples.
    bool ComputeFitByICP(const MultiResDepthMapContainer& levels, const UserInfo& user,
                         const Vector3D<float>& reference, const Vector3D<float>& centreOfMass,
                         const Frame3D<float>& startFrame, const Array<DepthMapSampleFP>& samples, ICPType type,
                         Frame3D<float>& result, Array<PointCorrespondenceFP>& pairs, ICPDebugInfo* debug,
                         const StateMachine& state, const Array2D<bool>& mask, const Box2D<int>& maskBox);
    // Alternating steps of type1 on samples1 and type2 on samples2, on every
    // third sample, refined on every sample once converged; false when the
    // first step of a pass fails.
    bool ComputeFitByStaggeredICP(const MultiResDepthMapContainer& levels, const UserInfo& user,
                                  const Vector3D<float>& reference, const Vector3D<float>& centreOfMass,
                                  const Frame3D<float>& startFrame, const Array<DepthMapSampleFP>& samples1,
                                  ICPType type1, const Array<DepthMapSampleFP>& samples2, ICPType type2,
                                  const Array<DepthMapSampleFP>& samples3, Frame3D<float>& result,
                                  Array<PointCorrespondenceFP>& pairs, ICPDebugInfo* debug, float dataQuality,
                                  const StateMachine& state, const Array2D<bool>& mask, const Box2D<int>& maskBox,
                                  int frameId, int constraintMask);
    // One pairing and solve, moving `frame` as `type` allows.
    bool ICPStep(const MultiResDepthMapContainer& levels, const UserInfo& user, const Vector3D<float>& centreOfMass,
                 const Frame3D<float>& frame, const Array<DepthMapSampleFP>& samples, int step, ICPType type,
                 int iteration, Frame3D<float>& newFrame, Array<PointCorrespondenceFP>& pairs, ICPDebugInfo* debug,
                 const StateMachine& state, const Array2D<bool>& mask, const Box2D<int>& maskBox,
                 int constraintMask, bool keepPairs);
    bool IsConverged(const Frame3D<float>& before, const Frame3D<float>& after, ICPDebugInfo* debug) const;
    // The rigid motion in the plane across `axis` through `pivot` (torso
    // frame), from the given 3-D sums or, without them, from the pairs.
    bool SolveTransformation2D(const Array<PointCorrespondenceFP>& pairs, const RigidTransformationSolver<float>* sums3D,
                               const Vector3D<float>& pivot, const Vector3D<float>& axis, bool rotationOnly,
                               Matrix3X3<float>& rotation, Vector3D<float>& translation, int unused,
                               bool zeroFirstTranslation);
    // The weighted pair sums about pivot, weights brought from Q5 to Q2. The
    // sums are 64-bit: ten thousand pairs of constraint weight at metre
    // offsets leave 32 bits.
    static void AddPointCorrespondences3D(RigidTransformationSolver<int64_t>& sums,
                                          const Array<PointCorrespondenceFP>& pairs, const Vector3D<int>& pivot);
    // The same in the plane of the first two columns of basis, in Q12.
    static void AddPointCorrespondences2D(RigidTransformationSolver2D<float>& out,
                                          const Array<PointCorrespondenceFP>& pairs, const Matrix3X3<float>& basis,
                                          const Vector3D<int>& pivot);
    // The frame turned about the head until the torso holds centreOfMass
    // (at most 100 turns).
    Frame3D<float> ProjectTorsoToContainApproximateCOM(const Vector3D<float>& centreOfMass,
                                                       const Frame3D<float>& frame) const;
    // The model's head point's height in the torso frame, mm.
    float HeadPointHeight() const;
    // The integer sums of the step being solved.
    RigidTransformationSolver<int64_t> fixedPointSums;

    // ---- Data -------------------------------------------------------------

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
