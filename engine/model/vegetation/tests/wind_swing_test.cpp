/*
 * Checks the oscillator that turns wind into a swing. An update picks new target speeds when its
 * timer passes the interval, moves the current speeds towards them, adds to three phases and
 * writes gradients and phases into one matrix, which evaluate reads to get the displacement.
 * Targets come from the shared random generator or from a logistic map, so tests either copy the
 * generator first or confirm that nothing was drawn. The frame length comes from a test clock,
 * which has to be set before each update that depends on it.
 */
#include "engine/core/reflection/property_list.h"
#include "engine/model/grass_wind.h"
#include "engine/model/vegetation/tests/wind_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

using Swing = uGrassWind::cSwingParameters;

// One list serves all three columns of the matrix: each row starts one place further on, so row 1
// reads 1.4711, 1.6447, 1.1743.
constexpr f64 kGradient[3] = {1.1743, 1.4711, 1.6447};

// A target from a draw of the shared generator, as the oscillator forms it.
f64 targetFromDraw(u32 draw, f64 spread, f64 centre) {
    // Maps the draw to -1 up to 1, scales and shifts it, and then clamps it to 0 to 1. With spread
    // and centre both 0.5 the result is simply the draw divided by 2 to the power 32.
    const f64 value = (2.0 * (draw / 4294967296.0) - 1.0) * spread + centre;
    return std::max(std::min(value, 1.0), 0.0);
}

// Fresh oscillators on a clock the test sets; the shared generator is put back afterwards.
class WindSwingTest : public testing::Test {
protected:
    // Sets the frame to `frames` sixtieths of a second and returns its length in seconds.
    f32 frame(f32 frames) {
        // The clock takes the delta in frames while the expected values need seconds, so both are
        // derived from the same argument.
        mClock.mDelta = frames;
        return frames / static_cast<f32>(kWindTestFps);
    }

    WindRandomGuard mRandom;
    WindTestClock mClock;
    Swing mSwing;
};

TEST_F(WindSwingTest, StartsWithTheUnitGradientsAndNoPhase) {
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(mSwing.mPhaseMatrix.m[row][c], static_cast<f32>(kGradient[(row + c) % 3])) << row << c;
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(mSwing.mPhaseMatrix.m[3][c], 0.0f);
        EXPECT_EQ(mSwing.mPhaseMatrix.m[c][3], 0.0f);
    }
    // The timer starts full, so the first frame with any length already picks targets instead of
    // waiting a whole interval.
    EXPECT_EQ(mSwing.mUpdateTimer, mSwing.mUpdateInterval);
}

TEST_F(WindSwingTest, FirstFrameWithTimeDrawsTargetsAndIntegratesThePhases) {
    const f64 dt = frame(1.0f);
    // The copy must be taken before update. The order of draws matters too: the first belongs to
    // the directional speed, the second to the turbulence speed.
    XorShiftRandom draws = gRandom;
    const f64 target = targetFromDraw(draws.next(), 0.5, 0.5);
    const f64 target2 = targetFromDraw(draws.next(), 0.5, 0.5);

    mSwing.update(2.0f, 3.0f);
    EXPECT_NEAR(mSwing.mPhaseSpeed, target, 1e-6);
    EXPECT_NEAR(mSwing.mPhaseSpeed2, target2, 1e-6);
    EXPECT_NEAR(mSwing.mUpdateTimer, dt, 1e-6) << "one interval taken off the timer";
    // From zero every target is above the current speed: the fast rise.
    const f64 current = target > 0.0 ? 0.6 * dt : -0.05 * dt;
    const f64 current2 = target2 > 0.0 ? 0.6 * dt : -0.05 * dt;
    EXPECT_NEAR(mSwing.mCurrentPhaseSpeed, current, 1e-7);
    EXPECT_NEAR(mSwing.mCurrentPhaseSpeed2, current2, 1e-7);
    const f64 t = dt * 3.0;
    EXPECT_NEAR(mSwing.mDirectionalPhase, t * current, 1e-7);
    EXPECT_NEAR(mSwing.mTurbulencePhase, t * current2, 1e-7);
    EXPECT_NEAR(mSwing.mMeanPhase, t * (target + target2) * 0.5, 1e-7) << "the mean follows the targets";
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(mSwing.mPhaseMatrix.m[row][0], 2.0 * kGradient[row], 1e-6);
    // The fourth row carries the three phases, so evaluate needs nothing but the matrix for its
    // angles.
    EXPECT_EQ(mSwing.mPhaseMatrix.m[3][0], mSwing.mDirectionalPhase);
    EXPECT_EQ(mSwing.mPhaseMatrix.m[3][1], mSwing.mTurbulencePhase);
    EXPECT_EQ(mSwing.mPhaseMatrix.m[3][2], mSwing.mMeanPhase);

    // The next frame is well inside the interval: the same targets, no draw.
    const XorShiftRandom before = gRandom;
    mSwing.update(2.0f, 3.0f);
    EXPECT_NEAR(mSwing.mPhaseSpeed, target, 1e-6);
    // One word of the generator's state is enough to compare, because a draw would change it.
    EXPECT_EQ(gRandom.w, before.w);
}

