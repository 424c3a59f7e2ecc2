/*
 * Plays the character's shorter moves, each a table of routines from which the current phase picks
 * one per call. A typical move has a start routine that sets flags and an animation, perhaps steps
 * that wait for a frame cue, and a closing routine that watches for the animation's end. The
 * closing routines, the step that shifts the player by the animation's own distance and an effect
 * spawner are defined last, with outside linkage, because the projectile moves use some of them
 * too. The frame cue is one shared byte, so several steps clear it once they have acted on it.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the poses, the dive from a jump, the dash attack, button 15, the pair
// move, the reversals and the command-29 move.
namespace board::slot27::short_moves {

namespace {

using namespace generic;
using S27 = Slot27Field;
using D27 = Slot27Data;

constexpr u8 kPairFlashFrames = 30;
constexpr u8 kDiveShake = 10;
constexpr u8 kReversalGrab = 0x24, kReversalSpark = 0x28;
constexpr u16 kReversalSound = 0x0F;
constexpr u8 kHeldButton = 0x80;
constexpr u8 kCommand29Cues = 4;

u8 cue() {
    return self8(S27::kFrameCue);
}

// --- the poses: the hold byte rewritten every frame ---

constexpr Routine kStandingRows[] = {[] {
                                         advancePhase();
                                         animationSet1(4);
                                     },
                                     &slot27AnimateThenNeutral};
constexpr Routine kCrouchingRows[] = {[] {
                                          advancePhase();
                                          animationSet1(5);
                                      },
                                      &slot27AnimateThenCrouch};
u32 randomPose(u32 table) {
    run(&nextRandom);
    // The low three bits pick one of eight bytes, so a table needs eight animation numbers: a D0
    // of 0x1D reads entry 5.
    return read8(chars3Data(table + (gCpu.D0 & 7u)));
}
constexpr Routine kStandingRandomRows[] = {[] {
                                               advancePhase();
                                               animationSet1(randomPose(D27::kStandingPoses));
                                           },
                                           &slot27AnimateThenNeutral};
constexpr Routine kCrouchingRandomRows[] = {[] {
                                                advancePhase();
                                                animationSet1(randomPose(D27::kCrouchingPoses));
                                            },
                                            &slot27AnimateThenCrouch};
constexpr RoutineTable kStanding{kStandingRows, "slot 27 move 0"};
constexpr RoutineTable kCrouching{kCrouchingRows, "slot 27 move 2"};
constexpr RoutineTable kStandingRandom{kStandingRandomRows, "slot 27 move 4"};
constexpr RoutineTable kCrouchingRandom{kCrouchingRandomRows, "slot 27 move 6"};

// --- move 0x0A: the dive from a jump lands, then strikes ---

void diveFall() {
    run(&moveAirborneAndTestFloor);
    // Carry set means the floor was reached. Until then each call moves the player and steps the
    // animation, and the phase stays.
    if (gCpu.flagCarry == 0)
        return step();
    advancePhase();
    // Runs ahead of the loop that clears kAirborne and the combo count, so it does not see them
    // already zeroed; keep this order.
    run(&setByte0DBySideAndState);
    for (const u32 f : {S27::kComboCount, S27::kByte5D, S27::kAirborne, S27::kOnceEffectA, S27::kOnceEffectB,
                        S27::kOnceEffectTriple})
        setSelf8(f, 0);
    // When the setting test answers true, the collision byte keeps the value it had.
    if (!ask(&testSetting3Bit0))
        setSelf8(S27::kOutOfCollision, 0);
    setSelf8(S27::kPaletteEffect, 0);
    // A fall moves in steps and can pass the floor, so the height is set to it exactly.
    setSelf16(S27::kY, self16(S27::kFloorY));
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kDiveShake);
    run(&requestVoice230);
}
void diveStrike() {
    advancePhase();
    setSelf8(S27::kCancelLock, 1);
    // Strengths 0, 2 and 4 gain 4, 5 and 6 gauge and play animations 14, 15 and 16.
    gainGauge(strength() / 2 + 4);
    run(&addMatchScore);
    animationSet1(14 + strength() / 2u);
}
constexpr Routine kDiveRows[] = {&diveFall, &diveStrike, &slot27AnimateThenCrouch};
constexpr RoutineTable kDive{kDiveRows, "slot 27 move 0x0A"};

// --- move 0x0C: the dash attack, fastest at strength 2 ---

void dashStart() {
    advancePhase();
    setSelf8(S27::kCancelLock, 1);
    setSelf8(S27::kHold, 0);
    if (strength() == 0)
        setSelf8(S27::kDashDust, 1);
    gainGauge(strength() / 2 + 4);
    run(&addMatchScore);
    // The table holds one long for each strength, so strength 4 is index 2 and is read 8 bytes in.
    const u32 speed =
        read32(chars3Data(D27::kDashSpeed + 4 * checkedTableIndex(strength() / 2u, 3, "slot 27 dash speed")));
    // The sign comes from the facing at the start. dashRun adds this stored value, so a later turn
    // would not change the direction of the dash.
    setSelf32(S27::kVelX, byFacing(speed));
    animationSet1(18 + strength() / 2u);
}
// It moves only on frames with a cue; a negative cue unlocks cancelling once.
void dashRun() {
    if (animationEnded()) {
        faceOpponent();
        return returnToNeutral();
    }
    step();
    // Adds the distance that the animation frame itself carries, on top of the dash speed below.
    run(&slot27ApplyFrameStep);
    // Bit 7 is a one-time signal on top of the cue's value. 0x81 becomes 0x01, so the lock drops
    // and the dash speed still applies this frame; 0x80 becomes 0 and it does not. Clearing the
    // bit keeps later calls from seeing the same signal.
    if (static_cast<s8>(cue()) < 0) {
        setSelf8(S27::kFrameCue, cue() & 0x7F);
        setSelf8(S27::kCancelLock, 0);
    }
    if (cue() != 0) {
        setSelf32(S27::kPosX, self32(S27::kPosX) + self32(S27::kVelX));
        // The low two bits are zero on one count in four, which spaces the effects out along the
        // dash.
        if ((read8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter)) & 3) == 0)
            run(&spawnEffect15Preset22);
    }
    run(&testOpponentState0CE);
}
constexpr Routine kDashRows[] = {&dashStart, &dashRun};
constexpr RoutineTable kDash{kDashRows, "slot 27 move 0x0C"};

// --- move 0x10: button 15, a round's use unless the attack connected ---

void button15Start() {
    advancePhase();
    setSelf8(S27::kCancelLock, 1);
    // The permission count goes down only when the gauge attack byte is zero.
    if (self8(S27::kGaugeAttack) == 0)
        setSelf8(S27::kSetupPermission, static_cast<u8>(self8(S27::kSetupPermission) - 1));
    setSelf8(S27::kCounterHittable, 0);
    setSelf8(S27::kHold, 0);
    animationSet1(0x1A);
}
constexpr Routine kButton15Rows[] = {&button15Start, &slot27AnimateThenNeutral};
constexpr RoutineTable kButton15{kButton15Rows, "slot 27 move 0x10"};

// --- move 0x12: the pair move into the timed mode ---

void pairFlash() {
    // Here the frame step is the signal to flash and not a distance: this routine neither applies
    // nor clears it.
    if (self8(S27::kFrameStep) != 0) {
        advancePhase();
        setSelf8(S27::kExclusiveRun, 0xFF);
        setSelf8(S27::kMoveTimer, kPairFlashFrames);
        const bool inAir = airborne();
        // The effect gets -3 (0xFFFD as a word) and 65 in the air, 19 and 51 on the ground.
        gCpu.D0 = inAir ? 0xFFFD : 0x13;
        gCpu.D1 = inAir ? 0x41 : 0x33;
        run(&spawnEffect43);
        // Zeroes the stored command states at the flash, so the mode does not start with progress
        // left from earlier input.
        run(&slot27ClearCommandStates);
    }
    step();
}
constexpr Routine kPairRows[] = {&startGaugeModeActivation, &pairFlash, &finishGaugeModeActivation};
constexpr RoutineTable kPair{kPairRows, "slot 27 move 0x12"};

// --- move 0x14: the reversal with a grab ---

void reversalRush() {
    if (cue() != 0) {
        advancePhase();
        // Cleared so that reversalGrab, which waits for a cue of its own, does not react to this
        // one.
        setSelf8(S27::kFrameCue, 0);
        run(&spawnEffect5ForCharacter);
        // The speed is only stored here; reversalGrab adds it, on frames whose step byte is
        // nonzero.
        setSelf32(S27::kVelX, byFacing(fixed(8.0)));
    }
    step();
}
void reversalGrab() {
    step();
    if (self8(S27::kFrameStep) != 0)
        setSelf32(S27::kPosX, self32(S27::kPosX) + self32(S27::kVelX));
    if (cue() == 0)
        return;
    // The phase moves on whether or not the throw is allowed, so a miss still plays the rest of
    // the move. The sound and the spark need a yes.
    advancePhase();
    setSelf8(S27::kFrameCue, 0);
    if (askWithD0(&testThrowAllowed, kReversalGrab)) {
        gCpu.D0 = kReversalSound;
        run(&requestMoveSound);
        gCpu.D0 = kReversalSpark;
        run(&spawnHitSparkForAttack);
    }
    run(&positionOpponentAndSetFrameB);
}
// The impact only while the grab holds the opponent.
void reversalImpact() {
    if (cue() != 0) {
        advancePhase();
        if (self8(S27::kHoldingOpponent) != 0) {
            // The same number that reversalGrab passed to the throw test, so the test and the
            // impact have to change together.
            gCpu.D0 = kReversalGrab;
            run(&applyThrowImpact);
        }
    }
    step();
    // Comes after the step, so the opponent is placed to match the animation frame now current.
    run(&positionOpponentAndSetFrame);
}
constexpr Routine kAirReversalRows[] = {&reversalRush, &reversalGrab, &reversalImpact,
                                        &slot27AnimateThenNeutral};
constexpr RoutineTable kAirReversal{kAirReversalRows, "slot 27 move 0x14"};

// --- move 0x16: the ground reversal stays in its first sub-state ---

void groundReversal() {
    if (animationEnded()) {
        faceOpponent();
        return returnToNeutral();
    }
    if (cue() != 0) {
        // Consumed so that one cue gives one effect.
        setSelf8(S27::kFrameCue, 0);
        run(&spawnEffect5ForCharacter);
    }
    step();
}
// Both rows hold the same routine, and it does not advance the phase, so the move runs to its end
// from either one.
constexpr Routine kGroundReversalRows[] = {&groundReversal, &groundReversal};
constexpr RoutineTable kGroundReversal{kGroundReversalRows, "slot 27 move 0x16"};

// --- move 0x1C: a loop that a held button repeats up to four cues ---

void command29Start() {
    setSelf8(S27::kCancelLock, 1);
    setSelf8(S27::kHold, 0);
    // With bit 7 set the loop is skipped: phase 4 is the third row, the closing routine. The
    // effect gets the same offsets and delay as at the start of move 0x0E.
    if (static_cast<s8>(self8(S27::kCatchState)) >= 0) {
        advancePhase();
        setSelf8(S27::kMoveTimer, kCommand29Cues);
        return animationSet1(0x15);
    }
    setPhase(4);
    gCpu.D0 = 0x11;
    gCpu.D1 = 0x55;
    gCpu.D2 = 8;
    run(&slot27SpawnEffect28Sub8);
    animationSet1(0x31);
}
void command29Loop() {
    step();
    if (cue() == 0)
        return;
    setSelf8(S27::kFrameCue, 0);
    // The computer counts as not holding, so its loop ends on the first cue. A player who keeps
    // the button down sees the timer go 3, 2, 1 and leaves on the fourth cue, when it reaches 0.
    if (!selfIsCpu() && (self8(S27::kRawButtons) & kHeldButton) != 0) {
        setSelf8(S27::kMoveTimer, static_cast<u8>(self8(S27::kMoveTimer) - 1));
        if (self8(S27::kMoveTimer) != 0)
            return;
    }
    advancePhase();
    animationSet1(0x30);
}
constexpr Routine kCommand29Rows[] = {&command29Start, &command29Loop, &slot27AnimateThenNeutralOrCancel};
constexpr RoutineTable kCommand29{kCommand29Rows, "slot 27 move 0x1C"};

void withHold(u8 hold, const RoutineTable& table) {
    // Written before the dispatch, so if a step sets the hold byte itself, the step's value
    // stands.
    setSelf8(S27::kHold, hold);
    dispatchMovePhase(table);
}

} // namespace

} // namespace board::slot27::short_moves

namespace board {

void slot27Move00() {
    slot27::short_moves::withHold(0, slot27::short_moves::kStanding);
}
void slot27Move02() {
    slot27::short_moves::withHold(1, slot27::short_moves::kCrouching);
}
void slot27Move04() {
    slot27::short_moves::withHold(0, slot27::short_moves::kStandingRandom);
}
void slot27Move06() {
    slot27::short_moves::withHold(1, slot27::short_moves::kCrouchingRandom);
}
void slot27Move0A() {
    dispatchMovePhase(slot27::short_moves::kDive);
}
void slot27Move0C() {
    dispatchMovePhase(slot27::short_moves::kDash);
}
void slot27Move10() {
    dispatchMovePhase(slot27::short_moves::kButton15);
}
void slot27Move12() {
    dispatchMovePhase(slot27::short_moves::kPair);
}
void slot27Move14() {
    dispatchMovePhase(slot27::short_moves::kAirReversal);
}
void slot27Move16() {
    dispatchMovePhase(slot27::short_moves::kGroundReversal);
}
void slot27Move1C() {
    dispatchMovePhase(slot27::short_moves::kCommand29);
}

// Closing row for moves that finish without the opponent test. On the call that sees the end,
// nothing is stepped: the player turns to the opponent and then changes state.
void slot27AnimateThenNeutral() {
    if (!animationEnded())
        return stepPlayerAnimation();
    generic::faceOpponent();
    returnToNeutral();
}

// Follows the same course as slot27AnimateThenNeutral for moves that finish low, ending in player
// state 04.
void slot27AnimateThenCrouch() {
    if (!animationEnded())
        return stepPlayerAnimation();
    generic::faceOpponent();
    enterPlayerState04();
}

// Runs testOpponentState0CE ahead of each step while the animation lasts; the call that sees the
// end skips the test.
void slot27AnimateThenNeutralOrCancel() {
    if (!animationEnded()) {
        generic::run(&testOpponentState0CE);
        return stepPlayerAnimation();
    }
    generic::faceOpponent();
    returnToNeutral();
}

// Moves the player by the signed distance in the frame step byte. A step of 3 adds 3 to X when the
// facing is nonzero and takes 3 away when it is zero; 0xFD is -3 and goes the other way.
void slot27ApplyFrameStep() {
    using S27 = Slot27Field;
    const s8 stepX = static_cast<s8>(self8(S27::kFrameStep));
    if (stepX == 0)
        return;
    // Spent at once: an animation frame can last several calls, and its distance must count once.
    setSelf8(S27::kFrameStep, 0);
    setSelf16(S27::kX, static_cast<u16>(self16(S27::kX) + (self8(S27::kFacing) != 0 ? stepX : -stepX)));
}

void slot27ClearCommandStates() {
    using S27 = Slot27Field;
    // Clears whole longs up to offset 0x1B0, which is itself left alone; the second block is
    // sixteen bytes, or four longs.
    for (u32 at = S27::kCommandStates; at < 0x1B0; at += 4)
        setSelf32(at, 0);
    for (u32 at = S27::kCommandStatesB; at < S27::kCommandStatesB + 0x10; at += 4)
        setSelf32(at, 0);
}

// Takes the sideways offset in D0, the vertical one in D1 and the delay in D2, and does nothing
// when no effect object is free.
void slot27SpawnEffect28Sub8() {
    using S27 = Slot27Field;
    // Copied out first, because the take may overwrite the registers.
    const u16 dx = static_cast<u16>(gCpu.D0), dy = static_cast<u16>(gCpu.D1),
              delay = static_cast<u16>(gCpu.D2);
    const BoardAddress player = gCpu.A6;
    if (!generic::ask(&takeEffectObject))
        return;
    const BoardAddress e = gCpu.A4;
    gCpu.A6 = player;
    write8(e + EffectField::kActive, 1);
    write8(e + EffectField::kOnScreen, 0);
    write8(e + EffectField::kObjectType, 28);
    write8(e + EffectField::kObjectSubtype, 8);
    write16(e + EffectField::kOwner, wordFromAddress(player));
    // A nonzero facing mirrors the offset: 0x11 becomes 0xFFEF, which is -17.
    write16(e + SharedFlashField::kOffsetX8, self8(S27::kFacing) != 0 ? static_cast<u16>(-dx) : dx);
    write16(e + SharedFlashField::kOffsetY8, dy);
    // The delay is the word's low byte, which the effect counts.
    write16BoardOrder(e + SharedFlashField::kDelay - 1, delay);
}

} // namespace board
