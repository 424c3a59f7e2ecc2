/*
 * Runs the special moves of character slot 1 as small state machines, with a table of phase
 * routines for each move. c1MoveDispatcher picks a wrapper from kC1MoveTable, and the wrapper
 * hands its own phase table to dispatchMovePhase. A typical start phase sets speeds, pulls and an
 * animation; later phases move the player and wait on a frame cue, a speed's sign or the floor
 * before calling advancePhase. What must last between calls sits in the player record behind the
 * self accessors, while gCpu registers carry arguments and results of the called routines. Row
 * order is therefore logic: moving or inserting a row changes where advancePhase leads.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot01_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board {

using F = PlayerField;

namespace {

// Animation numbers belong to a set. This 17 is started through set 0, whereas the strength-2 run
// reaches 17 (16 + 1) in set 1, so a number must not be moved between the two start calls.
constexpr u32 kC1LandingAnimation = 17;
constexpr u32 kC1FollowUpEndAnimation = 8;
constexpr s32 kC1FollowUpStep = 24; // pixels forward as the follow-up ends

// Positive means above the floor, zero on it and negative below it. Landing tests use <= 0 because
// a falling step can overshoot the floor line.
s16 c1HeightOverFloor() {
    return static_cast<s16>(static_cast<s16>(self16(F::kY)) - static_cast<s16>(self16(F::kFloorY)));
}

// --- move 0: the rising attack; the level-0 counter enters at phase 0x0A ---

constexpr u32 kC1RiseGauge = 9;
constexpr u32 kC1RiseFirstAnimation = 5;
constexpr u32 kC1CounterRiseAnimation = 24;

// Turns strengths 0, 2 and 4 into 0, 1 and 2. The result picks a table entry and is also added to
// a move's first animation number, so those animations must stay consecutive: strength 4 rises
// with 5 + 2 = 7.
u32 c1Half() {
    return self8(F::kStrength) / 2u;
}

void c1RiseStart() {
    advancePhase();
    setSelf8(F::kByte0CE, 1);
    generic::gainGauge(kC1RiseGauge);
    generic::run(&addMatchScore);
    setSelf32(F::kAccelX, generic::fixed(-0.5));
    setSelf32(F::kAccelY, generic::fixed(-0.375));
    // A negative level rises on the first row, every other level on the second.
    const u32 row = selfLevel() < 0 ? 0 : 6;
    // The 12 longs are two rows of three x/y pairs. Strength 4 at level 0 reads 6 + 2 * 2 = 10 for
    // x and 11 for y, the last pair; a strength of 6 would run past the table.
    setSelf32(F::kVelX, generic::tableLong(Slot1Data::kRiseSpeeds, 12, row + 2 * c1Half(), "c1RiseSpeeds"));
    setSelf32(F::kVelY,
              generic::tableLong(Slot1Data::kRiseSpeeds, 12, row + 2 * c1Half() + 1, "c1RiseSpeeds"));
    generic::animationSet1(c1Half() + kC1RiseFirstAnimation);
}

// The strength-4 rise leaves a trail of effect 44: subtype 7, 8 once it falls.
void c1RiseTrail(u8 subtype) {
    if (self8(F::kStrength) != 4)
        return;
    // The subtype travels to the effect routine in D2, so it has to be set right before the call.
    gCpu.D2 = subtype;
    generic::run(&spawnEffect44);
}

void c1RiseUp() {
    c1RiseTrail(7);
    // Position takes the old speed before the pull changes it, so the first step uses the full
    // starting speed. Swapping the two lines would shorten the rise.
    setSelf32(F::kPosY, self32(F::kPosY) + self32(F::kVelY));
    setSelf32(F::kVelY, self32(F::kVelY) + self32(F::kAccelY));
    generic::moveXByFacing(self32(F::kVelX));
    setSelf32(F::kVelX, self32(F::kVelX) + self32(F::kAccelX));
    // The forward speed, not the vertical one, ends this phase. The speed is kept unsigned and
    // must be cast to see its sign. From the counter's 11.0 with -0.5 per call, it turns negative
    // on the 23rd call.
    if (static_cast<s32>(self32(F::kVelX)) < 0)
        advancePhase();
    generic::step();
}

void c1RiseFall() {
    // The vertical speed can still be upward when this phase begins, since c1RiseUp leaves on the
    // forward speed. After the counter's 23 calls, 10.0 - 23 * 0.375 leaves 1.375, so subtype 7
    // goes on until the real descent.
    c1RiseTrail(static_cast<s32>(self32(F::kVelY)) < 0 ? 8 : 7);
    if (generic::fallStep()) {
        advancePhase();
        generic::landOnFloor();
        generic::run(&requestVoice230);
        // Landing undoes the state of the attack: the counter-hit flag and the byte that
        // c1RiseStart set are both cleared before the closing phase runs.
        setSelf8(F::kCounterHittable, 0);
        setSelf8(F::kByte0CE, 0);
        return generic::step();
    }
    // A cued frame is held in the air; the landing branch above steps regardless of the cue and so
    // releases it.
    if (self8(F::kFrameCue) == 0)
        generic::step();
}

void c1CounterRise() {
    if (self8(F::kFrameCue) != 0) {
        // Clearing the cue makes the effect appear once for the frame, even if the frame lasts for
        // several calls.
        setSelf8(F::kFrameCue, 0);
        generic::run(&spawnEffect5ForCharacter);
    }
    if (!animationEnded())
        return generic::step();
    // Phases count in twos, so 2 is the second row. The counter joins the ordinary rise there and
    // skips c1RiseStart, which is why speeds, pulls and animation are all set here.
    setSelf8(F::kSubState, 2);
    setSelf32(F::kVelX, generic::fixed(11.0));
    setSelf32(F::kAccelX, generic::fixed(-0.5));
    setSelf32(F::kVelY, generic::fixed(10.0));
    setSelf32(F::kAccelY, generic::fixed(-0.375));
    generic::animationSet1(kC1CounterRiseAnimation);
}

// The last row is reached by entering at phase 0x0A (row 5 times 2), not by the normal run, which
// finishes in endSpecialMove just before it. Adding a row ahead of it would shift that entry.
constexpr Routine kC1RiseRows[] = {
    &c1RiseStart, &waitFrameEventThenAirborne, &c1RiseUp, &c1RiseFall, &endSpecialMove, &c1CounterRise};
constexpr RoutineTable kC1RiseTable{kC1RiseRows, "slot 1 move 0 phases"};

// --- move 8: the rising gauge move ---

constexpr u32 kC1RisingGaugeAnimation = 31;
constexpr u32 kC1RisingGaugeAirAnimation = 34;
constexpr u32 kC1RisingGaugeFallAnimation = 52;
constexpr u8 kC1ExclusiveAll = 0xFF;
constexpr u16 kC1SpeedUpInputs = 0x770F; // any button or direction newly pressed

void c1RisingGaugeStart() {
    advancePhase();
    generic::run(&spawnTrailCopiesB);
    generic::run(&testAttackBoxes);
    generic::run(&addMatchScoreByStrength);
    // The vertical speed is prepared here but first used in c1RisingGaugeClimb; until then the
    // frames place the player directly.
    setSelf32(F::kAccelY, generic::fixed(-0.375));
    setSelf32(F::kVelY, generic::tableLong(Slot1Data::kRiseHeights, 3, c1Half(), "c1RiseHeights"));
    generic::animationSet1(c1Half() + kC1RisingGaugeAnimation);
}

// The rising frames set y from the cue and carry two frame events: 2 the freeze, 1 the sparks.
void c1RisingGaugeRiseStep() {
    // Height is set from the floor afresh on each call rather than added up, so repeated calls on
    // one frame leave the player at the same place.
    setSelf16(F::kY,
              static_cast<u16>(static_cast<s16>(self16(F::kFloorY)) + c1RiseOffset(self8(F::kFrameCue))));
    const u8 event = self8(F::kFrameWord);
    if (event == 2) {
        // The event byte is cleared as it is handled, so a frame that stays up for several calls
        // fires its event once.
        setSelf8(F::kFrameWord, 0);
        setSelf8(F::kExclusiveRun, 0);
        generic::run(&setOpponentByte5F);
        setSelf8(F::kInvulnerableTimer,
                 generic::tableByte(Slot1Data::kFreezeC, 4, generic::freezeIndex(), "c1FreezeC"));
    } else if (event == 1) {
        setSelf8(F::kFrameWord, 0);
        gCpu.D0 = static_cast<u16>(-24);
        gCpu.D1 = 28;
        generic::run(&spawnEffect7ByStrength);
    }
}

void c1RisingGaugeFlash() {
    generic::step();
    if (self8(F::kFrameCue) == 0)
        return;
    advancePhase();
    // The exclusive run starts as 1 with the force-strong flag and as 0xFF without it. It is
    // cleared later by frame event 2 in c1RisingGaugeRiseStep, so the animation must carry that
    // event.
    setSelf8(F::kExclusiveRun, self8(F::kForceStrong) != 0 ? 1 : kC1ExclusiveAll);
    // The first cued frame is handled in the same call that finds it, so its height and any event
    // on it are not put off until the next phase runs.
    c1RisingGaugeRiseStep();
}

void c1RisingGaugeRise() {
    generic::step();
    if (!animationEnded())
        return c1RisingGaugeRiseStep();
    advancePhase();
    // From here the stored speed carries the player instead of the frame offsets, so the airborne
    // flag goes up together with the air animation.
    setSelf8(F::kAirborne, 1);
    generic::animationSet1(c1Half() + kC1RisingGaugeAirAnimation);
}

void c1RisingGaugeClimb() {
    setSelf32(F::kPosY, self32(F::kPosY) + self32(F::kVelY));
    setSelf32(F::kVelY, self32(F::kVelY) + self32(F::kAccelY));
    // The top is reached when the speed drops below zero; a speed of exactly zero still counts as
    // climbing. fallAndLand then continues with the same speed and pull.
    if (static_cast<s32>(self32(F::kVelY)) < 0) {
        advancePhase();
        return generic::animationSet1(c1Half() + kC1RisingGaugeFallAnimation);
    }
    // Pressing (or the computer's chance) cuts the frame short: the animation runs faster.
    bool hurry = false;
    if (selfIsCpu()) {
        // testRandomBit takes its mask table through A1 and answers in flagResult, so the
        // computer's branch never looks at the pressed buttons.
        gCpu.A1 = chars1Data(Slot1Data::kChanceMasks);
        generic::run(&testRandomBit);
        hurry = gCpu.flagResult != 0;
    } else {
        hurry = (self16(F::kPressedButtons) & kC1SpeedUpInputs) != 0;
    }
    // The timer has to be shortened before the step below, which then works on the shortened
    // frame. The climb's speed is untouched: pressing changes the animation, not the height.
    if (hurry)
        setSelf8(F::kFrameTimer, 1);
    generic::step();
}

constexpr Routine kC1RisingGaugeRows[] = {&c1RisingGaugeStart, &c1RisingGaugeFlash, &c1RisingGaugeRise,
                                          &c1RisingGaugeClimb, &fallAndLand,        &endAttackToNeutral};
constexpr RoutineTable kC1RisingGaugeTable{kC1RisingGaugeRows, "slot 1 move 8 phases"};

// --- moves 0x0C and 0x14: the roll and the hop ---

constexpr u8 kC1DodgeDamage = 2; // +0x294: damage taken x1.25 while rolling or hopping
constexpr u8 kC1DodgeHitDelay = 2;
constexpr u32 kC1RollAnimation = 28;
constexpr u32 kC1HopAnimation = 45;
constexpr s32 kC1HopStep = 20;

void c1RollStart() {
    advancePhase();
    setSelf8(F::kByte0CE, 1);
    setSelf8(F::kDamageMultiplier, kC1DodgeDamage);
    setSelf8(F::kHitTestDelay, kC1DodgeHitDelay);
    setSelf8(F::kCounterHittable, 0);
    setSelf8(F::kAirborne, 1);
    generic::run(&addMatchScore);
    // This speed already carries its direction, so rollStep adds it straight to x. The rise and
    // the run store a forward speed instead and apply the facing through moveXByFacing; mixing the
    // two would send one side the wrong way.
    setSelf32(F::kVelX, generic::byFacing(generic::fixed(4.0)));
    generic::animationSet1(c1Half() + kC1RollAnimation);
}

constexpr Routine kC1RollRows[] = {&c1RollStart, &rollStep};
constexpr RoutineTable kC1RollTable{kC1RollRows, "slot 1 move 0x0C phases"};

void c1HopStart() {
    advancePhase();
    setSelf8(F::kByte0CE, 1);
    setSelf8(F::kDamageMultiplier, kC1DodgeDamage);
    setSelf16(F::kPosY, 0);
    setSelf8(F::kAirborne, 1);
    setSelf32(F::kVelX, generic::byFacing(generic::fixed(4.0)));
    generic::animationSet1(kC1HopAnimation);
}

void c1HopStep() {
    generic::step();
    // Here the phase ends when the cue falls to zero, the reverse of c1HopBack, which waits for a
    // cue. The animation must therefore begin with cued frames.
    if (self8(F::kFrameCue) == 0) {
        advancePhase();
        generic::movePixelsByFacing(kC1HopStep);
        generic::run(&spawnBounceDust);
        generic::run(&requestVoice233);
    }
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
}

void c1HopBack() {
    generic::step();
    if (self8(F::kFrameCue) == 0)
        return;
    advancePhase();
    setSelf32(F::kVelY, generic::fixed(3.0));
    setSelf32(F::kAccelY, generic::fixed(-0.375));
    // Away from the facing.
    setSelf32(F::kVelX, self8(F::kFacing) == 0 ? generic::fixed(3.5) : generic::fixed(-3.5));
}

void c1HopLand() {
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    // The pull is added before the move here, unlike in fallAndLand. Starting at floor level with
    // 3.0 and -0.375, the first call rises 2.625, so the landing test does not fire at once; the
    // 15th call comes back to height 0 after drifting 52.5 pixels.
    setSelf32(F::kVelY, self32(F::kVelY) + self32(F::kAccelY));
    setSelf32(F::kPosY, self32(F::kPosY) + self32(F::kVelY));
    if (c1HeightOverFloor() > 0)
        return generic::step();
    advancePhase();
    generic::landOnFloor();
    generic::run(&requestVoice230);
    generic::animationSet0(kC1LandingAnimation);
}

constexpr Routine kC1HopRows[] = {&c1HopStart, &c1HopStep, &c1HopBack, &c1HopLand, &finishMoveToNeutral};
constexpr RoutineTable kC1HopTable{kC1HopRows, "slot 1 move 0x14 phases"};

// --- moves 0x0E and 0x10: the button-15 pose and the counter follow-up ---

void c1PoseMoveEnd() {
    if (animationEnded())
        return returnToNeutral();
    setSelf8(F::kFrameCue, 0);
    generic::step();
}

constexpr Routine kC1PoseMoveRows[] = {&startButton15Move, &c1PoseMoveEnd};
constexpr RoutineTable kC1PoseMoveTable{kC1PoseMoveRows, "slot 1 move 0x0E phases"};

constexpr Routine kC1FollowUpRows[] = {&c1CounterFollowUp, &endAnimationToNeutral};
constexpr RoutineTable kC1FollowUpTable{kC1FollowUpRows, "slot 1 move 0x10 phases"};

// --- move 0x12: the gauge-mode activation ---

constexpr u8 kC1ActivationFrames = 30;

void c1ActivationFlash() {
    if (self8(F::kFrameWord) != 0) {
        // The frame word is left as it is; it is the phase change that keeps the flash from
        // starting twice.
        advancePhase();
        setSelf8(F::kExclusiveRun, kC1ExclusiveAll);
        setSelf8(F::kScriptTimer, kC1ActivationFrames);
        const bool inAir = self8(F::kAirborne) != 0;
        // The offsets of the effect go through D0 and D1 and differ between air and ground, so the
        // airborne flag is read before the call.
        gCpu.D0 = static_cast<u16>(inAir ? -5 : -36);
        gCpu.D1 = inAir ? 69 : 85;
        generic::run(&spawnEffect43);
        // Partly entered commands are wiped at the flash, so steps gathered before it cannot
        // complete a command afterwards.
        clearCommandStepStatesB();
    }
    generic::step();
}

constexpr Routine kC1ActivationRows[] = {&startGaugeModeActivation, &c1ActivationFlash,
                                         &finishGaugeModeActivation};
constexpr RoutineTable kC1ActivationTable{kC1ActivationRows, "slot 1 move 0x12 phases"};

// --- move 0x0A: the running gauge move ---

constexpr u32 kC1RunAnimation = 16;
constexpr u8 kC1RunHitDelay = 2;

void c1RunStart() {
    advancePhase();
    setSelf32(F::kVelX, generic::fixed(8.0));
    setSelf32(F::kAccelX, generic::fixed(-0.5));
    generic::run(&spawnTrailCopiesB);
    generic::run(&testAttackBoxes);
    generic::run(&addMatchScoreByStrength);
    generic::animationSet1(c1Half() + kC1RunAnimation);
}

void c1RunFlash() {
    generic::step();
    if (self8(F::kFrameCue) == 0)
        return;
    advancePhase();
    setSelf8(F::kExclusiveRun, self8(F::kForceStrong) != 0 ? 1 : kC1ExclusiveAll);
    gCpu.D0 = static_cast<u16>(-24);
    gCpu.D1 = 28;
    generic::run(&spawnEffect7ByStrength);
}

void c1Run() {
    generic::step();
    // Renewed on every call of this phase, so the delay stays at 2 for as long as the run lasts.
    setSelf8(F::kHitTestDelay, kC1RunHitDelay);
    // The cue steers the run: negative starts the leap, 2 restarts the speed, any other non-zero
    // value holds the player in place, and zero lets the player slide.
    const s8 cue = static_cast<s8>(self8(F::kFrameCue));
    if (cue < 0) {
        // The leap off the run.
        advancePhase();
        setSelf32(F::kAccelX, generic::fixed(-0.5));
        setSelf32(F::kAccelY, generic::fixed(-0.375));
        setSelf32(F::kVelX, generic::tableLong(Slot1Data::kRunSpeeds, 6, 2 * c1Half(), "c1RunSpeeds"));
        setSelf32(F::kVelY, generic::tableLong(Slot1Data::kRunSpeeds, 6, 2 * c1Half() + 1, "c1RunSpeeds"));
        return;
    }
    if (cue == 2) {
        setSelf8(F::kFrameCue, 0);
        // A cue of 2 gives the run a fresh push, whatever speed was left. Without another push,
        // 8.0 falling by 0.5 per call covers 68 pixels before it stops.
        setSelf32(F::kVelX, generic::fixed(8.0));
        setSelf32(F::kAccelX, generic::fixed(-0.5));
    }
    // The byte is read again because the branch above may have just cleared it; testing the saved
    // cue would skip the movement on the frame that restarts the speed.
    if (self8(F::kFrameCue) != 0)
        return;
    // The exclusive run doubles as a one-time latch: the first sliding frame ends it and grants
    // the invulnerable time, and later frames find it zero.
    if (self8(F::kExclusiveRun) != 0) {
        setSelf8(F::kExclusiveRun, 0);
        generic::run(&setOpponentByte5F);
        setSelf8(F::kInvulnerableTimer,
                 generic::tableByte(Slot1Data::kFreezeD, 4, generic::freezeIndex(), "c1FreezeD"));
    }
    generic::moveXByFacing(self32(F::kVelX));
    setSelf32(F::kVelX, self32(F::kVelX) + self32(F::kAccelX));
    // Speed and pull are both zeroed once the speed goes negative; otherwise the slide would turn
    // into a backward run.
    if (static_cast<s32>(self32(F::kVelX)) < 0) {
        setSelf32(F::kVelX, 0);
        setSelf32(F::kAccelX, 0);
    }
}

// The leap sets its speeds in c1Run, so the rows after it must follow directly: slide, rise until
// falling, land, then return to neutral.
constexpr Routine kC1RunRows[] = {&c1RunStart,  &c1RunFlash,        &c1Run, &airSlideStep, &riseUntilFalling,
                                  &fallAndLand, &endAttackToNeutral};
constexpr RoutineTable kC1RunTable{kC1RunRows, "slot 1 move 0x0A phases"};

// --- move 0x16: the full-gauge move ---

constexpr u8 kC1FullGaugeFreeze = 12;

void c1FullStart() {
    advancePhase();
    generic::run(&spawnTrailCopiesB);
    generic::run(&testAttackBoxes);
    generic::run(&addMatchScoreByStrength);
    generic::animationSet1(48);
}

void c1FullFlash() {
    generic::step();
    if (self8(F::kFrameCue) == 0)
        return;
    advancePhase();
    setSelf8(F::kExclusiveRun, self8(F::kForceStrong) != 0 ? 1 : kC1ExclusiveAll);
    gCpu.D0 = 26;
    gCpu.D1 = 26;
    generic::run(&spawnEffect7ByStrength);
}

void c1FullRelease() {
    generic::step();
    // The release waits for the cue to go back to zero after c1FullFlash saw it set, so the
    // exclusive run lasts as long as the cued frames.
    if (self8(F::kFrameCue) != 0)
        return;
    advancePhase();
    setSelf8(F::kExclusiveRun, 0);
    generic::run(&setOpponentByte5F);
    // Invulnerable time is granted only without the force-strong flag.
    if (self8(F::kForceStrong) == 0)
        setSelf8(F::kInvulnerableTimer, kC1FullGaugeFreeze);
}

// The frame byte +0x34 is a pixel step on a cued frame; a negative cue ends the walk.
void c1FullWalk() {
    generic::step();
    const u8 cue = self8(F::kFrameCue);
    if (cue == 0)
        return;
    if (static_cast<s8>(cue) < 0)
        advancePhase();
    // Clearing the cue limits the walk to one step per cued frame. The negative cue still takes
    // its own step before the next phase, and a frame word of 0xFC steps back 4 pixels.
    setSelf8(F::kFrameCue, 0);
    generic::movePixelsByFacing(static_cast<s8>(self8(F::kFrameWord)));
}

void c1FullLeap() {
    advancePhase();
    setSelf16(F::kPosY, 0);
    setSelf8(F::kAirborne, 1);
    setSelf32(F::kVelX, generic::fixed(6.0));
    setSelf32(F::kAccelX, generic::fixed(-0.3125));
    setSelf32(F::kVelY, generic::fixed(8.0));
    setSelf32(F::kAccelY, generic::fixed(-0.1875));
    generic::animationSet1(49);
}

void c1FullSpin() {
    // The spin covers its ground by the signed frame word on each call; the speeds set in
    // c1FullLeap first act on the call where the animation has ended.
    generic::movePixelsByFacing(static_cast<s8>(self8(F::kFrameWord)));
    if (!animationEnded())
        return generic::step();
    generic::run(&moveForwardXYB);
    advancePhase();
    setSelf8(Slot1Field::kAnimationCountdown, 4);
    generic::animationSet1(50);
}

void c1FullArc() {
    generic::run(&moveForwardXYB);
    if (static_cast<s32>(self32(F::kVelX)) >= 0)
        return generic::step();
    advancePhase();
    // With forward speed and pull at zero the player no longer drifts forward. The vertical speed
    // is kept, and only its pull is made stronger.
    setSelf32(F::kVelX, 0);
    setSelf32(F::kAccelX, 0);
    setSelf32(F::kAccelY, generic::fixed(-0.21875));
    generic::animationSet1(51);
}

void c1FullFall() {
    generic::run(&moveAndTestFloor);
    // A set carry means the floor has not been reached yet. The phase then leaves without a step
    // of its own.
    if (gCpu.flagCarry != 0)
        return;
    generic::run(&requestVoice230);
    generic::landOnFloor();
    advancePhase();
    generic::animationSet1(19);
}

constexpr Routine kC1FullRows[] = {&c1FullStart, &c1FullFlash, &c1FullRelease,
                                   &c1FullWalk,  &c1FullLeap,  &c1FullSpin,
                                   &c1FullArc,   &c1FullFall,  &endAttackToNeutral};
constexpr RoutineTable kC1FullTable{kC1FullRows, "slot 1 move 0x16 phases"};

// --- move 2: the projectile ---

constexpr u8 kC1ShotType = 1;
constexpr u8 kC1ShotPower = 11;
constexpr u32 kC1ShotAnimation = 20;

void c1ShotStart() {
    advancePhase();
    setSelf8(F::kByte0CE, 1);
    generic::gainGauge(4);
    generic::run(&addMatchScore);
    generic::animationSet1(kC1ShotAnimation + c1Half());
}

void c1MakeShot(bool second) {
    const BoardAddress player = gCpu.A6;
    const bool made = spawnProjectileObject(kC1ShotType, 0, 0, 0, 0);
    // The player's address is put back before the result is tested, so the failed path restores it
    // too. The self accesses that follow depend on it.
    gCpu.A6 = player;
    if (!made)
        return;
    // On success the new projectile's address is in A4; nothing may overwrite it before the writes
    // below.
    const BoardAddress shot = gCpu.A4;
    write8(shot + ProjectileField::kPowerDelay, 2);
    write8(shot + ProjectileField::kPowerPeriod, 8);
    write8(shot + ProjectileField::kPower, kC1ShotPower);
    // The companion leaves later by the low byte of the companion length, while the first shot
    // keeps the launch delay it was created with.
    if (second)
        write8(shot + ProjectileField::kLaunchDelay, static_cast<u8>(self16(F::kCompanionLength)));
}

void c1ShotThrow() {
    generic::step();
    if (self8(F::kFrameCue) == 0)
        return;
    advancePhase();
    setSelf8(F::kScriptTimer, 3);
    c1MakeShot(false);
    // The second shot needs gauge mode and a mode length that covers the companion length; equal
    // lengths are enough.
    if (self8(F::kGaugeModeActive) != 0 && self16(F::kModeLength) >= self16(F::kCompanionLength))
        c1MakeShot(true);
}

constexpr Routine kC1ShotRows[] = {&c1ShotStart, &c1ShotThrow, &animateToNeutralWithTimedCancel};
constexpr RoutineTable kC1ShotTable{kC1ShotRows, "slot 1 move 2 phases"};

// --- move 4: the jumping attack ---

constexpr u32 kC1JumpAnimation = 25;
constexpr u32 kC1JumpFallAnimation = 10;
constexpr u32 kC1JumpEndAnimation = 9;

void c1JumpStart() {
    advancePhase();
    setSelf8(F::kByte0CE, 1);
    generic::gainGauge(6);
    generic::run(&addMatchScore);
    setSelf16(F::kPosY, 0);
    setSelf32(F::kVelY, generic::fixed(4.0));
    setSelf8(F::kAirborne, 1);
    setSelf32(F::kAccelY, generic::fixed(-0.375));
    setSelf32(F::kVelX,
              generic::byFacing(generic::tableLong(Slot1Data::kJumpSpeeds, 3, c1Half(), "c1JumpSpeeds")));
    generic::animationSet1(c1Half() + kC1JumpAnimation);
}

void c1JumpRise() {
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    // The result is ignored here because the phase is meant to end at the top of the jump, when
    // the vertical speed drops below zero, and the floor is left to genericJumpFall.
    generic::fallStep();
    if (static_cast<s32>(self32(F::kVelY)) >= 0)
        return generic::step();
    advancePhase();
    // Stronger jumps hover longer. c1JumpHover leaves when the count drops below zero, so strength
    // 0 stores 1 and waits for two animation ends, while strength 4 stores 3 and waits for four.
    setSelf8(Slot1Field::kAnimationCountdown, static_cast<u8>(c1Half() + 1));
    generic::animationSet1(c1Half() + kC1JumpFallAnimation);
}

// Counts animation ends; past the last one the closing animation.
void c1JumpHover() {
    if (animationEnded()) {
        const u8 left = static_cast<u8>(self8(Slot1Field::kAnimationCountdown) - 1);
        setSelf8(Slot1Field::kAnimationCountdown, left);
        if (static_cast<s8>(left) < 0) {
            advancePhase();
            generic::animationSet1(kC1JumpEndAnimation);
        }
    }
    // Only x moves while hovering, so the height stays where c1JumpRise left it. This also runs on
    // the call that starts the closing animation.
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    generic::step();
}

constexpr Routine kC1JumpRows[] = {&c1JumpStart, &c1JumpRise, &c1JumpHover, &genericJumpFall,
                                   &endAttackToNeutral};
constexpr RoutineTable kC1JumpTable{kC1JumpRows, "slot 1 move 4 phases"};

// --- move 6: the air attack ---

constexpr s16 kC1HighStart = 48;     // a fall that starts lower than this is not a high attack
constexpr s16 kC1HighForgotten = 32; // falling this near the floor the attack no longer counts as high
constexpr u32 kC1AirAnimation = 14;
constexpr u32 kC1AirSecondAnimation = 9;
constexpr u32 kC1AirFallAnimation = 33;

bool c1Falling() {
    return static_cast<s32>(self32(F::kVelY)) < 0;
}

void c1AirStart() {
    advancePhase();
    setSelf8(Slot1Field::kHighAirAttack, 0);
    setSelf8(F::kByte0CE, 1);
    // Splits the start three ways: rising gives the sound but no high flag, falling from 48 or
    // more gives both, and falling from below 48 gives neither.
    const bool lowFall = c1Falling() && c1HeightOverFloor() < kC1HighStart;
    if (c1Falling() && !lowFall)
        setSelf8(Slot1Field::kHighAirAttack, 1);
    if (!lowFall) {
        gCpu.D0 = 9;
        generic::run(&requestMoveSound);
    }
    generic::gainGauge(6);
    generic::run(&addMatchScore);
    const u32 d = generic::tableLong(Slot1Data::kAirSpeeds, 6, 2 * c1Half(), "c1AirSpeeds");
    setSelf32(F::kAccelY, generic::tableLong(Slot1Data::kAirSpeeds, 6, 2 * c1Half() + 1, "c1AirSpeeds"));
    s32 vx = static_cast<s32>(self32(F::kVelX));
    if (static_cast<s8>(self8(F::kMoveDirection)) < 0)
        vx >>= 1;
    // The table value adds speed in the direction of travel, and facing decides only at a
    // standstill. With 1.0 from the table, -6.0 becomes -7.0, or -4.0 after the halving above.
    if (vx > 0 || (vx == 0 && self8(F::kFacing) == 1))
        vx += static_cast<s32>(d);
    else
        vx -= static_cast<s32>(d);
    setSelf32(F::kVelX, static_cast<u32>(vx));
    setSelf8(Slot1Field::kAnimationCountdown, 3);
    generic::animationSet1(kC1AirAnimation);
}

// Every airborne phase moves first; on the floor the move lands instead.
bool c1AirLanded() {
    generic::run(&moveAndTestFloor);
    if (gCpu.flagCarry != 0)
        return false;
    c1LandFromAir();
    return true;
}

void c1AirFirst() {
    if (c1AirLanded())
        return;
    if (animationEnded()) {
        const u8 left = static_cast<u8>(self8(Slot1Field::kAnimationCountdown) - 1);
        setSelf8(Slot1Field::kAnimationCountdown, left);
        // Leaves on exactly zero, so the 3 set at the start means three animation ends, unlike the
        // jump's hover, which counts past zero.
        if (left == 0) {
            advancePhase();
            return generic::animationSet1(kC1AirSecondAnimation);
        }
    }
    generic::step();
}

void c1AirSecond() {
    if (c1AirLanded())
        return;
    if (animationEnded()) {
        advancePhase();
        return generic::animationSet0(kC1AirFallAnimation);
    }
    generic::step();
}

void c1AirFall() {
    if (!c1AirLanded())
        airMoveFallStep();
}

constexpr Routine kC1AirRows[] = {&c1AirStart, &c1AirFirst, &c1AirSecond, &c1AirFall, &endAttackToNeutral};
constexpr RoutineTable kC1AirTable{kC1AirRows, "slot 1 move 6 phases"};

// --- the dispatcher ---

constexpr Routine kC1MoveRows[] = {
    &c1RisingAttack,        &c1ProjectileMove,      &c1JumpingAttack, &c1AirAttackMove,
    &c1RisingGaugeMove,     &c1RunningGaugeMove,    &c1Roll,          &c1PoseMove,
    &c1CounterFollowUpMove, &c1GaugeModeActivation, &c1Hop,           &c1FullGaugeMove};
constexpr RoutineTable kC1MoveTable{kC1MoveRows, "slot 1 moves"};
static_assert(sizeof kC1MoveRows / sizeof kC1MoveRows[0] == kC1MoveEnd / 2);

} // namespace

void c1MoveDispatcher() {
    dispatchMove(kC1MoveTable);
}

void c1ProjectileMove() {
    dispatchMovePhase(kC1ShotTable);
}

void c1JumpingAttack() {
    dispatchMovePhase(kC1JumpTable);
}

void c1AirAttackMove() {
    dispatchMovePhase(kC1AirTable);
    // Checked after the phase has moved the player. A fall begun at 60 keeps the high flag down to
    // 32 and loses it at 31, and a flag cleared here is not set again by the later phases.
    if (c1Falling() && c1HeightOverFloor() < kC1HighForgotten)
        setSelf8(Slot1Field::kHighAirAttack, 0);
}

void c1FullGaugeMove() {
    dispatchMovePhase(kC1FullTable);
}

void c1RunningGaugeMove() {
    dispatchMovePhase(kC1RunTable);
}

void c1GaugeModeActivation() {
    dispatchMovePhase(kC1ActivationTable);
}

void c1PoseMove() {
    dispatchMovePhase(kC1PoseMoveTable);
}

void c1CounterFollowUpMove() {
    dispatchMovePhase(kC1FollowUpTable);
}

void c1Roll() {
    dispatchMovePhase(kC1RollTable);
}

void c1Hop() {
    dispatchMovePhase(kC1HopTable);
}

void c1RisingGaugeMove() {
    dispatchMovePhase(kC1RisingGaugeTable);
}

void c1RisingAttack() {
    dispatchMovePhase(kC1RiseTable);
}

void c1StepKick() {
    stepPlayerAnimation();
    if (animationEnded())
        return returnToNeutral();
    // The frame's cue is the pixels this frame steps forward.
    generic::movePixelsByFacing(self8(F::kFrameCue));
    setSelf8(F::kFrameCue, 0);
}

void c1CounterFollowUp() {
    if (self8(F::kFrameCue) != 0) {
        setSelf8(F::kFrameCue, 0);
        // The player's address is held across the spawn, since every self access below relies on
        // it.
        const BoardAddress player = gCpu.A6;
        spawnEffect5ForCharacter();
        gCpu.A6 = player;
    }
    if (!animationEnded())
        return stepPlayerAnimation();
    advancePhase();
    const u32 step = static_cast<u32>(kC1FollowUpStep) << 16;
    // The step is 24 whole pixels in 16.16 form. Subtracting it through unsigned wraparound gives
    // the same bits as adding -24.0.
    setSelf32(F::kPosX, self32(F::kPosX) + (self8(F::kFacing) != 0 ? step : 0u - step));
    gCpu.D0 = kC1FollowUpEndAnimation;
    startPlayerAnimationSet1();
}

// Clears 16 longs except the two at 0x30 and 0x34, then the 16 bytes of the second block. The kept
// pair covers eight bytes, so both offsets must be skipped together.
void clearCommandStepStatesB() {
    for (u32 off = 0; off < 0x40; off += 4) {
        // Command 29's step state (+0x1B0) survives the activation.
        if (off == 0x30 || off == 0x34)
            continue;
        setSelf32(F::kCommandStates + off, 0);
    }
    for (u32 off = 0; off < 0x10; off += 4)
        setSelf32(F::kCommandStatesB + off, 0);
}

// Slot 1's steps that slots 2 and 12 run as well.

void fallAndLand() {
    setSelf32(F::kPosY, self32(F::kPosY) + self32(F::kVelY));
    setSelf32(F::kVelY, self32(F::kVelY) + self32(F::kAccelY));
    if (c1HeightOverFloor() <= 0) {
        advancePhase();
        setSelf8(F::kAirborne, 0);
        // The last step may end below the floor, so y is set to the floor itself.
        setSelf16(F::kY, self16(F::kFloorY));
        setSelf8(F::kCounterHittable, 0);
        requestVoice230();
        return stepPlayerAnimation();
    }
    // In the air the animation holds on a cued frame until the landing.
    if (self8(F::kFrameCue) == 0)
        stepPlayerAnimation();
}

void rollStep() {
    // The end is tested before moving, so the call that leaves the roll adds no further distance
    // and sets the grab protection before changing state.
    if (animationEnded()) {
        setOpponentGrabProtection();
        return enterPlayerState04();
    }
    // Cued frames hold the player in place while the animation goes on; the roll travels on the
    // uncued ones.
    if (self8(F::kFrameCue) == 0)
        setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    stepPlayerAnimation();
}

void airMoveFallStep() {
    stepPlayerAnimation();
}

void c1LandFromAir() {
    advancePhase();
    // Only a player still flagged airborne lands with the voice.
    if (self8(F::kAirborne) != 0)
        requestVoice230();
    // Cleared after the voice test above, so a second landing in a following phase of the air
    // attack stays silent.
    setSelf8(F::kAirborne, 0);
    setSelf16(F::kY, self16(F::kFloorY));
    setSelf16(F::kPosY, 0);
    setSelf8(F::kCounterHittable, 0);
    gCpu.D0 = kC1LandingAnimation;
    startPlayerAnimationSet0();
}

} // namespace board
