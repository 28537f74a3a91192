/*
 * Checks the scene text format end to end. ParseScene turns text into a Scene and resolves
 * relative file names, such as BVH clips, against the folder it is given; LoadSceneFile reads a
 * file first and then parses it. A SceneRenderer built from the parsed Scene renders frames
 * holding depth, user labels, body parts and ground truth. The tests check that every keyword
 * reaches its field and that each bad line fails with a message naming the line and the problem
 * while the target Scene stays unchanged. They also check that unreadable files are refused, and
 * that the example scenes and the default scene load and render something visible.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "RendererTestSupport.h"
#include "TempDir.h"
#include "UnreadableFiles.h"

namespace {

using namespace scene_test;

// One text uses every keyword, then each field is checked; the indented 'at', 'pose', action,
// 'bvh' and 'track' lines belong to the first 'person', and the second 'person' line starts a new
// person with default values.
TEST(SceneParser, ReadsEveryKeyword) {
    // The clip is copied into a temporary folder because ParseScene resolves 'bvh clip.bvh'
    // against the folder passed as its second argument.
    vela_test::TempDir dir;
    vela_test::WriteWholeFile(dir.File("clip.bvh"), vela_test::ReadWholeFile(std::string(VELA_SCENE_TEST_DATA) + "/simple.bvh"));
    const std::string text =
        "# comment line\n"
        "camera resolution=640x480 hfov=1.0 elevation=1200 tilt=7.5 mirror=off  # trailing comment\n"
        "sensor quantise=off shadow=off noise=0.2 dropouts=0.01 seed=42 max_depth=8000 zpd=120\n"
        "sensor levels=table field=0.5 blocks=0.25 edges=off fragments=off holes=off\n"
        "frames count=12 fps=15\n"
        "floor off\n"
        "wall z=4200\n"
        "wall x=-1800\n"
        "box center=500,250,3000 size=400,500,300 yaw=30\n"
        "person height=1650 girth=1.1 walk=off face=motion clothing=off hair=off fabric=light\n"
        "  at 0 pos=-100,2000 yaw=10\n"
        "  at 2 yaw=20\n"
        "  at 3 ground=180.5\n"
        "  pose 0 stand\n"
        "  pose 1 psi left_arm=80,10,90,80 spine=5,0,0 neck=0,0,20\n"
        "  wave 1..3 hand=left amplitude=100 period=0.5 blend=0.2\n"
        "  push 3..4 reach=300\n"
        "  raise 4..5\n"
        "  swipe 5..6 direction=left length=400\n"
        "  circle 6..8 radius=120 period=1.2 direction=cw\n"
        "  bvh clip.bvh start=8 end=12 speed=0.5 loop=on from=0.5 blend=0.1\n"
        "  track 2.5 hand=left\n"
        "  track 3\n"
        "person body=plain\n";
    Scene s;
    std::string error;
    // The error text is printed only on failure, so a rejected keyword shows the line the parser
    // stopped at.
    ASSERT_TRUE(ParseScene(text, dir.Path(), s, error)) << error;
    EXPECT_EQ(640, s.camera.nWidth);
    EXPECT_EQ(480, s.camera.nHeight);
    EXPECT_EQ(1.0f, s.camera.fHorizontalFov);
    EXPECT_EQ(1200.0, s.camera.dElevation);
    EXPECT_EQ(7.5, s.camera.dTilt);
    EXPECT_FALSE(s.camera.bMirror);
    EXPECT_FALSE(s.sensor.bQuantise);
    EXPECT_FALSE(s.sensor.bShadow);
    EXPECT_EQ(0.2, s.sensor.dNoise);
    EXPECT_EQ(0.01, s.sensor.dDropouts);
    EXPECT_EQ(42u, s.sensor.nSeed);
    // levels=table clears bDeviceLevels; each sensor switch given as off clears its flag.
    EXPECT_FALSE(s.sensor.bDeviceLevels);
    EXPECT_EQ(0.5, s.sensor.dNoiseField);
    EXPECT_EQ(0.25, s.sensor.dNoiseBlocks);
    EXPECT_FALSE(s.sensor.bEdges);
    EXPECT_FALSE(s.sensor.bFragments);
    EXPECT_FALSE(s.sensor.bHoles);
    EXPECT_EQ(8000, s.sensor.params.nDeviceMaxDepthValue);
    EXPECT_EQ(12, s.nFrames);
    EXPECT_EQ(15.0, s.dFps);
    EXPECT_FALSE(s.bFloor);
    // Walls keep file order, so index 1 is the 'wall x=-1800' line.
    ASSERT_EQ(2u, s.walls.size());
    EXPECT_EQ('x', s.walls[1].axis);
    EXPECT_EQ(-1800.0, s.walls[1].value);
    ASSERT_EQ(1u, s.boxes.size());
    EXPECT_EQ(30.0, s.boxes[0].yaw);
    ASSERT_EQ(2u, s.people.size());
    const PersonDef& p = s.people[0];
    EXPECT_EQ(1650.0, p.height);
    EXPECT_EQ(1.1, p.girth);
    EXPECT_FALSE(p.walk);
    EXPECT_TRUE(p.faceMotion);
    EXPECT_FALSE(p.plainBody);
    EXPECT_FALSE(p.style.bClothing);
    EXPECT_FALSE(p.style.bHair);
    EXPECT_FALSE(p.style.bDarkFabric);
    // Three 'at' keys; each records only the fields its line gave, so the yaw-only key at 2 has no
    // position and the key at 3 carries only a ground height.
    ASSERT_EQ(3u, p.path.size());
    EXPECT_TRUE(p.path[0].hasPosition);
    EXPECT_FALSE(p.path[1].hasPosition);
    EXPECT_EQ(20.0, p.path[1].yaw);
    EXPECT_FALSE(p.path[1].hasGround);
    EXPECT_TRUE(p.path[2].hasGround);
    EXPECT_FALSE(p.path[2].hasPosition || p.path[2].hasYaw);
    EXPECT_EQ(180.5, p.path[2].ground);
    // pose 0 stand and pose 1 psi; the psi pose keeps its three overrides in the order written,
    // and left_arm=80,10,90,80 puts 80 at values[3].
    ASSERT_EQ(2u, p.poses.size());
    ASSERT_EQ(3u, p.poses[1].overrides.size());
    EXPECT_EQ(PoseOverride::LeftArm, p.poses[1].overrides[0].target);
    EXPECT_EQ(80.0, p.poses[1].overrides[0].values[3]);
    // Five actions in file order: wave, push, raise, swipe, circle. The push names no hand and
    // gets kRight; swipe direction=left and circle direction=cw both become -1.
    ASSERT_EQ(5u, p.actions.size());
    EXPECT_EQ(ActionKind::Wave, p.actions[0].kind);
    EXPECT_EQ(kLeft, p.actions[0].side);
    EXPECT_EQ(0.5, p.actions[0].period);
    EXPECT_EQ(kRight, p.actions[1].side);
    EXPECT_EQ(-1, p.actions[3].direction);
    EXPECT_EQ(-1, p.actions[4].direction);
    // The clip is read from the copied simple.bvh, which the check expects to hold three frames.
    ASSERT_EQ(1u, p.clips.size());
    EXPECT_TRUE(p.clips[0].loop);
    EXPECT_EQ(0.5, p.clips[0].from);
    EXPECT_EQ(0.1, p.clips[0].blend);
    EXPECT_EQ(3, p.clips[0].clip->FrameCount());
    // 'track 3' names no hand and gets kRight, like the push.
    ASSERT_EQ(2u, p.trackStarts.size());
    EXPECT_EQ(2.5, p.trackStarts[0].time);
    EXPECT_EQ(kLeft, p.trackStarts[0].side);
    EXPECT_EQ(3.0, p.trackStarts[1].time);
    EXPECT_EQ(kRight, p.trackStarts[1].side);
    EXPECT_TRUE(s.people[1].trackStarts.empty());
    // The second person: the plain body; the dressed body's style keeps its
    // defaults (clothing, hair, dark fabric).
    EXPECT_EQ(1750.0, s.people[1].height);
    // walk stays on unless a line gives walk=off.
    EXPECT_TRUE(s.people[1].walk);
    EXPECT_TRUE(s.people[1].plainBody);
    EXPECT_TRUE(s.people[1].style.bClothing && s.people[1].style.bHair && s.people[1].style.bDarkFabric);
    // And it renders.
    SceneRenderer renderer(s);
    RenderedFrame frame;
    // Indices past the 12 declared frames are rendered as well; only the last frame's size is
    // checked, 640 by 480 from the camera line.
    for (const int f : {0, 20, 100, 170}) renderer.Render(f, frame);
    EXPECT_EQ(640 * 480u, frame.depth.size());
}

// body=board: a board 20 mm thick cut to a person's outline, as tall as
// the person, labelled as the person: flat (every pixel within its
// thickness), the legs apart, arms and torso one width, a head of its own.
TEST(SceneParser, ABoardCutToAPersonsOutline) {
    // Noise, quantisation, shadows and the other sensor effects are all off, so depths and labels
    // come straight from the geometry.
    const Scene scene = ParsedScene(
        "sensor quantise=off noise=0 shadow=off levels=table field=0 blocks=0 edges=off fragments=off holes=off\n"
        "wall z=4000\n"
        "person height=1800 body=board walk=off\n"
        "  at 0 pos=0,2500\n");
    ASSERT_EQ(1u, scene.people.size());
    EXPECT_TRUE(scene.people[0].boardBody);
    EXPECT_FALSE(scene.people[0].plainBody);
    // Only body=board sets boardBody; plain and dressed bodies leave it clear.
    for (const char* body : {"plain", "dressed"}) {
        EXPECT_FALSE(ParsedScene(std::string("person body=") + body + "\n").people.at(0).boardBody) << body;
    }
    SceneRenderer renderer(scene);
    RenderedFrame frame;
    renderer.Render(0, frame);
    const int width = frame.nWidth;
    int pixels = 0;
    // Every pixel labelled user 1 must lie within 10 mm of 2500, the board's 20 mm thickness
    // centred on its position.
    for (size_t i = 0; i < frame.depth.size(); ++i) {
        if (frame.users[i] != 1) continue;
        ++pixels;
        EXPECT_GE(frame.depth[i], 2490) << i;
        EXPECT_LE(frame.depth[i], 2510) << i;
    }
    // More than 3000 such pixels shows that the loop above checked a real board and not a few
    // stray pixels.
    EXPECT_GT(pixels, 3000);
    // The runs of the board's pixels along a row at a height above the
    // floor (the camera is 1 m above it, level).
    const double mmPerPixel = 2500.0 * renderer.Camera().PixelFactor();
    const auto runs = [&](double height, std::vector<int>& lengths, std::set<int>& parts) {
        // With a level camera 1000 mm up, height h lies (h - 1000) / mmPerPixel rows above the
        // centre row; row numbers grow downwards, so that amount is subtracted from nHeight / 2.
        const int row = static_cast<int>(std::lround(frame.nHeight / 2.0 - (height - 1000.0) / mmPerPixel));
        lengths.clear();
        parts.clear();
        for (int c = 0; c < width; ++c) {
            const size_t i = static_cast<size_t>(row) * width + c;
            if (frame.users[i] != 1) continue;
            parts.insert(frame.parts[i]);
            // A run begins at the left edge or where the left neighbour is not the board; each
            // board pixel lengthens the newest run, and parts collects every part label seen along
            // the row.
            if (c == 0 || frame.users[i - 1] != 1) lengths.push_back(0);
            ++lengths.back();
        }
    };
    std::vector<int> lengths;
    std::set<int> parts;
    runs(400, lengths, parts);
    ASSERT_EQ(2u, lengths.size()) << "the legs, 50 mm apart";
    // Each leg must be 170 mm wide, within two pixels.
    for (int length : lengths) EXPECT_NEAR(170.0 / mmPerPixel, length, 2.0);
    EXPECT_EQ((std::set<int>{kPartLeftUpperLeg, kPartRightUpperLeg}), parts);
    runs(1100, lengths, parts);
    ASSERT_EQ(1u, lengths.size()) << "arms beside the torso";
    // Torso and both arms form a single 640 mm run, within two pixels.
    EXPECT_NEAR(640.0 / mmPerPixel, lengths[0], 2.0);
    EXPECT_EQ((std::set<int>{kPartTorso, kPartLeftUpperArm, kPartRightUpperArm}), parts);
    runs(1650, lengths, parts);
    ASSERT_EQ(1u, lengths.size());
    // The head alone is 220 mm wide, within two pixels.
    EXPECT_NEAR(220.0 / mmPerPixel, lengths[0], 2.0);
    EXPECT_EQ(std::set<int>{kPartHead}, parts);
    // 20 mm above the 1800 mm height, the row must hold no board pixel.
    runs(1820, lengths, parts);
    EXPECT_TRUE(lengths.empty()) << "as tall as the person";
}

// Each case pairs a scene text with a piece that the error must contain; the pieces with 'line N'
// check the reported line number.
TEST(SceneParser, ErrorsNameTheLineAndTheProblem) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"camera resolution=320x240\nfly high\n", "line 2: unknown keyword 'fly'"},
        {"camera resolution=320\n", "line 1: bad value '320' for resolution"},
        {"camera resolution=0x240\n", "bad value"},
        {"camera zoom=2\n", "unknown key 'zoom' in 'camera'"},
        {"camera mirror=maybe\n", "bad value 'maybe' for mirror"},
        {"sensor levels=round\n", "bad value 'round' for levels"},
        {"sensor field=-0.1\n", "bad value '-0.1' for field"},
        {"sensor holes=sometimes\n", "bad value 'sometimes' for holes"},
        {"person fabric=red\n", "bad value 'red' for fabric"},
        {"person body=robot\n", "bad value 'robot' for body"},
        {"sensor noise=-1\n", "bad value '-1' for noise"},
        {"sensor param_coeff=0\n", "sensor parameters"},
        {"sensor max_depth=200\n", "sensor parameters"},
        {"frames count=0\n", "bad value '0' for count"},
        {"floor maybe\n", "'floor' takes 'on' or 'off'"},
        {"wall y=3\n", "'wall' takes one of x=VALUE or z=VALUE"},
        {"box size=1,2,3\n", "'box' needs center=X,Y,Z"},
        {"box center=1,2\n", "bad value '1,2' for center"},
        {"at 0 pos=0,2000\n", "line 1: 'at' before any 'person'"},
        {"person height=90000\n", "bad value '90000' for height"},
        {"person\nat soon\n", "line 2: 'at' needs a time"},
        {"person\nat 1 pos=1,2,3\n", "bad value '1,2,3' for pos"},
        {"person\npose 0 dance\n", "unknown pose 'dance'"},
        {"person\npose 0 stand right_arm=1,2\n", "bad value '1,2' for right_arm"},
        {"person\nwave 3..1\n", "bad time range '3..1'"},
        {"person\nwave 1\n", "bad time range '1'"},
        {"person\nwave 0..1 hand=middle\n", "bad value 'middle' for hand"},
        {"person\npush 0..1 amplitude=3\n", "unknown key 'amplitude' in 'push'"},
        {"person\nbvh missing.bvh\n", "BVH file /nonexistent/missing.bvh: cannot open"},
        {"person\nbvh\n", "'bvh' needs one file name"},
        {"track 1\n", "line 1: 'track' before any 'person'"},
        {"person\ntrack soon\n", "'track' needs a time"},
        {"person\ntrack 1 hand=both\n", "bad value 'both' for hand"},
        {"person\ntrack 1 speed=2\n", "unknown key 'speed' in 'track'"},
        {"person\ntrack 3601\n", "time '3601' is past the longest scene"},
        // Every number has a range, lists included, and a key comes once.
        {"person\nat 0 pos=1e30,2000\n", "bad value '1e30,2000' for pos"},
        {"box center=0,0,1e30\n", "bad value '0,0,1e30' for center"},
        {"box center=0,0,2000 size=1e30,100,100\n", "bad value '1e30,100,100' for size"},
        {"box center=0,0,2000 size=0.001,100,100\n", "bad value '0.001,100,100' for size"},
        {"wall z=1e30\n", "bad value '1e30' for z"},
        {"person\nat 0 yaw=1e30\n", "bad value '1e30' for yaw"},
        {"person\nat 0 ground=1e30\n", "bad value '1e30' for ground"},
        {"person\nat 0 ground=step\n", "bad value 'step' for ground"},
        {"person\nat 0 ground=1 ground=2\n", "key 'ground' given twice in 'at'"},
        {"person\npose 0 stand left_arm=1e30,0,0,0\n", "bad value '1e30,0,0,0' for left_arm"},
        {"person\npose 0 stand spine=0,400,0\n", "bad value '0,400,0' for spine"},
        {"camera tilt=5 tilt=6\n", "line 1: key 'tilt' given twice in 'camera'"},
        {"person height=1700 height=1800\n", "key 'height' given twice in 'person'"},
        {"person\nat 0 pos=0,2000 pos=0,3000\n", "key 'pos' given twice in 'at'"},
        // Times that would make the walking cycle's table enormous.
        {"person\nat 1e30 pos=0,2000\n", "line 2: time '1e30' is past the longest scene (3600 s)"},
        {"person\nat 0 pos=0,2000\nat 1000000 pos=100,2000\n", "time '1000000' is past the longest scene"},
        {"person\npose 3601 stand\n", "time '3601' is past the longest scene"},
        {"person\nwave 0..1e6\n", "time '0..1e6' is past the longest scene"},
        {"person\nbvh clip.bvh start=1e30\n", "bad value '1e30' for start"},
        {"person\nbvh clip.bvh from=-1\n", "bad value '-1' for from"},
        {"person\nbvh clip.bvh blend=1e30\n", "bad value '1e30' for blend"},
        // Camera pans and timed boxes.
        {"pan 2..1\n", "bad time range '2..1'"},
        {"pan 0..1 speed=3\n", "unknown key 'speed' in 'pan'"},
        {"pan 0..1 rate=5000\n", "bad value '5000' for rate"},
        {"box center=0,0,2000 from=2 until=1\n", "'box' until must come after from"},
        {"box center=0,0,2000 from=-1\n", "bad value '-1' for from"},
    };
    for (const Case& c : cases) {
        Scene scene;
        // 77 is a marker: if a failed parse wrote into the Scene, nFrames would no longer be 77.
        scene.nFrames = 77;
        std::string error;
        // The base folder /nonexistent makes the bvh case fail on opening, and its message shows
        // that relative clip names are joined to that folder.
        EXPECT_FALSE(ParseScene(c.text, "/nonexistent", scene, error)) << c.text;
        EXPECT_NE(std::string::npos, error.find(c.expected)) << c.text << " gave: " << error;
        EXPECT_EQ(77, scene.nFrames) << "a failed parse leaves the scene alone";
    }
    Scene scene;
    std::string error;
    // A missing scene file fails inside LoadSceneFile, with a message naming the path.
    EXPECT_FALSE(LoadSceneFile("/nonexistent/none.scene", scene, error));
    EXPECT_NE(std::string::npos, error.find("scene file /nonexistent/none.scene: cannot open"));
    // The longest scene still parses.
    EXPECT_TRUE(ParseScene("person\nat 0 pos=0,2000\nat 3600 pos=100,2000\n", "", scene, error)) << error;
}

TEST(SceneParser, ReadsRegularFilesOnlyAndWithinABound) {
    vela_test::TempDir dir;
    // MakeUnreadableFiles returns files, each with the reason it should be refused; off_t(5) << 20
    // is 5 MiB, passed as its size argument.
    for (const auto& file : vela_test::MakeUnreadableFiles(dir, ".scene", off_t(5) << 20)) {
        Scene scene;
        scene.nFrames = 77;
        std::string error;
        EXPECT_FALSE(LoadSceneFile(file.path, scene, error)) << file.path;
        // The message must read 'scene file PATH: REASON' exactly as joined here, and nFrames
        // keeps its marker.
        EXPECT_NE(std::string::npos, error.find("scene file " + file.path + ": " + file.reason)) << error;
        EXPECT_EQ(77, scene.nFrames);
    }
}

// Scenes built in code skip the parser's bounds; far key times still give
// a bounded walking table and a frame.
TEST(SceneParser, CodeBuiltScenesWithFarKeyTimesStillRender) {
    // Key times of 1e6 and 1e30 s lie far beyond the 3600 s the parser allows; the renderer must
    // still build its walking table and produce a full 32 by 24 frame.
    for (const double far : {1e6, 1e30}) {
        Scene scene = StandingScene();
        PathKey key;
        key.time = far;
        key.hasPosition = true;
        key.x = 500.0;
        key.z = 2500.0;
        scene.people[0].path.push_back(key);
        SceneRenderer renderer(scene);
        renderer.SetResolution(32, 24);
        RenderedFrame frame;
        renderer.Render(10, frame);
        EXPECT_EQ(32u * 24u, frame.depth.size());
        // At frame 10 the far key is too distant to move the person measurably, so the check
        // expects the torso still within 1 mm of x = 0.
        EXPECT_NEAR(0.0, JointAt(frame.truth, 0, Joint::Torso).x, 1.0) << far;
    }
}

// Every .scene file in the examples folder must load, hold a person or a box, and show something
// in one of three sampled frames; then the built-in default scene is checked.
TEST(SceneParser, ExampleScenesAndTheDefaultSceneLoadAndRender) {
    const std::string folder = VELA_SCENE_EXAMPLES;
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(nullptr, dir);
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // At least 7 characters: some name before the 6-character '.scene' suffix.
        if (name.size() < 7 || name.substr(name.size() - 6) != ".scene") continue;
        Scene scene;
        std::string error;
        ASSERT_TRUE(LoadSceneFile(folder + "/" + name, scene, error)) << error;
        EXPECT_FALSE(scene.people.empty() && scene.boxes.empty()) << name;
        SceneRenderer renderer(scene);
        renderer.SetResolution(160, 120);
        // A scene without people (a negative control) shows objects: pixels
        // nearer than the same room without them shows.
        Scene bare = scene;
        // Only the boxes are removed, so the difference between the two renderings is what the
        // boxes add.
        bare.boxes.clear();
        SceneRenderer room(bare);
        room.SetResolution(160, 120);
        // Someone or something is seen at some point (a scene may hide
        // everyone for a while).
        int visible = 0;
        // Samples a quarter of the way, half way and the last frame; a 4-frame scene samples
        // indices 1, 2 and 3.
        for (int index : {scene.nFrames / 4, scene.nFrames / 2, scene.nFrames - 1}) {
            RenderedFrame frame;
            renderer.Render(index, frame);
            for (const auto& user : frame.truth.users) visible += user.nVisiblePixels;
            if (scene.people.empty()) {
                RenderedFrame without;
                room.Render(index, without);
                for (size_t i = 0; i < frame.depth.size(); ++i) {
                    // A pixel counts when it has a depth and is more than 100 mm nearer than the
                    // same pixel in the room without boxes.
                    visible += frame.depth[i] != 0 && frame.depth[i] + 100 < without.depth[i] ? 1 : 0;
                }
            }
        }
        EXPECT_GT(visible, 0) << name;
        ++count;
    }
    closedir(dir);
    // At least six example scenes must be found, so an empty or moved folder fails.
    EXPECT_GE(count, 6);

    const Scene scene = DefaultScene();
    ASSERT_EQ(1u, scene.people.size());
    // The default scene runs 150 frames: the person is unseen at frame 0, covers over 3000 pixels
    // at the last frame, 149, and has the torso near x = 0.
    EXPECT_EQ(150, scene.nFrames);
    SceneRenderer renderer(scene);
    RenderedFrame frame;
    renderer.Render(0, frame);
    EXPECT_EQ(0, frame.truth.users[0].nVisiblePixels);  // still outside the view
    renderer.Render(149, frame);
    EXPECT_GT(frame.truth.users[0].nVisiblePixels, 3000);
    EXPECT_NEAR(0.0, JointAt(frame.truth, 0, Joint::Torso).x, 1.0);
}

}  // namespace
