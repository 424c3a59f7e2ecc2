/*
 * Checks the 3x3 part of the matrices that the particle builders write, comparing them with
 * results worked out independently in double precision. A test loads a generator's draw bits, axis
 * scale, axes or joint slot, calls a builder, and passes the matrix to the shared helpers, which
 * compare the upper rows within a tolerance and row 3 exactly. The cases move through the ways a
 * particle can be oriented: along its own direction, in the generator's world frame, or aimed at a
 * target. Vectors are rows multiplied from the left, so row r of a matrix is the image of local
 * axis r.
 */
#include "engine/effect/draw/particle_orientation.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using OrientRows = std::array<std::array<double, 3>, 3>;

// With both bits set the direction is used as given. Dropping kWorldDirection sends it through the
// joint slot's rotation first, which the joint frame test relies on.
constexpr u32 kOrientTestDirFlags = ParticleOrientFlags::kHasDirection | ParticleOrientFlags::kWorldDirection;

// Replaces the whole word, so the bits outside the two fields become 0. Code 4 with order 3 gives
// 0x04030000.
void orientTestSetFacing(cParticleGenerator& g, u32 code, u32 order = 0) {
    g.mDrawBits = (code << 24) | (order << 16);
}

// The row vector v turned the shortest way from unit a onto unit d (Rodrigues), in double.
std::array<double, 3> orientTestArc(const std::array<double, 3>& v, const std::array<double, 3>& a,
                                    const std::array<double, 3>& d) {
    // For unit a and d the cross product has the sine of the angle as its length and the dot
    // product is the cosine, so no angle is ever computed.
    std::array<double, 3> k{a[1] * d[2] - a[2] * d[1], a[2] * d[0] - a[0] * d[2], a[0] * d[1] - a[1] * d[0]};
    const double s = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
    const double c = a[0] * d[0] + a[1] * d[1] + a[2] * d[2];
    // Without this exit the division by s below would be by zero when a already points along d.
    if (s < 1e-12 && c > 0.0)
        return v;
    if (s < 1e-12) {
        // Opposite: a half turn about a x t, t the first axis that a nearly lies across.
        const std::array<double, 3> t = std::fabs(a[0]) < 0.01   ? std::array<double, 3>{1, 0, 0}
                                        : std::fabs(a[1]) < 0.01 ? std::array<double, 3>{0, 1, 0}
                                                                 : std::array<double, 3>{0, 0, 1};
        // For a = +Z, t is +X and k becomes (0, 1, 0), a half turn about +Y. For a = +Y, t is
        // again +X but k is -Z. k is not normalised, hence the division by l * l in the
        // projection.
        k = {a[1] * t[2] - a[2] * t[1], a[2] * t[0] - a[0] * t[2], a[0] * t[1] - a[1] * t[0]};
        const double l = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
        const double kv = (k[0] * v[0] + k[1] * v[1] + k[2] * v[2]) / (l * l);
        // With cosine -1 and sine 0 the general formula shrinks to twice the projection on the
        // axis, minus v.
        return {2.0 * k[0] * kv - v[0], 2.0 * k[1] * kv - v[1], 2.0 * k[2] * kv - v[2]};
    }
    for (double& x : k)
        x /= s;
    const std::array<double, 3> kxv{k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2],
                                    k[0] * v[1] - k[1] * v[0]};
    const double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] * c + kxv[i] * s + k[i] * kv * (1.0 - c);
    return out;
}

// The comparison is exact and includes column 3, so these matrices carry 0 rather than 1 in the
// corner.
void orientTestExpectRowThreeZero(const Matrix44& m) {
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(m.m[3][c], 0.0f) << "row 3 column " << c;
}

void orientTestExpectUpper(const Matrix44& m, const OrientRows& expected, double tol) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.m[r][c], expected[r][c], tol) << "row " << r << " column " << c;
}