// With a delta of 0 the timer stays equal to the interval, and a refresh needs it to be above, so
// no targets are drawn. The gradient rows still follow the new frequency.
TEST_F(WindSwingTest, APausedFrameOnlyRebuildsTheGradientRows) {
    mSwing.mDirectionalPhase = 0.5f;
    mSwing.mTurbulencePhase = 1.5f;
    mSwing.mMeanPhase = 2.5f;
    mSwing.mPhaseSpeed = 0.7f;
    mSwing.mCurrentPhaseSpeed = 0.3f;
    // Puts the phases set above into the fourth row, so the copy holds values that a wrong update
    // would visibly change.
    mSwing.rebuildPhaseMatrix(1.0f);
    const Swing before = mSwing;
    const XorShiftRandom randomBefore = gRandom;
    frame(0.0f);

    mSwing.update(4.0f, 1.0f);
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(mSwing.mPhaseMatrix.m[row][c], 4.0f * static_cast<f32>(kGradient[(row + c) % 3]));
    EXPECT_EQ(std::memcmp(mSwing.mPhaseMatrix.m[3], before.mPhaseMatrix.m[3], sizeof(f32) * 4), 0);
    // Every other field as it was.
    for (f32 Swing::*field :
         {&Swing::mInterpolateSpeed, &Swing::mLogisticValue, &Swing::mLogisticValue2, &Swing::mUpdateTimer,
          &Swing::mDirectionalPhase, &Swing::mTurbulencePhase, &Swing::mMeanPhase, &Swing::mCurrentPhaseSpeed,
          &Swing::mCurrentPhaseSpeed2, &Swing::mPhaseSpeed, &Swing::mPhaseSpeed2})
        EXPECT_EQ(mSwing.*field, before.*field);
    EXPECT_EQ(gRandom.w, randomBefore.w);
}

// Above 0.1 s, or with interpolation switched off, the current speeds take the target values
// directly. The last case is only 2 frames long, so there the switch alone causes it.
TEST_F(WindSwingTest, ALongFrameSnapsTheSpeedsToTheTargets) {
    struct Case {
        f32 frames;
        bool interpolate;
    };
    // 6 frames is 0.1f seconds, just above 0.1 in double: it snaps too.
    for (const Case c : {Case{12.0f, true}, Case{6.0f, true}, Case{2.0f, false}}) {
        Swing swing;
        swing.mPhaseSpeed = 0.8f;
        swing.mPhaseSpeed2 = 0.2f;
        swing.mUpdateTimer = 0.0f; // no new targets this frame
        swing.mUseInterpolateSpeed = c.interpolate;
        frame(c.frames);
        swing.update(1.0f, 1.0f);
        EXPECT_EQ(swing.mCurrentPhaseSpeed, 0.8f) << c.frames;
        EXPECT_EQ(swing.mCurrentPhaseSpeed2, 0.2f) << c.frames;
    }
}

TEST_F(WindSwingTest, ShortFramesRiseFastAndSinkSlowlyWithoutStoppingAtTheTarget) {
    // Far below the interval, the timer cannot trigger a refresh that would replace the targets
    // set here.
    mSwing.mUpdateTimer = -100.0f; // keep the targets
    mSwing.mInterpolateSpeed = 2.0f;
    mSwing.mPhaseSpeed = 0.5f;
    mSwing.mCurrentPhaseSpeed = 0.49f;
    mSwing.mPhaseSpeed2 = 0.1f;
    mSwing.mCurrentPhaseSpeed2 = 0.3f;
    const f64 dt = frame(5.0f);
    mSwing.update(1.0f, 1.0f);
    // The frame of 5/60 s is still under the 0.1 s limit, so the speed is eased: 0.49 + 2 x 0.0833
    // x 0.6 = 0.59, beyond the target of 0.5. The second speed sinks from 0.3 to only about
    // 0.2917.
    EXPECT_NEAR(mSwing.mCurrentPhaseSpeed, 0.49 + 2.0 * dt * 0.6, 1e-6) << "past the target";
    EXPECT_NEAR(mSwing.mCurrentPhaseSpeed2, 0.3 - 2.0 * dt * 0.05, 1e-6);
}

