/*
 * Runs slot 8's command input, normal attacks, throws, poses, counter starts, set-up and computer
 * move tests on the current player's record. Command input goes through a candidate table whose
 * start callbacks write the state, move number and strength that the move itself then reads.
 * Attacks, throws and the win pose are tables of phase routines: a routine starts an animation,
 * picks the next phase and returns, and the following call carries on from there. Shared routines
 * pass values and yes-or-no answers through the gCpu registers, so a result must be used before
 * another call can replace it.
 */
#include "game/program/base/board_address.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot06_character.h"
#include "game/program/chars1/slot08_character.h"
#include "game/program/chars1/slot08_local.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/players/character_services.h"
#include "game/program/players/commands.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace generic;
using S8 = Slot8Field;
using D8 = Slot8Data;

namespace {

constexpr u32 kC8CommandMove = 0x000E0002;
constexpr u32 kC8UncancellableMove = 0x00100002;

// Move 2 keeps its combination code, 0 to 6, in this same byte, so the answer means a button group
// only outside that move.
bool c8GroupB() {
    return self8(S8::kButtonGroup) != 0;
}
bool c8StartBit(u8 bit) {
    return (self8(S8::kStartDirection) & bit) != 0;
}
// The pressed and the released buttons' high bytes together.
u8 c8Buttons() {
    // A released button counts like a pressed one, so a command can be completed by letting go.
    return self8(S8::kPressedHigh) | self8(S8::kReleasedHigh);
}
// With attacking false the counter-hittable byte is left as it was, not cleared.
void c8Start(u32 state, u8 move, bool face, bool attacking) {
    setPlayerState(state);
    setSelf8(S8::kSpecialMoveNumber, move);
    if (face)
        faceOpponent();
    if (attacking)
        setSelf8(S8::kCounterHittable, 1);
}

// --- command input ---

bool c8PairAllowed() {
    // Gauge mode blocks the pair only in the air; on the ground the countdown alone decides here.
    return self8(S8::kPairCountdown) == 0 && !(airborne() && self8(S8::kGaugeModeActive) != 0);
}
// The answer is whatever the last shared routine leaves. On the ground a no from isPlayerState020A
// stands, and a yes is replaced by that of checkGaugeLevelMove, so add nothing after these calls.
void c8PairAdmission() {
    if (airborne())
        return run(&isPlayerState0606);
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}
void c8PairStart() {
    // In the air the facing stays as the jump had it.
    c8Start(kC8UncancellableMove, kC8GaugeModeActivation, !airborne(), false);
    run(&chooseGaugeModeStrength);
}
// Level 0xFF passes as well as 0; only level 1 is refused.
bool c8LevelNot1() {
    return selfLevel() != 1;
}
bool c8Level0() {
    return selfLevel() == 0;
}
// The long +0x84 must be 0 here, because its low byte selects the start step of the move's second
// dispatch; a leftover 2 would skip that step.
void c8ChargesCommand() {
    c8Start(kC8UncancellableMove, kC8Charges, true, true);
    setSelf32(S8::kSecondDispatch, 0);
    run(&chooseStrengthByLevel);
}
// The exact medium pair takes group A while +0x254 is set; otherwise any group-A button does.
void c8LeapGrabCommand() {
    c8Start(kC8UncancellableMove, kC8LeapGrab, true, true);
    setSelf32(S8::kSecondDispatch, 0);
    const u8 b = c8Buttons();
    // With +0x254 clear, 0x02 alone gives group A. With it set, 0x02 alone gives group B and both
    // bits of 0x22 are needed for group A.
    const bool groupA = self8(S8::kMoveByte254) == 0 ? (b & 0x07) != 0 : (b & 0x22) == 0x22;
    setSelf8(S8::kButtonGroup, groupA ? 0 : 2);
    run(groupA ? &chooseStrengthByLevel : &chooseStrengthByLevel7000);
}
// One command starts two moves: a group-A button gives move 4, otherwise it is move 0x12, and the
// strength is read from the matching group.
void c8GrabCommand() {
    const bool groupA = (c8Buttons() & 0x07) != 0;
    c8Start(kC8CommandMove, groupA ? kC8Grab : kC8HitGrab, true, false);
    run(groupA ? &readStrengthGroup0700 : &readStrengthGroup7000);
}
void c8RushCommand() {
    c8Start(kC8CommandMove, kC8Rush, true, true);
    run(&readStrengthGroup0700);
}

// The button combinations: the hold class the check leaves in D1 is kept before the admission
// test, and gives move 2 its strength.
bool c8KeepComboStrength() {
    // This stands in the table's condition column just to run at that moment; it returns true and
    // so refuses nothing.
    setSelf8(S8::kComboStrength, static_cast<u8>(gCpu.D1));
    return true;
}
// Code goes into the button group byte and later selects the run's length: code 2 is 96, code 6 is
// 272. The saved hold class becomes the strength, with anything above 8 cut to 8.
template <u8 Code> void c8ComboCommand() {
    c8Start(kC8CommandMove, kC8ComboRush, true, true);
    setSelf8(S8::kButtonGroup, Code);
    const u8 held = self8(S8::kComboStrength);
    setSelf8(S8::kStrength, held > kC8ComboStrengthCap ? kC8ComboStrengthCap : held);
}

bool c8ButtonAllowed() {
    return self8(S8::kGaugeModeActive) != 0 || self8(S8::kSetupPermission) != 0;
}
void c8ButtonCommand() {
    c8Start(kC8CommandMove, kC8ButtonMove, true, false);
}

// A row holds the check, the offset of its step state, an extra condition or null, the admission
// test and the start. Two different commands lead to the same code: 10 and 06 to 0, 09 and 05 to
// 2, 08 and 04 to 4, 07 and 03 to 6.
constexpr CommandCandidate kC8Candidates[] = {
    {&testPairWithGauge, 0, &c8PairAllowed, &c8PairAdmission, &c8PairStart},
    {&checkCommand14, S8::kStep14, &c8LevelNot1, &checkGaugeLevelMove, &c8ChargesCommand},
    {&checkCommand38, S8::kStep38, &c8Level0, &checkGaugeLevelMove, &c8LeapGrabCommand},
    {&checkCommand23, S8::kStep23, nullptr, &checkState0204Entry, &c8GrabCommand},
    {&checkCommand21, S8::kStep21, nullptr, &checkState0204Entry, &c8RushCommand},
    {&checkCommand07, S8::kStep07, &c8KeepComboStrength, &checkState0204Entry, &c8ComboCommand<6>},
    {&checkCommand10, S8::kStep10, &c8KeepComboStrength, &checkState0204Entry, &c8ComboCommand<0>},
    {&checkCommand09, S8::kStep09, &c8KeepComboStrength, &checkState0204Entry, &c8ComboCommand<2>},
    {&checkCommand08, S8::kStep08, &c8KeepComboStrength, &checkState0204Entry, &c8ComboCommand<4>},
    {&checkCommand03, S8::kStep03, &c8KeepComboStrength, &checkState0204Entry, &c8ComboCommand<6>},
    {&checkCommand06, S8::kStep06, &c8KeepComboStrength, &checkState0204Entry, &c8ComboCommand<0>},
    {&checkCommand05, S8::kStep05, &c8KeepComboStrength, &checkState0204Entry, &c8ComboCommand<2>},
    {&checkCommand04, S8::kStep04, &c8KeepComboStrength, &checkState0204Entry, &c8ComboCommand<4>},
    {&testPunchKickSameStrength, S8::kStepPunchKick, nullptr, &checkGaugeMove, &c8CounterStartAir},
    {&testButton15, 0, &c8ButtonAllowed, &checkState0204Entry, &c8ButtonCommand},
};

// --- normal attacks ---

void c8StartNormal() {
    // The phase moves on to 2 here, so a caller that wants another phase has to set it after this
    // call.
    advancePhase();
    faceOpponent();
    setSelf8(S8::kCounterHittable, 1);
    run(&endHold);
}
// 1 for the far frame: by the reach of the strength, or for a human at level 1 while bit 0 of the
// start direction is clear.
u32 c8Far(u32 reach, const char* name) {
    // Such a human picks the frame by direction and distance is ignored. For the others at
    // strength 2 in group A, 0x38 is near and 0x39 far.
    if (!selfIsCpu() && selfLevel() == 1)
        return c8StartBit(1) ? 0 : 1;
    return self16(S8::kOpponentBoxDistance) > tableWord(reach, 3, c8Half(), name) ? 1 : 0;
}

void c8CrouchStart() {
    c8StartNormal();
    gainGauge(static_cast<s32>(c8Half()));
    // Frames 12 to 14 are group A and 15 to 17 group B, so strength 4 in group B gives 17.
    attackFrame((c8GroupB() ? 15u : 12u) + c8Half());
}
constexpr Routine kC8CrouchRows[] = {&c8CrouchStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kC8CrouchTable{kC8CrouchRows, "slot 8 crouching normal phases"};

void c8GroupAStart() {
    c8StartNormal();
    // Both bytes are cleared because c8GroupAHits counts contacts with them; a leftover value
    // would make the second hit come early.
    setSelf8(S8::kScriptTimer, 0);
    setSelf8(S8::kAttackContact, 0);
    gainGauge(static_cast<s32>(c8Half()));
    const u32 frame = strength() + c8Far(D8::kGroupAReach, "c8GroupAReach");
    // Frame 4 is strength 4 plus 0 for near, the one with two hits. The far heavy is frame 5 and
    // stays in phase 2 for the ordinary recovery.
    if (frame == 4)
        setPhase(4);
    attackFrame(frame);
}
// The heavy near punch: its second hit lets a human at level 0xFF holding up leap after it.
void c8GroupAHits() {
    if (animationEnded())
        return run(&returnToNeutral);
    if (self8(S8::kAttackContact) != 0) {
        // Clearing the contact byte makes one contact count once; the next hit has to set it
        // again.
        setSelf8(S8::kAttackContact, 0);
        setSelf8(S8::kScriptTimer, self8(S8::kScriptTimer) + 1);
        // The leap is tested only on the call that counts the second contact. If up is not held at
        // that moment, there is no later chance.
        if (self8(S8::kScriptTimer) == 2 && static_cast<u8>(selfLevel()) == 0xFF && !selfIsCpu() &&
            (self16(S8::kDirectionInput) & 0x08) != 0) {
            advancePhase();
            setSelf8(S8::kAirborne, 1);
            c8SetMotion(byFacing(generic::fixed(2.0)), 0, generic::fixed(8.0), generic::fixed(-0.75));
            return attackFrame(0x20);
        }
    }
    step();
}
void c8GroupALeap() {
    run(&moveAirborneAndTestFloor);
    if (c8AtFloor()) {
        c8Land();
        return run(&returnToNeutral);
    }
    // The speed's high word turns negative when the fall begins. The pull then drops from 0.75 to
    // 0.25, so the descent is slower than the rise.
    if (static_cast<s16>(self16(S8::kVertSpeed)) < 0)
        setSelf32(S8::kAccelY, generic::fixed(-0.25));
    step();
}
// The row is the phase / 2: phase 4 is c8GroupAHits and advancing from it reaches c8GroupALeap.
// The other tables work the same way, so inserting a row shifts the phases written as numbers in
// the routines.
constexpr Routine kC8GroupARows[] = {&c8GroupAStart, &normalAttackRecoveryEntry, &c8GroupAHits,
                                     &c8GroupALeap};
constexpr RoutineTable kC8GroupATable{kC8GroupARows, "slot 8 standing group A phases"};

void c8GroupBStart() {
    c8StartNormal();
    // This heavy gains 1 instead of 2 and stays in phase 2, so it recovers in c8GroupBRecovery
    // without the step in.
    if (strength() == 4 && c8StartBit(2)) {
        gainGauge(1);
        return attackFrame(0x1F);
    }
    // The remaining heavies go to c8GroupBStepIn with frame 0x0A near or 0x0B far, the two frames
    // that carry its cue.
    if (strength() == 4)
        setPhase(4);
    gainGauge(static_cast<s32>(c8Half()));
    attackFrame(6u + strength() + c8Far(D8::kGroupBReach, "c8GroupBReach"));
}
void c8GroupBRecovery() {
    if (animationEnded())
        return run(&returnToNeutral);
    // A yes puts the phase back to 0, so the next call runs c8GroupBStart for the chained attack.
    // A heavy made as a gauge attack cannot chain.
    if (!(strength() == 4 && self8(S8::kGaugeAttack) != 0) && ask(&startBasicAttackB))
        setPhase(0);
    step();
}
void c8GroupBStepIn() {
    // Stepping comes first so that the cue tested below belongs to the frame now shown. The cue is
    // cleared with the move, or the 16 pixels would be added again on the next call.
    step();
    if (animationEnded())
        return run(&returnToNeutral);
    if (c8CueSet()) {
        setSelf8(S8::kFrameCue, 0);
        movePixelsByFacing(16);
    }
}
constexpr Routine kC8GroupBRows[] = {&c8GroupBStart, &c8GroupBRecovery, &c8GroupBStepIn};
constexpr RoutineTable kC8GroupBTable{kC8GroupBRows, "slot 8 standing group B phases"};

// --- throws ---

// A computer turns by its side of the screen; a human by the side it holds (on the ground group B
// turns the other way); in the air a human holding no side keeps its facing.
void c8ThrowFacing(bool inAir) {
    if (selfIsCpu()) {
        run(&getObjectFrameBlock);
        // The middle is 0xC0 right of the shown x: with the screen at 0x100 it is 0x1C0, and a
        // player at 0x1C1 gets facing 1.
        const u16 middle = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 0xC0);
        setSelf8(S8::kFacing, self16(S8::kX) > middle ? 1 : 0);
        return;
    }
    u8 d = self16(S8::kThrowTurnInput) & 3;
    if (d == 0)
        return;
    if (inAir) {
        if ((d & 2) == 0)
            setSelf8(S8::kFacing, 1);
        return;
    }
    // Swapping the two bits turns input 1 into 2, so on the ground 1 gives facing 1 in group A and
    // 0 in group B.
    if (c8GroupB())
        d ^= 3;
    setSelf8(S8::kFacing, (d & 2) == 0 ? 1 : 0);
}

void c8GroundThrowStart() {
    advancePhase();
    // The gauge is gained at the start, whether or not the throw connects.
    gainGauge(3);
    animationSet1(0x43);
}
// The throw is tested once, when the start-up animation has ended. A miss goes to phase 4 and
// plays out 0x44; a success goes to the hold for group A or to the single release for group B.
void c8GroundThrowTest() {
    if (!animationEnded())
        return step();
    if (!askWithD0(&testThrowAllowed, c8GroupB() ? kC8GroundThrowB : kC8GroundThrowA)) {
        advancePhase();
        return animationSet1(0x44);
    }
    c8ThrowFacing(false);
    if (!c8GroupB()) {
        setPhase(6);
        return animationSet1(1);
    }
    setPhase(0x0A);
    animationSet1(0);
}
// The common end of the hold, reached when a hit answers yes, when the opponent is no longer held,
// or when a computer escapes. Phase 4 then plays animation 2 out to neutral.
void c8HoldEnd() {
    c8Impact(kC8GroundThrowA);
    setPhase(4);
    animationSet1(2);
}
void c8ThrowHold() {
    if (c8CueSet()) {
        // The cue is cleared so that it deals one hit, and 0xFF in the step count marks that the
        // first hit has happened.
        setSelf8(S8::kFrameCue, 0);
        setSelf8(S8::kStepCount, 0xFF);
        if (askWithD0(&applyHitWithSpark, kC8ThrowHoldHit))
            return c8HoldEnd();
        setSelf8(S8::kScriptTimer, self8(S8::kScriptTimer) + 1);
    }
    run(&advanceByInputOrChance);
    // Until a hit has been counted, the release and escape tests below are passed over.
    if (self8(S8::kScriptTimer) == 0)
        return step();
    if (read8(selfOpponent() + S8::kHeld) == 0)
        return c8HoldEnd();
    if (!ask(&testCpuThrowEscape))
        return step();
    c8HoldEnd();
}
// Runs the first hold step in the same call, so a cue already raised is not lost for a tick.
void c8ThrowHoldStart() {
    advancePhase();
    setSelf16(S8::kHoldTimer, 96);
    setSelf16(S8::kDizzyTimer, 0);
    setSelf8(S8::kStepCount, 0);
    c8ThrowHold();
}
void c8ThrowBRelease() {
    if (!c8CueSet())
        return step();
    setPhase(4);
    c8Impact(kC8GroundThrowB);
}
constexpr Routine kC8GroundThrowRows[] = {&c8GroundThrowStart, &c8GroundThrowTest, &endAnimationToNeutral,
                                          &c8ThrowHoldStart,   &c8ThrowHold,       &c8ThrowBRelease};
constexpr RoutineTable kC8GroundThrowTable{kC8GroundThrowRows, "slot 8 ground throw phases"};

void c8AirThrowStart() {
    advancePhase();
    gainGauge(3);
    animationSet1(0x45);
}
void c8AirThrowTest() {
    // The player moves before anything else, so reaching the floor ends the attempt before the
    // reach test can be made.
    run(&moveAirborneAndTestFloor);
    if (c8AtFloor())
        return run(&returnToNeutral);
    if (!animationEnded())
        return step();
    if (!askWithD0(&testAttackReach, kC8AirThrow)) {
        advancePhase();
        return animationSet1(0x46);
    }
    c8ThrowFacing(true);
    setPhase(6);
    animationSet1(0x47);
}
void c8AirThrowDive() {
    // While a cue is set the animation plays on without any fall; the movement begins once it is
    // gone.
    if (c8CueSet())
        return step();
    run(&moveAirborneAndTestFloor);
    if (!c8AtFloor())
        return step();
    advancePhase();
    // A cue left from the dive would make c8AirThrowSlam hit at once, so it is cleared before the
    // slam's animation starts.
    setSelf8(S8::kFrameCue, 0);
    c8Land();
    animationSet1(0x48);
}
void c8AirThrowSlam() {
    if (c8CueSet()) {
        setSelf8(S8::kFrameCue, 0);
        c8Shake();
        c8Hit(kC8AirThrowHit);
    }
    if (!animationEnded())
        return step();
    advancePhase();
    setSelf8(S8::kAirborne, 1);
    c8Impact(kC8AirThrow);
    const bool turned = self8(S8::kFacing) == 1;
    // The drag opposes the speed on either side: 2.0 with -0.0195, or -2.0 with +0.0195. It would
    // take about 102 steps to stop the player, while the rise from 4.0 at -0.3125 lasts about 13,
    // so the landing comes long before a reversal.
    const u32 vx = generic::fixed(2.0), ax = generic::fixed(-0.01953125);
    c8SetMotion(turned ? 0u - vx : vx, turned ? 0u - ax : ax, generic::fixed(4.0), generic::fixed(-0.3125));
    animationSet0(0x14);
}
constexpr Routine kC8AirThrowRows[] = {&c8AirThrowStart,      &c8AirThrowTest, &fallToNeutralVoiced,
                                       &c8AirThrowDive,       &c8AirThrowSlam, &landToPoseAnimation11,
                                       &endAnimationToNeutral};
constexpr RoutineTable kC8AirThrowTable{kC8AirThrowRows, "slot 8 air throw phases"};

// --- the win pose ---

void c8PoseChoose() {
    advancePosePhase();
    setSelf8(S8::kScriptTimer, 60);
    // The byte is even, so 12 means pose 6. Since 0 means no choice, pose 0 can come only from the
    // random table; a draw of 5 gives pose 4 and animation 0x26.
    u32 pose = self8(S8::kPoseChoice) / 2u;
    if (pose == 0) {
        run(&nextRandom);
        pose = tableByte(D8::kPoseChoice, kC8PoseChoiceCount, gCpu.D0 & 15, "c8PoseChoice");
    }
    // A nonzero setting word replaces pose 6 by pose 4, so animation 0x26 plays instead of 0x31.
    if (pose == 6 && read16(workRamGlobal(WorkRamGlobals::kSettingRecord)) != 0)
        pose = 4;
    animationSet0(tableByte(D8::kPoseAnimations, kC8PoseAnimationCount, pose, "c8PoseAnimations"));
}
constexpr Routine kC8PoseRows[] = {&startPoseFacingOpponent, &waitPresentationClear, &c8PoseChoose,
                                   &tickTimer3BAndAnimate};
constexpr RoutineTable kC8PoseTable{kC8PoseRows, "slot 8 win pose phases"};

// --- computer move tests ---

bool c8GaugeAbove48() {
    // Strictly above: a gauge of 48 fails and 49 passes.
    return self16(S8::kGauge) > 48;
}
// A no leaves the long +0x84 alone. The answer is given last so that the write cannot disturb it.
void c8AnswerClear84(bool yes) {
    if (yes)
        setSelf32(S8::kSecondDispatch, 0);
    answerTest(yes);
}

// Indexed by the move number / 2, so ten rows reach move 0x12. Rows 5 and 7 are the two counters
// and share the level test.
constexpr Routine kC8CpuTestRows[] = {
    &returnOneClear84,          &cpuTestComboFromDirection,       &returnOneClear84,
    &cpuTestLevel0GaugeAbove48, &cpuTestLevelNot1GaugeAbove48,    &testLevelNotNegativeClearLong84,
    &returnOneClear84,          &testLevelNotNegativeClearLong84, &returnOneClear84,
    &returnOneClear84,
};
constexpr RoutineTable kC8CpuTestTable{kC8CpuTestRows, "slot 8 computer move tests"};

} // namespace

