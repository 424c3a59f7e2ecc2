// Type 75's programs of subtypes 16 to 34: turners, walkers that strike with sparks, hoppers,
// floaters, partners that knock each other away and pacers. Each program is a table of its steps
// by +5; an empty row holds.
#include "game/program/effects/effects.h"
#include "game/program/effects/scene_actors_local.h"

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace actor_programs_16 {
namespace {

using namespace effects::actor;
using D = SceneCastData;

// Subtypes 17 and 31 clear it before their first emitAttackCueSpark; subtype 32 keeps the owner's
// last cue here through newOwnerCue. Clear it before a new series, or a cue left from the last one
// counts as already seen.
constexpr u32 kLastCue = 0x59;                           // byte: the last attack cue seen
// The subtype-30 partner writes this byte into its owner's record, so subtype 29 reads its own
// copy and needs no link.
constexpr u32 kSignal = 0x5B;                            // byte: set for a partner, read through its link
constexpr u32 kSavedPalette = 0x5F;                      // subtype 18: byte
// Shares the long of the vertical swing limit, so subtype 23 can't call swingVertically without
// losing its take-off speed.
constexpr u32 kTakeOffSpeed = Cast::kSwingLimitY;        // subtype 23: long: vy at each hop
// This name and the next two lie on the same step timer. That holds because each belongs to one
// subtype; a program that needs two of them at once needs another field.
constexpr u32 kCycleIndex = Cast::kStepTimer;            // subtype 22: word
constexpr u32 kBlinkTimer = Cast::kStepTimer;            // subtype 18: word
constexpr u32 kSparkCount = Cast::kStepTimer;            // subtype 17: word: tags left to the last blow
// Lies on the countdown byte, so subtype 30 can't run a countdown while it sparks.
constexpr u32 kSparkRow = Cast::kCountdown;              // subtype 30: byte: the row of its next spark
constexpr s32 kDemoPlayByte = WorkRamGlobals::kTimeOver; // read by the scenes as the demo's flag
constexpr u8 kHitReaction = 13; // an attack's reaction kind that throws subtype 32 off
constexpr u32 kHitSlot = 12;    // subtype 32 reads this slot's attacks

// The actor being run is the one in A6; the result is the record its link names, and subtypes 30
// and 32 read and write that record directly.
BoardAddress owner() {
    return ownerOf(gCpu.A6);
}
void setFrameTimer4() {
    setSelf8(Cast::kFrameTimer, 4);
}
// Bit 0 stands for a pending x target, bit 1 for a pending y target. The walking steps wait for
// the flags to become 0, so arm them before the step that calls reachTargetX, or it ends at once.
void armX() {
    setSelf8(Cast::kTargetFlags, 1);
}
// x += vx, but against the facing: subtracted when the facing is 0.
void walkByFacing(s32 dx) {
    // The whole 16.16 long is changed, so fractions of a pixel add up. With dx = 0x00018000 facing
    // 1 moves x by +1.5 and facing 0 by -1.5, so one positive speed serves both facings.
    setSelf32(Cast::kPosX, self32(Cast::kPosX) + static_cast<u32>(self8(Cast::kFacing) != 0 ? dx : -dx));
}
bool yAtLeast100() {
    // y grows upward, and the signed read keeps a y below 0 from counting as a large height.
    return selfS16(Cast::kY) >= 0x100;
}

// ---- 16 (also subtype 4's): turns, turns back and walks off.
void turnAtCue1() {
    // The lambda's result tells waitThen whether an animation was chosen: in this file it is true
    // exactly where the lambda has called anim, and false where the current animation goes on.
    // Keep the two in step when changing a lambda.
    waitThen(atCue1(), [] { return flipFacing(), anim(66), true; });
}
void turnBackAtCue2() {
    waitThen(atCue2(), [] { return flipFacing(), anim(65), true; });
}
// The step at +5 counts by two, so row n is step 2n: goTo(4) means row 2 and goTo(6) row 3. A row
// put in or taken out shifts the goTo numbers of that program.
constexpr Routine k16Rows[] = {&turnAtCue1, &animAtEnd<64>, &turnBackAtCue2, &actorWalkOff};
constexpr RoutineTable k16{k16Rows, "actor program 16"};

// ---- 17: walks in, turns, walks on and fights with attack sparks.
void armSecondWalk() {
    waitThen(frameParameter() != 0, [] {
        setFrameTimer4();
        // The record's x acceleration is really the second walking speed here, and its y target
        // the second x target. The program therefore moves with walk(), as move() would add the
        // acceleration to vx.
        setSelf32(Cast::kVelX, self32(Cast::kAccelX));
        setSelf16(Cast::kTargetX, self16(Cast::kTargetY));
        // The first walk has used up the flag, so it is armed again for the second target.
        armX();
        return false;
    });
}
void walkToTheFight() {
    walk();
    reachTargetX();
    waitThen(self8(Cast::kTargetFlags) == 0, [] {
        sceneSpark(12);
        setSelf8(kLastCue, 0);
        // Two tags end the first part of the fight: the first takes the count to 1, the second to
        // 0, and fight then moves on with animation 71.
        setSelf16(kSparkCount, 2);
        return anim(70), true;
    });
}
// Steps the animation first, so that the cue, parameter and tag read afterwards belong to the
// frame now showing.
void fight() {
    castStepLong();
    emitAttackCueSpark();
    // Bit 0 of the frame parameter, inverted, is the facing: parameter 0 gives 1 and parameter 1
    // gives 0. It is written on each pass, so a facing set elsewhere doesn't last during this
    // step.
    setSelf8(Cast::kFacing, ~frameParameter() & 1);
    if (frameTag() == 0)
        return;
    // A frame can last for several passes; clearing its tag makes it count once.
    setFrameTag(0);
    setSelf16(kSparkCount, self16(kSparkCount) - 1u);
    if (self16(kSparkCount) == 0) {
        nextSubState();
        anim(71);
    }
}
// The last row, so it goes on sparking. Unlike fight it reads the cue before the animation steps,
// and it leaves the facing alone.
void fightOn() {
    emitAttackCueSpark();
    castStepLong();
}
constexpr Routine k17Rows[] = {&actorWaitPhaseArmX,
                               &walkToTargetThen<66>,
                               &animAtCue<Cast::kCuePhase2, 69>,
                               &armSecondWalk,
                               &walkToTheFight,
                               &fight,
                               &fightOn};
constexpr RoutineTable k17{k17Rows, "actor program 17"};

// ---- 18: flashes, then flies up and away.
void startFlash() {
    waitThen(atCue1(), [] {
        // 0x40 is the length of the flashing in frames. The palette must be saved here, before
        // flash first overwrites it.
        setSelf16(kBlinkTimer, 0x40);
        setSelf8(kSavedPalette, self8(Cast::kPaletteNumber));
        return false;
    });
}
// Bit 1 of the timer picks the palette, so it changes every two frames after a first single one:
// 0x40 gives the record's parameter, 0x3F and 0x3E the saved palette, 0x3D and 0x3C the parameter
// again. On the 64th pass the timer reaches 0 and the parameter's palette stays for good.
void flash() {
    setSelf8(Cast::kPaletteNumber,
             (self16(kBlinkTimer) & 2) != 0 ? self8(kSavedPalette) : self8(Cast::kParameter7E));
    setSelf16(kBlinkTimer, self16(kBlinkTimer) - 1u);
    if (self16(kBlinkTimer) != 0) {
        castStepLong();
        return;
    }
    nextSubState();
    setSelf8(Cast::kPaletteNumber, self8(Cast::kParameter7E));
    anim(66);
}
// The height is tested after the move, and an actor that has been released isn't stepped any more.
void flyUpAndAway() {
    move();
    if (yAtLeast100())
        release();
    else
        castStepLong();
}
constexpr Routine k18Rows[] = {&startFlash, &flash, &waitCue<Cast::kCuePhase2>, &flyUpAndAway};
constexpr RoutineTable k18{k18Rows, "actor program 18"};

// ---- 19.
constexpr Routine k19Rows[] = {&animAtCue<Cast::kCuePhase1, 65>, &actorIdle};
constexpr RoutineTable k19{k19Rows, "actor program 19"};

// ---- 20: an actor with a player's look: turns the player's way and plays, or at once in a demo.
void takeTheStage() {
    // The cue is tested by hand instead of with waitThen because the two ways out lead to
    // different steps.
    if (!atCue1()) {
        castStepLong();
        return;
    }
    if (byteAt(kDemoPlayByte) == 0) {
        setSelf8(Cast::kFacing, self8(Cast::kTakenFacing));
        anim(67);
        nextSubState();
    } else {
        // Step 4 is the idle row: the demo skips the turn, animation 67 and the wait in
        // playItsOwn, and starts the animation that the other way reaches later.
        goTo(4);
        anim(self8(Cast::kParameter7E));
    }
}
void playItsOwn() {
    waitThen(actorAnimationEnded(), [] { return anim(self8(Cast::kParameter7E)), true; });
}
constexpr Routine k20Rows[] = {&takeTheStage, &playItsOwn, &actorIdle};
constexpr RoutineTable k20{k20Rows, "actor program 20"};

// ---- 21: walks between its cues and stops where it is.
void walkToCue2() {
    // Walks before testing the cue, so the frame of the cue still moves the actor. The empty row
    // after it then keeps the place reached.
    walk();
    waitCue<Cast::kCuePhase2>();
}
constexpr Routine k21Rows[] = {&waitCue<Cast::kCuePhase1>, &walkToCue2, nullptr};
constexpr RoutineTable k21{k21Rows, "actor program 21"};

// ---- 22: plays the four animations of the cycle in turn.
u8 cycleAnimation(u32 index) {
    // The table holds one animation number a byte, and the mask keeps the index within its first
    // four entries.
    return read8(sceneCastData(D::kAnimationCycleTable) + (index & 3));
}
void startCycle() {
    waitThen(atCue1(), [] {
        // The cycle starts at entry 1, so the order is 1, 2, 3, 0, 1 and so on; entry 0 is first
        // played fourth.
        setSelf16(kCycleIndex, 1);
        return anim(cycleAnimation(1)), true;
    });
}
void cycle() {
    if (!actorAnimationEnded()) {
        castStepLong();
        return;
    }
    setSelf16(kCycleIndex, (self16(kCycleIndex) + 1u) & 3);
    anim(cycleAnimation(self16(kCycleIndex)));
}
constexpr Routine k22Rows[] = {&startCycle, &cycle};
constexpr RoutineTable k22{k22Rows, "actor program 22"};

// ---- 23: keeps hopping.
void firstHop() {
    waitThen(atCue1(), [] {
        setSelf16(Cast::kFloorY, self16(Cast::kY));
        // Gravity changes vy during the hop, so the take-off speed has to be kept before the first
        // move for hopAgain to restore it.
        setSelf32(kTakeOffSpeed, self32(Cast::kVelY));
        return anim(71), true;
    });
}
void untilTagClear() {
    // The hop's animation opens with tagged frames; the actor stays on the ground until they have
    // passed.
    waitThen(frameTag() == 0, [] { return false; });
}
// Falls through the air (held on tagged frames) and lands on the floor.
void hopAndLand() {
    move();
    if (!landed()) {
        // Not stepping on a tagged frame freezes the pose until landing, so the animation fits a
        // fall of any length.
        if (frameTag() == 0)
            castStepLong();
        return;
    }
    // The move may have carried y below the floor; without this each hop could start a little
    // lower.
    setSelf16(Cast::kY, self16(Cast::kFloorY));
    nextSubState();
    castStepLong();
}
void hopAgain() {
    if (!actorAnimationEnded()) {
        castStepLong();
        return;
    }
    // Step 2 is untilTagClear. Going back to step 0 would wait for the cue and save the floor and
    // speed anew.
    goTo(2);
    setSelf32(Cast::kVelY, self32(kTakeOffSpeed));
    anim(71);
}
constexpr Routine k23Rows[] = {&firstHop, &untilTagClear, &hopAndLand, &hopAgain};
constexpr RoutineTable k23{k23Rows, "actor program 23"};

// ---- 24: rises to a height, then floats.
void riseAtCue1() {
    waitThen(atCue1(), [] { return setSelf8(Cast::kTargetFlags, 2), anim(42), true; });
}
void riseToTarget() {
    // y is moved by hand because vx isn't a sideways speed in this program: it holds the floating
    // speed, which move() would apply to x.
    setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
    reachTargetY();
    waitThen(self8(Cast::kTargetFlags) == 0, [] {
        // Floating starts upward at the record's vx and turns at its negative: with vx =
        // 0x00008000 the limit is 0xFFFF8000, so vy runs between +0.5 and -0.5.
        setSelf32(Cast::kVelY, self32(Cast::kVelX));
        setSelf32(Cast::kSwingLimitY, 0u - self32(Cast::kVelX));
        return false;
    });
}
void floatOnTheSpot() {
    swingVertically();
    castStepLong();
}
constexpr Routine k24Rows[] = {&riseAtCue1, &riseToTarget, &floatOnTheSpot};
constexpr RoutineTable k24{k24Rows, "actor program 24"};

// ---- 25: descends, floats, leaves, and comes back from the right.
void armYAtCue1() {
    heldWait(atCue1(), [] { setSelf8(Cast::kTargetFlags, 2); });
}
void descend() {
    move();
    reachTargetY();
    waitThen(self8(Cast::kTargetFlags) == 0, [] {
        // Starts the float at +0.375 with an acceleration of -0x200 and a limit of -0.375. The
        // span of 0xC000 divided by 0x200 makes 96 frames from one limit to the other.
        setSelf32(Cast::kVelY, 0x00006000u);
        setSelf32(Cast::kAccelY, 0xFFFFFE00u);
        setSelf32(Cast::kSwingLimitY, 0xFFFFA000u);
        return false;
    });
}
void floatToCue2() {
    swingVertically();
    waitThen(atCue2(), [] { return setSelf32(Cast::kVelX, 0x00020000u), false; });
}
void leave() {
    walk();
    // The actor only leaves the screen here and isn't released, since the next step brings it
    // back.
    waitThen(offScreen(), [] { return false; });
}
void comeBackAtCue3() {
    waitThen(atCue3(), [] {
        armX();
        // Enters at -8.0 a frame, braked by 1/32 a frame; the two zeros end the vertical float.
        // From -8.0 to the -2.0 at which brakeIn stops braking takes 192 frames, if the target
        // doesn't come first.
        setMotion(0xFFF80000u, 0x00000800u, 0, 0);
        // Writes the whole long, so the fraction left from the way out is cleared too.
        setSelf32(Cast::kPosX, 0x1F0u << 16);
        return anim(75), true;
    });
}
void brakeIn() {
    move();
    if (self32(Cast::kAccelX) != 0 && static_cast<s32>(self32(Cast::kVelX)) >= static_cast<s32>(0xFFFE0000u))
        setSelf32(Cast::kAccelX, 0); // the braking stops at -2.0
    reachTargetX();
    waitThen(self8(Cast::kTargetFlags) == 0, [] {
        // Replaces the entry speed with a sway between +1.0 and -1.0; at 0.5 a frame that is 4
        // frames each way.
        setSelf32(Cast::kVelX, 0x00010000u);
        setSelf32(Cast::kAccelX, 0xFFFF8000u);
        setSelf32(Cast::kSwingLimitX, 0xFFFF0000u);
        return false;
    });
}
void swaySideways() {
    swingHorizontally();
    castStepLong();
}
constexpr Routine k25Rows[] = {&armYAtCue1,     &descend, &floatToCue2, &leave,
                               &comeBackAtCue3, &brakeIn, &swaySideways};
constexpr RoutineTable k25{k25Rows, "actor program 25"};

// ---- 26, 27: an animation at the cue, another after it.
constexpr Routine k26Rows[] = {&animAtCue<Cast::kCuePhase1, 67>, &animAtEnd<64>, &actorIdle};
constexpr RoutineTable k26{k26Rows, "actor program 26"};
constexpr Routine k27Rows[] = {&animAtCue<Cast::kCuePhase1, 69>, &animAtEnd<67>, &actorIdle};
constexpr RoutineTable k27{k27Rows, "actor program 27"};

// ---- 28: moves to both targets.
void armBothAtCue1() {
    // 3 arms both axes. Each reach call deals with its own axis, so moveToBothTargets goes on only
    // once the slower one has arrived.
    waitThen(atCue1(), [] { return setSelf8(Cast::kTargetFlags, 3), false; });
}
void moveToBothTargets() {
    move();
    reachTargetX();
    reachTargetY();
    waitThen(self8(Cast::kTargetFlags) == 0, [] { return anim(self8(Cast::kParameter7E)), true; });
}
constexpr Routine k28Rows[] = {&armBothAtCue1, &moveToBothTargets, &actorIdle};
constexpr RoutineTable k28{k28Rows, "actor program 28"};

// ---- 29: works in place until its partner (the subtype-30 actor after it) signals, then is
// knocked away.
void knockedAway() {
    // Starts at 12.0 and loses 0.5 a frame. slideAway adds up 12 + 11.5 + ... + 0.5, which is 150
    // pixels in 24 moving frames.
    setSelf32(Cast::kVelX, 0x000C0000u);
    setSelf32(Cast::kAccelX, 0xFFFF8000u);
    anim(66);
}
void startWork() {
    // Clearing the signal here means that only one written after the cue knocks the actor away.
    waitThen(atCue1(), [] { return setSelf8(kSignal, 0), anim(65), true; });
}
// The tag's bits steer this step: 2 sets the frame timer to 4, once a frame since the bit is then
// cleared, 4 walks by the frame parameter in whole pixels, and 8 ends the work. The signal goes
// before bit 8, so when both come together the actor is knocked away and skips walkUntilSignal.
void work() {
    castStepLong();
    const u8 tag = frameTag();
    if ((tag & 2) != 0) {
        setFrameTag(tag & ~2u);
        setFrameTimer4();
    }
    if ((tag & 4) != 0)
        walkByFacing(static_cast<s32>(frameParameter()) << 16);
    if (self8(kSignal) != 0) {
        goTo(6);
        knockedAway();
    } else if ((tag & 8) != 0) {
        nextSubState();
    }
}
void walkUntilSignal() {
    walk();
    waitThen(self8(kSignal) != 0, [] { return knockedAway(), true; });
}
void slideAway() {
    // Moves before slowing down, so the first frame covers the full starting speed.
    walkByFacing(static_cast<s32>(self32(Cast::kVelX)));
    setSelf32(Cast::kVelX, self32(Cast::kVelX) + self32(Cast::kAccelX));
    // Stops both speed and acceleration once vx passes 0; otherwise the actor would slide back.
    // The step has no way out, so it then stays where it stopped.
    if (static_cast<s32>(self32(Cast::kVelX)) < 0) {
        setSelf32(Cast::kVelX, 0);
        setSelf32(Cast::kAccelX, 0);
    }
    castStepLong();
}
constexpr Routine k29Rows[] = {&startWork, &work, &walkUntilSignal, &slideAway};
constexpr RoutineTable k29{k29Rows, "actor program 29"};

// ---- 30: approaches its owner, signals it and sparks on each of its hits.
void startApproach() {
    nextSubState();
    castStepLong();
}
void approach() {
    const s32 gap = selfS16(Cast::kX) - static_cast<s16>(read16(owner() + Cast::kX));
    // The range is 48 pixels to either side, both ends included. x isn't changed here, so the gap
    // closes by the owner's movement or by what the animation step does.
    waitThen(gap >= -0x30 && gap <= 0x30, [] {
        write8(owner() + kSignal, 0xFF);
        setSelf8(kSparkRow, 0);
        sceneSpark(0);
        return anim(69), true;
    });
}
void sparkOnOwnerHits() {
    const BoardAddress partner = owner();
    const s8 tag = static_cast<s8>(read8(partner + Cast::kFrameWord + 1));
    // Bit 7 of the owner's tag ends the sparks; the empty last row then holds this actor.
    if (tag < 0) {
        nextSubState();
        return;
    }
    if (tag == 0)
        return;
    write8(partner + Cast::kFrameWord + 1, 0); // each of the owner's tags counts once
    // Bit 1 of the tag picks between two reactions, and each hit starts its animation from the
    // beginning.
    anim((tag & 2) != 0 ? 0x47 : 0x46);
    // Counted up before use: after row 0 in approach the hits use rows 1, 2, 3, 4, 5, 0 and so on.
    setSelf8(kSparkRow, self8(kSparkRow) + 1u);
    if (self8(kSparkRow) > 5)
        setSelf8(kSparkRow, 0);
    sceneSpark(self8(kSparkRow));
}
constexpr Routine k30Rows[] = {&startApproach, &approach, &sparkOnOwnerHits, nullptr};
constexpr RoutineTable k30{k30Rows, "actor program 30"};

// ---- 31: walks up, strikes with attack sparks, jumps and lands.
void startWalkUp() {
    waitThen(atCue1(), [] {
        setSelf16(Cast::kFloorY, self16(Cast::kY));
        setSelf8(kLastCue, 0);
        return anim(69), true;
    });
}
// Compares by side instead of for equality, so a walk whose speed steps over the target still
// ends. x isn't set to the target.
bool pastTargetByFacing() {
    return self8(Cast::kFacing) != 0 ? selfS16(Cast::kX) >= selfS16(Cast::kTargetX)
                                     : selfS16(Cast::kX) <= selfS16(Cast::kTargetX);
}
void walkUp() {
    walk();
    waitThen(pastTargetByFacing(), [] { return anim(66), true; });
}
void untilTag() {
    // The tag is cleared so that strikeUntilTag waits for a new one and doesn't end on this same
    // frame.
    waitThen(frameTag() != 0, [] { return setFrameTag(0), setFrameTimer4(), false; });
}
void strikeUntilTag() {
    castStepLong();
    emitAttackCueSpark();
    if (frameTag() != 0)
        nextSubState();
}
// The tag that ended the last step isn't cleared: the jump begins when the animation itself
// reaches an untagged frame.
void strikeUntilTagClear() {
    castStepLong();
    emitAttackCueSpark();
    if (frameTag() != 0)
        return;
    nextSubState();
    // Jumps with vx 3.0 slowing by 0.5 and vy 9.0 falling by 0.375 a frame.
    setMotion(0x00030000u, 0xFFFF8000u, 0x00090000u, 0xFFFFA000u);
}
// Covers x and y together while vx is at least 0. From 3.0 that is 7 frames and 10.5 pixels in x,
// after which vx is -0.5 and vy still 6.375, so the actor is rising when dropAndLand takes over.
void jumpBack() {
    if (selfS16(Cast::kVelXWhole) < 0) {
        nextSubState();
    } else {
        setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
        setSelf32(Cast::kVelY, self32(Cast::kVelY) + self32(Cast::kAccelY));
        walkByFacing(static_cast<s32>(self32(Cast::kVelX)));
        setSelf32(Cast::kVelX, self32(Cast::kVelX) + self32(Cast::kAccelX));
    }
    castStepLong();
}
// Moves y alone, so the negative vx left by jumpBack doesn't pull the actor back. As in
// hopAndLand, tagged frames are held until landing.
void dropAndLand() {
    setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
    setSelf32(Cast::kVelY, self32(Cast::kVelY) + self32(Cast::kAccelY));
    if (!landed()) {
        if (frameTag() == 0)
            castStepLong();
        return;
    }
    setSelf16(Cast::kY, self16(Cast::kFloorY));
    nextSubState();
    castStepLong();
}
constexpr Routine k31Rows[] = {
    &startWalkUp, &walkUp,      &untilTag,      &strikeUntilTag, &strikeUntilTagClear,
    &jumpBack,    &dropAndLand, &animAtEnd<64>, &actorIdle};
constexpr RoutineTable k31{k31Rows, "actor program 31"};

// ---- 32: takes its owner's hits; a knock-down throws it off (steps 6 to 12, subtype 73's).
void startTakingHits() {
    nextSubState();
    setSelf8(kLastCue, 0);
    setSelf16(Cast::kFloorY, self16(Cast::kY));
    castStepLong();
}
// A cue of the owner's frame not seen before (0 when none).
u8 newOwnerCue() {
    const u8 cue = frameCue(owner());
    if (cue == 0 || cue == self8(kLastCue))
        return 0;
    setSelf8(kLastCue, cue);
    return cue;
}
void launch() {
    // vx 4.0 stays constant; vy starts at 5.75 and loses 0.34375 a frame, so it turns negative on
    // the 17th.
    setMotion(0x00040000u, 0, 0x0005C000u, 0xFFFFA800u);
    anim(81);
}
// Finds the attack of the owner's cue: the first long of the box sets is the header, the word at
// +8 is a signed offset from that header to the attack records, and the cue is the index. Cue 3
// lies three record sizes past the start.
bool knocksDown(u8 cue) {
    const BoardAddress sets = characterBoxSets(kHitSlot);
    const BoardAddress header = sets != 0 ? read32(sets) : 0;
    if (header == 0)
        return false; // no attacks: every hit is a small one
    const BoardAddress record =
        header + static_cast<u32>(signExtendWord(read16(header + 8))) + AttackRecord::kSize * cue;
    return read8(record + AttackRecord::kReactionKind) == kHitReaction;
}
void takeHits() {
    const u8 cue = newOwnerCue();
    if (cue == 0) {
        castStepLong();
    } else if (knocksDown(cue)) {
        nextSubState();
        launch();
    } else {
        // Cues with bit 1 set, such as 2 and 3, take one reaction, and others, such as 1 and 4,
        // the other.
        anim((cue & 2) != 0 ? 0x46 : 0x47);
    }
}
// A further new cue on the way up launches the actor again at full speed. The test for falling
// comes first, so once vy is negative the owner's cues no longer count and thrownOff takes over.
void riseWhileHit() {
    move();
    if (selfS16(Cast::kVelYWhole) < 0) {
        nextSubState();
        castStepLong();
        return;
    }
    if (newOwnerCue() != 0)
        launch();
    else
        castStepLong();
}
void thrownOffFrom6() {
    // 6 is the step of the first of the four rows that share this routine, so it has to change if
    // a row is put in before them.
    thrownOff(6);
}
constexpr Routine k32Rows[] = {&startTakingHits, &takeHits,       &riseWhileHit,  &thrownOffFrom6,
                               &thrownOffFrom6,  &thrownOffFrom6, &thrownOffFrom6};
constexpr RoutineTable k32{k32Rows, "actor program 32"};

// ---- 33, 34: pacers between the bounds +0x72 (facing 0) and +0x74 (facing 1).
u32 boundAhead() {
    return self8(Cast::kFacing) != 0 ? Cast::kTargetY : Cast::kTargetX;
}
bool atBound() {
    const s16 x = selfS16(Cast::kX), bound = selfS16(boundAhead());
    return self8(Cast::kFacing) != 0 ? x >= bound : x <= bound;
}
void turnAtBound() {
    // Must come before the flip, since boundAhead picks the bound by the facing. Putting x on the
    // bound keeps overshoot from adding up over the turns.
    setSelf16(Cast::kX, self16(boundAhead()));
    flipFacing();
}
void paceAndTurn() {
    walk();
    waitThen(atBound(), [] { return turnAtBound(), negateVelocityX(), false; });
}
// Turns but leaves vx as it is, so a program that walks on afterwards has to load a new speed, as
// paceAgainAtCue2 does.
template <u8 n> void paceAndStop() {
    walk();
    waitThen(atBound(), [] { return turnAtBound(), anim(n), true; });
}
void paceAgainAtCue2() {
    // Pacing has no vertical movement, so the record's vy is free to hold the speed of the second
    // round.
    waitThen(atCue2(), [] { return setSelf32(Cast::kVelX, self32(Cast::kVelY)), anim(69), true; });
}
constexpr Routine k33Rows[] = {&animAtCue<Cast::kCuePhase1, 68>, &paceAndTurn, &paceAndStop<65>, &actorIdle};
constexpr RoutineTable k33{k33Rows, "actor program 33"};
// Two rounds, each out to one bound and back to the other, with a wait for cue 2 between them.
constexpr Routine k34Rows[] = {&animAtCue<Cast::kCuePhase1, 69>,
                               &paceAndTurn,
                               &paceAndStop<68>,
                               &paceAgainAtCue2,
                               &paceAndTurn,
                               &paceAndStop<68>,
                               &actorIdle};
constexpr RoutineTable k34{k34Rows, "actor program 34"};

} // namespace
} // namespace actor_programs_16

