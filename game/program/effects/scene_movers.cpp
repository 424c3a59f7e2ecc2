// Scene types that move or cycle: the flyer (10), the flash emitter (17) and its particles (18),
// the four-animation cycle (25), the wanderer (27), the crossing flyer (29) and the onlooker (31).
#include "game/program/effects/scene_local.h"
#include "game/program/effects/scene_objects.h"
#include "game/program/services/palette_copies.h"

namespace board::scene {

namespace {

// Countdown shared by types 10, 17 and 27. The flyer and the emitter stop at exactly 0, so a start
// value of 0 would wrap to 0xFFFF and run 65536 steps; the wanderer stops below 0, so its count of
// n lasts n + 1 steps.
constexpr u32 kWait = 0x3A; // word

// Type 10 subtype 0: a palette applied once with a nonzero setting selector, then released.
void startSettingPalette() {
    // State 4 is written before the setting is tested, so the next run releases the object whether
    // or not a palette animation was started.
    setSelf8(F::kRoutine, 4);
    if (wordAt(WorkRamGlobals::kSettingRecord) != 0)
        startPaletteAnimationOf(SceneData::kSettingPaletteAnimations, 0);
}

// Type 10, other subtypes: a flyer that crosses the stage after long random waits.
constexpr u32 kFlightSpeed = 0x44;
// Same sign as the velocity once launched, so a flight gains speed: 0x800 is 1/32 pixel a frame on
// top of the 8 pixels it starts with.
constexpr u32 kFlightAcceleration = 0x4C;
// One random byte serves twice: its low six bits are added directly and bits 1 to 3 are the byte
// offset of one of eight table words. With r = 0x2B the wait is 43 plus the word at offset 0x0A.
u16 flyerWait() {
    const u8 r = randomByte();
    return static_cast<u16>((r & 0x3Fu) + tableWord(SceneData::kFlyerWaitTable, r & 0x0Eu));
}
// The subtype is also the animation number, and it is not 0 here because runSceneFlyerType sends
// subtype 0 elsewhere. The first wait is cut to an eighth, so the first flight comes sooner than
// the later ones.
void startFlyer() {
    commonStart();
    setSelf32(kFlightSpeed, 0x00080000);
    setSelf32(kFlightAcceleration, 0x00000800);
    setSelf16(kWait, flyerWait() >> 3);
    startStageAnimation(self8(F::kObjectSubtype));
}
// Frozen frames do not count toward the wait, and nothing is queued for display until the flight.
void flyerWaiting() {
    if (frozen())
        return;
    setSelf16(kWait, self16(kWait) - 1);
    if (self16(kWait) == 0)
        setSubState(2);
}
// The position is not reset, so a flight begins where the last one ended. An object that left at
// 0x5D0 is past 0x280 and flies back left; one that left below 0x30 flies right.
void flyerLaunch() {
    if (frozen())
        return;
    setSubState(4);
    const bool right = self16(F::kX) < 0x280;
    const u32 speed = self32(kFlightSpeed);
    const u32 acceleration = self32(kFlightAcceleration);
    setSelf32(F::kVelX, right ? speed : 0u - speed);
    setSelf32(F::kAccelX, right ? acceleration : 0u - acceleration);
}
// While frozen the flyer is still drawn, only its movement stops. The position takes the old
// velocity before the velocity grows.
void flyerFlight() {
    if (frozen()) {
        showNear(0xE0);
        return;
    }
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    setSelf32(F::kVelX, self32(F::kVelX) + self32(F::kAccelX));
    // One unsigned comparison tests both edges: x from 0x30 to 0x5CF stays in flight, and x = 0x2F
    // wraps to 0xFFFF and ends it. The frame that ends the flight draws nothing.
    if (static_cast<u16>(self16(F::kX) - 0x30) < 0x5A0) {
        showNear(0xE0);
        return;
    }
    setSubState(0);
    setSelf16(kWait, flyerWait());
}
constexpr Routine kFlyerRows[] = {&flyerWaiting, &flyerLaunch, &flyerFlight};
constexpr RoutineTable kFlyerSubStates{kFlyerRows, "scene type 10 sub-states"};
void runFlyer() {
    kFlyerSubStates.jump(subState());
}

// Type 17: a sprite shown at a random place, then a palette flash; meanwhile it emits type 18.
constexpr u32 kEmissionClock = 0x50; // word
// Picks the emitter's place record and animation; in a particle it is 0 or 1 and picks animation 3
// or 4.
constexpr u32 kVariant = 0x3C;
// Built like flyerWait, but the added part is 0 to 31.
u16 emitterWait() {
    const u8 r = randomByte();
    return static_cast<u16>((r & 0x1Fu) + tableWord(SceneData::kEmitterWaitTable, r & 0x0Eu));
}
// Two independent clocks are set: kWait paces the sprite and its flash, kEmissionClock the
// particles. The latter starts at 8 to 39, so it cannot begin at 0 and wrap.
void startEmitter() {
    commonStart();
    setSelf16(kEmissionClock, (randomByte() & 0x1Fu) + 8);
    setSelf16(kWait, emitterWait());
}
void emitterHidden() {
    if (frozen())
        return;
    setSelf16(kWait, self16(kWait) - 1);
    if (self16(kWait) != 0)
        return;
    setSubState(2);
    // The frame counter, not the random byte, picks one of 16 table bytes. That variant then
    // selects a four-byte place record: y word first, attribute word second.
    const u8 v =
        read8(sceneData(SceneData::kEmitterVariantTable) + (byteAt(WorkRamGlobals::kLoopFrameCounter) & 15u));
    setSelf16(F::kY, tableWord(SceneData::kEmitterPlaceTable, 4u * v));
    setSelf16(F::kSpriteAttributeOr, tableWord(SceneData::kEmitterPlaceTable, 4u * v + 2));
    setSelf8(kVariant, v);
    // Variant 0 is placed relative to the middle layer, from 64 left of its x word to 446 right of
    // it. The others get a fixed stage x of 0x200 to 0x2FF.
    if (v == 0)
        setSelf16(F::kX, wordAt(WorkRamGlobals::kMiddleLayerX) + 2 * (static_cast<s32>(randomByte()) - 0x20));
    else
        setSelf16(F::kX, randomByte() + 0x200u);
    startStageAnimation(v);
}
// stepScene holds the animation during a freeze, while the sprite stays on display. Once the
// animation has ended the sprite is no longer drawn, and palette animation 0 or 1 takes over by
// the low bit of the sum.
void emitterShowing() {
    if (!animationEnded()) {
        stepScene();
        showInRange();
        return;
    }
    setSubState(4);
    const u8 r = randomByte();
    startPaletteAnimationOf(SceneData::kFlashPaletteAnimationsB,
                            static_cast<u8>(r + byteAt(WorkRamGlobals::kLoopFrameCounter)) & 1u);
}
// The same end byte now tells when the palette animation is over. The freeze is tested here before
// the step, and a new hidden wait follows.
void emitterFlash() {
    if (!animationEnded()) {
        if (!frozen())
            stepPalette();
        return;
    }
    setSubState(0);
    setSelf16(kWait, emitterWait());
}
constexpr Routine kEmitterRows[] = {&emitterHidden, &emitterShowing, &emitterFlash};
constexpr RoutineTable kEmitterSubStates{kEmitterRows, "scene type 17 sub-states"};
// The sub-state runs first and the emission clock after it, so particles are sent out whether the
// sprite is hidden, showing or flashing. Only a freeze stops the clock.
void runEmitter() {
    kEmitterSubStates.jump(subState());
    if (frozen())
        return;
    setSelf16(kEmissionClock, self16(kEmissionClock) - 1);
    if (self16(kEmissionClock) != 0)
        return;
    // The clock is reloaded before a record is asked for, so when none is to be had this particle
    // is skipped and the next try comes 8 to 39 frames later.
    setSelf16(kEmissionClock, (randomByte() & 0x1Fu) + 8);
    // The new record comes back in A4 and the success flag in flagResult. A6 must be this object
    // again before self fields are read below.
    const BoardAddress object = gCpu.A6;
    takeSceneObject();
    gCpu.A6 = object;
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress particle = gCpu.A4;
    // kRoutine is not written here, so the record has to arrive with it at 0 for startParticle to
    // be the first routine run.
    write8(particle + F::kActive, 1);
    write8(particle + F::kObjectType, 0x12);
    write8(particle + F::kObjectSubtype, 0);
    write16(particle + F::kSpriteAttributeOr2, self16(F::kSpriteAttributeOr2));
}

// Type 18: a particle that falls swaying and leaves below the screen.
constexpr u32 kSway = 0x48;       // long
// Added to the sway speed each unfrozen frame; its sign flips at the limit, which turns the
// particle back.
constexpr u32 kSwayChange = 0x4C; // long
constexpr u32 kSwayLimit = 0x60;  // long
// The sway starts at 0 and changes by -0.25 pixel a frame up to a limit of 2.25. The position
// longs are cleared before their upper words are set, so no old fraction is left in them.
void startParticle() {
    advanceState();
    setSelf8(F::kDisplayPriority, 2);
    setSelf8(F::kFacing, 0);
    setSelf16(F::kPaletteMode, 0);
    setSelf8(F::kCoordinateFrame, 8);
    setSelf8(F::kStageYFlag, 1);
    setSelf16(F::kRowIndex, 0);
    setSelf32(kSway, 0);
    setSelf32(kSwayChange, 0xFFFFC000);
    setSelf32(kSwayLimit, 0x00024000);
    setSelf32(F::kPosX, 0);
    setSelf32(F::kPosY, 0);
    setSelf16(F::kX, wordAt(WorkRamGlobals::kMiddleLayerX) + 2u * randomByte() - 0x40u);
    setSelf16(F::kY, (randomByte() & 0x1Fu) + 0x60);
    const u8 r = randomByte();
    // One counter value in four gives variant 1, which takes attribute 0xE000 whatever the random
    // bit says. For variant 0, bit 1 of r chooses between the two attributes.
    const u8 v = (byteAt(WorkRamGlobals::kLoopFrameCounter) & 3) == 0 ? 1 : 0;
    setSelf8(kVariant, v);
    setSelf16(F::kSpriteAttributeOr, v == 1 || (r & 2) == 0 ? 0xE000 : 0x6000);
    // Bits 3 and 4 of r are used unshifted as the byte offset of one of four eight-byte records:
    // 0, 8, 16 or 24.
    const BoardAddress speeds = sceneData(SceneData::kParticleSpeedTable) + (r & 0x18u);
    // Only the integer words of the records count.
    setSelf32(F::kVelX, static_cast<u32>(read16(speeds + 2)) << 16);
    setSelf32(F::kVelY, static_cast<u32>(read16(speeds + 6)) << 16);
    startStageAnimation(3u + v);
}
void runParticle() {
    if (!frozen()) {
        setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX) + self32(kSway));
        setSelf32(F::kPosY, self32(F::kPosY) + self32(F::kVelY));
        const s32 sway = static_cast<s32>(self32(kSway));
        const u32 magnitude = static_cast<u32>(sway < 0 ? -sway : sway);
        // The limit is tested before the change is added. After nine frames the sway is -2.25; the
        // tenth moves by that, flips the change to +0.25 and leaves -2.0, so the next test does
        // not flip it again.
        if (magnitude >= self32(kSwayLimit))
            setSelf32(kSwayChange, 0u - self32(kSwayChange));
        setSelf32(kSway, self32(kSway) + self32(kSwayChange));
        stepScene();
        // The particle is still drawn on this frame; the next run finds state 4 and releases it.
        if (static_cast<s16>(self16(F::kY)) > 0x108)
            advanceState();
    }
    showNear(8);
}