void returnOneClear84() {
    c8AnswerClear84(true);
}
// The code must be in place before the move starts, since its run length is looked up by it.
void cpuTestComboFromDirection() {
    setSelf8(S8::kButtonGroup, self8(S8::kStartDirection));
    c8AnswerClear84(true);
}
// The same level condition a human's leap grab has in c8Level0, with a gauge test added.
void cpuTestLevel0GaugeAbove48() {
    c8AnswerClear84(selfLevel() == 0 && c8GaugeAbove48());
}
void cpuTestLevelNot1GaugeAbove48() {
    c8AnswerClear84(selfLevel() != 1 && c8GaugeAbove48());
}

void c8CommandInput() {
    runCommandChain(kC8Candidates);
}

// Stance and button group are read again on each call to choose the table, so both must stay
// unchanged until the attack ends, or its phase would be looked up in another table.
void c8NormalAttack() {
    if (self8(S8::kStance) != 0) {
        setSelf8(S8::kCrouchPosture, 1);
        return dispatchMovePhase(kC8CrouchTable);
    }
    setSelf8(S8::kCrouchPosture, 0);
    dispatchMovePhase(c8GroupB() ? kC8GroupBTable : kC8GroupATable);
}

void c8Throw() {
    dispatchMovePhase(self8(S8::kStance) == 4 ? kC8AirThrowTable : kC8GroundThrowTable);
    // Runs after the phase routine so that the opponent is placed by the thrower's new position
    // and frame.
    run(&positionOpponentAndSetFrame);
}

