#include "game/program/effects/title_pictures.h"
#include "game/shell/default_graphics.h"
#include "game/shell/font_glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace board {
namespace {

using titlepictures::Picture;

// The pens: a ramp of the palette from dark to bright, as the screens' palettes run. Plain text is
// in kText alone, which nothing else uses, so that it reads against its plate.
constexpr u8 kTransparent = 15;
constexpr u8 kEdge = 1;
constexpr u8 kDeep = 3;
constexpr u8 kMid = 6;
constexpr u8 kLight = 9;
constexpr u8 kBright = 12;
constexpr u8 kTop = 13;
constexpr u8 kText = 14;

// A picture being drawn, `columns` x `rows` tiles of pens.
class Sheet {
public:
    explicit Sheet(titlepictures::Size s)
        : mWidth(16 * static_cast<s32>(s.columns)), mHeight(16 * static_cast<s32>(s.rows)),
          mPens(static_cast<size_t>(mWidth * mHeight), kTransparent) {}

    s32 width() const { return mWidth; }
    s32 height() const { return mHeight; }
    u8 at(s32 x, s32 y) const {
        return x >= 0 && y >= 0 && x < mWidth && y < mHeight ? mPens[static_cast<size_t>(y * mWidth + x)]
                                                             : kTransparent;
    }
    void dot(s32 x, s32 y, u8 pen) {
        if (x >= 0 && y >= 0 && x < mWidth && y < mHeight)
            mPens[static_cast<size_t>(y * mWidth + x)] = pen;
    }
    void fill(s32 left, s32 top, s32 w, s32 h, u8 pen) {
        for (s32 y = top; y < top + h; ++y)
            for (s32 x = left; x < left + w; ++x)
                dot(x, y, pen);
    }
    void disc(float cx, float cy, float r, u8 pen) {
        for (s32 y = static_cast<s32>(cy - r - 1); y <= static_cast<s32>(cy + r + 1); ++y)
            for (s32 x = static_cast<s32>(cx - r - 1); x <= static_cast<s32>(cx + r + 1); ++x)
                if ((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy) <= r * r)
                    dot(x, y, pen);
    }
    void line(float x0, float y0, float x1, float y1, float r, u8 pen) {
        const s32 steps = std::max(1, static_cast<s32>(std::hypot(x1 - x0, y1 - y0) * 2));
        for (s32 i = 0; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, r, pen);
        }
    }
    // A plate with its corners cut, a light top row and a dark edge.
    void plate(s32 left, s32 top, s32 w, s32 h, u8 face) {
        for (s32 y = top; y < top + h; ++y)
            for (s32 x = left; x < left + w; ++x) {
                const s32 cut = std::min({x - left, left + w - 1 - x}) + std::min({y - top, top + h - 1 - y});
                if (cut < 2)
                    continue;
                const bool edge = x == left || y == top || x == left + w - 1 || y == top + h - 1 || cut == 2;
                dot(x, y, edge ? kEdge : y == top + 1 ? kBright : face);
            }
    }
    // Text in the font at `scale` times its size, ink `ink` shading to `shade` downward, with a dark
    // drop shadow; the glyphs advance 8 * scale pixels (their ink lies in columns 1-6).
    void text(const char* s, u32 length, s32 left, s32 top, s32 scale, u8 ink, u8 shade) {
        for (u32 i = 0; i < length; ++i)
            for (s32 y = 0; y < 8 * scale; ++y)
                for (s32 x = 0; x < 8 * scale; ++x) {
                    const u32 c = static_cast<u8>(s[i]);
                    const s32 px = left + 8 * scale * static_cast<s32>(i) + x, py = top + y;
                    if (fontglyphs::textInk(c, static_cast<u32>(x / scale), static_cast<u32>(y / scale)))
                        dot(px, py, y < 4 * scale ? ink : shade);
                    else if (x >= scale && y >= scale &&
                             fontglyphs::textInk(c, static_cast<u32>(x / scale - 1),
                                                 static_cast<u32>(y / scale - 1)))
                        dot(px, py, kEdge);
                }
    }
    // Text centred on the sheet.
    void centredText(const char* s, u32 length, s32 scale, u8 ink, u8 shade) {
        const s32 w = 8 * scale * static_cast<s32>(length), h = 8 * scale;
        text(s, length, (mWidth - w) / 2 - scale / 2, (mHeight - h) / 2, scale, ink, shade);
    }
    // The edge pen round every drawn pixel.
    void outline() {
        const std::vector<u8> drawn = mPens;
        for (s32 y = 0; y < mHeight; ++y)
            for (s32 x = 0; x < mWidth; ++x) {
                if (drawn[static_cast<size_t>(y * mWidth + x)] != kTransparent)
                    continue;
                bool near = false;
                for (s32 dy = -1; dy <= 1; ++dy)
                    for (s32 dx = -1; dx <= 1; ++dx) {
                        const s32 nx = x + dx, ny = y + dy;
                        near = near || (nx >= 0 && ny >= 0 && nx < mWidth && ny < mHeight &&
                                        drawn[static_cast<size_t>(ny * mWidth + nx)] != kTransparent);
                    }
                if (near)
                    dot(x, y, kEdge);
            }
    }
    // Into the bank's 16x16 tiles from `code` on, 16 codes a row of tiles.
    void store(u8* bank, u32 code) const {
        for (s32 y = 0; y < mHeight; ++y)
            for (s32 x = 0; x < mWidth; x += 2) {
                const u32 tile = code + static_cast<u32>(x / 16) + static_cast<u32>(y / 16) * 16;
                u8* row = bank + static_cast<size_t>(tile) * 128 + static_cast<size_t>(y % 16) * 8;
                row[(x % 16) / 2] = static_cast<u8>(at(x, y) | at(x + 1, y) << 4);
            }
    }

private:
    s32 mWidth, mHeight;
    std::vector<u8> mPens;
};

