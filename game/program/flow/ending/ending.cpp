/*
 * Plays the ending as a small state machine and then hands over to game over. The variant byte
 * picks a way of running it, and the match state word, stepped by two, leads from the scene's
 * set-up through its repeated passes to the finish. A pass runs the scene script, serves the
 * request bytes in work RAM, fires the timed triggers, and then updates captions, objects, layers
 * and the object list. Requests are cleared as they are served. A stage that is still pending
 * holds back the other requests and most of the pass.
 */
#include "game/program/flow/ending/ending.h"
#include "game/program/base/object_records.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/scene_objects.h"
#include "game/program/effects/stage_layers.h"

#include "game/program/base/flag_helpers.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/displays/captions.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/ending/ending_local.h"
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/play/in_game_task.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/play/stage_scene_objects.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/players/attached_objects.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/row_scroll.h"
#include "game/program/services/sound_requests.h"
#include "game/program/services/tile_fills.h"

namespace board {

using namespace ending;

namespace ending {

// Returns 0 for a scene number outside the tables, so users of the result have to test for it, as
// writeSceneScreens and createSceneObjects do.
BoardAddress sceneTableEntry(u32 table) {
    const u32 scene = byteAt(WorkRamGlobals::kSceneNumber);
    if (scene >= kSceneCount)
        return 0;
    // Each version has four tables of one long per scene, hence the 16 bytes per scene: table 2 of
    // version 1 starts 24 × kSceneCount bytes in.
    const u32 version = byteAt(WorkRamGlobals::kSettingRecord) != 0 ? 1 : 0;
    return read32(presentationData(kSceneTablesOffset + version * kSceneCount * 16 + table * kSceneCount * 4 +
                                   4 * scene));
}

} // namespace ending

namespace {

// The pairs of video words (A5+0x32, A5+0x3A) the alternate-layer set-up chooses from.
constexpr u16 kSceneVideoWords[6][2] = {{0x1B0E, 0x2461}, {0x1E0E, 0x4261}, {0x270E, 0x2641},
                                        {0x2D0E, 0x4621}, {0x360E, 0x6241}, {0x390E, 0x6421}};

bool startHeldOfSideInPlay() {
    // The value 1 tests bit 0; any other value, 3 included, tests bit 1.
    const u8 bit = byteAt(WorkRamGlobals::kSidesInPlay) == 1 ? 1 : 2;
    return (byteAt(WorkRamGlobals::kSystemNewest) & bit) != 0;
}

// The bases lie 0x4000 apart. From 0x30000 they are 0x30000, 0x34000 and 0x38000, the places where
// applySceneRequests writes the scene's tile screens.
void setPendingLayerBases(u32 first) {
    for (u32 n = 0; n < 3; ++n)
        setLongAt(WorkRamGlobals::kVideoBases + 4 * static_cast<s32>(n), boardAddress(first + 0x4000 * n));
}

// Layer k's position from the signed bytes of word W: x = high × 16, y = low × 16.
void setSceneLayerPositions(s32 words) {
    for (u32 k = 0; k < 3; ++k) {
        const u16 w = wordAt(words + 2 * static_cast<s32>(k));
        // Both bytes are signed counts of 16 pixels: the word 0x02FF gives x 32 and y -16, stored
        // as 0xFFF0.
        const u16 x = static_cast<u16>(static_cast<s8>(w >> 8) * 16),
                  y = static_cast<u16>(static_cast<s8>(w) * 16);
        const s32 block =
            WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kSize) * static_cast<s32>(k);
        // The position goes to the video words and to the layer's own block alike, so that both
        // agree on where the layer stands.
        setWordAt(WorkRamGlobals::kVideoValues + 4 * static_cast<s32>(k), x);
        setWordAt(WorkRamGlobals::kLayer1Y + 4 * static_cast<s32>(k), y);
        setWordAt(block + static_cast<s32>(ScrollLayerField::kShownX), x);
        setWordAt(block + static_cast<s32>(ScrollLayerField::kShownY), y);
        setWordAt(block + static_cast<s32>(ScrollLayerField::kScrollX), 0); // the fractions
        setWordAt(block + static_cast<s32>(ScrollLayerField::kScrollY), 0);
    }
}

void writeSceneScreens(u32 list, u32 count, u32 layer, Routine writer) {
    // The table is 0 when the scene has no entry; then nothing is drawn.
    const BoardAddress table = longAt(WorkRamGlobals::kTileScreenTable);
    if (table == 0)
        return;
    // The table opens with 16-bit offsets counted from its own start, one per list; the list
    // itself is a run of screen numbers, one byte each.
    const BoardAddress screens = table + read16(table + 2 * list);
    // A1 is set once, before the loop, so each writer call starts from the address that the call
    // before it left in A1.
    gCpu.A1 = boardAddress(layer);
    for (u32 i = 0; i < count; ++i) {
        setLowByte(gCpu.D0, read8(screens + i));
        writer();
    }
}

// Codes other than 2, 4, 6 and 8 reset nothing, but the caller clears the request all the same.
void resetObjectsBy(u32 code) {
    switch (code) {
    case 2:
        completeObjectReset();
        break;
    case 4:
        setupEffectPool();
        break;
    case 6:
        setupScenePool();
        break;
    case 8:
        fullObjectReset();
        break;
    default:
        break;
    }
}

bool triggerReached(s32 passWord) {
    return cmpWordFlags(wordAt(passWord), wordAt(WorkRamGlobals::kScenePass)) >= 0;
}

// State values 0, 2, 4 and 6 select these rows, so the state word has to be stepped by two.
constexpr Routine kStandardEndingRows[4] = {&startScene, &runScenePass, &endSceneAdvance, &endScene};
constexpr RoutineTable kStandardEndingStates{kStandardEndingRows};

// The scene has to be chosen first, because startScene picks its tables by the scene number in the
// same call.
void runChosenEnding() {
    chooseEndingScene();
    runStandardEnding();
}
constexpr Routine kEndingVariantRows[4] = {&runStandardEnding, &runChosenEnding, &runSpecialEnding,
                                           &runSpecialEnding};
constexpr RoutineTable kEndingVariants{kEndingVariantRows};

// The first pass of a layer only starts its machine; later passes run the routine of its request
// (0, 2 or 4; any other does nothing, as 0 does).
void runLayerMachine(u32 layer) {
    // Four bytes belong to each layer, and two are used here: the started mark and, after it, the
    // request. setUpSceneStage sets the request to 2 and an alternate set-up returns it to 0.
    const s32 state = WorkRamGlobals::kLayerUpdate + 4 * static_cast<s32>(layer);
    if (byteAt(state) == 0) {
        setByteAt(state, 2);
        return;
    }
    const u8 request = byteAt(state + 1);
    if (request > 4 || (request & 1) != 0)
        return;
    jumpThroughTableAt(presentationData(kSceneLayerRequestTablesOffset + kSceneLayerRequestTableSize * layer),
                       request);
}

} // namespace

