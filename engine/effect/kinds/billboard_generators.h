#pragma once

// The billboard generator family: camera-facing sprites, one element a pool. Billboard draws CPU
// quads or hands records to a GPU particle buffer; LiteBillboard skips the tracks and the shade;
// BillboardStrip draws a strip of sprites along each particle's points; SizeBillboard draws sized
// quads (its own width and height instead of a pattern cell). The generators keep no state of
// their own beyond the base's fields; each particle's fields follow its ParticleRecord.

#include "engine/core/math/math_types.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/render/effect/frame_anim_cursor.h"

#include <cstddef>

class cPrim;
struct DrawMaterial;
struct StripDrawRecord;

// Fields of the billboard particle block (offsets from the block start).
namespace BillboardBlock {
inline constexpr u32 kSortCode = 0x03;       // byte
inline constexpr u32 kFlags = 0x04;          // u32
inline constexpr u32 kVertexWord = 0x0c;     // u32, low 16 bits into every CPU vertex
inline constexpr u32 kModeWord = 0x18;       // bits 0-3 owner hook, 4-7 GPU, 8-11 light type
inline constexpr u32 kDirectionBlock = 0x3e; // u16 offset
inline constexpr u32 kColorPickMode = 0x40;  // byte
inline constexpr u32 kColorTrack = 0x42;     // u16 offset
inline constexpr u32 kColorA0 = 0x48;
inline constexpr u32 kColorA1 = 0x4c;
inline constexpr u32 kPatternFlags = 0x50; // u16
inline constexpr u32 kPatternSet = 0x52;   // byte
inline constexpr u32 kPivotX = 0x60;       // u32 texels
inline constexpr u32 kPivotY = 0x64;

inline constexpr u32 kFlagPivot = 1u << 16;
inline constexpr u32 kFlagTrailPoints = 1u << 17;

// Billboard, LiteBillboard and BillboardStrip.
inline constexpr u32 kAngleBase = 0x170;
inline constexpr u32 kAngleRange = 0x174;
inline constexpr u32 kSpinBase = 0x178;
inline constexpr u32 kSpinRange = 0x17c;
inline constexpr u32 kShadeBase = 0x180;
inline constexpr u32 kShadeRange = 0x184;
inline constexpr u32 kShadeSpeedBase = 0x188;
inline constexpr u32 kShadeSpeedRange = 0x18c;
inline constexpr u32 kSpinDamping = 0x190;
inline constexpr u32 kRandomSpinSign = 0x194; // u32, nonzero
inline constexpr u32 kRotationTrack = 0x198;  // u32 offset
inline constexpr u32 kLightBlock = 0x19c;     // u32 offset

// BillboardStrip.
inline constexpr u32 kStripMotionType = 0x1a0; // byte 1-6
inline constexpr u32 kStripPoints = 0x1a1;     // byte
inline constexpr u32 kStripTailMode = 0x1a2;   // low nibble
inline constexpr u32 kStripTurnPoint = 0x1a3;  // byte
inline constexpr u32 kStripTailTrack = 0x1a4;  // u32 offset
inline constexpr u32 kStripColorB0 = 0x1a8;
inline constexpr u32 kStripColorB1 = 0x1ac;
inline constexpr u32 kStripSubdivisions = 0x1b0; // byte
inline constexpr u32 kStripMotionBlock = 0x1c0;
inline constexpr u32 kStripMotionWordA = 0x60; // of the motion sub-block, motion type 1
inline constexpr u32 kStripMotionWordB = 0x30; // types 4 and 6

// SizeBillboard.
inline constexpr u32 kSizeWidthBase = 0x180;
inline constexpr u32 kSizeWidthRange = 0x184;
inline constexpr u32 kSizeWidthSpeedBase = 0x188;
inline constexpr u32 kSizeWidthSpeedRange = 0x18c;
inline constexpr u32 kSizeHeightBase = 0x190;
inline constexpr u32 kSizeHeightRange = 0x194;
inline constexpr u32 kSizeHeightSpeedBase = 0x198;
inline constexpr u32 kSizeHeightSpeedRange = 0x19c;
inline constexpr u32 kSizePivotX = 0x1a0; // f32 fraction
inline constexpr u32 kSizePivotY = 0x1a4;
inline constexpr u32 kSizeSpinDamping = 0x1a8;
inline constexpr u32 kSizeSpinSign = 0x1ac; // byte, bit 0
inline constexpr u32 kSizeLightBlock = 0x1b0;
inline constexpr u32 kSizeRotationTrack = 0x1b4;
inline constexpr u32 kSizeWidthTrack = 0x1b8;
inline constexpr u32 kSizeHeightTrack = 0x1bc;
} // namespace BillboardBlock

