/*
 * Packs sprite flip bits into sort keys, builds the four corners of a sprite quad, and draws
 * random flips and colours for a particle. A quad passes through three stages: the anchor gives
 * its edges in (u, v), the plane turns each corner into a 3D point, and the corner's scale and the
 * matrix place it. The keys and the corners read the same SpriteFlip bits. No state is kept here.
 * The random functions move the caller's counter, and how often they draw depends on the flags, so
 * the order of calls decides the values.
 */
#include "engine/effect/unit/effect_draw_keys.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/render/device/texture_resource.h"

#include <cmath>

static_assert(sizeof(SortKey) == 8, "a sort key is two words");

namespace {

constexpr u32 kKeptBits = 0x1Fu | (0x3FFu << 16);
constexpr u32 kCodeShift = 5;
constexpr u32 kCodeMask = 0x7FFu;

// Maps the three scattered flag bits to neighbouring key bits; flags 0x1100 (mirror U and rotate)
// give 0x14000000.
u32 flipBits(u32 flags) {
    u32 bits = 0;
    if ((flags & SpriteFlip::kMirrorU) != 0)
        bits |= 1u << 26;
    if ((flags & SpriteFlip::kMirrorV) != 0)
        bits |= 1u << 27;
    if ((flags & SpriteFlip::kRotate) != 0)
        bits |= 1u << 28;
    return bits;
}

// v grows upwards, so top is the larger value; all zeros is a quad collapsed onto its position.
struct Edges {
    f32 left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
};

// The pivot in units of the half size: 1 is the centre. A texture without a size counts as none.
f32 pivotCoordinate(f32 pixel, u32 textureSize) {
    // On a texture 64 wide, pixel 16 gives 0.5, pixel 32 gives 1 and pixel 64 gives 2, the far
    // edge.
    return textureSize != 0 ? 2.0f * pixel / static_cast<f32>(textureSize) : 1.0f;
}

Edges anchorEdges(u32 anchor, const Float2& pixel, f32 w, f32 h, const rTexture* texture, u32 flags) {
    switch (anchor) {
    case SpriteAnchor::kCentre:
        return {-w, w, h, -h};
    case SpriteAnchor::kTopLeft:
        // w and h are half sizes, so a quad hung from its corner reaches 2 * w across and 2 * h
        // down.
        return {0.0f, 2 * w, 0.0f, -2 * h};
    case SpriteAnchor::kTopRight:
        return {-2 * w, 0.0f, 0.0f, -2 * h};
    case SpriteAnchor::kBottomLeft:
        return {0.0f, 2 * w, 2 * h, 0.0f};
    case SpriteAnchor::kBottomRight:
        return {-2 * w, 0.0f, 2 * h, 0.0f};
    case SpriteAnchor::kTopCentre:
        return {-w, w, 0.0f, -2 * h};
    case SpriteAnchor::kBottomCentre:
        return {-w, w, 2 * h, 0.0f};
    case SpriteAnchor::kLeftCentre:
        return {0.0f, 2 * w, h, -h};
    case SpriteAnchor::kRightCentre:
        return {-2 * w, 0.0f, h, -h};
    case SpriteAnchor::kPivot: {
        f32 pu = texture != nullptr ? pivotCoordinate(pixel.x, texture->mTextureWidth) : 1.0f;
        f32 pv = texture != nullptr ? pivotCoordinate(pixel.y, texture->mTextureHeight) : 1.0f;
        // Mirroring reflects the pivot about the centre at 1, so 0.5 becomes 1.5 and stays on the
        // same texel.
        if ((flags & SpriteFlip::kMirrorU) != 0)
            pu = 2.0f - pu;
        if ((flags & SpriteFlip::kMirrorV) != 0)
            pv = 2.0f - pv;
        // The turn works on the already mirrored pivot. u is saved first because pu is overwritten
        // before pv needs it.
        if ((flags & SpriteFlip::kRotate) != 0) {
            const f32 u = pu;
            pu = pv;
            pv = 2.0f - u;
        }
        // The width stays 2 * w wherever the pivot lies: pu 0.5 with w 8 gives left -4 and right
        // 12.
        return {-pu * w, (2.0f - pu) * w, pv * h, (pv - 2.0f) * h};
    }
    default:
        return {};
    }
}

Vector3 inPlane(u32 plane, f32 u, f32 v) {
    switch (plane) {
    case 0:
        return {0.0f, u, v, 0.0f};
    case 1:
        return {0.0f, -u, v, 0.0f};
    case 2:
        return {-u, 0.0f, v, 0.0f};
    case 3:
        return {u, 0.0f, v, 0.0f};
    case 4:
    case 6:
        return {u, v, 0.0f, 0.0f};
    case 5:
        return {-u, v, 0.0f, 0.0f};
    default:
        return {};
    }
}

// lerp8(a, b, t) per byte channel; the shift is arithmetic, so a falling channel rounds down too.
u32 blendChannel(u32 a, u32 b, s32 weight) {
    const s32 from = static_cast<s32>(a & 0xFFu);
    const s32 to = static_cast<s32>(b & 0xFFu);
    // From 10 to 5 at weight 128 the step is -640 >> 8 = -3, giving 7. Only weight 256 reaches b
    // exactly; 255 takes 0 to 254 when b is 255.
    return static_cast<u32>(from + (((to - from) * weight) >> 8)) & 0xFFu;
}

// Request bit, result bit, in the order the draws are taken.
struct FlipRequest {
    u32 request;
    u32 result;
};
constexpr FlipRequest kFlipRequests[] = {
    {0x10u, 0x4u}, {0x800u, SpriteFlip::kMirrorV}, {0x400u, SpriteFlip::kMirrorU}};

s32 blendWeight(f32 t) {
    return static_cast<s32>(std::trunc(t * 256.0f));
}

} // namespace

