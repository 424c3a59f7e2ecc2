/*
 * Checks the order in which runFightState leaves the player records on the drawing stack, and the
 * palette row copy that keeps some of the destination's bits. The order tests give records a frame
 * priority and hold bytes through drawn, run the fight state once and read the result back with
 * drawOrder. The fight state word picks which records take part: two by default, three in states
 * 2, 4 and 6. Priority decides among free records, but a hold overrides it.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/testing/fight_tools.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

class FightStateTest : public PlayersTest {
protected:
    // The tests leave 2, 4, 6 or a value off the table in this global, so it goes back to 0, the
    // two-record state, before the base class tears down.
    void TearDown() override {
        setGlobal16(WorkRamGlobals::kFightState, 0);
        PlayersTest::TearDown();
    }
    // Record n shows a frame of drawing priority `priority`, holds (1), is held (0xFF) or is free,
    // and its +0xCD.
    static void drawn(u32 n, u8 priority, u8 hold = 0, u8 behind = 0) {
        // Each call takes its own block, so two records never share a frame and setting one
        // priority can't change another's.
        const u32 frame = TestDataArea::take(20);
        writeConvertedByte(frame + 0x0F, priority);
        setRec32(n, F::kFramePointer, convertedDataAddress(frame));
        setRec8(n, F::kHoldingOpponent, hold);
        setRec8(n, F::kDrawnBehind, behind);
    }
    // The drawing stack, first to last, as record numbers (-1 for a word naming none).
    static std::vector<int> drawOrder(u32 count) {
        // The last record drawn is at 0x6FFE whatever the count, and the first sits higher up.
        // With count 2 the loop starts at index 1 and reads 0x7000, then 0x6FFE; with 3 it starts
        // at 0x7002.
        static constexpr s32 kSlots[3] = {0x7002, 0x7000, 0x6FFE};
        std::vector<int> order;
        for (u32 i = 3 - count; i < 3; ++i) {
            const BoardAddress ref = addressFromWord(read16(workRamGlobal(kSlots[i])));
            int found = -1;
            for (u32 n = 0; n < kPlayerRecordCount; ++n)
                if (record(n) == ref)
                    found = static_cast<int>(n);
            order.push_back(found);
        }
        return order;
    }
};

TEST_F(FightStateTest, TwoRecordsOrderByFramePriorityOrByTheHold) {
    struct Case {
        std::array<u8, 2> priority, hold, behind;
        std::vector<int> order;
    };
    // Compared as signed bytes, 0x80 would be -128 and fall behind 0x7F, so the third case would
    // come out reversed. In the two cases where record 1 is held, the priorities 9 and 0 point the
    // other way, so only the hold can give the expected order.
    for (const Case& c : {Case{{3, 3}, {0, 0}, {0, 0}, {0, 1}},          // equal: record 0 first
                          Case{{3, 4}, {0, 0}, {0, 0}, {1, 0}},          // record 1 higher
                          Case{{0x80, 0x7F}, {0, 0}, {0, 0}, {0, 1}},    // unsigned bytes
                          Case{{9, 0}, {1, 0xFF}, {0, 0}, {1, 0}},       // held record 1 first
                          Case{{0, 9}, {1, 0xFF}, {0, 0xFF}, {0, 1}},    // held behind its holder
                          Case{{9, 0}, {0xFF, 1}, {0, 0}, {0, 1}},       // held record 0 first
                          Case{{0, 9}, {0xFF, 1}, {0xFF, 0}, {1, 0}}}) { // held record 0 behind
        drawn(0, c.priority[0], c.hold[0], c.behind[0]);
        drawn(1, c.priority[1], c.hold[1], c.behind[1]);
        runFightState();
        EXPECT_EQ(drawOrder(2), c.order)
            << int(c.priority[0]) << "/" << int(c.priority[1]) << " hold " << int(c.hold[0]) << " behind "
            << int(c.behind[0]) << int(c.behind[1]);
    }
}

TEST_F(FightStateTest, ThreeFreeRecordsInsertLaterOnesInFrontOfEqualOrLower) {
    struct Case {
        u16 state;
        std::array<u8, 4> priority; // by record
        std::vector<int> order;
    };
    // R1..R3: records 0, 2, 3 in state 2; 1, 2, 3 in state 4; 2, 0, 1 in state 6.
    const Case cases[] = {
        {2, {5, 0, 5, 5}, {3, 2, 0}}, // all equal
        {2, {9, 0, 5, 1}, {0, 2, 3}}, {2, {1, 0, 5, 3}, {2, 3, 0}}, {2, {5, 0, 1, 5}, {3, 0, 2}},
        {4, {0, 2, 7, 2}, {2, 3, 1}}, {6, {4, 4, 4, 0}, {1, 0, 2}}, {6, {1, 8, 3, 0}, {1, 2, 0}},
    };
    // State 2 with priorities 1, 5 and 3 for records 0, 2 and 3: record 0 goes in, record 2 goes
    // in front of it, and record 3 stops behind the 5 but ahead of the 1, giving 2, 3, 0. On equal
    // priorities the later record comes first, unlike the two-record fight, where record 0 does.
    for (const Case& c : cases) {
        setGlobal16(WorkRamGlobals::kFightState, c.state);
        for (u32 n = 0; n < 4; ++n)
            drawn(n, c.priority[n]);
        runFightState();
        EXPECT_EQ(drawOrder(3), c.order) << "state " << c.state;
    }
}

TEST_F(FightStateTest, AHoldInAThreeRecordFightPairsTheFirstRecordWithItsPartner) {
    setGlobal16(WorkRamGlobals::kFightState, 2); // R1..R3 = 0, 2, 3
    struct Case {
        std::array<u8, 4> hold, behind;
        std::vector<int> order;
    };
    for (const Case& c : {Case{{1, 0, 0xFF, 0}, {0, 0, 0, 0}, {2, 0, 3}},    // R2 held, in front
                          Case{{1, 0, 0xFF, 0}, {0, 0, 1, 0}, {0, 2, 3}},    // R2 held, behind
                          Case{{1, 0, 0, 0xFF}, {0, 0, 0, 0}, {3, 0, 2}},    // R3 held: R2 goes last
                          Case{{0xFF, 0, 0, 1}, {0, 0, 0, 0}, {0, 3, 2}},    // R1 held by R3
                          Case{{0xFF, 0, 0, 1}, {1, 0, 0, 0}, {3, 0, 2}}}) { // R1 held, behind
        // Record 2 has priority 9 and the others 0, so by priority alone it would lead. When
        // records 0 and 3 are the pair it still comes last. A behind byte of 1 works here as 0xFF
        // does in the two-record test.
        for (u32 n = 0; n < 4; ++n)
            drawn(n, static_cast<u8>(n == 2 ? 9 : 0), c.hold[n], c.behind[n]);
        runFightState();
        EXPECT_EQ(drawOrder(3), c.order) << int(c.hold[0]) << " " << int(c.hold[2]) << int(c.hold[3]);
    }
}

TEST_F(FightStateTest, AFightStateOffItsTableDrawsNothingAndIsCounted) {
    // Lets the bad jumps be counted without failing the test at once.
    BadJumpAssertionsOff off;
    for (u32 n = 0; n < 4; ++n)
        drawn(n, 1);
    const s32 references[] = {WorkRamGlobals::kPlayerReference2, WorkRamGlobals::kPlayerReference1,
                              WorkRamGlobals::kPlayerReferenceTable};
    // A marker word that must still be there after the bad states, which shows that none of them
    // rewrote the references.
    for (const s32 slot : references)
        write16(workRamGlobal(slot), 0x1234);
    const u64 before = addressSpaceFaults().calls;
    // 8 is the first even value past state 6, 3 is odd, and 0xFFFE is even but far outside the
    // table. Each must add exactly one fault.
    for (const u16 state : {u16{8}, u16{3}, u16{0xFFFE}}) {
        setGlobal16(WorkRamGlobals::kFightState, state);
        runFightState();
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 3);
    for (const s32 slot : references)
        EXPECT_EQ(read16(workRamGlobal(slot)), 0x1234);
    // The faults were provoked on purpose, so the count is cleared before it can reach a later
    // check.
    clearAddressSpaceFaults();
}

TEST_F(FightStateTest, APaletteRowKeepsTheDestinationsBrightnessBitsInEveryLong) {
    // Free work RAM for the source palette: the address is the point.
    const BoardAddress source = workRamGlobal(0x7800), destination = boardAddress(kPaletteRamOffset + 0x40);
    // The first destination long differs from the rest to show where the kept bits come from. A
    // ninth long is set up on both sides to catch a copy that runs too far.
    for (u32 i = 0; i < 9; ++i) {
        write32(source + 4 * i, 0x01230456u + i);
        write32(destination + 4 * i, i == 0 ? 0xA5B6C7D8u : 0x5000F000u);
    }
    gCpu.A0 = source;
    gCpu.A1 = destination;
    copyPaletteRowKeepingBits();
    // 0xA5B6C7D8 & 0xF000F000 is 0xA000C000, and those bits go into all eight longs, replacing the
    // 5 and F the later ones held. Long 1 becomes 0xA123C457.
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(read32(destination + 4 * i), (0x01230456u + i) | 0xA000C000u) << i;
    EXPECT_EQ(read32(destination + 32), 0x5000F000u) << "eight longs, no more";
    // Both address registers end just past the row, 8 * 4 = 32 bytes on.
    EXPECT_EQ(gCpu.A0, source + 32);
    EXPECT_EQ(gCpu.A1, destination + 32);
}

} // namespace
