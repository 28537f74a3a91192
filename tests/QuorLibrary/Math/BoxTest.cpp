/*
 * Tests the axis-aligned box types in one, two and three dimensions. The default box holds the
 * type's largest value as min and its lowest as max, so it contains no point. Intersects counts
 * points on either face as inside and a NaN coordinate as outside, and Extend grows a box point by
 * point. The stream operators write and read each axis as its min followed by its max, and
 * EmptyBox is checked to hand back one shared object.
 */
#include "QuorLibrary/Math/Box1D.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Box3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

TEST(Box3DTest, DefaultBoxIsEmptyAndInverted) {
    const Box3D<float> box;
    // 3.4028235e38f is the largest float: min starts there and max at its negative, so min > max
    // on every axis and no point, not even min or max, lies inside.
    EXPECT_EQ(Vector3D<float>(3.4028235e38f, 3.4028235e38f, 3.4028235e38f), box.min);
    EXPECT_EQ(Vector3D<float>(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f), box.max);
    EXPECT_FALSE(box.Intersects(Vector3D<float>(0, 0, 0)));
    EXPECT_FALSE(box.Intersects(box.min));
    EXPECT_FALSE(box.Intersects(box.max));

    const Box3D<int>& empty = Box3D<int>::EmptyBox();
    EXPECT_EQ(Vector3D<int>(2147483647, 2147483647, 2147483647), empty.min);
    EXPECT_EQ(Vector3D<int>(-2147483647 - 1, -2147483647 - 1, -2147483647 - 1), empty.max);
    // Comparing addresses shows that EmptyBox returns the same instance on both calls, not a fresh
    // copy.
    EXPECT_EQ(&empty, &Box3D<int>::EmptyBox());

    const Box1D<unsigned short> range;
    // For an unsigned type the lowest value is 0, so the empty range runs from min 65535 to max 0.
    EXPECT_EQ(65535, range.min);
    EXPECT_EQ(0, range.max);
    const Box2D<int> image;
    EXPECT_EQ(Vector2D<int>(2147483647, 2147483647), image.min);
    EXPECT_EQ(Vector2D<int>(-2147483647 - 1, -2147483647 - 1), image.max);
}

TEST(Box3DTest, IntersectsIncludesBothFaces) {
    const Box3D<float> box(Vector3D<float>(0, 0, 0), Vector3D<float>(1, 2, 3));
    struct Case {
        Vector3D<float> point;
        bool inside;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Points on either face count as inside, while a NaN coordinate fails every comparison and so
    // falls outside.
    const Case cases[] = {
        {{0, 0, 0}, true},   {{1, 2, 3}, true},    {{0.5f, 2, 1}, true},  {{1.001f, 1, 1}, false},
        {{0.5f, -0.1f, 1}, false}, {{0.5f, 1, 3.5f}, false}, {{nan, 1, 1}, false}, {{0.5f, 1, nan}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.inside, box.Intersects(c.point)) << c.point;
    }
    // Through the abstract shape as well.
    const Geometry3D<float>& shape = box;
    // Calling through a Geometry3D reference checks that virtual dispatch reaches the box's own
    // test.
    EXPECT_TRUE(shape.Intersects(Vector3D<float>(1, 2, 3)));

    const Box3D<int> intBox(Vector3D<int>(-5, -5, 100), Vector3D<int>(5, 5, 200));
    EXPECT_TRUE(intBox.Intersects(Vector3D<int>(5, -5, 200)));
    // The face z = 200 is included; 201, just past it, is not.
    EXPECT_FALSE(intBox.Intersects(Vector3D<int>(5, -5, 201)));
}

// Growing from the empty box: the first point makes a box of that point
// alone, later ones widen only the sides they pass.
TEST(BoxExtendTest, GrowsFromTheEmptyBoxToHoldEveryPoint) {
    Box1D<unsigned short> range;
    // On the empty range 7 is both below min 65535 and above max 0, so a single Extend sets both
    // ends to 7.
    range.Extend(7);
    EXPECT_EQ(Box1D<unsigned short>(7, 7), range);
    range.Extend(3);
    range.Extend(5);
    EXPECT_EQ(Box1D<unsigned short>(3, 7), range);

    Box2D<int> image;
    image.Extend(4, -2);
    // The four-number constructor takes min x, min y, max x, max y, as the box (4, -2, 4, -2)
    // built from one point shows.
    EXPECT_EQ(Box2D<int>(4, -2, 4, -2), image);
    image.Extend(1, 6);
    image.Extend(3, 0);
    EXPECT_EQ(Box2D<int>(1, -2, 4, 6), image);

    Box3D<float> box;
    box.Extend(Vector3D<float>(1, 2, 3));
    box.Extend(Vector3D<float>(-1, 5, 2.5f));
    EXPECT_EQ(Vector3D<float>(-1, 2, 2.5f), box.min);
    EXPECT_EQ(Vector3D<float>(1, 5, 3), box.max);
}

// The INI reader and the debug writers use the per-axis form: minimum then
// maximum for x, then y, then z; never the two corners one after the other.
TEST(BoxTextTest, WritesAndReadsPerAxisMinThenMax) {
    const Box3D<float> box(Vector3D<float>(1, 2, 3), Vector3D<float>(4, 5, 6.5f));
    std::ostringstream out;
    out << box;
    // The box (1, 2, 3) to (4, 5, 6.5) prints as "1 4", "2 5", "3 6.5": each axis's min and max
    // side by side.
    EXPECT_EQ("1 4 2 5 3 6.5", out.str());

    Box3D<float> read;
    std::istringstream in(out.str());
    in >> read;
    EXPECT_EQ(box.min, read.min);
    EXPECT_EQ(box.max, read.max);

    std::ostringstream out2;
    out2 << Box3D<int>(Vector3D<int>(-1, -2, -3), Vector3D<int>(1, 2, 3)) << '|'
         << Box2D<int>(Vector2D<int>(10, 20), Vector2D<int>(30, 40)) << '|' << Box1D<float>(0.5f, 2.0f);
    EXPECT_EQ("-1 1 -2 2 -3 3|10 30 20 40|0.5 2", out2.str());

    Box2D<int> image;
    std::istringstream in2("10 30 20 40");
    in2 >> image;
    // Reading "10 30 20 40" gives min (10, 20) and max (30, 40).
    EXPECT_EQ(Box2D<int>(10, 20, 30, 40), image);
}

TEST(BoxTextTest, ReadLeavesComponentsAfterAFailureUnchanged) {
    Box3D<float> box(Vector3D<float>(9, 9, 9), Vector3D<float>(9, 9, 9));
    std::istringstream in("1 2 3");
    in >> box;
    // Only three numbers are read: x min 1, x max 2 and y min 3. The read of y max fails, and it
    // and every later component keep 9.
    EXPECT_EQ(Vector3D<float>(1, 3, 9), box.min);
    EXPECT_EQ(Vector3D<float>(2, 9, 9), box.max);
}

}  // namespace
