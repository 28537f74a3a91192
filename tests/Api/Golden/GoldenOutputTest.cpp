// Every output bit of both trackers, frame by frame, on rendered scenes at
// 320x240 and 640x480, folded into one checksum per scene, size and tracker
// and compared with values recorded from a known-good build. A change meant
// to make the trackers faster, not different, keeps every value; a change
// that alters the output on purpose records the new values in the same
// commit and says why.
//
// The user tracker's part: per frame the user map, the users' ids, states,
// boxes and centres of mass, the floor and its confidence. The hand
// tracker's part: per frame the hands' ids, positions and states and the
// gestures' types, positions and states, with wave, click and hand raise
// detected and a hand tracked from the first gesture seen while none is
// tracked, as an application starts one.
//
// Every normalisation takes the processor's reciprocal-square-root
// estimate, whose exact bits differ between processors, and the output's
// last bits with it: the values are recorded per estimate, each table under
// a checksum of the estimate itself.
//
// Set VELA_GOLDEN_PRINT=1 to print the table of what this build produces.

#include <OpenNI.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SceneRenderer/Scene.h"
#include "SyntheticCamera/DeviceUri.h"
#include "../TrackerTestSupport.h"
#include "SanitizerBuild.h"
#include "SquareRootEstimate.h"
#include "Vela.h"

namespace {

// A run's checksum, which takes the public points field by field too.
class Checksum : public vela_test::Checksum {
public:
    using vela_test::Checksum::Add;
    void Add(const VelaPoint3f& p) {
        Add(p.x);
        Add(p.y);
        Add(p.z);
    }
};

// What a run produced: the checksum and a few counts that show it hashed
// something worth having.
struct Outcome {
    uint64_t checksum = 0;
    int frames = 0;
    int framesWithUsers = 0;   // user tracker: frames reporting a user
    int framesWithHands = 0;   // hand tracker: frames reporting a hand
    int gestures = 0;          // hand tracker: gestures reported
};

struct GoldenCase {
    const char* scene;  // a file of the scene examples or of the user tracker's tests; "default": the built-in one
    int width;
    Outcome user;
    Outcome hand;
};

std::string ScenePath(const std::string& scene) {
    if (scene == "walk_in_pass_behind") {
        return std::string(VELA_USER_TRACKER_SCENES) + "/" + scene + ".scene";
    }
    return std::string(VELA_SCENE_EXAMPLES) + "/" + scene + ".scene";
}

class GoldenOutputTest : public vela_test::TrackerTest, public ::testing::WithParamInterface<GoldenCase> {
protected:
    void SetUp() override {
        vela_test::TrackerTest::SetUp();
        if (HasFatalFailure()) return;
        const GoldenCase& golden = GetParam();
        const std::string scene = golden.scene;
        vela::scene::Scene parsed;
        std::string error;
        if (scene == "default") {
            parsed = vela::scene::DefaultScene();
            m_uri = "synthetic://default?";
        } else {
            ASSERT_TRUE(vela::scene::LoadSceneFile(ScenePath(scene), parsed, error)) << error;
            m_uri = "synthetic://scene?file=" + vela::synthetic::EncodeUriValue(ScenePath(scene)) + "&";
        }
        m_frames = parsed.nFrames;
        m_uri += "resolution=" + std::to_string(golden.width) + "x" + std::to_string(golden.width * 3 / 4);
    }

    Outcome RunUserTracker() {
        Outcome outcome;
        openni::Device device;
        VelaUserTrackerHandle tracker = nullptr;
        EXPECT_EQ(openni::STATUS_OK, device.open(m_uri.c_str())) << m_uri;
        EXPECT_EQ(VELA_STATUS_OK, velaInitializeUserTrackerByDevice(&device, &tracker)) << LogText();
        Checksum sum;
        for (int i = 0; tracker != nullptr && i < m_frames; ++i) {
            VelaUserTrackerFrame* frame = nullptr;
            if (velaReadUserTrackerFrame(tracker, &frame) != VELA_STATUS_OK || frame == nullptr) {
                ADD_FAILURE() << "frame " << i << " not read: " << LogText();
                break;
            }
            ++outcome.frames;
            outcome.framesWithUsers += frame->userCount > 0 ? 1 : 0;
            sum.Add(frame->frameIndex);
            sum.Add(frame->userCount);
            for (int u = 0; u < frame->userCount; ++u) {
                const VelaUserData& user = frame->users[u];
                sum.Add(user.id);
                sum.Add(user.state);
                sum.Add(user.boundingBox.min);
                sum.Add(user.boundingBox.max);
                sum.Add(user.centerOfMass);
            }
            const VelaUserMap& map = frame->userMap;
            sum.Add(map.width);
            sum.Add(map.height);
            if (map.pixels != nullptr) {
                sum.Bytes(map.pixels, static_cast<size_t>(map.width) * static_cast<size_t>(map.height) * 2);
            }
            sum.Add(frame->floorConfidence);
            sum.Add(frame->floor.point);
            sum.Add(frame->floor.normal);
            velaUserTrackerFrameRelease(tracker, frame);
        }
        if (tracker != nullptr) velaShutdownUserTracker(tracker);
        device.close();
        outcome.checksum = sum.Value();
        return outcome;
    }

