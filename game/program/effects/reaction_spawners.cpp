/*
 * Creates the effects that a player's reactions call for, and also runs one of them, type 64. The
 * spawners take their input from gCpu registers, mostly with the player in A6, draw a free object
 * from the shared pool, write its type and subtype header and copy what it needs from the player.
 * Types 9, 10 and 64 also keep the player's address as a word in kOwner, while type 15 is placed
 * once and keeps no link. Type 64 reads its owner again on each run and moves to its release once
 * the owner's hit stop is over.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace effects;

namespace {

using Ef = EffectField;

// A free effect object in A4, A6 kept; false when the pool is empty.
bool takeReactionEffect() {
    const BoardAddress spawner = gCpu.A6;
    // The result comes back in flagResult and the object in A4. A6 is put back whatever the call
    // leaves there, since callers in a loop come here again with the player still expected in it.
    takeEffectObject();
    gCpu.A6 = spawner;
    return gCpu.flagResult != 0;
}

// The type-10 body effects: one object per subtype, bound to the player in A6.
void spawnBodyEffects(std::initializer_list<u8> subtypes, u8 variant) {
    const BoardAddress player = gCpu.A6;
    for (u8 subtype : subtypes) {
        // An empty pool ends the loop but keeps what was already taken: with one free object, {0,
        // 4, 8} yields subtype 0 alone.
        if (!takeReactionEffect())
            return;
        const BoardAddress e = gCpu.A4;
        writeEffectHeader(e, 10, subtype);
        write8(e + Ef::kCoordinateFrame, read8(player + Ef::kCoordinateFrame));
        write16(e + Ef::kSpriteAttributeOr, read16(player + Ef::kSpriteAttributeOr));
        write8(e + BodyEffectField::kOwnerSlot, read8(player + PlayerField::kCharacterSlot));
        write8(e + BodyEffectField::kVariant, variant);
        write16(e + Ef::kOwner, wordFromAddress(player));
    }
}

} // namespace

void spawnEffect9() {
    const BoardAddress player = gCpu.A6;
    testSetting1Bit3();
    gCpu.A6 = player;
    // With the setting bit clear, a player whose ring flag is already up gets the sound but no
    // second ring. With the bit set, the flag is not looked at and three more objects are taken.
    if (gCpu.flagResult == 0 && read8(player + PlayerField::kRingFlag) != 0)
        return requestSideSound240();
    // Vitality is read as a signed word, so 0 still gets the ring; a negative value gets neither
    // ring nor sound.
    if (static_cast<s16>(read16(player + PlayerField::kVitality)) < 0)
        return;
    const u8 r = randomByte();
    // One value of the 256 picks set 2; otherwise the low bit chooses, so 0x24 gives set 0 and
    // 0x27 gives set 1.
    const u8 set = r == 0x25 ? 2 : (r & 1);
    constexpr u8 kAngles[3] = {0x10, 0x24, 0x34};
    for (u8 n = 0; n < 3; ++n) {
        if (!takeReactionEffect())
            return;
        const BoardAddress e = gCpu.A4;
        writeEffectHeader(e, 9, set);
        write8(e + Ef::kCoordinateFrame, read8(player + Ef::kCoordinateFrame));
        write8(e + DizzyRingField::kOwnerSlot, read8(player + PlayerField::kCharacterSlot));
        write16(e + Ef::kOwner, wordFromAddress(player));
        write8(e + DizzyRingField::kRingMode, 0);
        write8(e + DizzyRingField::kAngleStep, kAngles[n]);
        write8(e + DizzyRingField::kRingNumber, n);
    }
    // Reached only after all three objects were found; a pool that runs out earlier returns with
    // the flag and the sound untouched.
    write8(player + PlayerField::kRingFlag, 1);
    requestSideSound240();
}

void spawnEffect10Pair() {
    const BoardAddress a6 = gCpu.A6;
    // Here the player comes in A1, so it stands in A6 for the call and the caller's A6 is restored
    // afterwards.
    gCpu.A6 = gCpu.A1;
    spawnBodyEffects({0, 4}, 6);
    gCpu.A6 = a6;
}
void spawnEffect10Triple() {
    spawnBodyEffects({0, 4, 8}, 4);
}
void spawnEffect10PairVariant0() {
    spawnBodyEffects({0, 4}, 0);
}
void spawnEffect10PairVariant2() {
    spawnBodyEffects({0, 4}, 2);
}

void spawnEffect15() {
    const BoardAddress player = gCpu.A6;
    // The arguments are read before an object is taken, so nothing that call does to the registers
    // can change them. Success is reported as 1, failure as 0, in both D0 and flagResult.
    const u8 subtype = lowByte(gCpu.D0), priority = lowByte(gCpu.D1), animation = lowByte(gCpu.D2);
    if (!takeReactionEffect()) {
        gCpu.D0 = 0;
        gCpu.flagResult = 0;
        return;
    }
    const BoardAddress e = gCpu.A4;
    writeEffectHeader(e, 15, subtype);
    write8(e + Ef::kDisplayPriority, priority);
    write8(e + SmokePuffField::kAnimation, animation);
    const u8 facing = read8(player + Ef::kFacing);
    const s16 behind = facing != 0 ? -16 : 16;
    const s16 jx = jitter(EffectsData::kSparkJitterTable);
    const s16 jy = jitter(EffectsData::kSparkJitterTable);
    // The pixel sum goes in the high word and the fraction is cleared: x 100, facing 0 and a
    // jitter of 3 give 100 + 16 + 3 = 119, stored as 0x00770000. The two jitters are drawn in
    // separate statements, which fixes their order as x, then y.
    write32(e + Ef::kPosX, static_cast<u32>(static_cast<u16>(read16(player + Ef::kX) + behind + jx)) << 16);
    write32(e + Ef::kPosY, static_cast<u32>(static_cast<u16>(read16(player + Ef::kY) + jy)) << 16);
    write8(e + Ef::kFacing, facing);
    write8(e + Ef::kCoordinateFrame, read8(player + Ef::kCoordinateFrame));
    write16(e + Ef::kSpriteAttributeOr, read16(player + Ef::kSpriteAttributeOr));
    gCpu.A4 = e;
    gCpu.A6 = player;
    gCpu.D0 = 1;
    gCpu.flagResult = 1;
}
void spawnEffect15Preset21() {
    gCpu.D0 = 0;
    gCpu.D1 = 2;
    gCpu.D2 = 0x15;
    spawnEffect15();
}
void spawnEffect15Preset22() {
    gCpu.D0 = 0;
    gCpu.D1 = 2;
    gCpu.D2 = 0x16;
    spawnEffect15();
}

void spawnEffect64() {
    const BoardAddress player = gCpu.A6;
    if (!takeReactionEffect())
        return;
    const BoardAddress e = gCpu.A4;
    writeEffectHeader(e, 64, 0);
    write16(e + Ef::kX, read16(player + Ef::kX));
    write16(e + Ef::kY, read16(player + Ef::kY));
    write8(e + Ef::kFacing, read8(player + Ef::kFacing));
    write16(e + Ef::kSpriteAttributeOr, read16(player + Ef::kSpriteAttributeOr));
    write16(e + Ef::kSpriteAttributeOr2, read16(player + Ef::kSpriteAttributeOr2));
    write16(e + Ef::kPaletteMode, read16(player + Ef::kPaletteMode));
    write8(e + Ef::kPaletteNumber, read8(e + Ef::kPaletteNumber) + 3);
    write16(e + Ef::kWord26, read16(player + Ef::kWord26));
    write16(e + Ef::kCoordinateFrame, read16(player + Ef::kCoordinateFrame));
    write16(e + Ef::kOwner, wordFromAddress(player));
}

namespace {

// Type 64 follows its owner's frame for as long as the owner's hit stop runs.
void runGuardWarningFrame() {
    const BoardAddress owner = ownerOf(gCpu.A6);
    // With no hit stop left, nothing is drawn on this run, and routine 4 releases the object on
    // the next one.
    if (read8(owner + PlayerField::kHitStopTimer) == 0) {
        setRoutine(4);
        return;
    }
    setSelf32(Ef::kFramePointer, read32(owner + Ef::kFramePointer));
    setSelf16(Ef::kX, read16(owner + Ef::kX));
    setSelf16(Ef::kY, read16(owner + Ef::kY));
    setSelf8(Ef::kFacing, read8(owner + Ef::kFacing));
    displayEffect();
}
void startGuardWarning() {
    // Routine 2 must be set before the first frame runs, because that frame may already replace it
    // with 4.
    setRoutine(2);
    setSelf8(Ef::kShowDuringOverride, 1);
    setSelf8(Ef::kDisplayPriority, 6);
    runGuardWarningFrame();
}
constexpr Routine kGuardWarningRows[] = {&startGuardWarning, &runGuardWarningFrame, &releaseEffectObject,
                                         &releaseEffectObject};
constexpr RoutineTable kGuardWarningTable{kGuardWarningRows, "effect type 64"};

} // namespace

void runEffectType64() {
    kGuardWarningTable.jump(self8(Ef::kRoutine));
}

} // namespace board
