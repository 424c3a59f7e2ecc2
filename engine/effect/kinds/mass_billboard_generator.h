#pragma once

// The billboard kind for large particle counts: its particles carry a pattern, one colour and a
// size, no rotation, shade or light, and every one is drawn as a record of a GPU quad buffer the
// generator always owns. It never builds vertices itself.

#include "engine/core/math/math_types.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/render/effect/frame_anim_cursor.h"

struct DrawMaterial;

namespace MassBillboardDrawCode {
inline constexpr u8 kGpu = 20;
inline constexpr u8 kGpuFaded = kGpu + ParticleDrawCode::kDirectionalOffset;
} // namespace MassBillboardDrawCode

struct MassBillboardParticle : ParticleRecord {
    alignas(16) FrameAnimCursor mPattern;
    f32 mPatternFrame[2];
    u32 mColor[2]; // per half: the base colour scaled by the life value
    f32 mSize[2];  // per half: world units (second scalar x generator scale)
    u32 mBaseColor;
    u16 mColorRandom;
    f32 mPatternRandom; // the pattern track's random
};

class cParticleGeneratorMassBillboard : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorMassBillboard)
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    // A quad buffer for the capacity, then the attachment area. A missing buffer sets the owner's
    // kErrorGpuBuffer; either failing gives false.
    bool allocGpuBuffer() override;
    void shiftOrigin(const Vector3& offset) override;
    // Code 20 plain, 44 faded by the draw material; any other draws nothing.
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // The base's passes, then every particle's step (false frees it), every visited one counted.
    bool updateParticles() override;

    // One particle's step; false when its pattern ended or its second scalar ran out.
    bool updateMassBillboard(MassBillboardParticle& p);

    // `alpha8`: 0..256. `material` set: the faded draw.
    void drawGpu(cDraw* view, u32 alpha8);
    void drawGpuFaded(cDraw* view, u32 alpha8);
    void drawGpuWith(cDraw* view, u32 alpha8, const DrawMaterial* material);

private:
    bool hookOn() const;
};
