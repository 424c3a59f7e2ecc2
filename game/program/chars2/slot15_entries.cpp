/*
 * Decides which special move the player may start and prepares the record for it. Command input
 * runs a list of candidates, each joining an input test to a permission test, a state check and a
 * start routine that sets the routine long and the move number. That number, counting in twos,
 * selects the row in the move table and, for the computer, in a table of tests. The reversals have
 * start entries of their own, and a setup hook gives the player a companion object.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot15_local.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/commands.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace slot15;

namespace {

constexpr u8 kS15AllThreeLight = 0x07; // the group-0x0700 bits of the pressed high bytes
// Each reversal's invulnerability value is four above the hit stop it puts on the opponent: 25
// against 21, and 30 against 26. Changing one of a pair alters that margin.
constexpr u8 kS15FreezeOwn = 21;       // the opponent's hit stop of the two reversals
constexpr u8 kS15FreezeDash = 26;
constexpr u8 kS15SafeOwn = 25;
constexpr u8 kS15SafeDash = 30;
constexpr u16 kS15NoCompanionStage = 30;
constexpr u8 kS15CompanionType = 70;

bool level0() {
    return selfLevel() == 0;
}

// 1: the gauge-mode activation; from a jump it keeps its facing.
void pairStart() {
    setSelf32(S15::kRoutine, kS15GaugeMove);
    setSelf8(S15::kSpecialMoveNumber, kS15GaugeModeActivation);
    if (!airborne())
        faceOpponent();
    run(&chooseGaugeModeStrength);
}

// 2-5: the gauge moves.
bool gaugeShotAllowed() {
    return selfLevel() < 0 && noProjectile() && gaugeAtLeast48();
}
bool leapingGrabAllowed() {
    return level0() && gaugeAtLeast48();
}
bool level0ShotAllowed() {
    return level0() && noProjectile() && gaugeAtLeast48();
}
void gaugeShotStart() {
    startCommandMove(kS15GaugeMove, kS15GaugeShot, true);
    run(&chooseStrengthByLevel);
}
void leapingGrabStart() {
    setSelf32(S15::kRoutine, kS15GaugeMove);
    setSelf8(S15::kSpecialMoveNumber, kS15LeapingGrab);
    faceOpponent();
    run(&chooseStrengthByLevel7000);
}
void gaugeProjectileStart() {
    startCommandMove(kS15GaugeMove, kS15GaugeProjectile, true);
    run(&chooseStrengthByLevel);
}
void gaugeShotBStart() {
    startCommandMove(kS15GaugeMove, kS15GaugeShotB, true);
    run(&chooseStrengthByLevel);
}

// 6, 7: the teleport, once a jump and not from a jump at level -1.
bool teleportAllowed() {
    // On the ground the teleport is open at every level. In the air it needs a level other than -1
    // and a clear kAirTeleportUsed, which slot15CommandInput resets on the ground.
    return !airborne() || (selfLevel() != -1 && self8(S15::kAirTeleportUsed) == 0);
}
void groundOrAirAdmission() {
    run(airborne() ? &isPlayerState0606 : &checkState0204Entry);
}
void teleportStart(bool turned) {
    setSelf32(S15::kRoutine, kS15SpecialMove);
    setSelf8(S15::kSpecialMoveNumber, kS15Teleport);
    faceOpponent();
    // faceOpponent must come first, because the end facing is worked out from the new kFacing: the
    // turned version flips its low bit.
    setSelf8(S15::kEndFacing, self8(S15::kFacing) ^ (turned ? 1 : 0));
    setSelf8(S15::kTeleportVariant, turned ? 4 : 0);
    setSelf8(S15::kStrength, 0);
    setSelf8(S15::kCounterHittable, 0);
    // Pressed and released bits are merged, so the three buttons count even when some are just
    // being let go. The variant is twice an index into kTeleportOffsets: turned with all three
    // buttons gives 4 + 2 = 6, word 3, an offset of 224.
    if (((self8(S15::kPressedHigh) | self8(S15::kReleasedHigh)) & kS15AllThreeLight) == kS15AllThreeLight)
        setSelf8(S15::kTeleportVariant, self8(S15::kTeleportVariant) + 2);
}
void teleportAheadStart() {
    teleportStart(false);
}
void teleportTurnedStart() {
    teleportStart(true);
}

// 8-10: the projectiles; the gauge mode lifts the limit.
void byLevelCommand(Routine upper, u32 upperStep, Routine lower, u32 lowerStep) {
    const bool negative = selfLevel() < 0;
    gCpu.A4 = gCpu.A6 + S15::kCommandStates + (negative ? lowerStep : upperStep);
    run(negative ? lower : upper);
}
void command44Or46() {
    byLevelCommand(&checkCommand44, S15::kStep44, &checkCommand46, S15::kStep46);
}
void command43Or45() {
    byLevelCommand(&checkCommand43, S15::kStep43, &checkCommand45, S15::kStep45);
}
bool singleShotAllowed() {
    return self8(S15::kGaugeModeActive) != 0 || noProjectile();
}
bool projectileAllowed() {
    // Unlike singleShotAllowed, which drops the limit in gauge mode, this one only raises it from
    // one projectile to two.
    return self8(S15::kProjectileCount) < (self8(S15::kGaugeModeActive) != 0 ? 2 : 1);
}
void shotStart(u8 move, Routine strengthRoutine) {
    startCommandMove(kS15SpecialMove, move, true);
    setSelf8(S15::kEndFacing, self8(S15::kFacing));
    // The group is cleared for the heavy projectile as well, although its strength comes from the
    // 0x7000 buttons. The later moves therefore cannot tell the two kinds apart by kButtonGroup.
    setSelf8(S15::kButtonGroup, 0);
    run(strengthRoutine);
}
void risingProjectileStart() {
    shotStart(kS15RisingProjectile, &readStrengthGroup0700);
}
void heavyProjectileStart() {
    shotStart(kS15HeavyProjectile, &readStrengthGroup7000);
}
void projectileStart() {
    shotStart(kS15Projectile, &readStrengthGroup0700);
}

// 11: the vanishing jump.
bool vanishingAllowed() {
    return selfLevel() >= 0 && self8(S15::kHeavyKnockdown) == 0;
}
void vanishingStart() {
    setSelf32(S15::kRoutine, kS15SpecialMove);
    setSelf8(S15::kSpecialMoveNumber, kS15VanishingJump);
    setSelf8(S15::kCounterHittable, 0);
}

// 13: button 15, hovering from a jump that is not falling yet.
bool button15Allowed() {
    // Either gauge mode or the setup permission is enough. In the air the vertical speed is read
    // as signed, so 0xFFFF, or -1, refuses the hover while 0 at the top of the jump still allows
    // it.
    return (self8(S15::kGaugeModeActive) != 0 || self8(S15::kSetupPermission) != 0) &&
           !(airborne() && static_cast<s16>(self16(S15::kVertSpeed)) < 0);
}
void button15Start() {
    setSelf32(S15::kRoutine, kS15SpecialMove);
    setSelf8(S15::kSpecialMoveNumber, airborne() ? kS15Hover : kS15GroundButton15);
    faceOpponent();
}

// Each row gives the input test, the offset of its command state, the permission test, the state
// check and the start routine. The pair test with no permission function goes straight on to its
// state check.
constexpr CommandCandidate kS15Candidates[] = {
    {&testPairWithGauge, S15::kStepPair, &pairAllowed, &pairAdmission, &pairStart},
    {&checkCommand32, S15::kStep32, &gaugeShotAllowed, &checkGaugeLevelMove, &gaugeShotStart},
    {&checkCommand39, S15::kStep39, &leapingGrabAllowed, &checkGaugeLevelMove, &leapingGrabStart},
    {&checkCommand35, S15::kStep35, &level0ShotAllowed, &checkGaugeLevelMove, &gaugeProjectileStart},
    {&checkCommand34, S15::kStep34, &level0ShotAllowed, &checkGaugeLevelMove, &gaugeShotBStart},
    {&checkCommand42, S15::kStep42, &teleportAllowed, &groundOrAirAdmission, &teleportAheadStart},
    {&checkCommand41, S15::kStep41, &teleportAllowed, &groundOrAirAdmission, &teleportTurnedStart},
    {&command44Or46, 0, &singleShotAllowed, &checkState0204Entry, &risingProjectileStart},
    {&command43Or45, 0, &singleShotAllowed, &checkState0204Entry, &heavyProjectileStart},
    {&checkCommand61, S15::kStep61, &projectileAllowed, &checkState0204Entry, &projectileStart},
    {&checkCommand52, S15::kStep52, &vanishingAllowed, &isReadyInState0202, &vanishingStart},
    {&testPunchKickSameStrength, S15::kStepPair, nullptr, &checkGaugeMove, &slot15StartMove0AOr12},
    {&testButton15, 0, &button15Allowed, &groundOrAirAdmission, &button15Start},
};

void startReversal(u8 move, u8 safe, u8 opponentFreeze) {
    setSelf32(S15::kRoutine, kS15SpecialMove);
    setSelf8(S15::kSpecialMoveNumber, move);
    faceOpponent();
    setSelf8(S15::kCounterHittable, 1);
    setSelf8(S15::kCrouchPosture, 0);
    // The player's own hit stop is cleared while the opponent receives a new one, so the reversal
    // gets moving while the opponent is held. Both reversals begin with the same animation, 22.
    setSelf8(S15::kHitStopTimer, 0);
    setSelf8(S15::kInvulnerableTimer, safe);
    write8(selfOpponent() + S15::kHitStopTimer, opponentFreeze);
    animationSet1(22);
}

// --- computer move tests ---

void slot15CpuTeleportSetup() {
    if (airborne() && selfLevel() < 0)
        return answerTest(false);
    faceOpponent();
    setSelf8(S15::kEndFacing, self8(S15::kFacing));
    setSelf8(S15::kTeleportVariant, self8(S15::kAiMoveVariant) != 0 ? 4 : 0);
    if (self8(S15::kButtonGroup) != 0)
        setSelf8(S15::kTeleportVariant, self8(S15::kTeleportVariant) + 2);
    answerTest(true);
}
void slot15CpuTestMove0C() {
    // The whole routine long must match, so only that exact state qualifies. Vitality is compared
    // as signed, which lets 0 through and refuses a value below it.
    answerTest(selfLevel() >= 0 && self32(S15::kRoutine) == 0x02020202 && !airborne() &&
               self8(S15::kStunned) == 0 && static_cast<s16>(self16(S15::kVitality)) >= 0);
}
void slot15CpuTestByteBC() {
    answerTest(selfLevel() >= 0 && self8(S15::kSetupPermission) != 0);
}

// Rows follow the Slot15Move numbers divided by two: 0x0C is row 6 and 0x1A row 13. A new move
// needs a row here and in kS15MoveTable at the same position.
constexpr Routine kS15CpuTestRows[] = {
    &slot15CpuTeleportSetup, &testFlag238Clear,
    &testFlag238Clear,       &testFlag238Clear,
    &cpuTestAlways,          &testGauge48,
    &slot15CpuTestMove0C,    &cpuTestLevel0Gauge48NoShot,
    &cpuTestLevel0Gauge48,   &testGauge48,
    &slot15CpuTestByteBC,    &slot15CpuTestByteBC,
    &cpuTestGauge48NoShot,   &cpuTestLevel0Gauge48NoShot,
};
constexpr RoutineTable kS15CpuTestTable{kS15CpuTestRows, "slot 15 computer move tests"};

} // namespace

constexpr Routine kS15MoveRows[] = {&slot15Move00, &slot15Move02, &slot15Move04, &slot15Move06, &slot15Move08,
                                    &slot15Move0A, &slot15Move0C, &slot15Move0E, &slot15Move10, &slot15Move12,
                                    &slot15Move14, &slot15Move16, &slot15Move18, &slot15Move1A};
constexpr RoutineTable kS15MoveTable{kS15MoveRows, "slot 15 moves"};

void slot15MoveDispatch() {
    dispatchMove(kS15MoveTable);
}

void slot15CommandInput() {
    // Clearing happens before the candidates run, so a teleport entered on the first call after
    // landing is not refused by the flag from the last jump.
    if (!airborne())
        setSelf8(S15::kAirTeleportUsed, 0);
    runCommandChain(kS15Candidates);
}

// Serves both as a character row entry and as the start routine of a command candidate, so a
// change here affects both ways in.
void slot15StartMove0AOr12() {
    if (selfLevel() != 0)
        return slot15StartMove12();
    startReversal(kS15Reversal, kS15SafeOwn, kS15FreezeOwn);
}

void slot15StartMove12() {
    startReversal(kS15DashReversal, kS15SafeDash, kS15FreezeDash);
}

void slot15CpuMoveCheck() {
    dispatchMove(kS15CpuTestTable);
}

void slot15SetupHook() {
    // The companion appears only when the match kind is 0, the stage is not 30 and the player has
    // no round points yet.
    if (byteAt(WorkRamGlobals::kMatchKind) != 0 ||
        read16(workRamGlobal(WorkRamGlobals::kStageNumber)) == kS15NoCompanionStage ||
        self16(S15::kRoundPoints) != 0)
        return;
    const BoardAddress player = gCpu.A6;
    // When no object is free the hook leaves quietly and the round goes on without the companion.
    // The player address is saved beforehand because the owner field needs it after the call.
    if (!ask(&takeEffectObject))
        return;
    const BoardAddress effect = gCpu.A4;
    write8(effect + EffectField::kActive, read8(effect + EffectField::kActive) + 1);
    write8(effect + EffectField::kObjectType, kS15CompanionType);
    write16(effect + EffectField::kOwner, wordFromAddress(player));
    write8(effect + PlayerField::kAttackerSlot, self8(S15::kSideIndex)); // the same byte in every family
    write8(effect + EffectField::kPlayerSide, self8(S15::kPlayerSide));
}

} // namespace board
