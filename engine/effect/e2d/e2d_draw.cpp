/*
 * Turns an element's active particles into draw commands for one target at a time, interpolating
 * between the two state slots each particle keeps. draw() attaches the optional pass record, then
 * picks the routine for the element's particle kind. The sprite and model routines settle origin,
 * scale and priority first, then walk the active list, skip particles whose alpha comes to 0 and
 * hand the rest to the batch. Sprites become screen quads, repeated at the canvas edges when
 * wrapping is on; models are drawn into a square around their screen position.
 */
#include "engine/effect/e2d/e2d_draw.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/e2d/e2d_element.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/effect/e2d/e2d_unit.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/prim/prim_list.h"
#include "engine/render/prim/prim_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr f32 kE2DDrawAngleSteps = 651.8986f; // 4096 / 2 pi
// Floats at least this large do not fit the integer conversions below.
constexpr f32 kE2DDrawIntLimit = 2147483520.0f;

} // namespace

// ---- free arithmetic ----

s32 effect2DTruncToInt(f32 value) {
    // The limit is the largest float below 2^31, so the cast never meets a value it cannot
    // represent, which would be undefined behaviour. NaN fails the comparison as well and gives 0.
    return std::fabs(value) < kE2DDrawIntLimit ? static_cast<s32>(value) : 0;
}

// t 0 gives the read slot's value and t 1 the write slot's. t is not clamped, so anything outside
// that range extrapolates.
f32 effect2DLerpSlots(const f32 pair[2], const Effect2DParticle& p, f32 t) {
    const f32 from = pair[p.readSlot()];
    return from + (pair[p.writeSlot()] - from) * t;
}

Float2 effect2DLerpPosition(const Effect2DParticle& p, f32 t) {
    const Float2& from = p.mPosition[p.readSlot()];
    const Float2& to = p.mPosition[p.writeSlot()];
    return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
}

// Fixed-point form of the slot interpolation, with t256 running from 0 to 256. The product is
// taken in 64 bits because the difference of two large depths times 256 can exceed 32. The shift
// rounds down, not towards zero: from 100 to 50 at 128 gives 75, but from 100 to 99 at 128 already
// gives 99.
s32 effect2DLerpDepth(const Effect2DParticle& p, s32 t256) {
    const s64 from = p.mIntensity[p.readSlot()];
    const s64 to = p.mIntensity[p.writeSlot()];
    return static_cast<s32>(from + (((to - from) * t256) >> 8));
}

// Replaces bits 0-4 with the primitive type and bits 16-25 with the low ten bits of the texture
// handle. The other bits pass through, among them 26 to 28, which the sprite code reads as mirror
// and turn flags.
u32 effect2DFlagsWord(u32 drawWord, u32 type, u32 textureHandle) {
    return (drawWord & ~0x3FF001Fu) | (type & 0x1Fu) | (textureHandle & 0x3FFu) << 16;
}

f32 wrapCoordinate(f32 t, s32 n) {
    if (n <= 0 || !(std::fabs(t) < kE2DDrawIntLimit))
        return t;
    const s32 i = static_cast<s32>(t);
    if (i < 0)
        return static_cast<f32>(n - static_cast<s32>((0u - static_cast<u32>(i)) % static_cast<u32>(n))) +
               (t - static_cast<f32>(i));
    if (i > n)
        return static_cast<f32>(i % n) + (t - static_cast<f32>(i));
    return t;
}

// Maps the summed priority to -1 or the range 0 to 32766. The sprite routine takes -1 as the order
// to draw nothing. Exactly 32767 becomes 0, while anything above it is held at 32766.
s32 effect2DDrawPriority(s64 priority) {
    if (priority < 0)
        return -1;
    if (priority == 32767)
        return 0;
    return priority > 32767 ? 32766 : static_cast<s32>(priority);
}

