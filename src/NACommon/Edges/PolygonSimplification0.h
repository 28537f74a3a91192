#pragma once

// Cuts a polyline into nearly straight pieces by recursive subdivision
// (Douglas-Peucker), by turning angle or by distance. It marks the cut points
// (kept) and one representative point per piece (middle). The points are
// never copied: the user owns the arrays and sets them before each run.
//
// Distances are squared and in the units of the points: the edge detector
// scales its points by the noise levels so that 1.0 is one noise level.

#include "NACommon/Edges/PolygonSimplificationGeometry.h"
#include "QuorLibrary/Utilities/Pool.h"

template <typename P>
class PolygonSimplification0 {
public:
    static constexpr int kCapacity = 4000;

    const P* points;            // the angle tests, and the distance form's main test
    const P* secondPoints;      // the angle form's distances and the distance form's refinement
    const bool* candidateFlags; // once a flagged point is seen in a range, only flagged points count
    bool sameArrays;            // skips the extra test on secondPoints before a cut
    Pool<bool> kept;
    Pool<bool> middle;
    bool useDistance;
    int count;
    float cosineThreshold;      // cos^2 of 15 degrees
    float distanceThreshold;

    PolygonSimplification0()
        : points(nullptr), secondPoints(nullptr), candidateFlags(nullptr), sameArrays(true), kept(kCapacity),
          middle(kCapacity), useDistance(false), count(0), cosineThreshold(0.93301266f), distanceThreshold(1.0f) {}
    PolygonSimplification0(const PolygonSimplification0&) = delete;
    PolygonSimplification0& operator=(const PolygonSimplification0&) = delete;

    // Sizes both flag sets to n points, all false, and keeps the two ends.
    // False (nothing changed) when n is below 2 or beyond the capacity.
    bool Reset(int n) {
        if (n < 2 || n > kept.Capacity()) {
            return false;
        }
        kept.Clear();
        middle.Clear();
        for (int i = 0; i < n; ++i) {
            kept.Push(false);
            middle.Push(false);
        }
        count = n;
        kept[0] = true;
        kept[n - 1] = true;
        return true;
    }

    // Runs the form the user chose over the whole polyline.
    void Simplify() {
        if (useDistance) {
            SimplifyDPForDist(0, count - 1);
        } else {
            SimplifyDPForAngle(0, count - 1);
        }
    }

    // The angle form's choice in the range (a, b): walking the inner points,
    // once a flagged point is seen only flagged points count; points within
    // distanceThreshold of the chord (in distancePoint) are near, the
    // farthest of them remembered while no turning candidate exists; the
    // others are turning candidates, the smallest signed cos^2 (in
    // anglePoint) winning. candidate is -1 when there is none.
    struct TurnChoice {
        int candidate = -1;
        float cosine = 0.0f;
        int near = -1;
    };
    template <typename DistancePoint, typename AnglePoint, typename Flag>
    static TurnChoice ChooseTurn(int a, int b, DistancePoint distancePoint, AnglePoint anglePoint, Flag flag,
                                 float distanceThreshold) {
        TurnChoice choice;
        bool flaggedSeen = false;
        float nearDistance = -1.0f;
        const P da = distancePoint(a);
        const P db = distancePoint(b);
        const P aa = anglePoint(a);
        const P ab = anglePoint(b);
        for (int i = a + 1; i < b; ++i) {
            if (flag(i)) {
                if (!flaggedSeen) {
                    choice.candidate = -1;
                    flaggedSeen = true;
                }
            } else if (flaggedSeen) {
                continue;
            }
            const float d2 = SquaredDistanceToChord(da, db, distancePoint(i));
            if (d2 < distanceThreshold) {
                if (choice.candidate < 0 && d2 > nearDistance) {
                    choice.near = i;
                    nearDistance = d2;
                }
            } else {
                const float c = SignedCosineSquared(aa, ab, anglePoint(i));
                if (choice.candidate < 0 || c < choice.cosine) {
                    choice.candidate = i;
                    choice.cosine = c;
                }
            }
        }
        return choice;
    }

    void SimplifyDPForAngle(int a, int b) {
        const auto second = [this](int i) -> const P& { return secondPoints[i]; };
        const auto first = [this](int i) -> const P& { return points[i]; };
        const auto flag = [this](int i) { return candidateFlags != nullptr && candidateFlags[i]; };
        for (;;) {
            if (b <= a + 1) {
                middle[a] = true;
                return;
            }
            const TurnChoice choice = ChooseTurn(a, b, second, first, flag, distanceThreshold);
            const int candidate = choice.candidate;
            if (candidate < 0) {
                middle[choice.near >= 0 ? choice.near : a] = true;
                return;
            }
            if (choice.cosine > cosineThreshold ||
                (!sameArrays &&
                 SquaredDistanceToChord(secondPoints[a], secondPoints[b], secondPoints[candidate]) <
                     distanceThreshold)) {
                middle[candidate] = true;
                return;
            }
            kept[candidate] = true;
            SimplifyDPForAngle(a, candidate);
            a = candidate;
        }
    }

