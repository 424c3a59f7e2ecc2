#pragma once

#include "game/program/players/gauge.h"
#include "port/sys/types.h"

namespace board {

// The hit system: boxes and body push, the end-of-frame hit pass, attack records and reactions,
// damage, guard and stun, direct hits and the knock-out. Registers as each line says.

// --- boxes and body push ---
// A6 = first object, A3 = its box; A1 = second object, A2 = its box. Overlap: flagCarry negative
// or flagResult 0; otherwise no overlap. D0, D1 clobbered.
void testBoxOverlap();           // +4 on both sums when A1's gaugeLevel is -1
void testBoxOverlapWithOffset(); // D6.w = the x to use for A6
void testBoxOverlapPlain();
void testAttackBoxRecorded(); // records the centres in A1; sums by the current attacker and defender
void testAttackAgainstAttack();      // A6 = player: D0 = flagResult = 1 on overlap
void testAttackAgainstProjectiles(); // A6 = player: D0 = flagResult = 1 on overlap
void pushPlayersApart();             // A6, A4 = two players
void runBodyPush();                  // once per battle frame
void pushPlayerFromObject();         // A6 = object, A1 = player
void pushPlayersFromObject();        // A6 = object

// --- the end-of-frame hit pass ---
void resolveHits(); // once per battle frame; D0 = flagResult = 0
void clearHitDistances();  // A1
void testPlayerAttacks();
void testPlayerAttack();   // A6 attacker, A1 defender
void isHittable();         // A1: D0 = flagResult = 1 when it can be hit now
void testAttackAgainstBodyBoxes(); // A6 hitter, A1 defender
void resolveTrade();       // A6, A1
void applyPlayerHit();     // A6, A1, A3
void testObjectHitsSide0();
void testObjectHitsSide1();
void applyObjectHit();     // A6 object, A1 defender
void resolveProjectileClashes();
void checkPerfectFlags();

// --- attack records, guarding and reactions (A6 hitter, A1 defender, A3 record) ---
void checkSpecialDefence();
void applyHitReaction();
void testGuard(); // D0 = frame code, D1 = guard-break bits: D0 = flagResult = 1 when blocked
void applyHitOutcome();
void applyKnockOutReaction();
void setHitDirection();
void applyHitStop();
void spawnContactSpark(); // A1, A3
void gainContactGauge();  // A1, A3
void noteBlockedContact();
void noteObjectContact();

// --- damage, guard meter, stun meter, score ---
void countComboHit();   // A1, currentAttacker
void computeDamage();   // A6, A3, A1, D2.b = class: D2.w = damage
void applyThrowDamage();
void applyDefence(); // D2 = damage: D3 = the loss
void subtractVitality();
void addGuardDamage();
void addStunAndCheck();
void awardHitScore();

// --- direct hits and knock-out ---
void applyHit();          // A6 attacker, D0.b attack index, D2.b 0 = spark and combo, 1 = neither
void applyHitWithSpark(); // D0.b
void applyHitNoSpark();   // D0.b
void startKoTimers();     // A1
void handleKnockOut();
void testKnockOut(); // D0 = 0 in; D0 = the knock-out value by the arrangement of the records
void knockOutByDamage();
void recordFinishKind(); // A0 winner, A6, A3
void awardComboScore();  // A6
void updateComboDisplay();
void setOpponentByte5F(); // A6

} // namespace board
