// The simple effect's draws: one quad a particle into the view's primitive batch. Three families
// (Billboard quads coded in texels, SizeBillboard quads sized in world units, Polygon quads with
// world corners), each centred or pivoted (Polygon: Euler or turned by the view's billboard
// axes), each plain or faded by the camera distance. One frame walks the particles for all of them
// (placement, culling, fade); a family writes the vertices and the command.

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/view_copies.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/kinds/billboard_draw.h"
#include "engine/effect/kinds/polygon_draw.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/simple/simple_effect.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace simple_draw {

// Room for four f32 values, which is what both extras written by uSimpleEffect::draw fill.
constexpr u32 kExtraBlockBytes = 16;
// One below 0x7fff, the largest value of the 15-bit depth field that the tests read back from the
// sort key.
constexpr s32 kLastDepth = 0x7ffe;
// 4096 divided by two pi: a full turn is 4096 units, so an angle of 7 radians becomes 4563 after
// truncation.
constexpr f32 kAngleUnits = 651.8986f;
// Flip bits of the animation cursor's flags; buildPolygonCorners answers them by swapping texture
// coordinates.
constexpr u32 kPatternFlipU = 0x100;
constexpr u32 kPatternFlipV = 0x200;

// Replaces the top byte and keeps the other three: 0xFF102030 with alpha 127 becomes 0x7F102030.
// Bits of `alpha` above the eighth are shifted out.
u32 withAlpha(u32 colour, u32 alpha) {
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

// The alpha of a particle `d` from the camera under the material's distance fade; 0 hides it.
u32 fadedAlpha(const DrawMaterial& m, f32 d, u32 alpha) {
    // The alpha rises from nearStart to nearEnd, is kept up to farStart and falls to nothing at
    // farEnd.
    const f32 nearStart = m.mNearZeroDistance, nearEnd = m.mNearFullDistance;
    const f32 farStart = m.mFarFullDistance, farEnd = m.mFarZeroDistance;
    // Both outer ends count as hidden. Leaving here first also means that the near ramp below runs
    // only with nearStart < d < nearEnd, so its divisor is positive.
    if (d <= nearStart || d >= farEnd)
        return 0;
    if (d < nearEnd) {
        // Without the ramp the whole stretch is hidden, not shown at full alpha.
        if ((m.mFlags & kDrawMaterialNoNearRamp) != 0)
            return 0;
        // With a near ramp from 10 to 20, alpha 255 at distance 15 gives 127.5, truncated to 127.
        return static_cast<u32>(effectTrunc(static_cast<f32>(alpha) * (d - nearStart) / (nearEnd - nearStart)));
    }
    // A strict comparison, so a particle exactly at farStart keeps its alpha. Here d is also below
    // farEnd, which keeps the divisor positive.
    if (d > farStart) {
        if ((m.mFlags & kDrawMaterialNoFarRamp) != 0)
            return 0;
        // With a far ramp from 100 to 200, distance 150 leaves half of 255, truncated to 127.
        return static_cast<u32>(
            effectTrunc(static_cast<f32>(alpha) * (1.0f - (d - farStart) / (farEnd - farStart))));
    }
    return alpha;
}

// The particle's pattern cell at its draw frame; empty without a pattern resource.
EffectDataView drawCell(const uSimpleEffect& unit, const SimpleParticle& p) {
    // Either a missing element info or a missing animation gives the empty view;
    // buildPolygonCorners then falls back to the whole texture.
    const rEffectAnim* anim = unit.mpElementInfo != nullptr ? unit.mpElementInfo->mpEffectAnim : nullptr;
    if (anim == nullptr)
        return {};
    return cParticleGenerator::patternCell(anim->body(), p.mAnim.mPattern, p.mDrawFrame);
}

// Only the upper end is clamped. A negative key passes through as the sign for callers to skip the
// particle, while 0 is a valid depth, as for a polygon half a unit from the camera.
s32 clampedDepth(const cPrim& batch, const Vector4& at) {
    const s32 depth = calcDepthSortKey(batch, Vector3{at.x, at.y, at.z, 0.0f});
    return depth < 0 ? depth : std::min(depth, kLastDepth);
}

// Every particle that is drawn, with its world centre and its colour after the fade, in list
// order: placement, the alpha test, the distance culling and the fade happen here, before any
// vertex work.
template <class Emit> void forEachDrawn(const uSimpleEffect& unit, cDraw* view, bool faded, Emit&& emit) {
    // The base is worked out once for all particles: the unit's position, plus the element offset
    // unless offsets are switched off. Moving the unit therefore moves its particles without
    // touching them.
    Vector3 base = unit.mPos;
    if (!unit.getOfsInvalidMode()) {
        const Vector3 offset = unit.elementOffset();
        base = {base.x + offset.x, base.y + offset.y, base.z + offset.z, 0.0f};
    }
    Vector4 camera{};
    getInverseViewTranslation(camera, *view);
    const sEffect* effect = sEffect::spInstance;
    const u32 group = unit.getCullingGroup();
    // The range test also guards the index into mCullDist below. A group outside the table, or a
    // missing effect system, means no distance culling at all.
    const bool culls = group < sEffect::kCullDistances && effect != nullptr;
    const f32 cullSquared = culls ? effect->mCullDist[group].mSquared : 0.0f;
    DrawMaterial material;
    // A faded form whose material can't be read draws nothing, rather than drawing its particles
    // unfaded.
    if (faded && !readParticleBlockDrawMaterial(unit.particleBlock(), material))
        return;

    for (const SimpleParticle* p = unit.mpParticleList; p != nullptr; p = p->mpNext) {
        const Vector4 centre{base.x + p->mPosition[0], base.y + p->mPosition[1], base.z + p->mPosition[2],
                             0.0f};
        u32 alpha = p->mColor >> 24;
        // A particle created while no element was bound has no values yet, so it is passed over
        // like a fully transparent one.
        if (!p->initialised() || alpha == 0)
            continue;
        const f32 dx = camera.x - centre.x, dy = camera.y - centre.y, dz = camera.z - centre.z;
        const f32 squared = dx * dx + dy * dy + dz * dz;
        // Squares are compared to spare a root, and the limit itself is still drawn: at distance
        // 10 a particle passes a squared limit of 100.
        if (culls && squared > cullSquared)
            continue;
        if (faded) {
            // The root is needed only here, for the faded forms. Truncation can bring the alpha to
            // 0 inside a ramp, for instance 255 at 10.03 on a ramp from 10 to 20, hence the second
            // test for 0.
            alpha = fadedAlpha(material, std::sqrt(squared), alpha) & 0xFFu;
            if (alpha == 0)
                continue;
        }
        // The faded alpha goes only into the colour handed on; the particle keeps its own, so the
        // fade starts afresh from it on the next draw.
        emit(*p, centre, withAlpha(p->mColor, alpha));
    }
}

// Billboard (texel-coded corners) and SizeBillboard (world-unit corners): screen-facing quads at
// the centre, clipped by the view's depth range.
template <bool kSized>
void drawBillboardFamily(const uSimpleEffect& unit, cDraw* view, cPrim& batch, bool pivoted, bool faded) {
    // The block values are the same for all particles, so they are read once, outside the loop.
    // Only the low 16 bits of the vertex word are kept: 0xABCD1234 gives 0x1234.
    const EffectDataView block = unit.particleBlock();
    const Matrix44& viewProjection = *view->getViewProjectionMatrix();
    const u16 vertexWord = static_cast<u16>(block.u32At(SimpleBlock::kVertexWord));
    const s32 pivotX = block.s32At(SimpleBlock::kPivotX);
    const s32 pivotY = block.s32At(SimpleBlock::kPivotY);

    forEachDrawn(unit, view, faded, [&](const SimpleParticle& p, const Vector4& centre, u32 colour) {
        // Two separate tests: this one needs the view-projection matrix, the next drops a negative
        // depth key.
        if (!billboardInDepthRange(viewProjection, centre))
            return;
        const s32 depth = clampedDepth(batch, centre);
        if (depth < 0)
            return;
        const EffectDataView cell = drawCell(unit, p);
        BillboardQuadParams q;
        for (u32 i = 0; i < 4; ++i)
            q.mCell[i] = cell.u16At(2 * i);
        // The key carries the flip bits, by which fillBillboardQuad mirrors the texel corners.
        q.mKey0 = p.mKey[0];
        q.mCentre = centre;
        q.mColor = colour;
        // The array starts at value 1, so v[2] is value 3 (the rotation), v[3] value 4 and v[4]
        // value 5.
        const f32* v = p.mValue;
        // Decided at compile time, because the two branches build different vertex types.
        if constexpr (!kSized) {
            q.mVertexWord = vertexWord;
            q.mScalar = p.mScalar;
            q.mSize = v[3];
            q.mAngle = v[2];
            q.mShade = v[4];
            q.mTextureIndex = p.mTexIndex;
            q.mPivoted = pivoted;
            q.mPivotX = pivotX;
            q.mPivotY = pivotY;
            BillboardVertex out[4];
            fillBillboardQuad(out, q);
            // This size word is biased before it is truncated.
            const u16 size = static_cast<u16>(effectTrunc(v[3] * 256.0f - 32768.0f));
            // Replaces the size in all four vertices. For 2.501953125 the product is 640.5; less
            // 32768 it is -32127.5, which truncates to -32127, or 0x8281 as a u16.
            for (BillboardVertex& vertex : out)
                vertex.mSize = size;
            // The last argument differs between the families: the tests expect state bit 22 set
            // for these quads and clear for the sized ones.
            appendParticleQuad(view, batch, out, p.mKey, depth, true);
        } else {
            // The texel corners are the centred quad's; the rest is the sized vertex's.
            BillboardVertex corners[4];
            fillBillboardQuad(corners, q);
            s16 ox[2], oy[2];
            if (!pivoted) {
                // The size is truncated first and halved after, so 5 x 3 gives offsets of -2 and 2
                // across, 1 and -1 along.
                const s32 hw = effectTrunc(v[3]) >> 1;
                const s32 hh = effectTrunc(v[4]) >> 1;
                ox[0] = static_cast<s16>(-hw);
                ox[1] = static_cast<s16>(hw);
                oy[0] = static_cast<s16>(hh);
                oy[1] = static_cast<s16>(-hh);
            } else {
                // The pivot is in the same units as the size. Pivot (1.25, 2.25) in a 5 x 3 quad
                // gives -1 and 3 across, 2 and 0 along; the two sides are truncated separately.
                ox[0] = static_cast<s16>(-effectTrunc(v[0]));
                ox[1] = static_cast<s16>(effectTrunc(v[3] - v[0]));
                oy[0] = static_cast<s16>(effectTrunc(v[1]));
                oy[1] = static_cast<s16>(-effectTrunc(v[4] - v[1]));
            }
            SizeBillboardVertex out[4];
            for (u32 k = 0; k < 4; ++k) {
                SizeBillboardVertex& vertex = out[k];
                // All four vertices share the centre; only their offsets and texels set them
                // apart.
                vertex.x = centre.x;
                vertex.y = centre.y;
                vertex.z = centre.z;
                vertex.mColor = colour;
                vertex.u = corners[k].u;
                vertex.v = corners[k].v;
                vertex.mVertexWord = vertexWord;
                // Biased so that the 16-bit value is signed around 0x8000: 1.5 is 384 in 8.8 and
                // is stored as 0x8180.
                vertex.mScalar = static_cast<u16>(p.mScalar - 0x8000u);
                // The angle is not masked to one turn, so 4563 stays 4563; going through s16 wraps
                // a negative angle into the upper half of the u16.
                vertex.mAngle = static_cast<u16>(static_cast<s16>(effectTrunc(v[2] * kAngleUnits)));
                // Bit 0 of the corner number picks the column and bit 1 the row, so corner 2 takes
                // ox[0] and oy[1].
                vertex.mOffsetX = ox[k & 1u];
                vertex.mOffsetY = oy[k >> 1];
                vertex.mTexIndex = static_cast<u16>(p.mTexIndex - 0x80);
            }
            appendParticleQuad(view, batch, out, p.mKey, depth, false);
        }
    });
}

// The four staged corners of a polygon particle placed by `r`; the cursor flags it was drawn with.
u32 buildPolygonCorners(const uSimpleEffect& unit, PolygonStagingVertex out[4], const SimpleParticle& p,
                        EffectDataView cell, const Matrix44& r, u32 colour) {
    const EffectDataView block = unit.particleBlock();
    const u32 bits = block.u32At(SimpleBlock::kPolygonBits);
    PolygonDrawParams params;
    for (u32 k = 0; k < 4; ++k)
        params.mCornerScale[k] = block.f32At(SimpleBlock::kCornerScales + 4 * k);
    params.mPivot[0] = block.s32At(SimpleBlock::kPivotX);
    params.mPivot[1] = block.s32At(SimpleBlock::kPivotY);
    const u32 flags = p.mAnim.mFlags;
    Vector4 corners[4];
    // `r` already holds the rotation and the centre, so the corners come back in world space. Bits
    // 16-19 select the pivot and bits 0-3 the plane.
    calcQuadCorners(corners, (bits >> 16) & 0xFu, bits & 0xFu, params.mPivot, params, r, p.mValue[3],
                    p.mValue[4], cell, flags);
    // The whole texture, kept when the cell is empty; otherwise the cell's four floats at bytes 8
    // to 20 replace it.
    f32 ua = 0.0f, va = 0.0f, ub = 1.0f, vb = 1.0f;
    if (!cell.empty()) {
        ua = cell.f32At(8);
        va = cell.f32At(12);
        ub = cell.f32At(16);
        vb = cell.f32At(20);
    }
    // Swapping the ends mirrors the picture while the corners stay put. Both flips may apply at
    // once.
    if ((flags & kPatternFlipU) != 0)
        std::swap(ua, ub);
    if ((flags & kPatternFlipV) != 0)
        std::swap(va, vb);
    const f32 uvs[4][2] = {{ua, va}, {ub, va}, {ua, vb}, {ub, vb}};
    for (u32 k = 0; k < 4; ++k) {
        PolygonStagingVertex& v = out[k];
        v = PolygonStagingVertex{};
        v.x = corners[k].x;
        v.y = corners[k].y;
        v.z = corners[k].z;
        v.mColor = colour;
        // Still the plain 8.8 value; the tests find the 0x8000 bias in the finished vertex, so it
        // must not be applied here too.
        v.mScalar = p.mScalar;
        v.u = uvs[k][0];
        v.v = uvs[k][1];
    }
    return flags;
}

// Polygon: world corners from the particle's angles, optionally turned by the view's billboard
// axes. No clip test: the depth of the first corner decides.
void drawPolygonFamily(const uSimpleEffect& unit, cDraw* view, cPrim& batch, bool axes, bool faded) {
    const EffectDataView block = unit.particleBlock();
    // Bits 4-7 give the Euler order, bits 20-23 the axes mode and bit 28 the order of the product;
    // buildPolygonCorners reads the plane and pivot fields from the same word.
    const u32 bits = block.u32At(SimpleBlock::kPolygonBits);
    const u32 order = (bits >> 4) & 0xFu;
    const u32 vertexWord = block.u32At(SimpleBlock::kVertexWord);
    // Filled only for the axes form; the loop below reads it under the same condition.
    Matrix44 viewAxes;
    if (axes) {
        copyInverseViewMatrix(viewAxes, *view);
        buildBillboardAxes(viewAxes, (bits >> 20) & 0xFu);
    }
    const bool axesFirst = (bits & (1u << 28)) != 0;

    forEachDrawn(unit, view, faded, [&](const SimpleParticle& p, const Vector4& centre, u32 colour) {
        Matrix44 r;
        eulerToMatrix(r, Vector3{p.mValue[0], p.mValue[1], p.mValue[2], 0.0f}, order);
        // The two turns don't commute, so bit 28 changes the result: set, the view axes are the
        // left factor, otherwise the right one.
        if (axes)
            r = axesFirst ? multiply(viewAxes, r) : multiply(r, viewAxes);
        // Written after the product, so that the placement is the particle's centre alone. Set
        // earlier, it would be multiplied by the view axes as well.
        setMatrixRow(r, 3, Vector4{centre.x, centre.y, centre.z, 1.0f});
        PolygonStagingVertex staged[4];
        buildPolygonCorners(unit, staged, p, drawCell(unit, p), r, colour);
        const s32 depth = clampedDepth(batch, Vector4{staged[0].x, staged[0].y, staged[0].z, 0.0f});
        if (depth < 0)
            return;
        // Strip memory is asked for only once the particle is sure to be drawn. A null strip drops
        // this particle and the loop goes on with the next.
        u8* out = beginParticleStrip(batch, kParticleQuadBytes);
        if (out == nullptr)
            return;
        for (u32 k = 0; k < 4; ++k) {
            const PolygonVertex v = toPolygonVertex(staged[k], staged[0], vertexWord, p.mTexIndex, false);
            std::memcpy(out + k * sizeof(PolygonVertex), &v, sizeof v);
        }
        // The mask keeps bits 5-15 and 26-31 of the key and clears room for the 10-bit texture
        // handle and the low code 3. Key code 5 with handle 1 gives 0x100A3.
        const u32 flags = (p.mKey[0] & 0xFC00FFE0u) | ((batch.textureHandle() & 0x3FFu) << 16) | 3u;
        appendParticleStrip(view, batch, out, flags, p.mKey[1], depth, 4, 6, kPrimPolygonVertices);
    });
}

// `bytes` of the view's command memory named as a batch extra, flagged for a fresh feature block.
f32* takeBatchExtra(cDraw* view, cPrim& batch) {
    auto* block = reinterpret_cast<f32*>(view->takeCommand(kExtraBlockBytes));
    // The flags are raised only when there is memory. On null the caller leaves the extra out and
    // the draw carries on.
    if (block != nullptr) {
        batch.extras().mAttached = 1;
        batch.extras().mFeaturePending = 1;
    }
    return block;
}

} // namespace simple_draw

