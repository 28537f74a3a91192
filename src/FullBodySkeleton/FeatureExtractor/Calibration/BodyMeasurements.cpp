/*
 * Estimates a user's height from single frames and averages it. Run takes the 160x120 label map
 * and, if known, the floor from the scene analyzer, then calls ImproveHeight. ImproveHeight
 * rejects unsuitable poses, scans the depth map up from the pose's head to the head top and down
 * from each foot to its bottom, and takes the height from the floor or the feet. It hands the
 * height to UpdateHeightArray. The only state is the measurement history and the mean height with
 * its availability flag.
 */
#include "FullBodySkeleton/FeatureExtractor/Calibration/BodyMeasurements.h"

#include <cmath>
#include <cstdlib>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "SceneAnalyzer/SceneAnalyzer.h"

namespace {

constexpr int kMeanAfter = 7;
// This is 400 mm squared, compared with squared distances.
constexpr float kHandClearance2 = 160000.0f;

// Truncation toward zero of a value the pose gave: values beyond a million
// (far off any image or depth table) and NaN are clamped so that the
// conversion to int stays defined.
int Truncate(float v) {
    // v == v fails only for NaN.
    if (!(v == v)) {
        return 0;
    }
    if (v >= 1e6f) {
        return 1000000;
    }
    if (v <= -1e6f) {
        return -1000000;
    }
    return static_cast<int>(v);
}

// The point's pixel, truncated or rounded; (0, 0) for a point at or behind
// the camera.
void PixelOf(const WorldPointConverterBase<float>& converter, const Vector3D<float>& p, bool rounded, int& col,
             int& row) {
    // This test also catches a NaN depth.
    if (!(p.z > 0.0f)) {
        col = 0;
        row = 0;
        return;
    }
    const float add = rounded ? 0.5f : 0.0f;
    // This inverts WorldPoint, with a pixel size of m_fPixelSizeFactor * z; at 4 mm per pixel, x =
    // 200 lies 50 columns right of the centre.
    col = Truncate(p.x / (converter.m_fPixelSizeFactor * p.z) + converter.m_fCenterX + add);
    row = Truncate(converter.m_fCenterY - p.y / (converter.m_fPixelSizeFactor * p.z) + add);
}

// Pixels per millimetre at the point's depth.
float PixelsPerMm(const WorldPointConverterBase<float>& converter, float z) {
    // The depth is rounded to the nearest whole unit before the lookup.
    return converter.InvPixelSizeAt(Truncate(z + 0.5f));
}

int DepthAt(const xn::DepthMetaData& depthMap, int col, int row) {
    const int width = static_cast<int>(depthMap.XRes());
    const int height = static_cast<int>(depthMap.YRes());
    // A pixel outside the map reads as 0, the same as a missing depth, so callers treat both as no
    // data.
    if (col < 0 || row < 0 || col >= width || row >= height) {
        return 0;
    }
    return depthMap.Data()[row * width + col];
}

Vector3D<float> WorldPoint(const WorldPointConverterBase<float>& converter, int col, int row, int depth) {
    const float s = converter.PixelSizeAt(depth);
    return Vector3D<float>((static_cast<float>(col) - converter.m_fCenterX) * s,
                           (converter.m_fCenterY - static_cast<float>(row)) * s, static_cast<float>(depth));
}

// The label map's row over a depth-map row (rows scaled by the maps'
// heights: halved for 320x240 over 160x120).
int LabelRow(const xn::DepthMetaData& depthMap, const xn::SceneMetaData& labels, int row) {
    // This is integer scaling; e.g. depth row 239 of 240 over a 120-row label map gives row 119.
    return row * static_cast<int>(labels.YRes()) / static_cast<int>(depthMap.YRes());
}

// The label over a depth pixel inside the depth map; 0 without a label map.
int LabelAt(const xn::DepthMetaData& depthMap, const xn::SceneMetaData& labels, int col, int row) {
    const int lw = static_cast<int>(labels.XRes());
    const int lh = static_cast<int>(labels.YRes());
    // Columns scale the same way, by the two maps' widths.
    const int lc = col * lw / static_cast<int>(depthMap.XRes());
    const int lr = LabelRow(depthMap, labels, row);
    if (labels.Data() == nullptr || lc < 0 || lr < 0 || lc >= lw || lr >= lh) {
        return 0;
    }
    return labels.Data()[lr * lw + lc];
}

}  // namespace

BodyMeasurements::BodyMeasurements() : meanHeightAvailable(false) { Reset(); }

void BodyMeasurements::Reset() {
    heightHistory.Clear();
    meanHeightAvailable = false;
}

void BodyMeasurements::Run(const xn::DepthMetaData& depthMap, const WorldPointConverterBase<float>& converter,
                           const UserInfo& user, SceneAnalyzer& sceneAnalyzer, const PoseWithOrientations& pose,
                           const BodyParameters& body) {
    Plane<float> floor;
    const bool hasFloor = sceneAnalyzer.GetFloor(floor);
    ImproveHeight(depthMap, converter, user, sceneAnalyzer.GetLabelMap(QQVGA), hasFloor ? &floor : nullptr, pose,
                  body);
}

