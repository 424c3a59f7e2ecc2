/*
 * Checks where an emitter places new particles and how it numbers them: the tests build an effect
 * of one element in memory, play it on a rig, step it and compare the particles with values worked
 * out by hand. On a shape with divisions a particle's sequence number picks its place, so those
 * tests read the births in order and expect the places to wrap round. A position has two slots:
 * the read slot gives the spawn place here, and the write slot holds the result of the latest
 * step.
 */
#include "engine/effect/e2d/tests/e2d_element_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using e2d_element_test::E2DOneElement;
using e2d_element_test::E2DPlayRig;

// One particle a step on shape `shape` with `divisions`, fixed offset motion; the unit's screen
// position is the origin.
E2DOneElement e2dSpawnElement(u8 shape, u32 divisions) {
    E2DOneElement e(2, 0, 0, 0);
    e.emitter.u8At(E2DEmitter::kShape, shape);
    e.emitter.u32At(E2DEmitter::kDivisions, divisions);
    // Room for more than the six births that the longest of these tests makes, so the capacity
    // does not cut a run short.
    e.emitter.u32At(E2DEmitter::kCapacity, 16);
    return e;
}

// Copies the positions in the order the rig lists its particles. The tests rely on that being
// birth order, so that with one birth a step index i is also sequence i.
std::vector<Float2> e2dSpawnOffsets(E2DPlayRig& rig) {
    std::vector<Float2> out;
    for (const Effect2DParticle* p : rig.particles())
        out.push_back(p->mPosition[p->readSlot()]);
    return out;
}

// With 4 divisions there are 5 places, both edges included: x = -8 + 16 * t, so sequence 3 at t =
// 3/4 gives 4.
TEST(E2DSpawn, BoxAlongXWithDivisionsReachesBothEdges) {
    // Size y 0 keeps y at 0 whatever the second random is.
    E2DOneElement e = e2dSpawnElement(1, 4);
    e.emitter.f32At(E2DEmitter::kShapeSizeX, 8.0f);
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(6);
    const std::vector<Float2> at = e2dSpawnOffsets(rig);
    ASSERT_EQ(at.size(), 6u);
    // Sequence 0..4 at t = 0, 1/4, ..., 1; sequence 5 wraps to t = 0.
    const f32 expected[] = {-8.0f, -4.0f, 0.0f, 4.0f, 8.0f, -8.0f};
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(at[i].x, expected[i]) << "sequence " << i;
        EXPECT_FLOAT_EQ(at[i].y, 0.0f);
    }
}

// Two divisions give t = 0, 1/2 and 1, so y = -3 + 6 * t runs -3, 0, 3.
TEST(E2DSpawn, BoxAlongYPutsTheDivisionsOnY) {
    E2DOneElement e = e2dSpawnElement(2, 2);
    e.emitter.f32At(E2DEmitter::kShapeSizeY, 3.0f);
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(3);
    const std::vector<Float2> at = e2dSpawnOffsets(rig);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_FLOAT_EQ(at[0].y, -3.0f);
    EXPECT_FLOAT_EQ(at[1].y, 0.0f);
    EXPECT_FLOAT_EQ(at[2].y, 3.0f);
}

// The start and end of a full turn are the same point, so 4 divisions give 4 places and not 5 as
// on the box. Sequence 1 is a quarter turn: (5 * cos, 2 * sin) = (0, 2).
TEST(E2DSpawn, EllipseWithDivisionsStopsOneDivisionShortOfAFullTurn) {
    E2DOneElement e = e2dSpawnElement(3, 4);
    e.emitter.f32At(E2DEmitter::kShapeSizeX, 5.0f); // radius x, no range
    e.emitter.f32At(E2DEmitter::kShapeSizeY, 2.0f);
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(6);
    const std::vector<Float2> at = e2dSpawnOffsets(rig);
    ASSERT_EQ(at.size(), 6u);
    // t = 0, 1/4, 2/4, 3/4, then sequences 4 and 5 at t = 0 and 1/4 again.
    const Float2 expected[] = {{5.0f, 0.0f},  {0.0f, 2.0f}, {-5.0f, 0.0f},
                               {0.0f, -2.0f}, {5.0f, 0.0f}, {0.0f, 2.0f}};
    for (u32 i = 0; i < 6; ++i) {
        // A tolerance is needed because the sine and cosine of a rounded quarter turn do not come
        // out as exactly 0.
        EXPECT_NEAR(at[i].x, expected[i].x, 1e-5f) << "sequence " << i;
        EXPECT_NEAR(at[i].y, expected[i].y, 1e-5f) << "sequence " << i;
    }
}

TEST(E2DSpawn, ShapeCodesOutsideOneToThreeSpawnAtTheCentre) {
    for (const u8 shape : {u8{0}, u8{4}, u8{255}}) {
        SCOPED_TRACE(int{shape});
        E2DOneElement e = e2dSpawnElement(shape, 2);
        // Sizes other than 0 make a shape show: on a box of this size the first particle would be
        // at -6, not 0.
        e.emitter.f32At(E2DEmitter::kShapeSizeX, 6.0f).f32At(E2DEmitter::kShapeSizeY, 6.0f);
        E2DPlayRig rig;
        rig.play(e);
        rig.steps(3);
        const std::vector<Float2> at = e2dSpawnOffsets(rig);
        ASSERT_EQ(at.size(), 3u);
        for (const Float2& v : at) {
            EXPECT_EQ(v.x, 0.0f);
            EXPECT_EQ(v.y, 0.0f);
        }
    }
}

