// What the line-type kinds share: the axis and orientation setters their start calls, the packed
// colour blend between a particle's halves, and the texture ends of a strip.
#include "engine/effect/draw/strip_routines.h"

#include "engine/effect/generator/tests/inert_generator.h"

#include <gtest/gtest.h>

namespace strip_routines_test {

// Bit of mFrameFlagsTemplate that the setters raise when the resulting facing is anything but 6.
// They never lower it, so a template that already has it keeps it even with facing 6.
constexpr u16 kOrientationFlag = 0x4000;
// Bits of mDrawBits the setters leave alone: the spawn frame mode, LOD and common bits, and the top.
constexpr u32 kUntouchedBits = 0xF000ABCDu;

// Order sits in bits 16-19 of mDrawBits, axis in bits 20-23 and facing in bits 24-27. These
// readers decode the stored word directly, so the tests check the bit layout and not just a round
// trip through the setters.
u32 order(const cParticleGenerator& g) {
    return (g.mDrawBits >> 16) & 0xFu;
}
u32 axis(const cParticleGenerator& g) {
    return (g.mDrawBits >> 20) & 0xFu;
}
u32 facing(const cParticleGenerator& g) {
    return (g.mDrawBits >> 24) & 0xFu;
}

// The word holds axis in its lowest nibble, order in the next and facing in the third. 0x0754
// therefore gives axis 4, order 5 and facing 7, and since 7 is not 6 the flag goes up. In
// mDrawBits the order lies below the axis, so the two low nibbles swap places on the way.
TEST(StripRoutinesTest, TheMotionAxisWordGivesOrderAxisAndFacingAndAFacingSetsTheFlag) {
    struct Case {
        const char* what;
        bool alt;
        u32 word;       // at +0x60, or +0x30 for the Alt form
        u32 otherWord;  // at the place the form does not read
        u16 flagBefore; // of mFrameFlagsTemplate
        u32 order, axis, facing;
        bool flag;
    } cases[] = {
        {"facing 6 is none", false, 0x0654, 0x0321, 0, 5, 4, 6, false},
        {"facing 7 sets the flag", false, 0x0754, 0x0621, 0, 5, 4, 7, true},
        {"the flag is never cleared", false, 0x0654, 0, kOrientationFlag, 5, 4, 6, true},
        {"only the low 12 bits count", false, 0xFFFF0A21, 0, 0, 2, 1, 10, true},
        {"Alt reads +0x30", true, 0x0632, 0x0754, 0, 3, 2, 6, false},
        {"Alt with a facing", true, 0x0132, 0x0654, 0, 3, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        generator_test::TestBlock block;
        block.u32At(c.alt ? 0x30 : 0x60, c.word);
        // Where this word is non-zero its three codes all differ from the expected ones, so a form
        // that reads the wrong offset fails on each of them.
        block.u32At(c.alt ? 0x60 : 0x30, c.otherWord);
        generator_test::InertGenerator g;
        // All twelve code bits start as ones. A setter that only ORs its codes in, without
        // clearing the old ones first, would leave 15 in each place.
        g.mDrawBits = kUntouchedBits | 0x0FFF0000u;
        g.mFrameFlagsTemplate = c.flagBefore;
        if (c.alt)
            g.setMotionAxisCodesAlt(block.view());
        else
            g.setMotionAxisCodes(block.view());
        EXPECT_EQ(order(g), c.order);
        EXPECT_EQ(axis(g), c.axis);
        EXPECT_EQ(facing(g), c.facing);
        // The mask covers the top nibble and the low 16 bits, everything in mDrawBits outside the
        // three codes.
        EXPECT_EQ(g.mDrawBits & kUntouchedBits, kUntouchedBits);
        EXPECT_EQ((g.mFrameFlagsTemplate & kOrientationFlag) != 0, c.flag);
    }
}

// Form A takes only the low byte of its word: 0x0732 gives axis 2 and order 3, while its 7 is
// ignored and the facing already in mDrawBits decides the flag. Form B also takes the third nibble
// as the facing, so 0x0398 gives 3 and sets the flag.
TEST(StripRoutinesTest, TheOrientationSettersTakeOrderAndAxisAndBTheFacingMode) {
    struct Case {
        const char* what;
        bool b;
        u32 word;         // at +4 (A) or +80 (B)
        u32 facingBefore; // mDrawBits bits 24-27
        u16 flagBefore;
        u32 order, axis, facing;
        bool flag;
    } cases[] = {
        {"A keeps facing 6 and the clear flag", false, 0x0732, 6, 0, 3, 2, 6, false},
        {"A keeps a set flag", false, 0x0732, 6, kOrientationFlag, 3, 2, 6, true},
        {"A keeps a facing other than 6, which sets the flag", false, 0x0045, 2, 0, 4, 5, 2, true},
        {"B mode 6 leaves the flag clear", true, 0x0698, 2, 0, 9, 8, 6, false},
        {"B mode 6 leaves the flag set", true, 0x0698, 2, kOrientationFlag, 9, 8, 6, true},
        {"B any other mode sets it", true, 0x0398, 6, 0, 9, 8, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        generator_test::TestBlock block;
        block.u32At(c.b ? 80 : 4, c.word);
        // The other form's offset holds 1 for every code, a value no case expects.
        block.u32At(c.b ? 4 : 80, 0x0111);
        generator_test::InertGenerator g;
        // Order and axis start as ones to show that they are replaced. Facing starts from the case
        // instead, because form A must carry it through and form B must overwrite it.
        g.mDrawBits = kUntouchedBits | 0x000F0000u | 0x00F00000u | (c.facingBefore << 24);
        g.mFrameFlagsTemplate = c.flagBefore;
        if (c.b)
            g.setOrientationB(block.view());
        else
            g.setOrientationA(block.view());
        EXPECT_EQ(order(g), c.order);
        EXPECT_EQ(axis(g), c.axis);
        EXPECT_EQ(facing(g), c.facing);
        EXPECT_EQ(g.mDrawBits & kUntouchedBits, kUntouchedBits);
        EXPECT_EQ((g.mFrameFlagsTemplate & kOrientationFlag) != 0, c.flag);
    }
}

// Each byte becomes a + ((b - a) * weight >> 8), with 256 as the full weight so that both ends are
// exact. At weight 64 a byte going from 0 to 255 gives 16320 >> 8 = 63, or 0x3F. A negative
// difference rounds down too, which needs a signed shift.
TEST(StripRoutinesTest, ColoursBlendPerByteWithAnArithmeticShift) {
    struct Case {
        const char* what;
        u32 a, b;
        s32 weight;
        u32 out;
    } cases[] = {
        {"a decreasing byte: 200 to 100 at 128", 0xC8C8C8C8u, 0x64646464u, 128, 0x96969696u},
        {"weight 0 is the first exactly", 0x12345678u, 0x9ABCDEF0u, 0, 0x12345678u},
        {"weight 256 is the second exactly", 0x12345678u, 0x9ABCDEF0u, 256, 0x9ABCDEF0u},
        // 0 to 255: 127; 255 to 0: 255 + (-32640 >> 8) = 255 - 128; 200 to 100: 150; 16 to 32: 24.
        {"each byte on its own, rounding down", 0x10C8FF00u, 0x206400FFu, 128, 0x18967F7Fu},
        {"a quarter of the way", 0x00000000u, 0xFF804000u, 64, 0x3F201000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lerpColorBytes(c.a, c.b, c.weight), c.out);
    }
}

// Fraction 0 must give the previous half and 256 the current one, whichever half of the record is
// current. Halfway, the top byte of colour A goes from 0xC8 to 0x64, 200 to 150, which is 0x96.
TEST(StripRoutinesTest, AParticlesColoursBlendFromItsPreviousHalfToItsCurrentOne) {
    constexpr u32 kFirstA = 0xC8000010u, kFirstB = 0x000000FFu;
    constexpr u32 kSecondA = 0x64FF0020u, kSecondB = 0xFF00FF00u;
    struct Case {
        const char* what;
        u8 halfBits;
        s32 fraction;
        u32 a, b;
    } cases[] = {
        {"current in half 1, fraction 0", ParticleRecord::kHalfCurrent, 0, kFirstA, kFirstB},
        {"current in half 1, fraction 256", ParticleRecord::kHalfCurrent, 256, kSecondA, kSecondB},
        {"current in half 0, fraction 0", ParticleRecord::kHalfPrevious, 0, kSecondA, kSecondB},
        {"current in half 0, fraction 256", ParticleRecord::kHalfPrevious, 256, kFirstA, kFirstB},
        {"current in half 1, halfway", ParticleRecord::kHalfCurrent, 128, 0x967F0018u, 0x7F007F7Fu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineTypeParticle p{};
        p.mHalfBits = c.halfBits;
        // The first index is the half and the second picks colour A or B. The four values differ,
        // so a mix-up of either index shows.
        p.mColor[0][0] = kFirstA;
        p.mColor[0][1] = kFirstB;
        p.mColor[1][0] = kSecondA;
        p.mColor[1][1] = kSecondB;
        u32 a = 0;
        u32 b = 0;
        // The returned reference must be the caller's own output variable, hence the comparison of
        // addresses before the values are checked.
        EXPECT_EQ(&p.lerpColorA(a, c.fraction), &a);
        EXPECT_EQ(&p.lerpColorB(b, c.fraction), &b);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
    }
}

// The rectangle is x, y, width, height, and each cross section is two u, v pairs, left edge then
// right. For {8, 16, 32, 4} the first lies at v 16 and the last at v 16 + 4 = 20, both running
// from u 8 to 8 + 32 = 40.
TEST(StripRoutinesTest, ATexelRectangleGivesTheStripsFirstAndLastCrossSections) {
    struct Case {
        const char* what;
        TexelRect rect;
        f32 first[4], last[4];
    } cases[] = {
        {"a cell", {8, 16, 32, 4}, {8, 16, 40, 16}, {8, 20, 40, 20}},
        {"width 0: the edges coincide", {5, 6, 0, 10}, {5, 6, 5, 6}, {5, 16, 5, 16}},
        {"height 0: first and last coincide", {1, 2, 3, 0}, {1, 2, 4, 2}, {1, 2, 4, 2}},
        {"sums past 16 bits do not wrap",
         {65535, 65535, 65535, 65535},
         {65535, 65535, 131070, 65535},
         {65535, 131070, 131070, 131070}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects -1, so an element the routine fails to write shows up.
        f32 first[4] = {-1, -1, -1, -1};
        f32 last[4] = {-1, -1, -1, -1};
        texRectToStripEnds(first, last, c.rect);
        for (u32 i = 0; i < 4; ++i) {
            // Exact comparison is sound here: the values are whole numbers up to 131070, which a
            // 32-bit float holds without rounding.
            EXPECT_EQ(first[i], c.first[i]) << i;
            EXPECT_EQ(last[i], c.last[i]) << i;
        }
    }
}

} // namespace strip_routines_test
