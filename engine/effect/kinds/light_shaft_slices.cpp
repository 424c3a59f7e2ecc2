/*
 * Turns one beam of light into camera-facing quads in a particle batch. The block's fields are
 * read into a parameter struct, the layout step places the slices from near to far and leaves out
 * the transparent ones, and the draw step drops those outside the depth range, builds four
 * vertices for each of the rest and appends them. Nothing is kept between calls: the slices and
 * vertices live on the stack of the draw.
 */
#include "engine/effect/kinds/light_shaft_slices.h"

#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/kinds/billboard_draw.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>

namespace light_shaft_slices {

constexpr u32 kAxisMask = 0xFu;
constexpr u32 kAlphaMask = 0xFFu;
constexpr u32 kRgbMask = 0x00FFFFFFu;
constexpr u32 kAlphaShift = 24;
constexpr s32 kIntensityBias = 32768;
constexpr u32 kTextureIndexBias = 128;
constexpr u32 kMaxSlices = 255; // the count is a byte
// One below ShaftSliceDraw::kOwnDepth, so a clamped key can't be mistaken for the value that asks
// for each slice's own depth.
constexpr s32 kLastDepth = 32766;

// `local` through rows 0-2 of `frame`, plus its translation.
Vector3 throughFrame(const Matrix44& frame, const Vector4& local) {
    const auto& m = frame.m;
    return {local.x * m[0][0] + local.y * m[1][0] + local.z * m[2][0] + m[3][0],
            local.x * m[0][1] + local.y * m[1][1] + local.z * m[2][1] + m[3][1],
            local.x * m[0][2] + local.y * m[1][2] + local.z * m[2][2] + m[3][2], 1.0f};
}

Vector4 scaled(const Vector4& v, f32 s) {
    return {v.x * s, v.y * s, v.z * s, 0.0f};
}

} // namespace light_shaft_slices

namespace lss = light_shaft_slices;

ShaftSliceParams readShaftSliceParams(EffectDataView block) {
    ShaftSliceParams p;
    p.mCount = block.u8At(LightShaftBlock::kSliceCount);
    // The slice count's byte (0x1a2) lies inside this 32-bit word, so the mask must stay for the
    // axis code to be free of it and of the other codes.
    p.mAxisCode = block.u32At(LightShaftBlock::kAxisWord) & lss::kAxisMask;
    p.mFarAlpha = block.f32At(LightShaftBlock::kFarAlpha);
    p.mNearDistance = block.f32At(LightShaftBlock::kNearDistance);
    p.mFarDistance = block.f32At(LightShaftBlock::kFarDistance);
    p.mNearWidth = block.f32At(LightShaftBlock::kNearWidth);
    p.mFarWidth = block.f32At(LightShaftBlock::kFarWidth);
    p.mSpacing.p1 = block.f32At(LightShaftBlock::kSpacingCurve);
    p.mSpacing.p2 = block.f32At(LightShaftBlock::kSpacingCurve + 4);
    return p;
}

f32 shaftSliceSpacing(u32 index, u32 count, const EaseCurve& spacing) {
    if (count <= 1)
        return 0.0f;
    return spacing.evaluate(static_cast<f32>(index) / static_cast<f32>(count - 1));
}

// The factor runs linearly from 1 at the near end to farAlpha at the far end: with farAlpha 0.5,
// an alpha of 200 stays 200 at t 0, is 150 at t 0.5 and 100 at t 1. The mask wraps rather than
// clamps, so farAlpha 2 at t 1 gives 400, kept as 144.
u32 shaftSliceAlpha(f32 farAlpha, f32 t, u32 particleAlpha) {
    // effectTrunc gives INT32_MIN for what no integer holds; its low byte is 0.
    const f32 alpha = ((farAlpha - 1.0f) * t + 1.0f) * static_cast<f32>(particleAlpha);
    return static_cast<u32>(effectTrunc(alpha)) & lss::kAlphaMask;
}

u32 layoutShaftSlices(const ShaftSliceParams& params, const Matrix44& frame, f32 size, u32 particleAlpha,
                      ShaftSlice* out) {
    if (params.mCount == 0 || out == nullptr)
        return 0;
    Vector4 axis;
    axisUnitVector(axis, params.mAxisCode);
    // The distances go in without the size because the frame's rows already carry it.
    const Vector3 nearEnd = lss::throughFrame(frame, lss::scaled(axis, params.mNearDistance));
    const Vector3 farEnd = lss::throughFrame(frame, lss::scaled(axis, params.mFarDistance));
    // Widths don't pass through the frame, so the size has to be multiplied in here.
    const f32 nearWidth = params.mNearWidth * size;
    const f32 farWidth = params.mFarWidth * size;
    u32 written = 0;
    for (u32 i = 0; i < params.mCount; ++i) {
        // Spacing goes by the slice's index and not by the number written, so leaving out a
        // transparent slice doesn't move the others.
        const f32 t = shaftSliceSpacing(i, params.mCount, params.mSpacing);
        const u32 alpha = shaftSliceAlpha(params.mFarAlpha, t, particleAlpha);
        if (alpha == 0)
            continue;
        // Kept slices are packed at the front of `out`; only the first `written` entries are set,
        // and the caller must provide room for mCount.
        ShaftSlice& s = out[written++];
        s.mCentre = {nearEnd.x + (farEnd.x - nearEnd.x) * t, nearEnd.y + (farEnd.y - nearEnd.y) * t,
                     nearEnd.z + (farEnd.z - nearEnd.z) * t, 1.0f};
        s.mWidth = nearWidth + (farWidth - nearWidth) * t;
        s.mAlpha = alpha;
    }
    return written;
}

