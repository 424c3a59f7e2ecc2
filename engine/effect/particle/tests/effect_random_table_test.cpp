/*
 * Checks the two 4096-entry random tables by their statistics and the draw functions by exact
 * lookups. The tables are read through a caller-owned counter, which a draw advances before it
 * looks up, or directly by index, and in both cases an index past the end wraps.
 */
#include "engine/effect/particle/effect_random_table.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(EffectRandomTable, FloatTableBeginsWithTheDataValuesAndStaysInsideZeroToOne) {
    static_assert(sizeof(EffectRandomTable::sFloats) == 4096 * sizeof(f32));
    static_assert(sizeof(EffectRandomTable::sIntegers) == 4096 * sizeof(u32));
    EXPECT_EQ(EffectRandomTable::sFloats[0], 0.120002f);
    EXPECT_EQ(EffectRandomTable::sFloats[1], 0.98657f);
    EXPECT_EQ(EffectRandomTable::sFloats[2], 0.722385f);
    EXPECT_EQ(EffectRandomTable::sFloats[3], 0.167307f);
    double sum = 0.0;
    for (const f32 v : EffectRandomTable::sFloats) {
        ASSERT_GT(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        sum += v;
    }
    // 4096 uniform values: the mean's standard deviation is about 0.0045.
    EXPECT_NEAR(sum / 4096.0, 0.5, 0.02);
}

TEST(EffectRandomTable, IntegerTableSpreadsOverTheWholeRange) {
    // Counting the top and bottom four bits separately catches values that are uneven at just one
    // end of the word.
    std::array<u32, 16> highNibbles{};
    std::array<u32, 16> lowNibbles{};
    double sum = 0.0;
    for (const u32 v : EffectRandomTable::sIntegers) {
        ++highNibbles[v >> 28];
        ++lowNibbles[v & 0xF];
        sum += v / 4294967296.0;
    }
    // 256 expected in each; a uniform table stays well inside these bounds.
    for (u32 n = 0; n < 16; ++n) {
        EXPECT_GT(highNibbles[n], 180u) << n;
        EXPECT_LT(highNibbles[n], 340u) << n;
        EXPECT_GT(lowNibbles[n], 180u) << n;
        EXPECT_LT(lowNibbles[n], 340u) << n;
    }
    EXPECT_NEAR(sum / 4096.0, 0.5, 0.02);
}

TEST(EffectRandomTable, DrawsAdvanceTheCounterFirstAndWrapAtTheTableSize) {
    // The first draw steps to 0xFFF and reads the last entry; the next steps to 0x1000, which
    // reads entry 0. The counter itself is not wrapped, only the index taken from it.
    u32 counter = 0xFFE;
    EXPECT_EQ(EffectRandomTable::nextFloat(counter), EffectRandomTable::sFloats[0xFFF]);
    EXPECT_EQ(EffectRandomTable::nextFloat(counter), EffectRandomTable::sFloats[0]);
    EXPECT_EQ(counter, 0x1000u);
    EXPECT_EQ(EffectRandomTable::nextInteger(counter), EffectRandomTable::sIntegers[1]);
    // Only the low twelve bits select the entry, here 3.
    EXPECT_EQ(EffectRandomTable::integerAt(0x12345003u), EffectRandomTable::sIntegers[3]);
    EXPECT_EQ(EffectRandomTable::floatAt(0xFFFFF002u), EffectRandomTable::sFloats[2]);
}

} // namespace
