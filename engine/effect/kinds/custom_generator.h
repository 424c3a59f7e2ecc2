#pragma once

// The custom kind: the base keeps the pool, emission, the common set-up and the colour settings;
// everything else is the owner effect's. The owner says how many extra bytes a particle and how
// much per-view work the drawing needs, starts and steps each particle, animates and draws. A plain
// effect unit makes the kind inert: every particle dies at its first step and nothing is drawn.

#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"

// Fields of the custom particle block the kind reads (offsets from the block start); the rest of
// the block is the owner's.
namespace CustomBlock {
inline constexpr u32 kColorPickMode = 64; // byte
inline constexpr u32 kColorA0 = 72;
inline constexpr u32 kColorA1 = 76;
} // namespace CustomBlock

// The kind's record; the owner's extra bytes follow it in each stride.
struct CustomParticle : ParticleRecord {
    alignas(16) u32 mColor[2]; // per half, handed to the owner's particle hook
    u32 mOwnerWords[2];        // the owner's
};
static_assert(sizeof(CustomParticle) == 144);

class cParticleGeneratorCustom : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorCustom)
public:
    // The base, then the record with the owner's extra bytes rounded up to 16. False, with the
    // owner's creation error set, when the stride would not fit its 16 bits.
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    // The owner's work bytes reserved per view, then the base's vertex work.
    bool allocGpuBuffer() override;
    void shiftOrigin(const Vector3& offset) override;
    void animate() override;
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // The base's passes, then the owner's step of every particle (false frees it); the owner's
    // particle hook after all steps, for the survivors only.
    bool updateParticles() override;
};
