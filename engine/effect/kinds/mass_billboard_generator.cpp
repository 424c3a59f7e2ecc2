/*
 * Births, steps and draws billboard particles whose visible result is a single draw of one GPU
 * buffer. Values that must look smooth are kept in two halves: birth fills both, and each step
 * writes the current one. drawGpuWith blends previous to current by the generator's time fraction,
 * pushes a record for each particle that is still visible, then binds texture and pattern values
 * and issues the draw. The owner's hook, when on, changes colour and first scalar after they are
 * computed, so it has to run after the step and before the draw.
 */
#include "engine/effect/kinds/mass_billboard_generator.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/draw/view_copies.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/kinds/billboard_draw.h"
#include "engine/effect/kinds/billboard_generators.h"
#include "engine/effect/kinds/kind_particle_steps.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_draw_keys.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"

#include <cstring>

DV_DEFINE_CLASS(cParticleGeneratorMassBillboard)

namespace mass_billboard_generator {

// The pass the viewports draw units in: the effect is drawn there for this element.
constexpr u32 kScenePass = 1;
// Any of the low four bits of the mode word turns the owner's hook on.
constexpr u32 kHookMask = 0xFu;
// No rotation: the angle field at its bias.
constexpr u16 kUnturned = 0x8000;
// A pattern-set entry: its origin (two f32, UV), cell size, columns and cell count.
constexpr u32 kSetOrigin = 0x10;
// These three are read as u16 and handed to setDrawParams as cell size, columns, cell count, which
// is not their order in the set.
constexpr u32 kSetColumns = 0x18;
constexpr u32 kSetCellCount = 0x1a;
constexpr u32 kSetCellSize = 0x1c;

} // namespace mass_billboard_generator

namespace mb = mass_billboard_generator;

bool cParticleGeneratorMassBillboard::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    // The second size is 0 because this kind keeps nothing behind its record; the layout is set
    // only once the base's init has succeeded.
    return cParticleGenerator::init(owner, elementIndex, chainPosition) &&
           setRecordLayout(sizeof(MassBillboardParticle), 0);
}

void cParticleGeneratorMassBillboard::start() {
    cParticleGenerator::start();
    mDrawPassMask |= mb::kScenePass;
    // attachDirection has to run before the draw code is known, since its result decides between
    // the plain and the faded draw.
    mDrawCode = attachDirection() ? MassBillboardDrawCode::kGpuFaded : MassBillboardDrawCode::kGpu;
    mColorMode = mParticleBlock.u8At(BillboardBlock::kColorPickMode);
    mColorA0 = mParticleBlock.u32At(BillboardBlock::kColorA0);
    mColorA1 = mParticleBlock.u32At(BillboardBlock::kColorA1);
}

bool cParticleGeneratorMassBillboard::allocGpuBuffer() {
    return replaceGpuBuffer(&sGpuParticle::createBuffer, mCapacity) && sizeVertexWork(0);
}

void cParticleGeneratorMassBillboard::shiftOrigin(const Vector3& offset) {
    // Generator and particles take the same offset, so that they keep their places relative to
    // each other.
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
}

bool cParticleGeneratorMassBillboard::hookOn() const {
    // The owner test belongs here because the callers use mpOwner without a check of their own.
    return (mParticleBlock.u32At(BillboardBlock::kModeWord) & mb::kHookMask) != 0 && mpOwner != nullptr;
}

