#pragma once

// The strip points a line-like kind draws from a particle's point list: the points between the last
// two steps in world space, cut to their first run of long segments and, from four points on,
// smoothed by cubic subdivision. Each form differs only in the stride of the points it writes (64,
// 32 or 16 bytes, the first three f32 the position). They write caller-owned arrays and allocate
// nothing.

#include "port/sys/types.h"

class cParticleGenerator;
struct ParticleRecord;

// The particle's n points at the frame fraction, cut to the first run of segments longer than the
// generator's threshold and moved to the front. Returns the points kept: 0 when no segment is long
// (or n is below 2). 64-byte points (x, y, z written); C: 32-byte points; B: 16-byte points, w 0.
// `out` holds n points.
u32 gatherTrailPoints(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n);
u32 gatherTrailPointsC(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n);
u32 gatherTrailPointsB(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n);

// The build routines' `out` holds n + k (n - 1) strip points followed by room for n 16-byte
// scratch points; the scratch list is placed right behind that many strip points.

// The particle's n points at the frame fraction, uncut: below 4 points as they are, else
// subdivided with k points in each segment. The points written. 64-byte points; C: 32-byte points.
u32 buildStrip(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n, u32 k);
u32 buildStripC(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n, u32 k);
// The first n points of the particle's chain (no more than it holds) subdivided into 64-byte
// points. 0 without a chain.
u32 buildChainStrip(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n, u32 k);
// The gathered (cut) points into 32-byte points: below 4 points as gathered; else the run is
// subdivided, a run of 2 as a straight cubic and a run of 3 as the quadratic through its middle
// point raised to a cubic. 0 when fewer than 2 points are kept.
u32 buildSmoothStripC(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n, u32 k);

// The particle's n points at the frame fraction, uncut: 64-byte points; C: 32-byte points; B:
// 16-byte points, w 0 (the billboard strip's point list).
void prepareStripVertices(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n);
void prepareStripVerticesC(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n);
void prepareStripVerticesB(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n);
