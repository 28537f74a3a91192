/*
 * Implements the windowed pose chooser: reading and sizing the window, collecting each frame's
 * candidates, scoring transitions, the best-path pass, and saving or restoring the ring. AddPose
 * fills the current slot. ComputeOptimalTrajectory first calls UpdateEdges, then walks the ring
 * from the oldest slot to the current one, accumulating path scores and back-pointers.
 * AdvanceFrame reuses the oldest slot as the new current one. Every slot keeps the sizes
 * Initialize gave it, and ReadOrWrite checks a restored window against those sizes before
 * accepting it.
 */
#include "FullBodySkeleton/FeatureExtractor/PoseModel/WindowedPoseOptimizer.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <iostream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "QuorLibrary/Utilities/Serialization.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

constexpr const char* kSection = "WindowedPoseOptimizer";
constexpr int kDefaultSize = 5;

// Reads one size, 5 when the key is missing; a value outside 1 to limit
// keeps `current` (the default before the first read).
int ReadSize(const std::string& file, const char* key, int current, int limit, bool verbose) {
    int value = kDefaultSize;
    // While the optimizer is still unconfigured, current is -1, so a refused value falls back to
    // 5. For example, with limit 100, a file value of 0 and current 7, a warning is logged and 7
    // is returned.
    const int kept = current >= 1 ? current : kDefaultSize;
    if (ReadFromINI(file, kSection, key, value, verbose) && (value < 1 || value > limit)) {
        WarnRefusedSetting(file, kSection, key, value, "is not within 1 to " + std::to_string(limit), kept);
        value = kept;
    }
    return value;
}

}  // namespace

// Every field is copied, including the edges. The edges are resized without keeping their contents
// and then filled from other's storage, Rows times Columns values.
WindowedPoseOptimizer::FrameData& WindowedPoseOptimizer::FrameData::operator=(const FrameData& other) {
    if (this == &other) {
        return *this;
    }
    count = other.count;
    poses = other.poses;
    scores = other.scores;
    edges.SetSize(other.edges.Rows(), other.edges.Columns(), false);
    std::copy(other.edges.Data(), other.edges.Data() + other.edges.Rows() * other.edges.Columns(), edges.Data());
    selectedIndex = other.selectedIndex;
    bestSingleFrameIndex = other.bestSingleFrameIndex;
    backPointers = other.backPointers;
    pathScores = other.pathScores;
    return *this;
}

void WindowedPoseOptimizer::FrameData::ReadOrWrite(IOStreamWrapper& stream) {
    // The field order here is the stream format; reading and writing share it, so reordering these
    // calls breaks saved data.
    ReadOrWriteBinary(stream, count);
    ReadOrWriteBinaryObjArray(stream, poses);
    ReadOrWriteBinary(stream, scores);
    ReadOrWriteBinary(stream, edges);
    ReadOrWriteBinary(stream, selectedIndex, bestSingleFrameIndex);
    ReadOrWriteBinary(stream, backPointers);
    ReadOrWriteBinary(stream, pathScores);
}

WindowedPoseOptimizer::WindowedPoseOptimizer(const PoseScoring& poseScoring) : scoring(&poseScoring) {}

void WindowedPoseOptimizer::ReadParameters(const std::string& iniFile, bool verbose) {
    const int poses = ReadSize(iniFile, "MaxPosesPerFrame", maxPosesPerFrame, kMaxPosesPerFrameLimit, verbose);
    const int window = ReadSize(iniFile, "NumFrames", numFrames, kMaxFramesLimit, verbose);
    // The window is rebuilt only when a size actually changes, so rereading an unchanged file
    // keeps the history. On the first read both sizes are -1, so any accepted size triggers a
    // build.
    if (poses != maxPosesPerFrame || window != numFrames) {
        Initialize(poses, window);
    }
}