// Type 25: animations 6 to 9 in turn, 6 and 8 repeated 8 to 12 times.
constexpr u32 kCycleStep = 0x3C;
// Plays left of the current animation, counted down when one ends.
constexpr u32 kRepeats = 0x3B;
u8 repeatCount() {
    return read8(sceneData(SceneData::kSceneRepeatCounts) + (randomByte() & 7u));
}
// Step 0 goes with sub-state 0, and the two stay paired: steps 0 and 2 run in cyclingRepeat, steps
// 1 and 3 in cyclingSingle.
void startCyclingProp() {
    advanceState();
    setSelf8(F::kStageYFlag, 1);
    setSelf16(F::kPaletteMode, 0);
    setSelf8(kCycleStep, 0);
    setSelf8(kRepeats, repeatCount());
    startStageAnimation(6);
}
// Each ended play takes one from the count. At 0 the step moves on before the restart, so the same
// call that ends the last play of 6 starts 7, or 9 after 8.
void cyclingRepeat() {
    if (!animationEnded()) {
        stepScene();
        return;
    }
    setSelf8(kRepeats, self8(kRepeats) - 1);
    if (self8(kRepeats) == 0) {
        setSubState(2);
        setSelf8(kCycleStep, self8(kCycleStep) + 1);
    }
    startStageAnimation(6u + self8(kCycleStep));
}
// Plays its animation once and hands back to cyclingRepeat with a fresh count. The mask closes the
// ring: step 1 leads to 2, step 3 to 0.
void cyclingSingle() {
    if (!animationEnded()) {
        stepScene();
        return;
    }
    setSubState(0);
    setSelf8(kCycleStep, (self8(kCycleStep) + 1) & 3);
    setSelf8(kRepeats, repeatCount());
    startStageAnimation(6u + self8(kCycleStep));
}
constexpr Routine kCyclingRows[] = {&cyclingRepeat, &cyclingSingle};
constexpr RoutineTable kCyclingSubStates{kCyclingRows, "scene type 25 sub-states"};
void runCyclingProp() {
    kCyclingSubStates.jump(subState());
    show();
}

