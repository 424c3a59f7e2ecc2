/*
 * Handles the moves of character slot 9 from command input to the end of throws and win poses,
 * plus its entrance, round setup and the computer's move tests. The public routines at the end are
 * the entry points: each picks a routine table, and the phase, action or move number held in the
 * player record selects the row to run. A row does one tick of work and moves on by writing the
 * next number itself. Everything is shared through the player record and, for calls made with run
 * or ask, through emulated registers such as D0 and A4, so values placed there must be used before
 * another call replaces them.
 */
#include "game/program/base/board_address.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot09_character.h"
#include "game/program/chars1/slot09_local.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S9 = Slot9Field;
using D9 = Slot9Data;

namespace {

constexpr u32 kC9CommandMove = 0x000E0002;
constexpr u32 kC9UncancellableMove = 0x00100002;

// A nonzero group selects the kick table in c9NormalAttack, and the second half of the crouching
// and air frames.
bool c9GroupB() {
    return self8(S9::kButtonGroup) != 0;
}
bool c9StartBit(u8 bit) {
    return (self8(S9::kStartDirection) & bit) != 0;
}
bool c9GaugeAtLeast48() {
    return self16(S9::kGauge) >= 48;
}
bool c9CpuOrHuman(bool cpu) {
    return selfIsCpu() == cpu;
}
// The start of an accepted command: the state, the move, the facing, +0xA9 and the long +0x84.
void c9Start(u32 state, u8 move, u8 attacking) {
    setPlayerState(state);
    setSelf8(S9::kSpecialMoveNumber, move);
    faceOpponent();
    setSelf8(S9::kCounterHittable, attacking);
    setSelf32(S9::kSecondDispatch, 0);
}

// The counters start their move without an animation: it runs from the next dispatch.
void c9CounterStart(u8 move, u8 opponentFreeze, u8 ownFreeze) {
    // c9Start goes first because it sets the common fields. The fighter's own hit stop is then
    // cleared while the opponent's is set, so the counter runs as the opponent stays frozen. The
    // last argument goes into the invulnerability timer. Strength is forced to 0 because no button
    // strength is read for a counter.
    c9Start(kC9CommandMove, move, 1);
    setSelf8(S9::kHitStopTimer, 0);
    write8(selfOpponent() + S9::kHitStopTimer, opponentFreeze);
    setSelf8(S9::kInvulnerableTimer, ownFreeze);
    setSelf8(S9::kStrength, 0);
}

// --- command input ---

bool c9PairAllowed() {
    // In the air the pair is refused while gauge mode is already active; on the ground only the
    // countdown matters.
    return self8(S9::kPairCountdown) == 0 && !(airborne() && self8(S9::kGaugeModeActive) != 0);
}
void c9PairAdmission() {
    if (airborne())
        return run(&isPlayerState0606);
    // When isPlayerState020A says no, that answer stands as the result; only after a yes does
    // checkGaugeLevelMove decide.
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void c9PairStart() {
    // This start does not go through c9Start: the facing changes only on the ground, and
    // kCounterHittable and kSecondDispatch keep their values.
    setPlayerState(kC9UncancellableMove);
    setSelf8(S9::kSpecialMoveNumber, kC9GaugeModeActivation);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}
bool c9ShadowsAllowed() {
    // The computer's move test uses this same condition, so a change here affects both human
    // commands and computer choices. That also holds for the combination, barrage and taunt
    // conditions.
    return selfLevel() == 0 && c9GaugeAtLeast48() && !c9ShadowsOut();
}
bool c9CombinationAllowed() {
    // Levels can be negative, and this refuses level 1 alone, so level -1 passes with a gauge of
    // 48 or more.
    return selfLevel() != 1 && c9GaugeAtLeast48();
}
bool c9BarrageAllowed() {
    return selfLevel() == 0 && c9GaugeAtLeast48() && self8(S9::kProjectileCount) == 0;
}
bool c9ShotAllowed() {
    // One projectile at a time, or two in gauge mode: with one alive, a second is allowed only
    // while kGaugeModeActive is set, and with two alive the answer is no in either case.
    const u8 alive = self8(S9::kProjectileCount);
    return alive == 0 || (self8(S9::kGaugeModeActive) != 0 && alive < 2);
}
// The state, move, attacking flag and strength reader are template arguments, so each command
// becomes a plain routine without parameters that fits in the candidate table.
template <u32 State, u8 Move, u8 Attacking, Routine Strength> void c9Command() {
    c9Start(State, Move, Attacking);
    run(Strength);
}
bool c9TauntAllowed() {
    return self8(S9::kGaugeModeActive) != 0 || self8(S9::kSetupPermission) != 0;
}
void c9TauntCommand() {
    c9Start(kC9CommandMove, kC9Taunt, 0);
}

// Each row gives the command test, its progress field (0 where there is none), an extra condition
// (nullptr for none), the check of the current state, and the start routine. The counter's row
// names c9CounterStartAir, which itself switches to the ground version at levels other than 0.
constexpr CommandCandidate kC9Candidates[] = {
    {&testPairWithGauge, 0, &c9PairAllowed, &c9PairAdmission, &c9PairStart},
    {&checkCommand39, S9::kStep39, &c9ShadowsAllowed, &checkGaugeLevelMove,
     &c9Command<kC9UncancellableMove, kC9Shadows, 0, &chooseStrengthByLevel7000>},
    {&checkCommand40, S9::kStep40, &c9CombinationAllowed, &checkGaugeLevelMove,
     &c9Command<kC9UncancellableMove, kC9GaugeCombination, 1, &chooseStrengthByLevel>},
    {&checkCommand34, S9::kStep34, &c9BarrageAllowed, &checkGaugeLevelMove,
     &c9Command<kC9UncancellableMove, kC9GaugeBarrage, 1, &chooseStrengthByLevel>},
    {&checkCommand46, S9::kStep46, &c9ShotAllowed, &checkState0204Entry,
     &c9Command<kC9CommandMove, kC9Shot, 1, &readStrengthGroup0700>},
    {&checkCommand57, S9::kStep57, nullptr, &checkState0204Entry,
     &c9Command<kC9CommandMove, kC9ThrownShot, 1, &readStrengthGroup0700>},
    {&checkCommand55, S9::kStep55, nullptr, &checkState0204Entry,
     &c9Command<kC9CommandMove, kC9LeapingGrab, 1, &readStrengthGroup0700>},
    {&checkCommand60, S9::kStep60, nullptr, &checkState0204Entry,
     &c9Command<kC9CommandMove, kC9DashAttack, 1, &readStrengthGroup7000>},
    {&testPunchKickSameStrength, S9::kStepPunchKick, nullptr, &checkGaugeMove, &c9CounterStartAir},
    {&testButton15, 0, &c9TauntAllowed, &checkState0204Entry, &c9TauntCommand},
};

// --- normal attacks ---

void c9StartNormal() {
    // The phase is advanced before the caller picks its frame, so c9KickStart and c9CrouchStart
    // can still replace it with setPhase(4) for their special versions.
    advancePhase();
    faceOpponent();
    setSelf8(S9::kCounterHittable, 1);
    run(&endHold);
    gainGauge(static_cast<s32>(c9Half()));
}
// 1 for the far frame: by the reach, or for a human at level 1 near while bit 0 of its direction
// is set and otherwise far unless the operator's setting asks for the reach.
u32 c9Far() {
    // The comparison is strict: at index 1 the reach is 56, so a distance of 56 gives the near
    // frame and 57 the far one.
    const bool byReach =
        self16(S9::kOpponentBoxDistance) > tableWord(D9::kNormalReach, 3, c9Half(), "c9NormalReach");
    if (c9CpuOrHuman(true) || selfLevel() != 1)
        return byReach ? 1 : 0;
    if (c9StartBit(1))
        return 0;
    if (!ask(&testSetting2Bit1))
        return 1;
    return byReach ? 1 : 0;
}
void c9PunchStart() {
    c9StartNormal();
    // Standing punches use frames 0 to 5, two for each strength: strength 4 at far range gives 4 +
    // 1 = 5.
    attackFrame(strength() + c9Far());
}
void c9KickStart() {
    c9StartNormal();
    // The strongest kick becomes the stepping kick when direction bit 1 was held at the start and
    // the level is not -1. Phase 4 leads to c9StepKick, which applies the step.
    if (strength() == 4 && c9StartBit(2) && static_cast<u8>(selfLevel()) != 0xFF) {
        setPhase(4);
        c9Gauge(1);
        return attackFrame(0x1F);
    }
    // Standing kicks follow the punches at frame 6, so strength 4 at far range gives 6 + 4 + 1 =
    // 11, just below the first crouching frame 0x0C.
    attackFrame(6u + strength() + c9Far());
}
void c9StepKick() {
    // The cue byte is itself the signed number of pixels to step, so a cue of 8 moves the fighter
    // 8 pixels by its facing. It is cleared before the move so that one cue gives one step.
    const s8 stepPixels = static_cast<s8>(self8(S9::kFrameCue));
    if (stepPixels != 0) {
        setSelf8(S9::kFrameCue, 0);
        movePixelsByFacing(stepPixels);
    }
    run(&normalAttackRecoveryEntry);
}
void c9CrouchStart() {
    c9StartNormal();
    // The group B crouching attack of strength 2 turns into the slide when direction bit 1 was
    // held at the start; it has its own phases from 4 on.
    if (c9GroupB() && strength() == 2 && c9StartBit(2)) {
        setPhase(4);
        c9Gauge(1);
        return attackFrame(0x1E);
    }
    attackFrame((c9GroupB() ? 0x0Fu : 0x0Cu) + c9Half());
}
void c9SlideStart() {
    // The slide stands still until its animation raises the cue. The speed and the braking are
    // both mirrored by the facing, so they have opposite signs on either side.
    if (c9CueSet()) {
        setPhase(6);
        setSelf32(S9::kVelX, byFacing(generic::fixed(13.0)));
        setSelf32(S9::kAccelX, byFacing(generic::fixed(-0.8125)));
    }
    step();
}
void c9Slide() {
    // The position moves by the old speed before the speed is reduced. From 13.0, with 0.8125
    // taken off each tick, the speed is zero after 16 ticks, having covered 110.5.
    setSelf32(S9::kPosX, self32(S9::kPosX) + self32(S9::kVelX));
    setSelf32(S9::kVelX, self32(S9::kVelX) + self32(S9::kAccelX));
    // This tests for exactly zero, so the starting speed must be a whole multiple of the braking
    // (13.0 = 16 x 0.8125). With other values the speed would pass zero and the slide would run
    // backwards without leaving this phase.
    if (self32(S9::kVelX) == 0) {
        setPhase(8);
        setSelf16(S9::kPosX, 0);
    }
    // Asks for an effect on one battle frame in four, with its arguments passed in D3 and D4.
    if ((read8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter)) & 3) == 0) {
        gCpu.D3 = static_cast<u16>(-48);
        gCpu.D4 = 0;
        run(&spawnEffect5Preset21);
    }
    step();
}
// Phases count in twos, so the row index is half the phase: setPhase(4) selects the third row.
// Inserting a row shifts the phase numbers used by the routines of that table.
constexpr Routine kC9PunchRows[] = {&c9PunchStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC9PunchTable{kC9PunchRows, "slot 9 standing punch phases"};
constexpr Routine kC9KickRows[] = {&c9KickStart, &normalAttackRecoveryEntry, &c9StepKick};
constexpr RoutineTable kC9KickTable{kC9KickRows, "slot 9 standing kick phases"};
constexpr Routine kC9CrouchRows[] = {&c9CrouchStart, &normalAttackRecoveryEntry, &c9SlideStart, &c9Slide,
                                     &stepUntilEndThenState04};
constexpr RoutineTable kC9CrouchTable{kC9CrouchRows, "slot 9 crouching phases"};

// --- throws ---

void c9ConnectFacing() {
    if (selfIsCpu()) {
        run(&getObjectFrameBlock);
        // The computer turns by its place on the screen: with a scroll position of 100 the middle
        // is 292, so an X of 300 gives facing 1 and an X of 292 gives facing 0.
        const u16 middle = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 192);
        setSelf8(S9::kFacing, self16(S9::kX) > middle ? 1 : 0);
        return;
    }
    // For a human the two low bits of the input decide: bit 1 gives facing 1, bit 0 alone gives
    // facing 0, and with neither the facing is kept.
    const u8 d = self16(S9::kThrowTurnInput) & 3;
    if (d != 0)
        setSelf8(S9::kFacing, (d & 2) != 0 ? 1 : 0);
}
void c9ThrowGauge() {
    // Throws add no gauge while the shadows are out.
    if (!c9ShadowsOut())
        gainGauge(3);
}
// The player record holds just the low word of the effect's address. It is meaningful once
// c9GroundHoldStart has stored it.
BoardAddress c9HoldEffect() {
    return addressFromWord(self16(S9::kHoldEffect));
}
// The held opponent shakes: its palette flashes and it jiggles a pixel.
void c9Jiggle(bool oddFrame) {
    const BoardAddress o = selfOpponent();
    write8(o + S9::kPaletteEffect, 0x16);
    // An even tick moves the opponent up by 1 and an odd one by 1 - 2 = -1, so alternating calls
    // cancel out: from 100 to 101 and back to 100.
    write16(o + S9::kY, read16(o + S9::kY) + 1);
    if (oddFrame)
        write16(o + S9::kY, read16(o + S9::kY) - 2);
}
// A hold's tick: a hit of `attack`; true when the opponent is let go (and D0 the impact).
bool c9HoldHit(u8 attack, u8 letGoImpact) {
    // kScriptTimer counts the hits of this hold. The sound is played on the first one alone, and
    // c9HoldReleases reads the same count.
    setSelf8(S9::kScriptTimer, self8(S9::kScriptTimer) + 1);
    const BoardAddress o = selfOpponent();
    if (self8(S9::kScriptTimer) == 1 && read8(o + S9::kHeld) != 0) {
        gCpu.D0 = 0x1B;
        run(&requestMoveSound);
    }
    if (askWithD0(&applyHitWithSpark, attack)) {
        gCpu.D0 = letGoImpact;
        return true;
    }
    return false;
}
// After the hits: an opponent no longer held is let go with `letGo`, else an escape lets go.
bool c9HoldReleases(u8 letGo, u8 escaped) {
    run(&advanceByInputOrChance);
    // Until the first hit has landed nothing can end the hold, though the input or chance step
    // above has already run for this tick.
    if (self8(S9::kScriptTimer) == 0)
        return false;
    if (read8(selfOpponent() + S9::kHeld) == 0) {
        gCpu.D0 = letGo;
        return true;
    }
    if (ask(&testCpuThrowEscape)) {
        gCpu.D0 = escaped;
        return true;
    }
    return false;
}

