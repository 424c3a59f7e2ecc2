// The centred billboard quad's vertex words: texel corners under the mirror and turn bits, corner
// codes centred or hung from a pivot, and the biased size, angle, scalar and shade encodings, read
// back as raw words at their byte offsets.
#include "engine/effect/kinds/billboard_vertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The unsigned field of `bytes` bytes at `offset` of vertex `k`.
u32 billboardVertexField(const BillboardVertex quad[4], u32 k, u32 offset, u32 bytes) {
    // Starting from zero matters because one- and two-byte fields fill only part of the word. On a
    // little-endian machine the copied bytes land in the low end, so the result compares directly
    // with a plain number.
    u32 value = 0;
    std::memcpy(&value, reinterpret_cast<const u8*>(quad) + 32 * k + offset, bytes);
    return value;
}

BillboardQuadParams billboardVertexParams() {
    BillboardQuadParams p;
    // The fourth component, 9, has no place in the vertex: the colour follows z directly at 0x0c,
    // so a copy of all four floats would show up as a wrong colour.
    p.mCentre = {1.5f, -2.25f, 30.0f, 9.0f};
    p.mColor = 0x80402010u;
    // Left, top, width and height of the cell in texels, all different so that a swapped pair
    // changes an expected corner.
    p.mCell[0] = 32;
    p.mCell[1] = 64;
    p.mCell[2] = 16;
    p.mCell[3] = 8;
    return p;
}