// The tables are local to this file, so these functions are the way in from outside. Each call
// runs the actor in A6 through its table once; what lasts between calls is kept in the actor's
// record.
void actorProgram16() {
    effects::actor::runActorSteps(actor_programs_16::k16);
}
void actorProgram17() {
    effects::actor::runActorSteps(actor_programs_16::k17);
}
void actorProgram18() {
    effects::actor::runActorSteps(actor_programs_16::k18);
}
void actorProgram19() {
    effects::actor::runActorSteps(actor_programs_16::k19);
}
void actorProgram20() {
    effects::actor::runActorSteps(actor_programs_16::k20);
}
void actorProgram21() {
    effects::actor::runActorSteps(actor_programs_16::k21);
}
void actorProgram22() {
    effects::actor::runActorSteps(actor_programs_16::k22);
}
void actorProgram23() {
    effects::actor::runActorSteps(actor_programs_16::k23);
}
void actorProgram24() {
    effects::actor::runActorSteps(actor_programs_16::k24);
}
void actorProgram25() {
    effects::actor::runActorSteps(actor_programs_16::k25);
}
void actorProgram26() {
    effects::actor::runActorSteps(actor_programs_16::k26);
}
void actorProgram27() {
    effects::actor::runActorSteps(actor_programs_16::k27);
}
void actorProgram28() {
    effects::actor::runActorSteps(actor_programs_16::k28);
}
void actorProgram29() {
    effects::actor::runActorSteps(actor_programs_16::k29);
}
void actorProgram30() {
    effects::actor::runActorSteps(actor_programs_16::k30);
}
void actorProgram31() {
    effects::actor::runActorSteps(actor_programs_16::k31);
}
void actorProgram32() {
    effects::actor::runActorSteps(actor_programs_16::k32);
}
void actorProgram33() {
    effects::actor::runActorSteps(actor_programs_16::k33);
}
void actorProgram34() {
    effects::actor::runActorSteps(actor_programs_16::k34);
}

} // namespace board
