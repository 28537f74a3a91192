/*
 * Finds the user's torso pixels on one depth level and derives the torso's centre and axes. Run
 * scans the user's labelled pixels, leaving out narrow-line pixels, from the box top, or a body
 * height above its bottom when that is lower, until enough rows and area are covered, then pulls
 * the box's side edges in past empty columns. FindTorsoMaskFromPrevPose instead keeps the user's
 * pixels inside the previous pose's torso box that no arm or leg of that pose claims. Both fill
 * detectedTorsoMask and pixel sums, which CenterAndAxes turns into torsoCenter and, when asked,
 * torsoAxesFrame; AdjustTorsoOrientationUsingHint and GetTorsoCandidates then work on that frame.
 */
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/ArrayAssign.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"
#include "QuorLibrary/Math/FloatOneOverSqrt.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/SymmetricMatrix3X3.h"

namespace {

bool IsEmpty(const Box2D<int>& box) { return box.min.x > box.max.x || box.min.y > box.max.y; }

// Disjoint boxes give min above max on some axis, which IsEmpty detects.
Box2D<int> Intersection(const Box2D<int>& a, const Box2D<int>& b) {
    return Box2D<int>(std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y), std::min(a.max.x, b.max.x),
                      std::min(a.max.y, b.max.y));
}

int LevelWidth(const DepthMapContainer& level) { return static_cast<int>(level.depthMap->XRes()); }
int LevelHeight(const DepthMapContainer& level) { return static_cast<int>(level.depthMap->YRes()); }

// The user's box at the level, kept on the map: a box from elsewhere never
// sends the scans off the image.
Box2D<int> UserBoxOnLevel(const DepthMapContainer& level, const UserInfo& user) {
    // Resolutions outside the boundsPix table give a default box.
    if (level.resolution < 0 || level.resolution >= INVALID) {
        return Box2D<int>();
    }
    // Clipped to the level's pixels, so the scans below index inside the maps.
    const Box2D<int> box = Intersection(user.boundsPix[level.resolution],
                                        Box2D<int>(0, 0, LevelWidth(level) - 1, LevelHeight(level) - 1));
    return IsEmpty(box) ? Box2D<int>() : box;
}

// Pixels per millimetre at a joint's rounded depth. Depths below 0 take the
// first table entry and depths beyond the deepest a frame can hold the last
// one; in between the converter answers as its table does, also beyond a
// table that stops at the stream's maximum (2 entries when that cannot be
// read, where the last entry would be no pixel size at all).
double PixelsPerMm(const WorldPointConverterBase<float>& converter, int roundedDepth) {
    return static_cast<double>(converter.InvPixelSizeAt(std::min(std::max(roundedDepth, 0), 65535)));
}

// t is the projection scaled by |e|², so comparing it with |e|² clamps to the ends; in between |d
// × e|² / |e|² is the squared distance to the line. Example: a (0,0,0), b (10,0,0), p (5,3,0) give
// t 50 and 900 / 100 = 9.
float SegmentDistanceSquared(const Vector3D<float>& p, const Vector3D<float>& a, const Vector3D<float>& b) {
    const Vector3D<float> e = b - a;
    const Vector3D<float> d = p - a;
    const float t = d.Dot(e);
    if (t <= 0.0f) {
        return d.MagnitudeSquared();
    }
    const float length2 = e.MagnitudeSquared();
    if (t >= length2) {
        return (p - b).MagnitudeSquared();
    }
    const float inverse = length2 == 0.0f ? 0.0f : 1.0f / length2;
    return d.Cross(e).MagnitudeSquared() * inverse;
}

// The end joint pushed 200 mm on along the limb, to take in a hand or foot
// that reaches beyond its joint.
Vector3D<float> Extended(const Vector3D<float>& middle, const Vector3D<float>& end) {
    const Vector3D<float> d = end - middle;
    const float length = d.Magnitude();
    // A joint on top of its parent gives no direction, and the end is returned unmoved.
    const Vector3D<float> direction = length == 0.0f ? Vector3D<float>() : d / length;
    return end + direction * 200.0f;
}

}  // namespace

