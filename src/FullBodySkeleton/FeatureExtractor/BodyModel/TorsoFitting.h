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

class BodySegmentation;
class DepthMapContainer;
class DistanceFromEdges;
class FrameMotionModel;
class MultiResDepthMapContainer;
class SensorTime;
class StateMachine;
class UserInfo;
template <typename T>
class Sphere;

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

    // ---- The depth side of the fit: preparation, the fitting mask, the
    // plain and staged samples, the depth-map normals. ----
    using HeadWeightData = torso_fitting::HeadWeightData;

    // Stores the working level and the head, and empties the three sample
    // sets; the other arguments belong to the calling convention. True.
    bool Preprocess(const MultiResDepthMapContainer& levels, Resolution resolution, const UserInfo& user,
                    Vector3D<float> centreOfMass, const Vector3D<float>& head, const Frame3D<float>& startFrame,
                    const DistanceFromEdges& edges);
    // The depth-map normals of level min(native, QQVGA) over the box of the
    // three sample sets' pixels.
    void Preprocess2(const MultiResDepthMapContainer& levels, const UserInfo& user, const DistanceFromEdges& edges);

    // Builds the fitting mask at the working level with the first (true) or
    // second switch set and refills samples from it (or from the whole user
    // box without UseTorsoMaskForFitting). The spheres are centred on the
    // stored head; `head` is not read. Always true.
    bool PrecomputeDepthMapSamples(const MultiResDepthMapContainer& levels, const UserInfo& user,
                                   const Array2D<bool>& mask, const Box2D<int>& maskBox, const Vector3D<float>& head,
                                   const Frame3D<float>& frame, bool firstSet, Array<DepthMapSampleFP>& samples);
    // One full-weight sample per pixel of the user box whose mask flag is
    // set, or per pixel without a mask (labels and depth not tested). Every
    // pixel is visited: `downscale` is not read. Always true.
    bool PrecomputeDepthMapSamples(const DepthMapContainer& level, const UserInfo& user, const Array2D<bool>* mask,
                                   int downscale, Array<DepthMapSampleFP>& samples);
    // torsoMaskForFitting from the caller's mask (or the user's labels),
    // edited by the switches in step order. Always true.
    bool ComputeTorsoMaskForFitting(const DepthMapContainer& level, const UserInfo& user, const Array2D<bool>& mask,
                                    const Box2D<int>& maskBox, const Frame3D<float>& frame, const Vector3D<float>& head,
                                    bool fromMask, bool removeHead, bool addHead, bool keepChest,
                                    bool removeShoulders, bool removeBelowTorso);
    // Writes !remove into the user's pixels strictly inside the sphere and
    // its approximate image box (inside), or strictly outside the sphere or
    // that box (!inside); pixels on the sphere keep their flag. `box` is not
    // read: the user's box bounds the work.
    void IntersectSphereWithMask(const DepthMapContainer& level, const UserInfo& user, Array2D<bool>& mask,
                                 const Box2D<int>& box, const Sphere<float>& sphere, bool remove, bool inside);
    // Q12 normals of the user's pixels inside box, at least two pixels from
    // the image border, from the depths two pixels to each side; (0, 0, 0)
    // where a neighbour has no depth or lies more than 80 mm off. Other
    // entries keep their values unless the map changes shape.
    void ComputeDepthMapNormals(const DepthMapContainer& level, const UserInfo& user, const DistanceFromEdges& edges,
                                const Box2D<int>& box);

    // The staged fit's bend samples: torso-mask pixels of the torso box on
    // the torso side of the head, between the head radius and the torso's
    // far end. Limb flags: left arm, right arm, left leg, right leg.
    void PrecomputeDepthMapSamplesForBendWithOutliers(
        const MultiResDepthMapContainer& levels, const UserInfo& user, const Array2D<bool>& mask,
        const Box2D<int>& maskBox, const Vector3D<float>& head, const Frame3D<float>& frame, int downscale,
        Array<DepthMapSampleFP>& samples, const BodySegmentation& segmentation, const FrameMotionModel& motion,
        bool leftArm, bool rightArm, bool leftLeg, bool rightLeg, const SensorTime& time);
    // The twist samples: the user's pixels (mask not read) around the head
    // out to the shoulders plus 100 mm, on the torso side.
    void PrecomputeDepthMapSamplesForTwistWithOutliers(
        const MultiResDepthMapContainer& levels, const UserInfo& user, const Array2D<bool>& mask,
        const Box2D<int>& maskBox, const Vector3D<float>& head, const Frame3D<float>& frame, int downscale,
        Array<DepthMapSampleFP>& samples, const BodySegmentation& segmentation, const FrameMotionModel& motion,
        bool leftArm, bool rightArm, bool leftLeg, bool rightLeg, const SensorTime& time);
    // Without a usable head: weighted bend samples from the estimated neck
    // down, and the top third of them as twist samples.
    void PrecomputeDepthMapSamplesWithoutHeadWithOutliers(
        const MultiResDepthMapContainer& levels, const UserInfo& user, const Array2D<bool>& mask,
        const Box2D<int>& maskBox, const Vector3D<float>& head, const Frame3D<float>& frame,
        const DistanceFromEdges& edges, int downscale, Array<DepthMapSampleFP>& twistOut,
        Array<DepthMapSampleFP>& bendOut, const BodySegmentation& segmentation, const FrameMotionModel& motion,
        const Array2D<bool>& narrowLines, const StateMachine& state, bool leftArm, bool rightArm, bool leftLeg,
        bool rightLeg, const SensorTime& time);
    // Sets noHeadMinHeight and noHeadMaxHeight, fills samples and counts
    // them into the n bins of histogram (none for n < 1).
    void PrecomputeBendSamplesForNoHeadWithOutliers(
        const MultiResDepthMapContainer& levels, const Array2D<bool>& mask, const Frame3D<float>& frame,
        const Box2D<int>& maskBox, int downscale, const UserInfo& user, const FrameMotionModel& motion,
        Array<DepthMapSampleFP>& samples, const DistanceFromEdges& edges, const SensorTime& time,
        const BodySegmentation& segmentation, const Array2D<bool>& narrowLines, const StateMachine& state,
        bool leftArm, bool rightArm, bool leftLeg, bool rightLeg, int* histogram, int n);
    // The top and bottom heights (mm along the torso's up axis) of the
    // user's torso pixels without the head; -39062 and 39063 when no pixel
    // counts.
    void GetApproximateHeadPoints(const MultiResDepthMapContainer& levels, const UserInfo& user,
                                  const BodySegmentation& segmentation, const Array2D<bool>& narrowLines,
                                  const Frame3D<float>& frame, const DistanceFromEdges& edges,
                                  const Array2D<bool>& mask, const Box2D<int>& maskBox, const StateMachine& state,
                                  bool leftArm, bool rightArm, int step, int& top, int& bottom);
    void InitHeadWeightData(HeadWeightData& weights, float top, float bottom) const;
    // Appends the bend samples of the bins from the top down to the first
    // at which the running count exceeds a third of the bend samples.
    void ChooseTwistPointsFromBend(Array<DepthMapSampleFP>& twist, const Array<DepthMapSampleFP>& bend,
                                   const Frame3D<float>& frame, const BodySegmentation& segmentation, bool, bool,
                                   const Box2D<int>& box, const int* histogram, int n);
    // ---- End of the depth side. ----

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

// The map's flag at (column, row) when the pixel lies in box (inclusive)
// and on the map, else the default.
template <typename T>
T GetValueSafe(const Array2D<T>& map, const Box2D<int>& box, int column, int row, T defaultValue) {
    if (column < box.min.x || column > box.max.x || row < box.min.y || row > box.max.y || column < 0 || row < 0 ||
        column >= map.Columns() || row >= map.Rows()) {
        return defaultValue;
    }
    return map(row, column);
}
