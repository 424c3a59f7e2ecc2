/*
 * Plays effects of one element step by step and checks the schedule states, counters, pass values
 * and random draws the element shows. A test fills the blocks of an E2DOneElement, hands it to an
 * E2DPlayRig to load and play, then steps the rig and reads the element of the rig's unit; the
 * blocks have to be filled before play. Starts that should fail go through a second element set up
 * over the same unit, because its result can be read directly. The random tests rest on one cursor
 * per element into fixed tables, so equal seeds give equal draws.
 */
#include "engine/effect/e2d/tests/e2d_element_test_support.h"
#include "engine/effect/particle/effect_random_table.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>

namespace {

using e2d_element_test::E2DBlock;
using e2d_element_test::E2DOneElement;
using e2d_element_test::E2DPlayRig;
using e2d_element_test::e2dTrackFlags;

// An element started on its own over the rig's resource, so a refused start shows as false.
struct E2DScheduleLoose {
    // Room for 32 records of 512 bytes, the same numbers init is given below; the two have to
    // change together.
    alignas(16) u8 pool[32 * 512] = {};
    Effect2DElement element;
    // Element 0 of the rig's resource is started. The element keeps using the rig's unit, so the
    // rig has to outlive this object.
    bool start(E2DPlayRig& rig) {
        element.init(&rig.unit(), 32, 512, pool);
        return element.start(0, 0);
    }
};

TEST(E2DSchedule, SingleParticleEmitterEmitsOnceAfterItsDelayThenFinishes) {
    // The first number is the emitter's kind, 0 for a single particle and 2 for bursts; the second
    // is the particle's kind and the third the life block's, 0 meaning none.
    E2DOneElement e(0, 0, 0, 0);
    // Two steps of delay and no random range: steps 1 and 2 emit nothing and step 3 emits.
    e.emitter.u16Pair(E2DEmitter::kStartDelay, 2, 0);
    E2DPlayRig rig;
    rig.play(e);
    ASSERT_NE(rig.element(), nullptr);
    Effect2DElement& element = *rig.element();

    rig.step();
    rig.step();
    EXPECT_EQ(element.emitted(), 0u);
    rig.step();
    EXPECT_EQ(element.emitted(), 1u);
    EXPECT_EQ(element.liveCount(), 1u);
    // Finished means that emission is over, not that the element is: its particle is still alive.
    EXPECT_NE(element.state() & Effect2DElement::kStateFinished, 0u);
    rig.steps(20);
    EXPECT_EQ(element.emitted(), 1u);
    // Without a life block the particle stays, so the finished element goes on.
    EXPECT_TRUE(element.isActive());
}

TEST(E2DSchedule, BurstsWithoutACountRepeatUntilFinishIsRequested) {
    // Bursts of 2 steps with a pause of 1: two of every three steps emit one particle.
    E2DOneElement e(2, 0, 1, 0);
    e.emitter.u16Pair(E2DEmitter::kBurstLength, 2, 0);
    e.emitter.u16Pair(E2DEmitter::kPause, 1, 0);
    e.emitter.u32At(E2DEmitter::kCapacity, 8);
    e.life.u16Pair(E2DLife::kFadeOut, 1, 0); // each particle dies in its first step
    E2DPlayRig rig;
    rig.play(e);
    Effect2DElement& element = *rig.element();

    // 300 steps are 100 rounds of two emitting steps and one pause, which makes 200 particles. The
    // pool of 8 does not fill, because each particle dies in its first step.
    rig.steps(300);
    EXPECT_EQ(element.emitted(), 200u);
    EXPECT_EQ(element.emittingSteps(), 200u);
    EXPECT_EQ(element.state() & Effect2DElement::kStateFinished, 0u);

    element.requestFinish();
    // The request takes effect at once, without waiting for a step: state 5 is the schedule's end.
    EXPECT_EQ(element.scheduleState(), 5u);
    // The particle of the last emitting step died in it: the next step visits none and ends.
    EXPECT_EQ(rig.step(), 0u);
    EXPECT_EQ(element.emitted(), 200u);
    EXPECT_FALSE(element.isActive());
}

TEST(E2DSchedule, BurstCountEndsEmission) {
    E2DOneElement e(2, 0, 0, 0);
    // 3 bursts of 2 steps with 2 particles a step make 12. With the two pauses between them that
    // takes 10 steps, so 40 leave time for a fourth burst to show.
    e.emitter.u16Pair(E2DEmitter::kBursts, 3, 0);
    e.emitter.u16Pair(E2DEmitter::kBurstLength, 2, 0);
    e.emitter.u16Pair(E2DEmitter::kPause, 2, 0);
    e.emitter.u16Pair(E2DEmitter::kCount, 2, 0);
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(40);
    // There is no life block, so all 12 live at once and have to fit the pool; a particle dropped
    // by a full pool would not be counted.
    EXPECT_EQ(rig.element()->emitted(), 12u);
    EXPECT_NE(rig.element()->state() & Effect2DElement::kStateFinished, 0u);
}

TEST(E2DSchedule, ScheduleWalksDelayBurstAndPauseAndAFinishStaysDone) {
    // Start delay 1, bursts of 3 steps, pauses of 1, bursts for ever.
    E2DOneElement e(2, 0, 0, 0);
    e.emitter.u16Pair(E2DEmitter::kStartDelay, 1, 0);
    e.emitter.u16Pair(E2DEmitter::kBurstLength, 3, 0);
    e.emitter.u16Pair(E2DEmitter::kPause, 1, 0);
    E2DPlayRig rig;
    rig.play(e);
    Effect2DElement& element = *rig.element();
    // Before the first step the schedule has not entered its delay yet.
    EXPECT_EQ(element.scheduleState(), 0u);
    EXPECT_EQ(element.emissionTime(), 0u);

    // What the element shows after a step: its schedule state, the particles emitted so far and
    // the emission clock.
    struct Step {
        u32 state;
        u32 emitted;
        u32 time;
    };
    // Delay (1), a burst's three steps (3), the pause (4) closing into the next burst (2 -> 3).
    const Step walk[] = {{1, 0, 0}, {3, 1, 1}, {3, 2, 2}, {4, 3, 3}, {2, 3, 4}, {3, 4, 5}};
    // The burst's third emission and the move to the pause fall in the same step: row 3 already
    // reads state 4 with 3 emitted. The delay step leaves the clock at 0.
    for (u32 i = 0; i < std::size(walk); ++i) {
        // An element still in its delay has no particle but is not over.
        EXPECT_EQ(rig.step(), 1u) << "step " << i;
        EXPECT_EQ(element.scheduleState(), walk[i].state) << "step " << i;
        EXPECT_EQ(element.emitted(), walk[i].emitted) << "step " << i;
        EXPECT_EQ(element.emissionTime(), walk[i].time) << "step " << i;
    }

    // Finished two steps into a burst: no step of it, nor any later burst, emits again.
    element.requestFinish();
    for (u32 i = 0; i < 10; ++i) {
        rig.step();
        EXPECT_EQ(element.scheduleState(), 5u) << "step " << i;
    }
    EXPECT_EQ(element.emitted(), 4u);
    // The clock runs on after the finish: 5 from the walk plus the 10 steps since.
    EXPECT_EQ(element.emissionTime(), 15u);
}

TEST(E2DSchedule, BurstOfNoStepsEmitsOnceAndCloses) {
    E2DOneElement e(2, 0, 0, 0);
    // A length of 0 still gives one emitting step, so the burst cannot be skipped.
    e.emitter.u16Pair(E2DEmitter::kBurstLength, 0, 0);
    e.emitter.u16Pair(E2DEmitter::kPause, 1, 0);
    E2DPlayRig rig;
    rig.play(e);
    // Emit, pause, emit, pause ...
    for (u32 i = 0; i < 10; ++i) {
        rig.step();
        // Even steps emit and odd steps pause, so the count reads 1, 1, 2, 2, 3, 3 and so on.
        EXPECT_EQ(rig.element()->emitted(), i / 2 + 1) << "step " << i;
    }
}

TEST(E2DSchedule, ElementWhoseLastParticleDiesReportsAliveOnceMore) {
    // A ramp life of one fade-out step: the particle is born and dies in the same step.
    E2DOneElement e(0, 0, 1, 0);
    e.life.u16Pair(E2DLife::kFadeOut, 1, 0);
    E2DPlayRig rig;
    rig.play(e);
    Effect2DElement& element = *rig.element();

    // update reports whether it had a particle to process, not whether one is left, hence true
    // with a live count of 0. The second call finds none and ends the element.
    EXPECT_TRUE(element.update());
    EXPECT_EQ(element.processed(), 1u);
    EXPECT_EQ(element.liveCount(), 0u);
    EXPECT_TRUE(element.isActive());
    EXPECT_FALSE(element.update());
    EXPECT_FALSE(element.isActive());
}

TEST(E2DSchedule, FullPoolDropsParticlesButTheScheduleGoesOn) {
    E2DOneElement e(2, 0, 0, 0);
    // Two particles a step into three places: the first step makes 2, the second has room for 1,
    // and the later ones make none.
    e.emitter.u32At(E2DEmitter::kCapacity, 3);
    e.emitter.u16Pair(E2DEmitter::kCount, 2, 0);
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(5);
    EXPECT_EQ(rig.element()->liveCount(), 3u);
    // Only particles that got a record are counted, while emittingSteps below counts the steps
    // whether or not there was room.
    EXPECT_EQ(rig.element()->emitted(), 3u);
    EXPECT_EQ(rig.element()->emittingSteps(), 5u);
}

TEST(E2DSchedule, RestartEmitsAgainAfterFinish) {
    E2DOneElement e(0, 0, 1, 0);
    e.life.u16Pair(E2DLife::kFadeOut, 1, 0);
    E2DPlayRig rig;
    rig.play(e);
    Effect2DElement& element = *rig.element();
    // The particle dies in step 1 and step 2 ends the element; step 3 shows that it stays ended.
    rig.steps(3);
    ASSERT_FALSE(element.isActive());

    // The unit restarts the same element object, so the reference taken above remains good. Its
    // count begins again from 0, which is why 1 is expected and not 2.
    rig.unit().restart();
    EXPECT_TRUE(element.isActive());
    EXPECT_TRUE(element.update());
    EXPECT_EQ(element.emitted(), 1u);
}

// A reference below 256 names no block, whatever its kind byte.
TEST(E2DSchedule, StartRefusesAnElementWithoutEmitterOrParticleBlock) {
    // The words tried are all below 256, so they differ in the kind byte and none of them holds an
    // offset.
    struct Case {
        const char* name;
        bool emitter; // which block goes
        u32 value;    // the reference word left: the kind byte alone
    };
    const Case cases[] = {
        {"no emitter", true, 0x00},
        {"emitter reference 255", true, 0xFF},
        {"no particle", false, 0x00},
        {"particle reference of kind 4", false, 0x04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so only the block named by the case is missing. The
        // conditional below picks the member itself, and the assignment replaces it in place.
        E2DOneElement e(0, 0, 0, 0);
        (c.emitter ? e.emitter : e.particle) = E2DBlock::none(c.value);
        E2DPlayRig rig;
        rig.play(e);
        // The rig's own play does not report a refusal, so the same resource is started again here
        // where the result can be read.
        E2DScheduleLoose loose;
        EXPECT_FALSE(loose.start(rig));
    }
}

TEST(E2DSchedule, StartRefusesAFailedBindingAndARecordLargerThanThePool) {
    E2DOneElement e(0, 0, 0, 0);
    E2DPlayRig rig;
    // Loaded without playing, so that the status can be changed between binding and start.
    rig.load(e);
    rig.info(0).mStatus = 0x8; // the pattern animation did not load
    rig.play();
    E2DScheduleLoose failed;
    EXPECT_FALSE(failed.start(rig));
    // Put back to 0, so the next refusal can come from the record size alone.
    rig.info(0).mStatus = 0;

    alignas(16) u8 pool[4 * 64] = {};
    Effect2DElement small;
    small.init(&rig.unit(), 4, 64, pool);
    EXPECT_FALSE(small.start(0, 0));

    // The same resource starts with records of 512 bytes, which shows that the status and the size
    // caused the two refusals above.
    E2DScheduleLoose fits;
    EXPECT_TRUE(fits.start(rig));
}

TEST(E2DSchedule, InitLeavesThePoolEmptyWithoutABufferOrWithRecordsTooSmallForAParticle) {
    struct Case {
        const char* name;
        bool buffer;
        u32 recordSize;
        u32 capacity;
    };
    // The last two cases stand on either side of the limit: one byte less than a particle gives no
    // capacity, exactly a particle gives all 4 records.
    const Case cases[] = {
        {"no buffer", false, 512, 0},
        {"records one byte short", true, sizeof(Effect2DParticle) - 1, 0},
        {"records of the common part", true, sizeof(Effect2DParticle), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No effect is played: init needs only the unit and the buffer, and the resource is first
        // looked at by start.
        E2DPlayRig rig;
        alignas(16) u8 pool[4 * 512] = {};
        Effect2DElement element;
        element.init(&rig.unit(), 4, c.recordSize, c.buffer ? pool : nullptr);
        EXPECT_EQ(element.capacity(), c.capacity);
    }
}

TEST(E2DSchedule, StartRefusesAnIndexPastTheListAndAUnitWithoutAResource) {
    E2DOneElement e(0, 0, 0, 0);
    E2DPlayRig rig;
    rig.play(e);
    alignas(16) u8 pool[32 * 512] = {};
    Effect2DElement past;
    past.init(&rig.unit(), 32, 512, pool);
    // The list has one element, so 1 is the first index past its end.
    EXPECT_FALSE(past.start(1, 0));
    EXPECT_FALSE(past.isActive());

    // This rig is never played, so its unit has no resource. The pool can be used again because
    // the first element did not start.
    E2DPlayRig empty;
    Effect2DElement unbound;
    unbound.init(&empty.unit(), 32, 512, pool);
    EXPECT_FALSE(unbound.start(0, 0));
    EXPECT_FALSE(unbound.isActive());
}

TEST(E2DSchedule, PassRecordVariantPicksTheSeparatePassFlag) {
    struct Case {
        const char* name;
        bool record;
        u32 variant;
        u32 flags;
    };
    // Only variant 1 changes the flag. Having no record, and having one with any of the other
    // variants tried, gives the same result.
    const Case cases[] = {
        {"no pass record", false, 1, 0x40000000u},
        {"variant 1", true, 1, 0x20000000u},
        {"variant 0", true, 0, 0x40000000u},
        {"variant 2", true, 2, 0x40000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 0, 0, 0);
        e.particle.u32At(E2DParticle::kTargetSettings, 0x21u); // drawn, separate pass
        if (c.record) {
            // append returns the offset at which the 32 zero bytes were placed. The block names
            // its record by that offset in 16 bits, and the record's fields count from there.
            const u32 record = e.particle.append(std::vector<u8>(32, 0));
            e.particle.u16At(E2DParticle::kPassRecord, record);
            e.particle.u32At(record + E2DPassRecord::kVariant, c.variant);
        }
        E2DPlayRig rig;
        rig.play(e);
        ASSERT_NE(rig.element(), nullptr);
        EXPECT_EQ(rig.element()->passFlags(0), c.flags);
    }
}

TEST(E2DSchedule, PassRecordTrackReadsOneStepBackButNotBeforeZero) {
    struct Case {
        u32 source;
        f32 first; // after one step, the element clock reading 1
        f32 second;
    };
    // The emission clock is read as it is; the others one step back, 0 staying 0.
    const Case cases[] = {{0, 0.0f, 1.0f / 200.0f}, {1, 1.0f / 200.0f, 2.0f / 200.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        E2DOneElement e(0, 0, 0, 0);
        const u32 record = e.particle.append(std::vector<u8>(32, 0));
        e.particle.u16At(E2DParticle::kPassRecord, record);
        // The track rises from 0 at time 0 to 1 at time 200, so the value tells which time was
        // read. Source 0 reads clocks 1 and 2 as 0 and 1, giving 0 and 0.005; source 1 reads them
        // unchanged, giving 0.005 and 0.01.
        const u32 track =
            e.particle.floatTrack(e2dTrackFlags(c.source), {{0, 0.0f, 0.0f}, {200, 1.0f, 0.0f}});
        e.particle.u32At(record + E2DPassRecord::kTrack, track);
        E2DPlayRig rig;
        rig.play(e);
        rig.step();
        EXPECT_NEAR(rig.element()->passValue(0), c.first, 1e-6f);
        rig.step();
        EXPECT_NEAR(rig.element()->passValue(0), c.second, 1e-6f);
    }
}

TEST(E2DSchedule, PassValuesStayZeroWithoutAPassRecord) {
    // Word 28 of the particle block is where a record at offset 0 would name its track.
    E2DOneElement e(0, 0, 0, 0);
    // A constant 0.5, so if an offset of 0 were taken as a record at the start of the block, the
    // values below would read 0.5 and not 0.
    const u32 track = e.particle.floatTrack(e2dTrackFlags(1), {{0, 0.5f, 0.0f}});
    e.particle.u32At(E2DPassRecord::kTrack, track);
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(3);
    EXPECT_EQ(rig.element()->passValue(0), 0.0f);
    EXPECT_EQ(rig.element()->passValue(1), 0.0f);
}

TEST(E2DSchedule, StripKindsReadTheirSecondColourPairOnlyWhenColourBIsSeparate) {
    struct Case {
        const char* name;
        u8 kind;
        bool separate;
        std::set<u32> colors;
    };
    // With colour B shared, the second pair is filled in all the same and must not be read: the
    // result stays 0.
    const Case cases[] = {
        {"ribbon, colour B separate", 1, true, {0xFF112233u, 0xFF445566u}},
        {"ribbon, colour B shared", 1, false, {0u}},
        {"strip, colour B separate", 2, true, {0xFF112233u, 0xFF445566u}},
        {"strip, colour B shared", 2, false, {0u}},
        {"line, colour B separate", 3, true, {0xFF112233u, 0xFF445566u}},
        {"line, colour B shared", 3, false, {0u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, c.kind, 0, 0);
        e.particle.u8At(E2DParticle::kColorMode, 0x20u); // each draw picks one of the pair
        // A material number: the bytes ahead of the pairs are not all zero.
        e.particle.u32At(E2DParticle::kTargetSettings + 4, 5);
        // A line keeps its second pair at an offset of its own, while ribbon and strip share one.
        const u32 pair = c.kind == 3 ? E2DParticle::kLineColorPair2 : E2DParticle::kColorPair2;
        e.particle.u32At(pair, 0xFF112233u).u32At(pair + 4, 0xFF445566u);
        // The bit that makes colour B separate also moves with the kind: an option word for the
        // ribbon, a byte for the strip and another for the line.
        if (c.separate) {
            if (c.kind == 1)
                e.particle.u32At(E2DParticle::kRibbonOptions, 0x1u);
            else
                e.particle.u8At(c.kind == 2 ? E2DParticle::kStripColorB : E2DParticle::kLineColorB, 0x1u);
        }
        E2DPlayRig rig;
        rig.play(e);
        ASSERT_NE(rig.element(), nullptr);
        // Repeated draws are folded by the set; 64 of them let both colours of the pair turn up.
        std::set<u32> seen;
        for (u32 i = 0; i < 64; ++i)
            seen.insert(rig.element()->randomColorB());
        EXPECT_EQ(seen, c.colors);
    }
}

TEST(E2DSchedule, StripElementsRaiseTheUnitsDrawWorkSize) {
    struct Case {
        const char* name;
        u8 kind;
        u8 points;
        u8 modeByte; // high 4 bits: subdivisions
        u32 bytes;
    };
    // Points take 8 bytes, rounded up to 16, and vertices 64 bytes a point. Subdividing n points s
    // times gives (n - 1) * (s + 1) + 1 points in a second array, and the vertices follow that
    // count. For 9 points and 1 subdivision: 72 rounds to 80, 17 points take 136, rounded to 144,
    // and 17 * 64 = 1088.
    const Case cases[] = {
        {"ribbon of 4 points", 1, 4, 0x00, 32 + 256},
        {"ribbon of 9 points: the point array rounds up", 1, 9, 0x00, 80 + 576},
        {"ribbon of 16 points", 1, 16, 0x00, 128 + 1024},
        {"strip of 4 points, 2 subdivisions", 2, 4, 0x21, 32 + 80 + 640},
        {"strip of 6 points, 2 subdivisions", 2, 6, 0x21, 48 + 128 + 1024},
        {"strip of 9 points, 1 subdivision", 2, 9, 0x11, 80 + 144 + 1088},
        {"line of 3 points, 1 subdivision", 3, 3, 0x12, 32 + 48 + 320},
        {"ribbon of no points", 1, 0, 0x30, 0},
        {"sprite", 0, 4, 0x00, 0},
        {"model", 4, 4, 0x00, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, c.kind, 0, 0);
        const bool line = c.kind == 3;
        // The line has its own places for mode and point count. Sprite and model get the strip's
        // bytes written too and must still ask for no work memory.
        e.particle.u8At(line ? E2DParticle::kLineMode : E2DParticle::kStripMode, c.modeByte);
        e.particle.u8At(line ? E2DParticle::kLinePoints : E2DParticle::kStripPoints, c.points);
        E2DPlayRig rig;
        rig.play(e);
        ASSERT_NE(rig.element(), nullptr);
        EXPECT_EQ(rig.unit().drawWorkSize(), c.bytes);
    }
}

TEST(E2DRandom, U16PairOfRangeZeroDrawsNothingAndRangeRCoversBaseToBasePlusR) {
    E2DOneElement e(0, 0, 0, 0);
    E2DPlayRig rig;
    rig.play(e);
    Effect2DElement& element = *rig.element();
    // Two pairs of 4 bytes, base first and then range, at offsets 0 and 4.
    u8 pairs[8] = {};
    const u16 fixed[2] = {7, 0};
    const u16 ranged[2] = {10, 3};
    std::memcpy(pairs, fixed, 4);
    std::memcpy(pairs + 4, ranged, 4);
    const EffectDataView view(pairs, sizeof pairs);

    // A fixed value must leave the cursor alone, or giving one field a range of 0 would shift
    // every later draw.
    const u32 before = element.randomCursor();
    EXPECT_EQ(element.randomU16(view, 0), 7u);
    EXPECT_EQ(element.randomCursor(), before);

    std::set<u32> seen;
    // 4096 draws go once round the table, so each entry is used. The top of the range is included:
    // base 10 with range 3 gives four values, 10 to 13.
    for (u32 i = 0; i < 4096; ++i)
        seen.insert(element.randomU16(view, 4));
    EXPECT_EQ(seen, (std::set<u32>{10, 11, 12, 13}));
    // The cursor itself keeps growing; the wrap is made when the table is indexed.
    EXPECT_EQ(element.randomCursor(), before + 4096);

    // The byte pair works the same on bytes.
    const u8 bytes[4] = {5, 0, 20, 2};
    EXPECT_EQ(element.randomU8(EffectDataView(bytes, 4), 0), 5u);
    EXPECT_EQ(element.randomCursor(), before + 4096);
    std::set<u32> seenBytes;
    for (u32 i = 0; i < 4096; ++i)
        seenBytes.insert(element.randomU8(EffectDataView(bytes, 4), 2));
    // The pair at offset 2 is base 20 with range 2, which gives three values.
    EXPECT_EQ(seenBytes, (std::set<u32>{20, 21, 22}));
}

TEST(E2DRandom, SeedZeroIsAFixedSeedNotADrawnOne) {
    E2DOneElement e(0, 0, 0, 0);
    e.emitter.s32At(E2DEmitter::kSeed, 0);
    E2DPlayRig rig;
    rig.play(e);
    EXPECT_EQ(rig.element()->seed(), 0u);
    // The cursor moves on before the table is read, so a seed of 0 starts with entry 1 and not
    // entry 0.
    EXPECT_EQ(rig.element()->nextInt(), EffectRandomTable::sIntegers[1]);
}

TEST(E2DRandom, SeedOf4095WrapsToTheFirstEntry) {
    E2DOneElement e(0, 0, 0, 0);
    e.emitter.s32At(E2DEmitter::kSeed, 4095);
    E2DPlayRig rig;
    rig.play(e);
    Effect2DElement& element = *rig.element();
    EXPECT_EQ(element.seed(), 4095u);
    EXPECT_EQ(element.randomCursor(), 4095u);
    // 4095 + 1 wraps to entry 0.
    EXPECT_EQ(element.nextInt(), EffectRandomTable::sIntegers[0]);
    // Integers and floats share one cursor: the integer draw used entry 0, so the float comes from
    // entry 1 of its own table.
    EXPECT_EQ(element.nextFloat(), EffectRandomTable::sFloats[1]);
}

TEST(E2DRandom, RestartReplaysTheSameParticles) {
    E2DOneElement e(2, 0, 0, 0);
    e.emitter.u16Pair(E2DEmitter::kCount, 1, 0);
    e.emitter.u32At(E2DEmitter::kCapacity, 8);
    // A shape of 10 by 10 spreads the birth places by random draws; without it the positions would
    // agree even if the draws did not.
    e.emitter.u8At(E2DEmitter::kShape, 1);
    e.emitter.f32At(E2DEmitter::kShapeSizeX, 10.0f);
    e.emitter.f32At(E2DEmitter::kShapeSizeY, 10.0f);
    e.emitter.s32At(E2DEmitter::kSeed, 100);
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(4);
    // The positions are copied out, because the particles are records in the pool that restart
    // empties and fills again.
    std::vector<Float2> first;
    for (const Effect2DParticle* p : rig.particles())
        first.push_back(p->mPosition[p->readSlot()]);

    rig.unit().restart();
    // Restart removes the old particles at once, before any step, so the second run starts from an
    // empty pool.
    EXPECT_EQ(rig.element()->liveCount(), 0u);
    rig.steps(4);
    const auto again = rig.particles();
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        // Exact equality is right here: the same seed gives the same draws, and the same sums are
        // done on them.
        EXPECT_EQ(again[i]->mPosition[again[i]->readSlot()].x, first[i].x);
        EXPECT_EQ(again[i]->mPosition[again[i]->readSlot()].y, first[i].y);
    }
}

} // namespace
