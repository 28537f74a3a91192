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

namespace body_parts_test {

class PartTable {
public:
    void Count(BodyPart segmented, BodyPart truth, bool band);
    void Add(const PartTable& other);
    double IoU(BodyPart part) const;
    // The share of the thigh band's pixels segmented as `part` (0 without
    // band pixels).
    double BandShare(BodyPart part) const;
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

// Runs the segmentation at QVGA with VGA upscaling on every frame after the
// first of a one-person scene (640x480 camera, truth mode with the users'
// labels at VGA), from the true pose of the previous frame, the motion model
// updated with the true poses, and the true torso model of the first frame
// with its slices from the hips up, as the calibration places them. False,
// with a test failure, when the scene does not open.
bool MeasureScene(const std::string& sceneText, PartTable& main, PartTable& upscaled);

}  // namespace body_parts_test
