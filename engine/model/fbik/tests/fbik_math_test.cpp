// The solve's rotation routines against hand-computed quaternions and the trigonometric slerp.
#include "engine/model/fbik/fbik_math.h"
#include "engine/model/fbik/fbik_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace fbik_math_test {

void expectQuatNear(const Vector4& q, const Vector4& want, f32 tolerance) {
    EXPECT_NEAR(q.x, want.x, tolerance);
    EXPECT_NEAR(q.y, want.y, tolerance);
    EXPECT_NEAR(q.z, want.z, tolerance);
    EXPECT_NEAR(q.w, want.w, tolerance);
}

// The textbook slerp in double precision, on the shorter arc.
Vector4 trigSlerp(const Vector4& a, Vector4 b, double t) {
    double c = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    if (c < 0.0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        c = -c;
    }
    const double theta = std::acos(std::min(c, 1.0));
    double wa = 1.0 - t, wb = t;
    if (std::sin(theta) > 1e-9) {
        wa = std::sin((1.0 - t) * theta) / std::sin(theta);
        wb = std::sin(t * theta) / std::sin(theta);
    }
    return {f32(wa * a.x + wb * b.x), f32(wa * a.y + wb * b.y), f32(wa * a.z + wb * b.z),
            f32(wa * a.w + wb * b.w)};
}

Vector4 randomUnitQuat(std::mt19937& rng) {
    std::normal_distribution<f32> n(0.0f, 1.0f);
    Vector4 q{n(rng), n(rng), n(rng), n(rng)};
    const f32 l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

TEST(FbikArcRotationTest, TurnsOneDirectionOntoAnother) {
    const f32 h = 0.70710677f;
    struct Case {
        const char* what;
        Vector4 from, to;
        f32 rate;
        Vector4 want;
        f32 tolerance;
    } const cases[] = {
        // A quarter turn about +Z: (sin 45, cos 45).
        {"x onto y", {1, 0, 0, 0}, {0, 1, 0, 0}, 1.0f, {0, 0, h, h}, 1e-6f},
        // Lengths do not matter, only directions.
        {"scaled x onto y", {5, 0, 0, 0}, {0, 0.25f, 0, 0}, 1.0f, {0, 0, h, h}, 1e-6f},
        // Opposite: the half turn about y x (1, 0, 0) = (0, 0, -1), negated by the slerp since
        // cos of the float pi/2 is just below 0.
        {"y onto -y", {0, 1, 0, 0}, {0, -1, 0, 0}, 1.0f, {0, 0, 0.9999989f, 0.0000000437f}, 1e-6f},
        {"equal directions", {0.3f, -0.4f, 0.5f, 0}, {0.6f, -0.8f, 1.0f, 0}, 1.0f, {0, 0, 0, 1}, 1e-4f},
        // Half of a quarter turn about +Z: 22.5 degrees of half angle.
        {"half of x onto y", {1, 0, 0, 0}, {0, 1, 0, 0}, 0.5f, {0, 0, 0.38268343f, 0.92387953f}, 2e-3f},
        {"rate 0", {1, 0, 0, 0}, {0, 0, 1, 0}, 0.0f, {0, 0, 0, 1}, 1e-6f},
        // No direction to turn toward (a hand target on its shoulder): no turn instead of NaN.
        {"zero target", {1, 0, 0, 0}, {0, 0, 0, 0}, 1.0f, {0, 0, 0, 1}, 0.0f},
        {"zero source", {0, 0, 0, 0}, {0, 1, 0, 0}, 1.0f, {0, 0, 0, 1}, 0.0f},
        {"below 2^-23", {1e-8f, 0, 0, 0}, {0, 1, 0, 0}, 1.0f, {0, 0, 0, 1}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vector4 q;
        EXPECT_EQ(uFullbodyIKHuman2::arcRotation(&q, c.from, c.to, c.rate), &q);
        expectQuatNear(q, c.want, c.tolerance);
    }
}

TEST(FbikArcRotationTest, TheQuarterTurnMovesXOntoYInMatrixAndAboutAPivot) {
    Vector4 q;
    uFullbodyIKHuman2::arcRotation(&q, {1, 0, 0, 0}, {0, 1, 0, 0}, 1.0f);
    const Matrix44 m = fbik::quatMatrix(q);
    EXPECT_NEAR(m.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][2], 0.0f, 1e-6f);
    EXPECT_EQ(m.m[0][3], 0.0f);
    Vector4 p;
    EXPECT_EQ(uFullbodyIKHuman2::rotateAboutPivot(&p, {1, 0, 0, 0}, {0, 0, 0, 0}, q), &p);
    expectQuatNear(p, {0, 1, 0, 0}, 1e-6f);
    // q is normalised first; the pivot is where the turn happens; w of the result is 0.
    const Vector4 doubled{2 * q.x, 2 * q.y, 2 * q.z, 2 * q.w};
    uFullbodyIKHuman2::rotateAboutPivot(&p, {3, 1, 4, 1}, {1, 1, 4, 0}, doubled);
    expectQuatNear(p, {1, 3, 4, 0}, 1e-5f);
}

// Seeded turns about seeded pivots against Rodrigues' formula in double precision; a zero
// quaternion turns nothing.
TEST(FbikArcRotationTest, RotateAboutPivotTurnsEveryComponentAsRodriguesDoes) {
    std::mt19937 rng(1231);
    std::uniform_real_distribution<f32> coord(-50.0f, 50.0f);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const Vector4 q = randomUnitQuat(rng);
        const Vector4 point{coord(rng), coord(rng), coord(rng), 0.0f};
        const Vector4 pivot{coord(rng), coord(rng), coord(rng), 0.0f};
        // q = (k sin(a/2), cos(a/2)): the turn by a about the unit axis k.
        const double s = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
        const double angle = 2.0 * std::atan2(s, double(q.w));
        const double k[3] = {q.x / s, q.y / s, q.z / s};
        const double v[3] = {double(point.x) - pivot.x, double(point.y) - pivot.y, double(point.z) - pivot.z};
        const double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
        const double kxv[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2],
                               k[0] * v[1] - k[1] * v[0]};
        double want[3];
        for (int c = 0; c < 3; ++c)
            want[c] = v[c] * std::cos(angle) + kxv[c] * std::sin(angle) + k[c] * kv * (1.0 - std::cos(angle));
        const Vector4 got = fbik::rotateAboutPivot(point, pivot, q);
        expectQuatNear(got, {f32(pivot.x + want[0]), f32(pivot.y + want[1]), f32(pivot.z + want[2]), 0.0f},
                       1e-4f);
    }
    const Vector4 still = fbik::rotateAboutPivot({3, 1, 4, 0}, {1, 1, 4, 0}, {0, 0, 0, 0});
    expectQuatNear(still, {3, 1, 4, 0}, 0.0f);
}