void c9GroundThrowStart() {
    setPhase(2);
    c9ThrowGauge();
    animationSet1(0x25);
}
void c9GroundThrowTest() {
    if (!animationEnded())
        return step();
    // The throw is tested once the reach animation has ended; a refusal goes to phase 4, which
    // plays the miss and returns to neutral.
    if (!askWithD0(&testThrowAllowed, kC9GroundThrow)) {
        setPhase(4);
        return animationSet1(0x26);
    }
    setPhase(6);
    c9ConnectFacing();
    run(&requestSideSound23F);
    animationSet1(0);
}
void c9GroundHoldStart() {
    if (!animationEnded())
        return step();
    const BoardAddress player = gCpu.A6;
    // Without a free effect object the phase stays 6, so the next dispatch tries again.
    if (!ask(&takeEffectObject))
        return;
    const BoardAddress e = gCpu.A4;
    write8(e + EffectField::kActive, read8(e + EffectField::kActive) + 1);
    write8(e + EffectField::kObjectType, kC9HoldEffectType);
    write8(e + EffectField::kObjectSubtype, kC9HoldEffectSubtype);
    write8(e + EffectField::kCoordinateFrame, self8(S9::kCoordinateFrame));
    write16(e + EffectField::kPaletteMode, self16(S9::kPaletteMode));
    write16(e + EffectField::kSpriteAttributeOr, self16(S9::kSpriteAttributeOr));
    write16(e + EffectField::kRowIndex, self16(S9::kRowIndex));
    // The effect and the player point at each other by address word: the effect finds its owner,
    // and the hold phases read the effect's cues.
    write16(e + EffectField::kOwner, wordFromAddress(player));
    setSelf16(S9::kHoldEffect, wordFromAddress(e));
    setPhase(8);
    setSelf16(S9::kHoldTicks, 0);
    setSelf16(S9::kHoldTimer, 60);
    setSelf8(S9::kScriptTimer, 0);
    run(&requestSideSound23E);
    animationSet1(1);
}
void c9GroundRelease() {
    // The impact number is still in D0 from c9HoldHit or c9HoldReleases, so this must run before
    // anything that could overwrite D0.
    run(&applyThrowImpact);
    setPhase(10);
    setSelf8(S9::kAirborne, 1);
    write32(c9HoldEffect() + EffectField::kRoutine, 4);
    const BoardAddress o = selfOpponent();
    write16(o + S9::kY, read16(o + S9::kFloorY));
    write8(o + S9::kPaletteEffect, 0);
    // No vertical speed at first, only a downward pull, so the thrower drops until c9GroundFall
    // finds it below the floor.
    c9SetMotion(byFacing(generic::fixed(4.0)), 0, 0, generic::fixed(-0.375));
    write8(o + S9::kFacing, read8(o + S9::kFacing) ^ 1);
    animationSet1(2);
}
void c9GroundHold() {
    const BoardAddress e = c9HoldEffect();
    // The hold is timed by the effect's animation, not by the player's. Bit 1 asks for a hit and
    // is cleared before it is applied; what remains of the cue makes the opponent shake. A cue of
    // 3 therefore hits and shakes, while a cue of 2 only hits.
    const u8 cue = read8(e + EffectField::kFrameWord + 1);
    if ((cue & 2) != 0) {
        write8(e + EffectField::kFrameWord + 1, cue & ~2u);
        if (c9HoldHit(kC9GroundHoldHit, kC9GroundThrow))
            return c9GroundRelease();
    }
    if (c9HoldReleases(kC9GroundThrowLetGo, kC9GroundThrow))
        return c9GroundRelease();
    const BoardAddress o = selfOpponent();
    write8(o + S9::kPaletteEffect, 0);
    if (read8(e + EffectField::kFrameWord + 1) != 0) {
        setSelf8(S9::kHoldTicks, self8(S9::kHoldTicks) + 1);
        c9Jiggle((self8(S9::kHoldTicks) & 1) != 0);
    }
    step();
}
void c9GroundFall() {
    run(&moveXYWorld);
    if (!c9BelowFloor())
        return step();
    setPhase(12);
    setSelf8(S9::kAirborne, 0);
    setSelf16(S9::kY, self16(S9::kFloorY));
    animationSet1(3);
}
void c9GroundThrowEnd() {
    if (!animationEnded())
        return step();
    c9TurnAround();
    setSelf8(S9::kHoldingOpponent, 0);
    run(&returnToNeutral);
}
constexpr Routine kC9GroundThrowRows[] = {&c9GroundThrowStart, &c9GroundThrowTest, &endAnimationToNeutral,
                                          &c9GroundHoldStart,  &c9GroundHold,      &c9GroundFall,
                                          &c9GroundThrowEnd};
