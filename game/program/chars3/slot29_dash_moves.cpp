/*
 * Runs slot 29's dash and the moves that can follow it, each as a table of phase routines chosen
 * by a phase number that counts in twos. While the dash runs, input or the computer's chance
 * stores a follow-up request and a strength; a cue in the animation then hands the request to a
 * table that either starts a second dash or switches the player to another move. The moves share
 * kDashVariant, which lowers the gauge gain and lets them keep sliding, and the speed pair set by
 * setDashVelocity and used up by slideWithDust. An opening phase has to clear old requests before
 * its run phase reads them.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot29_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using S29 = Slot29Field;
using D29 = Slot29Data;

// The file's own steps, apart from the other slot files' in a unity batch.
namespace dash29 {
namespace {

using generic::animationSet1;
using generic::run;
using generic::step;

// Written over the whole routine long, so a move begun this way starts from its opening phase and
// not from the phase the dash had reached.
constexpr u32 kSpecialMove = 0x000E0002;

u8 cue() {
    return self8(S29::kFrameCue);
}
u32 strengthIndex() {
    return checkedTableIndex(generic::strength() / 2u, 3, "slot 29 strength index");
}
u8 random8() {
    run(&nextRandom);
    return static_cast<u8>(gCpu.D0);
}
// The first phase's gauge: 3, or 1 after a dash; and the score.
void payMove() {
    generic::gainGauge(self8(S29::kDashVariant) != 0 ? 1 : 3);
    run(&addMatchScore);
}
void openMove(u32 animation) {
    advancePhase();
    setSelf8(S29::kCancelLock, 1);
    payMove();
    animationSet1(animation + strengthIndex());
}
// True means the player has already gone back to neutral, so the caller must not step the
// animation after it.
bool endedToNeutral() {
    if (!animationEnded())
        return false;
    returnToNeutral();
    return true;
}
void slideIfDashed() {
    if (self8(S29::kDashVariant) != 0)
        slideWithDust();
}
void startMove(u32 state, u8 move) {
    setSelf32(S29::kRoutine, state);
    setSelf8(S29::kSpecialMoveNumber, move);
    setSelf8(S29::kCounterHittable, 1);
}

// The computer's chance of the level byte +0x127, read with the level checked.
bool cpuChance() {
    // Each level has a long of 32 bits and a random number picks one of them, so the chance is the
    // share of set bits: a long with eight bits set succeeds 8 times in 32.
    const u32 level = checkedTableIndex(self8(S29::kPowerLevel), kS29ChanceRows, "slot 29 chances");
    const u32 chances = read32(chars3Data(D29::kChance + 4 * level));
    return (chances & (1u << (random8() & 31))) != 0;
}
// The computer's countdown: true when it steps from 1 to 0 (then reloaded).
bool cpuCountdownFires() {
    // A count of k fires on the k-th call. Zero does not fire; it wraps to 255 and so takes 256
    // calls. The reload, 0 to 15, can produce that long wait too.
    const u8 t = self8(S29::kMoveTimer);
    setSelf8(S29::kMoveTimer, static_cast<u8>(t - 1));
    if (t != 1)
        return false;
    setSelf8(S29::kMoveTimer, random8() & 15);
    return true;
}
void randomStrength29() {
    setSelf8(S29::kStrength, read8(chars3Data(D29::kRandomStrength + (random8() & 3))));
}
// Notes whether the request came while the frame byte was set. The dispatch later accepts a
// negative cue only for such a request.
void setFollowUpCue() {
    setSelf8(S29::kFollowUpCue, self8(S29::kFrameWord) != 0 ? 1 : 0);
}

void quarterDash(u32 animation) {
    setSelf8(S29::kDashVariant, 1);
    setSelf8(S29::kCounterHittable, 0);
    // The full dash speed must be loaded before it is cut. The signed shift by two keeps the
    // direction: 0x00040000 becomes 0x00010000, and the same speed to the other side becomes its
    // negative.
    setDashVelocity();
    setSelf32(S29::kVelX, static_cast<u32>(static_cast<s32>(self32(S29::kVelX)) >> 2));
    setSelf32(S29::kAccelX, static_cast<u32>(static_cast<s32>(self32(S29::kAccelX)) >> 2));
    setSelf8(S29::kSpecialMoveNumber, kS29CounterStance);
    animationSet1(animation);
}

// --- the follow-ups by the request ---

void followNothing() {}
// Loads a fresh dash speed and sets the flag, so the strike slides from its opening phase on.
void followForwardStrike() {
    setSelf8(S29::kDashVariant, 1);
    setDashVelocity();
    startMove(kSpecialMove, kS29ForwardDownStrike);
}
void followSecondDash() {
    // Phase 4 is already the second dash, so another request for one turns into the forward strike
    // and the dash cannot repeat forever. From phase 2 the dash goes on to 4, which uses the same
    // dashRun.
    if (self8(S29::kSubState) == 4)
        return followForwardStrike();
    advancePhase();
    generic::gainGauge(1);
    run(&addMatchScore);
    setDashVelocity();
    setSelf8(S29::kDashVariant, 1);
    animationSet1(21 + strengthIndex());
}
void followSlidingKick() {
    startMove(kSpecialMove, kS29SlidingKick);
}
void followPunchStance() {
    setSelf32(S29::kRoutine, kSpecialMove);
    quarterDash(15);
}
void followKickStance() {
    // The same long as kSpecialMove except for 2 in the top byte. In the stance table phase 0 is
    // punchStance and phase 2 is kickStance.
    setSelf32(S29::kRoutine, 0x020E0002);
    quarterDash(16);
}
void followRapidDash() {
    startMove(kSpecialMove, kS29RapidDash);
}
void followLeap() {
    startMove(kSpecialMove, kS29LeapingStrike);
}
void followCrouchDash() {
    startMove(kSpecialMove, kS29CrouchDash);
}
// Rows go by request / 2, in the values followUpInput29 stores: 2 is the second dash, 0x0C the
// rapid dash and 0x10 the crouching dash.
constexpr Routine kFollowUpRows[] = {&followNothing,     &followSecondDash,  &followForwardStrike,
                                     &followSlidingKick, &followPunchStance, &followKickStance,
                                     &followRapidDash,   &followLeap,        &followCrouchDash};
constexpr RoutineTable kFollowUps{kFollowUpRows, "slot 29 follow-ups"};

// --- move 2: the dash and its follow-ups ---

void dashOpening() {
    advancePhase();
    setSelf8(S29::kCancelLock, 1);
    setSelf8(S29::kFollowUp, 0);
    generic::gainGauge(3);
    run(&addMatchScore);
    setSelf8(S29::kMoveTimer, random8() & 15);
    setDashVelocity();
    animationSet1(18 + strengthIndex());
}
// Input is read before the cue is tested, so a press on the cue frame itself still counts. The
// slide comes last, so a second dash just begun, which sets kDashVariant, already moves on this
// call.
void dashRun() {
    followUpInput29();
    step();
    if (endedToNeutral())
        return;
    if (cue() != 0)
        followUpDispatch29();
    slideIfDashed();
}
constexpr Routine kDashRows[] = {&dashOpening, &dashRun, &dashRun};
constexpr RoutineTable kDashPhases{kDashRows, "slot 29 dash"};

// --- move 4: the leaping strike ---

void leapOpening() {
    openMove(30);
}
void leapTakeOff() {
    step();
    if (cue() == 0)
        return;
    advancePhase();
    setSelf8(S29::kAirborne, 1);
    // A row is four longs, 16 bytes, so strength 4 reads from offset 32. Only the two x values are
    // mirrored by facing; the y values are the same for both sides.
    const u32 row = D29::kLeap + 16 * strengthIndex();
    setSelf32(S29::kVelX, generic::byFacing(read32(chars3Data(row))));
    setSelf32(S29::kAccelX, generic::byFacing(read32(chars3Data(row + 4))));
    setSelf32(S29::kVelY, read32(chars3Data(row + 8)));
    setSelf32(S29::kAccelY, read32(chars3Data(row + 12)));
}
void leapRise() {
    run(&moveAirborneAndTestFloor);
    // Upward speed is positive, so the first negative value means the top has been passed and the
    // falling animation takes over.
    if (static_cast<s32>(self32(S29::kVelY)) >= 0)
        return step();
    advancePhase();
    animationSet1(33 + strengthIndex());
}
void leapFall() {
    run(&moveAirborneAndTestFloor);
    if (self16(S29::kY) > self16(S29::kFloorY))
        return step();
    advancePhase();
    generic::landOnFloor();
    run(&requestVoice230);
    setSelf8(S29::kCancelLock, 0);
    animationSet1(36 + strengthIndex());
}
constexpr Routine kLeapRows[] = {&leapOpening, &leapTakeOff, &leapRise, &leapFall, &endAnimationToNeutral};
constexpr RoutineTable kLeapPhases{kLeapRows, "slot 29 leaping strike"};

// --- move 6: the forward strike, sliding after a dash ---

void forwardOpening() {
    // Slides before anything else so that a strike out of a dash loses no movement on its opening
    // call.
    slideIfDashed();
    advancePhase();
    setSelf8(S29::kCancelLock, 1);
    payMove();
    setSelf8(S29::kFollowUp, 0);
    // Strikes out of a dash have their own animations, 72 to 74 by strength; from standing they
    // are 24 to 26.
    animationSet1((self8(S29::kDashVariant) != 0 ? 72 : 24) + strengthIndex());
}
void forwardRun() {
    if (cue() != 0)
        setSelf8(S29::kCancelLock, 0);
    slideIfDashed();
    if (!endedToNeutral())
        step();
}
constexpr Routine kForwardRows[] = {&forwardOpening, &forwardRun};
constexpr RoutineTable kForwardPhases{kForwardRows, "slot 29 forward strike"};

// --- move 8: the sliding kick ---

void kickOpening() {
    advancePhase();
    setSelf8(S29::kCancelLock, 1);
    setSelf8(S29::kAirborne, 1);
    setDashVelocity();
    payMove();
    setSelf8(S29::kFollowUp, 0);
    animationSet1(27 + strengthIndex());
}
void kickSlide() {
    slideWithDust();
    // byFacing turns the speed into one relative to the player, so a negative result means sliding
    // backwards on either side. The slide is stopped there and the cancel lock released.
    if (static_cast<s32>(generic::byFacing(self32(S29::kVelX))) < 0) {
        setSelf32(S29::kVelX, 0);
        setSelf32(S29::kAccelX, 0);
        setSelf8(S29::kCancelLock, 0);
    }
    if (self8(S29::kFrameWord) != 0)
        setSelf8(S29::kAirborne, 0);
    if (cue() != 0)
        setSelf8(S29::kCancelLock, 0);
    if (!endedToNeutral())
        step();
}
constexpr Routine kKickRows[] = {&kickOpening, &kickSlide};
constexpr RoutineTable kKickPhases{kKickRows, "slot 29 sliding kick"};

// --- move 0x0A: the counter stance ---

void stance(u32 animation) {
    // Goes straight to stanceHold, row 2, so a punch stance does not run through the kickStance
    // row after it.
    generic::setPhase(4);
    setSelf8(S29::kCancelLock, 1);
    payMove();
    animationSet1(animation);
}
void punchStance() {
    if (selfIsCpu() && self8(S29::kButtonGroup) != 0)
        return stance(16);
    stance(15);
}
void kickStance() {
    stance(16);
}
// Never advances the phase. The two counter rows below are entered only when the counter reaction
// sets the phase; otherwise the stance ends in neutral.
void stanceHold() {
    slideIfDashed();
    if (!endedToNeutral())
        step();
}
constexpr u8 kCounterPause = 14, kCounterFreeze = 26, kCounterSpark = 104;
void counterHit() {
    advancePhase();
    // The opponent is frozen for 26 against the player's own 14, a difference of 12 in the
    // player's favour.
    setSelf8(S29::kHitStopTimer, kCounterPause);
    write8(selfOpponent() + S29::kHitStopTimer, kCounterFreeze);
    generic::askWithD0(&spawnHitSparkForAttack, kCounterSpark);
    animationSet1(self8(S29::kButtonGroup) != 0 ? 64 : 63);
}
constexpr u8 kCounterSounds[] = {16, 17, 18, 20};
void counterFollowThrough() {
    if (cue() != 0)
        setSelf8(S29::kCancelLock, 0);
    if (self8(S29::kFrameWord) != 0) {
        setSelf8(S29::kFrameWord, 0);
        // The mask leaves 0, 2, 4 or 6, halved to an index from 0 to 3: a random 5 gives 4, then
        // index 2, sound 18. random8 also uses D0, so the sound number can be put there only after
        // it has run. The cleared frame word keeps the sound from repeating.
        gCpu.D0 = kCounterSounds[(random8() & 6) / 2];
        run(&requestMoveSound);
    }
    if (!endedToNeutral())
        step();
}
constexpr Routine kStanceRows[] = {&punchStance, &kickStance, &stanceHold, &counterHit,
                                   &counterFollowThrough};
constexpr RoutineTable kStancePhases{kStanceRows, "slot 29 counter stance"};

// --- move 0x14: the rapid dash, repeated once ---

void rapidOpening() {
    advancePhase();
    setSelf8(S29::kCancelLock, 1);
    setSelf8(S29::kMoveTimer, random8() & 15);
    setDashVelocity();
    payMove();
    setSelf8(S29::kRepeatRequest, 0);
    animationSet1(42 + strengthIndex());
}
void rapidRun() {
    rapidHitInput29();
    slideWithDust();
    const s8 c = static_cast<s8>(cue());
    // Follows the same cue rule as followUpDispatch29: a positive cue accepts any request, a
    // negative one only a request made on a frame byte.
    if (self8(S29::kRepeatRequest) != 0 && c != 0 && (c > 0 || self8(S29::kFollowUpCue) != 0)) {
        advancePhase();
        setSelf8(S29::kCancelLock, 1);
        // The strength may have been replaced by the second press, so both the new speed and the
        // animation follow that press. This repeat does not call payMove and earns no gauge.
        setDashVelocity();
        setSelf8(S29::kRepeatRequest, 0);
        return animationSet1(45 + strengthIndex());
    }
    if (!endedToNeutral())
        step();
}
// Reads no input, so the dash can be repeated only once.
void rapidRepeat() {
    if (cue() != 0)
        setSelf8(S29::kCancelLock, 0);
    slideWithDust();
    if (!endedToNeutral())
        step();
}
constexpr Routine kRapidRows[] = {&rapidOpening, &rapidRun, &rapidRepeat};
constexpr RoutineTable kRapidPhases{kRapidRows, "slot 29 rapid dash"};

// --- move 0x16: the crouching dash ---

void crouchOpening() {
    setDashVelocity();
    advancePhase();
    setSelf8(S29::kCrouchPosture, 1);
    setSelf8(S29::kCancelLock, 1);
    generic::gainGauge(1);
    run(&addMatchScore);
    setSelf8(S29::kFollowUp, 0);
    animationSet1(60 + strengthIndex());
}
void crouchRun() {
    if (cue() != 0)
        setSelf8(S29::kCancelLock, 0);
    slideIfDashed();
    // Ends in enterPlayerState04 where the other moves here return to neutral.
    if (animationEnded())
        return enterPlayerState04();
    step();
}
constexpr Routine kCrouchRows[] = {&crouchOpening, &crouchRun};
constexpr RoutineTable kCrouchPhases{kCrouchRows, "slot 29 crouching dash"};

} // namespace
} // namespace dash29

// A row is two longs, speed and its change, both mirrored by facing. The strength must be set
// first, since it selects the row; strength 4 reads at offset 16.
void setDashVelocity() {
    const u32 row = D29::kDash + 8 * dash29::strengthIndex();
    setSelf32(S29::kVelX, generic::byFacing(read32(chars3Data(row))));
    setSelf32(S29::kAccelX, generic::byFacing(read32(chars3Data(row + 4))));
}

void slideWithDust() {
    u32 vx = self32(S29::kVelX);
    if (vx != 0) {
        setSelf32(S29::kPosX, self32(S29::kPosX) + vx);
        vx += self32(S29::kAccelX);
        setSelf32(S29::kVelX, vx);
        // Equal top bits mean the braking value has pulled the speed past zero. With a speed of
        // 0x10000 and a change of -0xC000 the player moves 1.0, then 0.25, and stops when the
        // speed becomes -0x8000. The two must therefore start with opposite signs; a rightward
        // speed with a change of zero stops after one step.
        if (((vx ^ self32(S29::kAccelX)) & 0x80000000u) == 0) {
            setSelf32(S29::kVelX, 0);
            setSelf32(S29::kAccelX, 0);
        }
    }
    if (self32(S29::kVelX) != 0 && (read8(wramAddress(WorkRamGlobals::kBattleFrameCounter)) & 7) == 0)
        generic::run(&spawnEffect15Preset22);
}

void followUpInput29() {
    using namespace dash29;
    // The first request is kept until it is dispatched, and later presses cannot replace it.
    if (self8(S29::kFollowUp) != 0)
        return;
    if (selfIsCpu()) {
        if (!cpuCountdownFires() || !cpuChance())
            return;
        setSelf8(S29::kFollowUp, read8(chars3Data(D29::kFollowUpChoice + (random8() & 31))));
        randomStrength29();
        return setFollowUpCue();
    }
    const u8 pressed = self8(S29::kPressedHigh) & 0x77;
    if (pressed == 0)
        return;
    const u8 direction = self8(S29::kStartDirection);
    // Bits 0 to 2 are tested before bits 4 to 6, so a punch wins when both kinds are pressed
    // together. Directions 1, 6 and 2 must match exactly here, and any other gives the second
    // dash.
    if ((pressed & 7) != 0) {
        u8 request = 2;
        if (direction == 1)
            request = 8;
        else if (direction == 6)
            request = 0x0C;
        else if (direction == 2)
            request = 4;
        setSelf8(S29::kFollowUp, request);
        setFollowUpCue();
        return generic::run(&readStrengthGroup0700);
    }
    // Kicks test single direction bits after the exact match with 1, bit 8 before bit 4. Direction
    // 6 has bit 4 and so asks for the crouching dash, where a punch would ask for the rapid dash.
    u8 request = 6;
    if (direction == 1)
        request = 0x0A;
    else if ((direction & 8) != 0)
        request = 0x0E;
    else if ((direction & 4) != 0)
        request = 0x10;
    setSelf8(S29::kFollowUp, request);
    generic::run(&readStrengthGroup7000);
}

void followUpDispatch29() {
    // Returning here keeps the request, so a later positive cue can still use it.
    if (self8(S29::kFollowUpCue) == 0 && static_cast<s8>(self8(S29::kFrameCue)) < 0)
        return;
    const u8 request = self8(S29::kFollowUp);
    // Cleared before the jump, so the request is carried out once. With nothing asked for, the
    // jump goes to followNothing.
    setSelf8(S29::kFollowUp, 0);
    dash29::kFollowUps.jump(request);
}

void rapidHitInput29() {
    using namespace dash29;
    if (self8(S29::kRepeatRequest) != 0)
        return;
    if (selfIsCpu()) {
        if (!cpuCountdownFires() || !cpuChance())
            return;
        setSelf8(S29::kRepeatRequest, 2);
        randomStrength29();
        return setFollowUpCue();
    }
    // Only bits 0 to 2 count, so kicks never ask for the repeat. The stored 2 is tested only for
    // being non-zero.
    if ((self8(S29::kPressedHigh) & 7) == 0)
        return;
    setSelf8(S29::kRepeatRequest, 2);
    setFollowUpCue();
    generic::run(&readStrengthGroup0700);
}

void dashWithFollowUps() {
    dispatchMovePhase(dash29::kDashPhases);
}
void leapingStrike29() {
    dispatchMovePhase(dash29::kLeapPhases);
}
void forwardDownStrike29() {
    dispatchMovePhase(dash29::kForwardPhases);
}
void slidingKick29() {
    dispatchMovePhase(dash29::kKickPhases);
}
void counterStance29() {
    dispatchMovePhase(dash29::kStancePhases);
}
void rapidDash() {
    dispatchMovePhase(dash29::kRapidPhases);
}
// followCrouchDash does not set kDashVariant, so this move slides only if the flag was already
// set, as a second dash does.
void crouchDash() {
    dispatchMovePhase(dash29::kCrouchPhases);
}

} // namespace board
