/*
 * Tests PolygonSimplification0 on Vector3D<float> polylines: its angle form, which cuts at turns
 * sharper than cosineThreshold and honours curvature-peak flags; its distance form; Reset's size
 * limits; and MergeNearlyStraightPieces. The Simplified helper wires a polyline into a simplifier,
 * with one array serving as both points and secondPoints, then resets and simplifies it. Flagged
 * reads the kept and middle flag pools back as ascending index lists. Most tests compare those
 * lists with hand-worked expectations, while the random-walk tests check rules that must hold for
 * any input.
 */
#include "NACommon/Edges/PolygonSimplification0.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using V = Vector3D<float>;

struct Polyline {
    std::vector<V> points;
    // A flags vector shorter than points flags only its own length; Simplified leaves every later
    // point unflagged.
    std::vector<bool> flags;  // curvature peaks; empty for none
};

// Scans indices 0 to count-1 in order, so the result is ascending and can be compared directly
// with an expected vector.
std::vector<int> Flagged(const Pool<bool>& flags, int count) {
    std::vector<int> indices;
    for (int i = 0; i < count; ++i) {
        if (flags[i]) {
            indices.push_back(i);
        }
    }
    return indices;
}

// Runs one form over the whole polyline; points and secondPoints are the
// same array, as the edge detector runs it.
class Simplified {
public:
    explicit Simplified(const Polyline& line, bool byDistance = false) : m_points(line.points) {
        // The trailing () value-initialises every flag to false, so an empty Polyline::flags means
        // no peaks at all.
        m_flags.reset(new bool[m_points.size()]());
        for (size_t i = 0; i < line.flags.size(); ++i) {
            m_flags[i] = line.flags[i];
        }
        // The simplifier keeps raw pointers into this object's own point and flag copies, so
        // simplifier() is meaningful only while this Simplified lives.
        m_simplifier.points = m_points.data();
        m_simplifier.secondPoints = m_points.data();
        m_simplifier.candidateFlags = m_flags.get();
        m_simplifier.sameArrays = true;
        m_simplifier.useDistance = byDistance;
        // Reset must come before Simplify; it rejects fewer than two points or more than
        // kCapacity, as ResetRefusesWhatItCannotHold shows.
        EXPECT_TRUE(m_simplifier.Reset(static_cast<int>(m_points.size())));
        m_simplifier.Simplify();
    }
    std::vector<int> Kept() const { return Flagged(m_simplifier.kept, m_simplifier.count); }
    std::vector<int> Middle() const { return Flagged(m_simplifier.middle, m_simplifier.count); }
    const PolygonSimplification0<V>& simplifier() const { return m_simplifier; }
    PolygonSimplification0<V>& simplifier() { return m_simplifier; }

private:
    std::vector<V> m_points;
    std::unique_ptr<bool[]> m_flags;
    PolygonSimplification0<V> m_simplifier;
};

// A corner at the origin: in along -x, out at the given angle, long enough
// arms that the corner stands far off the chord.
Polyline Corner(float degrees) {
    // Converts degrees to radians; the out arm is 20 long, like the in arm.
    const float r = static_cast<float>(degrees * M_PI / 180.0);
    return {{V(-20.0f, 0.0f, 0.0f), V(0.0f, 0.0f, 0.0f), V(20.0f * std::cos(r), 20.0f * std::sin(r), 0.0f)}, {}};
}

// The corner whose turn measures exactly the cutting threshold in float: the
// out arm's y is nudged ulp by ulp from its 15-degree value.
Polyline CornerAtThreshold(float threshold) {
    Polyline line = Corner(15.0f);
    for (int step = 0; step < 200; ++step) {
        // The turn is measured at point 1 against the chord from point 0 to point 2, the argument
        // order used throughout these tests.
        const float c = SignedCosineSquared(line.points[0], line.points[2], line.points[1]);
        if (c == threshold) {
            return line;
        }
        // Each step moves y by one float step, up toward 100 while the measure exceeds the
        // threshold and down toward 0 otherwise, so the search stops at the first exact match.
        line.points[2].y = std::nextafter(line.points[2].y, c > threshold ? 100.0f : 0.0f);
    }
    ADD_FAILURE() << "no corner measures exactly the threshold";
    return line;
}

