/*
 * Decodes the fixed-size draw-material block from effect-list data, directly or through the offset
 * a particle block holds, and hands over a result only once the whole block is known to fit.
 */
#include "engine/effect/particle/draw_material.h"

bool readDrawMaterial(EffectDataView block, DrawMaterial& out) {
    if (!block.has(0, kDrawMaterialBytes))
        return false;
    DrawMaterial m;
    m.mFlags = block.u32At(0);
    for (u32 i = 0; i < 3; ++i)
        m.mDirectionAngle[i] = block.f32At(4 + 4 * i);
    m.mNearZeroDistance = block.f32At(16);
    m.mNearFullDistance = block.f32At(20);
    m.mFarFullDistance = block.f32At(24);
    m.mFarZeroDistance = block.f32At(28);
    m.mAngleFadeStart = block.f32At(32);
    m.mAngleFadeEnd = block.f32At(36);
    m.mMinAlpha = block.f32At(40);
    m.mOcclusionRadius = block.f32At(44);
    out = m;
    return true;
}

bool readParticleBlockDrawMaterial(EffectDataView particleBlock, DrawMaterial& out) {
    if (!particleBlock.has(kParticleBlockDrawMaterialOffset, 2))
        return false;
    const u32 offset = particleBlock.u16At(kParticleBlockDrawMaterialOffset);
    // Offset 0 means no material, and must be tested first because it would read the particle
    // block itself.
    return offset != 0 && readDrawMaterial(particleBlock.from(offset), out);
}