void runEnding() {
    // The mask keeps the value within the table's four rows and ignores bit 0, so variant 3 runs
    // the same row as 2.
    kEndingVariants.jump(byteAt(WorkRamGlobals::kEndingVariant) & 6);
}

void runStandardEnding() {
    kStandardEndingStates.jump(wordAt(WorkRamGlobals::kMatchState));
}

void chooseEndingScene() {
    // Only scene 0 has a choice. This runs on every pass of its variant, and once the number is
    // 0x20 this test leaves it alone.
    if (byteAt(WorkRamGlobals::kSceneNumber) != 0)
        return;
    const BoardAddress loser = addressFromWord(wordAt(WorkRamGlobals::kLoser));
    // Scene 0 stays only if the loser's character slot is 10; for other slots the scene becomes
    // 0x20.
    if (read8(loser + PlayerField::kCharacterSlot) != 10)
        setByteAt(WorkRamGlobals::kSceneNumber, 0x20);
}

void startScene() {
    // Stepped before the first pass runs below, since that pass may step the word again: with
    // Start held it goes from 0 to 2 to 4 in one call.
    setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
    setWordAt(WorkRamGlobals::kRoundState, 0);
    setWordAt(WorkRamGlobals::kRoundCountdown, 0);
    setWordAt(WorkRamGlobals::kScenePhase, 0);
    setByteAt(WorkRamGlobals::kObjectListNumber, 0);
    setWordAt(WorkRamGlobals::kScenePass, 0);
    // Clears the request bytes as one range. They have to stay contiguous, with
    // kPaletteActionRequest first and kObjectRequest last; one moved outside would keep a request
    // from an earlier scene.
    for (s32 r = WorkRamGlobals::kPaletteActionRequest; r <= WorkRamGlobals::kObjectRequest; ++r)
        setByteAt(r, 0);
    setByteAt(WorkRamGlobals::kTrigger1Done, 0);
    setWordAt(WorkRamGlobals::kCaptionRing, 0);
    // A zero first word is what runCaptions takes as an unused slot, so the other words of the
    // slot need no clearing.
    for (s32 k = 0; k < 4; ++k)
        setWordAt(WorkRamGlobals::kSceneCaptions + 32 * k, 0);
    // One word write clears both the started mark and the request of a layer.
    for (s32 k = 0; k < 3; ++k)
        setWordAt(WorkRamGlobals::kLayerUpdate + 4 * k, 0);
    setWordAt(WorkRamGlobals::kSceneScrollWord, 0);
    setWordAt(WorkRamGlobals::kSceneScrollStep, 0);
    setWordAt(WorkRamGlobals::kWordNeg7FDA, 0);
    clearBytesAt(
        {WorkRamGlobals::kTrigger2Done, WorkRamGlobals::kTrigger3Done, WorkRamGlobals::kStagePending});
    // Two palette blocks take turns: applyLayerRequests fills the back one and then swaps the two
    // pointers.
    setLongAt(WorkRamGlobals::kPaletteSetFront, boardAddress(0x3C000));
    setLongAt(WorkRamGlobals::kPaletteSetBack, boardAddress(0x40000));
    const u32 scene = byteAt(WorkRamGlobals::kSceneNumber);
    // Three pass numbers of two bytes each belong to a scene, so scene 3 starts at byte 18. A
    // scene number out of range uses the times of scene 0.
    const BoardAddress triggers =
        presentationData(kSceneTriggerTableOffset) + 6 * (scene < kSceneCount ? scene : 0);
    setWordAt(WorkRamGlobals::kTrigger1Pass, read16(triggers));
    setWordAt(WorkRamGlobals::kTrigger2Pass, read16(triggers + 2));
    setWordAt(WorkRamGlobals::kTrigger3Pass, read16(triggers + 4));
    // These pointers must be in place before runScenePass below, because a tile request served in
    // that very pass already reads the screen table.
    setLongAt(WorkRamGlobals::kPaletteScriptTable, sceneTableEntry(0));
    setLongAt(WorkRamGlobals::kTileScreenTable, sceneTableEntry(1));
    setLongAt(WorkRamGlobals::kScriptPointer, sceneTableEntry(2));
    for (s32 g = 0; g < 4; ++g)
        setWordAt(WorkRamGlobals::kLastPaletteScripts + 2 * g, 0xFFFF);
    initScenePalettes();
    runScenePass();
}

