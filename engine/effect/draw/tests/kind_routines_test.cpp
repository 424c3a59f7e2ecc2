/*
 * Checks the per-kind draw helpers against small reference calculations: alpha fading by distance
 * and angle, pattern animation set-up, filter particle colours and ranges, and the part of a
 * trail's history that is drawn. Inputs are built in memory as materials, byte tables or test
 * blocks, passed to one helper, and the result is read from its return value or from the particle
 * it fills. Filter particles hold two halves: initialising writes both, while an update writes the
 * half the record marks as current and may read the other as the previous state. Many starting
 * values are sentinels, so that a field left alone can be told from one that was written.
 */
#include "engine/effect/draw/kind_routines.h"

#include <gtest/gtest.h>

#include "engine/effect/generator/tests/inert_generator.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A facing vector at angle theta (radians) from the view direction +Z, of length `len`.
Vector3 kindsFacingAt(f64 theta, f32 len = 1.0f) {
    // The length scales the vector without changing its angle, which lets a test show that the
    // facing is normalised before the angle is taken.
    return {static_cast<f32>(std::sin(theta)) * len, 0.0f, static_cast<f32>(std::cos(theta)) * len, 0.0f};
}

constexpr Vector3 kKindsViewDir = {0.0f, 0.0f, 1.0f, 0.0f};

} // namespace

TEST(KindRoutinesFade, AlphaUnchangedWithoutDistanceOrAngleFade) {
    DrawMaterial m;
    m.mFlags = kDrawMaterialTwoSidedAngleFade | kDrawMaterialNoFarRamp; // neither fade bit
    m.mFarZeroDistance = 1.0f; // would fade everything out if it were read
    // The minimum must not matter when neither fade is on. Each alpha has to come back exactly;
    // scaling by even 255/256 would already lower 255 to 254.
    for (const f32 minimum : {0.0f, 0.25f, 0.9f}) {
        m.mMinAlpha = minimum;
        for (s32 alpha = 0; alpha <= 255; ++alpha)
            ASSERT_EQ(calcFadeAlpha(m, 50.0f, kKindsViewDir, kindsFacingAt(2.0), alpha), alpha) << minimum;
    }
}

TEST(KindRoutinesFade, DistanceAndAngleFactorsInSteps) {
    DrawMaterial m;
    m.mNearZeroDistance = 10.0f;
    m.mNearFullDistance = 20.0f;
    m.mFarFullDistance = 100.0f;
    m.mFarZeroDistance = 200.0f;
    m.mAngleFadeStart = 0.5f;
    m.mAngleFadeEnd = 1.0f;
    const struct {
        const char* name;
        u32 flags;
        f32 minimum;
        f32 distance;
        f64 theta;
        s32 alpha;
    } cases[] = {
        {"min 0.25, faded out", kDrawMaterialDistanceFade, 0.25f, 300.0f, 0.0, 255},
        {"distance half", kDrawMaterialDistanceFade, 0.0f, 15.0f, 0.0, 255},
        {"angle half", kDrawMaterialAngleFade, 0.0f, 0.0f, 0.75, 200},
        {"both", kDrawMaterialDistanceFade | kDrawMaterialAngleFade, 0.5f, 175.0f, 0.6, 255},
    };
    // Worked results: the first case has factor 64 and gives 63; the next two have factor 128 and
    // give 127 and 100. For the last, distance leaves 0.25 and angle 0.8, so f = 0.2, the minimum
    // lifts it to 0.6, the factor is 153 and the alpha 152.
    for (const auto& c : cases) {
        m.mFlags = c.flags;
        m.mMinAlpha = c.minimum;
        f64 f = 1.0;
        // The reference does not clamp the near ramp: a distance under 10 would make it negative,
        // so no distance-faded case uses one. The angle case has distance 0, which would fade it
        // out if the distance were read without its bit.
        if (c.flags & kDrawMaterialDistanceFade)
            f = c.distance >= 200.0  ? 0.0
                : c.distance < 20.0  ? (c.distance - 10.0) / 10.0
                : c.distance > 100.0 ? 1.0 - (c.distance - 100.0) / 100.0
                                     : 1.0;
        if (c.flags & kDrawMaterialAngleFade)
            f *= c.theta <= 0.5 ? 1.0 : c.theta >= 1.0 ? 0.0 : 1.0 - (c.theta - 0.5) / 0.5;
        // The small addition keeps a product that rounding leaves just under a whole number from
        // being truncated to one less.
        const s32 factor = static_cast<s32>(((1.0 - c.minimum) * f + c.minimum) * 256.0 + 1e-9);
        // The facing has length 3, so the expected angle is only found if it is normalised. The
        // shift divides by 256, which makes a factor of 256 return the alpha unchanged.
        EXPECT_EQ(calcFadeAlpha(m, c.distance, kKindsViewDir, kindsFacingAt(c.theta, 3.0f), c.alpha),
                  (c.alpha * factor) >> 8)
            << c.name;
    }
    // A literal expectation, independent of the reference formula above: 255 x 64 / 256 = 63.75,
    // truncated to 63.
    m.mFlags = kDrawMaterialDistanceFade;
    m.mMinAlpha = 0.25f;
    EXPECT_EQ(calcFadeAlpha(m, 300.0f, kKindsViewDir, kKindsViewDir, 255), 63);
}