TEST(E2DSpawn, EmitterRotationAndOffsetPlaceTheShape) {
    // A quarter turn takes the +x edge of the box to +y; the emitter offset and screen position add.
    E2DOneElement e = e2dSpawnElement(1, 1);
    e.emitter.f32At(E2DEmitter::kShapeSizeX, 4.0f);
    e.emitter.f32Pair(E2DEmitter::kRotation, 1.5707964f, 0.0f);
    e.emitter.f32Pair(E2DEmitter::kOffset, 10.0f, 20.0f);
    E2DPlayRig rig;
    // Set before the first step so that both births include it: x = 100 + 10 = 110, and y = 200 +
    // 20 plus the turned offset of -4 or 4.
    rig.unit().mScreenPos = {100.0f, 200.0f};
    rig.play(e);
    rig.steps(2);
    const std::vector<Float2> at = e2dSpawnOffsets(rig);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_NEAR(at[0].x, 110.0f, 1e-4f);
    EXPECT_NEAR(at[0].y, 216.0f, 1e-4f); // t = 0: (-4, 0) turned to (0, -4)
    EXPECT_NEAR(at[1].x, 110.0f, 1e-4f);
    EXPECT_NEAR(at[1].y, 224.0f, 1e-4f);
}

// The turn maps (x, y) to (-y, x), so t = 0 at (0, -3) lands on (3, 0) and t = 1 at (0, 3) on (-3,
// 0).
TEST(E2DSpawn, EmitterRotationTurnsTheShapesYAxisToo) {
    // A quarter turn takes the box's -y edge to +x.
    E2DOneElement e = e2dSpawnElement(2, 1);
    e.emitter.f32At(E2DEmitter::kShapeSizeY, 3.0f);
    e.emitter.f32Pair(E2DEmitter::kRotation, 1.5707964f, 0.0f);
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(2);
    const std::vector<Float2> at = e2dSpawnOffsets(rig);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_NEAR(at[0].x, 3.0f, 1e-4f);
    EXPECT_NEAR(at[0].y, 0.0f, 1e-4f);
    EXPECT_NEAR(at[1].x, -3.0f, 1e-4f);
    EXPECT_NEAR(at[1].y, 0.0f, 1e-4f);
}

// Two births a step tell the modes apart: mode 0 numbers the particles 0 to 5, while in mode 1
// both births of a step share its number, giving 0, 0, 1, 1, 2, 2.
TEST(E2DSpawn, SequenceCountsParticlesOrEmittingSteps) {
    struct Case {
        u16 mode;
        u16 expected[6];
    };
    const Case cases[] = {{0, {0, 1, 2, 3, 4, 5}}, {1, {0, 0, 1, 1, 2, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        E2DOneElement e = e2dSpawnElement(0, 0);
        e.emitter.u16Pair(E2DEmitter::kCount, 2, 0);
        e.emitter.u16At(E2DEmitter::kSequenceMode, c.mode);
        E2DPlayRig rig;
        rig.play(e);
        rig.steps(3);
        const auto ps = rig.particles();
        ASSERT_EQ(ps.size(), 6u);
        for (u32 i = 0; i < 6; ++i)
            EXPECT_EQ(ps[i]->mSequence, c.expected[i]) << "particle " << i;
    }
}

TEST(E2DSpawn, EmissionDirectionPointsAwayOrTowardsTheCentre) {
    struct Case {
        u8 code;
        // Expected move along x in one step. Code 3 has a direction of zero length, so its
        // particle stays at x = 4. The value is not read where hasDirection is false.
        f32 x;
        bool hasDirection;
    };
    const Case cases[] = {{0, 0.0f, false}, {1, 1.0f, true}, {2, -1.0f, true}, {3, 0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Motion kind 2 at speed 1 with a blend weight of 1 moves along the emission direction.
        E2DOneElement e = e2dSpawnElement(1, 1);
        e.emitter.f32At(E2DEmitter::kShapeSizeX, 4.0f);
        e.emitter.u8At(E2DEmitter::kDirection, c.code);
        e.emitter.f32Pair(E2DEmitter::kDirectionBlend, 1.0f, 0.0f);
        e.motion.kind = 2;
        e.motion.f32Pair(E2DMotion::kSpeed, 1.0f, 0.0f);
        e.motion.f32Pair(E2DMotion::kSecondSpeed, 1.0f, 0.0f);
        E2DPlayRig rig;
        rig.play(e);
        rig.steps(2);
        // The second particle spawned at (4, 0) and took one step.
        const auto ps = rig.particles();
        ASSERT_EQ(ps.size(), 2u);
        // The write slot is read because the move itself is under test. From (4, 0), away from the
        // centre gives x = 5 and towards it x = 3.
        const Float2 at = ps[1]->mPosition[ps[1]->writeSlot()];
        if (c.hasDirection) {
            EXPECT_NEAR(at.x, 4.0f + c.x, 1e-5f);
            EXPECT_NEAR(at.y, 0.0f, 1e-5f);
        } else {
            // No emission direction: the motion's own angle 0 moves along +x.
            EXPECT_NEAR(at.x, 5.0f, 1e-5f);
        }
    }
}

} // namespace