bool WindowedPoseOptimizer::Initialize(int maxPoses, int frameCount) {
    if (maxPoses < 1 || maxPoses > kMaxPosesPerFrameLimit || frameCount < 1 || frameCount > kMaxFramesLimit) {
        return false;
    }
    maxPosesPerFrame = maxPoses;
    numFrames = frameCount;
    // Slots are sized once here so that per-frame calls never allocate; counts are zeroed so old
    // candidates are ignored.
    frames.resize(frameCount);
    for (FrameData& frame : frames) {
        frame.poses.resize(maxPoses);
        frame.scores.resize(maxPoses, 0.0f);
        frame.backPointers.resize(maxPoses, 0);
        frame.pathScores.resize(maxPoses, 0.0f);
        frame.edges.SetSize(maxPoses, maxPoses, false);
        frame.count = 0;
    }
    currentFrame = 0;
    return true;
}

void WindowedPoseOptimizer::AddPose(const Pose& pose, float score) {
    if (frames.empty()) {
        return;
    }
    FrameData& frame = frames[currentFrame];
    if (frame.count >= maxPosesPerFrame) {
        std::cerr << "WindowedPoseOptimizer: Too many poses per frame" << std::endl;
        return;
    }
    frame.poses[frame.count] = pose;
    frame.scores[frame.count] = score;
    ++frame.count;
}

void WindowedPoseOptimizer::UpdateEdges() {
    if (frames.empty()) {
        return;
    }
    const int n = numFrames;
    FrameData& current = frames[currentFrame];
    // Adding n keeps the modulo non-negative; with n 5 and currentFrame 0 the previous slot is 4.
    const FrameData& previous = frames[(currentFrame + n - 1) % n];
    PoseScoring::Info info;
    for (int k = 0; k < previous.count; ++k) {
        for (int j = 0; j < current.count; ++j) {
            const int cost = scoring->ComputePoseTransitionScore(previous.poses[k], current.poses[j], false, info);
            // The integer transition cost becomes a log-probability by dividing by -1024, so a
            // cost of 2048 gives -2.0; std::min then caps it from above at
            // poseTransitionMinProbability.
            current.edges(k, j) = std::min(-static_cast<float>(cost) / 1024.0f, scoring->poseTransitionMinProbability);
        }
    }
}

int WindowedPoseOptimizer::ComputeOptimalTrajectory(float& bestScore) {
    bestScore = -FLT_MAX;
    if (frames.empty()) {
        return -1;
    }
    UpdateEdges();
    const int n = numFrames;
    // The visit order runs from oldest to current: with n 5 and currentFrame 2 it is 3, 4, 0, 1,
    // 2. Path scores are rebuilt from scratch on every call, while each older slot keeps the edges
    // computed when it was current.
    for (int i = 0; i < n; ++i) {
        FrameData& frame = frames[(currentFrame + 1 + i) % n];
        const int predecessor = (currentFrame + i) % n;
        const FrameData& before = frames[predecessor];
        // For the first slot visited, the predecessor is the current slot itself, so it never
        // links back across the ring.
        const bool linked = predecessor != currentFrame && before.count > 0;
        for (int j = 0; j < frame.count; ++j) {
            frame.backPointers[j] = -1;
            if (!linked) {
                // The oldest frame, or one after an empty frame, starts a
                // path.
                frame.pathScores[j] = frame.scores[j];
                continue;
            }
            frame.pathScores[j] = -FLT_MAX;
            for (int k = 0; k < before.count; ++k) {
                // Log-likelihoods add: the best path to predecessor k, plus the transition, plus
                // this candidate's own score.
                const float d = before.pathScores[k] + frame.edges(k, j) + frame.scores[j];
                if (d > frame.pathScores[j]) {
                    frame.pathScores[j] = d;
                    frame.backPointers[j] = k;
                }
            }
        }
    }
    const FrameData& current = frames[currentFrame];
    int best = -1;
    for (int j = 0; j < current.count; ++j) {
        // The best < 0 test makes the first candidate win even when its path score is -FLT_MAX.
        if (best < 0 || current.pathScores[j] > bestScore) {
            best = j;
            bestScore = current.pathScores[j];
        }
    }
    return best;
}

