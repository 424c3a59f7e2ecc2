// glyphgen: rasterises the default board set's text glyphs and title logo from fonts Debian ships
// and writes them as a C++ source, which the build compiles into the game shell. Both are one bit
// a pixel: the board's font tiles draw them in the message palette's ink and shadow colours.

#include "port/window/canvas.h"
#include "port/window/glyph_rasterizer.h"
#include "tools/common/file_write.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: glyphgen --out FILE [--text-font PATH] [--logo-font PATH] [--logo-text TEXT]\n"
    "Writes FILE, a C++ source with the 8 x 8 text glyphs of the characters 0x20-0x7E (from the\n"
    "16-pixel cell font, default the test mode's) and the 128 x 24 title logo (from an outline\n"
    "font, default the overlay's, at 24 pixels).\n";

constexpr u32 kFirst = 0x20, kLast = 0x7E;
constexpr u32 kLogoWidth = 128, kLogoHeight = 24, kLogoPixels = 24;

// The cell font's characters stand in rows 4-15 of their 16 (capitals 4-13, descenders to 15).
// Rows are merged by their centres, 12 into 8: capitals keep 7 rows, descenders take the last.
// A mark that stands higher and has no descender (a grave accent) is taken from row 2.
void textGlyph(const port::CellFont& font, u32 c, u8 out[8]) {
    u16 rows[16] = {};
    std::fill(out, out + 8, 0);
    if (!font.glyphRows(c, rows))
        return;
    const bool high = (rows[0] | rows[1] | rows[2] | rows[3]) != 0 && (rows[14] | rows[15]) == 0;
    const u32 first = high ? 2 : 4;
    for (u32 s = 0; s < 12; ++s) {
        const u32 t = (2 * s + 1) / 3; // row centre s + 0.5 over 1.5 source rows a row
        out[t] |= static_cast<u8>(rows[first + s] >> 8);
    }
}

struct Logo {
    bool ink[kLogoHeight][kLogoWidth] = {};
};

// The text in the outline font, strokes thickened one pixel to the right, letters spread to fill
// the width and the whole centred, one pixel of room all round for the edge colour.
bool drawLogo(const port::GlyphRasterizer& font, const std::string& text, Logo& logo, std::string& error) {
    struct Placed {
        port::GreyGlyph glyph;
        s32 pen;
    };
    std::vector<Placed> glyphs;
    s32 pen = 0, top = kLogoHeight, bottom = 0;
    for (const char ch : text) {
        Placed p{{}, pen};
        font.glyph(static_cast<u8>(ch), p.glyph);
        pen += p.glyph.advance;
        if (p.glyph.height != 0) {
            top = std::min(top, font.ascent() - p.glyph.originY);
            bottom = std::max(bottom, font.ascent() - p.glyph.originY + static_cast<s32>(p.glyph.height));
        }
        glyphs.push_back(std::move(p));
    }
    if (glyphs.empty() || bottom <= top) {
        error = "the logo text has no glyphs";
        return false;
    }
    const s32 spread =
        glyphs.size() > 1
            ? std::max<s32>(0, (static_cast<s32>(kLogoWidth) - 4 - pen) / static_cast<s32>(glyphs.size() - 1))
            : 0;
    const s32 width = pen + spread * static_cast<s32>(glyphs.size() - 1) + 1;
    const s32 left = (static_cast<s32>(kLogoWidth) - width) / 2;
    const s32 shiftY = (static_cast<s32>(kLogoHeight) - (bottom - top)) / 2 - top;
    if (width + 2 > static_cast<s32>(kLogoWidth) || bottom - top + 2 > static_cast<s32>(kLogoHeight)) {
        error = "the logo text does not fit 128 x 24 pixels";
        return false;
    }
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const port::GreyGlyph& g = glyphs[i].glyph;
        const s32 x0 = left + glyphs[i].pen + spread * static_cast<s32>(i) + g.originX;
        const s32 y0 = shiftY + font.ascent() - g.originY;
        for (u32 y = 0; y < g.height; ++y)
            for (u32 x = 0; x < g.width; ++x)
                if (g.grey[y * g.pitch + x] >= 28)
                    for (s32 dx = 0; dx <= 1; ++dx) {
                        const s32 px = x0 + static_cast<s32>(x) + dx, py = y0 + static_cast<s32>(y);
                        if (px >= 1 && py >= 1 && px < static_cast<s32>(kLogoWidth) - 1 &&
                            py < static_cast<s32>(kLogoHeight) - 1)
                            logo.ink[py][px] = true;
                    }
    }
    return true;
}

std::string hexByte(u32 v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v & 0xFF);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    std::string out, textFont = port::defaultCellFontPath(), logoFont = port::defaultOverlayFontPath();
    std::string logoText = "DOVRANE";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::string* value = arg == "--out"         ? &out
                             : arg == "--text-font" ? &textFont
                             : arg == "--logo-font" ? &logoFont
                             : arg == "--logo-text" ? &logoText
                                                    : nullptr;
        if (value == nullptr || i + 1 >= argc) {
            std::fprintf(stderr, "glyphgen: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
        *value = argv[++i];
    }
    if (out.empty()) {
        std::fprintf(stderr, "glyphgen: --out is needed\n%s", kUsage);
        return 2;
    }
    std::string error;
    const auto cells = port::openCellFont(textFont, error);
    const auto outline = cells ? port::openGlyphRasterizer(logoFont, kLogoPixels, error) : nullptr;
    Logo logo;
    if (!cells || !outline || !drawLogo(*outline, logoText, logo, error)) {
        std::fprintf(stderr, "glyphgen: %s\n", error.c_str());
        return 1;
    }
    std::string source = "// Written by glyphgen from " + textFont + " and " + logoFont +
                         ".\n#include \"game/shell/font_glyphs.h\"\n\nnamespace board::fontglyphs {\n\n"
                         "const u8 kTextGlyphRows[95][8] = {\n";
    for (u32 c = kFirst; c <= kLast; ++c) {
        u8 rows[8];
        textGlyph(*cells, c, rows);
        source += "    {";
        for (u32 r = 0; r < 8; ++r)
            source += hexByte(rows[r]) + (r < 7 ? ", " : "");
        source += "},\n";
    }
    source += "};\n\nconst u8 kLogoRows[24][16] = {\n";
    for (u32 y = 0; y < kLogoHeight; ++y) {
        source += "    {";
        for (u32 b = 0; b < kLogoWidth / 8; ++b) {
            u32 bits = 0;
            for (u32 x = 0; x < 8; ++x)
                bits |= logo.ink[y][8 * b + x] ? 0x80u >> x : 0;
            source += hexByte(bits) + (b < 15 ? ", " : "");
        }
        source += "},\n";
    }
    source += "};\n\n} // namespace board::fontglyphs\n";
    if (!tools::writeFileWhole(out, source.data(), source.size(), error)) {
        std::fprintf(stderr, "glyphgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
