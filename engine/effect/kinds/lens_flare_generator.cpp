/*
 * Turns each particle into a row of screen quads. At birth a particle gets a local direction, from
 * a key track or from base angles with a random part, and two colour arrays behind its record.
 * Each step refreshes the current half of its direction and scalars, after which an owner hook can
 * rewrite the colours. Drawing blends the previous and current halves by the frame's time
 * fraction, works out one alpha for the source and then emits a quad for each element that is
 * still visible. The element count fixes the record's size, so init reads it before setting the
 * layout.
 */
#include "engine/effect/kinds/lens_flare_generator.h"

#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/view_copies.h"
#include "engine/effect/kinds/kind_particle_steps.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(cParticleGeneratorLensFlare)

namespace lens_flare {

constexpr u32 kDrawCode = 7;
constexpr u32 kHookMask = 0xFu;
// The first key word holds the blend code from bit 5, ten bits of texture state from bit 16 and
// three orientation bits from bit 26. The occlusion bit belongs to the second word.
constexpr u32 kBlendCodeShift = 5;
constexpr u32 kBlendCodeMask = 0x7FFu;
constexpr u32 kKeyTextureShift = 16;
constexpr u32 kKeyOrientationShift = 26;
constexpr u32 kKeyOrientationMask = 7u << kKeyOrientationShift;
constexpr u32 kKeyOcclusionBit = 1u << 31;
constexpr u16 kOrientedFrameFlag = 0x4000;
constexpr u32 kNoFacingAxis = 6;
constexpr u8 kVertexConstant = 0x90;
// Radians to 4096ths of a turn.
constexpr f32 kTurnUnits = 651.8986f;
constexpr f32 kShortVector = 1.1920929e-7f;
constexpr s32 kOwnDepth = 0x7FFF;
constexpr s32 kLastDepth = 0x7FFE;
constexpr s64 kAlphaLimit = 0x7FFFFF;
// An animation entry: the body offset of its cell list first; cells of 24 bytes, the texel rect
// first.
constexpr u32 kCellBytes = 24;

u32 lerpByte(u32 from, u32 to, u32 t8) {
    // The difference is signed so that a falling channel works: from 200 to 100 at t8 128 gives
    // 200 + (-12800 >> 8) = 150.
    const s32 f = static_cast<s32>(from & 0xFFu);
    const s32 d = static_cast<s32>(to & 0xFFu) - f;
    return static_cast<u32>(f + ((d * static_cast<s32>(t8)) >> 8)) & 0xFFu;
}

u32 lerpColour(u32 from, u32 to, u32 t8) {
    u32 out = 0;
    // Each channel is blended on its own, so no borrow or carry reaches its neighbour; lerpByte
    // masks off the higher channels.
    for (u32 shift = 0; shift < 32; shift += 8)
        out |= lerpByte(from >> shift, to >> shift, t8) << shift;
    return out;
}

u32 lensFlareAllowance(u32 n) {
    // Two colour arrays of n four-byte values, rounded up to 16 bytes: 3 elements need 24 and get
    // 32. The size must agree with the addressing in colours().
    return (n * 8 + 15) & ~15u;
}

} // namespace lens_flare

namespace lf = lens_flare;

s32 lensFlareEdgeAlpha(f32 sx, f32 sy, f32 width, f32 height, u32 margin, s32 alpha8) {
    // The distance outside the viewport on this axis, 0 on the border and inside.
    const f32 ex = sx < 0.0f ? -sx : (sx > width ? sx - width : 0.0f);
    const f32 ey = sy < 0.0f ? -sy : (sy > height ? sy - height : 0.0f);
    const f32 m = static_cast<f32>(margin);
    s32 alpha = alpha8;
    // With a margin of 0 any distance outside is at least the margin, so no division by it.
    if (ex > 0.0f) {
        if (ex >= m)
            return 0;
        // With a margin of 40, 10 pixels outside give a factor of 192, so an alpha of 256 becomes
        // 192. Being 20 pixels outside in y as well multiplies by 128 / 256 and leaves 96.
        alpha = (effectTrunc((1.0f - ex / m) * 256.0f) * alpha8) >> 8;
    }
    if (ey > 0.0f) {
        if (ey >= m)
            return 0;
        alpha = (alpha * effectTrunc((1.0f - ey / m) * 256.0f)) >> 8;
    }
    return std::max(alpha, 0);
}