// Fade fields read from an element as NaN (all bits set) or past their ends: the factor stays within
// 0..1, NaN giving none, instead of an undefined conversion or an alpha past the whole.
TEST(KindRoutinesFade, FieldsThatAreNotNumbersOrPastTheirEndsKeepTheFactorInRange) {
    const f32 nan = std::bit_cast<f32>(0xFFFFFFFFu);
    const struct {
        const char* name;
        f32 minimum;
        f32 farZero;
        s32 alpha;
    } cases[] = {
        {"minimum NaN", nan, 200.0f, 0},      {"distance ramp NaN", 0.0f, nan, 0},
        {"minimum 3", 3.0f, 200.0f, 255},     {"minimum -1e30", -1e30f, 200.0f, 0},
        {"minimum 1e30", 1e30f, 200.0f, 255},
    };
    DrawMaterial m;
    m.mFlags = kDrawMaterialDistanceFade;
    m.mNearZeroDistance = 10.0f;
    m.mNearFullDistance = 20.0f;
    m.mFarFullDistance = 100.0f;
    // At distance 150 the valid far ramp gives 0.5. A minimum of 3 then makes (1 - 3) x 0.5 + 3 =
    // 2, which is limited to 1 and keeps 255; a minimum of -1e30 comes out hugely negative and is
    // limited to 0.
    for (const auto& c : cases) {
        m.mMinAlpha = c.minimum;
        m.mFarZeroDistance = c.farZero;
        EXPECT_EQ(calcFadeAlpha(m, 150.0f, kKindsViewDir, kKindsViewDir, 255), c.alpha) << c.name;
    }
}

TEST(KindRoutinesFade, AngleFactorEndsAndTwoSides) {
    DrawMaterial m;
    m.mAngleFadeStart = 0.0f;
    // Taken from the same single-precision acos that a zero dot product leads to, so the
    // perpendicular facing below lies exactly on the end and not a rounding step beside it.
    m.mAngleFadeEnd = std::acos(0.0f);
    // Exactly at the start and at the end; start equal to end decides by the two tests.
    EXPECT_EQ(calcAngleFade(m, kKindsViewDir, kKindsViewDir), 1.0f);
    EXPECT_EQ(calcAngleFade(m, kKindsViewDir, Vector3{2.0f, 0.0f, 0.0f, 0.0f}), 0.0f);
    // With both ends at 0 the ramp has no width. Angle 0 must pass the start test before the end
    // test is tried, and no division by the width may take place.
    m.mAngleFadeEnd = 0.0f;
    EXPECT_EQ(calcAngleFade(m, kKindsViewDir, kKindsViewDir), 1.0f);
    EXPECT_EQ(calcAngleFade(m, kKindsViewDir, kindsFacingAt(0.3)), 0.0f);
    // A facing too short to normalise is used as it is: d = 0 here, 90 degrees.
    m.mAngleFadeStart = 1.0f;
    // Had the short vector been normalised, its angle would be 0 and the factor 1; taken as it is,
    // it stands at about 1.5708 and gives 0.4292.
    m.mAngleFadeEnd = 2.0f;
    EXPECT_NEAR(calcAngleFade(m, kKindsViewDir, Vector3{0.0f, 0.0f, 1e-8f, 0.0f}),
                1.0 - (std::acos(0.0) - 1.0) / 1.0, 1e-5);

    m.mAngleFadeStart = 0.5f;
    m.mAngleFadeEnd = 1.0f;
    // Its angle from the view direction is about 2.39, past the end, so the front factor is 0
    // while the reversed facing gives 0.5. The cases below pick between these two: front only, the
    // larger, or the smaller.
    const Vector3 behind = kindsFacingAt(3.14159265358979 - 0.75); // back face at 0.75
    const f64 backFactor = 1.0 - (0.75 - 0.5) / 0.5;
    const struct {
        u32 flags;
        f64 expect;
    } cases[] = {
        {0, 0.0},
        {kDrawMaterialTwoSidedAngleFade, backFactor},
        {kDrawMaterialTwoSidedAngleFade | kDrawMaterialTwoSidedSmaller, 0.0},
    };
    for (const auto& c : cases) {
        m.mFlags = c.flags;
        EXPECT_NEAR(calcAngleFade(m, kKindsViewDir, behind), c.expect, 1e-5) << c.flags;
    }
    // Seen from the front, a two-sided material keeps the front factor with bit 28 clear.
    m.mFlags = kDrawMaterialTwoSidedAngleFade;
    // The roles are swapped here: the front gives 0.5 and the back 0, and the larger one is still
    // chosen.
    EXPECT_NEAR(calcAngleFade(m, kKindsViewDir, kindsFacingAt(0.75)), backFactor, 1e-5);
}