constexpr float kTurn = 6.2831853f;

void drawLetters(Sheet& s, titlepictures::Letters letters, s32 scale) {
    s.centredText(titlepictures::kTitleText + letters.first, letters.length, scale, kTop, kLight);
    s.outline();
}

// A wide title piece's letters in their places on the title's pitch.
void drawWideLetters(Sheet& s, titlepictures::Letters letters) {
    constexpr s32 kScale = 3, kLetter = 8 * kScale;
    for (u32 j = 0; j < letters.length; ++j) {
        const s32 left = (s.width() - kLetter) / 2 - kScale / 2 +
                         (static_cast<s32>(j) - 1) * titlepictures::kWideLetterPitch;
        s.text(titlepictures::kTitleText + letters.first + j, 1, left, (s.height() - kLetter) / 2, kScale,
               kTop, kLight);
    }
    s.outline();
}

// The crest over the wide title: a shield with a star.
void drawCrest(Sheet& s) {
    const float c = static_cast<float>(s.width()) / 2;
    for (s32 y = 4; y < 60; ++y) {
        const s32 half = y < 34 ? 26 : 26 * (60 - y) / 26;
        s.fill(static_cast<s32>(c) - half, y, 2 * half, 1, y < 8 ? kLight : kDeep);
    }
    for (u32 p = 0; p < 5; ++p) {
        const float a = kTurn * static_cast<float>(p) / 5.0f - kTurn / 4;
        s.line(c, 30, c + 16 * std::cos(a), 30 + 16 * std::sin(a), 3.0f, kTop);
    }
    s.outline();
}

void drawTextPlate(Sheet& s, const char* text, u8 face) {
    s.plate(0, 0, s.width(), s.height(), face);
    s.centredText(text, static_cast<u32>(std::strlen(text)), 1, kText, kText);
}

// A streak that thins from a bright head at the right to a tail at the left.
void drawStreak(Sheet& s) {
    const s32 w = s.width();
    for (s32 x = 0; x < w; ++x) {
        const s32 half = 1 + 5 * x / w;
        s.fill(x, 8 - half, 1, 2 * half, x > w - 24 ? kTop : x % 12 < 6 ? kBright : kLight);
    }
    s.disc(static_cast<float>(w) - 8, 8, 6, kTop);
}

// A line along the tile's bottom rows, thickest in the middle.
void drawUnderline(Sheet& s) {
    const s32 w = s.width();
    for (s32 x = 2; x < w - 2; ++x) {
        const s32 thick = 1 + 4 * std::min(x, w - 1 - x) / w;
        s.fill(x, 14 - thick, 1, thick, x % 16 < 8 ? kBright : kTop);
    }
    s.outline();
}

