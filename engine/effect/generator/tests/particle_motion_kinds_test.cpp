// The motion kinds: the rotation set-up (spin, live tracks, mirroring), the dispatch by motion
// word (bare kind-5 words, custom kinds, a line that ends), the anchored trail, the heading drift,
// the post step and the refusal of elements whose points cannot be spaced.
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/generator/particle_motion_area.h"
#include "engine/effect/generator/tests/motion_test_support.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"

#include "tests/fixtures/effect/effect_file_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace motion_test;
using effect_fixtures::EfsBuilder;
using effect_fixtures::EfsPart;
using effect_fixtures::efsVertex;

// Orientation bits as they sit in the generator's seed word: the flags occupy its third byte, so
// bit 7 of that byte is bit 23 of the word and bit 0 is bit 16.
constexpr u32 kOrientSpin = 0x80u << 16;
constexpr u32 kOrientRandomSign = 0x01u << 16;
// Bits read back from a particle's state word after the set-up: the first says that the angles
// integrate a spin, the second that they follow a live track.
constexpr u32 kStateSpin = 0x400;
constexpr u32 kStateAngleTrack = 0x200000;
// Byte offsets into the parameter block. Three base and range pairs of floats take 24 bytes, so
// the spin pairs start right behind the angle pairs.
constexpr u32 kAngleRangesAt = 0;
constexpr u32 kSpinRangesAt = 24;

// Gives the value a draw at this counter must have produced. The tests recompute the expected
// results from it, which pins down the order and the number of draws as well as the formulas.
f32 tableFloat(u32 counter) {
    return EffectRandomTable::floatAt(counter);
}

using MotionKindsTest = MotionFixture;

// The set-up draws three angle randoms first, then an optional sign, then three spin randoms.
// Inserting, dropping or reordering a draw shifts the later values and fails the comparison.
TEST_F(MotionKindsTest, TheOrientationBitsGiveASpinOfEitherSignOrExactlyNone) {
    struct Case {
        const char* name;
        u32 orient;
        bool spins;
        bool signDrawn;
    };
    const Case cases[] = {
        {"bit 7 clear: no spin", 0, false, false},
        {"bit 7 clear, bit 0 set: still none", kOrientRandomSign, false, false},
        {"bit 7: a positive spin", kOrientSpin, true, false},
        {"bits 7 and 0: a random sign", kOrientSpin | kOrientRandomSign, true, true},
    };
    block.pairs(kAngleRangesAt, 0.1f, 0.2f, 0.3f, 1.0f).pairs(kSpinRangesAt, 0.5f, 0.6f, 0.7f, 2.0f);
    layout(MotionWord::kLine | (2u << 8));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gen.mSeedWord = c.orient;
        ParticleRecord& p = allocate({});
        // Read after the allocation, so that only the draws made by initMotionA are counted from
        // here.
        const u32 counter = gen.mCounterB;
        // The spin starts at ones, not zeros: the case without a spin must show that the set-up
        // writes zeros rather than leaving the vector as it was.
        Vector4 angles{}, spin{1.0f, 1.0f, 1.0f, 1.0f};
        gen.initMotionA(p, angles, spin, block.view().from(kAngleRangesAt), block.view().from(kSpinRangesAt),
                        0);
        expectVec(angles, 0.1f + tableFloat(counter + 1), 0.2f + tableFloat(counter + 2),
                  0.3f + tableFloat(counter + 3));
        if (!c.spins) {
            EXPECT_TRUE(spin.x == 0.0f && spin.y == 0.0f && spin.z == 0.0f && spin.w == 0.0f);
            EXPECT_EQ(p.mParticleState & kStateSpin, 0u);
            // Without a spin only the three angle draws are used, even when the random sign bit is
            // set. A spare draw here would change the randoms of whatever is set up next.
            EXPECT_EQ(gen.mCounterB, counter + 3);
        } else {
            // The first draw after the three angles. With a sign, the integer comes from counter +
            // 4 and the floats from + 5 to + 7; without one, the floats come from + 4 to + 6.
            u32 next = counter + 4;
            f32 sign = 1.0f;
            // The increment sits behind the test of signDrawn, so the draw is consumed only when
            // the sign bit is set. An odd integer turns the spin negative.
            if (c.signDrawn && (EffectRandomTable::integerAt(next++) & 1u) != 0)
                sign = -1.0f;
            // One sign applies to the three axes together, and to the base as well as its range:
            // for a negative sign and a random of 0.25, x is -(0.5 + 2 * 0.25) = -1.
            expectVec(spin, sign * (0.5f + 2.0f * tableFloat(next)),
                      sign * (0.6f + 2.0f * tableFloat(next + 1)),
                      sign * (0.7f + 2.0f * tableFloat(next + 2)));
            EXPECT_NE(p.mParticleState & kStateSpin, 0u);
        }
        gen.freeParticle(&p);
    }
}

