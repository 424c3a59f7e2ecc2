/*
 * Runs three command grabs as phase machines, with a phase number equal to twice its table row.
 * Each tests for a grab, leaps with the opponent pinned, slams on landing, then throws and lands
 * apart. When the dashing grab misses, it rewrites the special move number and phase so that the
 * dash move carries on from there. Speeds and accelerations come from tables indexed by half the
 * strength, and animation cues time the changes. The slide step and the shared finishing step at
 * the end also serve as building blocks for other moves.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot16_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the command grabs, moves 0x0E, 0x10 and 0x12.
namespace board::slot16::grabs {

namespace {

u8 cue() {
    return self8(S16::kFrameCue);
}
void clearCue() {
    setSelf8(S16::kFrameCue, 0);
}
u32 half() {
    return strength() / 2u;
}
// Column `column` of the strength's row of a table of `columns` longs a row.
u32 byStrength(u32 table, u32 columns, u32 column, const char* name) {
    // Four bytes a long: with four columns, strength 4 and column 3 read offset 4 * (4 * 2 + 3) =
    // 44.
    return read32(chars2Data(table + 4 * (columns * checkedTableIndex(half(), 3, name) + column)));
}
bool alternativeRecord() {
    return self8(S16::kHitTestDelay) != 0;
}
bool grabbed(u8 record) {
    gCpu.D0 = record;
    return ask(&testThrowAllowed);
}
// Moves the player as well as testing the floor; carry must be read before another routine runs.
bool reachedFloor() {
    run(&moveAirborneAndTestFloor);
    return gCpu.flagCarry != 0;
}
// Advances the phase itself, so callers must not do so again.
void landHere() {
    advancePhase();
    setSelf16(S16::kY, self16(S16::kFloorY));
    setSelf16(S16::kPosY, 0);
    setSelf8(S16::kAirborne, 0);
}
// A speed of 0 is not yet past the top; the first negative value is.
bool topOfLeap() {
    return static_cast<s16>(self16(S16::kVertSpeed)) < 0;
}
void shake(u8 frames) {
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), frames);
    run(&spawnEffect5Pair);
}
void hitHeld(u8 attack) {
    gCpu.A1 = selfOpponent();
    gCpu.D0 = attack;
    run(&applyHitWithSpark);
}
// Leaves the held phases and clears the cue before the impact, so the new phase does not react to
// the cue that triggered the throw. The callers set the player's own motion afterwards.
void release(u8 attack) {
    advancePhase();
    setSelf8(S16::kAirborne, 1);
    clearCue();
    write8(selfOpponent() + S16::kKnockedOut, 1);
    gCpu.A1 = selfOpponent();
    gCpu.D0 = attack;
    run(&applyThrowImpact);
}
void negateVelX() {
    setSelf32(S16::kVelX, 0u - self32(S16::kVelX));
}
// The release's throw: vx, vy, ay of the strength, no x acceleration.
void releaseMotion(u32 table, const char* name) {
    setSelf32(S16::kVelX, byStrength(table, 3, 0, name));
    setSelf32(S16::kVelY, byStrength(table, 3, 1, name));
    setSelf32(S16::kAccelY, byStrength(table, 3, 2, name));
    setSelf32(S16::kAccelX, 0);
}
// Moves first and ignores the floor result, because the leap is still going up. At the first
// negative speed it installs the falling acceleration and advances; the next phase does the floor
// test.
void fallFrom(u32 table, const char* name, bool clearAccelX) {
    run(&moveAirborneAndTestFloor);
    if (topOfLeap()) {
        advancePhase();
        setSelf32(S16::kAccelY, chars2::sectionLong(table, 3, half(), name));
        if (clearAccelX)
            setSelf32(S16::kAccelX, 0);
    }
    step();
}
void opening(u32 animation) {
    advancePhase();
    setSelf8(S16::kCancelLock, 1);
    gainGauge(5);
    run(&addMatchScore);
    animationSet1(animation);
    // Set after the opening score has been added with addMatchScore.
    if (self8(S16::kGaugeAttack) != 0)
        setSelf8(S16::kScoredByStrength, 1);
}
void grabHit(u16 gauge, u32 animation) {
    advancePhase();
    gainGauge(gauge);
    run(&addMatchScore);
    animationSet1(animation);
}
void releaseLanding(u32 animation) {
    if (!reachedFloor())
        return step();
    landHere();
    run(&requestVoice230);
    animationSet1(animation);
}
// Placed from the player's frame while the move holds it (phases `first` to `last`).
void placeWhileHeld(u8 first, u8 last) {
    // Called after the dispatch, so this is the phase just reached: a grab is pinned at once and a
    // release is let go at once.
    const u8 phase = self8(S16::kSubState);
    if (phase < first || phase > last)
        return;
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrame);
}

// --- move 0x0E, the leaping grab ---

void leapGrab() {
    // Attack records 74 to 76 by strength, or 77 to 79 while the player's own kHitTestDelay is
    // running.
    if (!grabbed(static_cast<u8>((alternativeRecord() ? 77 : 74) + half()))) {
        // A miss skips to the last row, which plays the animation out and returns to neutral.
        setPhase(14);
        return step();
    }
    grabHit(20, 5);
}
void leapOpening() {
    setSelf8(S16::kDriftingMove, 0);
    opening(40 + half());
    // The opening has already advanced to phase 2, so the grab is tested in the same dispatch and
    // the phase becomes 4 or 14.
    leapGrab();
}
void leapTakeOff() {
    if (cue() != 1)
        return step();
    advancePhase();
    setSelf8(S16::kAirborne, 1);
    clearCue();
    const char* name = "slot 16 move 0x0E leap";
    setSelf32(S16::kVelX, byStrength(D16::kLeap0E, 4, 0, name));
    setSelf32(S16::kVelY, byStrength(D16::kLeap0E, 4, 1, name));
    setSelf32(S16::kAccelX, byStrength(D16::kLeap0E, 4, 2, name));
    setSelf32(S16::kAccelY, byStrength(D16::kLeap0E, 4, 3, name));
    // Only toward the screen's centre.
    run(&getObjectFrameBlock);
    // Compares with a point 192 pixels right of the shown left edge. With that edge at 0, x 300 is
    // beyond it and x 192 is not.
    const bool beyond = self16(S16::kX) > static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 192);
    const bool facing = self8(S16::kFacing) != 0;
    // Facing 1 in the right half negates the table's x motion, and facing 0 in the left half uses
    // it as stored. In the two mixed cases the leap goes straight up.
    if (beyond && facing) {
        negateVelX();
        setSelf32(S16::kAccelX, 0u - self32(S16::kAccelX));
    } else if (beyond || facing) {
        setSelf32(S16::kVelX, 0);
        setSelf32(S16::kAccelX, 0);
    }
}
void leapFall() {
    fallFrom(D16::kFall0E, "slot 16 move 0x0E fall", true);
}
void leapLanding() {
    if (!reachedFloor())
        return step();
    landHere();
    animationSet1(6);
}
void leapSlam() {
    // Cue 15 slams without changing phase; cue 1 later releases. Other cues just let the animation
    // run.
    if (cue() == 15) {
        clearCue();
        shake(static_cast<u8>(60 + 4 * strength()));
        step();
        return hitHeld(static_cast<u8>(74 + half()));
    }
    if (cue() != 1)
        return step();
    release(57);
    releaseMotion(D16::kRelease0E, "slot 16 move 0x0E release");
    // kRelease0E holds its x speed for facing 0 and is mirrored for facing 1. kRelease10 is stored
    // the other way round, so the two sign tests are not interchangeable.
    if (self8(S16::kFacing) != 0)
        negateVelX();
}
void leapReleaseLanding() {
    releaseLanding(7);
}
constexpr Routine kS16LeapRows[] = {&leapOpening, &leapGrab, &leapTakeOff,        &leapFall,
                                    &leapLanding, &leapSlam, &leapReleaseLanding, &slot16FinishMoveStep};
constexpr RoutineTable kS16LeapTable{kS16LeapRows, "slot 16 move 0x0E phases"};

// --- move 0x10, the dashing grab, and move 0x12, its dash ---

void dashOpen();
void dashingGrab() {
    if (grabbed(alternativeRecord() ? 81 : 80))
        return grabHit(20, 10);
    // A miss changes this player to the follow-up move. Phase 0 and dashOpen leave phase 2, so the
    // next dispatch of that move begins at dashStart.
    setSelf8(S16::kSpecialMoveNumber, kS16FollowGrab);
    setPhase(0);
    dashOpen();
}
void dashingOpening() {
    opening(33 + half());
    dashingGrab();
}
// Cue 1 may come several times, one hit each, as the phase stays at 4. Cue 2 shifts the player 96
// pixels forward and moves on to the leap.
void dashingHits() {
    step();
    if (cue() == 1) {
        hitHeld(static_cast<u8>(82 + half()));
        clearCue();
        shake(60);
    } else if (cue() == 2) {
        advancePhase();
        clearCue();
        setSelf16(S16::kX, static_cast<u16>(self16(S16::kX) + (self8(S16::kFacing) != 0 ? 96 : -96)));
    }
}
void dashingLeap() {
    step();
    if (cue() != 3)
        return;
    advancePhase();
    setSelf8(S16::kAirborne, 1);
    clearCue();
    setSelf32(S16::kAccelX, 0);
    // 2.25 pixels a frame in the facing direction, at each strength; just the vertical motion
    // comes from the table.
    setSelf32(S16::kVelX, self8(S16::kFacing) != 0 ? 0x00024000 : 0xFFFDC000);
    setSelf32(S16::kVelY, byStrength(D16::kLeap10, 2, 0, "slot 16 move 0x10 leap"));
    setSelf32(S16::kAccelY, byStrength(D16::kLeap10, 2, 1, "slot 16 move 0x10 leap"));
}
void dashingFall() {
    // Same turn at the top as fallFrom, but the animation changes there too, and the return leaves
    // the new one unstepped in this dispatch.
    run(&moveAirborneAndTestFloor);
    if (topOfLeap()) {
        advancePhase();
        setSelf32(S16::kAccelY, chars2::sectionLong(D16::kFall10, 3, half(), "slot 16 move 0x10 fall"));
        return animationSet1(11);
    }
    step();
}
// A sound of 0 means no request. The phase advances before the hit but remains a held one, so the
// opponent stays pinned until the release cue.
void slamOnFloor(u8 attack, u32 animation, u16 sound) {
    if (!reachedFloor())
        return step();
    landHere();
    shake(static_cast<u8>(60 + 4 * strength()));
    if (sound != 0) {
        gCpu.D0 = sound;
        run(&requestMoveSound);
    }
    animationSet1(animation);
    hitHeld(attack);
}
void dashingSlam() {
    slamOnFloor(static_cast<u8>(85 + half()), 12, 0);
}
void dashingRelease() {
    step();
    if (cue() != 1)
        return;
    // Here 80 is the throw's attack number, passed to applyThrowImpact; in dashingGrab the same
    // number goes to testThrowAllowed.
    release(80);
    releaseMotion(D16::kRelease10, "slot 16 move 0x10 release");
    if (self8(S16::kFacing) == 0)
        negateVelX();
}
void dashingReleaseLanding() {
    releaseLanding(13);
}
// Does what slot16FinishMoveStep does and also turns the player round, which is why that routine
// cannot stand in for it.
void dashingEnd() {
    if (!animationEnded()) {
        run(&testOpponentState0CE);
        return step();
    }
    setSelf8(S16::kCancelLock, 0);
    write8(selfOpponent() + S16::kHitTestDelay, 5);
    setSelf8(S16::kFacing, self8(S16::kFacing) ^ 1);
    returnToNeutral();
}
constexpr Routine kS16DashingRows[] = {&dashingOpening, &dashingGrab,           &dashingHits,
                                       &dashingLeap,    &dashingFall,           &dashingSlam,
                                       &dashingRelease, &dashingReleaseLanding, &dashingEnd};
constexpr RoutineTable kS16DashingTable{kS16DashingRows, "slot 16 move 0x10 phases"};

void dashOpen() {
    advancePhase();
}
void dashStart() {
    step();
    if (cue() == 0)
        return;
    advancePhase();
    clearCue();
    // Stored as a forward speed without regard to facing, because slot16SlideStep applies the
    // direction. dashLeap, which moves through the airborne routine, has to negate for facing 0
    // instead.
    setSelf32(S16::kVelX, byStrength(D16::kDash12, 2, 0, "slot 16 move 0x12 dash"));
    setSelf32(S16::kAccelX, byStrength(D16::kDash12, 2, 1, "slot 16 move 0x12 dash"));
    setSelf8(S16::kScriptTimer,
             chars2::sectionByte(D16::kDashTime12, 3, half(), "slot 16 move 0x12 dash time"));
}
// Slides, tries the grab, then counts down. The grab comes before the timer, so it can still
// succeed on the last frame.
void dashAndGrab() {
    slot16SlideStep();
    if (static_cast<s16>(self16(S16::kVelX + 2)) < 2 && grabbed(88)) {
        setPhase(6);
        gainGauge(12);
        run(&addMatchScore);
        gCpu.D0 = 11;
        run(&requestMoveSound);
        return animationSet1(14);
    }
    // A starting value of 1 ends the dash on its first frame. Running out leads to slideOut at
    // phase 18, which joins the finish at 16 on the next cue.
    const u8 t = static_cast<u8>(self8(S16::kScriptTimer) - 1);
    setSelf8(S16::kScriptTimer, t);
    if (t == 0) {
        setPhase(18);
        return animationSet1(36 + half());
    }
    step();
}
void dashLeap() {
    if (cue() == 0)
        return step();
    advancePhase();
    setSelf8(S16::kAirborne, 1);
    clearCue();
    setSelf32(S16::kVelX, byStrength(D16::kLeap12, 3, 0, "slot 16 move 0x12 leap"));
    setSelf32(S16::kVelY, byStrength(D16::kLeap12, 3, 1, "slot 16 move 0x12 leap"));
    setSelf32(S16::kAccelY, byStrength(D16::kLeap12, 3, 2, "slot 16 move 0x12 leap"));
    setSelf32(S16::kAccelX, 0);
    if (self8(S16::kFacing) == 0)
        negateVelX();
}
void dashFall() {
    // The x acceleration needs no clearing at the top, since dashLeap has already set it to 0.
    fallFrom(D16::kFall12, "slot 16 move 0x12 fall", false);
}
void dashSlam() {
    slamOnFloor(static_cast<u8>(89 + half()), 15, 13);
}
void dashRelease() {
    if (cue() == 0)
        return step();
    release(88);
    releaseMotion(D16::kRelease0E, "slot 16 move 0x12 release");
    if (self8(S16::kFacing) != 0)
        negateVelX();
}
void dashReleaseLanding() {
    if (!reachedFloor())
        return step();
    landHere();
    run(&requestVoice230);
    animationSet1(16);
    // landHere has advanced to phase 16, whose routine this is, so the landing animation gets its
    // first step in the same dispatch.
    slot16FinishMoveStep();
}
void slideOut() {
    slot16SlideStep();
    if (cue() != 0)
        setPhase(16);
    step();
}
constexpr Routine kS16DashRows[] = {
    &dashOpen,    &dashStart,          &dashAndGrab,          &dashLeap, &dashFall, &dashSlam,
    &dashRelease, &dashReleaseLanding, &slot16FinishMoveStep, &slideOut};
constexpr RoutineTable kS16DashTable{kS16DashRows, "slot 16 move 0x12 phases"};

} // namespace

} // namespace board::slot16::grabs

namespace board {

void slot16Move0E() {
    using namespace slot16::grabs;
    dispatchMovePhase(kS16LeapTable);
    placeWhileHeld(4, 10);
}
void slot16Move10() {
    using namespace slot16;
    using namespace slot16::grabs;
    dispatchMovePhase(kS16DashingTable);
    // After a missed grab the phase belongs to the follow-up move's table, where these numbers
    // mean other steps.
    if (self8(S16::kSpecialMoveNumber) == kS16DashingGrab)
        placeWhileHeld(4, 12);
}
void slot16Move12() {
    using namespace slot16::grabs;
    dispatchMovePhase(kS16DashTable);
    placeWhileHeld(6, 12);
}

// Shared last step: while the animation runs it repeats the opponent test; at the end it unlocks
// cancelling, tags the opponent and returns to neutral.
void slot16FinishMoveStep() {
    using namespace slot16;
    if (!animationEnded()) {
        run(&testOpponentState0CE);
        return step();
    }
    setSelf8(S16::kCancelLock, 0);
    write8(selfOpponent() + S16::kHitTestDelay, 5);
    returnToNeutral();
}

// The speed is a forward amount, and facing decides whether it is subtracted or added. The move
// uses the old speed: with 1.0 and an acceleration of -0.5, x changes by 1.0, 0.5 and 0.
void slot16SlideStep() {
    using namespace slot16;
    const u32 vx = self32(S16::kVelX);
    setSelf32(S16::kPosX, self32(S16::kPosX) + (self8(S16::kFacing) == 0 ? 0u - vx : vx));
    const u32 next = vx + self32(S16::kAccelX);
    // Braking below zero would slide the player backwards, so speed and acceleration are both
    // cleared. An exact 0 passes through and is caught one frame later.
    if (static_cast<s32>(next) < 0) {
        setSelf32(S16::kVelX, 0);
        setSelf32(S16::kAccelX, 0);
        return;
    }
    setSelf32(S16::kVelX, next);
}

} // namespace board
