/*
 * Walks the effect slots once per call and runs the routine for each active object's type. Each
 * routine finds its object in A6 and may change the registers freely, because the loop restores
 * its place from a local copy. The helpers at the end move an object's routine byte on for the
 * type routines.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/screen_pieces.h"
#include "game/program/services/board_debug_routines.h"
#include "game/program/services/object_pools.h"

namespace board {

namespace {

using E = EffectField;

constexpr Routine kRelease = &releaseEffectObject;
constexpr Routine kDebug = &debugPrintSetWord;

// EffectTypeTable: each type's routine; the debug rows and the types without a routine are the
// family's own.
constexpr Routine kEffectTypeRows[121] = {
    &runEffectType0,
    &runEffectType1,
    &runEffectType2,
    &runEffectType3,
    &runHitSpark,
    &runImpactEffect,
    &runKnockOutEffect,
    &runStrengthEffect, // 0-7
    &runEffectType8,
    &runEffectType9,
    &runEffectType10,
    &runEffectType11,
    kDebug,
    &runEffectType13,
    &runEffectType14,
    &runEffectType15, // 8-15
    &runEffectType16,
    &runEffectType17,
    &runEffectType18,
    &runEffectType19,
    &runEffectType20,
    &runEffectType21,
    &runEffectType22,
    &runEffectType23, // 16-23
    &runEffectType24,
    &runEffectType25,
    kDebug,
    &runEffectType27,
    &runEffectType28,
    &runEffectType29,
    &runEffectType30,
    &runEffectType31, // 24-31
    &runEffectType32,
    &runEffectType33,
    &runEffectType34,
    &runEffectType35,
    &runEffectType36,
    &runEffectType37,
    &runEffectType38,
    &runEffectType39, // 32-39
    &runEffectType40,
    &runEffectType41,
    &runEffectType42,
    &runEffectType43,
    &runEffectType44,
    &runEffectType45,
    kDebug,
    &runEffectType47, // 40-47
    &runEffectType48,
    &runEffectType49,
    &runEffectType50,
    &runEffectType51,
    &runEffectType52,
    &runEffectType53,
    kRelease,
    &runEffectType55, // 48-55
    kDebug,
    &runEffectType57,
    &runEffectType58,
    &runEffectType59,
    &runEffectType60,
    &runEffectType61,
    &runEffectType62,
    &runEffectType63, // 56-63
    &runEffectType64,
    &runEffectType65,
    &runEffectType66,
    kRelease,
    kRelease,
    kRelease,
    &runEffectType70,
    kRelease, // 64-71
    &runEffectType72,
    &runEffectType73,
    &runEffectType74,
    &runEffectType75,
    &runEffectType76,
    &runEffectType77,
    &runEffectType78,
    &runEffectType79, // 72-79
    &runEffectType80,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease, // 80-87
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease, // 88-95
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease, // 96-103
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease, // 104-111
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    kRelease,
    &runEffectType118,
    &runEffectType119, // 112-119
    &runEffectType120, // 120
};
// Jumps take an even index, twice the row number: type 23 jumps with 46. The rows cover types 0 to
// 120, so a new type needs its row at its own number.
constexpr RoutineTable kEffectTypeTable{kEffectTypeRows, "EffectTypeTable"};

} // namespace

void runEffectObjects() {
    gCpu.A6 = workRamGlobal(WorkRamGlobals::kEffectSlotsBase);
    // The count of slots left is kept in work RAM and read back after each object, so a routine
    // that writes this byte changes how many slots are visited.
    write8(workRamGlobal(WorkRamGlobals::kObjectLoopCounter), kEffectSlotCount);
    while (true) {
        const BoardAddress slot = gCpu.A6;
        // Activity is tested as each slot is reached. An object created in a later slot during the
        // walk therefore runs in the same pass, while one created in an earlier slot waits for the
        // next.
        if (read8(slot + E::kActive) != 0) {
            const u8 type = read8(slot + E::kObjectType);
            // Both registers are cleared before each jump, so nothing left by the previous object
            // reaches the next.
            gCpu.D0 = 0;
            gCpu.D7 = 0;
            kEffectTypeTable.jump(2 * type);
            gCpu.A6 = slot;
        }
        // Steps from the saved slot address, 0x80 bytes at a time over 32 slots, whatever the
        // routine left in A6.
        gCpu.A6 = slot + kEffectObjectSize;
        const BoardAddress counter = workRamGlobal(WorkRamGlobals::kObjectLoopCounter);
        write8(counter, read8(counter) - 1);
        if (read8(counter) == 0)
            break;
    }
}

void advanceAndReleaseEffect() {
    // Routine numbers are even, so 2 is one row. Unlike a plain advance, which leaves the release
    // to a later row, this gives the object up within the same call.
    write8(gCpu.A6 + E::kRoutine, read8(gCpu.A6 + E::kRoutine) + 2);
    releaseEffectObject();
}

void setRoutine4() {
    // Sets the routine byte alone; the sub-state keeps its value.
    write8(gCpu.A6 + E::kRoutine, 4);
}

} // namespace board
