#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/effects/effect_object.h"

namespace board::effects {

// The PlayerRecord fields the effects read.
struct OwnerField {
    static constexpr u32 kFacing = 0x0B, kX = 0x12, kY = 0x16, kFrame = 0x1C, kOpponent = 0x38;
    static constexpr u32 kVitality = 0x50, kSide = 0x59, kFloorY = 0x64, kByte6A = 0x6A;
    static constexpr u32 kStrength = 0x82, kAttackTable = 0xA0, kSlot = 0x102, kLevel = 0x132;
    static constexpr u32 kGuardLimit = 0x24C, kGuardDamage = 0x24D, kGuardCrushBits = 0x26E;
};

// Helpers shared by the effect types' files.

inline u8 obj8(u32 field) {
    return read8(gCpu.A6 + field);
}
inline u16 obj16(u32 field) {
    return read16(gCpu.A6 + field);
}
inline void setObj8(u32 field, u32 value) {
    write8(gCpu.A6 + field, static_cast<u8>(value));
}
inline void setObj16(u32 field, u32 value) {
    write16(gCpu.A6 + field, static_cast<u16>(value));
}
inline void setObj32(u32 field, u32 value) {
    write32(gCpu.A6 + field, value);
}
inline u8 global8(s32 offset) {
    return read8(workRamGlobal(offset));
}
inline void setGlobal8(s32 offset, u32 value) {
    write8(workRamGlobal(offset), static_cast<u8>(value));
}
inline BoardAddress ownerOf(BoardAddress object) {
    return addressFromWord(read16(object + EffectField::kOwner));
}
inline void advanceRoutine() {
    setObj8(EffectField::kRoutine, obj8(EffectField::kRoutine) + 2);
}
inline void setRoutine(u8 routine) {
    setObj8(EffectField::kRoutine, routine);
}
// The next random byte; every register but D0 and D1 kept.
u8 randomByte();
// Starts animation `number` of the table at `table` (a board address) on A6.
void startEffectAnimation(BoardAddress table, u32 number);
// One step of A6's animation, A6 kept.
void stepEffectAnimation();
// Queues A6 for display (displayObjectByFamily), A6 kept.
void displayEffect();
// Queues A6 when on screen (testObjectScreenRange), A6 kept.
void displayEffectIfOnScreen();
// A jitter value of the table at `table` (16 words), one random draw.
s16 jitter(u32 tableOffset);
// The header of a freshly taken slot (A4): active 1, the type and subtype.
void writeEffectHeader(BoardAddress object, u8 type, u8 subtype);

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
