/*
 * Holds helpers that the game flow shares: palette brightness, backdrop and record hiding,
 * movement trails, new button presses, message windows and the story text. Arguments and results
 * mostly travel in gCpu registers, so a caller must load A0, A6, D0, D5 or D6 first and expect A1,
 * D0 and D7 to change. Longer effects keep their progress in work RAM and advance one step a call,
 * as the darkening, the flash and the story text do. The story text is a state machine that builds
 * on the press tests and the window helper.
 */
#include "game/program/flow/flow_support.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/presentation/presentation_data.h"

#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/game_flow_local.h"
#include "game/program/flow/services/animation_steps.h"
#include "game/program/flow/services/object_pools.h"
#include "game/program/flow/services/runtime_services.h"

namespace board {

using namespace gameflow;

namespace {

enum class PaletteOp { kOr, kMask, kAnd };

// Both ends are included. D7.w carries the number of palettes less one, so 15 to 20 gives 5 and
// covers six palettes of 32 bytes. D6, and D5 for the mask, must be set by the caller; they
// survive the run, so several runs can share them.
void paletteRun(PaletteOp op, u32 first, u32 last) {
    gCpu.A1 = boardAddress(kPaletteRam + 32 * first);
    setLowWord(gCpu.D7, last - first);
    switch (op) {
    case PaletteOp::kOr:
        return orPalettes();
    case PaletteOp::kMask:
        return maskPalettes();
    case PaletteOp::kAnd:
        return andPalettes();
    }
}

// Brightness 0xA on each run of palettes.
void dimRuns(std::initializer_list<std::pair<u32, u32>> runs) {
    gCpu.D5 = kBrightnessMask;
    gCpu.D6 = kDimBrightness;
    for (auto [first, last] : runs)
        paletteRun(PaletteOp::kMask, first, last);
}

// Every long of the D7.w + 1 palettes from A1: (long & keep) | set.
void forEachPaletteLong(u32 keep, u32 set) {
    // Eight longs make one palette, with two colours in each long; this is why the masks repeat
    // the same word twice. A1 ends just past the last palette.
    const u32 palettes = lowWord(gCpu.D7) + 1u;
    for (u32 i = 0; i < 8 * palettes; ++i) {
        write32(gCpu.A1, (read32(gCpu.A1) & keep) | set);
        gCpu.A1 += 4;
    }
    setLowWord(gCpu.D7, 0xFFFF);
}

u8 freezeOf(u32 record) {
    return read8(recordAt(record) + PlayerField::kExclusiveRun);
}

// At most one side is darkened besides palettes 15 to 20, and a side with a frozen record is
// spared. In fight state 0, with record 1 frozen and record 0 not, palettes 0 to 4 go dark. If
// both sides are frozen, neither does.
void darkenIdleSide() {
    // Clears the top two bits of each colour, so brightness 0xF drops to 3 while the lower twelve
    // bits stay intact.
    gCpu.D6 = 0x3FFF3FFF;
    paletteRun(PaletteOp::kAnd, 15, 20);
    auto darken = [](u32 first, u32 last) { paletteRun(PaletteOp::kAnd, first, last); };
    switch (wordAt(WorkRamGlobals::kFightState)) {
    case 0:
        if (freezeOf(0) == 0)
            darken(0, 4);
        else if (freezeOf(1) == 0)
            darken(5, 9);
        break;
    case 2:
        if (freezeOf(2) == 0 && freezeOf(3) == 0)
            darken(5, 14);
        else if (freezeOf(0) == 0)
            darken(0, 4);
        break;
    case 4:
        if (freezeOf(2) == 0 && freezeOf(3) == 0)
            darken(5, 14);
        else if (freezeOf(1) == 0)
            darken(0, 4);
        break;
    case 6:
        if (freezeOf(2) == 0)
            darken(10, 14);
        else if (freezeOf(0) == 0 && freezeOf(1) == 0)
            darken(0, 9);
        break;
    default:
        break;
    }
}

void setRecordsShown(std::initializer_list<u32> records, u8 shown) {
    for (u32 n : records)
        write8(recordAt(n) + 0x01, shown);
}
// Sides 0 and 1 own one record each; any other side value stands for records 2 and 3 together.
void setSideRecordsShown(u8 side, u8 shown) {
    if (side == 0)
        setRecordsShown({0}, shown);
    else if (side == 1)
        setRecordsShown({1}, shown);
    else
        setRecordsShown({2, 3}, shown);
}

void recordTrail(u32 record) {
    const BoardAddress r = recordAt(record);
    bool otherFrozen = false;
    for (u32 n = 0; n < 4; ++n)
        if (n != record && freezeOf(n) != 0)
            otherFrozen = true;
    // A record held still by another's freeze adds no entry; otherwise its trail would fill with
    // copies of one position.
    if (read8(r + PlayerField::kExclusiveRun) == 0 && otherFrozen &&
        read8(r + PlayerField::kHeldByOther) != 0)
        return;
    const s32 offsetWord = WorkRamGlobals::kTrailOffsets + 2 * static_cast<s32>(record);
    // The offset moves before the write, so it points at the newest entry afterwards. Entries are
    // 8 bytes and the ring holds 128 of them: 0x3F8 + 8 wraps to 0.
    const u16 offset = static_cast<u16>((wordAt(offsetWord) + 8) & 0x3FF);
    setWordAt(offsetWord, offset);
    const BoardAddress entry =
        wramAddress(WorkRamGlobals::kTrailRings + 0x400 * static_cast<s32>(record)) + offset;
    u32 frame = read32(r + 0x1C);
    // The top bit of the frame long carries the flag from byte 0x0B, so a reader of the ring has
    // to strip it before using the address.
    if (read8(r + 0x0B) != 0)
        frame |= 0x80000000u;
    write32(entry, frame);
    write16(entry + 4, read16(r + 0x12));
    write16(entry + 6, read16(r + 0x16));
}

// A press counts only when it is down now and was up in the previous sample, so a held button
// gives 0. Start lands in bit 0 or 1, clear of the 0x7700 button bits.
u16 newPressesOf(u32 side) {
    const s32 current = side == 0 ? 0x58 : 0x5C;
    const u16 buttons = static_cast<u16>(wordAt(current) & ~wordAt(current + 2) & 0x7700);
    const u16 start = static_cast<u16>(byteAt(WorkRamGlobals::kSystemNewest) &
                                       ~byteAt(WorkRamGlobals::kSystemPrevious) & (1u << side));
    return static_cast<u16>(buttons | start);
}

void newPressBySides(u8 sides) {
    gCpu.D0 = 0;
    gCpu.D1 = 0;
    if ((sides & 1) != 0)
        newPressSide0();
    if ((sides & 2) != 0)
        newPressSide1();
    // The flags are set again from D0 because either side's test may have been skipped; with no
    // sides chosen they still report zero.
    testLongFlags(gCpu.D0);
}

// A message window (large object type 1) when one is free; A4 = it, else false.
bool takeMessageWindow(u16 x, u16 y, u8 delay, u8 period) {
    // The message flag is cleared even if no window is free.
    setByteAt(WorkRamGlobals::kMessageFlag, 0);
    takeLargeObject();
    if (gCpu.flagResult == 0)
        return false;
    addToByte(gCpu.A4, 1);
    write8(gCpu.A4 + 2, kLargeMessageWindow);
    setLargeObjectPosition(gCpu.A4, x, y);
    write8(gCpu.A4 + 0x3B, delay);
    write8(gCpu.A4 + 0x3A, period);
    // The window starts on the empty text, so a caller that sets no text of its own still leaves a
    // valid pointer.
    write32(gCpu.A4 + 0x36, gameFlowData(kEmptyTextOffset));
    return true;
}

bool newStartPressOfHuman() {
    gCpu.D0 = 0;
    newStartPressHuman();
    return gCpu.D0 != 0;
}

void endStoryText() {
    setWordAt(WorkRamGlobals::kLowerState2, 10);
    setWordAt(WorkRamGlobals::kLowerCountdown2, 15);
    setByteAt(WorkRamGlobals::kStoryLineOffset, 0xFF);
    setByteAt(WorkRamGlobals::kMessageFlag, 2);
    setWordAt(WorkRamGlobals::kStoryLine, 0);
}

// A count of N turns true on call N + 1: from 23, the 24th call reaches -1.
bool storyCountdownBelowZero() {
    setWordAt(WorkRamGlobals::kLowerCountdown2, wordAt(WorkRamGlobals::kLowerCountdown2) - 1);
    return static_cast<s16>(wordAt(WorkRamGlobals::kLowerCountdown2)) < 0;
}

void showNextStoryLine() {
    if (newStartPressOfHuman())
        return endStoryText();
    // State and countdown are set before the line is looked up; a line word of 0 ends the text and
    // replaces both.
    setWordAt(WorkRamGlobals::kLowerState2, 6);
    setWordAt(WorkRamGlobals::kLowerCountdown2, 224);
    const BoardAddress table = gameFlowData(kStoryLineTableOffset);
    // The story number is clamped to the last story, which keeps the table read in range. The
    // table holds word offsets counted from its own start.
    const u32 story = std::min<u32>(byteAt(WorkRamGlobals::kStoryNumber), kStoryCount - 1);
    const BoardAddress list = table + read16(table + 2 * story);
    const u16 line = read16(list + byteAt(WorkRamGlobals::kStoryLineOffset));
    setWordAt(WorkRamGlobals::kStoryLine, line);
    if (line == 0)
        return endStoryText();
    const u8 period = wordAt(WorkRamGlobals::kNarrowText) == 0 ? 3 : 1;
    const BoardAddress human = (byteAt(WorkRamGlobals::kHumanSides) & 1) != 0 ? recordAt(0) : recordAt(1);
    const bool top = (line & 0x8000) != 0;
    // Bit 15 of the line puts the window at the top. For side 0, top lines go left and bottom
    // lines right; for side 1 this is mirrored.
    const bool left = top != ((read8(human + PlayerField::kSideIndex) & 1) != 0);
    takeMessageWindow(left ? 0x10 : 0x70, top ? 0x58 : 0xD8, 0, period); // none free: no window
    // The offset moves by one word even when no window was free, so a full pool costs a line but
    // cannot stall the story.
    addToByte(wramAddress(WorkRamGlobals::kStoryLineOffset), 2);
}

} // namespace

// Takes the first palette in A1, the count less one in D7.w and the bits to set in D6. With
// 0xF000F000, colour 0x3123 becomes 0xF123.
void orPalettes() {
    forEachPaletteLong(0xFFFFFFFF, gCpu.D6);
}

void maskPalettes() {
    forEachPaletteLong(gCpu.D5, gCpu.D6);
}

void andPalettes() {
    forEachPaletteLong(gCpu.D6, 0);
}

// Undoes the 0x3FFF darkening, which changed only the brightness bits. A palette that was dimmer
// before also ends at 0xF.
void setFullBrightness() {
    gCpu.D6 = 0xF000F000;
    paletteRun(PaletteOp::kOr, 0, 127);
}

void dimPalettesKeep29to31() {
    dimRuns({{0, 28}, {32, 127}});
}

void dimPalettesKeep30to31() {
    dimRuns({{0, 29}, {32, 127}});
}

void dimForPostMatch() {
    dimRuns({{21, 24}, {15, 20}, {32, 127}});
}

// D6 must already hold the mask. Palette 127 is left out of the run.
void darkenBackgroundPalettes() {
    paletteRun(PaletteOp::kAnd, 15, 20);
    paletteRun(PaletteOp::kAnd, 32, 126);
}

// The darkened flag makes both changes happen once: palettes are darkened on the first call that
// needs it and brightened on the first call after the freeze or once the round is over.
void dimForSuperMove() {
    u8 freeze = 0;
    for (u32 n = 0; n < 4; ++n)
        freeze |= freezeOf(n);
    setByteAt(WorkRamGlobals::kActionFreeze, freeze);
    if (byteAt(WorkRamGlobals::kRoundOver) != 0 || freeze == 0) {
        if (byteAt(WorkRamGlobals::kDarkened) != 0) {
            setByteAt(WorkRamGlobals::kDarkened, 0);
            setFullBrightness();
        }
        return;
    }
    // A freeze without bit 7 sets the flag but darkens nothing. If bit 7 appears later in the same
    // freeze, the flag already blocks the darkening.
    if ((freeze & 0x80) == 0)
        setByteAt(WorkRamGlobals::kDarkened, 0xFF);
    if (byteAt(WorkRamGlobals::kDarkened) != 0)
        return;
    setByteAt(WorkRamGlobals::kDarkened, 0xFF);
    darkenForSuperMove();
    // Palette 27 lies inside the 26 to 29 run just darkened, so it can be brought back only after
    // that call.
    if (byteAt(WorkRamGlobals::kAttractFlag) != 0) {
        gCpu.D6 = 0xF000F000;
        paletteRun(PaletteOp::kOr, 27, 27);
    }
}

// Palettes 15 to 20 are masked twice on this path, which is harmless because a second AND with the
// same mask changes nothing.
void darkenForSuperMove() {
    darkenIdleSide();
    gCpu.D6 = 0x3FFF3FFF;
    paletteRun(PaletteOp::kAnd, 21, 24);
    paletteRun(PaletteOp::kAnd, 26, 29);
    darkenBackgroundPalettes();
}

void runBackdropFlash() {
    u8 requests = 0;
    for (u32 n = 0; n < 4; ++n)
        requests |= read8(recordAt(n) + PlayerField::kGuardCrushBits);
    if (requests == 0)
        return;
    if (byteAt(WorkRamGlobals::kFlashRunning) == 0) {
        // If something else holds the layer override, the flash waits: the request bits stay set
        // and are tried again on the next call.
        if (byteAt(WorkRamGlobals::kLayerOverride) != 0)
            return;
        setByteAt(WorkRamGlobals::kLayerOverride, 0xFF);
        setByteAt(WorkRamGlobals::kKnockOutKind, 11);
        setByteAt(WorkRamGlobals::kFlashRunning, requests);
        setByteAt(WorkRamGlobals::kFlashCountdown, 15);
        gCpu.D0 = 0xF00F;
        setBackdropColour();
    }
    // The starting call also counts, so 15 becomes 14 at once and the flash ends on the 16th call.
    // The request bits are cleared then, or it would start again.
    addToByte(wramAddress(WorkRamGlobals::kFlashCountdown), -1);
    if (static_cast<s8>(byteAt(WorkRamGlobals::kFlashCountdown)) < 0) {
        setByteAt(WorkRamGlobals::kLayerOverride, 0);
        setByteAt(WorkRamGlobals::kFlashRunning, 0);
        for (u32 n = 0; n < 4; ++n)
            write8(recordAt(n) + PlayerField::kGuardCrushBits, 0);
    }
}

void setBackdropColour() {
    write16(boardAddress(kBackdropColour), lowWord(gCpu.D0));
}

void setLayerOverrideForSide() {
    setByteAt(WorkRamGlobals::kLayerOverride, 0xFF);
    setByteAt(WorkRamGlobals::kKnockOutKind, 11);
    setSideRecordsShown(read8(gCpu.A6 + 0x101), 0);
}

void clearLayerOverrideForSide() {
    // Only the value 0xFF is released; any other override value is left alone.
    if (byteAt(WorkRamGlobals::kLayerOverride) == 0xFF)
        setByteAt(WorkRamGlobals::kLayerOverride, 0);
    setSideRecordsShown(read8(gCpu.A6 + 0x101), 1);
}

void hideAllRecords() {
    setByteAt(WorkRamGlobals::kLayerOverride, 0xFF);
    setByteAt(WorkRamGlobals::kKnockOutKind, 11);
    setRecordsShown({0, 1, 2, 3}, 0);
    gCpu.D0 = 0xFFFF;
    setBackdropColour();
}

void showAllRecords() {
    if (byteAt(WorkRamGlobals::kLayerOverride) == 0xFF)
        setByteAt(WorkRamGlobals::kLayerOverride, 0);
    setRecordsShown({0, 1, 2, 3}, 1);
}

// The fight state tells which records take part, and only those get a trail entry. States other
// than 0, 2, 4 and 6 record nothing.
void recordTrails() {
    switch (wordAt(WorkRamGlobals::kFightState)) {
    case 0:
        for (u32 n : {0u, 1u})
            recordTrail(n);
        break;
    case 2:
        for (u32 n : {0u, 2u, 3u})
            recordTrail(n);
        break;
    case 4:
        for (u32 n : {1u, 2u, 3u})
            recordTrail(n);
        break;
    case 6:
        for (u32 n : {0u, 1u, 2u})
            recordTrail(n);
        break;
    default:
        break;
    }
}

// Adds to what D0 already holds, so both sides can be gathered in turn; clear D0 first for a clean
// answer.
void newPressSide0() {
    setLowWord(gCpu.D0, lowWord(gCpu.D0) | newPressesOf(0));
    testWordFlags(gCpu.D0);
}

void newPressSide1() {
    setLowWord(gCpu.D0, lowWord(gCpu.D0) | newPressesOf(1));
    testWordFlags(gCpu.D0);
}

void newPressInPlay() {
    newPressBySides(byteAt(WorkRamGlobals::kSidesInPlay));
}

void newPressHuman() {
    newPressBySides(byteAt(WorkRamGlobals::kHumanSides));
}

void anyNewPress() {
    if (byteAt(WorkRamGlobals::kHumanSides) != 0)
        return newPressHuman();
    newPressInPlay();
}

void newStartPressHuman() {
    gCpu.D0 = (byteAt(WorkRamGlobals::kSystemNewest) & ~byteAt(WorkRamGlobals::kSystemPrevious) &
               byteAt(WorkRamGlobals::kHumanSides) & 3) != 0
                  ? 1
                  : 0;
    testLongFlags(gCpu.D0);
}

// With both sides counting, A0 gets the record with the higher digit, then the one with more
// ticks; a full tie goes to record 0. Digits 5 and 5 with ticks 10 and 20 choose record 1.
void selectCountdownSide() {
    const BoardAddress r0 = recordAt(0), r1 = recordAt(1);
    const u8 sides = byteAt(WorkRamGlobals::kCountdownSides);
    if (sides == 3) {
        const u8 d0 = read8(r0 + PlayerField::kContinueDigit), d1 = read8(r1 + PlayerField::kContinueDigit);
        const u8 t0 = read8(r0 + PlayerField::kContinueTicks), t1 = read8(r1 + PlayerField::kContinueTicks);
        gCpu.A0 = (d1 > d0 || (d1 == d0 && t1 > t0)) ? r1 : r0;
        return;
    }
    gCpu.A0 = (sides & 1) != 0 ? r0 : r1;
}

void latchStartButtonCode() {
    const BoardAddress record = gCpu.A0;
    const u32 side = read8(record + PlayerField::kSideIndex) & 7;
    // Code 2 stands unless the setting record is 0, the side is human and its start button is
    // down. Start is tested as held, not as newly pressed.
    u8 code = 2;
    if (wordAt(WorkRamGlobals::kSettingRecord) == 0 &&
        (byteAt(WorkRamGlobals::kHumanSides) & (1u << side)) != 0 &&
        (byteAt(WorkRamGlobals::kSystemNewest) & (1u << side)) != 0) {
        const u8 held = read8(record + 0x11B) & 0x77;
        // The first match wins, so the order matters when several buttons are held: 0x03 gives
        // 0x19, not 0x1D. Only 0x40 alone reaches the last case.
        if (held == 0)
            code = 0x18;
        else if (held & 0x01)
            code = 0x19;
        else if (held & 0x02)
            code = 0x1D;
        else if (held & 0x04)
            code = 0x1F;
        else if (held & 0x10)
            code = 0x1E;
        else if (held & 0x20)
            code = 0x1A;
        else
            code = 0x1C;
    }
    write8(record + PlayerField::kOtherMessage, code);
}

void latchStartButtonCodes() {
    for (u32 n = 0; n < 2; ++n) {
        gCpu.A0 = recordAt(n);
        latchStartButtonCode();
    }
}

void setWinnerTheme() {
    setWordAt(WorkRamGlobals::kTheme, read8(gameFlowData(kWinnerThemeTableOffset) + (lowByte(gCpu.D0) & 31)));
}

void showCaptionText() {
    // The text number is read from D0 before the window is taken, since that work may use the
    // register. A number out of range still opens a window, with the empty text.
    const u32 text = lowWord(gCpu.D0);
    if (takeMessageWindow(0, 0x58, 0, 1) && text < kCaptionTextCount)
        write32(gCpu.A4 + 0x36, read32(convertedDataAddress(kCaptionTextTableOffset) + 4 * text));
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
        // Bit 4 asks for the loser's special quote, and a negative table entry falls back to the
        // low three choices bits. With a random byte of 0x1F, an entry of 12 gives index 24, while
        // -1 gives 14.
        if ((index & 0x10) != 0) {
            index &= 0x0E;
            const s8 special = static_cast<s8>(read8(gameFlowData(kSpecialQuoteTableOffset) +
                                                     (byteAt(WorkRamGlobals::kLoserCharacter) & 31)));
            if (special >= 0)
                index = 2u * static_cast<u32>(special);
        }
    }
    // Every quote stands on the empty text until the texts are written; the index picks it.
    write32(window + 0x36, gameFlowData(kEmptyTextOffset));
    gCpu.D0 = index;
}