TEST_F(WindSwingTest, LogisticTargetsFollowTheMap) {
    mSwing.mUseLogistic = true;
    // Quoted values of the map from its default states.
    const f64 quoted[3] = {0.989604, 0.0407402, 0.154758};
    const f64 quoted2[3] = {0.0392040, 0.149162, 0.502573};
    // The start values of the two maps. The first step gives 3.96 x 0.49 x 0.51 = 0.989604, and
    // with the default base and noise the target equals the map's value.
    f32 value = 0.49f;
    f32 value2 = 0.01f;
    const XorShiftRandom randomBefore = gRandom;
    for (int i = 0; i < 3; ++i) {
        frame(60.0f); // a second: one refresh each frame
        mSwing.update(1.0f, 1.0f);
        value = 3.96f * value * (1.0f - value);
        value2 = 3.96f * value2 * (1.0f - value2);
        EXPECT_NEAR(mSwing.mPhaseSpeed, value, 1e-6) << i;
        EXPECT_NEAR(mSwing.mPhaseSpeed2, value2, 1e-6) << i;
        EXPECT_NEAR(mSwing.mPhaseSpeed, quoted[i], 1e-6) << i;
        EXPECT_NEAR(mSwing.mPhaseSpeed2, quoted2[i], 1e-6) << i;
        EXPECT_EQ(mSwing.mLogisticValue, value);
    }
    EXPECT_EQ(gRandom.w, randomBefore.w) << "the map draws nothing";
}

// Bases of 2 and -1 with a noise of 0.5 cover 1.5 to 2.5 and -1.5 to -0.5, so the clamp always
// gives 1 or 0. A noise of 10 either way spans both limits.
TEST_F(WindSwingTest, TargetsStayWithinZeroAndOne) {
    struct Case {
        f32 base;
        f32 noise;
    };
    for (const bool logistic : {false, true}) {
        for (const Case c : {Case{2.0f, 0.5f}, Case{-1.0f, 0.5f}, Case{0.5f, 10.0f}, Case{0.5f, -10.0f}}) {
            Swing swing;
            swing.mUseLogistic = logistic;
            swing.mBasePhaseSpeed = swing.mBasePhaseSpeed2 = c.base;
            swing.mNoiseRate = swing.mNoiseRate2 = c.noise;
            for (int i = 0; i < 20; ++i) {
                // Slightly more than the interval of one second, so each pass picks new targets.
                frame(61.0f);
                swing.update(1.0f, 1.0f);
                EXPECT_GE(swing.mPhaseSpeed, 0.0f);
                EXPECT_LE(swing.mPhaseSpeed, 1.0f);
                EXPECT_GE(swing.mPhaseSpeed2, 0.0f);
                EXPECT_LE(swing.mPhaseSpeed2, 1.0f);
            }
            if (c.noise == 0.5f) {
                EXPECT_EQ(swing.mPhaseSpeed, c.base > 1.0f ? 1.0f : 0.0f) << c.base;
            }
        }
    }
}

// At most one interval is taken off per frame: the full timer of 1 plus 2.5 leaves 2.5. The next
// frame has no length, yet 2.5 is still above the interval, so it refreshes again and leaves 1.5.
TEST_F(WindSwingTest, ALongFrameLeavesItsRemainderInTheTimer) {
    frame(150.0f); // 2.5 s against an interval of 1
    mSwing.update(1.0f, 1.0f);
    EXPECT_NEAR(mSwing.mUpdateTimer, 2.5, 1e-6);
    frame(0.0f);
    const f32 target = mSwing.mPhaseSpeed;
    mSwing.update(1.0f, 1.0f);
    EXPECT_NE(mSwing.mPhaseSpeed, target) << "the remainder refreshes on the next frame";
    EXPECT_NEAR(mSwing.mUpdateTimer, 1.5, 1e-6);
}

