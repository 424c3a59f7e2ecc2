#include "game/program/effects/screen_pieces_data.h"
#include "game/program/effects/win_screen_data.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/screens/select_portraits.h"
#include "game/shell/default_graphics.h"
#include "game/shell/font_glyphs.h"
#include "game/shell/picture_tile.h"

#include <cstdlib>
#include <cstring>

namespace board::screenpictures {

u8 portraitPixel(s32 x, s32 y, s32 number) {
    if (x == 0 || y == 0 || x == 31 || y == 31)
        return 1;
    if (number >= 0 && y >= 23 && y < 31 && x >= 15 && x < 31) {
        const u32 digit = static_cast<u32>(x < 23 ? number / 10 : number % 10);
        const u32 gx = static_cast<u32>((x - 15) % 8), gy = static_cast<u32>(y - 23);
        if (fontglyphs::textInk('0' + digit, gx, gy))
            return 14;
        if (gx > 0 && gy > 0 && fontglyphs::textInk('0' + digit, gx - 1, gy - 1))
            return 1;
    }
    const auto head = [](s32 px, s32 py) { return (px - 16) * (px - 16) + (py - 13) * (py - 13) <= 56; };
    const auto body = [](s32 px, s32 py) {
        return (px - 16) * (px - 16) * 169 + (py - 36) * (py - 36) * 196 <= 169 * 196;
    };
    const auto neck = [](s32 px, s32 py) { return px >= 13 && px < 19 && py >= 18 && py < 24; };
    const auto inside = [&](s32 px, s32 py) { return head(px, py) || body(px, py) || neck(px, py); };
    if (!inside(x, y))
        return 3;
    if (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1))
        return 1;
    if (head(x, y))
        return y < 11 ? 6 : (y == 13 && (x == 13 || x == 19)) ? 1 : 12;
    return neck(x, y) && !body(x, y) ? 11 : 9;
}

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

// A character of the wide font: the font's glyph at twice its size over the whole tile, its shadow
// two pixels below right.
void drawWideCharacter(const PictureTile& t, u32 c) {
    t.clear();
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x) {
            if (fontglyphs::textInk(c, x / 2, y / 2))
                t.set(x, y, kInk);
            else if (x > 1 && y > 1 && fontglyphs::textInk(c, (x - 2) / 2, (y - 2) / 2))
                t.set(x, y, kShadow);
        }
}

// The continue countdown's digit `d`: the font's glyph at eight times its size over 4 x 4 sprite
// tiles, its shadow four pixels below right.
void drawCountdownDigit(u8* bank, u32 d) {
    constexpr u32 kScale = 8, kShadowStep = 4;
    const u32 c = '0' + d;
    for (u32 r = 0; r < kCountdownDigitTileSide; ++r)
        for (u32 col = 0; col < kCountdownDigitTileSide; ++col) {
            const PictureTile t = PictureTile::sprite(bank, 0x6C00u + kCountdownDigitTiles[d] + 16 * r + col);
            t.clear();
            for (u32 y = 0; y < 16; ++y)
                for (u32 x = 0; x < 16; ++x) {
                    const u32 px = 16 * col + x, py = 16 * r + y;
                    if (fontglyphs::textInk(c, px / kScale, py / kScale))
                        t.set(x, y, kInk);
                    else if (px >= kShadowStep && py >= kShadowStep &&
                             fontglyphs::textInk(c, (px - kShadowStep) / kScale, (py - kShadowStep) / kScale))
                        t.set(x, y, kShadow);
                }
        }
}

// Half of a ranking name's letter: the glyph's top (or bottom) four rows at twice the font's size
// over the tile's top 8 rows, where the row places the two halves one over the other.
void drawTallLetterHalf(const PictureTile& t, u32 c, bool lower) {
    t.clear();
    const u32 first = lower ? 8 : 0;
    const auto inkAt = [c](u32 x, u32 y) { return fontglyphs::textInk(c, x / 2, y / 2); };
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 16; ++x) {
            const u32 py = first + y;
            if (inkAt(x, py))
                t.set(x, y, kInk);
            else if (x > 1 && py > 1 && inkAt(x - 2, py - 2))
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

u8 randomCellPixel(s32 x, s32 y) {
    if (x == 0 || y == 0 || x == 31 || y == 31)
        return 1;
    const auto mark = [](s32 px, s32 py) {
        return px >= 4 && py >= 4 &&
               fontglyphs::textInk('?', static_cast<u32>(px - 4) / 3, static_cast<u32>(py - 4) / 3);
    };
    if (mark(x, y))
        return 14;
    return mark(x - 1, y - 1) ? 1 : 3;
}

void drawCell(u8* bank, u32 firstCode, u32 quarter, auto pixel) {
    const PictureTile t = PictureTile::sprite(bank, firstCode);
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x)
            t.set(x, y,
                  pixel(static_cast<s32>(16 * (quarter % 2) + x), static_cast<s32>(16 * (quarter / 2) + y)));
}

