// The motion routines: the path history once a frame, the template, line and offset points, the
// linked line's freeze, length step and approach, and the headings against rotations worked here.
#include "engine/core/math/vector_math.h"
#include "engine/effect/generator/particle_motion_area.h"
#include "engine/effect/generator/tests/motion_test_support.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace motion_test;

constexpr u32 kLinkedWord = MotionWord::kHeading | (3u << 8) | (MotionWord::kLinked << 28);
constexpr u32 kHeadingWord = MotionWord::kHeading | (MotionWord::kHeadingOnly << 28);
constexpr u32 kLinkedModes = 190;

// A turn of 90 degrees about Z: x to y, y to -x.
Matrix44 quarterTurnZ() {
    Matrix44 m = identityMatrix();
    m.m[0][0] = 0.0f;
    m.m[0][1] = 1.0f;
    m.m[1][0] = -1.0f;
    m.m[1][1] = 0.0f;
    return m;
}

using MotionRoutinesTest = MotionFixture;

TEST_F(MotionRoutinesTest, APathHistoryShiftsOnceAFrameInTheFramesFirstStep) {
    layout(MotionWord::kPathHistory | (3u << 8));
    ParticleRecord& p = spawn({0.0f, 0.0f, 0.0f, 0.0f});
    const auto runFrame = [&](std::initializer_list<f32> xs) {
        u16 stepIndex = 0;
        for (const f32 x : xs) {
            owner.mStepIndex = stepIndex++;
            p.flipBuffers(0);
            p.mPos[p.currentHalf()] = {x, 0.0f, 0.0f, 0.0f};
            ASSERT_TRUE(gen.updateMotion(p, params()));
        }
    };
    // Three steps: only the first one's position enters the history.
    runFrame({1.0f, 2.0f, 3.0f});
    expectVec(point(p, 2, 0), 1.0f, 0.0f, 0.0f);
    expectVec(point(p, 2, 1), 0.0f, 0.0f, 0.0f);
    // The points are the history seen from the latest position.
    expectVec(point(p, p.currentHalf(), 0), -2.0f, 0.0f, 0.0f);
    expectVec(point(p, p.currentHalf(), 2), -3.0f, 0.0f, 0.0f);
    runFrame({4.0f, 5.0f});
    expectVec(point(p, 2, 0), 4.0f, 0.0f, 0.0f);
    expectVec(point(p, 2, 1), 1.0f, 0.0f, 0.0f);
    expectVec(point(p, 2, 2), 0.0f, 0.0f, 0.0f);
    expectVec(point(p, p.currentHalf(), 1), -4.0f, 0.0f, 0.0f);
}

