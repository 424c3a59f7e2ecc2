/*
 * Runs three per-frame state machines for one character: the round intro, the win poses and the
 * round-over pose. Each public entry jumps through its own table on kAction, and a row moves on by
 * advancing that byte. A second machine on kSubState plays a choreographed double leap, shared by
 * win pose 1, where the opponent performs it, and the round-over pose. Its steps wait for values
 * in kFrameCue and clear them once used, so a step and the animation it waits on must stay
 * matched.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot14_local.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the round intro, the win poses and the round-over pose, by the step byte +6.
namespace board::slot14::poses {

namespace {

// The pose effects' bytes; their type reads them as its own.
struct PoseEffectField : EffectField {
    static constexpr u32 kPart = kSpawnParameter; // byte
};
using E = PoseEffectField;

constexpr u16 kS14WinPoseState = 0x0802;
constexpr u8 kS14Table2 = 4;

u8 cue() {
    return self8(S14::kFrameCue);
}
void clearCue() {
    setSelf8(S14::kFrameCue, 0);
}
bool globalSet(s32 offset) {
    return read8(workRamGlobal(offset)) != 0;
}
// An effect with its header long, owned by the player; 0 when none is free.
BoardAddress takeEffect(u32 header) {
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return 0;
    const BoardAddress e = gCpu.A4;
    write32(e + E::kActive, header);
    write16(e + E::kOwner, wordFromAddress(player));
    return e;
}

// --- the round intro: down from 240 pixels up ---

void introStart() {
    advancePosePhase();
    setSelf16(S14::kY, static_cast<u16>(self16(S14::kFloorY) + 240));
    animationSet0(0x22);
}
// Holds the player at the raised height, stepping the animation, until the cue reads 0; only then
// is the fall armed from rest.
void introWait() {
    if (cue() == 0) {
        advancePosePhase();
        setSelf8(S14::kAirborne, 1);
        setSelf32(S14::kVelY, 0);
        setSelf32(S14::kAccelY, 0xFFFFE000);
    }
    step();
}
// Positions are 16.16 fixed point with Y growing upwards. Velocity is applied before acceleration
// is added, so the first call does not move the player. At -0.125 pixel per call per call, the 240
// pixel drop ends on the 63rd call, about 4 pixels too low, which is why Y is then set to the
// floor exactly.
void introFall() {
    setSelf32(S14::kPosY, self32(S14::kPosY) + self32(S14::kVelY));
    setSelf32(S14::kVelY, self32(S14::kVelY) + self32(S14::kAccelY));
    if (self16(S14::kY) > self16(S14::kFloorY))
        return step();
    advancePosePhase();
    setSelf8(S14::kAirborne, 0);
    setSelf32(S14::kVelY, 0);
    setSelf32(S14::kAccelY, 0);
    setSelf16(S14::kPosY, 0);
    setSelf16(S14::kY, self16(S14::kFloorY));
    run(&requestVoice230);
    animationSet0(0x11);
}
constexpr Routine kS14IntroRows[] = {&introStart, &introWait, &introFall, &animateThenPlainNeutral};
constexpr RoutineTable kS14IntroTable{kS14IntroRows, "slot 14 intro steps"};

// --- the choreographed sequence: on the player itself, or in win pose 1 on the opponent ---

bool onOpponent() {
    // Compares the whole routine word, so anything else that runs the sequence moves the player
    // itself.
    return self16(S14::kRoutine) == kS14WinPoseState;
}
BoardAddress subject() {
    return onOpponent() ? selfOpponent() : gCpu.A6;
}
void subjectAnimation(u32 number) {
    if (!onOpponent()) {
        gCpu.D0 = number;
        return run(&startPlayerAnimationSet2);
    }
    gCpu.D0 = number;
    gCpu.D1 = kS14Table2;
    run(&startOpponentAnimation);
}
// The player's own animation is stepped by slot14SubStateStepAndAnimate, so this covers just the
// opponent and does nothing when the player is the subject.
void stepOpponentOnly() {
    if (onOpponent())
        run(&stepOpponentAnimation);
}
void sequenceEffect() {
    if (cue() != 1)
        return;
    const BoardAddress e = takeEffect(onOpponent() ? 0x023B0001 : 0x073B0001);
    // With no free effect neither the step nor the cue changes, so the next call tries again while
    // the cue is still 1.
    if (e == 0)
        return;
    write8(e + E::kDisplayPriority, 6);
    write8(e + E::kFacing, self8(S14::kFacing));
    write16(e + E::kX, static_cast<u16>(self16(S14::kX) + (self8(S14::kFacing) != 0 ? 51 : -51)));
    write16(e + E::kY, static_cast<u16>(self16(S14::kFloorY) + 59));
    advancePhase();
    clearCue();
}
void slot14BounceEvent2() {
    if (cue() != 2)
        return;
    advancePhase();
    clearCue();
    setSelf8(S14::kPaletteEffect, 0x2E);
}
// Velocity and acceleration are always kept in the player's fields, even when the opponent leaps;
// the airborne flag goes to the subject.
void leap(u32 vy, u32 ay, u32 animation) {
    const BoardAddress who = subject();
    setSelf32(S14::kVelY, vy);
    setSelf32(S14::kAccelY, ay);
    write8(who + S14::kAirborne, 1);
    subjectAnimation(animation);
}
void launch() {
    if (cue() != 3)
        return;
    advancePhase();
    clearCue();
    // flight() adds these to the player's X, so zeroing them makes the leap go straight up.
    setSelf32(S14::kVelX, 0);
    setSelf32(S14::kAccelX, 0);
    gCpu.A1 = subject();
    run(&spawnEffect10Pair);
    run(&requestSideSound242);
    write8(subject() + S14::kPaletteEffect, 2);
    // Starts at 5.75 pixels per frame and loses about 0.33 each frame. From floor height, the
    // subject drops below the floor on the 37th call of flight().
    leap(0x0005C000, 0xFFFFAC00, 0x13);
}
// The subject's flight on the player's vertical motion; true on the frame it lands.
bool flight() {
    const BoardAddress who = subject();
    if (!onOpponent()) {
        setSelf32(S14::kPosX, self32(S14::kPosX) + self32(S14::kVelX));
        setSelf32(S14::kVelX, self32(S14::kVelX) + self32(S14::kAccelX));
    }
    write32(who + S14::kPosY, read32(who + S14::kPosY) + self32(S14::kVelY));
    setSelf32(S14::kVelY, self32(S14::kVelY) + self32(S14::kAccelY));
    // Being exactly at floor height still counts as flying; landing needs Y below it. The signed
    // comparison keeps this right for negative heights.
    if (static_cast<s16>(read16(who + S14::kY)) >= static_cast<s16>(read16(who + S14::kFloorY))) {
        stepOpponentOnly();
        return false;
    }
    advancePhase();
    write8(who + S14::kAirborne, 0);
    write16(who + S14::kPosY, 0);
    write16(who + S14::kY, read16(who + S14::kFloorY));
    return true;
}
void firstFlight() {
    if (!flight())
        return;
    // Both are cleared because the player got 0x2E in the cue 2 step and the subject got 2 at
    // launch; these are two different objects when the opponent is the subject.
    write8(subject() + S14::kPaletteEffect, 0);
    setSelf8(S14::kPaletteEffect, 0);
    setSelf8(S14::kSequenceWait, 4);
    subjectAnimation(0x14);
}
void wait() {
    // Counts down before testing, so a value of 4 gives three waiting calls and the second leap on
    // the fourth. Entering with 0 would wrap to 255 and wait far longer.
    setSelf8(S14::kSequenceWait, self8(S14::kSequenceWait) - 1);
    if (self8(S14::kSequenceWait) != 0)
        return stepOpponentOnly();
    advancePhase();
    leap(0x00028000, 0xFFFFB800, 0x15);
}
void secondFlight() {
    if (flight())
        subjectAnimation(0x16);
}
// The last row does not advance the step, so the sequence rests there after the second landing.
constexpr Routine kS14SequenceRows[] = {&sequenceEffect, &slot14BounceEvent2, &launch,          &firstFlight,
                                        &wait,           &secondFlight,       &stepOpponentOnly};
constexpr RoutineTable kS14SequenceTable{kS14SequenceRows, "slot 14 sequence steps"};

// --- the win poses ---

void slot14ChooseWinPose() {
    // No pose is chosen while either flag is set; the current animation just keeps running.
    if (globalSet(WorkRamGlobals::kLayerOverride) || globalSet(WorkRamGlobals::kSlowMotionSteps))
        return step();
    advancePosePhase();
    // Pose 1 needs the choreographed sequence to begin at its first row.
    setPhase(0);
    setSelf8(S14::kScriptTimer, 60);
    const u8 request = self8(S14::kPoseRequest);
    // Requests count in twos from 2: request 4 gives pose 1 and request 12 gives pose 5. Requests
    // 0 and 1 wrap to 255 here, but the random branch replaces that.
    u8 pose = static_cast<u8>(request / 2 - 1);
    if (request < 2) {
        run(&nextRandom);
        pose = static_cast<u8>(
            chars2::sectionByte(D14::kRandomPose, 16, gCpu.D0 & 15u, "slot 14 random poses") - 1);
    }
    // Stored before the substitution below, so a refused pose 1 leaves 1 here while kPose becomes
    // 5.
    setSelf8(S14::kPoseRequest, pose);
    // Pose 1 plays on the opponent: never after a time-over or in a challenger's interrupt.
    if (pose == 1 &&
        (globalSet(WorkRamGlobals::kTimeOver) || globalSet(WorkRamGlobals::kChallengerInterrupt)))
        pose = 5;
    setSelf8(S14::kPose, pose);
    animationSet0(chars2::sectionByte(D14::kPoseAnimations, 6, pose, "slot 14 pose animations"));
}
// Poses 0, 2, 3 and 4: on event 1 an effect placed by the frame's low nibble (the event stays
// until one is free), on event 2 the flash.
void slot14WinPoseEffects() {
    if (cue() == 1) {
        const u32 row = checkedTableIndex(self8(S14::kFrameWord) & 0x0F, D14::kPlacementEntries,
                                          "slot 14 pose effect placement");
        if (const BoardAddress e = takeEffect(0x003B0001)) {
            // Each placement entry takes four bytes: a word for X, then the subtype and the part.
            // Row 3 therefore starts at byte 12.
            const BoardAddress place = chars2Data(D14::kPlacement + 4 * row);
            write8(e + E::kDisplayPriority, 0);
            write8(e + E::kCoordinateFrame, 0);
            write16(e + E::kY, 240);
            write16(e + E::kX, read16(place));
            write8(e + E::kObjectSubtype, read8(place + 2));
            write8(e + E::kPart, read8(place + 3));
            clearCue();
        }
    } else if (cue() == 2) {
        clearCue();
        setSelf8(S14::kPaletteEffect, 0x2C);
    }
    step();
}
// Indexed by kPose, in step with the six pose animations. Row 1 is the sequence on the opponent;
// row 5, its substitute, plays an animation with no effects.
constexpr Routine kS14PoseRows[] = {&slot14WinPoseEffects, &slot14SubStateStepAndAnimate,
                                    &slot14WinPoseEffects, &slot14WinPoseEffects,
                                    &slot14WinPoseEffects, &stepAnimationOnly};
constexpr RoutineTable kS14PoseTable{kS14PoseRows, "slot 14 poses"};

void slot14RunWinPose() {
    run(&tickTimer3B);
    // The jump takes twice the row number, so pose 5 passes 10. The step bytes already count this
    // way and are passed unchanged.
    kS14PoseTable.jump(2 * self8(S14::kPose));
}
constexpr Routine kS14WinPoseRows[] = {&startPoseFacingOpponent, &slot14ChooseWinPose, &slot14RunWinPose};
constexpr RoutineTable kS14WinPoseTable{kS14WinPoseRows, "slot 14 win pose steps"};

// --- the round-over pose: the standard one with the sequence at its last step ---

void slot14RoundOverSequence() {
    run(&tickTimer3B);
    slot14SubStateStepAndAnimate();
}
constexpr Routine kS14RoundOverRows[] = {&startPoseFacingOpponent, &waitForTimer11C, &advanceRoundOverPose120,
                                         &slot14RoundOverSequence};
constexpr RoutineTable kS14RoundOverTable{kS14RoundOverRows, "slot 14 round-over steps"};

} // namespace

} // namespace board::slot14::poses

namespace board {

void slot14RoundIntro() {
    using namespace slot14;
    poses::kS14IntroTable.jump(self8(S14::kAction));
}

void slot14WinPose() {
    using namespace slot14;
    poses::kS14WinPoseTable.jump(self8(S14::kAction));
}

void slot14RoundOverPose() {
    using namespace slot14;
    poses::kS14RoundOverTable.jump(self8(S14::kAction));
}

// The sequence runs before step(), so an animation it starts on the player is stepped in the same
// call.
void slot14SubStateStepAndAnimate() {
    using namespace slot14;
    poses::kS14SequenceTable.jump(self8(S14::kSubState));
    step();
}

} // namespace board
