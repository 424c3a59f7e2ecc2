/*
 * Runs slot 29's ground attacks, its three throws, its win poses and its entrance. The dispatchers
 * at the end are the way in: each picks a table of phase routines and jumps by a state byte that
 * counts in twos, so value 6 is row 3. A phase routine typically plays its animation with step()
 * until the animation ends, a cue comes or the floor is reached, then moves the phase on and
 * starts the next animation. All of them work on the player record that gCpu.A6 points to, so that
 * register has to hold the player again after a helper call.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot29_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/players/character_services.h"
#include "game/program/players/gauge.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using S29 = Slot29Field;
using D29 = Slot29Data;

// The file's own steps, apart from the other slot files' in a unity batch.
namespace poses29 {
namespace {

using generic::animationSet0;
using generic::animationSet1;
using generic::run;
using generic::step;

constexpr u8 kBackward = 2;
constexpr u8 kShake = 30;
constexpr u16 kHalfScreen = 192;

u8 cue() {
    return self8(S29::kFrameCue);
}
// Strength counts in twos, so 0, 2 and 4 become rows 0, 1 and 2; anything that would give row 3 or
// more fails the table check.
u32 strengthIndex() {
    return checkedTableIndex(generic::strength() / 2u, 3, "slot 29 attack strength");
}
bool backward() {
    return self8(S29::kThrowDirection) != 0;
}
void shake() {
    write8(wramAddress(WorkRamGlobals::kShakeCounter), kShake);
}
// The screen's left x word (the frame block's).
u16 screenLeft() {
    // The block's address comes back in A3. A6 is saved around the call because the self accessors
    // used next depend on it.
    const BoardAddress player = gCpu.A6;
    getObjectFrameBlock();
    const u16 left = read16(gCpu.A3 + ScrollLayerField::kShownX);
    gCpu.A6 = player;
    return left;
}

// --- the ground attacks ---

void openAttack(u32 attack) {
    // The phase moves on here, so a caller that wants a different phase must set it after this
    // returns, as the kick does with setPhase(4). The gauge gain is half the strength: 0, 1 or 2.
    advancePhase();
    generic::faceOpponent();
    setSelf8(S29::kCounterHittable, 1);
    run(&endHold);
    generic::gainGauge(static_cast<s32>(generic::strength() / 2u));
    generic::attackFrame(attack);
}
// Compares the distance with a word picked by strength: strength 4 reads the word at limits + 4. A
// distance equal to the limit still counts as near.
bool beyond(u32 limits) {
    return self16(S29::kOpponentBoxDistance) > read16(chars3Data(limits + 2 * strengthIndex()));
}
// Near and far versions sit side by side, so the attack number is the even strength plus 0 or 1:
// strength 2 gives attack 2 when near and 3 when beyond the limit, and the whole range is 0 to 5.
// The kicks follow the same scheme from 6 to 11.
void startStandAttack29() {
    openAttack(generic::strength() + (beyond(D29::kStandLimit) ? 1u : 0u));
}
void startStandKick29() {
    // The middle kick with direction bit 2 held is attack 30. It skips finishBasicAttackFrame and
    // goes to kickLanding, row 2, so setPhase has to come after openAttack has advanced the phase.
    if (generic::strength() == 2 && (self8(S29::kStartDirection) & 2) != 0) {
        openAttack(30);
        return generic::setPhase(4);
    }
    openAttack(6u + generic::strength() + (beyond(D29::kKickLimit) ? 1u : 0u));
}
void kickLanding() {
    setSelf8(S29::kAirborne, 0);
    // Only a cue with its top bit set, such as 0xFF, ends this phase; a positive cue leaves it
    // running. The step below still happens on the call that advances.
    if (static_cast<s8>(cue()) < 0)
        advancePhase();
    step();
}
constexpr Routine kCrouchRows[] = {&startCrouchNormal, &finishBasicAttackFrame};
constexpr RoutineTable kCrouchTable{kCrouchRows, "slot 29 crouching attack"};
constexpr Routine kStandRows[] = {&startStandAttack29, &finishBasicAttackFrame};
constexpr RoutineTable kStandTable{kStandRows, "slot 29 standing attack"};
constexpr Routine kKickRows[] = {&startStandKick29, &finishBasicAttackFrame, &kickLanding,
                                 &finishMoveToNeutral};
constexpr RoutineTable kKickTable{kKickRows, "slot 29 standing kick"};

// --- the ground throw: forwards or backwards ---

u8 byDirection(u8 forward, u8 back) {
    return backward() ? back : forward;
}
void throwTest() {
    if (!animationEnded())
        return step();
    // The direction must be settled first, because byDirection reads it for the attack number
    // tested on the next line and for the later phases.
    throwDirection29();
    // A refusal goes from phase 2 to 4, where the missed grab plays out to neutral. Success jumps
    // over that row to phase 6, throwSwing.
    if (!generic::askWithD0(&testThrowAllowed, byDirection(1, 27))) {
        advancePhase();
        return animationSet1(1);
    }
    generic::setPhase(6);
    animationSet1(3);
}
void throwSwing() {
    if (!animationEnded())
        return step();
    advancePhase();
    animationSet1(byDirection(5, 8));
}
void throwSlam() {
    if (!animationEnded())
        return step();
    advancePhase();
    shake();
    generic::askWithD0(&applyHitWithSpark, byDirection(2, 28));
    animationSet1(byDirection(7, 10));
}
void throwImpact() {
    if (cue() != 0) {
        advancePhase();
        // The opponent's byte chooses between two pairs of impact numbers: 1 or 27 when it is set,
        // 107 or 108 when it is zero.
        const bool down = read8(selfOpponent() + S29::kKnockedOut) != 0;
        generic::askWithD0(&applyThrowImpact, down ? byDirection(1, 27) : byDirection(107, 108));
    }
    step();
}
void throwEnd() {
    if (!animationEnded())
        return step();
    // The facing is turned only now, after the last animation has ended, so the earlier phases of
    // a backward throw run with the facing the thrower started with.
    if (backward())
        setSelf8(S29::kFacing, self8(S29::kFacing) ^ 1);
    returnToNeutral();
}
constexpr Routine kGroundThrowRows[] = {
    &throwStartGauge1, &throwTest, &endAnimationToNeutral, &throwSwing, &throwSlam, &throwImpact, &throwEnd};
constexpr RoutineTable kGroundThrowTable{kGroundThrowRows, "slot 29 ground throw"};

// --- the holding throw: hits while the hold lasts ---

constexpr u8 kHoldAttack = 105, kHoldHit = 106;
constexpr u16 kHoldFrames = 180;

// Works like throwTest, but a successful grab also loads the hold timer and clears the phase word
// before hold() first runs in phase 6.
void holdTest() {
    if (!animationEnded())
        return step();
    if (!generic::askWithD0(&testThrowAllowed, kHoldAttack)) {
        advancePhase();
        return animationSet1(1);
    }
    generic::setPhase(6);
    setSelf16(S29::kHoldTimer, kHoldFrames);
    setSelf16(S29::kPhaseWord, 0);
    animationSet1(17);
}
// Leaves the hold from either of its two phases for phase 0x0A, the last row, which finishes the
// move. The spark is left out when applyHitWithSpark has just run in the same call.
void holdRelease(bool spark) {
    if (spark)
        generic::askWithD0(&spawnHitSparkForAttack, kHoldHit);
    generic::askWithD0(&applyThrowImpact, kHoldAttack);
    generic::setPhase(0x0A);
    animationSet1(71);
}
// Serves phases 6 and 8 alike. The first cue moves 6 to 8, and later cues find 8 and stay there,
// so the hold can take many hits without running past its rows.
void hold() {
    if (cue() != 0) {
        // The cue is used up here; if it stayed set, the same frame would hit again on the next
        // call.
        setSelf8(S29::kFrameCue, 0);
        if (self8(S29::kSubState) == 6)
            advancePhase();
        // A true result ends the hold at once. Otherwise the hit is counted in kMoveTimer, and a
        // count of zero further down keeps the hold from being released before a hit.
        if (generic::askWithD0(&applyHitWithSpark, kHoldHit))
            return holdRelease(false);
        setSelf8(S29::kMoveTimer, static_cast<u8>(self8(S29::kMoveTimer) + 1));
    }
    run(&advanceByInputOrChance);
    if (self8(S29::kMoveTimer) == 0)
        return step();
    if (read8(selfOpponent() + S29::kKnockedOut) != 0 && !generic::ask(&testCpuThrowEscape))
        return step();
    holdRelease(true);
}
constexpr Routine kHoldRows[] = {&throwStartGauge1,   &holdTest, &endAnimationToNeutral, &hold, &hold,
                                 &finishMoveToNeutral};
constexpr RoutineTable kHoldTable{kHoldRows, "slot 29 holding throw"};

// --- the air throw ---

bool kickGroup() {
    return self8(S29::kButtonGroup) != 0;
}
u8 byGroup(u8 punch, u8 kick) {
    return kickGroup() ? kick : punch;
}
void airThrowStart() {
    advancePhase();
    generic::gainGauge(1);
    // Tests the reach in the opening phase itself. A miss stays on the phase just advanced to, 2,
    // and falls to neutral; a catch overrides it with 4, airThrowTurn.
    if (!generic::askWithD0(&testAttackReach, byGroup(29, 31)))
        return animationSet1(2);
    generic::setPhase(4);
    animationSet1(4);
}
void airThrowTurn() {
    if (!animationEnded())
        return step();
    advancePhase();
    animationSet1(byGroup(5, 8));
}
void airThrowFall() {
    run(&moveAirborneAndTestFloor);
    // Greater Y is higher up, so the fall goes on while Y is above the floor's. Reaching or
    // passing the floor lands the thrower, and the hit is applied on that same call.
    if (self16(S29::kY) > self16(S29::kFloorY))
        return step();
    advancePhase();
    generic::landOnFloor();
    shake();
    generic::askWithD0(&applyHitWithSpark, byGroup(30, 32));
    animationSet1(byGroup(7, 10));
}
void airThrowImpact() {
    if (cue() != 0) {
        advancePhase();
        generic::askWithD0(&applyThrowImpact, byGroup(29, 31));
    }
    step();
}
constexpr Routine kAirThrowRows[] = {&airThrowStart, &fallToNeutral,  &airThrowTurn,
                                     &airThrowFall,  &airThrowImpact, &finishMoveFlipIfGroup};
constexpr RoutineTable kAirThrowTable{kAirThrowRows, "slot 29 air throw"};

constexpr u8 kAirborneStance = 4;

// --- the win pose ---

constexpr u8 kWinPoseFrames = 60;
constexpr u32 kEffectHeader = 0x003E0001; // active, type 62

// A type-62 effect of `subtype` owned by the player; false when none is free.
bool takeEffect62(u8 subtype) {
    // takeEffectObject runs with the gCpu registers, so the player's address is kept here, both to
    // restore A6 and to write the effect's owner. The new object is in A4.
    const BoardAddress player = gCpu.A6;
    const bool taken = generic::ask(&takeEffectObject);
    gCpu.A6 = player;
    if (!taken)
        return false;
    // The subtype fills the top byte of the header: subtype 2 writes 0x023E0001.
    write32(gCpu.A4, kEffectHeader | static_cast<u32>(subtype) << 24);
    write16(gCpu.A4 + EffectField::kOwner, wordFromAddress(player));
    return true;
}
void winPoseChoose() {
    advancePosePhase();
    setSelf8(S29::kMoveTimer, kWinPoseFrames);
    // A value of 2 or more is a pose asked for beforehand, stored two too high: 2 means pose value
    // 0 and 12 means 10. Values 0 and 1 mean no request, and a random table entry is doubled
    // instead.
    const u8 chosen = self8(S29::kPoseIndex);
    if (chosen >= 2) {
        setSelf8(S29::kPoseIndex, static_cast<u8>(chosen - 2));
    } else {
        run(&nextRandom);
        setSelf8(S29::kPoseIndex,
                 static_cast<u8>(2 * read8(chars3Data(D29::kWinPoseChoice + (gCpu.D0 & 15)))));
    }
    const u32 k = checkedTableIndex(self8(S29::kPoseIndex) / 2u, kS29PoseCount, "slot 29 win pose");
    animationSet0(read8(chars3Data(D29::kWinPoseAnimation + k)));
}
void effectPose() {
    // kSubState serves as a once-only flag here, since the win pose's own steps are counted in
    // kAction. With no free effect object the pose simply plays without one.
    if (self8(S29::kSubState) == 0) {
        advancePhase();
        takeEffect62(self8(S29::kPoseIndex));
    }
    run(&tickTimer3B);
    step();
}
// The rows go by kPoseIndex / 2, so the three effect poses run with index 4, 6 or 8 and pass that
// value on as the effect's subtype. Subtypes 0 and 2 are the ones the entrance takes.
constexpr Routine kPoseRows[kS29PoseCount] = {
    &tickTimer3BAndAnimate, &tickTimer3BAndAnimate, &effectPose, &effectPose, &effectPose, &tickTimer3BAndAnimate};
constexpr RoutineTable kPoseTable{kPoseRows, "slot 29 win poses"};
void winPoseRun() {
    kPoseTable.jump(self8(S29::kPoseIndex));
}
constexpr Routine kWinPoseRows[] = {&startPoseFacingOpponent, &waitPresentationClear, &winPoseChoose,
                                    &winPoseRun};
constexpr RoutineTable kWinPoseTable{kWinPoseRows, "slot 29 win pose"};

// --- the entrance: by the effect's signal, or in from the edge ---

constexpr u32 kEntranceStages = 0x3F60BDB3;
constexpr s16 kEntranceHeight = 88;
constexpr u32 kEntranceFall = static_cast<u32>(-0x4445);

bool effectEntranceChosen() {
    const BoardAddress opponent = selfOpponent();
    const u8 slot = read8(opponent + S29::kCharacterSlot);
    // Halving the stage number gives a bit position in kEntranceStages, and the mask by 31 keeps
    // the shift in range. Stage number 8 tests bit 4, which is set; stage number 4 tests bit 2,
    // which is clear.
    const u32 stage = (read16(workRamGlobal(WorkRamGlobals::kStageNumber)) >> 1) & 31;
    return selfIsCpu() && read8(opponent + S29::kCpuControlled) == 0 &&
           ((kEntranceStages >> stage) & 1) != 0 && (slot == 13 || slot == 7);
}
void spawnEntranceEffect();
void entranceFromEdgeStart();
void entranceChoose() {
    // When the effect cannot be spawned the phase stays as it was, so the next call makes the
    // choice again.
    if (effectEntranceChosen())
        return spawnEntranceEffect();
    run(&nextRandom);
    if ((gCpu.D0 & 1) == 0)
        return entranceFromEdgeStart();
    generic::setPhase(0x0E);
    setSelf16(S29::kY, self16(S29::kFloorY));
    // Used as a byte count by entranceCues, which leaves when it drops below zero: 6 lasts for
    // seven cues.
    setSelf8(S29::kPhaseWord, 6);
    animationSet0(34);
}
void spawnEntranceEffect() {
    gCpu.flagResult = 0;
    if (!generic::ask(&spawnEffect34))
        return;
    generic::setPhase(4);
    // The signal starts at zero because entranceAppear waits for it to become non-zero, and the
    // player stays hidden until then.
    setSelf8(S29::kEntranceSignal, 0);
    setSelf8(S29::kOnScreen, 0);
    animationSet0(64);
}
// The offsets mirror each other on a 384 pixel wide screen: 36 and 348, or -24 and 408. The fall
// lasts 40 calls, so 1.5 a call covers 60 pixels and 3.0 covers 120; facing inwards, both
// entrances come down 96 pixels from their edge.
void appearAt(s16 fromLeft, s16 fromRight, double vx) {
    setSelf8(S29::kOnScreen, 1);
    const s16 offset = self8(S29::kSideIndex) != 0 ? fromRight : fromLeft;
    setSelf16(S29::kX, static_cast<u16>(screenLeft() + offset));
    setSelf16(S29::kY, static_cast<u16>(self16(S29::kFloorY) + kEntranceHeight));
    setSelf32(S29::kVelX, generic::fixed(vx));
    setSelf32(S29::kVelY, generic::fixed(3.0));
    setSelf32(S29::kAccelY, kEntranceFall);
    setSelf8(S29::kAirborne, 1);
}
void entranceAppear() {
    if (self8(S29::kEntranceSignal) == 0)
        return;
    advancePhase();
    appearAt(36, 348, 1.5);
    step();
}
void entranceFall(u32 landing) {
    generic::moveXByFacing(self32(S29::kVelX));
    // Position takes the old speed before gravity is added. From 88 above the floor, rising at 3.0
    // and losing about 0.267 a call, the player climbs some 18 pixels and meets the floor on the
    // 40th call.
    setSelf32(S29::kPosY, self32(S29::kPosY) + self32(S29::kVelY));
    setSelf32(S29::kVelY, self32(S29::kVelY) + self32(S29::kAccelY));
    if (self16(S29::kY) > self16(S29::kFloorY))
        return step();
    advancePhase();
    generic::landOnFloor();
    run(&requestVoice230);
    animationSet0(landing);
}
void entranceFallWithEffect() {
    entranceFall(65);
}
void entranceAwaitEffect() {
    // Waits for a signal with the top bit set, such as 0xFF; the 1 that began the appearance is
    // not enough.
    if (static_cast<s8>(self8(S29::kEntranceSignal)) < 0) {
        advancePhase();
        return animationSet0(66);
    }
    step();
}
void entranceCues() {
    if (cue() != 0) {
        setSelf8(S29::kFrameCue, 0);
        const u8 left = static_cast<u8>(self8(S29::kPhaseWord) - 1);
        setSelf8(S29::kPhaseWord, left);
        if (static_cast<s8>(left) < 0) {
            advancePhase();
            return animationSet1(41);
        }
    }
    step();
}
constexpr u16 kEdgeWait = 128;
void entranceFromEdgeStart() {
    generic::setPhase(0x14);
    setSelf8(S29::kOnScreen, 0);
    setSelf16(S29::kPhaseWord, kEdgeWait);
    // The second effect is asked for only if the first was obtained. The entrance goes on whether
    // or not either was.
    if (takeEffect62(0))
        takeEffect62(2);
    animationSet0(19);
}
void entranceEdgeWait() {
    const u16 left = static_cast<u16>(self16(S29::kPhaseWord) - 1);
    setSelf16(S29::kPhaseWord, left);
    // The count must go below zero, so a start of 128 ends on the 129th call.
    if (static_cast<s16>(left) >= 0)
        return;
    advancePhase();
    appearAt(-24, 408, 3.0);
}
void entranceFallFromEdge() {
    entranceFall(17);
}
constexpr Routine kEntranceRows[] = {
    &entranceChoose,          &spawnEntranceEffect,     &entranceAppear,   &entranceFallWithEffect,
    &entranceAwaitEffect,     &animateThenPlainNeutral, &doNothing,        &entranceCues,
    &animateThenPlainNeutral, &entranceFromEdgeStart,   &entranceEdgeWait, &entranceFallFromEdge,
    &animateThenPlainNeutral};
constexpr RoutineTable kEntranceTable{kEntranceRows, "slot 29 entrance"};

} // namespace
} // namespace poses29

void shiftByFrameByte() {
    // The byte is a signed pixel count, so 0xFC moves four pixels backwards. Clearing it keeps one
    // animation frame from moving the player on several calls.
    const s8 shift = static_cast<s8>(self8(S29::kFrameWord));
    if (shift == 0)
        return;
    setSelf8(S29::kFrameWord, 0);
    generic::movePixelsByFacing(shift);
}

void throwDirection29() {
    const u8 facing = self8(S29::kFacing);
    u8 direction = facing;
    // The computer throws backward when it stands at or left of the middle of the screen: with a
    // left edge of 100, that is x up to 292. A human player needs both a left or right bit held
    // now and bit 0 in the start direction.
    if (selfIsCpu()) {
        if (self16(S29::kX) <= static_cast<u16>(poses29::screenLeft() + poses29::kHalfScreen))
            direction ^= 1;
    } else if ((self16(S29::kRawInput) & 3) != 0 && (self8(S29::kStartDirection) & 1) != 0) {
        direction ^= 1;
    }
    setSelf8(S29::kThrowDirection, direction != facing ? poses29::kBackward : 0);
}

void groundAttackDispatch29() {
    using namespace poses29;
    // Crouching attacks return from inside this branch, so the frame byte shift applies to
    // standing attacks and kicks only.
    if (self8(S29::kStance) != 0) {
        setSelf8(S29::kCrouchPosture, 1);
        return kCrouchTable.jump(self8(S29::kSubState));
    }
    setSelf8(S29::kCrouchPosture, 0);
    (kickGroup() ? kKickTable : kStandTable).jump(self8(S29::kSubState));
    shiftByFrameByte();
}

void throwDispatch29() {
    using namespace poses29;
    // Placing the held opponent needs the player in A6, and a phase routine may have left
    // something else there. It runs after every phase of all three throws, once the phase has
    // updated the cue.
    const BoardAddress player = gCpu.A6;
    if (self8(S29::kStance) == poses29::kAirborneStance)
        poses29::kAirThrowTable.jump(self8(S29::kSubState));
    else
        (kickGroup() ? poses29::kHoldTable : poses29::kGroundThrowTable).jump(self8(S29::kSubState));
    gCpu.A6 = player;
    generic::run(&placeHeldOpponentByCue);
}

void winPoseDispatch29() {
    poses29::kWinPoseTable.jump(self8(S29::kAction));
}

void entranceDispatch29() {
    poses29::kEntranceTable.jump(self8(S29::kSubState));
}

} // namespace board
