/*
 * Exercises the small register-level services: random steps, BCD scores, multiply and divide,
 * object frame lookups, tile fills, palette copies and binary to BCD conversion. Arguments go in
 * through the gCpu registers and memory, and results are checked in both. Many tests seed part of
 * a register, a flag or the bytes after a target with a marker, to show what a routine keeps and
 * what it overwrites. Registers persist from call to call, so the loops load their inputs afresh
 * for each case.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/tests/services_fixture.h"
#include "game/program/services/multiply_divide.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_header.h"
#include "game/program/services/palette_copies.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/scores.h"
#include "game/program/services/tile_fills.h"

#include <cstdio>
#include <string>

using namespace board;

namespace {

class RuntimeServices : public ServicesTest {};

TEST_F(RuntimeServices, NextRandomSteps) {
    struct Case {
        u16 word; // A5+0xAE low, A5+0xAF high
        u16 d0;   // (3w mod 2^16) >> 8, before D0.b takes the new A5+0xAE
        u8 newAE;
        u8 newAF;
    };
    // The new high byte is the high byte of 3w, and the new low byte is that plus the old low
    // byte. For 0x01C3, 3w = 0x0549 gives 0x05, and 0x05 + 0xC3 = 0xC8. A zero word stays zero.
    const Case cases[] = {
        {0x0100, 0x03, 0x03, 0x03},
        {0x01C3, 0x05, 0xC8, 0x05}, // 3w = 0x0549
        {0xFFFF, 0xFF, 0xFE, 0xFF}, // 3w wraps to 0xFFFD
        {0x0000, 0x00, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        setWram16(WorkRamGlobals::kRandomState, c.word);
        gCpu.D0 = 0xABCD0000;
        gCpu.D1 = 0x12340000;
        // Carry starts at -1 so that the check for 0 proves the routine writes the flag.
        gCpu.flagCarry = -1;
        nextRandom();
        EXPECT_EQ(wram8(WorkRamGlobals::kRandomState), c.newAE) << std::hex << c.word;
        EXPECT_EQ(wram8(WorkRamGlobals::kRandomState + 1), c.newAF) << std::hex << c.word;
        // D0 keeps its high word and takes the new low state byte; D1 likewise keeps its high word
        // and returns the word as it was before the step.
        EXPECT_EQ(gCpu.D0, 0xABCD0000u | (c.d0 & 0xFF00u) | c.newAE) << std::hex << c.word;
        EXPECT_EQ(gCpu.D1, 0x12340000u | c.word);
        EXPECT_EQ(gCpu.flagResult, static_cast<s8>(c.newAE));
        EXPECT_EQ(gCpu.flagCarry, 0);
    }
}

TEST_F(RuntimeServices, NextRandomFromWord0100GivesThree) {
    // The low byte of the word sits at the lower address, so the bytes 0x00 and 0x01 make 0x0100,
    // which triples to 0x0300.
    setWram8(WorkRamGlobals::kRandomState, 0x00);
    setWram8(WorkRamGlobals::kRandomState + 1, 0x01);
    nextRandom();
    EXPECT_EQ(lowWord(gCpu.D0), 0x03);
    EXPECT_EQ(wram8(WorkRamGlobals::kRandomState), 0x03);
    EXPECT_EQ(wram8(WorkRamGlobals::kRandomState + 1), 0x03);
}

TEST_F(RuntimeServices, AddBcd32ClampedAddsAndClamps) {
    struct Case {
        u32 source;
        u32 destination;
        u32 sum;
    };
    const Case cases[] = {
        {0x00000001, 0x09999999, 0x09999999}, // 0x10000000 is clamped
        {0x00000766, 0x00001234, 0x00002000}, {0x00000001, 0x00999999, 0x01000000},
        {0x05000000, 0x05000000, 0x09999999}, {0x00000000, 0x09999999, 0x09999999},
        {0x00000001, 0x09999998, 0x09999999}, {0x00123456, 0x00000000, 0x00123456},
    };
    const BoardAddress source = scratch(-0x2000);
    const BoardAddress destination = scratch(-0x1000);
    for (const Case& c : cases) {
        write32(source, c.source);
        write32(destination, c.destination);
        // Both pointers go in just past their longs and come back on the first byte, having been
        // stepped down by four.
        gCpu.A0 = source + 4;
        gCpu.A1 = destination + 4;
        // A leftover extend bit would add 1 to the lowest digit, turning 766 + 1234 into 2001.
        gCpu.flagExtend = 1; // cleared before the chain
        addBcd32Clamped();
        EXPECT_EQ(read32(destination), c.sum) << std::hex << c.source << " + " << c.destination;
        EXPECT_EQ(read32(source), c.source);
        EXPECT_EQ(gCpu.A0, source);
        EXPECT_EQ(gCpu.A1, destination);
    }
}

TEST_F(RuntimeServices, AddScoreOnlyWhileScoringIsOnForAHuman) {
    const BoardAddress player = playerRecordAddress(0);
    struct Case {
        // Signed because work RAM offsets can be negative; 0 is reserved for the case with no
        // blocker.
        s32 blocker; // 0: none, else the location that is set
        bool record; // the blocker is a byte of the record
        u32 score;
    };
    const Case cases[] = {
        {0, false, 0x00001500},
        {WorkRamGlobals::kScoringOff, false, 0x00001000},
        {WorkRamGlobals::kVersus, false, 0x00001000},
        {static_cast<s32>(board::PlayerField::kCpuControlled), true, 0x00001000},
    };
    for (const Case& c : cases) {
        // All three blockers are cleared first, so a refusal can only come from the one this case
        // sets.
        setWram8(WorkRamGlobals::kScoringOff, 0);
        setWram8(WorkRamGlobals::kVersus, 0);
        write8(player + board::PlayerField::kCpuControlled, 0);
        if (c.blocker != 0) {
            write8(c.record ? player + static_cast<u32>(c.blocker) : wram(c.blocker), 1);
        }
        write32(player + board::PlayerField::kScore, 0x00001000);
        gCpu.A0 = player;
        gCpu.A1 = 0x01234567;
        gCpu.D0 = 0x00000500;
        addScore();
        // The points count as BCD: 0x1000 + 0x500 gives 0x1500. With a blocker set the score stays
        // at 0x1000.
        EXPECT_EQ(read32(player + board::PlayerField::kScore), c.score) << std::hex << c.blocker;
        EXPECT_EQ(gCpu.A1, 0x01234567u);
    }
}

TEST_F(RuntimeServices, AddScoreFromTableReadsValueNumberFromOne) {
    writeConvertedLong(kPointsTableOffset, 0x00000100);     // value 1
    // Values are numbered from 1 and take four bytes, so value n sits at 4 * (n - 1) and value 3
    // at byte 8.
    writeConvertedLong(kPointsTableOffset + 8, 0x00002500); // value 3
    const BoardAddress player = playerRecordAddress(1);
    write32(player + board::PlayerField::kScore, 0x00000050);
    gCpu.A0 = player;
    // The bytes above the low one are junk that must be ignored: entry 3 is used, and 0x50 +
    // 0x2500 makes 0x2550.
    gCpu.D0 = 0xFFFFFF03;
    addScoreFromTable();
    EXPECT_EQ(read32(player + board::PlayerField::kScore), 0x00002550u);
    // A0 is loaded again so that the test does not rely on it surviving the first call.
    gCpu.A0 = player;
    gCpu.D0 = 1;
    addScoreFromTable();
    EXPECT_EQ(read32(player + board::PlayerField::kScore), 0x00002650u);
}

TEST_F(RuntimeServices, Multiply16x32) {
    struct Case {
        u32 d0;
        u32 d1;
        u32 product;
    };
    const Case cases[] = {
        {0xFFFF, 0xFFFF, 0xFFFE0001},
        {0xABCD0003, 0x12345678, 0x369D0368}, // only D0.w counts
        {0x8000, 0x00020000, 0x00000000},     // 2^32 wraps
        {0, 0xFFFFFFFF, 0},
        {100, 7, 700},
    };
    for (const Case& c : cases) {
        gCpu.D0 = c.d0;
        gCpu.D1 = c.d1;
        gCpu.D3 = 0x55550000;
        multiply16x32();
        EXPECT_EQ(gCpu.D0, c.product) << std::hex << c.d0 << " * " << c.d1;
        EXPECT_EQ(gCpu.D2, c.product);
        // D1 is used up by the call: it comes back shifted left by 16, one place for each bit of
        // D0's low word.
        EXPECT_EQ(gCpu.D1, c.d1 << 16);
        // The loop counter lives in D3's low word and runs out at 0xFFFF, while the high word
        // survives.
        EXPECT_EQ(gCpu.D3, 0x5555FFFFu);
        // The last bit taken from D0 is bit 15, and it stays behind in the extend flag.
        EXPECT_EQ(gCpu.flagExtend, static_cast<s32>((c.d0 >> 15) & 1));
    }
}

TEST_F(RuntimeServices, Divide32Unsigned) {
    struct Case {
        u32 dividend;
        u32 divisor;
        u32 quotient;
        u32 remainder;
    };
    // Division by zero does not trap. Each step succeeds and sets a quotient bit, so 5 / 0 gives
    // all ones and returns the dividend, 5, as the remainder.
    const Case cases[] = {
        {100, 7, 14, 2},
        {7, 100, 0, 7},
        {0xFFFFFFFF, 0x10, 0x0FFFFFFF, 0xF},
        {0xFFFFFFFF, 0x80000001, 1, 0x7FFFFFFE}, // the partial remainder needs 33 bits
        {0xFFFFFFFF, 0xFFFFFFFF, 1, 0},
        {5, 0, 0xFFFFFFFF, 5}, // no divisor: every step subtracts nothing
    };
    for (const Case& c : cases) {
        gCpu.D3 = c.dividend;
        gCpu.D2 = c.divisor;
        gCpu.D4 = 0x12340000;
        divide32();
        // The quotient replaces the dividend in D3 and the remainder comes back in D0.
        EXPECT_EQ(gCpu.D3, c.quotient) << c.dividend << " / " << c.divisor;
        EXPECT_EQ(gCpu.D0, c.remainder) << c.dividend << " / " << c.divisor;
        EXPECT_EQ(gCpu.D4, 0x1234FFFFu);
    }
}

TEST_F(RuntimeServices, Divide32Signed) {
    struct Case {
        s32 dividend;
        s32 divisor;
        s32 quotient;
        // The remainder is that of the magnitudes, hence unsigned: -7 / 2 leaves 7 - 3 * 2 = 1,
        // where the C++ operator would give -1.
        u32 remainder;
    };
    const Case cases[] = {
        {-7, 2, -3, 1}, {7, -2, -3, 1}, {-7, -2, 3, 1}, {100, 7, 14, 2}, {-100, 100, -1, 0},
    };
    for (const Case& c : cases) {
        gCpu.D3 = static_cast<u32>(c.dividend);
        gCpu.D2 = static_cast<u32>(c.divisor);
        divideSigned32();
        EXPECT_EQ(static_cast<s32>(gCpu.D3), c.quotient) << c.dividend << " / " << c.divisor;
        EXPECT_EQ(gCpu.D0, c.remainder) << c.dividend << " / " << c.divisor;
        // Bit 31 of D4 records whether the operand signs differ: 1 for 7 / -2 and 0 for -7 / -2.
        EXPECT_EQ(gCpu.D4 >> 31, static_cast<u32>((c.dividend < 0) != (c.divisor < 0)));
        EXPECT_EQ(lowWord(gCpu.D4), 0xFFFFu);
    }
}

TEST_F(RuntimeServices, ObjectFrameBlocks) {
    const BoardAddress object = wram(WorkRamGlobals::kEffectSlotsBase);
    const struct {
        u8 frame;
        // Signed because the block of frame 0 lies at a negative work RAM offset.
        s32 block;
    } cases[] = {{0, -0x4100}, {4, 0x200}, {8, 0x280}, {12, 0x300}};
    setWram32(WorkRamGlobals::kRowScrollBlock, mem(0x2E000));
    setWram16(WorkRamGlobals::kRowScrollStart, 0x20);
    for (const auto& c : cases) {
        write8(object + board::ObjectHeader::kCoordinateFrame, c.frame);
        gCpu.A6 = object;
        getObjectFrameBlock();
        EXPECT_EQ(gCpu.D0, c.frame);
        EXPECT_EQ(gCpu.A3, wram(c.block));
        // All ones in D0 show that the correction is written as 0 for the other frames, not just
        // left alone.
        gCpu.D0 = 0xFFFFFFFF;
        write16(object + board::ObjectHeader::kRowIndex, 3);
        getObjectFrameAndRowScroll();
        EXPECT_EQ(gCpu.A3, wram(c.block));
        // Frame 8 is left out because its correction depends on a row scroll word that this test
        // does not set.
        if (c.frame != 8) {
            EXPECT_EQ(gCpu.D0, 0u) << "no correction off frame 8";
        }
    }
}

TEST_F(RuntimeServices, RowScrollCorrectionOfFrame8) {
    const BoardAddress object = wram(WorkRamGlobals::kEffectSlotsBase);
    write8(object + board::ObjectHeader::kCoordinateFrame, 8);
    setWram32(WorkRamGlobals::kRowScrollBlock, mem(0x2E000));
    setWram16(WorkRamGlobals::kRowScrollStart, 0x20);
    // Rows count downward from the start offset: row 3 uses the word 6 bytes below 0x20, at
    // 0x2E01A.
    write16(mem(0x2E000 + 0x20 - 2 * 3), 0x100);
    gCpu.A6 = object;

    write16(object + board::ObjectHeader::kRowIndex, 3);
    getObjectFrameAndRowScroll();
    // The word 0x100 is 0x40 above 192, the value a row scroll line has at rest.
    EXPECT_EQ(gCpu.D0, 0x40u);

    // D0 still holds 0x40 from the call before, so a 0 here shows that row 0 replaces it with no
    // correction.
    write16(object + board::ObjectHeader::kRowIndex, 0);
    getObjectFrameAndRowScroll();
    EXPECT_EQ(gCpu.D0, 0u);
}

TEST_F(RuntimeServices, FillTileCellsWritesCodeThenAttribute) {
    const BoardAddress start = mem(0x20000);
    // The marked area is twice the size of the fill, so the 32 bytes after the eight cells expose
    // an overrun.
    fillBytes(start, 64, 0xEE);
    gCpu.D0 = 0x12345678;
    gCpu.D1 = 0xAAAA0001;
    gCpu.A1 = start;
    fillTileCells();
    for (u32 cell = 0; cell < 8; ++cell) {
        EXPECT_EQ(read16(start + 4 * cell), 0x1234);
        EXPECT_EQ(read16(start + 4 * cell + 2), 0x5678);
    }
    EXPECT_TRUE(allBytes(start + 32, 32, 0xEE));
    EXPECT_EQ(gCpu.A1, start + 32);
    EXPECT_EQ(gCpu.D0, 0x12345678u);
    // The cell count is fixed: the 1 passed in D1 does not shorten the fill, and the low word ends
    // as the spent counter.
    EXPECT_EQ(gCpu.D1, 0xAAAAFFFFu);
}

TEST_F(RuntimeServices, LayerCellFills) {
    struct Case {
        void (*fill)();
        u32 cells;
        u16 code;
    };
    // D0 = 0x00050007 and D1 = 0x23: attribute 5 + 3; the code from D0's low nibble.
    const Case cases[] = {
        {&fillLayer3Cells, 96, 0x0B08},
        {&fillLayer2Cells, 384, 0x6C17},
        {&fillLayer1Cells, 1536, 0x0017},
    };
    for (const Case& c : cases) {
        const BoardAddress start = mem(0x20000);
        fillBytes(start, 4 * c.cells + 16, 0xEE);
        gCpu.D0 = 0x00050007;
        gCpu.D1 = 0x23;
        gCpu.A1 = start;
        c.fill();
        for (u32 cell = 0; cell < c.cells; ++cell) {
            // Each layer has its own base for the nibble 7: 0x0B08 is 0x0B01 + 7, 0x6C17 is 0x6C10
            // + 7 and 0x0017 is 0x0010 + 7. A mismatch stops the test at once rather than
            // repeating for up to 1536 cells.
            ASSERT_EQ(read16(start + 4 * cell), c.code) << cell;
            ASSERT_EQ(read16(start + 4 * cell + 2), 0x0008) << cell;
        }
        EXPECT_TRUE(allBytes(start + 4 * c.cells, 16, 0xEE));
    }
}

TEST_F(RuntimeServices, PaletteCopies) {
    const BoardAddress source = scratch(-0x2000);
    const BoardAddress destination = mem(0x2C000);
    // A palette is eight longs, so the source holds three, one more than is copied; a third copied
    // by mistake would show in the cleared bytes after the second.
    for (u32 i = 0; i < 24; ++i)
        write32(source + 4 * i, 0x01230456 + i);

    struct Case {
        void (*copy)();
        u32 firstDestinationLong;
        u32 orMask;
    };
    // The second routine takes its mask from the top nibble of each word in the first destination
    // long, so 0x7ABC3DEF gives 0x70003000. It has to read that long before overwriting it, and
    // the one mask serves both palettes.
    const Case cases[] = {
        {&copyPalettesFullBrightness, 0, 0xF000F000},
        {&copyPalettesKeepBrightness, 0x7ABC3DEF, 0x70003000},
    };
    for (const Case& c : cases) {
        fillBytes(destination, 96, 0);
        write32(destination, c.firstDestinationLong);
        gCpu.A0 = source;
        gCpu.A1 = destination;
        gCpu.D7 = 1; // two palettes
        c.copy();
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(read32(destination + 4 * i), (0x01230456 + i) | c.orMask) << i;
        EXPECT_TRUE(allBytes(destination + 64, 32, 0));
        EXPECT_EQ(gCpu.A0, source + 64);
        EXPECT_EQ(gCpu.A1, destination + 64);
        EXPECT_EQ(gCpu.D6, c.orMask);
        EXPECT_EQ(lowWord(gCpu.D7), 0xFFFF);
    }
}

// The digits of v as packed BCD, from its decimal text.
u64 decimalDigits(u64 v) {
    // Each character is shifted in as one nibble, so 300 becomes 0x300. A u64 holds sixteen
    // digits, enough for the ten of 0xFFFFFFFF.
    const std::string text = std::to_string(v);
    u64 packed = 0;
    for (const char digit : text)
        packed = packed << 4 | static_cast<u64>(digit - '0');
    return packed;
}

TEST_F(RuntimeServices, BinaryToBcd) {
    const u32 values[] = {300, 0, 1, 99999999, 100000000, 0x80000000, 0xFFFFFFFF, 123456789};
    for (const u32 v : values) {
        // Both halves start dirty, so a routine that added without clearing them first would fail.
        setWram32(WorkRamGlobals::kBcdAccumulator, 0xDEADBEEF);
        setWram32(WorkRamGlobals::kBcdAccumulatorLow, 0xDEADBEEF);
        gCpu.D0 = v;
        binaryToBcd();
        // The low long takes eight digits and the high long the rest: 0xFFFFFFFF is 4294967295,
        // stored as 0x42 and 0x94967295.
        const u64 expected = decimalDigits(v);
        EXPECT_EQ(wram32(WorkRamGlobals::kBcdAccumulatorLow), static_cast<u32>(expected)) << v;
        EXPECT_EQ(wram32(WorkRamGlobals::kBcdAccumulator), static_cast<u32>(expected >> 32)) << v;
        EXPECT_EQ(gCpu.D0, 0u);
    }
    gCpu.D0 = 300;
    binaryToBcd();
    EXPECT_EQ(wram32(WorkRamGlobals::kBcdAccumulatorLow), 0x00000300u);
}

TEST_F(RuntimeServices, BinaryToBcdTableHoldsThePowersOfTwo) {
    const BoardAddress table = data(kBinaryToBcdTableOffset);
    // Entry k holds 2^k in eight bytes, upper digits first. 2^27 = 134217728 is the first power
    // with nine digits, so it is the first to need the upper long.
    EXPECT_EQ(read32(table + 8 * 27), 0x00000001u);
    EXPECT_EQ(read32(table + 8 * 27 + 4), 0x34217728u);
    for (u32 k = 0; k < kBinaryToBcdEntryCount; ++k) {
        const u64 expected = decimalDigits(u64{1} << k);
        EXPECT_EQ(read32(table + 8 * k), static_cast<u32>(expected >> 32)) << k;
        EXPECT_EQ(read32(table + 8 * k + 4), static_cast<u32>(expected)) << k;
    }
}

} // namespace
