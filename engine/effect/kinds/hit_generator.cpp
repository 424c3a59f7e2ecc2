/*
 * Gives each new sphere its start radius, growth and maximum from the bound vertex sub-record or
 * else from the particle block, then moves the radius once per step and stores it times the world
 * scale in the current half. A sphere leaves the growing state once it passes its maximum and is
 * freed when its radius falls below 0.
 */
#include "engine/effect/kinds/hit_generator.h"

#include "engine/effect/kinds/kind_particle_steps.h"

DV_DEFINE_CLASS(cParticleGeneratorHit)

bool cParticleGeneratorHit::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    return cParticleGenerator::init(owner, elementIndex, chainPosition) &&
           setRecordLayout(sizeof(HitParticle), 0);
}

void cParticleGeneratorHit::start() {
    cParticleGenerator::start();
    mDrawCode = ParticleDrawCode::kHit;
}

void cParticleGeneratorHit::shiftOrigin(const Vector3& offset) {
    cParticleGenerator::shiftOrigin(offset);
    shiftParticles(offset);
}

bool cParticleGeneratorHit::initParticle(ParticleRecord& particle, ParticleSpawnParams& params) {
    if (!cParticleGenerator::initParticle(particle, params))
        return false;
    auto& p = static_cast<HitParticle&>(particle);
    // A bound sub-record replaces the particle block's settings as a whole.
    f32 start = 0.0f;
    f32 range = 0.0f;
    f32 growth = 0.0f;
    if (!mVertexSubBlock.empty()) {
        start = mVertexSubBlock.f32At(HitSubRecord::kStartRadius);
        range = mVertexSubBlock.f32At(HitSubRecord::kGrowthRange);
        growth = mVertexSubBlock.f32At(HitSubRecord::kGrowthPerStep);
    } else {
        start = mParticleBlock.f32At(HitBlock::kStartRadius);
        range = mParticleBlock.f32At(HitBlock::kGrowthRange);
        growth = mParticleBlock.f32At(HitBlock::kGrowthPerStep);
    }
    p.mRadius = start;
    // The range counts from the start radius: start 1 with range 1 gives a maximum of 2.
    p.mMaximum = start + range;
    p.mGrowth = growth;
    // A growth of 0 keeps the sphere out of the growth and limit tests in updateParticles.
    if (growth != 0.0f)
        p.mParticleState |= HitParticle::kStateGrowing;
    else
        p.mParticleState &= ~HitParticle::kStateGrowing;
    // Both halves are filled, since later steps write the current half alone.
    p.mScaledRadius[0] = p.mScaledRadius[1] = mWorldScale * start;
    return (p.mHalfBits & ParticleRecord::kHalfLive) != 0;
}

bool cParticleGeneratorHit::updateParticles() {
    return stepKindParticles<HitParticle>(*this, [this](HitParticle& p) {
        if ((p.mParticleState & HitParticle::kStateGrowing) != 0) {
            // With start 1, growth 0.4 and maximum 2 the steps give 1.4, 1.8, then 2.2 cut to 2,
            // which clears the flag.
            f32 radius = p.mRadius + p.mGrowth;
            // Exactly 0 still lives this step; only below it the sphere is gone.
            if (radius < 0.0f)
                return false;
            if (radius > p.mMaximum) {
                p.mParticleState &= ~HitParticle::kStateGrowing;
                radius = p.mMaximum;
            }
            p.mRadius = radius;
        }
        // Also for spheres that no longer grow, so that a change of the world scale reaches them.
        p.mScaledRadius[p.currentHalf()] = p.mRadius * mWorldScale;
        return true;
    });
}
