#pragma once

// Ground truth for the skeleton's tests from the scene renderer: the
// renderer's body parts as the skeleton's BodyPart, label maps of the users
// and of their body parts brought to a level of the skeleton, the true
// joints of a person in the rows of the skeleton's pose record, and the
// person's body dimensions as BodyParameters.

#include <cstdint>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "SceneRenderer/SceneRenderer.h"
#include "XnAdapter/XnSceneMetaData.h"

namespace skeleton_test_kit {

// The renderer's part label (vela::scene::BodyPartLabel) as a BodyPart:
// the neck counts as torso (the torso model reaches up to the neck), hands
// as lower arms, feet as lower legs; sides are the person's own. Invalid
// for no body.
BodyPart ToBodyPart(uint8_t rendererPart);

// labels (allocated, its width a whole fraction of the frame's) := the
// frame's user labels at every factor-th pixel of every factor-th row, as
// the hub's reduction samples depth.
void SampleUserLabels(const vela::scene::RenderedFrame& frame, xn::SceneMetaData& labels);
// parts (allocated likewise) := the BodyPart of every person's pixels,
// Invalid where no person is, sampled the same way.
void SamplePartLabels(const vela::scene::RenderedFrame& frame, xn::SceneMetaData& parts);

// The rows of the pose record, by side.
enum PoseRow : int {
    kShoulderRow = 0,
    kElbowRow = 1,
    kHandRow = 2,
    kTorsoHipRow = 3,  // the hip where the torso frame places it
    kHipRow = 4,
    kKneeRow = 5,
    kFootRow = 6,
};
constexpr int kPoseRows = 7;

// A pose's joints as the pose record holds them: the torso frame (origin,
// rotation whose columns are the torso's x axis toward the person's right,
// y up the spine, z = x cross y), the head and seven rows per side.
struct PoseJoints {
    Frame3D<float> torso;
    Vector3D<float> head;
    Vector3D<float> rows[kPoseRows][2];

    Vector3D<float>& At(PoseRow row, Side side) { return rows[row][side]; }
    const Vector3D<float>& At(PoseRow row, Side side) const { return rows[row][side]; }
};

// A person's true joints: the torso frame is the truth's torso joint
// (midway between neck and hip centre, in the chest's frame), rows 3 and 4
// both the true hip.
PoseJoints TrueJoints(const vela::scene::UserTruth& user);

// The true torso frame alone.
Frame3D<float> TrueTorsoFrame(const vela::scene::UserTruth& user);

// A person's BodyParameters from the renderer's bone lengths: the ten
// lengths from the dimensions (the neck from the neck joint to the bottom
// of the head), the rest of the keyed values and the torso model's cell cap
// from the settings file (their defaults when it has none), then the radii
// and squares by SetPrecomputed. The torso model stays empty.
BodyParameters TrueBodyParameters(const vela::scene::BodyDimensions& dims, const std::string& iniPath);

// The first person of a scene (scene-file text) in the scene's first
// frame, rendered without a camera: their truth, and their body parameters
// with the compiled defaults. False, with the reason, for a scene that does
// not parse or holds no person.
bool RenderFirstPerson(const std::string& sceneText, vela::scene::UserTruth& user, BodyParameters& body,
                       std::string& error);

// Renderer and system vectors.
Vector3D<float> ToVector(const vela::scene::Vec3& v);
Matrix3X3<float> ToMatrix(const vela::scene::Mat3& m);

}  // namespace skeleton_test_kit
