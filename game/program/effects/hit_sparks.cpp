/*
 * Runs two types of short-lived effect object: sparks (type 4) shown where a blow lands, and
 * impact pictures (type 5). Spawn functions take a free slot and fill its fields from the spawner
 * or an attack record; the two run functions then dispatch on the object's routine number, going
 * from set-up to a per-frame step to release. Arguments and results travel in the shared gCpu
 * registers: A6 is the running object or the spawner, A4 the newly taken slot, D0 to D4 the
 * parameters. Code therefore puts A6 back after calls that may change it. A spark can also carry a
 * flash, which swaps the global palette base and has to restore it before the slot is released.
 */
#include "game/program/base/flag_helpers.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace effects;

namespace {

using E = EffectField;
using Spark = HitSparkField;

// Player-record fields a spark reads.
constexpr u8 kSparkNoPicture = 14;
// Bounds the sound class: 1 to 18 index the sound table, while class 0 is chosen by character
// instead.
constexpr u32 kHitSoundRows = 19;

// The block address comes back in A3. A6 is restored because callers go on to write the spark
// through it.
BoardAddress frameBlock() {
    const BoardAddress object = gCpu.A6;
    getObjectFrameBlock();
    gCpu.A6 = object;
    return gCpu.A3;
}

void applyJitter(u32 table) {
    // Spawners here store 0xFF in kNoJitter when they have already settled the position, so the
    // random shift is skipped.
    if (self8(E::kNoJitter) != 0)
        return;
    setSelf16(E::kX, self16(E::kX) + jitter(table));
    setSelf16(E::kY, self16(E::kY) + jitter(table));
}

// Overrides the zero palette fields that initSpark wrote just before the set-up, so those have to
// be cleared first.
void tintSide0() {
    if (self8(E::kPlayerSide) == 0) {
        setSelf8(E::kPaletteMode, 0xFF);
        setSelf8(E::kPaletteNumber, 2);
    }
}

void startKindAnimation() {
    // Rows are two bytes, animation number then display priority. Kinds are even, so the kind
    // itself is the row offset; the mask drops a stray low bit, making kind 7 read row offset 6.
    const u32 row = EffectsData::kSparkKindTable + (self8(E::kObjectSubtype) & 0xFE);
    setSelf8(E::kDisplayPriority, read8(effectsData(row + 1)));
    startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), read8(effectsData(row)));
}

void placeAtOwnerHotspot() {
    const BoardAddress owner = ownerOf(gCpu.A6);
    // The owner's current animation frame names one of 16 hotspots, so the spark's place changes
    // with the owner's pose.
    const u32 i = read8(read32(owner + PlayerField::kFramePointer) + PlayerFrame::kHotspotIndex) & 15;
    const BoardAddress pair = read32(gCpu.A6 + E::kHotspotList) + 2 * i;
    // Offsets are signed bytes, and the horizontal one is negated for facing 1. A byte of 0xF0 is
    // -16, so with the owner at X 200 the spark lands at 184 for facing 0 and 216 for facing 1.
    s16 dx = static_cast<s8>(read8(pair));
    const s16 dy = static_cast<s8>(read8(pair + 1));
    const u8 facing = read8(owner + PlayerField::kFacing) & 1;
    setSelf8(E::kFacing, facing);
    if (facing == 1)
        dx = static_cast<s16>(-dx);
    setSelf16(E::kX, read16(owner + PlayerField::kX) + dx);
    setSelf16(E::kY, read16(owner + PlayerField::kY) + dy);
}

