#include "game/program/base/routine_table.h"
#include "game/program/chars2/slot17_local.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"

// The file's own steps: the two forms' normal attacks and air-attack starts.
namespace board::slot17::attacks {

namespace {

constexpr u8 kStanding = 0;
constexpr u8 kAirStance = 4;
constexpr u8 kAirAttackPhase = 6;
constexpr u32 kNearCount = 6;
constexpr u32 kHeavyStanding = 6;
constexpr u32 kCrouching = 12;
constexpr u32 kAir = 0x12;
constexpr u32 kSecondAir = 0x18;
constexpr u32 kHeavyOffset = 3;
constexpr u32 kAirFollowUp = 0x1E;
constexpr u8 kFollowUpButton = 0x40; // of the pressed high byte
constexpr u8 kCpuFollowUpBit = 0x02; // of the direction at the press
constexpr u32 kAirAttackState = 0x000A0002;
constexpr u16 kS17DiveHeight = 24;
constexpr u16 kGaugeMoveCost = 48;
constexpr u16 kFullGauge = 144;

bool heavyGroup() {
    return self8(S17::kButtonGroup) != 0;
}
bool cpuWantsForm19() {
    return (self8(S17::kCpuFormFlags) & kS17CpuWantsForm19) != 0;
}

// Each frame's shift moves the player once, by the facing.
void applyFrameShift() {
    const s8 shift = static_cast<s8>(self8(S17::kFrameShift));
    if (shift == 0)
        return;
    setSelf16(S17::kX, static_cast<u16>(self16(S17::kX) + (self8(S17::kFacing) != 0 ? shift : -shift)));
    setSelf8(S17::kFrameShift, 0);
}

void openAttack() {
    advancePhase();
    faceOpponent();
    setSelf8(S17::kCounterHittable, 1);
    run(&endHold);
    gainGauge(strength() / 2);
}

// The standing start: near, or far (one more) beyond the table's distance; a human at level 1
// chooses by the direction held.
void standingStart(u32 nearTable, const char* name) {
    openAttack();
    u32 attack = strength() + (heavyGroup() ? kHeavyStanding : 0);
    if (!selfIsCpu() && selfLevel() == 1) {
        if ((self8(S17::kStartDirection) & 1) == 0)
            ++attack;
    } else if (self16(S17::kOpponentBoxDistance) >
               chars2::sectionWord(nearTable, kNearCount, attack / 2, name)) {
        ++attack;
    }
    attackFrame(attack);
}
void slot17NormalAttackStart() {
    standingStart(D17::kNear17, "slot 17 near distances");
}
void standingLevelMinus1Start() {
    standingStart(D17::kNearLevelMinus1, "slot 17 level -1 near distances");
}
void standing19Start() {
    standingStart(D17::kNear19, "slot 19 near distances");
}
void crouchingStart(bool form19) {
    openAttack();
    if (form19 && !heavyGroup() && strength() == 4)
        setSelf8(S17::kDamageMultiplier, 1);
    attackFrame(strength() / 2u + kCrouching + (heavyGroup() ? kHeavyOffset : 0));
}
void crouching17Start() {
    crouchingStart(false);
}
void crouching19Start() {
    crouchingStart(true);
}

constexpr Routine kStanding17Rows[] = {&slot17NormalAttackStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kStanding17{kStanding17Rows, "slot 17 standing attack phases"};
constexpr Routine kCrouching17Rows[] = {&crouching17Start, &normalAttackRecoveryEntry};
constexpr RoutineTable kCrouching17{kCrouching17Rows, "slot 17 crouching attack phases"};
constexpr Routine kStandingMinus1Rows[] = {&standingLevelMinus1Start, &normalAttackRecoveryEntry};
constexpr RoutineTable kStandingMinus1{kStandingMinus1Rows, "slot 17 level -1 standing attack phases"};
constexpr Routine kStanding19Rows[] = {&standing19Start, &normalAttackRecoveryEntry};
constexpr RoutineTable kStanding19{kStanding19Rows, "slot 19 standing attack phases"};
constexpr Routine kCrouching19Rows[] = {&crouching19Start, &normalAttackRecoveryEntry};
constexpr RoutineTable kCrouching19{kCrouching19Rows, "slot 19 crouching attack phases"};

// Slot 19's strong heavy air attack runs as action 0x0A: its follow-up on a hit, else the fall.
void airStep19() {
    const bool pressed = selfIsCpu() ? (self8(S17::kStartDirection) & kCpuFollowUpBit) != 0
                                     : (self8(S17::kPressedButtons + 1) & kFollowUpButton) != 0;
    if (self8(S17::kAttackContact) != 0 && self8(S17::kFrameShift) != 0 && pressed)
        return attackFrame(kAirFollowUp + (self8(S17::kJumpKind) != 0 ? 1 : 0));
    run(&moveAirborneAndTestFloor);
    if (gCpu.flagCarry < 0 || gCpu.flagResult == 0)
        return run(&enterPlayerState0604);
    step();
}

void standing19() {
    setSelf8(S17::kHold, 0);
    dispatchMovePhase(kStanding19);
}
void crouching19() {
    setSelf8(S17::kHold, 1);
    dispatchMovePhase(kCrouching19);
}
constexpr Routine kStance19Rows[] = {&standing19, &crouching19, &airStep19};
constexpr RoutineTable kStance19{kStance19Rows, "slot 19 attack stances"};

// The jump's air attack: the jump runs on at its air-attack phase.
void airAttack(u32 gaugeTable) {
    setPhase(kAirAttackPhase);
    setSelf8(S17::kStance, kAirStance);
    setSelf8(S17::kCounterHittable, 1);
    run(&readButtonStrength);
    gainGauge(chars2::sectionByte(gaugeTable, 3, strength() / 2u, "slot 17 air gauge"));
    attackFrame(strength() / 2u + (self8(S17::kJumpKind) != 0 ? kSecondAir : kAir) +
                (heavyGroup() ? kHeavyOffset : 0));
}

// The computer's dive in place of form 19's air attack, low in a jump and with the gauge.
bool cpuDiveStarted() {
    const bool low =
        static_cast<s16>(self16(S17::kY)) <= static_cast<s16>(self16(S17::kFloorY) + kS17DiveHeight);
    if (!form19() || selfLevel() != 0 || !airborne() || !low)
        return false;
    const u16 gauge = self16(S17::kGauge);
    const bool styled = self8(S17::kGaugeStyle) != 0;
    if (styled ? gauge < kFullGauge : gauge < kGaugeMoveCost)
        return false;
    if (styled)
        setSelf8(S17::kStrength, 4);
    setSelf32(S17::kRoutine, kS17GaugeMove);
    setSelf8(S17::kSpecialMoveNumber, kS17DiveAndHops);
    faceOpponent();
    setSelf8(S17::kCounterHittable, 1);
    slot17SpecialMoveDispatch();
    return true;
}

} // namespace

} // namespace board::slot17::attacks

namespace board {

void slot17NormalAttack() {
    using namespace slot17;
    using namespace slot17::attacks;
    if (selfLevel() == -1)
        return slot17NormalAttackLevelMinus1();
    if (selfIsCpu() && cpuWantsForm19()) {
        switchToForm(kSlot19);
        return slot19NormalAttack();
    }
    if (self8(S17::kStance) == kStanding) {
        setSelf8(S17::kHold, 0);
        return dispatchMovePhase(kStanding17);
    }
    setSelf8(S17::kHold, 1);
    dispatchMovePhase(kCrouching17);
}

void slot19NormalAttack() {
    using namespace slot17;
    using namespace slot17::attacks;
    if (selfIsCpu() && !cpuWantsForm19()) {
        switchToForm(kSlot17);
        return slot17NormalAttack();
    }
    const u8 stance = self8(S17::kStance);
    kStance19.jump(stance);
    if (stance != kAirStance)
        applyFrameShift();
}

void slot17NormalAttackLevelMinus1() {
    using namespace slot17;
    using namespace slot17::attacks;
    if (self8(S17::kStance) != kStanding) {
        setSelf8(S17::kHold, 1);
        return dispatchMovePhase(kCrouching17);
    }
    setSelf8(S17::kHold, 0);
    dispatchMovePhase(kStandingMinus1);
    applyFrameShift();
}

void slot17AirAttackStart() {
    using namespace slot17;
    using namespace slot17::attacks;
    if (selfIsCpu() && selfLevel() != -1) {
        if (cpuWantsForm19()) {
            switchToForm(kSlot19);
            return slot19AirAttackStart();
        }
        if ((self8(S17::kCpuFormFlags) & kS17CpuAirGroup2) != 0)
            setSelf8(S17::kButtonGroup, 2);
    }
    airAttack(D17::kAirGauge17);
}

void slot19AirAttackStart() {
    using namespace slot17;
    using namespace slot17::attacks;
    if (selfIsCpu()) {
        if (!cpuWantsForm19()) {
            switchToForm(kSlot17);
            return slot17AirAttackStart();
        }
        if ((self8(S17::kCpuFormFlags) & kS17CpuAirGroup2) != 0) {
            setSelf8(S17::kButtonGroup, 2);
            if (cpuDiveStarted())
                return;
        }
    }
    airAttack(D17::kAirGauge19);
    if (heavyGroup() && strength() == 4) {
        setSelf32(S17::kRoutine, kAirAttackState);
        setSelf8(S17::kAttackContact, 0);
    }
}

} // namespace board
