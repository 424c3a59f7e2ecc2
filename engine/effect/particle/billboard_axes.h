#pragma once

// Re-orienting a particle's rotation frame: rows 0-2 of a matrix are its right, up and forward axes,
// row 3 its position. The routines rewrite rows 0-2 (w 0) and never touch row 3. A vector shorter
// than 2^-23 is left as it is by normalising; one whose three components are exactly 0 counts as
// zero and takes the routine's fallback.

#include "engine/core/math/math_types.h"

struct DrawMaterial;

// Orientation modes (4 bits of an element's data); the others leave the matrix unchanged.
namespace BillboardAxisMode {
inline constexpr u32 kLockRightX = 2;   // and 6
inline constexpr u32 kLockUpY = 3;      // and 7
inline constexpr u32 kLockForwardZ = 4; // and 8
inline constexpr u32 kUnchanged = 5;
inline constexpr u32 kFaceAway = 9;            // forward along point-to-particle
inline constexpr u32 kLockRightXToward = 10;   // right X, turned about it after the direction
inline constexpr u32 kLockUpYToward = 11;      // up Y, turned about it after the direction
inline constexpr u32 kLockForwardZToward = 12; // forward Z, right from the reference up and the direction
} // namespace BillboardAxisMode

// Modes 2-8: an axis locked to a world axis.
void buildBillboardAxes(Matrix44& m, u32 mode);
// Modes 9-12: axes after the direction D from `point` to the matrix's position; `up` is the
// reference up of modes 9 and 12.
void buildBillboardAxesToward(Matrix44& m, const Vector4& point, const Vector3& up, u32 mode);
// Turns the matrix's forward axis toward `target` with `up` as reference, keeping the lengths of
// rows 0-2 (the scale of the frame).
void orientMatrixToward(Matrix44& m, const Vector3& target, const Vector3& up);

// The attached direction of directional particles: a local direction and the two halves of its
// world direction (previous and current of a double-buffered pair).
struct ParticleDirection {
    Vector4 mLocal;
    Vector4 mWorld[2];

    // Local := the material's axis turned by its direction angles; both world halves := local in
    // the frame of `parent`'s rows 0-2. Returns `parent`.
    const Matrix44& set(const DrawMaterial& material, const Matrix44& parent);
};
