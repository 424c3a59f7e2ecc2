#pragma once

// The scene actors' (type 75) shared steps, for the files of their programs. A6 = the actor.

#include "game/program/effects/scene_cast_local.h"

namespace board::effects::actor {

inline constexpr u32 kActorSubtypeCount = 78;
inline constexpr u32 kActorTrailLength = 32;
inline constexpr u32 kActorTrailEntrySize = 8;

// Starts animation `number` of the actor's set (startActorAnimation), D0 kept.
void anim(u32 number);
bool actorAnimationEnded(); // the end byte is negative
bool landed();              // the floor word +0x64 at least y, unsigned
bool offScreen();           // x + 0x40 past 0x200, unsigned
void walk();                // x += vx
void limitFromVelocityY();  // the vertical swing turns at -vy
void flipFacing();
void negateVelocityX();
inline void release() {
    setRoutine(4);
}
inline u8 stepOf() {
    return self8(Cast::kSubState);
}
inline void goTo(u8 step) {
    setSelf8(Cast::kSubState, step);
}
inline bool atCue1() {
    return castPhaseReached(Cast::kCuePhase1);
}
inline bool atCue2() {
    return castPhaseReached(Cast::kCuePhase2);
}
inline bool atCue3() {
    return castPhaseReached(Cast::kCuePhase3);
}
// The frame word's bytes: the parameter (low) and the tag bits (high).
inline u8 frameParameter() {
    return self8(Cast::kFrameWord);
}
inline u8 frameTag() {
    return self8(Cast::kFrameWord + 1);
}
inline void setFrameTag(u8 tag) {
    setSelf8(Cast::kFrameWord + 1, tag);
}
// Byte 9 of an object's current 20-byte frame: the cue of an attack or a spark.
u8 frameCue(BoardAddress object);
// +0x3B -= 1; true once it is negative.
bool countDown();
void move(); // moveXYWithFlags
void setMotion(u32 vx, u32 ax, u32 vy, u32 ay);
// The sparks the programs make, with the palette +0x7E (registers kept).
void sceneSpark(u8 row);
void attackSpark(u8 attack);
// The cue byte of the frame: a new nonzero cue makes the attack's spark (+0x59 keeps the last).
void emitAttackCueSpark();

// When `ready`: `then` (true when it started an animation) and the next step; an animation that
// was not started anew is stepped either way.
template <class Then> void waitThen(bool ready, Then then) {
    bool started = false;
    if (ready) {
        started = then();
        nextSubState();
    }
    if (!started)
        castStepLong();
}

// When `ready`: `then` and the next step; a held step never steps the animation.
template <class Then> void heldWait(bool ready, Then then) {
    if (ready) {
        then();
        nextSubState();
    }
}

// The notation's common steps, as rows of a program's table.
template <u32 cue> void waitCue() { // wait phase → (advance)
    waitThen(castPhaseReached(cue), [] { return false; });
}
template <u32 cue> void heldWaitCue() {
    heldWait(castPhaseReached(cue), [] {});
}
template <u32 cue, u8 n> void animAtCue() { // wait phase → then anim n
    waitThen(castPhaseReached(cue), [] { return anim(n), true; });
}
template <u32 cue, u32 field> void animOfAtCue() { // wait phase → then anim[field]
    waitThen(castPhaseReached(cue), [] { return anim(self8(field)), true; });
}
template <u8 n> void animAtEnd() { // wait anim end → then anim n
    waitThen(actorAnimationEnded(), [] { return anim(n), true; });
}
template <u8 n> void walkToTargetThen() { // walk, reachTargetX; wait x reached → then anim n
    walk();
    reachTargetX();
    waitThen(self8(Cast::kTargetFlags) == 0, [] { return anim(n), true; });
}

// A program's handler: the end test, the step of +5 from `steps` (an empty row holds), `between`
// when given, then shown unless the step released it.
void runActorSteps(const RoutineTable& steps, Routine between = nullptr);

// The steps the programs share.
void actorIdle();
void actorWaitPhaseArmX();
void actorWalkToTarget();
void actorWalkOff();
// Steps 4 to 10 of a rider thrown off its partner: lands, bounces and lands again.
void thrownOff(u8 first); // from step `first` (its landing) on
void landOnFloor();

// The two actor trails: rings of 32 poses (frame with the facing in bit 31, x, y).
void useTrail(u32 trail);
void fillActorTrail();
void recordActorTrail();
void showActorTrail(); // the pose of +0x7D frames ago

} // namespace board::effects::actor

namespace board {

// The programs of subtypes 16 to 66, one a subtype, behind the subtype table of type 75.
void actorProgram16();
void actorProgram17();
void actorProgram18();
void actorProgram19();
void actorProgram20();
void actorProgram21();
void actorProgram22();
void actorProgram23();
void actorProgram24();
void actorProgram25();
void actorProgram26();
void actorProgram27();
void actorProgram28();
void actorProgram29();
void actorProgram30();
void actorProgram31();
void actorProgram32();
void actorProgram33();
void actorProgram34();
void actorProgram35();
void actorProgram36();
void actorProgram37();
void actorProgram38();
void actorProgram39();
void actorProgram40();
void actorProgram41();
void actorProgram42();
void actorProgram43();
void actorProgram44();
void actorProgram45();
void actorProgram46();
void actorProgram47();
void actorProgram48();
void actorProgram49();
void actorProgram50();
void actorProgram51();
void actorProgram52();
void actorProgram53();
void actorProgram54();
void actorProgram55();
void actorProgram56();
void actorProgram57();
void actorProgram58();
void actorProgram59();
void actorProgram60();
void actorProgram61();
void actorProgram62();
void actorProgram63();
void actorProgram64();
void actorProgram65();
void actorProgram66();

} // namespace board
