// Arms of the calibration pose from the frame's forearm limbs, the shoulders
// they imply, the head between the raised forearms, and the pose test.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyProportions.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "NACommon/Edges/EdgesOld.h"
#include "QuorLibrary/Math/FloatOneOverSqrt.h"

namespace {

using P = BodyProportions;

// The head-and-neck share of the body height, and the share of an elbow
// span in the calibration pose.
const float kHeadAndNeck = (P::s_headProportionAt1800mm - P::s_headProportionAt1000mm) +
                           P::s_headProportionAt1000mm + P::s_neckHeight;
// In the calibration pose the elbows are two upper arms plus a shoulder width apart, so this is
// that span in proportion units.
const float kElbowSpan = 2.0f * P::s_upperArm + P::s_shoulderWidth;

// The end of a segment farther from p (the start when the end is strictly nearer).
Vector3D<float> FartherEnd(const Segment3D<float>& s, const Vector3D<float>& p) {
    // On a tie the end is returned.
    return (s.GetEnd() - p).MagnitudeSquared() < (s.GetStart() - p).MagnitudeSquared() ? s.GetStart() : s.GetEnd();
}

// The limb's axis direction from the tip towards the body.
Vector3D<float> TipToBody(const Limb& limb) {
    const float toStart = (limb.m_extremeLocation - limb.m_medialSegment.GetStart()).MagnitudeSquared();
    const float toEnd = (limb.m_extremeLocation - limb.m_medialSegment.GetEnd()).MagnitudeSquared();
    // The axis direction is kept when the tip is nearer the medial segment's start, and negated
    // otherwise.
    return limb.m_medialAxis.m_direction * (toStart < toEnd ? 1.0f : -1.0f);
}

// asin(|a| / |(a, b)|), negated on request; the length by the fast inverse
// square root.
float AngleOf(float a, float b, bool negate) {
    // The result is in [0, π/2]. Example: a = b gives asin(1/√2) = π/4, and a = 0 gives 0.
    const float angle = std::asin(std::abs(a) * FloatOneOverSqrt(a * a + b * b));
    return negate ? -angle : angle;
}

// (u, z) turned by angle: u' = u cos - z sin, z' = u sin + z cos.
void Rotate(float& u, float& z, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float u2 = u * c - z * s;
    const float z2 = z * c + u * s;
    u = u2;
    z = z2;
}

}  // namespace

// PixelSize, HeadMarginPixels and ImageColumn dereference the converter without a check.
float Calibration::PixelSize() const { return m_converter->PixelSizeAt(m_userCentre.z); }

int Calibration::HeadMarginPixels() const {
    // The pixel count is truncated towards zero.
    return static_cast<int>(m_converter->InvPixelSizeAt(m_userCentre.z) * 150.0f);
}

int Calibration::ImageColumn(const Vector3D<float>& p) const {
    // The world x and z are truncated to int before projection.
    return m_converter->ProjectivePtXInt(static_cast<int>(p.x), static_cast<int>(p.z));
}

// The required rise scales linearly with the elbow span. A span equal to kElbowSpan requires half
// of kHeadAndNeck.
float Calibration::HeadRise(float elbowSpan) { return 0.5f * kHeadAndNeck * elbowSpan / kElbowSpan; }

