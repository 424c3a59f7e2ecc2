/*
 * Runs the spawners of effect types 57, 59, 65 and 66, and the helpers that effects share, through
 * the register globals. For a spawner A6 names the owner, D0 carries the index or subtype where
 * one is taken, and A4 returns the new record. The first fixture checks what reaches the effect
 * pool, the sound ring and the random state, with slots free and with none. The second builds a
 * running record by hand and calls the guards, the animation step and the owner load on it, with
 * A6 now pointing at the effect itself.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <set>
#include <tuple>
#include <utility>

namespace {

using namespace board;

class PropSpawnersTest : public EffectsTest {
protected:
    // Takes records until take() answers 0 and gives none back, so a test needs setupEffectPool()
    // before it can spawn again.
    static void fillPool() {
        while (take() != 0) {
        }
    }
};

TEST_F(PropSpawnersTest, EachSpawnerMakesItsTypeOwnedByA6AndLeavesItInA4) {
    struct Case {
        void (*spawner)();
        u32 d0;
        u8 type, subtype;
    };
    // D0 is read in two ways: the type 66 spawner doubles its index (3 gives subtype 6, 4 gives
    // 8), while spawnEffect57BySubtype uses D0 as the subtype itself.
    for (const Case& c : {Case{&spawnEffect57Sub0, 0, 57, 0}, Case{&spawnEffect57Sub1, 0, 57, 1},
                          Case{&spawnEffect65, 0, 65, 0}, Case{&spawnEffect66ByIndex, 0, 66, 0},
                          Case{&spawnEffect66ByIndex, 3, 66, 6}, Case{&spawnEffect66ByIndex, 4, 66, 8},
                          Case{&spawnEffect59, 0, 59, 1}, Case{&spawnEffect59Centre, 0, 59, 1},
                          Case{&spawnEffect57BySubtype, 5, 57, 5}, Case{&spawnEffect57BySubtype, 8, 57, 8}}) {
        // A fresh pool for each case lets the count of one below prove that the call made a single
        // object; type 66 comes up three times in the table.
        setupEffectPool();
        gCpu.A6 = player(1);
        gCpu.D0 = c.d0;
        c.spawner();
        const auto made = effectsOfType(c.type);
        ASSERT_EQ(made.size(), 1u) << int(c.type) << "/" << int(c.subtype);
        EXPECT_EQ(made[0].subtype, c.subtype) << int(c.type);
        EXPECT_EQ(made[0].routine, 0) << "the start runs at the next pass";
        EXPECT_EQ(gCpu.A4, made[0].object);
        EXPECT_EQ(gCpu.A6, player(1));
        EXPECT_EQ(read16(made[0].object + E::kOwner), wordFromAddress(player(1)));
    }
}

TEST_F(PropSpawnersTest, AnEmptyPoolOrAnIndexPastTheFiveHeadersMakesNothing) {
    // 5 is the first index past 0 to 4. 0xFFFF would read as -1 in a signed word comparison and
    // slip under an upper bound.
    for (u32 index : {5u, 0xFFFFu}) {
        gCpu.A6 = player(0);
        gCpu.D0 = index;
        spawnEffect66ByIndex();
        EXPECT_TRUE(effectCensus().empty()) << index;
    }
    // From here D0 is 0, a valid index, so a spawner that makes nothing does so because of the
    // full pool alone.
    fillPool();
    const auto before = effectCensus();
    for (void (*spawner)() : {&spawnEffect57Sub0, &spawnEffect57Sub1, &spawnEffect65, &spawnEffect66ByIndex,
                              &spawnEffect59, &spawnEffect59Centre, &spawnEffect57BySubtype}) {
        clearSoundRequestRing();
        const u16 seed = read16(workRamGlobal(WorkRamGlobals::kRandomState));
        gCpu.A6 = player(0);
        gCpu.D0 = 0;
        // The marker in A4 must survive: a spawner that finds no slot leaves A4 as it was, so A4
        // alone can't tell a caller that an object was made.
        gCpu.A4 = 0x1234;
        spawner();
        EXPECT_EQ(gCpu.A4, 0x1234u);
        EXPECT_TRUE(queuedSoundCodes().empty()) << "no burst, no sound";
        EXPECT_EQ(read16(workRamGlobal(WorkRamGlobals::kRandomState)), seed) << "no draw";
    }
    EXPECT_EQ(effectCensus().size(), before.size());
    EXPECT_EQ(freeSlots(), 0);
}

TEST_F(PropSpawnersTest, BombBurstsLieAtTheirOffsetsWithTheirAnimationsAndTheSideSound) {
    // Every draw lands on one of the 16 pairs, never mirrored by the owner's facing.
    const std::set<std::pair<s16, s16>> pairs = {{0x10, 0x20},  {0x20, 0x30},  {-0x10, 0x40}, {-0x20, 0x50},
                                                 {-0x24, 0x28}, {-0x34, 0x38}, {0x24, 0x48},  {0x34, 0x58},
                                                 {0x48, 0x24},  {0x58, 0x34},  {-0x48, 0x44}, {-0x58, 0x54},
                                                 {-0x38, 0x18}, {-0x48, 0x28}, {0x18, 0x38},  {0x18, 0x48}};
    // Collects the distinct offsets over 200 spawns. The random state has to carry on from one
    // spawn to the next, since the pool setup in between must not start the draws again.
    std::set<std::pair<s16, s16>> seen;
    write8(player(0) + E::kFacing, 1);
    for (u32 n = 0; n < 200; ++n) {
        setupEffectPool();
        clearSoundRequestRing();
        gCpu.A6 = player(0);
        spawnEffect59();
        const BoardAddress e = gCpu.A4;
        // Player 0 stands at x 200 on floor 40, so a burst at (216, 72) gives the pair (0x10,
        // 0x20), and one at x 112 gives -0x58.
        const std::pair<s16, s16> at{static_cast<s16>(read16(e + E::kX) - 200),
                                     static_cast<s16>(read16(e + E::kY) - 40)};
        ASSERT_TRUE(pairs.count(at)) << at.first << ", " << at.second;
        seen.insert(at);
        ASSERT_EQ(read8(e + SlotFourteenPropField::kAnimation), 0x52);
        ASSERT_EQ(read8(e + E::kDisplayPriority), 6);
        ASSERT_EQ(read8(e + E::kShowDuringOverride), 1);
        ASSERT_EQ(queuedSoundCodes(), (std::vector<u32>{0x264}));
    }
    EXPECT_EQ(seen.size(), 16u) << "every pair is reachable";
    setupEffectPool();
    clearSoundRequestRing();
    gCpu.A6 = player(1);
    spawnEffect59Centre();
    // The centred burst takes the owner's x of 300 without an offset, and its sound code is 0x500
    // above the one for player 0.
    EXPECT_EQ(read16(gCpu.A4 + E::kX), 300);
    EXPECT_EQ(read16(gCpu.A4 + E::kY), 56);
    EXPECT_EQ(read8(gCpu.A4 + SlotFourteenPropField::kAnimation), 0x51);
    EXPECT_EQ(read8(gCpu.A4 + E::kShowDuringOverride), 1);
    EXPECT_EQ(queuedSoundCodes(), (std::vector<u32>{0x764})) << "side 1";
}

// --- the shared shape of the prop types ---

class EffectConventionsTest : public EffectsTest {
protected:
    // A record already in routine 2, so no start routine has to run first. The tests recognise an
    // ended effect by its move from 2 to 4.
    BoardAddress prop() {
        const BoardAddress e = take();
        write8(e, 1);
        write8(e + E::kObjectType, 57);
        write8(e + E::kRoutine, 2);
        write16(e + E::kOwner, wordFromAddress(player(0)));
        write16(e + E::kX, 220);
        return e;
    }
};

TEST_F(EffectConventionsTest, TheRunGuardsEndOrHoldInTheirOrder) {
    using effects::GuardOutcome;
    struct Case {
        u8 guards, stop, freeze;
        u16 ownerSlot;
        GuardOutcome outcome;
    };
    // The kept slot is 5.
    for (const Case& c : {
             Case{effects::kGuardEffectStop, 1, 0, 5, GuardOutcome::Ended},
             Case{effects::kGuardEffectStop, 0, 1, 9, GuardOutcome::Run},
             Case{effects::kGuardOwnerSlot, 0, 0, 9, GuardOutcome::Ended},
             Case{effects::kGuardOwnerSlot, 1, 1, 5, GuardOutcome::Run},
             Case{effects::kGuardActionFreeze, 1, 1, 9, GuardOutcome::ShowOnly},
             Case{effects::kGuardActionFreeze, 0, 0, 9, GuardOutcome::Run},
             Case{effects::kGuardOwnerSlot | effects::kGuardActionFreeze, 0, 1, 9, GuardOutcome::Ended},
             Case{effects::kGuardEffectStop | effects::kGuardOwnerSlot | effects::kGuardActionFreeze, 0, 1, 5,
                  GuardOutcome::ShowOnly},
             Case{0, 1, 1, 9, GuardOutcome::Run},
         }) {
        setupEffectPool();
        const BoardAddress e = prop();
        write8(e + E::kKeptSlot5F, 5);
        write16(player(0) + PlayerField::kCharacterSlot, c.ownerSlot);
        write8(workRamGlobal(WorkRamGlobals::kEffectStopFlag), c.stop);
        write8(workRamGlobal(WorkRamGlobals::kActionFreeze), c.freeze);
        gCpu.A6 = e;
        const GuardOutcome got = effects::testEffectGuards(c.guards);
        EXPECT_EQ(got, c.outcome) << int(c.guards) << " stop " << int(c.stop) << " slot " << c.ownerSlot;
        // Only Ended touches the routine. ShowOnly leaves it at 2, so the effect can go on when
        // the freeze is over.
        EXPECT_EQ(read8(e + E::kRoutine), c.outcome == GuardOutcome::Ended ? 4 : 2) << int(c.guards);
    }
    // The last table case left both flags at 1.
    write8(workRamGlobal(WorkRamGlobals::kEffectStopFlag), 0);
    write8(workRamGlobal(WorkRamGlobals::kActionFreeze), 0);
    // A type that keeps the slot in its subtype byte.
    const BoardAddress e = prop();
    // The second argument names the byte that holds the kept slot; here the subtype 3 is compared
    // with the owner's slot 3.
    write8(e + E::kObjectSubtype, 3);
    write16(player(0) + PlayerField::kCharacterSlot, 3);
    gCpu.A6 = e;
    EXPECT_EQ(effects::testEffectGuards(effects::kGuardOwnerSlot, E::kObjectSubtype), GuardOutcome::Run);
}

TEST_F(EffectConventionsTest, PlayOnceStepsAndShowsUntilTheEndThenGoesUnshown) {
    const BoardAddress e = prop();
    gCpu.A6 = e;
    effects::startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), 3);
    const BoardAddress first = read32(e + E::kFramePointer);
    u32 shownPasses = 0;
    for (u32 pass = 0; pass < 10 && read8(e + E::kRoutine) == 2; ++pass) {
        // Cleared before each pass, so that the flag tells whether this very pass showed the
        // effect and can be added up as 0 or 1.
        write8(e + E::kOnScreen, 0);
        gCpu.A6 = e;
        playEffectOnceThenRelease();
        EXPECT_EQ(gCpu.A6, e);
        shownPasses += read8(e + E::kOnScreen);
    }
    EXPECT_EQ(read8(e + E::kRoutine), 4);
    EXPECT_EQ(read8(e + E::kOnScreen), 0) << "not shown on the pass that ends it";
    // Two frames of two passes each are shown; the fifth pass reaches the last frame, sets routine
    // 4 and shows nothing. The limit of 10 passes only stops a loop that would not end.
    EXPECT_EQ(shownPasses, 4u) << "two frames of two before the last frame is reached";
    EXPECT_EQ(read32(e + E::kFramePointer), first + 16) << "stopped on the last frame";
    // Shown unchanged: the frame and its timer stay as they are.
    write8(e + E::kRoutine, 2);
    const u16 timer = read16(e + E::kFrameTimer);
    gCpu.A6 = e;
    showEffectUnchanged();
    EXPECT_EQ(read8(e + E::kOnScreen), 1);
    EXPECT_EQ(read32(e + E::kFramePointer), first + 16);
    EXPECT_EQ(read16(e + E::kFrameTimer), timer);
}

TEST_F(EffectConventionsTest, TheOwnerLoadWidensTheOwnerWord) {
    const BoardAddress e = prop();
    gCpu.A6 = e;
    // A4 starts at 0, so the full address of player 0 can come only from the load, which rebuilds
    // it from the 16-bit owner word in the record.
    gCpu.A4 = 0;
    loadEffectOwner();
    EXPECT_EQ(gCpu.A4, player(0));
    EXPECT_EQ(gCpu.A6, e);
}

} // namespace
