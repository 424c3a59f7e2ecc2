#pragma once

// Point-list routines of the line-like particle kinds: cubic smoothing of a strip's points, the
// search for the first run of long segments, and the lookup of a distance in a cumulative table.
// They work on caller-owned arrays and allocate nothing.

#include "engine/core/math/math_types.h"
#include "engine/effect/draw/chain_layouts.h"
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/effect_data_view.h"

#include <cstddef>

class cParticleGenerator;
struct ParticleRecord;
struct ParticleSpawnParams;

// Coefficient rows (s^0..s^3) of the cubic through four points placed at s = 0, 1, 2, 3. Only x, y
// and z are formed; every row's w is 0. `points`: four consecutive 16-byte points.
void mulLagrange3(Vector4 out[4], const Vector4* points);
void mulLagrange3Split(Vector4 out[4], const Vector4& p0, const Vector4& p1, const Vector4& p2,
                       const Vector4& p3);

// Smooths `n` 16-byte points into n + k (n - 1) points written `outStride` bytes apart (x, y, z
// only) and returns that count. Ends beyond the list are mirrored. Below 2 points the input is
// copied as it stands and its count returned.
u32 subdivideStripPoints(void* out, u32 outStride, const Vector4* in, u32 n, u32 k);
// The same with 32-byte output points.
u32 subdivideStripCurveB(void* out, const void* in, u32 n, u32 k);

// The first run of segments of a (count + 1)-point list, points `stride` bytes apart, whose
// squared length exceeds 0.1 x worldScale^2: true with out = {first, one past the last}; false
// with out = {count, 0} when there is none.
bool findLongSegmentRun(const void* points, u32 stride, u32 count, f32 worldScale, u32 out[2]);
// The generator's forms, scaled by its mWorldScale: 64-, 16- and 32-byte points.
bool findFirstLongSegment(const cParticleGenerator& gen, const void* points, u32 count, u32 out[2]);
bool findFirstLongSegmentB(const cParticleGenerator& gen, const void* points, u32 count, u32 out[2]);
bool findFirstLongSegmentC(const cParticleGenerator& gen, const void* points, u32 count, u32 out[2]);

// The fractional position of `value` in the ascending table[0 .. end), searching from the whole
// part of `startIndex` (negative counts as 0); the entry before index 0 is taken as 0. Returns
// `end` when value is not below any entry searched.
f32 countKeysToTime(const f32* table, u32 end, f32 value, f32 startIndex);

// Bytes a strip kind reserves at the end of its attachment area for `capacity` chains of `points`
// points of `chainType`: a 16-byte descriptor and the points per chain, 16-byte aligned. 0 when the
// chain type is 4 (no chains) or there are no points.
u32 stripBufferBytes(u32 capacity, u32 chainType, u32 points);
// Lays the strip buffers at mpAttachArea + offset: the capacity descriptors, then record i's points,
// each descriptor set to the chain type, point count and its points. With size 0 mpStripBuffers is
// null and nothing else changes. False, with mpStripBuffers null, when there is no attachment area,
// the descriptors and points do not fit in `size` or the area does not reach offset + size.
bool initStripBuffers(cParticleGenerator& gen, u32 chainType, u32 pointsPerChain, u32 size, u32 offset);
// The attachment area sized for the kind's chains (stripBufferBytes of its capacity) and the strip
// buffers laid at its end. False when the area or the buffers cannot be had.
bool allocStripChains(cParticleGenerator& gen, u32 chainType, u32 pointsPerChain);
// Copies x, y, z of the first n points of the particle's chain to `out`, 64 bytes apart; no more
// than the chain holds. Returns the points copied (0 without strip buffers).
u32 copyChainPoints(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n);

