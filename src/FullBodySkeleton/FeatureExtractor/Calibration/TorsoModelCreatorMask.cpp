// The torso mask's clean-up, the head and the user's outline.

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/CalibrationInfo.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/LBSOutputData.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "QuorLibrary/Math/SaturatingCast.h"

namespace {

constexpr int32_t kNoHead = 16;

// The pixel a world point projects to, truncated toward zero; a point
// without depth maps to (0, 0).
Vector2D<int> PixelOf(const WorldPointConverterBase<float>& converter, const Vector3D<float>& p) {
    if (!(p.z > 0.0f)) {
        return Vector2D<int>(0, 0);
    }
    const float scale = converter.m_fPixelSizeFactor * p.z;
    return Vector2D<int>(vela_math::SaturatingTruncate(p.x / scale + converter.m_fCenterX),
                         vela_math::SaturatingTruncate(converter.m_fCenterY - p.y / scale));
}

}  // namespace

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
    if (learned != nullptr) {
        float confidence = 0;
        const Vector3D<float> head = learned->pose.GetHeadPosition(confidence);
        headCenter = learned->pose.pose.headValid ? head : Vector3D<float>();
        headSurface = headCenter - offset;
        return true;
    }
    const float z = user.com.z;
    const int comRow = z > 0.0f ? PixelOf(converter, user.com).y : 0;
    const float k = converter.m_fPixelSizeFactor;
    // The top middle of the box at the user's depth.
    const Vector3D<float> reference((static_cast<float>((box.min.x + box.max.x) / 2) - converter.m_fCenterX) * k * z,
                                    (converter.m_fCenterY - static_cast<float>(box.min.y)) * k * z, z);
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < heads.Size(); ++i) {
        const Vector2D<int> pixel = PixelOf(converter, heads[i].position);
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
