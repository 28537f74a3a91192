// Copy, assignment and swap of whole leg records, and the containers they
// are made of. Run under AddressSanitizer, the storage checks also catch a
// record that shares or frees another's buffers.

#include <gtest/gtest.h>

#include "LegRecordSupport.h"

namespace {

using namespace vela_test;

// Each owned buffer of a is a different one from b's (or both have none).
void ExpectSeparateStorage(const LegInfo& a, const LegInfo& b) {
    // A check passes when a's pointer is null or differs from b's, so a record with no buffer of a
    // kind passes whatever b holds; only a shared non-null pointer fails.
    const auto separate = [](const void* p, const void* q) { return p == nullptr || p != q; };
    EXPECT_TRUE(separate(a.medialAxisPoints.Data(), b.medialAxisPoints.Data()));
    EXPECT_TRUE(separate(a.medialAxisPointInfos.Data(), b.medialAxisPointInfos.Data()));
    EXPECT_TRUE(separate(a.sectionPixels[0].Data(), b.sectionPixels[0].Data()));
    EXPECT_TRUE(separate(a.sectionPixels[1].Data(), b.sectionPixels[1].Data()));
    EXPECT_TRUE(separate(a.legPixels.Data(), b.legPixels.Data()));
    EXPECT_TRUE(separate(a.pixelMap.Data(), b.pixelMap.Data()));
    EXPECT_TRUE(separate(a.depthImage.Data(), b.depthImage.Data()));
    EXPECT_TRUE(separate(a.sectionMap.Data(), b.sectionMap.Data()));
    EXPECT_TRUE(separate(a.footBinCounts.Data(), b.footBinCounts.Data()));
    EXPECT_TRUE(separate(a.footBinSums.Data(), b.footBinSums.Data()));
    EXPECT_TRUE(separate(a.edgePixels.Data(), b.edgePixels.Data()));
    EXPECT_TRUE(separate(a.kneeBinCounts.data(), b.kneeBinCounts.data()));
    // Distinct pointers are not enough for these three arrays: each must also own its buffer
    // rather than view memory held elsewhere.
    for (const Array<V3i>* array : {&a.medialAxisPoints, &a.legPixels, &a.footBinSums}) {
        EXPECT_TRUE(array->OwnsMemory());
    }
}

TEST(LegRecordTest, CopyAssignmentSelfAssignmentAndSwapKeepEveryMember) {
    const LegInfo reference1 = MakeLeg(1);
    const LegInfo reference2 = MakeLeg(2);

    // Copy: equal, own storage, and untouched when the source changes.
    LegInfo source = MakeLeg(1);
    const LegInfo copy(source);
    ExpectSameLeg(reference1, copy);
    ExpectSeparateStorage(copy, source);
    // The copy sizes its buffer to the source's point count, leaving no spare capacity.
    EXPECT_EQ(copy.medialAxisPoints.Size(), copy.medialAxisPoints.Capacity());
    // Rewriting the source after the copy catches a copy that still reads through the source's
    // buffers.
    FillLeg(source, 5);
    ExpectSameLeg(reference1, copy);

    // Assignment into a record with other contents, both ways in size.
    for (int seed : {0, 4, 9}) {
        LegInfo target = MakeLeg(seed);
        LegInfo from = MakeLeg(2);
        // Seeds 0, 4 and 9 give targets of other sizes than seed 2, so this assignment must both
        // grow and shrink the target's arrays.
        target = from;
        ExpectSameLeg(reference2, target);
        ExpectSeparateStorage(target, from);
        FillLeg(from, 7);
        ExpectSameLeg(reference2, target);
    }

    // Self-assignment changes nothing.
    LegInfo self = MakeLeg(2);
    // Going through a reference makes a real self-assignment, one a compiler would flag if written
    // as self = self.
    LegInfo& alias = self;
    self = alias;
    ExpectSameLeg(reference2, self);

    // Swap: each holds the other's complete contents, in storage of its own.
    LegInfo first = MakeLeg(1);
    LegInfo second = MakeLeg(2);
    Swap(first, second);
    ExpectSameLeg(reference2, first);
    ExpectSameLeg(reference1, second);
    ExpectSeparateStorage(first, second);
    // Filling second after the swap would show through first if the swap had left them sharing a
    // buffer.
    FillLeg(second, 3);
    ExpectSameLeg(reference2, first);
}

TEST(LegRecordTest, EmptyArraysCopyAsOwningArraysWithoutStorage) {
    LegInfo empty;
    // A default record holds the same state as a default-constructed State.
    EXPECT_TRUE(SameState(LegTracker::State(), empty.state));
    const LegInfo copy(empty);
    LegInfo assigned = MakeLeg(3);
    assigned.medialAxisPoints.Clear();
    const V3i* kept = assigned.legPixels.Data();
    assigned = empty;
    // The cast gives both pointers the same type; an initializer list cannot be deduced from a
    // const and a non-const pointer.
    for (const LegInfo* leg : {&copy, static_cast<const LegInfo*>(&assigned)}) {
        EXPECT_EQ(0, leg->medialAxisPoints.Size());
        EXPECT_TRUE(leg->medialAxisPoints.OwnsMemory());
        EXPECT_EQ(0, leg->legPixels.Size());
        EXPECT_EQ(0, leg->pixelMap.Rows());
    }
    // Copying an empty array allocates nothing, yet the copy still counts as owning: null data,
    // zero capacity, not allocated.
    EXPECT_EQ(nullptr, copy.medialAxisPoints.Data());
    EXPECT_EQ(0, copy.medialAxisPoints.Capacity());
    EXPECT_FALSE(copy.medialAxisPoints.IsAllocated());
    // Assignment keeps storage that is large enough.
    EXPECT_EQ(kept, assigned.legPixels.Data());

    // The copied empty arrays grow their own buffers later.
    LegInfo grown(copy);
    // The first point added to an unallocated array makes a buffer of 3, the first step of the
    // growth sequence tested below.
    grown.AddMedialAxisPoint(V3i(1, 2, 3), ORIENTATION_COLUMNS, LegTracker::MedialAxisPointInfo::MIDPOINT);
    EXPECT_EQ(3, grown.medialAxisPoints.Capacity());
    EXPECT_TRUE(grown.medialAxisPoints.IsAllocated());
    // The growth happened in grown's own buffer, so the copy it came from still has none.
    EXPECT_EQ(nullptr, copy.medialAxisPoints.Data());
}

TEST(LegRecordTest, MedialAxisPointsGrowByAThirdKeepingTheirContents) {
    LegInfo leg;
    struct Step {
        int sizeAfter;
        int capacityAfter;
    };
    // 0 -> 3, then at 3 -> 7, at 7 -> 12.
    const Step steps[] = {{1, 3}, {2, 3}, {3, 3}, {4, 7}, {7, 7}, {8, 12}};
    int added = 0;
    for (const Step& step : steps) {
        // The loop counts up to each step's total, so step {7, 7} adds points 4, 5 and 6 before
        // the check; point 4 had already outgrown capacity 3.
        while (added < step.sizeAfter) {
            const LegTracker::MedialAxisPointInfo::Type type =
                static_cast<LegTracker::MedialAxisPointInfo::Type>(added % 3);
            // Orientation and type cycle with the index, so the loop at the end can tell each
            // entry apart after both regrowths.
            leg.AddMedialAxisPoint(V3i(added, -added, 16 * added), static_cast<Orientation>(added % 2), type);
            ++added;
        }
        EXPECT_EQ(step.sizeAfter, leg.medialAxisPoints.Size());
        EXPECT_EQ(step.capacityAfter, leg.medialAxisPoints.Capacity()) << added;
        EXPECT_EQ(step.sizeAfter, leg.medialAxisPointInfos.Size());
        EXPECT_EQ(step.capacityAfter, leg.medialAxisPointInfos.Capacity()) << added;
    }
    for (int i = 0; i < added; ++i) {
        EXPECT_EQ(V3i(i, -i, 16 * i), leg.medialAxisPoints[i]);
        const LegTracker::MedialAxisPointInfo& info = leg.medialAxisPointInfos[i];
        EXPECT_EQ(i % 2, info.orientation);
        EXPECT_EQ(i % 3, info.type);
        // Fields that AddMedialAxisPoint is not given start out false or zero.
        EXPECT_FALSE(info.valid);
        EXPECT_EQ(0, info.inFootRegion);
        EXPECT_EQ(0, info.section);
        EXPECT_EQ(0, info.parameter);
    }
    // A default record is none of the scan kinds.
    const LegTracker::MedialAxisPointInfo none;
    EXPECT_EQ(2, none.orientation);
    EXPECT_EQ(LegTracker::MedialAxisPointInfo::TYPE_NONE, none.type);
}

::testing::AssertionResult IsDefaultEdgePixel(const LegTracker::EdgePixelInfo& e) {
    // Fields are widened to int in this listed order, and a failure names the index into the list,
    // so "field 2" means column.
    const int fields[] = {e.reserved, e.edgeType, e.column, e.row, e.depth, e.point.x, e.point.y, e.point.z,
                          e.side,     e.section};
    const int expected[] = {2, 0, -1, -1, 0, 0, 0, 0, 2, 2};
    for (int i = 0; i < 10; ++i) {
        if (fields[i] != expected[i]) {
            return ::testing::AssertionFailure() << "field " << i << " is " << fields[i];
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(LegRecordTest, EdgePixelTableCapacity) {
    static_assert(sizeof(LegTracker::EdgePixelInfo{}.depth) == 2, "the depth is the one 16-bit field");
    EXPECT_TRUE(IsDefaultEdgePixel(LegTracker::EdgePixelInfo()));

    Array<LegTracker::EdgePixelInfo> table;
    // Asking for zero capacity on an empty table leaves it without a buffer.
    table.EnsureCapacity(0, true);
    EXPECT_FALSE(table.IsAllocated());
    EXPECT_EQ(nullptr, table.Data());

    LegTracker::EdgePixelInfo marked;
    marked.column = 5;
    marked.point = V3i(1, 2, 3);
    struct Case {
        bool keep;
        bool expectKept;
    };
    // The keep flag decides whether growing copies the existing entries: with true the two marked
    // entries survive, with false all ten slots come back as defaults.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        Array<LegTracker::EdgePixelInfo> t;
        t.EnsureCapacity(4, true);
        EXPECT_TRUE(t.IsAllocated());
        t.Push(marked);
        t.Push(marked);
        const LegTracker::EdgePixelInfo* before = t.Data();
        // Enough capacity: nothing happens.
        t.EnsureCapacity(3, c.keep);
        EXPECT_EQ(before, t.Data());
        t.EnsureCapacity(10, c.keep);
        // Growing gives exactly the requested capacity, with no extra slots.
        EXPECT_EQ(10, t.Capacity());
        EXPECT_TRUE(t.OwnsMemory());
        EXPECT_TRUE(t.IsAllocated());
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(c.expectKept, t[i] == marked) << "keep " << c.keep;
            EXPECT_EQ(!c.expectKept, IsDefaultEdgePixel(t[i])) << "keep " << c.keep;
        }
        // Slots past the two pushed entries are default entries in both cases.
        for (int i = 2; i < 10; ++i) {
            EXPECT_TRUE(IsDefaultEdgePixel(t[i])) << i;
        }
    }
}

TEST(LegRecordTest, GridAssignmentReallocatesOnlyWhenTheCapacityIsShort) {
    struct Case {
        int targetRows, targetColumns, sourceRows, sourceColumns;
        bool reallocates;
    };
    const Case cases[] = {
        {4, 5, 2, 3, false},  // 20 >= 6
        {2, 3, 3, 2, false},  // same count, other shape
        {2, 3, 2, 4, true},   // 6 < 8
        {0, 0, 1, 1, true},
        {3, 3, 0, 0, false},
    };
    // For example, in case {2, 3, 2, 4} the target's capacity of 6 cannot hold 8 values, so a new
    // buffer of 8 replaces it. In case {3, 3, 0, 0} an empty source keeps the 9-slot buffer.
    for (const Case& c : cases) {
        Array2D<float> target;
        // The target starts with negative values and the source with non-negative ones, so
        // SameGrid would catch old target values left behind.
        FillGrid(target, c.targetRows, c.targetColumns, [](int i) { return -1.0f * i; });
        Array2D<float> source;
        FillGrid(source, c.sourceRows, c.sourceColumns, [](int i) { return 0.5f * i; });
        const float* before = target.Data();
        const int capacity = target.Capacity();
        target = source;
        EXPECT_EQ(c.reallocates, target.Data() != before) << c.sourceRows << "x" << c.sourceColumns;
        // A reallocated grid gets exactly the source's element count; otherwise the old capacity
        // remains even if it exceeds the new size.
        EXPECT_EQ(c.reallocates ? c.sourceRows * c.sourceColumns : capacity, target.Capacity());
        EXPECT_TRUE(SameGrid(source, target, "grid"));
        EXPECT_EQ(c.sourceRows * c.sourceColumns, target.Size());
    }
}

}  // namespace
