// The particles' life phases: fade, delayed fade, track and curve lives, the curve itself, the
// volume shifts and the remaining-life count.
#include "engine/effect/particle/particle_life.h"

#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/particle/tests/track_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace particle_test;

// A manager on one element whose third block `fill` writes, with the sort mode given.
class LifeTest : public testing::Test {
protected:
    // Loads a one-element list with the third block written by `fill` and initialises the manager,
    // without starting it. The sort mode is ORed into the kind bits after init(), which gives the
    // wanted mode just as long as the element's data leaves that field at 0.
    void build(u32 sortMode, const std::function<void(EflBuilder&, u32 third)>& fill) {
        list =
            loadList(elementList([&](EflBuilder& b, const ElementBlocks& blocks) { fill(b, blocks.third); }));
        owner.mpEffectList = list.get();
        ASSERT_TRUE(manager.init(&owner, 0, 0));
        manager.mKindBits |= sortMode << ParticleKindBits::kSortModeShift;
    }
    // Fade lengths with no ranges.
    void buildFade(u32 sortMode, u16 fadeIn, u16 hold, u16 fadeOut, u16 delay = 0) {
        // Each length is a u16 with its random range in the u16 after it. The ranges are not
        // written here, so the tests can expect exact lengths.
        build(sortMode, [&](EflBuilder& b, u32 third) {
            b.u16At(third, LifeBlock::kFadeIn, fadeIn).u16At(third, LifeBlock::kHold, hold);
            b.u16At(third, LifeBlock::kFadeOut, fadeOut).u16At(third, LifeBlock::kDelay, delay);
        });
    }

    uEffect owner;
    std::unique_ptr<rEffectList> list;
    TestManager manager;
    LifeParticle particle;
};

// A fade-in of n rises in steps of 1 / (n + 1), and init already takes the first one: with 3 the
// values are 0.25, 0.5, 0.75. The next update enters the fade-out at 2/2 = 1.0, then comes 1/2,
// and the update that would reach 0 returns false and marks the record dead.
TEST_F(LifeTest, AFadeRisesThroughItsFadeInFallsThroughItsFadeOutAndDies) {
    buildFade(1, 3, 0, 2);
    LifeFade r;
    manager.initLifeFade(particle, r);
    EXPECT_FLOAT_EQ(r.mValue, 0.25f);
    EXPECT_EQ(r.mPhase, LifePhase::kFadeIn);
    const f32 values[] = {0.5f, 0.75f, 1.0f, 0.5f};
    for (const f32 v : values) {
        // Cleared before the update, so that the flag checked below must have been set by this
        // very call.
        particle.mFlags = 0;
        ASSERT_TRUE(manager.updateLifeFade(particle, r)) << v;
        EXPECT_FLOAT_EQ(r.mValue, v);
        EXPECT_EQ(particle.mFlags & LifeParticle::kFlagValueChanged, LifeParticle::kFlagValueChanged);
    }
    EXPECT_EQ(r.mPhase, LifePhase::kFadeOut);
    EXPECT_FALSE(manager.updateLifeFade(particle, r));
    EXPECT_EQ(r.mPhase, LifePhase::kDead);
    EXPECT_FALSE(manager.updateLifeFade(particle, r)) << "a dead record stays dead";
}

// Without a fade-in the life starts at full in its hold, or without a hold in its fade-out, whose
// frames it then counts down.
TEST_F(LifeTest, WithoutAFadeInTheLifeStartsInItsHoldOrItsFadeOut) {
    // With a fade-out of 3, init stands at 3/3 and the updates give 2/3 and 1/3 before the death.
    // With a hold of 2, the first update is still in the hold, the second enters the fade-out at
    // 2/2, and the third gives 1/2. That is why 1.0 appears twice in the list.
    const struct {
        u16 hold, fadeOut;
        u8 first;
        std::vector<f32> live; // the values of the updates that keep it alive
    } cases[] = {{0, 3, LifePhase::kFadeOut, {2.0f / 3.0f, 1.0f / 3.0f}},
                 {2, 2, LifePhase::kHold, {1.0f, 1.0f, 0.5f}}};
    for (const auto& c : cases) {
        buildFade(1, 0, c.hold, c.fadeOut);
        LifeFade r;
        manager.initLifeFade(particle, r);
        EXPECT_EQ(r.mPhase, c.first) << c.hold;
        EXPECT_FLOAT_EQ(r.mValue, 1.0f);
        for (const f32 v : c.live) {
            ASSERT_TRUE(manager.updateLifeFade(particle, r)) << c.hold << " " << v;
            EXPECT_FLOAT_EQ(r.mValue, v) << c.hold;
        }
        EXPECT_FALSE(manager.updateLifeFade(particle, r)) << c.hold;
        EXPECT_EQ(r.mPhase, LifePhase::kDead);
    }
}