// Running sums for the mean pixel and the bounding box of the kept pixels.
void TorsoDetector::PixelSums::Add(int x, int y, int z) {
    ++count;
    column += static_cast<float>(x);
    row += static_cast<float>(y);
    depth += static_cast<float>(z);
    box.Extend(x, y);
}

// minTorsoArea is an area in mm², turned into a pixel count in Run.
TorsoDetector::TorsoDetector(const BodyParameters& body, const HandFilter& handFilter)
    : minTorsoArea(20000.0f), m_body(body), m_handFilter(handFilter) {}

bool TorsoDetector::OnNarrowLine(int x, int y) const {
    const Array2D<bool>& map = m_handFilter.narrowLinesMap;
    // Pixels beyond the narrow-line map count as off any line.
    return y < map.Rows() && x < map.Columns() && map(y, x);
}

void TorsoDetector::ShapeMask(const DepthMapContainer& level) {
    detectedTorsoMask.SetSize(LevelHeight(level), LevelWidth(level), false);
}

void TorsoDetector::Run(const DepthMapContainer& level, const UserInfo& user, bool computeAxes) {
    const int width = LevelWidth(level);
    // The histogram counts torso pixels per column over the level's width; it and the frame are
    // reset first, so an early return leaves nothing from an earlier call.
    vela_body_model::AssignFilled(columnHistogram, width, 0);
    torsoAxesFrame = Frame3D<float>();

    detectedTorsoBox = UserBoxOnLevel(level, user);
    if (IsEmpty(detectedTorsoBox)) {
        return;
    }
    ShapeMask(level);

    const WorldPointConverterBase<float>& converter = *level.converter;
    PixelSums sums;
    // Without a depth for the user the pixel size, and with it every count
    // below, is undefined: no torso.
    if (user.com.z > 0.0f) {
        // pix is mm per pixel at the user's depth. Example: pix 4 gives a minimum of 20000 / 16 =
        // 1250 pixels, and with a torso height of 500 mm, 800 / 4 = 200 rows to scan, 66 of them
        // before gaps count.
        const float pix = user.com.z * converter.m_fPixelSizeFactor;
        const int minCount = vela_math::SaturatingTruncate(minTorsoArea / (pix * pix));
        const int rowsToScan = vela_math::SaturatingTruncate((300.0f + m_body.torsoHeight) / pix);
        const int rowsBeforeGaps = rowsToScan / 3;
        const int bodyRows = vela_math::SaturatingTruncate(
            (m_body.upperLegLength + m_body.lowerLegLength + m_body.torsoHeight + 200.0f) / pix);

        // Computed in 64 bits since bodyRows may saturate to the int maximum; scanning starts at
        // the lowest of the box top, the image top and a body height above the box bottom.
        const int64_t fromBottom = static_cast<int64_t>(detectedTorsoBox.max.y) - bodyRows;
        const int startRow = static_cast<int>(std::max<int64_t>(
            std::max(level.imageBox.min.y, detectedTorsoBox.min.y), fromBottom));
        detectedTorsoBox.min.y = startRow;

        const uint16_t* depth = level.depthMap->Data();
        const uint16_t* labels = level.labelMap->Data();
        bool reached = false;
        int rowCounter = 0;
        for (int y = startRow; y <= detectedTorsoBox.max.y; ++y) {
            bool rowHasTorso = false;
            for (int x = detectedTorsoBox.min.x; x <= detectedTorsoBox.max.x; ++x) {
                const int i = y * width + x;
                // A pixel is torso when it carries the user's label and is off the narrow lines;
                // only scanned rows are written to the mask.
                const bool torso = labels[i] == user.userId && !OnNarrowLine(x, y);
                detectedTorsoMask(y, x) = torso;
                if (torso) {
                    sums.Add(x, y, depth[i]);
                    ++columnHistogram[x];
                    rowHasTorso = true;
                }
            }
            if (!reached && sums.count > minCount) {
                reached = true;
            }
            // Empty rows above the torso do not count; once a third of the
            // torso is behind, empty rows inside it do.
            if (rowHasTorso || rowCounter > rowsBeforeGaps) {
                ++rowCounter;
            }
            // The scan ends once enough rows are counted and the area is reached; otherwise it
            // runs to the box bottom.
            if (rowCounter >= rowsToScan && reached) {
                break;
            }
        }
    }
    // From here the box is the bounding box of the kept pixels.
    detectedTorsoBox = sums.box;
    CenterAndAxes(level, sums, computeAxes);

    // torsoCenter is projected back to a pixel with the inverse of the mapping in CenterAndAxes;
    // MakeTorsoMaskThinner reads only its depth.
    if (torsoCenter.z > 0.0f) {
        const float scale = converter.m_fPixelSizeFactor * torsoCenter.z;
        const Vector3D<float> projected(torsoCenter.x / scale + converter.m_fCenterX,
                                        converter.m_fCenterY - torsoCenter.y / scale, torsoCenter.z);
        MakeTorsoMaskThinner(projected, converter);
    }
}

