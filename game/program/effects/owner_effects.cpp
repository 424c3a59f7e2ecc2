/*
 * Runs three families of effects tied to an owner: a pair of flourishes at its sides, rings
 * circling its head, and flickers on its body. Each entry function loads the owner into gCpu.A4,
 * which the handlers then read directly, and jumps through a table of routines. Below that level,
 * flourishes and body effects pick a further routine by kind or variant and track their progress
 * in a sub-state. The action freeze holds flourishes and rings still while they go on being drawn.
 * The spawn functions expect the player in gCpu.A6.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/object_pools.h"

#include <utility>

namespace board {

using namespace effects;

namespace {

using OwnF = EffectField;
using RingF = DizzyRingField;
using BodyF = BodyEffectField;

// Drops the top byte of the four read from kRoutine: 0x02100002 becomes 0x100002, the value
// runFlourishKind0 looks for.
constexpr u32 kStateMask = 0x00FFFFFF;

bool actionFrozen() {
    return read8(workRamGlobal(WorkRamGlobals::kActionFreeze)) != 0;
}
bool effectsStopped() {
    return read8(workRamGlobal(WorkRamGlobals::kEffectStopFlag)) != 0;
}
u8 subState() {
    return self8(OwnF::kSubState);
}
void setSubState(u8 s) {
    setSelf8(OwnF::kSubState, s);
}
void startFromEffectTable(u32 animation) {
    startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), animation);
}

u8 randomThird() {
    return read8(effectsData(EffectsData::kRandomThirdTable + (randomByte() & 15)));
}

// --- type 8: a pair of flourishes beside the owner ---

void spawnFlourishPair(u8 kind) {
    const BoardAddress player = gCpu.A6;
    // Facing 0 goes to x plus 32 and facing 1 to x minus 32: a player at x 200 gets them at 232
    // and 168.
    for (const auto& [facing, dx] : {std::pair<u8, s16>{0, 0x20}, {1, -0x20}}) {
        // If the second take fails, the first flourish stays and plays alone.
        if (!takeOwnedEffect(8, kind))
            return;
        const BoardAddress e = gCpu.A4;
        write8(e + OwnF::kFacing, facing);
        write16(e + OwnF::kX, static_cast<u16>(read16(player + OwnF::kX) + dx));
        write16(e + OwnF::kY, read16(player + OwnF::kY));
        write16(e + OwnF::kPaletteMode, 0);
        write8(e + OwnF::kCoordinateFrame, read8(player + OwnF::kCoordinateFrame));
    }
}

constexpr u8 kFlourishAnimation = 0x0F;

void startFlourishAnimation() {
    // Leaving sub-state 0 makes the kind routines start the animation once and step it from the
    // next pass on.
    setSubState(2);
    startFromEffectTable(kFlourishAnimation);
}
void endFlourish() {
    advanceRoutine();
    setSubState(0);
}
// Kind 0 waits for its owner to leave the floor and lives while the owner holds state 0x100002.
void runFlourishKind0() {
    const BoardAddress owner = gCpu.A4;
    if (subState() == 0) {
        if (read8(owner + PlayerField::kAirborne) == 0)
            return;
        startFlourishAnimation();
    } else if (!actionFrozen()) {
        // Checked only outside the freeze, and before the step; on a mismatch the pass leaves
        // without drawing.
        if ((read32(owner + PlayerField::kRoutine) & kStateMask) != 0x100002)
            return endFlourish();
        stepEffectAnimation();
    }
    displayEffectIfOnScreen();
}
// Kind 2 plays at once and ends when its owner drops its projectiles or leaves the floor.
void runFlourishKind2() {
    const BoardAddress owner = gCpu.A4;
    if (subState() == 0) {
        startFlourishAnimation();
    } else if (!actionFrozen()) {
        if (read8(owner + PlayerField::kProjectileCancel) != 0 || read8(owner + PlayerField::kAirborne) != 0)
            return endFlourish();
        stepEffectAnimation();
    }
    displayEffectIfOnScreen();
}
constexpr Routine kFlourishKindRows[] = {&runFlourishKind0, &runFlourishKind2};
constexpr RoutineTable kFlourishKindTable{kFlourishKindRows, "effect type 8 kinds"};
void runFlourish() {
    kFlourishKindTable.jump(self8(OwnF::kObjectSubtype));
}
void startFlourish() {
    advanceRoutine();
    setSelf8(OwnF::kDisplayPriority, 2);
    setSelf8(OwnF::kShowDuringOverride, 1);
    setSelf8(OwnF::kStageYFlag, 1);
    setSelf16(OwnF::kSpriteAttributeOr2, 0x6000);
    setSelf16(OwnF::kSpriteAttributeOr, read16(gCpu.A4 + OwnF::kSpriteAttributeOr));
    runFlourish();
}
constexpr Routine kFlourishRows[] = {&startFlourish, &runFlourish, &releaseEffectObject,
                                     &releaseEffectObject};
constexpr RoutineTable kFlourishTable{kFlourishRows, "effect type 8"};

// --- type 9: the dizziness ring around the owner's head ---

void placeRing() {
    const BoardAddress owner = gCpu.A4;
    // Each entry is an x word and a y word, 4 bytes in all; the masks keep the indexes within 32
    // slots and 64 ellipse steps.
    const BoardAddress anchor =
        effectsData(EffectsData::kDizzyAnchorTable + 4 * (self8(RingF::kOwnerSlot) & 31));
    const BoardAddress point =
        effectsData(EffectsData::kDizzyEllipseTable + 4 * (self8(RingF::kAngleStep) & 63));
    s16 ax = static_cast<s16>(read16(anchor));
    // Only the anchor is mirrored, not the ellipse. With owner x 200, anchor 6 and point -10,
    // facing 0 gives 196 and any other facing 184.
    if (read8(owner + OwnF::kFacing) != 0)
        ax = static_cast<s16>(-ax);
    setSelf16(OwnF::kX, static_cast<u16>(read16(owner + OwnF::kX) + ax + static_cast<s16>(read16(point))));
    setSelf16(OwnF::kY, static_cast<u16>(read16(owner + OwnF::kY) + static_cast<s16>(read16(anchor + 2)) +
                                         static_cast<s16>(read16(point + 2))));
}
// The far half of the ellipse is drawn behind the owner, the near half before it.
void pictureRing() {
    const u8 set = self8(OwnF::kObjectSubtype);
    // Steps 0 to 31 are the far half. Set 1 shows animation 0x1A there and 0x1B on the near half.
    const bool behind = self8(RingF::kAngleStep) < 0x20;
    setSelf8(OwnF::kDisplayPriority, behind ? 2 : 4);
    setSelf8(OwnF::kFacing, behind ? 1 : 0);
    startFromEffectTable((behind ? 0x18u : 0x19u) + 2u * set);
}
void startRing() {
    advanceRoutine();
    setSelf16(OwnF::kSpriteAttributeOr, 0xE000);
    setSelf16(OwnF::kSpriteAttributeOr2, 0x6000);
    placeRing();
    pictureRing();
}
bool ringCircles() {
    const BoardAddress owner = gCpu.A4;
    const s8 mode = static_cast<s8>(self8(RingF::kRingMode));
    // A nonzero mode overrides the owner's state: negative keeps the ring going, positive ends it.
    // Mode 0 goes on to the tests below.
    if (mode != 0)
        return mode < 0;
    if (static_cast<s16>(read16(owner + PlayerField::kVitality)) < 0)
        return false;
    if (read8(owner + PlayerField::kStunned) != 0)
        return true;
    return read16(owner + PlayerField::kRoutine) == 0x0202 &&
           read8(owner + PlayerField::kDamageClass) == 0x0C;
}
void runRing() {
    if (!actionFrozen()) {
        // Routine 4 is endRing, which runs on the next pass; this one returns undrawn.
        if (!ringCircles())
            return setRoutine(4);
        // Wraps from 63 to 0, so a full circle takes 64 unfrozen passes.
        setSelf8(RingF::kAngleStep, static_cast<u8>((self8(RingF::kAngleStep) + 1) & 0x3F));
        placeRing();
        pictureRing();
    }
    displayEffect();
}
void endRing() {
    // Only a ring numbered 0 clears the owner's flag; a ring with another number is just released.
    if (self8(RingF::kRingNumber) == 0)
        write8(gCpu.A4 + PlayerField::kRingFlag, 0);
    releaseEffectObject();
}
constexpr Routine kRingRows[] = {&startRing, &runRing, &endRing, &endRing};
constexpr RoutineTable kRingTable{kRingRows, "effect type 9"};
void runRingOfSet() {
    kRingTable.jump(self8(OwnF::kRoutine));
}
constexpr Routine kRingSetRows[] = {&runRingOfSet, &runRingOfSet, &runRingOfSet};
constexpr RoutineTable kRingSetTable{kRingSetRows, "effect type 9 picture sets"};

// --- type 10: flickering effects on the owner's body hotspots ---

bool bodyFlagsClear(BoardAddress owner) {
    return read8(owner + PlayerField::kOnceEffectB) == 0 && read8(owner + PlayerField::kOnceEffectA) == 0 &&
           read8(owner + PlayerField::kOnceEffectTriple) == 0;
}
u8 ownerFrameByte11(BoardAddress owner) {
    return read8(read32(owner + OwnF::kFramePointer) + PlayerFrame::kHotspotIndex);
}
void placeOnHotspot(u32 table, u32 k) {
    const BoardAddress owner = gCpu.A4;
    const BoardAddress list = read32(effectsData(table + 4 * (self8(BodyF::kOwnerSlot) & 31)));
    s16 px = static_cast<s16>(read16(list + k));
    if (read8(owner + OwnF::kFacing) != 0)
        px = static_cast<s16>(-px);
    setSelf16(OwnF::kX, static_cast<u16>(read16(owner + OwnF::kX) + px));
    setSelf16(OwnF::kY, static_cast<u16>(read16(owner + OwnF::kY) + static_cast<s16>(read16(list + k + 2))));
}
void placeBodyA() {
    const BoardAddress owner = gCpu.A4;
    placeOnHotspot(EffectsData::kBodyHotspotTableA,
                   16u * (ownerFrameByte11(owner) & 1) + self8(OwnF::kObjectSubtype));
    setSelf8(OwnF::kFacing, read8(owner + OwnF::kFacing));
}
// Alternates between two points and two mirror images from frame to frame.
void placeBodyB() {
    const u32 odd = read8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter)) & 1;
    // Frame index 3 and subtype 4 give offset 52 on even frames and 60 on odd ones, 8 bytes or two
    // points apart.
    placeOnHotspot(EffectsData::kBodyHotspotTableB,
                   16u * (ownerFrameByte11(gCpu.A4) & 0x1F) + self8(OwnF::kObjectSubtype) + 8u * odd);
    // Flipped on each call rather than taken from the counter; the opposite facing set by
    // startBody thus becomes the owner's own on the first call.
    setSelf8(OwnF::kFacing, self8(OwnF::kFacing) ^ 1);
}
void endBody() {
    advanceRoutine();
}
// Variants 0, 2 and 6: a start, a second animation once `held` clears, then the animation's end.
void runBodyFlicker(u32 first, u32 second, bool held) {
    switch (subState()) {
    case 0:
        startFromEffectTable(first + randomThird());
        placeBodyB();
        setSubState(2);
        break;
    case 2:
        // Tested from the second pass on, so the first animation gets at least one pass. The
        // second one is stepped in the very pass that starts it.
        if (!held) {
            startFromEffectTable(second);
            setSubState(4);
        }
        placeBodyB();
        stepEffectAnimation();
        break;
    default:
        // The position is no longer updated here: the second animation plays out where the last
        // flicker left it.
        if (self8(OwnF::kAnimationEnded) != 0)
            return endBody();
        stepEffectAnimation();
        break;
    }
    displayEffectIfOnScreen();
}
void runBodyVariant0() {
    runBodyFlicker(0x30, 0x33, !bodyFlagsClear(gCpu.A4));
}
void runBodyVariant2() {
    runBodyFlicker(0x34, 0x37, !bodyFlagsClear(gCpu.A4));
}
void runBodyVariant4() {
    const BoardAddress owner = gCpu.A4;
    // Tested ahead of the start, so the effect can end on its first pass without having been
    // drawn.
    if (bodyFlagsClear(owner))
        return endBody();
    if (subState() == 0) {
        const u8 flame =
            read8(effectsData(EffectsData::kBodyFlameAnimationTable + (self8(BodyF::kOwnerSlot) & 31)));
        // The subtype is the byte offset of a 4-byte point, so dividing by 4 gives the point's
        // number: subtype 8 adds 2 to the slot's base animation.
        startFromEffectTable(flame + self8(OwnF::kObjectSubtype) / 4u);
        setSubState(2);
    } else {
        stepEffectAnimation();
    }
    placeBodyA();
    displayEffectIfOnScreen();
}
void runBodyVariant6() {
    if (effectsStopped())
        return endBody();
    // Shares variant 0's animations, but is held by the owner's time off the floor instead of its
    // flags.
    runBodyFlicker(0x30, 0x33, read8(gCpu.A4 + PlayerField::kAirborne) != 0);
}
constexpr Routine kBodyVariantRows[] = {&runBodyVariant0, &runBodyVariant2, &runBodyVariant4,
                                        &runBodyVariant6};
constexpr RoutineTable kBodyVariantTable{kBodyVariantRows, "effect type 10 variants"};
void runBody() {
    kBodyVariantTable.jump(self8(BodyF::kVariant));
}
void startBody() {
    advanceRoutine();
    setSelf8(OwnF::kDisplayPriority, 2);
    setSelf16(OwnF::kPaletteMode, 0);
    setSelf8(OwnF::kShowDuringOverride, 1);
    setSelf16(OwnF::kSpriteAttributeOr2, 0x6000);
    setSelf8(OwnF::kFacing, read8(gCpu.A4 + OwnF::kFacing) ^ 1);
    runBody();
}
constexpr Routine kBodyRows[] = {&startBody, &runBody, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kBodyTable{kBodyRows, "effect type 10"};

} // namespace

void runEffectType8() {
    loadEffectOwner();
    kFlourishTable.jump(self8(OwnF::kRoutine));
}
void runEffectType9() {
    loadEffectOwner();
    // Table numbers are even, so the set is doubled: set 2 becomes 4, the third row.
    kRingSetTable.jump(2 * self8(OwnF::kObjectSubtype));
}
void runEffectType10() {
    loadEffectOwner();
    kBodyTable.jump(self8(OwnF::kRoutine));
}

void spawnEffect8Pair() {
    spawnFlourishPair(2);
}
void spawnEffect8PairKind0() {
    spawnFlourishPair(0);
}

void spawnEffect9IfThree() {
    // Takes nothing unless the count covers all three rings, so a partial set is not begun.
    if (read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)) < 3)
        return;
    const BoardAddress player = gCpu.A6;
    // The spacing is uneven, 20, 16 and 28 steps; the first ring starts on the far half, the other
    // two on the near half.
    for (u8 angle : {0x10, 0x24, 0x34}) {
        if (!takeOwnedEffect(9, 0))
            return;
        const BoardAddress e = gCpu.A4;
        write8(e + OwnF::kCoordinateFrame, read8(player + OwnF::kCoordinateFrame));
        write8(e + RingF::kOwnerSlot, read8(player + PlayerField::kCharacterSlot));
        // Read back as -1, so ringCircles keeps these rings going without looking at the owner.
        write8(e + RingF::kRingMode, 0xFF);
        write8(e + RingF::kAngleStep, angle);
        write8(e + RingF::kRingNumber, 0);
    }
}

} // namespace board
