/*
 * Drives attached parts, the objects that hang on a player, projectile, effect or panel record, by
 * changing the owner's record and running runAttachedObjects, one call standing for one game
 * frame. A part is bound both ways: it holds its owner's word address and the owner holds the
 * part's in a companion field, so many tests end by checking that a delete has cleared that field.
 * The fixture points the animation tables at one built table, which lets a frame pointer be turned
 * back into an animation number. A first run sets a part up, and later runs follow, hide, step or
 * delete it. CarriedItemsTest adds the effect pool, since a carried item that is dropped becomes
 * an effect object.
 */
#include "game/program/base/board_memory.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/displays/sprite_frames.h"
#include "game/program/players/attached_objects.h"
#include "game/program/players/neutral_character.h"
#include "game/program/players/players_data.h"
#include "game/program/players/testing/fight_tools.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/display_table_layout.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using namespace board;
using namespace fight;
using A = AttachedPart;
using F = PlayerField;

// Must exceed the highest animation number a test expects to find; that is 33, the lying item's
// indicator for side 1 (32 + 1).
constexpr u32 kAnimations = 40;
// Several loops count their runs in this time, so a frame loaded by one run is left behind after
// two more.
constexpr u8 kFrameTime = 2;

// A table of object animations (8-byte frames): animation n has three frames of kFrameTime.
BoardAddress buildObjectAnimations() {
    // The layout is 40 offset words (80 bytes) followed by 40 blocks of 24 bytes, 1040 bytes in
    // all. Animation 7, for example, starts at 80 + 7 * 24 = 248 and its frames lie at 248, 256
    // and 264.
    const u32 frames = 3 * AnimationFrame::kSize;
    const u32 table = TestDataArea::take(2 * kAnimations + kAnimations * frames);
    for (u32 n = 0; n < kAnimations; ++n) {
        const u32 start = 2 * kAnimations + n * frames;
        // Offsets count from the start of the table itself, which is why animationOf adds them to
        // the table's address.
        writeConvertedWord(table + 2 * n, static_cast<u16>(start));
        for (u32 f = 0; f < 3; ++f) {
            const u32 at = table + start + f * AnimationFrame::kSize;
            writeConvertedByte(at + AnimationFrame::kDuration, kFrameTime);
            writeConvertedByte(at + AnimationFrame::kControl, f == 2 ? AnimationFrame::kEnd : 0);
            // The frames share one blank sprite, so the tests tell them apart by address and not
            // by picture.
            writeConvertedLong(at + AnimationFrame::kData, playersData(NeutralCharacter::kBlankSprite));
        }
    }
    return convertedDataAddress(table);
}

// A 20-byte owner frame whose part bytes +0x12 and +0x13 are given (and +0x03 for a projectile).
BoardAddress partFrame(u8 first, u8 second = 0, u8 byte3 = 0) {
    // The offset is where the data is written, while the returned board address is what an owner's
    // frame pointer must hold. Each call takes fresh space, so an earlier frame stays as it was.
    const u32 offset = TestDataArea::take(0x14);
    writeConvertedByte(offset + 0x00, 2);
    writeConvertedByte(offset + 0x03, byte3);
    writeConvertedByte(offset + 0x12, first);
    writeConvertedByte(offset + 0x13, second);
    return convertedDataAddress(offset);
}

// Fixture for parts on the player pair. Record 0 is usually the owning player, while records 1 and
// 2 are also dressed up as projectiles, effects, items or panels by setting just the fields their
// parts read.
class AttachedObjectsTest : public PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        makePair();
        setupAttachedPool();
        mTable = buildObjectAnimations();
        // A type owns four table pointers, 16 bytes in all, and the four lead to mTable here.
        // Whichever of them a type's routine selects, animationOf can then recognise the frame;
        // tests that care about the selection replace single pointers.
        for (u32 type = 0; type < kAttachedTypeCount; ++type)
            for (u32 which = 0; which < 4; ++which)
                writeConvertedLong(kPlayersDataSectionOffset + PlayersData::kAttachedAnimationTables +
                                       16 * type + 4 * which,
                                   mTable);
    }
    // Creates a part of `type` (and `subtype`) on `owner`, linked at `link`, as the creators do.
    BoardAddress attach(BoardAddress owner, u8 type, u32 link, u8 subtype = 0) {
        // The CPU registers are global, and the new slot comes back in A4 with flagResult telling
        // success. A6 is saved and put back so that creating a part leaves the caller's current
        // record in place.
        const BoardAddress self = gCpu.A6;
        takeAttachedObject();
        // This helper returns a value, so a fatal ASSERT cannot be used in it; a failed take is
        // reported and the code goes on with whatever A4 holds.
        EXPECT_NE(gCpu.flagResult, 0);
        const BoardAddress part = gCpu.A4;
        // Adds one where a plain store of 1 might be expected. The tests later compare the byte
        // with exactly 1, so this counts on the slot having been handed out with 0 here.
        write8(part + A::kActive, read8(part + A::kActive) + 1);
        write8(part + A::kObjectType, type);
        write8(part + A::kObjectSubtype, subtype);
        write16(part + A::kOwner, wordFromAddress(owner));
        write16(part + A::kPaletteMode, read16(owner + A::kPaletteMode));
        write8(part + A::kCoordinateFrame, read8(owner + A::kCoordinateFrame));
        // Second half of the binding. The link must be the field that the type's own delete
        // clears, otherwise the owner would keep the address of a freed slot; hence the differing
        // links passed in by the tests.
        write16(owner + link, wordFromAddress(part));
        gCpu.A6 = self;
        return part;
    }
    // The main lever of these tests: it swaps the owner's frame for one naming other parts, and
    // the part reacts on the next run. It writes only the frame pointer and does not touch the
    // owner's frame timer.
    static void showOwnerPart(BoardAddress owner, u8 first, u8 second = 0, u8 byte3 = 0) {
        write32(owner + F::kFramePointer, partFrame(first, second, byte3));
    }
    // The animation number the part's frame belongs to, or -1.
    s32 animationOf(BoardAddress part) const {
        // Looks for the animation whose 24-byte block contains the pointer, with the end excluded.
        // In a table at T, T + 248 to T + 271 is animation 7 and T + 272 is already 8. A pointer
        // outside mTable gives -1, so parts playing another table must be checked by address.
        const u32 frame = read32(part + A::kFramePointer);
        for (u32 n = 0; n < kAnimations; ++n) {
            const BoardAddress start = mTable + read16(mTable + 2 * n);
            if (frame >= start && frame < start + 3 * AnimationFrame::kSize)
                return static_cast<s32>(n);
        }
        return -1;
    }
    // Distance from the start of the animation divided by the 8-byte frame size: with animation 7
    // at 248, a pointer at 256 gives 1. The -1 of animationOf is passed on, which keeps a foreign
    // pointer from being read as a frame.
    s32 frameIndexOf(BoardAddress part) const {
        const s32 n = animationOf(part);
        if (n < 0)
            return -1;
        return static_cast<s32>((read32(part + A::kFramePointer) - (mTable + read16(mTable + 2 * n))) /
                                AnimationFrame::kSize);
    }
    // Slots still free in the pool. It reads 16 when no part is taken, which is how a test sees
    // that a delete has really given the slot back.
    static u8 freeAttached() { return read8(workRamGlobal(kObjectPools[kAttachedPool].countByte)); }
    // Board address of the table from buildObjectAnimations, set by SetUp before any part is
    // attached.
    BoardAddress mTable = 0;
};

// Walks one type 0 part through its life: set-up, stepping, hiding and showing again. Part number
// 0 means "show nothing now" and does not end the part.
TEST_F(AttachedObjectsTest, AFramePartFollowsItsOwnerAndHidesWithoutDeletingOnPartZero) {
    const BoardAddress owner = record(0);
    const BoardAddress part = attach(owner, 0, F::kCompanion0);
    setRec16(0, F::kX, 600);
    setRec16(0, F::kY, 50);
    setRec8(0, F::kFacing, 1);
    showOwnerPart(owner, 7);
    runAttachedObjects();
    // A single run both sets the part up and shows it: the routine is already 2, and the position,
    // facing and first frame have been taken from the owner.
    EXPECT_EQ(read8(part + A::kRoutine), 2);
    // The subtype given by attach is overwritten with the owner's character slot for this type.
    // Type 4 differs and keeps its subtype, as the gauge level test checks.
    EXPECT_EQ(read8(part + A::kObjectSubtype), rec8(0, F::kCharacterSlot));
    EXPECT_EQ(read8(part + A::kOnScreen), 1);
    EXPECT_EQ(read16(part + A::kX), 600);
    EXPECT_EQ(read16(part + A::kY), 50);
    EXPECT_EQ(read8(part + A::kFacing), 1);
    EXPECT_EQ(animationOf(part), 7);
    EXPECT_EQ(frameIndexOf(part), 0);
    // The same part steps its animation.
    for (u32 frame = 0; frame < kFrameTime; ++frame)
        runAttachedObjects();
    EXPECT_EQ(animationOf(part), 7);
    // The set-up run loaded frame 0 with a time of 2, and the two runs of the loop use that time
    // up.
    EXPECT_EQ(frameIndexOf(part), 1);
    // Part 0: hidden, kept.
    showOwnerPart(owner, 0);
    runAttachedObjects();
    EXPECT_EQ(read8(part + A::kOnScreen), 0);
    EXPECT_EQ(read8(part + A::kActive), 1);
    // The remembered number goes back to 0 along with the picture. When the owner names 7 again it
    // therefore counts as a change, and the animation restarts at frame 0 instead of resuming at
    // frame 1.
    EXPECT_EQ(read8(part + A::kPartShown), 0);
    // The same part number again starts from its beginning.
    showOwnerPart(owner, 7);
    runAttachedObjects();
    EXPECT_EQ(read8(part + A::kOnScreen), 1);
    EXPECT_EQ(animationOf(part), 7);
    EXPECT_EQ(frameIndexOf(part), 0);
    showOwnerPart(owner, 9);
    // Going straight from 7 to 9, with no hidden frame between, also restarts at the new
    // animation's first frame.
    runAttachedObjects();
    EXPECT_EQ(animationOf(part), 9);
    EXPECT_EQ(frameIndexOf(part), 0);
    EXPECT_EQ(faultCount(), 0u);
}

