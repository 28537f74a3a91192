/*
 * Tests WindowedPoseOptimizer, which keeps a ring of frames that each hold up to a capacity of
 * scored candidate poses, against a PoseScoring built from default body parameters. The fixture's
 * Run follows the owner's order for every frame: AdvanceFrame, AddPose for each candidate,
 * ComputeOptimalTrajectory, then StoreSelection. The cases cover best paths and their
 * back-pointers, edge recomputation from the scoring's transition floor, overflow, ring wrap with
 * Restart and Reset, INI sizes and refused values, and ReadOrWrite snapshots. A rejected snapshot
 * must leave the target's serialized state byte-identical.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/WindowedPoseOptimizer.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "ScoringFixtures.h"
#include "TempDir.h"

namespace windowed_optimizer_test {

// A torso alone at x mm: a move of 300 mm costs 51200 / 1024 = 50.
Pose TorsoAt(float x) {
    Pose pose;
    pose.SetTorso(Frame3D<float>(Vector3D<float>(x, 0, 2000), Matrix3X3<float>::Identity()), 1.0f);
    return pose;
}

// One candidate for a frame: the torso's x in mm and the frame score passed with it to AddPose.
struct Entry {
    float x;
    float score;
};

class WindowedOptimizer : public ::testing::Test {
protected:
    // Members are built in declaration order (body, scoring, optimizer), so body exists before
    // scoring reads it and scoring exists before the optimizer is bound to it.
    WindowedOptimizer() : scoring(body, nullptr), optimizer(scoring) {}

    // Each inner list is one frame, oldest first, added as the owner does.
    int Run(const std::vector<std::vector<Entry>>& window, float& best) {
        // Stays -1 for an empty window; otherwise it holds the last frame's choice, which is what
        // the cases check.
        int chosen = -1;
        for (const std::vector<Entry>& frame : window) {
            optimizer.AdvanceFrame();
            for (const Entry& e : frame) {
                optimizer.AddPose(TorsoAt(e.x), e.score);
            }
            // The chosen index is stored with -1 as the best single-frame index, so each later
            // frame sees an earlier choice just as the owner would leave it.
            chosen = optimizer.ComputeOptimalTrajectory(best);
            optimizer.StoreSelection(chosen, -1);
        }
        return chosen;
    }

    // Serializes the whole window through the same ReadOrWrite used for reading, so two equal
    // strings mean two equal states.
    std::string Saved() {
        std::ostringstream out;
        OStreamWrapper writer(out);
        optimizer.ReadOrWrite(writer);
        return out.str();
    }

    BodyParameters body;
    PoseScoring scoring;
    WindowedPoseOptimizer optimizer;
};

TEST_F(WindowedOptimizer, BestPaths) {
    struct Case {
        const char* name;
        int frames;
        std::vector<std::vector<Entry>> window;
        int expected;
        float score;
        std::vector<int> backPointers;
    };
    // Edge cost is quadratic in the move: 300 mm costs 50, so 30 mm costs 0.5. In "the frame
    // decides", both moves cost 0.5 and index 1 wins with 0 + 0 - 0.5 = -0.5. In "a full ring",
    // three frames pass through two slots, so the -100 frame is overwritten and the path starts at
    // the 0-score frame.
    const Case cases[] = {
        {"one frame: the best frame score", 1, {{{0, -1}, {300, -0.5f}, {0, -2}}}, 1, -0.5f, {-1, -1, -1}},
        {"one frame: ties to the lower index", 1, {{{0, -1}, {300, -1}}}, 0, -1, {-1, -1}},
        // Staying at 0 costs a worse frame score; jumping 300 mm costs 50.
        {"the path outweighs the frame", 2, {{{0, 0}}, {{0, -1}, {300, 0}}}, 0, -1, {0, 0}},
        {"the frame decides when moves cost the same", 2, {{{0, 0}}, {{30, -1}, {-30, 0}}}, 1, -0.5f, {0, 0}},
        {"equal paths: the lower predecessor and index", 2, {{{0, -1}, {0, -1}}, {{0, 0}, {0, 0}}}, 0, -1, {0, 0}},
        // Three frames whose middle one is empty: the last restarts.
        {"an empty middle frame cuts the path", 3, {{{0, 0}}, {}, {{300, -2}, {0, -3}}}, 0, -2, {-1, -1}},
        {"an empty current frame", 3, {{{0, 0}}, {{0, 0}}, {}}, -1, -FLT_MAX, {}},
        // The oldest frame of a full ring starts the path; older frames
        // have gone round.
        {"a full ring", 2, {{{300, -100}}, {{0, 0}}, {{0, -1}}}, 0, -1, {0}},
    };
    // Each case re-initializes the shared fixture optimizer with capacity 5 and its own window
    // length.
    for (const Case& c : cases) {
        ASSERT_TRUE(optimizer.Initialize(5, c.frames)) << c.name;
        float best = 0;
        EXPECT_EQ(c.expected, Run(c.window, best)) << c.name;
        EXPECT_EQ(c.score, best) << c.name;
        const WindowedPoseOptimizer::FrameData& current = optimizer.Current();
        // The current frame has one back-pointer per pose, and -1 means the pose has no
        // predecessor.
        ASSERT_EQ(static_cast<int>(c.backPointers.size()), current.count) << c.name;
        for (int j = 0; j < current.count; ++j) {
            EXPECT_EQ(c.backPointers[j], current.backPointers[j]) << c.name << " " << j;
        }
    }
}

TEST_F(WindowedOptimizer, EdgesAreBoundedAndOnlyTheCurrentFramesRecomputed) {
    ASSERT_TRUE(optimizer.Initialize(2, 2));
    float best = 0;
    Run({{{0, 0}}, {{300, 0}}}, best);
    EXPECT_EQ(-50.0f, optimizer.Current().edges(0, 0));
    // In a two-slot ring, (current + 1) % 2 is the other, older slot.
    const int older = (optimizer.CurrentFrame() + 1) % 2;
    const float olderEdge = optimizer.Frames()[older].edges(0, 0);
    // With the floor at -2 the 300 mm edge stays -50, and at -60 it reads -60. Only the current
    // frame is rewritten.
    scoring.poseTransitionMinProbability = -2;
    optimizer.UpdateEdges();
    EXPECT_EQ(-50.0f, optimizer.Current().edges(0, 0));
    scoring.poseTransitionMinProbability = -60;
    optimizer.UpdateEdges();
    EXPECT_EQ(-60.0f, optimizer.Current().edges(0, 0));
    // The older frame keeps what it had.
    EXPECT_EQ(olderEdge, optimizer.Frames()[older].edges(0, 0));
}

TEST_F(WindowedOptimizer, TooManyPosesAreDroppedWithAMessage) {
    // The five AddPose calls fill the capacity exactly, so the sixth is the first overflow.
    ASSERT_TRUE(optimizer.Initialize(5, 2));
    for (int i = 0; i < 5; ++i) {
        optimizer.AddPose(TorsoAt(float(i)), float(i));
    }
    const std::string before = Saved();
    ::testing::internal::CaptureStderr();
    optimizer.AddPose(TorsoAt(99), 99);
    EXPECT_EQ("WindowedPoseOptimizer: Too many poses per frame\n", ::testing::internal::GetCapturedStderr());
    // The refused pose changes nothing that ReadOrWrite writes.
    EXPECT_EQ(before, Saved());
}

TEST_F(WindowedOptimizer, OwnerOperations) {
    // Three poses per frame and four slots. Starting at slot 1, three advances go 2, 3 and then
    // wrap to 0.
    ASSERT_TRUE(optimizer.Initialize(3, 4));
    EXPECT_EQ(0, optimizer.CurrentFrame());
    optimizer.AddPose(TorsoAt(0), 0);
    optimizer.StoreSelection(0, 0);
    optimizer.AdvanceFrame();
    EXPECT_EQ(1, optimizer.CurrentFrame());
    optimizer.AddPose(TorsoAt(0), 0);
    optimizer.AddPose(TorsoAt(1), 0);
    optimizer.StoreSelection(1, 0);
    EXPECT_EQ(1, optimizer.Current().selectedIndex);
    EXPECT_EQ(0, optimizer.Current().bestSingleFrameIndex);
    optimizer.AdvanceFrame();
    optimizer.AdvanceFrame();
    optimizer.AdvanceFrame();
    // Round to slot 0 again: emptied, no choice; slot 1 keeps its poses.
    EXPECT_EQ(0, optimizer.CurrentFrame());
    // A slot is emptied on arrival: count 0, selected index -1, best single-frame index 0. Slots
    // not yet revisited keep their poses.
    EXPECT_EQ(0, optimizer.Current().count);
    EXPECT_EQ(-1, optimizer.Current().selectedIndex);
    EXPECT_EQ(0, optimizer.Current().bestSingleFrameIndex);
    EXPECT_EQ(2, optimizer.Frames()[1].count);

    // Restart empties every slot, moves to the next slot and leaves the given pose as that slot's
    // only entry.
    optimizer.Restart(TorsoAt(7), -3);
    EXPECT_EQ(1, optimizer.CurrentFrame());
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(f == 1 ? 1 : 0, optimizer.Frames()[f].count) << f;
    }
    EXPECT_EQ(7.0f, optimizer.Current().poses[0].torso.m_origin.x);
    EXPECT_EQ(-3.0f, optimizer.Current().scores[0]);
    // The next frame continues the restarted path.
    optimizer.AdvanceFrame();
    optimizer.AddPose(TorsoAt(7), -1);
    float best = 0;
    EXPECT_EQ(0, optimizer.ComputeOptimalTrajectory(best));
    // -3 from the restarted pose plus -1 from the new one, with no move cost, since both torsos
    // sit at x 7.
    EXPECT_EQ(-4.0f, best);

    optimizer.Reset();
    EXPECT_EQ(0, optimizer.CurrentFrame());
    for (const WindowedPoseOptimizer::FrameData& frame : optimizer.Frames()) {
        EXPECT_EQ(0, frame.count);
    }
    // A one-frame window restarts at slot 0.
    ASSERT_TRUE(optimizer.Initialize(3, 1));
    // With a one-slot window the next slot is slot 0 itself.
    optimizer.Restart(TorsoAt(7), -3);
    EXPECT_EQ(0, optimizer.CurrentFrame());
    EXPECT_EQ(1, optimizer.Current().count);
}

TEST_F(WindowedOptimizer, Settings) {
    vela_test::TempDir dir;
    int files = 0;
    // Each call writes a separate numbered file under the section header, so no read sees an
    // earlier file's keys.
    const auto ini = [&](const std::string& lines) {
        const std::string path = dir.File("window" + std::to_string(files++) + ".ini");
        vela_test::WriteWholeFile(path, "[WindowedPoseOptimizer]\n" + lines);
        return path;
    };
    // Before any read, both sizes report -1.
    EXPECT_EQ(-1, optimizer.MaxPosesPerFrame());
    EXPECT_EQ(-1, optimizer.NumFrames());
    optimizer.ReadParameters(ini(""), false);
    EXPECT_EQ(5, optimizer.MaxPosesPerFrame());
    EXPECT_EQ(5, optimizer.NumFrames());
    ASSERT_EQ(5u, optimizer.Frames().size());
    EXPECT_EQ(5u, optimizer.Frames()[4].poses.size());
    // An empty section gives the defaults of 5 and 5. Every slot is allocated with 5 pose slots
    // and a 5-row edge grid.
    EXPECT_EQ(5, optimizer.Frames()[4].edges.Rows());

    // The same sizes keep the window; a change empties it.
    optimizer.AdvanceFrame();
    optimizer.AddPose(TorsoAt(0), 0);
    // Sizes equal to the current ones keep the window's contents. A new pose size re-initializes
    // the window at slot 0 with empty frames.
    optimizer.ReadParameters(ini("MaxPosesPerFrame=5\n"), false);
    EXPECT_EQ(1, optimizer.Current().count);
    optimizer.ReadParameters(ini("MaxPosesPerFrame=3\n"), false);
    EXPECT_EQ(3, optimizer.MaxPosesPerFrame());
    EXPECT_EQ(0, optimizer.CurrentFrame());
    for (const WindowedPoseOptimizer::FrameData& frame : optimizer.Frames()) {
        EXPECT_EQ(0, frame.count);
        EXPECT_EQ(3u, frame.scores.size());
    }

    struct Refused {
        const char* lines;
        int poses;
        int frames;
    };
    // Each refused value keeps the size already in force and logs at least one warning. An
    // accepted key in the same file still applies, as NumFrames=2 does beside
    // MaxPosesPerFrame=101.
    const Refused refused[] = {
        {"MaxPosesPerFrame=3\nNumFrames=0\n", 3, 5},
        // A missing key is 5.
        {"NumFrames=-1\n", 5, 5},
        {"MaxPosesPerFrame=-7\nNumFrames=0\n", 5, 5},
        {"MaxPosesPerFrame=100000\n", 5, 5},
        {"NumFrames=2\nMaxPosesPerFrame=101\n", 5, 2},
    };
    for (const Refused& r : refused) {
        scoring_test::WarningCapture warnings;
        optimizer.ReadParameters(ini(r.lines), false);
        EXPECT_EQ(r.poses, optimizer.MaxPosesPerFrame()) << r.lines;
        EXPECT_EQ(r.frames, optimizer.NumFrames()) << r.lines;
        EXPECT_GE(warnings.Count(), 1u) << r.lines;
    }
    // Before any read a refused value keeps the default.
    WindowedPoseOptimizer fresh(scoring);
    fresh.ReadParameters(ini("MaxPosesPerFrame=0\nNumFrames=0\n"), false);
    EXPECT_EQ(5, fresh.MaxPosesPerFrame());
    EXPECT_EQ(5, fresh.NumFrames());
    // Initialize returns false when either size is zero.
    EXPECT_FALSE(fresh.Initialize(0, 5));
    EXPECT_FALSE(fresh.Initialize(5, 0));
}

TEST_F(WindowedOptimizer, SnapshotRoundTrip) {
    ASSERT_TRUE(optimizer.Initialize(2, 3));
    float best = 0;
    Run({{{0, -1}, {30, -2}}, {{60, -1}}}, best);
    optimizer.StoreSelection(0, 0);
    const std::string bytes = Saved();
    // Position, frame count, then the first frame's count.
    int32_t head[3];
    std::memcpy(head, bytes.data(), sizeof(head));
    // Run advanced twice from slot 0, so the position is 2. Slot 0 was never filled, so its count
    // is 0.
    EXPECT_EQ(2, head[0]);
    EXPECT_EQ(3, head[1]);
    EXPECT_EQ(0, head[2]);
    // Per frame: count, two poses, two scores, a 2 x 2 edge grid, two
    // indices, two back-pointers and two path scores, each vector with its
    // size.
    const size_t frameBytes = 4 + (4 + 2 * 278) + (4 + 8) + (8 + 16) + 8 + (4 + 8) + (4 + 8);
    EXPECT_EQ(8 + 3 * frameBytes, bytes.size());

    WindowedPoseOptimizer restored(scoring);
    ASSERT_TRUE(restored.Initialize(2, 3));
    std::istringstream in(bytes);
    IStreamWrapper reader(in);
    restored.ReadOrWrite(reader);
    std::ostringstream out;
    OStreamWrapper writer(out);
    restored.ReadOrWrite(writer);
    EXPECT_EQ(bytes, out.str());
    EXPECT_EQ(60.0f, restored.Current().poses[0].torso.m_origin.x);
    // The restored pose's torsoFP matches the saved torso as well as torso does.
    EXPECT_EQ(60, restored.Current().poses[0].torsoFP.m_origin.x);
    // The restored window goes on as the original.
    float a = 0;
    float b = 0;
    restored.AdvanceFrame();
    optimizer.AdvanceFrame();
    restored.AddPose(TorsoAt(60), 0);
    optimizer.AddPose(TorsoAt(60), 0);
    // After the same next frame, both windows choose the same index with the same best score.
    EXPECT_EQ(optimizer.ComputeOptimalTrajectory(a), restored.ComputeOptimalTrajectory(b));
    EXPECT_EQ(a, b);
}

TEST_F(WindowedOptimizer, InconsistentSnapshotsAreRejected) {
    ASSERT_TRUE(optimizer.Initialize(2, 3));
    float best = 0;
    Run({{{0, -1}, {30, -2}}}, best);
    const std::string bytes = Saved();
    // This is the same per-frame size as in the round trip, used to find each field's offset.
    const size_t frameBytes = 4 + (4 + 2 * 278) + (4 + 8) + (8 + 16) + 8 + (4 + 8) + (4 + 8);
    const auto withInt = [&](size_t offset, int32_t value) {
        std::string changed = bytes;
        std::memcpy(&changed[offset], &value, 4);
        return changed;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Offset 8 + frameBytes is the second frame's count, offset 12 is the first frame's
    // pose-vector size, and the longest offset reaches the first frame's selected index.
    const Case cases[] = {
        {"position beyond the window", withInt(0, 3)},
        {"negative position", withInt(0, -1)},
        {"more frames than the window", withInt(4, 4)},
        {"a count beyond the capacity", withInt(8 + frameBytes, 3)},
        {"a negative count", withInt(8, -2)},
        {"a selected index beyond the capacity", withInt(8 + 4 + 4 + 2 * 278 + 12 + 24, 2)},
        {"fewer poses than the capacity", withInt(12, 1)},
        {"a cut snapshot", bytes.substr(0, bytes.size() - 1)},
    };
    for (const Case& c : cases) {
        WindowedPoseOptimizer target(scoring);
        ASSERT_TRUE(target.Initialize(2, 3));
        // The single added pose makes any partial overwrite visible in the after-bytes.
        target.AddPose(TorsoAt(5), 5);
        std::ostringstream before;
        OStreamWrapper beforeWriter(before);
        target.ReadOrWrite(beforeWriter);
        scoring_test::WarningCapture log;
        // Sets the minimum log severity for all masks to errors before the bad read.
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_ERROR);
        std::istringstream in(c.bytes);
        IStreamWrapper reader(in);
        target.ReadOrWrite(reader);
        std::ostringstream after;
        OStreamWrapper afterWriter(after);
        target.ReadOrWrite(afterWriter);
        EXPECT_EQ(before.str(), after.str()) << c.name;
    }
    // A window of other sizes.
    WindowedPoseOptimizer other(scoring);
    ASSERT_TRUE(other.Initialize(3, 3));
    std::istringstream in(bytes);
    IStreamWrapper reader(in);
    // A snapshot from a two-pose window is read into a three-pose window. The target's frames keep
    // their own capacity of 3.
    other.ReadOrWrite(reader);
    EXPECT_EQ(3u, other.Frames()[0].poses.size());
    EXPECT_EQ(0, other.Frames()[0].count);
}

}  // namespace windowed_optimizer_test