bool Calibration::FindUpperArm(ExtremePoint& tip) {
    Limb& limb = *tip.m_limb;
    const float length = limb.m_hasLength ? limb.m_length : limb.m_medialSegment.GetLength();
    // The tip is on the right side when its x is at least the centre's x. Which edge is followed,
    // its body end and the chain direction all depend on this.
    const bool right = static_cast<float>(m_userCentre.x) <= tip.m_location.x;
    const int towards = limb.SegmentIsPointingTowardsExtremePoint(0) ? 0 : 1;
    const int forearmIndex = right ? towards : 1 - towards;
    const StraightSegment* forearm = limb.m_edgeSegments[forearmIndex];
    const StraightSegment* other = limb.m_edgeSegments[1 - forearmIndex];
    const Vector3D<float>& proximal = right ? forearm->GetStart() : forearm->GetEnd();
    auto walk = [right](const StraightSegment* s) -> StraightSegment* { return right ? s->previous : s->next; };

    const StraightSegment* upper = nullptr;
    // The walk follows the chain of segments that continues the forearm edge past its body end. It
    // stops at the chain's end or at the limb's other edge.
    for (const StraightSegment* u = walk(forearm); u != nullptr && u != other;) {
        // Segments with either end's y below the centre's y are passed over.
        if (std::min(u->GetStart().y, u->GetEnd().y) < static_cast<float>(m_userCentre.y)) {
            u = walk(u);
            continue;
        }
        const float gap = ((right ? u->GetEnd() : u->GetStart()) - proximal).Magnitude();
        // A gap to the forearm's body end larger than a quarter of the forearm-limb length ends
        // the search. Example: a length of 300 allows a gap of at most 75.
        if (gap > 0.25f * length) {
            return false;
        }
        // Segments shorter than 0.7 × length / s_armUpperRatio are too short to be the upper arm,
        // so the walk moves on.
        if (u->GetLength() < 0.7f * length / P::s_armUpperRatio) {
            u = walk(u);
            continue;
        }
        // A segment at least as long as the target is replaced by a piece of target length, traced
        // from its near end pixel by FindSegment into m_extensionSegments. DetectArms empties that
        // pool on each frame.
        const float target = 0.8f * length / P::s_armLowerRatio - gap;
        if (target <= u->GetLength()) {
            StraightSegment* cut = m_extensionSegments.Push();
            if (cut == nullptr) {
                return false;
            }
            const EdgePixel* from = right ? u->endPixels[1] : u->endPixels[0];
            if (!m_edges->FindSegment(*cut, from, target, right ? -1 : 1, true)) {
                // On a failed trace the slot just taken is returned to the pool.
                m_extensionSegments.Delete(cut);
                return false;
            }
            u = cut;
        }
        upper = u;
        break;
    }
    if (upper == nullptr) {
        return false;
    }

    const Line3D<float> forearmLine(forearm->GetStart(), forearm->GetUnitDirection());
    const Line3D<float> upperLine(upper->GetStart(), upper->GetUnitDirection());
    float t1 = 0.0f;
    float t2 = 0.0f;
    if (!GetClosestPoints(forearmLine, upperLine, t1, t2, 0.001f)) {
        return false;
    }
    // e0, the midpoint of the closest points of the two edge lines, is the elbow's corner on the
    // edge.
    const Vector3D<float> e0 = (forearmLine.GetPoint(t1) + upperLine.GetPoint(t2)) * 0.5f;
    auto outward = [&e0](const StraightSegment* s) {
        const bool endNearer = (s->GetEnd() - e0).MagnitudeSquared() <= (s->GetStart() - e0).MagnitudeSquared();
        return endNearer ? -s->GetUnitDirection() : s->GetUnitDirection();
    };
    // The bisector of the directions leading away from the corner is intersected with the medial
    // axis, and the closest point on the axis is the elbow.
    const Line3D<float> bisector(e0, (outward(forearm) + outward(upper)).Normalized());
    float s = 0.0f;
    float sb = 0.0f;
    if (!GetClosestPoints(limb.m_medialAxis, bisector, s, sb, 0.001f)) {
        return false;
    }
    if (m_clampElbow) {
        // Optionally the elbow is kept within the extent that the tip walks found.
        s = s < limb.m_extentStart ? limb.m_extentStart : (s > limb.m_extentEnd ? limb.m_extentEnd : s);
    }
    const Vector3D<float> elbow = limb.m_medialAxis.GetPoint(s);
    const float forearmLength = (elbow - tip.m_location).Magnitude();
    // The elbow must be at least 100 from the centre in x, which also keeps PairIsPlausible's
    // divisor non-zero. The elbow-to-tip distance must lie within the arm bounds.
    if (std::abs(elbow.x - static_cast<float>(m_userCentre.x)) < 100.0f || forearmLength < s_minArmLength ||
        forearmLength > s_maxArmLength) {
        return false;
    }
    // The segment pools are larger than the forearm and elbow pools, so this check is enough to
    // keep all four pools aligned index by index.
    if (m_forearms.Size() >= m_forearms.Capacity() || m_elbows.Size() >= m_elbows.Capacity()) {
        return false;
    }
    m_forearms.Push(&limb);
    m_upperArmSegments.Push(const_cast<StraightSegment*>(upper));
    m_forearmSegments.Push(const_cast<StraightSegment*>(forearm));
    m_elbows.Push(elbow);
    // The limb's length becomes the elbow-to-tip distance, which the pair tests and later
    // candidate tests read.
    limb.m_length = forearmLength;
    return true;
}