void runStoryText() {
    switch (wordAt(WorkRamGlobals::kLowerState2)) {
    case 0:
        setWordAt(WorkRamGlobals::kLowerState2, 2);
        setWordAt(WorkRamGlobals::kLowerCountdown2, 23);
        setByteAt(WorkRamGlobals::kStoryLineOffset, 0);
        setWordAt(WorkRamGlobals::kStoryLine, 0xFFFF);
        // Running out of effect objects ends the loop early, yet the story still goes on. The four
        // objects are two of each kind, one for each of the record words at 0x156 and 0x158.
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
        // A press skips the countdown for that call and keeps what is left, so state 8 goes on
        // with it. If the countdown ran out instead, it is still below zero in state 8 and the
        // next call moves to state 4.
        if (pressed || storyCountdownBelowZero()) {
            const bool typing = wordAt(WorkRamGlobals::kLowerState2) == 6;
            setWordAt(WorkRamGlobals::kLowerState2, typing ? 8 : 4);
            setByteAt(WorkRamGlobals::kMessageFlag, typing ? 1 : 2);
        }
        return;
    }
    case 10:
        if (storyCountdownBelowZero()) {
            // The outer state advances only after the closing countdown, and the story's own
            // fields are reset so that a later story starts from state 0.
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

// A6 must hold the player record. Sub-state 0 starts the pose chosen by character slot; later
// calls step it until the ended byte turns negative, then the record returns to routine 2 with
// animation 0.
void runGenericRoundEndPose() {
    const BoardAddress record = gCpu.A6;
    const u8 slot = read8(record + PlayerField::kCharacterSlot) & 31;
    if (read8(record + PlayerField::kSubState) == 0) {
        addToByte(record + 0x07, 2);
        gCpu.A0 = read32(record + PlayerField::kAnimationTable0);
        gCpu.D0 = read8(gameFlowData(kRoundEndPoseTableOffset) + slot);
        return startAnimationByIndex();
    }
    if (static_cast<s8>(read8(record + PlayerField::kAnimationEnded)) >= 0)
        return stepAnimation();
    // This is a long write, so it replaces four bytes of the record at once, not just the routine
    // byte.
    write32(record + PlayerField::kRoutine, 2);
    write8(record + PlayerField::kByte124, 0);
    gCpu.A0 = read32(record + PlayerField::kAnimationTable0);
    gCpu.D0 = 0;
    startAnimationByIndex();
}

} // namespace board