void drawShine(Sheet& s) {
    const float c = static_cast<float>(s.width()) / 2;
    for (u32 ray = 0; ray < 4; ++ray) {
        const float a = kTurn * static_cast<float>(ray) / 4.0f;
        s.line(c, c, c + 28 * std::cos(a), c + 28 * std::sin(a), 1.6f, kBright);
        s.line(c, c, c + 14 * std::cos(a + kTurn / 8), c + 14 * std::sin(a + kTurn / 8), 1.0f, kLight);
    }
    s.disc(c, c, 6, kTop);
    s.outline();
}

void drawRisingPiece(Sheet& s, u32 k) {
    const s32 w = s.width(), h = s.height();
    switch (k) {
    case 0:
    case 1:
    case 2:
    case 3: // pillars: a capital, a shaft with flutes, a base
        s.fill(0, 0, w, 10, kLight);
        s.fill(4, 10, w - 8, h - 20, kMid);
        for (s32 x = 8; x < w - 8; x += 8)
            s.fill(x, 12, 2, h - 24, kDeep);
        s.fill(0, h - 10, w, 10, kLight);
        break;
    case 4: // an emblem: rings about a star
        for (const auto& [r, pen] : {std::pair{62.0f, kDeep}, {54.0f, kMid}, {44.0f, kLight}, {34.0f, kDeep}})
            s.disc(64, 64, r, pen);
        for (u32 p = 0; p < 5; ++p) {
            const float a = kTurn * static_cast<float>(p) / 5.0f - kTurn / 4;
            s.line(64, 64, 64 + 30 * std::cos(a), 64 + 30 * std::sin(a), 4.0f, kTop);
        }
        break;
    case 5: // a slab with bricks
        for (s32 y = 0; y < h; ++y)
            for (s32 x = 0; x < w; ++x)
                s.dot(x, y,
                      y % 16 == 0 || (x + (y / 16) * 16) % 32 == 0 ? kDeep
                      : y % 16 < 4                                 ? kLight
                                                                   : kMid);
        break;
    default: // rocks: lumps of discs
        for (u32 i = 0; i < 7; ++i) {
            const float t = static_cast<float>(i) / 6.0f;
            const float r = std::min(w, h) * (0.22f + 0.08f * static_cast<float>((i * 5 + k) % 3));
            s.disc(r + t * (static_cast<float>(w) - 2 * r),
                   static_cast<float>(h) - r - 2 - 6.0f * static_cast<float>(i % 2), r,
                   i % 2 == 0 ? kMid : kLight);
        }
        break;
    }
    s.outline();
}

// Diagonal stripes that repeat every 16 pixels along the band, so a phase of 0-15 pixels scrolls
// them without a seam.
void drawBand(Sheet& s, bool upright) {
    for (s32 y = 0; y < s.height(); ++y)
        for (s32 x = 0; x < s.width(); ++x) {
            const s32 along = upright ? y : x, across = upright ? x : y;
            const s32 thick = upright ? s.width() : s.height();
            if (across == 0 || across == thick - 1)
                s.dot(x, y, kEdge);
            else
                s.dot(x, y, (along + across) % 16 < 6 ? kBright : across < thick / 2 ? kMid : kDeep);
        }
}

// Chevrons: `count` of them, pointing along +x (across) or -y (up).
void drawChevrons(Sheet& s, u32 count, bool up) {
    for (u32 i = 0; i < count; ++i) {
        const float at = 10.0f + 15.0f * static_cast<float>(i);
        const float mid = up ? static_cast<float>(s.width()) / 2 : static_cast<float>(s.height()) / 2;
        if (up) {
            const float y = static_cast<float>(s.height()) - at;
            s.line(mid - 10, y + 8, mid, y - 2, 2.2f, i % 2 == 0 ? kBright : kTop);
            s.line(mid, y - 2, mid + 10, y + 8, 2.2f, i % 2 == 0 ? kBright : kTop);
        } else {
            s.line(at - 8, mid - 10, at + 2, mid, 2.2f, i % 2 == 0 ? kBright : kTop);
            s.line(at + 2, mid, at - 8, mid + 10, 2.2f, i % 2 == 0 ? kBright : kTop);
        }
    }
    s.outline();
}

void drawNamePlate(Sheet& s) {
    s.plate(0, 0, s.width(), s.height(), kMid);
    s.text(titlepictures::kNamePlateText, static_cast<u32>(std::strlen(titlepictures::kNamePlateText)), 16, 4,
           1, kText, kText);
}

