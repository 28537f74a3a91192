// The selected pose of the frame into a leg's states: knee state and hinge
// axis, facing states, leg occlusion with hysteresis, out-of-view flags and
// the visibility of the final foot and knee.

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/BasicFunctions.h"
#include "QuorLibrary/Math/Quaternion.h"
#include "QuorLibrary/Math/SaturatingCast.h"

namespace {

using vela_math::SaturatingTruncate;

// UpdateFinalState takes one side's hip, knee and foot from the chosen Pose as the leg's final
// joints and derives every State field from them. Knee state changes through ComputeKneeState,
// whose entry and exit cosine thresholds differ. When the knee is bent, the hinge axis comes from
// the bend itself; otherwise the stored axis is carried along by the torso's and upper leg's
// rotations, read from prevTorsoFrame and prevUpperLegLine, which this code reads but never
// writes. With a depth map present, both leg halves are sampled against depth and body-part
// labels. The sampled visibility and outside fractions then drive the occlusion and out-of-view
// states, each with hysteresis.
constexpr int kSegmentSamples = 5;
// mm: how far a sample must lie behind the depth map to be hidden.
constexpr int kOccluderDepthMargin = 100;
// mm: the lower leg's distance from the field of view's sides.
constexpr float kFieldOfViewMargin = 100.0f;

// Returns the third column of the orientation matrix; for the torso frame this is the z used by
// the knee-state and hinge computations.
Vector3D<float> ThirdAxis(const Frame3D<float>& frame) {
    const Matrix3X3<float>& r = frame.m_orientation;
    return Vector3D<float>(r.m02, r.m12, r.m22);
}

// Only an exact 1 counts as fully visible; for example 0.8 gives partly visible, and 0 or any
// negative value gives hidden.
LegTracker::State::OcclusionState OcclusionFromVisibility(float visibility) {
    if (visibility == 1.0f) {
        return LegTracker::State::OCCLUSION_FULLY_VISIBLE;
    }
    return visibility > 0.0f ? LegTracker::State::OCCLUSION_PARTLY_VISIBLE : LegTracker::State::OCCLUSION_HIDDEN;
}

}  // namespace

// c is the cosine between the upper and lower leg directions, so a straight leg gives 1. Extended
// and fully flexed never switch directly into each other; each passes through KNEE_BENT. The
// default branch handles KNEE_BENT and any other stored value, which it keeps when neither
// threshold is crossed.
LegTracker::State::KneeState LegTracker::ComputeKneeState(State::KneeState stored, float c,
                                                          const Vector3D<float>& hinge, const Vector3D<float>& z,
                                                          const Vector3D<float>& upper) const {
    switch (stored) {
        case State::KNEE_EXTENDED:
            // Leaves only when the lower leg swings back, as a knee bends.
            return c < cosExtendedHigh && hinge.Cross(upper).Dot(z) > 0.0f ? State::KNEE_BENT : State::KNEE_EXTENDED;
        case State::KNEE_FULLY_FLEXED:
            return c > cosFlexedLow ? State::KNEE_BENT : State::KNEE_FULLY_FLEXED;
        default:
            if (c > cosExtendedLow) {
                return State::KNEE_EXTENDED;
            }
            if (c < cosFlexedHigh) {
                return State::KNEE_FULLY_FLEXED;
            }
            return stored;
    }
}

// Removes u's component along z and crosses the remainder with z, giving an axis perpendicular to
// both; for u=(0,-1,0) and z=(0,0,1), w=(0,-1,0) and axis=(-1,0,0).
Vector3D<float> LegTracker::ComputeNeutralKneeHingeDir(const Vector3D<float>& u, const Vector3D<float>& z) {
    Vector3D<float> w = u - z * z.Dot(u);
    w.Normalize();
    Vector3D<float> axis = w.Cross(z);
    axis.Normalize();
    return axis;
}

