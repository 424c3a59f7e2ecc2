// What a moving particle does at the scene: the collision step (a segment cast or a sphere sweep
// through the owner's hooks) with its bounce and final-contact responses and hit effects; and the
// directions a new particle gets: its emission direction and the direction of its spawn shape, and
// the vertex or triangle of the emission strip it spawns on.

#include "engine/collision/hit_records.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/effect_unit.h"

namespace {

// The collision sub-block.
constexpr u32 kCollisionFlagsAt = 0;
constexpr u32 kCollisionFlagSweep = 1u << 12;
constexpr u32 kCollisionFlagReportBounce = 1u << 13;
// Nonzero when any of bits 24-27 is set. collideParticle then calls onParticleHit for a bounce;
// the next mask does the same with bits 28-31 and onParticleHit2 for a final contact.
constexpr u32 kCollisionBounceHookMask = 0xFu << 24;
constexpr u32 kCollisionFinalHookMask = 0xFu << 28;
// A hit-effect record.
constexpr u32 kCollisionHitGroupMask = 64;    // 0: the owner's
constexpr u32 kCollisionHitMaterialMask = 68; // 0: the owner's hook
constexpr u32 kCollisionHitCodes = 72;        // bits 0-3 axis type, 4-7 Euler order

// Compared with the radius after mWorldScale is applied. At or below it a particle with the sweep
// flag falls back to the segment cast.
constexpr f32 kCollisionSweepRadiusMin = 9.9999997e-06f;
constexpr f32 kCollisionBounceClearance = 0.1f;

// Result bits of the collision step.
constexpr u32 kCollisionResultContact = 0x10;
constexpr u32 kCollisionResultNextStep = 0x20;
constexpr u32 kCollisionResultBounceReport = 0x2000;

// Frame flags of the emission direction.
constexpr u32 kCollisionFrameSpawnDirection = 0x80;
// Read only in the case where the spawn direction bit is set too; without that bit
// calcEmitDirection ignores it.
constexpr u32 kCollisionFrameSpawnInWorld = 0x100;
constexpr u32 kCollisionFrameJointFrame = 0x200;

// Common block fields of the spawn.
constexpr u32 kCollisionCommonStripPick = 125;
constexpr u32 kCollisionCommonStripPart = 126;
constexpr u32 kCollisionCommonSpawnWeight = 128; // f32 base, range at +132
// The order bits are tested in sequence: this one wins over reverse when both are set, and with
// neither set the index is drawn at random.
constexpr u8 kCollisionPickSequential = 1u << 0;
constexpr u8 kCollisionPickReverse = 1u << 1;
constexpr u8 kCollisionPickFixedWeights = 1u << 4;
constexpr u8 kCollisionPickRandomPart = 1u << 5;
constexpr u8 kCollisionPickPlaced = 1u << 6;
constexpr u32 kCollisionPickWordPartMask = 0xFFFF;
constexpr u32 kCollisionPickWordPlaced = 1u << 26;

constexpr u32 kCollisionMirroredRecord = 0x4000;

Vector4 collisionNormalisedOrSelf(const Vector4& v) {
    const Vector3 n = normalised(Vector3{v.x, v.y, v.z, 0.0f});
    return {n.x, n.y, n.z, 0.0f};
}

Vector3 collisionPoint3(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

Vector4 collisionTimes(const Vector4& a, const Vector4& s) {
    return {a.x * s.x, a.y * s.y, a.z * s.z, 0.0f};
}

// h is not clamped: 0 gives a, 1 gives b, and a value outside that range extrapolates. The result
// is not brought back to unit length, so callers that need a direction must normalise it.
Vector4 collisionLerp(const Vector4& a, const Vector4& b, f32 h) {
    return {a.x * (1.0f - h) + b.x * h, a.y * (1.0f - h) + b.y * h, a.z * (1.0f - h) + b.z * h, 0.0f};
}

// v.x row0 + v.y row1 + v.z row2 of the matrix's rotation rows.
Vector4 collisionTurned(const Vector4& v, const Matrix44& j) {
    // Row 3, the translation, is left out, so this suits directions but not points. Any scale held
    // in the rows stays in the result.
    return {v.x * j.m[0][0] + v.y * j.m[1][0] + v.z * j.m[2][0],
            v.x * j.m[0][1] + v.y * j.m[1][1] + v.z * j.m[2][1],
            v.x * j.m[0][2] + v.y * j.m[1][2] + v.z * j.m[2][2], 0.0f};
}

} // namespace

// Tests the move from previous to position and applies the response. The owner's query fills the
// hit record, then bounceParticle or hitResponse corrects position, then the hit effect is
// spawned, and last the owner's hit hook runs. The returned bits combine those of the query, the
// response and the hook, plus the contact bit. Without an owner there is nobody to run the query,
// so the result is 0 and nothing moves.
u32 cParticleGenerator::collideParticle(void* vertexBlock, const Vector4& previous, const Vector4& step,
                                        Vector4& position, Vector4& nextStep) {
    auto& header = *static_cast<VertexBlockHeader*>(vertexBlock);
    uEffect* owner = mpOwner;
    if (owner == nullptr)
        return 0;
    const u32 flags = mVertexSubBlock.u32At(kCollisionFlagsAt);
    const f32 r = mWorldScale * header.mCollisionRadius;
    const bool swept = (flags & kCollisionFlagSweep) != 0 && r > kCollisionSweepRadiusMin;

    sCollision::TriangleInfo hit;
    u32 result = 0;
    u32 hook;
    if (swept) {
        // The sweep works on a copy. When it reports no contact the particle keeps its full move,
        // and only a contact replaces position with the swept end.
        Vector4 end = position;
        hook = owner->collideSphere(&hit, result, end, previous, r, mVertexSubBlock);
        if (hook == 0)
            return result;
        position = end;
    } else {
        // The segment is lengthened by the radius at both ends along the direction of nextStep, so
        // the particle's extent is tested and not just its centre. With previous x = 0, position x
        // = 10, a direction of +x and r = 2, the cast runs from -2 to 12.
        const Vector4 d = collisionNormalisedOrSelf(nextStep);
        const Vector4 segment[2] = {{previous.x - d.x * r, previous.y - d.y * r, previous.z - d.z * r, 0.0f},
                                    {position.x + d.x * r, position.y + d.y * r, position.z + d.z * r, 0.0f}};
        hook = owner->collideSegment(&hit, result, segment, mVertexSubBlock);
        // A hook value of 0 means no contact. The bits the query left in result are still
        // returned, but without the contact bit.
        if (hook == 0)
            return result;
    }
    // Both forms of the query leave the contact's normal in the record.
    const Vector4 contact{hit.mHitPos.x, hit.mHitPos.y, hit.mHitPos.z, 0.0f};
    const Vector4 normal{hit.mHitNormal.x, hit.mHitNormal.y, hit.mHitNormal.z, 0.0f};

    // Read once, before the response: bounceParticle lowers the count, so on the last bounce (1 to
    // 0) a later test would pick the stop list, the stop record and the final-contact hook.
    const bool bounces = header.mBounceCount > 0;
    if (bounces)
        result |= bounceParticle(vertexBlock, contact, normal, step, r, swept, position, nextStep);
    else
        result |= hitResponse(vertexBlock, contact, normal, r, swept, position);

    const u32 slot = bounces ? 0 : 1;
    rEffectList* list = mpElementInfo != nullptr ? mpElementInfo->mpHitList[slot] : nullptr;
    // The record is found by its byte offset in the sub-block. An offset of 0 means there is none,
    // and then no effect is spawned even if a list is set.
    const u16 recordAt = mVertexSubBlock.u16At(bounces ? DrawBlock::kBounceRecord : DrawBlock::kStopRecord);
    if (list != nullptr && recordAt != 0) {
        const EffectDataView record = mVertexSubBlock.from(recordAt);
        const u32 group = record.u32At(kCollisionHitGroupMask);
        u32 material = record.u32At(kCollisionHitMaterialMask);
        // A zero mask in the record hands the choice to the owner, which has separate calls for a
        // bounce and for a final contact. The group mask falls back to the owner's in the same
        // way.
        if (material == 0)
            material = bounces ? owner->getMaterialFlag(&hit) : owner->getMaterialFlag2(&hit);
        const u32 codes = record.u32At(kCollisionHitCodes);
        const Vector3 at = collisionPoint3(contact);
        const Vector3 towards = collisionPoint3(normal);
        // The Euler order goes before the axis type. Codes of 0x25 pass order 2 and axis type 5.
        spawnHitEffect(list, group != 0 ? group : owner->mGroupFlag, material, &at, &towards,
                       (codes >> 4) & 0xFu, codes & 0xFu);
    }
    // The hooks run after the response and the hit effect. Their bits are merged into the result,
    // so they can add to it but not clear what the response set.
    if (bounces && (flags & kCollisionBounceHookMask) != 0)
        result |= owner->onParticleHit(mVertexSubBlock, &hit, hook);
    if (!bounces && (flags & kCollisionFinalHookMask) != 0)
        result |= owner->onParticleHit2(mVertexSubBlock, &hit, hook);
    return result | kCollisionResultContact;
}

// Mirrors the step at the surface, scales it by the bounce factor and moves the particle off the
// surface. It writes both position and nextStep and uses up one bounce. The normal has to be of
// unit length, because the reflection formula does not divide by its square.
u32 cParticleGenerator::bounceParticle(void* vertexBlock, const Vector4& contact, const Vector4& normal,
                                       const Vector4& step, f32 radius, bool swept, Vector4& position,
                                       Vector4& nextStep) {
    auto& header = *static_cast<VertexBlockHeader*>(vertexBlock);
    const f32 length = std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
    // A step shorter than the epsilon is used as it is, which avoids dividing by a length near 0.
    const Vector4 d = length >= kNormaliseEpsilon
                          ? Vector4{step.x / length, step.y / length, step.z / length, 0.0f}
                          : Vector4{step.x, step.y, step.z, 0.0f};
    // Reflection is d - 2(n·d)n. For a step of (3, -4, 0), a normal of (0, 1, 0) and a factor of
    // 0.5, length is 5, d is (0.6, -0.8, 0), nd is -0.8 and k is 2.5, which gives a nextStep of
    // (1.5, 2, 0).
    const f32 nd = normal.x * d.x + normal.y * d.y + normal.z * d.z;
    const f32 k = header.mBounceFactor * length;
    nextStep = {(d.x - 2.0f * nd * normal.x) * k, (d.y - 2.0f * nd * normal.y) * k,
                (d.z - 2.0f * nd * normal.z) * k, 0.0f};
    // A sweep already stopped the sphere off the surface: half its radius clears it.
    const Vector4& from = swept ? position : contact;
    // After a segment cast the start is the contact point itself, so the whole radius plus a fixed
    // clearance is needed. With a radius of 2 a swept particle moves out by 1 and a cast one by
    // 2.1.
    const f32 out = swept ? radius * 0.5f : radius + kCollisionBounceClearance;
    position = {from.x + normal.x * out, from.y + normal.y * out, from.z + normal.z * out, 0.0f};
    if (header.mBounceCount > 0)
        --header.mBounceCount;
    // The next-step bit is returned for every bounce, and the report bit joins it only when the
    // sub-block asks for it.
    return (mVertexSubBlock.u32At(kCollisionFlagsAt) & kCollisionFlagReportBounce) != 0
               ? kCollisionResultNextStep | kCollisionResultBounceReport
               : kCollisionResultNextStep;
}

// Builds the direction a new particle leaves in. The record's axis is turned by the angles,
// blended with the spawn shape's direction if there is one, scaled by the joint and turned into
// the joint's frame unless frameFlags say it is there already. The length is not normalised at the
// end, so the joint's scale also changes the magnitude.
Vector4& cParticleGenerator::calcEmitDirection(Vector4& out, const Vector3& angles,
                                               const Vector4& spawnDirection, u32 frameFlags) {
    const u32 order = mGenFlags & 0xFu;
    const u32 axis = (mGenFlags >> 4) & 0xFu;
    Vector3 a = angles;
    // Which angles change sign depends on the group the emission axis belongs to: 0-1, 2-3 or 4-6.
    // Higher axis codes keep their angles.
    if ((mRecordInitFlags & kCollisionMirroredRecord) != 0) {
        // A mirrored joint turns the angles so the emission mirrors with it.
        if (axis <= 1)
            a = {-a.x, 3.1415927f - a.y, a.z, 0.0f};
        else if (axis <= 3)
            a = {a.x, -a.y, -a.z, 0.0f};
        else if (axis <= 6)
            a = {a.x, -a.y, a.z, 0.0f};
    }
    Vector4 d;
    rotateAxisByEuler(d, a, order, axis);

    const bool hasSpawn = (frameFlags & kCollisionFrameSpawnDirection) != 0;
    const bool spawnInWorld = (frameFlags & kCollisionFrameSpawnInWorld) != 0;
    f32 h = 0.0f;
    // The blend weight is drawn only when a spawn direction takes part. The draw advances
    // mCounterA, so adding or moving it would change the random values that later draws get.
    if (hasSpawn)
        h = mCommonBlock.f32At(kCollisionCommonSpawnWeight) +
            EffectRandomTable::nextFloat(mCounterA) * mCommonBlock.f32At(kCollisionCommonSpawnWeight + 4);

    // Without a joint slot a scale of 1 and an identity matrix stand in, so the cases below need
    // no null test.
    const Vector4 s = mpJointSlot != nullptr ? mpJointSlot->mScale : Vector4{1.0f, 1.0f, 1.0f, 0.0f};
    Matrix44 identity;
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
    const Matrix44& j = mpJointSlot != nullptr ? mpJointSlot->mPrimaryMatrix : identity;
    const Vector4& g = spawnDirection;
    const bool inJointFrame = (frameFlags & kCollisionFrameJointFrame) != 0;

    if (!hasSpawn) {
        out = collisionTimes(d, s);
        if (!inJointFrame)
            out = collisionTurned(out, j);
    } else if (spawnInWorld) {
        // Here the spawn direction is in world space already. Only the emission direction is
        // turned by the joint, and the two are blended afterwards; turning the blend would rotate
        // the spawn direction as well.
        Vector4 turned = collisionTimes(d, s);
        if (!inJointFrame)
            turned = collisionTurned(turned, j);
        out = collisionLerp(turned, collisionTimes(g, s), h);
    } else {
        // Here both directions share the local frame, so they are blended first and turned
        // together. The blend is normalised before scaling because mixing two unit vectors
        // shortens it: halfway between +x and +y the length is about 0.71.
        out = collisionTimes(collisionNormalisedOrSelf(collisionLerp(d, g, h)), s);
        if (!inJointFrame)
            out = collisionTurned(out, j);
    }
    out.w = 0.0f;
    return out;
}

// Gives the direction of the spawn shape at a point: away from the shape's origin (1), towards it
// (2), the owner's direction (3) or +z for other modes. Modes 1 and 2 treat point as an offset
// from that origin, so it must be in the shape's own space.
Vector4& cParticleGenerator::calcShapeDirection(Vector4& out, const Vector4& point) const {
    switch (mShapeDirMode) {
    case 1:
        out = collisionNormalisedOrSelf(point);
        break;
    case 2: {
        const Vector4 n = collisionNormalisedOrSelf(point);
        out = {-n.x, -n.y, -n.z, 0.0f};
        break;
    }
    case 3:
        out =
            mpOwner != nullptr ? Vector4{mpOwner->mDir.x, mpOwner->mDir.y, mpOwner->mDir.z, 0.0f} : Vector4{};
        break;
    default:
        out = {0.0f, 0.0f, 1.0f, 0.0f};
        break;
    }
    out.w = 0.0f;
    return out;
}

namespace {

// The index of the `serial`-th particle among `count` (not 0) by the pick flags: in order, in
// reverse order or at random.
u32 collisionPickIndex(u8 pick, u32 serial, u32 count, u32& counter) {
    // For serial 6 and a count of 5, sequential order gives 1 and reverse order gives 5 - 1 - 1 =
    // 3. Both wrap round after count particles. Only the random case advances the counter.
    if (pick & kCollisionPickSequential)
        return serial % count;
    if (pick & kCollisionPickReverse)
        return count - serial % count - 1;
    return EffectRandomTable::nextInteger(counter) % count;
}

// Stores the pick where the strip spawn reads it. The part takes the low 16 bits of the pick word
// and the placed flag bit 26. Both are cleared first, so reused params keep no old pick, while the
// other bits of the word stay. Index and count are cut to 16 bits.
void collisionWritePick(ParticleSpawnParams& params, u32 part, u32 index, u32 count, bool placed) {
    params.mPickWord = (params.mPickWord & ~(kCollisionPickWordPartMask | kCollisionPickWordPlaced)) |
                       (part & kCollisionPickWordPartMask) | (placed ? kCollisionPickWordPlaced : 0u);
    params.mSegment = static_cast<u16>(index);
    params.mVertexCount = static_cast<u16>(count);
}

} // namespace

// Chooses the part and vertex for the serial-th particle and records them in params. It returns
// false with params untouched when there is no strip, no part or no vertex in the part.
bool cParticleGenerator::selectStripVertex(ParticleSpawnParams& params, u32 serial) {
    const rEffectStrip* strip = mpElementInfo != nullptr ? mpElementInfo->mpStrip : nullptr;
    // A strip without parts has nothing to pick from (and no part count to draw a part by).
    if (strip == nullptr || strip->mPartsNum == 0)
        return false;
    const u8 pick = mCommonBlock.u8At(kCollisionCommonStripPick);
    // The random part is drawn before the random index, both from mCounterA. Swapping the two
    // draws would change which vertex a given counter leads to.
    const u32 part = (pick & kCollisionPickRandomPart) != 0
                         ? EffectRandomTable::nextInteger(mCounterA) % strip->mPartsNum
                         : mCommonBlock.u16At(kCollisionCommonStripPart);
    u32 vertices = 0, triangles = 0;
    strip->partCounts(part, &vertices, &triangles);
    if (vertices == 0)
        return false;
    const u32 index = collisionPickIndex(pick, serial, vertices, mCounterA);
    // The pick counts as placed only if the owner exists and has a model as its parent; the flag
    // in the block is not enough.
    const bool placed = (pick & kCollisionPickPlaced) != 0 && mpOwner != nullptr &&
                        (mpOwner->mPackedParams & uBaseEffect::kParentIsModel) != 0;
    collisionWritePick(params, part, index, vertices, placed);
    return true;
}

// The triangle form of selectStripVertex. Besides the part and index it sets the two weights that
// place the point inside the triangle.
bool cParticleGenerator::selectStripTriangle(ParticleSpawnParams& params, u32 serial) {
    const rEffectStrip* strip = mpElementInfo != nullptr ? mpElementInfo->mpStrip : nullptr;
    if (strip == nullptr || strip->mPartsNum == 0)
        return false;
    const u8 pick = mCommonBlock.u8At(kCollisionCommonStripPick);
    // The fixed part doubles as the fallback: a randomly drawn part replaces it only if it has
    // triangles.
    u32 part = mCommonBlock.u16At(kCollisionCommonStripPart);
    u32 vertices = 0, triangles = 0;
    if (pick & kCollisionPickRandomPart) {
        const u32 drawn = EffectRandomTable::nextInteger(mCounterA) % strip->mPartsNum;
        if (strip->partCounts(drawn, &vertices, &triangles) && triangles != 0)
            part = drawn;
    }
    // Counts again for the part finally chosen, since the numbers from the draw may belong to a
    // part that was turned down.
    strip->partCounts(part, &vertices, &triangles);
    if (triangles == 0)
        return false;
    const u32 index = collisionPickIndex(pick, serial, triangles, mCounterA);
    // By default each weight is a third, which leaves a third for the remaining corner and so
    // gives the centroid.
    f32 e = 0.33333334f, f = 0.33333334f;
    if ((pick & kCollisionPickFixedWeights) == 0) {
        e = EffectRandomTable::nextFloat(mCounterA);
        // The second weight is drawn from what the first leaves, so for draws between 0 and 1 the
        // sum stays at or below 1 and the point stays inside the triangle. Draws of 0.25 and 0.5
        // give e = 0.25 and f = 0.375, leaving 0.375.
        f = (1.0f - e) * EffectRandomTable::nextFloat(mCounterA);
    }
    const bool placed = (pick & kCollisionPickPlaced) != 0 && mpOwner != nullptr &&
                        (mpOwner->mPackedParams & uBaseEffect::kParentIsModel) != 0;
    // For a triangle pick, mSegment holds the triangle's index and mVertexCount the number of
    // triangles, not of vertices.
    collisionWritePick(params, part, index, triangles, placed);
    params.mFraction = e;
    params.mSecondFraction = f;
    return true;
}

// Selects a vertex and turns the pick into a spawn point and direction. Selection must come first,
// because stripSpawnPoint works from the fields it writes to params.
bool cParticleGenerator::pickStripVertex(ParticleSpawnParams& params, Vector4& point, Vector4& direction,
                                         u32 serial) {
    if (selectStripVertex(params, serial))
        return stripSpawnPoint(params, point, direction);
    // Nothing to pick (the start refuses such strips): the emitter's origin, no direction.
    point = {};
    direction = {};
    return false;
}

bool cParticleGenerator::pickStripTriangle(ParticleSpawnParams& params, Vector4& point, Vector4& direction,
                                           u32 serial) {
    if (selectStripTriangle(params, serial))
        return stripSpawnTriangle(params, point, direction);
    // The outputs are cleared on failure too, so a caller that ignores the result does not read
    // old values.
    point = {};
    direction = {};
    return false;
}
