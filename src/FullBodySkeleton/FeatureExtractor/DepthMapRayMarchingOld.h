#pragma once

// The stateful ray marcher of the head check and the head tracker. It walks
// a straight line of pixels from a start on a surface and remembers the
// depth of the last pixel it accepted on that surface, so that a ray can
// pass behind a thin occluder (a hand before the face) and pick the surface
// up again behind it; with a label map it also stops where the user ends.
//
// Per step the state moves by Step (or StepHead, which ends the surface only
// where the label leaves the user, counts as occluders only pixels nearer by
// more than occlusionThreshold, and never loses an occluded ray by depth
// alone):
//   SEARCHING  the start was not the user's: looking for the surface
//   ON_SURFACE the step was accepted (lastDepth and the last position follow)
//   OCCLUDED   something nearer covers the surface
//   BOUNDARY   the surface ended while the ray was on it
//   LOST       the ray ended while occluded
//
// A sample at float position p reads pixel ((int)p.x, (int)p.y); pixels off
// the map have no depth and label 0. A label map of the depth map's width is
// read as it is; a coarser one through the depth-guided upscaling with a
// 100 mm band.

#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnSceneMetaData.h"

class NACommonData;

class DepthMapRayMarchingOld {
public:
    enum State : int32_t { SEARCHING = -1, ON_SURFACE = 0, OCCLUDED = 1, BOUNDARY = 2, LOST = 3 };
    // FindBoundary's results.
    enum Result : int { FOUND_BOUNDARY = 0, NOT_FOUND = 1, LOST_BEHIND_OCCLUDER = 5 };
    // CalcNewDepth's results.
    enum NewDepthResult : int { NO_NEW_DEPTH = 0, DEPTH_BEFORE_TARGET = 1, INTERPOLATED_DEPTH = 2 };

    // The state of one ray.
    struct Iterator {
        int32_t state;
        // Of the previous step's pixel (of the start before the first step).
        uint16_t previousDepth;
        // Of the last accepted pixel; the caller's reference depth before.
        uint16_t lastDepth;
        // The last accepted position, of the float and the integer marches.
        Vector2D<float> lastPosition;
        Vector2D<int> lastPixel;
    };

    // Both thresholds 80 mm.
    DepthMapRayMarchingOld();

    // Marches positions start + i * step, i = 0 .. maxSteps - 1 (0 is the
    // start itself), over the container's depth map from the surface at
    // referenceDepth, inside the level's margin (the image box's top row, at
    // least 1) from every side. With a label map the ray starts SEARCHING
    // when the start is not userLabel's. FOUND_BOUNDARY when it ended at the
    // surface's end, LOST_BEHIND_OCCLUDER when it ended occluded, each only
    // after a position of index minSteps or more was accepted; NOT_FOUND
    // otherwise. endPoint and endDepth: the last accepted position and depth
    // (the start and referenceDepth until one is).
    int FindBoundary(const NACommonData& commonData, const DepthMapContainer& container, const Vector2D<float>& start,
                     uint16_t referenceDepth, const Vector2D<float>& step, int minSteps, int maxSteps,
                     Vector2D<float>& endPoint, uint16_t& endDepth, const xn::SceneMetaData* labelMap,
                     uint16_t userLabel);

    // The head tracker's march: integer pixels in 10-bit fixed point,
    // positions up to plainSteps by Step and later ones by StepHead, at most
    // max(plainSteps, maxSteps) positions. True when the surface ended after
    // a position of index minSteps or more was accepted. endPoint is the last
    // accepted pixel (the start's pixel, truncated, until one is), endDepth
    // its depth, meanDepth the mean depth of the accepted pixels (0 when none
    // was).
    bool FindBoundaryHead(const NACommonData& commonData, const DepthMapContainer& container,
                          const Vector2D<float>& start, uint16_t referenceDepth, const Vector2D<float>& step,
                          int minSteps, int plainSteps, int maxSteps, Vector2D<float>& endPoint, uint16_t& endDepth,
                          int& meanDepth, const xn::SceneMetaData* labelMap, uint16_t userLabel);

    // The surface depth at target, marched in unit steps from point (surface
    // depth `depth`) for at most maxSteps positions: interpolated between the
    // last accepted pixels before and beyond the target, or the depth before
    // it when none beyond was accepted. NO_NEW_DEPTH, newDepth untouched,
    // when point has no depth or the surface ends before the target.
    int CalcNewDepth(const xn::DepthMetaData& depthMap, const Vector2D<float>& point, uint16_t depth,
                     const Vector2D<float>& target, int maxSteps, uint16_t& newDepth);

    // Whether unit steps from `from` reach the distance to `to` on the
    // surface under `from`.
    bool IsContinuouslyConnected(const xn::DepthMetaData& depthMap, const Vector2D<float>& from,
                                 const Vector2D<float>& to);

    // One transition for the step's depth and position; the float forms move
    // lastPosition, the integer forms lastPixel. True when accepted.
    bool Step(const xn::DepthMetaData& depthMap, Iterator& iterator, uint16_t depth, const Vector2D<float>& position,
              const xn::SceneMetaData* labelMap, uint16_t userLabel) const;
    bool Step(const xn::DepthMetaData& depthMap, Iterator& iterator, uint16_t depth, const Vector2D<int>& position,
              const xn::SceneMetaData* labelMap, uint16_t userLabel) const;
    bool StepHead(const xn::DepthMetaData& depthMap, Iterator& iterator, uint16_t depth,
                  const Vector2D<float>& position, const xn::SceneMetaData* labelMap, uint16_t userLabel) const;
    bool StepHead(const xn::DepthMetaData& depthMap, Iterator& iterator, uint16_t depth,
                  const Vector2D<int>& position, const xn::SceneMetaData* labelMap, uint16_t userLabel) const;

    // The ray of the last march as it ended (to tell a boundary from a ray
    // lost behind an occluder).
    const Iterator& LastRay() const { return m_lastRay; }

    // mm: deeper than the last accepted depth by more ends the surface; a
    // rise over the previous pixel by more lets an occluded ray return.
    int32_t occlusionThreshold;
    // mm: nearer than the last accepted depth by more is an occluder; within
    // it a searching ray finds the surface, within twice it an occluded ray
    // returns.
    int32_t continuityThreshold;
    // The depth that means no depth; every march sets it to 0.
    int16_t noDepth;

private:
    template <bool kHead, typename Position>
    bool Transition(const xn::DepthMetaData& depthMap, Iterator& iterator, uint16_t depth, const Position& position,
                    const xn::SceneMetaData* labelMap, uint16_t userLabel) const;

    Iterator m_lastRay;
};
