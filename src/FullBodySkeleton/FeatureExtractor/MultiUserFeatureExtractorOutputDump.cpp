// The driver's development outputs: rows of the skeleton joint table and
// the debug writers over every user.

#include <cstdint>
#include <ostream>

#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "OSLayer/XnLog.h"

namespace {

// Widens each float component to double, because the dump's joint and bounds setters here are
// given double vectors.
Vector3D<double> ToDouble(const Vector3D<float>& v) {
    return Vector3D<double>(v.x, v.y, v.z);
}

}  // namespace

// Writes occlusion values for the left and right copies of one joint, passing
// `IsOccludedBySegmentation` the name with an "L" or "R" prefix, so "Knee" is tested as "LKnee"
// and "RKnee". Index 0 is always treated as left and index 1 as right.
void MultiUserFeatureExtractor::CalcSymmetricJointOcclusion(const std::string& name, const Vector3D<float> points[2],
                                                            const xn::DepthMetaData* depth,
                                                            const WorldPointConverter<float>* converter,
                                                            const Array2D<short>* labels, float out[2]) {
    // Both outputs are zeroed before the null check. A caller without depth, converter or labels
    // therefore still gets a defined 0 for each side.
    out[0] = 0;
    out[1] = 0;
    if (depth == nullptr || converter == nullptr || labels == nullptr) {
        return;
    }
    out[0] = static_cast<float>(
        OcclusionBySegmentation::IsOccludedBySegmentation(ToDouble(points[0]), "L" + name, *depth, *converter, *labels));
    out[1] = static_cast<float>(
        OcclusionBySegmentation::IsOccludedBySegmentation(ToDouble(points[1]), "R" + name, *depth, *converter, *labels));
}