    // No live path runs this form. Its main test compares with the cosine
    // threshold; the refinement then cuts a half that still strays by the
    // distance threshold from its own chord, so every piece ends within it.
    void SimplifyDPForDist(int a, int b) {
        for (;;) {
            int farthest = -1;
            float farthestDistance = 0.0f;
            for (int i = a + 1; i < b; ++i) {
                const float d2 = SquaredDistanceToChord(points[a], points[b], points[i]);
                if (d2 > farthestDistance) {
                    farthest = i;
                    farthestDistance = d2;
                }
            }
            if (farthest < 0) {
                return;
            }
            if (farthestDistance >= cosineThreshold &&
                (sameArrays || SquaredDistanceToChord(secondPoints[a], secondPoints[b], secondPoints[farthest]) >=
                                   distanceThreshold)) {
                kept[farthest] = true;
                SimplifyDPForDist(a, farthest);
                if (farthest + 1 == b) {
                    return;
                }
                a = farthest;
                continue;
            }
            RefineHalves(a, farthest, b);
            return;
        }
    }

    // Removes cuts that turn by at most 15 degrees or lie within the distance
    // threshold of the chord through their kept neighbours, round after round
    // until a round removes nothing; keptIndices and middleIndices are rebuilt
    // from the flags before each round and hold the final lists afterwards.
    // The middle cursor moves once per examined cut, and a cut removed by the
    // turn test keeps both middles of the merged piece.
    void MergeNearlyStraightPieces(Pool<int>& keptIndices, Pool<int>& middleIndices) {
        for (;;) {
            CollectIndices(keptIndices, middleIndices);
            const int k = keptIndices.Size();
            if (k < 3) {
                return;
            }
            bool removed = false;
            int m = 1;
            for (int j = 1; j < k - 1; ++j, ++m) {
                const int before = keptIndices[j - 1];
                const int at = keptIndices[j];
                const int after = keptIndices[j + 1];
                if (SquaredDistanceToChord(secondPoints[before], secondPoints[after], secondPoints[at]) <
                    distanceThreshold) {
                    kept[at] = false;
                    if (m < middleIndices.Size()) {
                        middle[middleIndices[m]] = false;
                    }
                    removed = true;
                    ++j;
                } else if (SignedCosineSquared(points[before], points[after], points[at]) >= cosineThreshold) {
                    kept[at] = false;
                    removed = true;
                    ++j;
                }
            }
            if (!removed) {
                return;
            }
        }
    }

    // The kept and the middle points in index order.
    void CollectIndices(Pool<int>& keptIndices, Pool<int>& middleIndices) const {
        keptIndices.Clear();
        middleIndices.Clear();
        for (int i = 0; i < count; ++i) {
            if (kept[i]) {
                keptIndices.Push(i);
            }
            if (middle[i]) {
                middleIndices.Push(i);
            }
        }
    }

private:
    // The farthest point of (from, to) from its chord in secondPoints when it
    // reaches the distance threshold (and, with separate arrays, the cosine
    // threshold in points); -1 otherwise.
    int StrayPoint(int from, int to) const {
        int farthest = -1;
        float farthestDistance = -1.0f;
        for (int i = from + 1; i < to; ++i) {
            const float d2 = SquaredDistanceToChord(secondPoints[from], secondPoints[to], secondPoints[i]);
            if (d2 > farthestDistance) {
                farthest = i;
                farthestDistance = d2;
            }
        }
        if (farthest < 0 || farthestDistance < distanceThreshold) {
            return -1;
        }
        if (!sameArrays && SquaredDistanceToChord(points[from], points[to], points[farthest]) < cosineThreshold) {
            return -1;
        }
        return farthest;
    }

    void RefineHalves(int a, int split, int b) {
        int stray = StrayPoint(a, split);
        if (stray < 0) {
            stray = StrayPoint(split, b);
        }
        if (stray < 0) {
            return;
        }
        const int lower = stray < split ? stray : split;
        const int upper = stray < split ? split : stray;
        kept[lower] = true;
        kept[upper] = true;
        SimplifyDPForDist(a, lower);
        SimplifyDPForDist(lower, upper);
        SimplifyDPForDist(upper, b);
    }
};
