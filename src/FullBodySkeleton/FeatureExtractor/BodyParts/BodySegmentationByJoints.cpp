/*
 * Segments a depth map into body parts from named joint positions. Initialize registers the fixed
 * joint names and writes the recorders' headers; SetJointPosition fills in only names already
 * registered. Run then takes a fixed order: it builds a skeleton box from the joints and projects
 * it into bounds, clears the maps and marks the bounds Unknown, and turns pixels of out-of-box
 * depth Invalid. The torso, head, arms and legs then each take the pixels they are strictly closer
 * to than the stored distance. The base class's component analysis gives the final labels.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentationByJoints.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QuorLibrary/Math/GeometryProjector.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"

const char* const BodySegmentationByJoints::kHead = "Head";
const char* const BodySegmentationByJoints::kLShoulder = "LShoulder";
const char* const BodySegmentationByJoints::kRShoulder = "RShoulder";
const char* const BodySegmentationByJoints::kLElbow = "LElbow";
const char* const BodySegmentationByJoints::kRElbow = "RElbow";
const char* const BodySegmentationByJoints::kLWrist = "LWrist";
const char* const BodySegmentationByJoints::kRWrist = "RWrist";
const char* const BodySegmentationByJoints::kLHip = "LHip";
const char* const BodySegmentationByJoints::kRHip = "RHip";
const char* const BodySegmentationByJoints::kLKnee = "LKnee";
const char* const BodySegmentationByJoints::kRKnee = "RKnee";
const char* const BodySegmentationByJoints::kLAnkle = "LAnkle";
const char* const BodySegmentationByJoints::kRAnkle = "RAnkle";

namespace {

// The projection parameter t is clamped to the segment, and a zero-length segment counts as its
// start point. For example, a = (0,0,0), b = (10,0,0) and p = (15,3,0) give t = 1.5, clamped to 1,
// so the squared distance is 5² + 3² = 34.
float SquaredDistanceToSegment(const Vector3D<float>& p, const Vector3D<float>& a, const Vector3D<float>& b) {
    const Vector3D<float> ab = b - a;
    const float length2 = ab.Dot(ab);
    float t = length2 > 0 ? (p - a).Dot(ab) / length2 : 0.0f;
    t = std::min(std::max(t, 0.0f), 1.0f);
    const Vector3D<float> d = p - (a + ab * t);
    return d.Dot(d);
}

// The squared distance to a triangle: to its plane where the foot of the
// perpendicular falls inside it, else to its nearest edge.
float SquaredDistanceToTriangle(const Vector3D<float>& p, const Vector3D<float>& a, const Vector3D<float>& b,
                                const Vector3D<float>& c) {
    // Each of the three edge tests compares with the normal n, so the inside test holds for either
    // winding. A degenerate triangle (n2 = 0) falls through to the edge distances.
    const Vector3D<float> n = (b - a).Cross(c - a);
    const float n2 = n.Dot(n);
    if (n2 > 0) {
        const float h = (p - a).Dot(n);
        const Vector3D<float> foot = p - n * (h / n2);
        const bool inside = (b - a).Cross(foot - a).Dot(n) >= 0 && (c - b).Cross(foot - b).Dot(n) >= 0 &&
                            (a - c).Cross(foot - c).Dot(n) >= 0;
        if (inside) {
            // Since h = (p − a)·n, the squared distance to the plane is h² / |n|².
            return h * h / n2;
        }
    }
    return std::min({SquaredDistanceToSegment(p, a, b), SquaredDistanceToSegment(p, b, c),
                     SquaredDistanceToSegment(p, c, a)});
}

// A depth of the skeleton box as a 16-bit depth bound: the box of a run
// without joints is empty (at the largest floats), and a caller's joints
// may lie beyond 16 bits.
short DepthBound(float z) {
    // The float is truncated with saturation and then clamped to the short range, so a huge or
    // empty-box depth still becomes a valid bound.
    return static_cast<short>(std::min(std::max(vela_math::SaturatingTruncate(z), -32768), 32767));
}

}  // namespace

BodySegmentationByJoints::BodySegmentationByJoints(const std::string& outputPath)
    : BodySegmentationBase(outputPath), m_width(0), m_height(0) {}

BodySegmentationByJoints::~BodySegmentationByJoints() { m_joints.clear(); }

void BodySegmentationByJoints::Initialize(int width, int height) {
    m_width = width;
    m_height = height;
    InitializeJoints();
    InitializeOutput(width, height);
}

void BodySegmentationByJoints::InitializeJoints() {
    for (const char* name : {kHead, kLShoulder, kRShoulder, kLElbow, kRElbow, kLWrist, kRWrist, kLHip, kRHip, kLKnee,
                             kRKnee, kLAnkle, kRAnkle}) {
        SJoint joint;
        // The unset fields keep SJoint's own initial values.
        std::strncpy(joint.name, name, sizeof(joint.name) - 1);  // the last byte stays the terminator
        m_joints[name] = joint;
    }
}

void BodySegmentationByJoints::SetJointPosition(const char* name, const Vector3D<double>& position) {
    const auto found = m_joints.find(name);
    // An unregistered name is ignored, and the double position is narrowed to float.
    if (found != m_joints.end()) {
        found->second.position = Vector3D<float>(static_cast<float>(position.x), static_cast<float>(position.y),
                                                  static_cast<float>(position.z));
    }
}

bool BodySegmentationByJoints::Run(const xn::DepthMetaData& depth, const WorldPointConverter<float>& converter,
                                   int frameId) {
    m_pWorldPointConverter = &converter;
    // The skeleton box must come first: InitializeDataForProcess projects it into m_bounds, and
    // the depth gate of the initial segmentation reads its z range.
    BuildSkeletonBox();
    InitializeDataForProcess(depth);
    BuildTorsoFrame();
    // The bounds are marked Unknown before ComputeInitialBodySegmentation turns pixels of
    // out-of-range depth Invalid.
    ReduceDepthMapToSkeleton(0);
    ComputeInitialBodySegmentation(depth);
    ComputeFinalSegmentation(depth, Box1D<short>(DepthBound(m_skeletonBox.min.z), DepthBound(m_skeletonBox.max.z)));
    // Recorders whose headers were never written (no Initialize) take no
    // frame: the container would end the process.
    if (m_initialOutput.IsWriting() && m_output.IsWriting()) {
        const Array2D<short> initial(m_initialSegmentation);
        const Array2D<short> final(m_segmentation);
        m_initialOutput.Write(frameId, initial, m_width, m_height);
        m_output.Write(frameId, final, m_width, m_height);
    }
    // Run returns true whatever the frame holds; frameId is used only by the recorders.
    return true;
}

void BodySegmentationByJoints::BuildSkeletonBox() {
    m_skeletonBox = Box3D<float>();
    // Every registered joint is included, whether or not its position was set.
    for (const auto& joint : m_joints) {
        const Vector3D<float>& p = joint.second.position;
        m_skeletonBox.min = Vector3D<float>(std::min(m_skeletonBox.min.x, p.x), std::min(m_skeletonBox.min.y, p.y),
                                            std::min(m_skeletonBox.min.z, p.z));
        m_skeletonBox.max = Vector3D<float>(std::max(m_skeletonBox.max.x, p.x), std::max(m_skeletonBox.max.y, p.y),
                                            std::max(m_skeletonBox.max.z, p.z));
    }
    // The margin of 200 mm on each side is MAX_DISTANCE, so pixels up to the "far" distance of a
    // joint still lie in the box.
    const Vector3D<float> margin(MAX_DISTANCE, MAX_DISTANCE, MAX_DISTANCE);
    m_skeletonBox.min = m_skeletonBox.min - margin;
    m_skeletonBox.max = m_skeletonBox.max + margin;
}

void BodySegmentationByJoints::InitializeDataForProcess(const xn::DepthMetaData& depth) {
    const int width = depth.XRes();
    const int height = depth.YRes();
    m_initialSegmentation.SetSize(height, width, false);
    m_segmentation.SetSize(height, width, false);
    m_labeledDepth.SetSize(height, width, false);
    // Every pixel starts Invalid, so pixels outside the bounds stay Invalid in both maps.
    std::fill(m_initialSegmentation.Data(), m_initialSegmentation.Data() + m_initialSegmentation.Size(),
              short(Invalid));
    std::fill(m_segmentation.Data(), m_segmentation.Data() + m_segmentation.Size(), short(Invalid));
    m_bounds = GeometryProjector<float>::GetProjectedBounds(*m_pWorldPointConverter, m_skeletonBox);
    // With c = 1, every in-bounds pixel starts at 40000, a squared 200 mm, which a part's value
    // must go below to claim it.
    BuildDistanceInt(height, width, 1);
}

void BodySegmentationByJoints::BuildTorsoFrame() {
    const Vector3D<float> ls = Joint(kLShoulder);
    const Vector3D<float> rs = Joint(kRShoulder);
    const Vector3D<float> lh = Joint(kLHip);
    const Vector3D<float> rh = Joint(kRHip);
    // The origin is the mean of the four torso joints, and y points from it to the shoulder
    // midpoint. z is the normal of the origin and shoulder triangle, and x = y × z. The columns
    // are used as computed, without scaling.
    const Vector3D<float> origin = (ls + rs + lh + rh) * 0.25f;
    const Vector3D<float> y = (ls + rs) * 0.5f - origin;
    const Vector3D<float> z = (ls - origin).Cross(rs - origin);
    const Vector3D<float> x = y.Cross(z);
    Matrix3X3<float> rotation;
    const Vector3D<float> columns[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        rotation(0, c) = columns[c].x;
        rotation(1, c) = columns[c].y;
        rotation(2, c) = columns[c].z;
    }
    m_torsoFrame = Frame3D<float>(origin, rotation);
}

void BodySegmentationByJoints::BuildTorsoBoundingBox(Box3D<float>& box) const {
    box = Box3D<float>();
    for (const char* name : {kLShoulder, kRShoulder, kLHip, kRHip}) {
        const auto found = m_joints.find(name);
        // A joint missing from the map counts as the origin; the box is then widened by 100 mm on
        // each side.
        const Vector3D<float> p = found == m_joints.end() ? Vector3D<float>(0, 0, 0) : found->second.position;
        box.min = Vector3D<float>(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
        box.max = Vector3D<float>(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
    }
    const Vector3D<float> margin(100, 100, 100);
    box.min = box.min - margin;
    box.max = box.max + margin;
}

bool BodySegmentationByJoints::ReduceDepthMapToSkeleton(int /*unused*/) {
    for (int y = std::max(m_bounds.min.y, 0); y <= m_bounds.max.y; ++y) {
        for (int x = std::max(m_bounds.min.x, 0); x <= m_bounds.max.x; ++x) {
            // Only the bounds become Unknown; the rows and columns below zero are skipped.
            m_initialSegmentation(y, x) = static_cast<short>(Unknown);
        }
    }
    return true;
}

