#pragma once

// The platform overlay's default textures, drawn here: every cell of the overlay's cell table at its
// rectangle with a readable label of its role, and the count-down bands with their digits.

#include "tools/maketex/tex_build.h"

namespace port {
class GlyphRasterizer;
}

namespace maketex {

// The labels' fonts; a null font leaves the cells unlabelled.
struct OverlayFonts {
    const port::GlyphRasterizer* label = nullptr;      // about 18 px
    const port::GlyphRasterizer* smallLabel = nullptr; // for labels too wide for their cell
    const port::GlyphRasterizer* digits = nullptr;     // the count-down digits
};

Picture makeOverlayCellPicture(const OverlayFonts& fonts);
// The wide (1280 x 424) or the 640-screen (1024 x 256) count-down texture.
Picture makeCountDownPicture(bool wide, const port::GlyphRasterizer* digits);

} // namespace maketex
