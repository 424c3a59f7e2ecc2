#include "game/program/flow/bars/fight_bar_data.h"
#include "game/program/players/figure_sprites.h"
#include "game/shell/default_graphics.h"
#include "game/shell/font_glyphs.h"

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
}

} // namespace board::bargraphics
