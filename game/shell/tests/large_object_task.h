#pragma once

#include "game/program/base/cpu_registers.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/ending/ending.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/flow/tasks/task_system.h"

// The body of a test task that shows large objects alone: blank layers and an empty pool, then
// `putUp` creates what it shows; every frame after, the endings' text colours, the large objects
// and the display list. Never returns.
inline void showLargeObjects(void (*putUp)()) {
    using namespace board;
    clearLayerA();
    clearLayerB();
    clearLayerC();
    setupLargeObjectPool();
    putUp();
    for (;;) {
        write8(workRamGlobal(WorkRamGlobals::kSceneBrightness), 1);
        gCpu.A1 = read32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase));
        copyFixedScenePalettes();
        runLargeObjects();
        buildObjectDisplayList();
        gCpu.D0 = 1;
        sleepTask();
    }
}
