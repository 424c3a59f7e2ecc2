/*
 * Drives one smoke puff object as a small state machine picked by its routine value: set up once,
 * run each frame, then release. Set-up clears the speed, swing and frame count and picks a random
 * acceleration. Each run frame adds the speed to Y, widens the swing and puts X that far to one
 * side of the stored base.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

namespace {

using PuffF = SmokePuffField;

constexpr u32 kSwingGrowth = 0xC000; // 0.75 pixel a frame

void startSmokePuff() {
    advanceRoutine();
    setSelf16(PuffF::kPaletteMode, 0);
    setSelf8(PuffF::kShowDuringOverride, 1);
    setSelf16(PuffF::kSpriteAttributeOr2, 0x6000);
    setSelf16(PuffF::kBaseXWhole, self16(PuffF::kX));
    setSelf16(PuffF::kY, static_cast<u16>(self16(PuffF::kY) + 8));
    setSelf32(PuffF::kRiseSpeed, 0);
    // The mask leaves 0, 0x10, 0x20 or 0x30, so the acceleration is 0, 1/16, 1/8 or 3/16 pixel per
    // frame squared in 16.16. At 0 the puff keeps its height.
    setSelf32(PuffF::kRiseAccel, static_cast<u32>(randomByte() & 0x30) * 0x100);
    setSelf32(PuffF::kSwing, 0);
    setSelf16(PuffF::kFramesRun, 0);
    startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), self8(PuffF::kAnimation));
}

// The swing's side follows the frame count and the slot, so neighbouring puffs swing apart.
void runSmokePuff() {
    if (self8(PuffF::kAnimationEnded) != 0)
        return advanceRoutine();
    const u16 frames = static_cast<u16>(self16(PuffF::kFramesRun) + 1);
    setSelf16(PuffF::kFramesRun, frames);
    setSelf32(PuffF::kPosY, self32(PuffF::kPosY) + self32(PuffF::kRiseSpeed));
    setSelf32(PuffF::kRiseSpeed, self32(PuffF::kRiseSpeed) + self32(PuffF::kRiseAccel));
    const u32 swing = self32(PuffF::kSwing) + kSwingGrowth;
    setSelf32(PuffF::kSwing, swing);
    // The frame count flips the low bit each frame, so with a fixed loop counter X lands 0.75
    // pixel to one side, then 1.5 to the other.
    const u8 parity =
        static_cast<u8>((frames & 0xFF) + read8(workRamGlobal(WorkRamGlobals::kObjectLoopCounter)));
    setSelf32(PuffF::kPosX, self32(PuffF::kBaseX) + ((parity & 1) != 0 ? 0u - swing : swing));
    stepEffectAnimation();
    displayEffectIfOnScreen();
}

constexpr Routine kSmokePuffRows[] = {&startSmokePuff, &runSmokePuff, &releaseEffectObject,
                                      &releaseEffectObject};
constexpr RoutineTable kSmokePuffTable{kSmokePuffRows, "effect type 15"};

} // namespace

void runEffectType15() {
    kSmokePuffTable.jump(self8(PuffF::kRoutine));
}

} // namespace board