// A part belongs to the character it was made for. When its owner's slot changes it ends, clears
// its link and frees its slot; type 17 tolerates a change between 17 and 19 in either direction
// but not one from 17 to 5.
TEST_F(AttachedObjectsTest, TheOwnersSlotChangeDeletesItsPartsWithinTwoFramesExceptType17Between17And19) {
    // (type, slot at creation, new slot, kept)
    const std::tuple<u8, u8, u8, bool> cases[] = {
        {17, 17, 19, true}, {17, 19, 17, true}, {17, 17, 5, false},
        {0, 3, 4, false},   {8, 3, 4, false},   {14, 3, 4, false},
    };
    for (const auto& [type, from, to, kept] : cases) {
        // Refilled for each case, because the check below expects the full 16 free slots and a
        // kept part from an earlier case would lower that count.
        setupAttachedPool();
        setRec8(0, F::kCharacterSlot, from);
        // The kept cases leave their link set, so the fields are emptied before the next part is
        // attached.
        setRec16(0, F::kCompanion0, 0);
        setRec16(0, F::kCompanion1B, 0);
        const u32 link = type == 8 ? F::kCompanion1B : type == 14 ? F::kCompanion0B : F::kCompanion0;
        const BoardAddress part = attach(record(0), type, link);
        showOwnerPart(record(0), 3);
        // This run must come before the slot changes: it sets the part up under the old character,
        // so that the new slot is seen as a change.
        runAttachedObjects();
        setRec8(0, F::kCharacterSlot, to);
        // Three runs, because ending and deleting are separate steps: the part first ends, then
        // advances, and is released on the third run.
        runAttachedObjects();
        runAttachedObjects();
        runAttachedObjects();
        if (kept) {
            EXPECT_EQ(read8(part + A::kActive), 1) << int(type) << " " << int(to);
            EXPECT_EQ(read8(part + A::kOnScreen), 1) << int(type);
            EXPECT_EQ(rec16(0, link), wordFromAddress(part));
        } else {
            EXPECT_EQ(read8(part + A::kActive), 0) << int(type) << " " << int(to);
            EXPECT_EQ(rec16(0, link), 0) << int(type) << ": the link is cleared";
            EXPECT_EQ(freeAttached(), 16) << int(type);
        }
    }
}

// Type 31 reads the part number from byte 3 of its owner's frame, not from +0x12, and the part's
// own kPartNumber picks the column of the animation table and the offset.
TEST_F(AttachedObjectsTest, TheProjectilesTwoPartsPlayTheirRuleAnimationsBesideIt) {
    // A projectile-like owner in record 1's place: active, its 8-byte frame's byte 3 the part.
    const BoardAddress projectile = record(1);
    setRec8(1, F::kFacing, 0);
    setRec16(1, F::kX, 700);
    setRec16(1, F::kY, 60);
    std::vector<BoardAddress> parts;
    for (u8 part = 0; part < 2; ++part) {
        const BoardAddress p = attach(projectile, 31, part == 0 ? F::kCompanion1 : F::kCompanion0B);
        // Written before the first run, which already needs it to choose between the two columns.
        write8(p + A::kPartNumber, part);
        parts.push_back(p);
    }
    // p 5, facing 0: part 0 plays 8 at x + 16, part 1 plays 20 at x - 10.
    showOwnerPart(projectile, 0, 0, 5);
    runAttachedObjects();
    // Row p of the table holds p + 3 for part 0 and p + 15 for part 1. For p 5 that gives 8 and
    // 20; for p 12 below it gives 15 and 27.
    EXPECT_EQ(animationOf(parts[0]), 8);
    EXPECT_EQ(animationOf(parts[1]), 20);
    EXPECT_EQ(read16(parts[0] + A::kX), 716);
    EXPECT_EQ(read16(parts[1] + A::kX), 690);
    EXPECT_EQ(read16(parts[0] + A::kY), 60);
    // Facing 1 mirrors the offsets; p 12 is the table's last row.
    setRec8(1, F::kFacing, 1);
    showOwnerPart(projectile, 0, 0, 12);
    runAttachedObjects();
    EXPECT_EQ(animationOf(parts[0]), 15);
    EXPECT_EQ(animationOf(parts[1]), 27);
    // With facing 1 the signs swap: 700 - 16 = 684 for part 0 and 700 + 10 = 710 for part 1.
    EXPECT_EQ(read16(parts[0] + A::kX), 684);
    EXPECT_EQ(read16(parts[1] + A::kX), 710);
    EXPECT_EQ(read8(parts[1] + A::kFacing), 1);
    showOwnerPart(projectile, 0, 0, 0);
    // Number 0 hides the pair but leaves both slots taken, so the projectile can show them again.
    runAttachedObjects();
    EXPECT_EQ(read8(parts[0] + A::kOnScreen), 0);
    EXPECT_EQ(read8(parts[0] + A::kActive), 1);
    // The projectile gone: both parts end and clear their links.
    setRec8(1, F::kActive, 0);
    // The delete spreads over three runs: this one moves the routine to 4, the next leaves the
    // slot still active, and the third frees it and clears the link.
    runAttachedObjects();
    EXPECT_EQ(read8(parts[0] + A::kRoutine), 4);
    runAttachedObjects();
    EXPECT_EQ(read8(parts[0] + A::kActive), 1) << "deleted two frames after it ends";
    runAttachedObjects();
    for (const BoardAddress p : parts)
        EXPECT_EQ(read8(p + A::kActive), 0);
    EXPECT_EQ(rec16(1, F::kCompanion1), 0);
    EXPECT_EQ(rec16(1, F::kCompanion0B), 0);
}

// Two type 32 parts share one picture and move apart from the owner's x. They take turns on the
// screen, one per frame, while their speed runs down to zero.
TEST_F(AttachedObjectsTest, AnAfterImagePairShowsOnAlternateFramesAndSlidesToAStop) {
    // Gives the character the table used by the attached types as well, so part number 5 can be
    // recognised by animationOf.
    FixtureCharacter(0).animationTables(mTable, mTable, mTable, mTable);
    PlayerRecordBuilder(0).x(544).facing(1).build();
    std::vector<BoardAddress> parts;
    for (u8 subtype = 0; subtype < 2; ++subtype) {
        const BoardAddress p =
            attach(record(0), 32, subtype == 0 ? F::kCompanion1 : F::kCompanion1B, subtype);
        write8(p + A::kPartShown, 5);
        // Speeds are 16.16 fixed point. Subtype 0 starts at +1.0 with -0.25 added per frame
        // (0xFFFFC000), and subtype 1 is its exact mirror.
        write32(p + A::kVelX, subtype == 0 ? 0x00010000u : 0xFFFF0000u);
        write32(p + A::kAccelX, subtype == 0 ? 0xFFFFC000u : 0x00004000u);
        parts.push_back(p);
    }
    // The set-up run is made before the loop sets the frame counter, so the alternation is checked
    // from the first ordinary run on.
    runAttachedObjects();
    EXPECT_EQ(animationOf(parts[0]), 5);
    for (u32 frame = 0; frame < 8; ++frame) {
        setGlobal8(WorkRamGlobals::kBattleFrameCounter, static_cast<u8>(frame));
        runAttachedObjects();
        // The counter's lowest bit decides: odd frames show subtype 0 and even frames subtype 1,
        // so exactly one of the two is visible on each frame.
        EXPECT_EQ(read8(parts[0] + A::kOnScreen), frame & 1) << frame;
        EXPECT_EQ(read8(parts[1] + A::kOnScreen), (frame + 1) & 1) << frame;
    }
    // 1.0, 0.75, 0.5, 0.25 then stopped: 2.5 pixels each way.
    EXPECT_EQ(read32(parts[0] + A::kVelX), 0u);
    // The acceleration has to be cleared together with the speed; left at -0.25 it would pull the
    // part back the way it came.
    EXPECT_EQ(read32(parts[0] + A::kAccelX), 0u);
    // 1.0 + 0.75 + 0.5 + 0.25 is 2.5, or 0x28000 in 16.16. The parts come to rest at 546.5 and
    // 541.5, and the spare runs of the loop add nothing.
    EXPECT_EQ(read32(parts[0] + A::kPosX), (544u << 16) + 0x28000u);
    EXPECT_EQ(read32(parts[1] + A::kPosX), (544u << 16) - 0x28000u);
    // A global flag ends both parts at once while the owner stays as it is, and each still clears
    // its own link during the usual three runs.
    setGlobal8(WorkRamGlobals::kEffectStopFlag, 1);
    for (u32 frame = 0; frame < 3; ++frame)
        runAttachedObjects();
    EXPECT_EQ(read8(parts[0] + A::kActive), 0);
    EXPECT_EQ(rec16(0, F::kCompanion1), 0);
    EXPECT_EQ(rec16(0, F::kCompanion1B), 0);
}

TEST_F(AttachedObjectsTest, PlacedTypesTakeTheirOffsetsFromTheOwner) {
    // (type, owner facing, part, expected x, expected facing) with the owner at x 600
    const std::tuple<u8, u8, u8, s32, u8> cases[] = {
        {2, 1, 3, 595, 0}, {2, 0, 3, 600, 0}, {11, 1, 3, 648, 1}, {11, 0, 3, 552, 0}, {11, 1, 16, 600, 1},
    };
    // Type 2 stands 5 pixels to the left when the owner's facing is 1 and on the owner's x
    // otherwise, with its own facing 0 in both cases. Type 11 stands 48 pixels ahead (648 or 552)
    // and copies the facing, but part 16 sits at the owner's x.
    for (const auto& [type, facing, p, x, partFacing] : cases) {
        setupAttachedPool();
        setRec16(0, F::kX, 600);
        setRec8(0, F::kFacing, facing);
        const BoardAddress part = attach(record(0), type, F::kCompanion0);
        showOwnerPart(record(0), p);
        runAttachedObjects();
        EXPECT_EQ(static_cast<s16>(read16(part + A::kX)), x)
            << int(type) << " " << int(facing) << " " << int(p);
        EXPECT_EQ(read8(part + A::kFacing), partFacing) << int(type);
    }
}