// The presentation's portrait, 64 x 64 pixels over 4 x 4 tiles: the select portrait at twice its
// size, the slot's number (when `number` is not negative) in full-size digits in the last tile.
u8 presentationPortraitPixel(s32 x, s32 y, s32 number) {
    if (number >= 0 && x >= 48 && y >= 54 && y < 62) {
        const u32 digit = static_cast<u32>(x < 56 ? number / 10 : number % 10);
        const u32 gx = static_cast<u32>((x - 48) % 8), gy = static_cast<u32>(y - 54);
        if (fontglyphs::textInk('0' + digit, gx, gy))
            return 14;
        if (gx > 0 && gy > 0 && fontglyphs::textInk('0' + digit, gx - 1, gy - 1))
            return 1;
    }
    return portraitPixel(x / 2, y / 2, -1);
}

// The presentation's strip picture, the screen's width and three strips high: a bust seven times
// the select portrait's size standing in a gradient that darkens downward.
u8 stripPixel(s32 x, s32 y) {
    constexpr s32 kScale = 7, kLeft = (16 * static_cast<s32>(kStripColumns) - 32 * kScale) / 2;
    const s32 px = (x - kLeft) / kScale, py = y / kScale;
    if (x >= kLeft && px > 0 && px < 31 && py > 0 && py < 31) {
        const u8 pen = portraitPixel(px, py, -1);
        if (pen != 3)
            return pen;
    }
    const s32 level = 13 - y * 11 / (16 * static_cast<s32>(kStripRows));
    return static_cast<u8>(level - ((x + y) % 2 == 0 && y % 20 >= 10 ? 1 : 0));
}

void drawPicture(u8* bank, u32 firstCode, u32 columns, u32 rows, auto pixel) {
    for (u32 r = 0; r < rows; ++r)
        for (u32 c = 0; c < columns; ++c) {
            const PictureTile t = PictureTile::sprite(bank, firstCode + r * columns + c);
            for (u32 y = 0; y < 16; ++y)
                for (u32 x = 0; x < 16; ++x)
                    t.set(x, y, pixel(static_cast<s32>(16 * c + x), static_cast<s32>(16 * r + y)));
        }
}

// The title's and the select screen's backdrop: a weave of the palette's two darkest colours.
void drawBackdropTile(const PictureTile& t) {
    for (u32 y = 0; y < t.size; ++y)
        for (u32 x = 0; x < t.size; ++x)
            t.set(x, y, ((x + y) / 8 + (x + 32 - y) / 8) % 2 == 0 ? 2 : 3);
}

// A ranking row's character tile: the slot's number in two digits on a small plate.
void drawRowNameTile(const PictureTile& t, u32 slot) {
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x) {
            const u32 c = '0' + (x < 8 ? slot / 10 : slot % 10);
            const bool ink = y >= 4 && y < 12 && fontglyphs::textInk(c, x % 8, y - 4);
            const bool edge = y == 2 || y == 13 || x == 0 || x == 15;
            t.set(x, y, y < 2 || y > 13 ? 15 : ink ? kInk : edge ? kShadow : 3);
        }
}

// A course icon: the slot's number in the text pen on a plate of the ramp's middle, edged dark; the
// icon of a course not yet earned an empty dark plate.
void drawCourseIcon(const PictureTile& t, s32 slot) {
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x) {
            const bool edge = x == 0 || y == 1 || x == 15 || y == 14;
            const u32 c = '0' + static_cast<u32>(x < 8 ? slot / 10 : slot % 10);
            const bool ink = slot >= 0 && y >= 4 && y < 12 && fontglyphs::textInk(c, x % 8, y - 4);
            t.set(x, y, y < 1 || y > 14 ? 15 : edge ? 1 : ink ? 14 : slot >= 0 ? 6 : 3);
        }
}

// A backdrop's floating ornament: a four-pointed sparkle, its size by the animation.
void drawBackdropOrnament(const PictureTile& t, u32 animation) {
    const s32 reach = 3 + static_cast<s32>(animation % 5);
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x) {
            const s32 dx = std::abs(static_cast<s32>(x) - 8), dy = std::abs(static_cast<s32>(y) - 8);
            const bool ray = (dx <= 1 && dy <= reach) || (dy <= 1 && dx <= reach) || dx + dy <= reach / 2 + 1;
            t.set(x, y, !ray ? 15 : dx + dy <= 2 ? 14 : 6);
        }
}

