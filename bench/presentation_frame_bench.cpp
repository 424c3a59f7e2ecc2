// One frame of the attract presentation at its busiest: a slot-1 scene fading video set A out of
// white over all 128 palettes, the panorama of slot 2 fading set B in over all of its, both sets'
// display values written, and the objects and the display list. And the title's busiest objects:
// the break-up rewriting its 248 sprite places beside 20 flying letters and their followers. And a
// scripted scene whose cast holds all 32 effect records (target: under 83 microseconds a frame).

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
#include "game/program/flow/ending/ending.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/presentation/presentation.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/tasks/task_data.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/services_data.h"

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

// A scene's list of 32 members that all last: floaters, players and swingers of types 73 and 75, a
// leader and its followers on a trail, a host actor with its companion, a pacer and an alternator,
// palette animators, a picture fading to white and a walking figure, sliding panels and pictures,
// and bobbing props, all at scene phase 1.
void BM_SceneCastHoldingEveryEffectRecord(benchmark::State& state) {
    clearBoardMemory();
    removeInstalledConvertedData();
    registerServicesData();
    registerEffectsData();
    loadConvertedGameData();
    gCpu = {};
    gCpu.A5 = kA5Address;
    setupEffectPool();
    write32(workRamGlobal(WorkRamGlobals::kPaletteBase), boardAddress(kPaletteRamOffset));
    struct Member {
        u8 type, subtype, slot;
        s16 x, y, targetX, targetY, vx, vy;
    };
    const Member kinds[] = {
        {73, 3, 0, 100, 80, 0, 0, 0, 0x80},
        {73, 0, 0, 120, 90, 0, 0, 0, 0},
        {73, 24, 0, 140, 60, 0, 0, 0, 0x100},
        {75, 3, 3, 160, 40, 0, 0, 0, 0x80},
        {75, 71, 3, 20, 40, 0, 0, 0x40, 0},
        {75, 70, 3, 20, 40, 0, 0, 0, 0},
        {75, 77, 3, 200, 40, 0, 0, 0, 0},
        {76, 0, 0, 0, 0, 0, 0, 0, 0},
        {72, 1, 0, 0, 0, 0, 0, 0, 0},
        {78, 0, 0, 0, 100, 0x7000, 0, 0x10, 0},
        {74, 0, 0, 0, 120, 0x7000, 0, 0x10, 0},
        {80, 13, 0, 60, 10, 0, 30, 0, 0x400},
        {75, 35, 3, 100, 40, 50, 200, 0x100, 0},
        {75, 50, 3, 240, 40, 0, 0, 0, 0},
        {79, 3, 0, 180, 100, 0, 0, -0x100, 0},
        {79, 10, 0, 40, 60, 0, 0, 0x80, 0},
    };
    const BoardAddress list = workRamGlobal(-0x6000);
    write16(list, 2);
    for (u32 n = 0; n < 32; ++n) {
        const Member& m = kinds[n % (sizeof kinds / sizeof kinds[0])];
        const BoardAddress r = list + 2 + 32 * n;
        for (u32 i = 0; i < 32; ++i)
            write8(r + i, 0);
        write8(r + 0, m.type);
        write8(r + 1, m.subtype);
        write8(r + 3, 1);
        write16(r + 8, static_cast<u16>(m.x));
        write16(r + 0x0A, static_cast<u16>(m.y));
        write16(r + 0x0C, static_cast<u16>(m.targetX));
        write16(r + 0x0E, static_cast<u16>(m.targetY));
        write16(r + 0x10, static_cast<u16>(m.vx));
        write16(r + 0x12, static_cast<u16>(m.vy));
        write8(r + 0x19, 0xFF);                   // never ends
        write8(r + 0x1D, static_cast<u8>(n % 8)); // the followers' delays
        write8(r + 0x1E, 1);                      // on the second trail
        write8(r + 0x1F, m.slot);
    }
    write8(list + 2 + 32 * 32, 0xFF);
    write8(workRamGlobal(WorkRamGlobals::kSceneNumber), 5);
    write16(workRamGlobal(WorkRamGlobals::kSettingRecord), 0);
    writeConvertedLong(kSceneTablesOffset + 3 * kSceneCount * 4 + 4 * 5, list);
    write8(workRamGlobal(WorkRamGlobals::kObjectListNumber), 1);
    createSceneObjects();
    write16(workRamGlobal(WorkRamGlobals::kScenePhase), 1);
    for (auto _ : state) {
        gCpu.D1 = 0;
        resetDisplayLists();
        runEffectObjects();
        benchmark::DoNotOptimize(read16(workRamGlobal(WorkRamGlobals::kScenePoseRecord)));
    }
    state.counters["members"] =
        static_cast<double>(32 - read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)));
}
BENCHMARK(BM_SceneCastHoldingEveryEffectRecord)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