// The light block a billboard element may name (offsets from its start).
namespace GeneratorLightBlock {
inline constexpr u32 kPosition = 0x00; // f32 x3, from the joint slot's position
inline constexpr u32 kColor = 0x0c;
inline constexpr u32 kParam0 = 0x10;
inline constexpr u32 kParam1 = 0x14;
inline constexpr u32 kPositionTrack = 0x18; // u32, from the particle block's start
inline constexpr u32 kColorTrack = 0x1c;    // u16
inline constexpr u32 kParam0Track = 0x1e;   // u16
} // namespace GeneratorLightBlock

// Bits of a billboard particle's mParticleState.
namespace BillboardState {
inline constexpr u32 kSpinning = 0x1;
inline constexpr u32 kWidthChanging = 0x2;
inline constexpr u32 kHeightChanging = 0x4;
inline constexpr u32 kShadeChanging = 0x8;
inline constexpr u32 kColorTrack = 0x20000;
inline constexpr u32 kTailColorTrack = 0x40000;
inline constexpr u32 kRotationTrack = 0x1000000;
inline constexpr u32 kWidthTrack = 0x2000000;
inline constexpr u32 kHeightTrack = 0x4000000;
} // namespace BillboardState

// Bits of a billboard particle's per-frame mFrameFlags.
namespace BillboardFrame {
inline constexpr u16 kStopSpinning = 0x08;
inline constexpr u16 kRescaleColor = 0x40;
inline constexpr u16 kDampByVertexBlock = 0x2000;
} // namespace BillboardFrame

// Manager state bits of a light whose parts follow tracks.
namespace BillboardLightState {
inline constexpr u32 kPositionTrack = 0x2000;
inline constexpr u32 kColorTrack = 0x4000;
inline constexpr u32 kParam0Track = 0x8000;
} // namespace BillboardLightState

// The render-state bit that tells the draw packet the generator carries a light.
inline constexpr u32 kBillboardHasLight = 1u << 23;
// The highest shade value a Billboard particle keeps.
inline constexpr f32 kBillboardShadeMax = 15.9375f;

// The draw codes the family's starts choose.
namespace BillboardDrawCode {
inline constexpr u8 kQuads = 0;
inline constexpr u8 kStrips = 9;
inline constexpr u8 kPlainQuads = 10; // LiteBillboard and SizeBillboard
inline constexpr u8 kGpu = 23;
inline constexpr u8 kQuadsFaded = 25;
inline constexpr u8 kStripsFaded = kStrips + ParticleDrawCode::kDirectionalOffset;
inline constexpr u8 kPlainQuadsFaded = kPlainQuads + ParticleDrawCode::kDirectionalOffset;
inline constexpr u8 kGpuFaded = kGpu + ParticleDrawCode::kDirectionalOffset;
} // namespace BillboardDrawCode

// Billboard and LiteBillboard particles.
// The kinds' fields start at the record's 16-byte boundary (not in its tail padding).
struct BillboardParticle : ParticleRecord {
    alignas(16) FrameAnimCursor mPattern;
    Vector4 mSize[2]; // per half: x size, y angle (radians), z shade (0..15.9375), w pattern frame
    u32 mColor[2];    // per half: the base colour scaled by the life value
    u32 mBaseColor;
    u16 mColorRandom;
    u16 mPad;
    f32 mPatternRandom; // the pattern track's random
    f32 mSpin;          // per frame, or the rotation track's random
    f32 mShadeSpeed;
};

// BillboardStrip particles; the chain area follows the record.
struct BillboardStripParticle : ParticleRecord {
    // Bits of mStripWord.
    static constexpr u32 kMotionTypeMask = 0xFF;
    static constexpr u32 kPointCountShift = 8;
    static constexpr u32 kTurnPointShift = 16;
    static constexpr u32 kTailModeShift = 24;
    static constexpr u32 kStripKind = 4u << 28;

    // Where the base's point shift reads the strip word: 28 bytes into the kind's fields.
    alignas(16) u32 mColor[2][2]; // per half: head, tail
    u32 mBaseColor[2];
    u16 mColorRandom[2];
    u32 mStripWord; // byte 0 motion type, byte 1 point count, byte 2 turning point, bits 24-27 tail mode
    FrameAnimCursor mPattern;
    Vector4 mSize[2];
    f32 mSpin;
    f32 mShadeSpeed;
    f32 mPatternRandom;
    u8 mSubdivisions;
};

