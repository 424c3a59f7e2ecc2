/*
 * Drives slot 31's win pose and its entrance. Both are tables indexed by the action byte, which
 * goes up by two per row. The win pose picks a pose number, may wait on the partner, then hands
 * over to a nested table for that pose, which runs by the phase instead. The entrance either plays
 * an animation on the spot or, with a partner present, waits unseen above the floor and drops in
 * when the round state allows.
 */
#include "game/program/base/record_access.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot30_character.h"
#include "game/program/chars3/slot31_character.h"
#include "game/program/chars3/slot31_local.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/random_numbers.h"

namespace board {

using S31 = Slot31Field;
using D31 = Slot31Data;

// The file's own steps, apart from the other slot files' in a unity batch.
namespace poses31 {
namespace {

using generic::animationSet0;
using generic::animationSet1;
using generic::fixed;
using generic::run;
using generic::step;

constexpr u8 kPassive = 0xFF;
constexpr u8 kPoseTime = 60;
constexpr u16 kPartnerWait = 600;
constexpr u8 kWaitAction = 6, kSequenceAction = 8;
// The pose table has two halves of equal size, the second for a player with a partner.
constexpr u32 kWithPartnerHalf = kS31PoseTableSize / 2;
constexpr u8 kTauntMark = 0x44;
constexpr u8 kTauntKind = 1;
constexpr u8 kUntauntedSlot = 10;

void advanceAction() {
    setSelf8(S31::kAction, self8(S31::kAction) + 2);
}

// --- the pose sequences, by the pose number ---

void poseTauntEffect() {
    // Clearing the cue makes the taunt fire once per cue. An opponent in slot 10 is left alone: no
    // mark, no effect and no hold fields written.
    if (self8(S31::kFrameCue) == 1) {
        setSelf8(S31::kFrameCue, 0);
        const BoardAddress opponent = selfOpponent();
        if (read8(opponent + S31::kCharacterSlot) != kUntauntedSlot) {
            setSelf8(S31::kPaletteEffect, kTauntMark);
            run(&spawnEffect57Sub1);
            write8(opponent + S31::kOpponentHoldKind, kTauntKind);
            write32(opponent + S31::kOpponentHoldRecord, chars3Data(D31::kTauntBlock));
        }
    }
    run(&flagSideOnTimer);
    step();
}
// Waits for the running animation to end, then places the player relative to the middle layer.
// Poses 5 and 6 share this row: with the layer at 0x100, pose 5 stands at 0x1E0 and pose 6 at
// 0x198.
void poseWalkIn() {
    if (!animationEnded())
        return step();
    advancePhase();
    const u16 base = read16(workRamGlobal(WorkRamGlobals::kMiddleLayerX));
    setSelf16(S31::kX, static_cast<u16>(base + (self8(S31::kPoseNumber) == 5 ? 0xE0 : 0x98)));
    setSelf8(S31::kFacing, 1);
    animationSet1(0x59);
}

constexpr Routine kPoseARows[] = {&posePick, &poseTauntEffect};
constexpr RoutineTable kPoseATable{kPoseARows, "slot 31 taunt pose phases"};
constexpr Routine kPoseCRows[] = {&poseTurn, &stepWithSideTimer};
constexpr RoutineTable kPoseCTable{kPoseCRows, "slot 31 turn pose phases"};
constexpr Routine kPartnerPoseBRows[] = {&poseFacePartner, &stepWithSideTimer};
constexpr RoutineTable kPartnerPoseBTable{kPartnerPoseBRows, "slot 31 facing pose phases"};
constexpr Routine kPartnerPoseRows[] = {&posePartnerStart, &poseWalkIn, &poseHoldThenNext,
                                        &stepWithSideTimer};
constexpr RoutineTable kPartnerPoseTable{kPartnerPoseRows, "slot 31 partner pose phases"};

void poseDispatchA() {
    dispatchMovePhase(kPoseATable);
}
void poseDispatchC() {
    dispatchMovePhase(kPoseCTable);
}
// The partner poses read the partner in A4; without one they run as the poses alone do.
void withPartner(const RoutineTable& table) {
    const BoardAddress player = gCpu.A6;
    const BoardAddress partner = partnerRecord();
    // A4 falls back to the opponent, so the rows get a record in either case.
    gCpu.A4 = partner != 0 ? partner : selfOpponent();
    dispatchMovePhase(table);
    gCpu.A6 = player;
}
void partnerPoseDispatchB() {
    withPartner(kPartnerPoseBTable);
}
void partnerPoseDispatch() {
    withPartner(kPartnerPoseTable);
}
// Indexed by pose number, 0 to 6. Poses 0 to 2 share the taunt table, and poses 5 and 6 share the
// partner table, where the number itself tells them apart.
constexpr Routine kSequenceRows[] = {&poseDispatchA,      &poseDispatchA,        &poseDispatchA,
                                     &poseDispatchC,      &partnerPoseDispatchB, &partnerPoseDispatch,
                                     &partnerPoseDispatch};
constexpr RoutineTable kSequenceTable{kSequenceRows, "slot 31 pose sequences"};

// --- the win pose's steps, by the action byte ---

void posePrepare() {
    // Assumes no partner and goes straight to the sequence. A partner changes this to the wait
    // step and moves the table lookup to the second half.
    setSelf8(S31::kAction, kSequenceAction);
    setSelf8(S31::kMoveTimer, kPoseTime);
    setSelf8(S31::kPassiveFlag, kPassive);
    setSelf16(S31::kPoseWait, kPartnerWait);
    u32 offset = 0;
    if (partnerRecord() != 0) {
        setSelf8(S31::kAction, kWaitAction);
        offset = kWithPartnerHalf;
    }
    // Choices count in twos from 2: choice 6 gives index 2, or kWithPartnerHalf + 2 with a
    // partner. Choices 0 and 1 give -1, which stands for a random index from 0 to 15.
    s32 index = self8(S31::kPoseChoice) / 2 - 1;
    if (index < 0) {
        run(&nextRandom);
        index = static_cast<s32>(gCpu.D0 & 0x0F);
    }
    setSelf8(S31::kPoseNumber, slot31::tableByte(D31::kPoseTable, kS31PoseTableSize,
                                                 static_cast<u32>(index) + offset, "slot 31 pose table"));
    step();
}
// Lets the pose start once the partner is gone or its vitality is below 0. If neither happens, the
// count of 600 passes below 0 on call 601 and pose 0 replaces the picked one. The timeout is
// tested first, so it wins when both fall on the same call.
void poseWait() {
    const u16 wait = static_cast<u16>(self16(S31::kPoseWait) - 1);
    setSelf16(S31::kPoseWait, wait);
    const BoardAddress partner = partnerRecord();
    if (static_cast<s16>(wait) < 0) {
        advanceAction();
        setSelf8(S31::kPoseNumber, 0);
    } else if (partner == 0 || static_cast<s16>(read16(partner + S31::kVitality)) < 0) {
        advanceAction();
    }
    step();
}
void poseSequenceDispatch() {
    // The table is indexed in steps of two, so pose 5 becomes 10 and lands on row 5.
    kSequenceTable.jump(self8(S31::kPoseNumber) * 2);
}
constexpr Routine kWinPoseRows[] = {&poseStart, &waitForTimer11C, &posePrepare, &poseWait,
                                    &poseSequenceDispatch};
constexpr RoutineTable kWinPoseTable{kWinPoseRows, "slot 31 win pose steps"};

// --- the entrance ---

constexpr u8 kDropDelay = 24;
constexpr u16 kRoundStateEnter = 4;
constexpr u8 kEntranceMark = 0x4E;
constexpr u8 kEntranceProp = 8;
constexpr u8 kEntranceProps = 8;

// Without a partner the drop is skipped: action 6 is the last row, which only plays the animation
// out. With one, the player starts hidden 0xE0 above the floor, with the fall speeds already
// loaded for the drop step.
void entranceStart31() {
    if (partnerRecord() == 0) {
        setSelf8(S31::kAction, 6);
        return animationSet0(0x22);
    }
    setSelf8(S31::kAction, 2);
    setSelf8(S31::kOnScreen, 0);
    setSelf8(S31::kMoveTimer, kDropDelay);
    setSelf16(S31::kY, static_cast<u16>(self16(S31::kFloorY) + 0xE0));
    setSelf32(S31::kVelX, 0);
    setSelf32(S31::kAccelX, 0);
    setSelf32(S31::kVelY, fixed(-2.0));
    setSelf32(S31::kAccelY, fixed(-0.375));
    animationSet0(0x33);
}
// The drop delay does not run here, so it is counted from the moment the round state allows the
// entrance.
void entranceWaitCue31() {
    if (read16(workRamGlobal(WorkRamGlobals::kRoundState)) != kRoundStateEnter)
        return;
    advanceAction();
    setSelf8(S31::kOnScreen, 1);
    setSelf8(S31::kPaletteEffect, kEntranceMark);
    // Rows are handed out from 7 down to 0. The loop stops at the first failed spawn, so a
    // shortage loses the low rows, and the entrance goes on regardless.
    for (u8 row = kEntranceProps; row-- > 0;) {
        gCpu.D0 = kEntranceProp;
        if (!generic::ask(&spawnEffect57BySubtype))
            break;
        write8(gCpu.A4 + CharacterPropField::kRowIndex, row);
    }
}
void entranceDrop31() {
    // The delay stays spent once it has run out.
    if (static_cast<s8>(self8(S31::kMoveTimer)) >= 0) {
        // Tested before it is lowered, so 24 holds the player for 25 calls and the fall begins on
        // the 26th. The byte then rests at -1.
        setSelf8(S31::kMoveTimer, self8(S31::kMoveTimer) - 1);
        return;
    }
    run(&moveAirborneAndTestFloor);
    if (gCpu.flagCarry == 0)
        return;
    advanceAction();
    setSelf16(S31::kY, self16(S31::kFloorY));
    setSelf16(S31::kPosY, 0); // the fraction
    setSelf8(S31::kAirborne, 0);
}
constexpr Routine kEntranceRows[] = {&entranceStart31, &entranceWaitCue31, &entranceDrop31,
                                     &animateThenPlainNeutral};
constexpr RoutineTable kEntranceTable{kEntranceRows, "slot 31 entrance steps"};

} // namespace
} // namespace poses31

void winPoseDispatch31() {
    poses31::kWinPoseTable.jump(self8(Slot31Field::kAction));
}

void entranceDispatch31() {
    poses31::kEntranceTable.jump(self8(Slot31Field::kAction));
}

} // namespace board
