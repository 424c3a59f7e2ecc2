/*
 * Each move is a table of phase routines: the slot14Move functions hand their table to
 * dispatchMovePhase, which runs the row for the current phase. A phase usually waits on the
 * animation's end, its frame cue, a countdown or the floor, then calls advancePhase() and prepares
 * the next phase's speeds and animation. The player's record is the only memory between frames,
 * and moves share fields such as kStageTimer, kFollowUpTaken and kFollowUpStrength, so each move
 * sets those it reads. Speeds are 16.16 pixels a frame with y growing upward. Called routines take
 * arguments and answer through the gCpu registers.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot14_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

// The file's own steps.
namespace board::slot14::moves {

namespace {

using P = ProjectileField;

constexpr u32 kS14HeavierFall = 0xFFFFA000; // -0.375, added to the fall of move 4
// A rise of 5 pixels a frame against a gravity of 0.3125 reaches its top after 16 frames. Moves 4
// and 0x1C share this hop.
constexpr u32 kS14HopRise = 0x00050000, kS14HopGravity = 0xFFFFB000;
constexpr u32 kS14LongJumpGravity = 0xFFFFA600;
constexpr u32 kS14GlideSpeed = 0x00050000;
constexpr u8 kS14FlashCue = 2;
constexpr u32 kS14BurstHeader = 0x060E0002; // active 2, type 14, subtype 6
constexpr u8 kS14GlideProjectileType = 0x18;
constexpr u8 kS14ProjectileClass = 10;
constexpr u32 kShotSpeedX = ObjectHeader::kVelX + 2; // word: whole pixels a frame
constexpr u32 kShotSpeedY = ObjectHeader::kVelY + 2;

u8 cue() {
    return self8(S14::kFrameCue);
}
void setCue(u8 v) {
    setSelf8(S14::kFrameCue, v);
}
u8 s14Byte(u32 table, u32 count, u32 index, const char* name) {
    return chars2::sectionByte(table, count, index, name);
}
u32 s14Long(u32 offset) {
    return read32(chars2Data(offset));
}
bool forcedStrong() {
    return self8(S14::kForceStrong) != 0;
}
// Row 0 of a table by the direction sign when it is not negative, row 1 when it is.
u32 signRow() {
    // Only the sign matters: 0xFF reads as -1 and gives row 1, while 0 and 1 both give row 0.
    return static_cast<s8>(self8(S14::kDirectionSign)) < 0 ? 1 : 0;
}
// A world x value stored by the facing: negated while it is nonzero.
u32 byFacingStored(u32 v) {
    // Facing 0 looks toward smaller x, so a positive value moves the player backward on either
    // side: 5 stays +5 with facing 0 and becomes -5 otherwise.
    return self8(S14::kFacing) != 0 ? 0u - v : v;
}
// The floor height goes into the whole part and the fraction is cleared separately, so no leftover
// part of a pixel remains.
void landHere() {
    setSelf16(S14::kY, self16(S14::kFloorY));
    setSelf16(S14::kPosY, 0);
    setSelf8(S14::kAirborne, 0);
    setSelf8(S14::kCounterHittable, 0);
}
// This moves the player as well as testing, so a phase must call it once a frame. The answer comes
// back in the carry flag.
bool reachedFloor() {
    run(&moveAirborneAndTestFloor);
    return gCpu.flagCarry != 0;
}
// +0xAB while a gauge move's flash shows: 1 when +0x3F is set, else 0xFF.
void showFlash(s16 x, s16 y) {
    setSelf8(S14::kFlashShown, forcedStrong() ? 1 : 0xFF);
    // Offsets are signed but travel as 16-bit words: -87 is passed as 0xFFA9.
    gCpu.D0 = static_cast<u16>(x);
    gCpu.D1 = static_cast<u16>(y);
    run(&spawnEffect7ByStrength);
}
// The attack phase starts: the flash is over, the opponent's hit stop, the safe frames by strength.
void attackPhase(u32 table, const char* name) {
    setSelf8(S14::kFlashShown, 0);
    run(&setOpponentByte5F);
    // A forced strong move reads row 0 whatever its strength; otherwise strengths 0, 2 and 4 read
    // rows 0, 1 and 2.
    setSelf8(S14::kInvulnerableTimer, s14Byte(table, 3, forcedStrong() ? 0 : strength() / 2u, name));
}
void gaugeOpening(u32 animation) {
    advancePhase();
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    run(&spawnTrailCopiesB);
    animationSet1(animation);
}

// --- move 4, the falling attack and its hop ---

void fallStep();
void fallOpening() {
    advancePhase();
    setSelf8(S14::kByte0CE, 1);
    gainGauge(2);
    // The fall is added to the acceleration the player already has, so this attack drops faster
    // than the jump it came from and keeps its sideways motion.
    setSelf32(S14::kAccelY, self32(S14::kAccelY) + kS14HeavierFall);
    run(&addMatchScore);
    // The first fall step runs in the opening frame. If the floor is met at once, the phase
    // advances twice and the landing animation starts without a frame of falling.
    fallStep();
}
void fallStep() {
    if (reachedFloor()) {
        advancePhase();
        landHere();
        return animationSet1(2);
    }
    // Close to the floor the height picks the animation directly instead of stepping it: 30 pixels
    // up gives 6, and 16 or less gives 7. The smaller band has to be tested first, since it also
    // satisfies the second test.
    const u16 height = static_cast<u16>(self16(S14::kY) - self16(S14::kFloorY));
    if (height <= 16)
        return animationSet1(7);
    if (height <= 32)
        return animationSet1(6);
    step();
}
void hopStart() {
    step();
    if (!animationEnded())
        return;
    advancePhase();
    setSelf8(S14::kAirborne, 1);
    setSelf32(S14::kVelY, kS14HopRise);
    setSelf32(S14::kAccelY, kS14HopGravity);
    const u32 row = checkedTableIndex(signRow(), 2, "slot 14 move 4 hop");
    // Each row of kHop is 8 bytes, x speed then x acceleration, so row 1 starts at byte 8 with its
    // acceleration at byte 12.
    setSelf32(S14::kVelX, byFacingStored(s14Long(D14::kHop + 8 * row)));
    setSelf32(S14::kAccelX, byFacingStored(s14Long(D14::kHop + 8 * row + 4)));
    animationSet1(read8(chars2Data(D14::kHopAnimation + row)));
}
void hopFlight() {
    if (!reachedFloor())
        return step();
    advancePhase();
    landHere();
    setSelf8(S14::kByte0CE, 0);
    run(&requestVoice230);
    animationSet1(5);
}
constexpr Routine kFallRows[] = {&fallOpening, &fallStep, &hopStart, &hopFlight, &endAnimationToNeutral};
constexpr RoutineTable kFallTable{kFallRows, "slot 14 move 4 phases"};

// --- move 6, the long jump handed to the core's jump ---

void longJumpOpening() {
    advancePhase();
    setSelf8(S14::kByte0CE, 1);
    if (self8(S14::kCpuControlled) != 0)
        setSelf8(S14::kDirectionSign, self8(S14::kAiMoveVariant) & 1);
    run(&addMatchScore);
    animationSet1(8);
}
void longJumpTakeOff() {
    step();
    if (!animationEnded())
        return;
    // Writing the routine long passes the player to the core's jump, so this table has no flight
    // phase. Whatever the jump needs, and the clearing of kByte0CE, has to be done in this frame.
    setSelf32(S14::kRoutine, 0x02060002);
    setSelf8(S14::kAirborne, 1);
    setSelf8(S14::kCrouchPosture, 0);
    setSelf8(S14::kByte0CE, 0);
    const u32 row = checkedTableIndex(signRow(), 2, "slot 14 move 6 jump");
    // A row is 12 bytes: x speed, y speed and x acceleration. Both rows use the same gravity
    // constant.
    const u32 at = D14::kLongJump + 12 * row;
    setSelf32(S14::kVelX, byFacingStored(s14Long(at)));
    setSelf32(S14::kVelY, s14Long(at + 4));
    setSelf32(S14::kAccelX, byFacingStored(s14Long(at + 8)));
    setSelf32(S14::kAccelY, kS14LongJumpGravity);
    animationSet1(read8(chars2Data(D14::kLongJumpAnimation + row)));
}
constexpr Routine kLongJumpRows[] = {&longJumpOpening, &longJumpTakeOff};
constexpr RoutineTable kLongJumpTable{kLongJumpRows, "slot 14 move 6 phases"};

// --- move 8, the burst of projectiles ---

void burstOpening() {
    gaugeOpening(0x3E);
}
void burstFlash() {
    step();
    // The animation's end closes this phase, not a cue of 0 as in glideFlash(). The cue is used
    // here just to keep the flash from starting again while it reads kS14FlashCue.
    if (animationEnded()) {
        advancePhase();
        setCue(0);
        attackPhase(D14::kAttackPhase8, "slot 14 move 8 attack phase");
        return animationSet1(0x3F);
    }
    if (cue() == kS14FlashCue)
        return;
    setCue(kS14FlashCue);
    showFlash(-87, 49);
}
// One projectile of the list entry `entry`; false when no object was free.
bool burstProjectile(u32 entry) {
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeProjectileObject))
        return false;
    const BoardAddress shot = gCpu.A4;
    write32(shot + P::kActive, kS14BurstHeader);
    write8(shot + P::kAttackerSlot, self8(S14::kAttackerSlot));
    write8(shot + P::kPlayerSide, self8(S14::kPlayerSide));
    write8(shot + P::kGaugeAttack, self8(S14::kGaugeAttack));
    write8(shot + P::kCoordinateFrame, self8(S14::kCoordinateFrame));
    write8(shot + P::kFacing, self8(S14::kFacing));
    write16(shot + P::kPaletteMode, self16(S14::kPaletteMode));
    write8(shot + P::kRowIndex + 1, self8(S14::kRowIndex + 1));
    write16(shot + P::kX, self16(S14::kX));
    write16(shot + P::kY, self16(S14::kY));
    write8(shot + P::kStrengthCode, strength());
    write8(shot + P::kCollisionClass, kS14ProjectileClass);
    write8(shot + P::kEnhancedFlag, 1);
    write16(shot + P::kHitsLeft, 0);
    write16(shot + P::kOwner, wordFromAddress(player));
    // A list row is 6 bytes, three words for type, x speed and y speed: entry 3 starts at byte 18.
    // The type word has to be written after the header long, which already put a type there.
    const u32 row = D14::kBurstList + 6 * checkedTableIndex(entry, D14::kBurstEntries, "slot 14 move 8 list");
    write16(shot + P::kObjectType, read16(chars2Data(row)));
    write16(shot + kShotSpeedX, read16(chars2Data(row + 2)));
    write16(shot + kShotSpeedY, read16(chars2Data(row + 4)));
    setSelf16(S14::kProjectileLink, wordFromAddress(shot));
    setSelf8(S14::kProjectileCount, self8(S14::kProjectileCount) + 1);
    return true;
}
void burstFire() {
    step();
    if (animationEnded())
        return returnToNeutral();
    if (cue() == 0)
        return;
    // Clearing the cue makes one cue fire one burst; otherwise the next frame could fire it again.
    setCue(0);
    // The table holds one less than the number of tries: a value of 3 gives four turns.
    const u32 turns = s14Byte(D14::kBurstCount, 3, strength() / 2u, "slot 14 move 8 count") + 1u;
    u32 entry = 0;
    // The entry moves on only after a successful spawn. A turn that finds no free object is used
    // up, but the next one tries the same entry, so the shots that do appear follow the list from
    // its start without gaps.
    for (u32 turn = 0; turn < turns; ++turn)
        if (burstProjectile(entry))
            ++entry;
}
constexpr Routine kBurstRows[] = {&burstOpening, &burstFlash, &burstFire};
constexpr RoutineTable kBurstTable{kBurstRows, "slot 14 move 8 phases"};

// --- move 0x0A, the backward glide with its stream of projectiles ---

void glideOpening() {
    gaugeOpening(0x2F);
}
void glideFlash() {
    step();
    if (cue() == kS14FlashCue)
        return;
    if (cue() != 0) {
        setCue(kS14FlashCue);
        return showFlash(-37, 58);
    }
    advancePhase();
    setSelf32(S14::kVelY, 0);
    setSelf32(S14::kAccelY, 0);
    // A positive value through byFacingStored() is backward, and with zero acceleration the glide
    // keeps 5 pixels a frame until its shots are used up.
    setSelf32(S14::kVelX, byFacingStored(kS14GlideSpeed));
    setSelf32(S14::kAccelX, 0);
    attackPhase(D14::kAttackPhase0A, "slot 14 move 0x0A attack phase");
    // This counts the shots after the one fired just below. Strength 0 stores 1 and gives two
    // shots in all; strength 4 stores 3 and gives four, as long as objects are free.
    setSelf8(S14::kShotsLeft, static_cast<u8>(strength() / 2u + 1));
    // This has to be cleared before the spawn, which uses it as the shot's subtype and then raises
    // it.
    setSelf8(S14::kShotCounter, 0);
    slot14SpawnGlideProjectile();
    animationSet1(0x30);
}
void glideRun() {
    run(&moveXYWorldB);
    if (cue() == 1) {
        // The sound goes with the cue that finds two shots already fired, whether that cue fires
        // another or ends the glide.
        if (self8(S14::kShotCounter) == 2) {
            gCpu.D0 = 13;
            run(&requestMoveSound);
        }
        const u8 left = static_cast<u8>(self8(S14::kShotsLeft) - 1);
        setSelf8(S14::kShotsLeft, left);
        // The count is tested after the decrement, so the cue that finds 0 left turns it into 0xFF
        // and ends the glide instead of firing.
        if (static_cast<s8>(left) < 0) {
            advancePhase();
            return animationSet1(0x31);
        }
        setCue(0);
        slot14SpawnGlideProjectile();
    }
    step();
}
constexpr Routine kGlideRows[] = {&glideOpening, &glideFlash, &glideRun, &endAnimationToNeutral};
constexpr RoutineTable kGlideTable{kGlideRows, "slot 14 move 0x0A phases"};

// --- the follow-up moves' shared pieces ---

bool cpu() {
    return self8(S14::kCpuControlled) != 0;
}
bool belowFloor() {
    return static_cast<s16>(self16(S14::kY)) < static_cast<s16>(self16(S14::kFloorY));
}
bool roundGoesOn() {
    return read8(workRamGlobal(WorkRamGlobals::kRoundOver)) == 0 &&
           read8(workRamGlobal(WorkRamGlobals::kTimeOver)) == 0;
}
// A field at 0 wraps to 0xFF. Callers that test for a negative value therefore get one call more
// than the number set: 60 stays non-negative for 60 calls and ends on the 61st. Callers that test
// for zero end on exactly the number set.
u8 countDown(u32 field) {
    const u8 left = static_cast<u8>(self8(field) - 1);
    setSelf8(field, left);
    return left;
}
// On the floor with both fractions cleared, out of the air and the move's lock off.
void settleOnFloor() {
    setSelf8(S14::kAirborne, 0);
    setSelf16(S14::kPosX, 0);
    setSelf16(S14::kPosY, 0);
    setSelf16(S14::kY, self16(S14::kFloorY));
    setSelf8(S14::kByte0CE, 0);
}
// Move 0x0E's command state, cleared and marked for its next test.
void resetFollowUpSteps() {
    setSelf32(S14::kFollowUpSteps, 0);
    setSelf32(S14::kFollowUpSteps + 4, 0);
    // The marker byte lies inside the second long, so it must be written after both longs are
    // cleared.
    setSelf8(S14::kFollowUpSteps + 7, 1);
}
void slot14SetGlideVelocity() {
    // Rows are 8 bytes, speed then acceleration: strength 2 reads row 1 at byte 8.
    const u32 row = D14::kGlide + 8 * checkedTableIndex(strength() / 2u, 3, "slot 14 move 0x0E glide");
    setSelf32(S14::kVelX, byFacing(s14Long(row)));
    setSelf32(S14::kAccelX, byFacing(s14Long(row + 4)));
}

// --- move 0x0E, the glide attack of up to three stages ---

void glideStageEnd(u32 animation) {
    // Phase 8 is the recovery row, so a first or second stage that was not extended jumps over the
    // stages left. The glide step below still runs this frame.
    setPhase(8);
    setSelf8(S14::kByte0CE, 0);
    animationSet1(animation);
    slot14GlideStep();
}
void glideAttackOpening() {
    advancePhase();
    setSelf8(S14::kStageTimer, 60);
    setSelf8(S14::kWindowTimer, 60);
    setSelf8(S14::kByte0CE, 1);
    // The press flag is cleared before the computer's plan is run and before the first window
    // opens, so a flag left by another move can't extend this one.
    setSelf8(S14::kFollowUpTaken, 0);
    resetFollowUpSteps();
    gainGauge(4);
    run(&addMatchScore);
    if (cpu())
        slot14RunFollowUpPlan();
    slot14SetGlideVelocity();
    animationSet1(0x13);
}
// A stage that a press taken inside its window extends on the next frame whose flag bit 0 is up.
void glideAttackStage(bool first) {
    // Both timers start at 60 and count down together, with the stage timer tested first, so the
    // press window stays open for as long as the first or second stage lasts.
    if (static_cast<s8>(countDown(S14::kStageTimer)) < 0)
        return glideStageEnd(first ? 0x16 : 0x17);
    // A press is only remembered when it is taken. The stage changes when the animation reaches a
    // frame with bit 0 set, and since this test comes before the window test, a press can act on
    // the following frame at the earliest.
    if ((self8(S14::kFrameWord) & 1) != 0 && self8(S14::kFollowUpTaken) != 0) {
        advancePhase();
        // The slide starts afresh at full speed for each stage, replacing what the earlier one had
        // slowed to.
        slot14SetGlideVelocity();
        if (first) {
            setSelf8(S14::kStageTimer, 60);
            setSelf8(S14::kWindowTimer, 60);
            setSelf8(S14::kFollowUpTaken, 0);
            resetFollowUpSteps();
            return animationSet1(0x14);
        }
        // The third stage has a shorter timer and no press window, so kWindowTimer is not set
        // again.
        setSelf8(S14::kStageTimer, 40);
        animationSet1(0x15);
        return slot14GlideStep();
    }
    if (static_cast<s8>(countDown(S14::kWindowTimer)) >= 0)
        slot14Move0EFollowUp();
    step();
    slot14GlideStep();
}
void glideAttackFirst() {
    glideAttackStage(true);
}
void glideAttackSecond() {
    glideAttackStage(false);
}
void glideAttackThird() {
    // Nothing can extend this stage, so only its timer is watched: a value of 40 ends it on the
    // 41st call.
    if (static_cast<s8>(countDown(S14::kStageTimer)) < 0)
        return glideStageEnd(0x18);
    step();
    slot14GlideStep();
}
void glideAttackRecovery() {
    if (animationEnded())
        return returnToNeutral();
    run(&testOpponentState0CE);
    step();
    slot14GlideStep();
}
constexpr Routine kGlideAttackRows[] = {&glideAttackOpening, &glideAttackFirst, &glideAttackSecond,
                                        &glideAttackThird, &glideAttackRecovery};
constexpr RoutineTable kGlideAttackTable{kGlideAttackRows, "slot 14 move 0x0E phases"};

// --- move 0x10, the round's one slow projectile ---

constexpr u32 kS14SlowShotEffect = 0x063B0001; // active, type 0x3B, subtype 6
constexpr u16 kS14SlowShotType = 0x001F;
constexpr s16 kS14SlowShotEffectX = 51, kS14SlowShotEffectY = 59;

void slowShotOpening() {
    advancePhase();
    setSelf8(S14::kCrouchPosture, 0);
    setSelf8(S14::kByte0CE, 1);
    // One permission is used up unless the move was paid for with gauge.
    if (self8(S14::kGaugeAttack) == 0)
        setSelf8(S14::kSetupPermission, self8(S14::kSetupPermission) - 1);
    animationSet1(0x2E);
}
void slowShotRelease() {
    if (cue() == 1) {
        advancePhase();
        setCue(0);
        const BoardAddress player = gCpu.A6;
        // The effect is created first because the projectile has to carry its address. With no
        // free effect object there is no projectile either, though the phase has already advanced.
        if (ask(&takeEffectObject)) {
            const BoardAddress effect = gCpu.A4;
            write32(effect + ObjectHeader::kActive, kS14SlowShotEffect);
            write8(effect + ObjectHeader::kDisplayPriority, 2);
            write16(effect + ObjectHeader::kOwner, wordFromAddress(player));
            write8(effect + ObjectHeader::kFacing, self8(S14::kFacing));
            // The offset points forward: 51 pixels to the right with a nonzero facing and 51 to
            // the left with facing 0.
            const s16 dx = self8(S14::kFacing) != 0 ? kS14SlowShotEffectX : -kS14SlowShotEffectX;
            write16(effect + ObjectHeader::kX, static_cast<u16>(self16(S14::kX) + dx));
            write16(effect + ObjectHeader::kY, static_cast<u16>(self16(S14::kFloorY) + kS14SlowShotEffectY));
            // The projectile learns its effect through the player's whole x speed.
            setSelf16(S14::kVelX + 2, wordFromAddress(effect));
            if (chars2::spawnProjectile(kS14SlowShotType, self8(S14::kFollowUpStrength), 0, 0, true)) {
                // From here A4 is the new projectile, no longer the effect, so the effect's
                // address is read back from the player's record.
                write16(gCpu.A4 + P::kHitsLeft, 0x0FFF);
                write16(gCpu.A4 + P::kTrailIndex, self16(S14::kVelX + 2));
            }
        }
    }
    step();
}
constexpr Routine kSlowShotRows[] = {&slowShotOpening, &slowShotRelease, &endAnimationClearActive};
constexpr RoutineTable kSlowShotTable{kSlowShotRows, "slot 14 move 0x10 phases"};

// --- moves 0x12 and 0x14, the gauge reversals ---

constexpr u32 kS14ReversalDashX = 0x000D0000, kS14ReversalDashAccel = 0xFFFFE000;
constexpr u32 kS14ReversalDashY = 0x00040000, kS14ReversalDashGravity = 0xFFFF8000;

void reversalOpening(u32 animation) {
    advancePhase();
    setSelf8(S14::kCrouchPosture, 0);
    run(&spawnEffect5ForCharacter);
    animationSet1(animation);
}
void strideReversalOpening() {
    reversalOpening(0x2C);
}
void strideReversalRun() {
    if (animationEnded())
        return run(&enterPlayerState04);
    step();
    // These phases set no velocity of their own: the forward steps come from positive cues in the
    // animation, which slot14GlideStep() turns into strides.
    slot14GlideStep();
}
constexpr Routine kStrideReversalRows[] = {&strideReversalOpening, &strideReversalRun};
constexpr RoutineTable kStrideReversalTable{kStrideReversalRows, "slot 14 move 0x12 phases"};

void dashReversalOpening() {
    reversalOpening(0x2D);
}
void dashReversalWindUp() {
    step();
    if (!animationEnded())
        return;
    // The speeds are set once, at the end of the wind-up, and signed by the facing of that moment.
    // The flight phase then only moves the player and looks for the floor.
    advancePhase();
    setSelf8(S14::kAirborne, 1);
    setCue(0);
    setSelf32(S14::kVelX, byFacing(kS14ReversalDashX));
    setSelf32(S14::kAccelX, byFacing(kS14ReversalDashAccel));
    setSelf32(S14::kVelY, kS14ReversalDashY);
    setSelf32(S14::kAccelY, kS14ReversalDashGravity);
}
void dashReversalFlight() {
    run(&moveXYWorldB);
    if (!belowFloor())
        return;
    advancePhase();
    settleOnFloor();
    run(&requestVoice230);
    // The saved facing is taken up only after landing, so the player doesn't turn in the air.
    setSelf8(S14::kFacing, self8(S14::kSavedFacing));
    run(&enterPlayerState04);
}
constexpr Routine kDashReversalRows[] = {&dashReversalOpening, &dashReversalWindUp, &dashReversalFlight};
constexpr RoutineTable kDashReversalTable{kDashReversalRows, "slot 14 move 0x14 phases"};

// --- move 0x16, the pair move that starts the timed mode ---

constexpr u32 kS14TimedModeFall = 0xFFFFB000;

void timedModeFlash() {
    // The phase waits for the animation to mark its frame; until then nothing of the timed mode is
    // set up.
    if (self8(S14::kFrameWord) == 0)
        return step();
    advancePhase();
    setSelf8(S14::kExclusiveRun, 0xFF);
    setSelf8(S14::kStageTimer, 30);
    // The flash sits nearer the body in the air, 15 pixels against 59 on the ground, and a little
    // higher.
    gCpu.D0 = static_cast<u16>(airborne() ? -15 : -59);
    gCpu.D1 = airborne() ? 0x54 : 0x51;
    run(&spawnEffect43);
    slot14ClearCommandSteps();
    step();
}
void timedModeStart() {
    // This tests for zero and not for a negative value, so the timer of 30 ends on the 30th call.
    if (countDown(S14::kStageTimer) != 0)
        return step();
    if (airborne()) {
        setSelf32(S14::kRoutine, 0x02060002);
        // An airborne player goes back to the core's jump. An acceleration that is zero or upward
        // would never bring him down, so a fall of 0.3125 a frame replaces it.
        if (static_cast<s32>(self32(S14::kAccelY)) >= 0)
            setSelf32(S14::kAccelY, kS14TimedModeFall);
    }
    run(&startGaugeMode);
}
constexpr Routine kTimedModeRows[] = {&startGaugeModeActivation, &timedModeFlash, &timedModeStart};
constexpr RoutineTable kTimedModeTable{kTimedModeRows, "slot 14 move 0x16 phases"};

// --- move 0x18, the backward slide and its forward jump ---

constexpr u32 kS14SlideSpeed = 0x00050000;

bool slidePressed() {
    if (cpu())
        return ask(&slot14PressNow);
    // Any one of the group's three button bits is enough; the computer's answer comes from its
    // plan instead.
    return (self8(S14::kPressedHigh) & 7) != 0;
}
void slideOpening() {
    advancePhase();
    setSelf8(S14::kByte0CE, 1);
    run(&addMatchScore);
    if (cpu())
        slot14RunFollowUpPlan();
    setSelf32(S14::kAccelX, 0);
    setSelf32(S14::kVelY, 0);
    setSelf32(S14::kAccelY, 0);
    setSelf8(S14::kStageTimer, 8);
    // Positive is backward here. No acceleration is given, so the slide keeps its speed until a
    // press or the end of the animation.
    setSelf32(S14::kVelX, byFacingStored(kS14SlideSpeed));
    animationSet1(0x19 + strength() / 2u);
}
void slideRun() {
    // A press counts only while the cue is 0. On that frame the player doesn't slide: the button's
    // strength is stored for the jump and the animation changes at once.
    if (cue() == 0 && slidePressed()) {
        run(&readPressedButtonStrength);
        setSelf8(S14::kFollowUpStrength, lowByte(gCpu.D1));
        advancePhase();
        gainGauge(4);
        return animationSet1(0x1C + self8(S14::kFollowUpStrength) / 2u);
    }
    run(&moveXYWorldB);
    // With no press taken, the slide ends with its animation, and the opponent gets a hit test
    // delay of 5 before the player leaves the move.
    if (animationEnded()) {
        write8(selfOpponent() + S14::kHitTestDelay, 5);
        setSelf8(S14::kByte0CE, 0);
        return run(&enterPlayerState04);
    }
    step();
}
void slideTakeOff() {
    if (cue() == 0) {
        advancePhase();
        setSelf8(S14::kAirborne, 1);
        run(&requestVoice230);
        // A row is 16 bytes: x speed, x acceleration, y speed, y acceleration. A follow-up
        // strength of 4 reads row 2 at byte 32. It is the strength of the press, not the one the
        // move started with.
        const u32 row = D14::kSlideJump + 16 * checkedTableIndex(self8(S14::kFollowUpStrength) / 2u, 3,
                                                                 "slot 14 move 0x18 jump");
        setSelf32(S14::kVelX, byFacingStored(s14Long(row)));
        setSelf32(S14::kAccelX, byFacingStored(s14Long(row + 4)));
        setSelf32(S14::kVelY, s14Long(row + 8));
        setSelf32(S14::kAccelY, s14Long(row + 12));
    }
    step();
}
void slideJump() {
    run(&moveXYWorldB);
    if (!belowFloor())
        return step();
    // Touching the floor height exactly doesn't end the jump; y has to be below it. The height is
    // then set back to the floor with its fraction cleared.
    advancePhase();
    setSelf16(S14::kPosY, 0);
    setSelf8(S14::kAirborne, 0);
    setSelf16(S14::kY, self16(S14::kFloorY));
    setSelf8(S14::kByte0CE, 0);
    run(&requestVoice230);
    animationSet1(0x1F);
}
constexpr Routine kSlideRows[] = {&slideOpening, &slideRun, &slideTakeOff, &slideJump,
                                  &animateToNeutralWithCancel};
constexpr RoutineTable kSlideTable{kSlideRows, "slot 14 move 0x18 phases"};

// --- move 0x1A, the backward hop, then the dash or the hop again ---

constexpr u32 kS14BackHopX = 0x00050000, kS14BackHopAccel = 0xFFFFE800;
constexpr u32 kS14BackHopY = 0x00048000, kS14BackHopGravity = 0xFFFFB000;
// The bounce goes backward at 2 pixels a frame and gains 0.0625 each frame. It rises at 8 against
// a gravity of 0.5, so it reaches its top after 16 frames.
constexpr u32 kS14BounceX = 0x00020000, kS14BounceAccel = 0x00001000;
constexpr u32 kS14BounceY = 0x00080000, kS14BounceGravity = 0xFFFF8000;
constexpr u8 kS14AskDash = 1, kS14AskRepeat = 0xFF;

// A computer always asks for the dash; a human's press of the whole group asks for the hop again.
void dashFollowUp() {
    if (cpu()) {
        if (!ask(&slot14PressNow))
            return;
        slot14ReadFollowUpStrength();
        setSelf8(S14::kFollowUpStrength, lowByte(gCpu.D1));
        return setSelf8(S14::kFollowUpTaken, kS14AskDash);
    }
    const u8 pressed = self8(S14::kPressedHigh) & 7;
    if (pressed == 0)
        return;
    slot14ReadFollowUpStrength();
    setSelf8(S14::kFollowUpStrength, lowByte(gCpu.D1));
    // One or two of the three buttons ask for the dash: a pressed value of 1 or 6 does.
    if (pressed != 7)
        setSelf8(S14::kFollowUpTaken, kS14AskDash);
}
void dashFollowUpWhileOpen() {
    // The first request stays in force, since a nonzero flag closes the test. The window is open
    // during flight and landing, on frames whose cue is 0.
    if (cue() == 0 && self8(S14::kFollowUpTaken) == 0)
        dashFollowUp();
}
void backHopOpening() {
    advancePhase();
    // A request left from earlier use of this shared field would close the window before the hop
    // begins, so it is cleared here.
    setSelf8(S14::kFollowUpTaken, 0);
    setSelf8(S14::kByte0CE, 1);
    run(&addMatchScore);
    if (cpu())
        slot14RunFollowUpPlan();
    animationSet1(0x20);
}
void backHopTakeOff() {
    // The player stays on the ground until the animation gives a nonzero cue; take-off and speeds
    // come on that frame.
    if (cue() != 0) {
        advancePhase();
        setSelf8(S14::kAirborne, 1);
        setSelf32(S14::kVelX, byFacingStored(kS14BackHopX));
        setSelf32(S14::kAccelX, byFacingStored(kS14BackHopAccel));
        setSelf32(S14::kVelY, kS14BackHopY);
        setSelf32(S14::kAccelY, kS14BackHopGravity);
    }
    step();
}
void backHopFlight() {
    dashFollowUpWhileOpen();
    run(&moveXYWorldB);
    if (!belowFloor())
        return step();
    advancePhase();
    setSelf16(S14::kY, self16(S14::kFloorY));
    setSelf8(S14::kAirborne, 0);
    setSelf16(S14::kPosY, 0);
    // dashRun() takes a nonzero contact for having met the opponent, so a contact made during the
    // hop has to be cleared before the dash can start.
    setSelf8(S14::kAttackContact, 0);
    run(&requestVoice230);
    animationSet1(0x21);
}
void backHopLanding() {
    dashFollowUpWhileOpen();
    if (!animationEnded())
        return step();
    const u8 asked = self8(S14::kFollowUpTaken);
    if (asked == kS14AskRepeat && roundGoesOn()) {
        // Phase 2 is the take-off row, so a repeated hop skips the opening: the score is not added
        // again and no new plan is run. If the round is over, the request fails here and the next
        // test ends the move.
        setPhase(2);
        setSelf8(S14::kFollowUpTaken, 0);
        setSelf8(S14::kByte0CE, 1);
        gainGauge(6);
        return animationSet1(0x20);
    }
    if (asked != kS14AskDash) {
        setSelf8(S14::kByte0CE, 0);
        return run(&enterPlayerState04);
    }
    advancePhase();
    gainGauge(4);
    gCpu.D0 = 12;
    run(&requestMoveSound);
    gCpu.D0 = 7;
    run(&requestMoveSound);
    setSelf32(S14::kVelY, 0);
    setSelf32(S14::kAccelY, 0);
    // The counter wraps at 8, so starting from 7 makes the first dash frame give 0 and show a
    // spark; the next comes eight frames later.
    setSelf8(S14::kDashSparks, 7);
    const u32 byStrength = self8(S14::kFollowUpStrength) / 2u;
    setSelf8(S14::kStageTimer, s14Byte(D14::kDashFrames, 3, byStrength, "slot 14 move 0x1A dash frames"));
    // Speed and acceleration are the same for each strength; only the duration and the animation
    // differ.
    setSelf32(S14::kVelX, byFacingStored(s14Long(D14::kDashMotion)));
    setSelf32(S14::kAccelX, byFacingStored(s14Long(D14::kDashMotion + 4)));
    animationSet1(0x22 + byStrength);
}
void dashEnds() {
    // Phase 0x0E is the last row of kDashTable, so both bounce rows are skipped.
    setPhase(0x0E);
    settleOnFloor();
    animationSet1(0x26);
}
void dashRun() {
    run(&moveXYWorldB);
    // Contact with the opponent is looked at before the timer, so a dash that connects on its last
    // frame still counts as contact and isn't ended by time.
    if (self8(S14::kAttackContact) == 0) {
        if (static_cast<s8>(countDown(S14::kStageTimer)) < 0)
            return dashEnds();
        // Edge 1 goes with facing 0 and edge 2 with the other facing. Touching the edge behind the
        // player doesn't stop the dash.
        const u8 inFront = self8(S14::kFacing) == 0 ? 1 : 2;
        if (self8(S14::kEdgeContact) != inFront) {
            const u8 sparks = static_cast<u8>((self8(S14::kDashSparks) + 1) & 7);
            setSelf8(S14::kDashSparks, sparks);
            if (sparks == 0)
                run(&spawnEffect5Preset15);
            return step();
        }
    }
    // It met the opponent or the wall in front: a bounce back, unless paid with gauge.
    if (self8(S14::kGaugeAttack) != 0)
        return dashEnds();
    advancePhase();
    setSelf8(S14::kAirborne, 1);
    // These speeds are only stored for now: bounceRise() doesn't move the player until its
    // animation has ended.
    setSelf32(S14::kVelY, kS14BounceY);
    setSelf32(S14::kAccelY, kS14BounceGravity);
    setSelf32(S14::kVelX, byFacingStored(kS14BounceX));
    setSelf32(S14::kAccelX, byFacingStored(kS14BounceAccel));
    step();
}
void bounceFall() {
    run(&moveXYWorldB);
    if (!belowFloor())
        return step();
    setPhase(0x0E);
    settleOnFloor();
    run(&requestVoice230);
    animationSet1(0x26);
}
void bounceRise() {
    if (!animationEnded())
        return step();
    advancePhase();
    setSelf8(S14::kAirborne, 1);
    animationSet1(0x25);
    // The first movement of the bounce happens in this same frame, through the routine that
    // handles the rest of the flight. Despite its name it covers the way up as well, as the stored
    // speed still points upward.
    bounceFall();
}
constexpr Routine kDashRows[] = {
    &backHopOpening, &backHopTakeOff, &backHopFlight, &backHopLanding,
    &dashRun,        &bounceRise,     &bounceFall,    &animateToNeutralWithCancel};
constexpr RoutineTable kDashTable{kDashRows, "slot 14 move 0x1A phases"};

// --- move 0x1C, the dive and its hop ---

constexpr u16 kS14ChainHeight = 16;

void diveFall() {
    if (!reachedFloor())
        return step();
    advancePhase();
    setSelf16(S14::kY, self16(S14::kFloorY));
    setSelf16(S14::kPosY, 0);
    setSelf8(S14::kAirborne, 0);
    setSelf8(S14::kCounterHittable, 0);
    animationSet1(2);
}
void diveOpening() {
    advancePhase();
    setSelf8(S14::kByte0CE, 1);
    run(&addMatchScore);
    // The signed shift halves the x speed without losing its direction: -4.0, 0xFFFC0000, becomes
    // -2.0, 0xFFFE0000.
    setSelf32(S14::kVelX, static_cast<u32>(static_cast<s32>(self32(S14::kVelX)) >> 1));
    gainGauge(1);
    animationSet1(0x39);
    // The dive already moves in its opening frame. If that reaches the floor, the phase advances a
    // second time, straight to the hop's start.
    diveFall();
}
void diveHopStart() {
    if (!animationEnded())
        return step();
    advancePhase();
    setSelf8(S14::kAirborne, 1);
    setSelf8(S14::kCrouchPosture, 0);
    setSelf32(S14::kVelY, kS14HopRise);
    setSelf32(S14::kAccelY, kS14HopGravity);
    const u32 row = checkedTableIndex(signRow(), 2, "slot 14 move 0x1C hop");
    setSelf32(S14::kVelX, byFacingStored(s14Long(D14::kHop + 8 * row)));
    setSelf32(S14::kAccelX, byFacingStored(s14Long(D14::kHop + 8 * row + 4)));
    animationSet1(read8(chars2Data(D14::kHopAnimation + row)));
}
void diveHopRise() {
    run(&moveAirborneAndTestFloor);
    // The rise is over when the vertical speed turns negative. Only then is kByte0CE cleared and
    // the level looked at to choose who handles the fall.
    if (static_cast<s16>(self16(S14::kVertSpeed)) >= 0)
        return step();
    setSelf8(S14::kByte0CE, 0);
    if (selfLevel() != 0) {
        // The core's jump takes over; its command input may start the dive again.
        setSelf32(S14::kRoutine, 0x02060002);
        return;
    }
    advancePhase();
    step();
}
// Level 0: down with button 0x2000 on the way down starts the dive again, high enough and while
// the round goes on.
void diveHopFall() {
    // The move and floor test run before the command is looked at, so the player falls this frame
    // whatever the input says.
    const bool landed = reachedFloor();
    if (!cpu() && ask(&slot14TestDownButton2000)) {
        // The player must be more than 16 pixels up: with the floor at 40, y has to be at least
        // 57.
        const u16 height = static_cast<u16>(self16(S14::kFloorY) + kS14ChainHeight);
        if (!roundGoesOn() || self16(S14::kY) <= height)
            return;
        setSelf8(S14::kDirectionSign, (self16(S14::kDirectionInput) & 1) != 0 ? 0xFF : 1);
        // Phase 0 runs the whole opening again on the next dispatch. The writes below make the
        // restart look like a new move: the facing is refreshed, the move's scratch long is
        // cleared as startS14Move() does, and kCounterHittable is set again after the landing
        // cleared it.
        setPhase(0);
        setSelf8(S14::kFacing, self8(S14::kSavedFacing));
        setSelf32(S14::kMoveLong84, 0);
        setSelf8(S14::kCounterHittable, 1);
        return;
    }
    if (!landed || !belowFloor())
        return step();
    setSelf8(S14::kAirborne, 0);
    setSelf16(S14::kPosX, 0);
    setSelf16(S14::kPosY, 0);
    setSelf16(S14::kY, self16(S14::kFloorY));
    run(&requestVoice230);
    run(&enterPlayerState04);
}
constexpr Routine kDiveRows[] = {&diveOpening, &diveFall, &diveHopStart, &diveHopRise, &diveHopFall};
constexpr RoutineTable kDiveTable{kDiveRows, "slot 14 move 0x1C phases"};

} // namespace

} // namespace board::slot14::moves

namespace board {

void slot14Move04() {
    dispatchMovePhase(slot14::moves::kFallTable);
}
void slot14Move06() {
    dispatchMovePhase(slot14::moves::kLongJumpTable);
}
void slot14Move08() {
    dispatchMovePhase(slot14::moves::kBurstTable);
}
void slot14Move0A() {
    dispatchMovePhase(slot14::moves::kGlideTable);
}

void slot14Move0E() {
    dispatchMovePhase(slot14::moves::kGlideAttackTable);
}
void slot14Move10() {
    dispatchMovePhase(slot14::moves::kSlowShotTable);
}
void slot14Move12() {
    dispatchMovePhase(slot14::moves::kStrideReversalTable);
}
void slot14Move14() {
    dispatchMovePhase(slot14::moves::kDashReversalTable);
}
void slot14Move16() {
    dispatchMovePhase(slot14::moves::kTimedModeTable);
}
void slot14Move18() {
    dispatchMovePhase(slot14::moves::kSlideTable);
}
void slot14Move1A() {
    dispatchMovePhase(slot14::moves::kDashTable);
}
void slot14Move1C() {
    dispatchMovePhase(slot14::moves::kDiveTable);
}

// Tests for the press that extends move 0x0E. The answer goes out through answerTest(), but the
// glide stages ignore it and read kFollowUpTaken, which stays set until a new stage clears it.
void slot14Move0EFollowUp() {
    using namespace slot14;
    bool pressed = false;
    if (self8(S14::kCpuControlled) != 0) {
        pressed = ask(&slot14PressNow);
    } else {
        // The command test works on the steps kept in the player's record, so progress made on one
        // frame is still there on the next.
        gCpu.A4 = gCpu.A6 + S14::kFollowUpSteps;
        setSelf8(S14::kFollowUpSteps + 7, 1);
        pressed = ask(&checkCommand61);
    }
    if (!pressed)
        return answerTest(false);
    setSelf8(S14::kFollowUpTaken, 0xFF);
    // The recognised command is wiped, so the next stage needs it entered again from the
    // beginning.
    setSelf32(S14::kFollowUpSteps, 0);
    setSelf32(S14::kFollowUpSteps + 4, 0);
    setSelf8(S14::kFollowUpSteps + 7, 1);
    answerTest(true);
}

// The sign of the frame cue picks the kind of movement: zero does nothing, a positive value is a
// single stride of that many pixels, and a negative value glides by the stored velocity on every
// frame it lasts.
void slot14GlideStep() {
    using namespace slot14;
    const s8 event = static_cast<s8>(self8(S14::kFrameCue));
    if (event == 0)
        return;
    if (event > 0) {
        const s16 stride = self8(S14::kFacing) != 0 ? event : static_cast<s16>(-event);
        setSelf16(S14::kX, static_cast<u16>(self16(S14::kX) + stride));
        // Clearing the cue keeps the stride to one frame. A cue of 12 with facing 0 takes x from
        // 200 to 188 once, not on each frame that the animation frame is shown.
        setSelf8(S14::kFrameCue, 0);
        return run(&spawnEffect15Preset22);
    }
    const u32 vx = self32(S14::kVelX);
    if (vx != 0) {
        const u32 ax = self32(S14::kAccelX);
        setSelf32(S14::kPosX, self32(S14::kPosX) + vx);
        // The acceleration has to oppose the velocity. From 4.0 with -0.5 the result 3.5 differs
        // in sign from the acceleration and the glide goes on; once the signs agree both values
        // are cleared. An acceleration in the same direction would therefore stop the glide after
        // one move.
        const u32 slowed = vx + ax;
        setSelf32(S14::kVelX, slowed);
        // The glide stops once the velocity turns; it never reverses.
        if ((static_cast<s32>(slowed) < 0) == (static_cast<s32>(ax) < 0)) {
            setSelf32(S14::kVelX, 0);
            setSelf32(S14::kAccelX, 0);
        }
    }
    // While gliding, the effect appears on every fourth battle frame; a stride shows its own at
    // once.
    if ((read8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter)) & 3) == 0)
        run(&spawnEffect15Preset22);
}

void slot14SpawnGlideProjectile() {
    using namespace slot14;
    using P = ProjectileField;
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeProjectileObject))
        return;
    const BoardAddress shot = gCpu.A4;
    // The active byte is raised by one from what the pool object held, not overwritten.
    write8(shot + P::kActive, read8(shot + P::kActive) + 1);
    write8(shot + P::kObjectType, slot14::moves::kS14GlideProjectileType);
    // The subtype is the shot's number in the glide: 0 for the first, 1 for the next. The counter
    // goes up only after a successful spawn, so a failed one leaves no gap in the numbers.
    write8(shot + P::kObjectSubtype, self8(S14::kShotCounter));
    write8(shot + P::kAttackerSlot, self8(S14::kAttackerSlot));
    write8(shot + P::kPlayerSide, self8(S14::kPlayerSide));
    write8(shot + P::kGaugeAttack, self8(S14::kGaugeAttack));
    write8(shot + P::kForceStrong, self8(S14::kForceStrong));
    write8(shot + P::kCoordinateFrame, self8(S14::kCoordinateFrame));
    write8(shot + P::kFacing, self8(S14::kFacing));
    write16(shot + P::kPaletteMode, self16(S14::kPaletteMode));
    write8(shot + P::kRowIndex + 1, self8(S14::kRowIndex + 1));
    write16(shot + P::kX, self16(S14::kX));
    write16(shot + P::kY, self16(S14::kY));
    write8(shot + P::kStrengthCode, self8(S14::kStrength));
    write8(shot + P::kCollisionClass, slot14::moves::kS14ProjectileClass);
    write8(shot + P::kEnhancedFlag, 1);
    write16(shot + P::kOwner, wordFromAddress(player));
    setSelf8(S14::kShotCounter, self8(S14::kShotCounter) + 1);
}

} // namespace board
