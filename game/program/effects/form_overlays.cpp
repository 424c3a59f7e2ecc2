#include "game/program/base/routine_table.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/prop_effects_data.h"

#include <iterator>

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace form_overlays {
namespace {

using F = FormOverlayField;
using CP = CharacterPropsData;

// The overlays of slot 16 that wait for their owner's frame event byte +0x35.

u8 ownerEvent() {
    return read8(ownerOf(gCpu.A6) + F::kFrameByte35);
}
void overlayAnimation(u32 number) {
    setSelf8(F::kAnimation, static_cast<u8>(number));
    startEffectAnimation(propEffectsData(CP::kEffect61Animations), number);
}
void stepAndShow() {
    stepEffectAnimation();
    displayEffect();
}

void startPlain() {
    setSelf8(F::kDisplayPriority, 0);
    startEffectAnimation(propEffectsData(CP::kEffect61AnimationsB), 1);
}
void startBrightClosing() {
    setSelf8(F::kPaletteNumber, self8(F::kPaletteNumber) + 3);
    setSelf8(F::kDisplayPriority, 4);
    overlayAnimation(0x89);
}
void startClosing() {
    setSelf8(F::kDisplayPriority, 4);
    overlayAnimation(0x8B);
}
void startFlash() {
    setSelf16(F::kSpriteAttributeOr2, 0x6000);
    setSelf8(F::kPaletteMode, 0);
    setSelf8(F::kDisplayPriority, 2);
    startEffectAnimation(propEffectsData(CP::kCommonEffectAnimations), 0x15);
}

// Sub-state 0 of every subtype but 10: unseen until the owner raises its event byte.
bool waiting() {
    if (self8(F::kSubState) != 0)
        return false;
    if (ownerEvent() != 0)
        setSelf8(F::kSubState, 2);
    return true;
}
// 0, 8: seen exactly while the event byte stays raised.
void runWhileRaised() {
    if (waiting())
        return;
    if (ownerEvent() == 0)
        return advanceRoutine();
    stepAndShow();
}
// 2, 4: the next animation, played once, when the byte falls.
void runCloseOnFall() {
    if (waiting())
        return;
    if (self8(F::kSubState) == 4)
        return playEffectOnceThenRelease();
    if (ownerEvent() == 0) {
        setSelf8(F::kSubState, 4);
        overlayAnimation(self8(F::kAnimation) + 1u);
    }
    stepAndShow();
}
// On a frame where the end flag is set the countdown of 1 drops; at its second such frame, true.
bool secondEndFrame() {
    if (self8(F::kAnimationEnded) == 0)
        return false;
    const u8 left = static_cast<u8>(self8(F::kCountdown) - 1);
    setSelf8(F::kCountdown, left);
    return static_cast<s8>(left) < 0;
}
// 6: two closing animations, then its last frame held until the round ends.
void runSequence() {
    if (waiting())
        return;
    switch (self8(F::kSubState)) {
    case 2:
        if (ownerEvent() == 0) {
            setSelf8(F::kSubState, 4);
            setSelf8(F::kCountdown, 1);
            setSelf8(F::kPaletteNumber, self8(F::kPaletteNumber) - 3);
            overlayAnimation(0x8D);
        }
        return stepAndShow();
    case 4:
        if (secondEndFrame()) {
            setSelf8(F::kSubState, 6);
            setSelf8(F::kCountdown, 1);
            overlayAnimation(0x8E);
        }
        return stepAndShow();
    case 6:
        if (secondEndFrame())
            setSelf8(F::kSubState, 8);
        return stepAndShow();
    default:
        return showEffectUnchanged();
    }
}

constexpr Routine kStartRows[] = {&startPlain,         &startBrightClosing, &startClosing,
                                  &startBrightClosing, &startClosing,       &startFlash};
constexpr RoutineTable kStarts{kStartRows, "effect type 61 starts"};
constexpr Routine kRunRows[] = {&runWhileRaised, &runCloseOnFall, &runCloseOnFall,
                                &runSequence,    &runWhileRaised, &playEffectOnceThenRelease};
constexpr RoutineTable kRuns{kRunRows, "effect type 61 runs"};

void startOverlay() {
    const u8 subtype = self8(F::kObjectSubtype);
    if (subtype >= 2 * std::size(kStartRows) || (subtype & 1) != 0)
        return kStarts.jump(subtype); // bad data: reported, nothing changed
    const BoardAddress owner = gCpu.A4;
    setRoutine(2);
    setSelf8(F::kShowDuringOverride, 1);
    setSelf8(F::kKeptSlot5F, read8(owner + PlayerField::kCharacterSlot));
    setSelf32(F::kSpriteAttributeOr, read32(owner + F::kSpriteAttributeOr));
    setSelf16(F::kPaletteMode, read16(owner + F::kPaletteMode));
    setSelf8(F::kCoordinateFrame, read8(owner + F::kCoordinateFrame));
    setSelf8(F::kFacing, read8(owner + F::kFacing));
    setSelf16(F::kWord26, read16(owner + F::kWord26));
    setSelf16(F::kSpriteAttributeOr2, guestSpriteAttribute(self8(F::kAttributeIndex)));
    const s16 dx = static_cast<s16>(self16(F::kOffsetX));
    const bool right = (self8(F::kFacing) & 1) != 0;
    setSelf16(F::kX, static_cast<u16>(read16(owner + F::kX) + (right ? -dx : dx)));
    setSelf16(F::kY, static_cast<u16>(read16(owner + F::kY) + self16(F::kOffsetY)));
    kStarts.jump(subtype);
}
void runOverlay() {
    if (testEffectGuards(kGuardEffectStop | kGuardOwnerSlot) != GuardOutcome::Run)
        return;
    kRuns.jump(self8(F::kObjectSubtype));
}

constexpr char kType61[] = "effect type 61";

} // namespace
} // namespace form_overlays

void runEffectType61() {
    loadEffectOwner();
    runEffectRows<form_overlays::kType61, &form_overlays::startOverlay, &form_overlays::runOverlay>();
}

} // namespace board