TEST_F(AttachedObjectsTest, Type25ShowsTheSecondPartWhenItsChoiceIsSet) {
    // The choice in kTimerB decides two things together: which byte of the owner's frame is shown
    // (4 from +0x12 or 11 from +0x13) and which companion field the part is linked at.
    for (const auto& [choice, link, shown] :
         {std::tuple<u8, u32, s32>{0, F::kCompanion0, 4}, {2, F::kCompanion0B, 11}}) {
        setupAttachedPool();
        const BoardAddress part = attach(record(0), 25, link);
        write8(part + A::kTimerB, choice);
        showOwnerPart(record(0), 4, 11);
        runAttachedObjects();
        EXPECT_EQ(animationOf(part), shown);
        // A slot change is used to make the part delete itself, which proves that the cleared link
        // follows the choice. The slot is set back to 0 afterwards so the next part is set up
        // under the same character.
        setRec8(0, F::kCharacterSlot, 9);
        for (u32 frame = 0; frame < 3; ++frame)
            runAttachedObjects();
        EXPECT_EQ(rec16(0, link), 0) << int(choice);
        setRec8(0, F::kCharacterSlot, 0);
    }
}

// The indicator takes its position from its owner, the item, but its side and character from the
// player stored in kItemPlayer. Any one of three events ends it, and the cases try them in turn.
TEST_F(AttachedObjectsTest, TheLyingItemsIndicatorEndsWhenItsPlayerPicksUpOrTheRoundEnds) {
    // The item is an effect-like owner in record 2's place; record 1 is the item's player.
    const BoardAddress item = record(2);
    setRec16(2, F::kX, 620);
    setRec16(2, F::kY, 40);
    const u32 flag = TestDataArea::take(4);
    for (const auto& [side, how] : {std::pair<u8, int>{0, 0}, {1, 1}, {1, 2}}) {
        setupAttachedPool();
        // The earlier passes leave this byte or the round flag set, and either would end the new
        // indicator at once, so both are put back first.
        writeConvertedByte(flag, 0);
        setGlobal8(WorkRamGlobals::kRoundOver, 0);
        setRec8(1, F::kSideIndex, side);
        const BoardAddress part = attach(item, 18, F::kCompanion0);
        write16(part + A::kItemPlayer, wordFromAddress(record(1)));
        // For this type kTable holds the address of a flag byte in converted data, not of an
        // animation table; a non-zero byte there ends the indicator.
        write32(part + A::kTable, convertedDataAddress(flag));
        runAttachedObjects();
        EXPECT_EQ(read8(part + A::kOnScreen), 1);
        EXPECT_EQ(animationOf(part), 32 + side);
        EXPECT_EQ(read16(part + A::kX), 620);
        if (how == 0)
            writeConvertedByte(flag, 1);
        else if (how == 1)
            setGlobal8(WorkRamGlobals::kRoundOver, 1);
        else
            setRec8(1, F::kCharacterSlot, 7);
        runAttachedObjects();
        // A raised flag or the end of the round sends the part through the stepwise delete, three
        // runs in all. A changed character slot releases it within the very same run.
        if (how != 2) {
            EXPECT_EQ(read8(part + A::kActive), 1) << how << ": through the delete step";
            runAttachedObjects();
            runAttachedObjects();
        }
        EXPECT_EQ(read8(part + A::kActive), 0) << how;
        EXPECT_EQ(rec16(2, F::kCompanion0), 0) << how;
        setRec8(1, F::kCharacterSlot, 0);
    }
}

// A row of twoPartAnimationTable: the entries of both columns for part word `word`.
void setTwoPartRow(u16 word, u16 first, u16 second) {
    // The word is the owner frame's two part bytes put together, +0x12 high and +0x13 low. Parts 3
    // and 5 give 0x0305 = 773, so their row starts 4 * 773 = 3092 bytes into the table.
    const u32 row = kPlayersDataSectionOffset + PlayersData::kTwoPartAnimationTable + 4u * word;
    writeConvertedWord(row, first);
    writeConvertedWord(row + 2, second);
}

// Type 35 shows still pictures. Subtypes 0 and 1 use the first part byte directly, while 2 and 3
// look both bytes up as one word in the two-part table, each in its own column.
TEST_F(AttachedObjectsTest, PoseAndPanelPartsShowTheFirstFrameOfTheirEntryUntilItChanges) {
    // Type 35 subtype 0 in front of its owner; subtype 2 through the first column of the table.
    const BoardAddress owner = record(2);
    setRec8(2, F::kActive, 1);
    setRec8(2, F::kOnScreen, 1);
    setRec16(2, F::kX, 300);
    setRec16(2, F::kY, 90);
    setTwoPartRow(0x0305, 6, 11);
    // Subtype 0 stands 80 pixels ahead of its owner: 300 + 80 = 380 with facing 1 and 300 - 80 =
    // 220 with facing 0. The others stay at the owner's x. With row 0x0305 holding 6 and 11,
    // subtype 2 shows 6 and subtype 3 shows 11.
    for (const auto& [subtype, facing, x, shown] : {std::tuple<u8, u8, s32, s32>{0, 1, 380, 3},
                                                    {0, 0, 220, 3},
                                                    {1, 0, 300, 3},
                                                    {2, 1, 300, 6},
                                                    {3, 1, 300, 11}}) {
        setupAttachedPool();
        setRec8(2, F::kFacing, facing);
        const BoardAddress part = attach(owner, 35, F::kCompanion1, subtype);
        showOwnerPart(owner, 3, 5);
        runAttachedObjects();
        EXPECT_EQ(read8(part + A::kOnScreen), 1) << int(subtype);
        EXPECT_EQ(static_cast<s16>(read16(part + A::kX)), x) << int(subtype) << " " << int(facing);
        EXPECT_EQ(read16(part + A::kY), 90);
        EXPECT_EQ(animationOf(part), shown) << int(subtype);
        for (u32 frame = 0; frame < 3 * kFrameTime; ++frame)
            runAttachedObjects();
        EXPECT_EQ(frameIndexOf(part), 0) << int(subtype) << ": the frame is not stepped";
        showOwnerPart(owner, 0, 0);
        runAttachedObjects();
        EXPECT_EQ(read8(part + A::kOnScreen), 0);
        // The number remembered as shown is dropped when the picture is hidden.
        EXPECT_EQ(read16(part + A::kShownNumber), 0);
    }
    // Subtype 0 ends as soon as the scene's word asks it to, clearing its link.
    setupAttachedPool();
    // The last part of the loop was still linked here when its pool was refilled, so the stale
    // address is removed before a new part is attached.
    setRec16(2, F::kCompanion1, 0);
    const BoardAddress part = attach(owner, 35, F::kCompanion1, 0);
    showOwnerPart(owner, 3);
    runAttachedObjects();
    setGlobal8(WorkRamGlobals::kLowerState2, 1);
    for (u32 frame = 0; frame < 3; ++frame)
        runAttachedObjects();
    EXPECT_EQ(read8(part + A::kActive), 0);
    EXPECT_EQ(rec16(2, F::kCompanion1), 0);
}

// Type 34 parts belong to an effect. Unlike the parts that end in steps, they release their slot
// and clear their link in the run that finds the owner inactive.
TEST_F(AttachedObjectsTest, AnEffectsPartGoesAtOnceWithItsOwnerAndHidesOnAZeroEntry) {
    const BoardAddress owner = record(2);
    setRec8(2, F::kActive, 1);
    setRec8(2, F::kOnScreen, 1);
    setTwoPartRow(0x0102, 0, 9);
    // Row 0x0102 holds 0 and 9. Subtype 0 reads the first column and stays hidden, since entry 0
    // means no picture; subtype 2 reads the second and shows animation 9.
    for (const auto& [subtype, link, shown] :
         {std::tuple<u8, u32, bool>{0, F::kCompanion0, false}, {2, F::kCompanion0B, true}}) {
        setupAttachedPool();
        // The pass before ended by switching the owner off, so it must be active again before the
        // new part runs.
        setRec8(2, F::kActive, 1);
        const BoardAddress part = attach(owner, 34, link, subtype);
        write32(part + A::kTable, mTable);
        showOwnerPart(owner, 1, 2);
        runAttachedObjects();
        EXPECT_EQ(read8(part + A::kOnScreen), shown ? 1 : 0) << int(subtype);
        if (shown) {
            EXPECT_EQ(animationOf(part), 9);
        }
        setRec8(2, F::kActive, 0);
        runAttachedObjects();
        EXPECT_EQ(read8(part + A::kActive), 0) << int(subtype) << ": released the same frame";
        EXPECT_EQ(rec16(2, link), 0) << int(subtype);
    }
}