// Samples five evenly spaced points from start to end. visible is the share of examined samples
// not occluded, and outside is the share outside the image box or labelled Invalid. If no sample
// is examined, both stay 0. occluders must hold Unknown+1 entries.
void LegTracker::ComputeLegSegmentVisibility(const DepthMapContainer& depth, const BodySegmentation* segmentation,
                                             Side side, const Vector3D<float>& start, const Vector3D<float>& end,
                                             float& visible, float& outside, bool* occluders) const {
    for (int i = 0; i <= Unknown; ++i) {
        occluders[i] = false;
    }
    visible = 0.0f;
    outside = 0.0f;
    const WorldPointConverter<float>& converter = *depth.converter;
    const int width = depth.depthMap->XRes();
    const int height = depth.depthMap->YRes();
    Box2D<int> box(0, 0, width - 1, height - 1);
    const Array2D<short>* labels = nullptr;
    if (segmentation != nullptr) {
        const Box2D<int> bounds = segmentation->GetBounds(depth.resolution);
        // With a segmentation, samples are only accepted inside the intersection of the image and
        // the segmentation's bounds.
        box = Box2D<int>(std::max(box.min.x, bounds.min.x), std::max(box.min.y, bounds.min.y),
                         std::min(box.max.x, bounds.max.x), std::min(box.max.y, bounds.max.y));
        labels = segmentation->GetSegmentation(depth.resolution);
    }
    const Vector3D<float> along = end - start;
    const float length = std::sqrt(along.MagnitudeSquared());
    const Vector3D<float> d = length > 0.0f ? along * (1.0f / length) : Vector3D<float>();
    const float k = converter.m_fPixelSizeFactor;
    const BodyPart ownUpper = GetUpperLimbPart(Leg, side);
    const BodyPart ownLower = GetLowerLimbPart(Leg, side);
    int examined = 0;
    int occluded = 0;
    int outsideCount = 0;
    for (int i = 0; i < kSegmentSamples; ++i) {
        // i/4 spans 0 to 1 over the five samples, giving both end points and three interior
        // points.
        const Vector3D<float> p = start + along * (static_cast<float>(i) / 4.0f);
        int x = 0;
        int y = 0;
        // Points at or behind z=0 keep pixel (0,0).
        if (p.z > 0.0f) {
            // A joint just in front of the sensor projects far beyond the int range.
            x = SaturatingTruncate(p.x / (k * p.z) + converter.m_fCenterX);
            y = SaturatingTruncate(converter.m_fCenterY - p.y / (k * p.z));
        }
        // A sample off the box counts as examined, occluded and outside at once.
        if (x < box.min.x || x > box.max.x || y < box.min.y || y > box.max.y) {
            ++outsideCount;
            ++occluded;
            ++examined;
            continue;
        }
        const int value = depth.depthMap->Data()[y * width + x];
        // Pixels without depth are skipped entirely and do not count as examined.
        if (value == 0) {
            continue;
        }
        ++examined;
        // A sample is a candidate occlusion only if it lies more than 100 mm behind the map; at
        // p.z=2000 a value of 1800 gives 200, while a value of 1950 gives 50 and counts as
        // visible.
        if (static_cast<int64_t>(SaturatingTruncate(p.z)) - value <= kOccluderDepthMargin) {
            continue;
        }
        const Vector3D<float> surface = converter.WorldPt(*depth.depthMap, Vector2D<int>(x, y));
        // The surface point is projected onto the segment, clamped to its length. If the leg's own
        // depth at that spot matches the surface, the surface is taken as this limb seen
        // foreshortened, not as an occluder.
        const float t = std::min(length, std::max(0.0f, (surface - start).Dot(d)));
        if (static_cast<int64_t>(SaturatingTruncate(start.z + t * d.z)) - value <= kOccluderDepthMargin) {
            continue;
        }
        BodyPart part = Unknown;
        // Without labels, or off the label array, an occluder is recorded as Unknown.
        if (labels != nullptr && y < labels->Rows() && x < labels->Columns()) {
            part = static_cast<BodyPart>((*labels)(y, x));
        }
        if (part == ownUpper || part == ownLower) {
            continue;
        }
        ++occluded;
        // Parts outside the Torso..Unknown range still count as occluded but set no flag.
        if (part == Invalid) {
            ++outsideCount;
        } else if (part >= Torso && part <= Unknown) {
            occluders[part] = true;
        }
    }
    if (examined > 0) {
        // Example: one zero-depth sample leaves examined=4; one occluded sample gives
        // visible=0.75.
        visible = static_cast<float>(examined - occluded) / static_cast<float>(examined);
        outside = static_cast<float>(outsideCount) / static_cast<float>(examined);
    }
}

// Returns the share of five samples, in steps of 0.2, that lie within margin of the view frustum's
// side planes or beyond them. The planes sit half a pixel past the first and last pixel centres,
// scaled by k*z. y is flipped, so row 0 maps to kz*(cy+0.5).
float LegTracker::ComputeLowerLegCloseToFOV(const DepthMapContainer& depth, const Vector3D<float>& start,
                                            const Vector3D<float>& end, float margin) {
    const WorldPointConverter<float>& converter = *depth.converter;
    const float k = converter.m_fPixelSizeFactor;
    const float cx = converter.m_fCenterX;
    const float cy = converter.m_fCenterY;
    const float width = static_cast<float>(depth.depthMap->XRes());
    const float height = static_cast<float>(depth.depthMap->YRes());
    int count = 0;
    for (int i = 0; i < kSegmentSamples; ++i) {
        const Vector3D<float> p = start + (end - start) * (static_cast<float>(i) / 4.0f);
        const float kz = k * p.z;
        if (p.x < kz * (0.0f - cx - 0.5f) + margin || p.x > kz * (width - 1.0f - cx + 0.5f) - margin ||
            p.y < kz * (cy - (height - 1.0f) - 0.5f) + margin || p.y > kz * (cy + 0.5f) - margin) {
            ++count;
        }
    }
    return static_cast<float>(count) / static_cast<float>(kSegmentSamples);
}

