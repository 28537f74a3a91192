/*
 * Renders one training scene frame by frame and turns the learnt frames into training entries.
 * CollectScene plays the scene through a FrameSession with truth labels and runs a training engine
 * and an LBS estimator on every step-th frame. For each such frame it maps the renderer's true
 * joints to the engine's slots (SlotPoint) and pushes them into the estimator's space
 * (PushWorldPoint) as the frame's gt_wp. Each estimator sample becomes an entry with its
 * descriptor bytes, its image position and depth, and per slot a 50 mm distance class to the
 * pushed joint. Frames with no samples or a joint outside int16 are dropped.
 */
#include "LearnedData/TrainingFrames.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "LearnedData/ParameterDesign.h"
#include "LearnedSkeleton/LBS.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "SceneRenderer/BodyModel.h"
#include "SkeletonFrameSession.h"

namespace vela_learned {

namespace {

using vela::scene::Joint;

// Slots without a renderer joint give -1; they stay zero in gt_wp and get class 15 in entries.
// Slot 11 is not mapped here but built in SlotPoint.
int RendererJoint(int slot) {
    switch (slot) {
        case 1: return static_cast<int>(Joint::LeftHip);
        case 2: return static_cast<int>(Joint::LeftKnee);
        case 3: return static_cast<int>(Joint::LeftFoot);
        case 5: return static_cast<int>(Joint::RightHip);
        case 6: return static_cast<int>(Joint::RightKnee);
        case 7: return static_cast<int>(Joint::RightFoot);
        case 10: return static_cast<int>(Joint::Head);
        case 12: return static_cast<int>(Joint::LeftShoulder);
        case 13: return static_cast<int>(Joint::LeftElbow);
        case 14: return static_cast<int>(Joint::LeftHand);
        case 16: return static_cast<int>(Joint::RightShoulder);
        case 17: return static_cast<int>(Joint::RightElbow);
        case 18: return static_cast<int>(Joint::RightHand);
        default: return -1;
    }
}

// The sample's pushed 3-D point (mm) in the same space as PushWorldPoint's.
void SamplePoint(const LBS& lbs, int index, int16_t depth, double point[3]) {
    const LBSEngine& e = *lbs.engine;
    const double b = e.converter->m_fBaseSize;
    // Sample indices run column-major: with an image height of 120, index 250 is x 2, y 10.
    const int x = index / lbs.image_height, y = index % lbs.image_height;
    // Unlike PushWorldPoint, x and y are not multiplied by 16, so they are in mm and compare
    // directly with a pushed point divided by 16.
    point[0] = (x - 0.5 * lbs.image_width) * b * depth;
    point[1] = (0.5 * lbs.image_height - y) * b * depth;
    point[2] = depth;
}

}  // namespace

bool SlotPoint(const double* joints, int slot, double world[3]) {
    // Slot 11 is the midpoint of the renderer's two shoulders, reached through slots 12 and 16.
    if (slot == 11) {
        const double* l = joints + 3 * RendererJoint(12);
        const double* r = joints + 3 * RendererJoint(16);
        for (int k = 0; k < 3; ++k) world[k] = 0.5 * (l[k] + r[k]);
        return true;
    }
    const int j = RendererJoint(slot);
    if (j < 0) return false;
    for (int k = 0; k < 3; ++k) world[k] = joints[3 * j + k];
    return true;
}

void PushWorldPoint(const LBS& lbs, const double world[3], double pushed[3]) {
    const LBSEngine& e = *lbs.engine;
    const double b = e.converter->m_fBaseSize;  // pixel width per mm of depth at the engine's resolution
    const double cx = 0.5 * lbs.image_width, cy = 0.5 * lbs.image_height;
    const double z = world[2];
    // Projects the world point to the engine's pixel coordinates, with b as the pixel size per mm
    // of depth.
    const double u = world[0] / (b * z) + cx;
    const double v = cy - world[1] / (b * z);
    const double s = lbs.frame_push_scale_used();
    // The push moves the point to depth s*z + offset and scales its pixel offset from (center_x,
    // center_y) by f = s*z/depth before the frame's shift. With s = 1, offset 0 and no shift,
    // depth = z and f = 1, so pushed x comes out as 16 times world x.
    const double depth = s * z + lbs.frame_push_offset();
    const double f = s * z / depth;
    const double pu = (u - lbs.center_x) * f + lbs.center_x + lbs.frame_shift_x();
    const double pv = lbs.center_y - (lbs.center_y - v) * f + lbs.frame_shift_y();
    // x and y are in 1/16 mm and z in mm; CollectScene divides x and y by 16 before measuring
    // distances.
    pushed[0] = (pu - cx) * b * depth * 16.0;
    pushed[1] = (cy - pv) * b * depth * 16.0;
    pushed[2] = depth;
}

void TrueJoints(const vela::scene::UserTruth& truth, double joints[45]) {
    // Copies the 15 renderer joints in enum order as x, y, z triples, the layout SlotPoint indexes
    // by 3 * joint.
    for (int j = 0; j < 15; ++j) {
        const vela::scene::Vec3& p = truth.joints[static_cast<size_t>(j)].position;
        joints[3 * j] = p.x;
        joints[3 * j + 1] = p.y;
        joints[3 * j + 2] = p.z;
    }
}

bool UpdateEstimator(LBS& lbs, skeleton_test_kit::FrameSession& session, int person, const xn::SceneMetaData& planes) {
    const int label = session.Person(person).label;
    // A person without a positive label has no pixels in the label map, so the estimator is not
    // run.
    if (label <= 0) return false;
    const UserLabelInfo& info = session.Driver().GetUserLabelInfo(label);
    const Box2D<int>& box = info.boundsPix[QQVGA];
    // The estimator gets the person's QQVGA pixel bounds with a zero depth range, and only the
    // centre of mass's depth.
    lbs.Update(*session.Level(lbs.resolution).labelMap, label, Vector3D<int>(0, 0, static_cast<int>(info.com.z)),
               Box3D<int>({box.min.x, box.min.y, 0}, {box.max.x, box.max.y, 0}), planes);
    return true;
}

bool CollectScene(const std::string& sceneText, int frames, int step, const std::string& parameterBase,
                  Collected& out, std::string& error) {
    skeleton_test_kit::SessionOptions options;
    options.labelLevel = QQVGA;
    options.handFilterLevel = QQVGA;
    options.mode = skeleton_test_kit::LabelMode::kTruth;
    skeleton_test_kit::FrameSession session;
    if (!session.Open(sceneText, options)) {
        error = "scene: " + session.Error();
        return false;
    }
    // The engine loads only the parameter files, with no database, as it only has to produce
    // descriptors here.
    std::unique_ptr<LBSEngine> engine = LBSEngine::Create(&session.Hub(), QQVGA);
    if (engine == nullptr || !engine->Initialize(parameterBase.c_str(), nullptr, false) ||
        !engine->use_oni_file(session.Camera().Node(), 0)) {
        error = "training engine: " + (engine != nullptr ? engine->LastError() : std::string("not made"));
        return false;
    }
    out.projectionFactor = static_cast<float>(engine->converter->m_fBaseSize / engine->scale);
    // These two values, as Initialize left them, are written back after every Update, so each
    // learnt frame's Update starts from them whatever earlier Updates did.
    const uint32_t w = engine->mwc_w, z = engine->mwc_z;
    LBS lbs(engine.get());
    lbs.Initialize(LBS::kMaxSamples, 0);
    xn::SceneMetaData planes;
    planes.AllocateData(160, 120);
    for (int frame = 0; frame < frames; ++frame) {
        // Every frame is pulled from the session, learnt or not, so the scene advances; a frame
        // that does not come fails the whole scene.
        if (!session.Next()) {
            error = "scene: frame " + std::to_string(frame) + " did not come";
            return false;
        }
        // With 9 frames and step 4, frames 0, 4 and 8 are learnt; Update gets 1-based frame
        // numbers.
        if (frame % step != 0) continue;
        engine->Update(frame + 1);
        engine->mwc_w = w;
        engine->mwc_z = z;
        // A frame with no user in the truth, no label, invalid output or no samples only adds to
        // droppedFrames.
        if (session.Truth().users.empty() || !UpdateEstimator(lbs, session, 0, planes) || !lbs.output_valid || lbs.frame_sample_count() < 1) {
            ++out.droppedFrames;
            continue;
        }
        double joints[3 * 15];
        TrueJoints(session.Truth().users[0], joints);
        TrainingFrame tf{};
        double pushed[kSlots][3] = {};
        bool inRange = true;
        for (int slot = 0; slot < kSlots; ++slot) {
            double world[3];
            if (!SlotPoint(joints, slot, world)) continue;
            PushWorldPoint(lbs, world, pushed[slot]);
            for (int k = 0; k < 3; ++k) {
                const double v = std::lround(pushed[slot][k]);
                // Once a coordinate leaves int16 range, inRange stays false and the rest are
                // written as 0; the frame is then dropped below.
                if (v < -32768 || v > 32767) inRange = false;
                tf.gt_wp[3 * slot + k] = static_cast<int16_t>(inRange ? v : 0);
            }
        }
        if (!inRange) {
            ++out.droppedFrames;
            continue;
        }
        const int samples = lbs.frame_sample_count();
        tf.entries.resize(static_cast<size_t>(samples));
        for (int i = 0; i < samples; ++i) {
            Entry& entry = tf.entries[static_cast<size_t>(i)];
            const float* values = lbs.frame_float_descriptors() + static_cast<size_t>(i) * kDescriptorLength;
            for (int k = 0; k < kDescriptorLength; ++k) {
                // The float is truncated toward zero. Values outside 0 .. 255 are counted and
                // stored modulo 256, so 260 becomes 4 and -1 becomes 255.
                const int v = static_cast<int>(values[k]);
                ++out.descriptorValues;
                if (v < 0 || v > 255) ++out.wrappedValues;
                entry.desc[k] = static_cast<uint8_t>(v & 0xFF);
            }
            const int index = lbs.frame_sample_index()[i];
            const int16_t depth = lbs.frame_sample_depth()[i];
            // projp is in the engine's full-scale pixels: with scale 2, sample x 2, y 10 is stored
            // as 4, 20.
            entry.projp[0] = static_cast<int16_t>(index / lbs.image_height * engine->scale);
            entry.projp[1] = static_cast<int16_t>(index % lbs.image_height * engine->scale);
            entry.projp[2] = depth;
            double sample[3];
            SamplePoint(lbs, index, depth, sample);
            for (int slot = 0; slot < kSlots; ++slot) {
                double world[3];
                uint8_t nibble = 15;
                // Slot 11 and slots with no joint keep class 15. For the others, the distance is
                // between the pushed joint (x and y back in mm) and the sample point.
                if (slot != 11 && SlotPoint(joints, slot, world)) {
                    const double d = std::sqrt(std::pow(pushed[slot][0] / 16.0 - sample[0], 2) +
                                               std::pow(pushed[slot][1] / 16.0 - sample[1], 2) +
                                               std::pow(pushed[slot][2] - sample[2], 2));
                    // The class counts whole 50 mm steps, capped at 15 to fit a nibble: 420 mm
                    // gives 8, and 750 mm or more gives 15.
                    nibble = static_cast<uint8_t>(std::min(15.0, std::floor(d / kDistanceClassMm)));
                }
                entry.classes[slot] = nibble;
            }
        }
        out.frames.push_back(std::move(tf));
    }
    return true;
}

}  // namespace vela_learned