namespace {

// The 9s are sentinels that both setting and clearing must replace. State starts with bit 0 set,
// to show that other state bits survive when the pattern bit changes.
struct KindsPatternParticle {
    FrameAnimCursor anim;
    f32 frame[2] = {9.0f, 9.0f};
    f32 random = 9.0f;
    u32 state = 0x1u;
    // Hands out pointers into this particle, so the result must not outlive it.
    PatternFields fields() { return {&anim, frame, &random, &state}; }
};

// A pattern table whose entry 0 has `count` frames.
struct KindsPatternTable {
    // The frame count is read from byte 4 as a 16-bit value; it is copied in bytewise because the
    // buffer holds plain bytes.
    explicit KindsPatternTable(u16 count) : bytes(64, 0) { std::memcpy(bytes.data() + 4, &count, 2); }
    // The returned table borrows the bytes, so this object has to stay alive while the table is in
    // use.
    FramePatternTable table() const { return {bytes.data(), static_cast<u32>(bytes.size())}; }
    std::vector<u8> bytes;
};

} // namespace

TEST(KindRoutinesPattern, StepReducedByTheFrameCount) {
    const KindsPatternTable two(2);
    const FramePatternTable bound = two.table();
    const struct {
        const FramePatternTable* table;
        f32 step;
        f32 expect;
        u16 count;
    } cases[] = {
        {&bound, 2.5f, 0.5f, 2},
        {&bound, -3.0f, -1.0f, 2},
        {nullptr, 7.25f, 0.25f, 1},
    };
    // The step is reduced to its remainder and keeps its sign: 2.5 becomes 0.5 and -3 becomes -1
    // with two frames. Without a table the count is 1, so 7.25 leaves 0.25.
    for (const auto& c : cases) {
        KindsPatternParticle p;
        const PatternParams params = {0x8103u, 0, 1.5f, c.step, 0.625f};
        applyPatternParams(p.fields(), c.table, params);
        EXPECT_FLOAT_EQ(p.anim.mStep, c.expect) << c.step;
        EXPECT_EQ(p.anim.mFrameCount, c.count) << c.step;
        EXPECT_EQ(p.anim.mLastFrame, c.count - 1) << c.step;
        EXPECT_EQ(p.anim.mFlags, 0x8103u);
        EXPECT_EQ(p.anim.mPosition, 1.5f);
        EXPECT_EQ(p.frame[0], 1.5f);
        EXPECT_EQ(p.frame[1], 1.5f);
        EXPECT_EQ(p.random, 0.625f);
        // The bound bit is set even for the case with a null table; refusing such a table is left
        // to applyPatternParamsIfBound.
        EXPECT_EQ(p.state, 0x1u | kParticleStatePatternBound);
    }
}