// A companion spark of `kind` beside the spark in A6.
BoardAddress spawnCompanion(u8 kind) {
    // Returns 0 when no slot was free, so a caller that goes on to write to the companion must
    // test the result. No position is set here: hotspot kinds place themselves, and
    // sparkSetupOnFloor copies its own.
    const BoardAddress parent = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = parent;
    if (gCpu.flagResult == 0)
        return 0;
    const BoardAddress c = gCpu.A4;
    writeEffectHeader(c, 4, kind);
    write16(c + E::kOwner, self16(E::kOwner));
    write8(c + E::kPlayerSide, self8(E::kPlayerSide));
    write8(c + E::kNoJitter, 0xFF);
    // Clearing the flash and setting sound class 0xFF keeps the companion from repeating its
    // parent's sound or palette swap.
    write16(c + Spark::kSoundAndFlash, 0);
    write8(c + E::kSoundClass, 0xFF);
    return c;
}

// --- set-ups by kind / 2 ---
void sparkSetupPlain() {
    applyJitter(EffectsData::kSparkJitterTable);
    tintSide0();
    startKindAnimation();
}
void sparkSetupWithCompanion() {
    sparkSetupPlain();
    // Adding 28 turns kinds 6, 8 and 10 into 34, 36 and 38, the kinds that follow the owner's
    // hotspot. The result is ignored, as a missing companion leaves the main spark unaffected.
    spawnCompanion(static_cast<u8>(self8(E::kObjectSubtype) + 28));
}
void sparkSetupNoPicture() {
    // Goes straight to endSpark, which keeps the object alive just long enough to count down a
    // flash.
    setRoutine4();
}
void sparkSetupUntinted() {
    startKindAnimation();
}
void sparkSetupOnFloor() {
    setSelf16(E::kY, read16(ownerOf(gCpu.A6) + PlayerField::kFloorY));
    startKindAnimation();
    // Kind 40 runs sparkSetupCatchUp, which compares its own address with the kParent written
    // below.
    const BoardAddress c = spawnCompanion(40);
    if (c == 0)
        return;
    write32(c + E::kPosX, read32(gCpu.A6 + E::kPosX));
    write32(c + E::kPosY, read32(gCpu.A6 + E::kPosY));
    write16(c + E::kParent, wordFromAddress(gCpu.A6));
}
void sparkSetupCentring() {
    const BoardAddress object = gCpu.A6;
    requestSideSound23B();
    gCpu.A6 = object;
    applyJitter(EffectsData::kSparkJitterTable);
    // Remembered after the jitter, so that runSparkCentring can later return the spark to exactly
    // this X.
    setSelf16(E::kRememberedX, self16(E::kX));
    startKindAnimation();
}
void sparkSetupGuard() {
    applyJitter(EffectsData::kSparkJitterTable);
    tintSide0();
    const BoardAddress owner = ownerOf(gCpu.A6);
    // Runs after tintSide0 so that palette 1 replaces its palette 2 when little guard is left.
    // With a limit of 64, damage of 48 leaves 16 and changes the palette, while 47 leaves 17 and
    // does not. The difference is compared as a signed byte.
    if (static_cast<s8>(read8(owner + PlayerField::kGuardLimit) - read8(owner + PlayerField::kGuardDamage)) <=
        16)
        setSelf8(E::kPaletteNumber, 1);
    startKindAnimation();
}
void sparkSetupPinned() {
    applyJitter(EffectsData::kSparkJitterTable);
    startKindAnimation();
}
void sparkSetupHotspot() {
    const BoardAddress owner = ownerOf(gCpu.A6);
    // The list pointer must be stored before placeAtOwnerHotspot, which reads it now and again on
    // later frames.
    setSelf32(E::kHotspotList, read32(effectsData(EffectsData::kCharacterHotspotTable +
                                                  4 * (read8(owner + PlayerField::kCharacterSlot) & 31))));
    placeAtOwnerHotspot();
    tintSide0();
    startKindAnimation();
}
void runSparkStandardOf();
void sparkSetupCatchUp() {
    startKindAnimation();
    // Below its parent its set-up ran a frame late: it catches up at once.
    if (gCpu.A6 < addressFromWord(self16(E::kParent)))
        runSparkStandardOf();
}