void runScenePass() {
    // Counted while a stage is pending too, so waiting for the stage uses up trigger time. The
    // first pass of a scene sees 1.
    setWordAt(WorkRamGlobals::kScenePass, wordAt(WorkRamGlobals::kScenePass) + 1);
    // While a stage is pending, the script, triggers, captions and objects stand still and no
    // object list is built; only the layers go on working.
    if (byteAt(WorkRamGlobals::kStagePending) != 0) {
        updateSceneLayers();
        if (byteAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kLayerDrawn)) == 0 &&
            byteAt(WorkRamGlobals::kFrameBlock8 + static_cast<s32>(ScrollLayerField::kLayerDrawn)) == 0 &&
            byteAt(WorkRamGlobals::kFrameBlock12 + static_cast<s32>(ScrollLayerField::kLayerDrawn)) == 0) {
            setByteAt(WorkRamGlobals::kStagePending, 0);
            setPaletteBases(kPaletteRamOffset, false);
            // applyLayerRequests returned early when the stage became pending and left the
            // remaining requests set; they are served here.
            applySceneRequests();
        }
        return;
    }
    runSceneScript();
    // Comes straight after the script, so a request byte set by then takes effect in the same
    // pass.
    applyLayerRequests();
    runSceneTriggers();
    runCaptions();
    runEffectObjects();
    runSceneObjects();
    runAttachedObjects();
    runLargeObjects();
    updateSceneLayers();
    // Built last, from the state that the objects and layers have reached in this pass.
    buildObjectDisplayList();
    // Start ends the scene early. If an end request was served in the same pass, the state goes
    // from 2 to 6 and endScene finishes instead of endSceneAdvance.
    if (startHeldOfSideInPlay())
        setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
}

