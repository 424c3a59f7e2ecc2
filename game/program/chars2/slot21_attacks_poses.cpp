/*
 * Runs slot 21's normal attacks, the start of its air attack, its win poses and its round intro.
 * Attacks are chosen by stance and the intro by action, and most of these choices lead to a second
 * table chosen by the move phase; the numbers go up in twos. Steps keep their progress in the
 * player's fields and use the shared registers in gCpu to pass arguments to routines and to get
 * objects back. The air start sets the stance that later sends the normal attack to airControl.
 */
#include "game/program/base/board_memory.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot21_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: the normal attacks, the air-attack start, the win poses and the intro.
namespace board::slot21::poses {

namespace {

constexpr u8 kS21EffectType36 = 36;
constexpr u8 kS21AirControlStance = 4;
constexpr u8 kS21BackBit = 0x01;
constexpr u8 kS21ForwardBit = 0x02;

u8 cue() {
    return self8(S21::kFrameCue);
}
bool heavyGroup() {
    return self8(S21::kButtonGroup) != 0;
}
// Shared opening of the ground attacks. It moves the phase on at once, so the start step runs a
// single time and the recovery entry follows on the next call. The gauge gain is half the strength
// number, so strength 4 earns 2.
void openAttack() {
    advancePhase();
    faceOpponent();
    setSelf8(S21::kCounterHittable, 1);
    run(&endHold);
    gainGauge(strength() / 2);
}

// --- the normal attacks ---

void standingStart() {
    openAttack();
    attackFrame(strength() + (heavyGroup() ? 6u : 0u));
}
void crouchingStart() {
    openAttack();
    // Crouching frames start at 12 and use half the strength number, with the heavy group 3
    // further on: strength 4 gives 14, or 17 for the heavy group.
    attackFrame((strength() + 24u) / 2u + (heavyGroup() ? 3u : 0u));
}
constexpr Routine kStandingRows[] = {&standingStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kStandingTable{kStandingRows, "slot 21 standing attack phases"};
constexpr Routine kCrouchingRows[] = {&crouchingStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kCrouchingTable{kCrouchingRows, "slot 21 crouching attack phases"};

void standing() {
    setSelf8(S21::kCrouchPosture, 0);
    dispatchMovePhase(kStandingTable);
}
void crouching() {
    setSelf8(S21::kCrouchPosture, 1);
    dispatchMovePhase(kCrouchingTable);
}
// The air-control attack: a human steers it along the facing while it falls; the computer does not.
void airControl() {
    if (!selfIsCpu()) {
        const u16 held = self16(S21::kDirectionInput);
        // The forward bit is the one tested for direction, so holding both bits moves forward.
        // Moving back uses the same speed negated.
        if ((held & (kS21ForwardBit | kS21BackBit)) != 0) {
            u32 dx = self32(S21::kVelX);
            if ((held & kS21ForwardBit) == 0)
                dx = 0u - dx;
            moveXByFacing(dx);
        }
    }
    // The direction is taken before gravity is added, so the step in which the speed first turns
    // negative is not yet counted as falling and can't land.
    const bool falling = static_cast<s32>(self32(S21::kVelY)) < 0;
    setSelf32(S21::kPosY, self32(S21::kPosY) + self32(S21::kVelY));
    setSelf32(S21::kVelY, self32(S21::kVelY) + self32(S21::kAccelY));
    // Landing needs both a fall and a height at or below the floor; the signed compare keeps
    // heights below zero in order.
    if (!falling || static_cast<s16>(self16(S21::kY)) > static_cast<s16>(self16(S21::kFloorY)))
        return step();
    landOnFloor();
    run(&enterPlayerState0604);
}
constexpr Routine kStanceRows[] = {&standing, &crouching, &airControl};
constexpr RoutineTable kStanceTable{kStanceRows, "slot 21 normal attacks by stance"};

// --- the round-won poses ---

constexpr u32 kS21RandomPoses = 16;
constexpr u32 kS21PoseCount = 7;

// The move timer counts down; once it is negative the side is done (the later slots' step).
void flagSideOnTimer() {
    callRoutine(read32(chars2Data(D21::kPoseTimerCell)));
}
void effect36(u8 subtype) {
    const BoardAddress player = gCpu.A6;
    // With no free effect object the effect is simply left out, and the caller isn't told.
    if (!ask(&takeEffectObject))
        return;
    const BoardAddress effect = gCpu.A4;
    write8(effect + ObjectHeader::kActive, 1);
    write8(effect + ObjectHeader::kOnScreen, 0);
    write8(effect + ObjectHeader::kObjectType, kS21EffectType36);
    write8(effect + ObjectHeader::kObjectSubtype, subtype);
    // The owner is stored as a 16-bit form of the player's address, taken from A6 before the
    // object was requested.
    write16(effect + ObjectHeader::kOwner, wordFromAddress(player));
}
// It waits for the layer override and for the player's own previous input to clear. Once the
// override is over the pose's timer runs while it waits, so a player leaning on a button holds up
// the next round no longer than the pose itself would.
void poseWait() {
    // While the override is on, the pose timer stands still, so that wait isn't taken from the
    // pose's time.
    if (byteAt(WorkRamGlobals::kLayerOverride) != 0)
        return step();
    if (self16(S21::kRawInputPrevious) != 0) {
        flagSideOnTimer();
        return step();
    }
    advancePhase();
    animationSet0(chars2::sectionWord(D21::kPoseAnimation, kS21PoseCount, self8(S21::kPose) / 2u,
                                      "slot 21 pose animations"));
}
void poseShow() {
    step();
    // The cue is read after step(), so it belongs to the frame just reached. Clearing it leaves
    // poseHold to see only cues set by later frames.
    if (cue() != 0) {
        advancePhase();
        setSelf8(S21::kFrameCue, 0);
        effect36(0);
        effect36(2);
    }
    flagSideOnTimer();
}
void poseHold() {
    // During a frame with a negative cue, a human pressing a button gets two extra animation
    // steps, three in this call instead of one. The timer still counts once, so the pose doesn't
    // end sooner.
    if (!selfIsCpu() && self16(S21::kPressedButtons) != 0 && static_cast<s8>(cue()) < 0) {
        step();
        step();
    }
    flagSideOnTimer();
    step();
}
constexpr Routine kPoseRows[] = {&startWaitPose60, &poseWait, &poseShow, &poseHold, &stepAnimationOnly};
constexpr RoutineTable kPoseTable{kPoseRows, "slot 21 win pose phases"};

// --- the round intro ---

constexpr s16 kS21EntranceBack = 160;

// The difference is cut to 16 signed bits before its sign is dropped, so x 100 and mark 260 give
// 160 from either side.
s16 markDistance() {
    const s16 d = static_cast<s16>(self16(S21::kX) - self16(S21::kMarkX));
    return d < 0 ? static_cast<s16>(-d) : d;
}
// The run towards the mark; true once within `near` of it, or when a step takes it no nearer (a
// run that starts past its mark would never end).
bool runTowardsMark(s16 near) {
    // The distance must be measured before the move as well, to notice a run that has passed its
    // mark. With the mark at 200 and a limit of 48, a step from 145 to 155 changes 55 into 45 and
    // ends the run; an unchanged distance does not.
    const s16 before = markDistance();
    slot21TrailTick();
    run(&moveForwardX);
    const s16 after = markDistance();
    return after <= near || after > before;
}
void entranceStart() {
    advancePhase();
    // The player is put 160 outside its starting place, to the left for side 0 and to the right
    // for the other side.
    const s16 back = self8(S21::kSideIndex) == 0 ? static_cast<s16>(-kS21EntranceBack) : kS21EntranceBack;
    setSelf16(S21::kX, static_cast<u16>(self16(S21::kX) + back));
    effect36(4);
    effect36(6);
    setSelf8(S21::kIntroWait, 32);
    run(&getObjectFrameBlock);
    // The mark comes from the scroll layer block that getObjectFrameBlock leaves in A3, so it must
    // be read before another routine can change that register.
    setSelf16(S21::kMarkX, read16(gCpu.A3 + ScrollLayerField::kShownX));
    gCpu.D0 = 17;
    run(&requestMoveSound);
    animationSet0(64);
}
void entranceWait() {
    // The wait of 32 ends below zero, on the 33rd call. Until then the step returns without
    // advancing the animation.
    const u8 wait = static_cast<u8>(self8(S21::kIntroWait) - 1);
    setSelf8(S21::kIntroWait, wait);
    if (static_cast<s8>(wait) >= 0)
        return;
    advancePhase();
    setSelf8(S21::kTrailTimer, 0xFF);
    setSelf32(S21::kVelX, fixed(10.0));
    setSelf32(S21::kAccelX, 0);
}
void entranceRun() {
    if (!runTowardsMark(48))
        return;
    advancePhase();
    setSelf32(S21::kAccelX, fixed(-0.625));
}
void entranceArrive() {
    step();
    if (static_cast<s8>(self8(S21::kFrameWord)) < 0) {
        // The mark is cleared so that a frame lasting several calls sets off the sparks and the
        // palette change once.
        setSelf8(S21::kFrameWord, 0);
        gCpu.D0 = 64;
        run(&spawnHitSparkForAttack);
        gCpu.D0 = 65;
        run(&spawnHitSparkForAttack);
        setLongAt(WorkRamGlobals::kLatchedPaletteBase, boardAddress(0x48000));
    }
    if (runTowardsMark(96))
        advancePhase();
}
constexpr Routine kEntranceRows[] = {&entranceStart, &entranceWait, &entranceRun, &entranceArrive,
                                     &animateThenPlainNeutral};
constexpr RoutineTable kEntranceTable{kEntranceRows, "slot 21 entrance phases"};

void shortStart() {
    advancePhase();
    animationSet1(50);
}
constexpr Routine kShortRows[] = {&shortStart, &animateThenPlainNeutral};
constexpr RoutineTable kShortTable{kShortRows, "slot 21 short intro phases"};

// The action is set for later calls, and the chosen table is dispatched right away so that its
// first phase isn't delayed by a frame. The computer gets the full entrance and a human the short
// one.
void introChoose() {
    if (selfIsCpu()) {
        setSelf8(S21::kAction, 2);
        return dispatchMovePhase(kEntranceTable);
    }
    setSelf8(S21::kAction, 4);
    dispatchMovePhase(kShortTable);
}
void introEntrance() {
    dispatchMovePhase(kEntranceTable);
}
void introShort() {
    dispatchMovePhase(kShortTable);
}
constexpr Routine kIntroRows[] = {&introChoose, &introEntrance, &introShort};
constexpr RoutineTable kIntroTable{kIntroRows, "slot 21 intro steps"};

} // namespace

} // namespace board::slot21::poses

namespace board {

void slot21NormalAttack() {
    using namespace slot21;
    slot21::poses::kStanceTable.jump(self8(S21::kStance));
}

void slot21AirAttackStart() {
    using namespace slot21;
    using namespace slot21::poses;
    setPhase(6);
    setSelf8(S21::kStance, kS21AirControlStance);
    setSelf8(S21::kCounterHittable, 1);
    // The strength has to be read from the buttons before the gauge gain and the frame choice
    // below use it.
    run(&readButtonStrength);
    gainGauge(strength() / 2);
    const bool straight = self8(S21::kMoveDirection) == 0;
    // Straight attacks use frames from 18 and the others from 24, with 3 more for the heavy group
    // and half the strength on top. Strength 4 therefore gives 20 or 23 straight, and 26 or 29
    // otherwise.
    attackFrame((straight ? 18u : 24u) + (heavyGroup() ? 3u : 0u) + strength() / 2u);
    // One attack alone gets its own routine value: straight, negative level, light group and
    // strength 4 together. It comes after setPhase because the long write covers four bytes of
    // state. The 1.5 is the speed airControl reads when steering.
    if (straight && selfLevel() < 0 && !heavyGroup() && strength() == 4) {
        setSelf32(S21::kRoutine, 0x000A0002);
        setSelf32(S21::kVelX, fixed(1.5));
    }
}

void slot21WinPose() {
    using namespace slot21;
    using namespace slot21::poses;
    // With no pose chosen, this call only draws one from the 16-entry table and returns; the phase
    // is untouched, so the pose starts on the next call.
    if (self8(S21::kPose) == 0) {
        run(&nextRandom);
        setSelf8(S21::kPose, chars2::sectionByte(D21::kRandomPose, kS21RandomPoses, gCpu.D0 & 0x0F,
                                                 "slot 21 random poses"));
        return;
    }
    // Half the pose number must be below 7, the size of the animation table poseWait reads later,
    // so pose 12 is entry 6. Checking here catches a bad number before a phase runs.
    checkedTableIndex(self8(S21::kPose) / 2u, kS21PoseCount, "slot 21 poses");
    dispatchMovePhase(kPoseTable);
}

void slot21RoundIntro() {
    using namespace slot21;
    slot21::poses::kIntroTable.jump(self8(S21::kAction));
}

} // namespace board