// Type 27: wanders in random headings, rests between walks.
constexpr u32 kHeadingTimer = 0x31;
constexpr u32 kHeading = 0x3C;
// Gives 127 to 382 frames, for walks and rests alike.
u16 wanderTime() {
    return static_cast<u16>((randomByte() & 0xFFu) + 127);
}
// The frame on which the walk runs out still moves the object; resting begins on the next. A
// heading timer reloaded with 3 and tested below 0 gives a new heading every fourth frame.
void wandererMoving() {
    setSelf16(kWait, self16(kWait) - 1);
    if (static_cast<s16>(self16(kWait)) < 0) {
        setSubState(2);
        setSelf16(kWait, wanderTime());
    }
    setSelf8(kHeadingTimer, self8(kHeadingTimer) - 1);
    if (static_cast<s8>(self8(kHeadingTimer)) < 0) {
        setSelf8(kHeadingTimer, 3);
        setSelf8(kHeading, randomByte() & 15u);
    }
    // Sixteen headings of two longs each, x velocity then y velocity.
    const BoardAddress heading = sceneData(SceneData::kSceneHeadings) + 8u * (self8(kHeading) & 15u);
    u32 vx = read32(heading);
    u32 vy = read32(heading + 4);
    // Inclusive ranges by unsigned wrap: the x velocity is negated while x is 944 to 1024, the y
    // velocity while y is 64 to 192. x = 943 wraps to 0xFFFF and keeps its sign.
    if (static_cast<u16>(self16(F::kX) - 944) <= 80)
        vx = 0u - vx;
    if (static_cast<u16>(self16(F::kY) - 64) <= 128)
        vy = 0u - vy;
    setSelf32(F::kPosX, self32(F::kPosX) + vx);
    setSelf32(F::kPosY, self32(F::kPosY) + vy);
}
// kHeadingTimer is not touched, so the heading picked at the end of a rest lasts only for the
// frames left over from the walk before.
void wandererResting() {
    setSelf16(kWait, self16(kWait) - 1);
    if (static_cast<s16>(self16(kWait)) >= 0)
        return;
    setSubState(0);
    setSelf16(kWait, wanderTime());
    setSelf8(kHeading, randomByte() & 15u);
}
constexpr Routine kWandererRows[] = {&wandererMoving, &wandererResting};
constexpr RoutineTable kWandererSubStates{kWandererRows, "scene type 27 sub-states"};
void runWanderer() {
    if (!frozen())
        kWandererSubStates.jump(subState());
    showNear(0);
}
void startWanderer() {
    advanceState();
    // kFacing is saved in the subtype first, because it is cleared two lines below.
    setSelf8(F::kObjectSubtype, self8(F::kFacing));
    setSelf8(F::kStageYFlag, 1);
    setSelf8(F::kFacing, 0);
    setSelf16(F::kPaletteMode, 0);
    setSelf8(kHeadingTimer, 3);
    setSelf16(kWait, wanderTime());
    setSelf8(kHeading, randomByte() & 15u);
    startStageAnimation(8);
    runWanderer();
}

