// One frame of the attract presentation at its busiest: a slot-1 scene fading video set A out of
// white over all 128 palettes, the panorama of slot 2 fading set B in over all of its, both sets'
// display values written, and the objects and the display list. And the title's busiest objects:
// the break-up rewriting its 248 sprite places beside 20 flying letters and their followers.

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/flow/bars/fight_bar_data.h"
#include "game/program/flow/displays/display_data.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/presentation/presentation.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/services/object_pools.h"
#include "game/program/flow/services/services_data.h"
#include "game/program/flow/tasks/task_data.h"

#include <benchmark/benchmark.h>

namespace {

using namespace board;

void setWord(s32 offset, u16 value) {
    write16(workRamGlobal(offset), value);
}

void setUpPresentation() {
    clearBoardMemory();
    removeInstalledConvertedData();
    registerFlowData();
    registerServicesData();
    registerDisplayData();
    registerGameFlowData();
    registerFightBarData();
    registerScreenData();
    registerPresentationData();
    loadConvertedGameData();
    gCpu = {};
    gCpu.A5 = kA5Address;
    completeObjectReset();
    write8(workRamGlobal(WorkRamGlobals::kHalfCounter), 0);
    setWord(WorkRamGlobals::kSubMode, 2);
    setWord(WorkRamGlobals::kScriptPosition, 12 * 50); // the script's last step, never reached
    setWord(WorkRamGlobals::kScene1, 0);
    setWord(WorkRamGlobals::kParameter1, 2);
    setWord(WorkRamGlobals::kScene2, 12);
    write32(workRamGlobal(WorkRamGlobals::kSlot1State), 0);
    write32(workRamGlobal(WorkRamGlobals::kSlot2State), 0);
    for (u32 i = 0; i < 3; ++i)
        runAttractPresentation(); // black frames and set-ups
    for (s32 g = 0; g < 4; ++g) {
        write32(workRamGlobal(WorkRamGlobals::kFadeMasksA + 4 * g), 0xFFFFFFFF);
        write32(workRamGlobal(WorkRamGlobals::kFadeMasksB + 4 * g), 0xFFFFFFFF);
    }
}

// Both fades restarted so that every frame is a full fade step.
void keepFading() {
    write8(workRamGlobal(WorkRamGlobals::kSlot1State), 2);
    write8(workRamGlobal(WorkRamGlobals::kSlot1Sub), 2);
    setWord(WorkRamGlobals::kFadeLevelA, 0x0FFF);
    setWord(WorkRamGlobals::kFadeStepA, static_cast<u16>(-128));
    write8(workRamGlobal(WorkRamGlobals::kSlot2State), 2);
    write8(workRamGlobal(WorkRamGlobals::kSlot2Sub), 10);
    setWord(WorkRamGlobals::kFadeLevelB, 0);
    setWord(WorkRamGlobals::kFadeStepB, 256);
}

void BM_PresentationFrameWithBothSetsFading(benchmark::State& state) {
    setUpPresentation();
    for (auto _ : state) {
        keepFading();
        runAttractPresentation();
        showPresentationSetB();
        benchmark::DoNotOptimize(read16(boardAddress(0x3E000 + 2)));
    }
}
BENCHMARK(BM_PresentationFrameWithBothSetsFading)->Unit(benchmark::kMicrosecond);

BoardAddress takeTitlePiece(u8 subtype, u8 variant, u8 parameter) {
    takeEffectObject();
    const BoardAddress e = gCpu.A4;
    write8(e + EffectField::kActive, 1);
    write8(e + EffectField::kObjectType, 55);
    write8(e + EffectField::kObjectSubtype, subtype);
    write8(e + TitlePieceField::kLetterVariant, variant);
    write8(e + TitlePieceField::kChainPlace, parameter);
    return e;
}

// Title variant 1: the four letters' chains (the leaders flying their legs, the followers on their
// trails) and the scene's four other pieces, with the break-up held standing so that every frame
// rewrites all 248 of its sprite places.
void BM_TitleBreakUpWithTwentyFlyingLetters(benchmark::State& state) {
    clearBoardMemory();
    removeInstalledConvertedData();
    registerServicesData();
    registerEffectsData();
    loadConvertedGameData();
    gCpu = {};
    gCpu.A5 = kA5Address;
    setupEffectPool();
    write8(workRamGlobal(WorkRamGlobals::kAlternateLabels), 1);
    for (u8 subtype = 0; subtype < 4; ++subtype) {
        BoardAddress previous = 0;
        for (u8 place = 0; place < 4; ++place) {
            const BoardAddress e = takeTitlePiece(subtype, 2, place);
            if (previous != 0)
                write16(e + EffectField::kOwner, wordFromAddress(previous));
            previous = e;
        }
    }
    for (u8 subtype = 4; subtype < 8; ++subtype)
        takeTitlePiece(subtype, 2, 0);
    const BoardAddress breakUp = takeTitlePiece(10, 3, 0);
    runEffectObjects();
    for (auto _ : state) {
        write8(breakUp + TitlePieceField::kCountdown, 16);
        write8(workRamGlobal(WorkRamGlobals::kSelectEnded), 0); // the scene lets the letters fly on
        runEffectObjects();
        benchmark::DoNotOptimize(read16(workRamGlobal(WorkRamGlobals::kLogoSpriteCoordinates) + 4 * 247));
    }
}
BENCHMARK(BM_TitleBreakUpWithTwentyFlyingLetters)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