// Three ways to pick the birth angles with a track offset given. A live track must keep its
// randoms for later evaluation, so it takes over the vector that would hold the spin, and the two
// states exclude each other.
TEST_F(MotionKindsTest, ALiveAngleTrackKeepsItsRandomsInTheSpinSlotAndNeverSpins) {
    struct Case {
        const char* name;
        u32 header;
        u8 spawnFlags;
        bool followsTrack;
        bool spins;
    };
    const Case cases[] = {
        {"live track (bit 31 clear)", 0, 0, true, false},
        {"track evaluated at birth", kKeyTrackEvaluateAtBirth, 0, false, true},
        {"tracks off: the ranges", 0, cParticleGenerator::kSpawnTracksOff, false, true},
    };
    // The spin is requested in every case, so its absence in the first one can only come from the
    // live track.
    gen.mSeedWord = kOrientSpin;
    block.pairs(kAngleRangesAt, 7.0f, 8.0f, 9.0f).pairs(kSpinRangesAt, 0.5f, 0.5f, 0.5f);
    layout(MotionWord::kLine | (2u << 8));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        effect_test::TrackBytes track(c.header);
        // A key holds a base and a range for each axis. Both keys are equal, so the expected
        // angles don't depend on the time at which the track is read.
        track.vec3Key(0, {0.1f, 1.0f, 0.2f, 1.0f, 0.3f, 1.0f})
            .vec3Key(10, {0.1f, 1.0f, 0.2f, 1.0f, 0.3f, 1.0f});
        block.track(kMotionTrackAt, track);
        gen.mSpawnFlags = c.spawnFlags;
        ParticleRecord& p = allocate({});
        const u32 counter = gen.mCounterB;
        Vector4 angles{}, spin{};
        gen.initMotionA(p, angles, spin, block.view().from(kAngleRangesAt), block.view().from(kSpinRangesAt),
                        kMotionTrackAt);
        // The same three randoms serve twice: they scale the ranges of the track's keys for the
        // birth angles, and with a live track they are also what the spin vector must contain.
        const f32 r[3] = {tableFloat(counter + 1), tableFloat(counter + 2), tableFloat(counter + 3)};
        // With tracks switched off the angles come from the block's pairs, which have no range
        // here, so the result is exactly 7, 8 and 9 whatever was drawn.
        if (c.spawnFlags != 0)
            expectVec(angles, 7.0f, 8.0f, 9.0f);
        else
            expectVec(angles, 0.1f + r[0], 0.2f + r[1], 0.3f + r[2]);
        EXPECT_EQ((p.mParticleState & kStateAngleTrack) != 0, c.followsTrack);
        EXPECT_EQ((p.mParticleState & kStateSpin) != 0, c.spins);
        // The spin vector has two meanings, told apart by the state bits: raw randoms for a live
        // track, an angular velocity otherwise.
        if (c.followsTrack)
            expectVec(spin, r[0], r[1], r[2]);
        else
            expectVec(spin, 0.5f, 0.5f, 0.5f);
        gen.freeParticle(&p);
    }
}

// Runs the same set-up twice, plain and mirrored, and compares the results. A mirror across the x
// axis keeps the turn about x and reverses the turns about y and z.
TEST_F(MotionKindsTest, AMirroredJointTurnsOnlyTheYAndZAnglesAndSpin) {
    gen.mSeedWord = kOrientSpin;
    block.pairs(kAngleRangesAt, 0.1f, 0.2f, 0.3f, 1.0f).pairs(kSpinRangesAt, 0.5f, 0.6f, 0.7f, 1.0f);
    layout(MotionWord::kTemplate | (1u << 8));
    ParticleRecord& p = allocate({});
    Vector4 angles[2], spin[2];
    for (u32 mirrored = 0; mirrored < 2; ++mirrored) {
        // Rewinding the random counter makes both passes draw the same values, so the results can
        // be compared exactly and differ only by sign.
        gen.mCounterB = 40;
        gen.mRecordInitFlags = mirrored != 0 ? cParticleGenerator::kStateMirrored : 0u;
        gen.initMotionA(p, angles[mirrored], spin[mirrored], block.view().from(kAngleRangesAt),
                        block.view().from(kSpinRangesAt), 0);
    }
    EXPECT_EQ(angles[1].x, angles[0].x);
    EXPECT_EQ(angles[1].y, -angles[0].y);
    EXPECT_EQ(angles[1].z, -angles[0].z);
    EXPECT_EQ(spin[1].x, spin[0].x);
    EXPECT_EQ(spin[1].y, -spin[0].y);
    EXPECT_EQ(spin[1].z, -spin[0].z);
    // Guards the sign checks above: with angles or spins of 0 they would hold even if nothing were
    // negated, since 0 equals -0.
    EXPECT_NE(angles[0].y, 0.0f);
    EXPECT_NE(spin[0].z, 0.0f);
}

