#pragma once

#include "port/sys/types.h"

#include <span>
#include <string>

// What the slots' move code waits for in the animations it starts. A phase that waits for a frame
// value its animation never gives waits for ever: the check below reads every listed wait against
// the animations of the built image, so generated data that drops a cue is caught without a fight.
namespace board::standin {

// The frame byte a wait reads, as the player's record holds it.
enum class CueField : u8 {
    event, // frame byte +2, the player's +0x34
    cue,   // frame byte +3, the player's +0x35
};

// How the byte must read for the wait to end.
enum class CueTest : u8 {
    equals,      // == value
    nonzero,     // != 0
    zero,        // == 0
    negative,    // bit 7 set
    notNegative, // bit 7 clear (0 included)
    positive,    // nonzero with bit 7 clear
};

// The rows that run outside the special moves, in CueWait::move (the failure names them).
inline constexpr u8 kGroundAttackMove = 0xF0;
inline constexpr u8 kAirAttackMove = 0xF1;
inline constexpr u8 kThrowMove = 0xF2;
inline constexpr u8 kWinPoseMove = 0xF3;
inline constexpr u8 kEntranceMove = 0xF4;
inline constexpr u8 kPoseMove = 0xF5; // the slot's own reactions and postures

// One wait of one phase. Waits of one slot and move listed one after the other on the same
// animation are met in the order listed (the phases of a move run in order): each on a frame at or
// after the frame that met the one before, or after it with `later`. Another animation starts over.
struct CueWait {
    u8 slot;
    u8 move;           // the move number, as the slot's code names it, or one of the rows above
    const char* phase; // the phase (or the effect) that waits, as the failure names it
    u8 table;          // 0-3: the player's animation tables in their order (0, 1, 2, attack frames)
    u8 animation;      // the number in that table
    CueField field;
    CueTest test;
    u8 value = 0; // for CueTest::equals
    // On a frame after the one that met the wait before: a count of cues, or a cue the code clears.
    bool later = false;
};

// The waits of each library's slots.
std::span<const CueWait> chars1CueWaits();
std::span<const CueWait> chars2CueWaits();
std::span<const CueWait> chars3CueWaits();

// Walks the animations of the built image (variant 0 of each slot's animation block) for every
// wait; "" when every wait can end, else one line a wait that cannot:
// "slot S move M phase P: table T animation A never gives <what>" (M in hex, or the row's name).
std::string checkCueWaits(std::span<const CueWait> waits);

} // namespace board::standin
