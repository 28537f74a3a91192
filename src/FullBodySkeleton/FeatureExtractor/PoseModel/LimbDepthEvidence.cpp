/*
 * Scores a hip-knee-ankle placement against one level's depth and label pixels. The constructor
 * checks once that depth, labels and converter exist and that the two maps match in size. Score
 * then runs ScoreBone for the thigh and the shin, each of which samples points from end to end and
 * projects them into the image. Each sample adds or subtracts weight according to what the pixel
 * shows, and both bones tally their borne-out samples in one counter.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbDepthEvidence.h"

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "QuorLibrary/Math/Segment3D.h"

LimbDepthEvidence::LimbDepthEvidence(const DepthMapContainer& level, uint16_t userId, const Plane<float>& floor)
    : m_level(level),
      m_userId(userId),
      m_floor(floor),
      m_usable(level.depthMap != nullptr && level.converter != nullptr && level.labelMap != nullptr &&
               level.depthMap->Data() != nullptr && level.labelMap->Data() != nullptr &&
               level.labelMap->XRes() == level.depthMap->XRes() && level.labelMap->YRes() == level.depthMap->YRes()) {}

LimbDepthEvidence::Say LimbDepthEvidence::Score(const Vector3D<float>& hip, const Vector3D<float>& knee,
                                                const Vector3D<float>& ankle) const {
    Say say;
    // borneOut starts at 0 and both calls add to it, so it counts hits over all twenty samples.
    say.thigh = ScoreBone(hip, knee, hip, knee, ankle, say.borneOut);
    say.shin = ScoreBone(knee, ankle, hip, knee, ankle, say.borneOut);
    return say;
}

int LimbDepthEvidence::ScoreBone(const Vector3D<float>& from, const Vector3D<float>& to, const Vector3D<float>& hip,
                                 const Vector3D<float>& knee, const Vector3D<float>& ankle, int& borneOut) const {
    if (!m_usable) {
        return 0;
    }
    // Both bones are needed even when scoring one, so that a pixel on the other bone still counts
    // as the leg.
    const Segment3D<float> bones[2] = {Segment3D<float>(hip, knee), Segment3D<float>(knee, ankle)};
    const int width = static_cast<int>(m_level.depthMap->XRes());
    const int height = static_cast<int>(m_level.depthMap->YRes());
    const XnDepthPixel* depth = m_level.depthMap->Data();
    const XnLabel* labels = m_level.labelMap->Data();
    int score = 0;
    for (int i = 0; i < kSamples; ++i) {
        // t = i / 9, so i = 0 is `from` and i = 9 is `to`, both ends included.
        Vector3D<float> p = from + (to - from) * (static_cast<float>(i) / static_cast<float>(kSamples - 1));
        // A point 10 mm over the floor gets a lift of 30 and moves up to 40 mm; points already
        // higher are left alone.
        const float lift = kAxisAboveFloorRW - (p - m_floor.m_point).Dot(m_floor.m_normal);
        if (lift > 0) {
            p += m_floor.m_normal * lift;
        }
        // A point on or behind the camera plane cannot project; the negated test also skips NaN.
        if (!(p.z > 0)) {
            continue;
        }
        const Vector3D<float> pixel = m_level.converter->ProjectivePt(p);
        // Rounds to the nearest pixel: 3.5 gives 4, and -0.4 gives 0, which is still inside.
        const float column = std::floor(pixel.x + 0.5f);
        const float row = std::floor(pixel.y + 0.5f);
        if (!(column >= 0 && row >= 0 && column < static_cast<float>(width) && row < static_cast<float>(height))) {
            continue;
        }
        const int index = static_cast<int>(row) * width + static_cast<int>(column);
        const float observed = depth[index];
        // A zero depth is no reading, neither for nor against.
        if (observed == 0) {
            continue;
        }
        // For p.z = 2000, an observed 2050 means the sensor saw past the limb (-4), while 2030
        // goes on to the label test.
        if (observed > p.z + kSeenThroughRW) {
            score -= kSampleWeight;
            continue;
        }
        // The pixel centre at the observed depth, back in world millimetres, is compared with the
        // bones.
        const Vector3D<float> seen = m_level.converter->WorldPt(Vector3D<float>(column, row, observed));
        if (labels[index] == m_userId && (bones[0].GetDistanceSquared(seen) <= kOnTheLegRW * kOnTheLegRW ||
                                          bones[1].GetDistanceSquared(seen) <= kOnTheLegRW * kOnTheLegRW)) {
            score += kSampleWeight;
            ++borneOut;
        } else {
            // Anything else at this pixel, whether nearer or another label, costs 1.
            score -= kHiddenWeight;
        }
    }
    return score;
}
