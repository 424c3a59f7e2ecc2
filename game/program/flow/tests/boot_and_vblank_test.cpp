/*
 * Tests the start-up code and the per-frame vertical-blank work against the emulated board memory.
 * Each test seeds work RAM, input registers or operator options, calls the routine directly and
 * reads the results back. One call of verticalBlankInterrupt stands for one frame, so tests of
 * delayed values depend on how many calls come before each check. Smaller routines for credits,
 * the start-up palette and ranking flags are called on their own.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/screens/ranking.h"
#include "game/program/flow/tests/flow_fixture.h"

#include "game/program/base/sound_memory.h"
#include "game/program/flow/tasks/boot.h"
#include "game/program/flow/tasks/main_game_task.h"
#include "game/program/flow/tasks/vertical_blank.h"
#include "game/program/services/services_data.h"

using namespace board;

namespace {

TEST_F(FlowTest, BootSetsTheVideoRegistersAndCreatesTheFirstTwoTasks) {
    static u8 sound[0x10000];
    // A value other than the expected 0xFF, so the later check of this byte proves that boot wrote
    // it.
    sound[0xCFFF] = 0x77;
    mapSoundProgramMemory(sound, sizeof sound);
    write8(boardAddress(0x8123), 0x99); // work RAM is cleared
    write16(boardAddress(kRegInputWord), 0xD123);
    bootGameProgram();
    // The sound memory is mapped only for the boot call; the checks below read the static array
    // directly.
    mapSoundProgramMemory(nullptr, 0);

    EXPECT_EQ(read8(boardAddress(0x8123)), 0);
    EXPECT_EQ(reg32(0x62180), boardAddress(0x10000));
    EXPECT_EQ(reg16(0x62184), 0x807D);
    EXPECT_EQ(reg16(0x62198), 0x0F08);
    EXPECT_EQ(reg32(0x62104), boardAddress(0x20000));
    EXPECT_EQ(reg32(0x62110), boardAddress(0x2E000));
    EXPECT_EQ(reg32(0x62114), boardAddress(0x2C000));
    EXPECT_EQ(reg16(0x6212E), 0x000F);
    EXPECT_EQ(reg16(0x62118), 0xFFC0);
    EXPECT_EQ(reg16(0x62146), 0x1B02);
    EXPECT_EQ(reg16(0x621A0), 0); // start-up sets bank 0
    EXPECT_EQ(reg16(0x20000), 0x0020);
    EXPECT_EQ(reg16(0x24000), 0x6C20);
    EXPECT_EQ(reg16(0x28000), 0x0B00);
    EXPECT_EQ(reg16(0x28002), 0);
    EXPECT_EQ(reg16(0x60000), 0xFFFF);
    EXPECT_EQ(reg16(0x61FF8), 0xFFFF);
    EXPECT_EQ(reg16(0x61FFA), 0);
    // The boot palettes are black at full brightness; the start-up palettes then put the stage's
    // layer-1 palettes in as stored (brightness 0), clear palettes 128-191 and fill the flash blocks.
    EXPECT_EQ(reg32(0x2C800), 0xF000F000u);
    EXPECT_EQ(reg32(0x2CFFC), 0xF000F000u);
    const BoardAddress stageLayer1 = convertedDataAddress(kStageLayer1Palettes + kStageOffsetBytes);
    // 32 palettes of 16 words fill 0x2C400 to 0x2C7FF, right up to the black palettes checked
    // above from 0x2C800.
    for (u32 word = 0; word < 32 * 16; ++word) {
        ASSERT_EQ(reg16(0x2C400 + 2 * word), read16(stageLayer1 + 2 * word)) << word;
        ASSERT_EQ(reg16(0x2C400 + 2 * word) & 0xF000, 0) << word;
    }
    // Keeps the loop above from passing on nothing: an all-zero source would also match palette
    // memory that had merely been cleared.
    EXPECT_NE(reg16(0x2C402), 0) << "the stage's layer-1 palettes are ramps";
    // At 32 bytes a palette, number 128 starts at 0x2C000 + 0x1000 = 0x2D000, and the 64 cleared
    // ones end with the long at 0x2D7FC.
    EXPECT_EQ(reg32(0x2D000), 0u);
    EXPECT_EQ(reg32(0x2D7FC), 0u);
    EXPECT_EQ(reg16(0x46000), 0xFF00);
    EXPECT_EQ(reg16(0x49FFE), 0xFFFF);
    EXPECT_EQ(wram16(WorkRamGlobals::kPriorityWord), 0x2461);
    EXPECT_EQ(wram32(WorkRamGlobals::kVideoBases), boardAddress(0x20000));
    EXPECT_EQ(wram32(WorkRamGlobals::kLatchedPaletteBase), boardAddress(0x2C000));
    EXPECT_EQ(wram8(WorkRamGlobals::kCabinetType), 1); // input word top nibble 0xD
    EXPECT_EQ(sound[0xCFFD], 0x88);
    EXPECT_EQ(sound[0xCFFF], 0xFF);
    static constexpr u8 kSwitches[8] = {0xFF, 0xFF, 0x7F, 0xA7, 0x7F, 0x7E, 0x00, 0x00};
    for (s32 k = 0; k < 8; ++k)
        EXPECT_EQ(wram8(WorkRamGlobals::kSettingSwitchBytes + k), kSwitches[k]);
    for (u32 n = 0; n < kTaskTableSlots; ++n) {
        EXPECT_EQ(read16(slot(n) + TaskSlot::kIndex), n);
        EXPECT_EQ(read32(slot(n) + TaskSlot::kSaveArea), registerSaveAreaAddress(n));
    }
    // The whole list is compared, so boot must create these two tasks, in this order and in slots
    // 0 and 15, and no others.
    EXPECT_EQ(calls, (std::vector<Call>{{"create", 0, routineHandle(&mainGameTask)},
                                        {"create", 15, routineHandle(&timerTask)}}));
    EXPECT_EQ(gCpu.A5, kA5Address);
    EXPECT_EQ(gCpu.A7, kA5Address);
    EXPECT_FALSE(mLog.contains("not ready"));
}

// Settings 0 to 8 ask for one coin more than their number, so 2 gives 3 and 8 gives 9. Setting 10
// means free play, and 9 or an out-of-range 200 falls back to one coin per credit.
TEST_F(FlowTest, OperatorCoinSettingsBecomeCoinWords) {
    struct Case {
        u8 setting;
        u8 coinsPerCredit;
        u8 freePlay;
        u8 shootType;
    } cases[] = {{10, 1, 1, 1}, {2, 3, 0, 1}, {0, 1, 0, 1}, {8, 9, 0, 1}, {9, 1, 0, 1}, {200, 1, 0, 1}};
    for (const Case& c : cases) {
        // The options are reset for each case, so the coin setting is the only one that differs.
        gGameOptionVariables = {};
        gGameOptionVariables.coinSetting = c.setting;
        loadOperatorOptions();
        EXPECT_EQ(wram8(WorkRamGlobals::kSide1CoinsPerCredit), c.coinsPerCredit) << int(c.setting);
        EXPECT_EQ(wram8(WorkRamGlobals::kSide2CoinsPerCredit), c.coinsPerCredit) << int(c.setting);
        EXPECT_EQ(wram8(WorkRamGlobals::kSide1CreditsPerCoins), 1) << int(c.setting);
        EXPECT_EQ(wram8(WorkRamGlobals::kFreePlay), c.freePlay) << int(c.setting);
        EXPECT_EQ(wram8(WorkRamGlobals::kCoinShootType), c.shootType) << int(c.setting);
        EXPECT_EQ(wram8(WorkRamGlobals::kCoinSetting), c.setting);
    }
    EXPECT_EQ(wram8(WorkRamGlobals::kExtraCredit), 0);
    gGameOptionVariables = {};
    gGameOptionVariables.coinSetting = 9;
    gGameOptionVariables.systemSwitch13 = 0;
    gGameOptionVariables.coinChutes = 1;
    gGameOptionVariables.gameWords[6] = 0;
    loadOperatorOptions();
    EXPECT_EQ(wram8(WorkRamGlobals::kCoinShootType), 1); // setting 9 keeps 1
    EXPECT_EQ(wram8(WorkRamGlobals::kExtraCredit), 1);
    EXPECT_EQ(wram8(WorkRamGlobals::kSeparateCredits), 1); // coin-mode pair 1
    EXPECT_EQ(wram8(WorkRamGlobals::kSide1Judged), 1);
    EXPECT_EQ(wram8(WorkRamGlobals::kGameSpeedSetting), 3);
    EXPECT_EQ(wram16(WorkRamGlobals::kRankingCountInUse), 29);
    // Nothing else changes between the two loads, so the shoot type going from 1 to 0 comes from
    // this word alone.
    gGameOptionVariables.gameWords[6] = 1; // event mode clears the shoot type
    loadOperatorOptions();
    EXPECT_EQ(wram8(WorkRamGlobals::kCoinShootType), 0);
}

// The bases pass through a latch: a vertical blank writes the latched value to the register and
// then latches the current one. After the change to 0x30000, the first call still writes 0x20000
// and the second writes 0x30000.
TEST_F(FlowTest, VideoBasesReachTheRegistersTwoVerticalBlanksLater) {
    setWram32(WorkRamGlobals::kLatchedVideoBases, boardAddress(0x20000));
    setWram32(WorkRamGlobals::kVideoBases, boardAddress(0x20000));
    verticalBlankInterrupt();
    EXPECT_EQ(reg32(0x62104), boardAddress(0x20000));
    setWram32(WorkRamGlobals::kVideoBases, boardAddress(0x30000));
    verticalBlankInterrupt();
    EXPECT_EQ(reg32(0x62104), boardAddress(0x20000));
    verticalBlankInterrupt();
    EXPECT_EQ(reg32(0x62104), boardAddress(0x30000));

    // The reset byte is a one-time request: the routine puts the base back from 0x30000 to 0x20000
    // and clears the byte.
    setWram8(WorkRamGlobals::kResetVideoBases, 1);
    verticalBlankInterrupt();
    EXPECT_EQ(wram8(WorkRamGlobals::kResetVideoBases), 0);
    EXPECT_EQ(wram32(WorkRamGlobals::kVideoBases), boardAddress(0x20000));
}

TEST_F(FlowTest, ScrollValuesLagOneFrame) {
    setWram16(WorkRamGlobals::kVideoValues, 0x40);
    setWram16(WorkRamGlobals::kLayer1Y, 0x10);
    // The first blank works the layer values out into the scroll words in work RAM; the second
    // carries those words to the registers.
    verticalBlankInterrupt();
    EXPECT_EQ(wram16(WorkRamGlobals::kScrollValues), 0);
    EXPECT_EQ(wram16(WorkRamGlobals::kScrollValues + 2), 0xF0); // 0x100 - 0x10
    verticalBlankInterrupt();
    EXPECT_EQ(reg16(0x62118), 0);
    EXPECT_EQ(reg16(0x6211A), 0xF0);
    EXPECT_EQ(reg16(0x6212C), 0x300);
}

TEST_F(FlowTest, VerticalBlankSamplesInputsKeepsRegistersAndCountsFrames) {
    prepareTaskTable();
    // The input ports are active low, so each pressed pattern is written inverted and the samples
    // come back with 1 for pressed.
    write8(boardAddress(0x62190), static_cast<u8>(~0x15)); // right + button 1
    write8(boardAddress(0x62191), static_cast<u8>(~0x62)); // button 3 + button 2 + down-ish bit 1
    write8(boardAddress(0x62192), static_cast<u8>(~0x37)); // extra buttons of both sides
    write8(boardAddress(0x62195), static_cast<u8>(~0x41)); // start 1, side-2 button 6
    write8(boardAddress(0x62194), 0xFF);
    setWram8(WorkRamGlobals::kDisplayBank, 1);
    // A sleeping task with one frame left must be ready after a single vertical blank.
    write8(slot(2) + TaskSlot::kState, kTaskSleeping);
    write8(slot(2) + TaskSlot::kCounter, 1);
    // D0 and D7 get marker values to show that the routine restores the registers. The clear also
    // wipes A5, which therefore has to be set again.
    gCpu = {};
    gCpu.D0 = 0x11;
    gCpu.D7 = 0x77;
    gCpu.A5 = kA5Address;
    verticalBlankInterrupt();
    EXPECT_EQ(gCpu.D0, 0x11u);
    EXPECT_EQ(gCpu.D7, 0x77u);
    EXPECT_EQ(wram8(WorkRamGlobals::kSide1Input), 0x05);
    // The low nibble is the upper nibble of port 0x15, and the high nibble comes from the
    // extra-button port: 0x37 << 4 cut to a byte is 0x70, giving 0x71.
    EXPECT_EQ(wram8(WorkRamGlobals::kSide1Input + 1), static_cast<u8>(0x01 | (0x37 << 4)));
    EXPECT_EQ(wram8(WorkRamGlobals::kSide2Input), 0x02);
    // Side 2 combines three ports: 0x06 from the upper nibble of 0x62, 0x30 from the extra buttons
    // and 0x40 from bit 6 of the start port, giving 0x76.
    EXPECT_EQ(wram8(WorkRamGlobals::kSide2Input + 1), static_cast<u8>(0x06 | (0x37 & 0xB0) | 0x40));
    EXPECT_EQ(wram8(WorkRamGlobals::kSystemNewest), 0x41);
    EXPECT_EQ(reg8(0x621A0), 1);
    EXPECT_EQ(wram8(WorkRamGlobals::kFrameCounter), 1);
    EXPECT_EQ(wram8(WorkRamGlobals::kDispatcherStop), 0xFF);
    EXPECT_EQ(read8(slot(2) + TaskSlot::kState), kTaskReady);

    write8(boardAddress(0x62195), 0xFF);
    verticalBlankInterrupt();
    EXPECT_EQ(wram8(WorkRamGlobals::kSystemPrevious), 0x41); // history moves down
    EXPECT_EQ(wram8(WorkRamGlobals::kSystemNewest), 0);
    // The word joins the first frame's two bytes, 0x05 at the lower address and 0x71 after it,
    // with the second byte in the upper half.
    EXPECT_EQ(wram16(WorkRamGlobals::kSide1Previous), 0x7105); // previous frame's side-1 word
}

TEST_F(FlowTest, PendingCoinSoundsPlayOnePerFrame) {
    setWram8(WorkRamGlobals::kCoinSoundsSide1, 2);
    setWram8(WorkRamGlobals::kCoinSoundsSide2, 1);
    verticalBlankInterrupt();
    EXPECT_EQ(wram8(WorkRamGlobals::kCoinSoundsSide1), 1);
    EXPECT_EQ(wram8(WorkRamGlobals::kCoinSoundsSide2), 0);
    verticalBlankInterrupt();
    EXPECT_EQ(wram8(WorkRamGlobals::kCoinSoundsSide1), 0);
    // A third blank with nothing pending must leave the count at 0 and not wrap it to 255.
    verticalBlankInterrupt();
    EXPECT_EQ(wram8(WorkRamGlobals::kCoinSoundsSide1), 0);
}

// Bit 4 belongs to side 0 and bit 5 to side 1. A judged side's bit is set while its two counts,
// added as a byte, stay below 10, so 5 + 4 sets it and 5 + 5 clears it. The sum wraps: 200 + 100 =
// 300 becomes 44, which clears it.
TEST_F(FlowTest, CreditLimitFlags) {
    struct Case {
        u8 freePlay, judged, ownCredits, credits0, pending0, credits1, pending1, before, after;
    } cases[] = {
        {0, 0, 0, 5, 4, 0, 0, 0x00, 0x10},     // 9 sets bit 4
        {0, 0, 0, 5, 5, 0, 0, 0x10, 0x00},     // 10 clears it
        {1, 1, 0, 0, 0, 0, 0, 0xFF, 0xCF},     // free play: both clear, other bits kept
        {0, 0, 0, 0, 0, 0, 0, 0x20, 0x10},     // side 1 not judged: bit 5 clear
        {0, 1, 0, 3, 3, 20, 0, 0x00, 0x30},    // side 1 judged by side 0's credits
        {0, 1, 1, 3, 3, 20, 0, 0x00, 0x10},    // side 1 by its own
        {0, 1, 1, 200, 100, 4, 5, 0x01, 0x21}, // side 0's 8-bit sum is 44; side 1's is 9
    };
    for (const Case& c : cases) {
        setWram8(WorkRamGlobals::kFreePlay, c.freePlay);
        // The numbering differs between these names: kSide1Judged concerns the cases' side 1,
        // while the kSide1 credit words hold side 0's counts and the kSide2 words side 1's.
        setWram8(WorkRamGlobals::kSide1Judged, c.judged);
        setWram8(WorkRamGlobals::kSeparateCredits, c.ownCredits);
        setWram8(WorkRamGlobals::kSide1Credits, c.credits0);
        setWram8(WorkRamGlobals::kSide1CreditsPerCoins, c.pending0);
        setWram8(WorkRamGlobals::kSide2Credits, c.credits1);
        setWram8(WorkRamGlobals::kSide2CreditsPerCoins, c.pending1);
        setWram8(WorkRamGlobals::kCreditLimitFlags, c.before);
        updateCreditLimitFlags();
        const u8 expected = c.after;
        EXPECT_EQ(wram8(WorkRamGlobals::kCreditLimitFlags), expected)
            << int(c.credits0) << "+" << int(c.pending0);
        EXPECT_EQ(lowByte(gCpu.D0), expected);
    }
}

TEST_F(FlowTest, StartupPaletteTakesTheColourPairOfTheSettingRecord) {
    setWram16(WorkRamGlobals::kSettingRecord, 4);
    setStartupPaletteColours();
    static constexpr u16 kExpected[16] = {0xF000, 0xF000, 0xF0F0, 0xF0F0, 0xF0F0, 0xF0F0, 0xF0F0, 0xF0F0,
                                          0xF000, 0xF000, 0xF000, 0xF000, 0xF000, 0xF000, 0xF000, 0xF000};
    for (u32 c = 0; c < 16; ++c)
        EXPECT_EQ(reg16(0x2C420 + 2 * c), kExpected[c]) << c;
    // A0 ends just past the 16 colours written: 0x2C420 + 32 bytes = 0x2C440.
    EXPECT_EQ(gCpu.A0, boardAddress(0x2C440));
}

TEST_F(FlowTest, ClearRankingFlagsClearsByteTwelveOfEveryRecord) {
    const auto entry = [](u32 k) {
        return workRamGlobal(WorkRamGlobals::kRankingRecords) + k * RankingTables::kEntrySize;
    };
    // The neighbouring streak byte gets its own marker, so a clear that reaches beyond the one
    // flag byte of a record would show.
    for (u32 k = 0; k < 174; ++k) {
        write8(entry(k) + RankingEntry::kNewRank, 0xAA);
        write8(entry(k) + RankingEntry::kStreak, 0xBB);
    }
    gCpu.D0 = 5;
    clearRankingFlags();
    for (u32 k = 0; k < 174; ++k) {
        EXPECT_EQ(read8(entry(k) + RankingEntry::kNewRank), 0) << k;
        EXPECT_EQ(read8(entry(k) + RankingEntry::kStreak), 0xBB) << k;
    }
    EXPECT_EQ(read8(entry(174) + RankingEntry::kNewRank), 0);
    EXPECT_EQ(gCpu.D0, 0u);
}

} // namespace
