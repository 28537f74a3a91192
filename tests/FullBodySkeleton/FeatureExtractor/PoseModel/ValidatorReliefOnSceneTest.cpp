// The validator's depth score, and its verdict on whether a user is a
// starting human, over whole runs of rendered people and flat objects with
// the sensor's effects on, through the skeleton test kit (the QQVGA level as
// the pipeline passes it): people labelled by the renderer with their true
// poses, objects brought into view and labelled by the scene analysis, as
// the user tracker sees them, with a person's pose moved onto them. The
// sensor's noise grows with distance and the body's relief with its size:
// people of 1.2 to 2 m from 1.5 to 4.5 m have relief and are accepted
// within seconds; flat objects up to 5 m have none and are never accepted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Validator.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "PoseDecoys.h"
#include "SceneAnalyzer/SceneAnalyzer.h"
#include "SanitizerBuild.h"
#include "SkeletonFrameSession.h"
#include "TruePose.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnSceneMetaData.h"

namespace validator_relief_on_scene_test {

using namespace skeleton_test_kit;

const float kElevation = 1000;  // the camera's, level
const int kFps = 30;

std::string Scene(int seed, const std::string& content, int frames) {
    return "camera resolution=320x240 elevation=1000\nsensor seed=" + std::to_string(seed) + "\nframes count=" +
           std::to_string(frames) + " fps=" + std::to_string(kFps) + "\nwall z=6000\n" + content;
}

// One user's run: its depth scores and the validator's verdicts.
struct UserRun {
    int frames = 0;
    int relief = 0;       // frames whose depth score is above 0.5
    int othersPass = 0;   // frames whose six other scores pass the starting test
    int acceptedAt = -1;  // the first frame that finds a starting human (from 1)
    int accepted = 0;     // frames that do
    float highestShare = 0;  // of the starting-human test, once the verdict speaks

    void Add(const Validator& validator) {
        const Validator::ValidatorScores& s = validator.ScoreRecord(0);
        ++frames;
        relief += s.depthScore > 0.5f ? 1 : 0;
        const float others =
            s.poseScore * s.jointsDepthScore * s.rendererScore * s.movementScore * s.sittingScore * s.legCoverageScore;
        othersPass += others > 0.5f ? 1 : 0;
        if (validator.IsStartingHuman()) {
            acceptedAt = acceptedAt < 0 ? frames : acceptedAt;
            ++accepted;
        }
        if (validator.HistorySize() > 9) {
            highestShare = std::max(highestShare, validator.StartingHumanPercentage());
        }
    }
};

// Standing people of 1.2 to 2 m at 1.5 to 4.5 m, one behind a table that
// hides the legs above the knee, and one walking across, with their true
// poses: the depth score is above 0.5 in at least 80 % of the frames over
// the seeds, and each is a starting human within 2.5 s in every seed (the
// tenth frame at the earliest, when the verdict first speaks; measured over
// ten seeds, by the tenth frame but for the child at 2.5 m, by frame 30).
// The relief above the noise at the 20th percentile of the frames is 240
// to 300 mm² for the child at 2.5 m and 750 to 810 mm² for the adult at
// 2 m (three seeds), where a fixed ramp of 800 to 1500 mm² scored 0. At
// 4.5 m the person has relief in every frame but is a starting human only
// within 6 s (frame 10 to 163 over ten seeds): the sensor's holes in the
// hair fall under the head's test points and zero the joints-depth score
// in a fifth of the frames.
TEST(ValidatorReliefOnSceneTest, PeopleHaveReliefAndAreStartingHumansWithinSeconds) {
    const struct {
        int height;
        int z;
        const char* extra;  // what else the person does or stands behind
        float seconds;      // to a starting human
    } cases[] = {
        {1200, 2500, "", 2.5f},      {1500, 4500, "", 6},     {1750, 2000, "", 2.5f},
        {2000, 1500, "", 2.5f},      {1750, 2500, "table", 2.5f}, {1500, 3000, "walk", 2.5f},
    };
    for (const auto& c : cases) {
        const int frames = static_cast<int>(c.seconds * kFps);
        const std::string z = std::to_string(c.z);
        const std::string extra = c.extra;
        std::string people = extra == "table" ? "box center=0,375," + std::to_string(c.z - 500) + " size=1400,750,700\n"
                                              : std::string();
        people += "person height=" + std::to_string(c.height) + (extra == "walk" ? " walk=on" : "") + "\n";
        people += extra == "walk" ? "  at 0 pos=-300," + z + " yaw=0\n  at 1 pos=500," + z + "\n"
                                  : "  at 0 pos=100," + z + " yaw=0\n";
        people += "  pose 0 stand\n";
        int relief = 0;
        int validated = 0;
        for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
            SCOPED_TRACE(std::to_string(c.height) + " mm at " + z + " mm " + extra + ", seed " + std::to_string(seed));
            FrameSession session;
            ASSERT_TRUE(session.Open(Scene(seed, people, frames), SessionOptions())) << session.Error();
            Validator validator;
            UserRun run;
            for (int frame = 0; frame < frames && session.Next(); ++frame) {
                PersonFrame& person = session.Person(0);
                ASSERT_NE(nullptr, person.user);
                const DepthMapContainer& level = session.Level(QQVGA);
                PoseWithOrientations output;
                output.Update(session.TruePose(0), PoseCandidateInfo());
                validator.Run(*level.depthMap, level, *person.user, level.labelMap->Data(), output, nullptr,
                              person.body, frame);
                run.Add(validator);
            }
            std::printf("%d mm at %d mm %s, seed %d: relief in %d of %d frames, a starting human from frame %d\n",
                        c.height, c.z, c.extra, seed, run.relief, run.frames, run.acceptedAt);
            EXPECT_EQ(frames, run.frames);
            EXPECT_NE(-1, run.acceptedAt) << "never a starting human in " << frames << " frames";
            relief += run.relief;
            validated += run.frames;
        }
        EXPECT_GE(relief, 0.8 * validated) << c.height << " mm at " << c.z << " mm " << c.extra;
    }
}

