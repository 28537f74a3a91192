#pragma once

// Follows one user's head from frame to frame at QVGA. Each frame the
// feature extractor seeds it with the previous frame's head candidate; a few
// refinement steps then cast 32 rays from the head centre to the head's
// silhouette, fit an upright ellipse (1.2 times taller than wide) to the
// boundary points, and measure the depth again at the new centre. Failures
// go to the user's state machine, which counts lost frames and marks the
// head lost.

#include <cstdint>
#include <string>

#include "QuorLibrary/Math/Ellipse2D.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/Resolution.h"

class BodySegmentation;
class HeadCandidate;
class IOStreamWrapper;
class MultiResDepthMapContainer;
class NACommonData;
class StateMachine;
class UserInfo;

class HeadTracker {
public:
    static constexpr int kRayCount = 32;
    static constexpr int kSnapshotBytes = 5;
    // Fewest rays that must reach the boundary for a fit.
    static constexpr int MIN_NUM = 5;
    // mm: the ray marcher's two thresholds.
    static constexpr int OCCLUSION_THRESHOLD = 80;
    static constexpr int CONT_THRESHOLD = 80;
    // Search length per head size.
    static constexpr float SEARCH_FACTOR = 1.3f;
    // mm: the shortest ray that may end at a boundary.
    static constexpr float MIN_SEARCHSIZE = 25.0f;

    // The hub is not owned; the ray marcher reads its image boxes.
    explicit HeadTracker(NACommonData* hub);

    // The most steps a frame may take: a settings file must not make one
    // frame run for minutes.
    static constexpr int kMaxIterationsLimit = 100;

    // Section "HeadTracker": MaxIterations (5; above kMaxIterationsLimit
    // refused with a warning, keeping 5), DistanceThresholdRW (10 mm).
    void ReadParameters(const std::string& iniFile, bool verbose);

    // Seeds the head from the candidate, its depth moved by offset.z; the
    // offset's length widens the first step's search.
    void SetHeadCandidate(const MultiResDepthMapContainer& levels, const HeadCandidate& head,
                          const Vector3D<float>& offset);
    // Refines the seeded head; left and right choose the arms whose pixels
    // may lie in front of the face. Reports the outcome to the state machine.
    bool Update(const MultiResDepthMapContainer& levels, const UserInfo& user, bool left, bool right,
                const BodySegmentation& segmentation, StateMachine& state);
    // False, head untouched, when no head is held.
    bool GetHeadCandidate(const MultiResDepthMapContainer& levels, HeadCandidate& head) const;
    // headSource (4 bytes) then verifyTrackedHead (1 byte); a short read
    // leaves both as they were.
    void ReadOrWriteState(IOStreamWrapper& stream);

    // The longest circular run of entries equal to value; n when all are,
    // 0 for n <= 0.
    static int FindLongestSection(const bool* flags, bool value, int n);

    // Written by the feature extractor: 0 kept the previous position after a
    // failed or questioned update, 1 took the torso's head, 2 had no pose.
    int32_t headSource;
    bool verifyTrackedHead;

    Resolution GetResolution() const { return m_resolution; }
    int GetMaxIterations() const { return m_maxIterations; }
    float GetDistanceThresholdRW() const { return m_distanceThresholdRW; }
    void SetMaxIterations(int n) { m_maxIterations = n; }
    bool IsValid() const { return m_valid; }
    float GetSize() const { return m_size; }
    float GetOffsetLength() const { return m_offsetLength; }
    const Vector2D<float>& GetCenter() const { return m_center; }
    float GetDepth() const { return m_depth; }
    const Ellipse2D<float>& GetEllipse() const { return m_headEllipse; }
    const Vector2D<float>& GetDirection(int i) const { return m_directions[i]; }
    const Vector2D<float>& GetBoundaryPoint(int i) const { return m_boundaryPoints[i]; }
    bool GetFound(int i) const { return m_found[i]; }

protected:
    bool Step(const MultiResDepthMapContainer& levels, const UserInfo& user, bool first, bool left, bool right,
              const BodySegmentation& segmentation, StateMachine& state);
    bool FineTuneHead(const MultiResDepthMapContainer& levels, const UserInfo& user, bool first, bool left,
                      bool right, const BodySegmentation& segmentation, StateMachine& state);
    // The ellipse fit of the found rays' boundary points: the new centre and
    // size; false with too few rays, a degenerate fit or a size outside the
    // body's head radii at the held depth.
    bool CalcCenter(const UserInfo& user, const float pixelSizeFactor, Vector2D<float>& center);
    bool TestHeadValidity(const bool* found, const StateMachine& state) const;
    void ResetEllipse();

    Resolution m_resolution;
    int32_t m_maxIterations;
    float m_distanceThresholdRW;
    bool m_valid;
    float m_size;
    float m_offsetLength;
    Vector2D<float> m_center;
    float m_depth;
    Vector2D<float> m_directions[kRayCount];
    Vector2D<float> m_boundaryPoints[kRayCount];
    bool m_found[kRayCount];
    int32_t m_rayDepths[kRayCount];
    Ellipse2D<float> m_headEllipse;
    NACommonData* m_hub;
};
