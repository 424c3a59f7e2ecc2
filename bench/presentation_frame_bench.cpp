// One frame of the attract presentation at its busiest: a slot-1 scene fading video set A out of
// white over all 128 palettes, the panorama of slot 2 fading set B in over all of its, both sets'
// display values written, and the objects and the display list.

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/bars/fight_bar_data.h"
#include "game/program/flow/displays/display_data.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/presentation/presentation.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/flow/screens/screen_data.h"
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

} // namespace

BENCHMARK_MAIN();
