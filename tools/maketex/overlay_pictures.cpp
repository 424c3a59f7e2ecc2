/*
 * Draws the overlay's pictures texel by texel in memory. Each starts fully transparent, gets
 * filled and framed rectangles, and then text blended on top, so the order of the calls decides
 * what stays visible. Cell positions come from the shared layout header, which keeps the drawing
 * in step with that table. Fonts are borrowed and may be null, in which case the shapes are drawn
 * without text.
 */
#include "tools/maketex/overlay_pictures.h"

#include "platform/arcade/system/varika_overlay_layout.h"
#include "port/window/glyph_rasterizer.h"

#include <algorithm>
#include <cstring>

namespace maketex {
namespace {

Picture blankOverlayPicture(u32 width, u32 height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.texels.assign(static_cast<size_t>(width) * height, Rgba8{0, 0, 0, 0});
    return p;
}

// Clips to the picture, so a rectangle may hang over any edge: x = -3 with w = 10 paints columns 0
// to 6. Texels are replaced, alpha included, not blended.
void fillOverlayRect(Picture& p, s32 x, s32 y, s32 w, s32 h, Rgba8 colour) {
    for (s32 row = std::max(y, 0); row < std::min<s32>(y + h, static_cast<s32>(p.height)); ++row)
        for (s32 col = std::max(x, 0); col < std::min<s32>(x + w, static_cast<s32>(p.width)); ++col)
            p.texels[static_cast<size_t>(row) * p.width + col] = colour;
}

// The edge colour covers the whole rectangle first and the fill then covers all but a one-texel
// rim, so 10x10 keeps an 8x8 inside. In the other order the edge would hide the fill.
void frameOverlayRect(Picture& p, s32 x, s32 y, s32 w, s32 h, Rgba8 fill, Rgba8 edge) {
    fillOverlayRect(p, x, y, w, h, edge);
    fillOverlayRect(p, x + 1, y + 1, w - 2, h - 2, fill);
}

// Skips characters without a glyph just as drawOverlayText does, so the measured width matches
// what is drawn.
s32 overlayTextWidth(const port::GlyphRasterizer& font, const char* text) {
    s32 width = 0;
    port::GreyGlyph glyph;
    for (const char* c = text; *c; ++c)
        if (font.glyph(static_cast<u8>(*c), glyph))
            width += glyph.advance;
    return width;
}

// White text blended over the picture, clipped to the box; the line's height is the font's.
void drawOverlayText(Picture& p, const port::GlyphRasterizer& font, const char* text, s32 boxX, s32 boxY,
                     s32 boxW, s32 boxH, s32 lineHeight) {
    s32 x = boxX + (boxW - overlayTextWidth(font, text)) / 2;
    // Text wider than its box would start left of it: 60 in a box of 40 gives an offset of -10.
    // Starting at the box's edge instead cuts only the end.
    x = std::max(x, boxX);
    const s32 baseline = boxY + (boxH - lineHeight) / 2 + font.ascent();
    port::GreyGlyph glyph;
    for (const char* c = text; *c; ++c) {
        if (!font.glyph(static_cast<u8>(*c), glyph))
            continue;
        for (u32 row = 0; row < glyph.height; ++row) {
            const s32 y = baseline - glyph.originY + static_cast<s32>(row);
            if (y < boxY || y >= boxY + boxH || y < 0 || y >= static_cast<s32>(p.height))
                continue;
            for (u32 i = 0; i < glyph.width; ++i) {
                const s32 px = x + glyph.originX + static_cast<s32>(i);
                if (px < boxX || px >= boxX + boxW || px < 0 || px >= static_cast<s32>(p.width))
                    continue;
                // Coverage runs from 0 to 64 and is scaled to 0 to 255: 32 becomes 127, and 64
                // becomes 255.
                const u32 a =
                    std::min<u32>(glyph.grey[static_cast<size_t>(row) * glyph.pitch + i], 64) * 255 / 64;
                Rgba8& t = p.texels[static_cast<size_t>(y) * p.width + px];
                t.r = static_cast<u8>((t.r * (255 - a) + 255 * a) / 255);
                t.g = static_cast<u8>((t.g * (255 - a) + 255 * a) / 255);
                t.b = static_cast<u8>((t.b * (255 - a) + 255 * a) / 255);
                // Keeps the larger alpha, so a soft glyph edge never thins the fill: 127 over 208
                // stays 208, but over a transparent texel becomes 127.
                t.a = std::max<u8>(t.a, static_cast<u8>(a));
            }
        }
        x += glyph.advance;
    }
}

} // namespace

Picture makeOverlayCellPicture(const OverlayFonts& fonts) {
    Picture p = blankOverlayPicture(kVarikaCellTextureWidth, kVarikaCellTextureHeight);
    for (u32 i = 0; i < kVarikaCellCount; ++i) {
        const VarikaCell& cell = kVarikaCells[i];
        Rgba8 fill{24, 32, 64, 208};
        if (i == 0 || i == 2)
            fill = {16, 128, 48, 255}; // online
        else if (i == 1 || i == 3)
            fill = {160, 24, 24, 255}; // not online
        else if (i == 69)
            fill = {0, 0, 0, 0};
        // Cell 69's all-zero fill replaces the edge colour inside, leaving a transparent cell with
        // a visible rim.
        frameOverlayRect(p, cell.x, cell.y, cell.width, cell.height, fill, Rgba8{200, 200, 220, 255});
        const char* label = kVarikaCellLabels[i];
        const port::GlyphRasterizer* font = fonts.label;
        // The width is measured without the two rim texels. A label too wide even for the small
        // font is cut at the right.
        if (font && overlayTextWidth(*font, label) > cell.width - 2 && fonts.smallLabel)
            font = fonts.smallLabel;
        if (font)
            drawOverlayText(p, *font, label, cell.x + 1, cell.y + 1, cell.width - 2, cell.height - 2,
                            font == fonts.label ? 18 : 10);
    }
    return p;
}

Picture makeCountDownPicture(bool wide, const port::GlyphRasterizer* digits) {
    Picture p = wide ? blankOverlayPicture(kVarikaCountWideWidth, kVarikaCountWideHeight)
                     : blankOverlayPicture(kVarikaCount640Width, kVarikaCount640Height);
    // The band is smaller than its texture: 312 of 424 rows in the wide one, 640x200 of 1024x256
    // in the other. The rest stays transparent unless a digit cell lies there.
    const s32 bandW = wide ? 1280 : 640;
    const s32 bandH = wide ? 312 : 200;
    frameOverlayRect(p, 0, 0, bandW, bandH, Rgba8{0, 0, 0, 160}, Rgba8{255, 200, 0, 255});
    for (u32 d = 0; d < 10; ++d) {
        const VarikaCell cell = wide ? varikaCountDigitWide(d) : varikaCountDigit640(d);
        char text[2] = {static_cast<char>('0' + d), 0};
        // Without a font each digit's cell becomes an empty white frame, so its place still shows.
        if (digits)
            drawOverlayText(p, *digits, text, cell.x, cell.y, cell.width, cell.height, wide ? 100 : 60);
        else
            frameOverlayRect(p, cell.x, cell.y, cell.width, cell.height, Rgba8{0, 0, 0, 0},
                             Rgba8{255, 255, 255, 255});
    }
    return p;
}

} // namespace maketex
