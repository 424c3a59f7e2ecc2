/*
 * Runs slot 30's win poses and its entrance, each as a table of steps picked by kAction. The win
 * path sets up, chooses a pose, waits for a partner if one is linked, then jumps through a second
 * table by kPoseNumber, whose rows each run inner phases of their own. Offsets rise by two per
 * row, so a value written straight to kAction, such as 6 or 8, names a fixed row and the row order
 * must hold. The two partners meet through each other's records, by way of the pose number,
 * action, passive flag and frame cue.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot30_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_record.h"
#include "game/program/services/random_numbers.h"

namespace board {

using namespace slot30;
using generic::animationSet0;
using generic::animationSet1;
using generic::run;
using generic::setPhase;
using generic::step;

// The file's own steps, apart from the other slot files' in a unity batch.
namespace poses30 {
namespace {

constexpr u16 kPartnerWaitFrames = 600;
constexpr u8 kPoseTimer = 0x3C;
constexpr u32 kPartnerPoseOffset = 16;
constexpr u16 kPartnerInWinPose = 0x0802;
constexpr u8 kTauntSlotImmune = 10;
constexpr u8 kTauntKind = 0x0E;
constexpr u8 kTauntPalette = 0x44;
constexpr u16 kEntranceCue = 4;
constexpr u8 kJoinSignal = 2;
constexpr s16 kJoinShift = 0x20;

void nextPosePhase() {
    advancePosePhase();
}

// Action 8 goes straight to the pose, while 6, used when a partner is linked, stops at poseWait30
// first. The passive flag is raised here because poseWait30 tests it in the partner's record
// before sharing a pose.
void posePrepare30() {
    setSelf8(S30::kAction, 8);
    u32 offset = 0;
    setSelf8(S30::kMoveTimer, kPoseTimer);
    setSelf8(S30::kPassiveFlag, 0xFF);
    setSelf16(S30::kPoseWait, kPartnerWaitFrames);
    if (self16(S30::kPartnerLink) != 0) {
        setSelf8(S30::kAction, 6);
        offset = kPartnerPoseOffset;
    }
    // A choice of 0 or 1 gives -1 and so a random entry from 0 to 15. Choice 6 gives entry 2, or
    // 18 with a partner, whose rows start at 16.
    s32 index = self8(S30::kPoseChoice) / 2 - 1;
    if (index < 0) {
        run(&nextRandom);
        index = static_cast<s32>(gCpu.D0 & 0x0F);
    }
    const u32 entry = checkedTableIndex(static_cast<u32>(index) + offset, kS30PoseRows, "slot 30 pose table");
    setSelf8(S30::kPoseNumber, read8(chars3Data(D30::kPoseTable + entry)));
    step();
}
void poseWait30() {
    // The count starts at 600, so the 601st call takes it below zero and falls back to pose 0,
    // which doesn't involve the partner.
    setSelf16(S30::kPoseWait, self16(S30::kPoseWait) - 1);
    if (static_cast<s16>(self16(S30::kPoseWait)) < 0) {
        nextPosePhase();
        setSelf8(S30::kPoseNumber, 0);
        return step();
    }
    const BoardAddress partner = partnerRecord();
    // A partner that is gone or has negative vitality isn't waited for, and the pose already
    // chosen is kept.
    if (partner == 0 || static_cast<s16>(read16(partner + S30::kVitality)) < 0) {
        nextPosePhase();
    } else if (read16(partner + S30::kRoutine) == kPartnerInWinPose &&
               read8(partner + S30::kPassiveFlag) != 0) {
        // Whichever of the two first finds the other ready imposes its own pose number and takes
        // both past the wait, so they play the same pose.
        write8(partner + S30::kPoseNumber, self8(S30::kPoseNumber));
        write8(partner + S30::kAction, 8);
        nextPosePhase();
    }
    step();
}

void poseTauntEffect30() {
    if (self8(S30::kFrameCue) == 1) {
        // Clearing the cue keeps the taunt from firing again on the next call. It is cleared even
        // when the opponent is in slot 10 and gets no effect.
        setSelf8(S30::kFrameCue, 0);
        const BoardAddress opponent = selfOpponent();
        if (read8(opponent + S30::kCharacterSlot) != kTauntSlotImmune) {
            setSelf8(S30::kPaletteEffect, kTauntPalette);
            run(&spawnEffect57Sub1);
            write8(opponent + S30::kCharacterByte6A, kTauntKind);
            write32(opponent + S30::kSavedA0, chars3Data(D30::kTauntBlock));
        }
    }
    stepWithSideTimer();
}
void poseWalkIn30() {
    if (!animationEnded())
        return step();
    advancePhase();
    // Poses 5 and 6 share this phase, and only the distance from the middle layer's x tells them
    // apart here.
    const u16 beside = self8(S30::kPoseNumber) == 5 ? 0xA0 : 0xE8;
    setSelf16(S30::kX, static_cast<u16>(wordAt(WorkRamGlobals::kMiddleLayerX) + beside));
    setSelf8(S30::kFacing, 0);
    animationSet1(0x59);
}

constexpr Routine kPoseARows[] = {&posePick, &poseTauntEffect30};
constexpr RoutineTable kPoseATable{kPoseARows, "slot 30 taunt pose phases"};
constexpr Routine kPoseCRows[] = {&poseTurn, &stepWithSideTimer};
constexpr RoutineTable kPoseCTable{kPoseCRows, "slot 30 turn pose phases"};
constexpr Routine kPoseBRows[] = {&poseFacePartner, &stepWithSideTimer};
constexpr RoutineTable kPoseBTable{kPoseBRows, "slot 30 partner pose phases"};
constexpr Routine kPosePartnerRows[] = {&posePartnerStart, &poseWalkIn30, &poseHoldThenNext,
                                        &stepWithSideTimer};
constexpr RoutineTable kPosePartnerTable{kPosePartnerRows, "slot 30 walk-in pose phases"};

void poseDispatchA30() {
    dispatchMovePhase(kPoseATable);
}
void poseDispatchC30() {
    dispatchMovePhase(kPoseCTable);
}
void partnerPoseDispatchB30() {
    dispatchMovePhase(kPoseBTable);
}
void partnerPoseDispatch30() {
    dispatchMovePhase(kPosePartnerTable);
}

// Poses 0 to 2 share a row routine and differ by the animation posePick adds them to: 0x23, 0x24
// or 0x25. Pose 3 becomes offset 6, the fourth row.
constexpr Routine kSequenceRows[] = {&poseDispatchA30,      &poseDispatchA30,        &poseDispatchA30,
                                     &poseDispatchC30,      &partnerPoseDispatchB30, &partnerPoseDispatch30,
                                     &partnerPoseDispatch30};
constexpr RoutineTable kSequenceTable{kSequenceRows, "slot 30 win poses"};

void poseSequenceDispatch30() {
    kSequenceTable.jump(2 * self8(S30::kPoseNumber));
}

constexpr Routine kWinRows[] = {&poseStart, &waitForTimer11C, &posePrepare30, &poseWait30,
                                &poseSequenceDispatch30};
constexpr RoutineTable kWinTable{kWinRows, "slot 30 win pose steps"};

// --- the entrance ---

void entranceStart30() {
    // Without a partner, action 6 skips both waiting steps. With one, the display byte stays 0
    // until entranceWaitCue sees the round state it waits for.
    if (self16(S30::kPartnerLink) == 0) {
        setSelf8(S30::kAction, 6);
        return animationSet0(0x22);
    }
    setSelf8(S30::kAction, 2);
    setSelf8(S30::kDisplay, 0);
    animationSet0(0x33);
}
void entranceWaitCue() {
    if (wordAt(WorkRamGlobals::kRoundState) != kEntranceCue)
        return;
    nextPosePhase();
    setSelf8(S30::kDisplay, 1);
    setSelf8(S30::kPaletteEffect, 0x0C);
}
void entranceJoinPartner() {
    const BoardAddress partner = partnerRecord();
    // Without a partner (a link that names none) nothing would ever give the cue.
    if (partner != 0 && read8(partner + S30::kFrameCue) != kJoinSignal)
        return;
    nextPosePhase();
    if (partner == 0)
        return;
    // The position is taken on the very call that sees the partner's cue, then shifted by 0x20
    // according to this character's own facing.
    setSelf16(S30::kX, read16(partner + S30::kX));
    setSelf16(S30::kY, read16(partner + S30::kY));
    generic::movePixelsByFacing(kJoinShift);
}

constexpr Routine kEntranceRows[] = {&entranceStart30, &entranceWaitCue, &entranceJoinPartner,
                                     &animateThenPlainNeutral};
constexpr RoutineTable kEntranceTable{kEntranceRows, "slot 30 entrance steps"};

} // namespace
} // namespace poses30

using namespace poses30;

void winPoseDispatch30() {
    kWinTable.jump(self8(S30::kAction));
}

void entranceDispatch30() {
    kEntranceTable.jump(self8(S30::kAction));
}

void poseStart() {
    nextPosePhase();
    setSelf8(S30::kFacing, self8(S30::kSavedFacing));
    // A word write, so the byte after the pose number is cleared with it.
    setSelf16(S30::kPoseNumber, 0);
    animationSet0(0);
}
void posePick() {
    advancePhase();
    animationSet0(0x23u + self8(S30::kPoseNumber));
}
void poseTurn() {
    advancePhase();
    setSelf8(S30::kFacing, 0);
    animationSet0(0x25);
}
void poseFacePartner() {
    advancePhase();
    setSelf8(S30::kFacing, 0);
    const BoardAddress partner = partnerRecord();
    // The compare is signed, so an x just left of zero still counts as left. Equal positions or no
    // partner give animation 0x25.
    const bool partnerLeft =
        partner != 0 && static_cast<s16>(read16(partner + S30::kX)) < static_cast<s16>(self16(S30::kX));
    animationSet0(partnerLeft ? 0x26 : 0x25);
}
void posePartnerStart() {
    advancePhase();
    animationSet1(0x58);
}
void poseHoldThenNext() {
    if (!animationEnded())
        return step();
    advancePhase();
    animationSet0(0x27);
}

} // namespace board
