// Depth above a stream's maximum is no depth from the moment a frame enters
// the adapter.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "XnAdapter/XnDepthLimit.h"
#include "XnAdapter/XnNodeRegistry.h"
#include "XnAdapter/XnNodes.h"
#include "XnNodesTestSupport.h"

namespace {

// Each test binds a new fake stream with a maximum depth of 10000, and TearDown unbinds the node.
class XnDepthRangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_stream = m_fake.NewStream();
        m_node.SetStream(m_stream);
        // The maximum is set after binding and still governs the frames that follow, so binding
        // does not read it.
        m_fake.SetProperty(m_stream, ONI_STREAM_PROPERTY_MAX_VALUE, static_cast<int32_t>(10000));
    }
    void TearDown() override { m_node.SetStream(nullptr); }

    // Wraps the caller's vector as one row of pixels.size() pixels at 2 bytes each, so any
    // clamping writes back into that vector.
    OniFrame* Frame(std::vector<uint16_t>& pixels, OniPixelFormat format) {
        OniFrame* pFrame = m_fake.NewFrame(0, 1);
        pFrame->data = pixels.data();
        pFrame->dataSize = static_cast<int>(pixels.size() * 2);
        pFrame->width = static_cast<int>(pixels.size());
        pFrame->height = 1;
        pFrame->stride = pFrame->width * 2;
        pFrame->videoMode.pixelFormat = format;
        return pFrame;
    }

    vela_test::FakeOniStreams m_fake;
    OniStreamHandle m_stream = nullptr;
    xn::DepthGenerator m_node;
};

TEST_F(XnDepthRangeTest, DepthAboveTheMaximumBecomesZeroForEveryReader) {
    std::vector<uint16_t> pixels = {0, 500, 10000, 10001, 65535};
    m_node.UpdateFrameToAll(Frame(pixels, ONI_PIXEL_FORMAT_DEPTH_1_MM));
    // With a limit of 10000, 0, 500 and 10000 stay while 10001 and 65535 become 0: the limit is
    // inclusive and the change lands in the shared frame buffer.
    EXPECT_EQ(std::vector<uint16_t>({0, 500, 10000, 0, 0}), pixels);
    xn::DepthMetaData md;
    ASSERT_EQ(XN_STATUS_OK, m_node.GetMetaData(md));
    EXPECT_EQ(0, md(3, 0));

    // Frames read by the registry's waits pass the same way.
    std::vector<uint16_t> read = {20000, 1};
    // Frames in the 100 µm depth format are clamped against the same stream maximum, so 20000
    // becomes 0 and 1 stays.
    m_fake.QueueFrame(m_stream, Frame(read, ONI_PIXEL_FORMAT_DEPTH_100_UM));
    ASSERT_EQ(XN_STATUS_OK, xn::UpdateUntil(m_node));
    EXPECT_EQ(std::vector<uint16_t>({0, 1}), read);
}

TEST_F(XnDepthRangeTest, FramesWithoutAKnownMaximumOrNotOfDepthStayAsTheyAre) {
    std::vector<uint16_t> image = {20000, 1};
    // GRAY16 is not a depth format, so 20000 survives even above the limit.
    m_node.UpdateFrameToAll(Frame(image, ONI_PIXEL_FORMAT_GRAY16));
    EXPECT_EQ(std::vector<uint16_t>({20000, 1}), image);
    // Once the maximum cannot be read, a depth frame passes unclamped; no default limit applies.
    m_fake.FailProperty(m_stream, ONI_STREAM_PROPERTY_MAX_VALUE);
    std::vector<uint16_t> depth = {20000, 1};
    m_node.UpdateFrameToAll(Frame(depth, ONI_PIXEL_FORMAT_DEPTH_1_MM));
    EXPECT_EQ(std::vector<uint16_t>({20000, 1}), depth);
}

// The eight-pixel scan agrees with the plain one: random runs of any length
// and start (unaligned), all below the limit or with one pixel just above it
// anywhere, limits from 0 to 0xFFFE.
TEST(XnDepthLimitTest, TheEightPixelScanAgreesWithThePlainOne) {
    // The fixed seed makes a failing trial number reproducible.
    std::mt19937 random(40);
    std::vector<uint16_t> buffer(200);
    for (int trial = 0; trial < 4000; ++trial) {
        // Every fifth trial takes a limit of 0 to 2, where all background pixels are 0 or nearly
        // so; the others go up to 0xFFFE, leaving room for limit + 1.
        const uint16_t limit = trial % 5 == 0 ? static_cast<uint16_t>(random() % 3)
                                              : static_cast<uint16_t>(random() % 0xFFFF);
        // A start of 0 to 7 and a count of at most 149 keep the run within the 200 pixels (7 + 149
        // = 156).
        const int start = static_cast<int>(random() % 8);
        const int count = static_cast<int>(random() % 150);
        for (uint16_t& pixel : buffer) {
            // Every pixel is at most the limit, so without the planted one both scans must report
            // none.
            pixel = static_cast<uint16_t>(random() % (static_cast<unsigned>(limit) + 1));
        }
        // Half the trials plant one pixel in limit + 1 to 0xFFFF inside the run; with limit 0 that
        // is 1 to 0xFFFF.
        if (count > 0 && random() % 2 == 0) {
            buffer[static_cast<size_t>(start + static_cast<int>(random() % count))] =
                static_cast<uint16_t>(limit + 1 + random() % (0xFFFFu - limit));
        }
        const uint16_t* pixels = buffer.data() + start;
        // ASSERT stops at the first disagreement, and the trial number locates it.
        ASSERT_EQ(xn::AnyDepthAbove(pixels, count, limit), xn::AnyDepthAbove_SSE(pixels, count, limit))
            << "trial " << trial;
    }
}

}  // namespace
