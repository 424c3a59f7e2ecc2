/*
 * Checks the functions that rebuild the axis rows of a particle matrix for a billboard mode, and
 * the ParticleDirection that carries a material's axis into a parent's frame. Rows 0, 1 and 2 are
 * right, up and forward, and row 3 is the position. The builders work in place, so a test keeps
 * the old matrix, runs the builder on a copy and compares the rows with vectors worked out here in
 * double.
 */
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

struct V {
    double x, y, z;
};

V rowOf(const Matrix44& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}
double dotV(V a, V b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V crossV(V a, V b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V unit(V a) {
    // The length must not be zero, or the division yields no direction; callers pass vectors with
    // a part left over.
    const double l = std::sqrt(dotV(a, a));
    return {a.x / l, a.y / l, a.z / l};
}
V minusAlong(V a, V axis) { // a without its part along a unit axis
    const double d = dotV(a, axis);
    return {a.x - d * axis.x, a.y - d * axis.y, a.z - d * axis.z};
}

void expectRow(const Matrix44& m, int r, V want, double tolerance = 2e-6) {
    EXPECT_NEAR(m.m[r][0], want.x, tolerance) << "row " << r;
    EXPECT_NEAR(m.m[r][1], want.y, tolerance) << "row " << r;
    EXPECT_NEAR(m.m[r][2], want.z, tolerance) << "row " << r;
    // An axis row is a direction, so its fourth column is compared exactly, without the tolerance.
    EXPECT_EQ(m.m[r][3], 0.0f) << "row " << r;
}

// Rows 0-2 an orthonormal right-handed frame (right x up = forward).
void expectFrame(const Matrix44& m) {
    // Comparing r x u with f also proves that f is square to both and fixes the handedness, since
    // a mirrored frame would give -f. That is why there are no dot products with f against r or u.
    const V r = rowOf(m, 0), u = rowOf(m, 1), f = rowOf(m, 2);
    EXPECT_NEAR(dotV(r, r), 1.0, 1e-5);
    EXPECT_NEAR(dotV(u, u), 1.0, 1e-5);
    EXPECT_NEAR(dotV(f, f), 1.0, 1e-5);
    EXPECT_NEAR(dotV(r, u), 0.0, 1e-5);
    const V c = crossV(r, u);
    EXPECT_NEAR(c.x, f.x, 1e-5);
    EXPECT_NEAR(c.y, f.y, 1e-5);
    EXPECT_NEAR(c.z, f.z, 1e-5);
}

Matrix44 turned(f32 x, f32 y, f32 z, Vector3 position = {4, 5, 6, 0}) {
    Matrix44 m;
    eulerToMatrix(m, Vector3{x, y, z, 0}, 0);
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    return m;
}

Matrix44 withRows(V r, V u, V f) {
    Matrix44 m;
    const V rows[3] = {r, u, f};
    for (int i = 0; i < 3; ++i) {
        m.m[i][0] = f32(rows[i].x);
        m.m[i][1] = f32(rows[i].y);
        m.m[i][2] = f32(rows[i].z);
    }
    m.m[3][0] = 7;
    m.m[3][3] = 1;
    return m;
}

// Radians, none of them a multiple of a quarter turn, so the old rows are not lined up with the
// world axes and the ordinary path runs rather than the fallback.
const f32 kTurns[][3] = {{0.3f, 0.2f, 0.1f}, {-1.1f, 0.6f, 2.4f}, {2.0f, -0.8f, -2.9f}};
const V kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// A locked axis keeps the old axis it turns about, less its part along the world axis.
TEST(BillboardAxes, LockedAxisModesTurnTheFrameAboutTheWorldAxis) {
    for (const auto& a : kTurns) {
        const Matrix44 old = turned(a[0], a[1], a[2]);
        // Row 0 becomes X, and the old up, made square to X and unit again, fills row 1. That
        // leaves forward no freedom: expectFrame demands right x up. Mode 6 has to give the same
        // rows as mode 2.
        for (const u32 mode : {2u, 6u}) {
            Matrix44 m = old;
            buildBillboardAxes(m, mode);
            expectRow(m, 0, kX);
            expectRow(m, 1, unit(minusAlong(rowOf(old, 1), kX)), 1e-5);
            expectFrame(m);
        }
        for (const u32 mode : {3u, 7u}) {
            Matrix44 m = old;
            buildBillboardAxes(m, mode);
            expectRow(m, 1, kY);
            expectRow(m, 0, unit(minusAlong(rowOf(old, 0), kY)), 1e-5);
            expectFrame(m);
        }
        for (const u32 mode : {4u, 8u}) {
            Matrix44 m = old;
            buildBillboardAxes(m, mode);
            expectRow(m, 2, kZ);
            expectRow(m, 1, unit(minusAlong(rowOf(old, 1), kZ)), 1e-5);
            expectFrame(m);
        }
    }
}

TEST(BillboardAxes, LockedAxisFallsBackWhenTheKeptAxisLiesAlongIt) {
    Matrix44 identity = withRows(kX, kY, kZ);
    Matrix44 m = identity;
    buildBillboardAxes(m, 2);
    // A byte compare: the rebuilt rows must be exact, down to the sign of a zero, and the
    // translation in row 3 must stay.
    EXPECT_EQ(std::memcmp(&m, &identity, sizeof m), 0);

    // Up along X: the old forward decides (forward x X gives the new up).
    m = withRows(kZ, kX, kY);
    // Y x X is -Z, so the new up is {0, 0, -1}, and right x up, X x -Z, gives Y for forward again.
    buildBillboardAxes(m, 2);
    expectRow(m, 0, kX);
    expectRow(m, 1, {0, 0, -1});
    expectRow(m, 2, kY);
    // Right along Y in mode 3: Y x forward gives the new right.
    m = withRows(kY, kZ, kX);
    buildBillboardAxes(m, 3);
    expectRow(m, 0, {0, 0, -1});
    expectRow(m, 1, kY);
    expectRow(m, 2, kX);
    // Up along Z in mode 4: Z x right gives the new up.
    m = withRows(kX, kZ, {0, -1, 0});
    buildBillboardAxes(m, 4);
    expectRow(m, 1, kY);
    expectRow(m, 0, kX);
    expectRow(m, 2, kZ);
}

// A mode that belongs to one builder must be ignored by the other: 9 and 12 do nothing in the
// first, 2 and 8 nothing in the toward builder. Modes 0, 5, 13 and 15 change nothing in either.
TEST(BillboardAxes, OtherModesLeaveTheMatrixUntouched) {
    const Matrix44 old = turned(0.4f, 0.5f, 0.6f);
    for (const u32 mode : {0u, 1u, 5u, 9u, 12u, 13u, 15u}) {
        Matrix44 m = old;
        buildBillboardAxes(m, mode);
        EXPECT_EQ(std::memcmp(&m, &old, sizeof m), 0) << mode;
    }
    for (const u32 mode : {0u, 2u, 5u, 8u, 13u, 15u}) {
        Matrix44 m = old;
        buildBillboardAxesToward(m, Vector4{1, 2, 3, 1}, Vector3{0, 1, 0, 0}, mode);
        EXPECT_EQ(std::memcmp(&m, &old, sizeof m), 0) << mode;
    }
}

TEST(BillboardAxes, TowardModesFollowThePointToParticleDirection) {
    const Vector3 up{0, 1, 0, 0};
    const Vector4 point{1, -2, 0.5f, 1};
    for (const auto& a : kTurns) {
        const Matrix44 old = turned(a[0], a[1], a[2]);
        // Particle position less point, {3, 7, 5.5}: the forward row leads away from the point,
        // not at it.
        const V d{4 - 1.0, 5 + 2.0, 6 - 0.5};
        Matrix44 m = old;
        buildBillboardAxesToward(m, point, up, 9);
        expectRow(m, 2, unit(d), 1e-5);
        expectRow(m, 0, unit(crossV(kY, unit(d))), 1e-5);
        expectFrame(m);
        EXPECT_EQ(m.m[3][0], 4.0f);

        m = old;
        buildBillboardAxesToward(m, point, up, 10);
        expectRow(m, 0, kX);
        expectRow(m, 2, unit({0, d.y, d.z}), 1e-5);
        expectFrame(m);

        m = old;
        buildBillboardAxesToward(m, point, up, 11);
        expectRow(m, 1, kY);
        expectRow(m, 2, unit({d.x, 0, d.z}), 1e-5);
        expectFrame(m);

        m = old;
        // expectFrame does not fit this mode: right is {5.5, 0, -3} over its length, with a z part
        // of about -0.48, while forward is Z.
        buildBillboardAxesToward(m, point, up, 12);
        expectRow(m, 2, kZ);
        // Right comes from the reference up alone, so it need not be square to Z; up is.
        expectRow(m, 0, unit(crossV(kY, d)), 1e-5);
        const V u = rowOf(m, 1);
        EXPECT_NEAR(dotV(u, u), 1.0, 1e-5);
        EXPECT_NEAR(dotV(u, kZ), 0.0, 1e-6);
        EXPECT_NEAR(dotV(u, rowOf(m, 0)), 0.0, 1e-5);
    }
}

TEST(BillboardAxes, TowardModesFallBackOnADegenerateDirection) {
    // Mode 9 with the point on the particle keeps the old forward.
    const Matrix44 old = turned(0.7f, -0.3f, 1.1f);
    Matrix44 m = old;
    buildBillboardAxesToward(m, Vector4{4, 5, 6, 1}, Vector3{0, 1, 0, 0}, 9);
    expectRow(m, 2, rowOf(old, 2), 1e-6);
    expectFrame(m);

    // Mode 10 with the direction along X: the old up decides.
    m = withRows(kX, {0, 0.6, 0.8}, {0, -0.8, 0.6});
    m.m[3][0] = 5;
    m.m[3][1] = m.m[3][2] = 0;
    buildBillboardAxesToward(m, Vector4{0, 0, 0, 1}, Vector3{0, 1, 0, 0}, 10);
    expectRow(m, 0, kX);
    expectRow(m, 1, {0, 0.6, 0.8});
    expectRow(m, 2, {0, -0.8, 0.6});

    // Mode 9 with the reference up along the direction: the old right decides.
    m = withRows(kX, kY, kZ);
    // The direction is {0, 3, 0}, so reference up x direction is zero and cannot give right. The
    // old right X steps in, and up becomes Y x X = -Z.
    m.m[3][0] = 0;
    m.m[3][1] = 3;
    buildBillboardAxesToward(m, Vector4{0, 0, 0, 1}, Vector3{0, 1, 0, 0}, 9);
    expectRow(m, 2, kY);
    expectRow(m, 1, {0, 0, -1});
    expectFrame(m);
}

TEST(BillboardAxes, OrientTowardKeepsTheRowLengths) {
    Matrix44 m = turned(0.2f, 1.0f, -0.5f, {1, 1, 1, 0});
    const f32 lengths[3] = {2.0f, 3.0f, 0.5f};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] *= lengths[r];
    const Matrix44 old = m;
    // Here the direction runs from the matrix to the target, {0, 3, 4}, the other way round from
    // the toward builders. Unit forward is {0, 0.6, 0.8}, and its row, of length 0.5, becomes {0,
    // 0.3, 0.4}.
    orientMatrixToward(m, Vector3{1, 4, 5, 0}, Vector3{0, 1, 0, 0});
    const V forward = unit({0, 3, 4});
    expectRow(m, 2, {forward.x * 0.5, forward.y * 0.5, forward.z * 0.5}, 1e-5);
    const V right = unit(crossV(kY, forward));
    expectRow(m, 0, {right.x * 2, right.y * 2, right.z * 2}, 1e-5);
    const V up = crossV(forward, right);
    expectRow(m, 1, {up.x * 3, up.y * 3, up.z * 3}, 1e-5);
    EXPECT_EQ(std::memcmp(m.m[3], old.m[3], sizeof m.m[3]), 0);

    // On the target the old forward stays, lengths kept.
    m = old;
    orientMatrixToward(m, Vector3{1, 1, 1, 0}, Vector3{0, 1, 0, 0});
    expectRow(m, 2, rowOf(old, 2), 1e-5);
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(std::sqrt(dotV(rowOf(m, r), rowOf(m, r))), lengths[r], 1e-5) << r;
}

TEST(ParticleDirection, TurnsTheMaterialsAxisIntoTheParentsFrame) {
    const Matrix44 parent = turned(0.5f, -0.25f, 1.0f, {10, 20, 30, 0});
    DrawMaterial material;
    material.mFlags = 4u << kDrawMaterialAxisCodeShift;
    ParticleDirection d;
    // The parent's translation is far from zero, so an axis carried over as a point instead of a
    // direction would miss by 10, 20 and 30. Axis code 4 is +Z, hence the parent's row 2 as the
    // expected result.
    const Matrix44& back = d.set(material, parent);
    EXPECT_EQ(&back, &parent);
    for (const Vector4& w : d.mWorld) {
        EXPECT_NEAR(w.x, parent.m[2][0], 1e-6f);
        EXPECT_NEAR(w.y, parent.m[2][1], 1e-6f);
        EXPECT_NEAR(w.z, parent.m[2][2], 1e-6f);
        EXPECT_EQ(w.w, 0.0f);
    }
    EXPECT_EQ(d.mLocal.z, 1.0f);

    // +Z a quarter turn about Y (order 0) is +X: the parent's right row.
    material.mDirectionAngle[1] = 1.5707963f;
    d.set(material, parent);
    EXPECT_NEAR(d.mLocal.x, 1.0f, 1e-6f);
    EXPECT_NEAR(d.mWorld[1].x, parent.m[0][0], 1e-6f);
    EXPECT_NEAR(d.mWorld[1].y, parent.m[0][1], 1e-6f);
    EXPECT_NEAR(d.mWorld[1].z, parent.m[0][2], 1e-6f);

    // Flags 0: axis code 0 (+X) with order 0.
    material = DrawMaterial{};
    d.set(material, parent);
    EXPECT_EQ(d.mLocal.x, 1.0f);
    EXPECT_NEAR(d.mWorld[0].y, parent.m[0][1], 1e-6f);
}

} // namespace
