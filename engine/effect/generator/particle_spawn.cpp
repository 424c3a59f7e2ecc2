// Spawn shapes, strip picks and the spawn set-up of the vertex blocks.
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_unit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr f32 kSpawnPi = 3.1415927f;
constexpr f32 kSpawnTwoPi = 6.2831855f;
constexpr f32 kSpawnHalfPi = 1.5707964f;

// Common block fields.
constexpr u32 kSpawnCommonStripFlags = 125;
constexpr u32 kSpawnCommonStripPart = 126;
constexpr u32 kSpawnCommonStripMode = 124;
constexpr u32 kSpawnCommonScaleBase = 128;
// Byte offsets into the common block of a random scale, stored as a base and a range: the factor
// is range times a random float plus base. It is applied to the spawn direction when a particle
// has one.
constexpr u32 kSpawnCommonScaleRange = 132;
constexpr u32 kSpawnCommonSpreadCount = 160;
constexpr u32 kSpawnCommonVolumeTrack = 182;
constexpr u32 kSpawnStripModeTriangle = 4;

// Byte offset in the draw block. Bits 0 to 2 of the flags let the spin, the radial speed and the
// phase speed take a random sign; bit 3 aligns the swirl to the spawn direction.
constexpr u32 kSpawnDrawSwirlFlags = 164;
constexpr u8 kSpawnSwirlAligned = 1u << 3;

// Frame flags: a spawn direction, and one in world space.
constexpr u16 kSpawnFrameDirection = 0x80;
constexpr u16 kSpawnFrameWorldDirection = 0x100;

// The pick word and the fraction must stay at these offsets, since the record's layout is shared
// with the tail of the attached vertex block.
static_assert(offsetof(ParticleSpawnParams, mPickWord) == 16 &&
              offsetof(ParticleSpawnParams, mFraction) == 24);
static_assert(offsetof(ParticleSpawnParams, mSecondFraction) + sizeof(f32) ==
              cParticleGenerator::kStripSpawnRecordBytes);
// The attached block keeps the strip spawn record as it is.
static_assert(offsetof(AttachedVertexBlock, mPickWord) - offsetof(AttachedVertexBlock, mSpawnPosition) ==
              offsetof(ParticleSpawnParams, mPickWord));
static_assert(sizeof(AttachedVertexBlock) - offsetof(AttachedVertexBlock, mSpawnPosition) ==
              cParticleGenerator::kStripSpawnRecordBytes);
// The frame flags 0x80 and 0x100 are moved down by 7 and up by this shift into the pick word, so
// 0x80 has to land exactly on kHadDirection.
static_assert(AttachedVertexBlock::kHadDirection == 1u << cParticleGenerator::kPickFrameFlagsShift);

// The spread parameter: evenly over `n` places, both ends included for the boxes (m = n + 1), a turn
// without its start repeated for the others.
f32 spawnSpread(u32 index, u32 shape, u32 n) {
    // With n = 4 a box gives 0, 0.25, 0.5, 0.75, 1 for indices 0 to 4 and starts again at 5; the
    // round shapes give 0 to 0.75 and start again at 4, because 1 would be the same angle as 0. n
    // must not be zero, which the callers check first.
    const u32 m = shape >= 1 && shape <= 3 ? n + 1 : n;
    return static_cast<f32>(index % m) / static_cast<f32>(n);
}

Vector3 spawnScale3(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

// a mod c, 0 for an empty part.
u32 spawnWrap(u32 a, u32 c) {
    return c != 0 ? a % c : 0;
}

// The part above the next lower whole number, so 2.25 gives 0.25.
f32 spawnFrac(f32 x) {
    return x - std::floor(x);
}

} // namespace

// With a source, the particle's own counter is advanced first and then used as the table index, so
// equal start values give equal sequences; as a u16 it wraps from 65535 to 0. Without one, the
// draw goes through the generator's shared mCounterA. Either way the order and number of draws
// decide what later fields receive, so moving a draw changes them all.
f32 cParticleGenerator::spawnFloat(u16* randomSource) {
    if (randomSource != nullptr)
        return EffectRandomTable::floatAt(++*randomSource);
    return EffectRandomTable::nextFloat(mCounterA);
}

u32 cParticleGenerator::spawnInteger(u16* randomSource) {
    if (randomSource != nullptr)
        return EffectRandomTable::integerAt(++*randomSource);
    return EffectRandomTable::nextInteger(mCounterA);
}

