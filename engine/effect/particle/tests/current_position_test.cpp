/*
 * Checks that setCurrentPosition writes its vector, with w cleared to 0, into the one of two slots
 * that bit 25 of the flags selects.
 */
#include "engine/effect/particle/current_position.h"

#include <gtest/gtest.h>

namespace {

TEST(CurrentPosition, GoesIntoTheSlotBit25NamesAndLeavesTheOther) {
    // 0xFDFFFFFF has every bit but 25 set, so the other bits must not sway the choice.
    for (const u32 flags : {0u, 1u << 25, 0xFDFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(flags);
        Vector4 positions[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
        setCurrentPosition(flags, positions, Vector3{9, 10, 11, 12});
        const u32 current = (flags >> 25) & 1u;
        EXPECT_EQ(positions[current].x, 9.0f);
        EXPECT_EQ(positions[current].y, 10.0f);
        EXPECT_EQ(positions[current].z, 11.0f);
        EXPECT_EQ(positions[current].w, 0.0f);
        const Vector4& other = positions[1 - current];
        EXPECT_EQ(other.x, current == 0 ? 5.0f : 1.0f);
        EXPECT_EQ(other.w, current == 0 ? 8.0f : 4.0f);
    }
}

} // namespace
