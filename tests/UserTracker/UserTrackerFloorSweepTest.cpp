// The floor of the public user-tracker frame over a sweep of camera poses:
// heights, downward tilts, both input sizes, a near and a far back wall, an
// empty room and one with a person standing in it, and rooms with a table,
// bed or counter in front of the camera, every sensor effect on. The rooms
// and the measures are the evaluation tool's (vela-evaluate --floor-sweep),
// so the sweep it prints is the one tested here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "Evaluate/FloorEvaluation.h"
#include "Evaluate/FloorSweep.h"
#include "UserTrackerOnSceneTest.h"

namespace {

using vela::evaluate::FloorErrorOf;
using vela::evaluate::FloorEvaluation;
using vela::evaluate::FloorSweepCase;
using vela::evaluate::FloorSweepCases;
using vela::evaluate::FloorView;
using vela::evaluate::FurnitureSweepCase;
using vela::evaluate::FurnitureSweepCases;
using vela::evaluate::ViewOfFloor;

// The floor is checked over the frames up to this one (from 0).
constexpr int kLastFrame = 30;
constexpr int kFirstChecked = 21;
// A floor counts as shown when this share of the image sees it nearer than
// FloorView::kNearDepth. A thinner strip does not survive the search's 3 x 3
// opening of the 80 x 60 distance map (3 of its 60 rows are 5 %), and a
// floor seen only farther away spans a few shift steps of 80 to 100 mm.
constexpr double kShownFraction = 0.05;

struct SweepGroup {
    int elevation;
    int width;
};

enum class FloorShown { HIDDEN, SLIVER, SHOWN };

// What a room that shows the floor must report: from frame 21 on its floor,
// or no floor at all (a room README names as getting none); or in every
// frame either, as long as a floor reported is the right one.
enum class FloorExpected { FOUND, NONE, RIGHT_IF_ANY };

class FloorRoomTest : public vela_test::UserTrackerOnSceneTest {
protected:
    // Where the room shows a floor, the frame reports it from frame 21 to
    // 30 within 2 degrees of the true floor and within 50 mm of it where
    // the floor is seen, or reports what `expected` says; where the room
    // hides the floor, no floor is reported. Between the two (a sliver of
    // floor, or floor seen only beyond 5 m) nothing is asked.
    FloorShown CheckRoom(const std::string& scene, FloorExpected expected = FloorExpected::FOUND) {
        FloorShown shown = FloorShown::SLIVER;
        EXPECT_NO_FATAL_FAILURE(shown = RunRoom(scene, expected));
        return shown;
    }

