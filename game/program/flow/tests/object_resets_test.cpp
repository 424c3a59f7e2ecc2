/*
 * Checks the routines that put a board's work RAM back between screens, and two small object
 * routines, by filling memory with a known pattern, calling the routine and reading back what
 * changed. Inputs and results travel through the emulated registers in gCpu and through work RAM,
 * so a test sets the registers it needs before the call. The pattern matters as much as the zeros:
 * bytes still holding 0xAA show where a reset must stop. The two fixtures differ in this, since
 * the one for the object routines leaves memory as the base fixture set it up.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/play/button_presses.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/screens/backdrop_controller.h"
#include "game/program/flow/tests/services_fixture.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_motion.h"
#include "game/program/services/object_pools.h"

using namespace board;

namespace {

// The 0xAA fill is what gives these tests their force: in zeroed RAM a reset that skipped a field
// would still pass.
class ObjectResets : public ServicesTest {
protected:
    // Work RAM full of 0xAA, as a running game leaves it.
    void SetUp() override {
        // The fill has to follow the base set-up, because it covers work RAM from its first byte
        // and replaces whatever the base left there.
        ServicesTest::SetUp();
        fillBytes(mem(0), kWorkRamSize, 0xAA);
    }

    // An empty list has a count byte of 0 and a head word that points back to the list's own top,
    // so a head of 0 does not count as empty.
    static bool listsEmpty() {
        for (u32 list = 0; list < kDisplayListCount; ++list) {
            if (wram8(displayListCount(list)) != 0 ||
                wram16(displayListHead(list)) != wordFromAddress(wram(kDisplayLists[list].top)))
                return false;
        }
        return true;
    }
    // The count byte holds the records still free, so a full pool is one from which nothing has
    // been taken.
    static bool poolFull(ObjectPoolId id) {
        return wram8(kObjectPools[id].countByte) == kObjectPools[id].recordCount;
    }
};

// The record address goes in through A4 and the fill value through D0. Using 0x11111111 instead of
// 0 shows that the routine writes what D0 holds, so a caller who wants zeros must clear D0 first.
TEST_F(ObjectResets, ClearPlayerRecordClearsItsFlowFieldsAndTwoBlocks) {
    const BoardAddress r = playerRecordAddress(1);
    gCpu.A4 = r;
    gCpu.D0 = 0x11111111;
    clearPlayerRecord();
    for (u32 offset = 0; offset < kPlayerRecordSize; ++offset) {
        // Two ranges are filled whole: 0x80 to 0xFF, and 0x180 to the end of the record. Offset
        // 0x17F must therefore still read 0xAA while 0x180 reads 0x11.
        const bool block = (offset >= 0x80 && offset < 0x100) || offset >= 0x180;
        // Outside the blocks just these fields change: the four routine bytes, the run from the
        // first companion to the end of the second, and six single bytes.
        const bool field = offset == PlayerField::kOnScreen ||
                           (offset >= PlayerField::kRoutine && offset < PlayerField::kRoutine + 4) ||
                           (offset >= PlayerField::kCompanion0 && offset < PlayerField::kCompanion1 + 4) ||
                           offset == PlayerField::kAirborne || offset == PlayerField::kHoldingOpponent ||
                           offset == PlayerField::kComboCount || offset == PlayerField::kByte5D ||
                           offset == PlayerField::kEventCode;
        // D0 repeats one byte, so the expected value is the same whether a field was written as a
        // byte, a word or a long. The assertion stops at the first wrong offset and prints it in
        // hex.
        ASSERT_EQ(read8(r + offset), block || field ? 0x11 : 0xAA) << std::hex << offset;
    }
    // The registers left behind are part of the contract: D1 and D3 carry copies of the fill
    // value, and A1 stays at the start of the first block instead of its end.
    EXPECT_EQ(gCpu.D1, 0x11111111u);
    EXPECT_EQ(gCpu.D3, 0x11111111u);
    EXPECT_EQ(gCpu.A1, r + 0x80);
    EXPECT_TRUE(allBytes(r + kPlayerRecordSize, 16, 0xAA)) << "the next record is untouched";
}

TEST_F(ObjectResets, CompleteResetPutsEverythingBack) {
    completeObjectReset();
    for (u32 record = 0; record < 3; ++record)
        EXPECT_TRUE(allBytes(playerRecordAddress(record), kPlayerRecordSize, 0)) << record;
    // The fourth record is cleared, not wiped.
    EXPECT_EQ(read8(playerRecordAddress(3) + PlayerField::kPosX), 0xAA);
    EXPECT_EQ(read8(playerRecordAddress(3) + PlayerField::kEventCode), 0);
    EXPECT_EQ(read8(playerRecordAddress(3) + board::ObjectHeader::kFamilyCode), 0);
    for (u32 id = 0; id < kObjectPoolCount; ++id)
        EXPECT_TRUE(poolFull(static_cast<ObjectPoolId>(id))) << id;
    EXPECT_TRUE(listsEmpty());
    // The table holds one word per record, the low half of its address, in steps of 0x400. Record
    // 2 gives 0x8400 + 0x800 = 0x8C00.
    for (u32 record = 0; record < kPlayerRecordCount; ++record)
        EXPECT_EQ(wram16(WorkRamGlobals::kPlayerReferenceTable + 2 * static_cast<s32>(record)),
                  0x8400 + 0x400 * record);
    EXPECT_TRUE(allBytes(wram(WorkRamGlobals::kStageNumber), 0x80, 0));
    EXPECT_TRUE(allBytes(wram(WorkRamGlobals::kFrameBlock4), 0x200, 0)) << "scroll frames and row scroll";
    // This byte is set and not cleared, so a plain wipe of the area would not satisfy the test.
    EXPECT_EQ(wram8(WorkRamGlobals::kResetVideoBases), 0xFF);
    // The write word restarts at a fixed nonzero value while the count and the reserved word
    // beside it go to 0.
    EXPECT_EQ(wram16(WorkRamGlobals::kStaticSpriteWrite), 0xF9C4);
    EXPECT_EQ(wram16(WorkRamGlobals::kStaticSpriteCount), 0);
    EXPECT_EQ(wram16(WorkRamGlobals::kStaticSpriteReserved), 0);
    EXPECT_TRUE(allBytes(wram(WorkRamGlobals::kStaticSprites), 256, 0));
    // The byte just past the 256 cleared ones keeps the pattern, which pins the length of the
    // clear.
    EXPECT_EQ(read8(wram(WorkRamGlobals::kStaticSprites + 256)), 0xAA);
    // The controller is wiped but gets its family code back, so its bytes are not simply all zero
    // after the reset.
    EXPECT_EQ(read8(wram(WorkRamGlobals::kBackdropController) + BackdropController::kFamilyCode),
              kFamilyBackdrop);
    EXPECT_EQ(wram32(WorkRamGlobals::kBackdropController), 0u);
    // The last long of the last group record ends the controller's 128 bytes.
    EXPECT_EQ(read32(wram(WorkRamGlobals::kBackdropController) + BackdropController::kGroups +
                     BackdropController::kGroupCount * BackdropGroup::kSize - 4),
              0u);
    EXPECT_EQ(wram8(WorkRamGlobals::kRing), 0xAA) << "only the controller's first 128 bytes";
    EXPECT_EQ(wram8(WorkRamGlobals::kChallengerInterrupt), 0);
    EXPECT_EQ(wram8(WorkRamGlobals::kHold), 0);
    EXPECT_EQ(wram8(WorkRamGlobals::kScreenBusy), 0);
}

// Starts from a complete reset, disturbs some state, then runs the short and the full reset in
// turn on that same state. The order matters: whatever the short reset keeps is what the full
// reset is then seen to clear.
TEST_F(ObjectResets, ShorterResetsKeepWhatTheyDoNotName) {
    completeObjectReset();
    // Taking one object brings the scene pool from its full 16 down to 15, the count looked for
    // after the short reset.
    takeSceneObject();
    write8(playerRecordAddress(2) + board::ObjectHeader::kFamilyCode, 0x42);
    setWram32(WorkRamGlobals::kFrameBlock4, 0x12345678);
    // A reset that touches this flag leaves 0xFF, so it is put to 0 here to make such a write
    // visible.
    setWram8(WorkRamGlobals::kResetVideoBases, 0);
    takeEffectObject();
    takeRoundFlowObject();

    shortObjectReset();
    EXPECT_EQ(wram8(kObjectPools[kScenePool].countByte), 15) << "scene objects stay";
    EXPECT_EQ(read8(playerRecordAddress(2) + board::ObjectHeader::kFamilyCode), 0x42);
    EXPECT_EQ(wram32(WorkRamGlobals::kFrameBlock4), 0x12345678u);
    EXPECT_EQ(wram8(WorkRamGlobals::kResetVideoBases), 0);
    EXPECT_TRUE(poolFull(kEffectPool));
    EXPECT_TRUE(poolFull(kRoundFlowPool));

    // The effect and round flow pools are already full again by now, so the checks after this call
    // look at the state the short reset left alone.
    fullObjectReset();
    EXPECT_TRUE(poolFull(kScenePool));
    EXPECT_EQ(read8(playerRecordAddress(2) + board::ObjectHeader::kFamilyCode), 0);
    EXPECT_EQ(wram32(WorkRamGlobals::kFrameBlock4), 0u);
    EXPECT_EQ(wram8(WorkRamGlobals::kResetVideoBases), 0xFF);
}

// The two wipes overlap: the first takes records 2 and 3, the second records 0, 1 and 2. Record 2
// belongs to both, and record 3 must survive the second.
TEST_F(ObjectResets, WipesTakeWholeRecords) {
    wipeExtraPlayerRecords();
    EXPECT_TRUE(allBytes(playerRecordAddress(0), 2 * kPlayerRecordSize, 0xAA));
    EXPECT_TRUE(allBytes(playerRecordAddress(2), 2 * kPlayerRecordSize, 0));
    EXPECT_EQ(read8(playerRecordAddress(3) + kPlayerRecordSize), 0xAA);
    // Without this refill, record 2 would still be zero from the first wipe and the second one
    // could skip it unnoticed.
    fillBytes(playerRecordAddress(0), 4 * kPlayerRecordSize, 0xAA);
    wipePlayerRecords();
    EXPECT_TRUE(allBytes(playerRecordAddress(0), 3 * kPlayerRecordSize, 0));
    EXPECT_TRUE(allBytes(playerRecordAddress(3), kPlayerRecordSize, 0xAA));
}

// The reset takes its zero from D1 instead of loading it. D1 is set before the push and not again,
// so it also has to survive the push.
TEST_F(ObjectResets, ResetDisplayListsUsesD1) {
    gCpu.D1 = 0;
    gCpu.A6 = wram(WorkRamGlobals::kEffectSlotsBase);
    pushDisplayList15();
    resetDisplayLists();
    // The fixture's fill gave the lists a count of 0xAA, so this could not hold unless the reset
    // had gone through all of them.
    EXPECT_TRUE(listsEmpty());
}

// No 0xAA fill here: these tests write the fields they depend on themselves.
class ObjectHelpers : public ServicesTest {};

// Position takes the old velocity before acceleration is added to it. For X, 0x00100000 +
// 0x00020000 gives 0x00120000; with the new velocity, 0x00018000, it would be 0x00118000.
TEST_F(ObjectHelpers, MoveXYStepsPositionAndVelocity) {
    const BoardAddress o = wram(WorkRamGlobals::kEffectSlotsBase);
    struct Case {
        u32 vy;
        u32 ay;
        // A set carry is kept as -1, not 1.
        s32 carry;
    };
    const Case cases[] = {
        {0x00010000, 0x00008000, 0},
        {0x00010000, 0xFFFF0000, -1}, // adding a negative acceleration carries
        {0xFFFF8000, 0x00008000, -1}, // vy reaches 0 through a carry
        {0x00000000, 0x00000000, 0},
    };
    for (const Case& c : cases) {
        write32(o + board::ObjectHeader::kPosX, 0x00100000);
        write32(o + board::ObjectHeader::kVelX, 0x00020000);
        write32(o + board::ObjectHeader::kAccelX, 0xFFFF8000);
        write32(o + board::ObjectHeader::kPosY, 0x00200000);
        write32(o + board::ObjectHeader::kVelY, c.vy);
        write32(o + board::ObjectHeader::kAccelY, c.ay);
        gCpu.A6 = o;
        moveXYWithFlags();
        EXPECT_EQ(read32(o + board::ObjectHeader::kPosX), 0x00120000u);
        EXPECT_EQ(read32(o + board::ObjectHeader::kVelX), 0x00018000u);
        // The sum wraps at 32 bits, which is how a negative velocity moves backwards: 0x00200000 +
        // 0xFFFF8000 gives 0x001F8000.
        EXPECT_EQ(read32(o + board::ObjectHeader::kPosY), 0x00200000u + c.vy);
        EXPECT_EQ(read32(o + board::ObjectHeader::kVelY), c.vy + c.ay);
        EXPECT_EQ(gCpu.D0, c.ay);
        // The flags must come from the Y velocity's addition. The X velocity's addition carries in
        // all four cases, so a routine that did X last would report -1 in the first and last case
        // too.
        EXPECT_EQ(gCpu.flagResult, static_cast<s32>(c.vy + c.ay));
        EXPECT_EQ(gCpu.flagCarry, c.carry) << std::hex << c.vy << " " << c.ay;
    }
}

// Bit 0 of the system byte becomes bit 15 of player 1's word and bit 1 that of player 2's. With
// 0x01, player 1 reads 0x0305 | 0x8000 = 0x8305 and player 2 stays at 0x7409.
TEST_F(ObjectHelpers, LatchPlayerInputWordsAddsTheStartButtons) {
    const BoardAddress p1 = playerRecordAddress(0);
    const BoardAddress p2 = playerRecordAddress(1);
    struct Case {
        u8 system;
        u16 p1Word;
        u16 p2Word;
    };
    const Case cases[] = {
        {0x00, 0x0000, 0x0000}, {0x01, 0x8000, 0x0000}, {0x02, 0x0000, 0x8000}, {0xFF, 0x8000, 0x8000}};
    for (const Case& c : cases) {
        // The two old words differ so that swapped players would show. Each must be moved to the
        // previous-input field before the new word overwrites it.
        write16(p1 + board::PlayerField::kRawInput, 0x1111);
        write16(p2 + board::PlayerField::kRawInput, 0x2222);
        setWram16(WorkRamGlobals::kSide1Input, 0x0305); // buttons high, directions low
        setWram16(WorkRamGlobals::kSide2Input, 0x7409);
        setWram8(WorkRamGlobals::kSystemNewest, c.system);
        latchPlayerInputWords();
        EXPECT_EQ(read16(p1 + board::PlayerField::kRawInputPrevious), 0x1111);
        EXPECT_EQ(read16(p2 + board::PlayerField::kRawInputPrevious), 0x2222);
        EXPECT_EQ(read16(p1 + board::PlayerField::kRawInput), 0x0305 | c.p1Word) << int(c.system);
        EXPECT_EQ(read16(p2 + board::PlayerField::kRawInput), 0x7409 | c.p2Word) << int(c.system);
        EXPECT_EQ(lowWord(gCpu.D1), 0x0305 | c.p1Word);
        EXPECT_EQ(lowWord(gCpu.D2), 0x7409 | c.p2Word);
        // Both start bits have been shifted out of D0 by the end, so 0xFF leaves 0x3F.
        EXPECT_EQ(lowByte(gCpu.D0), c.system >> 2);
    }
}

} // namespace
