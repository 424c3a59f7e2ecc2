/*
 * Runs the moves of character slot 10 as small phase machines, one set for a human player and one
 * for the computer. The two dispatchers at the end pick a row by move number, and that row hands
 * over to a phase table; phase numbers rise in twos, so phase 2n is row n of its table. A start
 * phase fills speeds, counters and flags in the player's record, and later phases wait on them, on
 * the animation's cue and end, or on a landing. Helpers hand results on through the gCpu registers
 * and carry flag, so each must be read straight after its call.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot10_character.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/gauge.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S10 = Slot10Field;
using D10 = Slot10Data;

namespace {

constexpr u32 kC10ChoiceCount = 4;
constexpr u8 kC10Hidden = 0x3E; // the palette byte while teleporting

// Turns the strength codes 0, 2 and 4 into 0, 1 and 2, the index used for three-row tables and for
// runs of three animations.
u32 c10Half() {
    return strength() / 2u;
}
bool c10CueSet() {
    return self8(S10::kFrameCue) != 0;
}
// Takes signed 16.16 values held in unsigned words. The sign for the facing must already be
// applied, since nothing here looks at the facing.
void c10SetMotion(u32 vx, u32 vy, u32 ax, u32 ay) {
    setSelf32(S10::kVelX, vx);
    setSelf32(S10::kVelY, vy);
    setSelf32(S10::kAccelX, ax);
    setSelf32(S10::kAccelY, ay);
}
s16 c10VertSpeed() {
    return static_cast<s16>(self16(S10::kVertSpeed));
}
// Valid only directly after moveAndTestLanding or moveAndTestLandingLow, which leave their answer
// in the carry flag; another routine run in between may change it.
bool c10Landed() {
    return gCpu.flagCarry != 0;
}
void c10ToFloor() {
    setSelf16(S10::kY, self16(S10::kFloorY));
    setSelf16(S10::kPosY, 0);
    setSelf8(S10::kAirborne, 0);
}
// The phase is a parameter because the recovery row sits at a different place in each table: 14 is
// the last row of the dive, 8 the last row of the aimed jump.
void landDive(u8 phase) {
    setPhase(phase);
    run(&requestVoice230);
    setSelf16(S10::kY, self16(S10::kFloorY));
    setSelf16(S10::kPosY, 0);
    animationSet1(0x30);
}
// A human drifts 3 pixels by the side it holds (against the facing for bit 1).
void airDrift3() {
    if (selfIsCpu())
        return;
    const u8 d = self8(S10::kStartDirection) & 3;
    if (d == 0)
        return;
    // Bit 1 wins when both bits are held. With bit 1 held the step is -3 at facing 0 and +3 at any
    // other facing.
    s16 stepPixels = (d & 2) != 0 ? -3 : 3;
    if (self8(S10::kFacing) != 0)
        stepPixels = static_cast<s16>(-stepPixels);
    setSelf16(S10::kX, static_cast<u16>(self16(S10::kX) + stepPixels));
}
// The same test of side and facing as airDrift3, but the step is 4.0 in fixed point and is added
// to the 32-bit position instead of the pixel word.
void airDrift4() {
    if (selfIsCpu())
        return;
    const u8 d = self8(S10::kStartDirection) & 3;
    if (d == 0)
        return;
    u32 stepX = (d & 2) != 0 ? generic::fixed(-4.0) : generic::fixed(4.0);
    // Subtracting from zero negates the fixed-point value in unsigned arithmetic, so -4.0 becomes
    // 4.0 and the reverse.
    if (self8(S10::kFacing) != 0)
        stepX = 0u - stepX;
    setSelf32(S10::kPosX, self32(S10::kPosX) + stepX);
}
// Freeze set with a table by strength: +0xAB = 0, the opponent frozen, own +0x25D from the
// table unless a forced strength is set.
void c10FreezeSet(u32 table, const char* name) {
    setSelf8(S10::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S10::kInvulnerableTimer,
             self8(S10::kForceStrong) != 0 ? 0 : tableByte(table, 3, c10Half(), name));
}
// The offsets travel to the effect routine in D0 and D1 as 16-bit words, so a negative offset is
// passed in two's complement. The exclusive-run byte set here stays until another step, such as
// c10FreezeSet, clears it.
void c10Burst(s16 dx, s16 dy) {
    setSelf8(S10::kExclusiveRun, self8(S10::kForceStrong) != 0 ? 1 : 0xFF);
    gCpu.D0 = static_cast<u16>(dx);
    gCpu.D1 = static_cast<u16>(dy);
    run(&spawnEffect7ByStrength);
}
// The lookup leaves the block's address in A3, so it is taken before any other routine runs.
BoardAddress c10FrameBlock() {
    run(&getObjectFrameAndRowScroll);
    return gCpu.A3;
}
u16 c10FrameX() {
    return read16(c10FrameBlock() + ScrollLayerField::kShownX);
}

// --- move 0: the hop ---

void c10HopStart() {
    setPhase(2);
    gainGauge(5);
    run(&addMatchScore);
    setSelf8(S10::kAirborne, 1);
    setSelf8(S10::kMoveActive, 1);
    // Each strength owns four longs in the order x speed, y speed, x acceleration, y acceleration.
    // Strength 2 gives half 1 and so entries 4 to 7 of the 12. Only the x values are turned by the
    // facing.
    const u32 row = 4 * c10Half();
    c10SetMotion(byFacing(tableLong(D10::kHopVelocities, 12, row, "c10HopVelocities")),
                 tableLong(D10::kHopVelocities, 12, row + 1, "c10HopVelocities"),
                 byFacing(tableLong(D10::kHopVelocities, 12, row + 2, "c10HopVelocities")),
                 tableLong(D10::kHopVelocities, 12, row + 3, "c10HopVelocities"));
    animationSet1(5 + c10Half());
}
// While the cue is set the character is only animated, with no movement and no floor test. World Y
// grows upward, so being at or under the floor height ends the hop.
void c10HopFlight() {
    if (!c10CueSet()) {
        run(&moveXYWorldB);
        if (static_cast<u16>(self16(S10::kY)) <= self16(S10::kFloorY)) {
            setPhase(4);
            c10ToFloor();
            setSelf8(S10::kMoveActive, 0);
        }
    }
    step();
}
constexpr Routine kC10HopRows[] = {&c10HopStart, &c10HopFlight, &animateToNeutralWithCancel};
constexpr RoutineTable kC10HopTable{kC10HopRows, "slot 10 move 0 phases"};

// --- move 2: the aimed dive ---

void c10DiveStart() {
    setPhase(2);
    setSelf8(S10::kAttackContact, 0);
    setSelf8(S10::kMoveActive, 1);
    gainGauge(6);
    run(&addMatchScore);
    const s32 dx = static_cast<s32>(read32(selfOpponent() + S10::kPosX) - self32(S10::kPosX));
    const s32 reach = static_cast<s32>(generic::fixed(12.0));
    // The x speed covers the distance plus 12 pixels in 32 steps, which carries the dive past the
    // opponent's position. With the opponent 84 pixels to the right, (84 + 12) / 32 gives 3.0 a
    // step; at 84 to the left it is -3.0.
    setSelf32(S10::kVelX, static_cast<u32>((dx >= 0 ? dx + reach : dx - reach) >> 5));
    setSelf32(S10::kAccelX, 0);
    // The base lift has to be stored before aimAtOpponent runs, because that routine adds to it
    // and does not replace it.
    setSelf32(S10::kVelY, generic::fixed(8.0));
    // As a signed 16.16 value this is -0.5625, the downward pull on each step.
    setSelf32(S10::kAccelY, 0xFFFF7000u);
    run(&aimAtOpponent);
    animationSet1(0x0A);
}
// Holds the character in place until the crouching-in animation has ended, then marks it airborne.
// The aimed jump uses this same routine as its second row, so a change here alters both moves.
void c10DiveTakeOff() {
    if (!animationEnded())
        return step();
    setPhase(4);
    setSelf8(S10::kAirborne, 1);
    setSelf8(S10::kAttackContact, 0);
    animationSet1(0x0B);
}
// The landing test comes before the speed test, so a landing always wins over the change to the
// falling phase.
void c10DiveRise() {
    run(&moveAndTestLanding);
    if (c10Landed())
        return landDive(14);
    if (c10VertSpeed() < 0) {
        setPhase(6);
        return animationSet1(0x0E + c10Half());
    }
    step();
}
// Contact matters only in this phase: the flag was cleared at take-off and is first tested here. A
// fall without contact runs on until landDive, while contact leads to the bounce.
void c10DiveFall() {
    run(&moveAndTestLanding);
    if (c10Landed())
        return landDive(14);
    if (self8(S10::kAttackContact) == 0)
        return step();
    setPhase(8);
    // Holds the opponent for 16 counts of its hit-stop timer while the contact animation plays;
    // the character itself does not move until c10DiveBounce sees that animation end.
    write8(selfOpponent() + S10::kHitStopTimer, 0x10);
    animationSet1(0x0C);
}
// Waits out the contact animation, then gives the bounce its speeds. With no direction held, or
// only bit 0, the character keeps its facing and leaves at 6.0; with bit 1 held it turns round and
// leaves faster, at 8.0.
void c10DiveBounce() {
    if (!animationEnded())
        return step();
    setPhase(10);
    u32 vx = generic::fixed(6.0), ax = generic::fixed(-0.25);
    const u8 d = self8(S10::kStartDirection) & 3;
    // The facing is flipped before the sign is chosen below, so the sign follows the new facing.
    // From facing 0 with bit 1 held, the facing becomes 1 and the speeds end as -8.0 with an
    // acceleration of 0.3125.
    if (d != 0 && (d & 2) != 0) {
        setSelf8(S10::kFacing, self8(S10::kFacing) ^ 1);
        vx = generic::fixed(8.0);
        ax = generic::fixed(-0.3125);
    }
    // The bounce goes backward.
    if (self8(S10::kFacing) != 0) {
        vx = 0u - vx;
        ax = 0u - ax;
    }
    c10SetMotion(vx, generic::fixed(6.0), ax, generic::fixed(-0.3125));
    animationSet1(0x0D);
}
// Moves from the bounce phase to the next row and starts one of three attacks. The downward speed
// replaces what the bounce had left, while the x motion is kept.
void startDiveFollowUp(u32 choice) {
    advancePhase();
    // A negative level selects a second run of three animations, so choice 2 plays 0x39 there and
    // 0x13 otherwise.
    animationSet1((selfLevel() < 0 ? 0x37u : 0x11u) + choice);
    setSelf32(S10::kVelY, generic::fixed(-2.5));
    setSelf32(S10::kAccelY, generic::fixed(-0.125));
    gainGauge(2);
    run(&addMatchScore);
}
// The computer's follow-up: 1 in 16 frames, then a choice of 0, 1 or 2 (3 lets it pass).
bool c10CpuChoice(u32& choice) {
    run(&nextRandom);
    if ((gCpu.D0 & 15) != 0)
        return false;
    // A second draw is made for the choice, since the low bits of the first are known to be zero
    // at this point. With even draws a follow-up starts in about 3 of 64 tries.
    run(&nextRandom);
    choice = gCpu.D0 & 3;
    return choice != 3;
}
// Tests bits 8, 9 and 10 in that order, and the lowest one set wins: 0x0600 gives choice 1. When
// none is set the caller's choice is left unchanged and false is returned.
bool c10HumanChoice(u16 buttons, u32& choice) {
    for (u32 i = 0; i < 3; ++i) {
        if ((buttons & (0x100u << i)) != 0) {
            choice = i;
            return true;
        }
    }
    return false;
}
// One body serves both tables, with the source of the choice fixed at compile time. The human
// version may also drift while in the air.
template <bool Cpu> void c10DiveAfterBounce() {
    if (!Cpu)
        airDrift3();
    run(&moveAndTestLanding);
    if (c10Landed())
        return landDive(14);
    u32 choice = 0;
    // A follow-up is accepted only once the bounce has turned downward, and the landing test above
    // has already ruled out a start on the landing step.
    if (c10VertSpeed() < 0 &&
        (Cpu ? c10CpuChoice(choice) : c10HumanChoice(self16(S10::kThrowTurnInput), choice)))
        return startDiveFollowUp(choice);
    step();
}
// While the cue is set the character hangs in the air and is only animated. Once it clears, the
// fall uses the low landing test, which allows for a negative level.
void c10DiveFollowUpFall() {
    if (c10CueSet())
        return step();
    airDrift3();
    run(&moveAndTestLandingLow);
    if (!c10Landed())
        return step();
    setPhase(14);
    run(&requestVoice230);
    c10ToFloor();
    setSelf8(S10::kMoveActive, 0);
    animationSet1(0x30);
}
// Phase 14 is the eighth row, the one every landing in this move goes to. The computer's table
// below must keep the same order, as the shared routines set the same phase numbers.
constexpr Routine kC10DiveRows[] = {&c10DiveStart,        &c10DiveTakeOff,
                                    &c10DiveRise,         &c10DiveFall,
                                    &c10DiveBounce,       &c10DiveAfterBounce<false>,
                                    &c10DiveFollowUpFall, &animateToNeutralWithCancel};
constexpr RoutineTable kC10DiveTable{kC10DiveRows, "slot 10 move 2 phases"};
constexpr Routine kC10CpuDiveRows[] = {
    &c10DiveStart,  &c10DiveTakeOff,           &c10DiveRise,         &c10DiveFall,
    &c10DiveBounce, &c10DiveAfterBounce<true>, &c10DiveFollowUpFall, &animateToNeutralWithCancel};
constexpr RoutineTable kC10CpuDiveTable{kC10CpuDiveRows, "slot 10 move 2 phases, computer"};

// --- move 4: the projectile ---

// The shot's timing: its power decays from the strength's speed.
void setShotTiming(BoardAddress shot) {
    using P = ProjectileTypeField;
    write8(shot + P::kPowerDelay, 2);
    write8(shot + P::kPowerPeriod, 8);
    write8(shot + P::kPower, static_cast<u8>(tableWord(D10::kShotSpeeds, 3, c10Half(), "c10ShotSpeeds")));
}
// Returns false and changes nothing in the player's record when no projectile object can be had.
// Otherwise the object, left in A4, copies side, strength, facing and position from the player,
// and the player's link and count are updated.
bool c10SpawnShot(u8 delay, bool delayed) {
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeProjectileObject))
        return false;
    using P = ProjectileTypeField;
    const BoardAddress p = gCpu.A4;
    write8(p + P::kActive, read8(p + P::kActive) + 1);
    write8(p + P::kObjectType, kC10ShotType);
    write8(p + P::kAttackerSlot, self8(S10::kAttackerSlot));
    write8(p + P::kPlayerSide, self8(S10::kPlayerSide));
    write8(p + P::kGaugeAttack, self8(S10::kGaugeAttack));
    write8(p + P::kStrengthCode, strength());
    write8(p + P::kCollisionClass, 0);
    write8(p + P::kEnhancedFlag, 0);
    write8(p + P::kCoordinateFrame, self8(S10::kCoordinateFrame));
    write8(p + P::kFacing, self8(S10::kFacing));
    write16(p + P::kPaletteMode, self16(S10::kPaletteMode));
    write16(p + P::kRowIndex, self16(S10::kRowIndex));
    write16(p + P::kX, self16(S10::kX));
    write16(p + P::kY, self16(S10::kY));
    write16(p + P::kHitsLeft, 0);
    write16(p + P::kOwner, wordFromAddress(player));
    // The delay field is written only for a delayed shot; the plain shot leaves whatever the
    // object already holds there.
    if (delayed)
        write8(p + P::kLaunchDelay, delay);
    // The link holds a single object, so when two shots are made it ends up naming the second,
    // while the count rises by two.
    setSelf16(S10::kProjectileLink, wordFromAddress(p));
    setSelf8(S10::kProjectileCount, self8(S10::kProjectileCount) + 1);
    setShotTiming(p);
    return true;
}
void c10ShotStart() {
    setPhase(2);
    setSelf8(S10::kMoveActive, 1);
    gainGauge(5);
    run(&addMatchScore);
    animationSet1(2 + c10Half());
}
// The phase is advanced and the cue cleared before the shot is made, so one cue fires once, and
// the move goes on even if no object was free.
void c10ShotLaunch() {
    if (c10CueSet()) {
        setPhase(4);
        setSelf8(S10::kFrameCue, 0);
        // The second shot needs the first to have succeeded, gauge mode to be active and enough of
        // the mode left. With a mode length of 20 and a companion length of 8 it is made with
        // delay 8; with a mode length of 7 it is not made.
        if (c10SpawnShot(0, false) && self8(S10::kGaugeModeActive) != 0 &&
            self16(S10::kModeLength) >= self16(S10::kCompanionLength))
            c10SpawnShot(static_cast<u8>(self16(S10::kCompanionLength)), true);
    }
    step();
}
// The active flag drops at cue 1, before the animation is over, so the end of the attack and the
// return to neutral are two separate moments.
void c10ShotEnd() {
    if (self8(S10::kFrameCue) == 1) {
        setSelf8(S10::kFrameCue, 0);
        setSelf8(S10::kMoveActive, 0);
    }
    if (animationEnded())
        return run(&returnToNeutral);
    run(&testOpponentState0CE);
    step();
}
constexpr Routine kC10ShotRows[] = {&c10ShotStart, &c10ShotLaunch, &c10ShotEnd};
constexpr RoutineTable kC10ShotTable{kC10ShotRows, "slot 10 move 4 phases"};

// --- move 6: the teleport to a screen place ---

void c10TeleportStart() {
    setPhase(2);
    setSelf8(S10::kTeleportByte, 0);
    run(&addMatchScore);
    animationSet1(8);
}
void c10Vanish() {
    step();
    if (c10CueSet()) {
        setSelf8(S10::kFrameCue, 0);
        setSelf8(S10::kPaletteEffect, kC10Hidden);
    }
    if (animationEnded()) {
        setPhase(4);
        setSelf8(S10::kScriptTimer, 12);
    }
}
// The counter acts when it falls below zero, not at zero: loaded with 12, it gives twelve calls of
// waiting and the thirteenth places the character.
void c10TeleportHidden() {
    const u8 left = static_cast<u8>(self8(S10::kScriptTimer) - 1);
    setSelf8(S10::kScriptTimer, left);
    if (static_cast<s8>(left) >= 0)
        return;
    setPhase(6);
    const u16 frameX = c10FrameX();
    const u16 place =
        tableWord(D10::kTeleportX, kC10ChoiceCount, self8(S10::kTeleportChoice) / 2u, "c10TeleportX");
    // The table gives a distance from one side of the frame, mirrored over a width of 384 for the
    // other facing. With the frame at 100 and an entry of 64, the new X is 164 for a nonzero
    // facing and 100 + 384 - 64 = 420 for facing 0.
    setSelf16(S10::kX, static_cast<u16>(self8(S10::kFacing) != 0 ? frameX + place : frameX + 384 - place));
    const BoardAddress o = selfOpponent();
    // An opponent touching the edge is shifted one pixel by its own facing and its contact byte
    // cleared, as that contact belongs to the positions before the teleport.
    if (read8(o + S10::kEdgeContact) != 0) {
        write16(o + S10::kX, static_cast<u16>(read16(o + S10::kX) + (read8(o + S10::kFacing) != 0 ? 1 : -1)));
        write8(o + S10::kEdgeContact, 0);
    }
    animationSet1(9);
}
// Also the last row of the move 8 variant, so both moves depend on it to turn the character and to
// undo the hidden palette byte on its cue.
void c10Reappear() {
    step();
    if (self8(S10::kFrameWord) == 1) {
        setSelf8(S10::kFrameWord, 0);
        faceOpponent();
    }
    if (c10CueSet()) {
        setSelf8(S10::kFrameCue, 0);
        setSelf8(S10::kPaletteEffect, 0);
    }
    if (animationEnded())
        run(&returnToNeutral);
}
constexpr Routine kC10TeleportRows[] = {&c10TeleportStart, &c10Vanish, &c10TeleportHidden, &c10Reappear};
constexpr RoutineTable kC10TeleportTable{kC10TeleportRows, "slot 10 move 6 phases"};

// --- the multi-hit dash of moves 8 and 0x16 ---

void c10DashSetUp(u32 counts, const char* name) {
    setSelf8(S10::kDamageMultiplier, 2);
    setSelf8(S10::kByte29E, 0xFF);
    setSelf8(S10::kToggle, 0);
    // The table holds a pair of bytes for each strength, first the hit count and then the
    // duration. Strength 4 reads bytes 4 and 5 of the 6.
    setSelf8(S10::kHitsLeft, tableByte(counts, 6, 2 * c10Half(), name));
    setSelf8(S10::kScriptTimer, tableByte(counts, 6, 2 * c10Half() + 1, name));
    setSelf8(S10::kNoGaugeEarned, 1);
    setSelf8(S10::kDashScratchA, 0);
    setSelf8(S10::kDashScratchB, 0);
    setSelf8(S10::kExclusiveRun, 0);
}
// An animation of 0 means that the current one goes on, which is how the rush uses it. The y speed
// and both accelerations are zeroed, so the dash runs level at constant speed.
void c10DashLaunch(u32 vx, u32 animation) {
    setPhase(4);
    setSelf8(S10::kAirborne, 1);
    setSelf8(S10::kAttackContact, 0);
    c10SetMotion(byFacing(vx), 0, 0, 0);
    if (animation != 0)
        animationSet1(animation);
}
// Shared by move 8 and the rush, which differ in the animations and in whether the end animation
// depends on the strength. Each call takes up a contact, counts down the time, tests for the end
// and only then moves.
template <u32 Finisher, u32 End, bool EndByStrength> void c10MultiHitDash() {
    if (self8(S10::kAttackContact) != 0) {
        setSelf8(S10::kAttackContact, 0);
        // The count has to pass below zero to start the finisher: loaded with 3, contacts one to
        // three leave 2, 1 and 0, and the fourth plays it. From then on the negative count keeps
        // the finisher from starting again.
        if (static_cast<s8>(self8(S10::kHitsLeft)) >= 0) {
            setSelf8(S10::kHitsLeft, self8(S10::kHitsLeft) - 1);
            if (static_cast<s8>(self8(S10::kHitsLeft)) < 0)
                animationSet1(Finisher);
        }
    }
    const u8 left = static_cast<u8>(self8(S10::kScriptTimer) - 1);
    setSelf8(S10::kScriptTimer, left);
    // Edge contact 1 pairs with facing 0 and contact 2 with facing 1. No contact wraps to 0xFF,
    // which matches neither, so only the edge in the matching direction stops the dash.
    const bool atEdge = self8(S10::kFacing) == static_cast<u8>(self8(S10::kEdgeContact) - 1);
    if (static_cast<s8>(left) < 0 || atEdge) {
        setPhase(6);
        run(&setByte0DBySideAndState);
        c10ToFloor();
        return animationSet1(End + (EndByStrength ? c10Half() : 0));
    }
    setSelf32(S10::kPosX, self32(S10::kPosX) + self32(S10::kVelX));
    run(&setByte0DBySideAndState);
    // The toggle swings between 1 and 0, so adding it raises the alternate counter on every second
    // call.
    setSelf8(S10::kToggle, self8(S10::kToggle) ^ 1);
    setSelf8(S10::kAlternate, self8(S10::kAlternate) + self8(S10::kToggle));
    step();
}

// --- move 8 ---

void c10DashStart() {
    setPhase(2);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    c10DashSetUp(D10::kDashCounts, "c10DashCounts");
    run(&spawnTrailEffect17);
    animationSet1(0x26 + c10Half());
}
// The animation's cue steers the wind-up: a negative value launches the dash, 2 sets the freeze
// and 1 makes the burst. Only cue 1 is cleared here, which keeps the burst from repeating; the
// freeze is set again on each call that still finds 2.
void c10DashWindUp() {
    step();
    const u8 cue = self8(S10::kFrameCue);
    if (static_cast<s8>(cue) < 0)
        return c10DashLaunch(generic::fixed(9.0), 0x29 + c10Half());
    if (cue == 2)
        return c10FreezeSet(D10::kDashFreeze, "c10DashFreeze");
    if (cue == 1) {
        setSelf8(S10::kFrameCue, 0);
        c10Burst(0x2F, 0x41);
    }
}
constexpr Routine kC10DashRows[] = {&c10DashStart, &c10DashWindUp, &c10MultiHitDash<0x2C, 0x2D, true>,
                                    &finishMoveToNeutral};
constexpr RoutineTable kC10DashTable{kC10DashRows, "slot 10 move 8 phases"};

void c10VariantStart() {
    setPhase(2);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    setSelf8(S10::kDamageMultiplier, 2);
    setSelf8(S10::kByte29E, 0xFF);
    setSelf8(S10::kNoGaugeEarned, 1);
    setSelf8(S10::kByte2AF, 1);
    setSelf8(S10::kAttackContact, 0);
    setSelf32(S10::kAccelX, 0);
    setSelf32(S10::kVelY, 0);
    setSelf32(S10::kAccelY, 0);
    setSelf8(S10::kDashScratchA, 0);
    setSelf8(S10::kDashScratchB, 0);
    setSelf8(S10::kExclusiveRun, 0);
    run(&spawnTrailCopiesB);
    const u16 frameX = c10FrameX();
    const u16 target = self8(S10::kFacing) != 0 ? frameX : static_cast<u16>(frameX + 448);
    // Aims at a side of the frame in sixteenths of the distance, in whole pixels only. With the
    // frame at 100 and X at 300, facing 0 heads for 548 and 248 >> 4 gives 15 pixels; a nonzero
    // facing heads for 100 and -200 >> 4 rounds down to -13.
    setSelf32(S10::kVelX, static_cast<u32>(static_cast<s32>(static_cast<s16>(target - self16(S10::kX))) >> 4)
                              << 16);
    animationSet1(0x31);
}
// Slides toward the frame's side on every call while the animation plays. When it ends, the travel
// state is set up first and the projectile requested last, so without a free object the character
// still travels on, just with no shot.
void c10VariantLaunch() {
    step();
    setSelf32(S10::kPosX, self32(S10::kPosX) + self32(S10::kVelX));
    if (animationEnded()) {
        setPhase(4);
        setSelf8(S10::kAirborne, 1);
        setSelf16(S10::kHoverCount, 96);
        setSelf32(S10::kVelX, byFacing(generic::fixed(9.0)));
        setSelf8(S10::kByte2AF, 0);
        setSelf8(S10::kOnScreen, 0);
        const BoardAddress player = gCpu.A6;
        if (!ask(&takeProjectileObject))
            return;
        using P = ProjectileTypeField;
        const BoardAddress p = gCpu.A4;
        write8(p + P::kActive, read8(p + P::kActive) + 1);
        write8(p + P::kObjectType, kC10VariantShotType);
        write8(p + P::kAttackerSlot, self8(S10::kAttackerSlot));
        write8(p + P::kPlayerSide, self8(S10::kPlayerSide));
        write8(p + P::kGaugeAttack, self8(S10::kGaugeAttack));
        write8(p + P::kStrengthCode, strength());
        // Gives 4, 6 or 8 hits for strengths 0, 2 and 4, where the shot of move 4 stores 0 in this
        // field.
        write16(p + P::kHitsLeft, static_cast<u16>(strength() + 4));
        write8(p + P::kCollisionClass, 10);
        write8(p + P::kEnhancedFlag, 1);
        write8(p + P::kCoordinateFrame, self8(S10::kCoordinateFrame));
        write8(p + P::kFacing, self8(S10::kFacing));
        write16(p + P::kPaletteMode, self16(S10::kPaletteMode));
        write16(p + P::kRowIndex, self16(S10::kRowIndex));
        write16(p + P::kX, self16(S10::kX));
        write16(p + P::kY, self16(S10::kY));
        write16(p + P::kOwner, wordFromAddress(player));
        setSelf16(S10::kProjectileLink, wordFromAddress(p));
        setSelf8(S10::kProjectileCount, self8(S10::kProjectileCount) + 1);
        return;
    }
    if (self8(S10::kFrameCue) == 2)
        return c10FreezeSet(D10::kVariantFreeze, "c10VariantFreeze");
    if (self8(S10::kFrameCue) == 1) {
        setSelf8(S10::kFrameCue, 0);
        c10Burst(0x2F, 0x41);
    }
}
// Moves first and counts after, so a hover count of 96 gives 97 steps. The end undoes what the
// launch set, puts the character on the floor, turns it to the opponent and leaves it hidden for
// c10Reappear to show.
void c10VariantTravel() {
    setSelf32(S10::kPosX, self32(S10::kPosX) + self32(S10::kVelX));
    const u16 left = static_cast<u16>(self16(S10::kHoverCount) - 1);
    setSelf16(S10::kHoverCount, left);
    if (static_cast<s16>(left) >= 0)
        return;
    setPhase(6);
    setSelf8(S10::kNoGaugeEarned, 0);
    faceOpponent();
    setSelf8(S10::kOnScreen, 1);
    setSelf8(S10::kAirborne, 0);
    setSelf8(S10::kPaletteEffect, kC10Hidden);
    setSelf16(S10::kY, self16(S10::kFloorY));
    animationSet1(9);
}
constexpr Routine kC10VariantRows[] = {&c10VariantStart, &c10VariantLaunch, &c10VariantTravel, &c10Reappear};
constexpr RoutineTable kC10VariantTable{kC10VariantRows, "slot 10 move 8 phases, variant"};
// The variant byte is read on every call, so it has to keep its value for the whole move: both
// tables have four rows, and a change midway would go on in the other table at the same phase.
void c10DashMove() {
    dispatchMovePhase(self8(S10::kVariant) != 0 ? kC10VariantTable : kC10DashTable);
}

// --- move 0x0A: the hopping multi-hit ---

void c10HoppingStart() {
    setPhase(2);
    setSelf8(S10::kNoGaugeEarned, 1);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    setSelf8(S10::kAirborne, 1);
    setSelf8(S10::kExclusiveRun, 0);
    c10SetMotion(byFacing(generic::fixed(8.0)), generic::fixed(2.5), byFacing(generic::fixed(-0.25)),
                 generic::fixed(-0.25));
    gCpu.D0 = static_cast<u16>(-0x19);
    gCpu.D1 = 0x44;
    run(&spawnEffect7ByStrength);
    run(&spawnTrailCopiesB);
    animationSet1(0x1D + c10Half());
}
// Movement happens only when the cue is 0 and the frame word is not 1; any other cue holds the
// character in place. The exclusive-run byte is set first on each call and then cleared again by
// the freeze or by the moving path.
void c10HoppingRise() {
    step();
    setSelf8(S10::kExclusiveRun, self8(S10::kForceStrong) != 0 ? 1 : 0xFF);
    const u8 cue = self8(S10::kFrameCue);
    if (cue == 2)
        return c10FreezeSet(D10::kBounceFreeze, "c10BounceFreeze");
    if (cue != 0)
        return;
    setSelf8(S10::kExclusiveRun, 0);
    if (self8(S10::kFrameWord) == 1)
        return;
    run(&moveXYWorldB);
    if (static_cast<u16>(self16(S10::kY)) > self16(S10::kFloorY))
        return;
    setPhase(4);
    run(&requestVoice230);
    c10SetMotion(byFacing(generic::fixed(10.0)), generic::fixed(2.5), byFacing(generic::fixed(-0.0625)),
                 generic::fixed(-0.1875));
    animationSet1(0x20 + c10Half());
}
// The second landing splits by strength. Strength 4 goes on to the slide in phases 6 and 8, while
// the others jump to phase 10, the closing row, with an animation of their own.
void c10HoppingBounce() {
    run(&moveXYWorldB);
    if (static_cast<u16>(self16(S10::kY)) > self16(S10::kFloorY))
        return step();
    c10ToFloor();
    run(&requestVoice230);
    if (strength() == 4) {
        setPhase(6);
        return animationSet1(0x23);
    }
    setPhase(10);
    animationSet1(strength() == 0 ? 0x24 : 0x25);
}
void c10HoppingSlideStart() {
    if (c10CueSet()) {
        setPhase(8);
        setSelf32(S10::kVelX, byFacing(generic::fixed(14.0)));
        setSelf32(S10::kAccelX, byFacing(generic::fixed(-0.5)));
    }
    step();
}
void c10HoppingSlide() {
    setSelf32(S10::kPosX, self32(S10::kPosX) + self32(S10::kVelX));
    setSelf32(S10::kVelX, self32(S10::kVelX) + self32(S10::kAccelX));
    // The test is for exactly zero, so the start speed must be a multiple of the deceleration.
    // From 14.0 in steps of 0.5 it is met on the 28th call, after 203 pixels; a pair that does not
    // divide evenly would pass zero and send the slide backward.
    if (self32(S10::kVelX) == 0) {
        setPhase(10);
        setSelf16(S10::kPosX, 0);
        setSelf8(S10::kFrameTimer, 1);
        step();
    }
    step();
}
constexpr Routine kC10HoppingRows[] = {&c10HoppingStart,      &c10HoppingRise,  &c10HoppingBounce,
                                       &c10HoppingSlideStart, &c10HoppingSlide, &finishMoveToNeutral};
constexpr RoutineTable kC10HoppingTable{kC10HoppingRows, "slot 10 move 0x0A phases"};

// --- move 0x0C: the aimed jump ---

void c10JumpStart() {
    setPhase(2);
    setSelf8(S10::kAttackContact, 0);
    run(&addMatchScore);
    const s32 dx = static_cast<s32>(read32(selfOpponent() + S10::kPosX) - self32(S10::kPosX));
    // Covers the distance in 32 steps without the dive's extra 12 pixels, so 96 pixels give 3.0 a
    // step.
    setSelf32(S10::kVelX, static_cast<u32>(dx >> 5));
    setSelf32(S10::kAccelX, 0);
    setSelf32(S10::kVelY, generic::fixed(6.0));
    setSelf32(S10::kAccelY, generic::fixed(-0.3125));
    run(&aimAtOpponent);
    animationSet1(0x0A);
}
// Turns by the side the opponent is on and jumps away from it: an opponent to the right, or at the
// same X, gives facing 1 and a speed of -7.0. The fresh speeds replace those of the jump.
void startBounceFollowUp(u32 choice) {
    setPhase(6);
    animationSet1(0x14 + choice);
    const bool towardRight =
        static_cast<s16>(read16(selfOpponent() + S10::kX)) >= static_cast<s16>(self16(S10::kX));
    setSelf8(S10::kFacing, towardRight ? 1 : 0);
    u32 vx = generic::fixed(7.0), ax = generic::fixed(-0.25);
    if (towardRight) {
        vx = 0u - vx;
        ax = 0u - ax;
    }
    c10SetMotion(vx, generic::fixed(3.5), ax, generic::fixed(-0.25));
    gainGauge(6);
    run(&addMatchScore);
}
// Takes a follow-up only near the top of the jump, while the vertical speed is close to zero, in
// contrast to the dive, which waits for the fall. The human's choice comes from the pressed
// buttons.
template <bool Cpu> void c10JumpFlight() {
    run(&moveAndTestLanding);
    if (c10Landed())
        return landDive(8);
    const s16 vy = c10VertSpeed();
    const s16 window = Cpu ? 4 : 5;
    u32 choice = 0;
    if (vy >= -window && vy <= window &&
        (Cpu ? c10CpuChoice(choice) : c10HumanChoice(self16(S10::kPressedButtons), choice)))
        return startBounceFollowUp(choice);
    step();
}
// Drift is allowed only after the cue has cleared, and a landing on the same call comes first, so
// the character never drifts after touching down.
void c10JumpFollowUpFall() {
    run(&moveAndTestLanding);
    if (c10Landed())
        return landDive(8);
    if (!c10CueSet())
        airDrift4();
    step();
}
constexpr Routine kC10JumpRows[] = {&c10JumpStart, &c10DiveTakeOff, &c10JumpFlight<false>,
                                    &c10JumpFollowUpFall, &finishMoveToNeutral};
constexpr RoutineTable kC10JumpTable{kC10JumpRows, "slot 10 move 0x0C phases"};
constexpr Routine kC10CpuJumpRows[] = {&c10JumpStart, &c10DiveTakeOff, &c10JumpFlight<true>,
                                       &c10JumpFollowUpFall, &finishMoveToNeutral};
constexpr RoutineTable kC10CpuJumpTable{kC10CpuJumpRows, "slot 10 move 0x0C phases, computer"};

// --- move 0x0E: the counter pose ---

void c10CounterTurn() {
    if (!animationEnded())
        return step();
    setPhase(4);
    animationSet1(0x1A);
}
void c10CounterEnd() {
    if (!animationEnded())
        return step();
    // The flag is dropped only here, when the closing animation is over, so it must not be left
    // set if another way out of this move is added.
    setSelf8(S10::kCounterHittable, 0);
    run(&returnToNeutral);
}
constexpr Routine kC10CounterRows[] = {&advanceAndSpawnEffect5, &c10CounterTurn, &c10CounterEnd};
constexpr RoutineTable kC10CounterTable{kC10CounterRows, "slot 10 move 0x0E phases"};

// --- move 0x10: the taunt ---

void c10TauntStart() {
    setPhase(2);
    setSelf8(S10::kMoveActive, 1);
    // The permission count is spent only when the gauge attack byte is zero; otherwise the move
    // costs nothing.
    if (self8(S10::kGaugeAttack) == 0)
        setSelf8(S10::kSetupPermission, self8(S10::kSetupPermission) - 1);
    setSelf8(S10::kCounterHittable, 0);
    setSelf8(S10::kCrouchPosture, 0);
    animationSet1((self8(S10::kStartDirection) & 2) != 0 ? 0x18 : 0x17);
}
constexpr Routine kC10TauntRows[] = {&c10TauntStart, &finishMoveToNeutral};
constexpr RoutineTable kC10TauntTable{kC10TauntRows, "slot 10 move 0x10 phases"};

// --- move 0x12: the teleport behind the opponent ---

void c10BehindTest() {
    if (!animationEnded())
        return step();
    const BoardAddress o = selfOpponent();
    const s32 dx = static_cast<s16>(read16(o + S10::kX) - self16(S10::kX));
    const s32 dy = static_cast<s16>(read16(o + S10::kY) - self16(S10::kY));
    // Out of range, or with projectile contact, the move skips phase 4 and the character reappears
    // where it stands. The limits themselves still pass: 160 across and 96 up or down teleports,
    // 161 across does not.
    if ((dx < 0 ? -dx : dx) > 160 || (dy < 0 ? -dy : dy) > 96 || self8(S10::kProjectileContact) != 0) {
        setPhase(6);
        setSelf8(S10::kPaletteEffect, kC10Hidden);
        setSelf8(S10::kInvulnerableTimer, 8);
        return animationSet1(0x1C);
    }
    setPhase(4);
    animationSet1(0x1B);
}
void c10BehindVanish() {
    if (c10CueSet()) {
        setSelf8(S10::kFrameCue, 0);
        setSelf8(S10::kPaletteEffect, kC10Hidden);
    }
    if (!animationEnded())
        return step();
    setPhase(6);
    const BoardAddress o = selfOpponent();
    const u8 facing = read8(o + S10::kFacing);
    setSelf8(S10::kFacing, facing);
    // Copies the opponent's facing and stands 112 pixels to the side given by it. With the
    // opponent at 300, facing 0 gives 412 and any other facing gives 188; the height is not
    // changed.
    setSelf16(S10::kX, static_cast<u16>(read16(o + S10::kX) + (facing != 0 ? -112 : 112)));
    animationSet1(0x1C);
}
void c10BehindAppear() {
    if (c10CueSet()) {
        setSelf8(S10::kFrameCue, 0);
        setSelf8(S10::kPaletteEffect, 0);
    }
    if (animationEnded())
        return run(&returnToNeutral);
    step();
}
constexpr Routine kC10BehindRows[] = {&advanceAndSpawnEffect5, &c10BehindTest, &c10BehindVanish,
                                      &c10BehindAppear};
constexpr RoutineTable kC10BehindTable{kC10BehindRows, "slot 10 move 0x12 phases"};

// --- move 0x14: the gauge-mode activation ---

void c10ActivationFlash() {
    // Waits for the animation's frame word, then advances at once, so the effect is made a single
    // time. Its offset in D0 and D1 depends on whether the character is in the air.
    if (self8(S10::kFrameWord) != 0) {
        setPhase(4);
        setSelf8(S10::kExclusiveRun, 0xFF);
        setSelf8(S10::kScriptTimer, 30);
        gCpu.D0 = static_cast<u16>(airborne() ? -0x1D : 0);
        gCpu.D1 = airborne() ? 0x56 : 0x59;
        run(&spawnEffect43);
        run(&clearCommandStatesB);
    }
    step();
}
constexpr Routine kC10ActivationRows[] = {&startGaugeModeActivation, &c10ActivationFlash,
                                          &finishGaugeModeActivation};
constexpr RoutineTable kC10ActivationTable{kC10ActivationRows, "slot 10 move 0x14 phases"};

// --- move 0x16: the rush ---

void c10RushStart() {
    setPhase(2);
    gainGauge(5);
    run(&addMatchScore);
    c10DashSetUp(D10::kRushCounts, "c10RushCounts");
    animationSet1(0x3A);
}
// Only a negative cue starts the dash; there is no burst or freeze as in move 8. The speed comes
// from a table by strength.
void c10RushWindUp() {
    step();
    if (static_cast<s8>(self8(S10::kFrameCue)) < 0)
        c10DashLaunch(tableLong(D10::kRushSpeed, 3, c10Half(), "c10RushSpeed"), 0);
}
constexpr Routine kC10RushRows[] = {&c10RushStart, &c10RushWindUp, &c10MultiHitDash<0x3B, 0x3C, false>,
                                    &finishMoveToNeutral};
constexpr RoutineTable kC10RushTable{kC10RushRows, "slot 10 move 0x16 phases"};

// Gives each phase table a plain function of its own, since a row of the move table can hold only
// a routine without arguments.
template <const RoutineTable& Table> void c10Phases() {
    dispatchMovePhase(Table);
}

// Row n serves move number 2n, from 0 to 0x16, so the order is fixed by the move numbers and a row
// cannot be left out or moved.
constexpr Routine kC10MoveRows[] = {
    &c10Phases<kC10HopTable>,
    &c10Phases<kC10DiveTable>,
    &c10Phases<kC10ShotTable>,
    &c10Phases<kC10TeleportTable>,
    &c10DashMove,
    &c10Phases<kC10HoppingTable>,
    &c10Phases<kC10JumpTable>,
    &c10Phases<kC10CounterTable>,
    &c10Phases<kC10TauntTable>,
    &c10Phases<kC10BehindTable>,
    &c10Phases<kC10ActivationTable>,
    &c10Phases<kC10RushTable>,
};
constexpr RoutineTable kC10MoveTable{kC10MoveRows, "slot 10 moves"};
// Must keep the order of the table above. Only the dive and the aimed jump differ, as they alone
// let the computer choose follow-ups at random.
constexpr Routine kC10CpuMoveRows[] = {
    &c10Phases<kC10HopTable>,
    &c10Phases<kC10CpuDiveTable>,
    &c10Phases<kC10ShotTable>,
    &c10Phases<kC10TeleportTable>,
    &c10DashMove,
    &c10Phases<kC10HoppingTable>,
    &c10Phases<kC10CpuJumpTable>,
    &c10Phases<kC10CounterTable>,
    &c10Phases<kC10TauntTable>,
    &c10Phases<kC10BehindTable>,
    &c10Phases<kC10ActivationTable>,
    &c10Phases<kC10RushTable>,
};
constexpr RoutineTable kC10CpuMoveTable{kC10CpuMoveRows, "slot 10 moves, computer"};

} // namespace

// Moves one step, then reports a landing in the carry flag and clears D0. Both a downward speed
// and a height under the floor are needed, so a take-off from the floor is not taken for a
// landing. A height equal to the floor does not count yet.
void moveAndTestLanding() {
    run(&moveXYWorldB);
    const bool landed = static_cast<s32>(self32(S10::kVelY)) < 0 && self16(S10::kY) < self16(S10::kFloorY);
    gCpu.D0 = 0;
    gCpu.flagCarry = landed ? 1 : 0;
}

// With a negative level the character must sink 24 pixels further before it counts as landed. For
// a floor at 40, the first landing height is 39 normally and 15 at a negative level.
void moveAndTestLandingLow() {
    run(&moveXYWorldB);
    const u16 y = static_cast<u16>(self16(S10::kY) + (selfLevel() < 0 ? 24 : 0));
    const bool landed = static_cast<s32>(self32(S10::kVelY)) < 0 && y < self16(S10::kFloorY);
    gCpu.D0 = 0;
    gCpu.flagCarry = landed ? 1 : 0;
}

// Adds to the y speed already stored a lift that depends on how high the opponent's aim point lies
// above the character. Callers must therefore set their base speed first, and calling it twice
// would add the lift twice.
void aimAtOpponent() {
    const BoardAddress o = selfOpponent();
    // Picks the block of heights by the opponent's posture: 0 in the air, 1 crouching, 2 standing.
    // Being airborne is tested first and outweighs the crouch byte.
    const u32 table = read8(o + S10::kAirborne) != 0 ? 0 : read8(o + S10::kCrouchPosture) != 0 ? 1 : 2;
    const u16 h =
        tableWord(D10::kAimHeights, 3 * kC10AimHeightCount,
                  kC10AimHeightCount * table + (read8(o + S10::kCharacterSlot) & 31), "c10AimHeights");
    setSelf16(S10::kAimHeight, h);
    u32 dh = (static_cast<u32>(h) << 16) + read32(o + S10::kPosY) - self32(S10::kPosY);
    // The lift stops at 144.0; a negative difference reads as the largest.
    if (dh > generic::fixed(144.0))
        dh = generic::fixed(144.0);
    // Spreads the lift over 32 steps: a difference of 64.0 adds 2.0, and the cap of 144.0 adds
    // 4.5. The dive's 8.0 can thus grow to 12.5 and the jump's 6.0 to 10.5.
    setSelf32(S10::kVelY, self32(S10::kVelY) + static_cast<u32>(static_cast<s32>(dh) >> 5));
}

void c10MoveDispatcher() {
    dispatchMove(kC10MoveTable);
}

void c10CpuMoveDispatcher() {
    dispatchMove(kC10CpuMoveTable);
}

} // namespace board