// Each of the four bytes is interpolated on its own, so no channel borrows from its neighbour.
// With t256 at 256 the result is exactly `to`; going from 255 to 0 at 128 gives 127, since the
// shift rounds down.
u32 effect2DLerpColor(u32 from, u32 to, s32 t256) {
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const s32 a = static_cast<s32>((from >> shift) & 0xFFu);
        const s32 b = static_cast<s32>((to >> shift) & 0xFFu);
        const s32 c = a + (((b - a) * t256) >> 8);
        out |= (static_cast<u32>(c) & 0xFFu) << shift;
    }
    return out;
}

// Full strength is 256, not 255: an alpha byte of 255 stays 255 with 256 but drops to 254 with
// 255. The colour bytes are left alone.
u32 effect2DScaleAlpha(u32 color, u32 alpha) {
    const u32 a = ((color >> 24) * alpha) >> 8;
    return (color & 0x00FFFFFFu) | (a & 0xFFu) << 24;
}

// ---- the element ----

Vector4 Effect2DElement::getScreenOrigin(cDraw* context) const {
    // A zero origin is also the answer when nothing needs projecting. Its w of 0 passes the
    // callers' test for a negative w, so such elements still draw.
    if (mpOwner == nullptr || !mpOwner->worldPosMode() || mpOwner->fixedScreen() || context == nullptr)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 out;
    const Vector3 world{mWorldPosition.x, mWorldPosition.y, mWorldPosition.z, 0.0f};
    context->projectToScreen(&out, &world);
    // The emitter offset is added after projection, so it stays in screen units and is not
    // multiplied by the scale the callers apply to particle positions.
    out.x += mEmitter.f32At(E2DEmitter::kOffset);
    out.y += mEmitter.f32At(E2DEmitter::kOffset + 4);
    return out;
}

// x and y scale particle positions, z and w scale particle sizes. Positions stretch with each
// viewport axis on its own, while sizes use one factor for both axes so that sprites keep their
// proportions. With a 1920x720 viewport, a 1280x720 reference and an effect scale of 1, positions
// get 1.5 and 1, and sizes get 1.5, 1 or 1 for adjust types 1, 2 and 3.
Vector4 Effect2DElement::getSpriteScale(cDraw* context) const {
    const f32 s = mpOwner != nullptr ? mpOwner->mEffectScale : 1.0f;
    const u32 adjust = mpOwner != nullptr ? mpOwner->sizeAdjustType() : 0;
    const sEffect* effect = sEffect::spInstance;
    // A missing owner leaves adjust at 0, so the first test ends the condition before mpOwner is
    // dereferenced.
    if (adjust == 0 || mpOwner->fixedScreen() || context == nullptr || effect == nullptr)
        return {s, s, s, s};
    const s32* viewport = context->mTarget.viewport;
    const s32 width = viewport[2] - viewport[0];
    const s32 height = viewport[3] - viewport[1];
    const Int2 reference = effect->mDefaultScreenSize;
    if ((width == reference.x && height == reference.y) || reference.x <= 0 || reference.y <= 0)
        return {s, s, s, s};
    const f32 rx = static_cast<f32>(width) / static_cast<f32>(reference.x);
    const f32 ry = static_cast<f32>(height) / static_cast<f32>(reference.y);
    // An adjust type above 3 matches no branch and leaves sizes at the plain effect scale, though
    // positions still follow the viewport.
    f32 u = s;
    if (adjust == 1)
        u = rx * s;
    else if (adjust == 2)
        u = ry * s;
    else if (adjust == 3)
        u = std::min(rx, ry) * s;
    return {rx * s, ry * s, u, u};
}

Vector4 Effect2DElement::getStripScale(cDraw* context) const {
    const Vector4 sprite = getSpriteScale(context);
    // The per-axis factors are repeated in z and w, so the uniform size factor is not passed on
    // here; getRibbonScale hands it out through its pointer instead.
    return {sprite.x, sprite.y, sprite.x, sprite.y};
}

Vector4 Effect2DElement::getRibbonScale(cDraw* context, f32* uniform) const {
    const Vector4 sprite = getSpriteScale(context);
    if (uniform != nullptr)
        *uniform = sprite.z;
    return {sprite.x, sprite.y, sprite.x, sprite.y};
}