void LegTracker::UpdateFinalState(const DepthMapContainer& depth, const UserInfo& user,
                                  const BodySegmentation& segmentation, Side side, const Pose& pose, SensorTime time,
                                  bool reset) {
    (void)time;
    LegInfo& leg = m_legs[side];
    State& state = leg.state;
    // ResetState runs before any value below is derived, so the reset branches start from fresh
    // state.
    if (reset) {
        ResetState(user, side);
    }
    // Without a leg there is nothing to take, reset or not.
    if (!pose.legValid[side]) {
        return;
    }
    leg.finalHip = pose.hip[side];
    leg.finalKnee = pose.knee[side];
    leg.finalFoot = pose.foot[side];
    const Vector3D<float> upper = UnitDiff(leg.finalKnee, leg.finalHip);
    const Vector3D<float> lower = UnitDiff(leg.finalFoot, leg.finalKnee);
    const Vector3D<float> whole = UnitDiff(leg.finalFoot, leg.finalHip);
    const float c = upper.Dot(lower);

    // The final joint counts as tracked only if the tracker found it and the pose left it in
    // place, within a squared distance of 1e-8.
    state.finalKneeIsTracked = leg.trackedKneeFound && (leg.finalKnee - leg.knee).MagnitudeSquared() < 1e-8f;
    state.finalFootIsTracked = leg.footTracked && (leg.finalFoot - leg.foot).MagnitudeSquared() < 1e-8f;

    Vector3D<float> hinge = upper.Cross(lower);
    hinge.Normalize();

    const Vector3D<float> z = ThirdAxis(pose.torso);
    if (reset) {
        // On reset the knee state is set straight from thresholds, without hysteresis; c equal to
        // cosFlexedHigh gives KNEE_BENT.
        if (c > cosExtendedLow) {
            state.kneeState = State::KNEE_EXTENDED;
        } else if (c >= cosFlexedHigh) {
            state.kneeState = State::KNEE_BENT;
        } else {
            state.kneeState = State::KNEE_FULLY_FLEXED;
        }
        state.kneeHingeAxis = ComputeNeutralKneeHingeDir(upper, z);
    } else {
        state.kneeState = ComputeKneeState(state.kneeState, c, hinge, z, upper);
        if (state.kneeState == State::KNEE_BENT) {
            state.kneeHingeAxis = hinge;
        } else {
            // The stored axis follows the torso's turn and the upper leg's.
            Matrix3X3<float> m = pose.torso.m_orientation;
            // m is the torso's rotation since the previous frame. v is the previous upper-leg
            // direction after that rotation, and q then turns v onto the current upper leg.
            m = m.MultipliedWithTranspose(leg.prevTorsoFrame.m_orientation);
            const Vector3D<float> v = m * leg.prevUpperLegLine.m_direction;
            const Matrix3X3<float> q = Quaternion<float>::RotationBetweenUnitVectors(v, upper).ToMatrix();
            state.kneeHingeAxis = q * (m * state.kneeHingeAxis);
        }
    }

    // Normalized tracked positions are view rays from the origin; a segment faces the sensor when
    // it points back along its ray by more than kCosFacing.
    const Vector3D<float> f = leg.foot.Normalized();
    const Vector3D<float> k = leg.knee.Normalized();
    state.lowerLegSectionState =
        f.Dot(lower) < -kCosFacing ? State::SECTION_FACING_SENSOR : State::SECTION_NOT_FACING_SENSOR;
    state.upperLegSectionState =
        k.Dot(upper) < -kCosFacing ? State::SECTION_FACING_SENSOR : State::SECTION_NOT_FACING_SENSOR;
    // The whole leg counts as facing if the hip-to-foot line does, or if the lower section does
    // and either the upper section faces too or the knee is straight.
    state.legFacingSensor = f.Dot(whole) < -kCosFacing ||
                            (state.lowerLegSectionState == State::SECTION_FACING_SENSOR &&
                             (state.upperLegSectionState == State::SECTION_FACING_SENSOR ||
                              state.kneeState == State::KNEE_EXTENDED));

    if (reset) {
        state.trackingState = State::TRACKING_RESTART;
    }
    // Without depth data, the occlusion and out-of-view states keep their previous values.
    if (depth.converter == nullptr || depth.depthMap == nullptr) {
        return;
    }
    // On reset the segmentation is ignored, so every occluder is Unknown and byOtherLeg stays
    // false.
    const BodySegmentation* labels = reset ? nullptr : &segmentation;
    const Side other = side == L ? R : L;
    const BodyPart otherUpper = GetUpperLimbPart(Leg, other);
    const BodyPart otherLower = GetLowerLimbPart(Leg, other);
    bool occludersA[Unknown + 1];
    bool occludersB[Unknown + 1];
    float visA = 0.0f;
    float outA = 0.0f;
    float visB = 0.0f;
    float outB = 0.0f;
    // The first segment starts at the thigh's midpoint, so visA covers only the half nearest the
    // knee.
    ComputeLegSegmentVisibility(depth, labels, side, (leg.finalHip + leg.finalKnee) * 0.5f, leg.finalKnee, visA, outA,
                                occludersA);
    ComputeLegSegmentVisibility(depth, labels, side, leg.finalKnee, leg.finalFoot, visB, outB, occludersB);
    const bool occludedA = occludersA[otherUpper] || occludersA[otherLower];
    const bool occludedB = occludersB[otherUpper] || occludersB[otherLower];
    const bool byOtherLeg = occludedA || occludedB;
    // sum ranges from 0 to 2; for example visA=0.8 and visB=0.6 give 1.4.
    const float sum = visA + visB;
    if (reset) {
        state.legOcclusionState =
            sum < 1.0f ? State::OCCLUSION_HIDDEN
                       : (sum >= 2.0f ? State::OCCLUSION_FULLY_VISIBLE : State::OCCLUSION_PARTLY_VISIBLE);
    } else {
        // LOST_BUT_KEPT blocks upgrades but not downgrades.
        const bool lost = state.trackingState == State::LOST_BUT_KEPT;
        switch (state.legOcclusionState) {
            case State::OCCLUSION_FULLY_VISIBLE:
                // Leaving full visibility needs the other leg as occluder, while returning needs
                // sum exactly 2. Hidden is left only with sum above 1, and entered only below 1,
                // so hidden never jumps to fully visible.
                if (sum < 2.0f && byOtherLeg) {
                    state.legOcclusionState = sum >= 1.0f ? State::OCCLUSION_PARTLY_VISIBLE : State::OCCLUSION_HIDDEN;
                }
                break;
            case State::OCCLUSION_PARTLY_VISIBLE:
                if (sum == 2.0f && !lost) {
                    state.legOcclusionState = State::OCCLUSION_FULLY_VISIBLE;
                } else if (sum < 1.0f && byOtherLeg) {
                    state.legOcclusionState = State::OCCLUSION_HIDDEN;
                }
                break;
            case State::OCCLUSION_HIDDEN:
                if (sum > 1.0f && !lost) {
                    state.legOcclusionState = State::OCCLUSION_PARTLY_VISIBLE;
                }
                break;
            default:
                break;
        }
    }

    const float fov = ComputeLowerLegCloseToFOV(depth, leg.finalKnee, leg.finalFoot, kFieldOfViewMargin);
    if (reset) {
        // Starting at true sends the upper leg through the leaving test below, so it clears only
        // if outA is under 0.5.
        state.upperLegOutOfView = true;
        state.lowerLegOutOfView = !(outB < 0.5f && fov < 0.5f);
    } else if (!state.lowerLegOutOfView) {
        // The lower leg enters out-of-view when outB>0.5 or fov>0.8 and leaves only when both are
        // under 0.5; fov=0.6 keeps either state.
        state.lowerLegOutOfView = outB > 0.5f || fov > 0.8f;
    } else {
        state.lowerLegOutOfView = !(outB < 0.5f && fov < 0.5f);
    }
    if (!state.upperLegOutOfView) {
        state.upperLegOutOfView = outA > 0.5f;
    } else {
        state.upperLegOutOfView = !(outA < 0.5f);
    }

    // Uses the same labels choice, so on reset the point visibilities are computed without
    // segmentation.
    state.footOcclusionState =
        OcclusionFromVisibility(ComputePointVisibility(depth, labels, Leg, side, leg.finalFoot));
    state.kneeOcclusionState =
        OcclusionFromVisibility(ComputePointVisibility(depth, labels, Leg, side, leg.finalKnee));
}
