// The validator's depth score on rendered people and flat objects with the
// sensor's effects on, through the skeleton test kit in truth mode (the
// renderer's labels, its exact pose for the sampling step, the QQVGA level
// as the pipeline passes it). The sensor's noise grows with distance and the body's relief with its
// size: people of 1.2 to 2 m from 1.5 to 4.5 m have relief, flat objects
// at any of those distances have none.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Validator.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "PoseDecoys.h"
#include "SkeletonFrameSession.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnSceneMetaData.h"

namespace validator_relief_on_scene_test {

using namespace skeleton_test_kit;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer run repeats what release proves on one seed.
const int kSeeds[] = {1};
#else
const int kSeeds[] = {1, 2, 3};
#endif

const float kElevation = 1000;  // the camera's, level

std::string Scene(int seed, const std::string& content, int frames) {
    return "camera resolution=320x240 elevation=1000\nsensor seed=" + std::to_string(seed) + "\nframes count=" +
           std::to_string(frames) + " fps=15\nwall z=6000\n" + content;
}

// The room's box around an object the renderer has no label for: room x,
// height above the floor, depth.
struct Region {
    float x0, x1, y0, y1, z0, z1;
};

struct Shares {
    int frames = 0;
    int relief = 0;  // frames whose depth score is above 0.5
    float lowest = 1;
    float highest = 0;
};

// The depth score of person 0's true pose in each frame. With a region the
// person stands out of view and the object's pixels inside it are labelled
// as the person, with the pose moved onto the object at depth `objectZ`.
void Score(const std::string& scene, const Region* region, float objectZ, Shares& shares) {
    FrameSession session;
    ASSERT_TRUE(session.Open(scene, SessionOptions())) << session.Error();
    if (region != nullptr) {
        ASSERT_TRUE(session.Next());
        const WorldPointConverter<float>* converter = session.Level(QQVGA).converter;
        const Region r = *region;
        session.SetLabelHook([converter, r](const vela::scene::RenderedFrame& frame, xn::SceneMetaData& labels) {
            const int factor = frame.nWidth / static_cast<int>(labels.XRes());
            for (int y = 0; y < static_cast<int>(labels.YRes()); ++y) {
                for (int x = 0; x < static_cast<int>(labels.XRes()); ++x) {
                    const size_t i = static_cast<size_t>(y * factor * frame.nWidth + x * factor);
                    const int d = frame.depth[i];
                    if (frame.users[i] != 0 || d == 0) {
                        continue;
                    }
                    const Vector3D<float> p = converter->WorldPt(
                        Vector3D<float>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(d)));
                    const float height = p.y + kElevation;
                    if (p.x > r.x0 && p.x < r.x1 && height > r.y0 && height < r.y1 && d > r.z0 && d < r.z1) {
                        labels.WritableData()[y * labels.XRes() + x] = 1;
                    }
                }
            }
        });
    }
    Validator validator;
    // The camera starts the scene over after its last frame.
    while (session.SceneFrame() + 1 < session.Renderer().FrameCount() && session.Next()) {
        PersonFrame& person = session.Person(0);
        ASSERT_NE(nullptr, person.user);
        const DepthMapContainer& level = session.Level(QQVGA);
        Pose pose = session.TruePose(0);
        if (region != nullptr) {
            const Vector3D<float> torso = pose.torso.m_origin;
            pose = BodyShifted(pose, Vector3D<float>(-torso.x, 0, objectZ - torso.z));
        }
        PoseWithOrientations output;
        output.Update(pose, PoseCandidateInfo());
        validator.GeneratePointSamples(*level.depthMap, level, *person.user, level.labelMap->Data(), output,
                                       person.body);
        ASSERT_GT(validator.Samples().Size(), 10);
        const float score = validator.ComputePureDepthScores();
        ++shares.frames;
        shares.relief += score > 0.5f ? 1 : 0;
        shares.lowest = std::min(shares.lowest, score);
        shares.highest = std::max(shares.highest, score);
    }
}

