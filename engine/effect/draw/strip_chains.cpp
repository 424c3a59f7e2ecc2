/*
 * Supplies the points that strip and trail particles are drawn from and lays out the memory behind
 * them. Chains sit in the generator's attachment area, descriptors first and nodes after, and are
 * picked by a particle's mIndex; trails and chain parameters sit directly behind the particle
 * record. allocStripChains or initStripBuffers has to succeed first: without buffers the chain
 * updates return at once and copyChainPoints gives 0. Values that move are kept in two halves and
 * blended by mTimeFraction. The remaining functions are curve helpers: subdivision, long-segment
 * search, arc-length tables and the distance along a strip path.
 */
#include "engine/effect/draw/strip_chains.h"

#include "engine/core/math/curve_types.h"
#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/chain_layouts.h"
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/effect_unit.h"

#include <cmath>

#include <cstring>
#include <new>

namespace {

// Rows s^0..s^3 of the Lagrange basis of each of the four points.
constexpr f32 kStripChainsBasis[4][4] = {
    {1.0f, -11.0f / 6.0f, 1.0f, -1.0f / 6.0f},
    {0.0f, 3.0f, -5.0f / 2.0f, 1.0f / 2.0f},
    {0.0f, -3.0f / 2.0f, 2.0f, -1.0f / 2.0f},
    {0.0f, 1.0f / 3.0f, -1.0f / 2.0f, 1.0f / 6.0f},
};

// Writes 12 bytes and no more, so whatever follows the position in a wider record survives.
void stripChainsWriteXyz(u8* at, f32 x, f32 y, f32 z) {
    const f32 v[3] = {x, y, z};
    std::memcpy(at, v, sizeof(v));
}

// Reflects inner through end to invent a neighbour beyond the curve: end 0 and inner 1 give -1.
// The cubic then has four points at the first and last segment too.
Vector4 stripChainsMirror(const Vector4& end, const Vector4& inner) {
    return {end.x + (end.x - inner.x), end.y + (end.y - inner.y), end.z + (end.z - inner.z), 0.0f};
}

bool stripChainsFindRun(const cParticleGenerator& gen, const void* points, u32 stride, u32 count,
                        u32 out[2]) {
    return findLongSegmentRun(points, stride, count, gen.mWorldScale, out);
}

} // namespace

// Gives the coefficients of s^0 to s^3 for the cubic that passes p0 to p3 at s = 0, 1, 2, 3.
// Points with x = 0, 1, 2, 3 yield x coefficients 0, 1, 0, 0, so x equals s. The points are read
// again for each row, so out must not overlap them. Every w comes out 0.
void mulLagrange3Split(Vector4 out[4], const Vector4& p0, const Vector4& p1, const Vector4& p2,
                       const Vector4& p3) {
    const Vector4* p[4] = {&p0, &p1, &p2, &p3};
    for (u32 row = 0; row < 4; ++row) {
        Vector4 r{0.0f, 0.0f, 0.0f, 0.0f};
        for (u32 k = 0; k < 4; ++k) {
            const f32 b = kStripChainsBasis[k][row];
            r.x += p[k]->x * b;
            r.y += p[k]->y * b;
            r.z += p[k]->z * b;
        }
        out[row] = r;
    }
}

void mulLagrange3(Vector4 out[4], const Vector4* points) {
    mulLagrange3Split(out, points[0], points[1], points[2], points[3]);
}

// Writes n + (n - 1) * k positions and returns that number: 3 points with k = 2 give 7. The output
// needs room for all of them, and must not overlap the input, which is still read while writing.
// With n below 2 the points are copied and n is returned.
u32 subdivideStripPoints(void* out, u32 outStride, const Vector4* in, u32 n, u32 k) {
    auto* dst = static_cast<u8*>(out);
    if (n < 2) {
        // No segment to smooth.
        for (u32 i = 0; i < n; ++i)
            stripChainsWriteXyz(dst + i * outStride, in[i].x, in[i].y, in[i].z);
        return n;
    }
    u32 o = 0;
    stripChainsWriteXyz(dst, in[0].x, in[0].y, in[0].z);
    ++o;
    const f32 step = 1.0f / static_cast<f32>(k + 1);
    for (u32 i = 0; i + 1 < n; ++i) {
        // Each segment gets its own cubic through the two segment ends and one neighbour on either
        // side, so every input point lies on the curve.
        const Vector4 before = i == 0 ? stripChainsMirror(in[0], in[1]) : in[i - 1];
        const Vector4 after = i + 2 < n ? in[i + 2] : stripChainsMirror(in[n - 1], in[n - 2]);
        Vector4 c[4];
        mulLagrange3Split(c, before, in[i], in[i + 1], after);
        for (u32 j = 1; j <= k; ++j) {
            // The segment runs from s = 1 to s = 2, as the point before it sits at s = 0. With k =
            // 3 the samples are at 1.25, 1.5 and 1.75.
            const f32 s = 1.0f + static_cast<f32>(j) * step;
            stripChainsWriteXyz(dst + o * outStride, ((c[3].x * s + c[2].x) * s + c[1].x) * s + c[0].x,
                                ((c[3].y * s + c[2].y) * s + c[1].y) * s + c[0].y,
                                ((c[3].z * s + c[2].z) * s + c[1].z) * s + c[0].z);
            ++o;
        }
        // The end point is copied rather than evaluated, so rounding cannot move it and adjoining
        // segments meet exactly.
        stripChainsWriteXyz(dst + o * outStride, in[i + 1].x, in[i + 1].y, in[i + 1].z);
        ++o;
    }
    return o;
}

