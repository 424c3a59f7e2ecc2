#include "game/shell/default_graphics.h"

#include "game/shell/video_renderer.h"

#include <algorithm>
#include <cstring>

namespace board {
namespace {

constexpr u8 kTransparent = 15;
constexpr u8 kFrameColour = 14;
constexpr u8 kDigitColour = 0;
constexpr u8 kGlyphColour = 1;
constexpr u8 kShadowColour = 2;

// 5x7 ASCII glyphs 0x20-0x7E, five columns a glyph, bit 0 the top row.
constexpr u8 kFont[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x01, 0x01},
    {0x3E, 0x41, 0x41, 0x51, 0x32}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x04, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x7F, 0x20, 0x18, 0x20, 0x7F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x03, 0x04, 0x78, 0x04, 0x03}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7F, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x08, 0x14, 0x54, 0x54, 0x3C},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x00, 0x7F, 0x10, 0x28, 0x44}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x02, 0x01, 0x02, 0x04, 0x02},
};

bool glyphPixel(u32 c, u32 x, u32 y) {
    return c >= 0x20 && c <= 0x7E && x < 5 && y < 7 && ((kFont[c - 0x20][x] >> y) & 1) != 0;
}

// One tile's graphics: `size` x `size` pixels, `rowBytes` bytes a row, low nibble on the left.
struct Tile {
    u8* bytes;
    u32 size;
    u32 rowBytes;

    void clear(u8 colour) const {
        for (u32 y = 0; y < size; ++y) {
            std::memset(bytes + y * rowBytes, colour * 17, size / 2);
            std::memset(bytes + y * rowBytes + size / 2, 0xFF, rowBytes - size / 2);
        }
    }
    void set(u32 x, u32 y, u8 colour) const {
        u8& b = bytes[y * rowBytes + x / 2];
        b = (x & 1) ? static_cast<u8>((b & 0x0F) | colour << 4) : static_cast<u8>((b & 0xF0) | colour);
    }
    void digit(u32 value, u32 left, u32 top, u32 scale) const {
        for (u32 y = 0; y < 5 * scale; ++y)
            for (u32 x = 0; x < 3 * scale; ++x)
                if ((kHexDigits[value & 15][y / scale] >> (2 - x / scale)) & 1)
                    set(left + x, top + y, kDigitColour);
    }
};

void drawTestPattern(const Tile& t, u32 code) {
    t.clear(static_cast<u8>(1 + code % 13));
    for (u32 i = 0; i < t.size; ++i)
        t.set(i, 0, kFrameColour);
    switch (t.size) {
    case 8: // the low byte
        t.digit(code >> 4, 0, 2, 1);
        t.digit(code, 4, 2, 1);
        break;
    case 16:
        for (u32 i = 0; i < 16; ++i)
            t.set(0, i, kFrameColour);
        t.digit(code >> 12, 4, 2, 1);
        t.digit(code >> 8, 8, 2, 1);
        t.digit(code >> 4, 4, 9, 1);
        t.digit(code, 8, 9, 1);
        break;
    default:
        for (u32 i = 0; i < 32; ++i)
            t.set(0, i, kFrameColour);
        for (u32 d = 0; d < 4; ++d)
            t.digit(code >> (12 - 4 * d), 2 + 7 * d, 11, 2);
        break;
    }
}

// A character in the top left 8 x 8 cell of a 16x16 tile, with a shadow below right: texts advance
// 8 pixels a character, and the credit counters sit on the picture's last 8 rows.
void drawGlyph(const Tile& t, u32 c) {
    t.clear(kTransparent);
    constexpr u32 kLeft = 1, kTop = 0;
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 6; ++x) {
            if (glyphPixel(c, x, y))
                t.set(kLeft + x, kTop + y, kGlyphColour);
            else if (x > 0 && y > 0 && glyphPixel(c, x - 1, y - 1))
                t.set(kLeft + x, kTop + y, kShadowColour);
        }
}

// The logo picture: the game's short name, 128 x 24 pixels, each glyph three times its size.
u8 logoPixel(u32 x, u32 y, u8 fill, u8 edge) {
    static constexpr char kName[] = "VQX7";
    constexpr u32 kScale = 3, kLeft = 29, kTop = 1; // glyphs 6 wide with their gap
    auto ink = [&](s32 px, s32 py) {
        if (px < static_cast<s32>(kLeft) || py < static_cast<s32>(kTop))
            return false;
        const u32 gx = (static_cast<u32>(px) - kLeft) / kScale;
        const u32 gy = (static_cast<u32>(py) - kTop) / kScale;
        const u32 index = gx / 6;
        return index < 4 && glyphPixel(static_cast<u8>(kName[index]), gx % 6, gy);
    };
    if (ink(static_cast<s32>(x), static_cast<s32>(y)))
        return fill;
    for (s32 dy = -1; dy <= 1; ++dy)
        for (s32 dx = -1; dx <= 1; ++dx)
            if (ink(static_cast<s32>(x) + dx, static_cast<s32>(y) + dy))
                return edge;
    return kTransparent;
}

