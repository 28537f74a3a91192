#pragma once

// Hypotheses for single body parts, gathered each frame from the trackers
// and detectors: where the part is, how sure its producer is, and which
// producer it came from. Plain values, copied whole.
//
// Two head, hand or foot candidates closer than their kind's distance count
// as the same part; the thresholds (squared millimetres, compared strictly)
// are process-wide, read once from section "FeatureExtractor" before any
// user is processed.

#include <cstdint>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/CandidateSource.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Frame3DFP.h"
#include "QuorLibrary/Math/Matrix2X2.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/Math/Vector3D.h"

class BodyParameters;

class BodyPartCandidate {
public:
    // A debug text; empty for every kind.
    virtual std::string GetInfo() const { return std::string(); }

    CandidateSource source = CANDIDATE_SOURCE_NONE;
    // The producer's confidence, 0 to 1.
    float score = 0;
    // The producer tracks the part but lost it this frame and keeps it at
    // its last place.
    bool lost = false;

protected:
    BodyPartCandidate() = default;
    BodyPartCandidate(const BodyPartCandidate&) = default;
    BodyPartCandidate& operator=(const BodyPartCandidate&) = default;
    // Candidates are never deleted through the base.
    ~BodyPartCandidate() = default;
};

class HeadCandidate final : public BodyPartCandidate {
public:
    // Squared distance (mm^2) below which two heads are the same.
    static int32_t sameCandidateDistanceThresholdRWSquared;
    // Key "HeadCandidateSameCandidateDistanceThreshold" (mm, default 100).
    static void ReadStaticParameters(const std::string& iniFile, bool verbose);

    // 2 for the head the head tracker followed this frame; copied only.
    int32_t state = 0;
    Vector3D<float> position;
    // The head outline the body-part detector fitted, in image pixels: its
    // centre, its axes as columns, its half-axis lengths and the larger one.
    Vector2D<float> ellipseCenter;
    Matrix2X2<float> ellipseAxes = Matrix2X2<float>(1, 0, 0, 1);
    Vector2D<float> ellipseRadii;
    float radius = 0;
};

// The end of a limb (hand or foot) with its optional middle joint (elbow or
// knee), root joint (shoulder or hip) and lower-limb direction.
class LimbEndCandidate : public BodyPartCandidate {
public:
    Vector3D<float> end;
    // When false, a limb candidate built from it gets end confidence 0.
    bool endCounts = true;
    bool hasMiddle = false;
    Vector3D<float> middle;
    bool hasRoot = false;
    Vector3D<float> root;
    bool hasDirection = false;
    // Unit vector from the middle joint towards the end.
    Vector3D<float> direction;
    // The direction x 4096.
    Vector3D<int> directionFP;

protected:
    LimbEndCandidate() = default;
    LimbEndCandidate(const LimbEndCandidate&) = default;
    LimbEndCandidate& operator=(const LimbEndCandidate&) = default;
    ~LimbEndCandidate() = default;
};

class HandCandidate final : public LimbEndCandidate {
public:
    // Squared distance (mm^2) below which two hands (and their elbows) are
    // the same.
    static int32_t sameCandidateDistanceThresholdRWSquared;
    // Key "HandCandidateSameCandidateDistanceThreshold" (mm, default 150).
    static void ReadStaticParameters(const std::string& iniFile, bool verbose);

    // The elbow in whole millimetres: its own (truncated) when it has one,
    // else estimated from the hand (truncated), the Q12 direction and the
    // truncated lower-arm length, rounded back from Q12.
    Vector3D<int> GetElbowPosInt(const BodyParameters& body) const;

    // Carried for the producers: the medial axis' tag, the detector's hand
    // confidence.
    int32_t tag = -1;
    float weight = 0;
};

class FootCandidate final : public LimbEndCandidate {
public:
    // Squared distance (mm^2) below which two feet are the same.
    static int32_t sameCandidateDistanceThresholdRWSquared;
    // Key "FootCandidateSameCandidateDistanceThreshold" (mm, default 150).
    static void ReadStaticParameters(const std::string& iniFile, bool verbose);

    // Two lower legs coincide: the feet are closer than the foot distance,
    // and so are the points the two lower legs reach from their feet when
    // both are cut to their mean length.
    static bool LowerLegsAreOverlapping(const Vector3D<float>& footA, const Vector3D<float>& kneeA,
                                        const Vector3D<float>& footB, const Vector3D<float>& kneeB);
};

class TorsoCandidate final : public BodyPartCandidate {
public:
    // The fixed-point frame stays the identity: it is not derived here.
    explicit TorsoCandidate(const Frame3D<float>& torsoFrame) : frame(torsoFrame) {}
    // On the identity frame, as candidate arrays hand out their slots.
    TorsoCandidate() : TorsoCandidate(Frame3D<float>()) {}

    Frame3D<float> frame;
    Frame3DFP frameFP;
    // Set by the torso detector.
    float detectorValue = 0;
    // Carried for the torso producers.
    int32_t producerValues[3] = {4, -1, -1};
};