// The volume selects a right shift: 0 quarters a length, 1 and 5 halve it, 2 leaves it alone. 9
// becomes 4 and 8 becomes 2. A length that the shift would bring to 0 is raised to 1, as 3 >> 2
// is, but a length that was 0 already stays 0, so a phase that is absent does not come into being.
TEST_F(LifeTest, TheLifeVolumeShortensLengthsButNeverToZero) {
    const struct {
        u32 volume;
        u16 length, expected;
    } cases[] = {{2, 3, 3}, {0, 3, 1}, {0, 8, 2}, {1, 3, 1}, {1, 9, 4}, {5, 9, 4}, {0, 0, 0}};
    buildFade(1, 0, 0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " length " << c.length);
        owner.setLifeFrameVolume(c.volume);
        LifeFade r{};
        r.mFadeIn = r.mHold = r.mFadeOut = c.length;
        shiftLifeCounts(r, lifeVolumeShift(c.volume));
        EXPECT_EQ(r.mFadeIn, c.expected);
        EXPECT_EQ(r.mFadeOut, c.expected);
        LifeCurve curve{};
        // The curve record's counts go through a function of their own, which has to round in the
        // same way as the one for fades.
        curve.mPeriod = curve.mFadeOut = c.length;
        shiftCurveLifeCounts(curve, lifeVolumeShift(c.volume));
        EXPECT_EQ(curve.mPeriod, c.expected);
    }
}

TEST_F(LifeTest, AQuarterVolumeTurnsAFadeInOfThreeIntoOne) {
    buildFade(1, 3, 0, 2);
    // Set before initLifeFade(), which is where the lengths are shortened. 3 >> 2 is 0 and is
    // raised to 1, so the first step is 1 / (1 + 1) = 0.5.
    owner.setLifeFrameVolume(0);
    LifeFade r;
    manager.initLifeFade(particle, r);
    EXPECT_EQ(r.mFadeIn, 1u);
    EXPECT_FLOAT_EQ(r.mValue, 0.5f);
}

// The delayed life always begins in its delay phase with value 0, and a delay of 0 counts as 1.
// The remaining life therefore includes that one frame. The first update moves on to the fade-in
// and takes its first step, 1 / (2 + 1).
TEST_F(LifeTest, ADelayOfZeroInTheDataIsLeftAfterOneUpdate) {
    buildFade(5, 2, 0, 1, 0);
    LifeFade r;
    manager.initLifeDelayed(particle, r);
    EXPECT_EQ(r.mPhase, LifePhase::kDelay);
    EXPECT_EQ(r.mCounter, 1u);
    EXPECT_EQ(r.mValue, 0.0f);
    EXPECT_EQ(calcRemainingLife(manager, r), 1 + 2 + 0 + 1);
    ASSERT_TRUE(manager.updateLifeDelayed(particle, r));
    EXPECT_EQ(r.mPhase, LifePhase::kFadeIn);
    EXPECT_FLOAT_EQ(r.mValue, 1.0f / 3.0f);
}

