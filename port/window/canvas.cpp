/*
 * Draws lines, shapes and bitmap text into a pixel buffer in memory, which present() hands to a
 * window. Pixels are stored row by row with the top byte set to opaque; pixel() strips that byte
 * again. The drawing calls clip to the canvas, so coordinates outside it are allowed. Text goes
 * from bytes to a character code, through systemCodePoint() to a code point, and through the
 * CellFont to 16 rows of bits, which glyphOf() caches by code.
 */
#include "port/window/canvas.h"

#include "port/window/glyph_rasterizer.h"
#include "port/window/window_system.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace port {
namespace {

constexpr u32 kOpaque = 0xFF000000u;
constexpr s32 kCellHeight = 16;
constexpr s32 kByteWidth = 8;

// Renders glyphs into cells of 16 by 16 pixels, one 16-bit word per row with the leftmost pixel in
// the top bit. It owns the FreeType library and face.
class FreeTypeCellFont final : public CellFont {
public:
    // The face must go before the library it came from. Either may be null when open() failed
    // part-way.
    ~FreeTypeCellFont() override {
        if (mFace != nullptr)
            FT_Done_Face(mFace);
        if (mLibrary != nullptr)
            FT_Done_FreeType(mLibrary);
    }

    bool open(const std::string& path, std::string& error) {
        if (FT_Init_FreeType(&mLibrary) != 0) {
            error = "FreeType cannot start";
            return false;
        }
        if (FT_New_Face(mLibrary, path.c_str(), 0, &mFace) != 0) {
            error = path + ": not a font FreeType can open";
            return false;
        }
        if (FT_Set_Pixel_Sizes(mFace, 0, kCellHeight) != 0) {
            error = path + ": no 16 px size";
            return false;
        }
        // FreeType gives this metric in 1/64 pixel, so 896 becomes 14. A result outside 1 to 16
        // cannot place the baseline in the cell and is replaced by 14.
        mAscender = static_cast<s32>(mFace->size->metrics.ascender >> 6);
        if (mAscender <= 0 || mAscender > kCellHeight)
            mAscender = 14;
        return true;
    }