// Adds one row per tracked user and fills it with frame, time, the four pose scores, user bounds,
// and position, confidence and occlusion for 14 joints. It returns false, having added no row,
// when the skeleton type is not one of the three accepted or the table lacks the extended columns.
// It returns true otherwise, even if every user was skipped.
bool MultiUserFeatureExtractor::UpdateOutputDump(SkeletonOutputDump& dump, const xn::DepthMetaData* depth,
                                                 const WorldPointConverter<float>* converter,
                                                 const Array2D<short>* labels,
                                                 FeatureExtractor::SkeletonType skeletonType, int frameOffset) const {
    if (skeletonType != FeatureExtractor::SKELETON_RAW_POSE && skeletonType != FeatureExtractor::SKELETON_FIXED_LENGTH &&
        skeletonType != FeatureExtractor::SKELETON_REPORTED) {
        xnLogWarning(XN_LOG_MASK_ALL, "Skeleton dump: skeleton type %d names no skeleton; no rows written",
                     static_cast<int>(skeletonType));
        return false;
    }
    // Every row writes the bounds and score columns.
    if (!dump.HasExtendedColumns()) {
        xnLogError(XN_LOG_MASK_ALL,
                   "Skeleton dump: the table lacks the bounds and score columns (%d columns); no rows written",
                   dump.GetNumColumns());
        return false;
    }
    // Occlusion is computed only when all three depth inputs are given. Otherwise every occlusion
    // column gets 0.
    const bool occlusion = depth != nullptr && converter != nullptr && labels != nullptr;
    // The offset is added in 64 bits before conversion; for example frameId 100 with frameOffset
    // -1 writes frame 99.
    const double frame = static_cast<double>(static_cast<int64_t>(m_state.frameId) + frameOffset);
    // The raw timestamp is scaled by 1e-6, so a timestamp of 2500000 is written as 2.5.
    const double seconds = static_cast<double>(static_cast<int64_t>(m_state.timestamp)) * 1e-6;
    for (const auto& entry : m_featureExtractors) {
        const FeatureExtractor& fe = *entry.second;
        const PoseCandidateInfo* pose = fe.GetCurrentPose();
        // A user gets no row without a current pose, or when it is neither calibrated nor
        // LBS-enabled.
        if (pose == nullptr || !(fe.IsCalibrated() || fe.IsLBSEnabled())) {
            continue;
        }
        const SkeletonInterface& skeleton = *fe.GetSkeleton(skeletonType);
        const int row = dump.AddRow(true);
        dump.SetValue(row, COL_USERID, static_cast<double>(entry.first));
        dump.SetValue(row, COL_FRAME, frame);
        dump.SetValue(row, COL_TIME, seconds);
        dump.SetValue(row, "Score.ImageLikelihood", static_cast<double>(pose->modelLog));
        dump.SetValue(row, "Score.DepthCoverage", static_cast<double>(pose->depthLog));
        dump.SetValue(row, "Score.TransitionScore", static_cast<double>(pose->transitionLog));
        dump.SetValue(row, "Score.Combined", static_cast<double>(pose->score));
        const Box3D<float>& bounds = fe.GetUserInfo().boundsRW;
        dump.SetValue(row, COL_BOUNDS_MIN, ToDouble(bounds.min));
        dump.SetValue(row, COL_BOUNDS_MAX, ToDouble(bounds.max));

        // The same `confidence` variable is reused: each skeleton query overwrites it, so it must
        // be read before the next query.
        float confidence = 0;
        const Vector3D<float> torso = skeleton.GetTorsoCenter(confidence);
        // The torso's occlusion column is always 0; only the head and the limb joints are tested.
        dump.SetJointData(row, "Torso", ToDouble(torso), confidence, 0);
        const Vector3D<float> head = skeleton.GetHeadPosition(confidence);
        const double headOccluded =
            occlusion ? OcclusionBySegmentation::IsOccludedBySegmentation(ToDouble(head), "HEAD", *depth, *converter,
                                                                          *labels)
                      : 0;
        dump.SetJointData(row, "Head", ToDouble(head), confidence, headOccluded);

        // A pointer to a const member of `SkeletonInterface` that returns a joint's position for
        // one side and writes its confidence. The table lets one loop handle all six left/right
        // joint pairs.
        typedef Vector3D<float> (SkeletonInterface::*JointQuery)(Side, float&) const;
        // The column names need not match the query names: "Wrist" is filled from
        // `GetHandPosition` and "Ankle" from `GetFootPosition`.
        static const struct {
            const char* name;
            JointQuery query;
        } kJoints[] = {
            {"Shoulder", &SkeletonInterface::GetShoulderPosition}, {"Elbow", &SkeletonInterface::GetElbowPosition},
            {"Wrist", &SkeletonInterface::GetHandPosition},        {"Hip", &SkeletonInterface::GetHipPosition},
            {"Knee", &SkeletonInterface::GetKneePosition},         {"Ankle", &SkeletonInterface::GetFootPosition},
        };
        for (const auto& joint : kJoints) {
            Vector3D<float> points[2];
            float confidences[2] = {0, 0};
            // `points` and `confidences` are indexed by the `Side` value, and
            // `CalcSymmetricJointOcclusion` reads index 0 as left and index 1 as right, so both
            // must agree on that order.
            for (Side side : {L, R}) {
                points[side] = (skeleton.*joint.query)(side, confidences[side]);
            }
            float occluded[2];
            // Called even without depth data; it then returns 0 for both sides rather than leaving
            // `occluded` uninitialised.
            CalcSymmetricJointOcclusion(joint.name, points, depth, converter, labels, occluded);
            for (Side side : {L, R}) {
                dump.SetJointData(row, ToString(side) + joint.name, ToDouble(points[side]), confidences[side],
                                  occluded[side]);
            }
        }
    }
    return true;
}

// Writes one "UserID" header line per user, followed by that user's extractor output, in the order
// the extractor map iterates.
void MultiUserFeatureExtractor::WriteDebugInfo(std::ostream& out) const {
    for (const auto& entry : m_featureExtractors) {
        out << "UserID " << entry.first << '\n';
        entry.second->WriteDebugInfo(out);
    }
}

// Every user's extractor appends to the same two streams, with no separator or user id between
// them.
void MultiUserFeatureExtractor::WriteJointAngles(std::ostream& shoulders, std::ostream& hips) const {
    for (const auto& entry : m_featureExtractors) {
        entry.second->WriteJointAngles(shoulders, hips);
    }
}

// Appends one binary record per user with a current pose: a 4-byte frame id followed by that
// user's torso model. Users without a pose add nothing, not even the id.
void MultiUserFeatureExtractor::UpdateTorsoDump(std::ostream& out, int frameId) const {
    // Copied into `int32_t` so the record's id field is exactly 4 bytes.
    const int32_t id = frameId;
    for (const auto& entry : m_featureExtractors) {
        const FeatureExtractor& fe = *entry.second;
        if (fe.GetCurrentPose() == nullptr) {
            continue;
        }
        // The id is written as raw bytes in host byte order.
        out.write(reinterpret_cast<const char*>(&id), sizeof(id));
        fe.GetBodyParameters().torsoModel.WriteModel(out);
    }
}
