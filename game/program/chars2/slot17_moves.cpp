#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot17_local.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/services/match_counters.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_local.h"

// The file's own steps: the special moves 0 and 4.
namespace board::slot17::moves {

namespace {

constexpr u8 kFlurryWindow = 15;
constexpr u32 kFlurryAnimation = 16;
constexpr u32 kFlurryEndAnimation = 0x11;
constexpr u8 kLightButtons = 0x07; // of the pressed high byte
constexpr u8 kControlLinked = 0x80;
constexpr u8 kControlLast = 0x40;
// A walk past this many frames is a loop or stray data.
constexpr u32 kMaxFlurryFrames = 64;

bool roundStopsMoves() {
    return byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kFightInactive) != 0 ||
           byteAt(WorkRamGlobals::kChallengerInterrupt) != 0 || ask(&fightStateAllowsAction);
}

// --- move 0, the flurry ---

void flurryStart() {
    advancePhase();
    setSelf8(S17::kCancelLock, 1);
    gainGauge(strength() / 2 + 3);
    run(&addMatchScore);
    setSelf8(S17::kFlurryHit, 0);
    animationSet1(strength() + kFlurryAnimation);
}
void flurryEnd() {
    setPhase(6);
    setSelf8(S17::kCancelLock, 0);
    animationSet1(strength() + kFlurryEndAnimation);
}
// The opponent's hit test kept open, and the frame's hit counted once.
bool flurryCommon() {
    if (roundStopsMoves()) {
        flurryEnd();
        return false;
    }
    const BoardAddress opponent = selfOpponent();
    if (read8(opponent + S17::kByte270) != 0) {
        write8(opponent + S17::kOutOfCollision, 1);
        write8(opponent + S17::kByte270, 0);
    }
    return true;
}
bool hitFrame() {
    if (self8(S17::kFrameWord) == 0 || self8(S17::kFrameTimer) != 1)
        return false;
    setSelf8(S17::kFrameWord, 0);
    run(&clearPlayerCounters);
    run(&addMatchScore);
    if (self8(S17::kFlurryHit) == 0)
        setSelf8(S17::kFlurryHit, 0xFF);
    return true;
}
void countDownOrStep() {
    const u8 timer = static_cast<u8>(self8(S17::kMoveTimer) - 1);
    setSelf8(S17::kMoveTimer, timer);
    if (timer == 0)
        return flurryEnd();
    step();
}
void humanFlurryStep() {
    if (!flurryCommon())
        return;
    hitFrame();
    const u8 pressed = self8(S17::kPressedButtons + 1) & kLightButtons;
    if (pressed != 0) {
        const u8 button = (pressed & 1) ? 0 : (pressed & 2) ? 2 : 4;
        const u8 window =
            chars2::sectionByte(D17::kRepressWindow, 3, button / 2u, "slot 17 re-press windows");
        if (window < self8(S17::kMoveTimer)) {
            setSelf8(S17::kMoveTimer, kFlurryWindow);
            if (button == strength())
                return step();
            // Another strength: its animation from the frame at the same place.
            const u32 offset = self8(S17::kFrameCue);
            setSelf8(S17::kStrength, button);
            animationSet1(button + kFlurryAnimation);
            return slot17LoadFrameAtOffset(self32(S17::kFramePointer), offset);
        }
    }
    countDownOrStep();
}
void cpuFlurryStep() {
    if (!flurryCommon())
        return;
    // The computer decides on hit frames only; an animation that has run out brings no more of
    // them, so the flurry ends there rather than never.
    if (animationEnded())
        return flurryEnd();
    if (!hitFrame())
        return step();
    if (self8(S17::kButtonGroup) != 0)
        return countDownOrStep();
    gCpu.A1 = chars2Data(D17::kFlurryStop);
    if (ask(&testRandomBit))
        return flurryEnd();
    step();
}
void flurryStep() {
    selfIsCpu() ? cpuFlurryStep() : humanFlurryStep();
}
void flurryUntilCue() {
    if (self8(S17::kFrameCue) == 0)
        return step();
    setPhase(4);
    setSelf8(S17::kMoveTimer, kFlurryWindow);
    if (selfIsCpu())
        setSelf8(S17::kMoveTimer, chars2::sectionByte(D17::kCpuFlurryHits, 4, self8(S17::kButtonGroup),
                                                      "slot 17 computer flurry hits"));
    flurryStep();
}
constexpr Routine kFlurryRows[] = {&flurryStart, &flurryUntilCue, &flurryStep, &slot17EndMoveTagOpponent};
constexpr RoutineTable kFlurry{kFlurryRows, "slot 17 move 0 phases"};

// --- move 4, the dash ---

constexpr u32 kDashAnimation = 48;
constexpr u8 kDustEvery = 3;
constexpr u32 kDashSlowing = 0xFFFF4000; // -0.75

void dashMoveX() {
    moveXByFacing(self32(S17::kVelX));
}
void dashStart() {
    advancePhase();
    setSelf8(S17::kCancelLock, 1);
    setSelf8(S17::kDashPhase, 2);
    gainGauge(strength() / 2 + 5);
    run(&addMatchScore);
    faceOpponent();
    animationSet1(strength() / 2u + kDashAnimation);
}
void dashUntilCue() {
    if (self8(S17::kFrameCue) != 0) {
        advancePhase();
        setSelf32(S17::kVelX,
                  chars2::sectionLong(D17::kDashSpeed, 3, strength() / 2u, "slot 17 dash speeds"));
    }
    step();
}
void dashRun() {
    dashMoveX();
    if (self8(S17::kFrameCue) == 0) {
        advancePhase();
        setSelf32(S17::kAccelX, kDashSlowing);
        setSelf8(S17::kMoveTimer, kDustEvery);
        setSelf8(S17::kDashPhase, 0);
    }
    step();
}
void dashSlow() {
    if (self8(S17::kMoveTimer) != 0) {
        setSelf8(S17::kMoveTimer, self8(S17::kMoveTimer) - 1);
        if (self8(S17::kMoveTimer) == 0) {
            setSelf8(S17::kMoveTimer, kDustEvery);
            run(&spawnEffect15Preset21);
        }
    }
    if (animationEnded()) {
        write8(selfOpponent() + S17::kHitTestDelay, 5);
        setSelf8(S17::kCancelLock, 0);
        return slot17EndMoveByHold();
    }
    dashMoveX();
    setSelf32(S17::kVelX, self32(S17::kVelX) + self32(S17::kAccelX));
    if (static_cast<s32>(self32(S17::kVelX)) < 0) {
        setSelf32(S17::kVelX, 0);
        setSelf32(S17::kAccelX, 0);
        setSelf8(S17::kMoveTimer, 0);
    }
    if (self8(S17::kFrameCue) != 0) {
        setSelf8(S17::kFrameCue, 0);
        setSelf8(S17::kCancelLock, 0);
    }
    run(&testOpponentState0CE);
    step();
}
constexpr Routine kDashRows[] = {&dashStart, &dashUntilCue, &dashRun, &dashSlow};
constexpr RoutineTable kDash{kDashRows, "slot 17 move 4 phases"};

} // namespace

} // namespace board::slot17::moves