void WindowedPoseOptimizer::AdvanceFrame() {
    if (frames.empty()) {
        return;
    }
    // The slot after the current one is the oldest, so the new frame overwrites it.
    currentFrame = (currentFrame + 1) % numFrames;
    frames[currentFrame].count = 0;
    frames[currentFrame].selectedIndex = -1;
}

void WindowedPoseOptimizer::StoreSelection(int selectedIndex, int bestSingleFrameIndex) {
    if (frames.empty()) {
        return;
    }
    frames[currentFrame].selectedIndex = selectedIndex;
    frames[currentFrame].bestSingleFrameIndex = bestSingleFrameIndex;
}

void WindowedPoseOptimizer::Reset() {
    for (FrameData& frame : frames) {
        frame.count = 0;
    }
    currentFrame = 0;
}

void WindowedPoseOptimizer::Restart(const Pose& pose, float score) {
    if (frames.empty()) {
        return;
    }
    for (FrameData& frame : frames) {
        frame.count = 0;
    }
    // Using 1 % numFrames keeps a one-frame window at slot 0.
    currentFrame = 1 % numFrames;
    AddPose(pose, score);
}

bool WindowedPoseOptimizer::IsConsistent(int position, const std::vector<FrameData>& window,
                                         std::string& reason) const {
    char text[160];
    // The position must index a window exactly as long as the configured one.
    if (static_cast<int>(window.size()) != numFrames || position < 0 || position >= numFrames) {
        std::snprintf(text, sizeof(text), "%d frames at position %d for a window of %d", static_cast<int>(window.size()),
                      position, numFrames);
        reason = text;
        return false;
    }
    const size_t capacity = static_cast<size_t>(maxPosesPerFrame);
    for (size_t f = 0; f < window.size(); ++f) {
        const FrameData& frame = window[f];
        const bool sized = frame.poses.size() == capacity && frame.scores.size() == capacity &&
                           frame.backPointers.size() == capacity && frame.pathScores.size() == capacity &&
                           frame.edges.Rows() == maxPosesPerFrame && frame.edges.Columns() == maxPosesPerFrame;
        // Here -1 is accepted because it means no choice.
        const auto index = [&](int32_t i) { return i >= -1 && i < maxPosesPerFrame; };
        if (frame.count < 0 || frame.count > maxPosesPerFrame || !sized || !index(frame.selectedIndex) ||
            !index(frame.bestSingleFrameIndex)) {
            std::snprintf(text, sizeof(text), "frame %d does not hold %d poses", static_cast<int>(f), maxPosesPerFrame);
            reason = text;
            return false;
        }
    }
    return true;
}

void WindowedPoseOptimizer::ReadOrWrite(IOStreamWrapper& stream) {
    if (!stream.IsReading()) {
        // Writing stores the live state directly; only reading goes through temporaries.
        ReadOrWriteBinary(stream, currentFrame);
        ReadOrWriteBinaryObjArray(stream, frames);
        return;
    }
    // Reading goes into temporaries so that a failed or rejected read leaves the live window
    // untouched.
    int32_t position = currentFrame;
    std::vector<FrameData> window;
    ReadOrWriteBinary(stream, position);
    ReadOrWriteBinaryObjArray(stream, window);
    // If the stream failed while reading, nothing is installed.
    if (!stream.GetInternalIStream()) {
        return;
    }
    std::string reason;
    if (!IsConsistent(position, window, reason)) {
        xnLogError(XN_LOG_MASK_ALL, "WindowedPoseOptimizer: the saved window is rejected: %s", reason.c_str());
        return;
    }
    currentFrame = position;
    // The swap installs the restored frames; the old ones are dropped when window goes out of
    // scope.
    frames.swap(window);
}
