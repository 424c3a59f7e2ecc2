/*
 * Moves the player through slot 8's two forward rushes and its repeated charges. A rush sets a
 * target ahead, runs until the target, a wall or the opponent is near, then brakes; both rushes
 * share the braking and closing phases. The charges make three passes, looping back to the launch,
 * and the strength decides whether return charges follow. Rushes keep kVelX relative to the
 * facing, while charges keep it signed along x, so the step helpers of the two are not
 * interchangeable. kRushTarget, kVelX and kAccelX carry the state from one phase to the next.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/board_address.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot08_character.h"
#include "game/program/chars1/slot08_local.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/players/gauge.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace generic;
using S8 = Slot8Field;
using D8 = Slot8Data;

namespace {

constexpr u32 kC8Move2DistanceCount = 4;
// 16.16 fixed point: 0.75 is 0xC000, and its negative is 0xFFFF4000.
constexpr u32 kC8RushBrake = 0xFFFF4000; // -0.75

// --- moves 0 and 2: the rushes ---

void c8RushStep() {
    moveXByFacing(self32(S8::kVelX));
}
// Within 16 pixels of the target, at the wall on the facing side, or 48 pixels from the opponent.
bool c8RushStops() {
    // One unsigned compare covers both sides: x from target - 16 to target + 15 gives 0 to 31. A
    // rush moving more than 32 pixels a step could jump over this window.
    const u16 off = static_cast<u16>(self16(S8::kX) + 16 - self16(S8::kRushTarget));
    // Bit 0 is the wall met with facing 0, bit 1 the wall met with facing 1.
    const bool wall = ((self8(S8::kWallContact) >> self8(S8::kFacing)) & 1) != 0;
    return off < 32 || wall || self16(S8::kOpponentBoxDistance) <= 48;
}
void c8SetRushTarget(u16 distance) {
    const u16 x = self16(S8::kX);
    setSelf16(S8::kRushTarget, static_cast<u16>(self8(S8::kFacing) != 0 ? x + distance : x - distance));
}
// The timer after a rush: the rush stops being active when it runs out.
void c8RushTimer() {
    // c8RushBrake and c8RushEnd both call this, so one count runs across the two phases. Set to 8,
    // it clears kMoveActive on the eighth call; after that it wraps to 255 and keeps counting.
    const u8 left = static_cast<u8>(self8(S8::kRushTimer) - 1);
    setSelf8(S8::kRushTimer, left);
    if (left == 0)
        setSelf8(S8::kMoveActive, 0);
}
// vx += ax; once vx turns negative the next phase.
void c8BrakeStep() {
    setSelf32(S8::kVelX, self32(S8::kVelX) + self32(S8::kAccelX));
    if (static_cast<s32>(self32(S8::kVelX)) < 0)
        advancePhase();
}
void c8RushBrake() {
    c8RushTimer();
    // The move comes before the brake, so a negative speed is never applied. From 8.0 at -0.75 the
    // eleventh call moves the last 0.5 pixel, then vx becomes -0.25 and the phase ends, 46.75
    // pixels after the brake began.
    c8RushStep();
    c8BrakeStep();
    step();
}
void c8RushEnd() {
    c8RushTimer();
    if (animationEnded())
        return run(&returnToNeutral);
    run(&testOpponentState0CE);
    step();
}

// A trailing effect of move 0 at the player's place, `rise` pixels up; false when none was free.
bool c8TrailEffect(u8 subtype, s16 rise) {
    const BoardAddress player = gCpu.A6;
    // takeEffectObject leaves the new object in A4. The owner is stored as a word made from the
    // player's address in A6.
    if (!ask(&takeEffectObject))
        return false;
    const BoardAddress e = gCpu.A4;
    write8(e + EffectField::kActive, read8(e + EffectField::kActive) + 1);
    write8(e + EffectField::kObjectType, kC8TrailEffectType);
    write8(e + EffectField::kObjectSubtype, subtype);
    write32(e + EffectField::kPosX, static_cast<u32>(self16(S8::kX)) << 16);
    // The sum is cut to 16 bits before the shift, which makes it the whole part of a 16.16
    // position with fraction 0.
    write32(e + EffectField::kPosY, static_cast<u32>(static_cast<u16>(self16(S8::kY) + rise)) << 16);
    write16(e + EffectField::kOwner, wordFromAddress(player));
    return true;
}
// +0x3B counts 0..7; true as it wraps to 0.
bool c8TrailTick() {
    // Started from 0, it is true on the eighth call and on every eighth after it.
    const u8 tick = (self8(S8::kScriptTimer) + 1) & 7;
    setSelf8(S8::kScriptTimer, tick);
    return tick == 0;
}

void c8RushStart() {
    advancePhase();
    setSelf8(S8::kMoveActive, 1);
    gainGauge(9);
    run(&addMatchScore);
    // Speed and distance need no sign here: c8RushStep and c8SetRushTarget apply the facing.
    setSelf32(S8::kVelX, tableLong(D8::kMove0Speeds, 3, c8Half(), "c8Move0Speeds"));
    c8SetRushTarget(tableWord(D8::kMove0Distances, 3, c8Half(), "c8Move0Distances"));
    setSelf32(S8::kAccelX, kC8RushBrake);
    animationSet1(5 + c8Half());
}
void c8RushTakeOff() {
    if (c8CueSet()) {
        advancePhase();
        setSelf8(S8::kScriptTimer, 0);
        // The second effect is tried only if the first found a free object.
        if (c8TrailEffect(1, kC8TrailEffectRise))
            c8TrailEffect(0, 0);
    }
    step();
}
void c8RushRun() {
    if (c8TrailTick())
        c8TrailEffect(1, kC8TrailEffectRise);
    c8RushStep();
    if (!c8RushStops())
        return step();
    advancePhase();
    setSelf8(S8::kRushTimer, 8);
    // The run's speed depends on strength; setting 8.0 here gives the same braking distance for
    // all of them.
    setSelf32(S8::kVelX, generic::fixed(8.0));
    animationSet1(8 + c8Half());
}
constexpr Routine kC8RushRows[] = {&c8RushStart, &c8RushTakeOff, &c8RushRun, &c8RushBrake, &c8RushEnd};
constexpr RoutineTable kC8RushTable{kC8RushRows, "slot 8 move 0 phases"};

void c8ComboStart() {
    advancePhase();
    setSelf8(S8::kMoveActive, 1);
    gainGauge(2);
    run(&addMatchScore);
    setSelf32(S8::kVelX, generic::fixed(8.0));
    setSelf32(S8::kAccelX, kC8RushBrake);
    // The code must be even, as c8Move2Distance takes no odd one.
    const u8 code = selfIsCpu() ? self8(S8::kStartDirection) : self8(S8::kButtonGroup);
    c8SetRushTarget(c8Move2Distance(code));
    animationSet1(0x0B + c8Half());
}
void c8ComboTakeOff() {
    if (c8CueSet()) {
        advancePhase();
        setSelf8(S8::kScriptTimer, 0);
        run(&spawnEffect5Behind);
    }
    step();
}
void c8ComboRun() {
    if (c8TrailTick())
        run(&spawnEffect5Behind);
    c8RushStep();
    if (!c8RushStops())
        return step();
    // vx is still the 8.0 of the start, so unlike move 0 there is no need to set it before the
    // brake.
    advancePhase();
    setSelf8(S8::kRushTimer, 8);
    animationSet1(0x11 + c8Half());
}
constexpr Routine kC8ComboRows[] = {&c8ComboStart, &c8ComboTakeOff, &c8ComboRun, &c8RushBrake, &c8RushEnd};
constexpr RoutineTable kC8ComboTable{kC8ComboRows, "slot 8 move 2 phases"};

// --- move 8: the repeated charges ---

void c8Flash(s16 x, s16 y) {
    gCpu.D0 = static_cast<u16>(x);
    gCpu.D1 = static_cast<u16>(y);
    run(&spawnEffect7ByStrength);
}
void c8MoveX() {
    // Adds vx as it is, so whoever sets it must give it the sign of the direction.
    setSelf32(S8::kPosX, self32(S8::kPosX) + self32(S8::kVelX));
}
void c8MoveXBrake() {
    c8MoveX();
    setSelf32(S8::kVelX, self32(S8::kVelX) + self32(S8::kAccelX));
}
void c8SetChargeTarget(u16 distance) {
    c8SetRushTarget(distance);
}
// The charge stops once it passed its target, at the wall it runs into, or with the opponent in
// the window of `half` pixels around the point `ahead` pixels in front.
bool c8ChargeStops(u16 ahead, u16 half) {
    const s16 x = static_cast<s16>(self16(S8::kX)), target = static_cast<s16>(self16(S8::kRushTarget));
    const bool facingOne = self8(S8::kFacing) != 0;
    // The distance left along the facing, negative only after the target is passed; standing
    // exactly on it does not stop the charge.
    const s16 e = facingOne ? static_cast<s16>(target - x) : static_cast<s16>(x - target);
    if (e < 0)
        return true;
    // Contact value 1 goes with moving towards lower x, 2 towards higher x, so a wall behind the
    // player does not stop the charge.
    const u8 direction = static_cast<s32>(self32(S8::kVelX)) < 0 ? 1 : 2;
    if (self8(S8::kWallContact) == direction)
        return true;
    const u16 point = static_cast<u16>(facingOne ? self16(S8::kX) + ahead : self16(S8::kX) - ahead);
    // Adding half lets one unsigned compare test both sides. With facing 1, x 100, ahead 32 and
    // half 64 the point is 132: an opponent at 196 gives 0 and one at 68 gives 128, both stops,
    // while 197 wraps to 65535 and the charge goes on.
    const u16 sum = static_cast<u16>(point - read16(selfOpponent() + S8::kX) + half);
    return sum <= 2 * half;
}

void c8ChargesStart() {
    setSelf32(S8::kSecondDispatch, self32(S8::kSecondDispatch) + 2);
    run(&spawnTrailCopiesB);
    setSelf8(S8::kPassCount, 0);
    run(&testAttackBoxes);
    run(&addMatchScoreByStrength);
    animationSet1(0x2B + c8Half());
}
void c8ChargeLaunch() {
    if (c8CueSet()) {
        advancePhase();
        // c8FirstCharge ends on contact, so a hit left over from the previous pass would end this
        // one at once.
        setSelf8(S8::kAttackContact, 0);
        setSelf32(S8::kVelX, byFacing(generic::fixed(9.0)));
        setSelf32(S8::kAccelX, byFacing(generic::fixed(-0.25)));
        c8SetChargeTarget(192);
        setSelf8(S8::kScriptTimer, 0);
        run(&spawnEffect5Behind);
    }
    step();
}
void c8ChargeWindUp() {
    step();
    if (c8CueSet()) {
        setSelf8(S8::kFrameCue, 0);
        setSelf8(S8::kExclusiveRun, self8(S8::kForceStrong) != 0 ? 1 : 0xFF);
        c8Flash(-10, 114);
    }
    if (self8(S8::kAnimationEnded) == 0)
        return;
    advancePhase();
    setSelf8(S8::kExclusiveRun, 0);
    run(&setOpponentByte5F);
    setSelf8(S8::kInvulnerableTimer, tableByte(D8::kMove8Freeze, 4, freezeIndex(), "c8Move8Freeze"));
    animationSet1(0x40 + c8Half());
    // The launch is tried in the same call. It must follow advancePhase: if the cue is already up,
    // it advances once more, from row 1 to row 2.
    c8ChargeLaunch();
}
void c8FirstCharge() {
    if (c8TrailTick())
        run(&spawnEffect5Behind);
    c8MoveX();
    if (!c8ChargeStops(32, 64) && self8(S8::kAttackContact) == 0)
        return step();
    advancePhase();
    // Three animations per strength, one for each pass: strength 4 on its third pass gives 0x31 +
    // 6 + 2 = 0x39.
    animationSet1(0x31 + 3 * c8Half() + self8(S8::kPassCount));
}
// The end of a pass: true when the passes are over (three).
bool c8PassEnd() {
    // The first two passes slide on while braking; the third stands still.
    if (self8(S8::kPassCount) != 2)
        c8MoveXBrake();
    if (!animationEnded()) {
        step();
        return false;
    }
    setSelf8(S8::kPassCount, self8(S8::kPassCount) + 1);
    if (self8(S8::kPassCount) == 3)
        return true;
    // Phase 2 is row 1, the launch, so later passes skip the wind-up. After the third pass no
    // phase is set and the caller must choose what follows.
    setPhase(2);
    animationSet1(0x2E + c8Half());
    return false;
}
void c8PassEndA() {
    if (c8PassEnd())
        run(&returnToNeutral);
}
void c8PassEndB() {
    if (!c8PassEnd())
        return;
    // Strength 2 goes on to the return charge only if the opponent's kStunned is set; strength 4
    // goes on regardless.
    if (strength() == 2 && read8(selfOpponent() + S8::kStunned) == 0)
        return run(&returnToNeutral);
    // Phase 8 is row 4, c8ReturnSetUp, in both tables that use this function.
    setPhase(8);
    animationSet1(strength() == 2 ? 0x3A : 0x3B);
}
void c8ReturnTurn() {
    advancePhase();
    c8SetChargeTarget(352);
    const bool facingOne = self8(S8::kFacing) != 0;
    // c8MoveX ignores the facing, so both speed and brake are mirrored by hand: facing 0 gets -8.0
    // and +0.75.
    setSelf32(S8::kVelX, facingOne ? generic::fixed(8.0) : generic::fixed(-8.0));
    setSelf32(S8::kAccelX, facingOne ? kC8RushBrake : generic::fixed(0.75));
}
void c8ReturnSetUp() {
    if (animationEnded())
        c8ReturnTurn();
    step();
}
void c8SecondReturnSetUp() {
    if (animationEnded()) {
        c8ReturnTurn();
        setSelf8(S8::kAttackContact, 0);
        setSelf8(S8::kScriptTimer, 0);
        run(&spawnEffect5Behind);
    }
    step();
}
void c8ReturnCharge() {
    c8MoveX();
    // Contact is not tested here, so a hit alone does not end this charge. With facing 1 the
    // window runs from x - 30 to x + 70.
    if (!c8ChargeStops(20, 50))
        return step();
    advancePhase();
    // For strength 4 the next row is c8FinalWindUp and a second return charge; for strength 2 it
    // is the closing animation.
    animationSet1(strength() == 4 ? 0x3D : 0x3C);
}
void c8FinalWindUp() {
    c8MoveXBrake();
    if (!animationEnded())
        return step();
    advancePhase();
    animationSet1(0x3E);
}
void c8SecondReturnCharge() {
    c8MoveX();
    if (!c8ChargeStops(32, 80))
        return step();
    advancePhase();
    animationSet1(0x3F);
}

constexpr Routine kC8ChargesLightRows[] = {&c8ChargeWindUp,       &c8ChargeLaunch, &c8FirstCharge,
                                           &c8PassEndA,           &c8ReturnSetUp,  &c8ReturnCharge,
                                           &endAnimationToNeutral};
constexpr Routine kC8ChargesMediumRows[] = {&c8ChargeWindUp,       &c8ChargeLaunch, &c8FirstCharge,
                                            &c8PassEndB,           &c8ReturnSetUp,  &c8ReturnCharge,
                                            &endAnimationToNeutral};
constexpr Routine kC8ChargesHeavyRows[] = {
    &c8ChargeWindUp, &c8ChargeLaunch, &c8FirstCharge,       &c8PassEndB,           &c8ReturnSetUp,
    &c8ReturnCharge, &c8FinalWindUp,  &c8SecondReturnSetUp, &c8SecondReturnCharge, &endAnimationToNeutral};
// Indexed by strength / 2. Phases 2 and 8 are set by number, so rows 1 and 4 must keep their
// places in these tables.
constexpr RoutineTable kC8ChargesTables[] = {
    {kC8ChargesLightRows, "slot 8 move 8 phases, light"},
    {kC8ChargesMediumRows, "slot 8 move 8 phases, medium"},
    {kC8ChargesHeavyRows, "slot 8 move 8 phases, heavy"},
};
void c8ChargesPhases() {
    // The table is chosen anew on every call, so the strength must not change while the move runs.
    dispatchMovePhase(kC8ChargesTables[checkedTableIndex(c8Half(), 3, "slot 8 move 8 strengths")]);
}
constexpr Routine kC8ChargesDispatchRows[] = {&c8ChargesStart, &c8ChargesPhases};
constexpr RoutineTable kC8ChargesDispatch{kC8ChargesDispatchRows, "slot 8 move 8 dispatch"};

} // namespace

u16 c8Move2Distance(u8 code) {
    // Only the even codes name a row: an odd one would read between two.
    const u32 index = (code & 1) != 0 ? kC8Move2DistanceCount : code / 2u;
    // Codes 0, 2, 4 and 6 read rows 0 to 3. An odd code is given index 4, one past the end, so
    // that the index check catches it.
    return read16(chars1Data(Slot8Data::kMove2Distances +
                             2 * checkedTableIndex(index, kC8Move2DistanceCount, "c8Move2Distances")));
}

void c8RushMove() {
    dispatchMovePhase(kC8RushTable);
    // Copied after the phase has run, so it holds the frame word that phase left.
    setSelf8(S8::kEventCopy, self8(S8::kFrameWord));
}

void c8ComboRushMove() {
    dispatchMovePhase(kC8ComboTable);
}

void c8ChargesMove() {
    // The low byte is 0 for the set-up call and 2 afterwards.
    kC8ChargesDispatch.jump(self32(S8::kSecondDispatch) & 0xFF);
}

} // namespace board
