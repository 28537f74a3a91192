#pragma once

// An engine bound to a rendered session's depth node, with a minimal
// parameter file and a small random database written for it; and a rendered
// scene's first person run through one user's estimator on such an engine.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../Engine/LbdFiles.h"
#include "LearnedSkeleton/LBS.h"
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

// The scene's first person through one user's estimator: open the session,
// bind an engine at the estimator's level (see Bind), then per frame Next()
// (the engine counts the frame) and Update() (the person in its QQVGA box at
// its centre of mass's depth, on the level's label map).
class SceneUser {
public:
    ::testing::AssertionResult Open(const std::string& scene, const skeleton_test_kit::SessionOptions& options) {
        if (!session.Open(scene, options)) return ::testing::AssertionFailure() << session.Error();
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Bind(Resolution level, uint16_t defaultTarget, bool useDatabase,
                                    std::vector<float> projectionFactors, int samples) {
        m_level = level;
        m_bound = lbs_test::Bind(session, level, defaultTarget, useDatabase, std::move(projectionFactors));
        if (!m_bound.ok) return ::testing::AssertionFailure() << m_bound.error;
        m_lbs.reset(new LBS(m_bound.engine.get()));
        m_lbs->Initialize(samples, 0);
        m_planes.AllocateData(160, 120);
        return ::testing::AssertionSuccess();
    }
    bool Next() {
        if (!session.Next()) return false;
        m_bound.engine->Update(++m_frame);
        return true;
    }
    void Update() {
        const UserLabelInfo& info = Info();
        const Box2D<int>& b = info.boundsPix[QQVGA];
        m_lbs->Update(*session.Level(m_level).labelMap, Person().label,
                      Vector3D<int>(0, 0, static_cast<int>(info.com.z)),
                      Box3D<int>({b.min.x, b.min.y, 0}, {b.max.x, b.max.y, 0}), m_planes);
    }

    const skeleton_test_kit::PersonFrame& Person() { return session.Person(0); }
    const UserLabelInfo& Info() { return session.Driver().GetUserLabelInfo(Person().label); }
    LBSEngine& Engine() { return *m_bound.engine; }
    LBS& Lbs() { return *m_lbs; }

    skeleton_test_kit::FrameSession session;

private:
    Resolution m_level = QQVGA;
    Bound m_bound{false, "", nullptr};
    std::unique_ptr<LBS> m_lbs;
    xn::SceneMetaData m_planes;
    int m_frame = 0;
};

}  // namespace lbs_test
