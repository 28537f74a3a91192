#pragma once

// One scene evaluated once per sensor seed (its noise, edges, holes and
// fragments drawn anew, the motion the same), gathered over the seeds: how
// often each scripted gesture was found in its window and how far from the
// hand, the detections outside every window seed by seed, each hand's
// tracked share and pooled position errors, and each person's overlap and
// identity figures. Written as a JSON object and as a text table.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Evaluate/HandEvaluation.h"
#include "Evaluate/JsonWriter.h"
#include "Evaluate/UserEvaluation.h"

namespace vela::evaluate {

class HandSeedSummary {
public:
    // The seed's evaluation; the scene's windows are the same in every seed.
    void Add(uint64_t seed, const HandEvaluation& evaluation);

    struct Gesture {
        GestureWindow window;
        std::vector<uint64_t> detectedIn, missedIn;
        std::vector<double> distances;    // mm, of each detected seed's first detection
        std::vector<double> framesFromEnd;
    };
    struct Hand {
        int person = 0, side = 0;
        std::vector<uint64_t> seeds;  // those in which it was followed
        std::vector<int> visible, tracked;
        std::vector<double> centroidErrors, jointErrors;  // pooled over the seeds
        int idsBeyondOne = 0;  // restarts under a new id, summed
    };
    const std::vector<uint64_t>& Seeds() const { return m_seeds; }
    const std::vector<Gesture>& Gestures() const { return m_gestures; }
    const std::vector<Hand>& Hands() const { return m_hands; }
    // Per seed, detections of each public type outside every window.
    const std::vector<std::array<int, kGestureTypes>>& FalseGestures() const { return m_false; }

    // The members of the scene's "over_seeds" object.
    void Write(JsonWriter& json) const;
    // Lines of text, a gesture or a hand each.
    std::string Table() const;

private:
    std::vector<uint64_t> m_seeds;
    std::vector<Gesture> m_gestures;
    std::vector<Hand> m_hands;
    std::vector<std::array<int, kGestureTypes>> m_false;
    std::vector<int> m_farReports;
};

// One figure, seed by seed (NaN where a seed has none), written as
// {"mean", "min", "max" over the seeds that have it, "per_seed"}.
struct PerSeed {
    std::vector<double> values;
    void Add(double value) { values.push_back(value); }
    double Mean() const;
    double Min() const;
    double Max() const;
    void Write(JsonWriter& json) const;
};

class UserSeedSummary {
public:
    void Add(uint64_t seed, const UserEvaluation& evaluation);

    // A set of tracked frames' figures seed by seed (JointFigures).
    struct Figures {
        PerSeed trackedFrames, within, confident;
        // Per joint: the shares within 100 mm and confident, the seed's mean error (mm).
        std::array<PerSeed, kPublicJointCount> jointWithin, jointConfident, jointError;
        void Add(const JointFigures& figures);
        void Write(JsonWriter& json, bool withConfidence) const;
    };
    // One segment's phase seed by seed (SegmentPhase).
    struct SegmentSeries {
        PerSeed trackedFrames, within, feetNear, kneesWithin, feetError, lowestBelowFloor, belowFloorFrames, crossedFrames;
        // Per kStepJoints; and the larger side's, knees and feet.
        std::array<PerSeed, kStepJoints.size()> largestStep;
        PerSeed kneeStep, footStep;
        void Add(const SegmentPhase& phase);
        void Write(JsonWriter& json) const;
    };
    struct Segment {
        std::string name;
        std::array<SegmentSeries, 2> phases;  // estimator, model
    };
    struct Person {
        int id = 0;
        std::vector<double> iou;  // mean over its visible frames, per seed
        std::vector<int> switches, idCount;
        std::vector<int> framesToReport;  // per seed; -1: never reported
        // With skeletons: the skeleton figures of every seed.
        Figures all, front, backReported, backExchanged;
        // The tracked frames before the hand-over to the model-based tracker
        // and from it on.
        Figures estimator, model;
        PerSeed framesToTracked, calibrationFrames, calibrationSeconds, framesToHandover, lostFrames,
            identitySwitches, framesAfterExit, trackedWithoutPixels, nonFiniteJoints, flickers, sidesExchangedFrames;
        // By the scene's segments, in their order (empty without marks).
        std::vector<Segment> segments;
    };
    const std::vector<Person>& People() const { return m_people; }
    const std::vector<uint64_t>& Seeds() const { return m_seeds; }
    bool Skeletons() const { return m_bSkeletons; }
    // The truth's image size of the last seed.
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }

    void Write(JsonWriter& json) const;
    std::string Table() const;

private:
    std::vector<uint64_t> m_seeds;
    std::vector<Person> m_people;
    std::vector<int> m_falseUsers;
    bool m_bSkeletons = false;
    int m_nWidth = 0, m_nHeight = 0;
};

}  // namespace vela::evaluate