TEST_F(MotionRoutinesTest, ALinesPointsRunEvenlyToItsLengthAlongTheTurnedMotionAxis) {
    struct Case {
        const char* name;
        u32 points;
        f32 length;
        f32 size;
        Vector4 worldZ; // the world row the motion axis +Z goes through
        f32 angleX;     // the birth angle about X
        Vector4 last;
    };
    const Case cases[] = {
        {"length 0: every point on the particle", 3, 0.0f, 1.0f, {0, 0, 1, 0}, 0.0f, {0, 0, 0, 0}},
        {"two points: the particle and the line's end", 2, 5.0f, 1.0f, {0, 0, 1, 0}, 0.0f, {0, 0, 5, 0}},
        {"turned and stretched by the world rows", 3, 4.0f, 1.0f, {0, 2, 0, 0}, 0.0f, {0, 8, 0, 0}},
        {"scaled by the particle's size", 3, 4.0f, 0.5f, {0, 0, 1, 0}, 0.0f, {0, 0, 2, 0}},
        {"turned a quarter about X at birth, both halves",
         3,
         4.0f,
         1.0f,
         {0, 0, 1, 0},
         1.57079633f,
         {0, -4, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gen.freeAllParticles();
        layout(MotionWord::kLine | (c.points << 8));
        block.f32At(56, c.length).f32At(0, c.angleX);
        Matrix44 world = identityMatrix();
        setMatrixRow(world, 2, c.worldZ);
        setWorld(world);
        ParticleRecord& p = allocate({7.0f, 8.0f, 9.0f, 0.0f});
        p.mScalarB[0] = p.mScalarB[1] = c.size;
        // A reused record: whatever its last particle left in the points is replaced.
        std::memset(area(p), 0x3f, 2 * c.points * sizeof(Vector4));
        ParticleSpawnParams spawnParams{};
        gen.initMotion(p, params(), spawnParams);
        for (u32 h = 0; h < 2; ++h) {
            expectVec(point(p, h, 0), 0.0f, 0.0f, 0.0f);
            expectVec(point(p, h, c.points - 1), c.last.x, c.last.y, c.last.z);
            if (c.points == 3)
                expectVec(point(p, h, 1), c.last.x * 0.5f, c.last.y * 0.5f, c.last.z * 0.5f);
        }
        // Nothing turns or grows it: a step places the same line again, leaving its state as it was.
        ASSERT_TRUE(step(p));
        expectVec(point(p, p.currentHalf(), 0), 0.0f, 0.0f, 0.0f);
        expectVec(point(p, p.currentHalf(), c.points - 1), c.last.x, c.last.y, c.last.z);
        expectVec(point(p, p.previousHalf(), 0), 0.0f, 0.0f, 0.0f);
        const auto& line = state<LineMotionState>(p, 2);
        for (u32 h = 0; h < 2; ++h)
            expectVec(line.mVector[h], c.angleX, 0.0f, 0.0f);
    }
}

TEST_F(MotionRoutinesTest, TemplatePointsFollowTheirScaleAndPlaceTheOtherHalfWhenTheJointMoved) {
    layout(MotionWord::kTemplate | (2u << 8));
    block.pairs(0, 2.0f, 3.0f, 4.0f).pairs(24, 1.0f, 0.0f, 0.0f);
    block.f32At(112, 1.0f).f32At(128 + 4, 1.0f); // template points +X and +Y
    block.f32At(144, 7.0f);                      // data past the particle's two points: never placed
    ParticleRecord& p = spawn({0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 h = 0; h < 2; ++h) {
        expectVec(point(p, h, 0), 2.0f, 0.0f, 0.0f);
        expectVec(point(p, h, 1), 0.0f, 3.0f, 0.0f);
    }
    // The scale grows by its rate; a still joint leaves the previous half as it was.
    ASSERT_TRUE(step(p));
    expectVec(point(p, p.currentHalf(), 0), 3.0f, 0.0f, 0.0f);
    expectVec(point(p, p.previousHalf(), 0), 2.0f, 0.0f, 0.0f);
    slot.mFlagsB |= EffectJointSlot::kMoved;
    ASSERT_TRUE(step(p));
    expectVec(point(p, p.currentHalf(), 0), 4.0f, 0.0f, 0.0f);
    expectVec(point(p, p.previousHalf(), 0), 3.0f, 0.0f, 0.0f);
    const auto& template_ = state<TemplateMotionState>(p, 2);
    for (u32 h = 0; h < 2; ++h)
        expectVec(template_.mAngles[h], 0.0f, 0.0f, 0.0f);
}

TEST_F(MotionRoutinesTest, OffsetTemplatePointsAreTheLinePlusTheJitterScaledByTheOffsetVector) {
    layout(MotionWord::kOffsetTemplate | (3u << 8));
    block.f32At(56, 4.0f).pairs(128, 1.0f, 1.0f, 2.0f);
    {
        SCOPED_TRACE("no jitter: the line, stretched along z by the offset");
        ParticleRecord& p = spawn({0.0f, 0.0f, 0.0f, 0.0f});
        expectVec(point(p, 0, 1), 0.0f, 0.0f, 4.0f);
        expectVec(point(p, 1, 2), 0.0f, 0.0f, 8.0f);
    }
    gen.freeAllParticles();
    block.pairs(128, 1.0f, 1.0f, 1.0f).pairs(80, 1.0f, 1.0f, 1.0f);
    block.u16At(104, 2); // new jitter every second step
    const u32 seed = gen.mCounterA;
    ParticleRecord& p = spawn({0.0f, 0.0f, 0.0f, 0.0f});
    // The inner point's jitter: a draw minus 0.5 per axis from the particle's own counter.
    const auto jitter = [&](u32 first) {
        return Vector4{EffectRandomTable::floatAt(first) - 0.5f, EffectRandomTable::floatAt(first + 1) - 0.5f,
                       EffectRandomTable::floatAt(first + 2) - 0.5f, 0.0f};
    };
    Vector4 j = jitter(seed + 1);
    expectVec(point(p, p.currentHalf(), 0), 0.0f, 0.0f, 0.0f);
    expectVec(point(p, p.currentHalf(), 1), j.x, j.y, 2.0f + j.z);
    expectVec(point(p, p.currentHalf(), 2), 0.0f, 0.0f, 4.0f);
    ASSERT_TRUE(step(p));
    expectVec(point(p, p.currentHalf(), 1), j.x, j.y, 2.0f + j.z);
    ASSERT_TRUE(step(p));
    j = jitter(seed + 4);
    expectVec(point(p, p.currentHalf(), 1), j.x, j.y, 2.0f + j.z);
}

TEST_F(MotionRoutinesTest, AFreezeCountdownStopsOneAxisTheOtherFollowsItsFrame) {
    struct Case {
        const char* name;
        u32 modes;
        u32 countdown;
        f32 axisA[2]; // z of axis A after the first and the second step
        f32 axisB[2]; // y of axis B
    };
    const Case cases[] = {
        {"countdown 0, both bits: axis A frozen only", 3, 0, {1.0f, 1.0f}, {3.0f, 5.0f}},
        {"countdown 0, bit 1: axis B frozen", 2, 0, {2.0f, 4.0f}, {1.0f, 1.0f}},
        {"countdown 1: axis A moves once more", 1, 1, {2.0f, 2.0f}, {3.0f, 5.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gen.freeAllParticles();
        setWorld(identityMatrix());
        slot.mSecondaryMatrix = identityMatrix();
        layout(kLinkedWord);
        block.u16At(kLinkedModes, c.modes).u16At(144, c.countdown).u32At(4, 2u << 8); // axis B is +Y
        ParticleRecord& p = spawn({0.0f, 0.0f, 0.0f, 0.0f});
        auto& d = *reinterpret_cast<LinkedMotionData*>(area(p));
        expectVec(d.mAxisA[0], 0.0f, 0.0f, 1.0f);
        expectVec(d.mAxisB[1], 0.0f, 1.0f, 0.0f);
        const f32 scales[2][2] = {{2.0f, 3.0f}, {4.0f, 5.0f}};
        for (u32 s = 0; s < 2; ++s) {
            setWorld(scaledIdentity(scales[s][0]));
            slot.mSecondaryMatrix = scaledIdentity(scales[s][1]);
            ASSERT_TRUE(step(p));
            expectVec(d.mAxisA[p.currentHalf()], 0.0f, 0.0f, c.axisA[s]);
            expectVec(d.mAxisB[p.currentHalf()], 0.0f, c.axisB[s], 0.0f);
        }
    }
}

// Axis B (+Y) turns by the secondary matrix, a quarter turn about Z, unless its scale-only flag
// (bit 1) keeps it to the joint's scale, 1 here.
TEST_F(MotionRoutinesTest, AScaleOnlyLinkedAxisKeepsItsLocalDirection) {
    const struct {
        const char* name;
        u16 flags;
        Vector4 axisB;
    } cases[] = {{"turned", 0, {-1.0f, 0.0f, 0.0f, 0.0f}}, {"scale only", 2, {0.0f, 1.0f, 0.0f, 0.0f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gen.freeAllParticles();
        setWorld(identityMatrix());
        slot.mSecondaryMatrix = quarterTurnZ();
        layout(kLinkedWord);
        block.u16At(0, c.flags).u32At(4, 2u << 8); // axis B is +Y
        ParticleRecord& p = spawn({0.0f, 0.0f, 0.0f, 0.0f});
        const auto& d = *reinterpret_cast<LinkedMotionData*>(area(p));
        for (u32 h = 0; h < 2; ++h)
            expectVec(d.mAxisB[h], c.axisB.x, c.axisB.y, c.axisB.z);
    }
}

// Axis A's angle track (+136) takes three fresh randoms for its ranges: a Y angle of range 1 is
// the second draw, which turns the motion axis +Z to (sin a, 0, cos a); without a track the
// angle ranges (none here) leave +Z.
TEST_F(MotionRoutinesTest, ALinkedAxisWithAnAngleTrackTurnsByTheTracksRandomisedAngles) {
    for (const bool tracked : {true, false}) {
        SCOPED_TRACE(tracked);
        gen.freeAllParticles();
        layout(kLinkedWord);
        effect_test::TrackBytes track(0);
        track.vec3Key(0, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f})
            .vec3Key(10, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
        block.track(kMotionTrackAt, track).u32At(136, tracked ? kMotionTrackAt : 0);
        const u32 counter = gen.mCounterB;
        ParticleRecord& p = spawn({0.0f, 0.0f, 0.0f, 0.0f});
        const auto& d = *reinterpret_cast<LinkedMotionData*>(area(p));
        // Length, length step and the three randoms draw first.
        const f32 a = tracked ? EffectRandomTable::floatAt(counter + 5 + 2) : 0.0f;
        expectVec(d.mAxisA[0], std::sin(a), 0.0f, std::cos(a));
        EXPECT_EQ((d.mFlags & LinkedMotionData::kAxisAFromTrack) != 0, tracked);
        // The next particle draws on from here: axis A's track took 3 in place of its 3 angle
        // ranges, and axis B's ranges take 3 more.
        EXPECT_EQ(gen.mCounterB, counter + 5 + 3 + 3);
    }
}

TEST_F(MotionRoutinesTest, ALinkedAxisTakesTheSpawnDirectionOnlyWhenAskedAndGiven) {
    constexpr u16 kScaleOnly = 1u << 0;
    constexpr u16 kFromDirection = 1u << 2;
    const Vector4 x{1.0f, 0.0f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        u16 flags;
        bool given;
        bool inWorld;
        Vector4 axisA[2]; // at birth in a world scaled by 2, after a step in one scaled by 4
    };
    const Case cases[] = {
        {"asked and given: the direction through the world",
         kFromDirection,
         true,
         false,
         {{2.0f, 0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f, 0.0f}}},
        {"asked, none given: the motion axis",
         kFromDirection,
         false,
         false,
         {{0.0f, 0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 4.0f, 0.0f}}},
        {"given, not asked: the motion axis",
         0,
         true,
         false,
         {{0.0f, 0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 4.0f, 0.0f}}},
        {"scale only: the joint's axis scales",
         kFromDirection | kScaleOnly,
         true,
         false,
         {{3.0f, 0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f, 0.0f}}},
        {"a world direction: the joint's axis scales",
         kFromDirection,
         true,
         true,
         {{3.0f, 0.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f, 0.0f}}},
    };
    slot.mScale = {3.0f, 1.0f, 1.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gen.freeAllParticles();
        setWorld(scaledIdentity(2.0f));
        layout(kLinkedWord);
        block.u16At(0, c.flags).u32At(4, 2u << 8); // axis B is +Y
        ParticleRecord& p = spawn({}, c.given ? &x : nullptr, c.inWorld);
        auto& d = *reinterpret_cast<LinkedMotionData*>(area(p));
        expectVec(d.mAxisA[p.currentHalf()], c.axisA[0].x, c.axisA[0].y, c.axisA[0].z);
        setWorld(scaledIdentity(4.0f));
        ASSERT_TRUE(step(p));
        expectVec(d.mAxisA[p.currentHalf()], c.axisA[1].x, c.axisA[1].y, c.axisA[1].z);
    }
}

TEST_F(MotionRoutinesTest, ADampedLengthStepHalvesEveryFrameAndTheLengthStaysAtOrAbove0) {
    struct Case {
        f32 step;
        f32 lengths[4];
    };
    const Case cases[] = {{4.0f, {5.0f, 7.0f, 8.0f, 8.5f}}, {-4.0f, {0.0f, 0.0f, 0.0f, 0.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        gen.freeAllParticles();
        layout(kLinkedWord);
        block.f32At(8, 1.0f).f32At(16, c.step).f32At(128, 0.5f);
        ParticleRecord& p = spawn({0.0f, 0.0f, 0.0f, 0.0f});
        auto& d = *reinterpret_cast<LinkedMotionData*>(area(p));
        EXPECT_EQ(d.mLength[0], 1.0f);
        EXPECT_NE(d.mFlags & LinkedMotionData::kLengthSteps, 0u);
        f32 expectedStep = c.step;
        for (const f32 length : c.lengths) {
            ASSERT_TRUE(step(p));
            expectedStep *= 0.5f;
            EXPECT_FLOAT_EQ(d.mLength[p.currentHalf()], length);
            EXPECT_FLOAT_EQ(d.mLengthStep, expectedStep);
        }
    }
}

// The line's three randoms are three (base, range) pairs of 8 bytes each from offset 32; with no
// range each is its base.
TEST_F(MotionRoutinesTest, TheLinkedRandomsAreThreeBaseAndRangePairs) {
    layout(kLinkedWord);
    const f32 bases[3] = {1.5f, -2.0f, 3.25f};
    for (u32 i = 0; i < 3; ++i)
        block.f32At(32 + 8 * i, bases[i]).f32At(36 + 8 * i, 0.0f);
    ParticleRecord& p = spawn({0.0f, 0.0f, 0.0f, 0.0f});
    const auto& d = *reinterpret_cast<LinkedMotionData*>(area(p));
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(d.mRandoms[i], bases[i]) << i;
}

TEST_F(MotionRoutinesTest, TheLinkedLengthJumpsWithinASegmentAndElseApproachesByItsRate) {
    struct Case {
        const char* name;
        u32 approachCount;
        f32 to; // the particle's new x; the target is at the origin
        f32 length;
        u16 freeze = 0; // freeze bits, countdown 0: that axis stops at once
    };
    const Case cases[] = {
        {"count 0: rate 1, an immediate jump", 0, 30.0f, 30.0f},
        {"count 1: half the way", 1, 30.0f, 20.0f},
        {"count 3: a quarter of the way", 3, 30.0f, 15.0f},
        {"a change below one segment (D / (n - 1)) jumps", 3, 12.0f, 12.0f},
        {"axis A frozen: the length holds", 0, 30.0f, 10.0f, 1},
        {"axis B frozen: the length holds", 0, 30.0f, 10.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gen.freeAllParticles();
        layout(kLinkedWord);
        block.u16At(kLinkedModes, static_cast<u16>(4 | c.freeze)).u16At(148, c.approachCount);
        ParticleRecord& p = spawn({10.0f, 0.0f, 0.0f, 0.0f});
        auto& d = *reinterpret_cast<LinkedMotionData*>(area(p));
        EXPECT_FLOAT_EQ(d.mLength[1], 10.0f);
        EXPECT_FLOAT_EQ(d.mApproachRate, 1.0f / static_cast<f32>(c.approachCount + 1));
        p.flipBuffers(0);
        p.mPos[p.currentHalf()] = {c.to, 0.0f, 0.0f, 0.0f};
        ASSERT_TRUE(gen.updateMotion(p, params()));
        EXPECT_FLOAT_EQ(d.mLength[p.currentHalf()], c.length);
    }
}

TEST_F(MotionRoutinesTest, AHeadingTakesItsDirectionThroughTheInverseWorldOrTheIdentity) {
    struct Case {
        const char* name;
        Matrix44 world;
        bool worldDirection;
        Vector4 local;   // the direction the motion axis is turned onto
        Vector4 heading; // the heading in the world
    };
    Matrix44 singular{};
    const Case cases[] = {
        {"determinant 0: the identity", singular, true, {0, 1, 0, 0}, {0, 3, 0, 0}},
        {"a world direction through the inverse", quarterTurnZ(), true, {1, 0, 0, 0}, {0, 3, 0, 0}},
        {"a joint direction through the world", quarterTurnZ(), false, {0, 1, 0, 0}, {-1, 0, 0, 0}},
    };
    slot.mScale = {2.0f, 3.0f, 4.0f, 0.0f};
    layout(kHeadingWord);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setWorld(c.world);
        const Vector4 up{0.0f, 1.0f, 0.0f, 0.0f};
        ParticleRecord& p = allocate({0.0f, 0.0f, 0.0f, 0.0f}, &up, c.worldDirection);
        gen.updateMotionHeading(p, params());
        const auto& d = *reinterpret_cast<HeadingMotionData*>(area(p));
        Vector4 turned;
        rotateAxisByEuler(turned, Vector3{d.mAngles.x, d.mAngles.y, d.mAngles.z, 0.0f}, 0, 4);
        // +Z onto +X is a quarter turn about Y, where order XYZ is at its gimbal lock: the angles
        // come back a little less exactly there.
        expectVec(turned, c.local.x, c.local.y, c.local.z, 1e-3f);
        expectVec(d.mHeading[p.currentHalf()], c.heading.x, c.heading.y, c.heading.z);
        EXPECT_FALSE(std::isnan(d.mAngles.x) || std::isnan(d.mAngles.y) || std::isnan(d.mAngles.z));
        gen.freeParticle(&p);
    }
}

TEST_F(MotionRoutinesTest, AHeadingFollowsTheSpawnDirectionUnlessItsModeIsSixOrItHasNone) {
    struct Case {
        const char* name;
        u32 mode;
        bool given;
        Vector4 heading;
    };
    const Case cases[] = {
        {"mode 0 with a direction: the direction", 0, true, {0, 1, 0, 0}},
        {"mode 0 without one: the motion axis", 0, false, {0, 0, 1, 0}},
        {"mode 6: the motion axis whatever the direction", 6, true, {0, 0, 1, 0}},
    };
    const Vector4 up{0.0f, 1.0f, 0.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gen.freeAllParticles();
        layout(kHeadingWord);
        block.u32At(80, c.mode << 8);
        ParticleRecord& p = spawn({}, c.given ? &up : nullptr);
        const auto& d = *reinterpret_cast<HeadingMotionData*>(area(p));
        expectVec(d.mHeading[p.currentHalf()], c.heading.x, c.heading.y, c.heading.z);
        ASSERT_TRUE(step(p));
        expectVec(d.mHeading[p.currentHalf()], c.heading.x, c.heading.y, c.heading.z);
    }
}

// Without the spin bit the angles never step, whatever velocity the record holds.
// A shape point in a box of half-width 1 along X, spread over 2 places: a box spreads its serials
// over n + 1 = 3 steps of 1/2, so x runs -1, 0, 1 and wraps; y and z have no extent.
TEST_F(MotionRoutinesTest, AShapePointSpreadsTheSerialsEvenlyAcrossTheBox) {
    gen.m3DScale = {1.0f, 1.0f, 1.0f, 0.0f};
    layout(MotionWord::kHeading | (MotionWord::kShapePoint << 28));
    block.f32At(0, 1.0f).u32At(24, 1).u16At(28, 2);
    const f32 xs[] = {-1.0f, 0.0f, 1.0f, -1.0f};
    for (u32 serial = 0; serial < 4; ++serial) {
        SCOPED_TRACE(serial);
        gen.freeAllParticles();
        ParticleRecord& p = allocate({});
        p.mTag = static_cast<u16>(serial);
        ParticleSpawnParams spawnParams{};
        gen.initMotion(p, params(), spawnParams);
        expectVec(*reinterpret_cast<const Vector4*>(area(p)), xs[serial], 0.0f, 0.0f);
    }
}

TEST_F(MotionRoutinesTest, AHeadingThatDoesNotSpinKeepsItsStartAngle) {
    const f32 start = 0.2f;
    block.u32At(80, 6u << 8).pairs(32, 0.0f, start, 0.0f).pairs(56, 0.0f, 0.3f, 0.0f).f32At(104, 1.0f);
    layout(kHeadingWord);
    ParticleRecord& p = spawn({0.0f, 0.0f, 0.0f, 0.0f});
    auto& d = *reinterpret_cast<HeadingMotionData*>(area(p));
    d.mAngleStep = {0.0f, 0.3f, 0.0f, 0.0f};
    for (u32 s = 0; s < 3; ++s) {
        ASSERT_TRUE(step(p));
        expectVec(d.mHeading[p.currentHalf()], std::sin(start), 0.0f, std::cos(start));
    }
}

TEST_F(MotionRoutinesTest, ASpinningHeadingIsTheStartDirectionTurnedByTheDampedAngleSum) {
    // The motion axis +Z turned by a about Y is (sin a, 0, cos a); the world's quarter turn about Z
    // takes that to (0, sin a, cos a). Each step adds the angular velocity, then damps it.
    const f32 start = 0.2f, spin = 0.3f, damping = 0.5f;
    gen.mSeedWord |= 0x80u << 16; // the particles spin
    block.u32At(80, 6u << 8).pairs(32, 0.0f, start, 0.0f).pairs(56, 0.0f, spin, 0.0f).f32At(104, damping);
    setWorld(quarterTurnZ());
    layout(kHeadingWord);
    ParticleRecord& p = spawn({0.0f, 0.0f, 0.0f, 0.0f});
    const auto& d = *reinterpret_cast<HeadingMotionData*>(area(p));
    for (u32 h = 0; h < 2; ++h)
        expectVec(d.mHeading[h], 0.0f, std::sin(start), std::cos(start));
    f32 angle = start, velocity = spin;
    for (u32 s = 0; s < 5; ++s) {
        ASSERT_TRUE(step(p));
        angle += velocity;
        velocity *= damping;
        expectVec(d.mHeading[p.currentHalf()], 0.0f, std::sin(angle), std::cos(angle));
    }
}

TEST_F(MotionRoutinesTest, FacingAnglesTurnTheFacingAxisOntoTheDirectionOrTakeTheJointsRotation) {
    gen.mDrawBits = (2u << 16) | (4u << 20) | (0u << 24); // order YXZ, facing axis +X
    layout(kHeadingWord);
    slot.mPrimaryMatrix = quarterTurnZ();
    const Vector4 along{2.0f, 0.0f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        const Vector4* direction;
        bool worldDirection;
        Vector4 facing; // where the angles take +X
    };
    const Case cases[] = {
        {"a world direction, normalised", &along, true, {1, 0, 0, 0}},
        {"a joint direction, turned by the joint", &along, false, {0, 1, 0, 0}},
        {"no direction: the joint's rotation", nullptr, false, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleRecord& p = allocate({0.0f, 0.0f, 0.0f, 0.0f}, c.direction, c.worldDirection);
        Vector4 angles;
        EXPECT_EQ(&gen.calcFacingAngles(angles, p), &angles);
        Vector4 turned;
        rotateAxisByEuler(turned, Vector3{angles.x, angles.y, angles.z, 0.0f}, 2, 0);
        expectVec(turned, c.facing.x, c.facing.y, c.facing.z);
        EXPECT_EQ(angles.w, 0.0f);
        gen.freeParticle(&p);
    }
}

} // namespace
