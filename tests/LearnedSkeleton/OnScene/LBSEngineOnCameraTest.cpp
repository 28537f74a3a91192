// The engine bound to the synthetic camera's depth node: the depth range, the
// target depth every user is pushed to, and the radii made from it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../Engine/LbdFiles.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "SkeletonFrameSession.h"

namespace {

using lbs_test::LbdFiles;
using skeleton_test_kit::FrameSession;
using vela_lbd::Field;

const char* const kScene =
    "camera resolution=320x240 elevation=1000 tilt=0\nsensor seed=1\nframes count=2 fps=30\nwall z=4000\n";

// The camera's pixel width per mm of depth at QVGA.
double QvgaBaseSize(FrameSession& session) {
    const auto converter = LoadConverterData(session.Camera().Node(), 320, 240);
    return converter != nullptr ? converter->m_fBaseSize : 0.0;
}

struct Bound {
    bool ok;
    std::string error;
    std::unique_ptr<LBSEngine> engine;
};

Bound Bind(FrameSession& session, Resolution resolution, uint16_t defaultTarget, bool useDatabase,
           std::vector<float> projectionFactors) {
    LbdFiles files;
    auto params = vela_lbd::MinimalParameters();
    vela_lbd::Put(params, Field::Scalar<uint16_t>("default_target_depth", vela_lbd::kUInt16, defaultTarget));
    auto database = vela_lbd::RandomDatabase(20, 4, static_cast<int>(projectionFactors.size()), 1.0f, 3);
    vela_lbd::Put(database, Field::Array("projectionFactor", vela_lbd::kFloat32, projectionFactors));
    const std::string base = files.ParameterBase(params, resolution);
    const std::string db = files.Write("db.lbd", database);
    Bound b{false, "", LBSEngine::Create(&session.Hub(), resolution)};
    ::testing::internal::CaptureStderr();
    b.ok = b.engine->Initialize(base.c_str(), db.c_str(), useDatabase) && b.engine->use_oni_file(session.Camera().Node(), 0);
    ::testing::internal::GetCapturedStderr();
    b.error = b.engine->LastError();
    return b;
}

TEST(LBSEngineOnCamera, TargetDepthAndRadii) {
    FrameSession session;
    ASSERT_TRUE(session.Open(kScene, skeleton_test_kit::SessionOptions())) << session.Error();
    const double base = QvgaBaseSize(session);
    ASSERT_GT(base, 0.0);
    struct Case {
        const char* name;
        Resolution resolution;
        bool useDatabase;
        uint16_t defaultTarget;
        std::vector<float> factors;
        int target;
    };
    const float b = static_cast<float>(base);
    const Case cases[] = {
        {"no database, QVGA", QVGA, false, 2000, {b}, 2000},
        {"no database, QQVGA", QQVGA, false, 2600, {b}, 2600},
        {"database at the camera's size, QVGA", QVGA, true, 2000, {b}, 2000},
        {"database at the camera's size, QQVGA", QQVGA, true, 2000, {b}, 2000},
        // Only positive factors count towards the mean.
        {"database at 1.5 times the camera's size", QVGA, true, 2000, {1.5f * b, 0.0f, -4.0f}, 3000},
        {"database factors averaged", QQVGA, true, 1000, {b, 2.0f * b}, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bound bound = Bind(session, c.resolution, c.defaultTarget, c.useDatabase, c.factors);
        ASSERT_TRUE(bound.ok) << bound.error;
        const LBSEngine& e = *bound.engine;
        EXPECT_EQ(e.depth_range, 10001);
        EXPECT_NEAR(e.target_depth, c.target, 1);
        const double pixel = e.converter->Size(e.target_depth);
        EXPECT_EQ(e.patch_radius_mm, static_cast<int>(pixel * e.patch_radius));
        EXPECT_EQ(e.push_radius_mm, c.useDatabase ? 150 : static_cast<int>(std::floor(pixel * e.patch_radius + 0.5)));
        EXPECT_EQ(e.frame_number, 0);
        EXPECT_EQ(e.converter->m_nWidth, g_nXRes[c.resolution]);
    }
    // A radius that rounds up shows the two rules apart.
    const Bound rounded = Bind(session, QVGA, 2000, false, {b});
    ASSERT_TRUE(rounded.ok);
    const double radius = rounded.engine->converter->Size(2000) * 30;
    EXPECT_EQ(rounded.engine->push_radius_mm - rounded.engine->patch_radius_mm,
              radius - std::floor(radius) >= 0.5 ? 1 : 0);
}

TEST(LBSEngineOnCamera, BindingWithoutAUsableTargetDepthFails) {
    FrameSession session;
    ASSERT_TRUE(session.Open(kScene, skeleton_test_kit::SessionOptions())) << session.Error();
    const float b = static_cast<float>(QvgaBaseSize(session));
    struct Case {
        const char* name;
        uint16_t defaultTarget;
        bool useDatabase;
        std::vector<float> factors;
        const char* reason;
    };
    const Case cases[] = {
        {"target 0", 0, false, {b}, "target depth 0"},
        {"target beyond the stream's maximum", 10001, false, {b}, "target depth 10001"},
        {"target 65535", 65535, false, {b}, "target depth 65535"},
        {"pushed beyond 16 bits", 9000, true, {10.0f * b}, "target depth 90000"},
        {"no positive projection factor", 2000, true, {0.0f, -1.0f}, "no positive entry"},
    };
    for (const Case& c : cases) {
        const Bound bound = Bind(session, QVGA, c.defaultTarget, c.useDatabase, c.factors);
        EXPECT_FALSE(bound.ok) << c.name;
        EXPECT_NE(bound.error.find(c.reason), std::string::npos) << c.name << ": " << bound.error;
    }
    // The largest depth the stream reports is still a target.
    const Bound edge = Bind(session, QVGA, 10000, false, {b});
    EXPECT_TRUE(edge.ok) << edge.error;
}

}  // namespace
