/*
 * Tests the copies that replay a player's recorded trail of pictures and positions. The fixture
 * plays the writer: push advances a side's index word and stores one 8-byte entry in that side's
 * ring, and frame runs the writer before the effects, so a copy reads a ring that already holds
 * the current frame. Spawners are called with the player in A6, their copies are found by type and
 * delay, and the tests follow one from set-up through waiting and replaying to its release.
 * Registers, work RAM and the effect pool are shared state, so loops that count copies rebuild the
 * pool for each case.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

using namespace board;
using TrailT = TrailCopyField;

// Player 0 (sideIndex 0) writes its trail ring: entry n has x 1000 + n, y 500 + n, and the facing
// bit on odd n.
class TrailCopiesTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // The players differ in side index and palette number, 0x10 and 0x11, so a copy made from
        // the wrong record shows in the checks.
        for (u32 n = 0; n < 2; ++n) {
            write8(player(n) + PlayerField::kSideIndex, static_cast<u8>(n));
            write8(player(n) + E::kOnScreen, 1);
            write8(player(n) + E::kPaletteMode, 2);
            write8(player(n) + E::kPaletteNumber, static_cast<u8>(0x10 + n));
            write32(player(n) + E::kSpriteAttributeOr, 0x12345678u);
            // Spawner A's copies carry 0x100002 as their kept state, so an owner in this state
            // keeps them alive. A test ends them by writing another long here.
            write32(player(n) + PlayerField::kRoutine, 0x00100002u);
        }
        // Side 0 needs a newest entry before a test spawns, since a new copy takes over the index
        // word as its starting point.
        for (u32 n = 0; n < 4; ++n)
            push(0);
    }
    // A ring is 0x400 bytes, 128 entries of 8, and the rings lie one after another: side 1 starts
    // at 0x400.
    static BoardAddress ring(u32 side) {
        return workRamGlobal(WorkRamGlobals::kTrailRings + static_cast<s32>(0x400 * side));
    }
    // The word holds the byte offset of the newest entry, not its number: entry 5 is stored as 40.
    static BoardAddress indexWord(u32 side) {
        return workRamGlobal(WorkRamGlobals::kTrailOffsets + static_cast<s32>(2 * side));
    }
    // The writer's step: advance, then write the newest entry.
    static void push(u32 side) {
        // The mask keeps the offset inside the ring: 0x3F8 + 8 = 0x400 becomes 0, so entry 0
        // follows entry 127.
        const u16 offset = static_cast<u16>((read16(indexWord(side)) + 8) & 0x3FF);
        write16(indexWord(side), offset);
        const u32 n = offset / 8;
        // Facing and picture address share one long, which a copy has to split again: entry 5 is
        // stored as 0x80200005.
        write32(ring(side) + offset, (0x00200000u + n) | ((n & 1) != 0 ? 0x80000000u : 0));
        write16(ring(side) + offset + 4, static_cast<u16>(1000 + n));
        write16(ring(side) + offset + 6, static_cast<u16>(500 + n));
    }
    // One battle frame: the writer, then the effects; the copy's shown flag is cleared first.
    static void frame(BoardAddress copy) {
        push(0);
        // With the flag cleared before the run, a 1 afterwards was written in this frame and is
        // not left from the one before.
        write8(copy + E::kOnScreen, 0);
        runEffectObjects();
    }
    static std::vector<BoardAddress> copiesOfType(u8 type) {
        std::vector<BoardAddress> found;
        for (const auto& e : effectsOfType(type))
            found.push_back(e.object);
        return found;
    }
    // The copies of one spawn differ in their delay, which picks one out. A type 11 copy counts
    // this byte down while it waits, so look it up before running frames. 0 means no match.
    static BoardAddress copyWithDelay(u8 type, u8 delay) {
        for (const auto& e : effectsOfType(type))
            if (read8(e.object + TrailT::kReplayDelay) == delay)
                return e.object;
        return 0;
    }
    static void leaveFree(u8 count) {
        while (freeSlots() > count)
            take();
    }
};

TEST_F(TrailCopiesTest, TakingThreeObjectsGivesThemInAscendingOrderOrNoneAtAll) {
    // Scramble the pool: the next three are taken in descending order.
    const BoardAddress a = take(), b = take(), c = take();
    // Slots come back last released first, so plain takes would now give c, b, a. The call under
    // test has to sort them, with b in the middle either way.
    for (BoardAddress e : {a, b, c}) {
        gCpu.A6 = e;
        releaseEffectObject();
    }
    // Marker values: D0 and D1 must come through the call unchanged, while D2 and the flags report
    // the result.
    gCpu.D0 = 0x11111111;
    gCpu.D1 = 0x22222222;
    takeThreeEffectObjects();
    EXPECT_EQ(gCpu.D2, 1u);
    EXPECT_NE(gCpu.flagResult, 0);
    EXPECT_EQ(gCpu.flagCarry, 0);
    EXPECT_LT(gCpu.A2, gCpu.A3);
    EXPECT_LT(gCpu.A3, gCpu.A4);
    EXPECT_EQ(std::vector<BoardAddress>({gCpu.A2, gCpu.A3, gCpu.A4}),
              (std::vector<BoardAddress>{std::min({a, b, c}), b, std::max({a, b, c})}));
    EXPECT_EQ(gCpu.D0, 0x11111111u);
    EXPECT_EQ(gCpu.D1, 0x22222222u);

    // Two free slots are one too few: the call reports 0, takes neither slot and leaves A2 as it
    // was. A2 is read after the pool is drained, so the draining cannot disturb the comparison.
    leaveFree(2);
    const BoardAddress a2 = gCpu.A2;
    takeThreeEffectObjects();
    EXPECT_EQ(gCpu.D2, 0u);
    EXPECT_EQ(gCpu.flagResult, 0);
    EXPECT_EQ(freeSlots(), 2);
    EXPECT_EQ(gCpu.A2, a2);
}

TEST_F(TrailCopiesTest, TheTrailReadersFindTheRingAndStepWrapsAtItsEnd) {
    // With a side number in D0, the reader returns the address of that side's index word in A1 and
    // the offset stored there in D1.
    gCpu.D0 = 1;
    getTrailBySideEntry();
    EXPECT_EQ(gCpu.A1, indexWord(1));
    EXPECT_EQ(lowWord(gCpu.D1), read16(indexWord(1)));

    const BoardAddress e = take();
    write8(e + TrailT::kTrailNumber, 0);
    // This is the last entry of the ring, so one step has to wrap to offset 0 and read the entry
    // written below.
    write16(e + TrailT::kTrailIndex, 0x3F8);
    write32(e + TrailT::kPosX, (7u << 16) | 0x8000); // the fraction stays
    // The set top bit must become facing 1, and the rest the frame pointer 0x00123456.
    write32(ring(0), 0x80123456u);
    write16(ring(0) + 4, 77);
    write16(ring(0) + 6, 88);
    gCpu.A6 = e;
    getTrailOfEffect();
    EXPECT_EQ(gCpu.A1, ring(0));
    stepTrailCopy();
    EXPECT_EQ(read16(e + TrailT::kTrailIndex), 0);
    EXPECT_EQ(read32(e + E::kFramePointer), 0x00123456u);
    EXPECT_EQ(read8(e + E::kFacing), 1);
    EXPECT_EQ(read16(e + E::kX), 77);
    EXPECT_EQ(read16(e + E::kY), 88);
    EXPECT_EQ(read32(e + E::kPosX), (77u << 16) | 0x8000);

    // A number past the two sides still selects its own ring, 0xC00 bytes in. D0 is left as 3 * 4
    // = 12, the number scaled to four-byte steps.
    write8(e + TrailT::kTrailNumber, 3);
    getTrailOfEffect();
    EXPECT_EQ(gCpu.A1, ring(3));
    EXPECT_EQ(lowWord(gCpu.D0), 12);
}

TEST_F(TrailCopiesTest, ATypeThreeCopyWaitsItsDelayThenReplaysTheTrailFromItsSpawn) {
    // Read before the spawn, because each frame moves the index word on. If it is 32, set-up puts
    // the copy at 40, two runs wait, and the third shows entry 48 / 8 = 6 with x 1006, while the
    // writer has reached entry 8.
    const u16 newest = read16(indexWord(0));
    gCpu.A6 = player(0);
    spawnTrailCopiesA();
    const BoardAddress copy = copyWithDelay(3, 2);
    ASSERT_NE(copy, 0u);
    write8(player(0) + PlayerField::kPaletteEffect, 0);
    frame(copy); // set-up: the entry after the spawn-time newest, not shown
    EXPECT_EQ(read16(copy + TrailT::kTrailIndex), (newest + 8) & 0x3FF);
    EXPECT_EQ(read32(copy + E::kSpriteAttributeOr), 0x12345678u);
    EXPECT_EQ(read8(copy + E::kDisplayPriority), 4);
    EXPECT_EQ(read8(copy + E::kOnScreen), 0);
    frame(copy);
    EXPECT_EQ(read8(copy + E::kOnScreen), 0) << "first run";
    frame(copy);
    EXPECT_EQ(read8(copy + E::kOnScreen), 0) << "second run";
    frame(copy);
    EXPECT_EQ(read8(copy + E::kOnScreen), 1) << "third run";
    const u32 shown = ((newest + 16) & 0x3FF) / 8;
    EXPECT_EQ(read16(copy + E::kX), 1000 + shown);
    EXPECT_EQ(read8(copy + E::kFacing), shown & 1);
    // From now on one entry a frame, as many behind the newest as the writer ran before it started.
    for (u32 f = 0; f < 3; ++f) {
        frame(copy);
        EXPECT_EQ(read16(copy + E::kX), 1000 + shown + 1 + f);
        EXPECT_EQ(read8(copy + E::kOnScreen), 1);
    }
    // The owner off screen: it keeps stepping, unshown.
    write8(player(0) + E::kOnScreen, 0);
    frame(copy);
    // Without steps on hidden frames, the copy would come back one entry further behind for each
    // of them.
    EXPECT_EQ(read16(copy + E::kX), 1000 + shown + 4);
    EXPECT_EQ(read8(copy + E::kOnScreen), 0);
    write8(player(0) + E::kOnScreen, 1);
    // The owner leaves its state: one more picture, released on the next frame.
    write32(player(0) + PlayerField::kRoutine, 0x55100004u);
    frame(copy);
    EXPECT_EQ(read8(copy + E::kOnScreen), 1);
    EXPECT_EQ(read16(copy + E::kX), 1000 + shown + 5);
    // Routine goes to 4 in the run that notices the change, while the slot stays active. The
    // release is left to the run after it, so the object is still a live record in between.
    EXPECT_EQ(read8(copy + E::kRoutine), 4);
    EXPECT_NE(read8(copy + E::kActive), 0);
    frame(copy);
    EXPECT_EQ(read8(copy + E::kActive), 0);
}

// Only the low three bytes count: 0xAB100002 and 0x00100002 both reduce to 0x100002. Six frames
// cover set-up, two waiting runs and three replay runs, so the copy has passed each stage without
// ending.
TEST_F(TrailCopiesTest, TheKeptStateIgnoresTheTopByteOfTheOwnersStateLong) {
    gCpu.A6 = player(0);
    spawnTrailCopiesA();
    const BoardAddress copy = copyWithDelay(3, 2);
    write32(player(0) + PlayerField::kRoutine, 0xAB100002u);
    for (u32 f = 0; f < 6; ++f)
        frame(copy);
    EXPECT_EQ(read8(copy + E::kRoutine), 2);
}

TEST_F(TrailCopiesTest, EachSpawnerGivesItsCopiesTheirDelaysColoursAndState) {
    // One spawner and what it must write into its three copies. Index 0 of the arrays is the
    // object in A4, which has the shortest delay.
    struct Case {
        const char* name;
        void (*spawner)();
        u32 copied;
        u8 type;
        u8 layout;                             // the copied record's colour layout
        u8 delays[3], colours[3], subtypes[3]; // A4, A3, A2
        u8 mode;                               // paletteMode of the copies
        u8 override;
        u32 kept;
        bool paletteEffect;
    };
    // Some spawners appear with several layouts because the copied record's layout changes the
    // result: for spawner B, layout 6 gives colours 3, 3, 3, and layout 8 gives palette mode 1
    // instead of 2.
    const Case cases[] = {
        {"A", &spawnTrailCopiesA, 0, 3, 6, {2, 4, 6}, {3, 4, 4}, {0, 1, 2}, 0x02, 0, 0x100002, true},
        {"B", &spawnTrailCopiesB, 0, 3, 0, {8, 16, 24}, {3, 4, 4}, {0, 1, 2}, 0x02, 1, 0x100002, true},
        {"B layout 6",
         &spawnTrailCopiesB,
         0,
         3,
         6,
         {8, 16, 24},
         {3, 3, 3},
         {0, 1, 2},
         0x02,
         1,
         0x100002,
         true},
        {"B layout 8",
         &spawnTrailCopiesB,
         0,
         3,
         8,
         {8, 16, 24},
         {3, 4, 4},
         {0, 1, 2},
         0x01,
         1,
         0x100002,
         true},
        {"opponent",
         &spawnOpponentTrailCopies,
         1,
         3,
         0,
         {8, 16, 24},
         {3, 4, 4},
         {0, 1, 2},
         0x02,
         1,
         0x602,
         true},
        {"opponent layout 8",
         &spawnOpponentTrailCopies,
         1,
         3,
         8,
         {8, 16, 24},
         {3, 4, 4},
         {0, 1, 2},
         0x01,
         1,
         0x602,
         true},
        {"linked",
         &spawnLinkedRecordTrailCopies,
         1,
         3,
         6,
         {8, 16, 24},
         {3, 3, 3},
         {0, 1, 2},
         0x02,
         1,
         0x100002,
         true},
        {"type 11", &spawnTrailEffect11, 0, 11, 8, {5, 10, 15}, {0, 3, 4}, {0, 1, 0}, 0x02, 0, 0, false},
        {"type 11 until",
         &spawnTrailEffect11UntilFlag,
         0,
         11,
         6,
         {5, 10, 15},
         {3, 4, 4},
         {2, 2, 2},
         0x02,
         0,
         0x00FF0123,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setupEffectPool();
        const BoardAddress copied = player(c.copied);
        for (u32 n = 0; n < 2; ++n) {
            write8(player(n) + PlayerField::kPaletteLayout, c.layout);
            // Cleared first, so that the 8 checked at the end of the case comes from this spawner.
            write8(player(n) + PlayerField::kPaletteEffect, 0);
        }
        // The linked spawner finds the record to copy through this word, which is why its row
        // expects player 1.
        write16(player(0) + PlayerField::kSlotThirtyOpponentLink, wordFromAddress(player(1)));
        // The values differ, so the check for 4 proves that the frame comes from player 0 even
        // where player 1 is the one copied.
        write8(player(0) + E::kCoordinateFrame, 4);
        write8(player(1) + E::kCoordinateFrame, 12);
        push(1);
        // The until-flag spawner takes D4 into its copies' kept state. The plain type 11 spawner
        // has to ignore it and store 0.
        gCpu.D4 = 0x00FF0123;
        gCpu.A6 = player(0);
        c.spawner();
        EXPECT_EQ(gCpu.A6, player(0));
        const auto copies = copiesOfType(c.type); // ascending: A2, A3, A4
        ASSERT_EQ(copies.size(), 3u);
        for (u32 n = 0; n < 3; ++n) {
            // The list ascends while the table starts at A4, the highest address, so n = 0 takes
            // copies[2].
            const BoardAddress e = copies[2 - n]; // A4 first
            SCOPED_TRACE(n);
            EXPECT_EQ(read8(e + TrailT::kActive), 1);
            EXPECT_EQ(read8(e + TrailT::kReplayDelay), c.delays[n]);
            EXPECT_EQ(read8(e + TrailT::kObjectSubtype), c.subtypes[n]);
            // Colours are offsets from the copied record's palette number: player 1 has 0x11, so
            // offset 3 gives 0x14.
            EXPECT_EQ(read8(e + TrailT::kPaletteNumber), (0x10 + c.copied) + c.colours[n]);
            EXPECT_EQ(read8(e + TrailT::kPaletteMode), c.mode);
            EXPECT_EQ(read8(e + TrailT::kShowDuringOverride), c.override);
            EXPECT_EQ(read32(e + TrailT::kKeptState), c.kept);
            EXPECT_EQ(read16(e + TrailT::kOwner), wordFromAddress(copied));
            EXPECT_EQ(read8(e + TrailT::kTrailNumber), c.copied);
            EXPECT_EQ(read16(e + TrailT::kTrailIndex), read16(indexWord(c.copied)));
            EXPECT_EQ(read8(e + TrailT::kCoordinateFrame), 4) << "the spawning player's frame";
        }
        EXPECT_EQ(read8(copied + PlayerField::kPaletteEffect), c.paletteEffect ? 8 : 0);
    }
}

TEST_F(TrailCopiesTest, WithFewerThanThreeFreeSlotsNoCopyIsMadeButTheOpponentIsStillMarked) {
    // When three objects cannot be had, the two free slots stay free and player 0's palette effect
    // stays 0. The mark in the opponent's record does not depend on that request.
    for (void (*spawner)() : {&spawnTrailCopiesA, &spawnTrailCopiesB, &spawnOpponentTrailCopies,
                              &spawnTrailEffect11, &spawnTrailEffect11UntilFlag}) {
        setupEffectPool();
        leaveFree(2);
        write8(player(0) + PlayerField::kPaletteEffect, 0);
        write8(player(1) + PlayerField::kByte25C, 0);
        gCpu.A6 = player(0);
        spawner();
        EXPECT_EQ(freeSlots(), 2);
        EXPECT_EQ(read8(player(0) + PlayerField::kPaletteEffect), 0);
        EXPECT_EQ(read8(player(1) + PlayerField::kByte25C), spawner == &spawnOpponentTrailCopies ? 1 : 0);
    }
}

TEST_F(TrailCopiesTest, TypeElevenSpawnersStayQuietWhileAGaugeMovesRuns) {
    // A nonzero byte here stops both type 11 spawners, even though the pool has room.
    write8(player(0) + PlayerField::kGaugeAttack, 1);
    for (void (*spawner)() : {&spawnTrailEffect11, &spawnTrailEffect11UntilFlag}) {
        gCpu.A6 = player(0);
        spawner();
        EXPECT_TRUE(effectsOfType(11).empty());
    }
}

// Delay 5 means five counted runs on the spot and movement on the sixth. One is spent before the
// freeze, ten frozen frames spend none, four more bring the count from 4 to 0, and the next run
// reads the following entry.
TEST_F(TrailCopiesTest, ATypeElevenCopyIsShownFromItsFirstRunAndStandsStillWhileTheActionIsFrozen) {
    write32(player(0) + PlayerField::kRoutine, 0x000E0002u);
    gCpu.A6 = player(0);
    spawnTrailEffect11();
    const BoardAddress copy = copyWithDelay(11, 5);
    ASSERT_NE(copy, 0u);
    frame(copy); // set-up
    EXPECT_EQ(read8(copy + E::kPaletteMode), 0xFF);
    const u16 first = read16(copy + E::kX);
    frame(copy);
    EXPECT_EQ(read8(copy + E::kOnScreen), 1) << "visible while it waits";
    EXPECT_EQ(read16(copy + E::kX), first);
    write8(workRamGlobal(WorkRamGlobals::kActionFreeze), 1);
    // The writer goes on during the freeze, so the copy falls ten entries further behind, which a
    // ring of 128 easily holds.
    for (u32 f = 0; f < 10; ++f)
        frame(copy);
    EXPECT_EQ(read8(copy + TrailT::kReplayDelay), 4) << "the delay does not count while frozen";
    EXPECT_EQ(read16(copy + E::kX), first);
    EXPECT_EQ(read8(copy + E::kOnScreen), 1);
    write8(workRamGlobal(WorkRamGlobals::kActionFreeze), 0);
    for (u32 f = 0; f < 4; ++f)
        frame(copy);
    EXPECT_EQ(read16(copy + E::kX), first) << "still waiting";
    frame(copy);
    EXPECT_EQ(read16(copy + E::kX), first + 1) << "replaying";
}

TEST_F(TrailCopiesTest, ATypeElevenCopyEndsWhenItsOwnerStopsDashingOrItsByteTurnsNegative) {
    // The sign of endByte also chooses the spawner below: a negative value means the until-flag
    // one.
    struct Case {
        const char* name;
        u32 liveState; // the owner's state long while it lives
        u32 endState;  // and the one that ends it (follow copies)
        s8 endByte;    // the watched byte that ends it (until-flag copies)
    };
    const BoardAddress watched = player(1) + 0x3F0;
    for (const Case c :
         {Case{"follow, state long", 0x000E0002u, 0x000E0004u, 0},
          Case{"follow, state word", 0x00060E02u, 0x00060E04u, 0}, Case{"until flag", 0x00000002u, 0, -1}}) {
        SCOPED_TRACE(c.name);
        setupEffectPool();
        write32(player(0) + PlayerField::kRoutine, c.liveState);
        // 0x7F is the largest positive signed byte, so the copy must live on a nonzero byte and
        // end only when the sign bit is set.
        write8(watched, 0x7F);
        gCpu.A6 = player(0);
        gCpu.D4 = watched;
        if (c.endByte < 0)
            spawnTrailEffect11UntilFlag();
        else
            spawnTrailEffect11();
        const BoardAddress copy = copyWithDelay(11, 5);
        ASSERT_NE(copy, 0u);
        // Eight frames are set-up, five waiting runs and two replay steps, so the end comes in the
        // middle of a replay.
        for (u32 f = 0; f < 8; ++f)
            frame(copy);
        ASSERT_EQ(read8(copy + E::kRoutine), 2);
        if (c.endByte < 0)
            write8(watched, static_cast<u8>(c.endByte));
        else
            write32(player(0) + PlayerField::kRoutine, c.endState);
        const u16 x = read16(copy + E::kX);
        // Unlike a type 3 copy, this one ends without a last picture: the run that notices the end
        // neither steps nor shows it.
        frame(copy);
        EXPECT_EQ(read8(copy + E::kRoutine), 4);
        EXPECT_EQ(read8(copy + E::kOnScreen), 0) << "not shown on its last frame";
        EXPECT_EQ(read16(copy + E::kX), x);
        frame(copy);
        EXPECT_EQ(read8(copy + E::kActive), 0);
    }
}

TEST_F(TrailCopiesTest, ATypeElevenCopyOfAnUnknownSubtypeIsABadJump) {
    const BadJumpAssertionsOff countedOnly;
    const BoardAddress e = take();
    // The type 11 spawners use subtypes 0 to 2, so 3 is one past them. The object must stay at
    // routine 0, as no set-up ran for it.
    effects::writeEffectHeader(e, 11, 3);
    clearAddressSpaceFaults();
    runEffectObjects();
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    EXPECT_EQ(read8(e + E::kRoutine), 0);
    clearAddressSpaceFaults();
}

// The linked record's copies only for a link that names a player record: a stray word (a record
// off by one byte, a word outside the records) makes no copy, writes nothing there and is counted.
TEST_F(TrailCopiesTest, ALinkThatNamesNoPlayerRecordMakesNoCopiesAndIsCounted) {
    for (const u16 link : {u16(wordFromAddress(player(1)) + 1), u16{0x8123}}) {
        SCOPED_TRACE(link);
        setupEffectPool();
        write16(player(0) + PlayerField::kSlotThirtyOpponentLink, link);
        const BoardAddress stray = addressFromWord(link);
        // On success the spawner writes 8 to this field of the copied record, so an unchanged byte
        // shows that the stray address was not treated as a player.
        const u8 before = read8(stray + PlayerField::kPaletteEffect);
        // Compared as a difference, because the counter is not cleared between the two links.
        const u64 calls = addressSpaceFaults().calls;
        gCpu.A6 = player(0);
        spawnLinkedRecordTrailCopies();
        EXPECT_TRUE(copiesOfType(3).empty() && copiesOfType(4).empty() && copiesOfType(5).empty());
        EXPECT_EQ(read8(stray + PlayerField::kPaletteEffect), before);
        EXPECT_EQ(addressSpaceFaults().calls, calls + 1);
    }
    clearAddressSpaceFaults();
}

} // namespace