void c8Pose08() {
    // The win pose counts its phases in the action byte, not in the sub-state the moves use, which
    // is why c8PoseChoose calls advancePosePhase.
    kC8PoseTable.jump(self8(S8::kAction));
}

// The shared entrance: pose 34 of set 0 to its end, then standing. The flow's own routine steps an
// object's animation, not a player's 20-byte frames, so the slot plays it on the player's steps.
void c8Pose0E() {
    if (self8(S8::kSubState) == 0) {
        advancePhase();
        return animationSet0(kC8EntranceAnimation);
    }
    if (!animationEnded())
        return step();
    setPlayerState(0x00000002);
    setSelf8(S8::kByte124, 0);
    animationSet0(0);
}

void c8AirAttackStart() {
    setPhase(6);
    setSelf8(S8::kStance, 4);
    setSelf8(S8::kCounterHittable, 1);
    // The strength must be read before the gauge and the frame, which both depend on it.
    run(&readButtonStrength);
    gainGauge(static_cast<s32>(c8Half()));
    if (!c8GroupB() && strength() == 4 && c8StartBit(4)) {
        gainGauge(2);
        return attackFrame(0x1E);
    }
    // With a direction held, group B at strength 2 gives 0x18 + 1 + 3 = 0x1C.
    u32 frame = (self8(S8::kMoveDirection) != 0 ? 0x18u : 0x12u) + c8Half();
    if (c8GroupB())
        frame += 3;
    attackFrame(frame);
}