// +0x40 is not cleared with the slot: the columns of a panel (type 33) and of a pose (type 34)
// take their type's own table at set-up, whatever a slot's earlier part left there.
TEST_F(AttachedObjectsTest, PanelAndPoseColumnsShowEntriesOfTheirTypesOwnTable) {
    // A second table with the same contents but another address, so the checked frame pointer
    // shows which table was read.
    const BoardAddress own = buildObjectAnimations();
    const BoardAddress owner = record(2);
    // This word of a panel's record names the player the panel belongs to; the panel tests set it
    // to record 1.
    setRec16(2, 0x38, wordFromAddress(record(1)));
    setRec8(1, F::kCharacterSlot, 28);
    setTwoPartRow(0x0102, 4, 6);
    for (const auto& [type, subtype, entry] :
         {std::tuple<u8, u8, u16>{33, 0, 4}, {33, 1, 6}, {34, 0, 4}, {34, 2, 6}}) {
        SCOPED_TRACE(testing::Message() << int(type) << " subtype " << int(subtype));
        setupAttachedPool();
        // Just the four pointers of the type under test lead to the second table. A part that read
        // another type's row would end up in mTable and fail the address check.
        for (u32 which = 0; which < 4; ++which)
            writeConvertedLong(kPlayersDataSectionOffset + PlayersData::kAttachedAnimationTables + 16 * type +
                                   4 * which,
                               own);
        setRec8(2, F::kActive, 1);
        setRec8(2, F::kOnScreen, 1);
        const BoardAddress part = attach(owner, type, F::kCompanion0, subtype);
        // Stands for a leftover of the slot's previous user. Were it taken as a table, the frame
        // would be looked up at this address, so the set-up has to overwrite it.
        write32(part + A::kTable, 0x00FFFFF0); // what an earlier part left
        showOwnerPart(owner, 1, 2);
        runAttachedObjects();
        EXPECT_EQ(read8(part + A::kOnScreen), 1);
        EXPECT_EQ(read32(part + A::kFramePointer), own + read16(own + 2 * entry));
        // Put back so that the next case, which may be of the other type, again finds its own row
        // as the single one that differs.
        for (u32 which = 0; which < 4; ++which)
            writeConvertedLong(kPlayersDataSectionOffset + PlayersData::kAttachedAnimationTables + 16 * type +
                                   4 * which,
                               mTable);
    }
}

// Subtype 2 of type 33 bounces up and down around its owner's y with shrinking swings and then
// rests, while its x stays 48 pixels to the side of the panel: 400 + 48 = 448 for side 1.
TEST_F(AttachedObjectsTest, APanelsPictureShakesDownToRestBesideItsPlayer) {
    const BoardAddress owner = record(2);
    setRec8(2, F::kActive, 1);
    setRec8(2, F::kOnScreen, 1);
    setRec16(2, F::kX, 400);
    setRec16(2, F::kY, 100);
    setRec16(2, 0x38, wordFromAddress(record(1)));
    // With 0x0300 in this word the part shows animation 3; the end of the test writes 0 here and
    // expects the picture to be hidden.
    setRec16(2, 0x34, 0x0300);
    setRec8(1, F::kSideIndex, 1);
    const BoardAddress part = attach(owner, 33, F::kCompanion0, 2);
    write32(part + A::kTable, mTable);
    showOwnerPart(owner, 1);
    std::vector<s32> dy;
    for (u32 frame = 0; frame < 18; ++frame) {
        runAttachedObjects();
        dy.push_back(static_cast<s16>(read16(part + A::kY)) - 100);
    }
    // Each height from 8 down to 1 is used twice, first added and then subtracted. That takes 16
    // runs, and the last two show that it stays at rest. The first swing already belongs to the
    // set-up run.
    const std::vector<s32> expected = {8, -8, 7, -7, 6, -6, 5, -5, 4, -4, 3, -3, 2, -2, 1, -1, 0, 0};
    EXPECT_EQ(dy, expected);
    EXPECT_EQ(read16(part + A::kX), 448) << "beside a player of side 1";
    EXPECT_EQ(animationOf(part), 3);
    setRec16(2, 0x34, 0);
    runAttachedObjects();
    EXPECT_EQ(read8(part + A::kOnScreen), 0);
}

TEST_F(AttachedObjectsTest, Type9SitsAtItsPartsOffsetAndShakesWithItsOwner) {
    const u32 offsets = kPlayersDataSectionOffset + PlayersData::kAttachedOffsetTable;
    // Rows are 4 bytes, a signed x word and a y word, indexed by the part number; part 6 therefore
    // starts at byte 24.
    writeConvertedWord(offsets + 4 * 6, static_cast<u16>(-20));
    writeConvertedWord(offsets + 4 * 6 + 2, 30);
    // The table's x counts for facing 1: 600 - 20 = 580. Facing 0 mirrors it to 620. The owner's
    // shake is added afterwards without mirroring, which gives 623 for a shake of 3, and y is 40 +
    // 30 = 70 in all three cases.
    for (const auto& [facing, shake, x] : {std::tuple<u8, s16, s32>{1, 0, 580}, {0, 0, 620}, {0, 3, 623}}) {
        setupAttachedPool();
        setRec16(0, F::kX, 600);
        setRec16(0, F::kY, 40);
        setRec8(0, F::kFacing, facing);
        setRec16(0, F::kShakeOffset, static_cast<u16>(shake));
        const BoardAddress part = attach(record(0), 9, F::kCompanion0B);
        showOwnerPart(record(0), 6);
        runAttachedObjects();
        EXPECT_EQ(static_cast<s16>(read16(part + A::kX)), x) << int(facing) << " " << shake;
        EXPECT_EQ(read16(part + A::kY), 70);
        EXPECT_EQ(animationOf(part), 6);
    }
}

// Types 4 and 6 choose among their own four table pointers at run time. The second and third table
// are separate copies, so a wrong choice shows up as a wrong address.
TEST_F(AttachedObjectsTest, TheGaugeLevelPicksTheTablesOfTypes4And6) {
    const BoardAddress second = buildObjectAnimations();
    const BoardAddress third = buildObjectAnimations();
    auto setTable = [](u32 type, u32 which, BoardAddress table) {
        writeConvertedLong(
            kPlayersDataSectionOffset + PlayersData::kAttachedAnimationTables + 16 * type + 4 * which, table);
    };
    setTable(4, 1, second);
    setTable(4, 2, third);
    setTable(6, 1, second);
    // (type, subtype, gauge level, table)
    const std::tuple<u8, u8, u8, BoardAddress> cases[] = {
        {4, 0, 0, mTable}, {4, 0, 0xFF, second}, {4, 1, 0, third}, {6, 0, 1, mTable}, {6, 0, 0xFF, second},
    };
    // Levels 0 and 1 take the first table here and 0xFF takes the second. Subtype 1 of type 4 uses
    // the third table instead, checked at level 0.
    for (const auto& [type, subtype, level, table] : cases) {
        setupAttachedPool();
        setRec8(0, F::kGaugeLevel, level);
        const BoardAddress part = attach(record(0), type, F::kCompanion0, subtype);
        showOwnerPart(record(0), 2, 4);
        runAttachedObjects();
        // Subtype 1 also reads the owner's second part byte, 4, where the rest read the first, 2.
        // The start is computed by hand because animationOf knows no table but mTable.
        const BoardAddress start = table + read16(table + 2 * (subtype == 1 ? 4 : 2));
        EXPECT_EQ(read32(part + A::kFramePointer), start)
            << int(type) << " " << int(subtype) << " " << int(level);
        // Type 4 needs its subtype on later runs and keeps it, while type 6 has it replaced by the
        // owner's character slot.
        EXPECT_EQ(read8(part + A::kObjectSubtype), type == 4 ? subtype : rec8(0, F::kCharacterSlot));
    }
}

// A type 27 part can change the companion field it hangs on while it lives, so its delete has to
// work from whichever field holds it at that moment.
TEST_F(AttachedObjectsTest, Type27MovesItsLinkByItsFrameFlagAndHidesLowPartsUntilAsked) {
    const BoardAddress part = attach(record(0), 27, F::kCompanion0B);
    setRec16(0, F::kShakeOffset, 2);
    setRec16(0, F::kX, 600);
    setRec8(0, 0x1E4, 0);
    showOwnerPart(record(0), 20);
    // Part 20 is below 160 and the owner's byte +0x1E4 is 0, so the part is set up and linked but
    // stays hidden until that byte is set.
    runAttachedObjects();
    EXPECT_EQ(read8(part + A::kOnScreen), 0) << "parts below 160 wait for the owner's flag";
    EXPECT_EQ(rec16(0, F::kCompanion0B), wordFromAddress(part));
    EXPECT_EQ(rec16(0, F::kCompanion1), 0);
    setRec8(0, 0x1E4, 0x80);
    runAttachedObjects();
    EXPECT_EQ(read8(part + A::kOnScreen), 1);
    EXPECT_EQ(read16(part + A::kX), 602);
    EXPECT_EQ(animationOf(part), 20);
    // With this frame flag set, one run moves the address from kCompanion0B to kCompanion1 and
    // empties the old field, so the part is never left linked twice.
    write8(part + A::kFrameFlagB, 1);
    runAttachedObjects();
    EXPECT_EQ(rec16(0, F::kCompanion1), wordFromAddress(part));
    EXPECT_EQ(rec16(0, F::kCompanion0B), 0);
    // While a player holds the game still the animation only steps for the one that holds it.
    setGlobal8(WorkRamGlobals::kActionFreeze, 1);
    const u32 frame = read32(part + A::kFramePointer);
    // Four runs are twice the time of a frame, so an animation that was not held would have moved
    // on by the end of the loop.
    for (u32 n = 0; n < 2 * kFrameTime; ++n)
        runAttachedObjects();
    EXPECT_EQ(read32(part + A::kFramePointer), frame);
    // The owner itself is now marked as the one that runs during the freeze, and its part is
    // allowed to step again along with it.
    setRec8(0, F::kExclusiveRun, 1);
    for (u32 n = 0; n < kFrameTime; ++n)
        runAttachedObjects();
    EXPECT_NE(read32(part + A::kFramePointer), frame);
    // Its delete clears whichever link holds it.
    setRec8(0, F::kCharacterSlot, 9);
    for (u32 n = 0; n < 3; ++n)
        runAttachedObjects();
    EXPECT_EQ(read8(part + A::kActive), 0);
    EXPECT_EQ(rec16(0, F::kCompanion1), 0);
}

