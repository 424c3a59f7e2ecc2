/*
 * Runs the type 13 effect objects of the continue countdown and game over screens frame by frame,
 * checking motion, sounds, palettes and slot use. Tests make one object with piece(), or a whole
 * group with group(), which passes its arguments in the emulated registers. The first
 * runEffectObjects() after that sets the objects up, and motion is counted from the next one. The
 * pieces share the continue state, the countdown sides and player 0's digit in work RAM, which the
 * fixture sets so that a countdown is running.
 */
#include "game/program/base/board_memory.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <map>
#include <vector>

namespace {

using namespace board;
using PieceField = PresentationPieceField;

class PresentationPiecesTest : public EffectsTest {
protected:
    // State 1 and a non-zero side byte keep the countdown pieces alive; a test that wants them to
    // end changes one of the two. The digit starts at 9, so the first number spoken is 9.
    void SetUp() override {
        EffectsTest::SetUp();
        setByteAt(WorkRamGlobals::kContinueState, 1);
        setByteAt(WorkRamGlobals::kCountdownSides, 1);
        setWordAt(WorkRamGlobals::kContinueRecord, wordFromAddress(player(0)));
        write8(player(0) + PlayerField::kContinueDigit, 9);
        setWordAt(WorkRamGlobals::kWinner, 0);
        setWordAt(WorkRamGlobals::kTheme, 0);
    }
    static BoardAddress piece(u8 variant, s16 y = 0) {
        const BoardAddress e = take();
        effects::writeEffectHeader(e, 13, variant);
        write16(e + E::kY, static_cast<u16>(y));
        return e;
    }
    // The routine takes its record in A6 and the group index in D0, so both must be set before the
    // call. The index is an even table offset: 0 is the countdown and 2 the game over banners.
    static void group(u32 index) {
        gCpu.A6 = player(0);
        gCpu.D0 = index;
        dispatchEffect13Routine();
    }
    static std::map<u8, u32> variants() {
        std::map<u8, u32> count;
        for (const EffectCensusEntry& e : effectsOfType(13))
            ++count[e.subtype];
        return count;
    }
    static std::vector<BoardAddress> ofVariant(u8 variant) { return effectsOf(13, variant); }
    static s16 x(BoardAddress e) { return static_cast<s16>(read16(e + E::kX)); }
    static s16 y(BoardAddress e) { return static_cast<s16>(read16(e + E::kY)); }
    // Moves the queue's read index up to its write index, which leaves it empty without touching
    // the entries. Codes found afterwards were queued after this call.
    static void clearSounds() {
        write16(workRamGlobal(WorkRamGlobals::kReadIndex),
                read16(workRamGlobal(WorkRamGlobals::kWriteIndex)));
    }
};

TEST_F(PresentationPiecesTest, ABandSnapsToItsStopAndShakesAroundItWithADecayingAmplitude) {
    struct Case {
        u8 variant;
        s16 stop;
    };
    for (const Case c : {Case{0, 0xA0}, Case{18, 0x88}, Case{20, 0x78}}) {
        setupEffectPool();
        const BoardAddress band = piece(c.variant, 0);
        runEffectObjects(); // set-up
        EXPECT_EQ(x(band), 0x190);
        u32 frames = 0;
        // The sub-state stays 0 while the band slides in, so its change marks the arrival. The
        // limit of 40 keeps a band that never stops from hanging the test.
        while (read8(band + E::kSubState) == 0 && frames < 40) {
            EXPECT_GE(static_cast<u16>(x(band)), c.stop) << "never below its stop";
            runEffectObjects();
            ++frames;
        }
        EXPECT_EQ(x(band), c.stop) << "snaps to the stop on the frame it passes it";
        // After the first 8 each size comes twice, negative then positive, down to 1. Around a
        // stop of 0xA0 the first frames are 0xA8, 0x99 and 0xA7.
        const s16 shake[15] = {8, -7, 7, -6, 6, -5, 5, -4, 4, -3, 3, -2, 2, -1, 1};
        for (u32 f = 0; f < 15; ++f) {
            runEffectObjects();
            EXPECT_EQ(x(band), c.stop + shake[f]) << int(c.variant) << " shake frame " << f;
        }
        for (u32 f = 0; f < 3; ++f) {
            runEffectObjects();
            EXPECT_EQ(x(band), c.stop) << "rests";
        }
    }
}

TEST_F(PresentationPiecesTest, BandsLoopUpTheScreenAndTwoBands0xE0ApartFormAnEndlessColumn) {
    const BoardAddress high = piece(0, 0x160);
    runEffectObjects(); // set-up: no rise yet
    EXPECT_EQ(y(high), 0x160);
    runEffectObjects();
    // The loop is 0x1C0 long: 0x160 + 1 passes the limit, and 0x161 - 0x1C0 is -0x5F in that same
    // frame.
    EXPECT_EQ(y(high), 0x161 - 0x1C0) << "moved down the frame it passes 0x160";

    for (const u8 variant : {0, 18, 20}) {
        setupEffectPool();
        // The starts are half a loop apart: 0x80 + 0x60 = 0xE0. Both bands must wrap by exactly
        // 0x1C0 or a gap would open between them.
        const BoardAddress a = piece(variant, 0x80), b = piece(variant, -0x60);
        for (u32 f = 0; f < 1200; ++f) {
            runEffectObjects();
            // Adding a full loop keeps the remainder positive once a has wrapped and b has not:
            // -0x5F - 0x81 = -0xE0, and + 0x1C0 gives 0xE0.
            const s32 gap = (y(a) - y(b) + 0x1C0) % 0x1C0;
            ASSERT_EQ(gap, 0xE0) << int(variant) << " frame " << f;
            ASSERT_LE(y(a), 0x160);
            ASSERT_GT(y(a), 0x160 - 0x1C0);
        }
    }
    // The rise speeds: 1, 1.25 and 1.5 pixels a frame.
    for (const auto& [variant, after40] : {std::pair<u8, s16>{0, 40}, {18, 50}, {20, 60}}) {
        setupEffectPool();
        const BoardAddress band = piece(variant, 0);
        runEffectObjects();
        // Over 40 frames the fractions add up to whole pixels: 40 * 1.25 = 50 and 40 * 1.5 = 60. A
        // band that dropped its fraction each frame would reach 40 at every speed.
        for (u32 f = 0; f < 40; ++f)
            runEffectObjects();
        EXPECT_EQ(y(band), after40) << int(variant);
    }
}

TEST_F(PresentationPiecesTest, TheDigitShakesFlashesAndSpeaksAtEachChangeAndPast9KeepsItsTileUnvoiced) {
    clearSounds();
    const BoardAddress digit = piece(2);
    runEffectObjects();
    // The code is 0x130 plus the digit shown, here 9.
    EXPECT_EQ(queuedSoundCodes(), std::vector<u32>{0x139});
    EXPECT_EQ(read16(digit + PieceField::kDigitTile), 0xA04);
    // The frame is built inside the object's own memory, so the pointer stays the same while the
    // tile word in it changes.
    EXPECT_EQ(read32(digit + E::kFramePointer), digit + PieceField::kDigitFrame);
    EXPECT_EQ(x(digit), 0xE0);
    // Its first shake runs out: rest at 0x80.
    for (u32 f = 0; f < 20; ++f)
        runEffectObjects();
    EXPECT_EQ(y(digit), 0x80);
    EXPECT_EQ(read8(digit + E::kSubState), 2);

    // Four digits share a row: a step of 4 within it and 0x40 to the next. Digit 6 is 0x980 + 0x40
    // + 2 * 4 = 0x9C8.
    const u16 tiles[10] = {0x980, 0x984, 0x988, 0x98C, 0x9C0, 0x9C4, 0x9C8, 0x9CC, 0xA00, 0xA04};
    for (s32 value = 8; value >= 0; --value) {
        clearSounds();
        // The latch is cleared before each change, so a value found in it was put there by this
        // digit.
        setLongAt(WorkRamGlobals::kLatchedPaletteBase, 0);
        write8(player(0) + PlayerField::kContinueDigit, static_cast<u8>(value));
        runEffectObjects();
        EXPECT_EQ(read16(digit + PieceField::kDigitTile), tiles[value]) << value;
        EXPECT_EQ(queuedSoundCodes(), std::vector<u32>{0x130u + static_cast<u32>(value)}) << value;
        EXPECT_EQ(longAt(WorkRamGlobals::kLatchedPaletteBase), boardAddress(kFlashPaletteOffset)) << value;
        // The offsets from the rest at 0x80 change sign and lose one each frame: +15 gives 0x8F,
        // then -14 gives 0x72.
        EXPECT_EQ(y(digit), 0x8F) << "the shake restarts";
        setLongAt(WorkRamGlobals::kLatchedPaletteBase, 0);
        clearSounds();
        // A second run with the digit unchanged must ask for neither a sound nor a flash, as both
        // hang on the change and not on the value.
        runEffectObjects();
        EXPECT_EQ(longAt(WorkRamGlobals::kLatchedPaletteBase), 0u) << "the flash is asked for once";
        EXPECT_TRUE(queuedSoundCodes().empty());
        EXPECT_EQ(y(digit), 0x72);
    }
    // The countdown runs out below 0.
    write8(player(0) + PlayerField::kContinueDigit, 0xFF);
    // 0xFF lies outside the ten digits: the tile of 0 stays, nothing is spoken, and the fault
    // count shows that no bad read was made.
    runEffectObjects();
    EXPECT_EQ(read16(digit + PieceField::kDigitTile), tiles[0]);
    EXPECT_TRUE(queuedSoundCodes().empty());
    EXPECT_EQ(longAt(WorkRamGlobals::kLatchedPaletteBase), 0u);
    EXPECT_EQ(addressSpaceFaults().reads, 0u);
}

TEST_F(PresentationPiecesTest, TheCountdownGroupNeedsTwelveFreeSlotsAndGreysEveryPaletteButTheKeptOnes) {
    while (freeSlots() > 11)
        take();
    group(0);
    EXPECT_TRUE(effectsOfType(13).empty()) << "11 free: nothing";

    setupEffectPool();
    while (freeSlots() > 12)
        take();
    const BoardAddress palettes = boardAddress(kPaletteRamOffset);
    // 0x1400 bytes are five banks of 0x400, each with 32 palettes of 16 colours. One known colour
    // everywhere makes each changed entry stand out.
    for (u32 colour = 0; colour < 0x1400 / 2; ++colour)
        write16(palettes + 2 * colour, 0xF8C4);
    group(0);
    // The counts add up to 12, the number of slots left free, so the group fits exactly.
    const std::map<u8, u32> expected = {{0, 2}, {2, 1}, {4, 1}, {6, 1}, {14, 1}, {16, 2}, {18, 2}, {20, 2}};
    EXPECT_EQ(variants(), expected);
    EXPECT_EQ(freeSlots(), 0u);
    const BoardAddress portrait = ofVariant(14).at(0);
    EXPECT_EQ(read16(portrait + E::kOwner), wordFromAddress(player(1))) << "no winner, side 0 not started";
    // Bank 1's palettes 8..14 and bank 4's palette 31 keep their colour; the others turn grey.
    const auto colourOf = [&](u32 bank, u32 palette) {
        // The + 6 picks colour 3 of the palette, at two bytes a colour.
        return read16(palettes + 0x400 * bank + 32 * palette + 6);
    };
    struct Place {
        u32 bank, palette;
        u16 colour;
    };
    // The places sit at the edges of the kept ranges: in bank 1, palettes 8, 14 and 21 keep their
    // colour while 7, 15 and 28 do not.
    for (const Place p :
         {Place{1, 0, 0xFCCC}, Place{1, 7, 0xFCCC}, Place{1, 8, 0xF8C4}, Place{1, 14, 0xF8C4},
          Place{1, 15, 0xFCCC}, Place{1, 21, 0xF8C4}, Place{1, 28, 0xFCCC}, Place{2, 9, 0xFCCC},
          Place{3, 31, 0xFCCC}, Place{4, 30, 0xFCCC}, Place{4, 31, 0xF8C4}})
        EXPECT_EQ(colourOf(p.bank, p.palette), p.colour) << p.bank << "/" << p.palette;
    EXPECT_NE(colourOf(0, 27), 0xF8C4) << "the screen palettes are loaded into bank 0";
}

TEST_F(PresentationPiecesTest, GreyIsTheLevelOfTheLargestComponentTwiceAndTheOthersOverEightPlusEight) {
    struct Case {
        u16 colour, grey;
    };
    // For 0xF8C4 the level is (2 * 12 + 8 + 4) / 8 + 8 = 12 with the fraction dropped, so 0xFCCC.
    // The top four bits are carried over, as 0x8F00 to 0x8BBB shows.
    const Case cases[] = {{0xF8C4, 0xFCCC}, {0x0000, 0x0888}, {0x0FFF, 0x0FFF},
                          {0x8F00, 0x8BBB}, {0x000F, 0x0BBB}, {0x3123, 0x3999}};
    const BoardAddress palette = boardAddress(kPaletteRamOffset + 0x400);
    for (const Case& c : cases) {
        write16(palette, c.colour);
        write16(palette + 32, c.colour);
        // The first mask belongs to bank 1, where the test palette lies, and bit 0 to that bank's
        // palette 0. The other masks are cleared so that nothing else turns grey.
        setLongAt(WorkRamGlobals::kGreyMasks, 1);
        for (u32 bank = 1; bank < 4; ++bank)
            setLongAt(WorkRamGlobals::kGreyMasks + static_cast<s32>(4 * bank), 0);
        greyOutPalettes();
        EXPECT_EQ(read16(palette), c.grey) << std::hex << c.colour;
        EXPECT_EQ(read16(palette + 32), c.colour) << "palette 1's bit is clear";
    }
}

TEST_F(PresentationPiecesTest, TheSlidingPortraitReaches0xB8OnItsFourteenthFrame) {
    const BoardAddress portrait = piece(4, 0);
    runEffectObjects();
    EXPECT_EQ(x(portrait), -200);
    for (u32 run = 1; run <= 13; ++run) {
        runEffectObjects();
        // Twelve steps of 16 take it from -200 to -8. The thirteenth would cross 0, and there x is
        // set to 0xB8 at once instead of sliding on.
        EXPECT_EQ(x(portrait), run < 13 ? -200 + 16 * static_cast<s32>(run) : 0xB8) << run;
    }
    runEffectObjects();
    EXPECT_EQ(x(portrait), 0xB8) << "stays";
}

TEST_F(PresentationPiecesTest, EveryGroupPieceEndsWhenAContinueIsTakenOrNoCountdownRuns) {
    for (const auto& [state, sides] : {std::pair<u8, u8>{0xFF, 1}, {1, 0}}) {
        setupEffectPool();
        // The live values are put back before each case, since the case before left one of them at
        // its ending value.
        setByteAt(WorkRamGlobals::kContinueState, 1);
        setByteAt(WorkRamGlobals::kCountdownSides, 1);
        group(0);
        runEffectObjects();
        runEffectObjects();
        ASSERT_EQ(effectsOfType(13).size(), 12u);
        setByteAt(WorkRamGlobals::kContinueState, state);
        setByteAt(WorkRamGlobals::kCountdownSides, sides);
        // Two frames are allowed for the ending: after the second, all twelve slots are free.
        runEffectObjects();
        runEffectObjects();
        EXPECT_TRUE(effectsOfType(13).empty()) << int(state) << "/" << int(sides);
    }
}

TEST_F(PresentationPiecesTest, GameOverBannersDropToRestAndShakeWithTheirCompanionsInMirroredSense) {
    // The group is made whole or not at all: its three pieces do not fit in two slots.
    while (freeSlots() > 2)
        take();
    group(2);
    EXPECT_TRUE(effectsOfType(13).empty()) << "2 free: nothing";
    setupEffectPool();
    group(2);
    ASSERT_EQ(variants(), (std::map<u8, u32>{{8, 1}, {10, 1}, {12, 1}}));
    const BoardAddress fromBelow = ofVariant(10).at(0), fromAbove = ofVariant(12).at(0);
    runEffectObjects(); // set-ups: each takes its companion
    // The two moving banners each add a companion, which makes five objects in all. The group's
    // own check for free slots covers just the first three.
    ASSERT_EQ(ofVariant(22).size(), 2u);
    EXPECT_EQ(x(ofVariant(8).at(0)), 0xB0);
    // The hold of 0x20 frames, then the drop at 16 a frame to 0x80 (8 frames from 0x100 and 0).
    for (u32 f = 0; f < 0x20; ++f)
        runEffectObjects();
    EXPECT_EQ(y(fromBelow), 0x100);
    EXPECT_EQ(y(fromAbove), 0);
    // Both cover 8 * 16 = 0x80 pixels, one up from 0x100 and the other down from 0, so they meet
    // at 0x80 on the same frame.
    for (u32 f = 0; f < 8; ++f)
        runEffectObjects();
    EXPECT_EQ(y(fromBelow), 0x80);
    EXPECT_EQ(y(fromAbove), 0x80);
    // Indexed by a counter that runs from 15 down to 0, so it is read from the end: the first
    // frame puts one banner at 0x88 and the other at 0x78.
    const s8 shake[16] = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8};
    for (s32 counter = 15; counter >= 0; --counter) {
        runEffectObjects();
        EXPECT_EQ(y(fromBelow), 0x80 + shake[counter]) << counter;
        EXPECT_EQ(y(fromAbove), 0x80 - shake[counter]) << counter;
        for (const BoardAddress banner : {fromBelow, fromAbove}) {
            const BoardAddress companion = addressFromWord(read16(banner + PieceField::kCompanionLink));
            // The companion must already have its banner's y in the same frame, with no lag of one
            // frame.
            EXPECT_EQ(y(companion), y(banner));
            EXPECT_EQ(x(companion), 0xC0);
        }
    }
    for (u32 f = 0; f < 4; ++f)
        runEffectObjects();
    EXPECT_EQ(y(fromBelow), 0x80) << "settled";
    EXPECT_EQ(read8(fromBelow + E::kOnScreen), 1);
    // This value ends the countdown group's pieces, yet the banners and their companions ignore
    // it.
    setByteAt(WorkRamGlobals::kCountdownSides, 0);
    runEffectObjects();
    runEffectObjects();
    EXPECT_EQ(effectsOfType(13).size(), 5u) << "the banners stay until the pool is rebuilt";
}

