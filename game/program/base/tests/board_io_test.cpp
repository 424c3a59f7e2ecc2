/*
 * Checks how host inputs, credits and output latches pass between the host link and the board's
 * register bytes. latchBoardInputs is the centre: it spreads two player words over active-low
 * input bytes and, once hostEnableCreditLink has been called, also copies the credit counters into
 * work RAM. The latch tests and the direction filter stand on their own. Register bytes are
 * compared directly in BoardMemory, while work RAM globals are read through their A5 offsets.
 */
#include "game/program/base/board_io.h"
#include "game/program/base/work_ram_globals.h"

#include "board_fixture.h"

using namespace board;

namespace {

class BoardIo : public BoardTest {
protected:
    // Indexes the array directly, so looking at a register byte cannot add a fault.
    u8 boardByte(u32 offset) const { return gBoardMemory.bytes[offset]; }
    u8 global(s32 a5Offset) const { return read8(workRamGlobal(a5Offset)); }
};

TEST_F(BoardIo, EachInputBitReachesItsBoardBit) {
    struct Case {
        bool player2;
        u32 wordBit;
        u32 offset; // the input byte it lands in
        u8 boardBit;
    };
    // One row for each player bit that has a board bit. Most land in the player's own byte; the
    // others are gathered in the extra and system bytes, where both players share one byte at
    // different bits.
    const Case cases[] = {
        {false, 5, kRegInputPlayer1, 0}, {false, 7, kRegInputPlayer1, 1},  {false, 6, kRegInputPlayer1, 2},
        {false, 4, kRegInputPlayer1, 3}, {false, 15, kRegInputPlayer1, 4}, {false, 12, kRegInputPlayer1, 5},
        {false, 9, kRegInputPlayer1, 6}, {true, 5, kRegInputPlayer2, 0},   {true, 7, kRegInputPlayer2, 1},
        {true, 6, kRegInputPlayer2, 2},  {true, 4, kRegInputPlayer2, 3},   {true, 15, kRegInputPlayer2, 4},
        {true, 12, kRegInputPlayer2, 5}, {true, 9, kRegInputPlayer2, 6},   {false, 14, kRegInputExtra, 0},
        {false, 13, kRegInputExtra, 1},  {false, 11, kRegInputExtra, 2},   {true, 14, kRegInputExtra, 4},
        {true, 13, kRegInputExtra, 5},   {false, 3, kRegInputSystem, 0},   {true, 3, kRegInputSystem, 1},
        {true, 11, kRegInputSystem, 6},
    };
    const u32 inputs[] = {kRegInputPlayer1, kRegInputPlayer2, kRegInputExtra, kRegInputSystem};
    for (const Case& c : cases) {
        const u32 word = 1u << c.wordBit;
        // One input is held at a time, with the other player's word at 0.
        latchBoardInputs(c.player2 ? 0 : word, c.player2 ? word : 0, 0xFFFF, 0xFFFF);
        for (u32 offset : inputs) {
            // Inputs are active low: an idle byte is 0xFF and a held input clears its bit. Word
            // bit 15 of player 1 lands at board bit 4, so that byte becomes 0xEF, and the other
            // three must stay 0xFF.
            const u8 expected = offset == c.offset ? static_cast<u8>(~(1u << c.boardBit)) : 0xFF;
            EXPECT_EQ(boardByte(offset), expected) << (c.player2 ? "player 2" : "player 1") << " bit "
                                                   << c.wordBit << " byte " << std::hex << offset;
        }
        EXPECT_EQ(boardByte(kRegInputSystem2), 0xFF);
    }
}

TEST_F(BoardIo, UnusedInputBitsAndWordsChangeNothing) {
    // Bits 0-2, 8 and 10 of a word, and bits 16-31, have no board bit; the last two words are ignored.
    const u32 unused = 0xFFFF0000u | 0x0107u | 0x0400u;
    // Bit 10 is masked out of the second word, so for player 2 this test says nothing about that
    // bit.
    latchBoardInputs(unused, unused & ~0x0400u, 0x12345678, 0x9ABCDEF0);
    EXPECT_EQ(boardByte(kRegInputPlayer1), 0xFF);
    EXPECT_EQ(boardByte(kRegInputPlayer2), 0xFF);
    EXPECT_EQ(boardByte(kRegInputExtra), 0xFF);
    EXPECT_EQ(boardByte(kRegInputSystem), 0xFF);
}

TEST_F(BoardIo, CreditsAreCopiedOnlyOnceTheLinkIsEnabled) {
    write8(workRamGlobal(WorkRamGlobals::kSide1CoinsPerCredit), 3);
    gBoardHostLink.credits[0] = 5;
    gBoardHostLink.credits[1] = 9;
    gBoardHostLink.coins[0] = 7;
    gBoardHostLink.coins[1] = 11;
    gBoardHostLink.serviceCredits[0] = 2;
    gBoardHostLink.serviceCredits[1] = 1;
    write8(workRamGlobal(WorkRamGlobals::kCoinSoundsSide1), 1);

    // This latch runs before the link is enabled: the credits stay out of work RAM and the pending
    // service credits are kept for later.
    latchBoardInputs(0, 0, 0, 0);
    EXPECT_EQ(global(WorkRamGlobals::kSide1Credits), 0);
    EXPECT_EQ(gBoardHostLink.serviceCredits[0], 2);

    hostEnableCreditLink();
    latchBoardInputs(0, 0, 0, 0);
    EXPECT_EQ(global(WorkRamGlobals::kSide1Credits), 5);
    EXPECT_EQ(global(WorkRamGlobals::kSide2Credits), 9);
    // The host's coin total is reduced to the coins that do not yet make a credit: with 3 coins a
    // credit, 7 leaves 1 and 11 leaves 2.
    EXPECT_EQ(global(WorkRamGlobals::kSide1Coins), 7 % 3);
    EXPECT_EQ(global(WorkRamGlobals::kSide2Coins), 11 % 3) << "both sides use side 1's coins per credit";
    // Service credits are added to the sound count already there: 1 + 2 = 3 on side 1 and 0 + 1 =
    // 1 on side 2.
    EXPECT_EQ(global(WorkRamGlobals::kCoinSoundsSide1), 1 + 2);
    EXPECT_EQ(global(WorkRamGlobals::kCoinSoundsSide2), 1);
    // Each service credit is consumed by the latch that sees it; otherwise the next latch would
    // add the same sounds again.
    EXPECT_EQ(gBoardHostLink.serviceCredits[0], 0);
    EXPECT_EQ(gBoardHostLink.serviceCredits[1], 0);

    // A coins-per-credit byte of 0 counts as 1.
    write8(workRamGlobal(WorkRamGlobals::kSide1CoinsPerCredit), 0);
    latchBoardInputs(0, 0, 0, 0);
    // Taken as 1, the divisor gives 7 % 1 = 0, and a remainder by zero is avoided.
    EXPECT_EQ(global(WorkRamGlobals::kSide1Coins), 0);
    EXPECT_EQ(global(WorkRamGlobals::kCoinSoundsSide1), 3) << "service credits were cleared";
    EXPECT_EQ(faultCount(), 0u);
}

TEST_F(BoardIo, OutputLatches) {
    gBoardMemory.bytes[kRegOutputLatch0] = 0xFF;
    gBoardMemory.bytes[kRegOutputLatch0 + 1] = 0xFF;
    gBoardMemory.bytes[kRegOutputLatch0 + 2] = 0xFE;
    // A sentinel: there are three latches, and the toggles with index 3 below must leave this byte
    // at 0x55.
    gBoardMemory.bytes[kRegOutputLatch0 + 3] = 0x55; // the byte after the latches
    EXPECT_EQ(readOutputLatch(0), 0xFFu);
    EXPECT_EQ(readOutputLatch(1), 0xFFu);
    EXPECT_EQ(readOutputLatch(2), 0xFEu);
    EXPECT_EQ(readOutputLatch(3), 0u);
    // The largest index would wrap to the byte before latch 0 if it were added to the base without
    // a range check.
    EXPECT_EQ(readOutputLatch(0xFFFFFFFF), 0u);

    toggleOutputLatchBit(2, 0);
    EXPECT_EQ(readOutputLatch(2), 0xFFu);
    // Bit 9 becomes bit 1, so 0xFF turns into 0xFD; toggling bit 1 again restores it.
    toggleOutputLatchBit(1, 9); // bit 9 mod 8
    EXPECT_EQ(readOutputLatch(1), 0xFDu);
    toggleOutputLatchBit(1, 1);
    EXPECT_EQ(readOutputLatch(1), 0xFFu);
    toggleOutputLatchBit(3, 0);
    toggleOutputLatchBit(0xFFFFFFFF, 0);
    EXPECT_EQ(gBoardMemory.bytes[kRegOutputLatch0 + 3], 0x55);
    EXPECT_EQ(readOutputLatch(0), 0xFFu);
}

TEST_F(BoardIo, OpposingDirectionsAreDropped) {
    // Bits 0 and 1 are one opposing pair and bits 2 and 3 the other. When both bits of a pair are
    // set the lower one is dropped: 7 (0111) becomes 6 (0110), and 13 (1101) becomes 9 (1001).
    const u8 table[16] = {0, 1, 2, 2, 4, 5, 6, 6, 8, 9, 10, 10, 8, 9, 10, 10};
    for (u32 nibble = 0; nibble < 16; ++nibble) {
        // The 0xABC0 part shows that bits above the low nibble pass through unchanged.
        EXPECT_EQ(dropOpposingDirections(0xABC0 | nibble), 0xABC0u | table[nibble]) << nibble;
    }
    // Both horizontal bits (2 and 3) set: only bit 3 is left.
    EXPECT_EQ(dropOpposingDirections(0x000C), 0x0008u);
    EXPECT_EQ(dropOpposingDirections(0x000F), 0x000Au);
}

} // namespace