TEST_F(WindSwingTest, EvaluatesTheSwingFromThePhaseMatrix) {
    struct Case {
        Vector3 p;
        f32 offset;
    };
    mSwing.mModelAmp = 0.3f;
    mSwing.mBias = 0.05f;
    mSwing.mDirectionalPhase = 1.0f;
    mSwing.mTurbulencePhase = 2.0f;
    mSwing.mMeanPhase = 3.0f;
    const f64 frequency = 0.25;
    // The phases were written straight to the fields, so the matrix has to be rebuilt before
    // evaluate can see them.
    mSwing.rebuildPhaseMatrix(static_cast<f32>(frequency));
    for (const Case& c :
         {Case{{0, 0, 0, 0}, 0.0f}, Case{{10, -4, 7, 0}, 0.5f}, Case{{-30, 12, 2, 0}, -9.0f}}) {
        const f64 p[3] = {c.p.x, c.p.y, c.p.z};
        f64 t[3] = {1.0, 2.0, 3.0};
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row)
                t[col] += p[row] * frequency * kGradient[(row + col) % 3];
        // The offset shifts only the angle behind x. At the origin with no offset, x = 0.3 x
        // cos(1) - 0.05 = 0.112, y = 0.3 x sin(0.112) = 0.034 and z = 0.3 x cos(3) = -0.297.
        const f64 theta = std::fmod(t[0] + c.offset, kWindTestTwoPi);
        const f64 x = 0.3 * std::cos(theta) - 0.05;
        // Filled with 9 so that a component evaluate failed to write would stand out, w included.
        Vector4 out{9, 9, 9, 9};
        EXPECT_EQ(mSwing.evaluate(&out, &c.p, c.offset), &out);
        EXPECT_NEAR(out.x, x, 1e-5) << c.p.x;
        EXPECT_NEAR(out.y, 0.3 * std::sin(x), 1e-5) << c.p.x;
        EXPECT_NEAR(out.z, 0.3 * std::cos(t[2]), 1e-5) << c.p.x;
        EXPECT_EQ(out.w, 0.0f);
    }
}

// Compares the list entry by entry, so order counts as well as names. The computed speeds differ
// from the plain settings by the extra 0x10000 in their flags.
TEST_F(WindSwingTest, ListsItsSettingsInGroupsWithTheComputedSpeedsMarked) {
    struct Entry {
        const char* name;
        u32 flags;
    };
    const Entry expected[] = {
        {"common", 0x60019},       {"mUseInterpolateSpeed", 0x3},    {"mInterpolateSpeed", 0xc},
        {"mUseLogistic", 0x3},     {"mUpdateInterval", 0xc},         {"mBias", 0xc},
        {"mModelAmp", 0xc},        {"mModelPhaseCoeff", 0xc},        {"", 0x2001f},
        {"directional", 0x60019},  {"mBasePhaseSpeed", 0xc},         {"mNoiseRate", 0xc},
        {"mPhaseSpeed", 0x1000c},  {"mCurrentPhaseSpeed", 0x1000c},  {"", 0x2001f},
        {"turblance", 0x60019},    {"mBasePhaseSpeed2", 0xc},        {"mNoiseRate2", 0xc},
        {"mPhaseSpeed2", 0x1000c}, {"mCurrentPhaseSpeed2", 0x1000c}, {"", 0x2001f},
    };
    DvPropertyList list;
    mSwing.registerProperties(&list);
    // Must stop the test on a mismatch, because the loop indexes the list by the length of the
    // table.
    ASSERT_EQ(list.count(), std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        const DvProperty* entry = list.getAt(i);
        EXPECT_STREQ(entry->mName, expected[i].name) << i;
        EXPECT_EQ(entry->mFlags, expected[i].flags) << expected[i].name;
    }
    // The entries reach the fields.
    list.findByName("mModelAmp")->setF32(0.75f);
    EXPECT_EQ(mSwing.mModelAmp, 0.75f);
    list.findByName("mUseLogistic")->setU8(1);
    EXPECT_TRUE(mSwing.mUseLogistic);
}

// Creates the oscillator through its class record and checks that its constructor defaults are in
// place and that the matrix lies on a 16-byte boundary.
TEST_F(WindSwingTest, IsCreatedByNameWithItsDefaults) {
    DvDTI* record = DvDTI::findByName("uGrassWind::cSwingParameters", &DvObject::sDTI);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, &Swing::sDTI);
    DvObject* made = record->newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &Swing::sDTI);
    auto* swing = static_cast<Swing*>(made);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&swing->mPhaseMatrix) % 16, 0u);
    EXPECT_EQ(swing->mLogisticRate, 3.96f);
    EXPECT_EQ(swing->mModelAmp, 0.1f);
    // The caller owns what newInstance returns, so the test has to delete it.
    delete made;
}

} // namespace