void drawLogoTile(const Tile& t, u32 index, u8 fill, u8 edge) {
    const u32 column = index % 16, row = index / 16;
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            t.set(x, y, logoPixel(column * 8 + x, row * 8 + y, fill, edge));
}

void buildLayer1Tile(const Tile& t, u32 code) {
    t.clear(kTransparent);
    if (code == kLayer1BlankCode)
        return;
    if (code >= kTitleLogoCode && code < kTitleLogoCode + 48)
        return drawLogoTile(t, code - kTitleLogoCode, 1, 2);
    if (code >= kTitleLogoAltCode && code < kTitleLogoAltCode + 48)
        return drawLogoTile(t, code - kTitleLogoAltCode, 3, 4);
    drawTestPattern(t, code);
}

// The ranking's digits, letters and cap; false for other codes.
bool buildRankingGlyph(const Tile& t, u32 code) {
    for (u32 digits : {kRankLabelDigitCode, kRowDigitCode})
        if (code >= digits && code <= digits + 9) {
            drawGlyph(t, '0' + (code - digits));
            return true;
        }
    for (u32 letters : {kRowUpperLetterCode, kRowLowerLetterCode})
        if (code >= letters && code < letters + 46) {
            drawGlyph(t, static_cast<u8>(nameCodeCharacter(code - letters)));
            return true;
        }
    if (code == kRankCapCode) {
        drawGlyph(t, '.');
        return true;
    }
    return false;
}

void buildSpriteTile(const Tile& t, u32 bank, u32 code) {
    if (bank == 1) {
        if (buildRankingGlyph(t, code))
            return;
        if (code == kLayer2BlankCode)
            return t.clear(kTransparent);
        for (u32 font : {kMessageFontCode, kTextFontCode}) {
            const u32 c = code - font;
            if (c >= 0x20 && c <= 0x7E)
                return drawGlyph(t, c);
        }
        if (code >= kCountdownDigitCode && code <= kCountdownDigitCode + 9)
            return drawGlyph(t, '0' + (code - kCountdownDigitCode));
    }
    drawTestPattern(t, code);
}

} // namespace

char nameCodeCharacter(u32 code) {
    static constexpr char kSigns[] = ".,!?&':/+";
    if (code < 26)
        return static_cast<char>('A' + code);
    if (code < 36)
        return static_cast<char>('0' + code - 26);
    if (code < 45)
        return kSigns[code - 36];
    return code == 45 ? '-' : ' ';
}

std::vector<u8> buildDefaultGraphicsBank(u32 bank, BankPictures pictures) {
    std::vector<u8> image(kGraphicsBankSpan);
    u8* data = image.data();
    u32 offset = 0;
    if (bank == 1) {
        for (; offset < kLayer1TileEnd; offset += 64)
            buildLayer1Tile({data + offset, 8, 8}, offset / 64);
        for (; offset < kLayer3TileEnd; offset += 512) {
            const u32 code = offset / 512;
            const Tile t{data + offset, 32, 16};
            if (code == kLayer3BlankCode)
                t.clear(kTransparent);
            else
                drawTestPattern(t, code);
        }
    }
    for (; offset < kGraphicsBankSpan; offset += 128)
        buildSpriteTile({data + offset, 16, 8}, bank, offset / 128);
    if (bank == 1)
        bargraphics::drawFightBarGraphics(data);
    if (bank == 1 && pictures == BankPictures::Generated) {
        screenpictures::drawScreenPictures(data);
        stagepictures::drawStagePictures(data);
        bargraphics::drawFightBarPictures(data);
    }
    // In bank 1 the pictures keep clear of the bars' pieces drawn above.
    if (pictures == BankPictures::Generated) {
        figurepictures::drawFigurePictures(data);
        effectpictures::drawEffectPictures(data);
        // The title's and the attract's objects draw from banks 1 and 3.
        if (bank == 1 || bank == 3)
            titlepictures::drawTitlePictures(data);
    }
    return image;
}

} // namespace board
