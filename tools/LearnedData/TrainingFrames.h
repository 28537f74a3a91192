#pragma once

// Training frames: a scene rendered through the synthetic camera, the depth
// hub and the skeleton driver (the skeleton test kit's frame session, truth
// labels), each learnt frame run through the estimator's training mode (an
// engine without a database), and its samples, float descriptors and pushed
// true joints collected as database entries.

#include <cstdint>
#include <string>
#include <vector>

class LBS;
namespace skeleton_test_kit {
class FrameSession;
}
namespace xn {
class SceneMetaData;
}
namespace vela::scene {
struct UserTruth;
}

namespace vela_learned {

constexpr int kSlots = 19;
constexpr int kDescriptorLength = 80;

struct Entry {
    uint8_t desc[kDescriptorLength];
    int16_t projp[3];       // pushed pixel in QVGA terms, pushed depth (mm)
    uint8_t classes[kSlots];  // distance class (4 bits) of each joint from the sample
};

struct TrainingFrame {
    int16_t gt_wp[3 * kSlots];
    std::vector<Entry> entries;
};

struct Collected {
    std::vector<TrainingFrame> frames;
    int64_t descriptorValues = 0;  // values seen
    int64_t wrappedValues = 0;     // of them outside 0 .. 255 before truncation
    int64_t droppedFrames = 0;     // no output, or joints beyond the int16 range
    float projectionFactor = 0.0f; // the camera's QVGA pixel width per mm of depth
};

// A world point (mm) pushed into the last frame's pushed space exactly as the
// pixels are, not truncated: x and y in 1/16 mm from the optical axis, z the
// pushed depth in mm.
void PushWorldPoint(const LBS& lbs, const double world[3], double pushed[3]);
// The renderer's joint of each slot, world mm; false where the slot has none.
// `joints` holds the renderer's 15 joints (x, y, z each) in its own order.
bool SlotPoint(const double* joints, int slot, double world[3]);

// The renderer's 15 joints of a person (x, y, z each, world mm) in its order.
void TrueJoints(const vela::scene::UserTruth& truth, double joints[45]);
// One frame of the estimator on a session's person, as the feature extractor
// runs it: their label map at the estimator's level, the depth of their
// centre of mass, their QQVGA box. False when the person has no label this
// frame.
bool UpdateEstimator(LBS& lbs, skeleton_test_kit::FrameSession& session, int person, const xn::SceneMetaData& planes);

// Renders the scene and collects its learnt frames (frame 0, step, 2 step,
// ...) with the parameter files at parameterBase. The engine's generator
// starts each frame from the same state, so a frame's samples depend on that
// frame alone. False with the reason in `error` when the scene can't run.
bool CollectScene(const std::string& sceneText, int frames, int step, const std::string& parameterBase,
                  Collected& out, std::string& error);

}  // namespace vela_learned
