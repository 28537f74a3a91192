// The skeleton's state snapshots of single records, as a tracker's saved
// state holds them. The leading byte picks the record kind:
//   0  a pose (Pose::ReadOrWrite)
//   1  a user's motion model (MotionModel::ReadOrWrite)
//   2  a pose candidate (PoseCandidateInfo::ReadOrWrite)
//   3  a state machine's flags (StateMachine::ReadOrWrite)
//   4  a windowed optimizer's window of 5 x 5 poses
//      (WindowedPoseOptimizer::ReadOrWrite)
//   5  an output pose with its limb orientation records
//      (PoseWithOrientations::ReadOrWrite)
//   6  the leg tracker's two leg states (LegTracker::ReadOrWriteState),
//      which take the bytes as they come: a short stream leaves the fields
//      read so far, so only the two streams' agreement is asked of a
//      failed restore
//   7  a head tracker's state (HeadTracker::ReadOrWriteState)
//   8  the arm tracker's two arm states (ArmTracker::ReadOrWriteState),
//      raw bytes like the leg tracker's
//   9  the skeleton driver's multi-user state stream
//      (MultiUserFeatureExtractor::ReadState) into drivers built once, whose
//      users each input finds reset: a refused stream must leave the driver
//      as it was; a restored one, its users counted as calibrated, writes a
//      stream that another driver restores and writes alike, before and
//      after a frame
// The rest is restored through a seekable and through a forward-only
// stream, which must agree; a stream that fails must leave the record as it
// was. The record is then used as its callers use it (a pose's twins and
// segments rebuilt and queried; a motion model's prediction made for the
// next frame, its tests asked and an observation pushed; a pose candidate's
// pose scored against the standing pose and its text made; a state
// machine's head flags moved; a window passed over with one more frame; an
// output pose's queries answered, its hinges repaired, and it updated
// without and with a pose; the leg records copied, swapped and given
// medial-axis points; a head tracker run once on a painted head with the
// restored head source; the arm records swapped and the tracker run on a
// painted arm), written back and read again to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/WindowedPoseOptimizer.h"
#include "FuzzInput.h"
#include "FuzzPaintedArm.h"
#include "FuzzPaintedHead.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "StandingPose.h"

