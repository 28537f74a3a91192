// The feature extractor's development outputs: the skeletons a joint table
// holds and the debug writers.

#include <ostream>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/SkeletonSettingsLock.h"

namespace {

// The twist of a limb too straight to bend about an axis has no meaning.
void WriteAngles(std::ostream& out, const Vector3D<float>& angles, bool straight) {
    out << (straight ? 0.0f : angles.x) << ' ' << angles.y << ' ' << angles.z << '\n';
}

}  // namespace

const SkeletonInterface* FeatureExtractor::GetSkeleton(SkeletonType type) const {
    switch (type) {
        case SKELETON_RAW_POSE:
            return GetOutputPose();
        case SKELETON_FIXED_LENGTH:
            return GetFixedSkeleton();
        case SKELETON_REPORTED: {
            // Process-wide switches another tracker may be writing.
            SkeletonSettingsLock::Reading settings;
            if (useFixedLengthSkeleton || useSkeletonPostProcessing) {
                return GetFixedSkeleton();
            }
            return usePoseSmoother ? GetSmoothedPose() : GetOutputPose();
        }
    }
    return nullptr;
}

void FeatureExtractor::WriteDebugInfo(std::ostream& out) const {
    out << "#Poses = " << m_candidates.poses.Size() << '\n';
    if (m_bestPose != nullptr) {
        out << "hp: " << m_bestPose->pose.head << '\n' << m_bestPose->pose.torso;
    } else {
        out << "No pose" << std::endl;
    }
}

void FeatureExtractor::WriteJointAngles(std::ostream& shoulders, std::ostream& hips) const {
    if (m_bestPose == nullptr) {
        return;
    }
    for (Side side : {L, R}) {
        WriteAngles(shoulders, m_bestPose->arms.angles[side], m_bestPose->arms.straight[side]);
        WriteAngles(hips, m_bestPose->legs.angles[side], m_bestPose->legs.straight[side]);
    }
}
