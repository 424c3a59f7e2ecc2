/*
 * Checks the small functions that turn particle settings into draw data: sort keys, sprite
 * corners, random flips and colours, and the draw flag word. Most are free functions fed with
 * literal values; the flag word comes from a uEffect, which needs an effect system in scope. The
 * random functions share no hidden state: the caller passes a counter, each draw moves it on by
 * one and reads the table at the new value. The tests therefore search the table for a counter
 * whose next draws suit the case, and check how far the counter moved.
 */
#include "engine/effect/unit/effect_draw_keys.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using particle_test::EffectSystemScope;

// The key keeps mask 0x03FF001F of its old first word, takes the code at bits 5 to 15, and the
// flips at bits 26, 27 and 28. In the last case 0x155 << 5 = 0x2AA0, with the kept 0x1F gives
// 0x2ABF, and the three flips add 0x1C000000 to the kept 0x03FF0000.
TEST(SortKey, PackPlacesTheCodeAndFlipsAndKeepsTheOtherFields) {
    struct Case {
        u32 word0;
        u32 code;
        u32 flags;
        u32 expected;
    } cases[] = {
        {0xFFFFFFFFu, 0, 0, 0x03FF001Fu}, // bits 0-4 and 16-25 stay, 5-15 and 26-31 go
        {0, 0xFFF, 0, 0x0000FFE0u},       // 11 bits of code
        {0, 1, SpriteFlip::kMirrorU, 0x04000020u},
        {0, 0, SpriteFlip::kMirrorV, 0x08000000u},
        {0, 0, SpriteFlip::kRotate, 0x10000000u},
        {0, 0, 0x0400u | 0x0800u | 0x10u, 0}, // no other flag reaches the key
        {0xE0000000u, 0, 0, 0},
        {0xFFFFFFFFu, 0x155, 0x1300, 0x1FFF2ABFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word0 << " " << c.code << " " << c.flags);
        SortKey key;
        key.word[0] = c.word0;
        // An old value that has to be replaced by 77, not merged with it.
        key.word[1] = 5;
        EXPECT_EQ(&packSortKey(key, c.code, c.flags, 77), &key);
        EXPECT_EQ(key.word[0], c.expected);
        EXPECT_EQ(key.word[1], 77u);
    }
}

// Unlike packing, copying masks nothing out: 0xE000FFFF passes through whole, and the flips are
// only ORed in.
TEST(SortKey, CopyAddsTheFlipsToBothWordsCopied) {
    struct Case {
        u32 word0;
        u32 flags;
        u32 expected;
    } cases[] = {
        {0x00000001u, SpriteFlip::kMirrorV, 0x08000001u},
        {0x00000001u, SpriteFlip::kMirrorU | SpriteFlip::kRotate, 0x14000001u},
        {0x04000000u, 0, 0x04000000u}, // only adds: a flip already in the key stays
        {0xE000FFFFu, 0, 0xE000FFFFu},
    };
    for (const Case& c : cases) {
        const SortKey key{{c.word0, 1234}};
        // Starts with every bit set, so a copy that merged into the old content would show.
        SortKey out{{0xFFFFFFFFu, 0xFFFFFFFFu}};
        EXPECT_EQ(&copySortKeyWithFlips(out, key, c.flags), &out);
        EXPECT_EQ(out.word[0], c.expected);
        EXPECT_EQ(out.word[1], 1234u);
    }
}

// One row per corner in output order, holding x, y and z.
struct Corners {
    f32 p[4][3];
};

void expectCorners(const Vector4 out[4], const Corners& expected) {
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(out[i].x, expected.p[i][0]);
        EXPECT_FLOAT_EQ(out[i].y, expected.p[i][1]);
        EXPECT_FLOAT_EQ(out[i].z, expected.p[i][2]);
        EXPECT_EQ(out[i].w, 0.0f);
    }
}

// Leaves the corners at their plain size, so these tests see only anchor, plane, pivot and flips.
constexpr f32 kUnitScales[4] = {1, 1, 1, 1};

// Edges (left, right, top, bottom) in the xy plane: the corners top-left, top-right, bottom-left,
// bottom-right.
Corners xyCorners(f32 l, f32 r, f32 t, f32 b) {
    return {{{l, t, 0}, {r, t, 0}, {l, b, 0}, {r, b, 0}}};
}

