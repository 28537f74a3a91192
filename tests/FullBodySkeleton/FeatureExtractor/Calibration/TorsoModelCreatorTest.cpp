/*
 * Exercises the torso model creator's calibration checks, its default model and its async start
 * state. A table of user boxes against one fixed image box drives the three framing predicates and
 * the status bits that CheckTouchingFOV adds. A body with set dimensions yields the default slice
 * model. A fresh creator and ResetAsync both leave the async stage at its first step. Each test
 * builds its own BodyParameters, MotionModel and UserInfo, because UserInfo is constructed from
 * the first two.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"

namespace {

// The framing of the calibration pose on a 160 x 120 level whose image box
// starts at row 1: the right side keeps 2 pixels of margin, the left side and
// the top none, and the bottom is never tested.
TEST(TorsoModelCreatorTest, FramingTable) {
    // One framing case: a trace name, the user's pixel box, and whether the top and the side are
    // expected to touch the field of view.
    struct Case {
        const char* name;
        Box2D<int> user;
        bool top, side;
    };
    // Worked against the image box: maxX is 159, so a right edge at 157 passes and 158 touches. A
    // left edge at minX 0 touches and 1 does not. A top at minY 1 touches, while a bottom at maxY
    // 119 never counts. In the last case the top at 0 lies above the box and still touches, and
    // the right edge at 159 touches.
    const Case cases[] = {
        {"inside", Box2D<int>(40, 10, 120, 100), false, false},
        {"right edge at maxX - 2", Box2D<int>(40, 10, 157, 100), false, false},
        {"right edge at maxX - 1", Box2D<int>(40, 10, 158, 100), false, true},
        {"left edge at minX", Box2D<int>(0, 10, 120, 100), false, true},
        {"left edge at minX + 1", Box2D<int>(1, 10, 120, 100), false, false},
        {"top at minY", Box2D<int>(40, 1, 120, 100), true, false},
        {"top at minY + 1", Box2D<int>(40, 2, 120, 100), false, false},
        {"bottom at maxY", Box2D<int>(40, 10, 120, 119), false, false},
        {"top and right", Box2D<int>(40, 0, 159, 119), true, true},
    };
    DepthMapContainer container;
    container.resolution = QQVGA;
    // The box starts at row 1 so that minY differs from minX, which shows that the top check reads
    // the box's own minimum rather than zero.
    container.imageBox = Box2D<int>(0, 1, 159, 119);
    BodyParameters body;
    MotionModel motion;
    UserInfo user(body, motion, 1);
    // The framing checks are called on a const creator, so they run without changing it.
    const TorsoModelCreator creator(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the QQVGA entry of boundsPix is set, matching the container's resolution.
        user.boundsPix[QQVGA] = c.user;
        EXPECT_EQ(creator.IsTouchingTopFOV(container, user), c.top);
        EXPECT_EQ(creator.IsTouchingSideFOV(container, user), c.side);
        // A pose is valid exactly when neither the top nor a side touches.
        EXPECT_EQ(creator.IsValidCalibrationPose(container, user), !c.top && !c.side);
        // Bits are added to what the calibration component set, never cleared.
        int32_t status = 1 | 8 | 32;
        // The call returns true when either edge touches, and top adds 2 and side adds 4 to the
        // status.
        EXPECT_EQ(creator.CheckTouchingFOV(container, user, status), c.top || c.side);
        EXPECT_EQ(status, 1 | 8 | 32 | (c.top ? 2 : 0) | (c.side ? 4 : 0));
        // The return value is ignored here. The status must still read 2 | 4 for every box,
        // including boxes that touch nothing.
        status = 2 | 4;
        creator.CheckTouchingFOV(container, user, status);
        EXPECT_EQ(status, 2 | 4);
    }
}

// Checks that the default model is built from the body's dimensions alone, with no depth data.
TEST(TorsoModelCreatorTest, DefaultTorsoModelFromTheBodyDimensions) {
    BodyParameters body;
    body.SetFromHeight(1750.0f);
    body.torsoHeight = 500.0f;
    body.neckHeight = 100.0f;
    // The defaults come from configuration; front and back differ to show
    // which is which.
    body.defaultTorsoWidth = 400.0f;
    body.defaultTorsoFrontRadius = 110.0f;
    body.defaultTorsoBackRadius = 90.0f;
    MotionModel motion;
    UserInfo user(body, motion, 1);
    TorsoFitting fitting(body);
    TorsoSurfaceModel model;

    // Worked: torsoHeight 500 gives a range from -250 to 250 + neckHeight 100 = 350. That span of
    // 600 over 20 slices gives a slice height of 30.
    TorsoModelCreator::InitializeDefaultTorsoModel(user, fitting, model);

    EXPECT_TRUE(model.valid);
    ASSERT_EQ(model.sliceCount, 20);
    EXPECT_EQ(model.verticalRange.min, -250.0f);
    EXPECT_EQ(model.verticalRange.max, 350.0f);
    EXPECT_EQ(model.sliceHeight, 30.0f);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Half of defaultTorsoWidth 400.
        EXPECT_EQ(model.halfWidth[i], 200.0f);
        EXPECT_EQ(model.frontRadius[i], 110.0f);
        EXPECT_EQ(model.backRadius[i], 90.0f);
        // Identity axes with zero lengths: the default model leaves every slice ellipse unfitted.
        EXPECT_EQ(model.sliceEllipses[i].m_axes.m00, 1.0f);
        EXPECT_EQ(model.sliceEllipses[i].m_axes.m11, 1.0f);
        EXPECT_EQ(model.sliceEllipses[i].m_axisLengths.x, 0.0f);
    }
    const float w = 200.0f;
    // The front radius extends toward negative z and the back radius toward positive z.
    EXPECT_EQ(model.boundingBox.min, Vector3D<float>(-w, -250.0f, -110.0f));
    EXPECT_EQ(model.boundingBox.max, Vector3D<float>(w, 350.0f, 90.0f));
    // The top slice's centre, 335 mm up, at the largest of its extents.
    EXPECT_FLOAT_EQ(model.boundingSphereRadius, std::sqrt(200.0f * 200.0f + 335.0f * 335.0f));
    EXPECT_GT(model.pointSamples.Size(), 0);
    // The field answers: inside the torso below 0, beside it above.
    EXPECT_LT(model.implicitSurface.GetSignedDistance(Vector3D<float>(0.0f, 50.0f, 0.0f)), 0.0f);
    EXPECT_GT(model.implicitSurface.GetSignedDistance(Vector3D<float>(w + 50.0f, 50.0f, 0.0f)), 0.0f);
}

// A new creator and one after ResetAsync must both start at step 1 of 3 and in progress. The mask
// box starts inverted, with INT_MAX as its min and INT_MIN as its max.
TEST(TorsoModelCreatorTest, NewCreatorAndResetStartAtTheFirstStage) {
    TorsoModelCreator creator(nullptr);
    EXPECT_EQ(creator.asyncStep, 1);
    EXPECT_EQ(creator.asyncStepCount, 3);
    EXPECT_EQ(creator.asyncStatus, TorsoModelCreator::IN_PROGRESS);
    EXPECT_EQ(creator.torsoMaskBox.min.x, INT_MAX);
    EXPECT_EQ(creator.torsoMaskBox.max.x, INT_MIN);
    // Moves the creator to its last step and a failed status, so the reset has something to undo;
    // the mask box is not checked after the reset.
    creator.asyncStep = 3;
    creator.asyncStatus = TorsoModelCreator::FAILED;
    creator.ResetAsync();
    EXPECT_EQ(creator.asyncStep, 1);
    EXPECT_EQ(creator.asyncStatus, TorsoModelCreator::IN_PROGRESS);
}

}  // namespace