// The next-battle map cursor's pieces, in the map palette's pens: its label (a plate that reads
// STAGE, and in turn an arrow down at the place), the cross marks about it and the lattice ticks
// that stay on the map's 16-pixel grid.
void drawCursorPieces(u8* bank) {
    constexpr u32 kBase = 0x6C00;
    constexpr u8 kLine = 13, kWhite = 14, kDark = 1, kFace = 3;
    for (u32 piece = 0; piece < 2; ++piece)
        for (u32 k = 0; k < 3; ++k) {
            const PictureTile t = PictureTile::sprite(bank, kBase + 0x140 + 3 * piece + k);
            t.clear();
            for (u32 y = 0; y < 16; ++y)
                for (u32 x = 0; x < 16; ++x) {
                    const s32 px = static_cast<s32>(16 * k + x), py = static_cast<s32>(y);
                    if (piece == 0) {
                        const bool edge = px == 0 || px == 47 || py == 2 || py == 13;
                        const s32 gx = px - 4, gy = py - 4;
                        const bool ink = gx >= 0 && gx < 40 && gy >= 0 && gy < 8 &&
                                         fontglyphs::textInk(static_cast<u8>("STAGE"[gx / 8]),
                                                             static_cast<u32>(gx % 8), static_cast<u32>(gy));
                        if (py >= 2 && py <= 13)
                            t.set(x, y, ink ? kWhite : edge ? kDark : kFace);
                    } else {
                        const s32 half = 12 - py;
                        if (py < 12 && std::abs(px - 24) <= half)
                            t.set(x, y, std::abs(px - 24) == half || py == 0 ? kDark : kWhite);
                    }
                }
        }
    const PictureTile mark = PictureTile::sprite(bank, kBase + 0x1F8);
    const PictureTile cross = PictureTile::sprite(bank, kBase + 0x1F9);
    mark.clear();
    cross.clear();
    for (u32 i = 0; i < 16; ++i) {
        mark.set(i, 15, kWhite);
        mark.set(i, 14, kDark);
        cross.set(i, 7, kWhite);
        cross.set(7, i, kWhite);
        cross.set(i, 8, kDark);
        cross.set(8, i, kDark);
    }
    const PictureTile upright = PictureTile::sprite(bank, kBase + 0x3FE);
    const PictureTile lying = PictureTile::sprite(bank, kBase + 0x3EE);
    upright.clear();
    lying.clear();
    for (u32 i = 0; i < 16; ++i) {
        if (i % 2 == 0) {
            upright.set(0, i, kLine);
            lying.set(i, 0, kLine);
        }
        upright.set(1, i, kDark);
        lying.set(i, 1, kDark);
    }
}

} // namespace

