#pragma once

#include "game/shell/font_glyphs.h"
#include "game/shell/video_renderer.h"

#include <map>
#include <string>
#include <unordered_map>

// Reads the text a frame shows: the pixels of one ink colour, cut into 8 x 8 cells, each cell
// taken as the character whose glyph has exactly that ink. What it reads is what a person reads
// off the screen, whatever table or tile the text came from.
namespace screentext {

// The ink of character c in its 8 x 8 cell, bit y * 8 + x; with its shadow one pixel below right
// as well, for palettes whose shadow colour is the ink's.
inline u64 glyphMask(u32 c, bool withShadow) {
    using board::fontglyphs::textInk;
    u64 mask = 0;
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            if (textInk(c, x, y) || (withShadow && x > 0 && y > 0 && textInk(c, x - 1, y - 1)))
                mask |= u64{1} << (y * 8 + x);
    return mask;
}

inline const std::unordered_map<u64, char>& glyphsByInk() {
    static const std::unordered_map<u64, char> glyphs = [] {
        std::unordered_map<u64, char> m;
        for (const bool shadow : {false, true})
            for (u32 c = 0x21; c <= 0x7E; ++c)
                m.emplace(glyphMask(c, shadow), static_cast<char>(c));
        return m;
    }();
    return glyphs;
}

// The frame's pixel (x, y) of the visible window, as the frame PNG stores it.
inline u16 shownPixel(u32 x, u32 y) {
    return board::gFrameBuffer.pixels[board::kVisibleTop + y][board::kVisibleLeft + x] | 0x8000;
}

// The frame's text rows in `ink` (a shown colour, bit 15 set): screen line of the row's top ->
// the row, its first character at the row's leftmost ink cell's column, blank cells as spaces.
// A row counts only when every cell with ink in it reads as a character; its 8 lines are then
// passed over.
inline std::map<u32, std::string> readRows(u16 ink) {
    const auto& glyphs = glyphsByInk();
    std::map<u32, std::string> rows;
    const auto cellMask = [ink](u32 left, u32 top) {
        u64 mask = 0;
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; ++x)
                if (shownPixel(left + x, top + y) == ink)
                    mask |= u64{1} << (y * 8 + x);
        return mask;
    };
    for (u32 top = 0; top + 8 <= board::kVisibleHeight;) {
        std::string best;
        for (u32 phase = 0; phase < 8 && best.empty(); ++phase) {
            std::string row;
            bool whole = true;
            u32 blanks = 0;
            for (u32 left = phase; left + 8 <= board::kVisibleWidth && whole; left += 8) {
                const u64 mask = cellMask(left, top);
                if (mask == 0) {
                    blanks += !row.empty();
                    continue;
                }
                const auto found = glyphs.find(mask);
                whole = found != glyphs.end();
                if (whole) {
                    row += std::string(blanks, ' ') + found->second;
                    blanks = 0;
                }
            }
            if (whole)
                best = row;
        }
        if (best.empty()) {
            ++top;
            continue;
        }
        rows[top] = best;
        top += 8;
    }
    return rows;
}

} // namespace screentext
