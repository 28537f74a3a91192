// The torso frame of the calibration pose.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "FullBodySkeleton/FeatureExtractor/LBSOutputData.h"
#include "QuorLibrary/Math/Quaternion.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Math/Statistics3D.h"

// With a learned pose, the pose's torso frame is copied and a fixed extent is used. Otherwise a
// plane is fitted to the outline points and its normal is tilted until it is perpendicular to the
// head direction. The frame is then built with z against that normal and y as world up with its z
// component removed. When includeHead is set, it also adds the head pixels to torsoMask and moves
// box.min.y up to the top of the head.
bool TorsoModelCreator::TorsoFrameFromMask(const WorldPointConverterBase<float>& converter,
                                           const Array<Vector2D<int>>& points, const UserInfo& user, Box2D<int>& box,
                                           const xn::DepthMetaData& depthMap, const BodyParameters& body,
                                           const Vector3D<float>& headCenter, const Vector3D<float>& headSurface,
                                           Frame3D<float>& frame, Box1D<float>& extent, const LBSOutputData* learned) {
    if (learned != nullptr) {
        frame = learned->pose.pose.torso;
        // Example: torsoHeight 500 and neckHeight 100 give the range [-250, 300].
        extent = Box1D<float>(-0.5f * body.torsoHeight, 0.5f * body.torsoHeight + 0.5f * body.neckHeight);
        return true;
    }
    const int width = static_cast<int>(depthMap.XRes());
    const int height = static_cast<int>(depthMap.YRes());
    // Row-major lookup with no bounds check; every caller tests the pixel first.
    const auto depthAt = [&](int x, int y) { return static_cast<int>(depthMap.Data()[y * width + x]); };

    // Only the user's own pixels: a scan that found none added the image's
    // far pixel, whose depth (none, or the wall behind) would tilt the plane.
    Statistics3D<float> statistics;
    for (int i = 0; i < points.Size(); ++i) {
        const Vector2D<int>& p = points[i];
        if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height || labelMap(p.x, p.y) != user.userId) {
            continue;
        }
        const int d = depthAt(p.x, p.y);
        // The pixel becomes camera space, with x right, y up (rows flipped) and z the depth,
        // scaled by the pixel size at that depth. For example, a pixel 10 columns right of centre
        // with s = 2 gets x = 20.
        const float s = converter.PixelSizeAt(d);
        statistics.AddPoint(Vector3D<float>((static_cast<float>(p.x) - converter.m_fCenterX) * s,
                                            (converter.m_fCenterY - static_cast<float>(p.y)) * s,
                                            static_cast<float>(d)));
    }
    const Plane<float> plane = statistics.GetBestFitPlane();
    Vector3D<float> n = plane.m_normal;
    // The normal is turned to face the sensor, meaning negative z, since depths grow along +z.
    if (n.z > 0.0f) {
        n = -n;
    }

    extent.min = -0.5f * body.torsoHeight;
    if (includeHead) {
        int column = 0;
        int row = 0;
        // A head without depth leaves column and row at 0.
        if (headSurface.z > 0.0f) {
            const float scale = converter.m_fPixelSizeFactor * headSurface.z;
            column = vela_math::SaturatingTruncate(headSurface.x / scale + converter.m_fCenterX);
            row = vela_math::SaturatingTruncate(converter.m_fCenterY - headSurface.y / scale);
        }
        // The head must project into the box's columns, otherwise no frame is built.
        if (column < box.min.x || column > box.max.x) {
            return false;
        }
        int top = row;
        if (column >= 0 && column < width) {
            // Walks up the head's column while the depth stays nonzero. Example: head row 40 with
            // depth at rows 39 to 35 and none at 34 gives top = 35.
            while (top - 1 >= 0 && top - 1 < height && depthAt(column, top - 1) != 0) {
                --top;
            }
        }
        // A head above the image reaches no row of it.
        top = std::max(top, 0);
        // Adds the user's pixels from the top of the head down to the old box top into torsoMask,
        // within the box's columns, so the mask covers the head.
        for (int y = top; y <= box.min.y && y < height; ++y) {
            for (int x = std::max(box.min.x, 0); x <= box.max.x && x < width; ++x) {
                if (labelMap(x, y) == user.userId) {
                    torsoMask(y, x) = true;
                }
            }
        }
        box.min.y = top;
        // Reaches the top of the head. Example: headHeight 200, neckHeight 100, torsoHeight 500
        // and maxHeadRadius 100 give 100 + 100 + 250 + 100 = 550.
        extent.max = 0.5f * body.headHeight + body.neckHeight + 0.5f * body.torsoHeight + body.maxHeadRadius;
    } else {
        extent.max = 0.5f * body.torsoHeight + body.neckHeight;
    }

    const Vector3D<float> up = (headCenter - plane.m_point).Normalized();
    // Tilt the normal about n x up until it is perpendicular to the head
    // direction.
    const float a = std::acos(std::min(std::max(n.Dot(up), -1.0f), 1.0f));
    // The rotation angle is a − π/2 about n × up. For example, a normal at 70° to up is turned by
    // −20°, leaving it at 90°.
    const Quaternion<float> tilt(a - 1.5707964f, n.Cross(up));
    const Vector3D<float> tilted = tilt.Rotate(n);

    const Vector3D<float> worldUp(0.0f, 1.0f, 0.0f);
    // World up with its component along the normal removed, so y is perpendicular to z. x = y × z
    // then completes the right-handed basis.
    const Vector3D<float> y = (worldUp - tilted * tilted.Dot(worldUp)).Normalized();
    const Vector3D<float> z = -tilted;
    const Vector3D<float> x = y.Cross(z);
    Matrix3X3<float> rotation;
    rotation.SetColumn(0, x);
    rotation.SetColumn(1, y);
    rotation.SetColumn(2, z);
    // The origin lies half a head, a neck and half a torso below the head centre, which is the
    // torso's middle. Example: 100 + 100 + 250 = 450.
    const float below = 0.5f * body.headHeight + body.neckHeight + 0.5f * body.torsoHeight;
    const Vector3D<float> origin = headCenter - y * below + z * torsoCalibrationFrameManualDZ;
    frame = Frame3D<float>(origin, rotation);
    DebugTrace() << "Torso frame: " << frame << std::endl;
    return true;
}