void BodySegmentationByJoints::ComputeInitialBodySegmentation(const xn::DepthMetaData& depth) {
    // Saturated: the box of a run without joints is empty (min at the
    // largest float), and then no depth lies in it.
    const int near = vela_math::SaturatingTruncate(m_skeletonBox.min.z);
    const int far = vela_math::SaturatingTruncate(m_skeletonBox.max.z);
    const int width = depth.XRes();
    for (int y = std::max(m_bounds.min.y, 0); y <= m_bounds.max.y; ++y) {
        for (int x = std::max(m_bounds.min.x, 0); x <= m_bounds.max.x; ++x) {
            const int d = depth.Data()[y * width + x];
            // For example, joints between 1500 and 2500 mm deep give a box from 1300 to 2700. A
            // pixel at 2800 becomes Invalid, as does a zero depth whenever near is above zero.
            if (d < near || d > far) {
                m_initialSegmentation(y, x) = static_cast<short>(Invalid);
            }
        }
    }
    // Each part takes a pixel only when its value is strictly below the stored distance. A tie
    // therefore goes to the part computed earlier: torso, then head, then arms and legs, left
    // before right.
    ComputeInitialTorsoSegmentation(m_torsoFrame, depth, s_torsoThickness);
    ComputeInitialHeadSegmentation(s_headRadius, Joint(kHead), depth, width, depth.YRes(), 1);
    for (Side side : {L, R}) {
        ComputeInitialArmSegmentation(side, depth, 1, s_armRadius);
        ComputeInitialLegSegmentation(side, depth, 1, s_armRadius);
    }
}