// Indexed by kind / 2, so the order is fixed by the kind numbers: kind 24 is row 12,
// sparkSetupCentring, and kind 40 is the last row.
constexpr Routine kSparkSetupRows[21] = {
    &sparkSetupPlain,         &sparkSetupPlain,         &sparkSetupPlain,    &sparkSetupWithCompanion,
    &sparkSetupWithCompanion, &sparkSetupWithCompanion, &sparkSetupPlain,    &sparkSetupNoPicture,
    &sparkSetupUntinted,      &sparkSetupUntinted,      &sparkSetupUntinted, &sparkSetupOnFloor,
    &sparkSetupCentring,      &sparkSetupGuard,         &sparkSetupGuard,    &sparkSetupGuard,
    &sparkSetupPinned,        &sparkSetupHotspot,       &sparkSetupHotspot,  &sparkSetupHotspot,
    &sparkSetupCatchUp,
};
constexpr RoutineTable kSparkSetupTable{kSparkSetupRows, "SparkKindTable set-up"};

void playSparkHitSound() {
    const s8 cls = static_cast<s8>(self8(E::kSoundClass));
    // A class past the table's rows has no sound.
    if (cls < 0 || static_cast<u32>(cls) >= kHitSoundRows)
        return;
    u32 code;
    // Class 0 picks between two sounds by the owner's character slot; slot 28 also depends on a
    // byte in its record.
    if (cls == 0) {
        const BoardAddress owner = ownerOf(gCpu.A6);
        const u8 slot = read8(owner + PlayerField::kCharacterSlot);
        code = slot == 6 || slot == 14 || (slot == 28 && read8(owner + PlayerField::kCharacterByte6A) != 0)
                   ? 0x23A
                   : 0x239;
    } else {
        // Each class has a row of four words, and the column is already a byte offset of 0, 2, 4
        // or 6. Class 3 with column 2 reads at offset 3 * 8 + 2 = 26.
        code = read16(effectsData(EffectsData::kHitSoundTable + 8 * static_cast<u32>(cls) +
                                  (self8(Spark::kSoundColumn) & 6)));
    }
    const BoardAddress object = gCpu.A6;
    saveSoundRegisters();
    gCpu.D1 = code;
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    requestSideSound();
    gCpu.A6 = object;
}

BoardAddress paletteBaseGlobal() {
    return workRamGlobal(WorkRamGlobals::kPaletteBase);
}

void initSpark() {
    // Kinds from 0x2A up lie past the 21 set-up rows. They become kind 14, which draws nothing,
    // with sound, jitter and flash switched off, so the table jump below stays in range.
    if (self8(E::kObjectSubtype) >= 0x2A) {
        setSelf8(E::kObjectSubtype, kSparkNoPicture);
        setSelf8(E::kSoundClass, 0xFF);
        setSelf8(E::kNoJitter, 0xFF);
        setSelf16(Spark::kSoundAndFlash, 0);
    }
    // Advances before the set-up jump, because sparkSetupNoPicture sets the routine itself and a
    // later advance would move it past endSpark.
    advanceRoutine();
    setSelf16(E::kSpriteAttributeOr, 0xE000);
    setSelf16(E::kSpriteAttributeOr2, 0x6000);
    setSelf8(E::kShowDuringOverride, 1);
    setSelf8(E::kCoordinateFrame, read8(ownerOf(gCpu.A6) + E::kCoordinateFrame));
    playSparkHitSound();
    // The swap depends on the setting test; the countdown in countFlashDown runs either way and
    // checks the palette base before restoring it.
    if (self8(Spark::kFlashFrames) != 0) {
        testSetting2Bit7();
        if (gCpu.flagResult == 0)
            write32(paletteBaseGlobal(), boardAddress(kFlashPaletteOffset));
    }
    setSelf8(E::kPaletteMode, 0);
    setSelf8(E::kPaletteNumber, 0);
    setSelf16(E::kWord26, 0);
    const BoardAddress object = gCpu.A6;
    kSparkSetupTable.jump(self8(E::kObjectSubtype));
    gCpu.A6 = object;
}