void uSimpleEffect::draw(cDraw* view) {
    // The element must be bound before going on, since mpElementInfo is read below without a null
    // check. While a re-initialisation is pending the particles are not drawn either.
    if (view == nullptr || mpEffectList == nullptr || hasFlag(kModeSleep) || !isElementBound() ||
        isReinitPending())
        return;
    ViewSystemHooks* hooks = viewSystemHooks();
    cPrim* batch = hooks != nullptr
                       ? hooks->beginBatch(view, mPrimType, reinterpret_cast<std::uintptr_t>(this))
                       : nullptr;
    if (batch == nullptr)
        return;
    // The unit's own position is sent, without the element offset. The word is copied bit for bit,
    // not converted to a float.
    if (mPosParam != 0) {
        if (f32* block = simple_draw::takeBatchExtra(view, *batch)) {
            block[0] = mPos.x;
            block[1] = mPos.y;
            block[2] = mPos.z;
            std::memcpy(&block[3], &mPosParam, 4);
            batch->extras().mpPosition = block;
        }
    }
    const EffectElementInfo* info = mpElementInfo;
    // Must come before the draw routines: drawPolygonFamily takes the batch's texture handle for
    // its commands.
    batch->setTextures(info->mpTexture[0], info->mpTexture[1], info->mpTexture[2], nullptr);
    // The parameter floats go along only with a third texture, and the fourth float of the block
    // is set to 0.
    if (info->mpTexture[2] != nullptr) {
        if (f32* block = simple_draw::takeBatchExtra(view, *batch)) {
            std::memcpy(block, info->mDrawParam, sizeof info->mDrawParam);
            block[3] = 0.0f;
            batch->extras().mpTextureParams = block;
        }
    }
    // 0 to 5 are the plain forms in the order of SimpleDrawVariant; adding kSimpleDrawFaded gives
    // the faded one, so 9 is PolygonsAxes (3) faded.
    switch (mDrawVariant) {
    case 0:
        drawBillboards(view, *batch);
        break;
    case 1:
        drawBillboardsPivot(view, *batch);
        break;
    case 2:
        drawPolygons(view, *batch);
        break;
    case 3:
        drawPolygonsAxes(view, *batch);
        break;
    case 4:
        drawSizeBillboards(view, *batch);
        break;
    case 5:
        drawSizeBillboardsPivot(view, *batch);
        break;
    case 6:
        drawBillboardsFaded(view, *batch);
        break;
    case 7:
        drawBillboardsPivotFaded(view, *batch);
        break;
    case 8:
        drawPolygonsFaded(view, *batch);
        break;
    case 9:
        drawPolygonsAxesFaded(view, *batch);
        break;
    case 10:
        drawSizeBillboardsFaded(view, *batch);
        break;
    case 11:
        drawSizeBillboardsPivotFaded(view, *batch);
        break;
    default:
        break; // no routine: nothing is drawn
    }
}

