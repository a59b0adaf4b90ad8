/*
 * Rectangle arithmetic in which a negative width or height reaches back from the origin.
 * Containment includes the edges, and rectangles that share just an edge still intersect.
 */
#include "BrevitorKit/Common/Geometry.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;

TEST(Rect, EdgesAndMiddlesFollowTheSidesEvenWhenNegative)
{
    const Rect rect{0.25, 0.1, 0.5, 0.4};
    EXPECT_DOUBLE_EQ(rect.maxX(), 0.75);
    EXPECT_DOUBLE_EQ(rect.midY(), 0.3);
    // From 0.75 a width of -0.5 reaches 0.25, and from 0.5 a height of -0.4 reaches 0.1: the same
    // area as rect.
    const Rect flipped{0.75, 0.5, -0.5, -0.4};
    EXPECT_DOUBLE_EQ(flipped.minX(), 0.25);
    EXPECT_DOUBLE_EQ(flipped.minY(), rect.minY());
    EXPECT_DOUBLE_EQ(flipped.midX(), 0.5);
}

TEST(Rect, IntersectionContainmentAndInset)
{
    const Rect a{0, 0, 0.5, 0.5};
    EXPECT_EQ(a.intersection({0.25, 0.25, 1, 1}), (Rect{0.25, 0.25, 0.25, 0.25}));
    EXPECT_FALSE(a.intersection({0.6, 0, 0.1, 0.1}));
    const auto touching = a.intersection({0.5, 0, 0.5, 0.5});
    // A shared edge gives a rectangle of zero width, not an empty optional.
    ASSERT_TRUE(touching);
    EXPECT_EQ(touching->width, 0);
    EXPECT_TRUE(a.contains(a));
    EXPECT_TRUE(a.contains({0.1, 0.1, 0.2, 0.2}));
    EXPECT_FALSE(a.contains({0.1, 0.1, 0.5, 0.2}));
    // A negative inset grows the rectangle: a now spans -0.001 to 0.501, which takes in -0.0005 to
    // 0.5.
    EXPECT_TRUE(a.insetBy(-0.001, -0.001).contains({-0.0005, 0, 0.5005, 0.5}));
    EXPECT_FALSE(a.intersection({std::nan(""), 0, 1, 1}));
}
