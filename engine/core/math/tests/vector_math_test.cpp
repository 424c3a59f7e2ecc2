#include "engine/core/math/vector_math.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr f32 kTestHalfPi = 1.5707964f;

// The test's own matrix algebra, so that expected values never come from the code under test.
using Rows = f32[4][4];

Matrix44 matrixOf(const Rows& rows) {
    Matrix44 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = rows[r][c];
    return m;
}

Matrix44 product(const Matrix44& a, const Matrix44& b) {
    Matrix44 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out.m[r][c] += a.m[r][k] * b.m[k][c];
    return out;
}

// Elementary rotations in the row-vector convention.
Matrix44 turnAbout(char axis, f32 angle) {
    const f32 c = std::cos(angle), s = std::sin(angle);
    if (axis == 'x')
        return matrixOf({{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}});
    if (axis == 'y')
        return matrixOf({{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}});
    return matrixOf({{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
}

f32 angleAbout(const Vector3& angles, char axis) {
    return axis == 'x' ? angles.x : axis == 'y' ? angles.y : angles.z;
}

// R_A R_B R_C for the order "ABC".
Matrix44 rotationInOrder(const char* order, const Vector3& angles) {
    Matrix44 m = turnAbout(order[0], angleAbout(angles, order[0]));
    m = product(m, turnAbout(order[1], angleAbout(angles, order[1])));
    return product(m, turnAbout(order[2], angleAbout(angles, order[2])));
}

void expectMatrixNear(const Matrix44& actual, const Rows& expected, f32 tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected[r][c], tolerance) << "m" << r << c;
}

void expectSameMatrix(const Matrix44& actual, const Matrix44& expected, f32 tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "m" << r << c;
}

} // namespace

TEST(VectorMath, ElementConstructorsClearTheFourthComponents) {
    Vector3 v{1, 2, 3, 9};
    makeVector3(v);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, 0.0f);
    Vector3Pair pair{{1, 2, 3, 7}, {4, 5, 6, 8}};
    makeVector3Pair(pair);
    EXPECT_EQ(pair.first.w, 0.0f);
    EXPECT_EQ(pair.second.w, 0.0f);
    EXPECT_EQ(pair.second.y, 5.0f);
}

// Hand-worked: 1 / tan(pi/4) = 1, 100 / (1 - 100) = -1.0101, 1 / (1 - 100) = -0.0101.
TEST(VectorMath, ProjectionsMapDepthToZeroOne) {
    const f32 a = 100.0f / 99.0f, b = 1.0f / 99.0f;
    struct Case {
        const char* name;
        Matrix44 m;
        Rows expected;
    };
    const Case cases[] = {
        {"perspective fov RH",
         makePerspectiveFovRH(1, 100, kTestHalfPi, 2),
         {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -a, -1}, {0, 0, -a, 0}}},
        {"perspective fov LH",
         makePerspectiveFovLH(1, 100, kTestHalfPi, 2),
         {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, a, 1}, {0, 0, -a, 0}}},
        {"perspective RH",
         makePerspectiveRH(2, 1, 1, 100),
         {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -a, -1}, {0, 0, -a, 0}}},
        {"perspective LH",
         makePerspectiveLH(2, 1, 1, 100),
         {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, a, 1}, {0, 0, -a, 0}}},
        {"ortho RH", makeOrthoRH(2, 1, 1, 100), {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -b, 0}, {0, 0, -b, 1}}},
        {"ortho LH", makeOrthoLH(2, 1, 1, 100), {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, b, 0}, {0, 0, -b, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectMatrixNear(c.m, c.expected, 1e-5f);
    }
}

// Eye (1, 2, 5) on the origin, up +Y: f = -(1, 2, 5) / sqrt 30, s = up x f = (-5, 0, 1) / sqrt 26,
// f x s = (-2, 26, -10) / sqrt 780; the eye goes to the origin and the target to depth sqrt 30.
TEST(VectorMath, LookAtBuildsTheViewOfTheEye) {
    const f32 f[3] = {-0.182574f, -0.365148f, -0.912871f};
    const f32 s[3] = {-0.980581f, 0.0f, 0.196116f};
    const f32 u[3] = {-0.071611f, 0.930949f, -0.358057f};
    const Matrix44 rh = makeLookAtRH({1, 2, 5, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
    expectMatrixNear(
        rh, {{-s[0], u[0], -f[0], 0}, {-s[1], u[1], -f[1], 0}, {-s[2], u[2], -f[2], 0}, {0, 0, -5.47723f, 1}},
        1e-5f);
    const Matrix44 lh = makeLookAtLH({1, 2, 5, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
    expectMatrixNear(
        lh, {{s[0], u[0], f[0], 0}, {s[1], u[1], f[1], 0}, {s[2], u[2], f[2], 0}, {0, 0, 5.47723f, 1}},
        1e-5f);
}

TEST(VectorMath, LookAtOnItsOwnTargetDividesByNothing) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const Matrix44 m = makeLookAtRH({3, 4, 5, 0}, {3, 4, 5, 0}, {0, 1, 0, 0});
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID));
    expectMatrixNear(m, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}, 0.0f);
}