// Six consecutive floats, read as one pair per axis: x in 0 and 1, y in 2 and 3, z in 4 and 5. The
// boxes use the first of each pair as a half extent; the round shapes use the pair as base and
// range.
void cParticleGenerator::readShapeParams(const EffectDataView& block, u32 offset, f32 params[6]) {
    for (u32 i = 0; i < 6; ++i)
        params[i] = block.f32At(offset + 4 * i);
}

// Gives a point of the shape around the origin, scaled by m3DScale. One parameter g is either
// spread evenly by index or drawn at random, and the remaining coordinates are random. Shape 0 or
// a shape above 8 gives the origin and draws nothing.
Vector4& cParticleGenerator::spawnInShape(Vector4& out, u32 index, u32 shape, u32 spreadCount,
                                          const f32 params[6], u16* randomSource) {
    out = {};
    if (shape == 0 || shape > 8)
        return out;
    const f32* P = params;
    // An even spread saves this draw, so the random sequence after it is one step shorter than
    // with a spread count of 0.
    const f32 g = spreadCount != 0 ? spawnSpread(index, shape, spreadCount) : spawnFloat(randomSource);
    const f32 theta = kSpawnTwoPi * g;
    // g from 0 to 1 becomes u from -1 to 1 for the boxes: index 1 of a spread of 4 gives g = 0.25
    // and u = -0.5, half way to the negative face.
    const f32 u = 2.0f * g - 1.0f;
    f32 x = 0.0f, y = 0.0f, z = 0.0f;
    switch (shape) {
    case 1: {
        // The draws sit in separate declarators, which run left to right. As arguments of one call
        // their order would be unspecified and the results could differ between compilers.
        const f32 r1 = spawnFloat(randomSource), r2 = spawnFloat(randomSource);
        x = u * P[0], y = (2.0f * r1 - 1.0f) * P[2], z = (2.0f * r2 - 1.0f) * P[4];
        break;
    }
    case 2: {
        const f32 r1 = spawnFloat(randomSource), r2 = spawnFloat(randomSource);
        y = u * P[2], x = (2.0f * r1 - 1.0f) * P[0], z = (2.0f * r2 - 1.0f) * P[4];
        break;
    }
    case 3: {
        const f32 r1 = spawnFloat(randomSource), r2 = spawnFloat(randomSource);
        z = u * P[4], x = (2.0f * r1 - 1.0f) * P[0], y = (2.0f * r2 - 1.0f) * P[2];
        break;
    }
    case 4:
    case 5:
    case 6: {
        const f32 r1 = spawnFloat(randomSource), r2 = spawnFloat(randomSource);
        // k runs from 1 at r1 = 0 down to 0 at r1 = 1 and gathers near 0: r1 = 0.5 already gives
        // about 0.29. Points therefore crowd towards the base radius and thin out towards base
        // plus range.
        const f32 k = 1.0f - fastSin(r1 * kSpawnHalfPi);
        if (shape == 4)
            x = P[0] + r2 * P[1], y = (P[2] + P[3] * k) * fastCos(theta),
            z = (P[4] + P[5] * k) * fastSin(theta);
        else if (shape == 5)
            y = P[2] + r2 * P[3], x = (P[0] + P[1] * k) * fastSin(theta),
            z = (P[4] + P[5] * k) * fastCos(theta);
        else
            z = P[4] + r2 * P[5], x = (P[0] + P[1] * k) * fastCos(theta),
            y = (P[2] + P[3] * k) * fastSin(theta);
        break;
    }
    default: { // 7 sphere, 8 hemisphere
        // Here g is the angle from the y axis: half a turn for the sphere, a quarter for the
        // hemisphere, which keeps cos(phi) from going negative. The angle around the axis is
        // random, so an even spread orders the particles by height.
        const f32 phi = shape == 7 ? kSpawnPi * g : kSpawnPi * g * 0.5f;
        const f32 r1 = spawnFloat(randomSource), r2 = spawnFloat(randomSource), r3 = spawnFloat(randomSource);
        const f32 alpha = kSpawnTwoPi * r1;
        const f32 s = fastSin(r2 * kSpawnHalfPi);
        // The hemisphere takes s itself, so its points crowd towards the outer radius where the
        // sphere's crowd towards the inner one. The y radius has its own linear draw r3 and does
        // not follow k.
        const f32 k = shape == 7 ? 1.0f - s : s;
        x = (P[0] + P[1] * k) * fastSin(alpha) * fastSin(phi);
        z = (P[4] + P[5] * k) * fastCos(alpha) * fastSin(phi);
        y = (P[2] + r3 * P[3]) * fastCos(phi);
        break;
    }
    }
    out = {x * m3DScale.x, y * m3DScale.y, z * m3DScale.z, 0.0f};
    return out;
}