// A length is its base plus a random integer modulo range + 1, so the range itself can be reached:
// 10 with range 5 gives 10 to 15. The counter steps before the table is read, so from 100 the
// entries used are 101, 102 and 103, for fade-in, hold and fade-out. A range of 0 still takes its
// step; leaving it out would shift the randoms of whatever draws next.
TEST_F(LifeTest, TheLengthsDrawTheirRandomsFromCounterAInOrder) {
    build(1, [](EflBuilder& b, u32 third) {
        b.u16At(third, LifeBlock::kFadeIn, 10).u16At(third, LifeBlock::kFadeIn + 2, 5);
        b.u16At(third, LifeBlock::kHold, 20).u16At(third, LifeBlock::kHold + 2, 7);
        b.u16At(third, LifeBlock::kFadeOut, 30).u16At(third, LifeBlock::kFadeOut + 2, 0);
    });
    manager.mCounterA = 100;
    LifeFade r;
    manager.initLifeFade(particle, r);
    EXPECT_EQ(r.mFadeIn, 10 + EffectRandomTable::integerAt(101) % 6);
    EXPECT_EQ(r.mHold, 20 + EffectRandomTable::integerAt(102) % 8);
    EXPECT_EQ(r.mFadeOut, 30u);
    EXPECT_EQ(manager.mCounterA, 103u) << "three counter steps, the range-0 one too";
}

TEST_F(LifeTest, AParticleHeldUntilStoppedStaysInItsHoldUntilItsStopRequest) {
    buildFade(2, 1, 0, 2);
    // The bit is set after build() and before the updates that look at it. It makes the life stop
    // in its hold although the hold length is 0, which would otherwise be passed over.
    manager.mKindBits |= ParticleKindBits::kHoldUntilStopped;
    LifeFade r;
    manager.initLifeFade(particle, r);
    ASSERT_TRUE(manager.updateLifeFade(particle, r));
    EXPECT_EQ(r.mPhase, LifePhase::kHold);
    // Twenty updates are far more than the lengths in the data add up to, so no count can be
    // running down.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(manager.updateLifeFade(particle, r));
    EXPECT_EQ(r.mPhase, LifePhase::kHold);
    // -1 stands for a life with no known end. Once the stop request is handled the life is in its
    // fade-out, and the count becomes the 2 frames left.
    EXPECT_EQ(calcRemainingLife(manager, r), -1);
    particle.mFlags |= LifeParticle::kFlagStopRequest;
    ASSERT_TRUE(manager.updateLifeFade(particle, r));
    EXPECT_EQ(r.mPhase, LifePhase::kFadeOut);
    EXPECT_EQ(calcRemainingLife(manager, r), 2);
}

// A hold count ends the hold of a particle held until stopped after that many frames of it.
TEST_F(LifeTest, AHoldCountEndsAHeldParticlesHoldAfterItsFrames) {
    build(2, [](EflBuilder& b, u32 third) {
        b.u16At(third, LifeBlock::kFadeIn, 1).u16At(third, LifeBlock::kFadeOut, 2);
        // Updates one and two stay in the hold and the third enters the fade-out. No stop request
        // is made, so the count alone ends it.
        b.u16At(third, LifeBlock::kHoldCount, 3);
    });
    manager.mKindBits |= ParticleKindBits::kHoldUntilStopped;
    LifeFade r;
    manager.initLifeFade(particle, r);
    ASSERT_TRUE(manager.updateLifeFade(particle, r));
    ASSERT_EQ(r.mPhase, LifePhase::kHold);
    for (int frame = 1; frame < 3; ++frame) {
        ASSERT_TRUE(manager.updateLifeFade(particle, r));
        EXPECT_EQ(r.mPhase, LifePhase::kHold) << frame;
    }
    ASSERT_TRUE(manager.updateLifeFade(particle, r));
    EXPECT_EQ(r.mPhase, LifePhase::kFadeOut);
}