// The flash counter: at 0 the palette base goes back, unless something else changed it.
void countFlashDown() {
    const u8 flash = self8(Spark::kFlashFrames);
    if (flash == 0)
        return;
    setSelf8(Spark::kFlashFrames, flash - 1);
    // The low eight bits are ignored in the comparison, so any base within the same 256-byte block
    // counts as still being the flash palette.
    if (flash - 1 == 0 && (read32(paletteBaseGlobal()) >> 8) == (boardAddress(kFlashPaletteOffset) >> 8))
        write32(paletteBaseGlobal(), boardAddress(kPaletteRamOffset));
}

void endSpark() {
    // Stays on the object until the flash is over, then frees it. With 3 flash frames left, three
    // calls count down and the fourth releases; releasing earlier would leave the flash palette in
    // place.
    if (self8(Spark::kFlashFrames) == 0)
        return releaseEffectObject();
    countFlashDown();
}

void runSparkCommon() {
    countFlashDown();
    displayEffectIfOnScreen();
}

void runSparkStandardOf() {
    // While players are halted the animation and position freeze, but the flash keeps counting and
    // the spark is still drawn. This comes before the ended test, so a finished spark waits for
    // the halt to lift.
    if (byteAt(WorkRamGlobals::kPlayersHaltedB) != 0)
        return runSparkCommon();
    if (self8(E::kAnimationEnded) != 0)
        return endSpark();
    const u8 kind = self8(E::kObjectSubtype);
    // The three hotspot kinds are placed again each frame so that they stay attached to a moving
    // owner.
    if (kind >= 34 && kind <= 38)
        placeAtOwnerHotspot();
    // Kind 32 takes its height from the scroll layer, which overwrites the Y that spawnEffect4At
    // gave it.
    if (kind == 32)
        setSelf16(E::kY, read16(frameBlock() + ScrollLayerField::kShownY) + 0x80);
    stepEffectAnimation();
    runSparkCommon();
}

void runSparkCentring() {
    stepEffectAnimation();
    if (self8(E::kAnimationEnded) != 0)
        return endSpark();
    // Frame data steers X: one field moves the spark to a fixed distance from the layer's shown X,
    // the other sends it back to the remembered X. The second is tested last, so it wins when both
    // are set, and it is cleared once used.
    if (self8(E::kFrameWord) != 0)
        setSelf16(E::kX, read16(frameBlock() + ScrollLayerField::kShownX) + 0xC0);
    if (self8(E::kFrameByte35) != 0) {
        setSelf8(E::kFrameByte35, 0);
        setSelf16(E::kX, self16(E::kRememberedX));
    }
    displayEffectIfOnScreen();
}

void runSpark() {
    if (self8(E::kObjectSubtype) == 24)
        return runSparkCentring();
    runSparkStandardOf();
}

// Routine numbers go up in twos, so routine 4 is the third row, endSpark.
constexpr Routine kSparkRoutineRows[] = {&initSpark, &runSpark, &endSpark, &releaseEffectObject};
constexpr RoutineTable kSparkRoutines{kSparkRoutineRows, "hit spark routines"};

// --- type 5 ---
void initImpact() {
    advanceRoutine();
    setSelf8(E::kShowDuringOverride, 1);
    setSelf16(E::kSpriteAttributeOr2, 0x6000);
    startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), self8(ImpactField::kAnimation));
}
void runImpact() {
    // The new routine takes effect on the next run, so the object is still stepped and drawn this
    // once before being released.
    if (self8(E::kAnimationEnded) != 0)
        setRoutine(4);
    stepEffectAnimation();
    displayEffect();
}
constexpr Routine kImpactRoutineRows[] = {&initImpact, &runImpact, &releaseEffectObject,
                                          &releaseEffectObject};