// The counterpart of spawnInShape whose extents come from a key track at the generator's current
// track time. Shape and spread count are taken from the generator's members, not from arguments.
Vector4& cParticleGenerator::spawnInTrackVolume(Vector4& out, u32 index, u16* randomSource) {
    out = {};
    const u32 shape = mShapeKind;
    if (shape == 0 || shape > 8)
        return out;
    const f32 g = mSpreadCount != 0 ? spawnSpread(index, shape, mSpreadCount) : spawnFloat(randomSource);
    const f32 theta = kSpawnTwoPi * g;
    const f32 u = 2.0f * g - 1.0f;
    const KeyTrack track = KeyTrack::at(mCommonBlock, mCommonBlock.u16At(kSpawnCommonVolumeTrack));
    const u32 t = selectGeneratorTrackTime(trackClocks(), track);
    f32 x = 0.0f, y = 0.0f, z = 0.0f;
    if (shape <= 3) {
        // The boxes evaluate the track with zero random inputs, so the result is the plain half
        // extent on each axis and the randomness comes from r1 and r2 alone.
        const Vector4 S = evalKeyTrackVec3(track, t, 0.0f, 0.0f, 0.0f);
        const f32 r1 = spawnFloat(randomSource), r2 = spawnFloat(randomSource);
        if (shape == 1)
            x = u * S.x, y = (2.0f * r1 - 1.0f) * S.y, z = (2.0f * r2 - 1.0f) * S.z;
        else if (shape == 2)
            y = u * S.y, x = (2.0f * r1 - 1.0f) * S.x, z = (2.0f * r2 - 1.0f) * S.z;
        else
            z = u * S.z, x = (2.0f * r1 - 1.0f) * S.x, y = (2.0f * r2 - 1.0f) * S.y;
    } else if (shape <= 6) {
        const f32 r1 = spawnFloat(randomSource), r2 = spawnFloat(randomSource);
        const f32 k = 1.0f - fastSin(r1 * kSpawnHalfPi);
        if (shape == 4) {
            // The random inputs go to the track in axis order: r2 for the component along the
            // cylinder, k for the two radial ones. They replace the base plus range sum of
            // spawnInShape, so nothing is added to S afterwards.
            const Vector4 S = evalKeyTrackVec3(track, t, r2, k, k);
            x = S.x, y = S.y * fastCos(theta), z = S.z * fastSin(theta);
        } else if (shape == 5) {
            const Vector4 S = evalKeyTrackVec3(track, t, k, r2, k);
            y = S.y, x = S.x * fastSin(theta), z = S.z * fastCos(theta);
        } else {
            const Vector4 S = evalKeyTrackVec3(track, t, k, k, r2);
            z = S.z, x = S.x * fastCos(theta), y = S.y * fastSin(theta);
        }
    } else {
        const f32 phi = shape == 7 ? kSpawnPi * g : kSpawnPi * g * 0.5f;
        const f32 r1 = spawnFloat(randomSource), r2 = spawnFloat(randomSource), r3 = spawnFloat(randomSource);
        const f32 alpha = kSpawnTwoPi * r1;
        // Unlike spawnInShape, sphere and hemisphere share this k here; they differ in phi alone.
        const f32 k = 1.0f - fastSin(r2 * kSpawnHalfPi);
        const Vector4 S = evalKeyTrackVec3(track, t, k, r3, k);
        x = S.x * fastSin(alpha) * fastSin(phi);
        z = S.z * fastCos(alpha) * fastSin(phi);
        y = S.y * fastCos(phi);
    }
    out = {x * m3DScale.x, y * m3DScale.y, z * m3DScale.z, 0.0f};
    return out;
}

// Both counts start at 0, so a generator without an element or a strip reports an empty part,
// which the pick handles as having no segments.
u32 cParticleGenerator::stripVertexCount(u32 part) const {
    const rEffectStrip* strip = mpElementInfo != nullptr ? mpElementInfo->mpStrip : nullptr;
    u32 vertices = 0, triangles = 0;
    if (strip != nullptr)
        strip->partCounts(part, &vertices, &triangles);
    return vertices;
}

