/*
 * Turns the parameters of one centred billboard into its four packed vertices. Texel corners are
 * picked first, then corner codes about 128, then the shared fields are packed and copied to all
 * four, so only texel and corner code differ.
 */
#include "engine/effect/kinds/billboard_vertex.h"

#include "engine/effect/particle/effect_math.h"

#include <cstdint>

namespace {

// 4096 angle units a turn.
constexpr f32 kBillboardVertexAngleUnits = 651.8986f;
constexpr u32 kBillboardVertexBias = 0x8000u;

// Subtracts in unsigned arithmetic and keeps 16 bits, so every input is defined: 256 (1.0 in 8.8)
// becomes 0x8100.
u16 billboardVertexBiased(s32 value) {
    return static_cast<u16>(static_cast<u32>(value) - kBillboardVertexBias);
}

} // namespace

void fillBillboardQuad(BillboardVertex out[4], const BillboardQuadParams& p) {
    const u32 u = p.mCell[0];
    const u32 v = p.mCell[1];
    const u32 w = p.mCell[2];
    const u32 h = p.mCell[3];

    // Texel corners; mirrored corners start one texel inside the far edge.
    u32 uL = u, uR = u + w, vT = v, vB = v + h;
    // With u 16 and w 32 the left corner gets 47 and the right 15 instead of 16 and 48.
    if ((p.mKey0 & BillboardKeyBits::kMirrorAcross) != 0) {
        uL = u + w - 1;
        uR = u - 1;
    }
    if ((p.mKey0 & BillboardKeyBits::kMirrorAlong) != 0) {
        vT = v + h - 1;
        vB = v - 1;
    }
    u32 texel[4][2] = {{uL, vT}, {uR, vT}, {uL, vB}, {uR, vB}};
    if ((p.mKey0 & BillboardKeyBits::kTurn) != 0) {
        // Built from the corners after mirroring, so a turn and a mirror combine. A plain 32 by 32
        // cell at 0, 0 gives (31, 0), (32, 32), (0, 0), (1, 32).
        const u32 turned[4][2] = {{uR - 1, vT}, {uR, vB}, {uL, vT}, {uL + 1, vB}};
        for (u32 k = 0; k < 4; ++k) {
            texel[k][0] = turned[k][0];
            texel[k][1] = turned[k][1];
        }
    }

    s32 left, right, top, bottom;
    if (p.mPivoted) {
        // One code step is four texels here and in the centred branch: w 64 with pivot 32 gives
        // 120 and 136 either way. The shift rounds down for negative values.
        left = 128 + (-p.mPivotX >> 2);
        right = 128 + ((static_cast<s32>(w) - p.mPivotX) >> 2);
        top = 128 - (-p.mPivotY >> 2);
        bottom = 128 - ((static_cast<s32>(h) - p.mPivotY) >> 2);
    } else {
        left = 128 - static_cast<s32>(w >> 3);
        right = 128 + static_cast<s32>(w >> 3);
        top = 128 + static_cast<s32>(h >> 3);
        bottom = 128 - static_cast<s32>(h >> 3);
    }
    const s32 corner[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};

    const u16 size = billboardVertexBiased(effectTrunc(p.mSize * 256.0f));
    const s16 units = static_cast<s16>(effectTrunc(p.mAngle * kBillboardVertexAngleUnits));
    // The mask wraps negative angles into one turn: -1 radian truncates to -651 and becomes 3445.
    const u16 angle = billboardVertexBiased(units & 0xFFF);
    const u16 scalar = billboardVertexBiased(static_cast<s32>(p.mScalar));
    // Shade 1.0 gives 144; shades from -8 up to just below 8 fit the byte.
    const u8 shade = static_cast<u8>(effectTrunc(p.mShade * 16.0f) + 128);
    for (u32 k = 0; k < 4; ++k) {
        BillboardVertex& vertex = out[k];
        vertex.x = p.mCentre.x;
        vertex.y = p.mCentre.y;
        vertex.z = p.mCentre.z;
        vertex.mColor = p.mColor;
        vertex.u = static_cast<u16>(texel[k][0]);
        vertex.v = static_cast<u16>(texel[k][1]);
        vertex.mVertexWord = static_cast<u16>(p.mVertexWord);
        vertex.mScalar = scalar;
        vertex.mSize = size;
        vertex.mAngle = angle;
        vertex.mCornerX = static_cast<u8>(corner[k][0]);
        vertex.mCornerY = static_cast<u8>(corner[k][1]);
        vertex.mShade = shade;
        vertex.mTextureIndex = p.mTextureIndex;
    }
}