void drawScreenPictures(u8* bank) {
    constexpr u32 kLayer2Base = 0x6C00;
    for (const u32 font : {kMessageFontCode, kTextFontCode})
        for (u32 c = 0x20; c <= 0x7E; ++c)
            drawCharacter(PictureTile::sprite(bank, font + c), c);
    for (u32 c = 0x20; c <= 0x7E; ++c)
        drawWideCharacter(PictureTile::sprite(bank, kWideFontCode + c), c);
    for (u32 d = 0; d <= 9; ++d)
        for (const u32 digits : {kRankLabelDigitCode, kRowDigitCode, kCountdownDigitCode})
            drawCharacter(PictureTile::sprite(bank, digits + d), '0' + d);
    for (u32 d = 0; d <= 9; ++d)
        drawCountdownDigit(bank, d);
    for (u32 n = 0; n < 46; ++n) {
        const u8 c = static_cast<u8>(nameCodeCharacter(n));
        drawTallLetterHalf(PictureTile::sprite(bank, kRowUpperLetterCode + n), c, false);
        drawTallLetterHalf(PictureTile::sprite(bank, kRowLowerLetterCode + n), c, true);
    }
    // The rows' plate: a tile over the one below it, the face between a dark top and bottom edge.
    for (u32 half = 0; half < 2; ++half) {
        const PictureTile t = PictureTile::sprite(bank, kLayer2Base + kRowPlateTile + 16 * half);
        t.clear();
        for (u32 y = 0; y < 16; ++y) {
            const u32 py = 16 * half + y;
            if (py < 4 || py > 28)
                continue;
            for (u32 x = 0; x < 16; ++x)
                t.set(x, y, py == 4 || py == 28 ? kShadow : 3);
        }
    }
    // The round tally's row labels, their words from the row's left in the font with its shadow.
    for (const TallyLabel& label : kTallyLabels)
        for (u32 k = 0; k < 9; ++k) {
            const PictureTile t = PictureTile::sprite(bank, label.code + k);
            t.clear();
            for (u32 y = 0; y < 16; ++y)
                for (u32 x = 0; x < 16; ++x) {
                    const u32 px = 16 * k + x;
                    const auto inkAt = [&label](u32 cx, u32 cy) {
                        const u32 i = cx / 8;
                        return cy >= 4 && cy < 12 && i < std::strlen(label.word) &&
                               fontglyphs::textInk(static_cast<u8>(label.word[i]), cx % 8, cy - 4);
                    };
                    if (inkAt(px, y))
                        t.set(x, y, kInk);
                    else if (px > 0 && y > 0 && inkAt(px - 1, y - 1))
                        t.set(x, y, kShadow);
                }
        }
    // The rank's suffix after its digits, and the wins page's label, a letter a tile.
    drawCharacter(PictureTile::sprite(bank, kRankSuffixCode), '.');
    for (u32 k = 0; k < 4; ++k)
        drawCharacter(PictureTile::sprite(bank, kWinsLabelCodes[k]), static_cast<u8>("WINS"[k]));
    drawLogo(bank, kTitleLogoCode, 1, 2);
    // The round-start timer: its digits and, right of its seconds, the point.
    for (u32 d = 0; d <= 9; ++d)
        for (const u32 digits : {kRoundTimerDigitCode, kRoundTimerFractionCode})
            drawCharacter(PictureTile::sprite(bank, digits + d), '0' + d);
    const PictureTile point = PictureTile::sprite(bank, kRoundTimerPointCode);
    point.clear();
    for (u32 y = 5; y < 8; ++y)
        for (u32 x = 9; x < 12; ++x)
            point.set(x, y, x < 11 && y < 7 ? kInk : kShadow);
    for (u32 q = 0; q < 3; ++q)
        drawCell(bank, kLayer2Base + kPortraitTileWord + q, q,
                 [](s32 x, s32 y) { return portraitPixel(x, y, -1); });
    for (u32 q = 0; q < 4; ++q)
        drawCell(bank, kLayer2Base + kPortraitRandom + q, q, randomCellPixel);
    for (s32 slot = 0; slot < 32; ++slot)
        drawCell(bank, kLayer2Base + kPortraitNumbered + static_cast<u32>(slot), 3,
                 [slot](s32 x, s32 y) { return portraitPixel(x, y, slot); });
    drawPicture(bank, kLayer2Base + kPresentationPortraitTileWord, kPortraitColumns, kPortraitRows,
                [](s32 x, s32 y) { return presentationPortraitPixel(x, y, -1); });
    for (s32 slot = 0; slot < 32; ++slot) {
        const PictureTile t =
            PictureTile::sprite(bank, kLayer2Base + kPresentationPortraitNumbered + static_cast<u32>(slot));
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                t.set(x, y,
                      presentationPortraitPixel(static_cast<s32>(48 + x), static_cast<s32>(48 + y), slot));
    }
    drawPicture(bank, kLayer2Base + kStripTileWord, kStripColumns, kStripRows, stripPixel);
    // The next-battle screen's course icons, the two sets' and the one not yet earned.
    for (u32 i = 0; i < 64; ++i)
        drawCourseIcon(PictureTile::sprite(bank, kLayer2Base + kCourseIconTiles + i),
                       static_cast<s32>(i % 32));
    drawCourseIcon(PictureTile::sprite(bank, kLayer2Base + kUnearnedIconTile), -1);
    drawCursorPieces(bank);
    for (u32 fill = 1; fill < 16; ++fill)
        drawBackdropTile(PictureTile::layer3(bank, kLayer3BlankCode + fill));
    // The fills of layers 1 and 2 (the presentation's bands and chequers, the ending's covers):
    // fill n is solid pen n, so that a fill of 15, the clear pen, clears its layer.
    for (u32 n = 0; n < kLayerFillCount; ++n) {
        PictureTile::layer1(bank, kLayer1FillCode + n).clear(static_cast<u8>(n));
        PictureTile::sprite(bank, kLayer2FillCode + n).clear(static_cast<u8>(n));
    }
    drawLogo(bank, kTitleLogoAltCode, 3, 4);
    // The ranking rows' character tiles (two tables of 32) and the backdrops' ornaments.
    for (u32 table = 0; table < 2; ++table)
        for (u32 slot = 0; slot < 32; ++slot)
            drawRowNameTile(PictureTile::sprite(bank, kLayer2Base + kRowNameTiles + 32 * table + slot), slot);
    for (u32 a = 0; a < kBackdropAnimationCount + kBackdropSecondAnimationCount; ++a)
        drawBackdropOrnament(PictureTile::sprite(bank, kLayer2Base + kBackdropOrnamentTiles + a), a);
}

} // namespace board::screenpictures