// Chooses part, segment and fraction for one particle and stores them in the record; the
// stripSpawn methods later turn them into a point. The position offset and mSecondFraction stay as
// the caller left them. A spread count above 0 places particles evenly, 0 picks by index or at
// random.
void cParticleGenerator::pickStripSpawn(ParticleSpawnParams& record, u32 index) {
    const rEffectStrip* strip = mpElementInfo != nullptr ? mpElementInfo->mpStrip : nullptr;
    const u32 partCount = strip != nullptr ? strip->mPartsNum : 0;
    const u8 flags = mCommonBlock.u8At(kSpawnCommonStripFlags);
    const bool closed = (flags & kStripPickClosed) != 0;
    const u32 n = mCommonBlock.u16At(kSpawnCommonSpreadCount);
    u32 b = mCommonBlock.u16At(kSpawnCommonStripPart);
    u32 c = stripVertexCount(b);
    // An open part of c vertices has c - 1 segments; an empty one none.
    auto segmentsOf = [closed](u32 count) { return closed ? count : (count != 0 ? count - 1 : 0); };
    u32 s = segmentsOf(c);
    u32 segment = 0;
    f32 fraction = 0.0f;
    if (n > 0) {
        // i is the place among n. If both the sequential and the reverse flag are set, sequential
        // wins. With n = 4, reverse turns indices 0, 1, 2, 3 into 3, 2, 1, 0.
        u32 i;
        if (flags & kStripPickSequential)
            i = index % n;
        else if (flags & kStripPickReverse)
            i = n - 1 - index % n;
        else
            i = spawnInteger(record.mpRandomSource) % n;
        if (flags & kStripPickAnyPart) {
            // The spread runs over all parts as one line: the whole part of x is the part and the
            // rest is how far along it. With n = 8, 2 parts and i = 5, x is 1.25: part 1, a
            // quarter of the way, which for 4 segments is the start of segment 1.
            const f32 x = static_cast<f32>(i) * static_cast<f32>(partCount) / static_cast<f32>(n);
            // The minimum keeps the part index in range should the float division round up to
            // partCount.
            b = partCount != 0 ? std::min(static_cast<u32>(x), partCount - 1) : 0;
            c = stripVertexCount(b);
            s = segmentsOf(c);
            const f32 along = spawnFrac(x) * static_cast<f32>(s);
            segment = static_cast<u32>(along);
            fraction = spawnFrac(along);
        } else if (closed) {
            // A closed loop divides by n, since place n would be the start again. With 4 vertices,
            // n = 8 and i = 3, x is 1.5: the middle of segment 1.
            const f32 x = static_cast<f32>(i) * static_cast<f32>(c) / static_cast<f32>(n);
            segment = static_cast<u32>(x);
            fraction = spawnFrac(x);
        } else if (i >= n - 1) {
            // The last place is the end vertex itself, with the fraction left at 0. This branch
            // also takes n = 1, which would otherwise divide by n - 1 = 0 below.
            segment = c != 0 ? c - 1 : 0;
        } else {
            // An open part has both ends included, hence n - 1: with 3 vertices, n = 5 and i = 1,
            // x is 0.5, half way along the first of two segments.
            const f32 x = static_cast<f32>(i) * static_cast<f32>(s) / static_cast<f32>(n - 1);
            segment = static_cast<u32>(x);
            fraction = spawnFrac(x);
        }
    } else {
        if (flags & kStripPickAnyPart) {
            // The part is drawn before the segment, because the segment count has to be that of
            // the chosen part.
            b = spawnWrap(spawnInteger(record.mpRandomSource), partCount);
            c = stripVertexCount(b);
            s = segmentsOf(c);
        }
        if (flags & kStripPickSequential)
            segment = spawnWrap(index, s);
        else if (flags & kStripPickReverse)
            segment = s != 0 ? s - 1 - index % s : 0;
        else
            segment = spawnWrap(spawnInteger(record.mpRandomSource), s);
        // A fixed half places the particle in the middle of the segment and uses no random draw.
        fraction = (flags & kStripPickHalfFraction) ? 0.5f : spawnFloat(record.mpRandomSource);
    }
    const bool placed = (flags & kStripPickPlaced) != 0 && mpOwner != nullptr &&
                        (mpOwner->mPackedParams & uBaseEffect::kParentIsModel) != 0;
    // Just the part, closed and placed bits are replaced; other bits already in the word survive.
    u32 word = (record.mPickWord & ~(kPickPartMask | kPickPlaced | kPickClosed)) | (b & kPickPartMask);
    word |= closed ? kPickClosed : 0u;
    word |= placed ? kPickPlaced : 0u;
    record.mPickWord = word;
    record.mSegment = static_cast<u16>(segment);
    // The vertex count is kept with the pick so that the samplers can wrap and clamp neighbours
    // without asking the strip again.
    record.mVertexCount = static_cast<u16>(c);
    record.mFraction = fraction;
}

