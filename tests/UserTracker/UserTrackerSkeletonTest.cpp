// The user tracker's skeletons, poses and controls, with a scripted scene
// and skeleton driver on the synthetic camera.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <functional>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/FixedSkeleton.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseSmoother.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"
#include "QuorLibrary/Math/Quaternion.h"
#include "ScriptedUserAlgorithms.h"
#include "UserTrackerTestSupport.h"

#ifdef VELA_RECORD_ONI_EXE

namespace {

using vela_test::ReadUserFrame;
using vela_test::Script;
using vela_test::ScriptedSkeleton;
using vela_test::ScriptedSkeletonUser;
using vela_test::ScriptedUserAlgorithms;
using vela_test::UserFrame;

// Restores the process-wide skeleton output settings a test changes.
class OutputSettings {
public:
    // Copies the four process-wide FeatureExtractor output settings at construction. Each test
    // that changes them declares this first, so it is destroyed last and the next test starts from
    // the same settings.
    OutputSettings()
        : m_fixed(FeatureExtractor::useFixedLengthSkeleton),
          m_post(FeatureExtractor::useSkeletonPostProcessing),
          m_smoother(FeatureExtractor::usePoseSmoother),
          m_factor(FeatureExtractor::smoothingFactor) {}
    // Writes the copies back. This also runs when an ASSERT leaves the test body early, because
    // the object is a local of that body.
    ~OutputSettings() {
        FeatureExtractor::useFixedLengthSkeleton = m_fixed;
        FeatureExtractor::useSkeletonPostProcessing = m_post;
        FeatureExtractor::usePoseSmoother = m_smoother;
        FeatureExtractor::smoothingFactor = m_factor;
    }

private:
    // One saved value per restored setting; the smoothing factor is the only float among them.
    bool m_fixed;
    bool m_post;
    bool m_smoother;
    float m_factor;
};

// Fixture that builds a UserTracker around ScriptedUserAlgorithms. It keeps a non-owning pointer
// to those algorithms so tests can reach the scripted driver's per-user state and change it
// between frame reads.
class UserTrackerSkeletonTest : public vela_test::TrackerTest {
protected:
    // A tracker whose scene shows user 1 (and more ids given) from the first
    // frame, read once so that their pipelines exist, each with a visible box.
    void Start(std::set<int> alive = {1}) {
        // The raw pointer is taken before ownership moves into the tracker. It stays usable only
        // while m_tracker holds that tracker.
        auto algorithms = std::make_unique<ScriptedUserAlgorithms>(m_script);
        m_algorithms = algorithms.get();
        m_tracker = std::make_unique<UserTracker>(std::move(algorithms));
        // The live ids are set after initialize, and one frame is read so the driver has a user
        // for each id. Only then can User(id) reach them to set their boxes.
        ASSERT_EQ(VELA_STATUS_OK, m_tracker->initialize()) << LogText();
        m_script.alive = alive;
        ReadUserFrame(*m_tracker);
        // A 10x10 QVGA box makes the user count as visible. The pixel test shows that an empty
        // Box2D<int>() clears the visible bit.
        for (int id : alive) {
            User(id)->info.boundsPix[QVGA] = Box2D<int>(Vector2D<int>(0, 0), Vector2D<int>(10, 10));
        }
    }
    // Destroys the tracker, and with it the algorithms m_algorithms points to, before the base
    // fixture's teardown runs.
    void TearDown() override {
        m_tracker.reset();
        TrackerTest::TearDown();
    }

    // The scripted driver's record for an id. Tests call it only for ids passed to Start.
    ScriptedSkeletonUser* User(int id) { return m_algorithms->Driver()->User(id); }
    // User 1's tracked pipeline without the learned estimator.
    ScriptedSkeletonUser* Tracked() {
        // Sets mode tracking and calibrated without touching lbsEnabled. The first table's
        // "calibrated" row shows this combination gives VELA_SKELETON_TRACKED.
        ScriptedSkeletonUser* user = User(1);
        user->mode = FeatureExtractor::MODE_TRACKING;
        user->calibrated = true;
        return user;
    }
    // The record of user id in the next frame.
    VelaUserData NextRecord(int id = 1) {
        // Each call reads one whole frame, so each call advances the tracker by a frame. Two
        // NextRecord calls in a row therefore check two successive frames.
        UserFrame frame = ReadUserFrame(*m_tracker);
        for (int i = 0; i < frame->userCount; ++i) {
            if (frame->users[i].id == id) {
                return frame->users[i];
            }
        }
        // A missing id is a non-fatal failure. The zeroed record returned lets the remaining
        // checks run and fail on its fields.
        ADD_FAILURE() << "no user " << id;
        return VelaUserData{};
    }
    // Pose events the driver's next update raises.
    void RaiseOnUpdate(std::vector<std::tuple<int, FeatureExtractorEvent::SpecificEventType, int64_t>> events) {
        // The events are captured by value into the script's hook, which stays set until replaced.
        // For that reason each pose step installs its own list, even an empty one, and the Psi
        // test clears the hook before stopping detection.
        m_script.onUpdate = [events](vela_test::ScriptedSkeletonDriver& driver) {
            for (const auto& e : events) {
                driver.Raise(std::get<0>(e), std::get<1>(e), std::get<2>(e));
            }
        };
    }

