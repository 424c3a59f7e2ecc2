/*
 * Runs particles that are each drawn as a single point-sprite vertex. Spawning fills a record's
 * key, base colour and both colour halves; each update then rewrites the current half, and drawing
 * blends the previous half into the current one at the frame's time fraction. The record size set
 * at init is what makes the casts to the point record valid, and start must run before a draw
 * because it picks the draw code and the colour settings. The owner's hook, when switched on,
 * edits colour and size after they have been computed. A separate static pass turns particles'
 * local directions into world space.
 */
#include "engine/effect/kinds/point_generator.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/draw/view_copies.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/kinds/billboard_draw.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/unit/effect_unit.h"

#include <cstring>

DV_DEFINE_CLASS(cParticleGeneratorPoint)

namespace point_generator {

// The pass the viewports draw units in: the effect is drawn there for this element.
constexpr u32 kScenePass = 1;
constexpr u32 kHookMask = 0xFu;
constexpr u32 kBlendCodeShift = 5;
constexpr u32 kBlendCodeMask = 0x7FFu;
constexpr u16 kFrameRescaleColor = 0x40;
constexpr u32 kVertexConstant = 0x80008000u;
constexpr u16 kSizeHigh = 0x8000;

// Word 0 the blend code in bits 5-15, word 1 the draw flags: the key of the particles and of the draw.
void pointKey(const cParticleGenerator& gen, u32 key[2]) {
    // The code is read as one byte, so the wider mask passes it whole: a code of 3 gives 3 << 5 =
    // 0x60.
    key[0] = (gen.mParticleBlock.u8At(PointBlock::kBlendCode) & kBlendCodeMask) << kBlendCodeShift;
    key[1] = gen.mPacketFlags;
}

} // namespace point_generator

namespace pt = point_generator;

bool cParticleGeneratorPoint::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    return cParticleGenerator::init(owner, elementIndex, chainPosition) &&
           setRecordLayout(sizeof(PointParticle), 0);
}

void cParticleGeneratorPoint::start() {
    cParticleGenerator::start();
    mDrawPassMask |= pt::kScenePass;
    mDrawCode = attachDirection() ? PointDrawCode::kDirectional : PointDrawCode::kPlain;
    mColorMode = mParticleBlock.u8At(PointBlock::kColorPickMode);
    mColorA0 = mParticleBlock.u32At(PointBlock::kColorA0);
    mColorA1 = mParticleBlock.u32At(PointBlock::kColorA1);
}

bool cParticleGeneratorPoint::allocGpuBuffer() {
    // The vertex work is sized only after the buffer has been replaced, since a failure on the
    // left ends the expression.
    return replaceGpuBuffer(&sGpuParticle::createPointBuffer, mCapacity) && sizeVertexWork(0);
}

void cParticleGeneratorPoint::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
}

bool cParticleGeneratorPoint::hookOn() const {
    // The owner test is part of the answer, so callers use mpOwner without checking it again.
    return (mParticleBlock.u32At(PointBlock::kModeWord) & pt::kHookMask) != 0 && mpOwner != nullptr;
}

bool cParticleGeneratorPoint::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<PointParticle&>(particle);
    pt::pointKey(*this, p.mDrawKey);
    initScalarTrackA(&p);

    const u32 track = mParticleBlock.u16At(PointBlock::kColorTrack);
    if (track != 0) {
        const u32 r = colourTrackRandom(mCounterB);
        p.mBaseColor = evalColourTrack(*this, p, mParticleBlock.u16At(PointBlock::kColorTrack), r);
        // A track that is settled at birth leaves the flag clear, and stepPoint then keeps this
        // base colour for good. Otherwise the stored random lets later steps follow the same
        // choice along the track.
        if (!KeyTrack::at(mParticleBlock, track).evaluatedAtBirth())
            p.mParticleState |= kPointColorTrack;
        p.mColorRandom = static_cast<u16>(r);
    } else {
        pickColorA(p.mBaseColor);
        p.mColorRandom = 0;
    }
    // Both halves get the colour because a draw blends previous into current; a half left unset
    // would show on the first frame.
    u32 scaled = 0;
    scaleColorByType(*this, scaled, p.mBaseColor, params.mWeight);
    setBothHalves(p.mColor, scaled);

    setParticleDirection(*this, p);
    if (hookOn()) {
        // The hook edits only the current half, so its result is copied across to keep the first
        // blend constant.
        const u32 cur = p.currentHalf();
        mpOwner->particleHook(this, &p.mColor[cur], 1, &p.mScalarA8[cur]);
        p.mColor[cur ^ 1u] = p.mColor[cur];
        p.mScalarA8[cur ^ 1u] = p.mScalarA8[cur];
    }
    randomizeTextureIndex(&p);
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

