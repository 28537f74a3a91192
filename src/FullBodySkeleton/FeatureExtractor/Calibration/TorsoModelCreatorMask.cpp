// The torso mask's clean-up, the head and the user's outline.

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/ArrayAssign.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/CalibrationInfo.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/LBSOutputData.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "NACommon/NACommonData.h"
#include "QuorLibrary/Math/SaturatingCast.h"

namespace {

// Status bit OR'd into calibration.status when no usable head is found.
constexpr int32_t kNoHead = 16;

// The pixel a world point projects to, truncated toward zero; a point
// without depth maps to (0, 0).
Vector2D<int> PixelOf(const WorldPointConverterBase<float>& converter, const Vector3D<float>& p) {
    // The negated test also maps NaN depth to (0, 0).
    if (!(p.z > 0.0f)) {
        return Vector2D<int>(0, 0);
    }
    const float scale = converter.m_fPixelSizeFactor * p.z;
    return Vector2D<int>(vela_math::SaturatingTruncate(p.x / scale + converter.m_fCenterX),
                         vela_math::SaturatingTruncate(converter.m_fCenterY - p.y / scale));
}

}  // namespace

// Clears each pixel that has no set left or right neighbour inside the box. Vertical neighbours do
// not count, so a one-pixel-wide vertical line is removed. Decisions read in and writes go only to
// out, so one cleared pixel never causes its neighbour's removal. boxOut grows over the pixels
// that are kept.
void TorsoModelCreator::RemoveLonePixels(const Array2D<bool>& in, Array2D<bool>& out, const Box2D<int>& boxIn,
                                         Box2D<int>& boxOut) {
    boxOut = Box2D<int>();
    for (int y = boxIn.min.y; y <= boxIn.max.y; ++y) {
        for (int x = boxIn.min.x; x <= boxIn.max.x; ++x) {
            if (!in(y, x)) {
                continue;
            }
            const bool left = x - 1 >= boxIn.min.x && in(y, x - 1);
            const bool right = x + 1 <= boxIn.max.x && in(y, x + 1);
            if (!left && !right) {
                out(y, x) = false;
                continue;
            }
            boxOut.min.x = std::min(boxOut.min.x, x);
            boxOut.min.y = std::min(boxOut.min.y, y);
            boxOut.max.x = std::max(boxOut.max.x, x);
            boxOut.max.y = std::max(boxOut.max.y, y);
        }
    }
}

bool TorsoModelCreator::FindBestHead(const WorldPointConverterBase<float>& converter, const UserInfo& user,
                                     const Box2D<int>& box, const Array<HeadCandidate>& heads,
                                     CalibrationInfo& calibration, const BodyParameters& body,
                                     Vector3D<float>& headSurface, Vector3D<float>& headCenter,
                                     const LBSOutputData* learned) const {
    const Vector3D<float> offset(0.0f, 0.0f, body.headSurfaceOffset);
    // With a learned pose, the head centre is the pose's head, or a zero vector when the head is
    // not valid, and the call always succeeds.
    if (learned != nullptr) {
        float confidence = 0;
        const Vector3D<float> head = learned->pose.GetHeadPosition(confidence);
        headCenter = learned->pose.pose.headValid ? head : Vector3D<float>();
        headSurface = headCenter - offset;
        return true;
    }
    const float z = user.com.z;
    // A centre of mass without depth gives row 0, so only candidates in row 0 qualify.
    const int comRow = z > 0.0f ? PixelOf(converter, user.com).y : 0;
    const float k = converter.m_fPixelSizeFactor;
    // The top middle of the box at the user's depth.
    const Vector3D<float> reference((static_cast<float>((box.min.x + box.max.x) / 2) - converter.m_fCenterX) * k * z,
                                    (converter.m_fCenterY - static_cast<float>(box.min.y)) * k * z, z);
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < heads.Size(); ++i) {
        const Vector2D<int> pixel = PixelOf(converter, heads[i].position);
        // Candidates must project inside the box's columns and at or above the centre of mass row.
        // Among them, the one nearest in world space wins, and ties keep the earlier one.
        if (pixel.x < box.min.x || pixel.x > box.max.x || pixel.y < 0 || pixel.y > comRow) {
            continue;
        }
        const float distance = (heads[i].position - reference).MagnitudeSquared();
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best < 0) {
        calibration.status |= kNoHead;
        return false;
    }
    headSurface = heads[best].position;
    headCenter = headSurface + offset;
    return true;
}

