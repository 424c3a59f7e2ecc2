#pragma once

// The light-shaft kind: every particle is a beam of light along an axis of its own frame. In unit
// mode (the particle block's "particles own their units" bit) each particle drives a light-shaft
// unit of its own, which projects the element's texture through a light frustum, and the generator
// draws nothing; otherwise each beam is drawn as a row of camera-facing slices from its near to its
// far distance, faded by the element's direction block when it has one.

#include "engine/core/math/math_types.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/render/effect/frame_anim_cursor.h"

class uSynchroLightShaft;
struct DrawMaterial;

// Fields of the light-shaft particle block before the shaft's own (offsets from the block start);
// the shaft fields are LightShaftBlock's (light_shaft_slices.h).
namespace LightShaftKindBlock {
inline constexpr u32 kBlendCode = 0x03;       // byte
inline constexpr u32 kModeWord = 0x18;        // bits 0-3 owner hook
inline constexpr u32 kColorPickMode = 0x40;   // byte
inline constexpr u32 kColorTrack = 0x42;      // u16 offset
inline constexpr u32 kColorA0 = 0x48;         // RGBA8
inline constexpr u32 kColorA1 = 0x4c;         // RGBA8
inline constexpr u32 kAngleRanges = 0x170;    // 3 x (base, range)
inline constexpr u32 kVelocityRanges = 0x188; // 3 x (base, range)
} // namespace LightShaftKindBlock

namespace LightShaftDrawCode {
inline constexpr u8 kSlices = 14;
inline constexpr u8 kSlicesDirected = kSlices + ParticleDrawCode::kDirectionalOffset;
inline constexpr u8 kUnits = ParticleDrawCode::kUnitsOnly;
} // namespace LightShaftDrawCode

// Particle state bit: the colour follows its track every step.
inline constexpr u32 kShaftColorTrack = 0x20000;

struct ShaftParticle : ParticleRecord {
    // The rotation pair, then the direction pair where the shared post-update writes it.
    alignas(16) Vector4 mRotation[2]; // Euler angles, radians
    Vector4 mDirection[2];            // unit direction of the motion vector, w 0
    Vector3 mRotationVelocity;        // or the angle track's randoms
    FrameAnimCursor mPattern;
    f32 mPatternFrame[2];
    u32 mColor[2]; // per half: the base colour, scaled
    u32 mBaseColor;
    f32 mPatternRandom; // the pattern track's random, its frame step
    u16 mColorRandom;
};

class cParticleGeneratorLightShaft : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorLightShaft)
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    // The base's start, the axis codes from the block's axis word, the draw code (55 in unit mode,
    // else 38 with an attached direction, else 14) and the colour pick.
    void start() override;
    void shiftOrigin(const Vector3& offset) override;
    // The base's post-update, then each particle's direction pair from its motion vector.
    void postUpdate() override;
    // Unit mode only: every particle's unit made or kept and written for this frame. A particle
    // whose unit cannot be had is freed.
    void animate() override;
    // Code 14 the slices, 38 the slices faded by the direction block; any other draws nothing.
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // The base's passes, then every particle's step; a particle whose pattern ended or whose size
    // fell to 0 is freed.
    bool updateParticles() override;

    // Whether the particles drive light-shaft units (set by the base start from the block).
    bool unitMode() const;
    // The particle's unit while it lives, else a new one following the owner effect, added on the
    // spawned-unit move line with the owner's groups and holding a reference on the element's first
    // texture. Null when no unit can be had (no unit manager, no such line, no owner).
    uSynchroLightShaft* getShaftUnit(ShaftParticle& p);

    // `alpha8`: 0..256. `material` set: the directional draw.
    void drawSlices(cDraw* view, u32 alpha8, const DrawMaterial* material);

private:
    bool stepShaft(ShaftParticle& p);
    void setParticleDirection(const ShaftParticle& p);
    void writeUnit(uSynchroLightShaft& unit, const ShaftParticle& p);
};