void cParticleGeneratorPoint::stepPoint(PointParticle& p) {
    updateScalarTrackA(&p);
    if ((p.mParticleState & kPointColorTrack) != 0)
        p.mBaseColor =
            evalColourTrack(*this, p, mParticleBlock.u16At(PointBlock::kColorTrack), p.mColorRandom);
    u32& colour = p.mColor[p.currentHalf()];
    // The half is reset to the base colour first. Scaling and the owner's hook change it in place,
    // and without the reset their effect would build up from step to step.
    colour = p.mBaseColor;
    if ((p.mFrameFlags & pt::kFrameRescaleColor) != 0)
        scaleColorByType(*this, colour, p.mBaseColor, particleLifeValue(*this, p));
}

bool cParticleGeneratorPoint::updateParticles() {
    if (!cParticleGenerator::updateParticles())
        return false;
    u32 visited = 0;
    for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
        stepPoint(static_cast<PointParticle&>(*r));
        ++visited;
    }
    mLiveCount = static_cast<u16>(visited);
    // The hook has a walk of its own, so it starts only when every particle has been stepped and
    // the live count is set.
    if (hookOn()) {
        for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& p = static_cast<PointParticle&>(*r);
            const u32 cur = p.currentHalf();
            mpOwner->particleHook(this, &p.mColor[cur], 1, &p.mScalarA8[cur]);
        }
    }
    if (mExtraPointSize != 0 && mpActiveHead != nullptr)
        transformExtraPoints(*this);
    return true;
}

void cParticleGeneratorPoint::draw(cDraw* view, u32 alpha, void*) {
    if (mDrawCode == PointDrawCode::kPlain) {
        drawPoints(view, alpha, nullptr);
    } else if (mDrawCode == PointDrawCode::kDirectional) {
        // The direction block is read as it stands: no occlusion points to refuse on this path.
        DrawMaterial material;
        copyDrawMaterial(*this, material, nullptr);
        drawPoints(view, alpha, &material);
    }
}

void cParticleGeneratorPoint::drawPoints(cDraw* view, u32 alpha8, const DrawMaterial* material) {
    GpuParticleBuffer* buffer = mpGpuBuffer;
    if (buffer == nullptr || view == nullptr)
        return;
    const u32 lod = static_cast<u32>(calcDrawLod(view));
    const f32 t = mTimeFraction;
    const s32 t256 = static_cast<s32>(mTimeFraction8);
    const BillboardFadeState fade = billboardBeginFade(*this, view, material, static_cast<s32>(alpha8), t);

    u32 pushed = 0;
    for (ParticleRecord* r = ParticleRecord::firstForLod(mpActiveHead, lod); r != nullptr;
         r = r->nextForLod(lod)) {
        auto& p = static_cast<PointParticle&>(*r);
        Vector4 at;
        p.lerpVectorA(at, t);
        const s32 a = billboardParticleAlpha(*this, fade, p, at, static_cast<s32>(alpha8), t);
        const u32 colour = billboardScaleAlpha(
            billboardLerpColor(p.mColor[p.previousHalf()], p.mColor[p.currentHalf()], t256), a);
        // Invisible points are dropped before the buffer is opened, so begin is called only once
        // there is something to push.
        if ((colour >> 24) == 0)
            continue;
        if (pushed == 0 && buffer->begin(view) != GpuParticleStatus::kOk)
            return;
        PointVertex v{};
        v.x = at.x;
        v.y = at.y;
        v.z = at.z;
        v.mColor = colour;
        v.mConstant = pt::kVertexConstant;
        // The blended 8.8 size is stored less 0x8000, modulo 16 bits: a size of 2.0 is 0x0200 and
        // goes in as 0x8200.
        v.mSize = billboardBiased(lerpFixedPair(p, t256));
        v.mSizeHigh = pt::kSizeHigh;
        // A full buffer keeps what it took this frame.
        if (buffer->push(view, &v) != GpuParticleStatus::kOk)
            break;
        ++pushed;
    }
    // With nothing pushed, a directional draw ends here, while the plain draw goes on with a count
    // of 0.
    if (material != nullptr && pushed == 0)
        return;
    u32 key[2];
    pt::pointKey(*this, key);
    buffer->draw(view, mPrimitiveType, pushed, key, attachDrawGpuBuffer(*this, view));
}

void cParticleGeneratorPoint::transformPoints(cParticleGenerator& gen, ParticleMatrixFn matrixOf) {
    // The size test guarantees that a block can hold a whole ParticleDirection before it is used
    // as one.
    if (gen.mExtraPointSize < sizeof(ParticleDirection) || gen.mpBuffer == nullptr || matrixOf == nullptr)
        return;
    for (ParticleRecord* p = gen.mpActiveHead; p != nullptr; p = p->mpNext) {
        ParticleDirection* direction = gen.extraPointOf(*p);
        if (direction == nullptr)
            continue;
        Matrix44 m;
        matrixOf(gen, *p, m);
        const Vector4& d = direction->mLocal;
        // Row 3 is left out, so a translation cannot bend a direction; a local (0, 0, 1) simply
        // becomes row 2. Only the current half is written, and the previous one keeps the last
        // step's value for draws to blend from.
        direction->mWorld[p->currentHalf()] = {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                                               d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                                               d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2], 0.0f};
    }
}