TEST_F(AttachedObjectsTest, ACountersOneShotPlaysOnceBesideItsOwnerThenGoes) {
    // The counter (an effect-like owner in record 2's place) follows record 1; its owner is record 0.
    const BoardAddress counter = record(2);
    // Two different players are involved: the record's owner is player 0, but the part's facing is
    // expected to match player 1, who is named by the word at +0x38.
    setRec16(2, F::kOwner, wordFromAddress(record(0)));
    setRec16(2, 0x38, wordFromAddress(record(1)));
    setRec16(2, F::kX, 500);
    setRec16(2, F::kY, 60);
    setRec8(1, F::kFacing, 1);
    // Subtype 0 appears exactly at the counter's position with animation 9. Subtype 1 is placed 12
    // pixels left and 6 pixels up in value, (500 - 12, 60 + 6) = (488, 66), with animation 10.
    for (const auto& [subtype, x, y, shown] :
         {std::tuple<u8, s32, s32, s32>{0, 500, 60, 9}, {1, 488, 66, 10}}) {
        setupAttachedPool();
        const BoardAddress part =
            attach(counter, 30, subtype == 0 ? F::kCompanion1B : F::kCompanion1, subtype);
        runAttachedObjects();
        EXPECT_EQ(read8(part + A::kOnScreen), 1);
        EXPECT_EQ(read8(part + A::kFacing), 1);
        EXPECT_EQ(static_cast<s16>(read16(part + A::kX)), x);
        EXPECT_EQ(static_cast<s16>(read16(part + A::kY)), y);
        EXPECT_EQ(animationOf(part), shown);
        // Starts at 1 for the run already made above. The bound of 20 stops the loop should the
        // part never free itself, and the count check then fails.
        u32 frames = 1;
        while (read8(part + A::kActive) != 0 && frames < 20) {
            runAttachedObjects();
            ++frames;
        }
        EXPECT_EQ(read8(part + A::kActive), 0) << int(subtype);
        // With a frame time of 2 this is 1 + 6 + 3 = 10 runs.
        EXPECT_EQ(frames, 1 + 3 * kFrameTime + 3)
            << int(subtype) << ": set-up, three frames, end, advance, delete";
        EXPECT_EQ(rec16(2, subtype == 0 ? F::kCompanion1B : F::kCompanion1), 0);
    }
}

// The part alternates between its owner's palette number and the next one, here 6 and 7. With
// kFrameFlagB set it drops the flicker and copies the owner's number as it is.
TEST_F(AttachedObjectsTest, Type10FlickersItsPaletteEveryThreeFramesUnlessItsFrameFollowsTheOwner) {
    setRec8(0, F::kPaletteNumber, 6);
    const BoardAddress part = attach(record(0), 10, F::kCompanion0);
    showOwnerPart(record(0), 4);
    std::vector<u8> palettes;
    for (u32 frame = 0; frame < 7; ++frame) {
        runAttachedObjects();
        palettes.push_back(read8(part + A::kPaletteNumber));
    }
    // The first change comes after two runs and the following one after three more, so the set-up
    // run already counts towards the first group of three.
    EXPECT_EQ(palettes, (std::vector<u8>{6, 6, 7, 7, 7, 6, 6}));
    write8(part + A::kFrameFlagB, 1);
    setRec8(0, F::kPaletteNumber, 12);
    runAttachedObjects();
    EXPECT_EQ(read8(part + A::kPaletteNumber), 12);
    // A negative part number is not shown.
    showOwnerPart(record(0), 0x84);
    // 0x84 is -124 as a signed byte. Such a number hides the part in the same way as 0, without
    // ending it.
    runAttachedObjects();
    EXPECT_EQ(read8(part + A::kOnScreen), 0);
    EXPECT_EQ(read8(part + A::kActive), 1);
}

TEST_F(AttachedObjectsTest, APanelsMarkerStepsOnlyOnThePanelsBeat) {
    const BoardAddress owner = record(2);
    setRec8(2, F::kActive, 1);
    setRec8(2, F::kOnScreen, 1);
    setRec16(2, F::kX, 400);
    setRec16(2, F::kY, 100);
    setRec16(2, 0x38, wordFromAddress(record(1)));
    setRec8(2, 0x0A, 5);
    setRec8(1, F::kSideIndex, 1);
    const BoardAddress part = attach(owner, 33, F::kCompanion0, 4);
    // The animation is placed by hand at the first frame of number 0 with one frame of time left,
    // so the first step that is allowed must show as a change to frame 1.
    write8(part + A::kFrameTimer, 1);
    write32(part + A::kFramePointer, mTable + read16(mTable));
    setGlobal8(WorkRamGlobals::kScreenArrivalBits, 4);
    // With 5 in the panel's byte +0x0A, a value of 4 in kScreenArrivalBits holds the frame, and
    // the value 5 set further down lets it step. Position and facing are updated in both cases: y
    // is 100 - 24 = 76.
    runAttachedObjects();
    EXPECT_EQ(read8(part + A::kOnScreen), 1);
    EXPECT_EQ(read8(part + A::kFacing), 0) << "facing away from its player's side";
    EXPECT_EQ(read16(part + A::kX), 400);
    EXPECT_EQ(read16(part + A::kY), 76);
    EXPECT_EQ(frameIndexOf(part), 0) << "off the beat it holds";
    setGlobal8(WorkRamGlobals::kScreenArrivalBits, 5);
    runAttachedObjects();
    EXPECT_EQ(frameIndexOf(part), 1);
    setRec8(2, F::kOnScreen, 0);
    // The marker follows the panel's on-screen byte and hides with it, although the panel is still
    // active.
    runAttachedObjects();
    EXPECT_EQ(read8(part + A::kOnScreen), 0);
}

TEST_F(AttachedObjectsTest, TheManagerRunsOnlyActiveSlotsAndCountsItsWalkDown) {
    const BoardAddress first = attach(record(0), 0, F::kCompanion0);
    const BoardAddress second = attach(record(1), 0, F::kCompanion0);
    // The slot keeps its type and owner and loses just its active byte. Its routine staying at 0
    // shows that the manager skipped it on that byte alone.
    write8(second + A::kActive, 0);
    showOwnerPart(record(0), 2);
    showOwnerPart(record(1), 2);
    runAttachedObjects();
    EXPECT_EQ(read8(first + A::kRoutine), 2);
    EXPECT_EQ(read8(second + A::kRoutine), 0);
    EXPECT_EQ(global8(WorkRamGlobals::kObjectLoopCounter), 0);
}

// Fills the pool's first slot directly instead of taking one, so that a type which has no creator
// can be put in front of the manager. No link is written to the owner.
void runAttachedTypeOnce(u8 type) {
    const BoardAddress slot = workRamGlobal(kObjectPools[kAttachedPool].firstRecord);
    write8(slot + A::kActive, 1);
    write8(slot + A::kObjectType, type);
    write16(slot + A::kOwner, wordFromAddress(playerRecord(0)));
    runAttachedObjects();
}
TEST_F(AttachedObjectsTest, ATypeWithoutARoutineOrPastTheTableFailsTheAssertion) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds only count bad data";
#else
    // In this style the death test runs in a freshly started copy of the test program, not in a
    // plain fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The two types fail at different checks: 22 lies within the table but has no routine, while
    // 40 is beyond its end.
    EXPECT_DEATH(runAttachedTypeOnce(22), "attached object of a type without a routine");
    EXPECT_DEATH(runAttachedTypeOnce(40), "bad computed jump: AttachedTypeTable");
#endif
}

TEST_F(AttachedObjectsTest, WithTheAssertionOffABadTypeIsSkippedAndCountedOnce) {
    // Has to live as long as the loop below, because the bad types would otherwise stop the
    // program at the assertion.
    const BadJumpAssertionsOff countedOnly;
    for (const u8 type : {u8{22}, u8{23}, u8{24}, u8{26}, u8{28}, u8{29}, u8{40}}) {
        setupAttachedPool();
        const BoardAddress slot = workRamGlobal(kObjectPools[kAttachedPool].firstRecord);
        std::vector<u8> before(0x80);
        clearAddressSpaceFaults();
        runAttachedTypeOnce(type);
        // The snapshot is taken after the first run. Comparing the slot's 0x80 bytes after a
        // second run shows that a bad type is skipped without changing the slot, while the fault
        // count grows by one per run.
        for (u32 i = 0; i < 0x80; ++i)
            before[i] = read8(slot + i);
        EXPECT_EQ(addressSpaceFaults().calls, 1u) << int(type);
        runAttachedObjects();
        EXPECT_EQ(addressSpaceFaults().calls, 2u) << int(type) << ": once a frame";
        for (u32 i = 0; i < 0x80; ++i)
            ASSERT_EQ(read8(slot + i), before[i]) << int(type) << " byte " << i;
        clearAddressSpaceFaults();
    }
}

TEST_F(AttachedObjectsTest, TheDataRulesOfTheProjectilePartsAndTheNeutralTables) {
    // Loaded fresh: the builder's own rows.
    loadConvertedGameData();
    // Row 0 is left out because part number 0 hides the pair. The rows 1 to 12 are two bytes each,
    // which gives 8 and 20 for p 5.
    for (u32 p = 1; p < 13; ++p) {
        EXPECT_EQ(read8(playersData(PlayersData::kProjectilePartAnimationTable) + 2 * p), p + 3);
        EXPECT_EQ(read8(playersData(PlayersData::kProjectilePartAnimationTable) + 2 * p + 1), p + 15);
    }
    // 1024 rows of two words. With zeros everywhere, a word that has no row written by a test
    // shows nothing.
    for (u32 i = 0; i < 1024 * 4; ++i)
        ASSERT_EQ(read8(playersData(PlayersData::kTwoPartAnimationTable) + i), 0) << i;
    // Every type's table plays one animation of three frames for any part number.
    const BoardAddress neutral = read32(playersData(PlayersData::kAttachedAnimationTables));
    for (u32 type = 0; type < kAttachedTypeCount; ++type)
        EXPECT_EQ(read32(playersData(PlayersData::kAttachedAnimationTables) + 16 * type), neutral);
    // The last number a byte can hold leads to the same animation as number 0, so a part number
    // from a frame finds a complete animation in the neutral table.
    const BoardAddress animation = neutral + read16(neutral + 2 * 255);
    EXPECT_EQ(animation, neutral + read16(neutral));
    EXPECT_EQ(read8(animation + 1), 0);
    EXPECT_EQ(read8(animation + 8 + 1), 0);
    EXPECT_EQ(read8(animation + 16 + 1), AnimationFrame::kEnd);
}

// --- the carried items of types 19 and 20 ---

