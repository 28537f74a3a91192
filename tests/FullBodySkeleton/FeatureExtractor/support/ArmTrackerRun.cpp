/*
 * Runs an ArmTracker over a FrameSession's frames one at a time and measures it against the
 * rendered truth. Step builds the user's context from the session's person and takes body-part
 * labels either from the renderer or from the run's own segmentation. It then updates the tracker
 * and fills an ArmFrame with forearm pixels, visibility of the true arm segments, and hand and
 * elbow errors. It ends by feeding the tracker a chosen pose. The torso model, motion parameters
 * and previous pose carry over from call to call, so frames are stepped in order.
 */
#include "ArmTrackerRun.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "QuorLibrary/Math/BasicFunctions.h"
#include "SkeletonFrameSession.h"
#include "../LimbTrackers/TrueSegmentation.h"

namespace skeleton_test_kit {

namespace {

using State = ArmTracker::State;

}  // namespace

ArmTrackerRun::ArmTrackerRun(ArmLoop loop, ArmLabels labels, Resolution level)
    : m_loop(loop), m_labels(labels), m_level(level), m_segmentation("unused\\Algo") {}

// In an open loop the truth is returned unchanged. In a closed loop, a tracked side takes the
// tracker's hand and elbow, and a side lost but kept takes its hand candidate found from the true
// torso. Any other side keeps the truth. The structures are then rebuilt in floating point, the
// fixed-point values are set from them, and the fixed-point structures follow.
Pose ArmTrackerRun::ChosenPose(const Pose& truth) const {
    Pose pose = truth;
    if (m_loop == ArmLoop::kOpen) {
        return pose;
    }
    for (Side side : {L, R}) {
        const ArmTracker::ArmInfo& arm = m_tracker.arms[side];
        if (arm.state.trackingState == State::TRACKED) {
            pose.hand[side] = arm.hand;
            pose.elbow[side] = arm.elbow;
        } else if (arm.state.trackingState == State::LOST_BUT_KEPT) {
            const HandCandidate lost = m_tracker.GetHandCandidate(side, truth.torsoFP);
            pose.hand[side] = lost.end;
            pose.elbow[side] = lost.middle;
        }
    }
    pose.ComputeAccelerationStructures();
    pose.SetFPFromDouble();
    pose.ComputeAccelerationStructures_FP();
    return pose;
}

// Returns false when the frame gives no measure. That happens with no user, with no true torso
// model, or on the first frame with the run's own labels. The frame is cleared first, so a false
// return leaves it empty.
bool ArmTrackerRun::Step(FrameSession& session, int index, ArmFrame& frame) {
    frame = ArmFrame();
    PersonFrame& person = session.Person(index);
    if (person.user == nullptr) {
        return false;
    }
    // The true torso model is made once, with the hips as its bottom, and reused on every later
    // frame.
    if (!m_haveTorsoModel) {
        if (!session.MakeTrueTorsoModel(index, FrameSession::TorsoBottom::kHips)) {
            return false;
        }
        m_torsoModel = person.body.torsoModel;
        m_haveTorsoModel = true;
    }
    // Other measures may put another true torso model into the body.
    person.body.torsoModel = m_torsoModel;
    // The motion parameters are read once, from the session's ini file.
    if (!m_motionRead) {
        m_motion.ReadParameters(session.IniPath(), false);
        m_motionRead = true;
    }
    MotionModel& motion = m_motion;
    UserInfo user(person.body, motion, person.user->userId);
    user.com = person.user->com;
    std::copy(person.user->boundsPix, person.user->boundsPix + 7, user.boundsPix);
    user.depthBounds = person.user->depthBounds;
    user.boundsRW = person.user->boundsRW;
    const SensorTime time = session.Time();
    const Pose truth = session.TruePose(index);
    const MultiResDepthMapContainer& levels = session.Containers();
    const DepthMapContainer& level = levels[m_level];
    // This runs before the segmentation and the tracker use the motion model at this time.
    motion.PrecomputeForCurrentTime(time);

    std::unique_ptr<skeleton_test::TrueSegmentation> rendererParts;
    const BodySegmentation* parts = nullptr;
    if (m_labels == ArmLabels::kRenderer) {
        rendererParts.reset(new skeleton_test::TrueSegmentation(session.TrueParts(m_level), m_level));
        parts = rendererParts.get();
    } else {
        // The first frame only sets the previous pose and the motion model from the truth, since
        // the segmentation needs a previous pose.
        if (!m_havePrevious) {
            m_previous = truth;
            m_havePrevious = true;
            motion.Update(truth, time);
            return false;
        }
        bool flags[BodySegmentation::kFlagCount];
        std::fill(flags, flags + BodySegmentation::kFlagCount, true);
        // Every flag is on, the levels are m_level - 1 and m_level, and the previous pose is the
        // chosen one from the last step.
        m_segmentation.Run(levels, static_cast<Resolution>(m_level - 1), m_level, user, m_previous, flags, time, 0);
        parts = &m_segmentation;
    }

    m_tracker.Update(levels, m_level, user, *parts, m_previous, time);

    const xn::SceneMetaData& trueParts = session.TrueParts(m_level);
    for (Side side : {L, R}) {
        const ArmTracker::ArmInfo& arm = m_tracker.arms[side];
        double sum = 0.0;
        // Counts the pixels the renderer labels as this side's lower arm (LLArm plus the side)
        // that have depth, and averages their depth. For example, depths of 1000, 1010 and 1020
        // give 1010. With no such pixels the depth is 0.
        for (int y = 0; y < static_cast<int>(trueParts.YRes()); ++y) {
            for (int x = 0; x < static_cast<int>(trueParts.XRes()); ++x) {
                if (trueParts(x, y) == LLArm + side && (*level.depthMap)(x, y) != 0) {
                    ++frame.forearmPixels[side];
                    sum += (*level.depthMap)(x, y);
                }
            }
        }
        frame.forearmDepth[side] =
            frame.forearmPixels[side] > 0 ? static_cast<float>(sum / frame.forearmPixels[side]) : 0.0f;
        const Vector3D<float> pixel = level.converter->ProjectivePt(truth.hand[side]);
        // The hand is out when its projection falls outside the map: x of -0.5, or x equal to
        // XRes, counts as out.
        frame.handOut[side] = pixel.x < 0.0f || pixel.x >= static_cast<float>(level.depthMap->XRes()) ||
                              pixel.y < 0.0f || pixel.y >= static_cast<float>(level.depthMap->YRes());
        const int32_t state = arm.state.trackingState;
        frame.stateAfterUpdate[side] = state;
        if (state == State::TRACKED || state == State::LOST_BUT_KEPT) {
            frame.hasCandidate[side] = true;
            frame.candidate[side] = m_tracker.GetHandCandidate(side);
        }
        // Segment 0 runs from shoulder to elbow and segment 1 from elbow to hand. Form 0 uses
        // float ends. Form 1 rounds each coordinate with floor(v + 0.5), so 2.5 gives 3 and -2.5
        // gives -2.
        const Vector3D<float>* joints[3] = {&truth.shoulder[side], &truth.elbow[side], &truth.hand[side]};
        for (int segment = 0; segment < 2; ++segment) {
            const Vector3D<float>& a = *joints[segment];
            const Vector3D<float>& b = *joints[segment + 1];
            float* forms = frame.trueSegmentVisibility[side][segment];
            forms[0] = m_tracker.ComputeArmSegmentVisibility(level, parts, side, Segment3D<float>(a, b));
            const Vector3D<int> ai(static_cast<int>(std::floor(a.x + 0.5f)), static_cast<int>(std::floor(a.y + 0.5f)),
                                   static_cast<int>(std::floor(a.z + 0.5f)));
            const Vector3D<int> bi(static_cast<int>(std::floor(b.x + 0.5f)), static_cast<int>(std::floor(b.y + 0.5f)),
                                   static_cast<int>(std::floor(b.z + 0.5f)));
            forms[1] = m_tracker.ComputeArmSegmentVisibility(level, parts, side, Segment3DFP(ai, bi));
        }
        const bool visible = frame.forearmPixels[side] >= kVisiblePixels;
        // A side is measured only with at least kVisiblePixels of forearm, a tracked or kept
        // state, and a valid arm in the previous pose. An invalid tracked arm scores infinite
        // errors. handAlong is the hand error along the true elbow–hand line.
        if (visible && state != State::NOT_TRACKED && m_previous.armValid[side]) {
            frame.measured[side] = true;
            if (arm.armValid) {
                frame.handError[side] = NormDiff(arm.hand, truth.hand[side]);
                frame.elbowError[side] = NormDiff(arm.elbow, truth.elbow[side]);
                frame.handAlong[side] =
                    (arm.hand - truth.hand[side]).Dot(UnitDiff(truth.hand[side], truth.elbow[side]));
            } else {
                frame.handError[side] = frame.elbowError[side] = std::numeric_limits<float>::infinity();
            }
        }
    }

    const Pose chosen = ChosenPose(truth);
    for (Side side : {L, R}) {
        const int32_t state = m_tracker.arms[side].state.trackingState;
        // In a closed loop, tracked and kept sides are finished from the chosen pose. Every other
        // side is reset, from the chosen pose if its forearm is visible and to nothing otherwise.
        // In an open loop every side is reset.
        if (m_loop == ArmLoop::kClosed && (state == State::TRACKED || state == State::LOST_BUT_KEPT)) {
            m_tracker.UpdateFinalState(level, user, side, chosen, time);
        } else if (frame.forearmPixels[side] >= kVisiblePixels) {
            m_tracker.ResetState(level, user, side, chosen);
        } else {
            m_tracker.ResetState(side);
        }
    }
    // The chosen pose becomes the previous pose and the motion update, so the next frame starts
    // from it.
    motion.Update(chosen, time);
    m_previous = chosen;
    m_havePrevious = true;
    return true;
}

}  // namespace skeleton_test_kit