    Outcome RunHandTracker() {
        Outcome outcome;
        openni::Device device;
        VelaHandTrackerHandle tracker = nullptr;
        EXPECT_EQ(openni::STATUS_OK, device.open(m_uri.c_str())) << m_uri;
        EXPECT_EQ(VELA_STATUS_OK, velaInitializeHandTrackerByDevice(&device, &tracker)) << LogText();
        if (tracker != nullptr) {
            for (VelaGestureType type : {VELA_GESTURE_WAVE, VELA_GESTURE_CLICK, VELA_GESTURE_HAND_RAISE}) {
                EXPECT_EQ(VELA_STATUS_OK, velaStartGestureDetection(tracker, type));
            }
        }
        Checksum sum;
        for (int i = 0; tracker != nullptr && i < m_frames; ++i) {
            VelaHandTrackerFrame* frame = nullptr;
            if (velaReadHandTrackerFrame(tracker, &frame) != VELA_STATUS_OK || frame == nullptr) {
                ADD_FAILURE() << "frame " << i << " not read: " << LogText();
                break;
            }
            ++outcome.frames;
            bool tracked = false;
            sum.Add(frame->frameIndex);
            sum.Add(frame->handCount);
            for (int h = 0; h < frame->handCount; ++h) {
                const VelaHandData& hand = frame->hands[h];
                sum.Add(hand.id);
                sum.Add(hand.position);
                sum.Add(hand.state);
                tracked = tracked || (hand.state & VELA_HAND_STATE_TRACKED) != 0;
            }
            outcome.framesWithHands += frame->handCount > 0 ? 1 : 0;
            sum.Add(frame->gestureCount);
            for (int g = 0; g < frame->gestureCount; ++g) {
                const VelaGestureData& gesture = frame->gestures[g];
                sum.Add(gesture.type);
                sum.Add(gesture.currentPosition);
                sum.Add(gesture.state);
                ++outcome.gestures;
            }
            if (!tracked && frame->handCount == 0 && frame->gestureCount > 0) {
                int16_t id = 0;
                const VelaStatus started = velaStartHandTracking(tracker, &frame->gestures[0].currentPosition, &id);
                sum.Add(started);
            }
            velaHandTrackerFrameRelease(tracker, frame);
        }
        if (tracker != nullptr) velaShutdownHandTracker(tracker);
        device.close();
        outcome.checksum = sum.Value();
        return outcome;
    }