TEST(KindRoutinesPattern, NullTestClearsWithoutAResource) {
    const KindsPatternTable three(3);
    const FramePatternTable bound = three.table();
    const PatternParams params = {0x0107u, 0, 2.0f, 4.0f, 0.5f};
    KindsPatternParticle p;
    // The return value is true when the particle was cleared, so a usable table gives false. The
    // step of 4 over three frames leaves 1.
    EXPECT_FALSE(applyPatternParamsIfBound(p.fields(), &bound, params, params.mFlags));
    EXPECT_EQ(p.anim.mFrameCount, 3u);
    EXPECT_FLOAT_EQ(p.anim.mStep, 1.0f);
    EXPECT_NE(p.state & kParticleStatePatternBound, 0u);
    const FramePatternTable empty{};
    // A table object without data counts as no resource, just like a null pointer. The cast gives
    // both list elements the same type, which the loop needs to deduce one.
    for (const FramePatternTable* none : {static_cast<const FramePatternTable*>(nullptr), &empty}) {
        // The flags argument differs from the ones in params on purpose: a cleared cursor takes
        // the argument and ignores the position, step and random value in params.
        EXPECT_TRUE(applyPatternParamsIfBound(p.fields(), none, params, 0x0042u));
        EXPECT_EQ(p.anim.mFlags, 0x0042u);
        EXPECT_EQ(p.anim.mPattern, 0u);
        EXPECT_EQ(p.anim.mFrameCount, 1u);
        EXPECT_EQ(p.anim.mLastFrame, 0u);
        EXPECT_EQ(p.anim.mPosition, 0.0f);
        EXPECT_EQ(p.anim.mStep, 0.0f);
        EXPECT_EQ(p.frame[0], 0.0f);
        EXPECT_EQ(p.frame[1], 0.0f);
        EXPECT_EQ(p.random, 0.0f);
        EXPECT_EQ(p.state, 0x1u);
        // Puts the bound bit back, so that the second pass has something to clear as well.
        p.state |= kParticleStatePatternBound;
    }
}

TEST(KindRoutinesPattern, PolygonFlipFromMirrorBits) {
    const struct {
        u32 flags;
        f32 sign;
        u16 code;
    } cases[] = {
        {0x100, -1.0f, 257}, {0x300, -1.0f, 256}, {0x200, 1.0f, 1}, {0x0, 1.0f, 0}, {0xFCFF, 1.0f, 0}};
    // Bit 8 of the flags negates the tangent and adds 256 to the code; the code's lowest bit is
    // bit 8 xor bit 9. So 0x100 gives 257, 0x300 gives 256 and 0x200 gives 1, while 0xFCFF sets
    // only other bits and changes nothing.
    for (const auto& c : cases) {
        const PolygonPatternFlip flip = polygonPatternFlip(c.flags);
        EXPECT_EQ(flip.mTangentSign, c.sign) << c.flags;
        EXPECT_EQ(flip.mFlipCode, c.code) << c.flags;
    }
}

namespace {

using KindsFilterInit = void (*)(FilterParticle&, EffectDataView, f32);
using KindsFilterUpdate = Vector4 (*)(const ParticleRecord&, FilterParticle&, EffectDataView, f32);

void kindsExpectVec(const Vector4& got, f64 r, f64 g, f64 b, f64 a, const std::string& what) {
    EXPECT_NEAR(got.x, r, 1e-6) << what;
    EXPECT_NEAR(got.y, g, 1e-6) << what;
    EXPECT_NEAR(got.z, b, 1e-6) << what;
    EXPECT_NEAR(got.w, a, 1e-6) << what;
}

ParticleRecord kindsRecordWithCurrentHalf(u32 half) {
    ParticleRecord r{};
    // The current half is the one an update writes; the other then counts as the previous one. The
    // rest of the record stays zero.
    r.mHalfBits = half == 1 ? ParticleRecord::kHalfCurrent : ParticleRecord::kHalfPrevious;
    return r;
}

} // namespace

