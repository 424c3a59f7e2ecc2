#pragma once

#include "port/sys/types.h"

#include <memory>
#include <string>
#include <vector>

namespace port {

// The Unicode code point of a one- or two-byte code of the system code page (Shift-JIS, the
// two-byte form as lead byte << 8 | trail byte); 0 when it is no character.
u32 systemCodePoint(u32 code);

// One glyph as an 8-bit grey bitmap, 0 (clear) to 64 (full).
struct GreyGlyph {
    s32 originX = 0; // black box's left edge, from the pen position
    s32 originY = 0; // black box's top edge, above the baseline
    u32 width = 0;   // black box
    u32 height = 0;
    u32 pitch = 0;   // bytes a row: the width rounded up to a multiple of 4
    s32 advance = 0; // pixels the pen moves
    std::vector<u8> grey;
};

// Glyphs of one outline font at one pixel height. One thread at a time.
class GlyphRasterizer {
public:
    virtual ~GlyphRasterizer() = default;
    // Pixels from the top of the text line to the baseline.
    virtual s32 ascent() const = 0;
    // False (glyph empty) when the font has no glyph for the code point.
    virtual bool glyph(u32 codePoint, GreyGlyph& out) const = 0;
};

// Opens `path` (a Linux path) at `heightPx` pixels. Null, with `error`, when FreeType cannot.
std::unique_ptr<GlyphRasterizer> openGlyphRasterizer(const std::string& path, u32 heightPx,
                                                     std::string& error);
// The setting OVERLAY_FONT, else the Gothic file of Debian's fonts-ipafont-gothic package.
std::string defaultOverlayFontPath();

} // namespace port
