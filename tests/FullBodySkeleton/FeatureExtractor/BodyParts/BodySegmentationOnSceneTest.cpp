// The body segmentation on rendered scenes, in truth mode (the renderer's
// users), with the true pose of the previous frame and the true torso
// model, against the renderer's body-part labels. Sensor effects on.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "BodyPartsMeasure.h"
#include "SkeletonFrameSession.h"

namespace {

using skeleton_test_kit::PartTable;

// The segmentation at QVGA, upscaled to VGA, on every frame of the scene
// after the first (640x480 camera, the users' labels at VGA).
void MeasureScene(const std::string& sceneText, PartTable& main, PartTable& upscaled) {
    skeleton_test_kit::SessionOptions options;
    options.width = 640;
    options.height = 480;
    options.labelLevel = VGA;
    skeleton_test_kit::FrameSession session;
    ASSERT_TRUE(session.Open(sceneText, options)) << session.Error();
    skeleton_test_kit::BodyPartsMeasure measure(QVGA, VGA);
    // The camera starts the scene over after its last frame.
    while (session.Next() && session.SceneFrame() < 11) {
        ASSERT_TRUE(measure.Step(session, 0)) << "no torso model";
    }
    main = measure.Main();
    upscaled = measure.Upscaled();
}

struct SceneCase {
    const char* name;
    int elevation;
    // The room and the person, after the camera, frames and sensor lines.
    const char* text;
};

// In truth mode every person is a user from the first frame.
const SceneCase kScenes[] = {
    {"standing", 1200, R"(
wall z=4500
person height=1750
  at 0 pos=0,2600
  pose 0 stand
)"},
    {"calibration pose", 1000, R"(
wall z=4500
person height=1800
  at 0 pos=0,2600
  pose 0 psi
)"},
    {"arm across the torso", 1200, R"(
wall z=4000
person height=1750 girth=1.1 clothing=off
  at 0 pos=0,2400
  pose 0 arms_crossed
)"},
    {"walking", 1200, R"(
wall z=5000
person height=1750 walk=on face=motion
  at 0 pos=-600,2800
  at 4 pos=3000,2800
  pose 0 stand
)"},
    {"crossed legs", 1200, R"(
wall z=4000
person height=1750 girth=1.1 clothing=off
  at 0 pos=0,2400
  pose 0 crossed_legs
)"},
};

TEST(BodySegmentationOnSceneTest, PartsMatchTheRenderersLabels) {
    PartTable mainTable;
    PartTable upscaledTable;
    for (const SceneCase& scene : kScenes) {
        for (int seed : {1, 2}) {
            SCOPED_TRACE(std::string(scene.name) + " seed " + std::to_string(seed));
            char text[1024];
            std::snprintf(text, sizeof(text), "camera resolution=640x480 elevation=%d\nframes count=12 fps=30\nsensor seed=%d\n%s",
                          scene.elevation, seed, scene.text);
            PartTable sceneMain;
            PartTable sceneUpscaled;
            MeasureScene(text, sceneMain, sceneUpscaled);
            ASSERT_FALSE(HasFatalFailure());
            mainTable.Add(sceneMain);
            upscaledTable.Add(sceneUpscaled);
            std::printf("%s, seed %d\n%s", scene.name, seed, sceneMain.Text().c_str());
        }
    }
    std::printf("all scenes, main (QVGA)\n%s%s", mainTable.Text().c_str(), mainTable.ConfusionText().c_str());
    std::printf("all scenes, upscaled (VGA)\n%s%s", upscaledTable.Text().c_str(), upscaledTable.ConfusionText().c_str());
    // Floors a little below the first measured table (QVGA and VGA alike).
    // Upper arms lose about a third of their pixels to the torso: the torso
    // pass runs first and the shoulders' round ends lie just outside the
    // torso's surface, where an arm pixel beyond the 50 mm arm radius costs
    // more than the torso's e² x 1024. The shins take the thigh within the
    // 100 mm leg radius of the knee, protected from the upper leg.
    const struct {
        BodyPart part;
        double floor;
    } kFloors[] = {{Torso, 0.8}, {Head, 0.75}, {LUArm, 0.5}, {RUArm, 0.5}, {LLArm, 0.75},
                   {RLArm, 0.75}, {LULeg, 0.68}, {RULeg, 0.68}, {LLLeg, 0.78}, {RLLeg, 0.78}};
    for (const PartTable* table : {&mainTable, &upscaledTable}) {
        for (const auto& f : kFloors) {
            EXPECT_GE(table->IoU(f.part), f.floor) << ToString(f.part);
        }
        // The hips' extension below the lowest slice keeps the thighs' tops
        // on the torso.
        EXPECT_GE(table->BandShare(Torso), 0.6);
    }
}

}  // namespace

#endif