// The record is filled by hand with lengths that all differ, so a wrong sum shows which phase was
// missed or counted twice.
TEST_F(LifeTest, RemainingLifeCountsThePhasesStillAhead) {
    buildFade(1, 0, 0, 0);
    LifeFade r{};
    r.mFadeIn = 4;
    r.mHold = 5;
    r.mFadeOut = 6;
    r.mCounter = 3;
    // The counter runs down in the delay, the hold and the fade-out, where it is the number of
    // frames left, but up in the fade-in, where 4 - 3 = 1 frame is left. For modes 3, 7 and 0 the
    // function gives -1, even though the record holds usable counts.
    const struct {
        u32 sortMode;
        u8 phase;
        s32 left;
    } cases[] = {{1, LifePhase::kDelay, 3 + 4 + 5 + 6},
                 {2, LifePhase::kFadeIn, 4 - 3 + 5 + 6},
                 {5, LifePhase::kHold, 3 + 6},
                 {6, LifePhase::kFadeOut, 3},
                 {1, LifePhase::kDead, 0},
                 {3, LifePhase::kHold, -1},
                 {7, LifePhase::kHold, -1},
                 {0, LifePhase::kHold, -1}};
    for (const auto& c : cases) {
        // The mode field is cleared before the new mode goes in; a plain OR, as build() does it,
        // would mix the modes of successive rows.
        manager.mKindBits = (manager.mKindBits & ~(0xFu << ParticleKindBits::kSortModeShift)) |
                            (c.sortMode << ParticleKindBits::kSortModeShift);
        r.mPhase = c.phase;
        EXPECT_EQ(calcRemainingLife(manager, r), c.left) << c.sortMode << " phase " << int{c.phase};
    }
}

// Modes 1 to 6 share a 16-byte record and modes 7 and 8 take 48, of which the curve alone accounts
// for 32. The other modes, 0 and 9 to 15, have 4 bytes. Changing a life record's fields has to
// keep these sizes in step.
TEST_F(LifeTest, TheRecordSizeFollowsTheSortMode) {
    buildFade(0, 0, 0, 0);
    const u32 sizes[16] = {4, 16, 16, 16, 16, 16, 16, 48, 48, 4, 4, 4, 4, 4, 4, 4};
    for (u32 mode = 0; mode < 16; ++mode) {
        manager.mKindBits = (manager.mKindBits & ~(0xFu << ParticleKindBits::kSortModeShift)) |
                            (mode << ParticleKindBits::kSortModeShift);
        EXPECT_EQ(sortKeySizeForMode(manager), sizes[mode]) << mode;
    }
}

// The value is the track's value times a fade factor. The track stays at 0.6 between its two keys,
// so the changes come from the life of 2: the first update has factor 2/2, the second 1/2, and the
// third ends the life.
TEST_F(LifeTest, ATrackLifeFollowsItsTrackAndFadesOverItsLife) {
    effect_test::TrackBytes track(effect_test::trackFlags(0, true));
    track.floatKey(0, 0.6f).floatKey(100, 0.6f);
    build(3, [&](EflBuilder& b, u32 third) {
        // The track's place is an offset from the third block; 16 is where the bytes are written
        // on the next line.
        b.u16At(third, LifeBlock::kLife, 2).u32At(third, LifeBlock::kLifeTrack, 16);
        b.bytes(third, 16, track.bytes());
    });
    LifeTrack r;
    manager.initLifeTrack(particle, r);
    EXPECT_FLOAT_EQ(r.mValue, 0.6f);
    EXPECT_NE(particle.mStateFlags & LifeParticle::kStateReevaluate, 0u) << "header bit 31 clear";
    const f32 values[] = {0.6f, 0.3f};
    for (const f32 v : values) {
        ASSERT_TRUE(manager.updateLifeTrack(particle, r));
        EXPECT_FLOAT_EQ(r.mValue, v);
    }
    EXPECT_FALSE(manager.updateLifeTrack(particle, r));
}

