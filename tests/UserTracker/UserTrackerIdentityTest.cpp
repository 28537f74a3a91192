// Users keep their ids while their people are in view: rendered scenes of
// people walking in at the image's edge, alone or two together, and across
// the room, measured by the evaluation tool's identity figures through the
// exported calls, over several sensor seeds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Evaluate/UserEvaluation.h"
#include "SanitizerBuild.h"
#include "UserTrackerOnSceneTest.h"

namespace {

using vela::evaluate::ReportedUser;
using vela::evaluate::UserEvaluation;

class UserTrackerIdentityTest : public vela_test::UserTrackerOnSceneTest,
                                public ::testing::WithParamInterface<const char*> {
protected:
    // The tracker over the whole scene at a seed.
    void Evaluate(const std::string& scene, int seed, UserEvaluation& evaluation) {
        const std::string text = vela_test::ReadWholeFile(std::string(VELA_SCENE_EXAMPLES) + "/" + scene) +
                                 "sensor seed=" + std::to_string(seed) + "\n";
        ASSERT_NO_FATAL_FAILURE(m_camera.Open(text));
        std::vector<ReportedUser> users;
        PlayWithTruth([&](const VelaUserTrackerFrame& frame, const vela::scene::RenderedFrame& truth) {
            users.clear();
            for (int i = 0; i < frame.userCount; ++i) {
                const VelaUserData& u = frame.users[i];
                users.push_back({u.id, u.state, vela::scene::Vec3(u.centerOfMass.x, u.centerOfMass.y,
                                                                  u.centerOfMass.z)});
            }
            evaluation.AddFrame(truth.truth, truth.users, frame.userMap.pixels, users);
        });
    }
};

// Every person is reported, under one id, never reported lost while in
// view, and no user covers nobody: on every seed alike, so under a
// sanitizer on the first alone.
TEST_P(UserTrackerIdentityTest, EveryPersonKeepsOneIdWhileInView) {
    for (int seed : vela_test::SensorSeeds({1, 2, 3})) {
        SCOPED_TRACE(std::string(GetParam()) + " seed " + std::to_string(seed));
        UserEvaluation evaluation;
        ASSERT_NO_FATAL_FAILURE(Evaluate(GetParam(), seed, evaluation));
        ASSERT_FALSE(evaluation.People().empty());
        for (const UserEvaluation::Person& p : evaluation.People()) {
            SCOPED_TRACE("person " + std::to_string(p.id));
            EXPECT_GE(p.firstReportFrame, 0);
            EXPECT_EQ(1u, p.identity.Ids().size());
            EXPECT_EQ(0, p.identity.Switches());
            EXPECT_EQ(0, p.lostInView);
        }
        EXPECT_TRUE(evaluation.FalseUserIds().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, UserTrackerIdentityTest,
                         ::testing::Values("walk_in_together.scene", "enter_at_edge.scene", "cross_room.scene"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             std::string camel;
                             for (size_t i = 0; i < name.size(); ++i) {
                                 if (name[i] != '_') camel += i == 0 || name[i - 1] == '_' ? char(name[i] - 32) : name[i];
                             }
                             return camel;
                         });

}  // namespace
