/*
 * Checks how createStageSceneObjects turns the current stage's list into records of the scene
 * pool. The stage word in work RAM is a byte offset into a table of words, and the word found
 * there is the list's distance from the table's start. The tests either fill a list of their own
 * or use the converted game data, then read back the records, the pool's free count and the CPU
 * registers. The counts they expect start from the 16 free records that the object reset leaves.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/scene_data.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/play/stage_scene_objects.h"
#include "game/program/flow/tests/services_fixture.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"

using namespace board;

namespace {

// SetUp only links the list to the table and writes no entries, so a test that uses it must also
// write the end word.
class StageSceneObjects : public ServicesTest {
protected:
    // A list for stage word 2, in the scene section's unused room.
    static constexpr u32 kTable = kSceneDataSectionOffset + SceneData::kStageSceneList;
    static constexpr u32 kList = kSceneDataSectionOffset + SceneData::kEnd;

    void SetUp() override {
        ServicesTest::SetUp();
        ASSERT_TRUE(registerSceneData());
        loadConvertedGameData();
        completeObjectReset();
        setWram16(WorkRamGlobals::kStageNumber, 2);
        // The patch follows the load so that the loaded table does not replace it. Stage word 2
        // picks the table word at byte 2, and the value stored is relative to the table, not an
        // address.
        writeConvertedWord(kTable + 2, static_cast<u16>(kList - kTable));
    }

    static void writeEntry(u32 k, u16 kind, u16 x, u16 y, u8 b6, u8 priority, u8 facing, u8 frame, u16 wA,
                           u16 wC, u16 row) {
        // The fields span 16 bytes, up to the word at +0xE. The high byte of `kind` becomes the
        // object's type and the low byte its subtype, so 0x0305 gives type 3, subtype 5.
        const u32 e = kList + SceneObjectEntry::kSize * k;
        writeConvertedWord(e + 0x0, kind);
        writeConvertedWord(e + 0x2, x);
        writeConvertedWord(e + 0x4, y);
        writeConvertedByte(e + 0x6, b6);
        writeConvertedByte(e + 0x7, priority);
        writeConvertedByte(e + 0x8, facing);
        writeConvertedByte(e + 0x9, frame);
        writeConvertedWord(e + 0xA, wA);
        writeConvertedWord(e + 0xC, wC);
        writeConvertedWord(e + 0xE, row);
    }
    // The pool's count byte holds the records still free, so it falls as objects are created: 16
    // after a reset, 14 after two entries.
    static u8 freeSceneObjects() { return wram8(kObjectPools[kScenePool].countByte); }
    // Records are handed out from the highest index down: the first object of a fresh pool is
    // record 15, the next 14, and the last one left is record 0.
    static BoardAddress sceneRecord(u32 k) {
        return wram(kObjectPools[kScenePool].firstRecord +
                    static_cast<s32>(kObjectPools[kScenePool].recordSize * k));
    }
};

TEST_F(StageSceneObjects, EntriesBecomeSceneObjects) {
    writeEntry(0, 0x0305, 0x0123, 0x0045, 0x3C, 2, 1, 8, 0x2000, 0x0100, 7);
    // X is 0xFF00, negative as a signed word, yet the entry is still created: only the first word
    // of an entry is tested for the end.
    writeEntry(1, 0x1102, 0xFF00, 0x0200, 0x01, 0, 0, 4, 0x0040, 0x0002, 0);
    writeConvertedWord(kList + 2 * SceneObjectEntry::kSize, 0xFFFF);
    createStageSceneObjects();
    EXPECT_EQ(freeSceneObjects(), 14);
    // A1 is left on the end word itself, not past it.
    EXPECT_EQ(gCpu.A1, data(kList + 2 * SceneObjectEntry::kSize));

    const BoardAddress first = sceneRecord(15);
    EXPECT_EQ(read8(first + board::ObjectHeader::kActive), 1);
    EXPECT_EQ(read8(first + board::ObjectHeader::kObjectType), 0x03);
    EXPECT_EQ(read8(first + board::ObjectHeader::kObjectSubtype), 0x05);
    EXPECT_EQ(read16(first + board::ObjectHeader::kX), 0x0123);
    EXPECT_EQ(read16(first + board::ObjectHeader::kY), 0x0045);
    EXPECT_EQ(read8(first + SceneField::kSceneByte3C), 0x3C);
    EXPECT_EQ(read8(first + board::ObjectHeader::kDisplayPriority), 2);
    EXPECT_EQ(read8(first + board::ObjectHeader::kFacing), 1);
    EXPECT_EQ(read8(first + board::ObjectHeader::kCoordinateFrame), 8);
    // The two attribute words cross over: the entry's word at +0xA lands in kSpriteAttributeOr2
    // and the one at +0xC in kSpriteAttributeOr.
    EXPECT_EQ(read16(first + board::ObjectHeader::kSpriteAttributeOr2), 0x2000);
    EXPECT_EQ(read16(first + board::ObjectHeader::kSpriteAttributeOr), 0x0100);
    EXPECT_EQ(read16(first + board::ObjectHeader::kRowIndex), 7);
    EXPECT_EQ(read8(first + board::ObjectHeader::kFamilyCode), kFamilyScene);

    const BoardAddress second = sceneRecord(14);
    EXPECT_EQ(read8(second + board::ObjectHeader::kObjectType), 0x11);
    EXPECT_EQ(read8(second + board::ObjectHeader::kObjectSubtype), 0x02);
    EXPECT_EQ(read16(second + board::ObjectHeader::kX), 0xFF00);
    EXPECT_EQ(read8(second + board::ObjectHeader::kCoordinateFrame), 4);
}

TEST_F(StageSceneObjects, ANegativeFirstWordEndsTheList) {
    // 0x8000 has only the sign bit set, which shows that the end test is for a negative word and
    // not for 0xFFFF alone.
    writeConvertedWord(kList, 0x8000);
    createStageSceneObjects();
    EXPECT_EQ(freeSceneObjects(), 16);
}

// Stages 18, 19, 20, 21, 23, 30 and 31 reuse the lists of 4, 17, 6, 10, 0, 10 and 10; each list
// holds the objects of its stage.
TEST_F(StageSceneObjects, EveryStageTakesItsList) {
    // SetUp patched one table word after its own load, so the data is loaded again before the real
    // lists are read.
    loadConvertedGameData();
    struct Case {
        u16 stage;
        u16 sharesWith;
        u8 count;
        u16 firstObject;
    };
    // The first row reads: stage 18 has the same table word as stage 4, its list creates 5 objects
    // (11 records stay free) and the first is type 1, subtype 0. Rows that name their own stage
    // twice make the table comparison trivial and test just the count and the objects.
    const Case cases[] = {{18, 4, 5, 0x0100},  {19, 17, 10, 0x1B00}, {20, 6, 7, 0x0C00},
                          {21, 10, 5, 0x1305}, {23, 0, 4, 0x0405},   {30, 10, 5, 0x1305},
                          {31, 10, 5, 0x1305}, {11, 11, 11, 0x0009}, {14, 14, 9, 0x1600},
                          {24, 24, 5, 0x0100}};
    const u32 table = kTable;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        EXPECT_EQ(read16(convertedDataAddress(table + 2u * c.stage)),
                  read16(convertedDataAddress(table + 2u * c.sharesWith)));
        // Without a reset in each round the objects of the previous stage would still hold their
        // records, and both the free count and the record indices would be off.
        completeObjectReset();
        setWram16(WorkRamGlobals::kStageNumber, static_cast<u16>(2 * c.stage));
        createStageSceneObjects();
        EXPECT_EQ(freeSceneObjects(), 16 - c.count);
        const BoardAddress first = sceneRecord(15);
        EXPECT_EQ(read8(first + board::ObjectHeader::kObjectType), c.firstObject >> 8);
        EXPECT_EQ(read8(first + board::ObjectHeader::kObjectSubtype), c.firstObject & 0xFF);
        EXPECT_EQ(read16(first + board::ObjectHeader::kX), 0x1C0);
        EXPECT_EQ(read16(sceneRecord(14) + board::ObjectHeader::kX), 0x200);
    }
}

// A stage word past the 32 stages is bad data: stage 0's list is taken and the call counted.
TEST_F(StageSceneObjects, AStageWordPastTheTableTakesStageZero) {
    loadConvertedGameData();
    expectFaults();
    BadJumpAssertionsOff off;
    const u32 before = addressSpaceFaults().calls;
    // The last valid stage word is 2 * 31 = 0x3E, so 0x40 is the first one past the table.
    setWram16(WorkRamGlobals::kStageNumber, 0x40);
    createStageSceneObjects();
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    // Stage 0's list has 4 objects, the first of type 4, as the row for stage 23 above also
    // expects; 16 - 4 leaves 12.
    EXPECT_EQ(freeSceneObjects(), 12);
    EXPECT_EQ(read8(sceneRecord(15) + board::ObjectHeader::kObjectType), 4);
}

TEST_F(StageSceneObjects, AnEmptyPoolStopsTheList) {
    // Taking 15 of the 16 records leaves just record 0 for a list of three entries.
    for (u32 k = 0; k < 15; ++k)
        takeSceneObject();
    writeEntry(0, 0x0101, 1, 1, 0, 0, 0, 0, 0, 0, 0);
    writeEntry(1, 0x0202, 2, 2, 0, 0, 0, 0, 0, 0, 0);
    writeEntry(2, 0x0303, 3, 3, 0, 0, 0, 0, 0, 0, 0);
    writeConvertedWord(kList + 3 * SceneObjectEntry::kSize, 0xFFFF);
    createStageSceneObjects();
    EXPECT_EQ(freeSceneObjects(), 0);
    EXPECT_EQ(read8(sceneRecord(0) + board::ObjectHeader::kObjectType), 0x01);
    // A1 stays on entry 1, the first that found no record, so the end word after entry 2 is never
    // reached.
    EXPECT_EQ(gCpu.A1, data(kList + SceneObjectEntry::kSize));
    EXPECT_EQ(gCpu.flagResult, 0);
}

} // namespace
