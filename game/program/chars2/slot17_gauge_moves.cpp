/*
 * Runs five of the character's moves as tables of phases: a strike that puts timed damage on the
 * opponent, a dash grab, an air grab, a dive that chains into hops and descents, and a flash that
 * leads into finishGaugeModeActivation. The entry functions near the end hand a table to
 * dispatchMovePhase; the phase number is twice the row counted from 0, so setPhase(8) selects the
 * fifth row. Phases pass work on through the player record: the frame cue and frame word time the
 * changes, and speeds set by one phase drive the next.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot17_local.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/multiply_divide.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

#include <algorithm>

// The file's own steps: the gauge moves 8, 0x0A and 0x18.
namespace board::slot17::gauge {

namespace {

// Bits of the frame cue as the strike and the dash grab's early phases read them; one frame can
// carry several at once. grabHeld and airGrabSlam read the same byte as a number to add to an
// attack index, so these masks do not apply there.
constexpr u8 kActiveFrames = 0x01, kEffectAsked = 0x02, kShiftAsked = 0x04, kDashAsked = 0x08;
constexpr u8 kLingeringType = 0x17;
constexpr u8 kLingerSound = 15;
constexpr u8 kLingerStart = 60, kLingerTick = 9, kLingerFloor = 9, kLingerCut = 10;

// Both results are nonzero on purpose: grabWindUp takes a nonzero kExclusiveRun to mean that the
// end of the active frames is still to be handled, and activeFramesOver puts it back to 0.
u8 flashValue() {
    return self8(S17::kForceStrong) != 0 ? 1 : 0xFF;
}
void gaugeMoveStart(u32 animation) {
    // The phase moves on first, so this set-up runs once and the next frame starts in the table's
    // second row.
    advancePhase();
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    run(&spawnTrailCopiesB);
    animationSet1(animation);
}
void effectAt(s16 x, s16 y) {
    // Offsets are passed as 16-bit values with a zero upper half: -6 goes in as 0x0000FFFA and
    // means -6 only when read as a word.
    gCpu.D0 = static_cast<u16>(x);
    gCpu.D1 = static_cast<u16>(y);
    run(&spawnEffect7ByStrength);
}
// The active frames' end: the opponent's freeze and the player's protection from `safeTable`.
void activeFramesOver(u32 safeTable, const char* name) {
    run(&setOpponentByte5F);
    setSelf8(S17::kInvulnerableTimer, chars2::sectionByte(safeTable, 4, freezeIndex(), name));
    setSelf8(S17::kExclusiveRun, 0);
}
bool opponentHittable(BoardAddress opponent) {
    // Vitality is compared as a signed word, so 0 still passes while 0xFFFF, which is -1, does
    // not.
    return read8(opponent + S17::kReactionKind) != 0xFF &&
           static_cast<s16>(read16(opponent + S17::kVitality)) >= 0;
}

// --- move 8, the lingering strike ---

void lingerStart() {
    // Strength is 0, 2 or 4, so half of it picks animation 0x49, 0x4A or 0x4B. The same halving
    // indexes the three-entry tables below.
    gaugeMoveStart(strength() / 2u + 0x49);
}
void lingerUntilActive() {
    step();
    if ((self8(S17::kFrameCue) & kActiveFrames) == 0)
        return;
    advancePhase();
    // Contact and hit count start from zero here, so nothing left from before the active frames
    // can count as a hit of this strike.
    setSelf8(S17::kAttackContact, 0);
    setSelf8(S17::kHitCount, 0);
    setSelf8(S17::kExclusiveRun, flashValue());
}
void lingerActive() {
    step();
    const u8 c = self8(S17::kFrameCue);
    if ((c & kActiveFrames) == 0) {
        advancePhase();
        activeFramesOver(D17::kSafe08, "slot 17 move 8 protection");
    }
    // Tested outside the block above, so an effect asked for on the very frame that ends the
    // active part still appears. Taking the bit down keeps a later pass from spawning it again.
    if ((self8(S17::kFrameCue) & kEffectAsked) != 0) {
        setSelf8(S17::kFrameCue, self8(S17::kFrameCue) & ~kEffectAsked);
        effectAt(-6, 0x4F);
    }
}
void lingerRecover() {
    // Contact counts only while the frame carries a cue. With a cue of 0 it is dropped before the
    // test below, including one carried over from the active frames.
    if (!cue())
        setSelf8(S17::kAttackContact, 0);
    if (hitFlag()) {
        // Contact is used up before the opponent is checked, so one contact applies the damage at
        // most once, and a contact with an unhittable opponent is lost.
        setSelf8(S17::kAttackContact, 0);
        const BoardAddress opponent = selfOpponent();
        if (opponentHittable(opponent)) {
            // slot17ApplyLingeringDamage expects the opponent in A4 and the player in A6.
            gCpu.A4 = opponent;
            slot17ApplyLingeringDamage();
        }
    }
    if (animationEnded())
        return tagOpponentAndEnd();
    step();
}
constexpr Routine kLingerRows[] = {&lingerStart, &lingerUntilActive, &lingerActive, &lingerRecover};
constexpr RoutineTable kLinger{kLingerRows, "slot 17 move 8 phases"};

// --- move 0x0A, the dash grab ---

constexpr u8 kGrabAttack = 197;
constexpr u16 kGrabReachHeight = 32;
constexpr u16 kHeldState = 0x0202;

void grabStart() {
    gaugeMoveStart(strength() + 76u);
}
void grabUntilActive() {
    step();
    if ((self8(S17::kFrameCue) & kActiveFrames) == 0)
        return;
    advancePhase();
    faceOpponent();
    // The word at kPosX is the fraction of x, while kX holds the whole pixels; clearing it makes
    // the dash start on a whole pixel.
    setSelf16(S17::kPosX, 0);
    setSelf8(S17::kAttackContact, 0);
    setSelf8(S17::kExclusiveRun, flashValue());
}
// x += vx by the facing, vx += ax; both cleared once vx turns negative.
void slideOn() {
    // Position moves before the speed changes. With the 12.0 and -0.5 set in caught, the steps are
    // 12, 11.5 and so on down to 0.5: 150 pixels in 24 frames if the phases last that long.
    // Clearing the acceleration too keeps the player from sliding backwards afterwards.
    moveXByFacing(self32(S17::kVelX));
    setSelf32(S17::kVelX, self32(S17::kVelX) + self32(S17::kAccelX));
    if (negative(S17::kVelX)) {
        setSelf32(S17::kVelX, 0);
        setSelf32(S17::kAccelX, 0);
    }
}
bool opponentGrabbable(BoardAddress opponent) {
    // The order matters: startThrowAtOnce comes last, so it is run only when the opponent is
    // neither stunned nor holding, is not in the held state, and is at most 32 pixels above the
    // floor.
    return read8(opponent + S17::kStunned) == 0 && read8(opponent + S17::kHoldingOpponent) == 0 &&
           read16(opponent + S17::kRoutine) != kHeldState && read8(opponent + S17::kReactionKind) != 0xFF &&
           static_cast<s16>(read16(opponent + S17::kY)) <=
               static_cast<s16>(read16(opponent + S17::kFloorY) + kGrabReachHeight) &&
           ask(&startThrowAtOnce);
}
void caught(BoardAddress opponent) {
    setPhase(8);
    setSelf32(S17::kVelX, fixed(12.0));
    setSelf32(S17::kAccelX, fixed(-0.5));
    write8(opponent + S17::kCameraExcluded, 0);
    // The opponent is brought to the player's height and taken out of the air before the first
    // held frame is shown, since the catch may happen up to 32 pixels above the floor.
    setSelf16(S17::kGrabX, self16(S17::kX));
    write16(opponent + S17::kY, self16(S17::kY));
    write8(opponent + S17::kAirborne, 0);
    // Start and catch animations interleave by strength: 76, 78, 80 for the start and 77, 79, 81
    // here; 82 is the miss, shared by all strengths.
    animationSet1(strength() + 77u);
    run(&setOpponentFrameFromTable);
}
void dashEnd() {
    setPhase(0x0A);
    const BoardAddress opponent = selfOpponent();
    const s16 x = static_cast<s16>(self16(S17::kX)), ox = static_cast<s16>(read16(opponent + S17::kX));
    const u8 facing = self8(S17::kFacing);
    const bool reached = facing != 0 ? x >= ox : x <= ox;
    // Bit 0 of kEdgeContact goes with facing 0 and bit 1 with facing 1, so the shift tests the
    // edge ahead. An opponent that the dash has reached or passed there is moved one pixel inward,
    // and its contact byte is cleared to match.
    if (reached && ((read8(opponent + S17::kEdgeContact) >> facing) & 1) != 0) {
        write16(opponent + S17::kX, static_cast<u16>(ox + (facing != 0 ? -1 : 1)));
        write8(opponent + S17::kEdgeContact, 0);
    }
    setSelf32(S17::kVelX, fixed(8.0));
    setSelf32(S17::kAccelX, fixed(-1.0));
    animationSet1(82);
}
void grabDash() {
    moveXByFacing(self32(S17::kVelX));
    const BoardAddress opponent = selfOpponent();
    // Contact is read as signed: 1 to 0x7F can lead to a grab, 0 and values from 0x80 up cannot.
    if (static_cast<s8>(self8(S17::kAttackContact)) > 0 && opponentGrabbable(opponent))
        return caught(opponent);
    // The signed 16-bit difference serves both facings: with a distance of 80, a run of 80 or of
    // -80 ends the dash.
    const s16 run = static_cast<s16>(self16(S17::kX) - self16(S17::kDashStartX));
    const s16 distance = static_cast<s16>(self16(S17::kDashDistance));
    const bool atEdge = ((self8(S17::kEdgeContact) >> self8(S17::kFacing)) & 1) != 0;
    // The distance run counts to its end: strength 0's 80 pixels are five frames of 16. Pushed back
    // by a guarding opponent at the edge the dash never covers it: it also ends with its animation.
    if (run > -distance && run < distance && !atEdge && !animationEnded())
        return step();
    dashEnd();
}
void grabWindUp() {
    step();
    const u8 c = self8(S17::kFrameCue);
    // This phase goes on after the active frames, so the kExclusiveRun test is what makes their
    // end run once; activeFramesOver clears the byte.
    if ((c & kActiveFrames) == 0 && self8(S17::kExclusiveRun) != 0)
        activeFramesOver(D17::kSafe0A, "slot 17 move 0x0A protection");
    if ((self8(S17::kFrameCue) & kEffectAsked) != 0) {
        setSelf8(S17::kFrameCue, self8(S17::kFrameCue) & ~kEffectAsked);
        effectAt(40, 102);
    }
    if ((self8(S17::kFrameCue) & kShiftAsked) != 0) {
        setSelf8(S17::kFrameCue, self8(S17::kFrameCue) & ~kShiftAsked);
        // The frame word is a signed byte here, so 0xFC shifts by -4 pixels.
        movePixelsByFacing(static_cast<s8>(self8(S17::kFrameWord)));
    }
    if ((self8(S17::kFrameCue) & kDashAsked) == 0)
        return;
    setPhase(6);
    const u32 index = strength() / 2u;
    setSelf32(S17::kVelX, chars2::sectionLong(D17::kGrabDashSpeed, 3, index, "slot 17 grab dash speeds"));
    setSelf16(S17::kDashDistance,
              chars2::sectionWord(D17::kGrabDashDistance, 3, index, "slot 17 grab dash distances"));
    // The start x has to be stored before grabDash, which measures the run from it. Calling
    // grabDash at once makes the first dash step fall on this same frame.
    setSelf16(S17::kDashStartX, self16(S17::kX));
    grabDash();
}
void grabHeld() {
    slideOn();
    const u8 c = self8(S17::kFrameCue);
    const BoardAddress opponent = selfOpponent();
    // Bit 7 of the cue marks the release; any other nonzero cue is a hit while held, and cue 1
    // gives attack 198. The release uses attack 197 for its spark and 198 to 200 for the impact by
    // strength.
    if (static_cast<s8>(c) < 0) {
        setPhase(0x0A);
        write8(opponent + S17::kKnockedOut, 1);
        gCpu.D0 = kGrabAttack;
        run(&spawnHitSparkForAttack);
        gCpu.D0 = kGrabAttack + 1 + strength() / 2u;
        run(&applyThrowImpact);
        write16(workRamGlobal(WorkRamGlobals::kCurrentAttacker), wordFromAddress(gCpu.A6));
        gCpu.A1 = opponent;
        run(&countComboHit);
    } else if (c != 0) {
        clearCue();
        gCpu.D0 = kGrabAttack + c;
        run(&applyHitWithSpark);
    }
    step();
    run(&setOpponentFrameFromTable);
}
void grabRecover() {
    // The slide begun in caught or dashEnd carries on through the recovery; from dashEnd's 8.0 and
    // -1.0 it adds up to 36 pixels.
    slideOn();
    if (animationEnded())
        return tagOpponentAndEnd();
    step();
}
constexpr Routine kGrabRows[] = {&grabStart, &grabUntilActive, &grabWindUp,
                                 &grabDash,  &grabHeld,        &grabRecover};
constexpr RoutineTable kGrab{kGrabRows, "slot 17 move 0x0A phases"};

// --- move 0x0C, the air grab ---

constexpr u8 kAirGrabAttack = 210;
constexpr u8 kAirGrabShake = 32;
constexpr u16 kCarryLanding = 8;

void airGrabStart() {
    gaugeMoveStart(83);
}
void airGrabWindUp() {
    step();
    if (!cue())
        return;
    advancePhase();
    faceOpponent();
    setSelf16(S17::kPosX, 0);
    effectAt(12, 77);
}
void airGrabTakeOff() {
    step();
    // The wind-up waited for a cue to appear and this phase waits for it to go, so the frames with
    // a cue are the crouch before the launch.
    if (cue())
        return;
    advancePhase();
    run(&setOpponentByte5F);
    setSelf8(S17::kExclusiveRun, 0);
    setSelf8(S17::kInvulnerableTimer,
             chars2::sectionByte(D17::kAirGrabSafe, 4, freezeIndex(), "slot 17 move 0x0C protection"));
    // The record is not negated for the facing because moveForwardXY carries this motion, not
    // slot17MoveXYWorld.
    motionFromRecord(D17::kAirGrabLaunch, 3, strength() / 2u, "slot 17 air grab launches", false);
    setSelf8(S17::kAirborne, 1);
}
void airGrabMissed() {
    setPhase(0x0C);
    // Nonzero keeps airGrabFall on moveForwardXY, so a miss goes on with the launch's own speeds.
    // The slam stores 0 there, because its speeds are already signed for the world.
    setSelf8(S17::kJumpKind, 0xFF);
    animationSet1(84);
}
void airGrabRise() {
    run(&moveForwardXY);
    // The catch is tried only while the player is not yet falling; once the vertical speed is
    // below zero the move counts as missed.
    if (negative(S17::kVelY))
        return airGrabMissed();
    if (read8(selfOpponent() + S17::kStunned) == 0 &&
        askWithD0(&testAirGrab, kAirGrabAttack + strength() / 2u)) {
        setPhase(8);
        run(&spawnOpponentTrailCopies);
        animationSet1(strength() + 86u);
        return run(&positionOpponentAndSetFrameB);
    }
    step();
}
void carryAndPlace() {
    // The animation steps first, so the opponent is placed against the frame now showing.
    step();
    run(&positionOpponentAndSetFrame);
}
void airGrabCarry() {
    // A nonzero frame word holds the pair still in the air: the animation runs but no motion is
    // applied.
    if (self8(S17::kFrameWord) != 0)
        return carryAndPlace();
    run(&moveForwardXY);
    if (!negative(S17::kVelY))
        return carryAndPlace();
    // Once falling, the carry uses its own downward acceleration of -0.21875 per frame in place of
    // the launch record's.
    setSelf32(S17::kAccelY, 0xFFFFC800u);
    if (heightAboveFloor() > static_cast<s16>(kCarryLanding))
        return carryAndPlace();
    setPhase(0x0A);
    // The slam starts exactly 8 pixels above the floor, whatever the fall overshot, with the
    // fraction of y cleared.
    setSelf16(S17::kY, static_cast<u16>(self16(S17::kFloorY) + kCarryLanding));
    setSelf16(S17::kPosY, 0);
    flipFacing();
    animationSet1(strength() + 87u);
    run(&positionOpponentAndSetFrame);
}
void airGrabSlam() {
    if (cue()) {
        const u8 c = self8(S17::kFrameCue);
        clearCue();
        write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kAirGrabShake);
        askWithD0(&applyHitWithSpark, kAirGrabAttack + c);
    }
    // The release can follow a hit on the same frame. It returns without a step, and airGrabFall
    // takes over on the next frame. The x speed runs against the facing: +4.0 for facing 0, -4.0
    // otherwise.
    if (self8(S17::kFrameWord) != 0) {
        setPhase(0x0C);
        write8(selfOpponent() + S17::kKnockedOut, 1);
        gCpu.D0 = kAirGrabAttack + strength() / 2u;
        run(&applyThrowImpact);
        setMotion(self8(S17::kFacing) == 0 ? fixed(4.0) : fixed(-4.0), 0, fixed(6.0), fixed(-0.375));
        setSelf8(S17::kJumpKind, 0);
        return;
    }
    step();
    run(&positionOpponentAndSetFrameB);
}
void airGrabFall() {
    if (self8(S17::kJumpKind) != 0)
        run(&moveForwardXY);
    else
        slot17MoveXYWorld();
    // Landing needs a falling speed as well as floor height, so the start of a rise near the floor
    // is not taken for a landing.
    if (negative(S17::kVelY) && !aboveFloor()) {
        setPhase(0x0E);
        land();
        return animationSet1(85);
    }
    step();
}
constexpr Routine kAirGrabRows[] = {
    &airGrabStart, &airGrabWindUp, &airGrabTakeOff, &airGrabRise,
    &airGrabCarry, &airGrabSlam,   &airGrabFall,    &slot17AnimateThenEndTagOpponent};
constexpr RoutineTable kAirGrab{kAirGrabRows, "slot 17 move 0x0C phases"};

// --- move 0x0E, the dive and hops ---

constexpr u8 kChoiceToward = 0x10, kChoiceUp = 0x20, kChoiceAway = 0x40;
constexpr u32 kHopLanding = 95, kHopEnd = 130;
constexpr u16 kHopClingHeight = 72, kHopApex = 138;
constexpr u32 kHopGravity = 0xFFFFA000u; // -0.375

bool roundOver() {
    return roundStopsMoves();
}
u8 randomChoice() {
    run(&nextRandom);
    return chars2::sectionByte(D17::kHopChoice, 16, gCpu.D0 & 15, "slot 17 hop choices");
}
bool cpuStays() {
    // The answer does not end anything: yes makes the computer choose by the opponent's position,
    // no makes it take a random choice.
    gCpu.A1 = chars2Data(D17::kHopStay);
    return ask(&testRandomBit);
}
void latchThen(Routine phase) {
    // Latching comes before the phase, so a button pressed on the frame that decides is still used
    // by that decision.
    slot17LatchGroup7000Buttons();
    phase();
}
void hopsStart() {
    advancePhase();
    setSelf8(S17::kScoredByStrength, 1);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    run(&spawnTrailCopiesB);
    animationSet1(strength() / 2u + 92);
}
void hopsWindUp() {
    step();
    if (!cue())
        return;
    advancePhase();
    effectAt(-53, 55);
}
void hopsDive() {
    step();
    if (cue())
        return;
    advancePhase();
    // In this move kMaxHits counts the descents made and kHitCount holds their limit. That is the
    // reverse of the bouncing rise, where kHitCount counts up to kMaxHits.
    setSelf8(S17::kMaxHits, 0);
    setSelf8(S17::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    // An entry holds the protection time, the descent limit, and from byte 4 four longs: x speed,
    // x acceleration, y speed, y acceleration. World motion ignores the facing, so the x pair is
    // negated for facing 0.
    const BoardAddress entry = chars2Data(
        D17::kDiveEntries + D17::kDiveEntrySize * checkedTableIndex(freezeIndex(), 4, "slot 17 dives"));
    setSelf8(S17::kInvulnerableTimer, read8(entry));
    setSelf8(S17::kHitCount, read8(entry + 1));
    const bool negate = self8(S17::kFacing) == 0;
    const u32 vx = read32(entry + 4), ax = read32(entry + 8);
    setMotion(negate ? 0u - vx : vx, negate ? 0u - ax : ax, read32(entry + 12), read32(entry + 16));
    setSelf8(S17::kLatchedButtons, 0);
}
void hopsDiving() {
    slot17MoveXYWorld();
    if (aboveFloor())
        return step();
    land();
    setPhase(8);
    animationSet1(roundOver() ? kHopEnd : kHopLanding);
}
void hopChoice() {
    if (!animationEnded())
        return step();
    setSelf8(S17::kAirborne, 1);
    flipFacing();
    // The latch is emptied after reading so that the flight can collect a fresh button. With no
    // button the player simply hops the other way, since the facing has just been flipped.
    const u8 c = selfIsCpu() ? randomChoice() : self8(S17::kLatchedButtons);
    setSelf8(S17::kLatchedButtons, 0);
    if (c != 0) {
        // Toward wins over the other bits and away wins over up. The hops travel against the
        // facing: facing 1 moves at -9.0 and facing 0 at +9.0.
        if ((c & kChoiceToward) != 0) {
            setSelf8(S17::kFacing, 1);
        } else {
            setSelf8(S17::kFacing, 0);
            if ((c & kChoiceAway) == 0) {
                // The leap at the opponent.
                setPhase(0x0E);
                const s32 dx = static_cast<s32>(read32(selfOpponent() + S17::kPosX) - self32(S17::kPosX));
                gCpu.D3 = static_cast<u32>(dx);
                // The divisor matches the rise. From the floor at 10.0 and -0.375 per frame the
                // height is 137 after 25 frames and 138 after 26, which is kHopApex. An opponent
                // 104 pixels away gives 4.0 pixels per frame, so the player ends above where the
                // opponent stood.
                gCpu.D2 = 26;
                run(&divideSigned32);
                const u32 vx = gCpu.D3;
                setMotion(vx, 0, fixed(10.0), kHopGravity);
                setSelf8(S17::kFacing, static_cast<s32>(vx) >= 0 ? 1 : 0);
                return animationSet1(98);
            }
        }
    }
    setPhase(0x0A);
    setMotion(self8(S17::kFacing) == 0 ? fixed(9.0) : fixed(-9.0), 0, fixed(10.0), kHopGravity);
    animationSet1(96);
}
void hopFlight() {
    slot17MoveXYWorld();
    if (negative(S17::kVelY) && !aboveFloor()) {
        land();
        setPhase(0x14);
        return animationSet1(kHopEnd);
    }
    // Travel is against the facing, so the edge tested is the one behind. The height is 69 after
    // eight frames and 76 after nine, so the cling cannot come before the ninth.
    if (heightAboveFloor() > static_cast<s16>(kHopClingHeight) &&
        ((self8(S17::kEdgeContact) >> (self8(S17::kFacing) ^ 1)) & 1) != 0) {
        setPhase(0x0C);
        setSelf32(S17::kVelY, 0);
        setSelf32(S17::kAccelY, 0);
        run(&requestVoice230);
        return animationSet1(97);
    }
    step();
}
// The next descent's record and animation of kind `kind`: from the wall or from the apex.
void descend(u32 records, u32 bases, u32 kind, u32 kinds, const char* name) {
    setPhase(0x12);
    motionFromRecord(records, kinds, kind, name, self8(S17::kFacing) == 0);
    setSelf8(S17::kLatchedButtons, 0);
    // The count is read before it is raised: the first descent uses byte 0 of its strength's four.
    // Strength 2 on its second descent reads byte 5 of the table, and the kind is added to that
    // animation number.
    const u8 descents = self8(S17::kMaxHits);
    const u32 base =
        chars2::sectionByte(bases + 4 * checkedTableIndex(strength() / 2u, 3, name), 4, descents, name);
    animationSet1(kind + base);
    setSelf8(S17::kMaxHits, descents + 1);
}
void wallLaunch() {
    if (!animationEnded())
        return step();
    u8 c = self8(S17::kLatchedButtons);
    if (selfIsCpu()) {
        if (cpuStays()) {
            // The screen is taken in thirds of 128 pixels: x 100 gives toward, 200 gives up, 300
            // gives away.
            const s16 x = opponentScreenX();
            c = x >= 256 ? kChoiceAway : x >= 128 ? kChoiceUp : kChoiceToward;
        } else {
            c = randomChoice();
        }
    }
    // The shift turns 0x10, 0x20 and 0x40 into indexes 1, 2 and 4, and the map swaps choices for
    // the mirrored side.
    if (self8(S17::kFacing) == 1)
        c = chars2::sectionByte(D17::kWallFacingMap, 8, c >> 4, "slot 17 wall facing map");
    // The comparison is exact, so no button or two buttons at once give the middle kind.
    const u32 kind = c == kChoiceAway ? 0 : c == kChoiceToward ? 2 : 1;
    descend(D17::kWallLaunch, D17::kWallBase, kind, 3, "slot 17 wall launches");
}
void leapAtOpponent() {
    slot17MoveXYWorld();
    if (!aboveFloor()) {
        land();
        setPhase(8);
        return animationSet1(kHopLanding);
    }
    if (heightAboveFloor() < static_cast<s16>(kHopApex))
        return step();
    setPhase(0x10);
    run(&requestVoice230);
    animationSet1(99);
}
void apexDescent() {
    if (!animationEnded())
        return step();
    u8 c = self8(S17::kLatchedButtons);
    if (selfIsCpu()) {
        if (cpuStays()) {
            const s16 dx = static_cast<s16>(read16(selfOpponent() + S17::kX) - self16(S17::kX));
            c = kChoiceToward;
            // Away is chosen for an opponent to the right or level, then overridden by up within
            // 16 pixels on either side.
            if (dx >= 0)
                c = kChoiceAway;
            if (dx >= -16 && dx <= 16)
                c = kChoiceUp;
        } else {
            c = randomChoice();
        }
    }
    c &= kChoiceToward | kChoiceUp | kChoiceAway;
    u32 kind = 1;
    // Here bits are tested, not the whole byte: up wins over the sideways buttons and keeps the
    // facing, as does no choice.
    if (c != 0 && (c & kChoiceUp) == 0) {
        kind = 0;
        setSelf8(S17::kFacing, (c & kChoiceToward) != 0 ? 0 : 1);
    }
    descend(D17::kDescent, D17::kDescentBase, kind, 2, "slot 17 descents");
}
void descentFall() {
    slot17MoveXYWorld();
    if (aboveFloor())
        return step();
    land();
    // With a limit of 3 the counts 1 and 2 lead to another choice and 3 ends the move. A round
    // that is over ends it sooner.
    if (self8(S17::kMaxHits) < self8(S17::kHitCount) && !roundOver()) {
        setPhase(8);
        return animationSet1(kHopLanding);
    }
    setPhase(0x14);
    animationSet1(kHopEnd);
}
void latchedDiving() {
    latchThen(&hopsDiving);
}
void latchedChoice() {
    latchThen(&hopChoice);
}
void latchedFlight() {
    latchThen(&hopFlight);
}
void latchedWall() {
    latchThen(&wallLaunch);
}
void latchedLeap() {
    latchThen(&leapAtOpponent);
}
void latchedApex() {
    latchThen(&apexDescent);
}
void latchedDescent() {
    latchThen(&descentFall);
}
constexpr Routine kHopsRows[] = {&hopsStart,
                                 &hopsWindUp,
                                 &hopsDive,
                                 &latchedDiving,
                                 &latchedChoice,
                                 &latchedFlight,
                                 &latchedWall,
                                 &latchedLeap,
                                 &latchedApex,
                                 &latchedDescent,
                                 &slot17AnimateThenEndTagOpponent};
constexpr RoutineTable kHops{kHopsRows, "slot 17 move 0x0E phases"};

// --- move 0x18, the pair-button gauge move ---

constexpr u8 kPairFlashTime = 30;

void pairFlash() {
    if (self8(S17::kFrameWord) != 0) {
        advancePhase();
        // Set together with the timer on the one frame that leaves this phase; the step below
        // still runs on that frame.
        setSelf8(S17::kExclusiveRun, 0xFF);
        setSelf8(S17::kMoveTimer, kPairFlashTime);
        slot17SpawnPairMoveEffect();
        slot17ClearCommandSteps();
    }
    step();
}
constexpr Routine kPairRows[] = {&slot17PairMoveStart, &pairFlash, &finishGaugeModeActivation};
constexpr RoutineTable kPair{kPairRows, "slot 17 move 0x18 phases"};

} // namespace

} // namespace board::slot17::gauge

namespace board {

void slot17ApplyLingeringDamage() {
    using namespace slot17;
    // Both addresses are copied first because takeEffectObject returns its object in A4, where the
    // opponent came in.
    const BoardAddress player = gCpu.A6, opponent = gCpu.A4;
    gCpu.D0 = slot17::gauge::kLingerSound;
    run(&requestMoveSound);
    const u32 index = strength() / 2u;
    write16(opponent + S17::kTimedDamagePerTick,
            chars2::sectionWord(D17::kLingerDamage, 3, index, "slot 17 lingering damage"));
    write8(opponent + S17::kTimedDamageValue,
           chars2::sectionByte(D17::kLingerValue, 3, index, "slot 17 lingering values"));
    // A nonzero link means an effect object was already taken. Damage and value above are
    // refreshed by the new strength even so, but no second object is made.
    if (self16(S17::kEffectLink) != 0) {
        // Still attached: the new hit only shortens the damage's wait.
        const u8 wait = read8(opponent + S17::kTimedDamageC);
        const u8 floor = slot17::gauge::kLingerFloor;
        // A wait of 60 becomes 50 and 19 becomes 9; 10 to 18 also become 9, and 9 or less stays as
        // it is. A further hit therefore never lengthens the wait.
        write8(opponent + S17::kTimedDamageC, wait >= floor + slot17::gauge::kLingerCut
                                                  ? wait - slot17::gauge::kLingerCut
                                                  : std::min(wait, floor));
        return;
    }
    write8(opponent + S17::kTimedDamageA, slot17::gauge::kLingerTick);
    write8(opponent + S17::kTimedDamageB, slot17::gauge::kLingerStart);
    write8(opponent + S17::kTimedDamageC, slot17::gauge::kLingerStart);
    // Without a free object the link stays 0, so the next hit comes through this full start again.
    if (!ask(&takeEffectObject))
        return;
    const BoardAddress effect = gCpu.A4;
    write8(effect + EffectField::kActive, read8(effect + EffectField::kActive) + 1);
    write8(effect + EffectField::kObjectType, slot17::gauge::kLingeringType);
    write16(effect + EffectField::kParent, wordFromAddress(opponent));
    write16(effect + EffectField::kOwner, wordFromAddress(player));
    // Stored last, once the object is filled in; this link is what the test above relies on.
    setSelf16(S17::kEffectLink, wordFromAddress(effect));
}

void slot17ClearCommandSteps() {
    using namespace slot17;
    for (u32 at = 0; at < 0x40; at += 4)
        setSelf32(S17::kCommandStates + at, 0);
    for (u32 at = 0; at < 0x10; at += 4)
        setSelf32(S17::kCommandStatesB + at, 0);
}

void slot17SpawnPairMoveEffect() {
    using namespace slot17;
    // Form 17 uses entries 0 and 1, the other form 2 and 3, with the odd ones for the air. Each
    // entry is two words, so the other form in the air reads at byte 12.
    const u32 index = (form17() ? 0u : 2u) + (airborne() ? 1u : 0u);
    const BoardAddress at =
        chars2Data(D17::kPairEffect + 4 * checkedTableIndex(index, 4, "slot 17 pair effects"));
    gCpu.D0 = read16(at);
    gCpu.D1 = read16(at + 2);
    run(&spawnEffect43);
}

void slot17PairMoveStart() {
    using namespace slot17;
    advancePhase();
    run(&startTimer2A0);
    run(&addMatchScoreByStrength);
    animationSet0(airborne() ? 0x2F : 0x2B);
}

void slot17Move08() {
    dispatchMovePhase(slot17::gauge::kLinger);
}

void slot17Move0A() {
    dispatchMovePhase(slot17::gauge::kGrab);
}

void slot17Move0C() {
    dispatchMovePhase(slot17::gauge::kAirGrab);
}

void slot17Move0E() {
    dispatchMovePhase(slot17::gauge::kHops);
}

void slot17LatchGroup7000Buttons() {
    using namespace slot17;
    // The first button counts: a filled latch is left alone until a phase empties it. A press
    // without any of the 0x70 bits stores 0, so the latch stays open.
    if (selfIsCpu() || self8(S17::kLatchedButtons) != 0)
        return;
    const u8 pressed = self8(S17::kPressedButtons + 1);
    if (pressed != 0)
        setSelf8(S17::kLatchedButtons, pressed & 0x70);
}

void slot17Move18() {
    dispatchMovePhase(slot17::gauge::kPair);
}

} // namespace board
