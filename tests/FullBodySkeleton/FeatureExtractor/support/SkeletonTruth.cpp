/*
 * Turns the scene renderer's output into the skeleton's terms for tests. Renderer part labels are
 * folded into BodyPart, and full-resolution user and part maps are subsampled into SceneMetaData
 * at a coarser level. A person's joint truth and dimensions become PoseJoints and BodyParameters.
 * The two samplers share one stride loop and differ only in the value read per pixel, and
 * RenderFirstPerson chains parsing, one render and TrueBodyParameters so a test gets truth and
 * body from scene text alone.
 */
#include "SkeletonTruth.h"

namespace skeleton_test_kit {

using vela::scene::Joint;

// Several renderer labels land on one BodyPart, so the mapping cannot be inverted; any value
// outside the listed cases falls to Invalid.
BodyPart ToBodyPart(uint8_t rendererPart) {
    switch (rendererPart) {
        case vela::scene::kPartHead:
            return Head;
        case vela::scene::kPartNeck:
        case vela::scene::kPartTorso:
            return Torso;
        case vela::scene::kPartLeftUpperArm:
            return LUArm;
        case vela::scene::kPartRightUpperArm:
            return RUArm;
        case vela::scene::kPartLeftLowerArm:
        case vela::scene::kPartLeftHand:
            return LLArm;
        case vela::scene::kPartRightLowerArm:
        case vela::scene::kPartRightHand:
            return RLArm;
        case vela::scene::kPartLeftUpperLeg:
            return LULeg;
        case vela::scene::kPartRightUpperLeg:
            return RULeg;
        case vela::scene::kPartLeftLowerLeg:
        case vela::scene::kPartLeftFoot:
            return LLLeg;
        case vela::scene::kPartRightLowerLeg:
        case vela::scene::kPartRightFoot:
            return RLLeg;
        default:
            return Invalid;
    }
}

namespace {

// f(index into the frame) for every factor-th pixel of every factor-th row.
template <typename F>
void Sample(const vela::scene::RenderedFrame& frame, xn::SceneMetaData& out, F f) {
    const int width = static_cast<int>(out.XRes());
    const int height = static_cast<int>(out.YRes());
    // The stride comes from the widths alone and is reused for rows, so the output's height is
    // taken to shrink by the same factor; a zero-width output keeps factor 1 only to avoid
    // dividing by zero, and then no pixel is written.
    const int factor = width > 0 ? frame.nWidth / width : 1;
    XnLabel* data = out.WritableData();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Example: a 640-wide frame sampled into 160 columns gives factor 4, and output pixel
            // x 2, y 3 reads frame index 3*4*640 + 2*4 = 7688; the size_t casts keep this product
            // out of int arithmetic.
            data[y * width + x] = f(static_cast<size_t>(y) * factor * frame.nWidth + static_cast<size_t>(x) * factor);
        }
    }
}

}  // namespace

void SampleUserLabels(const vela::scene::RenderedFrame& frame, xn::SceneMetaData& labels) {
    Sample(frame, labels, [&](size_t i) { return frame.users[i]; });
}

void SamplePartLabels(const vela::scene::RenderedFrame& frame, xn::SceneMetaData& parts) {
    Sample(frame, parts, [&](size_t i) {
        // A pixel with no user is Invalid whatever part value the frame holds there, so background
        // never shows up as a body part.
        return static_cast<XnLabel>(frame.users[i] != 0 ? ToBodyPart(frame.parts[i]) : Invalid);
    });
}

Vector3D<float> ToVector(const vela::scene::Vec3& v) {
    return Vector3D<float>(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

Matrix3X3<float> ToMatrix(const vela::scene::Mat3& m) {
    return Matrix3X3<float>(ToVector(m.Column(0)), ToVector(m.Column(1)), ToVector(m.Column(2)));
}

Frame3D<float> TrueTorsoFrame(const vela::scene::UserTruth& user) {
    const vela::scene::JointTruth& torso = user.joints[static_cast<int>(Joint::Torso)];
    return Frame3D<float>(ToVector(torso.position), ToMatrix(torso.orientation));
}

PoseJoints TrueJoints(const vela::scene::UserTruth& user) {
    // Only joint positions are read here; joint orientations are used just for the torso frame.
    const auto at = [&](Joint j) { return ToVector(user.joints[static_cast<int>(j)].position); };
    PoseJoints p;
    p.torso = TrueTorsoFrame(user);
    p.head = at(Joint::Head);
    // Each row lists one side's joints in the order the loop reads them: shoulder, elbow, hand,
    // hip, knee, foot.
    static const Joint kJoints[2][6] = {
        {Joint::LeftShoulder, Joint::LeftElbow, Joint::LeftHand, Joint::LeftHip, Joint::LeftKnee, Joint::LeftFoot},
        {Joint::RightShoulder, Joint::RightElbow, Joint::RightHand, Joint::RightHip, Joint::RightKnee,
         Joint::RightFoot}};
    for (int side = L; side <= R; ++side) {
        const Joint* j = kJoints[side];
        p.rows[kShoulderRow][side] = at(j[0]);
        p.rows[kElbowRow][side] = at(j[1]);
        p.rows[kHandRow][side] = at(j[2]);
        p.rows[kTorsoHipRow][side] = at(j[3]);
        p.rows[kHipRow][side] = at(j[3]);
        p.rows[kKneeRow][side] = at(j[4]);
        p.rows[kFootRow][side] = at(j[5]);
    }
    return p;
}

BodyParameters TrueBodyParameters(const vela::scene::BodyDimensions& dims, const std::string& iniPath) {
    BodyParameters p;
    // Both settings reads come first, so the renderer's dimensions written below replace whatever
    // values the reads gave these fields.
    p.ReadAlgorithmParameters(iniPath, false);
    p.ReadBodyParameters(iniPath, "BodyParameters", false);
    p.height = static_cast<float>(dims.height);
    p.shoulderWidth = static_cast<float>(dims.shoulderWidth);
    p.hipWidth = static_cast<float>(dims.hipWidth);
    p.torsoHeight = static_cast<float>(dims.torsoHeight);
    p.upperArmLength = static_cast<float>(dims.upperArm);
    p.lowerArmLength = static_cast<float>(dims.lowerArm);
    p.upperLegLength = static_cast<float>(dims.upperLeg);
    p.lowerLegLength = static_cast<float>(dims.lowerLeg);
    p.headHeight = static_cast<float>(dims.headHeight);
    // Example: a headOffset of 0.25 and a headHeight of 0.2 give a neck height of 0.25 - 0.1 =
    // 0.15.
    p.neckHeight = static_cast<float>(dims.headOffset - 0.5 * dims.headHeight);
    // Runs after every length is set, since the values it fills are derived from them.
    p.SetPrecomputed();
    return p;
}

bool RenderFirstPerson(const std::string& sceneText, vela::scene::UserTruth& user, BodyParameters& body,
                       std::string& error) {
    vela::scene::Scene scene;
    if (!vela::scene::ParseScene(sceneText, "", scene, error)) {
        return false;
    }
    if (scene.people.empty()) {
        error = "no person";
        return false;
    }
    vela::scene::SceneRenderer renderer(scene);
    vela::scene::RenderedFrame frame;
    // Only frame 0 is rendered, and both the truth and the dimensions are taken for person index
    // 0, which the empty check above guarantees exists.
    renderer.Render(0, frame);
    user = frame.truth.users[0];
    body = TrueBodyParameters(renderer.PersonDimensions(0), "");
    return true;
}

}  // namespace skeleton_test_kit
