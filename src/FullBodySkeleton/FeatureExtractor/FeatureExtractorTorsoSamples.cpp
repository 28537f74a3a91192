// The user's depth point samples that pose selection scores candidates
// against, the diagnostic torso-segmentation map, and the torso frame from
// three points.

#include <algorithm>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "QuorLibrary/Math/GeometryProjector.h"

// Rebuilds the point samples from three optional sources in a fixed order: the hand filter's
// extreme points, the midpoints of valid medial-axis lines at the hand filter's level, and
// downsampled pixels of the user's label. It then refreshes the integer copy, so both lists always
// match.
void FeatureExtractor::GeneratePointSamples() {
    m_pointSamples.Clear();
    if (addExtremePointsToDepthMapPointSamples) {
        m_sampleExtremePoints.Clear();
        m_handFilter.GetExtremePoints(m_sampleExtremePoints);
        for (int i = 0; i < m_sampleExtremePoints.Size(); ++i) {
            m_pointSamples.Push(m_sampleExtremePoints[i].point);
        }
    }
    if (addSegmentMidpointsToDepthMapPointSamples && HasDepthLevels({handFilterRes})) {
        const DepthMapContainer& level = m_containers[handFilterRes];
        const xn::DepthMetaData& depth = *level.depthMap;
        const Array<MedialAxis::LineInfo>& lines = m_medialAxis.Lines();
        for (int i = 0; i < lines.Size(); ++i) {
            const MedialAxis::LineInfo& line = lines[i];
            if (!line.valid) {
                continue;
            }
            // The midpoint falls back to the mean of the line's image endpoints when none was
            // computed.
            const Vector2D<float> midpoint =
                line.midpointComputed ? line.imageMidpoint : (line.imageStart + line.imageEnd) * 0.5f;
            const int x = static_cast<int>(midpoint.x);
            const int y = static_cast<int>(midpoint.y);
            // Midpoints off the image or on a pixel with depth 0 give no sample.
            if (x < 0 || y < 0 || x >= static_cast<int>(depth.XRes()) || y >= static_cast<int>(depth.YRes()) ||
                depth(x, y) == 0) {
                continue;
            }
            m_pointSamples.Push(level.converter->WorldPt(depth, midpoint));
        }
    }
    const Resolution labelLevel = m_containers.labelLevel;
    // Sampling stays at the label level when it is QQQQVGA or QQQVGA, and otherwise uses QQVGA.
    const Resolution level = labelLevel == QQQQVGA || labelLevel == QQQVGA ? labelLevel : QQVGA;
    if (addDownsampledDepthToDepthMapPointSamples > 0 && HasDepthLevels({level}) &&
        m_containers[level].labelMap != nullptr) {
        const DepthMapContainer& container = m_containers[level];
        const xn::DepthMetaData& depth = *container.depthMap;
        const xn::SceneMetaData& labels = *container.labelMap;
        // On QQQVGA every second pixel in each direction is taken, a quarter of them; on other
        // levels every fourth pixel, a sixteenth.
        const int step = labelLevel == QQQVGA ? 2 : 4;
        // The scan is bounded by the smaller of the depth and label maps, so neither map is read
        // out of range.
        const int width = std::min(static_cast<int>(depth.XRes()), static_cast<int>(labels.XRes()));
        const int height = std::min(static_cast<int>(depth.YRes()), static_cast<int>(labels.YRes()));
        const int userId = m_userInfo.userId;
        for (int row = 0; row < height; row += step) {
            for (int col = 0; col < width; col += step) {
                if (labels(col, row) != userId) {
                    continue;
                }
                const Vector3D<int> p = container.converter->WorldPtInt(col, row, depth(col, row));
                // Optionally keeps only points at or above the centre of mass in y.
                if (depthMapPointSamplesAboveCOMOnly && static_cast<float>(p.y) < m_userInfo.com.y) {
                    continue;
                }
                m_pointSamples.Push(Vector3D<float>(static_cast<float>(p.x), static_cast<float>(p.y),
                                                    static_cast<float>(p.z)));
            }
        }
    }
    CopyPointSamplesToPointSamplesFP();
}

