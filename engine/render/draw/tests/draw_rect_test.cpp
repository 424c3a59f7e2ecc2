/*
 * Holds a rectangle's comparison to reporting a difference as soon as one of the four values
 * changes, and none between equal rectangles.
 */
#include "engine/render/draw/draw_rect.h"

#include <gtest/gtest.h>

namespace {

TEST(DrawRect, DiffersWhenAnyOfItsFourValuesDiffers) {
    const DrawRect base{1, 2, 3, 4};
    EXPECT_FALSE(base.differs(DrawRect{1, 2, 3, 4}));
    const DrawRect others[] = {{0, 2, 3, 4}, {1, 0, 3, 4}, {1, 2, 0, 4}, {1, 2, 3, 0}};
    for (const DrawRect& other : others)
        EXPECT_TRUE(base.differs(other)) << other.x0 << "," << other.y0 << "," << other.x1 << "," << other.y1;
}

} // namespace