constexpr RoutineTable kC9GroundThrowTable{kC9GroundThrowRows, "slot 9 ground throw phases"};

void c9AirThrowStart() {
    setPhase(2);
    c9ThrowGauge();
    animationSet1(0x27);
}
void c9AirThrowTest() {
    run(&moveAirborneAndTestFloor);
    // Heights grow upwards, so being at or below the floor height means the fighter has landed
    // before the throw connected, and the attempt ends.
    if (static_cast<s16>(self16(S9::kY)) <= static_cast<s16>(self16(S9::kFloorY)))
        return run(&returnToNeutral);
    if (!animationEnded())
        return step();
    if (!askWithD0(&testAttackReach, kC9AirThrow)) {
        setPhase(4);
        return animationSet1(0x28);
    }
    setPhase(6);
    c9ConnectFacing();
    setSelf8(S9::kJiggle, 2);
    setSelf8(S9::kScriptTimer, 0);
    // The countdown acts when it goes below zero, so starting at 14 gives a hit every 15 ticks,
    // and kJiggle starting at 2 gives a shake every 3.
    setSelf8(S9::kHoldTicks, 14);
    setSelf16(S9::kHoldTimer, 60);
    animationSet1(0x29);
}
void c9AirRelease() {
    // Unlike the ground release, no impact is applied here; c9AirThrowImpact chooses its own
    // impact number later.
    setPhase(8);
    write8(selfOpponent() + S9::kPaletteEffect, 0);
    setSelf8(S9::kScriptTimer, 4);
    animationSet1(0x2A);
}
void c9AirHold() {
    const u8 ticks = static_cast<u8>(self8(S9::kHoldTicks) - 1);
    setSelf8(S9::kHoldTicks, ticks);
    if (static_cast<s8>(ticks) < 0) {
        setSelf8(S9::kHoldTicks, 14);
        if (c9HoldHit(kC9AirHoldHit, kC9AirThrow))
            return c9AirRelease();
    }
    if (c9HoldReleases(kC9AirThrow, kC9AirThrow))
        return c9AirRelease();
    write8(selfOpponent() + S9::kPaletteEffect, 0);
    const u8 jiggle = static_cast<u8>(self8(S9::kJiggle) - 1);
    setSelf8(S9::kJiggle, jiggle);
    if (static_cast<s8>(jiggle) < 0) {
        setSelf8(S9::kJiggle, 2);
        c9Jiggle((read8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter)) & 1) != 0);
    }
    step();
}
void c9AirHoldStop() {
    const u8 left = static_cast<u8>(self8(S9::kScriptTimer) - 1);
    setSelf8(S9::kScriptTimer, left);
    // From 4 the counter passes 3, 2, 1 and 0 before going negative on the fifth tick. These early
    // returns skip step(), so the animation waits too.
    if (static_cast<s8>(left) >= 0)
        return;
    setPhase(10);
    c9HalveMotion();
    step();
}
void c9AirRise() {
    moveXYNoBackward();
    if (c9Falling() || animationEnded()) {
        setPhase(12);
        return animationSet1(0x0A);
    }
    step();
}
void c9AirThrowImpact() {
    moveXYNoBackward();
    if (!animationEnded())
        return step();
    setPhase(14);
    // The impact depends on whether the opponent is still held at this moment, so D0 is set afresh
    // instead of using a value from the hold.
    gCpu.D0 = read8(selfOpponent() + S9::kHeld) != 0 ? kC9AirThrowHeld : kC9AirThrow;
    run(&applyThrowImpact);
    c9SetMotion(byFacing(generic::fixed(2.0)), generic::fixed(4.0), 0, generic::fixed(-0.25));
}
void c9AirThrowBounce() {
    moveXYNoBackward();
    if (!c9Falling())
        return step();
    setPhase(16);
    c9TurnAround();
    animationSet1(0x0B);
}
constexpr Routine kC9AirThrowRows[] = {&c9AirThrowStart,  &c9AirThrowTest,   &fallToNeutralVoiced,
                                       &c9AirHold,        &c9AirHoldStop,    &c9AirRise,
                                       &c9AirThrowImpact, &c9AirThrowBounce, &fallToNeutralVoiced};