constexpr RoutineTable kImpactRoutines{kImpactRoutineRows, "impact effect routines"};

// A type-5 object at (x, y) of the spawner's choosing; A4 = it. False when no slot was free.
bool takeImpact(u16 x, u16 y, u8 facing, u8 frame) {
    const BoardAddress spawner = gCpu.A6;
    // D0 to D2 are the caller's subtype, priority and animation. They are copied out before a slot
    // is taken, since that call works through the same registers.
    const u8 subtype = lowByte(gCpu.D0), priority = lowByte(gCpu.D1), animation = lowByte(gCpu.D2);
    takeEffectObject();
    gCpu.A6 = spawner;
    if (gCpu.flagResult == 0) {
        gCpu.D0 = 0;
        return false;
    }
    const BoardAddress e = gCpu.A4;
    writeEffectHeader(e, 5, subtype);
    write8(e + E::kDisplayPriority, priority);
    write8(e + ImpactField::kAnimation, animation);
    write16(e + E::kOwner, wordFromAddress(spawner));
    // Positions are 16.16 fixed point: X 0x0120 is stored as 0x01200000, with no fraction.
    write32(e + E::kPosX, static_cast<u32>(x) << 16);
    write32(e + E::kPosY, static_cast<u32>(y) << 16);
    write8(e + E::kFacing, facing);
    write8(e + E::kCoordinateFrame, frame);
    write16(e + E::kSpriteAttributeOr, self16(E::kSpriteAttributeOr));
    write8(e + E::kPaletteMode, 0);
    write8(e + E::kPaletteNumber, 0);
    gCpu.D0 = 1;
    gCpu.flagResult = 1;
    return true;
}

void impactPreset(u8 animation, bool jittered) {
    // Subtype 0 and priority 2 are shared by these presets. The offset form also reads D3 and D4,
    // which the preset's caller must have set; the jittered form ignores them.
    gCpu.D0 = 0;
    gCpu.D1 = 2;
    gCpu.D2 = animation;
    if (jittered)
        return spawnEffect5Jittered();
    spawnEffect5WithOffset();
}

} // namespace

void runHitSpark() {
    kSparkRoutines.jump(self8(E::kRoutine));
}

void runImpactEffect() {
    kImpactRoutines.jump(self8(E::kRoutine));
}

void spawnHitSpark() {
    // Expects the attacker in A6, the defender in A1 and the attack record in A3, and hands all
    // three back unchanged even when no slot is free.
    const BoardAddress attacker = gCpu.A6, defender = gCpu.A1, record = gCpu.A3;
    takeEffectObject();
    gCpu.A6 = attacker;
    gCpu.A1 = defender;
    gCpu.A3 = record;
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress spark = gCpu.A4;
    writeEffectHeader(spark, 4, read8(record + AttackRecord::kSparkKind));
    write16(spark + E::kOwner, wordFromAddress(defender));
    write8(spark + E::kSoundClass, read8(record + AttackRecord::kSparkParameter));
    write8(spark + E::kPlayerSide, read8(attacker + PlayerField::kPlayerSide));
    write8(spark + E::kNoJitter, 0xFF);
    write16(spark + Spark::kSoundAndFlash, 0);
    // Negative vitality selects the second sound column. It has to follow the word write above,
    // which clears the sound and flash fields.
    if (static_cast<s16>(read16(defender + PlayerField::kVitality)) < 0)
        write8(spark + Spark::kSoundColumn, 2);
    // A point inside the attack box, y first.
    const u16 halfW = read16(record + AttackRecord::kBoxHalfWidth),
              halfH = read16(record + AttackRecord::kBoxHalfHeight);
    // The random byte is masked with the half size, which spreads evenly when that is one less
    // than a power of two. With box Y 80 and half height 31 the result runs from 80 + 15 - 31 = 64
    // to 95.
    const u16 dy =
        static_cast<u16>(read16(record + AttackRecord::kBoxY) + (halfH >> 1) - (randomByte() & halfH));
    u16 dx = static_cast<u16>(read16(record + AttackRecord::kBoxX) + (halfW >> 1) - (randomByte() & halfW));
    // The box is measured from the attacker on hit number 0 and from the defender otherwise, using
    // that object's facing for the mirroring.
    const BoardAddress base = read8(record + AttackRecord::kHitNumber) != 0 ? defender : attacker;
    const u8 facing = read8(base + PlayerField::kFacing) & 1;
    if (facing == 1)
        dx = static_cast<u16>(-dx);
    write32(spark + E::kPosX, static_cast<u32>(static_cast<u16>(read16(base + PlayerField::kX) + dx)) << 16);
    write32(spark + E::kPosY, static_cast<u32>(static_cast<u16>(read16(base + PlayerField::kY) + dy)) << 16);
    write8(spark + E::kFacing, facing ^ read8(record + AttackRecord::kPushDirectionMode));
    gCpu.A6 = attacker;
    gCpu.A1 = defender;
    gCpu.A3 = record;
}

