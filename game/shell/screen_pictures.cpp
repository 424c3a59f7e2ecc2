#include "game/shell/default_graphics.h"
#include "game/shell/font_glyphs.h"
#include "game/shell/picture_tile.h"

namespace board::screenpictures {
namespace {

constexpr u8 kInk = 1;
constexpr u8 kShadow = 2;

// A character in the tile's top left 8 x 8 cell with its shadow one pixel below right: texts
// advance 8 pixels a character, and the credit counters sit on the picture's last 8 rows.
void drawCharacter(const PictureTile& t, u32 c) {
    t.clear();
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x) {
            if (fontglyphs::textInk(c, x, y))
                t.set(x, y, kInk);
            else if (x > 0 && y > 0 && fontglyphs::textInk(c, x - 1, y - 1))
                t.set(x, y, kShadow);
        }
}

// The logo in two colours, `fill` where the text is and `edge` on the pixels around it.
void drawLogo(u8* bank, u32 firstCode, u8 fill, u8 edge) {
    for (u32 tile = 0; tile < 48; ++tile) {
        const PictureTile t = PictureTile::layer1(bank, firstCode + tile);
        const s32 left = 8 * static_cast<s32>(tile % 16), top = 8 * static_cast<s32>(tile / 16);
        t.clear();
        for (s32 y = 0; y < 8; ++y)
            for (s32 x = 0; x < 8; ++x) {
                const s32 px = left + x, py = top + y;
                bool near = false;
                for (s32 dy = -1; dy <= 1; ++dy)
                    for (s32 dx = -1; dx <= 1; ++dx)
                        near = near || fontglyphs::logoInk(px + dx, py + dy);
                if (fontglyphs::logoInk(px, py))
                    t.set(static_cast<u32>(x), static_cast<u32>(y), fill);
                else if (near)
                    t.set(static_cast<u32>(x), static_cast<u32>(y), edge);
            }
    }
}

} // namespace

void drawScreenPictures(u8* bank) {
    for (const u32 font : {kMessageFontCode, kTextFontCode})
        for (u32 c = 0x20; c <= 0x7E; ++c)
            drawCharacter(PictureTile::sprite(bank, font + c), c);
    for (u32 d = 0; d <= 9; ++d)
        for (const u32 digits : {kRankLabelDigitCode, kRowDigitCode, kCountdownDigitCode})
            drawCharacter(PictureTile::sprite(bank, digits + d), '0' + d);
    for (const u32 letters : {kRowUpperLetterCode, kRowLowerLetterCode})
        for (u32 n = 0; n < 46; ++n)
            drawCharacter(PictureTile::sprite(bank, letters + n), static_cast<u8>(nameCodeCharacter(n)));
    drawLogo(bank, kTitleLogoCode, 1, 2);
    drawLogo(bank, kTitleLogoAltCode, 3, 4);
}

} // namespace board::screenpictures