TEST(KindRoutinesFilter, ModesTwoAndThreeGiveTheGainBack) {
    const struct {
        u32 mode;
        u32 source;
        KindsFilterInit init;
        KindsFilterUpdate update;
    } modes[] = {
        {2, FilterBlock::kColourModeTwo, initFilterMode2, updateFilterMode2},
        {3, FilterBlock::kOptions, initFilterMode3, updateFilterMode3},
    };
    // The brightness is the largest component, 2, which leaves (1, 0.5, 0.25). At x = 1 the gain
    // of 2 restores (2, 1, 0.5); at x = 0.5 k is 0.5 x 1.5 = 0.75, giving (0.75, 0.375, 0.1875).
    // Alpha is x itself.
    for (const auto& mode : modes) {
        for (const f64 x : {1.0, 0.5}) {
            generator_test::TestBlock block;
            block.put(FilterBlock::kFlags, mode.mode);
            block.putVec(mode.source, 2.0f, 1.0f, 0.5f, 1.0f);
            // (2, 1, 0.5) over its brightness 2, times x and the gain (2 - 1) x + 1.
            const f64 k = x * ((2.0 - 1.0) * x + 1.0);
            const std::string what = "mode " + std::to_string(mode.mode) + " x " + std::to_string(x);
            FilterParticle p;
            mode.init(p, block.view(), static_cast<f32>(x));
            for (u32 h = 0; h < 2; ++h) {
                kindsExpectVec(p.mColour[h], 1.0 * k, 0.5 * k, 0.25 * k, x, what);
                EXPECT_EQ(p.mX[h], static_cast<f32>(x)) << what;
            }
            // A fresh particle, so that the half the update must not touch is still zero when it
            // is checked.
            FilterParticle q;
            const Vector4 written =
                mode.update(kindsRecordWithCurrentHalf(1), q, block.view(), static_cast<f32>(x));
            kindsExpectVec(written, 1.0 * k, 0.5 * k, 0.25 * k, x, what);
            kindsExpectVec(q.mColour[1], 1.0 * k, 0.5 * k, 0.25 * k, x, what);
            kindsExpectVec(q.mColour[0], 0.0, 0.0, 0.0, 0.0, what); // the previous half is left
        }
    }
}

TEST(KindRoutinesFilter, ModesZeroAndOneUseTheColourFunctions) {
    generator_test::TestBlock block;
    block.put(FilterBlock::kRangeStart, 3.0f);
    block.put(FilterBlock::kRangeEnd, 8.0f);
    block.put(FilterBlock::kThirdRange, 5.0f);
    block.putVec(FilterBlock::kColourA, 0.5f, 0.25f, 1.0f, 0.75f);
    for (const bool byX : {false, true}) {
        // Bit 26 scales the third range value by x and the other option scales alpha by x: at x =
        // 0.5, 5 becomes 2.5 and 0.75 becomes 0.375.
        block.put<u32>(FilterBlock::kOptions, byX ? (1u << 26) | FilterBlock::kOptionAlphaByX : 0u);
        FilterParticle p;
        initFilterMode0(p, block.view(), 0.5f);
        for (u32 h = 0; h < 2; ++h) {
            kindsExpectVec(p.mRange[h], 3.0, 8.0, byX ? 2.5 : 5.0, 0.0, "mode 0 range");
            kindsExpectVec(p.mColour[h], 0.5, 0.25, 1.0, byX ? 0.375 : 0.75, "mode 0 colour");
        }
        FilterParticle q = p;
        // Half 0 is recomputed with x = 0.2, giving 5 x 0.2 = 1, while half 1 must keep the 2.5
        // from initialisation.
        updateFilterMode0(kindsRecordWithCurrentHalf(0), q, block.view(), 0.2f);
        EXPECT_NEAR(q.mRange[0].z, byX ? 1.0 : 5.0, 1e-6);
        EXPECT_NEAR(q.mRange[1].z, byX ? 2.5 : 5.0, 1e-6);
        EXPECT_EQ(q.mX[0], 0.2f);
        EXPECT_EQ(q.mX[1], 0.5f);
    }
    // Mode 1 sub-mode 0 is mid grey; the third value stays 0 outside mode 0.
    FilterParticle p;
    // The block still has bit 26 set from the last pass, so the zero third value shows that this
    // mode does not use it.
    initFilterMode1(p, block.view(), 0.5f);
    kindsExpectVec(p.mColour[0], 0.5, 0.5, 0.5, 0.0, "mode 1");
    kindsExpectVec(p.mRange[1], 3.0, 8.0, 0.0, 0.0, "mode 1 range");
    kindsExpectVec(updateFilterMode1(kindsRecordWithCurrentHalf(1), p, block.view(), 0.1f), 0.5, 0.5, 0.5,
                   0.0, "mode 1 update");
}

