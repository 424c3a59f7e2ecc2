#pragma once

#include "game/program/base/cpu_registers.h"
#include "game/program/base/record_access.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars3/slot26_character.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

// What slot 26's move files share. A6 = the player.
namespace board::slot26 {

using namespace generic;
using S26 = Slot26Field;
using D26 = Slot26Data;

inline u8 cue() {
    return self8(S26::kFrameCue);
}
inline s8 signedCue() {
    return static_cast<s8>(self8(S26::kFrameCue));
}
// The strength as the row of a table of three, checked.
inline u32 strengthRow(const char* table) {
    return checkedTableIndex(strength() / 2u, 3, table);
}
inline u32 strengthLong(u32 table, u32 column, u32 columns, const char* name) {
    return read32(chars3Data(table + 4 * (columns * strengthRow(name) + column)));
}
inline u16 strengthWord(u32 table, const char* name) {
    return read16(chars3Data(table + 2 * strengthRow(name)));
}
inline u8 strengthByte(u32 table, const char* name) {
    return read8(chars3Data(table + strengthRow(name)));
}
// moveAirborneAndTestFloor: true at the floor.
inline bool moveToFloor() {
    run(&moveAirborneAndTestFloor);
    return gCpu.flagCarry != 0;
}
inline void shake(u8 frames) {
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), frames);
}
inline void withD0(Routine routine, u32 d0) {
    gCpu.D0 = d0;
    run(routine);
}
inline void placeOpponent() {
    run(&placeHeldOpponentByCue);
}
inline void placeOpponentAndFrame() {
    run(&positionOpponentAndSetFrame);
}

// Effect type 22 of the slot (the set-up's companion, the strikes' tag, the poses' effects) in
// `mode`, with the player's placement copied: A4 = it and true, or false when none is free.
inline constexpr u8 kCompanionPlain = 0, kCompanionTag = 2;
bool takeCompanionEffect(u8 mode);

inline bool roundPausedOrOver() {
    return read8(workRamGlobal(WorkRamGlobals::kFightInactive)) != 0 ||
           read8(workRamGlobal(WorkRamGlobals::kTimeOver)) != 0;
}
inline bool opponentKnockedOut() {
    return static_cast<s16>(read16(selfOpponent() + S26::kVitality)) < 0;
}
// The stance's way back from a strike or a landing: move 8 at sub-state 6, running again.
void slot26BackToStance();

} // namespace board::slot26