constexpr RoutineTable kC9AirThrowTable{kC9AirThrowRows, "slot 9 air throw phases"};

// --- the win poses ---

u32 c9PoseByVitality() {
    const u16 vitality = self16(S9::kVitality);
    // The ranges below 112 are 28 wide each. Above them, 112 to 143 gives pose 5 and exactly 144
    // gives pose 4.
    if (vitality < 28)
        return 0;
    if (vitality < 56)
        return 1;
    if (vitality < 84)
        return 2;
    if (vitality < 112)
        return 3;
    return vitality == 144 ? 4 : 5;
}
void c9PoseChoose() {
    // The pose waits while a layer override or slow motion is still running; the action stays 2,
    // so this check repeats.
    if (read8(workRamGlobal(WorkRamGlobals::kLayerOverride)) != 0 ||
        read8(workRamGlobal(WorkRamGlobals::kSlowMotionSteps)) != 0)
        return step();
    setSelf8(S9::kAction, 4);
    setSelf8(S9::kScriptTimer, 60);
    u32 pose = 0;
    // Halving and subtracting one makes 0 and 1 mean no preset: a choice of 2 or 3 gives pose 0,
    // and 4 or 5 gives pose 1. A requested ending overrides the preset, and without either the
    // vitality decides.
    const s32 preset = static_cast<s32>(self8(S9::kPoseChoice) / 2u) - 1;
    if (read8(workRamGlobal(WorkRamGlobals::kEndingRequested)) != 0)
        pose = 6;
    else if (preset >= 0)
        pose = static_cast<u32>(preset);
    else
        pose = c9PoseByVitality();
    setSelf8(S9::kPoseNumber, static_cast<u8>(pose));
    animationSet0(tableByte(D9::kPoseAnimations, kC9PoseAnimationCount, pose, "c9PoseAnimations"));
}
// A matching cue is cleared as it is reported, so each cue triggers its effect once; a cue with
// another value is left for the next test.
bool c9CueIs(u8 value) {
    if (self8(S9::kFrameCue) != value)
        return false;
    setSelf8(S9::kFrameCue, 0);
    return true;
}
void c9Pose1() {
    if (c9CueIs(2))
        run(&spawnEffect41Sub4);
    step();
}
void c9Pose2() {
    if (c9CueIs(2))
        run(&spawnAttached20Pair);
    step();
}
void c9Pose3() {
    if (c9CueIs(2))
        run(&spawnAttached20Single);
    if (c9CueIs(3))
        return animationSet0(0x32);
    step();
}
void c9Pose4() {
    // Stepping comes first here, so a cue is acted on in the same tick in which the animation
    // raises it. The other poses test the cue before they step.
    step();
    if (self8(S9::kFrameCue) == 2) {
        setSelf8(S9::kPaletteEffect, 0x20);
        setSelf8(S9::kFrameCue, 0);
        run(&spawnEffect41Sub20);
    }
    if (c9CueIs(3))
        movePixelsByFacing(8);
}
void c9Pose5() {
    if (c9CueIs(2))
        run(&spawnEffect41Sub18);
    step();
}
constexpr Routine kC9PoseShowRows[] = {&stepAnimationOnly, &c9Pose1, &c9Pose2, &c9Pose3,
                                       &c9Pose4,           &c9Pose5, &c9Pose4};
