/*
 * Shows the story text of the human side's character, line by line, in message windows. Set-up
 * either skips to the versus screen or prepares the layers; after that kLowerState2 goes through
 * start, delay, show, hold and close, and the last three repeat until the character's line list
 * yields a 0 byte or start is pressed. One countdown, kLowerCountdown2, serves the opening delay
 * and then each line.
 */
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/displays/message_displays.h"
#include "game/program/flow/screens/select_screens_local.h"
#include "game/program/players/attached_objects.h"

namespace board {

using namespace selectscreens;

namespace {

// Moves kRoundState from 0 to 2, the versus row, and zeroes the lower words so that screen begins
// with its own set-up.
void endStoryScreen() {
    advanceWord(WorkRamGlobals::kRoundState);
    setWordAt(WorkRamGlobals::kLowerState1, 0);
    setLongAt(WorkRamGlobals::kLowerState2, 0);
}

void setUpStoryScreen() {
    if (byteAt(WorkRamGlobals::kTeamMode) != 0 || byteAt(WorkRamGlobals::kSeriesMode) != 0 ||
        byteAt(WorkRamGlobals::kVersus) != 0)
        return endStoryScreen();
    const BoardAddress h = storyRecord();
    if ((read8(h + PlayerField::kStory) & 1) != 0)
        return endStoryScreen();
    // Marks the story as shown in the side's record; while bit 0 stays set, later passes go
    // straight to the versus screen.
    write8(h + PlayerField::kStory, read8(h + PlayerField::kStory) | 1);
    startNextScreenPart();
    gCpu.D0 = 0x8880000;
    requestMusicFadeOut();
    fullObjectReset();
    setScreenScrollBlocks();
    clearLayerA();
    clearRowScrollTable();
    showMatchScreenLayers();
}

void startStoryObjects() {
    if (byteAt(WorkRamGlobals::kScreenBusy) != 0)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setWordAt(WorkRamGlobals::kLowerCountdown2, 23);
    spawnFlowScreenParts();
}

bool stepCountdownBelow0() {
    setWordAt(WorkRamGlobals::kLowerCountdown2, wordAt(WorkRamGlobals::kLowerCountdown2) - 1);
    // Signed and strictly below 0, so a start value of 23 lasts 24 calls.
    return static_cast<s16>(wordAt(WorkRamGlobals::kLowerCountdown2)) < 0;
}

void waitStoryStart() {
    if (!stepCountdownBelow0())
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    requestScreenMusic(24);
    setByteAt(WorkRamGlobals::kStoryLineOffset, 0);
    setByteAt(WorkRamGlobals::kStoryLineByte, 127);
    setByteAt(WorkRamGlobals::kStoryNumber, read8(storyRecord() + PlayerField::kCharacterSlot));
}

void showStoryLine() {
    advanceWord(WorkRamGlobals::kLowerState2);
    setWordAt(WorkRamGlobals::kLowerCountdown2, 224);
    const BoardAddress lists = screenData(kStoryListTableOffset);
    // The table begins with 16-bit offsets counted from its own start, one per character; the mask
    // keeps the index within 32 entries.
    const BoardAddress list = lists + read16(lists + 2 * (byteAt(WorkRamGlobals::kStoryNumber) & 31));
    const u8 line = read8(list + byteAt(WorkRamGlobals::kStoryLineOffset));
    setByteAt(WorkRamGlobals::kStoryLineByte, line);
    // A 0 byte ends the list. endStoryScreen also clears the step word that was advanced above.
    if (line == 0)
        return endStoryScreen();
    const u32 language = std::min<u32>(byteAt(WorkRamGlobals::kNarrowText), kStoryLanguageCount - 1);
    const BoardAddress texts = read32(screenData(kStoryTextLanguagesOffset) + 4 * language);
    // Line numbers count from 1 and bit 7 is dropped: 0x85 gives 5, so entry 4. The full byte
    // stays in kStoryLineByte.
    const u32 entry = ((line & 0x7F) - 1u) & 31;
    const BoardAddress text = texts + read16(texts + 2 * entry);
    // Counted before the window is taken: when no large object is free, this line goes by without
    // a window, yet its timing runs on and the next line follows.
    setByteAt(WorkRamGlobals::kStoryLineOffset, byteAt(WorkRamGlobals::kStoryLineOffset) + 1);
    takeLargeObject();
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress window = gCpu.A4;
    write8(window + ObjectHeader::kActive, 1);
    write8(window + MessageWindowField::kObjectType, kLargeMessageWindow);
    write32(window + MessageWindowField::kText, text);
    write8(window + MessageWindowField::kDelay, 0);
    write8(window + MessageWindowField::kPeriod, byteAt(WorkRamGlobals::kNarrowText) != 0 ? 1 : 3);
    write16(window + MessageWindowField::kX, 57);
    write16(window + MessageWindowField::kY, 56);
}

// The line's tests: a start press ends the screen; true when a press or the countdown moves on.
bool storyLineMovesOn(bool& ended) {
    ended = false;
    // A challenger interrupt freezes both the countdown and the buttons.
    if (byteAt(WorkRamGlobals::kChallengerInterrupt) != 0)
        return false;
    newStartPressHuman();
    if (gCpu.D0 != 0) {
        endStoryScreen();
        ended = true;
        return false;
    }
    const bool pressed = newPressOfHuman();
    // The countdown is on the left so that it is stepped even on a frame with a press.
    return stepCountdownBelow0() || pressed;
}

void holdStoryLine() {
    bool ended = false;
    if (!storyLineMovesOn(ended))
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setByteAt(WorkRamGlobals::kMessageFlag, 1);
}

void closeStoryLine() {
    bool ended = false;
    // The countdown carries on from holdStoryLine. If it ran out there, this passes on the next
    // frame; if a press ended the hold with 100 left, the close waits for those frames or a second
    // press.
    if (!storyLineMovesOn(ended))
        return;
    // Back to row 2, showStoryLine, for the next byte of the list.
    setWordAt(WorkRamGlobals::kLowerState2, 4);
    setByteAt(WorkRamGlobals::kMessageFlag, 2);
}

constexpr Routine kStoryStepRows[] = {&startStoryObjects, &waitStoryStart, &showStoryLine, &holdStoryLine,
                                      &closeStoryLine};
constexpr RoutineTable kStorySteps{kStoryStepRows};

void runStorySteps() {
    kStorySteps.jump(wordAt(WorkRamGlobals::kLowerState2));
    runEffectObjects();
    // The message windows are large objects, so this screen has to run that pool as well.
    runLargeObjects();
    runAttachedObjects();
    buildObjectDisplayList();
}

constexpr Routine kStoryRows[] = {&setUpStoryScreen, &runStorySteps};
constexpr RoutineTable kStoryParts{kStoryRows};

} // namespace

void runStoryScreen() {
    kStoryParts.jump(wordAt(WorkRamGlobals::kLowerState1));
}

} // namespace board
