#pragma once

#include "game/program/players/gauge.h"
#include "port/sys/types.h"

namespace board {

// The players' routines. Each takes A6 = the player record unless its line says otherwise and
// answers in D0 / flagResult where it answers at all.

// --- the battle frame ---
void updatePlayers(); // once per battle frame, from the fight pass
void runPlayerFrame();
void runActivePlayer();
void dispatchPlayerMode();
void tickPlayerTimers();
void countMashInput(); // D6 = 0, 1 or 2
void checkPunchPairInput();
void runCommandInput();
void choosePlayerOrder();
void initPlayerForRound();
void finishPlayerInit();

// --- input ---
void decodePlayerInput();
void recordInputHistory();
void resetInputHistoryOffset(); // the ring's offset word := 2 (the round-start hook ends here)
void testPunchKickSameStrength();
void testButton15();
void testPairWithGauge();
void testAllButtons7000();
void testAllButtons0700();
void testTwoButtons0700();
void readButtonStrength();
void readPressedButtonStrength(); // D1 = strength, D2 = group
void compareFacingWithSaved();
void readDirectionBits01();
void isDirectionCode1or2();
void anyButtonPressed();
void testRandomBit(); // A1 = a chance table of 32 longs by powerLevel

// --- animation ---
void loadPlayerFrame(); // A0 = the frame
void stepPlayerAnimation();
void advancePlayerFrame();
void holdLastPlayerFrame();
void startPlayerAnimationByIndex(); // A0 = table, D0.b = animation
void startPlayerAnimationSet0();
void startPlayerAnimationSet1();
void startPlayerAnimationSet2();
void loadPlayerFrameForCharacter();
void stepThenIdle();
void stepHeldOpponentAnimation(); // A4 = the held record
void stepOpponentAnimation();
void setHeldOpponentFrame();       // A0 = frame, A4 = the record
void startHeldOpponentAnimation(); // A4, D0.b, D1 = 0, 2, 4 or 6
void startOpponentAnimation();

// --- action states (mode 0) and their entries ---
// Table 0's posture changes: stand-up 4-6, crouch 7-9 and the turns 10-12 and 13-15. Each goes
// on with the first of a group (4, 7, 10 or 13) plus the cue of the frame it leaves, so the cues
// of their frames run from 0 to kLastPostureCue.
inline constexpr u32 kFirstPostureAnimation = 4;
inline constexpr u32 kLastPostureAnimation = 15;
inline constexpr u8 kLastPostureCue = 2;
void runNormalMode();
void testThrowInput();
void enterThrowMode();
void startNormalAttack();
void testJumpInput();
void startJump();
void startWalk();
void setWalkVelocity();
void runSpecialMove();
void runNormalAttack();
void startAirAttack();
void startSuperCounter();
void enterPlayerState0604();
void endHold();
void enterDefeatMode();
void enterVictoryMode();
void fightStateAllowsAction();

// --- throw, thrown and recovery modes; timed damage ---
void runThrowMode();       // mode 4: the character's throw
void runThrownMode();      // mode 6: held, with the escape window (sets +0x29B on an escape)
void runRecoveryMode();    // mode 0x10: the roll after a knock-down near the floor
void tickDamageOverTime(); // D0 = flagResult = 1 when it started the knock-out effect
// Table 0's roll, forward and backward. The roll counts its cycles on a linked last frame, so
// these animations must loop: one that ends holds its last frame for 255 frames a cycle.
inline constexpr u32 kRollForwardAnimation = 30;
inline constexpr u32 kRollBackwardAnimation = 31;
// The animations a guarding player plays: table 0's guard poses (21-26) and air guard (28), table
// 1's block-stun pictures (6-10) and table 2's block pictures (12, 15, 18, 43-45). Their frames
// must carry a guard code (frame byte +0x0D) or a hit while guarding lands in full, and the code
// must match the posture: a low attack breaks code 1, an overhead code 2.
inline constexpr u8 kStandingGuardCode = 1;
inline constexpr u8 kCrouchingGuardCode = 2;
inline constexpr u8 kAirGuardCode = 3;
// The guard code of animation `number` of table `tableIndex`, 0 for one that does not guard.
constexpr u8 guardCodeOf(u32 tableIndex, u32 number) {
    switch (tableIndex) {
    case 0:
        if (number >= 21 && number <= 23)
            return kStandingGuardCode;
        if (number >= 24 && number <= 26)
            return kCrouchingGuardCode;
        return number == 28 ? kAirGuardCode : 0;
    case 1:
        if (number >= 6 && number <= 8)
            return kStandingGuardCode;
        return number == 9 || number == 10 ? kCrouchingGuardCode : 0;
    case 2:
        if (number == 12 || number == 43)
            return kStandingGuardCode;
        if (number == 15 || number == 44)
            return kCrouchingGuardCode;
        return number == 18 || number == 45 ? kAirGuardCode : 0;
    default:
        return 0;
    }
}
constexpr bool isGuardAnimation(u32 tableIndex, u32 number) {
    return guardCodeOf(tableIndex, number) != 0;
}

// --- round end ---
void enterRoundEnd();
void enterRoundEndPose();
void testRoundOverPose();

// --- move-state routines ---
void resetPlayerMoveState();
void setPlayerNeutral(); // D0.b = animation of table 0
void returnToNeutral();
void enterPlayerState04();
void applyPendingSlotToggle();
void runFormChange();
void returnToNeutralAfterSpecial();
void enterGuard();
void enterStandUp();
void enterCrouchDown();
void setByte0DBySideAndState();
void raiseStunLimit(); // the increment in the low byte of D8 (the register block's spare slot)
void keepBasicPaletteEffect();
void clearPlayerMotion();
void clearHitFlagsOfIdleAttackers();

// --- movement, limits, opponents ---
void moveAirborneAndTestFloor();
void setJumpVelocity();
void keepOnScreen();
void keepPairOnScreen();
void applyKnockbackSlide();
void selectNearestOpponent(); // A0 = record, A1 and A2 = its candidates
void updateSavedFacing();     // A0 = record
void updateOpponentBoxDistance();
void updateAllBoxDistances();
void testProximityGuard();
void testProjectileThreat(); // A4 = a projectile slot
void testWallJump();
void startWallContact();
void startWallKick();
void placeAtHeadOffset(); // A4 = the object
void moveForwardX();
void moveForwardXY();
void faceScreenCentre();

// --- character tables and round set-up ---
void loadCharacterTables();
void reloadCharacterBoxes();
void chooseCounterAttack();
void chooseAttackByDistance();
void setWord1AFromTable(); // D0.b = slot
void setOwnSpriteAttribute();
void testOpponentState0CE();
void callRoundStartHook();
void loadCharacterDataRows();
void setPlayerBoxTables(); // A0 = a box set
void loadFrameDataRows();
void loadCharacterConstants();
void placePlayerAtRoundStart();
void linkSlot30Opponent();

// --- move-start checks and basic attack chains: D0 = flagResult = 1 when the move may start ---
void isPlayerState020A(); // D0 = 0 in a normal attack (state word 0x0002, action 0x0A), else 1
void checkActionStartAllowed();
void isReadyInState0202();
void checkGaugeMove(); // the guard cancel, paid with gauge
void isPlayerState0606();
void checkGaugeCostMove();
void checkState0204Entry();
void checkGaugeLevelMove();
void checkState0204IfArmed();
void startBasicAttack();
void startBasicAttackB();
void finishBasicAttackFrame();

} // namespace board