// Rounds half up: 12.5 becomes 13 and -12.5 becomes -12.
void FeatureExtractor::CopyPointSamplesToPointSamplesFP() {
    m_pointSamplesFP.Clear();
    m_pointSamplesFP.EnsureCapacity(m_pointSamples.Size());
    for (int i = 0; i < m_pointSamples.Size(); ++i) {
        const Vector3D<float>& p = m_pointSamples[i];
        m_pointSamplesFP.Push(Vector3D<int>(static_cast<int>(std::floor(p.x + 0.5f)),
                                            static_cast<int>(std::floor(p.y + 0.5f)),
                                            static_cast<int>(std::floor(p.z + 0.5f))));
    }
}

// Fills a diagnostic map at the torso-segmentation level. It needs a previous pose, a valid torso
// model, that level and a label map. Pixels that are not the user's get 0, and the user's pixels
// outside the torso box get 1. Inside the box the value ramps with the signed distance: 0 below
// the threshold, then (e - threshold) / 50, capped at 1. For example, threshold 20 and e 45 give
// 0.5.
void FeatureExtractor::TorsoSegmentationTest() {
    const TorsoSurfaceModel& model = m_bodyParameters.torsoModel;
    if (!m_havePreviousPose || !model.valid || !HasDepthLevels({torsoSegmentationRes})) {
        return;
    }
    const DepthMapContainer& level = m_containers[torsoSegmentationRes];
    const xn::SceneMetaData* labels = m_containers[m_containers.labelLevel].labelMap;
    if (labels == nullptr) {
        return;
    }
    const xn::DepthMetaData& depth = *level.depthMap;
    const WorldPointConverter<float>& converter = *level.converter;
    const Frame3D<float>& torso = m_previousPose.torso;
    // Box of the model's bounding box projected at the previous torso pose, in this level's
    // pixels.
    m_torsoSegmentationBox = GeometryProjector<float>::GetProjectedBounds(converter, torso, model.boundingBox);
    const Box2D<int>& box = m_torsoSegmentationBox;
    const int width = static_cast<int>(depth.XRes());
    const int height = static_cast<int>(depth.YRes());
    m_torsoSegmentationMap.SetSize(height, width, false);
    // The label level may be coarser than the map: pixels beyond it are
    // not the user's.
    const int labelWidth = static_cast<int>(labels->XRes());
    const int labelHeight = static_cast<int>(labels->YRes());
    const float threshold = torsoSegmentationThreshold;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            float& value = m_torsoSegmentationMap(row, col);
            if (col >= labelWidth || row >= labelHeight || (*labels)(col, row) != m_userInfo.userId) {
                value = 0.0f;
            } else if (col < box.min.x || col > box.max.x || row < box.min.y || row > box.max.y) {
                value = 1.0f;
            } else {
                const Vector3D<float> world = converter.WorldPt(
                    Vector3D<float>(static_cast<float>(col), static_cast<float>(row), depth(col, row)));
                const float e = model.implicitSurface.GetSignedDistance(torso.WorldToFrame(world));
                value = e < threshold ? 0.0f : std::min((e - threshold) / 50.0f, 1.0f);
            }
        }
    }
}

// The x axis runs from first to second. The z axis is x crossed with (second - origin),
// normalised, and falls back to (1, 0, 0) when that cross product has length 1e-8 or less. The y
// axis is completed by cross product.
template <typename T>
void FeatureExtractor::GetTorsoFrame(Vector3D<T> first, Vector3D<T> second, Vector3D<T> origin,
                                     Frame3D<T>& frame) {
    frame.m_origin = origin;
    Vector3D<T> u = second - first;
    u = u * (static_cast<T>(1) / u.Magnitude());
    Vector3D<T> third = u.Cross(second - origin);
    const T inverseLength = static_cast<T>(1) / third.Magnitude();
    third = inverseLength >= static_cast<T>(1e8) ? Vector3D<T>(1, 0, 0) : third * inverseLength;
    frame.m_orientation.SetColumn(0, u);
    frame.m_orientation.SetColumn(2, third);
    frame.m_orientation.FillColumnUsingCrossProduct(1);
}

// Explicit float instantiation, so the template defined in this file links from other files.
template void FeatureExtractor::GetTorsoFrame<float>(Vector3D<float>, Vector3D<float>, Vector3D<float>,
                                                     Frame3D<float>&);
