// The head tracker's 32 rays on a rendered person at 2 m (QVGA, every
// sensor effect on, several seeds), from the true head centre's pixel over
// the user's label map, with the depth of the head's surface there as
// reference: rays that leave the head over the background end at the head's
// true silhouette, with and without a hand held 140 mm before the face;
// rays that cross the hand and come back onto the face end there too, and
// rays that leave the head while over the hand are lost. Each ray is judged
// by the truth along its own pixels.

#ifdef VELA_SKELETON_ON_CAMERA

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/DepthMapRayMarchingOld.h"
#include "NACommon/NACommonData.h"
#include "PaintedLevel.h"
#include "SceneRenderer/DepthCamera.h"
#include "SceneRenderer/SceneRenderer.h"

namespace {


// What the truth along a ray's pixels says about where it leaves the user.
enum class RayKind {
    OverHead,          // head pixels, then off the user
    BackOntoTheFace,   // head, then the hand or arm, head again, then off
    LeavesOverTheHand, // head, then the hand or arm, then off the user
    Other,             // into the body, or a pixel without depth on the way
};

class HeadRaysOnSceneTest : public ::testing::Test {
protected:
    HeadRaysOnSceneTest() { m_hub.SetImageBorders(); }

    struct Ray {
        RayKind kind;
        // The last pixel of the user before the ray leaves it.
        int lastX, lastY;
    };

    // The truth along the pixels (rounded) of start + i * step. A pixel the
    // sensor dropped (a shadow or a hole) with the user again right after
    // it makes the ray Other: the march rightly ends there.
    Ray Classify(const Vector2D<float>& start, const Vector2D<float>& step, int maxSteps) const {
        const vela::scene::RenderedFrame& frame = m_frame;
        const auto at = [&](int i, size_t& p) {
            const int x = static_cast<int>(std::floor(start.x + i * step.x + 0.5f));
            const int y = static_cast<int>(std::floor(start.y + i * step.y + 0.5f));
            p = static_cast<size_t>(y * frame.nWidth + x);
            return x >= 0 && y >= 0 && x < frame.nWidth && y < frame.nHeight;
        };
        bool arm = false;
        bool backOnHead = false;
        int lastX = -1, lastY = -1;
        for (int i = 0; i < maxSteps; ++i) {
            size_t p = 0;
            if (!at(i, p)) {
                break;
            }
            if (frame.users[p] != 1) {
                for (int j = i + 1; j <= i + 4 && frame.depth[p] == 0; ++j) {
                    size_t q = 0;
                    if (at(j, q) && frame.users[q] == 1) {
                        return {RayKind::Other, -1, -1};
                    }
                }
                if (lastX < 0) {
                    break;
                }
                return {arm ? (backOnHead ? RayKind::BackOntoTheFace : RayKind::LeavesOverTheHand)
                            : RayKind::OverHead,
                        lastX, lastY};
            }
            const uint8_t part = frame.parts[p];
            if (frame.depth[p] == 0) {
                break;
            }
            if (part == vela::scene::kPartHead) {
                backOnHead = arm;
            } else if (part == vela::scene::kPartRightHand || part == vela::scene::kPartRightLowerArm ||
                       part == vela::scene::kPartRightUpperArm) {
                if (backOnHead) {
                    break;
                }
                arm = true;
            } else {
                break;
            }
            lastX = static_cast<int>(p % static_cast<size_t>(frame.nWidth));
            lastY = static_cast<int>(p / static_cast<size_t>(frame.nWidth));
        }
        return {RayKind::Other, -1, -1};
    }

