/*
 * Scores each frame's pose against the user's depth pixels and against body rules, and keeps pose
 * and score histories for judging over many frames whether the tracked user looks like a person.
 * Run pushes the pose, then samples the user's pixels on a grid, then fills one ValidatorScores
 * record. The record holds renderer, pose, sitting, joints-on-depth, surface-relief, jerk and
 * leg-coverage scores, each in [0, 1]. GeneratePointSamples must run first, because the renderer,
 * relief and leg scores read the samples, and the leg score also reads the labels that the
 * renderer score writes. The verdict functions multiply chosen scores of each stored record and
 * compare the product with a threshold taken from how side-on the newest pose is.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Validator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/FloatOneOverSqrt.h"
#include "QuorLibrary/Math/Statistics3D.h"
#include "XnAdapter/XnDepthMetaData.h"

// A clamped linear ramp from (x0, y0) to (x1, y1). The y values may fall as x rises. For example,
// SigmoidLinear(0.15, 0.1, 0.2, 1, 0) gives 0.5.
float SigmoidLinear(float x, float x0, float x1, float y0, float y1) {
    if (x < x0) {
        return y0;
    }
    if (x > x1) {
        return y1;
    }
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

namespace {

// Squared millimetres, on the distances the renderer score computes. A sample is an outlier only
// when it lies beyond both the torso and the limb limit.
constexpr float kOutlierTorsoDistance = 2500;
constexpr float kOutlierLimbDistance = 40000;

Vector3D<float> Unit(const Vector3D<float>& v) { return v.Normalized(); }

// A limb segment with its direction and length, the validator's own: the
// learned estimator lengthens its segments differently.
struct LimbSegment {
    Vector3D<float> start;
    Vector3D<float> direction;
    float length = 0;
    float lengthSquared = 0;
    float inverseLength = 0;

    LimbSegment() = default;
    // Moves each end outward by extension times the segment. With 0.1, an elbow-to-hand segment of
    // 300 mm starts 30 mm behind the elbow and ends 30 mm past the hand, 360 mm in all. A
    // zero-length segment gets a zero direction, so DistanceSquared then measures to the start.
    LimbSegment(const Vector3D<float>& from, const Vector3D<float>& to, float extension) {
        const Vector3D<float> d = to - from;
        const float l = std::sqrt(d.MagnitudeSquared());
        start = from - d * extension;
        const Vector3D<float> end = to + d * extension;
        const Vector3D<float> full = end - start;
        length = std::sqrt(full.MagnitudeSquared());
        lengthSquared = length * length;
        inverseLength = length > 0 ? 1.0f / length : 0.0f;
        direction = l > 0 ? full * inverseLength : Vector3D<float>();
    }
    // Squared distance to the segment: the projection onto the axis is clamped to the segment's
    // ends, then the perpendicular part remains.
    float DistanceSquared(const Vector3D<float>& p) const {
        const Vector3D<float> d = p - start;
        float along = d.Dot(direction);
        along = std::min(std::max(along, 0.0f), length);
        return (d - direction * along).MagnitudeSquared();
    }
};

struct PoseSegments {
    LimbSegment arms[2][2];  // [side][upper, lower]
    LimbSegment legs[2][2];
};

// Lower arm and upper leg lengthened by a tenth at each end.
PoseSegments PrepareLimbSegments(const Pose& pose) {
    PoseSegments s;
    for (Side side : {L, R}) {
        s.arms[side][0] = LimbSegment(pose.shoulder[side], pose.elbow[side], 0);
        s.arms[side][1] = LimbSegment(pose.elbow[side], pose.hand[side], 0.1f);
        s.legs[side][0] = LimbSegment(pose.hip[side], pose.knee[side], 0.1f);
        s.legs[side][1] = LimbSegment(pose.knee[side], pose.foot[side], 0);
    }
    return s;
}

// A zero vector when the torso is invalid, so every dot product with it gives 0.
Vector3D<float> Spine(const PoseWithOrientations& pose) {
    if (!pose.pose.torsoValid) {
        return Vector3D<float>();
    }
    float c = 0;
    return Unit(pose.GetShoulderCenter(c) - pose.GetHipCenter(c));
}

bool InsideDepth(const xn::DepthMetaData& depth, int x, int y) {
    return x >= 0 && y >= 0 && x < static_cast<int>(depth.XRes()) && y < static_cast<int>(depth.YRes());
}

// The float pixel of a point with z > 0, and whether it is in view of the
// converter.
bool Project(const WorldPointConverter<float>& converter, const Vector3D<float>& p, float& u, float& v) {
    if (!(p.z > 0)) {
        return false;
    }
    const Vector3D<float> pixel = converter.ProjectivePt(p);
    u = pixel.x;
    v = pixel.y;
    // An exact (0, 0) projection is treated as out of view.
    if (u == 0 && v == 0) {
        return false;
    }
    return u >= 0 && v >= 0 && u <= static_cast<float>(converter.m_nXRes - 1) &&
           v <= static_cast<float>(converter.m_nYRes - 1);
}

// Pixels per millimetre at a depth, the index held to the converter's table:
// a computed head depth can lie beyond the stream's maximum.
float PixelsPerMillimetre(const WorldPointConverter<float>& converter, float z) {
    const float last = static_cast<float>(converter.m_nDepthTableSize - 1);
    const float rounded = std::floor(z + 0.5f);
    // Rounds to the nearest millimetre, then clamps to the table's range.
    const int index = static_cast<int>(std::min(std::max(rounded, 0.0f), last));
    return converter.m_pInvPixelSizeAtDepth[index];
}

}  // namespace

// The sampling step shrinks as the user moves away and as the body gets shorter. At QVGA with
// torsoZ 3000 and height 140, the first ramp gives 10 and the second gives 1.5, which rounds to 2,
// so the step is 8. The smallest result is 2 at QVGA and 1 otherwise.
int Validator::GetDownsample(float torsoZ, float height, Resolution resolution) {
    // Not-a-number inputs take the near and short ends of the ramps.
    torsoZ = std::isnan(torsoZ) ? 0.0f : torsoZ;
    height = std::isnan(height) ? 0.0f : height;
    const bool qvga = resolution == QVGA;
    const float a = qvga ? 15.0f : 7.0f;
    const float b = qvga ? 5.0f : 2.0f;
    const float c = qvga ? 3.0f : 1.0f;
    return static_cast<int>(SigmoidLinear(torsoZ, 2000, 4000, a, b) + 0.5f) -
           static_cast<int>(SigmoidLinear(height, 120, 160, c, 0) + 0.5f);
}

void Validator::GeneratePointSamples(const xn::DepthMetaData& depth, const DepthMapContainer& container,
                                     const UserInfo& user, const uint16_t* labels, const PoseWithOrientations& pose,
                                     const BodyParameters& body) {
    float c = 0;
    const int step = std::max(1, GetDownsample(pose.GetTorsoCenter(c).z, body.height, container.resolution));
    const int width = static_cast<int>(depth.XRes());
    const int height = static_cast<int>(depth.YRes());
    const Box2D<int>& bounds = user.boundsPix[container.resolution];
    const int left = std::max(0, bounds.min.x);
    const int top = std::max(0, bounds.min.y);
    const int right = std::min(width, bounds.max.x);
    const int bottom = std::min(height, bounds.max.y);
    // The number of grid points, with the user's bounds clipped to the image and each axis counted
    // by ceiling division.
    const int gridPoints =
        right > left && bottom > top ? ((right - left + step - 1) / step) * ((bottom - top + step - 1) / step) : 0;
    // Room is kept for at least a whole image at this step, so the arrays need not regrow from
    // frame to frame.
    const int room = std::max(width * height / (step * step), gridPoints);
    samples.EnsureCapacity(room);
    sampleLabels.EnsureCapacity(room);
    samples.Clear();
    sampleLabels.Clear();
    const WorldPointConverter<float>& converter = *container.converter;
    for (int y = top; y < bottom; y += step) {
        for (int x = left; x < right; x += step) {
            // The label map is indexed with the depth map's width.
            if (labels[y * width + x] != user.userId) {
                continue;
            }
            const int d = depth(x, y);
            const float f = converter.PixelSizeAt(d);
            // Back-projection: the pixel offset from the centre times millimetres per pixel at
            // depth d, with y flipped. Every sample stays labelled Invalid until the renderer
            // score labels it.
            samples.Push(Vector3D<float>((static_cast<float>(x) - converter.m_fCenterX) * f,
                                         (converter.m_fCenterY - static_cast<float>(y)) * f, static_cast<float>(d)));
            sampleLabels.Push(Invalid);
        }
    }
}

// Labels each sample with the nearest body part and counts as outliers those far from all of them.
// The distance to the torso is the squared distance to the nearer of two boxes, with the box-frame
// y weighted by 3. For limbs and the head, the squared radius is subtracted, so points inside a
// limb give negative values, and an arm's or leg's upper and lower segments share the upper label.
// Outlier shares up to 10% give 1 and shares of 20% or more give 0; for example, 15% gives 0.5.
float Validator::ComputePoseRendererScore(const PoseWithOrientations& output, BodyParameters& body) {
    const Pose& pose = output.pose;
    const PoseSegments segments = PrepareLimbSegments(pose);
    TorsoSurfaceModel& torso = body.torsoModel;
    // This rebuilds the torso boxes in the body model from this pose's joints, which is why body
    // is not const.
    torso.CreateBoxRepresentationFromJoints(pose.shoulder[L], pose.shoulder[R], pose.hip[L], pose.hip[R]);
    outliers = 0;
    for (int i = 0; i < samples.Size(); ++i) {
        const Vector3D<float>& p = samples[i];
        float torsoDistance = FLT_MAX;
        BodyPart torsoLabel = Unknown;
        if (pose.torsoValid) {
            torsoLabel = Torso;
            for (int half = 0; half < 2; ++half) {
                const Vector3D<float> q = torso.boxFrames[half].WorldToFrame(p);
                const Box3D<float>& box = torso.boxes[half];
                const Vector3D<float> closest(std::min(std::max(q.x, box.min.x), box.max.x),
                                              std::min(std::max(q.y, box.min.y), box.max.y),
                                              std::min(std::max(q.z, box.min.z), box.max.z));
                const Vector3D<float> d = closest - q;
                const float distance = d.x * d.x + (3 * d.y) * (3 * d.y) + d.z * d.z;
                torsoDistance = std::min(torsoDistance, std::max(distance, 0.0f));
            }
        }
        float best = FLT_MAX;
        BodyPart bestLabel = Unknown;
        const auto consider = [&best, &bestLabel](float distance, BodyPart label) {
            if (distance < best) {
                best = distance;
                bestLabel = label;
            }
        };
        for (Side side : {L, R}) {
            if (pose.armValid[side]) {
                consider(std::min(segments.arms[side][0].DistanceSquared(p) - body.limbRadiusSquared[0],
                                  segments.arms[side][1].DistanceSquared(p) - body.limbRadiusSquared[1]),
                         side == L ? LUArm : RUArm);
            }
            if (pose.legValid[side]) {
                consider(std::min(segments.legs[side][0].DistanceSquared(p) - body.limbRadiusSquared[2],
                                  segments.legs[side][1].DistanceSquared(p) - body.limbRadiusSquared[3]),
                         side == L ? LULeg : RULeg);
            }
        }
        if (pose.headValid) {
            consider((p - pose.head).MagnitudeSquared() - body.halfHeadHeightSquared, Head);
        }
        // Negative limb distances, from points inside a limb, are clamped to 0.
        best = std::max(best, 0.0f);
        if (torsoLabel == Torso && torsoDistance > kOutlierTorsoDistance && bestLabel != Unknown &&
            best > kOutlierLimbDistance) {
            ++outliers;
            sampleLabels[i] = Unknown;
        } else {
            // When neither the torso nor any part is valid, both distances are FLT_MAX and the
            // label is Unknown.
            sampleLabels[i] = torsoDistance <= best ? torsoLabel : bestLabel;
        }
    }
    const float fraction = samples.Size() > 0 ? static_cast<float>(outliers) / static_cast<float>(samples.Size()) : 0;
    return SigmoidLinear(fraction, 0.1f, 0.2f, 1, 0);
}

float Validator::CheckBackwardLegs(const PoseWithOrientations& output) {
    const Pose& pose = output.pose;
    // A zero forward vector, when the torso is invalid, makes the backward test fail for every
    // leg.
    const Vector3D<float> forward = pose.torsoValid ? -pose.torso.m_orientation.GetColumn(2) : Vector3D<float>();
    const Vector3D<float> spine = Spine(output);
    for (Side side : {L, R}) {
        if (!pose.legValid[side] || pose.confidence[Pose::KneeConfidence(side)] == 0) {
            break;
        }
        const Vector3D<float>& u = output.legRecords[side].upperDirection;
        // Returns 0 for an upper leg more than 120 degrees from the torso's forward direction that
        // is also near horizontal or raised against the spine (cosine above -0.1).
        if (forward.Dot(u) < -0.5f && spine.Dot(u) > -0.1f) {
            return 0;
        }
    }
    return 1;
}

bool Validator::IsHeadOccludedByHands(const PoseWithOrientations& output) {
    const Pose& pose = output.pose;
    for (Side side : {L, R}) {
        // Within 350 mm (350 squared is 122500).
        if ((pose.hand[side] - pose.head).MagnitudeSquared() < 122500) {
            return true;
        }
    }
    return false;
}

// Scores how plausibly the head sits above the shoulder centre. Three parts are multiplied:
// uprightness (the cosine of the head direction to the spine), distance r, and, when the hands do
// not cover the head, a penalty for a head lying along the shoulder line. With hands near the head
// the limits are looser. For example, an uncovered head at r = 450 gets a distance factor of 0.5.
float Validator::IsHeadFeasible(const PoseWithOrientations& output) {
    float c = 0;
    const Vector3D<float> v = output.pose.head - output.GetShoulderCenter(c);
    const float r = std::sqrt(v.MagnitudeSquared());
    const Vector3D<float> h = r > 1e-8f ? v / r : Vector3D<float>(1, 0, 0);
    const float upright = Spine(output).Dot(h);
    if (IsHeadOccludedByHands(output)) {
        const float distance = r > 150 ? SigmoidLinear(r, 400, 600, 1, 0) : SigmoidLinear(r, 30, 80, 0, 1);
        return SigmoidLinear(upright, 0, 0.3f, 0, 1) * distance;
    }
    const float distance = r > 150 ? SigmoidLinear(r, 350, 550, 1, 0) : SigmoidLinear(r, 50, 100, 0, 1);
    const Vector3D<float> across = Unit(output.pose.shoulder[L] - output.pose.shoulder[R]);
    // An absolute cosine above 0.6 to the shoulder line starts to lower the score; a head straight
    // out to the side gives 0.
    const float side = SigmoidLinear(std::fabs(across.Dot(h)), 0.6f, 1, 1, 0);
    return SigmoidLinear(upright, 0, 0.5f, 0, 1) * distance * side;
}

float Validator::ComputeShoulderHipScore(const PoseWithOrientations& output) {
    const Pose& pose = output.pose;
    // Both lines run left to right, so aligned lines give 1. Cosines of -0.1 and above score 1,
    // falling to 0 at -0.7, where the hips are turned against the shoulders.
    const float c = Unit(pose.shoulder[L] - pose.shoulder[R]).Dot(Unit(pose.hip[L] - pose.hip[R]));
    return SigmoidLinear(c, -0.7f, -0.1f, 0, 1);
}

float Validator::ComputePurePoseScores(const PoseWithOrientations& pose) const {
    return CheckBackwardLegs(pose) * IsHeadFeasible(pose) * ComputeShoulderHipScore(pose);
}

float Validator::MinAngleBetweenUpperLegAndSpine(const PoseWithOrientations& output) {
    const Vector3D<float> spine = Spine(output);
    float value[2];
    for (Side side : {L, R}) {
        // An invalid leg counts 0, so the minimum is then at most 0.
        value[side] = output.pose.legValid[side] ? spine.Dot(-output.legRecords[side].upperDirection) : 0.0f;
    }
    return std::min(value[R], value[L]);
}

float Validator::CheckBentLegs(const PoseWithOrientations& output) {
    float sum = 0;
    for (Side side : {L, R}) {
        const bool valid = output.pose.legValid[side];
        const Vector3D<float> upper = valid ? output.legRecords[side].upperDirection : Vector3D<float>();
        const Vector3D<float> lower = valid ? output.legRecords[side].lowerDirection : Vector3D<float>();
        // The cosine between each leg's upper and lower directions: 0.4 or less scores 0 and 0.7
        // or more scores 1. The two legs are averaged, so one sharply bent leg gives at most 0.5.
        sum += SigmoidLinear(Unit(upper).Dot(Unit(lower)), 0.4f, 0.7f, 0, 1);
    }
    return sum / 2;
}

float Validator::DistanceFromFloorScore(const PoseWithOrientations& output, const Plane<float>* floor,
                                        const BodyParameters& body) {
    // With no floor or no positive body height, this factor stays neutral.
    if (floor == nullptr || !(body.height > 0)) {
        return 1;
    }
    const float d = (output.pose.head - floor->m_point).Dot(floor->m_normal);
    // Head height above the floor as a share of body height: half or less gives 0, three quarters
    // or more gives 1.
    return SigmoidLinear(d / body.height, 0.5f, 0.75f, 0, 1);
}

float Validator::ComputeSittingScore(const PoseWithOrientations& pose, const Plane<float>* floor,
                                     const BodyParameters& body) const {
    // Each factor in [0, 1] can veto alone. The first needs a cosine of at least 0.3 on both legs
    // to give 1.
    return SigmoidLinear(MinAngleBetweenUpperLegAndSpine(pose), 0.1f, 0.3f, 0, 1) * CheckBentLegs(pose) *
           DistanceFromFloorScore(pose, floor, body);
}

bool Validator::IsJointOnDepth(const xn::DepthMetaData& depth, const WorldPointConverter<float>& converter,
                               const Vector3D<float>& p) {
    if (!(p.z > 0)) {
        return false;
    }
    const Vector3D<float> pixel = converter.ProjectivePt(p);
    // Truncation toward zero keeps (-1, 0) on column 0.
    if (!(pixel.x > -1 && pixel.y > -1 && pixel.x < static_cast<float>(depth.XRes()) &&
          pixel.y < static_cast<float>(depth.YRes()))) {
        return false;
    }
    const int d = depth(static_cast<int>(pixel.x), static_cast<int>(pixel.y));
    // A pixel with no depth reading fails.
    if (d == 0) {
        return false;
    }
    // Passes when the surface under the joint lies no more than 300 mm behind it. A surface in
    // front of the joint, as when a part occludes it, always passes.
    return static_cast<float>(d) - std::floor(p.z + 0.5f) < 301;
}

bool Validator::IsHeadOnDepth(const xn::DepthMetaData& depth, const WorldPointConverter<float>& converter,
                              const PoseWithOrientations& output) {
    float c = 0;
    const Vector3D<float> head = output.pose.head;
    const Vector3D<float> shoulders = output.GetShoulderCenter(c);
    // The head, the midpoint to the shoulder centre, and a point a quarter of the way from the
    // shoulders to the head. Points out of view are skipped; any in-view point off the depth
    // fails.
    for (const Vector3D<float>& p : {head, (head + shoulders) / 2.0f, shoulders * 0.75f + head * 0.25f}) {
        float u = 0;
        float v = 0;
        if (!Project(converter, p, u, v)) {
            continue;
        }
        if (!IsJointOnDepth(depth, converter, p)) {
            return false;
        }
    }
    return true;
}

int Validator::HeadScanPixels(const WorldPointConverter<float>& converter, float headZ) {
    const float span = 600 * PixelsPerMillimetre(converter, headZ);
    // The number of pixels that 600 mm spans at the head's depth, capped so that the int
    // conversion stays in range.
    return span < 1e6f ? static_cast<int>(span) : 1000000;
}

bool Validator::IsHeadTooWide(const xn::DepthMetaData& depth, const WorldPointConverter<float>& converter,
                              const uint16_t* labels, const PoseWithOrientations& output) {
    const Vector3D<float>& head = output.pose.head;
    float u = 0;
    float v = 0;
    if (!Project(converter, head, u, v)) {
        return false;
    }
    const int width = static_cast<int>(depth.XRes());
    const int hx = static_cast<int>(u + 0.5f);
    const int hy = static_cast<int>(v + 0.5f);
    const auto depthAt = [&depth](int x, int y) { return InsideDepth(depth, x, y) ? depth(x, y) : 0; };
    const int n = HeadScanPixels(converter, head.z);
    // The scan needs at least two pixels of span and room to the right of the head.
    if (n <= 1 || hx >= width - 2) {
        return false;
    }
    // Right: follow the head's surface along the row to the first pixel
    // without a user.
    int ref = depthAt(hx, hy);
    Vector3D<float> right;
    bool found = false;
    // Each step follows the depth from the previous valid pixel. A jump of more than 100 mm means
    // the head's edge is not clear, and the test returns false. The first pixel with label 0 marks
    // the edge, placed at the last followed depth.
    for (int x = hx; x < width - 2 && x < hx + n - 2; ++x) {
        if (!InsideDepth(depth, x, hy)) {
            continue;
        }
        const int d = depth(x, hy);
        if (d == 0) {
            continue;
        }
        if (d < ref - 100 || d > ref + 100) {
            return false;
        }
        if (labels[hy * width + x] == 0) {
            const float f = converter.PixelSizeAt(ref);
            right = Vector3D<float>((static_cast<float>(x) - converter.m_fCenterX) * f,
                                    (converter.m_fCenterY - static_cast<float>(hy)) * f, static_cast<float>(ref));
            found = true;
            break;
        }
        ref = d;
    }
    if (!found) {
        return false;
    }
    Vector3D<float> left;
    int ref2 = depthAt(hx, hy);
    for (int k = 0; hx > 1; ++k) {
        const int x = hx - k;
        if (InsideDepth(depth, x, hy)) {
            const int d = depth(x, hy);
            if (d != 0) {
                if (d < ref2 - 100 || d > ref2 + 100) {
                    break;
                }
                if (labels[hy * width + x] == 0) {
                    const float f = converter.PixelSizeAt(ref2);
                    left = Vector3D<float>((static_cast<float>(x) - converter.m_fCenterX) * f,
                                           (converter.m_fCenterY - static_cast<float>(hy)) * f,
                                           static_cast<float>(ref2));
                    break;
                }
                ref2 = d;
            }
        }
        // The left scan stops at the span, near the image's left edge, or at a depth jump.
        if (k + 2 >= n || x <= 1) {
            break;
        }
    }
    // The head's width exceeds 600 mm (600 squared is 360000).
    return (right - left).MagnitudeSquared() > 360000;
}

float Validator::ComputeJointsDepthScore(const xn::DepthMetaData& depth, const DepthMapContainer& container,
                                         const uint16_t* labels, const PoseWithOrientations& pose) const {
    const WorldPointConverter<float>& converter = *container.converter;
    float score = IsHeadOnDepth(depth, converter, pose) ? 1.0f : 0.0f;
    // Width is not judged when a hand covers the head, because the hand would widen the surface.
    if (!IsHeadOccludedByHands(pose) && IsHeadTooWide(depth, converter, labels, pose)) {
        score = 0;
    }
    return score;
}

namespace {
// mm², the residual a flat surface 1 m away leaves about its best-fit plane.
constexpr float kFlatNoiseAt1m = 3.3f;
}  // namespace

float Validator::ComputePureDepthScores() const {
    const int count = samples.Size();
    // Fewer than three samples cannot define a plane, so the score is left neutral.
    if (count < 3) {
        return 1;
    }
    Statistics3D<float> statistics(samples[0]);
    for (int i = 0; i < count; ++i) {
        statistics.AddPoint(samples[i]);
    }
    const Vector3D<float> mean = statistics.GetMean();
    Vector3D<float> values;
    Vector3D<float> normal;
    // The eigenvector that the solver returns for index 2 serves as the normal of the best-fit
    // plane. The mean squared distance to that plane measures relief.
    statistics.GetCovariance().SolveSingleEigenproblem(2, values, normal, 1e-8f);
    normal = Unit(normal);
    float sum = 0;
    for (int i = 0; i < count; ++i) {
        const float distance = (samples[i] - mean).Dot(normal);
        sum += distance * distance;
    }
    // A plane through a flat surface keeps the sensor's depth noise as its
    // residual, which grows with the fourth power of the distance (the depth
    // step grows with its square): about 3 mm² at 1 m, 1350 mm² at 4.5 m.
    // Only what lies above that is the body's relief, about 400 mm² for a
    // child of 1.2 m and 1000 mm² for an adult standing, wherever they stand.
    const float metres = mean.z / 1000.0f;
    const float noise = kFlatNoiseAt1m * metres * metres * metres * metres;
    // A relief of 50 mm² or less above the noise scores 0, and 350 or more scores 1. For example,
    // at 3 m the noise is 3.3 × 81, about 267 mm², so a residual of 700 leaves 433 and scores 1.
    return SigmoidLinear(sum / static_cast<float>(count) - noise, 50, 350, 0, 1);
}

float Validator::ComputeMovementScores() {
    // Five velocities need six poses, and at least seven must be stored.
    if (poseHistory.Count() <= 6) {
        return 1;
    }
    for (float& sum : velocityChanges) {
        sum = 0;
    }
    for (Side side : {L, R}) {
        for (Pose::Row row : {Pose::SHOULDER_ROW, Pose::HIP_ROW}) {
            // Five frame-to-frame velocities of each shoulder and hip, newest first, then four
            // changes between neighbouring velocities. The squared changes are summed over the
            // four joints.
            for (int j = 0; j < 5; ++j) {
                velocities[j] = poseHistory.GetPrevious(j).pose.Joint(row, side) -
                                poseHistory.GetPrevious(j + 1).pose.Joint(row, side);
            }
            for (int j = 0; j < 4; ++j) {
                velocityChanges[j] += (velocities[j] - velocities[j + 1]).MagnitudeSquared();
            }
        }
    }
    const float mean = (velocityChanges[0] + velocityChanges[1] + velocityChanges[2] + velocityChanges[3]) / 4;
    // Mean squared change: 100000 mm² or less scores 1, 200000 or more scores 0. A single 300
    // mm/frame jolt alone adds 90000 to one term.
    return SigmoidLinear(mean, 100000, 200000, 1, 0);
}

float Validator::ObservedPercentageOfLegs(const PoseWithOrientations& output, const uint16_t* labels,
                                          const xn::DepthMetaData& depth, const WorldPointConverter<float>& converter,
                                          int userId) {
    const Pose& pose = output.pose;
    // Label reads stay on the label map, which has the depth map's size.
    const int width = std::min(converter.m_nXRes, static_cast<int>(depth.XRes()));
    const int height = std::min(converter.m_nYRes, static_cast<int>(depth.YRes()));
    int count = 0;
    for (Side side : {L, R}) {
        // Four points per leg, eight in all, each tested for landing on one of the user's pixels.
        const Vector3D<float> points[4] = {(pose.hip[side] + pose.knee[side]) / 2.0f, pose.knee[side],
                                           (pose.knee[side] + pose.foot[side]) / 2.0f, pose.foot[side]};
        for (const Vector3D<float>& p : points) {
            if (!(p.z > 0)) {
                continue;
            }
            const Vector3D<float> pixel = converter.ProjectivePt(p);
            const float u = pixel.x + 0.5f;
            const float v = pixel.y + 0.5f;
            // Rounded pixel coordinates, with a one-pixel border excluded.
            if (!(u >= 1 && v >= 1 && u < static_cast<float>(width - 1) && v < static_cast<float>(height - 1))) {
                continue;
            }
            const int x = static_cast<int>(u);
            const int y = static_cast<int>(v);
            if (labels[y * static_cast<int>(depth.XRes()) + x] == userId) {
                ++count;
            }
        }
    }
    // One point on the user gives 0.04 and all eight give 0.2; none gives 0.
    return count == 0 ? 0 : SigmoidLinear(static_cast<float>(count), 1, 8, 0.04f, 0.2f);
}

float Validator::ComputeLegCoverageScore(const PoseWithOrientations& pose, const uint16_t* labels,
                                         const xn::DepthMetaData& depth, const DepthMapContainer& container,
                                         const UserInfo& user) const {
    if (samples.Size() == 0) {
        return 1;
    }
    const float expected = ObservedPercentageOfLegs(pose, labels, depth, *container.converter, user.userId);
    int legs = 0;
    for (int i = 0; i < sampleLabels.Size(); ++i) {
        const BodyPart part = sampleLabels[i];
        legs += part == LULeg || part == RULeg || part == LLLeg || part == RLLeg ? 1 : 0;
    }
    const float share = static_cast<float>(legs) / static_cast<float>(samples.Size());
    // Compares the expected leg share with the share of samples labelled as legs. A ratio of 1 or
    // less scores 1 and 2 or more scores 0. For example, 0.2 expected against 0.1 labelled gives
    // 0. With no leg samples the ratio is 0 and the score is 1.
    const float ratio = share > 0 ? expected / share : 0;
    return SigmoidLinear(ratio, 1, 2, 1, 0);
}

float Validator::SideFacingFactor(const PoseWithOrientations& output) {
    const Pose& pose = output.pose;
    // The cross product of the torso's diagonals is normal to the torso. Its z part is large when
    // the torso faces the sensor and near 0 when side-on.
    const Vector3D<float> c = (pose.shoulder[L] - pose.hip[R]).Cross(pose.shoulder[R] - pose.hip[L]);
    const float inverse = FloatOneOverSqrt(c.MagnitudeSquared());
    const float z = IsUsableReciprocalLength(inverse) ? c.z * inverse : 0.0f;
    // An absolute z of 0.1 or less gives 0, and 0.25 or more gives 1. A degenerate torso gives 0.
    return SigmoidLinear(std::fabs(z), 0.1f, 0.25f, 0, 1);
}

bool Validator::IsLowerArmOnDepth(const xn::DepthMetaData& depth, const WorldPointConverter<float>& converter,
                                  const PoseWithOrientations& output, Side side) {
    const Pose& pose = output.pose;
    const Vector3D<float> points[3] = {pose.hand[side], pose.elbow[side], (pose.hand[side] + pose.elbow[side]) / 2.0f};
    for (const Vector3D<float>& p : points) {
        float u = 0;
        float v = 0;
        // If any of the three points is out of view, the arm is not judged and passes.
        if (!Project(converter, p, u, v)) {
            return true;
        }
    }
    for (const Vector3D<float>& p : points) {
        if (IsJointOnDepth(depth, converter, p)) {
            return true;
        }
    }
    return false;
}

bool Validator::IsUserTouchingSideFOV(const DepthMapContainer& container, const uint16_t* labels,
                                      const UserInfo& user, const PoseWithOrientations& pose,
                                      const BodyParameters& body) {
    const int q = container.resolution == QVGA ? 1 : 0;
    const WorldPointConverter<float>& converter = *container.converter;
    const Box2D<int>& box = container.imageBox;
    const int rowLength = (1 + q) * converter.m_nXRes;
    // The doubled row length at QVGA runs past a label map of the level's
    // size half way down: reads stop at the map's end.
    const long cells = container.depthMap != nullptr
                           ? static_cast<long>(container.depthMap->XRes()) * container.depthMap->YRes()
                           : 0;
    float c = 0;
    // Millimetres per pixel at the torso's depth, so each user pixel in the columns adds that much
    // height.
    const float perPixel = pose.GetTorsoCenter(c).z * converter.m_fPixelSizeFactor;
    float total = 0;
    // One column just inside each side of the image box, 4 pixels in at QVGA and 2 otherwise. At
    // QVGA every other row is read.
    for (int column : {box.min.x + 2 + 2 * q, box.max.x - 4 + 2 * (1 - q)}) {
        if (column < 0 || column >= rowLength) {
            continue;
        }
        for (int y = std::max(0, box.min.y); y < box.max.y; y += 1 + q) {
            const long index = static_cast<long>(y) * rowLength + column;
            if (index >= cells) {
                break;
            }
            if (labels[index] == user.userId) {
                total += perPixel;
            }
        }
    }
    // True when the user covers more than half the body height along the edge columns.
    return total > body.height / 2;
}

void Validator::Run(const xn::DepthMetaData& depth, const DepthMapContainer& container, const UserInfo& user,
                    const uint16_t* labels, const PoseWithOrientations& pose, const Plane<float>* floor,
                    BodyParameters& body, int32_t frameId) {
    poseHistory.Push(pose);
    GeneratePointSamples(depth, container, user, labels, pose, body);
    ValidatorScores scores;
    scores.rendererScore = ComputePoseRendererScore(pose, body);
    scores.poseScore = ComputePurePoseScores(pose);
    scores.sittingScore = ComputeSittingScore(pose, floor, body);
    scores.jointsDepthScore = ComputeJointsDepthScore(depth, container, labels, pose);
    scores.depthScore = ComputePureDepthScores();
    scores.movementScore = ComputeMovementScores();
    scores.legCoverageScore = ComputeLegCoverageScore(pose, labels, depth, container, user);
    scores.frameId = frameId;
    scoreHistory.Push(scores);
}

// Stores an already-computed record, so that both histories stay the same length.
void Validator::PushRecord(const PoseWithOrientations& pose, const ValidatorScores& scores) {
    poseHistory.Push(pose);
    scoreHistory.Push(scores);
}

void Validator::ResetHistories() {
    poseHistory.Clear();
    scoreHistory.Clear();
}

float Validator::Threshold() const {
    // Half the coefficient taken from the newest pose's side-facing factor.
    return SideFacingCoefFromFactor(SideFacingFactor(poseHistory.GetCurrent())) * 0.5f;
}

bool Validator::IsSinglePoseGoodForNormalHuman(int i) const {
    if (scoreHistory.Count() == 0) {
        return false;
    }
    // i counts back from the newest record.
    const ValidatorScores& s = scoreHistory.GetPrevious(i);
    // Uses only four scores. The relief, sitting and leg-coverage scores play no part here.
    return s.jointsDepthScore * s.poseScore * s.rendererScore * s.movementScore > Threshold();
}

bool Validator::IsSinglePoseGoodForStartingHuman(int i) const {
    if (scoreHistory.Count() == 0) {
        return false;
    }
    const ValidatorScores& s = scoreHistory.GetPrevious(i);
    return s.poseScore * s.jointsDepthScore * s.rendererScore * s.depthScore * s.movementScore * s.sittingScore *
               s.legCoverageScore >
           Threshold();
}

float Validator::Percentage(bool (Validator::*test)(int) const) const {
    const int size = scoreHistory.Count();
    if (size == 0) {
        return 0;
    }
    int passing = 0;
    for (int i = 0; i < size; ++i) {
        // Every stored record is tested, from the newest back.
        passing += (this->*test)(i) ? 1 : 0;
    }
    return static_cast<float>(passing) / static_cast<float>(size);
}

float Validator::NormalHumanPercentage() const { return Percentage(&Validator::IsSinglePoseGoodForNormalHuman); }
float Validator::StartingHumanPercentage() const {
    return Percentage(&Validator::IsSinglePoseGoodForStartingHuman);
}

bool Validator::IsNormalHuman() const {
    // While nine or fewer records exist the user counts as normal. After that, at least 10% of the
    // records must pass.
    return scoreHistory.Count() <= 9 || NormalHumanPercentage() >= 0.1f;
}

bool Validator::IsStartingHuman() const {
    // Stricter than IsNormalHuman: more than nine records, and at least 80% of them passing.
    return scoreHistory.Count() > 9 && StartingHumanPercentage() >= 0.8f;
}

bool Validator::IsRelevantFrame(int32_t frameId) const {
    if (scoreHistory.Count() == 0) {
        return false;
    }
    const int64_t newest = scoreHistory.GetCurrent().frameId;
    // Within five frames after the newest record's frame. The int64 arithmetic keeps newest + 5
    // from overflowing.
    return newest <= frameId && frameId <= newest + 5;
}
