#pragma once

// An engine bound to a rendered session's depth node, with a minimal
// parameter file and a small random database written for it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../Engine/LbdFiles.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "SkeletonFrameSession.h"

namespace lbs_test {

struct Bound {
    bool ok;
    std::string error;
    std::unique_ptr<LBSEngine> engine;
};

inline Bound Bind(skeleton_test_kit::FrameSession& session, Resolution resolution, uint16_t defaultTarget,
                  bool useDatabase, std::vector<float> projectionFactors) {
    LbdFiles files;
    auto params = vela_lbd::MinimalParameters();
    vela_lbd::Put(params, Field::Scalar<uint16_t>("default_target_depth", vela_lbd::kUInt16, defaultTarget));
    auto database = vela_lbd::RandomDatabase(20, 4, static_cast<int>(projectionFactors.size()), 1.0f, 3);
    vela_lbd::Put(database, Field::Array("projectionFactor", vela_lbd::kFloat32, projectionFactors));
    const std::string base = files.ParameterBase(params, resolution);
    const std::string db = files.Write("db.lbd", database);
    Bound b{false, "", LBSEngine::Create(&session.Hub(), resolution)};
    ::testing::internal::CaptureStderr();
    b.ok = b.engine->Initialize(base.c_str(), db.c_str(), useDatabase) &&
           b.engine->use_oni_file(session.Camera().Node(), 0);
    ::testing::internal::GetCapturedStderr();
    b.error = b.engine->LastError();
    return b;
}

}  // namespace lbs_test