void TorsoDetector::MakeTorsoMaskThinner(const Vector3D<float>& point,
                                         const WorldPointConverterBase<float>& converter) {
    // a is mm per pixel at the point's depth; gap is 60 mm in pixels kept within 3 to 5: at a = 4
    // it is 15, cut to 5; at a = 25 it is 2, raised to 3.
    const float a = point.z * converter.m_fPixelSizeFactor;
    int gap = vela_math::SaturatingTruncate(60.0f / a);
    gap = gap <= 2 ? 3 : std::min(gap, 5);
    if (IsEmpty(detectedTorsoBox)) {
        return;
    }
    const int x0 = detectedTorsoBox.min.x;
    const int x1 = detectedTorsoBox.max.x;
    const int width = x1 - x0;
    // The walk goes inwards from both edges at once while the remaining width is at least 2 × 150
    // mm. Example: edges 100 and 200 with a = 4 give minWidth 74, so only the 14 outermost columns
    // on each side are read.
    const int minWidth = 2 * vela_math::SaturatingTruncate(150.0f / a);
    if (minWidth > width) {
        return;
    }
    int leftRun = 0;
    int rightRun = 0;
    for (int i = 0; width - 2 * i >= minWidth; ++i) {
        leftRun = columnHistogram[x0 + i] == 0 ? leftRun + 1 : 0;
        // Each time gap or more empty columns in a row have been passed, the edge moves to the
        // current column, so it ends at the innermost such empty column found; only the box
        // changes, not the mask.
        if (leftRun >= gap) {
            detectedTorsoBox.min.x = x0 + i;
        }
        rightRun = columnHistogram[x1 - i] == 0 ? rightRun + 1 : 0;
        if (rightRun >= gap) {
            detectedTorsoBox.max.x = x1 - i;
        }
    }
}

void TorsoDetector::FindTorsoMaskFromPrevPose(const PoseWithOrientations& pose, const DepthMapContainer& level,
                                              const UserInfo& user, const BodyParameters& body,
                                              bool computeAxes) {
    // Pixels are searched only where the previous pose's projected torso box meets the user's box.
    const Box2D<int> userBox = UserBoxOnLevel(level, user);
    if (IsEmpty(userBox)) {
        return;
    }
    Box3D<float> bounds;
    TorsoBoundingBox(pose, bounds);
    Box2D<int> projected;
    TorsoProjBoundingBox(pose, level, projected);
    detectedTorsoBox = Intersection(projected, userBox);
    if (IsEmpty(detectedTorsoBox)) {
        detectedTorsoBox = Box2D<int>();
        return;
    }
    ShapeMask(level);

    float confidence = 0;
    const Vector3D<float> shoulderCenter = pose.GetShoulderCenter(confidence);
    const Vector3D<float> up = shoulderCenter - pose.GetTorsoCenter(confidence);
    // up is normalised unless r reaches 1e8, i.e. the shoulder centre lies almost on the torso
    // centre; then the x axis stands in.
    const float r = FloatOneOverSqrt(up.MagnitudeSquared());
    const Vector3D<float> axis = r < 1e8f ? up * r : Vector3D<float>(1, 0, 0);
    // Points more than half a neck height past the shoulder centre along the torso axis count as
    // above the shoulders.
    const float halfNeck = 0.5f * body.neckHeight;

    const WorldPointConverterBase<float>& converter = *level.converter;
    const int width = LevelWidth(level);
    const uint16_t* depth = level.depthMap->Data();
    const uint16_t* labels = level.labelMap->Data();
    PixelSums sums;
    for (int y = detectedTorsoBox.min.y; y <= detectedTorsoBox.max.y; ++y) {
        for (int x = detectedTorsoBox.min.x; x <= detectedTorsoBox.max.x; ++x) {
            // Every pixel of the box is cleared first, so the mask holds only this pose's torso.
            detectedTorsoMask(y, x) = false;
            const int i = y * width + x;
            const int z = depth[i];
            const float zf = static_cast<float>(z);
            // Only the depth range of the padded 3D box is tested; x and y are already bounded by
            // the projected box.
            if (labels[i] != user.userId || zf < bounds.min.z || zf > bounds.max.z) {
                continue;
            }
            // The pixel becomes a world point in mm at its own depth, rows growing downwards and y
            // upwards.
            const float size = converter.PixelSizeAt(z);
            const Vector3D<float> p((static_cast<float>(x) - converter.m_fCenterX) * size,
                                    (converter.m_fCenterY - static_cast<float>(y)) * size, zf);
            const bool above = (p - shoulderCenter).Dot(axis) > halfNeck;
            if (!IsPointOnLimbs(pose, body, p, OnNarrowLine(x, y), above)) {
                detectedTorsoMask(y, x) = true;
                sums.Add(x, y, z);
            }
        }
    }
    detectedTorsoBox = sums.box;
    CenterAndAxes(level, sums, computeAxes);
}

