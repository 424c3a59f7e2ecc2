/*
 * Runs runPlayerPaletteEffect on record 0 and checks the colours it leaves in palette RAM. The
 * effect byte is twice the table entry, and the record also keeps the previous effect: an entry
 * such as 0 acts when the two differ, while the alternating entries and the flash override act
 * again on later passes. Set-up gives the base palettes recognisable colours and the player
 * palettes a marker, so a test can tell copied, changed and untouched colours apart.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/bars/fight_bar_data.h"
#include "game/program/flow/tests/game_flow_fixture.h"
#include "game/program/services/player_palette_effects.h"

#include <vector>

using namespace board;

namespace {

constexpr u32 kPlayerPalettes = 0x2C100; // P0 .. P4 in palette RAM
// B0 .. B4 in work RAM no routine of these tests uses: the address is the point.
constexpr s32 kBasePaletteScratch = 0x7000;

// Record 0 with its five base palettes (colour c of Bk = 0x0k0c) and five player palettes.
class PaletteEffectTest : public GameFlowTest {
protected:
    void SetUp() override {
        GameFlowTest::SetUp();
        ASSERT_TRUE(registerFightBarData());
        loadConvertedGameData();
        setRec32(0, PlayerField::kBasePalettes, workRamGlobal(kBasePaletteScratch));
        setRec32(0, PlayerField::kPaletteDestination, boardAddress(kPlayerPalettes));
        for (u32 k = 0; k < 5; ++k)
            for (u32 c = 0; c < 16; ++c) {
                // The top nibble is the brightness and is 0 in the base colours, so an 0xA in a
                // copied colour comes from the destination. The colour 0x777 occurs in no base
                // palette and marks what was left alone.
                write16(base(k, c), static_cast<u16>(k << 8 | c));
                write16(player(k, c), 0xA777);
            }
        gCpu.A6 = record(0);
        clearAddressSpaceFaults();
    }

    static BoardAddress base(u32 k, u32 c) { return workRamGlobal(kBasePaletteScratch) + 32 * k + 2 * c; }
    static BoardAddress player(u32 k, u32 c) { return boardAddress(kPlayerPalettes) + 32 * k + 2 * c; }
    static u16 colour(u32 k, u32 c) { return read16(player(k, c)); }

    // Runs effect `number` with the previous effect `previous`.
    void run(u8 number, u8 previous = 0xFE) {
        // Entry 6 is byte 12. The default previous value 0xFE matches no entry used here, so the
        // effect counts as new and acts.
        setRec8(0, PlayerField::kPaletteEffect, static_cast<u8>(2 * number));
        setRec8(0, PlayerField::kPaletteEffectShown, previous);
        gCpu.A6 = record(0);
        runPlayerPaletteEffect();
    }
};

TEST_F(PaletteEffectTest, EntrySixRestoresTheFirstThreePalettesAndTheNextPassCopiesNothing) {
    run(6);
    for (u32 k = 0; k < 3; ++k)
        for (u32 c = 0; c < 16; ++c)
            ASSERT_EQ(colour(k, c), 0xA000 | (k << 8 | c)) << k << " " << c;
    EXPECT_EQ(colour(3, 0), 0xA777);
    EXPECT_EQ(rec8(0, PlayerField::kPaletteEffect), 0);
    EXPECT_EQ(rec8(0, PlayerField::kPaletteEffectShown), 0);
    write16(player(0, 5), 0x1234);
    runPlayerPaletteEffect(); // entry 0 finds the previous effect equal: nothing
    EXPECT_EQ(colour(0, 5), 0x1234);
}

TEST_F(PaletteEffectTest, ACopyTakesTheBrightnessOfTheDestinationsFirstTwoColours) {
    write16(player(1, 0), 0x8000);
    write16(player(1, 1), 0xF000);
    run(0);
    // Even colours take colour 0's brightness, odd ones colour 1's: colour 2 becomes 0x8102,
    // colour 3 becomes 0xF103.
    for (u32 c = 0; c < 16; ++c)
        EXPECT_EQ(colour(1, c), ((c & 1) != 0 ? 0xF000 : 0x8000) | 0x100 | c) << c;
}

TEST_F(PaletteEffectTest, BrighteningAddsTwoToEachColourNibbleAndKeepsTheDestinationsBrightness) {
    write16(base(0, 0), 0x0E1F);
    write16(base(0, 1), 0x0000);
    write16(player(0, 0), 0x5000);
    run(8);
    // A nibble stops at 15 without carrying into the next: E and F become F, 1 becomes 3.
    EXPECT_EQ(colour(0, 0), 0x5F3F); // red 15, green 3, blue 15
    EXPECT_EQ(colour(0, 1), 0xA222);
    EXPECT_EQ(colour(1, 0), 0xA777); // layout 0: P0 only
    setRec8(0, PlayerField::kPaletteLayout, 4);
    run(8);
    EXPECT_EQ(colour(2, 3), 0xA000 | 0x0425);
}

TEST_F(PaletteEffectTest, TheColourVariantComesFromLevelAndAlternateColours) {
    struct Row {
        u8 level, alternate, variant;
    };
    // The rows fit 2 * (level + 1) + alternate with the level read as signed, so 0xFF is -1: level
    // 1 without the alternate gives 4, level 0 with it gives 3.
    for (const Row row : {Row{0xFF, 1, 1}, Row{1, 0, 4}, Row{0, 1, 3}, Row{0xFF, 0, 0}}) {
        setRec8(0, PlayerField::kGaugeLevel, row.level);
        setRec8(0, PlayerField::kAlternateColour, row.alternate);
        run(16); // P0 <- E(v); the default palette i has colour 0 at grey level i
        EXPECT_EQ(colour(0, 0), 0xA000 | (row.variant * 0x111))
            << int(row.level) << " " << int(row.alternate);
    }
}

TEST_F(PaletteEffectTest, FillsKeepTheBrightnessAndEntryFifteenTakesEntryFourteensColour) {
    setRec8(0, PlayerField::kPaletteLayout, 2);
    write16(player(1, 0), 0x3000);
    write16(player(1, 1), 0x3000);
    for (const u8 entry : {14, 15}) {
        run(entry);
        for (u32 c = 0; c < 16; ++c) {
            ASSERT_EQ(colour(0, c), 0xA53F) << int(entry);
            ASSERT_EQ(colour(1, c), 0xB53F) << int(entry); // P0's brightness ORed with P1's
        }
        // The fill left P1 at brightness 0xB (0xA | 0x3). It goes back to 3 for the next round and
        // for the last check, which expects 0x3000.
        write16(player(1, 0), 0x3000);
        write16(player(1, 1), 0x3000);
    }
    run(7);
    EXPECT_EQ(colour(0, 9), 0xAFFF);
    EXPECT_EQ(colour(1, 0), 0x3000); // below layout 4 P1 stays
}

TEST_F(PaletteEffectTest, AlternatingEntriesActEveryPassByTheCountersLowBit) {
    // Extra palette i has colour 0 at grey level i: entry 2 in layout 0 takes X(2 + f).
    std::vector<u16> shown;
    for (u8 pass = 0; pass < 4; ++pass) {
        setWram8(WorkRamGlobals::kBattleFrameCounter, pass);
        setRec8(0, PlayerField::kPaletteEffect, 4);
        // Previous equals current on purpose: run() would make the effect look new, and the test
        // must show that this entry acts regardless.
        setRec8(0, PlayerField::kPaletteEffectShown, 4);
        runPlayerPaletteEffect();
        shown.push_back(colour(0, 0));
    }
    EXPECT_EQ(shown, (std::vector<u16>{0xA222, 0xA333, 0xA222, 0xA333}));
}

TEST_F(PaletteEffectTest, AnOverrideActsEveryPassAndAnUnchangedEffectLeavesThePalettes) {
    setRec8(0, PlayerField::kGaugeLevel, 0xFF); // variant 0
    // The routine does not count this timer down: at 1 it still holds for the second pass, which
    // would otherwise leave 0xA777.
    setRec8(0, PlayerField::kPaletteFlashTimer, 1);
    setRec8(0, PlayerField::kPaletteFlashEffect, 2 * 16);
    for (u32 pass = 0; pass < 2; ++pass) {
        write16(player(0, 0), 0xA777);
        setRec8(0, PlayerField::kPaletteEffect, 0);
        runPlayerPaletteEffect();
        EXPECT_EQ(colour(0, 0), 0xA000) << pass; // E(0): the previous effect is +0x2A0's
        // The override is not recorded as the previous effect, so once it ends effect 0 counts as
        // unchanged and copies nothing.
        EXPECT_EQ(rec8(0, PlayerField::kPaletteEffectShown), 0);
    }
    setRec8(0, PlayerField::kPaletteFlashTimer, 0);
    write16(player(0, 0), 0xA777);
    runPlayerPaletteEffect();
    EXPECT_EQ(colour(0, 0), 0xA777);
}

TEST_F(PaletteEffectTest, AnEffectOutsideTheTableDoesNothingAndIsCounted) {
    const board::BadJumpAssertionsOff countedOnly;
    for (const u8 effect : {101, 100}) { // odd, and one row past the 50
        setRec8(0, PlayerField::kPaletteEffect, effect);
        clearAddressSpaceFaults();
        runPlayerPaletteEffect();
        EXPECT_EQ(addressSpaceFaults().calls, 1u) << int(effect);
        EXPECT_EQ(colour(0, 0), 0xA777);
        // The previous-effect byte takes the bad value even though no colour changed.
        EXPECT_EQ(rec8(0, PlayerField::kPaletteEffectShown), effect);
    }
    clearAddressSpaceFaults();
}

} // namespace