uModel* cParticleGenerator::placedStripModel(const ParticleSpawnParams& record) const {
    // The parent may have changed since the pick: only a model parent places.
    if ((record.mPickWord & kPickPlaced) == 0 || mpOwner == nullptr || mpOwner->mpParent == nullptr ||
        (mpOwner->mPackedParams & uBaseEffect::kParentIsModel) == 0)
        return nullptr;
    // The cast relies on the kParentIsModel bit checked above; without it the parent may be some
    // other kind of unit.
    return static_cast<uModel*>(mpOwner->mpParent);
}

namespace {

// The plain form's result: the sampled point moved by the record's offset, strip space.
bool spawnStripSpace(const ParticleSpawnParams& record, Vector4& position) {
    position = {position.x + record.mPosition.x, position.y + record.mPosition.y,
                position.z + record.mPosition.z, 0.0f};
    // False tells the caller that the point is still in strip space and not placed by a model. The
    // samplers return this value directly.
    return false;
}

const rEffectStrip* spawnStripOf(const EffectElementInfo* info, const ParticleSpawnParams& record,
                                 Vector4& position, Vector4& normal) {
    // Without a strip the outputs are still filled, with the record's offset as position and a
    // zero normal, so a caller that gets null can return false at once.
    const rEffectStrip* strip = info != nullptr ? info->mpStrip : nullptr;
    if (strip == nullptr) {
        position = {record.mPosition.x, record.mPosition.y, record.mPosition.z, 0.0f};
        normal = {};
    }
    return strip;
}

} // namespace

bool cParticleGenerator::stripSpawnPoint(const ParticleSpawnParams& record, Vector4& position,
                                         Vector4& normal) const {
    const rEffectStrip* strip = spawnStripOf(mpElementInfo, record, position, normal);
    if (strip == nullptr)
        return false;
    const u32 part = record.mPickWord & kPickPartMask;
    const Vector3 scale = spawnScale3(m3DScale);
    // The placed form takes the offset as an argument and gives its own result, so spawnStripSpace
    // must not add the offset a second time.
    if (uModel* model = placedStripModel(record))
        return strip->getPlacedVertex(part, scale, model, mPartIndex, record.mSegment,
                                      spawnScale3(record.mPosition), &position, &normal);
    strip->getVertex(part, scale, record.mSegment, &position, &normal);
    return spawnStripSpace(record, position);
}

bool cParticleGenerator::stripSpawnLerp(const ParticleSpawnParams& record, Vector4& position,
                                        Vector4& normal) const {
    const rEffectStrip* strip = spawnStripOf(mpElementInfo, record, position, normal);
    if (strip == nullptr)
        return false;
    const u32 part = record.mPickWord & kPickPartMask;
    const Vector3 scale = spawnScale3(m3DScale);
    const u32 a = record.mSegment;
    // The wrap closes a loop: segment 3 of 4 vertices runs from vertex 3 to vertex 0. An empty
    // part gives 0.
    const u32 b = spawnWrap(a + 1, record.mVertexCount);
    if (uModel* model = placedStripModel(record))
        return strip->lerpPlacedVertex(part, scale, model, mPartIndex, a, b, record.mFraction,
                                       spawnScale3(record.mPosition), &position, &normal);
    strip->lerpVertex(part, scale, a, b, record.mFraction, &position, &normal);
    return spawnStripSpace(record, position);
}

bool cParticleGenerator::stripSpawnHermite(const ParticleSpawnParams& record, Vector4& position,
                                           Vector4& normal) const {
    const u32 c = record.mVertexCount;
    const u32 a = record.mSegment;
    const u32 b = spawnWrap(a + 1, c);
    const u32 d = spawnWrap(a + 2, c);
    // The last segment of an open strip has no vertex after it to bend towards.
    if ((record.mPickWord & kPickClosed) == 0 && b >= d)
        return stripSpawnLerp(record, position, normal);
    const rEffectStrip* strip = spawnStripOf(mpElementInfo, record, position, normal);
    if (strip == nullptr)
        return false;
    const u32 part = record.mPickWord & kPickPartMask;
    const Vector3 scale = spawnScale3(m3DScale);
    if (uModel* model = placedStripModel(record))
        return strip->hermitePlacedVertex(part, scale, model, mPartIndex, a, b, d, record.mFraction,
                                          spawnScale3(record.mPosition), &position, &normal);
    strip->hermiteVertex(part, scale, a, b, d, record.mFraction, &position, &normal);
    return spawnStripSpace(record, position);
}

