/*
 * Shows captions, win quotes and story lines in message windows taken from the large object pool.
 * One helper takes a window, fills it and leaves it in A4. The story is a state machine in work
 * RAM: each runStoryText call handles one of the states 0, 2, 4, 6, 8 and 10, and the helpers
 * share its countdown, line offset and message flag. When no window is free the story still keeps
 * its timing.
 */
#include "game/program/flow/displays/captions.h"

#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/message_displays.h"
#include "game/program/flow/play/button_presses.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/player_records.h"
#include "game/program/services/random_numbers.h"

namespace board {

namespace {

// A message window (large object type 1) when one is free; A4 = it, else false.
bool takeMessageWindow(u16 x, u16 y, u8 delay, u8 period) {
    // Cleared before the pool is asked, so the flag is zero even when no window is free.
    setByteAt(WorkRamGlobals::kMessageFlag, 0);
    takeLargeObject();
    if (gCpu.flagResult == 0)
        return false;
    addToByte(gCpu.A4, 1);
    write8(gCpu.A4 + MessageWindowField::kObjectType, kLargeMessageWindow);
    setLargeObjectPosition(gCpu.A4, x, y);
    write8(gCpu.A4 + MessageWindowField::kDelay, delay);
    write8(gCpu.A4 + MessageWindowField::kPeriod, period);
    write32(gCpu.A4 + MessageWindowField::kText, gameFlowData(kEmptyTextOffset));
    return true;
}

bool newStartPressOfHuman() {
    // D0 must start at zero: any nonzero value left in it would count as a press.
    gCpu.D0 = 0;
    newStartPressHuman();
    return gCpu.D0 != 0;
}

// Moves the story to its closing state from any point. showNextStoryLine may call it after setting
// state 6 and countdown 224, and these writes then replace both.
void endStoryText() {
    setWordAt(WorkRamGlobals::kLowerState2, 10);
    setWordAt(WorkRamGlobals::kLowerCountdown2, 15);
    setByteAt(WorkRamGlobals::kStoryLineOffset, 0xFF);
    setByteAt(WorkRamGlobals::kMessageFlag, 2);
    setWordAt(WorkRamGlobals::kStoryLine, 0);
}

// Takes one off, then tests the sign: a start value of 23 gives true on the 24th call.
bool storyCountdownBelowZero() {
    setWordAt(WorkRamGlobals::kLowerCountdown2, wordAt(WorkRamGlobals::kLowerCountdown2) - 1);
    return static_cast<s16>(wordAt(WorkRamGlobals::kLowerCountdown2)) < 0;
}

void showNextStoryLine() {
    if (newStartPressOfHuman())
        return endStoryText();
    setWordAt(WorkRamGlobals::kLowerState2, 6);
    setWordAt(WorkRamGlobals::kLowerCountdown2, 224);
    const BoardAddress table = gameFlowData(kStoryLineTableOffset);
    // A story number past the end uses the last story. The table holds word offsets counted from
    // its own start.
    const u32 story = std::min<u32>(byteAt(WorkRamGlobals::kStoryNumber), kStoryCount - 1);
    const BoardAddress list = table + read16(table + 2 * story);
    const u16 line = read16(list + byteAt(WorkRamGlobals::kStoryLineOffset));
    setWordAt(WorkRamGlobals::kStoryLine, line);
    if (line == 0)
        return endStoryText();
    const u8 period = wordAt(WorkRamGlobals::kNarrowText) == 0 ? 3 : 1;
    // Side 0's record is used whenever its bit is set, also when both sides are human.
    const BoardAddress human = (byteAt(WorkRamGlobals::kHumanSides) & 1) != 0 ? recordAt(0) : recordAt(1);
    const bool top = (line & 0x8000) != 0;
    // Bit 15 of the line word selects the top row. With an even side index a top line stands left
    // and a bottom line right; an odd index swaps them.
    const bool left = top != ((read8(human + PlayerField::kSideIndex) & 1) != 0);
    takeMessageWindow(left ? 0x10 : 0x70, top ? 0x58 : 0xD8, 0, period); // none free: no window
    addToByte(wramAddress(WorkRamGlobals::kStoryLineOffset), 2);
}

} // namespace

// The window is taken before the number is checked, so a number out of range still opens a window,
// on the empty text.
void showCaptionText() {
    const u32 text = lowWord(gCpu.D0);
    if (takeMessageWindow(0, 0x58, 0, 1) && text < kCaptionTextCount)
        write32(gCpu.A4 + MessageWindowField::kText,
                read32(convertedDataAddress(kCaptionTextTableOffset) + 4 * text));
}

void startWinQuote() {
    if (!takeMessageWindow(0x39, 0x38, 0x10, 1))
        return;
    const BoardAddress window = gCpu.A4;
    nextRandom();
    const u8 q = lowByte(gCpu.D0);
    u32 index;
    if (wordAt(WorkRamGlobals::kNarrowText) != 0) {
        index = q & 0x0E;
    } else {
        index = q & 0x1E;
        // Bit 4 of the draw asks for the loser's special quote; a negative table entry keeps the
        // ordinary one. A draw of 0x1B gives 0x1A, then 0x0A; a special entry of 9 makes it 18.
        if ((index & 0x10) != 0) {
            index &= 0x0E;
            const s8 special = static_cast<s8>(read8(gameFlowData(kSpecialQuoteTableOffset) +
                                                     (byteAt(WorkRamGlobals::kLoserCharacter) & 31)));
            if (special >= 0)
                index = 2u * static_cast<u32>(special);
        }
    }
    // Every quote stands on the empty text until the texts are written; the index picks it.
    write32(window + MessageWindowField::kText, gameFlowData(kEmptyTextOffset));
    // The even index is handed back in D0; without a window D0 gets no index.
    gCpu.D0 = index;
}

void runStoryText() {
    switch (wordAt(WorkRamGlobals::kLowerState2)) {
    case 0:
        setWordAt(WorkRamGlobals::kLowerState2, 2);
        setWordAt(WorkRamGlobals::kLowerCountdown2, 23);
        setByteAt(WorkRamGlobals::kStoryLineOffset, 0);
        setWordAt(WorkRamGlobals::kStoryLine, 0xFFFF);
        // The state has already moved on, so a full pool only leaves out the remaining effect
        // objects.
        for (u32 i = 0; i < 4; ++i) {
            takeEffectObject();
            if (gCpu.flagResult == 0)
                break;
            const bool first = i < 2;
            write8(gCpu.A4, 1);
            write8(gCpu.A4 + 2, first ? 0x12 : 0x0E);
            write8(gCpu.A4 + 3, first ? 0x12 : 6);
            write16(gCpu.A4 + (first ? 0x36 : 0x38), wordAt((i & 1) == 0 ? 0x156 : 0x158));
        }
        return;
    case 2:
        if (storyCountdownBelowZero())
            setWordAt(WorkRamGlobals::kLowerState2, 4);
        return;
    case 4:
        return showNextStoryLine();
    case 6:
    case 8: {
        if (newStartPressOfHuman())
            return endStoryText();
        gCpu.D0 = 0;
        newPressHuman();
        const bool pressed = gCpu.D0 != 0;
        // A press skips the countdown step. If 6 ends by a press, 8 waits out the rest of the 224
        // or another press; if it ends by time, the countdown is already negative and 8 lasts one
        // call.
        if (pressed || storyCountdownBelowZero()) {
            const bool typing = wordAt(WorkRamGlobals::kLowerState2) == 6;
            setWordAt(WorkRamGlobals::kLowerState2, typing ? 8 : 4);
            setByteAt(WorkRamGlobals::kMessageFlag, typing ? 1 : 2);
        }
        return;
    }
    case 10:
        if (storyCountdownBelowZero()) {
            // Steps the outer state on and clears the story's own words, so that a later story
            // begins at state 0.
            setWordAt(WorkRamGlobals::kLowerState1, wordAt(WorkRamGlobals::kLowerState1) + 2);
            setWordAt(WorkRamGlobals::kLowerState2, 0);
            setWordAt(WorkRamGlobals::kLowerCountdown2, 0);
            setByteAt(WorkRamGlobals::kStoryNumber, 0);
            setWordAt(WorkRamGlobals::kStoryLine, 0);
            setByteAt(WorkRamGlobals::kMessageFlag, 0);
        }
        return;
    default:
        return;
    }
}

} // namespace board
