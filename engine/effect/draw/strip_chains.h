#pragma once

// Point-list routines of the line-like particle kinds: cubic smoothing of a strip's points, the
// search for the first run of long segments, and the lookup of a distance in a cumulative table.
// They work on caller-owned arrays and allocate nothing.

#include "engine/core/math/math_types.h"
#include "engine/effect/effect_data_view.h"

class cParticleGenerator;
struct ParticleRecord;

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
// D: the chain laid straight.
void updateStripChainsD(cParticleGenerator& gen, const Matrix44& target);

// Each live particle's extra point block (48 bytes: local point, two world halves) gets its current
// world half := the joint slot's primary matrix rows 0-2 times the local point, w 0; the local
// point as it stands without a joint slot. Nothing without extra point blocks; a block outside the
// pool buffer is passed over.
void transformExtraPoints(cParticleGenerator& gen);
