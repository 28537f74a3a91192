#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "NACommon/Edges/EdgesOld.h"

namespace {

using V = Vector3D<float>;

const float kFindingDepth = 3000.0f;

// Straight segments laid straight into the edge detector's segment pool, as
// its last frame would have left them.
class SegmentPool {
public:
    SegmentPool() : edges(QQVGA), calibration(QQVGA) {
        edges.m_segmentPool.Clear();
        calibration.Initialize(nullptr, 1, edges);
        calibration.m_userCentre = Vector3D<int>(0, 0, static_cast<int>(kFindingDepth));
    }

    StraightSegment* Add(const V& start, const V& end, bool strong = true) {
        StraightSegment* s = edges.m_segmentPool.Push();
        s->Set(start, end);
        s->strong = strong;
        s->limb = nullptr;
        s->id = edges.m_segmentPool.Size() - 1;
        return s;
    }
    // A side traced upwards at column x and one traced downwards.
    StraightSegment* Up(float x, float y0 = 0.0f, float y1 = 300.0f, bool strong = true) {
        return Add(V(x, y0, kFindingDepth), V(x, y1, kFindingDepth), strong);
    }
    StraightSegment* Down(float x, float y0 = 300.0f, float y1 = 0.0f, bool strong = true) {
        return Add(V(x, y0, kFindingDepth), V(x, y1, kFindingDepth), strong);
    }