namespace {

template <typename Record>
std::string Saved(Record& record) {
    std::ostringstream out;
    OStreamWrapper writer(out);
    record.ReadOrWrite(writer);
    return out.str();
}

// Restores from in into record; whether the stream held.
template <typename Record>
bool Restore(std::istream& in, Record& record) {
    IStreamWrapper reader(in);
    record.ReadOrWrite(reader);
    return static_cast<bool>(in);
}

// The record from both streams; aborts when they disagree, or when a failed
// restore changed the record. Returns whether the restore held.
template <typename Record>
bool RestoreBoth(const uint8_t* data, size_t size, Record& seekableRecord, Record& forwardRecord) {
    const std::string before = Saved(seekableRecord);
    std::istringstream seekable(std::string(reinterpret_cast<const char*>(data), size));
    vela_fuzz::ForwardOnlyStream forward(data, size);
    const bool seekableOk = Restore(seekable, seekableRecord);
    const bool forwardOk = Restore(forward, forwardRecord);
    const std::string fromSeekable = Saved(seekableRecord);
    if (seekableOk != forwardOk || fromSeekable != Saved(forwardRecord) || (!seekableOk && fromSeekable != before)) {
        std::abort();
    }
    return seekableOk;
}

// The same for the trackers' records that take the bytes as they come: a
// short stream leaves the fields read so far, so only the two streams'
// agreement is asked of a failed restore.
template <typename Record>
bool RestoreRawBoth(const uint8_t* data, size_t size, Record& seekableRecord) {
    Record forwardRecord;
    std::istringstream seekable(std::string(reinterpret_cast<const char*>(data), size));
    vela_fuzz::ForwardOnlyStream forward(data, size);
    const bool seekableOk = Restore(seekable, seekableRecord);
    const bool forwardOk = Restore(forward, forwardRecord);
    if (seekableOk != forwardOk || Saved(seekableRecord) != Saved(forwardRecord)) {
        std::abort();
    }
    return seekableOk;
}

// Written back and read again, the record saves the same bytes.
template <typename Record>
void CheckRoundTrip(Record& record, Record again = Record()) {
    const std::string bytes = Saved(record);
    std::istringstream in(bytes);
    if (!Restore(in, again) || Saved(again) != bytes) {
        std::abort();
    }
}

void UsePose(Pose& pose) {
    pose.ComputeAccelerationStructures_FP();
    for (Side side : {L, R}) {
        for (int segment = 0; segment < 2; ++segment) {
            pose.armSegments[side][segment].GetDistanceSquared(pose.head);
            pose.legSegmentsFP[side][segment].GetDistanceSquared(pose.headFP);
        }
    }
    Pose partial = pose;
    partial.SetTorsoFromJoints(pose.confidence[Pose::TORSO_CONFIDENCE]);
    partial.SetFPFromDouble_PartialPose();
    CheckRoundTrip(pose);
}

void UseMotionModel(MotionModel& model, const Pose& pose) {
    model.ReadParameters("", false);
    // The next frame after the last update (or after the head's time when
    // there was none), saturating at the time's range.
    const SensorTime last =
        model.lastUpdateTime == SensorTime::InvalidTime() ? model.head.currentTime : model.lastUpdateTime;
    const SensorTime next = last.PlusSeconds(0.033f);
    for (SensorTime t : {next, last}) {
        model.PrecomputeForCurrentTime(t);
        model.torso.IsCloseToCurrentPrediction(pose.torso);
        model.torso.IsCloseToCurrentPrediction_FP(pose.torsoFP);
        for (Side side : {L, R}) {
            model.IsLowerArmMotionSmooth(pose, side);
            model.IsLowerArmMotionSmooth_FP(pose, side);
            model.IsLowerLegMotionSmooth_FP(pose, side);
        }
    }
    CheckRoundTrip(model);
    model.Update(pose, next);
    model.PrecomputeForCurrentTime(next.PlusSeconds(0.033f));
    CheckRoundTrip(model);
}

void UseCandidate(PoseCandidateInfo& candidate, const Pose& previous) {
    candidate.pose.ComputeAccelerationStructures_FP();
    BodyParameters body;
    PoseScoring scoring(body, nullptr);
    PoseScoring::Info info;
    candidate.transitionCost = scoring.ComputePoseTransitionScore(previous, candidate.pose, false, info);
    scoring.ComputePoseTransitionScore(candidate.pose, previous, true, candidate.scoringRecord);
    candidate.GetInfo();
    CheckRoundTrip(candidate);
}

void UseStateMachine(StateMachine& machine, const Pose& pose) {
    machine.SetAccordingToTrackedHead(false);
    HeadCandidate head;
    head.source = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
    head.score = 1;
    head.position = pose.head;
    BodyParameters body;
    machine.UpdateHeadAfterFrame(pose, head, body);
    CheckRoundTrip(machine);
}

// The head tracker's state as a record of the harness.
struct HeadState {
    NACommonData hub;
    HeadTracker tracker{&hub};
    void ReadOrWrite(IOStreamWrapper& stream) { tracker.ReadOrWriteState(stream); }
};

void UseHeadState(HeadState& state) {
    static vela_fuzz::FuzzPaintedHead painted;
    HeadTracker tracker(&painted.hub);
    tracker.headSource = state.tracker.headSource;
    tracker.verifyTrackedHead = state.tracker.verifyTrackedHead;
    painted.Run(tracker, false);
    CheckRoundTrip(state);
}

// The windows of the harness: 5 poses in each of 5 frames.
struct Window {
    BodyParameters body;
    PoseScoring scoring{body, nullptr};
    WindowedPoseOptimizer optimizer{scoring};
    Window() { optimizer.Initialize(5, 5); }
    void ReadOrWrite(IOStreamWrapper& stream) { optimizer.ReadOrWrite(stream); }
};

void UseWindow(Window& window, const Pose& pose) {
    WindowedPoseOptimizer& optimizer = window.optimizer;
    float best = 0;
    optimizer.ComputeOptimalTrajectory(best);
    optimizer.AdvanceFrame();
    optimizer.AddPose(pose, 0);
    const int chosen = optimizer.ComputeOptimalTrajectory(best);
    if (chosen != 0) {
        std::abort();
    }
    optimizer.StoreSelection(chosen, 0);
    std::ostringstream out;
    OStreamWrapper writer(out);
    optimizer.ReadOrWrite(writer);
    Window again;
    std::istringstream in(out.str());
    IStreamWrapper reader(in);
    again.optimizer.ReadOrWrite(reader);
    std::ostringstream back;
    OStreamWrapper backWriter(back);
    again.optimizer.ReadOrWrite(backWriter);
    if (!in || back.str() != out.str()) {
        std::abort();
    }
}

// Every query answered, the hinges repaired both ways, then updated with and
// without a pose.
void UseOutputPose(PoseWithOrientations& output, const Pose& pose) {
    float confidence = 0;
    output.GetHeadOrientation(confidence);
    output.GetNeckPosition(confidence);
    output.GetHipCenter(confidence);
    output.GetShoulderCenter(confidence);
    output.GetTorsoOrientation(confidence);
    for (Side side : {L, R}) {
        output.GetHandPosition(side, confidence);
        output.GetFootPosition(side, confidence);
        output.GetUpperArmOrientation(side, confidence);
        output.GetLowerArmOrientation(side, confidence);
        output.GetUpperLegOrientation(side, confidence);
        output.GetLowerLegOrientation(side, confidence);
    }
    CheckRoundTrip(output);
    PoseWithOrientations repaired = output;
    for (Side side : {L, R}) {
        repaired.armRecords[side].FixHingeDir(true, output.legRecords[side], Vector3D<float>(0, 0, -1));
        repaired.legRecords[side].FixHingeDir(false, output.armRecords[side], Vector3D<float>(0, 0, 1));
    }
    CheckRoundTrip(repaired);
    output.UpdateNoPose();
    output.Update(pose, PoseCandidateInfo());
    CheckRoundTrip(output);
}

// The leg tracker's snapshot as one record.
struct LegStates {
    LegTracker tracker;
    void ReadOrWrite(IOStreamWrapper& stream) { tracker.ReadOrWriteState(stream); }
};

void UseLegStates(LegStates& legs) {
    const std::string bytes = Saved(legs);
    // A copy swapped writes the two halves exchanged; swapped back, the
    // original bytes.
    LegStates copy = legs;
    Swap(copy.tracker.m_legs[L], copy.tracker.m_legs[R]);
    if (Saved(copy) != bytes.substr(bytes.size() / 2) + bytes.substr(0, bytes.size() / 2)) {
        std::abort();
    }
    for (int i = 0; i < 5; ++i) {
        copy.tracker.m_legs[L].AddMedialAxisPoint(Vector3D<int>(i, i, 16 * i), ORIENTATION_ROWS,
                                                  LegTracker::MedialAxisPointInfo::MIDPOINT);
    }
    LegStates assigned;
    assigned = copy;
    Swap(assigned.tracker.m_legs[R], assigned.tracker.m_legs[L]);
    if (Saved(assigned) != bytes || assigned.tracker.m_legs[R].medialAxisPoints.Size() != 5) {
        std::abort();
    }
    CheckRoundTrip(legs);
}

// The arm tracker's snapshot as one record.
struct ArmStates {
    ArmTracker tracker;
    void ReadOrWrite(IOStreamWrapper& stream) { tracker.ReadOrWriteState(stream); }
};

void UseArmStates(ArmStates& arms) {
    const std::string bytes = Saved(arms);
    ArmStates copy = arms;
    copy.tracker.SwapArms();
    if (Saved(copy) != bytes.substr(bytes.size() / 2) + bytes.substr(0, bytes.size() / 2)) {
        std::abort();
    }
    copy.tracker.SwapArms();
    if (Saved(copy) != bytes) {
        std::abort();
    }
    CheckRoundTrip(arms);
    static vela_fuzz::FuzzPaintedArm painted;
    painted.Run(copy.tracker);
}

// The driver's state stream, its users counted as calibrated (the stream
// holds only theirs).
std::string WrittenCalibrated(MultiUserFeatureExtractor& driver) {
    for (FeatureExtractor* fe : driver.GetAllFeatureExtractorsNonConst()) {
        fe->GetUserInfo().bodyParameters.calibrationInfo.calibrated = true;
    }
    std::ostringstream out;
    driver.WriteState(out);
    return out.str();
}

// The drivers of the state streams, built once: a restore takes over the
// users a driver holds, and making a user is most of an input's cost. The
// seekable and the forward driver go through the same calls, so they stay
// alike; each input finds their users reset as new.
struct Drivers {
    MultiUserFeatureExtractor seekable;
    MultiUserFeatureExtractor forward;
    MultiUserFeatureExtractor copy;
    MultiUserFeatureExtractor again;
};

Drivers& TheDrivers() {
    static Drivers* drivers = new Drivers;
    return *drivers;
}

void ResetUsers(MultiUserFeatureExtractor& driver) {
    for (FeatureExtractor* fe : driver.GetAllFeatureExtractorsNonConst()) {
        fe->Reset();
    }
}

// The driver keeps no user that model lacks, so that a restore of model's
// stream leaves it with model's users alone.
void KeepOnlyUsersOf(MultiUserFeatureExtractor& driver, MultiUserFeatureExtractor& model) {
    for (FeatureExtractor* fe : driver.GetAllFeatureExtractorsNonConst()) {
        if (model.GetFeatureExtractor(fe->GetUserId()) == nullptr) {
            driver.DeleteFeatureExtractor(fe->GetUserId());
        }
    }
}

// Restores bytes into driver after it kept model's users only; aborts unless
// it then writes them.
void ExpectRestoredAlike(MultiUserFeatureExtractor& driver, MultiUserFeatureExtractor& model,
                         const std::string& bytes) {
    KeepOnlyUsersOf(driver, model);
    std::istringstream in(bytes);
    if (!driver.ReadState(in) || WrittenCalibrated(driver) != bytes) {
        std::abort();
    }
}

void UseDriverState(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Drivers& drivers = TheDrivers();
    ResetUsers(drivers.seekable);
    ResetUsers(drivers.forward);
    const std::string before = WrittenCalibrated(drivers.seekable);
    if (WrittenCalibrated(drivers.forward) != before) {
        std::abort();
    }
    std::istringstream seekable(bytes);
    vela_fuzz::ForwardOnlyStream forward(data, size);
    const bool seekableOk = drivers.seekable.ReadState(seekable);
    const bool forwardOk = drivers.forward.ReadState(forward);
    const std::string restored = WrittenCalibrated(drivers.seekable);
    if (seekableOk != forwardOk || restored != WrittenCalibrated(drivers.forward) ||
        (!seekableOk && restored != before)) {
        std::abort();
    }
    if (!seekableOk) {
        return;
    }
    // Written back, the stream restores to the same users.
    ExpectRestoredAlike(drivers.copy, drivers.seekable, restored);
    // A frame on (of a stream that has none), then written and restored.
    static const xn::DepthGenerator node;
    static const xn::DepthMetaData depth;
    static const xn::SceneMetaData labels;
    drivers.seekable.Update(node, depth, labels);
    drivers.forward.Update(node, depth, labels);
    ExpectRestoredAlike(drivers.again, drivers.seekable, WrittenCalibrated(drivers.seekable));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t kind = data[0];
    ++data;
    --size;
    switch (kind) {
        case 0: {
            Pose seekable;
            Pose forward;
            if (RestoreBoth(data, size, seekable, forward)) {
                UsePose(seekable);
            }
            break;
        }
        case 1: {
            MotionModel seekable;
            MotionModel forward;
            if (RestoreBoth(data, size, seekable, forward)) {
                UseMotionModel(seekable, vela_fuzz::StandingPose());
            }
            break;
        }
        case 2: {
            PoseCandidateInfo seekable;
            PoseCandidateInfo forward;
            if (RestoreBoth(data, size, seekable, forward)) {
                UseCandidate(seekable, vela_fuzz::StandingPose());
            }
            break;
        }
        case 3: {
            StateMachine seekable;
            StateMachine forward;
            if (RestoreBoth(data, size, seekable, forward)) {
                UseStateMachine(seekable, vela_fuzz::StandingPose());
            }
            break;
        }
        case 4: {
            Window seekable;
            Window forward;
            if (RestoreBoth(data, size, seekable, forward)) {
                UseWindow(seekable, vela_fuzz::StandingPose());
            }
            break;
        }
        case 5: {
            PoseWithOrientations seekable;
            PoseWithOrientations forward;
            if (RestoreBoth(data, size, seekable, forward)) {
                UseOutputPose(seekable, vela_fuzz::StandingPose());
            }
            break;
        }
        case 6: {
            LegStates seekable;
            if (RestoreRawBoth(data, size, seekable)) {
                UseLegStates(seekable);
            }
            break;
        }
        case 7: {
            HeadState seekable;
            HeadState forward;
            if (RestoreBoth(data, size, seekable, forward)) {
                UseHeadState(seekable);
            }
            break;
        }
        case 8: {
            ArmStates seekable;
            if (RestoreRawBoth(data, size, seekable)) {
                UseArmStates(seekable);
            }
            break;
        }
        case 9:
            UseDriverState(data, size);
            break;
        default:
            break;
    }
    return 0;
}
