#pragma once

// A contact sheet: many pictures scaled down into one grid, each with its name below it in the
// window port's cell font (8 x 16 pixels a character).

#include "port/sys/types.h"

#include <string>
#include <vector>

namespace port {
class CellFont;
}

namespace tools {

// 8-bit RGBA pixels, row after row, as the PNG reader gives them.
struct SheetPicture {
    std::string label;
    u32 width = 0;
    u32 height = 0;
    std::vector<u8> rgba;
};

// The grid: `columns` cells a row, each a box of thumbWidth x thumbHeight that the picture is
// fitted into (its shape kept, centred) with its label under it; `gap` pixels around every cell.
struct SheetLayout {
    u32 columns = 8;
    u32 thumbWidth = 160;
    u32 thumbHeight = 120;
    u32 gap = 8;
};

inline constexpr u32 kSheetLabelGap = 4;          // pixels between a picture's box and its label
inline constexpr u32 kSheetLabelHeight = 16;      // one line of the cell font
inline constexpr u32 kSheetMaxSide = 16384;       // the largest sheet the PNG reader reads back
inline constexpr u32 kSheetBackground = 0x202020; // 0xRRGGBB
inline constexpr u32 kSheetLabelColour = 0xF0F0F0;

// The sheet: opaque, rows of min(columns, count) cells, the cells in the pictures' order. A label
// is centred under its box, or starts at the box's left edge and is cut at its right one when it is
// wider. False, with `error`, for no pictures, a layout with no columns or an empty box, a picture
// whose pixels do not match its size, or a sheet past kSheetMaxSide.
struct ContactSheet {
    u32 width = 0;
    u32 height = 0;
    std::vector<u8> rgba;
};
bool makeContactSheet(const std::vector<SheetPicture>& pictures, const SheetLayout& layout,
                      const port::CellFont& font, ContactSheet& sheet, std::string& error);

} // namespace tools
