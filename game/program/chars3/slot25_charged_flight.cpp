/*
 * Runs two moves of slot 25 as phase tables: a flash, a hop and a held charge that releases into a
 * level flight, and a back hop that lands into a leap. Each step handles one frame and hands over
 * by setting the phase, which counts in twos, so phase 0x0A runs the sixth row. The steps share
 * state only through the player record, where kMoveTimer serves in turn as the charge, flight and
 * recovery count.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot25_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the charged flight (move 0x0A) and the hop and leap (move 0x0C).
namespace board::slot25::charged_flight {

namespace {

using namespace generic;
using S25 = Slot25Field;
using D25 = Slot25Data;

constexpr u8 kGrabGuard = 2;
constexpr u8 kChargeFrames = 90, kFlightFrames = 30, kRecoveryFrames = 14;
constexpr u8 kPropType = 39, kChargeProp = 24;
constexpr u8 kGaugeIndex = 3;

s8 cue() {
    return static_cast<s8>(self8(S25::kFrameCue));
}
u32 row() {
    return checkedTableIndex(strength() / 2u, 3, "slot 25 flight strength");
}
// A row is four longs in the order vx, ax, vy, ay, unlike the jump sets, which keep both
// velocities first.
void motion(u32 at) {
    setSelf32(S25::kVelX, read32(at));
    setSelf32(S25::kAccelX, read32(at + 4));
    setSelf32(S25::kVelY, read32(at + 8));
    setSelf32(S25::kAccelY, read32(at + 12));
}
bool edgeAhead() {
    return ((self8(S25::kEdgeContact) >> (self8(S25::kFacing) & 7)) & 1) != 0;
}
// fallStep stays on the left because it must run on every call; the velocity only decides whether
// its landing counts.
bool landedFalling() {
    return fallStep() && static_cast<s32>(self32(S25::kVelY)) < 0;
}

// --- move 0x0A ---

void flightStart() {
    setPhase(2);
    setSelf8(S25::kHitTestDelay, kGrabGuard);
    setSelf8(S25::kCrouchPosture, 0);
    setSelf8(S25::kAttackContact, 0);
    run(&spawnTrailCopiesB);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    animationSet1(strength() + 51u);
}
void flightFlash() {
    setSelf8(S25::kHitTestDelay, kGrabGuard);
    if (cue() < 0) {
        setPhase(4);
        setSelf8(S25::kExclusiveRun, self8(S25::kForceStrong) != 0 ? 1 : 0xFF);
        gCpu.D0 = static_cast<u32>(-42);
        gCpu.D1 = 43;
        run(&spawnEffect7ByStrength);
    }
    step();
}
void flightFreeze() {
    setSelf8(S25::kHitTestDelay, kGrabGuard);
    // Stepping before the test ends the freeze in the same frame the animation leaves its negative
    // cue.
    step();
    if (cue() < 0)
        return;
    setPhase(6);
    setSelf8(S25::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    // A forced-strong move takes entry 3, which holds 0, while strengths 0, 2 and 4 get 4, 16 and
    // 35.
    const u32 i = self8(S25::kForceStrong) != 0 ? kGaugeIndex : strength() / 2u;
    setSelf8(S25::kInvulnerableTimer,
             read8(chars3Data(D25::kChargeSafe + checkedTableIndex(i, 4, "slot 25 charge safety"))));
}
void flightHop() {
    if (self8(S25::kFrameWord) == 0) {
        setPhase(8);
        setSelf8(S25::kAirborne, 1);
        motion(chars3Data(D25::kChargeHop + 16 * row()));
    }
    step();
}
void flightHopLanding() {
    run(&moveForwardX);
    if (fallStep()) {
        setPhase(0x0A);
        landOnFloor();
        setSelf8(S25::kMoveTimer, kChargeFrames);
        run(&requestVoice230);
    }
    step();
}
void release() {
    setPhase(0x0C);
    if (selfLevel() < 0)
        faceOpponent();
    // A contact left from the hop would otherwise use up one of the flight's hits on its first
    // frame.
    setSelf8(S25::kAttackContact, 0);
    setSelf32(S25::kVelY, 0);
    setSelf32(S25::kAccelY, 0);
    // The launch animation at the charge's frame offset, with the charge's frame timer.
    setSelf8(S25::kSavedFrameTimer, self8(S25::kFrameTimer));
    // The table holds signed 16-bit offsets from its own start, so entry 54 is the word at byte
    // 108. Adding the charge's current frame offset enters the launch animation at the matching
    // frame instead of its first.
    const BoardAddress table = self32(S25::kAnimationTable1);
    const u32 n = 52u + strength();
    const u16 offset = static_cast<u16>(self8(S25::kFrameWord) << 8 | self8(S25::kFrameCue));
    gCpu.A0 = table + static_cast<u32>(static_cast<s16>(read16(table + 2 * n))) + offset;
    run(&loadPlayerFrame);
    setSelf8(S25::kFrameTimer, self8(S25::kSavedFrameTimer));
    // Read before kMoveTimer is reused for the flight. A longer hold launches faster: 45 left at
    // strength 2 is band 1, row 1, byte 16 of the table, a speed of 10.0.
    const u8 left = self8(S25::kMoveTimer);
    const u32 band = left >= 60 ? 0 : left >= 30 ? 1 : 2;
    setSelf32(S25::kVelX, read32(chars3Data(D25::kLaunchSpeed + 12 * band + 4 * row())));
    setSelf32(S25::kAccelX, fixed(-0.0625));
    setSelf8(S25::kFlightHitsLeft, read8(chars3Data(D25::kFlightHits + row())));
    setSelf8(S25::kMoveTimer, kFlightFrames);
    gCpu.D0 = 19;
    run(&requestMoveSound);
}
// A computer fails this at once, so it releases on its first charge frame with 90 left, in the
// slowest band.
bool charging() {
    return read8(workRamGlobal(WorkRamGlobals::kRoundOver)) == 0 && self8(S25::kPushContact) == 0 &&
           !selfIsCpu() && (self8(S25::kHeldButtons) & self8(S25::kButtonWeight)) != 0;
}
// While the starting button stays held, the charge counts down, with an effect every 16 frames.
void charge() {
    step();
    if (!charging())
        return release();
    const u8 left = static_cast<u8>(self8(S25::kMoveTimer) - 1);
    setSelf8(S25::kMoveTimer, left);
    if (left == 0)
        return release();
    // A full charge passes 80, 64, 48, 32 and 16, which makes five effects; 0 has already gone to
    // release.
    if ((left & 0x0F) != 0)
        return;
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return;
    const BoardAddress e = gCpu.A4;
    write8(e + EffectField::kActive, 1);
    write8(e + EffectField::kOnScreen, 0);
    write8(e + EffectField::kObjectType, kPropType);
    write8(e + EffectField::kObjectSubtype, kChargeProp);
    write16(e + EffectField::kOwner, wordFromAddress(player));
}
void flightEnd() {
    setPhase(0x10);
    setSelf8(S25::kMoveTimer, kRecoveryFrames);
    animationSet1(strength() + 7u);
}
void flight() {
    if (edgeAhead())
        return flightEnd();
    // From 30 the count gives 30 frames of travel, 29 down to 0, and the next frame ends the
    // flight.
    const u8 t = static_cast<u8>(self8(S25::kMoveTimer) - 1);
    setSelf8(S25::kMoveTimer, t);
    if (static_cast<s8>(t) < 0)
        return flightEnd();
    if (self8(S25::kAttackContact) != 0) {
        setSelf8(S25::kAttackContact, 0);
        // The allowance is what the flight survives: strength 0 has 1, so the first contact leaves
        // 0 and flies on, and the second gives -1 and the knock-back.
        const u8 hits = static_cast<u8>(self8(S25::kFlightHitsLeft) - 1);
        setSelf8(S25::kFlightHitsLeft, hits);
        if (static_cast<s8>(hits) < 0) {
            setPhase(0x0E);
            setSelf8(S25::kAirborne, 1);
            setSelf8(S25::kHitPassSkip, 1);
            slot25KnockBack();
            return step();
        }
    }
    run(&moveForwardX);
    step();
}
void flightKnockedBack() {
    run(&moveForwardX);
    if (!fallStep())
        return step();
    setPhase(0x10);
    landOnFloor();
    // A count of 0 goes negative at once, so this path leaves when the animation ends, without the
    // 14 frames of a normal finish.
    setSelf8(S25::kMoveTimer, 0);
    animationSet1(strength() + 7u);
}
void flightRecover() {
    if (!animationEnded())
        return step();
    const u8 t = static_cast<u8>(self8(S25::kMoveTimer) - 1);
    setSelf8(S25::kMoveTimer, t);
    if (static_cast<s8>(t) < 0)
        enterPlayerState04();
}
// A row's place times two is its phase, so inserting a row shifts the numbers that the steps pass
// to setPhase.
constexpr Routine kMove0ARows[] = {&flightStart, &flightFlash,       &flightFreeze,
                                   &flightHop,   &flightHopLanding,  &charge,
                                   &flight,      &flightKnockedBack, &flightRecover};
constexpr RoutineTable kMove0ATable{kMove0ARows, "slot 25 move 0x0A"};

// --- move 0x0C ---

void hopStart() {
    setPhase(2);
    setSelf8(S25::kByte0CE, 1);
    gainGauge(6);
    run(&addMatchScore);
    setSelf8(S25::kBasicStarted, 0);
    // leap() tests this phases later; an old contact would turn the leap into a rebound straight
    // away.
    setSelf8(S25::kAttackContact, 0);
    setSelf16(S25::kPosY, 0);
    motion(chars3Data(D25::kBackHop));
    animationSet1(strength() + 21u);
}
void hopTakeOff() {
    step();
    if (cue() == 0)
        return;
    setPhase(4);
    setSelf8(S25::kAirborne, 1);
    // hopBack steps the animation only while the cue is 0, so a take-off cue left here would hold
    // that frame for the whole hop.
    setSelf8(S25::kFrameCue, 0);
}
void hopBack() {
    if (cue() == 0)
        step();
    run(&moveForwardX);
    if (!landedFalling())
        return;
    setPhase(6);
    landOnFloor();
    // Cuts short the frame held during the hop, so leapTakeOff need not wait out its time.
    setSelf8(S25::kFrameTimer, 1);
    run(&requestVoice230);
}
void leapTakeOff() {
    step();
    if (cue() == 0)
        return;
    setPhase(8);
    setSelf8(S25::kAirborne, 1);
    setSelf8(S25::kFrameCue, 0);
    setSelf16(S25::kY, static_cast<u16>(self16(S25::kY) + 40));
    motion(chars3Data(D25::kLeap + 16 * row()));
}
void leapFlight() {
    step();
    run(&moveForwardX);
    if (!landedFalling())
        return;
    setPhase(0x0C);
    landOnFloor();
    setSelf8(S25::kFrameTimer, 1);
    setSelf16(S25::kLandingTimer, read16(chars3Data(D25::kLandingWait + 2 * row())));
    animationSet1(strength() + 22u);
}
// Only the leap itself rebounds off a hit.
void leap() {
    if (self8(S25::kAttackContact) == 0)
        return leapFlight();
    // The contact frame only swaps the velocities. Phase 0x0A runs leapFlight directly, which does
    // not look at the contact, so there is one rebound at most.
    setPhase(0x0A);
    motion(chars3Data(D25::kRebound));
    setSelf16(S25::kPosX, 0);
    setSelf16(S25::kPosY, 0);
}
void landingWait() {
    if (!animationEnded())
        return step();
    // Strength 4 starts at 3 and counts 2, 1, 0, -1, so neutral returns on the fourth frame
    // counted after the animation ends.
    const u16 t = static_cast<u16>(self16(S25::kLandingTimer) - 1);
    setSelf16(S25::kLandingTimer, t);
    if (static_cast<s16>(t) < 0)
        returnToNeutral();
}
constexpr Routine kMove0CRows[] = {&hopStart, &hopTakeOff, &hopBack,    &leapTakeOff,
                                   &leap,     &leapFlight, &landingWait};
constexpr RoutineTable kMove0CTable{kMove0CRows, "slot 25 move 0x0C"};

} // namespace

} // namespace board::slot25::charged_flight

namespace board {

void slot25Move0A() {
    dispatchMovePhase(slot25::charged_flight::kMove0ATable);
}
void slot25Move0C() {
    dispatchMovePhase(slot25::charged_flight::kMove0CTable);
}

} // namespace board
