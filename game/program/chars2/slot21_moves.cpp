/*
 * Runs slot 21's moves 0x00 to 0x16 as tables of phases. Each slot21Move function passes its table
 * to dispatchMovePhase, and a phase moves the player, steps the animation and advances when a cue,
 * a speed or a timer says so. The start phases load speeds, timers and an animation into the
 * player's record, and the later phases depend on those values. Some record fields serve several
 * purposes: the dash budget and the rush's repeat count lie inside kVelY, which the leap uses as
 * its vertical speed. A new phase must therefore set each such field before reading it.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot21_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/gauge.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: moves 0x00 to 0x16.
namespace board::slot21::moves {

namespace {

constexpr u8 kS21EffectType36 = 36;
constexpr u8 kS21ProjectileType29 = 29;
constexpr u8 kS21HeavyGroupBits = 0x70;
constexpr u8 kS21LightGroupBits = 0x07;

u8 cue() {
    return self8(S21::kFrameCue);
}
// Cue bytes from 0x80 up read as negative here. The flash and freeze phases wait on that sign,
// while most other phases only ask whether the cue is zero.
s8 signedCue() {
    return static_cast<s8>(cue());
}
// Strengths 0, 2 and 4 become rows 0, 1 and 2. The four-byte tables have one more entry, for
// strength 6.
u32 half() {
    return strength() / 2u;
}
// Example: the leap's vx at strength 2 lies 4 * (4 * 1 + 0) = 16 bytes into the table, which is
// 0x00080000, or 8 pixels a frame.
u32 rowOf(u32 table, u32 columns, u32 column, const char* name) {
    return read32(chars2Data(table + 4 * (columns * checkedTableIndex(half(), 3, name) + column)));
}
// The slides start with a positive speed and a negative acceleration, so a negative speed means
// the braking has used it up. Phases test this to stop before the player slides backwards.
bool velXNegative() {
    return static_cast<s32>(self32(S21::kVelX)) < 0;
}
void forwardX() {
    run(&moveForwardX);
}
// A nonzero cue holds the animation on its frame while the phase goes on moving the player. The
// phase must then have another way out, such as its speed turning negative or the floor being
// reached.
void stepWhileCueClear() {
    if (cue() == 0)
        step();
}
// Called again on every frame of the gauge moves' start, flash and freeze phases, so the delay is
// kept up until they end.
void gaugeMark() {
    setSelf8(S21::kHitTestDelay, 2);
}

// --- moves 0x00 to 0x06, the ground dashes ---

u32 moveIndex() {
    return self8(S21::kSpecialMoveNumber) / 2u;
}
void dashStart() {
    advancePhase();
    gainGauge(9);
    run(&addMatchScore);
    setSelf8(S21::kCancelLock, 1);
    // The budget is in pixels. At strength 0 it is 64 and the speed is 8, so eight calls of
    // dashRun move the player 64 pixels; the ninth brings it to -8 and starts the brake.
    setSelf16(S21::kDashBudget, chars2::sectionWord(D21::kDashBudgets, 3, half(), "slot 21 dash budgets"));
    setSelf16(S21::kStopDistance, chars2::sectionWord(D21::kDashStops, 3, half(), "slot 21 dash stops"));
    setSelf32(S21::kVelX, chars2::sectionLong(D21::kDashSpeed, 3, half(), "slot 21 dash speeds"));
    setSelf32(S21::kAccelX, 0);
    setSelf8(S21::kTrailTimer, 0xFF);
    setSelf8(S21::kCrouchPosture, chars2::sectionByte(D21::kDashHold, 4, moveIndex(), "slot 21 dash holds"));
    const u8 base = chars2::sectionByte(D21::kDashAnimation, 4, moveIndex(), "slot 21 dash animations");
    // Each move has three animations in a row. Move 0x02 has base 28, so strengths 0, 2 and 4 give
    // animations 14, 15 and 16.
    animationSet1((base + strength()) / 2u);
}
bool opponentNear() {
    run(&slot21OpponentDistanceTest);
    return gCpu.flagCarry != 0;
}
void dashRun() {
    const s16 budget = static_cast<s16>(self16(S21::kDashBudget) - self16(S21::kSpeed));
    setSelf16(S21::kDashBudget, static_cast<u16>(budget));
    // kFacing serves as the bit number in kEdgeContact, so contact recorded under the other
    // facing's bit does not end the dash.
    const bool atEdge = (self8(S21::kEdgeContact) & (1u << (self8(S21::kFacing) & 7))) != 0;
    if (budget < 0 || self8(S21::kPushContact) != 0 || opponentNear() || atEdge) {
        advancePhase();
        // The animation may be held on a cue frame. A frame timer of 1 lets the step below leave
        // that frame at once, and the brake takes over on the next call.
        setSelf8(S21::kFrameTimer, 1);
        setSelf32(S21::kAccelX, chars2::sectionLong(D21::kDashBrake, 3, half(), "slot 21 dash brakes"));
        return step();
    }
    slot21TrailTick();
    forwardX();
    stepWhileCueClear();
}
void dashEnd() {
    if (!animationEnded())
        return step();
    // Moves 0x04 and 0x06 go to player state 04. They are also the two moves for which the hold
    // table gives a crouch posture of 1.
    if (self8(S21::kSpecialMoveNumber) >= kS21Move04)
        return run(&enterPlayerState04);
    returnToNeutral();
}
constexpr Routine kDashRows[] = {&dashStart, &dashRun, &slot21DecelerateStep, &dashEnd};
constexpr RoutineTable kDashTable{kDashRows, "slot 21 dash phases"};

// --- move 0x08, the leaping attack ---

void leapStart() {
    advancePhase();
    setSelf8(S21::kCancelLock, 1);
    setSelf32(S21::kVelX, rowOf(D21::kLeap, 4, 0, "slot 21 leap"));
    setSelf32(S21::kVelY, rowOf(D21::kLeap, 4, 1, "slot 21 leap"));
    setSelf32(S21::kAccelX, rowOf(D21::kLeap, 4, 2, "slot 21 leap"));
    setSelf32(S21::kAccelY, rowOf(D21::kLeap, 4, 3, "slot 21 leap"));
    animationSet1((68 + strength()) / 2u);
}
// The position takes the present vertical speed before the acceleration changes it. Y grows
// upwards, so a falling player has a negative kVelY.
void leapMotion() {
    forwardX();
    setSelf32(S21::kPosY, self32(S21::kPosY) + self32(S21::kVelY));
    setSelf32(S21::kVelY, self32(S21::kVelY) + self32(S21::kAccelY));
}
void leapRise() {
    leapMotion();
    // At strength 4 the rise starts at 12 pixels and loses 1.125 a call, so the eleventh call
    // leaves -0.375 and ends it. Clearing the sideways speed makes the fall straight down, with a
    // gentler pull than the rise had.
    if (static_cast<s32>(self32(S21::kVelY)) < 0) {
        advancePhase();
        setSelf32(S21::kVelX, 0);
        setSelf32(S21::kAccelX, 0);
        setSelf32(S21::kVelY, 0);
        setSelf32(S21::kAccelY, fixed(-0.4375));
    }
    stepWhileCueClear();
}
void leapFall() {
    leapMotion();
    // Both heights are compared as signed words. The player is put on the floor when level with it
    // or already below it, and the move may be cancelled from then on.
    if (static_cast<s16>(self16(S21::kY)) <= static_cast<s16>(self16(S21::kFloorY))) {
        advancePhase();
        landOnFloor();
        setSelf8(S21::kCancelLock, 0);
    }
    stepWhileCueClear();
}
// The level-0 reversal's opening, then the strongest leap from its rise on.
void leapReversal() {
    if (!animationEnded())
        return step();
    // Phase 2 is the second row, so leapStart and its table reads are skipped. The four values
    // below repeat the leap table's strength-4 row and must be changed together with it.
    setPhase(2);
    setSelf32(S21::kVelX, 0x000A8000);
    setSelf32(S21::kVelY, 0x000C0000);
    setSelf32(S21::kAccelX, 0);
    setSelf32(S21::kAccelY, 0xFFFEE000);
    animationSet1(ask(&testSetting0Bit2) ? 34 : 6);
}
constexpr Routine kLeapRows[] = {&leapStart, &stepThenAirborneOnCueClear, &leapRise,
                                 &leapFall,  &animateThenEnterState04,    &leapReversal};
constexpr RoutineTable kLeapTable{kLeapRows, "slot 21 move 0x08 phases"};

// --- move 0x0A, the rushing attack of a button triple ---

void tripleStart() {
    advancePhase();
    // Contact left from an earlier attack would make tripleRush reset the opponent's reaction
    // timers before this attack has hit.
    setSelf8(S21::kAttackContact, 0);
    setSelf8(S21::kEffectCue, 0);
    setSelf8(S21::kPower, chars2::sectionByte(D21::kRushPower, 4, half(), "slot 21 rush power"));
    gCpu.D0 = 7 + half();
    run(&requestMoveSound);
    gainGauge(2);
    run(&addMatchScore);
    setSelf8(S21::kCancelLock, 1);
    setSelf8(S21::kTrailTimer, 24);
    animationSet1((46 + strength()) / 2u);
}
void tripleLaunch() {
    // The speed is loaded once the wind-up's cue clears; until then the player stands still and
    // the animation runs on.
    if (cue() == 0) {
        advancePhase();
        setSelf32(S21::kVelX, rowOf(D21::kRush0A, 2, 0, "slot 21 move 0x0A rush"));
        setSelf32(S21::kAccelX, rowOf(D21::kRush0A, 2, 1, "slot 21 move 0x0A rush"));
    }
    step();
}
void tripleRush() {
    // Once it has hit, the fight state's reaction timers of the opponent are reset each frame.
    if (static_cast<s8>(self8(S21::kAttackContact)) > 0)
        run(&resetOpponentReactionTimers);
    slot21TrailTick();
    forwardX();
    // At strength 4 the speed is 9 and the brake 0.375, so it reaches exactly zero after 24 calls
    // and turns negative on the 25th. Ending the rush also clears the power and lifts the cancel
    // lock.
    if (velXNegative()) {
        advancePhase();
        setSelf8(S21::kPower, 0);
        setSelf8(S21::kCancelLock, 0);
    }
    stepWhileCueClear();
}
constexpr Routine kTripleRows[] = {&tripleStart, &tripleLaunch, &tripleRush, &endAnimationToNeutral};
constexpr RoutineTable kTripleTable{kTripleRows, "slot 21 move 0x0A phases"};

// --- move 0x0C, button 15's charge with levels ---

constexpr u8 kS21ChargeTime = 31;
constexpr u32 kS21ChargeAnimation = 50;
constexpr u32 kS21ChargeRelease = 55;
constexpr u8 kS21Button15HeldBit = 0x80; // of the held buttons

bool fightPaused() {
    return byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kRoundOver) != 0 ||
           byteAt(WorkRamGlobals::kFightInactive) != 0;
}
// A computer player counts as having let go, so chargeFirst releases it at the end of the first
// animation, with the level still 0.
bool released() {
    return selfIsCpu() || (self8(S21::kHeldButtons) & kS21Button15HeldBit) == 0;
}
// Phase 6 is the fourth row, which plays the release animation out to neutral. The charge level is
// left in place.
void release() {
    setPhase(6);
    animationSet1(kS21ChargeRelease);
}
void chargeStart() {
    advancePhase();
    setSelf8(S21::kCounterHittable, 0);
    setSelf8(S21::kCrouchPosture, 0);
    setSelf8(S21::kCancelLock, 1);
    // The trail timer's byte is borrowed here to time the charge; this move draws no trail.
    setSelf8(S21::kTrailTimer, kS21ChargeTime);
    if (self8(S21::kGaugeAttack) == 0)
        setSelf8(S21::kSetupPermission, static_cast<u8>(self8(S21::kSetupPermission) - 1));
    setSelf16(S21::kChargeLevel, 0);
    animationSet1(kS21ChargeAnimation);
}
void chargeFirst() {
    if (fightPaused())
        return release();
    if (!animationEnded())
        return step();
    if (released())
        return release();
    advancePhase();
    setSelf16(S21::kChargeLevel, 1);
    animationSet1(kS21ChargeAnimation + 1);
}
// Each press of another button brings the next level a frame nearer.
void chargeLevels() {
    if (fightPaused())
        return release();
    if (!selfIsCpu() && self16(S21::kPressedButtons) != 0)
        setSelf8(S21::kTrailTimer, static_cast<u8>(self8(S21::kTrailTimer) - 1));
    // Letting go is noticed at the end of an animation, not during it. A button released and held
    // again before that end keeps the charge going.
    if (animationEnded() && released())
        return release();
    // The signed test lets the timer pass through 0 and acts at 0xFF. The level table then leads
    // from 1 to 2, 3 and 4, and 4 leads to itself, so a full charge restarts animation 54 without
    // climbing further.
    if (static_cast<s8>(self8(S21::kTrailTimer)) >= 0)
        return step();
    setSelf8(S21::kTrailTimer, kS21ChargeTime);
    const u8 level =
        chars2::sectionByte(D21::kChargeLevels, 6, self16(S21::kChargeLevel), "slot 21 charge levels");
    setSelf16(S21::kChargeLevel, level);
    animationSet1(kS21ChargeAnimation + level);
}
constexpr Routine kChargeRows[] = {&chargeStart, &chargeFirst, &chargeLevels, &endAnimationToNeutral};
constexpr RoutineTable kChargeTable{kChargeRows, "slot 21 move 0x0C phases"};

// --- move 0x0E, the reversal ---

constexpr Routine kReversalRows[] = {&slot21EffectThenNeutral, &finishMoveToNeutral};
constexpr RoutineTable kReversalTable{kReversalRows, "slot 21 move 0x0E phases"};

// --- move 0x10, the gauge-mode activation ---

void clearCommandStepRecords() {
    for (u32 offset = 0; offset < 18 * 4; offset += 4)
        setSelf32(S21::kCommandStates + offset, 0);
    for (u32 offset = 0; offset < 4 * 4; offset += 4)
        setSelf32(S21::kCommandStatesB + offset, 0);
    gCpu.D0 = 0;
    gCpu.D1 = 0;
}
void activationFlash() {
    if (self8(S21::kFrameWord) != 0) {
        advancePhase();
        setSelf8(S21::kExclusiveRun, 0xFF);
        setSelf8(S21::kScriptTimer, 30);
        // The effect's offset is passed in D0 and D1, with -3 going in as the word 0xFFFD. The
        // command records are cleared after the spawn because that clears both registers.
        gCpu.D0 = static_cast<u16>(airborne() ? -3 : 19);
        gCpu.D1 = airborne() ? 65 : 51;
        run(&spawnEffect43);
        clearCommandStepRecords();
    }
    step();
}
constexpr Routine kActivationRows[] = {&startGaugeModeActivation, &activationFlash,
                                       &finishGaugeModeActivation};
constexpr RoutineTable kActivationTable{kActivationRows, "slot 21 move 0x10 phases"};

// --- moves 0x12 and 0x16, the repeated gauge rush ---

void effect36(u8 subtype) {
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return;
    const BoardAddress effect = gCpu.A4;
    write8(effect + ObjectHeader::kActive, 1);
    write8(effect + ObjectHeader::kOnScreen, 0);
    write8(effect + ObjectHeader::kObjectType, kS21EffectType36);
    write8(effect + ObjectHeader::kObjectSubtype, subtype);
    write16(effect + ObjectHeader::kOwner, wordFromAddress(player));
}
void exclusiveFlash(s16 dx, s16 dy) {
    gaugeMark();
    // The call that sees the negative cue does not step the animation, so the freeze phase starts
    // on that same frame. The exclusive run is not switched on when kForceStrong is set.
    if (signedCue() >= 0)
        return step();
    advancePhase();
    setSelf8(S21::kExclusiveRun, self8(S21::kForceStrong) != 0 ? 0 : 0xFF);
    gCpu.D0 = static_cast<u16>(dx);
    gCpu.D1 = static_cast<u16>(dy);
    run(&spawnEffect7ByStrength);
}
bool heavyHeld() {
    return ask(&slot21Group7000Held);
}
void rushVelocity() {
    setSelf32(S21::kVelX, rowOf(D21::kRush12, 2, 0, "slot 21 gauge rush"));
    setSelf32(S21::kAccelX, rowOf(D21::kRush12, 2, 1, "slot 21 gauge rush"));
    setSelf8(S21::kTrailTimer, 12);
}
void rushStart() {
    advancePhase();
    setSelf8(S21::kCrouchPosture, 0);
    gaugeMark();
    setSelf8(S21::kTrailTimer, 12);
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    // The count goes down at the end of each strike and the last strike begins when it drops below
    // 0. Strength 0 starts with 1 and makes two ordinary strikes before it; strength 4 starts with
    // 3 and makes four.
    setSelf8(S21::kRepeatsLeft, static_cast<u8>(half() + 1));
    animationSet1(37 + half());
}
void rushFlash() {
    exclusiveFlash(-21, 88);
}
void rushFreeze() {
    gaugeMark();
    // The step comes before the test because the phase begins on the negative cue. When the cue is
    // no longer negative the freeze is over and the exclusive run is switched off.
    step();
    if (signedCue() < 0)
        return;
    advancePhase();
    setSelf8(S21::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S21::kInvulnerableTimer,
             chars2::sectionByte(D21::kSafe12, 4, freezeIndex(), "slot 21 gauge rush safe frames"));
    setSelf16(S21::kStopDistance, 64);
    rushVelocity();
    u32 base = 80;
    // At a negative level the move number settles the first strike's animation; at other levels
    // the held buttons do. The later strikes in rushRepeat follow the held buttons at every level.
    if (selfLevel() < 0)
        base = self8(S21::kSpecialMoveNumber) == kS21GaugeMove16 ? 86 : 80;
    else if (heavyHeld())
        base = 86;
    animationSet1((strength() + base) / 2u);
}
void rushRepeat() {
    if (cue() != 0)
        return step();
    // This tests whole pixels of speed. From 8 with a brake of 0.625, twelve calls leave 0.5,
    // which reads as 0 and ends the sliding. A speed below zero would read as nonzero and carry
    // the player backwards, hence the clamp.
    if (self16(S21::kSpeed) != 0) {
        slot21TrailTick();
        forwardX();
        if (velXNegative())
            setSelf32(S21::kVelX, 0);
    }
    if (!animationEnded())
        return step();
    // The speed is reloaded before the count is tested, so the last strike has it too. rushWind
    // leaves it untouched and rushSlide spends it.
    rushVelocity();
    u32 base = heavyHeld() ? 86 : 80;
    const u8 left = static_cast<u8>(self8(S21::kRepeatsLeft) - 1);
    setSelf8(S21::kRepeatsLeft, left);
    if (static_cast<s8>(left) < 0) {
        advancePhase();
        base = 92;
    }
    animationSet1((strength() + base) / 2u);
}
void rushWind() {
    step();
    if (cue() == 0)
        advancePhase();
}
void rushSlide() {
    slot21TrailTick();
    forwardX();
    if (velXNegative()) {
        advancePhase();
        return step();
    }
    stepWhileCueClear();
}
constexpr Routine kRushRows[] = {&rushStart, &rushFlash, &rushFreeze,           &rushRepeat,
                                 &rushWind,  &rushSlide, &endAnimationToNeutral};
constexpr RoutineTable kRushTable{kRushRows, "slot 21 moves 0x12 and 0x16 phases"};

// --- move 0x14, the full-gauge super ---

constexpr u16 kS21FullGauge = 144;

void superStart() {
    advancePhase();
    setSelf8(S21::kCrouchPosture, 0);
    gaugeMark();
    setSelf8(S21::kTrailTimer, 0xFF);
    run(&spawnTrailCopiesB);
    // The whole cost is taken at the start, before the flash, so a super interrupted later has
    // still been paid for.
    gainGauge(-static_cast<s32>(kS21FullGauge));
    run(&addMatchScoreByStrength);
    effect36(10);
    effect36(12);
    animationSet1(49);
}
void superFlash() {
    exclusiveFlash(35, 68);
}
void superFreeze() {
    gaugeMark();
    step();
    if (signedCue() < 0)
        return;
    advancePhase();
    setSelf8(S21::kExclusiveRun, 0);
    setSelf8(S21::kInvulnerableTimer,
             chars2::sectionByte(D21::kSafe14, 4, freezeIndex(), "slot 21 super safe frames"));
}
// The wave: a type-29 projectile the player does not count.
void superRelease() {
    // The projectile and the slide speed are set on the one call that finds the cue clear.
    // Advancing the phase there keeps a second projectile from being spawned.
    if (cue() == 0) {
        advancePhase();
        effect36(14);
        chars2::spawnProjectile(kS21ProjectileType29, strength(), 10, 0, false);
        setSelf32(S21::kVelX, rowOf(D21::kSuper14, 2, 0, "slot 21 super slide"));
        setSelf32(S21::kAccelX, rowOf(D21::kSuper14, 2, 1, "slot 21 super slide"));
    }
    step();
}
void superSlide() {
    forwardX();
    if (velXNegative())
        advancePhase();
    stepWhileCueClear();
}
constexpr Routine kSuperRows[] = {&superStart,   &superFlash, &superFreeze,
                                  &superRelease, &superSlide, &endAnimationToNeutral};
constexpr RoutineTable kSuperTable{kSuperRows, "slot 21 move 0x14 phases"};

} // namespace

} // namespace board::slot21::moves

namespace board {

// Serves as the dash's braking phase. Unlike the slides above, it steps the animation on every
// call whatever the cue, and the speed of 8 with a brake of 0.625 turns negative on the thirteenth
// call.
void slot21DecelerateStep() {
    generic::run(&moveForwardX);
    if (static_cast<s32>(self32(PlayerField::kVelX)) < 0)
        advancePhase();
    stepPlayerAnimation();
}

void slot21MoveDash() {
    dispatchMovePhase(slot21::moves::kDashTable);
}
void slot21Move08() {
    dispatchMovePhase(slot21::moves::kLeapTable);
}
void slot21Move0A() {
    dispatchMovePhase(slot21::moves::kTripleTable);
}
void slot21Move0C() {
    dispatchMovePhase(slot21::moves::kChargeTable);
}
void slot21Move0E() {
    dispatchMovePhase(slot21::moves::kReversalTable);
}
void slot21Move10() {
    dispatchMovePhase(slot21::moves::kActivationTable);
}
void slot21MoveRush() {
    dispatchMovePhase(slot21::moves::kRushTable);
}
void slot21Move14() {
    dispatchMovePhase(slot21::moves::kSuperTable);
}

void slot21TrailTick() {
    using namespace slot21;
    const u8 timer = self8(S21::kTrailTimer);
    if (timer == 0)
        return;
    setSelf8(S21::kTrailTimer, static_cast<u8>(timer - 1));
    // The test uses the reduced timer. Starting from 12, effects appear as it reaches 8, 4 and 0,
    // three in all; a timer already at 0 stays there and draws nothing.
    if (((timer - 1) & 3) == 0)
        slot21::moves::effect36(8);
}

void slot21EffectThenNeutral() {
    advanceSpawnEffect5AndStep();
}

void slot21OpponentDistanceTest() {
    using namespace slot21;
    // The difference is an unsigned word, so an opponent behind wraps to a large number. Facing 1
    // at x 100, an opponent at 150 gives 50, which is under 64 and sets the carry; one at 50 gives
    // 65486 and does not.
    u16 distance = static_cast<u16>(self16(S21::kX) - read16(selfOpponent() + S21::kX));
    if (self8(S21::kFacing) == 1)
        distance = static_cast<u16>(0u - distance);
    gCpu.D0 = distance;
    gCpu.flagCarry = distance < self16(S21::kStopDistance) ? 1 : 0;
}

void slot21Group7000Held() {
    using namespace slot21;
    using namespace slot21::moves;
    if (!selfIsCpu()) {
        const u8 held = self8(S21::kHeldLow);
        // A held light button spoils the result: 0x10 gives 1, but 0x11 gives 0.
        gCpu.D1 = (held & kS21LightGroupBits) == 0 && (held & kS21HeavyGroupBits) != 0 ? 1 : 0;
        gCpu.flagResult = gCpu.D1;
        return;
    }
    // This clears the first byte of kVelY. The rush's repeat count is the byte after it and keeps
    // its value.
    setSelf8(S21::kDashBudget, 0);
    gCpu.A1 = selfOpponent();
    gCpu.flagResult = read8(gCpu.A1 + S21::kAirborne);
}

} // namespace board