void BodySegmentationByJoints::ComputeInitialTorsoSegmentation(const Frame3D<float>& /*torso*/,
                                                               const xn::DepthMetaData& depth, float thickness) {
    Box3D<float> torsoBox;
    BuildTorsoBoundingBox(torsoBox);
    const WorldPointConverter<float>& converter = *m_pWorldPointConverter;
    const Box2D<int> b = GeometryProjector<float>::GetProjectedBounds(converter, torsoBox);
    const Vector3D<float> ls = Joint(kLShoulder);
    const Vector3D<float> rs = Joint(kRShoulder);
    const Vector3D<float> lh = Joint(kLHip);
    const Vector3D<float> rh = Joint(kRHip);
    const int width = depth.XRes();
    // The box is cut to both the depth map and the label map, whichever is smaller.
    const int x1 = std::min(b.max.x, std::min(width, m_initialSegmentation.Columns()) - 1);
    const int y1 = std::min(b.max.y, std::min(depth.YRes(), m_initialSegmentation.Rows()) - 1);
    for (int y = std::max(b.min.y, 0); y <= y1; ++y) {
        for (int x = std::max(b.min.x, 0); x <= x1; ++x) {
            short& label = m_initialSegmentation(y, x);
            // Invalid pixels and pixels without depth have no world point to measure, so they are
            // skipped.
            if (label == Invalid || depth.Data()[y * width + x] == 0) {
                continue;
            }
            const Vector3D<float> p = converter.WorldPt(depth, Vector2D<int>(x, y));
            // The quadrilateral split along its right-shoulder to left-hip diagonal.
            const float d2 =
                std::min(SquaredDistanceToTriangle(p, ls, rs, lh), SquaredDistanceToTriangle(p, rs, rh, lh));
            // With the default thickness 0 the radius is 0, so the value is d2 + 1. That is below
            // the starting 40000 only when d2 < 39999, about 200 mm from the torso quad.
            const float value = TwoPhaseDistance(d2, thickness * thickness);
            int32_t& distance = m_distance(y, x);
            if (value < static_cast<float>(distance)) {
                // The distance map stores the winning value rounded to the nearest integer, the
                // same unit the later parts compare against.
                distance = static_cast<int32_t>(std::floor(value + 0.5f));
                label = static_cast<short>(Torso);
            }
        }
    }
}

