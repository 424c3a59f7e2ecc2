/*
 * Plays the special moves of one character, one phase handler per call. genericMoveDispatcher
 * hands kMoveTable to dispatchMove, the chosen row hands its own table to dispatchMovePhase, and
 * the handler found there changes the player record at A6. Move and phase numbers go up in twos,
 * so phase 0x0A is row 5 of its table. No C++ variable lives from call to call: speeds,
 * countdowns, cues and the phase sit in the record, where a handler leaves them for the next one.
 * A typical move starts an animation, waits for its cues, and ends in a step that returns to
 * neutral.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;

namespace {

using P = ProjectileField;

constexpr u8 kFreezeAll = 0xFF; // +0xAB: the other records stand still (1 while a forced strength)

// The flash phases store this value, and the freeze phase that follows must write 0 to let the
// other records move again.
u8 exclusiveValue() {
    return self8(G::kForceStrong) != 0 ? 1 : kFreezeAll;
}
// Turns the strength into a table index or an animation offset: strengths 0, 2 and 4 give 0, 1 and
// 2, the last index of the three-entry tables.
u32 half() {
    return strength() / 2u;
}
void score() {
    run(&addMatchScore);
}
void scoreByStrength() {
    run(&addMatchScoreByStrength);
}
// The offsets are signed but go in as 16-bit words, so the cast keeps the sign from spreading into
// the upper half of D0 and D1.
void spawnStrengthSparks(Routine spawner, s16 dx, s16 dy) {
    gCpu.D0 = static_cast<u16>(dx);
    gCpu.D1 = static_cast<u16>(dy);
    run(spawner);
}
void land() {
    landOnFloor();
    run(&requestVoice230);
}
bool cueUp() {
    return self8(G::kFrameCue) != 0;
}
// The cue is a signed byte: 0x80 to 0xFF counts as up in cueUp but not as positive here. The rush
// uses that difference to tell its cues apart.
bool cuePositive() {
    return static_cast<s8>(self8(G::kFrameCue)) > 0;
}

// A type-0 projectile of the thrower's side (none free: nothing is thrown); A4 = it when made.
bool throwProjectile(u8 subtype, u8 variant, u8 collisionClass, u16 hitsLeft) {
    if (!spawnProjectileObject(0, subtype, variant, collisionClass, hitsLeft))
        return false;
    // The new record is in A4 and stays there on return, so callers can write more fields to it,
    // but only after a true result.
    const BoardAddress shot = gCpu.A4;
    write8(shot + P::kPowerDelay, 2);
    write8(shot + P::kPowerPeriod, 8);
    return true;
}

// --- move 0: the rising attack; the gauge counter enters at phase 0x0A ---

void riseStart() {
    // Speeds are set here but not used yet: the next phase waits for the cue to clear before it
    // marks the player airborne, and riseUp is the first to move.
    advancePhase();
    setSelf8(G::kByte0CE, 1);
    gainGauge(static_cast<s32>(half()) + 7);
    score();
    setSelf32(G::kAccelX, fixed(-0.5));
    setSelf32(G::kAccelY, fixed(-0.375));
    // The table holds pairs, x speed then y speed, one pair per strength: half() of 2 reads
    // entries 4 and 5 of the 6.
    setSelf32(G::kVelX, tableLong(GenericData::kGenericRiseSpeeds, 6, 2 * half(), "genericRiseSpeeds"));
    setSelf32(G::kVelY, tableLong(GenericData::kGenericRiseSpeeds, 6, 2 * half() + 1, "genericRiseSpeeds"));
    animationSet1(half() + 4);
}

void riseLanding() {
    advancePhase();
    land();
    setSelf8(G::kCounterHittable, 0);
    setSelf8(G::kByte0CE, 0);
    step();
}

// Forward speed is kept unsigned by side and turned by the facing at each step. When it drops
// below zero the phase ends, and riseFall has no x motion, so the player does not drift back. The
// counter's 8.0 with -0.5 a step goes negative on the 17th step, after 68 pixels.
void riseUp() {
    if (fallStep())
        return riseLanding();
    moveXByFacing(self32(G::kVelX));
    setSelf32(G::kVelX, self32(G::kVelX) + self32(G::kAccelX));
    if (static_cast<s32>(self32(G::kVelX)) < 0)
        advancePhase();
    step();
}

// The animation is held on its frame while the cue is set, and riseLanding steps it on again.
void riseFall() {
    if (fallStep())
        return riseLanding();
    if (self8(G::kFrameCue) == 0)
        step();
}

// Entry for the counter at phase 0x0A. It skips riseStart, and with it the gauge gain, the score
// and the speed table, then joins the normal rise at phase 2 with fixed speeds.
void counterRise() {
    if (cueUp()) {
        // Clearing the cue makes the effect appear once, since this handler runs again until the
        // animation ends.
        setSelf8(G::kFrameCue, 0);
        run(&spawnEffect5ForCharacter);
    }
    if (!animationEnded())
        return step();
    setPhase(2);
    setSelf32(G::kVelX, fixed(8.0));
    setSelf32(G::kAccelX, fixed(-0.5));
    setSelf32(G::kVelY, fixed(9.0));
    setSelf32(G::kAccelY, fixed(-0.375));
    animationSet1(23);
}

// The order of rows is the phase number divided by 2. counterRise must stay at row 5, because
// advancePhase from the rows before it is not meant to be its only way in.
constexpr Routine kRiseRows[] = {
    &riseStart, &waitFrameEventThenAirborne, &riseUp, &riseFall, &endSpecialMove, &counterRise};
constexpr RoutineTable kRiseTable{kRiseRows, "generic move 0 phases"};

// --- moves 2 and 0x14: the projectile ---

void projectileStart() {
    advancePhase();
    setSelf8(G::kByte0CE, 1);
    gainGauge(static_cast<s32>(half()) + 3);
    score();
    animationSet1((self8(G::kSpecialMoveNumber) == kGenericProjectileB ? 0x11 : 0x10) + half());
}

// When no projectile is free nothing more is written, as A4 would not be a new shot. A second shot
// differs only in its launch delay, which takes the low byte of the companion length.
void makeProjectile(bool second) {
    const bool moveB = self8(G::kSpecialMoveNumber) == kGenericProjectileB;
    if (!throwProjectile(0, moveB ? 22 : 0, 0, 0))
        return;
    const BoardAddress shot = gCpu.A4;
    write8(shot + P::kPower, moveB ? kGenericProjectileKindB : kGenericProjectileKind);
    if (second)
        write8(shot + P::kLaunchDelay, static_cast<u8>(self16(G::kCompanionLength)));
}

void projectileThrow() {
    // Stepping before the cue test lets the throw happen in the same call that loads the cued
    // frame.
    step();
    if (!cueUp())
        return;
    advancePhase();
    // Read by animateToNeutralWithTimedCancel in the next phase, which clears kByte0CE on its
    // third call.
    setSelf8(G::kScriptTimer, 3);
    makeProjectile(false);
    // The second shot needs gauge mode to be on and to have at least the companion's length left,
    // so the delayed launch fits in the remaining time.
    if (self8(G::kGaugeModeActive) != 0 && self16(G::kModeLength) >= self16(G::kCompanionLength))
        makeProjectile(true);
}

constexpr Routine kProjectileRows[] = {&projectileStart, &projectileThrow, &animateToNeutralWithTimedCancel};
constexpr RoutineTable kProjectileTable{kProjectileRows, "generic projectile phases"};

// --- move 4: the jumping attack ---

void jumpStart() {
    advancePhase();
    setSelf8(G::kByte0CE, 1);
    gainGauge(static_cast<s32>(half()) + 5);
    score();
    setSelf16(G::kPosY, 0);
    setSelf32(G::kVelY, fixed(4.0));
    setSelf8(G::kAirborne, 1);
    setSelf32(G::kAccelY, fixed(-0.375));
    // The facing is applied once, here, so kVelX is a world speed for this move. jumpRise and
    // jumpHover add it directly and must not turn it again.
    setSelf32(G::kVelX, byFacing(tableLong(GenericData::kGenericJumpSpeeds, 3, half(), "genericJumpSpeeds")));
    animationSet1(7);
}

void jumpRise() {
    setSelf32(G::kPosX, self32(G::kPosX) + self32(G::kVelX));
    fallStep();
    if (static_cast<s32>(self32(G::kVelY)) >= 0)
        return step();
    advancePhase();
    setSelf8(G::kMoveCountdown, half());
    animationSet1(half() + 9);
}

// Moves in x only, so the height holds. The countdown ends below zero, not at it: starting from
// half(), strength 0 leaves at the first animation end and strength 4 at the third.
void jumpHover() {
    if (animationEnded()) {
        const u8 left = static_cast<u8>(self8(G::kMoveCountdown) - 1);
        setSelf8(G::kMoveCountdown, left);
        if (static_cast<s8>(left) < 0) {
            advancePhase();
            animationSet1(8);
        }
    }
    setSelf32(G::kPosX, self32(G::kPosX) + self32(G::kVelX));
    step();
}

// The handlers that use this have no motion code of their own, so the move and the test belong
// together: call it once per step. Carry clear means the floor was reached.
bool reachedFloor() {
    run(&moveAndTestFloor);
    return gCpu.flagCarry == 0;
}

constexpr Routine kJumpRows[] = {&jumpStart, &jumpRise, &jumpHover, &genericJumpFall, &endAttackToNeutral};
constexpr RoutineTable kJumpTable{kJumpRows, "generic move 4 phases"};

// --- move 6: the air attack ---

s32 heightAboveFloor() {
    return static_cast<s16>(self16(G::kY)) - static_cast<s16>(self16(G::kFloorY));
}
bool falling() {
    return static_cast<s32>(self32(G::kVelY)) < 0;
}

// Three cases: rising gives the sound but no high flag; falling from 48 pixels or more gives both;
// falling from below 48 gives neither.
void airStart() {
    advancePhase();
    setSelf8(G::kHighAirAttack, 0);
    setSelf8(G::kByte0CE, 1);
    const bool lowFall = falling() && heightAboveFloor() < 48;
    if (falling() && !lowFall)
        setSelf8(G::kHighAirAttack, 1);
    if (!lowFall) {
        gCpu.D0 = 9;
        run(&requestMoveSound);
    }
    gainGauge(6);
    score();
    // Even entries are a push in x and odd entries the y acceleration, one pair per strength.
    const u32 d = tableLong(GenericData::kGenericAirSpeeds, 6, 2 * half(), "genericAirSpeeds");
    setSelf32(G::kAccelY, tableLong(GenericData::kGenericAirSpeeds, 6, 2 * half() + 1, "genericAirSpeeds"));
    // The push goes along the present motion, and the facing decides only at a standstill. A
    // negative move direction halves the old speed first: -3.0 becomes -1.5, then the push is
    // subtracted.
    s32 vx = static_cast<s32>(self32(G::kVelX));
    if (static_cast<s8>(self8(G::kMoveDirection)) < 0)
        vx >>= 1;
    if (vx > 0 || (vx == 0 && self8(G::kFacing) == 1))
        vx += static_cast<s32>(d);
    else
        vx -= static_cast<s32>(d);
    setSelf32(G::kVelX, static_cast<u32>(vx));
    setSelf8(G::kMoveCountdown, 2);
    animationSet1(13);
}

// The floor ends every airborne phase of the move.
bool airLanded() {
    if (!reachedFloor())
        return false;
    // Phase 8 is the last row, endAttackToNeutral, so a landing skips whatever airborne phases are
    // left.
    setPhase(8);
    landOnFloor();
    setSelf8(G::kCounterHittable, 0);
    run(&requestVoice230);
    animationSet0(17);
    return true;
}

// The landing test comes first because it also rewrites the phase; going on after it would step or
// replace the landing animation. The countdown of 2 ends at zero, so animation 13 must end twice
// before 15 starts.
void airFirst() {
    if (airLanded())
        return;
    if (animationEnded()) {
        const u8 left = static_cast<u8>(self8(G::kMoveCountdown) - 1);
        setSelf8(G::kMoveCountdown, left);
        if (left == 0) {
            advancePhase();
            return animationSet1(15);
        }
    }
    step();
}

void airSecond() {
    if (airLanded())
        return;
    if (animationEnded()) {
        advancePhase();
        return animationSet0(33);
    }
    step();
}

void airFall() {
    if (!airLanded())
        step();
}

constexpr Routine kAirRows[] = {&airStart, &airFirst, &airSecond, &airFall, &endAttackToNeutral};
constexpr RoutineTable kAirTable{kAirRows, "generic move 6 phases"};

// Runs after whichever phase was dispatched, so the high flag is dropped in the last 16 pixels of
// a fall, whichever handler is current.
void airAttack() {
    dispatchMovePhase(kAirTable);
    if (falling() && heightAboveFloor() < 16)
        setSelf8(G::kHighAirAttack, 0);
}

// --- move 8: the gauge projectile ---

void gaugeShotStart() {
    advancePhase();
    run(&testAttackBoxes);
    scoreByStrength();
    animationSet1(half() + 39);
}

void gaugeShotFlash() {
    step();
    if (self8(G::kFrameWord) == 0)
        return;
    advancePhase();
    setSelf8(G::kExclusiveRun, exclusiveValue());
    spawnStrengthSparks(&spawnEffect7ByStrengthAlt, 25, 62);
}

// Waits for the frame byte to clear, then releases the other records. The timer table has four
// entries: 0 to 2 by strength, and 3 for a forced strength.
void gaugeShotFreeze() {
    step();
    if (self8(G::kFrameWord) != 0)
        return;
    advancePhase();
    setSelf8(G::kExclusiveRun, 0);
    setSelf8(G::kInvulnerableTimer,
             tableByte(GenericData::kGenericFreezeA, 4, freezeIndex(), "genericFreezeA"));
}

void gaugeShotThrow() {
    step();
    if (animationEnded())
        return returnToNeutral();
    if (!cueUp())
        return;
    setSelf16(G::kFrameWord, 0);
    // The hits left are 2, 3 or 4 by strength. If no projectile is free, the animation simply
    // plays on to neutral.
    if (!throwProjectile(2, 6, 6, static_cast<u16>(half() + 2)))
        return;
    const BoardAddress shot = gCpu.A4;
    // The shot gets its own copy of the forced strength.
    write8(shot + P::kForceStrong, self8(G::kForceStrong));
    write8(shot + P::kEnhancedFlag, 1);
    write8(shot + P::kPower,
           static_cast<u8>(tableWord(GenericData::kGenericShotKinds, 3, half(), "genericShotKinds")));
}

constexpr Routine kGaugeShotRows[] = {&gaugeShotStart, &gaugeShotFlash, &gaugeShotFreeze, &gaugeShotThrow};
constexpr RoutineTable kGaugeShotTable{kGaugeShotRows, "generic move 8 phases"};

// --- move 0x0A: the rising gauge move ---

void gaugeRiseStart() {
    // The speeds wait in the record through the flash and the freeze, which do not move the
    // player; gaugeRiseUp is the first to use them.
    advancePhase();
    setSelf32(G::kVelY, fixed(4.0));
    setSelf32(G::kAccelY, fixed(-0.375));
    setSelf32(G::kVelX, 0);
    run(&testAttackBoxes);
    scoreByStrength();
    animationSet1(28);
}

void gaugeRiseFlash() {
    step();
    if (!cueUp())
        return;
    advancePhase();
    setSelf8(G::kExclusiveRun, exclusiveValue());
    run(&spawnEffect8PairKind0);
    spawnStrengthSparks(&spawnEffect7ByStrength, 40, 60);
}

// The cue stays set for the length of the freeze. Its clearing releases the other records and
// starts the timer in one call.
void gaugeRiseFreeze() {
    step();
    if (cueUp())
        return;
    advancePhase();
    setSelf8(G::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(G::kInvulnerableTimer,
             tableByte(GenericData::kGenericFreezeB, 4, freezeIndex(), "genericFreezeB"));
}

// The rise begins only once the cue is clear. The countdown for the hover is 1 plus the full
// strength, not its half: strength 4 gives five animation passes.
void gaugeRiseUp() {
    if (!cueUp()) {
        setSelf8(G::kAirborne, 1);
        fallStep();
        if (falling()) {
            advancePhase();
            setSelf8(G::kMoveCountdown, 1 + strength());
            return animationSet1(half() + 29);
        }
    }
    step();
}

void gaugeRiseHover() {
    if (animationEnded()) {
        const u8 left = static_cast<u8>(self8(G::kMoveCountdown) - 1);
        setSelf8(G::kMoveCountdown, left);
        if (left == 0) {
            advancePhase();
            animationSet1(half() + 32);
        }
    }
    // Sinks by 0x2000 of 0x10000, an eighth of a pixel per call, so 32 calls lower the player 4
    // pixels.
    setSelf32(G::kPosY, self32(G::kPosY) - 0x2000);
    step();
}

void gaugeRiseFall() {
    if (!reachedFloor())
        return step();
    advancePhase();
    run(&requestVoice230);
    animationSet1(half() + 46);
}

constexpr Routine kGaugeRiseRows[] = {&gaugeRiseStart, &gaugeRiseFlash, &gaugeRiseFreeze,   &gaugeRiseUp,
                                      &gaugeRiseHover, &gaugeRiseFall,  &endAttackToNeutral};
constexpr RoutineTable kGaugeRiseTable{kGaugeRiseRows, "generic move 0x0A phases"};

// --- moves 0x0C, 0x0E and 0x12: poses and the counter's follow-up ---

void button15Pose() {
    advancePhase();
    setSelf8(G::kByte0CE, 1);
    // The permission is used up by one, except when the pose comes from a gauge attack.
    if (self8(G::kGaugeAttack) == 0)
        setSelf8(G::kSetupPermission, self8(G::kSetupPermission) - 1);
    setSelf8(G::kCounterHittable, 0);
    setSelf8(G::kCrouchPosture, 0);
    animationSet1((self8(G::kStartDirection) & 2) != 0 ? 37 : 36);
}

// Same one-time cue as counterRise, but without any motion: the first animation runs to its end,
// then 24 plays under finishMoveToNeutral.
void counterFollowUp() {
    if (cueUp()) {
        setSelf8(G::kFrameCue, 0);
        run(&spawnEffect5ForCharacter);
    }
    if (!animationEnded())
        return step();
    advancePhase();
    animationSet1(24);
}

void stance() {
    advancePhase();
    setSelf8(G::kByte0CE, 1);
    setSelf8(G::kDamageMultiplier, 2);
    animationSet1(38);
}

constexpr Routine kButton15Rows[] = {&button15Pose, &finishMoveToNeutral};
constexpr RoutineTable kButton15Table{kButton15Rows, "generic move 0x0C phases"};
constexpr Routine kCounterRows[] = {&counterFollowUp, &finishMoveToNeutral};
constexpr RoutineTable kCounterTable{kCounterRows, "generic move 0x0E phases"};
constexpr Routine kStanceRows[] = {&stance, &finishMoveToNeutral};
constexpr RoutineTable kStanceTable{kStanceRows, "generic move 0x12 phases"};

// --- move 0x10: the gauge-mode activation ---

void activationFlash() {
    if (self8(G::kFrameWord) != 0) {
        advancePhase();
        setSelf8(G::kExclusiveRun, kFreezeAll);
        // finishGaugeModeActivation counts these 30 calls down and then starts the mode.
        setSelf8(G::kScriptTimer, 30);
        run(&clearCommandStepStatesShort);
    }
    step();
}

constexpr Routine kActivationRows[] = {&startGaugeModeActivation, &activationFlash,
                                       &finishGaugeModeActivation};
constexpr RoutineTable kActivationTable{kActivationRows, "generic move 0x10 phases"};

// --- move 0x16: the rush ---

void slideByFacing() {
    // Moves by the old speed, then slows down, stopping at zero so that a slide cannot turn
    // backward. From 4.0 with -0.5 a step it covers 18 pixels in 8 steps.
    moveXByFacing(self32(G::kVelX));
    const s32 vx = static_cast<s32>(self32(G::kVelX) + self32(G::kAccelX));
    setSelf32(G::kVelX, vx < 0 ? 0u : static_cast<u32>(vx));
}

void rushStart() {
    advancePhase();
    // The cost is paid at the start, whether or not the rush hits. As a 16-bit word, -144 goes in
    // as 0xFF70.
    gainGauge(-144);
    scoreByStrength();
    animationSet1(42);
}

void rushFlash() {
    step();
    if (!cueUp())
        return;
    advancePhase();
    setSelf8(G::kExclusiveRun, kFreezeAll);
    spawnStrengthSparks(&spawnEffect7ByStrength, 0x13, 0x3C);
}

void rushFreeze() {
    step();
    if (cueUp())
        return;
    advancePhase();
    setSelf8(G::kExclusiveRun, 0);
    // Contact, stage and power must be reset before rushRun, which reads a left-over contact as a
    // hit. The script timer serves as the stage counter from here on.
    setSelf8(G::kAttackContact, 0);
    setSelf8(G::kScriptTimer, 0);
    setSelf8(G::kPower, 6);
    setSelf32(G::kVelX, fixed(8.0));
    setSelf32(G::kAccelX, fixed(-0.5));
    run(&setOpponentByte5F);
}

// Tests the power the rush has grown to, so it has to be asked before rushRun clears kPower. The
// player must be grounded and near, and the opponent's frame must have guard code 0 and vitality
// not below zero.
bool finisherAllowed() {
    const BoardAddress opponent = selfOpponent();
    const BoardAddress frame = read32(opponent + G::kFramePointer);
    return self8(G::kPower) == 0x30 && self16(G::kOpponentBoxDistance) < 96 && !airborne() &&
           read8(frame + PlayerFrame::kGuardCode) == 0 &&
           static_cast<s16>(read16(opponent + G::kVitality)) >= 0;
}

void rushRun() {
    if (animationEnded())
        return returnToNeutral();
    const BoardAddress frame = self32(G::kFramePointer);
    if (read8(frame + PlayerFrame::kAttackIndex) != 0 && self8(G::kAttackContact) == 0) {
        // The stages stop growing at the last one: the run may outlast the table.
        const u8 stage = static_cast<u8>(self8(G::kScriptTimer) + 1);
        const u8 held = stage < kGenericRushStageCount ? stage : kGenericRushStageCount - 1;
        setSelf8(G::kScriptTimer, held);
        setSelf8(G::kPower, tableByte(GenericData::kGenericRushStages, kGenericRushStageCount, held,
                                      "genericRushStages"));
    }
    // A negative cue wins over a contact and goes to rushMissed at 0x0E. A contact goes to
    // rushLaunch at 8, or to rushFinisher at 0x10. The motion below still runs in that same call.
    if (static_cast<s8>(self8(G::kFrameCue)) < 0) {
        setSelf8(G::kFrameCue, 0);
        setPhase(0x0E);
    } else if (self8(G::kAttackContact) != 0) {
        setPhase(8);
        const bool finisher = finisherAllowed();
        if (finisher)
            setPhase(0x10);
        animationSet1(finisher ? 44 : 43);
        setSelf8(G::kPower, 0);
        movePixelsByFacing(32);
        run(&spawnEffect8Pair);
    }
    moveXByFacing(self32(G::kVelX));
    setSelf32(G::kVelX, self32(G::kVelX) + self32(G::kAccelX));
    if (static_cast<s32>(self32(G::kVelX)) < 0) {
        setSelf32(G::kVelX, 0);
        setSelf32(G::kAccelX, 0);
    }
    step();
}

// The cue selects one of three steps: positive pushes forward 3 pixels a call, negative only
// animates, and zero takes off.
void rushLaunch() {
    if (cuePositive()) {
        moveXByFacing(fixed(3.0));
        return step();
    }
    if (self8(G::kFrameCue) != 0)
        return step();
    advancePhase();
    setSelf8(G::kAirborne, 1);
    setSelf32(G::kVelX, fixed(4.0));
    setSelf32(G::kAccelX, fixed(-0.5));
    setSelf32(G::kVelY, fixed(10.0));
    setSelf32(G::kAccelY, fixed(-0.375));
}

// Shared by the launch and the finisher. The animation waits while the cue is set, but the motion
// goes on.
void rushFlight() {
    slideByFacing();
    if (fallStep()) {
        advancePhase();
        landOnFloor();
    }
    if (self8(G::kFrameCue) == 0)
        step();
}

void rushRecover() {
    if (!animationEnded())
        return step();
    // Vitality below zero is the knocked-out state here. The flag is set before the return to
    // neutral ends the move.
    if (static_cast<s16>(read16(selfOpponent() + G::kVitality)) < 0)
        setSelf8(G::kKnockOutWin, 1);
    returnToNeutral();
}

void rushMissed() {
    if (animationEnded())
        return returnToNeutral();
    // While it still slides, the animation is not stepped, so the end of the move waits for the
    // slide.
    if (static_cast<s16>(self16(G::kVelX + 2)) != 0)
        return slideByFacing();
    step();
}

void rushFinisher() {
    step();
    if (cuePositive())
        return moveXByFacing(fixed(3.0));
    if (self8(G::kFrameCue) != 0)
        return;
    // Joins rushLaunch's path at rushFlight, row 5. With no x speed the player goes straight up
    // after the 24-pixel shift.
    setPhase(0x0A);
    setSelf8(G::kAirborne, 1);
    setSelf32(G::kVelX, 0);
    setSelf32(G::kAccelX, 0);
    setSelf32(G::kVelY, fixed(10.0));
    setSelf32(G::kAccelY, fixed(-0.375));
    movePixelsByFacing(24);
}

constexpr Routine kRushRows[] = {&rushStart,  &rushFlash,   &rushFreeze, &rushRun,     &rushLaunch,
                                 &rushFlight, &rushRecover, &rushMissed, &rushFinisher};
constexpr RoutineTable kRushTable{kRushRows, "generic move 0x16 phases"};

// --- the dispatcher ---

void riseMove() {
    // These wrappers give each phase table the plain routine form that kMoveRows needs.
    dispatchMovePhase(kRiseTable);
}
void projectileMove() {
    dispatchMovePhase(kProjectileTable);
}
void jumpMove() {
    dispatchMovePhase(kJumpTable);
}
void gaugeShotMove() {
    dispatchMovePhase(kGaugeShotTable);
}
void gaugeRiseMove() {
    dispatchMovePhase(kGaugeRiseTable);
}
void button15Move() {
    dispatchMovePhase(kButton15Table);
}
void counterMove() {
    dispatchMovePhase(kCounterTable);
}
void activationMove() {
    dispatchMovePhase(kActivationTable);
}
void stanceMove() {
    dispatchMovePhase(kStanceTable);
}
void rushMove() {
    dispatchMovePhase(kRushTable);
}

// projectileMove stands twice, as moves 2 and 0x14; its handlers read the move number to tell them
// apart.
constexpr Routine kMoveRows[] = {&riseMove,       &projectileMove, &jumpMove,       &airAttack,
                                 &gaugeShotMove,  &gaugeRiseMove,  &button15Move,   &counterMove,
                                 &activationMove, &stanceMove,     &projectileMove, &rushMove};
constexpr RoutineTable kMoveTable{kMoveRows, "generic moves"};
// Move numbers are even, so there is one row for every two numbers. A row added without raising
// kGenericMoveEnd stops the build.
static_assert(sizeof kMoveRows / sizeof kMoveRows[0] == kGenericMoveEnd / 2);

} // namespace

// Phase 6 of the jumping attack. Landing snaps to the floor and starts animation 17, then the next
// phase plays it out.
void genericJumpFall() {
    if (!reachedFloor())
        return step();
    run(&requestVoice230);
    landOnFloor();
    advancePhase();
    animationSet0(17);
}

void genericMoveDispatcher() {
    dispatchMove(kMoveTable);
}

} // namespace board