    bool glyphRows(u32 codePoint, u16 rows[16]) const override {
        std::memset(rows, 0, sizeof(u16) * kCellHeight);
        const FT_UInt index = FT_Get_Char_Index(mFace, codePoint);
        // Index 0 is the font's missing-glyph shape. It counts as absent, and the rows are already
        // cleared by then.
        if (index == 0)
            return false;
        if (FT_Load_Glyph(mFace, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
            return false;
        const FT_GlyphSlot slot = mFace->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // bitmap_top is the height of the bitmap's first row above the baseline: with an ascender
        // of 14 and a bitmap_top of 12, the glyph starts at cell row 2.
        const s32 top = mAscender - slot->bitmap_top;
        for (u32 row = 0; row < bitmap.rows; ++row) {
            const s32 y = top + static_cast<s32>(row);
            if (y < 0 || y >= kCellHeight)
                continue;
            // Rows are pitch bytes apart, which may include padding beyond the width.
            const u8* line = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            for (u32 column = 0; column < bitmap.width; ++column) {
                const s32 x = slot->bitmap_left + static_cast<s32>(column);
                if (x < 0 || x >= 16)
                    continue;
                bool on;
                // Mono bitmaps pack eight pixels in a byte, highest bit first: column 10 is bit 5
                // of byte 1. Other bitmaps are read as one byte per pixel and cut at half
                // intensity.
                if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                    on = (line[column >> 3] >> (7 - (column & 7))) & 1;
                else
                    on = line[column] >= 128;
                if (on)
                    rows[y] = static_cast<u16>(rows[y] | (0x8000u >> x));
            }
        }
        return true;
    }

private:
    FT_Library mLibrary = nullptr;
    FT_Face mFace = nullptr;
    s32 mAscender = 14;
};

// These are the lead-byte ranges of Shift-JIS (code page 932). The bytes 0xA0 to 0xDF between them
// are taken as single characters.
bool isLeadByte(u8 b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

} // namespace

std::shared_ptr<const CellFont> openCellFont(const std::string& path, std::string& error) {
    auto font = std::make_shared<FreeTypeCellFont>();
    if (!font->open(path, error))
        return nullptr;
    return font;
}

// An empty setting counts as unset. The path is not checked here; openCellFont() reports a file it
// cannot use.
std::string defaultCellFontPath() {
    const char* setting = std::getenv("TESTMODE_FONT");
    if (setting != nullptr && setting[0] != '\0')
        return setting;
    return "/usr/share/fonts/opentype/unifont/unifont_jp.otf";
}

Canvas::Canvas(u32 width, u32 height)
    : mWidth(width), mHeight(height), mPixels(static_cast<size_t>(width) * height, kOpaque) {}

// Gives 0 outside the canvas, which a black pixel gives as well, so the result cannot tell the two
// apart.
u32 Canvas::pixel(s32 x, s32 y) const {
    if (x < 0 || y < 0 || static_cast<u32>(x) >= mWidth || static_cast<u32>(y) >= mHeight)
        return 0;
    return mPixels[static_cast<size_t>(y) * mWidth + static_cast<u32>(x)] & 0xFFFFFFu;
}

void Canvas::setPixel(s32 x, s32 y, u32 colour) {
    if (x < 0 || y < 0 || static_cast<u32>(x) >= mWidth || static_cast<u32>(y) >= mHeight)
        return;
    mPixels[static_cast<size_t>(y) * mWidth + static_cast<u32>(x)] = colour | kOpaque;
}

// The right and bottom edges are left out: 2 to 5 fills columns 2, 3 and 4. Corners may come in
// either order.
void Canvas::fillRect(s32 left, s32 top, s32 right, s32 bottom, u32 colour) {
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, static_cast<s32>(mWidth));
    bottom = std::min(bottom, static_cast<s32>(mHeight));
    // A rectangle wholly off the canvas has its edges crossed by the clamping, and std::fill()
    // needs an ordered range.
    if (left >= right || top >= bottom)
        return;
    const u32 value = colour | kOpaque;
    for (s32 y = top; y < bottom; ++y) {
        u32* row = &mPixels[static_cast<size_t>(y) * mWidth];
        std::fill(row + left, row + right, value);
    }
}

void Canvas::drawLine(s32 x1, s32 y1, s32 x2, s32 y2, u32 colour) {
    // Coordinates far off the canvas (a position from nowhere) are first brought onto the line's
    // stretch near it, so the walk stays short; lines near the canvas are walked exactly.
    constexpr s64 kNear = 32768;
    s64 ax = x1, ay = y1, bx = x2, by = y2;
    if (std::llabs(ax) > kNear || std::llabs(ay) > kNear || std::llabs(bx) > kNear ||
        std::llabs(by) > kNear) {
        const double lo = -2.0, hiX = static_cast<double>(mWidth) + 2.0,
                     hiY = static_cast<double>(mHeight) + 2.0;
        // Liang-Barsky clipping: t0 and t1 bound the part of the line, as fractions of its length,
        // that lies in a box 2 pixels larger than the canvas on each side.
        double t0 = 0.0, t1 = 1.0;
        const double dx = static_cast<double>(bx - ax), dy = static_cast<double>(by - ay);
        // A negative p means the line enters across this edge and raises t0; a positive p means it
        // leaves and lowers t1; 0 means it runs parallel and must already be inside. For x from
        // -100000 to 100000 on a canvas 640 wide, t0 is 0.49999 and t1 is 0.50321, so the walk
        // runs from -2 to 642.
        auto clip = [&](double p, double q) {
            if (p == 0.0)
                return q >= 0.0;
            const double r = q / p;
            if (p < 0.0) {
                if (r > t1)
                    return false;
                t0 = std::max(t0, r);
            } else {
                if (r < t0)
                    return false;
                t1 = std::min(t1, r);
            }
            return true;
        };
        if (!clip(-dx, static_cast<double>(ax) - lo) || !clip(dx, hiX - static_cast<double>(ax)) ||
            !clip(-dy, static_cast<double>(ay) - lo) || !clip(dy, hiY - static_cast<double>(ay)))
            return;
        const s64 cx1 = ax + static_cast<s64>(std::lround(t0 * dx)),
                  cy1 = ay + static_cast<s64>(std::lround(t0 * dy));
        const s64 cx2 = ax + static_cast<s64>(std::lround(t1 * dx)),
                  cy2 = ay + static_cast<s64>(std::lround(t1 * dy));
        const bool endInside = t1 >= 1.0; // the end point itself is still left out
        ax = cx1, ay = cy1, bx = cx2, by = cy2;
        if (!endInside) {
            // The true end lies beyond: the clipped end is drawn too.
            setPixel(static_cast<s32>(bx), static_cast<s32>(by), colour);
        }
    }
    // Bresenham from the start, stopping before the end point.
    const s64 dx = std::llabs(bx - ax);
    const s64 dy = -std::llabs(by - ay);
    const s64 sx = ax < bx ? 1 : -1;
    const s64 sy = ay < by ? 1 : -1;
    // dy is negative here, so err balances the two directions and a step may move x, y or both.
    // From (0,0) to (4,2) this draws (0,0), (1,1), (2,1) and (3,2). Equal end points draw nothing.
    s64 err = dx + dy;
    s64 x = ax, y = ay;
    while (x != bx || y != by) {
        if (x >= 0 && y >= 0 && x < static_cast<s64>(mWidth) && y < static_cast<s64>(mHeight))
            setPixel(static_cast<s32>(x), static_cast<s32>(y), colour);
        const s64 e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Canvas::drawEllipse(s32 left, s32 top, s32 right, s32 bottom, u32 fill, u32 pen) {
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // A box without width or height would make a radius 0, which inside() divides by.
    if (right - left < 1 || bottom - top < 1)
        return;
    const double cx = (static_cast<double>(left) + right) / 2.0;
    const double cy = (static_cast<double>(top) + bottom) / 2.0;
    const double rx = (static_cast<double>(right) - left) / 2.0;
    const double ry = (static_cast<double>(bottom) - top) / 2.0;
    auto inside = [&](s64 x, s64 y) {
        if (x < left || x >= right || y < top || y >= bottom)
            return false;
        // Tests the centre of the pixel, hence the 0.5. For a box from 0 to 4, columns 0 to 3 lie
        // at -0.75, -0.25, 0.25 and 0.75 of the radius.
        const double nx = (static_cast<double>(x) + 0.5 - cx) / rx;
        const double ny = (static_cast<double>(y) + 0.5 - cy) / ry;
        return nx * nx + ny * ny <= 1.0;
    };
    // Only the loop is clipped. inside() still uses the whole box, so an ellipse cut by the canvas
    // edge gets no false outline along the cut.
    const s32 y0 = std::max(top, 0), y1 = std::min(bottom, static_cast<s32>(mHeight));
    const s32 x0 = std::max(left, 0), x1 = std::min(right, static_cast<s32>(mWidth));
    for (s32 y = y0; y < y1; ++y) {
        for (s32 x = x0; x < x1; ++x) {
            if (!inside(x, y))
                continue;
            // A pixel with one of its four neighbours outside belongs to the outline, which
            // therefore lies within the shape.
            const bool edge =
                !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            setPixel(x, y, edge ? pen : fill);
        }
    }
}

// Counts bytes, not characters: a two-byte character takes 2 x 8 = 16 pixels, just as drawText()
// advances.
s32 Canvas::textWidth(const char* text) {
    return text == nullptr ? 0 : static_cast<s32>(std::strlen(text)) * kByteWidth;
}

const Canvas::CachedGlyph& Canvas::glyphOf(u32 code) {
    // One slot for each 16-bit code, allocated at the first glyph, so a canvas without text does
    // not pay for the table.
    if (mGlyphs.empty())
        mGlyphs.resize(0x10000);
    CachedGlyph& glyph = mGlyphs[code & 0xFFFF];
    if (glyph.known)
        return glyph;
    // Set before the lookup so that a code without a glyph is remembered too and not looked up
    // again.
    glyph.known = true;
    const u32 codePoint = systemCodePoint(code);
    if (codePoint != 0 && mFont != nullptr)
        glyph.present = mFont->glyphRows(codePoint, glyph.rows);
    return glyph;
}

// Only set bits are written, so the background shows through. A cellWidth of 8 uses just the upper
// eight bits of each row.
void Canvas::blitRows(s32 x, s32 y, const u16 rows[16], s32 cellWidth, u32 colour) {
    for (s32 row = 0; row < kCellHeight; ++row) {
        const u16 bits = rows[row];
        if (bits == 0)
            continue;
        for (s32 column = 0; column < cellWidth; ++column) {
            if (bits & (0x8000u >> column))
                setPixel(x + column, y + row, colour);
        }
    }
}

void Canvas::drawText(s32 x, s32 y, const char* text, u32 colour, bool heavy) {
    if (text == nullptr || mFont == nullptr)
        return;
    const u8* p = reinterpret_cast<const u8*>(text);
    while (*p != 0) {
        u32 code = *p;
        s32 cells = 1;
        if (isLeadByte(*p)) {
            if (p[1] == 0)
                return; // a lead byte at the end: no character, and nothing past the NUL
            // The lead byte becomes the high byte: 0x82 followed by 0xA0 gives 0x82A0.
            code = static_cast<u32>(*p) << 8 | p[1];
            cells = 2;
        }
        const CachedGlyph& glyph = glyphOf(code);
        if (glyph.present) {
            blitRows(x, y, glyph.rows, cells * kByteWidth, colour);
            // A second copy one pixel to the right thickens the strokes; the advance stays the
            // same.
            if (heavy)
                blitRows(x + 1, y, glyph.rows, cells * kByteWidth, colour);
        }
        // A missing glyph still advances, so the rest of the text keeps its columns. cells is both
        // the width in 8-pixel units and the number of bytes used.
        x += cells * kByteWidth;
        p += cells;
    }
}

void WindowSystem::present(WindowId window, const Canvas& canvas) {
    setPicture(window, canvas.width(), canvas.height(), canvas.pixels());
}

} // namespace port
