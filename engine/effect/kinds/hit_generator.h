#pragma once

// The hit kind: every particle is a sphere whose radius starts at a set value and grows by a fixed
// amount each step up to a maximum, or shrinks with a negative growth until it falls below 0 and
// the particle dies. Nothing is drawn: the spheres stay in the records for whoever tests against
// them.

#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"

// Where the radius settings are read when the draw block binds no vertex sub-record (offsets from
// the particle block's start), and where they are in that sub-record when it does.
namespace HitBlock {
inline constexpr u32 kStartRadius = 64;
inline constexpr u32 kGrowthRange = 68;
inline constexpr u32 kGrowthPerStep = 72;
} // namespace HitBlock
namespace HitSubRecord {
inline constexpr u32 kGrowthPerStep = 4;
inline constexpr u32 kStartRadius = 8;
inline constexpr u32 kGrowthRange = 12;
} // namespace HitSubRecord

struct HitParticle : ParticleRecord {
    // mParticleState: the radius still grows.
    static constexpr u32 kStateGrowing = 1u << 0;

    f32 mScaledRadius[2]; // per half: the radius times the generator's world scale
    f32 mRadius;
    f32 mGrowth; // added every step while growing
    f32 mMaximum;
};
static_assert(sizeof(HitParticle) == 144);

class cParticleGeneratorHit : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorHit)
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    void shiftOrigin(const Vector3& offset) override;
    void draw(cDraw*, u32, void*) override {}
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // The base's passes, then every sphere's growth; a sphere that shrank below 0 is freed.
    bool updateParticles() override;
};