void BodyMeasurements::ImproveHeight(const xn::DepthMetaData& depthMap,
                                     const WorldPointConverterBase<float>& converter, const UserInfo& user,
                                     const xn::SceneMetaData& labels, const Plane<float>* floor,
                                     const PoseWithOrientations& pose, const BodyParameters& body) {
    Vector3D<float> headTop;
    if (!IsPoseSuitableForheightEstimation(depthMap, converter, pose) ||
        !GetHeadTop(depthMap, converter, user, labels, pose, headTop)) {
        return;
    }
    Vector3D<float> foot;
    float height = 0.0f;
    if (floor != nullptr) {
        // The head top's offset along the floor normal.
        const float aboveFloor = (headTop - floor->m_point).Dot(floor->m_normal);
        const int feet = GetFootPosition(depthMap, converter, user, labels, pose, foot);
        height = aboveFloor;
        if (feet != 0) {
            const float toFeet = (headTop - foot).Magnitude();
            // The floor's height stands while the feet agree with it within
            // 10%; otherwise only both feet together overrule it.
            if (std::fabs(toFeet - aboveFloor) > 0.1f * aboveFloor) {
                // Example: a floor height of 1800 and feet at 2000 differ by 200, above the 180
                // allowed. A single foot then drops the frame, while two feet set the height to
                // 2000.
                if (feet != 2) {
                    return;
                }
                height = toFeet;
            }
        }
    } else {
        // Without a floor, the height rests on the feet alone; with no foot found there is no
        // measurement.
        if (GetFootPosition(depthMap, converter, user, labels, pose, foot) == 0) {
            return;
        }
        height = (headTop - foot).Magnitude();
    }
    UpdateHeightArray(body, height);
}

bool BodyMeasurements::IsPoseSuitableForheightEstimation(const xn::DepthMetaData& depthMap,
                                                         const WorldPointConverterBase<float>& converter,
                                                         const PoseWithOrientations& pose) {
    float confidence = 0.0f;
    const Vector3D<float> head = pose.GetHeadPosition(confidence);
    if (PointNearFOV(converter, head, 100.0f, true, false, false) || !JointFitsDepth(depthMap, converter, head)) {
        return false;
    }
    return SkeletonIsStraight(depthMap, converter, pose);
}

bool BodyMeasurements::PointNearFOV(const WorldPointConverterBase<float>& converter, const Vector3D<float>& point,
                                    float margin, bool top, bool bottom, bool sides) {
    int col = 0;
    int row = 0;
    PixelOf(converter, point, false, col, row);
    // The margin in pixels at the point's depth; e.g. 100 mm at 0.25 pixels per mm is 25 pixels.
    const float q = margin * PixelsPerMm(converter, point.z);
    const float c = static_cast<float>(col);
    const float r = static_cast<float>(row);
    const float width = static_cast<float>(converter.m_nXRes);
    const float height = static_cast<float>(converter.m_nYRes);
    return (top && r < q) || (bottom && r > height - q) || (sides && (c > width - q || c < q));
}

bool BodyMeasurements::JointFitsDepth(const xn::DepthMetaData& depthMap, const WorldPointConverterBase<float>& converter,
                                      const Vector3D<float>& point) {
    int col = 0;
    int row = 0;
    PixelOf(converter, point, false, col, row);
    // Points at or behind the camera are not read at all, so PixelOf's (0, 0) never stands in for
    // them.
    const int d = point.z > 0.0f ? DepthAt(depthMap, col, row) : 0;
    const int zr = Truncate(point.z + 0.5f);
    // Example: for a point at 2000, a depth of 1850 passes (150 in front), while 2070 fails (70
    // behind).
    return d != 0 && zr - d <= 200 && d - zr <= 60;
}

bool BodyMeasurements::SkeletonIsStraight(const xn::DepthMetaData& depthMap,
                                          const WorldPointConverterBase<float>& converter,
                                          const PoseWithOrientations& pose) {
    float confidence = 0.0f;
    const Vector3D<float> spine =
        (pose.GetShoulderCenter(confidence) - pose.GetHipCenter(confidence)).Normalized();
    for (const Side side : {L, R}) {
        const Vector3D<float> foot = pose.GetFootPosition(side, confidence);
        const Vector3D<float> knee = pose.GetKneePosition(side, confidence);
        const Vector3D<float> hip = pose.GetHipPosition(side, confidence);
        for (const Vector3D<float>& segment : {knee - foot, hip - knee}) {
            // A dot product below 0.9 means an angle over about 25.8 degrees; a segment pointing
            // against the spine fails as well.
            if (segment.Normalized().Dot(spine) < 0.9f) {
                return false;
            }
        }
    }
    return JointFitsDepth(depthMap, converter, pose.GetKneePosition(L, confidence));
}

