/*
 * Plays the closing sequence of team and series modes, one step a pass. runSpecialEnding picks the
 * main state by kMatchState: set-up, the sequence, then endScene. Within the sequence kRoundState
 * selects the step and kRoundCountdown holds the wait, so a step does its work once and the step
 * after it counts down the time it asked for. Both state words are offsets into routine tables and
 * move by 2 a row. Many of the routines called take their arguments from the gCpu registers.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/message_displays.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/ending/ending.h"
#include "game/program/flow/ending/ending_local.h"
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/play/attract_flow.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/flow/screens/select_screens.h"
#include "game/program/players/attached_objects.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"
#include "game/program/services/tile_fills.h"

namespace board {

using namespace ending;

namespace {

constexpr u32 kSpecialBackdropPalette = kPaletteRamOffset + 32 * 127;

// The countdown is for the step being entered: sequenceOpen passes 360, and sequenceDarken is the
// one that waits it out before it does anything.
void nextSequenceState(u16 countdown) {
    setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
    setWordAt(WorkRamGlobals::kRoundCountdown, countdown);
}
// The countdown step: true once it goes below 0.
bool sequenceCountdownDone() {
    // The decrement comes before the signed test, so a countdown of 30 gives 29 on the first pass
    // and -1 on the 31st, the pass that acts.
    setWordAt(WorkRamGlobals::kRoundCountdown, wordAt(WorkRamGlobals::kRoundCountdown) - 1);
    return static_cast<s16>(wordAt(WorkRamGlobals::kRoundCountdown)) < 0;
}
void backdropColour(u32 colour) {
    gCpu.A1 = boardAddress(kSpecialBackdropPalette);
    gCpu.D0 = colour;
    fillBackdropPalette();
}
void effect38(u32 routine) {
    gCpu.D0 = routine;
    dispatchEffect38Routine();
}
// Colours of `source` into palette `palette` of palette RAM, each keeping its brightness nibble.
void paletteKeepingBrightness(u32 palette, BoardAddress source) {
    // Bits 12-15 stay those of the destination: 0x3123 there and 0x0456 in the source give 0x3456.
    const BoardAddress to = boardAddress(kPaletteRamOffset + 32 * palette);
    for (u32 c = 0; c < 16; ++c)
        write16(to + 2 * c,
                static_cast<u16>((read16(to + 2 * c) & 0xF000) | (read16(source + 2 * c) & 0x0FFF)));
}
void setScrollWords(u16 y2, u16 y3) {
    setWordAt(WorkRamGlobals::kLayer2X, 0x40);
    setWordAt(WorkRamGlobals::kLayer2Y, y2);
    setWordAt(WorkRamGlobals::kLayer3X, 0x40);
    setWordAt(WorkRamGlobals::kLayer3Y, y3);
}

// In team mode either side's character in slot 2 is enough; otherwise the winner's record alone
// decides.
bool slot2Involved() {
    if (byteAt(WorkRamGlobals::kTeamMode) != 0) {
        return read8(recordAt(0) + PlayerField::kCharacterSlot) == 2 ||
               read8(recordAt(1) + PlayerField::kCharacterSlot) == 2;
    }
    return read8(winnerRecord() + PlayerField::kCharacterSlot) == 2;
}

void sequenceOpen() {
    nextSequenceState(360);
    setPaletteBases(kPaletteRamOffset, false);
    for (auto [layer, fill] : {std::pair<u32, Routine>{kTileLayer1Offset, &fillLayer1Cells},
                               std::pair<u32, Routine>{kTileLayer2Offset, &fillLayer2Cells}}) {
        gCpu.D0 = 15;
        gCpu.D1 = 0;
        gCpu.A1 = boardAddress(layer);
        fill();
    }
    gCpu.D0 = 0x43;
    gCpu.A1 = boardAddress(0x28000);
    writeTileScreenSmall();
    gCpu.D0 = 0x44;
    gCpu.A1 = boardAddress(0x28100);
    writeTileScreenSmall();
    backdropColour(0);
    effect38(5);
    effect38(6);
    if (slot2Involved()) {
        setByteAt(WorkRamGlobals::kKnockOutIntensity, 4);
        setByteAt(WorkRamGlobals::kKnockOutKind, 7);
    } else {
        static constexpr u8 kClosingVariants[3] = {6, 4, 8}; // by level + 1
        // The level is a signed byte, so 0xFF reads as -1 and picks index 0, variant 6; level 0
        // gives 4 and level 1 gives 8. Other levels fall back to index 1, which keeps the read
        // inside the table.
        const s32 level = static_cast<s8>(read8(winnerRecord() + PlayerField::kGaugeLevel)) + 1;
        setByteAt(WorkRamGlobals::kKnockOutIntensity, kClosingVariants[level >= 0 && level < 3 ? level : 1]);
        setByteAt(WorkRamGlobals::kKnockOutKind, 0);
    }
    spawnKnockOutEffect();
    loadFightPlayerPalettesBright();
}
// Returns early until the opening's 360 has run out, then works once, because nextSequenceState
// moves on to sequenceScreens. The later steps follow the same pattern.
void sequenceDarken() {
    if (!sequenceCountdownDone())
        return;
    nextSequenceState(30);
    setWordAt(WorkRamGlobals::kLayerControlValue, 0x1B0E);
    setWordAt(WorkRamGlobals::kPriorityWord, 0x2461);
    setByteAt(WorkRamGlobals::kLayerOverride, 0);
    backdropColour(0);
    setPaletteBases(kSwitchedPaletteBlockOffset, false);
    gCpu.D0 = 2;
    requestMusic();
    startBrightnessFadeOut();
}
void sequenceScreens() {
    if (!sequenceCountdownDone())
        return;
    nextSequenceState(30);
    setScrollWords(0x300, 0x700);
    writeVersusLayers();
    loadThemePalettes();
}
void sequenceRoll() {
    if (!sequenceCountdownDone())
        return;
    nextSequenceState(3420);
    createStaffRollVertical();
    // Palette 29 is changed in palette RAM before setPaletteBases goes back to that block from the
    // switched one, which sequenceDarken had selected.
    paletteKeepingBrightness(29, presentationData(kFixedScenePalettesOffset));
    setPaletteBases(kPaletteRamOffset, false);
    startBrightnessFadeIn();
}
void sequenceRollOut() {
    if (!sequenceCountdownDone())
        return;
    nextSequenceState(30);
    setPaletteBases(kSwitchedPaletteBlockOffset, false);
    startBrightnessFadeOut();
}
void sequenceTitle() {
    if (!sequenceCountdownDone())
        return;
    nextSequenceState(180);
    setPaletteBases(kPaletteRamOffset, false);
    setScrollWords(0x100, 0x700);
    gCpu.A1 = boardAddress(0x20850);
    gCpu.D1 = 0;
    drawTitleLogoColumn();
    paletteKeepingBrightness(33, presentationData(kPresentationPalettesOffset + 32 * 33));
    // Cleared first so that 0 stands when takeLargeObject finds no free object; otherwise the word
    // ends up holding the sign's address. The rest of the step goes on either way.
    setWordAt(WorkRamGlobals::kLowerCountdown2, 0);
    takeLargeObject();
    if (gCpu.flagResult != 0) {
        write8(gCpu.A4 + ObjectHeader::kActive, 1);
        write8(gCpu.A4 + ObjectHeader::kObjectType, kLargeMessageSign);
        write8(gCpu.A4 + ObjectHeader::kObjectSubtype, 1);
        write8(gCpu.A4 + MessageSignField::kBlink, 0);
        write8(gCpu.A4 + MessageSignField::kMessage, 0);
        setWordAt(WorkRamGlobals::kLowerCountdown2, wordFromAddress(gCpu.A4));
    }
    effect38(0);
    effect38(4);
    startBrightnessFadeIn();
}
void sequenceJingle() {
    if (!sequenceCountdownDone())
        return;
    nextSequenceState(300);
    gCpu.D1 = 0xDA;
    gCpu.D2 = kCentredPan;
    gCpu.D3 = 7;
    enqueueSoundRequest();
}
void sequenceEnd() {
    if (!sequenceCountdownDone())
        return;
    setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
    setWordAt(WorkRamGlobals::kStateCountdown, 0);
    clearLongsAt(WorkRamGlobals::kRoundState, WorkRamGlobals::kStateWordsEnd);
    finishEnding();
}

constexpr Routine kSpecialSequenceRows[8] = {&sequenceOpen,   &sequenceDarken,  &sequenceScreens,
                                             &sequenceRoll,   &sequenceRollOut, &sequenceTitle,
                                             &sequenceJingle, &sequenceEnd};
constexpr RoutineTable kSequenceStates{kSpecialSequenceRows};
constexpr Routine kSpecialRows[3] = {&startSpecialEnding, &runSpecialSequence, &endScene};
constexpr RoutineTable kSpecialStates{kSpecialRows};

} // namespace

// The object routines run in every state and after the state's own step, so an object created in
// this pass gets its first turn at once. The display list is built last, from the objects as those
// turns left them.
void runSpecialEnding() {
    kSpecialStates.jump(wordAt(WorkRamGlobals::kMatchState));
    runEffectObjects();
    runAttachedObjects();
    runLargeObjects();
    buildObjectDisplayList();
}

void startSpecialEnding() {
    // With neither mode on there is no sequence to play: the screen is cleared and finishEnding is
    // called without moving kMatchState on here.
    if (byteAt(WorkRamGlobals::kTeamMode) == 0 && byteAt(WorkRamGlobals::kSeriesMode) == 0) {
        clearVideoMemory();
        finishEnding();
        return;
    }
    setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
    clearLongsAt(WorkRamGlobals::kRoundState, WorkRamGlobals::kStateWordsEnd);
    clearVideoMemory();
    fullObjectReset();
    loadFightPlayerPalettesBright();
    static constexpr u16 kScroll[6] = {0, 0x100, 0, 0x300, 0, 0x700};
    for (s32 i = 0; i < 6; ++i)
        setWordAt(WorkRamGlobals::kVideoValues + 2 * i, kScroll[i]);
    setLongAt(WorkRamGlobals::kFightPaletteBase, boardAddress(kPaletteRamOffset));
    setPaletteBases(kSwitchedPaletteBlockOffset, true);
    setWordAt(WorkRamGlobals::kLayerControlValue, 0x1E0E);
    setWordAt(WorkRamGlobals::kPriorityWord, 0x4261);
    startBrightnessFadeIn();
}

void runSpecialSequence() {
    kSequenceStates.jump(wordAt(WorkRamGlobals::kRoundState));
    checkSpecialSkip();
}

void fillBackdropPalette() {
    // Keeps the brightness nibbles of the first two colours and writes that pair over all 16. With
    // 0xA123A456 there and D0 = 0, every colour becomes 0xA000. D0 is merged by OR, so its own
    // brightness nibbles must be 0 for the old level to survive.
    const u32 value = (read32(gCpu.A1) & 0xF000F000) | gCpu.D0;
    for (u32 l = 0; l < 8; ++l)
        write32(gCpu.A1 + 4 * l, value);
}

// Runs after the step of the pass. The state is set to 4, not raised by 2, so a skip selects
// endScene from any step, even one that has just raised it. The bit tested is 1 when kSidesInPlay
// is 1, and 2 for other values.
void checkSpecialSkip() {
    const u8 bit = byteAt(WorkRamGlobals::kSidesInPlay) == 1 ? 1 : 2;
    if ((byteAt(WorkRamGlobals::kSystemNewest) & bit) == 0)
        return;
    setWordAt(WorkRamGlobals::kMatchState, 4);
    setByteAt(WorkRamGlobals::kLayerOverride, 0);
}

} // namespace board