// A digit in the left half of its tile, on the plate's text row.
void drawDigit(Sheet& s, u32 d) {
    const char c = static_cast<char>('0' + d);
    s.text(&c, 1, 0, 4, 1, kText, kText);
}

void drawWheel(Sheet& s, u32 frame) {
    const float c = static_cast<float>(s.width()) / 2;
    s.disc(c, c, 22, kDeep);
    s.disc(c, c, 18, kMid);
    for (u32 spoke = 0; spoke < 4; ++spoke) {
        const float a = kTurn * (static_cast<float>(spoke) / 4.0f + static_cast<float>(frame) / 16.0f);
        s.line(c, c, c + 17 * std::cos(a), c + 17 * std::sin(a), 1.8f, kTop);
    }
    s.disc(c, c, 4, kBright);
    s.outline();
}

// A list of words, one a 16-pixel row, on a plate.
void drawList(Sheet& s, const char* const* rows, u32 count) {
    s.plate(0, 0, s.width(), s.height(), kDeep);
    for (u32 r = 0; r < count; ++r)
        s.text(rows[r], static_cast<u32>(std::strlen(rows[r])), 8, 16 * static_cast<s32>(r) + 4, 1, kText,
               kText);
}

// A bright frame round a list's row, with a pointer at its left.
void drawRowCursor(Sheet& s) {
    const s32 w = s.width(), h = s.height();
    for (s32 x = 0; x < w; ++x) {
        s.dot(x, 0, kTop);
        s.dot(x, h - 1, kTop);
    }
    for (s32 y = 0; y < h; ++y) {
        s.dot(0, y, kTop);
        s.dot(w - 1, y, kTop);
    }
    for (s32 y = 4; y < 12; ++y)
        s.fill(2, y, 4 - std::abs(y * 2 - 15) / 2, 1, kBright);
}

// A side strip: the screen's height, clear inside (the pieces shown over it may be drawn before
// it), with a plate at its top where its tag sits, edged along the top, the bottom and the
// screen's side: the name banners scroll across its open side.
void drawSelectStrip(Sheet& s, bool right) {
    const s32 w = s.width(), h = s.height();
    s.plate(2, 2, w - 4, 40, kMid);
    for (s32 y = 0; y < h; ++y)
        for (s32 x = 0; x < w; ++x) {
            const s32 side = right ? w - 1 - x : x;
            if (side < 2 || y < 2 || y >= h - 2)
                s.dot(x, y, side == 0 || y == 0 || y == h - 1 ? kEdge : kBright);
        }
}

// The shared portrait: head and shoulders, the face turned toward the front (the left), in the
// figure pens so that the character's palette colours it.
void drawPortrait(Sheet& s) {
    constexpr u8 kOutline = 1, kSkin = 2, kMain = 3, kShade = 4, kHair = 7;
    const float w = static_cast<float>(s.width());
    // Shoulders: a wide rounded block along the bottom, shaded on the back (right) side.
    for (s32 y = 62; y < s.height(); ++y) {
        const float t = static_cast<float>(y - 62) / 34.0f;
        const s32 half = static_cast<s32>(22 + 22 * std::min(1.0f, t * 1.6f));
        for (s32 x = static_cast<s32>(w / 2) - half; x < static_cast<s32>(w / 2) + half; ++x)
            s.dot(x, y, x > static_cast<s32>(w / 2) + half / 2 ? kShade : kMain);
    }
    s.fill(40, 50, 16, 16, kSkin); // the neck
    s.fill(40, 62, 16, 4, kShade); // its collar
    s.disc(46, 34, 19, kSkin);
    // Hair over the crown and down the back of the head.
    for (s32 y = 13; y < 44; ++y)
        for (s32 x = 26; x < 68; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - 46, dy = static_cast<float>(y) + 0.5f - 34;
            if (dx * dx + dy * dy <= 21.0f * 21.0f && (y < 24 || x > 54))
                s.dot(x, y, kHair);
        }
    s.fill(34, 31, 5, 3, kOutline); // the eye, toward the front
    s.fill(28, 36, 3, 5, kSkin);    // the nose
    s.fill(33, 44, 7, 2, kOutline); // the mouth
    s.outline();
}

