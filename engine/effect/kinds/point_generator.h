#pragma once

// The point kind: every particle is one screen-facing point sprite, one 32-byte vertex of a GPU
// point buffer, drawn with the generator's alpha or faded by the element's direction block. It
// also gives the other kinds the pass that carries their particles' direction objects into the
// world.

#include "engine/core/math/math_types.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"

#include <cstddef>

struct DrawMaterial;

// Fields of the point particle block (offsets from the block start).
namespace PointBlock {
inline constexpr u32 kBlendCode = 0x03;      // byte
inline constexpr u32 kModeWord = 0x18;       // bits 0-3 owner hook
inline constexpr u32 kDirectionBlock = 0x3e; // u16 offset
inline constexpr u32 kColorPickMode = 0x40;  // byte
inline constexpr u32 kColorTrack = 0x42;     // u16 offset
inline constexpr u32 kColorA0 = 0x48;
inline constexpr u32 kColorA1 = 0x4c;
} // namespace PointBlock

namespace PointDrawCode {
inline constexpr u8 kPlain = 21;
inline constexpr u8 kDirectional = kPlain + ParticleDrawCode::kDirectionalOffset;
} // namespace PointDrawCode

// Particle state bit: the colour follows its track every step.
inline constexpr u32 kPointColorTrack = 0x20000;

// A point particle. Its size is the base's first scalar: the 8.8 pair and its float.
struct PointParticle : ParticleRecord {
    alignas(16) u32 mColor[2]; // per half: the base colour, scaled
    u32 mBaseColor;
    u16 mColorRandom;
};

// The point buffer's vertex as the shaders read it (input layout 0x04e); bytes 24-31 are not
// written.
struct PointVertex {
    f32 x, y, z;
    u32 mColor;    // alpha scaled by the draw's alpha or fade
    u32 mConstant; // 0x80008000
    u16 mSize;     // 8.8 size - 0x8000
    u16 mSizeHigh; // 0x8000
    u8 mUnused[8];
};
static_assert(offsetof(PointVertex, mConstant) == 16 && offsetof(PointVertex, mSize) == 20);
static_assert(sizeof(PointVertex) == 32);

class cParticleGeneratorPoint : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorPoint)
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    // A point buffer for the capacity, then the attachment area. A missing buffer sets the owner's
    // kErrorGpuBuffer; either failing gives false.
    bool allocGpuBuffer() override;
    void shiftOrigin(const Vector3& offset) override;
    // Code 21 plain, 45 faded by the direction block; any other draws nothing.
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // The base's passes, then every particle's step; no particle is freed here.
    bool updateParticles() override;

    // `alpha8`: 0..256. `material` set: the directional draw.
    void drawPoints(cDraw* view, u32 alpha8, const DrawMaterial* material);

    // The matrix a kind gives one of its particles; rows 0-2 are read. Returns out.
    using ParticleMatrixFn = Matrix44& (*)(const cParticleGenerator& generator,
                                           const ParticleRecord& particle, Matrix44& out);

    // Each live particle's direction object (the 48-byte extra point block: the local direction,
    // then the two world halves) gets its current world half := the local direction through rows
    // 0-2 of `matrixOf`'s matrix, w 0. Nothing without direction objects; a block outside the
    // pool buffer is passed over.
    static void transformPoints(cParticleGenerator& generator, ParticleMatrixFn matrixOf);

private:
    void stepPoint(PointParticle& p);
    bool hookOn() const;
};