    // Shared with the scripted algorithms. Tests change its alive set and its onUpdate hook after
    // Start.
    Script m_script;
    ScriptedUserAlgorithms* m_algorithms = nullptr;
    std::unique_ptr<UserTracker> m_tracker;
};

// Maps the scripted calibration inputs of user 1 to the public skeleton state and the visible bit,
// one frame per row.
TEST_F(UserTrackerSkeletonTest, TheCalibrationStateGivesTheSkeletonState) {
    Start();
    struct Case {
        const char* name;
        bool calibrating;
        FeatureExtractor::Mode mode;
        bool calibrated;
        int32_t bits;
        bool lbs;
        bool startingHuman;
        VelaSkeletonState expected;
        bool visible;
    };
    const FeatureExtractor::Mode on = FeatureExtractor::MODE_TRACKING;
    const FeatureExtractor::Mode off = FeatureExtractor::MODE_STOPPED;
    // Rows run in order on the same user, so every row sets all six inputs. The table shows bits
    // are not read one at a time. 0x41 contains 0x01 but keeps the user visible, while 0x01 alone
    // hides it. 0x14 contains 0x04, which alone gives hands, yet reports head. With the estimator,
    // tracking needs both the tracking mode and startingHuman.
    const Case cases[] = {
        {"calibrating", true, on, false, 0x01, false, false, VELA_SKELETON_CALIBRATING, true},
        {"stopped", false, off, false, 0x20, false, false, VELA_SKELETON_NONE, true},
        {"calibrating mode", false, FeatureExtractor::MODE_CALIBRATING, false, 0, false, false, VELA_SKELETON_NONE,
         true},
        {"no bits", false, on, false, 0, false, false, VELA_SKELETON_NONE, true},
        {"0x41", false, on, false, 0x41, false, false, VELA_SKELETON_CALIBRATION_ERROR_NOT_IN_POSE, true},
        {"0x80", false, on, false, 0x80, false, false, VELA_SKELETON_CALIBRATION_ERROR_NOT_IN_POSE, true},
        {"0x01", false, on, false, 0x01, false, false, VELA_SKELETON_CALIBRATION_ERROR_NOT_IN_POSE, false},
        {"0x03", false, on, false, 0x03, false, false, VELA_SKELETON_CALIBRATION_ERROR_NOT_IN_POSE, false},
        {"0x02", false, on, false, 0x02, false, false, VELA_SKELETON_CALIBRATION_ERROR_HEAD, true},
        {"0x14", false, on, false, 0x14, false, false, VELA_SKELETON_CALIBRATION_ERROR_HEAD, true},
        {"0x28", false, on, false, 0x28, false, false, VELA_SKELETON_CALIBRATION_ERROR_TORSO, true},
        {"0x04", false, on, false, 0x04, false, false, VELA_SKELETON_CALIBRATION_ERROR_HANDS, true},
        {"0x08", false, on, false, 0x08, false, false, VELA_SKELETON_CALIBRATION_ERROR_HANDS, true},
        {"calibrated", false, on, true, 0x01, false, false, VELA_SKELETON_TRACKED, true},
        {"estimator, no human yet", false, on, false, 0, true, false, VELA_SKELETON_NONE, true},
        {"estimator, stopped", false, off, false, 0, true, true, VELA_SKELETON_NONE, true},
        {"estimator, human", false, on, false, 0x01, true, true, VELA_SKELETON_TRACKED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSkeletonUser* user = User(1);
        user->calibrating = c.calibrating;
        user->mode = c.mode;
        user->calibrated = c.calibrated;
        user->calibrationStatus = c.bits;
        user->lbsEnabled = c.lbs;
        user->startingHuman = c.startingHuman;
        const VelaUserData record = NextRecord();
        EXPECT_EQ(c.expected, record.skeleton.state);
        EXPECT_EQ(c.visible, (record.state & VELA_USER_STATE_VISIBLE) != 0);
        // Any state other than tracked must carry all-zero joints, compared bytewise with a
        // value-initialised skeleton.
        if (c.expected != VELA_SKELETON_TRACKED) {
            const VelaSkeleton empty = {};
            EXPECT_EQ(0, std::memcmp(empty.joints, record.skeleton.joints, sizeof(empty.joints)));
        }
    }
}

// Each public joint comes from its own query, in world millimetres, with
// the orientation as a quaternion; hands and feet have none.
TEST_F(UserTrackerSkeletonTest, JointsComeFromTheirQueries) {
    // Declared before Start so the settings are restored after everything else in the test.
    OutputSettings settings;
    Start();
    ScriptedSkeleton& skeleton = Tracked()->fixedSkeleton;
    // Every part and side gets distinct values, so a joint read from the wrong query shows. For
    // example, part 2 side 1 gives position (210, 211, 212), position confidence 0.5 + 0.02 +
    // 0.001 = 0.521 and a rotation angle of 0.25 rad.
    for (int part = 0; part < ScriptedSkeleton::PARTS; ++part) {
        for (int side = 0; side < 2; ++side) {
            const float value = static_cast<float>(100 * part + 10 * side);
            skeleton.position[part][side] = Vector3D<float>(value, value + 1, value + 2);
            skeleton.positionConfidence[part][side] = 0.5f + 0.01f * part + 0.001f * side;
            // A rotation about z by a different angle per query.
            const float angle = 0.1f * part + 0.05f * side;
            skeleton.orientation[part][side] =
                Matrix3X3<float>(std::cos(angle), -std::sin(angle), 0, std::sin(angle), std::cos(angle), 0, 0, 0, 1);
            skeleton.orientationConfidence[part][side] = 0.25f + 0.01f * part + 0.001f * side;
        }
    }
    typedef ScriptedSkeleton S;
    struct Expected {
        VelaJointType type;
        S::Part part;
        Side side;
        bool oriented;
        S::Part orientationPart;
    };
    // Single parts (head, neck, torso) are read with side L. In every row the orientation comes
    // from the same part as the position.
    const Expected expected[] = {
        {VELA_JOINT_HEAD, S::HEAD, L, true, S::HEAD},
        {VELA_JOINT_NECK, S::NECK, L, true, S::NECK},
        {VELA_JOINT_LEFT_SHOULDER, S::SHOULDER, L, true, S::SHOULDER},
        {VELA_JOINT_RIGHT_SHOULDER, S::SHOULDER, R, true, S::SHOULDER},
        {VELA_JOINT_LEFT_ELBOW, S::ELBOW, L, true, S::ELBOW},
        {VELA_JOINT_RIGHT_ELBOW, S::ELBOW, R, true, S::ELBOW},
        {VELA_JOINT_LEFT_HAND, S::HAND, L, false, S::HAND},
        {VELA_JOINT_RIGHT_HAND, S::HAND, R, false, S::HAND},
        {VELA_JOINT_TORSO, S::TORSO, L, true, S::TORSO},
        {VELA_JOINT_LEFT_HIP, S::HIP, L, true, S::HIP},
        {VELA_JOINT_RIGHT_HIP, S::HIP, R, true, S::HIP},
        {VELA_JOINT_LEFT_KNEE, S::KNEE, L, true, S::KNEE},
        {VELA_JOINT_RIGHT_KNEE, S::KNEE, R, true, S::KNEE},
        {VELA_JOINT_LEFT_FOOT, S::FOOT, L, false, S::FOOT},
        {VELA_JOINT_RIGHT_FOOT, S::FOOT, R, false, S::FOOT},
    };
    // The first pass is the model path. The second turns on the estimator and its pass, which, per
    // the comment below, scales confidences by 0.7. startingHuman is set on both passes because
    // the estimator without it reports no skeleton, as the first table's "estimator, no human yet"
    // row shows.
    for (float factor : {1.0f, 0.7f}) {
        // The estimator's calibration pass scales every confidence by 0.7.
        User(1)->lbsEnabled = factor != 1.0f;
        User(1)->lbsPass = factor != 1.0f;
        User(1)->startingHuman = true;
        const VelaUserData record = NextRecord();
        ASSERT_EQ(VELA_SKELETON_TRACKED, record.skeleton.state);
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.type);
            const VelaSkeletonJoint& joint = record.skeleton.joints[e.type];
            EXPECT_EQ(e.type, joint.jointType);
            EXPECT_EQ(skeleton.position[e.part][e.side].x, joint.position.x);
            EXPECT_EQ(skeleton.position[e.part][e.side].y, joint.position.y);
            EXPECT_EQ(skeleton.position[e.part][e.side].z, joint.position.z);
            // Compared exactly, so the tracker must form the scaled confidence as the same float
            // product of confidence and factor.
            EXPECT_EQ(skeleton.positionConfidence[e.part][e.side] * factor, joint.positionConfidence);
            if (e.oriented) {
                const Quaternion<float> q = Quaternion<float>::FromMatrix(skeleton.orientation[e.orientationPart][e.side]);
                EXPECT_EQ(q.x, joint.orientation.x);
                EXPECT_EQ(q.y, joint.orientation.y);
                EXPECT_EQ(q.z, joint.orientation.z);
                EXPECT_EQ(q.w, joint.orientation.w);
                EXPECT_EQ(skeleton.orientationConfidence[e.orientationPart][e.side] * factor,
                          joint.orientationConfidence);
            } else {
                // Hands and feet carry no orientation. Only w, z and the confidence are checked to
                // be zero.
                EXPECT_EQ(0.0f, joint.orientation.w);
                EXPECT_EQ(0.0f, joint.orientation.z);
                EXPECT_EQ(0.0f, joint.orientationConfidence);
            }
        }
    }
}