TEST(BillboardVertexQuad, TexelCornersFollowTheMirrorAndTurnBits) {
    // These repeat the cell set in billboardVertexParams(); change both together.
    const s32 u = 32, v = 64, w = 16, h = 8;
    struct Case {
        const char* what;
        u32 key0;
        s32 texel[4][2];
    } cases[] = {
        {"plain", 0, {{u, v}, {u + w, v}, {u, v + h}, {u + w, v + h}}},
        {"mirrored across", 1u << 26, {{u + w - 1, v}, {u - 1, v}, {u + w - 1, v + h}, {u - 1, v + h}}},
        {"mirrored along", 1u << 27, {{u, v + h - 1}, {u + w, v + h - 1}, {u, v - 1}, {u + w, v - 1}}},
        {"mirrored both ways",
         3u << 26,
         {{u + w - 1, v + h - 1}, {u - 1, v + h - 1}, {u + w - 1, v - 1}, {u - 1, v - 1}}},
        // A quarter turn: the top-left corner shows the top-right texel, and so on round.
        {"turned", 1u << 28, {{u + w - 1, v}, {u + w, v + h}, {u, v}, {u + 1, v + h}}},
        {"turned and mirrored across",
         (1u << 28) | (1u << 26),
         {{u - 2, v}, {u - 1, v + h}, {u + w - 1, v}, {u + w, v + h}}},
        {"other key bits do not count", 0xE3FFFFFFu, {{u, v}, {u + w, v}, {u, v + h}, {u + w, v + h}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BillboardQuadParams p = billboardVertexParams();
        p.mKey0 = c.key0;
        BillboardVertex quad[4];
        fillBillboardQuad(quad, p);
        for (u32 k = 0; k < 4; ++k) {
            // The expected value is widened to 32 bits but the field read is 16, so a negative
            // texel would not match here. The cell lies far enough from zero that the lowest
            // expected coordinate is u - 2 = 30.
            EXPECT_EQ(billboardVertexField(quad, k, 0x10, 2), static_cast<u32>(c.texel[k][0]))
                << "corner " << k;
            EXPECT_EQ(billboardVertexField(quad, k, 0x12, 2), static_cast<u32>(c.texel[k][1]))
                << "corner " << k;
        }
    }
}

// With the cell at 0, 0 the far corners fall one texel before the texture: corner 1 has u = 0 - 1,
// stored as 0xFFFF, and corner 3 the same in v. Corner 0 takes the last column, 0 + 16 - 1 = 15.
TEST(BillboardVertexQuad, MirroringACellAtTheTextureEdgeWrapsTheSixteenBitTexel) {
    BillboardQuadParams p = billboardVertexParams();
    p.mCell[0] = 0;
    p.mCell[1] = 0;
    p.mKey0 = 3u << 26;
    BillboardVertex quad[4];
    fillBillboardQuad(quad, p);
    EXPECT_EQ(billboardVertexField(quad, 1, 0x10, 2), 0xFFFFu);
    EXPECT_EQ(billboardVertexField(quad, 3, 0x12, 2), 0xFFFFu);
    EXPECT_EQ(billboardVertexField(quad, 0, 0x10, 2), 15u);
}

// Codes grow to the right and upward from 128. With the pivot at 5, 3 in a 16 x 8 cell, left is
// 128 + (-5 >> 2) = 126, right 128 + (11 >> 2) = 130, top 128 - (-3 >> 2) = 129 and bottom 128 -
// (5 >> 2) = 127.
TEST(BillboardVertexQuad, CornerCodesCentreTheCellOrHangItFromThePivot) {
    struct Case {
        const char* what;
        u16 w, h;
        bool pivoted;
        s32 px, py;
        u32 left, right, top, bottom;
    } cases[] = {
        // An eighth of the cell each way round 128.
        {"16 x 8", 16, 8, false, 0, 0, 126, 130, 129, 127},
        {"a width below 8 stays at the centre", 7, 15, false, 0, 0, 128, 128, 129, 127},
        {"64 x 256", 64, 256, false, 0, 0, 120, 136, 160, 96},
        // A quarter of the texels from the pivot, shifts rounding toward minus infinity.
        {"pivot inside", 16, 8, true, 4, 2, 127, 131, 129, 127},
        {"pivot off a quarter", 16, 8, true, 5, 3, 126, 130, 129, 127},
        {"pivot at the corner", 16, 8, true, 0, 0, 128, 132, 128, 126},
        {"pivot past the cell", 16, 8, true, 20, 12, 123, 127, 131, 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BillboardQuadParams p = billboardVertexParams();
        p.mCell[2] = c.w;
        p.mCell[3] = c.h;
        p.mPivoted = c.pivoted;
        p.mPivotX = c.px;
        p.mPivotY = c.py;
        BillboardVertex quad[4];
        fillBillboardQuad(quad, p);
        // Corners run top left, top right, bottom left, bottom right.
        const u32 x[4] = {c.left, c.right, c.left, c.right};
        const u32 y[4] = {c.top, c.top, c.bottom, c.bottom};
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_EQ(billboardVertexField(quad, k, 0x1c, 1), x[k]) << "corner " << k;
            EXPECT_EQ(billboardVertexField(quad, k, 0x1d, 1), y[k]) << "corner " << k;
        }
    }
}

// The angle word from radians: 4096 units a turn, truncated, taken as 16 bits signed, the low 12
// bits kept, biased by -0x8000.
u32 billboardVertexAngleWord(double radians) {
    // 651.8986 is 4096 / (2 pi). One radian gives 651 units, and minus one gives -651, not -652.
    const s64 units = static_cast<s64>(std::trunc(radians * 651.8986));
    // The remainder is taken twice because % keeps the sign of a negative dividend. For 60
    // radians, 39113 units become -26423.
    const s64 asShort = ((units + 0x8000) % 0x10000 + 0x10000) % 0x10000 - 0x8000;
    // Masking a negative value still yields its place within the turn: -651 becomes 3445. The
    // 16-bit wrap does not disturb this, as 65536 is a whole number of turns.
    return static_cast<u32>(((asShort & 0xFFF) + 0x10000 - 0x8000) % 0x10000);
}

// Size is stored in 1/256 steps biased by 0x8000, shade in 1/16 steps biased by 128, both
// truncated: -0.01 gives -2 and -1.3 gives -20. Shade 10 gives 160 + 128 = 288, which keeps 32 in
// its byte.
TEST(BillboardVertexQuad, SharedWordsCarryThePositionColourAndBiasedEncodings) {
    struct Case {
        const char* what;
        f32 size, angle, shade;
        u32 scalar;
        s32 vertexWord;
        u32 sizeWord, shadeByte, scalarWord;
    } cases[] = {
        {"one and a half", 1.5f, 1.0f, 0.5f, 0x0100, 0x12345678, 384 + 0x8000, 8 + 128, 0x8100},
        {"negatives truncate toward zero", -0.01f, -1.0f, -1.3f, 0, -1, 0x10000 - 2 - 0x8000, 128 - 20,
         0x8000},
        {"values past 16 bits keep their low bits", 200.0f, 7.0f, 10.0f, 0x12345, 0x7FFF,
         (51200 + 0x8000) & 0xFFFF, (160 + 128) & 0xFF, (0x12345 - 0x8000) & 0xFFFF},
        {"angle past the 16-bit range", 0.0f, 60.0f, 0.0f, 0x7FFF, 0, 0x8000, 128, 0xFFFF},
        {"a size past the 32-bit range converts as the most negative integer", 1e30f, 0.0f, 0.0f, 0, 0,
         0x8000, 128, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BillboardQuadParams p = billboardVertexParams();
        p.mSize = c.size;
        p.mAngle = c.angle;
        p.mShade = c.shade;
        p.mScalar = c.scalar;
        p.mVertexWord = c.vertexWord;
        p.mTextureIndex = 0xA7;
        BillboardVertex quad[4];
        fillBillboardQuad(quad, p);
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            f32 xyz[3];
            std::memcpy(xyz, reinterpret_cast<const u8*>(quad) + 32 * k, sizeof xyz);
            EXPECT_EQ(xyz[0], 1.5f);
            EXPECT_EQ(xyz[1], -2.25f);
            EXPECT_EQ(xyz[2], 30.0f);
            EXPECT_EQ(billboardVertexField(quad, k, 0x0c, 4), 0x80402010u);
            // Unlike the scalar beside it, this word carries no bias; it is just the low half,
            // 0x5678 for 0x12345678.
            EXPECT_EQ(billboardVertexField(quad, k, 0x14, 2), static_cast<u32>(c.vertexWord) & 0xFFFFu);
            EXPECT_EQ(billboardVertexField(quad, k, 0x16, 2), c.scalarWord);
            EXPECT_EQ(billboardVertexField(quad, k, 0x18, 2), c.sizeWord);
            EXPECT_EQ(billboardVertexField(quad, k, 0x1a, 2), billboardVertexAngleWord(c.angle));
            EXPECT_EQ(billboardVertexField(quad, k, 0x1e, 1), c.shadeByte);
            EXPECT_EQ(billboardVertexField(quad, k, 0x1f, 1), 0xA7u);
        }
    }
}

TEST(BillboardVertexQuad, MovingAQuadChangesOnlyItsCentreAndColour) {
    BillboardQuadParams p = billboardVertexParams();
    // The turn bit and a size of its own give the second half of each vertex contents that a
    // refill from default parameters would not reproduce.
    p.mKey0 = 1u << 28;
    p.mSize = 2.0f;
    BillboardVertex quad[4];
    fillBillboardQuad(quad, p);
    BillboardVertex before[4];
    std::memcpy(before, quad, sizeof quad);
    setBillboardQuadCentre(quad, -7.0f, 8.0f, 0.125f, 0x01020304u);
    for (u32 k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(quad[k].x, -7.0f);
        EXPECT_EQ(quad[k].y, 8.0f);
        EXPECT_EQ(quad[k].z, 0.125f);
        EXPECT_EQ(quad[k].mColor, 0x01020304u);
        // Position and colour take the first 16 of the 32 bytes; texels, corner codes and the
        // encoded words in the rest must match the snapshot bit for bit.
        EXPECT_EQ(std::memcmp(reinterpret_cast<const u8*>(&quad[k]) + 16,
                              reinterpret_cast<const u8*>(&before[k]) + 16, 16),
                  0);
    }
}

} // namespace
