#pragma once

// The polygon generator family: flat textured quads that keep an orientation of their own in the
// world (the billboard kinds face the camera instead). Polygon is the reference kind; LitePolygon
// draws random-sized quads without tracks, UV offsets or per-particle directions; AxisPolygon
// scales each quad by a per-particle axis vector that may animate. The generators keep no state of
// their own beyond the base's fields; each particle's fields follow its ParticleRecord.

#include "engine/core/math/math_types.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/render/effect/frame_anim_cursor.h"

#include <cstddef>

class cPrim;
struct DrawMaterial;
struct PolygonDrawParams;
struct PolygonStagingVertex;

// Fields of the polygon particle block (offsets from the block start).
namespace PolygonBlock {
inline constexpr u32 kSortCode = 3;         // byte
inline constexpr u32 kVertexWord = 12;      // u32, low 16 bits into every vertex
inline constexpr u32 kModeWord = 0x18;      // bits 0-3 owner hook
inline constexpr u32 kDirectionBlock = 62;  // u16 offset of the draw material
inline constexpr u32 kColorPickMode = 64;   // byte
inline constexpr u32 kColorTrack = 66;      // u16 offset
inline constexpr u32 kColorA0 = 72;         // RGBA8
inline constexpr u32 kColorA1 = 76;         // RGBA8
inline constexpr u32 kPivotX = 96;          // s32 texels, pivot mode 9
inline constexpr u32 kPivotY = 100;         // s32 texels
inline constexpr u32 kAngleRanges = 368;    // 3 x (base, range)
inline constexpr u32 kVelocityRanges = 392; // 3 x (base, range)
inline constexpr u32 kBits = 416;           // u32, see PolygonBits
inline constexpr u32 kVectorDamping = 420;  // f32
inline constexpr u32 kUvOffsetBlock = 424;  // u32 offset; non-zero gives a UV-offset record
inline constexpr u32 kAngleTrack = 428;     // u32 offset of the vec3 angle track
inline constexpr u32 kWidthTrack = 432;     // u32 offset
inline constexpr u32 kHeightTrack = 436;    // u32 offset
inline constexpr u32 kExtraWord = 440;      // u32: subdivision distance
inline constexpr u32 kAxisTrack = 444;      // u32 offset, AxisPolygon
inline constexpr u32 kWidthBase = 448;      // f32, then its range
inline constexpr u32 kHeightBase = 456;
inline constexpr u32 kWidthRateBase = 464;
inline constexpr u32 kHeightRateBase = 472;
inline constexpr u32 kCornerScales = 480;   // 4 x f32
inline constexpr u32 kAxisRanges = 496;     // 3 x (base, range), AxisPolygon
inline constexpr u32 kAxisRateRanges = 520; // 3 x (base, range), AxisPolygon
inline constexpr u32 kBlockBytes = 544;     // the last field's end
} // namespace PolygonBlock

// Fields of the polygon bits word (+416).
namespace PolygonBits {
inline constexpr u32 kPlaneAxisShift = 0;  // axis code of the quad's plane
inline constexpr u32 kEulerOrderShift = 4; // for the particle matrix
inline constexpr u32 kFacingShift = 8;     // 6: no facing axis
inline constexpr u32 kPivotModeShift = 16;
inline constexpr u32 kOrientationShift = 20; // billboard axes mode, 0 none
inline constexpr u32 kSubdivisionShift = 24;
inline constexpr u32 kAxesFirst = 1u << 28;
inline constexpr u32 kAxesPerParticle = 1u << 29;
} // namespace PolygonBits

// Bits of a polygon particle's mParticleState.
namespace PolygonState {
inline constexpr u32 kWidthGrows = 0x2;
inline constexpr u32 kHeightGrows = 0x4;
inline constexpr u32 kColorTrack = 0x20000;
inline constexpr u32 kAxisFromTrack = cParticleGenerator::kStateVectorRandomKept;
inline constexpr u32 kWidthTrack = 0x2000000;
inline constexpr u32 kHeightTrack = 0x4000000;
} // namespace PolygonState

// The draw codes the family's starts choose.
namespace PolygonDrawCode {
inline constexpr u8 kQuads = 2;
inline constexpr u8 kQuadsDirected = kQuads + ParticleDrawCode::kDirectionalOffset;
inline constexpr u8 kAxisQuads = 11;
inline constexpr u8 kAxisQuadsDirected = kAxisQuads + ParticleDrawCode::kDirectionalOffset;
} // namespace PolygonDrawCode

// The record bytes of the kinds (the base record, then the kind part) and of a UV-offset record.
inline constexpr u32 kPolygonRecordBytes = sizeof(ParticleRecord) + 256;
inline constexpr u32 kAxisPolygonRecordBytes = sizeof(ParticleRecord) + 304;
inline constexpr u32 kPolygonUvOffsetBytes = sizeof(cParticleGenerator::TexScroll);

