#pragma once

// The light kind: every particle is a point or spot light. The generator gives each particle a
// light unit of its own that follows the effect, and every frame writes the particle's state into
// it at the frame's fraction: colour, range, for spot lights direction and cone, and the link that
// makes the light draw and cull with its effect. Nothing is drawn here; the units light the scene.

#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/kinds/light_particle.h"

class uLight;

class cParticleGeneratorLight : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorLight)
public:
    // The base's; the spot block after each record of a spot element.
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    // The base's start, the spot orientation, the light draw code and colour pair A.
    void start() override;
    void shiftOrigin(const Vector3& offset) override;
    // The base's, then the spot direction from the vertex block into both halves.
    void postUpdate() override;
    // Every particle's unit made or kept and written; a particle without one is freed.
    void animate() override;
    void draw(cDraw*, u32, void*) override {}
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // The base's passes, then every particle's step; a failed step frees it.
    bool updateParticles() override;
    // One step; false kills the particle.
    bool updateParticle(LightParticle& p);

    // The particle's unit while it lives, else a new one on the owner's spawned-unit line; null
    // when none can be made or added.
    uLight* getLightUnit(LightParticle& p);

    bool isSpotElement() const;
    // The spot block behind a spot particle's record.
    LightSpotBlock& spotBlock(LightParticle& p) const;

private:
    void writeUnit(LightParticle& p, uLight& unit);
};