// Standing people of 1.2 to 2 m at 1.5 to 4.5 m, one behind a table that
// hides the legs above the knee, and one walking across: the depth score
// is above 0.5 in at least 80 % of the frames over the seeds. Measured on
// 14 frames of three seeds, the relief above the noise at the 20th
// percentile of the frames is 275 mm² for the child at 2.5 m and 790 mm²
// for the adult at 2 m, where a fixed ramp of 800 to 1500 mm² scored 0.
TEST(ValidatorReliefOnSceneTest, PeopleHaveReliefAtEveryDistance) {
    const struct {
        int height;
        int z;
        const char* extra;  // what else the person does or stands behind
    } cases[] = {
        {1200, 2500, ""},
        {1500, 4500, ""},
        {1750, 2000, ""},
        {2000, 1500, ""},
        {1750, 2500, "table"},
        {1500, 3000, "walk"},
    };
    for (const auto& c : cases) {
        const std::string z = std::to_string(c.z);
        const std::string extra = c.extra;
        std::string people = extra == "table" ? "box center=0,375," + std::to_string(c.z - 500) + " size=1400,750,700\n"
                                              : std::string();
        people += "person height=" + std::to_string(c.height) + (extra == "walk" ? " walk=on" : "") + "\n";
        people += extra == "walk" ? "  at 0 pos=-300," + z + " yaw=0\n  at 1 pos=500," + z + "\n"
                                  : "  at 0 pos=100," + z + " yaw=0\n";
        people += "  pose 0 stand\n";
        Shares shares;
        for (int seed : kSeeds) {
            Score(Scene(seed, people, 4), nullptr, 0, shares);
        }
        std::printf("%d mm at %d mm %s: relief in %d of %d frames, scores %.2f to %.2f\n", c.height, c.z, c.extra,
                    shares.relief, shares.frames, shares.lowest, shares.highest);
        EXPECT_GE(shares.relief, 0.8 * shares.frames) << c.height << " mm at " << c.z << " mm " << c.extra;
    }
}

// Flat objects labelled as a user, with a person's pose moved onto them:
// a board cut to a person's outline, a board leaning back 15 degrees on a
// wall, a door standing open 30 degrees. Their residual about a plane is
// the sensor's noise alone, which at 4.5 m (about 1400 mm²) the fixed
// ramp took for a body in most frames. Near, their depth score is never
// above 0.5. At 4.5 m, where the noise of one frame's residual is as large
// as a child's relief, it is in 3 to 7 of 11 frames (45 % over the seeds):
// never the 80 % a start needs, and at most 60 % over the seeds.
TEST(ValidatorReliefOnSceneTest, FlatObjectsHaveNoReliefAtAnyDistance) {
    const auto board = [](int z) {
        const std::string Z = std::to_string(z);
        return "box center=0,1640," + Z + " size=220,260,20\nbox center=0,1180," + Z +
               " size=440,660,20\nbox center=-110,425," + Z + " size=170,850,20\nbox center=110,425," + Z +
               " size=170,850,20\nbox center=-270,1120," + Z + " size=100,560,20\nbox center=270,1120," + Z +
               " size=100,560,20\n";
    };
    const auto leaning = [](int z) {
        std::string boxes;
        // Slats 100 mm high, each 27 mm further back than the one below.
        for (int k = 0; k < 18; ++k) {
            const int y = 50 + 100 * k;
            boxes += "box center=0," + std::to_string(y) + "," + std::to_string(z + y * 27 / 100) +
                     " size=600,100,20\n";
        }
        return boxes;
    };
    const auto door = [](int z) { return "box center=0,1000," + std::to_string(z) + " size=900,2000,40 yaw=30\n"; };
    const struct {
        const char* name;
        int z;
        std::string objects;
        Region region;
        float poseZ;
    } cases[] = {
        {"board", 2500, board(2500), {-500, 500, 30, 2100, 2100, 2900}, 2500},
        {"board", 4500, board(4500), {-500, 500, 30, 2100, 4100, 4900}, 4500},
        {"leaning board", 4500, leaning(4500), {-500, 500, 30, 2100, 4400, 5100}, 4750},
        {"door", 3500, door(3500), {-600, 600, 30, 2100, 3100, 3900}, 3500},
    };
    const std::string away = "person height=1750\n  at 0 pos=-5000,2600 yaw=0\n  pose 0 stand\n";
    for (const auto& c : cases) {
        int relief = 0, frames = 0;
        for (int seed : kSeeds) {
            Shares shares;
            // The first frame only starts the labelling.
            Score(Scene(seed, c.objects + away, 13), &c.region, c.poseZ, shares);
            std::printf("%s at %d mm, seed %d: relief in %d of %d frames, scores %.2f to %.2f\n", c.name, c.z, seed,
                        shares.relief, shares.frames, shares.lowest, shares.highest);
            EXPECT_GE(shares.frames, 11);
            EXPECT_LT(shares.relief, c.z < 3000 ? 0.5 : 0.8 * shares.frames)
                << c.name << " at " << c.z << " mm, seed " << seed;
            relief += shares.relief;
            frames += shares.frames;
        }
        EXPECT_LE(relief, 0.6 * frames) << c.name << " at " << c.z << " mm";
    }
}

}  // namespace validator_relief_on_scene_test
