/*
 * Runs the knock-out effect (type 6), whose kind decides whether an object plays a palette script,
 * throws off particles, steps through a timed sequence of further effects or just shows an
 * animation. The starter is spawned once, guarded by a global flag, and raises the layer override.
 * Objects of this type exist only while that override is nonzero: both set-up and the frame step
 * send them to release when it drops to zero. Kind, facing and intensity are copied from the
 * starter to its particles, where the intensity field takes on a second meaning as a speed shift.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/palette_animation.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace effects;

namespace {

using E = EffectField;
using Ko = KnockOutField;

constexpr u8 kKoKindCount = 23;
constexpr u8 kParticleFrames = 48;

u32 kindRow(u8 kind) {
    // Rows are six bytes: animation, palette choice, then X and Y words. A kind past the table
    // falls back to row 0.
    return EffectsData::kKnockOutKindTable + 6 * (kind < kKoKindCount ? kind : 0);
}

// The palette script of the kind; +0x51 = 0xFF holds it (also when the kind has none).
void applyPaletteStep(BoardAddress step) {
    const BoardAddress object = gCpu.A6;
    // The long copied from the start of the step loads the counter, and the step's address is kept
    // so that stepKoPaletteScript can find what follows it.
    setSelf32(E::kPaletteCounter, read32(step));
    setSelf32(E::kPaletteStep, step);
    gCpu.A0 = step;
    applyPaletteScript();
    gCpu.A6 = object;
}

void startKoPalette() {
    const s8 value = static_cast<s8>(read8(effectsData(kindRow(self8(E::kObjectSubtype)) + 1)));
    if (value < 0) {
        setSelf8(E::kPaletteControl, 0xFF);
        return;
    }
    u32 script = static_cast<u32>(value);
    // Values below 8 choose a pair of script numbers, one for each starter facing, and add the
    // intensity. Value 3 with facing 1 reads byte 2 * 3 + 1 = 7. Values of 8 and up are script
    // numbers already.
    if (value < 8)
        script =
            read8(effectsData(EffectsData::kKoPalettePairs + 2 * value + (self8(Ko::kStarterFacing) & 1))) +
            self8(Ko::kIntensity);
    applyPaletteStep(read32(effectsData(EffectsData::kKoPaletteScriptTable + 4 * (script & 31))));
    const BoardAddress object = gCpu.A6;
    requestSpreadSound();
    gCpu.A6 = object;
}

void stepKoPaletteScript() {
    // Has to come first: 0xFF also has bit 7 set, so without this test a held palette would be
    // taken for a jump below.
    if (self8(E::kPaletteControl) == 0xFF)
        return;
    // A count of 3 changes the palette on the third call. A count of 0 wraps to 255 and so lasts
    // 256 calls.
    const u8 count = static_cast<u8>(self8(E::kPaletteCounter) - 1);
    setSelf8(E::kPaletteCounter, count);
    if (count != 0)
        return;
    const BoardAddress step = read32(gCpu.A6 + E::kPaletteStep);
    const u8 control = self8(E::kPaletteControl);
    // Bit 7 means the long after the eight-byte step is the address of the next one, which lets a
    // script loop; bit 6 ends the script and holds its last colours. With neither, the next step
    // follows directly.
    if (control & 0x80)
        return applyPaletteStep(read32(step + 8));
    if (control & 0x40) {
        setSelf8(E::kPaletteControl, 0xFF);
        return;
    }
    applyPaletteStep(step + 8);
}

// A particle's velocity, start offset and life, mirrored by the starting object's facing.
void setKoParticleVelocity() {
    const u8 kind = self8(E::kObjectSubtype);
    // For a particle this field holds a shift, so each increment doubles the speed: 0x90000 is 9
    // pixels a frame at shift 0 and 18 at shift 1.
    const u32 s = self8(Ko::kIntensity) & 15;
    const bool mirrored = self8(Ko::kStarterFacing) != 0;
    auto mirror = [mirrored](s32 v) { return mirrored ? -v : v; };
    s32 vx = 0, vy = 0;
    s16 x = 0, y = 0;
    // Particles start at X -64, or at 448 when mirrored, and travel towards the other side. At
    // shift 0, 48 frames of 9 pixels carry one from -64 to 368.
    const s16 sideX = static_cast<s16>(mirrored ? 192 + 256 : 192 - 256);
    switch (kind) {
    case 18:
    case 19:
        vx = mirror(static_cast<s32>(0x90000u << s));
        vy = mirror(kind == 18 ? static_cast<s32>(0x48000u << s) : -static_cast<s32>(0x48000u << s));
        x = sideX;
        // Diagonal particles mirror their vertical start along with their velocity. Kind 18
        // unmirrored starts between -128 and 127 and moves down; mirrored, it starts between 128
        // and 383 and moves up.
        y = static_cast<s16>(mirror(kind == 18 ? -128 : 128) + randomByte());
        if (kind == 19)
            setSelf8(E::kFacing, 1);
        break;
    case 20:
    case 21:
        vy = kind == 20 ? -static_cast<s32>(0x60000u << s) : static_cast<s32>(0x60000u << s);
        x = static_cast<s16>(64 + randomByte());
        y = kind == 20 ? 384 : -128;
        break;
    default:
        vx = mirror(static_cast<s32>(0x90000u << s));
        x = sideX;
        y = static_cast<s16>(64 + (randomByte() & 0x7F));
        break;
    }
    setSelf32(E::kVelX, static_cast<u32>(vx));
    setSelf32(E::kVelY, static_cast<u32>(vy));
    setSelf32(E::kPosX, static_cast<u32>(static_cast<u16>(x)) << 16);
    setSelf32(E::kPosY, static_cast<u32>(static_cast<u16>(y)) << 16);
    setSelf8(Ko::kParticleLife, kParticleFrames);
}

void initKnockOutEffect() {
    // Without the override there is nothing to show over, so the object goes to release before any
    // set-up.
    if (byteAt(WorkRamGlobals::kLayerOverride) == 0)
        return setRoutine(4);
    advanceRoutine();
    setSelf8(Ko::kSequenceDone, 0);
    setSelf16(Ko::kSequence, 0);
    setSelf8(E::kDisplayPriority, 6);
    // Cleared before setKoParticleVelocity, which turns the facing to 1 for kind 19.
    setSelf8(E::kFacing, 0);
    setSelf8(E::kPaletteMode, 1);
    setSelf8(E::kPaletteNumber, 0x1E);
    setSelf8(E::kCoordinateFrame, 0);
    setSelf8(E::kStageYFlag, 0);
    setSelf16(E::kSpriteAttributeOr, 0xE000);
    setSelf16(E::kSpriteAttributeOr2, 0x6000);
    setSelf8(E::kShowDuringOverride, 1);
    const u8 kind = self8(E::kObjectSubtype);
    const u32 row = kindRow(kind);
    if (kind <= 10)
        startKoPalette();
    else
        setSelf8(E::kPaletteControl, 0xFF);
    u32 animation = read8(effectsData(row));
    // Kinds 18 to 22 are particles: they compute their own position, and the speed shift also
    // picks the picture. The other kinds read their position from the table row.
    if (kind >= 18 && kind < kKoKindCount) {
        setKoParticleVelocity();
        animation += self8(Ko::kIntensity);
    } else {
        setSelf32(E::kPosX, static_cast<u32>(read16(effectsData(row + 2))) << 16);
        setSelf32(E::kPosY, static_cast<u32>(read16(effectsData(row + 4))) << 16);
    }
    startEffectAnimation(effectsData(EffectsData::kKoAnimationTable), animation);
    displayEffect();
}

void spawnKoParticle() {
    const u8 intensity = self8(Ko::kIntensity);
    if (intensity == 0)
        return;
    // Spawns on every 16th battle frame at intensity 2 and on every 8th at other nonzero
    // intensities.
    const u8 mask = intensity == 2 ? 15 : 7;
    if ((byteAt(WorkRamGlobals::kBattleFrameCounter) & mask) != 0)
        return;
    const BoardAddress parent = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = parent;
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress p = gCpu.A4;
    // Adding 17 maps parent kinds 1 to 5 to particle kinds 18 to 22, so the two groups in
    // kKoRunRows have to stay in the same order.
    writeEffectHeader(p, 6, static_cast<u8>(self8(E::kObjectSubtype) + 17));
    write8(p + Ko::kStarterFacing, self8(Ko::kStarterFacing));
    // Picks one of eight random speed shifts, from the second group of eight at intensity 2.
    const u32 index = (randomByte() & 7) + (intensity == 2 ? 8 : 0);
    write8(p + Ko::kIntensity, read8(effectsData(EffectsData::kParticleSpeedShifts + index)));
    write16(p + E::kOwner, self16(E::kOwner));
}

void koPaletteOnly() {
    stepKoPaletteScript();
}
void koParticlesAndPalette() {
    spawnKoParticle();
    stepKoPaletteScript();
}
void koPaletteDrawn() {
    stepKoPaletteScript();
    displayEffect();
}
void koSequence() {
    if (self8(Ko::kSequenceDone) == 0) {
        const s8 delay = static_cast<s8>(self8(Ko::kSequenceDelay) - 1);
        setSelf8(Ko::kSequenceDelay, static_cast<u8>(delay));
        // A stored delay of 3 runs the next entry on the fourth call, and a delay of 0 on the very
        // next one.
        if (delay < 0) {
            const u32 index = self8(Ko::kSequenceIndex);
            const BoardAddress pair = effectsData(EffectsData::kKoSequence + 2 * index);
            if (read8(pair) == 0xFF) {
                setSelf8(Ko::kSequenceDone, 0xFF);
            } else {
                setSelf8(Ko::kSequenceDelay, read8(pair));
                // The index moves on even when no slot is free, so that entry is skipped and the
                // later timing is kept.
                setSelf8(Ko::kSequenceIndex, index + 1);
                const BoardAddress parent = gCpu.A6;
                takeEffectObject();
                gCpu.A6 = parent;
                if (gCpu.flagResult != 0)
                    writeEffectHeader(gCpu.A4, 6, read8(pair + 1));
            }
        }
    }
    koPaletteDrawn();
}
void koNothing() {}
void koAnimateAndDisplay() {
    stepEffectAnimation();
    displayEffect();
}
void koParticle() {
    const s8 life = static_cast<s8>(self8(Ko::kParticleLife) - 1);
    setSelf8(Ko::kParticleLife, static_cast<u8>(life));
    // A life of 48 gives 48 moves; the 49th call finds it negative and sends the particle to
    // release.
    if (life < 0)
        return setRoutine(4);
    setSelf32(E::kPosX, read32(gCpu.A6 + E::kPosX) + read32(gCpu.A6 + E::kVelX));
    setSelf32(E::kPosY, read32(gCpu.A6 + E::kPosY) + read32(gCpu.A6 + E::kVelY));
    displayEffect();
}

// Indexed by kind, which runKnockOutEffectFrame doubles because the table takes twice the row
// number.
constexpr Routine kKoRunRows[kKoKindCount] = {
    &koPaletteOnly,
    &koParticlesAndPalette,
    &koParticlesAndPalette,
    &koParticlesAndPalette,
    &koParticlesAndPalette,
    &koParticlesAndPalette,
    &koPaletteOnly,
    &koPaletteDrawn,
    &koSequence,
    &koPaletteOnly,
    &koPaletteOnly,
    &koNothing,
    &koAnimateAndDisplay,
    &koAnimateAndDisplay,
    &koAnimateAndDisplay,
    &koAnimateAndDisplay,
    &koAnimateAndDisplay,
    &koAnimateAndDisplay,
    &koParticle,
    &koParticle,
    &koParticle,
    &koParticle,
    &koParticle,
};
constexpr RoutineTable kKoRunTable{kKoRunRows, "knock-out kinds"};

void runKnockOutEffectFrame() {
    if (byteAt(WorkRamGlobals::kLayerOverride) == 0)
        return setRoutine(4);
    kKoRunTable.jump(2 * self8(E::kObjectSubtype));
}

constexpr Routine kKoRoutineRows[] = {&initKnockOutEffect, &runKnockOutEffectFrame, &releaseEffectObject,
                                      &releaseEffectObject};
constexpr RoutineTable kKoRoutines{kKoRoutineRows, "knock-out effect routines"};

void spawnKnockOutEffectFacing(u8 facing) {
    // A second request is refused with D0 and the flag at 0 while the spawned mark is set.
    if (byteAt(WorkRamGlobals::kKnockOutEffectSpawned) != 0) {
        gCpu.D0 = 0;
        gCpu.flagResult = 0;
        return;
    }
    const BoardAddress caller = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = caller;
    if (gCpu.flagResult == 0) {
        gCpu.D0 = 0;
        return;
    }
    const BoardAddress e = gCpu.A4;
    writeEffectHeader(e, 6, byteAt(WorkRamGlobals::kKnockOutKind));
    write8(e + Ko::kIntensity, byteAt(WorkRamGlobals::kKnockOutIntensity));
    write8(e + Ko::kStarterFacing, facing);
    write16(e + E::kOwner, wordFromAddress(caller));
    // The mark is set only once a slot was taken, so a failed request can be repeated. The
    // override must be nonzero before the new object runs, or initKnockOutEffect would end it at
    // once.
    setByteAt(WorkRamGlobals::kKnockOutEffectSpawned, 0xFF);
    setByteAt(WorkRamGlobals::kLayerOverride, 0x90);
    setByteAt(WorkRamGlobals::kFlashRunning, 0);
    // Clears the guard-crush bits in all four player records, which lie 0x400 bytes apart.
    for (u32 n = 0; n < 4; ++n)
        write8(workRamGlobal(WorkRamGlobals::kPlayerRecordBase + static_cast<s32>(0x400 * n)) +
                   PlayerField::kGuardCrushBits,
               0);
    gCpu.D0 = 1;
    gCpu.flagResult = 1;
}

} // namespace

void runKnockOutEffect() {
    kKoRoutines.jump(self8(E::kRoutine));
}

void spawnKnockOutEffect() {
    spawnKnockOutEffectFacing(self8(E::kFacing));
}

void spawnKnockOutEffectByA4() {
    // Takes the facing from the object whose address is in the low word of A4, where
    // spawnKnockOutEffect uses A6.
    spawnKnockOutEffectFacing(read8(addressFromWord(static_cast<u16>(gCpu.A4)) + E::kFacing));
}

} // namespace board
