#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars3/chars3_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 25 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot25Field : PlayerField {
    static constexpr u32 kButtonWeight = 0x1F0;      // byte: move 0x0A's weight of the strongest light button
    static constexpr u32 kPairLockout = kAfterDizzy; // byte: nonzero refuses the button pair's move
    static constexpr u32 kAttachedLink = kCompanion0; // word: the slot's attached object
    // The command step states, from kCommandStates.
    static constexpr u32 kStep21 = 0x00;
    static constexpr u32 kStep01 = 0x08;
    static constexpr u32 kStep20 = 0x10;
    static constexpr u32 kStep18 = 0x18;
    static constexpr u32 kStep11 = 0x20;
    static constexpr u32 kStep14 = 0x28;
    static constexpr u32 kStepAll7000 = 0x30;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
};

// Slot 25's move numbers (+0xAA).
enum Slot25Move : u8 {
    kS25Move00 = 0x00, // all three heavy buttons
    kS25Move02 = 0x02, // the same with the stick's bit 0
    kS25Move04 = 0x04, // the button pair
    kS25Move06 = 0x06,
    kS25Move08 = 0x08,
    kS25Move0A = 0x0A, // a gauge move, level not 1
    kS25Move0C = 0x0C,
    kS25Move0E = 0x0E,
    kS25Move10 = 0x10, // a gauge move, level 0
    kS25Move12 = 0x12, // button 15
    kS25Move14 = 0x14, // the computer's gauge reversal at levels other than 0
    kS25Move16 = 0x16, // the computer's gauge reversal at level 0
};
inline constexpr u32 kS25MoveCount = 12;

// Row entries.
void slot25CommandInput();
void slot25CpuMoveTest();
void slot25AirAttackStart();
void slot25RoundSetup(); // an attached type-25 object linked from the record
// The gauge reversals: at level 0 move 0x16 at strength 4, else slot25EnterMove14.
void slot25EnterMove16();
void slot25EnterMove14();  // move 0x14, the strength kept
void slot25TestMove0Or2(); // the gauge mode runs, or +0x23E is 0

// Writes slot 25's walking and jumping tables (the section's builder calls it).
void writeSlot25Character();

} // namespace board
