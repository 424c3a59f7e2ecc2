/*
 * Runs hit areas, capturers and attached objects whose life depends on another object, for the
 * most part the player that threw them. For each type an entry function jumps by routine through a
 * table of set-up, live, ending and release, and the live routine jumps again by sub state to
 * handle plain running, a hit or an encounter with another projectile. State values are even and
 * select row value / 2. The object is addressed through gCpu.A6 and the thrower through owner(),
 * whose action, frame or state is read afresh to decide whether the object goes on. Set-up
 * functions run the live code in the same frame, so their positions, boxes and animation must be
 * ready first.
 */
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/players/gauge.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/projectiles/projectiles_local.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/sound_requests.h"

#include <iterator>

namespace board {

using namespace projectiles;

namespace {

using F = PlayerField;
using PT = ProjectileTypeField;

// Hit areas and capturers that live while their thrower is in one move; A6 = the object.

u8 ownerAction() {
    return read8(owner() + F::kAction);
}
// Reads the routine byte and the byte after it as one word, so that a single comparison with 2
// tests both.
u16 ownerStateWord() {
    return read16(owner() + F::kRoutine);
}
BoardAddress ownerFrame() {
    return read32(owner() + F::kFramePointer);
}
// The owner frame's flag byte +0x12.
u8 ownerFrameFlag() {
    return read8(ownerFrame() + PT::kPlayerFrameFlag);
}
void copyOwnerPosition() {
    setSelf32(P::kPosX, read32(owner() + F::kPosX));
    setSelf32(P::kPosY, read32(owner() + F::kPosY));
}
// addGauge for the owner, unless its shadow pair is out.
void ownerGauge(s16 amount) {
    const BoardAddress object = gCpu.A6;
    if (read8(owner() + F::kByte23C) != 0)
        return;
    gCpu.A6 = owner();
    gCpu.D0 = static_cast<u16>(amount);
    addGauge();
    gCpu.A6 = object;
}
void addRoutine2() {
    setSelf8(P::kRoutine, self8(P::kRoutine) + 2);
}
// The routine-4 end of the types that release at once: runs it in the same frame.
void endAndRelease() {
    setState(4);
    rerunTypeRoutine();
}

// ---- type 25: a hit area held in front of the thrower during action 0x0E ----

constexpr u8 kType25Action = 0x0E;

// The position is copied from the owner before the offset is added. Adding the offset to the
// object's own position would move it further out on every frame. The "first" pair belongs to
// subtype 0, the other pair to the remaining subtypes.
void placeInFront(s16 dxFirst, s16 dxOther, s16 dyFirst, s16 dyOther) {
    copyOwnerPosition();
    const bool first = self8(P::kObjectSubtype) == 0;
    addLaunchOffset(first ? dxFirst : dxOther, first ? dyFirst : dyOther);
}
// Subtype 0 sits 108 pixels ahead and 64 up, the others 75 ahead and 128 up.
void placeType25() {
    placeInFront(0x6C, 0x4B, 0x40, 0x80);
}

void startType25Vanish() {
    setSelf8(P::kSubState, 2);
    startAnimation(self8(P::kObjectSubtype) == 0 ? 6 : 7);
    displayProjectile();
}
constexpr Routine kType25VanishRows[] = {&startType25Vanish, &waitVanishEnd};
constexpr RoutineTable kType25Vanish{kType25VanishRows, "type 25 vanish steps"};
// Performs the first vanish step in the same frame, so the object is still drawn when its move
// breaks off.
void vanishType25Now() {
    setState(4);
    jumpBySubState<kType25Vanish>();
}

// Ends in one of three ways: the owner leaves the move, the animation runs out, or the area is too
// far away. The last one has already released the object, so it must return without drawing it.
void holdType25() {
    if (objectsFrozen())
        return displayProjectile();
    if (ownerStateWord() != 2 || ownerAction() != kType25Action)
        return vanishType25Now();
    stepProjectileAnimation();
    placeType25();
    if (animationHasEnded())
        return vanishType25Now();
    if (releasedWhenFar())
        return;
    displayProjectile();
}
constexpr Routine kType25ModeRows[] = {&holdType25, &runPostHitPause, &runAbsorbed, &runReflectStraight,
                                       &runReflectAngled};
constexpr RoutineTable kType25Modes{kType25ModeRows, "type 25 modes"};
void setUpType25() {
    beginSetUp(0);
    placeType25();
    setSelf8(P::kReflectAnimation, 0xFF);
    startAnimation(static_cast<u8>(strengthIndex()));
    jumpBySubState<kType25Modes>();
}
constexpr Routine kType25Rows[] = {&setUpType25, &jumpBySubState<kType25Modes>,
                                   &jumpBySubState<kType25Vanish>, &releaseOwnedProjectile};
constexpr RoutineTable kType25{kType25Rows, "type 25 routines"};

// ---- type 22: the capturer ----

constexpr s16 kCaptureHitGauge = 5;
constexpr s16 kAbsorbGauge = 18;
constexpr u16 kAbsorbSound = 0x18;
constexpr u16 kSendBackSound = 0x19;
constexpr u8 kCaptureFlashSubtype = 6;

// The capture stays open while the top bit of the owner's frame cue is set. Once the cue is 0 to
// 127, the step from routine 2 to 4 leads to the release row.
void captureWindow() {
    stepProjectileAnimation();
    if (static_cast<s8>(read8(owner() + F::kFrameCue)) >= 0)
        addRoutine2();
}
void capturedAPlayer() {
    addRoutine2();
    ownerGauge(kCaptureHitGauge);
}
void absorbed() {
    const BoardAddress o = owner();
    // The level is compared before it is raised, so it stops at kPowerLevelTop instead of counting
    // past it.
    if (read8(o + F::kByte1E0) != kPowerLevelTop)
        write8(o + F::kByte1E0, read8(o + F::kByte1E0) + 1);
    addRoutine2();
    ownerGauge(kAbsorbGauge);
    const BoardAddress object = gCpu.A6;
    // The captured projectile is looked up while A6 is still this object. The flash takes its
    // place from that projectile but its facing, palette and coordinate frame from the owner. If
    // no effect slot is free, only the flash is missing; the level, gauge and sound are handled
    // regardless.
    const BoardAddress captured = addressFromWord(self16(P::kCapturedProjectile));
    if (takeOwnedEffect(41, kCaptureFlashSubtype)) {
        const BoardAddress e = gCpu.A4;
        write16(e + ObjectHeader::kX, read16(captured + P::kX));
        write16(e + ObjectHeader::kY, read16(captured + P::kY));
        write8(e + ObjectHeader::kFacing, read8(o + F::kFacing));
        write8(e + ObjectHeader::kCoordinateFrame, read8(o + F::kCoordinateFrame));
        write16(e + ObjectHeader::kSpriteAttributeOr, read16(o + F::kSpriteAttributeOr));
        write16(e + ObjectHeader::kPaletteMode, read16(o + F::kPaletteMode));
    }
    gCpu.A6 = object;
    moveSound(kAbsorbSound);
}
void sentBack() {
    addRoutine2();
    ownerGauge(kCaptureHitGauge);
    moveSound(kSendBackSound);
}
// Sub state 0 waits for a catch. The other rows each run once, since they move the routine on to
// the release.
constexpr Routine kType22ModeRows[] = {&captureWindow, &capturedAPlayer, &absorbed, &sentBack, &sentBack};
constexpr RoutineTable kType22Modes{kType22ModeRows, "type 22 modes"};

void followOwner() {
    copyOwnerPosition();
    setSelf8(P::kFacing, read8(owner() + F::kFacing));
}
void runType22() {
    if (!objectsFrozen()) {
        // Compares the low 24 bits of the owner's state with the copy kept in the object, and any
        // difference ends the capture. The top byte is masked off, so a change there alone does
        // not.
        if ((read32(owner() + F::kRoutine) & 0xFFFFFF) != self32(PT::kOwnerStateCopy)) {
            addRoutine2();
            return;
        }
        followOwner();
        jumpBySubState<kType22Modes>();
        // A mode function may just have ended the object by moving the routine on, and then it is
        // not drawn again.
        if (self8(P::kRoutine) != 2)
            return;
    }
    displayProjectile();
}
void setUpType22() {
    beginSetUp(0);
    setSelf16(P::kHitsLeft, 0);
    followOwner();
    copyOwnerSoundTable();
    startAnimation(static_cast<u8>(strengthIndex() + 8));
    runType22();
}
constexpr Routine kType22Rows[] = {&setUpType22, &runType22, &releaseProjectileSlot, &releaseProjectileSlot};
constexpr RoutineTable kType22{kType22Rows, "type 22 routines"};

// ---- types 5, 16, 21, 27, 29: hit areas that release at once when their move is over ----

struct HoldRule {
    // Asked on each frame that is not frozen, before anything moves. The first false answer
    // releases the area in that same frame.
    bool (*alive)();
    bool onOwner; // every frame at the owner's x and y
    u16 hitsLeft; // at set-up
    u8 animation; // first animation, plus code / 2 when byCode
    bool byCode;
};

bool ownerInAction10() {
    return ownerAction() == 0x10;
}
bool ownerFrameAttacks() {
    return read8(ownerFrame() + PT::kPlayerFrameAttack) != 0;
}
bool ownerFrameFlagged() {
    return ownerFrameFlag() != 0;
}

// holdArea and afterHit recognise a type by the address of its rule, not by its contents. This
// rule and kType29Rule hold equal values, yet they must stay two objects, because each has its own
// special case in holdArea.
constexpr HoldRule kType5Rule{&ownerInAction10, true, 0, 0, false};
constexpr HoldRule kType16Rule{&ownerFrameAttacks, false, 0, 0, true};
constexpr HoldRule kType21Rule{&ownerFrameFlagged, false, 255, 0, false};
constexpr HoldRule kType27Rule{&ownerFrameFlagged, false, 255, 25, true};
constexpr HoldRule kType29Rule{&ownerInAction10, true, 0, 0, false};

template <const HoldRule& Rule> void setUpHeld() {
    beginSetUp(0);
    setSelf8(P::kReflectAnimation, 0xFF);
    setSelf16(P::kHitsLeft, Rule.hitsLeft);
    // With byCode the strength index is added to the base: type 27 with index 2 starts animation
    // 25 + 2 = 27.
    startAnimation(static_cast<u8>(Rule.animation + (Rule.byCode ? strengthIndex() : 0)));
    setSelf8(P::kRoutine, 2);
}

// Type 27's spiral: a type-37 spark that leaves the thrower's hand on a turning direction.
constexpr s16 kSpiralTable[32][2] = {
    {0, 0x180},      {0x3E, 0x17E},   {0x7C, 0x178},   {0xB9, 0x16F},   {0xF4, 0x162},  {0x12D, 0x152},
    {0x163, 0x13F},  {0x195, 0x128},  {0x1C4, 0x10F},  {0x1EE, 0xF3},   {0x213, 0xD5},  {0x233, 0xB4},
    {0x24E, 0x92},   {0x263, 0x6F},   {0x273, 0x4A},   {0x27C, 0x25},   {0x280, 0},     {0x27C, -0x25},
    {0x273, -0x4A},  {0x263, -0x6F},  {0x24E, -0x92},  {0x233, -0xB4},  {0x213, -0xD5}, {0x1EE, -0xF3},
    {0x1C4, -0x10F}, {0x195, -0x128}, {0x163, -0x13F}, {0x12D, -0x152}, {0xF4, -0x162}, {0xB9, -0x16F},
    {0x7C, -0x178},  {0x3E, -0x17E},
};
// The angle moves by 3 before it is first used, so the first spark leaves at 19 or 25, depending
// on the sign of the frame flag.
constexpr u8 kSpiralStart = 0x16;
constexpr u8 kSpiralEffectType = 37;

void emitSpiral() {
    const BoardAddress thrower = owner();
    // Adding the side index shifts the rhythm, so throwers with different indexes below 4 emit on
    // different frames. One frame in four passes the test below.
    const u8 phase =
        static_cast<u8>(byteAt(WorkRamGlobals::kLoopFrameCounter) + read8(thrower + F::kSideIndex));
    const s8 flag = static_cast<s8>(self8(P::kFrameFlag));
    if ((phase & 3) != 0 || flag == 0)
        return;
    // The sign of the object's frame flag sets the turning direction. The mask wraps in both
    // directions: from 1, a step of -3 gives 62. The new angle is stored before an effect is
    // requested, so the spiral keeps turning when no slot is free.
    const u8 angle = static_cast<u8>((self8(PT::kSpiralAngle) + (flag > 0 ? -3 : 3)) & 63);
    setSelf8(PT::kSpiralAngle, angle);
    const BoardAddress object = gCpu.A6;
    // The effect is requested with the thrower in A6, and A6 goes back to the object before the
    // result is checked.
    gCpu.A6 = thrower;
    const bool made = takeOwnedEffect(kSpiralEffectType, 0);
    gCpu.A6 = object;
    if (!made)
        return;
    const BoardAddress e = gCpu.A4;
    const bool facing = read8(thrower + F::kFacing) != 0;
    // The table covers half an ellipse in 32 entries, so angles 32 to 63 reuse it. Multiplying by
    // 256 gives position scale: entry 16 is 0x280 * 256, or 2.5 pixels a frame sideways.
    const s32 vx = (facing ? kSpiralTable[angle & 31][0] : -kSpiralTable[angle & 31][0]) * 256;
    const s32 vy = kSpiralTable[angle & 31][1] * 256;
    const s32 x = (static_cast<s16>(read16(thrower + F::kX)) + (facing ? 0x28 : -0x28)) * 65536;
    const s32 y = (static_cast<s16>(read16(thrower + F::kY)) + 0x3A) * 65536;
    // The spark starts some way along its path, 8 frames of x motion and 16 frames of y motion
    // from the hand. With entry 16 that is 40 + 20 = 60 pixels in front and 58 up.
    write32(e + ObjectHeader::kPosX, static_cast<u32>(x + 8 * vx));
    write32(e + ObjectHeader::kPosY, static_cast<u32>(y + 16 * vy));
    write32(e + ObjectHeader::kVelX, static_cast<u32>(vx));
    write32(e + ObjectHeader::kVelY, static_cast<u32>(vy));
    write8(e + ObjectHeader::kDisplayPriority, 2);
    write16(e + ObjectHeader::kSpriteAttributeOr, read16(thrower + F::kSpriteAttributeOr));
    write8(e + ObjectHeader::kFacing, read8(thrower + F::kFacing));
    write8(e + ObjectHeader::kCoordinateFrame, read8(thrower + F::kCoordinateFrame));
}

template <const HoldRule& Rule> void holdArea() {
    if (objectsFrozen())
        return displayProjectile();
    if (!Rule.alive())
        return endAndRelease();
    if (Rule.onOwner)
        copyOwnerPosition();
    // Type 29 uses the owner's frame flag twice: as the animation number and to choose between
    // active (1) and harmless (2). It restarts the animation on each frame instead of stepping it.
    if (&Rule == &kType29Rule) {
        const u8 flag = ownerFrameFlag();
        setSelf8(P::kActive, flag != 0 ? 1 : 2);
        startAnimation(flag);
    } else {
        stepProjectileAnimation();
    }
    // Type 5 keeps its animation running and only switches between active and harmless, by whether
    // the owner's frame word is nonzero.
    if (&Rule == &kType5Rule)
        setSelf8(P::kActive, read8(owner() + F::kFrameWord) != 0 ? 1 : 2);
    if (&Rule == &kType27Rule)
        emitSpiral();
    displayProjectile();
}

// After a hit: types 21 and 27 fly on at once while their flag holds; the others end.
template <const HoldRule& Rule> void afterHit() {
    // Type 21 needs no flag test here because holdArea, called below, asks the same question
    // through Rule.alive and releases the area if the flag is gone.
    const bool again = &Rule == &kType21Rule || (&Rule == &kType27Rule && ownerFrameFlagged());
    if (!again)
        return endAndRelease();
    // State 2 also returns the sub state to 0, so the next frame goes to holdArea again. The hit
    // count is refilled to 255 after each hit.
    setState(2);
    setSelf8(P::kActive, 1);
    setSelf16(P::kHitsLeft, 255);
    holdArea<Rule>();
}

template <const HoldRule& Rule> void runHeld() {
    static constexpr Routine modes[] = {&holdArea<Rule>, &afterHit<Rule>, &afterHit<Rule>, &afterHit<Rule>,
                                        &afterHit<Rule>};
    static constexpr RoutineTable table{modes, "held hit-area modes"};
    jumpBySubState<table>();
}
// The starting angle has to be stored before the first run, because that run may already emit a
// spark.
template <const HoldRule& Rule> void setUpAndRunHeld() {
    setUpHeld<Rule>();
    if (&Rule == &kType27Rule)
        setSelf8(PT::kSpiralAngle, kSpiralStart);
    runHeld<Rule>();
}
template <const HoldRule& Rule> struct HeldType {
    static constexpr Routine rows[] = {&setUpAndRunHeld<Rule>, &runHeld<Rule>, &releaseProjectileSlot,
                                       &releaseProjectileSlot};
    static constexpr RoutineTable table{rows, "held hit-area routines"};
};

// ---- type 30: in front of the thrower during action 0x10, with boxes by hits left ----

constexpr u16 kType30Sound = 0x15;
constexpr u8 kType30PauseFrames = 14;

void placeType30() {
    placeInFront(0x6C, 0x4B, 0x40, 0);
}
// Called at set-up and again at the start of each hit pause, so the boxes follow the hits that are
// left and the sound is requested each time.
void chooseType30Boxes() {
    chooseBoxSetByHits(listByCode(kNeutralListsByCode, 0, 2));
    moveSound(kType30Sound);
}
void startType30Vanish() {
    setSelf8(P::kSubState, 2);
    startAnimation(self8(P::kObjectSubtype) == 0 ? 24 : 31);
    displayProjectile();
}
constexpr Routine kType30VanishRows[] = {&startType30Vanish, &waitVanishEnd};
constexpr RoutineTable kType30Vanish{kType30VanishRows, "type 30 vanish steps"};
void vanishType30Now() {
    setState(4);
    jumpBySubState<kType30Vanish>();
}
void holdType30() {
    if (objectsFrozen())
        return displayProjectile();
    if (ownerStateWord() != 2 || ownerAction() != 0x10)
        return vanishType30Now();
    stepProjectileAnimation();
    placeType30();
    if (animationHasEnded())
        return vanishType30Now();
    if (releasedWhenFar())
        return;
    displayProjectile();
}
// Its own first step of the pause; the shared pause steps run after it in the same frame, so the
// wait drops by two a frame.
void startType30Pause() {
    chooseType30Boxes();
    placeType30();
    setSelf8(P::kStateTimer, kType30PauseFrames);
    setSelf8(P::kStep, 2);
}
// Looks one count ahead. At 1 the pause ends here: the object is active again, and state 2 puts
// the sub state back to 0, which keeps pauseType30 from running the shared steps on it.
void countType30Pause() {
    if (static_cast<u8>(self8(P::kStateTimer) - 1) == 0) {
        setSelf8(P::kStateTimer, 0);
        setSelf8(P::kActive, 1);
        setState(2);
        return;
    }
    setSelf8(P::kStateTimer, self8(P::kStateTimer) - 1);
}
constexpr Routine kType30PauseRows[] = {&startType30Pause, &countType30Pause};
constexpr RoutineTable kType30Pause{kType30PauseRows, "type 30 pause steps"};
void pauseType30() {
    if (objectsFrozen())
        return displayProjectile();
    kType30Pause.jump(self8(P::kStep));
    // The sub state is read again after the jump, because the step may have ended the pause. If
    // so, the object is only drawn.
    if (self8(P::kSubState) == 2)
        return runPostHitPause();
    displayProjectile();
}
constexpr Routine kType30ModeRows[] = {&holdType30, &pauseType30, &runAbsorbed, &runReflectStraight,
                                       &runReflectAngled};
constexpr RoutineTable kType30Modes{kType30ModeRows, "type 30 modes"};
void setUpType30() {
    beginSetUp(0);
    copyOwnerSoundTable();
    chooseType30Boxes();
    placeType30();
    setSelf8(P::kReflectAnimation, 0xFF);
    // Subtype 0 counts its animations from 21 and higher subtypes from 28, so index 1 gives 22 or
    // 29.
    startAnimation(static_cast<u8>(strengthIndex() + 21 + (self8(P::kObjectSubtype) > 0 ? 7 : 0)));
    jumpBySubState<kType30Modes>();
}
constexpr Routine kType30Rows[] = {&setUpType30, &jumpBySubState<kType30Modes>,
                                   &jumpBySubState<kType30Vanish>, &releaseOwnedProjectile};
constexpr RoutineTable kType30{kType30Rows, "type 30 routines"};

// ---- type 31: rides on another object while that object is in mode 6 ----

BoardAddress followed() {
    return addressFromWord(self16(PT::kFollowedObject));
}
bool followedInMode6() {
    return read8(followed() + P::kSubState) == 6;
}
void endType31() {
    setSelf8(P::kActive, 2);
    setState(4);
}
void rideType31() {
    // While the followed object is in another mode this one is neither moved nor drawn, but it
    // keeps its slot and its animation position.
    if (!followedInMode6())
        return;
    if (objectsFrozen())
        return displayProjectile();
    // Only the whole-pixel words are copied, after the freeze test, so both objects stand still
    // together.
    setSelf16(P::kX, read16(followed() + P::kX));
    setSelf16(P::kY, read16(followed() + P::kY));
    if (animationHasEnded()) {
        endType31();
    } else {
        stepProjectileAnimation();
    }
    displayProjectile();
}
void hitType31() {
    endType31();
}
constexpr Routine kType31ModeRows[] = {&rideType31, &hitType31, &hitType31, &hitType31, &hitType31};
constexpr RoutineTable kType31Modes{kType31ModeRows, "type 31 modes"};
void setUpType31() {
    beginSetUp(0);
    setSelf8(P::kReflectAnimation, 0xFF);
    setSelf16(P::kHitsLeft, 0xFFF);
    startAnimation(16);
    jumpBySubState<kType31Modes>();
}
// Clears the owner's link one frame before the slot is released. The owner test comes first
// because the write goes through owner().
void endType31Routine() {
    setState(6);
    if (hasOwner(gCpu.A6))
        write16(owner() + F::kProjectileLink, 0);
}
constexpr Routine kType31Rows[] = {&setUpType31, &jumpBySubState<kType31Modes>, &endType31Routine,
                                   &releaseOwnedProjectile};
constexpr RoutineTable kType31{kType31Rows, "type 31 routines"};

// ---- type 36: stays where it was made and holds its last frame ----

void chooseType36Boxes() {
    chooseBoxSetByHits(listByCode(kNeutralListsByCode, 0, 2));
}
// Serves both as a direct call and as the first vanish row. Sub state 2 must be written after
// setState(4), which resets it, or this step would run again instead of waitVanishEnd. The owner's
// link is cleared at once, while the vanish animation still plays.
void vanishType36() {
    setSelf8(P::kActive, 2);
    setState(4);
    setSelf8(P::kSubState, 2);
    write16(owner() + F::kProjectileLink, 0);
    startAnimation(7);
    displayProjectile();
}
void holdType36() {
    if (objectsFrozen())
        return displayProjectile();
    if (read8(owner() + F::kProjectileCancel) != 0)
        return vanishType36();
    if (animationHasEnded()) {
        // The last frame is held for as many frames as the strength index. With index 2 the count
        // gives 1, 0 and then -1, which starts the vanish; index 0 vanishes on the first frame
        // after the animation ends.
        const u8 left = static_cast<u8>(self8(PT::kHoldFrames) - 1);
        setSelf8(PT::kHoldFrames, left);
        if (static_cast<s8>(left) < 0)
            return vanishType36();
    } else {
        stepProjectileAnimation();
    }
    displayProjectile();
}
// Each of the four hit modes comes here. The boxes are chosen anew from the hits left, then a
// count of 2 is set and the second step hands over to resumeFlight.
void startType36Pause() {
    chooseType36Boxes();
    setSelf8(P::kStep, 2);
    setSelf8(P::kStateTimer, 2);
    displayProjectile();
}
constexpr Routine kType36PauseRows[] = {&startType36Pause, &resumeFlight};
constexpr RoutineTable kType36Pause{kType36PauseRows, "type 36 pause steps"};
constexpr Routine kType36ModeRows[] = {&holdType36, &jumpByStep<kType36Pause>, &jumpByStep<kType36Pause>,
                                       &jumpByStep<kType36Pause>, &jumpByStep<kType36Pause>};
constexpr RoutineTable kType36Modes{kType36ModeRows, "type 36 modes"};
// The object is placed 60 pixels ahead a single time and its speeds are cleared. holdType36 does
// not copy the owner's position, so the owner can move away from it.
void setUpType36() {
    beginSetUp(0);
    chooseType36Boxes();
    for (u32 field : {P::kVelX, P::kVelY, P::kAccelX, P::kAccelY})
        setSelf32(field, 0);
    addLaunchOffset(0x3C, 0);
    setSelf8(PT::kHoldFrames, static_cast<u8>(strengthIndex()));
    startAnimation(6);
    jumpBySubState<kType36Modes>();
}
constexpr Routine kType36VanishRows[] = {&vanishType36, &waitVanishEnd};
constexpr RoutineTable kType36Vanish{kType36VanishRows, "type 36 vanish steps"};
constexpr Routine kType36Rows[] = {&setUpType36, &jumpBySubState<kType36Modes>,
                                   &jumpBySubState<kType36Vanish>, &releaseOwnedProjectile};
constexpr RoutineTable kType36{kType36Rows, "type 36 routines"};

} // namespace

// Types 5, 16, 21, 27 and 29 share the held hit-area code. Each entry names its rule, which gives
// the type its own set of tables.
void runProjectileType5() {
    jumpByRoutine<HeldType<kType5Rule>::table>();
}
void runProjectileType16() {
    jumpByRoutine<HeldType<kType16Rule>::table>();
}
void runProjectileType21() {
    jumpByRoutine<HeldType<kType21Rule>::table>();
}
void runProjectileType22() {
    jumpByRoutine<kType22>();
}
void runProjectileType25() {
    jumpByRoutine<kType25>();
}
void runProjectileType27() {
    jumpByRoutine<HeldType<kType27Rule>::table>();
}
void runProjectileType29() {
    jumpByRoutine<HeldType<kType29Rule>::table>();
}
void runProjectileType30() {
    jumpByRoutine<kType30>();
}
void runProjectileType31() {
    jumpByRoutine<kType31>();
}
void runProjectileType36() {
    jumpByRoutine<kType36>();
}

} // namespace board
