/*
 * Lays out a one- or two-row text as glyph tiles and positions inside the window's record, then
 * reveals it glyph by glyph after an optional delay. The main state byte covers set-up, showing
 * and release, while a sub-state covers delay, typing and finished. The message flag in work RAM
 * is the link to other code: set-up clears it, the end of typing sets it to 0xFF, any non-zero
 * value cuts typing short, and 2 removes the window.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/displays/message_displays.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/services_local.h"

namespace board {

namespace {

using Window = MessageWindowField;
// Positions take 4 bytes each, and 0x200 - 0xE0 leaves 288 bytes, hence 72. The tiles, 2 bytes
// each from 0x4C, then end at 0xDC, short of the positions.
constexpr u32 kMaxGlyphs = 72; // the position area ends with the record

// Stands where the second row's start x would be, so a second row cannot start at x = 0x70.
constexpr u8 kNoSecondRow = 0x70;
constexpr u8 kFlagRemove = 2;
constexpr u8 kFlagComplete = 0xFF;

struct TextFont {
    u16 tileBase;
    u16 advance;
};
constexpr TextFont kWideFont{0x2B60, 15};
constexpr TextFont kNarrowFont{0x280, 8};

// One glyph at the pen position x (D1.w), row y (D2.w); D7.w counts them.
void layOutCode(BoardAddress window, const TextFont& font, s16 code) {
    // Codes past the limit are dropped without moving the pen, but the row is still read to its
    // end, so the text address stays right.
    if (lowWord(gCpu.D7) >= kMaxGlyphs)
        return;
    u16 x = lowWord(gCpu.D1);
    // A negative code moves the pen 8 less and takes a tile below the font's base. Code -1 in the
    // narrow font leaves x where it was and uses tile 0x27F.
    if (code < 0)
        x = static_cast<u16>(x - 8);
    // The pen moves before the glyph is stored: a wide row starting at x = 16 has its first glyph
    // at 31.
    x = static_cast<u16>(x + font.advance);
    setLowWord(gCpu.D1, x);
    const u32 n = lowWord(gCpu.D7);
    write16(window + Window::kTiles + 2 * n, static_cast<u16>(font.tileBase + code));
    write16(window + Window::kPositions + 4 * n, x);
    write16(window + Window::kPositions + 4 * n + 2, lowWord(gCpu.D2));
    setLowWord(gCpu.D7, n + 1);
}

// Sign-extends a 12-bit code: 0x7FF stays 2047 and 0xFFF becomes -1.
s16 twelveBit(u32 value) {
    value &= 0xFFF;
    return static_cast<s16>(value & 0x800 ? value - 0x1000 : value);
}

// Lays out one row's codes from `text`; returns the address after the row.
BoardAddress layOutRow(BoardAddress window, BoardAddress text, bool narrow) {
    if (narrow) {
        const TextFont& font = kNarrowFont;
        for (;;) {
            const s8 code = static_cast<s8>(read8(text++));
            if (code == 0)
                return text;
            layOutCode(window, font, code);
        }
    }
    // Wide codes are 12 bits, two to every three bytes: 12 34 56 (hex) holds 0x123 and 0x456. A
    // zero code ends the row, and the address returned is rounded up to a whole byte: two bytes on
    // after a zero first code, three after a zero second one.
    for (;;) {
        const u8 b0 = read8(text);
        const u8 b1 = read8(text + 1);
        const s16 first = twelveBit(b0 * 16u + b1 / 16u);
        if (first == 0)
            return text + 2;
        layOutCode(window, kWideFont, first);
        const s16 second = twelveBit((b1 % 16u) * 256u + read8(text + 2));
        text += 3;
        if (second == 0)
            return text;
        layOutCode(window, kWideFont, second);
    }
}

void finishTyping(BoardAddress window) {
    write8(window + Window::kSubState, 4);
    write8(wramAddress(WorkRamGlobals::kMessageFlag), kFlagComplete);
    write16(window + Window::kLastShown, static_cast<u16>(read16(window + Window::kGlyphCount) - 1));
}

void windowDelay() {
    const BoardAddress window = gCpu.A6;
    // The count passes once it goes negative: a delay of 0 ends on the first run, and 3 keeps the
    // window hidden for three runs.
    const s8 delay = static_cast<s8>(read8(window + Window::kDelay) - 1);
    write8(window + Window::kDelay, static_cast<u8>(delay));
    if (delay >= 0) {
        // windowShowing has just switched the window on, so it must be hidden again on every run
        // of the delay.
        write8(window + ObjectHeader::kOnScreen, 0);
        return;
    }
    write8(window + Window::kSubState, 2);
    write8(window + Window::kTimer, read8(window + Window::kPeriod));
    // A negative period skips typing and shows the whole text at once.
    if (static_cast<s8>(read8(window + Window::kPeriod)) < 0) {
        write8(window + Window::kSubState, 4);
        write16(window + Window::kLastShown, static_cast<u16>(read16(window + Window::kGlyphCount) - 1));
    }
}

void windowTyping() {
    const BoardAddress window = gCpu.A6;
    if (read8(wramAddress(WorkRamGlobals::kMessageFlag)) != 0) {
        finishTyping(window);
        return;
    }
    // A period of 3 reveals a glyph every fourth run, as the timer has to pass below zero.
    const s8 timer = static_cast<s8>(read8(window + Window::kTimer) - 1);
    write8(window + Window::kTimer, static_cast<u8>(timer));
    if (timer >= 0)
        return;
    write8(window + Window::kTimer, read8(window + Window::kPeriod));
    const u16 shown = static_cast<u16>(read16(window + Window::kLastShown) + 1);
    write16(window + Window::kLastShown, shown);
    // kLastShown is the index of the last visible glyph, so 5 glyphs are complete at 4. The signed
    // comparison makes an empty text, whose limit is -1, finish at the first step.
    if (static_cast<s16>(shown) >= static_cast<s16>(read16(window + Window::kGlyphCount) - 1))
        finishTyping(window);
}

constexpr Routine kTypingStates[] = {&windowDelay, &windowTyping, &doNothing};
constexpr RoutineTable kTypingStateTable{kTypingStates};

void windowShowing() {
    const BoardAddress window = gCpu.A6;
    write8(window + ObjectHeader::kOnScreen, 1);
    // Tested before the sub-state runs, so removal also works during the delay and typing. State 4
    // releases the object on its next run.
    if (read8(wramAddress(WorkRamGlobals::kMessageFlag)) == kFlagRemove) {
        write8(window + ObjectHeader::kRoutine, 4);
        write8(window + ObjectHeader::kOnScreen, 0);
        return;
    }
    kTypingStateTable.jump(read8(window + Window::kSubState));
}

constexpr Routine kWindowStates[] = {&startMessageWindow, &windowShowing, &releaseLargeObject,
                                     &releaseLargeObject};
constexpr RoutineTable kWindowStateTable{kWindowStates};

} // namespace

void runMessageWindow() {
    // No state runs while the text address is zero, release included, so the address must stay set
    // for the window's whole life.
    if (read32(gCpu.A6 + Window::kText) == 0)
        return;
    dispatchLargeObjectState(kWindowStateTable);
}

void startMessageWindow() {
    const BoardAddress window = gCpu.A6;
    write8(window + ObjectHeader::kRoutine, 2);
    // The flag is shared, so a value left by an earlier window would finish or remove this one at
    // once.
    write8(wramAddress(WorkRamGlobals::kMessageFlag), 0);
    write8(window + ObjectHeader::kOnScreen, 0);
    write8(window + ObjectHeader::kDisplayPriority, 0);
    write16(window + ObjectHeader::kSpriteAttributeOr, 0xE000);
    write16(window + Window::kPaletteMode, 0); // with kPaletteNumber
    layoutMessageText();
    const u16 count = lowWord(gCpu.D7);
    write32(window + ObjectHeader::kFramePointer, window + Window::kWindowFrame);
    write16(window + Window::kWindowFrame, 0);
    write16(window + Window::kGlyphCount, count);
    write16(window + Window::kLastShown, 0);
    write16(window + Window::kAttribute, 0x1F);
    write32(window + Window::kOffsetList, window + Window::kPositions);
}

void layoutMessageText() {
    const BoardAddress window = gCpu.A6;
    const bool narrow = read16(wramAddress(WorkRamGlobals::kNarrowText)) != 0;
    BoardAddress text = read32(window + Window::kText);
    gCpu.D7 = 0;
    // The start x is a signed byte: 0xF0 means -16.
    setLowWord(gCpu.D1, static_cast<u16>(static_cast<s8>(read8(text++))));
    setLowWord(gCpu.D2, 0);
    text = layOutRow(window, text, narrow);
    const u8 next = read8(text++);
    if (next == kNoSecondRow)
        return;
    setLowWord(gCpu.D1, static_cast<u16>(static_cast<s8>(next)));
    setLowWord(gCpu.D2, 0x10);
    // D7 carries on from the first row, so both rows fill the same arrays and share the 72-glyph
    // limit.
    layOutRow(window, text, narrow);
}

} // namespace board