bool cParticleGeneratorMassBillboard::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<MassBillboardParticle&>(particle);
    PatternParams pattern{};
    // Fills the pattern parameters that applyPatternParams then turns into the particle's cursor,
    // frames and random, so the two calls cannot be swapped.
    initPatternAnim(&p, pattern);
    const FramePatternTable table = patternTable();
    applyPatternParams({&p.mPattern, p.mPatternFrame, &p.mPatternRandom, &p.mParticleState}, &table, pattern);
    initScalarTrackA(&p);

    // An offset of 0 means the element has no colour track; the base colour is then picked once
    // and stays.
    const u32 track = mParticleBlock.u16At(BillboardBlock::kColorTrack);
    if (track != 0) {
        // The random is drawn once and stored with the particle, so that later evaluations follow
        // the same variation of the track instead of flickering.
        const u32 r = colourTrackRandom(mCounterB);
        p.mBaseColor = evalColourTrack(*this, p, mParticleBlock.u16At(BillboardBlock::kColorTrack), r);
        p.mColorRandom = static_cast<u16>(r);
        // A track evaluated only at birth leaves the bit clear, and updateMassBillboard then never
        // touches mBaseColor again.
        if (!KeyTrack::at(mParticleBlock, track).evaluatedAtBirth())
            p.mParticleState |= BillboardState::kColorTrack;
    } else {
        pickColorA(p.mBaseColor);
        p.mColorRandom = 0;
    }
    // The scaled colour goes to the halves and mBaseColor stays unscaled, so later rescaling
    // starts from the base and does not compound.
    u32 scaled = 0;
    scaleColorByType(*this, scaled, p.mBaseColor, params.mWeight);
    setBothHalves(p.mColor, scaled);
    // With a second scalar of 2.0 and a world scale of 1.5 both halves become 3.0, so the first
    // blend has nothing to interpolate from.
    setBothHalves(p.mSize, initScalarTrackB(&p, 0.0f) * mWorldScale);

    setParticleDirection(*this, p);
    if (hookOn()) {
        // The hook writes only through pointers to the current half. Copying the result to the
        // other half (0 to 1, or 1 to 0) keeps the first draw from blending out of the values
        // before the hook.
        const u32 cur = p.currentHalf();
        mpOwner->particleHook(this, &p.mColor[cur], 1, &p.mScalarA8[cur]);
        p.mColor[cur ^ 1u] = p.mColor[cur];
        p.mScalarA8[cur ^ 1u] = p.mScalarA8[cur];
    }
    randomizeTextureIndex(&p);
    // Success depends on the live bit at the end, not just on having passed the steps above.
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

// Writes the current half only; the previous half stays as the starting point of the draw's blend.
bool cParticleGeneratorMassBillboard::updateMassBillboard(MassBillboardParticle& p) {
    const u32 cur = p.currentHalf();
    if (!updatePatternAnim(&p, &p.mPattern, p.mPatternRandom))
        return false;
    p.mPatternFrame[cur] = p.mPattern.mPosition;
    updateScalarTrackA(&p);
    if ((p.mParticleState & BillboardState::kColorTrack) != 0)
        p.mBaseColor =
            evalColourTrack(*this, p, mParticleBlock.u16At(BillboardBlock::kColorTrack), p.mColorRandom);
    // This is the result when no rescaling is asked for; with the flag set, the next step works
    // from the base colour again.
    p.mColor[cur] = p.mBaseColor;
    if ((p.mFrameFlags & BillboardFrame::kRescaleColor) != 0)
        scaleColorByType(*this, p.mColor[cur], p.mBaseColor, particleLifeValue(*this, p));
    if ((p.mParticleState & (kStateScalarBIntegrates | kStateScalarBAnimated)) != 0 &&
        !updateScalarTrackB(&p, 0.0f))
        return false;
    // Has to follow the second scalar's update, because the size is derived from the value that
    // update leaves in the current half.
    p.mSize[cur] = p.mScalarB[cur] * mWorldScale;
    return true;
}

bool cParticleGeneratorMassBillboard::updateParticles() {
    if (!stepKindParticles<MassBillboardParticle>(
            *this, [this](MassBillboardParticle& p) { return updateMassBillboard(p); }))
        return false;
    // Runs once all particles have stepped. The next step writes the colour anew from mBaseColor,
    // so the hook's colour changes do not add up.
    if (hookOn()) {
        for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& p = static_cast<MassBillboardParticle&>(*r);
            const u32 cur = p.currentHalf();
            mpOwner->particleHook(this, &p.mColor[cur], 1, &p.mScalarA8[cur]);
        }
    }
    if (mExtraPointSize != 0 && mpActiveHead != nullptr)
        transformExtraPoints(*this);
    return true;
}

void cParticleGeneratorMassBillboard::draw(cDraw* view, u32 alpha, void*) {
    if (mDrawCode == MassBillboardDrawCode::kGpu)
        drawGpu(view, alpha);
    else if (mDrawCode == MassBillboardDrawCode::kGpuFaded)
        drawGpuFaded(view, alpha);
}

void cParticleGeneratorMassBillboard::drawGpu(cDraw* view, u32 alpha8) {
    drawGpuWith(view, alpha8, nullptr);
}

void cParticleGeneratorMassBillboard::drawGpuFaded(cDraw* view, u32 alpha8) {
    // The GPU path draws even when the material asks for occlusion points it cannot give.
    DrawMaterial material;
    copyDrawMaterial(*this, material, nullptr);
    drawGpuWith(view, alpha8, &material);
}