// With opposite vectors the cross product is zero and names no turning axis, so the result depends
// on which fallback axis the builder picks. The expected rows pin that choice for three facing
// axes.
TEST(DrawOrientation, OppositeDirectionTurnsHalfWayAboutTheFallbackAxis) {
    struct Case {
        u32 facing;
        Vector3 direction;
        OrientRows expected;
    };
    const Case cases[] = {
        {4, {0, 0, -1, 0}, {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}}, // about +Y
        {0, {-1, 0, 0, 0}, {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}}, // about +Z
        {2, {0, -1, 0, 0}, {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}}, // about +Y x +X = -Z
    };
    for (const Case& c : cases) {
        generator_test::InertGenerator g;
        orientTestSetFacing(g, c.facing);
        g.mAxisScale = {1, 1, 1, 0};
        Matrix44 m;
        // A stale value in the corner makes the row 3 check prove that the builder writes that
        // element.
        m.m[3][3] = 7.0f;
        buildParticleMatrix(g, m, kOrientTestDirFlags, {}, c.direction, 1.0f);
        SCOPED_TRACE(c.facing);
        orientTestExpectUpper(m, c.expected, 1e-6);
        orientTestExpectRowThreeZero(m);
    }
}

TEST(DrawOrientation, DirectionModeMatchesTheShortestArcTimesTheAxisScale) {
    // Indexed by facing code, so the order of the entries must follow the codes 0 to 5.
    const std::array<double, 3> axes[] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                          {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    // Each entry has unit length, as orientTestArc requires: 0.48, 0.6 and 0.64 square to 0.2304 +
    // 0.36 + 0.4096 = 1. The entry (0, -1, 0) is opposite to code 2 and equal to code 3, so both
    // special branches of the reference are reached.
    const std::array<double, 3> dirs[] = {
        {0.6, 0.0, 0.8}, {-0.48, 0.6, 0.64}, {0.0, -1.0, 0.0}, {0.28, -0.96, 0.0}};
    const Vector3 angles{0.4f, -1.1f, 2.3f, 0.0f};
    const f32 size = 1.75f;
    const std::array<double, 3> axisScale{2.0, 0.5, 3.0};
    for (u32 code = 0; code < 6; ++code)
        for (const auto& d : dirs) {
            generator_test::InertGenerator g;
            // Order 3 has to match the order handed to eulerToMatrix below, or the two rotations
            // would differ.
            orientTestSetFacing(g, code, 3);
            g.mAxisScale = {2.0f, 0.5f, 3.0f, 0.0f};
            Matrix44 m;
            buildParticleMatrix(g, m, kOrientTestDirFlags, angles, {f32(d[0]), f32(d[1]), f32(d[2]), 0.0f},
                                size);
            Matrix44 e;
            eulerToMatrix(e, angles, 3);
            OrientRows expected{};
            for (int r = 0; r < 3; ++r) {
                const std::array<double, 3> row{size * double(e.m[r][0]), size * double(e.m[r][1]),
                                                size * double(e.m[r][2])};
                // The uniform size may go in before the turn, since it commutes with rotation. The
                // axis scale does not, and multiplies the columns after the turn.
                const auto turned = orientTestArc(row, axes[code], d);
                for (int c = 0; c < 3; ++c)
                    expected[r][c] = turned[c] * axisScale[c];
            }
            SCOPED_TRACE(testing::Message()
                         << "axis " << code << " direction " << d[0] << "," << d[1] << "," << d[2]);
            orientTestExpectUpper(m, expected, 2e-5);
            orientTestExpectRowThreeZero(m);
        }
}

TEST(DrawOrientation, JointFrameDirectionIsTurnedByTheSlotRotationFirst) {
    generator_test::InertGenerator g;
    EffectJointSlot slot;
    slot.mPrimaryMatrix = identityMatrix();
    // A quarter turn about +Z: +X goes to +Y; the translation must not enter.
    slot.mPrimaryMatrix.m[0][0] = 0.0f;
    slot.mPrimaryMatrix.m[0][1] = 1.0f;
    slot.mPrimaryMatrix.m[1][0] = -1.0f;
    slot.mPrimaryMatrix.m[1][1] = 0.0f;
    // If the translation entered, the direction (1, 0, 0) would become (9, 1, 0) before
    // normalising, and row 2 would lean towards +X.
    slot.mPrimaryMatrix.m[3][0] = 9.0f;
    g.mpJointSlot = &slot;
    orientTestSetFacing(g, 4);
    g.mAxisScale = {1, 1, 1, 0};
    Matrix44 m;
    buildParticleMatrix(g, m, ParticleOrientFlags::kHasDirection, {}, {1, 0, 0, 0}, 1.0f);
    // The facing axis +Z lands on the turned direction +Y.
    EXPECT_NEAR(m.m[2][0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[2][1], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[2][2], 0.0f, 1e-6f);
    orientTestExpectRowThreeZero(m);
    // The same direction given in the world frame is used as it stands.
    buildParticleMatrix(g, m, kOrientTestDirFlags, {}, {1, 0, 0, 0}, 1.0f);
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[2][1], 0.0f, 1e-6f);
}

// Each case removes one condition for direction mode: a facing code past the six axes, bit 12 of
// the generator flags, or a particle without kHasDirection. The passed direction is opposite to
// facing axis +Y, so wrongly using it in the last two cases would show as a half turn.
TEST(DrawOrientation, WorldFrameModeAppliesTheGeneratorMatrix) {
    struct Case {
        const char* what;
        u32 facing;
        u32 genFlags;
        u32 particleFlags;
    };
    const Case cases[] = {
        {"no facing axis", 6, 0, kOrientTestDirFlags},
        {"world-frame flag", 2, 1u << 12, kOrientTestDirFlags},
        {"particle without a direction", 2, 0, ParticleOrientFlags::kWorldDirection},
    };
    const Vector3 angles{0.3f, 0.2f, -0.7f, 0.0f};
    for (const Case& c : cases) {
        generator_test::InertGenerator g;
        orientTestSetFacing(g, c.facing, 1);
        g.mGenFlags = c.genFlags;
        g.mScaledAxisX = {0.0f, 2.0f, 0.0f, 0.0f};
        g.mScaledAxisY = {-2.0f, 0.0f, 0.0f, 0.0f};
        g.mScaledAxisZ = {0.0f, 0.0f, 0.5f, 0.0f};
        // Neither this position nor the axis scale of 3 appears in the expected values, so a
        // builder that applied either would fail.
        g.mPosition = {4.0f, 5.0f, 6.0f, 1.0f};
        g.mAxisScale = {3.0f, 3.0f, 3.0f, 0.0f};
        Matrix44 m;
        buildParticleMatrix(g, m, c.particleFlags, angles, {0.0f, -1.0f, 0.0f, 0.0f}, 2.0f);
        Matrix44 e;
        eulerToMatrix(e, angles, 1);
        OrientRows expected{};
        for (int r = 0; r < 3; ++r) {
            // (2 E) x W: world X = (0, 2, 0), Y = (-2, 0, 0), Z = (0, 0, 0.5).
            const double x = 2.0 * e.m[r][0], y = 2.0 * e.m[r][1], z = 2.0 * e.m[r][2];
            // A row (1, 0, 0) of E gives x = 2 after the size and ends as (0, 4, 0), since the
            // generator's X axis is (0, 2, 0).
            expected[r] = {-2.0 * y, 2.0 * x, 0.5 * z};
        }
        SCOPED_TRACE(c.what);
        orientTestExpectUpper(m, expected, 1e-5);
        orientTestExpectRowThreeZero(m);
    }
}

// The aim runs from the primary matrix's translation to the secondary's, here (1, 6, 3) - (1, 2,
// 3) = (0, 4, 0). Bit 17 of mSeedWord selects aiming and bit 18 adds the stretch.
TEST(DrawOrientation, AimModeTurnsTheFacingAxisTowardsTheTarget) {
    generator_test::InertGenerator g;
    EffectJointSlot slot;
    slot.mPrimaryMatrix = identityMatrix();
    slot.mSecondaryMatrix = identityMatrix();
    slot.mPrimaryMatrix.m[3][0] = 1.0f;
    slot.mPrimaryMatrix.m[3][1] = 2.0f;
    slot.mPrimaryMatrix.m[3][2] = 3.0f;
    slot.mSecondaryMatrix.m[3][0] = 1.0f;
    slot.mSecondaryMatrix.m[3][1] = 6.0f; // 4 along +Y
    slot.mSecondaryMatrix.m[3][2] = 3.0f;
    g.mpJointSlot = &slot;
    g.mSeedWord = 2u << 16;
    g.mGenFlags = 1u << 12; // aim wins over the world frame
    orientTestSetFacing(g, 0);
    g.mAxisScale = {5, 5, 5, 0};
    Matrix44 m;
    buildParticleMatrix(g, m, 0, {}, {0, 0, 1, 0}, 1.0f);
    // +X onto +Y: a quarter turn about +Z; no axis scale in aim mode.
    orientTestExpectUpper(m, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}, 1e-6);
    orientTestExpectRowThreeZero(m);

    // The model form stretches the facing axis to aim length x rate before turning.
    g.mSeedWord = 6u << 16;
    g.mStretchRate = 0.25f;
    // The stretch multiplies the model scale instead of replacing it: the facing row has length 2
    // x (4 x 0.25) = 2, while the other two rows keep length 1.
    buildModelParticleMatrix(g, m, 0, {}, {0, 0, 1, 0}, {2.0f, 1.0f, 1.0f, 0.0f});
    orientTestExpectUpper(m, {{{0, 2, 0}, {-1, 0, 0}, {0, 0, 1}}}, 1e-6);
    // The uniform form never stretches.
    buildParticleMatrix(g, m, 0, {}, {0, 0, 1, 0}, 1.0f);
    orientTestExpectUpper(m, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}, 1e-6);

    // A target at the joint: no turn, and the stretch takes the facing axis to 0.
    slot.mSecondaryMatrix.m[3][1] = 2.0f;
    // With an aim of length 0 there is no direction to normalise, so the rows stay unturned and
    // the facing row is scaled by 0 x 0.25 = 0.
    buildModelParticleMatrix(g, m, 0, {}, {0, 0, 1, 0}, {1.0f, 1.0f, 1.0f, 0.0f});
    orientTestExpectUpper(m, {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 1e-6);
    orientTestExpectRowThreeZero(m);
}

