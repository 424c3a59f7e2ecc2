#pragma once

// Local to this folder: what the four fight bars share.

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/bars/fight_bar_data.h"
#include "game/program/flow/bars/fight_bar_fields.h"
#include "game/program/flow/bars/fight_bars.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/services/object_header.h"
#include "game/program/services/player_records.h"

namespace board::fightbars {

inline constexpr u16 kBlankTile = 0x20;

// Work-RAM values the bars read (offsets from A5).

// A bar waits hidden until the round intro (round state 4), then shows and starts its slide
// (sub-state 4).
inline void waitForRoundIntro() {
    if (wordAt(WorkRamGlobals::kRoundState) != 4)
        return;
    write8(gCpu.A6 + FightBarField::kSubState, 4);
    write8(gCpu.A6 + ObjectHeader::kOnScreen, 1);
}
inline BoardAddress recordFromWord(s32 offset) {
    return addressFromWord(wordAt(offset));
}
inline BoardAddress leftRecord() {
    return recordFromWord(WorkRamGlobals::kPairRecordA);
}
inline BoardAddress rightRecord() {
    return recordFromWord(WorkRamGlobals::kPairRecordB);
}
// The record a bar's side shows: 0 the left, 1 the right.
inline BoardAddress sideRecord(u32 side) {
    return side == 0 ? leftRecord() : rightRecord();
}
inline s16 vitalityOf(BoardAddress record) {
    return static_cast<s16>(read16(record + PlayerField::kVitality));
}

// A sprite piece of a kind-4 frame: tile, attribute, x, y words.
inline void setPiece(BoardAddress piece, u16 tile, u16 attribute, u16 x, u16 y) {
    write16(piece, tile);
    write16(piece + 2, attribute);
    write16(piece + 4, x);
    write16(piece + 6, y);
}
inline void setTile(BoardAddress piece, u16 tile) {
    write16(piece, tile);
}
inline void setAttribute(BoardAddress piece, u16 attribute) {
    write16(piece + 2, attribute);
}
inline void setX(BoardAddress piece, u16 x) {
    write16(piece + 4, x);
}
inline void setY(BoardAddress piece, u16 y) {
    write16(piece + 6, y);
}

// The head every bar's set-up writes: visible, x 0, y, layer, the display words and the frame
// header (kind 4 at `frame`, then the reservation and the count word).
void setUpBarHeader(BoardAddress bar, u16 y, u8 layer, u32 frame, u16 reservation, u16 countWord);
// A bar's set-up at the round start: in a later round it runs at its place (y 0x100, state 2) at
// once, in the first it waits below it at `introY` for the intro (sub-state 2); then the head and
// the motion words cleared. True in a later round.
bool setUpRoundBar(BoardAddress bar, u16 introY, u8 layer, u32 frame, u16 reservation, u16 countWord);

// The tiles of a bar row: `tiles` pieces from `first`, 8 bytes apart, from the row of `value`
// (clamped to 0 .. values - 1) of the table at `table`.
void setBarTiles(BoardAddress first, u32 table, s32 value, u32 values, u32 tiles);

// A run of `count` pieces from `first`: x from x0 by dx, the given attribute and y.
void placeLayer(BoardAddress first, u32 count, u16 x0, s16 dx, u16 attribute, u16 y);

// The low long of binaryToBcd of `value`.
u32 decimalOf(u32 value);

// A palette write that keeps the brightness nibble of each colour already there.
void writeColourKeepBrightness(u32 boardOffset, u16 colour);
void writePaletteKeepBrightness(u32 boardOffset, BoardAddress source, u32 colours);

} // namespace board::fightbars
