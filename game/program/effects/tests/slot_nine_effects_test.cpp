/*
 * Drives the type 40 particle clusters and the type 41 effects of character slot 9 through their
 * real spawners and checks what they leave in emulated memory. A test puts the source object's
 * address in A6, calls a spawner, takes the new object from A4, then steps the whole pool with
 * runEffectObjects, one call being one frame. The first run after a spawn only sets the object up,
 * so most tests spend it before measuring. The battle frame counter, the players' fields and the
 * global flags are shared state that a test must write before the run meant to see them.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/prop_effects_data.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <array>
#include <set>
#include <tuple>
#include <vector>

namespace {

using namespace board;
using PF = PlayerField;

// Byte holding the index, 0 to 3, of the particle drawn on the latest run.
constexpr u32 kShownParticle = 0x3B;
// Start of four 16-byte particle records; a record's first long is its own animation frame
// pointer, so particle 2's pointer is at 0x40 + 0x20 = 0x60.
constexpr u32 kParticles = 0x40;
constexpr u32 kParticleX = 0x0C; // word, in each 16-byte particle
// Step inside routine 2. It moves by twos: the tests see 0, 2 and 4, with a meaning that depends
// on the subtype.
constexpr u32 kPhase = 0x06;
// Frame countdown of the orbit; the run that finds it at 0 reloads it with 0x27.
constexpr u32 kSwapCountdown = 0x31;
constexpr u32 kHidden = 0x5B;

// Player 0 is character slot 9 at x 200 on floor 40, facing increasing x; player 1 at x 300.
class SlotNineEffectsTest : public EffectsTest {
protected:
    // The base set-up has to come first, since these writes adjust the players it prepared. Facing
    // 1 means tests that keep it see x offsets mirrored, and counter 0 is a value on which all
    // three cluster spawners emit.
    void SetUp() override {
        EffectsTest::SetUp();
        write8(player(0) + PF::kCharacterSlot, 9);
        write8(player(0) + E::kFacing, 1);
        write8(player(0) + E::kOnScreen, 1);
        setCounter(0);
    }
    // The counter is one byte, so larger arguments wrap at 256. That keeps the low three bits,
    // which decide when clusters are emitted: 264 is stored as 8, still a multiple of 8.
    static void setCounter(u32 n) { write8(wram(WorkRamGlobals::kBattleFrameCounter), static_cast<u8>(n)); }
    // Clears the flag before the run, so a 1 afterwards can only come from this frame. Calling it
    // advances the whole pool by one frame, so it must not be mixed with an extra run for the same
    // frame.
    static bool shownThisFrame(BoardAddress e) {
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
        return read8(e + E::kOnScreen) != 0;
    }
    // The one object `spawner` made at A6 = `source`, or 0.
    static BoardAddress spawnOne(void (*spawner)(), BoardAddress source = player(0)) {
        // Exactly one slot must have been used. A full pool, a spawner that declined, or one that
        // made two objects all give 0, which is why the pair spawner is called directly instead.
        const u8 before = freeSlots();
        gCpu.A6 = source;
        spawner();
        return freeSlots() == before - 1 ? gCpu.A4 : 0;
    }
    // True if the object's frame pointer lies in the first 24 bytes of animation `number`. The
    // table opens with 16-bit offsets relative to its own start, so animation 8 has its offset at
    // table + 16.
    static bool plays(BoardAddress e, u32 table, u32 number) {
        const BoardAddress first = table + read16(table + 2 * number);
        const BoardAddress frame = read32(e + E::kFramePointer);
        return frame >= first && frame < first + 24;
    }
    // Reads a 16.16 fixed-point field as signed, so that a leftward value compares as negative.
    static s32 fixed(BoardAddress e, u32 field) { return static_cast<s32>(read32(e + field)); }
};

TEST_F(SlotNineEffectsTest, AClusterShowsItsParticlesInTurnEachAdvancingEveryFourthFrame) {
    const BoardAddress cluster = spawnOne(&spawnEffect40);
    ASSERT_NE(cluster, 0u);
    EXPECT_EQ(read8(cluster + E::kObjectType), 40);
    runEffectObjects(); // set-up
    EXPECT_EQ(read16(cluster + E::kPaletteMode), 0x02FF);
    // Snapshots the four frame pointers, so that comparing before and after a run shows which
    // particle moved on.
    auto frames = [&] {
        std::array<u32, 4> f{};
        for (u32 n = 0; n < 4; ++n)
            f[n] = read32(cluster + kParticles + 0x10 * n);
        return f;
    };
    std::vector<u32> shown;
    // Eight frames give two visits to each of the four particles. The inner loop demands that only
    // the shown particle's pointer changes, which fails both if the others animate too and if the
    // shown one stalls.
    for (u32 frame = 0; frame < 8; ++frame) {
        const std::array<u32, 4> before = frames();
        ASSERT_TRUE(shownThisFrame(cluster)) << frame;
        const u32 k = read8(cluster + kShownParticle);
        shown.push_back(k);
        const std::array<u32, 4> after = frames();
        for (u32 n = 0; n < 4; ++n)
            EXPECT_EQ(after[n] != before[n], n == k) << "frame " << frame << " particle " << n;
        EXPECT_EQ(read32(cluster + E::kFramePointer), after[k]) << "shows the particle's frame";
        EXPECT_EQ(read16(cluster + E::kX), read16(cluster + kParticles + 0x10 * k + kParticleX));
    }
    EXPECT_EQ(shown, (std::vector<u32>{0, 1, 2, 3, 0, 1, 2, 3}));
    // The neutral sparkles have three frames: particle 0's third visit finds the last one's end.
    EXPECT_FALSE(shownThisFrame(cluster));
    // Reaching the end of one particle's animation ends the whole cluster: that run draws nothing
    // and sets routine 4, and the next run frees the slot.
    EXPECT_EQ(read8(cluster + E::kRoutine), 4);
    runEffectObjects();
    EXPECT_EQ(read8(cluster + E::kActive), 0);
}

// Subtypes 0 and 4 emit when the counter is a multiple of 4, subtype 2 only when it is a multiple
// of 8. Counter 4 is the case that tells them apart, and 6 shows that being even is not enough.
TEST_F(SlotNineEffectsTest, AClusterSpawnerEmitsOnlyOnItsFrames) {
    // (battleFrameCounter, spawnEffect40, spawnEffect40Sub2, spawnEffect40Sub4)
    for (const auto& [counter, made0, made2, made4] : {std::tuple<u8, bool, bool, bool>{0, true, true, true},
                                                       {4, true, false, true},
                                                       {8, true, true, true},
                                                       {1, false, false, false},
                                                       {6, false, false, false}}) {
        setupEffectPool();
        setCounter(counter);
        // Follows the order of the spawner list below, 0, 2, 4, and so must advance even when a
        // spawner makes nothing.
        u8 subtype = 0;
        for (const auto& [spawner, made] :
             {std::pair{&spawnEffect40, made0}, std::pair{&spawnEffect40Sub2, made2},
              std::pair{&spawnEffect40Sub4, made4}}) {
            const BoardAddress e = spawnOne(spawner);
            EXPECT_EQ(e != 0, made) << int(counter) << " subtype " << int(subtype);
            if (e != 0) {
                EXPECT_EQ(read8(e + E::kObjectSubtype), subtype);
                // The owner link is a 16-bit word made from the address, so it is compared through
                // the same conversion.
                EXPECT_EQ(read16(e + E::kOwner), wordFromAddress(player(0)));
            }
            subtype += 2;
        }
    }
}

TEST_F(SlotNineEffectsTest, TheSpawnersPlaceTheirObjectsByTheSourcesFacing) {
    // (spawner, subtype, dx facing 0, dy); the pair's second object mirrors its first.
    for (const u8 facing : {u8{0}, u8{1}}) {
        for (const auto& [spawner, subtype, dx, dy] :
             {std::tuple<void (*)(), u8, s16, s16>{&spawnEffect41Sub4, 4, -0x31, 0x52},
              {&spawnEffect41Sub14, 0x0E, 0, 0},
              {&spawnEffect41Sub16, 0x10, 0, 0},
              {&spawnEffect41Sub18, 0x12, 0, 0},
              {&spawnEffect41Sub20, 0x14, 0, 0},
              {&spawnEffect41Sub22, 0x16, 0, 0}}) {
            setupEffectPool();
            write8(player(0) + E::kFacing, facing);
            // No run follows the spawn, so the positions checked here are the spawner's own. The
            // set-up run may move the object again, as the flung flash test shows.
            const BoardAddress e = spawnOne(spawner);
            ASSERT_NE(e, 0u);
            EXPECT_EQ(read8(e + E::kObjectType), 41);
            EXPECT_EQ(read8(e + E::kObjectSubtype), subtype);
            // For subtype 4 the offset -0x31 gives x 200 - 49 = 151 with facing 0 and 200 + 49 =
            // 249 with facing 1. The height offset is not mirrored.
            EXPECT_EQ(static_cast<s16>(read16(e + E::kX)), 200 + (facing != 0 ? -dx : dx)) << int(subtype);
            EXPECT_EQ(static_cast<s16>(read16(e + E::kY)), 40 + dy) << int(subtype);
        }
        setupEffectPool();
        write8(player(0) + E::kFacing, facing);
        gCpu.A6 = player(0);
        spawnEffect41Pair();
        const std::vector<EffectCensusEntry> pair = effectsOfType(41);
        ASSERT_EQ(pair.size(), 2u);
        for (const EffectCensusEntry& e : pair) {
            // Subtype 0 lies 50 pixels to one side and its partner 50 to the other: 250 and 150
            // with facing 0, swapped with facing 1.
            const s16 dx = (e.subtype == 0 ? 0x32 : -0x32) * (facing != 0 ? -1 : 1);
            EXPECT_EQ(static_cast<s16>(read16(e.object + E::kX)), 200 + dx) << int(e.subtype);
            EXPECT_EQ(read16(e.object + E::kY), 40 + 0x54);
        }
    }
    // One slot left: the pair makes its first object only.
    setupEffectPool();
    while (freeSlots() > 1)
        take();
    gCpu.A6 = player(0);
    spawnEffect41Pair();
    EXPECT_EQ(freeSlots(), 0);
    ASSERT_EQ(effectsOfType(41).size(), 1u) << "the first glow only";
    EXPECT_EQ(effectsOfType(41)[0].subtype, 0);
}

// Two independent events each toggle the display priority between 4 and 2: the x acceleration
// changing sign, and the third countdown running out. The test logs the frames of both events and
// of the observed changes, then compares the sets.
TEST_F(SlotNineEffectsTest, TheOrbitChangesSidesAtEachXReversalAndEachEndOfItsThirdCountdown) {
    const BoardAddress orbit = spawnOne(&spawnEffect41Sub4);
    runEffectObjects();
    EXPECT_EQ(read8(orbit + E::kDisplayPriority), 4);
    EXPECT_EQ(read8(orbit + E::kShowDuringOverride), 1);
    std::set<u32> reversals, swapEnds, changes;
    u8 priority = 4;
    for (u32 frame = 0; frame < 400; ++frame) {
        setCounter(frame | 1); // no clusters: the slots stay free
        // Both values must be read before the run, because an event is recognised by the
        // difference that one run makes. Zero acceleration counts as positive.
        const s32 accelX = fixed(orbit, E::kAccelX);
        const u8 swap = read8(orbit + kSwapCountdown);
        runEffectObjects();
        if ((fixed(orbit, E::kAccelX) < 0) != (accelX < 0))
            reversals.insert(frame);
        if (read8(orbit + kPhase) == 4 && swap == 0 && read8(orbit + kSwapCountdown) == 0x27)
            swapEnds.insert(frame);
        const u8 now = read8(orbit + E::kDisplayPriority);
        ASSERT_TRUE(now == 2 || now == 4) << frame;
        if (now != priority)
            changes.insert(frame);
        priority = now;
    }
    EXPECT_GE(reversals.size(), 10u);
    EXPECT_GE(swapEnds.size(), 5u);
    // Builds the frames on which exactly one event happened. When both fall on one frame the
    // priority goes 4, 2, 4 within the run and looks unchanged, so that frame must not be
    // expected.
    std::set<u32> expected;
    for (const u32 f : reversals)
        if (swapEnds.count(f) == 0)
            expected.insert(f);
    for (const u32 f : swapEnds)
        if (reversals.count(f) == 0)
            expected.insert(f);
    EXPECT_EQ(changes, expected) << "a frame with both changes sides twice";
    EXPECT_EQ(read8(orbit + E::kRoutine), 2) << "never ends by itself";
    setWram8(WorkRamGlobals::kEffectStopFlag, 1);
    runEffectObjects();
    runEffectObjects();
    runEffectObjects();
    EXPECT_EQ(read8(orbit + E::kActive), 0) << "the stop ends it: 4, 6, released";
}

TEST_F(SlotNineEffectsTest, CirclingTheOrbitEmitsAClusterEveryEighthFrame) {
    const BoardAddress orbit = spawnOne(&spawnEffect41Sub4);
    u32 frame = 1;
    // The limit of 50 keeps an orbit that never reaches phase 4 from hanging the test. The counter
    // follows the frame number here, so multiples of 8 can occur without producing a cluster.
    while (read8(orbit + kPhase) != 4 && frame < 50) {
        setCounter(frame++);
        runEffectObjects();
    }
    EXPECT_EQ(effectsOfType(40).size(), 0u) << "none before it circles";
    for (const u32 end = frame + 40; frame < end; ++frame) {
        setCounter(frame);
        runEffectObjects();
        u32 made = 0;
        // A cluster still at routine 0 was made during this run and has not had its set-up run;
        // older ones have moved on and are not counted again. The 40 frames contain exactly five
        // multiples of 8.
        for (const EffectCensusEntry& e : effectsOfType(40))
            if (e.routine == 0) {
                ++made;
                // The orbit itself is the source of these clusters, not the player who owns the
                // orbit.
                EXPECT_EQ(read16(e.object + E::kOwner), wordFromAddress(orbit));
                EXPECT_EQ(read8(e.object + E::kObjectSubtype), 2);
            }
        EXPECT_EQ(made, (frame & 7) == 0 ? 1u : 0u) << frame;
    }
}

TEST_F(SlotNineEffectsTest, TheOrbitFlashesItsColoursEveryThirdFrame) {
    write16(player(0) + E::kPaletteMode, 0x0305); // mode 5, colour row 3
    const BoardAddress orbit = spawnOne(&spawnEffect41Sub4);
    runEffectObjects();
    std::vector<u16> palettes;
    for (u32 frame = 0; frame < 12; ++frame) {
        // Odd counters are never multiples of 8, so no cluster is emitted while the colours are
        // recorded.
        setCounter(2 * frame + 1);
        runEffectObjects();
        palettes.push_back(read16(orbit + E::kPaletteMode));
    }
    // The high byte is the colour row and the low byte the mode, so row 3 + 1 = 4 with mode 0xFF
    // gives 0x04FF. The colours switch at frames 2, 5, 8 and 11: two frames of the owner's palette
    // first, then runs of three.
    const u16 own = 0x0305, flash = 0x04FF; // mode 0xFF, the owner's row + 1
    EXPECT_EQ(palettes,
              (std::vector<u16>{own, own, flash, flash, flash, own, own, own, flash, flash, flash, own}));
}

TEST_F(SlotNineEffectsTest, TheFlungFlashFliesSeventeenFramesThenBlinksOutInEight) {
    const BoardAddress flash = spawnOne(&spawnEffect41Sub16);
    runEffectObjects();
    EXPECT_EQ(read16(flash + E::kX), 200 - 0x60) << "facing +x: the offset mirrored";
    // 12 pixels a frame, losing 0xC000, or 0.75 pixel, each frame: 12 / 0.75 = 16 steps bring it
    // to a stop.
    EXPECT_EQ(read32(flash + E::kVelX), 0x000C0000u);
    EXPECT_EQ(read32(flash + E::kAccelX), 0xFFFF4000u);
    std::vector<bool> shown;
    while (read8(flash + E::kRoutine) == 2 && shown.size() < 40)
        shown.push_back(shownThisFrame(flash));
    std::vector<bool> expected(17, true);
    // The blink alternates in pairs, two frames hidden and two shown, for eight frames. The ninth
    // entry is the run that leaves routine 2, which still draws the object.
    for (const bool b : {false, false, true, true, false, false, true, true, true})
        expected.push_back(b);
    EXPECT_EQ(shown, expected);
    EXPECT_GT(read16(flash + E::kX), 200 - 0x60) << "flung toward its facing, slowing";
    runEffectObjects();
    runEffectObjects();
    EXPECT_EQ(read8(flash + E::kActive), 0);
}

TEST_F(SlotNineEffectsTest, ALeapingPieceLandsOnTheOwnersFloorBlinksOnOddCountersAndEndsAfter24Frames) {
    // Player 0 spawns the piece, but set-up places it relative to player 1, so that player's
    // facing has to be written first: x 300 - 64 = 236, moving 2 pixels a frame toward lower x.
    write8(player(1) + E::kFacing, 0);
    const BoardAddress piece = spawnOne(&spawnEffect41Sub22);
    runEffectObjects();
    EXPECT_EQ(read16(piece + E::kX), 300 - 0x40);
    EXPECT_EQ(read16(piece + E::kY), 40 + 0x40);
    EXPECT_EQ(read32(piece + E::kVelX), 0xFFFE0000u);
    u32 frame = 0;
    while (read8(piece + kPhase) == 0 && frame < 100) {
        // The counter passes through odd and even values in flight, and the piece must be drawn on
        // all of them: blinking starts only after landing.
        setCounter(frame++);
        ASSERT_TRUE(shownThisFrame(piece));
    }
    ASSERT_EQ(read8(piece + kPhase), 2);
    EXPECT_EQ(read16(piece + E::kY), 40) << "on its owner's floor";
    u32 runs = 0;
    while (read8(piece + E::kRoutine) == 2 && runs < 50) {
        setCounter(frame);
        const bool shown = shownThisFrame(piece);
        ++runs;
        // The 24th run leaves routine 2, so it is counted in `runs` but its visibility is not
        // checked.
        if (read8(piece + E::kRoutine) == 2) {
            EXPECT_EQ(shown, (frame & 1) == 0) << frame;
        }
        ++frame;
    }
    EXPECT_EQ(runs, 24u);
}

TEST_F(SlotNineEffectsTest, AFallingPieceRestsOnItsOwnersFloor) {
    const BoardAddress piece = spawnOne(&spawnEffect41Sub18);
    runEffectObjects();
    EXPECT_EQ(read16(piece + E::kX), 200 - 0x38);
    for (u32 frame = 0; frame < 100 && read8(piece + kPhase) == 0; ++frame)
        runEffectObjects();
    EXPECT_EQ(read16(piece + E::kY), 40);
    EXPECT_TRUE(plays(piece, propEffectsData(PropEffectsData::kGlowEffectAnimations), 0x0A));
    // Taken after landing and compared 50 frames later, to show that the landing animation stays
    // on one frame and does not loop.
    const u32 restingFrame = read32(piece + E::kFramePointer);
    for (u32 frame = 0; frame < 50; ++frame)
        ASSERT_TRUE(shownThisFrame(piece));
    EXPECT_EQ(read32(piece + E::kFramePointer), restingFrame) << "rests";
    EXPECT_EQ(read16(piece + E::kY), 40);
}

TEST_F(SlotNineEffectsTest, ASwayingGlowHoldsWhileItsOwnerIsOffScreenAndClosesOnTheCue) {
    setWram8(WorkRamGlobals::kFightInactive, 0xFF);
    gCpu.A6 = player(0);
    spawnEffect41Pair();
    // Either glow of the pair would do, as both have the same owner; the first in the census is
    // used.
    const BoardAddress glow = effectsOfType(41)[0].object;
    runEffectObjects();
    runEffectObjects();
    EXPECT_EQ(read8(glow + kPhase), 2);
    for (u32 n = 0; n < 5; ++n) {
        setCounter(2 * n + 1);
        runEffectObjects();
    }
    // Hiding the owner freezes the glow's movement and colours, yet the glow itself goes on being
    // drawn. Full 32-bit positions are compared so that a shift of less than a pixel would show.
    write8(player(0) + E::kOnScreen, 0);
    const u32 x = read32(glow + E::kPosX), y = read32(glow + E::kPosY);
    const u16 palette = read16(glow + E::kPaletteMode);
    for (u32 n = 0; n < 10; ++n) {
        setCounter(2 * n + 1);
        EXPECT_TRUE(shownThisFrame(glow));
    }
    EXPECT_EQ(read32(glow + E::kPosX), x) << "held";
    EXPECT_EQ(read32(glow + E::kPosY), y);
    EXPECT_EQ(read16(glow + E::kPaletteMode), palette) << "its colours held too";
    write8(player(0) + E::kOnScreen, 1);
    runEffectObjects();
    EXPECT_NE(read32(glow + E::kPosX), x) << "sways again";
    // The cue is read from the owner. One run takes the glow from phase 2 to phase 4 and starts
    // animation 8, after whose end the slot is released.
    write8(player(0) + PF::kFrameCue, 1);
    runEffectObjects();
    EXPECT_EQ(read8(glow + kPhase), 4);
    EXPECT_TRUE(plays(glow, propEffectsData(PropEffectsData::kGlowEffectAnimations), 8));
    for (u32 n = 0; n < 20 && read8(glow + E::kActive) != 0; ++n)
        runEffectObjects();
    EXPECT_EQ(read8(glow + E::kActive), 0) << "ends with its closing animation";
}

TEST_F(SlotNineEffectsTest, WhileTheActionIsFrozenTheyAreShownButNeitherMoveNorCount) {
    // The leaping piece suits this test because its height changes from the first run after
    // set-up, so a single run after the freeze is enough to prove that it resumes.
    const BoardAddress piece = spawnOne(&spawnEffect41Sub22);
    runEffectObjects();
    setWram8(WorkRamGlobals::kActionFreeze, 1);
    const u32 y = read32(piece + E::kPosY), frame = read32(piece + E::kFramePointer);
    for (u32 n = 0; n < 10; ++n)
        EXPECT_TRUE(shownThisFrame(piece));
    EXPECT_EQ(read32(piece + E::kPosY), y);
    EXPECT_EQ(read32(piece + E::kFramePointer), frame);
    setWram8(WorkRamGlobals::kActionFreeze, 0);
    runEffectObjects();
    EXPECT_NE(read32(piece + E::kPosY), y);
}

TEST_F(SlotNineEffectsTest, ASubtypePastTheTablesFailsTheAssertion) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds only count bad data";
#else
    // In this style the test binary is started again for the death test, so the failing run
    // happens in a child process and this process keeps its own pool and fault counts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const BoardAddress e = take();
            effects::writeEffectHeader(e, 41, 0x18);
            runEffectObjects();
        },
        "bad computed jump: effect41SetupTable");
#endif
}

TEST_F(SlotNineEffectsTest, WithTheAssertionOffABadSubtypeIsCountedOnceAndReleased) {
    const BadJumpAssertionsOff countedOnly;
    // (type, subtype, routine at the bad frame)
    for (const auto& [type, subtype, routine] :
         {std::tuple<u8, u8, u8>{41, 0x18, 0}, {41, 0x18, 2}, {41, 0x17, 0}, {40, 6, 0}}) {
        setupEffectPool();
        clearAddressSpaceFaults();
        const BoardAddress e = take();
        effects::writeEffectHeader(e, type, subtype);
        // The spawner is bypassed here, so the owner link has to be written by hand.
        write16(e + E::kOwner, wordFromAddress(player(0)));
        write8(e + E::kRoutine, routine);
        runEffectObjects();
        // The second run shows that the bad object is gone: had it stayed active, it would be
        // counted again and the total would exceed 1.
        runEffectObjects();
        EXPECT_EQ(read8(e + E::kActive), 0) << int(type) << " " << int(subtype);
        EXPECT_EQ(addressSpaceFaults().calls, 1u) << int(type) << " " << int(subtype);
        EXPECT_EQ(freeSlots(), 32);
        clearAddressSpaceFaults();
    }
}

} // namespace