TEST_F(MotionKindsTest, TheFacingAnglesAreAddedToTheBirthAnglesOnlyWhenTheGeneratorAsks) {
    // Birth angles of 0; without a spawn direction the facing angles are the joint's turn, a
    // quarter turn about Z, so the sum takes the facing axis +X to +Y.
    gen.mDrawBits = (2u << 16) | (4u << 20); // order YXZ, facing axis +X
    // Turns the joint's x and y axes by a quarter: row 0 becomes (0, 1, 0) and row 1 (-1, 0, 0),
    // so a row vector along +X ends up along +Y.
    slot.mPrimaryMatrix.m[0][0] = slot.mPrimaryMatrix.m[1][1] = 0.0f;
    slot.mPrimaryMatrix.m[0][1] = 1.0f;
    slot.mPrimaryMatrix.m[1][0] = -1.0f;
    layout(MotionWord::kTemplate | (1u << 8));
    struct Case {
        u32 genFlags;
        std::array<f32, 3> facing; // where the angles take +X
    } cases[] = {{0, {1.0f, 0.0f, 0.0f}}, {1u << 11, {0.0f, 1.0f, 0.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.genFlags);
        // Clears bit 11 before setting it from the case, so that the outcome doesn't depend on
        // what the flags held before.
        gen.mGenFlags = (gen.mGenFlags & ~(1u << 11)) | c.genFlags;
        ParticleRecord& p = allocate({});
        Vector4 angles{}, spin{};
        gen.initMotionA(p, angles, spin, block.view().from(kAngleRangesAt), block.view().from(kSpinRangesAt),
                        0);
        Vector4 turned;
        // Compares where the angles take an axis instead of the angles themselves, because
        // different Euler triples can describe the same turn. The order passed here, 2, must match
        // the one put into mDrawBits.
        rotateAxisByEuler(turned, Vector3{angles.x, angles.y, angles.z, 0.0f}, 2, 0);
        expectVec(turned, c.facing[0], c.facing[1], c.facing[2]);
        gen.freeParticle(&p);
    }
}

TEST_F(MotionKindsTest, ATemplatesAnglesStartFromItsBlockAndSpinByAVelocityItsDampingShrinks) {
    gen.mSeedWord = kOrientSpin;
    // For a template the angle pairs start at +48, the spin pairs at +72, and the factor that
    // shrinks the spin is at +100.
    block.pairs(48, 0.1f, 0.2f, 0.3f).pairs(72, 0.5f, 0.6f, 0.7f).f32At(100, 0.5f);
    layout(MotionWord::kTemplate | (1u << 8));
    ParticleRecord& p = spawn({});
    // Looks up the current half on each call, because the values of a particle are double buffered
    // and the half in use changes as it steps.
    const auto angles = [&] { return state<TemplateMotionState>(p, 2).mAngles[p.currentHalf()]; };
    expectVec(angles(), 0.1f, 0.2f, 0.3f);
    // Each step adds the velocity, then halves it.
    const std::array<std::array<f32, 3>, 2> expected = {{{0.6f, 0.8f, 1.0f}, {0.85f, 1.1f, 1.35f}}};
    for (const auto& e : expected) {
        ASSERT_TRUE(step(p));
        expectVec(angles(), e[0], e[1], e[2]);
    }
}

// A kind of points whose word gives no points has nothing to move: it is neither set up nor stepped.
TEST_F(MotionKindsTest, AKindOfPointsWithNoPointsLeavesItsAreaUntouched) {
    gen.mSeedWord = kOrientSpin;
    block.pairs(48, 0.1f, 0.2f, 0.3f).pairs(72, 0.5f, 0.6f, 0.7f).f32At(100, 0.5f); // the template's
    block.pairs(0, 0.1f, 0.2f, 0.3f).pairs(24, 0.5f, 0.6f, 0.7f);                   // the lines'
    for (const u32 kind : {MotionWord::kTemplate, MotionWord::kLine, MotionWord::kOffsetTemplate}) {
        SCOPED_TRACE(kind);
        layout(kind);
        // The area checked is the size for one point, although the word asks for none, so a set-up
        // that treated 0 points as 1 would leave its traces inside it.
        const u32 size = cParticleGenerator::workSizeForType(1, kind, 0);
        // Born away from the origin, so that a position copied into the area would show up as
        // bytes other than 0.
        ParticleRecord& p = spawn({1.0f, 2.0f, 3.0f, 0.0f});
        // Having nothing to move doesn't end the particle: the step still reports it as alive.
        EXPECT_TRUE(step(p));
        const u8* bytes = area(p);
        EXPECT_TRUE(std::all_of(bytes, bytes + size, [](u8 b) { return b == 0; }));
        gen.freeParticle(&p);
    }
}

TEST_F(MotionKindsTest, ARecordTooSmallForItsWordsAreaIsNeitherBornNorStepped) {
    // A heading needs its sub-kind's area (96 here) whatever its point count, even 0; a line needs
    // room for every point, not just one.
    struct Case {
        const char* name;
        u32 word;
        u32 areaBytes;
    };
    const Case cases[] = {
        {"heading of 0 points in 80 bytes", MotionWord::kHeading | (MotionWord::kHeadingOnly << 28), 80},
        {"line of 3 points in a 1-point area", MotionWord::kLine | (3u << 8),
         cParticleGenerator::workSizeForType(1, MotionWord::kLine, 0)},
    };
    block.u32At(80, 6u << 8).f32At(88, 2.5f); // the heading's length factor
    block.f32At(56, 1.0f);                    // the line's length
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The word is set directly and the record laid out by hand below, because the area has to
        // be smaller than the one this word needs.
        mWord = c.word;
        gen.mCapacity = 2;
        // The order matters: the layout determines mBufferSize, the pool is sized from it, and
        // only then is the buffer handed over.
        ASSERT_TRUE(gen.setRecordLayout(kRecordBytes, c.areaBytes));
        // The division rounds down, so one more element covers a remainder. Assigning also zeroes
        // the pool, which the check for untouched bytes below relies on.
        pool.assign(gen.mBufferSize / sizeof(Vector4) + 1, Vector4{});
        ASSERT_TRUE(gen.setBuffer(pool.data()));
        ParticleRecord& p = spawn({1.0f, 2.0f, 3.0f, 0.0f});
        // The result of the step is left open; what counts is that neither the birth nor the step
        // writes into the area.
        step(p);
        const u8* bytes = area(p);
        EXPECT_TRUE(std::all_of(bytes, bytes + c.areaBytes, [](u8 b) { return b == 0; }));
        gen.freeParticle(&p);
    }
}