void TorsoDetector::CenterAndAxes(const DepthMapContainer& level, const PixelSums& sums, bool computeAxes) {
    const WorldPointConverterBase<float>& converter = *level.converter;
    int column = 0;
    int row = 0;
    int zi = 0;
    // The centre is the mean pixel, truncated, at the mean depth; with no pixels it is pixel (0,
    // 0) at depth 0.
    if (sums.count > 0) {
        const float n = static_cast<float>(sums.count);
        column = vela_math::SaturatingTruncate(sums.column / n);
        row = vela_math::SaturatingTruncate(sums.row / n);
        zi = vela_math::SaturatingTruncate(sums.depth / n);
    }
    const float size = converter.PixelSizeAt(zi);
    torsoCenter = Vector3D<float>((static_cast<float>(column) - converter.m_fCenterX) * size,
                                  (converter.m_fCenterY - static_cast<float>(row)) * size, static_cast<float>(zi));
    if (!computeAxes) {
        return;
    }

    float sw = 0;
    Vector3D<float> swp;
    float sxx = 0, sxy = 0, sxz = 0, syy = 0, syz = 0, szz = 0;
    if (!IsEmpty(detectedTorsoBox)) {
        const int width = LevelWidth(level);
        const uint16_t* depth = level.depthMap->Data();
        const float k = converter.m_fPixelSizeFactor;
        for (int y = detectedTorsoBox.min.y; y <= detectedTorsoBox.max.y; ++y) {
            for (int x = detectedTorsoBox.min.x; x <= detectedTorsoBox.max.x; ++x) {
                if (!detectedTorsoMask(y, x)) {
                    continue;
                }
                const int z = depth[y * width + x];
                const float s = converter.PixelSizeAt(z);
                const Vector3D<float> p((static_cast<float>(x) - converter.m_fCenterX) * s,
                                        (converter.m_fCenterY - static_cast<float>(y)) * s, static_cast<float>(z));
                // Each pixel weighs by the area it covers.
                const float side = k * static_cast<float>(z);
                // Example: a pixel side of 4 mm gives a weight of 16 mm².
                const float w = side * side;
                sw += w;
                swp += p * w;
                sxx += w * p.x * p.x;
                sxy += w * p.x * p.y;
                sxz += w * p.x * p.z;
                syy += w * p.y * p.y;
                syz += w * p.y * p.z;
                szz += w * p.z * p.z;
            }
        }
    }
    if (sw > 0.0f) {
        const Vector3D<float> m = swp / sw;
        // Weighted covariance as the mean of p pᵀ minus m mᵀ; its eigenvectors become the frame's
        // axes and the weighted mean its origin, which then replaces the pixel-mean centre.
        const SymmetricMatrix3X3<float> covariance(sxx / sw - m.x * m.x, sxy / sw - m.y * m.x, sxz / sw - m.z * m.x,
                                                   syy / sw - m.y * m.y, syz / sw - m.z * m.y, szz / sw - m.z * m.z);
        Vector3D<float> values;
        Matrix3X3<float> vectors;
        covariance.SolveEigenproblem(values, vectors, 1e-8f);
        torsoAxesFrame = Frame3D<float>(m, vectors);
    } else {
        torsoAxesFrame = Frame3D<float>();
    }
    torsoCenter = torsoAxesFrame.m_origin;
    // Columns 1 and 2 flip together, giving the third axis a non-negative z while the determinant
    // keeps its sign.
    if (torsoAxesFrame.m_orientation(2, 2) < 0.0f) {
        torsoAxesFrame.m_orientation.SetColumn(1, -torsoAxesFrame.m_orientation.GetColumn(1));
        torsoAxesFrame.m_orientation.SetColumn(2, -torsoAxesFrame.m_orientation.GetColumn(2));
    }
}

