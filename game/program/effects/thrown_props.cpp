/*
 * Drives effect type 39, whose even subtypes 0 to 0x1E pick a variant, each with set-up, run and
 * release rows chosen by kRoutine. The crossing object spawns a companion and a flash, then at its
 * cue raises a byte in the player and spawns up to four debris pieces; hanging items wait for that
 * same byte. Thrown items, falling objects, an indicator, smoke and floor marks run on their own.
 * A6 is the running object and A4 its owner, but a spawn leaves the new object in A4, so owner
 * values are read before it.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/prop_effects_data.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace thrown_props {
namespace {

using E = EffectField;
using PF = PlayerField;

constexpr u8 kPropType = 39;

// The type's own bytes, by variant.
constexpr u32 kCountdown = 0x3A;      // word: variant 0
// Byte 0x3A has a different meaning in each variant, and some change it midway: 0x1A uses it as a
// delay and then as its life. Check the variant before reading it.
constexpr u32 kItemKind = 0x3A;       // byte: variants 8..0x14, copied from the thrower
constexpr u32 kThrowCount = 0x3B;     // byte: variants 8..0x14: 0, 2, 4, ..; 0x14 counts its bounces down
constexpr u32 kLife = 0x3A;           // byte: variants 6, 0x14, 0x1A (0x1A's start delay first)
constexpr u32 kBounces = 0x3B;        // byte: variants 6, 0x1A
constexpr u32 kSpotAnimation = 0x3C;  // byte: variant 0x1C, the spawner's
constexpr u32 kBaseY = 0x46;          // word, in kVelY's integer half: variant 0
constexpr u32 kDebrisBase = 0x5B;     // byte: variant 6, the first of its eight animations
constexpr u32 kFloor = 0x64;          // word
constexpr u32 kProjectileSide = 0x59; // the player's side byte
// The thrower's byte that the crossing object sets at its burst; the hanging items wait for it.
constexpr u32 kBurstSignal = 0x1F0;

constexpr u32 kHalfPixel = 0x8000;
constexpr u32 kGravity = 0xFFFFA800; // -0.34375
constexpr u16 kBlendAttribute = 0x6000;

// Exact tables.
constexpr u16 kThrowFloorOffsets[24] = {16, 16, 24, 16, 24, 32, 16, 24, 32, 40, 16, 24,
                                        32, 40, 48, 16, 24, 32, 40, 48, 56, 56, 56, 56};
// Read together with the floor offsets, these build a heap round the target. Rows 3, 4 and 5 give
// x -16, -8 and 0 at heights 16, 24 and 32, so each item lies 8 pixels further in and 8 higher;
// the last three rows repeat one place.
constexpr s32 kThrowTargetOffsets[24] = {0,   16, 8, -16, -8, 0,  32, 24, 16, 8, -32, -24,
                                         -16, -8, 0, 48,  40, 32, 24, 16, 8,  8, 8,   8};
// Eighths of a pixel a frame.
constexpr u8 kThrowLaunchSpeeds[24] = {78, 78, 79, 78, 79, 80, 78, 79, 80, 81, 78, 79,
                                       80, 81, 82, 78, 79, 80, 81, 82, 83, 83, 83, 83};
// Rows are the count halved, so 0x2E is row 23, the last of the 24 in each throw table.
constexpr u8 kLastThrow = 0x2E;
constexpr u8 kDebrisAnimBase[8] = {0x60, 0x68, 0x78, 0x70, 0x68, 0x80, 0x80, 0x80};
// Rows by piece number 0..3, columns by (random & 6) / 2; whole pixels a frame.
constexpr s16 kDebrisSpeedX[4][4] = {{1, 2, 2, 1}, {2, 4, 3, 4}, {2, 3, 2, 4}, {1, 2, 2, 3}};
constexpr s16 kDebrisSpeedY[4][4] = {{2, 3, 2, 3}, {2, 1, 0, 3}, {0, 1, 0, 0}, {2, 0, 1, 0}};
constexpr u8 kHangingItemAnims[8] = {0x60, 0x68, 0x78, 0x70, 0x68, 0x80, 0x80, 0x80};
constexpr s32 kHangingItemBurst[6][2] = {{-3, 4}, {-1, 4}, {1, 4}, {-4, 4}, {2, 4}, {1, 4}};
// hangingItemPlaces, neutral until the character's data lands: each side's three places (x from
// the frame's x, height over the floor) for throw counts 0, 2, 4; every kind alike.
struct HangingPlace {
    s16 x;
    s16 height;
};
constexpr HangingPlace kHangingItemPlaces[2][3] = {{{0x90, 0x50}, {0xC0, 0x60}, {0xF0, 0x50}},
                                                   {{0x1F0, 0x50}, {0x1C0, 0x60}, {0x190, 0x50}}};

BoardAddress propAnimations() {
    return propEffectsData(PropEffectsData::kEffect39Animations);
}
// Routine 4 is the third row of each variant's table, the release, so the slot is given back on
// the object's next call and not here. Callers return straight after, or would go on moving and
// drawing the object.
void end() {
    setRoutine(4);
}
bool ownerActive() {
    return read8(gCpu.A4 + E::kActive) != 0;
}
u16 frameX() {
    // getObjectFrameBlock gives its answer in A3. A6 is put back because the self accesses that
    // follow need it to be this object.
    const BoardAddress object = gCpu.A6;
    getObjectFrameBlock();
    gCpu.A6 = object;
    return read16(gCpu.A3 + ScrollLayerField::kShownX);
}
u32 whole(s32 pixels) {
    // Shifting the unsigned form keeps negative pixel counts valid: -3 becomes 0xFFFD0000.
    return static_cast<u32>(pixels) << 16;
}
// Moves by the speed from before this call's acceleration. landed() belongs after it, since it
// tests the new height.
void moveWithGravity() {
    setSelf32(E::kPosX, self32(E::kPosX) + self32(E::kVelX));
    setSelf32(E::kVelX, self32(E::kVelX) + self32(E::kAccelX));
    setSelf32(E::kPosY, self32(E::kPosY) + self32(E::kVelY));
    setSelf32(E::kVelY, self32(E::kVelY) + self32(E::kAccelY));
}
// At or below the floor after the move: y = the floor.
bool landed() {
    if (static_cast<s16>(self16(E::kY)) > static_cast<s16>(self16(kFloor)))
        return false;
    // Replaces the whole pixels and leaves the fraction as it was. The direction of travel is not
    // tested, so a piece on the floor's own pixel counts as landed.
    setSelf16(E::kY, self16(kFloor));
    return true;
}
void bounce() {
    // The shift is unsigned, so kVelY has to be negative on entry. A fall of 4 pixels a frame,
    // 0xFFFC0000, becomes 0x40000 and then 0x20000, a rise of 2.
    setSelf32(E::kVelY, (0u - self32(E::kVelY)) >> 1);
}
// Shown on the frames where the frame counter and the slot's loop count add up odd.
void displayOnAlternateFrames() {
    // Adding the loop count puts objects whose counts differ by one on opposite frames, so a group
    // does not vanish all at once.
    if (((byteAt(WorkRamGlobals::kBattleFrameCounter) + byteAt(WorkRamGlobals::kObjectLoopCounter)) & 1) != 0)
        displayEffect();
}
// Wraps from 0 to 0xFF, which callers read as -1. A field set to n therefore runs out on tick n +
// 1, and a start value above 0x80 would look spent on its first tick.
u8 tickByte(u32 field) {
    const u8 left = static_cast<u8>(self8(field) - 1);
    setSelf8(field, left);
    return left;
}

// --- variant 0: the crossing object, its companion (2) and its flash (4) ---

void startCrossing() {
    advanceRoutine();
    copyOwnerLook();
    setSelf8(E::kDisplayPriority, 4);
    setSelf16(kCountdown, 0x0A);
    const bool right = read8(gCpu.A4 + E::kFacing) != 0;
    // With the player's kFacing set it starts 0x10 from the frame's x and moves left by half a
    // pixel a frame; otherwise it starts at 0x170 and moves right.
    setSelf32(E::kPosX, whole(static_cast<u16>(frameX() + (right ? 0x10 : 0x170))));
    setSelf32(E::kVelX, right ? 0u - kHalfPixel : kHalfPixel);
    setSelf32(E::kPosY, whole(0x20));
    setSelf16(kBaseY, 0x20);
    // Spawning leaves a new object in A4, so the player's facing has to be read above this call.
    spawnCrossingPair();
    startEffectAnimation(propAnimations(), kCrossingAnimation);
    displayEffect();
}
void crossingWaits() {
    const u16 left = static_cast<u16>(self16(kCountdown) - 1);
    setSelf16(kCountdown, left);
    // The count ends below zero, not at it, so 0x0A gives eleven waiting frames, drawn without
    // stepping the animation.
    if (static_cast<s16>(left) < 0)
        nextSubState();
    displayEffect();
}
void crossingCrosses() {
    // The animation's own frame byte steers this step. From 0 to 0x7F it is a height added to
    // kBaseY, which makes the object bob; a negative value calls the burst.
    const s8 cue = static_cast<s8>(self8(E::kFrameByte35));
    if (cue >= 0) {
        setSelf32(E::kPosX, self32(E::kPosX) + self32(E::kVelX));
        setSelf16(E::kY, static_cast<u16>(self16(kBaseY) + cue));
        stepEffectAnimation();
        return displayEffect();
    }
    // The write goes to the player, where hanging items look for it, and not to this object.
    write8(gCpu.A4 + kBurstSignal, 1);
    setSelf16(kCountdown, 0x40);
    setSelf16(E::kY, self16(kBaseY));
    // Tripling works for both signs, as the product wraps: 0xFFFF8000, half a pixel left, becomes
    // 0xFFFE8000, one and a half left.
    setSelf32(E::kVelX, 3 * self32(E::kVelX));
    // spawnDebrisBurst reads the player from A4 and then fills A4 with the pieces, so both
    // registers are saved round it.
    const BoardAddress self = gCpu.A6, owner = gCpu.A4;
    spawnDebrisBurst();
    gCpu.A6 = self;
    gCpu.A4 = owner;
    displayEffect();
    nextSubState();
}
bool crossingCountsOut() {
    const u16 left = static_cast<u16>(self16(kCountdown) - 1);
    setSelf16(kCountdown, left);
    if (static_cast<s16>(left) < 0) {
        end();
        return true;
    }
    setSelf32(E::kPosX, self32(E::kPosX) + self32(E::kVelX));
    return false;
}
void crossingLeaves() {
    if (crossingCountsOut())
        return;
    // One unsigned compare keeps x from 0x60 left of the frame's x up to 0x1DF right of it. At
    // -0x61 the sum wraps to 0xFFFF and counts as out.
    if (static_cast<u16>(self16(E::kX) - frameX() + 0x60) >= 0x240)
        return nextSubState();
    stepEffectAnimation();
    displayEffect();
}
void crossingGone() {
    // Out of view the object still moves and counts undrawn, so its end comes at the same time as
    // if it had stayed visible.
    crossingCountsOut();
}
constexpr Routine kCrossingSteps[] = {&crossingWaits, &crossingCrosses, &crossingLeaves, &crossingGone};
constexpr RoutineTable kCrossingStepTable{kCrossingSteps, "effect type 39 variant 0 sub-states"};
void runCrossing() {
    kCrossingStepTable.jump(self8(E::kSubState));
}

void startCompanion() {
    advanceRoutine();
    copyOwnerLook();
    setSelf8(E::kDisplayPriority, 6);
    // The height is copied once, while the crossing object is still waiting at 0x20. Only x is
    // followed afterwards, so the companion does not bob.
    setSelf16(E::kY, read16(gCpu.A4 + E::kY));
    startEffectAnimation(propAnimations(), 0x0E);
}
void runCompanion() {
    if (!ownerActive())
        return end();
    setSelf16(E::kX, read16(gCpu.A4 + E::kX));
    stepEffectAnimation();
    displayEffect();
}
void startCrossingFlash() {
    advanceRoutine();
    copyOwnerLook();
    setSelf8(E::kDisplayPriority, 4);
    startEffectAnimation(propAnimations(), 0x0F);
}
void runCrossingFlash() {
    // The flash stays undrawn and unstepped until the crossing object reaches the frame with the
    // negative cue, so its animation begins with the burst.
    if (static_cast<s8>(read8(gCpu.A4 + E::kFrameByte35)) >= 0)
        return;
    if (!ownerActive())
        return end();
    setSelf16(E::kX, read16(gCpu.A4 + E::kX));
    setSelf16(E::kY, read16(gCpu.A4 + E::kY));
    stepEffectAnimation();
    displayEffect();
}

// --- variant 6: a debris piece of the burst; variant 0x1A: objects that fall from above ---

void startDebris() {
    const BoardAddress owner = gCpu.A4;
    advanceRoutine();
    copyOwnerLook();
    setSelf8(E::kDisplayPriority, 2);
    setSelf8(kLife, 0x78);
    setSelf16(kFloor, 0x28);
    // The owner here is the crossing object, not the player. Pieces start 0x28 to the side its
    // facing gives, and the speed written by the spawner is mirrored for facing 0.
    if (read8(owner + E::kFacing) != 0) {
        setSelf16(E::kX, static_cast<u16>(read16(owner + E::kX) + 0x28));
    } else {
        setSelf16(E::kX, static_cast<u16>(read16(owner + E::kX) - 0x28));
        setSelf32(E::kVelX, 0u - self32(E::kVelX));
    }
    // One random byte serves both height and bounces. 0x45 gives y 0x65 and 1 bounce; the height
    // can run from 0x60 to 0x9F.
    const u8 r = randomByte();
    setSelf16(E::kY, static_cast<u16>(0x60 + (r & 0x3F)));
    setSelf32(E::kAccelX, 0);
    setSelf32(E::kAccelY, 0xFFFFC000u);
    setSelf8(kBounces, r & 3);
    // The base is the first of a run of eight, so 0x60 picks one of 0x60 to 0x67.
    startEffectAnimation(propAnimations(), (randomByte() & 7) + self8(kDebrisBase));
}
// Life out: ends; true when it did.
bool lifeOut() {
    // The life counts on through falling and bouncing alike. Set to 0x78, it ends the object on
    // the 121st call wherever it is.
    if (static_cast<s8>(tickByte(kLife)) >= 0)
        return false;
    end();
    return true;
}
void debrisFalls() {
    if (lifeOut())
        return;
    moveWithGravity();
    // This first landing always bounces and does not touch kBounces. Falling rain uses the same
    // step, so a change here alters both variants.
    if (landed()) {
        bounce();
        nextSubState();
    }
    stepEffectAnimation();
    displayEffect();
}
void debrisBounces() {
    if (lifeOut())
        return;
    moveWithGravity();
    if (landed()) {
        // Counts the landings after the first. With kBounces at 2 the second and third landings
        // bounce and the fourth ends the piece, three bounces in all, unless its life runs out
        // sooner.
        if (static_cast<s8>(tickByte(kBounces)) < 0)
            return end();
        bounce();
    }
    stepEffectAnimation();
    displayOnAlternateFrames();
}
constexpr Routine kDebrisSteps[] = {&debrisFalls, &debrisBounces};
constexpr RoutineTable kDebrisStepTable{kDebrisSteps, "effect type 39 variant 6 sub-states"};
void runDebris() {
    kDebrisStepTable.jump(self8(E::kSubState));
}

void startRain() {
    const BoardAddress player = gCpu.A4;
    advanceRoutine();
    copyOwnerLook();
    setSelf8(E::kDisplayPriority, 2);
    // For now the life byte holds a start delay of 0 to 31, which staggers objects spawned
    // together. The x offset from the player is a signed random byte, -128 to 127.
    setSelf8(kLife, randomByte() & 0x1F);
    setSelf16(E::kX, static_cast<u16>(read16(player + E::kX) + static_cast<s8>(randomByte())));
    setSelf16(kFloor, read16(player + PF::kFloorY));
    setSelf16(E::kY, static_cast<u16>(self16(kFloor) + 0xE8));
    setSelf8(kBounces, 2);
    startEffectAnimation(propAnimations(), 0x11);
}
void rainWaits() {
    if (static_cast<s8>(tickByte(kLife)) >= 0)
        return;
    // The same byte changes from delay to life here. The speeds are cleared too, so the fall
    // starts from rest and straight down.
    setSelf8(kLife, 0x78);
    setSelf32(E::kVelX, 0);
    setSelf32(E::kVelY, 0);
    setSelf32(E::kAccelX, 0);
    setSelf32(E::kAccelY, kGravity);
    nextSubState();
}
constexpr Routine kRainSteps[] = {&rainWaits, &debrisFalls, &debrisBounces};
constexpr RoutineTable kRainStepTable{kRainSteps, "effect type 39 variant 0x1A sub-states"};
void runRain() {
    kRainStepTable.jump(self8(E::kSubState));
}

// --- variants 8, 0xA..0x12: an item thrown at the opponent that stays where it lands ---

void startThrownItem() {
    const BoardAddress player = gCpu.A4;
    advanceRoutine();
    copyOwnerLook();
    setSelf8(E::kDisplayPriority, 2);
    setSelf16(E::kX, read16(player + E::kX));
    setSelf16(E::kY, static_cast<u16>(read16(player + E::kY) + 0x48));
    // Every count from 0x30 on, the 65th throw's 0x80 too, throws as far as 0x2E.
    u8 count = self8(kThrowCount);
    // The fourth throw has count 6 and so row 3: it lands 16 pixels above the player's floor, 16
    // left of the opponent's x, launched at 78 eighths, 9.75 pixels a frame.
    if (count >= 0x30)
        count = kLastThrow;
    const u32 row = count / 2u;
    setSelf16(kFloor, static_cast<u16>(kThrowFloorOffsets[row] + read16(player + PF::kFloorY)));
    const BoardAddress target = addressFromWord(read16(player + PF::kOpponent));
    const u32 targetX = whole(kThrowTargetOffsets[row]) + read32(target + E::kPosX);
    // The distance is spread over 64 frames, with a signed shift so that a target to the left
    // works. The opponent's place is read just once, so the item does not follow. Higher floors
    // get faster launches, which keeps the flight near 63 frames for a player at floor height;
    // changing speed or gravity alone would make items miss.
    setSelf32(E::kVelX, static_cast<u32>(static_cast<s32>(targetX - self32(E::kPosX)) >> 6));
    setSelf32(E::kVelY, static_cast<u32>(kThrowLaunchSpeeds[row]) << 13);
    setSelf32(E::kAccelX, 0);
    setSelf32(E::kAccelY, kGravity);
    startEffectAnimation(propAnimations(), self8(kItemKind) + 0x42u);
    displayEffect();
}
void itemFlies() {
    moveWithGravity();
    if (!landed()) {
        stepEffectAnimation();
        return displayEffect();
    }
    if (self8(E::kObjectSubtype) == 8) {
        // Variant 8 changes to one of four landed pictures, 0x3E to 0x41, while the others restart
        // the picture of their kind.
        startEffectAnimation(propAnimations(), 0x3Eu + (randomByte() & 3));
    } else {
        setSelf16(E::kPosY, 0);
        setSelf32(E::kVelX, 0);
        setSelf32(E::kAccelX, 0);
        startEffectAnimation(propAnimations(), self8(kItemKind) + 0x42u);
    }
    nextSubState();
    displayEffect();
}
// After landing only displayEffect runs: there is no countdown or owner test here to end the item.
constexpr Routine kThrownItemSteps[] = {&itemFlies, &displayEffect};
constexpr RoutineTable kThrownItemStepTable{kThrownItemSteps, "effect type 39 thrown item sub-states"};
void runThrownItem() {
    kThrownItemStepTable.jump(self8(E::kSubState));
}

// --- variant 0x14: an item hanging in the air until the crossing object's burst ---

void startHangingItem() {
    const BoardAddress player = gCpu.A4;
    advanceRoutine();
    copyOwnerLook();
    setSelf8(E::kDisplayPriority, 2);
    // Three places a side: a later throw takes the last place rather than reading past the list.
    const u32 place = self8(kThrowCount) / 2u < 3 ? self8(kThrowCount) / 2u : 2;
    // The side byte is masked to one bit, which keeps the first index inside the two rows.
    const HangingPlace& at = kHangingItemPlaces[read8(player + kProjectileSide) & 1][place];
    setSelf16(E::kX, static_cast<u16>(frameX() + at.x));
    setSelf16(kFloor, read16(player + PF::kFloorY));
    setSelf16(E::kY, static_cast<u16>(self16(kFloor) + at.height));
    startEffectAnimation(propAnimations(), kHangingItemAnims[self8(kItemKind) & 7]);
}
u32 burstSpeed(s32 pixels) {
    nextRandom();
    // nextRandom leaves its number in D0. The masked part adds from 0 to just under 2 pixels a
    // frame, so a table speed of -3 comes out between -3 and just under -1.
    return whole(pixels) + (gCpu.D0 & 0x1FFFF);
}
void itemHangs() {
    // Drawn before the test, so the item is still shown in its hanging place on the frame that
    // sees the burst.
    displayEffect();
    if (read8(gCpu.A4 + kBurstSignal) == 0)
        return;
    // Six speeds for kinds 0..5: the hanging kind 6 takes the last.
    const u32 kind = self8(kItemKind) < 6 ? self8(kItemKind) : 5u;
    setSelf32(E::kVelX, burstSpeed(kHangingItemBurst[kind][0]));
    setSelf32(E::kVelY, burstSpeed(kHangingItemBurst[kind][1]));
    setSelf32(E::kAccelX, 0);
    setSelf32(E::kAccelY, kGravity);
    // This byte is also kItemKind, so the kind has to be read before this store.
    setSelf8(kLife, 2);
    nextSubState();
}
void hangingItemFalls() {
    moveWithGravity();
    if (landed()) {
        // The throw count doubles as the number of bounces: count 0 ends on its first landing, 2
        // on its third, 4 on its fifth.
        if (static_cast<s8>(tickByte(kThrowCount)) < 0)
            return end();
        bounce();
    }
    stepEffectAnimation();
    displayOnAlternateFrames();
}
constexpr Routine kHangingSteps[] = {&itemHangs, &hangingItemFalls};
constexpr RoutineTable kHangingStepTable{kHangingSteps, "effect type 39 variant 0x14 sub-states"};
void runHangingItem() {
    kHangingStepTable.jump(self8(E::kSubState));
}

// --- variant 0x16: an indicator on the player while its frame cue is positive ---

void startIndicator() {
    const BoardAddress player = gCpu.A4;
    advanceRoutine();
    copyOwnerLook();
    setSelf8(E::kDisplayPriority, 4);
    setSelf16(E::kX, read16(player + E::kX));
    setSelf16(E::kY, read16(player + E::kY));
    startEffectAnimation(propAnimations(), 0x88);
}
void indicatorShows() {
    const BoardAddress player = gCpu.A4;
    setSelf8(E::kFacing, read8(player + E::kFacing));
    setSelf16(E::kX, read16(player + E::kX));
    setSelf16(E::kY, read16(player + E::kY));
    // The cue is read as signed here, but the waiting step tests only for nonzero. A negative cue
    // therefore leaves the wait and ends the indicator in the same call, undrawn.
    if (static_cast<s8>(read8(player + PF::kFrameCue)) <= 0)
        return end();
    displayEffect();
}
void indicatorWaits() {
    if (read8(gCpu.A4 + PF::kFrameCue) == 0)
        return;
    nextSubState();
    // Called at once so that the indicator appears on the very frame the cue comes, and not one
    // later.
    indicatorShows();
}
constexpr Routine kIndicatorSteps[] = {&indicatorWaits, &indicatorShows};
constexpr RoutineTable kIndicatorStepTable{kIndicatorSteps, "effect type 39 variant 0x16 sub-states"};
void runIndicator() {
    kIndicatorStepTable.jump(self8(E::kSubState));
}

// --- variant 0x18: a smoke puff from the player's feet ---

void startSmokePuff() {
    const BoardAddress player = gCpu.A4;
    advanceRoutine();
    copyOwnerLook();
    setSelf8(E::kDisplayPriority, 2);
    setSelf16(E::kSpriteAttributeOr2, kBlendAttribute);
    setSelf16(E::kPaletteMode, 0);
    setSelf16(E::kX, read16(player + E::kX));
    setSelf16(E::kY, read16(player + PF::kFloorY));
    setSelf32(E::kVelX, whole(4));
    setSelf32(E::kAccelX, 0xFFFFED00u);
    setSelf32(E::kVelY, 0u - kHalfPixel);
    setSelf32(E::kAccelY, 0x1800);
    const u8 r = randomByte() & 0x0F;
    setSelf8(E::kAccelX + 1, static_cast<u8>(self8(E::kAccelX + 1) + r));
    setSelf8(E::kAccelY + 1, static_cast<u8>(self8(E::kAccelY + 1) + r));
    // Speed and acceleration are negated together, once the random bytes are in, so the two
    // facings mirror each other.
    if (read8(player + E::kFacing) != 0) {
        setSelf32(E::kVelX, 0u - self32(E::kVelX));
        setSelf32(E::kAccelX, 0u - self32(E::kAccelX));
    }
    startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), 0x16);
}
void runSmokePuff() {
    moveWithGravity();
    if (self8(E::kAnimationEnded) != 0)
        return end();
    // The puff moves every frame but steps its animation only on the frames it is drawn, so the
    // animation plays at half rate.
    if (((byteAt(WorkRamGlobals::kBattleFrameCounter) + byteAt(WorkRamGlobals::kObjectLoopCounter)) & 1) !=
        0) {
        stepEffectAnimation();
        displayEffect();
    }
}

// --- variant 0x1C: a floor spot; 0x1E: a projectile's mark on the floor ---

void startFloorSpot() {
    advanceRoutine();
    copyOwnerLook();
    setSelf16(E::kPaletteMode, 0);
    setSelf16(E::kSpriteAttributeOr2, kBlendAttribute);
    // The spawner has to fill in kSpotAnimation before the first run. It must give the position
    // too, as nothing in this set-up writes x or y.
    startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), self8(kSpotAnimation));
}
void runFloorSpot() {
    // Tested before the step, so the end is acted on one call after the animation reports it.
    if (self8(E::kAnimationEnded) != 0)
        return end();
    stepEffectAnimation();
    displayEffect();
}
void runFloorMark() {
    // Only x follows the projectile; the height stays on the floor from set-up. The mark is hidden
    // while a layer override is on but goes on following.
    setSelf16(E::kX, read16(gCpu.A4 + E::kX));
    if (!ownerActive())
        return end();
    if (byteAt(WorkRamGlobals::kLayerOverride) == 0)
        displayEffect();
}
void startFloorMark() {
    const BoardAddress projectile = gCpu.A4;
    advanceRoutine();
    copyOwnerLook();
    setSelf16(E::kPaletteMode, 0);
    setSelf8(E::kDisplayPriority, 6);
    setSelf16(E::kSpriteAttributeOr2, kBlendAttribute);
    // The projectile's own owner is the player, two links away, and the floor is read from there.
    setSelf16(E::kY, read16(ownerOf(projectile) + PF::kFloorY));
    startEffectAnimation(propEffectsData(PropEffectsData::kEffectAnimationTableB), 0x16);
    // Runs once at set-up so the mark has its x and is drawn without a frame's delay. If the
    // projectile is already inactive, end() replaces the routine just advanced.
    runFloorMark();
}

// Each variant's routine table: set-up, run, then released.
template <const RoutineTable& table> void runVariant() {
    // Each table gives its own function, which lets kVariantRows hold plain routines that take no
    // arguments.
    table.jump(self8(E::kRoutine));
}
constexpr Routine kCrossingRows[] = {&startCrossing, &runCrossing, &releaseEffectObject,
                                     &releaseEffectObject};
constexpr RoutineTable kCrossingTable{kCrossingRows, "effect type 39 variant 0"};
constexpr Routine kCompanionRows[] = {&startCompanion, &runCompanion, &releaseEffectObject,
                                      &releaseEffectObject};
constexpr RoutineTable kCompanionTable{kCompanionRows, "effect type 39 variant 2"};
constexpr Routine kCrossingFlashRows[] = {&startCrossingFlash, &runCrossingFlash, &releaseEffectObject,
                                          &releaseEffectObject};
constexpr RoutineTable kCrossingFlashTable{kCrossingFlashRows, "effect type 39 variant 4"};
constexpr Routine kDebrisRows[] = {&startDebris, &runDebris, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kDebrisTable{kDebrisRows, "effect type 39 variant 6"};
constexpr Routine kThrownItemRows[] = {&startThrownItem, &runThrownItem, &releaseEffectObject,
                                       &releaseEffectObject};
constexpr RoutineTable kThrownItemTable{kThrownItemRows, "effect type 39 variant 8, 0xA..0x12"};
constexpr Routine kHangingItemRows[] = {&startHangingItem, &runHangingItem, &releaseEffectObject,
                                        &releaseEffectObject};
constexpr RoutineTable kHangingItemTable{kHangingItemRows, "effect type 39 variant 0x14"};
constexpr Routine kIndicatorRows[] = {&startIndicator, &runIndicator, &releaseEffectObject,
                                      &releaseEffectObject};
constexpr RoutineTable kIndicatorTable{kIndicatorRows, "effect type 39 variant 0x16"};
constexpr Routine kSmokePuffRows[] = {&startSmokePuff, &runSmokePuff, &releaseEffectObject,
                                      &releaseEffectObject};
constexpr RoutineTable kSmokePuffTable{kSmokePuffRows, "effect type 39 variant 0x18"};
constexpr Routine kRainRows[] = {&startRain, &runRain, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kRainTable{kRainRows, "effect type 39 variant 0x1A"};
constexpr Routine kFloorSpotRows[] = {&startFloorSpot, &runFloorSpot, &releaseEffectObject,
                                      &releaseEffectObject};
constexpr RoutineTable kFloorSpotTable{kFloorSpotRows, "effect type 39 variant 0x1C"};
constexpr Routine kFloorMarkRows[] = {&startFloorMark, &runFloorMark, &releaseEffectObject,
                                      &releaseEffectObject};
constexpr RoutineTable kFloorMarkTable{kFloorMarkRows, "effect type 39 variant 0x1E"};

// effect39VariantTable, by subtype / 2: 0xA..0x12 are the thrown item of variant 8.
constexpr Routine kVariantRows[16] = {
    &runVariant<kCrossingTable>,   &runVariant<kCompanionTable>,   &runVariant<kCrossingFlashTable>,
    &runVariant<kDebrisTable>,     &runVariant<kThrownItemTable>,  &runVariant<kThrownItemTable>,
    &runVariant<kThrownItemTable>, &runVariant<kThrownItemTable>,  &runVariant<kThrownItemTable>,
    &runVariant<kThrownItemTable>, &runVariant<kHangingItemTable>, &runVariant<kIndicatorTable>,
    &runVariant<kSmokePuffTable>,  &runVariant<kRainTable>,        &runVariant<kFloorSpotTable>,
    &runVariant<kFloorMarkTable>};
constexpr RoutineTable kEffect39VariantTable{kVariantRows, "effect39VariantTable"};

// A type-39 object of `variant` owned by A6, in A4; false when no slot is free.
bool takeProp(u8 variant) {
    // takeEffectObject hands back the slot in A4 and a zero result when there is none. A6 is
    // restored before the test, so callers keep their own object on failure too; A4 should not be
    // relied on then.
    const BoardAddress spawner = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = spawner;
    if (gCpu.flagResult == 0)
        return false;
    writeEffectHeader(gCpu.A4, kPropType, variant);
    write16(gCpu.A4 + E::kOwner, wordFromAddress(spawner));
    return true;
}

// What the public names do.

void runEffectType39Here() {
    loadEffectOwner();
    const u8 variant = self8(E::kObjectSubtype);
    // Valid subtypes are even and below 0x20. 0x0C, for example, reaches row 6, a thrown item, and
    // 0x14 row 10, the hanging one.
    if (variant >= 2 * 16 || (variant & 1) != 0) {
        kEffect39VariantTable.jump(variant); // counted: no such variant
        return releaseEffectObject();
    }
    kEffect39VariantTable.jump(variant);
}

void copyOwnerLookHere() {
    // Needs the new object in A6 and its owner in A4. It copies look and facing but no position,
    // so each set-up places its object itself.
    const BoardAddress owner = gCpu.A4;
    setSelf8(E::kFacing, read8(owner + E::kFacing));
    setSelf32(E::kSpriteAttributeOr, read32(owner + E::kSpriteAttributeOr));
    setSelf16(E::kPaletteMode, read16(owner + E::kPaletteMode));
    setSelf8(E::kCoordinateFrame, read8(owner + E::kCoordinateFrame));
    setSelf16(E::kRowIndex, read16(owner + E::kRowIndex));
    setSelf8(E::kShowDuringOverride, 1);
}

void spawnCrossingPairHere() {
    const BoardAddress crossing = gCpu.A6;
    if (!takeProp(0))
        return;
    const BoardAddress first = gCpu.A4;
    if (!takeProp(0)) {
        // With just one slot free the companion is kept and the flash left out. The subtype must
        // be changed from 0, or the child would start as a crossing object and spawn a pair of its
        // own.
        write8(first + E::kObjectSubtype, 2);
        return;
    }
    const BoardAddress second = gCpu.A4;
    // Roles go by address, not by order taken: the higher slot becomes the companion, 2, and the
    // lower one the flash, 4.
    write8((first > second ? first : second) + E::kObjectSubtype, 2);
    write8((first > second ? second : first) + E::kObjectSubtype, 4);
    gCpu.A6 = crossing;
}

void spawnDebrisBurstHere() {
    const BoardAddress player = gCpu.A4;
    // Read before the loop, since takeProp replaces the player in A4. Level 0 with alternate
    // colour 0 gives index 2 and base 0x78; level 3 with colour 1 gives 9, masked to 1, and base
    // 0x68.
    const u8 base =
        kDebrisAnimBase[(2 * (read8(player + PF::kGaugeLevel) + 1) + read8(player + PF::kAlternateColour)) &
                        7];
    for (s32 piece = 3; piece >= 0; --piece) {
        // When the slots run out the burst simply has fewer pieces. Those made belong to the
        // object in A6, the crossing one, so startDebris places them around it.
        if (!takeProp(6))
            return;
        const BoardAddress e = gCpu.A4;
        write8(e + kDebrisBase, base);
        write16(e + E::kVelX + 2, static_cast<u16>(kDebrisSpeedX[piece][(randomByte() & 6) / 2]));
        write16(e + E::kVelY + 2, static_cast<u16>(kDebrisSpeedY[piece][(randomByte() & 6) / 2]));
    }
}

} // namespace
} // namespace thrown_props

// These wrappers are the names other effect code calls, and the set-up routines above go through
// them too.
void runEffectType39() {
    thrown_props::runEffectType39Here();
}
void copyOwnerLook() {
    thrown_props::copyOwnerLookHere();
}
void spawnCrossingPair() {
    thrown_props::spawnCrossingPairHere();
}
void spawnDebrisBurst() {
    thrown_props::spawnDebrisBurstHere();
}

} // namespace board
