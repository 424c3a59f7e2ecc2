#pragma once

#include "game/program/base/player_fields.h"
#include "game/program/base/routine.h"
#include "game/program/chars2/chars2_data.h"
#include "port/sys/types.h"

namespace board {

// The record bytes slot 21 uses beyond the shared ones; a byte that has a name keeps it.
struct Slot21Field : PlayerField {
    static constexpr u32 kCancelLock = kByte0CE;      // byte: 1 while the move may not be cancelled
    static constexpr u32 kAttachedLink = kCompanion0; // word: the set-up hook's attached object
    static constexpr u32 kHeldButtonStrength = kInputWordPrevious + 1; // byte: the button triple's strength
    // The command step states, from kCommandStates.
    static constexpr u32 kStep21 = 0x00;
    static constexpr u32 kStep20 = 0x08;
    static constexpr u32 kStep17 = 0x10;
    static constexpr u32 kStep16 = 0x18;
    static constexpr u32 kStep19 = 0x20;
    static constexpr u32 kStep07 = 0x28;
    static constexpr u32 kStep03 = 0x30;
    static constexpr u32 kStep12 = 0x38;
    static constexpr u32 kStep13 = 0x40;
    static constexpr u32 kStep14 = 0x48;
    static constexpr u32 kStepPair = kCommandStatesB - kCommandStates;
};

// Slot 21's constant tables in its area of the section: chars2Data(offset).
struct Slot21Data {
    static constexpr u32 kTables = chars2SlotArea(21);
    static constexpr u32 kStandIn = kTables + 0x400;
    static constexpr u32 kEnd = kTables + kChars2SlotAreaSize;
};

// Slot 21's move numbers (+0xAA).
enum Slot21Move : u8 {
    kS21Move00 = 0x00,
    kS21Move02 = 0x02,
    kS21Move04 = 0x04, // level 0 or above
    kS21Move06 = 0x06, // level 0 or above
    kS21Move08 = 0x08, // level 0 or above; the level-0 reversal enters it at its phase 0x0A
    kS21ButtonTriple = 0x0A,
    kS21Button15 = 0x0C,
    kS21Reversal = 0x0E,
    kS21PairGaugeMove = 0x10,
    kS21GaugeMove12 = 0x12,
    kS21FullGaugeSuper = 0x14, // level 0 with a full gauge, always at strength 4
    kS21GaugeMove16 = 0x16,    // level -1 with a heavy button
};
inline constexpr u32 kS21MoveCount = 12;
// The phase the level-0 reversal enters move 8 at.
inline constexpr u8 kS21ReversalPhase = 0x0A;

// Row entries.
void slot21CommandInput();
void slot21StartMove08Or0E(); // at level 0 move 8 from its reversal phase, else slot21StartMove0E
void slot21StartMove0E();
void slot21MoveDispatch();
void slot21CpuMoveCheck();
void slot21SetupHook();

// Writes slot 21's tables, its stand-in data and its column (the section's builder calls it).
void writeSlot21Character();

} // namespace board