namespace board {

void slot17EndMoveByHold() {
    if (self8(Slot17Field::kHold) != 0)
        return enterPlayerState04();
    returnToNeutral();
}

void slot17EndMoveTagOpponent() {
    if (animationEnded()) {
        write8(selfOpponent() + Slot17Field::kHitTestDelay, 5);
        return slot17EndMoveByHold();
    }
    generic::run(&testOpponentState0CE);
    generic::step();
}

void slot17MoveXYWorld() {
    using S17 = Slot17Field;
    setSelf32(S17::kPosX, self32(S17::kPosX) + self32(S17::kVelX));
    setSelf32(S17::kPosY, self32(S17::kPosY) + self32(S17::kVelY));
    setSelf32(S17::kVelX, self32(S17::kVelX) + self32(S17::kAccelX));
    const u32 vy = self32(S17::kVelY), ay = self32(S17::kAccelY);
    const u32 sum = vy + ay;
    setSelf32(S17::kVelY, sum);
    gCpu.flagResult = static_cast<s32>(sum);
    gCpu.flagCarry = sum < vy ? -1 : 0;
}

void slot17LoadFrameAtOffset(BoardAddress start, u32 offset) {
    using namespace slot17::moves;
    BoardAddress frame = start;
    u32 at = 0, frames = 0;
    for (; frames < kMaxFlurryFrames; ++frames) {
        if (at == offset) {
            gCpu.A0 = frame;
            return loadPlayerFrame();
        }
        const u8 control = read8(frame + PlayerFrame::kControl);
        if ((control & (kControlLinked | kControlLast)) != 0)
            break;
        frame += kPlayerFrameSize;
        at += kPlayerFrameSize;
    }
    // An offset on none of the animation's frames: its first frame, counted.
    checkedTableIndex(frames + 1, frames + 1, "slot 17 flurry frame offsets");
    gCpu.A0 = start;
    loadPlayerFrame();
}

void slot17Move00() {
    dispatchMovePhase(slot17::moves::kFlurry);
}

void slot17Move04() {
    dispatchMovePhase(slot17::moves::kDash);
}

} // namespace board