void setRandomState(u16 state) {
    // Fixes the state from which the next roll is made, so that a drop by chance becomes
    // predictable.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), state);
}
u16 randomState() {
    return read16(workRamGlobal(WorkRamGlobals::kRandomState));
}

// A random state whose next roll ANDed with `mask` is zero (`falls`) or not.
u16 stateRolling(u8 mask, bool falls) {
    // Tries the states in turn and makes a real roll from each, looking at the masked bits of D0.
    // With mask 3 a roll "falls" when its two lowest bits are zero. The search overwrites the
    // random state and D0, so callers have to store the returned state themselves.
    for (u32 state = 1; state < 0x10000; ++state) {
        write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(state));
        nextRandom();
        // One that moves on, so that a roll shows in the state.
        if (((gCpu.D0 & mask) == 0) == falls && randomState() != state)
            return static_cast<u16>(state);
    }
    // The failure is recorded without stopping the test, and 0 is returned just to give the caller
    // a value.
    ADD_FAILURE() << "no state rolls that way";
    return 0;
}

// One row per carried item, so that the same test can run for the heavy and the light one. The
// carried and drop bytes are fields of the owner and not of the part.
struct ItemCase {
    u8 type;
    u32 link;
    u32 carried, drop; // owner bytes
    u8 mask;           // 1 in mask + 1
    u8 effectType;
    // Number of runs after a fall before a hit is rolled for again; the roll happens on the run
    // with this number.
    u32 delay;
    // Column of the two-part table that holds the item's picture, and also the block of the drop
    // offsets it uses.
    u32 column;
    u32 boxSet; // of the CarriedItemBlock
};
// The heavy item falls on 1 hit in 4 and then pauses for 8 runs; the light one falls on 1 in 16
// and pauses for 32.
constexpr ItemCase kItemCases[] = {
    {19, F::kCompanion0, F::kCharacterByte6A, F::kCharacterByte6F, 3, 0, 8, 0,
     CarriedItemBlock::kHeavyItemBoxSet},
    {20, F::kCompanion0B, F::kCharacterByte6B, F::kCharacterByte70, 15, 1, 32, 1,
     CarriedItemBlock::kLightItemBoxSet},
};

class CarriedItemsTest : public AttachedObjectsTest {
protected:
    void SetUp() override {
        AttachedObjectsTest::SetUp();
        setupEffectPool();
        setRec8(0, F::kCharacterSlot, 28);
        setRec16(0, F::kX, 600);
        setRec16(0, F::kY, 40);
        setRec8(0, F::kFacing, 1);
        setRec16(0, F::kShakeOffset, 2);
        // Owner parts 1 and 2 now show animation 5 for the heavy item and 7 for the light one.
        setTwoPartRow(0x0102, 5, 7);
        // Its own box sets and sounds, told apart from the neutral ones it plays with.
        const u32 block = TestDataArea::take(CarriedItemBlock::kSize);
        mCarrying = neutralBoxSetCopy();
        mSounds = convertedDataAddress(TestDataArea::take(0x40));
        // These two values serve as markers: the drop test finds them again in the effect's box
        // set field, which shows which entry of the block was copied.
        writeConvertedLong(block + CarriedItemBlock::kHeavyItemBoxSet, 0x00A1B2C0);
        writeConvertedLong(block + CarriedItemBlock::kLightItemBoxSet, 0x00A1B2D0);
        writeConvertedLong(block + CarriedItemBlock::kCarryingBoxSet, mCarrying);
        writeConvertedLong(block + CarriedItemBlock::kCarryingSoundTable, mSounds);
        // Hooks the block into the table row for character 28, the slot given to player 0 above.
        // Other characters keep the entry they had, on which the test with slot 5 relies.
        writeConvertedLong(kPlayersDataSectionOffset + PlayersData::kCharacterTables +
                               static_cast<u32>(CharacterRow::carriedItemRow) * kCharacterTableRowSize +
                               4 * 28,
                           convertedDataAddress(block));
    }
    // The neutral box set at another address, so that switching to it shows.
    static BoardAddress neutralBoxSetCopy() {
        constexpr u32 kBytes = 0xF0;
        // A byte-for-byte copy, so the boxes behave the same and the address is the one thing that
        // reveals the switch.
        const u32 copy = TestDataArea::take(kBytes);
        for (u32 i = 0; i < kBytes; ++i)
            writeConvertedByte(copy + i, read8(playersData(NeutralCharacter::kBoxSet) + i));
        return convertedDataAddress(copy);
    }
    static void setDropOffset(u32 column, u32 shown, s16 dx, s16 dy) {
        // A column has 128 rows of 4 bytes. Heavy item 5 is row 5 at byte 20; light item 7 is row
        // 128 + 7 = 135 at byte 540.
        const u32 row =
            kPlayersDataSectionOffset + PlayersData::kItemDropOffsets + 4 * (128 * column + shown);
        writeConvertedWord(row, static_cast<u16>(dx));
        writeConvertedWord(row + 2, static_cast<u16>(dy));
    }
    static u8 freeEffects() { return read8(workRamGlobal(kObjectPools[kEffectPool].countByte)); }
    // The first slot a take hands out.
    static BoardAddress firstEffect() {
        // The pool gives out its last slot first, number 31 of 32 at 0x80 bytes each. This holds
        // right after setupEffectPool, before anything else has been taken.
        return workRamGlobal(kObjectPools[kEffectPool].firstRecord) + 31 * 0x80;
    }
    BoardAddress mCarrying = 0, mSounds = 0;
};

// A hit is announced through the owner's drop byte. The part spends the byte, rolls, and on a
// lucky roll turns the item into an effect object and clears the carried byte.
TEST_F(CarriedItemsTest, ACarriedItemShowsItsColumnWhileHeldAndFallsOnAHitsLuckyRoll) {
    for (const ItemCase& c : kItemCases) {
        setupAttachedPool();
        setupEffectPool();
        setDropOffset(c.column, c.column == 0 ? 5 : 7, 10, 20);
        setRec8(0, c.carried, 1);
        const BoardAddress part = attach(record(0), c.type, c.link);
        showOwnerPart(record(0), 1, 2);
        runAttachedObjects();
        EXPECT_EQ(read8(part + A::kOnScreen), 1) << int(c.type);
        EXPECT_EQ(animationOf(part), c.column == 0 ? 5 : 7) << int(c.type);
        EXPECT_EQ(read16(part + A::kX), 602) << int(c.type) << ": with the owner's shake";
        EXPECT_EQ(read16(part + A::kY), 40);

        // A hit whose roll misses: the flag is spent, the item stays.
        setRandomState(stateRolling(c.mask, false));
        // The byte is cleared even though the roll misses, so one hit gives one chance and not a
        // chance on every later frame.
        setRec8(0, c.drop, 1);
        runAttachedObjects();
        EXPECT_EQ(rec8(0, c.drop), 0) << int(c.type);
        EXPECT_EQ(rec8(0, c.carried), 1) << int(c.type);
        EXPECT_EQ(freeEffects(), 32) << int(c.type);

        // One that hits: the item falls from the part, mirrored by the owner's facing.
        setRandomState(stateRolling(c.mask, true));
        setRec8(0, c.drop, 1);
        const BoardAddress effect = firstEffect();
        // The bytes past the record (the next slot's): the address is the point.
        const BoardAddress next = effect + 0x80;
        // A different value in each byte makes any write beyond the new record visible, a shifted
        // copy included.
        std::vector<u8> beyond(0x24);
        for (u32 i = 0; i < beyond.size(); ++i) {
            write8(next + i, static_cast<u8>(0x5A + i));
            beyond[i] = static_cast<u8>(0x5A + i);
        }
        runAttachedObjects();
        EXPECT_EQ(freeEffects(), 31) << int(c.type);
        EXPECT_EQ(rec8(0, c.carried), 0) << int(c.type) << ": no longer carried";
        EXPECT_EQ(read8(part + A::kOnScreen), 0) << int(c.type) << ": the part goes with it";
        EXPECT_EQ(read8(effect + A::kActive), 1);
        EXPECT_EQ(read8(effect + A::kObjectType), c.effectType);
        EXPECT_EQ(read8(effect + A::kObjectSubtype), 28);
        EXPECT_EQ(read8(effect + A::kRoutine), 0);
        // The offset is applied to the part's position, shake included: 602 - 10 = 592 with facing
        // 1, and 40 + 20 = 60 for y.
        EXPECT_EQ(read16(effect + A::kX), 592) << int(c.type);
        EXPECT_EQ(read16(effect + A::kY), 60) << int(c.type);
        EXPECT_EQ(read8(effect + A::kFacing), 1);
        EXPECT_EQ(read16(effect + A::kOwner), wordFromAddress(record(0)));
        EXPECT_EQ(read32(effect + F::kBoxSetHeader), c.boxSet == 0 ? 0x00A1B2C0u : 0x00A1B2D0u);
        for (u32 i = 0; i < beyond.size(); ++i)
            ASSERT_EQ(read8(next + i), beyond[i]) << int(c.type) << ": the next slot's byte " << i;

        // Carried again at once: the next hits roll nothing until the delay has passed.
        setRec8(0, c.carried, 1);
        // A state that would make the item fall. A roll made too early would thus both move the
        // state and drop the item, and the loop checks the two.
        setRandomState(stateRolling(c.mask, true));
        const u16 state = randomState();
        for (u32 frame = 1; frame < c.delay; ++frame) {
            setRec8(0, c.drop, 1);
            runAttachedObjects();
            ASSERT_EQ(randomState(), state) << int(c.type) << " frame " << frame;
            ASSERT_EQ(rec8(0, c.carried), 1) << int(c.type) << " frame " << frame;
        }
        // The run numbered c.delay is the first that rolls again: the 8th for the heavy item and
        // the 32nd for the light one. The item falls a second time, leaving 30 free effects.
        setRec8(0, c.drop, 1);
        runAttachedObjects();
        EXPECT_NE(randomState(), state) << int(c.type) << ": rolled " << c.delay << " frames on";
        EXPECT_EQ(rec8(0, c.carried), 0) << int(c.type);
        EXPECT_EQ(freeEffects(), 30) << int(c.type);
    }
}