// Facing code 6 and identity generator axes reduce the matrix to the scale and the Euler rotation,
// so the order of those two is all that differs between the runs.
TEST(DrawOrientation, ScaledFormsApplyTheScaleBeforeOrAfterTheRotation) {
    const Vector3 angles{0.2f, -0.4f, 0.5f, 0.0f};
    const double s[3] = {2.0, 3.0, 4.0};
    Matrix44 e;
    eulerToMatrix(e, angles, 0);
    for (bool after : {false, true}) {
        generator_test::InertGenerator g;
        orientTestSetFacing(g, 6);
        g.mGenFlags = after ? 1u << 13 : 0;
        g.mScaledAxisX = {1, 0, 0, 0};
        g.mScaledAxisY = {0, 1, 0, 0};
        g.mScaledAxisZ = {0, 0, 1, 0};
        Matrix44 m;
        buildParticleMatrixScaled(g, m, 0, angles, {0, 0, 1, 0}, {2.0f, 3.0f, 4.0f, 0.0f});
        // diag(s) E scales the rows of E; E diag(s) its columns.
        OrientRows expected{}, uniform{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // Element [0][1] is multiplied by 2 when the scale comes first and by 3 when it
                // comes after. Three unequal scales are needed to tell the two orders apart.
                expected[r][c] = e.m[r][c] * (after ? s[c] : s[r]);
                uniform[r][c] = e.m[r][c] * 2.0;
            }
        SCOPED_TRACE(after);
        orientTestExpectUpper(m, expected, 1e-5);
        // The uniform form ignores the flag.
        buildParticleMatrix(g, m, 0, angles, {0, 0, 1, 0}, 2.0f);
        orientTestExpectUpper(m, uniform, 1e-5);
    }
}

} // namespace
