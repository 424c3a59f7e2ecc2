/*
 * Checks how queued objects, their companions, large objects, static sprites and player
 * attachments become entries of the hardware object list. Tests place records in work RAM, queue
 * them with pushDisplayList(), call buildObjectDisplayList() and read the bank it wrote. A build
 * begins with four blank entries, closes with an end mark and leaves a bank swap pending. A
 * further build is held back until that swap is taken, so a test that builds twice has to clear
 * the pending byte in between.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/displays/sprite_frames.h"
#include "game/program/flow/tests/display_fixture.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"

#include <vector>

using namespace board;

namespace {

class DisplayListTest : public DisplayTest {
protected:
    static constexpr BoardAddress kBank0 = boardAddress(kObjectListBank0Offset);
    static constexpr BoardAddress kBank1 = boardAddress(kObjectListBank1Offset);

    static BoardAddress effectSlot(u32 n) {
        return workRamGlobal(WorkRamGlobals::kEffectSlotsBase) + n * kObjectPools[kEffectPool].recordSize;
    }

    void SetUp() override {
        DisplayTest::SetUp();
        gCpu.D1 = 0;
        resetDisplayLists();
    }

    // An object at `record` showing an inline one-piece frame with `tile`, at (x, y) on frame 0.
    static void makeObject(BoardAddress record, u16 tile, u16 x, u16 y, u8 family = kFamilyEffect) {
        const BoardAddress animation = record + 0x70;
        const BoardAddress frame = record + 0x78;
        write8(record + board::ObjectHeader::kActive, 1);
        write8(record + board::ObjectHeader::kOnScreen, 1);
        write8(record + board::ObjectHeader::kFamilyCode, family);
        write16(record + board::ObjectHeader::kX, x);
        write16(record + board::ObjectHeader::kY, y);
        write32(record + board::ObjectHeader::kFramePointer, animation);
        write32(animation + 4, frame);
        // The frame holds the reserved entries at +2, the count less one at +4 and the tile at +6.
        // Its seven words run from +0x78 to +0x85, six bytes past a 0x80-byte effect slot, and so
        // clear the active and on-screen bytes of the next one. Neighbouring objects must
        // therefore be made in rising slot order.
        words(frame, {8, 1, 0, tile, 0, 0, 0});
    }

    static void queue(u32 list, BoardAddress object) {
        gCpu.A6 = object;
        pushDisplayList(list);
    }

    // The entries after the four blank ones up to the end of the list.
    static std::vector<u16> tilesIn(BoardAddress bank) {
        std::vector<u16> tiles;
        // Skips the four blank entries of eight bytes each. The end takes two end words in a row,
        // so one such word alone does not stop the loop. The tile is the third word of an entry
        // and carries 0x6C00 on top of the frame's own number.
        for (BoardAddress at = bank + 32;
             read16(at) != kObjectListEndWord || read16(at + 2) != kObjectListEndWord; at += 8)
            tiles.push_back(static_cast<u16>(read16(at + 4) - 0x6C00));
        return tiles;
    }
};

TEST_F(DisplayListTest, AnEmptyBuildWritesFourBlankEntriesAndTheEnd) {
    setWram8(WorkRamGlobals::kDisplayBank, 0);
    buildObjectDisplayList();
    for (u32 i = 0; i < 32; ++i)
        EXPECT_EQ(read8(kBank0 + i), 0) << i;
    EXPECT_EQ(read16(kBank0 + 32), kObjectListEndWord);
    EXPECT_EQ(read16(kBank0 + 34), kObjectListEndWord);
    EXPECT_EQ(wram16(WorkRamGlobals::kEntriesReserved), 0);
    // The bank byte flips from 0 to 1 and the pending byte is set, which hands the finished bank
    // over to the vertical blank.
    EXPECT_EQ(wram8(WorkRamGlobals::kDisplayBank), 1);
    EXPECT_EQ(wram8(WorkRamGlobals::kBankSwapPending), 0xFF);
}

TEST_F(DisplayListTest, TheBuildWritesTheBankThatIsNotShown) {
    // The register's value picks the bank of the same number for writing: 1 sends this build to
    // bank 1 and leaves bank 0 untouched.
    write8(boardAddress(kRegDisplayBank), 1);
    buildObjectDisplayList();
    EXPECT_EQ(read16(kBank1 + 32), kObjectListEndWord);
    EXPECT_EQ(read16(kBank0 + 32), 0);
}

// A held frame or a swap not yet taken stops the build from writing, but the queues must still be
// emptied, or objects would pile up in them from frame to frame.
TEST_F(DisplayListTest, HeldOrUntakenBuildsOnlyEmptyTheDisplayLists) {
    const BoardAddress object = workRamGlobal(WorkRamGlobals::kEffectSlotsBase);
    makeObject(object, 0x12, 10, 10);
    struct Case {
        const char* name;
        s32 byte;
    };
    for (const Case& c : {Case{"frame hold", WorkRamGlobals::kExtraRequest},
                          Case{"swap pending", WorkRamGlobals::kBankSwapPending}}) {
        setWram8(c.byte, 1);
        setWram8(WorkRamGlobals::kDisplayBank, 0);
        // A marker at the spot right after the blank entries, which a build that went ahead would
        // overwrite.
        write32(kBank0 + 32, 0x12345678);
        queue(9, object);
        buildObjectDisplayList();
        EXPECT_EQ(read32(kBank0 + 32), 0x12345678u) << c.name;
        EXPECT_EQ(wram8(WorkRamGlobals::kDisplayBank), 0) << c.name;
        EXPECT_EQ(wram8(displayListCount(9)), 0) << c.name;
        // Cleared again so that the next case is held by its own byte alone.
        setWram8(c.byte, 0);
    }
}

TEST_F(DisplayListTest, SourcesAreDrainedInDepthOrder) {
    const BoardAddress a = effectSlot(0), b = effectSlot(1), c = effectSlot(2), d = effectSlot(3),
                       e = effectSlot(4);
    makeObject(a, 0x0A, 0, 0);
    makeObject(b, 0x0B, 0, 0);
    makeObject(c, 0x0C, 0, 0);
    makeObject(d, 0x0D, 0, 0);
    makeObject(e, 0x0E, 0, 0);
    // The lists are filled out of order on purpose. The expected tiles show the drain order 17, 9,
    // the large object, 12, 2, and within list 17 the object queued first comes out first.
    queue(2, a);
    queue(12, b);
    queue(9, c);
    queue(17, d);
    queue(17, e);
    // A large object of the first pass: its frame is at +0x1C itself.
    const BoardAddress large = workRamGlobal(WorkRamGlobals::kLargeObjects);
    write8(large, 1);
    write8(large + 1, 1);
    write8(large + board::ObjectHeader::kDisplayPriority, 1);
    write32(large + board::ObjectHeader::kFramePointer, large + 0x40);
    words(large + 0x40, {4, 1, 0, 0x0F, 0, 0, 0});
    buildObjectDisplayList();
    EXPECT_EQ(tilesIn(kBank0), (std::vector<u16>{0x0D, 0x0E, 0x0C, 0x0F, 0x0B, 0x0A}));
    EXPECT_EQ(wram16(WorkRamGlobals::kEntriesReserved), 6);
    EXPECT_EQ(wram8(displayListCount(17)), 0);
}

TEST_F(DisplayListTest, CompanionsAreDrawnAroundTheMainObjectWhenShown) {
    const BoardAddress main = workRamGlobal(WorkRamGlobals::kEffectSlotsBase);
    makeObject(main, 0x01, 0, 0);
    // Companion i gets tile 0x10 + i. The one at +0x2E comes out before the main object, those at
    // +0x2A and +0x28 after it, and the hidden one at +0x2C leaves out tile 0x11.
    const u32 fields[4] = {DisplayObjectFields::kCompanion2E, DisplayObjectFields::kCompanion2C,
                           DisplayObjectFields::kCompanion2A, DisplayObjectFields::kCompanion28};
    for (u32 i = 0; i < 4; ++i) {
        const BoardAddress companion = effectSlot(1 + i);
        makeObject(companion, static_cast<u16>(0x10 + i), 0, 0);
        // The link is only the low word of the companion's address.
        write16(main + fields[i], wordFromAddress(companion));
    }
    write8(effectSlot(2) + board::ObjectHeader::kOnScreen,
           0);                                        // +0x2C hidden
    write8(main + board::ObjectHeader::kOnScreen, 0); // the main object is drawn anyway
    queue(15, main);
    buildObjectDisplayList();
    EXPECT_EQ(tilesIn(kBank0), (std::vector<u16>{0x10, 0x01, 0x12, 0x13}));
}

TEST_F(DisplayListTest, ScreenPositionByFrameAndFamily) {
    const BoardAddress object = workRamGlobal(WorkRamGlobals::kEffectSlotsBase);
    setWram16(WorkRamGlobals::kFrameBlock8 + static_cast<s32>(ScrollLayerField::kShownX), 30);
    setWram16(WorkRamGlobals::kFrameBlock8 + static_cast<s32>(ScrollLayerField::kShownY), 40);
    setWram32(WorkRamGlobals::kRowScrollBlock, boardAddress(0x2E000));
    setWram16(WorkRamGlobals::kRowScrollStart, 0x7B0);
    write16(boardAddress(0x2E000 + 0x7B0 - 2 * 3), 200); // row 3: 8 right of 192
    // On frame 0, x is 100 + 64 = 164 and y is 256 - 20 = 236; the player's own offset makes x
    // 169, and the stage offset makes y 256 - 27 = 229. Frame 8 takes off the scroll first: x is
    // 100 - 30 + 64 = 134 and y is 256 - (20 - 40) = 276. Row 3 moves x by another 8, to 126.
    struct Case {
        const char* name;
        u8 family, frame, stageFlag;
        u16 rowIndex;
        u16 expectedX, expectedY;
    };
    // x 100, y 20, +0xD4 = 5, stage offset 7.
    const Case cases[] = {
        {"player on screen gets +0xD4", kFamilyPlayer, 0, 0, 0, 169, 236},
        {"pooled object does not", kFamilyEffect, 0, 0, 0, 164, 236},
        {"stage offset added to y", kFamilyEffect, 0, 1, 0, 164, 229},
        {"frame 8 without row index", kFamilyEffect, 8, 0, 0, 134, 276},
        {"frame 8 on row 3", kFamilyEffect, 8, 0, 3, 126, 276},
    };
    for (const Case& c : cases) {
        write8(object + board::ObjectHeader::kFamilyCode, c.family);
        write8(object + board::ObjectHeader::kCoordinateFrame, c.frame);
        write8(object + ObjectHeader::kStageYFlag, c.stageFlag);
        write16(object + board::ObjectHeader::kRowIndex, c.rowIndex);
        write16(object + board::ObjectHeader::kX, 100);
        write16(object + PlayerField::kShakeOffset, 5);
        setWram16(WorkRamGlobals::kShakeOffset, 7);
        gCpu.A6 = object;
        // The height goes in through D2, not through the record. The result comes back packed in
        // D4, x in the low word and y in the high word.
        gCpu.D2 = 20;
        computeObjectScreenPosition();
        EXPECT_EQ(lowWord(gCpu.D4), c.expectedX) << c.name;
        EXPECT_EQ(gCpu.D4 >> 16, c.expectedY) << c.name;
    }
}

TEST_F(DisplayListTest, StaticSpritesAreCopiedOnlyWhenTheirReservationFits) {
    // Static sprites are ready-made list entries, so their tiles already include the 0x6C00 that
    // tilesIn() takes off.
    words(workRamGlobal(WorkRamGlobals::kStaticSprites), {1, 2, 0x6C21, 4, 5, 6, 0x6C22, 8});
    setWram16(WorkRamGlobals::kStaticSpriteCount, 2);
    setWram16(WorkRamGlobals::kStaticSpriteReserved, 2);
    buildObjectDisplayList();
    EXPECT_EQ(tilesIn(kBank0), (std::vector<u16>{0x21, 0x22}));
    EXPECT_EQ(wram16(WorkRamGlobals::kEntriesReserved), 2);

    // The vertical blank takes the build.
    write8(boardAddress(kRegDisplayBank), wram8(WorkRamGlobals::kDisplayBank));
    // Without this the second build would be held back as untaken and bank 1 would prove nothing.
    setWram8(WorkRamGlobals::kBankSwapPending, 0);
    // The reservation decides, not the count: two sprites are still listed, but 897 entries do not
    // fit, so none is copied.
    setWram16(WorkRamGlobals::kStaticSpriteReserved, 897);
    buildObjectDisplayList();
    EXPECT_TRUE(tilesIn(kBank1).empty());
}

// Six lists of four objects ask for 24 * 40 = 960 entries. Only 22 objects fit, 880 entries; one
// more would make 920. An object that does not fit is left out whole, and the end mark follows
// directly after the 4 + 880 entries.
TEST_F(DisplayListTest, TheBankNeverHoldsMoreThanTheBudget) {
    // Every list full of objects that each reserve 40 entries.
    for (u32 list = 10; list < 16; ++list) {
        for (u32 i = 0; i < 4; ++i) {
            const BoardAddress object = workRamGlobal(WorkRamGlobals::kEffectSlotsBase +
                                                      0x80 * static_cast<s32>((list - 10) * 4 + i));
            makeObject(object, 1, 0, 0);
            write16(read32(read32(object + board::ObjectHeader::kFramePointer) + 4) + 2, 40);
            write16(read32(read32(object + board::ObjectHeader::kFramePointer) + 4) + 4, 39);
            queue(list, object);
        }
    }
    buildObjectDisplayList();
    EXPECT_EQ(wram16(WorkRamGlobals::kEntriesReserved), 880);
    EXPECT_EQ(read16(kBank0 + 8 * (4 + 880)), kObjectListEndWord);
}

TEST_F(DisplayListTest, PlayerAttachmentsFollowTheFightStateAndTheFacing) {
    // Player record 0: its frame names attachment entry 2, which is index 0 at dx 6.
    const BoardAddress player = workRamGlobal(WorkRamGlobals::kPlayerRecordBase);
    makeObject(player, 0x01, 100, 20, kFamilyPlayer);
    write8(read32(player + board::ObjectHeader::kFramePointer) + PlayerFrame::kAttachmentEntry, 2);
    const BoardAddress table = kScratch;
    // Attachment entries are four bytes, an index and a dx, so entry 2 lies at +8.
    words(table + 8, {0, 6});
    write32(player + PlayerField::kAttachmentTable, table);
    write16(player + PlayerField::kFloorY, 20);
    // Attachment frame 0 leads to an L1 frame of one tile.
    const BoardAddress frame = kScratch + 0x100;
    // Of this frame, the word 0x02 comes out as the attribute and 0x33, after the long, as the
    // tile.
    words(frame, {0, 1, 0x02});
    write32(frame + 6, kScratch + 0x140);
    words(frame + 10, {0x33});
    // The table's first word is the offset of the record for index 0. The long at +4 of that
    // record is replaced, so the test draws its own frame and not one from the converted data.
    const u32 record = read16(convertedDataAddress(kAttachmentFrameTableOffset));
    ASSERT_TRUE(writeConvertedLong(kAttachmentFrameTableOffset + record + 4, frame));

    // The player is not queued, so the list holds nothing but its attachment. Facing the other way
    // mirrors the offset about the player and allows for the 16-pixel tile: 164 - 6 - 16 = 142,
    // with 0x20 added to the attribute.
    struct Case {
        const char* name;
        u16 fightState;
        u8 facing;
        u16 bits;
        std::vector<ListEntry> expected;
    };
    const Case cases[] = {
        {"fight state 0 draws record 0", 0, 0, 0, {{164 + 6, 0x6000 | 236, 0x33, 0x02}}},
        {"facing negates dx and flips x", 2, 1, 0, {{164 - 6 - 16, 0x6000 | 236, 0x33, 0x22}}},
        {"fight state 4 leaves record 0 out", 4, 0, 0, {}},
        {"a low attachment bit hides it", 6, 0, 0x0001, {}},
    };
    for (const Case& c : cases) {
        // Each build leaves the swap pending, which would hold back the build of the next case.
        setWram8(WorkRamGlobals::kBankSwapPending, 0);
        setWram16(WorkRamGlobals::kFightState, c.fightState);
        write8(player + board::ObjectHeader::kFacing, c.facing);
        write16(player + PlayerField::kAttachmentBits, c.bits);
        const BoardAddress bank = read8(boardAddress(kRegDisplayBank)) == 0 ? kBank0 : kBank1;
        buildObjectDisplayList();
        std::vector<ListEntry> written;
        for (BoardAddress at = bank + 32; read16(at) != kObjectListEndWord; at += 8)
            written.push_back(entryAt(at));
        EXPECT_EQ(written, c.expected) << c.name;
    }
}

} // namespace