// Polygon and LitePolygon particles. The rotation pair comes first and the direction pair right
// after it, where cParticleGenerator::copyDirectionToRecord writes.
struct PolygonParticle : ParticleRecord {
    alignas(16) Vector4 mRotation[2]; // Euler angles, radians
    Vector4 mDirection[2];            // unit direction of the motion vector, w 0
    Vector3 mRotationVelocity;        // or the angle track's randoms
    FrameAnimCursor mPattern;         // flags: 0x100 flip U, 0x200 flip V, 0x1000 turned corners
    f32 mWidth[2];
    f32 mHeight[2];
    u32 mColor[2]; // RGBA8, alpha in the top byte
    f32 mPatternFrame[2];
    f32 mPatternRandom;
    f32 mTangentSign; // -1 when the pattern flips U
    u16 mFlipCode;    // written into the first vertex of each quad
    u16 mUvOffset;    // of the UV-offset record (a TexScroll) in the particle, 0 for none
    u16 mColorRandom;
    u16 mPad;
    u32 mBaseColor;
    f32 mWidthRate; // per step, or the width track's random (as a float)
    f32 mHeightRate;
};
static_assert(sizeof(PolygonParticle) <= kPolygonRecordBytes);

struct AxisPolygonParticle : PolygonParticle {
    alignas(16) Vector4 mAxis[2]; // per-axis scale of the quad, w 0
    Vector3 mAxisRate;            // per step, or the axis track's three randoms
};
static_assert(sizeof(AxisPolygonParticle) <= kAxisPolygonRecordBytes);

class cParticleGeneratorPolygon : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorPolygon)
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    void shiftOrigin(const Vector3& offset) override;
    // The base's post-update, then each particle's direction pair from its motion vector.
    void postUpdate() override;
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // The base's passes, then every particle's own step; counts every particle visited.
    bool updateParticles() override;
    // One particle's step; false ends it.
    virtual bool updateParticle(PolygonParticle& p);

    // The draws (polygon_draw.cpp). `alpha8`: 0..256.
    void drawQuads(cDraw* view, u32 alpha8);
    void drawQuadsDirected(cDraw* view, u32 alpha8);
    // The four staged corners of one quad placed by `r` (rows 0-2 the quad's frame, row 3 its
    // position).
    void writeQuadVertices(const PolygonParticle& p, PolygonStagingVertex out[4], const Matrix44& r,
                           const PolygonDrawParams& params) const;
    // The pattern cell the particle shows at the frame fraction; empty without a pattern.
    EffectDataView quadPatternCell(const PolygonParticle& p) const;
    // The quad's texture corners (ua, va, ub, vb) with `cell`: the cell's rectangle, else the
    // UV-offset record's offset and one further, else 0..1; then the pattern's flips.
    void quadTexCoords(const PolygonParticle& p, EffectDataView cell, f32 out[4]) const;
    // The quad as (n + 1) x (n + 1) sub-quads, each with its own depth when `packetDepth` is 0x7fff;
    // `n` up to 15, the subdivision field's range (more is taken as 15).
    void emitSubdividedQuad(cDraw* view, cPrim& batch, const PolygonParticle& p,
                            const PolygonStagingVertex quad[4], u32 vertexWord, s32 packetDepth, u32 n) const;
    // One quad: nothing for alpha 0 or a negative depth; false when the batch has no room.
    bool emitQuad(cDraw* view, cPrim& batch, const PolygonParticle& p, const PolygonStagingVertex quad[4],
                  u32 vertexWord, s32 packetDepth) const;

    // The UV-offset sub-block the particle block names; empty without one.
    EffectDataView uvOffsetBlock() const;
    // Whether the particles carry a direction object each.
    bool hasParticleDirections() const;

protected:
    // The start the kinds share: transform bits, default frame flags, colours; then `drawCode`.
    void startPolygon(u8 drawCode);
    // The initialisation of steps 1-14 (`lite`: the LitePolygon subset).
    bool initPolygon(PolygonParticle& p, ParticleSpawnParams& params, bool lite);
    // The particle's matrix for its direction object, from its current halves.
    void setParticleDirection(const PolygonParticle& p);
    // The step's colour (its track at `colourTrack` evaluated first when `withColourTrack` and the
    // particle has one, rescaled by the life when its frame flags ask), scalar B, and the rotation by
    // its vector track at `angleTrack` with `damping` (held otherwise). False when scalar B ends the
    // particle.
    bool stepColourAndSpin(PolygonParticle& p, bool withColourTrack, u16 colourTrack, u32 angleTrack,
                           f32 damping);
    // The birth's counterpart: the base colour from the track at `colourTrack` (0: the picked
    // colour), both halves scaled by `weight`, scalar B, and the rotation with its track at
    // `angleTrack`.
    void birthColourAndSpin(PolygonParticle& p, u32 colourTrack, f32 weight, u32 angleTrack);
};

class cParticleGeneratorLitePolygon : public cParticleGeneratorPolygon {
    DV_DECLARE_CLASS(cParticleGeneratorLitePolygon)
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    // One simple quad a particle, whatever the draw code.
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    bool updateParticle(PolygonParticle& p) override;
};

class cParticleGeneratorAxisPolygon : public cParticleGeneratorPolygon {
    DV_DECLARE_CLASS(cParticleGeneratorAxisPolygon)
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    bool updateParticle(PolygonParticle& p) override;

    void drawAxisQuads(cDraw* view, u32 alpha8);
    void drawAxisQuadsDirected(cDraw* view, u32 alpha8);
};