TEST_F(CarriedItemsTest, AnItemNobodyHoldsNeverFallsAndTheLightPartTakesTheOwnersColours) {
    setRec8(0, F::kCharacterByte6A, 0);
    setRec8(0, F::kCharacterByte6B, 1);
    const BoardAddress heavy = attach(record(0), 19, F::kCompanion0);
    const BoardAddress light = attach(record(0), 20, F::kCompanion0B);
    showOwnerPart(record(0), 1, 2);
    runAttachedObjects();
    // A roll whose four lowest bits are zero also has its two lowest at zero, so this state would
    // be lucky for either item, and an unchanged state proves that no roll took place.
    setRandomState(stateRolling(15, true));
    const u16 state = randomState();
    setRec8(0, F::kCharacterByte6F, 1);
    setRec16(0, F::kPaletteMode, 0x0105);
    runAttachedObjects();
    EXPECT_EQ(read8(heavy + A::kOnScreen), 0) << "not carried: hidden";
    // The hit is used up although nothing was carried, so it cannot count against an item picked
    // up later.
    EXPECT_EQ(rec8(0, F::kCharacterByte6F), 0);
    EXPECT_EQ(freeEffects(), 32) << "nothing to drop";
    EXPECT_EQ(read8(light + A::kOnScreen), 1);
    EXPECT_EQ(read16(light + A::kPaletteMode), 0x0105);
    EXPECT_EQ(read16(heavy + A::kPaletteMode), 0) << "the heavy part keeps the colours it was made with";
    EXPECT_EQ(randomState(), state);
}

TEST_F(CarriedItemsTest, PickingTheHeavyItemUpGivesItsOwnerTheCarryingBoxesAndSounds) {
    setRec8(0, F::kCharacterByte6A, 1);
    attach(record(0), 19, F::kCompanion0);
    showOwnerPart(record(0), 1, 2);
    const u32 ownBoxes = rec32(0, F::kBoxSetHeader);
    setRandomState(stateRolling(3, true));
    setRec8(0, F::kCharacterByte6F, 1);
    runAttachedObjects();
    // Fatal on failure, because the rest of the test follows the effect object made by this drop.
    ASSERT_EQ(freeEffects(), 31);
    EXPECT_EQ(rec32(0, F::kBoxSetHeader), ownBoxes) << "dropping changes no boxes";
    // It falls, bounces once and lies; its owner walks up to it and takes it up.
    const BoardAddress item = firstEffect();
    u32 frames = 0;
    while (rec8(0, F::kCharacterByte6A) == 0 && frames < 400) {
        // Effects run before the attached parts within a frame. The 400-frame bound ends the loop
        // if the item is not picked up, and the check after it reports that.
        runEffectObjects();
        runAttachedObjects();
        // Sub-state 4 is taken as the item lying still. Only then is the owner moved onto it, so
        // it cannot be caught while falling.
        if (read8(item + EffectField::kSubState) == 4)
            setRec16(0, F::kX, read16(item + A::kX));
        ++frames;
    }
    EXPECT_EQ(rec8(0, F::kCharacterByte6A), 1) << "picked up";
    EXPECT_EQ(rec32(0, F::kBoxSetHeader), mCarrying);
    // The first word of a box set is the offset from its start to its tables, so the second
    // pointer must move together with the first.
    EXPECT_EQ(rec32(0, F::kBoxTables), mCarrying + read16(mCarrying)) << "the tables of the carrying set";
    // The sound table's address is stored as two words with the low half first, and both halves
    // have to be switched.
    EXPECT_EQ(rec16(0, F::kFrameSoundTable), mSounds & 0xFFFF);
    EXPECT_EQ(rec16(0, F::kFrameSoundTable + 2), mSounds >> 16);
}

TEST_F(CarriedItemsTest, ACharacterWithoutItemsKeepsItsBoxesAndSoundsOnAPickUp) {
    setRec8(0, F::kCharacterSlot, 5);
    const u32 boxes = rec32(0, F::kBoxSetHeader);
    const u16 sounds = rec16(0, F::kFrameSoundTable);
    gCpu.A6 = record(0);
    // Calls the pick-up routine directly with the player in A6, without an item effect. Character
    // 5 has no block of its own in this fixture, so both pointers must come through unchanged.
    itemCarryRoutine()();
    EXPECT_EQ(rec32(0, F::kBoxSetHeader), boxes);
    EXPECT_EQ(rec16(0, F::kFrameSoundTable), sounds);
}

// --- type 21: the two-digit meter ---

struct DrawnPiece {
    u16 x, tile;
};
// What the display list draws of `part`'s frame at position 0.
std::vector<DrawnPiece> drawnPieces(BoardAddress part) {
    // The pieces are written to the display list's memory and read back from there, so the check
    // covers what would be drawn and not just which frame was chosen.
    const BoardAddress buffer = boardAddress(kObjectListBank0Offset);
    gCpu.A6 = part;
    gCpu.A0 = read32(read32(part + A::kFramePointer) + AnimationFrame::kData);
    gCpu.A2 = buffer;
    gCpu.D4 = 0x100 << 16 | 0x100;
    gCpu.D7 = 64;
    drawSpriteFrame(kFlippingSpriteKinds);
    std::vector<DrawnPiece> pieces;
    // drawSpriteFrame leaves A2 behind the last entry. Entries are 8 bytes, so the meter's two
    // digits end 16 bytes after the start. The x position sits in the low ten bits of the first
    // word.
    for (BoardAddress e = buffer; e < gCpu.A2; e += 8)
        pieces.push_back({static_cast<u16>(read16(e) & 0x3FF), read16(e + 4)});
    return pieces;
}
u16 digitTile(u32 step) {
    // Digit sprites are 4 bytes apart and begin with the tile word, which is what the drawn pieces
    // are compared with.
    return read16(playersData(PlayersData::kMeterDigitSprites) + 4 * step);
}

TEST_F(AttachedObjectsTest, TheMetersDigitsStepAtTheirThresholds) {
    setRec8(0, F::kCharacterSlot, 21);
    setRec8(0, F::kSideIndex, 1);
    const BoardAddress meter = attach(record(0), 21, F::kCompanion0);
    runAttachedObjects();
    EXPECT_EQ(read8(meter + A::kOnScreen), 0) << "hidden while neither flag is up";
    // One 4-byte place per side, an x and a y word, so side 1 reads the second. The meter stands
    // there whatever its owner's position is.
    const BoardAddress place = playersData(PlayersData::kMeterPositions) + 4;
    EXPECT_EQ(read16(meter + A::kX), read16(place));
    EXPECT_EQ(read16(meter + A::kY), read16(place + 2));
    EXPECT_EQ(read8(meter + A::kCoordinateFrame), 0);
    EXPECT_EQ(read16(meter + A::kSpriteAttributeOr), 0x2000);
    // (word, step)
    const std::pair<u16, u32> rows[] = {{0, 0},     {31, 0},      {32, 1},     {120, 1},  {121, 2},
                                        {240, 2},   {241, 3},     {960, 4},    {961, 5},  {1441, 6},
                                        {1921, 7},  {2401, 8},    {2880, 8},   {2881, 9}, {3360, 9},
                                        {3361, 10}, {0x7FFF, 10}, {0xFFFF, 10}};
    // A step begins just above a round value: 120 is still step 1 and 121 is step 2. The word
    // counts as unsigned, since 0xFFFF gives the top step 10, where a signed -1 would fall to step
    // 0.
    for (const auto& [word, step] : rows) {
        // Either flag alone is enough to show the meter, so the whole table is run once with each.
        for (const u32 flag : {0x1A8u, 0x1B0u}) {
            setRec8(0, 0x1A8, flag == 0x1A8 ? 1 : 0);
            setRec8(0, 0x1B0, flag == 0x1B0 ? 1 : 0);
            setRec16(0, 0x1AA, word);
            setRec16(0, 0x1B2, 31);
            runAttachedObjects();
            EXPECT_EQ(read8(meter + A::kOnScreen), 1) << word;
            const std::vector<DrawnPiece> pieces = drawnPieces(meter);
            // Fatal on a wrong count, because the lines below index both pieces.
            ASSERT_EQ(pieces.size(), 2u) << word;
            EXPECT_EQ(pieces[0].tile, digitTile(step)) << word;
            EXPECT_EQ(pieces[1].tile, digitTile(0)) << word;
            EXPECT_EQ(pieces[1].x, pieces[0].x + 8) << "the second digit beside the first";
        }
    }
    // Now the second word alone is raised past the last threshold, which shows that each digit
    // follows its own word.
    setRec16(0, 0x1B2, 3361);
    runAttachedObjects();
    EXPECT_EQ(drawnPieces(meter)[1].tile, digitTile(10));
    setGlobal8(WorkRamGlobals::kLayerOverride, 0xFF);
    runAttachedObjects();
    EXPECT_EQ(read8(meter + A::kOnScreen), 0) << "hidden during a layer override";
    // Cleared before the character changes, so that what follows tests the delete and not the
    // hiding.
    setGlobal8(WorkRamGlobals::kLayerOverride, 0);
    setRec8(0, F::kCharacterSlot, 22);
    for (u32 frame = 0; frame < 3; ++frame)
        runAttachedObjects();
    EXPECT_EQ(read8(meter + A::kActive), 0) << "gone with its character";
    EXPECT_EQ(rec16(0, F::kCompanion0), 0);
}

// --- type 33 subtype 5: the panel's figures; type 34 subtypes 4 and 6: sprite parts ---