// The stride equals sizeof(ParticleVertex), whose position comes first; the input is packed
// Vector4.
u32 cParticleGenerator::subdivideStripCurve(void* out, const void* in, u32 n, u32 k) {
    return subdivideStripPoints(out, 64, static_cast<const Vector4*>(in), n, k);
}

u32 subdivideStripCurveB(void* out, const void* in, u32 n, u32 k) {
    return subdivideStripPoints(out, 32, static_cast<const Vector4*>(in), n, k);
}

// Finds the first unbroken run of long segments. Here count is a number of segments, so count + 1
// points are read. On success out holds the first long segment and the index just past the run:
// short, long, long, short gives {1, 3}. Without a long segment out is {count, 0} and the result
// is false.
bool findLongSegmentRun(const void* points, u32 stride, u32 count, f32 worldScale, u32 out[2]) {
    const auto* base = static_cast<const u8*>(points);
    // Compared with a squared length, which saves the root and makes the limit follow the world
    // scale: at scale 2 it is 0.4, a segment of about 0.63 units.
    const f32 threshold = 0.1f * worldScale * worldScale;
    auto isLong = [&](u32 i) {
        f32 a[3];
        f32 b[3];
        std::memcpy(a, base + i * stride, sizeof(a));
        std::memcpy(b, base + (i + 1) * stride, sizeof(b));
        const f32 dx = b[0] - a[0];
        const f32 dy = b[1] - a[1];
        const f32 dz = b[2] - a[2];
        return dx * dx + dy * dy + dz * dz > threshold;
    };
    u32 i = 0;
    while (i < count && !isLong(i))
        ++i;
    if (i == count) {
        out[0] = count;
        out[1] = 0;
        return false;
    }
    u32 j = i + 1;
    while (j < count && isLong(j))
        ++j;
    out[0] = i;
    out[1] = j;
    return true;
}

bool findFirstLongSegment(const cParticleGenerator& gen, const void* points, u32 count, u32 out[2]) {
    return stripChainsFindRun(gen, points, 64, count, out);
}

bool findFirstLongSegmentB(const cParticleGenerator& gen, const void* points, u32 count, u32 out[2]) {
    return stripChainsFindRun(gen, points, 16, count, out);
}

bool findFirstLongSegmentC(const cParticleGenerator& gen, const void* points, u32 count, u32 out[2]) {
    return stripChainsFindRun(gen, points, 32, count, out);
}

// Turns a value into a fractional position in an ascending table, where key i stands at position i
// + 1 and an implied 0 stands at position 0. For the table 1, 2, 4 the value 3 gives 2.5; a value
// at or past the last key gives end. startIndex lets a caller resume a scan, but the value must
// not lie below the key before it, or the fraction turns negative.
f32 countKeysToTime(const f32* table, u32 end, f32 value, f32 startIndex) {
    u32 i = startIndex > 0.0f ? static_cast<u32>(startIndex) : 0u;
    f32 prev = i == 0 || i > end ? 0.0f : table[i - 1];
    for (; i < end; ++i) {
        if (value < table[i]) {
            const f32 span = table[i] - prev;
            // A repeated key leaves no span to divide; the position is the key itself.
            if (!(span > 0.0f))
                return static_cast<f32>(i);
            return static_cast<f32>(i) + (value - prev) / span;
        }
        prev = table[i];
    }
    return static_cast<f32>(end);
}