Int2 Effect2DElement::getWrapSize(cDraw* context) const {
    const Int2 canvas{mBody.u16At(E2DHeader::kCanvasWidth), mBody.u16At(E2DHeader::kCanvasHeight)};
    // One zero dimension is enough to drop both and use the viewport. Without a context the canvas
    // is returned even with zeros in it, and wrapCoordinate then leaves coordinates on a zero axis
    // alone.
    if ((canvas.x != 0 && canvas.y != 0) || context == nullptr)
        return canvas;
    const s32* viewport = context->mTarget.viewport;
    return {viewport[2] - viewport[0], viewport[3] - viewport[1]};
}

// Lists the extra places where a sprite crossing a canvas edge must be drawn again on the opposite
// side. A box past the left and top edges gives three: one shifted right by w, one down by h and
// one by both, for the far corner. The sprite's own place is not included; the caller adds it.
u32 Effect2DElement::getWrapCopies(const Float2& position, const Float2& pivotOffset, const Int2& wrapSize,
                                   const Effect2DBox& bounds, Float2 out[8]) const {
    const f32 w = static_cast<f32>(wrapSize.x);
    const f32 h = static_cast<f32>(wrapSize.y);
    f32 dx[2];
    f32 dy[2];
    u32 nx = 0;
    u32 ny = 0;
    if ((mDrawFlags & E2DEmitter::kWrapX) != 0) {
        if (bounds.mMinX < 0.0f)
            dx[nx++] = w;
        if (bounds.mMaxX > w)
            dx[nx++] = -w;
    }
    if ((mDrawFlags & E2DEmitter::kWrapY) != 0) {
        if (bounds.mMinY < 0.0f)
            dy[ny++] = h;
        if (bounds.mMaxY > h)
            dy[ny++] = -h;
    }
    const Float2 at{position.x - pivotOffset.x, position.y - pivotOffset.y};
    // Each axis offers at most two shifts, so the most that can be written is 2 + 2 + 4 = 8, the
    // size of `out`.
    u32 count = 0;
    for (u32 i = 0; i < nx; ++i)
        out[count++] = {at.x + dx[i], at.y};
    for (u32 j = 0; j < ny; ++j)
        out[count++] = {at.x, at.y + dy[j]};
    for (u32 i = 0; i < nx; ++i)
        for (u32 j = 0; j < ny; ++j)
            out[count++] = {at.x + dx[i], at.y + dy[j]};
    return count;
}

Effect2DBox Effect2DElement::getSpriteBounds(const Float2& position, const Float2& size, const Float2& pivot,
                                             const Float2& cell, f32 sine, f32 cosine) const {
    // The box starts at the position itself, so it contains that point even when the pivot lies
    // outside the cell.
    Effect2DBox box{position.x, position.y, position.x, position.y};
    const Float2 corners[4] = {{-pivot.x, -pivot.y},
                               {cell.x - pivot.x, -pivot.y},
                               {-pivot.x, cell.y - pivot.y},
                               {cell.x - pivot.x, cell.y - pivot.y}};
    for (const Float2& c : corners) {
        const f32 dx = c.x * size.x;
        const f32 dy = c.y * size.y;
        const f32 x = position.x + cosine * dx - sine * dy;
        const f32 y = position.y + sine * dx + cosine * dy;
        box.mMinX = std::min(box.mMinX, x);
        box.mMaxX = std::max(box.mMaxX, x);
        box.mMinY = std::min(box.mMinY, y);
        box.mMaxY = std::max(box.mMaxY, y);
    }
    return box;
}

bool Effect2DElement::bindDrawTexture(cPrim* batch, u32 target, u32* handle) const {
    // The range test on target comes before the array access. On failure *handle is not written,
    // so callers must check the result before using it.
    const rTexture* texture = mpBinding != nullptr && target < 3 ? mpBinding->mpTexture[target] : nullptr;
    if (texture == nullptr)
        return false;
    batch->setTextures(texture, nullptr, nullptr, nullptr);
    *handle = batch->textureHandle();
    return true;
}