// A board 20 mm thick cut to a person's outline (head, torso, arms hanging
// beside it, legs), upright or leaning back on a wall: the depth of its
// front is `depth` at the floor and grows by `lean` mm per mm of height.
// `boxes` draws it with its centre at a room x, in bands 100 mm high.
struct FlatObject {
    const char* name;
    std::function<std::string(int)> boxes;
    int centre;
    float depth;
    float lean;

    float SurfaceDepth(float height) const { return depth + lean * height; }
};

std::string Box(int x, int y, int z, int w, int h, int d, int yaw = 0) {
    return "box center=" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) +
           " size=" + std::to_string(w) + "," + std::to_string(h) + "," + std::to_string(d) +
           (yaw != 0 ? " yaw=" + std::to_string(yaw) : std::string()) + "\n";
}

FlatObject PersonBoard(const char* name, int x, int z, float lean) {
    const auto boxes = [z, lean](int at) {
        std::string text;
        for (int band = 0; band < 18; ++band) {
            const int y = 100 * band + 50;
            const int bandZ = z + static_cast<int>(std::lround(lean * static_cast<float>(y)));
            if (y < 850) {
                text += Box(at - 110, y, bandZ, 170, 100, 20) + Box(at + 110, y, bandZ, 170, 100, 20);
            } else if (y < 1510) {
                text += Box(at, y, bandZ, 440, 100, 20);
            } else {
                text += Box(at, y, bandZ, 220, 100, 20);
            }
            if (y > 840 && y < 1400) {
                text += Box(at - 270, y, bandZ, 100, 100, 20) + Box(at + 270, y, bandZ, 100, 100, 20);
            }
        }
        return text;
    };
    return {name, boxes, x, static_cast<float>(z), lean};
}

// Objects come in from the side nearer to them, 50 mm a frame (the scene
// analysis takes much more new foreground in one frame for the camera
// moving), over kSlideFrames after kEmptyFrames, and stand from then on.
const int kEmptyFrames = 10;
const int kSlideFrames = 66;
const int kSlide = 3300;