bool Calibration::PairIsPlausible(int i, int j, int& left, int& right) const {
    const Limb& a = *m_forearms[i];
    const Limb& b = *m_forearms[j];
    const float cx = static_cast<float>(m_userCentre.x);
    const float ratio = (m_elbows[i].x - cx) / (m_elbows[j].x - cx);
    // The elbows must lie on opposite sides of the centre, with offsets within a factor of two.
    // Example: offsets −200 and 150 give −1.33 and pass, while 300 and −100 give −3 and fail.
    if (!(ratio >= -2.0f && ratio <= -0.5f)) {
        return false;
    }
    // The tips must be level to within 200.
    if (std::abs(a.m_extremeLocation.y - b.m_extremeLocation.y) > 200.0f) {
        return false;
    }
    const float pix = PixelSize();
    // A pixel of slack on each length is allowed before the 1.33 cap. Example: lengths 300 and 240
    // with a pixel of 4 give 296/244 ≈ 1.21, which passes.
    if ((std::max(a.m_length, b.m_length) - pix) / (std::min(a.m_length, b.m_length) + pix) > 1.33f) {
        return false;
    }
    const bool thin = a.m_thicknessSquared <= 10000.0f && b.m_thicknessSquared <= 10000.0f;
    const float thicknessRatio = a.m_thicknessSquared / b.m_thicknessSquared;
    // The thickness ratio is tested only when either limb is thicker than 100.
    if (!thin && !(thicknessRatio >= 0.25f && thicknessRatio <= 4.0f)) {
        return false;
    }
    const bool iLeft = a.m_extremeLocation.x < b.m_extremeLocation.x;
    left = iLeft ? i : j;
    right = iLeft ? j : i;
    return true;
}

void Calibration::DetectArms() {
    // This is the frame's only push to the history. The alternative search and DetectPoses work on
    // this entry.
    BodyParams& entry = m_history.Push();
    entry.Reset(m_frame);
    m_forearms.Clear();
    m_extensionSegments.Clear();
    m_upperArmSegments.Clear();
    m_forearmSegments.Clear();
    m_elbows.Clear();
    m_headTop = nullptr;
    // With no depth the entry stays empty, and DetectPoses then flags missing arms.
    if (m_userCentre.z == 0) {
        return;
    }
    for (int k = 0; k < m_extremePoints.Size(); ++k) {
        if (ExtremePointIsLimbCandidate(m_extremePoints[k])) {
            // The result is not needed; a found upper arm shows up as new entries in the aligned
            // pools.
            FindUpperArm(m_extremePoints[k]);
        }
    }
    // The first pair, in pool order, that passes every test fills the entry and ends the search.
    for (int i = 0; i < m_forearms.Size(); ++i) {
        for (int j = i + 1; j < m_forearms.Size(); ++j) {
            int left = 0;
            int right = 0;
            if (!PairIsPlausible(i, j, left, right)) {
                continue;
            }
            float width = 0.0f;
            if (!EstimateShoulders(m_elbows[left], m_elbows[right], *m_upperArmSegments[left],
                                   *m_upperArmSegments[right], width)) {
                continue;
            }
            // The upper arm's length follows from the shoulder width by body proportion. Both
            // forearm lengths must lie between the lower and upper ratios of it.
            const float upperArm = (P::s_upperArm / P::s_shoulderWidth) * width;
            const float low = P::s_armLowerRatio * upperArm;
            const float high = P::s_armUpperRatio * upperArm;
            const float lengthLeft = m_forearms[left]->m_length;
            const float lengthRight = m_forearms[right]->m_length;
            if (lengthLeft < low || lengthLeft > high || lengthRight < low || lengthRight > high) {
                continue;
            }
            entry.m_shoulderWidth = width;
            entry.m_shoulderMethod = 1;
            entry.m_arms.Clear();
            ArmForCalibration arm;
            arm.Set(0, *m_forearms[left], *m_upperArmSegments[left], *m_forearmSegments[left], m_elbows[left]);
            entry.m_arms.Push(arm);
            arm.Set(1, *m_forearms[right], *m_upperArmSegments[right], *m_forearmSegments[right], m_elbows[right]);
            entry.m_arms.Push(arm);
            entry.m_shoulders.Clear();
            // Each shoulder is placed one upper-arm length from its elbow, along the arm's second
            // direction.
            entry.m_shoulders.Push(m_elbows[left] + entry.m_arms[0].m_directions[1] * upperArm);
            entry.m_shoulders.Push(m_elbows[right] + entry.m_arms[1].m_directions[1] * upperArm);
            return;
        }
    }
}