    struct Tally {
        int shown = 0;
        int hidden = 0;
    };
    // CheckRoom of each case in turn, `seeds` sensor seeds (from 1) over
    // them; the sanitizer run checks memory on every fourth room, which
    // still covers each pose and piece, and the sweep's figures are the
    // release build's. `scene(c, frames, seed)` is the room's text;
    // `expected(c)` what it must report.
    template <class Case, class Scene, class Expected>
    Tally CheckRooms(const std::vector<Case>& cases, Scene scene, Expected expected, int seeds = 3) {
        Tally tally;
        for (size_t i = 0; i < cases.size(); ++i) {
#if defined(__SANITIZE_ADDRESS__)
            if (i % 4 != 0) {
                continue;
            }
#endif
            const int seed = 1 + static_cast<int>(i % static_cast<size_t>(seeds));
            SCOPED_TRACE(cases[i].Name() + " seed " + std::to_string(seed));
            const FloorShown room = CheckRoom(scene(cases[i], kLastFrame + 1, seed), expected(cases[i]));
            tally.shown += room == FloorShown::SHOWN ? 1 : 0;
            tally.hidden += room == FloorShown::HIDDEN ? 1 : 0;
        }
        return tally;
    }

private:
    FloorShown RunRoom(const std::string& scene, FloorExpected expected) {
        m_camera.Open(scene);
        if (::testing::Test::HasFatalFailure()) return FloorShown::SLIVER;
        CreateTracker(m_camera);
        if (::testing::Test::HasFatalFailure()) return FloorShown::SLIVER;
        struct Reported {
            bool known;
            VelaPlane floor;
        };
        std::vector<Reported> reported;
        for (int frame = 0; frame <= kLastFrame; ++frame) {
            VelaUserTrackerFrame* out = nullptr;
            EXPECT_EQ(VELA_STATUS_OK, velaReadUserTrackerFrame(m_handle, &out));
            if (out == nullptr) {
                ADD_FAILURE() << "no frame " << frame;
                return FloorShown::SLIVER;
            }
            EXPECT_EQ(frame + 1, out->frameIndex);
            reported.push_back({out->floorConfidence > 0.0f, out->floor});
            EXPECT_EQ(VELA_STATUS_OK, velaUserTrackerFrameRelease(m_handle, out));
        }
        ShutdownTracker();
        m_camera.Close();
        // Camera and room stand still: the last frame's truth holds for all.
        const vela::scene::RenderedFrame& truth = m_camera.Truth(kLastFrame + 1);
        const FloorView view = ViewOfFloor(truth.truth, m_camera.Renderer().Camera(), truth.depth, truth.users);
        if (view.fraction < FloorEvaluation::kHiddenFraction) {
            for (int frame = 0; frame <= kLastFrame; ++frame) {
                EXPECT_FALSE(reported[static_cast<size_t>(frame)].known) << "a floor reported in frame " << frame;
            }
        }
        if (view.nearFraction < kShownFraction) {
            EXPECT_NE(FloorExpected::NONE, expected) << "a room listed as getting no floor does not show it";
            return view.fraction < FloorEvaluation::kHiddenFraction ? FloorShown::HIDDEN : FloorShown::SLIVER;
        }
        const int first = expected == FloorExpected::RIGHT_IF_ANY ? 0 : kFirstChecked;
        for (int frame = first; frame <= kLastFrame; ++frame) {
            const Reported& r = reported[static_cast<size_t>(frame)];
            if (expected == FloorExpected::NONE && r.known) {
                ADD_FAILURE() << "a floor reported in frame " << frame << " of a room listed as getting none";
                break;
            }
            if (!r.known) {
                if (expected != FloorExpected::FOUND) continue;
                ADD_FAILURE() << "no floor in frame " << frame;
                break;
            }
            const VelaPoint3f& p = r.floor.point;
            const VelaPoint3f& n = r.floor.normal;
            const vela::evaluate::FloorError e =
                FloorErrorOf(truth.truth, view, vela::scene::Vec3(p.x, p.y, p.z), vela::scene::Vec3(n.x, n.y, n.z));
            EXPECT_LT(e.angleDeg, 2.0) << "frame " << frame;
            EXPECT_LT(std::fabs(e.viewDistanceMm), 50.0) << "frame " << frame;
        }
        return FloorShown::SHOWN;
    }
};

class UserTrackerFloorSweepTest : public FloorRoomTest, public ::testing::WithParamInterface<SweepGroup> {};

TEST_P(UserTrackerFloorSweepTest, TheFloorIsFoundWhereTheRoomShowsIt) {
    const SweepGroup group = GetParam();
    std::vector<FloorSweepCase> cases;
    for (const FloorSweepCase& c : FloorSweepCases()) {
        if (c.elevation == group.elevation && c.width == group.width) {
            cases.push_back(c);
        }
    }
    ASSERT_EQ(20u, cases.size());
    const Tally tally = CheckRooms(cases, vela::evaluate::FloorSweepScene,
                                   [](const FloorSweepCase&) { return FloorExpected::FOUND; });
#if !defined(__SANITIZE_ADDRESS__)
    // Every group shows the floor in some rooms; from the highest cameras
    // the near wall hides it in the level and slightly tilted ones.
    EXPECT_GT(tally.shown, 0);
    EXPECT_EQ(group.elevation >= 1800, tally.hidden > 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(HeightsAndSizes, UserTrackerFloorSweepTest,
                         ::testing::Values(SweepGroup{600, 320}, SweepGroup{600, 640}, SweepGroup{1000, 320},
                                           SweepGroup{1000, 640}, SweepGroup{1500, 320}, SweepGroup{1500, 640},
                                           SweepGroup{1800, 320}, SweepGroup{1800, 640},
                                           SweepGroup{2200, 320}, SweepGroup{2200, 640}),
                         [](const ::testing::TestParamInfo<SweepGroup>& info) {
                             return "h" + std::to_string(info.param.elevation) + "_" +
                                    std::to_string(info.param.width);
                         });

class UserTrackerFurnitureSweepTest : public FloorRoomTest,
                                      public ::testing::WithParamInterface<FurnitureSweepCase::Kind> {};

// The rooms whose floor the search does not find, whatever mode it takes:
// the top hides the floor from the lowest third of the image, the only rows
// searched, or leaves only a strip there, from which no plane passes the
// marking. README names them; each shows the floor and gets none.
const char* const kFloorNotFound[] = {"bed near1000 h1300 t20", "bed near1000 h1300 t30",
                                      "counter near1000 h1800 t20", "counter near1000 h1800 t30",
                                      "dining-table near1000 h1300 t10"};

// A top near the camera is a larger upward surface than the floor around
// it; the floor is still the one found.
TEST_P(UserTrackerFurnitureSweepTest, TheFloorIsFoundAroundTheFurniture) {
    std::vector<FurnitureSweepCase> cases;
    for (const FurnitureSweepCase& c : FurnitureSweepCases()) {
        if (c.kind == GetParam()) {
            cases.push_back(c);
        }
    }
    ASSERT_EQ(36u, cases.size());
    const Tally tally = CheckRooms(cases, vela::evaluate::FurnitureSweepScene, [](const FurnitureSweepCase& c) {
        return std::find(std::begin(kFloorNotFound), std::end(kFloorNotFound), c.Name()) == std::end(kFloorNotFound)
                   ? FloorExpected::FOUND
                   : FloorExpected::NONE;
    });
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_GT(tally.shown, 0);
#endif
}

// A camera 2.2 m high tilted 35 degrees down over a dining table 1 m away:
// the plane the floor search fits in its second choice of mode is the
// table's top, which the marking rejects; kept anyway, the top (750 mm up)
// would be the floor. A floor reported is the floor, in every frame.
TEST_F(FloorRoomTest, ATopTheMarkingRejectsIsNotTakenForTheFloor) {
    FurnitureSweepCase room;
    room.kind = FurnitureSweepCase::DINING_TABLE;
    room.near = 1000;
    room.elevation = 2200;
    room.tilt = 35;
    const Tally tally = CheckRooms(
        std::vector<FurnitureSweepCase>(4, room), vela::evaluate::FurnitureSweepScene,
        [](const FurnitureSweepCase&) { return FloorExpected::RIGHT_IF_ANY; }, 4);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(4, tally.shown);
#endif
}

INSTANTIATE_TEST_SUITE_P(Kinds, UserTrackerFurnitureSweepTest,
                         ::testing::Values(FurnitureSweepCase::COFFEE_TABLE, FurnitureSweepCase::BED,
                                           FurnitureSweepCase::DESK, FurnitureSweepCase::DINING_TABLE,
                                           FurnitureSweepCase::COUNTER),
                         [](const ::testing::TestParamInfo<FurnitureSweepCase::Kind>& info) {
                             FurnitureSweepCase c;
                             c.kind = info.param;
                             std::string name = c.Name().substr(0, c.Name().find(' '));
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