TEST_F(MotionKindsTest, InitMotionBWritesBothAngleHalvesAndTheVelocity) {
    gen.mSeedWord = kOrientSpin;
    block.pairs(kAngleRangesAt, 0.1f, 0.2f, 0.3f).pairs(kSpinRangesAt, 0.5f, 0.6f, 0.7f);
    layout(MotionWord::kTemplate | (1u << 8));
    ParticleRecord& p = allocate({});
    // One vector for each buffer half. Both must hold the birth angles, so that the first step
    // finds valid values whichever half it reads.
    Vector4 vector[2];
    Vector3 velocity;
    gen.initMotionB(p, vector, &velocity, block.view().from(kAngleRangesAt), block.view().from(kSpinRangesAt),
                    0);
    for (const Vector4& v : vector)
        expectVec(v, 0.1f, 0.2f, 0.3f);
    // The w component is checked too: the velocity must be written as a whole vector, with 0 in
    // the part that has no angle.
    EXPECT_TRUE(velocity.x == 0.5f && velocity.y == 0.6f && velocity.z == 0.7f && velocity.w == 0.0f);
}

TEST_F(MotionKindsTest, ABareKind5WordOnlyAsksForAChainReset) {
    // Room for a linked line, so that a write into it would show.
    layout(MotionWord::kHeading | (3u << 8));
    // Only the word changes after the layout, so the record keeps its room for a linked line while
    // the bare bit decides what the set-up does.
    mWord = MotionWord::kHeading | (3u << 8) | MotionWord::kBareHeading;
    block.u16At(190, 7).f32At(8, 2.0f);
    ParticleRecord& p = allocate({1.0f, 2.0f, 3.0f, 0.0f});
    // A pattern other than 0 makes even a write of zeros visible in the comparison.
    std::memset(area(p), 0xAB, sizeof(LinkedMotionData));
    // The records live inside the pool, so the state word is part of the compared bytes. The copy
    // is taken with the flag set, as it should be afterwards, and the flag is then cleared so that
    // initMotion has to set it itself.
    p.mParticleState = cParticleGenerator::kStateMotionChainReset;
    const std::vector<Vector4> before(pool);
    p.mParticleState = 0;
    gen.initMotion(p, params(), ParticleSpawnParams{});
    EXPECT_EQ(p.mParticleState, cParticleGenerator::kStateMotionChainReset);
    EXPECT_EQ(std::memcmp(before.data(), pool.data(), pool.size() * sizeof(Vector4)), 0);
    // A step changes nothing but the flag, and sets it only while the owner asks for chain resets.
    p.mParticleState = 0;
    EXPECT_TRUE(gen.updateMotion(p, params()));
    EXPECT_EQ(p.mParticleState, 0u);
    owner.setFlag(uBaseEffect::kModeChainReset, true);
    EXPECT_TRUE(gen.updateMotion(p, params()));
    EXPECT_EQ(p.mParticleState, cParticleGenerator::kStateMotionChainReset);
    // This comparison works because the second step has just set the flag again, which brings the
    // state word back to the value in the copy.
    EXPECT_EQ(std::memcmp(before.data(), pool.data(), pool.size() * sizeof(Vector4)), 0);
}

TEST_F(MotionKindsTest, KindsAbove6GoToTheOwnersCustomMotion) {
    // The kind is the low part of the word, the point count starts at bit 8. Kind 7 is the first
    // one handed to the owner.
    layout(7u | (2u << 8));
    ParticleRecord& p = spawn({});
    EXPECT_EQ(owner.inits, 1u);
    EXPECT_EQ(owner.lastGenerator, &gen);
    EXPECT_EQ(owner.lastParticle, &p);
    EXPECT_TRUE(step(p));
    EXPECT_TRUE(step(p));
    // The set-up reaches the owner once at birth, and each step calls its update once.
    EXPECT_EQ(owner.updates, 2u);
}