void spawnHitSparkForAttack() {
    const BoardAddress attacker = gCpu.A6;
    // Attack records are 32 bytes, so number 3 in D0 is 96 bytes into the attacker's table.
    gCpu.A3 = read32(attacker + PlayerField::kAttackTable) + 32u * lowByte(gCpu.D0);
    gCpu.A1 = addressFromWord(read16(attacker + PlayerField::kOpponent));
    spawnHitSpark();
}

void spawnEffect4At() {
    const BoardAddress spawner = gCpu.A6;
    // D0 and D1 are offsets from the spawner and are not mirrored here; a caller that wants
    // mirroring negates D0 first.
    const u16 dx = lowWord(gCpu.D0), dy = lowWord(gCpu.D1);
    takeEffectObject();
    gCpu.A6 = spawner;
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress spark = gCpu.A4;
    writeEffectHeader(spark, 4, 32);
    write16(spark + E::kOwner, wordFromAddress(spawner));
    write8(spark + E::kFacing, self8(E::kFacing));
    write8(spark + E::kPlayerSide, self8(E::kPlayerSide));
    write8(spark + E::kSoundClass, 0xFF);
    write8(spark + E::kNoJitter, 0xFF);
    write16(spark + Spark::kSoundAndFlash, 0);
    write32(spark + E::kPosX, static_cast<u32>(static_cast<u16>(self16(E::kX) + dx)) << 16);
    write32(spark + E::kPosY, static_cast<u32>(static_cast<u16>(self16(E::kY) + dy)) << 16);
}

void spawnEffect5() {
    takeImpact(self16(E::kX), self16(E::kY), self8(E::kFacing), self8(E::kCoordinateFrame));
}

void spawnEffect5AtObject() {
    // Places the impact at the opponent's X but on its floor line, so it stays on the ground even
    // if the opponent is in the air.
    const BoardAddress other = addressFromWord(self16(PlayerField::kOpponent));
    takeImpact(read16(other + E::kX), read16(other + PlayerField::kFloorY), read8(other + E::kFacing) & 1,
               read8(other + E::kCoordinateFrame));
}

void spawnEffect5Jittered() {
    if (!takeImpact(self16(E::kX), self16(E::kY), self8(E::kFacing), self8(E::kCoordinateFrame)))
        return;
    const BoardAddress e = gCpu.A4;
    const s16 jx = jitter(EffectsData::kImpactJitterTable);
    const s16 jy = jitter(EffectsData::kImpactJitterTable);
    write16(e + E::kX, static_cast<u16>(read16(e + E::kX) + jx));
    write16(e + E::kY, static_cast<u16>(read16(e + E::kY) + jy));
    // Sets the success result again after the jitter calls, so callers can rely on A4, D0 and the
    // flag as after takeImpact.
    gCpu.A4 = e;
    gCpu.D0 = 1;
    gCpu.flagResult = 1;
}