void endSceneAdvance() {
    // Stepped before finishEnding starts the game over, so a state written from there on is not
    // moved again.
    setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
    clearVideoMemory();
    finishEnding();
}

void endScene() {
    clearVideoMemory();
    finishEnding();
}

void finishEnding() {
    startGameOver();
    setByteAt(WorkRamGlobals::kEntryBlocked, 0xFF);
    setPaletteBases(kSwitchedPaletteBlockOffset, true);
    fullObjectReset();
    // The same pair as the third row of kSceneVideoWords.
    setWordAt(WorkRamGlobals::kLayerControlValue, 0x270E);
    setWordAt(WorkRamGlobals::kPriorityWord, 0x2641);
    setWordAt(WorkRamGlobals::kLayer2X, 0);
    setWordAt(WorkRamGlobals::kLayer2Y, 0x0300);
    // D0, D1 and A1 are the registers set up for the fill: zeros, and the start of layer 2.
    gCpu.D0 = 0;
    gCpu.D1 = 0;
    gCpu.A1 = boardAddress(kTileLayer2Offset);
    fillLayer2Cells();
}

void applyLayerRequests() {
    // Switches to the scene's own tile screens. The palettes are loaded into the back block while
    // the front one is still in use, and the base moves only after that.
    if (byteAt(WorkRamGlobals::kAlternateRequest) != 0) {
        setByteAt(WorkRamGlobals::kAlternateRequest, 0);
        setSceneLayerPositions(WorkRamGlobals::kAlternatePositions);
        setPendingLayerBases(0x30000);
        setWordAt(WorkRamGlobals::kLayerControlValue, wordAt(WorkRamGlobals::kAlternateVideoWords));
        setWordAt(WorkRamGlobals::kPriorityWord, wordAt(WorkRamGlobals::kAlternateVideoWords + 2));
        gCpu.A1 = longAt(WorkRamGlobals::kPaletteSetBack);
        loadScenePalettes();
        clearRowScrollTable();
        // Keeps the address of the freshly filled block, which the next line overwrites. After the
        // first swap 0x40000 is in use and 0x3C000 is the next to be filled.
        const u32 filled = longAt(WorkRamGlobals::kPaletteSetBack);
        setLongAt(WorkRamGlobals::kPaletteSetBack, longAt(WorkRamGlobals::kPaletteSetFront));
        setLongAt(WorkRamGlobals::kPaletteSetFront, filled);
        setLongAt(WorkRamGlobals::kPaletteBase, filled);
        // Request 0 idles the three layer machines, so the stage's layer routines no longer run
        // over the alternate screens.
        for (s32 k = 0; k < 3; ++k)
            setByteAt(WorkRamGlobals::kLayerUpdate + 1 + 4 * k, 0);
    }
    if (byteAt(WorkRamGlobals::kEndRequest) != 0) {
        setByteAt(WorkRamGlobals::kEndRequest, 0);
        setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
    }
    if (byteAt(WorkRamGlobals::kStageRequest) != 0) {
        setByteAt(WorkRamGlobals::kStageRequest, 0);
        setUpSceneStage();
        // Comes after the alternate set-up, so if both are requested in one pass the stage's layer
        // bases win.
        setPendingLayerBases(kTileLayer1Offset);
        // Leaves the remaining request bytes set; runScenePass serves them once the stage is no
        // longer pending.
        if (byteAt(WorkRamGlobals::kStagePending) != 0)
            return;
    }
    applySceneRequests();
}