// Shoulders and hips, padded by 50 mm across, 20 mm vertically and 400 mm in depth.
void TorsoDetector::TorsoBoundingBox(const PoseWithOrientations& pose, Box3D<float>& box) {
    box = Box3D<float>();
    float confidence = 0;
    for (Side side : {L, R}) {
        box.Extend(pose.GetShoulderPosition(side, confidence));
        box.Extend(pose.GetHipPosition(side, confidence));
    }
    box.min = box.min - Vector3D<float>(50.0f, 20.0f, 400.0f);
    box.max = box.max + Vector3D<float>(50.0f, 20.0f, 400.0f);
}

void TorsoDetector::TorsoProjBoundingBox(const PoseWithOrientations& pose, const DepthMapContainer& level,
                                         Box2D<int>& box) {
    const WorldPointConverterBase<float>& converter = *level.converter;
    box = Box2D<int>();
    float confidence = 0;
    for (Side side : {L, R}) {
        const Vector3D<float> joints[2] = {pose.GetShoulderPosition(side, confidence),
                                           pose.GetHipPosition(side, confidence)};
        for (const Vector3D<float>& p : joints) {
            // Each joint is projected at its own rounded depth, with round-to-nearest pixels.
            const double f = PixelsPerMm(converter, vela_math::SaturatingTruncate(std::floor(p.z + 0.5)));
            const int column = vela_math::SaturatingTruncate(static_cast<double>(converter.m_fCenterX) +
                                                             static_cast<double>(p.x) * f + 0.5);
            const int row = vela_math::SaturatingTruncate(static_cast<double>(converter.m_fCenterY) -
                                                          static_cast<double>(p.y) * f + 0.5);
            box.Extend(column, row);
        }
    }
    const Vector3D<float> center = pose.GetTorsoCenter(confidence);
    const float perMm = static_cast<float>(PixelsPerMm(converter, vela_math::SaturatingTruncate(center.z + 0.5f)));
    // The box grows by 100 mm in pixels at the torso centre's depth, e.g. 25 pixels at 0.25 pixels
    // per mm; the 64-bit sums saturate instead of overflowing.
    const int m = vela_math::SaturatingTruncate(100.0f * perMm);
    box.min.x = vela_math::SaturateToInt(static_cast<int64_t>(box.min.x) - m);
    box.min.y = vela_math::SaturateToInt(static_cast<int64_t>(box.min.y) - m);
    box.max.x = vela_math::SaturateToInt(static_cast<int64_t>(box.max.x) + m);
    box.max.y = vela_math::SaturateToInt(static_cast<int64_t>(box.max.y) + m);
}

