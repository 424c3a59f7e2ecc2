/*
 * Runs slot 16's basic attacks, on the ground through phase tables and in the air through a table
 * of special kinds. slot16NormalAttack picks the table from stance and button group; an opening
 * row then chooses the attack frame from strength, stick direction, level or distance, and later
 * rows carry the attack to its end. slot16AirAttackStart makes the choice for the air and, for a
 * special attack, stores the kind by which slot16NormalAttack finds the row that moves and lands
 * it.
 */
#include "game/program/base/routine_table.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot16_local.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

// The file's own steps: the normal attacks and the air-attack start.
namespace board::slot16::attacks {

namespace {

constexpr u8 kS16AirStance = 4;
constexpr u32 kS16AttackState = 0x000A0002;
constexpr u8 kDirBack = 1, kDirForward = 2, kDirDown = 4, kDirUp = 8;

u8 direction() {
    return self8(S16::kStartDirection);
}
bool heavyGroup() {
    return self8(S16::kButtonGroup) != 0;
}
// The far version: by distance against the strength's threshold, or for a human at level 1 by
// the back bit.
u32 farVersion() {
    // A human at level 1 never reaches the distance test: back held gives the far version even at
    // close range.
    if (!selfIsCpu() && selfLevel() == 1)
        return (direction() & kDirBack) != 0 ? 1 : 0;
    // Strengths 0, 2 and 4 pick the words 32, 48 and 64; at strength 2 a distance of 48 is still
    // near and 49 is far.
    const u16 threshold =
        chars2::sectionWord(D16::kFarThresholds, 3, strength() / 2u, "slot 16 far thresholds");
    return self16(S16::kOpponentBoxDistance) > threshold ? 1 : 0;
}
// The phase moves on first, so the gauge gain of 0, 1 or 2 is not repeated on the next call.
// Facing is settled here because setMotionX later takes its sign from it.
void openAttack() {
    advancePhase();
    faceOpponent();
    setSelf8(S16::kCounterHittable, 1);
    gainGauge(strength() / 2);
    run(&endHold);
}
// A world x value by the facing: negated while it is 0; its acceleration against it.
void setMotionX(u32 speed, u32 slowing) {
    // Speeds are 16.16 pixels: 0x00024000 is 2.25, stored as 0xFFFDC000 while the facing is 0,
    // with the slowing then positive.
    const bool right = self8(S16::kFacing) != 0;
    setSelf32(S16::kVelX, right ? speed : 0u - speed);
    setSelf32(S16::kAccelX, right ? 0u - slowing : slowing);
}

// --- standing, group 0x0700, with the hop attack ---

void standLightOpening() {
    openAttack();
    const bool forward = (direction() & kDirForward) != 0;
    const s8 level = selfLevel();
    if (forward && ((level == -1 && strength() == 4) || (level == 1 && strength() == 2))) {
        // Overrides the phase openAttack has just set, so the hop skips stepForward. It starts at
        // 4.5 pixels up, losing 0.375 a step.
        setPhase(4);
        setSelf32(S16::kVelY, 0x00048000);
        setSelf32(S16::kAccelY, 0xFFFFA000);
        setMotionX(level == -1 ? 0x00120000 : 0x000A0000, 0x00001000);
        return attackFrame(level == -1 ? 32 : 33);
    }
    attackFrame(strength() + farVersion());
}
// Frames whose +0x34 has bit 0 step 3 pixels forward.
void stepForward() {
    // The bit is not cleared here, so a call that finds it still set moves another 3 pixels.
    if ((self8(S16::kFrameWord) & 1) != 0)
        setSelf16(S16::kX, static_cast<u16>(self16(S16::kX) + (self8(S16::kFacing) != 0 ? 3 : -3)));
    run(&finishBasicAttackFrame);
}
void hopRise() {
    run(&moveAirborneAndTestFloor);
    if (static_cast<s16>(self16(S16::kVertSpeed)) >= 0) {
        // Written again on each rising call, so the slowing cannot build up until the fall begins.
        setMotionX(0x00024000, 0x00000800);
    } else {
        advancePhase();
        setMotionX(strength() == 4 ? 0x00020000 : 0x00024000, 0x00000800);
    }
    step();
}
void hopLanding() {
    run(&moveAirborneAndTestFloor);
    // Carry is the floor test's answer and must be read before another routine can change it.
    if (gCpu.flagCarry == 0)
        return step();
    advancePhase();
    setSelf16(S16::kY, self16(S16::kFloorY));
    setSelf16(S16::kPosY, 0);
    setSelf8(S16::kAirborne, 0);
    animationSet1(44);
}
constexpr Routine kStandLightRows[] = {&standLightOpening, &stepForward, &slot24LeaveGroundWhenEventClear,
                                       &hopRise,           &hopLanding,  &endAnimationToNeutral};
constexpr RoutineTable kStandLightTable{kStandLightRows, "slot 16 standing light attack phases"};

// --- the other basic attacks ---

void standHeavyOpening() {
    openAttack();
    attackFrame(strength() + 6 + farVersion());
}
constexpr Routine kStandHeavyRows[] = {&standHeavyOpening, &normalAttackRecoveryEntry};
constexpr RoutineTable kStandHeavyTable{kStandHeavyRows, "slot 16 standing heavy attack phases"};

void crouchLightOpening() {
    openAttack();
    attackFrame(12 + strength() / 2u);
}
constexpr Routine kCrouchLightRows[] = {&crouchLightOpening, &normalAttackRecoveryEntry};
constexpr RoutineTable kCrouchLightTable{kCrouchLightRows, "slot 16 crouching light attack phases"};

void crouchHeavyOpening() {
    setSelf8(S16::kAttackContact, 0);
    openAttack();
    // Strength 0 ignores back, so 29 is never started here; that frame belongs to the air attacks
    // (24 + 3 + 2). Back gives 30 or 31, otherwise 15 to 17.
    const bool back = strength() != 0 && (direction() & kDirBack) != 0;
    attackFrame((back ? 29 : 15) + strength() / 2u);
}
constexpr Routine kCrouchHeavyRows[] = {&crouchHeavyOpening, &normalAttackRecoveryEntry};
constexpr RoutineTable kCrouchHeavyTable{kCrouchHeavyRows, "slot 16 crouching heavy attack phases"};

// --- the special air attacks, by +0x87 ---

void landAndFollow() {
    setSelf16(S16::kY, self16(S16::kFloorY));
    setSelf16(S16::kPosY, 0);
    setSelf8(S16::kAirborne, 0);
    setSelf8(S16::kCounterHittable, 0);
    run(&enterPlayerState0604);
}
// Kind 0 falls on past the floor line until it is 20 pixels below.
void airKind0() {
    run(&moveAirborneAndTestFloor);
    // y grows upwards: with the floor at 40 the fall goes on at 21 and ends at 20, and
    // landAndFollow then puts y back to 40.
    if (gCpu.flagCarry == 0 ||
        static_cast<s16>(self16(S16::kY)) > static_cast<s16>(self16(S16::kFloorY) - 20))
        return step();
    landAndFollow();
}
void landKind(u32 animation) {
    run(&moveAirborneAndTestFloor);
    if (gCpu.flagCarry == 0)
        return step();
    landAndFollow();
    // Read only after landAndFollow has run the state entry; with any other routine value the
    // landing animation is not started.
    if (self32(S16::kRoutine) == 0x04060002)
        animationSet1(animation);
}
void airKind2() {
    landKind(43);
}
void airKind4() {
    landKind(44);
}
constexpr Routine kAirKindRows[] = {&airKind0, &airKind2, &airKind4};
constexpr RoutineTable kAirKindTable{kAirKindRows, "slot 16 special air attacks"};

void specialAir(u8 kind, u32 animation) {
    setSelf32(S16::kRoutine, kS16AttackState);
    setSelf8(S16::kAirAttackKind, kind);
    // Comes on top of the strength's share already given by slot16AirAttackStart: strength 4 gains
    // 2 + 1.
    gainGauge(1);
    animationSet1(animation);
}

} // namespace

} // namespace board::slot16::attacks

