#pragma once

#include "engine/core/math/geometry_types.h"
#include "engine/core/math/math_types.h"

// The engine's shared transform math on the records of math_types.h. Matrices are used with row
// vectors (p' = p M, row 3 the translation); angles are in radians.

inline constexpr u32 kSineTableSize = 4096;

// Entry i is sin(i 2 pi / 4096), built once by initSineTable at the core's registration.
extern f32 sineTable[kSineTableSize];
void initSineTable();

// The table entry nearest to x (radians), found without a division or a float-to-int conversion.
f32 fastSin(f32 x);
// The cosine from the same table: the sine's index plus a quarter turn.
f32 fastCos(f32 x);
// The table index nearest to `scaled` (an angle times 4096 / 2 pi), modulo the table size.
u32 sineTableIndex(f32 scaled);

// Element constructors for arrays of such values: the fourth components become 0.
void makeVector3(Vector3& v);
void makeVector3Pair(Vector3Pair& pair);

Matrix44 identityMatrix();
// Row r of m, all four values, and its replacement.
inline Vector4 matrixRow(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}
inline void setMatrixRow(Matrix44& m, u32 r, const Vector4& v) {
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
    m.m[r][3] = v.w;
}
// The first three components, fourth 0.
inline Vector3 xyzOf(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}
inline Vector3 withoutW(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}
// a times b.
Matrix44 multiply(const Matrix44& a, const Matrix44& b);
Matrix44 transpose(const Matrix44& m);
// The inverse by cofactors; false (and `out` untouched) when the determinant is exactly 0.
bool invert(const Matrix44& m, Matrix44& out);
// The inverse of a rotation plus translation: the 3x3 part transposed, the translation taken back
// through it. A view's inverse has the camera's axes and eye in its rows.
Matrix44 rigidInverse(const Matrix44& m);
// The row vector p times m, all four components.
Vector4 rowTimesMatrix(const Vector4& p, const Matrix44& m);
// (x, y, z) times the 3x3 part of m, plus row 3 when `translate` (a point rather than a direction);
// fourth component 0.
Vector3 rowTimes(const Vector3& p, const Matrix44& m, bool translate);

// R_x R_y R_z in the upper 3x3 (so x turns first), `position` in row 3.
Matrix44 makeRotationEuler(const Vector3& angles, const Vector3& position);
// The row-vector rotation of the quaternion (x, y, z, w) in the upper 3x3, `position` in row 3.
Matrix44 makePoseMatrix(const Vector3& position, const Vector4& rotation);
// m = m times makeRotationEuler(angles, position).
void multiplyByEulerTransform(Matrix44& m, const Vector3& angles, const Vector3& position);
// The rotation of the angles in rotation order 0-5 (XYZ, XZY, YXZ, YZX, ZXY, ZYX: the product of
// the elementary turns in the order's letters, the first letter's turn applied first) in the upper
// 3x3, row 3 (0, 0, 0, 1); the identity for another order.
Matrix44 makeRotationInOrder(const Vector3& angles, s32 order);
// The quaternion (x, y, z, w) of the upper 3x3 of `m` (row vectors) by the trace method: the
// largest of w, x, y, z is taken from the diagonal first (ties keep the lower axis); w keeps the
// sign it gets.
Vector4 rotationQuaternion(const Matrix44& m);

// Rotation orders: order ABC is the matrix R_A R_B R_C, the rotation about A applied first.
enum EulerOrder : s32 {
    EulerXYZ = 0,
    EulerXZY = 1,
    EulerYXZ = 2,
    EulerYZX = 3,
    EulerZXY = 4,
    EulerZYX = 5,
};

// The angles (x, y, z, 0) that rebuild the rotation in that order; at gimbal lock the third angle
// of the order is 0.
Vector3 matrixToEulerXYZ(const Matrix44& m);
Vector3 matrixToEulerXZY(const Matrix44& m);
Vector3 matrixToEulerYXZ(const Matrix44& m);
Vector3 matrixToEulerYZX(const Matrix44& m);
Vector3 matrixToEulerZXY(const Matrix44& m);
Vector3 matrixToEulerZYX(const Matrix44& m);
// One of the six by order number; zero angles for a number outside 0..5.
Vector3 matrixToEuler(const Matrix44& m, s32 order);

// Projections with depth mapped to 0..1; `fov` is the vertical field of view, `aspect` width / height.
Matrix44 makePerspectiveFovRH(f32 zNear, f32 zFar, f32 fov, f32 aspect);
Matrix44 makePerspectiveFovLH(f32 zNear, f32 zFar, f32 fov, f32 aspect);
Matrix44 makePerspectiveRH(f32 width, f32 height, f32 zNear, f32 zFar);
Matrix44 makePerspectiveLH(f32 width, f32 height, f32 zNear, f32 zFar);
Matrix44 makeOrthoRH(f32 width, f32 height, f32 zNear, f32 zFar);
Matrix44 makeOrthoLH(f32 width, f32 height, f32 zNear, f32 zFar);

// View matrices. Degenerate directions (eye on the target, up along the view) are not normalised, so
// they give a degenerate matrix and never a division by zero.
Matrix44 makeLookAtRH(const Vector3& eye, const Vector3& target, const Vector3& up);
Matrix44 makeLookAtLH(const Vector3& eye, const Vector3& target, const Vector3& up);

// The reflection across the plane a x + b y + c z + d = 0.
Matrix44 makeReflection(const Vector4& plane);

// Weight t on a, 1 - t on b: rotation, per-axis scale and translation blended separately, the result
// kept orthogonal. Returns out.
Matrix44& blendMatrix(Matrix44& out, const Matrix44& a, const Matrix44& b, f32 t);

// The linear gain of a level in decibels; 0 at -96 dB and below.
f32 decibelToGain(f32 dB);
