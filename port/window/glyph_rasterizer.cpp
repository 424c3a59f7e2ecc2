/*
 * Turns characters into grey bitmaps through FreeType. A system code is converted to UTF-8 and
 * then to a code point; the rasterizer looks that up in the face, renders it and copies it into
 * padded rows of levels 0 to 64. A rasterizer is handed out after its open step has succeeded, so
 * its other methods can rely on a loaded face with a size set.
 */
#include "port/window/glyph_rasterizer.h"

#include "port/sys/code_page.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <string_view>

namespace port {
namespace {

// The first code point of a UTF-8 text, 0 when there is none.
u32 firstUtf8CodePoint(const std::string& utf8) {
    if (utf8.empty())
        return 0;
    const u8* p = reinterpret_cast<const u8*>(utf8.data());
    const size_t n = utf8.size();
    // The lead byte's high bits tell the sequence length; a stray continuation byte or a sequence
    // cut short falls through to 0.
    if (p[0] < 0x80)
        return p[0];
    if ((p[0] & 0xE0) == 0xC0 && n >= 2)
        return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    // Bytes E3 81 82 give 0x3000 | 0x40 | 0x02 = 0x3042.
    if ((p[0] & 0xF0) == 0xE0 && n >= 3)
        return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    if ((p[0] & 0xF8) == 0xF0 && n >= 4)
        return (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    return 0;
}

class FreeTypeGlyphRasterizer final : public GlyphRasterizer {
public:
    ~FreeTypeGlyphRasterizer() override {
        // The face goes first because it lives inside the library; either may still be null after
        // a failed open.
        if (mFace != nullptr)
            FT_Done_Face(mFace);
        if (mLibrary != nullptr)
            FT_Done_FreeType(mLibrary);
    }

    bool open(const std::string& path, u32 heightPx, std::string& error) {
        if (FT_Init_FreeType(&mLibrary) != 0) {
            error = "FreeType cannot start";
            return false;
        }
        if (FT_New_Face(mLibrary, path.c_str(), 0, &mFace) != 0) {
            error = path + ": not a font FreeType can open";
            return false;
        }
        if (FT_Set_Pixel_Sizes(mFace, 0, heightPx) != 0) {
            error = path + ": no " + std::to_string(heightPx) + " px size";
            return false;
        }
        // FreeType metrics count 64 units a pixel. An ascender outside 1 to heightPx is replaced
        // by seven eighths of the height, so 16 px gives 14.
        mAscent = static_cast<s32>(mFace->size->metrics.ascender >> 6);
        if (mAscent <= 0 || mAscent > static_cast<s32>(heightPx))
            mAscent = static_cast<s32>(heightPx) * 7 / 8;
        return true;
    }

    s32 ascent() const override { return mAscent; }

    bool glyph(u32 codePoint, GreyGlyph& out) const override {
        out = GreyGlyph{};
        // Index 0 is the font's missing-glyph entry, so it is reported as absent and not drawn.
        const FT_UInt index = FT_Get_Char_Index(mFace, codePoint);
        if (index == 0)
            return false;
        if (FT_Load_Glyph(mFace, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
            return false;
        const FT_GlyphSlot slot = mFace->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        out.originX = slot->bitmap_left;
        out.originY = slot->bitmap_top;
        out.width = bitmap.width;
        out.height = bitmap.rows;
        // A width of 9 gives a pitch of 12, a width of 8 stays 8; the padding bytes keep the 0 of
        // the assign below.
        out.pitch = (bitmap.width + 3) & ~3u;
        out.advance = static_cast<s32>(slot->advance.x >> 6);
        out.grey.assign(static_cast<size_t>(out.pitch) * out.height, 0);
        for (u32 row = 0; row < bitmap.rows; ++row) {
            // Reading steps by FreeType's own pitch, writing by out.pitch; the two may differ.
            const u8* line = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            for (u32 column = 0; column < bitmap.width; ++column) {
                u32 value;
                // Mono rows pack eight pixels a byte, leftmost in the top bit: column 10 is bit 5
                // of byte 1.
                if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                    value = ((line[column >> 3] >> (7 - (column & 7))) & 1) ? 64 : 0;
                else
                    value = (line[column] * 64u + 127u) / 255u; // 0-255 to the 0-64 scale
                out.grey[static_cast<size_t>(row) * out.pitch + column] = static_cast<u8>(value);
            }
        }
        return true;
    }

private:
    FT_Library mLibrary = nullptr;
    FT_Face mFace = nullptr;
    s32 mAscent = 0;
};

} // namespace

u32 systemCodePoint(u32 code) {
    char bytes[2];
    size_t length = 0;
    // The lead byte goes first: 0x82A0 becomes the bytes 82 A0, while 0x41 stays one byte.
    if (code > 0xFF)
        bytes[length++] = static_cast<char>(code >> 8);
    bytes[length++] = static_cast<char>(code & 0xFF);
    std::string utf8;
    if (!convertText(CodePage::System, CodePage::Utf8, std::string_view(bytes, length), utf8))
        return 0;
    return firstUtf8CodePoint(utf8);
}

std::unique_ptr<GlyphRasterizer> openGlyphRasterizer(const std::string& path, u32 heightPx,
                                                     std::string& error) {
    auto font = std::make_unique<FreeTypeGlyphRasterizer>();
    if (!font->open(path, heightPx, error))
        return nullptr;
    return font;
}

std::string defaultOverlayFontPath() {
    const char* setting = std::getenv("OVERLAY_FONT");
    if (setting != nullptr && setting[0] != '\0')
        return setting;
    return "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
}

} // namespace port
