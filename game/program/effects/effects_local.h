#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/record_access.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/effects/effect_object.h"
#include "game/program/services/object_pools.h"

namespace board::effects {

// Helpers shared by the effect types' files.

inline BoardAddress ownerOf(BoardAddress object) {
    return addressFromWord(read16(object + EffectField::kOwner));
}
inline void advanceRoutine() {
    setSelf8(EffectField::kRoutine, self8(EffectField::kRoutine) + 2);
}
inline void nextSubState() {
    setSelf8(EffectField::kSubState, self8(EffectField::kSubState) + 2);
}
inline void setRoutine(u8 routine) {
    setSelf8(EffectField::kRoutine, routine);
}
// The next random byte; every register but D0 and D1 kept.
u8 randomByte();
// Starts animation `number` of the table at `table` (a board address) on A6.
void startEffectAnimation(BoardAddress table, u32 number);
// One step of A6's animation, A6 kept.
void stepEffectAnimation();
// Queues A6 for display (setVisibleAndQueue), A6 kept.
void displayEffect();
// Queues A6 when on screen (testObjectScreenRange), A6 kept.
void displayEffectIfOnScreen();
// A6 = a trail copy: A1 = its trail's ring (getTrailOfEffect), A6 kept.
void loadOwnTrail();
// A jitter value of the table at `table` (16 words), one random draw.
s16 jitter(u32 tableOffset);
// The header of a freshly taken slot (A4): active 1, the type and subtype.
void writeEffectHeader(BoardAddress object, u8 type, u8 subtype);

// A6 = the owner: a fresh effect object of `type` and `subtype` owned by A6, A4 = it, A6 kept.
// False, and nothing taken, when no slot is free.
bool takeOwnedEffect(u8 type, u8 subtype);
// A6 = the owner: a fresh attached object of `type` and `subtype` owned by A6 and linked in A6's
// word `link`; its address, or 0 when no slot is free (nothing linked). A6 kept.
BoardAddress attachPart(u8 type, u8 subtype, u32 link);
// The 8-byte portrait frame of a player record: set gaugeLevel + 7 of the portrait frames, the
// record's character slot in it.
BoardAddress portraitFrameOf(BoardAddress player);
// `count` palettes from `from` into palette rows `row`.., each keeping its brightness bits or at
// full brightness; A4 and A6 kept.
void copyPaletteRows(BoardAddress from, u32 row, u32 count, bool keepBrightness = true);
// The x of the scroll-layer block A6's coordinate frame names (its shown x); A6 and A3 kept.
u16 frameBlockX();
// A6 = the object: x += velX, velX += accelX, y += velY, velY += accelY (16.16).
void moveWithAccelerations();

// The routine rows of a subtype or variant: set-up, run and two ends, jumped to by the routine
// byte; `name` (a static array) is what a bad jump reports.
template <Routine start, Routine run, Routine third, Routine fourth>
inline constexpr Routine kEffectRows[] = {start, run, third, fourth};
template <const char* name, Routine start, Routine run, Routine third = &releaseEffectObject,
          Routine fourth = &releaseEffectObject>
void runEffectRows() {
    static constexpr RoutineTable table{kEffectRows<start, run, third, fourth>, name};
    table.jump(self8(EffectField::kRoutine));
}

// The guards of a type's run state, tested in this order for the ones a type has.
enum EffectGuard : u8 {
    kGuardEffectStop = 1,   // effectStopFlag set: the effect ends
    kGuardOwnerSlot = 2,    // the owner's character slot is no longer the one kept at start: ends
    kGuardActionFreeze = 4, // actionFreeze set: no motion or animation, but still shown
};
enum class GuardOutcome : u8 {
    Run,      // run the subtype's routine
    Ended,    // routine + 2 made; return without showing
    ShowOnly, // show the object as it stands and return
};
// A6 = the object; `keptSlotField` is where the type kept the owner's slot (+3 or +0x5F).
GuardOutcome testEffectGuards(u8 guards, u32 keptSlotField = EffectField::kKeptSlot5F);

} // namespace board::effects