void applySceneRequests() {
    if (byteAt(WorkRamGlobals::kObjectRequest) != 0) {
        // The pools are set up first because createSceneObjects takes its objects from the effect
        // pool.
        setupEffectPool();
        setupAttachedPool();
        createSceneObjects();
        setByteAt(WorkRamGlobals::kObjectRequest, 0);
    }
    if (byteAt(WorkRamGlobals::kTileRequest) != 0) {
        setByteAt(WorkRamGlobals::kTileRequest, 0);
        // The three layers take 4, 16 and 64 screens. Each list number comes from its own word,
        // and each layer has a writer of its own.
        writeSceneScreens(wordAt(WorkRamGlobals::kSceneTileLists), 4, 0x30000, &writeBlockScreen);
        writeSceneScreens(wordAt(WorkRamGlobals::kSceneTileLists + 2), 16, 0x34000, &writeTileScreenText);
        writeSceneScreens(wordAt(WorkRamGlobals::kSceneTileLists + 4), 64, 0x38000, &writeTileScreenSmall);
    }
    // Served after the object request: with code 4 in the same pass, setupEffectPool runs a second
    // time, after the cast has been created.
    if (byteAt(WorkRamGlobals::kResetRequest) != 0) {
        resetObjectsBy(byteAt(WorkRamGlobals::kResetRequest));
        setByteAt(WorkRamGlobals::kResetRequest, 0);
    }
    if (byteAt(WorkRamGlobals::kPositionRequest) != 0) {
        setSceneLayerPositions(WorkRamGlobals::kSceneLayerPositions);
        setByteAt(WorkRamGlobals::kPositionRequest, 0);
    }
    if (byteAt(WorkRamGlobals::kPaletteCopyRequest) != 0) {
        copyScenePalettes();
        setByteAt(WorkRamGlobals::kPaletteCopyRequest, 0);
    }
    if (byteAt(WorkRamGlobals::kPaletteActionRequest) != 0) {
        setByteAt(WorkRamGlobals::kPaletteActionRequest, 0);
        runPaletteAction();
    }
    if (byteAt(WorkRamGlobals::kHideRequest) != 0) {
        write8(recordAt(0) + ObjectHeader::kOnScreen, 0);
        write8(recordAt(1) + ObjectHeader::kOnScreen, 0);
        setByteAt(WorkRamGlobals::kHideRequest, 0);
    }
}

void setUpSceneStage() {
    // The black palette block is selected before any of the stage's layers are built, which hides
    // the half-finished picture.
    setPaletteBases(kBlackPaletteBlockOffset, false);
    u16 stage = wordAt(WorkRamGlobals::kSceneStage);
    // With the setting byte non-zero, stage 0x30 is replaced by 0x18; the stored scene stage
    // itself is not changed.
    if (byteAt(WorkRamGlobals::kSettingRecord) != 0 && stage == 0x30)
        stage = 0x18;
    setWordAt(WorkRamGlobals::kStageNumber, stage);
    createStageSceneObjects();
    // For each layer the routine pointer is cleared before that layer's set-up, so the set-up does
    // not start with the previous stage's routine.
    setLongAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kLayerRoutine), 0);
    setupStageLayer1();
    setLongAt(WorkRamGlobals::kFrameBlock8 + static_cast<s32>(ScrollLayerField::kLayerRoutine), 0);
    setupStageLayer2();
    setLongAt(WorkRamGlobals::kFrameBlock12 + static_cast<s32>(ScrollLayerField::kLayerRoutine), 0);
    setupStageLayer3();
    applyStageLayerEnables();
    if (byteAt(WorkRamGlobals::kSceneBrightness) != 0)
        loadStagePalettesBright();
    else
        loadStagePalettesStored();
    // The fixed colours are copied after the stage palettes have been loaded, with A1 pointing at
    // palette RAM.
    gCpu.A1 = boardAddress(kPaletteRamOffset);
    copyFixedScenePalettes();
    setByteAt(WorkRamGlobals::kStagePending, 0xFF);
    if (byteAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kLayerDrawn)) != 0 ||
        byteAt(WorkRamGlobals::kFrameBlock8 + static_cast<s32>(ScrollLayerField::kLayerDrawn)) != 0 ||
        byteAt(WorkRamGlobals::kFrameBlock12 + static_cast<s32>(ScrollLayerField::kLayerDrawn)) != 0) {
        setPaletteBases(kPaletteRamOffset, false);
        setByteAt(WorkRamGlobals::kStagePending, 0);
    }
    // Request 2 makes runLayerMachine call each layer's routine for that number; with 0 the layers
    // would stand idle.
    for (s32 k = 0; k < 3; ++k)
        setByteAt(WorkRamGlobals::kLayerUpdate + 1 + 4 * k, 2);
    // Places the two records 192 apart, at 544 and 736, on either side of 640.
    write16(recordAt(0) + ObjectHeader::kX, 0x220);
    write16(recordAt(1) + ObjectHeader::kX, 0x2E0);
}