constexpr RoutineTable kC9PoseShowTable{kC9PoseShowRows, "slot 9 win poses"};
void c9PoseHold() {
    const u8 timer = self8(S9::kScriptTimer);
    if (timer != 0) {
        setSelf8(S9::kScriptTimer, timer - 1);
        // The presentation is reported done once, on the 60th tick, when the timer goes from 1 to
        // 0; the pose itself keeps playing.
        if (timer == 1)
            setPresentationDone();
    }
    // Pose numbers count in ones while the table is indexed in twos, hence the doubling. Pose 6
    // shares the routine of pose 4.
    kC9PoseShowTable.jump(2u * self8(S9::kPoseNumber));
}
constexpr Routine kC9PoseRows[] = {&startPoseFacingOpponent, &c9PoseChoose, &c9PoseHold};
constexpr RoutineTable kC9PoseTable{kC9PoseRows, "slot 9 win pose phases"};

// --- the entrance ---

bool c9RivalEntrance() {
    const BoardAddress rival = selfOpponent();
    // The special entrance needs the gate at zero, at least one computer-controlled fighter, the
    // right opponent, and one of the opponent's two flags set.
    return read8(workRamGlobal(WorkRamGlobals::kRivalEntranceGate)) == 0 &&
           (selfIsCpu() || read8(rival + S9::kCpuControlled) != 0) &&
           read8(rival + S9::kCharacterSlot) == kC9EntranceRival &&
           (read8(rival + S9::kLargeKnockOut) != 0 || read8(rival + S9::kByte15D) != 0);
}
void c9EntranceStart() {
    if (!c9RivalEntrance()) {
        setSelf8(S9::kAction, 2);
        setSelf8(S9::kAirborne, 1);
        run(&spawnEffect41Pair);
        return animationSet0(0x22);
    }
    setSelf8(S9::kAction, 4);
    // The countdown ends below zero, so 63 gives 64 ticks of walking at 1.0. That matches the 64
    // by which the fighter is set back below, so the two numbers must change together.
    setSelf8(S9::kScriptTimer, 63);
    const bool facingOne = self8(S9::kFacing) != 0;
    setSelf32(S9::kVelX, facingOne ? generic::fixed(-1.0) : generic::fixed(1.0));
    setSelf16(S9::kX, static_cast<u16>(self16(S9::kX) + (facingOne ? 64 : -64)));
    animationSet0(0x34);
}
void c9EntranceLand() {
    if (!animationEnded())
        return step();
    setPlayerState(0x00000002);
    setSelf8(S9::kAirborne, 0);
    setSelf16(S9::kY, self16(S9::kFloorY));
    setSelf16(S9::kPosY, 0);
    animationSet0(0);
}
void c9EntranceWalk() {
    setSelf32(S9::kPosX, self32(S9::kPosX) + self32(S9::kVelX));
    const u8 left = static_cast<u8>(self8(S9::kScriptTimer) - 1);
    setSelf8(S9::kScriptTimer, left);
    if (static_cast<s8>(left) >= 0)
        return step();
    setSelf8(S9::kAction, 6);
    animationSet0(0x35);
}
void c9EntranceStrike() {
    if (c9CueSet()) {
        setSelf8(S9::kFrameCue, 0);
        run(&spawnEffect41Sub22);
        gCpu.D0 = kC9EntranceSpark;
        run(&spawnHitSparkForAttack);
    }
    if (!animationEnded())
        return step();
    setPlayerState(0x00000002);
    animationSet0(0);
}
constexpr Routine kC9EntranceRows[] = {&c9EntranceStart, &c9EntranceLand, &c9EntranceWalk, &c9EntranceStrike};
constexpr RoutineTable kC9EntranceTable{kC9EntranceRows, "slot 9 entrance phases"};