int ObjectX(const FlatObject& object, int frame) {
    const int left = std::max(0, kEmptyFrames + kSlideFrames - frame);
    const int side = object.centre < 0 ? -1 : 1;
    return object.centre + side * kSlide * std::min(left, kSlideFrames) / kSlideFrames;
}

std::string MovingObjects(const std::vector<FlatObject>& objects) {
    std::string text;
    char times[64];
    for (const FlatObject& object : objects) {
        for (int frame = kEmptyFrames; frame <= kEmptyFrames + kSlideFrames; ++frame) {
            const bool last = frame == kEmptyFrames + kSlideFrames;
            std::snprintf(times, sizeof times, last ? " from=%.5f\n" : " from=%.5f until=%.5f\n",
                          (frame - 0.5) / kFps, (frame + 0.5) / kFps);
            const std::string boxes = object.boxes(ObjectX(object, frame));
            for (size_t line = 0; line < boxes.size();) {
                const size_t end = boxes.find('\n', line);
                text += boxes.substr(line, end - line) + times;
                line = end + 1;
            }
        }
    }
    return text;
}

// The person's joints leaning back with the object's surface, about the
// feet, and moved onto it: the torso joint onto the surface at room x.
Pose OnObject(const PoseJoints& joints, const FlatObject& object, float roomX) {
    const Vector3D<float> feet = (joints.At(kFootRow, L) + joints.At(kFootRow, R)) / 2.0f;
    const float lean = std::atan(object.lean);
    const float c = std::cos(lean);
    const float s = std::sin(lean);
    // About world x: up turns away from the camera.
    const Matrix3X3<float> turn(1, 0, 0, 0, c, -s, 0, s, c);
    const auto tilt = [&feet, &turn](const Vector3D<float>& p) { return feet + turn * (p - feet); };
    PoseJoints leaning = joints;
    leaning.torso.m_origin = tilt(joints.torso.m_origin);
    leaning.torso.m_orientation = turn * joints.torso.m_orientation;
    leaning.head = tilt(joints.head);
    for (int row = 0; row < kPoseRows; ++row) {
        for (Side side : {L, R}) {
            leaning.At(static_cast<PoseRow>(row), side) = tilt(joints.At(static_cast<PoseRow>(row), side));
        }
    }
    const Vector3D<float> torso = leaning.torso.m_origin;
    // The image is mirrored: room x is world -x.
    const float z = object.SurfaceDepth(torso.y + kElevation);
    return ToPose(BodyShifted(leaning, Vector3D<float>(-roomX - torso.x, 0, z - torso.z)));
}

// The objects of one scene over a run of `frames`, brought in so that the
// scene analysis makes each a user, as a person walking in. Each of their
// users is validated, frame by frame, with the true pose of a person
// standing out of view moved onto the object (its torso joint onto the
// object's surface, at the user's centre across): every object gets the
// pose that fits it best, so that only what the validator sees in the depth
// can refuse it. A user that is not one of the objects is not validated.
void RunObjects(const std::vector<FlatObject>& objects, int seed, int frames, std::vector<UserRun>& runs) {
    SessionOptions options;
    options.mode = LabelMode::kLive;
    FrameSession session;
    ASSERT_TRUE(session.Open(Scene(seed,
                                   MovingObjects(objects) + "person height=1750\n  at 0 pos=-6000,2600 yaw=0\n"
                                                            "  pose 0 stand\n",
                                   frames),
                             options))
        << session.Error();
    // Per live user, its validator and its object.
    struct Validated {
        std::unique_ptr<Validator> validator;
        int object = -1;
    };
    std::map<int, Validated> users;
    runs.assign(objects.size(), UserRun());
    for (int frame = 0; frame < frames && session.Next(); ++frame) {
        const DepthMapContainer& level = session.Level(QQVGA);
        const PoseJoints pose = session.TrueJoints(0);
        for (int id = 1; id <= SceneAnalyzer::kMaxUsers; ++id) {
            const FeatureExtractor* extractor = session.Driver().GetFeatureExtractor(id);
            if (extractor == nullptr) {
                users.erase(id);
                continue;
            }
            const UserInfo& user = extractor->GetUserInfo();
            // The image is mirrored: room x is world -x.
            const float roomX = -user.com.x;
            Validated& validated = users[id];
            if (!validated.validator) {
                validated.validator.reset(new Validator);
            }
            if (validated.object < 0) {
                for (size_t k = 0; k < objects.size(); ++k) {
                    if (std::fabs(roomX - static_cast<float>(ObjectX(objects[k], frame))) < 600) {
                        validated.object = static_cast<int>(k);
                    }
                }
            }
            if (validated.object < 0) {
                continue;
            }
            const FlatObject& object = objects[static_cast<size_t>(validated.object)];
            PoseWithOrientations output;
            output.Update(OnObject(pose, object, roomX), PoseCandidateInfo());
            validated.validator->Run(*level.depthMap, level, user, level.labelMap->Data(), output, nullptr,
                                     session.Person(0).body, frame);
            runs[static_cast<size_t>(validated.object)].Add(*validated.validator);
        }
    }
}

