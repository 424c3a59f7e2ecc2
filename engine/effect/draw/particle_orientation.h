#pragma once

// The orientation-and-scale matrix of an oriented particle: its rotation angles and size, turned
// to face its direction, to aim at the joint slot's target, or into the generator's world frame.
// The result carries no translation: row 3 is all zero, w included; the caller places the particle.

#include "engine/core/math/math_types.h"

class cParticleGenerator;

// Bits of the particle flags word the orientation reads.
namespace ParticleOrientFlags {
inline constexpr u32 kHasDirection = 1u << 7;   // the particle has a facing direction
inline constexpr u32 kWorldDirection = 1u << 8; // that direction is in the world frame, not the joint's
} // namespace ParticleOrientFlags

// The shortest rotation carrying unit axis `a` onto `d` (row vectors: a x out = d for a unit d);
// nearly opposite directions give a half turn about an axis across `a`. Returns out.
Matrix44& shortestArcMatrix(Matrix44& out, const Vector3& a, const Vector3& d);

// `direction` must be a unit vector (it is not normalised here); `flags` is the particle's flags
// word. Only `out` is written. Returns out.
Matrix44& buildParticleMatrix(const cParticleGenerator& generator, Matrix44& out, u32 flags,
                              const Vector3& angles, const Vector3& direction, f32 size);
// Per-axis scale, applied after the rotation when the generator asks for it.
Matrix44& buildParticleMatrixScaled(const cParticleGenerator& generator, Matrix44& out, u32 flags,
                                    const Vector3& angles, const Vector3& direction, const Vector3& scale);
// As the scaled form, and stretched along the facing axis to the aim distance when the generator
// asks for it.
Matrix44& buildModelParticleMatrix(const cParticleGenerator& generator, Matrix44& out, u32 flags,
                                   const Vector3& angles, const Vector3& direction, const Vector3& scale);
