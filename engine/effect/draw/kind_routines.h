#pragma once

// Small routines the particle kinds share in their initialisation, update and draw: the
// view-dependent alpha of a draw material, the pattern parameters a new particle takes, the Filter
// kind's range and colour by its colour mode, and the span of a Trail's history its strip shows.
// None keeps state or allocates.

#include "engine/effect/draw/particle_colour.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"

// A colour track's random: the low byte of the next draw of `counter`, or its bit 8 when the low
// byte is 0.
u32 colourTrackRandom(u32& counter);
// The colour track at `trackOffset` of the generator's particle block, at the particle's time.
u32 evalColourTrack(const cParticleGenerator& gen, const ParticleRecord& p, u32 trackOffset, u32 random);
// A line-type particle's colour at birth: the track at `trackOffset` (its random kept in `random`;
// `stateBit` set while it animates), or a pick of the generator's pair A (pair B with `pairB`).
u32 birthColour(cParticleGenerator& gen, ParticleRecord& p, u32 trackOffset, u16& random, u32 stateBit,
                bool pairB);
// The owner's colour hook over half `half` of a particle's colour pairs and 8.8 scalars; with
// `copyToOther` (a new particle) the other half takes what the hook left.
void hookParticleColours(cParticleGenerator& gen, u32 (&colours)[2][2], u32 (&scalars)[2], u32 half,
                         bool copyToOther);
// The particle's life value (its life record's first float), 1 without a life record.
f32 particleLifeValue(const cParticleGenerator& gen, const ParticleRecord& p);

// The element's first texture's width over its height (height over width when `turned`); 1
// without a texture or with a side of 0, so that a length still maps to u.
f32 firstTextureAspect(const cParticleGenerator& gen, bool turned);

// The angle factor of a draw material in [0, 1]: 1 up to the start angle between the view
// direction and the facing vector, 0 from the end angle on; two-sided materials also try the back
// face and keep the larger factor (or the smaller with bit 28). `viewDir` is used as given.
f32 calcAngleFade(const DrawMaterial& material, const Vector3& viewDir, const Vector3& facing);
// `alpha` (0..255) faded by the material's distance and angle factors, never below its minimum
// factor; the factor is applied in 1/256 steps. `distance`: viewer to point; `viewDir`: unit vector
// from the point to the viewer; `facing`: normal or axis, any length.
s32 calcFadeAlpha(const DrawMaterial& material, f32 distance, const Vector3& viewDir, const Vector3& facing,
                  s32 alpha);

// The pattern parameters drawn for a new particle (filled by cParticleGenerator::initPatternAnim).
using PatternParams = cParticleGenerator::PatternSetup;

// Particle state bit: the particle shows a pattern of the bound animation.
inline constexpr u32 kParticleStatePatternBound = 1u << 27;

// Where a kind's particle keeps its pattern: the cursor, the frame pair [previous, current], the
// random its pattern track re-evaluates with, and its state word.
struct PatternFields {
    FrameAnimCursor* mpAnim;
    f32* mpFrame; // two floats
    f32* mpRandom;
    u32* mpState;
};

// Starts the particle's pattern from `params` (a null or empty table gives one frame): the step is
// reduced modulo the frame count, both frame halves take the start frame, the state bit is set.
void applyPatternParams(const PatternFields& fields, const FramePatternTable* table,
                        const PatternParams& params);
// As applyPatternParams when a table is bound, returning false. Without one the cursor holds
// `unboundFlags` and one still frame, the frames, random and state bit are cleared, and true is
// returned (the kinds that attach a UV-offset record then do so).
bool applyPatternParamsIfBound(const PatternFields& fields, const FramePatternTable* table,
                               const PatternParams& params, u32 unboundFlags);

// A Polygon particle's mirroring from its pattern flags (bit 8 horizontal, bit 9 vertical): the
// tangent sign and the flip code (low byte bit 8 XOR bit 9, high byte bit 8).
struct PolygonPatternFlip {
    f32 mTangentSign;
    u16 mFlipCode;
};
PolygonPatternFlip polygonPatternFlip(u32 patternFlags);

// A Filter particle's fields (its kind record holds them after the base record).
struct FilterParticle {
    ParticleOwnColour mOwn;
    Vector4 mRange[2];  // per half: start, end, third value, 0
    Vector4 mColour[2]; // per half: RGBA
    f32 mX[2] = {};     // per half
    FilterDrawState mDraw;
};

// At birth, `x` the spawn scale: both halves of range, x and colour by colour mode 0-3.
void initFilterMode0(FilterParticle& particle, EffectDataView block, f32 x);
void initFilterMode1(FilterParticle& particle, EffectDataView block, f32 x);
void initFilterMode2(FilterParticle& particle, EffectDataView block, f32 x);
void initFilterMode3(FilterParticle& particle, EffectDataView block, f32 x);
// Each update, `x` the particle's fade factor: the current half (of `record`'s halves) grows its
// range when the block asks and takes x and the colour, which is returned.
Vector4 updateFilterMode0(const ParticleRecord& record, FilterParticle& particle, EffectDataView block,
                          f32 x);
Vector4 updateFilterMode1(const ParticleRecord& record, FilterParticle& particle, EffectDataView block,
                          f32 x);
Vector4 updateFilterMode2(const ParticleRecord& record, FilterParticle& particle, EffectDataView block,
                          f32 x);
Vector4 updateFilterMode3(const ParticleRecord& record, FilterParticle& particle, EffectDataView block,
                          f32 x);

// The frames of a Trail's history its strip shows: `start` frames in, `length` frames long.
struct TrailWindow {
    u16 mStart;
    u16 mLength;
};
// `elapsed`: frames recorded; `interval`: frames a recorded point; `capacity`: points the ring holds;
// `drawnPoints`: points the draw shows; `subdivisions`: points it inserts an interval. An interval
// or capacity of 0 shows nothing.
TrailWindow calcTrailWindow(u32 elapsed, u32 interval, u32 capacity, u32 drawnPoints, u32 subdivisions);