// True when the point belongs to an arm or leg rather than the torso; the tests run in order and
// the first that decides returns.
bool TorsoDetector::IsPointOnLimbs(const PoseWithOrientations& pose, const BodyParameters& body,
                                   const Vector3D<float>& point, bool onNarrowLine, bool aboveShoulders) {
    float confidence = 0;
    const Vector3D<float> s0 = pose.GetShoulderPosition(L, confidence);
    const Vector3D<float> s1 = pose.GetShoulderPosition(R, confidence);
    const bool rightNearer = (point - s0).MagnitudeSquared() > (point - s1).MagnitudeSquared();
    const Vector3D<float>& nearest = rightNearer ? s1 : s0;
    const Vector3D<float>& other = rightNearer ? s0 : s1;
    const float d2 = (point - nearest).MagnitudeSquared();

    // Within 100 mm of the nearer shoulder the point is torso unless it lies on a narrow line.
    if (d2 < 10000.0f && !onNarrowLine) {
        return false;
    }
    if (aboveShoulders) {
        if (onNarrowLine) {
            return true;
        }
        // Above the shoulders, a point beyond 100 mm from the nearer shoulder, on its far side
        // from the other shoulder, is arm.
        if (d2 > 10000.0f && (nearest - other).Dot(point - nearest) > 0.0f) {
            return true;
        }
    }
    const auto square = [](float v) { return v * v; };
    // Radii widen by 1.5 for upper and 1.3 for lower segments, and double on narrow lines, the
    // squared bound times 4.
    const float factor = onNarrowLine ? 4.0f : 1.0f;
    const float upperArm = factor * square(1.5f * body.upperArmRadius);
    const float lowerArm = factor * square(1.3f * body.lowerArmRadius);
    const float upperLeg = factor * square(1.5f * body.upperLegRadius);
    const float lowerLeg = factor * square(1.3f * body.lowerLegRadius);

    for (Side side : {L, R}) {
        const Vector3D<float> shoulder = pose.GetShoulderPosition(side, confidence);
        const Vector3D<float> hip = pose.GetHipPosition(side, confidence);
        const Vector3D<float> elbow = pose.GetElbowPosition(side, confidence);
        const Vector3D<float> hand = pose.GetHandPosition(side, confidence);
        const Vector3D<float> knee = pose.GetKneePosition(side, confidence);
        const Vector3D<float> foot = pose.GetFootPosition(side, confidence);
        // Off narrow lines, within 100 mm of either hip is torso; for the second side this runs
        // after the first side's limb tests.
        if (!onNarrowLine && (point - hip).MagnitudeSquared() < 10000.0f) {
            return false;
        }
        // Forearm and shin run 200 mm past the hand and foot joints.
        if (SegmentDistanceSquared(point, elbow, Extended(elbow, hand)) < lowerArm) {
            return true;
        }
        if (SegmentDistanceSquared(point, knee, Extended(knee, foot)) < lowerLeg) {
            return true;
        }
        // A narrow-line point within 100 mm of a shoulder and not above it is torso unless the
        // first side's forearm or shin claims it.
        if (d2 < 10000.0f && !aboveShoulders) {
            return false;
        }
        if (SegmentDistanceSquared(point, shoulder, elbow) < upperArm) {
            return true;
        }
        // Off a narrow line the hip's region above the thigh stays torso.
        if (SegmentDistanceSquared(point, hip, knee) < upperLeg &&
            (onNarrowLine || (point - hip).Dot(knee - hip) > 0.0f)) {
            return true;
        }
    }
    return false;
}

// Turns the frame so its third axis does not point along the hint, flipping the second with it to
// keep the handedness.
void TorsoDetector::AdjustTorsoOrientationUsingHint(const Vector3D<float>& hint) {
    Matrix3X3<float>& rotation = torsoAxesFrame.m_orientation;
    if (hint.Dot(rotation.GetColumn(2)) > 0.0f) {
        rotation.SetColumn(1, -rotation.GetColumn(1));
        rotation.SetColumn(2, -rotation.GetColumn(2));
    }
}

void TorsoDetector::GetTorsoCandidates(Array<TorsoCandidate>& candidates) const {
    // An origin of exactly zero is read as no torso, and nothing is pushed; otherwise one
    // candidate with score 1.
    if (torsoAxesFrame.m_origin == Vector3D<float>()) {
        return;
    }
    TorsoCandidate candidate(torsoAxesFrame);
    candidate.source = CANDIDATE_SOURCE_TORSO_DETECTOR;
    candidate.score = 1.0f;
    candidates.Push(candidate);
}