// A tracked user who has no pixels in a frame (walked out, or merged into
// another user) stays tracked with its joints where they were, but none
// confident, on either pass; with pixels again the confidences come back.
TEST_F(UserTrackerSkeletonTest, AUserWithoutPixelsReportsNoConfidentJoint) {
    // Declared first so the output settings this test reads through stay as the other tests left
    // them.
    OutputSettings settings;
    Start();
    ScriptedSkeleton& skeleton = Tracked()->fixedSkeleton;
    for (int part = 0; part < ScriptedSkeleton::PARTS; ++part) {
        for (int side = 0; side < 2; ++side) {
            // Every joint is placed at z = 2500 with both confidences 1. A single z value then
            // shows that positions stay put while confidences drop.
            skeleton.position[part][side] = Vector3D<float>(10.0f * part, 20.0f * side, 2500);
            skeleton.positionConfidence[part][side] = 1;
            skeleton.orientationConfidence[part][side] = 1;
        }
    }
    const Box2D<int> pixels(Vector2D<int>(0, 0), Vector2D<int>(10, 10));
    const struct {
        const char* name;
        bool lbs;
        bool withPixels;
    } cases[] = {{"model, pixels", false, true}, {"model, none", false, false}, {"model, pixels again", false, true},
                 {"estimator, none", true, false}, {"estimator, pixels", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        User(1)->lbsEnabled = c.lbs;
        User(1)->lbsPass = c.lbs;
        User(1)->startingHuman = true;
        // The default Box2D<int>() stands for no pixels this frame; the 10x10 box restores them.
        User(1)->info.boundsPix[QVGA] = c.withPixels ? pixels : Box2D<int>();
        const VelaUserData record = NextRecord();
        EXPECT_EQ(c.withPixels, (record.state & VELA_USER_STATE_VISIBLE) != 0);
        ASSERT_EQ(VELA_SKELETON_TRACKED, record.skeleton.state);
        // For example, the estimator with pixels expects 1 * 0.7 = 0.7, and any case without
        // pixels expects 0 whatever the pass.
        const float expected = c.withPixels ? (c.lbs ? 0.7f : 1.0f) : 0.0f;
        for (const VelaSkeletonJoint& joint : record.skeleton.joints) {
            EXPECT_EQ(expected, joint.positionConfidence) << joint.jointType;
            // Orientation confidence is checked only when pixels are missing, where it must drop
            // to 0 as the position confidence does.
            if (!c.withPixels) {
                EXPECT_EQ(0.0f, joint.orientationConfidence) << joint.jointType;
            }
            EXPECT_EQ(2500.0f, joint.position.z) << joint.jointType;
        }
    }
}

// Each of the three scripted skeletons marks the head x differently (fixed 1, smoothed 2, output
// 3), so the head read shows which skeleton the settings chose.
TEST_F(UserTrackerSkeletonTest, TheOutputSettingsChooseTheSourceSkeleton) {
    OutputSettings settings;
    Start();
    ScriptedSkeletonUser* user = Tracked();
    user->fixedSkeleton.position[ScriptedSkeleton::HEAD][L].x = 1;
    user->smoothedPose.position[ScriptedSkeleton::HEAD][L].x = 2;
    user->outputPose.position[ScriptedSkeleton::HEAD][L].x = 3;
    struct Case {
        bool fixed;
        bool postProcessing;
        bool smoother;
        float head;
    };
    // The fixed-length flag wins outright. Post-processing together with the smoother also yields
    // the fixed skeleton (1). The smoother alone gives the smoothed pose (2), and with all off the
    // output pose is used (3).
    const Case cases[] = {
        {true, false, false, 1}, {false, true, true, 1}, {false, false, true, 2}, {false, false, false, 3},
    };
    for (const Case& c : cases) {
        FeatureExtractor::useFixedLengthSkeleton = c.fixed;
        FeatureExtractor::useSkeletonPostProcessing = c.postProcessing;
        FeatureExtractor::usePoseSmoother = c.smoother;
        EXPECT_EQ(c.head, NextRecord().skeleton.joints[VELA_JOINT_HEAD].position.x);
    }
}

// The real output skeletons through the same reading: the pose with
// orientations (its left arm not held) raw and smoothed, and a fixed
// skeleton with turned joints. Every public joint is its query's answer,
// hands and feet without orientation, confidences scaled as the pass says.
TEST_F(UserTrackerSkeletonTest, RealSkeletonsAreReadThroughTheirQueries) {
    OutputSettings settings;
    Start();
    ScriptedSkeletonUser* user = Tracked();
    // The pose is built in a torso frame at (50, 900, 2500) turned 0.3 rad about y. The lambda
    // maps offsets given in that frame to world millimetres.
    Pose pose;
    pose.SetTorso(Frame3D<float>(Vector3D<float>(50, 900, 2500), Matrix3X3<float>::AxialRotation(
                                                                     Vector3D<float>(0, 1, 0), 0.3f)),
                  1);
    const auto at = [&pose](float x, float y, float z) { return pose.torso.FrameToWorld(Vector3D<float>(x, y, z)); };
    pose.headValid = true;
    pose.head = at(0, 480, -20);
    for (Side side : {L, R}) {
        // Left is the negative x side of the torso frame, so each left joint mirrors its right
        // one.
        const float s = side == L ? -1.0f : 1.0f;
        pose.shoulder[side] = at(s * 180, 250, 0);
        pose.elbow[side] = at(s * 200, -30, 0);
        pose.hand[side] = at(s * 190, -30, -260);
        pose.hip[side] = pose.torsoHip[side] = at(s * 100, -250, 0);
        pose.knee[side] = at(s * 100, -680, -40);
        pose.foot[side] = at(s * 100, -1100, 0);
        pose.legValid[side] = true;
    }
    // Only the right arm is marked valid. The unheld left arm is what gives its hand and elbow
    // confidence 0 on the pose sources.
    pose.armValid[R] = true;
    for (float& confidence : pose.confidence) {
        confidence = 0.9f;
    }
    // One update each builds the orientation pose and its smoothed form from the same pose, with a
    // default sensor time.
    PoseWithOrientations output;
    output.Update(pose, PoseCandidateInfo());
    PoseSmoother smoother;
    smoother.Update(output, SensorTime());
    BodyParameters body;
    body.shoulderWidth = 360;
    body.hipWidth = 250;
    body.torsoHeight = 500;
    body.neckHeight = 80;
    body.headHeight = 220;
    body.upperArmLength = 290;
    body.lowerArmLength = 260;
    body.upperLegLength = 430;
    body.lowerLegLength = 400;
    // A T-style fixed skeleton at the torso's origin, with confidence 0.6 everywhere. Two joints
    // are then turned with their own confidences (right elbow 0.4, left knee 0.3), which the
    // segment checks below rely on.
    FixedSkeleton fixed(body);
    fixed.Reinitialize(FixedSkeleton::T_STYLE);
    fixed.SetRootPosition(pose.torso.m_origin);
    fixed.SetConfidence(0.6f);
    fixed.SetJointOrientation(JOINT_R_ELBOW, Matrix3X3<float>::AxialRotation(Vector3D<float>(0, 0, 1), 0.8f), 0.4f);
    fixed.SetJointOrientation(JOINT_L_KNEE, Matrix3X3<float>::AxialRotation(Vector3D<float>(1, 0, 0), 0.5f), 0.3f);
    fixed.UpdateJointPositions();
    // These point at locals of this test, which are alive for every frame read here.
    user->realOutputPose = &output;
    user->realSmoothedPose = &smoother.smoothed;
    user->realFixedSkeleton = &fixed;

    // Each public joint is paired with the SkeletonInterface queries it must match. Shoulders take
    // the upper arm's orientation, elbows the lower arm's, hips the upper leg's and knees the
    // lower leg's.
    typedef std::function<Vector3D<float>(const SkeletonInterface&, float&)> PositionQuery;
    typedef std::function<Matrix3X3<float>(const SkeletonInterface&, float&)> OrientationQuery;
    struct Joint {
        VelaJointType type;
        PositionQuery position;
        OrientationQuery orientation;  // empty for hands and feet
    };
    using S = const SkeletonInterface&;
    const Joint joints[] = {
        {VELA_JOINT_HEAD, [](S k, float& c) { return k.GetHeadPosition(c); },
         [](S k, float& c) { return k.GetHeadOrientation(c); }},
        {VELA_JOINT_NECK, [](S k, float& c) { return k.GetNeckPosition(c); },
         [](S k, float& c) { return k.GetNeckOrientation(c); }},
        {VELA_JOINT_TORSO, [](S k, float& c) { return k.GetTorsoCenter(c); },
         [](S k, float& c) { return k.GetTorsoOrientation(c); }},
        {VELA_JOINT_LEFT_SHOULDER, [](S k, float& c) { return k.GetShoulderPosition(L, c); },
         [](S k, float& c) { return k.GetUpperArmOrientation(L, c); }},
        {VELA_JOINT_RIGHT_SHOULDER, [](S k, float& c) { return k.GetShoulderPosition(R, c); },
         [](S k, float& c) { return k.GetUpperArmOrientation(R, c); }},
        {VELA_JOINT_LEFT_ELBOW, [](S k, float& c) { return k.GetElbowPosition(L, c); },
         [](S k, float& c) { return k.GetLowerArmOrientation(L, c); }},
        {VELA_JOINT_RIGHT_ELBOW, [](S k, float& c) { return k.GetElbowPosition(R, c); },
         [](S k, float& c) { return k.GetLowerArmOrientation(R, c); }},
        {VELA_JOINT_LEFT_HAND, [](S k, float& c) { return k.GetHandPosition(L, c); }, nullptr},
        {VELA_JOINT_RIGHT_HAND, [](S k, float& c) { return k.GetHandPosition(R, c); }, nullptr},
        {VELA_JOINT_LEFT_HIP, [](S k, float& c) { return k.GetHipPosition(L, c); },
         [](S k, float& c) { return k.GetUpperLegOrientation(L, c); }},
        {VELA_JOINT_RIGHT_HIP, [](S k, float& c) { return k.GetHipPosition(R, c); },
         [](S k, float& c) { return k.GetUpperLegOrientation(R, c); }},
        {VELA_JOINT_LEFT_KNEE, [](S k, float& c) { return k.GetKneePosition(L, c); },
         [](S k, float& c) { return k.GetLowerLegOrientation(L, c); }},
        {VELA_JOINT_RIGHT_KNEE, [](S k, float& c) { return k.GetKneePosition(R, c); },
         [](S k, float& c) { return k.GetLowerLegOrientation(R, c); }},
        {VELA_JOINT_LEFT_FOOT, [](S k, float& c) { return k.GetFootPosition(L, c); }, nullptr},
        {VELA_JOINT_RIGHT_FOOT, [](S k, float& c) { return k.GetFootPosition(R, c); }, nullptr},
    };
    struct Source {
        const char* name;
        bool fixedLength;
        bool smoothing;
        const SkeletonInterface* skeleton;
    };
    // The settings per source follow the earlier selection test: fixed-length on, smoother alone
    // on, or all off.
    const Source sources[] = {
        {"fixed skeleton", true, false, &fixed},
        {"smoothed pose", false, true, &smoother.smoothed},
        {"raw pose", false, false, &output},
    };
    for (const Source& source : sources) {
        FeatureExtractor::useFixedLengthSkeleton = source.fixedLength;
        FeatureExtractor::useSkeletonPostProcessing = false;
        FeatureExtractor::usePoseSmoother = source.smoothing;
        for (float factor : {1.0f, 0.7f}) {
            SCOPED_TRACE(std::string(source.name) + (factor == 1.0f ? " 1.0" : " 0.7"));
            user->lbsEnabled = factor != 1.0f;
            user->lbsPass = factor != 1.0f;
            user->startingHuman = true;
            const VelaUserData record = NextRecord();
            ASSERT_EQ(VELA_SKELETON_TRACKED, record.skeleton.state);
            for (const Joint& j : joints) {
                SCOPED_TRACE(j.type);
                const VelaSkeletonJoint& joint = record.skeleton.joints[j.type];
                // Starts at -1 so a query that never writes its confidence shows as a mismatch.
                // The same variable is then reused for the orientation query.
                float confidence = -1;
                const Vector3D<float> position = j.position(*source.skeleton, confidence);
                EXPECT_EQ(position.x, joint.position.x);
                EXPECT_EQ(position.y, joint.position.y);
                EXPECT_EQ(position.z, joint.position.z);
                EXPECT_EQ(confidence * factor, joint.positionConfidence);
                if (j.orientation) {
                    const Matrix3X3<float> m = j.orientation(*source.skeleton, confidence);
                    const Quaternion<float> q = Quaternion<float>::FromMatrix(m);
                    // Only w and x of the quaternion are compared on this path.
                    EXPECT_EQ(q.w, joint.orientation.w);
                    EXPECT_EQ(q.x, joint.orientation.x);
                    EXPECT_EQ(confidence * factor, joint.orientationConfidence);
                } else {
                    EXPECT_EQ(0.0f, joint.orientationConfidence);
                }
            }
            // On the two pose sources the unheld left arm reports confidence 0. The held right
            // hand reports exactly 1 before scaling, not the 0.9 set on the pose.
            if (source.skeleton != &fixed) {
                // The left arm is not held: its joints pass with confidence 0.
                EXPECT_EQ(0.0f, record.skeleton.joints[VELA_JOINT_LEFT_HAND].positionConfidence);
                EXPECT_EQ(0.0f, record.skeleton.joints[VELA_JOINT_LEFT_ELBOW].positionConfidence);
                EXPECT_EQ(0.0f, record.skeleton.joints[VELA_JOINT_LEFT_ELBOW].orientationConfidence);
                EXPECT_EQ(factor, record.skeleton.joints[VELA_JOINT_RIGHT_HAND].positionConfidence);
            } else {
                // A segment's orientation with its distal joint's confidence.
                EXPECT_EQ(0.6f * factor, record.skeleton.joints[VELA_JOINT_RIGHT_ELBOW].orientationConfidence);
                EXPECT_EQ(0.3f * factor, record.skeleton.joints[VELA_JOINT_LEFT_HIP].orientationConfidence);
                EXPECT_EQ(0.4f * factor, record.skeleton.joints[VELA_JOINT_RIGHT_SHOULDER].orientationConfidence);
            }
        }
    }
}

// Drives user 1's Psi pose state from scripted pipeline events, one frame per step.
TEST_F(UserTrackerSkeletonTest, PsiPoseStatesFollowThePipelinesEvents) {
    Start();
    // Starting detection prints exactly one line to stdout, captured and compared here.
    testing::internal::CaptureStdout();
    EXPECT_EQ(VELA_STATUS_OK, m_tracker->startPoseDetection(1, VELA_POSE_PSI));
    EXPECT_EQ("Starting pose detection\n", testing::internal::GetCapturedStdout());
    EXPECT_TRUE(User(1)->detectingPose);
    typedef FeatureExtractorEvent E;
    struct Step {
        std::vector<std::tuple<int, E::SpecificEventType, int64_t>> events;
        int32_t state;
    };
    // The states run 1 before any event, 7 on the detection frame, 3 while statuses follow, 9 on
    // the loss frame, and back to 1.
    const Step steps[] = {
        {{}, 1},
        // Entered: the status of the same frame does not overwrite it.
        {{{1, E::POSE_DETECTED, 100}, {1, E::POSE_STATUS, 100}}, 7},
        {{{1, E::POSE_STATUS, 200}}, 3},
        {{{1, E::POSE_STATUS, 300}}, 3},
        {{{1, E::POSE_LOST, 400}, {1, E::POSE_STATUS, 400}}, 9},
        {{{1, E::POSE_STATUS, 500}}, 1},
        // Users that were not present, and events of other types, change
        // nothing.
        {{{7, E::POSE_DETECTED, 600}, {1, E::CALIBRATION_ENDED, 600}, {1, E::USER_REMOVED, 600}}, 1},
    };
    for (const Step& step : steps) {
        RaiseOnUpdate(step.events);
        const VelaUserData record = NextRecord();
        // Slot 0 is Psi and slot 1 crossed hands. The crossed-hands slot stays 0 because its
        // detection was never started.
        EXPECT_EQ(VELA_POSE_PSI, record.poses[0].type);
        EXPECT_EQ(step.state, record.poses[0].state);
        EXPECT_EQ(VELA_POSE_CROSSED_HANDS, record.poses[1].type);
        EXPECT_EQ(0, record.poses[1].state);
    }
    // The hook is cleared so the frame read after stopping raises no event, and the Psi state
    // reads 0.
    m_script.onUpdate = nullptr;
    m_tracker->stopPoseDetection(1, VELA_POSE_PSI);
    EXPECT_FALSE(User(1)->detectingPose);
    EXPECT_EQ(0, NextRecord().poses[0].state);
}

// One user's pose event does not hide another user's status of the same
// frame.
TEST_F(UserTrackerSkeletonTest, PoseEventTimesAreKeptPerUser) {
    // Two live users, both detecting Psi. The output printed on starting is captured and
    // discarded.
    Start({1, 2});
    testing::internal::CaptureStdout();
    ASSERT_EQ(VELA_STATUS_OK, m_tracker->startPoseDetection(1, VELA_POSE_PSI));
    ASSERT_EQ(VELA_STATUS_OK, m_tracker->startPoseDetection(2, VELA_POSE_PSI));
    testing::internal::GetCapturedStdout();
    typedef FeatureExtractorEvent E;
    RaiseOnUpdate({{2, E::POSE_DETECTED, 100}, {2, E::POSE_STATUS, 100}});
    EXPECT_EQ(7, NextRecord(2).poses[0].state);
    // In one frame user 1 is detected at time 200 and user 2 only has a status at 200. User 2 must
    // still move to 3, which shows the event time is tracked per user.
    RaiseOnUpdate({{1, E::POSE_DETECTED, 200}, {1, E::POSE_STATUS, 200}, {2, E::POSE_STATUS, 200}});
    UserFrame frame = ReadUserFrame(*m_tracker);
    // Two users are asserted first, so the indexes below address users 1 and 2 in that order.
    ASSERT_EQ(2, frame->userCount);
    EXPECT_EQ(7, frame->users[0].poses[0].state);
    EXPECT_EQ(3, frame->users[1].poses[0].state);
}

// Crossed hands are judged from the tracked skeleton's hand and elbow positions and confidences,
// frame by frame.
TEST_F(UserTrackerSkeletonTest, CrossedHandsAreDetectedFromTheSkeleton) {
    OutputSettings settings;
    Start();
    ScriptedSkeletonUser* user = Tracked();
    ScriptedSkeleton& s = user->fixedSkeleton;
    typedef ScriptedSkeleton S;
    // Hands and elbows start fully confident, so only the geometry decides until the left hand's
    // confidence is lowered.
    for (S::Part part : {S::HAND, S::ELBOW}) {
        s.positionConfidence[part][L] = 1;
        s.positionConfidence[part][R] = 1;
    }
    // Forearms crossed: the left hand right of the right hand, each hand
    // above the other arm's elbow.
    auto cross = [&](bool crossed) {
        // Elbows stay at x = -200 and 200. Crossed puts the left hand at x = 100 and the right at
        // -100; apart puts them at -300 and 300, all at y = 300.
        s.position[S::ELBOW][L] = Vector3D<float>(-200, 0, 2000);
        s.position[S::ELBOW][R] = Vector3D<float>(200, 0, 2000);
        s.position[S::HAND][L] = Vector3D<float>(crossed ? 100 : -300, 300, 1800);
        s.position[S::HAND][R] = Vector3D<float>(crossed ? -100 : 300, 300, 1800);
    };
    // Expected sequence: 1 apart, 7 on the first crossed frame, then 3 while crossed.
    EXPECT_EQ(VELA_STATUS_OK, m_tracker->startPoseDetection(1, VELA_POSE_CROSSED_HANDS));
    cross(false);
    EXPECT_EQ(1, NextRecord().poses[1].state);
    cross(true);
    EXPECT_EQ(7, NextRecord().poses[1].state);
    EXPECT_EQ(3, NextRecord().poses[1].state);
    // A confidence of exactly 0.5 freezes the state for the frame.
    s.positionConfidence[S::HAND][L] = 0.5f;
    cross(false);
    // With the left hand at 0.5 the arms are apart, yet the state stays 3. Restoring 1 then gives
    // 9 and then 1.
    EXPECT_EQ(3, NextRecord().poses[1].state);
    s.positionConfidence[S::HAND][L] = 1;
    EXPECT_EQ(9, NextRecord().poses[1].state);
    EXPECT_EQ(1, NextRecord().poses[1].state);
    // Not tracked counts as not crossed.
    cross(true);
    EXPECT_EQ(7, NextRecord().poses[1].state);
    user->mode = FeatureExtractor::MODE_STOPPED;
    // Stopping tracking alone changes the state from 7 to 9, since not tracked counts as not
    // crossed.
    EXPECT_EQ(9, NextRecord().poses[1].state);
    // Stopping without a pose type ends both detections. The next two frames show slot 1 and then
    // slot 0 at 0.
    m_tracker->stopPoseDetection(1);
    EXPECT_EQ(0, NextRecord().poses[1].state);
    EXPECT_EQ(0, NextRecord().poses[0].state);
}

// Tracking and pose controls for a known id 1 and an unknown id 5.
TEST_F(UserTrackerSkeletonTest, SkeletonAndPoseControls) {
    Start();
    // For an unknown id, start returns BAD_USER_ID, and stop and isTracking leave no tracking
    // behind.
    EXPECT_EQ(VELA_STATUS_BAD_USER_ID, m_tracker->startTracking(5));
    m_tracker->stopTracking(5);
    EXPECT_FALSE(m_tracker->isTracking(5));
    EXPECT_EQ(VELA_STATUS_OK, m_tracker->startTracking(1));
    EXPECT_EQ(FeatureExtractor::MODE_TRACKING, User(1)->mode);
    EXPECT_TRUE(m_tracker->isTracking(1));
    // With the learned estimator, only once the user is validated.
    User(1)->lbsEnabled = true;
    EXPECT_FALSE(m_tracker->isTracking(1));
    User(1)->startingHuman = true;
    EXPECT_TRUE(m_tracker->isTracking(1));
    m_tracker->stopTracking(1);
    EXPECT_EQ(FeatureExtractor::MODE_STOPPED, User(1)->mode);
    EXPECT_FALSE(m_tracker->isTracking(1));

    // For the unknown id 5, Psi is refused with BAD_USER_ID but crossed hands is accepted. Neither
    // call prints anything.
    testing::internal::CaptureStdout();
    EXPECT_EQ(VELA_STATUS_BAD_USER_ID, m_tracker->startPoseDetection(5, VELA_POSE_PSI));
    EXPECT_EQ(VELA_STATUS_OK, m_tracker->startPoseDetection(5, VELA_POSE_CROSSED_HANDS));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    // Pose types outside the two tables are refused.
    EXPECT_EQ(VELA_STATUS_ERROR, m_tracker->startPoseDetection(1, static_cast<VelaPoseType>(2)));
    m_tracker->stopPoseDetection(1, static_cast<VelaPoseType>(-1));
    EXPECT_TRUE(Logged("UserTracker: Unknown pose type 2")) << LogText();
    EXPECT_TRUE(Logged("UserTracker: Unknown pose type -1")) << LogText();
    // After the refused calls neither pose slot is active in the next frame.
    const VelaUserData record = NextRecord();
    EXPECT_EQ(0, record.poses[0].state);
    EXPECT_EQ(0, record.poses[1].state);
}

// Smoothing is the library driver's process-wide setting: on above 0, the
// factor clamped to 0..1, and reported as 0 while off.
TEST_F(UserTrackerSkeletonTest, SkeletonSmoothingIsClamped) {
    // A separate tracker is built here and Start is not called, so only the smoothing setters and
    // getters are exercised.
    OutputSettings settings;
    UserTracker tracker(std::make_unique<ScriptedUserAlgorithms>(m_script, true, false));
    ASSERT_EQ(VELA_STATUS_OK, tracker.initialize());
    struct Case {
        float set;
        bool on;
        float got;
    };
    // 0.3 is kept, 1.5 and infinity are clamped to 1, and -1, 0 and NaN turn smoothing off with 0
    // reported.
    const Case cases[] = {
        {0.3f, true, 0.3f},
        {1.5f, true, 1.0f},
        {-1.0f, false, 0.0f},
        {0.0f, false, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), false, 0.0f},
        {std::numeric_limits<float>::infinity(), true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(VELA_STATUS_OK, tracker.setSmoothing(c.set));
        EXPECT_EQ(c.on, FeatureExtractor::usePoseSmoother);
        float factor = -5;
        EXPECT_EQ(VELA_STATUS_OK, tracker.getSmoothing(&factor));
        EXPECT_EQ(c.got, factor);
        // The stored factor is never NaN, even right after NaN was set.
        EXPECT_FALSE(std::isnan(FeatureExtractor::smoothingFactor));
    }
}

}  // namespace

#endif  // VELA_RECORD_ONI_EXE