TEST(KindRoutinesFilter, RangeGrowthKeepsStartAtLeastZeroAndEndAtLeastStart) {
    const struct {
        f32 start, end, growStart, growEnd;
        f64 expectStart, expectEnd;
    } cases[] = {
        {3.0f, 8.0f, 1.0f, 2.0f, 4.0, 10.0},
        {1.0f, 8.0f, -4.0f, 0.5f, 0.0, 8.5},
        {3.0f, 4.0f, 2.0f, -3.0f, 5.0, 5.0},
    };
    // The start is limited first and the end is then compared with the new start: 1 - 4 = -3
    // becomes 0, and an end of 4 - 3 = 1 is raised to the grown start of 5.
    for (const auto& c : cases) {
        generator_test::TestBlock block;
        block.put(FilterBlock::kFlags, 2u | FilterBlock::kFlagsRangeGrows);
        block.put(FilterBlock::kRangeStartGrowth, c.growStart);
        block.put(FilterBlock::kRangeEndGrowth, c.growEnd);
        FilterParticle p;
        p.mRange[0] = {c.start, c.end, 7.0f, 0.0f}; // previous
        // The -1 values must be overwritten from the previous half. The third value differs
        // between the halves, 7 against 6, to show that growth does not copy it.
        p.mRange[1] = {-1.0f, -1.0f, 6.0f, 0.0f};
        updateFilterMode2(kindsRecordWithCurrentHalf(1), p, block.view(), 1.0f);
        EXPECT_NEAR(p.mRange[1].x, c.expectStart, 1e-6) << c.start;
        EXPECT_NEAR(p.mRange[1].y, c.expectEnd, 1e-6) << c.start;
        EXPECT_EQ(p.mRange[1].z, 6.0f);
        EXPECT_EQ(p.mRange[0].x, c.start);
        // Without the growth bit the range is left.
        block.put(FilterBlock::kFlags, 2u);
        // The current half is switched to 0 while half 1 holds the grown range, so copying the
        // previous range over would be noticed.
        updateFilterMode2(kindsRecordWithCurrentHalf(0), p, block.view(), 1.0f);
        EXPECT_EQ(p.mRange[0].x, c.start);
        EXPECT_EQ(p.mRange[0].y, c.end);
    }
}

TEST(KindRoutinesTrail, WindowOverTheHeldHistory) {
    const struct {
        u32 T, I, C, P, S;
        u16 start, length;
    } cases[] = {
        {10, 2, 8, 7, 0, 0, 10},
        {10, 2, 4, 4, 0, 0, 4},
        {10, 2, 4, 4, 1, 1, 3},
        {10, 2, 4, 4, 3, 2, 2},
        {0, 1, 8, 2, 0, 0, 0},
        // Faulty inputs: no interval or capacity, a ring of one point, more points drawn than held.
        {10, 0, 8, 2, 0, 0, 0},
        {10, 2, 0, 2, 0, 0, 0},
        {10, 2, 1, 1, 0, 0, 0},
        {10, 2, 8, 40, 0, 0, 10},
    };
    for (const auto& c : cases) {
        const TrailWindow w = calcTrailWindow(c.T, c.I, c.C, c.P, c.S);
        EXPECT_EQ(w.mStart, c.start) << c.T << " " << c.I << " " << c.C << " " << c.P << " " << c.S;
        EXPECT_EQ(w.mLength, c.length) << c.T << " " << c.I << " " << c.C << " " << c.P << " " << c.S;
    }
    // The general formula against a double-precision reference over a sweep of trails.
    for (u32 T = 0; T < 40; T += 3) {
        // The interval starts at 1 and the capacity at 2 because the reference divides by the
        // interval and needs at least two points; smaller values are covered by the table above.
        for (u32 I = 1; I < 5; ++I) {
            for (u32 C = 2; C < 12; C += 3) {
                for (u32 S = 0; S < 4; ++S) {
                    const u32 n = T / I + 1;
                    const u32 P = std::min(n + 1, C);
                    // A ring too small for the whole trail loses its oldest intervals. With T =
                    // 10, I = 2 and C = 4, n is 6 and skip is 3, which leaves m = 4 points and h =
                    // 10 - 6 = 4.
                    const f64 skip = C > n ? 0 : n - C + 1;
                    const f64 m = n - skip + 1;
                    const f64 h = T - skip * I;
                    // Counts the m points plus S more between each neighbouring pair. For m = 4
                    // and S = 1 that is 7; with P = 4 the start is floor(3 x 4 / 7) = 1 and the
                    // length 3.
                    const f64 total = (m - 1) * S + m;
                    f64 f = std::floor((total - P) * h / total);
                    if (f > h)
                        f = 0;
                    const TrailWindow w = calcTrailWindow(T, I, C, P, S);
                    ASSERT_EQ(w.mStart, f) << T << " " << I << " " << C << " " << S;
                    // Start and length together always make up h, so dropping more at the start
                    // shortens the window by the same amount.
                    ASSERT_EQ(w.mLength, h - f) << T << " " << I << " " << C << " " << S;
                }
            }
        }
    }
}
