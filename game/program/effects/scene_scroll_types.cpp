// Scene types placed from the scroll of the stage's layers: 2, 3, 6, 9, 19 and 28.
#include "game/program/effects/scene_local.h"
#include "game/program/effects/scene_objects.h"

namespace board::scene {

namespace {

// Places scenery by recomputing its position from the scroll at each run, instead of moving it
// step by step. The parallax types store their starting position once with keepBase, then add a
// scaled share of the layer displacement, so rounding doesn't accumulate. The other types choose
// between two stored positions by comparing the main scroll word with a limit. Each type has a
// start routine and a run routine, selected by the routine byte. The offsets from 0x3A up are
// private to each type and overlap between types, so a field has meaning only under its own type's
// code.
constexpr u32 kParallaxMargin = 0x46; // type 2: word
constexpr u32 kBaseX = 0x48;          // long
constexpr u32 kBaseY = 0x4C;          // long

s32 layerLong(s32 block, u32 field) {
    return static_cast<s32>(longAt(block + static_cast<s32>(field)));
}
// Layer 2's x displacement less the row scroll's lower bound; layer 2's and layer 3's y displacements.
s32 mainDisplacementX() {
    using L = ScrollLayerField;
    // Base minus current, so the result falls as the layer's x rises, and it is zero at the base
    // with a zero lower bound. It is a long with the same scale as kPosX.
    return layerLong(WorkRamGlobals::kFrameBlock8, L::kLayerBaseXLong) -
           layerLong(WorkRamGlobals::kFrameBlock8, L::kLayerXLong) -
           static_cast<s32>(longAt(WorkRamGlobals::kRowScrollLower));
}
s32 mainDisplacementY() {
    using L = ScrollLayerField;
    return layerLong(WorkRamGlobals::kFrameBlock8, L::kLayerBaseYLong) -
           layerLong(WorkRamGlobals::kFrameBlock8, L::kLayerYLong);
}
s32 farDisplacementY() {
    using L = ScrollLayerField;
    return layerLong(WorkRamGlobals::kFrameBlock12, L::kLayerBaseYLong) -
           layerLong(WorkRamGlobals::kFrameBlock12, L::kLayerYLong);
}
s16 mainScrollX() {
    return static_cast<s16>(wordAt(WorkRamGlobals::kMiddleLayerX));
}
void keepBase() {
    // Must run before the first placeFromBase, which overwrites the position that is being kept
    // here.
    setSelf32(kBaseX, self32(F::kPosX));
    setSelf32(kBaseY, self32(F::kPosY));
}
void placeFromBase(s32 dx, s32 dy) {
    setSelf32(F::kPosX, self32(kBaseX) + static_cast<u32>(dx));
    setSelf32(F::kPosY, self32(kBaseY) + static_cast<u32>(dy));
}

// Type 2: parallax at a chosen ratio.
void showParallax() {
    const u16 margin = self16(kParallaxMargin);
    // A zero margin selects the plain show call rather than a showNear with no margin.
    if (margin != 0)
        showNear(margin);
    else
        show();
}
void startParallax() {
    commonStart();
    // The record's facing byte carries the parallax code for this type. It is moved out and
    // cleared before the first display, so it isn't taken for a facing.
    setSelf8(kParallaxCode, self8(F::kFacing));
    setSelf8(F::kFacing, 0);
    keepBase();
    // The parameter counts in units of 16 pixels: 4 gives a margin of 64.
    setSelf16(kParallaxMargin, self8(F::kParameter) * 16u);
    startStageAnimation(self8(F::kObjectSubtype));
    showParallax();
}
void runParallax() {
    gCpu.D1 = static_cast<u32>(mainDisplacementX());
    gCpu.D2 = static_cast<u32>(mainDisplacementY());
    // The displacements go in through D1 and D2 and come back scaled in the same registers. A6 is
    // restored first, because placeFromBase reads and writes the object through it.
    const BoardAddress object = gCpu.A6;
    scaleSceneParallax();
    gCpu.A6 = object;
    placeFromBase(static_cast<s32>(gCpu.D1), static_cast<s32>(gCpu.D2));
    stepScene();
    showParallax();
}

// Type 6: half the main scroll in x, the far layer's in y; never stepped.
void startHalfParallax() {
    commonStart();
    keepBase();
    startStageAnimation(self8(F::kObjectSubtype));
    show();
}
void runHalfParallax() {
    // The shift keeps the sign, so the prop follows the scroll in both directions: a displacement
    // of 16.0 moves it 8.0 in x, while y takes the far layer's displacement in full.
    placeFromBase(mainDisplacementX() >> 1, farDisplacementY());
    show();
}

// Type 9: seven eighths in x, fifteen sixteenths of the far layer in y; never stepped.
void startFarParallax() {
    commonStart();
    keepBase();
    startStageAnimation(self8(F::kObjectSubtype));
    showInRange();
}
void runFarParallax() {
    const s32 a = mainDisplacementX();
    const s32 b = farDisplacementY();
    // Subtracting a shifted copy gives the fraction without a multiply: 16.0 becomes 14.0 in x and
    // 15.0 in y.
    placeFromBase(a - (a >> 3), b - (b >> 4));
    showInRange();
}

// Type 3: two placements switched by the main scroll word.
struct Placement {
    // These are offsets into the object, not values. timerAndWord covers two words, the frame
    // timer and, two bytes on, the frame word.
    u32 framePointer, timerAndWord, x, y, priority, frame, attribute, rowWord;
};
constexpr Placement kPlacementA{0x40, 0x48, 0x50, 0x52, 0x31, 0x3D, 0x3E, 0x10};
constexpr Placement kPlacementB{0x44, 0x4C, 0x54, 0x56, 0x58, 0x59, 0x5A, 0x14};
constexpr u32 kAnimationB = 0x3A;
constexpr u32 kAnimationA = 0x3B;
constexpr u32 kCurrentPlacement = 0x3C;
constexpr u32 kThreshold = 0x64;

void keepFirstFrame(const Placement& p) {
    setSelf32(p.framePointer, self32(F::kFramePointer));
    setSelf16(p.timerAndWord, self16(F::kFrameTimer));
    setSelf16(p.timerAndWord + 2, self16(F::kFrameWord));
}
void restorePlacement(const Placement& p) {
    // The kept frame is written only at the start, so each switch restarts that placement's
    // animation from its first frame.
    setSelf32(F::kFramePointer, self32(p.framePointer));
    setSelf16(F::kFrameTimer, self16(p.timerAndWord));
    setSelf16(F::kFrameWord, self16(p.timerAndWord + 2));
    setSelf16(F::kX, self16(p.x));
    setSelf16(F::kY, self16(p.y));
    setSelf8(F::kDisplayPriority, self8(p.priority));
    setSelf8(F::kCoordinateFrame, self8(p.frame));
    setSelf16(F::kSpriteAttributeOr, self16(p.attribute));
    setSelf16(F::kRowIndex, self16(p.rowWord));
}
void switchPlacement() {
    // Signed and strict: with a threshold of 512, scroll 512 still gives placement A and 513 gives
    // B.
    const u8 wanted = mainScrollX() > static_cast<s16>(self16(kThreshold)) ? 1 : 0;
    if (wanted == self8(kCurrentPlacement)) {
        stepScene();
        return;
    }
    setSelf8(kCurrentPlacement, wanted);
    // No stepScene in the frame of a switch, so the restored first frame keeps its full timer.
    restorePlacement(wanted != 0 ? kPlacementB : kPlacementA);
}
void startTwoPlacement() {
    commonStart();
    // Placement A is the object as its scene record set it up. It is copied before anything can
    // restore B over the live fields.
    setSelf16(kPlacementA.x, self16(F::kX));
    setSelf16(kPlacementA.y, self16(F::kY));
    setSelf8(kPlacementA.priority, self8(F::kDisplayPriority));
    setSelf8(kAnimationA, self8(F::kParameter));
    setSelf8(kPlacementA.frame, self8(F::kCoordinateFrame));
    setSelf16(kPlacementA.attribute, self16(F::kSpriteAttributeOr));
    setSelf16(kPlacementA.rowWord, self16(F::kRowIndex));
    using P = SceneTwoPlacement;
    const BoardAddress b =
        sceneData(SceneData::kSceneTwoPlacementTable) + P::kSize * self8(F::kObjectSubtype);
    setSelf16(kThreshold, read16(b + P::kThreshold));
    setSelf16(kPlacementB.x, read16(b + P::kX));
    setSelf16(kPlacementB.y, read16(b + P::kY));
    setSelf8(kAnimationB, read8(b + P::kAnimation));
    setSelf8(kPlacementB.priority, read8(b + P::kPriority));
    setSelf8(kPlacementB.frame, read8(b + P::kFrame));
    setSelf16(kPlacementB.attribute, read16(b + P::kAttribute));
    setSelf16(kPlacementB.rowWord, read16(b + P::kRowWord));
    // B's animation is started just to capture its first frame. A comes second so that the live
    // fields are left on A, which matches the current placement of 0 set below.
    startStageAnimation(self8(kAnimationB));
    keepFirstFrame(kPlacementB);
    startStageAnimation(self8(kAnimationA));
    keepFirstFrame(kPlacementA);
    setSelf8(kCurrentPlacement, 0);
    switchPlacement();
    show();
}
void runTwoPlacement() {
    switchPlacement();
    show();
}

// Type 19: repeats 512 pixels on once the view has passed it.
constexpr u32 kStartX = 0x50;
constexpr u32 kRepeatX = 0x54;
void runRepeatingProp() {
    // With a start x of 100, the prop stays there while the scroll is below 164 and moves to 612
    // from 164 on. The choice is made afresh at each run, so scrolling back returns it.
    const bool before = static_cast<s16>(self16(kStartX) + 0x40) > mainScrollX();
    setSelf16(F::kX, self16(before ? kStartX : kRepeatX));
    stepScene();
    showNear(0x3F);
}
void startRepeatingProp() {
    commonStart();
    // The original x must be saved here, since each run overwrites the live x with one of the two
    // copies.
    setSelf16(kStartX, self16(F::kX));
    setSelf16(kRepeatX, self16(F::kX) + 0x200u);
    startStageAnimation(self8(F::kObjectSubtype));
    runRepeatingProp();
}

// Type 28: props on a track at a parallax rate; subtypes 2 and 3 walk it with pauses.
constexpr u32 kTrackOffset = 0x50; // long; its integer word at +0x52
constexpr u32 kTrackWord = 0x52;
constexpr u32 kLift = 0x54; // long, subtracted from y
constexpr u32 kTrackVelocity = 0x40;
constexpr u32 kPause = 0x44;       // word
constexpr u32 kTrackMargin = 0x46; // word
constexpr u32 kToggleCountdown = 0x3A;
constexpr u32 kToggled = 0x56; // word

void startTrackAnimation() {
    // The table holds two bytes per subtype, backward then forward, and zero velocity counts as
    // forward. Call this after the velocity has been set or reversed.
    const u32 forward = static_cast<s32>(self32(kTrackVelocity)) >= 0 ? 1 : 0;
    startStageAnimation(
        read8(sceneData(SceneData::kC28Animations) + 2u * self8(F::kObjectSubtype) + forward));
}
void reloadToggle() {
    const BoardAddress blink = sceneData(SceneData::kC28BlinkTimes) + 4u * (self8(F::kObjectSubtype) & 3u);
    // The table gives a random mask and a minimum: mask 0x3F with minimum 60 would yield 60 to 123
    // frames. A result of 0 would stop the toggling, as trackToggle reloads only when a running
    // countdown reaches zero.
    setSelf16(kToggleCountdown, (randomByte() & read16(blink)) + read16(blink + 2));
}
void startTrackPause() {
    const u8 r = randomByte();
    // One random byte serves twice: 0x2D adds 45 frames and, through 0x0E, selects the word at
    // offset 12. Clearing bit 0 keeps that read on a word boundary.
    setSelf16(kPause, (r & 0x3Fu) + read16(sceneData(SceneData::kC28Pauses) + (r & 0x0Eu)));
}
void placeOnTrack(bool far) {
    const s32 dx = mainDisplacementX();
    const s32 dy = mainDisplacementY();
    // Near props take 7/8 of the displacement on both axes, far ones 13/16 in x and 27/32 in y.
    // For 32.0 that is 28 near, and 26 and 27 far.
    const s32 sx = far ? dx - (dx >> 3) - (dx >> 4) : dx - (dx >> 3);
    const s32 sy = far ? dy - (dy >> 3) - (dy >> 5) : dy - (dy >> 3);
    setSelf32(F::kPosX, static_cast<u32>(sx) + self32(kBaseX) + self32(kTrackOffset));
    setSelf32(F::kPosY, static_cast<u32>(sy) + self32(kBaseY) - self32(kLift));
}
void trackToggle() {
    if (self16(kToggleCountdown) != 0) {
        setSelf16(kToggleCountdown, self16(kToggleCountdown) - 1);
        if (self16(kToggleCountdown) == 0) {
            setSelf16(kToggled, self16(kToggled) ^ 1u);
            reloadToggle();
        }
    }
    placeOnTrack(false);
}
void walkTrack(bool far) {
    if (self16(kPause) != 0) {
        setSelf16(kPause, self16(kPause) - 1);
    } else {
        setSelf32(kTrackOffset, self32(kTrackOffset) + self32(kTrackVelocity));
        // Far walkers have one chance in eight of pausing at 208. The offset is advanced before
        // this test, so when the pause ends the walker moves on before it can be tested again.
        if (far && self16(kTrackWord) == 208) {
            if ((randomByte() & 7) == 0)
                startTrackPause();
        } else if (self16(kTrackWord) > 480) {
            // The word is compared unsigned, so a step below zero wraps to a large value and turns
            // the walker just as passing 480 does. The reversal comes before the animation call,
            // which reads the new sign.
            setSelf32(kTrackVelocity, 0u - self32(kTrackVelocity));
            startTrackAnimation();
            startTrackPause();
        }
    }
    placeOnTrack(far);
}
void walkNearTrack() {
    walkTrack(false);
}
void walkFarTrack() {
    walkTrack(true);
}
constexpr Routine kTrackRows[] = {&trackToggle, &trackToggle, &walkNearTrack, &walkFarTrack};
constexpr RoutineTable kTrackSubtypes{kTrackRows, "scene type 28 subtypes"};
void runParallaxProp() {
    // While frozen, the countdowns, walking and placement all stop, but the prop is still
    // displayed at its last position.
    if (!frozen())
        kTrackSubtypes.jump(2 * static_cast<s32>(self8(F::kObjectSubtype)));
    showNear(self16(kTrackMargin));
}
void startParallaxProp() {
    advanceState();
    setSelf8(F::kStageYFlag, 1);
    keepBase();
    setSelf16(kTrackMargin, self8(F::kParameter) * 16u);
    setSelf16(F::kPaletteMode, 0);
    setSelf16(kPause, 0);
    const BoardAddress track = sceneData(SceneData::kC28Tracks) + 8u * (self8(F::kObjectSubtype) & 3u);
    // The track entry is two longs, start offset and velocity. The velocity must be loaded before
    // startTrackAnimation, which picks the animation from its sign.
    setSelf32(kTrackOffset, read32(track));
    setSelf32(kTrackVelocity, read32(track + 4));
    setSelf16(kToggled, randomByte() & 1u);
    reloadToggle();
    startTrackAnimation();
    runParallaxProp();
}

SCENE_STATES(kParallaxStates, &startParallax, &runParallax)
SCENE_STATES(kHalfParallaxStates, &startHalfParallax, &runHalfParallax)
SCENE_STATES(kFarParallaxStates, &startFarParallax, &runFarParallax)
SCENE_STATES(kTwoPlacementStates, &startTwoPlacement, &runTwoPlacement)
SCENE_STATES(kRepeatingPropStates, &startRepeatingProp, &runRepeatingProp)
SCENE_STATES(kParallaxPropStates, &startParallaxProp, &runParallaxProp)

} // namespace

} // namespace board::scene

namespace board {

void runSceneParallaxType() {
    // The routine byte is used directly as the table offset; subtypes are doubled before their
    // jump.
    scene::kParallaxStates.jump(self8(scene::F::kRoutine));
}
void runSceneHalfParallaxType() {
    scene::kHalfParallaxStates.jump(self8(scene::F::kRoutine));
}
void runSceneFarParallaxType() {
    scene::kFarParallaxStates.jump(self8(scene::F::kRoutine));
}
void runSceneTwoPlacementType() {
    scene::kTwoPlacementStates.jump(self8(scene::F::kRoutine));
}
void runSceneRepeatingPropType() {
    scene::kRepeatingPropStates.jump(self8(scene::F::kRoutine));
}
void runSceneParallaxPropType() {
    scene::kParallaxPropStates.jump(self8(scene::F::kRoutine));
}

} // namespace board