// Type 29: crosses the screen back and forth, a new palette variant on each leg.
constexpr u32 kPaletteVariant = 0x3C;
// The variant advances before use, so from 0 the legs take 1, 2, 3, 0. Each variant is 32 bytes,
// one palette of 16 colour words. D6, D7 and A6 are put back after the copy; A0 and A1 are not.
void crossingPaletteStep() {
    setSelf8(kPaletteVariant, (self8(kPaletteVariant) + 1) & 3);
    const BoardAddress block = sceneData(SceneData::kScenePaletteBlockA);
    const BoardAddress object = gCpu.A6;
    const u32 d6 = gCpu.D6, d7 = gCpu.D7;
    gCpu.A0 = block + read16(block + kScenePaletteBlockBaseB) + 32u * self8(kPaletteVariant);
    gCpu.A1 = boardAddress(kPaletteRamOffset + 0x220);
    setLowWord(gCpu.D7, 0);
    copyPalettesKeepBrightness();
    gCpu.D6 = d6;
    gCpu.D7 = d7;
    gCpu.A6 = object;
}
// Writing whole longs places the object exactly and drops the fraction of the previous leg, so
// errors do not build up from leg to leg.
void startLeg(u8 next, u32 x, u32 y, u32 vx, u32 vy, u32 animation) {
    setSubState(next);
    setSelf32(F::kPosX, x);
    setSelf32(F::kPosY, y);
    setSelf32(F::kVelX, vx);
    setSelf32(F::kVelY, vy);
    crossingPaletteStep();
    startStageAnimation(animation);
}
// The plain step is enough because runCrossingFlyer has already ruled out a freeze.
void moveLeg() {
    setSelf32(F::kPosX, self32(F::kPosX) + self32(F::kVelX));
    setSelf32(F::kPosY, self32(F::kPosY) + self32(F::kVelY));
    stepPlain();
}
// From (768, 240) at -0.625 and about -0.07 pixel a frame. x falls below 64 after 1127 moves, with
// y near 161, which is where crossingStartRight begins.
void crossingStartLeft() {
    startLeg(2, 0x03000000, 0x00F00000, 0xFFFF6000, 0xFFFFEE00, 9);
}
// The edge is tested before the move, so the leg makes one more move after crossing it; the next
// run then sets a new position.
void crossingLeft() {
    if (self16(F::kX) < 64)
        setSubState(4);
    moveLeg();
}
// The left leg reversed: from (64, 161) with the opposite velocities, back to about (768, 240).
void crossingStartRight() {
    startLeg(6, 0x00400000, 0x00A10000, 0x0000A000, 0x00001200, 0x0A);
}
void crossingRight() {
    if (self16(F::kX) >= 0x300)
        setSubState(0);
    moveLeg();
}
constexpr Routine kCrossingRows[] = {&crossingStartLeft, &crossingLeft, &crossingStartRight, &crossingRight};
constexpr RoutineTable kCrossingSubStates{kCrossingRows, "scene type 29 sub-states"};
void runCrossingFlyer() {
    if (!frozen())
        kCrossingSubStates.jump(subState());
    showNear(0x58);
}
// With sub-state 0 and no freeze, runCrossingFlyer begins the left leg in this same call and
// animation 9 replaces 0x0B at once. Under a freeze 0x0B stays until the leg can start.
void startCrossingFlyer() {
    advanceState();
    setSelf8(F::kObjectSubtype, self8(F::kFacing));
    setSelf8(F::kStageYFlag, 1);
    setSelf8(F::kFacing, 0);
    setSelf16(F::kPaletteMode, 0);
    startStageAnimation(0x0B);
    runCrossingFlyer();
}