// Finds the cell to show by interpolating the frame between the two slots. The base size comes
// from the pattern's own entry, so it does not change with the frame. Without an animation
// resource both results are empty, and drawCellEdges then falls back to the whole texture.
EffectDataView Effect2DElement::drawPatternCell(const Effect2DPatternParticle& p, f32 t,
                                                Float2* baseSize) const {
    const rEffectAnim* anim = mpBinding != nullptr ? mpBinding->effectAnim() : nullptr;
    if (anim == nullptr) {
        *baseSize = {};
        return {};
    }
    const EffectDataView body = anim->body();
    const u32 index = calcPatternIndex(p.mCursor, p.mFrame[p.readSlot()], p.mFrame[p.writeSlot()], t);
    // Cell numbers past the table draw cell 0, and so does a pattern past it.
    u64 entry = u64{p.mCursor.mPattern} * rEffectAnim::kPatternSize;
    if (!body.has(entry, rEffectAnim::kPatternSize))
        entry = 0;
    *baseSize = {static_cast<f32>(body.u16At(static_cast<u32>(entry) + kE2DAnimBaseWidth)),
                 static_cast<f32>(body.u16At(static_cast<u32>(entry) + kE2DAnimBaseHeight))};
    return cParticleGenerator::patternCell(body, p.mCursor.mPattern, static_cast<f32>(index));
}

Effect2DElement::CellEdges Effect2DElement::drawCellEdges(const Effect2DPatternParticle& p, f32 t, u32 target,
                                                          u32 drawWord, Float2* baseSize) const {
    const EffectDataView cell = drawPatternCell(p, t, baseSize);
    // The binding and this target's texture are dereferenced without a test, so bindDrawTexture
    // must have succeeded for the same target first.
    const rTexture* texture = mpBinding->mpTexture[target];
    CellEdges e{};
    e.x = cell.empty() ? 0.0f : static_cast<f32>(cell.u16At(0));
    e.y = cell.empty() ? 0.0f : static_cast<f32>(cell.u16At(2));
    e.w = cell.empty() ? static_cast<f32>(texture->mTextureWidth) : static_cast<f32>(cell.u16At(4));
    e.h = cell.empty() ? static_cast<f32>(texture->mTextureHeight) : static_cast<f32>(cell.u16At(6));
    if (cell.empty())
        *baseSize = {e.w, e.h};
    const bool mirrorU = (drawWord & (1u << 26)) != 0;
    const bool mirrorV = (drawWord & (1u << 27)) != 0;
    // Mirroring swaps the edges and moves them back by one texel: a cell at x 32 with width 16
    // runs from 32 to 48 normally and from 47 to 31 mirrored.
    e.left = mirrorU ? e.x + e.w - 1.0f : e.x;
    e.right = mirrorU ? e.x - 1.0f : e.x + e.w;
    e.top = mirrorV ? e.y + e.h - 1.0f : e.y;
    e.bottom = mirrorV ? e.y - 1.0f : e.y + e.h;
    return e;
}

void Effect2DElement::draw(cDraw* context, cPrim* batch, u32 alpha, u32 target, u8* scratch) {
    // The target test guards the three-entry arrays indexed below and in the kind routines.
    if ((mState & 0x2u) == 0 || mpActiveHead == nullptr || batch == nullptr || target >= 3)
        return;
    const u32 recordOffset = mParticleBlock.u16At(E2DParticle::kPassRecord);
    if (recordOffset != 0 && (mPassFlags[target] & kE2DPassRecordBits) != 0 && context != nullptr) {
        const EffectDataView record = mParticleBlock.from(recordOffset);
        // When no command memory is available the record is left out and the particles are still
        // drawn.
        if (u8* page = context->takeCommand(kE2DPassRecordPageBytes)) {
            // The values are this element's own; the other words are read from the body.
            u8 words[24];
            std::memcpy(words, &mPassValues[0], 4);
            std::memcpy(words + 4, &mPassValues[1], 4);
            const u32 word4 = record.u32At(E2DPassRecord::kWord4);
            std::memcpy(words + 8, &word4, 4);
            for (u32 i = 0; i < 8; ++i)
                words[12 + i] = record.u8At(E2DPassRecord::kBytes16 + i);
            const u32 word24 = record.u32At(E2DPassRecord::kWord24);
            std::memcpy(words + 20, &word24, 4);
            // The page order differs from the body's: the two values come first, then word 4, the
            // eight bytes and word 24, 24 bytes in all. The variant word is not copied.
            std::memcpy(page, words, sizeof words);
            PrimBatchExtras& extras = batch->extras();
            // The batch keeps only a pointer, so the page has to stay valid for as long as the
            // batch's extras are read.
            extras.mpPassRecord = reinterpret_cast<const f32*>(page);
            extras.mAttached = 1;
            extras.mFeaturePending = 1;
        }
    }
    // This choice is what makes the static_cast in each kind's particle loop valid: the list is
    // read as that kind's record type.
    switch (mParticleKind) {
    case 0:
        drawSprites(context, batch, alpha, target);
        break;
    case 1:
        drawRibbons(context, batch, alpha, target, scratch);
        break;
    case 2:
        drawStrips(context, batch, alpha, target, scratch);
        break;
    case 3:
        drawLines(context, batch, alpha, target, scratch);
        break;
    case 4:
        drawModels(context, batch, alpha, target);
        break;
    default:
        break;
    }
}