// --- computer move tests ---

void c9Answer(bool yes) {
    // A yes clears kSecondDispatch just as c9Start does for a human command; a no leaves it
    // untouched. The answer is given last so that no later step can disturb it.
    if (yes)
        setSelf32(S9::kSecondDispatch, 0);
    answerTest(yes);
}
void c9CpuTestNoShot() {
    // Stricter than c9ShotAllowed: the computer gets no second projectile, even in gauge mode.
    c9Answer(self8(S9::kProjectileCount) == 0);
}
void c9CpuTestAlways() {
    c9Answer(true);
}
void c9CpuTestCombination() {
    c9Answer(c9CombinationAllowed());
}
void c9CpuTestBarrage() {
    c9Answer(c9BarrageAllowed());
}
void c9CpuTestShadows() {
    c9Answer(c9ShadowsAllowed());
}
void c9CpuTestTaunt() {
    c9Answer(c9TauntAllowed());
}
// The row order matches the move list kC9ScriptMoves, from the shot to the gauge mode activation,
// so the conditions must stay in step with it.
constexpr Routine kC9CpuTestRows[] = {
    &c9CpuTestNoShot,
    &c9CpuTestAlways,
    &c9CpuTestAlways,
    &testLevelNotNegativeClearLong84,
    &c9CpuTestCombination,
    &c9CpuTestBarrage,
    &c9CpuTestShadows,
    &c9CpuTestTaunt,
    &testLevelNotNegativeClearLong84,
    &c9CpuTestAlways,
    &c9CpuTestAlways,
};
constexpr RoutineTable kC9CpuTestTable{kC9CpuTestRows, "slot 9 computer move tests"};

} // namespace