void writeShaftSliceVertices(ShaftSliceVertex out[4], const ShaftSlice& slice, u32 colour,
                             const ShaftCell& cell, u32 sortKey, u16 blockWord, s32 intensity88,
                             u32 textureIndex) {
    u16 uL = cell.x;
    u16 uR = static_cast<u16>(cell.x + cell.width);
    u16 vT = cell.y;
    u16 vB = static_cast<u16>(cell.y + cell.height);
    // The right and bottom edges are exclusive, so mirroring shifts both ends by one texel: a cell
    // at x 64, 32 wide, runs 64 to 96 plainly and 95 to 63 mirrored, the same span of 32.
    if ((sortKey & ShaftFlip::kMirrorU) != 0) {
        uL = static_cast<u16>(cell.x + cell.width - 1);
        uR = static_cast<u16>(cell.x - 1);
    }
    if ((sortKey & ShaftFlip::kMirrorV) != 0) {
        vT = static_cast<u16>(cell.y + cell.height - 1);
        vB = static_cast<u16>(cell.y - 1);
    }
    u16 corners[4][2] = {{uL, vT}, {uR, vT}, {uL, vB}, {uR, vB}};
    // Works on the edges the mirrors left, so it must come after them. The quad's horizontal sides
    // now run along v and its vertical sides along u: for the plain cell above, u becomes 95, 96,
    // 64, 65 over the four corners.
    if ((sortKey & ShaftFlip::kTurn) != 0) {
        corners[0][0] = static_cast<u16>(uR - 1);
        corners[0][1] = vT;
        corners[1][0] = uR;
        corners[1][1] = vB;
        corners[2][0] = uL;
        corners[2][1] = vT;
        corners[3][0] = static_cast<u16>(uL + 1);
        corners[3][1] = vB;
    }
    // A width no integer holds spreads nothing rather than a wrapped offset.
    const s32 whole = effectTrunc(slice.mWidth);
    // Truncated, then halved downwards: a width of 7.9 gives 7, then 3, so the quad spans 6, and a
    // width below 2 gives no spread.
    const s32 h = whole == INT32_MIN ? 0 : whole >> 1;
    const s16 half = static_cast<s16>(h);
    // These two tables share the order of `corners`: left then right, first at +T and then at -T.
    // Changing one order alone would scramble the texture.
    const s16 offsetS[4] = {static_cast<s16>(-half), half, static_cast<s16>(-half), half};
    const s16 offsetT[4] = {half, half, static_cast<s16>(-half), static_cast<s16>(-half)};
    const u32 shown = (colour & lss::kRgbMask) | ((slice.mAlpha & lss::kAlphaMask) << lss::kAlphaShift);
    for (u32 k = 0; k < 4; ++k) {
        ShaftSliceVertex& v = out[k];
        v.x = slice.mCentre.x;
        v.y = slice.mCentre.y;
        v.z = slice.mCentre.z;
        v.mColor = shown;
        v.u = corners[k][0];
        v.v = corners[k][1];
        v.mBlockWord = blockWord;
        // Biased, then cut to 16 bits: an intensity of 1.0 (256) is stored as 33024.
        v.mIntensity = static_cast<u16>(intensity88 - lss::kIntensityBias);
        v.mZero = 0;
        v.mOffsetS = offsetS[k];
        v.mOffsetT = offsetT[k];
        v.mTextureIndex = static_cast<u16>(textureIndex - lss::kTextureIndexBias);
    }
}

u32 drawShaftSlices(cDraw* view, cPrim& batch, const ShaftSliceParams& params, const ShaftSliceDraw& beam) {
    if (view == nullptr || params.mCount == 0)
        return 0;
    ShaftSliceParams bounded = params;
    // Keeps the layout within the fixed array below. The spacing then divides by the bounded
    // count, so a shortened row still reaches the far end.
    bounded.mCount = std::min(params.mCount, lss::kMaxSlices);
    ShaftSlice slices[lss::kMaxSlices];
    const u32 count = layoutShaftSlices(bounded, beam.mFrame, beam.mSize, beam.mColor >> 24, slices);
    const Matrix44& viewProjection = *view->getViewProjectionMatrix();
    u32 recorded = 0;
    for (u32 i = 0; i < count; ++i) {
        const ShaftSlice& slice = slices[i];
        const Vector4 centre{slice.mCentre.x, slice.mCentre.y, slice.mCentre.z, 1.0f};
        // Only the centre is tested, so a slice is kept or dropped whole.
        if (!billboardInDepthRange(viewProjection, centre))
            continue;
        // Taken afresh for each slice; a key other than kOwnDepth is shared by the whole beam.
        s32 depth = beam.mDepthKey;
        if (depth == ShaftSliceDraw::kOwnDepth)
            depth = calcDepthSortKey(batch, Vector3{centre.x, centre.y, centre.z, 0.0f});
        if (depth < 0)
            continue;
        depth = std::min(depth, lss::kLastDepth);
        ShaftSliceVertex vertices[4];
        writeShaftSliceVertices(vertices, slice, beam.mColor, beam.mCell, beam.mKey[0], beam.mBlockWord,
                                beam.mIntensity88, beam.mTextureIndex);
        // A failed append only goes uncounted; the loop still tries the remaining slices.
        if (appendParticleQuadOf(view, batch, vertices, beam.mKey, depth, false, kPrimShaftSliceVertices))
            ++recorded;
    }
    return recorded;
}
