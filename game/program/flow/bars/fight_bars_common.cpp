/*
 * Fills the parts of a bar's record that the bars have in common, and recolours palettes. After
 * the set-up has written the head and frame header, placeLayer gives pieces their attribute and
 * position while setBarTiles changes only their tile word, so a bar can redraw a value without
 * placing its layer again.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/bars/fight_bars_local.h"

#include "game/program/services/scores.h"

namespace board::fightbars {

void setUpBarHeader(BoardAddress bar, u16 y, u8 layer, u32 frame, u16 reservation, u16 countWord) {
    write8(bar + ObjectHeader::kOnScreen, 1);
    setLargeObjectPosition(bar, 0, y);
    write8(bar + ObjectHeader::kDisplayPriority, layer);
    write16(bar + ObjectHeader::kSpriteAttributeOr, 0xE000);
    write16(bar + ObjectHeader::kSpriteAttributeOr2, 0x2000);
    // The frame lies inside the bar's own record; its header takes six bytes, so the pieces start
    // at frame + 6.
    write32(bar + ObjectHeader::kFramePointer, bar + frame);
    write16(bar + frame, 4);
    write16(bar + frame + 2, reservation);
    write16(bar + frame + 4, countWord);
}

bool setUpRoundBar(BoardAddress bar, u16 introY, u8 layer, u32 frame, u16 reservation, u16 countWord) {
    const bool later = byteAt(WorkRamGlobals::kRoundNumber) != 0;
    write8(bar + (later ? ObjectHeader::kRoutine : FightBarField::kSubState), 2);
    // This marks the bar on screen in either case, so a caller that wants it hidden until the
    // intro must clear kOnScreen afterwards.
    setUpBarHeader(bar, later ? 0x100 : introY, layer, frame, reservation, countWord);
    write32(bar + FightBarField::kLong20, 0);
    write16(bar + FightBarField::kWord24, 0);
    write16(bar + FightBarField::kPaletteMode, 0); // with kPaletteNumber
    return later;
}

void setBarTiles(BoardAddress first, u32 table, s32 value, u32 values, u32 tiles) {
    // Values past the table's last row draw as its last row, so no bar reads outside its table.
    const s32 clamped = value < 0                           ? 0
                        : value >= static_cast<s32>(values) ? static_cast<s32>(values) - 1
                                                            : value;
    // With 145 values, 200 reads row 144 and -3 reads row 0; the count must be at least 1.
    const BoardAddress row = convertedDataAddress(table) + static_cast<u32>(clamped) * kBarRowBytes;
    for (u32 k = 0; k < tiles; ++k)
        setTile(first + 8 * k, read16(row + 2 * k));
}

void placeLayer(BoardAddress first, u32 count, u16 x0, s16 dx, u16 attribute, u16 y) {
    for (u32 k = 0; k < count; ++k) {
        const BoardAddress piece = first + 8 * k;
        setAttribute(piece, attribute);
        setX(piece, static_cast<u16>(x0 + dx * static_cast<s32>(k)));
        setY(piece, y);
    }
}

u32 decimalOf(u32 value) {
    // Argument and result pass through shared state, D0 and the accumulator in work RAM, so D0's
    // old value is lost.
    gCpu.D0 = value;
    binaryToBcd();
    return read32(wramAddress(WorkRamGlobals::kBcdAccumulatorLow));
}

void writeColourKeepBrightness(u32 boardOffset, u16 colour) {
    const BoardAddress at = boardAddress(boardOffset);
    // With 0xF123 in place, a new 0x0830 gives 0xF830.
    write16(at, static_cast<u16>((read16(at) & 0xF000) | (colour & 0x0FFF)));
}

void writePaletteKeepBrightness(u32 boardOffset, BoardAddress source, u32 colours) {
    for (u32 i = 0; i < colours; ++i)
        writeColourKeepBrightness(boardOffset + 2 * i, read16(source + 2 * i));
}

} // namespace board::fightbars
