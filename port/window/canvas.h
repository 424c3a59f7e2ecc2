#pragma once

#include "port/sys/types.h"

#include <memory>
#include <string>
#include <vector>

namespace port {

// Glyphs of a fixed-cell font: 16 rows, 8 pixels wide for a one-byte character, 16 for a
// two-byte one. Loaded from an OpenType or bitmap font file through FreeType, monochrome 16 px.
class CellFont {
public:
    virtual ~CellFont() = default;
    // The rows of the glyph of a Unicode code point, bit 15 the leftmost pixel; false when the font
    // has no glyph for it.
    virtual bool glyphRows(u32 codePoint, u16 rows[16]) const = 0;
};

// Opens `path` (a Linux path). Null, with `error`, when FreeType cannot open it or set 16 px.
std::shared_ptr<const CellFont> openCellFont(const std::string& path, std::string& error);
// The setting TESTMODE_FONT, else the Japanese file of the unifont package where Debian installs
// its OpenType fonts.
std::string defaultCellFontPath();

// A 32-bit picture drawn by the test mode. Pixels are 0xAARRGGBB, always opaque; colours are
// given as 0x00RRGGBB. Drawing follows the old desktop rules: rectangles and ellipse boxes leave
// out their right column and bottom row, a line leaves out its end point; everything is clipped
// to the canvas. One thread at a time.
class Canvas {
public:
    Canvas(u32 width, u32 height);

    u32 width() const { return mWidth; }
    u32 height() const { return mHeight; }
    const u32* pixels() const { return mPixels.data(); }
    // 0x00RRGGBB; 0 outside the canvas.
    u32 pixel(s32 x, s32 y) const;

    void fillRect(s32 left, s32 top, s32 right, s32 bottom, u32 colour);
    void setPixel(s32 x, s32 y, u32 colour);
    void drawLine(s32 x1, s32 y1, s32 x2, s32 y2, u32 colour);
    // Filled with `fill`, outlined one pixel wide with `pen`.
    void drawEllipse(s32 left, s32 top, s32 right, s32 bottom, u32 fill, u32 pen = 0);

    // The font of drawText; without one text takes its cells and shows nothing.
    void setFont(std::shared_ptr<const CellFont> font) { mFont = std::move(font); }
    // Shift-JIS text up to its NUL, one 8 x 16 cell a byte, with (x, y) the top left of the first
    // cell. `heavy` draws each glyph twice, one pixel apart. A byte sequence that is no character
    // leaves its cells empty.
    void drawText(s32 x, s32 y, const char* text, u32 colour, bool heavy);
    // The width drawText takes: 8 pixels a byte.
    static s32 textWidth(const char* text);

private:
    struct CachedGlyph {
        bool known = false;
        bool present = false;
        u16 rows[16] = {};
    };
    const CachedGlyph& glyphOf(u32 shiftJisCode);
    void blitRows(s32 x, s32 y, const u16 rows[16], s32 cellWidth, u32 colour);

    u32 mWidth;
    u32 mHeight;
    std::vector<u32> mPixels;
    std::shared_ptr<const CellFont> mFont;
    // Keyed by the one- or two-byte Shift-JIS code, so each character is converted once.
    std::vector<CachedGlyph> mGlyphs;
};

} // namespace port
