/*
 * Turns a frame record in board memory into eight-byte entries of the object list. drawSpriteFrame
 * takes the kind word off the record and jumps through a table; the routine found there reserves
 * entries, reads the pieces, moves, mirrors and recolours them, and appends them. The data travels
 * in shared registers: A0 points into the record, A2 into the list, D4 holds the position, D7 the
 * entries left and A6 the object. The reservation has to come before the first write, because
 * appending checks nothing. The strip kind calls drawSpriteFrame again for its columns.
 */
#include "game/program/flow/displays/sprite_frames.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/flow/displays/display_data.h"
#include "game/program/services/object_header.h"
#include "game/program/services/services_local.h"

#include <algorithm>

namespace board {

namespace {

// The layouts differ in where a piece's data lies. L1, L1c and TRc share one attribute word and
// take offsets from a separate list; L2 and TRp store tile and attribute per piece; L3 and L4 look
// offsets up in the cell table; L5 keeps all four words inline. The TR layouts are also scaled and
// rotated.
enum class Layout : u8 { L1, L1c, L2, L3, L4, L5, TRc, TRp };
// Source of the bits that are ORed in above the ten position bits of an entry's first word; Word1
// does the same for the second.
enum class Word0 : u8 { Object18, FixedE000, PlayerD0 };
enum class Word1 : u8 { Object1A, Fixed2000, Fixed6000 };
enum class Flip : u8 { None, Both, XOnly };

// How a table's kinds turn pieces into entries.
struct Style {
    // Added to the tile code modulo 65536, so tile 0x10 with base 0x6C00 is written as 0x6C10.
    u16 tileBase;
    Word0 word0;
    Word1 word1;
    Flip flip;
};

constexpr Style kPlainLow{0, Word0::Object18, Word1::Object1A, Flip::None};
constexpr Style kPlainHigh{0x6C00, Word0::Object18, Word1::Fixed2000, Flip::None};
constexpr Style kFlippingLow{0, Word0::Object18, Word1::Object1A, Flip::Both};
constexpr Style kFlippingHigh{0x6C00, Word0::Object18, Word1::Fixed2000, Flip::Both};
constexpr Style kBackdropLow{0, Word0::FixedE000, Word1::Fixed6000, Flip::None};
constexpr Style kBackdropHigh{0x6C00, Word0::FixedE000, Word1::Fixed2000, Flip::None};
constexpr Style kAttachment{0, Word0::PlayerD0, Word1::Fixed6000, Flip::XOnly};

u16 readWordAt(u32 offset) {
    return read16(gCpu.A0 + offset);
}

// Reserve n entries: false (nothing changes) when the budget left is smaller.
bool reserve(u32 n) {
    // Only the low word of D7 is the budget. A request equal to what is left passes and leaves 0;
    // with 10 left, a request for 12 is refused and D7 stays 10.
    if (lowWord(gCpu.D7) < (n & 0xFFFFu))
        return false;
    setLowWord(gCpu.D7, lowWord(gCpu.D7) - n);
    return true;
}

// No bounds check here: callers may write at most the number of entries they reserved, or the list
// outgrows its budget.
void appendEntry(u16 word0, u16 word1, u16 tile, u16 attributes) {
    write16(gCpu.A2, word0);
    write16(gCpu.A2 + 2, word1);
    write16(gCpu.A2 + 4, tile);
    write16(gCpu.A2 + 6, attributes);
    gCpu.A2 += 8;
}

u16 positionX() {
    return lowWord(gCpu.D4);
}
u16 positionY() {
    return static_cast<u16>(gCpu.D4 >> 16);
}

// The object's word is ORed in whole, so any of its low ten bits that are set would disturb the x
// position.
u16 word0Bits(const Style& style) {
    switch (style.word0) {
    case Word0::Object18:
        return read16(gCpu.A6 + ObjectHeader::kSpriteAttributeOr);
    case Word0::PlayerD0:
        return read16(gCpu.A6 + PlayerField::kAttachmentBits);
    case Word0::FixedE000:
        break;
    }
    return 0xE000;
}

u16 word1Bits(const Style& style) {
    switch (style.word1) {
    case Word1::Object1A:
        return read16(gCpu.A6 + ObjectHeader::kSpriteAttributeOr2);
    case Word1::Fixed2000:
        return 0x2000;
    case Word1::Fixed6000:
        break;
    }
    return 0x6000;
}

// F: bit 0 flip x, bit 1 flip y.
u16 flipBits(const Style& style) {
    // Facing 3 mirrors both ways under Both, but only x under XOnly, which drops bit 1.
    const u8 facing = read8(gCpu.A6 + ObjectHeader::kFacing);
    switch (style.flip) {
    case Flip::Both:
        return facing & 3;
    case Flip::XOnly:
        return facing & 1;
    case Flip::None:
        break;
    }
    return 0;
}

// For these layouts drawLayout puts the flip bits into the common word once and emitPiece leaves
// them alone. Doing both would cancel the flip, since emitPiece uses XOR.
constexpr bool sharedAttribute(Layout layout) {
    return layout == Layout::L1 || layout == Layout::L1c || layout == Layout::L3 || layout == Layout::TRc;
}
// These layouts count as one 16-pixel tile whatever the size bits of their attribute say:
// mirroring uses size 1, and the palette override clears the size bits.
constexpr bool singleTiles(Layout layout) {
    return layout == Layout::L1 || layout == Layout::L3;
}
constexpr bool transformed(Layout layout) {
    return layout == Layout::TRc || layout == Layout::TRp;
}

// The size fields hold the size less one: attribute 0x1300 is four tiles wide and two high.
u32 tileWidth(u16 attributes) {
    return ((attributes >> 8) & 0xF) + 1u;
}
u32 tileHeight(u16 attributes) {
    return ((attributes >> 12) & 0xF) + 1u;
}

// The palette override of the flipping kinds, on an attribute that carries its flip bits.
u16 overridePalette(Layout layout, u16 attributes) {
    // The sign picks the rule: 0 keeps the frame's palette, positive replaces it with the object's
    // number, negative adds the number to it. The sum wraps at 32, so palette 0x1E plus 5 gives 3.
    const s8 mode = static_cast<s8>(read8(gCpu.A6 + ObjectHeader::kPaletteMode));
    if (mode == 0)
        return attributes;
    u32 palette = read8(gCpu.A6 + ObjectHeader::kPaletteNumber);
    if (mode < 0)
        palette += attributes & 0xFFu;
    palette &= 0x1F;
    // A single tile is rebuilt from its flip bits and palette alone. The other layouts change just
    // the low five bits, because their size bits must survive.
    if (singleTiles(layout))
        return static_cast<u16>((attributes & (kFlipXBit | kFlipYBit)) | palette);
    return static_cast<u16>((attributes & ~0x1Fu) | palette);
}

// dx and dy are signed offsets of the piece's corner from the position in D4, not screen
// coordinates.
struct Piece {
    s16 dx;
    s16 dy;
    u16 tile;
    u16 attributes;
};

// Scale and rotation of a transformed piece about its centre.
void transformPiece(Piece& piece) {
    // The size byte gives half the width and height in pixels, 8 for each tile, which turns the
    // corner offset into a centre offset and back.
    const u32 size = piece.attributes >> 8;
    const s16 hw = static_cast<s16>(8 * ((size & 0xF) + 1));
    const s16 hh = static_cast<s16>(8 * ((size >> 4) + 1));
    const s8 kx = static_cast<s8>(read8(gCpu.A6 + SpriteObjectFields::kScaleX));
    const s8 ky = static_cast<s8>(read8(gCpu.A6 + SpriteObjectFields::kScaleY));
    // Moves the centre by k sixteenths of its distance from the object; the tiles themselves keep
    // their size. With dx 0, half width 8 and k 8, the centre goes from 8 to 12 and dx becomes 4.
    // The product is cut to 16 bits before the shift.
    if (kx != 0)
        piece.dx = static_cast<s16>(piece.dx + (static_cast<s16>((piece.dx + hw) * kx) >> 4));
    if (ky != 0)
        piece.dy = static_cast<s16>(piece.dy + (static_cast<s16>((piece.dy + hh) * ky) >> 4));
    const u8 angle = read8(gCpu.A6 + SpriteObjectFields::kAngle);
    if (angle != 0) {
        // Eight bytes per angle: a 2 by 2 matrix of signed words in which 0x100 stands for one, as
        // the shift by 8 below shows. Angle 0 skips the table.
        const BoardAddress m = convertedDataAddress(kRotationTableOffset) + 8u * angle;
        const s32 m00 = static_cast<s16>(read16(m));
        const s32 m01 = static_cast<s16>(read16(m + 2));
        const s32 m10 = static_cast<s16>(read16(m + 4));
        const s32 m11 = static_cast<s16>(read16(m + 6));
        const s32 cx = piece.dx + hw;
        const s32 cy = piece.dy + hh;
        // Each product is shifted before the sum, so each rounds down by itself; adding first
        // could give a result one pixel different. Subtracting the half size goes back from centre
        // to corner.
        piece.dx = static_cast<s16>((m00 * cx >> 8) + (m01 * cy >> 8) - hw);
        piece.dy = static_cast<s16>((m10 * cx >> 8) + (m11 * cy >> 8) - hh);
    }
}

// Pieces far outside are parked at the clip limits instead of wrapping into view.
s16 parkedX(s16 x) {
    // An entry keeps ten bits of x. Unparked, -600 would be masked to 424 and appear on screen,
    // while -576 masks to exactly 448, the limit itself.
    return x < -576 || x > kSpriteParkX ? kSpriteParkX : x;
}
// The same reasoning for y: -784 masks to 240, and one less would come back as 239, inside the
// limit.
s16 parkedY(s16 y) {
    return y < -784 || y > kSpriteParkY ? kSpriteParkY : y;
}

// The order of steps matters: the transform works on the unmirrored offsets, mirroring needs the
// moved offsets and the piece's size, and the palette override needs the final flip bits.
void emitPiece(Layout layout, const Style& style, Piece piece, u16 flip, u16 word0, u16 word1) {
    if (transformed(layout))
        transformPiece(piece);
    if (flip != 0) {
        const u32 w = singleTiles(layout) ? 1 : tileWidth(piece.attributes);
        const u32 h = singleTiles(layout) ? 1 : tileHeight(piece.attributes);
        // Mirrors the covered span, not just the corner. A piece two tiles wide at dx 8 covers 8
        // to 39; mirrored it covers -40 to -9, so dx becomes -8 - 32 = -40.
        if (flip & 1)
            piece.dx = static_cast<s16>(-piece.dx - 16 * static_cast<s32>(w));
        if (flip & 2)
            piece.dy = static_cast<s16>(-piece.dy - 16 * static_cast<s32>(h));
    }
    // Multiplying by kFlipXBit moves flip bits 0 and 1 to attribute bits 5 and 6. XOR turns a
    // piece that the frame already stores mirrored back again.
    if (!sharedAttribute(layout))
        piece.attributes ^= static_cast<u16>(flip * kFlipXBit);
    if (style.flip == Flip::Both)
        piece.attributes = overridePalette(layout, piece.attributes);
    s16 x = static_cast<s16>(positionX() + piece.dx);
    s16 y = static_cast<s16>(positionY() + piece.dy);
    if (transformed(layout)) {
        x = parkedX(x);
        y = parkedY(y);
    }
    appendEntry(static_cast<u16>((x & 0x3FF) | word0), static_cast<u16>((y & 0x3FF) | word1),
                static_cast<u16>(piece.tile + style.tileBase), piece.attributes);
}

// The kinds of the layouts L1-L5 and TRc, TRp through one table's style.
template <Layout layout, const Style& style> void drawLayout() {
    // The first word after the kind is both the price in entries and the upper limit on what the
    // loop may write.
    const u16 reservation = readWordAt(0);
    if (!reserve(reservation))
        return;
    const u16 flip = flipBits(style);
    const u16 word0 = word0Bits(style);
    const u16 word1 = word1Bits(style);
    // The count word decides how many pieces are written, but never more than were reserved.
    const auto counted = [&](u16 count) { return std::min<u32>(count + 1u, reservation); };
    const BoardAddress frame = gCpu.A0;
    const BoardAddress cells = convertedDataAddress(kCellTableOffset);
    u32 pieces = 0;
    u16 shared = 0;
    BoardAddress offsets = 0;
    BoardAddress items = 0;
    s16 x0 = 0;
    s16 y0 = 0;
    switch (layout) {
    case Layout::L1:
        // L1 and L3 have no count word, so the reservation is the number of pieces.
        pieces = reservation;
        shared = read16(frame + 2);
        offsets = read32(frame + 4);
        items = frame + 8;
        break;
    case Layout::L1c:
    case Layout::TRc:
        // The count word holds the number of pieces less one: 5 asks for six pieces, but a
        // reservation of 4 cuts that to four.
        pieces = counted(read16(frame + 2));
        shared = read16(frame + 4);
        offsets = read32(frame + 6);
        items = frame + 10;
        break;
    case Layout::L2:
    case Layout::TRp:
        pieces = counted(read16(frame + 2));
        offsets = read32(frame + 4);
        items = frame + 8;
        break;
    case Layout::L3:
        pieces = reservation;
        shared = read16(frame + 2);
        x0 = static_cast<s16>(read16(frame + 4));
        y0 = static_cast<s16>(read16(frame + 6));
        items = frame + 8;
        break;
    case Layout::L4:
        pieces = counted(read16(frame + 2));
        x0 = static_cast<s16>(read16(frame + 4));
        y0 = static_cast<s16>(read16(frame + 6));
        items = frame + 8;
        break;
    case Layout::L5:
        pieces = counted(read16(frame + 2));
        items = frame + 4;
        break;
    }
    if (sharedAttribute(layout))
        shared |= static_cast<u16>(flip * kFlipXBit);
    if (layout == Layout::TRc || layout == Layout::TRp) {
        // Stored after reserve, so the saved D7 already has this frame's reservation taken off.
        write32(wramAddress(WorkRamGlobals::kTransformScratch), gCpu.D3);
        write32(wramAddress(WorkRamGlobals::kTransformScratch + 4), gCpu.D6);
        write32(wramAddress(WorkRamGlobals::kTransformScratch + 8), gCpu.D7);
        write32(wramAddress(WorkRamGlobals::kTransformScratch + 12), frame);
    }
    for (u32 i = 0; i < pieces; ++i) {
        Piece piece{};
        switch (layout) {
        case Layout::L1:
        case Layout::L1c:
        case Layout::TRc:
            piece = {static_cast<s16>(read16(offsets + 4 * i)), static_cast<s16>(read16(offsets + 4 * i + 2)),
                     read16(items + 2 * i), shared};
            break;
        case Layout::L2:
        case Layout::TRp:
            piece = {static_cast<s16>(read16(offsets + 4 * i)), static_cast<s16>(read16(offsets + 4 * i + 2)),
                     read16(items + 4 * i), read16(items + 4 * i + 2)};
            break;
        case Layout::L3: {
            // The item's word is a byte offset into the cell table, not an index, and the cell's
            // two words are added to the frame's own origin.
            const BoardAddress cell = cells + read16(items + 4 * i);
            piece = {static_cast<s16>(x0 + read16(cell)), static_cast<s16>(y0 + read16(cell + 2)),
                     read16(items + 4 * i + 2), shared};
            break;
        }
        case Layout::L4: {
            const BoardAddress cell = cells + read16(items + 6 * i);
            piece = {static_cast<s16>(x0 + read16(cell)), static_cast<s16>(y0 + read16(cell + 2)),
                     read16(items + 6 * i + 2), read16(items + 6 * i + 4)};
            break;
        }
        case Layout::L5:
            piece = {static_cast<s16>(read16(items + 8 * i + 4)), static_cast<s16>(read16(items + 8 * i + 6)),
                     read16(items + 8 * i), read16(items + 8 * i + 2)};
            break;
        }
        emitPiece(layout, style, piece, flip, word0, word1);
    }
    gCpu.A0 = items;
}

// Text of the large objects: the long after the kind word addresses a byte string.
template <u32 lines, u16 palette> void drawText() {
    // The whole allowance is taken however short the text is, and nothing is given back; if less
    // is left, no text is drawn at all.
    const u32 limit = lines == 12 ? 192 : 224;
    if (!reserve(limit))
        return;
    BoardAddress text = read32(gCpu.A0);
    u16 x = positionX();
    u16 y = positionY();
    u32 column = 0;
    u32 newLines = 0;
    u32 written = 0;
    for (;; ++text) {
        const u8 b = read8(text);
        if (b == 0)
            break;
        if (b == 0x7F) {
            y = static_cast<u16>(y + 16);
            column = 0;
            if (lines == 12)
                x = static_cast<u16>(x - 16);
            if (++newLines == lines)
                break;
            continue;
        }
        const u16 glyphX = static_cast<u16>(x + 8 * column);
        // The 15-line form tests only y and the 12-line form only x. The values are unsigned, so a
        // position left of or above zero counts as far outside and is skipped.
        const bool inside = lines == 15 ? y < kSpriteParkY : glyphX < kSpriteParkX;
        if (inside && written < limit) {
            appendEntry(static_cast<u16>((glyphX & 0x3FF) | 0xE000), static_cast<u16>((y & 0x3FF) | 0x2000),
                        static_cast<u16>(0x6E80 + b), palette);
            ++written;
        }
        // Skipped characters still take their 8 pixels, so the rest of the line keeps its place.
        ++column;
    }
    gCpu.A0 = text;
}

// Large-object kind 8: L2 placed on the first scroll layer, with its own palette override.
void drawLargeOnFirstLayer() {
    const u16 reservation = readWordAt(0);
    if (!reserve(reservation))
        return;
    // Ignores D4 and works from the object's own coordinates: x 544 with the layer scrolled to 512
    // gives 96. In y the object is subtracted from the scroll, so a larger object y gives a
    // smaller entry y.
    const u16 x = static_cast<u16>(read16(gCpu.A6 + ObjectHeader::kX) -
                                   read16(wramAddress(WorkRamGlobals::kFirstLayerScrollX)) + 64);
    const u16 y = static_cast<u16>(read16(wramAddress(WorkRamGlobals::kFirstLayerScrollY)) -
                                   read16(gCpu.A6 + ObjectHeader::kY) + 256);
    const u32 pieces = std::min<u32>(readWordAt(2) + 1u, reservation);
    const BoardAddress offsets = read32(gCpu.A0 + 4);
    const BoardAddress items = gCpu.A0 + 8;
    const s8 mode = static_cast<s8>(read8(gCpu.A6 + ObjectHeader::kPaletteMode));
    const u8 value = read8(gCpu.A6 + ObjectHeader::kPaletteNumber);
    const u16 word0 = read16(gCpu.A6 + ObjectHeader::kSpriteAttributeOr);
    for (u32 i = 0; i < pieces; ++i) {
        u16 attributes = read16(items + 4 * i + 2);
        // Neither case masks the number to five bits. The negative mode ORs where overridePalette
        // adds: palette 3 with number 1 stays 3 here.
        if (mode > 0)
            attributes = static_cast<u16>((attributes & 0xFFE0) | value);
        else if (mode < 0)
            attributes |= value;
        const u16 px = static_cast<u16>(x + read16(offsets + 4 * i));
        const u16 py = static_cast<u16>(y + read16(offsets + 4 * i + 2));
        appendEntry(static_cast<u16>((px & 0x3FF) | word0), static_cast<u16>((py & 0x3FF) | 0x2000),
                    static_cast<u16>(read16(items + 4 * i) + 0x6C00), attributes);
    }
    gCpu.A0 = items;
}

// Backdrop tile grids: N, inner count, outer count, then (attribute, tile) pairs, inner fastest.
// A4 = the sprite record; its byte +1 stops the wrap back to the left (top).
template <bool byColumns> void drawTileGrid() {
    const u16 reservation = readWordAt(0);
    if (!reserve(reservation))
        return;
    const u32 inner = readWordAt(2) + 1u;
    const u32 outer = readWordAt(4) + 1u;
    const bool noWrap = read8(gCpu.A4 + 1) != 0;
    BoardAddress cell = gCpu.A0 + 6;
    u32 written = 0;
    // The running position is kept as a complete entry word with its fixed high bits, which is why
    // the limits below are 0xE1C0 (x 448) and 0x20F0 (y 240).
    u16 outerPos = byColumns ? static_cast<u16>(0xE000 | read16(gCpu.A4 + 2))
                             : static_cast<u16>(0x2000 | read16(gCpu.A4 + 4));
    for (u32 o = 0; o < outer; ++o) {
        if (byColumns) {
            // Past the right limit the column restarts at x 48 and keeps its offset within 16
            // pixels: 0xE1C5 becomes 0xE035.
            if (outerPos >= 0xE1C0 && !noWrap)
                outerPos = static_cast<u16>(0xE030 + (outerPos & 0xF));
            outerPos &= 0xE3FF;
        } else {
            if (outerPos >= 0x20F0 && !noWrap)
                outerPos = static_cast<u16>(0x2000 + (outerPos & 0xF));
            outerPos &= 0x23FF;
        }
        u16 innerPos = byColumns ? static_cast<u16>(0x2000 | read16(gCpu.A4 + 4))
                                 : static_cast<u16>(0xE000 | read16(gCpu.A4 + 2));
        for (u32 i = 0; i < inner; ++i, cell += 4) {
            const u16 attributes = read16(cell);
            const u16 tile = read16(cell + 2);
            // Tile 0 is a hole: it costs no entry, yet the position and the cell pointer still
            // advance.
            if (tile != 0 && written < reservation) {
                appendEntry(byColumns ? outerPos : innerPos, byColumns ? innerPos : outerPos,
                            static_cast<u16>(tile + 0x6C00), attributes);
                ++written;
            }
            innerPos = static_cast<u16>(innerPos + 16);
        }
        outerPos = static_cast<u16>(outerPos + 16);
    }
    gCpu.A0 = cell;
}

// How deep strips may nest: a strip whose column is a strip again is drawn, deeper ones are not.
u32 gStripDepth = 0;
constexpr u32 kStripDepthLimit = 2;

// Flipping kind 20: one SpriteFrame address a 16-pixel column, ended by the word 0xFFFF.
void drawStrip() {
    if (gStripDepth >= kStripDepthLimit)
        return;
    ++gStripDepth;
    const u32 position = gCpu.D4;
    const bool rightToLeft = read8(gCpu.A6 + ObjectHeader::kFacing) != 0;
    s16 x = static_cast<s16>(positionX());
    const u16 y = positionY();
    gCpu.A3 = gCpu.A0;
    // Only the upper half of a list long is tested, so no column address may begin with 0xFFFF.
    const auto atEnd = [] { return read16(gCpu.A3) == 0xFFFF; };
    const auto skip = [&](s32 d) {
        // Rounds up to whole 16-pixel columns so that the first one drawn is inside the limit.
        // Going right from x 20, d arrives as 28 and s is 32: the columns at 20 and 36 are passed
        // over and drawing starts at 52.
        const s32 s = (d & ~15) + 16;
        if (s > 0x7F0)
            return false;
        // Columns skipped past the end of the list are not read.
        for (s32 c = 0; c < s / 16 && !atEnd(); ++c)
            gCpu.A3 += 4;
        x = static_cast<s16>(rightToLeft ? x - s : x + s);
        return true;
    };
    bool draw = true;
    if (rightToLeft) {
        const s32 d = static_cast<s16>(x - 464);
        if (d >= 0)
            draw = skip(d);
    } else {
        const s32 d = static_cast<s16>(x - 49);
        // ~d is -d - 1, which keeps the exact case right: x 33 skips one column and starts at 49,
        // where plain -d would skip two.
        if (d < 0)
            draw = skip(~d);
    }
    while (draw && !atEnd()) {
        // The unsigned compare also ends the strip on a negative x.
        if (rightToLeft ? x <= 48 : static_cast<u16>(x) > 447)
            break;
        write32(wramAddress(WorkRamGlobals::kStripPositionScratch),
                static_cast<u32>(y) << 16 | static_cast<u16>(x));
        write32(wramAddress(WorkRamGlobals::kStripListScratch), gCpu.A3);
        gCpu.D4 = static_cast<u32>(y) << 16 | static_cast<u16>(x);
        gCpu.A0 = read32(gCpu.A3);
        // Columns reserve one by one, so when D7 runs low a large column can be left out while a
        // smaller one after it is still drawn.
        drawSpriteFrame(kFlippingSpriteKinds);
        gCpu.A3 = read32(wramAddress(WorkRamGlobals::kStripListScratch)) + 4;
        x = static_cast<s16>(rightToLeft ? x - 16 : x + 16);
    }
    gCpu.D4 = position;
    --gStripDepth;
}

// The kind word is twice the row number. The same number can mean different things in different
// tables: kind 20 is an L5 frame here and the strip in the flipping table.
constexpr Routine kPlainRows[] = {
    &drawLayout<Layout::L1, kPlainLow>,     &drawLayout<Layout::L2, kPlainLow>,
    &drawLayout<Layout::L3, kPlainLow>,     &drawLayout<Layout::L4, kPlainLow>,
    &drawLayout<Layout::L5, kPlainHigh>,    &drawLayout<Layout::L1c, kPlainHigh>,
    &drawLayout<Layout::L2, kPlainHigh>,    &drawLayout<Layout::TRc, kPlainHigh>,
    &drawLayout<Layout::TRp, kPlainHigh>,   &doNothing,
    &drawLayout<Layout::L5, kFlippingHigh>, &drawLayout<Layout::L1c, kFlippingHigh>,
};

constexpr Routine kFlippingRows[] = {
    &drawLayout<Layout::L1, kFlippingLow>,
    &drawLayout<Layout::L2, kFlippingLow>,
    &drawLayout<Layout::L3, kFlippingLow>,
    &drawLayout<Layout::L4, kFlippingLow>,
    &drawLayout<Layout::L5, kFlippingHigh>,
    &drawLayout<Layout::L1c, kFlippingHigh>,
    &drawLayout<Layout::L2, kFlippingHigh>,
    &drawLayout<Layout::TRc, kFlippingHigh>,
    &drawLayout<Layout::TRp, kFlippingHigh>,
    &doNothing,
    &drawStrip,
};

constexpr Routine kLargeRows[] = {
    &drawLayout<Layout::L1c, kPlainHigh>,
    &drawLayout<Layout::L2, kPlainHigh>,
    &drawLayout<Layout::L5, kPlainHigh>,
    &drawText<12, 0x1F>,
    &drawLargeOnFirstLayer,
    &drawText<12, 0x1D>,
    &drawText<15, 0x1F>,
    &drawText<15, 0x1D>,
};

// Kinds 20 and 22 are the tile grids, stored row by row and column by column; the idle rows before
// them keep those numbers in place.
constexpr Routine kBackdropRows[] = {
    &drawLayout<Layout::L1, kBackdropLow>,
    &drawLayout<Layout::L2, kBackdropLow>,
    &drawLayout<Layout::L3, kBackdropLow>,
    &drawLayout<Layout::L4, kBackdropLow>,
    &drawLayout<Layout::L5, kBackdropHigh>,
    &doNothing,
    &doNothing,
    &doNothing,
    &doNothing,
    &doNothing,
    &drawTileGrid<false>,
    &drawTileGrid<true>,
};

// Kinds 8 and up draw nothing.
constexpr Routine kAttachmentRows[] = {
    &drawLayout<Layout::L1, kAttachment>,
    &drawLayout<Layout::L2, kAttachment>,
    &drawLayout<Layout::L3, kAttachment>,
    &drawLayout<Layout::L4, kAttachment>,
    &doNothing,
    &doNothing,
    &doNothing,
    &doNothing,
    &doNothing,
    &doNothing,
    &doNothing,
    &doNothing,
};

} // namespace

const RoutineTable kPlainSpriteKinds{kPlainRows};
const RoutineTable kFlippingSpriteKinds{kFlippingRows};
const RoutineTable kLargeObjectSpriteKinds{kLargeRows};
const RoutineTable kBackdropSpriteKinds{kBackdropRows};
const RoutineTable kAttachmentSpriteKinds{kAttachmentRows};

void drawSpriteFrame(const RoutineTable& kinds) {
    // The jump uses the signed low word, so the upper half of D0 is left as it was.
    setLowWord(gCpu.D0, read16(gCpu.A0));
    gCpu.A0 += 2;
    drawSpriteFrameKind(kinds);
}

} // namespace board
