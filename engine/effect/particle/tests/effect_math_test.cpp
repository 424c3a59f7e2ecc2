/*
 * Checks the Euler, axis and quaternion helpers of effect_math.h against double-precision rotation
 * matrices. referenceEuler builds the expected matrix for an order, and quatRotation brings a
 * quaternion into the same row-vector form, so both kinds of result can be compared entry by
 * entry. Tolerances cover the f32 arithmetic, while entries that must be exactly 0 or 1 are
 * compared with equality. Out-of-range orders and axis codes have defined results, which are
 * pinned as well.
 */
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/tests/rotation_reference.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using rotation_reference::M3;
using rotation_reference::mul;

// The elementary row-vector rotations, multiplied in the order's letters.
M3 referenceEuler(double x, double y, double z, u32 order) {
    const M3 rx = {{{1, 0, 0}, {0, std::cos(x), std::sin(x)}, {0, -std::sin(x), std::cos(x)}}};
    const M3 ry = {{{std::cos(y), 0, -std::sin(y)}, {0, 1, 0}, {std::sin(y), 0, std::cos(y)}}};
    const M3 rz = {{{std::cos(z), std::sin(z), 0}, {-std::sin(z), std::cos(z), 0}, {0, 0, 1}}};
    // Row index is the order number: XYZ, XZY, YXZ, YZX, ZXY, ZYX. The index is not checked, so
    // callers must keep order below 6.
    const M3* letters[6][3] = {{&rx, &ry, &rz}, {&rx, &rz, &ry}, {&ry, &rx, &rz},
                               {&ry, &rz, &rx}, {&rz, &rx, &ry}, {&rz, &ry, &rx}};
    // With row vectors the leftmost factor acts first, so the order's first letter is the first
    // turn applied.
    return mul(mul(*letters[order][0], *letters[order][1]), *letters[order][2]);
}

// The last set puts y at a quarter turn. In orders 0 and 5, where y is the middle letter, the
// first and third turns then share one axis.
const double kAngleSets[][3] = {
    {0.3, 0, 0}, {0.1, 0.2, 0.3}, {-1.2, 0.7, 2.9}, {3.0, -1.5, -0.4}, {0, 1.5707963, 0}};

TEST(EffectMath, EulerToMatrixIsTheProductOfTheOrdersRotations) {
    for (u32 order = 0; order < 6; ++order) {
        for (const auto& a : kAngleSets) {
            Matrix44 m;
            Matrix44& back = eulerToMatrix(m, Vector3{f32(a[0]), f32(a[1]), f32(a[2]), 0}, order);
            EXPECT_EQ(&back, &m);
            // The angles go through f32 here too, so the reference starts from the same rounded
            // values and the difference is the function's own error.
            const M3 want = referenceEuler(f32(a[0]), f32(a[1]), f32(a[2]), order);
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(m.m[r][c], want[r][c], 2e-6) << "order " << order << " " << r << c;
                EXPECT_EQ(m.m[r][3], 0.0f);
                EXPECT_EQ(m.m[3][r], 0.0f);
            }
            EXPECT_EQ(m.m[3][3], 1.0f);
        }
    }
}

TEST(EffectMath, OrderZXYIsRzThenRxThenRy) {
    // Rz(z) x Rx(x) x Ry(y) multiplied out by hand, so a wrong letter table cannot hide here.
    const double x = 0.7, y = -0.4, z = 1.1;
    const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
                 sz = std::sin(z);
    const M3 want = {{{cz * cy + sz * sx * sy, sz * cx, -cz * sy + sz * sx * cy},
                      {-sz * cy + cz * sx * sy, cz * cx, sz * sy + cz * sx * cy},
                      {cx * sy, -sx, cx * cy}}};
    Matrix44 m;
    // Order 4 is ZXY. Its entry [2][1] is simply -sin(x), about -0.644 for x = 0.7.
    eulerToMatrix(m, Vector3{f32(x), f32(y), f32(z), 0}, 4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.m[r][c], want[r][c], 2e-6) << r << c;
}

TEST(EffectMath, ATurnAboutXAloneIsTheSameInEveryOrder) {
    Matrix44 first;
    eulerToMatrix(first, Vector3{0.3f, 0, 0, 0}, 0);
    EXPECT_NEAR(first.m[1][2], std::sin(0.3), 1e-6);
    // With y and z zero, two of the three factors are the identity, so all six products reduce to
    // Rx.
    for (u32 order = 1; order < 6; ++order) {
        Matrix44 m;
        eulerToMatrix(m, Vector3{0.3f, 0, 0, 0}, order);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(m.m[r][c], first.m[r][c], 1e-7) << "order " << order;
    }
}

TEST(EffectMath, EulerToMatrixOfAnUnknownOrderIsTheIdentity) {
    for (const u32 order : {6u, 7u, 15u}) {
        Matrix44 m;
        // A stale value in the fourth row shows that the identity is written over the whole
        // matrix, not just the rotation part.
        m.m[3][0] = 9.0f;
        eulerToMatrix(m, Vector3{0.5f, 1.0f, 1.5f, 0}, order);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f) << order;
    }
}