TEST_F(MotionKindsTest, ALineWhoseLengthFallsTo0EndsItsParticle) {
    layout(MotionWord::kLine | (3u << 8));
    // The length starts at 1 and changes by -0.6 a step: 0.4 after the first, which is still a
    // line, and -0.2 after the second, which ends the particle.
    block.f32At(56, 1.0f).f32At(64, -0.6f).f32At(72, 1.0f);
    ParticleRecord& p = spawn({});
    EXPECT_NE(p.mParticleState & cParticleGenerator::kStateMotionLengthIntegrates, 0u);
    EXPECT_TRUE(step(p));
    EXPECT_FLOAT_EQ(state<LineMotionState>(p, 2).mValue[p.currentHalf()], 0.4f);
    // The last of the three points lies at the full length along +Z from the particle.
    expectVec(point(p, p.currentHalf(), 2), 0.0f, 0.0f, 0.4f);
    EXPECT_FALSE(step(p));
}

TEST_F(MotionKindsTest, ALiveLengthTrackHoldsTheLineOverItsRate) {
    // The length track (u16 at +50) holds 2 at both keys; the length rate pair (0.5) is passed over:
    // the length neither integrates nor leaves the track.
    effect_test::TrackBytes track(0);
    track.floatKey(0, 2.0f).floatKey(10, 2.0f);
    block.track(kMotionTrackAt, track).u16At(50, kMotionTrackAt).f32At(64, 0.5f);
    layout(MotionWord::kLine | (2u << 8));
    ParticleRecord& p = spawn({});
    EXPECT_EQ(p.mParticleState & cParticleGenerator::kStateMotionLengthIntegrates, 0u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(step(p));
        // The rate pair would have made this 2.5 after the first step, so two steps at 2 show that
        // the track alone sets the length.
        EXPECT_FLOAT_EQ(state<LineMotionState>(p, 2).mValue[p.currentHalf()], 2.0f);
    }
}

TEST_F(MotionKindsTest, AnOffsetTemplatesOffsetFollowsItsTrackOverItsPairs) {
    // The offset track (named at +108) holds (1, 2, 3) at both keys; the offset pairs (7, 8, 9)
    // and their rates (0.5) are passed over, at birth and in the steps.
    effect_test::TrackBytes track(0);
    track.vec3Key(0, {1.0f, 0.0f, 2.0f, 0.0f, 3.0f, 0.0f}).vec3Key(10, {1.0f, 0.0f, 2.0f, 0.0f, 3.0f, 0.0f});
    block.track(kMotionTrackAt, track)
        .u32At(108, kMotionTrackAt)
        .f32At(56, 1.0f)
        .pairs(128, 7.0f, 8.0f, 9.0f)
        .pairs(152, 0.5f, 0.5f, 0.5f);
    layout(MotionWord::kOffsetTemplate | (2u << 8));
    ParticleRecord& p = spawn({});
    // An offset template has its state behind three sets of points, where the line and the
    // template have two. The reference stays good across the steps, only the half to read changes.
    auto& s = state<OffsetTemplateMotionState>(p, 3);
    expectVec(s.mOffset[p.currentHalf()], 1.0f, 2.0f, 3.0f);
    ASSERT_TRUE(step(p));
    ASSERT_TRUE(step(p));
    expectVec(s.mOffset[p.currentHalf()], 1.0f, 2.0f, 3.0f);
}