bool cParticleGenerator::stripSpawnSpline(const ParticleSpawnParams& record, Vector4& position,
                                          Vector4& normal) const {
    const rEffectStrip* strip = spawnStripOf(mpElementInfo, record, position, normal);
    if (strip == nullptr)
        return false;
    const u32 c = record.mVertexCount;
    const u32 s = record.mSegment;
    u32 j = 1;
    u32 idx[4];
    if (record.mPickWord & kPickClosed) {
        // The vertex before, this one and two after, around the loop.
        for (u32 k = 0; k < 4; ++k)
            idx[k] = spawnWrap(s + c - 1 + k, c);
    } else {
        // j is the place of the segment's start inside the window of four vertices. It is 1 in the
        // middle, 0 for the first segment and 2 for the last, so the window shifts inwards at the
        // ends: segment 3 of 5 vertices uses 1, 2, 3, 4.
        j = s == 0 ? 0 : (s + 2 == c ? 2 : 1);
        // A short part, or the end point of an even spread, reaches past the part's ends: the end
        // vertices are repeated rather than zero vertices read.
        for (u32 k = 0; k < 4; ++k) {
            // Signed, because the window can begin before the part: segment 1 of 3 vertices has j
            // = 2 and starts at -1, which the clamp turns into 0, 0, 1, 2.
            const s64 v = static_cast<s64>(s) - j + k;
            idx[k] = c == 0 ? 0 : static_cast<u32>(std::clamp<s64>(v, 0, static_cast<s64>(c) - 1));
        }
    }
    const u32 part = record.mPickWord & kPickPartMask;
    const Vector3 scale = spawnScale3(m3DScale);
    if (uModel* model = placedStripModel(record))
        return strip->splinePlacedVertex(part, scale, model, mPartIndex, idx, j, record.mFraction,
                                         spawnScale3(record.mPosition), &position, &normal);
    strip->splineVertex(part, scale, idx, j, record.mFraction, &position, &normal);
    return spawnStripSpace(record, position);
}

bool cParticleGenerator::stripSpawnTriangle(const ParticleSpawnParams& record, Vector4& position,
                                            Vector4& normal) const {
    const rEffectStrip* strip = spawnStripOf(mpElementInfo, record, position, normal);
    if (strip == nullptr)
        return false;
    const u32 part = record.mPickWord & kPickPartMask;
    const Vector3 scale = spawnScale3(m3DScale);
    // The three weights add up to 1. The point lies inside the triangle as long as u and v are not
    // negative and their sum is at most 1; nothing is clamped here, so whoever fills the fractions
    // has to keep to that.
    const f32 u = record.mFraction, v = record.mSecondFraction, w = 1.0f - u - v;
    if (uModel* model = placedStripModel(record))
        return strip->trianglePlacedVertex(part, scale, model, mPartIndex, record.mSegment, u, v, w,
                                           spawnScale3(record.mPosition), &position, &normal);
    strip->triangleVertex(part, scale, record.mSegment, u, v, w, &position, &normal);
    return spawnStripSpace(record, position);
}

// Tells whether the configured strip can be sampled. No strip at all counts as valid, since the
// samplers then fall back to the record's offset. A usable part needs two vertices, the least that
// make a segment.
bool cParticleGenerator::checkSpawnStrip() const {
    const rEffectStrip* strip = mpElementInfo != nullptr ? mpElementInfo->mpStrip : nullptr;
    if (strip == nullptr)
        return true;
    const u32 part = mCommonBlock.u16At(kSpawnCommonStripPart);
    u32 vertices = 0, triangles = 0;
    if (part >= strip->mPartsNum || !strip->partCounts(part, &vertices, &triangles) || vertices < 2)
        return false;
    // This test has to come before the loop below, which overwrites both counts.
    if (mCommonBlock.u8At(kSpawnCommonStripMode) == kSpawnStripModeTriangle && triangles == 0)
        return false;
    // An any-part pick may land on whichever part, so one unusable part rejects the strip.
    if (mCommonBlock.u8At(kSpawnCommonStripFlags) & kStripPickAnyPart) {
        for (u32 p = 0; p < strip->mPartsNum; ++p)
            if (!strip->partCounts(p, &vertices, &triangles) || vertices < 2)
                return false;
    }
    return true;
}