void cParticleGeneratorMassBillboard::drawGpuWith(cDraw* view, u32 alpha8, const DrawMaterial* material) {
    GpuParticleBuffer* buffer = mpGpuBuffer;
    if (buffer == nullptr || view == nullptr)
        return;
    // The same fraction in two forms: the float blends position, size and pattern, the integer
    // blends colour and the fixed-point scalar.
    const f32 t = mTimeFraction;
    const s32 t256 = static_cast<s32>(mTimeFraction8);
    const BillboardFadeState fade = billboardBeginFade(*this, view, material, static_cast<s32>(alpha8), t);
    const u32 lod = static_cast<u32>(calcDrawLod(view));
    u32 added = 0;
    for (ParticleRecord* r = ParticleRecord::firstForLod(mpActiveHead, lod); r != nullptr;
         r = r->nextForLod(lod)) {
        auto& p = static_cast<MassBillboardParticle&>(*r);
        const u32 cur = p.currentHalf();
        const u32 prev = p.previousHalf();
        Vector4 at;
        p.lerpVectorA(at, t);
        const s32 a = billboardParticleAlpha(*this, fade, p, at, static_cast<s32>(alpha8), t);
        const u32 colour = billboardScaleAlpha(billboardLerpColor(p.mColor[prev], p.mColor[cur], t256), a);
        // The top byte is alpha: 0x00FFFFFF is skipped, 0x01FFFFFF is still pushed. Skipped
        // particles take no room in the buffer.
        if ((colour >> 24) == 0)
            continue;
        const f32 size = p.mSize[prev] + (p.mSize[cur] - p.mSize[prev]) * t;
        GpuBillboardRecord record{};
        record.x = at.x;
        record.y = at.y;
        record.z = at.z;
        record.mColor = colour;
        // The size is kept in 1/256 units: 1.5 becomes 384 before the bias is applied.
        record.mSize = billboardBiased(effectTrunc(size * 256.0f));
        record.mCell = billboardBiased(
            static_cast<s32>(calcPatternIndex(p.mPattern, p.mPatternFrame[prev], p.mPatternFrame[cur], t)));
        record.mScalar = billboardBiased(lerpFixedPair(p, t256));
        record.mAngle = mb::kUnturned;
        // The buffer is begun only when a visible particle turns up, and a failure there gives up
        // the whole draw.
        if (added == 0 && buffer->begin(view) != GpuParticleStatus::kOk)
            return;
        // A full buffer drops the particle.
        if (buffer->push(view, &record) == GpuParticleStatus::kOk)
            ++added;
    }
    // The faded draw ends here when nothing was stored; the plain draw goes on with a count of 0.
    if (material != nullptr && added == 0)
        return;
    const EffectDataView set = billboardPatternSet(*this);
    cResource* resource = mpElementInfo != nullptr ? mpElementInfo->mpTexture[0] : nullptr;
    // A resource of another type casts to null and is treated like a missing texture: the sizes
    // are 0 and so are the origin texels.
    rTexture* texture =
        resource != nullptr ? static_cast<rTexture*>(resource->dynamicCast(&rTexture::sDTI)) : nullptr;
    // The pattern origin in texels of the texture (the set keeps it in UV).
    const f32 width = texture != nullptr ? static_cast<f32>(texture->mTextureWidth) : 0.0f;
    const f32 height = texture != nullptr ? static_cast<f32>(texture->mTextureHeight) : 0.0f;
    // A UV origin of 0.25 on a texture 512 wide gives texel 128; fractions are cut off.
    const s32 texels[2] = {static_cast<s32>(set.f32At(mb::kSetOrigin) * width),
                           static_cast<s32>(set.f32At(mb::kSetOrigin + 4) * height)};
    const u32 values[3] = {set.u16At(mb::kSetCellSize), set.u16At(mb::kSetColumns),
                           set.u16At(mb::kSetCellCount)};
    buffer->setDrawParams(view, texture, texels, values);
    // Attaching the shared draw data also yields the depth the draw is sorted by, so it comes
    // before buffer->draw.
    const s32 depth = attachDrawGpuBuffer(*this, view);
    SortKey key;
    packSortKey(key, mParticleBlock.u8At(BillboardBlock::kSortCode),
                mParticleBlock.u16At(BillboardBlock::kPatternFlags), mPacketFlags);
    buffer->draw(view, mPrimitiveType, added, key.word, depth);
}