void moveXYNoBackward() {
    const s32 vx = static_cast<s32>(self32(S9::kVelX));
    const bool facingOne = self8(S9::kFacing) != 0;
    if (facingOne ? vx < 0 : vx >= 0) {
        setSelf32(S9::kVelX, 0);
        setSelf32(S9::kAccelX, 0);
    }
    // Each position takes the old speed before the acceleration is added: with a speed of 4.0 and
    // an acceleration of -0.25, this tick rises by 4.0 and the next by 3.75.
    setSelf32(S9::kPosY, self32(S9::kPosY) + self32(S9::kVelY));
    setSelf32(S9::kVelY, self32(S9::kVelY) + self32(S9::kAccelY));
    setSelf32(S9::kPosX, self32(S9::kPosX) + self32(S9::kVelX));
    setSelf32(S9::kVelX, self32(S9::kVelX) + self32(S9::kAccelX));
}

void c9CommandInput() {
    runCommandChain(kC9Candidates);
}

void c9NormalAttack() {
    // Any nonzero stance uses the crouching table, which serves both button groups; only standing
    // attacks are split into kick and punch tables.
    if (self8(S9::kStance) != 0) {
        setSelf8(S9::kCrouchPosture, 1);
        return dispatchMovePhase(kC9CrouchTable);
    }
    setSelf8(S9::kCrouchPosture, 0);
    dispatchMovePhase(c9GroupB() ? kC9KickTable : kC9PunchTable);
}