// Serves both the air counter row and the punch-and-kick command, so the level check here covers
// either way in.
void c8CounterStartAir() {
    if (selfLevel() != 0)
        return c8CounterStartGround();
    startCounterMove(kC8CommandMove, kC8AirCounter, 0x15, 0x19, 3);
}

void c8CounterStartGround() {
    startCounterMove(kC8CommandMove, kC8GroundCounter, 0x16, 0x1A, 4);
}

void c8SetupHook() {
    const BoardAddress player = gCpu.A6;
    // On a no the hook leaves without touching the follower word. On a yes the new object is in
    // A4.
    if (!ask(&takeAttachedObject))
        return;
    const BoardAddress object = gCpu.A4;
    write8(object + AttachedField::kActive, read8(object + AttachedField::kActive) + 1);
    write8(object + AttachedField::kObjectType, kC8FollowerType);
    write8(object + AttachedField::kObjectSubtype, 0);
    write8(object + AttachedField::kFacing, self8(S8::kFacing));
    // The link is kept both ways: the object holds the player's address as a word, and the player
    // holds the object's.
    write16(object + AttachedField::kOwner, wordFromAddress(player));
    setSelf16(S8::kFollower, wordFromAddress(object));
}

void c8CpuMoveTest() {
    dispatchMove(kC8CpuTestTable);
}

} // namespace board
