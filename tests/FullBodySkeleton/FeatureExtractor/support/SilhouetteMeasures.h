#pragma once

// What the silhouette's filters (the hand filter's narrow-line map and tip
// points, the medial axis' extreme points and feet) find on a person in a
// frame, counted against the renderer's truth at the filters' level:
// - narrow lines: arm pixels held away from the body (a row or column run
//   of the person's pixels through them holds arm pixels only, so it ends
//   at the background on both sides, not at the torso), leg pixels where
//   the legs are apart (the row run holds pixels of that leg only) and
//   trunk pixels (the renderer's torso pixels from the shoulders' row
//   down: its torso label covers the neck), each with how many the map marks;
// - extreme points: how many lie within a distance of a true extremity
//   (a hand, the top of the head, a foot), and how many of the targets
//   asked for (hands that are extremities, the top of the head) have one;
// - feet: how many detections lie near a true foot with a direction near
//   its shin's, and how many true feet have such a detection.

#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/ExtremePointInfo.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "SkeletonFrameSession.h"

namespace skeleton_test_kit {

struct SilhouetteCounts {
    int armPixels = 0;
    int armMarked = 0;
    int legPixels = 0;
    int legMarked = 0;
    int torsoPixels = 0;
    int torsoMarked = 0;
    // Extreme points, and those near a true extremity.
    int extremes = 0;
    int extremesNearTruth = 0;
    // Targets asked for, and those with an extreme point near them.
    int targets = 0;
    int targetsFound = 0;
    // Foot detections, and those near a true foot along its shin.
    int feet = 0;
    int feetNearTruth = 0;
    // True feet asked for, and those with such a detection.
    int trueFeet = 0;
    int trueFeetFound = 0;

    void Add(const SilhouetteCounts& o);
    // Shares in [0, 1]; 1 when nothing was counted.
    static double Share(int part, int whole) { return whole > 0 ? static_cast<double>(part) / whole : 1.0; }
};

// Which true extremities a scene asks to be found.
struct SilhouetteTargets {
    bool hands[2] = {false, false};  // by Side
    bool headTop = false;
    bool feet = false;
};

struct SilhouetteTolerances {
    float extremeMm = 100.0f;
    float footMm = 150.0f;
    float footDegrees = 20.0f;
};

// The top of the person's head: the world point of the middle head pixel
// of the topmost row holding head pixels at the level; false without one.
bool TrueHeadTop(const FrameSession& session, int person, Resolution level, Vector3D<float>& top);

// Counts the narrow-line map of the person at the level.
void CountNarrowLines(const FrameSession& session, int person, Resolution level, const Array2D<bool>& narrow,
                      SilhouetteCounts& counts);

// Counts extreme points against the person's true extremities.
void CountExtremes(const FrameSession& session, int person, Resolution level, const Array<ExtremePointInfo>& points,
                   const SilhouetteTargets& targets, const SilhouetteTolerances& tolerances,
                   SilhouetteCounts& counts);

// Counts foot detections against the person's true feet and shins.
void CountFeet(const FrameSession& session, int person, const Array<MedialAxis::FootDetectionInfo>& feet,
               const SilhouetteTargets& targets, const SilhouetteTolerances& tolerances, SilhouetteCounts& counts);

}  // namespace skeleton_test_kit
