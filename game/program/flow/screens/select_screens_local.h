#pragma once

// Local to the select screens (character select, story, versus, stage introduction): the helpers
// their files share.

#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/screens/select_screens.h"

#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/host_link.h"
#include "game/program/base/sound_memory.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/flow/palettes/palette_brightness.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/play/button_presses.h"
#include "game/program/flow/play/match_setup.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/play/player_entry.h"
#include "game/program/flow/screens/backdrop_controller.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/player_records.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

#include <algorithm>
#include <utility>

namespace board::selectscreens {

inline void advanceWord(s32 offset) {
    setWordAt(offset, wordAt(offset) + 2);
}

inline u8 freeEffects() {
    return byteAt(WorkRamGlobals::kEffectPoolCount);
}

// The screens' palette bases and the two palette words they share.
inline void setScreenPaletteBases() {
    setPaletteBases(kPaletteRamOffset, false);
    setWordAt(WorkRamGlobals::kLayerControlValue, 0x1B0E);
    setWordAt(WorkRamGlobals::kPriorityWord, 0x2461);
}

// The next part of a pre-match screen, with its counter, step and entry locks cleared.
inline void startNextScreenPart() {
    advanceWord(WorkRamGlobals::kLowerState1);
    setWordAt(WorkRamGlobals::kScreenArrivalBits, 0);
    setLongAt(WorkRamGlobals::kLowerState2, 0);
    clearBytesAt({WorkRamGlobals::kEntryLock, WorkRamGlobals::kEntryLock2, WorkRamGlobals::kScreenSkip});
}

// A pre-match screen's layers (or two frames without them), its palettes at full brightness.
inline void showMatchScreenLayers() {
    if (byteAt(WorkRamGlobals::kScreenBusy) != 0)
        writeSelectLayers();
    else
        flipAndWaitTwoFrames();
    setLongAt(WorkRamGlobals::kVideoBases, boardAddress(0x20000));
    setScreenPaletteBases();
    setFullBrightness();
    loadThemePalettesForMatch();
}

inline void requestScreenMusic(u32 request) {
    gCpu.D0 = request;
    requestMusic();
}

inline BoardAddress storyRecord() {
    return (byteAt(WorkRamGlobals::kHumanSides) & 1) != 0 ? recordAt(0) : recordAt(1);
}

// The theme palettes of the 11-palette table from `first` on into palette `to`.
inline void copyThemePalettes(u32 table, u32 perTheme, u32 first, u32 count, u32 to) {
    const u32 theme = std::min<u32>(wordAt(WorkRamGlobals::kTheme), kThemeCount - 1);
    gCpu.A0 = screenData(table + 32 * (perTheme * theme + first));
    gCpu.A1 = boardAddress(paletteOffset(to));
    gCpu.D7 = count - 1;
    copyPalettesBright();
}

inline bool newPressOfHuman() {
    newPressHuman();
    return gCpu.D0 != 0;
}

} // namespace board::selectscreens
