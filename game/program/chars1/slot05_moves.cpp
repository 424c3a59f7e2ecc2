/*
 * Runs the special moves of slot 5, one phase at a time. c5MoveDispatcher picks a row by move, and
 * that row leads to a table of phases; moves 8, 0x0A and 0x0C choose that table by strength first.
 * The handlers pass nothing to each other directly: velocities, timers, frame cue and phase live
 * in the current record, so a start handler loads what later phases use up. Phase numbers count in
 * twos, so setPhase(0x0A) means the sixth row. A handler that skips step() holds the animation
 * frame while the flight goes on.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot05_character.h"
#include "game/program/chars1/slot05_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S5 = Slot5Field;
using D5 = Slot5Data;

namespace {

// True for a negative cue as well; handlers that wait for one value or for the sign read the byte
// themselves.
bool c5CueSet() {
    return self8(S5::kFrameCue) != 0;
}
// x += vx by the facing, vx += ax; y += vy, vy += ay: true once y is at or below the floor.
bool c5FlyForward() {
    run(&moveForwardX);
    return fallStep();
}
// A velocity of exactly 0 still counts as rising, so a phase that waits for this ends one frame
// after the apex at the earliest.
bool c5Falling() {
    return static_cast<s32>(self32(S5::kVelY)) < 0;
}
// The velocities of a four-long row (vx, ax, vy, ay) of `table`, by the strength.
void c5LoadLaunch(u32 table, const char* name) {
    // Strength runs 0, 2, 4, so the row starts at long 0, 4 or 8 and its last long, 11, just fits
    // the table of 12.
    const u32 row = 4 * (strength() / 2u);
    setSelf32(S5::kVelX, tableLong(table, 12, row, name));
    setSelf32(S5::kAccelX, tableLong(table, 12, row + 1, name));
    setSelf32(S5::kVelY, tableLong(table, 12, row + 2, name));
    setSelf32(S5::kAccelY, tableLong(table, 12, row + 3, name));
}
void c5SetVelocities(double vx, double ax, double vy, double ay) {
    setSelf32(S5::kVelX, fixed(vx));
    setSelf32(S5::kAccelX, fixed(ax));
    setSelf32(S5::kVelY, fixed(vy));
    setSelf32(S5::kAccelY, fixed(ay));
}
// The frame block's x, a 16.16 long.
u32 c5ScreenX() {
    // The block's address comes back in A3, so it is read before another routine can use the
    // register.
    run(&getObjectFrameBlock);
    return read32(gCpu.A3 + ScrollLayerField::kScrollX);
}
// The screen edge behind a player: the block's x, 384 px on for a player facing 0.
u32 c5EdgeBehind() {
    return c5ScreenX() + (self8(S5::kFacing) == 0 ? fixed(384.0) : 0u);
}
void c5PayGaugeMove() {
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    run(&spawnTrailCopiesB);
}
// The flash of a gauge move's hit: only this record runs (a forced strength lets the others run).
void c5HitFlash() {
    // The cue starts the flash and c5EndFlash waits for it to clear again, so the length of the
    // flash is set by the animation. The step below runs in both cases.
    if (c5CueSet()) {
        advancePhase();
        setSelf8(S5::kExclusiveRun, self8(S5::kForceStrong) != 0 ? 1 : 0xFF);
        gCpu.D0 = static_cast<u16>(-16);
        gCpu.D1 = 0x43;
        run(&spawnEffect7ByStrength);
    }
    step();
}
void c5EndFlash(u32 freezeTable, const char* name) {
    // Stepping first means the cue tested is that of the new frame.
    step();
    if (c5CueSet())
        return;
    advancePhase();
    // Undoes the exclusive run that c5HitFlash set; without it the other records would stay
    // stopped after the flash.
    setSelf8(S5::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S5::kInvulnerableTimer, tableByte(freezeTable, 4, freezeIndex(), name));
}

// --- move 0: the jump attack ---

void c5JumpStart() {
    advancePhase();
    setSelf8(S5::kByte0CE, 1);
    c5LoadLaunch(D5::kJumpLaunch, "c5JumpLaunch");
    gainGauge(9);
    run(&addMatchScore);
    // Strengths 0, 2 and 4 give animations 2, 3 and 4.
    animationSet1((strength() + 4u) / 2u);
}
void c5JumpRise() {
    // The floor result is dropped on the way up; only a negative vy ends this phase.
    c5FlyForward();
    if (c5Falling())
        advancePhase();
    step();
}
void c5JumpFall() {
    // The pull grows by 0.125 on each frame of the fall, and it is changed before the move so that
    // it already counts in this frame.
    setSelf32(S5::kAccelY, self32(S5::kAccelY) + fixed(-0.125));
    if (c5FlyForward()) {
        advancePhase();
        c5Land();
        setSelf8(S5::kByte0CE, 0);
    }
    // A negative cue holds the frame in the air.
    if (static_cast<s8>(self8(S5::kFrameCue)) >= 0)
        step();
}
constexpr Routine kC5JumpRows[] = {&c5JumpStart, &c5TakeOff, &c5JumpRise, &c5JumpFall, &endSpecialMove};
constexpr RoutineTable kC5JumpTable{kC5JumpRows, "slot 5 move 0 phases"};

// --- moves 2 and 6: the leaping attack ---

void c5LeapStart() {
    advancePhase();
    setSelf8(S5::kByte0CE, 1);
    c5LoadLaunch(D5::kLeapLaunch, "c5LeapLaunch");
    gainGauge(7);
    run(&addMatchScore);
    animationSet1((0x18u + strength()) / 2u);
}
void c5LeapRise() {
    fallStep();
    run(&moveForwardX);
    // The rise ends when the forward speed has been braked below zero, not at the apex. c5LeapFall
    // then moves y alone, so the player drops straight down.
    if (static_cast<s32>(self32(S5::kVelX)) < 0)
        advancePhase();
    step();
}
void c5LeapFall() {
    if (fallStep()) {
        advancePhase();
        c5Land();
        setSelf8(S5::kByte0CE, 0);
    }
    if (!c5CueSet())
        step();
}
// The air counter's continuation: on a negative cue the leap from phase 2 with the counter's push.
void c5LeapCounter() {
    if (static_cast<s8>(self8(S5::kFrameCue)) < 0) {
        // Phase 2 is the second row, so the launch and its table are skipped and the velocities
        // set below stand in for them. With vx 10.0 and ax -0.5, vx first turns negative after 21
        // moves, when vy is 8.0 - 21 * 0.375 = 0.125.
        setPhase(2);
        run(&spawnEffect5ForCharacter);
        c5SetVelocities(10.0, -0.5, 8.0, -0.375);
    }
    step();
}
constexpr Routine kC5LeapRows[] = {
    &c5LeapStart, &stepThenAirborneOnCueClear, &c5LeapRise, &c5LeapFall, &endSpecialMove, &c5LeapCounter};
constexpr RoutineTable kC5LeapTable{kC5LeapRows, "slot 5 move 2 phases"};

// --- move 4: the wall dive ---

void c5WallDiveStart() {
    advancePhase();
    setSelf8(S5::kByte0CE, 1);
    gainGauge(2);
    run(&addMatchScore);
    const u32 target = c5EdgeBehind();
    // One 32nd of the signed distance to the edge, so 32 moves at this speed cover it: 160 px away
    // gives 5.0 px a frame. The arithmetic shift keeps the sign, and ax stays 0 to keep the speed
    // even.
    setSelf32(S5::kVelX, static_cast<u32>(static_cast<s32>(target - self32(S5::kPosX)) >> 5));
    setSelf32(S5::kAccelX, 0);
    setSelf32(S5::kVelY, fixed(9.0));
    setSelf32(S5::kAccelY, fixed(-0.375));
    animationSet1(5u + strength());
}
void c5WallDiveTakeOff() {
    step();
    if (c5CueSet())
        return;
    advancePhase();
    setSelf8(S5::kAirborne, 1);
    setSelf8(S5::kDiveStage, 0xFF);
    // Seeds the scroll reference, so the first jump frame adds only the scroll since this point
    // and not the distance from an old value.
    setSelf32(S5::kLastScreenX, c5ScreenX());
}
void c5WallDiveLanding() {
    // Phase 0x0A is the sixth row, c5WallDiveCrouch. Coming from the jump, this passes over the
    // cling and the dive.
    setPhase(0x0A);
    c5Land();
    setSelf8(S5::kByte0CE, 0);
    animationSet1(0x0B);
}
// The jump to the edge: the screen's scroll since the last frame carries the player along.
void c5WallDiveJump() {
    const u32 screen = c5ScreenX();
    setSelf32(S5::kPosX, self32(S5::kPosX) + (screen - self32(S5::kLastScreenX)));
    setSelf32(S5::kLastScreenX, screen);
    run(&moveAirborneAndTestFloor);
    // The floor is tested before the edge, so a player who touches both lands and does not cling.
    if (c5AtFloor())
        return c5WallDiveLanding();
    // Clinging needs the way down or a height above 144, so edge contact low in the rise is
    // ignored.
    const bool high = static_cast<s16>(self16(S5::kVertSpeed)) < 0 || static_cast<s16>(self16(S5::kY)) > 144;
    if (high && self8(S5::kEdgeContact) != 0) {
        advancePhase();
        return animationSet1(6u + strength());
    }
    if (!c5CueSet())
        step();
}
// Clinging: x stays on the edge while the screen scrolls, until the cue clears.
void c5WallDiveCling() {
    // Set anew on each frame, including the one that starts the dive, so the dive leaves from the
    // current edge.
    setSelf32(S5::kPosX, c5EdgeBehind());
    if (c5CueSet())
        return step();
    advancePhase();
    setSelf8(S5::kDiveStage, 1);
    // With both accelerations at 0 the dive is a straight line, its slope given by the vx and vy
    // pair of the strength: longs 4 and 5 for strength 4.
    setSelf32(S5::kAccelX, 0);
    setSelf32(S5::kAccelY, 0);
    const u32 row = 2 * (strength() / 2u);
    setSelf32(S5::kVelX, tableLong(D5::kWallDive, 6, row, "c5WallDive"));
    setSelf32(S5::kVelY, tableLong(D5::kWallDive, 6, row + 1, "c5WallDive"));
    step();
}
void c5WallDiveDive() {
    if (c5FlyForward())
        return c5WallDiveLanding();
    step();
}
void c5WallDiveCrouch() {
    if (self8(S5::kAnimationEnded) == 0) {
        run(&testOpponentState0CE);
        return step();
    }
    run(&setOpponentGrabProtection);
    run(&enterPlayerState04);
}
constexpr Routine kC5WallDiveRows[] = {&c5WallDiveStart, &c5WallDiveTakeOff, &c5WallDiveJump,
                                       &c5WallDiveCling, &c5WallDiveDive,    &c5WallDiveCrouch};
constexpr RoutineTable kC5WallDiveTable{kC5WallDiveRows, "slot 5 move 4 phases"};

// --- move 8: the bounce attack ---

void c5BounceStart() {
    advancePhase();
    c5PayGaugeMove();
    // Loaded now but first used in c5BounceFlight, after the flash and the lift.
    c5SetVelocities(5.0, 0.0, 8.5, -0.5625);
    setSelf32(S5::kExtraGravity, fixed(-0.125));
    animationSet1((0x1Eu + strength()) / 2u);
}
void c5BounceFreezeEnd() {
    c5EndFlash(D5::kBounceFreeze, "c5BounceFreeze");
}
void c5BounceLift() {
    if (self8(S5::kFrameCue) != 1)
        return step();
    advancePhase();
    // c5Land puts the player back on the ground, so each further bounce has to pass through this
    // phase to be airborne again.
    setSelf8(S5::kAirborne, 1);
    step();
}
// Each landing bounces off again at (7.0, 3.0), falling faster on the way down.
void c5BounceFlight() {
    const bool floor = c5FlyForward();
    // The extra pull is added after the move and only while falling. In the first flight vy is 8.5
    // - 16 * 0.5625 = -0.5 after 16 frames; ay then becomes -0.6875, next -0.8125, and so on.
    if (c5Falling())
        setSelf32(S5::kAccelY, self32(S5::kAccelY) + self32(S5::kExtraGravity));
    if (floor) {
        advancePhase();
        c5Land();
        c5SetVelocities(7.0, 0.0, 3.0, -0.375);
        setSelf32(S5::kExtraGravity, fixed(-0.1875));
        return;
    }
    if (self8(S5::kFrameCue) != 2)
        step();
}
// Each lift and flight pair is one hop. The number of hops is the length of the table, two here
// and three for strength 4, so no counter is kept.
constexpr Routine kC5BounceTwiceRows[] = {&c5BounceStart,  &c5HitFlash,        &c5BounceFreezeEnd,
                                          &c5BounceLift,   &c5BounceFlight,    &c5BounceLift,
                                          &c5BounceFlight, &endAttackToNeutral};
constexpr RoutineTable kC5BounceTwiceTable{kC5BounceTwiceRows, "slot 5 move 8 phases"};
constexpr Routine kC5BounceThriceRows[] = {
    &c5BounceStart, &c5HitFlash,     &c5BounceFreezeEnd, &c5BounceLift,   &c5BounceFlight,
    &c5BounceLift,  &c5BounceFlight, &c5BounceLift,      &c5BounceFlight, &endAttackToNeutral};
constexpr RoutineTable kC5BounceThriceTable{kC5BounceThriceRows, "slot 5 move 8 phases, strength 4"};

// --- moves 0x0A and 0x0C: the dash combination ---

void c5DashLoadSpeed() {
    const u32 row = 2 * (strength() / 2u);
    setSelf32(S5::kVelX, tableLong(D5::kDashSpeed, 6, row, "c5DashSpeed"));
    setSelf32(S5::kAccelX, tableLong(D5::kDashSpeed, 6, row + 1, "c5DashSpeed"));
}
void c5DashStart() {
    advancePhase();
    setSelf8(S5::kDashStarted, 1);
    c5PayGaugeMove();
    c5DashLoadSpeed();
    animationSet1(0x12u + strength());
}
void c5DashFreezeEnd() {
    c5EndFlash(D5::kDashFreeze, "c5DashFreeze");
}
void c5DashGlide() {
    if (c5CueSet()) {
        // Cue 3 reloads the speed before the move, so the dash does not slow while it lasts. Under
        // other cues ax wears the speed down, and below zero both values are cleared so the player
        // does not slide backward.
        if (self8(S5::kFrameCue) == 3)
            c5DashLoadSpeed();
        run(&moveForwardX);
        if (static_cast<s32>(self32(S5::kVelX)) < 0) {
            setSelf32(S5::kVelX, 0);
            setSelf32(S5::kAccelX, 0);
        }
    }
    step();
}
void c5DashLeap() {
    advancePhase();
    setSelf8(S5::kAirborne, 1);
    c5SetVelocities(4.0, 0.0, 9.0, -0.4375);
    animationSet1(0x13u + strength());
}
// The group-B follow-up: the move becomes move 2 in its flight, faster than the leap table.
void c5DashIntoLeapingAttack() {
    setPlayerState(0x02100002);
    setSelf8(S5::kSpecialMoveNumber, kC5LeapingAttack);
    setSelf8(S5::kAirborne, 1);
    // The leap's rise ends on a negative vx, which 12.0 at -0.5 a frame reaches after 25 moves,
    // against 21 for the air counter's push.
    c5SetVelocities(12.0, -0.5, 8.0, -0.375);
    animationSet1(0x1A);
}
void c5DashGroupA() {
    // Phase 0x0C is the seventh row: another c5DashStart in the repeat table, which replaces the
    // animation set here, or c5FinisherWait at strength 4. Taken from the second dash, it leads
    // back to that same row.
    setPhase(0x0C);
    animationSet1(0x18);
}
void c5DashFollowUp() {
    if (selfIsCpu()) {
        const u8 choice = self8(S5::kButtonGroup);
        if (choice == 0)
            return c5DashGlide();
        if (choice == 2)
            return c5DashIntoLeapingAttack();
        return c5DashGroupA();
    }
    const u8 pressed = self8(S5::kPressedHigh) & 0x77;
    if (pressed == 0)
        return c5DashGlide();
    // Group A wins when both groups are pressed: 0x11 has a bit in the low three and goes to
    // c5DashGroupA, while 0x10 alone gives the leaping attack.
    if ((pressed & 0x07) != 0)
        return c5DashGroupA();
    c5DashIntoLeapingAttack();
}
void c5DashChoose() {
    // The end of the animation comes first, so a press on that frame no longer counts and the dash
    // goes into its leap.
    if (animationEnded())
        return c5DashLeap();
    if (static_cast<s8>(self8(S5::kFrameWord)) < 0)
        return c5DashFollowUp();
    c5DashGlide();
}
void c5DashFlight() {
    if (c5FlyForward()) {
        advancePhase();
        c5Land();
        return;
    }
    if (self8(S5::kFrameCue) != 2)
        step();
}
void c5FinisherWait() {
    if (c5CueSet()) {
        advancePhase();
        setSelf8(S5::kScriptTimer, 30);
    }
    step();
}
// A human holding a group-A button plays the finisher's hold faster.
void c5FinisherHold() {
    // The extra step doubles only the animation speed. The timer still drops by one a call, so the
    // hold lasts 30 calls either way.
    if (!selfIsCpu() && (self8(S5::kPressedHigh) & 7) != 0)
        step();
    const u8 left = static_cast<u8>(self8(S5::kScriptTimer) - 1);
    setSelf8(S5::kScriptTimer, left);
    if (left != 0)
        return step();
    advancePhase();
    animationSet1(0x19);
}
constexpr Routine kC5DashRepeatRows[] = {
    &c5DashStart, &c5HitFlash, &c5DashFreezeEnd, &c5DashChoose, &c5DashFlight, &endAttackToNeutral,
    &c5DashStart, &c5HitFlash, &c5DashFreezeEnd, &c5DashChoose, &c5DashFlight, &endAttackToNeutral};
constexpr RoutineTable kC5DashRepeatTable{kC5DashRepeatRows, "slot 5 move 0x0A phases"};
constexpr Routine kC5DashFinisherRows[] = {&c5DashStart,    &c5HitFlash,     &c5DashFreezeEnd,
                                           &c5DashChoose,   &c5DashFlight,   &endAttackToNeutral,
                                           &c5FinisherWait, &c5FinisherHold, &endAnimationToNeutral};
constexpr RoutineTable kC5DashFinisherTable{kC5DashFinisherRows, "slot 5 move 0x0A phases, strength 4"};

// --- move 0x0E: the button move ---

void c5ButtonMoveStart() {
    advancePhase();
    setSelf8(S5::kByte0CE, 1);
    // Only a start without kGaugeAttack takes one off kSetupPermission.
    if (self8(S5::kGaugeAttack) == 0)
        setSelf8(S5::kSetupPermission, self8(S5::kSetupPermission) - 1);
    setSelf8(S5::kCounterHittable, 0);
    setSelf8(S5::kCrouchPosture, 0);
    animationSet1(0x1B);
}
constexpr Routine kC5ButtonMoveRows[] = {&c5ButtonMoveStart, &endAttackToNeutral};
constexpr RoutineTable kC5ButtonMoveTable{kC5ButtonMoveRows, "slot 5 move 0x0E phases"};

// --- move 0x10: the ground counter ---

void c5GroundCounterHit() {
    if (c5CueSet()) {
        // Advancing here lets the effect spawn once, on the first frame with a cue.
        advancePhase();
        setSelf8(S5::kFrameCue, 0);
        run(&spawnEffect5ForCharacter);
    }
    step();
}
constexpr Routine kC5GroundCounterRows[] = {&c5GroundCounterHit, &endAttackToNeutral};
constexpr RoutineTable kC5GroundCounterTable{kC5GroundCounterRows, "slot 5 move 0x10 phases"};

// --- move 0x12: the gauge-mode activation ---

void c5ActivationFlash() {
    if (self8(S5::kFrameWord) != 0) {
        advancePhase();
        setSelf8(S5::kExclusiveRun, 0xFF);
        setSelf8(S5::kScriptTimer, 30);
        gCpu.D0 = static_cast<u16>(airborne() ? -1 : 2);
        gCpu.D1 = 0x50;
        run(&spawnEffect43);
        run(&clearCommandStepStates);
    }
    step();
}
constexpr Routine kC5ActivationRows[] = {&startGaugeModeActivation, &c5ActivationFlash,
                                         &finishGaugeModeActivation};
constexpr RoutineTable kC5ActivationTable{kC5ActivationRows, "slot 5 move 0x12 phases"};

// Binds a phase table at compile time to a routine without parameters, so that phase tables can
// themselves be rows of a RoutineTable.
template <const RoutineTable& Table> void c5PhasesOf() {
    dispatchMovePhase(Table);
}

// Moves 8 and 0x0A choose their phase table by the strength first.
constexpr Routine kC5BounceByStrength[] = {&c5PhasesOf<kC5BounceTwiceTable>, &c5PhasesOf<kC5BounceTwiceTable>,
                                           &c5PhasesOf<kC5BounceThriceTable>};
constexpr RoutineTable kC5BounceStrengthTable{kC5BounceByStrength, "slot 5 move 8 strengths"};
void c5BounceAttack() {
    // The strength is used as it is, 0, 2 or 4, for the three rows; the first two share a table.
    kC5BounceStrengthTable.jump(strength());
}
constexpr Routine kC5DashByStrength[] = {&c5PhasesOf<kC5DashRepeatTable>, &c5PhasesOf<kC5DashRepeatTable>,
                                         &c5PhasesOf<kC5DashFinisherTable>};
constexpr RoutineTable kC5DashStrengthTable{kC5DashByStrength, "slot 5 move 0x0A strengths"};
void c5DashCombination() {
    kC5DashStrengthTable.jump(strength());
}

// The row is half the move number, so the order is fixed: move 0x0A is the sixth row. Moves 2 and
// 6 share one table, as do 0x0A and 0x0C.
constexpr Routine kC5MoveRows[] = {
    &c5PhasesOf<kC5JumpTable>,
    &c5PhasesOf<kC5LeapTable>,
    &c5PhasesOf<kC5WallDiveTable>,
    &c5PhasesOf<kC5LeapTable>,
    &c5BounceAttack,
    &c5DashCombination,
    &c5DashCombination,
    &c5PhasesOf<kC5ButtonMoveTable>,
    &c5PhasesOf<kC5GroundCounterTable>,
    &c5PhasesOf<kC5ActivationTable>,
};
constexpr RoutineTable kC5MoveTable{kC5MoveRows, "slot 5 moves"};

} // namespace

void c5MoveDispatcher() {
    dispatchMove(kC5MoveTable);
}

} // namespace board