// Boards cut to a person's outline brought into view, each a user with a
// person's pose moved onto it, over 20 seconds: upright at 2.5, 4.5 and
// 5 m, and leaning back 15 degrees on a wall at 3 and 4.5 m. Their residual
// about a plane is the sensor's noise alone, which at 4.5 m (about
// 1450 mm²) a fixed ramp of 800 to 1500 mm² took for a body in most frames.
// None is ever a starting human, and every other score passes in nearly
// all their frames, so that their relief alone refuses them. Measured over
// five seeds, the depth score is above 0.5 in 11 to 14 % of the frames at
// 2.5 m, a fifth to a quarter for the leaning board at 3 m (its bands step
// back 27 mm each), a third at 4.5 m and two fifths at 5 m, and in at most
// 69 % of any 32 frames (the verdict asks for four fifths). (A door brought in
// the same way is a user for only about a second: the scene analysis drops
// it.) Under a sanitizer one seed over 200 frames.
TEST(ValidatorReliefOnSceneTest, FlatObjectsAreNeverStartingHumans) {
    const int frames = vela_test::kUnderSanitizer ? 200 : 600;
    const std::vector<FlatObject> scenes[] = {
        {PersonBoard("board at 2.5 m", -700, 2500, 0), PersonBoard("leaning board at 3 m", 800, 3000, 0.268f)},
        {PersonBoard("board at 4.5 m", -1900, 4500, 0), PersonBoard("leaning board at 4.5 m", -650, 4500, 0.268f),
         PersonBoard("board at 5 m", 1400, 5000, 0)},
    };
    for (const std::vector<FlatObject>& objects : scenes) {
        std::vector<UserRun> total(objects.size());
        for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
            std::vector<UserRun> runs;
            RunObjects(objects, seed, frames, runs);
            ASSERT_EQ(objects.size(), runs.size());
            for (size_t k = 0; k < objects.size(); ++k) {
                const FlatObject& object = objects[k];
                const UserRun& run = runs[k];
                SCOPED_TRACE(std::string(object.name) + ", seed " + std::to_string(seed));
                std::printf("%s, seed %d: a user in %d frames, relief in %d, the other scores pass in %d, "
                            "starting-human share at most %.2f, a starting human in %d frames\n",
                            object.name, seed, run.frames, run.relief, run.othersPass, run.highestShare,
                            run.accepted);
                EXPECT_GE(run.frames, frames - 120);
                EXPECT_EQ(0, run.accepted);
                EXPECT_LE(run.highestShare, 0.75f);
                EXPECT_GE(run.othersPass, run.frames * 9 / 10);
                total[k].frames += run.frames;
                total[k].relief += run.relief;
            }
        }
        for (size_t k = 0; k < objects.size(); ++k) {
            EXPECT_LE(total[k].relief, (objects[k].depth < 4000 ? 0.3 : 0.5) * total[k].frames) << objects[k].name;
        }
    }
}

}  // namespace validator_relief_on_scene_test
