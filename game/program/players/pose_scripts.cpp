/*
 * Plays a player's pose at the end of a round, one step per call. runVictoryMode leaves variant 0
 * to the character's own routine and sends the rest to runPoseScript, which marks the side in a
 * shared mask, runs the script and then calls keepOnScreen. Longer scripts move through a small
 * table by the player's sub-state and stay in its last row. Variants and sub-states are even
 * codes, twice the row number, so code 4 is the third row.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/players/round_end_local.h"
#include "game/program/players/round_end_modes.h"
#include "game/program/services/object_frame_blocks.h"

namespace board {

namespace {

using F = PlayerField;

// The round flow's phase in which the poses go on after the knock-out.
constexpr u16 kPosePhase = 12;
// Pose script 12 turns away once the story line word reaches this value.
constexpr u16 kWalkOffLine = 271;
// Pose script 8 walks up to the beaten opponent until its body box is this close.
constexpr u16 kApproachDistance = 64;

// Only the opening rows of scripts 6, 8, 10 and 12 ask this. Once a script has left its opening
// row, a later change of phase no longer holds it back.
bool inPosePhase() {
    return wordAt(WorkRamGlobals::kRoundState) == kPosePhase;
}
// x moves `pixels` toward the facing.
void stepForward(s32 pixels) {
    // The position is 16.16 fixed point, so whole pixels go into the upper half: 3 pixels add
    // 0x30000. Facing 0 moves toward lower x; the unsigned sum wraps, which makes adding -3 a
    // subtraction.
    setSelf32(F::kPosX,
              self32(F::kPosX) + static_cast<u32>((self8(F::kFacing) != 0 ? pixels : -pixels) << 16));
}

// Scripts 0 and 4: the player keeps its saved facing unless lying down.
void holdFacingAndAnimate() {
    if (self8(F::kLyingDown) == 0)
        faceSavedFacing();
    stepPlayerAnimation();
}

// The shared opening of scripts 6 and 12: after the knock-out phase, a lying player gets up
// (animation 25 of table 2), a standing one stands.
void waitThenRise() {
    if (!inPosePhase())
        return stepPlayerAnimation();
    advanceSubState();
    if (self8(F::kLyingDown) != 0) {
        // This timer is a global of the round flow, not a field of the player. A standing player
        // leaves it untouched.
        setWordAt(WorkRamGlobals::kRoundFlowTimer, 30);
        return startTable2Animation(25);
    }
    // Overrides the advance made above: code 4 skips the get-up row, which would otherwise wait on
    // an animation that was not started.
    setSelf8(F::kSubState, 4);
    faceSavedFacing();
    startTable0Animation(0);
}
void riseThenStand() {
    if (!playerAnimationDone())
        return stepPlayerAnimation();
    advanceSubState();
    faceSavedFacing();
    startTable0Animation(0);
}

constexpr Routine kScript6Rows[] = {&waitThenRise, &riseThenStand, &stepPlayerAnimation};
constexpr RoutineTable kScript6{kScript6Rows, "pose script 6"};
void poseScript6() {
    kScript6.jump(self8(F::kSubState));
}

void waitThenWalkUp() {
    if (!inPosePhase())
        return stepPlayerAnimation();
    advanceSubState();
    faceSavedFacing();
    setWordAt(WorkRamGlobals::kRoundFlowTimer, 60);
    startTable0Animation(2);
}
void walkUpToOpponent() {
    // The test is strict: at 63 the player stops and stands, at 64 it still takes one more step of
    // 3 pixels.
    if (self16(F::kOpponentBoxDistance) < kApproachDistance) {
        advanceSubState();
        faceSavedFacing();
        return startTable0Animation(0);
    }
    stepForward(3);
    stepPlayerAnimation();
}
constexpr Routine kScript8Rows[] = {&waitThenWalkUp, &walkUpToOpponent, &stepPlayerAnimation};
constexpr RoutineTable kScript8{kScript8Rows, "pose script 8"};
void poseScript8() {
    kScript8.jump(self8(F::kSubState));
}

// Both ways into the pose end here, directly for a standing player and after animation 25 for a
// lying one. The caller has already moved the sub-state on, so this runs once.
void startRingPose() {
    faceSavedFacing();
    spawnEffect9IfThree();
    startTable2Animation(26);
}
void waitThenRingPose() {
    if (!inPosePhase())
        return stepPlayerAnimation();
    advanceSubState();
    if (self8(F::kLyingDown) != 0) {
        setWordAt(WorkRamGlobals::kRoundFlowTimer, 30);
        return startTable2Animation(25);
    }
    setSelf8(F::kSubState, 4);
    startRingPose();
}
void riseThenRingPose() {
    if (!playerAnimationDone())
        return stepPlayerAnimation();
    advanceSubState();
    startRingPose();
}
constexpr Routine kScript10Rows[] = {&waitThenRingPose, &riseThenRingPose, &stepPlayerAnimation};
constexpr RoutineTable kScript10{kScript10Rows, "pose script 10"};
void poseScript10() {
    kScript10.jump(self8(F::kSubState));
}

void waitForLineThenTurn() {
    // Tests for equality, so the turn happens on a call that finds exactly 271 in the word; with
    // any other value the player goes on animating in place.
    if (wordAt(WorkRamGlobals::kStoryLine) != kWalkOffLine)
        return stepPlayerAnimation();
    advanceSubState();
    setSelf8(F::kByte2AF, 1);
    setSelf8(F::kCameraHold, 1);
    // Turns the player round by flipping the facing bit. The walking row must not call
    // faceSavedFacing, which would put the saved facing back.
    setSelf8(F::kFacing, self8(F::kFacing) ^ 1);
    startTable0Animation(2);
}
void walkOffScreen() {
    getObjectFrameBlock();
    const s16 scrollX = static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
    // One unsigned comparison covers both edges. With x - scrollX from -64 to 447 the sum is 0 to
    // 511 and the walk goes on; 448 gives 512, and -65 wraps to 65535, so both stop it. The
    // animation keeps stepping either way.
    const u16 onScreen = static_cast<u16>(static_cast<s16>(self16(F::kX)) + 64 - scrollX);
    if (onScreen < 512)
        stepForward(3);
    stepPlayerAnimation();
}
constexpr Routine kScript12Rows[] = {&waitThenRise, &riseThenStand, &waitForLineThenTurn, &walkOffScreen};
constexpr RoutineTable kScript12{kScript12Rows, "pose script 12"};
void poseScript12() {
    kScript12.jump(self8(F::kSubState));
}

void startAuraPose() {
    // Advancing first makes this row run once; repeated, it would spawn the effect on every call.
    advanceSubState();
    // D0 carries the index that spawnEffect66ByIndex takes, so it is set right before the call.
    gCpu.D0 = 4;
    spawnEffect66ByIndex();
    setSelf8(F::kPaletteEffect, 86);
    faceSavedFacing();
    startTable0Animation(0);
}
void faceSavedAndAnimate() {
    faceSavedFacing();
    stepPlayerAnimation();
}
constexpr Routine kScript14Rows[] = {&startAuraPose, &faceSavedAndAnimate};
constexpr RoutineTable kScript14{kScript14Rows, "pose script 14"};
void poseScript14() {
    kScript14.jump(self8(F::kSubState));
}

// Indexed by half the pose variant: 0 and 4 share the routine that holds the facing, 2 animates
// only, and 6 to 14 are the scripts with tables of their own.
constexpr Routine kPoseScriptRows[] = {&holdFacingAndAnimate, &stepPlayerAnimation, &holdFacingAndAnimate,
                                       &poseScript6,          &poseScript8,         &poseScript10,
                                       &poseScript12,         &poseScript14};
constexpr RoutineTable kPoseScripts{kPoseScriptRows, "pose scripts"};

} // namespace

void runVictoryMode() {
    if (self8(F::kPoseVariant) == 0)
        return callCharacterRow(CharacterRow::victoryRoutineRow);
    runPoseScript();
}

// Accepts even variants from 0 to 14. For example 16 / 2 = 8 is not below the 8 rows, so 16 is
// refused before the mask or the position is touched.
void runPoseScript() {
    const u8 variant = self8(F::kPoseVariant);
    // A variant off the table is bad data: the jump reports it and the player is left as it is.
    if ((variant & 1) != 0 || variant / 2u >= kPoseScripts.count())
        return kPoseScripts.jump(variant);
    const BoardAddress done = wramAddress(WorkRamGlobals::kPlayersDoneMask);
    // Both sides share this byte, so the bit is merged in: side 1 adds 0x02 and keeps side 0's
    // 0x01. It is set from the script's first call on, not when the pose has finished.
    write8(done, read8(done) | static_cast<u8>(1u << (self8(F::kSideIndex) & 7)));
    kPoseScripts.jump(variant);
    keepOnScreen();
}

} // namespace board
