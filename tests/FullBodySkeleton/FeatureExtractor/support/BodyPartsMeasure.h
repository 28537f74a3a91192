#pragma once

// The body segmentation measured on a rendered scene against the
// renderer's body-part labels: per part the pixels both call that part
// (intersection) and the pixels either does (union), at the main resolution
// and at the upscaled one. Pixels of the thigh band (true world points from
// the torso model's lowest slice down to 150 mm below it, in the true torso
// frame), which the segmentation gives to the torso on purpose, are left out
// of every part and counted by their label instead.

#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"

namespace skeleton_test_kit {

class FrameSession;

class PartTable {
public:
    void Count(BodyPart segmented, BodyPart truth, bool band);
    void Add(const PartTable& other);
    double IoU(BodyPart part) const;
    // The pixels either the segmentation or the truth calls `part`.
    long long Union(BodyPart part) const { return m_union[part]; }
    // The share of the thigh band's pixels segmented as `part` (0 without
    // band pixels), and their count.
    double BandShare(BodyPart part) const;
    long long Band(BodyPart part) const { return m_band[part]; }
    // One line per part Torso .. RLLeg: name, IoU, intersection, union;
    // then the thigh band's pixels by segmented label.
    std::string Text() const;
    // Where each true part's pixels went: a row per true part Torso .. RLLeg,
    // a column per segmented label Torso .. Invalid.
    std::string ConfusionText() const;

private:
    long long m_intersection[12] = {};
    long long m_union[12] = {};
    long long m_band[12] = {};
    long long m_confusion[12][12] = {};
};

// One person's segmentation, run on every frame after their first from the
// true pose of the previous frame (every part flag on), the person's motion
// model updated with the true poses, and the true torso model of their first
// frame with its slices from the hips up, as the calibration places them.
// The users' labels must reach the upscaled resolution (the session's label
// level), or the upscaled map holds no user pixel.
class BodyPartsMeasure {
public:
    BodyPartsMeasure(Resolution main, Resolution upscaled);

    // After the session's Next(): measures the frame when the person has a
    // previous pose and a feature extractor. False when the person's first
    // frame gives no torso model.
    bool Step(FrameSession& session, int person);

    // The segmentation of the last measured frame.
    const BodySegmentation& Segmentation() const { return m_segmentation; }
    const PartTable& Main() const { return m_main; }
    const PartTable& Upscaled() const { return m_upscaled; }
    Resolution MainLevel() const { return m_mainLevel; }
    Resolution UpscaledLevel() const { return m_upscaledLevel; }

private:
    Resolution m_mainLevel;
    Resolution m_upscaledLevel;
    BodySegmentation m_segmentation;
    Pose m_previous;
    // The first frame's torso model, from the hips up: other measures may
    // put another true torso model into the person's body between frames.
    TorsoSurfaceModel m_torsoModel;
    bool m_havePrevious = false;
    PartTable m_main;
    PartTable m_upscaled;
};

}  // namespace skeleton_test_kit
