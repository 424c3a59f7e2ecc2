/*
 * Runs the phases of slot 13's other moves: the chargeable projectile, the gauge-mode activation,
 * two reversals and the rising, jumping, limited, extendable and air-push attacks. Each move is a
 * table of steps; a step waits for a cue, the animation's end or the floor, then advances the
 * phase and sets up the next animation and velocity. Attacks opened through attackOpening take the
 * cancel lock, which the shared landing code releases for most air moves. Move 0x14 is the
 * exception to the straight order: it jumps between phases with setPhase, so its row order and
 * phase numbers belong together.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot13_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/sound_requests.h"

namespace board {

namespace slot13 {

// The routine's handle is read from its cell on each call, so writeSlot13RoutineCells must have
// filled the cell before a move reaches its recovery phase.
void recoverUntilEndAndNeutral() {
    callRoutine(read32(chars2Data(D13::kRecoverUntilEndAndNeutralCell)));
}

void throwStartGauge1() {
    callRoutine(read32(chars2Data(D13::kThrowStartGauge1Cell)));
}

} // namespace slot13

} // namespace board

// The file's own steps.
namespace board::slot13::moves {

namespace {

constexpr u32 kS13Gravity = fixed(-0.375);
// Weaker than the rising pull, so a fall gathers speed more slowly than the rise lost it.
constexpr u32 kS13FallingGravity = fixed(-0.3125);

// The air step of moves 4, 8 and 0x0A: y += vy, vy += ay (ay -0.3125 once falling when
// `fallingGravity`); above the floor x += vx by the facing (vx += ax with `accelerate`) and a step;
// else the landing, which clears the cancel lock when `unlock`.
void airStep(bool fallingGravity, bool accelerate, bool unlock, u32 landing) {
    // The speed tested is the one the last step left. Launched at 7.5, a move reaches 0 after 20
    // steps and -0.375 after 21; the 22nd is the first to use the softer pull and gives -0.6875.
    if (fallingGravity && negative(S13::kVelY))
        setSelf32(S13::kAccelY, kS13FallingGravity);
    riseOrFall();
    // The height changes before this test, so the landing step neither moves x nor plays the old
    // animation further.
    if (aboveFloor()) {
        moveXByFacing(self32(S13::kVelX));
        if (accelerate)
            addToLong(S13::kVelX, self32(S13::kAccelX));
        return step();
    }
    advancePhase();
    landOnFloor();
    if (unlock)
        setSelf8(S13::kCancelLock, 0);
    run(&requestVoice230);
    animationSet1(landing);
}

void attackOpening(u16 gauge) {
    advancePhase();
    setSelf8(S13::kCancelLock, 1);
    gainGauge(gauge);
    run(&addMatchScore);
}

// --- move 0x00, the chargeable projectile ---

void projectileOpening() {
    attackOpening(4);
    setSelf8(S13::kRepeatFlag, 0);
    setSelf8(S13::kRepeatCount, 0);
    animationSet1(14);
}
// The charge: each repeat of the button (`repeated`) plays one more loop, up to two.
void charge(bool (*repeated)(), bool cpu) {
    step();
    // A press counts at any moment of the loop but takes effect only at its end, so the flag has
    // to remember it.
    if (!animationEnded()) {
        if (repeated())
            setSelf8(S13::kRepeatFlag, 1);
        return;
    }
    const u8 count = self8(S13::kRepeatCount);
    if (self8(S13::kRepeatFlag) != 0) {
        setSelf8(S13::kRepeatFlag, 0);
        // After two repeats a further press is dropped and the shot is released.
        if (count != 2) {
            setSelf8(S13::kRepeatCount, count + 1);
            // For the computer, strength is the number of repeats still wanted: starting from 2,
            // it goes to 1 and then 0, and the release follows with a count of 2.
            if (cpu)
                setSelf8(S13::kStrength, strength() - 1);
            gainGauge(1);
            // The count from before the increase picks the loop: 16 for the first repeat, 17 for
            // the second.
            return animationSet1(16u + count);
        }
    }
    advancePhase();
    // From here on strength means charge, not the button that started the move: 0, 1 or 2 repeats
    // become 0, 2 or 4, which give powers 10, 14 and 18.
    setSelf8(S13::kStrength, static_cast<u8>(2 * count));
    setSelf8(S13::kScoredByStrength, 1);
    animationSet1(18u + count);
}
bool repeatButtonPressed() {
    // A human's strength does not change during the charge, so only the button that started the
    // move counts: 0x0100, 0x0200 or 0x0400 for strengths 0, 2 and 4.
    const u16 button = sectionWord(D13::kRepeatButtons, 3, strengthIndex(), "slot 13 repeat buttons");
    return (self16(S13::kPressedButtons) & button) != 0;
}
bool strengthLeft() {
    return strength() != 0;
}
void humanCharge() {
    charge(&repeatButtonPressed, false);
}
void cpuCharge() {
    charge(&strengthLeft, true);
}
// On success the new projectile's address is still in A4 for the caller, which projectileRelease
// needs for the launch delay.
bool spawnShot() {
    if (!spawnProjectile(13, strength(), 0, 0, true))
        return false;
    write8(gCpu.A4 + ProjectileField::kPowerDelay, 2);
    write8(gCpu.A4 + ProjectileField::kPowerPeriod, 8);
    write8(gCpu.A4 + ProjectileField::kPower,
           sectionByte(D13::kShotPower, 3, strengthIndex(), "slot 13 projectile power"));
    return true;
}
void projectileRelease() {
    step();
    if (!cue())
        return;
    advancePhase();
    setSelf8(S13::kScriptTimer, 5);
    // An uncharged shot asks for sound 23, a charged one for 24.
    gCpu.D0 = strength() == 0 ? 23 : 24;
    run(&requestMoveSound);
    spawnShot();
    // The second shot needs the gauge mode and a mode length no smaller than the companion length,
    // whose low byte then delays its launch.
    if (self8(S13::kGaugeModeActive) == 0 || self16(S13::kModeLength) < self16(S13::kCompanionLength))
        return;
    if (spawnShot())
        write8(gCpu.A4 + ProjectileField::kLaunchDelay, lowByte(self16(S13::kCompanionLength)));
}
constexpr Routine kProjectileRows[] = {&projectileOpening, &humanCharge, &projectileRelease,
                                       &animateToNeutralWithTimedCancel};
constexpr RoutineTable kProjectileTable{kProjectileRows, "slot 13 move 0x00 phases"};
constexpr Routine kCpuProjectileRows[] = {&projectileOpening, &cpuCharge, &projectileRelease,
                                          &animateToNeutralWithTimedCancel};
constexpr RoutineTable kCpuProjectileTable{kCpuProjectileRows, "slot 13 computer move 0x00 phases"};

// --- move 0x02, the gauge-mode activation ---

void clearCommandSteps() {
    // Six longs in each of the two areas, so no command that was partly entered before the
    // activation carries on after it.
    for (u32 offset = 0; offset < 0x18; offset += 4) {
        setSelf32(S13::kCommandStates + offset, 0);
        setSelf32(S13::kCommandStatesB + offset, 0);
    }
}
void activationFlash() {
    if (self8(S13::kFrameWord) != 0) {
        advancePhase();
        setSelf8(S13::kFlashShown, 0xFF);
        setSelf8(S13::kScriptTimer, 30);
        // The effect sits at (-5, 68) in a jump and at (1, 73) on the ground; the cast sends -5 as
        // 0xFFFB.
        gCpu.D0 = static_cast<u16>(airborne() ? -5 : 1);
        gCpu.D1 = airborne() ? 68 : 73;
        run(&spawnEffect43);
        clearCommandSteps();
    }
    step();
}
constexpr Routine kActivationRows[] = {&startGaugeModeActivation, &activationFlash,
                                       &finishGaugeModeActivation};
constexpr RoutineTable kActivationTable{kActivationRows, "slot 13 move 0x02 phases"};

// --- moves 0x04 and 0x06, the gauge reversals ---

void reversalOpening(u32 next) {
    // Both reversals share this phase and differ only in the animation that follows. The end is
    // tested before the cue, so a cue still set on the ending step makes no effect.
    if (animationEnded()) {
        advancePhase();
        return animationSet1(next);
    }
    if (cue()) {
        // Cleared so that one cue makes one effect, however long its frame lasts.
        clearCue();
        run(&spawnEffect5ForCharacter);
    }
    step();
}
void reversalToLeap() {
    reversalOpening(26);
}
void reversalLeap() {
    step();
    if (!cue())
        return;
    advancePhase();
    setSelf8(S13::kAirborne, 1);
    // The forward speed is positive for either facing, because airStep applies the facing when it
    // moves x.
    setVelocity(fixed(1.5), fixed(7.5));
    setSelf32(S13::kAccelY, kS13Gravity);
}
void reversalFall() {
    // The cancel lock is left alone, since this move does not open with attackOpening. The forward
    // speed stays at 1.5 throughout.
    airStep(true, false, false, 13);
}
constexpr Routine kReversalRows[] = {&reversalToLeap, &reversalLeap, &reversalFall,
                                     &animateToNeutralTagOpponent};
constexpr RoutineTable kReversalTable{kReversalRows, "slot 13 move 0x04 phases"};

void groundReversalOpening() {
    reversalOpening(27);
}
constexpr Routine kGroundReversalRows[] = {&groundReversalOpening, &endAnimationToNeutral};
constexpr RoutineTable kGroundReversalTable{kGroundReversalRows, "slot 13 move 0x06 phases"};

// --- move 0x08, the rising attack ---

void risingOpening() {
    attackOpening(7);
    // Here the speed already carries the facing in its sign, because risingRun adds it straight to
    // the position.
    setSelf32(S13::kVelX, byFacing(fixed(6.0)));
    animationSet1(10 + strengthIndex());
}
void risingRun() {
    step();
    const s8 c = signedCue();
    // A negative cue means run, 0 means wait and a positive one means launch.
    if (c < 0)
        return addToLong(S13::kPosX, self32(S13::kVelX));
    if (c == 0)
        return;
    clearCue();
    advancePhase();
    setSelf8(S13::kAirborne, 1);
    // airStep adds this to the forward speed on every step, so a value left from before would bend
    // the leap.
    setSelf32(S13::kAccelX, 0);
    setSelf32(S13::kAccelY, kS13Gravity);
    // Replaces the signed run speed with one relative to the facing, as airStep expects. All
    // strengths go forward at 1.5 and rise at 5, 6 or 7.5.
    velocityFromTable(D13::kRisingLaunch, "slot 13 move 0x08 launch");
}
void risingFall() {
    airStep(true, true, true, 13);
}
constexpr Routine kRisingRows[] = {&risingOpening, &risingRun, &risingFall, &recoverUntilEndAndNeutral};
constexpr RoutineTable kRisingTable{kRisingRows, "slot 13 move 0x08 phases"};

// --- move 0x0A, the jumping attack ---

void jumpOpening() {
    attackOpening(6);
    // The airborne flag is set from the opening on, before the launch gives any height.
    setSelf8(S13::kAirborne, 1);
    setSelf8(S13::kCrouchPosture, 0);
    animationSet1(21 + strengthIndex());
}
void jumpLaunch() {
    step();
    if (!cue())
        return;
    advancePhase();
    clearCue();
    // Copies a row of four longs over the four consecutive fields that start at kVelX, so those
    // fields must stay adjacent and in table order. Strength 2 is row 1, longs 4 to 7: 3.5, 4.5, 0
    // and -0.375.
    const u32 row = 4 * checkedTableIndex(strengthIndex(), 3, "slot 13 move 0x0A launch");
    for (u32 i = 0; i < 4; ++i)
        setSelf32(S13::kVelX + 4 * i, read32(chars2Data(D13::kJumpLaunch + 4 * (row + i))));
}
void jumpFall() {
    // The pull from the table holds for the fall as well as the rise.
    airStep(false, true, true, 24);
}
constexpr Routine kJumpRows[] = {&jumpOpening, &jumpLaunch, &jumpFall, &recoverUntilEndAndNeutral};
constexpr RoutineTable kJumpTable{kJumpRows, "slot 13 move 0x0A phases"};

// --- move 0x12, the limited move ---

void limitedOpening() {
    advancePhase();
    setSelf8(S13::kCancelLock, 1);
    // A use is taken only while kGaugeAttack is zero.
    if (self8(S13::kGaugeAttack) == 0)
        setSelf8(S13::kSetupPermission, self8(S13::kSetupPermission) - 1);
    setSelf8(S13::kCrouchPosture, 0);
    animationSet1(9);
}
constexpr Routine kLimitedRows[] = {&limitedOpening, &endAnimationToNeutral};
constexpr RoutineTable kLimitedTable{kLimitedRows, "slot 13 move 0x12 phases"};

// --- move 0x14, the extendable rising attack ---

constexpr u8 kS13Extensions = 3;
// Phases count in twos, so each of these is twice a row of kExtendingRows: 6 is extendingEnd, 8
// extensionAttack, 0x0C slideBack and 0x10 bounceFall. Moving a row means changing its number
// here.
constexpr u8 kS13ExtendedLanding = 6, kS13SlideBack = 0x0C, kS13Extension = 8, kS13Bounce = 0x10;

bool extensionsLeft() {
    return self8(S13::kExtensionsLeft) != 0;
}
// The group-0x7000 attack's air step and its two landings.
void heavyAirStep() {
    if (negative(S13::kVelY))
        setSelf32(S13::kAccelY, kS13FallingGravity);
    riseOrFall();
    if (aboveFloor())
        return run(&moveForwardX);
    // The landing depends on whether an extension was used in this move. It sets the phase itself,
    // replacing one that the caller chose earlier in the same step.
    const bool extended = self8(S13::kExtensionUsed) != 0;
    setPhase(extended ? kS13ExtendedLanding : kS13SlideBack);
    landOnFloor();
    run(&requestVoice230);
    if (extended)
        return animationSet1(39);
    // After the turn, a negative speed carries the player on in the old direction. It takes
    // sixteen steps of 0.125 to bring -2.0 up to 0, where slideBack ends.
    flipFacing();
    setSelf32(S13::kVelX, fixed(-2.0));
    setSelf32(S13::kAccelX, fixed(0.125));
    animationSet1(40);
}

void extendingOpening() {
    attackOpening(7);
    setSelf8(S13::kExtensionUsed, 0);
    setSelf8(S13::kExtensionsLeft, kS13Extensions);
    animationSet1(36 + strengthIndex());
}
void extendingLaunch() {
    step();
    if (!cue())
        return;
    clearCue();
    advancePhase();
    setSelf8(S13::kAirborne, 1);
    setSelf8(S13::kScriptTimer, 0);
    // extensionAttack takes this flag for a hit, so one left over from an earlier attack must not
    // survive the launch.
    setSelf8(S13::kAttackContact, 0);
    setSelf32(S13::kAccelX, 0);
    setSelf32(S13::kAccelY, kS13Gravity);
    velocityFromTable(D13::kExtendLaunch, "slot 13 move 0x14 launch");
}
void extendingAir() {
    // Any of three button bits will do; the strength is not read again.
    if (extensionsLeft() && (self8(S13::kPressedHigh) & 0x07) != 0) {
        setSelf8(S13::kExtensionUsed, 0xFF);
        // Counted down before the sound lookup, whose table has entries 0 to 2. The three
        // extensions read entries 2, 1 and 0: sounds 0x0C, 0x0D and 0x0F.
        setSelf8(S13::kExtensionsLeft, self8(S13::kExtensionsLeft) - 1);
        setPhase(kS13Extension);
        gCpu.D0 =
            sectionByte(D13::kExtensionSounds, 3, self8(S13::kExtensionsLeft), "slot 13 extension sounds");
        run(&requestMoveSound);
    }
    heavyAirStep();
}
void extendingEnd() {
    step();
    if (!animationEnded())
        return;
    tagOpponent();
    returnToNeutral();
}
void bounce(u8 offShot, u32 vy) {
    setPhase(kS13Bounce);
    setSelf8(S13::kBouncedOffShot, offShot);
    setSelf32(S13::kVelY, vy);
    // The rise is replaced but the forward speed adds up: a launch at 1.5 goes on at 3.5, 5.5 and
    // 7.5 after three bounces.
    addToLong(S13::kVelX, fixed(2.0));
}
void extensionAttack() {
    step();
    // A hit bounces higher than a projectile. Projectiles are tested only without a hit and on a
    // frame that carries an attack.
    if (self8(S13::kAttackContact) != 0) {
        bounce(0, fixed(5.5));
    } else if (read8(self32(S13::kFramePointer) + PlayerFrame::kAttackIndex) != 0 &&
               ask(&testAttackAgainstProjectiles)) {
        gCpu.D0 = 109;
        run(&spawnHitSparkForAttack);
        bounce(0xFF, fixed(4.5));
    }
    // Runs after a bounce too, so the new speed already moves the player on this step.
    heavyAirStep();
}
void extensionAirStep() {
    step();
    heavyAirStep();
}
void slideBack() {
    step();
    // A cue holds the player in place while the dust goes on.
    if (!cue()) {
        run(&moveForwardX);
        if (!negative(S13::kVelX)) {
            advancePhase();
            return animationSet1(42);
        }
    }
    slot13Dust();
}
void slideBackEnd() {
    step();
    if (!animationEnded())
        return;
    tagOpponent();
    // Undoes the turn made by heavyAirStep at the landing; the two must stay paired.
    flipFacing();
    returnToNeutral();
}
void bounceFall() {
    step();
    heavyAirStep();
    // heavyAirStep may just have landed and chosen a landing phase, which setPhase would
    // overwrite; hence the airborne test. With no extensions left, this phase simply lasts until
    // the floor.
    if (airborne() && negative(S13::kVelY) && extensionsLeft()) {
        setPhase(4);
        // Without this the hit behind the last bounce would make the next extension bounce at
        // once.
        setSelf8(S13::kAttackContact, 0);
        animationSet1(43 + strengthIndex());
    }
}
constexpr Routine kExtendingRows[] = {&extendingOpening, &extendingLaunch, &extendingAir,
                                      &extendingEnd,     &extensionAttack, &extensionAirStep,
                                      &slideBack,        &slideBackEnd,    &bounceFall};
constexpr RoutineTable kExtendingTable{kExtendingRows, "slot 13 move 0x14 phases"};

// --- move 0x16, the air push ---

void pushOpening() {
    attackOpening(6);
    setSelf8(S13::kCrouchPosture, 0);
    setSelf32(S13::kAccelY, fixed(-0.15625));
    // The shift keeps the sign: -3.0 becomes -1.5.
    if (static_cast<s8>(self8(S13::kJumpDirection)) < 0)
        setSelf32(S13::kVelX, static_cast<u32>(static_cast<s32>(self32(S13::kVelX)) >> 1));
    const u32 push = sectionLong(D13::kAirPush, 3, strengthIndex(), "slot 13 move 0x16 push");
    const s32 vx = static_cast<s32>(self32(S13::kVelX));
    // The push follows the current movement, and the facing decides only when there is none. With
    // strength 0 (0.75), a speed of -1.5 becomes -2.25.
    const bool ahead = vx > 0 || (vx == 0 && self8(S13::kFacing) != 0);
    addToLong(S13::kVelX, ahead ? push : 0u - push);
    animationSet1(47);
}
void pushFlight() {
    // The speed carries its own direction here, so it is added without the facing; airStep, which
    // applies the facing, would not fit.
    addToLong(S13::kPosX, self32(S13::kVelX));
    riseOrFall();
    if (aboveFloor())
        return step();
    advancePhase();
    landOnFloor();
    setSelf8(S13::kCancelLock, 0);
    run(&requestVoice230);
    animationSet1(24);
}
constexpr Routine kPushRows[] = {&pushOpening, &pushFlight, &recoverUntilEndAndNeutral};
constexpr RoutineTable kPushTable{kPushRows, "slot 13 move 0x16 phases"};

} // namespace

} // namespace board::slot13::moves

namespace board {

void slot13Move00() {
    using namespace slot13;
    using namespace slot13::moves;
    dispatchMovePhase(kProjectileTable);
}
void slot13Move00Cpu() {
    using namespace slot13;
    using namespace slot13::moves;
    dispatchMovePhase(kCpuProjectileTable);
}
void slot13Move02() {
    using namespace slot13;
    using namespace slot13::moves;
    dispatchMovePhase(kActivationTable);
}
void slot13Move04() {
    using namespace slot13;
    using namespace slot13::moves;
    dispatchMovePhase(kReversalTable);
}
void slot13Move06() {
    using namespace slot13;
    using namespace slot13::moves;
    dispatchMovePhase(kGroundReversalTable);
}
void slot13Move08() {
    using namespace slot13;
    using namespace slot13::moves;
    dispatchMovePhase(kRisingTable);
}
void slot13Move0A() {
    using namespace slot13;
    using namespace slot13::moves;
    dispatchMovePhase(kJumpTable);
}
void slot13Move12() {
    using namespace slot13;
    using namespace slot13::moves;
    dispatchMovePhase(kLimitedTable);
}
void slot13Move14() {
    using namespace slot13;
    using namespace slot13::moves;
    // The row comes from the phase, so a setPhase made in one step takes effect at the next
    // dispatch.
    dispatchMovePhase(kExtendingTable);
}
void slot13Move16() {
    using namespace slot13;
    using namespace slot13::moves;
    dispatchMovePhase(kPushTable);
}

} // namespace board