// The trail arrays of a trail particle sit mRecordSize bytes from its record start: two halves of
// n positions relative to the particle, then n absolute positions, 16 bytes each.
// The n trail points in world space, blended from the previous step to the current one by the
// generator's frame fraction. Output 64-byte points (x, y, z); B: 16-byte points with w 0; C:
// 32-byte points (x, y, z).
void interpolateTrailPoints(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n);
void interpolateTrailPointsB(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n);
void interpolateTrailPointsC(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n);
// Relative halves zeroed, absolute points at the particle's current position (w 0).
void initTrailPoints(const cParticleGenerator& gen, ParticleRecord& particle, u32 n);
// The current relative half from the absolute points and the current position; with `both` also
// the other half from the previous position.
void rebuildTrailRelative(const cParticleGenerator& gen, ParticleRecord& particle, u32 n, bool both);

// The record a trail kind keeps behind the three trail arrays (48n bytes after the arrays' start).
struct TrailTailRecord {
    static constexpr u32 kHasWidthByte = 18; // inside the spawn copy: 1 when the width is positive

    u8 mSpawn[32]; // the first 32 bytes of the particle's ParticleSpawnParams
    f32 mWidth;
    u8 mReserved36[12];
    f32 mLength[2]; // the trail length, per half
    u8 mReserved56[8];
    Vector4 mVector[2]; // per half; scales the jitter
    u8 mReserved96[16];
    Vector4 mAmplitude; // the jitter amplitude (x, y, z)
    u32 mRandomCounter; // the particle's own index into the float random table
    u8 mReserved132[12];
};
static_assert(offsetof(TrailTailRecord, mWidth) == 32 && offsetof(TrailTailRecord, mLength) == 48);
static_assert(offsetof(TrailTailRecord, mVector) == 64 && offsetof(TrailTailRecord, mAmplitude) == 112);
static_assert(offsetof(TrailTailRecord, mRandomCounter) == 128 && sizeof(TrailTailRecord) == 144);

// The tail record of a particle with n trail points.
TrailTailRecord& trailTail(const cParticleGenerator& gen, ParticleRecord& particle, u32 n);
// initTrailPoints with the tail: its width (base + a float draw of mCounterB x range) first, then
// the points, then the spawn record copied in and its byte 18 set to (width > 0).
void initTrailPointsWithTail(cParticleGenerator& gen, ParticleRecord& particle, u32 n, f32 widthBase,
                             f32 widthRange, const ParticleSpawnParams& spawn);
// The jagged trail's offsets into the absolute array: the ends 0, each inner point a draw of
// (float - 0.5) per axis from the tail's own counter, times v = tail amplitude x tail vector x the
// particle's scalar B (current halves). `params` (trail parameter block) +120 bit 9 limits |v| to
// the current trail length / (n - 1); bit 8 eases v along the trail (the ease values at +112 and
// +116), rising to the middle and falling again. A trail of fewer than 2 points is left alone.
void jitterTrailPoints(const cParticleGenerator& gen, ParticleRecord& particle, u32 n,
                       const EffectDataView& params);

// A vector and a scalar that a trail particle animates per step (64 bytes, in its motion area).
struct TrailMotionRecord {
    Vector4 mVector[2];
    Vector3 mVelocity; // or the vector track's three randoms
    f32 mValue[2];
    f32 mStep; // the scalar's increment per step, or its track random
    u32 mReserved;
};
static_assert(offsetof(TrailMotionRecord, mVelocity) == 32 && offsetof(TrailMotionRecord, mValue) == 48);
static_assert(offsetof(TrailMotionRecord, mStep) == 56 && sizeof(TrailMotionRecord) == 64);

// One step of `record` by the motion parameter block `params`: with state bit 22 the scalar's
// current half is the float track at params +50 (an offset into the particle block), never below
// 0; else with state bit 9 it is the previous half plus the step, and the step is damped by
// params +72. Then, with state bit 21 or 10, the vector steps (track offset params +76, damping
// params +52). False when the integrated scalar reached 0 or less (the vector is then not stepped).
bool stepMotionRecord(cParticleGenerator& gen, ParticleRecord& particle, TrailMotionRecord& record,
                      const EffectDataView& params);

