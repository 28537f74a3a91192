// The conversion a ready callback makes without OpenNI2 must give OpenNI2's
// converter's numbers bit for bit, on every resolution and field of view a
// stream may have.

#include <OpenNI.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "Api/CoordinateConversion.h"

#ifndef VELA_NO_SYNTHETIC_CAMERA

namespace {

// Compares floats by their raw bit pattern, so -0 and +0 count as different and two NaNs match
// only with the same bits; memcpy reads the bits without breaking aliasing rules.
uint32_t Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// What the tracker keeps of a stream, read as it reads it.
TrackerBase::DepthProjection ProjectionOf(openni::VideoStream& stream) {
    // Fills the projection from the same getters the test then hands to OpenNI2's converter, so
    // both sides work from identical resolution and fields of view.
    TrackerBase::DepthProjection projection;
    const openni::VideoMode mode = stream.getVideoMode();
    projection.resolutionX = mode.getResolutionX();
    projection.resolutionY = mode.getResolutionY();
    projection.horizontalFov = stream.getHorizontalFieldOfView();
    projection.verticalFov = stream.getVerticalFieldOfView();
    return projection;
}

class CoordinateConversionTest : public ::testing::Test {
protected:
    // OpenNI2 must be initialised before any synthetic URI can be opened; each test shuts it down
    // again.
    void SetUp() override { ASSERT_EQ(openni::STATUS_OK, openni::OpenNI::initialize()); }
    void TearDown() override { openni::OpenNI::shutdown(); }
};

TEST_F(CoordinateConversionTest, AKeptProjectionConvertsAsOpenNI2Does) {
    const char* const uris[] = {
        "synthetic://default",
        "synthetic://default?resolution=160x120",
        "synthetic://default?resolution=640x480",
        "synthetic://default?resolution=1280x1024",
        "synthetic://default?patch=HFOV:0.7",
        "synthetic://default?patch=VFOV:0.55",
        "synthetic://default?resolution=640x480&patch=HFOV:1.5707964",
        "synthetic://default?resolution=1280x1024&patch=VFOV:2.9",
        "synthetic://default?patch=HFOV:0.0123",
    };
    // A fixed seed makes every run draw the same points; the one generator serves all URIs, so
    // each URI's points depend on its place in the list.
    std::mt19937 random(20261217);
    for (const char* uri : uris) {
        SCOPED_TRACE(uri);
        openni::Device device;
        ASSERT_EQ(openni::STATUS_OK, device.open(uri));
        openni::VideoStream stream;
        ASSERT_EQ(openni::STATUS_OK, stream.create(device, openni::SENSOR_DEPTH));
        ASSERT_EQ(openni::STATUS_OK, stream.start());
        const TrackerBase::DepthProjection projection = ProjectionOf(stream);
        const float width = static_cast<float>(projection.resolutionX);
        const float height = static_cast<float>(projection.resolutionY);
        std::uniform_real_distribution<float> lateral(-8000.0f, 8000.0f);
        std::uniform_real_distribution<float> depth(0.5f, 12000.0f);
        // Pixel ranges reach one image size beyond each edge: at 320 wide, columns run from -320
        // to 640, covering points off the image as well as on it.
        std::uniform_real_distribution<float> column(-width, 2 * width);
        std::uniform_real_distribution<float> row(-height, 2 * height);
        int differing = 0;
        for (int i = 0; i < 20000; ++i) {
            const float x = lateral(random), y = lateral(random), z = depth(random);
            float ex = 0, ey = 0, ez = 0, ax = 0, ay = 0;
            ASSERT_EQ(openni::STATUS_OK, openni::CoordinateConverter::convertWorldToDepth(stream, x, y, z, &ex, &ey, &ez));
            ASSERT_TRUE(ProjectWorldToDepth(projection, x, y, z, &ax, &ay));
            // Only x and y are compared; OpenNI2's z output is not checked here.
            differing += Bits(ex) != Bits(ax) || Bits(ey) != Bits(ay);

            // Pixels as the public interface passes them: whole numbers.
            const float px = std::floor(column(random)), py = std::floor(row(random));
            // The floor of a depth drawn from [0.5, 12000) can be 0, so a zero depth is among the
            // inputs too.
            const float d = std::floor(depth(random));
            ASSERT_EQ(openni::STATUS_OK, openni::CoordinateConverter::convertDepthToWorld(stream, px, py, d, &ex, &ey, &ez));
            ASSERT_TRUE(ProjectDepthToWorld(projection, px, py, d, &ax, &ay));
            differing += Bits(ex) != Bits(ax) || Bits(ey) != Bits(ay);
        }
        // Every one of the 40000 conversions per URI, 20000 in each direction, must match bit for
        // bit.
        EXPECT_EQ(0, differing);
        stream.destroy();
        device.close();
    }
}

// A default projection, a zero field of view and a NaN field of view must each make the conversion
// return false rather than produce numbers.
TEST_F(CoordinateConversionTest, AProjectionWithoutSizeOrFieldOfViewConvertsNothing) {
    float x = 0, y = 0;
    TrackerBase::DepthProjection none;
    EXPECT_FALSE(ProjectWorldToDepth(none, 1, 2, 1000, &x, &y));
    EXPECT_FALSE(ProjectDepthToWorld(none, 1, 2, 1000, &x, &y));
    TrackerBase::DepthProjection noFov{320, 240, 0.0f, 0.8f};
    EXPECT_FALSE(ProjectWorldToDepth(noFov, 1, 2, 1000, &x, &y));
    TrackerBase::DepthProjection nanFov{320, 240, 1.0f, std::nanf("")};
    EXPECT_FALSE(ProjectDepthToWorld(nanFov, 1, 2, 1000, &x, &y));
}

}  // namespace

#endif  // VELA_NO_SYNTHETIC_CAMERA
