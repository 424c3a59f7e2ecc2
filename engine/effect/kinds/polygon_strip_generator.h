#pragma once

// The polygon-strip kind (15): every particle drags a band of N cross-sections behind it, each a pair
// of points on a line through the particle along an axis of its own orientation, at a width the
// particle animates. Every step the stored cross-sections move one place back and the particle's
// own becomes the newest; a strip may freeze after a random number of steps and then stays where
// it is. The draw resamples both rails along cubic curves and records one primitive a quad (or a
// strip split across the band's width). The generator adds no fields; each particle's rails follow
// its record.

#include "engine/core/math/math_types.h"
#include "engine/effect/draw/strip_routines.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/render/effect/frame_anim_cursor.h"

class cPrim;

// Fields of the kind's particle block (offsets from the block start).
namespace PolygonStripBlock {
inline constexpr u32 kBlendCode = 0x03;      // byte
inline constexpr u32 kFlags = 0x04;          // u32: bit 0 a depth per quad
inline constexpr u32 kVertexWord = 0x0c;     // u32, low 16 bits into every vertex
inline constexpr u32 kModeWord = 0x18;       // bits 0-3 owner hook
inline constexpr u32 kDirectionBlock = 0x3e; // u16 offset
inline constexpr u32 kColorPickMode = 0x40;  // byte
inline constexpr u32 kColorATrack = 0x42;    // u16 offset
inline constexpr u32 kColorA0 = 0x48;
inline constexpr u32 kColorA1 = 0x4c;

// u32: bits 0-7 N, 8-11 colour B switch, 12-15 width subdivisions k, 16-23 a byte each particle
// keeps, 24-31 samples per segment n.
inline constexpr u32 kStripWord = 368;
inline constexpr u32 kKeptByte = 370;
// u32: bits 0-3 the width's axis code, 4-7 Euler order, 8-11 orientation mode.
inline constexpr u32 kOrientationWord = 372;
inline constexpr u32 kColorBTrack = 374;   // u16 offset
inline constexpr u32 kRotationTrack = 376; // u16 offset
inline constexpr u32 kWidthTrack = 378;    // u16 offset
inline constexpr u32 kPivot = 380;         // f32: rail B's part of the width
inline constexpr u32 kColorB0 = 384;
inline constexpr u32 kColorB1 = 388;
inline constexpr u32 kRotationDamping = 392; // f32
inline constexpr u32 kFreezeBase = 396;      // u16 steps; 0 with a range of 0: never
inline constexpr u32 kFreezeRange = 398;     // u16
inline constexpr u32 kRotationRanges = 400;  // 3 x (base, range)
inline constexpr u32 kRotationSpeedRanges = 424;
inline constexpr u32 kWidthBase = 448; // f32 base, range
inline constexpr u32 kWidthSpeedBase = 456;
} // namespace PolygonStripBlock

namespace PolygonStripDrawCode {
inline constexpr u8 kPlain = 8;
inline constexpr u8 kDirected = 32;
} // namespace PolygonStripDrawCode

// What the draw loop fills per particle.
struct StripDrawParams {
    u32 mColorA; // RGBA8, at the newest cross-section
    u32 mColorB; // at the oldest
    s32 mScalar; // 8.8; its low 16 bits go into every vertex
    s32 mDepth;  // 32767: a depth per quad from its newest corner
    u32 mVertexWord;
    u32 mStagingOffset; // where the subdivided draw's staging vertices start in the work area
    u32 mSamples;       // n, per segment
    u32 mSubdivisions;  // k, across the width
};

// A strip particle. Its motion word is the strip word: motion kind 0, N, the kept byte, the colour B
// switch in the fade-mode bits and bit 30. Behind the record: rail A's N points, then rail B's
// (16 bytes each, w 0, newest first).
struct PolygonStripParticle : LineTypeParticle {
    // Bits of mParticleState beside LineTypeParticle's and the base's.
    static constexpr u32 kFrozen = 1u << 0;
    static constexpr u32 kWidthSpeed = 1u << 1;
    static constexpr u32 kWidthTrack = 1u << 25;
    // mFrameFlags: the colours follow the life value; the width came from its track.
    static constexpr u16 kRescaleColor = 1u << 6;
    static constexpr u16 kWidthChanged = 1u << 12;

    FrameAnimCursor mPattern;
    f32 mFrame[2];      // per half
    f32 mPatternRandom; // the pattern track's random
    f32 mPivot;
    Vector4 mEnds[2][2]; // [half][0 end A, 1 end B], w 0
    Vector4 mRotation[2];
    f32 mWidth[2];
    f32 mWidthSpeed;  // added every step, or the width track's random
    u16 mValidCount;  // cross-sections stored, 0 .. N
    u16 mFreezeDelay; // steps left before the strip freezes; 0: not counting
    Vector3 mRotationSpeed;