TEST(FbikQuaternionTest, MatricesAndQuaternionsAgreeOnEveryBranch) {
    const f32 h = 0.70710677f;
    // The trace branch and the three largest-diagonal branches: half turns about each axis.
    const Vector4 cases[] = {
        {0, 0, 0, 1},
        {h, 0, 0, h},
        {0, h, 0, h},
        {1, 0, 0, 0},
        {0, 1, 0, 0},
        {0, 0, 1, 0},
        {0.5f, 0.5f, 0.5f, 0.5f},
    };
    for (const Vector4& q : cases) {
        SCOPED_TRACE(::testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
        const Vector4 back = fbik::matrixQuat(fbik::quatMatrix(q));
        const f32 sign = back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w < 0 ? -1.0f : 1.0f;
        expectQuatNear({sign * back.x, sign * back.y, sign * back.z, sign * back.w}, q, 1e-6f);
    }
    // (0.5, 0.5, 0.5, 0.5) is the turn of 120 degrees about (1, 1, 1): x -> y -> z -> x.
    const Vector4 r = fbik::rotateVector({1, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f});
    expectQuatNear(r, {0, 1, 0, 0}, 1e-6f);
    // M(a b) = M(b) x M(a): b first, then a.
    const Vector4 a{0, 0, h, h}, b{h, 0, 0, h};
    const Vector4 viaProduct = fbik::rotateVector({0, 1, 0, 0}, fbik::quatMul(a, b));
    const Vector4 inTurn = fbik::rotateVector(fbik::rotateVector({0, 1, 0, 0}, b), a);
    expectQuatNear(viaProduct, inTurn, 1e-6f);
    // y about x by 90 degrees is z, then about z by 90 degrees stays z.
    expectQuatNear(viaProduct, {0, 0, 1, 0}, 1e-6f);
}

// A frame of a seeded turn and place carries a point as the turn about the origin does, then moves
// it by the place; the frame's inverse brings it back.
TEST(FbikQuaternionTest, FramesCarryPointsAsTheirTurnsDoAndTheInverseUndoesThem) {
    std::mt19937 rng(20270101);
    std::uniform_real_distribution<f32> coord(-80.0f, 80.0f);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const Vector4 q = randomUnitQuat(rng);
        const Vector4 place{coord(rng), coord(rng), coord(rng), 0.0f};
        Matrix44 frame = fbik::quatMatrix(q);
        frame.m[3][0] = place.x;
        frame.m[3][1] = place.y;
        frame.m[3][2] = place.z;
        const Vector4 p{coord(rng), coord(rng), coord(rng), 1.0f};
        const Vector4 turned = fbik::rotateAboutPivot(p, {0, 0, 0, 0}, q);
        const Vector4 carried = fbik::transformPoint(p, frame);
        expectQuatNear(carried, {turned.x + place.x, turned.y + place.y, turned.z + place.z, 1.0f}, 1e-4f);
        expectQuatNear(fbik::transformPoint(carried, fbik::orthoInverse(frame)), p, 1e-4f);
    }
}

