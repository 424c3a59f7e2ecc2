// Type 75's programs of subtypes 52 to 66: the two emitters of gliders and the glider itself, a
// rider, the waypoint walker, jumpers and floaters, and two strikers that dim the scene.
#include "game/program/effects/effects.h"
#include "game/program/effects/scene_actors_local.h"

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace actor_programs_52 {
namespace {

using namespace effects::actor;
using D = SceneCastData;

constexpr u32 kCopyRow = Cast::kCuePhase3;       // emitters: row of ActorCopyRows
constexpr u32 kCopyPalette = Cast::kParameter7D; // emitters: the gliders' palette
constexpr u32 kPeriod = Cast::kParameter7E;      // emitters, subtype 54: the countdown's reload
constexpr u32 kWaypoint = 0x5E;                  // subtype 59: word: byte offset of the next waypoint
constexpr u32 kStrikeTimer = Cast::kStepTimer;   // word

void armX() {
    setSelf8(Cast::kTargetFlags, 1);
}

// A glider (subtype 53) at the offset (+0x72, +0x74), from the row +0x7C in the palette +0x7D.
void sendGlider() {
    const u32 d0 = gCpu.D0, d1 = gCpu.D1, d2 = gCpu.D2, d3 = gCpu.D3;
    gCpu.D0 = self16(Cast::kTargetX);
    gCpu.D1 = self16(Cast::kTargetY);
    gCpu.D2 = self8(kCopyRow);
    gCpu.D3 = self8(kCopyPalette);
    spawnActorCopy();
    gCpu.D0 = d0;
    gCpu.D1 = d1;
    gCpu.D2 = d2;
    gCpu.D3 = d3;
}
// The countdown is reloaded whether or not a glider could be made.
void emitEveryPeriod() {
    if (countDown()) {
        setSelf8(Cast::kCountdown, self8(kPeriod));
        sendGlider();
    }
    castStepLong();
}

// The scene's palettes: 5 to 9 of the first block and all of the three others, dimmed or restored.
void overScenePalettes(Routine operation) {
    const u32 a1 = gCpu.A1, d6 = gCpu.D6;
    const BoardAddress buffer = castPaletteBuffer();
    gCpu.A1 = buffer + 0xA0;
    gCpu.D6 = 4;
    operation();
    for (u32 block = 1; block < 4; ++block) {
        gCpu.A1 = buffer + 0x400 * block;
        gCpu.D6 = 0x1F;
        operation();
    }
    gCpu.A1 = a1;
    gCpu.D6 = d6;
}
void darkFlash(u16 first, u16 second) {
    const u32 d0 = gCpu.D0, d1 = gCpu.D1, d2 = gCpu.D2;
    gCpu.D0 = first;
    gCpu.D1 = second;
    gCpu.D2 = self8(Cast::kParameter7E);
    spawnSparkBurst();
    gCpu.D0 = d0;
    gCpu.D1 = d1;
    gCpu.D2 = d2;
    overScenePalettes(&dimPaletteBrightness);
}
void restoreOnTagClear() {
    waitThen(frameTag() == 0, [] { return overScenePalettes(&setPaletteFullBrightness), false; });
}
void untilTag() {
    waitThen(frameTag() != 0, [] { return false; });
}

// ---- 52: turns, plays two animations, then sends out a glider every +0x7E + 1 frames.
void turnAtCue1() {
    waitThen(atCue1(), [] { return flipFacing(), anim(79), true; });
}
void startEmitting() {
    waitThen(actorAnimationEnded(), [] { return setSelf8(Cast::kCountdown, 0), false; });
}
constexpr Routine k52Rows[] = {&turnAtCue1, &animAtEnd<80>, &startEmitting, &emitEveryPeriod};
constexpr RoutineTable k52{k52Rows, "actor program 52"};

// ---- 53: the glider: glides to its targets and vanishes.
void glideToTargets();
void armGlider() {
    nextSubState();
    setSelf8(Cast::kTargetFlags, 3);
    glideToTargets();
}
void glideToTargets() {
    move();
    reachTargetX();
    reachTargetY();
    waitThen(self8(Cast::kTargetFlags) == 0, [] { return false; });
}
constexpr Routine k53Rows[] = {&armGlider, &glideToTargets, &release};
constexpr RoutineTable k53{k53Rows, "actor program 53"};

// ---- 54: steps its animation once every +0x7E frames of the record; moves from its cue.
void slowAnimation() {
    if (!countDown())
        return; // held
    setSelf8(Cast::kCountdown, self8(kPeriod));
    castStepLong();
}
void slowUntilCue1();
void startSlow() {
    nextSubState();
    setSelf8(kPeriod, self8(kPeriod) - 1u);
    setSelf8(Cast::kCountdown, self8(kPeriod));
    slowUntilCue1();
}
void slowUntilCue1() {
    if (atCue1()) {
        nextSubState();
        move();
    }
    slowAnimation();
}
void slowMoving() {
    move();
    slowAnimation();
}
constexpr Routine k54Rows[] = {&startSlow, &slowUntilCue1, &slowMoving};
constexpr RoutineTable k54{k54Rows, "actor program 54"};

// ---- 55: a glider at once, then one every +0x7E + 1 frames.
void firstGlider() {
    nextSubState();
    setSelf8(Cast::kCountdown, self8(kPeriod));
    sendGlider();
    castStepLong();
}
constexpr Routine k55Rows[] = {&firstGlider, &emitEveryPeriod};
constexpr RoutineTable k55{k55Rows, "actor program 55"};

// ---- 56: strikes with a dark flash and signals its partner (subtype 57).
void clearSignalAtCue1() {
    waitThen(atCue1(), [] { return setSelf8(Cast::kPartnerSignal, 0), false; });
}
void strikeAtCue2() {
    heldWait(atCue2(), [] { anim(68); });
}
void flashOnTag56() {
    waitThen(frameTag() != 0, [] { return darkFlash(10, 0x58), false; });
}
void signalOnTag() {
    waitThen(frameTag() != 0, [] { return setSelf8(Cast::kPartnerSignal, 0xFF), false; });
}
constexpr Routine k56Rows[] = {&clearSignalAtCue1, &strikeAtCue2, &flashOnTag56,
                               &restoreOnTagClear, &signalOnTag,  &actorIdle};
constexpr RoutineTable k56{k56Rows, "actor program 56"};

// ---- 57: walks, then rides on its owner once the owner signals.
void takeRidesAtCue1() {
    waitThen(atCue1(), [] {
        setSelf32(Cast::kAttachmentTable, sceneCastData(D::kAttachmentTableA));
        setSelf32(Cast::kFrameBase, sceneCastData(D::kAttachmentFramesA));
        return false;
    });
}
void walkToCue2() {
    walk();
    waitCue<Cast::kCuePhase2>();
}
void mountOnSignal() {
    heldWait(read8(ownerOf(gCpu.A6) + Cast::kPartnerSignal) != 0, [] { attachToOwnerPose(); });
}
constexpr Routine k57Rows[] = {&takeRidesAtCue1, &walkToCue2, &mountOnSignal, &attachToOwnerPose};
constexpr RoutineTable k57{k57Rows, "actor program 57"};

// ---- 58: walks in, stands, turns to the cue and walks off.
constexpr Routine k58Rows[] = {&actorWaitPhaseArmX, &actorWalkToTarget, &animAtCue<Cast::kCuePhase2, 65>,
                               &actorWalkOff};
constexpr RoutineTable k58{k58Rows, "actor program 58"};

// ---- 59: walks the waypoints, pausing +0x7E + 1 frames at each, then leaves upwards.
// The next waypoint: heading for it (true), or the list has ended: to S10 with animation 64.
bool nextWaypoint() {
    const s16 target = static_cast<s16>(read16(sceneCastData(D::kActorWaypointTable) + self16(kWaypoint)));
    if (target < 0) {
        goTo(10);
        anim(64);
        return false;
    }
    setSelf16(Cast::kTargetX, static_cast<u16>(target));
    const bool ahead = target >= selfS16(Cast::kX);
    setSelf8(Cast::kFacing, ahead ? 1 : 0);
    setSelf32(Cast::kVelX, ahead ? self32(Cast::kAccelX) : 0u - self32(Cast::kAccelX));
    return true;
}
void arriveFirst() {
    walk();
    reachTargetX();
    waitThen(self8(Cast::kTargetFlags) == 0, [] {
        setSelf16(Cast::kX, self16(Cast::kTargetX));
        return anim(64), true;
    });
}
void setOffAtCue2() {
    if (!atCue2()) {
        castStepLong();
        return;
    }
    setSelf16(kWaypoint, 0);
    armX();
    if (nextWaypoint()) {
        nextSubState();
        anim(66);
    }
}
void walkToWaypoint() {
    walk();
    reachTargetX();
    if (self8(Cast::kTargetFlags) != 0) {
        castStepLong();
        return;
    }
    setSelf16(kWaypoint, self16(kWaypoint) + 2u);
    if (nextWaypoint()) {
        setSelf8(Cast::kCountdown, self8(Cast::kParameter7E));
        nextSubState();
        anim(67);
    }
}
void pauseAtWaypoint() {
    if (!countDown())
        return; // held
    goTo(6);
    armX();
    anim(66);
}
void leaveUpwards() {
    setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
    setSelf32(Cast::kVelY, self32(Cast::kVelY) + self32(Cast::kAccelY));
    if (selfS16(Cast::kY) >= 0x100)
        release();
    else
        castStepLong();
}
constexpr Routine k59Rows[] = {&actorWaitPhaseArmX, &arriveFirst,     &setOffAtCue2,
                               &walkToWaypoint,     &pauseAtWaypoint, &animAtCue<Cast::kCuePhase3, 68>,
                               &animAtEnd<69>,      &leaveUpwards};
constexpr RoutineTable k59{k59Rows, "actor program 59"};

// ---- 60, 62, 63: jumps up to a height.
template <u8 n> void crouchAtCue2() {
    waitThen(atCue2(), [] { return setSelf16(kStrikeTimer, 4), anim(n), true; });
}
// +0x3A counts down from 4; then the jump.
bool crouched() {
    setSelf16(kStrikeTimer, self16(kStrikeTimer) - 1u);
    return selfS16(kStrikeTimer) < 0;
}
void jump60() {
    if (!crouched()) {
        castStepLong();
        return;
    }
    nextSubState();
    setMotion(0xFFFE0000u, 0, 0x000A0000u, 0xFFFFC800u);
    anim(69);
}
// Moves until the jump turns downwards; `flags` arms the targets then.
template <u8 flags> void riseUntilFalling() {
    move();
    if (selfS16(Cast::kVelYWhole) < 0) {
        nextSubState();
        if (flags != 0)
            setSelf8(Cast::kTargetFlags, flags);
    }
    castStepLong();
}
template <u8 n> void dropToHeight() {
    move();
    reachTargetY();
    waitThen(self8(Cast::kTargetFlags) == 0, [] { return anim(n), true; });
}
void moveToTarget() {
    move();
    reachTargetX();
    waitThen(self8(Cast::kTargetFlags) == 0, [] { return anim(64), true; });
}
constexpr Routine k60Rows[] = {&actorWaitPhaseArmX,  &moveToTarget,     &crouchAtCue2<68>, &jump60,
                               &riseUntilFalling<2>, &dropToHeight<67>, &actorIdle};
constexpr RoutineTable k60{k60Rows, "actor program 60"};

// ---- 61: moves to both targets between animations of the record's.
void armBothAtCue1() {
    waitThen(atCue1(), [] {
        setSelf8(Cast::kTargetFlags, 3);
        return anim(self8(Cast::kCuePhase3)), true;
    });
}
void moveToBothTargets() {
    move();
    reachTargetX();
    reachTargetY();
    waitThen(self8(Cast::kTargetFlags) == 0, [] { return anim(self8(Cast::kParameter7D)), true; });
}
constexpr Routine k61Rows[] = {&armBothAtCue1, &moveToBothTargets,
                               &animOfAtCue<Cast::kCuePhase2, Cast::kParameter7E>, &actorIdle};
constexpr RoutineTable k61{k61Rows, "actor program 61"};

// ---- 62: walks in, jumps and drops to a height.
void jump62() {
    if (!crouched()) {
        castStepLong();
        return;
    }
    nextSubState();
    setSelf32(Cast::kVelX, self32(Cast::kAccelX));
    setSelf32(Cast::kAccelX, 0);
    setSelf8(Cast::kTargetFlags, 2);
    anim(73);
}
constexpr Routine k62Rows[] = {&actorWaitPhaseArmX,  &walkToTargetThen<68>, &crouchAtCue2<72>, &jump62,
                               &riseUntilFalling<0>, &dropToHeight<75>,     &actorIdle};
constexpr RoutineTable k62{k62Rows, "actor program 62"};

// ---- 63: jumps to a height, then walks off.
void crouchAtCue1() {
    waitThen(atCue1(), [] { return flipFacing(), setSelf16(kStrikeTimer, 4), anim(72), true; });
}
void jump63() {
    if (!crouched()) {
        castStepLong();
        return;
    }
    nextSubState();
    setSelf8(Cast::kTargetFlags, 2);
    anim(73);
}
void walkOffAfterIt() {
    waitThen(actorAnimationEnded(), [] {
        setSelf32(Cast::kVelX, static_cast<u32>(static_cast<s32>(selfS16(Cast::kTargetX)) * 256));
        return anim(71), true;
    });
}
constexpr Routine k63Rows[] = {&crouchAtCue1,     &jump63,         &riseUntilFalling<0>,
                               &dropToHeight<74>, &walkOffAfterIt, &actorWalkOff};
constexpr RoutineTable k63{k63Rows, "actor program 63"};

// ---- 64: an animation of the record's at each cue.
constexpr Routine k64Rows[] = {&animOfAtCue<Cast::kCuePhase1, Cast::kParameter7D>,
                               &animOfAtCue<Cast::kCuePhase2, Cast::kParameter7E>, &actorIdle};
constexpr RoutineTable k64{k64Rows, "actor program 64"};

// ---- 65: floats, then swings with the record's x values.
void swingToCue1();
void startFloating() {
    nextSubState();
    setSelf32(Cast::kSwingLimitY, 0u - self32(Cast::kVelY));
    swingToCue1();
}
void swingToCue1() {
    swingVertically();
    heldWait(atCue1(), [] {
        setSelf32(Cast::kVelY, self32(Cast::kVelX));
        setSelf32(Cast::kAccelY, self32(Cast::kAccelX));
        setSelf32(Cast::kSwingLimitY, 0u - self32(Cast::kVelX));
        anim(85);
    });
}
void swingOn() {
    swingVertically();
    castStepLong();
}
constexpr Routine k65Rows[] = {&startFloating, &swingToCue1, &swingOn};
constexpr RoutineTable k65{k65Rows, "actor program 65"};

// ---- 66: strikes with a dark flash and leaves.
void flashOnTag66() {
    waitThen(frameTag() != 0, [] { return darkFlash(0, 0x5C), false; });
}
void leaveWide() {
    walk();
    if (static_cast<u16>(self16(Cast::kX) + 0x70) > 0x260)
        release();
}
constexpr Routine k66Rows[] = {&animAtCue<Cast::kCuePhase1, 66>, &flashOnTag66, &restoreOnTagClear, &untilTag,
                               &leaveWide};
constexpr RoutineTable k66{k66Rows, "actor program 66"};

} // namespace
} // namespace actor_programs_52