Float2 lensFlarePoint(f32 sx, f32 sy, f32 width, f32 height, f32 t) {
    // The mirrored point lies as far from the opposite edges as the source does from the near
    // ones. In a width of 1280 a source at 320 mirrors to 960; t 0.25 gives 480 and t 0.5 the
    // centre, 640. A t outside 0 to 1 runs on past the ends.
    const f32 cx = width - sx;
    const f32 cy = height - sy;
    return {(1.0f - t) * sx + t * cx, (1.0f - t) * sy + t * cy};
}

void lensFlareCorners(const u16 rect[4], u32 orientation, u16 out[4][2]) {
    const s32 x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    s32 u0 = x, u1 = x + w, v0 = y, v1 = y + h;
    // A mirrored axis runs from the last texel to one before the first: x 16 with width 32 gives
    // 47 to 15 instead of 16 to 48.
    if ((orientation & 1u) != 0) {
        u0 = x + w - 1;
        u1 = x - 1;
    }
    if ((orientation & 2u) != 0) {
        v0 = y + h - 1;
        v1 = y - 1;
    }
    const s32 plain[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
    // Transposed, v runs along the quad's top edge and u runs down its side from the far end. The
    // 1-texel steps keep that reversed u on the same texels as a mirrored axis: u 16 to 48 becomes
    // 47 at the top left and 16 at the bottom left.
    const s32 turned[4][2] = {{u1 - 1, v0}, {u1, v1}, {u0, v0}, {u0 + 1, v1}};
    const auto& pick = (orientation & 4u) != 0 ? turned : plain;
    for (u32 i = 0; i < 4; ++i) {
        out[i][0] = static_cast<u16>(pick[i][0]);
        out[i][1] = static_cast<u16>(pick[i][1]);
    }
}

bool cParticleGeneratorLensFlare::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    if (!cParticleGenerator::init(owner, elementIndex, chainPosition))
        return false;
    const u32 n = elementCount();
    // Without elements there would be nothing to draw and no colour to store, so the generator is
    // refused.
    if (n == 0)
        return false;
    return setRecordLayout(sizeof(LensFlareParticle), lf::lensFlareAllowance(n));
}

void cParticleGeneratorLensFlare::start() {
    cParticleGenerator::start();
    // Codes 0x52 put order 5 in bits 16-19 and axis 2 in bits 20-23. The mask leaves the other
    // draw bits alone, among them bits 24-27, which are tested below.
    const u8 codes = mParticleBlock.u8At(LensFlareBlock::kDirectionCodes);
    // Bits 16-19 the Euler order, 20-23 the axis the direction is turned from.
    mDrawBits = (mDrawBits & ~0x00FF0000u) | (static_cast<u32>(codes >> 4) << 16) |
                (static_cast<u32>(codes & 0xFu) << 20);
    mDrawCode = lf::kDrawCode;
    if (((mDrawBits >> 24) & 0xFu) != lf::kNoFacingAxis)
        mFrameFlagsTemplate |= lf::kOrientedFrameFlag;
}

void cParticleGeneratorLensFlare::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    // The stored directions do not depend on the origin, so they need no change here.
    shiftParticles(offset);
}

bool cParticleGeneratorLensFlare::hookOn() const {
    // The owner test lets both callers use mpOwner without a check of their own.
    return (mParticleBlock.u32At(LensFlareBlock::kModeWord) & lf::kHookMask) != 0 && mpOwner != nullptr;
}

LensFlareElement cParticleGeneratorLensFlare::element(u32 i) const {
    LensFlareElement e{};
    // The offset is formed in 64 bits and the element starts zeroed, so a read that does not fill
    // it leaves zeros. Element 2 lies at 288 + 64 = 352.
    mParticleBlock.read(LensFlareBlock::kElements + u64{i} * LensFlareBlock::kElementBytes, &e);
    return e;
}

u32* cParticleGeneratorLensFlare::colours(LensFlareParticle& p, u32 half) const {
    // Half 1 starts n values after half 0, directly behind the record. The element count must
    // therefore stay the same for as long as particles live.
    return reinterpret_cast<u32*>(reinterpret_cast<u8*>(&p) + mRecordSize) + (half & 1u) * elementCount();
}

