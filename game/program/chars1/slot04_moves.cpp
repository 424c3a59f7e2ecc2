/*
 * Runs one character's special moves as small state machines. c4MoveDispatcher selects a row of
 * kC4MoveTable, and that row dispatches the current phase through the move's own table; a phase
 * routine either lets the animation go on or advances the phase and starts the next animation.
 * Timers, velocities and flags live in the player's record, reached through self8, self16 and
 * self32, while the gCpu registers carry arguments and results of routines called by run and ask.
 * Moves reuse the same record fields for different purposes, so a move's early phases must load
 * them before its later phases read them. Much of the timing comes from the animation data, whose
 * frames raise the kFrameCue and kFrameWord flags that phases wait on.
 */
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot04_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_motion.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

#include <algorithm>

namespace board {

bool c4AtFloor();
void c4LandHere();

using namespace generic;
using S4 = Slot4Field;
using P = ProjectileField;

namespace {

// Strength takes the values 0, 2 and 4, so this gives 0, 1 or 2: the row number in the three-row
// tables below.
u32 c4Half() {
    return strength() / 2u;
}
bool c4CueSet() {
    return self8(S4::kFrameCue) != 0;
}
bool c4EventSet() {
    return self8(S4::kFrameWord) != 0;
}
void c4Score() {
    run(&addMatchScore);
}
void c4PayGaugeMove() {
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    run(&spawnTrailCopiesB);
}
// The offsets are signed but travel as 16-bit register words, so -6 goes out as 0xFFFA.
// kExclusiveRun set here stays up until c4FreezeFrom clears it, so a move that calls one must
// reach the other.
void c4StartFlash(s16 x, s16 y) {
    setSelf8(S4::kExclusiveRun, self8(S4::kForceStrong) != 0 ? 1 : 0xFF);
    gCpu.D0 = static_cast<u16>(x);
    gCpu.D1 = static_cast<u16>(y);
    run(&spawnEffect7ByStrength);
}
void c4FreezeFrom(u32 table, const char* name) {
    setSelf8(S4::kInvulnerableTimer, tableByte(table, 4, freezeIndex(), name));
    run(&setOpponentByte5F);
    setSelf8(S4::kExclusiveRun, 0);
}
// Phase 0's copy of a motion row: velocity, acceleration, vertical velocity, vertical acceleration.
void c4LoadMotion(u32 table, const char* name) {
    // Four longs per strength: strength 4 gives row 8 and reads entries 8 to 11, the last of the
    // 12.
    const u32 row = 4 * c4Half();
    setSelf32(S4::kVelX, tableLong(table, 12, row, name));
    setSelf32(S4::kAccelX, tableLong(table, 12, row + 1, name));
    // The two dash moves do not move vertically; they park the speed and acceleration of their
    // second stage in kVelY and kAccelY and copy them to the X fields later.
    setSelf32(S4::kVelY, tableLong(table, 12, row + 2, name));
    setSelf32(S4::kAccelY, tableLong(table, 12, row + 3, name));
}
void c4LandWithVoice() {
    c4LandHere();
    setSelf8(S4::kAirborne, 0);
    run(&requestVoice230);
}
// Decrements first and tests afterwards, so a timer of 1 expires on this call, while a timer of 0
// wraps to 255 and runs for 256 calls. Callers must load it beforehand or check for zero.
bool c4CountDown3B() {
    const u8 left = static_cast<u8>(self8(S4::kScriptTimer) - 1);
    setSelf8(S4::kScriptTimer, left);
    return left == 0;
}
void c4StartedMove() {
    setSelf8(S4::kByte0CE, 1);
}

// --- move 0: the kick series ---

constexpr u32 kC4PressLimitCount = 3;
constexpr u32 kC4CpuHitsCount = 4;

// Animations come in pairs per strength: 9, 11 and 13 are the kicks, and c4KickSeriesEnd plays the
// one after each, 10, 12 or 14.
void c4KickSeriesStart() {
    advancePhase();
    c4StartedMove();
    gainGauge(static_cast<s32>(c4Half()) + 3);
    c4Score();
    setSelf8(S4::kBasicStarted, 0);
    animationSet1(9 + strength());
}

void c4KickSeriesEnd() {
    advancePhase();
    setSelf8(S4::kByte0CE, 0);
    animationSet1(0x0A + strength());
}

bool c4SeriesInterrupted() {
    return read8(workRamGlobal(WorkRamGlobals::kTimeOver)) != 0 ||
           read8(workRamGlobal(WorkRamGlobals::kFightInactive)) != 0 ||
           read8(workRamGlobal(WorkRamGlobals::kChallengerInterrupt)) != 0 || ask(&fightStateAllowsAction);
}

// A hit frame: +0x34 up on the frame's first tick.
bool c4SeriesHitFrame() {
    const BoardAddress opponent = selfOpponent();
    // This hand-over on the opponent happens on every call, before the test for a hit frame, so
    // callers must run this function each tick even when they ignore its result.
    if (read8(opponent + S4::kByte270) != 0) {
        write8(opponent + S4::kOutOfCollision, 1);
        write8(opponent + S4::kByte270, 0);
    }
    if (!c4EventSet() || self8(S4::kFrameTimer) != 1)
        return false;
    // Clearing the flag makes the frame count once; otherwise a later call that still saw the
    // timer at 1 would score it again.
    setSelf8(S4::kFrameWord, 0);
    run(&clearPlayerCounters);
    c4Score();
    if (self8(S4::kBasicStarted) == 0)
        setSelf8(S4::kBasicStarted, 0xFF);
    return true;
}

// The frame `offset` bytes into the animation just started; an offset between its frames or past
// its last one is bad data: the first frame, counted.
void c4LoadFrameAtOffset(u8 offset) {
    // Relies on animationSet1 having just pointed kFramePointer at the first frame of the new
    // animation.
    const BoardAddress first = self32(S4::kFramePointer);
    u32 frames = 1;
    // Counts frames up to and including the first whose control byte has either of the top two
    // bits set, which closes the animation. The 256 cap bounds the walk if no such frame turns up.
    while (frames < 256 &&
           (read8(first + (frames - 1) * PlayerFrame::kSize + PlayerFrame::kControl) & 0xC0) == 0)
        ++frames;
    u32 index = offset / PlayerFrame::kSize;
    if (offset % PlayerFrame::kSize != 0)
        index = frames; // between two frames: refused below
    gCpu.A0 = first + PlayerFrame::kSize * checkedTableIndex(index, frames, "c4 kick series frame offset");
    run(&loadPlayerFrame);
}

void c4SeriesCountDown() {
    if (c4CountDown3B())
        return c4KickSeriesEnd();
    step();
}

// For a human player kScriptTimer is the time left to press again: it drops once per tick, and an
// accepted press puts it back to 15. When it runs out the series ends.
void c4SeriesHuman() {
    c4SeriesHitFrame();
    const u8 pressed = self8(S4::kPressedHigh) & 0x70;
    if (pressed == 0)
        return c4SeriesCountDown();
    // With several buttons down the lowest bit wins: 0x60 gives strength 2 and 0x50 gives strength
    // 0.
    const u8 s = (pressed & 0x10) != 0 ? 0 : (pressed & 0x20) != 0 ? 2 : 4;
    // A press counts only while the timer is still above the limit for the pressed button's
    // strength. At or below it, the press is ignored and the countdown goes on as if nothing had
    // been pressed.
    if (self8(S4::kScriptTimer) <=
        tableWord(Slot4Data::kMove0PressLimit, kC4PressLimitCount, s / 2u, "c4Move0PressLimit"))
        return c4SeriesCountDown();
    setSelf8(S4::kScriptTimer, 15);
    if (s == strength())
        return step();
    // Here the cue byte is a byte offset into the animation, not a flag. It must be taken before
    // animationSet1, since it belongs to the frame now showing; the kick of the new strength then
    // picks up from that offset instead of its start.
    const u8 offset = self8(S4::kFrameCue);
    setSelf8(S4::kStrength, s);
    animationSet1(9 + s);
    c4LoadFrameAtOffset(offset);
}

// For the CPU the series length is decided on hit frames, not by elapsed time. Button group 0 ends
// it on a random test; the other groups use kScriptTimer as a number of hits left, so a value of 3
// ends the series on the third hit frame.
void c4SeriesCpu() {
    if (c4SeriesHitFrame()) {
        if (self8(S4::kButtonGroup) == 0) {
            gCpu.A1 = chars1Data(Slot4Data::kMove0EndChance);
            if (ask(&testRandomBit))
                return c4KickSeriesEnd();
        } else if (c4CountDown3B()) {
            return c4KickSeriesEnd();
        }
    }
    step();
}

void c4KickSeries() {
    if (c4SeriesInterrupted())
        return c4KickSeriesEnd();
    if (selfIsCpu())
        return c4SeriesCpu();
    c4SeriesHuman();
}

void c4KickSeriesFirstHit() {
    if (!c4CueSet())
        return step();
    advancePhase();
    // The same field gets two meanings: 15 ticks for a human, or a hit count from the table for
    // the CPU, which overwrites the 15.
    setSelf8(S4::kScriptTimer, 15);
    if (selfIsCpu())
        setSelf8(S4::kScriptTimer, tableByte(Slot4Data::kMove0CpuHits, kC4CpuHitsCount,
                                             self8(S4::kButtonGroup), "c4Move0CpuHits"));
    // The series logic runs in this same tick, so a hit frame or a press that coincides with the
    // cue is not lost.
    c4KickSeries();
}

constexpr Routine kC4KickSeriesRows[] = {&c4KickSeriesStart, &c4KickSeriesFirstHit, &c4KickSeries,
                                         &endSpecialMove};
constexpr RoutineTable kC4KickSeriesTable{kC4KickSeriesRows, "slot 4 move 0 phases"};

// --- move 2: the two-stage dash ---

void c4TwoStageDashStart() {
    advancePhase();
    c4StartedMove();
    gainGauge(static_cast<s32>(c4Half()) + 5);
    c4Score();
    c4LoadMotion(Slot4Data::kMove2Motion, "c4Move2Motion");
    setSelf8(S4::kAirborne, 1);
    animationSet1(0x29 + strength());
}

// Serves both stages, as phases 1 and 3 of the table. A raised cue ends the stage, whatever speed
// is left.
void c4TwoStageDashRun() {
    if (c4CueSet()) {
        advancePhase();
        setSelf8(S4::kAirborne, 0);
        run(&requestVoice230);
        return step();
    }
    // The speed is kept free of facing, so a negative value means the braking has overshot.
    // Dropping the acceleration too keeps the player still for the rest of the stage. For example
    // 2.0 with -0.75 moves 2.0, 1.25 and 0.5, reaches -0.25 and is then held at zero.
    if (static_cast<s32>(self32(S4::kVelX)) < 0) {
        setSelf32(S4::kVelX, 0);
        setSelf32(S4::kAccelX, 0);
    }
    moveXByFacing(self32(S4::kVelX));
    setSelf32(S4::kVelX, self32(S4::kVelX) + self32(S4::kAccelX));
    step();
}

void c4TwoStageDashRelaunch() {
    // Waits for the cue to drop before launching the second stage. Without this wait, the next
    // phase would find the first stage's cue still up and end at once.
    if (!c4CueSet()) {
        advancePhase();
        setSelf8(S4::kAirborne, 1);
        setSelf32(S4::kVelX, self32(S4::kVelY));
        setSelf32(S4::kAccelX, self32(S4::kAccelY));
    }
    step();
}

constexpr Routine kC4TwoStageDashRows[] = {&c4TwoStageDashStart, &c4TwoStageDashRun, &c4TwoStageDashRelaunch,
                                           &c4TwoStageDashRun, &endAttackToNeutral};
constexpr RoutineTable kC4TwoStageDashTable{kC4TwoStageDashRows, "slot 4 move 2 phases"};

// --- move 4: the spinning leap ---

constexpr u32 kC4SpinFrameSize = 20;

void c4SpinStart() {
    c4StartedMove();
    gainGauge(static_cast<s32>(c4Half()) + 5);
    c4Score();
    if (self8(S4::kStance) == 0) {
        advancePhase();
        setSelf8(S4::kHitRegistered, 0);
        // Gives 0, 3 or 6, because the ground version uses three animations in a row per strength:
        // take-off at 0x1C + k, spin at 0x1D + k and landing at 0x1E + k. It is stored so that the
        // later phases find the same set.
        const u8 k = static_cast<u8>(strength() + c4Half());
        setSelf8(S4::kAnimationOffset, k);
        return animationSet1(0x1C + k);
    }
    // Phase numbers go up in twos, so 12 selects row 6, c4SpinAirRise, and skips the whole ground
    // version.
    setPhase(12);
    const s32 vy = static_cast<s32>(self32(S4::kVelY));
    // Started off the ground, the move adds to the vertical speed already there: 5.0 becomes 7.0,
    // but 7.0 becomes only 7.5, which limits the gain for a player already rising fast.
    setSelf32(S4::kVelY, self32(S4::kVelY) + (vy > static_cast<s32>(fixed(6.0)) ? fixed(0.5) : fixed(2.0)));
    animationSet1(0x25 + strength());
}

void c4SpinTakeOff() {
    if (!animationEnded())
        return step();
    advancePhase();
    setSelf8(S4::kAirborne, 1);
    setSelf8(S4::kSpinFrame, 0);
    const u32 row = 4 * c4Half();
    const u16 period = tableWord(Slot4Data::kMove4Spin, 12, row, "c4Move4Spin");
    // Periods are in 1/256 ticks per spin frame. The starting period is kept as the limit as well,
    // so that the sinking phase can slow the spin back to it and no further.
    setSelf16(S4::kSpinPeriod, period);
    setSelf16(S4::kSpinPeriodLimit, period);
    setSelf16(S4::kSpinPeriodStep, tableWord(Slot4Data::kMove4Spin, 12, row + 1, "c4Move4Spin"));
    setSelf16(S4::kSpinDuration, tableWord(Slot4Data::kMove4Spin, 12, row + 2, "c4Move4Spin"));
    setSelf32(S4::kVelX, byFacing(fixed(3.5)));
    setSelf32(S4::kAccelX, 0);
    setSelf32(S4::kVelY, fixed(4.0));
    // Height grows upward, so this pulls down. The rise of 4.0 goes below zero after eleven steps
    // of -0.375, and c4SpinSpeedUp then stops the climb.
    setSelf32(S4::kAccelY, fixed(-0.375));
    c4Move4ShowSpinFrame();
}

// On true the frame number has moved on, wrapping from 7 to 0, and the timer stands at zero. The
// caller must then call c4Move4ShowSpinFrame, which reloads it; otherwise the next decrement would
// wrap to 255.
bool spinFrameDue() {
    const u8 left = static_cast<u8>(self8(S4::kSpinFrameTimer) - 1);
    setSelf8(S4::kSpinFrameTimer, left);
    if (left != 0)
        return false;
    setSelf8(S4::kSpinFrame, (self8(S4::kSpinFrame) + 1) & 7);
    return true;
}

void c4SpinSpeedUp() {
    c4Move4TickHitDelay();
    run(&moveXYWithFlags);
    // At the top of the rise both vertical values are zeroed, so the player hovers at that height
    // while the horizontal drift carries on.
    if (static_cast<s32>(self32(S4::kVelY)) < 0) {
        setSelf32(S4::kVelY, 0);
        setSelf32(S4::kAccelY, 0);
    }
    if (!spinFrameDue())
        return;
    u16 period = static_cast<u16>(self16(S4::kSpinPeriod) - self16(S4::kSpinPeriodStep));
    // 0x100 is one tick per frame, the fastest spin. With a period of 0x300 and a step of 0x80,
    // the frame changes give 0x280, 0x200, 0x180 and 0x100, and the last one moves on to the
    // full-speed phase.
    if (period <= 0x100) {
        period = 0x100;
        advancePhase();
    }
    // The new period has to be stored before the frame is shown, because c4Move4ShowSpinFrame
    // derives the frame's timer from it.
    setSelf16(S4::kSpinPeriod, period);
    c4Move4ShowSpinFrame();
}

void c4SpinFullSpeed() {
    c4Move4TickHitDelay();
    run(&moveXYWithFlags);
    const u16 left = static_cast<u16>(self16(S4::kSpinDuration) - 1);
    setSelf16(S4::kSpinDuration, left);
    if (left == 0) {
        advancePhase();
        setSelf8(S4::kScriptTimer, 12);
    }
    if (spinFrameDue())
        c4Move4ShowSpinFrame();
}

void c4SpinSink() {
    c4Move4TickHitDelay();
    run(&moveXYWithFlags);
    const u8 left = static_cast<u8>(self8(S4::kScriptTimer) - 1);
    setSelf8(S4::kScriptTimer, left);
    // The timer starts at 12, so it first goes negative on the thirteenth tick; until then the
    // player keeps hovering. The floor is tested only once it is negative.
    if (static_cast<s8>(left) < 0) {
        if (self16(S4::kY) <= self16(S4::kFloorY)) {
            advancePhase();
            run(&requestVoice230);
            setSelf16(S4::kY, self16(S4::kFloorY));
            return animationSet1(0x1E + self8(S4::kAnimationOffset));
        }
        // Written again on each tick while the timer is negative, so the fall keeps restarting
        // from 4.0 instead of building up speed.
        setSelf32(S4::kVelY, fixed(-4.0));
        setSelf32(S4::kAccelY, fixed(-0.375));
    }
    if (!spinFrameDue())
        return;
    // The sum is made in 32 bits, so it cannot wrap before the limit is applied.
    const u16 period = std::min<u32>(static_cast<u32>(self16(S4::kSpinPeriod)) + self16(S4::kSpinPeriodStep),
                                     self16(S4::kSpinPeriodLimit));
    setSelf16(S4::kSpinPeriod, period);
    c4Move4ShowSpinFrame();
}

void c4SpinLanding() {
    // The airborne flag outlasts the touch-down and drops at the landing animation's cue. Clearing
    // the cue keeps the voice from being requested again on the frame's remaining ticks.
    if (c4CueSet()) {
        setSelf8(S4::kAirborne, 0);
        setSelf8(S4::kFrameCue, 0);
        run(&requestVoice230);
    }
    if (animationEnded()) {
        run(&setOpponentGrabProtection);
        return returnToNeutral();
    }
    step();
}

void c4SpinAirLanding() {
    // Phase 18 is row 9, endAttackToNeutral. A jump is needed because both the rise and the spin
    // can reach the floor early, and from either of them advancePhase would lead to another air
    // phase.
    setPhase(18);
    setSelf8(S4::kFacing, self8(S4::kFacing) ^ 1);
    c4LandWithVoice();
    animationSet1(0x2C);
}

void c4SpinAirRise() {
    if (animationEnded()) {
        advancePhase();
        // In the air version this field counts whole plays of the spin animation, not ticks per
        // frame as on the ground version.
        setSelf8(S4::kSpinFrameTimer, tableByte(Slot4Data::kMove4AirSpins, 3, c4Half(), "c4Move4AirSpins"));
        const s16 whole = static_cast<s16>(self16(S4::kVelX + 2)); // the velocity's whole pixels
        // Any whole-pixel speed is snapped to 3.5 in the direction of travel, even if that is away
        // from where the player faces. With no whole-pixel speed, the player drifts at 1.5 by
        // facing.
        setSelf32(S4::kVelX, whole > 0 ? fixed(3.5) : whole < 0 ? fixed(-3.5) : byFacing(fixed(1.5)));
        setSelf32(S4::kAccelX, 0);
        return animationSet1(0x26 + strength());
    }
    run(&moveXYWithFlags);
    if (c4AtFloor())
        return c4SpinAirLanding();
    step();
}

void c4SpinAirSpin() {
    run(&moveXYWithFlags);
    if (c4AtFloor())
        return c4SpinAirLanding();
    if (!animationEnded())
        return step();
    const u8 left = static_cast<u8>(self8(S4::kSpinFrameTimer) - 1);
    setSelf8(S4::kSpinFrameTimer, left);
    // The animation is restarted until the count runs out; a count of 2 plays it twice and then
    // goes on to the dive.
    if (left != 0)
        return animationSet1(0x26 + strength());
    advancePhase();
    animationSet1(0x2B);
}

void c4SpinDive() {
    run(&moveXYWithFlags);
    if (!c4AtFloor())
        return step();
    // Already in row 8, so one advance reaches the closing row, with no need for the jump
    // c4SpinAirLanding makes.
    advancePhase();
    run(&requestVoice230);
    setSelf8(S4::kFacing, self8(S4::kFacing) ^ 1);
    setSelf16(S4::kY, self16(S4::kFloorY));
    setSelf8(S4::kAirborne, 0);
    animationSet1(0x2D);
}

constexpr Routine kC4SpinRows[] = {&c4SpinStart, &c4SpinTakeOff,     &c4SpinSpeedUp, &c4SpinFullSpeed,
                                   &c4SpinSink,  &c4SpinLanding,     &c4SpinAirRise, &c4SpinAirSpin,
                                   &c4SpinDive,  &endAttackToNeutral};
constexpr RoutineTable kC4SpinTable{kC4SpinRows, "slot 4 move 4 phases"};

// --- move 6: the stepping strike ---

void c4SteppingStart() {
    advancePhase();
    c4StartedMove();
    // The speed is signed by facing once, here, so c4SteppingStep can add it straight to the
    // position. The player moves only on ticks when the cue is up, so the animation frames decide
    // the length of the step.
    setSelf32(S4::kVelX, byFacing(tableLong(Slot4Data::kMove6Speed, 3, c4Half(), "c4Move6Speed")));
    gainGauge(static_cast<s32>(c4Half()) + 5);
    c4Score();
    animationSet1(0x30 + c4Half());
}

void c4SteppingStep() {
    if (animationEnded())
        return returnToNeutral();
    if (c4CueSet())
        setSelf32(S4::kPosX, self32(S4::kPosX) + self32(S4::kVelX));
    step();
}

constexpr Routine kC4SteppingRows[] = {&c4SteppingStart, &c4SteppingStep};
constexpr RoutineTable kC4SteppingTable{kC4SteppingRows, "slot 4 move 6 phases"};

// --- move 8: the projectile ---

constexpr u8 kC4ShotType = 4;

// On success gCpu.A4 points at the new shot, and a second call replaces it. On failure nothing is
// written.
bool c4Shot() {
    if (!spawnProjectileObject(kC4ShotType, 0, 0, 0, 0))
        return false;
    const BoardAddress shot = gCpu.A4;
    write8(shot + P::kPower, 10);
    write8(shot + P::kPowerDelay, 2);
    write8(shot + P::kPowerPeriod, 2);
    return true;
}

void c4ProjectileStart() {
    advancePhase();
    c4StartedMove();
    gainGauge(static_cast<s32>(c4Half()) + 3);
    c4Score();
    animationSet1(0x10 + c4Half());
}

void c4ProjectileThrow() {
    // Stepping before the test lets the shot leave on the same tick that the cue appears.
    step();
    if (!c4CueSet())
        return;
    advancePhase();
    setSelf8(S4::kScriptTimer, 5);
    c4Shot();
    // The second shot needs gauge mode active and at least kCompanionLength left in kModeLength.
    // After the second c4Shot, A4 is that shot, so the launch delay lands on it and not on the
    // first. If no object is free, the move simply goes on without the shot.
    if (self8(S4::kGaugeModeActive) != 0 && self16(S4::kModeLength) >= self16(S4::kCompanionLength) &&
        c4Shot())
        write8(gCpu.A4 + P::kLaunchDelay, static_cast<u8>(self16(S4::kCompanionLength)));
}

void c4ProjectileRecovery() {
    // The zero test comes first because this phase outlasts the five ticks; without it the spent
    // timer would wrap and start again.
    if (self8(S4::kScriptTimer) != 0 && c4CountDown3B())
        setSelf8(S4::kByte0CE, 0);
    if (animationEnded()) {
        run(&setOpponentGrabProtection);
        return returnToNeutral();
    }
    run(&testOpponentState0CE);
    step();
}

constexpr Routine kC4ProjectileRows[] = {&c4ProjectileStart, &c4ProjectileThrow, &c4ProjectileRecovery};
constexpr RoutineTable kC4ProjectileTable{kC4ProjectileRows, "slot 4 move 8 phases"};

// --- move 0x0A: the rising strike with counted hits ---

void c4RisingStart() {
    advancePhase();
    c4StartedMove();
    gainGauge(static_cast<s32>(c4Half()) + 7);
    c4Score();
    movePixelsByFacing(24);
    setSelf8(S4::kHitRegistered, 0);
    c4LoadMotion(Slot4Data::kMove10Motion, "c4Move10Motion");
    // The number of hits this strike counts: 1, 2 or 3 by strength.
    setSelf8(S4::kScriptTimer, static_cast<u8>(c4Half() + 1));
    animationSet1(0x13 + strength());
}

void c4RisingTakeOff() {
    // The ground part lasts while the cue is up, and the player leaves the floor when it drops.
    // Hits are counted in this phase as well as in flight, so early contact uses up part of the
    // same total.
    if (!c4CueSet()) {
        advancePhase();
        setSelf8(S4::kAirborne, 1);
    }
    c4Move10CountHits();
    step();
}

void c4RisingFlight() {
    run(&moveForwardXY);
    // Once the player is falling, the table's acceleration gives way to a fixed one, so the
    // descent no longer depends on strength.
    if (static_cast<s32>(self32(S4::kVelY)) < 0)
        setSelf32(S4::kAccelY, fixed(-0.28125));
    if (c4AtFloor()) {
        advancePhase();
        c4LandWithVoice();
        setSelf8(S4::kCounterHittable, 0);
        setSelf8(S4::kByte0CE, 0);
        return animationSet1(0x14 + strength());
    }
    c4Move10CountHits();
    step();
}

constexpr Routine kC4RisingRows[] = {&c4RisingStart, &c4RisingTakeOff, &c4RisingFlight, &endSpecialMove};
constexpr RoutineTable kC4RisingTable{kC4RisingRows, "slot 4 move 0x0A phases"};

// --- move 0x0C: the delayed gauge dash ---

void c4DelayedDashStart() {
    advancePhase();
    setSelf8(S4::kScriptTimer, 4);
    c4PayGaugeMove();
    c4LoadMotion(Slot4Data::kMove12Motion, "c4Move12Motion");
    animationSet1(0x19 + c4Half());
}

void c4DelayedDashHold() {
    // No step() while waiting, here or in c4DelayedDashFlash, so the pose is held: 4 ticks before
    // the flash and 53 during it.
    if (!c4CountDown3B())
        return;
    advancePhase();
    setSelf8(S4::kScriptTimer, 53);
    c4StartFlash(-6, 0x4A);
}

void c4DelayedDashFlash() {
    if (!c4CountDown3B())
        return;
    advancePhase();
    c4FreezeFrom(Slot4Data::kMove12Freeze, "c4Move12Freeze");
}

void c4DelayedDashRun() {
    const u32 velocity = self32(S4::kVelX);
    if (velocity != 0) {
        moveXByFacing(velocity);
        // The acceleration is subtracted here, unlike in c4TwoStageDashRun, so the table holds it
        // as a positive braking amount. Speed 1.0 with braking 0.75 goes to 0.25, then stops at
        // zero rather than reversing.
        const s32 slower = static_cast<s32>(velocity - self32(S4::kAccelX));
        setSelf32(S4::kVelX, slower < 0 ? 0u : static_cast<u32>(slower));
    }
    if (c4CueSet()) {
        setSelf8(S4::kFrameCue, 0);
        // The cue starts the second burst from the parked values, which take effect on the next
        // tick. The cue is cleared so that the burst is not reloaded while the frame lasts.
        setSelf32(S4::kVelX, self32(S4::kVelY));
        setSelf32(S4::kAccelX, self32(S4::kAccelY));
    }
    if (animationEnded()) {
        run(&setOpponentGrabProtection);
        return returnToNeutral();
    }
    step();
}

constexpr Routine kC4DelayedDashRows[] = {&c4DelayedDashStart, &c4DelayedDashHold, &c4DelayedDashFlash,
                                          &c4DelayedDashRun};
constexpr RoutineTable kC4DelayedDashTable{kC4DelayedDashRows, "slot 4 move 0x0C phases"};

// --- move 0x0E: the gauge rising strike ---

void c4GaugeRisingStart() {
    advancePhase();
    c4PayGaugeMove();
    movePixelsByFacing(24);
    animationSet1(0x1C + strength());
}

void c4GaugeRisingFlash() {
    step();
    if (!c4EventSet())
        return;
    advancePhase();
    c4StartFlash(0x32, 0x2F);
}

// The flash lasts as long as the animation keeps the event flag raised: the previous phase waits
// for it to rise, this one for it to fall.
void c4GaugeRisingFreeze() {
    step();
    if (c4EventSet())
        return;
    advancePhase();
    c4FreezeFrom(Slot4Data::kMove14Freeze, "c4Move14Freeze");
}

void c4GaugeRisingTakeOff() {
    if (!c4CueSet()) {
        advancePhase();
        setSelf8(S4::kAirborne, 1);
        // Motion is loaded at take-off rather than at the start, since nothing moves the player by
        // velocity before then.
        c4LoadMotion(Slot4Data::kMove14Motion, "c4Move14Motion");
    }
    step();
}

void c4GaugeRisingFlight() {
    run(&moveForwardXY);
    // The floor is not tested until the player is falling and the animation has ended. The first
    // condition keeps the take-off, which begins at floor level, from counting as a landing.
    if (static_cast<s32>(self32(S4::kVelY)) >= 0 || !animationEnded())
        return step();
    setSelf32(S4::kAccelY, fixed(-0.375));
    if (!c4AtFloor())
        return step();
    advancePhase();
    c4LandWithVoice();
    setSelf8(S4::kCounterHittable, 0);
    animationSet1(0x1D + strength());
}

constexpr Routine kC4GaugeRisingRows[] = {&c4GaugeRisingStart,   &c4GaugeRisingFlash,  &c4GaugeRisingFreeze,
                                          &c4GaugeRisingTakeOff, &c4GaugeRisingFlight, &endAttackToNeutral};
constexpr RoutineTable kC4GaugeRisingTable{kC4GaugeRisingRows, "slot 4 move 0x0E phases"};

// --- move 0x10: the gauge projectile ---

constexpr u8 kC4GaugeShotType = 0x15;
constexpr u8 kC4SparkEffect = 0x19;
constexpr u8 kC4FreezeObjectType = 4;
constexpr u32 kC4SparkFloor = 0x64; // the type-0x19 effect's word: the floor it stands on

void c4GaugeProjectileStart() {
    advancePhase();
    c4PayGaugeMove();
    animationSet1(0x22);
}

void c4GaugeProjectileFlash() {
    step();
    if (!c4CueSet())
        return;
    advancePhase();
    c4StartFlash(-26, 0x33);
}

void c4GaugeProjectileFreeze() {
    step();
    if (c4CueSet())
        return;
    advancePhase();
    c4FreezeFrom(Slot4Data::kMove16Freeze, "c4Move16Freeze");
}

// The gauge projectile, uncounted: it neither links to the thrower nor adds to its count.
void c4GaugeProjectileLaunch() {
    if (!animationEnded())
        return step();
    const BoardAddress player = gCpu.A6;
    // If no projectile object is free the phase stays put, but the animation below still starts,
    // so the launch is tried again when that animation ends.
    if (ask(&takeProjectileObject)) {
        advancePhase();
        const BoardAddress shot = gCpu.A4;
        write8(shot + P::kActive, read8(shot + P::kActive) + 1);
        write8(shot + P::kObjectType, kC4GaugeShotType);
        write8(shot + P::kCollisionClass, 10);
        write8(shot + P::kEnhancedFlag, 1);
        write8(shot + P::kCoordinateFrame, self8(S4::kCoordinateFrame));
        write8(shot + P::kFacing, self8(S4::kFacing));
        write8(shot + P::kAttackerSlot, self8(S4::kAttackerSlot));
        write8(shot + P::kPlayerSide, self8(S4::kPlayerSide));
        write16(shot + P::kRowIndex, self16(S4::kRowIndex));
        write16(shot + P::kPaletteMode, self16(S4::kPaletteMode));
        write16(shot + P::kX, self16(S4::kX));
        write16(shot + P::kY, self16(S4::kY));
        write16(shot + P::kFloorY, self16(S4::kFloorY));
        // The owner is kept as a word-sized address, the same form c4FreezeObjectRunning compares
        // against for its object.
        write16(shot + P::kOwner, wordFromAddress(player));
    }
    animationSet1(0x23 + strength());
}

// The freeze object of the set-up hook, when +0x28 names one: an active type-4 attached object of
// this player. Anything else (none was free, or the word names another object) waits for nothing,
// and so does a frame that names no second part: the object then shows nothing, so its end flag
// never moves.
bool c4FreezeObjectRunning() {
    const u16 link = self16(S4::kFreezeObject);
    if (link == 0 || read8(self32(S4::kFramePointer) + PlayerFrame::kSecondPart) == 0)
        return false;
    const BoardAddress object = addressFromWord(link);
    // The link may be stale, so the object must still be active, of the right type and owned by
    // this player before it is waited for. Its end flag counts as set from 0x80 up, where the
    // signed byte is negative.
    return read8(object + AttachedField::kActive) != 0 &&
           read8(object + AttachedField::kObjectType) == kC4FreezeObjectType &&
           read16(object + AttachedField::kOwner) == wordFromAddress(gCpu.A6) &&
           static_cast<s8>(read8(object + AttachedField::kAnimationEnded)) >= 0;
}

// Returns zero when no effect object is free. The fields that differ between the two sparks, such
// as palette and sprite attributes, are left for the caller to fill in.
BoardAddress c4TakeSpark(u8 subtype, u8 priority) {
    if (!ask(&takeEffectObject))
        return 0;
    const BoardAddress effect = gCpu.A4;
    write8(effect + EffectField::kActive, read8(effect + EffectField::kActive) + 1);
    write8(effect + EffectField::kObjectType, kC4SparkEffect);
    write8(effect + EffectField::kObjectSubtype, subtype);
    write8(effect + EffectField::kDisplayPriority, priority);
    write8(effect + EffectField::kCoordinateFrame, self8(S4::kCoordinateFrame));
    write8(effect + EffectField::kFacing, self8(S4::kFacing));
    write16(effect + EffectField::kRowIndex, self16(S4::kRowIndex));
    write16(effect + EffectField::kX, self16(S4::kX));
    write16(effect + EffectField::kY, self16(S4::kY));
    write16(effect + kC4SparkFloor, self16(S4::kFloorY));
    return effect;
}

void c4GaugeProjectileSparks() {
    // Returning without advancing the frame holds the throwing pose for as long as the freeze
    // object runs.
    if (c4FreezeObjectRunning())
        return;
    if (animationEnded()) {
        advancePhase();
        return animationSet1(0x24 + strength());
    }
    if (c4CueSet()) {
        setSelf8(S4::kFrameCue, 0);
        // The second spark is asked for only if the first was obtained, so the pair can shrink to
        // the first alone but not to the second alone.
        if (const BoardAddress first = c4TakeSpark(1, 2)) {
            write16(first + EffectField::kPaletteMode, self16(S4::kPaletteMode));
            write32(first + EffectField::kSpriteAttributeOr, self32(S4::kSpriteAttributeOr));
            if (const BoardAddress second = c4TakeSpark(0, 0)) {
                // Only a word is copied, where the first spark takes the full long, because the
                // next line gives the second spark its own value in kSpriteAttributeOr2.
                write16(second + EffectField::kSpriteAttributeOr, self16(S4::kSpriteAttributeOr));
                write16(second + EffectField::kSpriteAttributeOr2, 0x6000);
            }
        }
    }
    run(&advancePlayerFrame);
}

constexpr Routine kC4GaugeProjectileRows[] = {&c4GaugeProjectileStart,  &c4GaugeProjectileFlash,
                                              &c4GaugeProjectileFreeze, &c4GaugeProjectileLaunch,
                                              &c4GaugeProjectileSparks, &endAttackToNeutral};
constexpr RoutineTable kC4GaugeProjectileTable{kC4GaugeProjectileRows, "slot 4 move 0x10 phases"};

// --- move 0x12: the button-15 move ---

void c4Button15Start() {
    advancePhase();
    c4StartedMove();
    // Outside a gauge attack the move uses up one unit of kSetupPermission.
    if (self8(S4::kGaugeAttack) == 0)
        setSelf8(S4::kSetupPermission, self8(S4::kSetupPermission) - 1);
    animationSet1(8);
}

constexpr Routine kC4Button15Rows[] = {&c4Button15Start, &finishMoveToNeutral};
constexpr RoutineTable kC4Button15Table{kC4Button15Rows, "slot 4 move 0x12 phases"};

// --- moves 0x14 and 0x16: the counter strikes ---

constexpr Routine kC4CounterRows[] = {&endAttackToNeutral};
constexpr RoutineTable kC4CounterTable{kC4CounterRows, "slot 4 counter phases"};

// --- move 0x18: the gauge-mode activation ---

void c4ActivationFlash() {
    if (c4EventSet()) {
        advancePhase();
        setSelf8(S4::kExclusiveRun, 0xFF);
        setSelf8(S4::kScriptTimer, 30);
        // The effect sits at a different offset in the air (-3, 0x50) than on the ground (-7,
        // 0x47).
        const bool inAir = airborne();
        gCpu.D0 = static_cast<u16>(inAir ? -3 : -7);
        gCpu.D1 = inAir ? 0x50 : 0x47;
        run(&spawnEffect43);
        c4ClearCommandStepStates();
    }
    step();
}

constexpr Routine kC4ActivationRows[] = {&startGaugeModeActivation, &c4ActivationFlash,
                                         &finishGaugeModeActivation};
constexpr RoutineTable kC4ActivationTable{kC4ActivationRows, "slot 4 move 0x18 phases"};

// Turns a phase table into a plain function without arguments, the form a Routine row needs.
template <const RoutineTable& Table> void c4PhasesOf() {
    dispatchMovePhase(Table);
}

// Rows follow the move number halved: move 0x0A is row 5 and move 0x18 is row 12, the last. A new
// move must keep its place in this order.
constexpr Routine kC4MoveRows[] = {
    &c4PhasesOf<kC4KickSeriesTable>,  &c4PhasesOf<kC4TwoStageDashTable>, &c4PhasesOf<kC4SpinTable>,
    &c4PhasesOf<kC4SteppingTable>,    &c4PhasesOf<kC4ProjectileTable>,   &c4PhasesOf<kC4RisingTable>,
    &c4PhasesOf<kC4DelayedDashTable>, &c4PhasesOf<kC4GaugeRisingTable>,  &c4PhasesOf<kC4GaugeProjectileTable>,
    &c4PhasesOf<kC4Button15Table>,    &c4PhasesOf<kC4CounterTable>,      &c4PhasesOf<kC4CounterTable>,
    &c4PhasesOf<kC4ActivationTable>,
};
constexpr RoutineTable kC4MoveTable{kC4MoveRows, "slot 4 moves"};

} // namespace

void c4Move4ShowSpinFrame() {
    // The high byte of the period is the number of ticks to show the frame: 0x0280 gives 2. The
    // fraction is dropped here but stays in kSpinPeriod, so small steps still add up.
    setSelf8(S4::kSpinFrameTimer, static_cast<u8>(self16(S4::kSpinPeriod) >> 8));
    animationSet1(0x1D + self8(S4::kAnimationOffset));
    // animationSet1 has just put the pointer back at the first frame, so the offset is taken from
    // there: spin frame 3 starts at byte 60. The animation therefore needs eight frames of this
    // size.
    gCpu.A0 = self32(S4::kFramePointer) + kC4SpinFrameSize * self8(S4::kSpinFrame);
    run(&loadPlayerFrame);
}

void c4Move4TickHitDelay() {
    // The old delay is lowered before a new one is loaded, so a hit registered now gets its full
    // delay.
    if (self8(S4::kHitDelay) != 0)
        setSelf8(S4::kHitDelay, self8(S4::kHitDelay) - 1);
    // The signed test accepts 1 to 127; values from 0x80 up are left in place.
    if (static_cast<s8>(self8(S4::kHitRegistered)) > 0) {
        setSelf8(S4::kHitRegistered, 0);
        setSelf8(S4::kHitDelay, tableByte(Slot4Data::kMove4HitDelay, 3, c4Half(), "c4Move4HitDelay"));
    }
}

void c4Move10CountHits() {
    if (self8(S4::kHitRegistered) == 0)
        return;
    // Cleared so that each contact is counted once. At strength 4 the timer starts at 3, and the
    // third hit brings it to zero and sets kHitDelay.
    setSelf8(S4::kHitRegistered, 0);
    if (c4CountDown3B())
        setSelf8(S4::kHitDelay, 1);
}

void c4MoveDispatcher() {
    dispatchMove(kC4MoveTable);
}

} // namespace board