TEST(EffectMath, AxisCodesNameTheSixAxesAndZero) {
    // Code 6 repeats +Z, and codes 7 to 9 give the zero vector.
    const f32 want[10][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1},
                             {0, 0, -1}, {0, 0, 1},  {0, 0, 0}, {0, 0, 0},  {0, 0, 0}};
    for (u32 code = 0; code < 10; ++code) {
        // Starting from 9 exposes a component left unwritten, including w and the all-zero
        // results.
        Vector4 v{9, 9, 9, 9};
        axisUnitVector(v, code);
        EXPECT_EQ(v.x, want[code][0]) << code;
        EXPECT_EQ(v.y, want[code][1]) << code;
        EXPECT_EQ(v.z, want[code][2]) << code;
        EXPECT_EQ(v.w, 0.0f) << code;
    }
}

TEST(EffectMath, RotateAxisByEulerTurnsTheAxisWithTheMatrixRows) {
    Vector4 v;
    // The arguments after the angles are the order, then the axis code: order 0 and code 4, +Z. A
    // quarter turn about y carries +Z to row 2 of Ry, which is (sin y, 0, cos y) = (1, 0, 0).
    rotateAxisByEuler(v, Vector3{0, 1.5707963f, 0, 0}, 0, 4);
    EXPECT_NEAR(v.x, 1.0f, 1e-6f);
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
    EXPECT_NEAR(v.z, 0.0f, 1e-6f);
    EXPECT_EQ(v.w, 0.0f);
    // -Y through angles in order ZXY is minus row 1 of the matrix.
    const M3 m = referenceEuler(f32(0.4), f32(-0.9), f32(1.3), 4);
    rotateAxisByEuler(v, Vector3{0.4f, -0.9f, 1.3f, 0}, 4, 3);
    EXPECT_NEAR(v.x, -m[1][0], 2e-6);
    EXPECT_NEAR(v.y, -m[1][1], 2e-6);
    EXPECT_NEAR(v.z, -m[1][2], 2e-6);
}

TEST(EffectMath, MaxComponent3IgnoresTheFourth) {
    EXPECT_EQ(maxComponent3(Vector4{1, 2, 3, 9}), 3.0f);
    EXPECT_EQ(maxComponent3(Vector4{5, 2, 3, 9}), 5.0f);
    EXPECT_EQ(maxComponent3(Vector4{-1, 4, -3, 9}), 4.0f);
}

// The quaternion's row-vector rotation, in doubles.
M3 quatRotation(const Vector4& q) {
    // The formula needs a unit quaternion, as nothing is normalised here. Each term is a product
    // of two components, so q and -q give the same matrix and the sign of w has to be tested
    // separately.
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
             {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
             {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}}};
}

TEST(EffectMath, EulerToQuatGivesTheSameRotationWithWNotNegative) {
    // A half turn makes w about cos(pi/2) = 0, where rounding can easily push it to the negative
    // side.
    const double halfTurns[][3] = {{3.1415927, 0, 0}, {0, 3.1415927, 0}, {0, 0, 3.1415927}, {3.1, 0.1, -3.0}};
    for (u32 order = 0; order < 6; ++order) {
        auto check = [&](const double* a) {
            Vector4 q;
            eulerToQuat(q, Vector3{f32(a[0]), f32(a[1]), f32(a[2]), 0}, order);
            EXPECT_GE(q.w, 0.0f);
            EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-5);
            const M3 got = quatRotation(q);
            const M3 want = referenceEuler(f32(a[0]), f32(a[1]), f32(a[2]), order);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(got[r][c], want[r][c], 1e-5)
                        << "order " << order << " " << a[0] << " " << a[1];
        };
        for (const auto& a : kAngleSets)
            check(a);
        for (const auto& a : halfTurns)
            check(a);
    }
}

TEST(EffectMath, QuatToEulerOrderRebuildsTheRotationInItsOrder) {
    // Orders 6 and 7 are included: the identity quaternion must give zero angles even for an order
    // that does not exist.
    for (u32 order = 0; order < 8; ++order) {
        Vector3 a{9, 9, 9, 9};
        quatToEulerOrder(a, Vector4{0, 0, 0, 1}, order);
        EXPECT_EQ(a.x, 0.0f);
        EXPECT_EQ(a.y, 0.0f);
        EXPECT_EQ(a.z, 0.0f);
        EXPECT_EQ(a.w, 0.0f);
    }
    // No angle here is a quarter turn, so whichever one is in the middle, the other two stay
    // separable.
    const double sets[][3] = {{0.1, 0.2, 0.3}, {-1.2, 0.7, 2.9}, {2.0, -1.1, -0.4}};
    for (u32 order = 0; order < 6; ++order) {
        for (const auto& s : sets) {
            Vector4 q;
            eulerToQuat(q, Vector3{f32(s[0]), f32(s[1]), f32(s[2]), 0}, order);
            Vector3 a;
            quatToEulerOrder(a, q, order);
            // The angles may differ from the ones given; the rotation they make may not.
            const M3 want = referenceEuler(s[0], s[1], s[2], order);
            const M3 got = referenceEuler(a.x, a.y, a.z, order);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(got[r][c], want[r][c], 2e-5) << "order " << order;
        }
    }
    Vector3 a;
    // This quaternion is a third of a turn about (1, 1, 1), so the zero comes from the unknown
    // order and not from an identity input.
    quatToEulerOrder(a, Vector4{0.5f, 0.5f, 0.5f, 0.5f}, 6);
    EXPECT_EQ(a.x, 0.0f);
}

} // namespace
