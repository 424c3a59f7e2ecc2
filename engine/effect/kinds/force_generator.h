#pragma once

// The force kind: every particle carries a grass wind (a point, a direction or a line) that ends
// with it, and the generator writes the particle's place into its wind every frame, so that a moving
// particle stirs the grass as it goes. Nothing is drawn.

#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/effect/kinds/force_particle.h"

class uGrassWind;

struct ForceParticle : ParticleRecord {
    u8 mWindType;   // ForceWindType, from the block
    u8 mPointCount; // the block's, as it stands (forceLinePointCount reads it)
    u32 mWindGroup;
};
static_assert(sizeof(ForceParticle) % 16 == 0);

class cParticleGeneratorForce : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorForce)
public:
    // The record and the wind type's area behind it; an unknown type lays out as a point.
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    // Units-only draw code; a direction wind takes its axis, order and alignment from the block.
    void start() override;
    // The generator, the particles and the line winds' histories.
    void shiftOrigin(const Vector3& offset) override;
    // The base's, then a direction wind's motion direction into both halves.
    void postUpdate() override;
    // Every live particle's place into its wind at the frame's fraction.
    void animate() override;
    void draw(cDraw*, u32, void*) override {}
    // The base's particle with its wind unit added to the spawned-unit move line; false (no
    // particle) for an unknown wind type or when no unit can be had.
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // The base's passes, then every particle's own step; counts every particle visited.
    bool updateParticles() override;
    // One particle's step; false when its wind is gone and the particle is to be freed.
    bool updateParticle(ForceParticle& p);

    // The particle's wind while it lives, else null.
    static uGrassWind* windOf(ForceParticle& p);

private:
    // The wind type's area behind the record; null when the pool holds none for it.
    ForceDirectionState* directionStateOf(ForceParticle& p) const;
    void* lineAreaOf(ForceParticle& p) const;
    // The motion vector, normalised unless too short, into the current half (and the previous one
    // with `both`).
    void refreshDirection(ForceParticle& p, bool both) const;
};