Vector4 cParticleGeneratorLensFlare::directionFromTrack(const LensFlareParticle& p) const {
    const KeyTrack track =
        KeyTrack::at(mParticleBlock, mParticleBlock.u32At(LensFlareBlock::kDirectionTrack) & 0xFFFFu);
    // The three random values are fixed at birth, so repeated evaluation follows one curve instead
    // of jumping from step to step.
    const Vector4 angles = evalKeyTrackVec3(track, selectTrackTime(trackClocks(p.mAge), track),
                                            p.mTrackRandom[0], p.mTrackRandom[1], p.mTrackRandom[2]);
    Vector4 out;
    rotateAxisByEuler(out, Vector3{angles.x, angles.y, angles.z, 0.0f}, (mDrawBits >> 16) & 0xFu,
                      (mDrawBits >> 20) & 0xFu);
    return out;
}

Vector4 cParticleGeneratorLensFlare::toWorld(const Vector4& d) const {
    if (mpJointSlot == nullptr)
        return {d.x, d.y, d.z, 0.0f};
    // A row vector times the upper 3x3 part. The translation row is left out because this is a
    // direction; a scale in the matrix would change its length.
    const Matrix44& m = mpJointSlot->mPrimaryMatrix;
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
            d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2], 0.0f};
}

bool cParticleGeneratorLensFlare::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<LensFlareParticle&>(particle);
    // The second key word takes the packet flags; texture and orientation are filled in per
    // element by draw.
    p.mDrawKey[0] = (mParticleBlock.u8At(LensFlareBlock::kBlendCode) & lf::kBlendCodeMask)
                    << lf::kBlendCodeShift;
    p.mDrawKey[1] = mPacketFlags;
    initScalarTrackA(&p);
    setBothHalves(p.mSortWeight, params.mWeight);

    const u32 track = mParticleBlock.u32At(LensFlareBlock::kDirectionTrack) & 0xFFFFu;
    Vector4 local;
    if (track != 0) {
        // The random values must be set before directionFromTrack, which reads them.
        for (f32& r : p.mTrackRandom)
            r = EffectRandomTable::nextFloat(mCounterB);
        // A track that is not finished at birth is evaluated again by updateParticle each step;
        // otherwise the birth direction stays.
        if (!KeyTrack::at(mParticleBlock, track).evaluatedAtBirth())
            p.mParticleState |= kLensFlareTrackDriven;
        local = directionFromTrack(p);
    } else {
        f32 angles[3];
        for (u32 axis = 0; axis < 3; ++axis) {
            // Base and range lie side by side per axis, so y reads its base at 80 and its range at
            // 84.
            const u32 at = LensFlareBlock::kDirectionAngles + axis * 8;
            angles[axis] = mParticleBlock.f32At(at) +
                           EffectRandomTable::nextFloat(mCounterB) * mParticleBlock.f32At(at + 4);
            p.mTrackRandom[axis] = 0.0f;
        }
        rotateAxisByEuler(local, Vector3{angles[0], angles[1], angles[2], 0.0f}, (mDrawBits >> 16) & 0xFu,
                          (mDrawBits >> 20) & 0xFu);
    }
    local.w = 0.0f;
    // A direction that does not follow a track is never written again, so both halves need it now.
    // updateParticle then turns whichever half is current.
    setBothHalves(p.mLocalDirection, local);
    setBothHalves(p.mWorldDirection, toWorld(local));
    initScalarTrackB(&p, 0.0f);

    const u32 n = elementCount();
    u32* first = colours(p, 0);
    for (u32 i = 0; i < n; ++i)
        first[i] = element(i).mColor;
    if (hookOn()) {
        const u32 cur = p.currentHalf();
        mpOwner->particleHook(this, first, n, &p.mScalarA8[cur]);
        // Copied after the hook, so that the first blend between halves does not mix in a value
        // from before it.
        p.mScalarA8[cur ^ 1u] = p.mScalarA8[cur];
    }
    // The hook worked on half 0 whichever half is current; this copy makes the two equal.
    std::memcpy(colours(p, 1), first, n * sizeof(u32));
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

bool cParticleGeneratorLensFlare::updateParticle(LensFlareParticle& p) {
    updateScalarTrackA(&p);
    const u32 cur = p.currentHalf();
    // Despite its name, draw multiplies the alpha by this value.
    p.mSortWeight[cur] = particleLifeValue(*this, p);
    // Scalar B is stepped only if it integrates or is animated. A false result ends the particle,
    // and stepKindParticles frees it.
    if ((p.mParticleState & (kStateScalarBIntegrates | kStateScalarBAnimated)) != 0 &&
        !updateScalarTrackB(&p, 0.0f))
        return false;
    if ((p.mParticleState & kLensFlareTrackDriven) != 0)
        p.mLocalDirection[cur] = directionFromTrack(p);
    // Every frame, so the flare turns with the generator.
    p.mWorldDirection[cur] = toWorld(p.mLocalDirection[cur]);
    return true;
}

