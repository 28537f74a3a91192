// The per-user depth-edge detector on rendered people with the sensor's
// effects on (truth-mode labels, 320x240 stream, detector at 160x120), over
// several sensor seeds: its strong edges against the true silhouette
// border, its segments against the true surface and the true upper arms,
// and the side of the arm's internal edge where it crosses the torso.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../EdgesOldChecks.h"
#include "EdgeTruth.h"
#include "NACommon/Edges/EdgesOld.h"
#include "SanitizerBuild.h"
#include "SkeletonFrameSession.h"

namespace {

using skeleton_test_kit::EdgeFigures;
using skeleton_test_kit::FrameSession;
using skeleton_test_kit::TrueSurfaces;

struct SceneCase {
    const char* name;
    const char* people;  // the scene's person lines
};

const SceneCase kStanding = {"standing", "person height=1750\n  at 0 pos=0,2600\n  pose 0 stand\n"};
const SceneCase kCalibration = {"calibration pose", "person height=1800\n  at 0 pos=0,2600\n  pose 0 psi\n"};
// The right forearm bent across the belly.
const SceneCase kArmAcross = {"arm across the torso",
                              "person height=1750\n  at 0 pos=0,2300\n  pose 0 stand right_arm=0,45,-90,100\n"};
const SceneCase kWalking = {"walking",
                            "person height=1700 walk=on face=motion\n  at 0 pos=-900,2800\n  at 1 pos=900,2800\n"
                            "  pose 0 stand\n"};

const int kFrames = 6;

// The parameter is the sensor's seed.
class EdgesOldOnSceneTest : public ::testing::TestWithParam<int> {
protected:
    // Every frame of the scene (it has kFrames) after the first, with the
    // detector updated for person 0 (unless the check runs it itself) and
    // the true surfaces rendered.
    void Run(const SceneCase& scene, const std::function<void(FrameSession&, EdgesOld&, const TrueSurfaces&)>& check,
             bool update = true) {
        SCOPED_TRACE(scene.name);
        const std::string text = "camera resolution=320x240 elevation=1000 tilt=0\nsensor seed=" +
                                 std::to_string(GetParam()) + "\nframes count=" + std::to_string(kFrames) +
                                 " fps=30\nwall z=4500\n" + scene.people;
        FrameSession session;
        ASSERT_TRUE(session.Open(text, skeleton_test_kit::SessionOptions())) << session.Error();
        EdgesOld edges(QQVGA);
        ASSERT_TRUE(edges.Initialize(&session.Hub()));
        TrueSurfaces surfaces(session);
        for (int frame = 1; frame < kFrames; ++frame) {
            ASSERT_TRUE(session.Next());
            SCOPED_TRACE(session.SceneFrame());
            if (update) {
                ASSERT_TRUE(skeleton_test_kit::UpdateEdges(session, 0, edges));
                EXPECT_FALSE(edges.m_bPoolsFull);
            }
            surfaces.Update(session);
            check(session, edges, surfaces);
        }
    }
};

// Strong edges cover the true silhouette border within a pixel, and the
// segments' end points lie on the person. Not every one: a silhouette pixel
// whose delivered depth is mixed with the background's (100 to 250 mm
// behind the person) tilts the line fitted through its run, and the end
// points projected onto that line may leave the person by up to about
// 110 mm as the camera delivers them, and farther from the surface without
// sensor effects.
TEST_P(EdgesOldOnSceneTest, StrongEdgesFollowTheSilhouetteAndSegmentsLieOnThePerson) {
    const int delivered = static_cast<int>(skeleton_test_kit::Surface::kDelivered);
    const int clean = static_cast<int>(skeleton_test_kit::Surface::kClean);
    for (const SceneCase* scene : {&kStanding, &kCalibration, &kArmAcross, &kWalking}) {
        double lowestCoverage = 1.0;
        double farthest[2] = {0.0, 0.0};
        int beyond[2] = {0, 0};
        int segments = 0;
        int frames = 0;
        Run(*scene, [&](FrameSession& session, EdgesOld& edges, const TrueSurfaces& surfaces) {
            const EdgeFigures f = skeleton_test_kit::MeasureEdges(edges, session, 0, surfaces);
            EXPECT_GT(f.coverage.border, 100);
            EXPECT_GE(f.coverage.Rate(), 0.9) << f.coverage.covered << " of " << f.coverage.border;
            EXPECT_GT(f.segments, 10);
            lowestCoverage = std::min(lowestCoverage, f.coverage.Rate());
            for (int k : {delivered, clean}) {
                farthest[k] = std::max(farthest[k], f.largestEndPointDistance[k]);
                beyond[k] += f.endPointsBeyond50mm[k];
            }
            segments += f.segments;
            ++frames;
        });
        ASSERT_GT(frames, 0);
        const int ends = 2 * segments;
        EXPECT_LE(beyond[delivered] * 50, ends) << beyond[delivered] << " of " << ends << " beyond 50 mm";
        EXPECT_LE(farthest[delivered], 150.0);
        EXPECT_LE(beyond[clean] * 10, ends) << beyond[clean] << " of " << ends << " beyond 50 mm";
        std::printf("seed %d, %s: coverage >= %.3f, %.1f segments per frame; of %d end points beyond 50 mm: %d "
                    "(largest %.1f mm) of the delivered person, %d (largest %.1f mm) of the clean surface\n",
                    GetParam(), scene->name, lowestCoverage, double(segments) / frames, ends, beyond[delivered],
                    farthest[delivered], beyond[clean], farthest[clean]);
    }
}

// The forearm in front of the belly: where the arm's own jump crosses the
// torso, the edge lies on the arm (the nearer side), not on the torso.
TEST_P(EdgesOldOnSceneTest, AnArmAcrossTheTorsoGivesAnEdgeOnTheArmsSide) {
    const std::vector<BodyPart> arm = {LUArm, RUArm, LLArm, RLArm};
    const std::vector<BodyPart> torso = {Torso};
    Run(kArmAcross, [&](FrameSession& session, EdgesOld& edges, const TrueSurfaces&) {
        const skeleton_test_kit::SideCount sides = skeleton_test_kit::InternalEdgeSides(
            edges, session.TrueLabels(QQVGA), 1, session.TrueParts(QQVGA), arm, torso);
        EXPECT_GE(sides.onNearSide, 10);
        EXPECT_LE(sides.onFarSide * 5, sides.onNearSide) << sides.onFarSide << " on the torso";
        std::printf("seed %d frame %d: %d internal edge pixels on the arm, %d on the torso\n", GetParam(),
                    session.SceneFrame(), sides.onNearSide, sides.onFarSide);
    });
}

// The calibration pose's upper arms, out to the sides: each has a segment
// along it (both ends within 120 mm of its line, running beside at least
// 30 % of the arm beyond the torso, which ends a fifth of the way from the
// shoulder to the elbow) that is parallel to it within 10 degrees: its upper
// or lower contour. Other segments near the arm may cross it or dip into it
// (a sleeve's hem and folds).
TEST_P(EdgesOldOnSceneTest, UpperArmsOfTheCalibrationPoseGiveParallelSegments) {
    double worst = 0.0;
    Run(kCalibration, [&](FrameSession& session, EdgesOld& edges, const TrueSurfaces&) {
        const skeleton_test_kit::PoseJoints joints = session.TrueJoints(0);
        for (Side side : {L, R}) {
            SCOPED_TRACE(side == L ? "left" : "right");
            const Vector3D<float> shoulder = joints.At(skeleton_test_kit::kShoulderRow, side);
            const Vector3D<float> axis = joints.At(skeleton_test_kit::kElbowRow, side) - shoulder;
            const float length = axis.Magnitude();
            const Vector3D<float> unit = axis * (1.0f / length);
            const auto along = [&](const Vector3D<float>& p) { return (p - shoulder).Dot(unit) / length; };
            const auto offAxis = [&](const Vector3D<float>& p) {
                return ((p - shoulder) - unit * (p - shoulder).Dot(unit)).Magnitude();
            };
            double best = 180.0;
            for (int s = 0; s < edges.SegmentCount(); ++s) {
                const StraightSegment& segment = edges.m_segmentPool[s];
                const float t0 = along(segment.GetStart());
                const float t1 = along(segment.GetEnd());
                const float beside = std::min(1.0f, std::max(t0, t1)) - std::max(0.2f, std::min(t0, t1));
                if (offAxis(segment.GetStart()) > 120.0f || offAxis(segment.GetEnd()) > 120.0f || beside < 0.3f) {
                    continue;
                }
                const double cosine = std::fabs(static_cast<double>(segment.GetUnitDirection().Dot(unit)));
                best = std::min(best, std::acos(std::min(1.0, cosine)) * 180.0 / M_PI);
            }
            EXPECT_LE(best, 10.0);
            worst = std::max(worst, best);
        }
    });
    std::printf("seed %d: each upper arm has a segment along it within %.1f degrees\n", GetParam(), worst);
}

// The stages one by one on real frames: right after splitting every edge
// has its far side on one hand of its walk, and the whole result holds
// what later stages and readers rely on (EdgesOldChecks.h). Arc lengths may
// fall back within a segment's run: each is the raw world point's
// projection onto the segment.
TEST_P(EdgesOldOnSceneTest, StagesLeaveWhatTheNextOnesRelyOn) {
    for (const SceneCase* scene : {&kStanding, &kCalibration, &kArmAcross, &kWalking}) {
        Run(
            *scene,
            [&](FrameSession& session, EdgesOld& d, const TrueSurfaces&) {
                skeleton_test_kit::EdgeInputs in;
                ASSERT_TRUE(skeleton_test_kit::EdgeInputsOf(session, 0, QQVGA, in));
                ASSERT_TRUE(d.Prepare(in.box, *in.labels, in.label, in.referenceDepth));
                d.ComputeThresholds();
                d.ComputeDerivatives();
                d.NonMaximumSuppression();
                d.BuildEdges();
                d.LinkEdges();
                d.SplitMismatchedEdges();
                ASSERT_NO_FATAL_FAILURE(vela_test::ExpectFarSidesOnOneHand(d));
                d.LinkEdges2();
                d.ArrangeEdges();
                d.Smoothing();
                d.CreateStraightSegments();
                EXPECT_FALSE(d.m_bPoolsFull);
                EXPECT_GT(d.SegmentCount(), 10);
                ASSERT_NO_FATAL_FAILURE(vela_test::ExpectConsistent(d));
            },
            false);
    }
}

// Each seed stands on its own: under a sanitizer the first alone.
INSTANTIATE_TEST_SUITE_P(SensorSeeds, EdgesOldOnSceneTest,
                         ::testing::ValuesIn(vela_test::SensorSeeds({1, 2, 3})));

}  // namespace