    // The rays on the first frame of the person's scene for each seed; at
    // least the given numbers of rays of each kind over all seeds.
    void MarchRays(const std::string& person, int minimumOverHead, int minimumBack, int minimumOverHand) {
        int counts[4] = {0, 0, 0, 0};
        for (int seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            const std::string text = "camera resolution=320x240 elevation=1500 tilt=15\nsensor seed=" +
                                     std::to_string(seed) + "\nwall z=4500\n" + person;
            vela::scene::Scene scene;
            std::string error;
            ASSERT_TRUE(vela::scene::ParseScene(text, "", scene, error)) << error;
            vela::scene::SceneRenderer renderer(scene);
            renderer.Render(0, m_frame);
            ASSERT_NO_FATAL_FAILURE(MarchFrame(counts));
        }
        EXPECT_GE(counts[0], minimumOverHead);
        EXPECT_GE(counts[1], minimumBack);
        EXPECT_GE(counts[2], minimumOverHand);
    }

    void MarchFrame(int counts[4]) {
        skeleton_test::PaintedLevel level(320, 240);
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                level.Depth(x, y) = m_frame.depth[static_cast<size_t>(y * 320 + x)];
                level.Label(x, y) = m_frame.users[static_cast<size_t>(y * 320 + x)];
            }
        }
        level.Container().resolution = QVGA;
        const vela::scene::Vec3& head = m_frame.truth.users.at(0).joints[static_cast<int>(vela::scene::Joint::Head)].position;
        const vela::scene::DepthCamera camera(320, 240);
        vela::scene::Point3f centre;
        centre.x = static_cast<float>(head.x);
        centre.y = static_cast<float>(head.y);
        centre.z = static_cast<float>(head.z);
        Vector2D<float> start;
        ASSERT_TRUE(camera.WorldToPixel(centre, start.x, start.y));
        const int cx = static_cast<int>(start.x);
        const int cy = static_cast<int>(start.y);
        ASSERT_EQ(vela::scene::kPartHead, m_frame.parts[static_cast<size_t>(cy * 320 + cx)]);
        const uint16_t reference = level.Depth(cx, cy);
        ASSERT_NE(0, reference);
        for (int k = 0; k < 32; ++k) {
            const float angle = 6.2831853f * static_cast<float>(k) / 32.0f;
            const Vector2D<float> step(std::cos(angle), std::sin(angle));
            const Ray ray = Classify(start, step, 40);
            DepthMapRayMarchingOld marcher;
            Vector2D<float> end;
            uint16_t endDepth = 0;
            int meanDepth = 0;
            const bool found = marcher.FindBoundaryHead(m_hub, level.Container(), start, reference, step, 2, 2, 40,
                                                        end, endDepth, meanDepth, &level.LabelMap(), 1);
            SCOPED_TRACE(testing::Message() << "ray " << k << " kind " << static_cast<int>(ray.kind) << " truth end "
                                            << ray.lastX << "," << ray.lastY << " marched end " << end.x << ","
                                            << end.y << " state " << marcher.LastRay().state);
            ++counts[static_cast<int>(ray.kind)];
            switch (ray.kind) {
                case RayKind::OverHead:
                case RayKind::BackOntoTheFace:
                    EXPECT_TRUE(found);
                    EXPECT_LE(std::abs(static_cast<int>(end.x) - ray.lastX), 1);
                    EXPECT_LE(std::abs(static_cast<int>(end.y) - ray.lastY), 1);
                    break;
                case RayKind::LeavesOverTheHand:
                    EXPECT_FALSE(found);
                    EXPECT_EQ(DepthMapRayMarchingOld::LOST, marcher.LastRay().state);
                    break;
                case RayKind::Other:
                    break;
            }
        }
    }

    NACommonData m_hub;
    vela::scene::RenderedFrame m_frame;
};

TEST_F(HeadRaysOnSceneTest, RaysEndAtTheHeadsSilhouette) {
    MarchRays("person height=1750 hair=off\n  at 0 pos=0,2000 yaw=0\n", 90, 0, 0);
}

TEST_F(HeadRaysOnSceneTest, RaysPassTheHandBeforeTheFaceOrAreLostOverIt) {
    MarchRays("person height=1750 hair=off\n  at 0 pos=0,2000 yaw=0\n  pose 0 stand right_arm=0,80,-30,120\n", 35, 16,
              4);
}

}  // namespace

#endif
