/*
 * Move 0x0C sends a reach point out ahead of the player and, if it catches the opponent, carries
 * out a leaping throw. dispatchMovePhase picks the phase from kReachTable; inside the hold phase a
 * second table picks the step by kHoldStep, which counts in twos. The reach ends either in miss(),
 * which jumps to the closing phase, or in grab(), which sets up the hold. During the hold the
 * player's record also carries the held opponent's speeds, and placeHeld() runs after each hold
 * step. Routines take arguments and hand back results through the gCpu registers, with the player
 * in A6.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot14_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

// The file's own steps: move 0x0C, the reaching grab.
namespace board::slot14::grabs {

namespace {

using L = ScrollLayerField;
using H = ObjectHeader;

constexpr u32 kS14ReachEffectHeader = 0x013B0001; // active 1, type 0x3B, subtype 1
constexpr u32 kS14HoldEffectHeader = 0x003B0001;  // subtype 0
constexpr u32 kEffectPriority = 0x09;             // byte: the effect's display priority
constexpr u32 kEffectParameter = 0x3C;            // byte: the spawner's parameter
constexpr u32 kEffectStep = 0x05;                 // byte: the effect's sub-state
constexpr u16 kS14ScreenWidth = 384;
constexpr u8 kS14ReachAttack = 0x3E; // + strength / 2
constexpr u8 kS14StoppedSpark = 0x41, kS14HoldSpark = 0x42, kS14SlamAttack = 0x43;
constexpr u8 kS14ShakeFrames = 24;
constexpr u8 kS14ReachHoldCue = 0x80;
constexpr u8 kS14FlashCue = 2;

u8 cue() {
    return self8(S14::kFrameCue);
}
void setCue(u8 v) {
    setSelf8(S14::kFrameCue, v);
}
bool forcedStrong() {
    return self8(S14::kForceStrong) != 0;
}
// Strength counts in twos, so 0, 2 and 4 give 0x3E, 0x3F and 0x40, just below kS14StoppedSpark at
// 0x41.
u8 attackIndex() {
    return static_cast<u8>(kS14ReachAttack + strength() / 2u);
}
// The stage layer block of the player's coordinate frame (0 and 8 share layer 2's).
BoardAddress layerBlock() {
    static constexpr s32 kBlocks[] = {WorkRamGlobals::kFrameBlock8, WorkRamGlobals::kFrameBlock4,
                                      WorkRamGlobals::kFrameBlock8, WorkRamGlobals::kFrameBlock12};
    // The frame value counts in fours: 12 gives index 3 and so kFrameBlock12.
    const u32 i = checkedTableIndex(self8(S14::kCoordinateFrame) / 4u, 4, "slot 14 layer block");
    return workRamGlobal(kBlocks[i]);
}
// The reach is signed and the sum wraps to 16 bits: a reach of -16 (0xFFF0) from x 0x0100 gives
// 0x00F0.
u16 reachX() {
    return static_cast<u16>(self16(S14::kReachWhole) + self16(S14::kX));
}
// An effect of type 0x3B at the reach point on the floor; A4 = it, or false when none is free.
bool reachEffect(u8 parameter) {
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return false;
    const BoardAddress e = gCpu.A4;
    write32(e + H::kActive, kS14ReachEffectHeader);
    write8(e + kEffectPriority, 6);
    write16(e + H::kX, reachX());
    write16(e + H::kY, self16(S14::kFloorY));
    write8(e + kEffectParameter, parameter);
    write16(e + H::kOwner, wordFromAddress(player));
    return true;
}
void holdEffect() {
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeEffectObject))
        return;
    const BoardAddress e = gCpu.A4;
    const BoardAddress layer = layerBlock();
    write32(e + H::kActive, kS14HoldEffectHeader);
    write8(e + kEffectPriority, 0);
    write8(e + H::kFacing, self8(S14::kFacing));
    const u16 x = self16(S14::kX);
    u16 at;
    // The effect sits 64 pixels in front of the player but stays inside the stage layer's limits.
    // Facing right from x 300 with a right limit of 0, the choice is between 364 and 352, so it
    // lands at 352.
    if (self8(S14::kFacing) == 0)
        at = std::max(static_cast<u16>(x - 64), static_cast<u16>(read16(layer + L::kHoldLimitLeft) + 32));
    else
        at = std::min(static_cast<u16>(x + 64), static_cast<u16>(read16(layer + L::kHoldLimitRight) + 352));
    write16(e + H::kX, at);
    write16(e + H::kY, static_cast<u16>(self16(S14::kFloorY) + 216));
    write8(e + kEffectParameter, 0x56);
    write16(e + H::kOwner, wordFromAddress(player));
    // holdLanding() finds the effect again through this link. When no object was free the link
    // keeps the zero written by reachOpening().
    setSelf16(S14::kHoldEffectLink, wordFromAddress(e));
}
void placeHeld() {
    gCpu.A4 = selfOpponent();
    run(&setOpponentFrameFromTable);
}

void reachOpening() {
    advancePhase();
    // Both must start at zero: reaching() adds to kReach every frame, and holdLanding() takes a
    // nonzero link for an effect to update.
    setSelf32(S14::kReach, 0);
    setSelf16(S14::kHoldEffectLink, 0);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    run(&spawnTrailCopiesB);
    animationSet1(0x32);
}
// The frame cue drives this phase. The first nonzero cue is replaced by kS14FlashCue and starts
// the flash, so the following frames don't start it again; the phase moves on once the cue reads
// 0.
void reachFlash() {
    step();
    if (cue() == kS14FlashCue)
        return;
    if (cue() != 0) {
        setCue(kS14FlashCue);
        setSelf8(S14::kFlashShown, forcedStrong() ? 1 : 0xFF);
        gCpu.D0 = static_cast<u16>(-29);
        gCpu.D1 = 5;
        return run(&spawnEffect7ByStrength);
    }
    advancePhase();
    setCue(0);
    setSelf8(S14::kFlashShown, 0);
    run(&setOpponentByte5F);
    setSelf8(S14::kInvulnerableTimer,
             chars2::sectionByte(D14::kAttackPhase0C, 3, forcedStrong() ? 0 : strength() / 2u,
                                 "slot 14 move 0x0C attack phase"));
    const u32 speed = chars2::sectionLong(D14::kReachSpeed, 3, strength() / 2u, "slot 14 reach speed");
    // Facing 0 looks toward smaller x, so the speed is negated there; reaching() can then add it
    // to the reach without looking at the facing.
    setSelf32(S14::kVelX, self8(S14::kFacing) == 0 ? 0u - speed : speed);
    animationSet1(0x35 + strength() / 2u);
}
void miss() {
    // Phases count in twos, so 8 is the fifth row of kReachTable and skips the hold.
    setPhase(8);
    reachEffect(0x4B);
    animationSet1(0x38);
}
void grab() {
    advancePhase();
    setSelf8(S14::kHoldStep, 0);
    setSelf8(S14::kInvulnerableTimer, 0xFF);
    const BoardAddress opponent = selfOpponent();
    write8(opponent + S14::kCameraExcluded, 0);
    const s16 d = static_cast<s16>(read16(opponent + S14::kX) - self16(S14::kX));
    const u16 distance = static_cast<u16>(d < 0 ? -d : d);
    // The distance picks the frame in bands of 8 pixels beyond the first 16: at 100 pixels, (100 -
    // 16) >> 3 gives row 10. Far distances share the last row.
    u16 index = static_cast<u16>(static_cast<u16>(distance - 16) >> 3);
    if (index >= D14::kReachFrameCount)
        index = D14::kReachFrameCount - 1;
    // Each frame record is 20 bytes long and begins with its timer and its frame word. They are
    // loaded by hand because the starting frame depends on the distance, not on an animation
    // number.
    const BoardAddress frame = read32(chars2Data(D14::kReachFramesCell)) + 20u * index;
    setSelf32(S14::kFramePointer, frame);
    setSelf16(S14::kFrameTimer, read16(frame));
    setSelf16(S14::kFrameWord, read16(frame + 2));
    holdEffect();
    placeHeld();
}
void reaching() {
    // While the animation shows this cue the reach stays where it is: it neither grows nor tests
    // for a grab.
    if (cue() == kS14ReachHoldCue)
        return step();
    setSelf32(S14::kReach, self32(S14::kReach) + self32(S14::kVelX));
    if ((read8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter)) & 7) == 0)
        reachEffect(0x4E);
    if (animationEnded())
        return miss();
    // The difference is unsigned, so one comparison covers both screen edges: a point at 90 with
    // the view starting at 100 gives 0xFFF6, well above 384.
    const u16 screenX = static_cast<u16>(reachX() - read16(layerBlock() + L::kShownX));
    if (screenX > kS14ScreenWidth)
        return miss();
    gCpu.D0 = attackIndex();
    gCpu.D6 = reachX();
    run(&testGrabWithOffset);
    // The answer has three cases by sign: zero goes on reaching, negative means the reach was
    // stopped and shows a spark, and positive means a grab.
    const s32 answer = static_cast<s32>(gCpu.flagResult);
    if (answer == 0)
        return step();
    if (answer < 0) {
        gCpu.D0 = kS14StoppedSpark;
        run(&spawnHitSparkForAttack);
        return miss();
    }
    grab();
}

// --- the hold, by the step +0x84 ---

void holdSpark() {
    setSelf8(S14::kHoldStep, self8(S14::kHoldStep) + 2);
    setSelf8(S14::kScriptTimer, 32);
    gCpu.D0 = kS14HoldSpark;
    run(&spawnHitSparkForAttack);
}
// Counts down first and tests the sign after, so a timer of 32 answers true 32 times and false on
// the 33rd call, when it passes from 0 to 0xFF.
bool timerRunning() {
    const u8 t = static_cast<u8>(self8(S14::kScriptTimer) - 1);
    setSelf8(S14::kScriptTimer, t);
    return static_cast<s8>(t) >= 0;
}
void holdPull() {
    // The wait returns without step(), so the grab frame chosen by distance stays up until the
    // timer runs out.
    if (timerRunning())
        return;
    setSelf8(S14::kHoldStep, self8(S14::kHoldStep) + 2);
    setSelf8(S14::kInvulnerableTimer, 0);
    animationSet1(0x33);
}
void holdLeap() {
    if (cue() == 0) {
        setSelf8(S14::kHoldStep, self8(S14::kHoldStep) + 2);
        setSelf8(S14::kAirborne, 1);
        // Speeds are 16.16 pixels a frame: 9 forward losing 0.75 a frame, and 5 upward losing 0.5.
        // The x speed is a plain forward amount here, since slot14MovePlayerStopAtZero() applies
        // the facing itself.
        setSelf32(S14::kVelX, 0x00090000);
        setSelf32(S14::kAccelX, 0xFFFF4000);
        setSelf32(S14::kVelY, 0x00050000);
        setSelf32(S14::kAccelY, 0xFFFF8000);
    }
    step();
}
void holdRise() {
    slot14MovePlayerStopAtZero();
    if (static_cast<s16>(self16(S14::kVertSpeed)) >= 0)
        return step();
    setSelf8(S14::kHoldStep, self8(S14::kHoldStep) + 2);
    setSelf8(S14::kScriptTimer, 6);
    setSelf32(S14::kVelX, 0);
    setSelf32(S14::kAccelX, 0);
    // The player hangs at the top: holdApex() doesn't move him while its timer runs, so this new
    // fall of -0.75 a frame takes effect only afterwards.
    setSelf32(S14::kVelY, 0);
    setSelf32(S14::kAccelY, 0xFFFF4000);
    gCpu.D0 = 0x1B;
    run(&requestMoveSound);
}
void holdApex() {
    if (timerRunning())
        return step();
    slot14MovePlayerStopAtZero();
    setSelf8(S14::kHoldStep, self8(S14::kHoldStep) + 2);
    setSelf32(S14::kHeldVelY, 0);
    setSelf32(S14::kHeldAccelY, 0x00008000);
    setSelf32(S14::kHeldAccelX, 0);
    // The opponent is drawn under the player at a sixteenth of the gap a frame: 64 pixels,
    // 0x00400000, becomes 4 pixels a frame. The signed shift keeps the direction.
    const s32 gap = static_cast<s32>(self32(S14::kPosX) - read32(selfOpponent() + S14::kPosX));
    setSelf32(S14::kHeldVelX, static_cast<u32>(gap >> 4));
    step();
}
void holdDescend() {
    slot14MoveHeldOpponent();
    slot14MovePlayerStopAtZero();
    if (static_cast<s16>(self16(S14::kY)) < static_cast<s16>(self16(S14::kFloorY))) {
        setSelf8(S14::kHoldStep, self8(S14::kHoldStep) + 2);
        setSelf16(S14::kY, self16(S14::kFloorY));
        setSelf8(S14::kFrameTimer, 1);
        setSelf8(S14::kAirborne, 0);
        setSelf16(S14::kPosY, 0);
    }
    step();
}
void holdSlam() {
    slot14MoveHeldOpponent();
    step();
    if (!animationEnded())
        return;
    setSelf8(S14::kHoldStep, self8(S14::kHoldStep) + 2);
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kS14ShakeFrames);
    setCue(0);
    setSelf32(S14::kHeldVelX, 0);
    setSelf32(S14::kHeldAccelX, 0);
    // The opponent now drops at 8 pixels a frame, gaining 0.5 each frame, straight down because
    // the x speed was cleared.
    setSelf32(S14::kHeldVelY, 0xFFF80000);
    setSelf32(S14::kHeldAccelY, 0xFFFF8000);
    gCpu.A1 = selfOpponent();
    gCpu.D0 = attackIndex();
    run(&applyHitNoSpark);
    // A1 and D0 are loaded again so that the second hit doesn't depend on what the first call left
    // in them.
    gCpu.A1 = selfOpponent();
    gCpu.D0 = attackIndex();
    run(&applyHitWithSpark);
    animationSet1(0x34);
}
void holdLanding() {
    step();
    // The opponent starts to fall only when the animation brings the cue to 0.
    if (cue() != 0)
        return;
    slot14MoveHeldOpponent();
    const BoardAddress opponent = selfOpponent();
    if (static_cast<s16>(read16(opponent + S14::kY)) >= static_cast<s16>(read16(opponent + S14::kFloorY)))
        return;
    advancePhase();
    write8(workRamGlobal(WorkRamGlobals::kShakeCounter), kS14ShakeFrames);
    setSelf8(S14::kHoldStep, 0);
    write16(opponent + S14::kY, read16(opponent + S14::kFloorY));
    // The words at kPosX and kPosY are the fractions, cleared so that the opponent rests exactly
    // on the floor.
    write16(opponent + S14::kPosX, 0);
    write16(opponent + S14::kPosY, 0);
    write8(opponent + S14::kKnockedOut, 1);
    gCpu.D0 = kS14SlamAttack;
    run(&spawnHitSparkForAttack);
    gCpu.A1 = opponent;
    gCpu.D0 = kS14SlamAttack;
    run(&applyThrowImpact);
    const u16 link = self16(S14::kHoldEffectLink);
    if (link == 0)
        return;
    const BoardAddress e = addressFromWord(link);
    write8(e + kEffectStep, read8(e + kEffectStep) + 2);
    write8(e + kEffectParameter, 0x57);
}
constexpr Routine kHoldRows[] = {&holdSpark, &holdPull,    &holdLeap, &holdRise,
                                 &holdApex,  &holdDescend, &holdSlam, &holdLanding};
constexpr RoutineTable kHoldTable{kHoldRows, "slot 14 move 0x0C hold steps"};

void holdByStep() {
    gCpu.A4 = selfOpponent();
    kHoldTable.jump(self8(S14::kHoldStep));
    // This also runs on the frame where holdLanding() has already left the hold phase, so the
    // opponent is placed once more after landing.
    placeHeld();
}
constexpr Routine kHoldByStrengthRows[] = {&holdByStep, &holdByStep, &holdByStep};
constexpr RoutineTable kHoldByStrength{kHoldByStrengthRows, "slot 14 move 0x0C hold"};
void hold() {
    kHoldByStrength.jump(strength());
}

constexpr Routine kReachRows[] = {&reachOpening, &reachFlash, &reaching, &hold, &endAnimationToNeutral};
constexpr RoutineTable kReachTable{kReachRows, "slot 14 move 0x0C phases"};

} // namespace

} // namespace board::slot14::grabs

namespace board {

void slot14Move0C() {
    dispatchMovePhase(slot14::grabs::kReachTable);
}

// Adds speeds kept in the player's record to the opponent's position. The position moves before
// the speed changes, so a newly set speed counts in full on its first frame. A4 is left on the
// opponent.
void slot14MoveHeldOpponent() {
    using namespace slot14;
    const BoardAddress opponent = selfOpponent();
    gCpu.A4 = opponent;
    write32(opponent + S14::kPosX, read32(opponent + S14::kPosX) + self32(S14::kHeldVelX));
    setSelf32(S14::kHeldVelX, self32(S14::kHeldVelX) + self32(S14::kHeldAccelX));
    write32(opponent + S14::kPosY, read32(opponent + S14::kPosY) + self32(S14::kHeldVelY));
    setSelf32(S14::kHeldVelY, self32(S14::kHeldVelY) + self32(S14::kHeldAccelY));
}

void slot14MovePlayerStopAtZero() {
    using namespace slot14;
    if (self32(S14::kVelX) != 0) {
        const u32 vx = self32(S14::kVelX);
        setSelf32(S14::kPosX, self32(S14::kPosX) + (self8(S14::kFacing) == 0 ? 0u - vx : vx));
        // A forward speed that would turn negative becomes 0, and the test above then leaves x at
        // rest. From 9.0 with -0.75 the next speed is 8.25, and the twelfth change reaches 0. The
        // vertical speed has no such stop.
        const u32 next = vx + self32(S14::kAccelX);
        setSelf32(S14::kVelX, static_cast<s32>(next) < 0 ? 0 : next);
    }
    setSelf32(S14::kPosY, self32(S14::kPosY) + self32(S14::kVelY));
    setSelf32(S14::kVelY, self32(S14::kVelY) + self32(S14::kAccelY));
}

} // namespace board
