#pragma once

// Chooses the frame's pose from a short history instead of from the
// current frame alone: a ring of the last NumFrames frames, each with up to
// MaxPosesPerFrame scored pose candidates; every transition between the
// candidates of consecutive frames is scored with the pose transition
// score, and a best-path pass over the window picks the candidate of the
// current frame that ends the most likely path. Each feature extractor owns
// one, bound to its PoseScoring.
//
// Once per frame the owner advances the ring (AdvanceFrame), appends its
// best candidates (AddPose), asks for the best path
// (ComputeOptimalTrajectory) and records its choice (StoreSelection). The
// ring and every per-frame vector and matrix are sized by Initialize, so a
// frame allocates nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "QuorLibrary/Utilities/Array2D.h"

class IOStreamWrapper;
class PoseScoring;

class WindowedPoseOptimizer {
public:
    // The largest window the configuration may ask for: its poses, edges and
    // paths are held for every slot.
    static constexpr int kMaxPosesPerFrameLimit = 100;
    static constexpr int kMaxFramesLimit = 100;

    // One frame of the window.
    struct FrameData {
        int32_t count = 0;
        std::vector<Pose> poses;
        // Each candidate's own log-likelihood.
        std::vector<float> scores;
        // [k][j] (row k): log-probability of moving from pose k of the
        // previous frame to pose j of this one.
        Array2D<float> edges;
        // The owner's final choice and its best on this frame alone; -1 none.
        int32_t selectedIndex = -1;
        int32_t bestSingleFrameIndex = -1;
        // Each pose's best predecessor, -1 when none.
        std::vector<int32_t> backPointers;
        // The score of the best path ending in each pose.
        std::vector<float> pathScores;

        FrameData() = default;
        FrameData(const FrameData& other) { *this = other; }
        FrameData& operator=(const FrameData& other);

        // count, poses, scores, edges, selected, best single-frame,
        // back-pointers, path scores; vectors with an int32 size first.
        void ReadOrWrite(IOStreamWrapper& stream);
    };

    // Unconfigured (both sizes -1) until ReadParameters. Not owned.
    explicit WindowedPoseOptimizer(const PoseScoring& scoring);

    // Section "WindowedPoseOptimizer": "MaxPosesPerFrame" and "NumFrames",
    // 5 each. A value below 1 or above its limit is refused with a warning
    // and keeps the previous value (5 before the first read). A change of
    // either rebuilds and empties the window.
    void ReadParameters(const std::string& iniFile, bool verbose);
    // Sizes every slot for maxPoses poses and empties the window. Sizes
    // outside 1 to their limits are refused (false, nothing changed).
    bool Initialize(int maxPoses, int frames);

    // Appends to the current frame; beyond its capacity the pose is dropped
    // with a message on standard error.
    void AddPose(const Pose& pose, float score);
    // The current frame's edges from the previous frame.
    void UpdateEdges();
    // The index of the current frame's pose that ends the best path, and
    // that path's score; -1 and -FLT_MAX when the current frame is empty.
    int ComputeOptimalTrajectory(float& bestScore);

    // The owner's steps. Moves to the oldest slot, emptying it.
    void AdvanceFrame();
    void StoreSelection(int selectedIndex, int bestSingleFrameIndex);
    // Empties every frame and moves back to slot 0 (a tracking reset).
    void Reset();
    // Empties every frame, then starts again at slot 1 (modulo the window
    // length) holding the one pose and its score.
    void Restart(const Pose& pose, float score);
    // The window position (int32), then the frames (an int32 number, then
    // each frame). A restored window that does not match the configured
    // sizes is rejected with a logged message and changes nothing.
    void ReadOrWrite(IOStreamWrapper& stream);

    int MaxPosesPerFrame() const { return maxPosesPerFrame; }
    int NumFrames() const { return numFrames; }
    int CurrentFrame() const { return currentFrame; }
    const std::vector<FrameData>& Frames() const { return frames; }
    const FrameData& Current() const { return frames[currentFrame]; }

private:
    bool IsConsistent(int position, const std::vector<FrameData>& window, std::string& reason) const;

    const PoseScoring* scoring;
    int32_t maxPosesPerFrame = -1;
    int32_t numFrames = -1;
    int32_t currentFrame = 0;
    std::vector<FrameData> frames;
};