bool cParticleGeneratorLensFlare::updateParticles() {
    if (!stepKindParticles<LensFlareParticle>(*this,
                                              [this](LensFlareParticle& p) { return updateParticle(p); }))
        return false;
    // A separate walk after the step, so the hook sees only the particles that survived it.
    if (hookOn()) {
        const u32 n = elementCount();
        for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& p = static_cast<LensFlareParticle&>(*r);
            const u32 cur = p.currentHalf();
            u32* current = colours(p, cur);
            // The colours are restored from the block first; otherwise the hook would build on its
            // own result from an earlier frame. Without a hook both arrays keep their birth
            // colours and need no refresh.
            for (u32 i = 0; i < n; ++i)
                current[i] = element(i).mColor;
            // The next link is read after this call, so the hook must leave the particle in the
            // list.
            mpOwner->particleHook(this, current, n, &p.mScalarA8[cur]);
        }
    }
    return true;
}

void cParticleGeneratorLensFlare::cellRect(const LensFlareElement& e, u16 out[4]) const {
    const rEffectAnim* anim = mpElementInfo != nullptr ? mpElementInfo->mpEffectAnim : nullptr;
    if (anim != nullptr) {
        const EffectDataView body = anim->body();
        // A number outside the body draws cell 0 of entry 0.
        const auto cellAt = [&](u32 entry, u32 cell) -> EffectDataView {
            // Each entry begins with the offset of its cell list. With a list at 256, cell 2
            // starts at 256 + 48 = 304. Both reads are range-checked, the second for the 8 bytes
            // of the rect.
            const u64 at = u64{entry} * rEffectAnim::kPatternSize;
            if (!body.has(at, 4))
                return {};
            const u64 list = u64{body.u32At(static_cast<u32>(at))} + u64{cell} * lf::kCellBytes;
            return body.has(list, 8) ? body.from(static_cast<u32>(list)) : EffectDataView{};
        };
        EffectDataView cell = cellAt(e.mAnimEntry, e.mCell);
        if (cell.empty())
            cell = cellAt(0, 0);
        if (!cell.empty()) {
            for (u32 i = 0; i < 4; ++i)
                out[i] = cell.u16At(2 * i);
            return;
        }
    }
    // Reached without an animation, or when even cell 0 of entry 0 lies outside the body. Without
    // a texture the rect is empty and the quad has no area.
    const rTexture* texture = mpElementInfo != nullptr ? mpElementInfo->mpTexture[0] : nullptr;
    out[0] = out[1] = 0;
    out[2] = static_cast<u16>(texture != nullptr ? texture->mTextureWidth : 0);
    out[3] = static_cast<u16>(texture != nullptr ? texture->mTextureHeight : 0);
}