// Type 31: the onlooker, at one of two places by the main scroll word.
constexpr u32 kIdleAnimation = 0x3C;
// kStep rows at the first place: 0 sets up, 2 idles, 4 waits for slow motion to end, 6 plays
// animation 6 on.
void onlookerFirstSetUp() {
    setSelf8(F::kStep, 2);
    setSelf16(F::kX, 0x160);
    setSelf16(F::kY, 0x30);
    startPaletteAnimationOf(SceneData::kOnlookerPaletteAnimations, 0);
    setSelf8(kIdleAnimation, 4);
    startStageAnimation(4);
}
// The end of the round overrides idling. Step 4 is written first and replaced by 6 at once if no
// slow motion is running.
void onlookerIdle() {
    if (byteAt(WorkRamGlobals::kRoundOver) != 0) {
        setSelf8(F::kStep, 4);
        if (byteAt(WorkRamGlobals::kSlowMotionSteps) == 0) {
            setSelf8(F::kStep, 6);
            startStageAnimation(6);
        } else {
            stepScene();
        }
        return;
    }
    // A frame that carries an event is lengthened by 0 to 31. Clearing the event byte keeps the
    // time from being added again on the next run.
    if (self8(F::kFrameEvent) != 0) {
        setSelf8(F::kFrameTimer, self8(F::kFrameTimer) + (randomByte() & 0x1Fu));
        setSelf8(F::kFrameEvent, 0);
    }
    if (!animationEnded()) {
        stepScene();
        return;
    }
    // While the end byte is set, each run has one chance in four of swapping animation 4 for 5 or
    // back; the XOR with 1 flips between the two.
    if ((randomByte() & 3) == 0) {
        setSelf8(kIdleAnimation, self8(kIdleAnimation) ^ 1);
        startStageAnimation(self8(kIdleAnimation));
    } else {
        stepScene();
    }
}
void onlookerWaitForSlowMotion() {
    if (byteAt(WorkRamGlobals::kSlowMotionSteps) != 0) {
        stepScene();
        return;
    }
    setSelf8(F::kStep, 6);
    startStageAnimation(6);
}
void onlookerSecondSetUp() {
    setSelf8(F::kStep, 2);
    setSelf16(F::kX, 0x390);
    setSelf16(F::kY, 0x80);
    startPaletteAnimationOf(SceneData::kOnlookerPaletteAnimations, 1);
    startStageAnimation(7);
}
constexpr Routine kOnlookerFirstRows[] = {&onlookerFirstSetUp, &onlookerIdle, &onlookerWaitForSlowMotion,
                                          &stepScene};
