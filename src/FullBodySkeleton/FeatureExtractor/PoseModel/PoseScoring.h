#pragma once

// The per-user scoring of pose hypotheses: the scoring settings (section
// "PoseScoring"), a quick score of a torso frame against the depth map, the
// data terms of a pose (how well its limb segments agree with the depth map,
// how far the user's point samples lie from its body) and the transition
// score between the poses of two frames. Each feature extractor owns one,
// bound to the user's body parameters and torso fitting.
//
// Costs are integers: the image likelihood is a mean segment-fit penalty,
// the point-sample distance a mean squared distance in mm^2, the transition
// score in units of 1/1024 of a natural-log unit (log-probability =
// -cost / 1024). The caller turns them into log-likelihoods with the
// deviations held here.

#include <cstdint>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingRecords.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Segment3DFP.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/Array2D.h"

class BodyParameters;
class DepthMapContainer;
class MultiResDepthMapContainer;
class Pose;
class StateMachine;
class TorsoFitting;
class UserInfo;

class PoseScoring {
public:
    // The terms of one scored pose. Each transition term is its integer cost
    // x 2^-12.
    struct Info {
        float torsoPosition = 0;
        float torsoRotation = 0;
        float head = 0;
        // By Side.
        float hand[2] = {0, 0};
        float elbow[2] = {0, 0};
        float foot[2] = {0, 0};
        float knee[2] = {0, 0};
        // Not written by the scoring.
        float reserved = 0;
        float imageLikelihood = 0;
        // -1 once the point-sample distance has been taken.
        int32_t pointDistance = 0;

        // Each transition term t as exp(-t) with two decimals: torso
        // position, torso rotation, head, left hand, left elbow, right hand
        // on the first line; right elbow, left foot, left knee, right foot,
        // right knee on the second; each line ended by a newline.
        std::string GetInfo() const;
    };

    // The cost of a limb that the earlier pose had and the later lacks, and
    // of an arm or leg changing side: about ln 2 x 1024.
    static constexpr int kLimbChangeCost = 709;
    // Penalty of a segment sample without depth, or off the map when those
    // count.
    static constexpr int kMissingSamplePenalty = 500;
    static constexpr int kSegmentSamples = 10;

    // Defaults set; the torso fitting may be null (the quick score is then
    // 0). Neither is owned.
    PoseScoring(const BodyParameters& body, TorsoFitting* torsoFitting);

    // Section "PoseScoring". A deviation that is not a finite number, or a
    // movement deviation under about 2 mm (whose divisor would be 0), or one
    // so large that its divisor leaves the int range, is refused with a
    // warning and keeps its previous value. A hand-overlap deviation of 0 or
    // less switches the overlap term off.
    void ReadParameters(const std::string& iniFile, bool verbose);

    // The summed penalty of the segment's ten samples against the depth map
    // (or the dilated one), adding the number of scored samples to count.
    // The part and the record are not read.
    int SegmentFitProbability(const DepthMapContainer& container, const Pose& pose, const Segment3DFP& segment,
                              bool countMissing, BodyPart part, Info& info, int& count) const;
    // The mean penalty over the valid limbs' segments whose end joints have
    // confidence, 0 when none; also stored in the record.
    int ImageLikelihood(const DepthMapContainer& container, const Pose& pose, Info& info) const;
    // The rounded mean of the points' body distances (0 for none).
    int GetDistanceSquared_IntFP(const Pose& pose, const Array<Vector3D<int>>& points, Info& info) const;
    // How well the pose's torso frame fits the depth map, 0 to 1, from the
    // torso fitting's pairs; meanDistance gets their mean weighted squared
    // distance (0 for none).
    float ComputeQuickScore(const MultiResDepthMapContainer& levels, const UserInfo& user, const Pose& pose,
                            const StateMachine& state, const Array2D<bool>& mask, const Box2D<int>& maskBox,
                            float& meanDistance);
    // The cost of moving from `earlier` to `later` between two frames.
    int ComputePoseTransitionScore(const Pose& earlier, const Pose& later, bool flipPermitted, Info& info) const;

    // The divisors of the distance terms (2 sigma^2 rounded) and the overlap
    // numerator, from the stored factors.
    struct Divisors {
        int torso;
        int head;
        int hand;
        int elbow;
        // Foot and knee as given; the terms divide by an eighth of them.
        int foot;
        int knee;
        int overlap;
    };
    Divisors ComputeDivisors() const;

    const BodyParameters& Body() const { return *body; }

    float torsoFittingDistanceStdDev;
    float depthSampleAvgDistanceStdDev;
    float modelSampleAvgDistanceStdDev;
    bool useDilatedMapForImageLikelihood;
    float poseTransitionMinProbability;
    bool poseTransitionIgnoreLegs;
    bool imageLikelihoodIgnoreLegs;
    float torsoMovementStdDev;
    float headMovementStdDev;
    float handMovementStdDev;
    float elbowMovementStdDev;
    float footMovementStdDev;
    float kneeMovementStdDev;
    float handOverlapStdDev;
    // -1 / (2 sigma^2) of the seven deviations above, in their order.
    float torsoMovementFactor;
    float headMovementFactor;
    float handMovementFactor;
    float elbowMovementFactor;
    float footMovementFactor;
    float kneeMovementFactor;
    float handOverlapFactor;

private:
    void ComputeFactors();

    const BodyParameters* body;
    TorsoFitting* torsoFitting;
    // The quick score's pairs, the scorer's own so that two users' scorers
    // never share them.
    Array<torso_fitting::PointCorrespondenceFP> correspondences;
};
