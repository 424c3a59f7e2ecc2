/*
 * Runs the phases of this character's special moves once their move number has been set. A
 * dispatcher picks the row for the move, two move numbers per row, and that row picks the routine
 * for the current phase. Routines wait for kFrameCue or kFrameWord to change as step() runs the
 * animation, then advance and load speeds for the next phase. The three gauge moves share one
 * opening: pay, flash with other action held, then release. Human and computer tables differ only
 * in how the multi-shot decides to go on.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot03_character.h"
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
using S3 = Slot3Field;
using P = ProjectileField;

namespace {

constexpr u8 kC3ShotType = 3;

u32 c3Half() {
    return strength() / 2u;
}
bool c3CueSet() {
    return self8(S3::kFrameCue) != 0;
}
bool c3EventSet() {
    return self8(S3::kFrameWord) != 0;
}
void c3Score() {
    run(&addMatchScore);
}
void c3PayGaugeMove() {
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
}
// The flash of a gauge move: only this record runs (a forced strength lets the others run too).
void c3StartFlash(s16 x, s16 y) {
    // Must be paired with c3EndFlash, which sets kExclusiveRun back to 0. A change that leaves the
    // move between the two would keep the exclusive run in force.
    setSelf8(S3::kExclusiveRun, self8(S3::kForceStrong) != 0 ? 1 : 0xFF);
    // The offsets go over as 16-bit words, so a negative one wraps: -0x18 is passed as 0xFFE8.
    gCpu.D0 = static_cast<u16>(x);
    gCpu.D1 = static_cast<u16>(y);
    run(&spawnEffect7ByStrength);
}
void c3EndFlash(u32 freezeTable, const char* name) {
    setSelf8(S3::kExclusiveRun, 0);
    // The length comes from a four-entry table for the move, chosen by freezeIndex().
    setSelf8(S3::kInvulnerableTimer, tableByte(freezeTable, 4, freezeIndex(), name));
}
void c3EndToNeutralTaggingOpponent() {
    run(&setOpponentGrabProtection);
    returnToNeutral();
}
void c3LandHere() {
    setSelf16(S3::kY, self16(S3::kFloorY));
    setSelf8(S3::kAirborne, 0);
}

// A type-3 projectile of the thrower's side (none free: nothing); A4 = it when made.
bool c3Shot(u8 subtype, u8 power, u8 collisionClass) {
    // A4 holds the new projectile only after a true result. Callers write their extra fields
    // straight away, before another call can replace A4.
    if (!spawnProjectileObject(kC3ShotType, subtype, 0, collisionClass, 0))
        return false;
    const BoardAddress shot = gCpu.A4;
    write8(shot + P::kPower, power);
    write8(shot + P::kPowerDelay, 2);
    write8(shot + P::kPowerPeriod, 8);
    return true;
}
// In the gauge mode, once its time has reached the pair value, a second shot follows.
bool c3SecondShotDue() {
    // The comparison is inclusive, so the second shot is due from the moment kModeLength equals
    // kCompanionLength.
    return self8(S3::kGaugeModeActive) != 0 && self16(S3::kModeLength) >= self16(S3::kCompanionLength);
}

// --- move 0: the rising jump attack ---

void c3RisingJumpStart() {
    // The lift comes from a table with one long per strength, while the forward speed of 1.5 and
    // the fall of 0.46875 per move are the same for all. kByte0CE stays set until the landing in
    // c3RisingJumpFlight. The animation is 0x0B, 0x0C or 0x0D.
    advancePhase();
    setSelf8(S3::kByte0CE, 1);
    gainGauge(9);
    c3Score();
    setSelf32(S3::kVelX, byFacing(fixed(1.5)));
    setSelf32(S3::kAccelY, fixed(-0.46875));
    setSelf32(S3::kVelY, tableLong(Slot3Data::kMove0Lift, 3, c3Half(), "c3Move0Lift"));
    animationSet1(0x0B + c3Half());
}

// The player stays on the ground while the cue is set and leaves it on the first call with the cue
// clear. kVelX already carries the facing sign, so it is added directly. The height moves with the
// old speed before gravity is applied.
void c3RisingJumpFlight() {
    if (c3CueSet())
        return step();
    setSelf8(S3::kAirborne, 1);
    setSelf32(S3::kPosX, self32(S3::kPosX) + self32(S3::kVelX));
    setSelf32(S3::kPosY, self32(S3::kPosY) + self32(S3::kVelY));
    setSelf32(S3::kVelY, self32(S3::kVelY) + self32(S3::kAccelY));
    if (self16(S3::kY) > self16(S3::kFloorY))
        return step();
    advancePhase();
    c3LandHere();
    setSelf8(S3::kByte0CE, 0);
    run(&requestVoice230);
    animationSet1(0x0E);
}

void c3RisingJumpLanding() {
    // Steps before testing for the end, so the move finishes in the same call in which the
    // animation runs out.
    run(&testOpponentState0CE);
    step();
    if (animationEnded())
        c3EndToNeutralTaggingOpponent();
}

constexpr Routine kC3RisingJumpRows[] = {&c3RisingJumpStart, &c3RisingJumpFlight, &c3RisingJumpLanding};
constexpr RoutineTable kC3RisingJumpTable{kC3RisingJumpRows, "slot 3 move 0 phases"};

// --- move 2: the projectile ---

void c3ProjectileStart() {
    advancePhase();
    setSelf8(S3::kByte0CE, 1);
    setSelf8(S3::kScoredByStrength, 1);
    gainGauge(2);
    c3Score();
    animationSet1(8 + c3Half());
}

bool c3ProjectileShot() {
    if (!c3Shot(0, 8, 0))
        return false;
    write8(gCpu.A4 + P::kOffsetIndex, 0);
    return true;
}

void c3ProjectileThrow() {
    // Stepping first means the cue tested is the one of the new frame, and the shot leaves
    // together with that frame.
    step();
    if (!c3CueSet())
        return;
    advancePhase();
    // The result of the first shot is ignored, so when a second one is due it is still tried. Its
    // launch delay is the low byte of kCompanionLength, written to the second projectile because
    // A4 has moved on to it.
    c3ProjectileShot();
    if (c3SecondShotDue() && c3ProjectileShot())
        write8(gCpu.A4 + P::kLaunchDelay, static_cast<u8>(self16(S3::kCompanionLength)));
}

void c3ProjectileRecovery() {
    // A frame word of exactly 1 ends the kByte0CE period before the animation does, and is cleared
    // so that it acts once.
    if (self8(S3::kFrameWord) == 1) {
        setSelf8(S3::kFrameWord, 0);
        setSelf8(S3::kByte0CE, 0);
    }
    if (animationEnded())
        return returnToNeutral();
    run(&testOpponentState0CE);
    step();
}

constexpr Routine kC3ProjectileRows[] = {&c3ProjectileStart, &c3ProjectileThrow, &c3ProjectileRecovery};
constexpr RoutineTable kC3ProjectileTable{kC3ProjectileRows, "slot 3 move 2 phases"};

// --- move 4: the gauge rush; light slides twice, medium three times, heavy four ---

void c3GaugeRushStart() {
    advancePhase();
    c3PayGaugeMove();
    animationSet1(0x0F + c3Half());
}

void c3GaugeRushFlash() {
    // The flash starts on a set cue and c3GaugeRushFreeze ends on a clear one, so the length of
    // the freeze is the time the animation keeps the cue up.
    if (c3CueSet()) {
        advancePhase();
        c3StartFlash(0x0F, 0x4E);
    }
    step();
}

void c3GaugeRushFreeze() {
    step();
    if (c3CueSet())
        return;
    advancePhase();
    run(&setOpponentByte5F);
    c3EndFlash(Slot3Data::kMove4Freeze, "c3Move4Freeze");
}

void c3GaugeRushSet() {
    if (!c3CueSet())
        return step();
    advancePhase();
    // The cue that ends this wait has to be cleared, or the first slide would take it as its own
    // end. The speed stays constant through all the slides, with no braking.
    setSelf8(S3::kFrameCue, 0);
    setSelf32(S3::kVelX, byFacing(fixed(2.125)));
}

void c3GaugeRushSlide() {
    // The cue moves on to the next row, but the player still moves in that call, so there is no
    // stop between slides. Because the same routine fills several rows, the number of slides is
    // set only by the table.
    if (c3CueSet()) {
        advancePhase();
        setSelf8(S3::kFrameCue, 0);
    }
    setSelf32(S3::kPosX, self32(S3::kPosX) + self32(S3::kVelX));
    step();
}

constexpr Routine kC3GaugeRushLightRows[] = {&c3GaugeRushStart,   &c3GaugeRushFlash, &c3GaugeRushFreeze,
                                             &c3GaugeRushSet,     &c3GaugeRushSlide, &c3GaugeRushSlide,
                                             &finishMoveToNeutral};
constexpr Routine kC3GaugeRushMediumRows[] = {&c3GaugeRushStart, &c3GaugeRushFlash,   &c3GaugeRushFreeze,
                                              &c3GaugeRushSet,   &c3GaugeRushSlide,   &c3GaugeRushSlide,
                                              &c3GaugeRushSlide, &finishMoveToNeutral};
constexpr Routine kC3GaugeRushHeavyRows[] = {&c3GaugeRushStart, &c3GaugeRushFlash, &c3GaugeRushFreeze,
                                             &c3GaugeRushSet,   &c3GaugeRushSlide, &c3GaugeRushSlide,
                                             &c3GaugeRushSlide, &c3GaugeRushSlide, &finishMoveToNeutral};
// The tables differ in length: phase 0x0C is the ending for light but a third slide for medium.
// The strength must therefore stay the same throughout the move, since it picks the table again on
// every call.
constexpr RoutineTable kC3GaugeRushTables[] = {
    {kC3GaugeRushLightRows, "slot 3 move 4 light phases"},
    {kC3GaugeRushMediumRows, "slot 3 move 4 medium phases"},
    {kC3GaugeRushHeavyRows, "slot 3 move 4 heavy phases"},
};

void c3GaugeRush() {
    dispatchMovePhase(kC3GaugeRushTables[checkedTableIndex(c3Half(), 3, "slot 3 move 4 strength")]);
}

// --- move 6: the gauge dash and leap ---

void c3DashLeapStart() {
    advancePhase();
    c3PayGaugeMove();
    // The table holds pairs of speed and acceleration: medium (strength 2) reads entries 2 and 3.
    // The values are stored without a facing sign, because c3ForwardSlide applies the facing when
    // it moves the player.
    setSelf32(S3::kVelX, tableLong(Slot3Data::kMove6Dash, 6, 2 * c3Half(), "c3Move6Dash"));
    setSelf32(S3::kAccelX, tableLong(Slot3Data::kMove6Dash, 6, 2 * c3Half() + 1, "c3Move6Dash"));
    animationSet1(0x1B + c3Half());
}

void c3DashLeapFlash() {
    if (c3CueSet() || c3EventSet()) {
        advancePhase();
        c3StartFlash(-0x18, 0x28);
    }
    step();
}

// The slide forward: it sinks faster once falling and stops when its speed runs out.
void c3ForwardSlide() {
    // kVelX is a forward speed here, positive in both facings, which is why a value below 0 can
    // mean that the brake has used it up. Speed and brake are then both zeroed, so the slide stops
    // instead of turning back.
    if (static_cast<s16>(self16(S3::kVertSpeed)) < 0)
        setSelf32(S3::kAccelY, fixed(-0.5));
    moveXByFacing(self32(S3::kVelX));
    setSelf32(S3::kVelX, self32(S3::kVelX) + self32(S3::kAccelX));
    if (static_cast<s32>(self32(S3::kVelX)) < 0) {
        setSelf32(S3::kVelX, 0);
        setSelf32(S3::kAccelX, 0);
    }
}

void c3DashLeapFreeze() {
    // The event ends the freeze, while the cue separately decides about movement: the slide
    // continues in any call where the cue is clear, even before the freeze is over.
    step();
    if (c3EventSet()) {
        advancePhase();
        run(&setOpponentByte5F);
        c3EndFlash(Slot3Data::kMove6Freeze, "c3Move6Freeze");
    }
    if (!c3CueSet())
        c3ForwardSlide();
}

void c3DashLeapTakeOff() {
    step();
    if (!animationEnded()) {
        if (!c3CueSet())
            c3ForwardSlide();
        return;
    }
    advancePhase();
    // Four longs per strength: forward speed and acceleration, then vertical speed and
    // acceleration. Medium starts at row 4 and reads entries 4 to 7.
    const u32 row = 4 * c3Half();
    setSelf32(S3::kVelX, tableLong(Slot3Data::kMove6Leap, 12, row, "c3Move6Leap"));
    setSelf32(S3::kAccelX, tableLong(Slot3Data::kMove6Leap, 12, row + 1, "c3Move6Leap"));
    setSelf32(S3::kVelY, tableLong(Slot3Data::kMove6Leap, 12, row + 2, "c3Move6Leap"));
    setSelf32(S3::kAccelY, tableLong(Slot3Data::kMove6Leap, 12, row + 3, "c3Move6Leap"));
    animationSet1(0x1E + c3Half());
}

void c3DashLeapFlight() {
    // Reached from phase 8 for light and medium and from phase 0x0A for heavy, so the landing sets
    // phase 0x0C by number; advancing would send the lighter versions back into flight. Until the
    // cue clears, only the animation runs.
    if (c3CueSet())
        return step();
    setSelf8(S3::kAirborne, 1);
    c3ForwardSlide();
    setSelf32(S3::kPosY, self32(S3::kPosY) + self32(S3::kVelY));
    setSelf32(S3::kVelY, self32(S3::kVelY) + self32(S3::kAccelY));
    if (static_cast<s16>(self16(S3::kY)) > static_cast<s16>(self16(S3::kFloorY)))
        return step();
    c3LandHere();
    run(&requestVoice230);
    setPhase(0x0C);
    animationSet1(0x22 + c3Half());
}

// The heavy dash slides on the floor first, then leaps high.
void c3DashLeapAir() {
    // Light and medium fly with the values c3DashLeapTakeOff loaded and stay in this phase. Heavy
    // slides until the animation ends, then replaces those values. Its 12.0 forward at -0.5 and
    // 9.0 up at -0.375 both reach 0 after 24 moves, so it stops going forward at the top and then
    // drops straight down.
    if (strength() != 4)
        return c3DashLeapFlight();
    step();
    if (!animationEnded()) {
        if (!c3CueSet())
            c3ForwardSlide();
        return;
    }
    advancePhase();
    setSelf32(S3::kVelX, fixed(12.0));
    setSelf32(S3::kAccelX, fixed(-0.5));
    setSelf32(S3::kVelY, fixed(9.0));
    setSelf32(S3::kAccelY, fixed(-0.375));
    animationSet1(0x21);
}

void c3DashLeapEnd() {
    step();
    if (animationEnded())
        c3EndToNeutralTaggingOpponent();
}

constexpr Routine kC3DashLeapRows[] = {&c3DashLeapStart,   &c3DashLeapFlash, &c3DashLeapFreeze,
                                       &c3DashLeapTakeOff, &c3DashLeapAir,   &c3DashLeapFlight,
                                       &c3DashLeapEnd};
constexpr RoutineTable kC3DashLeapTable{kC3DashLeapRows, "slot 3 move 6 phases"};

// --- move 8: the gauge multi-shot, two shots light, three medium, four heavy ---

void c3MultiShotStart() {
    advancePhase();
    setSelf8(S3::kScriptTimer, 6);
    c3PayGaugeMove();
    animationSet1(0x12 + c3Half());
}

void c3MultiShotFlash() {
    step();
    if (c3CueSet() || c3EventSet()) {
        advancePhase();
        c3StartFlash(0x34, 0x4C);
    }
}

void c3MultiShotFreeze() {
    // Unlike the flash phase, which accepts the cue or the event, the freeze ends on the event
    // alone.
    step();
    if (!c3EventSet())
        return;
    advancePhase();
    c3EndFlash(Slot3Data::kMove8Freeze, "c3Move8Freeze");
}

void c3MultiShotFire() {
    step();
    // The cue does two jobs: a nonzero value fires the shot and also becomes its offset index, so
    // the animation chooses where the shot appears.
    const u8 cue = self8(S3::kFrameCue);
    if (cue == 0)
        return;
    advancePhase();
    if (c3Shot(1, static_cast<u8>(tableWord(Slot3Data::kMove8ShotPower, 3, c3Half(), "c3Move8ShotPower")),
               6)) {
        const BoardAddress shot = gCpu.A4;
        write8(shot + P::kOffsetIndex, cue);
        write8(shot + P::kEnhancedFlag, 1);
        write8(shot + P::kForceStrong, self8(S3::kForceStrong));
    }
    // The timer grows by 2 for each firing phase, even when no projectile could be made, and the
    // phase has advanced as well, so a failed shot does not stall the move.
    setSelf8(S3::kScriptTimer, self8(S3::kScriptTimer) + 2);
}

// After shot n (phase 8, 12, 16): the ending when the animation ended or the strength allows no
// more; a press (or the computer's counter) the next shot.
void c3MultiShotDecide(bool cpu) {
    const u8 phase = self8(S3::kSubState);
    const u32 n = (phase - 8u) / 4u;                    // 0, 1, 2
    const u8 lastShots = static_cast<u8>(2 + c3Half()); // shots the strength allows
    const auto ending = [n] {
        setPhase(0x16);
        animationSet1(0x18 + n);
    };
    // The strength limit works through n: light allows 2 shots, so at phase 12 (n = 1) 3 > 2 ends
    // the move; medium allows 3 and ends at phase 16 with 4 > 3; heavy allows 4 and passes all
    // three decisions. Phase 0x16, set by number, is the last row of both tables.
    if (animationEnded() || n + 2 > lastShots)
        return ending();
    // A cue or event still standing from the shot just fired delays the decision, so a press in
    // that time is not read here.
    if (c3CueSet() || c3EventSet())
        return step();
    bool more;
    if (cpu) {
        // For the computer kStartDirection is not a direction but the number of further shots,
        // lowered once per decision. A value of 1 fires one more shot and then ends, as 0 drops to
        // -1.
        const u8 left = static_cast<u8>(self8(S3::kStartDirection) - 1);
        setSelf8(S3::kStartDirection, left);
        if (static_cast<s8>(left) < 0)
            return ending();
        more = true;
    } else {
        more = (self8(S3::kPressedHigh) & 7) != 0;
    }
    if (!more)
        return step();
    advancePhase();
    animationSet1(0x15 + n);
}
void c3MultiShotDecideHuman() {
    c3MultiShotDecide(false);
}
void c3MultiShotDecideCpu() {
    c3MultiShotDecide(true);
}

// Fire and decide rows alternate, which gives the decisions phases 8, 12 and 16 that
// c3MultiShotDecide calculates with. Its formula has to change together with the row order. After
// the fourth shot there is no decision, and stepUntilEndThenState04 takes over.
constexpr Routine kC3MultiShotRows[] = {
    &c3MultiShotStart,       &c3MultiShotFlash, &c3MultiShotFreeze,       &c3MultiShotFire,
    &c3MultiShotDecideHuman, &c3MultiShotFire,  &c3MultiShotDecideHuman,  &c3MultiShotFire,
    &c3MultiShotDecideHuman, &c3MultiShotFire,  &stepUntilEndThenState04, &finishMoveToNeutral};
constexpr RoutineTable kC3MultiShotTable{kC3MultiShotRows, "slot 3 move 8 phases"};
constexpr Routine kC3MultiShotCpuRows[] = {
    &c3MultiShotStart,     &c3MultiShotFlash, &c3MultiShotFreeze,       &c3MultiShotFire,
    &c3MultiShotDecideCpu, &c3MultiShotFire,  &c3MultiShotDecideCpu,    &c3MultiShotFire,
    &c3MultiShotDecideCpu, &c3MultiShotFire,  &stepUntilEndThenState04, &finishMoveToNeutral};
constexpr RoutineTable kC3MultiShotCpuTable{kC3MultiShotCpuRows, "slot 3 computer move 8 phases"};

void c3MultiShot() {
    dispatchMovePhase(kC3MultiShotTable);
}
void c3MultiShotCpu() {
    dispatchMovePhase(kC3MultiShotCpuTable);
}

// --- moves 0x0A and 0x0E: the counter strikes ---

void c3CounterSpark() {
    // The opening animation was already started by c3StartCounter, so the first row only waits for
    // its cue.
    if (c3CueSet()) {
        advancePhase();
        run(&spawnEffect5ForCharacter);
    }
    step();
}

void c3CounterFollow() {
    if (!animationEnded())
        return step();
    advancePhase();
    // Both counter moves share this table and part here: the move number chooses animation 6 for
    // the air counter and 7 for the other.
    animationSet1(self8(S3::kSpecialMoveNumber) == kC3CounterAir ? 6 : 7);
}

constexpr Routine kC3CounterRows[] = {&c3CounterSpark, &c3CounterFollow, &endAnimationToNeutral};
constexpr RoutineTable kC3CounterTable{kC3CounterRows, "slot 3 counter phases"};

// --- move 0x0C: the button-15 move ---

constexpr Routine kC3Button15Rows[] = {&startButton15Move, &finishMoveToNeutral};
constexpr RoutineTable kC3Button15Table{kC3Button15Rows, "slot 3 move 0x0C phases"};

// --- move 0x10: the gauge-mode activation ---

void c3ActivationFlash() {
    if (!c3CueSet())
        return step();
    advancePhase();
    // Holds the exclusive run directly with 0xFF, whatever kForceStrong says, unlike the flash of
    // the gauge moves. The effect's offset depends on whether the player is in the air.
    setSelf8(S3::kExclusiveRun, 0xFF);
    setSelf8(S3::kScriptTimer, 30);
    const bool inAir = airborne();
    gCpu.D0 = static_cast<u16>(inAir ? -2 : -6);
    gCpu.D1 = inAir ? 0x4E : 0x4C;
    run(&spawnEffect43);
    run(&clearCommandStepStatesShort);
    step();
}

constexpr Routine kC3ActivationRows[] = {&startGaugeModeActivation, &c3ActivationFlash,
                                         &finishGaugeModeActivation};
constexpr RoutineTable kC3ActivationTable{kC3ActivationRows, "slot 3 move 0x10 phases"};

// --- move 0x12: the dash with a button follow-up ---

void c3DashStart() {
    advancePhase();
    setSelf8(S3::kByte0CE, 1);
    // Speed and brake both get the facing sign here, as the position is changed directly later.
    // 8.5 / 0.25 gives 34 moves until the speed is used up.
    setSelf32(S3::kVelX, byFacing(fixed(8.5)));
    setSelf32(S3::kAccelX, byFacing(fixed(-0.25)));
    animationSet1(0x2F);
}

void c3DashRun() {
    // The cue closes the time for a follow-up: the dash goes to phase 0x0E, c3DashRunOut, and this
    // call neither moves nor reads buttons.
    if (c3CueSet()) {
        setPhase(0x0E);
        run(&spawnEffect15Preset22);
        run(&requestSideSound22E);
        return step();
    }
    setSelf32(S3::kPosX, self32(S3::kPosX) + self32(S3::kVelX));
    setSelf32(S3::kVelX, self32(S3::kVelX) + self32(S3::kAccelX));
    // Reset on every call so that c3DashLeapUp sees only the button of the call that advanced.
    // With several pressed at once the lowest bit wins: 0x10 gives 0, 0x20 gives 2 and 0x40 gives
    // 4. The computer does not take the follow-up from here.
    setSelf16(S3::kMoveScratch, 0);
    if (!selfIsCpu()) {
        const u8 pressed = self8(S3::kPressedHigh);
        int choice = -1;
        if ((pressed & 0x10) != 0)
            choice = 0;
        else if ((pressed & 0x20) != 0)
            choice = 2;
        else if ((pressed & 0x40) != 0)
            choice = 4;
        if (choice >= 0) {
            setSelf16(S3::kMoveScratch, static_cast<u16>(choice));
            advancePhase();
        }
    }
    step();
}

void c3DashLeapUp() {
    advancePhase();
    setSelf8(S3::kByte0CE, 1);
    gainGauge(6);
    c3Score();
    setSelf32(S3::kAccelX, 0);
    setSelf32(S3::kAccelY, fixed(-0.25));
    // The stored choice is halved and then picks a pair of longs, forward speed and lift: a choice
    // of 4 becomes 2 and reads entries 4 and 5. Only the forward speed takes the facing sign.
    const u32 choice = self16(S3::kMoveScratch) / 2u;
    setSelf32(S3::kVelX, byFacing(tableLong(Slot3Data::kMove18Leap, 6, 2 * choice, "c3Move18Leap")));
    setSelf32(S3::kVelY, tableLong(Slot3Data::kMove18Leap, 6, 2 * choice + 1, "c3Move18Leap"));
    animationSet1(0x2B);
}

void c3DashRise() {
    run(&moveAndTestFloor);
    // The rise ends with the first negative vertical speed. The leap's speeds are then dropped for
    // the dive: 1.0 forward, no vertical speed at first and a pull of 1.0 per move, four times
    // that of the leap.
    if (static_cast<s32>(self32(S3::kVelY)) >= 0)
        return step();
    advancePhase();
    setSelf32(S3::kAccelX, 0);
    setSelf32(S3::kVelY, 0);
    setSelf32(S3::kAccelY, fixed(-1.0));
    setSelf32(S3::kVelX, byFacing(fixed(1.0)));
    animationSet1(0x2E);
}

void c3DashDive() {
    run(&moveAndTestFloor);
    // A set carry means still above the floor, so the animation goes on until the call in which
    // the floor is reached.
    if (gCpu.flagCarry != 0)
        return step();
    advancePhase();
    landOnFloor();
    setSelf8(S3::kByte0CE, 0);
    run(&requestVoice230);
    animationSet1(0x31);
}

void c3DashDiveEnd() {
    if (!animationEnded())
        return step();
    run(&setOpponentGrabProtection);
    run(&enterPlayerState04);
}

void c3DashRunOut() {
    // The dash goes on braking with the speed left from c3DashRun until the animation ends. Each
    // cue is cleared after its effect so that it makes one effect only.
    if (animationEnded())
        return c3EndToNeutralTaggingOpponent();
    if (c3CueSet()) {
        setSelf8(S3::kFrameCue, 0);
        run(&spawnEffect15Preset22);
    }
    setSelf32(S3::kPosX, self32(S3::kPosX) + self32(S3::kVelX));
    setSelf32(S3::kVelX, self32(S3::kVelX) + self32(S3::kAccelX));
    run(&testOpponentState0CE);
    step();
}

constexpr Routine kC3DashRows[] = {&c3DashStart, &c3DashRun,  &c3DashLeapUp,  &c5TakeOff,
                                   &c3DashRise,  &c3DashDive, &c3DashDiveEnd, &c3DashRunOut};
constexpr RoutineTable kC3DashTable{kC3DashRows, "slot 3 move 0x12 phases"};

// Turns a phase table into a plain routine, so that a move made of phases can stand in a move
// table beside c3GaugeRush, which first picks its table by strength.
template <const RoutineTable& Table> void c3PhasesOf() {
    dispatchMovePhase(Table);
}

// The row is the move number halved: move 4 is the gauge rush and 0x12 the dash. The counter table
// appears twice, for moves 0x0A and 0x0E.
constexpr Routine kC3MoveRows[] = {
    &c3PhasesOf<kC3RisingJumpTable>,
    &c3PhasesOf<kC3ProjectileTable>,
    &c3GaugeRush,
    &c3PhasesOf<kC3DashLeapTable>,
    &c3MultiShot,
    &c3PhasesOf<kC3CounterTable>,
    &c3PhasesOf<kC3Button15Table>,
    &c3PhasesOf<kC3CounterTable>,
    &c3PhasesOf<kC3ActivationTable>,
    &c3PhasesOf<kC3DashTable>,
};
constexpr RoutineTable kC3MoveTable{kC3MoveRows, "slot 3 moves"};
// Has to stay in step with kC3MoveRows. Only row 4 differs, where the computer's multi-shot uses
// its shot counter instead of button presses.
constexpr Routine kC3CpuMoveRows[] = {
    &c3PhasesOf<kC3RisingJumpTable>,
    &c3PhasesOf<kC3ProjectileTable>,
    &c3GaugeRush,
    &c3PhasesOf<kC3DashLeapTable>,
    &c3MultiShotCpu,
    &c3PhasesOf<kC3CounterTable>,
    &c3PhasesOf<kC3Button15Table>,
    &c3PhasesOf<kC3CounterTable>,
    &c3PhasesOf<kC3ActivationTable>,
    &c3PhasesOf<kC3DashTable>,
};
constexpr RoutineTable kC3CpuMoveTable{kC3CpuMoveRows, "slot 3 computer moves"};

} // namespace

void c3MoveDispatcher() {
    dispatchMove(kC3MoveTable);
}

void c3CpuMoveDispatcher() {
    dispatchMove(kC3CpuMoveTable);
}

} // namespace board