void setUpSceneLayer2() {
    setupStageLayer2();
    // The step is added after the set-up has run, so it comes on top of the y that the set-up
    // leaves.
    setWordAt(WorkRamGlobals::kMiddleLayerY,
              wordAt(WorkRamGlobals::kMiddleLayerY) + wordAt(WorkRamGlobals::kSceneScrollStep));
}

void scrollSceneLayer2() {
    // The video words take ten bits, so 0x412 is shown as 0x012, while the stored middle layer
    // position keeps its full value.
    setWordAt(WorkRamGlobals::kLayer2X, wordAt(WorkRamGlobals::kMiddleLayerX) & 0x3FF);
    setWordAt(WorkRamGlobals::kLayer2Y, wordAt(WorkRamGlobals::kMiddleLayerY) & 0x3FF);
    updateRowScroll();
}

void updateSceneLayers() {
    // Layer 2 first; then 3 and 1, or 1 and 3, by the stage.
    const u32 stage = (wordAt(WorkRamGlobals::kStageNumber) >> 1) & (kSceneLayerOrderCount - 1);
    runLayerMachine(1);
    // The table has one byte per stage. Stage numbers go up in twos, hence the halving above,
    // where stage 0x18 becomes 12 before the mask; the mask needs a power of two as the table
    // size.
    if (read8(presentationData(kSceneLayerOrderOffset) + stage) == 0) {
        runLayerMachine(2);
        runLayerMachine(0);
    } else {
        runLayerMachine(0);
        runLayerMachine(2);
    }
    // Added after the layer machines have run, so it acts on the positions they leave. Each word
    // wraps at its own height: 512 for layer 1, 1024 for layer 2 and 2048 for layer 3.
    const u16 d = wordAt(WorkRamGlobals::kSceneScrollStep);
    setWordAt(WorkRamGlobals::kLayer1Y, (wordAt(WorkRamGlobals::kLayer1Y) + d) & 0x1FF);
    setWordAt(WorkRamGlobals::kLayer2Y, (wordAt(WorkRamGlobals::kLayer2Y) + d) & 0x3FF);
    setWordAt(WorkRamGlobals::kLayer3Y, (wordAt(WorkRamGlobals::kLayer3Y) + d) & 0x7FF);
    setWordAt(WorkRamGlobals::kLineWord, (wordAt(WorkRamGlobals::kLineWord) + d) & 0x3FF);
}

void createSceneObjects() {
    const BoardAddress table = sceneTableEntry(kSceneCastListTable);
    // List numbers count from 1, and 0 means no list; number 1 uses the first offset word of the
    // table.
    const u32 number = byteAt(WorkRamGlobals::kObjectListNumber);
    if (table == 0 || number == 0)
        return;
    // The list ends at a type byte with its top bit set, or after 32 entries.
    BoardAddress entry = table + read16(table + 2 * (number - 1));
    // The lists hold at most one object a slot; a take that fails ends the list.
    for (u32 n = 0; n < 32 && static_cast<s8>(read8(entry + SceneActorRecord::kType)) >= 0;
         ++n, entry += SceneActorRecord::kSize) {
        // Leaves the new object in A4 and reports failure through flagResult. Objects created
        // before a failure stay.
        takeEffectObject();
        if (gCpu.flagResult == 0)
            return;
        const BoardAddress object = gCpu.A4;
        addToByte(object + ObjectHeader::kActive, 1);
        write8(object + ObjectHeader::kObjectType, read8(entry + SceneActorRecord::kType));
        write8(object + ObjectHeader::kObjectSubtype, read8(entry + SceneActorRecord::kSubtype));
        write8(object + ObjectHeader::kFacing, read8(entry + SceneActorRecord::kFacing));
        using Cast = SceneCastField;
        using Entry = SceneActorRecord;
        write8(object + Cast::kFirstParameter, read8(entry + Entry::kFirstParameter));
        write8(object + Cast::kAttributeHigh, read8(entry + Entry::kAttributeHigh));
        write8(object + Cast::kDisplayPriority, read8(entry + Entry::kDisplayPriority));
        write8(object + Cast::kPaletteNumber, read8(entry + Entry::kPaletteNumber));
        write8(object + Cast::kSecondParameter, read8(entry + Entry::kSecondParameter));
        write16(object + Cast::kX, read16(entry + Entry::kX));
        write16(object + Cast::kY, read16(entry + Entry::kY));
        write16(object + Cast::kTargetX, read16(entry + Entry::kTargetX));
        write16(object + Cast::kTargetY, read16(entry + Entry::kTargetY));
        write16(object + Cast::kVelXWhole, read16(entry + Entry::kVelX));
        write16(object + Cast::kVelYWhole, read16(entry + Entry::kVelY));
        write16(object + Cast::kAccelXWhole, read16(entry + Entry::kAccelX));
        write16(object + Cast::kAccelYWhole, read16(entry + Entry::kAccelY));
        write32(object + Cast::kPhases, read32(entry + Entry::kPhases));
        write32(object + Cast::kParameters, read32(entry + Entry::kParameters));
        write8(object + Cast::kPaletteMode, 0xFF);
        // Links the object to the previous head of the chain and then makes it the head, so the
        // chain runs from newest to oldest: after A, B and C it reads C, B, A.
        write16(object + Cast::kOwner, wordAt(WorkRamGlobals::kSceneObjectChain));
        setWordAt(WorkRamGlobals::kSceneObjectChain, wordFromAddress(object));
    }
}