// A plain track falling to 0 at its last key (age 3) ends the life there; a track evaluated once
// at birth (header bit 31) keeps its birth value whatever the age.
TEST_F(LifeTest, ATrackLifeEndsAtItsLastKeyOrKeepsItsBirthValue) {
    // Evaluated every frame, the track stands at 1 - 2/3 = 1/3 at age 2, and the fade factor is
    // 99/100. At age 3 the track gives 0 and the particle dies, although its life of 100 is far
    // from over. Evaluated at birth, the value at age 2 is 1.0 and not 0.99, so the fade factor is
    // left out as well.
    const struct {
        const char* name;
        bool atBirth;
        f32 atAge2;
        bool aliveAtAge3;
    } cases[] = {{"every frame", false, 0.99f * (1.0f / 3.0f), false}, {"at birth", true, 1.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        effect_test::TrackBytes track(effect_test::trackFlags(0) |
                                      (c.atBirth ? kKeyTrackEvaluateAtBirth : 0u));
        track.floatKey(0, 1.0f).floatKey(3, 0.0f);
        build(3, [&](EflBuilder& b, u32 third) {
            b.u16At(third, LifeBlock::kLife, 100).u32At(third, LifeBlock::kLifeTrack, 16);
            b.bytes(third, 16, track.bytes());
        });
        // The particle belongs to the fixture, so flags and age from the first row would otherwise
        // reach the second.
        particle = LifeParticle{};
        LifeTrack r;
        manager.initLifeTrack(particle, r);
        EXPECT_EQ(r.mValue, 1.0f);
        // The update reads the age but the test advances it by hand, which lets it pick the exact
        // point on the track.
        particle.mAge = 1;
        ASSERT_TRUE(manager.updateLifeTrack(particle, r)); // leaves the live phase: factor 1
        particle.mAge = 2;
        ASSERT_TRUE(manager.updateLifeTrack(particle, r)); // the fade-out's first frame: 99 / 100
        EXPECT_NEAR(r.mValue, c.atAge2, 1e-6f);
        particle.mAge = 3;
        EXPECT_EQ(manager.updateLifeTrack(particle, r), c.aliveAtAge3);
    }
}

// No track offset is written, so the value is 0 from the start and the first update ends the life,
// whatever the 5 frames in the data say.
TEST_F(LifeTest, ATrackLifeWithoutItsTrackIsZeroAndDies) {
    build(4, [](EflBuilder& b, u32 third) { b.u16At(third, LifeBlock::kLife, 5); });
    LifeTrack r;
    manager.initLifeTrack(particle, r);
    EXPECT_EQ(r.mValue, 0.0f);
    EXPECT_FALSE(manager.updateLifeTrack(particle, r));
}

// Key times 0, 0.25, 0.5 (and 1) with values 0.2, 0.8, 0.4, 0.6.
void writeCurve(EflBuilder& b, u32 third, bool loop, u16 period) {
    const f32 t[3] = {0.0f, 0.25f, 0.5f};
    const f32 y[4] = {0.2f, 0.8f, 0.4f, 0.6f};
    for (u32 i = 0; i < 3; ++i)
        b.f32At(third, 4 * i, t[i]);
    // The layout is three key times, the loop word at 12 and four values from 16, the same order
    // in which FadeCurve is initialised in the tests below.
    b.u32At(third, 12, loop ? 1 : 0);
    for (u32 i = 0; i < 4; ++i)
        b.f32At(third, 16 + 4 * i, y[i]);
    b.u16At(third, LifeBlock::kPeriod, period);
}

TEST_F(LifeTest, TheFadeCurvePassesThroughItsKeysAndEndsByItsLoop) {
    FadeCurve curve{{0.0f, 0.25f, 0.5f}, 0, {0.2f, 0.8f, 0.4f, 0.6f}};
    // At or below 0 the curve gives its first value. At or above 1 an open curve gives its fourth
    // value, 0.6, and a looping one returns to the first, 0.2. On the inner keys both forms agree.
    const struct {
        f32 s;
        f32 open, looping;
    } cases[] = {{0.0f, 0.2f, 0.2f}, {-1.0f, 0.2f, 0.2f}, {0.25f, 0.8f, 0.8f},
                 {0.5f, 0.4f, 0.4f}, {1.0f, 0.6f, 0.2f},  {2.0f, 0.6f, 0.2f}};
    for (const auto& c : cases) {
        curve.mLoop = 0;
        EXPECT_NEAR(evalFadeCurve(curve, c.s), c.open, 1e-6f) << c.s;
        curve.mLoop = 1;
        EXPECT_NEAR(evalFadeCurve(curve, c.s), c.looping, 1e-6f) << c.s;
    }
    // Between keys the open first segment has the chord as its start tangent: at u = 1/2 the
    // Hermite of 0.2 -> 0.8 with m0 = 0.6 and m1 = 0.5 (0.5 x ((0.25/0.25)(0.4 - 0.8) + 0.6)).
    curve.mLoop = 0;
    // m1 comes to 0.1, and the sum below is 0.2 - 0.0625 + 0.125 + 0.3 = 0.5625.
    const f32 m0 = 0.6f, m1 = 0.5f * (-0.4f + 0.6f), u = 0.5f;
    const f32 expected =
        0.2f + (0.4f - 1.6f + m0 + m1) * u * u * u + (2.4f - 0.6f - 2 * m0 - m1) * u * u + m0 * u;
    EXPECT_NEAR(evalFadeCurve(curve, 0.125f), expected, 1e-6f);
    // Values outside 0..1 are clamped.
    FadeCurve steep{{0.0f, 0.5f, 0.75f}, 0, {0.0f, 1.0f, 1.0f, 0.0f}};
    // The step is 1/32, which a float holds exactly, so the loop lands on 1.0 and tests the end as
    // well.
    for (f32 s = 0.0f; s <= 1.0f; s += 0.03125f) {
        const f32 v = evalFadeCurve(steep, s);
        EXPECT_GE(v, 0.0f) << s;
        EXPECT_LE(v, 1.0f) << s;
    }
}

// The curve between its keys against a reference in double: segments of uneven lengths, open and
// looping, the tangents from the neighbouring keys and their segments' lengths.
namespace {

// Works out the curve a second time in double, as a cubic Hermite over three segments. The key
// times must rise strictly from below to above, with the last under 1, because the segment lengths
// are used as divisors.
double referenceFadeCurve(const double t[3], const double y[4], bool loop, double s) {
    if (s <= 0.0)
        return y[0];
    if (s >= 1.0)
        return loop ? y[0] : y[3];
    const double start[3] = {t[0], t[1], t[2]};
    const double length[3] = {t[1] - t[0], t[2] - t[1], 1.0 - t[2]};
    const int seg = s <= t[1] ? 0 : s <= t[2] ? 1 : 2;
    // The last segment ends at the fourth value when open and at the first when looping; a looping
    // curve does not use y[3] at all.
    const int a = seg, b = seg < 2 ? seg + 1 : (loop ? 0 : 3);
    const double len = length[seg], v0 = y[a], v1 = y[b];
    // The chord serves as tangent where there is no neighbour, which is at the two outer ends of
    // an open curve. The blocks below replace it elsewhere.
    double m0 = v1 - v0, m1 = v1 - v0;
    if (seg != 0 || loop) {
        const int p = seg == 0 ? 2 : seg - 1; // the key before a, around the loop
        const double prevLen = length[seg == 0 ? 2 : seg - 1];
        // Averages this segment's rise with the previous one's, scaled to this segment's length.
        // For keys 0.1, 0.9, 0.35 at 0, 0.3, 0.55 the middle segment gets 0.5 x (-0.55 + (0.25 /
        // 0.3) x 0.8), about 0.058. Without the scaling, uneven segments would meet with different
        // slopes.
        m0 = 0.5 * (v1 - (y[p] + (1.0 - len / prevLen) * (v0 - y[p])));
    }
    if (seg != 2 || loop) {
        // For the middle segment the next key is the fourth value, or the first one again when
        // looping. The last entry, key 1, is reached just by a looping curve, since an open one
        // does not enter this block for segment 2.
        const int n[3] = {2, loop ? 0 : 3, 1}; // the key after b
        const double nextLen[3] = {length[1], length[2], length[0]};
        m1 = 0.5 * ((len / nextLen[seg]) * (y[n[seg]] - v1) + v1 - v0);
    }
    const double u = (s - start[seg]) / len;
    const double v =
        v0 + (2 * v0 - 2 * v1 + m0 + m1) * u * u * u + (3 * v1 - 3 * v0 - 2 * m0 - m1) * u * u + m0 * u;
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

TEST_F(LifeTest, TheFadeCurveBetweenItsKeysFollowsItsNeighbours) {
    // Lengths of 0.3, 0.25 and 0.45 all differ, so leaving out a length ratio in a tangent would
    // show in the result.
    const double t[3] = {0.0, 0.3, 0.55};
    const double y[4] = {0.1, 0.9, 0.35, 0.7};
    for (const bool loop : {false, true}) {
        const FadeCurve curve{
            {f32(t[0]), f32(t[1]), f32(t[2])}, loop ? 1u : 0u, {f32(y[0]), f32(y[1]), f32(y[2]), f32(y[3])}};
        for (double s = 0.01; s < 1.0; s += 0.02)
            EXPECT_NEAR(evalFadeCurve(curve, f32(s)), referenceFadeCurve(t, y, loop, s), 2e-5)
                << (loop ? "looping" : "open") << " at " << s;
    }
}

TEST_F(LifeTest, ALoopingCurveLifeWrapsAtItsPeriod) {
    build(7, [](EflBuilder& b, u32 third) { writeCurve(b, third, true, 10); });
    manager.mKindBits |= ParticleKindBits::kHoldUntilStopped; // stays live: the factor stays 1
    LifeCurve r;
    manager.initLifeCurve(particle, r);
    EXPECT_FLOAT_EQ(r.mValue, 0.2f);
    // Updates one to nine count up to 9. The tenth would reach the period of 10 and wraps to 0,
    // and the eleventh reads the curve at 1/10.
    for (u32 step = 1; step < 10; ++step) {
        ASSERT_TRUE(manager.updateLifeCurve(particle, r));
        EXPECT_EQ(r.mElapsed, step);
    }
    ASSERT_TRUE(manager.updateLifeCurve(particle, r));
    EXPECT_EQ(r.mElapsed, 0u);
    EXPECT_FLOAT_EQ(r.mValue, 0.2f) << "the looping curve's value at 1 is its first key";
    ASSERT_TRUE(manager.updateLifeCurve(particle, r));
    EXPECT_EQ(r.mElapsed, 1u);
    EXPECT_NEAR(r.mValue, evalFadeCurve(r.mCurve, 0.1f), 1e-6f);
}

// The period divides the elapsed count, so it must not be 0. Raised to 1, it makes the count wrap
// to 0 on each of the three updates.
TEST_F(LifeTest, ACurvePeriodOfZeroCountsAsOne) {
    build(8, [](EflBuilder& b, u32 third) { writeCurve(b, third, true, 0); });
    manager.mKindBits |= ParticleKindBits::kHoldUntilStopped;
    LifeCurve r;
    manager.initLifeCurve(particle, r);
    EXPECT_EQ(r.mPeriod, 1u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(manager.updateLifeCurve(particle, r));
        EXPECT_EQ(r.mElapsed, 0u);
    }
}

TEST_F(LifeTest, AnOpenCurveLifeDiesAtTheEndOfItsFadeOut) {
    build(7, [](EflBuilder& b, u32 third) {
        // With a period of 100 the three updates reach just 0.03 of the curve, so the death at the
        // third comes from the fade-out of 2 and not from the curve's end. The factors are 2/2,
        // then 1/2.
        writeCurve(b, third, false, 100);
        b.u16At(third, LifeBlock::kCurveFadeOut, 2);
    });
    LifeCurve r;
    manager.initLifeCurve(particle, r);
    ASSERT_TRUE(manager.updateLifeCurve(particle, r)); // into the fade-out, full value
    EXPECT_NEAR(r.mValue, evalFadeCurve(r.mCurve, 0.01f), 1e-6f);
    ASSERT_TRUE(manager.updateLifeCurve(particle, r));
    EXPECT_NEAR(r.mValue, 0.5f * evalFadeCurve(r.mCurve, 0.02f), 1e-6f);
    EXPECT_FALSE(manager.updateLifeCurve(particle, r));
}

} // namespace