void cParticleGeneratorLensFlare::draw(cDraw* view, u32 alpha8, void*) {
    DrawMaterial fade;
    // Both materials are read before the batch is begun, so a failure leaves no batch started.
    if (view == nullptr || !readDrawMaterial(mParticleBlock.from(LensFlareBlock::kFadeRecord), fade))
        return;
    DrawMaterial material;
    if (!copyDrawMaterial(*this, material, &fade))
        return;
    cPrim* batch = beginParticleBatch(view, *this);
    if (batch == nullptr)
        return;
    const s32 sortBase = attachDrawExtras(*this, view, *batch);
    const u32 lod = static_cast<u32>(calcDrawLod(view));
    setupDrawPacket(*batch, view);
    const u32 textureState = batch->textureHandle() & 0x3FFu;

    const f32 width = static_cast<f32>(view->mTarget.viewport[2] - view->mTarget.viewport[0]);
    const f32 height = static_cast<f32>(view->mTarget.viewport[3] - view->mTarget.viewport[1]);
    f32 scale = 1.0f;
    // A draw mode beyond the table uses the scale of view 0; without the effect system the scale
    // stays 1.
    if (const sEffect* effects = sEffect::spInstance)
        scale = effects->mLensFlareScale[view->mDrawMode < sEffect::kViews ? view->mDrawMode : 0];
    Vector4 eye;
    copyEyePosition(eye, *view);
    const f32 t = mTimeFraction;
    const u32 t8 = mTimeFraction8;
    const u32 margin = mParticleBlock.u16At(LensFlareBlock::kEdgeMargin);
    const bool occlusion = (material.mFlags & kDrawMaterialOcclusionPoint) != 0;
    const u32 n = elementCount();

    for (ParticleRecord* r = ParticleRecord::firstForLod(mpActiveHead, lod); r != nullptr;) {
        auto& p = static_cast<LensFlareParticle&>(*r);
        // Advanced before the tests below, so that each continue moves on to the next particle.
        r = r->nextForLod(lod);
        Vector4 at;
        p.lerpVectorA(at, t);
        Vector3 toEye{eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f};
        const f32 d = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
        // A source at the eye has no usable direction, and dividing by its length would give
        // infinities or NaN. The vector then stays as it is.
        if (d >= lf::kShortVector)
            toEye = {toEye.x / d, toEye.y / d, toEye.z / d, 0.0f};
        Vector4 screen;
        const Vector3 source{at.x, at.y, at.z, 0.0f};
        view->projectToScreen(&screen, &source);
        const f32 sx = screen.x, sy = screen.y;

        // The cheap edge test comes first and spares hidden sources the rest of the work.
        s32 alpha = lensFlareEdgeAlpha(sx, sy, width, height, margin, static_cast<s32>(alpha8));
        if (alpha == 0)
            continue;
        const Vector4& a0 = p.mWorldDirection[p.previousHalf()];
        const Vector4& a1 = p.mWorldDirection[p.currentHalf()];
        const Vector3 facing{a0.x + t * (a1.x - a0.x), a0.y + t * (a1.y - a0.y), a0.z + t * (a1.z - a0.z),
                             0.0f};
        alpha = calcFadeAlpha(material, d, toEye, facing, alpha);
        if (alpha <= 0)
            continue;
        // The life value scales what the edge and angle fades left: weight 0.5 with alpha 192
        // gives (128 * 192) >> 8 = 96.
        const f32 w0 = p.mSortWeight[p.previousHalf()];
        const f32 weight = w0 + t * (p.mSortWeight[p.currentHalf()] - w0);
        // Widened: a stray weight must not overflow; the element bytes are clamped below.
        alpha = static_cast<s32>(
            std::clamp<s64>((s64{effectTrunc(weight * 256.0f)} * alpha) >> 8, 0, lf::kAlphaLimit));
        if (alpha <= 0)
            continue;

        const f32 b0 = p.mScalarB[p.previousHalf()];
        const f32 size = (b0 + t * (p.mScalarB[p.currentHalf()] - b0)) * scale;
        const s32 s0 = static_cast<s32>(p.mScalarA8[p.previousHalf()]);
        // Blended in integers with the 8-bit fraction: from 256 to 512 at t8 64 gives 320.
        const s32 param =
            s0 + (((static_cast<s32>(p.mScalarA8[p.currentHalf()]) - s0) * static_cast<s32>(t8)) >> 8);

        u32 key1Extra = 0;
        // Taken once per source, before its elements, so that its quads share one block. The
        // position is the blended world position, not the projected one.
        if (occlusion) {
            auto* block = reinterpret_cast<LensFlareOcclusionBlock*>(
                view->takeCommand(sizeof(LensFlareOcclusionBlock)));
            PrimBatchExtras& extras = batch->extras();
            if (block != nullptr) {
                block->x = at.x;
                block->y = at.y;
                block->z = at.z;
                block->mSize = material.mOcclusionRadius;
                for (u32 i = 0; i < 4; ++i)
                    block->mValues[i] = mParticleBlock.f32At(LensFlareBlock::kOcclusionValues + 4 * i);
                extras.mAttached = 1;
            }
            // Without command memory the block is left out; the batch must not name the one before.
            if (block != nullptr || extras.mpOcclusionPoint != nullptr) {
                extras.mpOcclusionPoint = reinterpret_cast<const f32*>(block);
                extras.mFeaturePending = 1;
            }
            key1Extra = lf::kKeyOcclusionBit;
        }

        u32* from = colours(p, p.previousHalf());
        u32* to = colours(p, p.currentHalf());
        for (u32 i = 0; i < n; ++i) {
            const LensFlareElement e = element(i);
            u32 colour = lf::lerpColour(from[i], to[i], t8);
            // An alpha of 256 keeps the element's own: 255 stays 255, while 128 gives 127. A life
            // value above 1 can push the result past a byte, hence the clamp to 0xFF below.
            const u32 ea = static_cast<u32>((u64{(colour >> 24) & 0xFFu} * static_cast<u32>(alpha)) >> 8);
            if (ea == 0)
                continue;
            colour = (colour & 0x00FFFFFFu) | (std::min(ea, 0xFFu) << 24);
            const Float2 pos = lensFlarePoint(sx, sy, width, height, e.mLinePosition);
            u16 rect[4];
            cellRect(e, rect);

            // A fresh copy per element, so one element's orientation bits do not leak into the
            // next.
            u32 key[2] = {p.mDrawKey[0], p.mDrawKey[1] | key1Extra};
            key[0] &= ~lf::kKeyOrientationMask;
            // Packs the three orientation flags into bits 26-28, in the order lensFlareCorners
            // expects after the shift by 26: mirror U, mirror V, transpose.
            if ((e.mOrientation & 0x100u) != 0)
                key[0] |= 1u << 26;
            if ((e.mOrientation & 0x200u) != 0)
                key[0] |= 1u << 27;
            if ((e.mOrientation & 0x1000u) != 0)
                key[0] |= 1u << 28;
            key[0] = (key[0] & ~(0x3FFu << lf::kKeyTextureShift)) | (textureState << lf::kKeyTextureShift);

            // Angle 0.5 plus 0.01 per unit at distance 50 is 1 radian, or 651 units. Narrowing to
            // 16 bits drops only whole turns, as 65536 is 16 of them.
            const s32 angle =
                static_cast<s16>(effectTrunc((e.mAnglePerDistance * d + e.mAngle) * lf::kTurnUnits));
            const f32 quad = e.mSize * size;
            // kOwnDepth becomes 0, a negative base drops the element, and the cap keeps kOwnDepth
            // itself from being passed on.
            s32 depth = sortBase == lf::kOwnDepth ? 0 : sortBase;
            if (depth < 0)
                continue;
            depth = std::min(depth, lf::kLastDepth);

            u16 corners[4][2];
            lensFlareCorners(rect, key[0] >> lf::kKeyOrientationShift, corners);
            // The offsets come from the unmirrored cell, so mirroring and transposing change the
            // texels but not the quad's shape. A 64-texel cell with pivot 32 spans -32 to 32.
            const s32 left = -static_cast<s32>(e.mPivotX), right = rect[2] - static_cast<s32>(e.mPivotX);
            const s32 top = -static_cast<s32>(e.mPivotY), bottom = rect[3] - static_cast<s32>(e.mPivotY);
            const s32 cornerX[4] = {left, right, left, right};
            const s32 cornerY[4] = {top, top, bottom, bottom};
            LensFlareVertex v[4]{};
            for (u32 k = 0; k < 4; ++k) {
                // The four corners share the element's position; size, angle and corner offsets
                // travel beside it to spread the quad.
                v[k].x = pos.x;
                v[k].y = pos.y;
                v[k].mColor = colour;
                v[k].u = corners[k][0];
                v[k].v = corners[k][1];
                v[k].mScalar = static_cast<s16>(param - 32768);
                // The bias of 32768 fits an unsigned 16-bit value into a signed field: size 1.5 is
                // stored as 384 - 32768 = -32384. Sizes from 0 to just under 256 fit.
                v[k].mSize = static_cast<s16>(s64{effectTrunc(quad * 256.0f)} - 32768);
                // The mask also brings negative angles into one turn: -1 becomes 4095.
                v[k].mAngle = static_cast<s16>((angle & 0xFFF) - 32768);
                // Stored in steps of 4 texels around 128, so -32 gives 120 and 32 gives 136. A
                // byte covers offsets from -512 to 511.
                v[k].mCornerX = static_cast<u8>((cornerX[k] >> 2) + 128);
                v[k].mCornerY = static_cast<u8>((cornerY[k] >> 2) + 128);
                v[k].mConstant = lf::kVertexConstant;
                v[k].mVertexTag = e.mVertexTag;
            }
            // A full buffer or list drops this element only.
            appendParticleQuadOf(view, *batch, v, key, depth, true, kPrimLensFlareVertices);
        }
    }
}