// Sets the collision and force state at the head of a vertex block. It leaves mDirection alone,
// and keeps the low four bits of the old state apart from those rewritten below.
void cParticleGenerator::initVertexHeader(u8* vertexBlock, const ParticleSpawnParams& spawn) {
    auto& header = *reinterpret_cast<VertexBlockHeader*>(vertexBlock);
    u16* source = spawn.mpRandomSource;
    u8 state = header.mState & 0x0F;
    if (!mVertexSubBlock.empty()) {
        const EffectDataView& sub = mVertexSubBlock;
        state = static_cast<u8>((state & ~VertexBlockHeader::kStateMask) | VertexBlockHeader::kColliding);
        header.mSkipCountdown = sub.u8At(2);
        const u8 bounces =
            static_cast<u8>(randomIntRange(sub.u16At(24), sub.u16At(26), spawnInteger(source)));
        header.mBounceCount = bounces;
        // The factor is drawn when there is at least one bounce, so the bounce count also decides
        // which random value the force strength gets further down.
        header.mBounceFactor = bounces != 0 ? spawnFloat(source) * sub.f32At(20) + sub.f32At(16) : 0.0f;
        header.mCollisionRadius = sub.f32At(8);
        if (sub.f32At(4) != 0.0f)
            state |= VertexBlockHeader::kRadiusRamp;
    } else {
        // Without a collision sub-block the fields are zeroed explicitly, because the block may
        // still hold values from an earlier use.
        state = static_cast<u8>((state & ~VertexBlockHeader::kStateMask) | VertexBlockHeader::kPassing);
        header.mBounceCount = 0;
        header.mSkipCountdown = 0;
        header.mCollisionRadius = 0.0f;
        header.mBounceFactor = 0.0f;
    }
    // The meaning is inverted: a set bit 1 in the draw block turns joint gravity off. Both
    // branches write the state bit, since its old value could have been carried over.
    if (mDrawBlock.u32At(0) & 2u)
        state &= static_cast<u8>(~VertexBlockHeader::kGravityByJointY);
    else
        state |= VertexBlockHeader::kGravityByJointY;
    header.mState = state;
    header.mForceChannel = mDrawBlock.u8At(4);
    header.mForceStrength = spawnFloat(source) * mDrawBlock.f32At(12) + mDrawBlock.f32At(8);
}

// Copies the strip pick into the particle's block so that the point can be sampled again later.
// The header's direction must already be set: it is scaled in place, so a second call would scale
// it twice.
void cParticleGenerator::initVertexRoutine0(ParticleRecord& particle, u8* vertexBlock,
                                            const ParticleSpawnParams& spawn) {
    auto& block = *reinterpret_cast<AttachedVertexBlock*>(vertexBlock);
    block.mSpawnPosition = spawn.mPosition;
    block.mPickWord = spawn.mPickWord;
    block.mSegment = spawn.mSegment;
    block.mVertexCount = spawn.mVertexCount;
    block.mFraction = spawn.mFraction;
    block.mSecondFraction = spawn.mSecondFraction;
    // The direction bits are rebuilt from this particle's frame flags, so stale ones from the
    // record must go first.
    u32 word = block.mPickWord & ~(AttachedVertexBlock::kHadDirection | AttachedVertexBlock::kWorldDirection);
    const u16 dirFlags = particle.mFrameFlags & (kSpawnFrameDirection | kSpawnFrameWorldDirection);
    if (dirFlags != 0) {
        const f32 k = spawnFloat(spawn.mpRandomSource) * mCommonBlock.f32At(kSpawnCommonScaleRange) +
                      mCommonBlock.f32At(kSpawnCommonScaleBase);
        Vector4& dir = block.mHeader.mDirection;
        dir = {dir.x * k, dir.y * k, dir.z * k, dir.w};
        // 0x80 becomes 1 and 0x100 becomes 2, so a particle with both flags stores 3 at the shift.
        word |= static_cast<u32>(dirFlags >> 7) << kPickFrameFlagsShift;
    }
    block.mPickWord = word;
}

namespace {

// v turned so that unit axis `a` goes onto unit direction `d` by the shortest arc.
Vector3 spawnTurnOnto(const Vector3& v, const Vector3& a, const Vector3& d) {
    const f32 c = dot(a, d);
    // The general formula divides by 1 + c, which goes to zero as the directions become opposite.
    // Within about 2.6 degrees of that, v is turned onto -a instead of exactly onto d.
    if (c < -0.999f) {
        // Nearly opposite: a half turn about an axis across a.
        const Vector3 helper = std::fabs(a.x) < 0.01f ? Vector3{1, 0, 0, 0} : Vector3{0, 1, 0, 0};
        const Vector3 u = normalised(cross(a, helper));
        return sub(scale(u, 2.0f * dot(u, v)), v);
    }
    // The axis w is left unnormalised: its length is the sine of the angle, which is what the
    // rotation formula needs.
    const Vector3 w = cross(a, d);
    return add(add(scale(v, c), cross(w, v)), scale(w, dot(w, v) / (1.0f + c)));
}

} // namespace