bool Calibration::EstimateShoulders(const Vector3D<float>& leftElbow, const Vector3D<float>& rightElbow,
                                    const StraightSegment& leftUpper, const StraightSegment& rightUpper,
                                    float& width) const {
    const Vector3D<float>& dL = leftUpper.GetUnitDirection();
    const Vector3D<float>& dR = rightUpper.GetUnitDirection();
    // The shoulders are modelled as L = leftElbow + dL·t and R = rightElbow − dR·t. With |L − R| =
    // k·t this gives l·t² + 2h·t + |g|² = 0, whose roots are r1 and r2.
    const Vector3D<float> g = leftElbow - rightElbow;
    const float k = P::s_shoulderWidth / P::s_upperArm;
    const Vector3D<float> sum = dL + dR;
    const float h = sum.Dot(g);
    const float l = sum.MagnitudeSquared() - k * k;
    const float disc = h * h - g.MagnitudeSquared() * l;
    if (disc < 0.0f) {
        return false;
    }
    const float root = std::sqrt(disc);
    const float r1 = (root - h) / l;
    const float r2 = (-h - root) / l;
    float t = 0.0f;
    // The smallest positive root is taken; with no positive root the estimate fails.
    if (r1 > 0.0f) {
        t = (r2 > 0.0f && r2 < r1) ? r2 : r1;
    } else if (r2 > 0.0f) {
        t = r2;
    } else {
        return false;
    }
    width = ((leftElbow + dL * t) - (rightElbow - dR * t)).Magnitude();
    return true;
}