void runSceneTriggers() {
    // This trigger also waits until at least 2 is left in the pool byte. Its done byte is set only
    // when it fires, so a full pool delays it to a later pass and does not lose it.
    if (byteAt(WorkRamGlobals::kTrigger1Done) == 0 && triggerReached(WorkRamGlobals::kTrigger1Pass) &&
        byteAt(WorkRamGlobals::kObjectPoolHeadsEnd) >= 2) {
        createStaffRollDiagonal();
        const u32 scene = byteAt(WorkRamGlobals::kSceneNumber);
        const bool fast = scene < kSceneCount && read8(presentationData(kSceneSpeedTableOffset) + scene) != 0;
        // A4 still holds the object that the call above created; scenes marked in the speed table
        // move it twice as fast.
        write32(gCpu.A4 + ObjectHeader::kVelX, fast ? 0x20000 : 0x10000);
        setByteAt(WorkRamGlobals::kTrigger1Done, 0xFF);
    }
    // The done byte makes it fire once, as nothing resets the pass count during the scene.
    if (byteAt(WorkRamGlobals::kTrigger2Done) == 0 && triggerReached(WorkRamGlobals::kTrigger2Pass)) {
        gCpu.D0 = 2;
        requestMusic();
        setByteAt(WorkRamGlobals::kTrigger2Done, 0xFF);
    }
    if (byteAt(WorkRamGlobals::kTrigger3Done) == 0 && triggerReached(WorkRamGlobals::kTrigger3Pass)) {
        gCpu.D1 = 0xDA;
        gCpu.D2 = kCentredPan;
        gCpu.D3 = 7;
        enqueueSoundRequest();
        setByteAt(WorkRamGlobals::kTrigger3Done, 0xFF);
    }
}

void runCaptions() {
    for (s32 k = 0; k < 4; ++k) {
        // In a slot, word 0 marks it as used, +2 and +4 are the two text numbers, +6 is the delay
        // and +8 the time shown.
        const s32 entry = WorkRamGlobals::kSceneCaptions + 32 * k;
        if (wordAt(entry) == 0)
            continue;
        // The delay runs until it drops below zero, so a value of 2 shows the caption on the third
        // pass. The word then stays at -1, which sends later passes on to the second count.
        if (static_cast<s16>(wordAt(entry + 6)) >= 0) {
            setWordAt(entry + 6, wordAt(entry + 6) - 1);
            if (static_cast<s16>(wordAt(entry + 6)) < 0) {
                // A non-zero ending variant uses the second text number.
                gCpu.D0 = wordAt(byteAt(WorkRamGlobals::kEndingVariant) != 0 ? entry + 4 : entry + 2);
                showCaptionText();
            }
            continue;
        }
        // Starts on the pass after the caption appeared and also runs past zero: a value of 0 ends
        // it at the first count.
        setWordAt(entry + 8, wordAt(entry + 8) - 1);
        if (static_cast<s16>(wordAt(entry + 8)) < 0) {
            // Frees the slot for another caption before the message flag is raised.
            setWordAt(entry, 0);
            setByteAt(WorkRamGlobals::kMessageFlag, 2);
        }
    }
}

} // namespace board