namespace board {

void slot16NormalAttack() {
    using namespace slot16;
    using namespace slot16::attacks;
    const u8 stance = self8(S16::kStance);
    // In the air the phase plays no part here; the row depends on the kind that specialAir stored.
    if (stance == kS16AirStance)
        return kAirKindTable.jump(self8(S16::kAirAttackKind));
    if (stance != 0)
        return slot16CrouchAttack();
    setSelf8(S16::kHold, 0);
    dispatchMovePhase(heavyGroup() ? kStandHeavyTable : kStandLightTable);
}

void slot16CrouchAttack() {
    using namespace slot16;
    using namespace slot16::attacks;
    setSelf8(S16::kHold, 1);
    dispatchMovePhase(heavyGroup() ? kCrouchHeavyTable : kCrouchLightTable);
}

void slot16AirAttackStart() {
    using namespace slot16;
    using namespace slot16::attacks;
    setPhase(6);
    setSelf8(S16::kStance, kS16AirStance);
    setSelf8(S16::kCounterHittable, 1);
    run(&readButtonStrength);
    gainGauge(strength() / 2);
    const u32 half = strength() / 2u;
    const bool vertical = self8(S16::kJumpDirection) == 0;
    // Strength 2 or more keeps half - 1 from wrapping below zero. Strength 2 gives animation 64 at
    // a negative level and 55 otherwise; strength 4 gives 65 or 56.
    if (vertical && (direction() & kDirUp) != 0 && !heavyGroup() && strength() >= 2)
        return specialAir(4, half - 1 + (selfLevel() < 0 ? 64 : 55));
    if (!vertical && (direction() & kDirDown) != 0) {
        if (heavyGroup() && strength() <= 2)
            return specialAir(2, 53 + half);
        if (!heavyGroup() && strength() == 4)
            return specialAir(0, 52);
    }
    // Three frames per button group: 18 to 23 for a vertical jump, 24 to 29 for the others. Down
    // with the heavy group at strength 4 matches no special attack and ends here at 29.
    attackFrame((vertical ? 18 : 24) + (heavyGroup() ? 3 : 0) + half);
}

} // namespace board