// A stage's picture: a framed view, a sky brightening to the horizon over a skyline of its kind
// (towers, hills, pines, a temple), a floor with lines running to the front.
void drawStageView(Sheet& s, u32 kind) {
    const s32 w = s.width(), h = s.height(), horizon = 50;
    for (s32 y = 2; y < horizon; ++y)
        s.fill(2, y, w - 4, 1, static_cast<u8>(kDeep + (y * 7) / horizon));
    for (s32 x = 2; x < w - 2; ++x) {
        s32 top = horizon;
        switch (kind) {
        case 0: // towers of several heights
            top = horizon - 8 - (x / 12 % 3) * 9 - ((x / 12) % 2) * 6;
            break;
        case 1: // rolling hills
            top = horizon - 10 - static_cast<s32>(8 * std::sin(static_cast<float>(x) / 11.0f));
            break;
        case 2: // a row of pines
            top = horizon - 4 - std::abs(8 - x % 16) * 3 / 2;
            break;
        default: // a temple roof in the middle
            top = horizon - 6 - std::max(0, 34 - std::abs(x - w / 2)) * 2 / 3;
            break;
        }
        s.fill(x, top, 1, horizon - top, kind == 1 ? kMid : kEdge + 2);
    }
    for (s32 y = horizon; y < h - 2; ++y)
        for (s32 x = 2; x < w - 2; ++x) {
            const s32 lane = (x - w / 2) * 16 / std::max(1, y - horizon + 8);
            s.dot(x, y, lane % 6 == 0 ? kLight : (y - horizon) % 8 == 0 ? kMid : kDeep + 1);
        }
    s.fill(0, 0, w, 2, kTop);
    s.fill(0, h - 2, w, 2, kEdge);
    s.fill(0, 0, 2, h, kTop);
    s.fill(w - 2, 0, 2, h, kEdge);
}

// The map the next-battle cursor crosses: sea with wave marks, two land masses with hills, a
// lattice every 32 pixels.
void drawMapSheet(Sheet& s) {
    const s32 w = s.width(), h = s.height();
    const auto land = [](s32 x, s32 y) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        const float a = (fx - 70) * (fx - 70) / 3600.0f + (fy - 60) * (fy - 60) / 1900.0f;
        const float b = (fx - 185) * (fx - 185) / 3200.0f + (fy - 70) * (fy - 70) / 2300.0f;
        const float wobble = 0.12f * std::sin(fx / 7.0f) * std::cos(fy / 9.0f);
        return std::min(a, b) + wobble;
    };
    for (s32 y = 0; y < h; ++y)
        for (s32 x = 0; x < w; ++x) {
            const float l = land(x, y);
            u8 pen = static_cast<u8>(2 + (x + y) % 3 / 2);
            if (l < 1.0f)
                pen = l < 0.25f ? 10 : l < 0.5f ? 8 : l > 0.9f ? 6 : 7;
            else if ((x + 3 * (y / 8)) % 12 < 3 && y % 8 == 4)
                pen = titlepictures::kMapWave;
            else if (l < 1.15f)
                pen = 4; // the shallows
            if (l < 0.12f && (x + y) % 5 == 0)
                pen = 12;
            if ((x % 32 == 0 || y % 32 == 0) && (x + y) % 2 == 0)
                pen = 13;
            s.dot(x, y, pen);
        }
}

// The break-up's panel behind the title's letters, the screen's size about the object's place: a
// lattice of diamonds on a ground shading down from the top, a bright rule above and below the
// letters' row; each cell bevelled, light on its top and left, dark on its bottom and right.
u8 breakUpPixel(s32 x, s32 y, s32 inCellX, s32 inCellY, s32 cellWidth, s32 cellHeight) {
    if (inCellX == 0 || inCellY == 0)
        return kBright;
    if (inCellX == cellWidth - 1 || inCellY == cellHeight - 1)
        return kEdge;
    if (y == -46 || y == -45 || y == 18 || y == 19)
        return kTop;
    const bool lattice = (std::abs(x % 32) + std::abs(y % 32)) % 32 == 0;
    return lattice ? kMid : static_cast<u8>(kEdge + 1 + std::clamp((y + 120) / 60, 0, 3));
}

