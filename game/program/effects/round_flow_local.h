#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/record_access.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/round_flow_data.h"
#include "game/program/effects/round_flow_fields.h"

#include <cstddef>

namespace board::roundflow {

// Helpers shared by the round-flow types' files. A6 is the record unless a line says otherwise.

using R = RoundFlowField;

inline u8 phase() {
    return byteAt(WorkRamGlobals::kRoundFlowPhase);
}
inline void setPhase(u8 value) {
    setByteAt(WorkRamGlobals::kRoundFlowPhase, value);
}
inline bool flag(s32 global) {
    return byteAt(global) != 0;
}

// Integer words of the 16.16 fields, signed.
inline s16 x() {
    return static_cast<s16>(self16(R::kX));
}
inline s16 y() {
    return static_cast<s16>(self16(R::kY));
}
inline void setX(s32 value) {
    setSelf16(R::kX, static_cast<u16>(value));
}
inline void setY(s32 value) {
    setSelf16(R::kY, static_cast<u16>(value));
}
inline s16 word(u32 field) {
    return static_cast<s16>(self16(field));
}
inline void setWord(u32 field, s32 value) {
    setSelf16(field, static_cast<u16>(value));
}
inline void setState(u8 state) {
    setSelf8(R::kRoutine, state);
}
inline void advanceState() {
    setSelf8(R::kRoutine, self8(R::kRoutine) + 2);
}
inline void setSubState(u8 value) {
    setSelf8(R::kSubState, value);
}
inline u8 subState() {
    return self8(R::kSubState);
}

// Word countdown: value - 1; true when it passed below 0.
bool countDownWord(u32 field);
// Byte countdown: value - 1; true when it passed below 0.
bool countDownByte(u32 field);

// The free records of pool 2.
u8 freeRoundFlowRecords();
// A record of pool 2 with its header long (active 1, type, subtype); 0 when none is free.
BoardAddress takeRoundFlowRecord(u8 type, u8 subtype);

// Starts animation `number` of the table at `table` (a section offset) holding `count`; a number
// past the table is bad data: a failed assertion in a debug build, else animation 0, counted.
void startRoundFlowAnimation(u32 table, u32 count, u32 number);
inline void startAnimationA(u32 number) {
    startRoundFlowAnimation(RoundFlowData::kAnimations, kRoundFlowAnimationCount, number);
}
inline void startAnimationB(u32 number) {
    startRoundFlowAnimation(RoundFlowData::kAnimationsB, kRoundFlowAnimationCountB, number);
}
inline void startAnimationC(u32 number) {
    startRoundFlowAnimation(RoundFlowData::kAnimationsC, kRoundFlowAnimationCountC, number);
}
// One animation step, queued for display, queued when on screen: A6 kept.
void step();
void show();
void showIfOnScreen();
// True once the animation's end flag +0x33 is negative.
inline bool animationEnded() {
    return static_cast<s8>(self8(R::kAnimationEnded)) < 0;
}

// The fields every piece sets at its start: the screen frame, no palette override, facing 0, the
// attribute words 0xE000 and `attribute2`.
void writePieceBasics(u16 attribute2);
// An AnimationFrame at `frame` that shows `picture` for ever: duration 1, last frame, word 0.
void writeStillFrame(BoardAddress frame, BoardAddress picture);
// Positions as whole pixels (the fractions cleared) and whole-pixel speeds.
void placeAt(s32 x, s32 y);
void setSpeedX(s32 pixels);
void setSpeedY(s32 pixels);

// One step of the roundFlowTimer countdown; true when it has ended.
bool stepRoundFlowTimer();
// Palette 30 from RoundFlowPaletteSource at the stage's offset plus `extra`.
void loadAnnouncerPalette(u32 extra);

// The entry `index` of a constant table; an index past it is bad data: a failed assertion in a
// debug build, else entry 0, counted.
template <class T, std::size_t N> T checkedEntry(const T (&table)[N], u32 index, const char* what) {
    if (index >= N) {
        failProgramInvariant(what, index);
        return table[0];
    }
    return table[index];
}

// The round pieces of round_result_pieces.cpp: their state routines (A6 = the piece).
void resultNumbersPiece();   // 0x0E, 0x1E
void resultLabelPiece();     // 0x10, 0x12
void conclusionDropPiece();  // 0x14, 0x16
void conclusionBadgePiece(); // 0x18
// The head of a piece's own SpriteDefinition of kind 0x000E at +0x58: `sprites`, the offsets table.
void writeOwnPictureHeader(u16 sprites, u32 offsetsTable);

// n (0..99) in packed BCD; larger counts show as 99.
u8 countToBcd(u32 count);
// A BCD number's binary value, and back (at most 8 digits).
u32 bcdFromBinary(u32 value);

} // namespace board::roundflow