// The sizes 1 and 2 are half extents: anchor 0 centres a quad of 2 by 4. Anchor 1 puts its top
// left corner on the point, so x runs from 0 to 2 and y from 0 down to -4. Anchor 10 is past the
// known codes and collapses the quad to the point.
TEST(QuadCorners, EachAnchorPlacesTheQuadOnItsPoint) {
    struct Case {
        u32 anchor;
        Corners expected;
    } cases[] = {
        {0, xyCorners(-1, 1, 2, -2)}, {1, xyCorners(0, 2, 0, -4)}, {2, xyCorners(-2, 0, 0, -4)},
        {3, xyCorners(0, 2, 4, 0)},   {4, xyCorners(-2, 0, 4, 0)}, {5, xyCorners(-1, 1, 0, -4)},
        {6, xyCorners(-1, 1, 4, 0)},  {7, xyCorners(0, 2, 2, -2)}, {8, xyCorners(-2, 0, 2, -2)},
        {9, xyCorners(-1, 1, 2, -2)}, // the pivot without a texture is the centre
        {10, xyCorners(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        Vector4 out[4];
        // The pivot (3, 5) is passed for every anchor, to show that it has no effect while there
        // is no texture to measure it against.
        buildQuadCorners(out, c.anchor, 4, {3, 5}, kUnitScales, identityMatrix(), 1, 2, nullptr, 0);
        expectCorners(out, c.expected);
    }
}

// Codes 0 and 1 run the width along +y and -y, 2 and 3 along -x and +x, with the height on z.
// Codes 4 to 6 lie in the xy plane, where 5 reverses the width and 6 equals 4. Code 7 gives no
// axes, so the four corners coincide.
TEST(QuadCorners, EachPlaneCodeLaysTheQuadOnItsAxes) {
    struct Case {
        u32 plane;
        Corners expected;
    } cases[] = {
        {0, {{{0, -1, 2}, {0, 1, 2}, {0, -1, -2}, {0, 1, -2}}}},
        {1, {{{0, 1, 2}, {0, -1, 2}, {0, 1, -2}, {0, -1, -2}}}},
        {2, {{{1, 0, 2}, {-1, 0, 2}, {1, 0, -2}, {-1, 0, -2}}}},
        {3, {{{-1, 0, 2}, {1, 0, 2}, {-1, 0, -2}, {1, 0, -2}}}},
        {4, {{{-1, 2, 0}, {1, 2, 0}, {-1, -2, 0}, {1, -2, 0}}}},
        {5, {{{1, 2, 0}, {-1, 2, 0}, {1, -2, 0}, {-1, -2, 0}}}},
        {6, {{{-1, 2, 0}, {1, 2, 0}, {-1, -2, 0}, {1, -2, 0}}}},
        {7, {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plane);
        Vector4 out[4];
        buildQuadCorners(out, 0, c.plane, {}, kUnitScales, identityMatrix(), 1, 2, nullptr, 0);
        expectCorners(out, c.expected);
    }
}

TEST(QuadCorners, ThePivotIsATexturePixelMirroredAndTurnedWithTheSprite) {
    rTexture texture;
    texture.mTextureWidth = 64;
    texture.mTextureHeight = 32;
    // Pixel (16, 8): a quarter across and a quarter down, pu = pv = 0.5.
    struct Case {
        u32 flags;
        Corners expected;
    } cases[] = {
        {0, xyCorners(-0.5f, 1.5f, 1, -3)},
        {SpriteFlip::kMirrorU, xyCorners(-1.5f, 0.5f, 1, -3)},
        {SpriteFlip::kMirrorV, xyCorners(-0.5f, 1.5f, 3, -1)},
        // (pu, pv) := (pv, 2 - pu) = (0.5, 1.5), stored turned: corner 2, 0, 3, 1.
        {SpriteFlip::kRotate, {{{-0.5f, -1, 0}, {-0.5f, 3, 0}, {1.5f, -1, 0}, {1.5f, 3, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Vector4 out[4];
        buildQuadCorners(out, 9, 4, {16, 8}, kUnitScales, identityMatrix(), 1, 2, &texture, c.flags);
        expectCorners(out, c.expected);
    }
}

TEST(QuadCorners, RotationStoresTheCornersAQuarterTurnOn) {
    Vector4 out[4];
    // The four points are those of the unrotated quad; only the slots they are stored in change.
    buildQuadCorners(out, 0, 4, {}, kUnitScales, identityMatrix(), 1, 2, nullptr, SpriteFlip::kRotate);
    // Corner 0 at 1, corner 1 at 3, corner 2 at 0, corner 3 at 2.
    expectCorners(out, {{{-1, -2, 0}, {-1, 2, 0}, {1, -2, 0}, {1, 2, 0}}});
}

TEST(QuadCorners, EachCornerIsScaledThenMovedByTheMatrix) {
    // A quarter turn about z (x onto y) and a translation.
    Matrix44 m = identityMatrix();
    // Rows hold the axes and row 3 the translation, so a corner is a row vector multiplied from
    // the left: x goes to (0, 1) and y to (-1, 0).
    m.m[0][0] = 0, m.m[0][1] = 1;
    m.m[1][0] = -1, m.m[1][1] = 0;
    m.m[3][0] = 10, m.m[3][1] = 20, m.m[3][2] = 30;
    // A different scale per corner shows that scaling comes before the matrix: corner 1 becomes
    // (2, 4), then (-4, 2), then (6, 22). Scaling afterwards would also have stretched the
    // translation.
    const f32 scales[4] = {1, 2, 3, 0.5f};
    Vector4 out[4];
    buildQuadCorners(out, 0, 4, {}, scales, m, 1, 2, nullptr, 0);
    // (-1, 2) x1, (1, 2) x2, (-1, -2) x3, (1, -2) x0.5, then (x, y) -> (-y, x) and the translation.
    expectCorners(out, {{{8, 19, 30}, {6, 22, 30}, {16, 17, 30}, {11, 20.5f, 30}}});
}

// The first counter whose next `n` integer draws have the parities `odd`.
u32 counterWithParities(const std::vector<bool>& odd) {
    for (u32 c = 0; c < EffectRandomTable::kSize; ++c) {
        bool match = true;
        // The first draw reads entry c + 1, since a draw moves the counter on before reading. With
        // no parities asked for, the loop does not run and counter 0 matches.
        for (u32 i = 0; i < odd.size() && match; ++i)
            match = ((EffectRandomTable::integerAt(c + 1 + i) & 1u) != 0) == odd[i];
        if (match)
            return c;
    }
    // A non-fatal failure: the test is marked failed, and the 0 below lets the caller run on.
    ADD_FAILURE() << "no such run in the table";
    return 0;
}

// The order of draws is fixed as 0x10, 0x800, 0x400, whatever the order in the flag word. An odd
// draw adds 0x4, 0x200 or 0x100 in turn, so three odd draws add 0x304. Changing the order would
// give other flips for the same counter.
TEST(RandomFlips, EachRequestTakesOneDrawInItsOrder) {
    struct Case {
        const char* name;
        u32 flags;
        std::vector<bool> draws; // parities of the draws the flags take
        u32 added;
    } cases[] = {
        {"no request draws nothing", 0x1000, {}, 0},
        {"0x10 first", 0x10 | 0x800 | 0x400, {true, false, false}, 0x4},
        {"0x800 second", 0x10 | 0x800 | 0x400, {false, true, false}, 0x200},
        {"0x400 third", 0x10 | 0x800 | 0x400, {false, false, true}, 0x100},
        {"all odd", 0x10 | 0x800 | 0x400, {true, true, true}, 0x304},
        {"only the requests set draw", 0x400, {true}, 0x100},
        {"an even draw adds nothing", 0x800, {false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 start = counterWithParities(c.draws);
        u32 counter = start;
        EXPECT_EQ(randomizeFlipFlags(c.flags, counter), c.flags | c.added);
        // An even draw uses up its entry as well, so the counter moves by the number of requests
        // and not by the flips added.
        EXPECT_EQ(counter, start + c.draws.size());
    }
}

// A counter whose next float draw is in [lo, hi) (the table is uniform, so a narrow bin is there).
u32 counterWithFloat(f32 lo, f32 hi) {
    for (u32 c = 0; c < EffectRandomTable::kSize; ++c) {
        // Offset by one for the same reason as in the parity search: the next draw reads the entry
        // after the counter.
        const f32 t = EffectRandomTable::floatAt(c + 1);
        if (t >= lo && t < hi)
            return c;
    }
    ADD_FAILURE() << "no such value in the table";
    return 0;
}

TEST(RandomColour, WithoutABlendTheFirstColourOrOneDrawPicks) {
    u32 counter = 40;
    u32 out = 0;
    EXPECT_EQ(pickRandomColor(out, 0x11223344u, 0x55667788u, 0, counter), 0x11223344u);
    EXPECT_EQ(counter, 40u) << "flags 0 draw nothing";

    // With 0x20 a single integer draw chooses a whole colour: odd takes the first, even the
    // second.
    for (const bool odd : {true, false}) {
        const u32 start = counterWithParities({odd});
        counter = start;
        pickRandomColor(out, 0x11223344u, 0x55667788u, 0x20, counter);
        EXPECT_EQ(out, odd ? 0x11223344u : 0x55667788u);
        EXPECT_EQ(counter, start + 1);
    }
}

TEST(RandomColour, OneDrawBlendsEveryChannelRoundingDown) {
    // trunc(t x 256) = 1: channel 0 falls from 255 by (-255 >> 8) = -1, channel 3 rises by
    // (255 >> 8) = 0.
    const u32 start = counterWithFloat(1.0f / 256, 2.0f / 256);
    // The range searched is 1/256 wide, so whichever entry is found truncates to the same blend
    // weight and the expected bytes are exact.
    u32 counter = start;
    u32 out = 0;
    pickRandomColor(out, 0x000000FFu, 0xFF000000u, 0x1, counter);
    EXPECT_EQ(out, 0x000000FEu);
    EXPECT_EQ(counter, start + 1);

    // About half way: (0x80 - 0x00) x 128 >> 8 = 0x40 in every channel.
    const u32 half = counterWithFloat(0.5f, 0.5f + 1.0f / 256);
    // This range truncates to a weight of 128.
    counter = half;
    pickRandomColor(out, 0x00000000u, 0x80808080u, 0x3, counter);
    EXPECT_EQ(out, 0x40404040u);
}

// With 0x11 each channel has its own weight, and the draws go from channel 3 down to channel 0.
// Channel 3 reads entry start + 1 and channel 0 entry start + 4.
TEST(RandomColour, PerChannelDrawsGoToChannelThreeFirst) {
    const u32 start = 1000;
    u32 counter = start;
    u32 out = 0;
    pickRandomColor(out, 0x00000000u, 0xFFFFFFFFu, 0x11, counter);
    EXPECT_EQ(counter, start + 4);
    for (u32 channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(channel);
        const f32 t = EffectRandomTable::floatAt(start + 4 - channel); // channel 0 takes the fourth draw
        // The channel rises from 0 by 255 x weight >> 8: a weight of 128 gives 127, and 255 gives
        // 254, one short of the second colour.
        const u32 expected = (255u * static_cast<u32>(std::trunc(t * 256.0f))) >> 8;
        EXPECT_EQ((out >> (channel * 8)) & 0xFFu, expected);
    }
}

// A particle block as the draw flags read it, with room for a draw parameter block at 64.
struct ParticleBlockBytes {
    // Starts as zeros, so a field a row does not set reads as unset.
    std::vector<u8> bytes = std::vector<u8>(128, 0);

    // Copies bytes, so an offset need not suit the type's alignment. The value has to fit within
    // the 128 bytes, as the offset is not checked.
    template <class T> void put(u32 at, T value) { std::memcpy(bytes.data() + at, &value, sizeof value); }
    EffectDataView view() const { return {bytes.data(), static_cast<u32>(bytes.size())}; }
};

TEST(DrawFlags, ThePartsOfTheWordByTheParticleBlock) {
    // Has to exist before the effects below, whose constructor reads the system's volume level.
    EffectSystemScope system;
    constexpr u32 kNoSub = 0xFFFFFFFFu;
    // Columns f and h are the flag word at byte 4 and the half-word at byte 2; base and count are
    // the texture bytes at 22 and 23. A non-zero base or count gives the atlas bit 0x200, which
    // 0x400 or 0x800 in f exchanges for another bit instead of adding to it: 0xC00 with a texture
    // yields 0x800 alone. Several rows set a count only to show whether the atlas bit survives
    // next to the bit they test.
    struct Row {
        const char* name;
        u32 f;
        u16 h = 0;
        u8 base = 0;
        u8 count = 0;
        u32 modes = 0;
        u32 subWord = kNoSub;
        u32 expected = 0;
    } rows[] = {
        {"nothing", 0, 0, 0, 0, 0, kNoSub, 0},
        {"textures give the atlas bit", 0, 0, 0, 1, 0, kNoSub, 0x200},
        {"a base index alone counts", 0, 0, 3, 0, 0, kNoSub, 0x200},
        {"VBInvalidMode drops it", 0, 0, 0, 1, uBaseEffect::kModeVBInvalid, kNoSub, 0},
        {"0x400 picks 0x800", 0x400, 0, 0, 1, 0, kNoSub, 0x800},
        {"0x800 picks 0x400", 0x800, 0, 0, 1, 0, kNoSub, 0x400},
        {"0x400 over 0x800", 0xC00, 0, 0, 1, 0, kNoSub, 0x800},
        {"0x8 picks 0x100000", 0x8, 0, 0, 1, 0, kNoSub, 0x100000},
        {"either of 0xc00000", 0x400000, 0, 0, 0, 0, kNoSub, 0x20000},
        {"NoFogMode", 0, 0, 0, 0, uBaseEffect::kModeNoFog, kNoSub, 0x1000},
        {"no-fog flag", 0x1000, 0, 0, 0, 0, kNoSub, 0x1000},
        {"copied flags", 0x4000000u | 0x4 | 0x20 | 0x80 | 0x2000 | 0x8000000u | 0x80000000u, 0, 0, 0, 0,
         kNoSub, 0x10 | 0x100 | 0x2 | 0x8 | 0x40000 | 0x4000000u | 0x4},
        {"half-word bit 1 first, no atlas", 0x10, 2, 0, 1, 0, kNoSub, 0x20},
        {"0x10 with the atlas", 0x10, 0, 0, 1, 0, kNoSub, 0x201},
        {"0x20000000", 0x20000000u, 0, 0, 0, 0, kNoSub, 0x1000001},
        {"0x20000000 over 0x40000000", 0x60000000u, 0, 0, 0, 0, kNoSub, 0x1000001},
        {"0x40000000", 0x40000000u, 0, 0, 0, 0, kNoSub, 0x2000001},
        {"0x4000", 0x4000, 0, 0, 1, 0, kNoSub, 0x200200},
        {"0x1000000", 0x1000000u, 0, 0, 1, 0, kNoSub, 0x1000200},
        {"0x2000000", 0x2000000u, 0, 0, 1, 0, kNoSub, 0x2000200},
        {"0x10000000 has no atlas test", 0x10000000u, 0, 0, 1, 0, kNoSub, 0x200001},
        {"a draw parameter block of kind 1", 0, 0, 0, 0, 0, 1, 0x20000000u},
        {"a draw parameter block of another kind", 0, 0, 0, 0, 0, 2, 0x40000000u},
        {"the sub-block test also after the half-word row", 0, 2, 0, 0, 0, 1, 0x20000020u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ParticleBlockBytes block;
        block.put<u16>(2, row.h);
        block.put<u32>(4, row.f);
        block.put<u8>(22, row.base);
        block.put<u8>(23, row.count);
        // The word at byte 60 is the offset of the draw parameter block. Left at 0 it means there
        // is none, and neither of the two top kind bits is set.
        if (row.subWord != kNoSub) {
            block.put<u16>(60, 64);
            block.put<u32>(64, row.subWord);
        }
        // A new effect for each row, so the modes ORed in do not carry over to the next.
        uEffect effect;
        effect.mEffectFlags |= row.modes;
        EXPECT_EQ(effect.buildDrawFlags(block.view()), row.expected);
    }
}

TEST(DrawFlags, AShortBlockReadsAsZeros) {
    EffectSystemScope system;
    uEffect effect;
    EXPECT_EQ(effect.buildDrawFlags(EffectDataView()), 0u);
    // The sub-block offset points past the block: its word reads 0, which is not kind 1.
    ParticleBlockBytes block;
    // The offset is not 0, so a draw parameter block counts as present although its word lies
    // beyond the 128 bytes.
    block.put<u16>(60, 0x7FFF);
    EXPECT_EQ(effect.buildDrawFlags(block.view()), 0x40000000u);
}

} // namespace