// The cells of the break-up's layout `variant`: each sprite's tiles show the part of the title
// under it, clipped to its cell's own place so that no piece shows twice as the cells part.
void drawLogoCells(Sheet& s, u32 variant) {
    namespace lc = logocells;
    const s16* columns = lc::columnStarts(variant);
    const s16* rows = lc::rowStarts(variant);
    u32 cell = 0;
    for (u32 c = 0; c < lc::kColumnCount[variant]; ++c)
        for (u32 r = 0; r < lc::kRowCount; ++r) {
            if (lc::missingCell(variant, c, r))
                continue;
            const s32 cx = columns[c] - lc::kCellCorner, cy = rows[r] - lc::kCellCorner;
            // The last column and row keep their sprites' whole width and height.
            const s32 right = c + 1 < lc::kColumnCount[variant] ? columns[c + 1] - lc::kCellCorner
                                                                : cx + (variant == 0 ? 80 : 48);
            const s32 bottom = r + 1 < lc::kRowCount ? rows[r + 1] - lc::kCellCorner : cy + 48;
            const u32 first = lc::cellTile(variant, cell++);
            for (u32 j = 0; j < lc::spritesPerCell(variant); ++j) {
                const lc::Offset at = lc::spriteOffset(variant, j);
                const lc::SpriteTiles t = lc::spriteTiles(variant, j);
                for (s32 py = 0; py < 16 * static_cast<s32>(t.rows); ++py)
                    for (s32 px = 0; px < 16 * static_cast<s32>(t.columns); ++px) {
                        const s32 x = cx + at.dx + px, y = cy + at.dy + py;
                        if (x >= right || y >= bottom)
                            continue;
                        const u32 tile = first + 16 * t.row + t.column;
                        s.dot(static_cast<s32>(16 * (tile % 16)) + px,
                              static_cast<s32>(16 * (tile / 16)) + py,
                              breakUpPixel(x, y, x - cx, y - cy, right - cx, bottom - cy));
                    }
            }
        }
}

// A band across the screen: a light rule on each long edge, a darker face with a row of studs.
void drawWinBar(Sheet& s) {
    s.fill(0, 1, s.width(), 14, kDeep);
    s.fill(0, 1, s.width(), 1, kEdge);
    s.fill(0, 2, s.width(), 2, kBright);
    s.fill(0, 12, s.width(), 2, kLight);
    s.fill(0, 14, s.width(), 1, kEdge);
    for (s32 x = 8; x < s.width(); x += 16)
        s.disc(static_cast<float>(x), 8, 2, kTop);
}

// A ribbon with swallowtails and a crown over its middle, the same either way round.
void drawWinBanner(Sheet& s) {
    const s32 w = s.width(), mid = w / 2;
    s.plate(12, 20, w - 24, 22, kMid);
    for (s32 y = 24; y < 44; ++y) {
        const s32 notch = 6 - std::abs(y - 34) * 6 / 10; // a V cut into each tail's end
        s.fill(notch, y, 14 - notch, 1, kDeep);
        s.fill(w - 14, y, 14 - notch, 1, kDeep);
    }
    for (s32 k = -2; k <= 2; ++k) {
        const float x = static_cast<float>(mid + 10 * k);
        s.line(x, 16, x, static_cast<float>(6 + 2 * std::abs(k)), 2.0f, kBright);
        s.disc(x, static_cast<float>(5 + 2 * std::abs(k)), 2.5f, kTop);
    }
    s.fill(mid - 26, 14, 52, 4, kBright);
    for (s32 k = -3; k <= 3; ++k)
        s.disc(static_cast<float>(mid + 14 * k), 31, 3, k % 2 == 0 ? kTop : kLight);
    s.outline();
}

// Letters one under another, a 16-pixel cell each.
void drawStrip(Sheet& s, const char* letters) {
    for (u32 k = 0; letters[k] != 0; ++k)
        s.text(letters + k, 1, titlepictures::kStripGlyphX,
               16 * static_cast<s32>(k) + titlepictures::kStripGlyphY, 1, kText, kText);
}

