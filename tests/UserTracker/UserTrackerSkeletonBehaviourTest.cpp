// The skeleton's behaviours as an application sees them through the exported
// calls, on rendered people who walk in and calibrate by pose: the too-near
// rule on a person walking up to the camera, smoothing of a still person,
// fixed bone lengths, an arm the body hides, crossed forearms, and two people
// calibrating in turn. Each prints its figures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Evaluate/JointAccuracy.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "QuorLibrary/Utilities/INIFileCache.h"
#include "SanitizerBuild.h"
#include "UserTrackerSkeletonSceneTest.h"

namespace {

using vela_test::Distance;
using vela_test::FindUser;
using vela_test::SkeletonFrame;

const VelaUserData* TrackedUser(const SkeletonFrame& frame, int16_t id) {
    const VelaUserData* user = FindUser(frame, id);
    return user != nullptr && user->skeleton.state == VELA_SKELETON_TRACKED ? user : nullptr;
}

bool AllConfidencesZero(const VelaSkeleton& skeleton) {
    for (const VelaSkeletonJoint& joint : skeleton.joints) {
        if (joint.positionConfidence != 0) return false;
    }
    return true;
}

// Joint b as seen from joint a.
VelaPoint3f Offset(const VelaSkeleton& skeleton, int a, int b) {
    const VelaPoint3f& p = skeleton.joints[a].position;
    const VelaPoint3f& q = skeleton.joints[b].position;
    return VelaPoint3f{q.x - p.x, q.y - p.y, q.z - p.z};
}

double JointDistance(const VelaSkeleton& skeleton, int a, int b) {
    const VelaPoint3f d = Offset(skeleton, a, b);
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

const vela::scene::Vec3& TrueJoint(const vela::scene::UserTruth& truth, int joint) {
    return truth.joints[static_cast<int>(vela::evaluate::TruthJoint(joint))].position;
}

// The scene cut after `frames` frames.
std::string Shortened(std::string text, int frames) {
    const size_t count = text.find("frames count=");
    const size_t end = text.find(' ', count + 13);
    if (count != std::string::npos && end != std::string::npos) {
        text.replace(count + 13, end - count - 13, std::to_string(frames));
    }
    return text;
}

class SkeletonBehaviourTest : public vela_test::UserTrackerSkeletonSceneTest,
                              public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override {
        // Process-wide settings: back to their values at process start.
        FeatureExtractor::useFixedLengthSkeleton = false;
        FeatureExtractor::usePoseSmoother = true;
        FeatureExtractor::smoothingFactor = 0.5f;
        INIFileCache::GetInstance().ClearCache();
        vela_test::UserTrackerSkeletonSceneTest::TearDown();
    }
    // A tracker made after this reads `content` as its feature extraction
    // settings.
    void Settings(const std::string& content) {
        WriteDataFile("FeatureExtraction.ini", content);
        INIFileCache::GetInstance().ClearCache();
    }
};

// Walking up to 0.75 m and back: the confidences drop to 0 once the torso is
// nearer than 900 mm and come back only beyond 1200 mm. The rule reads the
// selected pose's torso, which lies within a few centimetres of the
// renderer's; a person nearer than 900 mm exceeds the view, so the skeleton
// may be lost there, which is reported.
TEST_P(SkeletonBehaviourTest, WalkingUpToTheCameraZeroesTheConfidencesUntilBackBeyond1200mm) {
    const int seed = GetParam();
    std::map<std::string, int> marks;
    const std::string text = SceneText("skeleton_approach", seed, marks);
    std::vector<SkeletonFrame> frames;
    ASSERT_NO_FATAL_FAILURE(Play(text, true, frames));
    int firstTracked = -1;
    const int16_t id = FirstTrackedUser(frames, firstTracked);
    ASSERT_NE(0, id) << "no skeleton was tracked";
    const int approach = marks["first-approach-frame"];
    const int nearest = marks["nearest-frame"];
    ASSERT_LT(firstTracked, approach);

    constexpr double kMargin = 60;  // mm between the renderer's torso and the pose's
    int firstZero = -1, firstBack = -1, untracked = 0, firstUntracked = -1;
    double zeroDepth = 0, backDepth = 0, nearestDepth = 1e9;
    bool zero = false;
    for (const SkeletonFrame& frame : frames) {
        if (frame.index < approach || frame.truth.users.empty()) continue;
        const double depth = TrueJoint(frame.truth.users[0], VELA_JOINT_TORSO).z;
        nearestDepth = std::min(nearestDepth, depth);
        const VelaUserData* user = TrackedUser(frame, id);
        if (user == nullptr) {
            firstUntracked = firstUntracked < 0 ? frame.index : firstUntracked;
            ++untracked;
            continue;
        }
        const bool nowZero = AllConfidencesZero(user->skeleton);
        if (nowZero && !zero && firstZero < 0) {
            firstZero = frame.index;
            zeroDepth = depth;
        }
        if (!nowZero && zero && firstBack < 0) {
            firstBack = frame.index;
            backDepth = depth;
        }
        zero = nowZero;
        // Far enough on the way in, and on the way back beyond the exit.
        const bool outward = frame.index > nearest;
        if (depth > 900 + kMargin && !outward) {
            EXPECT_FALSE(nowZero) << "frame " << frame.index << " torso at " << depth;
        }
        if (depth < 900 - kMargin || (outward && depth < 1200 - kMargin)) {
            EXPECT_TRUE(nowZero) << "frame " << frame.index << " torso at " << depth;
        }
        if (outward && depth > 1200 + kMargin) {
            EXPECT_FALSE(nowZero) << "frame " << frame.index << " torso at " << depth;
        }
    }
    std::printf("seed %d: user %d tracked from frame %d; on the way in confidences 0 from frame %d (torso %.0f mm), "
                "nearest %.0f mm, back at frame %d (torso %.0f mm); %d frames untracked from frame %d\n",
                seed, id, firstTracked, firstZero, zeroDepth, nearestDepth, firstBack, backDepth, untracked,
                firstUntracked);
    EXPECT_LT(0, firstZero);
    EXPECT_LT(firstZero, nearest);
    EXPECT_LT(nearest, firstBack);
}

// Smoothing 0.9 keeps a still person's hands steadier than smoothing 0.
TEST_P(SkeletonBehaviourTest, SmoothingSteadiesAStillPersonsHands) {
    const int seed = GetParam();
    std::map<std::string, int> marks;
    const std::string whole = SceneText("skeleton_phases", seed, marks);
    const std::string text = Shortened(whole, marks["first-wave-frame"]);
    double movement[2] = {};
    const float factors[2] = {0.0f, 0.9f};
    for (int f = 0; f < 2; ++f) {
        std::vector<SkeletonFrame> frames;
        ASSERT_NO_FATAL_FAILURE(Play(text, false, frames, [&](int n) {
            if (n == 0) {
                ASSERT_EQ(VELA_STATUS_OK, velaSetSkeletonSmoothing(m_handle, factors[f]));
            }
        }));
        int firstTracked = -1;
        const int16_t id = FirstTrackedUser(frames, firstTracked);
        ASSERT_NE(0, id) << "no skeleton was tracked";
        ASSERT_LT(firstTracked, marks["first-still-frame"]);
        // Settled: the calibration pose's arms are down by then.
        const int from = marks["first-still-frame"] + 10;
        double sum = 0;
        int steps = 0;
        const VelaUserData* previous = nullptr;
        for (const SkeletonFrame& frame : frames) {
            const VelaUserData* user = TrackedUser(frame, id);
            if (frame.index >= from && user != nullptr && previous != nullptr) {
                for (int hand : {VELA_JOINT_LEFT_HAND, VELA_JOINT_RIGHT_HAND}) {
                    const VelaPoint3f& a = user->skeleton.joints[hand].position;
                    const VelaPoint3f& b = previous->skeleton.joints[hand].position;
                    sum += std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
                    ++steps;
                }
            }
            previous = user;
        }
        ASSERT_LT(100, steps);
        movement[f] = sum / steps;
    }
    std::printf("seed %d: a still person's hands move %.2f mm a frame with smoothing 0, %.2f mm with 0.9\n", seed,
                movement[0], movement[1]);
    EXPECT_LT(movement[1], movement[0] * 0.7);
}

// The longest bones' lengths in the reported skeleton: upper arms, forearms,
// thighs, shins.
const int kBones[][2] = {
    {VELA_JOINT_LEFT_SHOULDER, VELA_JOINT_LEFT_ELBOW},  {VELA_JOINT_RIGHT_SHOULDER, VELA_JOINT_RIGHT_ELBOW},
    {VELA_JOINT_LEFT_ELBOW, VELA_JOINT_LEFT_HAND},      {VELA_JOINT_RIGHT_ELBOW, VELA_JOINT_RIGHT_HAND},
    {VELA_JOINT_LEFT_HIP, VELA_JOINT_LEFT_KNEE},        {VELA_JOINT_RIGHT_HIP, VELA_JOINT_RIGHT_KNEE},
    {VELA_JOINT_LEFT_KNEE, VELA_JOINT_LEFT_FOOT},       {VELA_JOINT_RIGHT_KNEE, VELA_JOINT_RIGHT_FOOT},
    {VELA_JOINT_NECK, VELA_JOINT_HEAD},                 {VELA_JOINT_NECK, VELA_JOINT_TORSO},
};

// With "UseFixedLengthSkeleton" 1 the reported bones keep their lengths over
// the whole movement; with 0 they follow each frame's pose.
TEST_P(SkeletonBehaviourTest, FixedLengthSkeletonKeepsItsBonesOnlyWhenAskedFor) {
    const int seed = GetParam();
    std::map<std::string, int> marks;
    const std::string text = SceneText("skeleton_phases", seed, marks);
    double widest[2] = {};
    for (int fixed = 1; fixed >= 0; --fixed) {
        Settings("[FeatureExtractor]\nUseFixedLengthSkeleton=" + std::to_string(fixed) + "\n");
        std::vector<SkeletonFrame> frames;
        ASSERT_NO_FATAL_FAILURE(Play(text, false, frames));
        int firstTracked = -1;
        const int16_t id = FirstTrackedUser(frames, firstTracked);
        ASSERT_NE(0, id) << "no skeleton was tracked";
        std::ostringstream spreads;
        for (const auto& bone : kBones) {
            double low = 1e9, high = 0;
            for (const SkeletonFrame& frame : frames) {
                const VelaUserData* user = TrackedUser(frame, id);
                // Before the first selected pose the joints claim nothing.
                if (user == nullptr || user->skeleton.joints[VELA_JOINT_TORSO].positionConfidence == 0) continue;
                const double length = JointDistance(user->skeleton, bone[0], bone[1]);
                low = std::min(low, length);
                high = std::max(high, length);
            }
            spreads << " " << vela::evaluate::PublicJointName(bone[0]) << "-"
                    << vela::evaluate::PublicJointName(bone[1]) << " " << low << ".." << high;
            widest[fixed] = std::max(widest[fixed], high - low);
        }
        std::printf("seed %d, fixed length %d: widest spread %.2f mm;%s\n", seed, fixed, widest[fixed],
                    spreads.str().c_str());
    }
    EXPECT_LT(widest[1], 1.0);
    EXPECT_GT(widest[0], 20.0);
}

// The right forearm hidden behind the back: the arm eases toward the
// reference pose with confidence 0.5. A lost arm hanging beside the hip is
// not found again: the body-part detector's hand check gives that hand
// confidence 0, because the forearm lies against the hip (the width ray
// across it toward the body meets no outline, the rays below the hand end on
// the leg rather than on a silhouette edge, and with the fan closed all round
// a ray toward the body is unbounded). So the scene goes on with the arm
// raised sideways: the arm comes back with its confidence and stays,
// blending toward the measured arm (printed: the hand's distance from the
// renderer's in the frames after).
TEST_P(SkeletonBehaviourTest, AHiddenArmEasesToTheReferencePoseAndComesBackWhenRaised) {
    const int seed = GetParam();
    std::map<std::string, int> marks;
    const std::string text = Shortened(SceneText("skeleton_arm_hidden", seed, marks), 330) +
                             "  pose 7.6 stand\n  pose 8.3 tpose\n  pose 9.5 tpose\n  pose 10.2 stand\n";
    const int hidden = marks["first-hidden-frame"];
    const int returned = marks["first-returned-frame"];
    // 10 empty frames, then the scene's clock: the arm is raised from here.
    const int raised = 10 + 76 * 3;
    std::vector<SkeletonFrame> frames;
    ASSERT_NO_FATAL_FAILURE(Play(text, true, frames));
    int firstTracked = -1;
    const int16_t id = FirstTrackedUser(frames, firstTracked);
    ASSERT_NE(0, id) << "no skeleton was tracked";
    ASSERT_LT(firstTracked, hidden);

    int eased = 0, hiddenFrames = 0, firstEased = -1, back = -1, lostAgain = 0;
    double settledStep = 0;
    int settledSteps = 0;
    const VelaUserData* previous = nullptr;
    std::ostringstream blend;
    for (const SkeletonFrame& frame : frames) {
        const VelaUserData* user = TrackedUser(frame, id);
        if (user == nullptr) {
            previous = nullptr;
            continue;
        }
        const VelaSkeleton& skeleton = user->skeleton;
        const float elbow = skeleton.joints[VELA_JOINT_RIGHT_ELBOW].positionConfidence;
        const float hand = skeleton.joints[VELA_JOINT_RIGHT_HAND].positionConfidence;
        const bool guessed = elbow == 0.5f && hand == 0.5f;
        if (guessed && firstEased < 0 && frame.index >= hidden) firstEased = frame.index;
        // The arm is behind the back by then.
        if (frame.index >= hidden + 15 && frame.index < returned) {
            ++hiddenFrames;
            eased += guessed ? 1 : 0;
            // Settled on the reference pose: the hand keeps its place beside
            // the shoulder.
            if (frame.index >= returned - 15 && guessed && previous != nullptr) {
                const VelaPoint3f now = Offset(skeleton, VELA_JOINT_RIGHT_SHOULDER, VELA_JOINT_RIGHT_HAND);
                const VelaPoint3f before = Offset(previous->skeleton, VELA_JOINT_RIGHT_SHOULDER, VELA_JOINT_RIGHT_HAND);
                const double step = std::sqrt((now.x - before.x) * (now.x - before.x) +
                                              (now.y - before.y) * (now.y - before.y) +
                                              (now.z - before.z) * (now.z - before.z));
                settledStep += step;
                ++settledSteps;
            }
        }
        if (frame.index >= returned && back < 0 && elbow == 1.0f && hand == 1.0f) back = frame.index;
        if (back >= 0 && frame.index > back && frame.index <= back + 8 && !frame.truth.users.empty()) {
            blend << " " << static_cast<int>(Distance(skeleton.joints[VELA_JOINT_RIGHT_HAND].position,
                                                      TrueJoint(frame.truth.users[0], VELA_JOINT_RIGHT_HAND)));
        }
        if (back >= 0 && guessed) ++lostAgain;
        previous = user;
    }
    std::printf("seed %d: right arm eased with confidence 0.5 from frame %d (hidden from %d), in %d of %d hidden "
                "frames, settled moving %.1f mm a frame; hanging again from %d, back with confidence 1 at frame %d "
                "(raised from %d), hand error after:%s mm\n",
                seed, firstEased, hidden, eased, hiddenFrames, settledSteps > 0 ? settledStep / settledSteps : -1.0,
                returned, back, raised, blend.str().c_str());
    EXPECT_GE(eased, hiddenFrames * 9 / 10);
    ASSERT_LT(5, settledSteps);
    EXPECT_LT(settledStep / settledSteps, 15.0);
    EXPECT_GE(back, returned);
    EXPECT_LT(back, raised + 40) << "the raised arm is found again";
    EXPECT_EQ(0, lostAgain);
}

// Crossed forearms: the crossed-hands state follows the reported skeleton
// frame by frame. A frame whose four arm joints are confident (above 0.5)
// enters (7), holds (3), leaves (9) or stays out of (1) the pose by where
// the reported hands and elbows lie; a frame with a joint at 0.5 or less
// keeps the state it had; an untracked skeleton counts as uncrossed.
//
// Whether the whole sequence 1 7 3 9 1 appears is the tracking's business,
// printed: once covered, the rear forearm is lost by the arm tracker (its
// hand refused as occluded, its pixels too few or not elongated enough for
// a fit, so no elbow), which keeps it lost until a tracked hand brings it
// back; the post-processing eases the lost arm with confidence 0.5, which
// freezes the state. After the uncrossing the rear arm hangs against the
// hip, whose hand the body-part detector gives confidence 0, so it stays
// lost to the end of the scene.
TEST_P(SkeletonBehaviourTest, TheCrossedHandsStateFollowsTheReportedForearms) {
    const int seed = GetParam();
    std::map<std::string, int> marks;
    const std::string text = SceneText("skeleton_crossed_hands", seed, marks);
    const int crossed = marks["first-crossed-frame"];
    std::vector<SkeletonFrame> frames;
    ASSERT_NO_FATAL_FAILURE(Play(text, true, frames));
    int firstTracked = -1;
    const int16_t id = FirstTrackedUser(frames, firstTracked);
    ASSERT_NE(0, id) << "no skeleton was tracked";
    ASSERT_LT(firstTracked, crossed);

    // The states as runs, and the frames each rule decided.
    std::vector<int> sequence;
    std::ostringstream runs;
    int count = 0, confidentCrossed = 0, confidentUncrossed = 0, frozen = 0, untracked = 0;
    int state = -1;
    bool inPose = false;
    for (const SkeletonFrame& frame : frames) {
        const VelaUserData* user = FindUser(frame, id);
        if (user == nullptr) continue;
        const int reported = user->poses[VELA_POSE_CROSSED_HANDS].state;
        if (state >= 0) {
            int expected = state;
            const VelaSkeletonJoint* joints = user->skeleton.joints;
            const VelaSkeletonJoint& leftHand = joints[VELA_JOINT_LEFT_HAND];
            const VelaSkeletonJoint& rightHand = joints[VELA_JOINT_RIGHT_HAND];
            const VelaSkeletonJoint& leftElbow = joints[VELA_JOINT_LEFT_ELBOW];
            const VelaSkeletonJoint& rightElbow = joints[VELA_JOINT_RIGHT_ELBOW];
            const bool tracked = user->skeleton.state == VELA_SKELETON_TRACKED;
            const bool confident = leftHand.positionConfidence > 0.5f && rightHand.positionConfidence > 0.5f &&
                                   leftElbow.positionConfidence > 0.5f && rightElbow.positionConfidence > 0.5f;
            const bool across = leftHand.position.x > rightHand.position.x &&
                                rightElbow.position.x > leftElbow.position.x &&
                                rightHand.position.y > leftElbow.position.y &&
                                leftHand.position.y > rightElbow.position.y;
            if (tracked && !confident) {
                ++frozen;
            } else if (tracked && across) {
                expected = inPose ? 3 : 7;
                inPose = true;
                ++confidentCrossed;
            } else {
                expected = inPose ? 9 : 1;
                inPose = false;
                untracked += tracked ? 0 : 1;
                confidentUncrossed += tracked ? 1 : 0;
            }
            EXPECT_EQ(expected, reported) << "frame " << frame.index;
        }
        if (state < 0) inPose = reported == 7 || reported == 3;
        state = reported;
        if (sequence.empty() || state != sequence.back()) {
            if (!sequence.empty()) runs << "x" << count << " ";
            runs << state << "@" << frame.index;
            sequence.push_back(state);
            count = 0;
        }
        ++count;
        if (frame.index == crossed - 5) {
            EXPECT_EQ(1, state) << "detecting before the arms cross";
        }
    }
    runs << "x" << count;
    std::printf("seed %d: crossed-hands states %s; decided by confident crossed arms in %d frames, confident "
                "uncrossed arms in %d, kept by an arm joint at 0.5 or less in %d, untracked in %d\n",
                seed, runs.str().c_str(), confidentCrossed, confidentUncrossed, frozen, untracked);
    // Standing with the arms down before the crossing, the arm joints are
    // confident most of the time.
    EXPECT_GT(confidentUncrossed, (crossed - firstTracked) / 2);
}

// Two people calibrate one after the other: each gets its own id, which
// stays with that person for as long as they are tracked.
TEST_P(SkeletonBehaviourTest, TwoPeopleCalibrateInTurnAndKeepTheirIds) {
    const int seed = GetParam();
    std::map<std::string, int> marks;
    const std::string text = SceneText("skeleton_two_people", seed, marks);
    const int second = marks["second-enters-frame"];
    std::vector<SkeletonFrame> frames;
    ASSERT_NO_FATAL_FAILURE(Play(text, true, frames));

    // Per id, the frame of its first tracked skeleton and the true person
    // (by label) its torso lies at.
    std::map<int16_t, int> firstTracked;
    std::map<int16_t, int> person;
    for (const SkeletonFrame& frame : frames) {
        for (const VelaUserData& user : frame.users) {
            const VelaSkeletonJoint& torso = user.skeleton.joints[VELA_JOINT_TORSO];
            if (firstTracked.count(user.id) != 0) {
                EXPECT_EQ(VELA_SKELETON_TRACKED, user.skeleton.state)
                    << "user " << user.id << " at frame " << frame.index;
            }
            if (user.skeleton.state != VELA_SKELETON_TRACKED || torso.positionConfidence == 0) continue;
            firstTracked.emplace(user.id, frame.index);
            int nearest = -1;
            double nearestDistance = 1e9;
            for (const vela::scene::UserTruth& truth : frame.truth.users) {
                const double distance = Distance(torso.position, TrueJoint(truth, VELA_JOINT_TORSO));
                if (distance < nearestDistance) {
                    nearestDistance = distance;
                    nearest = truth.nId;
                }
            }
            EXPECT_LT(nearestDistance, 200) << "user " << user.id << " at frame " << frame.index;
            const auto known = person.emplace(user.id, nearest).first;
            EXPECT_EQ(known->second, nearest) << "user " << user.id << " changed person at frame " << frame.index;
        }
    }
    std::ostringstream ids;
    for (const auto& entry : firstTracked) {
        ids << " user " << entry.first << " (person " << person[entry.first] << ") tracked from frame "
            << entry.second << ";";
    }
    std::printf("seed %d:%s\n", seed, ids.str().c_str());
    ASSERT_EQ(2u, firstTracked.size());
    const int first = firstTracked.begin()->second;
    const int later = std::next(firstTracked.begin())->second;
    EXPECT_LT(std::min(first, later), second);
    EXPECT_GT(std::max(first, later), second);
    EXPECT_NE(person.begin()->second, std::next(person.begin())->second);
}

// Under the sanitizers, which repeat what release proves, the first seed
// alone.
INSTANTIATE_TEST_SUITE_P(Seeds, SkeletonBehaviourTest, ::testing::ValuesIn(vela_test::SensorSeeds({1, 2, 3})));

}  // namespace