void actorProgram52() {
    effects::actor::runActorSteps(actor_programs_52::k52);
}
void actorProgram53() {
    effects::actor::runActorSteps(actor_programs_52::k53);
}
void actorProgram54() {
    effects::actor::runActorSteps(actor_programs_52::k54);
}
void actorProgram55() {
    effects::actor::runActorSteps(actor_programs_52::k55);
}
void actorProgram56() {
    effects::actor::runActorSteps(actor_programs_52::k56);
}
void actorProgram57() {
    effects::actor::runActorSteps(actor_programs_52::k57);
}
void actorProgram58() {
    effects::actor::runActorSteps(actor_programs_52::k58);
}
void actorProgram59() {
    effects::actor::runActorSteps(actor_programs_52::k59);
}
void actorProgram60() {
    effects::actor::runActorSteps(actor_programs_52::k60);
}
void actorProgram61() {
    effects::actor::runActorSteps(actor_programs_52::k61);
}
void actorProgram62() {
    effects::actor::runActorSteps(actor_programs_52::k62);
}
void actorProgram63() {
    effects::actor::runActorSteps(actor_programs_52::k63);
}
void actorProgram64() {
    effects::actor::runActorSteps(actor_programs_52::k64);
}
void actorProgram65() {
    effects::actor::runActorSteps(actor_programs_52::k65);
}
void actorProgram66() {
    effects::actor::runActorSteps(actor_programs_52::k66);
}

} // namespace board
