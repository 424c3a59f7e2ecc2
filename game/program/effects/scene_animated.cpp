// Scene types that animate a sprite at its stage position: 0, 1, 11, 13, 14, 15, 16, 20 and 21.
#include "game/program/base/routine_table.h"
#include "game/program/effects/scene_local.h"
#include "game/program/effects/scene_objects.h"
#include "game/program/services/object_pools.h"

namespace board::scene {

namespace {

// The types reuse the same scratch bytes, and some overlap: the long kKeptFrame at 0x40 covers the
// margin word at 0x42, and kWaitByte is the second byte of the kCountdown word. One type can use
// either of an overlapping pair, not both.
constexpr u32 kMarginWord = 0x42;    // types 0, 1, 14: display margin = parameter * 16
constexpr u32 kCountdown = 0x3A;     // word
constexpr u32 kBaseAnimation = 0x31; // type 14
constexpr u32 kKeptFrame = 0x40;     // type 16: sprite frame; type 20: first frame of its animation
constexpr u32 kPaletteFrame = 0x44;  // type 16
constexpr u32 kWaitByte = 0x3B;      // type 21

// A margin of 0 goes through show() and not showNear(0), which the idler of type 11 does use. A
// parameter of 3 gives a margin of 48.
void showByMargin() {
    const u16 margin = self16(kMarginWord);
    if (margin != 0)
        showNear(margin);
    else
        show();
}

// Types 0 and 1.
void startProp() {
    commonStart();
    setSelf16(kMarginWord, self8(F::kParameter) * 16u);
    startStageAnimation(self8(F::kObjectSubtype));
    showByMargin();
}
void runProp() {
    stepScene();
    showByMargin();
}

// Type 13: the setting selector picks the image; never stepped.
void startSelectorProp() {
    commonStart();
    // Subtype 2 starts animation 2 while the setting word is 0 and animation 3 otherwise. The
    // choice is made once, so a later change of the setting does not alter the image.
    startStageAnimation(self8(F::kObjectSubtype) + (wordAt(WorkRamGlobals::kSettingRecord) != 0 ? 1 : 0));
    showNear(0x30);
}
void runSelectorProp() {
    showNear(0x30);
}

// Type 15: shown every other frame, neighbouring slots in opposite phase.
void showFlicker() {
    // With loop counter 5 and frame counter 10 the sum 15 is odd and the object is shown; the next
    // frame gives 16 and skips it. Its neighbour at loop counter 6 does the reverse.
    if (((byteAt(WorkRamGlobals::kObjectLoopCounter) + byteAt(WorkRamGlobals::kBattleFrameCounter)) & 1) ==
        0) {
        // showNear is not reached this frame, so the flag must not keep the value of the frame
        // before.
        setSelf8(F::kOnScreen, 0);
        return;
    }
    showNear(0x20);
}
void startFlicker() {
    commonStart();
    startStageAnimation(self8(F::kObjectSubtype));
    showFlicker();
}

// Type 11 subtype 0: an idler that plays its second animation after 320 counted frames.
void startIdler() {
    commonStart();
    setSelf16(kCountdown, 320);
    startStageAnimation(0);
    showNear(0);
}
void runIdler() {
    if (!frozen()) {
        // Time alone does not run the countdown down: frames whose event byte is 0 leave it as it
        // is.
        if (self8(F::kFrameEvent) != 0)
            setSelf16(kCountdown, self16(kCountdown) - 1);
        if (!animationEnded()) {
            stepScene();
        } else {
            u32 next = 0;
            // The countdown is looked at only when an animation ends, so it may have passed zero
            // by then. 0xFFFE, read as signed, is -2 and still starts animation 1.
            if (static_cast<s16>(self16(kCountdown)) <= 0) {
                setSelf16(kCountdown, 320);
                next = 1;
            }
            startStageAnimation(next);
        }
    }
    showNear(0);
}

// Type 11 subtype 1: only with a nonzero setting selector; else released unseen.
void startSelectorIdler() {
    commonStart();
    if (wordAt(WorkRamGlobals::kSettingRecord) == 0) {
        advanceState();
        return;
    }
    startStageAnimation(5);
    showNear(0x10);
}
void runSelectorIdler() {
    showNear(0x10);
}

// Type 14: pauses on flagged frames (variant 0) or picks a random next animation (variant 1).
void startPausingProp() {
    advanceState();
    // The order matters: the subtype is saved before the facing byte, which carries the variant,
    // overwrites it, and the facing is cleared last. Subtype 6 with facing 1 becomes base
    // animation 6, variant 1, facing 0.
    setSelf8(kBaseAnimation, self8(F::kObjectSubtype));
    setSelf8(F::kObjectSubtype, self8(F::kFacing));
    setSelf8(F::kStageYFlag, 1);
    setSelf8(F::kFacing, 0);
    setSelf16(F::kPaletteMode, 0);
    setSelf16(kCountdown, 0);
    setSelf16(kMarginWord, self8(F::kParameter) * 16u);
    startStageAnimation(self8(kBaseAnimation));
    showNear(self16(kMarginWord));
}
void pausingVariant() {
    const u16 word = self16(F::kFrameWord);
    if (word != 0) {
        const u8 extra = static_cast<u8>(randomByte() + byteAt(WorkRamGlobals::kLoopFrameCounter));
        // The frame word is byte-swapped and a random 0 to 255 is added. 0x2000 becomes 0x0020,
        // and with an extra of 0x15 the pause is 53 calls.
        setSelf16(kCountdown, static_cast<u16>(((word >> 8) | (word << 8)) + extra));
        // Cleared so that the held frame arms its pause once; otherwise the countdown would be
        // reloaded on each call and the animation would never step on.
        setSelf16(F::kFrameWord, 0);
    }
    if (self16(kCountdown) == 0)
        stepScene();
    else
        setSelf16(kCountdown, self16(kCountdown) - 1);
}
void randomVariant() {
    if (!animationEnded()) {
        stepScene();
        return;
    }
    // The bump is added to the saved base and not to the animation just played, so picks do not
    // add up: base 6 with bump 2 gives 8, whatever ran before.
    const u8 bump = read8(sceneData(SceneData::kSceneVariantBumpTable) + (randomByte() & 15u));
    startStageAnimation(self8(kBaseAnimation) + bump);
}
// Jumps take twice the row number, so variant 1 is passed as 2 and reaches randomVariant.
constexpr Routine kPausingVariantRows[] = {&pausingVariant, &randomVariant};
constexpr RoutineTable kPausingVariants{kPausingVariantRows, "scene type 14 variants"};
void runPausingProp() {
    kPausingVariants.jump(2 * static_cast<s32>(self8(F::kObjectSubtype)));
    showNear(self16(kMarginWord));
}

// Type 16: the sprite's animation alternates with a palette flash.
void startFlashProp() {
    commonStart();
    startStageAnimation(0);
    showNear(0x60);
}
void startFlash() {
    // Sprite and palette animations both run through kFramePointer. The sprite's frame is put
    // aside while the palette animation starts, then put back so that the sprite is what gets
    // shown. On a repeated flash the pointer already holds the kept frame, so saving it again
    // changes nothing.
    setSelf32(kKeptFrame, self32(F::kFramePointer));
    startPaletteAnimationOf(SceneData::kFlashPaletteAnimationsA, 0);
    setSelf32(kPaletteFrame, self32(F::kFramePointer));
    setSelf32(F::kFramePointer, self32(kKeptFrame));
}
void flashPropSprite() {
    if (!animationEnded()) {
        stepScene();
        return;
    }
    // One random bit decides between another round of the sprite animation and a flash.
    if ((randomByte() & 0x08) != 0) {
        startStageAnimation(0);
        return;
    }
    setSubState(2);
    startFlash();
}
void flashPropPalette() {
    if (!animationEnded()) {
        // The palette's frame is swapped in just for the step, and its new position saved. The
        // sprite holds its kept frame for the whole flash.
        setSelf32(F::kFramePointer, self32(kPaletteFrame));
        stepPalette();
        setSelf32(kPaletteFrame, self32(F::kFramePointer));
        setSelf32(F::kFramePointer, self32(kKeptFrame));
        return;
    }
    if ((randomByte() & 0x20) != 0) {
        // The sub-state stays 2, so the next call carries on with the new flash.
        startFlash();
        return;
    }
    setSubState(0);
    startStageAnimation(0);
}
constexpr Routine kFlashPropRows[] = {&flashPropSprite, &flashPropPalette};
constexpr RoutineTable kFlashPropSubStates{kFlashPropRows, "scene type 16 sub-states"};
void runFlashProp() {
    if (!frozen())
        kFlashPropSubStates.jump(subState());
    showNear(0x60);
}

// Type 20: a watcher that turns toward the nearer player and now and then plays its special.
void showWatcherFrame() {
    // kParameter is a byte offset from the first frame of the watching animation, 8 at the start
    // and after each special.
    startAnimationAt(self32(kKeptFrame) + self8(F::kParameter));
}
void newWatcherWait() {
    // Waits last from 64 to 319 calls.
    setSelf16(kCountdown, randomByte() + 0x40u);
}
void startWatcher() {
    commonStart();
    setSelf8(F::kParameter, 8);
    startStageAnimation(self8(F::kObjectSubtype));
    // Taken before showWatcherFrame, which needs this base address and may move the pointer off
    // it.
    setSelf32(kKeptFrame, self32(F::kFramePointer));
    showWatcherFrame();
    newWatcherWait();
    showNear(0x20);
}
void runWatcher() {
    if (!frozen()) {
        // A countdown of 0 means the special is playing; any other value means the watcher is
        // waiting. The end of the special must therefore set a new wait, or it would never watch
        // again.
        if (self16(kCountdown) == 0) {
            if (!animationEnded()) {
                stepScene();
            } else {
                setSelf8(F::kParameter, 8);
                showWatcherFrame();
                newWatcherWait();
            }
        } else {
            setSelf16(kCountdown, self16(kCountdown) - 1);
            if (self16(kCountdown) == 0) {
                startStageAnimation(self8(F::kObjectSubtype) + 1u);
            } else if (self8(F::kFrameTimer) != 0) {
                // stepScene is not called during the wait, so the frame timer is counted down here
                // and spaces out the looks at the players.
                setSelf8(F::kFrameTimer, self8(F::kFrameTimer) - 1);
            } else {
                pickNearerPlayerZone();
                // pickNearerPlayerZone answers through flagResult; on 0 the current frame is left
                // running.
                if (gCpu.flagResult != 0)
                    showWatcherFrame();
            }
        }
    }
    showNear(0x20);
}

// Type 21: shows up now and then at one of a few places; its wait runs on while frozen.
void newAppearWait() {
    const u8 wait =
        read8(sceneData(SceneData::kSceneAppearWaitTable) + (byteAt(WorkRamGlobals::kLoopFrameCounter) & 3u));
    setSelf8(kWaitByte, (randomByte() & 15u) + wait);
}
void startAppearing() {
    advanceState();
    setSelf16(F::kPaletteMode, 0);
    setSelf8(F::kStageYFlag, 1);
    setSelf16(F::kY, 0x43);
    newAppearWait();
}
void appearingWait() {
    // Counted before the test, so a wait of 1 ends on this call, while 0 would wrap to 255 and
    // take 256 calls.
    setSelf8(kWaitByte, self8(kWaitByte) - 1);
    if (self8(kWaitByte) != 0)
        return;
    setSubState(2);
    // Bits 5 to 8 of the video word pick one of 16 rows of two x positions. 0x0065 gives row 3,
    // and with column 1 the word at byte 14 is read.
    const u32 row = (wordAt(WorkRamGlobals::kVideoValues) >> 5) & 15u;
    const u32 column = (randomByte() >> 1) & 1u;
    setSelf16(F::kX, read16(sceneData(SceneData::kSceneAppearPlaceTable) + 4 * row + 2 * column));
    startStageAnimation(5);
    showNear(0x20);
}
void appearingShow() {
    if (!animationEnded()) {
        stepScene();
        showNear(0x20);
        return;
    }
    // Nothing is shown on this call or during the wait that follows.
    setSubState(0);
    newAppearWait();
}
constexpr Routine kAppearingRows[] = {&appearingWait, &appearingShow};
constexpr RoutineTable kAppearingSubStates{kAppearingRows, "scene type 21 sub-states"};
void runAppearing() {
    kAppearingSubStates.jump(subState());
}

// Each table pairs a start routine with the one for later frames. The flicker's second row is
// showFlicker itself, so its animation is never stepped here.
SCENE_STATES(kPropStates, &startProp, &runProp)
SCENE_STATES(kSelectorPropStates, &startSelectorProp, &runSelectorProp)
SCENE_STATES(kFlickerStates, &startFlicker, &showFlicker)
SCENE_STATES(kIdlerStates, &startIdler, &runIdler)
SCENE_STATES(kSelectorIdlerStates, &startSelectorIdler, &runSelectorIdler)
SCENE_STATES(kPausingPropStates, &startPausingProp, &runPausingProp)
SCENE_STATES(kFlashPropStates, &startFlashProp, &runFlashProp)
SCENE_STATES(kWatcherStates, &startWatcher, &runWatcher)
SCENE_STATES(kAppearingStates, &startAppearing, &runAppearing)

void runIdlerSubtype0() {
    kIdlerStates.jump(self8(F::kRoutine));
}
void runIdlerSubtype1() {
    kSelectorIdlerStates.jump(self8(F::kRoutine));
}
// Type 11 is dispatched twice: by subtype here, then by routine number in the table of that
// subtype.
constexpr Routine kIdlerSubtypeRows[] = {&runIdlerSubtype0, &runIdlerSubtype1};
constexpr RoutineTable kIdlerSubtypes{kIdlerSubtypeRows, "scene type 11 subtypes"};

} // namespace

} // namespace board::scene

namespace board {

void runScenePropType() {
    scene::kPropStates.jump(self8(scene::F::kRoutine));
}
void runSceneSelectorPropType() {
    scene::kSelectorPropStates.jump(self8(scene::F::kRoutine));
}
void runSceneFlickerType() {
    scene::kFlickerStates.jump(self8(scene::F::kRoutine));
}
void runSceneIdlerType() {
    scene::kIdlerSubtypes.jump(2 * static_cast<s32>(self8(scene::F::kObjectSubtype)));
}
void runScenePausingPropType() {
    scene::kPausingPropStates.jump(self8(scene::F::kRoutine));
}
void runSceneFlashPropType() {
    scene::kFlashPropStates.jump(self8(scene::F::kRoutine));
}
void runSceneWatcherType() {
    scene::kWatcherStates.jump(self8(scene::F::kRoutine));
}
void runSceneAppearingType() {
    scene::kAppearingStates.jump(self8(scene::F::kRoutine));
}

} // namespace board
