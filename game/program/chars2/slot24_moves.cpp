/*
 * Runs slot 24's ten moves, each as a table of phase routines from which dispatchMovePhase picks
 * the current one. A phase routine usually waits for a cue of the running animation, a contact, a
 * counter or the floor, then advances the phase and prepares velocities and animation for the
 * next. Phases count in twos, so a literal such as setPhase(8) means the fifth row, and inserting
 * a row shifts these targets. State between phases lives in the player's record, some of its bytes
 * serving different moves in turn, while the called routines take their arguments in the registers
 * of gCpu.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot24_local.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: moves 0x00 to 0x12.
namespace board::slot24::moves {

namespace {

// Despite their names, both values go to the shake counter through shake(), not to a hit stop
// timer.
constexpr u8 kS24HitStopShort = 24;
constexpr u8 kS24HitStopLong = 48;
constexpr u8 kS24EffectType60 = 60;
constexpr u8 kS24ProjectileType = 5;

u8 cue() {
    return self8(S24::kFrameCue);
}
void clearCue() {
    setSelf8(S24::kFrameCue, 0);
}
// Strengths 0, 2 and 4 become the indexes 0, 1 and 2 of the three-row tables and of the animations
// grouped by strength.
u32 half() {
    return strength() / 2u;
}
// Reads one long from a table of three rows. With four columns, strength 4 and column 2 the index
// is 4 * 2 + 2 = 10, so the long lies 40 bytes in; in kLaunch04 that is the last row's vy,
// 0x00060000.
u32 longOf(u32 table, u32 columns, u32 column, const char* name) {
    return read32(chars2Data(table + 4 * (columns * checkedTableIndex(half(), 3, name) + column)));
}
// Y grows upward, so landing means that y has come down to the floor's value or passed it.
bool atOrBelowFloor() {
    return self16(S24::kY) <= self16(S24::kFloorY);
}
// Snaps to the floor and drops the fraction too, as a fraction left over would keep the player
// slightly above it.
void landHere() {
    setSelf16(S24::kY, self16(S24::kFloorY));
    setSelf16(S24::kFractionY, 0);
    setSelf8(S24::kAirborne, 0);
}
void clearMotion() {
    setSelf32(S24::kVelX, 0);
    setSelf32(S24::kVelY, 0);
    setSelf32(S24::kAccelX, 0);
    setSelf32(S24::kAccelY, 0);
}
void forward() {
    run(&moveForwardXYB);
}
void gaugeMark() {
    setSelf8(S24::kHitTestDelay, 2);
}
// The gauge moves' common opening: the trail, the cost and the score.
void gaugeOpening() {
    advancePhase();
    gaugeMark();
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
}
// The cancel lock set here holds until a later phase clears it: the recoil's end in move 0x08, the
// landing in move 0x0A and seriesEnd in move 0x0C.
void specialOpening(u16 gauge) {
    advancePhase();
    setSelf8(S24::kCancelLock, 1);
    gainGauge(gauge);
    run(&addMatchScore);
}
// Keeps stepping until the cue comes, then starts the exclusive run and the flash. A later phase
// of the move must set kExclusiveRun back to 0. The offsets are passed as words, so -38 travels as
// 0xFFDA.
void flashOnCue(s16 dx, s16 dy) {
    if (cue() != 0) {
        advancePhase();
        setSelf8(S24::kExclusiveRun, self8(S24::kForceStrong) != 0 ? 1 : 0xFF);
        gCpu.D0 = static_cast<u16>(dx);
        gCpu.D1 = static_cast<u16>(dy);
        run(&spawnEffect7ByStrength);
    }
    step();
}
// The gauge move's freeze of the opponent and the player's safe frames from a table by strength.
void freezeOpponent(u32 table, const char* name) {
    // Ends the exclusive run that flashOnCue or an earlier phase may have begun. The table has a
    // fourth byte for a forced strength: move 0x02 gives 4, 8 or 12 safe frames by strength and 0
    // when forced.
    setSelf8(S24::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S24::kInvulnerableTimer, chars2::sectionByte(table, 4, freezeIndex(), name));
}
// The hit helpers pass the opponent in A1 and the attack number in D0; placeOpponent passes the
// record in A4 instead.
void hitOpponent(u8 attack) {
    gCpu.A1 = selfOpponent();
    gCpu.D0 = attack;
    run(&applyHitWithSpark);
}
void throwImpact(u8 attack) {
    gCpu.A1 = selfOpponent();
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
void placeOpponent() {
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrame);
}
void shake(u8 frames) {
    setByteAt(WorkRamGlobals::kShakeCounter, frames);
}

// --- the shared steps ---

void recoil() {
    // Phase 8 is the recoil row in move 0x08's table alone; in move 0x02 the same number is dashA.
    // The player slides back at 4 pixels and is slowed by 0.125, which would take 32 additions to
    // reach a standstill.
    setPhase(8);
    setSelf32(S24::kVelX, fixed(-4.0));
    setSelf32(S24::kVelY, 0);
    setSelf32(S24::kAccelX, fixed(0.125));
    setSelf32(S24::kAccelY, 0);
}
// Serves as a phase of move 0x08 and as the tail of two openings that have already advanced the
// phase. A cue on the animation's first frame therefore advances it a second time and skips the
// next row. Both openings clear the contact byte first, so from there the recoil is not taken.
void hitOrRise() {
    if (self8(S24::kAttackContact) != 0)
        return recoil();
    if (cue() != 0) {
        advancePhase();
        // Ten calls of dash08Wait; move 0x02 overwrites this value in dash02Shot before its dash
        // counts.
        setSelf8(S24::kPhaseCounter, 10);
        setSelf32(S24::kVelY, 0);
        setSelf8(S24::kAirborne, 1);
    }
    step();
}
enum class DashEnd { none, contact, edge, push, counter };
// Gives the reason a dash ends, contact before edge before push. The counter goes down only when
// none of these applies: a 9 ends on the ninth call, while a 0 would wrap to 255 and run on.
DashEnd dashEnd() {
    if (self8(S24::kAttackContact) != 0)
        return DashEnd::contact;
    // The facing byte selects the bit, so facing 0 looks at bit 0 and facing 1 at bit 1; contact
    // with the other edge does not stop the dash.
    if ((self8(S24::kEdgeContact) & (1u << (self8(S24::kFacing) & 7))) != 0)
        return DashEnd::edge;
    if (self8(S24::kPushContact) != 0)
        return DashEnd::push;
    const u8 counter = self8(S24::kPhaseCounter);
    setSelf8(S24::kPhaseCounter, static_cast<u8>(counter - 1));
    return counter == 1 ? DashEnd::counter : DashEnd::none;
}
void dashA() {
    if (dashEnd() != DashEnd::none) {
        advancePhase();
        // The byte would otherwise still show this dash's hit in the phases that follow.
        setSelf8(S24::kAttackContact, 0);
    }
    forward();
}
void dashB() {
    if (dashEnd() != DashEnd::none)
        advancePhase();
    forward();
}
void dashC() {
    // A contact or a push bounces the player back, without the forward movement of this call. The
    // edge or an expired counter goes from phase 6 to 10, past the recoil row to the ending.
    switch (dashEnd()) {
    case DashEnd::contact:
    case DashEnd::push:
        return recoil();
    case DashEnd::edge:
    case DashEnd::counter:
        setPhase(static_cast<u8>(self8(S24::kSubState) + 4));
        break;
    case DashEnd::none:
        break;
    }
    forward();
}
// Falls until the floor is reached. A nonzero cue holds the current frame, so the dive pose stays
// up for as long as the fall lasts.
void diveEnd(bool unlock) {
    forward();
    if (atOrBelowFloor()) {
        advancePhase();
        landHere();
        if (unlock)
            setSelf8(S24::kCancelLock, 0);
    }
    if (cue() == 0)
        step();
}
// The sign of vx is the clock of the rise, so the launch needs a negative ax. In the three rows of
// move 0x0A and in move 0x04's follow-up, sixteen additions of ax bring vx to exactly 0, which
// still counts as rising; the seventeenth starts the dive, straight down at 4 pixels plus the
// given acceleration.
void riseToDive(u32 diveAcceleration) {
    forward();
    if (static_cast<s32>(self32(S24::kVelX)) < 0) {
        advancePhase();
        setSelf32(S24::kVelX, 0);
        setSelf32(S24::kAccelX, 0);
        setSelf32(S24::kVelY, fixed(-4.0));
        setSelf32(S24::kAccelY, diveAcceleration);
        return step();
    }
    if (cue() == 0)
        step();
}
// Waits while the cue has its top bit set: 0x80 is negative as a signed byte and holds the phase,
// 0 or 1 lets it go on.
void eventSign() {
    if (static_cast<s8>(cue()) >= 0)
        advancePhase();
    step();
}
// The rows are stored as vx, ax, vy, ay, not as the two velocities followed by the two
// accelerations.
void launch(u32 table, const char* name) {
    setSelf32(S24::kVelX, longOf(table, 4, 0, name));
    setSelf32(S24::kAccelX, longOf(table, 4, 1, name));
    setSelf32(S24::kVelY, longOf(table, 4, 2, name));
    setSelf32(S24::kAccelY, longOf(table, 4, 3, name));
}
// A frame event of 2 moves the player 16 pixels on.
void stepSixteenOnEvent2() {
    if (cue() == 2) {
        // Clearing the cue makes the step happen once, even when the frame stays up for several
        // calls.
        clearCue();
        movePixelsByFacing(16);
    }
}

// --- move 0x00, the pair-button gauge move ---

void pairOpening() {
    advancePhase();
    setSelf8(S24::kCrouchPosture, 0);
    run(&startTimer2A0);
    run(&addMatchScoreByStrength);
    animationSet0(airborne() ? 47 : 43);
}
void pairFlash() {
    // This phase waits on the frame word, not on the cue byte that most other phases test.
    if (self8(S24::kFrameWord) != 0) {
        advancePhase();
        setSelf8(S24::kExclusiveRun, 0xFF);
        setSelf8(S24::kScriptTimer, 30);
        gCpu.D0 = static_cast<u16>(airborne() ? -5 : 1);
        gCpu.D1 = airborne() ? 68 : 73;
        run(&spawnEffect43);
        // Wipes eight bytes from kCommandStates and sixteen from kCommandStatesB, where the step
        // state of the pair press begins, so partly entered commands there do not carry over into
        // the gauge mode.
        setSelf32(S24::kCommandStates, 0);
        setSelf32(S24::kCommandStates + 4, 0);
        for (u32 offset = 0; offset < 16; offset += 4)
            setSelf32(S24::kCommandStatesB + offset, 0);
    }
    step();
}
constexpr Routine kPairRows[] = {&pairOpening, &pairFlash, &finishGaugeModeActivation};
constexpr RoutineTable kPairTable{kPairRows, "slot 24 move 0x00 phases"};

// --- move 0x02, the gauge dash with its projectile ---

void dash02Opening() {
    gaugeOpening();
    setSelf16(S24::kFractionY, 0);
    // Must be cleared before hitOrRise below: a contact still set would call recoil, whose phase 8
    // is a dash in this move's table.
    setSelf8(S24::kAttackContact, 0);
    clearMotion();
    setSelf32(S24::kVelX, chars2::sectionLong(D24::kDash02, 3, half(), "slot 24 move 0x02 dash"));
    animationSet1(33 + half());
    hitOrRise();
}
// The reverse of the usual wait: the phase goes on once the cue has dropped back to 0, and then
// releases the exclusive run.
void dash02Freeze() {
    step();
    if (cue() != 0)
        return;
    advancePhase();
    freezeOpponent(D24::kSafe02, "slot 24 move 0x02 safe frames");
}
void dash02Shot() {
    if (cue() != 0) {
        advancePhase();
        // The projectile is not the player's counted one: neither +0xA4 nor +0x238 changes.
        chars2::spawnProjectile(kS24ProjectileType, strength(), 10, 0, false);
        // Sets how long the dash of the next phase may last: 20, 30 or 40 calls by strength,
        // unless a contact, the edge or a push ends it sooner.
        setSelf8(S24::kPhaseCounter,
                 chars2::sectionByte(D24::kSecondDash02, 3, half(), "slot 24 move 0x02 second dash"));
    }
    step();
}
// Cue 1 carries the player on at dash speed, cue 2 gives one jump of 16 pixels. On calls without
// cue 1 the animation is stepped twice until it ends, which shortens the turn.
void dash02Turn() {
    step();
    if (cue() == 1)
        return forward();
    stepSixteenOnEvent2();
    if (!animationEnded())
        return step();
    advancePhase();
    setSelf8(S24::kAttackContact, 0);
    // The second dash starts at the speed of the first, read again from the same table.
    setSelf32(S24::kVelX, chars2::sectionLong(D24::kDash02, 3, half(), "slot 24 move 0x02 dash"));
    animationSet1(36 + half());
}
void dash02SecondStart() {
    if (cue() != 0) {
        advancePhase();
        setSelf8(S24::kPhaseCounter, 40);
    }
    step();
}
void dash02SecondEnd() {
    step();
    stepSixteenOnEvent2();
    if (!animationEnded())
        return;
    // Strength 4 alone goes on to a final slide; the other strengths finish here.
    if (strength() != 4)
        return run(&enterPlayerState04);
    advancePhase();
    setSelf8(S24::kAttackContact, 0);
    setSelf32(S24::kVelX, fixed(10.0));
    setSelf32(S24::kAccelX, fixed(-0.6875));
    animationSet1(39);
}
// Moves x by itself, first by the old speed and then slowing it. From 10.0 with -0.6875 the speed
// is still 0.375 after fourteen calls and turns negative on the fifteenth, where it is held at 0
// so that the player never slides back.
void dash02Slide() {
    moveXByFacing(self32(S24::kVelX));
    const u32 vx = self32(S24::kVelX) + self32(S24::kAccelX);
    setSelf32(S24::kVelX, vx);
    if (static_cast<s32>(vx) < 0) {
        setSelf32(S24::kVelX, 0);
        setSelf32(S24::kAccelX, 0);
    }
    if (animationEnded())
        return run(&enterPlayerState04);
    step();
}
constexpr Routine kDash02Rows[] = {&dash02Opening,   &spawnEffect7OnEvent, &dash02Freeze,      &dash02Shot,
                                   &dashA,           &dash02Turn,          &dash02SecondStart, &dashB,
                                   &dash02SecondEnd, &dash02Slide};
constexpr RoutineTable kDash02Table{kDash02Rows, "slot 24 move 0x02 phases"};

// --- move 0x04, the gauge leap ---

void leap04Opening() {
    gaugeOpening();
    setSelf8(S24::kFractionYHigh, 0);
    setSelf8(S24::kAttackContact, 0);
    setSelf8(S24::kAirborne, 0);
    animationSet1(25 + half());
}
void leap04Flash() {
    flashOnCue(-38, 53);
}
void leap04Launch() {
    if (cue() == 0) {
        advancePhase();
        setSelf8(S24::kExclusiveRun, 0);
        run(&setOpponentByte5F);
        // A forced strength keeps the velocities the leap had.
        if (self8(S24::kForceStrong) == 0)
            launch(D24::kLaunch04, "slot 24 move 0x04 launch");
        // By strength 5, 10 or 17 safe frames, and 0 for a forced strength, which reads the fourth
        // byte.
        setSelf8(S24::kInvulnerableTimer,
                 chars2::sectionByte(D24::kSafe04, 4, freezeIndex(), "slot 24 move 0x04 safe frames"));
    }
    step();
}
void leap04Flight() {
    forward();
    if (!atOrBelowFloor())
        return step();
    advancePhase();
    landHere();
    clearMotion();
    // The landing carries the player 24 pixels on, after the velocities have been cleared.
    movePixelsByFacing(24);
    animationSet1(28);
}
void leap04Landing() {
    if (!animationEnded())
        return step();
    advancePhase();
    animationSet1(47 + half());
}
// The follow-up only on an opponent still alive and in the air.
void leap04FollowUp() {
    if (!animationEnded())
        return step();
    const BoardAddress opponent = selfOpponent();
    // Both tests are signed. A vitality of 0 still counts as alive, and only an airborne byte with
    // its top bit set passes; the value 1 that this code writes for its own player would not.
    if (static_cast<s16>(read16(opponent + S24::kVitality)) >= 0 &&
        static_cast<s8>(read8(opponent + S24::kAirborne)) < 0) {
        advancePhase();
        setSelf32(S24::kVelX, fixed(12.0));
        setSelf32(S24::kAccelX, fixed(-0.75));
        setSelf32(S24::kVelY, fixed(6.0));
        setSelf32(S24::kAccelY, fixed(0.0625));
        return animationSet1(50 + half());
    }
    // Phase 0x16 is the twelfth row, leap04Wait, so the whole rise and dive are skipped. Its timer
    // of 30 runs out on the thirtieth call.
    setPhase(0x16);
    setSelf8(S24::kScriptTimer, 30);
}
void leap04Rise() {
    riseToDive(fixed(-0.25));
}
void leap04Dive() {
    diveEnd(false);
}
// Does not step the animation, so the last frame stays up for the whole wait.
void leap04Wait() {
    const u8 timer = self8(S24::kScriptTimer);
    setSelf8(S24::kScriptTimer, static_cast<u8>(timer - 1));
    if (timer == 1)
        returnToNeutral();
}
constexpr Routine kLeap04Rows[] = {&leap04Opening,
                                   &leap04Flash,
                                   &leap04Launch,
                                   &leap04Flight,
                                   &leap04Landing,
                                   &leap04FollowUp,
                                   &slot24LeaveGroundWhenEventClear,
                                   &leap04Rise,
                                   &eventSign,
                                   &leap04Dive,
                                   &endMoveToCrouch,
                                   &leap04Wait};
constexpr RoutineTable kLeap04Table{kLeap04Rows, "slot 24 move 0x04 phases"};

// --- move 0x06, the gauge reversal ---

void reversalOpening() {
    // Animation 11 is already running here, set by startReversal. When it ends, the button group
    // stored there decides which animation follows.
    if (animationEnded()) {
        advancePhase();
        return animationSet1(self8(S24::kButtonGroup) != 0 ? 13 : 12);
    }
    if (cue() != 0) {
        // Without this a frame lasting several calls would spawn the effect on each of them.
        clearCue();
        run(&spawnEffect5ForCharacter);
    }
    step();
}
constexpr Routine kReversalRows[] = {&reversalOpening, &endAnimationToNeutral};
constexpr RoutineTable kReversalTable{kReversalRows, "slot 24 move 0x06 phases"};

// --- move 0x08, the dash attack ---

void dash08Opening() {
    specialOpening(6);
    setSelf8(S24::kAttackContact, 0);
    setSelf16(S24::kFractionY, 0);
    clearMotion();
    setSelf32(S24::kVelX, chars2::sectionLong(D24::kDash08, 3, half(), "slot 24 move 0x08 dash"));
    animationSet1(8 + half());
    hitOrRise();
}
// A contact during these first ten calls is left set on purpose of the next phase: dashC sees it
// at once and recoils, before it reads the counter, which has not been loaded on this path. When
// the counter runs out instead, the real dash gets its length of 9, 12 or 40 and a cleared contact
// byte.
void dash08Wait() {
    if (self8(S24::kAttackContact) != 0)
        return advancePhase();
    const u8 counter = self8(S24::kPhaseCounter);
    setSelf8(S24::kPhaseCounter, static_cast<u8>(counter - 1));
    if (counter == 1) {
        advancePhase();
        setSelf8(S24::kPhaseCounter,
                 chars2::sectionByte(D24::kDashCounter08, 3, half(), "slot 24 move 0x08 dash counter"));
        setSelf8(S24::kAttackContact, 0);
    }
    forward();
}
// Backs away until cue 2, then returns the player to the ground state and allows cancelling again.
void dash08Recoil() {
    forward();
    if (cue() != 2)
        return step();
    advancePhase();
    setSelf8(S24::kAirborne, 0);
    setSelf8(S24::kCancelLock, 0);
    clearCue();
}
// Row 4, dash08Recoil, is the target of recoil's phase 8, and row 5 that of dashC's jump by 4.
// Keep both in place when changing the table.
constexpr Routine kDash08Rows[] = {&dash08Opening, &hitOrRise,    &dash08Wait,
                                   &dashC,         &dash08Recoil, &animateToNeutralWithCancel};
constexpr RoutineTable kDash08Table{kDash08Rows, "slot 24 move 0x08 phases"};

// --- move 0x0A, the flying attack ---

void fly0AOpening() {
    specialOpening(6);
    launch(D24::kLaunch0A, "slot 24 move 0x0A launch");
    animationSet1(41 + half());
}
void fly0ARise() {
    riseToDive(fixed(-0.296875));
}
void fly0ADive() {
    diveEnd(true);
}
constexpr Routine kFly0ARows[] = {
    &fly0AOpening, &slot24LeaveGroundWhenEventClear, &fly0ARise, &eventSign, &fly0ADive, &endMoveToCrouch};
constexpr RoutineTable kFly0ATable{kFly0ARows, "slot 24 move 0x0A phases"};

// --- move 0x0C, the rapid-press series ---

constexpr u8 kS24PressWindow = 4;
constexpr u8 kS24PressesForMore = 5;
constexpr u8 kS24MostSeries = 3;
constexpr u8 kS24LightGroupBits = 0x07; // of the pressed high byte

void seriesOpening() {
    specialOpening(6);
    setSelf8(S24::kSeriesRepeat, 0);
    animationSet1(16 + half());
}
// Nothing is counted before the first cue. The phase counter starts at 2, so the first series
// needs two passes through the end check in seriesStep, a repeated one just one.
void seriesStart() {
    if (cue() == 0)
        return step();
    advancePhase();
    setSelf8(S24::kPressCount, 0);
    setSelf8(S24::kSeriesCount, 0);
    setSelf8(S24::kSeriesEarned, 0);
    setSelf32(S24::kVelY, 0);
    setSelf32(S24::kAccelY, 0);
    setSelf8(S24::kPressWindow, kS24PressWindow);
    setSelf8(S24::kPhaseCounter, 2);
    setSelf32(S24::kVelX, longOf(D24::kSlide0C, 2, 0, "slot 24 move 0x0C slide"));
    setSelf32(S24::kAccelX, longOf(D24::kSlide0C, 2, 1, "slot 24 move 0x0C slide"));
    if (selfIsCpu())
        setSelf8(S24::kPressWindow, chars2::sectionByte(D24::kCpuPressWindow, 16, self8(S24::kButtonGroup),
                                                        "slot 24 computer press window"));
}
// Shared exit for a series that was stopped, not earned again or at its limit; it releases the
// cancel lock and starts the closing animation.
void seriesEnd() {
    advancePhase();
    setSelf8(S24::kCancelLock, 0);
    animationSet1(22 + half());
}
bool seriesStopped() {
    return byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kFightInactive) != 0 ||
           byteAt(WorkRamGlobals::kChallengerInterrupt) != 0 || ask(&fightStateAllowsAction);
}
// One call slides the player, checks for a stop, counts presses and then looks at the animation's
// end. The slide runs while vx is nonzero, so the lightest strength, whose table row is 0, stays
// in place.
void seriesStep() {
    if (self32(S24::kVelX) != 0) {
        const u32 vx = self32(S24::kVelX) + self32(S24::kAccelX);
        if (static_cast<s32>(vx) >= 0) {
            setSelf32(S24::kVelX, vx);
            forward();
        } else {
            setSelf32(S24::kVelX, 0);
            setSelf32(S24::kAccelX, 0);
        }
    }
    // Comes before the press count, so a round that has ended cannot be prolonged by further
    // presses.
    if (seriesStopped())
        return seriesEnd();
    // The computer counts no presses, so it never earns another series.
    if (!selfIsCpu() && self8(S24::kPressWindow) != 0) {
        // The window shrinks before the button is read, so a press on the call that takes it from
        // 1 to 0 still counts and refills it to 4. After four calls without a press it stays at 0:
        // later presses are ignored and the series cannot be repeated, even if already earned.
        setSelf8(S24::kPressWindow, static_cast<u8>(self8(S24::kPressWindow) - 1));
        if ((self8(S24::kPressedHigh) & kS24LightGroupBits) != 0) {
            const u8 presses = static_cast<u8>(self8(S24::kPressCount) + 1);
            setSelf8(S24::kPressCount, presses);
            if (presses >= kS24PressesForMore)
                setSelf8(S24::kSeriesEarned, 1);
            setSelf8(S24::kPressWindow, kS24PressWindow);
        }
    }
    if (!animationEnded())
        return step();
    if (self8(S24::kFrameTimer) != 1)
        return;
    const u8 counter = static_cast<u8>(self8(S24::kPhaseCounter) - 1);
    setSelf8(S24::kPhaseCounter, counter);
    if (counter != 0)
        return;
    // The count reaches 1 after the first series and 3 after the third, which ends the move
    // whatever was pressed: at most two repeats.
    const u8 series = static_cast<u8>(self8(S24::kSeriesCount) + 1);
    setSelf8(S24::kSeriesCount, series);
    if (series >= kS24MostSeries || self8(S24::kSeriesEarned) == 0 || self8(S24::kPressWindow) == 0)
        return seriesEnd();
    run(&clearPlayerCounters);
    run(&addMatchScore);
    setSelf8(S24::kSeriesRepeat, 1);
    // Each repeat has to be earned afresh; a flag or press count carried over would grant the next
    // one for too few presses.
    setSelf8(S24::kSeriesEarned, 0);
    setSelf8(S24::kPressCount, 0);
    setSelf8(S24::kPressWindow, kS24PressWindow);
    setSelf8(S24::kPhaseCounter, 1);
    animationSet1(19 + half());
}
constexpr Routine kSeriesRows[] = {&seriesOpening, &seriesStart, &seriesStep, &stepUntilEndThenState04};
constexpr RoutineTable kSeriesTable{kSeriesRows, "slot 24 move 0x0C phases"};

// --- move 0x0E, button 15 and the round intro ---

void button15Opening() {
    advancePhase();
    setSelf8(S24::kCancelLock, 1);
    // The round intro runs these steps too, and spends no use.
    if (self8(S24::kGaugeAttack) == 0 && self8(S24::kAction) == 0x0E)
        setSelf8(S24::kSetupPermission, static_cast<u8>(self8(S24::kSetupPermission) - 1));
    setSelf8(S24::kCrouchPosture, 0);
    animationSet1(14);
}
void button15Effect() {
    if (cue() != 0) {
        advancePhase();
        const BoardAddress player = gCpu.A6;
        // With no free object the effect is left out, but the move goes on, as the phase has
        // already advanced.
        if (ask(&takeEffectObject)) {
            const BoardAddress effect = gCpu.A4;
            write8(effect + ObjectHeader::kActive, read8(effect + ObjectHeader::kActive) + 1);
            write8(effect + ObjectHeader::kObjectType, kS24EffectType60);
            // The effect gets copies of the player's facing, palette, position and floor as they
            // are now, and a word address as the link to its owner.
            write8(effect + ObjectHeader::kFacing, self8(S24::kFacing));
            write16(effect + ObjectHeader::kPaletteMode, self16(S24::kPaletteMode));
            write16(effect + ObjectHeader::kX, self16(S24::kX));
            write16(effect + ObjectHeader::kY, self16(S24::kY));
            write16(effect + EffectField::kFloorY, self16(S24::kFloorY));
            write32(effect + ObjectHeader::kSpriteAttributeOr, self32(S24::kSpriteAttributeOr));
            write16(effect + ObjectHeader::kOwner, wordFromAddress(player));
        }
    }
    step();
}
constexpr Routine kButton15Rows[] = {&button15Opening, &button15Effect, &endAnimationToNeutral};
constexpr RoutineTable kButton15Table{kButton15Rows, "slot 24 move 0x0E phases"};

// --- moves 0x10 and 0x12, the command throws ---

// The held opponent moves like the player: y by its vy and ay, x by its vx (by its facing) and ax.
void moveHeldOpponent(BoardAddress opponent) {
    write32(opponent + S24::kPosY, read32(opponent + S24::kPosY) + read32(opponent + S24::kVelY));
    write32(opponent + S24::kVelY, read32(opponent + S24::kVelY) + read32(opponent + S24::kAccelY));
    const u32 vx = read32(opponent + S24::kVelX);
    write32(opponent + S24::kPosX,
            read32(opponent + S24::kPosX) + (read8(opponent + S24::kFacing) == 0 ? 0u - vx : vx));
    write32(opponent + S24::kVelX, vx + read32(opponent + S24::kAccelX));
}
void stopHeldOpponent(BoardAddress opponent) {
    for (const u32 field : {S24::kVelX, S24::kVelY, S24::kAccelX, S24::kAccelY})
        write32(opponent + field, 0);
}
// Tests the catch once, when the reaching animation has ended. A miss advances to the next row,
// which plays animation 4 out to neutral; a catch jumps over that row to the given phase. Without
// the trail the catch also earns 6 gauge and puts the player in the air; move 0x12 does the latter
// in its lift.
void throwGrab(u8 record, u8 caughtPhase, u32 caughtAnimation, bool trail) {
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, record)) {
        advancePhase();
        return animationSet1(4);
    }
    setPhase(caughtPhase);
    if (trail) {
        run(&spawnOpponentTrailCopies);
    } else {
        gainGauge(6);
        run(&addMatchScore);
        setSelf8(S24::kAirborne, 1);
    }
    animationSet1(caughtAnimation);
    placeOpponent();
}
// The leap with the held opponent: a hit on a negative event first, a positive one takes off.
void throwLeap(u8 attack, u32 vy, u32 ay) {
    // Read as signed: 0x80 is the hit, 1 the take-off. Clearing the cue in both branches keeps
    // each to a single call.
    const s8 event = static_cast<s8>(cue());
    if (event > 0) {
        clearCue();
        advancePhase();
        setSelf32(S24::kVelX, fixed(2.0));
        setSelf32(S24::kVelY, vy);
        setSelf32(S24::kAccelX, 0);
        setSelf32(S24::kAccelY, ay);
        return;
    }
    if (event < 0) {
        clearCue();
        hitOpponent(attack);
        shake(kS24HitStopShort);
    }
    const BoardAddress opponent = selfOpponent();
    // Rewritten on every waiting call, after any hit. The take-off call returns before this point,
    // so the flight starts the opponent with the speeds left by the call before it.
    write32(opponent + S24::kVelX, fixed(4.0));
    write32(opponent + S24::kAccelX, fixed(-0.375));
    write32(opponent + S24::kVelY, fixed(2.0));
    write32(opponent + S24::kAccelY, fixed(-0.75));
    step();
    placeOpponent();
}
// The final impact on the frame event, the player thrown off 80 pixels further.
void throwImpactOnEvent(u8 attack) {
    // Stepping first means that the cue tested is that of the new frame. The player then leaves
    // with vx 2 and vy 8, while ax is still the 0 written at the take-off.
    step();
    if (cue() != 0) {
        write8(selfOpponent() + S24::kLyingDown, 1);
        advancePhase();
        clearCue();
        movePixelsByFacing(80);
        setSelf32(S24::kVelX, fixed(2.0));
        setSelf32(S24::kVelY, fixed(8.0));
        setSelf32(S24::kAccelY, fixed(-0.5));
        throwImpact(attack);
    }
    run(&stepOpponentAnimation);
}
// True on the call that reaches the floor, and that call does not step the animation; until then
// it moves and steps.
bool landing() {
    forward();
    if (!atOrBelowFloor()) {
        step();
        return false;
    }
    landHere();
    return true;
}

void throw10Opening() {
    specialOpening(3);
    animationSet1(3);
}
// Records 85, 86 and 87 by strength, the same numbers that throw10Impact later uses as attacks.
// Phase 6 is the leap's row.
void throw10Grab() {
    throwGrab(static_cast<u8>(half() + 85), 6, 7, false);
}
void throw10Leap() {
    throwLeap(88, fixed(8.0), fixed(-0.5));
}
// The flight moves the opponent of +0x38 itself: whatever record A4 last held is not the one.
void throw10Flight() {
    const BoardAddress opponent = selfOpponent();
    gCpu.A4 = opponent;
    moveHeldOpponent(opponent);
    // Stops the opponent once it is down to 39, while the player's own flight goes on.
    if (static_cast<s16>(read16(opponent + S24::kY)) <= 39)
        stopHeldOpponent(opponent);
    forward();
    // The player falls past the floor to -8 before the hit lands. The cast is needed, since -8 is
    // held as the word 0xFFF8 and would compare as a large positive height.
    if (static_cast<s16>(self16(S24::kY)) <= -8) {
        hitOpponent(static_cast<u8>(half() + 97));
        gCpu.D0 = 46;
        gCpu.D1 = 4;
        run(&startOpponentAnimation);
        advancePhase();
        shake(kS24HitStopLong);
        // The player stands at y 8 just while the spark is spawned, then is raised by 48 to 56,
        // the height from which the next phases continue.
        setSelf16(S24::kY, 8);
        gCpu.D0 = 88;
        run(&spawnHitSparkForAttack);
        gCpu.D0 = 32;
        run(&requestMoveSound);
        setSelf16(S24::kY, static_cast<u16>(self16(S24::kY) + 48));
        animationSet1(45);
    }
    step();
}
void throw10Impact() {
    throwImpactOnEvent(static_cast<u8>(half() + 85));
}
void throw10Land() {
    if (!landing())
        return;
    run(&requestVoice230);
    returnToNeutral();
}
constexpr Routine kThrow10Rows[] = {&throw10Opening, &throw10Grab,   &endAnimationToNeutral,
                                    &throw10Leap,    &throw10Flight, &throw10Impact,
                                    &throw10Land};
constexpr RoutineTable kThrow10Table{kThrow10Rows, "slot 24 move 0x10 phases"};

void throw12Opening() {
    gaugeOpening();
    animationSet1(29);
}
void throw12Flash() {
    flashOnCue(-72, 66);
}
// Waits for the flash's cue to pass before the reach begins. The four table bytes are 0, so the
// invulnerable timer is set to 0 at every strength.
void throw12Freeze() {
    if (cue() != 0)
        return step();
    advancePhase();
    freezeOpponent(D24::kSafe12, "slot 24 move 0x12 safe frames");
    animationSet1(3);
}
void throw12Grab() {
    // Phase 0x0A is the sixth row, the lift, just behind the row for a miss.
    throwGrab(70, 0x0A, 30, true);
}
void throw12Lift() {
    step();
    // The lift is driven by the frame word's byte instead of the cue: negative hits, positive
    // takes off. It is zeroed after use so that a longer frame acts once.
    const s8 frameByte = static_cast<s8>(self8(S24::kFrameWord));
    if (frameByte < 0) {
        setSelf8(S24::kFrameWord, 0);
        hitOpponent(71);
        shake(kS24HitStopShort);
    } else if (frameByte > 0) {
        advancePhase();
        setSelf8(S24::kFrameWord, 0);
        setSelf8(S24::kAirborne, 1);
        setSelf32(S24::kAccelX, 0);
        setSelf32(S24::kVelX, fixed(1.0));
        // With the strength 4 that fullGaugeStart sets, this is the last row: vy 0x00080000 and ay
        // 0xFFFF8000.
        setSelf32(S24::kVelY, longOf(D24::kRise12, 2, 0, "slot 24 move 0x12 rise"));
        setSelf32(S24::kAccelY, longOf(D24::kRise12, 2, 1, "slot 24 move 0x12 rise"));
    }
    placeOpponent();
}
void throw12Rise() {
    forward();
    if (atOrBelowFloor()) {
        advancePhase();
        landHere();
        step();
    } else {
        // A nonzero frame word holds the frame in the air; the landing branch steps past it.
        if (self8(S24::kFrameWord) == 0)
            step();
        // Here the cue is a signed distance in pixels: 4 moves four forward, 0xFC four back. It is
        // cleared first so that the distance is covered once.
        const s8 distance = static_cast<s8>(cue());
        clearCue();
        movePixelsByFacing(distance);
    }
    placeOpponent();
}
void throw12Leap() {
    throwLeap(71, fixed(12.0), fixed(-0.75));
}
// As move 0x10's flight, the opponent of +0x38 loaded first.
void throw12Flight() {
    const BoardAddress opponent = selfOpponent();
    gCpu.A4 = opponent;
    moveHeldOpponent(opponent);
    if (read16(opponent + S24::kY) < 40) {
        // Unlike move 0x10, which just stops the opponent, this puts it exactly on its floor and
        // clears the fraction as well.
        write16(opponent + S24::kY, read16(opponent + S24::kFloorY));
        write16(opponent + S24::kPosY, 0);
        stopHeldOpponent(opponent);
    }
    forward();
    if (static_cast<s16>(self16(S24::kY)) <= -8) {
        advancePhase();
        shake(kS24HitStopLong);
        hitOpponent(72);
        gCpu.D0 = 46;
        gCpu.D1 = 4;
        run(&startOpponentAnimation);
        // Goes straight to height 56, as no separate spark is spawned at a lower one here.
        setSelf16(S24::kY, 56);
        animationSet1(45);
    }
    step();
}
void throw12Impact() {
    throwImpactOnEvent(70);
}
void throw12Land() {
    if (landing())
        returnToNeutral();
}
// Row 4 ends a missed grab and is passed over by a catch, which goes to row 5 through phase 0x0A.
constexpr Routine kThrow12Rows[] = {&throw12Opening,        &throw12Flash,  &throw12Freeze, &throw12Grab,
                                    &endAnimationToNeutral, &throw12Lift,   &throw12Rise,   &throw12Leap,
                                    &throw12Flight,         &throw12Impact, &throw12Land};
constexpr RoutineTable kThrow12Table{kThrow12Rows, "slot 24 move 0x12 phases"};

} // namespace

} // namespace board::slot24::moves

namespace board {

void slot24Move00() {
    dispatchMovePhase(slot24::moves::kPairTable);
}
void slot24Move02() {
    dispatchMovePhase(slot24::moves::kDash02Table);
}
void slot24Move04() {
    dispatchMovePhase(slot24::moves::kLeap04Table);
}
void slot24Move06() {
    dispatchMovePhase(slot24::moves::kReversalTable);
}
void slot24Move08() {
    dispatchMovePhase(slot24::moves::kDash08Table);
}
void slot24Move0A() {
    dispatchMovePhase(slot24::moves::kFly0ATable);
}
void slot24Move0C() {
    dispatchMovePhase(slot24::moves::kSeriesTable);
}
void slot24Move0E() {
    dispatchMovePhase(slot24::moves::kButton15Table);
}
void slot24Move10() {
    dispatchMovePhase(slot24::moves::kThrow10Table);
}
void slot24Move12() {
    dispatchMovePhase(slot24::moves::kThrow12Table);
}
// Shares move 0x0E's table, so a change to those steps changes the round intro as well.
void slot24RoundIntro() {
    dispatchMovePhase(slot24::moves::kButton15Table);
}

} // namespace board