TEST(VectorMath, ReflectionMirrorsAcrossThePlane) {
    // y = 2, given with a normal of length 2.
    expectMatrixNear(makeReflection({0, 2, 0, -4}), {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 4, 0, 1}},
                     1e-6f);
    // x + y = 0: x and y trade places with their signs turned.
    expectMatrixNear(makeReflection({1, 1, 0, 0}), {{0, -1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
                     1e-6f);
    // No normal: taken as it stands, never divided by its zero length.
    std::feclearexcept(FE_ALL_EXCEPT);
    const Matrix44 none = makeReflection({0, 0, 0, 3});
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID));
    expectMatrixNear(none, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 0.0f);
}

TEST(VectorMath, BlendKeepsRotationScaleAndTranslationApart) {
    // A quarter turn about z, scaled by 2 and moved to (10, 0, 0), halfway to the identity.
    const Matrix44 a = matrixOf({{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {10, 0, 0, 1}});
    const Matrix44 identity = matrixOf({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    const Rows half = {
        {1.06066f, 1.06066f, 0, 0}, {-1.06066f, 1.06066f, 0, 0}, {0, 0, 1.5f, 0}, {5, 0, 0, 1}};
    Matrix44 out;
    EXPECT_EQ(&blendMatrix(out, a, identity, 0.5f), &out);
    expectMatrixNear(out, half, 1e-5f);
    // The result may be one of the sources: every source row is read before one is written.
    Matrix44 inPlace = a;
    blendMatrix(inPlace, inPlace, identity, 0.5f);
    expectMatrixNear(inPlace, half, 1e-5f);

    // t = 0 gives b, re-orthogonalised: row 1 (1, 3, 0) becomes +Y with its length sqrt 10.
    const Matrix44 skewed = matrixOf({{2, 0, 0, 0}, {1, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}});
    blendMatrix(out, a, skewed, 0.0f);
    expectMatrixNear(out, {{2, 0, 0, 0}, {0, 3.162278f, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}}, 1e-5f);
}

TEST(VectorMath, DecibelsToGain) {
    struct Case {
        f32 dB, gain;
    };
    // 10^(dB / 20), and silence from -96 dB down.
    const Case cases[] = {{-200.0f, 0.0f},    {-96.0f, 0.0f}, {-95.9f, 1.6032e-5f},
                          {-6.0f, 0.501187f}, {0.0f, 1.0f},   {6.0f, 1.995262f}};
    for (const Case& c : cases)
        EXPECT_NEAR(decibelToGain(c.dB), c.gain, c.gain * 1e-4f) << c.dB;
}

TEST(VectorMath, FastSinReadsTheNearestTableEntry) {
    EXPECT_EQ(fastSin(kTestHalfPi), 1.0f);
    EXPECT_EQ(fastSin(-kTestHalfPi), -1.0f);
    EXPECT_EQ(fastSin(0.0f), 0.0f);
    EXPECT_EQ(sineTable[1024], 1.0f);
    EXPECT_EQ(sineTable[3072], -1.0f);
    // Elsewhere within half a table step (pi / 4096) of the true sine, negative angles too.
    for (f32 x : {0.3f, 1.0f, 2.5f, -0.7f, -3.0f, 12.0f, -40.0f})
        EXPECT_NEAR(fastSin(x), std::sin(x), 8e-4f) << x;
}

TEST(VectorMath, FastCosReadsAQuarterTurnPastTheSine) {
    // Exact at the quarter turns, wrapping past the table's end (index 3072 + 1024).
    EXPECT_EQ(fastCos(0.0f), 1.0f);
    EXPECT_EQ(fastCos(-kTestHalfPi), sineTable[0]);
    EXPECT_EQ(fastCos(kTestHalfPi * 2.0f), -1.0f);
    EXPECT_EQ(fastCos(kTestHalfPi * 3.0f), sineTable[0]);
    for (f32 x : {0.3f, 1.0f, 2.5f, -0.7f, -3.0f, 12.0f, -40.0f})
        EXPECT_NEAR(fastCos(x), std::cos(x), 8e-4f) << x;
}

TEST(VectorMath, EulerRotationIsXThenYThenZ) {
    const Vector3 angles{0.3f, -0.2f, 1.1f, 0.0f};
    Matrix44 expected = rotationInOrder("xyz", angles);
    expected.m[3][0] = 4;
    expected.m[3][1] = 5;
    expected.m[3][2] = 6;
    expectSameMatrix(makeRotationEuler(angles, {4, 5, 6, 0}), expected, 1e-6f);

    // A quarter turn about z moved to (10, 0, 0), after a move to (1, 2, 3).
    Matrix44 m = matrixOf({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}});
    multiplyByEulerTransform(m, {0, 0, kTestHalfPi, 0}, {10, 0, 0, 0});
    expectMatrixNear(m, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {8, 1, 3, 1}}, 1e-6f);
}

namespace {

using EulerExtract = Vector3 (*)(const Matrix44&);

struct EulerOrderCase {
    const char* order;
    s32 number;
    EulerExtract extract;
};

const EulerOrderCase kEulerOrders[] = {
    {"xyz", EulerXYZ, matrixToEulerXYZ}, {"xzy", EulerXZY, matrixToEulerXZY},
    {"yxz", EulerYXZ, matrixToEulerYXZ}, {"yzx", EulerYZX, matrixToEulerYZX},
    {"zxy", EulerZXY, matrixToEulerZXY}, {"zyx", EulerZYX, matrixToEulerZYX},
};

f32& angleRef(Vector3& angles, char axis) {
    return axis == 'x' ? angles.x : axis == 'y' ? angles.y : angles.z;
}

// The angles (x, y, z) that give the order's first, middle and third rotations these values.
Vector3 anglesInOrder(const char* order, f32 first, f32 middle, f32 third) {
    Vector3 a;
    angleRef(a, order[0]) = first;
    angleRef(a, order[1]) = middle;
    angleRef(a, order[2]) = third;
    return a;
}

} // namespace

TEST(VectorMath, EulerAnglesComeBackInEveryOrder) {
    // first, middle (within +-pi/2), third
    const f32 given[][3] = {
        {0.3f, -0.2f, 1.1f}, {-2.5f, 0.7f, 0.4f}, {1.2f, 1.3f, -3.0f}, {0.0f, 0.0f, 0.0f}};
    for (const EulerOrderCase& c : kEulerOrders) {
        for (const auto& g : given) {
            const Vector3 a = anglesInOrder(c.order, g[0], g[1], g[2]);
            SCOPED_TRACE(std::string(c.order) + " " + std::to_string(g[0]) + " " + std::to_string(g[1]) +
                         " " + std::to_string(g[2]));
            const Matrix44 m = rotationInOrder(c.order, a);
            const Vector3 back = c.extract(m);
            EXPECT_NEAR(back.x, a.x, 1e-5f);
            EXPECT_NEAR(back.y, a.y, 1e-5f);
            EXPECT_NEAR(back.z, a.z, 1e-5f);
            EXPECT_EQ(back.w, 0.0f);
            const Vector3 byNumber = matrixToEuler(m, c.number);
            EXPECT_EQ(byNumber.x, back.x);
            EXPECT_EQ(byNumber.y, back.y);
            EXPECT_EQ(byNumber.z, back.z);
        }
    }
    const Vector3 none = matrixToEuler(rotationInOrder("xyz", {0.3f, 0.2f, 0.1f, 0}), 6);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
}

// With the middle rotation a quarter turn the outer two turn about one axis: the third angle becomes
// 0 and the first takes up their combination, so the same rotation is rebuilt.
TEST(VectorMath, EulerAnglesAtGimbalLock) {
    for (const EulerOrderCase& c : kEulerOrders) {
        for (f32 middle : {kTestHalfPi, -kTestHalfPi}) {
            SCOPED_TRACE(std::string(c.order) + (middle > 0 ? " +pi/2" : " -pi/2"));
            const Matrix44 m = rotationInOrder(c.order, anglesInOrder(c.order, 0.3f, middle, 1.1f));
            Vector3 back = c.extract(m);
            EXPECT_EQ(angleRef(back, c.order[1]), middle);
            EXPECT_EQ(angleRef(back, c.order[2]), 0.0f);
            EXPECT_EQ(back.w, 0.0f);
            expectSameMatrix(rotationInOrder(c.order, back), m, 1e-5f);
        }
    }
    // x y z with y = pi/2: x comes back as the x given minus the z given.
    const Vector3 back = matrixToEulerXYZ(rotationInOrder("xyz", {0.3f, kTestHalfPi, 1.1f, 0}));
    EXPECT_NEAR(back.x, -0.8f, 1e-5f);
}

// ---- the oscillator ----

TEST(OscillatorWave, StartsAsASineOfAmplitudeOne) {
    const Oscillator o;
    EXPECT_EQ(o.mWaveform, Oscillator::Sine);
    EXPECT_EQ(o.mBaseValue, 0.0f);
    EXPECT_EQ(o.mValue, 0.0f);
    EXPECT_EQ(o.mAmplitude, 1.0f);
    EXPECT_EQ(o.mOffset, 0.0f);
    EXPECT_EQ(o.mUnitsPerSecond, 60.0f);
    EXPECT_EQ(o.mFrequency, 1.0f);
    EXPECT_EQ(o.mTime, 0.0f);
    EXPECT_EQ(o.mEnable, 1);
    EXPECT_EQ(o.mEnvMode, 0);
    EXPECT_EQ(o.mTriggerMode, 0);
    EXPECT_EQ(o.mFinished, 0);
    EXPECT_EQ(o.mEnvTime, 1.0f);
    EXPECT_EQ(o.mResetValue, 0.0f);
}

// Frequency 1 is a period of 60 time units, so steps of 15 walk the phase through 0.25, 0.5, 0.75 and
// the wrap. Base 10, amplitude 2.
TEST(OscillatorWave, EachWaveformOverOneCycle) {
    struct Case {
        s32 waveform;
        f32 offsets[5]; // after init, then after each step
    };
    const Case cases[] = {
        {Oscillator::Sawtooth, {2, 1, 0, -1, 2}},
        {Oscillator::Square, {2, 2, 2, -2, 2}},
        {Oscillator::Triangle, {2, 0, -2, 0, 2}},
        // 2 sin(2 pi p): table entries 0, 1024, 2048, 3072, 0
        {Oscillator::Sine, {0, 2, 0, -2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waveform);
        Oscillator o;
        // From another waveform, so that each one is reset to the start of its cycle.
        o.init(c.waveform == Oscillator::Sine ? Oscillator::Square : Oscillator::Sine, 0, 1, 1);
        o.init(c.waveform, 10, 2, 1);
        EXPECT_EQ(o.mWaveform, c.waveform);
        EXPECT_EQ(o.mTime, 0.0f);
        for (int step = 0; step < 5; ++step) {
            if (step)
                o.update(15.0f);
            EXPECT_NEAR(o.mOffset, c.offsets[step], 1e-6f) << "step " << step;
            EXPECT_NEAR(o.mValue, 10.0f + c.offsets[step], 1e-6f) << "step " << step;
        }
        EXPECT_EQ(o.mTime, 0.0f) << "back at the start after the wrap";
        EXPECT_EQ(o.mFinished, 0);
    }
}

TEST(OscillatorWave, InitWithTheSameWaveformRestsAtTheBase) {
    Oscillator o;
    o.init(Oscillator::Sawtooth, 10, 2, 1);
    o.update(15.0f);
    o.init(Oscillator::Sawtooth, 5, 3, 2);
    EXPECT_EQ(o.mOffset, 0.0f);
    EXPECT_EQ(o.mValue, 5.0f);
    EXPECT_EQ(o.mTime, 0.0f);
    EXPECT_EQ(o.mAmplitude, 3.0f);
    EXPECT_EQ(o.mFrequency, 2.0f);
}

// Only one period is taken off a long step: 75 units is phase 1.25, so 0.25 of the next cycle; 135 is
// 2.25 and leaves 1.25, where the sawtooth lies below -amplitude.
TEST(OscillatorWave, AStepLongerThanAPeriodWrapsOnce) {
    struct Case {
        f32 elapsed, offset, time;
    };
    const Case cases[] = {{75.0f, 1.0f, 15.0f}, {135.0f, -3.0f, 75.0f}};
    for (const Case& c : cases) {
        Oscillator o;
        o.init(Oscillator::Sawtooth, 10, 2, 1);
        o.update(c.elapsed);
        EXPECT_NEAR(o.mOffset, c.offset, 1e-5f) << c.elapsed;
        EXPECT_NEAR(o.mTime, c.time, 1e-4f) << c.elapsed;
    }
}

// In trigger mode a cycle's end leaves the end value, finished set and the time at 0.
TEST(OscillatorWave, TriggerModeRestsAtTheEndOfTheCycle) {
    struct Case {
        s32 waveform;
        f32 endOffset;
    };
    const Case cases[] = {{Oscillator::Sawtooth, -2},
                          {Oscillator::Square, 2},
                          {Oscillator::Triangle, 2},
                          {Oscillator::Sine, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waveform);
        Oscillator o;
        o.init(c.waveform, 10, 2, 1);
        o.update(15.0f);
        o.setTriggerMode(true);
        EXPECT_EQ(o.mTriggerMode, 1);
        EXPECT_EQ(o.mFinished, 1);
        EXPECT_EQ(o.mTime, 0.0f);
        EXPECT_NEAR(o.mOffset, c.endOffset, 1e-6f);
        EXPECT_NEAR(o.mValue, 10.0f + c.endOffset, 1e-6f);

        // The owner restarts it; the next cycle runs and ends the same way.
        o.mFinished = 0;
        for (int step = 0; step < 3; ++step)
            o.update(15.0f);
        EXPECT_EQ(o.mFinished, 0);
        EXPECT_EQ(o.mTime, 45.0f);
        o.update(15.0f);
        EXPECT_EQ(o.mFinished, 1);
        EXPECT_EQ(o.mTime, 0.0f);
        EXPECT_NEAR(o.mOffset, c.endOffset, 1e-6f);
    }

    // Switching it off changes nothing else.
    Oscillator o;
    o.init(Oscillator::Sawtooth, 10, 2, 1);
    o.update(15.0f);
    o.setTriggerMode(false);
    EXPECT_EQ(o.mTriggerMode, 0);
    EXPECT_EQ(o.mOffset, 1.0f);
    EXPECT_EQ(o.mTime, 15.0f);
    EXPECT_EQ(o.mFinished, 0);
}

TEST(OscillatorWave, AnUnknownWaveformChangesNothing) {
    Oscillator o;
    o.init(7, 10, 2, 1);
    EXPECT_EQ(o.mValue, 10.0f);
    EXPECT_EQ(o.mTime, 60.0f) << "the full period the reset gives, never advanced";
    o.update(15.0f);
    EXPECT_EQ(o.mValue, 10.0f);
    EXPECT_EQ(o.mTime, 60.0f);
}

// The random waveform draws from rand() at the wrap and at half a cycle. rand()'s state is the
// process's and cannot be read back; this test seeds it itself and nothing else relies on its
// sequence. The expected levels come from the test's own draws of the same seed: the low 15 bits (the
// 0..32767 the scale is made for) times 2/32767, less 1, times the amplitude.
TEST(OscillatorWave, RandomLevelsChangeAtTheWrapAndAtHalfACycle) {
    constexpr unsigned kSeed = 12345;
    std::srand(kSeed);
    std::vector<f32> levels;
    for (int i = 0; i < 4; ++i)
        levels.push_back(2.0f * (static_cast<f32>(std::rand() & 0x7FFF) * (2.0f / 32767.0f) - 1.0f));
    ASSERT_NE(levels[0], levels[1]);
    ASSERT_NE(levels[1], levels[2]);

    std::srand(kSeed);
    Oscillator o;
    o.init(Oscillator::Random, 10, 2, 1);
    // init, then p = 0.25, 0.5 (reached), 0.75, the wrap; then trigger mode's end value
    const int drawn[] = {0, 0, 1, 1, 2};
    for (int step = 0; step < 5; ++step) {
        if (step)
            o.update(15.0f);
        EXPECT_EQ(o.mOffset, levels[drawn[step]]) << "step " << step;
        EXPECT_EQ(o.mValue, 10.0f + levels[drawn[step]]) << "step " << step;
        EXPECT_GE(o.mOffset, -2.0f);
        EXPECT_LE(o.mOffset, 2.0f);
    }
    o.setTriggerMode(true);
    EXPECT_EQ(o.mOffset, levels[3]);
    EXPECT_EQ(o.mFinished, 1);
}