void c9Throw() {
    if (self8(S9::kStance) == 4) {
        dispatchMovePhase(kC9AirThrowTable);
        // The opponent is placed after the phase has run, so it follows the thrower's new position
        // and frame. Air and ground throws use different placing routines.
        return run(&positionOpponentAndSetFrame);
    }
    dispatchMovePhase(kC9GroundThrowTable);
    run(&positionOpponentAndSetFrameB);
}

void c9Pose08() {
    kC9PoseTable.jump(self8(S9::kAction));
}

void c9Pose0E() {
    kC9EntranceTable.jump(self8(S9::kAction));
}

void c9AirAttackStart() {
    setPhase(6);
    setSelf8(S9::kStance, 4);
    setSelf8(S9::kCounterHittable, 1);
    // The strength must be read before c9Half() is used for the gauge and the frame below.
    run(&readButtonStrength);
    c9Gauge(static_cast<s32>(c9Half()));
    // Air attacks use frames 0x12 to 0x17 without a direction and 0x18 to 0x1D with one. With a
    // direction, index 2 and group B, the frame is 0x18 + 2 + 3 = 0x1D.
    u32 frame = (self8(S9::kMoveDirection) != 0 ? 0x18u : 0x12u) + c9Half();
    if (c9GroupB())
        frame += 3;
    attackFrame(frame);
}

void c9CounterStartAir() {
    // Only level 0 gets the charging counter; any other level, including a negative one, falls
    // back to the counter pose.
    if (selfLevel() != 0)
        return c9CounterStartGround();
    c9CounterStart(kC9ChargingCounter, 8, 0x0C);
}

void c9CounterStartGround() {
    c9CounterStart(kC9CounterPose, 0x11, 0x15);
}

void c9SetupHook() {
    setSelf32(S9::kShotLevel, 0);
    setSelf8(S9::kGrabbed, 0);
    const BoardAddress player = gCpu.A6;
    // With no free object the setup ends here and kFollower keeps its old value.
    if (!ask(&takeAttachedObject))
        return;
    const BoardAddress object = gCpu.A4;
    write8(object + AttachedField::kActive, read8(object + AttachedField::kActive) + 1);
    write8(object + AttachedField::kObjectType, kC9FollowerType);
    write16(object + AttachedField::kOwner, wordFromAddress(player));
    // The follower starts at the player's position with its facing, coordinate frame and palette
    // mode; its subtype is the character slot.
    write32(object + AttachedField::kPosX, self32(S9::kPosX));
    write32(object + AttachedField::kPosY, self32(S9::kPosY));
    write8(object + AttachedField::kFacing, self8(S9::kFacing));
    write8(object + AttachedField::kCoordinateFrame, self8(S9::kCoordinateFrame));
    write16(object + AttachedField::kPaletteMode, self16(S9::kPaletteMode));
    write8(object + AttachedField::kObjectSubtype, self8(S9::kCharacterSlot));
    setSelf16(S9::kFollower, wordFromAddress(object));
}

void c9CpuMoveTest() {
    dispatchMove(kC9CpuTestTable);
}

} // namespace board
