/*
 * Plays slot 17's pose after a won round, its pose when a round is over, and its entrance. The
 * poses are step tables chosen by the action byte and the entrance is a table chosen by the move
 * phase; both numbers go up in twos, so phase 4 is the third row. The special entrance passes its
 * timers, kept positions and effect cue from step to step in the player's own fields, so its
 * phases depend on running in table order.
 */
#include "game/program/base/board_memory.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot17_local.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

// The file's own steps: the round-won and round-over poses and the entrance.
namespace board::slot17::poses {

namespace {

constexpr u8 kWinPoseTime = 60;
constexpr u32 kWinAnimation = 0x23;
constexpr u32 kPoseCount = 16;

// Action 4: the chosen pose's animation, or one by the changing number; the table alternates
// between the two win animations.
void slot17WinPoseStart() {
    setSelf8(S17::kAction, self8(S17::kAction) + 2);
    setSelf8(S17::kMoveTimer, kWinPoseTime);
    const u8 pose = self8(S17::kPose);
    // Pose numbers go up in twos from 2, so pose 2 reads entry 0 and pose 4 entry 1. With no pose
    // chosen, the low four bits of the frame counter pick one of the 16 entries.
    const u32 index = pose != 0 ? pose / 2u - 1u : byteAt(WorkRamGlobals::kLoopFrameCounter) & 15u;
    animationSet0(kWinAnimation +
                  chars2::sectionByte(D17::kWinPoses, kPoseCount, index, "slot 17 win poses"));
}

constexpr Routine kWinPoseRows[] = {&startPoseFacingOpponent, &advanceActionUnlessFrozen, &slot17WinPoseStart,
                                    &tickTimer3BAndAnimate};
constexpr RoutineTable kWinPose{kWinPoseRows, "slot 17 win pose steps"};

constexpr Routine kRoundOverRows[] = {&startPoseFacingOpponent, &waitForTimer11C, &advanceRoundOverPose120,
                                      &tickTimer3BAndAnimate};
constexpr RoutineTable kRoundOver{kRoundOverRows, "slot 17 round-over pose steps"};

// --- the entrance; the special one against slot 2 with one computer shows form 19 and changes to
// form 17 at its end ---

constexpr u8 kSpecialOpponentSlot = 2;
constexpr u16 kMeetDistance = 96;
constexpr u16 kShakeTime = 256, kShakeStep = 4;
constexpr u8 kShakeFrames = 28;
constexpr u8 kSparkAttack = 84, kFlashAttack = 221;
constexpr u8 kFlashTime = 40;

void plainEntranceEnd() {
    // The long write replaces the four bytes from kRoutine onwards together, so a change to this
    // value touches more than the routine number.
    setSelf32(S17::kRoutine, 0x00000002);
    animationSet0(0);
}
// Phase 2 is set first for the plain entrance. The special case replaces it with 4 and dispatches
// again, so specialStart runs within the same call and not a frame later.
void introStart() {
    setPhase(2);
    const BoardAddress opponent = selfOpponent();
    if (read8(opponent + S17::kCharacterSlot) == kSpecialOpponentSlot &&
        read8(opponent + S17::kCpuControlled) != self8(S17::kCpuControlled)) {
        setPhase(4);
        return slot17RoundIntro();
    }
    if (animationEnded())
        return plainEntranceEnd();
    step();
}
void specialStart() {
    setPhase(6);
    // The full 32-bit position is kept because rush needs it as its goal and end position. The
    // start is then moved to 48 inside one edge of the 384-wide view: frameX() + 48 for a nonzero
    // facing, frameX() + 336 for zero.
    setSelf32(S17::kKeptPosX, self32(S17::kPosX));
    setSelf8(S17::kFacing, self8(S17::kSideIndex));
    setSelf16(S17::kX, static_cast<u16>(frameX() + (self8(S17::kFacing) != 0 ? 48 : 336)));
    animationSet0(41);
}
void waitForOpponent() {
    // One unsigned compare covers both sides of the opponent: distances from -96 to +96 become 0
    // to 192. With this player at 296, an opponent at 200 gives 0 and passes, while 199 wraps to
    // 65535 and waits.
    const u16 apart = static_cast<u16>(read16(selfOpponent() + S17::kX) + kMeetDistance - self16(S17::kX));
    if (apart > 2 * kMeetDistance)
        return step();
    setPhase(8);
    switchToForm(kSlot19);
    setSelf16(S17::kEntranceTimer, kShakeFrames);
    animationSet0(21);
}
void beforeShake() {
    const u16 timer = static_cast<u16>(self16(S17::kEntranceTimer) - 1);
    setSelf16(S17::kEntranceTimer, timer);
    // The test is for below zero, so a start value of 28 lasts 29 calls.
    if (static_cast<s16>(timer) < 0) {
        setPhase(0x0A);
        setSelf16(S17::kEntranceTimer, kShakeTime);
        setSelf16(S17::kKeptX, self16(S17::kX));
        setSelf16(S17::kKeptY, self16(S17::kY));
    }
    step();
}
void shake() {
    const u16 timer = static_cast<u16>(self16(S17::kEntranceTimer) - kShakeStep);
    setSelf16(S17::kEntranceTimer, timer);
    // The timer falls by 4 from 256, giving 64 calls. Its low five bits are a byte offset into
    // eight x/y word pairs, read backwards from offset 28 to 0, so the table is played eight
    // times. The offsets are added to the kept position, not the current one, so the shaking can't
    // drift.
    const BoardAddress at = chars2Data(D17::kEntranceShake + (timer & 0x1F));
    setSelf16(S17::kX, static_cast<u16>(self16(S17::kKeptX) + read16(at)));
    setSelf16(S17::kY, static_cast<u16>(self16(S17::kKeptY) + read16(at + 2)));
    if (timer != 0)
        return step();
    setPhase(0x0C);
    setSelf16(S17::kX, self16(S17::kKeptX));
    setSelf16(S17::kY, self16(S17::kKeptY));
    switchToForm(kSlot17);
    // The cue must be cleared before the trail is spawned: the effect is handed this byte's
    // address in D4, and a negative value left there would already be its stop signal.
    setSelf8(S17::kEffectCue, 0);
    // The trail runs until the cue byte turns negative at the entrance's end.
    gCpu.D4 = gCpu.A6 + S17::kEffectCue;
    run(&spawnTrailEffect11UntilFlag);
    animationSet0(49);
}
void flash(u8 attack) {
    // The spark routine takes its attack number in D0.
    gCpu.D0 = attack;
    run(&spawnHitSparkForAttack);
    write32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase), boardAddress(kFlashPaletteOffset));
}
void rushStart() {
    if (!animationEnded())
        return step();
    setPhase(0x0E);
    setSelf32(S17::kVelX, fixed(32.0));
    setSelf32(S17::kAccelX, fixed(-2.25));
    flash(kSparkAttack);
    animationSet1(77);
}
void rush() {
    run(&moveForwardX);
    s16 left = static_cast<s16>(self16(S17::kKeptPosX + 2) - self16(S17::kX));
    // The complement turns the difference round for a run towards smaller x and also takes off
    // one, so reaching the kept x ends that run. With a goal of 200, facing zero ends at 200,
    // while a nonzero facing goes on until 201.
    if (self8(S17::kFacing) == 0)
        left = static_cast<s16>(~left);
    if (left >= 0)
        return;
    setPhase(0x10);
    // Restoring the full kept position throws away whatever the last step overshot.
    setSelf32(S17::kPosX, self32(S17::kKeptPosX));
    setSelf8(S17::kMoveTimer, kFlashTime);
    // This word write also zeroes the byte that flashes uses as its counter.
    setSelf16(S17::kEntranceTimer, 0);
}
void flashes() {
    // A negative frame cue holds the animation on its present frame while the flashing goes on.
    if (static_cast<s8>(self8(S17::kFrameCue)) >= 0)
        step();
    // The counter wraps at 8, so a flash comes on every eighth call. The move timer lasts 41 calls
    // from 40, which gives five flashes, on calls 8, 16, 24, 32 and 40.
    const u8 count = (self8(S17::kEntranceTimer) + 1) & 7;
    setSelf8(S17::kEntranceTimer, count);
    if (count == 0)
        flash(kFlashAttack);
    const u8 timer = static_cast<u8>(self8(S17::kMoveTimer) - 1);
    setSelf8(S17::kMoveTimer, timer);
    if (static_cast<s8>(timer) < 0)
        setPhase(0x12);
}
void turnAway() {
    if (!animationEnded())
        return step();
    setPhase(0x14);
    flipFacing();
    setSelf8(S17::kEffectCue, 0xFF);
    animationSet0(10);
}
void entranceEnd() {
    if (self8(S17::kAnimationEnded) != 0)
        return plainEntranceEnd();
    step();
}
constexpr Routine kIntroRows[] = {&introStart,   &animateThenPlainNeutral,
                                  &specialStart, &waitForOpponent,
                                  &beforeShake,  &shake,
                                  &rushStart,    &rush,
                                  &flashes,      &turnAway,
                                  &entranceEnd};
constexpr RoutineTable kIntro{kIntroRows, "slot 17 entrance phases"};

} // namespace

} // namespace board::slot17::poses

namespace board {

void slot17WinPose() {
    slot17::poses::kWinPose.jump(self8(PlayerField::kAction));
}

void slot17RoundOverPose() {
    slot17::poses::kRoundOver.jump(self8(PlayerField::kAction));
}

void slot17RoundIntro() {
    dispatchMovePhase(slot17::poses::kIntro);
}

} // namespace board