void Calibration::AlternativeArmsAndPoseDetection() {
    m_forearms.Clear();
    m_elbows.Clear();
    // When the edges touch the top of the image, this path is not tried.
    if (m_userCentre.z == 0 || m_edges->m_bTouchesTop) {
        return;
    }
    const float cx = static_cast<float>(m_userCentre.x);
    const float cy = static_cast<float>(m_userCentre.y);
    for (int k = 0; k < m_extremePoints.Size(); ++k) {
        ExtremePoint& tip = m_extremePoints[k];
        if (!ExtremePointIsLimbCandidate(tip)) {
            continue;
        }
        Limb& limb = *tip.m_limb;
        // The elbow is the mean of the ends of the medial and overlap segments that lie farther
        // from the tip.
        const Vector3D<float> elbow =
            (FartherEnd(limb.m_medialSegment, tip.m_location) + FartherEnd(limb.m_overlapSegment, tip.m_location)) *
            0.5f;
        // The elbow must be at least 100 from the centre in x and not below the centre's y.
        if (std::abs(elbow.x - cx) < 100.0f || elbow.y < cy) {
            continue;
        }
        const float d = (elbow - tip.m_location).Magnitude();
        if (d > s_maxArmLength || d < s_minArmLength) {
            continue;
        }
        // There is at most one push per tip, and the tip pool is no larger than the forearm and
        // elbow pools, so these pushes always fit.
        m_forearms.Push(&limb);
        m_elbows.Push(elbow);
        limb.m_length = d;
    }

    // This is the entry that DetectArms pushed for this frame.
    BodyParams& entry = m_history.GetCurrent();
    const float pix = PixelSize();
    const int hp = HeadMarginPixels();
    for (int i = 0; i < m_forearms.Size(); ++i) {
        for (int j = i + 1; j < m_forearms.Size(); ++j) {
            int left = 0;
            int right = 0;
            if (!PairIsPlausible(i, j, left, right)) {
                continue;
            }
            const Limb& a = *m_forearms[left];
            const Limb& b = *m_forearms[right];
            const float mean = 0.5f * (a.m_length + b.m_length);
            const float spread = std::abs(a.m_length - b.m_length);
            // Example: lengths 280 and 300 with a pixel of 4 give a mean of 290 and ll = 20. The
            // elbow span must then lie between 270 × the lower limit and 310 × the upper limit.
            const float ll = std::max(2.0f * pix, spread);
            const float span = (m_elbows[left] - m_elbows[right]).Magnitude();
            if (span < (mean - ll) * P::s_lowerLimitElbowsLowerArm ||
                span > (mean + ll) * P::s_upperLimitElbowsLowerArm) {
                continue;
            }
            const Vector3D<float> da = TipToBody(a);
            const Vector3D<float> db = TipToBody(b);
            // Each forearm's tip-to-body direction must have a negative y whose size is more than
            // half its |x|, that is more than about 26.6° from horizontal.
            if (!(2.0f * da.y < -std::abs(da.x) && 2.0f * db.y < -std::abs(db.x))) {
                continue;
            }
            // The head is searched strictly between the inner edges of the two arms, pulled in by
            // the 150 margin on each side.
            const int windowLeft = std::max(ImageColumn(m_elbows[left]), a.m_extremePoint->m_pixel[0]) + hp;
            const int windowRight = std::min(ImageColumn(m_elbows[right]), b.m_extremePoint->m_pixel[0]) - hp;
            const float minHeight =
                static_cast<float>(static_cast<int>(0.5f * (m_elbows[left].y + m_elbows[right].y))) + HeadRise(span);
            // Success is read from m_headTop, since DetectHead can return true without setting it.
            DetectHead(static_cast<float>(windowLeft), static_cast<float>(windowRight), minHeight);
            if (m_headTop == nullptr) {
                continue;
            }
            // The head top must lie within 100 in x of the midpoint between the elbows.
            if (std::abs(m_headTop->smoothedWorld.x - 0.5f * (m_elbows[left].x + m_elbows[right].x)) > 100.0f) {
                m_headTop = nullptr;
                continue;
            }
            float width = 0.0f;
            if (!EstimateShouldersByElbowsAndHead(m_elbows[left], m_elbows[right], m_headTop->smoothedWorld,
                                                  width)) {
                continue;
            }
            entry.m_shoulderWidth = width;
            entry.m_shoulderMethod = 2;
            entry.m_arms.Clear();
            ArmForCalibration arm;
            arm.Set(0, a, m_elbows[left]);
            entry.m_arms.Push(arm);
            arm.Set(1, b, m_elbows[right]);
            entry.m_arms.Push(arm);
            return;
        }
    }
}

bool Calibration::EstimateShouldersByElbowsAndHead(const Vector3D<float>& leftElbow,
                                                   const Vector3D<float>& rightElbow, const Vector3D<float>& head,
                                                   float& width) const {
    Vector3D<float> elbows[2] = {leftElbow - head, rightElbow - head};
    // Lean: makes the head-to-centre direction vertical (y-z plane).
    const float vy = static_cast<float>(m_userCentre.y) - head.y;
    const float vz = static_cast<float>(m_userCentre.z) - head.z;
    const float lean = AngleOf(vz, vy, vz <= 0.0f);
    for (Vector3D<float>& e : elbows) {
        Rotate(e.y, e.z, lean);
    }
    // Turn: brings both elbows to one depth (x-z plane).
    const float dx = elbows[0].x - elbows[1].x;
    const float dz = elbows[0].z - elbows[1].z;
    const float turn = AngleOf(dz, dx, dz < 0.0f);
    for (Vector3D<float>& e : elbows) {
        Rotate(e.x, e.z, turn);
    }
    // Lengths are scaled to the head-and-neck length: a is the upper arm and w is half the
    // shoulder width.
    const float v = kHeadAndNeck;
    const float a = P::s_upperArm / v;
    const float w = 0.5f * P::s_shoulderWidth / v;
    const float x = w * w + 1.0f - a * a;
    float r[2];
    for (int side = 0; side < 2; ++side) {
        const Vector3D<float>& e = elbows[side];
        const float sigma = side == 0 ? 1.0f : -1.0f;
        // Each shoulder is modelled as r·(σw, 1, 0) from the head. Requiring the elbow to lie
        // a·|r| from it gives x·r² − 2b·r + |e|² = 0, solved with the + root.
        const float b = sigma * w * e.x + e.y;
        const float disc = b * b - e.MagnitudeSquared() * x;
        if (disc < 0.0f) {
            return false;
        }
        r[side] = static_cast<float>((b + std::sqrt(static_cast<double>(disc))) / x);
    }
    // r is the signed drop from the head to the shoulder line, so the two shoulders are w·(|r0| +
    // |r1|) apart when both roots are negative.
    width = -w * (r[0] + r[1]);
    return true;
}

