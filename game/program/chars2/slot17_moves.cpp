/*
 * Runs the special moves 0 to 6 and the gauge and button moves 0x12 to 0x16, and supplies motion,
 * landing and move-ending helpers that the grabs and hops use too. An entry function picks a
 * table, and the phase number, twice the row counted from 0, picks the function. The four special
 * moves set kCancelLock in their first phase and clear it by the time they end. slot17MoveXYWorld
 * needs x speeds already signed for the world, while moveForwardXY is given unturned ones, so each
 * launch must suit the mover that follows it.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot17_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_local.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/multiply_divide.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the special moves 0 and 4.
namespace board::slot17::moves {

namespace {

// Calls of countDownOrStep a human player has after an accepted press before the flurry ends.
constexpr u8 kFlurryWindow = 15;
constexpr u32 kFlurryAnimation = 16;
constexpr u32 kFlurryEndAnimation = 0x11;
constexpr u8 kLightButtons = 0x07; // of the pressed high byte
constexpr u8 kControlLinked = 0x80;
constexpr u8 kControlLast = 0x40;
// A walk past this many frames is a loop or stray data.
constexpr u32 kMaxFlurryFrames = 64;

// --- move 0, the flurry ---

void flurryStart() {
    advancePhase();
    setSelf8(S17::kCancelLock, 1);
    // Strengths 0, 2 and 4 gain 3, 4 and 5.
    gainGauge(strength() / 2 + 3);
    run(&addMatchScore);
    setSelf8(S17::kFlurryHit, 0);
    // Running and ending animations interleave: 16, 18, 20 here and 17, 19, 21 in flurryEnd.
    animationSet1(strength() + kFlurryAnimation);
}
void flurryEnd() {
    setPhase(6);
    setSelf8(S17::kCancelLock, 0);
    animationSet1(strength() + kFlurryEndAnimation);
}
// The opponent's hit test kept open, and the frame's hit counted once.
bool flurryCommon() {
    // False means flurryEnd has already changed phase and animation, so the caller must return at
    // once and not step.
    if (roundStopsMoves()) {
        flurryEnd();
        return false;
    }
    const BoardAddress opponent = selfOpponent();
    if (read8(opponent + S17::kByte270) != 0) {
        write8(opponent + S17::kOutOfCollision, 1);
        write8(opponent + S17::kByte270, 0);
    }
    return true;
}
bool hitFrame() {
    // Acts on the last tick of a frame whose word is set. Clearing the word keeps the same frame
    // from being counted twice.
    if (self8(S17::kFrameWord) == 0 || self8(S17::kFrameTimer) != 1)
        return false;
    setSelf8(S17::kFrameWord, 0);
    run(&clearPlayerCounters);
    run(&addMatchScore);
    if (self8(S17::kFlurryHit) == 0)
        setSelf8(S17::kFlurryHit, 0xFF);
    return true;
}
void countDownOrStep() {
    // The timer has to be at least 1 on entry: 0 would wrap to 255 and the flurry would run on.
    const u8 timer = static_cast<u8>(self8(S17::kMoveTimer) - 1);
    setSelf8(S17::kMoveTimer, timer);
    if (timer == 0)
        return flurryEnd();
    step();
}
void humanFlurryStep() {
    if (!flurryCommon())
        return;
    hitFrame();
    const u8 pressed = self8(S17::kPressedButtons + 1) & kLightButtons;
    if (pressed != 0) {
        // With several buttons down the lowest bit wins: 0x06 gives strength 2.
        const u8 button = (pressed & 1) ? 0 : (pressed & 2) ? 2 : 4;
        const u8 window =
            chars2::sectionByte(D17::kRepressWindow, 3, button / 2u, "slot 17 re-press windows");
        // A press counts only while the timer is above the window of the button pressed. A window
        // of 5, for example, would accept timers 15 down to 6. A press that comes too late falls
        // through to the countdown.
        if (window < self8(S17::kMoveTimer)) {
            setSelf8(S17::kMoveTimer, kFlurryWindow);
            // An accepted press of the same strength refills the timer and steps without counting
            // this frame.
            if (button == strength())
                return step();
            // Another strength: its animation from the frame at the same place.
            const u32 offset = self8(S17::kFrameCue);
            setSelf8(S17::kStrength, button);
            animationSet1(button + kFlurryAnimation);
            return slot17LoadFrameAtOffset(self32(S17::kFramePointer), offset);
        }
    }
    countDownOrStep();
}
void cpuFlurryStep() {
    if (!flurryCommon())
        return;
    // The computer decides on hit frames only; an animation that has run out brings no more of
    // them, so the flurry ends there rather than never.
    if (animationEnded())
        return flurryEnd();
    if (!hitFrame())
        return step();
    // For a nonzero group the timer counts hit frames, not ticks, because this line is reached
    // only on hit frames. Group 0 has no count and lets a random test stop the flurry.
    if (self8(S17::kButtonGroup) != 0)
        return countDownOrStep();
    gCpu.A1 = chars2Data(D17::kFlurryStop);
    if (ask(&testRandomBit))
        return flurryEnd();
    step();
}
void flurryStep() {
    selfIsCpu() ? cpuFlurryStep() : humanFlurryStep();
}
void flurryUntilCue() {
    if (self8(S17::kFrameCue) == 0)
        return step();
    setPhase(4);
    setSelf8(S17::kMoveTimer, kFlurryWindow);
    // The computer's timer is a number of hits by button group and replaces the human's 15.
    if (selfIsCpu())
        setSelf8(S17::kMoveTimer, chars2::sectionByte(D17::kCpuFlurryHits, 4, self8(S17::kButtonGroup),
                                                      "slot 17 computer flurry hits"));
    // The first flurry step runs on the same frame that shows the cue.
    flurryStep();
}
constexpr Routine kFlurryRows[] = {&flurryStart, &flurryUntilCue, &flurryStep, &slot17EndMoveTagOpponent};
constexpr RoutineTable kFlurry{kFlurryRows, "slot 17 move 0 phases"};

// --- move 4, the dash ---

constexpr u32 kDashAnimation = 48;
constexpr u8 kDustEvery = 3;
constexpr u32 kDashSlowing = 0xFFFF4000; // -0.75

void dashMoveX() {
    moveXByFacing(self32(S17::kVelX));
}
void dashStart() {
    advancePhase();
    setSelf8(S17::kCancelLock, 1);
    setSelf8(S17::kDashPhase, 2);
    gainGauge(strength() / 2 + 5);
    run(&addMatchScore);
    faceOpponent();
    animationSet1(strength() / 2u + kDashAnimation);
}
void dashUntilCue() {
    if (self8(S17::kFrameCue) != 0) {
        advancePhase();
        // Speed is loaded here, but the first movement comes with the next phase.
        setSelf32(S17::kVelX,
                  chars2::sectionLong(D17::kDashSpeed, 3, strength() / 2u, "slot 17 dash speeds"));
    }
    step();
}
void dashRun() {
    dashMoveX();
    // The dash keeps its speed while the cue is set; its end starts the slowing of 0.75 per frame
    // and the dust timer.
    if (self8(S17::kFrameCue) == 0) {
        advancePhase();
        setSelf32(S17::kAccelX, kDashSlowing);
        setSelf8(S17::kMoveTimer, kDustEvery);
        setSelf8(S17::kDashPhase, 0);
    }
    step();
}
void dashSlow() {
    // Dust appears on every third tick. When the slide stops, the timer is set to 0, and this test
    // then keeps the dust off for the rest of the animation.
    if (self8(S17::kMoveTimer) != 0) {
        setSelf8(S17::kMoveTimer, self8(S17::kMoveTimer) - 1);
        if (self8(S17::kMoveTimer) == 0) {
            setSelf8(S17::kMoveTimer, kDustEvery);
            run(&spawnEffect15Preset21);
        }
    }
    if (animationEnded()) {
        write8(selfOpponent() + S17::kHitTestDelay, 5);
        setSelf8(S17::kCancelLock, 0);
        return slot17EndMoveByHold();
    }
    dashMoveX();
    setSelf32(S17::kVelX, self32(S17::kVelX) + self32(S17::kAccelX));
    // Speed and acceleration are cleared together, or the next frames would drive the player
    // backwards.
    if (static_cast<s32>(self32(S17::kVelX)) < 0) {
        setSelf32(S17::kVelX, 0);
        setSelf32(S17::kAccelX, 0);
        setSelf8(S17::kMoveTimer, 0);
    }
    // A cue during the slowing lifts the cancel lock before the move itself is over.
    if (self8(S17::kFrameCue) != 0) {
        setSelf8(S17::kFrameCue, 0);
        setSelf8(S17::kCancelLock, 0);
    }
    run(&testOpponentState0CE);
    step();
}
constexpr Routine kDashRows[] = {&dashStart, &dashUntilCue, &dashRun, &dashSlow};
constexpr RoutineTable kDash{kDashRows, "slot 17 move 4 phases"};

// --- move 2, the bouncing rise ---

constexpr u32 kRiseRehitSpeedX = fixed(0.75), kRiseRehitSpeedY = fixed(1.5625);
constexpr u32 kRiseFall = fixed(-0.375);
constexpr u32 kRiseLandingAnimation = 43, kRiseFallAnimation = 46;
constexpr u8 kRiseRehitTime = 48;
constexpr u8 kRiseSound = 11;
constexpr u8 kHeavyButtons = 0x70; // of the pressed high byte

u8 riseHits() {
    return self8(S17::kHitCount);
}
void riseAnimation() {
    // Each hit moves to the next animation of the strength's series, so kHitCount has to be right
    // before this is called; riseStart zeroes it first.
    animationSet1(
        chars2::sectionByte(D17::kRiseFirstAnimation, 3, strength() / 2u, "slot 17 rise animations") +
        riseHits());
}
void riseStart() {
    advancePhase();
    setSelf8(S17::kCancelLock, 1);
    gainGauge(strength() / 2 + 7);
    run(&addMatchScore);
    setSelf8(S17::kAttackContact, 0);
    setSelf8(S17::kHitCount, 0);
    motionFromRecord(D17::kRiseLaunch, 3, strength() / 2u, "slot 17 rise launches", false);
    movePixelsByFacing(16);
    riseAnimation();
}
void riseTakeOff() {
    if (!cue()) {
        setPhase(4);
        setSelf8(S17::kAirborne, 1);
        // kMaxHits is the number of repeated hits after which the rise ends.
        setSelf8(S17::kMaxHits,
                 chars2::sectionByte(D17::kRiseMaxHits, 3, strength() / 2u, "slot 17 rise hits"));
    }
    step();
}
void startFalling() {
    setPhase(0x0A);
    setSelf32(S17::kAccelY, kRiseFall);
    animationSet1(kRiseFallAnimation);
}
void riseUntilHit() {
    // The first contact swaps the launch for a slow drift with light gravity and opens a 48-tick
    // window. The contact is left set, so the first repeat needs no new one.
    if (hitFlag()) {
        setPhase(6);
        setMotion(kRiseRehitSpeedX, 0, kRiseRehitSpeedY, fixed(-0.0625));
        setSelf8(S17::kRehitClock, 1);
        setSelf8(S17::kMoveTimer, kRiseRehitTime);
    }
    run(&moveForwardXY);
    if (negative(S17::kVelY))
        return startFalling();
    step();
}
bool rehitAsked() {
    // A human has to press the button of the move's own strength: strength 2 needs bit 0x20.
    if (!selfIsCpu())
        return ((self8(S17::kPressedButtons + 1) & kHeavyButtons) >> 4 >> (strength() / 2)) & 1;
    const s16 above = static_cast<s16>(read16(selfOpponent() + S17::kY) - self16(S17::kY));
    // The computer waits for the last five ticks of the window and wants the opponent less than 16
    // pixels above before it rolls.
    if (self8(S17::kMoveTimer) > 5 || above >= 16)
        return false;
    gCpu.A1 = chars2Data(D17::kRiseRehit);
    return ask(&testRandomBit);
}
void riseBouncing() {
    run(&moveForwardXY);
    // The timer ends this phase, not the vertical speed, so the player may already be sinking when
    // a repeat comes.
    if (self8(S17::kMoveTimer) == 0)
        return startFalling();
    setSelf8(S17::kMoveTimer, self8(S17::kMoveTimer) - 1);
    setSelf8(S17::kRehitClock, self8(S17::kRehitClock) + 1);
    if (!hitFlag() || !rehitAsked())
        return step();
    setSelf8(S17::kHitCount, riseHits() + 1);
    const u8 clock = self8(S17::kRehitClock);
    // The next window is one less than the ticks just counted. The clock starts at 1, so a first
    // repeat on the tenth tick reads 11 and leaves 10; taking the last of those ten ticks reads 10
    // and leaves 9. Windows thus shrink with each repeat. The test for 0 keeps the subtraction
    // from wrapping to 255.
    setSelf8(S17::kMoveTimer, clock == 0 ? 0 : clock - 1);
    gCpu.D0 = kRiseSound;
    run(&requestMoveSound);
    setSelf8(S17::kRehitClock, 0);
    // Clearing the contact means the next repeat needs a fresh one as well as a button.
    setSelf8(S17::kAttackContact, 0);
    // The last repeat still gets its upward speed and animation below, but heavier gravity, and
    // phase 8 accepts no further repeats.
    if (riseHits() >= self8(S17::kMaxHits)) {
        setPhase(8);
        setSelf32(S17::kAccelX, fixed(-0.125));
        setSelf32(S17::kAccelY, fixed(-0.3125));
    }
    setSelf32(S17::kVelX, kRiseRehitSpeedX);
    setSelf32(S17::kVelY, kRiseRehitSpeedY);
    riseAnimation();
}
void riseLastApex() {
    run(&moveForwardXY);
    if (negative(S17::kVelY)) {
        setPhase(0x0A);
        setSelf32(S17::kAccelY, fixed(-0.4375));
    }
    step();
}
void riseFall() {
    run(&moveForwardXY);
    if (aboveFloor())
        return step();
    setPhase(0x0C);
    land();
    setSelf8(S17::kCancelLock, 0);
    animationSet1(strength() / 2u + kRiseLandingAnimation);
}
constexpr Routine kRiseRows[] = {&riseStart,
                                 &riseTakeOff,
                                 &riseUntilHit,
                                 &riseBouncing,
                                 &riseLastApex,
                                 &riseFall,
                                 &slot17EndMoveTagOpponent};
constexpr RoutineTable kRise{kRiseRows, "slot 17 move 2 phases"};

// --- move 6, the edge leap ---

constexpr u32 kLeapAnimation = 0x33, kClingAnimation = 52, kLeapLanding = 70;
constexpr u16 kClingHeight = 72, kDiveHeight = 138, kScreenWidth = 384;
constexpr u16 kDirBack = 0x01, kDirAway = 0x02, kDirDive = 0x08;

u16 direction() {
    return self16(S17::kDirectionInput);
}
bool edgeBehind() {
    // Facing 0 tests bit 1 and facing 1 tests bit 0, the reverse of the edge ahead.
    return ((self8(S17::kEdgeContact) >> (self8(S17::kFacing) ^ 1)) & 1) != 0;
}
void leapStart() {
    advancePhase();
    setSelf8(S17::kCancelLock, 1);
    gainGauge(strength() / 2 + 5);
    run(&addMatchScore);
    animationSet1(kLeapAnimation);
}
s32 divided(s32 value, u32 by) {
    // divideSigned32 takes the dividend in D3 and the divisor in D2 and leaves the quotient in D3.
    gCpu.D3 = static_cast<u32>(value);
    gCpu.D2 = by;
    run(&divideSigned32);
    return static_cast<s32>(gCpu.D3);
}
void leapToEdgeStart() {
    step();
    if (cue())
        return;
    setPhase(4);
    setSelf8(S17::kJumpKind, 0);
    setSelf8(S17::kAttackContact, 0);
    setSelf8(S17::kAirborne, 1);
    u32 turn = direction();
    if (selfIsCpu()) {
        run(&nextRandom);
        // The computer turns on bit 1 of a random number, the same bit that a human gives with the
        // away direction.
        turn = gCpu.D0;
    }
    if ((turn & kDirAway) != 0)
        flipFacing();
    // The leap goes to the edge behind the player: the frame's left side for a nonzero facing, 384
    // pixels further right for facing 0. Distance divided by time gives the speed, so 240 pixels
    // in 30 frames would be 8.0.
    const u16 target = self8(S17::kFacing) != 0 ? frameX() : static_cast<u16>(frameX() + kScreenWidth);
    const s32 distance = static_cast<s32>((static_cast<u32>(target) << 16) - self32(S17::kPosX));
    const u8 time = chars2::sectionByte(D17::kLeapTime, 3, strength() / 2u, "slot 17 edge leap times");
    setMotion(static_cast<u32>(divided(distance, time)), 0, 0x000A5000, fixed(-0.5));
}
void landAt(u8 phase, u32 animation) {
    land();
    setPhase(phase);
    setSelf8(S17::kCancelLock, 0);
    animationSet1(animation);
}
bool landed() {
    // The falling speed is required because the player still stands at floor height when a leap
    // begins.
    return negative(S17::kVelY) && !aboveFloor();
}
void leapFlight() {
    slot17MoveXYWorld();
    if (landed())
        return landAt(0x10, kLeapLanding);
    if (heightAboveFloor() > kClingHeight && edgeBehind()) {
        setPhase(6);
        // Only the vertical motion stops. The x speed stays, and wallCling goes on moving the
        // player with it.
        setSelf32(S17::kVelY, 0);
        setSelf32(S17::kAccelY, 0);
        run(&requestVoice230);
        return animationSet1(kClingAnimation);
    }
    step();
}
bool stays() {
    gCpu.A1 = chars2Data(D17::kLeapStay);
    return ask(&testRandomBit);
}
void drop(bool slowed) {
    setPhase(0x0E);
    const s32 vx = static_cast<s32>(self32(S17::kVelX));
    // Coming from the dive's top the drop keeps a quarter of the current x speed; off the wall it
    // starts at 1.5 by the facing.
    setMotion(slowed ? static_cast<u32>(vx >> 2) : byFacing(fixed(1.5)), 0, fixed(1.0), fixed(-0.375));
    animationSet1(67);
}
void wallDive() {
    setPhase(8);
    const s32 dx = static_cast<s32>(read32(selfOpponent() + S17::kPosX) - self32(S17::kPosX));
    const u32 top = static_cast<u32>(static_cast<u16>(self16(S17::kFloorY) + kDiveHeight)) << 16;
    const s32 dy = static_cast<s32>(top - self32(S17::kPosY));
    // Both distances are divided over 16 frames, with 0.25 added to the climb so that rounding
    // cannot leave it short of the target height. From 90 pixels up, 48 remain: 3.25 per frame
    // brings the height to 138 on the fifteenth frame.
    setMotion(static_cast<u32>(dx >> 4), 0, static_cast<u32>(dy / 16 + 0x4000), 0);
    animationSet1(59);
}
void jumpOffWall(bool flat) {
    setPhase(0x0C);
    setSelf8(S17::kJumpKind, 0);
    motionFromRecord(flat ? D17::kLeapFlat : D17::kLeapHigh, 3, strength() / 2u, "slot 17 wall jumps",
                     self8(S17::kFacing) == 0);
    animationSet1((flat ? 54u : 53u) + strength());
}
void wallCling() {
    slot17MoveXYWorld();
    if (!animationEnded())
        return step();
    if (!selfIsCpu()) {
        const u16 d = direction();
        // The dive direction wins over back, and back over away. With none of the three the high
        // jump is taken.
        if ((d & kDirDive) != 0)
            return wallDive();
        if ((d & kDirBack) != 0)
            return drop(false);
        return jumpOffWall((d & kDirAway) != 0);
    }
    if (!stays())
        return drop(false);
    run(&nextRandom);
    if ((gCpu.D0 & 1) == 0)
        return wallDive();
    // 192 is half the screen width. The choice is made for facing 0 and mirrored for facing 1.
    bool flat = opponentScreenX() < 192;
    if (self8(S17::kFacing) == 1)
        flat = !flat;
    jumpOffWall(flat);
}
void diveRise() {
    slot17MoveXYWorld();
    if (heightAboveFloor() >= static_cast<s16>(kDiveHeight)) {
        setPhase(0x0A);
        run(&requestVoice230);
        return animationSet1(60);
    }
    step();
}
u8 cpuDescent() {
    const s16 dx = static_cast<s16>(read16(selfOpponent() + S17::kX) - self16(S17::kX));
    if (dx >= -16 && dx <= 16)
        return 0;
    u8 d = dx >= 0 ? 1 : 2;
    // Swaps 1 and 2, turning a side of the screen into a direction relative to the facing. An
    // opponent to the right gives 1 for facing 0 and 2 for facing 1.
    if (self8(S17::kFacing) == 1)
        d ^= 3;
    return d;
}
void diveApex() {
    if (!animationEnded())
        return step();
    if (selfIsCpu() ? !stays() : (direction() & kDirDive) != 0)
        return drop(true);
    setPhase(0x0C);
    const u8 d = selfIsCpu() ? cpuDescent() : static_cast<u8>(direction() & 3);
    if (d == 0) {
        setMotion(0, 0, fixed(-0.5), fixed(-0.5));
        setSelf8(S17::kJumpKind, 1);
    } else {
        // True means a move to the right. For an opponent to the right, facing 0 has 1 >> 0 and
        // facing 1 has 2 >> 1, so both get +2.5. Bit 0 then turns the player round in the first
        // case only.
        const bool toward = ((d >> self8(S17::kFacing)) & 1) != 0;
        setMotion(toward ? fixed(2.5) : 0u - fixed(2.5), 0, fixed(-0.5), fixed(-0.375));
        setSelf8(S17::kJumpKind, 0);
        if ((d & 1) != 0)
            flipFacing();
    }
    animationSet1(0x3Du + self8(S17::kJumpKind) + strength());
}
void offWallFall() {
    slot17MoveXYWorld();
    // The low bits tell the straight fall (1) from the slanted one (0), and bit 7 records that the
    // fall has hit. After a hit the landing animation is 70, otherwise 71 or 72.
    const u8 kind = self8(S17::kJumpKind);
    if (landed())
        return landAt(0x10, (kind & 0x80) != 0 ? kLeapLanding : 71u + (kind & 0x7F));
    if (hitFlag()) {
        setSelf8(S17::kAttackContact, 0);
        animationSet1(68u + kind);
        setSelf8(S17::kJumpKind, kind | 0x80);
        return;
    }
    step();
}
void dropFall() {
    slot17MoveXYWorld();
    if (landed())
        return landAt(0x10, kLeapLanding);
    step();
}
constexpr Routine kLeapRows[] = {&leapStart,   &leapToEdgeStart, &leapFlight,
                                 &wallCling,   &diveRise,        &diveApex,
                                 &offWallFall, &dropFall,        &slot17EndMoveTagOpponent};
constexpr RoutineTable kLeap{kLeapRows, "slot 17 move 6 phases"};

// --- move 0x12, button 15 ---

void button15Start() {
    advancePhase();
    setSelf8(S17::kCancelLock, 1);
    // The permission count is used up only when this is not a gauge attack.
    if (self8(S17::kGaugeAttack) == 0)
        setSelf8(S17::kSetupPermission, self8(S17::kSetupPermission) - 1);
    animationSet1(form17() ? 13 : 14);
}
void endAtAnimationEnd() {
    if (animationEnded())
        return slot17EndMoveByHold();
    step();
}
constexpr Routine kButton15Rows[] = {&button15Start, &endAtAnimationEnd};
constexpr RoutineTable kButton15{kButton15Rows, "slot 17 move 0x12 phases"};

// --- move 0x14, the ground gauge move; form 17's is a single step ---

void groundStep17() {
    if (animationEnded())
        return tagOpponentAndEnd();
    step();
}
void slideStep() {
    if (animationEnded())
        return tagOpponentAndEnd();
    step();
    const u8 c = self8(S17::kFrameCue);
    // Bit 7 of the cue stops the slide's own motion and the low seven bits are a one-time shift in
    // pixels. 0x85 moves 5 pixels and leaves 0x80, so the stop lasts while the shift is not
    // repeated.
    if ((c & 0x80) == 0)
        run(&moveForwardXY);
    if ((c & 0x7F) != 0) {
        setSelf8(S17::kFrameCue, c & 0x80);
        movePixelsByFacing(c & 0x7F);
    }
}
void slideStart() {
    advancePhase();
    setMotion(fixed(5.0), 0xFFFFD000u, 0, 0);
    // The slide moves on its first frame too. slideStep may end the move here, so nothing can
    // follow this call.
    slideStep();
}
constexpr Routine kSlideRows[] = {&slideStart, &slideStep};
constexpr RoutineTable kSlide{kSlideRows, "slot 17 move 0x14 phases"};

// --- move 0x16, the air gauge move ---

void airGaugeStart() {
    advancePhase();
    motionFromRecord(D17::kAirGaugeLaunch, 2, form17() ? 0 : 1, "slot 17 air gauge launches", false);
    setSelf8(S17::kAirborne, 1);
    step();
}
void airGaugeFlight() {
    // A nonzero cue holds the player in the air: the animation steps but position and speed stay.
    if (cue())
        return step();
    run(&moveForwardXY);
    if (negative(S17::kVelY) && !aboveFloor()) {
        setPhase(4);
        land();
        return animationSet0(17);
    }
    step();
}
constexpr Routine kAirGaugeRows[] = {&airGaugeStart, &airGaugeFlight, &slot17AnimateThenEndTagOpponent};
constexpr RoutineTable kAirGauge{kAirGaugeRows, "slot 17 move 0x16 phases"};

} // namespace

} // namespace board::slot17::moves

namespace board::slot17 {

void motionFromRecord(u32 table, u32 count, u32 index, const char* name, bool negateX) {
    // Records are 16 bytes, four longs each, so index 2 starts at byte 32.
    const BoardAddress at = chars2Data(table + 16 * checkedTableIndex(index, count, name));
    const u32 vx = read32(at), ax = read32(at + 4);
    setMotion(negateX ? 0u - vx : vx, negateX ? 0u - ax : ax, read32(at + 8), read32(at + 12));
}

void land() {
    // Speeds are left as they were; a caller that goes on moving has to set new ones.
    setSelf16(S17::kY, self16(S17::kFloorY));
    setSelf16(S17::kPosY, 0);
    setSelf8(S17::kAirborne, 0);
    run(&requestVoice230);
}

void tagOpponentAndEnd() {
    write8(selfOpponent() + S17::kHitTestDelay, 5);
    slot17EndMoveByHold();
}

bool roundStopsMoves() {
    // Yes from fightStateAllowsAction counts as a stop here. It is run only when the three flags
    // are all 0.
    return byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kFightInactive) != 0 ||
           byteAt(WorkRamGlobals::kChallengerInterrupt) != 0 || ask(&fightStateAllowsAction);
}

u16 frameX() {
    run(&getObjectFrameBlock);
    // getObjectFrameBlock returns its block in A3, so a caller's A3 does not survive this.
    return read16(gCpu.A3 + ScrollLayerField::kShownX);
}

s16 opponentScreenX() {
    return static_cast<s16>(read16(selfOpponent() + S17::kX) - frameX());
}

} // namespace board::slot17

namespace board {

void slot17EndMoveByHold() {
    if (self8(Slot17Field::kHold) != 0)
        return enterPlayerState04();
    returnToNeutral();
}

void slot17EndMoveTagOpponent() {
    if (animationEnded()) {
        write8(selfOpponent() + Slot17Field::kHitTestDelay, 5);
        return slot17EndMoveByHold();
    }
    // This test on each frame before the end is what sets this ending apart from
    // slot17AnimateThenEndTagOpponent.
    generic::run(&testOpponentState0CE);
    generic::step();
}

void slot17MoveXYWorld() {
    using S17 = Slot17Field;
    // Position takes the old speed and the speed changes afterwards, so the first frame moves by
    // the full launch speed.
    setSelf32(S17::kPosX, self32(S17::kPosX) + self32(S17::kVelX));
    setSelf32(S17::kPosY, self32(S17::kPosY) + self32(S17::kVelY));
    setSelf32(S17::kVelX, self32(S17::kVelX) + self32(S17::kAccelX));
    const u32 vy = self32(S17::kVelY), ay = self32(S17::kAccelY);
    const u32 sum = vy + ay;
    setSelf32(S17::kVelY, sum);
    // The flags are left as a 32-bit add of the y speed would leave them. 10.0 plus -0.375 carries
    // out of 32 bits, so flagCarry is -1.
    gCpu.flagResult = static_cast<s32>(sum);
    gCpu.flagCarry = sum < vy ? -1 : 0;
}

void slot17LoadFrameAtOffset(BoardAddress start, u32 offset) {
    using namespace slot17::moves;
    BoardAddress frame = start;
    u32 at = 0, frames = 0;
    for (; frames < kMaxFlurryFrames; ++frames) {
        // The offset is compared before the control byte is looked at, so the last frame of an
        // animation can still match. It must be an exact multiple of the frame size.
        if (at == offset) {
            gCpu.A0 = frame;
            return loadPlayerFrame();
        }
        const u8 control = read8(frame + PlayerFrame::kControl);
        if ((control & (kControlLinked | kControlLast)) != 0)
            break;
        frame += kPlayerFrameSize;
        at += kPlayerFrameSize;
    }
    // An offset on none of the animation's frames: its first frame, counted.
    checkedTableIndex(frames + 1, frames + 1, "slot 17 flurry frame offsets");
    gCpu.A0 = start;
    loadPlayerFrame();
}

void slot17Move00() {
    dispatchMovePhase(slot17::moves::kFlurry);
}

void slot17Move04() {
    dispatchMovePhase(slot17::moves::kDash);
}

void slot17Move02() {
    dispatchMovePhase(slot17::moves::kRise);
}

void slot17Move06() {
    dispatchMovePhase(slot17::moves::kLeap);
}

void slot17Move12() {
    dispatchMovePhase(slot17::moves::kButton15);
}

void slot17Move14() {
    // Form 17 never enters the phase table: its move plays the animation out, without the slide.
    if (slot17::form17())
        return slot17::moves::groundStep17();
    dispatchMovePhase(slot17::moves::kSlide);
}

void slot17Move16() {
    dispatchMovePhase(slot17::moves::kAirGauge);
}

void slot17AnimateThenEndTagOpponent() {
    if (animationEnded())
        return slot17::tagOpponentAndEnd();
    generic::step();
}

} // namespace board