// Scans each box row from 4 pixels outside the box toward it, for the left and right edges, and
// each box column from 4 pixels above it downward, for the top edge. No point is pushed when the
// start pixel is already the user's. A line with no user pixel yields the far image pixel.
// labelMap is the copy filtered by depth bounds, so cut pixels count as background.
void TorsoModelCreator::FindBoundaryPoints(const UserInfo& user, Array<Vector2D<int>>& points, const Box2D<int>& box,
                                           int width, int height) const {
    points.Clear();
    const auto isUser = [&](int x, int y) { return labelMap(x, y) == user.userId; };
    for (int y = box.min.y; y <= box.max.y; ++y) {
        const int x0 = std::max(box.min.x - 4, 0);
        if (!isUser(x0, y)) {
            int x = x0 + 1;
            while (x < width && !isUser(x, y)) {
                ++x;
            }
            points.Push(Vector2D<int>(x < width ? x : width - 1, y));
        }
        const int x1 = std::min(box.max.x + 4, width - 1);
        if (!isUser(x1, y)) {
            int x = x1 - 1;
            while (x >= 0 && !isUser(x, y)) {
                --x;
            }
            points.Push(Vector2D<int>(x >= 0 ? x : 0, y));
        }
    }
    for (int x = box.min.x; x <= box.max.x; ++x) {
        const int y0 = std::max(box.min.y - 4, 0);
        if (!isUser(x, y0)) {
            int y = y0 + 1;
            while (y < height && !isUser(x, y)) {
                ++y;
            }
            points.Push(Vector2D<int>(x, y < height ? y : height - 1));
        }
    }
}

namespace {

constexpr int32_t kNoDepth = 1;
constexpr int32_t kCleanupFailed = 32;

// The limit above which a histogram column or row counts as filled.
int FilledLimit(Resolution resolution) { return resolution == QQQVGA ? 4 : 10; }

}  // namespace

bool TorsoModelCreator::CheckAndCleanupTorso(const DepthMapContainer& container, const UserInfo& user,
                                             CalibrationInfo& calibration, const Array<HeadCandidate>& heads,
                                             const Array2D<bool>& mask, const Box2D<int>& maskBox,
                                             Box2D<int>& cleanedBox, const LBSOutputData* learned) {
    if (!(user.com.z > 0.0f)) {
        calibration.status |= kNoDepth;
        return false;
    }
    if (heads.Size() == 0) {
        calibration.status |= kNoHead;
        return false;
    }
    // Touching the field of view rejects the mask only when there is no learned pose.
    if (CheckTouchingFOV(container, user, calibration.status) && learned == nullptr) {
        return false;
    }
    Box1D<int> depthBounds;
    if (!CleanUpTorsoMaskAndComputeBounds(container, user, mask, maskBox, torsoMask, cleanedBox, depthBounds,
                                          labelMap, calibration)) {
        calibration.status |= kCleanupFailed;
        return false;
    }
    const int width = static_cast<int>(container.depthMap->XRes());
    const int height = static_cast<int>(container.depthMap->YRes());
    // A box that is inverted or off the image fails without a status bit.
    return 0 <= cleanedBox.min.x && cleanedBox.min.x <= cleanedBox.max.x && cleanedBox.max.x < width &&
           0 <= cleanedBox.min.y && cleanedBox.min.y <= cleanedBox.max.y && cleanedBox.max.y < height;
}

// Removes lone pixels and user pixels outside the depth bounds, then counts the cleaned mask per
// column and per row. Horizontally, the box grows from the centre of mass along its row over user
// labels, then over columns with more than t pixels. Vertically, maskBox's rows shrink from both
// ends to the first row with more than t pixels. If no row qualifies, minY ends at height and maxY
// at −1, which CheckAndCleanupTorso rejects.
bool TorsoModelCreator::CleanUpTorsoMaskAndComputeBounds(const DepthMapContainer& container, const UserInfo& user,
                                                         const Array2D<bool>& mask, const Box2D<int>& maskBox,
                                                         Array2D<bool>& cleanedMask, Box2D<int>& cleanedBox,
                                                         Box1D<int>& depthBounds, xn::SceneMetaData& labels,
                                                         CalibrationInfo& /*calibration*/) {
    const int width = static_cast<int>(container.depthMap->XRes());
    const int height = static_cast<int>(container.depthMap->YRes());
    // A mask box off the mask would send every scan below off it too.
    const Box2D<int> box(std::max(maskBox.min.x, 0), std::max(maskBox.min.y, 0),
                         std::min(maskBox.max.x, std::min(mask.Columns(), width) - 1),
                         std::min(maskBox.max.y, std::min(mask.Rows(), height) - 1));
    // The copy is needed because RemoveLonePixels only clears pixels in its output.
    cleanedMask = mask;
    torsoMaskBox = maskBox;
    RemoveLonePixels(mask, cleanedMask, box, torsoMaskBox);
    ComputeFixedDepthBoundsForCalibrationPose(container, user, depthBounds);

    const xn::SceneMetaData& source = *container.labelMap;
    labels.AllocateData(static_cast<XnUInt32>(width), static_cast<XnUInt32>(height));
    // The source label map must hold at least width × height labels.
    std::copy(source.Data(), source.Data() + width * height, labels.WritableData());
    labels.FrameID() = source.FrameID();
    labels.Timestamp() = source.Timestamp();

    const uint16_t* depth = container.depthMap->Data();
    XnLabel* out = labels.WritableData();
    if (container.resolution >= 0 && container.resolution < INVALID) {
        const Box2D<int>& userBox = user.boundsPix[container.resolution];
        for (int y = std::max(userBox.min.y, 0); y <= std::min(userBox.max.y, height - 1); ++y) {
            for (int x = std::max(userBox.min.x, 0); x <= std::min(userBox.max.x, width - 1); ++x) {
                const int i = y * width + x;
                if (out[i] == user.userId && (depth[i] < depthBounds.min || depth[i] > depthBounds.max)) {
                    out[i] = 0;
                    // The mask may be smaller than the depth map, so it is indexed only within its
                    // own size.
                    if (y < cleanedMask.Rows() && x < cleanedMask.Columns()) {
                        cleanedMask(y, x) = false;
                    }
                }
            }
        }
    }

    vela_body_model::AssignFilled(xhist, width, 0);
    vela_body_model::AssignFilled(yhist, height, 0);
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            if (cleanedMask(y, x)) {
                ++xhist[x];
                ++yhist[y];
            }
        }
    }

    const Vector2D<int> center = PixelOf(*container.converter, user.com);
    // A centre of mass off the map fails like one off the user.
    if (center.x < 0 || center.y < 0 || center.x >= width || center.y >= height ||
        labels(center.x, center.y) != user.userId) {
        return false;
    }
    const int t = FilledLimit(container.resolution);
    int minX = center.x;
    int maxX = center.x;
    while (minX > 0 && labels(minX - 1, center.y) == user.userId) {
        --minX;
    }
    while (maxX < width - 1 && labels(maxX + 1, center.y) == user.userId) {
        ++maxX;
    }
    while (minX > 0 && xhist[minX - 1] > t) {
        --minX;
    }
    while (maxX < width - 1 && xhist[maxX + 1] > t) {
        ++maxX;
    }
    int minY = maskBox.min.y;
    int maxY = maskBox.max.y;
    // Rows before 0 or after the image are skipped, since maskBox is not clipped here.
    while (minY < height && (minY < 0 || yhist[minY] <= t)) {
        ++minY;
    }
    while (maxY >= 0 && (maxY >= height || yhist[maxY] <= t)) {
        --maxY;
    }
    cleanedBox = Box2D<int>(minX, minY, maxX, maxY);
    return true;
}

