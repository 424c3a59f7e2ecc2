// Type 75's programs of subtypes 35 to 51: the pacer, hoppers and floaters, a rider, strikers and
// the partners they knock down, gliders and an actor that keeps rising from the bottom.
#include "game/program/effects/effects.h"
#include "game/program/effects/scene_actors_local.h"

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace actor_programs_35 {
namespace {

using namespace effects::actor;
using D = SceneCastData;

// Subtypes 39 and 41 set it in their own record and their partners read it with ownerSignalled.
// Subtype 44 has no such partner and keeps its last cue here.
constexpr u32 kSignal = 0x5B;                            // byte: set for a partner, read through its link
// Counts short pauses in which the animation isn't stepped: the hold after the blow in subtype 39
// and the recoil in 40.
constexpr u32 kShortCount = 0x5F;                        // byte
// Lies on the vertical swing limit, which floatFromVelocityX writes; subtype 37 can't use both.
constexpr u32 kTakeOffSpeed = Cast::kSwingLimitY;        // subtype 37: long: vy at each hop
constexpr u32 kRestTimer = Cast::kStepTimer;             // word
constexpr u32 kSparkIndex = Cast::kStepTimer;            // subtype 44: word: 0 to 3, the next spark row - 8
// The first byte of the step timer, so it can't be used together with the word counters on the
// same field.
constexpr u32 kAlternation = Cast::kStepTimer;           // subtype 50: byte
constexpr s32 kDemoPlayByte = WorkRamGlobals::kTimeOver; // read by the scenes as the demo's flag

BoardAddress owner() {
    return ownerOf(gCpu.A6);
}
bool ownerSignalled() {
    return read8(owner() + kSignal) != 0;
}
void armX() {
    setSelf8(Cast::kTargetFlags, 1);
}
void glide() { // x += vx, vx += ax
    setSelf32(Cast::kPosX, self32(Cast::kPosX) + self32(Cast::kVelX));
    setSelf32(Cast::kVelX, self32(Cast::kVelX) + self32(Cast::kAccelX));
}
// The record's two targets are an x range here: facing 1 walks up to the y target's field, facing
// 0 down to the x target's. Once the facing is flipped the other bound counts, so an actor just
// past a bound doesn't turn again on the next frame.
bool atBound() {
    const s16 x = selfS16(Cast::kX);
    return self8(Cast::kFacing) != 0 ? x >= selfS16(Cast::kTargetY) : x <= selfS16(Cast::kTargetX);
}
void floatFromVelocityX() { // vy = vx, turning at -vx
    // For programs whose vx holds a floating speed and not a sideways one. With vx = 0x00010000
    // the float starts at +1.0 and its limit is -1.0.
    setSelf32(Cast::kVelY, self32(Cast::kVelX));
    setSelf32(Cast::kSwingLimitY, 0u - self32(Cast::kVelX));
}
void landOnTheFloor() {
    // Needs kFloorY saved before the first fall; subtypes 37, 40 and 45 each do so in an earlier
    // step.
    setSelf16(Cast::kY, self16(Cast::kFloorY));
}

// ---- 36: a player's look that rises and floats.
void takeTheStage() {
    if (!atCue1()) {
        castStepLong();
        return;
    }
    if (byteAt(kDemoPlayByte) == 0) {
        setSelf8(Cast::kFacing, self8(Cast::kTakenFacing));
        anim(67);
        nextSubState();
    } else {
        // Step 4 is rise. The demo skips animation 67 and riseAfterIt, so it has to arm the y
        // target and choose animation 66 itself.
        goTo(4);
        setSelf8(Cast::kTargetFlags, 2);
        anim(66);
    }
}
void riseAfterIt() {
    waitThen(actorAnimationEnded(), [] { return setSelf8(Cast::kTargetFlags, 2), anim(66), true; });
}
void rise() {
    // Only y is moved, since vx waits here as the floating speed for floatFromVelocityX.
    setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
    reachTargetY();
    waitThen(self8(Cast::kTargetFlags) == 0, [] { return floatFromVelocityX(), false; });
}
void floatOnTheSpot() {
    swingVertically();
    castStepLong();
}
constexpr Routine k36Rows[] = {&takeTheStage, &riseAfterIt, &rise, &floatOnTheSpot};
constexpr RoutineTable k36{k36Rows, "actor program 36"};

// ---- 37: hops back and forth between the bounds.
void firstHop() {
    heldWait(atCue1(), [] {
        // Speed and floor are taken before the first move, while vy is still the record's own and
        // the actor still stands.
        setSelf32(kTakeOffSpeed, self32(Cast::kVelY));
        setSelf16(Cast::kFloorY, self16(Cast::kY));
        anim(66);
    });
}
void untilTag() {
    waitThen(frameTag() != 0, [] { return false; });
}
void hopBetweenBounds() {
    move();
    // Turning in the air reverses vx but leaves vy, so the arc goes on and only its direction
    // changes.
    if (atBound()) { // turns without being put on the bound
        flipFacing();
        negateVelocityX();
    }
    waitThen(landed(), [] {
        landOnTheFloor();
        setSelf16(Cast::kPosY, 0);
        return anim(67), true;
    });
}
void hopAgain() {
    if (!actorAnimationEnded()) {
        castStepLong();
        return;
    }
    // Step 4 is hopBetweenBounds: later hops take off at once with animation 68, and only the
    // first waits for a tag.
    goTo(4);
    setSelf32(Cast::kVelY, self32(kTakeOffSpeed));
    anim(68);
}
constexpr Routine k37Rows[] = {&firstHop, &untilTag, &hopBetweenBounds, &hopAgain};
constexpr RoutineTable k37{k37Rows, "actor program 37"};

// ---- 38: rides on its owner's pose.
void mountAtCue1() {
    waitThen(atCue1(), [] {
        // Table and frame base must be in place before the first attachToOwnerPose. No anim is
        // called, yet the result is true, because the attachment takes the place of stepping an
        // animation.
        setSelf32(Cast::kAttachmentTable, sceneCastData(D::kAttachmentTableB));
        setSelf32(Cast::kFrameBase, sceneCastData(D::kAttachmentFramesB));
        return attachToOwnerPose(), true;
    });
}
// Attached anew on each pass so that the rider keeps up with the owner's pose; it steps no
// animation of its own.
void ride() {
    attachToOwnerPose();
}
constexpr Routine k38Rows[] = {&mountAtCue1, &ride};
constexpr RoutineTable k38{k38Rows, "actor program 38"};

// ---- 39: walks up, strikes its partner (the subtype-40 or 42 actor after it) and recovers.
void clearSignalThenWaitCue1();
void closeInOnTag() {
    // Arms the x target for closeIn; with the flags at 0 that step would end on its first frame.
    waitThen(frameTag() != 0, [] { return armX(), false; });
}
void closeIn() {
    walk();
    reachTargetX();
    heldWait(self8(Cast::kTargetFlags) == 0, [] {});
}
void strikeOnTagBit1() {
    waitThen((frameTag() & 2) != 0, [] {
        // This is what sets the partner off: struck in subtype 40 and struckToSwing in 42 wait for
        // the byte to differ from 0.
        setSelf8(kSignal, 0xFF);
        setSelf8(kShortCount, 4);
        sceneSpark(6);
        return false;
    });
}
// From 4 the count holds the striking pose for three passes (3, 2, 1); the fourth brings it to 0
// and lets animAtEnd run. It then stays 0, so later passes go straight to animAtEnd.
void recover() {
    if (self8(kShortCount) != 0) {
        setSelf8(kShortCount, self8(kShortCount) - 1u);
        if (self8(kShortCount) != 0)
            return; // held
    }
    animAtEnd<64>();
}
constexpr Routine k39Rows[] = {&clearSignalThenWaitCue1,
                               &animAtCue<Cast::kCuePhase1, 72>,
                               &closeInOnTag,
                               &closeIn,
                               &strikeOnTagBit1,
                               &recover,
                               &actorIdle};
constexpr RoutineTable k39{k39Rows, "actor program 39"};
// Clears the signal once, before the partner can take an old one for a blow, then runs the next
// row in the same frame so that a cue on that frame isn't missed. It is declared ahead because the
// table names it and it needs the table.
void clearSignalThenWaitCue1() {
    nextSubState();
    setSelf8(kSignal, 0);
    k39.jump(stepOf());
}

// ---- 40: is struck: recoils, falls and bounces.
void struck() {
    waitThen(ownerSignalled(), [] { return setSelf8(kShortCount, 4), anim(69), true; });
}
// Holds the pose without stepping it. The signed test lets the count pass 0: from 4 it holds for
// four passes (3, 2, 1, 0) and goes on at the fifth, when the byte becomes -1.
void recoil() {
    setSelf8(kShortCount, self8(kShortCount) - 1u);
    if (static_cast<s8>(self8(kShortCount)) >= 0)
        return;
    nextSubState();
    // The height at the end of the recoil is the floor for both the fall and the bounce.
    setSelf16(Cast::kFloorY, self16(Cast::kY));
}
void fall() {
    move();
    waitThen(landed(), [] { return setSelf16(kRestTimer, 3), anim(70), true; });
}
// A rest of 3 lasts three passes (2, 1, 0); the fourth makes the timer -1 and starts the bounce
// with a new jump velocity.
void lie() {
    setSelf16(kRestTimer, self16(kRestTimer) - 1u);
    if (selfS16(kRestTimer) >= 0) {
        castStepLong();
        return;
    }
    nextSubState();
    setActorJumpVelocity();
    anim(71);
}
void bounce() {
    move();
    waitThen(landed(), [] { return landOnTheFloor(), anim(72), true; });
}
constexpr Routine k40Rows[] = {&struck, &recoil, &fall, &lie, &bounce, &actorIdle};
constexpr RoutineTable k40{k40Rows, "actor program 40"};

// ---- 41: slides in and signals its partner.
void clearSignalThenArm();
void slideIn() {
    walk();
    reachTargetX();
    // The signal goes out on arrival, which is when the partner waiting on ownerSignalled reacts.
    // The empty row after this step then holds the actor.
    heldWait(self8(Cast::kTargetFlags) == 0, [] {
        setSelf8(kSignal, 0xFF);
        sceneSpark(7);
    });
}
constexpr Routine k41Rows[] = {&clearSignalThenArm, &actorWaitPhaseArmX, &slideIn, nullptr};
constexpr RoutineTable k41{k41Rows, "actor program 41"};
// Works as in subtype 39: clears the signal once and goes on to the next row in the same frame.
void clearSignalThenArm() {
    nextSubState();
    setSelf8(kSignal, 0);
    k41.jump(stepOf());
}

// ---- 42: is struck and swings.
void struckToSwing() {
    waitThen(ownerSignalled(), [] {
        // The speed the record starts with is also the width of the swing, so the limit must be
        // its negative before swingHorizontally first runs.
        setSelf32(Cast::kSwingLimitX, 0u - self32(Cast::kVelX));
        return anim(71), true;
    });
}
constexpr Routine k42Rows[] = {&struckToSwing, &swingHorizontally};
constexpr RoutineTable k42{k42Rows, "actor program 42"};

// ---- 43: walks in, turns and walks off at its second speed.
void turnAndLeaveAtCue2() {
    waitThen(atCue2(), [] {
        flipFacing();
        // The record's x acceleration is the leaving speed here, which works as long as the
        // program walks without accelerating.
        setSelf32(Cast::kVelX, self32(Cast::kAccelX));
        return anim(67), true;
    });
}
constexpr Routine k43Rows[] = {&actorWaitPhaseArmX, &walkToTargetThen<65>, &turnAndLeaveAtCue2,
                               &actorWalkOff};
constexpr RoutineTable k43{k43Rows, "actor program 43"};

// ---- 44: walks up, lands a series of hits with scene sparks, walks off.
void armTheBlows() {
    waitThen(frameTag() != 0, [] {
        // Cleared because blows takes a tag as its end; the tag that started the series would
        // otherwise finish it at once.
        setFrameTag(0);
        // The record holds three speeds: vx for the walk up, the x acceleration for the advance
        // during the blows and vy for leaving. The y target likewise is the second x target.
        setSelf32(Cast::kVelX, self32(Cast::kAccelX));
        setSelf16(kSparkIndex, 0);
        setSelf8(kSignal, 0);
        setSelf16(Cast::kTargetX, self16(Cast::kTargetY));
        armX();
        return false;
    });
}
void blows() {
    // Advances only until the second target is reached; the blows go on without moving after that.
    if (self8(Cast::kTargetFlags) != 0) {
        walk();
        reachTargetX();
    }
    // One spark a new cue: a cue kept over several frames counts once.
    const u8 cue = frameCue(gCpu.A6);
    if (cue != 0 && cue != self8(kSignal)) {
        setSelf8(kSignal, cue);
        // The index runs 0 to 3, so the sparks take rows 8, 9, 10, 11 and then 8 again.
        sceneSpark(static_cast<u8>(self16(kSparkIndex) + 8));
        setSelf16(kSparkIndex, (self16(kSparkIndex) + 1u) & 3);
    }
    if (frameTag() != 0) {
        nextSubState();
        flipFacing();
    }
    castStepLong();
}
void leaveAtCue3() {
    waitThen(atCue3(), [] { return setSelf32(Cast::kVelX, self32(Cast::kVelY)), anim(70), true; });
}
constexpr Routine k44Rows[] = {&actorWaitPhaseArmX,
                               &actorWalkToTarget,
                               &animAtCue<Cast::kCuePhase2, 69>,
                               &armTheBlows,
                               &blows,
                               &animAtEnd<64>,
                               &leaveAtCue3,
                               &actorWalkOff};
constexpr RoutineTable k44{k44Rows, "actor program 44"};

// ---- 45: walks, jumps down twice.
void walkToCue2() {
    walk();
    animAtCue<Cast::kCuePhase2, 68>();
}
void jumpDownOnTag() {
    waitThen(frameTag() != 0, [] {
        setSelf16(Cast::kFloorY, self16(Cast::kY));
        // The x target is a speed in 8.8 here, turned into 16.16: 0x0180 becomes 0x00018000, or
        // 1.5 a frame, and 0xFF00 becomes -1.0. The signed read is what keeps leftward speeds
        // negative.
        setSelf32(Cast::kVelX, static_cast<u32>(static_cast<s32>(selfS16(Cast::kTargetX)) * 256));
        setSelf16(Cast::kX, self16(Cast::kX) - 0x28u);
        return false;
    });
}
// Used for both drops with the same floor, the one jumpDownOnTag saved; n is the animation that
// starts on landing.
template <u8 n> void dropToTheFloor() {
    move();
    waitThen(landed(), [] { return landOnTheFloor(), anim(n), true; });
}
void hopOnTag() {
    // A small push upward at 1.0 a frame, so the second fall starts from the floor of the first.
    waitThen(frameTag() != 0, [] { return setSelf32(Cast::kVelY, 0x00010000u), false; });
}
constexpr Routine k45Rows[] = {&heldWaitCue<Cast::kCuePhase1>,
                               &walkToCue2,
                               &jumpDownOnTag,
                               &dropToTheFloor<69>,
                               &hopOnTag,
                               &dropToTheFloor<70>,
                               &actorIdle};
constexpr RoutineTable k45{k45Rows, "actor program 45"};

// ---- 46: walks between its cues, turns and stands.
void walkAndTurnAtCue2() {
    walk();
    waitThen(atCue2(), [] { return flipFacing(), anim(71), true; });
}
constexpr Routine k46Rows[] = {&waitCue<Cast::kCuePhase1>, &walkAndTurnAtCue2, &animAtEnd<64>, &actorIdle};
constexpr RoutineTable k46{k46Rows, "actor program 46"};

// ---- 47, 48: an animation of the record's at the cue; 48 keeps moving.
void moveOn() {
    // The last row, with neither a target nor a test for leaving the screen, so the motion goes on
    // as the record sets it.
    move();
    castStepLong();
}
constexpr Routine k47Rows[] = {&animOfAtCue<Cast::kCuePhase1, Cast::kParameter7E>, &actorIdle};
constexpr RoutineTable k47{k47Rows, "actor program 47"};
constexpr Routine k48Rows[] = {&animOfAtCue<Cast::kCuePhase1, Cast::kParameter7E>, &moveOn};
constexpr RoutineTable k48{k48Rows, "actor program 48"};

// ---- 49: glides in, sways, glides off.
void glideIn() {
    glide();
    // The target is tested after the glide, so the accelerated speed of this frame is already in
    // x.
    reachTargetX();
    waitThen(self8(Cast::kTargetFlags) == 0, [] {
        // The entry speed is replaced by a sway between -2.0 and +2.0; at 0.5 a frame that is 8
        // frames each way.
        setSelf32(Cast::kVelX, 0xFFFE0000u);
        setSelf32(Cast::kAccelX, 0x00008000u);
        setSelf32(Cast::kSwingLimitX, 0x00020000u);
        return false;
    });
}
void swayToCue2() {
    swingHorizontally();
    waitThen(atCue2(), [] {
        // The vertical speed and acceleration of the record are the sideways ones for the way out.
        // This is why the program uses glide(), which leaves y alone, and not move().
        setSelf32(Cast::kVelX, self32(Cast::kVelY));
        setSelf32(Cast::kAccelX, self32(Cast::kAccelY));
        return false;
    });
}
void glideOff() {
    glide();
    // One unsigned comparison tests both sides: x from -0xB0 to 0x230 gives 0 to 0x2E0 and stays,
    // while -0xB1 wraps to 0xFFFF and 0x231 gives 0x2E1, and both release the actor.
    if (static_cast<u16>(self16(Cast::kX) + 0xB0) > 0x2E0)
        release();
    else
        castStepLong();
}
constexpr Routine k49Rows[] = {&actorWaitPhaseArmX, &glideIn, &swayToCue2, &glideOff};
constexpr RoutineTable k49{k49Rows, "actor program 49"};

// ---- 50: alternates two animations every five frames.
void startAlternating() {
    waitThen(atCue1(), [] {
        setSelf8(Cast::kCountdown, 4);
        setSelf8(kAlternation, 1);
        return anim(0x47), true;
    });
}
void alternate() {
    // Until the countdown ends the current animation keeps stepping; it has to be loaded again
    // each time for the next change.
    if (!countDown()) {
        castStepLong();
        return;
    }
    setSelf8(Cast::kCountdown, 4);
    // Only the lowest bit matters: from 1 the count goes to 2 (0x46), 3 (0x47) and so on, and the
    // wrap from 255 to 0 keeps the alternation.
    setSelf8(kAlternation, self8(kAlternation) + 1u);
    anim((self8(kAlternation) & 1) != 0 ? 0x47 : 0x46);
}
constexpr Routine k50Rows[] = {&startAlternating, &alternate};
constexpr RoutineTable k50{k50Rows, "actor program 50"};

// ---- 51: rises, vanishes and starts again from the bottom after a random wait.
void riseToTheTop() {
    setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
    if (selfS16(Cast::kY) < 0x100)
        return;
    nextSubState();
    // A random wait of 0 to 31, so the rises don't repeat at a fixed interval.
    setSelf16(kRestTimer, castRandom() & 0x1F);
}
// With n in the timer the actor waits n passes and restarts on the next one; with 0 it restarts on
// the first. Nothing else is reset, so it rises again at the same vy and needs no cue.
void waitAtTheTop() {
    setSelf16(kRestTimer, self16(kRestTimer) - 1u);
    if (selfS16(kRestTimer) >= 0)
        return;
    goTo(0);
    setSelf16(Cast::kY, 0);
}
constexpr Routine k51Rows[] = {&riseToTheTop, &waitAtTheTop};
constexpr RoutineTable k51{k51Rows, "actor program 51"};

} // namespace
} // namespace actor_programs_35