// Cumulative chord lengths along the Hermite segment from A to B (tangents B - A at A and C - B at
// B), sampled at (m + 1) / count: out[m] := start + the length to sample m, out[count - 1] ends at
// B. Returns the last entry (start when count is 0).
f32 hermiteArcLengths(f32* out, const Vector4& a, const Vector4& b, const Vector4& c, f32 start, u32 count);
// Cumulative chord lengths along the cubic through four points (s = 0..3) from points[segment],
// sampled at segment + m / count for m = 1 .. count - 1, the last entry ending at
// points[segment + 1]; `segment` is 0, 1 or 2. Returns the last entry (start when count is 0).
f32 cubicArcLengths(f32* out, const Vector4* points, u32 segment, f32 start, u32 count);

// The chain passes over the live particles, head first. Each chain runs from the particle's
// position at the frame fraction to `target` applied to the anchor point at the start of the
// particle's chain parameters (mRecordSize bytes from its record start; translation included).
// Particles without a strip-buffer descriptor are passed over.
// A: the relax step at the owner's time rate; a particle asking for a reset (state bit 13) is
// first re-laid and relaxed and the request cleared. Bit 4 of the chain block's byte 0 adds the
// generator's frame offset times the time rate as an external force.
void updateStripChainsA(cParticleGenerator& gen, const EffectDataView& chainBlock, const Matrix44& target);
// B: the curve step shaped by `stripBlock`.
void updateStripChainsB(cParticleGenerator& gen, const EffectDataView& stripBlock, const Matrix44& target);
// C: the curve step with the jagged offsets, from the jitter state behind the chain parameters
// (StripJitterChainData). Chains of fewer than 2 nodes are left alone.
void updateStripChainsC(cParticleGenerator& gen, const EffectDataView& stripBlock, const Matrix44& target);
// D: the chain laid straight.
void updateStripChainsD(cParticleGenerator& gen, const Matrix44& target);

// The kind data of a jagged strip particle: its chain parameters, then its jitter state.
struct StripJitterChainData {
    StripChainParams mChain;
    StripJitterParams mJitter;
};
static_assert(offsetof(StripJitterChainData, mJitter) == 192);

// The fields of a strip path's vertex block (vertex update routine 3) its distance step uses.
struct StripPathVertexBlock {
    // Bits of mMotionFlags.
    static constexpr u16 kStepForward = 0x800;
    static constexpr u16 kStepBackward = 0x1000;

    u8 mHeader[32];
    f32 mSpeed;
    u8 mReserved36[32];
    u16 mMotionFlags;
    u16 mReleaseCountdown;
    f32 mPathDistance[2]; // per position half
    u8 mSpawnCopy[32];
    Vector4 mAngles;
    f32 mCursor[2];
    u16 mStationCount;
    u16 mStation;
    u8 mReserved140[4];
};
static_assert(offsetof(StripPathVertexBlock, mSpeed) == 32 &&
              offsetof(StripPathVertexBlock, mMotionFlags) == 68);
static_assert(offsetof(StripPathVertexBlock, mPathDistance) == 72 &&
              offsetof(StripPathVertexBlock, mStationCount) == 136);
static_assert(offsetof(StripPathVertexBlock, mStation) == 138 && sizeof(StripPathVertexBlock) == 144);

// The path distance of half `half`: the other half's plus the speed; in the stepped modes (flag
// 0x800 forward, 0x1000 backward, both applied in that order) the station moves one on (wrapping on
// a closed draw strip, draw block +120 bit 11, held at 0 and the station count on an open one) and
// the distance is the ease curve at draw block +192 of station / count times the path's total
// length (the last entry of the vertex-type extra block's length table). Without stations the
// station and the distance are 0.
void advancePathDistance(cParticleGenerator& gen, StripPathVertexBlock& block, u32 half);

// Each live particle's extra point block (48 bytes: local point, two world halves) gets its current
// world half := the joint slot's primary matrix rows 0-2 times the local point, w 0; the local
// point as it stands without a joint slot. Nothing without extra point blocks; a block outside the
// pool buffer is passed over.
void transformExtraPoints(cParticleGenerator& gen);
// The particle's attached direction (its extra point block) from the particle block's draw
// material, in the joint slot's primary frame (unturned without a slot); nothing when the blocks
// hold no direction or the particle's lies outside the pool buffer.
void setParticleDirection(cParticleGenerator& gen, const ParticleRecord& particle);