constexpr RoutineTable kOnlookerFirstPlace{kOnlookerFirstRows, "scene type 31 first place"};
// Only two rows, so kStep must be 0 or 2 here. A step of 4 or 6 left from the first place would
// lie past the end, which is why runOnlooker clears it on a change of place.
constexpr Routine kOnlookerSecondRows[] = {&onlookerSecondSetUp, &stepScene};
constexpr RoutineTable kOnlookerSecondPlace{kOnlookerSecondRows, "scene type 31 second place"};
void onlookerFirst() {
    kOnlookerFirstPlace.jump(self8(F::kStep));
}
void onlookerSecond() {
    kOnlookerSecondPlace.jump(self8(F::kStep));
}
constexpr Routine kOnlookerRows[] = {&onlookerFirst, &onlookerSecond};
constexpr RoutineTable kOnlookerPlaces{kOnlookerRows, "scene type 31 places"};
// The comparison is signed and strict: a scroll word of 0x1C0 still gives the first place, 0x1C1
// the second. After a change the new place's set-up runs in the same call.
void runOnlooker() {
    const u8 wanted = static_cast<s16>(wordAt(WorkRamGlobals::kMiddleLayerX)) > 0x1C0 ? 2 : 0;
    if (wanted != subState()) {
        setSubState(wanted);
        setSelf8(F::kStep, 0);
    }
    kOnlookerPlaces.jump(subState());
    show();
}
void startOnlooker() {
    commonStart();
    runOnlooker();
}

// doNothing only fills the run row, which startSettingPalette passes over by writing state 4.
SCENE_STATES(kSettingPaletteStates, &startSettingPalette, &doNothing)
SCENE_STATES(kFlyerStates, &startFlyer, &runFlyer)
SCENE_STATES(kEmitterStates, &startEmitter, &runEmitter)
SCENE_STATES(kParticleStates, &startParticle, &runParticle)
SCENE_STATES(kCyclingPropStates, &startCyclingProp, &runCyclingProp)
SCENE_STATES(kWandererStates, &startWanderer, &runWanderer)
SCENE_STATES(kCrossingFlyerStates, &startCrossingFlyer, &runCrossingFlyer)
SCENE_STATES(kOnlookerStates, &startOnlooker, &runOnlooker)

} // namespace

} // namespace board::scene

namespace board {

// The subtype is read on every run, so it must keep its value for the object's life; a change to
// or from 0 would switch state tables midway.
void runSceneFlyerType() {
    if (self8(scene::F::kObjectSubtype) == 0)
        scene::kSettingPaletteStates.jump(self8(scene::F::kRoutine));
    else
        scene::kFlyerStates.jump(self8(scene::F::kRoutine));
}
void runSceneEmitterType() {
    scene::kEmitterStates.jump(self8(scene::F::kRoutine));
}
void runSceneParticleType() {
    scene::kParticleStates.jump(self8(scene::F::kRoutine));
}
void runSceneCyclingPropType() {
    scene::kCyclingPropStates.jump(self8(scene::F::kRoutine));
}
void runSceneWandererType() {
    scene::kWandererStates.jump(self8(scene::F::kRoutine));
}
void runSceneCrossingFlyerType() {
    scene::kCrossingFlyerStates.jump(self8(scene::F::kRoutine));
}
void runSceneOnlookerType() {
    scene::kOnlookerStates.jump(self8(scene::F::kRoutine));
}

} // namespace board