bool BodyMeasurements::GetHeadTop(const xn::DepthMetaData& depthMap, const WorldPointConverterBase<float>& converter,
                                  const UserInfo& user, const xn::SceneMetaData& labels,
                                  const PoseWithOrientations& pose, Vector3D<float>& headTop) {
    float confidence = 0.0f;
    const Vector3D<float> head = pose.GetHeadPosition(confidence);
    int col = 0;
    int row = 0;
    PixelOf(converter, head, true, col, row);
    const int n = Truncate(300.0f * PixelsPerMm(converter, head.z));
    int prev = DepthAt(depthMap, col, row);
    // The scan needs n of at least 2 and never goes above row 2, so a head pixel in the top three
    // rows fails.
    if (n < 2 || row - 1 < 2) {
        return false;
    }
    int last = row - 1;
    // The scan climbs rows row - 1 up to row - n + 1, never above row 2.
    for (int y = row - 1; y >= 2 && y > row - n; --y) {
        const int d = DepthAt(depthMap, col, y);
        // Holes are skipped and change neither prev nor last.
        if (d == 0) {
            continue;
        }
        // Anything over 100 mm nearer, above the head, covers it.
        if (d < prev - 100) {
            return false;
        }
        // A pixel over 100 mm farther is background: the head top is the last head pixel, last,
        // taken at its depth prev.
        if (d > prev + 100) {
            headTop = WorldPoint(converter, col, last, prev);
            for (const Side side : {L, R}) {
                if ((headTop - pose.GetHandPosition(side, confidence)).MagnitudeSquared() < kHandClearance2) {
                    return false;
                }
            }
            return true;
        }
        const int label = LabelAt(depthMap, labels, col, y);
        // Unlabelled pixels are allowed; another user's label is not.
        if (label != user.userId && label != 0) {
            return false;
        }
        prev = d;
        last = y;
    }
    return false;
}

int BodyMeasurements::GetFootPosition(const xn::DepthMetaData& depthMap,
                                      const WorldPointConverterBase<float>& converter, const UserInfo& user,
                                      const xn::SceneMetaData& labels, const PoseWithOrientations& pose,
                                      Vector3D<float>& foot) {
    float confidence = 0.0f;
    Vector3D<float> bottoms[2];
    int found = 0;
    for (const Side side : {L, R}) {
        // Each foot must fit the depth map, lie away from the image bottom and reach an unlabelled
        // pixel below it.
        const Vector3D<float> f = pose.GetFootPosition(side, confidence);
        if (JointFitsDepth(depthMap, converter, f) && !PointNearFOV(converter, f, 100.0f, false, true, false) &&
            GetFootBottom(depthMap, converter, user, labels, f, bottoms[found])) {
            // found counts the feet found, so when only the right foot is usable its bottom is
            // bottoms[0].
            ++found;
        }
    }
    if (found == 2) {
        foot = (bottoms[0] + bottoms[1]) * 0.5f;
    } else if (found == 1) {
        foot = bottoms[0];
    }
    return found;
}

bool BodyMeasurements::GetFootBottom(const xn::DepthMetaData& depthMap,
                                     const WorldPointConverterBase<float>& converter, const UserInfo& user,
                                     const xn::SceneMetaData& labels, const Vector3D<float>& foot,
                                     Vector3D<float>& bottom) {
    (void)user;
    // A zero height would divide by zero in LabelRow.
    if (depthMap.YRes() == 0) {
        return false;
    }
    int col = 0;
    int row = 0;
    PixelOf(converter, foot, true, col, row);
    const int n = Truncate(150.0f * PixelsPerMm(converter, foot.z));
    int prev = DepthAt(depthMap, col, row);
    if (n < 2) {
        return false;
    }
    const int lastLabelRow = static_cast<int>(labels.YRes()) - 3;
    for (int y = row + 1; y <= row + n - 1 && LabelRow(depthMap, labels, y) <= lastLabelRow; ++y) {
        const int d = DepthAt(depthMap, col, y);
        if (d == 0) {
            continue;
        }
        if (std::abs(d - prev) > 100) {
            return false;
        }
        if (LabelAt(depthMap, labels, col, y) == 0) {
            // The first unlabelled pixel is where the foot ends. The bottom takes that pixel's row
            // but the last foot depth, prev, not the depth found there.
            bottom = WorldPoint(converter, col, y, prev);
            return true;
        }
        prev = d;
    }
    return false;
}

void BodyMeasurements::UpdateHeightArray(const BodyParameters& body, float height) {
    (void)body;
    BodyParameters& record = heightHistory.Push();
    // The record is reset to defaults, so this call sets only the height and the zeroed spreads.
    record = BodyParameters();
    record.height = height;
    record.heightSpread = 0.0f;
    record.calibrationMargin = 0.0f;
    record.shoulderWidthSpread = 0.0f;
    const int count = heightHistory.Count();
    meanHeightAvailable = count > kMeanAfter;
    if (meanHeightAvailable) {
        double sum = 0.0;
        for (int k = 0; k < count; ++k) {
            // GetPrevious(k) for k from 0 to count - 1 covers every stored measurement, and the
            // sum is kept in double.
            sum += heightHistory.GetPrevious(k).height;
        }
        meanParameters.height = static_cast<float>(sum / count);
    }
}