namespace {

// The colour and depth a sprite or model particle draws with: the faded colour interpolated and
// its alpha scaled by the draw alpha, the depth the intensity pair's; targets 1 and 2 draw white at
// the flat depth. False when the alpha comes to 0 (nothing of the particle is drawn).
bool effect2DColorAndDepth(const Effect2DParticle& p, u32 f256, u32 alpha, u32 target, u32* color,
                           s32* depth) {
    *color =
        effect2DScaleAlpha(effect2DLerpColor(p.mFadedA[p.readSlot()], p.mFadedA[p.writeSlot()], f256), alpha);
    // Small alphas can vanish in the scaling: an interpolated alpha of 1 with a draw alpha of 255
    // gives 255 >> 8 = 0. In that case *depth has not been written, so the caller must skip the
    // particle.
    if ((*color >> 24) == 0)
        return false;
    *depth = kE2DFlatDepth;
    if (target == 0)
        *depth = effect2DLerpDepth(p, f256);
    else
        *color |= 0x00FFFFFFu;
    return true;
}

} // namespace

void Effect2DElement::drawSprites(cDraw* context, cPrim* batch, u32 alpha, u32 target) {
    const Vector4 origin = getScreenOrigin(context);
    if (origin.w < 0.0f || mpOwner == nullptr)
        return;
    u32 handle = 0;
    if (!bindDrawTexture(batch, target, &handle))
        return;
    // The owner's priority is read as signed and the sum taken in 64 bits, so a negative total is
    // recognised and a large one cannot wrap.
    const s32 priority =
        effect2DDrawPriority(s64{static_cast<s32>(mpOwner->mDrawPriority)} + s64{drawPriorityOffset()});
    if (priority < 0)
        return;
    const Vector4 scale = getSpriteScale(context);
    const f32 f = mpOwner->mTimeInterpolationRate;
    const s32 f256 = static_cast<s32>(mpOwner->interpolationFraction());
    const bool wraps = (mDrawFlags & (E2DEmitter::kWrapX | E2DEmitter::kWrapY)) != 0;
    const Int2 wrapSize = wraps ? getWrapSize(context) : Int2{};
    const Float2 pivot{static_cast<f32>(mParticleBlock.s32At(E2DParticle::kPivot)),
                       static_cast<f32>(mParticleBlock.s32At(kE2DPivotY))};
    const u32 zWord = mEmitter.u32At(E2DEmitter::kZWord);
    // Batch type, key and priority are fixed for this call, so one sort key serves the whole list.
    const u32 sortKey = effect2DSortKey(batch->mBatchType, batch->mBatchKey, static_cast<u32>(priority));

    for (const Effect2DParticle* base = mpActiveHead; base != nullptr; base = base->mpNext) {
        const auto& p = static_cast<const Effect2DSpriteParticle&>(*base);
        u32 color;
        s32 depth;
        if (!effect2DColorAndDepth(p, f256, alpha, target, &color, &depth))
            continue;
        const Float2 position = effect2DLerpPosition(p, f);
        Float2 at{position.x * scale.x + origin.x, position.y * scale.y + origin.y};
        const Float2 size{effect2DLerpSlots(p.mSizeX, p, f) * scale.z,
                          effect2DLerpSlots(p.mSizeY, p, f) * scale.w};
        // The angle becomes table steps, 4096 to a turn. Narrowing to 16 bits loses only whole
        // turns, because 65536 is a multiple of 4096. A count of -1024 becomes 64512, and the mask
        // gives 3072, three quarters of a turn; the cosine reads a quarter turn further on, at
        // index 0.
        const s16 steps =
            static_cast<s16>(effect2DTruncToInt(effect2DLerpSlots(p.mRotation, p, f) * kE2DDrawAngleSteps));
        const f32 sine = sineTable[static_cast<u16>(steps) & 4095u];
        const f32 cosine = sineTable[(static_cast<u32>(static_cast<u16>(steps)) + 1024u) & 4095u];

        const u32 drawWord = p.mPass[target].mDrawWord;
        Float2 baseSize;
        const CellEdges cell = drawCellEdges(p, f, target, drawWord, &baseSize);
        const f32 cw = cell.w;
        const f32 ch = cell.h;

        const Float2 pivotOffset{pivot.x * size.x, pivot.y * size.y};
        // Room for the eight possible wrap copies and the sprite itself.
        Float2 places[9];
        u32 count = 0;
        if (wraps) {
            // The position is wrapped before the bounds are taken. getWrapCopies shifts by a
            // single canvas size, so a sprite several canvases away would otherwise get copies
            // that are still off the canvas.
            if ((mDrawFlags & E2DEmitter::kWrapX) != 0)
                at.x = wrapCoordinate(at.x, wrapSize.x);
            if ((mDrawFlags & E2DEmitter::kWrapY) != 0)
                at.y = wrapCoordinate(at.y, wrapSize.y);
            const Effect2DBox box = getSpriteBounds(at, size, pivot, {cw, ch}, sine, cosine);
            count = getWrapCopies(at, pivotOffset, wrapSize, box, places);
        }
        // This entry is written with or without wrapping, so there is at least one quad per
        // visible particle.
        places[count++] = {at.x - pivotOffset.x, at.y - pivotOffset.y};

        // A zero-sized cell keeps the sprite's own size rather than dividing by it.
        const f32 kx = cw != 0.0f ? baseSize.x * size.x / cw : size.x;
        // kx and ky turn cell texels into screen units so that the quad comes out at the pattern's
        // base size. A cell 64 texels wide with a base width of 128 and a size of 1 gives kx 2,
        // and 64 * 2 = 128.
        const f32 ky = ch != 0.0f ? baseSize.y * size.y / ch : size.y;
        const Float2 offsets[4] = {{-pivot.x, -pivot.y},
                                   {cw - pivot.x, -pivot.y},
                                   {-pivot.x, ch - pivot.y},
                                   {cw - pivot.x, ch - pivot.y}};
        Float2 corner[4];
        // Corners are turned about the pivot, then the scaled pivot is added back because the
        // places already have it subtracted. When the cell has the base size the two cancel, and
        // the quad turns exactly about the particle's position.
        for (u32 k = 0; k < 4; ++k) {
            const f32 dx = offsets[k].x * kx;
            const f32 dy = offsets[k].y * ky;
            corner[k] = {kx * pivot.x + cosine * dx - sine * dy, ky * pivot.y + sine * dx + cosine * dy};
        }

        // With bit 28 set the cell is shown a quarter turn round: v changes along the quad's top
        // edge, and u runs backwards down its left edge.
        const bool turned = (drawWord & (1u << 28)) != 0;
        const f32 left = cell.left;
        const f32 right = cell.right;
        const f32 top = cell.top;
        const f32 bottom = cell.bottom;
        Float2 uv[4];
        if (!turned) {
            uv[0] = {left, top};
            uv[1] = {right, top};
            uv[2] = {left, bottom};
            uv[3] = {right, bottom};
        } else {
            uv[0] = {right - 1.0f, top};
            uv[1] = {right, bottom};
            uv[2] = {left, top};
            uv[3] = {left + 1.0f, bottom};
        }

        // These fields are the same for every copy of the sprite; the loop below fills in only the
        // buffer, the vertices and the state block.
        PrimRecord command;
        command.mFlags = effect2DFlagsWord(drawWord, kE2DPrimSprite, handle);
        command.mState = p.mPass[target].mPassFlags | kE2DQuadStateBit;
        command.mSortKey = sortKey;
        command.mVertexCount = 4;
        command.mIndexCount = 6;
        command.mReserved = kPrimScreenQuadVertices;
        for (u32 c = 0; c < count; ++c) {
            cPrimBuffer* buffer = batch->buffer();
            u8* bytes = buffer != nullptr ? buffer->beginWrite(kE2DSpriteVertexBytes) : nullptr;
            // A failed reservation drops this one copy and the loop goes on. endWrite() is then
            // not reached, so it is called only after a beginWrite() that gave memory.
            if (bytes == nullptr)
                continue;
            // Made in place: a quad built on the stack and copied out stalls on reading back its
            // narrow fields as wide loads.
            auto* quad = reinterpret_cast<Effect2DQuadVertex*>(bytes);
            for (u32 k = 0; k < 4; ++k) {
                new (&quad[k]) Effect2DQuadVertex;
                quad[k].x = places[c].x + corner[k].x;
                quad[k].y = places[c].y + corner[k].y;
                quad[k].mZWord = zWord;
                quad[k].mColor = color;
                quad[k].u = static_cast<u16>(effect2DTruncToInt(uv[k].x));
                quad[k].v = static_cast<u16>(effect2DTruncToInt(uv[k].y));
                // Moves an unsigned 16-bit depth into the signed range of the vertex field: 0
                // becomes -32768, 32768 becomes 0 and 65535 becomes 32767.
                quad[k].mDepth = static_cast<s16>(depth - 32768);
            }
            buffer->endWrite();
            command.mpBuffer = buffer;
            command.mpVertices = bytes;
            command.mpStateBlock = (command.mState & kE2DParameterBits) != 0
                                       ? const_cast<PrimFeatureBlock*>(batch->featureBlock(context))
                                       : nullptr;
            // The command is appended only after its four vertices are written and the buffer
            // write is closed.
            batch->appendCommands(&command, 1);
        }
    }
}