SortKey& packSortKey(SortKey& key, u32 code, u32 flags, u32 value) {
    key.word[1] = value;
    // The code is masked so that a large one cannot spill into the kept bits from 16 up. An old
    // word of 0xFFFFFFFF with code 3 and flags 0x1100 becomes 0x17FF007F.
    key.word[0] = (key.word[0] & kKeptBits) | ((code & kCodeMask) << kCodeShift) | flipBits(flags);
    return key;
}

SortKey& copySortKeyWithFlips(SortKey& out, const SortKey& key, u32 flags) {
    out = key;
    // The bits are only added: a flip already set in `key` stays set even when `flags` lacks it.
    out.word[0] |= flipBits(flags);
    return out;
}

void buildQuadCorners(Vector4 out[4], u32 anchor, u32 plane, const Float2& pixel, const f32 scales[4],
                      const Matrix44& matrix, f32 halfWidth, f32 halfHeight, const rTexture* texture,
                      u32 flags) {
    const Edges e = anchorEdges(anchor, pixel, halfWidth, halfHeight, texture, flags);
    const f32 corners[4][2] = {{e.left, e.top}, {e.right, e.top}, {e.left, e.bottom}, {e.right, e.bottom}};
    // Turned a quarter, the corners move one place round the quad.
    static constexpr u32 kRotatedSlot[4] = {1, 3, 0, 2};
    const bool rotated = (flags & SpriteFlip::kRotate) != 0;
    for (u32 i = 0; i < 4; ++i) {
        const Vector3 p = inPlane(plane, corners[i][0], corners[i][1]);
        // The scale belongs to the corner, not to the output slot: with the rotate flag, scales[0]
        // still scales the top-left corner, which then lands in slot 1.
        const Vector3 scaled{p.x * scales[i], p.y * scales[i], p.z * scales[i], 0.0f};
        const Vector3 placed = rowTimes(scaled, matrix, true);
        out[rotated ? kRotatedSlot[i] : i] = {placed.x, placed.y, placed.z, 0.0f};
    }
}

// A clear request bit makes no draw at all, so flags 0x410 make two: the first decides 0x4, the
// second mirror U.
u32 randomizeFlipFlags(u32 flags, u32& counter) {
    u32 out = flags;
    for (const FlipRequest& r : kFlipRequests)
        if ((flags & r.request) != 0 && (EffectRandomTable::nextInteger(counter) & 1u) != 0)
            out |= r.result;
    return out;
}

u32& pickRandomColor(u32& out, u32 c0, u32 c1, u32 flags, u32& counter) {
    if ((flags & 0xFu) == 0) {
        if ((flags & 0x20u) != 0)
            out = (EffectRandomTable::nextInteger(counter) & 1u) != 0 ? c0 : c1;
        else
            out = c0;
        return out;
    }
    s32 weight[4];
    // Every later draw from the same counter depends on how many are taken here, four or one, and
    // on the channel order.
    if ((flags & 0x10u) != 0) {
        // Drawn for channel 3 first, channel 0 last.
        for (s32 channel = 3; channel >= 0; --channel)
            weight[channel] = blendWeight(EffectRandomTable::nextFloat(counter));
    } else {
        weight[0] = weight[1] = weight[2] = weight[3] = blendWeight(EffectRandomTable::nextFloat(counter));
    }
    u32 colour = 0;
    for (u32 channel = 0; channel < 4; ++channel) {
        const u32 shift = channel * 8;
        // blendChannel masks its inputs and its result to eight bits, so the shifted words need no
        // masking and no channel runs into the next.
        colour |= blendChannel(c0 >> shift, c1 >> shift, weight[channel]) << shift;
    }
    out = colour;
    return out;
}
