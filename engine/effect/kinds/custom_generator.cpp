/*
 * Runs particles whose behaviour belongs to the owning effect, keeping only record layout,
 * spawning and list walking here. At init the owner tells how many bytes it wants behind each
 * record, and before drawing how much work space. Each new particle passes through the base
 * set-up, then the owner's, and each step goes to the owner, whose answer keeps or frees it.
 * Animation and drawing are forwarded whole. Without an owner no particle survives its first step
 * and nothing is drawn.
 */
#include "engine/effect/kinds/custom_generator.h"

#include "engine/effect/kinds/kind_particle_steps.h"
#include "engine/effect/unit/effect_unit.h"

DV_DEFINE_CLASS(cParticleGeneratorCustom)

namespace custom_generator {

// Bits 24-27 of the kind word: the owner's particle hook is called.
constexpr u32 kHookShift = 24;

// Tests the field as a whole: a kind word of 0x02000000 gives 2 and turns the hook on, 0x00FFFFFF
// gives 0. The owner test lets updateParticles call through the pointer unchecked.
bool hookOn(const cParticleGenerator& gen) {
    return ((gen.mKindBits >> kHookShift) & 0xFu) != 0 && gen.mpOwner != nullptr;
}

} // namespace custom_generator

namespace cg = custom_generator;

bool cParticleGeneratorCustom::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    if (!cParticleGenerator::init(owner, elementIndex, chainPosition))
        return false;
    // The size is rounded and checked in 64 bits: an owner's size near the top of 32 bits must
    // refuse the element, never wrap into a small stride.
    const u32 extra = mpOwner != nullptr ? mpOwner->getCustomParticleSize(mParticleBlock) : 0;
    return setRecordLayout(sizeof(CustomParticle), extra);
}

void cParticleGeneratorCustom::start() {
    cParticleGenerator::start();
    mDrawCode = ParticleDrawCode::kCustom;
    mColorMode = mParticleBlock.u8At(CustomBlock::kColorPickMode);
    mColorA0 = mParticleBlock.u32At(CustomBlock::kColorA0);
    mColorA1 = mParticleBlock.u32At(CustomBlock::kColorA1);
}

bool cParticleGeneratorCustom::allocGpuBuffer() {
    if (mpOwner == nullptr)
        return sizeVertexWork(0);
    const u32 work = mpOwner->getCustomWorkSize(mParticleBlock);
    return mpOwner->reserveWorkSize(work) && sizeVertexWork(0);
}

void cParticleGeneratorCustom::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
}

void cParticleGeneratorCustom::animate() {
    if (mpOwner != nullptr)
        mpOwner->drawCustom(this);
}

void cParticleGeneratorCustom::draw(cDraw* view, u32 alpha, void* work) {
    if (mpOwner != nullptr)
        mpOwner->queryCustom(this, view, alpha, work);
}

bool cParticleGeneratorCustom::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    if (mpOwner != nullptr)
        mpOwner->initCustomParticle(this, &particle, params.mWeight);
    randomizeTextureIndex(&particle);
    // Read after the owner's set-up, so a live bit the owner changed decides whether the spawn
    // counts.
    return (particle.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

bool cParticleGeneratorCustom::updateParticles() {
    const bool any = stepKindParticles<ParticleRecord>(*this, [this](ParticleRecord& p) {
        return mpOwner != nullptr && mpOwner->updateCustomParticle(this, &p);
    });
    // With no survivors the hook pass is skipped.
    if (!any)
        return false;
    if (cg::hookOn(*this)) {
        for (ParticleRecord* r = mpActiveHead; r != nullptr; r = r->mpNext) {
            auto& p = static_cast<CustomParticle&>(*r);
            const u32 cur = p.currentHalf();
            // The hook gets pointers into the current half, so it can rewrite the colour and
            // scalar in place; the previous half is not handed over.
            mpOwner->particleHook(this, &p.mColor[cur], 1, &p.mScalarA8[cur]);
        }
    }
    return true;
}