    EdgesOld edges;
    Calibration calibration;
};

TEST(LimbFinding, PairsWithinTheDistanceAndAngleLimits) {
    struct Case {
        const char* name;
        float gap;
        bool pairs;
    };
    const Case cases[] = {
        {"20 mm", 20.0f, true},       {"250 mm", 250.0f, true},       {"19.9 mm", 19.9f, false},
        {"250.1 mm", 250.1f, false},  {"80 mm", 80.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentPool pool;
        StraightSegment* up = pool.Up(1000.0f);
        StraightSegment* down = pool.Down(1000.0f + c.gap);
        pool.calibration.FindLimbs();
        ASSERT_EQ(c.pairs ? 1 : 0, pool.calibration.m_limbs.Size());
        if (c.pairs) {
            const Limb& limb = pool.calibration.m_limbs[0];
            EXPECT_EQ(0, limb.m_id);
            EXPECT_EQ(up, limb.m_edgeSegments[0]);
            EXPECT_EQ(down, limb.m_edgeSegments[1]);
            EXPECT_EQ(&limb, up->limb);
            EXPECT_EQ(&limb, down->limb);
        }
    }

    // The partner must lie on the right of the segment's direction: the same
    // pair traced the other way round has each on the other's left.
    SegmentPool wrongSides;
    wrongSides.Down(1000.0f);
    wrongSides.Up(1080.0f);
    wrongSides.calibration.FindLimbs();
    EXPECT_EQ(0, wrongSides.calibration.m_limbs.Size());
}

TEST(LimbFinding, PairsAtExactly135Degrees) {
    const float limit = -0.70710677f;
    // A downward side leaning out by 45 degrees over a 51 mm run, whose unit
    // direction gives exactly the limit; one more millimetre out gives a
    // cosine just above it.
    struct Case {
        float dx;
        bool pairs;
    };
    const V start(100.0f, 300.0f, kFindingDepth);
    for (const Case c : {Case{51.0f, true}, Case{52.0f, false}}) {
        SCOPED_TRACE(c.dx);
        SegmentPool pool;
        StraightSegment* up = pool.Up(0.0f);
        StraightSegment* lean = pool.Add(start, start + V(c.dx, -51.0f, 0.0f));
        const float cosine = up->GetUnitDirection().Dot(lean->GetUnitDirection());
        if (c.pairs) {
            ASSERT_EQ(limit, cosine);
        } else {
            ASSERT_GT(cosine, limit);
        }
        pool.calibration.FindLimbs();
        EXPECT_EQ(c.pairs ? 1 : 0, pool.calibration.m_limbs.Size());
    }
}

TEST(LimbFinding, PartnersMustChooseEachOther) {
    // A and C both face B. B chooses C, nearer with the same overlap; A keeps
    // waiting for B and ends the pass unpaired.
    SegmentPool pool;
    StraightSegment* a = pool.Up(0.0f);
    StraightSegment* b = pool.Down(50.0f);
    StraightSegment* c = pool.Up(30.0f);
    pool.calibration.FindLimbs();
    ASSERT_EQ(1, pool.calibration.m_limbs.Size());
    EXPECT_EQ(nullptr, a->limb);
    EXPECT_EQ(&pool.calibration.m_limbs[0], b->limb);
    EXPECT_EQ(&pool.calibration.m_limbs[0], c->limb);
    EXPECT_EQ(1, pool.calibration.m_pairingList.Size());
    EXPECT_EQ(a, pool.calibration.m_pairingList[0]->segment);

    // The same three with C weak: the strong pass pairs A and B first, and
    // C finds no partner left.
    SegmentPool weakNearer;
    StraightSegment* a2 = weakNearer.Up(0.0f);
    StraightSegment* b2 = weakNearer.Down(50.0f);
    StraightSegment* c2 = weakNearer.Up(30.0f, 0.0f, 300.0f, false);
    weakNearer.calibration.FindLimbs();
    ASSERT_EQ(1, weakNearer.calibration.m_limbs.Size());
    EXPECT_EQ(b2->limb, a2->limb);
    EXPECT_EQ(nullptr, c2->limb);
}

TEST(LimbFinding, WeakSegmentPairsWithALeftoverStrongOne) {
    SegmentPool pool;
    StraightSegment* strong = pool.Up(0.0f);
    StraightSegment* weak = pool.Down(60.0f, 300.0f, 0.0f, false);
    pool.calibration.FindLimbs();
    ASSERT_EQ(1, pool.calibration.m_limbs.Size());
    EXPECT_EQ(strong, pool.calibration.m_limbs[0].m_edgeSegments[0]);
    EXPECT_EQ(weak, pool.calibration.m_limbs[0].m_edgeSegments[1]);
    EXPECT_EQ(1, pool.calibration.m_limbs[0].m_strength);
}

TEST(LimbFinding, StopsMakingLimbsWhenThePoolIsFull) {
    SegmentPool pool;
    const int pairs = Calibration::kMaxLimbs + 50;
    for (int i = 0; i < pairs; ++i) {
        pool.Up(1000.0f * static_cast<float>(i));
        pool.Down(1000.0f * static_cast<float>(i) + 60.0f);
    }
    pool.calibration.FindLimbs();
    ASSERT_EQ(Calibration::kMaxLimbs, pool.calibration.m_limbs.Size());
    for (int i = 0; i < Calibration::kMaxLimbs; ++i) {
        EXPECT_EQ(i, pool.calibration.m_limbs[i].m_id);
    }
    int owned = 0;
    for (int i = 0; i < pool.edges.m_segmentPool.Size(); ++i) {
        owned += pool.edges.m_segmentPool[i].limb != nullptr ? 1 : 0;
    }
    EXPECT_EQ(2 * Calibration::kMaxLimbs, owned);
}

TEST(LimbFinding, NoDepthAtTheUserCentreMakesNoLimbs) {
    SegmentPool pool;
    pool.Up(0.0f);
    pool.Down(60.0f);
    pool.calibration.m_userCentre = Vector3D<int>(10, 20, 0);
    pool.calibration.m_status = 0;
    pool.calibration.FindLimbs();
    EXPECT_EQ(0, pool.calibration.m_limbs.Size());
    EXPECT_EQ(Calibration::kNoCentreDepth, pool.calibration.m_status);
}

TEST(LimbFinding, ForearmCandidacy) {
    struct Case {
        const char* name;
        int tipStrength;
        float length;
        float thickness;
        bool candidate;
    };
    const Case cases[] = {
        {"100 mm", 5, 100.0f, 80.0f, true},        {"700 mm", 5, 700.0f, 80.0f, true},
        {"99.9 mm", 5, 99.9f, 80.0f, false},      {"700.1 mm", 5, 700.1f, 80.0f, false},
        {"200 mm thick", 5, 300.0f, 200.0f, true}, {"200.1 mm thick", 5, 300.0f, 200.1f, false},
        {"weak tip", 4, 300.0f, 80.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Limb limb;
        limb.m_hasLength = true;
        limb.m_length = c.length;
        limb.m_thicknessSquared = c.thickness * c.thickness;
        ExtremePoint tip;
        tip.m_limb = &limb;
        tip.m_strength = c.tipStrength;
        Calibration calibration(QQVGA);
        EXPECT_EQ(c.candidate, calibration.ExtremePointIsLimbCandidate(tip));
    }
    // Without a tip distance the medial segment's length counts.
    Limb limb;
    limb.m_medialSegment.Set(V(0, 0, 0), V(0, 701, 0));
    limb.m_length = 300.0f;
    ExtremePoint tip;
    tip.m_limb = &limb;
    tip.m_strength = 5;
    EXPECT_FALSE(Calibration(QQVGA).ExtremePointIsLimbCandidate(tip));
}

}  // namespace
