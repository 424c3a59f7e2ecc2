/*
 * Plays the round intro and the win poses as phase tables that advance when an animation ends, a
 * cue comes or a place on the screen is reached. The intro is either a short animation or a long
 * walk-in, which moves the player in from beyond the screen edge and at last puts back the saved
 * position. Once the match is decided, a win pose is drawn at random and kept in the player's pose
 * byte, which picks the table to run. Places on the screen are world x less the scroll, so they
 * hold wherever the stage stands.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"

#include <algorithm>
#include <array>

// The file's own steps: the round intro with its walk-in, and the win poses.
namespace board::slot27::poses {

namespace {

using namespace generic;
using S27 = Slot27Field;
using D27 = Slot27Data;

constexpr u8 kWalkInOpponent = 7;
constexpr u8 kIntroEffectType = 21;
constexpr u32 kFlashVideoLong = 0x00C68000;

// The frame block comes back in A3. A6 is put back afterwards so that the self accessors still
// reach the player.
s16 scrollX() {
    const BoardAddress player = gCpu.A6;
    run(&getObjectFrameBlock);
    const s16 x = static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
    gCpu.A6 = player;
    return x;
}
// The result is unsigned, so one comparison covers both edges: with `less` at 16, a screen x of 10
// gives -6, which reads as 65530 and is beyond any span used here.
u16 screenX(s16 less) {
    return static_cast<u16>(self16(S27::kX) - scrollX() - less);
}
// A cue of 0x80 is -128 when signed and so does not count.
bool cuePositive() {
    return static_cast<s8>(self8(S27::kFrameCue)) > 0;
}
// A walk to the screen x: on until (x - scroll x - less) is no more than `span` (unsigned).
bool walkedTo(s16 less, u16 span) {
    // Moves before it tests, and steps the animation only while the walk goes on; on arrival the
    // caller starts the next animation instead.
    run(&moveForwardX);
    if (screenX(less) > span) {
        step();
        return false;
    }
    return true;
}

// --- the intro ---

void introChoose() {
    const BoardAddress opponent = selfOpponent();
    // Comparing the two truth values with != is true when exactly one of the players is the
    // computer.
    const bool oneComputer =
        (self8(S27::kCpuControlled) != 0) != (read8(opponent + S27::kCpuControlled) != 0);
    if (read8(opponent + S27::kCharacterSlot) == kWalkInOpponent && oneComputer) {
        setPhase(4);
        // Enters the table again at once, so the walk-in starts on this call and not one later.
        // The phase is already 4, the row of walkInStart, so this routine is not reached again.
        return slot27RoundIntro();
    }
    setPhase(2);
    if (!animationEnded())
        return step();
    setSelf32(S27::kRoutine, 0x00000002);
    animationSet0(0);
}
void walkInStart() {
    advancePhase();
    // Has to come before x is overwritten on the next line; lastWalk restores it.
    setSelf32(S27::kSavedX, self32(S27::kPosX));
    // Both starts lie 48 outside a screen 384 wide: -48 on the left for side 0, and 432 = 384 + 48
    // on the right for the other side.
    setSelf16(S27::kX, static_cast<u16>(scrollX() + (self8(S27::kSideIndex) == 0 ? -48 : 432)));
    setSelf32(S27::kVelX, fixed(2.0));
    setSelf32(S27::kAccelX, 0);
    setSelf8(S27::kAttackFrames, 0);
    run(&slot27SpawnIntroEffects);
    attackFrame(0x1F);
}
void strikeIn() {
    run(&slot27SparkOnFrameAttack);
    if (static_cast<s8>(self8(S27::kFrameTimer)) < 0)
        setSelf8(S27::kFrameTimer, 1);
    if (!animationEnded())
        return step();
    advancePhase();
    animationSet0(2);
}
void walkOn() {
    // Each walk goes further in, around the centre at 192: this one ends between 16 and 368,
    // walkCloser between 64 and 320, and lastWalk between 96 and 288.
    if (!walkedTo(16, 352))
        return;
    advancePhase();
    animationSet0(0x40);
}
void strikeAgain() {
    run(&slot27SparkOnFrameAttack);
    if (!animationEnded())
        return step();
    advancePhase();
    // Forgets the last attack number, so the next strike sparks even if its frames carry the same
    // one.
    setSelf8(S27::kLastAttack, 0);
    animationSet0(2);
}
void walkCloser() {
    if (!walkedTo(64, 256))
        return;
    advancePhase();
    animationSet0(0x40);
}
void strikeThenTurn() {
    run(&slot27SparkOnFrameAttack);
    step();
    if (!cuePositive())
        return;
    advancePhase();
    animationSet0(0x41);
}
void turnAround() {
    step();
    if (cuePositive()) {
        // Cleared so that one cue turns the player only once while its frame lasts.
        setSelf8(S27::kFrameCue, 0);
        setSelf8(S27::kFacing, self8(S27::kFacing) ^ 1);
    }
    if (!animationEnded())
        return;
    advancePhase();
    // A second turn: if one cue came during the animation, the player ends up facing as at its
    // start.
    setSelf8(S27::kFacing, self8(S27::kFacing) ^ 1);
    animationSet0(0x0A);
}
void beforeTheLastWalk() {
    if (!animationEnded())
        return step();
    advancePhase();
    animationSet0(2);
}
// The walk-in ends where the player stood.
void lastWalk() {
    if (!walkedTo(96, 192))
        return;
    // Writing the routine long takes the player out of the intro, so no later row is needed.
    setSelf32(S27::kRoutine, 0x00000002);
    setSelf32(S27::kPosX, self32(S27::kSavedX));
    animationSet0(0);
}
constexpr Routine kIntroRows[] = {
    &introChoose, &animateThenPlainNeutral, &walkInStart, &strikeIn,          &walkOn,  &strikeAgain,
    &walkCloser,  &strikeThenTurn,          &turnAround,  &beforeTheLastWalk, &lastWalk};
constexpr RoutineTable kIntro{kIntroRows, "slot 27 intro"};

// --- the win poses ---

constexpr Routine kPlainRows[] = {&startWaitPose60, &slot27AwaitRoundFlowThenPose, &tickTimer3BAndAnimate};
constexpr RoutineTable kPlain{kPlainRows, "slot 27 plain pose"};

void runStart() {
    advancePhase();
    faceOpponent();
    setSelf8(S27::kStageHoldByte, 0xFF);
    animationSet0(0x23);
}
void runTurn() {
    step();
    if (self8(S27::kFrameCue) == 0)
        return;
    advancePhase();
    setSelf8(S27::kFrameCue, 0);
    setSelf8(S27::kFacing, self8(S27::kFacing) ^ 1);
}
void runThrow() {
    step();
    if (self8(S27::kFrameCue) == 0)
        return;
    advancePhase();
    setSelf8(S27::kFrameCue, 0);
    // Undoes the turn made in runTurn, so the player faces the way runStart left it.
    setSelf8(S27::kFacing, self8(S27::kFacing) ^ 1);
    setSelf32(S27::kVelX, fixed(4.0));
    setSelf32(S27::kAccelX, fixed(0.25));
    gCpu.D1 = 0;
    run(&spawnEffect27);
    // awaitRunner holds the return back until this word reads 0.
    setSelf16(S27::kRunnerLink, wordFromAddress(gCpu.A4));
}
// Off the screen: the side's bit of the players' done mask.
void runOff() {
    run(&moveForwardX);
    // With 64 added and the sum unsigned, this is true below -64 and above 448, so the player is
    // 64 clear of either edge of the screen.
    if (screenX(-64) > 512) {
        advancePhase();
        const BoardAddress done = workRamGlobal(WorkRamGlobals::kPlayersDoneMask);
        // Side 0 sets bit value 1 and side 1 sets 2; the other side's bit is kept. The return pose
        // passes through here too, so its bit is set before the player comes back.
        write8(done, static_cast<u8>(read8(done) | 1u << (self8(S27::kSideIndex) & 7)));
    }
    step();
}
void waitOffScreen() {
    // Worked out anew on each call, so the player stays out of sight even if the stage scrolls.
    setSelf16(S27::kX, static_cast<u16>(scrollX() + (self8(S27::kFacing) == 0 ? -64 : 448)));
    step();
}
constexpr Routine kRunOffRows[] = {&runStart, &runTurn, &runThrow, &runOff, &waitOffScreen};
constexpr RoutineTable kRunOff{kRunOffRows, "slot 27 run-off pose"};

void awaitRunner() {
    if (self16(S27::kRunnerLink) != 0)
        return;
    advancePhase();
    // Has to come before the velocity, since byFacing gives the 12.0 its sign from the new facing.
    setSelf8(S27::kFacing, self8(S27::kFacing) ^ 1);
    setSelf32(S27::kVelX, byFacing(fixed(12.0)));
    setSelf32(S27::kAccelX, 0);
    gCpu.D1 = 1;
    run(&spawnEffect27);
}
void dashBack() {
    const s16 before = static_cast<s16>(self16(S27::kX));
    setSelf32(S27::kPosX, self32(S27::kPosX) + self32(S27::kVelX));
    setSelf32(S27::kVelX, self32(S27::kVelX) + self32(S27::kAccelX));
    const s16 centre = static_cast<s16>(scrollX() + 192), after = static_cast<s16>(self16(S27::kX));
    // At 12 a call the player would seldom land exactly on the centre, so the test is for passing
    // it: with the centre at 192, going from 185 to 197 counts. Landing on the centre counts as
    // well.
    const bool crossed = static_cast<s32>(self32(S27::kVelX)) >= 0 ? (before < centre && after >= centre)
                                                                   : (before > centre && after <= centre);
    if (!crossed)
        return step();
    advancePhase();
    setSelf8(S27::kFacing, self8(S27::kFacing) ^ 1);
    animationSet0(0x0A);
}
void beforeTheStrike() {
    if (!animationEnded())
        return step();
    advancePhase();
    // Lets returnStrike fire once: it sets the byte to 0xFF at the first attack frame and then
    // skips the block.
    setSelf8(S27::kAttackFrames, 0);
    attackFrame(0x1F);
}
// The first frame with an attack sparks at the opponent and flashes the screen once.
void returnStrike() {
    const u8 attack = read8(self32(S27::kFramePointer) + PlayerFrame::kAttackIndex);
    if (attack != 0 && self8(S27::kAttackFrames) == 0) {
        setSelf8(S27::kAttackFrames, 0xFF);
        const u16 runner = self16(S27::kRunnerLink);
        // The link briefly holds the opponent while the spark is spawned, then gets its old value
        // back.
        setSelf16(S27::kRunnerLink, self16(S27::kOpponent));
        gCpu.D0 = attack;
        run(&spawnHitSparkForAttack);
        setSelf16(S27::kRunnerLink, runner);
        write32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase), kFlashVideoLong);
    }
    // A negative frame timer is the sign to go on. It is set to 1 in the same call, before the
    // animation is stepped.
    if (static_cast<s8>(self8(S27::kFrameTimer)) < 0) {
        advancePhase();
        setSelf8(S27::kFrameTimer, 1);
    }
    step();
}
void finalPose() {
    if (!animationEnded())
        return step();
    advancePhase();
    animationSet0(0x26);
}
// The first four rows are those of the run-off pose; where that one then waits off the screen,
// this one comes back.
constexpr Routine kReturnRows[] = {&runStart,    &runTurn,          &runThrow,        &runOff,
                                   &awaitRunner, &dashBack,         &beforeTheStrike, &returnStrike,
                                   &finalPose,   &stepAnimationOnly};
constexpr RoutineTable kReturn{kReturnRows, "slot 27 return pose"};

} // namespace

} // namespace board::slot27::poses

namespace board {

void slot27RoundIntro() {
    dispatchMovePhase(slot27::poses::kIntro);
}

void slot27WinPose() {
    using namespace slot27::poses;
    if (read8(workRamGlobal(WorkRamGlobals::kMatchDecided)) == 0)
        return dispatchMovePhase(kPlain);
    const u8 pose = self8(S27::kPose);
    // 0 means no pose has been drawn. This call only stores the choice, and its table first runs
    // on the next one. The table holds no 0, so the draw happens once.
    if (pose == 0) {
        run(&nextRandom);
        // The low four bits pick one of 16 entries: nine lead to the plain pose (2 or 4), six to
        // the run-off (10) and one to the return (12).
        return setSelf8(S27::kPose, read8(chars3Data(D27::kPoseChoice + (gCpu.D0 & 15u))));
    }
    if (pose == 10)
        return dispatchMovePhase(kRunOff);
    if (pose == 12)
        return dispatchMovePhase(kReturn);
    dispatchMovePhase(kPlain);
}

void slot27SparkOnFrameAttack() {
    using S27 = Slot27Field;
    const u8 attack = read8(self32(S27::kFramePointer) + PlayerFrame::kAttackIndex);
    // Acts on a change of attack number, so a frame held for several calls sparks once. A frame
    // with 0 is stored as well and arms the next: 5, 5, 0, 5 gives two sparks.
    if (attack == self8(S27::kLastAttack))
        return;
    setSelf8(S27::kLastAttack, attack);
    if (attack == 0)
        return;
    // Counted before the target is looked at, so the number goes up even when there is no opponent
    // to spark at.
    setSelf8(S27::kAttackFrames, static_cast<u8>(self8(S27::kAttackFrames) + 1));
    setSelf16(S27::kSparkTarget, self16(S27::kOpponent));
    if (self16(S27::kSparkTarget) == 0)
        return;
    gCpu.D0 = attack;
    generic::run(&spawnHitSparkForAttack);
}

void slot27SpawnIntroEffects() {
    // The intro shows all five effects or none, so nothing is taken when fewer than five are left.
    if (read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)) < 5)
        return;
    struct Part {
        u8 subtype, priority, variant, parameter;
    };
    // The first three by address, highest first, then the two more.
    constexpr Part kParts[5] = {{18, 4, 2, 3}, {14, 4, 3, 4}, {15, 4, 6, 8}, {16, 6, 1, 1}, {17, 6, 4, 5}};
    const BoardAddress player = gCpu.A6;
    std::array<BoardAddress, 5> taken{};
    // All five are taken before any is written, so none becomes active if a request fails.
    for (BoardAddress& e : taken) {
        if (!generic::ask(&takeEffectObject))
            return;
        e = gCpu.A4;
        gCpu.A6 = player;
    }
    // Ties the first three parts to address order: subtype 18 gets the highest address, then 14,
    // then 15. The last two keep the order in which they were taken.
    std::sort(taken.begin(), taken.begin() + 3, [](BoardAddress a, BoardAddress b) { return a > b; });
    for (u32 i = 0; i < 5; ++i) {
        const BoardAddress e = taken[i];
        write8(e + EffectField::kActive, 1);
        write8(e + EffectField::kObjectType, slot27::poses::kIntroEffectType);
        write8(e + EffectField::kObjectSubtype, kParts[i].subtype);
        write8(e + EffectField::kFacing, 1);
        write16(e + EffectField::kOwner, wordFromAddress(player));
        write8(e + EffectField::kDisplayPriority, kParts[i].priority);
        write8(e + EffectField::kSpawnVariant, kParts[i].variant);
        write8(e + EffectField::kSpawnParameter, kParts[i].parameter);
    }
}

} // namespace board
