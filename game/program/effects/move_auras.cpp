/*
 * Runs three effect types that accompany a player's moves, and spawns two of them. A spawn routine
 * takes the player from A6, fills an effect slot and leaves the rest to the effect's own routine.
 * On a run, the owner is loaded into A4 first, because the row routines read the player through
 * it; the routine byte then picks start, run, a pass-through row or release. An ending effect
 * therefore still draws or steps in its last run, waits one call and is released on the next.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace effects;

namespace {

using E = EffectField;
using PF = PlayerField;
using D = CharacterEffectsData;

constexpr u32 kRowByte = 0x27;     // byte copied from the player with the side byte
constexpr u32 kSideByte = 0x59;    // the player's playerSide
constexpr u32 kBlinkToggle = 0x3B; // type 42's follower: shown when it is 1
constexpr u32 kFollowerSpare = 0x3C;

void copyPlayerLook(BoardAddress effect, BoardAddress player) {
    write16(effect + E::kSpriteAttributeOr, read16(player + E::kSpriteAttributeOr));
    write8(effect + E::kCoordinateFrame, read8(player + E::kCoordinateFrame));
    write8(effect + kRowByte, read8(player + kRowByte));
    write8(effect + kSideByte, read8(player + kSideByte));
    write16(effect + E::kOwner, wordFromAddress(player));
    write8(effect + E::kFacing, read8(player + E::kFacing));
}
// Positions are 16.16 fixed point, so the pixel goes in the high word and the fraction starts at
// zero.
void placeAt(BoardAddress effect, u16 x, u16 y) {
    write32(effect + E::kPosX, static_cast<u32>(x) << 16);
    write32(effect + E::kPosY, static_cast<u32>(y) << 16);
}
// A slot in A4 (the player in A6 kept), or false.
bool takeSlot() {
    const BoardAddress player = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = player;
    return gCpu.flagResult != 0;
}

// --- type 42: the follower and the picture above the player ---

void runFollower() {
    const BoardAddress owner = gCpu.A4;
    // The follower lasts while the owner stays in action 0x0E with no special move and has not
    // reached sub-state 8. Leaving does not return early, so this call still moves and animates
    // it.
    if (read8(owner + PF::kSpecialMoveNumber) != 0 || read8(owner + PF::kAction) != 0x0E ||
        read8(owner + PF::kSubState) == 8)
        advanceRoutine();
    setSelf16(E::kX, read16(owner + E::kX));
    stepEffectAnimation();
    // The toggle starts at 0, so the first run draws and the following ones alternate.
    setSelf8(kBlinkToggle, self8(kBlinkToggle) ^ 1);
    if (self8(kBlinkToggle) == 1)
        displayEffect();
}
void runPictureAbove() {
    if (self8(E::kAnimationEnded) != 0)
        advanceRoutine();
    stepEffectAnimation();
    displayEffect();
}
constexpr Routine kType42Runs[] = {&runFollower, &runPictureAbove};
constexpr RoutineTable kType42RunTable{kType42Runs, "effect type 42 subtypes"};
void runType42() {
    // Table rows are picked by even bytes, so the subtype is doubled: 0 follows the owner, 1 is
    // the picture above.
    kType42RunTable.jump(2 * self8(E::kObjectSubtype));
}
void startType42() {
    const BoardAddress owner = gCpu.A4;
    advanceRoutine();
    setSelf16(E::kSpriteAttributeOr2, read16(owner + E::kSpriteAttributeOr2));
    setSelf16(E::kSpriteAttributeOr, read16(owner + E::kSpriteAttributeOr));
    setSelf8(E::kCoordinateFrame, read8(owner + E::kCoordinateFrame));
    setSelf16(E::kPaletteMode, read16(owner + E::kPaletteMode));
    setSelf8(E::kFacing, read8(owner + E::kFacing));
    setSelf8(E::kDisplayPriority, 6);
    setSelf8(kFollowerSpare, 0);
    setSelf8(kBlinkToggle, 0);
    // Subtypes 0 and 1 play animations 8 and 9.
    startEffectAnimation(effectsData(D::kFollowerAnimations), self8(E::kObjectSubtype) + 8u);
    displayEffect();
}
constexpr Routine kType42Rows[] = {&startType42, &runType42, &advanceRoutine, &releaseEffectObject};
constexpr RoutineTable kType42Table{kType42Rows, "effect type 42"};

// --- type 43: the flash and the two auras of a super move ---

struct AuraLayer {
    u8 priority;
    u8 animation;
    bool offset; // placed by the character's aura offset
};
// Indexed by subtype: 0 and 1 are the two auras and 2 is the flash, the order spawnEffect43
// numbers them in.
constexpr AuraLayer kAuraLayers[] = {{2, 0x25, true}, {4, 0x26, true}, {2, 0x27, false}};

void startAura() {
    const u8 subtype = self8(E::kObjectSubtype);
    // Checked before the table is read; a bad subtype frees the slot at once.
    if (subtype >= 3) {
        failProgramInvariant("effect type 43 of a subtype past its layers", subtype);
        return releaseEffectObject();
    }
    const AuraLayer& layer = kAuraLayers[subtype];
    setRoutine(2);
    setSelf16(E::kSpriteAttributeOr2, 0x6000);
    setSelf8(E::kShowDuringOverride, 1);
    setSelf8(E::kDisplayPriority, layer.priority);
    // Added once to the spawn position. runAura does not repeat it, so the aura does not drift.
    if (layer.offset)
        offsetByCharacterX();
    startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), layer.animation);
    displayEffect();
}
void runAura() {
    // The flash ends with its own animation, while the auras last until the player's kExclusiveRun
    // returns to 0.
    const bool ends = self8(E::kObjectSubtype) == 2 ? self8(E::kAnimationEnded) != 0
                                                    : read8(gCpu.A4 + PF::kExclusiveRun) == 0;
    if (ends)
        advanceRoutine();
    stepEffectAnimation();
    displayEffect();
}
constexpr Routine kType43Rows[] = {&startAura, &runAura, &advanceRoutine, &releaseEffectObject};
constexpr RoutineTable kType43Table{kType43Rows, "effect type 43"};

// --- type 44: a flash over the player, on its side's beat ---

s16 flashOffset(u8 subtype) {
    return subtype == 7 ? -0x18 : 0x14;
}
void runRisingFlash() {
    if (self8(E::kAnimationEnded) != 0)
        advanceRoutine();
    const BoardAddress owner = gCpu.A4;
    const s16 dx = flashOffset(self8(E::kObjectSubtype));
    // Only x follows the owner; y keeps its spawn height. The facing is the effect's own copy, so
    // the flash stays on its side if the player turns.
    setSelf16(E::kX, static_cast<u16>(read16(owner + E::kX) + (self8(E::kFacing) != 0 ? -dx : dx)));
    stepEffectAnimation();
    // Drawn on odd sums, so flashes of the same subtype on sides 0 and 1 take opposite frames. At
    // counter 10 with subtype 1, side 0 gives 11 and draws, while side 1 gives 12 and is hidden.
    const u32 beat = byteAt(WorkRamGlobals::kBattleFrameCounter) + read8(owner + PF::kSideIndex) +
                     self8(E::kObjectSubtype);
    if ((beat & 1) != 0)
        displayEffect();
    else
        setSelf8(E::kOnScreen, 0);
}
// Nothing is drawn here; the first picture comes from the next run.
void startRisingFlash() {
    advanceRoutine();
    setSelf8(E::kShowDuringOverride, 1);
    startEffectAnimation(effectsData(D::kRisingFlashAnimations), self8(E::kObjectSubtype));
}
constexpr Routine kType44Rows[] = {&startRisingFlash, &runRisingFlash, &advanceRoutine, &releaseEffectObject};
constexpr RoutineTable kType44Table{kType44Rows, "effect type 44"};

} // namespace

void runEffectType42() {
    loadEffectOwner();
    kType42Table.jump(self8(E::kRoutine));
}
void runEffectType43() {
    loadEffectOwner();
    kType43Table.jump(self8(E::kRoutine));
}
void runEffectType44() {
    loadEffectOwner();
    kType44Table.jump(self8(E::kRoutine));
}

// Needs the owner in A4 and the effect's x already placed. The table has 32 words, and a slot past
// them leaves x unchanged.
void offsetByCharacterX() {
    const u8 slot = read8(gCpu.A4 + PF::kCharacterSlot);
    if (slot >= 32)
        return failProgramInvariant("aura of a character slot past auraOffsetX", slot);
    s16 dx = static_cast<s16>(read16(effectsData(D::kAuraOffsetX + 2u * slot)));
    if (read8(gCpu.A4 + E::kFacing) != 0)
        dx = static_cast<s16>(-dx);
    setSelf16(E::kX, static_cast<u16>(self16(E::kX) + dx));
}

// D0 and D1 are the flash's offset from the player, with D0 mirrored by facing.
void spawnEffect43() {
    const BoardAddress player = gCpu.A6;
    s16 dx = static_cast<s16>(gCpu.D0);
    const s16 dy = static_cast<s16>(gCpu.D1);
    if (read8(player + E::kFacing) != 0)
        dx = static_cast<s16>(-dx);
    const u16 x = read16(player + E::kX), y = read16(player + E::kY);
    // The flash is taken first, so it wins when one slot is left.
    if (takeSlot()) {
        const BoardAddress flash = gCpu.A4;
        writeEffectHeader(flash, 43, 2);
        copyPlayerLook(flash, player);
        placeAt(flash, static_cast<u16>(x + dx), static_cast<u16>(y + dy));
        // The auras appear for a player on the ground. They stand at floor height and at the
        // player's own x, because startAura adds the character's offset later.
        if (read8(player + PF::kAirborne) == 0) {
            for (u8 layer = 0; layer < 2; ++layer) {
                if (!takeSlot())
                    break;
                const BoardAddress aura = gCpu.A4;
                writeEffectHeader(aura, 43, layer);
                copyPlayerLook(aura, player);
                placeAt(aura, x, read16(player + PF::kFloorY));
            }
        }
    }
    gCpu.A6 = player;
    // Requested even when no slot was free. A6 is set again afterwards, so the caller gets its
    // player back.
    requestLevelSound();
    gCpu.A6 = player;
}

void spawnEffect44() {
    const BoardAddress player = gCpu.A6;
    const u8 subtype = static_cast<u8>(gCpu.D2);
    if (!takeSlot())
        return;
    const BoardAddress flash = gCpu.A4;
    writeEffectHeader(flash, 44, subtype);
    write8(flash + E::kCoordinateFrame, read8(player + E::kCoordinateFrame));
    write8(flash + E::kDisplayPriority, 2);
    write16(flash + E::kOwner, wordFromAddress(player));
    write16(flash + E::kPaletteMode, read16(player + E::kPaletteMode));
    // A long, so the attribute word and the word after it are copied together.
    write32(flash + E::kSpriteAttributeOr, read32(player + E::kSpriteAttributeOr));
    const u8 facing = read8(player + E::kFacing);
    write8(flash + E::kFacing, facing);
    const s16 dx = flashOffset(subtype);
    // The flash starts 0x74, or 116, above the player's y.
    placeAt(flash, static_cast<u16>(read16(player + E::kX) + (facing != 0 ? -dx : dx)),
            static_cast<u16>(read16(player + E::kY) + 0x74));
}

} // namespace board