    std::string m_uri;
    int m_frames = 0;
};

void ExpectOutcome(const Outcome& expected, const Outcome& actual, const char* tracker) {
    EXPECT_EQ(expected.frames, actual.frames) << tracker;
    EXPECT_EQ(expected.framesWithUsers, actual.framesWithUsers) << tracker;
    EXPECT_EQ(expected.framesWithHands, actual.framesWithHands) << tracker;
    EXPECT_EQ(expected.gestures, actual.gestures) << tracker;
    EXPECT_EQ(expected.checksum, actual.checksum) << tracker << std::hex << ": expected 0x" << expected.checksum
                                                  << ", got 0x" << actual.checksum;
}

void Print(const GoldenCase& golden, const Outcome& user, const Outcome& hand) {
    std::printf("    {\"%s\", %d, {0x%016llxull, %d, %d, %d, %d}, {0x%016llxull, %d, %d, %d, %d}},\n", golden.scene,
                golden.width, static_cast<unsigned long long>(user.checksum), user.frames, user.framesWithUsers,
                user.framesWithHands, user.gestures, static_cast<unsigned long long>(hand.checksum), hand.frames,
                hand.framesWithUsers, hand.framesWithHands, hand.gestures);
}

// What was recorded for this scene and size under the processor's
// estimate (`estimate`, vela_test::EstimateChecksum): the parameter itself,
// the first table recorded, for an estimate without a table of its own.
const GoldenCase& RecordedFor(const GoldenCase& golden, uint64_t estimate);

TEST_P(GoldenOutputTest, EveryFrameMatchesTheRecordedOutput) {
    // Under a sanitizer 640x480 runs the short default scene alone: the long
    // scenes there only repeat the paths that their 320x240 runs and the
    // floor sweep and hand-life tests at 640x480 take under it too.
    if (vela_test::kUnderSanitizer && GetParam().width == 640 && std::strcmp(GetParam().scene, "default") != 0) {
        GTEST_SKIP() << "release only: " << GetParam().scene << " at 640x480";
    }
    const uint64_t estimate = vela_test::EstimateChecksum();
    const GoldenCase& recorded = RecordedFor(GetParam(), estimate);
    const Outcome user = RunUserTracker();
    const Outcome hand = RunHandTracker();
    const char* print = std::getenv("VELA_GOLDEN_PRINT");
    if (print != nullptr && std::strcmp(print, "1") == 0) {
        std::printf("    // estimate 0x%016llx\n", static_cast<unsigned long long>(estimate));
        Print(GetParam(), user, hand);
    }
    SCOPED_TRACE(testing::Message() << "this processor's square-root estimate: 0x" << std::hex << estimate
                                    << (&recorded == &GetParam() ? ", whose table may be the first one's: record its own "
                                                                   "from a build known to give that output elsewhere"
                                                                 : ""));
    ExpectOutcome(recorded.user, user, "user tracker");
    ExpectOutcome(recorded.hand, hand, "hand tracker");
}

// walk_in_pass_behind: two people, the second passing behind the first. In
// wave_to_track and gestures the person stands in view from the first frame
// and is learnt as background: the user tracker reports nobody there, and
// those rows hold its empty maps and the floor.
const GoldenCase kCases[] = {
    {"default", 320, {0x79d36b1f8970c032ull, 150, 108, 0, 0}, {0x9a62f431715a81a8ull, 150, 0, 6, 7}},
    {"default", 640, {0xf158d755b15403caull, 150, 109, 0, 0}, {0x209d008e707ec2ccull, 150, 0, 30, 5}},
    {"walk_in_out", 320, {0xc42bb338d7199e83ull, 300, 261, 0, 0}, {0xf44f374ba276a6b8ull, 300, 0, 53, 5}},
    {"walk_in_out", 640, {0xece6d2b859a626d2ull, 300, 261, 0, 0}, {0xef416c8ad6e3086full, 300, 0, 41, 10}},
    {"walk_in_pass_behind", 320, {0x07051f12127d8de1ull, 690, 563, 0, 0}, {0x29af6a98d79fa178ull, 690, 0, 57, 6}},
    {"walk_in_pass_behind", 640, {0x7c53214df38ba436ull, 690, 563, 0, 0}, {0x52f8efce609209d4ull, 690, 0, 0, 0}},
    {"wave_to_track", 320, {0xc15530e60a9a0d32ull, 300, 0, 0, 0}, {0x23e2bf598ff53e4cull, 300, 0, 142, 160}},
    {"wave_to_track", 640, {0x611ba0bd6ea80e49ull, 300, 0, 0, 0}, {0xe7405818aff16f6eull, 300, 0, 187, 150}},
    {"gestures", 320, {0xd3eefa0c6f64cb1dull, 480, 0, 0, 0}, {0xa013a026b307e5baull, 480, 0, 286, 216}},
    {"gestures", 640, {0xda7e639886bcc39full, 480, 0, 0, 0}, {0xd0159a6298ed9a25ull, 480, 0, 267, 226}},
};

// The same recorded under another estimate.
const GoldenCase kCasesEstimate6e47[] = {
    {"default", 320, {0xd3ff9b34417c92ebull, 150, 108, 0, 0}, {0x70776a550a9d00deull, 150, 0, 6, 7}},
    {"default", 640, {0x59a0bbe7f3da7099ull, 150, 109, 0, 0}, {0x37c9bd1dada6a110ull, 150, 0, 30, 5}},
    {"walk_in_out", 320, {0xdd1802fb412027b0ull, 300, 261, 0, 0}, {0x3fd0807afa9241afull, 300, 0, 53, 5}},
    {"walk_in_out", 640, {0x09e813f414375c64ull, 300, 261, 0, 0}, {0xc37c65da34b9dc16ull, 300, 0, 41, 10}},
    {"walk_in_pass_behind", 320, {0x6d133ebd118e203aull, 690, 563, 0, 0}, {0xc824163f1f396a55ull, 690, 0, 57, 6}},
    {"walk_in_pass_behind", 640, {0x69bae1cf0e9981b0ull, 690, 563, 0, 0}, {0x52f8efce609209d4ull, 690, 0, 0, 0}},
    {"wave_to_track", 320, {0xc41026a2f54ce3beull, 300, 0, 0, 0}, {0xac51c744af6d30faull, 300, 0, 142, 160}},
    {"wave_to_track", 640, {0x181dfc2f08e3496aull, 300, 0, 0, 0}, {0x9cd8e8787921d0c0ull, 300, 0, 187, 150}},
    {"gestures", 320, {0x476a8f73b00fcc45ull, 480, 0, 0, 0}, {0xc5c07db0cabcc6e5ull, 480, 0, 286, 216}},
    {"gestures", 640, {0x452f6d2937d60928ull, 480, 0, 0, 0}, {0x08eef9a832675c69ull, 480, 0, 267, 226}},
};

const struct {
    uint64_t estimate;
    const GoldenCase* cases;
    size_t count;
} kOtherEstimates[] = {
    {0x6e477d93435e3bedull, kCasesEstimate6e47, sizeof(kCasesEstimate6e47) / sizeof(kCasesEstimate6e47[0])},
};

const GoldenCase& RecordedFor(const GoldenCase& golden, uint64_t estimate) {
    for (const auto& table : kOtherEstimates) {
        if (table.estimate != estimate) {
            continue;
        }
        for (size_t i = 0; i < table.count; ++i) {
            if (std::strcmp(table.cases[i].scene, golden.scene) == 0 && table.cases[i].width == golden.width) {
                return table.cases[i];
            }
        }
    }
    return golden;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GoldenOutputTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             return std::string(info.param.scene) + "_" + std::to_string(info.param.width);
                         });

}  // namespace
