#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/record_access.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/players/attached_objects.h"

namespace board {

// Shared by the attached-object files. A6 = the attached object, A4 = its owner.

using Attached = AttachedPart;

inline constexpr u32 kFirstPart = 0x12;  // byte of the owner's frame: the first part
inline constexpr u32 kSecondPart = 0x13; // and the second

inline BoardAddress attachedOwner() {
    return gCpu.A4;
}
inline u8 owner8(u32 field) {
    return read8(gCpu.A4 + field);
}
inline u16 owner16(u32 field) {
    return read16(gCpu.A4 + field);
}
inline u32 owner32(u32 field) {
    return read32(gCpu.A4 + field);
}
// Byte `offset` of the owner's current animation frame.
inline u8 ownerFrameByte(u32 offset) {
    return read8(owner32(ObjectHeader::kFramePointer) + offset);
}
// The word of the owner's frame at `offset` (first byte high).
inline u16 ownerFrameWord(u32 offset) {
    return static_cast<u16>(ownerFrameByte(offset) << 8 | ownerFrameByte(offset + 1));
}
inline void advanceAttachedObject() {
    setSelf8(ObjectHeader::kRoutine, self8(ObjectHeader::kRoutine) + 2);
}

// The entry of a type: A4 := the owner, then the step of `routine` (set-up, run, advance, delete).
void runAttachedSteps(const RoutineTable& steps);

// The delete steps: the owner's link word `link` (or the first of the four that points here) is
// cleared, then the slot goes back to its pool.
void deleteAttachedLinkedAt(u32 link);
void deleteAttachedSearchingLinks();
template <u32 Link> void deleteAttachedAt() {
    deleteAttachedLinkedAt(Link);
}
// The same at once, from a run step (the link cleared and the slot released this frame).
void releaseAttachedNow(u32 link);

// The set-up of the frame-driven parts: the long +0x18, the word +0x0C and +0x0E from the owner,
// objectSubtype := the owner's characterSlot, +0x3C := 0. Does not advance.
void copyOwnerForFramePart();
// The run step's first test: onScreen := 0; true (and advanced) when the owner changed slot.
bool ownerLeftSlot();
// Part `p` of `table`: the animation steps while it stays, restarts on a new one.
void showPartAnimation(u8 p, BoardAddress table);
// The owner's x, y and facing, shown.
void placeOnOwner();

// The entry of column `column` (0 or 1) of twoPartAnimationTable for the owner's part word (bytes
// +0x12 high, +0x13 low of its frame); 0 for none. A word past the table is bad data: 0.
u16 twoPartEntry(u32 column);

// The data tables of the types (players' section). Each type has four animation tables: its own,
// the second (types 4 and 6 at a negative gaugeLevel), the third (type 4's second part) and the
// fourth; type 35 picks one of the four by its subtype.
inline constexpr u32 kAttachedTablesPerType = 4;
inline constexpr u32 kAttachedTableRowSize = 4 * kAttachedTablesPerType;
BoardAddress attachedAnimationTable(u32 type, u32 which = 0);
BoardAddress attachedOffsetTable();
BoardAddress projectilePartAnimationTable();
BoardAddress twoPartAnimationTable();
inline constexpr u32 kProjectilePartRows = 13;
inline constexpr u32 kTwoPartRows = 1024;
// Types 19 and 20: where an item leaves the part, by the animation the part shows (a column each).
BoardAddress itemDropOffsetTable(u32 column);
inline constexpr u32 kItemDropOffsetRows = 128;
// Type 21: the meter's screen place by its owner's sideIndex, and a digit's sprite by its step.
BoardAddress meterPositionTable();
BoardAddress meterDigitSpriteTable();
inline constexpr u32 kMeterSideRows = 4;
inline constexpr u32 kMeterSteps = 11;

// Writes the tables above (the players' data builder).
void writeAttachedData();

// The entries of the types that live in files of their own.
void runAttachedType19(); // carried_items.cpp
void runAttachedType20();
void runAttachedType21(); // attached_meter.cpp
// Names the pick-up of a carried item to the effects (the players' data registration).
void installItemCarry();

// Rows of AttachedTypeTable, by type (attached_types.cpp).
extern const Routine kAttachedTypeRows[kAttachedTypeCount];

} // namespace board