void spawnEffect5WithOffset() {
    s16 dx = static_cast<s16>(lowWord(gCpu.D3));
    // Offsets are written for a nonzero facing and negated for facing 0: with D3 = 16 and X 100
    // the impact appears at 84 for facing 0 and at 116 otherwise.
    if (self8(E::kFacing) == 0)
        dx = static_cast<s16>(-dx);
    takeImpact(static_cast<u16>(self16(E::kX) + dx), static_cast<u16>(self16(E::kY) + lowWord(gCpu.D4)),
               self8(E::kFacing), self8(E::kCoordinateFrame));
}

void spawnEffect5ForCharacter() {
    const BoardAddress spawner = gCpu.A6;
    const u32 row = EffectsData::kCharacterSparkOffsets + 4 * (self8(PlayerField::kCharacterSlot) & 31);
    s16 dx = static_cast<s16>(read16(effectsData(row)));
    const s16 dy = static_cast<s16>(read16(effectsData(row + 2)));
    if (self8(E::kFacing) == 0)
        dx = static_cast<s16>(-dx);
    gCpu.D0 = 0;
    gCpu.D1 = 4;
    gCpu.D2 = 0x12;
    const bool made = takeImpact(static_cast<u16>(self16(E::kX) + dx), static_cast<u16>(self16(E::kY) + dy),
                                 self8(E::kFacing), self8(E::kCoordinateFrame));
    // Hands the mirrored offset on to the spark so both effects share a position. If the impact
    // found no slot, the spark is still tried at offset (0, 4), and the sound is requested in
    // either case.
    gCpu.D0 = made ? static_cast<u16>(dx) : 0;
    gCpu.D1 = made ? static_cast<u16>(dy) : 4;
    spawnEffect4At();
    gCpu.A6 = spawner;
    requestSideSound23C();
    gCpu.A6 = spawner;
}

void spawnEffect5Pair() {
    const BoardAddress spawner = gCpu.A6;
    gCpu.D0 = 0;
    gCpu.D1 = 2;
    gCpu.D2 = 0x1E;
    spawnEffect5AtObject();
    gCpu.A6 = spawner;
    // All three parameters are loaded again because takeImpact reuses D0 for its result. The
    // second picture differs in priority and animation.
    gCpu.D0 = 0;
    gCpu.D1 = 4;
    gCpu.D2 = 0x1F;
    spawnEffect5AtObject();
}

// The number in these preset names is the animation in decimal, except 4F, which is hexadecimal.
// Presets 15 and 15B share an animation, but 15 is jittered while 15B uses the caller's offset.
void spawnEffect5Preset13() {
    impactPreset(0x0D, false);
}
void spawnEffect5Preset22() {
    impactPreset(0x16, false);
}
void spawnEffect5Preset21() {
    impactPreset(0x15, false);
}
void spawnEffect5Preset48() {
    impactPreset(0x30, false);
}
void spawnEffect5Preset15B() {
    impactPreset(0x0F, false);
}
void spawnEffect5Preset10() {
    impactPreset(0x0A, false);
}
void spawnEffect5Preset4F() {
    impactPreset(0x4F, false);
}
void spawnEffect5Preset15() {
    impactPreset(0x0F, true);
}
void spawnEffect5Preset17() {
    // Presets 17 and 16 load the registers themselves because they need priority 0, where
    // impactPreset would give 2.
    gCpu.D0 = 0;
    gCpu.D1 = 0;
    gCpu.D2 = 0x11;
    spawnEffect5Jittered();
}
void spawnEffect5Preset16() {
    gCpu.D0 = 0;
    gCpu.D1 = 0;
    gCpu.D2 = 0x10;
    spawnEffect5Jittered();
}

} // namespace board
