#pragma once

#include "game/program/base/board_memory.h"

namespace board {

// The fight bars, large objects the fight-bar creator takes at every round start; each with
// A6 = its record. They read the front records A5+0x156 (left) and A5+0x158 (right).
void runScoreBar();     // type 2: scores, round marks, tags and the streak or battle panel
void runComboGauge();   // type 5: super-combo gauges and their palettes
void runVitalityBar();  // type 6: vitality bars with trails, round timer, names and faces
void runLengthGauges(); // type 9: length gauges under the vitality bars

// Player record fields the bars read; the player logic writes them. The names are the player
// logic's; the comments say what the bars make of them.
struct BarPlayerFields {
    static constexpr u32 kPaletteByte = 0x0D;     // byte, written by the vitality bar's faces
    static constexpr u32 kVitality = 0x50;        // word, 144 full, negative after a knock-out
    static constexpr u32 kTrailStart = 0x52;      // word, negative = none
    static constexpr u32 kStrength = 0x82;        // byte
    static constexpr u32 kExclusiveRun = 0xAB;    // byte, negative while the gauge is spent
    static constexpr u32 kGaugeModeActive = 0xB9; // byte: the marker gauge's number shows
    static constexpr u32 kHandicapMode = 0xEB;    // byte: the name plate is highlighted
    static constexpr u32 kDamageBoostMode = 0xEC; // byte: one-round opponent, centre piece
    static constexpr u32 kGaugeLock = 0xF0;       // byte: the player's gauges are hidden
    static constexpr u32 kSide = 0x101;           // byte
    static constexpr u32 kScore = 0x110;          // long, 8 BCD digits
    static constexpr u32 kGauge = 0x11E;          // word, 0 .. 144
    static constexpr u32 kGaugeStyle = 0x123;     // byte, 0 .. 2
    static constexpr u32 kComputer = 0x125;       // byte
    static constexpr u32 kRoundResults = 0x12A;   // bytes, one a round
    static constexpr u32 kStreak = 0x130;         // byte
    static constexpr u32 kGaugeLevel = 0x132;     // signed byte: the level, and the gauge's kind
    static constexpr u32 kGuardLimit = 0x24C;     // byte: the length gauge's length
    static constexpr u32 kGuardDamage = 0x24D;    // byte: how much of it is used
    static constexpr u32 kLyingDown = 0x279;      // byte: a new value flashes the length gauge
    static constexpr u32 kLengthBefore = 0x296;   // byte, length before the last shrink
    static constexpr u32 kShrinkEvent = 0x2C7;    // byte, cleared by the length gauges
};

} // namespace board