namespace {

constexpr u32 kStripChainsDescriptorBytes = sizeof(ChainDescriptor);
constexpr u32 kStripChainsNoChains = 4;

// Rounds up to a multiple of 16: 33 becomes 48 and 32 stays.
u32 stripChainsAlign16(u64 v) {
    return static_cast<u32>((v + 15u) & ~u64{15});
}

// The trail starts mRecordSize bytes into the particle: n relative points for half 0, n for half
// 1, then n points in a third array. The position of the later arrays depends on n, so all trail
// functions must be given the same n for a particle.
Vector4* stripChainsTrail(const cParticleGenerator& gen, const ParticleRecord& particle) {
    auto* base = reinterpret_cast<u8*>(const_cast<ParticleRecord*>(&particle));
    return reinterpret_cast<Vector4*>(base + gen.mRecordSize);
}

// Trail points are stored relative to the particle's position in the same half, so each is made
// absolute before blending. A previous point 1 at position 10 and a current point 2 at position 12
// give 11 and 14, and 12.5 at t = 0.5.
void stripChainsInterpolate(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n,
                            u32 stride, bool writeW) {
    const Vector4* trail = stripChainsTrail(gen, particle);
    const Vector4* cur = trail + (particle.currentHalf() ? n : 0);
    const Vector4* prev = trail + (particle.currentHalf() ? 0 : n);
    const Vector4& c = particle.mPos[particle.currentHalf()];
    const Vector4& q = particle.mPos[particle.previousHalf()];
    const f32 t = gen.mTimeFraction;
    auto* dst = static_cast<u8*>(out);
    for (u32 i = 0; i < n; ++i) {
        const f32 px = prev[i].x + q.x, py = prev[i].y + q.y, pz = prev[i].z + q.z;
        const f32 cx = cur[i].x + c.x, cy = cur[i].y + c.y, cz = cur[i].z + c.z;
        stripChainsWriteXyz(dst + i * stride, px + (cx - px) * t, py + (cy - py) * t, pz + (cz - pz) * t);
        // Asked for only by the 16-byte form, where the fourth float belongs to the point; in the
        // wider strides those bytes are left to the caller.
        if (writeW) {
            const f32 w = 0.0f;
            std::memcpy(dst + i * stride + 12, &w, sizeof(w));
        }
    }
}

f32 stripChainsChord(const Vector4& a, const Vector4& b) {
    const f32 dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

// Room for one descriptor and one set of points per particle of capacity, not per live particle,
// since mIndex addresses them directly. Type 4 or no points needs nothing and gives 0.
u32 stripBufferBytes(u32 capacity, u32 chainType, u32 points) {
    if (chainType == kStripChainsNoChains || points == 0)
        return 0;
    return stripChainsAlign16(u64{capacity} *
                              (u64{indexBytesForType(chainType, points)} + kStripChainsDescriptorBytes));
}

bool allocStripChains(cParticleGenerator& gen, u32 chainType, u32 pointsPerChain) {
    const u32 bytes = stripBufferBytes(gen.mCapacity, chainType, pointsPerChain);
    if (!gen.sizeVertexWork(bytes))
        return false;
    // The chains take the last bytes of the attachment area, so mAttachSize is read only after
    // sizeVertexWork has succeeded. Were the area smaller than bytes, the subtraction would wrap
    // and the range check in initStripBuffers would refuse it.
    return initStripBuffers(gen, chainType, pointsPerChain, bytes, gen.mAttachSize - bytes);
}

bool initStripBuffers(cParticleGenerator& gen, u32 chainType, u32 pointsPerChain, u32 size, u32 offset) {
    // Cleared before any check and set again only at the end, so a failed call leaves no buffers
    // for the updates to walk. A size of 0 counts as success without chains.
    gen.mpStripBuffers = nullptr;
    if (size == 0)
        return true;
    const u64 pointBytes = indexBytesForType(chainType, pointsPerChain);
    // Counted anew in 64 bits, so a non-zero size that was cut to 32 bits shows up as too small.
    const u64 needed = u64{gen.mCapacity} * (kStripChainsDescriptorBytes + pointBytes);
    // A size or offset that does not match the area would lay chains outside it.
    if (gen.mpAttachArea == nullptr || needed > size || u64{offset} + size > gen.mAttachSize)
        return false;
    auto* area = static_cast<u8*>(gen.mpAttachArea) + offset;
    auto* descriptors = reinterpret_cast<ChainDescriptor*>(area);
    u8* points = area + u64{gen.mCapacity} * kStripChainsDescriptorBytes;
    for (u32 i = 0; i < gen.mCapacity; ++i) {
        // Descriptors are built in place and only point at their nodes; both belong to the
        // attachment area, so they must not be used once it is released or moved.
        ChainDescriptor* d = new (descriptors + i) ChainDescriptor;
        d->init(reinterpret_cast<Vector4*>(points + i * pointBytes), chainType, pointsPerChain);
    }
    gen.mpStripBuffers = area;
    return true;
}

// Copies at most n node positions into 64-byte records and returns how many were written. That can
// be fewer than n, and is 0 for a particle without a chain, so the caller must go by the result.
u32 copyChainPoints(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n) {
    if (gen.mpStripBuffers == nullptr || particle.mIndex >= gen.mCapacity)
        return 0;
    const auto& d = static_cast<const ChainDescriptor*>(gen.mpStripBuffers)[particle.mIndex];
    if (d.mpNodes == nullptr)
        return 0;
    const u32 count = n < d.mNodeCount ? n : d.mNodeCount;
    auto* dst = static_cast<u8*>(out);
    for (u32 i = 0; i < count; ++i)
        stripChainsWriteXyz(dst + i * 64, d.mpNodes[i].x, d.mpNodes[i].y, d.mpNodes[i].z);
    return count;
}

void interpolateTrailPoints(const cParticleGenerator& gen, const ParticleRecord& particle, void* out, u32 n) {
    stripChainsInterpolate(gen, particle, out, n, 64, false);
}

void interpolateTrailPointsB(const cParticleGenerator& gen, const ParticleRecord& particle, void* out,
                             u32 n) {
    stripChainsInterpolate(gen, particle, out, n, 16, true);
}

void interpolateTrailPointsC(const cParticleGenerator& gen, const ParticleRecord& particle, void* out,
                             u32 n) {
    stripChainsInterpolate(gen, particle, out, n, 32, false);
}

// Starts the trail collapsed: zero offsets in both halves put every point on the particle itself,
// and the third array holds its current position.
void initTrailPoints(const cParticleGenerator& gen, ParticleRecord& particle, u32 n) {
    Vector4* trail = stripChainsTrail(gen, particle);
    const Vector4& p = particle.mPos[particle.currentHalf()];
    for (u32 i = 0; i < n; ++i) {
        trail[n + i] = {};
        trail[i] = {};
        trail[2 * n + i] = {p.x, p.y, p.z, 0.0f};
    }
}

// Derives the relative offsets from the absolute points of the third array. Rewriting only the
// current half lets the interpolation move from the old shape to the new one. With both set, each
// half adds back to the same absolute point, so the trail stands still at every t.
void rebuildTrailRelative(const cParticleGenerator& gen, ParticleRecord& particle, u32 n, bool both) {
    Vector4* trail = stripChainsTrail(gen, particle);
    Vector4* cur = trail + (particle.currentHalf() ? n : 0);
    Vector4* other = trail + (particle.currentHalf() ? 0 : n);
    const Vector4* absolute = trail + 2 * n;
    const Vector4& c = particle.mPos[particle.currentHalf()];
    const Vector4& q = particle.mPos[particle.previousHalf()];
    for (u32 i = 0; i < n; ++i) {
        cur[i] = {absolute[i].x - c.x, absolute[i].y - c.y, absolute[i].z - c.z, 0.0f};
        if (both)
            other[i] = {absolute[i].x - q.x, absolute[i].y - q.y, absolute[i].z - q.z, 0.0f};
    }
}

TrailTailRecord& trailTail(const cParticleGenerator& gen, ParticleRecord& particle, u32 n) {
    // Three arrays of n 16-byte points keep the tail 16-byte aligned.
    return *reinterpret_cast<TrailTailRecord*>(stripChainsTrail(gen, particle) + 3 * n);
}

void initTrailPointsWithTail(cParticleGenerator& gen, ParticleRecord& particle, u32 n, f32 widthBase,
                             f32 widthRange, const ParticleSpawnParams& spawn) {
    TrailTailRecord& tail = trailTail(gen, particle, n);
    // The width is one random draw scaled into the given range: base 2, range 0.5 and a draw of
    // 0.5 give 2.25.
    tail.mWidth = EffectRandomTable::nextFloat(gen.mCounterB) * widthRange + widthBase;
    initTrailPoints(gen, particle, n);
    std::memcpy(tail.mSpawn, &spawn, sizeof(tail.mSpawn));
    // Must follow the copy, which would otherwise overwrite this byte with the spawn data's own.
    tail.mSpawn[TrailTailRecord::kHasWidthByte] = tail.mWidth > 0.0f ? 1 : 0;
}

namespace {
constexpr u32 kStripChainsTrailEaseP1 = 112;
constexpr u32 kStripChainsTrailEaseP2 = 116;
constexpr u32 kStripChainsTrailFlags = 120;
constexpr u16 kStripChainsTrailEase = 1u << 8;
constexpr u16 kStripChainsTrailLimit = 1u << 9;
} // namespace

// Fills the third array with random offsets, while both end points stay at zero. The offsets are
// written from scratch on each call and do not build on the previous ones. Below two points there
// are no two ends, and nothing is written.
void jitterTrailPoints(const cParticleGenerator& gen, ParticleRecord& particle, u32 n,
                       const EffectDataView& params) {
    if (n < 2)
        return;
    Vector4* points = stripChainsTrail(gen, particle) + 2 * n;
    TrailTailRecord& tail = trailTail(gen, particle, n);
    const u32 cur = particle.currentHalf();
    points[0] = {};
    points[n - 1] = {};
    const Vector4& amp = tail.mAmplitude;
    const Vector4& vec = tail.mVector[cur];
    const f32 s = particle.mScalarB[cur];
    f32 v[3] = {amp.x * vec.x * s, amp.y * vec.y * s, amp.z * vec.z * s};
    const u16 flags = params.u16At(kStripChainsTrailFlags);
    if ((flags & kStripChainsTrailLimit) != 0) {
        // Caps the length of the amplitude vector at the average segment length: length 8 with 5
        // points gives 2. All three components shrink by one factor, so their proportions are
        // kept.
        const f32 limit = tail.mLength[cur] / static_cast<f32>(n - 1);
        const f32 l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l > limit) {
            const f32 k = limit / l;
            for (f32& c : v)
                c *= k;
        }
    }
    const EaseCurve ease{params.f32At(kStripChainsTrailEaseP1), params.f32At(kStripChainsTrailEaseP2)};
    const f32 h = static_cast<f32>(n - 1) * 0.5f;
    for (u32 i = 1; i + 1 < n; ++i) {
        // Subtracting 0.5 lets the offset go either way: a draw of 0.75 gives a quarter of v, a
        // draw of 0.25 minus a quarter.
        const f32 x = EffectRandomTable::nextFloat(tail.mRandomCounter) - 0.5f;
        const f32 y = EffectRandomTable::nextFloat(tail.mRandomCounter) - 0.5f;
        const f32 z = EffectRandomTable::nextFloat(tail.mRandomCounter) - 0.5f;
        f32 e = 1.0f;
        if ((flags & kStripChainsTrailEase) != 0) {
            const f32 fi = static_cast<f32>(i);
            // The ease input climbs to 1 at the middle and falls back symmetrically. With 5 points
            // h is 2, and points 1, 2 and 3 get 0.5, 1 and 0.5.
            e = ease.evaluate(fi < h ? fi / h : 1.0f - (fi - h) / h);
        }
        points[i] = {x * v[0] * e, y * v[1] * e, z * v[2] * e, 0.0f};
    }
}

namespace {
constexpr u32 kStripChainsStateScalarTrack = 1u << 22;
constexpr u32 kStripChainsStateScalarIntegrates = 1u << 9;
constexpr u32 kStripChainsMotionScalarTrack = 50;
constexpr u32 kStripChainsMotionVectorDamping = 52;
constexpr u32 kStripChainsMotionScalarDamping = 72;
constexpr u32 kStripChainsMotionVectorTrack = 76;
} // namespace

// Advances the scalar and then the vector for the current half. A scalar track takes precedence
// over integration; with neither bit set the scalar's current half is left as it is. False means
// an integrated scalar has reached zero, and the vector is then not advanced.
bool stepMotionRecord(cParticleGenerator& gen, ParticleRecord& particle, TrailMotionRecord& record,
                      const EffectDataView& params) {
    const u32 cur = particle.currentHalf();
    if ((particle.mParticleState & kStripChainsStateScalarTrack) != 0) {
        const KeyTrack track = KeyTrack::at(gen.mParticleBlock, params.u16At(kStripChainsMotionScalarTrack));
        const f32 v =
            evalKeyTrackFloat(track, selectTrackTime(gen.trackClocks(particle.mAge), track), record.mStep);
        // A track value is held at 0 from below, but unlike the integrated one it does not end the
        // record.
        record.mValue[cur] = v > 0.0f ? v : 0.0f;
    } else if ((particle.mParticleState & kStripChainsStateScalarIntegrates) != 0) {
        // The step is damped after use, so the first one counts in full: value 1, step -0.4 and
        // damping 0.5 give 0.6 now and 0.4 next time.
        record.mValue[cur] = record.mValue[particle.previousHalf()] + record.mStep;
        record.mStep *= params.f32At(kStripChainsMotionScalarDamping);
        if (!(record.mValue[cur] > 0.0f))
            return false;
    }
    if ((particle.mParticleState &
         (cParticleGenerator::kStateVectorFromTrack | cParticleGenerator::kStateVectorIntegrates)) != 0)
        gen.updateVectorTrack(&particle, record.mVector, &record.mVelocity,
                              params.u16At(kStripChainsMotionVectorTrack),
                              params.f32At(kStripChainsMotionVectorDamping));
    return true;
}

// Appends the running length of the curve from a to b, measured as count straight chords. The
// curve leaves a along b - a and reaches b along c - b. The result continues from start and can be
// passed as the next segment's start, making one ascending table. With count 1, a at the origin, b
// at (3, 4, 0) and start 10, out[0] is 15. A count of 0 writes nothing.
f32 hermiteArcLengths(f32* out, const Vector4& a, const Vector4& b, const Vector4& c, f32 start, u32 count) {
    if (count == 0)
        return start;
    const Vector4 ta{b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
    const Vector4 tb{c.x - b.x, c.y - b.y, c.z - b.z, 0.0f};
    f32 length = start;
    Vector4 last = a;
    for (u32 m = 0; m + 1 < count; ++m) {
        const f32 s = static_cast<f32>(m + 1) / static_cast<f32>(count);
        const f32 s2 = s * s, s3 = s2 * s;
        const f32 h00 = 2.0f * s3 - 3.0f * s2 + 1.0f, h10 = s3 - 2.0f * s2 + s;
        const f32 h01 = -2.0f * s3 + 3.0f * s2, h11 = s3 - s2;
        const Vector4 p{h00 * a.x + h10 * ta.x + h01 * b.x + h11 * tb.x,
                        h00 * a.y + h10 * ta.y + h01 * b.y + h11 * tb.y,
                        h00 * a.z + h10 * ta.z + h01 * b.z + h11 * tb.z, 0.0f};
        length += stripChainsChord(last, p);
        out[m] = length;
        last = p;
    }
    // The last chord ends on b itself, so the following segment starts where this one stopped.
    length += stripChainsChord(last, b);
    out[count - 1] = length;
    return length;
}

// Does the same for one of the three segments of the cubic through four points. Segment 1 with
// count 4 samples s = 1.25, 1.5 and 1.75 and closes on points[2]. A segment above 2 has no end
// point; it writes nothing and returns start.
f32 cubicArcLengths(f32* out, const Vector4* points, u32 segment, f32 start, u32 count) {
    if (count == 0 || segment > 2)
        return start;
    Vector4 rows[4];
    mulLagrange3(rows, points);
    f32 length = start;
    Vector4 last = points[segment];
    for (u32 m = 1; m < count; ++m) {
        const f32 s = static_cast<f32>(segment) + static_cast<f32>(m) / static_cast<f32>(count);
        const Vector4 p{((rows[3].x * s + rows[2].x) * s + rows[1].x) * s + rows[0].x,
                        ((rows[3].y * s + rows[2].y) * s + rows[1].y) * s + rows[0].y,
                        ((rows[3].z * s + rows[2].z) * s + rows[1].z) * s + rows[0].z, 0.0f};
        length += stripChainsChord(last, p);
        out[m - 1] = length;
        last = p;
    }
    length += stripChainsChord(last, points[segment + 1]);
    out[count - 1] = length;
    return length;
}

namespace {

constexpr u32 kStripChainsResetRequest = 1u << 13;
constexpr u8 kStripChainsScaledForce = 1u << 4;

// The pointers lead into the generator's own memory and are meant for the duration of one step
// call; both ends are absolute positions with w 0.
struct StripChainsEnds {
    ChainDescriptor* chain;
    StripChainParams* params;
    Vector4 start;
    Vector4 end;
};

// Visits each live particle that has a chain with its chain, parameters and ends.
template <typename Step> void stripChainsEach(cParticleGenerator& gen, const Matrix44& target, Step step) {
    if (gen.mpStripBuffers == nullptr)
        return;
    auto* chains = static_cast<ChainDescriptor*>(gen.mpStripBuffers);
    const f32 t = gen.mTimeFraction;
    for (ParticleRecord* p = gen.mpActiveHead; p != nullptr; p = p->mpNext) {
        if (p->mIndex >= gen.mCapacity || chains[p->mIndex].mpNodes == nullptr)
            continue;
        // The parameters share the place behind the record where trail particles keep their
        // points, so a particle can carry only one of the two layouts.
        auto* params = reinterpret_cast<StripChainParams*>(reinterpret_cast<u8*>(p) + gen.mRecordSize);
        Vector4 anchor;
        std::memcpy(&anchor, params->mLeading, sizeof(anchor));
        anchor.w = 0.0f;
        Vector4 end;
        cParticleGenerator::transformPoint(end, target, anchor);
        const Vector4& from = p->mPos[p->previousHalf()];
        const Vector4& to = p->mPos[p->currentHalf()];
        // The start follows the particle's position blended between its halves; the end is the
        // stored anchor carried by the target matrix.
        const Vector4 start{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                            from.z + (to.z - from.z) * t, 0.0f};
        StripChainsEnds ends{&chains[p->mIndex], params, start, {end.x, end.y, end.z, 0.0f}};
        // The list link is read after this call, so a step must not unlink or free the particle.
        step(*p, ends);
    }
}

} // namespace

void updateStripChainsA(cParticleGenerator& gen, const EffectDataView& chainBlock, const Matrix44& target) {
    // Without an owner the rate is 1, so the frame offset enters the force unscaled.
    const f32 rate = gen.mpOwner != nullptr ? gen.mpOwner->mDeltaTimeRate : 1.0f;
    const bool scaled = (chainBlock.u8At(0) & kStripChainsScaledForce) != 0;
    const Vector4 force{gen.mFrameOffset.x * rate, gen.mFrameOffset.y * rate, gen.mFrameOffset.z * rate,
                        0.0f};
    const f32 t = gen.mTimeFraction;
    const f32 scale = gen.mWorldScale;
    stripChainsEach(gen, target, [&](ParticleRecord& p, StripChainsEnds& e) {
        const u32 half = p.currentHalf();
        if ((p.mParticleState & kStripChainsResetRequest) != 0) {
            if (scaled)
                resetAndRelaxChainScaled(*e.chain, *e.params, e.start, e.end, scale, half, t, force);
            else
                resetAndRelaxChain(*e.chain, *e.params, e.start, e.end, scale, half, t);
            // The request is cleared once served, so the reset runs a single time; the ordinary
            // relax step below still follows in the same call.
            p.mParticleState &= ~kStripChainsResetRequest;
        }
        if (scaled)
            e.chain->relaxStepForced(*e.params, e.start, e.end, scale, half, t, rate, force);
        else
            e.chain->relaxStep(*e.params, e.start, e.end, scale, half, t, rate);
    });
}

void updateStripChainsB(cParticleGenerator& gen, const EffectDataView& stripBlock, const Matrix44& target) {
    stripChainsEach(gen, target, [&](ParticleRecord& p, StripChainsEnds& e) {
        e.chain->shapeCurve(stripBlock, *e.params, e.start, e.end, gen.mWorldScale, p.currentHalf(),
                            gen.mTimeFraction);
    });
}

void updateStripChainsC(cParticleGenerator& gen, const EffectDataView& stripBlock, const Matrix44& target) {
    stripChainsEach(gen, target, [&](ParticleRecord& p, StripChainsEnds& e) {
        if (e.chain->mNodeCount < 2)
            return;
        // For this kind the bytes behind the record are a StripJitterChainData, so the pointer is
        // reread as that type before its chain and jitter parts are used.
        auto& data = *reinterpret_cast<StripJitterChainData*>(e.params);
        stepJitterChain(*e.chain, stripBlock, data.mChain, data.mJitter, e.start, e.end, gen.mWorldScale,
                        p.currentHalf(), gen.mTimeFraction);
    });
}

void updateStripChainsD(cParticleGenerator& gen, const Matrix44& target) {
    stripChainsEach(gen, target, [&](ParticleRecord&, StripChainsEnds& e) {
        e.chain->fillStraight(*e.params, e.start, e.end);
    });
}

namespace {
constexpr u32 kStripChainsDrawFlags = 120;
constexpr u32 kStripChainsDrawPart = 122;
constexpr u32 kStripChainsDrawSegments = 124;
constexpr u16 kStripChainsClosed = 1u << 11;
} // namespace

namespace {

bool stripChainsClosed(const cParticleGenerator& gen) {
    return (gen.mDrawBlock.u16At(kStripChainsDrawFlags) & kStripChainsClosed) != 0;
}

// Entries of the strip path's length table: samples per segment times the spans of the draw
// strip's part. 0 without a draw strip.
u64 stripChainsPathSamples(const cParticleGenerator& gen) {
    const rEffectStrip* strip = gen.mpElementInfo != nullptr ? gen.mpElementInfo->mpDrawStrip : nullptr;
    if (strip == nullptr)
        return 0;
    u32 vertices = 0;
    u32 triangles = 0;
    strip->partCounts(gen.mDrawBlock.u16At(kStripChainsDrawPart), &vertices, &triangles);
    // An open part of one point or none has no span.
    const u64 spans = stripChainsClosed(gen) ? vertices : (vertices > 0 ? vertices - 1 : 0);
    // With 4 samples per segment, a part of 5 vertices needs 16 entries when open and 20 when
    // closed, as closing adds the span from last to first.
    return u64{gen.mDrawBlock.u32At(kStripChainsDrawSegments)} * spans;
}

} // namespace

// One float per sample, rounded up to 16 bytes: 5 samples take 32. A total that does not fit 32
// bits gives 0 instead of a cut-off size.
u32 cParticleGenerator::calcNodeVertexSize() {
    const u64 bytes = (u64{4} * stripChainsPathSamples(*this) + 15u) & ~u64{15};
    return bytes <= 0xFFFFFFFFu ? static_cast<u32>(bytes) : 0u;
}

namespace {
constexpr u32 kStripChainsLengthTableAt = 32; // after the extra block's two vectors
constexpr u32 kStripChainsStationEase = 192;
} // namespace

// Sets the distance along the strip path for one half. Without a step flag it runs on from the
// other half by mSpeed and leaves the station alone. With one it moves to the neighbouring station
// and takes the eased share of the path's total length.
void advancePathDistance(cParticleGenerator& gen, StripPathVertexBlock& block, u32 half) {
    const u32 h = half & 1u;
    const u16 flags = block.mMotionFlags;
    const bool forward = (flags & StripPathVertexBlock::kStepForward) != 0;
    const bool backward = (flags & StripPathVertexBlock::kStepBackward) != 0;
    if (!forward && !backward) {
        block.mPathDistance[h] = block.mPathDistance[1 - h] + block.mSpeed;
        return;
    }
    const u32 n = block.mStationCount;
    if (n == 0) {
        // No stations to step between.
        block.mStation = 0;
        block.mPathDistance[h] = 0.0f;
        return;
    }
    // A station past the count (not one this routine wrote) counts as the last.
    u32 i = block.mStation < n ? block.mStation : n;
    // On a closed path stations 0 and n are the same place, the start and end of the length.
    // Forward therefore wraps to 0 and backward to n: with n = 4, 3 steps forward to 0 and 1 steps
    // back to 4. An open path stops at 0 and n.
    if (stripChainsClosed(gen)) {
        if (forward)
            i = i + 1 >= n ? 0 : i + 1;
        if (backward)
            i = i > 1 ? i - 1 : n;
    } else {
        if (forward)
            i = i + 1 < n ? i + 1 : n;
        if (backward)
            i = i > 0 ? i - 1 : 0;
    }
    // The table's last entry, read only where the attachment area holds it.
    f32 total = 0.0f;
    const u64 samples = stripChainsPathSamples(gen);
    const auto* area = static_cast<const u8*>(gen.mpAttachArea);
    // The pointer order is checked before the subtraction, which would otherwise turn into a huge
    // unsigned offset, and samples must not be 0 because the last index is samples - 1.
    if (gen.mpVertexExtra != nullptr && area != nullptr && gen.mpVertexExtra >= area && samples != 0) {
        // With 16 samples the last entry lies 32 + 15 * 4 = 92 bytes into the extra block. If it
        // does not fit the area, total stays 0 and so does the distance.
        const u64 at = static_cast<u64>(gen.mpVertexExtra - area) + kStripChainsLengthTableAt +
                       (samples - 1) * sizeof(f32);
        if (at + sizeof(f32) <= gen.mAttachSize)
            std::memcpy(&total, area + at, sizeof(total));
    }
    const EaseCurve ease{gen.mDrawBlock.f32At(kStripChainsStationEase),
                         gen.mDrawBlock.f32At(kStripChainsStationEase + 4)};
    // Station 2 of 4 on a path of length 10 gives ease.evaluate(0.5) * 10.
    block.mPathDistance[h] = ease.evaluate(static_cast<f32>(i) / static_cast<f32>(n)) * total;
    block.mStation = static_cast<u16>(i);
}

namespace {
constexpr u32 kStripChainsExtraPointBytes = 48;
} // namespace

// Does nothing unless the generator's extra points are large enough for a ParticleDirection and
// this particle has one. Without a joint slot the identity matrix serves as the frame.
void setParticleDirection(cParticleGenerator& gen, const ParticleRecord& particle) {
    if (gen.mExtraPointSize < sizeof(ParticleDirection))
        return;
    ParticleDirection* direction = gen.extraPointOf(particle);
    if (direction == nullptr)
        return;
    DrawMaterial material;
    readParticleBlockDrawMaterial(gen.mParticleBlock, material);
    const Matrix44 frame = gen.mpJointSlot != nullptr ? gen.mpJointSlot->mPrimaryMatrix : identityMatrix();
    direction->set(material, frame);
}

// Each 48-byte block holds a local vector followed by its transformed copy for half 0 and half 1.
// The local one is never overwritten, so every call starts from it and no error builds up. Only
// live particles are visited, and a block that would pass the buffer's end is skipped.
void transformExtraPoints(cParticleGenerator& gen) {
    if (gen.mExtraPointSize != kStripChainsExtraPointBytes || gen.mExtraPointOffset == 0 ||
        gen.mpBuffer == nullptr)
        return;
    const EffectJointSlot* slot = gen.mpJointSlot;
    for (ParticleRecord* p = gen.mpActiveHead; p != nullptr; p = p->mpNext) {
        const u64 at = u64{gen.mExtraPointOffset} + u64{p->mIndex} * kStripChainsExtraPointBytes;
        if (at + kStripChainsExtraPointBytes > gen.mBufferSize)
            continue;
        auto* block = reinterpret_cast<Vector4*>(static_cast<u8*>(gen.mpBuffer) + at);
        const Vector4 local = block[0];
        Vector4 world{local.x, local.y, local.z, 0.0f};
        if (slot != nullptr) {
            // Uses the 3x3 part alone, so the vector turns and scales with the joint but does not
            // take on its position. Without a slot it is passed on unchanged.
            const auto& m = slot->mPrimaryMatrix.m;
            world = {local.x * m[0][0] + local.y * m[1][0] + local.z * m[2][0],
                     local.x * m[0][1] + local.y * m[1][1] + local.z * m[2][1],
                     local.x * m[0][2] + local.y * m[1][2] + local.z * m[2][2], 0.0f};
        }
        // Only the current half is written; the other keeps its earlier value.
        block[1 + p->currentHalf()] = world;
    }
}
