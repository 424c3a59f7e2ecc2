/*
 * Turns a particle's point list into strip points in arrays the caller owns. The gather functions
 * interpolate the points and share one routine that cuts them to a run of long segments. The build
 * functions put compact 16-byte points in scratch space behind the output and subdivide from there
 * into the wider form, except for the chain strip, which reads the chain's own nodes. The smooth
 * strip joins both paths: it gathers into the scratch space, raises a short run to four control
 * points and then subdivides.
 */
#include "engine/effect/draw/trail_gather.h"

#include "engine/core/math/math_types.h"
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"

#include <cstring>

namespace {

using TrailGatherInterpolate = void (*)(const cParticleGenerator&, const ParticleRecord&, void*, u32);
using TrailGatherFind = bool (*)(const cParticleGenerator&, const void*, u32, u32[2]);

// The stride and both callbacks must belong to the same point form, because the points are stepped
// over as raw bytes.
u32 trailGatherCut(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n,
                   u32 stride, TrailGatherInterpolate interpolate, TrailGatherFind find) {
    // One point has no segment, and for n of 0 the unsigned n - 1 below would wrap round.
    if (n < 2)
        return 0;
    interpolate(gen, particle, out, n);
    u32 run[2];
    if (!find(gen, out, n - 1, run))
        return 0;
    // Segments run[0] .. run[1] - 1 are long: their points run[0] .. run[1] are kept.
    const u32 first = run[0];
    // A run of {2, 5} means segments 2, 3 and 4, so points 2 to 5 are kept: 5 - 2 + 1 = 4.
    const u32 kept = run[1] - first + 1;
    if (first != 0) {
        auto* p = static_cast<u8*>(out);
        // Front to back, so no point is overwritten before it has been moved. Only the position is
        // copied; the other bytes of each point stay where they are.
        for (u32 i = 0; i < kept; ++i)
            std::memmove(p + i * stride, p + (first + i) * stride, 3 * sizeof(f32));
    }
    return kept;
}

// Where the build routines keep their 16-byte scratch points.
Vector4* trailGatherScratch(void* out, u32 stride, u32 n, u32 k) {
    const u64 points = u64{n} + u64{k} * (n - 1);
    return reinterpret_cast<Vector4*>(static_cast<u8*>(out) + points * stride);
}

Vector4 trailGatherAlong(const Vector4& from, const Vector4& to, f32 t) {
    return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t, 0.0f};
}

} // namespace

u32 gatherTrailPoints(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n) {
    return trailGatherCut(gen, particle, out, n, 64, interpolateTrailPoints, findFirstLongSegment);
}

u32 gatherTrailPointsC(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n) {
    return trailGatherCut(gen, particle, out, n, 32, interpolateTrailPointsC, findFirstLongSegmentC);
}

u32 gatherTrailPointsB(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n) {
    // The moved points keep the w of 0 the interpolation wrote.
    return trailGatherCut(gen, particle, out, n, 16, interpolateTrailPointsB, findFirstLongSegmentB);
}

u32 buildStrip(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n, u32 k) {
    if (n < 4) {
        interpolateTrailPoints(gen, particle, out, n);
        return n;
    }
    Vector4* scratch = trailGatherScratch(out, 64, n, k);
    // The input sits past the last strip point, so the subdivision can write its output without
    // running over points it has yet to read.
    interpolateTrailPointsB(gen, particle, scratch, n);
    return subdivideStripPoints(out, 64, scratch, n, k);
}

u32 buildStripC(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n, u32 k) {
    if (n < 4) {
        interpolateTrailPointsC(gen, particle, out, n);
        return n;
    }
    Vector4* scratch = trailGatherScratch(out, 32, n, k);
    interpolateTrailPointsB(gen, particle, scratch, n);
    return subdivideStripCurveB(out, scratch, n, k);
}

u32 buildChainStrip(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n, u32 k) {
    // The particle's index picks its chain descriptor, so it is checked against the capacity
    // before the array is read.
    if (gen.mpStripBuffers == nullptr || particle.mIndex >= gen.mCapacity)
        return 0;
    const auto& chain = static_cast<const ChainDescriptor*>(gen.mpStripBuffers)[particle.mIndex];
    if (chain.mpNodes == nullptr)
        return 0;
    // No more points than the chain holds.
    const u32 count = n < chain.mNodeCount ? n : chain.mNodeCount;
    return subdivideStripPoints(out, 64, chain.mpNodes, count, k);
}

u32 buildSmoothStripC(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n,
                      u32 k) {
    if (n < 4)
        return gatherTrailPointsC(gen, particle, out, n);
    Vector4* s = trailGatherScratch(out, 32, n, k);
    u32 a = gatherTrailPointsB(gen, particle, s, n);
    if (a < 2)
        return 0;
    constexpr f32 kThird = 0.33333334f;
    constexpr f32 kTwoThirds = 0.6666667f;
    // Evenly spaced control points keep the cubic straight: x of 0 and 3 becomes 0, 1, 2, 3. n is
    // at least 4 here, so the scratch has room for the added points.
    if (a == 2) {
        const Vector4 p0 = s[0], p1 = s[1];
        s[1] = trailGatherAlong(p0, p1, kThird);
        s[2] = trailGatherAlong(p0, p1, kTwoThirds);
        s[3] = p1;
        a = 4;
    } else if (a == 3) {
        // The control points of the quadratic through P0 and P2 with P1 as its control.
        const Vector4 p0 = s[0], p1 = s[1], p2 = s[2];
        // For x of 0, 3, 0 the inner controls are both 2, and the cubic passes through 1.5
        // halfway, just as the quadratic does.
        s[1] = trailGatherAlong(p0, p1, kTwoThirds);
        s[2] = trailGatherAlong(p2, p1, kTwoThirds);
        s[3] = p2;
        a = 4;
    }
    // The scratch was placed for n points and the run is never longer than that, so the strip
    // still ends before it.
    return subdivideStripCurveB(out, s, a, k);
}

void prepareStripVertices(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n) {
    interpolateTrailPoints(gen, particle, out, n);
}

void prepareStripVerticesC(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n) {
    interpolateTrailPointsC(gen, particle, out, n);
}

void prepareStripVerticesB(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n) {
    interpolateTrailPointsB(gen, particle, out, n);
}
