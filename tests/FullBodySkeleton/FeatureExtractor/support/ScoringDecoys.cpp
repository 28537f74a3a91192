/*
 * Builds the wrong poses that pose scoring must rank below the true pose, and gathers a person's
 * depth pixels as world points. ScoringDecoys makes one pose of each kind from the truth, then
 * keeps them in kind order only when some joint or the torso origin moves far enough, and drops
 * the flipped knee when the true left knee is nearly straight. PersonPointSamples reads the
 * session's label-level container and does not depend on the decoys.
 */
#include "ScoringDecoys.h"

#include <algorithm>

#include "PoseDecoys.h"
#include "SkeletonFrameSession.h"
#include "TruePose.h"

namespace skeleton_test_kit {

namespace {

// The greatest distance between the two poses over the torso origin and every row on both sides;
// e.g. a decoy that moves only the right hand by 100 mm and keeps the torso origin gives 100.
float LargestMove(const Pose& a, const Pose& b) {
    float most = (a.torso.m_origin - b.torso.m_origin).Magnitude();
    for (Side side : {L, R}) {
        for (int row = 0; row < Pose::ROW_COUNT; ++row) {
            const Pose::Row r = static_cast<Pose::Row>(row);
            most = std::max(most, (a.Joint(r, side) - b.Joint(r, side)).Magnitude());
        }
    }
    return most;
}

}  // namespace

const char* ScoringDecoyName(int kind) {
    static const char* const kNames[] = {"hand_across",    "elbow_across",         "arms_swapped", "torso_sideways",
                                         "knee_wrong_way", "torso_alone_sideways", "shin_forward"};
    // Any kind outside the table, kScoringDecoyKinds included, gives "none" instead of reading
    // past the names.
    return kind >= 0 && kind < kScoringDecoyKinds ? kNames[kind] : "none";
}

std::vector<ScoringDecoy> ScoringDecoys(const Pose& truth, const BodyParameters& body) {
    // The hand and elbow move away from the body, toward the background.
    const Vector3D<float> sideways(100, 0, 0);
    // The poses follow ScoringDecoyKind order, so made[kind] is the pose of that kind and a new
    // kind needs its pose at the same place.
    const Pose made[kScoringDecoyKinds] = {MoveAcrossLowerArm(truth, R, kHandRow, -100),
                                           MoveAcrossLowerArm(truth, L, kElbowRow, 100),
                                           SwapArms(truth),
                                           BodyShifted(truth, sideways),
                                           KneeFlipped(truth, L),
                                           TorsoShifted(truth, sideways, body),
                                           KneeBentWrongWay(truth, L)};
    // The bend is measured on the true joints, so a nearly straight left knee drops the flipped
    // knee whatever its move.
    const bool kneeBent = KneeBend(FromPose(truth), L) >= kScoringDecoyMinimumKneeBend;
    std::vector<ScoringDecoy> decoys;
    for (int kind = 0; kind < kScoringDecoyKinds; ++kind) {
        if (kind == kKneeWrongWay && !kneeBent) {
            continue;
        }
        // A decoy that moves nothing, as a straight knee mirrored about the hip-foot line, scores
        // 0 and is dropped.
        if (LargestMove(truth, made[kind]) >= kScoringDecoyMinimumMove) {
            decoys.push_back({kind, made[kind]});
        }
    }
    return decoys;
}

Array<Vector3D<int>> PersonPointSamples(const FrameSession& session, int person) {
    Array<Vector3D<int>> points;
    const DepthMapContainer& level = session.Level(session.Containers().labelLevel);
    const int label = session.Person(person).label;
    // Empty when a map or the converter is missing or the person holds no label, as in live mode
    // when no user covers their pixels.
    if (level.depthMap == nullptr || level.labelMap == nullptr || level.converter == nullptr || label == 0) {
        return points;
    }
    const xn::DepthMetaData& depth = *level.depthMap;
    const xn::SceneMetaData& labels = *level.labelMap;
    for (int y = 0; y < depth.YRes() && y < labels.YRes(); ++y) {
        for (int x = 0; x < depth.XRes() && x < labels.XRes(); ++x) {
            // A depth of 0 is a pixel without a reading and gives no point.
            const int z = depth.Data()[y * depth.XRes() + x];
            if (z > 0 && labels.Data()[y * labels.XRes() + x] == label) {
                points.Push(level.converter->WorldPtInt(x, y, z));
            }
        }
    }
    return points;
}

}  // namespace skeleton_test_kit
