/*
 * Builds the synthetic person's geometry from a height, a girth and a pose. FromHeight gives the
 * body's proportions, ArmFromAngles, LegFromAngles and TrunkRotation turn degrees into limb
 * directions and trunk rotations, and BlendPoses mixes two poses. ComputeSkeleton chains the
 * pelvis, chest and head frames to place the 15 joints, the wrists and the hinges. BuildBodyShapes
 * or BuildBoardShapes then hang part-labelled solids on that skeleton, and MakeFoot uses its leg
 * hinges and pelvis frame. Each shape's axes map a unit local solid into the world, and
 * ShapeVolume and ShapeContains rely on that.
 */
#include "SceneRenderer/BodyModel.h"

#include <algorithm>
#include <cmath>

namespace vela::scene {

// The table's order must match the Joint enumeration; any value outside 0 .. kJointCount-1 gives
// "invalid" instead of reading past the table.
const char* JointName(Joint joint) {
    static const char* const kNames[kJointCount] = {
        "head", "neck", "left_shoulder", "left_elbow", "left_hand", "right_shoulder", "right_elbow",
        "right_hand", "torso", "left_hip", "left_knee", "left_foot", "right_hip", "right_knee",
        "right_foot"};
    const int i = static_cast<int>(joint);
    return i >= 0 && i < kJointCount ? kNames[i] : "invalid";
}

// Part label 0 is "none", and labels from kPartLabelCount upward are "invalid".
const char* PartName(uint8_t part) {
    static const char* const kNames[kPartLabelCount] = {
        "none", "head", "neck", "torso", "left_upper_arm", "right_upper_arm", "left_lower_arm",
        "right_lower_arm", "left_hand", "right_hand", "left_upper_leg", "right_upper_leg",
        "left_lower_leg", "right_lower_leg", "left_foot", "right_foot"};
    return part < kPartLabelCount ? kNames[part] : "invalid";
}

// Every length is a fixed share of the height; girth is only stored here and widens the shapes
// later. ankleHeight is what is left below the shoulder line after the torso and both leg
// segments: 0.818-0.26-0.26-0.25 = 0.048 of the height, which is 86.4 mm at 1800 mm.
BodyDimensions BodyDimensions::FromHeight(double height, double girth) {
    BodyDimensions d;
    d.height = height;
    d.girth = girth;
    d.shoulderWidth = 0.1835 * height;
    d.hipWidth = 0.12 * height;
    d.torsoHeight = 0.26 * height;
    d.upperArm = 0.17 * height;
    d.forearm = 0.14 * height;
    // The hand joint lies lowerArm (0.17 h) from the elbow, while the wrist lies forearm (0.14 h)
    // from it, so the hand joint is inside the hand shape.
    d.lowerArm = 0.17 * height;
    d.handLength = 0.108 * height;
    d.upperLeg = 0.26 * height;
    d.lowerLeg = 0.25 * height;
    const double shoulderLine = 0.818 * height;
    d.ankleHeight = shoulderLine - d.torsoHeight - d.upperLeg - d.lowerLeg;
    // The head's share of the height falls linearly from 0.17 at 1000 mm to 0.125 at 1800 mm and
    // is clamped outside that range: at 1400 mm it is 0.1475, a head of 206.5 mm.
    double ratio = 0.17 + (0.125 - 0.17) * (height - 1000.0) / 800.0;
    if (height < 1000.0) ratio = 0.17;
    if (height > 1800.0) ratio = 0.125;
    d.headHeight = ratio * height;
    d.headOffset = height - 0.5 * d.headHeight - shoulderLine;
    d.footLength = 0.152 * height;
    return d;
}

// Rotates `upper` by `bend` about `hinge` (Rodrigues' formula without the axial term), which holds
// only while hinge is a unit vector perpendicular to upper. A bend of 0 keeps the limb straight,
// and a bend of 90 degrees points the lower segment along hinge × upper.
Vec3 Limb::Lower() const {
    return upper * std::cos(bend) + Cross(hinge, upper) * std::sin(bend);
}

namespace {

// Applied to a vector right to left: twist about y, then flexion about x, then abduction about z.
// SideSign mirrors abduction and twist between the sides, while flexion turns both sides the same
// way.
Mat3 LimbRotation(int side, double abduction, double flexion, double twist) {
    const double s = SideSign(side);
    return RotZ(s * Radians(abduction)) * RotX(Radians(flexion)) * RotY(-s * Radians(twist));
}

// A unit vector perpendicular to v, used as a fallback direction. It crosses with x unless v lies
// near x (|x| ≥ 0.9), and then with y, so the cross product never nears zero for a unit v.
Vec3 Perpendicular(const Vec3& v) {
    const Vec3 c = std::fabs(v.x) < 0.9 ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    return Normalized(Cross(v, c));
}

}  // namespace

// At zero angles the arm hangs straight down (0,-1,0) with its hinge along +x. All angles are in
// degrees, and bend is kept as radians for Lower.
Limb ArmFromAngles(int side, double abduction, double flexion, double twist, double bend) {
    const Mat3 r = LimbRotation(side, abduction, flexion, twist);
    Limb limb;
    limb.upper = r * Vec3(0, -1, 0);
    limb.hinge = r * Vec3(1, 0, 0);
    limb.bend = Radians(bend);
    return limb;
}

// Matches the arm except for the hinge, which is -x, so the knee bends the opposite way to the
// elbow.
Limb LegFromAngles(int side, double abduction, double flexion, double twist, double bend) {
    const Mat3 r = LimbRotation(side, abduction, flexion, twist);
    Limb limb;
    limb.upper = r * Vec3(0, -1, 0);
    limb.hinge = r * Vec3(-1, 0, 0);
    limb.bend = Radians(bend);
    return limb;
}

// Roll about z is applied first, then pitch about x, then yaw about y. Pitch and roll are negated,
// which sets their sign convention.
Quat TrunkRotation(double pitch, double roll, double yaw) {
    return Quat::FromMatrix(RotY(Radians(yaw)) * RotX(-Radians(pitch)) * RotZ(-Radians(roll)));
}

// The default pose has every limb hanging straight with no bend.
BodyPose::BodyPose() {
    for (int side = 0; side < 2; ++side) {
        arms[side] = ArmFromAngles(side, 0, 0, 0, 0);
        legs[side] = LegFromAngles(side, 0, 0, 0, 0);
    }
}

// The lerped direction is renormalised, falling back to a.upper when it cancels, as for opposite
// directions at w = 0.5. The hinge is then made perpendicular to the new upper so that Lower stays
// a proper rotation, with Perpendicular as its fallback. Bend blends linearly.
Limb BlendLimbs(const Limb& a, const Limb& b, double w) {
    Limb r;
    r.upper = Normalized(Lerp(a.upper, b.upper, w), a.upper);
    Vec3 h = Lerp(a.hinge, b.hinge, w);
    h -= r.upper * Dot(h, r.upper);
    r.hinge = Normalized(h, Perpendicular(r.upper));
    r.bend = a.bend + (b.bend - a.bend) * w;
    return r;
}

// A weight w of 0 gives pose a and 1 gives b. The trunk rotations slerp, and each limb blends as
// in BlendLimbs.
BodyPose BlendPoses(const BodyPose& a, const BodyPose& b, double w) {
    BodyPose r;
    r.pelvis = Slerp(a.pelvis, b.pelvis, w);
    r.spine = Slerp(a.spine, b.spine, w);
    r.neck = Slerp(a.neck, b.neck, w);
    for (int side = 0; side < 2; ++side) {
        r.arms[side] = BlendLimbs(a.arms[side], b.arms[side], w);
        r.legs[side] = BlendLimbs(a.legs[side], b.legs[side], w);
    }
    return r;
}

// The frames are chained, so spine is relative to the pelvis and neck to the chest. The pelvis
// centre is the origin and the hips lie on its y = 0 line. Arm directions are read in the chest
// frame and leg directions in the pelvis frame.
Skeleton ComputeSkeleton(const BodyDimensions& d, const BodyPose& pose) {
    Skeleton s;
    s.pelvisFrame = pose.pelvis.ToMatrix();
    s.chestFrame = s.pelvisFrame * pose.spine.ToMatrix();
    s.headFrame = s.chestFrame * pose.neck.ToMatrix();
    const Mat3& rp = s.pelvisFrame;
    const Mat3& rc = s.chestFrame;

    auto set = [&s](Joint j, const Vec3& p) { s.joints[static_cast<int>(j)] = p; };
    const Vec3 neck = rc * Vec3(0, d.torsoHeight, 0);
    set(Joint::Neck, neck);
    set(Joint::Torso, rc * Vec3(0, 0.5 * d.torsoHeight, 0));
    set(Joint::Head, neck + s.headFrame * Vec3(0, d.headOffset, 0));

    static const Joint kArm[2][3] = {{Joint::LeftShoulder, Joint::LeftElbow, Joint::LeftHand},
                                     {Joint::RightShoulder, Joint::RightElbow, Joint::RightHand}};
    static const Joint kLeg[2][3] = {{Joint::LeftHip, Joint::LeftKnee, Joint::LeftFoot},
                                     {Joint::RightHip, Joint::RightKnee, Joint::RightFoot}};
    // Starts far above any ankle so the first side's ankle always becomes the minimum.
    double lowestAnkle = 1e300;
    for (int side = 0; side < 2; ++side) {
        const double sign = SideSign(side);
        const Limb& arm = pose.arms[side];
        const Vec3 shoulder = rc * Vec3(sign * 0.5 * d.shoulderWidth, d.torsoHeight, 0);
        const Vec3 upper = rc * arm.upper;
        const Vec3 lower = rc * arm.Lower();
        const Vec3 elbow = shoulder + upper * d.upperArm;
        set(kArm[side][0], shoulder);
        set(kArm[side][1], elbow);
        set(kArm[side][2], elbow + lower * d.lowerArm);
        // The wrist, not the hand joint, is where the forearm cone ends and the hand shape begins.
        s.wrists[side] = elbow + lower * d.forearm;
        s.armHinges[side] = rc * arm.hinge;

        const Limb& leg = pose.legs[side];
        const Vec3 hip = rp * Vec3(sign * 0.5 * d.hipWidth, 0, 0);
        const Vec3 knee = hip + (rp * leg.upper) * d.upperLeg;
        const Vec3 ankle = knee + (rp * leg.Lower()) * d.lowerLeg;
        set(kLeg[side][0], hip);
        set(kLeg[side][1], knee);
        set(kLeg[side][2], ankle);
        s.legHinges[side] = rp * leg.hinge;
        lowestAnkle = std::min(lowestAnkle, ankle.y);
    }
    // lowestSole is the floor height in skeleton coordinates: ankleHeight below the lower ankle.
    // BuildBoardShapes stands its boards on it.
    s.lowestSole = lowestAnkle - d.ankleHeight;
    return s;
}

// Local y runs from a (radius ra) to b (radius rb) and is a unit column, so local y is millimetres
// along the axis. `wide`, made perpendicular to the axis and scaled by ratio, becomes x, so the
// cross-section is ratio times wider along it. The fallbacks cover a == b and a `wide` parallel to
// the axis.
Shape MakeRoundCone(const Vec3& a, const Vec3& b, double ra, double rb, const Vec3& wide,
                    double ratio, uint8_t part) {
    Shape shape;
    shape.kind = Shape::Kind::RoundCone;
    shape.part = part;
    const Vec3 axis = b - a;
    shape.length = Length(axis);
    const Vec3 ey = Normalized(axis, Vec3(0, 1, 0));
    Vec3 ex = wide - ey * Dot(wide, ey);
    ex = Normalized(ex, Perpendicular(ey));
    const Vec3 ez = Cross(ex, ey);
    shape.axes = Mat3::FromColumns(ex * ratio, ey, ez);
    shape.origin = a;
    shape.ra = ra;
    shape.rb = rb;
    return shape;
}

// Girth scales the limb and trunk radii but no lengths, and the hand radii ignore it. Four trunk
// and head shapes are pushed, then six per side in the order upper arm, lower arm, hand, upper
// leg, lower leg, foot: 16 in all.
void BuildBodyShapes(const BodyDimensions& d, const Skeleton& s, std::vector<Shape>& shapes) {
    const double h = d.height;
    const double g = d.girth;
    const Mat3& rp = s.pelvisFrame;
    const Mat3& rc = s.chestFrame;
    const double torsoRatio = 1.6;  // torso width over depth

    // The chest cone ends one shoulder radius below the neck line plus 0.017 h, so its rounded cap
    // reaches 0.017 h above the neck. At h = 1800 mm and g = 1, the cone ends at 468 + 30.6 - 108
    // = 390.6 mm and the cap reaches 498.6 mm.
    const double chestTop = 0.055 * h * g;
    const double chestShoulders = 0.06 * h * g;
    shapes.push_back(MakeRoundCone(rc * Vec3(0, 0.42 * d.torsoHeight, 0),
                                   rc * Vec3(0, d.torsoHeight + 0.017 * h - chestShoulders, 0), chestTop,
                                   chestShoulders, rc.Column(0), torsoRatio, kPartTorso));
    // The pelvis cone starts 0.03 h below the hip line and ends where the chest cone starts, with
    // the chest's lower radius, so the two join without a step.
    shapes.push_back(MakeRoundCone(rp * Vec3(0, -0.03 * h, 0), rp * Vec3(0, 0.42 * d.torsoHeight, 0),
                                   0.062 * h * g, chestTop, rp.Column(0), torsoRatio, kPartTorso));

    const Vec3 neck = s[Joint::Neck];
    const Vec3 headUp = s.headFrame.Column(1);
    // The neck rises along the head's up axis and stops 0.2 headHeight short of the head's centre.
    shapes.push_back(MakeRoundCone(neck, neck + headUp * (d.headOffset - 0.2 * d.headHeight),
                                   0.029 * h * g, 0.029 * h * g, s.headFrame.Column(0), 1.1, kPartNeck));

    Shape head;
    head.kind = Shape::Kind::Ellipsoid;
    head.part = kPartHead;
    head.origin = s[Joint::Head];
    // The ellipsoid's half-axes are 0.35, 0.5 and 0.43 of headHeight, so its full height equals
    // headHeight.
    head.axes = s.headFrame * Mat3::Diagonal(0.35 * d.headHeight, 0.5 * d.headHeight, 0.43 * d.headHeight);
    shapes.push_back(head);

    static const Joint kArm[2][3] = {{Joint::LeftShoulder, Joint::LeftElbow, Joint::LeftHand},
                                     {Joint::RightShoulder, Joint::RightElbow, Joint::RightHand}};
    static const Joint kLeg[2][3] = {{Joint::LeftHip, Joint::LeftKnee, Joint::LeftFoot},
                                     {Joint::RightHip, Joint::RightKnee, Joint::RightFoot}};
    for (int side = 0; side < 2; ++side) {
        const Vec3& shoulder = s[kArm[side][0]];
        const Vec3& elbow = s[kArm[side][1]];
        const Vec3& wrist = s.wrists[side];
        const Vec3 armHinge = s.armHinges[side];
        shapes.push_back(MakeRoundCone(shoulder, elbow, 0.028 * h * g, 0.022 * h * g, armHinge, 1.0,
                                       static_cast<uint8_t>(kPartLeftUpperArm + side)));
        shapes.push_back(MakeRoundCone(elbow, wrist, 0.022 * h * g, 0.016 * h * g, armHinge, 1.0,
                                       static_cast<uint8_t>(kPartLeftLowerArm + side)));
        // This is the unit direction from elbow to wrist, or straight down when the two coincide.
        const Vec3 along = Normalized(wrist - elbow, Vec3(0, -1, 0));
        // A flat hand: thin along the elbow's hinge, so the palm faces the
        // body with the arm hanging and the camera in a wave.
        shapes.push_back(MakeRoundCone(wrist + along * (0.018 * h), wrist + along * (d.handLength - 0.014 * h),
                                       0.024 * h, 0.014 * h, armHinge, 0.55,
                                       static_cast<uint8_t>(kPartLeftHand + side)));

        const Vec3& hip = s[kLeg[side][0]];
        const Vec3& knee = s[kLeg[side][1]];
        const Vec3& ankle = s[kLeg[side][2]];
        const Vec3 legHinge = s.legHinges[side];
        shapes.push_back(MakeRoundCone(hip, knee, 0.048 * h * g, 0.031 * h * g, legHinge, 1.0,
                                       static_cast<uint8_t>(kPartLeftUpperLeg + side)));
        shapes.push_back(MakeRoundCone(knee, ankle, 0.030 * h * g, 0.019 * h * g, legHinge, 1.0,
                                       static_cast<uint8_t>(kPartLeftLowerLeg + side)));

        shapes.push_back(MakeFoot(d, s, side, 0.029 * h * g, 0.0));
    }
}

// These flat cut-outs are 20 mm thick (half-axis 10) and face the camera's z. They ignore the pose
// and use only the height and lowestSole. At a height of 1620 mm (scale 0.9), the torso board's
// centre is at lowestSole + 1035 mm and its half-height is 315 mm.
void BuildBoardShapes(const BodyDimensions& dims, const Skeleton& skeleton, std::vector<Shape>& shapes) {
    const double scale = dims.height / 1800.0;
    const struct {
        uint8_t part;
        double x, width, bottom, top;  // mm, for a height of 1800 mm
    } pieces[] = {
        {kPartLeftUpperLeg, -110, 170, 0, 800},     {kPartRightUpperLeg, 110, 170, 0, 800},
        {kPartTorso, 0, 440, 800, 1500},            {kPartHead, 0, 220, 1500, 1800},
        {kPartLeftUpperArm, -270, 100, 800, 1400},  {kPartRightUpperArm, 270, 100, 800, 1400},
    };
    for (const auto& piece : pieces) {
        Shape board;
        board.kind = Shape::Kind::Box;
        board.part = piece.part;
        board.origin = Vec3(piece.x * scale, skeleton.lowestSole + 0.5 * (piece.bottom + piece.top) * scale, 0.0);
        board.axes = Mat3::Diagonal(0.5 * piece.width * scale, 0.5 * (piece.top - piece.bottom) * scale, 10.0);
        shapes.push_back(board);
    }
}

// With the pelvis unturned and the rest hinge at -x, forward = (-1,0,0) × (0,1,0) = (0,0,-1). When
// the hinge points straight up, the pelvis's flattened -z column is used instead, and (0,0,-1)
// after that.
Shape MakeFoot(const BodyDimensions& d, const Skeleton& s, int side, double halfWidth, double padding) {
    // Feet stay level and point where the knee bends forward.
    const Mat3& rp = s.pelvisFrame;
    static const Joint kAnkle[2] = {Joint::LeftFoot, Joint::RightFoot};
    const Vec3& ankle = s[kAnkle[side]];
    const Vec3 legHinge = s.legHinges[side];
    const Vec3 up(0, 1, 0);
    Vec3 forward = Cross(legHinge, up);
    forward.y = 0.0;
    forward = Normalized(forward, Normalized(Vec3(-rp.m[0][2], 0.0, -rp.m[2][2]), Vec3(0, 0, -1)));
    const Vec3 across = Cross(up, forward);
    Shape foot;
    foot.kind = Shape::Kind::Box;
    foot.part = static_cast<uint8_t>(kPartLeftFoot + side);
    // The box spans from 0.15 to 1.0 ankleHeight below the ankle, so its sole lies at ankle.y -
    // ankleHeight, the level lowestSole uses. It reaches from 0.2 footLength behind the ankle to
    // 0.8 footLength ahead. Padding grows every half-axis by the same amount.
    foot.origin = ankle + up * (-0.575 * d.ankleHeight) + forward * (0.3 * d.footLength);
    foot.axes = Mat3::FromColumns(across * (halfWidth + padding), up * (0.425 * d.ankleHeight + padding),
                                  forward * (0.5 * d.footLength + padding));
    return foot;
}

// `scale` is the volume factor of the local-to-world map: the unit ball and the cube [-1,1]^3 are
// scaled by it directly. For a round cone, whose y and z columns are unit, it is the width ratio.
// There the local volume is computed in millimetres and then stretched.
double ShapeVolume(const Shape& shape, Vec3& centroid) {
    const double scale = std::fabs(shape.axes.Determinant());
    switch (shape.kind) {
        case Shape::Kind::Ellipsoid:
            centroid = shape.origin;
            return 4.0 / 3.0 * kPi * scale;
        case Shape::Kind::Box:
            centroid = shape.origin;
            return 8.0 * scale;
        case Shape::Kind::RoundCone:
        default: {
            const double ra = shape.ra, rb = shape.rb, l = shape.length;
            // The cone's volume is a frustum plus a full hemisphere at each end. The frustum's
            // centroid lies l(ra²+2ra·rb+3rb²)/(4(ra²+ra·rb+rb²)) from a, which is l/2 for equal
            // radii. Each cap's centroid lies 3r/8 beyond its end, and y is the volume-weighted
            // mean of the three.
            const double sum = ra * ra + ra * rb + rb * rb;
            const double frustum = kPi * l * sum / 3.0;
            const double capA = 2.0 / 3.0 * kPi * ra * ra * ra;
            const double capB = 2.0 / 3.0 * kPi * rb * rb * rb;
            const double frustumY = sum > 0.0 ? l * (ra * ra + 2 * ra * rb + 3 * rb * rb) / (4.0 * sum) : 0.0;
            const double total = frustum + capA + capB;
            const double y = (frustum * frustumY + capA * (-0.375 * ra) + capB * (l + 0.375 * rb)) / total;
            centroid = shape.origin + shape.axes * Vec3(0, y, 0);
            return total * scale;
        }
    }
}

// The axes must be invertible, so no half-axis or ratio may be zero.
bool ShapeContains(const Shape& shape, const Vec3& p) {
    return ShapeContainsLocal(shape, shape.axes.Inverse() * (p - shape.origin));
}

bool ShapeContainsLocal(const Shape& shape, const Vec3& q) {
    switch (shape.kind) {
        case Shape::Kind::Ellipsoid:
            return Dot(q, q) <= 1.0;
        case Shape::Kind::Box:
            return std::fabs(q.x) <= 1.0 && std::fabs(q.y) <= 1.0 && std::fabs(q.z) <= 1.0;
        case Shape::Kind::RoundCone:
        default: {
            const double ra = shape.ra, rb = shape.rb, l = shape.length;
            // r is the distance from the axis in local units, with the width ratio already divided
            // out of x.
            const double r = std::sqrt(q.x * q.x + q.z * q.z);
            const double toA = std::sqrt(r * r + q.y * q.y);
            const double toB = std::sqrt(r * r + (q.y - l) * (q.y - l));
            // One sphere holds the other: no cone between them.
            if (l <= std::fabs(ra - rb)) {
                return ra >= rb ? toA <= ra : toB <= rb;
            }
            // The tangent cone touches the spheres where the direction
            // (a, b) of its slant's normal meets them.
            const double b = (ra - rb) / l;
            const double a = std::sqrt(1.0 - b * b);
            const double k = -b * r + a * q.y;
            if (k < 0.0) return toA <= ra;
            if (k > a * l) return toB <= rb;
            return a * r + b * q.y <= ra;
        }
    }
}

}  // namespace vela::scene
