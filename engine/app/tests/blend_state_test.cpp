/*
 * Checks that a blend mode selects a packed word, that its two fields unpack correctly, and that
 * modes beyond the table read the same word as mode 1.
 */
#include "engine/app/blend_state.h"

#include <gtest/gtest.h>

namespace {

TEST(BlendStateTable, WordsSplitIntoHashAndIndexAndIndicesPastTheTableTakeEntryOne) {
    const cBlendState states;
    struct Case {
        u32 mode;
        u32 word;
    };
    const Case cases[] = {
        {0, 0x805701D7u},
        {1, 0x0F09B1D8u},
        {12, 0xB444C1F0u},
        {14, 0xB444C1F0u},
        {33, 0x6CEB81F6u},
        // 34 is the first index past the 34 words.
        {34, 0x0F09B1D8u},
        {35, 0x0F09B1D8u},
        {0x7FF + 17, 0x0F09B1D8u},
        {0xFFFFFFFFu, 0x0F09B1D8u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(states.word(c.mode), c.word) << c.mode;
        // For mode 0, 0x805701D7 splits into hash 0x80570 and index 0x1D7.
        EXPECT_EQ(states.entry(c.mode).mNameHash, c.word >> 12) << c.mode;
        EXPECT_EQ(states.entry(c.mode).mIndex, c.word & 0xFFFu) << c.mode;
    }
}

} // namespace
