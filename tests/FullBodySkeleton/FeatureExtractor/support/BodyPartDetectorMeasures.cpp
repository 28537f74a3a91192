/*
 * Drives the body-part detector over a frame's extreme points and scores the heads and hands it
 * accepts against the renderer's true joints. RunBodyPartDetector fills one record per point.
 * CountBodyParts then reads those records, the same points and the person's true joints into a
 * BodyPartDetectorCounts, and Add pools such counts across frames. Distances are compared squared
 * against the tolerances, and each call adds to the counts rather than resetting them.
 */
#include "BodyPartDetectorMeasures.h"

#include <cmath>

#include "SkeletonTruth.h"

namespace skeleton_test_kit {

// Sums every count field by field, so frames, people or scenes measured apart can be pooled before
// any share is taken.
void BodyPartDetectorCounts::Add(const BodyPartDetectorCounts& o) {
    frames += o.frames;
    headFrames += o.headFrames;
    headOffered += o.headOffered;
    headOfferedFound += o.headOfferedFound;
    heads += o.heads;
    headsNearTruth += o.headsNearTruth;
    hands += o.hands;
    handsNearTruth += o.handsNearTruth;
    handsOffered += o.handsOffered;
    handsOfferedFound += o.handsOfferedFound;
    handsOfferedAimed += o.handsOfferedAimed;
    targetHands += o.targetHands;
    targetHandsAimed += o.targetHandsAimed;
}

void RunBodyPartDetector(const FrameSession& session, BodyPartDetector& detector, const UserInfo& user,
                         Resolution level, const Array<ExtremePointInfo>& points,
                         std::vector<BodyPartDetector::DetectorInfo>& records) {
    // One record per extreme point, so record i belongs to points[i] for the counting that
    // follows.
    records.resize(static_cast<size_t>(points.Size()));
    detector.PrepareToRun(level, level, level);
    for (int i = 0; i < points.Size(); ++i) {
        detector.Run(session.Containers(), user, points[i].point, records[static_cast<size_t>(i)]);
    }
    // Each pass starts only after every point has run, and the head pass comes before the hand and
    // foot pass, in the feature extractor's order.
    for (BodyPartDetector::DetectorInfo& r : records) {
        if (r.valid && r.ellipseCenterWorld.y >= user.com.y) {
            detector.CheckHead(session.Containers(), user, r);
        }
    }
    for (BodyPartDetector::DetectorInfo& r : records) {
        if (r.valid) {
            detector.CheckHand(session.Containers(), r);
            detector.CheckFoot(session.Level(level), r);
        }
    }
}

void CountBodyParts(const FrameSession& session, int person, const Array<ExtremePointInfo>& points,
                    const std::vector<BodyPartDetector::DetectorInfo>& records, const bool* targetHands,
                    const BodyPartDetectorTolerances& tolerances, BodyPartDetectorCounts& counts) {
    const PoseJoints joints = session.TrueJoints(person);
    // The tolerances are squared so distances can be compared without a root: 150 mm becomes
    // 22500.
    const float headLimit = tolerances.headMm * tolerances.headMm;
    const float handLimit = tolerances.handMm * tolerances.handMm;
    const float offeredLimit = tolerances.offeredMm * tolerances.offeredMm;
    // Degrees to radians: the default 30 degrees gives a cosine of about 0.866, the least a
    // matched hand's direction may reach.
    const float aimCosine = std::cos(tolerances.aimDegrees * 3.14159265f / 180.0f);
    const auto offered = [&](const Vector3D<float>& truth) {
        for (int i = 0; i < points.Size(); ++i) {
            if ((points[i].point - truth).MagnitudeSquared() <= offeredLimit) {
                return true;
            }
        }
        return false;
    };
    // Each call adds one frame; headFound, found and aimed hold only this frame's results.
    ++counts.frames;
    bool headFound = false;
    bool found[2] = {false, false};
    bool aimed[2] = {false, false};
    for (const BodyPartDetector::DetectorInfo& r : records) {
        if (r.isHead) {
            ++counts.heads;
            const bool near = (r.headCenter - joints.head).MagnitudeSquared() <= headLimit;
            counts.headsNearTruth += near ? 1 : 0;
            // Several accepted heads near the truth still make only one head frame.
            headFound = headFound || near;
        }
        if (!r.isHand) {
            continue;
        }
        ++counts.hands;
        // An accepted hand goes to the first true hand within range, side 0 before side 1, and the
        // break keeps it from counting twice when both hands are close.
        for (int side = 0; side < 2; ++side) {
            const Vector3D<float>& hand = joints.At(kHandRow, static_cast<Side>(side));
            if ((r.handPosition - hand).MagnitudeSquared() > handLimit) {
                continue;
            }
            ++counts.handsNearTruth;
            found[side] = true;
            const Vector3D<float> forearm = hand - joints.At(kElbowRow, static_cast<Side>(side));
            // Divided only by the forearm's length, so this is the cosine when handDirection has
            // unit length; 1e-12 keeps a zero-length forearm from dividing by zero.
            const float cosine = forearm.Dot(r.handDirection) / std::sqrt(forearm.MagnitudeSquared() + 1e-12f);
            // A side is aimed if any hand matched to it has a known direction within the angle.
            aimed[side] = aimed[side] || (r.handDirectionKnown && cosine >= aimCosine);
            break;
        }
    }
    counts.headFrames += headFound ? 1 : 0;
    // A true joint is offered when some extreme point lay within offeredMm of it, so a miss there
    // is the detector's.
    if (offered(joints.head)) {
        ++counts.headOffered;
        counts.headOfferedFound += headFound ? 1 : 0;
    }
    for (int side = 0; side < 2; ++side) {
        if (offered(joints.At(kHandRow, static_cast<Side>(side)))) {
            ++counts.handsOffered;
            counts.handsOfferedFound += found[side] ? 1 : 0;
            counts.handsOfferedAimed += aimed[side] ? 1 : 0;
        }
        // Named hands are counted whether or not a point was offered, and only aimed ones add to
        // targetHandsAimed.
        if (targetHands != nullptr && targetHands[side]) {
            ++counts.targetHands;
            counts.targetHandsAimed += aimed[side] ? 1 : 0;
        }
    }
}

}  // namespace skeleton_test_kit
