#pragma once

// What the motion kinds, the motion routines, the ropes and the paths share: the draws of
// base/range pairs, the spawn direction, the frames a direction is carried through and the small
// vector steps on x, y, z (w 0). Local to the generator folder.

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"

#include <cmath>
#include <cstring>

namespace motion_local {

// The motion parameter block of kind 5, sub-kind 0.
namespace LinkedBlock {
inline constexpr u32 kFlags = 0;
inline constexpr u32 kBlockWord = 2;
inline constexpr u32 kAxisBWord = 4; // bits 8-11 axis code, 12-15 Euler order
inline constexpr u32 kLength = 8;
inline constexpr u32 kLengthStep = 16;
inline constexpr u32 kRandoms = 32;
inline constexpr u32 kAnglesA = 56;
inline constexpr u32 kAnglesB = 80;
inline constexpr u32 kExtra1 = 104;
inline constexpr u32 kExtra2 = 112;
inline constexpr u32 kDamping = 128;
inline constexpr u32 kLengthTrack = 132; // u16
inline constexpr u32 kTrackA = 136;      // u32
inline constexpr u32 kTrackB = 140;
inline constexpr u32 kFreeze = 144;
inline constexpr u32 kApproach = 148;
inline constexpr u32 kTargetOffset = 152;
inline constexpr u32 kTargetShape = 160;
inline constexpr u32 kTargetShapeKind = 184;
inline constexpr u32 kTargetSpread = 188;
inline constexpr u32 kModes = 190;
// Bits of kFlags.
inline constexpr u16 kAScaleOnly = 1u << 0;
inline constexpr u16 kBScaleOnly = 1u << 1;
inline constexpr u16 kAFromDirection = 1u << 2;
inline constexpr u16 kBFromDirection = 1u << 3;
inline constexpr u16 kExtras = 1u << 4;
// Bits of kModes.
inline constexpr u16 kFreezeA = 1u << 0;
inline constexpr u16 kFreezeB = 1u << 1;
inline constexpr u16 kLinkedForm = 1u << 2;
} // namespace LinkedBlock

inline constexpr u16 kFrameHasDirection = ParticleOrientFlags::kHasDirection;
inline constexpr u16 kFrameWorldDirection = ParticleOrientFlags::kWorldDirection;

inline Vector4 xyz0(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}
inline Vector3 asVector3(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}
inline Vector4 asVector4(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}
inline Vector4 minus3(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
inline Vector4 plus3(const Vector4& a, const Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
inline Vector4 times3(const Vector4& a, f32 s) {
    return {a.x * s, a.y * s, a.z * s, 0.0f};
}
inline Vector4 perAxis3(const Vector4& a, const Vector4& s) {
    return {a.x * s.x, a.y * s.y, a.z * s.z, 0.0f};
}
inline f32 length3(const Vector4& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
inline Vector4 translationOf(const Matrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

// base + r x range of the f32 pair at `at`, r the counter's next float.
inline f32 rangedFloat(u32& counter, const EffectDataView& block, u32 at) {
    const f32 r = EffectRandomTable::nextFloat(counter);
    return block.f32At(at) + r * block.f32At(at + 4);
}
// Three such pairs from `at`, w 0.
inline Vector4 rangedVector(u32& counter, const EffectDataView& block, u32 at) {
    const f32 x = rangedFloat(counter, block, at);
    const f32 y = rangedFloat(counter, block, at + 8);
    const f32 z = rangedFloat(counter, block, at + 16);
    return {x, y, z, 0.0f};
}
// base + (r mod (range + 1)) of the u16 pair at `at`; the integer is drawn even for range 0.
inline u32 rangedInt(u32& counter, const EffectDataView& block, u32 at) {
    const u32 r = EffectRandomTable::nextInteger(counter);
    return randomIntRange(block.u16At(at), block.u16At(at + 2), r);
}

// The first vector of the particle's vertex block, normalised; zero without a block.
inline Vector4 spawnDirectionOf(const cParticleGenerator& gen, const ParticleRecord& p) {
    const u8* block = gen.vertexBlockOf(p);
    if (block == nullptr)
        return {};
    Vector4 d;
    std::memcpy(&d, block, sizeof d);
    const Vector3 n = normalised(asVector3(d));
    return {n.x, n.y, n.z, 0.0f};
}

inline u32 eulerOrderOf(const cParticleGenerator& gen) {
    return (gen.mDrawBits >> 16) & 0xFu;
}
inline u32 motionAxisOf(const cParticleGenerator& gen) {
    return (gen.mDrawBits >> 20) & 0xFu;
}

// x row0 + y row1 + z row2 (directions only), w 0.
inline Vector4 rotateByRows(const Vector4& v, const Vector4& r0, const Vector4& r1, const Vector4& r2) {
    return {v.x * r0.x + v.y * r1.x + v.z * r2.x, v.x * r0.y + v.y * r1.y + v.z * r2.y,
            v.x * r0.z + v.y * r1.z + v.z * r2.z, 0.0f};
}
inline Vector4 rotateByMatrix(const Vector4& v, const Matrix44& m) {
    return rotateByRows(v, matrixRow(m, 0), matrixRow(m, 1), matrixRow(m, 2));
}
// Through the generator's world rows (mScaledAxisX, Y, Z).
inline Vector4 rotateByWorld(const cParticleGenerator& gen, const Vector4& v) {
    return rotateByRows(v, gen.mScaledAxisX, gen.mScaledAxisY, gen.mScaledAxisZ);
}
// Scaled per axis by the joint slot's axis scales (unchanged without a slot).
inline Vector4 scaleByJoint(const cParticleGenerator& gen, const Vector4& v) {
    if (gen.mpJointSlot == nullptr)
        return xyz0(v);
    const Vector4& s = gen.mpJointSlot->mScale;
    return {v.x * s.x, v.y * s.y, v.z * s.z, 0.0f};
}

// The Euler angles (w 0) of the shortest rotation taking unit axis `axis` onto `d`.
inline Vector4 arcEulerAngles(const Vector4& axis, const Vector4& d, u32 order) {
    Matrix44 arc;
    shortestArcMatrix(arc, asVector3(axis), asVector3(d));
    Vector3 e;
    quatToEulerOrder(e, rotationQuaternion(arc), order);
    return {e.x, e.y, e.z, 0.0f};
}

inline bool jointMoved(const cParticleGenerator& gen) {
    return gen.mpJointSlot != nullptr && (gen.mpJointSlot->mFlagsB & EffectJointSlot::kMoved) != 0;
}

// The world rows and position as a 4x4 matrix. The rows are directions (w 0) and the position a
// point: the last column is (0, 0, 0, 1), so only a degenerate frame has no inverse.
inline Matrix44 worldMatrixOf(const cParticleGenerator& gen) {
    Matrix44 w;
    setMatrixRow(w, 0, xyz0(gen.mScaledAxisX));
    setMatrixRow(w, 1, xyz0(gen.mScaledAxisY));
    setMatrixRow(w, 2, xyz0(gen.mScaledAxisZ));
    setMatrixRow(w, 3, {gen.mPosition.x, gen.mPosition.y, gen.mPosition.z, 1.0f});
    return w;
}
// The direction in the world frame's own axes: through the inverse's rotation rows, normalised; the
// identity stands in for a frame of determinant 0.
inline Vector4 worldToLocalDirection(const cParticleGenerator& gen, const Vector4& d) {
    Matrix44 inverse = identityMatrix();
    invert(worldMatrixOf(gen), inverse);
    const Vector3 n = normalised(asVector3(rotateByMatrix(d, inverse)));
    return {n.x, n.y, n.z, 0.0f};
}

inline u32 trackTimeOf(const cParticleGenerator& gen, const ParticleRecord& p, const KeyTrack& track) {
    return selectTrackTime(gen.trackClocks(p.mAge), track);
}

} // namespace motion_local