    bool frozen() const { return (mParticleState & kFrozen) != 0; }
    // Rail A's points (N of them) and rail B's, right behind the record of `recordSize` bytes.
    Vector4* railA(u32 recordSize) {
        return reinterpret_cast<Vector4*>(reinterpret_cast<u8*>(this) + recordSize);
    }
    const Vector4* railA(u32 recordSize) const {
        return reinterpret_cast<const Vector4*>(reinterpret_cast<const u8*>(this) + recordSize);
    }
    Vector4* railB(u32 recordSize) { return railA(recordSize) + pointCount(); }
    const Vector4* railB(u32 recordSize) const { return railA(recordSize) + pointCount(); }

    // The draw's colours and scalar between the halves at frac8 (0..256), alphas scaled by alpha8
    // (0..256). False, and nothing but the colours written, when both alphas are 0.
    bool calcDrawColors(StripDrawParams& out, u32 frac8, u32 alpha8) const;
};
// The rails start at the record's end, which the pool keeps on a 16-byte boundary.
static_assert(sizeof(PolygonStripParticle) == 320 && alignof(PolygonStripParticle) == 16);

class cParticleGeneratorPolygonStrip : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorPolygonStrip)
public:
    // The base's init, then the record with room for the two rails. False for a strip of no
    // cross-section (N = 0): the rails' point 0 would lie in the next record.
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    // The per-view work (workBytes), then the base's vertex work.
    bool allocGpuBuffer() override;
    // The base's shift, then both position halves, the four ends and every rail point.
    void shiftOrigin(const Vector3& offset) override;
    // The transform, then both ends of every strip that is not frozen from the final transform.
    void postUpdate() override;
    // The head of every strip placed between its ends at the frame fraction.
    void animate() override;
    // Code 8 draws plain, code 32 with the direction fade; any other code draws nothing.
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    bool updateParticles() override;
    // One particle's step; false frees it.
    bool updateParticle(PolygonStripParticle& p);

    // ---- the strip ----
    // Both ends of half `half` of the particle's own cross-section from its position, rotation,
    // size, width and pivot.
    void calcEnds(PolygonStripParticle& p, u32 half) const;
    void calcEndsCurrent(PolygonStripParticle& p) const { calcEnds(p, p.currentHalf()); }
    void calcEndsPrevious(PolygonStripParticle& p) const { calcEnds(p, p.previousHalf()); }
    // Collapsed to the current ends, no cross-section stored, the freeze delay drawn again.
    void resetStrip(PolygonStripParticle& p);
    // One step of the rails: the newest cross-section in front, the oldest falling off.
    void stepStrip(PolygonStripParticle& p);

    // ---- the draws (polygon_strip_draw.cpp) ----
    void drawPlain(cDraw* view, u32 alpha8, void* work);
    void drawDirectional(cDraw* view, u32 alpha8, void* work);
    // The particle's rails into the work area; the cross-sections gathered (0 below 2 stored).
    u32 gatherPoints(const PolygonStripParticle& p, void* work, const StripDrawParams& params) const;
    // Corner texture coordinates (u, v) x (rail A newest, rail A next, rail B newest, rail B next);
    // true when the texture runs across the band (turned by 90 degrees).
    bool calcCornerUVs(const PolygonStripParticle& p, f32 out[8]) const;
    void drawCurve(cDraw* view, cPrim& batch, const PolygonStripParticle& p, void* work,
                   const StripDrawParams& params);
    void drawCurveSubdivided(cDraw* view, cPrim& batch, const PolygonStripParticle& p, void* work,
                             const StripDrawParams& params);

    u32 stripWord() const;
    u32 pointCount() const { return stripWord() & 0xFFu; }
    u32 samples() const { return stripWord() >> 24; }
    u32 subdivisions() const { return (stripWord() >> 12) & 0xFu; }
    bool colorBSwitch() const { return ((stripWord() >> 8) & 0xFu) != 0; }
    // The per-view work of one particle's draw: the sampled and gathered rails and the segment
    // lengths up to the staging offset, then the subdivided draw's staging vertices.
    static u32 stagingOffset(u32 n, u32 N) { return (n * 32 + N * 40 + 47) & ~15u; }
    static u32 workBytes(u32 n, u32 N, u32 k) { return stagingOffset(n, N) + (k != 0 ? k * 128 + 512 : 0); }

private:
    void fillDrawParams(StripDrawParams& params, s32 depth) const;
    void drawParticle(cDraw* view, cPrim& batch, const PolygonStripParticle& p, void* work,
                      const StripDrawParams& params);
};