// The twelve routines only fix arguments: the family or its template flag, then pivoted (for
// polygons, axes), then faded.
void uSimpleEffect::drawBillboards(cDraw* view, cPrim& batch) {
    simple_draw::drawBillboardFamily<false>(*this, view, batch, false, false);
}
void uSimpleEffect::drawBillboardsPivot(cDraw* view, cPrim& batch) {
    simple_draw::drawBillboardFamily<false>(*this, view, batch, true, false);
}
void uSimpleEffect::drawPolygons(cDraw* view, cPrim& batch) {
    simple_draw::drawPolygonFamily(*this, view, batch, false, false);
}
void uSimpleEffect::drawPolygonsAxes(cDraw* view, cPrim& batch) {
    simple_draw::drawPolygonFamily(*this, view, batch, true, false);
}
void uSimpleEffect::drawSizeBillboards(cDraw* view, cPrim& batch) {
    simple_draw::drawBillboardFamily<true>(*this, view, batch, false, false);
}
void uSimpleEffect::drawSizeBillboardsPivot(cDraw* view, cPrim& batch) {
    simple_draw::drawBillboardFamily<true>(*this, view, batch, true, false);
}
void uSimpleEffect::drawBillboardsFaded(cDraw* view, cPrim& batch) {
    simple_draw::drawBillboardFamily<false>(*this, view, batch, false, true);
}
void uSimpleEffect::drawBillboardsPivotFaded(cDraw* view, cPrim& batch) {
    simple_draw::drawBillboardFamily<false>(*this, view, batch, true, true);
}
void uSimpleEffect::drawPolygonsFaded(cDraw* view, cPrim& batch) {
    simple_draw::drawPolygonFamily(*this, view, batch, false, true);
}
void uSimpleEffect::drawPolygonsAxesFaded(cDraw* view, cPrim& batch) {
    simple_draw::drawPolygonFamily(*this, view, batch, true, true);
}
void uSimpleEffect::drawSizeBillboardsFaded(cDraw* view, cPrim& batch) {
    simple_draw::drawBillboardFamily<true>(*this, view, batch, false, true);
}
void uSimpleEffect::drawSizeBillboardsPivotFaded(cDraw* view, cPrim& batch) {
    simple_draw::drawBillboardFamily<true>(*this, view, batch, true, true);
}