TEST_F(MotionKindsTest, AnAnchoredTrailEasesTowardsItsAnchorAndTearsOffPastItsWidth) {
    // The anchor: the tail's point (1, 0, 0) scaled by the joint's axis scales (2) and moved to
    // the joint at (1, 0, 0): (3, 0, 0), where the particle is born. A strip emission mode that
    // samples nothing (5) anchors the trail the same way.
    struct Case {
        const char* name;
        bool strip;
    };
    const Case cases[] = {{"no emission strip", false}, {"strip emission mode 5", true}};
    slot.mPrimaryMatrix.m[3][0] = 1.0f;
    slot.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    block.f32At(0, 5.0f); // the trail width
    // An empty strip is enough, since mode 5 must anchor the trail without reading a vertex from
    // it.
    rEffectStrip strip;
    EffectElementInfo info;
    ParamBlock common;
    // The strip emission mode is the byte at +124 of the common block, not of the motion's own
    // block.
    common.put<u8>(124, 5);
    gen.mCommonBlock = common.view();
    layout(MotionWord::kTrail | (3u << 8));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info.mpStrip = c.strip ? &strip : nullptr;
        gen.mpElementInfo = &info;
        ParticleRecord& p = allocate({3.0f, 0.0f, 0.0f, 0.0f});
        ParticleSpawnParams spawnParams{};
        spawnParams.mPosition = {1.0f, 0.0f, 0.0f, 0.0f};
        gen.initMotion(p, params(), spawnParams);
        const TrailTailRecord& tail = trailTail(gen, p, 3);
        EXPECT_EQ(tail.mWidth, 5.0f);
        // This byte holds the state of the anchor: 0 for a trail without one, 1 while it is
        // attached and 2 once it has torn off.
        EXPECT_EQ(tail.mSpawn[TrailTailRecord::kHasWidthByte], 1u);

        // Makes one step by hand: flip first, so that the previous position stays in the other
        // half, then write the new position, then let the motion update read it.
        const auto moveTo = [&](f32 z) {
            p.flipBuffers(0);
            p.mPos[p.currentHalf()] = {3.0f, 0.0f, z, 0.0f};
            ASSERT_TRUE(gen.updateMotion(p, params()));
        };
        moveTo(3.0f);
        const u32 h = p.currentHalf();
        // Points are stored relative to the particle, so point 0 is at the origin and the anchor,
        // at z 0 in the world, appears at minus the particle's z.
        expectVec(point(p, h, 0), 0.0f, 0.0f, 0.0f);
        expectVec(point(p, h, 1), 0.0f, 0.0f, -3.0f); // history 1 is at the anchor already
        expectVec(point(p, h, 2), 0.0f, 0.0f, -3.0f);
        EXPECT_EQ(tail.mSpawn[TrailTailRecord::kHasWidthByte], 1u);
        // 9 from the anchor: past the width. The middle point eases a quarter of the way.
        moveTo(9.0f);
        // The history entry at z 3 moves a quarter of the way towards the anchor at z 0, to 2.25;
        // seen from the particle at 9 that is -6.75. The last point still sits on the anchor in
        // the very step that tears the trail off.
        expectVec(point(p, p.currentHalf(), 1), 0.0f, 0.0f, 3.0f - 0.75f - 9.0f);
        expectVec(point(p, p.currentHalf(), 2), 0.0f, 0.0f, -9.0f);
        EXPECT_EQ(tail.mSpawn[TrailTailRecord::kHasWidthByte], 2u);
        // Free: the points are the history behind the particle, the anchor let go.
        moveTo(10.0f);
        expectVec(point(p, p.currentHalf(), 1), 0.0f, 0.0f, -1.0f);
        // The eased value was kept in the history: the entry moved to 2.25 in the step before is
        // now the last point, at -7.75. The middle point is the particle's previous position, 9 -
        // 10 = -1.
        expectVec(point(p, p.currentHalf(), 2), 0.0f, 0.0f, 2.25f - 10.0f);
        gen.freeParticle(&p);
    }
    // The element info and the strip are locals of this test while the generator belongs to the
    // fixture, so the pointers are cleared before the locals go out of scope.
    gen.mpElementInfo = nullptr;
    info.mpStrip = nullptr;
}

TEST_F(MotionKindsTest, AOnePointTrailsOnlyPointIsItsAnchor) {
    // With one point, point 0 is also the last: the anchor (3, 0, 0) seen from the particle, and
    // past the width (2) the trail tears off.
    slot.mPrimaryMatrix.m[3][0] = 1.0f;
    slot.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    block.f32At(0, 2.0f);
    layout(MotionWord::kTrail | (1u << 8));
    ParticleRecord& p = allocate({3.0f, 0.0f, 0.0f, 0.0f});
    ParticleSpawnParams spawnParams{};
    spawnParams.mPosition = {1.0f, 0.0f, 0.0f, 0.0f};
    gen.initMotion(p, params(), spawnParams);
    const TrailTailRecord& tail = trailTail(gen, p, 1);
    p.flipBuffers(0);
    p.mPos[p.currentHalf()] = {3.0f, 0.0f, 1.0f, 0.0f};
    ASSERT_TRUE(gen.updateMotion(p, params()));
    // The particle is 1 away from the anchor, within the width of 2, so the trail stays attached.
    expectVec(point(p, p.currentHalf(), 0), 0.0f, 0.0f, -1.0f);
    // Set 2 is the history behind the two halves. Unlike them it holds world positions, here the
    // place the particle has just moved to.
    expectVec(point(p, 2, 0), 3.0f, 0.0f, 1.0f); // the history's newest entry
    EXPECT_EQ(tail.mSpawn[TrailTailRecord::kHasWidthByte], 1u);
    p.flipBuffers(0);
    p.mPos[p.currentHalf()] = {3.0f, 0.0f, 5.0f, 0.0f};
    ASSERT_TRUE(gen.updateMotion(p, params()));
    // At a distance of 5 the trail tears off, but as with longer trails the point is still placed
    // on the anchor in this step.
    expectVec(point(p, p.currentHalf(), 0), 0.0f, 0.0f, -5.0f);
    EXPECT_EQ(tail.mSpawn[TrailTailRecord::kHasWidthByte], 2u);
}

