/*
 * Brings the fighter in at the start of a round, plays a win pose at its end, and sets up the
 * effects that go with them. The intro places the player outside the screen, waits, leaps and
 * lands through four phases. A pose of 0 draws a random one; the poses share a pattern of
 * starting, waiting for the round-end flags to clear, then animating on a timer. Effects come from
 * a shared pool that can be empty, and are joined to each other or to the player by word
 * addresses.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars3/slot26_local.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/players/character_services.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

#include <algorithm>
#include <array>
#include <cstddef>

// The file's own steps: the round intro, the win poses and their type-22 effects.
namespace board::slot26::poses {

namespace {

using F = CompanionField;

constexpr u8 kIntroMode = 4, kMiddleMode = 6, kLowMode = 8, kHighMode = 12;
constexpr u8 kIntroFrames = 18;
constexpr s16 kIntroBeyondRight = 480, kIntroBeyondLeft = -96;
constexpr s16 kIntroRise = 38, kIntroJumpRise = 48, kIntroJumpStep = 22;
constexpr u8 kIntroEffectPriority = 4;
constexpr u16 kPoseLeftHalf = 192;

// Returns the x of the screen's left edge in the coordinates kX uses. A6 is put back because
// callers go on with self accesses.
s16 frameLeft() {
    const BoardAddress player = gCpu.A6;
    run(&getObjectFrameBlock);
    const s16 left = static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
    gCpu.A6 = player;
    return left;
}
u8 freeEffects() {
    return read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount));
}
// `count` type-22 effects on the floor in address order, or false when fewer are free.
template <std::size_t N> bool takeOnFloor(std::array<BoardAddress, N>& taken, bool floorWord) {
    // Counting first keeps a short pool from giving up part of a group.
    if (freeEffects() < N)
        return false;
    for (BoardAddress& e : taken) {
        if (!takeCompanionEffect(kCompanionPlain))
            return false;
        e = gCpu.A4;
        write16(e + F::kY, self16(S26::kFloorY));
        if (floorWord)
            write16(e + F::kFloorY, self16(S26::kFloorY));
    }
    // Sorting makes e[0] the lowest address whatever order the pool handed them out in, so the
    // modes given by index below fall on known objects.
    std::sort(taken.begin(), taken.end());
    return true;
}
void link(BoardAddress e, u8 mode, BoardAddress partner) {
    write8(e + F::kVariant, mode);
    write16(e + S26::kPartnerLink, wordFromAddress(partner));
}
bool roundEndFlagsClear() {
    return read8(workRamGlobal(WorkRamGlobals::kLayerOverride)) == 0 &&
           read8(workRamGlobal(WorkRamGlobals::kSlowMotionSteps)) == 0;
}

// --- the round intro ---

void introStart() {
    advancePhase();
    // Must come before the x change: the effect copies the player's placement, so it stays at the
    // starting spot while the player is moved past the edge.
    run(&slot26SpawnEffectMode4);
    setSelf8(S26::kMoveTimer, kIntroFrames);
    const s16 left = frameLeft();
    // With the left edge at 256, side 1 starts at 736 and side 0 at 160, both outside the view.
    setSelf16(S26::kX,
              static_cast<u16>(left + (self8(S26::kSideIndex) != 0 ? kIntroBeyondRight : kIntroBeyondLeft)));
    setSelf16(S26::kY, static_cast<u16>(self16(S26::kY) + kIntroRise));
    step();
}
void introLeap() {
    if (cue() != 0) {
        setSelf8(S26::kFrameCue, 0);
        // A link of 0 stands for no effect; without the test the priority would be written through
        // an empty link.
        if (self16(S26::kEffectLink) != 0)
            write8(addressFromWord(self16(S26::kEffectLink)) + F::kDisplayPriority, kIntroEffectPriority);
    }
    if (!animationEnded())
        return step();
    setPhase(6);
    setSelf8(S26::kAirborne, 1);
    setSelf16(S26::kY, static_cast<u16>(self16(S26::kY) + kIntroJumpRise));
    setSelf32(S26::kVelY, fixed(4.0));
    setSelf32(S26::kAccelY, fixed(-0.375));
    setSelf32(S26::kAccelX, 0);
    // Jump step and speed share the facing's sign, so the leap goes forward: facing 1 shifts x by
    // +22 and moves at +0.5.
    const bool facing1 = self8(S26::kFacing) != 0;
    setSelf32(S26::kVelX, facing1 ? fixed(0.5) : fixed(-0.5));
    setSelf16(S26::kX, static_cast<u16>(self16(S26::kX) + (facing1 ? kIntroJumpStep : -kIntroJumpStep)));
    animationSet0(0x13);
}
void introLand() {
    if (!moveToFloor())
        return step();
    // One long write replaces kRoutine and the three bytes after it together.
    setSelf32(S26::kRoutine, 0x00000002);
    setSelf8(S26::kAirborne, 0);
    setSelf16(S26::kY, self16(S26::kFloorY));
    setSelf16(S26::kPosY, 0);
    run(&requestVoice230);
    animationSet0(0);
}
constexpr Routine kIntroRows[] = {&introStart, &countDownToNextPhase, &introLeap, &introLand};
constexpr RoutineTable kIntro{kIntroRows, "slot 26 intro"};

// --- the win poses ---

// The poses wait, stepping, while a round-end flag is set; then their animation and effects.
template <u32 Animation, void (*Effects)()> void awaitRoundEnd() {
    // While kLayerOverride or kSlowMotionSteps is nonzero the pose just steps. The phase moves on
    // in the same call that starts the effects, so they are requested once.
    if (!roundEndFlagsClear())
        return step();
    setPhase(4);
    if (Effects != nullptr)
        Effects();
    animationSet0(Animation);
}
void pairOf0() {
    gCpu.D6 = 0;
    run(&slot26SpawnEffectPair);
}
void pairOf1() {
    gCpu.D6 = 1;
    run(&slot26SpawnEffectPair);
}
void trio() {
    run(&slot26SpawnEffectTrio);
}
// Facing right in the left part of the screen.
void startFacingByScreenX() {
    advancePhase();
    setSelf8(S26::kMoveTimer, 60);
    faceOpponent();
    // Overrides the direction faceOpponent chose. The difference is compared unsigned: with the
    // left edge at 300, x 400 gives 100 and facing 1, x 500 gives 200 and facing 0, and x 290
    // wraps to 65526 and also gives 0.
    setSelf8(S26::kFacing, static_cast<u16>(self16(S26::kX) - frameLeft()) < kPoseLeftHalf ? 1 : 0);
    animationSet0(0);
}
constexpr Routine kPose2Rows[] = {&startWaitPose60, &awaitRoundEnd<0x24, nullptr>, &tickTimer3BAndAnimate};
// The template's arguments are the pose's animation and its effect routine; nullptr, as in pose 2,
// means no effects. The routine passes its parameter in D6.
constexpr Routine kPose4Rows[] = {&startWaitPose60, &awaitRoundEnd<0x25, &pairOf0>, &tickTimer3BAndAnimate};
constexpr Routine kPose6Rows[] = {&startFacingByScreenX, &awaitRoundEnd<0x26, &pairOf1>,
                                  &tickTimer3BAndAnimate};
// Pose 8 ends on its timer like the others: a pose that never marks its side done holds the round's
// end for good.
constexpr Routine kPose8Rows[] = {&startFacingByScreenX, &awaitRoundEnd<0x27, &trio>, &tickTimer3BAndAnimate};
constexpr RoutineTable kPose2{kPose2Rows, "slot 26 pose 2"};
constexpr RoutineTable kPose4{kPose4Rows, "slot 26 pose 4"};
constexpr RoutineTable kPose6{kPose6Rows, "slot 26 pose 6"};
constexpr RoutineTable kPose8{kPose8Rows, "slot 26 pose 8"};
void slot26WinPose2() {
    dispatchMovePhase(kPose2);
}
void slot26WinPose4() {
    dispatchMovePhase(kPose4);
}
void slot26WinPose6() {
    dispatchMovePhase(kPose6);
}
void slot26WinPose8() {
    dispatchMovePhase(kPose8);
}
// kPose counts in twos like a phase, so 2 to 8 pick the four poses. Values 0x0A and 0x0C lead to
// pose 4 again.
constexpr Routine kPoseRows[] = {&slot26PickRandomPose, &slot26WinPose2, &slot26WinPose4, &slot26WinPose6,
                                 &slot26WinPose8,       &slot26WinPose4, &slot26WinPose4};
constexpr RoutineTable kPoses{kPoseRows, "slot 26 win poses"};

} // namespace

} // namespace board::slot26::poses

namespace board {

void slot26RoundIntro() {
    dispatchMovePhase(slot26::poses::kIntro);
}

void slot26WinPose() {
    slot26::poses::kPoses.jump(self8(Slot26Field::kPose));
}

// The low four random bits choose one of 16 table bytes. Since just kPose is written, the chosen
// pose begins on the next call of slot26WinPose; table entries must be even values that kPoseRows
// has a row for.
void slot26PickRandomPose() {
    using namespace slot26;
    run(&nextRandom);
    setSelf8(S26::kPose, read8(chars3Data(D26::kPoseChoice + (gCpu.D0 & 15u))));
}

void slot26SpawnEffectTrio() {
    using namespace slot26::poses;
    std::array<BoardAddress, 3> e{};
    if (!takeOnFloor(e, true))
        return;
    // e[1] is the hub: e[0] and e[1] point at each other, and e[2] points at e[1] with nothing
    // pointing back. With fewer than three effects free the pose goes on without them.
    link(e[1], kMiddleMode, e[0]);
    write8(e[1] + Slot26Field::kPartnerParameter, 2);
    link(e[0], kLowMode, e[1]);
    link(e[2], kHighMode, e[1]);
}

void slot26SpawnEffectPair() {
    using namespace slot26::poses;
    // D6 is copied before the effects are taken, since the routines called there work on the same
    // registers.
    const u8 parameter = static_cast<u8>(gCpu.D6);
    std::array<BoardAddress, 2> e{};
    if (!takeOnFloor(e, false))
        return;
    link(e[1], kMiddleMode, e[0]);
    write8(e[1] + Slot26Field::kPartnerParameter, parameter);
    link(e[0], kLowMode, e[1]);
}

void slot26SpawnEffectMode4() {
    using namespace slot26;
    using namespace slot26::poses;
    // With no effect free, kEffectLink keeps the value it had.
    if (!takeCompanionEffect(kIntroMode))
        return;
    const BoardAddress e = gCpu.A4;
    // Put on the floor, whatever height the player's copied placement had.
    write16(e + CompanionField::kY, self16(S26::kFloorY));
    setSelf16(S26::kEffectLink, wordFromAddress(e));
}

} // namespace board
