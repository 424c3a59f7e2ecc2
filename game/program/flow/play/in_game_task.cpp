/*
 * Runs a game as a task that sleeps, then makes one or more passes. A pass latches the input and
 * walks down a chain of state words: top mode, sub mode, match state, round state. Each word picks
 * a row of a routine table and counts in twos, so 6 selects the fourth row, and a state moves on
 * by adding 2. Code that switches to another sequence clears the lower words so that it begins at
 * row 0. Arguments and results of many calls travel in the shared gCpu registers.
 */
#include "game/program/flow/play/in_game_task.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/scene_objects.h"

#include "game/program/base/host_link.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/flow/displays/captions.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/ending/ending.h"
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/flow/palettes/palette_brightness.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/play/button_presses.h"
#include "game/program/flow/play/continue_countdown.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/game_flow_local.h"
#include "game/program/flow/play/match_setup.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/play/round_sequence.h"
#include "game/program/flow/play/stage_scene_objects.h"
#include "game/program/flow/screens/backdrop_controller.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/flow/screens/select_screens.h"
#include "game/program/flow/tasks/flow_routines.h"
#include "game/program/flow/tasks/main_game_task.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/players/attached_objects.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

namespace board {

using namespace gameflow;

namespace {

void shownOfAllRecords(u8 shown) {
    for (u32 n = 0; n < 4; ++n)
        write8(recordAt(n) + PlayerField::kOnScreen, shown);
}
void music(u32 request) {
    gCpu.D0 = request;
    requestMusic();
}
void sound(u32 code) {
    gCpu.D1 = code;
    gCpu.D2 = kCentredPan;
    gCpu.D3 = 0;
    enqueueSoundRequest();
}
// The result comes back in D0, so whatever the caller held there is lost.
bool anyNewPressNow() {
    anyNewPress();
    return gCpu.D0 != 0;
}
// The display list is built last, after the objects have had their turn in this pass.
void runObjectsAndList() {
    runEffectObjects();
    runSceneObjects();
    buildObjectDisplayList();
}

void startGameMode() {
    startGame();
}
void runSubMode() {
    kInGameSubModes.jump(wordAt(WorkRamGlobals::kSubMode));
}
// Top mode 0 starts a game and 2 runs the sub modes.
constexpr Routine kModeRows[] = {&startGameMode, &runSubMode};
constexpr RoutineTable kModes{kModeRows};

// Indexed by the round state: 0 intro screen, 2 stage load, 4 start of the rounds. The last row
// moves the match state on and clears the round state for its next user.
constexpr Routine kStageLoadRows[] = {&runStageIntroScreen, &loadMatchStage, &startRounds};
constexpr RoutineTable kStageLoadStates{kStageLoadRows};
void runStageLoad() {
    kStageLoadStates.jump(wordAt(WorkRamGlobals::kRoundState));
}
void matchSetUp() {
    setUpMatch();
}
void rounds() {
    runRound();
}
// Indexed by the match state, 0 to 8. The stage load and the post-match row both step on the round
// state, so it has to be 0 when either begins.
constexpr Routine kMatchStateRows[] = {&matchSetUp, &runPreMatchScreens, &runStageLoad, &rounds,
                                       &runPostMatch};

// Post-match states on A5+0x0C.
void postMatch0() {
    setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
    setWordAt(WorkRamGlobals::kRoundCountdown, 60);
    setByteAt(WorkRamGlobals::kFightStepOff, 0);
    setByteAt(WorkRamGlobals::kScreenSkip, 0);
    shownOfAllRecords(0);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    setByteAt(WorkRamGlobals::kEntryLock2, 0xFF);
    setByteAt(WorkRamGlobals::kActionFreeze, 1);
    setPaletteBases(kPaletteRamOffset, true);
    setLongAt(WorkRamGlobals::kFightPaletteBase, boardAddress(kPaletteRamOffset));
    shortObjectReset();
    const BoardAddress winner = addressFromWord(wordAt(WorkRamGlobals::kWinner));
    gCpu.A6 = winner;
    setWordAt(WorkRamGlobals::kTheme, read8(gameFlowData(kWinnerThemeTableOffset) +
                                            (read8(winner + PlayerField::kCharacterSlot) & 31)));
    // A human winner whose streak is 3, 7, 11 and so on gets a random theme from 0 to 3 in place
    // of the character's own.
    if (read8(winner + PlayerField::kCpuControlled) == 0 && (read8(winner + PlayerField::kStreak) & 3) == 3) {
        nextRandom();
        setWordAt(WorkRamGlobals::kTheme, lowByte(gCpu.D0) & 3);
    }
    music(0x0C);
    // These matches skip the win quote and its wait. This overwrites the step to state 2 made at
    // the top; with the countdown at 0, state 8 takes it below zero on its first count and goes on
    // without a press.
    if (byteAt(WorkRamGlobals::kSeriesMode) != 0 ||
        (byteAt(WorkRamGlobals::kContinueState) == 0 &&
         static_cast<s8>(byteAt(WorkRamGlobals::kSpecialMatch)) < 0)) {
        setWordAt(WorkRamGlobals::kRoundState, 8);
        setWordAt(WorkRamGlobals::kRoundCountdown, 0);
    }
    dimForPostMatch();
}
void postMatch2() {
    setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
    startWinQuote();
    spawnMatchEndParts();
}
// Starts the wait on the win quote. The countdown ends when it drops below zero, so 360 lasts 361
// passes unless a button is pressed.
void postMatch4() {
    hostPlayOverToState2();
    setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
    setWordAt(WorkRamGlobals::kRoundCountdown, 360);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    // Entry is locked first and reopened only when kHumanSides is not 0.
    if (byteAt(WorkRamGlobals::kHumanSides) != 0) {
        setByteAt(WorkRamGlobals::kEntryLock, 0);
        setByteAt(WorkRamGlobals::kEntryLock2, 0);
    }
}
// Waits for a press or the end of the countdown. A challenger interrupt returns before either
// test, so the state and the countdown stand still meanwhile.
void postMatch6() {
    if (byteAt(WorkRamGlobals::kChallengerInterrupt) != 0)
        return;
    if (anyNewPressNow() || countdownBelowZero(WorkRamGlobals::kRoundCountdown)) {
        hostClearPlayOver();
        setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
        setByteAt(WorkRamGlobals::kMessageFlag, 1);
    }
}
// Chooses between the next match and the continue sequence. The countdown carries on from state 6:
// if that ended by timeout, it is already below zero and this state passes at once; if a press
// ended it, the rest still has to run out or another press must come.
void postMatch8() {
    if (byteAt(WorkRamGlobals::kChallengerInterrupt) != 0)
        return;
    if (!anyNewPressNow() && !countdownBelowZero(WorkRamGlobals::kRoundCountdown))
        return;
    setByteAt(WorkRamGlobals::kRoundFlowPhase, 8);
    setByteAt(WorkRamGlobals::kScreenSkip, 0);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    // With no continue pending the post-match states go on to the backdrop; otherwise the game
    // switches to sub mode 6, the continue sequence.
    if (byteAt(WorkRamGlobals::kContinueState) == 0) {
        setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
        return;
    }
    setWordAt(WorkRamGlobals::kSubMode, 6);
    clearLongsAt(WorkRamGlobals::kMatchState, WorkRamGlobals::kStateWordsEnd);
    setWordAt(WorkRamGlobals::kFightState, 0);
}
// Repeats on each pass until startBackdropSequence reports a non-zero flagResult; only then does
// the state advance.
void postMatch10() {
    gCpu.D0 = 0;
    startBackdropSequence();
    if (gCpu.flagResult == 0)
        return;
    setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
    setByteAt(WorkRamGlobals::kScreenBusy, 0xFF);
    setupLargeObjectPool();
}
// Once the backdrop has finished, clearing the match state while the sub mode stays as it is sends
// the next pass to matchSetUp, which begins another match.
void postMatch12() {
    if (byteAt(WorkRamGlobals::kBackdropFinished) == 0)
        return;
    fullObjectReset();
    clearLongsAt(WorkRamGlobals::kMatchState, WorkRamGlobals::kStateWordsEnd);
    setByteAt(WorkRamGlobals::kResetVideoBases, 1);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    setByteAt(WorkRamGlobals::kEntryLock2, 0xFF);
    shownOfAllRecords(0);
}
constexpr Routine kPostMatchRows[] = {&postMatch0, &postMatch2,  &postMatch4, &postMatch6,
                                      &postMatch8, &postMatch10, &postMatch12};
constexpr RoutineTable kPostMatchStates{kPostMatchRows};

// Continue states on A5+0x08.
void continue0() {
    setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    setByteAt(WorkRamGlobals::kEntryLock2, 0xFF);
    setByteAt(WorkRamGlobals::kActionFreeze, 1);
    // Clears from the round state on, not from the match state, so the step to state 2 made above
    // survives.
    clearLongsAt(WorkRamGlobals::kRoundState, WorkRamGlobals::kStateWordsEnd);
    setByteAt(WorkRamGlobals::kScreenSkip, 0);
    setByteAt(WorkRamGlobals::kFightStepOff, 0);
    setPaletteBases(0x48000, true);
    clearRankingFlags();
    setFullBrightness();
}
void continue2() {
    setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
    // State 4 counts this below zero, which takes four passes, before it reopens the player entry.
    setWordAt(WorkRamGlobals::kStateCountdown, 3);
    // The choice comes back in A0 and is stored right away, before other calls can reuse the
    // register.
    selectCountdownSide();
    setWordAt(WorkRamGlobals::kContinueRecord, wordFromAddress(gCpu.A0));
    shortObjectReset();
    if (byteAt(WorkRamGlobals::kContinueEnabled) != 0) {
        music(0x0E);
        gCpu.D0 = 0;
        dispatchEffect13Routine();
    }
}
void continue4() {
    if (!countdownBelowZero(WorkRamGlobals::kStateCountdown))
        return;
    setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
    setByteAt(WorkRamGlobals::kEntryLock, 0);
    setByteAt(WorkRamGlobals::kEntryLock2, 0);
    setPaletteBases(kPaletteRamOffset, true);
}
// Picks the shown side afresh on every pass, because the digits and ticks it compares may have
// changed. It then leaves by one of two ways: a negative continue state goes on to state 8, and no
// side left counting starts the game over.
void continue6() {
    selectCountdownSide();
    setWordAt(WorkRamGlobals::kContinueRecord, wordFromAddress(gCpu.A0));
    // Tested first, so a continue wins even when no side is counting any more.
    if (static_cast<s8>(byteAt(WorkRamGlobals::kContinueState)) < 0) {
        setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
        setByteAt(WorkRamGlobals::kDisplaySet, 60);
        setByteAt(WorkRamGlobals::kScreenSkip, 0xFF);
    } else if (byteAt(WorkRamGlobals::kCountdownSides) == 0) {
        startGameOver();
    }
}
// Leaves for the character select. With the counted byte at 0, the first step makes it 0xFF, which
// is negative as a signed byte, so there is no wait.
void continue8() {
    // The first-pass reading: the byte counted here was cleared by state 0.
    addToByte(wramAddress(WorkRamGlobals::kRoundCountdown + 1), -1);
    if (static_cast<s8>(byteAt(WorkRamGlobals::kRoundCountdown + 1)) >= 0)
        return;
    // Sub mode 0 is prepareCharacterSelect, so the next pass begins a new selection.
    setWordAt(WorkRamGlobals::kSubMode, 0);
    setWordAt(WorkRamGlobals::kTitleHold, 0);
    clearLongsAt(WorkRamGlobals::kMatchState, WorkRamGlobals::kStateWordsEnd);
    clearBytesAt({WorkRamGlobals::kScreenSkip, WorkRamGlobals::kContinueState, WorkRamGlobals::kEntryLock2,
                  WorkRamGlobals::kFightStepOff});
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    fullObjectReset();
}
constexpr Routine kContinueRows[] = {&continue0, &continue2, &continue4, &continue6, &continue8};
constexpr RoutineTable kContinueStates{kContinueRows};

// Game-over states on A5+0x08.
void gameOver0() {
    hostAllowCardMessages();
    setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
    setWordAt(WorkRamGlobals::kStateCountdown, 31);
    setByteAt(WorkRamGlobals::kScreenSkip, 0);
    setByteAt(WorkRamGlobals::kFightStepOff, 0);
    setByteAt(WorkRamGlobals::kActionFreeze, 1);
    setPaletteBases(kPaletteRamOffset, false);
    shortObjectReset();
    music(0x12);
    gCpu.D0 = 2;
    dispatchEffect13Routine();
    startBrightnessFadeIn();
}
// Common body of states 2, 4 and 6: waits out the countdown, advances, optionally writes marker to
// kScreenSkip, loads the next wait and optionally plays a sound. Together the three last 96
// passes; kScreenSkip is 0xFF during the third, and the 120 loaded at its end is for state 8.
void gameOverCount(bool marked, u32 marker, u16 next, bool withSound) {
    if (!countdownBelowZero(WorkRamGlobals::kStateCountdown))
        return;
    setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
    if (marked)
        setByteAt(WorkRamGlobals::kScreenSkip, marker);
    setWordAt(WorkRamGlobals::kStateCountdown, next);
    if (withSound)
        sound(0x0A1);
}
void gameOver2() {
    gameOverCount(false, 0, 31, true);
}
void gameOver4() {
    gameOverCount(true, 0xFF, 31, true);
}
void gameOver6() {
    gameOverCount(true, 0, 120, false);
}
void gameOver10();
void gameOver8() {
    // Both press routines OR their side's bits into D0, so it must be cleared before the first of
    // them.
    gCpu.D0 = 0;
    newPressSide0();
    newPressSide1();
    if (gCpu.D0 != 0 || countdownBelowZero(WorkRamGlobals::kStateCountdown)) {
        setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
        // Tries to leave in the same pass. The state has already advanced, so if gameOver10 can't
        // leave yet, it is simply called again on the next pass.
        gameOver10();
    }
}
void gameOver10() {
    // Holds the screen while a side is still in play or the host platform is busy.
    if (byteAt(WorkRamGlobals::kSidesInPlay) != 0 || hostPlatformBusy() != 0)
        return;
    hostForbidCardMessages();
    // Sub mode 12 is endGame, which runs on the next pass.
    setWordAt(WorkRamGlobals::kSubMode, 12);
    clearLongsAt(WorkRamGlobals::kMatchState, WorkRamGlobals::kStateWordsEnd);
    addToByte(wramAddress(WorkRamGlobals::kByteNeg6154), 1);
    killSlot(kPlayerEntryTaskSlot);
    fullObjectReset();
    startBrightnessFadeOut();
    clearVideoMemory();
}
constexpr Routine kGameOverRows[] = {&gameOver0, &gameOver2, &gameOver4, &gameOver6, &gameOver8, &gameOver10};
constexpr RoutineTable kGameOverStates{kGameOverRows};

void ending() {
    runEnding();
}
void endOfGame() {
    endGame();
}
// Indexed by the sub mode: 0 and 2 character select, 4 match, 6 continue, 8 game over, 10 ending,
// 12 end of game. Other routines store these numbers directly, so a row can't be moved without
// changing them.
constexpr Routine kSubModeRows[] = {&prepareCharacterSelect,
                                    &runCharacterSelect,
                                    &runMatchSequence,
                                    &runContinueSequence,
                                    &runGameOverSequence,
                                    &ending,
                                    &endOfGame};

} // namespace

const RoutineTable kInGameSubModes{kSubModeRows};
const RoutineTable kMatchStates{kMatchStateRows};

// Puts the task's globals in their starting state and ends a palette fade task that may still be
// running.
void startInGameTask() {
    for (s32 w = 0x22; w <= 0x2C; w += 2)
        setWordAt(w, 0);
    setByteAt(WorkRamGlobals::kByteNeg71C3, 60);
    clearBytesAt({WorkRamGlobals::kFadeRunning, WorkRamGlobals::kFadeRequested, WorkRamGlobals::kByteE8,
                  WorkRamGlobals::kFirstAttract});
    killSlot(kFadeTaskSlot);
    setByteAt(WorkRamGlobals::kResetVideoBases, 0xFF);
}

// One pass of the game. The counter is raised before updateGameSpeed, which uses it to pick a mask
// bit, and the input is latched before the state routines that ask for new presses.
void runInGamePass() {
    setByteAt(WorkRamGlobals::kPassFlag, 0xFF);
    addToByte(wramAddress(WorkRamGlobals::kLoopFrameCounter), 1);
    updateGameSpeed();
    latchPlayerInputWords();
    runBackdropController();
    kModes.jump(wordAt(WorkRamGlobals::kTopMode));
}

// The inner loop repeats passes without sleeping until one ends with kPassFlag still 0xFF and no
// extra pass requested.
void inGameTask() {
    startInGameTask();
    for (;;) {
        gCpu.D0 = 1;
        sleepTask();
        for (;;) {
            runInGamePass();
            if (byteAt(WorkRamGlobals::kPassFlag) == 0xFF && byteAt(WorkRamGlobals::kExtraRequest) == 0)
                break;
            // The vertical blank came during the pass, or an extra pass is due: no sleep.
            setByteAt(WorkRamGlobals::kSystemNewest, static_cast<u8>(~read8(boardAddress(kRegInputSystem))));
            // With no sleep between the passes, the current side words are copied to the previous
            // ones here, after the system byte has been read again and inverted.
            setWordAt(WorkRamGlobals::kSide1Previous, wordAt(WorkRamGlobals::kSide1Input));
            setWordAt(WorkRamGlobals::kSide2Previous, wordAt(WorkRamGlobals::kSide2Input));
        }
    }
}

// Speeds the game up by asking for passes without a sleep. A set mask bit requests an extra pass;
// that pass lands in the first branch, which marks it, clears the request and tests no bit, so
// requests never chain. With 0x55555555, even passes request and odd ones are the extras: two
// passes for each sleep.
void updateGameSpeed() {
    setByteAt(WorkRamGlobals::kFrameHoldFlag, 0);
    if (byteAt(WorkRamGlobals::kExtraRequest) != 0) {
        setByteAt(WorkRamGlobals::kFrameHoldFlag, 0xFF);
        setByteAt(WorkRamGlobals::kExtraRequest, 0);
        return;
    }
    if (byteAt(WorkRamGlobals::kSpeedControl) == 0)
        return;
    // The row is the low four bits of the speed index, at four bytes a row; the bit is the pass
    // counter modulo 32.
    const u32 mask =
        read32(gameFlowData(kGameSpeedMaskTableOffset) + 4u * (byteAt(WorkRamGlobals::kSpeedIndex) & 0x0F));
    if (((mask >> (byteAt(WorkRamGlobals::kLoopFrameCounter) & 0x1F)) & 1) != 0)
        setByteAt(WorkRamGlobals::kExtraRequest, 0xFF);
}

// Moves to sub mode 2 at once, so this runs for a single pass before the character select takes
// over.
void prepareCharacterSelect() {
    setWordAt(WorkRamGlobals::kSubMode, 2);
    setByteAt(WorkRamGlobals::kJoinDuringSelect, 1);
    clearBytesAt({WorkRamGlobals::kLayerOverride, WorkRamGlobals::kSpeedControl, WorkRamGlobals::kMatchKind});
    shownOfAllRecords(0);
    fullObjectReset();
}

void runMatchSequence() {
    kMatchStates.jump(wordAt(WorkRamGlobals::kMatchState));
}

// Objects and the display list run after the state routine, even on the pass in which it switched
// to another sub mode.
void runContinueSequence() {
    kContinueStates.jump(wordAt(WorkRamGlobals::kMatchState));
    runObjectsAndList();
}

void runGameOverSequence() {
    kGameOverStates.jump(wordAt(WorkRamGlobals::kMatchState));
    runObjectsAndList();
}

// Switches to sub mode 8 with the match state at 0, so gameOver0 runs on the next pass.
// kScreenSkip stays at 1 only until that state clears it.
void startGameOver() {
    setWordAt(WorkRamGlobals::kSubMode, 8);
    setWordAt(WorkRamGlobals::kTitleHold, 0);
    clearLongsAt(WorkRamGlobals::kMatchState, WorkRamGlobals::kStateWordsEnd);
    clearBytesAt({WorkRamGlobals::kContinueState, WorkRamGlobals::kEntryLock2, WorkRamGlobals::kFightStepOff,
                  WorkRamGlobals::kFlowLeaves});
    setByteAt(WorkRamGlobals::kActionFreeze, 1);
    setByteAt(WorkRamGlobals::kScreenSkip, 1);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    setByteAt(WorkRamGlobals::kEntryBlocked, 1);
    setPaletteBases(kPaletteRamOffset, false);
}

void endGame() {
    fullObjectReset();
    startBrightnessFadeOut();
    clearVideoMemory();
    // Clears from the top mode on, so the whole chain of state words is back at 0 before the
    // attract task starts.
    clearLongsAt(WorkRamGlobals::kTopMode, WorkRamGlobals::kStateWordsEnd);
    setByteAt(WorkRamGlobals::kFadeRunning, 0);
    setByteAt(WorkRamGlobals::kFadeRequested, 0);
    killSlot(kFadeTaskSlot);
    clearVideoMemory();
    startAttractTaskAndExit();
}

// Switches to sub mode 10 with clean state words, takes the winner's character as the scene number
// and readies both player records for the ending.
void enterEnding() {
    hostAllRoundsDone();
    setByteAt(WorkRamGlobals::kByteNeg3E86, 0xFF);
    setWordAt(WorkRamGlobals::kSubMode, 10);
    clearLongsAt(WorkRamGlobals::kMatchState, WorkRamGlobals::kStateWordsEnd);
    setByteAt(WorkRamGlobals::kFightStepOff, 1);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    clearBytesAt({WorkRamGlobals::kEntryLock2, WorkRamGlobals::kHumanSides, WorkRamGlobals::kContinueState,
                  WorkRamGlobals::kFadeRunning, WorkRamGlobals::kFadeRequested,
                  WorkRamGlobals::kLayerOverride, WorkRamGlobals::kKnockOutEffectSpawned});
    setByteAt(WorkRamGlobals::kFlowLeaves, 1);
    setByteAt(WorkRamGlobals::kSceneNumber, byteAt(WorkRamGlobals::kWinnerCharacter));
    for (u32 n = 0; n < 2; ++n) {
        write8(recordAt(n) + PlayerField::kOnScreen, 1);
        write8(recordAt(n) + PlayerField::kEntryStatus, 0);
        write8(recordAt(n) + PlayerField::kMatchEnd, 0);
    }
    // Series and team endings hide both records again after the loop above has shown them. If both
    // modes are set, the team variant 4 is written last and stays.
    const bool special = byteAt(WorkRamGlobals::kSeriesMode) != 0 || byteAt(WorkRamGlobals::kTeamMode) != 0;
    if (byteAt(WorkRamGlobals::kSeriesMode) != 0)
        setByteAt(WorkRamGlobals::kEndingVariant, 6);
    if (byteAt(WorkRamGlobals::kTeamMode) != 0)
        setByteAt(WorkRamGlobals::kEndingVariant, 4);
    if (special)
        for (u32 n = 0; n < 2; ++n)
            write8(recordAt(n) + PlayerField::kOnScreen, 0);
    gCpu.D1 = 0xA0;
    gCpu.D2 = 0;
    gCpu.D3 = 0;
    enqueueSoundRequest();
    killSlot(kFadeTaskSlot);
}

// Runs the effects until the backdrop has finished, then loads the stage once and advances the
// round state.
void loadMatchStage() {
    runEffectObjects();
    if (byteAt(WorkRamGlobals::kBackdropFinished) != 0) {
        setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
        setByteAt(WorkRamGlobals::kActionFreeze, 0xFF);
        setLongAt(WorkRamGlobals::kFightPaletteBase, boardAddress(kPaletteRamOffset));
        // The reset has to come before the fight bars and the stage objects are created, or it
        // would clear what they have just set up.
        fullObjectReset();
        createFightBars();
        createStageSceneObjects();
        updateStage();
        loadStagePalettesBright();
        // The sound is left out when kStoryStart is set.
        if (byteAt(WorkRamGlobals::kStoryStart) == 0)
            sound(0xCC);
    }
    buildObjectDisplayList();
}

// Waits for kScreenBusy to drop to 0, then hands over to the rounds. The stage and its objects are
// updated on every pass, during the wait as well.
void startRounds() {
    if (byteAt(WorkRamGlobals::kScreenBusy) == 0) {
        // The match state goes from 4 to 6; the clear starts at the round state and so leaves that
        // step in place.
        setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
        clearLongsAt(WorkRamGlobals::kRoundState, WorkRamGlobals::kStateWordsEnd);
        setByteAt(WorkRamGlobals::kScreenSkip, 0);
        addToByte(wramAddress(WorkRamGlobals::kBattleFrameCounter), 1);
        setByteAt(WorkRamGlobals::kFrameHoldFlag, 1);
        latchStartButtonCodes();
    }
    updateStage();
    runSceneObjects();
    buildObjectDisplayList();
}

// Runs the current post-match state first, then the object groups, and builds the display list
// last. The objects also run on the pass in which a state leaves the sequence.
void runPostMatch() {
    kPostMatchStates.jump(wordAt(WorkRamGlobals::kRoundState));
    runEffectObjects();
    runSceneObjects();
    runAttachedObjects();
    runLargeObjects();
    buildObjectDisplayList();
}

} // namespace board
