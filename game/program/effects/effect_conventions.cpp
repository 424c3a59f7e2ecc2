/*
 * Small steps shared by the effect types: loading the owner, animating, displaying, moving, and
 * testing whether an effect may run. All act on the object in A6.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/animation_steps.h"

namespace board {

using namespace effects;

void loadEffectOwner() {
    gCpu.A4 = ownerOf(gCpu.A6);
}

void playEffectOnceThenRelease() {
    // Tested before stepping, so the last frame is still displayed and the routine advances on the
    // following call.
    if (self8(EffectField::kAnimationEnded) != 0) {
        advanceRoutine();
        return;
    }
    stepEffectAnimation();
    displayEffect();
}

void showEffectUnchanged() {
    displayEffect();
}

void animateInPlace() {
    stepEffectAnimation();
    displayEffectIfOnScreen();
}
void moveByVelocity() {
    setSelf32(EffectField::kPosX, self32(EffectField::kPosX) + self32(EffectField::kVelX));
    setSelf32(EffectField::kPosY, self32(EffectField::kPosY) + self32(EffectField::kVelY));
}

namespace effects {

// Guards that end the effect come before the freeze, so a frozen effect still ends. On Ended the
// routine has already been advanced, and the caller should do no more with the object this frame.
GuardOutcome testEffectGuards(u8 guards, u32 keptSlotField) {
    if ((guards & kGuardEffectStop) != 0 && byteAt(WorkRamGlobals::kEffectStopFlag) != 0) {
        advanceRoutine();
        return GuardOutcome::Ended;
    }
    if ((guards & kGuardOwnerSlot) != 0 &&
        read8(ownerOf(gCpu.A6) + PlayerField::kCharacterSlot) != self8(keptSlotField)) {
        advanceRoutine();
        return GuardOutcome::Ended;
    }
    if ((guards & kGuardActionFreeze) != 0 && byteAt(WorkRamGlobals::kActionFreeze) != 0)
        return GuardOutcome::ShowOnly;
    return GuardOutcome::Run;
}

} // namespace effects

} // namespace board