void BodySegmentationByJoints::ComputeInitialArmSegmentation(Side side, const xn::DepthMetaData& depth, int32_t k,
                                                             float boxRadius) {
    const JointBones b = Bones(side == L ? kLWrist : kRWrist, side == L ? kLElbow : kRElbow,
                               side == L ? kLShoulder : kRShoulder, boxRadius);
    // The lower arm runs first; the upper arm then leaves alone the pixels already inside that
    // side's lower arm. Both use the lower bone as the motion segment.
    ComputeInitialArmSegmentSegmentation(side, true, b.lower, b.margin, depth, b.end, b.middle, b.lower, k);
    ComputeInitialArmSegmentSegmentation(side, false, b.upper, b.margin, depth, b.middle, b.root, b.lower, k);
}

void BodySegmentationByJoints::ComputeInitialLegSegmentation(Side side, const xn::DepthMetaData& depth, int32_t k,
                                                             float boxRadius) {
    const JointBones b = Bones(side == L ? kLAnkle : kRAnkle, side == L ? kLKnee : kRKnee,
                               side == L ? kLHip : kRHip, boxRadius);
    // The labels are LLLeg + side and LULeg + side. The lower leg is searched over its ankle and
    // knee boxes, and the upper leg over its knee and hip boxes.
    ComputeInitialLegSegmentSegmentation(b.lower, true, side, static_cast<BodyPart>(LLLeg + side), b.end, b.middle,
                                         b.margin, depth, b.lower, k);
    ComputeInitialLegSegmentSegmentation(b.upper, false, side, static_cast<BodyPart>(LULeg + side), b.middle, b.root,
                                         b.margin, depth, b.lower, k);
}

BodySegmentationByJoints::JointBones BodySegmentationByJoints::Bones(const char* end, const char* middle,
                                                                     const char* root, float boxRadius) {
    const WorldPointConverter<float>& converter = *m_pWorldPointConverter;
    const auto jointBox = [&](const Vector3D<float>& p) {
        // A joint with z not above zero (including NaN) cannot be projected, so it gives a zero
        // box at pixel (0, 0).
        if (!(p.z > 0)) {
            return Box2D<float>(0, 0, 0, 0);
        }
        // A pinhole projection: x is divided by the pixel size at that depth and shifted to the
        // image centre, and y is flipped. The half width is boxRadius at that depth.
        const float kz = converter.m_fPixelSizeFactor * p.z;
        const float cx = p.x / kz + converter.m_fCenterX;
        const float cy = converter.m_fCenterY - p.y / kz;
        const float half = boxRadius / kz;
        return Box2D<float>(cx - half, cy - half, cx + half, cy + half);
    };
    const Vector3D<float> e = Joint(end);
    const Vector3D<float> m = Joint(middle);
    const Vector3D<float> r = Joint(root);
    JointBones bones;
    // For a 50 mm radius this is sqrt(2500 + 40000) ≈ 206.2 mm, which widens each bone's own
    // projected box.
    bones.margin = std::sqrt(boxRadius * boxRadius + MAX_DISTANCE * MAX_DISTANCE);
    bones.end = jointBox(e);
    bones.middle = jointBox(m);
    bones.root = jointBox(r);
    bones.lower.Set(e, m);
    // Each segment is initialised right after its end points are set, before any distance is taken
    // from it.
    bones.lower.Initialize();
    bones.upper.Set(m, r);
    bones.upper.Initialize();
    return bones;
}
