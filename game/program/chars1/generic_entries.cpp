/*
 * Runs one fighter's command input, normal attacks, throws, victory pose, intro and counters,
 * working on the player record that gCpu.A6 points to. Most of it is phase machines: an entry
 * routine picks a routine table, the phase picks the row, and the row starts the animation, waits
 * for its end or a frame cue, then sets the next phase. Moves keep their phase apart from poses,
 * which use the action byte; both count in twos, so phase 4 is the third row. Arguments and
 * answers of the shared services often travel in gCpu registers and flags, so calls around them
 * must keep their order.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

#include <span>

namespace board {

using namespace generic;

namespace {

constexpr u32 kCommandMove = 0x000E0002;
constexpr u32 kUncancellableMove = 0x00100002;
constexpr u8 kLevelNone = 0xFF;

// --- the command input's candidates, in the order they are tried ---

// The writes of a candidate whose facing or attacking byte differ from startCommandMove's.
void startMove(u32 state, u8 move, bool face, int attacking) {
    setPlayerState(state);
    setSelf8(G::kSpecialMoveNumber, move);
    if (face)
        faceOpponent();
    // A negative value leaves the byte as it was: the gauge-mode activation and the button-15 pose
    // pass -1, while the jumping and air attacks pass 1.
    if (attacking >= 0)
        setSelf8(G::kCounterHittable, static_cast<u8>(attacking));
}

bool levelIs0() {
    return selfLevel() == 0;
}
bool noShot() {
    return self8(G::kProjectileCount) == 0;
}
// A count of 0 or 1 passes, so a second projectile can start while the first is still counted.
bool belowTwoShots() {
    return self8(G::kProjectileCount) < 2;
}

// 1: the activation pair; in the air only outside the gauge mode, and without turning.
bool pairAllowed() {
    return self8(G::kAfterDizzy) == 0 && !(airborne() && self8(G::kGaugeModeActive) != 0);
}
void pairAdmission() {
    if (airborne())
        return run(&isPlayerState0606);
    // The second check runs only after a yes from the first, so a no is left standing as the
    // admission's answer.
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void pairStart() {
    startMove(kUncancellableMove, kGenericGaugeModeActivation, !airborne(), -1);
    run(&chooseGaugeModeStrength);
}
// 2-4: the gauge moves.
void risingGaugeStart() {
    startCommandMove(kUncancellableMove, kGenericRisingGaugeMove, true);
    run(&chooseStrengthByLevel7000);
}
// Level 1 is the one level refused here; the others still have to get past checkGaugeLevelMove.
bool gaugeProjectileAllowed() {
    return selfLevel() != 1 && noShot();
}
void gaugeProjectileStart() {
    startCommandMove(kUncancellableMove, kGenericGaugeProjectile, true);
    run(&chooseStrengthByLevel);
}
// A gauge of 143 is refused and 144 accepted, and only at level 0.
bool rushAllowed() {
    return selfLevel() == 0 && self16(G::kGauge) >= 144;
}
void rushCandidateStart() {
    startCommandMove(kUncancellableMove, kGenericRush, true);
    // The rush has no choice of strength: both bytes are fixed at 4, where the other gauge moves
    // run a chooser.
    setSelf8(G::kStrength, 4);
    setSelf8(G::kPaidStrength, 4);
}
// 5: the ordinary moves.
template <u8 Move> void ordinaryStart() {
    // The move number is a template argument because a candidate holds a plain pointer to a
    // function without parameters.
    startCommandMove(kCommandMove, Move, true);
    run(&readStrengthGroup0700);
}
// 6: the jumping attack on the ground, the air attack in the air (which keeps its facing).
void jumpingAdmission() {
    run(airborne() ? &isPlayerState0606 : &checkState0204Entry);
}
void jumpingStart() {
    // Asked once, before startMove writes the new state, so that the move number and the decision
    // to turn rest on the same answer.
    const bool inAir = airborne();
    startMove(kCommandMove, inAir ? kGenericAirAttack : kGenericJumpingAttack, !inAir, 1);
    run(&readStrengthGroup7000);
}
// 7: the stance.
bool stanceAllowed() {
    return self8(G::kGaugeLevel) != kLevelNone;
}
void stanceStart() {
    startCommandMove(kCommandMove, kGenericStance, false);
}
// 9: the button-15 pose, in the gauge mode or with the set-up's permission.
bool button15Allowed() {
    return self8(G::kGaugeModeActive) != 0 || self8(G::kSetupPermission) != 0;
}
void button15Start() {
    startMove(kCommandMove, kGenericButton15Pose, true, -1);
}

// The fields are the input test, the offset of its step byte (0 where none is named), an extra
// condition (null for none), the admission test and the start routine.
constexpr CommandCandidate kPairCandidate = {&testPairWithGauge, 0, &pairAllowed, &pairAdmission, &pairStart};
constexpr CommandCandidate kGaugeCandidates[] = {
    {&checkCommand36, G::kStep36, &levelIs0, &checkGaugeLevelMove, &risingGaugeStart},
    {&checkCommand35, G::kStep35, &gaugeProjectileAllowed, &checkGaugeLevelMove, &gaugeProjectileStart},
    {&checkCommand39, G::kStep39, &rushAllowed, &checkGaugeLevelMove, &rushCandidateStart},
};
// The ordinary moves: outside the gauge mode the rising attack first and one projectile at a time;
// in it the projectiles first, two at a time.
constexpr CommandCandidate kRisingCandidate = {&checkCommand55, G::kStep55, nullptr, &checkState0204Entry,
                                               &ordinaryStart<kGenericRisingAttack>};
constexpr CommandCandidate kOrdinaryCandidates[] = {
    kRisingCandidate,
    {&checkCommand46, G::kStep46, &noShot, &checkState0204Entry, &ordinaryStart<kGenericProjectileB>},
    {&checkCommand61, G::kStep61, &noShot, &checkState0204Entry, &ordinaryStart<kGenericProjectile>},
};
constexpr CommandCandidate kGaugeModeOrdinaryCandidates[] = {
    {&checkCommand46, G::kStep46, &belowTwoShots, &checkState0204Entry, &ordinaryStart<kGenericProjectileB>},
    {&checkCommand61, G::kStep61, &belowTwoShots, &checkState0204Entry, &ordinaryStart<kGenericProjectile>},
    kRisingCandidate,
};
// The punch-and-kick entry starts genericCounterStart, which is also installed as the air counter
// routine, so a change there affects both uses.
constexpr CommandCandidate kLaterCandidates[] = {
    {&checkCommand56, G::kStep56, nullptr, &jumpingAdmission, &jumpingStart},
    {&checkCommand29, G::kStep29, &stanceAllowed, &checkState0204Entry, &stanceStart},
    {&testPunchKickSameStrength, G::kStepPunchKick, nullptr, &checkGaugeMove, &genericCounterStart},
    {&testButton15, 0, &button15Allowed, &checkState0204Entry, &button15Start},
};

// --- normal attacks ---

void startNormal() {
    // This leads to the recovery row by default. An attack that needs another row must call
    // setPhase after startNormal, or this step would be applied on top of its choice.
    advancePhase();
    setSelf8(G::kCounterHittable, 1);
    faceOpponent();
    run(&endHold);
}

// The close attack while near (or, for a human at level 1, while direction bit 0 is held).
bool closeAttack(u32 reachTable) {
    // For a human at level 1 the held direction alone decides and the distance is ignored.
    if (!selfIsCpu() && selfLevel() == 1)
        return (self8(G::kStartDirection) & 1) != 0;
    // Strengths 0, 2 and 4 become entries 0, 1 and 2. With kReachA, strength 2 reads 56, so a
    // distance of 56 is still close and 57 is far.
    const u16 reach = tableWord(reachTable, 3, strength() / 2u, "generic reach");
    return self16(G::kOpponentBoxDistance) <= reach;
}

void crouchStart() {
    startNormal();
    gainGauge(strength() / 2);
    // Crouching attacks take numbers 12 to 17: strength 4 in the second button group gives 12 + 2
    // + 3 = 17.
    attackFrame(0x0C + strength() / 2u + (self8(G::kButtonGroup) != 0 ? 3u : 0u));
}

void standingAStart() {
    startNormal();
    const bool down = (self8(G::kStartDirection) & 2) != 0;
    if (down && strength() == 2) {
        // Phase 4 selects genericAdvancingAttack, at speed 2.0; the strong version below sets
        // phase 6 for the same motion at 3.5.
        setPhase(4);
        gainGauge(1);
        return attackFrame(30);
    }
    if (down && selfLevel() != 0 && strength() == 4) {
        setPhase(6);
        gainGauge(2);
        return attackFrame(33);
    }
    gainGauge(strength() / 2);
    // Each strength owns an even and odd pair, close first: strength 2 gives attack 2 when close
    // and 3 when far. The second button group continues the same scheme from 6 to 11.
    attackFrame(strength() + (closeAttack(GenericData::kReachA) ? 0u : 1u));
}

// Attacks 30 and 33: forward while the frame's cue is up.
void advancingAttack(double speed) {
    // The end is tested before stepping, so the closing call neither moves nor animates. After a
    // step the cue read is that of the frame now current, which keeps the movement tied to the
    // picture.
    if (animationEnded())
        return returnToNeutral();
    step();
    if (self8(G::kFrameCue) != 0)
        moveXByFacing(fixed(speed));
}
void advancingAttackFast() {
    advancingAttack(3.5);
}

void standingBStart() {
    startNormal();
    if (self8(G::kGaugeLevel) != kLevelNone && strength() == 2 && (self8(G::kStartDirection) & 2) != 0) {
        setPhase(4);
        gainGauge(1);
        // The speeds are stored now but used only once the cue drops in hopAttack. The sign comes
        // from the facing, so startNormal must already have turned the fighter to the opponent.
        setSelf32(G::kVelX, byFacing(fixed(3.375)));
        setSelf32(G::kVelY, fixed(4.0));
        setSelf32(G::kAccelY, fixed(-0.375));
        // Cleared so that a contact left from an earlier attack does not make hopAttack request
        // its sound on the first call.
        setSelf8(G::kAttackContact, 0);
        return attackFrame(31);
    }
    gainGauge(strength() / 2);
    attackFrame(strength() + 6u + (closeAttack(GenericData::kReachB) ? 0u : 1u));
}

// Attack 31, the hop: airborne while the cue is down, attack 32 on landing.
void hopAttack() {
    // The contact byte is consumed here, so one contact requests the sound once and not on every
    // later call of the hop.
    if (self8(G::kAttackContact) != 0) {
        setSelf8(G::kAttackContact, 0);
        gCpu.D0 = 13;
        run(&requestMoveSound);
    }
    if (self8(G::kFrameCue) == 0) {
        setSelf8(G::kAirborne, 1);
        setSelf32(G::kPosX, self32(G::kPosX) + self32(G::kVelX));
        // Landing moves on to endAttackToNeutral and returns before step(), so attack 32 is not
        // advanced on the call that starts it. The counter-hittable byte set by startNormal is
        // dropped for the landing.
        if (fallStep()) {
            advancePhase();
            landOnFloor();
            setSelf8(G::kCounterHittable, 0);
            run(&requestVoice230);
            return attackFrame(32);
        }
    }
    step();
}

constexpr Routine kCrouchRows[] = {&crouchStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kCrouchTable{kCrouchRows, "generic crouching normal phases"};
// Row order is tied to the setPhase literals in the start routine: 4 must stay the slower advance
// and 6 the faster one.
constexpr Routine kStandingARows[] = {&standingAStart, &normalAttackRecoveryEntry, &genericAdvancingAttack,
                                      &advancingAttackFast};
constexpr RoutineTable kStandingATable{kStandingARows, "generic standing A normal phases"};
constexpr Routine kStandingBRows[] = {&standingBStart, &normalAttackRecoveryEntry, &hopAttack,
                                      &endAttackToNeutral};
constexpr RoutineTable kStandingBTable{kStandingBRows, "generic standing B normal phases"};

// --- throws ---

void airThrowStart() {
    // The gauge is gained before the reach test, so a missed throw earns it too. A catch skips
    // straight to the impact row at phase 4, while a miss goes to the fall at phase 2.
    gainGauge(3);
    if (askWithD0(&testAttackReach, 0x50)) {
        setPhase(4);
        return animationSet1(0);
    }
    setPhase(2);
    animationSet1(26);
}

void airThrowImpact() {
    if (self8(G::kFrameCue) != 0) {
        // Leaving the phase on the cue applies the impact once, even if the cue stays up for
        // several calls. The 80 in D0 is the same record, 0x50, that the reach test used.
        setPhase(2);
        gCpu.D0 = 80;
        run(&applyThrowImpact);
    }
    step();
}

void groundThrowStart() {
    advancePhase();
    gainGauge(1);
    animationSet1(2);
}

void chooseThrowFacing() {
    if (!selfIsCpu()) {
        const u16 input = self16(G::kRawInput);
        // With neither bit held the facing is kept; with both, bit 1 wins and the facing becomes
        // 1.
        if ((input & 3) != 0) {
            setSelf8(G::kFacing, 0);
            if ((input & 2) != 0)
                setSelf8(G::kFacing, 1);
        }
        return;
    }
    // Must run first, as it leaves in A3 the block that the next line reads. The computer decides
    // by the screen centre: a shown x of 256 puts it at 448, so x 449 gives facing 1 and x 448
    // gives 0.
    run(&getObjectFrameBlock);
    const s32 centre = static_cast<s32>(read16(gCpu.A3 + ScrollLayerField::kShownX)) + 192;
    setSelf8(G::kFacing, static_cast<s32>(self16(G::kX)) > centre ? 1 : 0);
}

void groundThrowTest() {
    // The reach is tested only when the opening animation has ended, not when the throw is
    // entered.
    if (!animationEnded())
        return step();
    const bool groupB = self8(G::kButtonGroup) != 0;
    if (!askWithD0(&testThrowAllowed, groupB ? 0x4E : 0x4D)) {
        advancePhase();
        return animationSet1(3);
    }
    // Phase 6 jumps over the miss row at phase 4. The facing is settled before the throw animation
    // starts, and only for a throw that caught.
    setPhase(6);
    chooseThrowFacing();
    animationSet1(groupB ? 1 : 0);
}

void groundThrowImpact() {
    if (self8(G::kFrameCue) != 0) {
        advancePhase();
        // 78 and 77 are the records 0x4E and 0x4D that groundThrowTest asked about, so the two
        // places have to change together.
        gCpu.D0 = self8(G::kButtonGroup) != 0 ? 78 : 77;
        run(&applyThrowImpact);
    }
    step();
}

constexpr Routine kAirThrowRows[] = {&airThrowStart, &airThrowFall, &airThrowImpact};
constexpr RoutineTable kAirThrowTable{kAirThrowRows, "generic air throw phases"};
constexpr Routine kGroundThrowRows[] = {&groundThrowStart, &groundThrowTest, &endAnimationToNeutral,
                                        &groundThrowImpact, &endTurnToNeutral};
constexpr RoutineTable kGroundThrowTable{kGroundThrowRows, "generic ground throw phases"};

// --- presentation poses ---

constexpr u8 kPairedPose = 14;
constexpr u8 kKnockOutPose = 16;
constexpr u8 kPartnerSlot = 1;

void poseStart() {
    advancePosePhase();
    faceOpponent();
    animationSet0(0);
}

// Every condition is checked before the first write, so a false answer leaves the record untouched
// and poseChoose can go on to a random pose.
bool tryPairedPose() {
    const BoardAddress partner = selfOpponent();
    if (read8(workRamGlobal(WorkRamGlobals::kTimeOver)) != 0 ||
        read8(partner + G::kCharacterSlot) != kPartnerSlot ||
        read8(workRamGlobal(WorkRamGlobals::kMatchDecided)) == 0 || self16(G::kGauge) != 0 ||
        read8(partner + G::kFacing) == self8(G::kFacing))
        return false;
    const u16 partnerX = read16(partner + G::kX);
    // One unsigned comparison covers both sides: partner offsets from -112 to 112 land in 0 to 224
    // and are refused. An offset of 113 gives 225, and -113 wraps to 65535, so both pass.
    if (static_cast<u16>(partnerX - self16(G::kX) + 112) <= 224)
        return false;
    setSelf8(G::kPoseNumber, kPairedPose);
    setSelf32(G::kVelY, 0);
    setSelf32(G::kAccelX, 0);
    setSelf32(G::kAccelY, 0);
    const bool partnerAhead = static_cast<s16>(partnerX) >= static_cast<s16>(self16(G::kX));
    setSelf8(G::kFacing, partnerAhead ? 1 : 0);
    setSelf32(G::kVelX, partnerAhead ? fixed(3.0) : fixed(-3.0));
    animationSet0(2);
    return true;
}

void poseChoose() {
    advancePosePhase();
    setSelf8(G::kScriptTimer, 60);
    const u8 pose = self8(G::kPoseNumber);
    // Any preset number but 0 and 10 is played as it stands, at half its value in the animation
    // table: pose 6 reads entry 3, 0x25.
    if (pose != 0 && pose != 10)
        return animationSet0(tableByte(GenericData::kPoseAnimations, kGenericPoseAnimationCount, pose / 2u,
                                       "generic pose animations"));
    // Tested before the paired pose, so a knock-out win takes precedence over it.
    if (pose == 0 && self8(G::kKnockOutWin) != 0) {
        setSelf8(G::kPoseNumber, kKnockOutPose);
        return animationSet0(38);
    }
    // Pose 10 tries the paired pose even against a computer partner; pose 0 tries it only against
    // a human. If it is refused, both fall through to the random choice.
    const bool partnerHuman = read8(selfOpponent() + G::kCpuControlled) == 0;
    if ((partnerHuman || pose == 10) && tryPairedPose())
        return;
    run(&nextRandom);
    // Choice 0 fills four of the sixteen entries and choices 1 to 4 three each. A masked value of
    // 1 reads choice 4, which stores pose 10 and plays entry 5, 0x24.
    const u8 choice = tableByte(GenericData::kPoseChoice, 16, gCpu.D0 & 15, "generic pose choice");
    setSelf8(G::kPoseNumber, static_cast<u8>((choice + 1) * 2));
    animationSet0(tableByte(GenericData::kPoseAnimations, kGenericPoseAnimationCount, choice + 1u,
                            "generic pose animations"));
}

constexpr Routine kPairedWalkRows[] = {&pairedPoseWalk, &pairedPoseCountdown};
constexpr RoutineTable kPairedWalkTable{kPairedWalkRows, "generic paired pose phases"};

void poseHold() {
    // The paired pose runs on the move phase while the action byte stays on this row, so its two
    // steps need no rows in the victory table.
    if (self8(G::kPoseNumber) == kPairedPose)
        return dispatchMovePhase(kPairedWalkTable);
    tickTimer3BAndAnimate();
}

constexpr Routine kPose08Rows[] = {&poseStart, &waitPresentationClear, &poseChoose, &poseHold};
constexpr RoutineTable kPose08Table{kPose08Rows, "generic victory pose phases"};

// The intro against the slot-1 partner: it is carried, held and tossed before the own pose.
void introStart() {
    advancePosePhase();
    const BoardAddress partner = selfOpponent();
    const u8 partnerSlot = read8(partner + G::kCharacterSlot);
    // A computer partner in slot 11 gets animation 0 and other partners outside slot 1 get 34;
    // both carry on in the second row, which the advance above selected.
    if (read8(partner + G::kCpuControlled) != 0 && partnerSlot == 11)
        return animationSet0(0);
    if (partnerSlot != kPartnerSlot)
        return animationSet0(34);
    // Overrides the advance above to enter the carry at the third row. The toss later writes 2 to
    // come back to the row skipped here.
    setSelf8(G::kAction, 4);
    setSelf8(G::kScriptTimer, 2);
    run(&getObjectFrameBlock);
    const u16 frameX = read16(gCpu.A3 + ScrollLayerField::kShownX);
    const bool side0 = self8(G::kSideIndex) == 0;
    // Both places lie 96 pixels from the point 192 to the right of the shown x, the same centre
    // that chooseThrowFacing uses.
    setSelf16(G::kX, static_cast<u16>(frameX + (side0 ? 96 : 288)));
    setSelf8(G::kFacing, side0 ? 1 : 0);
    animationSet0(48);
}

void introCarry() {
    const BoardAddress partner = selfOpponent();
    // Copied on every call, before the turn below. On the call that ends the carry, the partner
    // therefore keeps the old facing while the carrier turns away from it.
    write16(partner + G::kX, self16(G::kX));
    write8(partner + G::kFacing, self8(G::kFacing));
    if (animationEnded()) {
        const u8 timer = static_cast<u8>(self8(G::kScriptTimer) - 1);
        setSelf8(G::kScriptTimer, timer);
        // The timer starts at 2 and goes 1, 0, -1, so the hold begins on the third call that finds
        // the animation ended.
        if (static_cast<s8>(timer) < 0) {
            advancePosePhase();
            setSelf8(G::kFacing, self8(G::kFacing) ^ 1);
            setSelf8(G::kHoldingOpponent, 1);
            write8(partner + G::kHoldingOpponent, 1);
            animationSet1(0);
            run(&setOpponentFrameFromTable);
        }
        return;
    }
    step();
}

void introHold() {
    const BoardAddress partner = selfOpponent();
    // Done before the cue test, so the toss starts from where the current frame holds the partner.
    run(&positionOpponentFromFrame);
    if (self8(G::kFrameCue) != 0) {
        advancePosePhase();
        setSelf8(G::kScriptTimer, 7);
        write8(partner + G::kFacing, read8(partner + G::kFacing) ^ 1);
        setSelf8(G::kHoldingOpponent, 0);
        write8(partner + G::kHoldingOpponent, 0);
        const bool mirrored = self8(G::kFacing) == 1;
        // The partner flies opposite to the direction that facing 1 takes in the paired walk.
        // Starting level with the floor, a rise of 4.0 losing 0.25 a step is back down on the 33rd
        // step, 66 to the side.
        write32(partner + G::kVelX, mirrored ? 0u - fixed(2.0) : fixed(2.0));
        write32(partner + G::kAccelX, 0);
        write32(partner + G::kVelY, fixed(4.0));
        write32(partner + G::kAccelY, fixed(-0.25));
        // The animation routine works on the record in A6, so the partner is swapped in and the
        // fighter restored; without that the rest of the call would act on the partner.
        const BoardAddress self = gCpu.A6;
        gCpu.A6 = partner;
        gCpu.D0 = 24;
        startPlayerAnimationSet2();
        gCpu.A6 = self;
        return;
    }
    step();
}

void introToss() {
    const BoardAddress self = gCpu.A6;
    const BoardAddress partner = selfOpponent();
    // Positions take the old speed before the acceleration is added, the same order as
    // moveAndTestFloor. Changing it would shorten the arc.
    write32(partner + G::kPosX, read32(partner + G::kPosX) + read32(partner + G::kVelX));
    write32(partner + G::kVelX, read32(partner + G::kVelX) + read32(partner + G::kAccelX));
    write32(partner + G::kPosY, read32(partner + G::kPosY) + read32(partner + G::kVelY));
    write32(partner + G::kVelY, read32(partner + G::kVelY) + read32(partner + G::kAccelY));
    // Heights grow upwards and are compared as signed words, so the toss ends at or below the
    // partner's own floor.
    if (static_cast<s16>(read16(partner + G::kY)) <= static_cast<s16>(read16(partner + G::kFloorY))) {
        write16(partner + G::kY, read16(partner + G::kFloorY));
        write16(partner + G::kPosY, 0);
        write8(partner + G::kAirborne, 0);
        setSelf8(G::kFacing, self8(G::kFacing) ^ 1);
        setSelf8(G::kAction, 2);
        return animationSet0(34);
    }
    const u8 timer = static_cast<u8>(self8(G::kScriptTimer) - 1);
    setSelf8(G::kScriptTimer, timer);
    // From 7 the timer turns negative on the eighth call, so the partner holds the first frame of
    // its toss for seven calls and animates from then on.
    if (static_cast<s8>(timer) < 0) {
        gCpu.A6 = partner;
        stepPlayerAnimation();
        gCpu.A6 = self;
    }
}

constexpr Routine kPose0ERows[] = {&introStart, &animateThenPlainNeutral, &introCarry, &introHold,
                                   &introToss};
constexpr RoutineTable kPose0ETable{kPose0ERows, "generic intro phases"};

// --- computer move test ---

constexpr Routine kCpuTestRows[] = {
    &cpuTestAlways,        &testFlag238Clear,     &cpuTestAlways,    &testAirborneFlag,
    &cpuTestGauge48NoShot, &cpuTestLevel0Gauge48, &cpuTestStockFlag, &cpuTestAlways,
    &cpuTestAlways,        &cpuTestLevelNotFF,    &testFlag238Clear, &cpuTestLevel0GaugeFull,
};
constexpr RoutineTable kCpuTestTable{kCpuTestRows, "generic computer move tests"};

// --- counters ---

void startCounter(u32 state, u8 move, u8 opponentFreeze, u8 ownFreeze) {
    setPlayerState(state);
    setSelf8(G::kSpecialMoveNumber, move);
    setSelf8(G::kCrouchPosture, 0);
    setSelf8(G::kCounterHittable, 1);
    // The fighter's own stop is cleared while the opponent is given one, so the counter starts
    // moving first. The last argument goes to the invulnerability timer; both callers pass 4 more
    // than the opponent's stop, 25 against 21 and 26 against 22.
    setSelf8(G::kHitStopTimer, 0);
    faceOpponent();
    write8(selfOpponent() + G::kHitStopTimer, opponentFreeze);
    setSelf8(G::kInvulnerableTimer, ownFreeze);
    animationSet1(0x16);
}

} // namespace

void genericCommandInput() {
    const bool gaugeMode = self8(G::kGaugeModeActive) != 0;
    // The chains are joined for their short circuit alone: the first one that reports success ends
    // the search, and the final value is dropped. Their order is thus the priority between moves.
    runCommandChain({&kPairCandidate, 1}) || runCommandChain(kGaugeCandidates) ||
        runCommandChain(gaugeMode ? std::span<const CommandCandidate>(kGaugeModeOrdinaryCandidates)
                                  : std::span<const CommandCandidate>(kOrdinaryCandidates)) ||
        runCommandChain(kLaterCandidates);
}

void genericNormalAttack() {
    // The three tables share one phase, and this choice is made afresh on each call. Stance and
    // button group must stay the same through an attack, or the phase would pick a row of another
    // table.
    if (self8(G::kStance) != 0) {
        setSelf8(G::kCrouchPosture, 1);
        return dispatchMovePhase(kCrouchTable);
    }
    setSelf8(G::kCrouchPosture, 0);
    if (self8(G::kButtonGroup) != 0)
        return dispatchMovePhase(kStandingBTable);
    dispatchMovePhase(kStandingATable);
}

void genericAirAttackStart() {
    // A computer request with bit 3 set becomes the special air attack, whose first phase runs in
    // this same call.
    if (selfIsCpu() && (self8(G::kCpuRequestBits) & 8) != 0) {
        startMove(kCommandMove, kGenericAirAttack, false, 1);
        return genericMoveDispatcher();
    }
    setPhase(6);
    setSelf8(G::kCounterHittable, 1);
    // Must come before the gauge gain and the attack number, which both use the strength. Numbers
    // run from 18 to 29: strength 2 in the second group with a direction gives 24 + 3 + 1 = 28.
    run(&readButtonStrength);
    gainGauge(strength() / 2);
    const u32 base = self8(G::kMoveDirection) != 0 ? 0x18 : 0x12;
    attackFrame(base + (self8(G::kButtonGroup) != 0 ? 3u : 0u) + strength() / 2u);
}

void genericThrow() {
    if (self8(G::kStance) == 4)
        dispatchMovePhase(kAirThrowTable);
    else
        dispatchMovePhase(kGroundThrowTable);
    // Runs after the phase routine, so the opponent is placed by the animation frame that routine
    // has just reached or started.
    gCpu.A4 = selfOpponent();
    run(&positionOpponentAndSetFrame);
}

void genericPose08() {
    kPose08Table.jump(self8(G::kAction));
}

void genericPose0E() {
    kPose0ETable.jump(self8(G::kAction));
}

void genericCounterStart() {
    // Any level but 0 takes the other counter, which leaves the strength byte alone; the rising
    // attack below always gets strength 4.
    if (self8(G::kGaugeLevel) != 0)
        return genericCounterStartB();
    startCounter(0x0A0E0002, kGenericRisingAttack, 0x15, 0x19);
    setSelf8(G::kStrength, 4);
}

void genericCounterStartB() {
    startCounter(kCommandMove, kGenericCounterFollowUp, 0x16, 0x1A);
}

void genericCpuMoveTest() {
    dispatchMove(kCpuTestTable);
}

void attachFollowerObject() {
    // poseChoose reads this flag to pick the knock-out pose, so it is reset at the start of a
    // round to keep an earlier win from counting.
    setSelf8(G::kKnockOutWin, 0);
    attachFollowerOfType(0);
}

void genericAdvancingAttack() {
    advancingAttack(2.0);
}

void endAttackToNeutral() {
    if (animationEnded()) {
        run(&setOpponentGrabProtection);
        return returnToNeutral();
    }
    stepPlayerAnimation();
}

void waitPresentationClear() {
    // Both globals must be zero to advance, but the animation is stepped either way, so the
    // fighter does not freeze while waiting.
    if (read8(workRamGlobal(WorkRamGlobals::kLayerOverride)) == 0 &&
        read8(workRamGlobal(WorkRamGlobals::kSlowMotionSteps)) == 0)
        advancePosePhase();
    stepPlayerAnimation();
}

void moveAndTestFloor() {
    setSelf32(G::kPosX, self32(G::kPosX) + self32(G::kVelX));
    setSelf32(G::kPosY, self32(G::kPosY) + self32(G::kVelY));
    setSelf32(G::kVelY, self32(G::kVelY) + self32(G::kAccelY));
    // The answer goes out in the carry flag: set while above the floor, clear at or below it. The
    // position is not clamped, so landing is left to the caller.
    gCpu.flagCarry = static_cast<s16>(self16(G::kY)) > static_cast<s16>(self16(G::kFloorY)) ? -1 : 0;
}

} // namespace board
