/*
 * Provides table-driven sine, 4x4 matrix algebra, conversions between matrices, quaternions and
 * Euler angles, camera and projection matrices, and a waveform oscillator. Vectors are rows on the
 * left of a matrix, so translation sits in row 3 and multiply(a, b) applies a first. Euler orders
 * are numbered 0 to 5 alike for building and for extracting. The oscillator's update picks a
 * waveform method, which moves the clock through advance and stores its result through setOffset.
 * initSineTable must run before the fast sine and cosine or the oscillator's sine are used, since
 * they read the shared table.
 */
#include "engine/core/math/vector_math.h"

#include "engine/core/math/vector_ops.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <numbers>

f32 sineTable[kSineTableSize];

namespace {

// 4096 / (2 pi) in single precision.
constexpr f32 kTableStepsPerRadian = 651.8986f;

} // namespace

// Entry i holds the sine of i / kSineTableSize of a full turn. Working in long double leaves the
// rounding to the final cast.
void initSineTable() {
    for (u32 i = 0; i < kSineTableSize; ++i)
        sineTable[i] =
            static_cast<f32>(std::sin(static_cast<long double>(i) * 2.0L * std::numbers::pi_v<long double> /
                                      static_cast<long double>(kSineTableSize)));
}

// Takes an angle in table steps and returns its entry, wrapped to one turn. The mask wraps
// correctly only while the table size is a power of two: -1 becomes 4095 in a table of 4096. The
// sum must stay between 2^23 and 2^24, where floats are whole numbers one apart, so the input has
// to stay within about +-4.19 million steps, some 6400 radians.
u32 sineTableIndex(f32 scaled) {
    // Adding 1.5 x 2^23 leaves the nearest integer in the low mantissa bits, negative ones too.
    const f32 shifted = scaled + 12582912.0f;
    return std::bit_cast<u32>(shifted) & (kSineTableSize - 1);
}

f32 fastSin(f32 x) {
    return sineTable[sineTableIndex(x * kTableStepsPerRadian)];
}

// Cosine is sine a quarter turn ahead. The second mask is needed because the sum can pass the end:
// 4000 + 1024 = 5024 wraps to 928.
f32 fastCos(f32 x) {
    return sineTable[(sineTableIndex(x * kTableStepsPerRadian) + kSineTableSize / 4) & (kSineTableSize - 1)];
}

// Touches only w; x, y and z keep whatever they held.
void makeVector3(Vector3& v) {
    v.w = 0.0f;
}

void makeVector3Pair(Vector3Pair& pair) {
    pair.first.w = 0.0f;
    pair.second.w = 0.0f;
}

// ---- matrices ----

Matrix44 identityMatrix() {
    // Only the diagonal is written, so this depends on a default-constructed Matrix44 being all
    // zeros. The projection, view and reflection builders below depend on it too.
    Matrix44 m;
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// The product is built in a local, so the result may be assigned over either operand, as
// multiplyByEulerTransform does.
Matrix44 multiply(const Matrix44& a, const Matrix44& b) {
    Matrix44 out;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            out.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
}

Matrix44 transpose(const Matrix44& m) {
    Matrix44 out;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            out.m[r][c] = m.m[c][r];
    return out;
}

// Holds only for a rotation plus a translation, with 0, 0, 0, 1 in the last column. The transpose
// undoes a rotation but not a scale; matrices with scale need invert.
Matrix44 rigidInverse(const Matrix44& m) {
    Matrix44 out = identityMatrix();
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            out.m[r][c] = m.m[c][r];
    // -t R^T: the translation dotted with each row of the rotation.
    for (u32 c = 0; c < 3; ++c)
        out.m[3][c] = -(m.m[3][0] * m.m[c][0] + m.m[3][1] * m.m[c][1] + m.m[3][2] * m.m[c][2]);
    return out;
}

Vector4 rowTimesMatrix(const Vector4& p, const Matrix44& m) {
    Vector4 out;
    // Indexing from x needs x, y, z and w to lie next to each other in that order.
    f32* o = &out.x;
    for (u32 c = 0; c < 4; ++c)
        o[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + p.w * m.m[3][c];
    return out;
}

// With translate set, p is moved as a point; without it, as a direction that ignores row 3. The
// fourth column is not read and there is no division by w, so a projection needs rowTimesMatrix
// instead.
Vector3 rowTimes(const Vector3& p, const Matrix44& m, bool translate) {
    Vector3 r{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0],
              p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
              p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2], 0.0f};
    if (translate) {
        r.x += m.m[3][0];
        r.y += m.m[3][1];
        r.z += m.m[3][2];
    }
    return r;
}