TEST_F(PresentationPiecesTest, ABannerWithoutASlotForItsCompanionRunsAlone) {
    const BoardAddress banner = piece(12, 0);
    // piece() writes no step, so the test supplies the 16 pixels a frame that the drop needs.
    write16(banner + PieceField::kStepY, 16);
    while (freeSlots() > 0)
        take();
    // 0x40 frames leave room for the set-up, the hold of 0x20, the drop of 8 and the shake of 16,
    // which make 57.
    for (u32 f = 0; f < 0x40; ++f)
        runEffectObjects();
    // The link stays 0, and the write count at the end shows that the banner did not try to move a
    // companion through it.
    EXPECT_EQ(read16(banner + PieceField::kCompanionLink), 0u);
    EXPECT_EQ(y(banner), 0x80);
    EXPECT_EQ(addressSpaceFaults().writes, 0u);
}

TEST_F(PresentationPiecesTest, AGroupPastOneFailsTheAssertion) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds only count bad jumps";
#else
    // In this style GoogleTest starts the test program anew for the death test instead of going on
    // from a bare fork, which matters if other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(group(4), "effect13GroupTable");
#endif
}

TEST_F(PresentationPiecesTest, AVariantPast22FailsTheAssertionOrWithItOffIsCountedOnce) {
    expectBadRowOfType(13, 24, "presentation13Table");
}

TEST_F(PresentationPiecesTest, WithTheAssertionOffABadGroupDoesNothingAndIsCountedOnce) {
    const BadJumpAssertionsOff countedOnly;
    // 4 and 6 lie past the table's last group, and 1 falls between two entries; all three must be
    // refused, counted once and take no slot.
    for (u32 index : {4u, 6u, 1u}) {
        clearAddressSpaceFaults();
        group(index);
        EXPECT_EQ(addressSpaceFaults().calls, 1u) << index;
        EXPECT_EQ(freeSlots(), kEffectSlotCount) << index;
    }
    // The faults were provoked on purpose, so their count is cleared before the test ends.
    clearAddressSpaceFaults();
}

} // namespace
