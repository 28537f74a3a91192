#pragma once

// How far one frame's depth bears out a leg placed along its two bones:
// points of each bone's axis projected into a level of the depth map. A
// point is borne out where the user's own pixel shows a surface of that leg
// (within a limb's radius of one of its bones: a thigh pointing at the
// camera is seen at its knee), and contradicted where the sensor saw past
// it, a surface well behind the point, whoever's pixel that is: the limb
// would have hidden it. A point hidden behind anything else (another body
// part, the floor in front of a point below it) counts a little against:
// a leg placed where nothing can be seen of it is no better borne out than
// one the depth shows.

#include <cstdint>

#include "QuorLibrary/Math/Plane.h"
#include "QuorLibrary/Math/Vector3D.h"

class DepthMapContainer;

class LimbDepthEvidence {
public:
    static constexpr int kSamples = 10;
    // What a sample borne out or contradicted counts, and one hidden.
    static constexpr int kSampleWeight = 4;
    static constexpr int kHiddenWeight = 1;
    // A surface this far behind an axis point (mm) was seen through the
    // limb: a few times the sensor's noise at a few metres.
    static constexpr float kSeenThroughRW = 40.0f;
    // A surface within this of a bone's axis (mm) is the leg's own: a
    // thigh's radius and the sensor's noise.
    static constexpr float kOnTheLegRW = 100.0f;
    // An axis point lies at least this above the floor (mm): a limb resting
    // on it. Points the correction leaves under the floor are judged there.
    static constexpr float kAxisAboveFloorRW = 40.0f;

    // A level without depth, converter or labels bears nothing out.
    LimbDepthEvidence(const DepthMapContainer& level, uint16_t userId, const Plane<float>& floor);

    struct Say {
        // For the thigh (hip to knee) and the shin (knee to ankle), over
        // kSamples samples with both ends: kSampleWeight per sample borne
        // out, less as much per sample contradicted and kHiddenWeight per
        // one hidden.
        int thigh = 0;
        int shin = 0;
        // The samples of both bones borne out: how much of the leg the
        // depth shows at all.
        int borneOut = 0;
    };
    Say Score(const Vector3D<float>& hip, const Vector3D<float>& knee, const Vector3D<float>& ankle) const;

private:
    // The bone's score; its samples borne out are added to `borneOut`.
    int ScoreBone(const Vector3D<float>& from, const Vector3D<float>& to, const Vector3D<float>& hip,
                  const Vector3D<float>& knee, const Vector3D<float>& ankle, int& borneOut) const;

    const DepthMapContainer& m_level;
    uint16_t m_userId;
    Plane<float> m_floor;
    bool m_usable;
};