// Subtype 35 paces between its bounds with a handler of its own.
void actorProgram35() {
    using namespace effects::actor;
    // Nothing may touch the actor once its end is reached, so this comes before the walk and the
    // display.
    if (castEndReached())
        return;
    walk();
    if (actor_programs_35::atBound()) {
        // Uses the facing that atBound has just tested, so x is set before the flip; afterwards it
        // would jump to the opposite bound.
        setSelf16(Cast::kX, self16(self8(Cast::kFacing) != 0 ? Cast::kTargetY : Cast::kTargetX));
        flipFacing();
        negateVelocityX();
    }
    castStepLong();
    // Comes last, so that the frame shows the new position, facing and animation step.
    displayEffect();
}
// From here on each function runs the actor in A6 through its own table; unlike subtype 35 they
// leave the work around the steps to runActorSteps.
void actorProgram36() {
    effects::actor::runActorSteps(actor_programs_35::k36);
}
void actorProgram37() {
    effects::actor::runActorSteps(actor_programs_35::k37);
}
void actorProgram38() {
    effects::actor::runActorSteps(actor_programs_35::k38);
}
void actorProgram39() {
    effects::actor::runActorSteps(actor_programs_35::k39);
}
void actorProgram40() {
    effects::actor::runActorSteps(actor_programs_35::k40);
}
void actorProgram41() {
    effects::actor::runActorSteps(actor_programs_35::k41);
}
void actorProgram42() {
    effects::actor::runActorSteps(actor_programs_35::k42);
}
void actorProgram43() {
    effects::actor::runActorSteps(actor_programs_35::k43);
}
void actorProgram44() {
    effects::actor::runActorSteps(actor_programs_35::k44);
}
void actorProgram45() {
    effects::actor::runActorSteps(actor_programs_35::k45);
}
void actorProgram46() {
    effects::actor::runActorSteps(actor_programs_35::k46);
}
void actorProgram47() {
    effects::actor::runActorSteps(actor_programs_35::k47);
}
void actorProgram48() {
    effects::actor::runActorSteps(actor_programs_35::k48);
}
void actorProgram49() {
    effects::actor::runActorSteps(actor_programs_35::k49);
}
void actorProgram50() {
    effects::actor::runActorSteps(actor_programs_35::k50);
}
void actorProgram51() {
    effects::actor::runActorSteps(actor_programs_35::k51);
}

} // namespace board