void drawPicture(Sheet& s, Picture p) {
    const u32 i = static_cast<u32>(p);
    if (p >= Picture::winStrip0)
        return drawStrip(s, titlepictures::kWinStripWords[i - static_cast<u32>(Picture::winStrip0)]);
    if (p == Picture::bigLetter0)
        return drawCrest(s);
    if (p < Picture::smallLetter0)
        return drawWideLetters(s, titlepictures::kWideLetters[i - static_cast<u32>(Picture::bigLetter0)]);
    if (p < Picture::editionPlate)
        return drawLetters(s, titlepictures::kNarrowLetters[i - static_cast<u32>(Picture::smallLetter0)], 2);
    if (p >= Picture::menuItem0 && p < Picture::risingPiece0)
        return drawTextPlate(s, titlepictures::kMenuWords[i - static_cast<u32>(Picture::menuItem0)], kMid);
    if (p >= Picture::risingPiece0 && p < Picture::sideBand)
        return drawRisingPiece(s, i - static_cast<u32>(Picture::risingPiece0));
    if (p >= Picture::sideArrows1 && p < Picture::upArrows1)
        return drawChevrons(s, 1 + i - static_cast<u32>(Picture::sideArrows1), false);
    if (p >= Picture::upArrows1 && p < Picture::namePlate)
        return drawChevrons(s, 1 + i - static_cast<u32>(Picture::upArrows1), true);
    if (p >= Picture::digit0 && p < Picture::versusPlate)
        return drawDigit(s, i - static_cast<u32>(Picture::digit0));
    if (p >= Picture::stageView0 && p < Picture::mapSheet)
        return drawStageView(s, i - static_cast<u32>(Picture::stageView0));
    if (p >= Picture::roll0 && p < Picture::selectStrip0)
        return drawWheel(s, i - static_cast<u32>(Picture::roll0));
    if (p == Picture::selectStrip0 || p == Picture::selectStrip0 + 1)
        return drawSelectStrip(s, p != Picture::selectStrip0);
    if (p == Picture::sideTag0 || p == Picture::sideTag0 + 1) {
        const char* tag = p == Picture::sideTag0 ? "1P" : "2P";
        s.centredText(tag, 2, 2, kTop, kBright);
        return s.outline();
    }
    switch (p) {
    case Picture::editionPlate:
        return drawTextPlate(s, "ARCADE EDITION", kDeep);
    case Picture::exportPlate:
        return drawTextPlate(s, "EXPORT EDITION", kDeep);
    case Picture::streak:
        return drawStreak(s);
    case Picture::underline:
        return drawUnderline(s);
    case Picture::shine:
        return drawShine(s);
    case Picture::sideBand:
        return drawBand(s, true);
    case Picture::flatBand:
        return drawBand(s, false);
    case Picture::namePlate:
        return drawNamePlate(s);
    case Picture::versusPlate:
        s.plate(0, 0, s.width(), s.height(), kDeep);
        return s.centredText("VS", 2, 2, kTop, kBright);
    case Picture::selectWord:
        return drawTextPlate(s, "SELECT", kDeep);
    case Picture::fighterWord:
        return drawTextPlate(s, "FIGHTER", kDeep);
    case Picture::speedWord:
        return drawTextPlate(s, "SPEED", kDeep);
    case Picture::levelList:
        return drawList(s, titlepictures::kLevelRows, 3);
    case Picture::speedList:
        return drawList(s, titlepictures::kSpeedRows, 2);
    case Picture::rowCursor:
        return drawRowCursor(s);
    case Picture::uprightName:
        for (u32 k = 0; titlepictures::kNamePlateText[k] != 0; ++k)
            s.text(titlepictures::kNamePlateText + k, 1, 0, 16 * static_cast<s32>(k) + 4, 1, kText, kText);
        return;
    case Picture::portrait:
        return drawPortrait(s);
    case Picture::mapSheet:
        return drawMapSheet(s);
    case Picture::logoCells0:
        return drawLogoCells(s, 0);
    case Picture::logoCells1:
        return drawLogoCells(s, 1);
    case Picture::winBar:
        return drawWinBar(s);
    case Picture::winBanner:
        return drawWinBanner(s);
    case Picture::winStripNo:
        return drawStrip(s, "No");
    case Picture::nextWord:
        return drawTextPlate(s, "NEXT", kDeep);
    case Picture::battleWord:
        return drawTextPlate(s, "BATTLE", kDeep);
    case Picture::stillLogo:
        s.centredText(titlepictures::kTitleText, sizeof titlepictures::kTitleText - 1, 3, kTop, kLight);
        return s.outline();
    default:
        return;
    }
}

} // namespace

namespace titlepictures {

void drawTitlePictures(u8* bank) {
    for (u32 p = 0; p < kPictureCount; ++p) {
        Sheet s(pictureSize(static_cast<Picture>(p)));
        drawPicture(s, static_cast<Picture>(p));
        s.store(bank, pictureCode(static_cast<Picture>(p)));
    }
}

} // namespace titlepictures
} // namespace board
