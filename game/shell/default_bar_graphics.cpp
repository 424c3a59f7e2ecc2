#include "game/program/flow/bars/fight_bar_data.h"
#include "game/program/players/figure_sprites.h"
#include "game/shell/default_graphics.h"
#include "game/shell/font_glyphs.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace board::bargraphics {
namespace {

constexpr u32 kTileBytes = 128;
constexpr u8 kClear = 15;
constexpr u8 kInk = 1;
constexpr u8 kShade = 2;
constexpr u8 kBox = 14;
constexpr u8 kLabel = 0;

// A 16x16 sprite tile of bank 1: 8 bytes a row, the low nibble on the left.
struct SpriteTile {
    u8* bytes;
    void clear() const { std::memset(bytes, kClear * 17, kTileBytes); }
    void set(u32 x, u32 y, u8 colour) const {
        u8& b = bytes[y * 8 + x / 2];
        b = (x & 1) ? static_cast<u8>((b & 0x0F) | colour << 4) : static_cast<u8>((b & 0xF0) | colour);
    }
    bool digitPixel(u32 d, u32 x, u32 y, u32 scale) const {
        return x < 3 * scale && y < 5 * scale &&
               ((kHexDigits[d & 15][y / scale] >> (2 - x / scale)) & 1) != 0;
    }
    void digit(u32 d, u32 left, u32 top, u32 scale, u8 colour) const {
        for (u32 y = 0; y < 5 * scale; ++y)
            for (u32 x = 0; x < 3 * scale; ++x)
                if (digitPixel(d, x, y, scale))
                    set(left + x, top + y, colour);
    }
};

// The bars' pieces name their tiles from the large objects' tile base 0x6C00 on.
constexpr u32 kPieceTileBase = 0x6C00;
// The fighters' pictures in this bank leave these codes to the table-driven pieces and the fills.
static_assert(kPieceTileBase + 0x7C00 >= figures::kBarPiecesCode &&
              kPieceTileBase + kLengthFillCode + 17 <= figures::kBarPiecesEnd);

SpriteTile tileAt(u8* bank, u32 code) {
    return {bank + static_cast<size_t>(code & 0xFFFF) * kTileBytes};
}
SpriteTile pieceTile(u8* bank, u32 tile) {
    return tileAt(bank, kPieceTileBase + tile);
}

// A digit twice its size with a shadow, in the tile's left 8 columns.
void drawDigitGlyph(u8* bank, u32 tile, u32 d) {
    const SpriteTile t = pieceTile(bank, tile);
    t.clear();
    t.digit(d, 2, 4, 2, kShade);
    for (u32 y = 0; y < 10; ++y)
        for (u32 x = 0; x < 6; ++x)
            if (t.digitPixel(d, x, y, 2))
                t.set(1 + x, 3 + y, kInk);
}

// A box with the code in hex: what stands for a piece whose picture is the board's own.
void drawBoxedLabel(const SpriteTile& t, u32 code) {
    t.clear();
    for (u32 i = 0; i < 16; ++i) {
        t.set(i, 0, kBox);
        t.set(i, 15, kBox);
        t.set(0, i, kBox);
        t.set(15, i, kBox);
    }
    t.digit(code >> 12, 4, 2, 1, kLabel);
    t.digit(code >> 8, 8, 2, 1, kLabel);
    t.digit(code >> 4, 4, 9, 1, kLabel);
    t.digit(code, 8, 9, 1, kLabel);
}

// Fill tiles: n columns lit from the left (or from the right), rows 1-12.
void drawFill(u8* bank, u32 tile, u32 lit, bool fromRight) {
    const SpriteTile t = pieceTile(bank, tile);
    t.clear();
    for (u32 y = 1; y < 13; ++y)
        for (u32 i = 0; i < lit; ++i)
            t.set(fromRight ? 15 - i : i, y, y == 12 ? kShade : kInk);
}

// The bar frame's piece: a rule under the bars, clear above so the timer shows through.
void drawBarFrame(u8* bank, u32 tile) {
    const SpriteTile t = pieceTile(bank, tile);
    t.clear();
    for (u32 x = 0; x < 16; ++x) {
        t.set(x, 13, kBox);
        t.set(x, 14, kShade);
    }
}

// A run of `tiles` tiles from `first` on as one picture: pen(x, y) over its 16 * tiles x 16 pixels.
template <typename PenAt> void drawRun(u8* bank, u32 first, u32 tiles, PenAt pen) {
    for (u32 k = 0; k < tiles; ++k) {
        const SpriteTile t = pieceTile(bank, first + k);
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                t.set(x, y, pen(16 * k + x, y));
    }
}

// A word the run's width: ink letters with a shade edge (or the box colour's letters edged in ink
// when `lit`), clear around them. The gauge's labels stand where the fighters' feet are, over them:
// a plate would hide a foot behind a block.
void drawWordPlate(u8* bank, u32 first, u32 tiles, const char* word, bool lit) {
    const s32 length = static_cast<s32>(std::strlen(word)), width = 16 * static_cast<s32>(tiles);
    const s32 left = (width - 8 * length) / 2;
    const auto ink = [&](s32 x, s32 y) {
        return x >= left && x < left + 8 * length && y >= 4 && y < 12 &&
               fontglyphs::textInk(static_cast<u8>(word[(x - left) / 8]), static_cast<u32>(x - left) % 8,
                                   static_cast<u32>(y - 4));
    };
    drawRun(bank, first, tiles, [&](u32 ux, u32 uy) {
        const s32 x = static_cast<s32>(ux), y = static_cast<s32>(uy);
        if (ink(x, y))
            return lit ? kBox : kInk;
        for (s32 dy = -1; dy <= 1; ++dy)
            for (s32 dx = -1; dx <= 1; ++dx)
                if (ink(x + dx, y + dy))
                    return lit ? kInk : kShade;
        return kClear;
    });
}

bool inDisc(s32 x, s32 y, s32 cx, s32 cy, s32 r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// A sprite two tiles high from `first` on: its lower tiles are a row of 16 codes further on.
template <typename PenAt> void drawTall(u8* bank, u32 first, u32 tiles, PenAt pen) {
    drawRun(bank, first, tiles, pen);
    drawRun(bank, first + 16, tiles, [&pen](u32 x, u32 y) { return pen(x, y + 16); });
}

// The marker gauge's pieces. Its marker, one tile wide and two high in three frames (0, 1, 2, 1):
// a pointer whose head points down at the bar, a pixel lower each frame. Its labels: a word on the
// upper row of a two-tile-high label with a rule under it on the lower row, "HALF" once the gauge
// is half full and "FULL" at the top level, and the half-full label's fourth entry, chevrons
// pointing along the bar.
void drawMarkerGaugePieces(u8* bank) {
    for (u32 frame = 0; frame < 3; ++frame)
        drawTall(bank, 0x293A + frame, 1, [frame](u32 x, u32 y) {
            const s32 px = static_cast<s32>(x), top = 8 + static_cast<s32>(frame);
            const s32 row = static_cast<s32>(y) - top;
            const s32 half = row < 10 ? 2 : 19 - row; // the stem, then the head narrowing downward
            if (row < 0 || row > 19 || half < 0)
                return kClear;
            const s32 off = std::abs(2 * px - 15) / 2; // distance from the middle columns
            if (off < half)
                return kInk;
            return off == half ? kShade : kClear;
        });
    for (const auto& [first, word] : {std::pair{0x293Du, "HALF"}, {0x29AEu, "FULL"}}) {
        const char* w = word;
        drawTall(bank, first, 2, [w](u32 x, u32 y) {
            if (y >= 16)
                return y == 18 && x >= 2 && x < 30 ? kInk : y == 19 && x >= 3 && x < 31 ? kShade : kClear;
            const u32 c = x / 8;
            if (y >= 4 && y < 12 && fontglyphs::textInk(static_cast<u8>(w[c]), x % 8, y - 4))
                return kInk;
            // The letters' shadow, one pixel right and down.
            if (x >= 1 && y >= 5 && y < 13 &&
                fontglyphs::textInk(static_cast<u8>(w[(x - 1) / 8]), (x - 1) % 8, y - 5))
                return kShade;
            return kClear;
        });
    }
    drawRun(bank, 0x29CB, 2, [](u32 x, u32 y) {
        const s32 px = static_cast<s32>(x % 10), py = static_cast<s32>(y);
        const bool chevron = x < 30 && py >= 3 && py < 13 && px == 2 + (py < 8 ? py - 3 : 12 - py);
        return chevron ? kInk : kClear;
    });
}

} // namespace

void drawFightBarGraphics(u8* bank) {
    for (u32 d = 0; d < 10; ++d)
        // The panel's digits 0xAF5 + d are the continue countdown's, and the rows' and counters'
        // 0x340 + d and 0x350 + d the ranking's font digits, drawn already.
        for (const u32 base : {0x28E8u, 0x2615u})
            drawDigitGlyph(bank, base + d, d);
    for (u32 level = 1; level <= 3; ++level)
        drawDigitGlyph(bank, 0x2693 + level, level);
    for (u32 n = 0; n <= 16; ++n) {
        drawFill(bank, kBarFillCode + n, n, false);
        drawFill(bank, kLengthFillCode + n, n, true);
    }
    // Round marks, tags, labels, caps, markers and the bars' fixed pieces.
    static constexpr u16 kLabels[] = {
        0x261F, 0x263F, 0x280C, 0x280D, 0x280E, 0x280F, 0x2631, 0x2634, 0x2635, 0x2636, 0x2637,
        0x263D, 0x264F, 0x2650, 0x2651, 0x2652, 0x2653, 0x2654, 0x2655, 0x2656, 0x2657, 0x2658,
        0x27D0, 0x27D1, 0x27E0, 0x27E1, 0x2940, 0x2941, 0x60E,  0x334,  0x336,  0x338,  0x33A,
        0xA28,  0xA80,  0x2692, 0x2698, 0x269D, 0x2659, 0x265E, 0x293A, 0x293B, 0x293C, 0x293D,
        0x29CB, 0x29AE, 0x26DD, 0x28F2, 0x2760, 0x2771, 0x2712, 0x2711, 0x267D,
    };
    drawBarFrame(bank, 0x2611);
    for (const u16 tile : kLabels)
        drawBoxedLabel(pieceTile(bank, tile), tile);
    drawBoxedLabel(tileAt(bank, 0x6F3F), 0x6F3F); // the name entry's rank mark, a sprite code itself
    // The table-driven pieces: faces (2 x 2 tiles each), the gauge's centre pieces, style labels,
    // bar ends and warning sprites, the name plates (four tiles a character slot).
    for (const auto& [first, end] : {std::pair{0x7C00u, 0x7CC0u}, {0x7D80u, 0x7DD0u}, {0x7E00u, 0x7E80u}})
        for (u32 tile = first; tile < end; ++tile)
            drawBoxedLabel(pieceTile(bank, tile), tile);
}

void drawFightBarPictures(u8* bank) {
    // The faces: slot s's portrait over 2 x 2 tiles at 0x7C00 + 32 * (s / 8) + 2 * (s % 8); 0x20
    // (the dark face) and 0x21 (a pair's) after the slots.
    constexpr u32 kFaces = 0x7C00;
    for (u32 face = 0; face < 34; ++face) {
        const u32 first = kFaces + 32 * (face / 8) + 2 * (face % 8);
        for (u32 q = 0; q < 4; ++q) {
            const SpriteTile t = pieceTile(bank, first + (q % 2) + 16 * (q / 2));
            for (u32 y = 0; y < 16; ++y)
                for (u32 x = 0; x < 16; ++x)
                    t.set(x, y,
                          screenpictures::portraitPixel(static_cast<s32>(16 * (q % 2) + x),
                                                        static_cast<s32>(16 * (q / 2) + y),
                                                        face < 32 ? static_cast<s32>(face) : -1));
        }
    }
    // The name plates: four tiles a slot from 0x7E00 on, "No." and the slot's number on a bar.
    constexpr u32 kPlates = 0x7E00;
    for (u32 slot = 0; slot < 32; ++slot) {
        const char text[] = {
            'N', 'o', '.', ' ', static_cast<char>('0' + slot / 10), static_cast<char>('0' + slot % 10)};
        for (u32 k = 0; k < 4; ++k) {
            const SpriteTile t = pieceTile(bank, kPlates + 4 * slot + k);
            for (u32 y = 0; y < 16; ++y)
                for (u32 x = 0; x < 16; ++x) {
                    const u32 px = 16 * k + x;
                    const bool edge = y == 2 || y == 13 || (k == 0 && x == 0) || (k == 3 && x == 15);
                    u8 pen = y < 2 || y > 13 ? kClear : edge ? kShade : kBox;
                    const u32 c = px >= 8 ? (px - 8) / 8 : 6;
                    if (c < 6 && y >= 4 && y < 12 &&
                        fontglyphs::textInk(static_cast<u8>(text[c]), (px - 8) % 8, y - 4))
                        pen = kInk;
                    t.set(x, y, pen);
                }
        }
    }
    // The timer's sign for no time limit, its two halves side by side.
    drawRun(bank, 0x261F, 1, [](u32 x, u32 y) {
        const s32 px = static_cast<s32>(x), py = static_cast<s32>(y);
        return inDisc(px, py, 16, 8, 6) && !inDisc(px, py, 16, 8, 3) ? kInk : kClear;
    });
    drawRun(bank, 0x263F, 1, [](u32 x, u32 y) {
        const s32 px = static_cast<s32>(x), py = static_cast<s32>(y);
        return inDisc(px, py, 0, 8, 6) && !inDisc(px, py, 0, 8, 3) ? kInk : kClear;
    });
    // The gauge's words.
    drawWordPlate(bank, 0x2692, 1, "LV", false);
    drawWordPlate(bank, 0x2698, 3, "MAX", false);
    drawWordPlate(bank, 0x269D, 3, "MAX", true);
    drawWordPlate(bank, 0x28F2, 5, "POWER UP", false);
    drawWordPlate(bank, 0x26DD, 3, "READY", true);
    drawWordPlate(bank, 0x265E, 2, "LV", true);
    drawWordPlate(bank, 0x2659, 5, "MAXIMUM", true);
    drawMarkerGaugePieces(bank);
    // The score bar's win-streak panel (before its digits: one win, or more) and the combo counter's
    // word beside its count.
    drawWordPlate(bank, 0xA28, 2, "WIN", false);
    drawWordPlate(bank, 0xA80, 3, "WINS", false);
    drawWordPlate(bank, 0xACD, 2, "HITS", false);
    // The score bar: wings beside the faces, studs by the centre, the timer's ring.
    for (const u32 tile : {0x2637u, 0x263Du, 0x2631u})
        drawRun(bank, tile, 1, [tile](u32 x, u32 y) {
            const u32 slant = tile == 0x2631 ? 15 - x : x;
            return y >= 3 && y < 13 && (slant + y) % 6 < 3 && slant / 2 + 2 >= y ? kInk : kClear;
        });
    for (u32 q = 0; q < 4; ++q)
        drawRun(bank, 0x27D0 + (q % 2) + 16 * (q / 2), 1, [q](u32 x, u32 y) {
            const s32 px = static_cast<s32>(x + 16 * (q % 2)), py = static_cast<s32>(y + 16 * (q / 2));
            if (!inDisc(px, py, 16, 16, 15))
                return kClear;
            return inDisc(px, py, 16, 16, 12) ? kClear : inDisc(px, py, 16, 16, 14) ? kBox : kShade;
        });
    // The round marks: an empty ring, a lit flash, the results' lettered discs and the score stars.
    drawRun(bank, 0x2634, 1, [](u32 x, u32 y) {
        const s32 px = static_cast<s32>(x), py = static_cast<s32>(y);
        return inDisc(px, py, 8, 8, 6) && !inDisc(px, py, 8, 8, 4) ? kShade : kClear;
    });
    drawRun(bank, 0x264F, 1, [](u32 x, u32 y) {
        const s32 px = static_cast<s32>(x), py = static_cast<s32>(y);
        return inDisc(px, py, 8, 8, 7) ? (inDisc(px, py, 8, 8, 3) ? kBox : kInk) : kClear;
    });
    static constexpr char kResultLetters[] = "WDPTKSCEF";
    for (u32 r = 0; r < 9; ++r)
        drawRun(bank, 0x2650 + r, 1, [r](u32 x, u32 y) {
            const s32 px = static_cast<s32>(x), py = static_cast<s32>(y);
            if (!inDisc(px, py, 8, 8, 7))
                return kClear;
            const bool letter = x >= 4 && x < 12 && y >= 4 && y < 12 &&
                                fontglyphs::textInk(static_cast<u8>(kResultLetters[r]), x - 4, y - 4);
            return letter ? kBox : kInk;
        });
    for (const u32 tile : {0x2635u, 0x2636u})
        drawRun(bank, tile, 1, [](u32 x, u32 y) {
            const s32 dx = std::abs(static_cast<s32>(x) - 8), dy = std::abs(static_cast<s32>(y) - 8);
            return dx + dy <= 6 && (dx <= 1 || dy <= 1 || dx + dy <= 3) ? kInk : kClear;
        });
    // Tile word 0: the trail layers' pieces keep it while the trail is the vitality, raised above
    // the bar every other two frames.
    tileAt(bank, kPieceTileBase).clear();
    // The blank tile word 0x20 in pieces wider or taller than a tile (a blank plate, the gauge's
    // marker) reaches the tiles beside and below it.
    for (u32 row = 0; row < 2; ++row)
        for (u32 column = row == 0 ? 1 : 0; column < 5; ++column)
            tileAt(bank, kPieceTileBase + 0x20 + 16 * row + column).clear();
    // The length gauges' caps: the outer one a bracket at the gauge's end (0x2711 while the right
    // one flashes), the inner ones a chevron over the gauge's last stretch, pointing to its end.
    for (const u32 tile : {0x2760u, 0x2711u})
        drawRun(bank, tile, 1, [](u32 x, u32 y) {
            const bool bar = x < 3 && y < 14, serif = x < 6 && (y < 2 || (y >= 12 && y < 14));
            return bar || serif ? (x == 2 || (x > 2 && (y == 1 || y == 13)) ? kShade : kInk) : kClear;
        });
    for (const auto& [tile, toRight] : {std::pair{0x2771u, true}, {0x2712u, false}})
        drawRun(bank, tile, 2, [toRight = toRight](u32 x, u32 y) {
            const s32 along = static_cast<s32>(toRight ? 31 - x : x);
            const s32 d = std::abs(2 * static_cast<s32>(y) - 13) - 1;
            if (y < 1 || y > 12 || along < d || along >= d + 6)
                return kClear;
            return along == d || along == d + 5 ? kShade : kInk;
        });
    // The gauge's centre pieces: a gem, its left half in even tiles and its right half in odd ones.
    for (u32 tile = 0x7D80; tile < 0x7D90; ++tile)
        drawRun(bank, tile, 1, [tile](u32 x, u32 y) {
            const s32 px = static_cast<s32>(x + 16 * (tile % 2));
            const s32 d = std::abs(px - 16) + std::abs(static_cast<s32>(y) - 8);
            return d <= 10 ? (d <= 5 ? kBox : kInk) : kClear;
        });
    // The gauge styles' labels, two tiles each (the second set 16 tiles on), lit in the second set.
    for (u32 set = 0; set < 2; ++set)
        for (u32 style = 0; style < 3; ++style) {
            const char word[] = {'S', 'T', '-', static_cast<char>('1' + style), 0};
            drawWordPlate(bank, 0x7D90 + 0x10 * set + 2 * style, 2, word, set != 0);
        }
    // The bars' ends, two tiles a table: a bracket closing the bar on each side.
    for (u32 tile = 0x7DB0; tile < 0x7DC0; ++tile)
        drawRun(bank, tile, 1, [left = tile % 2 == 0](u32 x, u32 y) {
            const u32 along = left ? x : 15 - x;
            const bool bracket =
                y >= 2 && y < 14 && (along == 6 || along == 7 || ((y < 4 || y >= 12) && along > 7));
            return bracket ? (along == 6 ? kShade : kInk) : kClear;
        });
    // The warning sprites, four frames each: a sign whose ring grows and shrinks with the frame.
    for (u32 tile = 0x7DC0; tile < 0x7DD0; ++tile)
        drawRun(bank, tile, 1, [frame = tile % 4](u32 x, u32 y) {
            const s32 dx = static_cast<s32>(x) - 8, dy = static_cast<s32>(y) - 8;
            const s32 r2 = dx * dx + dy * dy, outer = 5 + static_cast<s32>(frame == 3 ? 1 : frame);
            const bool mark = dx >= -1 && dx <= 0 && ((dy >= -4 && dy <= 1) || dy == 3);
            if (mark)
                return kInk;
            if (r2 <= outer * outer && r2 >= (outer - 2) * (outer - 2))
                return kBox;
            return r2 < outer * outer ? kShade : kClear;
        });
}

} // namespace board::bargraphics