TEST(FbikSlerpTest, TheEndWeightsAreZeroAndOneForEveryDot) {
    for (f32 b : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f}) {
        SCOPED_TRACE(b);
        EXPECT_NEAR(fbik::slerpWeight(0.0f, b), 0.0f, 1e-6f);
        if (b > 0.0f) {
            EXPECT_NEAR(fbik::slerpWeight(1.0f, b), 1.0f, 1e-6f);
        }
    }
    // At a dot of 0 the weight is the sum of the four constant terms, 0.999998937: a hair more than
    // 1e-6 below 1, the value the half turn of arcRotation carries.
    EXPECT_NEAR(fbik::slerpWeight(1.0f, 0.0f), -0.004354103 + 0.07949824 - 0.6461396 + 1.5709944, 1e-7);
    const Vector4 q{0.1f, -0.7f, 0.1f, 0.7f};
    expectQuatNear(fbik::slerpShare(q, 0.0f), {0, 0, 0, 1}, 1e-6f);
    expectQuatNear(fbik::slerpShare(q, 1.0f), q, 2e-6f);
    // Across the hemispheres the blend takes the shorter arc: t = 1 gives -q, the same rotation.
    const Vector4 far{0.1f, -0.7f, 0.1f, -0.7f};
    expectQuatNear(fbik::slerpShare(far, 1.0f), {-0.1f, 0.7f, -0.1f, 0.7f}, 2e-6f);
}

// The polynomial weights follow the trigonometric ones to within 2e-3 per component over random
// pairs of unit quaternions and blend factors.
TEST(FbikSlerpTest, ThePolynomialStaysNearTheTrigonometricSlerp) {
    std::mt19937 rng(20261231);
    std::uniform_real_distribution<f32> share(0.0f, 1.0f);
    f32 worst = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        const Vector4 a = randomUnitQuat(rng), b = randomUnitQuat(rng);
        const f32 t = share(rng);
        const Vector4 got = fbik::slerpPoly(a, b, t);
        const Vector4 want = trigSlerp(a, b, t);
        worst = std::max({worst, std::fabs(got.x - want.x), std::fabs(got.y - want.y),
                          std::fabs(got.z - want.z), std::fabs(got.w - want.w)});
    }
    EXPECT_LT(worst, 2e-3f);
}

TEST(FbikRotationFromToTest, TurnsByTheFractionAndLeavesDegenerateCasesAlone) {
    const Matrix44 quarter = fbik::makeRotationFromTo({2, 0, 0, 0}, {0, 3, 0, 0}, 1.0f);
    expectQuatNear(fbik::matrixQuat(quarter), {0, 0, 0.70710677f, 0.70710677f}, 1e-6f);
    const Matrix44 eighth = fbik::makeRotationFromTo({1, 0, 0, 0}, {0, 1, 0, 0}, 0.5f);
    expectQuatNear(fbik::matrixQuat(eighth), {0, 0, 0.38268343f, 0.92387953f}, 1e-6f);
    struct Case {
        const char* what;
        Vector4 a, b;
    } const identities[] = {
        {"parallel", {1, 0, 0, 0}, {4, 0, 0, 0}},
        {"opposite", {1, 0, 0, 0}, {-1, 0, 0, 0}},
        {"zero from", {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"zero to", {0, 1, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : identities) {
        SCOPED_TRACE(c.what);
        const Matrix44 m = fbik::makeRotationFromTo(c.a, c.b, 1.0f);
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k)
                EXPECT_EQ(m.m[r][k], r == k ? 1.0f : 0.0f);
    }
}

} // namespace fbik_math_test
