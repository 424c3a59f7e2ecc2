#pragma once

#include "port/sys/types.h"

namespace board {

// The player-owned objects: 12 ProjectileObjects a side (A5+0x1400 and A5+0x2000), run once a
// battle frame through ProjectileTypeTable. A6 = the object unless the line says otherwise.

// The managers: side 0's slots, then side 1's in the same call.
void runProjectilesSide0();
void runProjectilesSide1();
// One step of the power decay: only while active is 1 and power is not 0; never below 1.
void decayProjectilePower();

// Animation and boxes.
void loadProjectileFrame();      // A0 = the 20-byte frame
void stepProjectileAnimation();  // one frame; a hold frame sets animationEnded 0xFF
void startProjectileAnimation(); // D0.b = the animation of the object's type's table
void setProjectileBoxTables();   // the five box tables from boxSetHeader

// Routine 6 and routine 4.
void releaseProjectileSlot();  // releases the slot, no owner bookkeeping
void releaseOwnedProjectile(); // the owner's projectileCount - 1 (its link cleared at 0), then released
void startVanish();            // subState 2, the owner's link cleared, vanish animation 6
void waitVanishEnd();          // state long 6 once the animation has ended, stepping it meanwhile

// The shared modes of routine 2 and their steps.
void flyStraight();
void runPostHitPause();
void runAbsorbed();
void runReflectStraight();
void runReflectAngled();
void startPostHitPause();
void resumeFlight();
void startAbsorbedBlink();
void waitAbsorbedBlink();
void startReflectStraight();
void waitReflectStraight();
void startReflectAngled();
void waitReflectAngled();

// A4 = the owner: D0 = flagResult = 1 while another record's exclusive run (or playersHaltedB)
// holds the owner's objects still; the owner's own exclusive run keeps them moving.
void projectileFrozenForOwner();
// A6 = the thrower, A4 = the object: power with delay 2 and period 8.
void setProjectilePowerByStrength(); // 10, 10 or 20 by the thrower's strength 0, 2, 4
void setProjectilePowerByLevel();    // 9 + the thrower's byte +0x1E0

// The straight-flying types (main routines of ProjectileTypeTable).
void runProjectileType0();
void runProjectileType1();
void runProjectileType2();
void runProjectileType3();
void runProjectileType4();
void runProjectileType10();
void runProjectileType11();
void runProjectileType12();
void runProjectileType13();
void runProjectileType15();
void runProjectileType28();

// The owner-bound types: hit areas and capturers that end with their thrower's move.
void runProjectileType5();
void runProjectileType16();
void runProjectileType21();
void runProjectileType22();
void runProjectileType25();
void runProjectileType27();
void runProjectileType29();
void runProjectileType30();
void runProjectileType31();
void runProjectileType36();

// The thrown, falling and ground-running types.
void runProjectileType6();
void runProjectileType14();
void runProjectileType24();
void runProjectileType33();
void runProjectileType35();
// A6 = the thrower: a type-6 wave along its floor at its strength, counted; nothing when no slot
// of its side is free.
void spawnFloorWave();

// The charge ball. A6 = the thrower: a ball held in front of it at its strength, counted; nothing
// when no slot of its side is free. The pair's second ball rides on the thrower's partner.
void runProjectileType9();
void spawnProjectile9();
void spawnProjectile9Pair();

// The shadows that replay their thrower's trail.
void runProjectileType23();
void runProjectileType34();
// A6 = the thrower: two type-23 shadows 8 and 16 frames behind it, or none when fewer than two slots
// of its side are free; its byte +0x23C = 2 either way.
void spawnShadowPair();
// A6 = a shadow: harmless unless its replayed frame carries an attack whose identity is new.
void armShadowAttack();

// Type 32, the item any player can kick away (subtypes 0 and 2).
void runProjectileType32();

// A6 = a type-0 projectile: its two attached parts (attached type 31, variants 0 and 1), linked at
// its words +0x2C and +0x2A; both or none (fewer than two free attached slots).
void createProjectilePartPair();

// The spawn contract, A6 = the thrower: a slot of its side with the type, the thrower's fields and
// the given ones, owned and counted by the thrower; A4 = the object. False (nothing touched) when
// no slot is free. The type's set-up does the rest at the object's first run.
bool spawnProjectileObject(u8 type, u8 subtype, u8 variant, u8 collisionClass, u16 hitsLeft);

// A6 = the thrower: a type-1 fireball in front of it at its strength, hitsLeft 0, counted.
// flagResult 0 when no slot of the thrower's side is free (nothing is touched).
void throwNeutralFireball();

} // namespace board