void Effect2DElement::drawModels(cDraw* context, cPrim* batch, u32 alpha, u32 target) {
    const Vector4 origin = getScreenOrigin(context);
    // Unlike the sprite routine, this one needs a context for its view calls, so it stops without
    // one.
    if (origin.w < 0.0f || mpOwner == nullptr || context == nullptr)
        return;
    // The binding's model: any resource its parts can be drawn from.
    cResource* resource = mpBinding != nullptr ? mpBinding->mpEffectAnim : nullptr;
    // A null resource casts to null, so a missing binding and a resource that offers no geometry
    // both end at the test below.
    auto* model = dynamic_cast<PrimGeometrySource*>(resource);
    if (model == nullptr)
        return;
    // Models take the sum as it is: their batch clamps it itself.
    const u32 priority = mpOwner->mDrawPriority + drawPriorityOffset();
    const Vector4 scale = getSpriteScale(context);
    const f32 f = mpOwner->mTimeInterpolationRate;
    const s32 f256 = static_cast<s32>(mpOwner->interpolationFraction());
    const u32 side = mParticleBlock.u32At(E2DParticle::kModelSide);
    const s32 d = static_cast<s32>(side);
    // The second test makes sure the record really has a scroll state; without it, extraOf would
    // be used on a record that reserved none.
    const bool scrolls = mParticleBlock.u32At(E2DParticle::kScrollRecord) != 0 && mExtraOffset != 0;
    const bool clearDepth = (mParticleBlock.u32At(E2DParticle::kModelFlags) & 0x10u) != 0;

    const f32 light[4] = {0.0f, 0.0f, 0.0f, 100.0f};
    // One camera serves all particles: it looks at the origin from 500 units away, with the origin
    // about midway between the near and far planes. Screen placement comes from each particle's
    // rectangle, not from its world matrix.
    PrimCamera camera;
    camera.eye[0] = 0.0f;
    camera.eye[1] = 0.0f;
    camera.eye[2] = -500.0f;
    camera.target[0] = camera.target[1] = camera.target[2] = 0.0f;
    camera.up[0] = 0.0f;
    camera.up[1] = 1.0f;
    camera.up[2] = 0.0f;
    camera.nearPlane = 1.0f;
    camera.farPlane = 1000.0f;
    camera.fovDegrees = 45.0f;
    // The view opened here is closed by restoreView after the loop. Particles are skipped with
    // continue, not return, so that the closing call is reached.
    batch->beginView(context, model, light, mParticleBlock.u32At(E2DParticle::kModelLight), camera, priority);

    for (const Effect2DParticle* base = mpActiveHead; base != nullptr; base = base->mpNext) {
        const auto& p = static_cast<const Effect2DModelParticle&>(*base);
        u32 color;
        s32 depth;
        if (!effect2DColorAndDepth(p, f256, alpha, target, &color, &depth))
            continue;
        const Float2 position = effect2DLerpPosition(p, f);
        const Float2 at{position.x * scale.x + origin.x, position.y * scale.y + origin.y};
        const u32 from = p.readSlot();
        const u32 to = p.writeSlot();
        const auto lerp4 = [f](const Vector4& a, const Vector4& b) {
            return Vector4{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f,
                           a.w + (b.w - a.w) * f};
        };
        // The angles are interpolated as plain numbers, not along the shorter arc: from 0.1 to 6.2
        // the model turns nearly a full circle.
        const Vector4 rotation = lerp4(p.mVectorB[from], p.mVectorB[to]);
        const Vector4 sizes = lerp4(p.mVectorA[from], p.mVectorA[to]);
        // The fourth size component is a common factor on the other three. Sizes of 1, 2, 1 and
        // 0.5 with a scale of 2 give k 1 and axis scales of 1, 2 and 1.
        const f32 k = sizes.w * scale.z;
        Matrix44 turn;
        eulerToMatrix(turn, Vector3{rotation.x, rotation.y, rotation.z, 0.0f}, (p.mDrawWord >> 8) & 0xFu);

        PrimPartDraw part;
        part.part = p.mDrawWord & 0xFFu;
        // Scale first, then the rotation: row r of the rotation times the scale of axis r.
        const f32 axis[3] = {sizes.x * k, sizes.y * k, sizes.z * k};
        // Row 3 is copied unscaled, so the size affects the three axes but not the translation
        // row.
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                part.world.m[r][c] = r < 3 ? turn.m[r][c] * axis[r] : turn.m[r][c];
        // The lowest byte goes first, which puts the alpha from bits 24-31 in colour[3].
        for (u32 b = 0; b < 4; ++b)
            part.colour[b] = static_cast<u8>(color >> (8 * b));
        part.intensity = static_cast<u32>(depth);
        part.words[0] = p.mPass[target].mDrawWord;
        part.words[1] = p.mPass[target].mPassFlags;
        part.lightScale = p.mDrawValue;
        if (scrolls) {
            const auto* pair = reinterpret_cast<const Float2*>(extraOf(base));
            Float2 uv;
            lerpUvPair(pair, uv, to, f, Float2{});
            part.scroll[0][0] = uv.x;
            part.scroll[0][1] = uv.y;
            part.scrollCount = 1;
        }
        const s32 x = effect2DTruncToInt(at.x);
        const s32 y = effect2DTruncToInt(at.y);
        // The far edges are built from the near ones plus d, so an odd side keeps its full length:
        // with d 5, h is 2 and the square runs from x - 2 to x + 3.
        const s32 h = d / 2;
        const s32 rectangle[4] = {x - h, y - h, x - h + d, y - h + d};
        batch->drawEffect2D(context, rectangle, part, clearDepth);
    }
    batch->restoreView(context);
}