// Computes a swirl position from the block's state without changing it: a point on a circle in the
// xz plane, turned by the Euler angles, optionally turned again onto the spawn direction, then
// moved to the centre. With radius 2, unit scales and no turns, phase 0 gives z = 2 and a quarter
// turn gives x = 2.
Vector4 swirlPoint(const SwirlVertexBlock& block, const Vector4& axisScales, u32 eulerOrder, bool aligned,
                   u32 axisCode) {
    const f32 radius = block.mRadius;
    const f32 phase = block.mPhase;
    const Vector4& angles = block.mAngles;
    Matrix44 r;
    eulerToMatrix(r, {angles.x, angles.y, angles.z, 0.0f}, eulerOrder);
    Vector3 offset =
        rowTimes({axisScales.x * fastSin(phase) * radius, 0.0f, axisScales.z * fastCos(phase) * radius, 0.0f},
                 r, false);
    if (aligned) {
        const Vector4& h = block.mMotion.mHeader.mDirection;
        const Vector3 d = normalised(Vector3{h.x, h.y, h.z, 0.0f});
        Vector4 axis;
        axisUnitVector(axis, axisCode);
        // A zero direction gives nothing to align to, so the offset keeps its Euler orientation.
        if (dot(d, d) >= kNormaliseEpsilon)
            offset = spawnTurnOnto(offset, {axis.x, axis.y, axis.z, 0.0f}, d);
    }
    const Vector4& centre = block.mCentre;
    return {centre.x + offset.x, centre.y + offset.y, centre.z + offset.z, 0.0f};
}

void cParticleGenerator::initSwirl(ParticleRecord& particle, u8* vertexBlock,
                                   const ParticleSpawnParams& spawn) {
    auto& block = *reinterpret_cast<SwirlVertexBlock*>(vertexBlock);
    // All draws are made up front in a fixed order, ten floats and then one integer, so the flags
    // never change how many are used.
    f32 r[10];
    for (f32& v : r)
        v = spawnFloat(spawn.mpRandomSource);
    const u32 R = spawnInteger(spawn.mpRandomSource);
    const EffectDataView& d = mDrawBlock;
    const u8 flags = d.u8At(kSpawnDrawSwirlFlags);
    auto pick = [&d](f32 rv, u32 at) { return rv * d.f32At(at + 4) + d.f32At(at); };
    // Flag bit k with random bit k: the speed turns the other way.
    auto sign = [flags, R](u32 bit) { return (flags & R & (1u << bit)) != 0 ? -1.0f : 1.0f; };
    // The particle's position becomes the centre, so it has to be read before the swirl point
    // overwrites both halves at the end.
    const Vector4& current = particle.mPos[particle.currentHalf()];
    block.mCentre = {current.x, current.y, current.z, 0.0f};
    block.mAngles = {pick(r[0], 80), pick(r[1], 88), pick(r[2], 96), 0.0f};
    // One sign serves all three components, so the spin reverses as a whole and its axis stays the
    // same.
    const f32 spin = sign(0);
    block.mAngularVelocity = {spin * pick(r[3], 104), spin * pick(r[4], 112), spin * pick(r[5], 120), 0.0f};
    block.mRadius = pick(r[6], 144);
    block.mRadialSpeed = sign(1) * pick(r[7], 152);
    block.mPhase = pick(r[8], 168);
    block.mPhaseSpeed = sign(2) * pick(r[9], 176);
    const Vector4 scales = mpJointSlot != nullptr ? mpJointSlot->mScale : Vector4{1.0f, 1.0f, 1.0f, 0.0f};
    // The low four bits of mGenFlags are the Euler order and the next four the axis code: 0x32
    // gives order 2 and axis 3.
    const Vector4 p = swirlPoint(block, scales, mGenFlags & 0xFu, (flags & kSpawnSwirlAligned) != 0,
                                 (mGenFlags >> 4) & 0xFu);
    // Both halves get the same point; otherwise the first interpolated draw would slide from the
    // centre out to the circle.
    particle.mPos[0] = p;
    particle.mPos[1] = p;
}
