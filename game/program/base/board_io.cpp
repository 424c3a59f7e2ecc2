/*
 * Packs the host's input words into the board's input registers and, when the credit link is on,
 * mirrors the host's credits and coins into work RAM. latchBoardInputs does both in one call. The
 * output latches are read and toggled here as bytes of board memory, so no state is kept in this
 * code.
 */
#include "game/program/base/board_io.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/host_link.h"

namespace board {

namespace {

constexpr u32 bit(u32 word, u32 from, u32 to) {
    return ((word >> from) & 1u) << to;
}

// Directions in bits 0-3, buttons 1-3 in bits 4-6.
constexpr u8 packedInputByte(u32 w) {
    // For example, w = 0x30 has bits 4 and 5 set, which move to bits 3 and 0 and give 0x09.
    return static_cast<u8>(bit(w, 5, 0) | bit(w, 7, 1) | bit(w, 6, 2) | bit(w, 4, 3) | bit(w, 15, 4) |
                           bit(w, 12, 5) | bit(w, 9, 6));
}

// Buttons 4-6: player 1 in bits 0-2, player 2's buttons 4 and 5 in bits 4 and 5.
constexpr u8 extraButtonsByte(u32 p1, u32 p2) {
    return static_cast<u8>(bit(p1, 14, 0) | bit(p1, 13, 1) | bit(p1, 11, 2) | bit(p2, 14, 4) |
                           bit(p2, 13, 5));
}

// The start buttons, and player 2's button 6.
constexpr u8 systemByte(u32 p1, u32 p2) {
    return static_cast<u8>(bit(p1, 3, 0) | bit(p2, 3, 1) | bit(p2, 11, 6));
}

// When both bits of a pair are set the higher one wins: 3 becomes 2, 12 becomes 8 and 15 becomes
// 10.
constexpr u8 kDirectionTable[16] = {0, 1, 2, 2, 4, 5, 6, 6, 8, 9, 10, 10, 8, 9, 10, 10};

void copyCredits() {
    const u32 coinsPerCredit = read8(workRamGlobal(WorkRamGlobals::kSide1CoinsPerCredit));
    // A setting of 0 is taken as 1, or the remainders below would divide by zero. Side 1's setting
    // serves both sides: 5 coins at 3 per credit leave 2.
    const u32 c = coinsPerCredit != 0 ? coinsPerCredit : 1;
    write8(workRamGlobal(WorkRamGlobals::kSide1Credits), static_cast<u8>(hostGetCredits(0)));
    write8(workRamGlobal(WorkRamGlobals::kSide2Credits), static_cast<u8>(hostGetCredits(1)));
    write8(workRamGlobal(WorkRamGlobals::kSide1Coins), static_cast<u8>(hostGetCoins(0) % c));
    write8(workRamGlobal(WorkRamGlobals::kSide2Coins), static_cast<u8>(hostGetCoins(1) % c));
    const BoardAddress sounds1 = workRamGlobal(WorkRamGlobals::kCoinSoundsSide1);
    const BoardAddress sounds2 = workRamGlobal(WorkRamGlobals::kCoinSoundsSide2);
    write8(sounds1, static_cast<u8>(read8(sounds1) + hostGetServiceCredits(0)));
    write8(sounds2, static_cast<u8>(read8(sounds2) + hostGetServiceCredits(1)));
    // Service credits are added to the sound counts, so without this the next latch would add them
    // again.
    hostClearServiceCredits();
}

} // namespace

void latchBoardInputs(u32 player1, u32 player2, u32, u32) {
    // The registers hold 0 for a pressed input: 0x09 is stored as 0xF6, and an idle player gives
    // 0xFF.
    write8(boardAddress(kRegInputPlayer1), static_cast<u8>(~packedInputByte(player1)));
    write8(boardAddress(kRegInputPlayer2), static_cast<u8>(~packedInputByte(player2)));
    write8(boardAddress(kRegInputExtra), static_cast<u8>(~extraButtonsByte(player1, player2)));
    write8(boardAddress(kRegInputSystem), static_cast<u8>(~systemByte(player1, player2)));
    write8(boardAddress(kRegInputSystem2), 0xFF);
    if (hostCreditLinkEnabled() != 0) {
        copyCredits();
    }
}

u32 readOutputLatch(u32 latch) {
    return latch < kOutputLatchCount ? read8(boardAddress(kRegOutputLatch0 + latch)) : 0;
}

void toggleOutputLatchBit(u32 latch, u32 bitNumber) {
    if (latch < kOutputLatchCount) {
        const BoardAddress address = boardAddress(kRegOutputLatch0 + latch);
        // Only the low three bits of bitNumber count, so 9 toggles bit 1.
        write8(address, static_cast<u8>(read8(address) ^ (1u << (bitNumber & 7))));
    }
}

u32 dropOpposingDirections(u32 input) {
    // Bits 4-15 pass through and higher ones are dropped: 0x13 becomes 0x12.
    return (input & 0xFFF0u) | kDirectionTable[input & 0x0Fu];
}

} // namespace board
