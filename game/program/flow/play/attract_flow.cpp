/*
 * Runs the idle cycle of ranking, title, presentation and demo fight screens, then the credit
 * screen, and hands over to the game once a side starts. Each of the two tasks makes a pass,
 * sleeps with D0 = 1 and repeats; a pass jumps through a routine table by kTopMode, and several
 * modes jump again by kSubMode or kMatchState. These state words count in steps of 2, and a mode
 * relies on finding its inner words at 0. A coin or credit replaces the cycle with the credit
 * screen, where starts are paid for, while free play starts straight from the cycle. Both ways
 * fade out first and end in startGameFromAttract.
 */
#include "game/program/flow/play/attract_flow.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/flag_helpers.h"
#include "game/program/base/host_link.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/message_displays.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/game_flow_local.h"
#include "game/program/flow/play/in_game_task.h"
#include "game/program/flow/play/match_setup.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/play/player_entry.h"
#include "game/program/flow/play/round_sequence.h"
#include "game/program/flow/play/stage_scene_objects.h"
#include "game/program/flow/presentation/presentation.h"
#include "game/program/flow/screens/ranking.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/players/player_core.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/palette_copies.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"
#include "game/program/services/tile_fills.h"

namespace board {

using namespace gameflow;

namespace {

// createTask takes its arguments in registers. D0 is the slot times 32, so slot 3 passes 96, and
// D0-D2 and A0 are overwritten for the caller.
void createSlot(u32 slot, Routine entry) {
    gCpu.D0 = slot * 32;
    gCpu.D1 = 0;
    gCpu.D2 = 0;
    gCpu.A0 = routineHandle(entry);
    createTask();
}
// The words go to consecutive offsets from 0x22, so a list of six ends at 0x2C; a longer list
// would write into whatever follows.
void setLayerPositions(std::initializer_list<u16> words) {
    s32 offset = 0x22;
    for (u16 w : words) {
        setWordAt(offset, w);
        offset += 2;
    }
}
// The step is 2 because a table row is half the state word: mode 12 is row 6.
void advanceMode() {
    setWordAt(WorkRamGlobals::kTopMode, wordAt(WorkRamGlobals::kTopMode) + 2);
}
// Only a bit that is set now and was clear before counts, so a held button gives one press. Newest
// 3 with previous 1 gives 2.
u8 newStartPresses() {
    return byteAt(WorkRamGlobals::kSystemNewest) & ~byteAt(WorkRamGlobals::kSystemPrevious) & 3;
}
// The start once the fade-out after it has ended; false while it runs.
bool fadeOutBeforeStart() {
    hostGameStarted();
    // The first call starts the fade and sets kStartAccepted; later calls only poll. Without that
    // latch the fade would restart on every pass and never end. A fade already in progress is
    // killed first so that two don't run at once.
    if (byteAt(WorkRamGlobals::kStartAccepted) == 0) {
        killSlot(kFadeTaskSlot);
        setByteAt(WorkRamGlobals::kStartAccepted, 0xFF);
        setByteAt(WorkRamGlobals::kFadeRunning, 0);
        startBrightnessFadeOut();
    }
    return byteAt(WorkRamGlobals::kFadeRequested) == 0;
}
void creditScreenObjects() {
    runEffectObjects();
    runLargeObjects();
    buildObjectDisplayList();
}

void initAttractCycle() {
    // Mode 2 leads through a transition to the ranking. The first time round, mode 6 is chosen
    // instead, which is the transition after the ranking, so the cycle goes on to the title
    // without it.
    setWordAt(WorkRamGlobals::kTopMode, 2);
    setPaletteBases(kSwitchedPaletteBlockOffset, true);
    if (byteAt(WorkRamGlobals::kFirstAttract) != 0) {
        setByteAt(WorkRamGlobals::kFirstAttract, 0);
        setWordAt(WorkRamGlobals::kTopMode, 6);
    }
    loadPaletteSetStored();
    requestStopMusicAndSound0A0();
    completeObjectReset();
}

void fadeOutAttractScreen() {
    setWordAt(WorkRamGlobals::kSubMode, wordAt(WorkRamGlobals::kSubMode) + 2);
    startBrightnessFadeOut();
}
void waitAttractFade() {
    // The palette bases move to the switched block only after the fade has ended; doing it earlier
    // would cut the fade short on screen.
    if (byteAt(WorkRamGlobals::kFadeRequested) != 0)
        return;
    setWordAt(WorkRamGlobals::kSubMode, wordAt(WorkRamGlobals::kSubMode) + 2);
    setPaletteBases(kSwitchedPaletteBlockOffset, true);
}
// Last transition step. It moves kTopMode on and clears the inner state words together, so that
// the next mode enters its own table at row 0.
void resetAttractScreen() {
    advanceMode();
    for (s32 w : {WorkRamGlobals::kSubMode, WorkRamGlobals::kMatchState, WorkRamGlobals::kRoundState,
                  WorkRamGlobals::kLowerState1, WorkRamGlobals::kLowerState2})
        setWordAt(w, 0);
    setLayerPositions({0, 0, 0, 0, 0, 0});
    setWordAt(WorkRamGlobals::kLayerControlValue, 0x1B0E);
    setWordAt(WorkRamGlobals::kPriorityWord, 0x2461);
    completeObjectReset();
    clearVideoMemory();
}
constexpr Routine kTransitionRows[] = {&fadeOutAttractScreen, &waitAttractFade, &resetAttractScreen};
constexpr RoutineTable kTransitions{kTransitionRows};

void setUpTitleScreen() {
    setWordAt(WorkRamGlobals::kSubMode, wordAt(WorkRamGlobals::kSubMode) + 2);
    setLayerPositions({0, 0x100, 0, 0x300, 0, 0x700});
    // D1 = 0 selects the tiles from 0x150 in drawTitleLogoColumn, and A1 is where its top left
    // cell goes.
    gCpu.D1 = 0;
    gCpu.A1 = boardAddress(0x207BC);
    drawTitleLogoColumn();
    gCpu.D0 = 0;
    gCpu.D1 = 0;
    gCpu.A1 = boardAddress(kTileLayer3Offset);
    fillLayer3Cells();
    setWordAt(WorkRamGlobals::kLayerControlValue, 0x1E0E);
    setWordAt(WorkRamGlobals::kPriorityWord, 0x4261);
    // Only the pending base is set here; the latched one is left as it is.
    setPaletteBases(kPaletteRamOffset, false);
    setWordAt(WorkRamGlobals::kPaletteSet, 0);
    // The stored copy has brightness 0, so the screen starts dark and the fade-in below brings it
    // up.
    loadPaletteSetStored();
    // This is colour 0 of palette 96: 0x2C000 + 32 * 96 = 0x2CC00. It has to follow the load,
    // which writes palettes 0-127 and would overwrite it.
    write16(boardAddress(0x2CC00), 0);
    startBrightnessFadeIn();
}
void waitTitleFadeIn() {
    if (byteAt(WorkRamGlobals::kFadeRequested) != 0)
        return;
    setWordAt(WorkRamGlobals::kSubMode, wordAt(WorkRamGlobals::kSubMode) + 2);
    setWordAt(WorkRamGlobals::kTitleHold, 0x80);
}
void holdTitleScreen() {
    // The hold starts at 0x80, so the title stays for 128 passes and leaves on the one that
    // reaches 0. A start value of 0 would wrap to 0xFFFF and hold for 65536 passes.
    setWordAt(WorkRamGlobals::kTitleHold, wordAt(WorkRamGlobals::kTitleHold) - 1);
    if (wordAt(WorkRamGlobals::kTitleHold) != 0)
        return;
    advanceMode();
    // The long write clears kSubMode and the word after it.
    setLongAt(WorkRamGlobals::kSubMode, 0);
}
constexpr Routine kTitleRows[] = {&setUpTitleScreen, &waitTitleFadeIn, &holdTitleScreen};
constexpr RoutineTable kTitleSteps{kTitleRows};

// This step doesn't change kSubMode itself, so leaving the page depends on runRankingScreen moving
// it to 2.
void attractRankingPage() {
    runRankingScreen();
}
void leaveAttractRanking() {
    advanceMode();
    setLongAt(WorkRamGlobals::kSubMode, 0);
    requestStopMusic();
}
constexpr Routine kRankingRows[] = {&attractRankingPage, &leaveAttractRanking};
constexpr RoutineTable kAttractRankingSteps{kRankingRows};

void prepareDemoFight() {
    // The demo set-up is spread over two passes by kRoundState: this step prepares the match, and
    // the next one builds what is seen.
    setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
    setWordAt(WorkRamGlobals::kLoopFrameCounter, 0);
    clearBytesAt({WorkRamGlobals::kHumanSides, WorkRamGlobals::kEntryLock,
                  WorkRamGlobals::kChallengerInterrupt, WorkRamGlobals::kHold, WorkRamGlobals::kFadeRequested,
                  WorkRamGlobals::kBattleFrameCounter, WorkRamGlobals::kContinueState,
                  WorkRamGlobals::kByteBA, WorkRamGlobals::kJoinDuringSelect, WorkRamGlobals::kEntryBlocked,
                  WorkRamGlobals::kEntryLock2, WorkRamGlobals::kSpeedControl, WorkRamGlobals::kTeamMode,
                  WorkRamGlobals::kHumanSideIndex});
    setWordAt(WorkRamGlobals::kFightState, 0);
    // Clears the low six bits of the layer control, for example 0x1B0E to 0x1B00. startDemoFight
    // sets 0x000E again when the scene is ready.
    setWordAt(WorkRamGlobals::kLayerControlValue, wordAt(WorkRamGlobals::kLayerControlValue) & 0xFFC0);
    setPaletteBases(kSwitchedPaletteBlockOffset, true);
    setLongAt(WorkRamGlobals::kFightPaletteBase, boardAddress(kPaletteRamOffset));
    completeObjectReset();
    setByteAt(WorkRamGlobals::kDifficulty, 7);
    initMatchCounters();
    write8(recordAt(0) + PlayerField::kStrongestCpu, 1);
    write8(recordAt(1) + PlayerField::kStrongestCpu, 1);
    startDemoMatch();
    // The picks come before the palette loads because they set both characters and the stage
    // number.
    pickDemoCharacters();
    loadStagePalettesBright();
    for (s32 block :
         {WorkRamGlobals::kFrameBlock4, WorkRamGlobals::kFrameBlock8, WorkRamGlobals::kFrameBlock12})
        setByteAt(block + static_cast<s32>(ScrollLayerField::kLayerActive), 1);
    setWordAt(WorkRamGlobals::kRoundNumber, 3);
    setByteAt(WorkRamGlobals::kRoundTimer, 19);
    setByteAt(WorkRamGlobals::kTimerTick, 59);
    createStageSceneObjects();
    gCpu.D0 = 0;
    requestMusic();
}
void startDemoFight() {
    setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
    setWordAt(WorkRamGlobals::kStateCountdown, 1200);
    // This also returns kRoundState to 0, after kMatchState has already moved on to runDemoFight.
    clearLongsAt(WorkRamGlobals::kRoundState, WorkRamGlobals::kStateWordsEnd);
    loadFightPalettesBright();
    // The fight loads palettes 0-29 only; the signs draw in 31, which the fade out of the screen
    // before left at brightness 0, so the coin prompt would be black.
    loadFixedObjectPalettesBright();
    showCoinPrompt();
    takeLargeObject();
    // A zero flag means that no large object was free, and A4 must not be written then. The demo
    // goes on without this second sign.
    if (gCpu.flagResult != 0) {
        addToByte(gCpu.A4, 1);
        // One word write fills bytes 2 and 3 of the object with 0x01 and 0x08, where
        // showCoinPrompt writes the same two bytes singly.
        write16(gCpu.A4 + 2, 0x0108);
        write8(gCpu.A4 + MessageSignField::kMessage, 0);
        write8(gCpu.A4 + MessageSignField::kBlink, 0);
    }
    updatePlayers();
    updateStage();
    write8(recordAt(0) + PlayerField::kOnScreen, 1);
    write8(recordAt(1) + PlayerField::kOnScreen, 1);
    setWordAt(WorkRamGlobals::kLayerControlValue, wordAt(WorkRamGlobals::kLayerControlValue) | 0x000E);
    // The switch to palette RAM comes last, when the palettes, signs, players and stage have been
    // set up.
    setPaletteBases(kPaletteRamOffset, false);
}
constexpr Routine kDemoSetUpRows[] = {&prepareDemoFight, &startDemoFight};
constexpr RoutineTable kDemoSetUpSteps{kDemoSetUpRows};

void setUpDemoFight() {
    kDemoSetUpSteps.jump(wordAt(WorkRamGlobals::kRoundState));
    buildObjectDisplayList();
}
void runDemoFight() {
    // The countdown starts at 1200 and is tested as signed after the decrement. Passes 1 to 1200
    // leave 1199 down to 0 and run the fight; the next one reaches -1 and ends it.
    setWordAt(WorkRamGlobals::kStateCountdown, wordAt(WorkRamGlobals::kStateCountdown) - 1);
    if (static_cast<s16>(wordAt(WorkRamGlobals::kStateCountdown)) < 0) {
        setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
        write8(recordAt(0) + PlayerField::kOnScreen, 0);
        write8(recordAt(1) + PlayerField::kOnScreen, 0);
        setByteAt(WorkRamGlobals::kFightInactive, 1);
        setPaletteBases(kSwitchedPaletteBlockOffset, false);
        return;
    }
    // Both records are refilled to 144 before each fight step, so damage doesn't add up from one
    // pass to the next.
    for (u32 n = 0; n < 2; ++n) {
        write16(recordAt(n) + PlayerField::kVitality, 144);
        write16(recordAt(n) + PlayerField::kTrailStart, 144);
    }
    fightStep();
}
void endDemoFight() {
    advanceMode();
    clearLongsAt(WorkRamGlobals::kSubMode, WorkRamGlobals::kStateWordsEnd);
    // requestSideSound241 takes its record in A6, so it is called once for each side.
    gCpu.A6 = recordAt(0);
    requestSideSound241();
    gCpu.A6 = recordAt(1);
    requestSideSound241();
    completeObjectReset();
    clearVideoMemory();
    requestStopMusic();
}
constexpr Routine kDemoRows[] = {&setUpDemoFight, &runDemoFight, &endDemoFight};
constexpr RoutineTable kDemoSteps{kDemoRows};

void runAttractTransition() {
    kTransitions.jump(wordAt(WorkRamGlobals::kSubMode));
}
void runAttractRanking() {
    kAttractRankingSteps.jump(wordAt(WorkRamGlobals::kSubMode));
}
void nextAttractMode() {
    advanceMode();
    setLongAt(WorkRamGlobals::kSubMode, 0);
}
void runTitleScreen() {
    kTitleSteps.jump(wordAt(WorkRamGlobals::kSubMode));
}
void runDemoFightMode() {
    kDemoSteps.jump(wordAt(WorkRamGlobals::kMatchState));
}
void endAttractCycle() {
    advanceMode();
    // Adding 2 flips bit 1. At row 14 a set bit lets the mode go on to row 15, the second half; a
    // clear bit returns to mode 12, the title at row 6. Row 25 is reached only after row 14 left
    // the bit set, so the addition clears it there and the mode wraps instead of passing the end
    // of the table.
    addToByte(wramAddress(WorkRamGlobals::kHalfCounter), 2);
    if ((byteAt(WorkRamGlobals::kHalfCounter) & 2) == 0)
        setWordAt(WorkRamGlobals::kTopMode, 12);
    addToByte(wramAddress(WorkRamGlobals::kRankingPage), 2);
    // The page runs 0, 2, 4, 6, 8, 10 and back to 0.
    if (byteAt(WorkRamGlobals::kRankingPage) > 10)
        setByteAt(WorkRamGlobals::kRankingPage, 0);
    setWordAt(WorkRamGlobals::kWord02, 0);
    clearLongsAt(WorkRamGlobals::kSubMode, WorkRamGlobals::kStateWordsEnd);
}

constexpr Routine kFade = &runAttractTransition;
// The row is kTopMode / 2. endAttractCycle's literal 12 and initAttractCycle's 2 and 6 point into
// this order, so inserting or removing a row means changing them too.
constexpr Routine kAttractModeRows[26] = {&initAttractCycle,
                                          kFade,
                                          &runAttractRanking,
                                          kFade,
                                          &nextAttractMode,
                                          kFade,
                                          &runTitleScreen,
                                          kFade,
                                          &runAttractPresentation,
                                          kFade,
                                          &runDemoFightMode,
                                          kFade,
                                          &runAttractRanking,
                                          kFade,
                                          &endAttractCycle,
                                          &nextAttractMode,
                                          kFade,
                                          &runTitleScreen,
                                          kFade,
                                          &runAttractPresentation,
                                          kFade,
                                          &runDemoFightMode,
                                          kFade,
                                          &runAttractRanking,
                                          kFade,
                                          &endAttractCycle};

void openCreditScreen() {
    advanceMode();
    setUpCreditScreen();
    requestSound100Indexed();
    creditScreenObjects();
}
void unfreezeCreditScreen() {
    advanceMode();
    // fadeOutBeforeStart starts its fade only while this byte is 0, so it is cleared before starts
    // are accepted in the next mode.
    setByteAt(WorkRamGlobals::kStartAccepted, 0);
    creditScreenObjects();
}
void waitForPaidStart() {
    const u8 presses = newStartPresses();
    if (presses != 0) {
        // The price is one credit plus the extra-credit setting. payForStart subtracts it as
        // packed BCD, which agrees with this binary sum only up to 9.
        gCpu.D3 = 1u + byteAt(WorkRamGlobals::kExtraCredit);
        const bool separate = byteAt(WorkRamGlobals::kSeparateCredits) != 0;
        // Bit 1 is served before bit 0. When kEntryAllowed is 0 only the first payer gets in, so
        // side 1 wins a simultaneous press, as it does in takeFreePlayStarts.
        if (presses & 2) {
            // With separate credits side 1 pays from the record at 0x78, otherwise from the one at
            // 0x70.
            gCpu.A6 = wramAddress(separate ? 0x78 : 0x70);
            gCpu.D1 = 1;
            payForStart();
        }
        if (presses & 1) {
            gCpu.A6 = wramAddress(WorkRamGlobals::kCoinRecordLeft);
            gCpu.D1 = 0;
            payForStart();
        }
    }
    // The screen keeps running during the fade, and presses are still handled above, so a second
    // side can pay until the fade ends.
    if (byteAt(WorkRamGlobals::kSidesInPlay) == 0 || !fadeOutBeforeStart())
        return creditScreenObjects();
    startGameFromAttract();
}
constexpr Routine kCreditScreenRows[] = {&openCreditScreen, &unfreezeCreditScreen, &waitForPaidStart};

} // namespace

const RoutineTable kAttractModeRoutines{kAttractModeRows};
const RoutineTable kCreditScreenRoutines{kCreditScreenRows};

void startAttractTask() {
    setWordAt(WorkRamGlobals::kLayerControlValue, 0x1B0E);
    setWordAt(WorkRamGlobals::kPriorityWord, 0x2461);
    setByteAt(WorkRamGlobals::kAttractFlag, 1);
    // The long write also clears the word after kTopMode, so the cycle begins at initAttractCycle.
    setLongAt(WorkRamGlobals::kTopMode, 0);
    setWordAt(WorkRamGlobals::kStageNumber, 0);
    clearBytesAt({WorkRamGlobals::kCountdownSides, WorkRamGlobals::kSidesInPlay,
                  WorkRamGlobals::kSidesAtStart, WorkRamGlobals::kFastRun, WorkRamGlobals::kFadeRunning,
                  WorkRamGlobals::kFadeRequested, WorkRamGlobals::kStartAccepted, WorkRamGlobals::kEntryLock,
                  WorkRamGlobals::kEntryLock2, WorkRamGlobals::kJoinDuringSelect,
                  WorkRamGlobals::kRivalEntranceGate, WorkRamGlobals::kHumanSides,
                  WorkRamGlobals::kByteNeg3E5D});
    setWordAt(WorkRamGlobals::kRankingPage, 0);
    setWordAt(WorkRamGlobals::kPortraits, 0);
    setLayerPositions({0, 0, 0, 0, 0, 0});
    // The task sleeps once, with the state already reset, before the host is told that the game
    // has stopped.
    gCpu.D0 = 1;
    sleepTask();
    hostGameStopped();
}

// The mode routine runs before the start check, so a start or coin ends the cycle after that
// mode's work for the pass. nextRandom is called outside the modes, so the random numbers move on
// whichever screen is up.
void runAttractPass() {
    addToByte(wramAddress(WorkRamGlobals::kLoopFrameCounter), 1);
    setByteAt(WorkRamGlobals::kByteCD, 0x1F);
    setLowWord(gCpu.D0, wordAt(WorkRamGlobals::kTopMode));
    kAttractModeRoutines.jump(wordAt(WorkRamGlobals::kTopMode));
    hostEnableCreditLink();
    checkAttractStart();
    nextRandom();
}

// The loop has no exit of its own: the task ends through exitTask in checkAttractStart or
// startGameFromAttract.
void attractTask() {
    startAttractTask();
    for (;;) {
        runAttractPass();
        gCpu.D0 = 1;
        sleepTask();
    }
}

void checkAttractStart() {
    if (byteAt(WorkRamGlobals::kFreePlay) != 0) {
        takeFreePlayStarts();
        if (byteAt(WorkRamGlobals::kSidesInPlay) == 0 || !fadeOutBeforeStart())
            return;
        return startGameFromAttract();
    }
    // The four bytes are ORed, so a single coin on either side is enough, even if it doesn't yet
    // make a full credit.
    if ((byteAt(WorkRamGlobals::kSide1Credits) | byteAt(WorkRamGlobals::kSide1Coins) |
         byteAt(WorkRamGlobals::kSide2Credits) | byteAt(WorkRamGlobals::kSide2Coins)) == 0)
        return;
    // The credit screen uses kTopMode as its own row index, so it must be 0 before
    // creditScreenTask runs, or openCreditScreen would be skipped.
    clearLongsAt(WorkRamGlobals::kTopMode, WorkRamGlobals::kStateWordsEnd);
    clearVideoMemory();
    completeObjectReset();
    requestSound0A1();
    killSlot(1);
    // The new task is created before exitTask ends this one.
    createSlot(kCreditScreenTaskSlot, &creditScreenTask);
    exitTask();
}

void takeFreePlayStarts() {
    u8 presses = newStartPresses();
    if (presses == 0)
        return;
    // With kEntryAllowed at 0 only one side may start: later presses are ignored once a side is
    // in, and a double press of 3 is reduced to 2, side 1.
    if (byteAt(WorkRamGlobals::kEntryAllowed) == 0) {
        if (byteAt(WorkRamGlobals::kSidesInPlay) != 0)
            return;
        if (presses == 3)
            presses = 2;
    }
    // Event mode puts both sides in play whichever button was pressed. The test comes after the
    // single-side rule and overrides it.
    if (byteAt(WorkRamGlobals::kEventMode) != 0)
        presses = 3;
    setByteAt(WorkRamGlobals::kSidesInPlay, byteAt(WorkRamGlobals::kSidesInPlay) | presses);
    setByteAt(WorkRamGlobals::kSide1Credits, 0);
    setByteAt(WorkRamGlobals::kSide2Credits, 0);
}

// Tries to buy a place for side D1 from the credit record in A6 at price D3. A refusal leaves the
// balance and kSidesInPlay alone, and a side already in play isn't charged twice.
void payForStart() {
    const u8 bit = static_cast<u8>(1u << (lowByte(gCpu.D1) & 1));
    if (byteAt(WorkRamGlobals::kEntryAllowed) == 0 && byteAt(WorkRamGlobals::kSidesInPlay) != 0)
        return;
    if ((byteAt(WorkRamGlobals::kSidesInPlay) & bit) != 0)
        return;
    const BoardAddress scratch = wramAddress(WorkRamGlobals::kParkedPoints);
    // The balance and price are copied to scratch bytes, so the subtraction can fail without
    // touching the record.
    write8(scratch, read8(gCpu.A6 + 6));
    write8(scratch + 1, lowByte(gCpu.D3));
    // sbcdByte also subtracts the extend flag, so it is cleared first. A balance of 0x10 at price
    // 1 becomes 0x09; a stale extend flag would make it 0x08.
    andiCcr(0xEF);
    sbcdByte(scratch + 1, scratch);
    // A borrow means too few credits, such as 0x01 at price 2. The host is told of the spending
    // only past this point.
    if (gCpu.flagCarry != 0)
        return;
    gCpu.D2 = read8(scratch);
    hostUseCredits(read8(gCpu.A6 + 7), lowByte(gCpu.D3));
    write8(gCpu.A6 + 6, lowByte(gCpu.D2));
    setByteAt(WorkRamGlobals::kSidesInPlay, byteAt(WorkRamGlobals::kSidesInPlay) | bit);
    if (byteAt(WorkRamGlobals::kEventMode) != 0)
        setByteAt(WorkRamGlobals::kSidesInPlay, 3);
}

// Expects kSidesInPlay to hold the starting sides. It resets the state words, marks the records of
// those sides as entered, creates the two game tasks and ends the calling task.
void startGameFromAttract() {
    setByteAt(WorkRamGlobals::kFadeRunning, 0);
    setByteAt(WorkRamGlobals::kFadeRequested, 0);
    clearLongsAt(WorkRamGlobals::kTopMode, WorkRamGlobals::kStateWordsEnd);
    setWordAt(WorkRamGlobals::kStageNumber, 0);
    clearBytesAt({WorkRamGlobals::kAttractFlag, WorkRamGlobals::kSidesAtStart,
                  WorkRamGlobals::kCountdownSides, WorkRamGlobals::kEntryLock, WorkRamGlobals::kEntryLock2});
    write8(recordAt(0) + PlayerField::kSideIndex, 0);
    write8(recordAt(1) + PlayerField::kSideIndex, 1);
    if ((byteAt(WorkRamGlobals::kSidesInPlay) & 2) != 0) {
        write8(recordAt(1) + PlayerField::kEntryStatus, 2);
        hostPlayerJoin(1);
    }
    if ((byteAt(WorkRamGlobals::kSidesInPlay) & 1) != 0) {
        write8(recordAt(0) + PlayerField::kEntryStatus, 2);
        hostPlayerJoin(0);
    }
    setByteAt(WorkRamGlobals::kGameStarted, 1);
    clearVideoMemory();
    killSlot(1);
    createSlot(kPlayerEntryTaskSlot, &playerEntryTask);
    createSlot(kInGameTaskSlot, &inGameTask);
    exitTask();
}

// Makes the sign that asks for coins or a start; nothing is shown when no large object is free.
void showCoinPrompt() {
    takeLargeObject();
    if (gCpu.flagResult == 0)
        return;
    write8(gCpu.A4, 1);
    write8(gCpu.A4 + 2, kLargeMessageSign);
    write8(gCpu.A4 + 3, 0);
    write8(gCpu.A4 + MessageSignField::kBlink, 0xFF);
    // Free play shows message 14 and the extra-credit setting 15. Otherwise side 1's coins per
    // credit are added to 15, so a value of 1 gives message 16.
    u8 message = 14;
    if (byteAt(WorkRamGlobals::kFreePlay) == 0)
        message = byteAt(WorkRamGlobals::kExtraCredit) != 0
                      ? 15
                      : static_cast<u8>(15 + byteAt(WorkRamGlobals::kSide1CoinsPerCredit));
    write8(gCpu.A4 + MessageSignField::kMessage, message);
}

// Picks a gauge level and a character for each record, trying not to repeat that side's last demo.
// It reads kSideIndex, so the records must have their sides by now.
void pickDemoCharacters() {
    for (u32 r : {1u, 0u}) {
        const BoardAddress record = recordAt(r);
        const u32 side = read8(record + PlayerField::kSideIndex) & 1;
        write8(record + PlayerField::kAlternateColour, 0);
        auto draw = [](u32 table, u32 mask, s32 last) {
            nextRandom();
            u8 v = read8(gameFlowData(table) + (gCpu.D0 & mask));
            // A repeat is drawn again just once and the second result is taken as it comes, so the
            // same value can still return, only less often.
            if (v == static_cast<u8>(last)) {
                nextRandom();
                v = read8(gameFlowData(table) + (gCpu.D0 & mask));
            }
            return v;
        };
        // The mask limits the index to 0-7 here and to 0-31 for characters, so the tables need 8
        // and 32 entries. At kLastDemoPicks, bytes 0-1 hold the characters by side and bytes 2-3
        // the levels.
        const u8 level = draw(kDemoLevelTableOffset, 7,
                              byteAt(WorkRamGlobals::kLastDemoPicks + 2 + static_cast<s32>(side)));
        write8(record + PlayerField::kGaugeLevel, level);
        setByteAt(WorkRamGlobals::kLastDemoPicks + 2 + static_cast<s32>(side), level);
        const u8 slot = draw(kDemoCharacterTableOffset, 31,
                             byteAt(WorkRamGlobals::kLastDemoPicks + static_cast<s32>(side)));
        write8(record + PlayerField::kCharacterSlot, slot);
        setByteAt(WorkRamGlobals::kLastDemoPicks + static_cast<s32>(side), slot);
    }
    // If both drew the same character, record 0 takes the alternate colour so that the two can be
    // told apart.
    if (read8(recordAt(0) + PlayerField::kCharacterSlot) == read8(recordAt(1) + PlayerField::kCharacterSlot))
        write8(recordAt(0) + PlayerField::kAlternateColour, 1);
    // The stage follows record 0's character in steps of 2: slot 5 gives stage number 10.
    setWordAt(WorkRamGlobals::kStageNumber, 2u * read8(recordAt(0) + PlayerField::kCharacterSlot));
}

void drawTitleLogoColumn() {
    const u16 first = lowByte(gCpu.D1) != 0 ? 0x180 : 0x150;
    for (u32 row = 0; row < 16; ++row) {
        const BoardAddress line = gCpu.A1 + row * 0x80;
        for (u32 column = 0; column < 3; ++column) {
            // A cell is a tile word and an attribute word, and a row is 0x80 bytes. Tiles run down
            // the columns: with base 0x150, row 2 of column 1 is tile 0x162 at A1 + 0x104.
            write16(line + 4 * column, static_cast<u16>(first + 0x10 * column + row));
            write16(line + 4 * column + 2, 1);
        }
    }
}

void setUpCreditScreen() {
    setLayerPositions({0, 0x100, 0, 0x300, 0, 0x700});
    setLongAt(WorkRamGlobals::kLowerState2, 0);
    static constexpr u32 kPalettes[9] = {1, 2, 3, 4, 8, 32, 64, 65, 96};
    // The nine source palettes are contiguous, but their destinations aren't. Entry 4 goes to
    // palette 8 at 0x2C100 and entry 5 to palette 32 at 0x2C400, so both addresses are set anew
    // for each copy.
    for (u32 i = 0; i < 9; ++i) {
        gCpu.A0 = gameFlowData(kCreditScreenPalettesOffset + 32 * i);
        gCpu.A1 = boardAddress(paletteOffset(kPalettes[i]));
        // The count is palettes minus 1, so 0 copies one.
        gCpu.D7 = 0;
        copyPalettesFullBrightness();
    }
    writeCreditScreenLayers();
    // The free count is checked once for the whole group: either all eight objects are made,
    // numbered 0-7 in byte 3, or none. That is why the loop doesn't test each takeEffectObject.
    if (byteAt(kObjectPools[kEffectPool].countByte) >= 8) {
        for (u32 sub = 0; sub < 8; ++sub) {
            takeEffectObject();
            addToByte(gCpu.A4, 1);
            write8(gCpu.A4 + 2, 0x37);
            write8(gCpu.A4 + 3, sub);
            write8(gCpu.A4 + EffectField::kSpawnParameter, 0);
            write8(gCpu.A4 + EffectField::kSpawnVariant, 0);
        }
    }
    // This single object isn't covered by the count above, so its own result is tested.
    takeEffectObject();
    if (gCpu.flagResult != 0) {
        write8(gCpu.A4, 1);
        write8(gCpu.A4 + 2, 0x76);
        write8(gCpu.A4 + 3, 0);
    }
    createCreditMessages();
    setWordAt(WorkRamGlobals::kLayerControlValue, 0x1E0E);
    setWordAt(WorkRamGlobals::kPriorityWord, 0x4261);
    setPaletteBases(kPaletteRamOffset, false);
}

void startCreditScreenTask() {
    clearBytesAt({WorkRamGlobals::kFadeRunning, WorkRamGlobals::kFadeRequested, WorkRamGlobals::kEntryLock,
                  WorkRamGlobals::kEntryLock2, WorkRamGlobals::kSidesAtStart, WorkRamGlobals::kHumanSides,
                  WorkRamGlobals::kByteAD, WorkRamGlobals::kJoinDuringSelect});
    setWordAt(WorkRamGlobals::kPaletteSet, 0);
    setByteAt(WorkRamGlobals::kAttractFlag, 1);
    setByteAt(WorkRamGlobals::kByteCD, 0x1F);
    // Both bases point at the switched block while palettes, objects and video memory are
    // rewritten. setUpCreditScreen returns the pending one to palette RAM when its screen is
    // built.
    setPaletteBases(kSwitchedPaletteBlockOffset, true);
    setByteAt(WorkRamGlobals::kByteNeg3E5D, 0);
    loadPaletteSetBright();
    completeObjectReset();
    clearVideoMemory();
    requestStopMusic();
    // One sleep separates the stop request from the sound request below.
    gCpu.D0 = 1;
    sleepTask();
    requestSound241Both();
}

void runCreditScreenPass() {
    kCreditScreenRoutines.jump(wordAt(WorkRamGlobals::kTopMode));
    nextRandom();
}

// It runs until a paid start reaches startGameFromAttract, which calls exitTask.
void creditScreenTask() {
    startCreditScreenTask();
    for (;;) {
        runCreditScreenPass();
        gCpu.D0 = 1;
        sleepTask();
    }
}

} // namespace board