TEST(PolygonSimplification0Test, AngleFormCutsOnlyRealTurns) {
    // The threshold comes from a default-constructed simplifier, so the 15-degree cases follow
    // whatever default the class carries.
    const float threshold = PolygonSimplification0<V>().cosineThreshold;
    struct Case {
        const char* name;
        Polyline line;
        std::vector<int> kept;
        std::vector<int> middle;
    };
    // A piece's middle is recorded at an index from its start up to, but not including, its end.
    // For "two adjacent points" the only piece, 0 to 1, has its middle at 0. In the peak case the
    // flagged point 2 is not cut but becomes the middle of the single piece from 0 to 3.
    const std::vector<Case> cases = {
        {"two adjacent points", {{V(0, 0, 0), V(1, 1, 1)}, {}}, {0, 1}, {0}},
        {"within one noise level: never cut, the farthest point represents",
         {{V(0, 0, 0), V(2, 0.5f, 0), V(4, -0.9f, 0), V(6, 0.3f, 0), V(8, 0.95f, 0), V(10, 0, 0)}, {}},
         {0, 5},
         {4}},
        {"a corner of exactly 15 degrees is cut", CornerAtThreshold(threshold), {0, 1, 2}, {0, 1}},
        {"a corner of 14 degrees is not", Corner(14.0f), {0, 2}, {1}},
        {"a point that doubles back wins over a farther, milder turn",
         {{V(0, 0, 0), V(50, 5, 0), V(100, 0, 0), V(97, -8, 0)}, {}},
         {0, 2, 3},
         {1, 2}},
        {"with a curvature peak in the range only the peak may be cut",
         {{V(0, 0, 0), V(10, 10, 0), V(20, 0, 0), V(40, 0, 0)}, {false, false, true, false}},
         {0, 3},
         {2}},
        {"the same line without peaks is cut at both corners",
         {{V(0, 0, 0), V(10, 10, 0), V(20, 0, 0), V(40, 0, 0)}, {}},
         {0, 1, 2, 3},
         {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simplified s(c.line);
        EXPECT_EQ(s.Kept(), c.kept);
        EXPECT_EQ(s.Middle(), c.middle);
    }
}

TEST(PolygonSimplification0Test, EveryAnglePieceHasOneMiddlePoint) {
    // Fixed seeds keep each random polyline the same from run to run.
    std::mt19937 random(7);
    std::normal_distribution<float> turn(0.0f, 0.6f);
    for (int trial = 0; trial < 20; ++trial) {
        Polyline line;
        V p(0, 0, 0);
        float heading = 0.0f;
        // A heading that drifts by small normal turns, plus a little z jitter, gives a 300-point
        // curve with both gentle and sharp stretches.
        for (int i = 0; i < 300; ++i) {
            line.points.push_back(p);
            heading += turn(random) * 0.3f;
            p = p + V(std::cos(heading), std::sin(heading), 0.2f * turn(random));
        }
        Simplified s(line);
        const std::vector<int> kept = s.Kept();
        const std::vector<int> middle = s.Middle();
        // There is exactly one middle per piece, so middles number one fewer than kept points.
        // Each middle j must lie in the half-open range from kept[j] to kept[j+1].
        ASSERT_EQ(middle.size() + 1, kept.size()) << "trial " << trial;
        for (size_t j = 0; j + 1 < kept.size(); ++j) {
            EXPECT_GE(middle[j], kept[j]);
            EXPECT_LT(middle[j], kept[j + 1]);
        }
    }
}

TEST(PolygonSimplification0Test, DistanceFormLeavesEveryPieceWithinTheThreshold) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> step(-1.5f, 1.5f);
    for (int trial = 0; trial < 30; ++trial) {
        Polyline line;
        V p(0, 0, 0);
        for (int i = 0; i < 200; ++i) {
            line.points.push_back(p);
            // The x step lies between -0.5 and 2.5, so the walk may briefly double back.
            p = p + V(1.0f + step(random), step(random), step(random));
        }
        Simplified s(line, true);
        const std::vector<int> kept = s.Kept();
        const float threshold = s.simplifier().distanceThreshold;
        ASSERT_GE(kept.size(), 2u);
        for (size_t j = 0; j + 1 < kept.size(); ++j) {
            for (int i = kept[j] + 1; i < kept[j + 1]; ++i) {
                // distanceThreshold is compared with a squared distance, and the check is strict:
                // a point exactly at the threshold would fail.
                EXPECT_LT(SquaredDistanceToChord(line.points[kept[j]], line.points[kept[j + 1]], line.points[i]),
                          threshold)
                    << "trial " << trial << " point " << i;
            }
        }
    }
}

TEST(PolygonSimplification0Test, ResetRefusesWhatItCannotHold) {
    PolygonSimplification0<V> s;
    // One point cannot form a piece, and kCapacity+1 exceeds the fixed pools. At exactly
    // kCapacity, Reset marks both ends kept.
    EXPECT_FALSE(s.Reset(1));
    EXPECT_FALSE(s.Reset(PolygonSimplification0<V>::kCapacity + 1));
    EXPECT_TRUE(s.Reset(PolygonSimplification0<V>::kCapacity));
    EXPECT_TRUE(s.kept[0]);
    EXPECT_TRUE(s.kept[PolygonSimplification0<V>::kCapacity - 1]);
}

// Cuts set by hand, then merged: a cut within one noise level of its
// neighbours' chord goes with its piece's middle, a cut that turns by at most
// 15 degrees goes and leaves both middles, and a real corner stays.
TEST(PolygonSimplification0Test, MergingRemovesNearlyStraightCuts) {
    struct Case {
        const char* name;
        std::vector<V> points;
        std::vector<int> keptBefore;
        std::vector<int> middleBefore;
        std::vector<int> kept;
        std::vector<int> middle;
    };
    const std::vector<Case> cases = {
        {"near the chord",
         {V(0, 0, 0), V(5, 0.5f, 0), V(10, 0.9f, 0), V(15, 0.5f, 0), V(20, 0, 0)},
         {0, 2, 4},
         {1, 3},
         {0, 4},
         {1}},
        {"a 10-degree turn far off the chord",
         {V(-100, 0, 0), V(-50, 0, 0), V(0, 0, 0), V(49.24f, 8.68f, 0), V(98.48f, 17.36f, 0)},
         {0, 2, 4},
         {1, 3},
         {0, 4},
         {1, 3}},
        {"a real corner",
         {V(0, 0, 0), V(5, 0, 0), V(10, 0, 0), V(10, 5, 0), V(10, 10, 0)},
         {0, 2, 4},
         {1, 3},
         {0, 2, 4},
         {1, 3}},
        {"only two cuts", {V(0, 0, 0), V(1, 0, 0), V(2, 0, 0)}, {0, 2}, {1}, {0, 2}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolygonSimplification0<V> s;
        // The hand-set flags go in after Reset, which has already marked both ends kept. Each
        // case's keptBefore lists both ends anyway.
        s.points = c.points.data();
        s.secondPoints = c.points.data();
        ASSERT_TRUE(s.Reset(static_cast<int>(c.points.size())));
        for (int k : c.keptBefore) {
            s.kept[k] = true;
        }
        for (int m : c.middleBefore) {
            s.middle[m] = true;
        }
        // Output pools of 10 are larger than any case here, which has at most 5 points.
        Pool<int> keptIndices(10);
        Pool<int> middleIndices(10);
        s.MergeNearlyStraightPieces(keptIndices, middleIndices);
        EXPECT_EQ(std::vector<int>(keptIndices.Elements(), keptIndices.Elements() + keptIndices.Size()), c.kept);
        EXPECT_EQ(std::vector<int>(middleIndices.Elements(), middleIndices.Elements() + middleIndices.Size()),
                  c.middle);
    }
}

}  // namespace

namespace {

// A polyline on which the recursion cuts at point 2 (it turns by more than
// 15 degrees within the range the recursion saw), while between the cuts
// that stay around it (points 1 and 4) it turns by less than 15 degrees and
// lies more than one unit off their chord: the clean-up removes it alone.
TEST(PolygonSimplification0Test, CleanUpRemovesACutThatNoLongerTurns) {
    // The ASSERT on the recursion's cuts pins the starting state. The next two checks confirm the
    // premises at point 2: against the chord from 1 to 4 its cosine measure is at least the
    // threshold (a milder turn) and its squared distance is at least 1. Only then is the single
    // removal of 2 meaningful.
    Polyline line{{V(1, -3, 0), V(-4, -1, 0), V(10, -3, 0), V(12, -3, 0), V(24, -2, 0), V(19, 0, 0), V(25, 2, 0),
                   V(36, 1, 0)},
                  {}};
    Simplified s(line);
    ASSERT_EQ(s.Kept(), (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
    EXPECT_GE(SignedCosineSquared(line.points[1], line.points[4], line.points[2]), s.simplifier().cosineThreshold);
    EXPECT_GE(SquaredDistanceToChord(line.points[1], line.points[4], line.points[2]), 1.0f);
    // Pools of 8 match the eight points, the most cuts possible.
    Pool<int> keptIndices(8);
    Pool<int> middleIndices(8);
    s.simplifier().MergeNearlyStraightPieces(keptIndices, middleIndices);
    EXPECT_EQ(std::vector<int>(keptIndices.Elements(), keptIndices.Elements() + keptIndices.Size()),
              (std::vector<int>{0, 1, 4, 5, 6, 7}));
}

}  // namespace
