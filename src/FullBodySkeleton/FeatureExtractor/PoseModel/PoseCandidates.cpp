/*
 * Saves and restores pose candidates, copies limb details into per-side summaries, builds a
 * colour-tagged development text and reserves the per-user candidate arrays. Each record is saved
 * and restored by the same sequence of ReadOrWriteBinary calls, so reading and writing share one
 * layout; reordering a call changes the stored format in both directions.
 * PoseCandidateInfo::ReadOrWrite reads into a seeded copy and copies it back only when the stream
 * has not failed. GetInfo joins TrackedItem and Confidence pieces with fixed-size formatted score
 * lines.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"

#include <cmath>
#include <cstdio>

#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "QuorLibrary/Utilities/Serialization.h"

namespace {

// Field order is the stored order: source, score, lost, state and position, then the ellipse
// centre, its axis matrix row by row, the two radii and the radius.
void ReadOrWriteHead(IOStreamWrapper& stream, HeadCandidate& head) {
    ReadOrWriteBinary(stream, head.source, head.score, head.lost, head.state, head.position);
    ReadOrWriteBinary(stream, head.ellipseCenter.x, head.ellipseCenter.y);
    ReadOrWriteBinary(stream, head.ellipseAxes.m00, head.ellipseAxes.m01, head.ellipseAxes.m10, head.ellipseAxes.m11);
    ReadOrWriteBinary(stream, head.ellipseRadii.x, head.ellipseRadii.y, head.radius);
}

void ReadOrWriteRecord(IOStreamWrapper& stream, PoseScoring::Info& info) {
    ReadOrWriteBinary(stream, info.torsoPosition, info.torsoRotation, info.head);
    // Hand, elbow, foot and knee of the left side, then the same four of the right side.
    for (Side side : {L, R}) {
        ReadOrWriteBinary(stream, info.hand[side], info.elbow[side], info.foot[side], info.knee[side]);
    }
    ReadOrWriteBinary(stream, info.reserved, info.imageLikelihood, info.pointDistance);
}

// An item of the tracked line: green when set, red in brackets when not.
std::string TrackedItem(const std::string& name, bool tracked) {
    // Each item ends in a space, so items can be appended one after another.
    return tracked ? "<pushc green>" + name + "<popc> " : "<pushc red>[" + name + "]<popc> ";
}

// A confidence: red at exactly 0, yellow below 1, plain otherwise.
std::string Confidence(float c) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", static_cast<double>(c));
    // The comparison is exact, so 0.04 prints as "0.0" in yellow, not red; a negative value is
    // also yellow, and NaN fails both tests and prints plain.
    if (c == 0.0f) {
        return std::string("<pushc red>") + text + "<popc>";
    }
    if (c < 1.0f) {
        return std::string("<pushc yellow>") + text + "<popc>";
    }
    return text;
}

}  // namespace

void LimbSummaries::Set(Side side, const LimbCandidateInfo* limb) {
    // Every field is reset, so a summary reused for another candidate keeps nothing from the
    // earlier limb.
    if (limb == nullptr) {
        tracked[side] = false;
        source[side] = CANDIDATE_SOURCE_NONE;
        angles[side] = Vector3D<float>();
        middleAngle[side] = 0;
        straight[side] = false;
        nearSingular[side] = false;
        singularAngles[side] = Vector3D<float>();
        return;
    }
    tracked[side] = limb->tracked;
    source[side] = limb->source;
    angles[side] = limb->angles;
    middleAngle[side] = limb->middleAngle;
    straight[side] = limb->straight;
    nearSingular[side] = limb->nearSingular;
    singularAngles[side] = limb->singularAngles;
}

void LimbSummaries::ReadOrWrite(IOStreamWrapper& stream, Side side) {
    // Fields go straight into this side's arrays; the caller decides which object receives them.
    ReadOrWriteBinary(stream, tracked[side], source[side], angles[side], middleAngle[side], straight[side],
                      nearSingular[side], singularAngles[side]);
}

void PoseCandidateInfo::ReadOrWrite(IOStreamWrapper& stream) {
    // When reading, fields go into a copy seeded from this object. Any failed read then leaves
    // this object unchanged.
    PoseCandidateInfo restored;
    PoseCandidateInfo& target = stream.IsReading() ? restored : *this;
    if (stream.IsReading()) {
        restored = *this;
    }
    target.pose.ReadOrWrite(stream);
    ReadOrWriteBinary(stream, target.valid, target.score, target.modelLog, target.reserved, target.depthLog,
                      target.depthCost, target.dataLog, target.transitionLog, target.transitionCost);
    ReadOrWriteRecord(stream, target.scoringRecord);
    ReadOrWriteBinary(stream, target.depthDistance, target.torsoTracked, target.headTracked, target.torsoFlipped,
                      target.crossedLegs, target.oneLegRaised);
    ReadOrWriteHead(stream, target.head);
    for (Side side : {L, R}) {
        target.arms.ReadOrWrite(stream, side);
        target.legs.ReadOrWrite(stream, side);
    }
    // Writing stops here. A read whose input stream tests false keeps the old contents.
    if (!stream.IsReading() || !stream.GetInternalIStream()) {
        return;
    }
    // The text is not in the snapshot; the seeded copy would otherwise carry the old text over.
    restored.debugText.clear();
    *this = restored;
}

std::string PoseCandidateInfo::GetInfo() const {
    std::string text = "Tracked: ";
    text += TrackedItem("Torso", torsoTracked);
    text += TrackedItem("Head", headTracked);
    for (Side side : {L, R}) {
        text += TrackedItem(ToString(side) + "Arm", arms.tracked[side]);
        text += TrackedItem(ToString(side) + "Leg", legs.tracked[side]);
    }
    text += "\nFlags: ";
    if (torsoFlipped) {
        text += "<pushc yellow>[Flipped torso]<popc> ";
    }
    if (crossedLegs) {
        text += "<pushc magenta>[Crossed legs]<popc> ";
    }
    if (oneLegRaised) {
        text += "<pushc magenta>[One leg raised]<popc> ";
    }
    // The labels pair the indexes side by side: la prints 2 and 4, ra 3 and 5, ll 6 and 8, rl 7
    // and 9.
    const float* c = pose.confidence;
    text += "\nConf: t=" + Confidence(c[0]) + " h=" + Confidence(c[1]) + " la=" + Confidence(c[2]) + "/" +
            Confidence(c[4]) + " ra=" + Confidence(c[3]) + "/" + Confidence(c[5]) + " ll=" + Confidence(c[6]) + "/" +
            Confidence(c[8]) + " rl=" + Confidence(c[7]) + "/" + Confidence(c[9]) + "\n";
    if (!valid) {
        return text + "<pushc red>NOT SCORED<popc>\n";
    }
    // Scores are logs; e prints the likelihood beside the log, so a score of -2 shows as 0.14
    // (log=-2).
    const auto e = [](float v) { return static_cast<double>(std::exp(v)); };
    const auto d = [](float v) { return static_cast<double>(v); };
    // snprintf truncates any line longer than 159 characters instead of overrunning.
    char line[160];
    std::snprintf(line, sizeof(line), "score=%.2g (log=%.2g)\n", e(score), d(score));
    text += line;
    std::snprintf(line, sizeof(line), "model samples=%.2g (log=%.2g avg dist=%.2g)\n", e(modelLog), d(modelLog),
                  d(scoringRecord.imageLikelihood));
    text += line;
    // depthDistance is a mean squared distance, so its root gives the mean in distance units: 2500
    // prints as 50.
    std::snprintf(line, sizeof(line), "depth samples=%.2g (log=%.2g avg dist=%.2g)\n", e(depthLog), d(depthLog),
                  std::sqrt(d(depthDistance)));
    text += line;
    std::snprintf(line, sizeof(line), "sim=%.2g (log=%.2g)\n", e(transitionLog), d(transitionLog));
    text += line;
    return text + scoringRecord.GetInfo() + "\n";
}

// Arrays are reserved once here, so frames that stay within these capacities do not reallocate.
PoseCandidateArrays::PoseCandidateArrays() {
    torsos.EnsureCapacity(kPartCapacity);
    heads.EnsureCapacity(kPartCapacity);
    hands.EnsureCapacity(kPartCapacity);
    feet.EnsureCapacity(kPartCapacity);
    for (Side side : {L, R}) {
        arms[side].EnsureCapacity(kPoseAndLimbCapacity);
        legs[side].EnsureCapacity(kPoseAndLimbCapacity);
    }
    poses.EnsureCapacity(kPoseAndLimbCapacity);
    ranked.EnsureCapacity(kPoseAndLimbCapacity);
}