TEST_F(MotionKindsTest, AnAnchoredTrailSamplesTheStripByTheStripModeOfItsCommonBlock) {
    // Strip vertex 0 at (0, 0, 1). Mode 0 anchors at that vertex plus the tail's point (1, 0, 0),
    // scaled by the joint (2) and moved to it at (1, 0, 0): (3, 0, 2). Mode 5 samples nothing:
    // (3, 0, 0). Only the mode byte counts, whatever its neighbours hold.
    EfsPart part;
    part.vertices.push_back(efsVertex(0.0f, 0.0f, 1.0f));
    std::vector<u8> bytes = EfsBuilder().part(part).build().bytes;
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    rEffectStrip strip;
    ASSERT_TRUE(strip.load(&stream));
    EffectElementInfo info;
    info.mpStrip = &strip;
    slot.mPrimaryMatrix.m[3][0] = 1.0f;
    slot.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    block.f32At(0, 5.0f);
    layout(MotionWord::kTrail | (3u << 8));
    struct Case {
        const char* name;
        u8 mode;
        u8 neighbours;
        f32 anchorZ;
    };
    // The neighbouring bytes hold the opposite mode, so reading one byte too early or too late, or
    // more than one byte, would give the other case's anchor.
    const Case cases[] = {{"mode 0 beside 5s", 0, 5, 2.0f}, {"mode 5 beside 0s", 5, 0, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamBlock common;
        common.put<u8>(123, c.neighbours);
        common.put<u8>(124, c.mode);
        common.put<u8>(125, c.neighbours);
        gen.mCommonBlock = common.view();
        gen.mpElementInfo = &info;
        ParticleRecord& p = allocate({3.0f, 0.0f, 0.0f, 0.0f});
        ParticleSpawnParams spawnParams{};
        spawnParams.mPosition = {1.0f, 0.0f, 0.0f, 0.0f};
        gen.initMotion(p, params(), spawnParams);
        p.flipBuffers(0);
        // Both anchors are within the width of 5 from here, 1 and 3 away, so the trail stays
        // attached and its last point shows the anchor itself.
        p.mPos[p.currentHalf()] = {3.0f, 0.0f, 3.0f, 0.0f};
        ASSERT_TRUE(gen.updateMotion(p, params()));
        // The last point sits on the anchor, relative to the particle.
        expectVec(point(p, p.currentHalf(), 2), 0.0f, 0.0f, c.anchorZ - 3.0f);
        gen.freeParticle(&p);
    }
    gen.mpElementInfo = nullptr;
}

TEST_F(MotionKindsTest, ATrailsWidthIsItsBasePlusItsRangeTimesTheParticlesNextRandom) {
    struct Case {
        f32 base, range;
        bool anchored;
    } cases[] = {{5.0f, 2.0f, true}, {0.0f, 0.0f, false}, {-3.0f, 1.0f, false}};
    // The particles of the three cases are not freed in between, so the layout needs room for all
    // of them at once.
    layout(MotionWord::kTrail | (3u << 8), 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        block.f32At(0, c.base).f32At(4, c.range);
        ParticleRecord& p = allocate({});
        const u32 counter = gen.mCounterB;
        ParticleSpawnParams spawnParams{};
        gen.initMotion(p, params(), spawnParams);
        const TrailTailRecord& tail = trailTail(gen, p, 3);
        // The width takes the first draw after the allocation. Its range is scaled by that random,
        // so the first case gives 5 plus twice the random.
        EXPECT_FLOAT_EQ(tail.mWidth, c.base + c.range * tableFloat(counter + 1));
        // Only a positive width attaches the trail. A width of 0 or a negative one is still
        // stored, but the byte stays 0.
        EXPECT_EQ(tail.mSpawn[TrailTailRecord::kHasWidthByte], c.anchored ? 1u : 0u) << "anchored";
    }
}

TEST_F(MotionKindsTest, AHeadingsLengthFactorIsDrawnFromItsOwnPair) {
    // The pair at +88 (2.5, no range) between the angle track and the values, both left 0.
    block.u32At(80, 6u << 8).f32At(88, 2.5f).f32At(92, 0.0f);
    layout(MotionWord::kHeading | (MotionWord::kHeadingOnly << 28));
    ParticleRecord& p = spawn({});
    EXPECT_FLOAT_EQ(reinterpret_cast<HeadingMotionData*>(area(p))->mLengthFactor, 2.5f);
}

TEST_F(MotionKindsTest, AHeadingDriftIntegratesAndItsCountdownReloadsUnlessStopped) {
    struct Case {
        const char* name;
        u32 modeWord;
        bool reloaded;
    };
    const Case cases[] = {{"running countdown", 6u << 8, true},
                          {"stopped countdown", (6u << 8) | (1u << 26), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case lays the records out anew, so the particle of the previous case has to be gone
        // first.
        gen.freeAllParticles();
        // The countdown's start value is at +136, the drift at +144 and its rate at +168. Bit 26
        // of the mode word at +80 stops the countdown.
        block.u32At(80, c.modeWord).u16At(136, 1).pairs(144, 1.0f, 0.0f, 0.0f).pairs(168, 0.5f, 0.0f, -1.0f);
        layout(MotionWord::kHeading | (MotionWord::kHeadingDrift << 28));
        ParticleRecord& p = spawn({});
        auto& d = *reinterpret_cast<HeadingDriftMotionData*>(area(p));
        EXPECT_EQ(d.mCountdown, 1u);
        // Birth loads the countdown and counts as a reload. The flag is cleared by hand below so
        // that the steps can be seen to set it or not.
        EXPECT_NE(d.mHeading.mFlags & HeadingMotionData::kCountdownReloaded, 0u);
        d.mHeading.mFlags = 0;
        ASSERT_TRUE(step(p));
        expectVec(d.mDrift[p.currentHalf()], 1.5f, 0.0f, -1.0f);
        EXPECT_EQ(d.mHeading.mFlags, 0u);
        // The first step only counts from 1 down to 0; the reload waits for the next step. A
        // stopped countdown stays at 1.
        EXPECT_EQ(d.mCountdown, c.reloaded ? 0u : 1u);
        ASSERT_TRUE(step(p));
        expectVec(d.mDrift[p.currentHalf()], 2.0f, 0.0f, -2.0f);
        EXPECT_EQ((d.mHeading.mFlags & HeadingMotionData::kCountdownReloaded) != 0, c.reloaded);
        // Both cases end at 1, one by reloading and one by never counting, so the flag checked
        // above is what tells them apart.
        EXPECT_EQ(d.mCountdown, 1u);
    }
}

TEST_F(MotionKindsTest, ThePostStepPlacesBothHalvesOfTheMarkedParticlesOnly) {
    layout(MotionWord::kLine | (2u << 8), 3);
    block.f32At(56, 1.0f);
    ParticleRecord& marked = spawn({});
    ParticleRecord& unmarked = spawn({});
    for (ParticleRecord* p : {&marked, &unmarked}) {
        auto& line = state<LineMotionState>(*p, 2);
        // Changes the length behind the points' backs, in both halves and for both particles. The
        // points keep their old place at 1 until something places them again.
        line.mValue[0] = line.mValue[1] = 6.0f;
    }
    marked.mFrameFlags = cParticleGenerator::kFrameMotionPostStep;
    gen.applyMotionPostStep(params());
    for (u32 h = 0; h < 2; ++h) {
        expectVec(point(marked, h, 1), 0.0f, 0.0f, 6.0f);
        expectVec(point(unmarked, h, 1), 0.0f, 0.0f, 1.0f);
    }
    // A generator whose emission clock stands still leaves its particles alone.
    gen.mState &= ~ParticleState::kRunning;
    state<LineMotionState>(marked, 2).mValue[0] = 2.0f;
    gen.applyMotionPostStep(params());
    expectVec(point(marked, 0, 1), 0.0f, 0.0f, 6.0f);
}

TEST_F(MotionKindsTest, ThePostStepPlacesBothHalvesOfAMarkedTemplate) {
    // Template point 1 at (0, 0, 1) (the points from +112), born at scale 1, then rescaled to 3.
    layout(MotionWord::kTemplate | (2u << 8));
    // The points are 16 bytes apart, so this is the z of point 1. The scale pairs are at the start
    // of the block.
    block.pairs(0, 1.0f, 1.0f, 1.0f).f32At(112 + 16 + 8, 1.0f);
    ParticleRecord& p = spawn({});
    expectVec(point(p, p.currentHalf(), 1), 0.0f, 0.0f, 1.0f);
    auto& t = state<TemplateMotionState>(p, 2);
    // Both halves of the scale are changed, as the post step must place the points of each half
    // from the scale of that half.
    t.mScale[0] = t.mScale[1] = {3.0f, 3.0f, 3.0f, 0.0f};
    p.mFrameFlags = cParticleGenerator::kFrameMotionPostStep;
    gen.applyMotionPostStep(params());
    for (u32 h = 0; h < 2; ++h)
        expectVec(point(p, h, 1), 0.0f, 0.0f, 3.0f);
}

// Kinds that spread their points along a length need at least two, because a single point leaves
// no gap to divide the length by. The check uses the word and the parameters alone, so no layout
// is set up.
TEST_F(MotionKindsTest, ElementsWhosePointsCannotBeSpacedAreRefused) {
    struct Case {
        const char* name;
        u32 word;
        u16 linkedFlags;
        u16 linkedModes;
        bool accepted;
    };
    constexpr u32 kLinked = MotionWord::kHeading | (MotionWord::kLinked << 28);
    // For a linked line either the flag 0x10 at +0 or the mode 4 at +190 is enough to require two
    // points. The bare bit overrides both, since such a word places no points.
    const Case cases[] = {
        {"line, 1 point", MotionWord::kLine | (1u << 8), 0, 0, false},
        {"line, no point", MotionWord::kLine, 0, 0, false},
        {"offset template, 1 point", MotionWord::kOffsetTemplate | (1u << 8), 0, 0, false},
        {"line, 2 points", MotionWord::kLine | (2u << 8), 0, 0, true},
        {"linked form, 1 point", kLinked | (1u << 8), 0, 4, false},
        {"linked extras, 1 point", kLinked | (1u << 8), 0x10, 0, false},
        {"linked line without either, 1 point", kLinked | (1u << 8), 0, 0, true},
        {"bare kind 5, 1 point", kLinked | (1u << 8) | MotionWord::kBareHeading, 0x10, 4, true},
        {"chain, 1 point", MotionWord::kChain | (1u << 8), 0, 0, true},
        {"trail, 1 point", MotionWord::kTrail | (1u << 8), 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal sets the error flag on the owner, which outlives the case, so it is cleared
        // here; otherwise an accepted element after a refused one would seem to have failed.
        owner.mEffectFlags &= ~uBaseEffect::kErrorCreation;
        block.u16At(0, c.linkedFlags).u16At(190, c.linkedModes);
        EXPECT_EQ(gen.acceptMotionPoints(c.word, params()), c.accepted);
        EXPECT_EQ(owner.hasFlag(uBaseEffect::kErrorCreation), !c.accepted);
    }
}

} // namespace