// Bounds start at [1, 10000]. A cumulative histogram of the shift values of the user's pixels is
// built. From the shift at the centre of mass depth, s advances while shifts s to s + 2 hold more
// than 2 pixels. The depth at the first sparse shift becomes the far bound, but only when
// fixIDSharing is set.
void TorsoModelCreator::ComputeFixedDepthBoundsForCalibrationPose(const DepthMapContainer& container,
                                                                  const UserInfo& user, Box1D<int>& depthBounds) {
    depthBounds = Box1D<int>(1, 10000);
    if (commonData == nullptr || container.resolution < 0 || container.resolution >= INVALID) {
        return;
    }
    // Capped at 65536 because shifts are unsigned short.
    const int n = static_cast<int>(std::min<uint64_t>(commonData->m_nShiftTableSize, 65536));
    vela_body_model::AssignFilled(shiftHistogram, n, 0);
    const Array2D<unsigned short>& shifts = commonData->ShiftMap(container.resolution, 0);
    const int width = static_cast<int>(container.labelMap->XRes());
    const XnLabel* labels = container.labelMap->Data();
    const Box2D<int>& userBox = user.boundsPix[container.resolution];
    for (int y = std::max(userBox.min.y, 0); y <= std::min(userBox.max.y, shifts.Rows() - 1); ++y) {
        for (int x = std::max(userBox.min.x, 0); x <= std::min(userBox.max.x, shifts.Columns() - 1); ++x) {
            const int shift = shifts(y, x);
            if (labels[y * width + x] == user.userId && shift < n) {
                ++shiftHistogram[shift];
            }
        }
    }
    for (int j = 1; j < n; ++j) {
        shiftHistogram[j] += shiftHistogram[j - 1];
    }
    // Pixels with shifts s, s + 1 and s + 2. Example: counts 5, 0, 0 give 5, so s advances; counts
    // 0, 0, 1 give 1, so the walk stops.
    const auto window = [&](int s) { return shiftHistogram[s + 2] - shiftHistogram[s - 1]; };
    const int z = vela_math::SaturatingTruncate(user.com.z);
    int s = z >= 0 && static_cast<uint32_t>(z) < commonData->m_nDepthTableCapacity ? commonData->m_pDepthToShift[z] : 0;
    if (s == 0) {
        // s starts at 1 or more so that s − 1 in the window stays inside the histogram.
        s = 1;
    }
    // Keeps s + 2 inside the histogram; running out of shifts keeps the default bounds.
    if (s >= n - 3) {
        return;
    }
    while (window(s) > 2) {
        ++s;
        if (s >= n - 3) {
            return;
        }
    }
    if (!fixIDSharing) {
        return;
    }
    depthBounds = Box1D<int>(1, commonData->m_pShiftToDepth[s]);
    DebugTrace() << "TorsoModelCreator:: Fixed depth bounds = " << depthBounds.min << " " << depthBounds.max
                 << std::endl;
}