// General inverse as adjugate over determinant. On false, out is left untouched. The work is done
// in a local array, so out may be the same matrix as m.
bool invert(const Matrix44& m, Matrix44& out) {
    // Flat row-major view: a[4 * r + c] is m.m[r][c].
    const f32* a = &m.m[0][0];
    f32 inv[16];
    // The adjugate, element by element (each entry a 3x3 cofactor).
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expansion along the first row of m, reusing the cofactors already in the first column of
    // inv.
    const f32 det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Only an exact zero is refused. A nearly singular matrix passes and yields very large
    // elements.
    if (det == 0.0f)
        return false;
    const f32 r = 1.0f / det;
    for (u32 i = 0; i < 16; ++i)
        out.m[i / 4][i % 4] = inv[i] * r;
    return true;
}

// ---- rotations ----

namespace {

constexpr f32 kHalfPi = 1.5707964f;

Vector4 withW(const Vector3& v, f32 w) {
    return {v.x, v.y, v.z, w};
}

Vector3 angles(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

} // namespace

// Expects a unit quaternion; another length brings scale and distortion into the 3x3 part. For q =
// (0, 0, 0.7071, 0.7071), a quarter turn about z, m[0][1] = 2 * 0.5 = 1, so the x axis turns onto
// +y.
Matrix44 makePoseMatrix(const Vector3& p, const Vector4& q) {
    Matrix44 m{};
    m.m[0][0] = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    m.m[0][1] = 2.0f * (q.x * q.y + q.w * q.z);
    m.m[0][2] = 2.0f * (q.x * q.z - q.w * q.y);
    m.m[1][0] = 2.0f * (q.x * q.y - q.w * q.z);
    m.m[1][1] = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
    m.m[1][2] = 2.0f * (q.y * q.z + q.w * q.x);
    m.m[2][0] = 2.0f * (q.x * q.z + q.w * q.y);
    m.m[2][1] = 2.0f * (q.y * q.z - q.w * q.x);
    m.m[2][2] = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = 1.0f;
    return m;
}

namespace {

struct Rotation3 {
    f32 m[3][3];
};

// Written out and inlined into the turns below, so that their zeros and ones stay in registers.
[[gnu::always_inline]] inline f32 productEntry(const Rotation3& a, const Rotation3& b, int r, int c) {
    return a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
}

[[gnu::always_inline]] inline Rotation3 product(const Rotation3& a, const Rotation3& b) {
    return {{{productEntry(a, b, 0, 0), productEntry(a, b, 0, 1), productEntry(a, b, 0, 2)},
             {productEntry(a, b, 1, 0), productEntry(a, b, 1, 1), productEntry(a, b, 1, 2)},
             {productEntry(a, b, 2, 0), productEntry(a, b, 2, 1), productEntry(a, b, 2, 2)}}};
}

} // namespace

// Angles are in radians and stay tied to their own axis, x, y or z, whatever the order. The order
// decides only which turn acts first: 0 is XYZ, 1 XZY, 2 YXZ, 3 YZX, 4 ZXY, 5 ZYX, with the
// leftmost turn applied first. Any other number gives the identity.
Matrix44 makeRotationInOrder(const Vector3& angles, s32 order) {
    Matrix44 out = identityMatrix();
    if (order < 0 || order > 5)
        return out;
    const f32 sa = std::sin(angles.x), ca = std::cos(angles.x);
    const f32 sb = std::sin(angles.y), cb = std::cos(angles.y);
    const f32 sc = std::sin(angles.z), cc = std::cos(angles.z);
    // These are in row-vector form, so the signs of the sines are the transpose of the
    // column-vector textbook form.
    const Rotation3 rx{{{1.0f, 0.0f, 0.0f}, {0.0f, ca, sa}, {0.0f, -sa, ca}}};
    const Rotation3 ry{{{cb, 0.0f, -sb}, {0.0f, 1.0f, 0.0f}, {sb, 0.0f, cb}}};
    const Rotation3 rz{{{cc, sc, 0.0f}, {-sc, cc, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    Rotation3 m;
    switch (order) {
    case 0:
        m = product(product(rx, ry), rz);
        break;
    case 1:
        m = product(product(rx, rz), ry);
        break;
    case 2:
        m = product(product(ry, rx), rz);
        break;
    case 3:
        m = product(product(ry, rz), rx);
        break;
    case 4:
        m = product(product(rz, rx), ry);
        break;
    default:
        m = product(product(rz, ry), rx);
        break;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = m.m[r][c];
    return out;
}

// Undoes the rotation part of makePoseMatrix, which must be free of scale. As q and -q are the
// same rotation, the result may differ in sign from the quaternion that built the matrix.
Vector4 rotationQuaternion(const Matrix44& m) {
    const f32 t = m.m[0][0] + m.m[1][1] + m.m[2][2];
    // For a unit quaternion the trace is 4w^2 - 1, so s is 2w and k is 1 / (4w). A positive trace
    // means w is over one half, which keeps the division well conditioned.
    if (t > 0.0f) {
        const f32 s = std::sqrt(t + 1.0f);
        const f32 k = 0.5f / s;
        return {(m.m[1][2] - m.m[2][1]) * k, (m.m[2][0] - m.m[0][2]) * k, (m.m[0][1] - m.m[1][0]) * k,
                s * 0.5f};
    }
    // With w small, solve first for the component with the largest diagonal element, so that s
    // stays well above zero. A half turn about z has diagonal -1, -1, 1: a becomes 2, s = sqrt(4)
    // = 2, and the result is (0, 0, 1, 0).
    u32 a = 0;
    if (m.m[1][1] > m.m[0][0])
        a = 1;
    if (m.m[2][2] > m.m[a][a])
        a = 2;
    // b and c follow a cyclically, which gives the difference used for w the right sign for each
    // of the three axes.
    const u32 b = (a + 1) % 3;
    const u32 c = (a + 2) % 3;
    const f32 s = std::sqrt(m.m[a][a] - m.m[b][b] - m.m[c][c] + 1.0f);
    const f32 k = 0.5f / s;
    f32 q[3];
    q[a] = s * 0.5f;
    q[b] = (m.m[a][b] + m.m[b][a]) * k;
    q[c] = (m.m[a][c] + m.m[c][a]) * k;
    return {q[0], q[1], q[2], (m.m[b][c] - m.m[c][b]) * k};
}

// The product of the x, y and z turns multiplied out by hand, with the position in row 3. The 3x3
// part equals makeRotationInOrder with order 0, so a sign changed in one must be changed in the
// other.
Matrix44 makeRotationEuler(const Vector3& a, const Vector3& position) {
    const f32 sx = std::sin(a.x), cx = std::cos(a.x);
    const f32 sy = std::sin(a.y), cy = std::cos(a.y);
    const f32 sz = std::sin(a.z), cz = std::cos(a.z);
    Matrix44 m;
    setMatrixRow(m, 0, {cy * cz, cy * sz, -sy, 0.0f});
    setMatrixRow(m, 1, {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy, 0.0f});
    setMatrixRow(m, 2, {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy, 0.0f});
    setMatrixRow(m, 3, {position.x, position.y, position.z, 1.0f});
    return m;
}

// The new transform goes on the right, so it acts after what m already holds: m's own translation
// is rotated by the angles before position is added.
void multiplyByEulerTransform(Matrix44& m, const Vector3& angles, const Vector3& position) {
    m = multiply(m, makeRotationEuler(angles, position));
}

// Each reads one element v: the middle angle comes from asin(v), the outer two from atan2; at
// |v| >= 1 the middle angle is +-pi/2, the third 0 and the first is taken from two other elements.

Vector3 matrixToEulerXYZ(const Matrix44& m) {
    const f32 v = m.m[0][2];
    // Testing with >= also catches values that rounding has pushed just over 1, for which asin
    // would return NaN.
    if (v >= 1.0f)
        return angles(-std::atan2(m.m[1][0], m.m[1][1]), -kHalfPi, 0.0f);
    if (v <= -1.0f)
        return angles(std::atan2(m.m[1][0], m.m[1][1]), kHalfPi, 0.0f);
    return angles(std::atan2(m.m[1][2], m.m[2][2]), -std::asin(v), std::atan2(m.m[0][1], m.m[0][0]));
}

Vector3 matrixToEulerXZY(const Matrix44& m) {
    const f32 v = m.m[0][1];
    if (v >= 1.0f)
        return angles(std::atan2(m.m[2][0], m.m[2][2]), 0.0f, kHalfPi);
    if (v <= -1.0f)
        return angles(-std::atan2(m.m[2][0], m.m[2][2]), 0.0f, -kHalfPi);
    return angles(-std::atan2(m.m[2][1], m.m[1][1]), -std::atan2(m.m[0][2], m.m[0][0]), std::asin(v));
}

Vector3 matrixToEulerYXZ(const Matrix44& m) {
    const f32 v = m.m[1][2];
    if (v >= 1.0f)
        return angles(kHalfPi, std::atan2(m.m[0][1], m.m[0][0]), 0.0f);
    if (v <= -1.0f)
        return angles(-kHalfPi, -std::atan2(m.m[0][1], m.m[0][0]), 0.0f);
    return angles(std::asin(v), -std::atan2(m.m[0][2], m.m[2][2]), -std::atan2(m.m[1][0], m.m[1][1]));
}

Vector3 matrixToEulerYZX(const Matrix44& m) {
    const f32 v = m.m[1][0];
    if (v >= 1.0f)
        return angles(0.0f, -std::atan2(m.m[2][1], m.m[2][2]), -kHalfPi);
    if (v <= -1.0f)
        return angles(0.0f, std::atan2(m.m[2][1], m.m[2][2]), kHalfPi);
    return angles(std::atan2(m.m[1][2], m.m[1][1]), std::atan2(m.m[2][0], m.m[0][0]), -std::asin(v));
}

// Here the turn about x is the middle one and m[2][1] is -sin(x). The result still lists x, y, z,
// not the order of turning.
Vector3 matrixToEulerZXY(const Matrix44& m) {
    const f32 v = m.m[2][1];
    if (v >= 1.0f)
        return angles(-kHalfPi, 0.0f, -std::atan2(m.m[0][2], m.m[0][0]));
    if (v <= -1.0f)
        return angles(kHalfPi, 0.0f, std::atan2(m.m[0][2], m.m[0][0]));
    return angles(-std::asin(v), std::atan2(m.m[2][0], m.m[2][2]), std::atan2(m.m[0][1], m.m[1][1]));
}

Vector3 matrixToEulerZYX(const Matrix44& m) {
    const f32 v = m.m[2][0];
    // At this limit the first column of rows 0 and 1 vanishes along with cos(y), so the z angle is
    // read from m[0][1] and m[0][2] instead.
    if (v >= 1.0f)
        return angles(0.0f, kHalfPi, std::atan2(m.m[0][1], -m.m[0][2]));
    if (v <= -1.0f)
        return angles(0.0f, -kHalfPi, std::atan2(m.m[0][1], m.m[0][2]));
    return angles(-std::atan2(m.m[2][1], m.m[2][2]), std::asin(v), -std::atan2(m.m[1][0], m.m[0][0]));
}

Vector3 matrixToEuler(const Matrix44& m, s32 order) {
    using Extract = Vector3 (*)(const Matrix44&);
    // The sequence must match the cases in makeRotationInOrder, or a matrix would be taken apart
    // in another order than it was built in.
    static constexpr Extract kByOrder[] = {matrixToEulerXYZ, matrixToEulerXZY, matrixToEulerYXZ,
                                           matrixToEulerYZX, matrixToEulerZXY, matrixToEulerZYX};
    if (order < 0 || order >= static_cast<s32>(std::size(kByOrder)))
        return {};
    return kByOrder[order](m);
}

// ---- projections and views ----

namespace {

// fov is the full vertical angle in radians and aspect is width over height: a fov of pi/2 gives
// m[1][1] = 1, and an aspect of 16/9 then gives m[0][0] = 0.5625. Depth after the division by w
// runs from 0 at zNear to 1 at zFar, so the two must differ.
Matrix44 perspectiveFov(f32 zNear, f32 zFar, f32 fov, f32 aspect, bool rightHanded) {
    Matrix44 m = identityMatrix();
    m.m[1][1] = 1.0f / std::tan(fov / 2.0f);
    m.m[0][0] = m.m[1][1] / aspect;
    if (rightHanded) {
        m.m[2][2] = zFar / (zNear - zFar);
        m.m[2][3] = -1.0f;
        m.m[3][2] = zNear * zFar / (zNear - zFar);
    } else {
        m.m[2][2] = zFar / (zFar - zNear);
        m.m[2][3] = 1.0f;
        m.m[3][2] = -zNear * zFar / (zFar - zNear);
    }
    // Clears the 1 left by the identity, so that w is the view depth alone.
    m.m[3][3] = 0.0f;
    return m;
}

// width and height are measured on the near plane: x = width / 2 at depth zNear lands on 1 after
// the division by w. Depth maps to 0..1 as in perspectiveFov.
Matrix44 perspective(f32 width, f32 height, f32 zNear, f32 zFar, bool rightHanded) {
    Matrix44 m;
    m.m[0][0] = 2.0f * zNear / width;
    m.m[1][1] = 2.0f * zNear / height;
    m.m[2][2] = rightHanded ? zFar / (zNear - zFar) : zFar / (zFar - zNear);
    m.m[2][3] = rightHanded ? -1.0f : 1.0f;
    // One expression serves both hands, since the translation term comes out the same for either;
    // only the sign of the z input differs.
    m.m[3][2] = zNear * zFar / (zNear - zFar);
    return m;
}

// A centred box with no perspective: w stays 1 and depth is linear from 0 to 1. Left-handed with
// zNear 1 and zFar 101, z = 51 gives 0.51 - 0.01 = 0.5.
Matrix44 ortho(f32 width, f32 height, f32 zNear, f32 zFar, bool rightHanded) {
    Matrix44 m;
    m.m[0][0] = 2.0f / width;
    m.m[1][1] = 2.0f / height;
    m.m[2][2] = rightHanded ? 1.0f / (zNear - zFar) : 1.0f / (zFar - zNear);
    m.m[3][2] = zNear / (zNear - zFar);
    m.m[3][3] = 1.0f;
    return m;
}

// Builds a world-to-view matrix. The eye and target must differ, and up must not be parallel to
// the line between them, or a cross product has no direction to give.
Matrix44 lookAt(const Vector3& eye, const Vector3& target, const Vector3& up, bool rightHanded) {
    const Vector3 f = normalised(sub(target, eye));
    const Vector3 s = normalised(cross(up, f));
    // f and s are already unit length and perpendicular, so u needs no normalising.
    const Vector3 u = cross(f, s);
    // Right-handed views look down -z. Flipping the side axis together with the forward one keeps
    // the matrix a rotation rather than a mirror.
    const Vector3 columns[3] = {rightHanded ? scale(s, -1.0f) : s, u, rightHanded ? scale(f, -1.0f) : f};
    Matrix44 m;
    for (u32 c = 0; c < 3; ++c) {
        m.m[0][c] = columns[c].x;
        m.m[1][c] = columns[c].y;
        m.m[2][c] = columns[c].z;
        // Brings the eye to the origin. Left-handed, an eye at (0, 0, -5) looking at the origin
        // gives m[3][2] = 5, the depth at which the origin then appears.
        m.m[3][c] = -dot(eye, columns[c]);
    }
    m.m[3][3] = 1.0f;
    return m;
}

} // namespace

Matrix44 makePerspectiveFovRH(f32 zNear, f32 zFar, f32 fov, f32 aspect) {
    return perspectiveFov(zNear, zFar, fov, aspect, true);
}
Matrix44 makePerspectiveFovLH(f32 zNear, f32 zFar, f32 fov, f32 aspect) {
    return perspectiveFov(zNear, zFar, fov, aspect, false);
}
Matrix44 makePerspectiveRH(f32 width, f32 height, f32 zNear, f32 zFar) {
    return perspective(width, height, zNear, zFar, true);
}
Matrix44 makePerspectiveLH(f32 width, f32 height, f32 zNear, f32 zFar) {
    return perspective(width, height, zNear, zFar, false);
}
Matrix44 makeOrthoRH(f32 width, f32 height, f32 zNear, f32 zFar) {
    return ortho(width, height, zNear, zFar, true);
}
Matrix44 makeOrthoLH(f32 width, f32 height, f32 zNear, f32 zFar) {
    return ortho(width, height, zNear, zFar, false);
}
Matrix44 makeLookAtRH(const Vector3& eye, const Vector3& target, const Vector3& up) {
    return lookAt(eye, target, up, true);
}
Matrix44 makeLookAtLH(const Vector3& eye, const Vector3& target, const Vector3& up) {
    return lookAt(eye, target, up, false);
}

// The plane holds a normal in x, y, z and an offset in w, with points on it satisfying n.p + w =
// 0. For (0, 1, 0, -3), the plane y = 3, row 3 gets y = 6, so a point at y = 1 goes to -1 + 6 = 5.
// Being a mirror, the matrix reverses triangle winding.
Matrix44 makeReflection(const Vector4& plane) {
    const Vector3 normal{plane.x, plane.y, plane.z, 0.0f};
    const f32 l = length(normal);
    // A plane too short to normalise is taken as it stands, its distance too: no division by ~0.
    const f32 divisor = l < kNormaliseEpsilon ? 1.0f : l;
    const Vector3 n = scale(normal, 1.0f / divisor);
    const f32 nc[3] = {n.x, n.y, n.z};
    Matrix44 m;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            m.m[r][c] = (r == c ? 1.0f : 0.0f) - 2.0f * nc[r] * nc[c];
    setMatrixRow(m, 3, withW(scale(n, -2.0f * (plane.w / divisor)), 1.0f));
    return m;
}

// t is the weight of a, not of b: t = 1 gives a and t = 0 gives b. Directions and lengths are
// blended separately so that rotating between the two does not shrink the axes. All reading ends
// before the first write, so out may be a or b.
Matrix44& blendMatrix(Matrix44& out, const Matrix44& a, const Matrix44& b, f32 t) {
    const f32 u = 1.0f - t;
    f32 lengths[3];
    // Row lengths carry the scale: lengths 2 and 4 with t = 0.25 give 0.5 + 3 = 3.5.
    for (u32 r = 0; r < 3; ++r)
        lengths[r] = t * length4(matrixRow(a, r)) + u * length4(matrixRow(b, r));
    const Vector4 row0 =
        normalised4(add4(scale4(normalised4(matrixRow(a, 0)), t), scale4(normalised4(matrixRow(b, 0)), u)));
    const Vector4 row2 =
        normalised4(add4(scale4(normalised4(matrixRow(a, 2)), t), scale4(normalised4(matrixRow(b, 2)), u)));
    const Vector4 row3 = add4(scale4(matrixRow(a, 3), t), scale4(matrixRow(b, 3), u));
    const Vector3 axis0 = xyzOf(row0);
    // The blended rows 0 and 2 need not be perpendicular, so row 1 is rebuilt from them and row 2
    // from the new pair. Row 0 keeps its direction; the old row 1 contributes only its length.
    const Vector3 axis1 = normalised(cross(xyzOf(row2), axis0));
    const Vector3 axis2 = cross(axis0, axis1);
    setMatrixRow(out, 0, scale4(row0, lengths[0]));
    setMatrixRow(out, 1, withW(scale(axis1, lengths[1]), 0.0f));
    setMatrixRow(out, 2, withW(scale(axis2, lengths[2]), 0.0f));
    setMatrixRow(out, 3, row3);
    return out;
}

// Amplitude gain, 10^(dB / 20): 0 dB gives 1 and -6 dB about 0.5. At -96 dB and below the result
// is true silence instead of a tiny remainder.
f32 decibelToGain(f32 dB) {
    if (dB <= -96.0f)
        return 0.0f;
    return static_cast<f32>(std::pow(10.0, static_cast<f64>(dB) * 0.05));
}

// ---- the oscillator ----

namespace {

// Time units per second: a cycle of frequency f lasts 60 / f units.
constexpr f32 kOscillatorUnits = 60.0f;
// A phase of 0..1 goes to radians, then to table steps (4096 / 2 pi), each product rounded to single
// precision on its own.
constexpr f32 kTwoPi = 6.2831855f;
constexpr f32 kRandomScale = 2.0f / 32767.0f;

// An offset of -amplitude..+amplitude. The C library here draws 31 bits; the low 15 are the 0..32767
// that the scale is made for.
f32 randomOffset(f32 amplitude) {
    const s32 r = std::rand() & 0x7FFF;
    return amplitude * (static_cast<f32>(r) * kRandomScale - 1.0f);
}

} // namespace

Oscillator::Oscillator() {
    mAmplitude = 1.0f;
    mUnitsPerSecond = kOscillatorUnits;
    mFrequency = 1.0f;
    // Already a sine at phase 0 (offset 0), as the reset of a new waveform would leave it.
    mEnable = 1;
    mEnvTime = 1.0f;
}

// frequency must not be zero, as the period is found by dividing by it. When the waveform is
// unchanged, the clock restarts at 0 with offset 0, and the waveform's own level comes with a
// later update.
void Oscillator::init(s32 waveform, f32 base, f32 amplitude, f32 frequency) {
    mAmplitude = amplitude;
    mBaseValue = base;
    mValue = base;
    mOffset = 0.0f;
    mUnitsPerSecond = kOscillatorUnits;
    mFrequency = frequency;
    mTime = 0.0f;
    if (waveform != mWaveform) {
        // A new waveform starts at the wrap of a cycle, so it begins with its starting offset.
        mWaveform = waveform;
        mValue = base;
        // This time is phase 1: at frequency 2 it is 30 units, and 30 / 60 * 2 = 1. The
        // zero-length update then wraps it and stores the offset for phase 0.
        mTime = kOscillatorUnits / frequency;
        mResetValue = 0.0f;
        update(0.0f);
    }
    mEnable = 1;
    mEnvMode = 0;
    mTriggerMode = 0;
    mEnvTime = 1.0f;
    mResetValue = 0.0f;
}

// Switching on leaves the oscillator resting at the end of a cycle. The flag has to be set before
// the update, because advance reads it to choose ending over wrapping.
void Oscillator::setTriggerMode(bool on) {
    mTriggerMode = on ? 1 : 0;
    if (!on)
        return;
    mValue = mBaseValue;
    mTime = kOscillatorUnits / mFrequency;
    mResetValue = 0.0f;
    update(0.0f);
    // A waveform value that update does not know never reaches advance, so the flag is set here as
    // well.
    mFinished = 1;
}

void Oscillator::update(f32 elapsed) {
    switch (mWaveform) {
    case Sawtooth:
        updateSawtooth(elapsed);
        break;
    case Square:
        updateSquare(elapsed);
        break;
    case Triangle:
        updateTriangle(elapsed);
        break;
    case Sine:
        updateSine(elapsed);
        break;
    case Random:
        updateRandom(elapsed);
        break;
    default:
        break;
    }
}

// Moves the clock and reports whether the cycle is still running, has wrapped or, in trigger mode,
// has ended. At frequency 2, a time of 33 units is phase 1.1; it wraps to 0.1 and the clock to 3,
// so the overshoot is kept. On Ended, phase is left at 1 or more and is not meant to be used as a
// position.
Oscillator::Step Oscillator::advance(f32 elapsed, f32& phase) {
    mTime += elapsed;
    phase = mTime / kOscillatorUnits * mFrequency;
    if (phase < 1.0f)
        return Step::Running;
    if (mTriggerMode) {
        mFinished = 1;
        mTime = 0.0f;
        return Step::Ended;
    }
    // Only one cycle is taken off: an elapsed time over a whole period leaves the phase at 1 or more.
    phase -= 1.0f;
    mTime = kOscillatorUnits * phase / mFrequency;
    return Step::Wrapped;
}

// Recomputes the value from the current base even when the offset is unchanged.
void Oscillator::setOffset(f32 offset) {
    mOffset = offset;
    mValue = mBaseValue + offset;
}

// Falls in a line from +amplitude at phase 0 to -amplitude at phase 1, the level it also rests on
// when a triggered cycle ends.
void Oscillator::updateSawtooth(f32 elapsed) {
    f32 p;
    if (advance(elapsed, p) == Step::Ended)
        return setOffset(-mAmplitude);
    setOffset(mAmplitude - 2.0f * mAmplitude * p);
}

void Oscillator::updateSquare(f32 elapsed) {
    f32 p;
    const Step step = advance(elapsed, p);
    if (step == Step::Ended)
        return setOffset(mAmplitude);
    // During the first half the previous offset is carried on; the wrap sets it to +amplitude. The
    // half-cycle test comes last so that a step wrapping straight past 0.5 ends on -amplitude.
    f32 offset = mOffset;
    if (step == Step::Wrapped)
        offset = mAmplitude;
    if (p > 0.5f)
        offset = -mAmplitude;
    setOffset(offset);
}

void Oscillator::updateTriangle(f32 elapsed) {
    f32 p;
    if (advance(elapsed, p) == Step::Ended)
        return setOffset(mAmplitude);
    // Starts at +amplitude, crosses zero at 0.25, reaches -amplitude at 0.5 and climbs back; both
    // formulas give -amplitude at 0.5, so there is no jump.
    setOffset(p < 0.5f ? mAmplitude * (1.0f - 4.0f * p) : mAmplitude * (4.0f * p - 3.0f));
}

void Oscillator::updateSine(f32 elapsed) {
    f32 p;
    if (advance(elapsed, p) == Step::Ended)
        return setOffset(0.0f);
    // The two factors turn a whole cycle into about 4096 steps, so phase 0.25 reads entry 1024,
    // the peak.
    setOffset(mAmplitude * sineTable[sineTableIndex(p * kTwoPi * kTableStepsPerRadian)]);
}

void Oscillator::updateRandom(f32 elapsed) {
    // Must be taken before advance changes mTime, as crossing the half cycle shows only by
    // comparing the phases on both sides of the step.
    const f32 before = mTime / kOscillatorUnits * mFrequency;
    f32 p;
    const Step step = advance(elapsed, p);
    // A new level at the wrap and at half a cycle; one draw an update.
    if (step != Step::Running || (p >= 0.5f && before < 0.5f))
        setOffset(randomOffset(mAmplitude));
    else
        setOffset(mOffset);
}
