#pragma once

// Judges, frame by frame, whether the skeleton a user is followed with is a
// plausible human: seven scores in [0, 1] per frame (the pose's anatomy, the
// head on the depth map, the depth pixels covered by the body, the user's
// relief, smooth motion, not sitting, legs where the pixels are), kept for
// the last 32 frames with the poses they judged. A user is a normal human
// while enough recent frames pass the core scores, and a starting human
// once nearly all pass every score.
//
// The label map is the user label map of the container's level: 16-bit ids,
// one per pixel of the depth map given, row by row.

#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"
#include "QuorLibrary/Math/Plane.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/CyclicBuffer.h"

class BodyParameters;
class DepthMapContainer;
class UserInfo;
namespace xn {
class DepthMetaData;
}

// y0 below x0, y1 above x1, the straight line between.
float SigmoidLinear(float x, float x0, float x1, float y0, float y1);

class Validator {
public:
    static constexpr int kHistory = 32;

    struct ValidatorScores {
        float poseScore = 0;
        float jointsDepthScore = 0;
        float rendererScore = 0;
        float depthScore = 0;
        float movementScore = 0;
        float sittingScore = 0;
        float legCoverageScore = 0;
        int32_t frameId = 0;
    };

    // The pieces of one run, for the pipeline's figures and the tests.
    struct FrameInputs {
        const xn::DepthMetaData* depth;
        const DepthMapContainer* container;
        const UserInfo* user;
        const uint16_t* labels;
    };

    Validator() = default;
    Validator(const Validator&) = delete;
    Validator& operator=(const Validator&) = delete;

    // Scores one frame: the pose joins the pose history, the scores the
    // score history. floor may be null.
    void Run(const xn::DepthMetaData& depth, const DepthMapContainer& container, const UserInfo& user,
             const uint16_t* labels, const PoseWithOrientations& pose, const Plane<float>* floor,
             BodyParameters& body, int32_t frameId);

    bool IsRelevantFrame(int32_t frameId) const;
    bool IsSinglePoseGoodForNormalHuman(int i) const;
    float NormalHumanPercentage() const;
    bool IsNormalHuman() const;
    bool IsSinglePoseGoodForStartingHuman(int i) const;
    float StartingHumanPercentage() const;
    bool IsStartingHuman() const;

    // Forgets both histories (their counts only), as a tracking reset does.
    void ResetHistories();

    // The histories as they stand; record i back is ScoreRecord(i).
    int HistorySize() const { return scoreHistory.Count(); }
    const ValidatorScores& ScoreRecord(int i) const { return scoreHistory.GetPrevious(i); }
    const PoseWithOrientations& PoseRecord(int i) const { return poseHistory.GetPrevious(i); }
    // Adds a record without a frame (the tests' and the evaluation's way to
    // set up a history).
    void PushRecord(const PoseWithOrientations& pose, const ValidatorScores& scores);

    // The scores, in the order Run computes them.
    void GeneratePointSamples(const xn::DepthMetaData& depth, const DepthMapContainer& container, const UserInfo& user,
                              const uint16_t* labels, const PoseWithOrientations& pose, const BodyParameters& body);
    float ComputePoseRendererScore(const PoseWithOrientations& pose, BodyParameters& body);
    float ComputePurePoseScores(const PoseWithOrientations& pose) const;
    float ComputeSittingScore(const PoseWithOrientations& pose, const Plane<float>* floor,
                              const BodyParameters& body) const;
    float ComputeJointsDepthScore(const xn::DepthMetaData& depth, const DepthMapContainer& container,
                                  const uint16_t* labels, const PoseWithOrientations& pose) const;
    float ComputePureDepthScores() const;
    float ComputeMovementScores();
    float ComputeLegCoverageScore(const PoseWithOrientations& pose, const uint16_t* labels,
                                  const xn::DepthMetaData& depth, const DepthMapContainer& container,
                                  const UserInfo& user) const;

    // The tests the scores are built from.
    static int GetDownsample(float torsoZ, float height, Resolution resolution);
    static bool IsJointOnDepth(const xn::DepthMetaData& depth, const WorldPointConverter<float>& converter,
                               const Vector3D<float>& p);
    static bool IsHeadOnDepth(const xn::DepthMetaData& depth, const WorldPointConverter<float>& converter,
                              const PoseWithOrientations& pose);
    static bool IsHeadTooWide(const xn::DepthMetaData& depth, const WorldPointConverter<float>& converter,
                              const uint16_t* labels, const PoseWithOrientations& pose);
    // The pixels 600 mm span at the head's depth, the head-width scan's
    // reach; the per-depth table is read within its size.
    static int HeadScanPixels(const WorldPointConverter<float>& converter, float headZ);
    static bool IsHeadOccludedByHands(const PoseWithOrientations& pose);
    static float IsHeadFeasible(const PoseWithOrientations& pose);
    static float CheckBackwardLegs(const PoseWithOrientations& pose);
    static float ComputeShoulderHipScore(const PoseWithOrientations& pose);
    static float MinAngleBetweenUpperLegAndSpine(const PoseWithOrientations& pose);
    static float CheckBentLegs(const PoseWithOrientations& pose);
    static float DistanceFromFloorScore(const PoseWithOrientations& pose, const Plane<float>* floor,
                                        const BodyParameters& body);
    static float ObservedPercentageOfLegs(const PoseWithOrientations& pose, const uint16_t* labels,
                                          const xn::DepthMetaData& depth, const WorldPointConverter<float>& converter,
                                          int userId);
    static float SideFacingFactor(const PoseWithOrientations& pose);
    static float SideFacingCoefFromFactor(float factor) { return 0.8f * factor + 0.2f; }
    static bool IsLowerArmOnDepth(const xn::DepthMetaData& depth, const WorldPointConverter<float>& converter,
                                  const PoseWithOrientations& pose, Side side);
    static bool IsUserTouchingSideFOV(const DepthMapContainer& container, const uint16_t* labels,
                                      const UserInfo& user, const PoseWithOrientations& pose,
                                      const BodyParameters& body);

    const Array<Vector3D<float>>& Samples() const { return samples; }
    const Array<BodyPart>& SampleLabels() const { return sampleLabels; }
    // Samples the renderer score counted as outliers in its last call.
    int Outliers() const { return outliers; }

private:
    CyclicBuffer<ValidatorScores, kHistory> scoreHistory;
    CyclicBuffer<PoseWithOrientations, kHistory> poseHistory;
    Array<Vector3D<float>> samples;
    Array<BodyPart> sampleLabels;
    int outliers = 0;
    // The movement score's working arrays, per validator so that users on
    // different trackers never share them.
    Vector3D<float> velocities[5];
    float velocityChanges[4] = {};

    float Threshold() const;
    float Percentage(bool (Validator::*test)(int) const) const;
};
