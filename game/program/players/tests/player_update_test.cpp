/*
 * Checks the per-frame update of the player records: the order they run in, the latching and
 * decoding of input, the timers, the input history and the button tests. updatePlayers is run
 * whole where order, halts or sharing between records matter; the smaller routines are run alone
 * on one record with hand-set fields. Input passes from the raw word to the latched words, which
 * decoding then makes relative to a facing and compares with the previous frames to find presses
 * and releases.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/player_core.h"
#include "game/program/players/testing/fight_tools.h"
#include "game/program/services/random_numbers.h"

#include <array>
#include <vector>

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

using PlayerUpdateTest = PlayersTest;

std::array<u8, 4> order() {
    std::array<u8, 4> o{};
    for (u32 i = 0; i < 4; ++i)
        o[i] = read8(workRamGlobal(WorkRamGlobals::kPlayerOrder) + i);
    return o;
}

TEST_F(PlayerUpdateTest, TheOrderComesFromTheRandomByteAndRecordThreeIsNeverFirst) {
    // Goes through all 65536 random states. Drawing advances the state, so it is written back
    // before choosePlayerOrder, which then draws the same byte that was just read.
    for (u32 state = 0; state < 0x10000; ++state) {
        write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(state));
        // The byte choosePlayerOrder will draw: nextRandom's result.
        nextRandom();
        const u8 drawn = lowByte(gCpu.D0);
        write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(state));
        choosePlayerOrder();
        const auto o = order();
        ASSERT_NE(o[0], 3) << state;
        // The mask keeps bits 2 to 5 of the byte, so 0x10, 0x13 and 0x50 all lead to the order 0,
        // 3, 1, 2.
        if ((drawn & 0x3C) == 0x10) {
            ASSERT_EQ(o, (std::array<u8, 4>{0, 3, 1, 2})) << state;
        }
    }
}

TEST_F(PlayerUpdateTest, TheLatchedInputIsFilteredForBothWordsAndHaltsStopEverything) {
    struct Case {
        u16 raw;
        bool cpu;
        u16 expected;
    } const cases[] = {{0xFFFF, true, 0xF70A}, {0x0003, true, 0x0002}, {0x000C, true, 0x0008}};
    // Of two opposite directions one survives: 0x0003 becomes 0x0002 and 0x000C becomes 0x0008.
    // 0xFFFF also loses the bits 0x00F0 and 0x0800, which leaves 0xF70A.
    for (const Case& c : cases) {
        makePair();
        setRec8(0, F::kCpuControlled, c.cpu);
        setRec16(0, F::kRawInput, c.raw);
        updatePlayers();
        EXPECT_EQ(rec16(0, F::kDirectionInput), c.expected) << std::hex << c.raw;
        EXPECT_EQ(rec16(0, F::kInputWord), c.expected) << std::hex << c.raw;
    }
    // Either halt: not a byte of the records changes.
    for (const s32 halt : {WorkRamGlobals::kHold, WorkRamGlobals::kPlayersHaltedB}) {
        makePair();
        setRec16(0, F::kRawInput, 0x0102);
        setRec16(0, F::kDirectionInput, 0x0001);
        setGlobal8(halt, 1);
        // A snapshot of the four records, which lie one after another from record 0. The raw input
        // differs from the latched word, so a latch during the halt would show up as a changed
        // byte.
        std::vector<u8> before(4 * kPlayerRecordSize);
        for (u32 i = 0; i < before.size(); ++i)
            before[i] = read8(record(0) + i);
        updatePlayers();
        for (u32 i = 0; i < before.size(); ++i)
            ASSERT_EQ(read8(record(0) + i), before[i]) << "halt 0x" << std::hex << halt << " +" << i;
        setGlobal8(halt, 0);
    }
}

// A record that grabs in its own turn: counts the frames each record runs.
u32 gFramesOf[4];
// Installed as the character's command-input routine, it is called with A6 on the record being
// run. Record 0 sets its holding byte to 1 on its first run; on the second the byte is no longer
// 0, so it is left alone.
void countingCommandInput() {
    for (u32 n = 0; n < 4; ++n)
        if (gCpu.A6 == playerRecord(n))
            ++gFramesOf[n];
    if (gCpu.A6 == playerRecord(0) && read8(gCpu.A6 + F::kHoldingOpponent) == 0)
        write8(gCpu.A6 + F::kHoldingOpponent, 1);
}

TEST_F(PlayerUpdateTest, ARecordThatGrabsRunsTwiceThenItsOpponent) {
    FixtureCharacter(5).routine(CharacterRow::commandInputRow, &countingCommandInput);
    PlayerRecordBuilder(0).slot(5).x(544).facing(1).build();
    PlayerRecordBuilder(1).slot(5).x(736).facing(0).build();
    gFramesOf[0] = gFramesOf[1] = 0;
    updatePlayers();
    EXPECT_EQ(gFramesOf[0], 2u);
    EXPECT_EQ(gFramesOf[1], 2u); // after its holder, and in its own turn
    EXPECT_EQ(rec8(0, F::kHoldingOpponent), 2);
}

TEST_F(PlayerUpdateTest, AnExclusiveRecordRunsAloneAndFightStateSixSharesTheGauge) {
    makePair();
    setRec8(1, F::kExclusiveRun, 1);
    setRec8(0, F::kFrameTimer, 9);
    setRec8(1, F::kFrameTimer, 9);
    // The frame timers serve as tracers: a record that was run no longer has 9 there.
    updatePlayers();
    EXPECT_EQ(rec8(0, F::kFrameTimer), 9); // not run at all
    EXPECT_NE(rec8(1, F::kFrameTimer), 9);

    makePair();
    setGlobal16(WorkRamGlobals::kFightState, 6);
    setRec16(0, F::kGauge, 100);
    setRec16(1, F::kGauge, 3);
    updatePlayers();
    EXPECT_EQ(rec16(1, F::kGauge), 100);
}

TEST_F(PlayerUpdateTest, MashingOutOfDizzinessTakesThreeFramesInOne) {
    makePair();
    setRec8(0, F::kStunRecovery, 10);
    setRec16(0, F::kInputLast1, 0x0000);
    setRec16(0, F::kDirectionInput, 0x0002);
    setRec16(0, F::kPressedButtons, 0x0100);
    runOn(0, &tickPlayerTimers);
    EXPECT_EQ(rec8(0, F::kStunRecovery), 7);
    EXPECT_EQ(rec8(0, F::kPaletteFlashEffect), 16);
    // Taking 3 from 2 in a byte would wrap to 255 and prolong the dizziness, so the counter has to
    // stop at 0.
    setRec8(0, F::kStunRecovery, 2);
    runOn(0, &tickPlayerTimers);
    EXPECT_EQ(rec8(0, F::kStunRecovery), 0); // never below 0
}

TEST_F(PlayerUpdateTest, TheHistoryRingWrapsAfter255Entries) {
    makePair();
    const BoardAddress ring = workRamGlobal(WorkRamGlobals::kInputHistorySide0);
    // The first word of the ring is the byte offset of the next entry, and entries fill offsets 2
    // to 0x1FE, 255 in all. After a write at 0x1FE the offset goes back to 2, not 0, because 0 is
    // the offset word itself.
    write16(ring, 0x1FE);
    setRec16(0, F::kInputWord, 0x1234);
    runOn(0, &recordInputHistory);
    EXPECT_EQ(read16(ring + 0x1FE), 0x1234); // the ring's place: the address is the point
    EXPECT_EQ(read16(ring), 2);
    // A fresh ring's first value lands on the offset word, which then becomes 2.
    write16(ring, 0);
    runOn(0, &recordInputHistory);
    EXPECT_EQ(read16(ring), 2);
    // Records other than side 0 share the second ring.
    runOn(1, &recordInputHistory);
    EXPECT_EQ(read16(workRamGlobal(WorkRamGlobals::kInputHistoryOther) + 2), 0);
}

TEST_F(PlayerUpdateTest, DecodingMakesTheWordsRelativeAndFindsTheEdges) {
    makePair();
    setRec8(0, F::kFacing, 1);
    setRec8(0, F::kSavedFacing, 0);
    setRec16(0, F::kInputLast1, 0x0101);
    setRec16(0, F::kInputLast2, 0x0000);
    setRec16(0, F::kInputLast3, 0x0004);
    setRec16(0, F::kDirectionInput, 0x1001); // toward increasing x: front for facing 1
    setRec16(0, F::kInputWord, 0x1001);
    runOn(0, &decodePlayerInput);
    EXPECT_EQ(rec16(0, F::kDirectionInput), 0x1002);
    EXPECT_EQ(rec16(0, F::kInputWord), 0x1001); // savedFacing 0: no swap
    // Presses are bits down now but not in the last frame, releases the reverse: 0x1002 against
    // 0x0101 gives 0x1002 pressed and 0x0101 released. The recent presses add the edge of the
    // frame before, 0x0101, for 0x1103 in total. The comparison uses the word after the swap.
    EXPECT_EQ(rec16(0, F::kPressedButtons), 0x1002 & ~0x0101);
    EXPECT_EQ(rec16(0, F::kReleasedButtons), 0x0101 & ~0x1002);
    EXPECT_EQ(rec16(0, F::kRecentPresses), 0x0101 | (0x1002 & ~0x0101));
    EXPECT_EQ(rec8(0, F::kStartDirection), 0x02);
}

TEST_F(PlayerUpdateTest, ButtonTests) {
    makePair();
    struct Case {
        u16 pressed, released, inputWord;
        u8 gaugeLevel;
        u16 gauge;
        bool punchKick, pair, twoPunches;
    } const cases[] = {
        {0x1100, 0, 0x0002, 1, 72, true, true, false},       // button 1 of both groups, front held
        {0x1100, 0, 0x0001, 1, 72, false, true, false},      // not front
        {0x3300, 0, 0x0002, 1, 72, true, false, true},       // two pairs: no gauge pair
        {0x1100, 0, 0x0002, 0, 144, true, false, false},     // level 0: no gauge pair
        {0x0100, 0x0200, 0x0002, 1, 71, false, false, true}, // a release counts as a press
    };
    // The three tests read the same fields but need different ones: front matters to the first
    // alone, the gauge to the second alone. In the last case 0x0100 pressed and 0x0200 released
    // make two buttons of group 0x0700.
    for (const Case& c : cases) {
        setRec16(0, F::kPressedButtons, c.pressed);
        setRec16(0, F::kReleasedButtons, c.released);
        setRec16(0, F::kInputWord, c.inputWord);
        setRec8(0, F::kGaugeLevel, c.gaugeLevel);
        setRec16(0, F::kGauge, c.gauge);
        runOn(0, &testPunchKickSameStrength);
        EXPECT_EQ(gCpu.D0 != 0, c.punchKick) << std::hex << c.pressed;
        runOn(0, &testPairWithGauge);
        EXPECT_EQ(gCpu.D0 != 0, c.pair) << std::hex << c.pressed;
        runOn(0, &testTwoButtons0700);
        EXPECT_EQ(gCpu.D0 != 0, c.twoPunches) << std::hex << c.pressed;
    }
}

} // namespace