bool Calibration::DetectHead(float left, float right, float minHeight) {
    // An empty window fails at once.
    if (left > right) {
        return false;
    }
    const auto& pixels = m_edges->m_pixelSlots.GetCurrent();
    float best = minHeight;
    for (int i = 0; i < pixels.Size(); ++i) {
        const EdgePixel& p = pixels[i];
        const float column = static_cast<float>(p.position.x);
        // Only pixels strictly inside the columns and above minHeight count.
        if (!(column > left && column < right && p.smoothedWorld.y > minHeight)) {
            continue;
        }
        // When the edges touch the top, the first qualifying pixel ends the search with true, and
        // no head top is set.
        if (m_edges->m_bTouchesTop) {
            return true;
        }
        if (p.smoothedWorld.y > best) {
            best = p.smoothedWorld.y;
            m_headTop = &p;
        }
    }
    // m_headTop is not cleared here, so a head found by an earlier call on the same frame also
    // counts as success.
    return m_headTop != nullptr;
}

void Calibration::DetectPoses() {
    m_inPose = false;
    m_inStrictPose = false;
    const BodyParams& entry = m_history.GetCurrent();
    // Both arms are required; an empty entry or a single arm only sets the no-arms bit.
    if (entry.m_arms.Size() < 2) {
        m_status |= kNoArms;
        return;
    }
    const ArmForCalibration& left = entry.m_arms[0];
    const ArmForCalibration& right = entry.m_arms[1];
    // Only the left arm's flag selects the branch. Arms from the upper-arm path get the head and
    // angle tests below, while the alternative path has already found its head.
    if (left.m_hasElbow) {
        // Both upper-arm segments must run with non-negative x.
        if (left.m_segments[1].GetUnitDirection().x < 0.0f || right.m_segments[1].GetUnitDirection().x < 0.0f) {
            m_status |= kNotInPose;
            return;
        }
        const int hp = HeadMarginPixels();
        const Vector3D<float>& leftElbow = left.m_joint.m_position;
        const Vector3D<float>& rightElbow = right.m_joint.m_position;
        const int windowLeft = std::max(ImageColumn(leftElbow), left.m_limbs[0].m_extremePoint->m_pixel[0]) + hp;
        const int windowRight = std::min(ImageColumn(rightElbow), right.m_limbs[0].m_extremePoint->m_pixel[0]) - hp;
        const float minHeight =
            static_cast<float>(static_cast<int>(0.5f * (entry.m_shoulders[0].y + entry.m_shoulders[1].y))) +
            HeadRise((leftElbow - rightElbow).Magnitude());
        for (const ArmForCalibration* arm : {&left, &right}) {
            const float angle = arm->m_angles[1];
            // The angle must lie strictly between −30° and 60° (−π/6 and π/3).
            if (!(angle > -0.5235988f && angle < 1.0471976f)) {
                m_status |= kNotInPose;
                return;
            }
        }
        m_inPose = DetectHead(static_cast<float>(windowLeft), static_cast<float>(windowRight), minHeight);
        if (!m_inPose) {
            m_status |= kNotInPose;
            return;
        }
    } else {
        m_inPose = true;
    }
    bool strict = true;
    for (const ArmForCalibration* arm : {&left, &right}) {
        const Vector3D<float>& d = arm->m_directions[0];
        // The strict pose requires each arm's first direction to have 2y < −|x|, the same
        // steepness that the alternative path demands of the forearms.
        strict = strict && -std::abs(static_cast<double>(d.x)) > 2.0 * static_cast<double>(d.y);
    }
    if (strict) {
        m_inStrictPose = true;
    } else {
        m_status |= kNotInPose;
    }
}