TEST_F(AttachedObjectsTest, APanelsFiguresShowThePlayersLookAtItsGaugeLevelInARow) {
    constexpr u8 kSlot = 7;
    // Three looks (by mode: block 0, 16, 32), each table 0 with its own animation 42.
    const u32 block = TestDataArea::take(48);
    std::vector<BoardAddress> starts;
    for (u32 look = 0; look < 3; ++look) {
        // Room for 43 offset words (86 bytes) and three 20-byte player frames. Entry 42 is the
        // last word, and it points just behind the words, at 86.
        const u32 table = TestDataArea::take(2 * 43 + 3 * 0x14);
        writeConvertedWord(table + 2 * 42, 2 * 43);
        for (u32 f = 0; f < 3; ++f) {
            writeConvertedByte(table + 2 * 43 + 0x14 * f, kFrameTime);
            writeConvertedByte(table + 2 * 43 + 0x14 * f + 1, f == 2 ? AnimationFrame::kEnd : 0);
        }
        // A look is a group of four pointers, 16 bytes; just its first pointer is filled in, as
        // the figures play from table 0.
        writeConvertedLong(block + 16 * look, convertedDataAddress(table));
        starts.push_back(convertedDataAddress(table + 2 * 43));
    }
    writeConvertedLong(kPlayersDataSectionOffset + PlayersData::kCharacterTables +
                           static_cast<u32>(CharacterRow::CharacterAnimationTables) * kCharacterTableRowSize +
                           4 * kSlot,
                       convertedDataAddress(block));
    const BoardAddress panel = record(2);
    setRec8(2, F::kActive, 1);
    setRec8(2, F::kOnScreen, 1);
    setRec16(2, F::kX, 300);
    setRec16(2, F::kY, 150);
    setRec16(2, 0x38, wordFromAddress(record(1)));
    setRec8(1, F::kCharacterSlot, kSlot);
    // (gauge level, look, facing, x of figure 2)
    for (const auto& [level, look, facing, x2] :
         {std::tuple<u8, u32, u8, s32>{0, 0, 1, 332}, {1, 2, 0, 268}, {0xFF, 1, 1, 332}}) {
        setupAttachedPool();
        setRec8(1, F::kGaugeLevel, level);
        setRec8(2, F::kFacing, facing);
        // Places 0, 1, 2 and -1 in the row.
        std::vector<BoardAddress> figures;
        for (u8 k = 0; k < 4; ++k) {
            // The companion fields used here are consecutive words, so k steps through four links
            // and no figure overwrites another's.
            figures.push_back(attach(panel, 33, F::kCompanion0 + 2 * k, 5));
            // For this subtype the byte holds the figure's place in the row as a signed number;
            // 0xFF is -1, on the other side of the panel's x.
            write8(figures.back() + A::kPartShown, k < 3 ? k : 0xFF);
        }
        runAttachedObjects();
        for (u8 k = 0; k < 4; ++k) {
            const BoardAddress f = figures[k];
            EXPECT_EQ(read8(f + A::kOnScreen), 1) << int(level) << " " << int(k);
            EXPECT_EQ(read32(f + A::kFramePointer), starts[look]) << int(level) << " " << int(k);
            EXPECT_EQ(read16(f + A::kY), 54);
            EXPECT_EQ(read16(f + A::kSpriteAttributeOr), 0x2000);
            EXPECT_EQ(read16(f + A::kSpriteAttributeOr2),
                      read16(playersData(PlayersData::kSpriteAttributeTable) + 2 * kSlot));
        }
        EXPECT_EQ(static_cast<s16>(read16(figures[0] + A::kX)), 300);
        EXPECT_EQ(static_cast<s16>(read16(figures[2] + A::kX)), x2) << int(facing);
        EXPECT_EQ(static_cast<s16>(read16(figures[3] + A::kX)), 300 - (x2 - 300) / 2) << "place -1";
        // It plays its 20-byte frames.
        for (u32 n = 0; n < kFrameTime; ++n)
            runAttachedObjects();
        // These are player frames of 0x14 bytes and not the 8-byte object frames, so the pointer
        // moves by 20 when the first frame's time is up.
        EXPECT_EQ(read32(figures[1] + A::kFramePointer), starts[look] + 0x14);
        setRec8(2, F::kOnScreen, 0);
        runAttachedObjects();
        EXPECT_EQ(read8(figures[1] + A::kOnScreen), 0);
        EXPECT_EQ(read16(figures[1] + A::kShownNumber), 0);
        setRec8(2, F::kOnScreen, 1);
    }
}

TEST_F(AttachedObjectsTest, ASpritePartShowsTheCharactersPartFrameForItsOwnersEntry) {
    constexpr u8 kSlot = 12;
    // The character's part table: entry 3 = (frame 5, x offset 12); the shared frame 5 its own.
    const u32 parts = TestDataArea::take(16);
    // Entries are 4 bytes: the number of a shared frame, then the x offset from the owner.
    writeConvertedWord(parts + 4 * 3, 5);
    writeConvertedWord(parts + 4 * 3 + 2, 12);
    writeConvertedLong(kPlayersDataSectionOffset + PlayersData::kCharacterTables +
                           static_cast<u32>(CharacterRow::spriteDataRow) * kCharacterTableRowSize + 4 * kSlot,
                       convertedDataAddress(parts));
    // The shared table starts with offset words. Giving number 5 an offset of its own makes the
    // frame address unique to this entry.
    writeConvertedWord(kAttachmentFrameTableOffset + 2 * 5, 0x1F0);
    const BoardAddress expectedFrame = convertedDataAddress(kAttachmentFrameTableOffset + 0x1F0);
    // The pose screen's record names the character of subtype 4.
    const u32 shown = TestDataArea::take(16);
    writeConvertedByte(shown + 8, kSlot);
    write32(workRamGlobal(WorkRamGlobals::kRankingShownTable), convertedDataAddress(shown));
    const BoardAddress owner = record(2);
    const u32 frame = TestDataArea::take(0x14);
    // Rewrites the entry inside the same frame data, so the owner's pointer does not change
    // between calls. The part has to read the byte anew on each run to notice entry 0.
    auto showEntry = [&](u8 entry) {
        writeConvertedByte(frame + PlayerFrame::kAttachmentEntry, entry);
        setRec32(2, F::kFramePointer, convertedDataAddress(frame));
    };
    setRec8(2, F::kActive, 1);
    setRec16(2, F::kX, 400);
    setRec16(2, F::kY, 100);
    setRec16(2, F::kFloorY, 30);
    const BoardAddress colour = boardAddress(kPaletteRamOffset + 0x27C);
    // (subtype, facing, x, y, palette word)
    for (const auto& [subtype, facing, x, y, palette] :
         {std::tuple<u8, u8, s32, s32, u16>{4, 0, 412, 100, 0x1301},
          {4, 1, 388, 100, 0x1301},
          {6, 0, 412, 30, 0}}) {
        setupAttachedPool();
        // A marker value written anew for each case: subtype 4 must replace this colour with
        // 0xA000 and subtype 6 must leave it alone.
        write16(colour, 0xABCD);
        setRec8(2, F::kFacing, facing);
        setRec16(2, F::kCompanion1, 0);
        const BoardAddress part = attach(owner, 34, F::kCompanion1, subtype);
        // Subtype 6 takes its character from this byte, while subtype 4 finds it in the record
        // behind kRankingShownTable. Both name slot 12 here, so the same frame is expected.
        write8(part + A::kPartShown, kSlot);
        showEntry(3);
        runAttachedObjects();
        EXPECT_NE(read8(part + A::kOnScreen), 0) << int(subtype);
        EXPECT_EQ(read32(part + A::kFramePointer), expectedFrame) << int(subtype);
        EXPECT_EQ(static_cast<s16>(read16(part + A::kX)), x) << int(subtype) << " " << int(facing);
        EXPECT_EQ(static_cast<s16>(read16(part + A::kY)), y) << int(subtype);
        EXPECT_EQ(read8(part + A::kFacing), facing);
        EXPECT_EQ(read16(part + A::kPaletteMode), palette) << int(subtype);
        EXPECT_EQ(read16(part + A::kSpriteAttributeOr2), 0x6000);
        EXPECT_EQ(read16(colour), subtype == 4 ? 0xA000 : 0xABCD) << int(subtype);
        showEntry(0);
        runAttachedObjects();
        EXPECT_EQ(read8(part + A::kOnScreen), 0) << int(subtype) << ": entry 0 hides it";
        EXPECT_EQ(read8(part + A::kActive), 1);
        setRec8(2, F::kActive, 0);
        runAttachedObjects();
        EXPECT_EQ(read8(part + A::kActive), 0) << int(subtype) << ": gone with its owner";
        EXPECT_EQ(rec16(2, F::kCompanion1), 0);
        setRec8(2, F::kActive, 1);
    }
}

TEST_F(AttachedObjectsTest, ASpritePartWithoutATableOrPastTheSharedFramesShowsNothing) {
    const BadJumpAssertionsOff countedOnly;
    const u32 parts = TestDataArea::take(16);
    // Frame numbers run from 0, so the count itself is the first number past the end and tests the
    // bound exactly.
    writeConvertedWord(parts + 4 * 2, static_cast<u16>(kAttachmentFrameCount));
    writeConvertedLong(kPlayersDataSectionOffset + PlayersData::kCharacterTables +
                           static_cast<u32>(CharacterRow::spriteDataRow) * kCharacterTableRowSize + 4 * 9,
                       convertedDataAddress(parts));
    const u32 frame = TestDataArea::take(0x14);
    writeConvertedByte(frame + PlayerFrame::kAttachmentEntry, 2);
    setRec32(2, F::kFramePointer, convertedDataAddress(frame));
    setRec8(2, F::kActive, 1);
    // (own slot, bad calls): slot 3's neutral table is none; slot 9's entry is past the frames.
    for (const auto& [slot, calls] : {std::pair<u8, u32>{3, 0}, {9, 1}, {40, 1}}) {
        setupAttachedPool();
        clearAddressSpaceFaults();
        const BoardAddress part = attach(record(2), 34, F::kCompanion1, 6);
        write8(part + A::kPartShown, slot);
        runAttachedObjects();
        EXPECT_EQ(read8(part + A::kOnScreen), 0) << int(slot);
        EXPECT_EQ(addressSpaceFaults().calls, calls) << int(slot);
        clearAddressSpaceFaults();
    }
}

} // namespace