// SizeBillboard particles.
struct SizeBillboardParticle : ParticleRecord {
    alignas(16) FrameAnimCursor mPattern;
    f32 mPatternFrame[2];
    u32 mColor[2];
    u32 mBaseColor;
    u16 mColorRandom;
    u16 mPad;
    f32 mPatternRandom;
    f32 mAngle[2];
    f32 mSpin;        // or the rotation track's random
    f32 mWidthSpeed;  // or the width track's random
    f32 mHeightSpeed; // or the height track's random
    Vector4 mSize[2]; // per half: pivot x offset, pivot y offset, width, height
};

class cParticleGeneratorBillboard : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorBillboard)
public:
    // Gives back the GPU buffer.
    ~cParticleGeneratorBillboard() override;

    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    // The GPU buffer (GPU mode), then the attachment area with the light record at its end. False
    // when either cannot be had; a missing GPU buffer also sets the owner's kErrorGpuBuffer.
    bool allocGpuBuffer() override;
    void updateTransform() override;
    void shiftOrigin(const Vector3& offset) override;
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // The base's passes, then every particle's own step; counts every particle visited.
    bool updateParticles() override;

    // One particle's step; false ends it.
    bool updateBillboard(BillboardParticle& p);
    // The light record's flags (`record` null: at start, before any record exists) and fields.
    void initLight(GeneratorLight* record);
    // The light's tracks at this step.
    void updateLight();
    // The light record, or null.
    GeneratorLight* light() const;
    // The light block this kind's element names; empty without one.
    EffectDataView lightBlock() const;
    // Whether the element asks for a GPU buffer (particle block +0x18 bits 4-7).
    bool gpuMode() const;
    // The owner-hook nibble (particle block +0x18 bits 0-3) is set.
    bool hookMode() const;

    // The draws (billboard_draw.cpp). `alpha8`: 0..256.
    void drawQuads(cDraw* view, u32 alpha8);
    void drawQuadsFaded(cDraw* view, u32 alpha8);
    void drawGpu(cDraw* view, u32 alpha8);
    void drawGpuFaded(cDraw* view, u32 alpha8);
    // The CPU quads with one alpha for the generator (`material` null) or a per-particle fade.
    void drawQuadsWith(cDraw* view, u32 alpha8, const DrawMaterial* material);
    void drawGpuWith(cDraw* view, u32 alpha8, const DrawMaterial* material);
};

class cParticleGeneratorLiteBillboard : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorLiteBillboard)
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    void shiftOrigin(const Vector3& offset) override;
    // Always the plain CPU quads, whatever the draw code.
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    bool updateParticles() override;
    bool updateLite(BillboardParticle& p);
};

class cParticleGeneratorBillboardStrip : public cParticleGeneratorBillboard {
    DV_DECLARE_CLASS(cParticleGeneratorBillboardStrip)
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    // The per-view work for its points, then Billboard's area (no GPU buffer).
    bool allocGpuBuffer() override;
    void shiftOrigin(const Vector3& offset) override;
    void postUpdate() override;
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    bool updateParticles() override;
    bool updateStrip(BillboardStripParticle& p);

    // The strip draws (billboard_draw.cpp): codes 9 and 33 (`material` set: faded). `work` is the
    // view's work area, which takes the gathered trail points.
    void drawStrips(cDraw* view, u32 alpha8, void* work, const DrawMaterial* material);
    // The particle's size vector, head and tail colours (alpha x alpha8 >> 8) and 8.8 scalar
    // between its halves; false when both alphas are 0.
    bool getStripDrawRecord(StripDrawRecord& out, const BillboardStripParticle& p, f32 t, s32 t256,
                            s32 alpha8) const;

    EffectDataView motionBlock() const;
    u32 tailMode() const;
    // Points a particle keeps after its record, and whether its chain area holds their three
    // arrays (two halves relative to the particle, then the absolute points; 16 bytes a point).
    u32 pointCount() const;
    bool hasPointArrays() const;
};

class cParticleGeneratorSizeBillboard : public cParticleGeneratorBillboard {
    DV_DECLARE_CLASS(cParticleGeneratorSizeBillboard)
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    bool updateParticles() override;
    bool updateSize(SizeBillboardParticle& p);

    // The sized quads, codes 10 and 34 (`material` set: faded).
    void drawSizeQuads(cDraw* view, u32 alpha8, const DrawMaterial* material);

private:
    // A width or height at birth: from its track (clamped to 0 or more), else base + random range,
    // with its speed and state bits.
    f32 initExtent(SizeBillboardParticle& p, u32 trackAt, u32 base, u32 speedBase, u32 trackBit, u32 stepBit,
                   f32& speed);
};
