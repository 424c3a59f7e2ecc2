// Where a new particle starts: the emission shape, the burst's spread along the emitter's motion,
// the emission strip and the scene collision, in that order.
#include "engine/collision/hit_records.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/effect_unit.h"

#include <cstring>

namespace {

// mState: the spawn volume comes from the volume track.
constexpr u32 kPlaceVolumeFromTrack = 1u << 10;
// Common block fields.
constexpr u32 kPlaceCommonShapeParams = 96;
constexpr u32 kPlaceCommonCollisionFlags = 122;
constexpr u32 kPlaceCommonStripWord = 124; // low byte the strip emission mode
constexpr u32 kPlaceCommonProbeHalfLength = 164;
constexpr u32 kPlaceCommonKeepDistance = 168;
// The pool reads bit 0 of this same byte as its tag flag. The normal bit below matters only
// together with this one, because placeOnCollision runs on this one alone.
constexpr u8 kPlaceOnCollision = 1u << 4;
constexpr u8 kPlaceAlongNormal = 1u << 5;
constexpr u32 kPlaceKeepWorldDirection = 1u << 10;
// Frame flags: a spawn direction, and one in world space.
constexpr u16 kPlaceFrameDirection = 0x80;
constexpr u16 kPlaceFrameWorldDirection = 0x100;

// The joint the particle is placed by; the identity at the origin without a slot.
struct PlaceJoint {
    Matrix44 matrix = identityMatrix();
    Vector4 scale{1.0f, 1.0f, 1.0f, 0.0f};
};

PlaceJoint placeJointOf(const EffectJointSlot* slot) {
    PlaceJoint joint;
    if (slot != nullptr) {
        joint.matrix = slot->mPrimaryMatrix;
        joint.scale = slot->mScale;
    }
    return joint;
}

Vector4 placeRotate(const Vector4& v, const Matrix44& m) {
    const Vector3 r = rowTimes({v.x, v.y, v.z, 0.0f}, m, false);
    return {r.x, r.y, r.z, 0.0f};
}

Vector4 placeTransform(const Vector4& v, const Matrix44& m) {
    const Vector3 r = rowTimes({v.x, v.y, v.z, 0.0f}, m, true);
    return {r.x, r.y, r.z, 0.0f};
}

Vector4 placeScaled(const Vector4& v, const Vector4& s) {
    return {v.x * s.x, v.y * s.y, v.z * s.z, 0.0f};
}

// Per component a / s; 0 where the scale is 0.
f32 placeDivide(f32 a, f32 s) {
    return s != 0.0f ? a / s : 0.0f;
}
Vector4 placeUnscaled(const Vector4& v, const Vector4& s) {
    return {placeDivide(v.x, s.x), placeDivide(v.y, s.y), placeDivide(v.z, s.z), 0.0f};
}

Vector4 placeNormalised(const Vector4& v) {
    const Vector3 n = normalised(Vector3{v.x, v.y, v.z, 0.0f});
    return {n.x, n.y, n.z, 0.0f};
}

Vector4 placeXyz(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

} // namespace

// Works out the start in the joint's unscaled local frame and in world space side by side. False
// comes back just where placeOnCollision fails, and by then this method has written neither the
// record nor the vertex block.
bool cParticleGenerator::placeParticle(ParticleRecord& particle, u8* vertexBlock,
                                       ParticleSpawnParams& spawn) {
    const PlaceJoint joint = placeJointOf(mpJointSlot);
    const Vector4 translation{joint.matrix.m[3][0], joint.matrix.m[3][1], joint.matrix.m[3][2], 0.0f};
    Vector4 local{};
    Vector4 dir{};
    bool hasDir = false;
    bool worldPlaced = false;
    bool positioned = false;

    if (mShapeKind != 0) {
        if (mState & kPlaceVolumeFromTrack) {
            spawnInTrackVolume(local, particle.mTag, spawn.mpRandomSource);
        } else {
            f32 params[6];
            readShapeParams(mCommonBlock, kPlaceCommonShapeParams, params);
            spawnInShape(local, particle.mTag, mShapeKind, mSpreadCount, params, spawn.mpRandomSource);
        }
        positioned = true;
    }

    const u32 subFrameMode = mDrawBits & 0xFFu;
    if (subFrameMode != 0) {
        // A burst is strung back along the emitter's motion since the last frame.
        Vector4 from = translation;
        // Without a slot the two points are equal and the shift comes to 0. Mode 1 measures from
        // the stored previous position, the other non-zero modes from the origin of the secondary
        // matrix.
        if (mpJointSlot != nullptr)
            from = subFrameMode == 1
                       ? mpJointSlot->mPreviousPosition
                       : Vector4{mpJointSlot->mSecondaryMatrix.m[3][0], mpJointSlot->mSecondaryMatrix.m[3][1],
                                 mpJointSlot->mSecondaryMatrix.m[3][2], 0.0f};
        const f32 t = spawn.mBurstFraction;
        // The gap is divided by the scale because placeScaled multiplies by it later: a gap of 4
        // at fraction 0.5 on an axis scaled by 2 adds 1 here and counts as 2 again once scaled. An
        // axis with scale 0 gets no shift.
        local.x += placeDivide((from.x - translation.x) * t, joint.scale.x);
        local.y += placeDivide((from.y - translation.y) * t, joint.scale.y);
        local.z += placeDivide((from.z - translation.z) * t, joint.scale.z);
        positioned = true;
    }

    if (mShapeDirMode != 0) {
        calcShapeDirection(dir, local);
        hasDir = true;
    }

    Vector4 world;
    const bool keepWorldDirection =
        (mCommonBlock.u32At(kPlaceCommonStripWord) & kPlaceKeepWorldDirection) != 0;
    if (mpElementInfo != nullptr && mpElementInfo->mpStrip != nullptr) {
        // The strip routines are handed spawn and not local, so the shape's position has to be
        // stored there before the call.
        spawn.mPosition = placeXyz(local);
        Vector4 point{};
        Vector4 surfaceDir{};
        worldPlaced = placeOnEmissionSurface(spawn, point, surfaceDir, particle.mTag);
        // True means the point is already in world space, so no joint transform follows. A shape
        // direction that is kept is turned into world space, since the frame flag set below
        // declares the direction a world one.
        if (worldPlaced) {
            world = placeXyz(point);
            if (!keepWorldDirection) {
                dir = surfaceDir;
                hasDir = true;
            } else if (hasDir) {
                dir = placeRotate(dir, joint.matrix);
            }
        } else if (mCommonBlock.u8At(kPlaceCommonStripWord) > 4) {
            // A mode that picks nothing: the emitter's origin, the direction as it was.
            world = translation;
        } else {
            // Modes 0 to 4 that report false still hand back a point, which is taken as
            // joint-local here; a kept shape direction is worked out again from that point.
            world = placeTransform(placeScaled(point, joint.scale), joint.matrix);
            if (!keepWorldDirection) {
                dir = surfaceDir;
                hasDir = true;
            } else if (mShapeDirMode != 0) {
                calcShapeDirection(dir, point);
                hasDir = true;
            }
        }
    } else {
        world = positioned ? placeTransform(placeScaled(local, joint.scale), joint.matrix) : translation;
        if (mCommonBlock.u8At(kPlaceCommonCollisionFlags) & kPlaceOnCollision) {
            Vector4 hitDir = dir;
            if (!placeOnCollision(world, local, hitDir, hasDir))
                return false;
            if (mCommonBlock.u8At(kPlaceCommonCollisionFlags) & kPlaceAlongNormal) {
                dir = hitDir;
                hasDir = true;
            } else if (hasDir) {
                dir = hitDir;
            }
        }
        // Comes after the collision step, which rewrites local to match the moved world point.
        spawn.mPosition = placeXyz(local);
    }

    // Both halves get the same point, since a record reused from the pool still holds the
    // positions of its last particle.
    particle.mPos[0] = placeXyz(world);
    particle.mPos[1] = placeXyz(world);
    const Vector4 spawnDir = placeXyz(dir);
    std::memcpy(vertexBlock, &spawnDir, sizeof spawnDir);
    u16 frameFlags = mFrameFlagsTemplate;
    if (hasDir)
        frameFlags |= worldPlaced ? kPlaceFrameDirection | kPlaceFrameWorldDirection : kPlaceFrameDirection;
    particle.mFrameFlags = frameFlags;
    return true;
}

bool cParticleGenerator::placeOnEmissionSurface(ParticleSpawnParams& spawn, Vector4& point,
                                                Vector4& direction, u32 tag) {
    if (mpElementInfo == nullptr || mpElementInfo->mpStrip == nullptr) {
        point = {};
        direction = {};
        return false;
    }
    switch (mCommonBlock.u8At(kPlaceCommonStripWord)) {
    case 0:
        return pickStripVertex(spawn, point, direction, tag);
    case 1:
        // The pick is stored in spawn and read back by the evaluation, so it must run first; modes
        // 1 to 3 share it and differ in how they interpolate.
        pickStripSpawn(spawn, tag);
        return stripSpawnLerp(spawn, point, direction);
    case 2:
        pickStripSpawn(spawn, tag);
        return stripSpawnHermite(spawn, point, direction);
    case 3:
        pickStripSpawn(spawn, tag);
        return stripSpawnSpline(spawn, point, direction);
    case 4:
        return pickStripTriangle(spawn, point, direction, tag);
    default:
        point = {};
        direction = {};
        return false;
    }
}

// Probes the scene with a segment centred on the world point; world, local and direction are
// changed only after a hit.
bool cParticleGenerator::placeOnCollision(Vector4& world, Vector4& local, Vector4& direction,
                                          bool hasDirection) {
    const PlaceJoint joint = placeJointOf(mpJointSlot);
    const f32 halfLength = mCommonBlock.f32At(kPlaceCommonProbeHalfLength);
    const f32 keep = mCommonBlock.f32At(kPlaceCommonKeepDistance);
    const bool alongNormal = (mCommonBlock.u8At(kPlaceCommonCollisionFlags) & kPlaceAlongNormal) != 0;

    // Follows the shape direction, turned into world space, if the normal bit is set and a
    // direction exists; otherwise the joint's Y row is used at its own length.
    const Vector4 axis = hasDirection && alongNormal ? placeRotate(placeNormalised(direction), joint.matrix)
                                                     : Vector4{joint.matrix.m[1][0], joint.matrix.m[1][1],
                                                               joint.matrix.m[1][2], 0.0f};
    const Vector4 probe = scale4(axis, halfLength);
    const Vector4 segment[2] = {{world.x - probe.x, world.y - probe.y, world.z - probe.z, 0.0f},
                                {world.x + probe.x, world.y + probe.y, world.z + probe.z, 0.0f}};
    // The full segment, twice the half length: 50 along a unit axis gives 100, or 10000 squared. A
    // half length of 0 falls under the epsilon and the particle is refused.
    const f32 dx = 2.0f * probe.x, dy = 2.0f * probe.y, dz = 2.0f * probe.z;
    if (dx * dx + dy * dy + dz * dz < kNormaliseEpsilon || mpOwner == nullptr)
        return false;
    sCollision::TriangleInfo hit;
    if (mpOwner->collideSegment(&hit, 0, segment, EffectDataView()) == 0)
        return false;

    Matrix44 inverse;
    if (!invert(joint.matrix, inverse))
        inverse = identityMatrix();
    const Vector4 at{hit.mHitPos.x, hit.mHitPos.y, hit.mHitPos.z, 0.0f};
    const Vector4 normal{hit.mHitNormal.x, hit.mHitNormal.y, hit.mHitNormal.z, 0.0f};
    // With a keep distance of 5 and a unit normal the point ends 5 units off the surface; without
    // the bit it ends 5 units before the hit, toward the segment's start.
    if (alongNormal)
        world = add4(at, scale4(normal, keep));
    else
        world = add4(at, scale4(placeNormalised(probe), -keep)); // backs off along the probe
    world.w = 0.0f;
    // Runs the placement backwards, inverse matrix first and scale second, so that local describes
    // the moved point in the frame the shape used.
    local = placeUnscaled(placeTransform(world, inverse), joint.scale);
    // The normal is multiplied by the scale where the point was divided by it, because normals
    // scale inversely to the surface. Without the bit an existing shape direction is worked out
    // again at the new local point.
    if (alongNormal)
        direction = placeScaled(placeRotate(normal, inverse), joint.scale);
    else if (hasDirection)
        calcShapeDirection(direction, local);
    return true;
}
