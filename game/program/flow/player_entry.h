#pragma once

#include "game/program/base/routine_table.h"

namespace board {

// PlayerRecord fields of the player entry (offsets from the record).
struct EntryFields {
    static constexpr u32 kStatus = 0x100;        // byte: 0 not in the game, 2 in the game
    static constexpr u32 kSide = 0x101;          // byte
    static constexpr u32 kSlot = 0x102;          // byte
    static constexpr u32 kSeenCredits = 0x103;   // byte: snapshot of the continue countdown
    static constexpr u32 kMode = 0x104;          // byte, even: EntryModeRoutines
    static constexpr u32 kStep = 0x105;          // byte, even
    static constexpr u32 kTicks = 0x10B;         // byte: continue countdown ticks
    static constexpr u32 kDigit = 0x10D;         // byte: continue digit
    static constexpr u32 kDivider = 0x10F;       // byte: tick divider
    static constexpr u32 kScore = 0x110;         // long, packed BCD in host order
    static constexpr u32 kOtherMessage = 0x118;  // byte: what the other side shows while it waits
    static constexpr u32 kContinues = 0x119;     // byte, at most 99
    static constexpr u32 kHeld = 0x11A;          // word: buttons held this frame
    static constexpr u32 kPreviousHeld = 0x11C;  // word
    static constexpr u32 kSeenCoins = 0x12F;     // byte
    static constexpr u32 kMessage = 0x14A;       // byte: the side's entry message (0 none)
    static constexpr u32 kSeriesRequest = 0x14B; // byte
    static constexpr u32 kStrongestCpu = 0x15F;  // byte
    static constexpr u32 kChosenSlot = 0x160;    // byte
    static constexpr u32 kChosenLevel = 0x162;   // byte
};

inline constexpr u16 kAttackButtons = 0x7700;

// Task slot 2: once a frame the entry mode of each side that is not in the game, then the
// entry messages.
void playerEntryTask();
void runPlayerEntryPass(); // one frame of it, without the sleep

// A6 = the record.
void entryWaitCredits();
void entryCreditsReady();
void entryJoined();
void entryInGame();
void entryNameEntry();
void entryGameOver();
extern const RoutineTable kEntryModeRoutines;

void setEntryMessage();        // A6, D0.b = id
void initPlayerRecordOnJoin(); // A6: the join's set-up; D0 = the record's old long +0x134
void readStartButtonOptions(); // A6
void startPressedThisFrame();  // A6: flagResult not 0 when the side's start is newly pressed
void startWithCredits();       // A6: the same, only with credits (or free play); A4 = credit record
void acceptStart();            // A6
void drawEntryMessages();
void drawContinueDigit(); // A6, the digit at +0x10D

} // namespace board
